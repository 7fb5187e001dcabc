// The OpenGL SPIR-V output over small modules: each from a GLSL source that
// the reference compiler makes into a Vulkan module, or from assembly where
// GLSL cannot say the form. A row names the lines the disassembly of the
// rewritten module must have and must not have, its pragma lines, or the
// error that names what OpenGL cannot take. Every module written passes the
// checks of gl_fixtures.h.
#include "backends/gl_fixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>

namespace gl_backend_test {

using namespace gl_test;

struct Case {
	const char *name;
	const char *stage;   // the extension of the stage
	const char *env;     // the reference compiler's --target-env, or "asm:<spirv-as env>" for assembly
	const char *source;
	std::vector<const char *> has = {};
	std::vector<const char *> lacks = {};
	const char *pragmas = nullptr; // the exact pragma lines, when given
	const char *error = nullptr;   // the named error, when the output fails
};

const char *const fragment_head =
	"#version 450\nlayout(location = 0) in vec2 uv;\nlayout(location = 0) out vec4 o;\n";

const Case cases[] = {
	// a texture and a separate sampler become one combined image-sampler at
	// the texture's binding; the pair is said once however often it samples
	{"TextureAndSamplerCombine", "frag", "vulkan1.0",
		"layout(binding = 1) uniform texture2D tex;\nlayout(binding = 0) uniform sampler smp;\n"
		"void main() { o = texture(sampler2D(tex, smp), uv) + texture(sampler2D(tex, smp), uv * 2.0); }\n",
		{"OpDecorate %tex Binding 1", "OpTypeSampledImage", "%tex = OpVariable %_ptr_UniformConstant_"},
		{"OpTypeSampler", "%smp", "OpSampledImage"}, "#pragma sampler(1, 0)\n"},
	// two textures of one sampler: a line each, in the order they are combined
	{"TwoTexturesOneSampler", "frag", "vulkan1.0",
		"layout(binding = 1) uniform texture2D a;\nlayout(binding = 2) uniform texture2D b;\nlayout(binding = 0) uniform sampler s;\n"
		"void main() { o = texture(sampler2D(b, s), uv) * texture(sampler2D(a, s), uv); }\n",
		{}, {"OpTypeSampler"}, "#pragma sampler(2, 0)\n#pragma sampler(1, 0)\n"},
	// an element of an array of samplers pairs the texture with its binding;
	// the array goes whole
	{"ArrayOfSamplers", "frag", "vulkan1.0",
		"layout(binding = 1) uniform texture2D tex;\nlayout(binding = 2) uniform sampler smps[2];\n"
		"void main() { o = texture(sampler2D(tex, smps[1]), uv); }\n",
		{}, {"OpTypeSampler", "smps", "OpTypeArray"}, "#pragma sampler(1, 3)\n"},
	// a function of a texture and a sampler takes the combination alone
	{"FunctionOfTextureAndSampler", "frag", "vulkan1.0",
		"layout(binding = 1) uniform texture2D tex;\nlayout(binding = 0) uniform sampler smp;\n"
		"vec4 f(texture2D t, sampler s, vec2 p) { return texture(sampler2D(t, s), p); }\n"
		"void main() { o = f(tex, smp, uv); }\n",
		{"OpFunctionParameter %_ptr_UniformConstant_"}, {"OpTypeSampler"}, "#pragma sampler(1, 0)\n"},
	// reads without a sampler (fetches and queries, of textures and texel
	// buffers) read the image of the combination; a level query renames its
	// combination
	{"FetchesAndQueriesReadTheImage", "frag", "vulkan1.0",
		"#version 450\n#extension GL_EXT_samplerless_texture_functions : require\n"
		"layout(location = 0) in vec2 uv;\nlayout(location = 0) out vec4 o;\n"
		"layout(binding = 0) uniform texture2D t;\nlayout(binding = 1) uniform textureBuffer tb;\nlayout(binding = 2) uniform sampler s;\n"
		"void main() { o = texelFetch(t, ivec2(uv), 0) + texelFetch(tb, 3) + vec4(textureSize(t, 0), textureQueryLevels(t), textureSize(tb))\n"
		"  + textureQueryLod(sampler2D(t, s), uv).xyxy; }\n",
		{"OpImage %", "OpImageFetch", "OpImageQuerySizeLod", "OpImageQueryLevels", "OpImageQueryLod"}, {"OpTypeSampler"},
		"#pragma sampler(0, 2)\n"},
	// SPIR-V 1.5 lists every global in the entry point: the samplers go from
	// it, and the resources too
	{"EntryPointOfLaterVersionsListsInputsAndOutputs", "frag", "vulkan1.2",
		"layout(binding = 1) uniform texture2D tex;\nlayout(binding = 0) uniform sampler smp;\n"
		"layout(binding = 2) uniform U { vec4 k; } u;\n"
		"void main() { o = texture(sampler2D(tex, smp), uv) * u.k; }\n",
		{"OpEntryPoint Fragment %main \"main\" %o %uv\n"}, {"OpModuleProcessed", "OpTypeSampler"}, "#pragma sampler(1, 0)\n"},
	// storage blocks are Uniform blocks of BufferBlock, every set is 0, and
	// the storage offset raises a storage block's binding (the offsets are
	// given to the rewrite: 3 for storage blocks, 5 for storage images)
	{"StorageBlocksAndSets", "comp", "vulkan1.1",
		"#version 450\nlayout(local_size_x = 4) in;\n"
		"layout(set = 1, binding = 0) buffer A { uint v[]; } a;\nlayout(set = 2, binding = 1) uniform U { uint k; } u;\n"
		"layout(set = 2, binding = 2, r32ui) uniform uimage2D img;\n"
		"void main() { a.v[gl_LocalInvocationIndex] = u.k + imageLoad(img, ivec2(0)).x; }\n",
		{"OpDecorate %A BufferBlock", "OpDecorate %a Binding 3", "OpDecorate %a DescriptorSet 0", "OpDecorate %u DescriptorSet 0",
			"OpDecorate %u Binding 1", "OpDecorate %img Binding 7", "%a = OpVariable %_ptr_Uniform_A Uniform"},
		{"StorageBuffer", "DescriptorSet 1", "DescriptorSet 2"}, ""},
	// a std140 push-constant block is a uniform block on the next free binding
	{"PushConstantsBecomeAUniformBlock", "vert", "vulkan1.0",
		"#version 450\nlayout(push_constant) uniform P { vec4 c; mat4 m; } pc;\nlayout(binding = 0) uniform U { vec4 d; } u;\n"
		"void main() { gl_Position = pc.m * (pc.c + u.d); }\n",
		{"OpDecorate %pc Binding 1", "OpDecorate %pc DescriptorSet 0", "%pc = OpVariable %_ptr_Uniform_P Uniform"}, {"PushConstant"},
		"#pragma uniform(pc, 1)\n"},
	{"PushConstantsOfAnotherLayout", "vert", "vulkan1.0",
		"#version 450\nlayout(push_constant) uniform P { float f[4]; } pc;\nvoid main() { gl_Position = vec4(pc.f[gl_VertexIndex & 3]); }\n",
		{}, {}, nullptr, "ShaderSpirvGL::load(): unknown ArrayStride 4 of f"},
	// sets collapse as in the GLSL output: a binding that a lower set holds
	// moves to the next free one of its namespace, with its line
	{"SetsCollapse", "frag", "vulkan1.0",
		"layout(set = 0, binding = 0) uniform A { vec4 x; } a;\nlayout(set = 1, binding = 0) uniform B { vec4 y; } b;\n"
		"layout(set = 1, binding = 0) uniform sampler2D t;\n"
		"void main() { o = a.x + b.y + texture(t, uv); }\n",
		{"OpDecorate %a Binding 0", "OpDecorate %b Binding 1", "OpDecorate %t Binding 0"}, {}, "#pragma uniform(b, 1)\n"},
	// a texture that a lower set's texture moves pairs its sampler under the
	// unit it moves to
	{"MovedTexturePairsUnderItsUnit", "frag", "vulkan1.0",
		"layout(set = 0, binding = 0) uniform texture2D t0;\nlayout(set = 0, binding = 1) uniform sampler s0;\n"
		"layout(set = 1, binding = 0) uniform texture2D t1;\nlayout(set = 1, binding = 2) uniform sampler s1;\n"
		"void main() { o = texture(sampler2D(t0, s0), uv) + texture(sampler2D(t1, s1), uv); }\n",
		{"OpDecorate %t0 Binding 0", "OpDecorate %t1 Binding 1"}, {}, "#pragma sampler(0, 1)\n#pragma sampler(1, 2)\n#pragma texture(t1, 1)\n"},
	{"OneSetOneBindingTwice", "frag", "vulkan1.0",
		"layout(set = 1, binding = 0) uniform A { vec4 x; } a;\nlayout(set = 1, binding = 0) uniform B { vec4 y; } b;\n"
		"void main() { o = a.x + b.y; }\n",
		{}, {}, nullptr, "ShaderSpirvGL::load(): binding 0 of b collides with a"},
	// GL's vertex and instance ids; the instance id adds the base instance
	// as Vulkan's index does
	{"VertexAndInstanceIndex", "vert", "vulkan1.0",
		"#version 450\nvoid main() { gl_Position = vec4(float(gl_VertexIndex), float(gl_InstanceIndex), float(gl_InstanceIndex * 2), 1.0); }\n",
		{"BuiltIn VertexId", "BuiltIn InstanceId", "BuiltIn BaseInstance", "OpCapability DrawParameters",
			"OpExtension \"SPV_KHR_shader_draw_parameters\"", "OpIAdd %int %"},
		{"BuiltIn VertexIndex", "BuiltIn InstanceIndex"}, ""},
	// texture units past the 80 that every GL 4.5 has
	{"TextureUnitPastGLs", "frag", "vulkan1.0",
		"layout(binding = 79) uniform sampler2D a;\nlayout(binding = 80) uniform sampler2D b;\nvoid main() { o = texture(a, uv) + texture(b, uv); }\n",
		{}, {}, nullptr, "ShaderSpirvGL::load(): unknown texture unit 80 of b, past the 80 units of GL"},
	// a texture that two samplers sample has no GL unit
	{"TextureOfTwoSamplers", "frag", "vulkan1.0",
		"layout(binding = 1) uniform texture2D tex;\nlayout(binding = 0) uniform sampler a;\nlayout(binding = 2) uniform sampler b;\n"
		"void main() { o = texture(sampler2D(tex, a), uv) + texture(sampler2D(tex, b), uv); }\n",
		{}, {}, nullptr, "ShaderSpirvGL::load(): unknown second sampler (binding 2) of texture tex at binding 1"},
	// what OpenGL has not
	{"MultiView", "vert", "vulkan1.1",
		"#version 450\n#extension GL_EXT_multiview : require\nvoid main() { gl_Position = vec4(float(gl_ViewIndex)); }\n",
		{}, {}, nullptr, "ShaderSpirvGL::load(): unknown capability MultiView of SPIR-V 1.3"},
	{"InputAttachment", "frag", "vulkan1.0",
		"layout(input_attachment_index = 0, binding = 0) uniform subpassInput si;\nvoid main() { o = subpassLoad(si); }\n",
		{}, {}, nullptr, "ShaderSpirvGL::load(): unknown capability InputAttachment"},
	{"RuntimeDescriptorArray", "frag", "vulkan1.2",
		"#extension GL_EXT_nonuniform_qualifier : require\nlayout(binding = 0) uniform sampler2D ts[];\n"
		"layout(location = 1) flat in int k;\nvoid main() { o = texture(ts[nonuniformEXT(k)], uv); }\n",
		{}, {}, nullptr, "ShaderSpirvGL::load(): unknown capability ShaderNonUniform of SPIR-V 1.5"},
	{"PhysicalStorageBuffer", "comp", "vulkan1.2",
		"#version 450\n#extension GL_EXT_buffer_reference : require\nlayout(buffer_reference) buffer R { uint v; };\n"
		"layout(push_constant) uniform P { R r; } p;\nvoid main() { p.r.v = 1u; }\n",
		{}, {}, nullptr, "ShaderSpirvGL::load(): unknown capability PhysicalStorageBufferAddresses of SPIR-V 1.5"},
	{"ExtensionGLHasNot", "frag", "vulkan1.0",
		"#extension GL_ARB_shader_stencil_export : require\nvoid main() { gl_FragStencilRefARB = 1; o = vec4(uv, 0.0, 1.0); }\n",
		{}, {}, nullptr, "ShaderSpirvGL::load(): unknown extension SPV_EXT_shader_stencil_export"},
	{"SubgroupsOfSPIRV13", "comp", "vulkan1.1",
		"#version 450\n#extension GL_KHR_shader_subgroup_basic : require\nlayout(binding = 0) buffer B { uint v; } b;\n"
		"void main() { if (subgroupElect()) b.v = 1u; }\n",
		{}, {}, nullptr, "ShaderSpirvGL::load(): unknown instruction OpGroupNonUniformElect of SPIR-V 1.3"},
	{"InitializedSharedMemory", "comp", "vulkan1.2",
		"#version 450\n#extension GL_EXT_null_initializer : require\nlayout(binding = 0) buffer B { uint v; } b;\nshared uint s = {};\n"
		"void main() { b.v = s; }\n",
		{}, {}, nullptr, "ShaderSpirvGL::load(): unknown initializer of workgroup variable s"},
	// the non-semantic instructions of a later version go with their set
	{"NonSemanticInstructionsGo", "frag", "vulkan1.2",
		"#extension GL_EXT_debug_printf : require\nvoid main() { debugPrintfEXT(\"%f\", uv.x); o = vec4(uv, 0.0, 1.0); }\n",
		{}, {"NonSemantic", "OpExtInst %void"}, ""},
	// forms of later versions that 1.0 writes otherwise
	{"SelectOfVectorsByAScalar", "frag", "asm:spv1.4",
		"OpCapability Shader\nOpMemoryModel Logical GLSL450\nOpEntryPoint Fragment %main \"main\" %o\nOpExecutionMode %main OriginUpperLeft\n"
		"OpDecorate %o Location 0\n%void = OpTypeVoid\n%fn = OpTypeFunction %void\n%bool = OpTypeBool\n%true = OpConstantTrue %bool\n"
		"%float = OpTypeFloat 32\n%v4 = OpTypeVector %float 4\n%ptr = OpTypePointer Output %v4\n%o = OpVariable %ptr Output\n"
		"%one = OpConstant %float 1\n%zero = OpConstant %float 0\n%a = OpConstantComposite %v4 %one %one %one %one\n"
		"%b = OpConstantComposite %v4 %zero %zero %zero %zero\n"
		"%main = OpFunction %void None %fn\n%l = OpLabel\n%s = OpSelect %v4 %true %a %b\nOpStore %o %s\nOpReturn\nOpFunctionEnd\n",
		{"OpTypeVector %bool 4", "OpCompositeConstruct %"}, {}, ""},
	{"HintsOfLaterVersionsGo", "frag", "asm:spv1.6",
		"OpCapability Shader\nOpCapability StorageImageReadWithoutFormat\nOpMemoryModel Logical GLSL450\n"
		"OpEntryPoint Fragment %main \"main\" %o %img\nOpExecutionMode %main OriginUpperLeft\n"
		"OpDecorate %o Location 0\nOpDecorate %img Binding 0\nOpDecorate %img DescriptorSet 0\nOpDecorate %local NonWritable\n"
		"%void = OpTypeVoid\n%fn = OpTypeFunction %void\n%int = OpTypeInt 32 1\n%v4i = OpTypeVector %int 4\n%v2i = OpTypeVector %int 2\n"
		"%image = OpTypeImage %int 2D 0 0 0 2 Unknown\n%pimage = OpTypePointer UniformConstant %image\n%img = OpVariable %pimage UniformConstant\n"
		"%po = OpTypePointer Output %v4i\n%o = OpVariable %po Output\n%pf = OpTypePointer Function %v4i\n"
		"%zero = OpConstant %int 0\n%c = OpConstantComposite %v2i %zero %zero\n%bool = OpTypeBool\n%false = OpConstantFalse %bool\n"
		"%main = OpFunction %void None %fn\n%l = OpLabel\n%local = OpVariable %pf Function\n%i = OpLoad %image %img\n"
		"%t = OpImageRead %v4i %i %c SignExtend\nOpStore %local %t\nOpBranch %head\n"
		"%head = OpLabel\nOpLoopMerge %merge %cont MinIterations 4\nOpBranchConditional %false %body %merge\n"
		"%body = OpLabel\nOpBranch %cont\n%cont = OpLabel\nOpBranch %head\n%merge = OpLabel\n"
		"%v = OpLoad %v4i %local\nOpStore %o %v\nOpTerminateInvocation\nOpFunctionEnd\n",
		{"OpLoopMerge %", "OpImageRead %", "OpKill"}, {"SignExtend", "NonWritable", "OpTerminateInvocation", "MinIterations"}, ""},
	// a workgroup size of constants in the form of later versions
	{"LocalSizeOfConstants", "comp", "vulkan1.3",
		"#version 450\nlayout(local_size_x = 8, local_size_y = 2) in;\nlayout(binding = 0) buffer B { uint v[]; } b;\n"
		"void main() { b.v[gl_LocalInvocationIndex] = 1u; }\n",
		{"OpExecutionMode %main LocalSize 8 2 1"}, {"LocalSizeId"}, ""},
	// names of types that the rewrite declares once go with them
	{"NamesOfMergedTypes", "comp", "asm:spv1.3",
		"OpCapability Shader\nOpMemoryModel Logical GLSL450\nOpEntryPoint GLCompute %main \"main\"\nOpExecutionMode %main LocalSize 1 1 1\n"
		"OpName %pc \"pc\"\nOpName %pcf \"pc_float\"\nOpName %bf \"buffer_float\"\nOpDecorate %P Block\nOpMemberDecorate %P 0 Offset 0\n"
		"OpDecorate %B Block\nOpMemberDecorate %B 0 Offset 0\nOpDecorate %b Binding 0\nOpDecorate %b DescriptorSet 0\n"
		"%void = OpTypeVoid\n%fn = OpTypeFunction %void\n%float = OpTypeFloat 32\n%int = OpTypeInt 32 1\n%zero = OpConstant %int 0\n"
		"%P = OpTypeStruct %float\n%pP = OpTypePointer PushConstant %P\n%pc = OpVariable %pP PushConstant\n%pcf = OpTypePointer PushConstant %float\n"
		"%B = OpTypeStruct %float\n%pB = OpTypePointer Uniform %B\n%b = OpVariable %pB Uniform\n%bf = OpTypePointer Uniform %float\n"
		"%main = OpFunction %void None %fn\n%l = OpLabel\n%a = OpAccessChain %pcf %pc %zero\n%v = OpLoad %float %a\n"
		"%c = OpAccessChain %bf %b %zero\n%w = OpLoad %float %c\nOpReturn\nOpFunctionEnd\n",
		{"OpName %pc_float \"pc_float\""}, {"buffer_float", "PushConstant"}, "#pragma uniform(pc, 1)\n"},
	{"DecorationGroups", "frag", "asm:spv1.0",
		"OpCapability Shader\nOpMemoryModel Logical GLSL450\nOpEntryPoint Fragment %main \"main\"\nOpExecutionMode %main OriginUpperLeft\n"
		"OpDecorate %g DescriptorSet 0\n%g = OpDecorationGroup\nOpGroupDecorate %g %t\nOpDecorate %t Binding 0\n"
		"%void = OpTypeVoid\n%fn = OpTypeFunction %void\n%float = OpTypeFloat 32\n%img = OpTypeImage %float 2D 0 0 0 1 Unknown\n"
		"%si = OpTypeSampledImage %img\n%ps = OpTypePointer UniformConstant %si\n%t = OpVariable %ps UniformConstant\n"
		"%main = OpFunction %void None %fn\n%l = OpLabel\nOpReturn\nOpFunctionEnd\n",
		{}, {}, nullptr, "ShaderSpirvGL::load(): unknown decoration group"},
	{"BlockOfUniformAndStorageBuffers", "comp", "asm:spv1.3",
		"OpCapability Shader\nOpMemoryModel Logical GLSL450\nOpEntryPoint GLCompute %main \"main\"\nOpExecutionMode %main LocalSize 1 1 1\n"
		"OpName %S \"S\"\nOpDecorate %S Block\nOpMemberDecorate %S 0 Offset 0\nOpDecorate %u Binding 0\nOpDecorate %u DescriptorSet 0\n"
		"OpDecorate %s Binding 1\nOpDecorate %s DescriptorSet 0\n%void = OpTypeVoid\n%fn = OpTypeFunction %void\n%float = OpTypeFloat 32\n"
		"%S = OpTypeStruct %float\n%pu = OpTypePointer Uniform %S\n%u = OpVariable %pu Uniform\n%ps = OpTypePointer StorageBuffer %S\n"
		"%s = OpVariable %ps StorageBuffer\n%main = OpFunction %void None %fn\n%l = OpLabel\nOpReturn\nOpFunctionEnd\n",
		{}, {}, nullptr, "ShaderSpirvGL::load(): unknown block S of both storage and uniform buffers"},
	// an image taken out of a combination stays an image only where it is read
	{"CopyOfAnImageOfACombination", "frag", "asm:spv1.0",
		"OpCapability Shader\nOpMemoryModel Logical GLSL450\nOpEntryPoint Fragment %main \"main\" %o\nOpExecutionMode %main OriginUpperLeft\n"
		"OpDecorate %o Location 0\nOpDecorate %t Binding 0\nOpDecorate %t DescriptorSet 0\n"
		"%void = OpTypeVoid\n%fn = OpTypeFunction %void\n%float = OpTypeFloat 32\n%v4 = OpTypeVector %float 4\n%int = OpTypeInt 32 1\n"
		"%v2i = OpTypeVector %int 2\n%zero = OpConstant %int 0\n%c = OpConstantComposite %v2i %zero %zero\n"
		"%img = OpTypeImage %float 2D 0 0 0 1 Unknown\n%si = OpTypeSampledImage %img\n%ps = OpTypePointer UniformConstant %si\n"
		"%t = OpVariable %ps UniformConstant\n%po = OpTypePointer Output %v4\n%o = OpVariable %po Output\n"
		"%main = OpFunction %void None %fn\n%l = OpLabel\n%s = OpLoad %si %t\n%i = OpImage %img %s\n%k = OpCopyObject %img %i\n"
		"%r = OpImageFetch %v4 %k %c Lod %zero\nOpStore %o %r\nOpReturn\nOpFunctionEnd\n",
		{}, {}, nullptr, "ShaderSpirvGL::load(): unknown use of an image of a combination in opcode 83"},
	{"InstanceIndexThroughACopy", "vert", "asm:spv1.0",
		"OpCapability Shader\nOpMemoryModel Logical GLSL450\nOpEntryPoint Vertex %main \"main\" %ii %o\nOpDecorate %ii BuiltIn InstanceIndex\n"
		"OpDecorate %o Location 0\n%void = OpTypeVoid\n%fn = OpTypeFunction %void\n%int = OpTypeInt 32 1\n%pi = OpTypePointer Input %int\n"
		"%ii = OpVariable %pi Input\n%po = OpTypePointer Output %int\n%o = OpVariable %po Output\n"
		"%main = OpFunction %void None %fn\n%l = OpLabel\n%p = OpCopyObject %pi %ii\n%v = OpLoad %int %p\nOpStore %o %v\nOpReturn\nOpFunctionEnd\n",
		{}, {}, nullptr, "ShaderSpirvGL::load(): unknown use of InstanceIndex in opcode 83"},
	{"SamplerChosenAtRunTime", "frag", "vulkan1.0",
		"layout(binding = 0) uniform texture2D t;\nlayout(binding = 1) uniform sampler s[2];\nlayout(location = 1) flat in int k;\n"
		"void main() { o = texture(sampler2D(t, s[k]), uv); }\n",
		{}, {}, nullptr, "ShaderSpirvGL::load(): unknown run-time index of sampler array s"},
	{"ArrayOfSpecializedLength", "frag", "vulkan1.0",
		"layout(constant_id = 0) const int N = 4;\nlayout(binding = 0) uniform sampler2D t[N];\nlayout(binding = 1) uniform sampler2D u;\n"
		"void main() { o = texture(t[1], uv) + texture(u, uv); }\n",
		{}, {}, nullptr, "ShaderSpirvGL::load(): unknown array size of t given by a specialization constant"},
	// samplers are named by their bindings alone
	{"SamplersOfTwoSetsOnOneBinding", "frag", "vulkan1.0",
		"layout(set = 0, binding = 0) uniform texture2D t;\nlayout(set = 0, binding = 2) uniform sampler sa;\nlayout(set = 1, binding = 2) uniform sampler sb;\n"
		"void main() { o = texture(sampler2D(t, sa), uv) + texture(sampler2D(t, sb), uv); }\n",
		{}, {}, nullptr, "ShaderSpirvGL::load(): binding 2 of sampler s"},
	{"CopyMemoryOfTwoOperands", "frag", "asm:spv1.4",
		"OpCapability Shader\nOpMemoryModel Logical GLSL450\nOpEntryPoint Fragment %main \"main\" %o %i\nOpExecutionMode %main OriginUpperLeft\n"
		"OpDecorate %o Location 0\nOpDecorate %i Location 0\n%void = OpTypeVoid\n%fn = OpTypeFunction %void\n%float = OpTypeFloat 32\n"
		"%v4 = OpTypeVector %float 4\n%po = OpTypePointer Output %v4\n%o = OpVariable %po Output\n%pi = OpTypePointer Input %v4\n%i = OpVariable %pi Input\n"
		"%main = OpFunction %void None %fn\n%l = OpLabel\nOpCopyMemory %o %i Aligned 16 Volatile\nOpReturn\nOpFunctionEnd\n",
		{}, {}, nullptr, "ShaderSpirvGL::load(): unknown OpCopyMemory of two memory operands of SPIR-V 1.4"},
	{"SpecConstantOpOfLaterVersions", "comp", "asm:spv1.4",
		"OpCapability Shader\nOpMemoryModel Logical GLSL450\nOpEntryPoint GLCompute %main \"main\"\nOpExecutionMode %main LocalSize 1 1 1\n"
		"OpDecorate %sc SpecId 0\n%void = OpTypeVoid\n%fn = OpTypeFunction %void\n%int = OpTypeInt 32 1\n%uint = OpTypeInt 32 0\n"
		"%sc = OpSpecConstant %int 4\n%u = OpSpecConstantOp %uint UConvert %sc\n"
		"%main = OpFunction %void None %fn\n%l = OpLabel\nOpReturn\nOpFunctionEnd\n",
		{}, {}, nullptr, "ShaderSpirvGL::load(): unknown OpSpecConstantOp of opcode 113 of SPIR-V 1.4"},
	{"CopyLogical", "comp", "asm:spv1.4",
		"OpCapability Shader\nOpMemoryModel Logical GLSL450\nOpEntryPoint GLCompute %main \"main\"\nOpExecutionMode %main LocalSize 1 1 1\n"
		"%void = OpTypeVoid\n%fn = OpTypeFunction %void\n%float = OpTypeFloat 32\n%one = OpConstant %float 1\n"
		"%s1 = OpTypeStruct %float\n%s2 = OpTypeStruct %float\n%c = OpConstantComposite %s1 %one\n"
		"%main = OpFunction %void None %fn\n%l = OpLabel\n%x = OpCopyLogical %s2 %c\nOpReturn\nOpFunctionEnd\n",
		{}, {}, nullptr, "ShaderSpirvGL::load(): unknown instruction OpCopyLogical of SPIR-V 1.4"},
	{"EmptyStructure", "comp", "asm:spv1.0",
		"OpCapability Shader\nOpMemoryModel Logical GLSL450\nOpEntryPoint GLCompute %main \"main\"\nOpExecutionMode %main LocalSize 1 1 1\n"
		"OpName %E \"E\"\n%void = OpTypeVoid\n%fn = OpTypeFunction %void\n%E = OpTypeStruct\n%pe = OpTypePointer Function %E\n"
		"%main = OpFunction %void None %fn\n%l = OpLabel\n%x = OpVariable %pe Function\nOpReturn\nOpFunctionEnd\n",
		{}, {}, nullptr, "ShaderSpirvGL::load(): unknown empty structure E"},
};

void PrintTo(const Case &c, std::ostream *out) {
	*out << c.name;
}

std::vector<uint32_t> module_of(const Case &c, std::string &log) {
	std::string env = c.env;
	if (env.compare(0, 4, "asm:") == 0) return test_tools::assemble(c.source, env.substr(4));
	std::string source = c.source;
	if (source.compare(0, 8, "#version") != 0) source = std::string(fragment_head) + source;
	return test_tools::reference_module_of(source, c.stage, "-V --target-env " + env, &log);
}

class GLBackend : public testing::TestWithParam<Case> {};

TEST_P(GLBackend, RewritesOrNamesTheError) {
	if (!have_tools()) GTEST_SKIP() << "glslangValidator, spirv-as, spirv-dis or spirv-val missing";
	const Case &c = GetParam();
	std::string log;
	std::vector<uint32_t> module = module_of(c, log);
	ASSERT_FALSE(module.empty()) << log;
	Vexa::BindingOffsets offsets;
	offsets.offsets[Vexa::BindingOffsets::Storage] = 3;
	offsets.offsets[Vexa::BindingOffsets::Surface] = 5;
	Rewritten out = rewrite(module, &offsets);
	if (c.error) {
		EXPECT_FALSE(out.ok);
		EXPECT_NE(out.errors.find(c.error), std::string::npos) << out.errors;
		return;
	}
	ASSERT_TRUE(out.ok) << out.errors;
	EXPECT_EQ(out.errors, "");
	std::string text = test_tools::disassemble(out.words);
	for (const char *line : c.has) EXPECT_NE(text.find(line), std::string::npos) << "no " << line << " in\n" << text;
	for (const char *line : c.lacks) EXPECT_EQ(text.find(line), std::string::npos) << line << " in\n" << text;
	if (c.pragmas) {
		EXPECT_EQ(out.pragmas, c.pragmas);
	}
	EXPECT_EQ(check_gl_module(out.words, c.stage), "") << text;
}

INSTANTIATE_TEST_SUITE_P(Rows, GLBackend, testing::ValuesIn(cases), [](const testing::TestParamInfo<Case> &info) { return info.param.name; });

// A module without textures, samplers, storage buffers or push constants
// keeps its instructions in their order; only the version, the descriptor
// sets, the vertex index and the tessellation modes of the wrong stage change.
TEST(GLBackendPlain, KeepsEverythingElse) {
	if (!have_tools()) GTEST_SKIP() << "tools missing";
	struct Plain {
		const char *stage;
		const char *source;
		std::vector<std::pair<const char *, const char *>> changes;
	};
	const Plain plains[] = {
		{"vert",
			"#version 450\nlayout(set = 2, binding = 0) uniform U { vec4 d; } u;\nlayout(location = 0) in vec4 p;\n"
			"void main() { gl_Position = p * u.d + vec4(float(gl_VertexIndex)); }\n",
			{{"DescriptorSet 2", "DescriptorSet 0"}, {"BuiltIn VertexIndex", "BuiltIn VertexId"}}},
		{"tesc",
			"#version 450\nlayout(vertices = 3) out;\nvoid main() { gl_TessLevelOuter[0] = 1.0; }\n", {}},
	};
	for (const Plain &plain : plains) {
		std::vector<uint32_t> module = test_tools::reference_module_of(plain.source, plain.stage, "-V --target-env vulkan1.0");
		ASSERT_FALSE(module.empty());
		Rewritten out = rewrite(module);
		ASSERT_TRUE(out.ok) << out.errors;
		std::string before = test_tools::disassemble(module), after = test_tools::disassemble(out.words);
		for (const auto &change : plain.changes) {
			for (size_t at = before.find(change.first); at != std::string::npos; at = before.find(change.first, at + 1)) {
				before.replace(at, strlen(change.first), change.second);
			}
		}
		EXPECT_EQ(before, after);
		EXPECT_EQ(out.words[3], module[3]);
		EXPECT_EQ(check_gl_module(out.words, plain.stage), "") << after;
	}
	// the control stage's spacing and order modes go to the evaluation stage
	std::vector<uint32_t> module = test_tools::assemble(
		"OpCapability Tessellation\nOpMemoryModel Logical GLSL450\nOpEntryPoint TessellationControl %main \"main\"\n"
		"OpExecutionMode %main OutputVertices 3\nOpExecutionMode %main SpacingEqual\nOpExecutionMode %main VertexOrderCw\n"
		"OpExecutionMode %main Triangles\n%void = OpTypeVoid\n%fn = OpTypeFunction %void\n"
		"%main = OpFunction %void None %fn\n%l = OpLabel\nOpReturn\nOpFunctionEnd\n",
		"spv1.0");
	Rewritten out = rewrite(module);
	ASSERT_TRUE(out.ok) << out.errors;
	std::string text = test_tools::disassemble(out.words);
	EXPECT_NE(text.find("OutputVertices 3"), std::string::npos);
	for (const char *mode : {"SpacingEqual", "VertexOrderCw", "Triangles"}) EXPECT_EQ(text.find(mode), std::string::npos) << text;
}

// The id bound grows by one for each texture type without a combination
TEST(GLBackendPlain, IdBoundGrowsByTheNewCombinations) {
	if (!have_tools()) GTEST_SKIP() << "tools missing";
	std::vector<uint32_t> module = test_tools::reference_module_of(std::string(fragment_head) +
		"layout(binding = 0) uniform sampler2D a;\nlayout(binding = 1) uniform texture3D b;\nlayout(binding = 2) uniform texture1D c;\n"
		"void main() { o = texture(a, uv); }\n", "frag", "-V --target-env vulkan1.0");
	ASSERT_FALSE(module.empty());
	Rewritten out = rewrite(module);
	ASSERT_TRUE(out.ok) << out.errors;
	EXPECT_EQ(out.words[3], module[3] + 2);
	EXPECT_EQ(check_gl_module(out.words, "frag"), "");
}

// The shared fixtures through -gl as a user runs it: a module written is one
// every check takes; a failure names what OpenGL has not, and is one listed
// here with its reason. A listed one that is written now fails the test, so
// that its row goes.
struct ExpectedFailure {
	const char *fixture; // a file name, or a prefix ending in '_' or '.'
	const char *error;
	const char *reason;
};

const ExpectedFailure expected_failures[] = {
	{"mesh.", "unknown execution model", "OpenGL has no mesh or task stages"},
	{"mesh_", "unknown execution model", "OpenGL has no mesh or task stages"},
	{"ray.", "unknown execution model", "OpenGL has no ray-tracing stages"},
	{"subgroup_", "of SPIR-V 1.3", "the subgroup instructions came with SPIR-V 1.3, and OpenGL takes 1.0"},
	{"push_constants.frag", "unknown MatrixStride 8 of rotate", "the push constants' std430 mat2 has no layout of a uniform block"},
	{"textures_separate.frag", "unknown second sampler", "sample_both combines one texture with two samplers; a GL texture unit has one"},
	{"types_16bit.comp", "unknown capability StorageBuffer16BitAccess", "16-bit storage is an extension that the driver does not list"},
};

const ExpectedFailure *expected_failure(const std::string &fixture) {
	for (const ExpectedFailure &row : expected_failures) {
		std::string name = row.fixture;
		char last = name.back();
		if ((last == '_' || last == '.') ? fixture.compare(0, name.size(), name) == 0 : fixture == name) return &row;
	}
	return nullptr;
}

TEST(GLFixtures, WrittenModulesPassEveryCheckAndFailuresAreNamed) {
	if (!have_tools()) GTEST_SKIP() << "tools missing";
	std::vector<backend_test::Fixture> fixtures = backend_test::list_fixtures();
	ASSERT_GT(fixtures.size(), 30u);
	std::vector<backend_test::Rendering> renderings(fixtures.size());
	std::vector<std::string> checks(fixtures.size());
	backend_test::parallel_for(fixtures.size(), [&](size_t i) {
		const backend_test::Fixture &fixture = fixtures[i];
		TempFile module(fixture.name + ".spv");
		if (!backend_test::compile_reference(fixture, module.path).empty()) return;
		renderings[i] = backend_test::render_module(fixture.option, module.path, "-gl");
	});
	// the written modules' checks, the driver's and spirv-val's over many at once
	std::vector<GLModule> written;
	std::vector<size_t> of_fixture;
	for (size_t i = 0; i < fixtures.size(); i++) {
		if (renderings[i].status != 0) continue;
		const std::string &bytes = renderings[i].text;
		std::vector<uint32_t> words(bytes.size() / 4);
		if (!words.empty()) memcpy(words.data(), bytes.data(), words.size() * 4);
		written.push_back({words, fixtures[i].extension, nullptr});
		of_fixture.push_back(i);
	}
	const std::vector<std::string> written_checks = check_gl_modules(written);
	for (size_t k = 0; k < written_checks.size(); k++) checks[of_fixture[k]] = written_checks[k];
	for (size_t i = 0; i < fixtures.size(); i++) {
		const std::string &name = fixtures[i].name;
		const backend_test::Rendering &rendering = renderings[i];
		const ExpectedFailure *expected = expected_failure(name);
		if (rendering.status == 0) {
			EXPECT_EQ(expected, nullptr) << name << " is written now: its row of expected failures goes";
			EXPECT_EQ(checks[i], "") << name;
			continue;
		}
		EXPECT_EQ(rendering.status, 1) << name << ": " << rendering.err;
		ASSERT_NE(expected, nullptr) << name << " fails: " << rendering.err;
		EXPECT_NE(rendering.err.find(expected->error), std::string::npos) << name << ": " << rendering.err;
	}
}

// The checks over many modules at once give each module the verdict of its
// checks alone, in its place: a module that a check refuses among modules
// of the same stage and entry point that pass, of every check in turn.
TEST(GLChecks, ManyModulesHaveTheVerdictsOfTheirOwn) {
	if (!have_tools()) GTEST_SKIP() << "tools missing";
	auto module_of = [](const std::string &text, const std::string &stage, const std::string &arguments) {
		std::vector<uint32_t> words = test_tools::reference_module_of(text, stage, arguments);
		EXPECT_FALSE(words.empty()) << text;
		return words;
	};
	const std::string compute = "#version 450\nlayout(local_size_x = 8) in;\nlayout(binding = 0) buffer B { uint v[]; } b;\n"
								"void main() { b.v[gl_GlobalInvocationID.x] = gl_GlobalInvocationID.x * 3u; }\n";
	const std::vector<uint32_t> taken = module_of(compute, "comp", "-G");
	const std::vector<uint32_t> fragment = module_of(std::string(fragment_head) + "void main() { o = vec4(uv, 0.0, 1.0); }\n", "frag", "-G");
	std::vector<uint32_t> cut = taken;
	cut.resize(cut.size() - 1);
	std::string vulkan = compute;
	vulkan.replace(vulkan.find("binding = 0"), 11, "set = 1, binding = 0");
	struct Row {
		const char *what;
		std::vector<uint32_t> words;
		const char *stage;
		const char *verdict; // the start of it
	};
	const std::vector<Row> rows = {
		{"a compute shader", taken, "comp", ""},
		{"a Vulkan module", module_of(vulkan, "comp", "-V"), "comp", "form:"},
		{"a cut module", cut, "comp", "spirv-val:"},
		// no compute entry point for the driver, while spirv-val takes it
		{"a fragment shader as a compute shader", fragment, "comp", gl_check_program().empty() ? "" : "driver:"},
		{"a fragment shader", fragment, "frag", ""},
		{"the compute shader again", taken, "comp", ""},
	};
	std::vector<GLModule> modules;
	for (const Row &row : rows) modules.push_back({row.words, row.stage, nullptr});
	const std::vector<std::string> verdicts = check_gl_modules(modules);
	ASSERT_EQ(verdicts.size(), rows.size());
	for (size_t k = 0; k < rows.size(); k++) {
		SCOPED_TRACE(rows[k].what);
		// the same but for the name of the temporary file the driver read
		const std::regex temporary("/tmp/vexa_[0-9]+_[0-9]+_");
		EXPECT_EQ(std::regex_replace(verdicts[k], temporary, "/tmp/"), std::regex_replace(check_gl_module(rows[k].words, rows[k].stage), temporary, "/tmp/"));
		EXPECT_EQ(verdicts[k].substr(0, std::strlen(rows[k].verdict)), rows[k].verdict) << verdicts[k];
		if (*rows[k].verdict == 0) {
			EXPECT_EQ(verdicts[k], "");
		}
	}
}

// A binding offset that takes a binding below 0 fails by name.
TEST(GLBackendPlain, NegativeBindingsFail) {
	if (!have_tools()) GTEST_SKIP() << "tools missing";
	std::vector<uint32_t> module = test_tools::reference_module_of(
		"#version 450\nlayout(binding = 2) buffer B { uint v; } b;\nvoid main() { b.v = 1u; }\n", "comp", "-V --target-env vulkan1.0");
	ASSERT_FALSE(module.empty());
	Vexa::BindingOffsets offsets;
	offsets.offsets[Vexa::BindingOffsets::Storage] = -3;
	Rewritten out = rewrite(module, &offsets);
	EXPECT_FALSE(out.ok);
	EXPECT_NE(out.errors.find("ShaderSpirvGL::load(): unknown binding -1 of b"), std::string::npos) << out.errors;
	offsets.offsets[Vexa::BindingOffsets::Storage] = -2;
	out = rewrite(module, &offsets);
	EXPECT_TRUE(out.ok) << out.errors;
}

} // namespace gl_backend_test
