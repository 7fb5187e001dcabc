// HLSL type names, the prefixes in front of declarations (storage and the
// stage attributes of the entry point) and the clauses behind them (the
// semantics of interface members and the registers of resources).
//
// The flavours differ in their 16-bit and 64-bit types: DXIL has half, short,
// ushort, int64_t and uint64_t; DXBC has only the minimum-precision types
// for 16 bits and no 64-bit integers (refused before rendering).
#include "shader/backends/ShaderSpirvHLSL.h"
#include "shader/ShaderSpirvNumbers.h"

#include <cstring>

namespace Vexa {

using namespace Spirv;

// An OpTypeMatrix names its column type in type[2] and its column count in type[3], and the column
// vector's component count is column[3]. So four columns of float3 print as float4x3.
String ShaderSpirvHLSL::get_matrix_type(uint32_t type_id, const char *scalar) {
	// a matrix of C columns of R components is HLSL's CxR: row i is column i
	Iterator type = get_target_type(type_id);
	Iterator column = get_target_type(type[2]);
	return String::format("%s%ux%u", scalar, type[3], column[3]);
}

// The image's type words are read in order: sampled type in type[2], depth flag in type[4],
// sampled flag in type[7] and format in type[8]. A sampled flag of 1 is the only value treated as
// read-only, so 0 and 2 both count as storage. components is always written: it starts at 4 and is
// narrowed only by one- and two-channel formats.
const char *ShaderSpirvHLSL::get_image_element(const Iterator &type, uint32_t &components) const {
	// the integer formats of 32 bits have their own width; other integer
	// images read four components, and float ones as their format says
	Iterator sampled = get_target_type(type[2]);
	bool storage = type[7] != 1;
	uint32_t format = type[8];
	components = 4;
	switch (format) {
		case ImageFormatRgba32i: return "<int4>";
		case ImageFormatRg32i: components = 2; return "<int2>";
		case ImageFormatR32i: components = 1; return "<int>";
		case ImageFormatRgba32ui: return "<uint4>";
		case ImageFormatRg32ui: components = 2; return "<uint2>";
		case ImageFormatR32ui: components = 1; return "<uint>";
	}
	// Integer images without a 32-bit integer format get four components, with sampled[3] (the
	// signedness) choosing between int4 and uint4.
	if (sampled.get_opcode() == OpTypeInt) return sampled[3] ? "<int4>" : "<uint4>";
	switch (format) {
		case ImageFormatRgba32f: case ImageFormatRgba16f: return "<float4>";
		case ImageFormatRg32f: case ImageFormatRg16f: components = 2; return "<float2>";
		case ImageFormatR32f: case ImageFormatR16f: components = 1; return "<float>";
		case ImageFormatRgba8: return "<unorm float4>";
		case ImageFormatRg8: components = 2; return "<unorm float2>";
		case ImageFormatR8: components = 1; return "<unorm float>";
	}
	// A depth image that is read through a sampler and has no format listed above yields a single
	// float; every other case falls back to float4.
	if (type[4] == 1 && !storage) {
		components = 1;
		return "<float>";
	}
	return "<float4>";
}

// Arrays are unwrapped through their element type, at most 64 levels, to reach the image. Any type
// that is not an image, including one still nested after 64 levels, reports 4 components.
uint32_t ShaderSpirvHLSL::get_element_components(uint32_t id) const {
	Iterator type = get_target_type(id);
	for (uint32_t steps = 0; steps < 64 && is_array_opcode(type.get_opcode()); steps++) type = get_target_type(type[2]);
	if (type.get_opcode() != OpTypeImage) return 4;
	uint32_t components = 4;
	get_image_element(type, components);
	return components;
}

// Array wrappers are stripped first, so an array of textures gets its element's name; the array
// bounds are left to the caller. An empty String with a logged error signals a type HLSL cannot
// express here. Types this override does not handle fall through to ShaderSpirv::get_type.
String ShaderSpirvHLSL::get_type(uint32_t id, const Record *record) {
	Iterator type = get_target_type(id);
	if (type.is_end()) return ShaderSpirv::get_type(id, record);
	int32_t op = type.get_opcode();
	for (uint32_t steps = 0; steps < 64 && is_array_opcode(op); steps++) {
		type = get_target_type(type[2]);
		op = type.get_opcode();
	}
	// A combined image and sampler is accepted only over a buffer image, where it becomes a plain
	// Buffer<float4>; every other sampled image is refused.
	if (op == OpTypeSampledImage) {
		Iterator image = get_target_type(type[2]);
		if (image.get_opcode() == OpTypeImage && image[3] == DimBuffer) return String("Buffer<float4>");
		log_error("ShaderSpirvHLSL::get_type(): unknown sampler for \"%s\"\n", (id < records.size()) ? records[id].name.get() : "");
		return String();
	}
	if (op == OpTypeImage) {
		StringStack<64> ret;
		bool storage = type[7] != 1;
		uint32_t dim = type[3];
		Iterator sampled = get_target_type(type[2]);
		// Images of 16-bit or 64-bit elements are refused in both flavours, before the dimension
		// is looked at.
		if (sampled.get_opcode() == OpTypeInt && sampled[2] != 32) {
			log_error("ShaderSpirvHLSL::get_type(): unknown image type of %u-bit integers\n", sampled[2]);
			return String();
		}
		if (sampled.get_opcode() == OpTypeFloat && sampled[2] != 32) {
			log_error("ShaderSpirvHLSL::get_type(): unknown image type of %u-bit floats\n", sampled[2]);
			return String();
		}
		switch (dim) {
			case Dim1D: ret.append(storage ? "RWTexture1D" : "Texture1D"); break;
			case Dim2D: ret.append(storage ? "RWTexture2D" : "Texture2D"); break;
			case Dim3D: ret.append(storage ? "RWTexture3D" : "Texture3D"); break;
			// A storage cube has no RW cube type, so it becomes a 2D array. This is why the
			// arrayed flag below is skipped for it, which avoids a doubled Array suffix.
			case DimCube: ret.append(storage ? "RWTexture2DArray" : "TextureCube"); break;
			case DimBuffer: ret.append(storage ? "RWBuffer" : "Buffer"); break;
			default:
				log_error("ShaderSpirvHLSL::get_type(): unknown image dimension %u\n", dim);
				return String();
		}
		// Multisampling is accepted only for read-only 2D images, giving Texture2DMS, or
		// Texture2DMSArray when the image is also arrayed.
		if (type[6]) {
			if (storage || dim != Dim2D) {
				log_error("ShaderSpirvHLSL::get_type(): unknown multisampled image of dimension %u\n", dim);
				return String();
			}
			ret.append("MS");
		}
		// Arrayed 3D and buffer images have no HLSL form. An arrayed read-only 2D image with Rgba8
		// format ends up as Texture2DArray<unorm float4>.
		if (type[5] && !(storage && dim == DimCube)) {
			if (dim == Dim3D || dim == DimBuffer) {
				log_error("ShaderSpirvHLSL::get_type(): unknown arrayed image of dimension %u\n", dim);
				return String();
			}
			ret.append("Array");
		}
		uint32_t components = 0;
		const char *element = get_image_element(type, components);
		ret.append(element);
		return String(static_cast<StringStack<64> &&>(ret));
	}
	if (op == OpTypeSampler) {
		return String(images.is_compared_sampler(id) ? "SamplerComparisonState" : "SamplerState");
	}
	if (op == OpTypeRayQuery || op == OpTypeAccelerationStructure) {
		// shader model 6's alone
		if (!is_dxil()) {
			log_error("ShaderSpirvHLSL::get_type(): unknown opcode %u\n", static_cast<uint32_t>(op));
			return String();
		}
		return String(op == OpTypeRayQuery ? "RayQuery<RAY_FLAG_NONE>" : "RaytracingAccelerationStructure");
	}
	// get_target_base_type is given the type's own id so that the scalar under a vector or matrix
	// decides the name. Any width without a case leaves name null, for example 8-bit values, or
	// 64-bit integers on DXBC.
	if (op == OpTypeBool || op == OpTypeInt || op == OpTypeFloat || op == OpTypeVector || op == OpTypeMatrix) {
		Iterator scalar = get_target_base_type(type[1]);
		int32_t scalar_op = scalar.get_opcode();
		uint32_t width = scalar[2];
		const char *name = nullptr;
		if (scalar_op == OpTypeBool) {
			name = "bool";
		} else if (scalar_op == OpTypeFloat) {
			if (width == 32) name = "float";
			else if (width == 64) name = "double";
			else if (width == 16) name = is_dxil() ? "half" : "min16float";
		} else if (scalar_op == OpTypeInt) {
			bool is_signed = scalar[3] != 0;
			if (width == 32) name = is_signed ? "int" : "uint";
			else if (width == 64 && is_dxil()) name = is_signed ? "int64_t" : "uint64_t";
			else if (width == 16) name = is_dxil() ? (is_signed ? "int16_t" : "uint16_t") : (is_signed ? "min16int" : "min16uint");
		}
		if (name == nullptr) {
			log_error("ShaderSpirvHLSL::get_type(): unknown type %s\n", ShaderSpirv::get_type(type[1], nullptr).get());
			return String();
		}
		StringStack<64> ret;
		if (op == OpTypeMatrix) {
			// A Record passed in by the caller, such as a struct member's, takes precedence over
			// the record stored for id. Without either, no layout keyword is written.
			const Record *which = record ? record : (id < records.size() ? &records[id] : nullptr);
			// the module's ColMajor stores HLSL's rows (its columns) apart
			if (which && which->decorations.find(DecorationColMajor)) ret.append("row_major ");
			else if (which && which->decorations.find(DecorationRowMajor)) ret.append("column_major ");
			ret.append(get_matrix_type(type[1], name));
		} else if (op == OpTypeVector) {
			ret.append(name);
			ret.appendu32(type[3]);
		} else {
			ret.append(name);
		}
		return String(static_cast<StringStack<64> &&>(ret));
	}
	return ShaderSpirv::get_type(id, record);
}

// The returned prefix goes in front of a declaration. The entry point's id yields its stage
// attributes, and module-level variables yield a storage keyword. A record that belongs to another
// id, such as a member's, yields nothing.
String ShaderSpirvHLSL::get_storage(uint32_t id, const Record *record) {
	const Record *own = (id < records.size()) ? &records[id] : nullptr;
	if (record == nullptr) record = own;
	if (record == nullptr) return String();
	if (id == entry_id && record == own) {
		// the stage attributes of the entry point
		return get_stage_attributes();
	}
	// Only a real OpVariable whose own record is used gets a keyword. Storage buffers, images and
	// samplers get no prefix and are told apart by their type names alone.
	bool variable = own && record == own && find_target(id).get_opcode() == OpVariable;
	if (!variable) return String();
	switch (record->storage) {
		case StorageUniform:
		case StoragePushConstant:
			return String("cbuffer ");
		case StorageWorkgroup:
			return String("groupshared ");
		case StoragePrivate:
			return String("static ");
	}
	return String();
}

// The result is the HLSL semantic for a built-in in the current execution model. nullptr is
// returned where no case matches. An empty string is returned for built-ins that are accepted but
// given no semantic, such as PointSize.
const char *ShaderSpirvHLSL::get_system_value(uint32_t builtin, uint32_t storage) const {
	bool input = storage == StorageInput;
	// what a stage that makes vertices writes of each
	auto vertex_output = [](uint32_t value) -> const char * {
		switch (value) {
			case BuiltInPosition: return "SV_Position";
			case BuiltInPointSize: return "";
			case BuiltInClipDistance: return "SV_ClipDistance";
			case BuiltInCullDistance: return "SV_CullDistance";
			case BuiltInLayer: return "SV_RenderTargetArrayIndex";
			case BuiltInViewportIndex: return "SV_ViewportArrayIndex";
		}
		return nullptr;
	};
	auto group_input = [](uint32_t value) -> const char * {
		switch (value) {
			case BuiltInWorkgroupId: return "SV_GroupID";
			case BuiltInLocalInvocationId: return "SV_GroupThreadID";
			case BuiltInGlobalInvocationId: return "SV_DispatchThreadID";
			case BuiltInLocalInvocationIndex: return "SV_GroupIndex";
		}
		return nullptr;
	};
	switch (execution_model) {
		case ModelVertex:
			if (input) {
				switch (builtin) {
					case BuiltInVertexIndex: case BuiltInVertexId: return "SV_VertexID";
					case BuiltInInstanceIndex: case BuiltInInstanceId: return "SV_InstanceID";
				}
				return nullptr;
			}
			return vertex_output(builtin);
		case ModelTessellationControl:
			if (input) {
				switch (builtin) {
					case BuiltInPosition: return "SV_Position";
					case BuiltInInvocationId: return "SV_OutputControlPointID";
					case BuiltInPrimitiveId: return "SV_PrimitiveID";
				}
				return nullptr;
			}
			switch (builtin) {
				case BuiltInPosition: return "SV_Position";
				case BuiltInPointSize: return "";
				case BuiltInTessLevelOuter: return "SV_TessFactor";
				case BuiltInTessLevelInner: return "SV_InsideTessFactor";
			}
			return nullptr;
		case ModelTessellationEvaluation:
			if (input) {
				switch (builtin) {
					case BuiltInPosition: return "SV_Position";
					case BuiltInTessCoord: return "SV_DomainLocation";
					case BuiltInPrimitiveId: return "SV_PrimitiveID";
					case BuiltInTessLevelOuter: return "SV_TessFactor";
					case BuiltInTessLevelInner: return "SV_InsideTessFactor";
				}
				return nullptr;
			}
			return vertex_output(builtin);
		case ModelGeometry:
			if (input) {
				switch (builtin) {
					case BuiltInPosition: return "SV_Position";
					case BuiltInPrimitiveId: return "SV_PrimitiveID";
					case BuiltInInvocationId: return "SV_GSInstanceID";
				}
				return nullptr;
			}
			// A geometry stage may also write the primitive id, which is checked before the shared
			// vertex outputs.
			if (builtin == BuiltInPrimitiveId) return "SV_PrimitiveID";
			return vertex_output(builtin);
		case ModelFragment:
			if (input) {
				switch (builtin) {
					case BuiltInFragCoord: return "SV_Position";
					case BuiltInFrontFacing: return "SV_IsFrontFace";
					case BuiltInSampleId: return "SV_SampleIndex";
					// the position is the render target's of the sample's index
					case BuiltInSamplePosition: return "SV_SampleIndex";
					case BuiltInSampleMask: return "SV_Coverage";
					case BuiltInPrimitiveId: return "SV_PrimitiveID";
					case BuiltInLayer: return "SV_RenderTargetArrayIndex";
					case BuiltInViewportIndex: return "SV_ViewportArrayIndex";
					case BuiltInBaryCoord: case BuiltInBaryCoordNoPersp: return "SV_Barycentrics";
				}
				return nullptr;
			}
			switch (builtin) {
				case BuiltInFragDepth: return "SV_Depth";
				case BuiltInSampleMask: return "SV_Coverage";
				case BuiltInFragStencilRef: return "SV_StencilRef";
			}
			return nullptr;
		case ModelGLCompute:
		case ModelTask:
			// Compute and task stages map only their thread and group ids, and have no output
			// semantics.
			return input ? group_input(builtin) : nullptr;
		case ModelMesh:
			if (input) return group_input(builtin);
			switch (builtin) {
				case BuiltInPosition: return "SV_Position";
				case BuiltInPointSize: return "";
				case BuiltInClipDistance: return "SV_ClipDistance";
				case BuiltInCullDistance: return "SV_CullDistance";
				// Mesh primitive index arrays are accepted with no semantic.
				case BuiltInPrimitiveLineIndices: case BuiltInPrimitiveTriangleIndices: return "";
			}
			return nullptr;
	}
	return nullptr;
}

// This override gives semantics only to resource variables, as their register clause. Inputs,
// outputs and members all get an empty clause from this code.
String ShaderSpirvHLSL::get_semantic(uint32_t id, const Record *record) {
	const Record *own = (id < records.size()) ? &records[id] : nullptr;
	if (record == nullptr) record = own;
	if (record == nullptr) return String();
	// the registers of resources
	if (own && record == own && find_target(id).get_opcode() == OpVariable) {
		uint32_t storage = record->storage;
		// Workgroup, private, input and output variables fall through with no clause.
		if (storage == StorageUniformConstant || storage == StorageUniform || storage == StoragePushConstant || storage == StorageStorageBuffer) {
			return get_register(id);
		}
	}
	return String();
}

// The clause depends on a Register that has already been recorded for the variable; if there is
// none, nothing is emitted.
String ShaderSpirvHLSL::get_register(uint32_t variable) const {
	const Register *reg = registers.get(variable);
	if (reg == nullptr) return String();
	// The space is written only when it is non-zero, so letter t, number 3 and space 1 give " :
	// register(t3, space1)", while space 0 gives " : register(t3)".
	if (reg->space != 0) return String::format(" : register(%c%u, space%u)", reg->letter, reg->number, reg->space);
	return String::format(" : register(%c%u)", reg->letter, reg->number);
}

} // namespace Vexa
