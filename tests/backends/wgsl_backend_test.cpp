// The WGSL output over the shared fixtures: every fixture goes through -wgsl
// as a user runs it. WGSL has the vertex, fragment and compute stages alone: a
// text of one of those must be taken by the WebGPU implementation with a
// pipeline of its entry point (wgsl_fixtures.h), all texts in one run of the
// checker. A rendering that fails must name what WGSL cannot express and be
// listed below with the reason; a listed fixture that renders now, or that
// fails with another error, fails the test too, so that the list stays exact.
// A fixture of any other stage must fail naming its execution model, and
// write nothing.
#include "backends/backend_fixtures.h"
#include "backends/wgsl_fixtures.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace wgsl_backend_test {

using namespace backend_test;
using test_tools::TempFile;

// The renderings that fail, each with a piece of the error it names and why.
struct Expected {
	const char *fixture;
	const char *error;
	const char *reason;
};

const char *const combined = "combined image-samplers: WGSL has separate textures and samplers";
const char *const io_arrays = "WGSL has no arrays among the inputs and outputs of a stage";

const Expected expected_failures[] = {
	{"atomics_image.comp", "unknown capability ImageBuffer", "texel buffers: WGSL has no buffer textures"},
	{"barriers.comp", "unknown MemoryBarrier without a ControlBarrier", "a memory barrier without a control barrier: WGSL's barriers are all control barriers"},
	{"blocks_row_major.vert", "unknown layout (matrix stride 16 where WGSL gives 8) of member uv_rotate in block transforms",
		"row-major matrices: WGSL stores matrices by columns, at strides of its own"},
	{"clip_cull.vert", "unknown capability ClipDistance", "clip and cull distances: WebGPU has no built-in of them"},
	{"constant_id_ops.frag", "unknown sampler for \"image\"", combined},
	{"constant_id_sizes.comp", "unknown array length of opcode 52",
		"arrays sized by specialisation constants: the shared one by an operation of them, which is not rendered as an override expression, and a function's one, which WGSL cannot size so"},
	{"interpolation_mixed.frag", "unknown type array<vec2<f32>, 2> of input o_array", io_arrays},
	{"interpolation_mixed.vert", "unknown type array<vec2<f32>, 2> of output o_array", io_arrays},
	{"matrices.comp", "unknown layout (matrix stride 16 where WGSL gives 8) of member flips in block transforms",
		"row-major matrices in an array: a std140 row_major mat2 has rows 16 bytes apart, and WGSL stores matrices by columns"},
	{"storage_images.comp", "unknown count of 5 storage textures past WebGPU's 4 per stage", "WebGPU's default limit of storage textures in a stage"},
	{"subgroup_arithmetic.comp", "unknown GroupOperation 2 of subgroup Max", "WGSL's subgroup scans are of sums and products alone"},
	{"subgroup_ballot.comp", "unknown builtin gl_SubgroupEqMask", "subgroup masks: WGSL has no masks of the lanes around the own"},
	{"stage_vertex.vert", "unknown point size other than 1.0", "WebGPU draws points of one pixel, and the fixture sets another size"},
	{"subgroup_basic_vote.comp", "unknown subgroup opcode 336", "WGSL has no subgroupAllEqual, nor a barrier of the subgroup"},
	{"switch.comp", "unknown fallthrough of a switch case", "fall-through in a switch: a WGSL case cannot run into the next"},
	{"texel_buffers.comp", "unknown capability SampledBuffer", "texel buffers: WGSL has no buffer textures"},
	{"textures_combined.frag", "unknown sampler for \"albedo\"", combined},
	{"types_16bit.comp", "unknown capability Int16", "16-bit integers: WGSL has f16 alone"},
	{"types_64bit.comp", "unknown capability Float64", "64-bit types: WGSL has none"},
};

const Expected *expected_failure(const std::string &fixture) {
	for (const Expected &row : expected_failures) {
		if (fixture == row.fixture) return &row;
	}
	return nullptr;
}

// the stages WGSL has
bool wgsl_stage(const std::string &extension) {
	return extension == "vert" || extension == "frag" || extension == "comp";
}

const std::vector<Fixture> &fixtures() {
	static const std::vector<Fixture> list = list_fixtures();
	return list;
}

const Fixture *fixture_named(const std::string &name) {
	for (const Fixture &fixture : fixtures()) {
		if (fixture.name == name) return &fixture;
	}
	return nullptr;
}

