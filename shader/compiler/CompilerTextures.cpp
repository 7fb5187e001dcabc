// Calls of the built-ins that map onto core SPIR-V instructions: the common
// front (argument reading, the final error) and the texture and image
// families: size and sample queries, sampling, gathers, fetches, image loads
// and stores. Arguments are converted to the types the instructions take
// (float coordinates, int texel coordinates, float LODs, int offsets); the
// result has the sampled type of the image; outside fragment shaders,
// implicit-LOD forms sample LOD 0, as Vulkan requires.
#include "shader/compiler/Compiler.h"
#include "shader/compiler/CompilerBits.h"
#include "shader/compiler/CompilerExpressions.h"

#include "core/Error.h"
#include "shader/ShaderSpirvNumbers.h"

namespace Vexa {

using CompilerBits::skip_spaces;

namespace {

enum Family : uint8_t { Sampling, Gather };

// the sampling and gather calls: name, argument count, instruction, the
// operands after the coordinate in order (bias, lod, grad, offset)
struct SampleRow {
	const char *name;
	uint8_t arguments;
	uint16_t instruction;
	uint32_t mask;
	bool projective;
	Family family;
};

const SampleRow sample_rows[] = {
	{"texture", 2, Spirv::OpImageSampleImplicitLod, 0, false, Sampling},
	{"texture", 3, Spirv::OpImageSampleImplicitLod, Spirv::ImageOperandsBias, false, Sampling},
	{"textureLod", 3, Spirv::OpImageSampleExplicitLod, Spirv::ImageOperandsLod, false, Sampling},
	{"textureGrad", 4, Spirv::OpImageSampleExplicitLod, Spirv::ImageOperandsGrad, false, Sampling},
	{"textureProj", 2, Spirv::OpImageSampleProjImplicitLod, 0, true, Sampling},
	{"textureProj", 3, Spirv::OpImageSampleProjImplicitLod, Spirv::ImageOperandsBias, true, Sampling},
	{"textureProjLod", 3, Spirv::OpImageSampleProjExplicitLod, Spirv::ImageOperandsLod, true, Sampling},
	{"textureProjGrad", 4, Spirv::OpImageSampleProjExplicitLod, Spirv::ImageOperandsGrad, true, Sampling},
	{"textureGather", 2, Spirv::OpImageGather, 0, false, Gather},
	{"textureGather", 3, Spirv::OpImageGather, 0, false, Gather},
	{"textureOffset", 3, Spirv::OpImageSampleImplicitLod, Spirv::ImageOperandsOffset, false, Sampling},
	{"textureOffset", 4, Spirv::OpImageSampleImplicitLod, Spirv::ImageOperandsBias | Spirv::ImageOperandsOffset, false, Sampling},
	{"textureLodOffset", 4, Spirv::OpImageSampleExplicitLod, Spirv::ImageOperandsLod | Spirv::ImageOperandsOffset, false, Sampling},
	{"textureGradOffset", 5, Spirv::OpImageSampleExplicitLod, Spirv::ImageOperandsGrad | Spirv::ImageOperandsOffset, false, Sampling},
	{"textureProjOffset", 3, Spirv::OpImageSampleProjImplicitLod, Spirv::ImageOperandsOffset, true, Sampling},
	{"textureProjOffset", 4, Spirv::OpImageSampleProjImplicitLod, Spirv::ImageOperandsBias | Spirv::ImageOperandsOffset, true, Sampling},
	{"textureProjLodOffset", 4, Spirv::OpImageSampleProjExplicitLod, Spirv::ImageOperandsLod | Spirv::ImageOperandsOffset, true, Sampling},
	{"textureProjGradOffset", 5, Spirv::OpImageSampleProjExplicitLod, Spirv::ImageOperandsGrad | Spirv::ImageOperandsOffset, true, Sampling},
	{"textureGatherOffset", 3, Spirv::OpImageGather, Spirv::ImageOperandsOffset, false, Gather},
	{"textureGatherOffset", 4, Spirv::OpImageGather, Spirv::ImageOperandsOffset, false, Gather},
	{"textureGatherOffsets", 3, Spirv::OpImageGather, Spirv::ImageOperandsOffsets, false, Gather},
	{"textureGatherOffsets", 4, Spirv::OpImageGather, Spirv::ImageOperandsOffsets, false, Gather},
};

// the plain call a sparse one stands for: "sparseTextureLod" is
// "textureLod"; GLSL spells them with an "ARB" ending
String get_sparse_base(const String &name) {
	String base = name;
	if (base.size() > 3 && base.startsWith("ARB", 3, base.size() - 3)) base = base.substr(0, base.size() - 3);
	if (base == "sparseTextureGradProj") return String("textureProjGrad");
	if (base.startsWith("sparseTexture")) return String("texture") + base.substr(13);
	if (base.startsWith("sparseTexelFetch")) return String("texelFetch") + base.substr(16);
	return String();
}

bool is_integer(uint32_t flags) {
	uint32_t kind = flags & Compiler::TypeKindMask;
	return kind == Compiler::TypeInt || kind == Compiler::TypeUint;
}

} // namespace

// A call of the texture and image family: the image with what its flags
// tell (the dimensions, the kind and the forms), and the conversions of the
// other arguments.
struct Compiler::ImageCall {
	ImageCall(Compiler &compiler, const Array<uint32_t> &arguments, const String &name, Function &function, Scope *scope,
		const Expressions::Operand *texel_out, const String &call)
		: compiler(compiler), arguments(arguments), name(name), function(function), texel_out(texel_out), call(call), none(""),
		  parser(compiler, none, function, scope), count(arguments.size()) {
		image = arguments[0];
		flags = compiler.get_target_flags(image);
		if (!(flags & TypeImageMask) || (flags & (TypeStructure | TypeRuntimeArray))) {
			throwError("unknown image type %s\n", compiler.get_target_type_name(image).get());
		}
		sampled = (flags & TypeSampled) != 0;
		arrayed = (flags & TypeImageArray) != 0;
		shadow = (flags & TypeImageShadow) != 0;
		multisampled = (flags & TypeImageMS) != 0;
		storage = !(flags & TypeTexture);
		dimensions = (flags & TypeImage3D) || (flags & TypeImageCube) ? 3 : (flags & TypeImage2D) ? 2 : 1;
		kind = flags & (TypeFloat | TypeInt | TypeUint);
		width = (flags & Type64) ? Type64 : Type32;
	}

