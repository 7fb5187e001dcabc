// What the WGSL backend's text computes, judged end to end on the CPU device
// over the rows of compute_rows.h. The reference compiler's module of each
// row, and what spirv-opt -O makes of it, are rendered as WGSL; the WebGPU
// implementation of the npm package `webgpu` runs the text on the same CPU
// driver (wgsl_runner.h), and it must leave the same bytes in every buffer as
// the row's module did on the same inputs. One node process runs the texts of
// every row, which is why the rows are one test rather than one each.
//
// The variants of a row that do not compute as its module are listed below
// (or in the row, for what WGSL can't write at all), each with what goes
// wrong: such a variant must still go wrong that way, and the entry goes
// when it computes as the module.
#include "compute_rows.h"
#include "compute_runner.h"
#include "compute_variants.h"
#include "wgsl_runner.h"

#include "../shader/listing_fixtures.h"
#include "shader/ShaderSpirv.h"

#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace compute_wgsl_test {

using namespace vulkan_test;
using namespace compute_rows;
using namespace compute_variants;

// The variants that do not compute as their rows' modules (compute_variants.h's
// Expected says how).
// clang-format off
const std::vector<Expected> expected_failures = {
	// SPIR-V leaves conversions of floats out of an integer's range undefined, where WGSL saturates
	{"SignsAndBits", "WGSL", nullptr, nullptr, "float-to-integer conversions out of range"},
	{"SignsAndBits", "WGSL after spirv-opt -O", nullptr, nullptr, "float-to-integer conversions out of range"},
	// the sign of a zero that a product or selection gives, which neither side keeps
	{"CallsAndFlow", "WGSL after spirv-opt -O", "unknown fallthrough of a switch case", nullptr, nullptr},
	{"CallsAndFlow", "WGSL", "unknown fallthrough of a switch case", nullptr, nullptr},
	{"FloatAtomics", "WGSL after spirv-opt -O", "unknown atomic opcode 6035 on f32", nullptr, nullptr},
	{"FloatAtomics", "WGSL", "unknown atomic opcode 6035 on f32", nullptr, nullptr},
	{"Matrices", "WGSL after spirv-opt -O", "unknown column of a row-major matrix", nullptr, nullptr},
	{"Matrices", "WGSL", "unknown column of a row-major matrix", nullptr, nullptr},
	{"Std140Layout", "WGSL after spirv-opt -O", "unknown layout (matrix stride 16 where WGSL gives 8) of member m", nullptr, nullptr},
	{"Std140Layout", "WGSL", "unknown layout (matrix stride 16 where WGSL gives 8) of member m", nullptr, nullptr},
	{"Std140Storage", "WGSL after spirv-opt -O", "unknown layout (matrix stride 16 where WGSL gives 8) of member m", nullptr, nullptr},
	{"Std140Storage", "WGSL", "unknown layout (matrix stride 16 where WGSL gives 8) of member m", nullptr, nullptr},
	{"SubgroupMasks", "WGSL after spirv-opt -O", "unknown builtin gl_SubgroupEqMask", nullptr, nullptr},
	{"SubgroupMasks", "WGSL", "unknown builtin gl_SubgroupEqMask", nullptr, nullptr},
	{"SubgroupScans", "WGSL after spirv-opt -O", "unknown GroupOperation 1 of subgroup Min", nullptr, nullptr},
	{"SubgroupScans", "WGSL", "unknown GroupOperation 1 of subgroup Min", nullptr, nullptr},
	{"Subgroups", "WGSL after spirv-opt -O", "unknown subgroup opcode 342", nullptr, nullptr},
	{"Subgroups", "WGSL", "unknown subgroup opcode 342", nullptr, nullptr},
};
// clang-format on

const std::vector<const char *> variants = {"WGSL", "WGSL after spirv-opt -O"};

// the buffers of every row, as compute_glsl_test gives them
std::vector<std::vector<uint8_t>> buffers_of_rows() {
	return {inputs_of(), std::vector<uint8_t>(output_words * 4, 0), block_of(), block_of()};
}

const std::vector<uint32_t> uniform_bindings_of_rows = {2};

