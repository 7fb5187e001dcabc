// The image analysis that every output asks before it renders: the operands
// after an image instruction's mask, read by kind in the order of the bits;
// the combination behind a sampled image through copies; and the textures
// and samplers that depth comparisons reach through function parameters,
// apart from those sampled without one. The module is assembled and passes
// spirv-val; no renderer takes part.
#include <gtest/gtest.h>

#include "listing_fixtures.h"

#include "shader/ShaderSpirvImages.h"
#include "shader/ShaderSpirvNumbers.h"

#include <algorithm>
#include <string>
#include <vector>

namespace spirv_images_test {

using namespace listing_test;
using Vexa::ImageOperands;
using Vexa::ShaderSpirv;
using Vexa::ShaderSpirvImages;

// One instruction of an opcode, its operands after the result (or after the
// image for OpImageWrite) given whole; the words the decoder reads stay in
// `words` while the iterator is used.
struct Instruction {
	std::vector<uint32_t> words;
	ShaderSpirv::Iterator it() const {
		ShaderSpirv::Iterator ret;
		ret.begin = words.data();
		ret.current = words.data();
		ret.end = words.data() + words.size();
		return ret;
	}
};

Instruction instruction(uint32_t opcode, const std::vector<uint32_t> &operands) {
	Instruction ret;
	ret.words.push_back((static_cast<uint32_t>(operands.size() + 1) << 16) | opcode);
	ret.words.insert(ret.words.end(), operands.begin(), operands.end());
	return ret;
}

TEST(SpirvImageOperands, EachBitTakesItsOperandsInMaskOrder) {
	using namespace Vexa::Spirv;
	// result type 1, result 2, image 3, coordinate 4 (and reference 5
	// where a comparison or gather takes one); the operands are ids 20 on
	struct Case {
		const char *what;
		uint32_t opcode;
		std::vector<uint32_t> operands;
		ImageOperands expected;
	};
	auto operands = [](uint32_t mask, std::initializer_list<std::pair<uint32_t ImageOperands::*, uint32_t>> ids, bool complete = true) {
		ImageOperands ret;
		ret.mask = mask;
		for (const auto &id : ids) ret.*(id.first) = id.second;
		ret.complete = complete;
		return ret;
	};
	const uint32_t Available = 0x100, Visible = 0x200, NonPrivate = 0x400;
	const Case cases[] = {
		{"no mask", OpImageSampleImplicitLod, {1, 2, 3, 4}, operands(0, {})},
		{"bias, constant offset and minimum level", OpImageSampleImplicitLod, {1, 2, 3, 4, ImageOperandsBias | ImageOperandsConstOffset | ImageOperandsMinLod, 20, 21, 22},
			operands(ImageOperandsBias | ImageOperandsConstOffset | ImageOperandsMinLod, {{&ImageOperands::bias, 20}, {&ImageOperands::const_offset, 21}, {&ImageOperands::min_lod, 22}})},
		{"gradients take two, then the offset", OpImageSampleExplicitLod, {1, 2, 3, 4, ImageOperandsGrad | ImageOperandsOffset, 20, 21, 22},
			operands(ImageOperandsGrad | ImageOperandsOffset, {{&ImageOperands::grad_x, 20}, {&ImageOperands::grad_y, 21}, {&ImageOperands::offset, 22}})},
		{"a fetch's level, constant offset and sample", OpImageFetch, {1, 2, 3, 4, ImageOperandsLod | ImageOperandsConstOffset | ImageOperandsSample, 20, 21, 22},
			operands(ImageOperandsLod | ImageOperandsConstOffset | ImageOperandsSample, {{&ImageOperands::lod, 20}, {&ImageOperands::const_offset, 21}, {&ImageOperands::sample, 22}})},
		{"constant offsets before the sample", OpImageGather, {1, 2, 3, 4, 5, ImageOperandsConstOffsets | ImageOperandsSample, 20, 21},
			operands(ImageOperandsConstOffsets | ImageOperandsSample, {{&ImageOperands::const_offsets, 20}, {&ImageOperands::sample, 21}})},
		{"a comparison's mask after its reference", OpImageSampleDrefExplicitLod, {1, 2, 3, 4, 5, ImageOperandsLod, 20},
			operands(ImageOperandsLod, {{&ImageOperands::lod, 20}})},
		{"the memory model's scopes and Offsets come last", OpImageRead, {1, 2, 3, 4, ImageOperandsMinLod | Available | Visible | NonPrivate | ImageOperandsOffsets, 20, 21, 22, 23},
			operands(ImageOperandsMinLod | Available | Visible | NonPrivate | ImageOperandsOffsets,
				{{&ImageOperands::min_lod, 20}, {&ImageOperands::make_available, 21}, {&ImageOperands::make_visible, 22}, {&ImageOperands::offsets, 23}})},
		{"a write's mask after its texel", OpImageWrite, {3, 4, 6, ImageOperandsSample, 20}, operands(ImageOperandsSample, {{&ImageOperands::sample, 20}})},
		{"cut short in its gradients", OpImageSampleExplicitLod, {1, 2, 3, 4, ImageOperandsGrad | ImageOperandsConstOffset, 20},
			operands(ImageOperandsGrad | ImageOperandsConstOffset, {{&ImageOperands::grad_x, 20}}, false)},
		{"cut short at its mask's first operand", OpImageFetch, {1, 2, 3, 4, ImageOperandsLod}, operands(ImageOperandsLod, {}, false)},
	};
	for (const Case &c : cases) {
		Instruction in = instruction(c.opcode, c.operands);
		ImageOperands got = ImageOperands::read(in.it());
		const ImageOperands &e = c.expected;
		EXPECT_EQ(got.mask, e.mask) << c.what;
		EXPECT_EQ(got.complete, e.complete) << c.what;
		std::vector<uint32_t> got_ids = {got.bias, got.lod, got.grad_x, got.grad_y, got.const_offset, got.offset, got.const_offsets, got.sample, got.min_lod, got.make_available, got.make_visible, got.offsets};
		std::vector<uint32_t> expected_ids = {e.bias, e.lod, e.grad_x, e.grad_y, e.const_offset, e.offset, e.const_offsets, e.sample, e.min_lod, e.make_available, e.make_visible, e.offsets};
		EXPECT_EQ(got_ids, expected_ids) << c.what;
	}
}

// A fragment shader whose textures and samplers are used every way the
// analysis tells apart:
//   depth, cmp     compared inside `compare`, through its parameters t and s,
//                  the combination copied before it is sampled
//   color, linear  sampled without comparison
//   both, mixed    the same combination compared and sampled plainly
//   queried        only asked for its level of detail (with linear)
const char *const images_module = R"(
               OpCapability Shader
               OpCapability ImageQuery
               OpMemoryModel Logical GLSL450
               OpEntryPoint Fragment %main "main" %out
               OpExecutionMode %main OriginUpperLeft
               OpName %main "main"
               OpName %compare "compare"
               OpName %t "t"
               OpName %s "s"
               OpName %ts "ts"
               OpName %tc "tc"
               OpName %depth "depth"
               OpName %cmp "cmp"
               OpName %color "color"
               OpName %linear "linear"
               OpName %both "both"
               OpName %mixed "mixed"
               OpName %queried "queried"
               OpName %bv "bv"
               OpName %dv "dv"
               OpDecorate %out Location 0
               OpDecorate %depth DescriptorSet 0
               OpDecorate %depth Binding 0
               OpDecorate %cmp DescriptorSet 0
               OpDecorate %cmp Binding 1
               OpDecorate %color DescriptorSet 0
               OpDecorate %color Binding 2
               OpDecorate %linear DescriptorSet 0
               OpDecorate %linear Binding 3
               OpDecorate %both DescriptorSet 0
               OpDecorate %both Binding 4
               OpDecorate %mixed DescriptorSet 0
               OpDecorate %mixed Binding 5
               OpDecorate %queried DescriptorSet 0
               OpDecorate %queried Binding 6
       %void = OpTypeVoid
      %float = OpTypeFloat 32
         %v2 = OpTypeVector %float 2
         %v4 = OpTypeVector %float 4
      %image = OpTypeImage %float 2D 0 0 0 1 Unknown
    %sampler = OpTypeSampler
    %sampled = OpTypeSampledImage %image
  %ptr_image = OpTypePointer UniformConstant %image
%ptr_sampler = OpTypePointer UniformConstant %sampler
    %ptr_out = OpTypePointer Output %v4
    %fn_void = OpTypeFunction %void
 %fn_compare = OpTypeFunction %float %image %sampler
       %half = OpConstant %float 0.5
       %zero = OpConstant %float 0
      %coord = OpConstantComposite %v2 %half %half
      %depth = OpVariable %ptr_image UniformConstant
        %cmp = OpVariable %ptr_sampler UniformConstant
      %color = OpVariable %ptr_image UniformConstant
     %linear = OpVariable %ptr_sampler UniformConstant
       %both = OpVariable %ptr_image UniformConstant
      %mixed = OpVariable %ptr_sampler UniformConstant
    %queried = OpVariable %ptr_image UniformConstant
        %out = OpVariable %ptr_out Output
    %compare = OpFunction %float None %fn_compare
          %t = OpFunctionParameter %image
          %s = OpFunctionParameter %sampler
     %cl = OpLabel
         %ts = OpSampledImage %sampled %t %s
         %tc = OpCopyObject %sampled %ts
          %r = OpImageSampleDrefImplicitLod %float %tc %coord %half
               OpReturnValue %r
               OpFunctionEnd
       %main = OpFunction %void None %fn_void
         %ml = OpLabel
         %dv = OpLoad %image %depth
         %cv = OpLoad %sampler %cmp
          %x = OpFunctionCall %float %compare %dv %cv
        %col = OpLoad %image %color
        %lin = OpLoad %sampler %linear
         %cs = OpSampledImage %sampled %col %lin
          %p = OpImageSampleImplicitLod %v4 %cs %coord
         %bv = OpLoad %image %both
         %mv = OpLoad %sampler %mixed
         %bs = OpSampledImage %sampled %bv %mv
          %q = OpImageSampleDrefExplicitLod %float %bs %coord %half Lod %zero
          %u = OpImageSampleImplicitLod %v4 %bs %coord
         %qv = OpLoad %image %queried
         %qs = OpSampledImage %sampled %qv %lin
          %w = OpImageQueryLod %v2 %qs %coord
         %sum = OpFAdd %v4 %p %u
               OpStore %out %sum
               OpReturn
               OpFunctionEnd
)";