	[[noreturn]] void unknown_arguments() const { throwError("unknown arguments for %s\n", call.get()); }

	// the image of a sampled image, for the instructions that take an image
	uint32_t plain_image() {
		if (!sampled) return image;
		// the sampled-image type keeps its image type as its element
		uint32_t type = compiler.get_target_type(compiler.get_target_type(image));
		uint32_t id = compiler.next_id++;
		compiler.add_function_opcode(function, Spirv::OpImage, {type, id, image});
		compiler.add_target(id, type);
		if (compiler.is_non_uniform(image)) compiler.set_non_uniform(id);
		return id;
	}
	// an argument as a vector (or scalar) of kind with components
	uint32_t vector_of(uint32_t id, uint32_t of_kind, uint32_t components) {
		uint32_t argument_flags = compiler.get_target_flags(id);
		// GLSL converts no doubles to floats implicitly
		if (!(argument_flags & (TypeFloat | TypeInt | TypeUint)) || (argument_flags & (TypeMatrixMask | TypeStructure | TypeRuntimeArray)) ||
			compiler.get_target_components(id) != components || ((argument_flags & TypeFloat) && (argument_flags & Type64))) {
			unknown_arguments();
		}
		uint32_t wanted = (argument_flags & ~(TypeKindMask | TypeWidthMask)) | of_kind | Type32;
		return parser.convert(id, wanted);
	}
	uint32_t scalar_of(uint32_t id, uint32_t of_kind) { return vector_of(id, of_kind, 1); }
	uint32_t result(uint32_t type) {
		uint32_t id = compiler.next_id++;
		compiler.add_target(id, type);
		return id;
	}
	uint32_t emit(uint32_t instruction, uint32_t type, uint32_t target, uint32_t coordinate, const Array<uint32_t> &extra);
	uint32_t offset_operand(uint32_t id, bool gather, uint32_t &mask);

