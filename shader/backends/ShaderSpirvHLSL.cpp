// The HLSL backend object, its checks of what HLSL can say, the registers of
// the resources, the packing of the constant buffers, and the layout of its
// text: globals and interface structures, helper functions, then the
// shader's functions with the entry point last.
//
// Registers: a resource takes the register of its kind (b constant buffers,
// t textures, s samplers, u storage images) numbered by its Binding plus the
// offset of its kind. DXIL puts each descriptor set in a register space of
// its own; DXBC has space 0 alone, so resources of every set share it. Two
// resources on one register of a space, or a register below 0, are errors:
// nothing is moved behind the user's back.
#include "shader/backends/ShaderSpirvHLSL.h"
#include "shader/ShaderSpirvNumbers.h"
#include "core/WordTable.h"

#include <cstring>

namespace Vexa {

using namespace Spirv;

namespace {

enum : uint32_t {
	TargetDXIL = 1u << 0,
	TargetDXBC = 1u << 1,
	TargetAll = TargetDXIL | TargetDXBC,
};

// What either flavour does with a capability: what it has not, where the
// module needs it for something the text cannot say, beyond what no text
// target has (the base's rows). Capabilities without a row are taken.
constexpr ShaderSpirv::CapabilitySupport Missing = ShaderSpirv::CapabilityMissing;
const ShaderSpirv::CapabilityPolicy capability_policy[] = {
	{CapabilityInt64, TargetDXBC, Missing, nullptr},
	// DXBC's 16-bit integers are of a minimum precision: computed in 32
	// bits, they would not wrap as the module's do
	{CapabilityInt16, TargetDXBC, Missing, nullptr},
	{CapabilityInt64Atomics, TargetDXBC, Missing, nullptr},
	{CapabilityStorageBuffer16BitAccess, TargetDXBC, Missing, nullptr},
	{CapabilityUniformAndStorageBuffer16BitAccess, TargetDXBC, Missing, nullptr},
	{CapabilityStoragePushConstant16, TargetDXBC, Missing, nullptr},
	{CapabilityStorageInputOutput16, TargetDXBC, Missing, nullptr},
	{CapabilityInputAttachment, TargetAll, Missing, nullptr},
	{CapabilitySparseResidency, TargetAll, Missing, nullptr},
	{CapabilityMinLod, TargetAll, Missing, nullptr},
	{CapabilityTransformFeedback, TargetAll, Missing, nullptr},
	{CapabilityGeometryStreams, TargetAll, Missing, nullptr},
	// waves are shader model 6's
	{CapabilityGroupNonUniform, TargetDXBC, Missing, nullptr},
	{CapabilityGroupNonUniformVote, TargetDXBC, Missing, nullptr},
	{CapabilityGroupNonUniformArithmetic, TargetDXBC, Missing, nullptr},
	{CapabilityGroupNonUniformBallot, TargetDXBC, Missing, nullptr},
	{CapabilityGroupNonUniformShuffle, TargetDXBC, Missing, nullptr},
	{CapabilityGroupNonUniformShuffleRelative, TargetAll, Missing, nullptr},
	{CapabilityGroupNonUniformClustered, TargetAll, Missing, nullptr},
	{CapabilityGroupNonUniformQuad, TargetDXBC, Missing, nullptr},
	{CapabilitySubgroupBallot, TargetDXBC, Missing, nullptr},
	{CapabilitySubgroupVote, TargetDXBC, Missing, nullptr},
	{CapabilityDrawParameters, TargetAll, Missing, nullptr},
	{CapabilityDeviceGroup, TargetAll, Missing, nullptr},
	{CapabilityMultiView, TargetAll, Missing, nullptr},
	{CapabilityGeometryShaderPassthrough, TargetAll, Missing, nullptr},
	{CapabilityShaderViewportMask, TargetAll, Missing, nullptr},
	// barycentrics are shader model 6.1's
	{CapabilityFragmentBarycentric, TargetDXBC, Missing, nullptr},
	{CapabilityRuntimeDescriptorArray, TargetDXBC, Missing, nullptr},
	{CapabilityDemoteToHelperInvocation, TargetAll, Missing, nullptr},
	{CapabilityRayQuery, TargetDXBC, Missing, nullptr},
	{CapabilityRayTracing, TargetDXBC, Missing, nullptr},
	{CapabilityMeshShading, TargetDXBC, Missing, nullptr},
};

// words of HLSL that a name from the module must not be: keywords, types,
// and the intrinsics and helpers that the text calls
constexpr WordRow hlsl_words[] = {
	"AppendStructuredBuffer", "BlendState", "Buffer", "ByteAddressBuffer", "CompileShader", "ComputeShader",
	"ConsumeStructuredBuffer", "ConstantBuffer", "DepthStencilState", "DepthStencilView", "DomainShader",
	"GeometryShader", "HullShader", "InputPatch", "LineStream", "NULL", "OutputPatch", "PixelShader", "PointStream",
	"RWBuffer", "RWByteAddressBuffer", "RWStructuredBuffer", "RWTexture1D", "RWTexture1DArray", "RWTexture2D",
	"RWTexture2DArray", "RWTexture3D", "RasterizerState", "RenderTargetView", "SamplerComparisonState",
	"SamplerState", "StructuredBuffer", "Texture1D", "Texture1DArray", "Texture2D", "Texture2DArray",
	"Texture2DMS", "Texture2DMSArray", "Texture3D", "TextureCube", "TextureCubeArray", "TriangleStream",
	"VertexShader", "abort", "abs", "acos", "all", "any", "asdouble", "asfloat", "asin", "asint", "asm",
	"asm_fragment", "asuint", "atan", "atan2", "bool", "break", "buffer", "case", "cbuffer", "ceil", "centroid",
	"char", "clamp", "class", "clip", "column_major", "compile", "compile_fragment", "const", "const_cast",
	"continue", "cos", "cosh", "countbits", "cross", "ddx", "ddx_coarse", "ddx_fine", "ddy", "ddy_coarse",
	"ddy_fine", "default", "degrees", "delete", "determinant", "discard", "distance", "do", "dot", "double",
	"dst", "dword", "dynamic_cast", "else", "enum", "errorf", "exp", "exp2", "explicit", "export", "extern",
	"f16tof32", "f32tof16", "false", "faceforward", "firstbithigh", "firstbitlow", "float", "floor", "fma", "fmod",
	"for", "frac", "frexp", "friend", "fwidth", "globallycoherent", "goto", "groupshared", "half", "if", "in",
	"inline", "inout", "int", "interface", "isfinite", "isinf", "isnan", "ldexp", "length", "lerp", "line",
	"lineadj", "linear", "lit", "log", "log10", "log2", "long", "mad", "matrix", "max", "min", "min10float",
	"min12int", "min16float", "min16int", "min16uint", "modf", "msad4", "mul", "mutable", "namespace", "new",
	"nointerpolation", "noise", "noperspective", "normalize", "operator", "out", "packoffset", "pass", "pixelfragment",
	"point", "pow", "precise", "printf", "private", "protected", "public", "radians", "rcp", "reflect", "refract",
	"register", "reinterpret_cast", "return", "reversebits", "round", "row_major", "rsqrt", "sample", "sampler",
	"sampler1D", "sampler2D", "sampler3D", "samplerCUBE", "saturate", "shared", "short", "sign", "signed", "sin",
	"sincos", "sinh", "sizeof", "smoothstep", "snorm", "sqrt", "stateblock", "stateblock_state", "static",
	"static_cast", "step", "string", "struct", "switch", "tan", "tanh", "tbuffer", "technique", "technique10",
	"technique11", "template", "texture", "texture1D", "texture2D", "texture3D", "textureCUBE", "this", "throw",
	"transpose", "triangle", "triangleadj", "true", "trunc", "try", "typedef", "typename", "uint", "uniform",
	"union", "unorm", "unsigned", "using", "vector", "vertexfragment", "virtual", "void", "volatile", "while",
	"int64_t", "uint64_t", "int16_t", "uint16_t", "float16_t", "float32_t", "float64_t", "int32_t", "uint32_t",
	"ShaderIn", "ShaderOut", "ConstantIn", "ConstantOut", "STREAM", "main", "sampler_state", "TextureBuffer", "SubpassInput",
	"SubpassInputMS", "auto", "catch", "half1", "nullptr", "RaytracingAccelerationStructure", "RayDesc", "RayQuery", "payload",
	"indices", "vertices", "primitives", "numthreads", "globallycoherent", "constant", "IntersectionAttributes",
	"BuiltInTriangleIntersectionAttributes", "TraceRay", "CallShader", "DispatchMesh", "SetMeshOutputCounts", "ReportHit", "IgnoreHit",
	"AcceptHitAndEndSearch", "InputPatch", "OutputPatch", "PointStream", "LineStream", "TriangleStream",
	"textureSize", "imageSize", "textureQueryLevels", "textureSamples", "inverse",
	"packSnorm4x8", "packUnorm4x8", "packSnorm2x16", "packUnorm2x16", "packHalf2x16", "packDouble2x32",
	"unpackSnorm2x16", "unpackUnorm2x16", "unpackHalf2x16", "unpackSnorm4x8", "unpackUnorm4x8", "unpackDouble2x32",
	"GroupMemoryBarrier", "GroupMemoryBarrierWithGroupSync", "AllMemoryBarrier", "AllMemoryBarrierWithGroupSync",
	"DeviceMemoryBarrier", "DeviceMemoryBarrierWithGroupSync", "InterlockedAdd", "InterlockedAnd",
	"InterlockedCompareExchange", "InterlockedCompareStore", "InterlockedExchange", "InterlockedMax",
	"InterlockedMin", "InterlockedOr", "InterlockedXor", "NonUniformResourceIndex", "GetRenderTargetSamplePosition",
	"EvaluateAttributeAtCentroid", "EvaluateAttributeAtSample", "EvaluateAttributeSnapped",
};
// sorted for a search by halves
constexpr auto hlsl_words_sorted = sorted_words<count_words(hlsl_words)>(hlsl_words);


// the type names with sizes (float2, int3x4, min16uint4, ...)
bool is_hlsl_sized_type(const char *name) {
	static const char *const scalars[] = {"bool", "int", "uint", "float", "double", "half", "min16float", "min16int", "min16uint", "int64_t", "uint64_t", "int16_t", "uint16_t", "dword", "min10float", "min12int", "float16_t", "float32_t", "float64_t", "int32_t", "uint32_t"};
	for (const char *scalar : scalars) {
		size_t length = strlen(scalar);
		if (strncmp(name, scalar, length) != 0) continue;
		const char *rest = name + length;
		if (rest[0] >= '1' && rest[0] <= '4' && (rest[1] == 0 || (rest[1] == 'x' && rest[2] >= '1' && rest[2] <= '4' && rest[3] == 0))) return true;
	}
	return false;
}

// the helpers of HLSL's own, and the prefixes of their families
const char *const hlsl_helper_names[] = {"_outer", "_store", "_ballot_count", "_normalize", "_reflect", "_refract", "_faceforward", "_ldexp", "asinh", "acosh", "atanh", "_array_length", "uint_to_double2",
	"uint_to_double4", "double2_to_uint", nullptr};
const char *const hlsl_helper_prefixes[] = {"make_", "_frexp", "_IN", "_OUT", "_PATCH", "atomic", "load_", "store_", "Wave", "SV_", "ShaderPayload", "ShaderCallable", nullptr};

} // namespace

const ShaderSpirv::TargetPolicy ShaderSpirvHLSL::target_policy = [] {
	// the interface structures name the built-ins gl_*
	TargetPolicy target = get_text_policy();
	target.class_name = "ShaderSpirvHLSL";
	target.naming_rules |= NameShort;
	// static globals keep their initial values
	target.initializes_private_globals = true;
	target.helper_names = hlsl_helper_names;
	target.helper_prefixes = hlsl_helper_prefixes;
	target.words[0] = hlsl_words_sorted;
	// names the compiler keeps for itself
	target.reserved_underscores = ReserveDoubleUnderscore;
	target.is_reserved_form = is_hlsl_sized_type;
	target.set_capabilities(capability_policy);
	target.inserts_by_assignment = true;
	return target;
}();

// The formats of the two flavours, entered into the registry when the program
// starts (the build links every object of the backends whole); each
// prototype is made on first use.
ShaderSpirvFormat<ShaderSpirvHLSL, uint32_t(ShaderSpirvHLSL::DXIL)> hlsl_dxil_format("HLSL_DXIL");
ShaderSpirvFormat<ShaderSpirvHLSL, uint32_t(ShaderSpirvHLSL::DXBC)> hlsl_dxbc_format("HLSL_DXBC");

ShaderSpirvHLSL::ShaderSpirvHLSL(uint32_t mode) : ShaderSpirv(target_policy), mode(mode) {
	set_value_table();
}

bool ShaderSpirvHLSL::load(const Array<uint32_t> &module) {
	if (!ShaderSpirv::load(module)) return false;
	// The members of a constant buffer are global names in HLSL: those of a
	// block with an instance name take that name in front, and all of them
	// take names free among the globals.
	// A block type that several constant buffers share is written once for
	// each, the later ones under a name of their own and with member names
	// of their own.
	Set<uint32_t> renamed;
	Map<uint32_t, Array<String>> module_members;
	copy_members.clear();
	for (uint32_t i = 0; i < resources.size(); i++) {
		uint32_t variable = resources[i];
		uint32_t storage = records[variable].storage;
		if (is_storage_buffer(variable) && records[variable].name.empty()) {
			// a storage block without an instance name: the buffer goes by
			// its one member, else by its block
			Iterator type = get_element_type(get_target_type(variable));
			uint32_t structure = type[1];
			// Neither the block's structure nor its members are written: the
			// buffer takes the name of its one member, else of the block
			// (names the namer gave them, unique among the globals), where
			// no other buffer has that block.
			uint32_t sharing = 0;
			for (uint32_t j = 0; j < resources.size(); j++) {
				if (is_storage_buffer(resources[j]) && get_element_type(get_target_type(resources[j]))[1] == structure) sharing++;
			}
			bool one = type.get_opcode() == OpTypeStruct && structure < members.size() && members[structure].size() == 1 && !members[structure][0].name.empty();
			if (sharing == 1 && one) set_name(variable, members[structure][0].name);
			else if (sharing == 1 && !records[structure].name.empty()) set_name(variable, records[structure].name);
			else set_name(variable, namer.claim(global_scope, String("buffer"), ShaderSpirvNamer::FormId, variable));
			continue;
		}
		if (storage != StorageUniform && storage != StoragePushConstant) continue;
		Iterator type = get_target_type(variable);
		type = get_element_type(type);
		if (type.get_opcode() != OpTypeStruct || type[1] >= members.size()) continue;
		uint32_t structure = type[1];
		if (records[structure].decorations.find(DecorationBufferBlock)) continue;
		const String &name = records[variable].name;
		bool prefix = !name.empty() && name != records[structure].name;
		const Array<Record> &list = members[structure];
		if (renamed.find(structure)) {
			get_block_copy_name(variable, structure);
			const Array<String> &originals = *module_members.get(structure);
			Array<String> copies;
			for (uint32_t k = 0; k < originals.size(); k++) {
				String member = prefix ? String::format("%s_%s", name.get(), originals[k].get()) : originals[k];
				copies.append(namer.claim(global_scope, member, ShaderSpirvNamer::FormId, variable));
			}
			copy_members.insert(variable, copies);
			continue;
		}
		renamed.insert(structure);
		Array<String> originals;
		for (uint32_t k = 0; k < list.size(); k++) {
			originals.append(list[k].name);
			String member = prefix ? String::format("%s_%s", name.get(), list[k].name.get()) : list[k].name;
			if (prefix || !namer.holds(global_scope, member)) member = namer.claim(global_scope, member, ShaderSpirvNamer::FormId, structure);
			set_member_name(structure, k, member);
		}
		module_members.insert(structure, originals);
	}
	return true;
}

bool ShaderSpirvHLSL::check_output() {
	// the stage, and the modes it needs
	if (!check_stage()) return false;
	check_capabilities("ShaderSpirvHLSL::get_source()", is_dxil() ? TargetDXIL : TargetDXBC);
	check_extended_sets("ShaderSpirvHLSL::get_source()");
	// every built-in the functions use has a system value of the stage
	for (uint32_t i = 0; i < builtins.size(); i++) {
		uint32_t variable = builtins[i];
		if (variable >= records.size() || find_target(variable).get_opcode() != OpVariable) continue;
		uint32_t storage = records[variable].storage;
		Iterator type = get_element_type(get_target_type(variable));
		Array<uint32_t> list;
		if (const uint32_t *builtin = records[variable].decorations.get(DecorationBuiltIn)) list.append(*builtin);
		if (type.get_opcode() == OpTypeStruct && type[1] < members.size()) {
			for (uint32_t k = 0; k < members[type[1]].size(); k++) {
				if (const uint32_t *builtin = members[type[1]][k].decorations.get(DecorationBuiltIn)) list.append(*builtin);
			}
		}
		for (uint32_t k = 0; k < list.size(); k++) {
			uint32_t builtin = list[k];
			if (storage != StorageInput && storage != StorageOutput) continue;
			if (!uses_builtin(builtin, storage) || builtin == BuiltInWorkgroupSize) continue;
			// the lane and the lane count of a wave are intrinsics, and so
			// are the values of a ray
			bool wave = is_dxil() && (builtin == BuiltInSubgroupSize || builtin == BuiltInSubgroupLocalInvocationId);
			bool ray = is_ray_stage() && !get_ray_builtin(builtin).empty();
			if (get_system_value(builtin, storage) == nullptr && !wave && !ray) {
				String name = get_builtin_name(builtin);
				log_error("ShaderSpirvHLSL::get_source(): unknown builtin %s\n", name.empty() ? String::format("%u", builtin).get() : name.get());
			}
		}
	}
	for (uint32_t i = 0; i < inputs.size(); i++) {
		if (execution_model == ModelGLCompute && !is_builtin_variable(inputs[i])) {
			log_error("ShaderSpirvHLSL::get_source(): unknown input %s of a compute shader\n", records[inputs[i]].name.get());
		}
		// an input of each vertex of the triangle, not interpolated, has no
		// form here
		if (inputs[i] < records.size() && records[inputs[i]].decorations.get(DecorationPerVertex)) {
			log_error("ShaderSpirvHLSL::get_source(): unknown per-vertex input %s\n", records[inputs[i]].name.get());
		}
	}
	for (uint32_t i = 0; i < resources.size(); i++) {
		uint32_t variable = resources[i];
		switch (get_resource_kind(variable)) {
			case ResourceStorageBlock:
				// the compilers here take no array of byte-address buffers
				if (is_array_opcode(get_target_type(variable).get_opcode())) {
					log_error("ShaderSpirvHLSL::get_source(): unknown array of storage buffers %s\n", get_resource_name(variable).get());
				}
				break;
			case ResourceCombinedImageSampler:
				log_error("ShaderSpirvHLSL::get_image_value(): unknown sampler for \"%s\"\n", get_resource_name(variable).get());
				break;
			case ResourceInputAttachment:
				log_error("ShaderSpirvHLSL::get_source(): unknown input attachment %s\n", get_resource_name(variable).get());
				break;
			default:
				break;
		}
	}
	for (uint32_t id = 0; id < records.size(); id++) {
		if (records[id].decorations.find(DecorationPerVertex) || (records[id].decorations.find(DecorationPerPrimitive) && execution_model != ModelMesh)) {
			log_error("ShaderSpirvHLSL::get_source(): unknown decoration of %s\n", records[id].name.get());
		}
	}
	check_constant_indices("ShaderSpirvHLSL::get_source()");
	// an array's length is a constant expression in HLSL: a constant, or
	// the default of a specialisation constant
	for (uint32_t i = 0; i < types.size(); i++) {
		Iterator type = get_target(types[i]);
		if (type.get_opcode() != OpTypeArray || type.get_size() < 4) continue;
		int32_t length = find_target(type[3]).get_opcode();
		if (length != OpConstant && length != OpSpecConstant) log_error("ShaderSpirvHLSL::get_source(): unknown array length of opcode %u\n", static_cast<uint32_t>(length));
	}
	for (uint32_t i = 0; i < shared.size(); i++) {
		if (initializers.get(shared[i])) log_error("ShaderSpirvHLSL::get_source(): unknown initializer of groupshared %s\n", records[shared[i]].name.get());
	}
	return errors == 0;
}

void ShaderSpirvHLSL::prepare_output() {
	resource_uses.find();
	interface_globals = has_interface_outside_entry();
	if (interface_globals && execution_model == ModelGeometry) {
		// the stream is main's parameter alone
		for (uint32_t i = 0; i < functions.size(); i++) {
			if (functions[i] == entry_id) continue;
			Iterator it = find_target(functions[i]);
			for (it = it.advance(it.get_size()); !it.is_end() && it.get_size() != 0 && it.get_opcode() != OpFunctionEnd; it = it.advance(it.get_size())) {
				if (it.get_opcode() == OpEmitVertex || it.get_opcode() == OpEndPrimitive) {
					log_error("ShaderSpirvHLSL::get_source(): unknown %s outside the entry point of a geometry shader\n", it.get_opcode() == OpEmitVertex ? "EmitVertex" : "EndPrimitive");
				}
			}
		}
	} else if (interface_globals && execution_model != ModelVertex && execution_model != ModelFragment) {
		// the patches, streams and payloads of the other stages are the
		// entry point's parameters alone
		log_error("ShaderSpirvHLSL::get_source(): unknown use of the inputs or outputs of a %s shader outside its entry point\n",
			execution_model == ModelGeometry ? "geometry" : execution_model == ModelTessellationControl ? "hull" : execution_model == ModelTessellationEvaluation ? "domain" : "mesh, task or ray-tracing");
	}
	images.build(*this);
	Array<uint32_t> mixed;
	images.get_mixed_samplers(false, mixed);
	for (uint32_t i = 0; i < mixed.size(); i++) {
		log_error("ShaderSpirvHLSL::get_source(): unknown sampler %s used with and without depth comparison\n", records[mixed[i]].name.get());
	}
	for (auto it = resource_uses.get_texture_sampling().begin(); it != resource_uses.get_texture_sampling().end(); ++it) {
		// HLSL's compilers give a compared texture a type of its own
		if (it->value == (TextureCompared | TextureUncompared)) {
			log_error("ShaderSpirvHLSL::get_source(): unknown texture %s sampled with and without depth comparison\n", records[it->key].name.get());
		}
	}
	assign_registers();
}

void ShaderSpirvHLSL::assign_registers() {
	registers.clear();
	// a register letter is a namespace; shader model 5 has one space for
	// every set, 6 a space per set, and takes unbounded arrays; push
	// constants are a constant buffer on the first register above the others
	// of space 0, as the GL outputs give them the first free binding
	static const char letters[] = {'b', 'u', 't', 's'};
	enum : uint32_t { B, U, T, S, None = NoBindingSpace };
	enum : uint32_t { Sampler = BindingOffsets::Sampler, Texture = BindingOffsets::Texture, Surface = BindingOffsets::Surface,
		Uniform = BindingOffsets::Uniform, Storage = BindingOffsets::Storage, Tracing = BindingOffsets::Tracing, Texel = BindingOffsets::Texel, NoOffset = NoBindingOffset };
	PlacementPolicy policy = {
		// none, uniform, storage, push, sampled, storage image, sampler, combined, uniform texel, storage texel, acceleration, attachment
		{None, B, U, None, T, U, S, None, T, U, T, None},
		{NoOffset, Uniform, Storage, NoOffset, Texture, Surface, Sampler, NoOffset, Texel, Surface, Tracing, NoOffset},
		is_dxil() ? BindingSetsKept : BindingSetsShared, true, 0xffffffu, 0xffffffffu, true, is_dxil(), B,
	};
	BindingPlacement placement;
	place_bindings(policy, placement);
	for (uint32_t i = 0; i < placement.issues.size(); i++) {
		const PlacementIssue &issue = placement.issues[i];
		const String name = get_resource_name(issue.variable);
		uint32_t space = (issue.resource == ResourcePushConstant) ? B : policy.spaces[issue.resource];
		char letter = letters[space];
		switch (issue.kind) {
			case PlacementNoBinding: log_error("ShaderSpirvHLSL::get_source(): unknown binding of %s\n", name.get()); break;
			case PlacementBadSet: log_error("ShaderSpirvHLSL::get_source(): unknown register space %lld of %s\n", static_cast<long long>(issue.value), name.get()); break;
			case PlacementArrayLength: log_error("ShaderSpirvHLSL::get_source(): unknown array length of %s\n", name.get()); break;
			case PlacementRuntimeArray: log_error("ShaderSpirvHLSL::get_source(): unknown runtime array of resources %s\n", name.get()); break;
			case PlacementCollision:
				log_error("ShaderSpirvHLSL::get_source(): register %c%u of %s collides with %s\n", letter, static_cast<uint32_t>(issue.value), name.get(), get_resource_name(issue.other).get());
				break;
			default: log_error("ShaderSpirvHLSL::get_source(): unknown register %c%lld of %s\n", letter, static_cast<long long>(issue.value), name.get()); break;
		}
	}
	for (uint32_t i = 0; i < placement.placed.size(); i++) {
		const PlacedBinding &placed = placement.placed[i];
		Register reg;
		reg.letter = letters[placed.space];
		reg.number = placed.binding;
		reg.space = placed.set;
		registers.insert(placed.variable, reg);
	}
	for (uint32_t i = 0; i < resources.size(); i++) {
		uint32_t variable = resources[i];
		ResourceKind kind = get_resource_kind(variable);
		if (kind != ResourceUniformBlock && kind != ResourcePushConstant) continue;
		Iterator type = get_element_type(get_target_type(variable));
		if (type.get_opcode() != OpTypeStruct) continue;
		check_constant_buffer(variable, type[1]);
	}
}

void ShaderSpirvHLSL::check_constant_buffer(uint32_t variable, uint32_t structure) {
	// Every member takes the place its Offset gives it (packoffset), where
	// HLSL can place it: a scalar or vector inside one register, anything
	// else at the start of one. What lies inside a member (the strides of
	// its arrays and matrices, the members of its structures) follows
	// HLSL's packing, which must give the module's offsets.
	if (structure >= members.size()) return;
	Iterator type = get_target(structure);
	const String name = get_resource_name(variable);
	Array<LayoutIssue> issues;
	block_layouts.find_layout_issues(structure, LayoutConstantBuffer, issues);
	for (uint32_t i = 0; i < issues.size(); i++) {
		const LayoutIssue &issue = issues[i];
		// a member of the buffer itself may stand further on than HLSL would put it
		if (issue.structure == structure && issue.kind == LayoutIssueOffset && issue.decorated > issue.expected) continue;
		const String &member = (issue.structure < members.size() && issue.member < members[issue.structure].size()) ? members[issue.structure][issue.member].name : records[issue.structure].name;
		log_error("ShaderSpirvHLSL::get_source(): unknown layout of member %s in constant buffer %s\n", member.get(), name.get());
		return;
	}
	for (uint32_t k = 0; k < members[structure].size() && k + 2 < type.get_size(); k++) {
		const Record &member = members[structure][k];
		const uint32_t *offset = member.decorations.get(DecorationOffset);
		if (offset == nullptr) {
			log_error("ShaderSpirvHLSL::get_source(): unknown offset of member %s in constant buffer %s\n", member.name.get(), name.get());
			return;
		}
		Iterator member_type = get_target(type[k + 2]);
		int32_t op = member_type.get_opcode();
		bool aggregate = op == OpTypeMatrix || op == OpTypeStruct || is_array_opcode(op);
		TypeLayout layout = block_layouts.get_type_layout(type[k + 2], LayoutConstantBuffer, member.decorations.find(DecorationRowMajor) != nullptr);
		uint32_t at = *offset;
		bool placed = layout.ok && at % 4 == 0 && at % layout.alignment == 0;
		if (aggregate) placed = placed && at % 16 == 0;
		else placed = placed && (at % 16 + layout.size <= 16 || at % 16 == 0);
		if (!placed) {
			log_error("ShaderSpirvHLSL::get_source(): unknown packoffset %u of member %s in constant buffer %s\n", at, member.name.get(), name.get());
			return;
		}
		static const char components[] = "xyzw";
		if (at % 16 == 0) packoffsets.insert(&member, String::format(" : packoffset(c%u)", at / 16));
		else packoffsets.insert(&member, String::format(" : packoffset(c%u.%c)", at / 16, components[(at % 16) / 4]));
	}
}

String ShaderSpirvHLSL::get_helpers() {
	// the order of the file (the kinds of the registry): make_ constructors, constant arrays and
	// conversions, the pack functions, the functions of the buffers (each
	// after those it calls), the atomics of the intrinsics, then the
	// helpers of the registry (semantics, queries)
	add_intrinsic_helpers();
	add_pack_helpers();
	return get_helper_definitions();
}

} // namespace Vexa