class SpirvImages : public ::testing::Test {
protected:
	void SetUp() override {
		LogCapture capture;
		ASSERT_TRUE(probe.load(to_array(assemble_valid(images_module)))) << capture.errors;
		images.build(probe);
	}
	// the id of a name the module gives
	uint32_t id(const char *name) const {
		for (uint32_t k = 0; k < probe.records.size(); k++) {
			if (std::string(probe.records[k].name.get()) == name) return k;
		}
		ADD_FAILURE() << "no id named " << name;
		return 0;
	}
	Probe probe;
	ShaderSpirvImages images;
};

TEST_F(SpirvImages, DepthComparisonsReachTexturesAndSamplersThroughParameters) {
	struct Row {
		const char *name;
		bool compared;
		bool plain;        // sampled without comparison
		bool plain_query;  // ... or only asked for its level of detail
	};
	const Row textures[] = {
		{"depth", true, false, false}, {"t", true, false, false}, {"color", false, true, true}, {"both", true, true, true}, {"queried", false, false, true},
	};
	for (const Row &r : textures) {
		EXPECT_EQ(images.is_compared_texture(id(r.name)), r.compared) << r.name;
		EXPECT_EQ(images.is_plain_texture(id(r.name), false), r.plain) << r.name;
		EXPECT_EQ(images.is_plain_texture(id(r.name), true), r.plain_query) << r.name;
	}
	const Row samplers[] = {
		{"cmp", true, false, false}, {"s", true, false, false}, {"linear", false, true, true}, {"mixed", true, true, true},
	};
	for (const Row &r : samplers) {
		EXPECT_EQ(images.is_compared_sampler(id(r.name)), r.compared) << r.name;
		EXPECT_EQ(images.is_plain_sampler(id(r.name), false), r.plain) << r.name;
		EXPECT_EQ(images.is_plain_sampler(id(r.name), true), r.plain_query) << r.name;
	}
	// the textures and samplers used both ways
	Vexa::Array<uint32_t> mixed;
	images.get_mixed_textures(true, mixed);
	ASSERT_EQ(mixed.size(), 1u);
	EXPECT_EQ(mixed[0], id("both"));
	mixed.clear();
	images.get_mixed_samplers(false, mixed);
	ASSERT_EQ(mixed.size(), 1u);
	EXPECT_EQ(mixed[0], id("mixed"));
	// what is sampled without comparison, the level query included, in id order
	Vexa::Array<uint32_t> plain;
	images.get_plain_textures(plain);
	std::vector<uint32_t> expected = {id("color"), id("both"), id("queried")};
	std::sort(expected.begin(), expected.end());
	std::vector<uint32_t> got;
	for (uint32_t i = 0; i < plain.size(); i++) got.push_back(plain[i]);
	EXPECT_EQ(got, expected);
	// what each comparison samples, in module order: the parameter inside
	// `compare`, then the texture loaded in main
	const Vexa::Array<uint32_t> &compared = images.get_compared_images();
	ASSERT_EQ(compared.size(), 2u);
	EXPECT_EQ(compared[0], id("t"));
	EXPECT_EQ(compared[1], id("bv"));
}

TEST_F(SpirvImages, CombinationsAndOriginsFollowCopiesAndLoads) {
	using namespace Vexa::Spirv;
	ShaderSpirv::Iterator combination = ShaderSpirvImages::get_combination(probe, id("tc"));
	ASSERT_EQ(combination.get_opcode(), OpSampledImage);
	EXPECT_EQ(combination[2], id("ts"));
	EXPECT_EQ(combination[3], id("t"));
	EXPECT_EQ(combination[4], id("s"));
	// a value that no combination makes ends the walk where it stands
	EXPECT_EQ(ShaderSpirvImages::get_combination(probe, id("t")).get_opcode(), OpFunctionParameter);
	EXPECT_TRUE(ShaderSpirvImages::get_combination(probe, 0xfffffu).is_end());
	EXPECT_EQ(ShaderSpirvImages::get_origin(probe, id("dv")), id("depth"));
	EXPECT_EQ(ShaderSpirvImages::get_origin(probe, id("t")), id("t"));
}

} // namespace spirv_images_test
