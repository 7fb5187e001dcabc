// What the HLSL backend's text computes over the rows that the GLSL outputs
// run (compute_rows.h): storage blocks of every layout, atomics on their
// members and subgroups are where HLSL parts ways with GLSL most (byte-address
// buffers whose loads and stores the text spells out at each offset, wave
// operations instead of subgroups), and those rows read and write storage
// blocks throughout. The reference compiler's module of each row, and what
// spirv-opt -O makes of it, are rendered for shader model 6 (DXIL) and 5
// (DXBC); the HLSL front end compiles the text again, spirv-val and glslc
// must take it, and its module must leave the same bytes in every buffer as
// the row's module did, on the same inputs. The HLSL front end gives each
// register the binding of its number in set 0, so that the text runs over
// the buffers of the row as they are.
//
// A row may name the variants that the backend refuses, with the error that
// names what HLSL cannot write, and the variants known to compute otherwise,
// with what goes wrong: such a variant must still fail that way.
#include "compute_rows.h"
#include "compute_runner.h"
#include "compute_variants.h"
#include "hlsl_checkers.h"

#include "../shader/listing_fixtures.h"
#include "shader/ShaderSpirv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace compute_hlsl_storage_test {

using namespace vulkan_test;
using namespace compute_rows;
using namespace compute_variants;
using namespace hlsl_checkers;

struct Outcome {
	bool ok = false;
	std::vector<std::vector<uint8_t>> buffers;
	std::string errors;
};

// the buffers of compute_glsl_test: the inputs, the outputs, the uniform
// block and the storage block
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
		ret += first_differences(actual[b], expected[b], "the module's",
			[&](size_t w) { return "buffer " + std::to_string(b) + " word " + std::to_string(w); });
	}
	return ret;
}

class ComputeHLSLStorage : public testing::TestWithParam<Case> {};

TEST_P(ComputeHLSLStorage, RenderedTextComputesAsTheModule) {
	const Case &c = GetParam();
	std::string why;
	if (!compute_available(&why)) GTEST_SKIP() << why;
	if (!test_tools::have_tool("glslangValidator")) GTEST_SKIP() << "glslangValidator missing";
	if (!test_tools::have_tool("spirv-opt")) GTEST_SKIP() << "spirv-opt missing";
	static const bool have_glslc = test_tools::have_tool("glslc");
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

	for (const std::vector<uint32_t> *module : {&reference, &optimized}) {
		for (const char *format : {"HLSL_DXIL", "HLSL_DXBC"}) {
			bool dxil = std::strcmp(format, "HLSL_DXIL") == 0;
			std::string variant = std::string(format) + (module == &optimized ? " after spirv-opt -O" : "");
			SCOPED_TRACE(variant);
			const Known *known = known_of(c, variant);
			std::unique_ptr<Vexa::ShaderSpirv> spirv(Vexa::ShaderSpirv::get(format));
			ASSERT_TRUE(spirv != nullptr);
			listing_test::Rendered hlsl = listing_test::render_with(*spirv, *module);
			if (refused_as_known(known, hlsl)) continue;
			// every variant is judged, so that one run shows all that fail
			if (!hlsl.ok) {
				ADD_FAILURE() << "not rendered: " << hlsl.errors;
				continue;
			}
			EXPECT_EQ(hlsl.errors, "");
			std::vector<uint32_t> back = module_of_hlsl(hlsl.text, dxil, errors);
			std::string verdict = have_glslc ? glslc_verdict(hlsl.text, dxil) : std::string();
			if (back.empty() || !verdict.empty()) {
				ADD_FAILURE() << (back.empty() ? errors + "\n" : std::string()) << verdict << "\n" << hlsl.text;
				if (back.empty()) continue;
			}
			Outcome actual = run(back);
			if (!actual.ok) {
				ADD_FAILURE() << actual.errors << "\n" << hlsl.text;
				continue;
			}
			if (differs_as_known(known, actual.buffers == expected.buffers, c.name, variant)) continue;
			EXPECT_TRUE(actual.buffers == expected.buffers) << differences(actual.buffers, expected.buffers) << hlsl.text;
		}
	}
}

INSTANTIATE_TEST_SUITE_P(Rows, ComputeHLSLStorage, testing::ValuesIn(cases()),
	[](const testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

} // namespace compute_hlsl_storage_test