// the first differing words of each buffer
std::string differences(const std::vector<std::vector<uint8_t>> &actual, const std::vector<std::vector<uint8_t>> &expected) {
	std::string ret;
	if (actual.size() != expected.size()) ret += std::to_string(actual.size()) + " buffers, not " + std::to_string(expected.size()) + "\n";
	for (size_t b = 0; b < actual.size() && b < expected.size(); b++) {
		if (actual[b].size() != expected[b].size()) ret += "buffer " + std::to_string(b) + " has " + std::to_string(actual[b].size()) + " bytes\n";
		uint32_t count = 0;
		std::string first = first_differences(actual[b], expected[b], "the module's",
			[&](size_t w) { return "buffer " + std::to_string(b) + " word " + std::to_string(w); }, &count);
		if (count) ret += std::to_string(count) + " words of buffer " + std::to_string(b) + " differ:\n" + first;
	}
	return ret;
}

// the text as the WebGPU implementation takes it: our #pragma lines left out
std::string without_pragmas(const std::string &text) {
	std::string ret;
	size_t at = 0;
	while (at < text.size()) {
		size_t end = text.find('\n', at);
		end = end == std::string::npos ? text.size() : end + 1;
		if (text.compare(at, 8, "#pragma ") != 0) ret.append(text, at, end - at);
		at = end;
	}
	return ret;
}

std::string first_line(const std::string &text) {
	return text.substr(0, text.find('\n'));
}

std::string why_not_here() {
	std::string why;
	if (!compute_available(&why)) return why;
	if (!test_tools::have_tool("glslangValidator")) return "glslangValidator missing";
	if (!test_tools::have_tool("spirv-opt")) return "spirv-opt missing";
	return wgsl_run::absence();
}

// A shader of the runner's own, with every kind of binding the rows' texts
// take (storage buffers, a uniform block, push constants as the uniform
// block after the others), as a module and as WGSL texts: the one that
// computes as the module, and others that compute otherwise or can't run.
// The runner must tell each apart, so that a row's text that computes
// otherwise can't pass.
const char *const runner_glsl =
	"#version 450\n"
	"layout(local_size_x = 32) in;\n"
	"layout(std430, binding = 0) readonly buffer In { int a[64]; };\n"
	"layout(std430, binding = 1) buffer Out { int r[64]; };\n"
	"layout(std140, binding = 2) uniform Block { ivec4 k; };\n"
	"layout(push_constant) uniform P { int add; } pc;\n"
	"void main() { uint i = gl_GlobalInvocationID.x; r[i] = a[i] * 3 + k[i & 3u] + pc.add; }\n";

std::string runner_wgsl(const char *body, const char *attributes = "@compute @workgroup_size(32)", const char *input = "read_write") {
	return std::string("#pragma vexa the runner leaves this line out\n") +
		"struct In { a : array<i32, 64> }\n"
		"@group(0) @binding(0) var<storage, " + input + "> src : In;\n"
		"struct Out { r : array<i32, 64> }\n"
		"@group(0) @binding(1) var<storage, read_write> dst : Out;\n"
		"struct Block { k : vec4<i32> }\n"
		"@group(0) @binding(2) var<uniform> block : Block;\n"
		"struct P { add : i32 }\n"
		"@group(0) @binding(3) var<uniform> pc : P;\n" +
		attributes + " fn main(@builtin(global_invocation_id) id : vec3<u32>) {\n\tlet i = id.x;\n\t" + body + "\n}\n";
}

