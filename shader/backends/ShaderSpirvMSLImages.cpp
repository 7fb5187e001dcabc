// Metal textures and samplers. Metal keeps a texture and its sampler apart:
// a combined image and sampler of the module is a texture parameter and a
// sampler parameter at its binding, and a sampling call is a member of the
// texture that takes the sampler first. A texture's type says its dimension,
// whether it holds depth (a texture that depth comparisons sample) and what
// the functions do to it (its access), which every variable of one image type
// shares. Integer coordinates are unsigned, an array layer or cube face is an
// argument of its own, and what Metal has no call for fails by name.
#include "shader/backends/ShaderSpirvMSL.h"
#include "shader/ShaderSpirvImages.h"
#include "shader/ShaderSpirvNumbers.h"

#include <cstring>

namespace Vexa {

using namespace Spirv;

namespace {

// Swizzle letters, indexed by component: a prefix copied from here makes swizzles such as "xy".
const char components[] = "xyzw";

// Metal's argument tables: 128 textures and 16 samplers a function
constexpr uint32_t MaxTextures = 128;
// take rejects any range of indices whose last index would reach its limit.
constexpr uint32_t MaxSamplers = 16;

// the image operands that change nothing here: the memory model's texel
// operands (their scope words come after the others), the signedness of
// texels, which the texture's type gives, and Nontemporal
constexpr uint32_t ignored_operands = 0x100 | 0x200 | 0x400 | 0x800 | 0x1000 | 0x2000 | 0x4000;

} // namespace

// Fills textures, sampler_names, image_accesses and depth_textures anew. Other code reads them
// later: the entry's parameters, the argument structures and the texture types.
void ShaderSpirvMSL::find_textures() {
	textures.clear();
	sampler_names.clear();
	image_accesses.clear();
	depth_textures.clear();
	// the texture variables that depth comparisons sample, wherever they are passed
	ShaderSpirvImages images;
	// Images that depth comparisons sample are traced back to their variables through
	// get_texture_origins, so a variable counts as depth even when a helper does the comparison.
	images.build(*this);
	const Array<uint32_t> &compared = images.get_compared_images();
	for (uint32_t i = 0; i < compared.size(); i++) {
		Array<uint32_t> variables;
		get_texture_origins(compared[i], variables);
		for (uint32_t j = 0; j < variables.size(); j++) depth_textures.insert(variables[j]);
	}
	Map<uint32_t, uint32_t> texture_used;
	Map<uint32_t, uint32_t> sampler_used;
	for (uint32_t i = 0; i < resources.size(); i++) {
		uint32_t variable = resources[i];
		ResourceKind kind = get_resource_kind(variable);
		if (kind != ResourceSampledImage && kind != ResourceStorageImage && kind != ResourceCombinedImageSampler && kind != ResourceUniformTexelBuffer &&
			kind != ResourceStorageTexelBuffer && kind != ResourceSampler) {
			continue;
		}
		const String name = get_resource_name(variable);
		Iterator type = get_target_type(variable);
		uint32_t count = 1;
		// Only a single array of constant, nonzero length is accepted. count is its length, and
		// every element takes an index of its own.
		if (type.get_opcode() == OpTypeRuntimeArray) {
			log_error("ShaderSpirvMSL::get_source(): unknown runtime array of textures or samplers %s\n", name.get());
			continue;
		}
		if (type.get_opcode() == OpTypeArray) {
			Iterator length = find_target(type[3]);
			if (length.get_opcode() != OpConstant) {
				log_error("ShaderSpirvMSL::get_source(): unknown array of textures or samplers %s of a specialised length\n", name.get());
				continue;
			}
			count = length[3];
			type = get_target_type(type[2]);
			if (is_array_opcode(type.get_opcode()) || count == 0) {
				log_error("ShaderSpirvMSL::get_source(): unknown array of textures or samplers %s\n", name.get());
				continue;
			}
		}
		// A combined texel buffer gets a texture but no sampler, since has_sampler is false for
		// DimBuffer.
		bool combined = type.get_opcode() == OpTypeSampledImage;
		Iterator image = combined ? get_target_type(type[2]) : type;
		bool has_texture = type.get_opcode() != OpTypeSampler;
		if (has_texture && image.get_opcode() != OpTypeImage) {
			log_error("ShaderSpirvMSL::get_source(): unknown image resource %s\n", name.get());
			continue;
		}
		bool has_sampler = !has_texture || (combined && image[3] != DimBuffer);
		const uint32_t *binding = records[variable].decorations.get(DecorationBinding);
		if (binding == nullptr) {
			log_error("ShaderSpirvMSL::get_source(): unknown binding of %s\n", name.get());
			continue;
		}
		Texture texture;
		texture.variable = variable;
		texture.count = count;
		// the indices of a texture and of a sampler; every set shares them
		auto take = [&](int32_t offset, uint32_t limit, Map<uint32_t, uint32_t> &used, const char *what, uint32_t &index) {
			int64_t first = static_cast<int64_t>(static_cast<int32_t>(*binding)) + offset;
			if (static_cast<int32_t>(*binding) < 0 || first < 0 || first + count > limit) {
				log_error("ShaderSpirvMSL::get_source(): unknown %s index %lld of %s past Metal's %u\n", what, static_cast<long long>(first), name.get(), limit - 1);
				return false;
			}
			for (uint32_t k = 0; k < count; k++) {
				if (const uint32_t *other = used.get(static_cast<uint32_t>(first) + k)) {
					log_error("ShaderSpirvMSL::get_source(): unknown %s index %u of %s, which %s holds already\n", what, static_cast<uint32_t>(first) + k, name.get(),
						get_resource_name(*other).get());
					return false;
				}
			}
			for (uint32_t k = 0; k < count; k++) used.insert(static_cast<uint32_t>(first) + k, variable);
			index = static_cast<uint32_t>(first);
			return true;
		};
		if (has_texture) {
			// Storage images and texel buffers take the surface offset. A combined uniform texel
			// buffer takes the texel offset, and every other texture takes the texture offset.
			int32_t offset = getTextureOffset();
			if (kind == ResourceStorageImage || kind == ResourceStorageTexelBuffer) offset = getSurfaceOffset();
			else if (kind == ResourceUniformTexelBuffer && combined) offset = getTexelOffset();
			if (!take(offset, MaxTextures, texture_used, "texture", texture.texture)) continue;
		}
		if (has_sampler && !take(getSamplerOffset(), MaxSamplers, sampler_used, "sampler", texture.sampler)) continue;
		if (has_texture && has_sampler) {
			// The combined variable's sampler asks the namer for its name plus "Smplr"; the name
			// claimed is the one recorded.
			String wanted = records[variable].name + "Smplr";
			sampler_names.insert(variable, namer.claim(global_scope, wanted, ShaderSpirvNamer::FormId, variable));
		}
		textures.append(texture);
		if (!has_texture) continue;
		// what the functions do to the texture: storage images are read,
		// written or both, as the decorations and the uses say
		uint32_t need = 0;
		// Word 7 is the Sampled operand, and 1 means sampled. Sampled textures other than buffers
		// keep need 0. The rest start from the recorded read and write uses, minus what
		// NonWritable or NonReadable forbid. When nothing is left, a NonReadable image defaults to
		// write and any other to read.
		if (image[7] != 1 || image[3] == DimBuffer) {
			const uint32_t *uses = resource_uses.get_image_access().get(variable);
			need = uses ? (*uses & (ImageRead | ImageWrite)) : 0u;
			bool read_only = records[variable].decorations.find(DecorationNonWritable) != nullptr || image[7] == 1;
			bool write_only = records[variable].decorations.find(DecorationNonReadable) != nullptr;
			if (read_only) need &= ~static_cast<uint32_t>(ImageWrite);
			if (write_only) need &= ~static_cast<uint32_t>(ImageRead);
			if (need == 0) need = write_only ? ImageWrite : ImageRead;
		}
		// Access is kept per image type id and merged with OR, because every variable of that type
		// is declared with one type. For example, one variable that reads and another that writes
		// give read_write.
		uint32_t *known = image_accesses.get(image[1]);
		if (known) *known |= need;
		else image_accesses.insert(image[1], need);
	}
	// in the order of their indices, textures first
	auto key = [](const Texture &t) { return (t.texture != ~0u ? 0ull : (1ull << 32)) | (t.texture != ~0u ? t.texture : t.sampler); };
	for (uint32_t i = 1; i < textures.size(); i++) {
		for (uint32_t j = i; j > 0 && key(textures[j]) < key(textures[j - 1]); j--) {
			Texture swap = textures[j];
			textures[j] = textures[j - 1];
			textures[j - 1] = swap;
		}
	}
}

// Appends to variables without clearing them, and returns false when the id has no known resource
// place.
bool ShaderSpirvMSL::get_texture_origins(uint32_t id, Array<uint32_t> &variables) {
	ResourcePlace place;
	Iterator it = find_target(id);
	// the texture of a combination, or taken back of one
	for (uint32_t steps = 0; steps < 64 && (it.get_opcode() == OpSampledImage || it.get_opcode() == OpImage || it.get_opcode() == OpCopyObject); steps++) {
		id = it[3];
		it = find_target(id);
	}
	// A pointer is looked up as a pointer place and a loaded value as a value place.
	bool pointer = find_target(it[1]).get_opcode() == OpTypePointer;
	if (!(pointer ? resource_uses.get_pointer_place(id, place) : resource_uses.get_value_place(id, place))) return false;
	Array<ResourceElements> elements;
	ResourceOriginIssue issue;
	if (!resource_uses.get_place_elements(place, elements, issue)) return false;
	for (uint32_t i = 0; i < elements.size(); i++) variables.append(elements[i].variable);
	return true;
}

// Returns true when any origin is compared. A mix of compared and uncompared origins is logged but
// still yields true; for example, two origins with one compared give true.
bool ShaderSpirvMSL::is_compared(uint32_t id, const char *what) {
	Array<uint32_t> variables;
	if (!get_texture_origins(id, variables)) return false;
	uint32_t compared = 0;
	for (uint32_t i = 0; i < variables.size(); i++) compared += depth_textures.find(variables[i]) ? 1 : 0;
	if (compared != 0 && compared != variables.size()) {
		log_error("ShaderSpirvMSL::get_functions(): unknown %s %s of textures with and without depth comparisons\n", what, records[id].name.get());
	}
	return compared != 0;
}

bool ShaderSpirvMSL::is_depth_image(const Iterator &image, bool compared) const {
	// A sampled, non-buffer image is a depth texture when its Depth word is 1 or when a comparison
	// samples it.
	return image[7] == 1 && image[3] != DimBuffer && (image[4] == 1 || compared);
}

String ShaderSpirvMSL::get_handle_type(uint32_t id, bool compared) {
	Iterator type = get_target_type(id);
	int32_t op = type.get_opcode();
	if (op == OpTypeImage || op == OpTypeSampledImage) return get_image_type_text(type, compared);
	if (op != OpTypeArray && op != OpTypeRuntimeArray) return get_type(id, nullptr);
	// The guard bounds the recursion through nested array types, and a runtime array is declared
	// as its element type alone.
	DepthGuard guard(*this);
	if (!guard.enter("ShaderSpirvMSL::get_type()", id)) return String();
	String element = get_handle_type(type[2], compared);
	if (element.empty() || op == OpTypeRuntimeArray) return element;
	return get_array_type_text(type, element);
}

String ShaderSpirvMSL::get_image_type_text(const Iterator &type, bool compared) {
	// a combined variable's texture, which Metal declares alone
	Iterator image = type.get_opcode() == OpTypeSampledImage ? get_target_type(type[2]) : type;
	if (image.get_opcode() != OpTypeImage) {
		log_error("ShaderSpirvMSL::get_type(): unknown type opcode %u\n", static_cast<uint32_t>(type.get_opcode()));
		return String();
	}
	uint32_t dim = image[3];
	bool arrayed = image[5] != 0;
	bool ms = image[6] != 0;
	bool depth = is_depth_image(image, compared);
	Iterator sampled = get_target_type(image[2]);
	const char *element = nullptr;
	// Only 32-bit float, half and 32-bit int or uint texels are handled, and a depth texture needs
	// float texels.
	if (sampled.get_opcode() == OpTypeFloat && sampled[2] == 32) element = "float";
	else if (sampled.get_opcode() == OpTypeFloat && sampled[2] == 16) element = "half";
	else if (sampled.get_opcode() == OpTypeInt && sampled[2] == 32) element = sampled[3] ? "int" : "uint";
	if (element == nullptr || (depth && sampled.get_opcode() != OpTypeFloat)) {
		log_error("ShaderSpirvMSL::get_type(): unknown image type of %s texels\n", element ? element : "these");
		return String();
	}
	const char *name = nullptr;
	// Combinations Metal lacks leave name null: 1D with multisampling or depth, 3D with layers or
	// more, a multisampled cube, and a buffer with layers or multisampling.
	switch (dim) {
		case Dim1D:
			if (!ms && !depth) name = arrayed ? "texture1d_array" : "texture1d";
			break;
		case Dim2D:
			if (depth) name = ms ? (arrayed ? "depth2d_ms_array" : "depth2d_ms") : (arrayed ? "depth2d_array" : "depth2d");
			else name = ms ? (arrayed ? "texture2d_ms_array" : "texture2d_ms") : (arrayed ? "texture2d_array" : "texture2d");
			break;
		case Dim3D:
			if (!ms && !depth && !arrayed) name = "texture3d";
			break;
		case DimCube:
			if (!ms) name = depth ? (arrayed ? "depthcube_array" : "depthcube") : (arrayed ? "texturecube_array" : "texturecube");
			break;
		case DimBuffer:
			if (!ms && !arrayed) name = "texture_buffer";
			break;
	}
	if (name == nullptr) {
		log_error("ShaderSpirvMSL::get_type(): unknown image type of dimension %u%s%s%s\n", dim, arrayed ? ", arrayed" : "", ms ? ", multisampled" : "", depth ? ", depth" : "");
		return String();
	}
	// textures that are sampled take Metal's default access
	if (image[7] == 1 && dim != DimBuffer) return String::format("%s<%s>", name, element);
	const uint32_t *need = image_accesses.get(image[1]);
	// A type with no recorded access reads.
	uint32_t access = need ? *need : ImageRead;
	if (ms && (access & ImageWrite)) {
		log_error("ShaderSpirvMSL::get_type(): unknown write of a multisampled image\n");
		return String();
	}
	const char *text = (access == (ImageRead | ImageWrite)) ? "read_write" : (access == ImageWrite) ? "write" : "read";
	return String::format("%s<%s, access::%s>", name, element, text);
}

// Fills the bodies of SamplersIn and TexturesIn and sets has_samplers_in, has_textures_in,
// sampler_mask and texture_mask, which add_argument_buffers reads. It therefore runs before
// get_functions when argument buffers are on.
String ShaderSpirvMSL::get_argument_structures() {
	StringStack<64> samplers;
	StringStack<64> textures_in;
	uint32_t sampler_id = 0;
	uint32_t texture_id = 0;
	for (uint32_t pass = 0; pass < 2; pass++) {
		for (uint32_t i = 0; i < textures.size(); i++) {
			uint32_t index = pass ? textures[i].sampler : textures[i].texture;
			if (index == ~0u) continue;
			String declaration = get_texture_declaration(textures[i], pass != 0);
			if (declaration.empty()) continue;
			uint32_t &id = pass ? sampler_id : texture_id;
			(pass ? samplers : textures_in).append(String::format("\t%s [[id(%u)]];\n", declaration.get(), id));
			// Ids are consecutive within each structure, and an array advances them by its count.
			// For example, a texture array of 4 and then a texture give ids 0 and 4.
			id += textures[i].count;
			(pass ? sampler_mask : texture_mask) |= 1u << (index % 32);
		}
	}
	StringStack<64> ret;
	if (!samplers.empty()) has_samplers_in = true;
	ret.append(get_member_structure("SamplersIn", samplers, "};\n"));
	if (!textures_in.empty()) has_textures_in = true;
	ret.append(get_member_structure("TexturesIn", textures_in, "};\n"));
	return String(static_cast<StringStack<64> &&>(ret));
}

String ShaderSpirvMSL::get_resource_text(uint32_t variable, const String &name, bool sampler) const {
	// With argument buffers, a name is reached through the buffer that holds it. An entry with no
	// texture index, or the sampler side of a combined variable, lives in _SAMPLERS. Variables not
	// in textures keep their bare name.
	if (!argument_buffers) return name;
	for (uint32_t i = 0; i < textures.size(); i++) {
		if (textures[i].variable != variable) continue;
		// a sampler alone, or the sampler of a combined variable
		if (textures[i].texture == ~0u || sampler) return String::format("_SAMPLERS.%s", name.get());
		return String::format("_TEXTURES.%s", name.get());
	}
	return name;
}

String ShaderSpirvMSL::get_texture_declaration(const Texture &texture, bool sampler) {
	uint32_t variable = texture.variable;
	if (!sampler) {
		String type = get_handle_type(variable, depth_textures.find(variable));
		if (type.empty()) return String();
		return String::format("%s %s", type.get(), records[variable].name.get());
	}
	const String *combined = sampler_names.get(variable);
	const String &name = combined ? *combined : records[variable].name;
	// The sampler side of an array, even an array of one, is declared as array<sampler, count>.
	if (texture.count > 1 || get_target_type(variable).get_opcode() == OpTypeArray) return String::format("array<sampler, %u> %s", texture.count, name.get());
	return String::format("sampler %s", name.get());
}

bool ShaderSpirvMSL::get_texture_sampler(uint32_t id, String &texture, String &sampler, Iterator &image, uint32_t &origin) {
	Iterator it = ShaderSpirvImages::get_combination(*this, id);
	// An explicit combination gives the texture from word 3 and the sampler from word 4.
	if (it.get_opcode() == OpSampledImage && it.get_size() > 4) {
		texture = get_value(it[3], false);
		sampler = get_value(it[4], false);
		image = get_target_type(it[3]);
		origin = it[3];
	} else if (it.get_opcode() == OpLoad && it.get_size() > 3) {
		// a combined variable, or an element of an array of them: the
		// sampler parameter of the same element
		uint32_t pointer = it[3];
		uint32_t root = find_root_variable(pointer);
		const String *name = sampler_names.get(root);
		Iterator chain = find_target(pointer);
		// Only the whole combined variable, or a one-index access chain straight off it, maps to
		// the matching sampler. A chain of size 5 has the result type, id, base and a single
		// index. Any other shape leaves the sampler empty and fails below.
		if (name && pointer == root) {
			sampler = get_resource_text(root, *name, true);
		} else if (name && (chain.get_opcode() == OpAccessChain || chain.get_opcode() == OpInBoundsAccessChain) && chain.get_size() == 5 && chain[3] == root) {
			sampler = String::format("%s[%s]", get_resource_text(root, *name, true).get(), get_value(chain[4], false).get());
		}
		texture = get_value(id, false);
		// For a load, the origin is the loaded value, and get_texture_origins traces it as a
		// value.
		origin = it[2];
		Iterator type = get_target_type(it[1]);
		if (type.get_opcode() == OpTypeSampledImage) image = get_target_type(type[2]);
	}
	if (sampler.empty() || texture.empty() || image.get_opcode() != OpTypeImage) {
		log_error("ShaderSpirvMSL::get_image_value(): unknown sampler for \"%s\"\n", get_type(get_target(id)[1], nullptr).get());
		return false;
	}
	return true;
}

String ShaderSpirvMSL::get_texel_coordinate(uint32_t coordinate, const Iterator &image, uint32_t offset) {
	// unsigned, with the layer or face of an array or cube apart
	uint32_t n = get_target_components(coordinate);
	// A cube is read with 2 spatial components plus a face, so dims is 2 for it. A cube array has
	// both a layer and a face, packed into one component.
	uint32_t dims = (image[3] == Dim1D || image[3] == DimBuffer) ? 1 : (image[3] == Dim3D) ? 3 : 2;
	uint32_t layers = (image[5] != 0 ? 1 : 0) + (image[3] == DimCube ? 1 : 0);
	if (n < dims + (layers ? 1 : 0)) {
		log_error("ShaderSpirvMSL::get_image_value(): unknown coordinate of %u components\n", n);
		return String();
	}
	// Metal reads at unsigned coordinates, so signed ones are converted.
	bool is_unsigned = !is_signed_type(get_target(coordinate)[1]);
	String value = get_value(coordinate, true);
	if (value.empty()) return String();
	auto part = [&](uint32_t first, uint32_t count) {
		const char *type = count == 1 ? "uint" : count == 2 ? "uint2" : "uint3";
		// The offset is added to the spatial part only. For unsigned coordinates the offset is
		// converted first; for signed ones the sum is converted.
		if (offset && first == 0) {
			// the texel that an offset reaches from the coordinate
			char swizzle[5] = {};
			memcpy(swizzle, components, count);
			String own = (count == n) ? value : String::format("%s.%s", value.get(), swizzle);
			String by = get_value(offset, true);
			if (is_unsigned) by = String::format("%s(%s)", type, by.get());
			return String::format("%s(%s + %s)", type, own.get(), by.get());
		}
		// When the part is the whole coordinate it goes unswizzled; otherwise the swizzle starts
		// at the first component of the part.
		if (count == n) return is_unsigned ? get_value(coordinate, false) : String::format("%s(%s)", count == 1 ? "uint" : count == 2 ? "uint2" : "uint3", get_value(coordinate, false).get());
		char swizzle[5] = {};
		memcpy(swizzle, components + first, count);
		return String::format("%s(%s.%s)", count == 1 ? "uint" : count == 2 ? "uint2" : "uint3", value.get(), swizzle);
	};
	String ret = part(0, dims);
	if (layers == 0) return ret;
	String layer = part(dims, 1);
	if (layers == 1) return ret + ", " + layer;
	// a cube array counts faces and layers together
	return String::format("%s, %s %% 6u, %s / 6u", ret.get(), layer.get(), layer.get());
}

String ShaderSpirvMSL::get_texel_result(uint32_t result_type, const Iterator &image, const String &text, bool scalar) {
	// Metal gives four components, or one of a depth texture, which
	// Vulkan reads as (depth, 0, 0, 1)
	Iterator type = get_target_type(result_type);
	// A depth result must have one or four components. Other results are cut to their count, so n
	// = 2 takes ".xy".
	uint32_t n = type.get_opcode() == OpTypeVector ? type[3] : 1;
	String value = text;
	if (scalar && n > 1) {
		if (n != 4) {
			log_error("ShaderSpirvMSL::get_image_value(): unknown depth texel of %u components\n", n);
			return String();
		}
		value = String::format("float4(%s, 0.0f, 0.0f, 1.0f)", text.get());
	} else if (!scalar && n < 4) {
		char swizzle[5] = {};
		memcpy(swizzle, components, n);
		value = String::format("%s.%s", text.get(), swizzle);
	}
	// the result type's signedness
	Iterator sampled = get_target_type(image[2]);
	Iterator scalar_type = (type.get_opcode() == OpTypeVector) ? get_target_type(type[2]) : type;
	// Integer texels of the other signedness are converted to the result type.
	if (sampled.get_opcode() == OpTypeInt && scalar_type.get_opcode() == OpTypeInt && sampled[3] != scalar_type[3]) {
		return String::format("%s(%s)", get_type(result_type, nullptr).get(), value.get());
	}
	return value;
}

String ShaderSpirvMSL::get_sample(const Iterator &it) {
	int32_t op = it.get_opcode();
	bool proj = op == OpImageSampleProjImplicitLod || op == OpImageSampleProjExplicitLod || op == OpImageSampleProjDrefImplicitLod || op == OpImageSampleProjDrefExplicitLod;
	bool dref = ShaderSpirvImages::is_depth_comparison(op);
	bool gather = op == OpImageGather || op == OpImageDrefGather;
	String texture;
	String sampler;
	Iterator image;
	uint32_t origin = 0;
	// Word 3 is the sampled image and word 4 the coordinate.
	if (it.get_size() < 5 || !get_texture_sampler(it[3], texture, sampler, image, origin)) return String();
	uint32_t dim = image[3];
	bool arrayed = image[5] != 0;
	bool depth = is_depth_image(image, is_compared(origin, "texture"));
	if (dref && !depth) {
		log_error("ShaderSpirvMSL::get_image_value(): unknown depth comparison of a texture of no depth\n");
		return String();
	}
	if (image[6] != 0 || (dim != Dim1D && dim != Dim2D && dim != Dim3D && dim != DimCube)) {
		log_error("ShaderSpirvMSL::get_image_value(): unknown sampling of an image of dimension %u\n", dim);
		return String();
	}
	// the image operands
	ImageOperands operands = ImageOperands::read(it);
	uint32_t mask = operands.mask & ~ignored_operands;
	uint32_t bias = operands.bias, lod = operands.lod, grad_x = operands.grad_x, grad_y = operands.grad_y, offset = operands.const_offset, min_lod = operands.min_lod;
	const uint32_t known = ImageOperandsBias | ImageOperandsLod | ImageOperandsGrad | ImageOperandsConstOffset | ImageOperandsOffset | ImageOperandsMinLod;
	// Any operand outside known, or an incomplete operand list, fails here.
	if (!check_image_operands(mask, known, operands.complete, "ShaderSpirvMSL::get_image_value()")) return String();
	if (mask & ImageOperandsOffset) {
		// Metal's offsets are constants
		uint32_t value = operands.offset;
		Iterator constant = find_target(value);
		if (constant.get_opcode() != OpConstantComposite && constant.get_opcode() != OpConstant && constant.get_opcode() != OpConstantNull) {
			log_error("ShaderSpirvMSL::get_image_value(): unknown image operand Offset of a value that is no constant\n");
			return String();
		}
		offset = value;
	}
	// At most one of bias, level, gradient and minimum level may appear.
	uint32_t options = (bias ? 1 : 0) + (lod ? 1 : 0) + (grad_x ? 1 : 0) + (min_lod ? 1 : 0);
	if (options > 1) {
		log_error("ShaderSpirvMSL::get_image_value(): unknown image operands 0x%x together\n", mask);
		return String();
	}
	if (dim == Dim1D && (bias || grad_x || min_lod || offset || gather || dref)) {
		log_error("ShaderSpirvMSL::get_image_value(): unknown image operands 0x%x of a 1D texture\n", mask);
		return String();
	}
	if (dim == Dim1D && lod) {
		// a 1D texture has one level
		Iterator level = find_target(lod);
		// Masking off the sign bit accepts both +0.0 and -0.0. The level is then dropped, so no
		// level argument is emitted.
		bool zero = level.get_opcode() == OpConstantNull || (level.get_opcode() == OpConstant && (level[3] & 0x7fffffffu) == 0);
		if (!zero) {
			log_error("ShaderSpirvMSL::get_image_value(): unknown level other than 0 of a 1D texture\n");
			return String();
		}
		lod = 0;
	}
	if (offset && (dim == DimCube || dim == Dim1D)) {
		log_error("ShaderSpirvMSL::get_image_value(): unknown offset of a texture of dimension %u\n", dim);
		return String();
	}
	// the coordinate, divided by its last component when projective, and
	// the layer of an array, rounded as Vulkan picks it
	uint32_t coordinate = it[4];
	uint32_t n = get_target_components(coordinate);
	uint32_t dims = (dim == Dim1D) ? 1 : (dim == Dim3D || dim == DimCube) ? 3 : 2;
	// The coordinate must cover the spatial components, plus a layer when arrayed, plus the
	// divisor when projective. Projective sampling of arrays and cubes is refused.
	if ((proj && arrayed) || (proj && dim == DimCube) || n < dims + (arrayed ? 1 : 0) + (proj ? 1 : 0)) {
		log_error("ShaderSpirvMSL::get_image_value(): unknown coordinate of %u components\n", n);
		return String();
	}
	String value = get_value(coordinate, true);
	if (value.empty()) return String();
	String whole = get_value(coordinate, false);
	// Metal samples at float coordinates
	Iterator scalar = get_target_type(get_target(coordinate)[1]);
	if (scalar.get_opcode() == OpTypeVector) scalar = get_target_type(scalar[2]);
	if (scalar.get_opcode() != OpTypeFloat || scalar[2] != 32) {
		// A coordinate that is not 32-bit float is converted as a whole; for example, an int2
		// becomes float2(...).
		whole = String::format("float%s(%s)", n > 1 ? String::format("%u", n).get() : "", whole.get());
		value = whole;
	}
	char swizzle[5] = {};
	memcpy(swizzle, components, dims);
	String coordinate_text = (n == dims) ? whole : String::format("%s.%s", value.get(), swizzle);
	// The divisor is the last component, and a projective depth reference below is divided by it
	// too.
	if (proj) coordinate_text = String::format("%s / %s.%c", coordinate_text.get(), value.get(), components[n - 1]);
	StringStack<64> ret(texture);
	ret.append(gather ? (dref ? ".gather_compare(" : ".gather(") : (dref ? ".sample_compare(" : ".sample("));
	ret.append(sampler);
	ret.append(", ");
	ret.append(coordinate_text);
	// The layer is rounded to the nearest integer and passed as uint.
	if (arrayed) ret.append(String::format(", uint(rint(%s.%c))", value.get(), components[dims]));
	if (dref) {
		ret.append(", ");
		if (proj) ret.append(String::format("%s / %s.%c", get_value(it[5], true).get(), value.get(), components[n - 1]));
		else ret.append(get_value(it[5], false));
	}
	if (bias) ret.append(String::format(", bias(%s)", get_value(bias, false).get()));
	if (lod) ret.append(String::format(", level(%s)", get_value(lod, false).get()));
	if (min_lod) ret.append(String::format(", min_lod_clamp(%s)", get_value(min_lod, false).get()));
	if (grad_x) {
		const char *gradient = (dim == Dim3D) ? "gradient3d" : (dim == DimCube) ? "gradientcube" : "gradient2d";
		ret.append(String::format(", %s(%s, %s)", gradient, get_value(grad_x, false).get(), get_value(grad_y, false).get()));
	}
	// The gather component is word 5 and must be a constant from 0 to 3, and a depth texture
	// allows only 0. A nonzero component on a non-cube texture needs the offset argument before
	// it, so int2(0) fills in when no offset is given.
	if (op == OpImageGather) {
		// the component: an argument after the offset, which a 2D texture
		// then needs as well
		Iterator component = find_target(it[5]);
		if (component.get_opcode() != OpConstant || component[3] > 3) {
			log_error("ShaderSpirvMSL::get_image_value(): unknown gather component \"%s\"\n", get_value(it[5], false).get());
			return String();
		}
		uint32_t c = component[3];
		if (depth && c != 0) {
			log_error("ShaderSpirvMSL::get_image_value(): unknown gather component %u of a depth texture\n", c);
			return String();
		}
		if (offset) ret.append(String::format(", %s", get_value(offset, false).get()));
		else if (c != 0 && dim != DimCube) ret.append(String::format(", int%u(0)", dims));
		if (c != 0) ret.append(String::format(", component::%c", components[c]));
	} else if (offset) {
		ret.append(", ");
		ret.append(get_value(offset, false));
	}
	ret.append(')');
	String text(static_cast<StringStack<64> &&>(ret));
	// Comparison samples return the scalar Metal gives. Other results pass through
	// get_texel_result, which treats a depth sample that is not a gather as one value.
	if (dref && !gather) return text;
	return get_texel_result(it[1], image, text, depth && !gather);
}

String ShaderSpirvMSL::get_texel_access(const Iterator &it) {
	int32_t op = it.get_opcode();
	bool write = op == OpImageWrite;
	// A write has the image at word 1, the coordinate at 2, the texel at 3 and operands from 4.
	// Reads and fetches have them at words 3 and 4, with operands from 5.
	if (it.get_size() < (write ? 4u : 5u)) return String();
	uint32_t image_id = write ? it[1] : it[3];
	Iterator image = get_target_type(image_id);
	if (image.get_opcode() == OpTypeSampledImage) image = get_target_type(image[2]);
	if (image.get_opcode() != OpTypeImage) {
		log_error("ShaderSpirvMSL::get_image_value(): unknown image of opcode %u\n", static_cast<uint32_t>(image.get_opcode()));
		return String();
	}
	if (image[3] == DimSubpassData || image[3] == DimRect) {
		log_error("ShaderSpirvMSL::get_image_value(): unknown texel access of an image of dimension %u\n", image[3]);
		return String();
	}
	String texture = get_value(image_id, false);
	ImageOperands operands = ImageOperands::read(it, write ? 4 : 5);
	uint32_t mask = operands.mask & ~ignored_operands;
	// a fetch at a constant offset
	uint32_t offset = 0;
	// Only fetches may take a constant offset, and not on buffers or cubes. The offset is then
	// removed from the mask so that the checks below accept it.
	if (op == OpImageFetch && (mask & ImageOperandsConstOffset)) {
		if (operands.const_offset == 0 || image[3] == DimBuffer || image[3] == DimCube) {
			log_error("ShaderSpirvMSL::get_image_value(): unknown image operands 0x%x of a texel access\n", mask);
			return String();
		}
		offset = operands.const_offset;
		mask &= ~static_cast<uint32_t>(ImageOperandsConstOffset);
	}
	String coordinate = get_texel_coordinate(write ? it[2] : it[4], image, offset);
	if (texture.empty() || coordinate.empty()) return String();
	String level;
	if (mask & ~static_cast<uint32_t>(ImageOperandsLod | ImageOperandsSample)) {
		log_error("ShaderSpirvMSL::get_image_value(): unknown image operands 0x%x of a texel access\n", mask);
		return String();
	}
	// Lod and Sample exclude each other. Sample is required on multisampled images and refused on
	// the rest, and buffers take neither. A signed value is converted to uint.
	if (mask & (ImageOperandsLod | ImageOperandsSample)) {
		if (!operands.complete || ((mask & ImageOperandsLod) && (mask & ImageOperandsSample))) {
			log_error("ShaderSpirvMSL::get_image_value(): unknown image operands 0x%x of a texel access\n", mask);
			return String();
		}
		bool sample = (mask & ImageOperandsSample) != 0;
		if (sample != (image[6] != 0) || image[3] == DimBuffer) {
			log_error("ShaderSpirvMSL::get_image_value(): unknown image operands 0x%x of a texel access\n", mask);
			return String();
		}
		uint32_t id = sample ? operands.sample : operands.lod;
		String value = get_value(id, false);
		level = is_signed_type(get_target(id)[1]) ? String::format("uint(%s)", value.get()) : value;
	} else if (image[6] != 0) {
		log_error("ShaderSpirvMSL::get_image_value(): unknown texel access of a multisampled image without a sample\n");
		return String();
	}
	if (!level.empty()) coordinate = coordinate + ", " + level;
	if (!write) return get_texel_result(it[1], image, texture + ".read(" + coordinate + ")", is_depth_image(image, is_compared(image_id, "texture")));
	// the texel has four components of the texture's type
	Iterator sampled = get_target_type(image[2]);
	// The written texel must have the texture's scalar type. Integers of the other signedness are
	// converted to it; any other mismatch fails.
	const char *scalar = (sampled.get_opcode() == OpTypeFloat) ? (sampled[2] == 16 ? "half" : "float") : sampled[3] ? "int" : "uint";
	const char *zero = (sampled.get_opcode() == OpTypeFloat) ? (sampled[2] == 16 ? "half(0.0f)" : "0.0f") : sampled[3] ? "0" : "0u";
	uint32_t texel = it[3];
	uint32_t n = get_target_components(texel);
	Iterator texel_type = get_target_type(get_target(texel)[1]);
	if (texel_type.get_opcode() == OpTypeVector) texel_type = get_target_type(texel_type[2]);
	String value = get_value(texel, false);
	if (texel_type.get_opcode() != sampled.get_opcode() || texel_type[2] != sampled[2] || n == 0 || n > 4) {
		if (texel_type.get_opcode() != OpTypeInt || sampled.get_opcode() != OpTypeInt || texel_type[2] != sampled[2] || n == 0 || n > 4) {
			log_error("ShaderSpirvMSL::get_image_value(): unknown texel of type %s\n", get_type(get_target(texel)[1], nullptr).get());
			return String();
		}
		// the texture's signedness
		value = String::format("%s%s(%s)", scalar, n == 1 ? "" : String::format("%u", n).get(), value.get());
	}
	StringStack<64> texel_text;
	// Shorter texels are widened to four components, with zeros after them. A single component
	// becomes scalar4(value), which Metal repeats in all four.
	if (n == 4) {
		texel_text.append(value);
	} else {
		texel_text.append(String::format("%s4(%s", scalar, value.get()));
		for (uint32_t c = n; c < 4 && n > 1; c++) {
			texel_text.append(", ");
			texel_text.append(zero);
		}
		texel_text.append(')');
	}
	return String::format("%s.write(%s, %s)", texture.get(), String(static_cast<StringStack<64> &&>(texel_text)).get(), coordinate.get());
}

String ShaderSpirvMSL::get_image_query(const Iterator &it) {
	int32_t op = it.get_opcode();
	if (it.get_size() < 4) return String();
	Iterator image = get_target_type(it[3]);
	if (image.get_opcode() == OpTypeSampledImage) image = get_target_type(image[2]);
	if (image.get_opcode() != OpTypeImage) {
		log_error("ShaderSpirvMSL::get_image_value(): unknown image of opcode %u\n", static_cast<uint32_t>(image.get_opcode()));
		return String();
	}
	String texture = get_value(it[3], false);
	if (texture.empty()) return String();
	String result = get_type(it[1], nullptr);
	Iterator result_type = get_target_type(it[1]);
	Iterator scalar = (result_type.get_opcode() == OpTypeVector) ? get_target_type(result_type[2]) : result_type;
	// Unsigned results stay as Metal gives them, and any other result type is converted to.
	bool is_unsigned = scalar.get_opcode() == OpTypeInt && scalar[3] == 0;
	auto cast = [&](const String &text) { return is_unsigned ? text : String::format("%s(%s)", result.get(), text.get()); };
	// Level counts need an image with levels, and sample counts a multisampled one.
	if (op == OpImageQueryLevels) {
		if (image[6] != 0 || image[3] == DimBuffer) {
			log_error("ShaderSpirvMSL::get_image_value(): unknown query of the levels of an image of no levels\n");
			return String();
		}
		return cast(texture + ".get_num_mip_levels()");
	}
	if (op == OpImageQuerySamples) {
		if (image[6] == 0) {
			log_error("ShaderSpirvMSL::get_image_value(): unknown query of the samples of an image of one sample\n");
			return String();
		}
		return cast(texture + ".get_num_samples()");
	}
	// the size: width, height and depth by dimension, then the layers
	String level;
	if (op == OpImageQuerySizeLod) {
		if (it.get_size() < 5 || image[6] != 0 || image[3] == DimBuffer) {
			log_error("ShaderSpirvMSL::get_image_value(): unknown query of the size of a level of an image of no levels\n");
			return String();
		}
		String value = get_value(it[4], false);
		level = is_signed_type(get_target(it[4])[1]) ? String::format("uint(%s)", value.get()) : value;
		if (image[3] == Dim1D) {
			// a 1D texture has one level
			level = String();
		}
	}
	// Width, height and depth follow the same dimension count as reads; for example, a 2D array
	// gives uint3(get_width(), get_height(), get_array_size()). Without a level, each call takes
	// no argument.
	uint32_t dims = (image[3] == Dim1D || image[3] == DimBuffer) ? 1 : (image[3] == Dim3D) ? 3 : 2;
	if (image[3] == DimSubpassData || image[3] == DimRect) {
		log_error("ShaderSpirvMSL::get_image_value(): unknown query of the size of an image of dimension %u\n", image[3]);
		return String();
	}
	Array<String> parts;
	static const char *const sizes[] = {"get_width", "get_height", "get_depth"};
	for (uint32_t d = 0; d < dims; d++) parts.append(String::format("%s.%s(%s)", texture.get(), sizes[d], level.get()));
	if (image[5] != 0) parts.append(texture + ".get_array_size()");
	uint32_t n = get_target_components(it[1]);
	// The result must have exactly one component per part.
	if (n != parts.size()) {
		log_error("ShaderSpirvMSL::get_image_value(): unknown size query of %u components\n", n);
		return String();
	}
	if (n == 1) return cast(parts[0]);
	StringStack<64> ret;
	ret.append(String::format("uint%u(", n));
	for (uint32_t i = 0; i < n; i++) {
		if (i) ret.append(", ");
		ret.append(parts[i]);
	}
	ret.append(')');
	return cast(String(static_cast<StringStack<64> &&>(ret)));
}

String ShaderSpirvMSL::get_image_value(const Iterator &it, bool) {
	// the texture: the calls take the sampler apart
	if (it.get_opcode() == OpSampledImage) return get_value(it[3], false);
	// The rules are kept in this order: sampling, texel access, then queries, and
	// get_image_access_value uses them for each image instruction.
	static const ImageRules rules = {
		get_image_rule(&ShaderSpirvMSL::get_sample), get_image_rule(&ShaderSpirvMSL::get_texel_access), get_image_rule(&ShaderSpirvMSL::get_image_query),
	};
	return get_image_access_value(it, rules, "ShaderSpirvMSL::get_image_value()");
}

} // namespace Vexa
