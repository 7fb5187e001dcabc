// The HLSL outputs over the shared fixtures: every fixture goes through
// -hlsl (DXIL) and -hlslbc (DXBC) as a user runs them. A text of the
// vertex, fragment, compute, geometry and tessellation stages must pass both
// HLSL checkers and come back from the reference compiler's HLSL front end
// with the module's interface: the registers its bindings give, its constant
// buffers laid out as its blocks, its inputs and outputs typed and
// interpolated alike, its workgroup size and the modes of its primitives
// (hlsl_fixtures.h). Neither checker takes the mesh, task and ray-tracing
// stages that DXIL alone has: their texts are pinned whole by golden files
// instead, and DXBC fails them by their execution model. A rendering that
// fails must name what HLSL cannot express, and be listed below with the
// reason; a listed one that renders now fails too, so that its row goes.
// Renderings and checkers run side by side.
//
// The round trip is an oracle of this file's own making, so it is tested
// too: a correct text and single edits of it that it must catch.
#include "backends/hlsl_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <sys/stat.h>

namespace hlsl_backend_test {

using namespace backend_test;
using namespace hlsl_test;

// The renderings that fail, each with the error it names and why.
struct Expected {
	const char *fixture;
	const char *option;
	const char *error;
	const char *reason;
};

const char *const subgroups = "unknown capability GroupNonUniform";
const char *const subgroups_reason = "DXBC (shader model 5) has no wave operations";
const char *const combined = "unknown sampler for";
const char *const combined_reason = "an HLSL texture takes a sampler of its own: combined image-samplers are refused";

const Expected expected_failures[] = {
	{"constant_id_ops.frag", "-hlsl", combined, combined_reason},
	{"constant_id_ops.frag", "-hlslbc", combined, combined_reason},
	{"constant_id_sizes.comp", "-hlsl", "unknown array length of opcode 52",
		"an array whose length is a specialisation constant's operation has no constant length in HLSL, which specialises nothing"},
	{"constant_id_sizes.comp", "-hlslbc", "unknown array length of opcode 52",
		"an array whose length is a specialisation constant's operation has no constant length in HLSL, which specialises nothing"},
	{"mesh.mesh", "-hlsl", "unknown per-primitive output m_meshlet", "a mesh shader's per-primitive outputs have no form here"},
	{"ray.rahit", "-hlsl", combined, combined_reason},
	{"ray.rint", "-hlsl", "unknown hit attribute normal of type float3",
		"an intersection shader hands its attribute to ReportHit, which has no form here"},
	{"stage_control.tesc", "-hlsl", "unknown domain", "a GLSL control shader leaves the domain to the evaluation stage, and a hull shader says it"},
	{"stage_control.tesc", "-hlslbc", "unknown domain", "a GLSL control shader leaves the domain to the evaluation stage, and a hull shader says it"},
	{"blocks_storage.comp", "-hlslbc", "register u0 of src collides with counters",
		"DXBC has one register space: the buffers of sets 0 and 1 on binding 0 both want u0"},
	{"descriptor_sets.frag", "-hlslbc", "register b0 of material collides with frame",
		"DXBC has one register space: the blocks of sets 0 and 1 on binding 0 both want b0"},
	{"matrices.comp", "-hlsl", "can't assign float2x3", "a byte-address buffer holds matrices of four-component columns alone"},
	{"matrices.comp", "-hlslbc", "can't assign float2x3", "a byte-address buffer holds matrices of four-component columns alone"},
	{"push_constants.frag", "-hlsl", "unknown layout of member pc_rotate in constant buffer pc",
		"the push constants' std430 mat2 (columns 8 bytes apart) has no packing of a constant buffer"},
	{"push_constants.frag", "-hlslbc", "unknown layout of member pc_rotate in constant buffer pc",
		"the push constants' std430 mat2 (columns 8 bytes apart) has no packing of a constant buffer"},
	{"stage_compute.comp", "-hlsl", "unknown builtin gl_NumWorkGroups",
		"HLSL has no system value of the number of workgroups (and the results go to a storage buffer)"},
	{"stage_compute.comp", "-hlslbc", "unknown builtin gl_NumWorkGroups",
		"HLSL has no system value of the number of workgroups (and the results go to a storage buffer)"},
	{"subgroup_arithmetic.comp", "-hlslbc", subgroups, subgroups_reason},
	{"subgroup_ballot.comp", "-hlsl", "unknown builtin gl_SubgroupEqMask", "a wave has no masks of the lanes around the own"},
	{"subgroup_ballot.comp", "-hlslbc", subgroups, subgroups_reason},
	{"subgroup_basic_vote.comp", "-hlsl", "unknown builtin gl_SubgroupID", "a work group's waves have no number in HLSL"},
	{"subgroup_basic_vote.comp", "-hlslbc", subgroups, subgroups_reason},
	{"subgroup_shuffle.comp", "-hlsl", "unknown capability GroupNonUniformShuffleRelative", "HLSL has no shuffles up and down the lanes"},
	{"subgroup_shuffle.comp", "-hlslbc", subgroups, subgroups_reason},
	{"textures_combined.frag", "-hlsl", combined, combined_reason},
	{"textures_combined.frag", "-hlslbc", combined, combined_reason},
	{"types_16bit.comp", "-hlsl", "can't load half4", "a byte-address buffer is read in words of 32 bits"},
	{"types_16bit.comp", "-hlslbc", "unknown capability StorageBuffer16BitAccess", "DXBC has no 16-bit types in memory"},
	{"types_64bit.comp", "-hlslbc", "unknown capability Int64", "DXBC has no 64-bit integers"},
};

const Expected *expected_failure(const std::string &fixture, const std::string &option) {
	for (const Expected &row : expected_failures) {
		if (fixture == row.fixture && option == row.option) return &row;
	}
	return nullptr;
}

// the stages HLSL renders in both flavours, which the checkers take, and
// those of DXIL alone, which they do not
const char *const rendered_stages[] = {"vert", "frag", "comp", "geom", "tesc", "tese"};
const char *const dxil_stages[] = {"task", "mesh", "rgen", "rint", "rahit", "rchit", "rmiss", "rcall"};

bool checked_stage(const std::string &extension) {
	return std::find(std::begin(rendered_stages), std::end(rendered_stages), extension) != std::end(rendered_stages);
}

bool rendered_stage(const std::string &extension, bool dxil) {
	return checked_stage(extension) ||
		(dxil && std::find(std::begin(dxil_stages), std::end(dxil_stages), extension) != std::end(dxil_stages));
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

// One rendering: a fixture through an output option, with binding-offset
// arguments, and what came of it.
struct Job {
	const Fixture *fixture = nullptr;
	const Mode *mode = nullptr;
	std::vector<std::string> arguments;
	Vexa::BindingOffsets offsets;
	Rendering rendering;
	Checked checked;
	std::string differences;
};

// Compiles the fixtures of the jobs once each, then renders, checks and
// round-trips every job, all on parallel threads. A fixture the reference
// compiler fails leaves its jobs unrendered (status -1) with its messages.
void run_jobs(std::vector<Job> &jobs, std::map<std::string, std::string> &reference_errors) {
	std::vector<const Fixture *> needed;
	for (const Job &job : jobs) {
		if (std::find(needed.begin(), needed.end(), job.fixture) == needed.end()) needed.push_back(job.fixture);
	}
	std::vector<std::unique_ptr<TempFile>> modules;
	std::vector<std::string> errors(needed.size());
	std::vector<std::vector<uint32_t>> words(needed.size());
	for (const Fixture *fixture : needed) modules.emplace_back(new TempFile(fixture->name + ".spv"));
	parallel_for(needed.size(), [&](size_t i) {
		errors[i] = compile_reference(*needed[i], modules[i]->path);
		if (errors[i].empty()) words[i] = read_words(modules[i]->path);
	});
	for (size_t i = 0; i < needed.size(); i++) {
		if (!errors[i].empty()) reference_errors[needed[i]->name] = errors[i];
	}
	parallel_for(jobs.size(), [&](size_t j) {
		Job &job = jobs[j];
		size_t i = static_cast<size_t>(std::find(needed.begin(), needed.end(), job.fixture) - needed.begin());
		if (!errors[i].empty()) return;
		job.rendering = render_module(job.fixture->option, modules[i]->path, job.mode->option, job.arguments);
		if (job.rendering.status != 0 || !job.rendering.written || !checked_stage(job.fixture->extension)) return;
		job.checked = check_hlsl(job.rendering.text, job.fixture->extension, job.mode->dxil);
		if (job.checked.complaint.empty() && job.checked.unjudged.empty()) job.differences = round_trip(words[i], job.checked.back, job.mode->dxil, job.offsets);
	});
}

// the lines of a text, numbered, that a checker's messages point at (two
// around each), or its first lines when they point at none
std::string excerpt(const std::string &text, const std::string &complaint) {
	std::vector<std::string> lines;
	std::istringstream stream(text);
	for (std::string line; std::getline(stream, line);) lines.push_back(line);
	std::set<size_t> shown;
	static const std::regex place("\\.hlsl:([0-9]+):");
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

// the lines of a text that name what a round trip's differences name in
// quotes (a member of a block or structure, "name.member", by the member's)
std::string naming_lines(const std::string &text, const std::string &differences) {
	std::set<std::string> names;
	static const std::regex quoted("'(?:[A-Za-z_][A-Za-z0-9_]*\\.)?([A-Za-z_][A-Za-z0-9_]*)'");
	for (std::sregex_iterator it(differences.begin(), differences.end(), quoted), end; it != end; ++it) names.insert((*it)[1].str());
	std::string ret;
	std::istringstream stream(text);
	size_t number = 0, count = 0;
	for (std::string line; std::getline(stream, line) && count < 30;) {
		number++;
		for (const std::string &name : names) {
			if (std::regex_search(line, std::regex("\\b" + name + "\\b"))) {
				ret += std::to_string(number) + ": " + line + "\n";
				count++;
				break;
			}
		}
	}
	return ret.empty() ? excerpt(text, std::string()) : ret;
}

// Judges a job: a written text passes both checkers and the round trip
// (where they run), and a failure is a named error, the one listed (or that
// of the execution model for a stage the flavour has not).
void judge(const Job &job, const Expected *expected) {
	const Fixture &fixture = *job.fixture;
	const Rendering &rendering = job.rendering;
	SCOPED_TRACE(testing::Message() << fixture.name << " " << job.mode->option << " (" << job.mode->name << ")");
	if (rendering.status == 0) {
		EXPECT_TRUE(rendering.written);
		EXPECT_TRUE(expected == nullptr && rendered_stage(fixture.extension, job.mode->dxil))
			<< "renders now; remove it from the list (" << (expected ? expected->reason : "a stage the flavour has not") << ")";
		EXPECT_EQ(job.checked.complaint, "") << "the checkers refuse the text:\n" << excerpt(rendering.text, job.checked.complaint);
		EXPECT_EQ(job.differences, "") << "the text's module differs from the module:\n" << naming_lines(rendering.text, job.differences);
		return;
	}
	EXPECT_EQ(rendering.status, 1) << rendering.err;
	EXPECT_FALSE(rendering.written) << "a failed rendering left its output file";
	EXPECT_NE(named_error(rendering.err), "") << "no named error:\n" << rendering.err;
	if (!rendered_stage(fixture.extension, job.mode->dxil)) {
		EXPECT_NE(rendering.err.find("unknown execution model"), std::string::npos) << rendering.err;
	} else if (expected == nullptr) {
		ADD_FAILURE() << "fails, and is not an expected failure:\n" << rendering.err;
	} else {
		EXPECT_NE(rendering.err.find(expected->error), std::string::npos)
			<< "expected \"" << expected->error << "\" (" << expected->reason << "):\n" << rendering.err;
	}
}

TEST(HLSLFixtures, ExpectationsNameFixturesAndModes) {
	for (const Expected &row : expected_failures) {
		const Fixture *fixture = fixture_named(row.fixture);
		EXPECT_NE(fixture, nullptr) << "expected failure of a missing fixture " << row.fixture;
		if (fixture) {
			EXPECT_TRUE(rendered_stage(fixture->extension, std::string(row.option) == "-hlsl"))
				<< row.fixture << " " << row.option << ": its stage fails by its execution model";
		}
		EXPECT_TRUE(std::string(row.option) == "-hlsl" || std::string(row.option) == "-hlslbc") << row.option;
	}
}

TEST(HLSLFixtures, TextsPassTheCheckersAndTheRoundTripOrFailAsListed) {
	if (!have_checkers()) GTEST_SKIP() << "glslangValidator, spirv-val or glslc is not installed";
	std::vector<Job> jobs;
	for (const Fixture &fixture : fixtures()) {
		for (const Mode &mode : modes) {
			Job job;
			job.fixture = &fixture;
			job.mode = &mode;
			jobs.push_back(job);
		}
	}
	ASSERT_GT(jobs.size(), 50u);
	std::map<std::string, std::string> reference_errors;
	run_jobs(jobs, reference_errors);
	for (const auto &error : reference_errors) ADD_FAILURE() << error.first << ": the reference compiler fails:\n" << error.second;
	for (const Job &job : jobs) {
		if (reference_errors.count(job.fixture->name)) continue;
		judge(job, expected_failure(job.fixture->name, job.mode->option));
	}
}

// Binding offsets from the command line move each kind's registers, and the
// round trip expects them moved: a fixture with every register letter in
// both modes, and one with two sets in DXIL.
TEST(HLSLFixtures, BindingOffsetsMoveTheRegisters) {
	if (!have_checkers()) GTEST_SKIP() << "glslangValidator, spirv-val or glslc is not installed";
	using Kind = Vexa::BindingOffsets;
	struct Row {
		const char *fixture;
		const char *option;
		std::vector<std::pair<Kind::Kind, int16_t>> offsets;
	};
	const Row rows[] = {
		{"storage_images.comp", "-hlsl", {{Kind::Surface, 3}, {Kind::Uniform, 2}}},
		{"storage_images.comp", "-hlslbc", {{Kind::Surface, 5}}},
		{"textures_shadow.frag", "-hlsl", {{Kind::Texture, 4}, {Kind::Sampler, 2}}},
		{"textures_shadow.frag", "-hlslbc", {{Kind::Texture, 1}, {Kind::Sampler, 7}}},
		{"descriptor_sets.frag", "-hlsl", {{Kind::Uniform, 1}, {Kind::Texture, 3}, {Kind::Sampler, 5}}},
	};
	static const char *const words[] = {"-sampler", "-texture", "-surface", "-uniform", "-storage", "-tracing", "-texel"};
	std::vector<Job> jobs;
	for (const Row &row : rows) {
		Job job;
		job.fixture = fixture_named(row.fixture);
		ASSERT_NE(job.fixture, nullptr) << row.fixture;
		for (const Mode &mode : modes) {
			if (row.option == std::string(mode.option)) job.mode = &mode;
		}
		for (const auto &offset : row.offsets) {
			job.offsets.offsets[offset.first] = offset.second;
			job.arguments.push_back(words[offset.first]);
			job.arguments.push_back(std::to_string(offset.second));
		}
		jobs.push_back(job);
	}
	std::map<std::string, std::string> reference_errors;
	run_jobs(jobs, reference_errors);
	for (const auto &error : reference_errors) ADD_FAILURE() << error.first << ": the reference compiler fails:\n" << error.second;
	for (const Job &job : jobs) {
		if (reference_errors.count(job.fixture->name)) continue;
		judge(job, nullptr);
	}
}

// What follows the body of the function whose declaration starts at `at`
// (from its first brace to the one that closes it); the whole text past
// `at` when the braces do not close.
std::string after_function(const std::string &text, size_t at) {
	int depth = 0;
	for (size_t k = text.find('{', at); k < text.size(); k++) {
		if (text[k] == '{') depth++;
		if (text[k] == '}' && --depth == 0) return text.substr(k + 1);
	}
	return text.substr(at);
}

// Hull shaders come from HLSL: a GLSL control shader leaves its domain,
// spacing and winding to the evaluation stage. A hand-written hull shader
// (data/backends/hlsl/hull.hlsl) of each domain, made a module by the HLSL
// front end, renders in both flavours into a text the checkers take, which
// comes back with the module's modes, tessellation levels and patch output,
// and whose patch-constant function comes last. That function takes no
// system value: after main, the HLSL front end fails to find one.
TEST(HLSLHull, HandWrittenHullShadersComeBack) {
	if (!have_checkers()) GTEST_SKIP() << "glslangValidator, spirv-val or glslc is not installed";
	struct Row {
		const char *domain;
		const char *partitioning;
		const char *topology;
		int points;
		int edges;
		int inside;
		// optimised, the front end's branch reads the input patch that main
		// gathered into an array: the function writes that array again
		const char *options = "";
	};
	const Row rows[] = {
		{"tri", "fractional_odd", "triangle_cw", 3, 3, 1},
		{"quad", "fractional_even", "triangle_ccw", 4, 4, 2},
		{"isoline", "integer", "line", 2, 2, 0},
		{"tri", "integer", "triangle_ccw", 3, 3, 1, " -Os"},
	};
	const size_t count = sizeof(rows) / sizeof(rows[0]);
	const std::string source = spirv_test::read_text(fixtures_dir() + "/hlsl/hull.hlsl");
	ASSERT_FALSE(source.empty());
	std::vector<std::vector<uint32_t>> originals(count);
	std::vector<std::unique_ptr<TempFile>> files;
	for (size_t i = 0; i < count; i++) files.emplace_back(new TempFile(std::string(rows[i].domain) + std::to_string(i) + ".spv"));
	parallel_for(count, [&](size_t i) {
		const Row &row = rows[i];
		std::ostringstream defines;
		defines << "#define DOMAIN \"" << row.domain << "\"\n#define PARTITIONING \"" << row.partitioning << "\"\n#define TOPOLOGY \""
				<< row.topology << "\"\n#define POINTS " << row.points << "\n#define EDGES " << row.edges << "\n#define INSIDE " << row.inside << "\n";
		originals[i] = test_tools::reference_module_of(defines.str() + source, "tesc", std::string("-D -V --target-env vulkan1.1 -S tesc -e main") + row.options);
		test_tools::write_words(files[i]->path, originals[i]);
	});
	for (size_t i = 0; i < count; i++) ASSERT_FALSE(originals[i].empty()) << rows[i].domain << ": the HLSL front end fails";
	std::vector<Rendering> renderings(count * 2);
	std::vector<Checked> checked(count * 2);
	std::vector<std::string> differences(count * 2);
	parallel_for(count * 2, [&](size_t j) {
		const Mode &mode = modes[j % 2];
		renderings[j] = render_module("-tc", files[j / 2]->path, mode.option);
		if (renderings[j].status != 0) return;
		checked[j] = check_hlsl(renderings[j].text, "tesc", mode.dxil);
		if (checked[j].complaint.empty()) differences[j] = round_trip(originals[j / 2], checked[j].back, mode.dxil);
	});
	for (size_t j = 0; j < count * 2; j++) {
		const std::string &text = renderings[j].text;
		SCOPED_TRACE(testing::Message() << rows[j / 2].domain << rows[j / 2].options << " " << modes[j % 2].option);
		if (renderings[j].status != 0) {
			ADD_FAILURE() << "no text:\n" << renderings[j].err;
			continue;
		}
		EXPECT_EQ(checked[j].complaint, "") << "the checkers refuse the text:\n" << excerpt(text, checked[j].complaint);
		EXPECT_EQ(differences[j], "") << "the text's module differs from the module:\n" << naming_lines(text, differences[j]);
		size_t at = text.find("\nConstantOut constant(");
		if (at == std::string::npos) {
			ADD_FAILURE() << "no patch-constant function:\n" << text;
			continue;
		}
		EXPECT_EQ(after_function(text, at).find_first_not_of(" \t\r\n"), std::string::npos) << "the patch-constant function is not the last:\n" << text;
	}
}

// The texts of the stages that DXIL alone has and no checker here takes,
// pinned whole: each fixture's DXIL rendering against
// data/backends/golden/<fixture>.hlsl. SHADER_UPDATE_GOLDEN=1 writes the
// renderings there instead (read them through before they are committed).
TEST(HLSLGolden, TextsOfDXILStagesMatchTheirGoldenFiles) {
	if (!have_tool("glslangValidator")) GTEST_SKIP() << "glslangValidator is not installed";
	const char *const names[] = {"mesh.task", "mesh_vertices.mesh", "ray.rgen", "ray.rchit", "ray.rmiss", "ray.rcall"};
	const char *update = std::getenv("SHADER_UPDATE_GOLDEN");
	const bool rewrite = update && *update && std::string(update) != "0";
	const std::string folder = fixtures_dir() + "/golden";
	std::vector<Job> jobs;
	for (const char *name : names) {
		Job job;
		job.fixture = fixture_named(name);
		ASSERT_NE(job.fixture, nullptr) << name;
		ASSERT_FALSE(checked_stage(job.fixture->extension)) << name << ": the checkers judge its stage";
		job.mode = &modes[0];
		jobs.push_back(job);
	}
	std::map<std::string, std::string> reference_errors;
	run_jobs(jobs, reference_errors);
	for (const auto &error : reference_errors) ADD_FAILURE() << error.first << ": the reference compiler fails:\n" << error.second;
	if (rewrite) mkdir(folder.c_str(), 0755);
	for (const Job &job : jobs) {
		if (reference_errors.count(job.fixture->name)) continue;
		SCOPED_TRACE(job.fixture->name);
		const Rendering &rendering = job.rendering;
		if (rendering.status != 0 || !rendering.written) {
			ADD_FAILURE() << "no DXIL text:\n" << rendering.err;
			continue;
		}
		const std::string path = folder + "/" + job.fixture->name + ".hlsl";
		if (rewrite) {
			std::ofstream(path, std::ios::binary) << rendering.text;
			std::cout << "wrote " << path << "\n";
			continue;
		}
		std::ifstream golden(path, std::ios::binary);
		if (!golden) {
			ADD_FAILURE() << "no golden text " << path << ": run this test with SHADER_UPDATE_GOLDEN=1 to write the rendering there, then read it through";
			continue;
		}
		EXPECT_EQ(rendering.text, spirv_test::read_text(path)) << "the DXIL text differs from " << path
			<< " (SHADER_UPDATE_GOLDEN=1 rewrites it when the change is meant)";
	}
}

// A module of GLSL and a text in HLSL that says the same, and single edits
// of the text, each of which the round trip must catch with the line given
// ("" for an edit it must let pass). Every edited text is one the checkers
// take: the round trip sees what compiling alone does not. A pair without
// GLSL has for its module the one the HLSL front end makes of the text as
// it is (a hull shader says in HLSL what GLSL says in the evaluation stage).
struct Pair {
	const char *stage;
	const char *glsl;
	const char *hlsl;
};

const Pair pairs[] = {
	{"frag",
		"#version 450\nlayout(location = 0) flat in float f;\nlayout(location = 1) noperspective centroid in vec2 uv;\n"
		"layout(location = 0) out vec4 color;\n"
		"layout(set = 1, binding = 2) uniform U { vec3 a; float b; mat3 m; } u;\n"
		"layout(set = 0, binding = 1) uniform texture2D t;\nlayout(set = 0, binding = 2) uniform sampler s;\n"
		"void main() { color = texture(sampler2D(t, s), uv) * f + vec4(u.m * u.a, u.b); }\n",
		"cbuffer U : register(b2, space1) {\n"
		"\tfloat3 u_a : packoffset(c0);\n\tfloat u_b : packoffset(c0.w);\n\trow_major float3x3 u_m : packoffset(c1);\n};\n"
		"Texture2D<float4> t : register(t1, space0);\nSamplerState s : register(s2, space0);\n"
		"static float4 stray = 0;\n"
		"struct ShaderIn {\n\t[[vk::location(0)]] nointerpolation float f : TEXCOORD0;\n"
		"\t[[vk::location(1)]] noperspective centroid float2 uv : TEXCOORD1;\n};\n"
		"float4 main(ShaderIn i) : SV_Target0 {\n\treturn stray + t.Sample(s, i.uv) * i.f + float4(mul(u_a, u_m), u_b);\n}\n"},
	{"comp",
		"#version 450\nlayout(local_size_x = 8, local_size_y = 2) in;\nlayout(set = 0, binding = 3, rgba8) uniform writeonly image2D img;\n"
		"void main() { imageStore(img, ivec2(gl_GlobalInvocationID.xy), vec4(1.0)); }\n",
		"RWTexture2D<float4> img : register(u3, space0);\n[numthreads(8, 2, 1)]\nvoid main(uint3 id : SV_DispatchThreadID) { img[id.xy] = 1.0; }\n"},
	{"frag",
		"#version 450\nlayout(location = 0) out vec4 color;\nlayout(push_constant) uniform P { vec4 c; float k; } p;\n"
		"void main() { color = p.c * p.k; }\n",
		"cbuffer P : register(b0) { float4 p_c : packoffset(c0); float p_k : packoffset(c1); };\n"
		"float4 main() : SV_Target0 { return p_c * p_k; }\n"},
	// without locations of its own, the front end numbers the members in order
	{"frag",
		"#version 450\nlayout(location = 0) in vec4 a;\nlayout(location = 1) in vec2 arr[2];\nlayout(location = 3) centroid in vec3 c;\n"
		"layout(location = 0) out vec4 color;\nvoid main() { color = a + vec4(arr[0], arr[1]) + c.xyzz; }\n",
		"struct ShaderIn { float4 a : TEXCOORD0; float2 arr[2] : TEXCOORD1; centroid float3 c : TEXCOORD3; };\n"
		"float4 main(ShaderIn i) : SV_Target0 { return i.a + float4(i.arr[0], i.arr[1]) + i.c.xyzz; }\n"},
	// a block and a structure come apart into their members: b at its own
	// location, the structure's Centroid on each of its members
	{"frag",
		"#version 450\nlayout(location = 0) in Data { vec4 a; layout(location = 3) noperspective vec2 b; flat ivec2 n; } d;\n"
		"struct S { vec2 x; float y; };\nlayout(location = 1) centroid in S s;\nlayout(location = 0) out vec4 color;\n"
		"void main() { color = d.a + vec4(d.b, vec2(d.n)) + vec4(s.x, s.y, 0.0); }\n",
		"struct ShaderIn {\n\tfloat4 a : TEXCOORD0;\n\tcentroid float2 x : TEXCOORD1;\n\tcentroid float y : TEXCOORD2;\n"
		"\tnoperspective float2 b : TEXCOORD3;\n\tnointerpolation int2 n : TEXCOORD4;\n};\n"
		"float4 main(ShaderIn i) : SV_Target0 { return i.a + float4(i.b, float2(i.n)) + float4(i.x, i.y, 0.0); }\n"},
	// 5: the primitives in and out and the instances
	{"geom",
		"#version 450\nlayout(triangles, invocations = 2) in;\nlayout(triangle_strip, max_vertices = 3) out;\n"
		"layout(location = 0) in vec3 n[];\nlayout(location = 0) out vec3 g_n;\n"
		"void main() {\n\tfor (int i = 0; i < 3; i++) {\n\t\tgl_Position = gl_in[i].gl_Position;\n\t\tg_n = n[i];\n\t\tEmitVertex();\n\t}\n"
		"\tEndPrimitive();\n}\n",
		"struct GeometryIn { float4 pos : SV_Position; [[vk::location(0)]] float3 n : TEXCOORD0; };\n"
		"struct GeometryOut { float4 pos : SV_Position; [[vk::location(0)]] float3 g_n : TEXCOORD0; };\n"
		"[maxvertexcount(3)]\n[instance(2)]\n"
		"void main(triangle GeometryIn i[3], inout TriangleStream<GeometryOut> s) {\n"
		"\tfor (int k = 0; k < 3; k++) {\n\t\tGeometryOut o;\n\t\to.pos = i[k].pos;\n\t\to.g_n = i[k].n;\n\t\ts.Append(o);\n\t}\n"
		"\ts.RestartStrip();\n}\n"},
	// 6: a hull shader, its patch constants and its tessellation levels
	{"tesc", nullptr,
		"struct HullIn { float4 pos : SV_Position; [[vk::location(0)]] float3 n : TEXCOORD0; };\n"
		"struct HullOut { float4 pos : SV_Position; [[vk::location(0)]] float3 n : TEXCOORD0; };\n"
		"struct ConstantOut {\n\tfloat edges[3] : SV_TessFactor;\n\tfloat inside : SV_InsideTessFactor;\n"
		"\t[[vk::location(1)]] float4 center : TEXCOORD1;\n};\n"
		"ConstantOut constant(InputPatch<HullIn, 3> patch) {\n\tConstantOut o;\n"
		"\to.edges[0] = 1.0;\n\to.edges[1] = 2.0;\n\to.edges[2] = 3.0;\n\to.inside = 4.0;\n"
		"\to.center = (patch[0].pos + patch[1].pos + patch[2].pos) / 3.0;\n\treturn o;\n}\n"
		"[domain(\"tri\")]\n[partitioning(\"fractional_odd\")]\n[outputtopology(\"triangle_cw\")]\n[outputcontrolpoints(3)]\n"
		"[patchconstantfunc(\"constant\")]\n"
		"HullOut main(InputPatch<HullIn, 3> patch, uint id : SV_OutputControlPointID) {\n"
		"\tHullOut o;\n\to.pos = patch[id].pos;\n\to.n = normalize(patch[id].n);\n\treturn o;\n}\n"},
	// 7: a domain shader says its domain alone; GLSL's spacing and winding
	// are the hull's, and its inputs have as many vertices as a patch may
	{"tese",
		"#version 450\nlayout(triangles, fractional_odd_spacing, cw) in;\n"
		"layout(location = 0) in vec3 n[];\nlayout(location = 1) patch in vec4 center;\nlayout(location = 0) out vec3 e_n;\n"
		"void main() {\n\tvec3 t = gl_TessCoord;\n"
		"\tgl_Position = t.x * gl_in[0].gl_Position + t.y * gl_in[1].gl_Position + t.z * gl_in[2].gl_Position + center;\n"
		"\te_n = t.x * n[0] + t.y * n[1] + t.z * n[2];\n}\n",
		"struct DomainIn { float4 pos : SV_Position; [[vk::location(0)]] float3 n : TEXCOORD0; };\n"
		"struct ConstantIn { [[vk::location(1)]] float4 center : TEXCOORD1; };\n"
		"struct DomainOut { float4 pos : SV_Position; [[vk::location(0)]] float3 e_n : TEXCOORD0; };\n"
		"[domain(\"tri\")]\n"
		"DomainOut main(ConstantIn c, float3 t : SV_DomainLocation, const OutputPatch<DomainIn, 3> p) {\n"
		"\tDomainOut o;\n\to.pos = t.x * p[0].pos + t.y * p[1].pos + t.z * p[2].pos + c.center;\n"
		"\to.e_n = t.x * p[0].n + t.y * p[1].n + t.z * p[2].n;\n\treturn o;\n}\n"},
};

struct Edit {
	const char *name;
	size_t pair;
	const char *from; // "" for the text as it is
	const char *to;
	bool dxil;
	const char *difference; // a line the round trip must say, "" for none
	std::vector<std::pair<Vexa::BindingOffsets::Kind, int16_t>> offsets = {};
	std::vector<std::pair<const char *, const char *>> also = {}; // more replacements of the same edit
};

const Edit edits[] = {
	{"Same", 0, "", "", true, ""},
	{"SameInDXBCWithoutSpaces", 0, "register(b2, space1)", "register(b2)", false, ""},
	{"SpaceOfSet", 0, "register(b2, space1)", "register(b2, space0)", true, "'u' (set 1, binding 2): not on b2 space1 in the text's module"},
	{"RegisterNumber", 0, "register(t1, space0)", "register(t3, space0)", true, "'t' (set 0, binding 1): not on t1 space0"},
	{"MemberOffset", 0, "packoffset(c1)", "packoffset(c2)", true, "'u'.m: Offset 16, 32 in the text's module"},
	{"Majorness", 0, "row_major float3x3", "column_major float3x3", true, "'u'.m: ColMajor, RowMajor in the text's module"},
	{"MemberType", 0, "float u_b", "int u_b", true, "'u'.b: type float32, int32 in the text's module"},
	{"Centroid", 0, "noperspective centroid float2", "noperspective float2", true, "input 'uv' at location 1: Centroid, no Centroid"},
	{"FlatFloat", 0, "nointerpolation float f", "float f", true, "input 'f' at location 0: Flat, no Flat in the text's module"},
	{"Location", 0, "vk::location(1)", "vk::location(2)", true, "input 'uv' at location 1: not in the text's module"},
	{"InputType", 0, "float2 uv", "float3 uv", true, "input 'uv' at location 1: type float32x2, float32x3"},
	{"GlobalNotStatic", 0, "static float4 stray = 0;", "float4 stray;", true, "is no resource of the module"},
	{"Same", 1, "", "", true, ""},
	{"WorkgroupSize", 1, "numthreads(8, 2, 1)", "numthreads(8, 1, 1)", false, "LocalSize 8 2 1, 8 1 1 in the text's module"},
	{"SurfaceOffset", 1, "register(u3, space0)", "register(u5, space3)", true, "", {{Vexa::BindingOffsets::Surface, 2}, {Vexa::BindingOffsets::Space, 3}}},
	{"SurfaceOffsetMissed", 1, "", "", true, "'img' (set 0, binding 3): not on u5 space0", {{Vexa::BindingOffsets::Surface, 2}}},
	{"Same", 2, "", "", false, ""},
	{"PushConstantOffset", 2, "packoffset(c1)", "packoffset(c1.y)", false, "push constants 'p'.k: Offset 16, 20 in the text's module"},
	{"Same", 3, "", "", true, ""},
	{"ArrayInterpolation", 3, "float2 arr[2]", "centroid float2 arr[2]", true, "input 'arr' at location 1: no Centroid, Centroid in the text's module"},
	{"Same", 4, "", "", true, ""},
	{"StructureInterpolation", 4, "centroid float y", "float y", true, "input 's.y' at location 2: Centroid, no Centroid in the text's module"},
	{"MemberInterpolation", 4, "noperspective float2 b", "float2 b", false, "input 'd.b' at location 3: NoPerspective, no NoPerspective"},
	{"MemberType", 4, "float4 a", "int4 a", true, "input 'd.a' at location 0: type float32x4, int32x4 in the text's module"},
	{"Same", 5, "", "", true, ""},
	{"SameInDXBC", 5, "", "", false, ""},
	{"MaxVertexCount", 5, "maxvertexcount(3)", "maxvertexcount(4)", true, "execution mode OutputVertices 3, OutputVertices 4 in the text's module"},
	{"Instances", 5, "[instance(2)]", "[instance(3)]", true, "execution mode Invocations 2, Invocations 3 in the text's module"},
	{"NoInstances", 5, "[instance(2)]\n", "", true, "execution mode Invocations 2, Invocations 1 in the text's module"},
	{"InputPrimitive", 5, "triangle GeometryIn i[3]", "triangleadj GeometryIn i[6]", true, "execution mode Triangles: not in the text's module"},
	{"OutputStream", 5, "TriangleStream", "LineStream", true, "execution mode OutputTriangleStrip: not in the text's module"},
	{"PointStream", 5, "TriangleStream", "PointStream", true, "execution mode OutputPoints of the text's module is not in the module"},
	{"VertexInputType", 5, "float3 n : TEXCOORD0", "float4 n : TEXCOORD0", true, "input 'n' at location 0: type float32x3, float32x4"},
	{"Same", 6, "", "", true, ""},
	{"SameInDXBC", 6, "", "", false, ""},
	{"Domain", 6, "domain(\"tri\")", "domain(\"quad\")", true, "execution mode Triangles: not in the text's module"},
	{"Partitioning", 6, "fractional_odd", "fractional_even", true, "execution mode SpacingFractionalOdd: not in the text's module"},
	{"Winding", 6, "triangle_cw", "triangle_ccw", true, "execution mode VertexOrderCw: not in the text's module"},
	{"PointTopology", 6, "\"triangle_cw\"", "\"point\"", true, "execution mode PointMode of the text's module is not in the module"},
	{"ControlPoints", 6, "outputcontrolpoints(3)", "outputcontrolpoints(4)", true, "execution mode OutputVertices 3, OutputVertices 4 in the text's module"},
	{"NoInsideFactor", 6, "\tfloat inside : SV_InsideTessFactor;\n", "", true, "TessLevelInner: not written in the text's module", {},
		{{"\to.inside = 4.0;\n", ""}}},
	{"Same", 7, "", "", true, ""},
	{"Domain", 7, "domain(\"tri\")", "domain(\"quad\")", true, "execution mode Triangles: not in the text's module"},
	{"PatchInputPerVertex", 7, "float3 n : TEXCOORD0; };", "float3 n : TEXCOORD0; [[vk::location(1)]] float4 center : TEXCOORD1; };", true,
		"patch input 'center' at location 1: not in the text's module", {}, {{"c.center", "p[0].center"}, {"ConstantIn c, ", ""}}},
};

TEST(HLSLRoundTrip, CatchesEveryEditOfACorrectText) {
	if (!have_checkers()) GTEST_SKIP() << "glslangValidator, spirv-val or glslc is not installed";
	std::vector<std::vector<uint32_t>> originals(sizeof(pairs) / sizeof(pairs[0]));
	parallel_for(originals.size(), [&](size_t i) {
		const std::string stage = pairs[i].stage;
		originals[i] = pairs[i].glsl ? test_tools::reference_module_of(pairs[i].glsl, stage, "-V --target-env vulkan1.0")
									 : test_tools::reference_module_of(pairs[i].hlsl, stage, "-D -V --target-env vulkan1.1 -S " + stage + " -e main");
	});
	for (size_t i = 0; i < originals.size(); i++) ASSERT_FALSE(originals[i].empty()) << (pairs[i].glsl ? pairs[i].glsl : pairs[i].hlsl);
	const size_t count = sizeof(edits) / sizeof(edits[0]);
	std::vector<std::string> texts(count), differences(count);
	std::vector<Checked> checked(count);
	for (size_t e = 0; e < count; e++) {
		texts[e] = pairs[edits[e].pair].hlsl;
		std::vector<std::pair<const char *, const char *>> replacements = {{edits[e].from, edits[e].to}};
		replacements.insert(replacements.end(), edits[e].also.begin(), edits[e].also.end());
		for (const auto &replacement : replacements) {
			std::string from = replacement.first;
			if (from.empty()) continue;
			size_t at = texts[e].find(from);
			ASSERT_NE(at, std::string::npos) << edits[e].name << ": no " << from;
			texts[e].replace(at, from.size(), replacement.second);
		}
	}
	parallel_for(count, [&](size_t e) {
		checked[e] = check_hlsl(texts[e], pairs[edits[e].pair].stage, edits[e].dxil);
		Vexa::BindingOffsets offsets;
		for (const auto &offset : edits[e].offsets) offsets.offsets[offset.first] = offset.second;
		if (checked[e].complaint.empty()) differences[e] = round_trip(originals[edits[e].pair], checked[e].back, edits[e].dxil, offsets);
	});
	for (size_t e = 0; e < count; e++) {
		SCOPED_TRACE(testing::Message() << edits[e].name << " of pair " << edits[e].pair);
		ASSERT_EQ(checked[e].complaint, "") << texts[e];
		std::string expected = edits[e].difference;
		if (expected.empty()) {
			EXPECT_EQ(differences[e], "") << texts[e];
		} else {
			EXPECT_NE(differences[e].find(expected), std::string::npos) << "expected \"" << expected << "\" in:\n" << differences[e] << texts[e];
		}
	}
}

} // namespace hlsl_backend_test