TEST(ComputeWGSL, RunnerTellsTextsThatComputeOtherwise) {
	const std::string why = why_not_here();
	if (!why.empty()) GTEST_SKIP() << why;
	std::string errors;
	std::vector<uint32_t> module = reference_spirv(runner_glsl, &errors);
	ASSERT_FALSE(module.empty()) << errors;
	std::vector<int32_t> a(64);
	for (int32_t k = 0; k < 64; k++) a[k] = (k * 7919) % 1000 - 500;
	const std::vector<std::vector<uint8_t>> given = {to_bytes(a), std::vector<uint8_t>(256, 0), to_bytes(std::vector<int32_t>{5, -6, 70, -80})};
	const std::vector<uint8_t> push = to_bytes(std::vector<int32_t>{1000});
	std::vector<std::vector<uint8_t>> expected = given;
	ComputeOptions options;
	options.uniform_bindings = {2};
	options.push_constants = push;
	ASSERT_TRUE(run_compute(module, expected, 2, 1, 1, &errors, options)) << errors;
	ASSERT_NE(expected[1], given[1]);

	struct Text {
		const char *what;
		std::string text;
		const char *stage; // where the runner must stop it ("" when it runs)
		bool same; // whether it computes as the module
	};
	const std::vector<Text> texts = {
		{"as the module", runner_wgsl("dst.r[i] = src.a[i] * 3 + block.k[i & 3u] + pc.add;"), "", true},
		{"off by one in the input", runner_wgsl("dst.r[i] = src.a[min(i + 1u, 63u)] * 3 + block.k[i & 3u] + pc.add;"), "", false},
		{"off by one in the block", runner_wgsl("dst.r[i] = src.a[i] * 3 + block.k[(i + 1u) & 3u] + pc.add;"), "", false},
		{"without the push constant", runner_wgsl("dst.r[i] = src.a[i] * 3 + block.k[i & 3u];"), "", false},
		{"writing the input too", runner_wgsl("dst.r[i] = src.a[i] * 3 + block.k[i & 3u] + pc.add; src.a[i] = 0;"), "", false},
		{"in groups of 16", runner_wgsl("dst.r[i] = src.a[i] * 3 + block.k[i & 3u] + pc.add;", "@compute @workgroup_size(16)"), "", false},
		// a buffer that the text reads alone takes a read-only binding
		{"with a read-only input", runner_wgsl("dst.r[i] = src.a[i] * 3 + block.k[i & 3u] + pc.add;", "@compute @workgroup_size(32)", "read"), "", true},
		{"not WGSL", runner_wgsl("dst.r[i] = src.a[i] * 3 + block.k[i & 3u] + pc.add"), "compile", false},
	};
	std::vector<wgsl_run::Job> jobs;
	for (const Text &t : texts) {
		wgsl_run::Job job;
		job.text = t.text;
		job.groups[0] = 2;
		job.buffers = given;
		job.uniform_bindings = {2};
		job.push_constants = push;
		jobs.push_back(job);
	}
	// an entry point of another name
	jobs.push_back(jobs[0]);
	jobs.back().entry = "other";
	const std::vector<wgsl_run::Outcome> outcomes = wgsl_run::run(jobs);
	ASSERT_EQ(outcomes.size(), jobs.size());
	for (size_t t = 0; t < texts.size(); t++) {
		SCOPED_TRACE(texts[t].what);
		const wgsl_run::Outcome &o = outcomes[t];
		EXPECT_EQ(o.stage, texts[t].stage) << o.error;
		if (!o.ok) continue;
		std::vector<std::vector<uint8_t>> got = o.buffers;
		ASSERT_EQ(got.size(), 4u);
		// the push constants are the runner's own buffer, which no text changes
		EXPECT_EQ(got.back(), push);
		got.pop_back();
		EXPECT_EQ(got == expected, texts[t].same) << differences(got, expected);
	}
	EXPECT_EQ(outcomes.back().stage, "pipeline") << outcomes.back().error;
	EXPECT_NE(outcomes.back().error.find("other"), std::string::npos) << outcomes.back().error;
}