	Compiler &compiler;
	const Array<uint32_t> &arguments;
	const String &name;
	Function &function;
	const Expressions::Operand *texel_out;
	// the call as it was written (a sparse call is compiled by its plain name)
	const String &call;
	const char *none;
	Expressions::ExpressionParser parser;
	uint32_t count;
	uint32_t image;
	uint32_t flags;
	bool sampled;
	bool arrayed;
	bool shadow;
	bool multisampled;
	bool storage;
	uint32_t dimensions;
	uint32_t kind;
	uint32_t width;
};

// the form of a sampling or gather call as its arguments are read
struct Compiler::Sample {
	explicit Sample(ImageCall &image) : image(image) {}

	// the next argument; a call that has too few for its form is refused
	uint32_t take() {
		if (next >= image.count) image.unknown_arguments();
		return image.arguments[next++];
	}

	ImageCall &image;
	uint32_t instruction = 0;
	uint32_t mask = 0;
	bool projective = false;
	bool gather = false;
	bool cube_array_shadow = false;
	uint32_t coordinates = 0; // components of the coordinate
	uint32_t coordinate = ~0u;
	uint32_t next = 2; // the next argument after the coordinate
	bool component_argument = false; // the gather's component is the last argument
};

// a sample, gather or fetch; the sparse form gives the residency code and
// writes the texel through the l-value it was given
uint32_t Compiler::ImageCall::emit(uint32_t instruction, uint32_t type, uint32_t target, uint32_t coordinate, const Array<uint32_t> &extra) {
	if (texel_out == nullptr) {
		uint32_t id = result(type);
		compiler.add_function_opcode(function, instruction, {type, id, target, coordinate}, extra);
		return id;
	}
	if (texel_out->pointer == ~0u) throwError("can't write %s function result\n", call.get());
	if (texel_out->variable != ~0u) compiler.check_write(texel_out->variable);
	// an out argument: of the texel's own type
	if (compiler.get_target_type(texel_out->id) != type) unknown_arguments();
	compiler.capabilities.insert(Spirv::CapabilitySparseResidency);
	uint32_t code_type = compiler.add_type("i32");
	// one structure of the residency code and the texel for each texel type
	String key = String::format("sparse_%u", type);
	uint32_t structure = ~0u;
	if (const uint32_t *known = compiler.types.get(key)) {
		structure = *known;
	} else {
		structure = compiler.next_id++;
		compiler.add_module_opcode(Spirv::OpTypeStruct, {structure, code_type, type});
		compiler.types.insert(key, structure);
		compiler.set_target(structure, structure, TypeStructure | TypeComposite);
	}
	uint32_t sparse = compiler.next_id++;
	compiler.add_function_opcode(function, instruction + (Spirv::OpImageSparseSampleImplicitLod - Spirv::OpImageSampleImplicitLod), {structure, sparse, target, coordinate}, extra);
	uint32_t code = result(code_type);
	compiler.add_function_opcode(function, Spirv::OpCompositeExtract, {code_type, code, sparse, 0});
	uint32_t texel = result(type);
	compiler.add_function_opcode(function, Spirv::OpCompositeExtract, {type, texel, sparse, 1});
	parser.write(texel_out->pointer, texel_out->mask, parser.fit(texel, compiler.get_target_type(texel_out->id)));
	return code;
}

// offsets: constant ones as ConstOffset; a run-time offset only where
// Vulkan takes one, in gathers
uint32_t Compiler::ImageCall::offset_operand(uint32_t id, bool gather, uint32_t &mask) {
	if (flags & TypeImageCube) unknown_arguments();
	uint32_t offset = vector_of(id, TypeInt, dimensions);
	if (const Value *value = compiler.constants.get(offset)) {
		// the offsets every device takes
		for (uint32_t i = 0; i < dimensions; i++) {
			int64_t component = value->get_i64(i);
			if (component < -8 || component > 7) throwError("offset of %s is out of range -8 to 7\n", call.get());
		}
		mask |= Spirv::ImageOperandsConstOffset;
	} else {
		if (!gather) throwError("offset of %s is not a constant\n", call.get());
		compiler.capabilities.insert(Spirv::CapabilityImageGatherExtended);
		mask |= Spirv::ImageOperandsOffset;
	}
	return offset;
}

bool Compiler::is_image_function(const String &name) {
	if (name == "textureSize" || name == "imageSize" || name == "textureSamples") return true;
	if (name == "imageLoad" || name == "imageStore" || name == "texelFetch" || name == "texelFetchOffset") return true;
	for (const SampleRow &candidate : sample_rows) {
		if (name == candidate.name) return true;
	}
	return false;
}

// the texture and image built-ins; ~0u when name is none of them
uint32_t Compiler::parse_image_function(const Array<uint32_t> &arguments, const String &name, Function &function, Scope *scope,
	const Expressions::Operand *texel_out, const String *shown_name) {
	uint32_t count = arguments.size();
	const String &call = shown_name != nullptr ? *shown_name : name;
	auto unknown_arguments = [&]() { throwError("unknown arguments for %s\n", call.get()); };

	const bool query = name == "textureSize" || name == "imageSize" || name == "textureSamples";
	const bool image_access = name == "imageLoad" || name == "imageStore";
	const bool fetch = name == "texelFetch" || name == "texelFetchOffset";
	const SampleRow *row = nullptr;
	for (const SampleRow &candidate : sample_rows) {
		if (name == candidate.name && count == candidate.arguments) row = &candidate;
	}
	bool sample_name = false;
	for (const SampleRow &candidate : sample_rows) sample_name = sample_name || name == candidate.name;
	if (!query && !image_access && !fetch && !sample_name) return ~0u;
	if (texel_out != nullptr && (query || image_access)) return ~0u;
	if (count == 0) unknown_arguments();
	if (sample_name && row == nullptr) unknown_arguments();

	ImageCall image(*this, arguments, name, function, scope, texel_out, call);
	if (query) return parse_image_query(image);
	if (image_access) return parse_image_access(image);
	if (fetch) return parse_texel_fetch(image);
	return parse_texture_sample(image, row->instruction, row->mask, row->projective, row->family == Gather);
}

// size and sample queries
uint32_t Compiler::parse_image_query(ImageCall &image) {
	const Array<uint32_t> &arguments = image.arguments;
	Function &function = image.function;
	capabilities.insert(Spirv::CapabilityImageQuery);
	if (image.name == "textureSamples") {
		if (image.count != 1) image.unknown_arguments();
		if (!image.multisampled) throwError("is not a multisample texture\n");
		uint32_t type = add_type("i32");
		uint32_t target = image.plain_image();
		uint32_t id = image.result(type);
		add_function_opcode(function, Spirv::OpImageQuerySamples, {type, id, target});
		return id;
	}
	uint32_t components = ((image.flags & TypeImageCube) ? 2 : image.dimensions) + (image.arrayed ? 1 : 0);
	uint32_t type = add_type(components == 1 ? String("i32") : String::format("i32v%u", components));
	// a level only for sampled images with levels: not storage,
	// multisample or buffer images
	bool levels = !image.storage && !image.multisampled && !(image.flags & TypeImageBuffer);
	if (image.count != (levels ? 2u : 1u)) image.unknown_arguments();
	uint32_t target = image.plain_image();
	uint32_t id = ~0u;
	if (image.count == 2) {
		uint32_t level = image.scalar_of(arguments[1], TypeInt);
		id = image.result(type);
		add_function_opcode(function, Spirv::OpImageQuerySizeLod, {type, id, target, level});
	} else {
		id = image.result(type);
		add_function_opcode(function, Spirv::OpImageQuerySize, {type, id, target});
	}
	return id;
}

// loads and stores of storage images
uint32_t Compiler::parse_image_access(ImageCall &image) {
	const Array<uint32_t> &arguments = image.arguments;
	Function &function = image.function;
	const uint32_t count = image.count;
	if (!image.storage) image.unknown_arguments();
	// a cube's face and a cube array's layer-face are the third coordinate
	uint32_t coordinates = (image.flags & TypeImageCube) ? 3 : image.dimensions + (image.arrayed ? 1 : 0);
	if (count < 2) image.unknown_arguments();
	uint32_t coordinate = image.vector_of(arguments[1], TypeInt, coordinates);
	uint32_t texel_type = add_type(image.kind | image.width | TypeVector4);
	bool format = (image.flags & TypeImageFormat) != 0;
	if (image.name == "imageLoad") {
		// a multisampled image is read at a sample
		if (count != (image.multisampled ? 3u : 2u)) image.unknown_arguments();
		if (!format) capabilities.insert(Spirv::CapabilityStorageImageReadWithoutFormat);
		uint32_t id = image.result(texel_type);
		if (count == 3) add_function_opcode(function, Spirv::OpImageRead, {texel_type, id, image.image, coordinate, Spirv::ImageOperandsSample, image.scalar_of(arguments[2], TypeInt)});
		else add_function_opcode(function, Spirv::OpImageRead, {texel_type, id, image.image, coordinate});
		return id;
	}
	if (count != (image.multisampled ? 4u : 3u)) image.unknown_arguments();
	if (!format) capabilities.insert(Spirv::CapabilityStorageImageWriteWithoutFormat);
	uint32_t texel = arguments[count - 1];
	if (get_target_components(texel) != 4) image.unknown_arguments();
	texel = image.parser.convert(texel, image.kind | image.width | TypeVector4);
	if (count == 4) add_function_opcode(function, Spirv::OpImageWrite, {image.image, coordinate, texel, Spirv::ImageOperandsSample, image.scalar_of(arguments[2], TypeInt)});
	else add_function_opcode(function, Spirv::OpImageWrite, {image.image, coordinate, texel});
	return ~0u;
}

// fetches of texels: integer coordinates, a level or a sample
uint32_t Compiler::parse_texel_fetch(ImageCall &image) {
	const Array<uint32_t> &arguments = image.arguments;
	const uint32_t count = image.count;
	const uint32_t flags = image.flags;
	// GLSL fetches no texels of depth-compare samplers; sparse buffers are none
	if (image.storage || image.shadow) image.unknown_arguments();
	if (image.texel_out != nullptr && (flags & TypeImageBuffer)) image.unknown_arguments();
	bool with_offset = image.name == "texelFetchOffset";
	uint32_t coordinates = image.dimensions + (image.arrayed ? 1 : 0);
	if (flags & TypeImageCube) image.unknown_arguments();
	if (count < 2) image.unknown_arguments();
	uint32_t coordinate = image.vector_of(arguments[1], TypeInt, coordinates);
	uint32_t mask = 0;
	Array<uint32_t> operands;
	if (image.multisampled) {
		if (count != 3 || with_offset) image.unknown_arguments();
		mask = Spirv::ImageOperandsSample;
		operands.append(image.scalar_of(arguments[2], TypeInt));
	} else if (flags & TypeImageBuffer) {
		if (count != 2 || with_offset) image.unknown_arguments();
	} else {
		// the level is no option: only buffers have none
		if (count != (with_offset ? 4u : 3u)) image.unknown_arguments();
		if (count >= 3) {
			mask |= Spirv::ImageOperandsLod;
			operands.append(image.scalar_of(arguments[2], TypeInt));
		}
		if (with_offset) operands.append(image.offset_operand(arguments[3], false, mask));
	}
	uint32_t target = image.plain_image();
	uint32_t type = add_type(image.kind | Type32 | TypeVector4);
	Array<uint32_t> extra;
	if (mask != 0) extra.append(mask);
	for (uint32_t i = 0; i < operands.size(); i++) extra.append(operands[i]);
	return image.emit(Spirv::OpImageFetch, type, target, coordinate, extra);
}

// The reference of a depth compare, taken from the coordinate or the
// argument after it, and the instruction turned into its compare form.
uint32_t Compiler::get_depth_reference(ImageCall &image, Sample &sample) {
	Function &function = image.function;
	uint32_t reference = ~0u;
	if (sample.cube_array_shadow) {
		// the depth reference is the argument after the coordinate; a
		// third argument is no bias then
		if (image.count < 3) image.unknown_arguments();
		reference = image.scalar_of(sample.take(), TypeFloat);
		if (sample.mask & Spirv::ImageOperandsBias) sample.mask &= ~Spirv::ImageOperandsBias;
	} else if (sample.projective) {
		// (u, v, reference, q): the reference apart, q after the coordinates
		Array<uint32_t> index;
		index.append(2);
		reference = add_shuffle(function, add_type("f32"), sample.coordinate, index);
		Array<uint32_t> indices;
		indices.append(0);
		indices.append(1);
		indices.append(3);
		sample.coordinate = add_shuffle(function, add_type("f32v3"), sample.coordinate, indices);
	} else {
		Array<uint32_t> last;
		last.append(sample.coordinates - 1);
		reference = add_shuffle(function, add_type("f32"), sample.coordinate, last);
	}
	uint32_t &instruction = sample.instruction;
	if (instruction == Spirv::OpImageSampleImplicitLod) instruction = Spirv::OpImageSampleDrefImplicitLod;
	else if (instruction == Spirv::OpImageSampleExplicitLod) instruction = Spirv::OpImageSampleDrefExplicitLod;
	else if (instruction == Spirv::OpImageSampleProjImplicitLod) instruction = Spirv::OpImageSampleProjDrefImplicitLod;
	else if (instruction == Spirv::OpImageSampleProjExplicitLod) instruction = Spirv::OpImageSampleProjDrefExplicitLod;
	return reference;
}

// the reference of a depth gather, or the component a gather takes
void Compiler::get_gather_component(ImageCall &image, Sample &sample, uint32_t &reference, uint32_t &component) {
	const uint32_t count = image.count;
	if (image.shadow) {
		// the depth reference stands after the coordinate
		if (count < 3) image.unknown_arguments();
		reference = image.scalar_of(sample.take(), TypeFloat);
		sample.instruction = Spirv::OpImageDrefGather;
	} else if ((count == 3 && !(sample.mask & (Spirv::ImageOperandsOffset | Spirv::ImageOperandsOffsets))) || count == 4) {
		// the component is the last argument, after an offset
		component = image.scalar_of(image.arguments[count - 1], TypeInt);
		sample.component_argument = true;
		const Value *value = constants.get(component);
		if (value == nullptr) throwError("component of %s is not a constant\n", image.call.get());
		if (value->get_u64(0) > 3) throwError("component %lld of %s is not 0 to 3\n", static_cast<long long>(value->get_i64(0)), image.call.get());
	} else {
		component = add_constant("i32", 0);
	}
}

// the operands after the coordinate in the order of their bits; GLSL puts a
// bias last, after an offset
void Compiler::add_sample_operands(ImageCall &image, Sample &sample, bool implicit, Array<uint32_t> &operands) {
	const Array<uint32_t> &arguments = image.arguments;
	const uint32_t count = image.count;
	uint32_t &mask = sample.mask;
	if (mask & Spirv::ImageOperandsBias) operands.append(image.scalar_of(arguments[count - 1], TypeFloat));
	if ((mask & Spirv::ImageOperandsLod) && implicit && execution_model != Spirv::ModelFragment) {
		operands.append(add_constant("f32", 0));
	} else if (mask & Spirv::ImageOperandsLod) {
		operands.append(image.scalar_of(sample.take(), TypeFloat));
	}
	if (mask & Spirv::ImageOperandsGrad) {
		uint32_t size = image.dimensions;
		operands.append(image.vector_of(sample.take(), TypeFloat, size));
		operands.append(image.vector_of(sample.take(), TypeFloat, size));
	}
	if (mask & Spirv::ImageOperandsOffset) {
		mask &= ~Spirv::ImageOperandsOffset;
		operands.append(image.offset_operand(sample.take(), sample.gather, mask));
	}
	if (mask & Spirv::ImageOperandsOffsets) {
		// four offsets, constant: Vulkan takes no others
		mask &= ~Spirv::ImageOperandsOffsets;
		uint32_t offsets = sample.take();
		if (get_target_type_name(offsets) != "i32v2[]" || !(image.flags & TypeImage2D) || (image.flags & TypeImageCube)) image.unknown_arguments();
		const Value *value = constants.get(offsets);
		if (value == nullptr) throwError("offsets of %s are not a constant\n", image.call.get());
		if (value->count != 8) image.unknown_arguments();
		capabilities.insert(Spirv::CapabilityImageGatherExtended);
		mask |= Spirv::ImageOperandsConstOffsets;
		operands.append(offsets);
	}
}

// sampling and gathers
uint32_t Compiler::parse_texture_sample(ImageCall &image, uint32_t instruction, uint32_t mask, bool projective, bool gather) {
	const Array<uint32_t> &arguments = image.arguments;
	Function &function = image.function;
	const uint32_t count = image.count;
	const uint32_t flags = image.flags;
	const bool shadow = image.shadow;
	const bool arrayed = image.arrayed;
	if (!image.sampled) image.unknown_arguments();
	if (image.multisampled || (flags & TypeImageBuffer)) image.unknown_arguments();
	// gathers take the four texels of a 2D footprint: 2D images and cubes
	if (gather && (flags & TypeImage3D)) image.unknown_arguments();
	// sparse levels of layered and cube depth compares: no such GLSL calls
	if (image.texel_out != nullptr && shadow && (mask & Spirv::ImageOperandsLod) && (arrayed || (flags & TypeImageCube))) image.unknown_arguments();
	Sample sample(image);
	sample.instruction = instruction;
	sample.mask = mask;
	sample.projective = projective;
	sample.gather = gather;
	sample.cube_array_shadow = shadow && (flags & TypeImageCube) && arrayed;
	sample.coordinates = image.dimensions + (arrayed ? 1 : 0);
	if (shadow && !sample.cube_array_shadow && !gather) sample.coordinates++;
	if (projective) {
		if (arrayed || (flags & TypeImageCube)) image.unknown_arguments();
		sample.coordinates++;
	}
	uint32_t coordinate_components = get_target_components(arguments[1]);
	// textureProj of a 2D image takes a vec4 too: its w divides
	bool projective_four = projective && !shadow && image.dimensions == 2 && coordinate_components == 4;
	sample.coordinate = image.vector_of(arguments[1], TypeFloat, projective_four ? 4 : sample.coordinates);
	if (projective_four) {
		Array<uint32_t> indices;
		indices.append(0);
		indices.append(1);
		indices.append(3);
		sample.coordinate = add_shuffle(function, add_type("f32v3"), sample.coordinate, indices);
	}
	uint32_t reference = ~0u;
	uint32_t component = ~0u;
	if (gather) get_gather_component(image, sample, reference, component);
	else if (shadow) reference = get_depth_reference(image, sample);
	// implicit levels need derivatives: outside fragment shaders level 0
	uint32_t &sample_instruction = sample.instruction;
	bool implicit = sample_instruction == Spirv::OpImageSampleImplicitLod || sample_instruction == Spirv::OpImageSampleDrefImplicitLod ||
		sample_instruction == Spirv::OpImageSampleProjImplicitLod || sample_instruction == Spirv::OpImageSampleProjDrefImplicitLod;
	if (implicit && execution_model != Spirv::ModelFragment) {
		if (sample.mask & Spirv::ImageOperandsBias) throwError("%s with a bias is not valid in this stage\n", image.call.get());
		sample_instruction += 1;
		sample.mask |= Spirv::ImageOperandsLod;
	}
	Array<uint32_t> operands;
	add_sample_operands(image, sample, implicit, operands);
	if (sample.component_argument || (sample.mask & Spirv::ImageOperandsBias)) sample.next++;
	if (sample.next != count) image.unknown_arguments();

	uint32_t type = shadow && !gather ? add_type("f32") : add_type(image.kind | Type32 | TypeVector4);
	Array<uint32_t> extra;
	if (reference != ~0u) extra.append(reference);
	if (component != ~0u) extra.append(component);
	if (sample.mask != 0) extra.append(sample.mask);
	for (uint32_t i = 0; i < operands.size(); i++) extra.append(operands[i]);
	return image.emit(sample_instruction, type, image.image, sample.coordinate, extra);
}

// the handler of a built-in lowered to core instructions, null for a name
// of none of the families
Compiler::BuiltinHandler Compiler::find_builtin_handler(const String &name) {
	if (name == "nonuniformEXT") return &Compiler::parse_non_uniform;
	if (name == "sparseTexelsResident" || name == "sparseTexelsResidentARB") return &Compiler::parse_sparse_residency;
	if (!get_sparse_base(name).empty()) return &Compiler::parse_sparse_texture;
	if (is_image_function(name)) return &Compiler::parse_image_call;
	if (BuiltinHandler handler = find_atomic_handler(name)) return handler;
	return find_core_handler(name);
}

uint32_t Compiler::parse_internal_function(const char *text, const String &name, Function &function, Scope *scope) {
	DepthGuard guard(*this);
	Array<Expressions::Operand> operands = Expressions::parse_arguments(*this, text, function, scope);
	Array<uint32_t> arguments;
	const char *none = "";
	Expressions::ExpressionParser parser(*this, none, function, scope);
	for (uint32_t i = 0; i < operands.size(); i++) arguments.append(operands[i].id != ~0u ? operands[i].id : parser.resolve(operands[i], String()));
	BuiltinHandler handler = internal_functions.find(name) ? find_builtin_handler(name) : nullptr;
	if (handler == nullptr) throwError("unknown internal function %s with %u arguments\n", name.get(), arguments.size());
	BuiltinCall call{operands, arguments, name, function, scope};
	return (this->*handler)(call);
}

// nonuniformEXT: an index that differs between invocations
uint32_t Compiler::parse_non_uniform(const BuiltinCall &call) {
	const Array<uint32_t> &arguments = call.arguments;
	if (arguments.size() != 1 || !is_integer(get_target_flags(arguments[0])) || !(get_target_flags(arguments[0]) & TypeScalar)) {
		throwError("unknown arguments for %s\n", call.name.get());
	}
	uint32_t type = add_type("i32");
	uint32_t value = arguments[0];
	// an index of another width is converted to 32 bits first
	if (!(get_target_flags(value) & Type32)) {
		const char *none_text = "";
		Expressions::ExpressionParser converter(*this, none_text, call.function, call.scope);
		value = converter.convert(value, (get_target_flags(value) & ~uint32_t(TypeWidthMask)) | Type32);
	}
	uint32_t id = next_id++;
	add_function_opcode(call.function, get_target_type(value) == type ? Spirv::OpCopyObject : Spirv::OpBitcast, {type, id, value});
	add_target(id, type);
	set_non_uniform(id);
	return id;
}

// sparse residency of the code a sparse call gave
uint32_t Compiler::parse_sparse_residency(const BuiltinCall &call) {
	const Array<uint32_t> &arguments = call.arguments;
	if (arguments.size() != 1 || get_target_type(arguments[0]) != add_type("i32")) throwError("unknown arguments for %s\n", call.name.get());
	capabilities.insert(Spirv::CapabilitySparseResidency);
	uint32_t type = add_type("b32");
	uint32_t id = next_id++;
	add_function_opcode(call.function, Spirv::OpImageSparseTexelsResident, {type, id, arguments[0]});
	add_target(id, type);
	return id;
}

// a sparse sample or fetch: the texel goes into the last argument
uint32_t Compiler::parse_sparse_texture(const BuiltinCall &call) {
	const String &name = call.name;
	String sparse = get_sparse_base(name);
	Array<uint32_t> arguments = call.arguments;
	if (arguments.size() < 2) throwError("unknown arguments for %s\n", name.get());
	// the texel is the last argument but for a gather's component and a
	// bias, which follow it
	uint32_t last = call.operands.size() - 1;
	if (sparse.startsWith("textureGather") && get_target_components(arguments[last]) == 1 && get_target_components(arguments[last - 1]) == 4) {
		last--;
	} else if (sparse == "texture" || sparse == "textureOffset") {
		uint32_t flags = get_target_flags(arguments[0]);
		bool cube_array_shadow = (flags & TypeImageCube) && (flags & TypeImageArray) && (flags & TypeImageShadow);
		uint32_t plain = sparse == "texture" ? 3 : 4;
		if (!cube_array_shadow && arguments.size() == plain + 1) last--;
	}
	Expressions::Operand texel = call.operands[last];
	arguments.remove(last);
	uint32_t id = parse_image_function(arguments, sparse, call.function, call.scope, &texel, &name);
	if (id != ~0u) return id;
	throwError("unknown arguments for %s\n", name.get());
}

// the texture and image calls; images the shader may only read, or only write
uint32_t Compiler::parse_image_call(const BuiltinCall &call) {
	const String &name = call.name;
	const Array<Expressions::Operand> &operands = call.operands;
	if ((name == "imageLoad" || name == "imageStore") && operands.size() > 0 && operands[0].variable != ~0u) {
		const Variable &image = variables[operands[0].variable];
		if (name == "imageStore" && image.decorations.get(Spirv::DecorationNonWritable) != nullptr) throwError("can't write to readonly image \"%s\"\n", image.name.get());
		if (name == "imageLoad" && image.decorations.get(Spirv::DecorationNonReadable) != nullptr) throwError("can't read from writeonly image \"%s\"\n", image.name.get());
	}
	return parse_image_function(call.arguments, name, call.function, call.scope);
}

} // namespace Vexa
