// What the HLSL backend's text computes, judged end to end by the HLSL front
// end of the reference compiler and the CPU device over the rows of
// compute_hlsl_rows.h. The reference compiler's module of the row, and what
// spirv-opt -O makes of it, are rendered for shader model 6 (DXIL) and 5
// (DXBC); the HLSL front end compiles the text again, spirv-val and glslc
// must take it, and its module must leave the same words in the result image
// as the row's module did, on the same block and textures.
//
// A row may name the variants that the backend refuses, with the error that
// names what HLSL cannot write, and the variants known to compute otherwise,
// with what goes wrong: such a variant must still fail that way.
#include "compute_hlsl_rows.h"
#include "compute_runner.h"
#include "compute_variants.h"
#include "hlsl_checkers.h"

#include "../shader/listing_fixtures.h"
#include "shader/ShaderSpirv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace compute_hlsl_test {

using namespace vulkan_test;
using namespace compute_hlsl_rows;
using namespace compute_variants;
using namespace hlsl_checkers;

struct Outcome {
	bool ok = false;
	std::vector<uint8_t> result; // the words of the result image after the run
	std::string errors;
	std::string inputs_changed; // the block or textures the run changed, when it did
};

Outcome run(const std::vector<uint32_t> &module) {
	Outcome ret;
	std::vector<std::vector<uint8_t>> buffers = {block_of()};
	const std::vector<ComputeImage> given = images_of();
	std::vector<ComputeImage> images = given;
	ComputeOptions options;
	options.uniform_bindings = {0};
	ret.ok = run_compute(module, buffers, images, 1, 1, 1, &ret.errors, options);
	if (!ret.ok) return ret;
	if (buffers[0] != block_of()) ret.inputs_changed += "the uniform block; ";
	for (size_t j = 0; j < images.size(); j++) {
		if (images[j].binding == result_binding) ret.result = images[j].data;
		else if (images[j].data != given[j].data) ret.inputs_changed += "the image at binding " + std::to_string(images[j].binding) + "; ";
	}
	return ret;
}

// the first differing words of the result, by invocation and word
std::string differences(const std::vector<uint8_t> &actual, const std::vector<uint8_t> &expected) {
	uint32_t count = 0;
	std::string ret = first_differences(actual, expected, "the module's",
		[](size_t w) { return "invocation " + std::to_string(w / result_size) + " word " + std::to_string(w % result_size); }, &count);
	return std::to_string(count) + " words differ:\n" + ret;
}

class ComputeHLSL : public testing::TestWithParam<Case> {};

TEST_P(ComputeHLSL, RenderedTextComputesAsTheModule) {
	const Case &c = GetParam();
	std::string why;
	if (!compute_available(&why)) GTEST_SKIP() << why;
	if (!test_tools::have_tool("glslangValidator")) GTEST_SKIP() << "glslangValidator missing";
	if (!test_tools::have_tool("spirv-opt")) GTEST_SKIP() << "spirv-opt missing";
	static const bool have_glslc = test_tools::have_tool("glslc");
	std::string errors;
	std::string source = source_of(c);
	std::vector<uint32_t> reference = reference_spirv(source, &errors);
	ASSERT_FALSE(reference.empty()) << errors << "\n" << source;
	std::vector<uint32_t> optimized = listing_test::optimize(reference);
	ASSERT_FALSE(optimized.empty());
	std::vector<uint32_t> expected_module = reference;
	if (!c.expected_text.empty()) {
		std::string text = spelled_out(source, c.expected_text);
		ASSERT_FALSE(text.empty());
		expected_module = reference_spirv(text, &errors);
		ASSERT_FALSE(expected_module.empty()) << errors << "\n" << text;
	}
	Outcome expected = run(expected_module);
	ASSERT_TRUE(expected.ok) << expected.errors;
	ASSERT_EQ(expected.inputs_changed, "");
	// the row writes its words, so that it can't pass by writing nothing
	std::vector<uint32_t> initial, written = from_bytes<uint32_t>(expected.result);
	for (const ComputeImage &image : images_of()) {
		if (image.binding == result_binding) initial = from_bytes<uint32_t>(image.data);
	}
	ASSERT_EQ(initial.size(), written.size());
	size_t changed = 0;
	for (size_t w = 0; w < written.size(); w++) changed += written[w] != initial[w] && written[w] != 0 ? 1 : 0;
	ASSERT_GE(changed, size_t(invocations));
	// spirv-opt keeps what the row computes (where no instruction is spelled
	// out for the device), so that the optimized module is judged by the same run
	if (c.expected_text.empty()) {
		Outcome again = run(optimized);
		ASSERT_TRUE(again.ok) << again.errors;
		ASSERT_TRUE(again.result == expected.result) << "spirv-opt -O changed what the row computes:\n"
													<< differences(again.result, expected.result);
	}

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
			if (!hlsl.ok) {
				ADD_FAILURE() << "not rendered: " << hlsl.errors;
				continue;
			}
			EXPECT_EQ(hlsl.errors, "");
			// both checkers, and the text once for both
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
			EXPECT_EQ(actual.inputs_changed, "") << hlsl.text;
			if (differs_as_known(known, actual.result == expected.result, c.name, variant)) continue;
			EXPECT_TRUE(actual.result == expected.result) << differences(actual.result, expected.result) << hlsl.text;
		}
	}
}

INSTANTIATE_TEST_SUITE_P(Rows, ComputeHLSL, testing::ValuesIn(cases()),
	[](const testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

} // namespace compute_hlsl_test