// Shaders of their own buffers whose WGSL texts must compute as their
// modules, each on a place where a text once read a value otherwise: binding
// 0 is a storage buffer of results, binding 1 a uniform block of the given
// words.
TEST(ComputeWGSL, TextsComputeAsTheirModules) {
	const std::string why = why_not_here();
	if (!why.empty()) GTEST_SKIP() << why;
	struct Shader {
		const char *what;
		const char *glsl;
		std::vector<uint32_t> block;
	};
	const uint32_t one_and_a_half = 0x3fc00000u;
	const uint32_t minus_two = 0xc0000000u;
	const std::vector<Shader> shaders = {
		// arrays of std140's stride 16 of two element types whose texts read
		// alike without their punctuation: each its own structure, so that
		// the integers are not read as floats and the floats not as integers
		{"element types of one text at one stride",
			"#version 450\nlayout(local_size_x = 1) in;\n"
			"struct vec2f32 { int x; int y; };\nstruct vec2i32 { float x; float y; };\n"
			"layout(std430, binding = 0) buffer O { vec2 fa; vec2 fs; ivec2 ib; ivec2 it; } o;\n"
			"layout(std140, binding = 1) uniform U { vec2 a[2]; vec2f32 s[2]; ivec2 b[2]; vec2i32 t[2]; } u;\n"
			"void main() {\n\to.fa = u.a[1];\n\to.fs = vec2(float(u.s[1].x), float(u.s[0].y));\n"
			"\to.ib = u.b[1] + u.b[0];\n\to.it = ivec2(int(u.t[1].y), int(u.t[0].x));\n}\n",
			{0, 0, 0, 0, one_and_a_half, minus_two, 0, 0, 7, 9, 0, 0, 11, 13, 0, 0,
				3, 5, 0, 0, 17, 19, 0, 0, minus_two, 0, 0, 0, 0, one_and_a_half, 0, 0}},
	};
	std::vector<wgsl_run::Job> jobs;
	std::vector<std::vector<std::vector<uint8_t>>> expected;
	std::vector<std::string> texts;
	for (const Shader &s : shaders) {
		SCOPED_TRACE(s.what);
		std::string errors;
		std::vector<uint32_t> module = reference_spirv(s.glsl, &errors);
		ASSERT_FALSE(module.empty()) << errors;
		const std::vector<std::vector<uint8_t>> given = {std::vector<uint8_t>(256, 0), to_bytes(s.block)};
		std::vector<std::vector<uint8_t>> buffers = given;
		ComputeOptions options;
		options.uniform_bindings = {1};
		ASSERT_TRUE(run_compute(module, buffers, 1, 1, 1, &errors, options)) << errors;
		ASSERT_NE(buffers[0], given[0]);
		std::unique_ptr<Vexa::ShaderSpirv> spirv(Vexa::ShaderSpirv::get("WGSL"));
		ASSERT_TRUE(spirv != nullptr) << "no WGSL format";
		const listing_test::Rendered wgsl = listing_test::render_with(*spirv, module);
		ASSERT_TRUE(wgsl.ok && wgsl.errors.empty()) << wgsl.errors;
		wgsl_run::Job job;
		job.text = without_pragmas(wgsl.text);
		job.buffers = given;
		job.uniform_bindings = {1};
		jobs.push_back(job);
		expected.push_back(buffers);
		texts.push_back(wgsl.text);
	}
	const std::vector<wgsl_run::Outcome> outcomes = wgsl_run::run(jobs);
	ASSERT_EQ(outcomes.size(), jobs.size());
	for (size_t i = 0; i < jobs.size(); i++) {
		SCOPED_TRACE(shaders[i].what);
		ASSERT_TRUE(outcomes[i].ok) << outcomes[i].stage << ": " << outcomes[i].error << "\n" << texts[i];
		EXPECT_TRUE(outcomes[i].buffers == expected[i]) << differences(outcomes[i].buffers, expected[i]) << texts[i];
	}
}

// what became of a variant of a row
struct Variant {
	const Case *row;
	std::string name;
	Known known; // the refusal or the difference expected of it, if any
	const char *failure; // the failure expected of it, or nullptr
	std::string text;
	size_t job = 0;
	bool skipped = false; // refused as expected, or not rendered
	const std::vector<std::vector<uint8_t>> *module_buffers = nullptr;
	std::string summary;
};

// A variant that failed, with the message: as its entry expects, or a
// failure of the test. The summary says which.
void failed(Variant &v, const std::string &message) {
	if (v.failure != nullptr) {
		EXPECT_NE(message.find(v.failure), std::string::npos) << "fails otherwise than expected (" << v.failure << "):\n" << message << "\n" << v.text;
		v.summary = "known failure: " + first_line(message);
		return;
	}
	ADD_FAILURE() << v.row->name << " as " << v.name << ": " << message << "\n" << v.text;
	v.summary = "FAILS: " + first_line(message);
}

