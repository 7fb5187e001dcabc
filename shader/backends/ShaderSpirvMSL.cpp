// The MSL backend object, its names, its checks of what Metal can take, and
// the layout of its text: the include line, the globals (structures,
// constants, the interface structures), the helper functions, the shader's
// functions with the entry function last, then the "#pragma" metadata lines.
#include "shader/backends/ShaderSpirvMSL.h"
#include "shader/ShaderSpirvNumbers.h"
#include "core/WordTable.h"

#include <cstring>

namespace Vexa {

using namespace Spirv;

namespace {

// What Metal does with a capability: what it has not, where the module needs
// it for something the text cannot say, beyond what no text target has (the
// base's rows). Capabilities without a row are taken.
constexpr ShaderSpirv::CapabilitySupport Missing = ShaderSpirv::CapabilityMissing;
const ShaderSpirv::CapabilityPolicy capability_policy[] = {
	{CapabilityFloat64, 1, Missing, nullptr},
	{CapabilityInputAttachment, 1, Missing, nullptr},
	{CapabilitySparseResidency, 1, Missing, nullptr},
	{CapabilityMinLod, 1, Missing, nullptr},
	{CapabilityInterpolationFunction, 1, Missing, nullptr},
	{CapabilityTransformFeedback, 1, Missing, nullptr},
	{CapabilityGeometryStreams, 1, Missing, nullptr},
	{CapabilityDeviceGroup, 1, Missing, nullptr},
	{CapabilityMultiView, 1, Missing, nullptr},
	{CapabilityStencilExport, 1, Missing, nullptr},
	{CapabilityShaderViewportMask, 1, Missing, nullptr},
	{CapabilityShaderNonUniform, 1, Missing, nullptr},
	{CapabilityRuntimeDescriptorArray, 1, Missing, nullptr},
	{CapabilityGeometry, 1, Missing, nullptr},
	{CapabilityTessellation, 1, Missing, nullptr},
	{CapabilityRayTracing, 1, Missing, nullptr},
};

// The words of C++ and of Metal, and the names of its library that the text
// calls or that a name of the module would hide where it stands.
constexpr WordRow msl_words[] = {
	// C++
	"alignas", "alignof", "and", "and_eq", "asm", "auto", "bitand", "bitor", "bool", "break", "case", "catch", "char",
	"char16_t", "char32_t", "class", "compl", "const", "const_cast", "constexpr", "continue", "decltype", "default",
	"delete", "do", "double", "dynamic_cast", "else", "enum", "explicit", "export", "extern", "false", "float", "for",
	"friend", "goto", "if", "inline", "int", "long", "mutable", "namespace", "new", "noexcept", "not", "not_eq",
	"nullptr", "operator", "or", "or_eq", "private", "protected", "public", "register", "reinterpret_cast", "return",
	"short", "signed", "sizeof", "static", "static_assert", "static_cast", "struct", "switch", "template", "this",
	"thread_local", "throw", "true", "try", "typedef", "typeid", "typename", "union", "unsigned", "using", "virtual",
	"void", "volatile", "wchar_t", "while", "xor", "xor_eq", "NULL", "assert",
	// Metal's qualifiers, attributes and types
	"device", "constant", "threadgroup", "threadgroup_imageblock", "thread", "ray_data", "object_data", "object",
	"vertex", "fragment", "kernel",
	"mesh", "visible", "stage_in", "metal", "half", "uint", "ushort", "uchar", "ulong", "size_t", "ptrdiff_t",
	"int8_t", "uint8_t", "int16_t", "uint16_t", "int32_t", "uint32_t", "int64_t", "uint64_t", "float2", "float3",
	"float4", "half2", "half3", "half4", "int2", "int3", "int4", "uint2", "uint3", "uint4", "short2", "short3",
	"short4", "ushort2", "ushort3", "ushort4", "char2", "char3", "char4", "uchar2", "uchar3", "uchar4", "long2",
	"long3", "long4", "ulong2", "ulong3", "ulong4", "bool2", "bool3", "bool4", "float2x2", "float2x3", "float2x4",
	"float3x2", "float3x3", "float3x4", "float4x2", "float4x3", "float4x4", "half2x2", "half2x3", "half2x4",
	"half3x2", "half3x3", "half3x4", "half4x2", "half4x3", "half4x4", "packed_float2", "packed_float3",
	"packed_float4", "packed_half2", "packed_half3", "packed_half4", "packed_int2", "packed_int3", "packed_int4",
	"packed_uint2", "packed_uint3", "packed_uint4", "packed_short2", "packed_short3", "packed_short4",
	"packed_ushort2", "packed_ushort3", "packed_ushort4", "array", "array_ref", "matrix", "vec", "packed_vec",
	"sampler", "texture", "access", "depth2d", "depth2d_array", "depthcube", "depthcube_array", "depth2d_ms",
	"texture1d", "texture1d_array", "texture2d", "texture2d_array", "texture3d", "texturecube", "texturecube_array",
	"texture2d_ms", "texture2d_ms_array", "texture_buffer", "atomic", "atomic_int", "atomic_uint", "atomic_bool",
	"memory_order", "mem_flags", "thread_scope", "simd_vote", "coord", "filter", "address", "compare_func",
	"mip_filter", "raytracing", "function_constant", "is_function_constant_defined", "infinity", "INFINITY", "NAN",
	"MAXFLOAT", "M_PI_F", "M_PI_2_F", "M_E_F", "M_LN2_F", "HUGE_VALF",
	// the library's functions
	"abs", "acos", "acosh", "all", "any", "as_type", "asin", "asinh", "atan", "atan2", "atanh", "ceil", "clamp", "clz",
	"copysign", "cos", "cosh", "cospi", "cross", "ctz", "determinant", "dfdx", "dfdy", "discard_fragment", "distance",
	"distance_squared", "dot", "exp", "exp10", "exp2", "extract_bits", "fabs", "faceforward", "fdim", "floor", "fma",
	"fmax", "fmin", "fmod", "fract", "frexp", "fwidth", "hadd", "insert_bits", "isfinite", "isinf", "isnan",
	"isnormal", "ldexp", "length", "length_squared", "log", "log10", "log2", "madhi", "mad24", "max", "min", "mix",
	"modf", "mulhi", "normalize", "popcount", "pow", "powr", "reflect", "refract", "reverse_bits", "rhadd", "rint",
	"rotate", "round", "rsqrt", "saturate", "select", "sign", "signbit", "sin", "sinh", "sinpi", "smoothstep", "sqrt",
	"step", "tan", "tanh", "tanpi", "transpose", "trunc", "pack_float_to_snorm4x8", "pack_float_to_unorm4x8",
	"pack_float_to_snorm2x16", "pack_float_to_unorm2x16", "unpack_snorm2x16_to_float", "unpack_unorm2x16_to_float",
	"unpack_snorm4x8_to_float", "unpack_unorm4x8_to_float", "threadgroup_barrier", "simdgroup_barrier",
	"atomic_thread_fence", "get_sample_position", "fast", "precise", "gradient2d", "gradient3d", "gradientcube", "level", "bias",
	"min_lod_clamp", "lod_options", "component", "depth2d_ms_array", "simd_sum", "simd_product", "simd_min", "simd_max",
	"simd_and", "simd_or", "simd_xor", "simd_broadcast", "simd_broadcast_first", "simd_shuffle", "simd_shuffle_up",
	"simd_shuffle_down", "simd_shuffle_xor", "simd_prefix_inclusive_sum", "simd_prefix_inclusive_product",
	"simd_prefix_exclusive_sum", "simd_prefix_exclusive_product", "simd_all", "simd_any", "simd_ballot", "simd_is_first",
	"quad_broadcast", "quad_shuffle_xor", "topology", "mesh_grid_properties",
	// the names of the text's own
	"ShaderIn", "ShaderOut", "ShaderMain", "ShaderPrimitive", "SamplersIn", "TexturesIn", "radians", "degrees", "findLSB", "findMSB",
	"packHalf2x16", "unpackHalf2x16",
};
// sorted for a search by halves
constexpr auto msl_words_sorted = sorted_words<count_words(msl_words)>(msl_words);


// the helpers of Metal's own, by the prefixes of their families
const char *const msl_helper_prefixes[] = {"msl_", "_IN", "_OUT", "_pad", nullptr};

} // namespace

const ShaderSpirv::TargetPolicy ShaderSpirvMSL::target_policy = [] {
	// the entry parameters and interface members name the built-ins gl_*
	TargetPolicy target = get_text_policy();
	target.class_name = "ShaderSpirvMSL";
	target.naming_rules |= NameModuleEntry;
	target.helper_prefixes = msl_helper_prefixes;
	// Metal's qualifiers are words even after a '.'
	target.words[0] = msl_words_sorted;
	// C++ keeps names that begin with two underscores, or with one and a
	// capital letter; but the names of nameless blocks, _U and their position
	target.reserved_underscores = ReserveLeadingDoubleUnderscore | ReserveUnderscoreCapital;
	target.made_prefix = "_U";
	// the padding members of the structures, beside the module's
	target.padding_prefix = "_pad";
	target.nonuniform_keyword = "";
	// Metal's text carries no loop or selection attributes
	target.control_attributes = false;
	// every buffer has a name, which the entry function's parameter takes
	target.names_block_variables = true;
	target.signed_semantic_types = true;
	target.set_capabilities(capability_policy);
	return target;
}();

// The format, entered into the registry when the program starts (the build
// links every object of the backends whole); its prototype is made on first
// use.
ShaderSpirvFormat<ShaderSpirvMSL, 4u> msl_format("MSL");

ShaderSpirvMSL::ShaderSpirvMSL(uint32_t version) : ShaderSpirv(target_policy), version(version) {
	set_value_table();
}

String ShaderSpirvMSL::get_block_variable_name(uint32_t variable, uint32_t position) {
	// _U and the position among the resources in the order of their bindings
	auto binding_of = [this](uint32_t id) {
		const uint32_t *binding = records[id].decorations.get(DecorationBinding);
		return binding ? *binding : 0u;
	};
	uint32_t own = binding_of(variable);
	uint32_t before = 0;
	for (uint32_t i = 0; i < resources.size(); i++) {
		uint32_t other = resources[i];
		if (other >= records.size() || other == variable) continue;
		uint32_t binding = binding_of(other);
		if (binding < own || (binding == own && i < position)) before++;
	}
	return String::format("_U%u", before);
}

bool ShaderSpirvMSL::check_output() {
	if (execution_model != ModelVertex && execution_model != ModelFragment && execution_model != ModelGLCompute && execution_model != ModelTask &&
		execution_model != ModelMesh) {
		log_error("ShaderSpirvMSL::get_source(): unknown execution model %u\n", execution_model);
		return false;
	}
	check_capabilities("ShaderSpirvMSL::get_source()", 1);
	check_extended_sets("ShaderSpirvMSL::get_source()");
	static const uint32_t fragment_modes[] = {ExecutionModeOriginLowerLeft, ExecutionModePixelCenterInteger};
	for (uint32_t mode : fragment_modes) {
		if (execution_modes.get(mode)) log_error("ShaderSpirvMSL::get_source(): unknown execution mode %u\n", mode);
	}
	check_stage_variables("ShaderSpirvMSL::get_source()");
	for (uint32_t id = 0; id < records.size(); id++) {
		bool per_primitive = records[id].decorations.find(DecorationPerPrimitive) && !is_mesh_output(id);
		if (records[id].decorations.find(DecorationPerVertex) || per_primitive) {
			log_error("ShaderSpirvMSL::get_source(): unknown decoration of %s\n", records[id].name.get());
		}
	}
	for (uint32_t i = 0; i < resources.size(); i++) {
		uint32_t variable = resources[i];
		const String name = get_resource_name(variable);
		switch (get_resource_kind(variable)) {
			case ResourceUniformBlock:
			case ResourceStorageBlock:
			case ResourcePushConstant:
				if (is_array_opcode(get_target_type(variable).get_opcode())) log_error("ShaderSpirvMSL::get_source(): unknown array of buffers %s\n", name.get());
				break;
			case ResourceInputAttachment:
				log_error("ShaderSpirvMSL::get_source(): unknown input attachment %s\n", name.get());
				break;
			case ResourceAccelerationStructure:
				if (get_target_type(variable).get_opcode() != OpTypeAccelerationStructure) log_error("ShaderSpirvMSL::get_source(): unknown array of acceleration structures %s\n", name.get());
				break;
			default:
				break;
		}
	}
	check_constant_indices("ShaderSpirvMSL::get_source()");
	if (execution_model == ModelMesh) check_mesh();
	if (execution_model == ModelGLCompute || execution_model == ModelTask || execution_model == ModelMesh) {
		uint32_t size[3] = {1, 1, 1};
		if (!get_workgroup_size(size)) log_error("ShaderSpirvMSL::get_source(): unknown workgroup size of a specialisation constant operation\n");
		uint64_t total = static_cast<uint64_t>(size[0]) * size[1] * size[2];
		if (size[0] == 0 || size[1] == 0 || size[2] == 0 || total > 1024) {
			log_error("ShaderSpirvMSL::get_source(): unknown workgroup size %u %u %u past Metal's 1024 threads\n", size[0], size[1], size[2]);
		}
	}
	return errors == 0;
}

void ShaderSpirvMSL::prepare_output() {
	argument_buffers = (getOptions() & 1u) != 0;
	resource_uses.find();
	find_mesh_outputs();
	find_stage_builtins();
	assign_buffers();
	find_textures();
	check_layouts();
	find_layout();
}

String ShaderSpirvMSL::get_prologue() {
	return String("#include <metal_stdlib>\nusing namespace metal;\n\n");
}

String ShaderSpirvMSL::get_helpers() {
	String ret = get_helper_definitions();
	if (!ret.empty()) ret.append('\n');
	return ret;
}

String ShaderSpirvMSL::get_epilogue() {
	StringStack<64> ret(pragmas);
	// a host dispatches object and mesh functions by their group size too
	if (execution_model == ModelGLCompute || execution_model == ModelTask || execution_model == ModelMesh) {
		uint32_t size[3] = {1, 1, 1};
		get_workgroup_size(size);
		ret.append(String::format("#pragma group_size(%u, %u, %u)\n", size[0], size[1], size[2]));
	}
	return String(static_cast<StringStack<64> &&>(ret));
}

} // namespace Vexa
