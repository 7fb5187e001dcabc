// What the GLSL backend's text computes, judged end to end by the reference
// compiler and the CPU device over the rows of compute_rows.h. The reference
// compiler's module of the row, and what spirv-opt -O makes of it (and this
// program's module, for the rows that ask), are rendered as GL and ES GLSL;
// the reference compiler compiles that text again, and its module must leave
// the same bytes in every buffer as the reference compiler's module of the
// row did, on the same inputs.
//
// A row may name the variants that the backend refuses, with the error that
// names what the target cannot write, and the variants known to compute
// otherwise, with what goes wrong: such a variant must still fail that way.
#include "compute_rows.h"
#include "compute_runner.h"
#include "compute_variants.h"
#include "own_compiler.h"

#include "../shader/listing_fixtures.h"
#include "shader/ShaderSpirv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace compute_glsl_test {

using namespace vulkan_test;
using namespace compute_rows;
using namespace compute_variants;

struct Outcome {
	bool ok = false;
	std::vector<std::vector<uint8_t>> buffers;
	std::string errors;
};

Outcome run(const std::vector<uint32_t> &module) {
	Outcome ret;
	ret.buffers = {inputs_of(), std::vector<uint8_t>(output_words * 4, 0), block_of(), block_of()};
	ComputeOptions options;
	options.uniform_bindings = {2};
	ret.ok = run_compute(module, ret.buffers, groups, 1, 1, &ret.errors, options);
	return ret;
}

// the first differing words of each buffer
std::string differences(const std::vector<std::vector<uint8_t>> &actual, const std::vector<std::vector<uint8_t>> &expected) {
	std::string ret;
	for (size_t b = 0; b < actual.size() && b < expected.size(); b++) {
		ret += first_differences(actual[b], expected[b], "the reference",
			[&](size_t w) { return "buffer " + std::to_string(b) + " word " + std::to_string(w); });
	}
	return ret;
}

class ComputeGLSL : public testing::TestWithParam<Case> {};

TEST_P(ComputeGLSL, RenderedTextComputesAsTheModule) {
	const Case &c = GetParam();
	std::string why;
	if (!compute_available(&why)) GTEST_SKIP() << why;
	if (!spirv_test::have_tool("spirv-opt")) GTEST_SKIP() << "spirv-opt missing";
	uint32_t operations = compute_device().subgroup_operations;
	if ((operations & c.subgroup) != c.subgroup) {
		GTEST_SKIP() << c.name << ": the device's compute subgroups lack operations 0x" << std::hex << (c.subgroup & ~operations);
	}
	// subgroup operations are SPIR-V 1.3
	std::string arguments = c.subgroup != 0 ? "--target-env vulkan1.1" : "";
	std::string errors;
	std::string source = source_of(c);
	std::vector<uint32_t> reference = reference_spirv(source, &errors, arguments);
	ASSERT_FALSE(reference.empty()) << errors << "\n" << source;
	std::vector<uint32_t> optimized = listing_test::optimize(reference, c.subgroup != 0 ? "vulkan1.1" : "");
	ASSERT_FALSE(optimized.empty());
	std::vector<uint32_t> expected_module = reference;
	if (!c.expected_text.empty()) {
		std::string text = spelled_out(source, c.expected_text);
		ASSERT_FALSE(text.empty());
		expected_module = reference_spirv(text, &errors, arguments);
		ASSERT_FALSE(expected_module.empty()) << errors << "\n" << text;
	}
	Outcome expected = run(expected_module);
	ASSERT_TRUE(expected.ok) << expected.errors;
	// the row writes its outputs, so that it can't pass by writing nothing
	std::vector<uint32_t> outputs = from_bytes<uint32_t>(expected.buffers[1]);
	ASSERT_GE(outputs.size() - size_t(std::count(outputs.begin(), outputs.end(), 0u)), 64u);

	std::vector<const std::vector<uint32_t> *> modules = {&reference, &optimized};
	std::vector<uint32_t> own;
	if (c.own) {
		own = own_spirv(source, &errors);
		ASSERT_FALSE(own.empty()) << errors << "\n" << source;
		modules.push_back(&own);
	}
	for (const std::vector<uint32_t> *module : modules) {
		for (const char *format : {"GLSL_GL", "GLSL_GLES"}) {
			std::string variant = std::string(format) + (module == &optimized ? " after spirv-opt -O" : module == &own ? " of this program's module" : "");
			SCOPED_TRACE(variant);
			const Known *known = known_of(c, variant);
			std::unique_ptr<Vexa::ShaderSpirv> spirv(Vexa::ShaderSpirv::get(format));
			ASSERT_TRUE(spirv != nullptr);
			listing_test::Rendered glsl = listing_test::render_with(*spirv, *module);
			if (refused_as_known(known, glsl)) continue;
			ASSERT_TRUE(glsl.ok) << glsl.errors;
			EXPECT_EQ(glsl.errors, "");
			std::vector<uint32_t> again = reference_spirv(glsl.text, &errors, arguments);
			ASSERT_FALSE(again.empty()) << errors << "\n" << glsl.text;
			Outcome actual = run(again);
			ASSERT_TRUE(actual.ok) << actual.errors << "\n" << glsl.text;
			if (differs_as_known(known, actual.buffers == expected.buffers, c.name, variant)) continue;
			EXPECT_TRUE(actual.buffers == expected.buffers) << differences(actual.buffers, expected.buffers) << glsl.text;
		}
	}
}

INSTANTIATE_TEST_SUITE_P(Rows, ComputeGLSL, testing::ValuesIn(cases()),
	[](const testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

} // namespace compute_glsl_test
