// HLSL texture methods. The module joins a texture and a sampler with
// OpSampledImage; HLSL keeps them apart, so the joined value is the texture
// alone and the sampler is the first argument of the sampling method. The
// size, level and sample queries are helper functions over GetDimensions,
// one for each image type that is queried.
//
// A texel comes back as the module's four components whatever the texture's
// element type: the components HLSL's type has not are 0, and alpha 1.
#include "shader/backends/ShaderSpirvHLSL.h"
#include "shader/ShaderSpirvNumbers.h"

namespace Vexa {

using namespace Spirv;

// Pads a fetched or sampled value to the module's four components by wrapping the call in a
// constructor of the result type. For example, a two-component float texture gives float4(call,
// 0.0f, 1.0f), and a one-component texture gives float4(call, 0.0f, 0.0f, 1.0f). The call is
// returned as it is when the result is not a four-vector or the element already has four
// components.
String ShaderSpirvHLSL::get_texel(const Iterator &it, const String &call) {
	// the four components of the module's result from HLSL's element type
	Iterator image = get_target_type(it[3]);
	// A sampled-image operand is looked through to the image type that it joins, so the element
	// type comes from the image.
	if (image.get_opcode() == OpTypeSampledImage) image = get_target_type(image[2]);
	Iterator result = get_target_type(it[1]);
	if (result.get_opcode() != OpTypeVector || result[3] != 4) return call;
	uint32_t variable = find_texture_variable(it[3]);
	// The element count comes from the declared variable when one is found, since its declared
	// type can differ from the image type; otherwise it comes from the image type.
	uint32_t count = get_element_components(variable ? variable : image[1]);
	if (count == 4) return call;
	String result_type = get_type(it[1], nullptr);
	Iterator scalar = get_target_base_type(it[1]);
	// The literal's suffix follows the result's scalar type so that every constructor argument
	// matches it; the same holds for the one at the next line.
	const char *zero = (scalar.get_opcode() == OpTypeFloat) ? "0.0f" : (is_unsigned_type(scalar[1]) ? "0u" : "0");
	const char *one = (scalar.get_opcode() == OpTypeFloat) ? "1.0f" : (is_unsigned_type(scalar[1]) ? "1u" : "1");
	if (count == 1) return String::format("%s(%s, %s, %s, %s)", result_type.get(), call.get(), zero, zero, one);
	if (count == 2) return String::format("%s(%s, %s, %s)", result_type.get(), call.get(), zero, one);
	return String::format("%s(%s, %s)", result_type.get(), call.get(), one);
}

// Texture and sampler pairs yield the texture text. Every image operand is turned into text first,
// then sampling opcodes are written here and the others are passed on. An empty String is the
// failure value, returned after logging.
String ShaderSpirvHLSL::get_image_value(const Iterator &it, bool parenthesize) {
	int32_t op = it.get_opcode();
	if (op == OpSampledImage) return get_value(it[3], false);
	if (op == OpImage) return get_value(it[3], false);
	// This range includes the projective forms, which are rejected further down once the operands
	// have been read.
	bool sampling = in(op, OpImageSampleImplicitLod, OpImageSampleProjDrefExplicitLod) || op == OpImageGather || op == OpImageDrefGather;
	ImageOperands operands = ImageOperands::read(it);
	uint32_t mask = operands.mask;
	if (!operands.complete) {
		log_error("ShaderSpirvHLSL::get_image_value(): unknown image operands 0x%x\n", mask);
		return String();
	}
	String bias, lod, dx, dy, offset, sample;
	if (mask & ImageOperandsBias) bias = get_value(operands.bias, false);
	// The level's id is kept as well as its text, because a depth comparison must inspect the
	// constant itself.
	uint32_t lod_id = operands.lod;
	if (mask & ImageOperandsLod) lod = get_value(operands.lod, false);
	if (mask & ImageOperandsGrad) {
		dx = get_value(operands.grad_x, false);
		dy = get_value(operands.grad_y, false);
	}
	if (mask & ImageOperandsConstOffset) {
		// a constant offset of zeros is none: the compilers take an offset
		// of a gather as more than it is
		Iterator constant = find_target(operands.const_offset);
		// OpConstantNull counts as zero. For a composite, every element must be an OpConstant with
		// a zero word: ivec2(0, 0) drops the offset, while ivec2(1, 0) keeps it.
		bool zero = constant.get_opcode() == OpConstantNull;
		if (constant.get_opcode() == OpConstantComposite) {
			zero = true;
			for (uint32_t k = 3; k < constant.get_size(); k++) zero = zero && find_target(constant[k]).get_opcode() == OpConstant && find_target(constant[k])[3] == 0;
		}
		if (!zero) offset = get_value(operands.const_offset, false);
	}
	// A non-constant offset replaces the text of any constant offset read above.
	if (mask & ImageOperandsOffset) offset = get_value(operands.offset, false);
	if (mask & ImageOperandsSample) sample = get_value(operands.sample, false);
	// Any mask bit outside the six handled above fails the whole instruction.
	uint32_t unknown = mask & ~(ImageOperandsBias | ImageOperandsLod | ImageOperandsGrad | ImageOperandsConstOffset | ImageOperandsOffset | ImageOperandsSample);
	if (unknown) {
		log_error("ShaderSpirvHLSL::get_image_value(): unknown image operands 0x%x\n", unknown);
		return String();
	}
	if (sampling) {
		if (in(op, OpImageSampleProjImplicitLod, OpImageSampleProjDrefExplicitLod)) {
			log_error("ShaderSpirvHLSL::get_image_value(): unknown opcode %u\n", static_cast<uint32_t>(op));
			return String();
		}
		// The texture and the sampler are operands 3 and 4 of the OpSampledImage that produced the
		// sampled value.
		Iterator joined = ShaderSpirvImages::get_combination(*this, it[3]);
		if (joined.get_opcode() != OpSampledImage) {
			Iterator type = get_target_type(it[3]);
			log_error("ShaderSpirvHLSL::get_image_value(): unknown sampler for \"%s\"\n", get_type(type[1], nullptr).get());
			return String();
		}
		String texture = get_value(joined[3], true);
		String sampler = get_value(joined[4], false);
		String coordinate = get_value(it[4], false);
		Iterator image = get_target_type(joined[3]);
		bool compute = execution_model != ModelFragment;
		StringStack<64> call(texture);
		switch (op) {
			case OpImageSampleImplicitLod:
			case OpImageSampleExplicitLod: {
				// The method is chosen in this order: gradients, then an explicit level or any
				// non-fragment stage, then bias, then plain Sample. An offset is appended last to
				// whichever call is chosen.
				if (!dx.empty()) {
					call.append(String::format(".SampleGrad(%s, %s, %s, %s", sampler.get(), coordinate.get(), dx.get(), dy.get()));
				} else if (!lod.empty() || compute) {
					// no implicit derivatives outside fragment shaders: level 0
					call.append(String::format(".SampleLevel(%s, %s, %s", sampler.get(), coordinate.get(), lod.empty() ? "0.0f" : lod.get()));
				} else if (!bias.empty()) {
					call.append(String::format(".SampleBias(%s, %s, %s", sampler.get(), coordinate.get(), bias.get()));
				} else {
					call.append(String::format(".Sample(%s, %s", sampler.get(), coordinate.get()));
				}
				if (!offset.empty()) {
					call.append(", ");
					call.append(offset);
				}
				call.append(')');
				return get_texel(it, String(static_cast<StringStack<64> &&>(call)));
			}
			case OpImageSampleDrefImplicitLod:
			case OpImageSampleDrefExplicitLod: {
				// the coordinate of the image's dimension, the reference apart
				const char *swizzle = nullptr;
				// A 2D image takes xy, or xyz when it is arrayed. A non-arrayed cube takes xyz,
				// while an arrayed cube keeps the whole coordinate. Every other dimension is
				// rejected.
				if (image[3] == Dim2D) swizzle = image[5] ? "xyz" : "xy";
				else if (image[3] == DimCube) swizzle = image[5] ? nullptr : "xyz";
				else {
					log_error("ShaderSpirvHLSL::get_image_value(): unknown depth comparison of image dimension %u\n", image[3]);
					return String();
				}
				String at = swizzle ? get_swizzle(it[4], swizzle) : coordinate;
				String reference = get_value(it[5], false);
				// The comparison is made at level zero outside fragment shaders, or whenever a
				// level is given; a given level must be a zero constant.
				bool level_zero = compute || !lod.empty();
				if (!lod.empty()) {
					// HLSL compares at level 0 alone
					Iterator level = find_target(lod_id);
					// Masking off the sign bit accepts both float zeros: 0x00000000 and 0x80000000
					// pass, while 1.0f does not.
					bool zero = level.get_opcode() == OpConstant && (level[3] & 0x7fffffffu) == 0;
					if (!zero) {
						log_error("ShaderSpirvHLSL::get_image_value(): unknown depth comparison at a level other than 0\n");
						return String();
					}
				}
				// Gradients or bias on a comparison have no form in HLSL here, so the instruction
				// fails.
				if (!dx.empty() || !bias.empty()) {
					log_error("ShaderSpirvHLSL::get_image_value(): unknown depth comparison with %s\n", dx.empty() ? "bias" : "gradients");
					return String();
				}
				call.append(level_zero ? ".SampleCmpLevelZero(" : ".SampleCmp(");
				call.append(String::format("%s, %s, %s", sampler.get(), at.get(), reference.get()));
				if (!offset.empty()) {
					call.append(", ");
					call.append(offset);
				}
				call.append(')');
				// Comparison results are scalars, so they skip the padding of get_texel.
				return String(static_cast<StringStack<64> &&>(call));
			}
			case OpImageGather:
			case OpImageDrefGather: {
				if (op == OpImageGather) {
					Iterator component = find_target(it[5]);
					static const char *const names[] = {"GatherRed", "GatherGreen", "GatherBlue", "GatherAlpha"};
					// The component must be a constant from 0 to 3 and selects the method name: 2
					// gives GatherBlue.
					if (component.get_opcode() != OpConstant || component[3] > 3) {
						log_error("ShaderSpirvHLSL::get_image_value(): unknown gather component \"%s\"\n", get_value(it[5], false).get());
						return String();
					}
					call.append('.');
					call.append(names[component[3]]);
					call.append(String::format("(%s, %s", sampler.get(), coordinate.get()));
				} else {
					// For a depth gather, operand 5 is the reference, not a component.
					call.append(String::format(".GatherCmp(%s, %s, %s", sampler.get(), coordinate.get(), get_value(it[5], false).get()));
				}
				if (!offset.empty()) {
					call.append(", ");
					call.append(offset);
				}
				call.append(')');
				return String(static_cast<StringStack<64> &&>(call));
			}
		}
		log_error("ShaderSpirvHLSL::get_image_value(): unknown opcode %u\n", static_cast<uint32_t>(op));
		return String();
	}
	(void)parenthesize;
	// Fetch, read, write and the queries are handled by the access path, which gets the operand
	// text gathered here.
	return get_image_access_value(it, mask, lod, offset, sample);
}

String ShaderSpirvHLSL::get_image_access_value(const Iterator &it, uint32_t mask, const String &lod, const String &offset, const String &sample) {
	int32_t op = it.get_opcode();
	switch (op) {
		case OpImageFetch: {
			Iterator image = get_target_type(it[3]);
			String texture = get_value(it[3], true);
			String coordinate = get_value(it[4], false);
			uint32_t count = get_target_components(it[4]);
			// A buffer texture takes its coordinate alone, with no level, sample or offset.
			if (image[3] == DimBuffer) return get_texel(it, String::format("%s.Load(%s)", texture.get(), coordinate.get()));
			StringStack<64> call(texture);
			if (!sample.empty()) {
				// A multisampled fetch passes the sample index in place of a level.
				call.append(String::format(".Load(%s, %s", coordinate.get(), sample.get()));
			} else {
				if (count < 1 || count > 3) {
					log_error("ShaderSpirvHLSL::get_image_value(): unknown fetch coordinate of %u components\n", count);
					return String();
				}
				// The level becomes the last component of the coordinate. A two-component
				// coordinate with no level gives Load(int3(uv, 0)).
				call.append(String::format(".Load(int%u(%s, %s)", count + 1, coordinate.get(), lod.empty() ? "0" : lod.get()));
			}
			if (!offset.empty()) {
				call.append(", ");
				call.append(offset);
			}
			call.append(')');
			return get_texel(it, String(static_cast<StringStack<64> &&>(call)));
		}
		case OpImageRead: {
			// Only plain indexing is written for ImageRead, so any sample, offset or level makes
			// it fail.
			if (!sample.empty() || !offset.empty() || !lod.empty()) {
				log_error("ShaderSpirvHLSL::get_image_value(): unknown image operands of ImageRead\n");
				return String();
			}
			return get_texel(it, String::format("%s[%s]", get_value(it[3], true).get(), get_value(it[4], false).get()));
		}
		case OpImageWrite: {
			if (mask != 0) {
				log_error("ShaderSpirvHLSL::get_image_value(): unknown image operands of ImageWrite\n");
				return String();
			}
			Iterator image = get_target_type(it[1]);
			uint32_t variable = find_texture_variable(it[1]);
			uint32_t count = get_element_components(variable ? variable : image[1]);
			// The texel is parenthesized only when a swizzle will be appended to it.
			String texel = get_value(it[3], count < get_target_components(it[3]));
			static const char *const swizzles[] = {"", ".x", ".xy", ".xyz"};
			// The texel is cut down to the element width. For a two-component image and a
			// four-component texel this gives (texel).xy; a count of four or more appends nothing.
			if (count < get_target_components(it[3]) && count < 4) texel = texel + swizzles[count];
			return String::format("%s[%s] = %s", get_value(it[1], true).get(), get_value(it[2], false).get(), texel.get());
		}
		case OpImageQuerySizeLod:
		case OpImageQuerySize:
		case OpImageQueryLevels:
		case OpImageQuerySamples:
			return get_image_query(it);
	}
	log_error("ShaderSpirvHLSL::get_image_value(): unknown opcode %u\n", static_cast<uint32_t>(op));
	return String();
}

String ShaderSpirvHLSL::get_image_query(const Iterator &it) {
	// A helper over GetDimensions for each queried image. A global texture
	// is queried by a helper of its own that names it: the HLSL front end
	// gives a texture that depth comparisons sample a type of its own, which
	// a parameter of the texture type would not take.
	int32_t op = it.get_opcode();
	Iterator image = get_target_type(it[3]);
	// The query is made on the image type beneath a sampled image.
	if (image.get_opcode() == OpTypeSampledImage) image = get_target_type(image[2]);
	if (image.get_opcode() != OpTypeImage) {
		log_error("ShaderSpirvHLSL::get_image_value(): unknown image query of opcode %u\n", static_cast<uint32_t>(op));
		return String();
	}
	// the type the variable is declared with (a depth texture may stand for another type)
	uint32_t variable = find_texture_variable(it[3]);
	String type = get_type(variable ? variable : image[1], nullptr);
	if (type.empty()) return String();
	String texture = get_value(it[3], false);
	// The texture is bound when its value text is the name of its own global variable. Its helper
	// then names the global directly and takes no texture parameter.
	bool bound = variable != 0 && variable < records.size() && texture == records[variable].name;
	uint32_t dim = image[3];
	bool arrayed = image[5] != 0;
	bool ms = image[6] != 0;
	// Any Sampled value other than 1, that is 0 or 2, is treated as a storage image.
	bool storage = image[7] != 1;
	String result_type = get_type(it[1], nullptr);
	// The levels and samples queries both return the single trailing value of GetDimensions.
	bool levels = op == OpImageQueryLevels || op == OpImageQuerySamples;
	bool level = op == OpImageQuerySizeLod;
	const char *base = (op == OpImageQueryLevels) ? "textureQueryLevels" : (op == OpImageQuerySamples) ? "textureSamples"
		: (storage || dim == DimBuffer || ms) ? "imageSize" : "textureSize";
	// A samples query needs a multisampled image, and a levels query needs an image that is not
	// multisampled. Neither applies to storage images or buffers: for example, a levels query on a
	// multisampled texture fails here.
	if (levels && ((op == OpImageQuerySamples) != ms || storage || dim == DimBuffer)) {
		log_error("ShaderSpirvHLSL::get_image_value(): unknown %s of %s\n", base, type.get());
		return String();
	}
	if (level && (storage || ms || dim == DimBuffer)) {
		log_error("ShaderSpirvHLSL::get_image_value(): unknown size query with a level of %s\n", type.get());
		return String();
	}
	// Helpers are cached per texture name when the texture is bound and per type text otherwise.
	// Unbound helpers of different types all share the name in base and differ only in their
	// parameter type.
	String key = bound ? String::format("%s(%s)", base, records[variable].name.get()) : String::format("%s(%s)", base, type.get());
	const String *known = query_names.get(key);
	String name = known ? *known : (bound ? namer.claim(global_scope, String::format("%s_%s", base, records[variable].name.get()), ShaderSpirvNamer::FormId, variable) : String(base));
	if (!known) query_names.insert(key, name);
	// the helper's own names are free among the globals, of which the
	// texture it queries is one
	uint32_t scope = namer.add_scope(global_scope);
	// The helper's local names are claimed in a fresh scope under the global one, so that they
	// cannot clash with global names.
	auto local = [&](const char *wanted) { return namer.claim(scope, String(wanted), ShaderSpirvNamer::FormUnderscore, variable); };
	String object = bound ? records[variable].name : local("t");
	String v = local("v");
	String extra = local("extra");
	StringStack<64> parameters(bound ? "" : String::format("%s %s", type.get(), object.get()).get());
	String l = level ? local("l") : String();
	// The level parameter takes a leading comma only when a texture parameter comes before it.
	if (level) parameters.append(String::format(bound ? "uint %s" : ", uint %s", l.get()));
	// the words of the size: the dimensions, then the layers
	uint32_t size = (dim == Dim1D || dim == DimBuffer) ? 1 : (dim == Dim3D ? 3 : 2);
	uint32_t count = size + (arrayed ? 1 : 0);
	// what GetDimensions writes, in order: the level count after the sizes
	// of a texture with levels, the sample count after those of a
	// multisampled one; a cube of storage is an array of six faces
	bool faces = storage && dim == DimCube;
	uint32_t written = faces ? 3 : count;
	bool trailing = (!storage && dim != DimBuffer) || ms;
	String vector = levels ? String("uint") : count > 1 ? String::format("uint%u", count) : String("uint");
	StringStack<64> body(String::format("%s %s(%s) {\n\tuint %s[4];\n\tuint %s;\n\t%s.GetDimensions(", vector.get(), name.get(), parameters.get(), v.get(), extra.get(), object.get()));
	if (level) body.append(String::format("%s, ", l.get()));
	else if (op == OpImageQueryLevels) body.append("0, ");
	// Trace for an unbound, arrayed 2D size query: count and written are 3 and trailing is true.
	// The result is GetDimensions(v[0], v[1], v[2], extra), followed by return uint3(v[0], v[1],
	// v[2]).
	for (uint32_t i = 0; i < written; i++) body.append(String::format("%s[%u], ", v.get(), i));
	if (trailing) body.append(String::format("%s, ", extra.get()));
	// This strips the final ", ". At least one v element is always written, so there is always
	// something to strip.
	body.removeBack(2);
	body.append(");\n");
	// For a cube storage image, GetDimensions reports faces in v[2]; dividing by 6 turns that into
	// a count of cubes.
	if (faces) body.append(String::format("\t%s[2] /= 6u;\n", v.get()));
	if (levels) body.append(String::format("\treturn %s;\n}\n", extra.get()));
	else if (count == 1) body.append(String::format("\treturn %s[0];\n}\n", v.get()));
	else {
		body.append(String::format("\treturn %s(", vector.get()));
		for (uint32_t i = 0; i < count; i++) body.append(String::format(i ? ", %s[%u]" : "%s[%u]", v.get(), i));
		body.append(");\n}\n");
	}
	add_helper(key, String(static_cast<StringStack<64> &&>(body)));
	// The call passes the texture text unless the texture is bound, then the level operand for a
	// size-with-level query.
	StringStack<64> arguments(bound ? "" : texture.get());
	if (level) {
		if (!bound) arguments.append(", ");
		arguments.append(get_value(it[4], false));
	}
	// The uint result is converted to the module's result type, for example
	// int2(textureSize(...)).
	return String::format("%s(%s(%s))", result_type.get(), name.get(), arguments.get());
}

} // namespace Vexa
