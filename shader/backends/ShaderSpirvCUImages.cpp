// CUDA and HIP images: textures and surfaces are objects that the kernel
// takes among its buffers, in the order of the bindings. Sampling is a call
// of the texture functions at an explicit level (their "Lod" and "Grad"
// forms), a fetch from a texel buffer is tex1Dfetch, and storage images are
// read and written through surfaces, whose x coordinates count bytes: each
// format has its stored type, and the texels convert between it and the
// four components of SPIR-V's value (unorm and snorm scaled). What the two
// languages cannot say of an image (a format without a stored type here, a
// comparison, an offset, a query of the size, an atomic) fails by name.
#include "shader/backends/ShaderSpirvCU.h"
#include "shader/ShaderSpirvImages.h"
#include "shader/ShaderSpirvNumbers.h"

#include <cstring>

namespace Vexa {

using namespace Spirv;

namespace {

// a storage format: the type stored, its components, its bytes, and how its
// values read (float, unorm, snorm, signed or unsigned integers)
struct SurfaceFormat {
	// The SPIR-V image format enumerant that find_surface_format matches against the format word
	// of an image type.
	uint32_t format;
	// Spliced into the helper names, as in cu_read_rgba8_2D, so that each format and dimension
	// gets its own function.
	const char *name;
	// The vector or scalar type that the surface calls move. When more than one component is
	// written, it is also the make_ constructor name.
	const char *stored;
	// The component type that each written value is cast to before it is packed.
	const char *scalar;
	// Components read past this count come back as 0, except the fourth, which reads as 1.
	uint32_t components;
	// The width of one texel. The x coordinate is multiplied by it because surface x offsets count
	// bytes: rgba16 has 8, so x = 3 becomes byte 24.
	uint32_t bytes;
	// Only 'f', 'u' and 's' pair with a float sampled type; 'i' and 'n' need an integer one.
	char kind; // 'f' float, 'u' unorm, 's' snorm, 'i' int, 'n' unsigned int
	// Picks the normalization scale: 8 gives 255 or 127, and any other width gives 65535 or 32767.
	uint32_t bits;
};

// Searched linearly. A format not listed here cannot be used as a storage image and is refused by
// name.
const SurfaceFormat surface_formats[] = {
	{ImageFormatRgba32f, "rgba32f", "float4", "float", 4, 16, 'f', 32},
	{ImageFormatR32f, "r32f", "float", "float", 1, 4, 'f', 32},
	{ImageFormatRgba8, "rgba8", "uchar4", "unsigned char", 4, 4, 'u', 8},
	{ImageFormatRgba8Snorm, "rgba8snorm", "char4", "signed char", 4, 4, 's', 8},
	{ImageFormatRg32f, "rg32f", "float2", "float", 2, 8, 'f', 32},
	{ImageFormatRgba16, "rgba16", "ushort4", "unsigned short", 4, 8, 'u', 16},
	{ImageFormatRg16, "rg16", "ushort2", "unsigned short", 2, 4, 'u', 16},
	{ImageFormatRg8, "rg8", "uchar2", "unsigned char", 2, 2, 'u', 8},
	{ImageFormatR16, "r16", "unsigned short", "unsigned short", 1, 2, 'u', 16},
	{ImageFormatR8, "r8", "unsigned char", "unsigned char", 1, 1, 'u', 8},
	{ImageFormatRgba16Snorm, "rgba16snorm", "short4", "short", 4, 8, 's', 16},
	{ImageFormatRg16Snorm, "rg16snorm", "short2", "short", 2, 4, 's', 16},
	{ImageFormatRg8Snorm, "rg8snorm", "char2", "signed char", 2, 2, 's', 8},
	{ImageFormatR16Snorm, "r16snorm", "short", "short", 1, 2, 's', 16},
	{ImageFormatR8Snorm, "r8snorm", "signed char", "signed char", 1, 1, 's', 8},
	{ImageFormatRgba32i, "rgba32i", "int4", "int", 4, 16, 'i', 32},
	{ImageFormatRgba16i, "rgba16i", "short4", "short", 4, 8, 'i', 16},
	{ImageFormatRgba8i, "rgba8i", "char4", "signed char", 4, 4, 'i', 8},
	{ImageFormatR32i, "r32i", "int", "int", 1, 4, 'i', 32},
	{ImageFormatRg32i, "rg32i", "int2", "int", 2, 8, 'i', 32},
	{ImageFormatRg16i, "rg16i", "short2", "short", 2, 4, 'i', 16},
	{ImageFormatRg8i, "rg8i", "char2", "signed char", 2, 2, 'i', 8},
	{ImageFormatR16i, "r16i", "short", "short", 1, 2, 'i', 16},
	{ImageFormatR8i, "r8i", "signed char", "signed char", 1, 1, 'i', 8},
	{ImageFormatRgba32ui, "rgba32ui", "uint4", "unsigned int", 4, 16, 'n', 32},
	{ImageFormatRgba16ui, "rgba16ui", "ushort4", "unsigned short", 4, 8, 'n', 16},
	{ImageFormatRgba8ui, "rgba8ui", "uchar4", "unsigned char", 4, 4, 'n', 8},
	{ImageFormatR32ui, "r32ui", "unsigned int", "unsigned int", 1, 4, 'n', 32},
	{ImageFormatRg32ui, "rg32ui", "uint2", "unsigned int", 2, 8, 'n', 32},
	{ImageFormatRg16ui, "rg16ui", "ushort2", "unsigned short", 2, 4, 'n', 16},
	{ImageFormatRg8ui, "rg8ui", "uchar2", "unsigned char", 2, 2, 'n', 8},
	{ImageFormatR16ui, "r16ui", "unsigned short", "unsigned short", 1, 2, 'n', 16},
	{ImageFormatR8ui, "r8ui", "unsigned char", "unsigned char", 1, 1, 'n', 8},
};

// Returns the entry for a SPIR-V format, or nullptr when the table lacks it, which
// get_surface_access turns into an error.
const SurfaceFormat *find_surface_format(uint32_t format) {
	for (const SurfaceFormat &f : surface_formats) {
		if (f.format == format) return &f;
	}
	return nullptr;
}

} // namespace

// Sampled images, combined image samplers and uniform texel buffers become texture objects. Every
// other kind, storage images included, becomes a surface object, spelled for CUDA or HIP after
// mode.
String ShaderSpirvCU::get_image_object_type(uint32_t variable) {
	ResourceKind kind = get_resource_kind(variable);
	bool texture = kind == ResourceSampledImage || kind == ResourceCombinedImageSampler || kind == ResourceUniformTexelBuffer;
	if (mode == HIP) return String(texture ? "hipTextureObject_t" : "hipSurfaceObject_t");
	return String(texture ? "cudaTextureObject_t" : "cudaSurfaceObject_t");
}

// True for the four kinds that get_image_object_type types as texture or surface objects.
bool ShaderSpirvCU::is_image_variable(uint32_t variable) const {
	switch (get_resource_kind(variable)) {
		case ResourceSampledImage:
		case ResourceCombinedImageSampler:
		case ResourceUniformTexelBuffer:
		case ResourceStorageImage:
			return true;
		default:
			return false;
	}
}

// the image type behind an image, sampled image or texture value
static ShaderSpirv::Iterator image_type_of(ShaderSpirv &spirv, uint32_t id) {
	// Word 1 of the value's defining instruction is its result type. A sampled image type holds
	// its image type in word 2, so one step unwraps it.
	ShaderSpirv::Iterator type = spirv.get_target_type(spirv.get_target(id)[1]);
	if (type.get_opcode() == OpTypeSampledImage) type = spirv.get_target_type(type[2]);
	return type;
}

// Word 2 of an image type is its sampled type. Integers give int4 or uint4 by their signedness
// word, and a 32-bit float gives float4. Anything else logs and returns an empty string, which
// callers test before going on.
String ShaderSpirvCU::get_texel_type(const Iterator &image) {
	Iterator scalar = get_target_type(image[2]);
	if (scalar.get_opcode() == OpTypeInt) return String(scalar[3] ? "int4" : "uint4");
	if (scalar.get_opcode() == OpTypeFloat && scalar[2] == 32) return String("float4");
	log_error("ShaderSpirvCU::get_image_value(): unknown sampled type of an image\n");
	return String();
}

// Builds one texture call from the dimension, the layering and the level operand. A CUDA sample of
// a layered 2D float image at an explicit level becomes tex2DLayeredLod<float4>(t, c.x, c.y,
// (int)rintf(c.z), lod). Samples without operands use the plain function.
String ShaderSpirvCU::get_sample(const Iterator &it) {
	int32_t op = it.get_opcode();
	Iterator image = image_type_of(*this, it[3]);
	if (image.get_opcode() != OpTypeImage) {
		log_error("ShaderSpirvCU::get_image_value(): unknown sampler for \"%s\"\n", get_type(get_target(it[3])[1], nullptr).get());
		return String();
	}
	ImageOperands operands = ImageOperands::read(it);
	uint32_t mask = operands.mask;
	// Only Lod and Grad survive. Any other operand bit, or an operand list that
	// ImageOperands::read did not read whole, ends the sample.
	if ((mask & ~(ImageOperandsLod | ImageOperandsGrad)) || !operands.complete) {
		log_error("ShaderSpirvCU::get_image_value(): unknown image operands 0x%x of a sample\n", mask);
		return String();
	}
	// The image type words are 3 for the dimension, 4 for depth, 5 for arrayed and 6 for
	// multisampled. Depth images, multisampled ones, buffers, rectangles and arrays of 3D images
	// are refused.
	uint32_t dim = image[3];
	bool arrayed = image[5] != 0;
	if (image[4] == 1 || image[6] != 0 || dim == DimBuffer || dim == DimRect || (arrayed && dim != Dim2D && dim != Dim1D && dim != DimCube)) {
		log_error("ShaderSpirvCU::get_image_value(): unknown sampled image of dimension %u%s%s\n", dim, arrayed ? " arrayed" : "", image[4] == 1 ? " compared" : "");
		return String();
	}
	String texel = get_texel_type(image);
	if (texel.empty()) return String();
	// Any dimension other than 1D, 2D and 3D that passed the checks takes the cube name.
	const char *base = dim == Dim1D ? "tex1D" : dim == Dim2D ? "tex2D" : dim == Dim3D ? "tex3D" : "texCubemap";
	StringStack<64> name(base);
	if (arrayed) name.append("Layered");
	if (mask & ImageOperandsLod) name.append("Lod");
	else if (mask & ImageOperandsGrad) name.append("Grad");
	// The bare function name serves both as the key for intrinsic_functions and as the start of
	// the call.
	String function(static_cast<StringStack<64> &&>(name));
	StringStack<64> ret(function);
	// HIP's texture functions of old take the texel by pointer: the
	// wrappers return it, for float textures
	bool wrapper = mode == HIP && get_target_type(image[2]).get_opcode() == OpTypeFloat && op != OpImageFetch;
	// Each recorded name needs an entry in get_texture_wrappers' table, or that later call logs it
	// as unknown.
	if (wrapper) {
		intrinsic_functions.insert(function);
	} else {
		// Everywhere else the texel type is given as the template argument, which picks the
		// returned vector.
		ret.append('<');
		ret.append(texel);
		ret.append('>');
	}
	ret.append('(');
	ret.append(get_value(it[3], false));
	String coordinate = get_value(it[4], true);
	// A scalar coordinate is passed as it is. A vector one is passed by components, no more than
	// the dimension needs, so a cube takes x, y and z.
	uint32_t count = get_target_components(it[4]);
	uint32_t spatial = dim == Dim1D ? 1 : dim == Dim2D ? 2 : 3;
	for (uint32_t c = 0; c < spatial && c < count; c++) {
		ret.append(", ");
		ret.append(count > 1 ? coordinate + "." + String::format("%c", get_letter(c)) : coordinate);
	}
	if (arrayed) {
		// the layer is the coordinate rounded to the nearest integer
		ret.append(", (int)rintf(");
		// For a 2D array the layer is c.z. For a cube array, whose direction takes three
		// components, it is c.w.
		ret.append(coordinate);
		ret.append('.');
		ret.append(get_letter(spatial));
		ret.append(')');
	}
	// The level or the two gradients follow the layer, as the last arguments.
	if (mask & ImageOperandsLod) {
		ret.append(", ");
		ret.append(get_value(operands.lod, false));
	} else if (mask & ImageOperandsGrad) {
		ret.append(", ");
		ret.append(get_value(operands.grad_x, false));
		ret.append(", ");
		ret.append(get_value(operands.grad_y, false));
	}
	ret.append(')');
	return String(static_cast<StringStack<64> &&>(ret));
}

// Reads and writes of storage images go through a helper emitted per format and dimension, then
// called with the image, the integer coordinates and, for a write, the texel. OpImageWrite holds
// image, coordinate and texel from word 1, while OpImageRead starts at word 3 after the result
// type and id, hence the two layouts.
String ShaderSpirvCU::get_surface_access(const Iterator &it) {
	int32_t op = it.get_opcode();
	uint32_t image_id = (op == OpImageWrite) ? it[1] : it[3];
	uint32_t coordinate_id = (op == OpImageWrite) ? it[2] : it[4];
	Iterator image = image_type_of(*this, image_id);
	uint32_t operands_at = (op == OpImageWrite) ? 4 : 5;
	// A missing operand word counts as mask 0, and any operand at all is refused.
	uint32_t mask = it.get_size() > operands_at ? it[operands_at] : 0;
	if (image.get_opcode() != OpTypeImage || mask != 0) {
		log_error("ShaderSpirvCU::get_image_value(): unknown image operands 0x%x of a storage image\n", mask);
		return String();
	}
	uint32_t dim = image[3];
	bool arrayed = image[5] != 0;
	// HIP's layered cube surfaces take the layer where the level goes
	bool cube_layers = dim == DimCube && arrayed && mode == HIP;
	// Refuses multisampled images, dimensions other than 1D, 2D, 3D and cube, arrays of 3D images,
	// and HIP's arrays of cubes.
	if (image[6] != 0 || (dim != Dim1D && dim != Dim2D && dim != Dim3D && dim != DimCube) || (arrayed && dim == Dim3D) || cube_layers) {
		log_error("ShaderSpirvCU::get_image_value(): unknown storage image of dimension %u%s\n", dim, arrayed ? " arrayed" : "");
		return String();
	}
	// Word 8 of the image type is its format, so an unlisted format stops here.
	const SurfaceFormat *format = find_surface_format(image[8]);
	if (format == nullptr) {
		log_error("ShaderSpirvCU::get_image_value(): unknown format %u of a storage image\n", image[8]);
		return String();
	}
	String texel = get_texel_type(image);
	if (texel.empty()) return String();
	// the texel type is float4 for floats, int4 or uint4 for integers
	Iterator sampled = get_target_type(image[2]);
	bool is_float = sampled.get_opcode() == OpTypeFloat;
	// A float sampled type needs a float, unorm or snorm format, and an integer one needs an
	// integer format. For example, rgba8 on an int image is refused.
	bool float_format = format->kind == 'f' || format->kind == 'u' || format->kind == 's';
	if (is_float != float_format) {
		log_error("ShaderSpirvCU::get_image_value(): unknown format %u of a storage image of another sampled type\n", image[8]);
		return String();
	}
	const char *object = (mode == HIP) ? "hipSurfaceObject_t" : "cudaSurfaceObject_t";
	const char *suffix = dim == Dim1D ? (arrayed ? "1DLayered" : "1D") : dim == Dim2D ? (arrayed ? "2DLayered" : "2D") : dim == Dim3D ? "3D" :
		(arrayed ? "CubemapLayered" : "Cubemap");
	// a cube's face, or the face and layer of an array of cubes as one
	// number (layer * 6 + face), is the third coordinate
	uint32_t coordinates = dim == DimCube ? 3 : (dim == Dim1D ? 1 : dim == Dim2D ? 2 : 3) + (arrayed ? 1 : 0);
	StringStack<64> parameters;
	StringStack<64> places;
	// For rgba8 in 2D the parameters read ", int x, int y" and the places ", x * 4, y", which
	// turns the texel x into the byte offset.
	for (uint32_t c = 0; c < coordinates; c++) {
		parameters.append(String::format(", int %c", get_letter(c)));
		places.append(c == 0 ? String::format(", x * %u", format->bytes) : String::format(", %c", get_letter(c)));
	}
	String parameter_text(static_cast<StringStack<64> &&>(parameters));
	String place_text(static_cast<StringStack<64> &&>(places));
	// the scale of a normalized format
	double scale = format->kind == 'u' ? (format->bits == 8 ? 255.0 : 65535.0) : (format->bits == 8 ? 127.0 : 32767.0);
	String helper;
	if (op == OpImageRead) {
		// Named for the read, the format and the suffix, so that each format and dimension gets
		// its own helper.
		helper = String::format("cu_read_%s_%s", format->name, suffix);
		StringStack<64> body(String::format("inline __device__ %s %s(%s s%s) { %s v; ", texel.get(), helper.get(), object, parameter_text.get(), format->stored));
		// HIP's surface read fills the texel through a pointer. CUDA's returns it, with the stored
		// type as the template argument.
		if (mode == HIP) body.append(String::format("surf%sread(&v, s%s); ", suffix, place_text.get()));
		else body.append(String::format("v = surf%sread<%s>(s%s); ", suffix, format->stored, place_text.get()));
		body.append(String::format("return make_%s(", texel.get()));
		// Always builds four components: for r8 the body returns make_float4((float)v / 255.0f,
		// 0.0f, 0.0f, 1.0f).
		for (uint32_t c = 0; c < 4; c++) {
			if (c) body.append(", ");
			String component = format->components == 1 ? String("v") : String::format("v.%c", get_letter(c));
			if (c >= format->components) {
				body.append(c == 3 ? (is_float ? "1.0f" : "1") : (is_float ? "0.0f" : "0"));
			} else if (format->kind == 'u') {
				body.append(String::format("(float)%s / %.1ff", component.get(), scale));
			} else if (format->kind == 's') {
				// An snorm minimum such as -128 divides to below -1, so the quotient is clamped to
				// -1.0.
				body.append(String::format("fmaxf((float)%s / %.1ff, -1.0f)", component.get(), scale));
			} else {
				// Float and integer formats are cast component by component, integers to int or
				// unsigned int after the sampled type's signedness word.
				body.append(String::format("(%s)%s", is_float ? "float" : sampled[3] ? "int" : "unsigned int", component.get()));
			}
		}
		body.append("); }\n");
		add_text_helper(ShaderSpirvHelperRegistry::KindFunction, String(static_cast<StringStack<64> &&>(body)));
	} else {
		// The write helper takes the texel in the four-component texel type and stores only the
		// format's components.
		helper = String::format("cu_write_%s_%s", format->name, suffix);
		StringStack<64> body(String::format("inline __device__ void %s(%s s%s, %s t) { ", helper.get(), object, parameter_text.get(), texel.get()));
		StringStack<64> value;
		for (uint32_t c = 0; c < format->components; c++) {
			if (c) value.append(", ");
			char x = get_letter(c);
			// Unorm saturates to [0, 1] before scaling and rounding: 0.5 in rgba8 is 127.5, stored
			// as 128. Snorm clamps to [-1, 1] first in the same way.
			if (format->kind == 'u') value.append(String::format("(%s)__float2uint_rn(__saturatef(t.%c) * %.1ff)", format->scalar, x, scale));
			else if (format->kind == 's') value.append(String::format("(%s)__float2int_rn(fminf(fmaxf(t.%c, -1.0f), 1.0f) * %.1ff)", format->scalar, x, scale));
			else value.append(String::format("(%s)t.%c", format->scalar, x));
		}
		// A single component goes in bare. Several are packed with make_ of the stored type, such
		// as make_uchar4.
		String stored = format->components == 1 ? String(static_cast<StringStack<64> &&>(value)) : String::format("make_%s(%s)", format->stored, String(static_cast<StringStack<64> &&>(value)).get());
		// The surface write takes the value first, then the object and the byte-scaled places.
		body.append(String::format("surf%swrite(%s, s%s); }\n", suffix, stored.get(), place_text.get()));
		add_text_helper(ShaderSpirvHelperRegistry::KindFunction, String(static_cast<StringStack<64> &&>(body)));
	}
	StringStack<64> ret(helper);
	ret.append('(');
	ret.append(get_value(image_id, false));
	String coordinate = get_value(coordinate_id, true);
	uint32_t count = get_target_components(coordinate_id);
	// The call passes as many coordinate components as the helper has int parameters.
	for (uint32_t c = 0; c < coordinates; c++) {
		ret.append(", ");
		ret.append(count > 1 ? coordinate + "." + String::format("%c", get_letter(c)) : coordinate);
	}
	if (op == OpImageWrite) {
		ret.append(", ");
		// The texel of a write is word 3.
		ret.append(get_value(it[3], false));
	}
	ret.append(')');
	return String(static_cast<StringStack<64> &&>(ret));
}

// Dispatches each image opcode. Sampled-image and image values pass the image through, samples go
// to get_sample, buffer fetches to tex1Dfetch, and storage reads and writes to get_surface_access.
// Anything else logs and yields an empty string.
String ShaderSpirvCU::get_image_value(const Iterator &it, bool parenthesize) {
	int32_t op = it.get_opcode();
	switch (op) {
		case OpSampledImage: {
			// the texture object holds its sampler's state: the host pairs
			// them by the bindings of the pragma line
			Iterator image = get_target_variable(it[3]);
			Iterator sampler = get_target_variable(it[4]);
			if (!image.is_end() && !sampler.is_end()) {
				const uint32_t *image_binding = records[image[2]].decorations.get(DecorationBinding);
				const uint32_t *sampler_binding = records[sampler[2]].decorations.get(DecorationBinding);
				uint64_t pair = image_binding && sampler_binding ? (static_cast<uint64_t>(image[2]) << 32) | *sampler_binding : 0;
				if (pair && !paired_textures.find(pair)) {
					paired_textures.insert(pair);
					pragmas.append(String::format("#pragma texture(%s, %u, %u)\n", records[image[2]].name.get(), *image_binding, *sampler_binding));
				}
			}
			// The sampler itself has no place in the code: the result is the image's own texture
			// object.
			return get_value(it[3], parenthesize);
		}
		case OpImage:
			return get_value(it[3], parenthesize);
		case OpImageSampleImplicitLod:
		case OpImageSampleExplicitLod:
			return get_sample(it);
		case OpImageFetch: {
			Iterator image = image_type_of(*this, it[3]);
			// Only buffer images fetch. Word 5, when present, is the operand mask and must be
			// empty.
			if (image.get_opcode() != OpTypeImage || image[3] != DimBuffer || (it.get_size() > 5 && it[5] != 0)) {
				log_error("ShaderSpirvCU::get_image_value(): unknown texel fetch of an image of dimension %u\n", image[3]);
				return String();
			}
			String texel = get_texel_type(image);
			if (texel.empty()) return String();
			// The index is cast to int: a float4 buffer gives tex1Dfetch<float4>(b, (int)(i)).
			return String::format("tex1Dfetch<%s>(%s, (int)(%s))", texel.get(), get_value(it[3], false).get(), get_value(it[4], false).get());
		}
		case OpImageRead:
		case OpImageWrite:
			return get_surface_access(it);
	}
	log_error("ShaderSpirvCU::get_image_value(): unknown image opcode %u\n", static_cast<uint32_t>(op));
	return String();
}

// Returns, for each name that get_sample recorded in intrinsic_functions, the wrapper that returns
// the texel. Names recorded after this call are not covered, so it belongs after every sample has
// been turned into code.
String ShaderSpirvCU::get_texture_wrappers() {
	// HIP's texture functions of old, by name, for float textures
	static const struct {
		const char *name;
		const char *text;
	} wrappers[] = {
		{"tex1DLod", "inline __device__ float4 tex1DLod(hipTextureObject_t t, float x, float m) { float4 ret; tex1DLod(&ret, t, x, m); return ret; }\n"},
		{"tex2D", "inline __device__ float4 tex2D(hipTextureObject_t t, float x, float y) { float4 ret; tex2D(&ret, t, x, y); return ret; }\n"},
		{"tex3D", "inline __device__ float4 tex3D(hipTextureObject_t t, float x, float y, float z) { float4 ret; tex3D(&ret, t, x, y, z); return ret; }\n"},
		{"tex2DLod", "inline __device__ float4 tex2DLod(hipTextureObject_t t, float x, float y, float m) { float4 ret; tex2DLod(&ret, t, x, y, m); return ret; }\n"},
		{"tex3DLod", "inline __device__ float4 tex3DLod(hipTextureObject_t t, float x, float y, float z, float m) { float4 ret; tex3DLod(&ret, t, x, y, z, m); return ret; }\n"},
		{"tex2DGrad", "inline __device__ float4 tex2DGrad(hipTextureObject_t t, float x, float y, float2 dx, float2 dy) { float4 ret; tex2DGrad(&ret, t, x, y, dx, dy); return ret; }\n"},
		{"tex2DLayered", "inline __device__ float4 tex2DLayered(hipTextureObject_t t, float x, float y, int l) { float4 ret; tex2DLayered(&ret, t, x, y, l); return ret; }\n"},
		{"tex2DLayeredLod", "inline __device__ float4 tex2DLayeredLod(hipTextureObject_t t, float x, float y, int l, float m) { float4 ret; tex2DLayeredLod(&ret, t, x, y, l, m); return ret; }\n"},
		{"texCubemapLod", "inline __device__ float4 texCubemapLod(hipTextureObject_t t, float x, float y, float z, float m) { float4 ret; texCubemapLod(&ret, t, x, y, z, m); return ret; }\n"},
		{"texCubemapLayered", "inline __device__ float4 texCubemapLayered(hipTextureObject_t t, float x, float y, float z, int l) { float4 ret; texCubemapLayered(&ret, t, x, y, z, l); return ret; }\n"},
		{"texCubemapLayeredLod", "inline __device__ float4 texCubemapLayeredLod(hipTextureObject_t t, float x, float y, float z, int l, float m) { float4 ret; texCubemapLayeredLod(&ret, t, x, y, z, l, m); return ret; }\n"},
	};
	StringStack<64> ret;
	for (auto it = intrinsic_functions.begin(); it != intrinsic_functions.end(); ++it) {
		bool found = false;
		for (const auto &wrapper : wrappers) {
			if (it->key != wrapper.name) continue;
			ret.append(wrapper.text);
			found = true;
		}
		// A float sample whose function has no entry, such as tex1D or tex1DGrad, is logged here.
		if (!found) log_error("ShaderSpirvCU::get_image_value(): unknown texture function %s of HIP\n", it->key.get());
	}
	return String(static_cast<StringStack<64> &&>(ret));
}

} // namespace Vexa