TEST(ComputeWGSL, RowsComputeAsTheirModules) {
	const std::string why = why_not_here();
	if (!why.empty()) GTEST_SKIP() << why;
	// the table names rows and variants that there are
	for (const Expected &e : expected_failures) {
		bool found = false;
		for (const Case &c : cases()) found = found || std::string(c.name) == e.row;
		EXPECT_TRUE(found) << "no row " << e.row;
		EXPECT_TRUE(std::string(e.variant) == variants[0] || std::string(e.variant) == variants[1]) << e.variant;
		EXPECT_EQ((e.refusal != nullptr) + (e.failure != nullptr) + (e.difference != nullptr), 1) << e.row << " as " << e.variant;
	}
	const uint32_t operations = compute_device().subgroup_operations;
	std::vector<std::vector<std::vector<uint8_t>>> module_buffers;
	module_buffers.reserve(cases().size());
	std::vector<Variant> all;
	std::vector<wgsl_run::Job> jobs;
	for (const Case &c : cases()) {
		SCOPED_TRACE(c.name);
		if ((operations & c.subgroup) != c.subgroup) {
			std::cout << c.name << ": skipped, the device's compute subgroups lack operations 0x" << std::hex << (c.subgroup & ~operations)
					  << std::dec << "\n";
			continue;
		}
		// subgroup operations are SPIR-V 1.3
		const std::string arguments = c.subgroup != 0 ? "--target-env vulkan1.1" : "";
		std::string errors;
		const std::string source = source_of(c);
		std::vector<uint32_t> reference = reference_spirv(source, &errors, arguments);
		if (reference.empty()) {
			ADD_FAILURE() << errors << "\n" << source;
			continue;
		}
		std::vector<uint32_t> optimized = listing_test::optimize(reference, c.subgroup != 0 ? "vulkan1.1" : "");
		if (optimized.empty()) {
			ADD_FAILURE() << "spirv-opt -O failed";
			continue;
		}
		// the device's run of the row's module, or of the text that spells out
		// what the device computes otherwise
		std::vector<uint32_t> expected_module = reference;
		if (!c.expected_text.empty()) {
			const std::string text = spelled_out(source, c.expected_text);
			expected_module = text.empty() ? std::vector<uint32_t>() : reference_spirv(text, &errors, arguments);
			if (expected_module.empty()) {
				ADD_FAILURE() << errors << "\n" << text;
				continue;
			}
		}
		std::vector<std::vector<uint8_t>> buffers = buffers_of_rows();
		ComputeOptions options;
		options.uniform_bindings = uniform_bindings_of_rows;
		if (!run_compute(expected_module, buffers, groups, 1, 1, &errors, options)) {
			ADD_FAILURE() << errors;
			continue;
		}
		module_buffers.push_back(buffers);

		for (const char *name : variants) {
			SCOPED_TRACE(name);
			Variant v;
			v.row = &c;
			v.name = name;
			v.module_buffers = &module_buffers.back();
			// the table's entry, or what the row itself says of the variant
			// (what WGSL can't write at all)
			v.known = {name, nullptr, nullptr};
			v.failure = nullptr;
			if (const Expected *e = expected_of(expected_failures, c.name, name)) {
				v.known = {name, e->refusal, e->difference};
				v.failure = e->failure;
			} else if (const Known *k = known_of(c, name)) {
				v.known = *k;
			}
			std::unique_ptr<Vexa::ShaderSpirv> spirv(Vexa::ShaderSpirv::get("WGSL"));
			ASSERT_TRUE(spirv != nullptr) << "no WGSL format";
			const listing_test::Rendered wgsl = listing_test::render_with(*spirv, std::string(name) == variants[0] ? reference : optimized);
			v.text = wgsl.text;
			if (refused_as_known(v.known.refusal ? &v.known : nullptr, wgsl)) {
				v.skipped = true;
				v.summary = "refused as expected: " + first_line(wgsl.errors);
			} else if (!wgsl.ok || !wgsl.errors.empty()) {
				v.skipped = true;
				failed(v, std::string(wgsl.ok ? "rendered with errors: " : "not rendered: ") + listing_test::failure_name(listing_test::failure_of(wgsl)) +
						": " + wgsl.errors);
			} else {
				wgsl_run::Job job;
				job.text = without_pragmas(wgsl.text);
				job.groups[0] = groups;
				job.buffers = buffers_of_rows();
				job.uniform_bindings = uniform_bindings_of_rows;
				v.job = jobs.size();
				jobs.push_back(job);
			}
			all.push_back(v);
		}
	}

	const std::vector<wgsl_run::Outcome> outcomes = wgsl_run::run(jobs);
	ASSERT_EQ(outcomes.size(), jobs.size());
	for (Variant &v : all) {
		if (v.skipped) continue;
		SCOPED_TRACE(std::string(v.row->name) + " as " + v.name);
		const wgsl_run::Outcome &o = outcomes[v.job];
		if (!o.ok) {
			failed(v, "the WebGPU implementation's " + o.stage + " failed: " + o.error);
			continue;
		}
		const bool same = o.buffers == *v.module_buffers;
		if (v.failure != nullptr) ADD_FAILURE() << "runs now; clear the expected failure (" << v.failure << ")";
		if (differs_as_known(v.known.difference ? &v.known : nullptr, same, v.row->name, v.name)) {
			v.summary = std::string("known difference: ") + v.known.difference;
			continue;
		}
		if (same) {
			v.summary = "computes as the module";
			continue;
		}
		failed(v, "computes otherwise:\n" + differences(o.buffers, *v.module_buffers));
	}
	// every variant's verdict, a line each, so that the state of the backend
	// stays in sight
	for (const Variant &v : all) std::cout << v.row->name << " as " << v.name << ": " << v.summary << "\n";
}

} // namespace compute_wgsl_test
