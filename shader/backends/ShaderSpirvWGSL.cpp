// The WGSL backend object, its names, its checks of what WGSL and WebGPU's
// default limits can take, and the layout of its text: the enable and
// diagnostic lines, the globals (structures, private variables, resources,
// the interface structures, workgroup variables, overrides), the helper
// functions, the shader's functions with the entry point last, then the
// "#pragma" metadata lines.
#include "shader/backends/ShaderSpirvWGSL.h"
#include "shader/ShaderSpirvNumbers.h"
#include "core/WordTable.h"

namespace Vexa {

using namespace Spirv;

namespace {

// What WGSL does with a capability: what it has not, where the module needs
// it for something the text cannot say, beyond what no text target has (the
// base's rows). Capabilities without a row are taken.
constexpr ShaderSpirv::CapabilitySupport Missing = ShaderSpirv::CapabilityMissing;
const ShaderSpirv::CapabilityPolicy capability_policy[] = {
	{CapabilityFloat64, 1, Missing, nullptr},
	{CapabilityInt64, 1, Missing, nullptr},
	{CapabilityInt64Atomics, 1, Missing, nullptr},
	{CapabilityInt16, 1, Missing, nullptr},
	{CapabilityStorageBuffer16BitAccess, 1, Missing, nullptr},
	{CapabilityUniformAndStorageBuffer16BitAccess, 1, Missing, nullptr},
	{CapabilityStoragePushConstant16, 1, Missing, nullptr},
	{CapabilityStorageInputOutput16, 1, Missing, nullptr},
	{CapabilityClipDistance, 1, Missing, nullptr},
	{CapabilityCullDistance, 1, Missing, nullptr},
	{CapabilityInputAttachment, 1, Missing, nullptr},
	{CapabilitySparseResidency, 1, Missing, nullptr},
	{CapabilityMinLod, 1, Missing, nullptr},
	{CapabilityImageGatherExtended, 1, Missing, nullptr},
	{CapabilityStorageImageMultisample, 1, Missing, nullptr},
	{CapabilityImageMSArray, 1, Missing, nullptr},
	{CapabilitySampledBuffer, 1, Missing, nullptr},
	{CapabilityImageBuffer, 1, Missing, nullptr},
	{CapabilityInterpolationFunction, 1, Missing, nullptr},
	{CapabilityTransformFeedback, 1, Missing, nullptr},
	{CapabilityGeometryStreams, 1, Missing, nullptr},
	{CapabilityGroupNonUniformClustered, 1, Missing, nullptr},
	{CapabilityDrawParameters, 1, Missing, nullptr},
	{CapabilityDeviceGroup, 1, Missing, nullptr},
	{CapabilityMultiView, 1, Missing, nullptr},
	{CapabilityStencilExport, 1, Missing, nullptr},
	{CapabilityShaderViewportIndexLayer, 1, Missing, nullptr},
	{CapabilityShaderViewportMask, 1, Missing, nullptr},
	{CapabilityFragmentBarycentric, 1, Missing, nullptr},
	{CapabilityShaderNonUniform, 1, Missing, nullptr},
	{CapabilityRuntimeDescriptorArray, 1, Missing, nullptr},
	{CapabilityRayQuery, 1, Missing, nullptr},
	{CapabilityRayTracing, 1, Missing, nullptr},
	{CapabilityMeshShading, 1, Missing, nullptr},
	{CapabilityGeometry, 1, Missing, nullptr},
	{CapabilityTessellation, 1, Missing, nullptr},
};

// WGSL's keywords and reserved words, and the predeclared names (types,
// functions, address spaces, access modes, texel formats) that a name of the
// module would hide where it stands
constexpr WordRow wgsl_words[] = {
	// keywords
	"alias", "break", "case", "const", "const_assert", "continue", "continuing", "default", "diagnostic", "discard", "else",
	"enable", "false", "fn", "for", "if", "let", "loop", "override", "requires", "return", "struct", "switch", "true", "var",
	"while",
	// reserved words
	"NULL", "Self", "abstract", "active", "alignas", "alignof", "as", "asm", "asm_fragment", "async", "attribute", "auto",
	"await", "become", "cast", "catch", "class", "co_await", "co_return", "co_yield", "coherent", "column_major", "common",
	"compile", "compile_fragment", "concept", "const_cast", "consteval", "constexpr", "constinit", "crate", "debugger",
	"decltype", "delete", "demote", "demote_to_helper", "do", "dynamic_cast", "enum", "explicit", "export", "extends",
	"extern", "external", "fallthrough", "filter", "final", "finally", "friend", "from", "fxgroup", "get", "goto",
	"groupshared", "highp", "impl", "implements", "import", "inline", "instanceof", "interface", "layout", "lowp", "macro",
	"macro_rules", "match", "mediump", "meta", "mod", "module", "move", "mut", "mutable", "namespace", "new", "nil",
	"noexcept", "noinline", "nointerpolation", "non_coherent", "noncoherent", "noperspective", "null", "nullptr", "of",
	"operator", "package", "packoffset", "partition", "pass", "patch", "pixelfragment", "precise", "precision", "premerge",
	"priv", "protected", "pub", "public", "readonly", "ref", "regardless", "register", "reinterpret_cast", "require",
	"resource", "restrict", "self", "set", "shared", "sizeof", "smooth", "snorm", "static", "static_assert", "static_cast",
	"std", "subroutine", "super", "target", "template", "this", "thread_local", "throw", "trait", "try", "type", "typedef",
	"typeid", "typename", "typeof", "union", "unless", "unorm", "unsafe", "unsized", "use", "using", "varying", "virtual",
	"volatile", "wgsl", "where", "with", "writeonly", "yield",
	// predeclared types
	"bool", "f16", "f32", "i32", "u32", "vec2", "vec3", "vec4", "mat2x2", "mat2x3", "mat2x4", "mat3x2", "mat3x3", "mat3x4",
	"mat4x2", "mat4x3", "mat4x4", "array", "atomic", "ptr", "sampler", "sampler_comparison", "texture_1d", "texture_2d",
	"texture_2d_array", "texture_3d", "texture_cube", "texture_cube_array", "texture_multisampled_2d",
	"texture_depth_multisampled_2d", "texture_external", "texture_storage_1d", "texture_storage_2d",
	"texture_storage_2d_array", "texture_storage_3d", "texture_depth_2d", "texture_depth_2d_array", "texture_depth_cube",
	"texture_depth_cube_array", "vec2i", "vec3i", "vec4i", "vec2u", "vec3u", "vec4u", "vec2f", "vec3f", "vec4f", "vec2h",
	"vec3h", "vec4h", "mat2x2f", "mat2x3f", "mat2x4f", "mat3x2f", "mat3x3f", "mat3x4f", "mat4x2f", "mat4x3f", "mat4x4f",
	"mat2x2h", "mat2x3h", "mat2x4h", "mat3x2h", "mat3x3h", "mat3x4h", "mat4x2h", "mat4x3h", "mat4x4h",
	// address spaces, access modes, texel formats, interpolation
	"function", "private", "workgroup", "uniform", "storage", "handle", "read", "write", "read_write", "rgba8unorm",
	"rgba8snorm", "rgba8uint", "rgba8sint", "rgba16uint", "rgba16sint", "rgba16float", "r32uint", "r32sint", "r32float",
	"rg32uint", "rg32sint", "rg32float", "rgba32uint", "rgba32sint", "rgba32float", "bgra8unorm", "perspective", "linear",
	"flat", "center", "centroid", "sample", "first", "either",
	// built-in functions
	"all", "any", "select", "arrayLength", "abs", "acos", "acosh", "asin", "asinh", "atan", "atanh", "atan2", "ceil",
	"clamp", "cos", "cosh", "countLeadingZeros", "countOneBits", "countTrailingZeros", "cross", "degrees", "determinant",
	"distance", "dot", "dot4U8Packed", "dot4I8Packed", "exp", "exp2", "extractBits", "faceForward", "firstLeadingBit",
	"firstTrailingBit", "floor", "fma", "fract", "frexp", "insertBits", "inverseSqrt", "ldexp", "length", "log", "log2",
	"max", "min", "mix", "modf", "normalize", "pow", "quantizeToF16", "radians", "reflect", "refract", "reverseBits",
	"round", "saturate", "sign", "sin", "sinh", "smoothstep", "sqrt", "step", "tan", "tanh", "transpose", "trunc", "dpdx",
	"dpdxCoarse", "dpdxFine", "dpdy", "dpdyCoarse", "dpdyFine", "fwidth", "fwidthCoarse", "fwidthFine",
	"textureDimensions", "textureGather", "textureGatherCompare", "textureLoad", "textureNumLayers", "textureNumLevels",
	"textureNumSamples", "textureSample", "textureSampleBias", "textureSampleCompare", "textureSampleCompareLevel",
	"textureSampleGrad", "textureSampleLevel", "textureSampleBaseClampToEdge", "textureStore", "atomicLoad",
	"atomicStore", "atomicAdd", "atomicSub", "atomicMax", "atomicMin", "atomicAnd", "atomicOr", "atomicXor",
	"atomicExchange", "atomicCompareExchangeWeak", "pack4x8snorm", "pack4x8unorm", "pack4xI8", "pack4xU8",
	"pack4xI8Clamp", "pack4xU8Clamp", "pack2x16snorm", "pack2x16unorm", "pack2x16float", "unpack4x8snorm",
	"unpack4x8unorm", "unpack4xI8", "unpack4xU8", "unpack2x16snorm", "unpack2x16unorm", "unpack2x16float",
	"storageBarrier", "textureBarrier", "workgroupBarrier", "workgroupUniformLoad", "bitcast", "subgroupAdd",
	"subgroupAll", "subgroupAnd", "subgroupAny", "subgroupBallot", "subgroupBroadcast", "subgroupBroadcastFirst",
	"subgroupElect", "subgroupExclusiveAdd", "subgroupExclusiveMul", "subgroupInclusiveAdd", "subgroupInclusiveMul",
	"subgroupMax", "subgroupMin", "subgroupMul", "subgroupOr", "subgroupShuffle", "subgroupShuffleDown",
	"subgroupShuffleUp", "subgroupShuffleXor", "subgroupXor", "quadBroadcast", "quadSwapDiagonal", "quadSwapX",
	"quadSwapY",
	// the names of the text's own
	"ShaderIn", "ShaderOut", "IN", "OUT", "frexp2",
};
// sorted for a search by halves
constexpr auto wgsl_words_sorted = sorted_words<count_words(wgsl_words)>(wgsl_words);

// the helpers of WGSL's own, and the prefixes of their families
const char *const wgsl_helper_names[] = {"frexp2", nullptr};
const char *const wgsl_helper_prefixes[] = {"make_", "wgsl_", "_IN", nullptr};

} // namespace

const ShaderSpirv::TargetPolicy ShaderSpirvWGSL::target_policy = [] {
	// the interface structures and entry parameters name the built-ins gl_*
	TargetPolicy target = get_text_policy();
	target.class_name = "ShaderSpirvWGSL";
	// a discard goes on as a helper invocation: the entry point returns
	target.kill_returns = true;
	// the entry point takes the name that the pipeline asks for: the module's
	target.naming_rules |= NameModuleEntry;
	target.helper_names = wgsl_helper_names;
	target.helper_prefixes = wgsl_helper_prefixes;
	// the semantics helpers, one for each type
	target.semantic_helper_family = "_";
	target.words[0] = wgsl_words_sorted;
	// WGSL keeps names that begin with two underscores, and "_" alone
	target.reserved_underscores = ReserveLeadingDoubleUnderscore | ReserveLoneUnderscore;
	target.nonuniform_keyword = "";
	// WGSL's text carries no loop or selection attributes
	target.control_attributes = false;
	// every block variable has a name, which WGSL reads its members through
	target.names_block_variables = true;
	target.signed_semantic_types = true;
	target.set_capabilities(capability_policy);
	return target;
}();

// The format, entered into the registry when the program starts (the build
// links every object of the backends whole); its prototype is made on first
// use.
ShaderSpirvFormat<ShaderSpirvWGSL> wgsl_format("WGSL");

ShaderSpirvWGSL::ShaderSpirvWGSL() : ShaderSpirv(target_policy) {
	set_value_table();
}

bool ShaderSpirvWGSL::check_output() {
	if (execution_model != ModelVertex && execution_model != ModelFragment && execution_model != ModelGLCompute) {
		log_error("ShaderSpirvWGSL::get_source(): unknown execution model %u\n", execution_model);
		return false;
	}
	check_capabilities("ShaderSpirvWGSL::get_source()", 1);
	if (has_capability(CapabilityFloat16)) uses_f16 = true;
	check_extended_sets("ShaderSpirvWGSL::get_source()");
	// the modes of a fragment shader that WGSL has not
	static const uint32_t fragment_modes[] = {ExecutionModeOriginLowerLeft, ExecutionModePixelCenterInteger};
	for (uint32_t mode : fragment_modes) {
		if (execution_modes.get(mode)) log_error("ShaderSpirvWGSL::get_source(): unknown execution mode %u\n", mode);
	}
	check_stage_variables("ShaderSpirvWGSL::get_source()");
	for (uint32_t id = 0; id < records.size(); id++) {
		if (records[id].decorations.find(DecorationPerVertex) || records[id].decorations.find(DecorationPerPrimitive) || records[id].decorations.find(DecorationIndex)) {
			log_error("ShaderSpirvWGSL::get_source(): unknown decoration of %s\n", records[id].name.get());
		}
	}
	for (uint32_t i = 0; i < resources.size(); i++) {
		uint32_t variable = resources[i];
		const String name = get_resource_name(variable);
		Iterator type = get_target_type(variable);
		if (is_array_opcode(type.get_opcode())) {
			log_error("ShaderSpirvWGSL::get_source(): unknown array of resources %s\n", name.get());
			continue;
		}
		switch (get_resource_kind(variable)) {
			case ResourceCombinedImageSampler:
				log_error("ShaderSpirvWGSL::get_image_value(): unknown sampler for \"%s\"\n", get_type(variable, nullptr).get());
				break;
			case ResourceUniformTexelBuffer:
			case ResourceStorageTexelBuffer:
				log_error("ShaderSpirvWGSL::get_source(): unknown texel buffer %s\n", name.get());
				break;
			case ResourceInputAttachment:
				log_error("ShaderSpirvWGSL::get_source(): unknown input attachment %s\n", name.get());
				break;
			case ResourceAccelerationStructure:
				log_error("ShaderSpirvWGSL::get_source(): unknown acceleration structure %s\n", name.get());
				break;
			case ResourceNone: {
				// a sampled image of a buffer, or another UniformConstant
				Iterator element = get_element_type(type);
				if (element.get_opcode() == OpTypeSampledImage) log_error("ShaderSpirvWGSL::get_image_value(): unknown sampler for \"%s\"\n", name.get());
				break;
			}
			default:
				break;
		}
	}
	check_constant_indices("ShaderSpirvWGSL::get_source()");
	if (execution_model == ModelGLCompute) {
		// WebGPU's default limits
		uint32_t size[3] = {1, 1, 1};
		if (!get_workgroup_size(size)) log_error("ShaderSpirvWGSL::get_source(): unknown workgroup size of a specialisation constant operation\n");
		uint64_t total = static_cast<uint64_t>(size[0]) * size[1] * size[2];
		if (size[0] == 0 || size[1] == 0 || size[2] == 0 || size[0] > 256 || size[1] > 256 || size[2] > 64 || total > 256) {
			log_error("ShaderSpirvWGSL::get_source(): unknown workgroup size %u %u %u past WebGPU's limits (256, 256, 64; 256 invocations)\n", size[0], size[1], size[2]);
		}
	}
	return errors == 0;
}

void ShaderSpirvWGSL::prepare_output() {
	resource_uses.find();
	check_used_builtins();
	interface_globals = has_interface_outside_entry();
	name_interface_members();
	find_atomics();
	find_samplers();
	assign_bindings();
	check_layouts();
}

String ShaderSpirvWGSL::get_prologue() {
	StringStack<64> ret;
	if (uses_f16) ret.append("enable f16;\n");
	if (uses_subgroups) ret.append("enable subgroups;\n");
	// SPIR-V leaves implicit derivatives in non-uniform control flow
	// undefined, where WGSL refuses them: the text takes the module's word
	if (uses_derivatives) ret.append("diagnostic(off, derivative_uniformity);\n");
	if (!ret.empty()) ret.append('\n');
	return String(static_cast<StringStack<64> &&>(ret));
}

String ShaderSpirvWGSL::get_texture_pragmas() {
	StringStack<64> ret;
	for (auto it = fetched_textures.begin(); it != fetched_textures.end(); ++it) {
		if (!sampled_textures.find(it->key)) ret.append(String::format("#pragma texture(%u, point)\n", it->key));
	}
	return String(static_cast<StringStack<64> &&>(ret));
}

String ShaderSpirvWGSL::get_epilogue() {
	StringStack<64> ret(get_texture_pragmas());
	ret.append(pragmas);
	if (execution_model == ModelGLCompute) {
		uint32_t size[3] = {1, 1, 1};
		get_workgroup_size(size);
		ret.append(String::format("#pragma group_size(%u, %u, %u)\n", size[0], size[1], size[2]));
	}
	return String(static_cast<StringStack<64> &&>(ret));
}

String ShaderSpirvWGSL::get_helpers() {
	// WGSL's functions may call those declared after them
	return get_helper_definitions();
}

bool ShaderSpirvWGSL::add_math_helper(const String &key, const String &body) {
	return add_helper(key, body);
}

} // namespace Vexa