// the lines of a text, numbered, that the checker's messages point at (two
// around each), or its first lines when they point at none
std::string excerpt(const std::string &text, const std::string &complaint) {
	std::vector<std::string> lines;
	std::istringstream stream(text);
	for (std::string line; std::getline(stream, line);) lines.push_back(line);
	std::set<size_t> shown;
	static const std::regex place("\\.wgsl:([0-9]+):");
	for (std::sregex_iterator it(complaint.begin(), complaint.end(), place), end; it != end; ++it) {
		size_t number = std::stoul((*it)[1].str());
		for (size_t k = number > 2 ? number - 2 : 1; k <= number + 2 && k <= lines.size(); k++) shown.insert(k);
	}
	if (shown.empty()) {
		for (size_t k = 1; k <= lines.size() && k <= 40; k++) shown.insert(k);
	}
	std::string ret;
	size_t last = 0;
	for (size_t k : shown) {
		if (last && k != last + 1) ret += "   ...\n";
		ret += std::to_string(k) + ": " + lines[k - 1] + "\n";
		last = k;
	}
	return ret;
}

TEST(WGSLFixtures, ExpectationsNameFixturesOfWGSLStages) {
	std::set<std::string> seen;
	for (const Expected &row : expected_failures) {
		EXPECT_TRUE(seen.insert(row.fixture).second) << row.fixture << " is listed twice";
		const Fixture *fixture = fixture_named(row.fixture);
		EXPECT_NE(fixture, nullptr) << "expected failure of a missing fixture " << row.fixture;
		if (fixture) {
			EXPECT_TRUE(wgsl_stage(fixture->extension)) << row.fixture << ": its stage fails by its execution model";
		}
		EXPECT_EQ(std::string(row.error).compare(0, 8, "unknown "), 0) << row.fixture << ": " << row.error;
	}
}

TEST(WGSLFixtures, TextsPassTheCheckerOrFailAsListed) {
	if (!have_tool("glslangValidator")) GTEST_SKIP() << "glslangValidator is not installed";
	const std::vector<Fixture> &list = fixtures();
	ASSERT_GT(list.size(), 50u);
	std::vector<std::string> errors(list.size());
	std::vector<Rendering> renderings(list.size());
	parallel_for(list.size(), [&](size_t i) {
		TempFile module(list[i].name + ".spv");
		errors[i] = compile_reference(list[i], module.path);
		if (errors[i].empty()) renderings[i] = render_module(list[i].option, module.path, "-wgsl");
	});

	// the written texts of WGSL's stages, in one run of the checker
	std::vector<std::string> texts;
	std::vector<size_t> text_of(list.size(), list.size());
	for (size_t i = 0; i < list.size(); i++) {
		if (!errors[i].empty() || renderings[i].status != 0 || !renderings[i].written || !wgsl_stage(list[i].extension)) continue;
		text_of[i] = texts.size();
		texts.push_back(renderings[i].text);
	}
	const bool checked = wgsl_test::have_wgsl_checker();
	std::vector<std::string> complaints = checked ? wgsl_test::check_wgsl(texts, true) : std::vector<std::string>(texts.size());
	ASSERT_EQ(complaints.size(), texts.size());

	size_t passed = 0;
	for (size_t i = 0; i < list.size(); i++) {
		const Fixture &fixture = list[i];
		SCOPED_TRACE(fixture.name);
		if (!errors[i].empty()) {
			ADD_FAILURE() << "the reference compiler fails:\n" << errors[i];
			continue;
		}
		const Rendering &rendering = renderings[i];
		const Expected *expected = expected_failure(fixture.name);
		if (rendering.status == 0) {
			EXPECT_TRUE(rendering.written);
			if (!wgsl_stage(fixture.extension)) {
				ADD_FAILURE() << "renders a stage WGSL has not:\n" << rendering.text;
				continue;
			}
			EXPECT_EQ(expected, nullptr) << "renders now; remove it from the list (" << (expected ? expected->reason : "") << ")";
			if (text_of[i] < complaints.size()) {
				EXPECT_EQ(complaints[text_of[i]], "") << "the checker refuses the text:\n" << excerpt(rendering.text, complaints[text_of[i]]);
			}
			passed++;
			continue;
		}
		EXPECT_EQ(rendering.status, 1) << rendering.err;
		EXPECT_FALSE(rendering.written) << "a failed rendering left its output file";
		const std::string named = named_error(rendering.err);
		EXPECT_NE(named, "") << "no named error:\n" << rendering.err;
		if (!wgsl_stage(fixture.extension)) {
			EXPECT_NE(named.find("unknown execution model"), std::string::npos) << rendering.err;
		} else if (expected == nullptr) {
			ADD_FAILURE() << "fails, and is not an expected failure:\n" << rendering.err;
		} else {
			EXPECT_NE(named.find(expected->error), std::string::npos)
				<< "expected \"" << expected->error << "\" (" << expected->reason << "):\n" << rendering.err;
		}
	}
	// the fixtures of WGSL's stages that render are those the list leaves
	size_t ours = 0;
	for (const Fixture &fixture : list) ours += wgsl_stage(fixture.extension) ? 1 : 0;
	EXPECT_EQ(passed, ours - sizeof(expected_failures) / sizeof(expected_failures[0]));
	if (!checked) GTEST_SKIP() << "rendered and judged, but the texts went unchecked: " << wgsl_test::wgsl_checker_absence();
}

} // namespace wgsl_backend_test
