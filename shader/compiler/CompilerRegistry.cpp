// The type registry: every SPIR-V type of a module is made here, once, keyed
// by its text in the type-name map, with its component types declared before
// it and the capabilities it needs added; and the target map, which records
// for every result id its type, type flags and array length.
//
// A module may not declare the same non-aggregate type twice, so names that
// describe one type ("b16" and "b32", an image reached under two names) all
// lead to the id of the first: they are entered as further keys of it.
#include "shader/compiler/Compiler.h"

#include "core/Error.h"
#include "core/Log.h"
#include "shader/ShaderSpirvNumbers.h"

namespace Vexa {

namespace {

bool starts_with_any(const String &name, std::initializer_list<const char *> prefixes) {
	for (const char *prefix : prefixes) {
		if (name.startsWith(prefix)) return true;
	}
	return false;
}

} // namespace

// Forwards a C string to the String overload, so literal names share its lookup and its cache.
uint32_t Compiler::add_type(const char *name, uint32_t length, Scope *scope) {
	return add_type(String(name), length, scope);
}

// Turns the flags back into their canonical name and registers that, so a flags word and its
// spelled name reach the same id.
uint32_t Compiler::add_type(uint32_t flags) {
	return add_type(get_type_name(flags));
}

// On a hit the cached id returns before any opcode is emitted; on a miss the element types are
// registered first and the new type is cached under key. For example, ("f32", 4) looks up
// "f32[4]", and on a miss it makes "f32" and then an array of it.
uint32_t Compiler::add_type(const String &name, uint32_t length, Scope *scope) {
	String key = name;
	if (length != ~0u) key.append(String::format("[%u]", length));
	if (uint32_t *id = types.get(key)) return *id;

	// arrays
	if (length != ~0u) return add_array_type(key, add_type(name, ~0u, scope), length);

	// a name that carries its array suffix: "[]" is a runtime array
	if (name.size() > 2 && name.fromBack(0) == ']') {
		// The last '[' is the split point, so "f32[8]" splits into "f32" and "8"; a '[' at index 0
		// leaves no element name, so it is refused.
		uint32_t open = name.rfind('[');
		if (open == ~0u || open == 0) throwError("can't add %s type\n", name.get());
		uint32_t size = 0;
		uint32_t digits = 0;
		// "f32[]" leaves nothing between the brackets, so size stays 0 and a runtime array is made
		// under "f32[0]". The digit count must cover the whole bracket text: "f32[8x]" reads one
		// digit where two are expected and is refused. A size of 0 or ~0u is refused because those
		// values mean a runtime array and no array.
		if (open + 2 < name.size()) {
			size = name.tou32(10, open + 1, &digits);
			if (digits != name.size() - open - 2 || size == 0 || size == ~0u) throwError("can't add %s type\n", name.get());
		}
		// The spelled name, such as "f32[]", becomes a further key of the id made under the
		// numeric key.
		uint32_t id = add_type(name.substr(0, open), size, scope);
		types.insert(key, id);
		return id;
	}
	// A '[' anywhere other than a trailing suffix, as in "f32[2]x", is refused.
	if (name.find('[') != ~0u) throwError("can't add %s type\n", name.get());

	uint32_t id = ~0u;
	uint32_t element = ~0u;
	uint32_t flags = 0;
	// Image and texture names keep their own keys in add_image_type, even when a structure of that
	// name is in scope.
	if (name.startsWith("image") || name.startsWith("texture")) return add_image_type(name);
	// samplerShadow emits nothing of its own: it is another key of the plain sampler's id.
	if (name == "samplerShadow") {
		id = add_type("sampler");
		types.insert(key, id);
		return id;
	}
	// A structure found in scope returns its id directly, and nothing is entered in the type map
	// for it.
	if (scope != nullptr) {
		uint32_t index = find_structure(name, scope);
		if (index != ~0u) return structures[index].id;
	}
	if (name == "void") {
		id = next_id++;
		add_module_opcode(Spirv::OpTypeVoid, {id});
		flags = TypeVoid;
	} else if (name == "sampler") {
		id = next_id++;
		add_module_opcode(Spirv::OpTypeSampler, {id});
		flags = TypeSampler;
	} else if (name.startsWith("sampler")) {
		// "sampler2D" resolves the image "texture2D" and wraps it. The "%u_sampled" key lets every
		// name that reaches the same image share one OpTypeSampledImage.
		uint32_t image = add_image_type(name.replace("sampler", "texture"));
		// one sampled-image type per image, whatever name led to it
		String sampled = String::format("%u_sampled", image);
		if (uint32_t *known = types.get(sampled)) {
			types.insert(key, *known);
			return *known;
		}
		id = next_id++;
		add_module_opcode(Spirv::OpTypeSampledImage, {id, image});
		// The sampled image inherits the image's dimension, kind and width flags, and its target
		// type is the image itself.
		flags = get_target_flags(image) | TypeSampled;
		element = image;
		types.insert(sampled, id);
	} else if (name == "accelerationStructure") {
		id = next_id++;
		add_module_opcode(Spirv::OpTypeAccelerationStructure, {id});
		flags = TypeAccelerationStructure;
	} else if (name == "rayQuery") {
		id = next_id++;
		add_module_opcode(Spirv::OpTypeRayQuery, {id});
		flags = TypeRayQuery;
	} else {
		// numeric types: refused like unknown names, except that the message
		// is the registry's
		try {
			// Unknown names make get_type_flags throw a String, which is caught and rethrown with
			// the registry's message.
			flags = get_type_flags(name);
		} catch (const String &) {
			throwError("can't add %s type\n", name.get());
		}
		// A spelling that parses to the flags of another canonical name gets no opcode of its own.
		// The canonical type is made, or found, and this name is entered as an extra key of it.
		String canonical = get_type_name(flags);
		if (canonical != name) {
			id = add_type(canonical);
			types.insert(key, id);
			return id;
		}
		// Without a 16 or 32 bit the width is 64. Bool ignores the width.
		uint32_t width = (flags & Type16) ? 16 : (flags & Type32) ? 32 : 64;
		if (flags & TypeMatrixMask) {
			// The component type is registered before the matrix, so its id is declared earlier in
			// the module. get_column_count gives the column operand.
			element = add_type(get_type_name(flags & ~TypeMatrixMask));
			id = next_id++;
			add_module_opcode(Spirv::OpTypeMatrix, {id, element, get_column_count(flags)});
		} else if (flags & TypeVectorMask) {
			element = add_type(get_type_name(flags & ~TypeVectorMask));
			id = next_id++;
			add_module_opcode(Spirv::OpTypeVector, {id, element, get_vector_size(flags)});
		} else if (flags & TypeFloat) {
			id = next_id++;
			add_module_opcode(Spirv::OpTypeFloat, {id, width});
		} else if (flags & (TypeUint | TypeInt)) {
			id = next_id++;
			// The signedness operand is 0 for TypeUint and 1 for TypeInt.
			add_module_opcode(Spirv::OpTypeInt, {id, width, (flags & TypeUint) ? 0u : 1u});
		} else {
			// A numeric name with no matrix, vector, float or integer kind becomes bool.
			id = next_id++;
			add_module_opcode(Spirv::OpTypeBool, {id});
		}
	}

	// A type flagged both float and integer counts as float here, so it adds only float
	// capabilities.
	bool integer = (flags & (TypeUint | TypeInt)) != 0 && (flags & TypeFloat) == 0;
	if (integer && (flags & Type16)) capabilities.insert(Spirv::CapabilityInt16);
	if ((flags & TypeFloat) && (flags & Type16)) capabilities.insert(Spirv::CapabilityFloat16);
	if (integer && (flags & Type64)) capabilities.insert(Spirv::CapabilityInt64);
	if ((flags & TypeFloat) && (flags & Type64)) capabilities.insert(Spirv::CapabilityFloat64);
	// an acceleration structure is traced in the ray-tracing stages and
	// queried in the others, each with a capability of its own
	if (flags & TypeAccelerationStructure) {
		// The stage in effect when the type is first made decides the capability, because later
		// requests return from the cache above.
		capabilities.insert(is_tracing_stage() ? Spirv::CapabilityRayTracing : Spirv::CapabilityRayQuery);
	}
	if (flags & TypeRayQuery) capabilities.insert(Spirv::CapabilityRayQuery);

	types.insert(key, id);
	// Scalars and opaque types are their own target type, so get_target_type of "f32" gives the
	// "f32" id.
	set_target(id, element == ~0u ? id : element, flags);
	return id;
}

uint32_t Compiler::add_image_type(const String &name, uint32_t format) {
	String key = name;
	// The format suffix keeps a formatted image separate from the same name without a format.
	if (format != ~0u) key.append(String::format("_format_%u", format));
	if (uint32_t *id = types.get(key)) return *id;

	uint32_t flags = 0;
	uint32_t dim = 0;
	// The first matching prefix sets the dimension operand and flag. Any other name throws.
	if (starts_with_any(name, {"image2D", "texture2D"})) {
		dim = 1;
		flags = TypeImage2D;
	} else if (starts_with_any(name, {"image3D", "texture3D"})) {
		dim = 2;
		flags = TypeImage3D;
	} else if (starts_with_any(name, {"imageCube", "textureCube"})) {
		dim = 3;
		flags = TypeImageCube;
	} else if (starts_with_any(name, {"imageBuffer", "textureBuffer"})) {
		dim = Spirv::DimBuffer;
		flags = TypeImageBuffer;
	} else {
		throwError("can't add %s image\n", name.get());
	}
	if (format != ~0u) flags |= TypeImageFormat;

	// The letter after the dimension picks the kind: "image2DU" is unsigned, "texture3DI" signed,
	// and everything else float.
	uint32_t kind = TypeFloat;
	if (starts_with_any(name, {"image2DI", "image3DI", "imageCubeI", "imageBufferI", "texture2DI", "texture3DI", "textureCubeI", "textureBufferI"})) kind = TypeInt;
	else if (starts_with_any(name, {"image2DU", "image3DU", "imageCubeU", "imageBufferU", "texture2DU", "texture3DU", "textureCubeU", "textureBufferU"})) kind = TypeUint;

	// the image formats end at R64i; those from Rgba32i to R8i and R64i hold
	// signed, those from Rgba32ui to R64ui unsigned integers
	if (format != ~0u) {
		bool is_signed = (format >= Spirv::ImageFormatRgba32i && format <= Spirv::ImageFormatR8i) || format == Spirv::ImageFormatR64i;
		bool is_unsigned = (format >= Spirv::ImageFormatRgba32ui && format <= Spirv::ImageFormatR64ui);
		// For example, an "image2D" with an R64i format is refused because its kind is float, not
		// int.
		if (format > Spirv::ImageFormatR64i || (is_signed && kind != TypeInt) || (is_unsigned && kind != TypeUint)) {
			throwError("invalid format %u for %s image\n", format, name.get());
		}
	}

	// These are substring tests anywhere in the name, so "texture2DArrayShadow" is both arrayed
	// and depth.
	bool arrayed = name.contains("Array");
	bool depth = name.contains("Shadow");
	bool multisampled = name.contains("MS");
	bool texture = name.contains("texture");
	if (arrayed) flags |= TypeImageArray;
	if (depth) flags |= TypeImageShadow;
	if (multisampled) flags |= TypeImageMS;
	if (texture) flags |= TypeTexture;

	// Sampled ("texture") and storage ("image") variants need different capabilities for the same
	// shape.
	if (dim == Spirv::DimCube && arrayed) capabilities.insert(texture ? Spirv::CapabilitySampledCubeArray : Spirv::CapabilityImageCubeArray);
	if (dim == Spirv::Dim2D && arrayed && multisampled && !texture) capabilities.insert(Spirv::CapabilityImageMSArray);
	if (multisampled && !texture) capabilities.insert(Spirv::CapabilityStorageImageMultisample);
	if (dim == Spirv::DimBuffer) capabilities.insert(texture ? Spirv::CapabilitySampledBuffer : Spirv::CapabilityImageBuffer);
	// A "64" anywhere in the name, or a 64-bit integer format, makes the sampled type 64-bit.
	// Every other image is 32-bit.
	if (name.contains("64") || format == Spirv::ImageFormatR64ui || format == Spirv::ImageFormatR64i) {
		capabilities.insert(Spirv::CapabilityInt64Image);
		flags |= Type64;
	} else {
		flags |= Type32;
	}
	// A missing format (~0u) lies in none of these ranges, so it adds nothing here.
	if ((format >= 6 && format <= 20) || (format >= 25 && format <= 29) || (format >= 34 && format <= 41)) {
		capabilities.insert(Spirv::CapabilityStorageImageExtendedFormats);
	}
	flags |= kind;

	// The sampled type is built from kind and width: "image2DU" registers the 32-bit unsigned
	// scalar.
	uint32_t sampled_type = add_type(get_type_name(kind | (flags & TypeWidthMask)));
	uint32_t image_format = (format == ~0u) ? 0 : format;

	// one type per set of operands, whatever name led to it
	String operands = String::format("%u_image_%u_%u_%u_%u_%u_%u", sampled_type, dim, depth ? 1 : 0, arrayed ? 1 : 0, multisampled ? 1 : 0,
		texture ? 1 : 2, image_format);
	// Different names whose operands match share one OpTypeImage, and the new name becomes a
	// further key of it.
	if (uint32_t *known = types.get(operands)) {
		types.insert(key, *known);
		return *known;
	}

	uint32_t id = next_id++;
	// The Sampled operand is 1 for textures and 2 for storage images, following the SPIR-V
	// encoding.
	add_module_opcode(Spirv::OpTypeImage,
		{id, sampled_type, dim, depth ? 1u : 0u, arrayed ? 1u : 0u, multisampled ? 1u : 0u, texture ? 1u : 2u, image_format});
	types.insert(key, id);
	types.insert(operands, id);
	// An image's target type is its sampled scalar, so callers read the texel type through
	// get_target_type.
	set_target(id, sampled_type, flags);
	return id;
}

uint32_t Compiler::add_array_type(const String &key, uint32_t element, uint32_t length) {
	uint32_t id = 0;
	// Length 0 gives a runtime array. Otherwise the length becomes a u32 constant, which is made
	// first so that OpTypeArray can refer to it.
	if (length == 0) {
		id = next_id++;
		add_module_opcode(Spirv::OpTypeRuntimeArray, {id, element});
	} else {
		uint32_t size = add_constant("u32", length);
		id = next_id++;
		add_module_opcode(Spirv::OpTypeArray, {id, element, size});
	}
	types.insert(key, id);
	// Sized arrays get TypeRuntimeArray too, and the length is not stored in this target.
	set_target(id, element, get_target_flags(element) | TypeRuntimeArray | TypeComposite);
	return id;
}

uint32_t Compiler::add_strided_array(uint32_t element, uint32_t length, uint32_t stride) {
	// The stride is part of the key, so equal element types and lengths with different strides get
	// distinct array ids. Each id keeps its own stride in array_strides.
	String key = String::format("%u[%u]/%u", element, length, stride);
	if (uint32_t *id = types.get(key)) return *id;
	uint32_t id = add_array_type(key, element, length);
	array_strides.insert(id, stride);
	return id;
}

uint32_t Compiler::add_pointer_type(uint32_t type, uint32_t length, uint32_t storage) {
	if (storage == ~0u) throwError("invalid storage class\n");
	// Pointers are cached per pointee and storage class, plus the array length when one is given.
	String key = String::format("%u_ptr_%u", type, storage);
	if (length != ~0u) key.append(String::format("[%u]", length));
	if (uint32_t *id = types.get(key)) return *id;
	// the storage class word is rewritten when the module is assembled for a
	// version without the StorageBuffer class
	if (storage == Spirv::StorageStorageBuffer) storage_pointers.append(words.size());
	uint32_t id = next_id++;
	add_module_opcode(Spirv::OpTypePointer, {id, storage, type});
	types.insert(key, id);
	// A pointer's target type is its pointee, and its flags are the pointee's plus TypePointer.
	set_target(id, type, get_target_flags(type) | TypePointer);
	return id;
}

void Compiler::add_target(uint32_t id, uint32_t type, uint32_t length) {
	// The flags are copied from the type's own target, so the type must already be registered.
	// Otherwise get_target_flags logs an error and the flags are 0.
	targets.insert(id, Target(type, get_target_flags(type), length));
}

void Compiler::set_target(uint32_t id, uint32_t type, uint32_t flags, uint32_t length) {
	targets.insert(id, Target(type, flags, length));
}

uint32_t Compiler::get_target_type(uint32_t id) const {
	if (const Target *target = targets.get(id)) return target->type;
	// An unknown id is logged, not thrown. The getters return a neutral value instead: 0 here and
	// for flags and components, ~0u (no array) for the length.
	Log::printf(Log::Error, "Compiler::get_target_type(): invalid target %u\n", id);
	return 0;
}

uint32_t Compiler::get_target_flags(uint32_t id) const {
	if (const Target *target = targets.get(id)) return target->flags;
	Log::printf(Log::Error, "Compiler::get_target_flags(): invalid target %u\n", id);
	return 0;
}

uint32_t Compiler::get_target_length(uint32_t id) const {
	if (const Target *target = targets.get(id)) return target->length;
	Log::printf(Log::Error, "Compiler::get_target_length(): invalid target %u\n", id);
	return ~0u;
}

uint32_t Compiler::get_target_components(uint32_t id) const {
	if (const Target *target = targets.get(id)) return get_type_components(target->flags);
	Log::printf(Log::Error, "Compiler::get_target_components(): invalid target %u\n", id);
	return 0;
}

String Compiler::get_target_type_name(uint32_t id) const {
	const Target *target = targets.get(id);
	if (target == nullptr) {
		Log::printf(Log::Error, "Compiler::get_target_type_name(): invalid target %u\n", id);
		return String();
	}
	// Types other than structures are named from their flags. Structures are found through the
	// structure table by id.
	if ((target->flags & TypeStructure) == 0) return get_type_name(target->flags);
	// an array of structures leads through its array type to the structure
	uint32_t structure = target->type;
	if (target->flags & TypeRuntimeArray) structure = get_target_type(structure);
	String ret = structures[get_structure(structure)].name;
	// "[]" is appended for any array, sized or not, so an array of a structure Light reads as
	// "Light[]".
	if (target->flags & TypeRuntimeArray) ret.append("[]");
	return ret;
}

} // namespace Vexa
