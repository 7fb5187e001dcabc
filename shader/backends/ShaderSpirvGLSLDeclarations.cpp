// GLSL type names, the qualifier prefixes of variables and block members, the
// declarations that GLSL leaves out, image formats, the memory layouts of
// blocks and the bindings of resources.
//
// GL has no descriptor sets and no push constants: resources keep their
// bindings, two of one binding namespace on one binding are an error, and a
// push-constant block becomes a uniform block on the first free binding. A
// block whose member offsets or strides GLSL's layout rules do not give (and
// that an offset qualifier cannot give on the target) is an error: the memory
// layout never changes silently.
#include "shader/backends/ShaderSpirvGLSL.h"
#include "shader/ShaderSpirvNumbers.h"

#include "core/Sort.h"

#include <cstring>

namespace Vexa {

using namespace Spirv;

namespace {

// Pairs the internal spelling of a number, vector or matrix shape with its GLSL type name;
// get_type, get_integer_type_name and the base's type text are all matched against the internal
// field.
struct TypeName {
	const char *internal;
	const char *glsl;
};

// Internal names are the scalar kind and bit width, then "v" and the row count, then "m" and the
// column count: a matrix of three columns of 2-component float vectors is "f32v2m3", which maps to
// GLSL's column-first "mat3x2". Lookup is a linear scan, and a shape not listed here (an 8-bit
// integer, for one) has no GLSL name and is reported as unknown.
const TypeName type_names[] = {
	{"f32", "float"}, {"f32v2", "vec2"}, {"f32v3", "vec3"}, {"f32v4", "vec4"}, {"f32v2m2", "mat2"},
	{"f32v3m3", "mat3"}, {"f32v4m4", "mat4"}, {"f32v2m3", "mat3x2"}, {"f32v3m2", "mat2x3"}, {"f32v2m4", "mat4x2"},
	{"f32v4m2", "mat2x4"}, {"f32v3m4", "mat4x3"}, {"f32v4m3", "mat3x4"}, {"f64", "double"}, {"f64v2", "dvec2"},
	{"f64v3", "dvec3"}, {"f64v4", "dvec4"}, {"f64v2m2", "dmat2"}, {"f64v3m3", "dmat3"}, {"f64v4m4", "dmat4"},
	{"f64v2m3", "dmat3x2"}, {"f64v3m2", "dmat2x3"}, {"f64v2m4", "dmat4x2"}, {"f64v4m2", "dmat2x4"},
	{"f64v3m4", "dmat4x3"}, {"f64v4m3", "dmat3x4"}, {"f16", "float16_t"}, {"f16v2", "f16vec2"}, {"f16v3", "f16vec3"},
	{"f16v4", "f16vec4"}, {"f16v2m2", "f16mat2"}, {"f16v3m3", "f16mat3"}, {"f16v4m4", "f16mat4"},
	{"f16v2m3", "f16mat3x2"}, {"f16v3m2", "f16mat2x3"}, {"f16v2m4", "f16mat4x2"}, {"f16v4m2", "f16mat2x4"},
	{"f16v3m4", "f16mat4x3"}, {"f16v4m3", "f16mat3x4"}, {"i32", "int"}, {"i32v2", "ivec2"}, {"i32v3", "ivec3"},
	{"i32v4", "ivec4"}, {"i64", "int64_t"}, {"i64v2", "i64vec2"}, {"i64v3", "i64vec3"}, {"i64v4", "i64vec4"},
	{"i16", "int16_t"}, {"i16v2", "i16vec2"}, {"i16v3", "i16vec3"}, {"i16v4", "i16vec4"}, {"u32", "uint"},
	{"u32v2", "uvec2"}, {"u32v3", "uvec3"}, {"u32v4", "uvec4"}, {"u64", "uint64_t"}, {"u64v2", "u64vec2"},
	{"u64v3", "u64vec3"}, {"u64v4", "u64vec4"}, {"u16", "uint16_t"}, {"u16v2", "u16vec2"}, {"u16v3", "u16vec3"},
	{"u16v4", "u16vec4"}, {"b32", "bool"}, {"b32v2", "bvec2"}, {"b32v3", "bvec3"}, {"b32v4", "bvec4"},
};

} // namespace

// Resolves the id to its type, strips array layers and a sampled-image wrapper, then builds an
// opaque type name from the image's words, or an internal shape name that is looked up in
// type_names. Any other type takes the base's text, which is looked up too in case it is an
// internal shape name. Every failure logs an error and returns an empty String.
String ShaderSpirvGLSL::get_type(uint32_t id, const Record *record) {
	Iterator type = get_target_type(id);
	int32_t op = type.get_opcode();
	if (op == OpTypeArray || op == OpTypeRuntimeArray) {
		// Walks down through nested array element types (word 2) to the innermost non-array type,
		// at most 64 layers; a chain deeper than that leaves op an array opcode and falls through
		// to the base.
		for (uint32_t steps = 0; steps < 64 && (op == OpTypeArray || op == OpTypeRuntimeArray); steps++) {
			type = get_target_type(type[2]);
			op = type.get_opcode();
		}
	}
	bool sampler = op == OpTypeSampledImage;
	if (sampler) {
		type = get_target_type(type[2]);
		op = type.get_opcode();
	}
	// For OpTypeImage, word 2 is the sampled type, 3 the dimension, 4 depth, 5 arrayed, 6
	// multisampled, 7 sampled (1 for use with a sampler) and 8 the format, as SPIR-V lays them
	// out.
	if (op == OpTypeImage) {
		StringStack<64> ret;
		Iterator sampled = get_target_type(type[2]);
		// Only 32-bit integer and float sampled types have GLSL names: a signed integer gives the
		// 'i' prefix, an unsigned one 'u', and a float none.
		if (sampled.get_opcode() == OpTypeInt) {
			if (sampled[2] != 32) {
				log_error("ShaderSpirvGLSL::get_type(): unknown image type of %u-bit integers\n", sampled[2]);
				return String();
			}
			ret.append(sampled[3] ? 'i' : 'u');
		} else if (sampled.get_opcode() != OpTypeFloat || sampled[2] != 32) {
			log_error("ShaderSpirvGLSL::get_type(): unknown image sampled type\n");
			return String();
		}
		// A combined image-sampler is a sampler type even when the image's own sampled word is not
		// 1; otherwise a sampled word of 0 or 2 gives a storage image type.
		bool texture = type[7] == 1 || sampler;
		ret.append(texture ? "sampler" : "image");
		uint32_t dim = type[3];
		switch (dim) {
			case Dim1D:
				// ES has no one-dimensional images or textures, so Dim1D is accepted only on
				// desktop GL.
				if (is_es()) {
					log_error("ShaderSpirvGLSL::get_type(): unknown image dimension 1D\n");
					return String();
				}
				ret.append("1D");
				break;
			case Dim2D: ret.append("2D"); break;
			case Dim3D: ret.append("3D"); break;
			case DimCube: ret.append("Cube"); break;
			case DimBuffer: ret.append("Buffer"); break;
			default:
				log_error("ShaderSpirvGLSL::get_type(): unknown image dimension %u\n", dim);
				return String();
		}
		// The suffixes go dimension, MS, Array, Shadow: a 2D arrayed texture of signed integers
		// becomes "isampler2DArray", and a multisampled arrayed one "isampler2DMSArray".
		if (type[6]) ret.append("MS");
		if (type[5]) ret.append("Array");
		// a texture that depth comparisons sample is a shadow sampler
		if (texture && is_shadow_texture(id, type)) ret.append("Shadow");
		return String(static_cast<StringStack<64> &&>(ret));
	}
	// A standalone sampler gets no GLSL type here; the name in the message comes from the id's
	// record when it has one.
	if (op == OpTypeSampler) {
		log_error("ShaderSpirvGLSL::get_type(): unknown separate sampler %s\n", (id < records.size()) ? records[id].name.get() : "");
		return String();
	}
	if (op == OpTypeRayQuery || op == OpTypeAccelerationStructure) {
		log_error("ShaderSpirvGLSL::get_type(): unknown opcode %u\n", static_cast<uint32_t>(op));
		return String();
	}
	// the internal name of a number, vector or matrix type, looked up in the table
	if (op == OpTypeBool || op == OpTypeInt || op == OpTypeFloat || op == OpTypeVector || op == OpTypeMatrix) {
		StringStack<64> internal;
		Iterator scalar = type;
		uint32_t rows = 0;
		uint32_t columns = 0;
		// A matrix's column count is word 3 and its column type word 2; the column vector then
		// gives the row count.
		if (op == OpTypeMatrix) {
			columns = type[3];
			scalar = get_target_type(type[2]);
		}
		if (scalar.get_opcode() == OpTypeVector) {
			rows = scalar[3];
			scalar = get_target_type(scalar[2]);
		}
		int32_t scalar_op = scalar.get_opcode();
		// A signed 16-bit 3-component vector becomes "i16v3", found as "i16vec3"; a bool vector of
		// 2 becomes "b32v2", found as "bvec2".
		if (scalar_op == OpTypeBool) internal.append("b32");
		else if (scalar_op == OpTypeInt) internal.append(String::format(scalar[3] ? "i%u" : "u%u", scalar[2]));
		else if (scalar_op == OpTypeFloat) internal.append(String::format("f%u", scalar[2]));
		if (rows) internal.append(String::format("v%u", rows));
		if (columns) internal.append(String::format("m%u", columns));
		for (const TypeName &name : type_names) {
			if (internal == name.internal) return String(name.glsl);
		}
		log_error("ShaderSpirvGLSL::get_type(): unknown type %s\n", internal.get());
		return String();
	}
	// Structures, pointers and other types keep the base's spelling unless it matches an internal
	// shape name.
	String text = ShaderSpirv::get_type(id, record);
	for (const TypeName &name : type_names) {
		if (text == name.internal) return String(name.glsl);
	}
	return text;
}

String ShaderSpirvGLSL::get_integer_type_name(uint32_t type, bool is_signed) {
	// a shape the module does not declare comes back by its internal name
	String text = get_integer_type(type, is_signed);
	// The internal text is matched against type_names, so a spelling such as "u32v2" comes back as
	// "uvec2".
	for (const TypeName &name : type_names) {
		if (text == name.internal) return String(name.glsl);
	}
	return text;
}

// Maps a SPIR-V image format number to its GLSL layout qualifier by indexing names with it: 1
// gives "rgba32f" and 39 gives "r8ui". Format 0, the unknown format, has no entry.
String ShaderSpirvGLSL::get_format_name(uint32_t format) {
	static const char *const names[] = {
		nullptr, "rgba32f", "rgba16f", "r32f", "rgba8", "rgba8_snorm", "rg32f", "rg16f", "r11f_g11f_b10f", "r16f",
		"rgba16", "rgb10_a2", "rg16", "rg8", "r16", "r8", "rgba16_snorm", "rg16_snorm", "rg8_snorm", "r16_snorm",
		"r8_snorm", "rgba32i", "rgba16i", "rgba8i", "r32i", "rg32i", "rg16i", "rg8i", "r16i", "r8i", "rgba32ui",
		"rgba16ui", "rgba8ui", "r32ui", "rgb10_a2ui", "rg32ui", "rg16ui", "rg8ui", "r16ui", "r8ui",
	};
	// the formats that ES has
	static const uint32_t es_formats[] = {1, 2, 3, 4, 5, 21, 22, 23, 24, 30, 31, 32, 33};
	// The table has 40 entries, so formats 40 and above are errors like 0; each error returns an
	// empty String, which get_storage skips.
	if (format == 0 || format >= sizeof(names) / sizeof(names[0])) {
		log_error("ShaderSpirvGLSL::get_format_name(): unknown image format %u\n", format);
		return String();
	}
	if (is_es()) {
		bool found = false;
		// A linear scan of es_formats: format 6 ("rg32f") is not there, so on ES it logs an error
		// although desktop GL takes it.
		for (uint32_t es : es_formats) found = found || es == format;
		if (!found) {
			log_error("ShaderSpirvGLSL::get_format_name(): unknown image format %s\n", names[format]);
			return String();
		}
	}
	return String(names[format]);
}

// Builds the qualifier prefix of a declaration. The record is the id's own one unless one is
// passed; whether it points into records or into member records decides among three forms: a plain
// structure member, a block member, or a variable with layout items, interpolation, memory, patch
// and access qualifiers, a storage keyword and a precision.
String ShaderSpirvGLSL::get_storage(uint32_t id, const Record *record) {
	const Record *own = (id < records.size()) ? &records[id] : nullptr;
	if (record == nullptr) record = own;
	if (record == nullptr) return String();
	// The pointer comparison is the only test of whether the record is one of records; member
	// records live in members and so fail it.
	bool variable_record = records.size() != 0 && record >= &records[0] && record < &records[0] + records.size();
	const Map<uint32_t, uint32_t> &decorations = record->decorations;
	auto has = [&](uint32_t decoration) { return decorations.find(decoration) != nullptr; };
	StringStack<64> items;
	StringStack<64> qualifiers;
	// patch is written here only for variable records; block members with Patch are instead
	// gathered into one patch qualifier on the block variable below.
	auto interpolation = [&]() {
		if (has(DecorationInvariant)) qualifiers.append("invariant ");
		if (has(DecorationNoPerspective)) {
			qualifiers.append("noperspective ");
			if (is_es()) add_extension("GL_NV_shader_noperspective_interpolation");
		}
		if (has(DecorationFlat)) qualifiers.append("flat ");
		if (has(DecorationCentroid)) qualifiers.append("centroid ");
		if (has(DecorationSample)) qualifiers.append("sample ");
		if (has(DecorationPatch) && variable_record) qualifiers.append("patch ");
	};
	auto memory = [&]() {
		if (has(DecorationRestrict)) qualifiers.append("restrict ");
		if (has(DecorationVolatile)) qualifiers.append("volatile ");
		if (has(DecorationCoherent)) qualifiers.append("coherent ");
		if (has(DecorationNonWritable)) qualifiers.append("readonly ");
		if (has(DecorationNonReadable)) qualifiers.append("writeonly ");
	};
	// Every layout item ends in ", ", so size() - 2 drops the last separator: items "std140,
	// binding = 3, " give "layout(std140, binding = 3) ". Qualifiers, storage keyword and
	// precision follow in that order, each already ending in a space.
	auto finish = [&](const char *storage, const char *precision) {
		StringStack<64> ret;
		if (!items.empty()) {
			ret.append("layout(");
			ret.append(items.get(), items.size() - 2);
			ret.append(") ");
		}
		ret.append(qualifiers);
		if (storage) ret.append(storage);
		if (precision) ret.append(precision);
		return String(static_cast<StringStack<64> &&>(ret));
	};
	if (!variable_record && !is_block_member(record)) {
		// a plain structure's members take no qualifiers but a precision
		if (has(DecorationLocation) || has(DecorationComponent) || member_offsets.get(record) || (has(DecorationRowMajor) && get_target_type(id).get_opcode() == OpTypeMatrix) ||
			has(DecorationNoPerspective) || has(DecorationFlat) || has(DecorationCentroid) || has(DecorationSample) || has(DecorationInvariant)) {
			// The error is logged, but the member still gets its precision text, so the
			// declaration goes on without those qualifiers.
			log_error("ShaderSpirvGLSL::get_declaration(): unknown qualifier of structure member %s\n", record->name.get());
		}
		return String(has(DecorationRelaxedPrecision) ? "mediump " : "");
	}
	if (!variable_record) {
		// a member of a block: its layout, interpolation, memory and
		// precision qualifiers, never a storage class
		const uint32_t *offset = member_offsets.get(record);
		if (has(DecorationLocation)) items.append(String::format("location = %u, ", *decorations.get(DecorationLocation)));
		if (has(DecorationComponent)) items.append(String::format("component = %u, ", *decorations.get(DecorationComponent)));
		if (offset) items.append(String::format("offset = %u, ", *offset));
		// row_major is left out on a member of structure type and written on matrices and other
		// members.
		if (has(DecorationRowMajor) && get_target_type(id).get_opcode() != OpTypeStruct) items.append("row_major, ");
		interpolation();
		memory();
		return finish(nullptr, has(DecorationRelaxedPrecision) ? "mediump " : nullptr);
	}
	// only variables have a storage class; a structure or function has none
	if (own == nullptr || find_target(id).get_opcode() != OpVariable) {
		// When the id is not an OpVariable, only a record passed in for it that is not its own and
		// is not of function or private storage goes on to get a storage class.
		if (record == own || record->storage == StorageFunction || record->storage == StoragePrivate) return String();
	}
	uint32_t storage = record->storage;
	if (storage == StorageFunction) return String();
	// the variable whose record this is (an array's element is declared with it)
	uint32_t variable = static_cast<uint32_t>(record - &records[0]);
	Iterator layout = get_target_type(id);
	layout = get_element_type(layout);
	// buffer_block marks the older form of a storage buffer: a Uniform-class variable whose
	// structure carries BufferBlock. It takes std430 and the buffer keyword like a StorageBuffer
	// variable.
	bool buffer_block = layout.get_opcode() == OpTypeStruct && layout[1] < records.size() && records[layout[1]].decorations.find(DecorationBufferBlock);
	bool storage_buffer = storage == StorageStorageBuffer || (storage == StorageUniform && buffer_block);
	// An image whose sampled word is not 1 is a storage image, and gets a format and an access
	// qualifier below.
	bool storage_image = layout.get_opcode() == OpTypeImage && layout[7] != 1;
	if (storage_buffer) items.append("std430, ");
	else if (storage == StorageUniform || storage == StoragePushConstant) items.append("std140, ");
	if (has(DecorationRowMajor)) items.append("row_major, ");
	if (has(DecorationLocation)) items.append(String::format("location = %u, ", *decorations.get(DecorationLocation)));
	if (has(DecorationComponent)) items.append(String::format("component = %u, ", *decorations.get(DecorationComponent)));
	if (has(DecorationIndex)) {
		items.append(String::format("index = %u, ", *decorations.get(DecorationIndex)));
		if (is_es()) add_extension("GL_EXT_blend_func_extended");
	}
	if (storage == StoragePushConstant) {
		const uint32_t *binding = bindings.push.get(layout[1]);
		if (binding) {
			items.append(String::format("binding = %u, ", *binding));
			// the line is written once, whenever the declaration is made
			if (!push_pragmas.find(*binding)) {
				push_pragmas.insert(*binding);
				pragmas.append(String::format("#pragma uniform(%s, %u)\n", get_resource_name(variable).get(), *binding));
			}
		}
	} else if (has(DecorationBinding)) {
		// A binding moved by the GL binding assignment takes the place of the module's own.
		const uint32_t *moved = bindings.moved.get(variable);
		items.append(String::format("binding = %u, ", moved ? *moved : get_resource_binding(variable)));
	}
	if (storage_image) {
		uint32_t format = layout[8];
		// A known format goes into the layout; the unknown format (0) is allowed on desktop, where
		// reading such an image needs an extension below, and is an error on ES.
		if (format != 0) {
			String name = get_format_name(format);
			if (!name.empty()) {
				items.append(name);
				items.append(", ");
			}
		} else if (is_es()) {
			log_error("ShaderSpirvGLSL::get_storage(): unknown image format Unknown of %s\n", record->name.get());
		}
	}
	interpolation();
	memory();
	// The block-wide patch test skips a variable already decorated Patch, whose qualifier
	// interpolation() wrote, and structures with no members, for which the loop would give true.
	if (!has(DecorationPatch) && layout.get_opcode() == OpTypeStruct && layout[1] < members.size() && members[layout[1]].size() != 0 &&
		(storage == StorageInput || storage == StorageOutput)) {
		// a block of patch members is a patch block
		bool patch = true;
		for (uint32_t k = 0; k < members[layout[1]].size(); k++) patch = patch && members[layout[1]][k].decorations.find(DecorationPatch);
		if (patch) qualifiers.append("patch ");
	}
	// A storage image the functions only read gets readonly, one only written gets writeonly, one
	// never used gets readonly on ES and nothing on desktop, and one read and written on ES is an
	// error unless its format is r32f, r32i or r32ui.
	if (storage_image && !has(DecorationNonWritable) && !has(DecorationNonReadable)) {
		// the access that the functions make of it, where the module does not say
		const uint32_t *access = resource_uses.get_image_access().get(variable);
		uint32_t uses = access ? *access : 0;
		if (uses == ImageRead || (uses == 0 && is_es())) qualifiers.append("readonly ");
		else if (uses == ImageWrite) qualifiers.append("writeonly ");
		else if (is_es() && uses == (ImageRead | ImageWrite) && layout[8] != ImageFormatR32f && layout[8] != ImageFormatR32i && layout[8] != ImageFormatR32ui) {
			log_error("ShaderSpirvGLSL::get_storage(): unknown access of image %s that is read and written\n", record->name.get());
		} else if (!is_es() && layout[8] == ImageFormatUnknown && (uses & ImageRead)) {
			add_extension("GL_EXT_shader_image_load_formatted");
		}
	}
	const char *keyword = nullptr;
	switch (storage) {
		case StorageUniformConstant: keyword = "uniform "; break;
		case StorageStorageBuffer: keyword = "buffer "; break;
		// A Uniform variable is a uniform block unless its structure carries BufferBlock.
		case StorageUniform: keyword = buffer_block ? "buffer " : "uniform "; break;
		case StorageInput: keyword = "in "; break;
		case StorageOutput: keyword = "out "; break;
		case StorageWorkgroup: keyword = "shared "; break;
		case StoragePushConstant: keyword = "uniform "; break;
		// Private variables are plain globals with no storage keyword; an unlisted class logs an
		// error and the text is still returned without one.
		case StoragePrivate: break;
		default:
			log_error("ShaderSpirvGLSL::get_storage(): unknown storage class %u of %s\n", storage, record->name.get());
			break;
	}
	// RelaxedPrecision gives mediump; otherwise UniformConstant variables (textures and images)
	// are highp and the rest get no precision.
	const char *precision = has(DecorationRelaxedPrecision) ? "mediump " : (storage == StorageUniformConstant) ? "highp " : nullptr;
	return finish(keyword, precision);
}

// Declares a variable or member, handling the GLSL-only cases first and passing the rest to the
// base: no type, a separate sampler, an opaque variable outside UniformConstant, an empty
// structure, an interface that fails check_interface, and a push-constant block, written out as a
// uniform block.
String ShaderSpirvGLSL::get_declaration(uint32_t id, const Record *record) {
	Iterator type = get_target_type(id);
	if (type.is_end()) return ShaderSpirv::get_declaration(id, record);
	const Record *own = (id < records.size()) ? &records[id] : nullptr;
	const Record *which = record ? record : own;
	int32_t op = type.get_opcode();
	Iterator element = type;
	element = get_element_type(element);
	// separate samplers travel in the pragma lines of their textures
	if (element.get_opcode() == OpTypeSampler && which && which->storage == StorageUniformConstant) return String();
	int32_t element_op = element.get_opcode();
	// Textures and images are only declared as uniforms; an opaque type in any other storage class
	// is an error with no text.
	if (which && which->storage != StorageUniformConstant && (element_op == OpTypeSampler || element_op == OpTypeImage || element_op == OpTypeSampledImage)) {
		log_error("ShaderSpirvGLSL::get_declaration(): unknown opaque variable %s\n", which->name.get());
		return String();
	}
	// A word count of 2 is a structure with no members: as an input or output it is left out
	// without a message, anywhere else it is an error.
	if (op == OpTypeStruct && which && (which->storage == StorageInput || which->storage == StorageOutput) && type.get_size() == 2) return String();
	if (op == OpTypeStruct && type.get_size() == 2) {
		log_error("ShaderSpirvGLSL::get_declaration(): unknown empty structure %s\n", records[type[1]].name.get());
		return String();
	}
	if (which && variable_of(which) != ~0u && (which->storage == StorageInput || which->storage == StorageOutput)) {
		uint32_t variable = variable_of(which);
		// check_interface logs its own error, so a failing input or output just gives no
		// declaration.
		if (!check_interface(variable)) return String();
	}
	if (op == OpTypeStruct && which && which->storage == StoragePushConstant && type[1] < members.size()) {
		// a uniform block in GL
		uint32_t structure = type[1];
		StringStack<64> ret(get_storage(id, which));
		ret.append(get_structure_name(structure, which));
		ret.append(" {\n");
		// Members are declared through get_declaration with their member records, so each gets its
		// offset and precision from get_storage; the loop stops at whichever of the member records
		// and the member type words ends first.
		for (uint32_t k = 0; k < members[structure].size() && k + 2 < type.get_size(); k++) {
			ret.append('\t');
			ret.append(get_declaration(type[k + 2], &members[structure][k]));
			ret.append(";\n");
		}
		ret.append('}');
		if (!which->name.empty()) {
			ret.append(' ');
			ret.append(which->name);
		}
		return String(static_cast<StringStack<64> &&>(ret));
	}
	return ShaderSpirv::get_declaration(id, record);
}

// GLSL functions take no prefix.
String ShaderSpirvGLSL::get_function_prefix(uint32_t) {
	return String();
}

// Opaque parameters: only combined textures pass, declared by value with their array suffix and,
// on ES, highp; separate samplers and storage images are errors. Other parameters must pass
// check_pointer_parameter, then take the base's form.
String ShaderSpirvGLSL::get_parameter_declaration(uint32_t parameter, uint32_t type, bool pointer, bool read) {
	Iterator pointee = get_target_type(type);
	Iterator element = pointee;
	element = get_element_type(element);
	int32_t op = element.get_opcode();
	if (op == OpTypeImage || op == OpTypeSampler || op == OpTypeSampledImage) {
		// opaque values go in as they are
		if (op == OpTypeSampler || (op == OpTypeImage && element[7] != 1)) {
			log_error("ShaderSpirvGLSL::get_functions(): unknown %s parameter %s\n", op == OpTypeSampler ? "sampler" : "image", records[parameter].name.get());
			return String();
		}
		StringStack<64> ret(is_es() ? "highp " : "");
		ret.append(get_type(type, nullptr));
		ret.append(' ');
		ret.append(records[parameter].name);
		ret.append(get_array_suffix(type));
		return String(static_cast<StringStack<64> &&>(ret));
	}
	if (!check_pointer_parameter("ShaderSpirvGLSL::get_functions()", parameter, type, pointer)) return String();
	return ShaderSpirv::get_parameter_declaration(parameter, type, pointer, read);
}

// Returns false after logging for an input or output GLSL cannot declare: structures as vertex
// inputs or fragment outputs, arrays as vertex inputs on ES, ES structures that are not blocks
// when they hold structures or arrays or are arrayed in the wrong stage, and Component decorations
// on ES.
bool ShaderSpirvGLSL::check_interface(uint32_t variable) {
	// what GLSL takes of inputs and outputs
	const Record &record = records[variable];
	Iterator type = get_target_type(variable);
	bool array = is_array_opcode(type.get_opcode());
	Iterator element = type;
	element = get_element_type(element);
	bool structure = element.get_opcode() == OpTypeStruct;
	bool block = structure && element[1] < records.size() && records[element[1]].decorations.find(DecorationBlock);
	bool input = record.storage == StorageInput;
	const char *problem = nullptr;
	if (execution_model == ModelVertex && input && (structure || (array && is_es()))) problem = "vertex input";
	else if (execution_model == ModelFragment && !input && structure) problem = "fragment output";
	else if (is_es() && structure && !block) {
		// ES takes plain structures only of scalars, vectors and matrices,
		// and no arrays of them between vertex and fragment shaders
		for (uint32_t k = 2; k < element.get_size() && problem == nullptr; k++) {
			int32_t member = get_target(element[k]).get_opcode();
			if (member == OpTypeStruct || is_array_opcode(member)) problem = "structure";
		}
		// Stages other than vertex and fragment are treated as having per-vertex interface arrays,
		// so there an array of structures is allowed once, but an input array whose element is
		// itself an array is not.
		bool arrayed_stage = execution_model != ModelVertex && execution_model != ModelFragment;
		if (array && !arrayed_stage) problem = "array of structures";
		// nor, of a vertex, an array of them
		if (arrayed_stage && input && array && is_array_opcode(get_target_type(type[2]).get_opcode())) problem = "array of structures";
	}
	if (problem == nullptr && is_es() && record.decorations.find(DecorationComponent)) problem = "component";
	if (problem) {
		log_error("ShaderSpirvGLSL::get_declaration(): unknown %s %s\n", problem, record.name.get());
		return false;
	}
	return true;
}

// Builds block_members once, on the first call, from the member records of every structure
// decorated Block or BufferBlock. It holds pointers into members, so members must be filled before
// the first call and must not change after it.
bool ShaderSpirvGLSL::is_block_member(const Record *record) {
	if (!block_members_built) {
		block_members_built = true;
		for (uint32_t structure = 0; structure < members.size() && structure < records.size(); structure++) {
			const Map<uint32_t, uint32_t> &decorations = records[structure].decorations;
			if (!decorations.find(DecorationBlock) && !decorations.find(DecorationBufferBlock)) continue;
			for (uint32_t k = 0; k < members[structure].size(); k++) block_members.insert(&members[structure][k]);
		}
	}
	return block_members.find(record) != nullptr;
}

void ShaderSpirvGLSL::check_bindings() {
	assign_gl_bindings({"ShaderSpirvGLSL::get_source()", "ShaderSpirvGLSL::get_declaration()"}, !is_es(), bindings, &member_offsets);
	// GLSL's compilers keep a binding below 65535 (texture units have a
	// lower bound of their own, past which the assignment says they are)
	const uint32_t most = 65535;
	for (uint32_t i = 0; i < bindings.resources.size(); i++) {
		const ResourceBinding &entry = bindings.resources[i];
		// Resources in GLTextureUnits are skipped here; any other binding of 65535 or more logs an
		// error but stays assigned.
		if (entry.space == GLTextureUnits || entry.assigned < most) continue;
		log_error("ShaderSpirvGLSL::get_source(): unknown binding %u of %s, past the %u bindings of GLSL\n", entry.assigned, get_resource_name(entry.variable).get(), most);
	}
	pragmas.append(get_moved_binding_pragmas(bindings));
}

// GLSL declares a texture either as a shadow sampler or not, so one sampled both with and without
// a depth reference has no single declaration.
void ShaderSpirvGLSL::check_texture_sampling() {
	for (auto it = resource_uses.get_texture_sampling().begin(); it != resource_uses.get_texture_sampling().end(); ++it) {
		if (it->value == (TextureCompared | TextureUncompared)) {
			log_error("ShaderSpirvGLSL::get_source(): unknown texture %s sampled with and without depth comparison\n", records[it->key].name.get());
		}
	}
}

// Decides between the Shadow and plain sampler types by sampling use first and the depth word (4)
// second: compared-only is shadow whatever the word, depth 1 with no recorded sampling is shadow,
// and depth 1 sampled only without comparison is plain, as is depth 0 or 2 unless compared.
bool ShaderSpirvGLSL::is_shadow_texture(uint32_t id, const Iterator &image) const {
	// an image type marked depth that is never compared is a plain texture
	const uint32_t *uses = resource_uses.get_texture_sampling().get(id);
	uint32_t sampling = uses ? *uses : 0;
	return sampling == TextureCompared || (image[4] == 1 && sampling != TextureUncompared);
}

} // namespace Vexa
