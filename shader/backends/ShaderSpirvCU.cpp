// The CUDA and HIP backend object, its names, its checks of what the two
// languages can take, the layout of its text, and its types: the vector and
// matrix names, the structures of booleans and matrices the text declares,
// and the C layouts of the buffer structures, padded to the module's offsets
// and strides.
#include "shader/backends/ShaderSpirvCU.h"
#include "shader/ShaderSpirvNumbers.h"
#include "core/WordTable.h"

#include <cstring>

namespace Vexa {

using namespace Spirv;

namespace {

// What CUDA and HIP do with a capability: what they have not, where the
// module needs it for something the text cannot say, beyond what no text
// target has (the base's rows). Capabilities without a row are taken.
constexpr ShaderSpirv::CapabilitySupport Missing = ShaderSpirv::CapabilityMissing;
const ShaderSpirv::CapabilityPolicy capability_policy[] = {
	{CapabilityFloat16, 3, Missing, nullptr},
	{CapabilityStorageBuffer16BitAccess, 3, Missing, nullptr},
	{CapabilityUniformAndStorageBuffer16BitAccess, 3, Missing, nullptr},
	{CapabilityStoragePushConstant16, 3, Missing, nullptr},
	{CapabilityStorageInputOutput16, 3, Missing, nullptr},
	{CapabilitySparseResidency, 3, Missing, nullptr},
	{CapabilityGroupNonUniformClustered, 3, Missing, nullptr},
	{CapabilityGroupNonUniformQuad, 3, Missing, nullptr},
	{CapabilityShaderNonUniform, 3, Missing, nullptr},
	{CapabilityRuntimeDescriptorArray, 3, Missing, nullptr},
	{CapabilityRayQuery, 3, Missing, nullptr},
	{CapabilityRayTracing, 3, Missing, nullptr},
	{CapabilityMeshShading, 3, Missing, nullptr},
};

// C++'s keywords, the names that CUDA and HIP declare and that a kernel may
// call or read (types, built-in variables, intrinsics and math functions),
// which a name of the module would hide or redefine
constexpr WordRow cu_words[] = {
	// C++
	"alignas", "alignof", "and", "and_eq", "asm", "auto", "bitand", "bitor", "bool", "break", "case", "catch", "char",
	"char16_t", "char32_t", "char8_t", "class", "compl", "concept", "const", "const_cast", "consteval", "constexpr",
	"constinit", "continue", "co_await", "co_return", "co_yield", "decltype", "default", "delete", "do", "double",
	"dynamic_cast", "else", "enum", "explicit", "export", "extern", "false", "float", "for", "friend", "goto", "if",
	"inline", "int", "long", "mutable", "namespace", "new", "noexcept", "not", "not_eq", "nullptr", "operator", "or",
	"or_eq", "private", "protected", "public", "register", "reinterpret_cast", "requires", "return", "short", "signed",
	"sizeof", "static", "static_assert", "static_cast", "struct", "switch", "template", "this", "thread_local", "throw",
	"true", "try", "typedef", "typeid", "typename", "union", "unsigned", "using", "virtual", "void", "volatile",
	"wchar_t", "while", "xor", "xor_eq", "std", "size_t", "NULL", "memcpy", "memset", "printf", "assert",
	// CUDA and HIP
	"threadIdx", "blockIdx", "blockDim", "gridDim", "warpSize", "dim3", "uint3", "half", "half2", "texture", "surface",
	"cudaTextureObject_t", "cudaSurfaceObject_t", "hipTextureObject_t", "hipSurfaceObject_t",
	"char1", "char2", "char3", "char4", "uchar1", "uchar2", "uchar3", "uchar4", "short1", "short2", "short3", "short4",
	"ushort1", "ushort2", "ushort3", "ushort4", "int1", "int2", "int3", "int4", "uint1", "uint2", "uint4", "long1",
	"long2", "long3", "long4", "ulong1", "ulong2", "ulong3", "ulong4", "longlong1", "longlong2", "longlong3",
	"longlong4", "ulonglong1", "ulonglong2", "ulonglong3", "ulonglong4", "float1", "float2", "float3", "float4",
	"double1", "double2", "double3", "double4", "bool2", "bool3", "bool4", "uint", "ushort", "uchar", "ulong",
	"float2x2", "float3x3", "float4x4", "float3x4", "float4x3", "double2x2", "double3x3", "double4x4", "double3x4",
	"double4x3",
	// intrinsics and math functions
	"min", "max", "umin", "umax", "llmin", "llmax", "ullmin", "ullmax", "abs", "fabs", "fabsf", "sqrt", "sqrtf", "rsqrt", "rsqrtf", "floor", "floorf", "ceil", "ceilf",
	"trunc", "truncf", "round", "roundf", "rint", "rintf", "nearbyint", "nearbyintf", "fmod", "fmodf", "remainder",
	"remainderf", "exp", "expf", "exp2", "exp2f", "exp10", "exp10f", "log", "logf", "log2", "log2f", "log10", "log10f",
	"pow", "powf", "sin", "sinf", "cos", "cosf", "tan", "tanf", "asin", "asinf", "acos", "acosf", "atan", "atanf",
	"atan2", "atan2f", "sinh", "sinhf", "cosh", "coshf", "tanh", "tanhf", "asinh", "asinhf", "acosh", "acoshf", "atanh",
	"atanhf", "fma", "fmaf", "fmin", "fminf", "fmax", "fmaxf", "frexp", "frexpf", "ldexp", "ldexpf", "modf", "modff",
	"isnan", "isinf", "isfinite", "signbit", "copysign", "copysignf", "cbrt", "cbrtf", "erf", "erff", "hypot",
	"hypotf", "lgamma", "tgamma", "llabs", "labs", "sincos", "sincosf",
	"atomicAdd", "atomicSub", "atomicExch", "atomicMin", "atomicMax", "atomicInc", "atomicDec", "atomicCAS",
	"atomicAnd", "atomicOr", "atomicXor", "tex1D", "tex2D", "tex3D", "tex1Dfetch", "tex2DLod", "tex3DLod",
	"tex2DGrad", "tex2DLayered", "tex2DLayeredLod", "texCubemap", "surf1Dread", "surf2Dread", "surf3Dread",
	"surf1Dwrite", "surf2Dwrite", "surf3Dwrite", "surf2DLayeredread", "surf2DLayeredwrite",
	"texCubemapLod", "texCubemapLayered", "texCubemapLayeredLod", "surfCubemapread", "surfCubemapwrite", "surfCubemapLayeredread",
	"surfCubemapLayeredwrite",
	"packUnorm4x8", "packHalf2x16", "unpackUnorm4x8", "unpackHalf2x16", "findMSB", "findLSB", "clamp", "mix",
	"step", "smoothstep", "fract", "sign", "dot", "cross", "length", "distance", "normalize", "reflect", "refract",
	"any", "all", "lerp", "saturate",
	// the macros of the C and CUDA headers the compilers include
	"M_PI", "M_PI_2", "M_PI_4", "M_1_PI", "M_2_PI", "M_2_SQRTPI", "M_E", "M_LN2", "M_LN10", "M_LOG2E", "M_LOG10E", "M_SQRT2",
	"M_SQRT1_2", "MAXFLOAT", "HUGE_VAL", "HUGE_VALF", "HUGE_VALL", "INFINITY", "NAN", "FP_NAN", "FP_ZERO", "FP_INFINITE",
	"FP_NORMAL", "FP_SUBNORMAL", "FP_ILOGB0", "FP_ILOGBNAN", "MATH_ERRNO", "MATH_ERREXCEPT", "math_errhandling", "EOF", "errno",
	"EDOM", "ERANGE", "EILSEQ", "INT_MAX", "INT_MIN", "UINT_MAX", "LONG_MAX", "LONG_MIN", "ULONG_MAX", "LLONG_MAX",
	"LLONG_MIN", "ULLONG_MAX", "SHRT_MAX", "SHRT_MIN", "USHRT_MAX", "SCHAR_MAX", "SCHAR_MIN", "UCHAR_MAX", "CHAR_MAX",
	"CHAR_MIN", "CHAR_BIT", "MB_LEN_MAX", "FLT_MAX", "FLT_MIN", "FLT_EPSILON", "FLT_DIG", "FLT_RADIX", "FLT_MANT_DIG",
	"DBL_MAX", "DBL_MIN", "DBL_EPSILON", "DBL_DIG", "DBL_MANT_DIG", "RAND_MAX", "EXIT_SUCCESS", "EXIT_FAILURE", "BUFSIZ",
	"FILENAME_MAX", "FOPEN_MAX", "TMP_MAX", "L_tmpnam", "SEEK_SET", "SEEK_CUR", "SEEK_END", "CLOCKS_PER_SEC", "MB_CUR_MAX",
	"stdin", "stdout", "stderr", "offsetof", "va_start", "va_end", "va_arg", "va_copy", "setjmp", "longjmp", "alloca",
	"fpclassify", "isnormal", "isgreater", "isless", "isunordered", "CUDART_VERSION", "CUDA_VERSION", "HIP_VERSION",
	"WCHAR_MAX", "WCHAR_MIN", "SIZE_MAX", "PTRDIFF_MAX", "PTRDIFF_MIN", "INTPTR_MAX", "INT8_MAX", "INT16_MAX", "INT32_MAX",
	"INT64_MAX", "UINT8_MAX", "UINT16_MAX", "UINT32_MAX", "UINT64_MAX", "INT8_MIN", "INT16_MIN", "INT32_MIN", "INT64_MIN",
};
// sorted for a search by halves
constexpr auto cu_words_sorted = sorted_words<count_words(cu_words)>(cu_words);


// the prefixes of the helpers' families: the text's own, the vector makers
// and the names that the compilers keep
const char *const cu_helper_prefixes[] = {"make_", "cu_", "compute_", "__", nullptr};

} // namespace

const ShaderSpirv::TargetPolicy ShaderSpirvCU::target_policy = [] {
	TargetPolicy target = get_text_policy();
	target.class_name = "ShaderSpirvCU";
	// the built-ins are locals of the kernel by the module's names
	target.naming_rules |= NameBuiltins | NameModuleEntry;
	target.helper_prefixes = cu_helper_prefixes;
	target.semantic_helper_family = "";
	target.words[0] = cu_words_sorted;
	// C++ keeps names with two underscores, or one before a capital
	target.reserved_underscores = ReserveDoubleUnderscore | ReserveUnderscoreCapital | ReserveLoneUnderscore;
	// the padding members of the structures, beside the module's
	target.padding_prefix = "cu_pad";
	target.nonuniform_keyword = "";
	// every buffer is a parameter of the kernel with a name, blocks without
	// an instance name too, whose members are read through it
	target.names_block_variables = true;
	target.signed_semantic_types = true;
	target.set_capabilities(capability_policy);
	return target;
}();

// The formats of the two flavours, entered into the registry when the program
// starts (the build links every object of the backends whole); each
// prototype is made on first use.
ShaderSpirvFormat<ShaderSpirvCU, uint32_t(ShaderSpirvCU::CU)> cu_format("CU");
ShaderSpirvFormat<ShaderSpirvCU, uint32_t(ShaderSpirvCU::HIP)> hip_format("HIP");

ShaderSpirvCU::ShaderSpirvCU(uint32_t mode) : ShaderSpirv(target_policy), mode(mode) {
	set_value_table();
}

bool ShaderSpirvCU::load(const Array<uint32_t> &module) {
	if (!ShaderSpirv::load(module)) return false;
	if (execution_model != ModelGLCompute) {
		log_error("ShaderSpirvCU::load(): unknown execution model %u\n", execution_model);
		return false;
	}
	return true;
}

String ShaderSpirvCU::get_block_variable_name(uint32_t variable, uint32_t) {
	ResourceKind kind = get_resource_kind(variable);
	return String(kind == ResourceStorageBlock ? "S" : kind == ResourcePushConstant ? "P" : "U");
}

bool ShaderSpirvCU::check_output() {
	if (execution_model != ModelGLCompute) {
		log_error("ShaderSpirvCU::load(): unknown execution model %u\n", execution_model);
		return false;
	}
	check_capabilities("ShaderSpirvCU::get_source()", 3);
	check_extended_sets("ShaderSpirvCU::get_source()");
	check_stage_variables("ShaderSpirvCU::get_source()");
	for (uint32_t i = 0; i < resources.size(); i++) {
		uint32_t variable = resources[i];
		const String name = get_resource_name(variable);
		Iterator type = get_target_type(variable);
		if (is_array_opcode(type.get_opcode())) {
			log_error("ShaderSpirvCU::get_source(): unknown array of resources %s\n", name.get());
			continue;
		}
		switch (get_resource_kind(variable)) {
			case ResourceUniformBlock:
			case ResourceStorageBlock:
			case ResourcePushConstant:
				break;
			case ResourceSampledImage:
			case ResourceStorageImage:
			case ResourceCombinedImageSampler:
			case ResourceSampler:
			case ResourceUniformTexelBuffer:
				break;
			case ResourceStorageTexelBuffer:
				log_error("ShaderSpirvCU::get_image_value(): unknown storage texel buffer %s\n", name.get());
				break;
			default:
				log_error("ShaderSpirvCU::get_source(): unknown resource %s\n", name.get());
				break;
		}
	}
	check_constant_indices("ShaderSpirvCU::get_source()");
	for (uint32_t i = 0; i < types.size(); i++) {
		Iterator type = get_target(types[i]);
		int32_t op = type.get_opcode();
		if (op == OpTypeFloat && type[2] != 32 && type[2] != 64) {
			log_error("ShaderSpirvCU::get_source(): unknown %u-bit float type\n", type[2]);
		} else if (op == OpTypeInt && type[2] != 16 && type[2] != 32 && type[2] != 64) {
			log_error("ShaderSpirvCU::get_source(): unknown %u-bit integer type\n", type[2]);
		} else if (op == OpTypeMatrix) {
			Iterator column = get_target(type[2]);
			Iterator scalar = get_target(column[2]);
			if (scalar.get_opcode() != OpTypeFloat || (scalar[2] != 32 && scalar[2] != 64)) log_error("ShaderSpirvCU::get_source(): unknown matrix type\n");
		} else if (op == OpTypeVector && type[3] > 4) {
			log_error("ShaderSpirvCU::get_source(): unknown vector of %u components\n", type[3]);
		}
	}
	uint32_t size[3] = {1, 1, 1};
	if (!get_workgroup_size(size)) log_error("ShaderSpirvCU::get_source(): unknown workgroup size of a specialisation constant operation\n");
	uint64_t total = static_cast<uint64_t>(size[0]) * size[1] * size[2];
	if (size[0] == 0 || size[1] == 0 || size[2] == 0 || size[0] > 1024 || size[1] > 1024 || size[2] > 64 || total > 1024) {
		log_error("ShaderSpirvCU::get_source(): unknown workgroup size %u %u %u past a block's limits (1024, 1024, 64; 1024 threads)\n", size[0], size[1], size[2]);
	}
	return errors == 0;
}

void ShaderSpirvCU::prepare_output() {
	find_buffers();
	check_buffer_writes();
	find_function_context();
	ShaderSpirvNativeLayouts &layouts = get_native_layouts();
	for (uint32_t i = 0; i < types.size(); i++) {
		if (get_target(types[i]).get_opcode() == OpTypeStruct) layouts.lay_out_structure(types[i]);
	}
	// the shapes of the transposes that row-major members hold (scalar type
	// << 32 | rows << 8 | columns of the matrix)
	for (auto it = layouts.get_row_major_members().begin(); it != layouts.get_row_major_members().end(); ++it) {
		uint32_t structure = static_cast<uint32_t>(it->key >> 32);
		uint32_t member = static_cast<uint32_t>(it->key);
		Iterator matrix = get_element_type(get_target(get_target(structure)[member + 2]));
		Iterator column = get_target(matrix[2]);
		transposed_shapes.insert((static_cast<uint64_t>(column[2]) << 32) | (column[3] << 8) | matrix[3]);
	}
	check_row_major_values();
	check_shared_size();
}

void ShaderSpirvCU::check_shared_size() {
	// a block's static shared memory: 48 KiB in CUDA, 64 KiB in HIP, which
	// the compilers refuse past (every variable is declared, so every one
	// counts)
	uint64_t limit = (mode == HIP) ? 65536 : 49152;
	uint64_t total = 0;
	for (uint32_t i = 0; i < shared.size(); i++) {
		Iterator type = get_target_type(shared[i]);
		if (type.is_end()) continue;
		ShaderSpirvNativeLayouts::Layout layout = get_native_layouts().get_layout(type[1]);
		if (!layout.ok) continue;
		total = (total + layout.align - 1) / layout.align * layout.align + layout.size;
	}
	if (total > limit) {
		log_error("ShaderSpirvCU::get_source(): unknown workgroup memory of %llu bytes past %s's %llu KiB of shared memory\n", static_cast<unsigned long long>(total),
			mode == HIP ? "HIP" : "CUDA", static_cast<unsigned long long>(limit / 1024));
	}
}

String ShaderSpirvCU::get_helpers() {
	// by kind: constructors, conversions and shuffles; copies; operators;
	// the functions of GLSL.std.450 and the other intrinsics; wrappers; the
	// semantics helpers of the base, which call only scalar operators
	StringStack<64> ret(get_helper_definitions());
	if (mode == HIP) ret.append(get_texture_wrappers());
	// every device function is declared before any calls it, as the module
	// may define a function after its callers
	for (uint32_t i = 0; i < functions.size(); i++) {
		uint32_t function = functions[i];
		if (function == entry_id) continue;
		Iterator start = find_target(function);
		if (start.get_opcode() != OpFunction) continue;
		StringStack<64> line(get_function_prefix(function));
		line.append(get_type(start[1], nullptr));
		line.append(' ');
		line.append(records[function].name);
		line.append('(');
		bool first = true;
		for (Iterator it = start.advance(start.get_size()); !it.is_end() && it.get_opcode() == OpFunctionParameter; it = it.advance(it.get_size())) {
			if (!first) line.append(", ");
			first = false;
			line.append(get_parameter_declaration(it[2], it[1], get_target(it[1]).get_opcode() == OpTypePointer, true));
		}
		String extra = get_function_parameters(function);
		if (!extra.empty()) {
			if (!first) line.append(", ");
			line.append(extra);
		}
		line.append(");\n");
		ret.append(line);
	}
	return String(static_cast<StringStack<64> &&>(ret));
}

String ShaderSpirvCU::get_prologue() {
	// HIP's _rn functions are plain operators, which clang would fuse: the
	// text that keeps a rounding asks it to fuse nothing
	if (mode != HIP) return String();
	for (uint32_t id = 0; id < records.size(); id++) {
		if (records[id].decorations.find(DecorationNoContraction)) return String("#pragma clang fp contract(off)\n");
	}
	return String();
}

String ShaderSpirvCU::get_epilogue() {
	StringStack<64> ret(pragmas);
	for (uint32_t i = 0; i < buffers.size(); i++) {
		uint32_t variable = buffers[i];
		const uint32_t *binding = records[variable].decorations.get(DecorationBinding);
		if (binding == nullptr) continue;
		ResourceKind kind = get_resource_kind(variable);
		if (kind == ResourceStorageImage) ret.append(String::format("#pragma surface(%s, %u)\n", records[variable].name.get(), *binding));
		if (kind == ResourceUniformTexelBuffer) ret.append(String::format("#pragma texel(%s, %u)\n", records[variable].name.get(), *binding));
	}
	uint32_t size[3] = {1, 1, 1};
	get_workgroup_size(size);
	ret.append(String::format("#pragma group_size(%u, %u, %u)\n", size[0], size[1], size[2]));
	return String(static_cast<StringStack<64> &&>(ret));
}

String ShaderSpirvCU::get_control(const Iterator &it) {
	// the indentation after the pragma line is the caller's
	if (it.get_opcode() == OpLoopMerge && it.get_size() > 3 && it[3] == LoopControlUnroll) return String("#pragma unroll\n");
	return String();
}

char ShaderSpirvCU::get_letter(uint32_t component) {
	// a vector of C has four components at most: a module of more is
	// refused, and no text reads past the letters
	if (component < 4) return "xyzw"[component];
	if (!letter_logged) log_error("ShaderSpirvCU::get_value(): unknown component %u past a vector's four\n", component);
	letter_logged = true;
	return 'x';
}

String ShaderSpirvCU::get_constant_array_name(uint32_t id) {
	// a name of the helpers' prefix: the module's own may be a local's too
	return String::format("cu_const%u", id);
}


// types

String ShaderSpirvCU::get_scalar_name(const Iterator &type) {
	switch (type.get_opcode()) {
		case OpTypeBool:
			return String("bool");
		case OpTypeFloat:
			if (type[2] == 32) return String("float");
			if (type[2] == 64) return String("double");
			break;
		case OpTypeInt:
			if (type[2] == 32) return String(type[3] ? "int" : "unsigned int");
			if (type[2] == 64) return String(type[3] ? "long long int" : "unsigned long long int");
			if (type[2] == 16) return String(type[3] ? "short" : "ushort");
			break;
	}
	log_error("ShaderSpirvCU::get_type(): unknown scalar type\n");
	return String();
}

bool ShaderSpirvCU::get_vector_shape(uint32_t type, String &scalar, uint32_t &count) {
	Iterator it = get_target_type(type);
	if (it.get_opcode() != OpTypeVector) return false;
	count = it[3];
	scalar = get_scalar_name(get_target(it[2]));
	return true;
}

String ShaderSpirvCU::get_vector_name(const Iterator &scalar, uint32_t count) {
	const char *name = nullptr;
	switch (scalar.get_opcode()) {
		case OpTypeBool: name = "bool"; break;
		case OpTypeFloat: name = scalar[2] == 64 ? "double" : scalar[2] == 32 ? "float" : nullptr; break;
		case OpTypeInt:
			if (scalar[2] == 32) name = scalar[3] ? "int" : "uint";
			else if (scalar[2] == 64) name = scalar[3] ? "longlong" : "ulonglong";
			else if (scalar[2] == 16) name = scalar[3] ? "short" : "ushort";
			break;
	}
	if (name == nullptr || count < 2 || count > 4) {
		log_error("ShaderSpirvCU::get_type(): unknown vector type\n");
		return String();
	}
	return String::format("%s%u", name, count);
}

uint32_t ShaderSpirvCU::get_components(uint32_t type) {
	Iterator it = get_target_type(type);
	if (it.get_opcode() == OpTypeVector || it.get_opcode() == OpTypeMatrix) return it[3];
	return 1;
}

bool ShaderSpirvCU::is_array_value(uint32_t type) {
	return is_array_opcode(get_target_type(type).get_opcode());
}

bool ShaderSpirvCU::is_bool_vector(uint32_t type) {
	Iterator it = get_target_type(type);
	return it.get_opcode() == OpTypeVector && get_target(it[2]).get_opcode() == OpTypeBool;
}

String ShaderSpirvCU::get_type(uint32_t id, const Record *record) {
	Iterator type = get_target_type(id);
	int32_t op = type.get_opcode();
	switch (op) {
		case OpTypeVoid:
			return String("void");
		case OpTypeBool:
		case OpTypeInt:
		case OpTypeFloat:
			return get_scalar_name(type);
		case OpTypeVector:
			return get_vector_name(get_target(type[2]), type[3]);
		case OpTypeMatrix: {
			Iterator column = get_target(type[2]);
			Iterator scalar = get_target(column[2]);
			if (column.get_opcode() != OpTypeVector || scalar.get_opcode() != OpTypeFloat || (scalar[2] != 32 && scalar[2] != 64)) {
				log_error("ShaderSpirvCU::get_type(): unknown matrix type\n");
				return String();
			}
			return String::format("%s%ux%u", scalar[2] == 64 ? "double" : "float", column[3], type[3]);
		}
		case OpTypeArray:
		case OpTypeRuntimeArray:
			return get_native_element_type(type);
		case OpTypeStruct:
			return records[type[1]].name;
		case OpTypeImage:
			if (type[7] == 1) return String(mode == HIP ? "hipTextureObject_t" : "cudaTextureObject_t");
			return String(mode == HIP ? "hipSurfaceObject_t" : "cudaSurfaceObject_t");
		case OpTypeSampledImage:
			return String(mode == HIP ? "hipTextureObject_t" : "cudaTextureObject_t");
		case OpTypeSampler:
			log_error("ShaderSpirvCU::get_type(): unknown sampler type: a texture object holds its sampler\n");
			return String();
	}
	return ShaderSpirv::get_type(id, record);
}

String ShaderSpirvCU::get_storage(uint32_t id, const Record *record) {
	if (record == nullptr && id < records.size()) record = &records[id];
	if (record && record->storage == StorageWorkgroup) return String("__shared__ ");
	return String();
}

String ShaderSpirvCU::get_array_suffix_text(uint32_t type_id) {
	StringStack<64> ret;
	Iterator type = get_target_type(type_id);
	for (uint32_t depth = 0; depth < 64 && is_array_opcode(type.get_opcode()); depth++) {
		if (type.get_opcode() == OpTypeRuntimeArray) {
			ret.append("[]");
		} else {
			ret.append('[');
			ret.append(get_value(type[3], false));
			ret.append(']');
		}
		// the levels below a wrapped element are the wrapper's
		if (get_native_layouts().get_wrapped_stride(type[1])) break;
		type = get_target_type(type[2]);
	}
	return String(static_cast<StringStack<64> &&>(ret));
}

String ShaderSpirvCU::get_declaration(uint32_t id, const Record *record) {
	if (id >= records.size()) return ShaderSpirv::get_declaration(id, record);
	if (record == nullptr) record = &records[id];
	Iterator type = get_target_type(id);
	if (is_array_opcode(type.get_opcode())) {
		StringStack<64> ret(get_storage(id, record));
		ret.append(get_type(id, nullptr));
		ret.append(' ');
		ret.append(record->name);
		ret.append(get_array_suffix(type[1]));
		return String(static_cast<StringStack<64> &&>(ret));
	}
	if (is_type_opcode(type.get_opcode())) {
		StringStack<64> ret(get_storage(id, record));
		ret.append(get_type(id, nullptr));
		ret.append(' ');
		ret.append(record->name);
		return String(static_cast<StringStack<64> &&>(ret));
	}
	return ShaderSpirv::get_declaration(id, record);
}

// C layouts

const NativeLayoutTarget &ShaderSpirvCU::get_native_target() const {
	// C's, with CUDA's and HIP's largest alignment of a vector; a vector of
	// booleans is the structure of them here
	static const NativeLayoutTarget cu_layout = {"ShaderSpirvCU::get_source()", "C", "cu_stride", false, 16, true, false};
	static const NativeLayoutTarget hip_layout = {"ShaderSpirvCU::get_source()", "C", "cu_stride", false, 32, true, false};
	return (mode == HIP) ? hip_layout : cu_layout;
}

String ShaderSpirvCU::get_transposed_name(uint32_t matrix_type) {
	Iterator matrix = get_target_type(matrix_type);
	Iterator column = get_target(matrix[2]);
	Iterator scalar = get_target(column[2]);
	return String::format("%s%ux%u", scalar[2] == 64 ? "double" : "float", matrix[3], column[3]);
}

String ShaderSpirvCU::get_structure_text(uint32_t structure) {
	Iterator type = get_target(structure);
	StringStack<64> ret("struct ");
	ret.append(records[structure].name);
	ret.append(" {\n");
	uint32_t count = (structure < members.size()) ? members[structure].size() : 0;
	for (uint32_t k = 0; k < count && k + 2 < type.get_size(); k++) {
		if (const uint64_t *pad = get_native_layouts().get_padding(structure, k)) {
			ret.append(String::format("\tunsigned char cu_pad%u[%llu];\n", k, static_cast<unsigned long long>(*pad)));
		}
		ret.append('\t');
		if (get_native_layouts().is_row_major(structure, k)) {
			// the transpose, which the memory of a row-major matrix holds
			Iterator level = get_target(type[k + 2]);
			uint32_t matrix = is_array_opcode(level.get_opcode()) ? level[2] : type[k + 2];
			ret.append(get_transposed_name(matrix));
			ret.append(' ');
			ret.append(members[structure][k].name);
			if (is_array_opcode(level.get_opcode())) ret.append(get_array_suffix(type[k + 2]));
		} else {
			ret.append(get_declaration(type[k + 2], &members[structure][k]));
		}
		ret.append(";\n");
	}
	ret.append("};\n");
	return String(static_cast<StringStack<64> &&>(ret));
}

String ShaderSpirvCU::get_globals() {
	StringStack<64> ret;
	Set<String> written;
	// the transposes of row-major matrices, which the module may not declare
	for (auto it = transposed_shapes.begin(); it != transposed_shapes.end(); ++it) {
		uint32_t scalar = static_cast<uint32_t>(it->key >> 32);
		uint32_t rows = (it->key >> 8) & 0xffu;
		uint32_t columns = it->key & 0xffu;
		const char *s = get_target(scalar)[2] == 64 ? "double" : "float";
		String name = String::format("%s%ux%u", s, columns, rows);
		written.insert(name);
		ret.append(String::format("struct %s {\n\t%s%u cols[%u];\n", name.get(), s, columns, rows));
		ret.append(String::format("\tinline __device__ %s%u &operator[](int index) { return cols[index]; }\n", s, columns));
		ret.append(String::format("\tinline __device__ const %s%u &operator[](int index) const { return cols[index]; }\n};\n", s, columns));
	}
	// structures of booleans, matrices, array wrappers and structures, in the
	// order of the module's types, each after what it holds
	for (uint32_t i = 0; i < types.size(); i++) {
		uint32_t id = types[i];
		Iterator type = get_target(id);
		int32_t op = type.get_opcode();
		if (op == OpTypeVector && get_target(type[2]).get_opcode() == OpTypeBool) {
			String name = get_type(id, nullptr);
			if (name.empty() || written.find(name)) continue;
			written.insert(name);
			ret.append("struct ");
			ret.append(name);
			ret.append(" {\n\tbool ");
			for (uint32_t k = 0; k < type[3]; k++) {
				if (k) ret.append(", ");
				ret.append("xyzw"[k]);
			}
			ret.append(";\n};\n");
		} else if (op == OpTypeMatrix) {
			String name = get_type(id, nullptr);
			if (name.empty() || written.find(name)) continue;
			written.insert(name);
			String column = get_type(type[2], nullptr);
			uint32_t columns = type[3];
			ret.append(String::format("struct %s {\n\t%s cols[%u];\n", name.get(), column.get(), columns));
			ret.append(String::format("\tinline __device__ %s &operator[](int index) { return cols[index]; }\n", column.get()));
			ret.append(String::format("\tinline __device__ const %s &operator[](int index) const { return cols[index]; }\n};\n", column.get()));
		} else if (is_array_opcode(op)) {
			const uint64_t *stride = get_native_layouts().get_wrapped_stride(id);
			if (stride == nullptr) continue;
			ShaderSpirvNativeLayouts::Layout element = get_native_layouts().get_layout(type[2]);
			Iterator inner = get_target(type[2]);
			ret.append("struct ");
			ret.append(get_native_layouts().get_wrapper_name(id));
			ret.append(" {\n\t");
			ret.append(get_type(type[2], nullptr));
			ret.append(" value");
			if (is_array_opcode(inner.get_opcode())) ret.append(get_array_suffix(type[2]));
			ret.append(String::format(";\n\tunsigned char cu_pad[%llu];\n};\n", static_cast<unsigned long long>(*stride - element.size)));
		} else if (op == OpTypeStruct) {
			// a block that holds a runtime array alone is passed as a pointer to
			// its elements, and C has no structure of a flexible array alone
			uint32_t count = (id < members.size()) ? members[id].size() : 0;
			if (count == 1 && get_target(type[2]).get_opcode() == OpTypeRuntimeArray) continue;
			ret.append(get_structure_text(id));
		}
	}
	// the constant arrays, which C assigns from no expression, each after
	// the ones its value names (ids need not follow the module's order)
	Array<uint32_t> constant_order;
	{
		auto is_constant_array = [&](uint32_t id) {
			Iterator it = find_target(id);
			int32_t op = it.get_opcode();
			return (op == OpConstantComposite || op == OpConstantNull) && is_array_value(it[1]);
		};
		Set<uint32_t> seen;
		// (id, next operand) of the composites being walked
		Array<uint64_t> stack;
		for (uint32_t root = 0; root < indices.size(); root++) {
			if (seen.find(root) || !is_constant_array(root)) continue;
			seen.insert(root);
			stack.append(static_cast<uint64_t>(root) << 32 | 3u);
			while (stack.size()) {
				uint64_t &top = stack[stack.size() - 1];
				uint32_t id = static_cast<uint32_t>(top >> 32);
				uint32_t k = static_cast<uint32_t>(top);
				Iterator it = find_target(id);
				if (it.get_opcode() == OpConstantComposite && k < it.get_size()) {
					top++;
					uint32_t operand = it[k];
					if (seen.find(operand) || find_target(operand).get_opcode() != OpConstantComposite) continue;
					seen.insert(operand);
					stack.append(static_cast<uint64_t>(operand) << 32 | 3u);
					continue;
				}
				if (is_constant_array(id)) constant_order.append(id);
				stack.pop();
			}
		}
	}
	for (uint32_t i = 0; i < constant_order.size(); i++) {
		uint32_t id = constant_order[i];
		Iterator it = find_target(id);
		int32_t op = it.get_opcode();
		ret.append("__device__ const ");
		ret.append(get_type(it[1], nullptr));
		ret.append(' ');
		ret.append(get_constant_array_name(id));
		ret.append(get_array_suffix(it[1]));
		ret.append(" = ");
		// a device variable takes constant initializers alone: vectors by
		// their braces, not their make_ functions
		constant_braces = true;
		ret.append(op == OpConstantNull ? String("{}") : get_composite(it));
		constant_braces = false;
		ret.append(";\n");
	}
	for (uint32_t i = 0; i < shared.size(); i++) {
		uint32_t variable = shared[i];
		String declaration = get_declaration(variable, nullptr);
		if (declaration.empty()) continue;
		ret.append(declaration);
		ret.append(";\n");
	}
	return String(static_cast<StringStack<64> &&>(ret));
}

} // namespace Vexa
