// WGSL atomics and textures. An integer that an atomic instruction reaches
// (a variable, or a member of a structure, below its arrays) is an
// `atomic<T>`, read and written through atomicLoad and atomicStore only; a
// compare-exchange loops on the weak form, which may fail spuriously.
// Textures and samplers are separate arguments of the texture calls; a
// texture that depth comparisons sample is a depth texture, their sampler a
// comparison sampler.
#include "shader/backends/ShaderSpirvWGSL.h"
#include "shader/ShaderSpirvNumbers.h"

#include <cstring>

namespace Vexa {

using namespace Spirv;

namespace {

const char components[] = "xyzw";

} // namespace

// Scans every function body once, filling atomic_places with the places of 32-bit integer atomics
// and written_buffers with storage buffers that any store, memory copy or non-load atomic writes.
// is_atomic_pointer, is_atomic_place and holds_atomics only read atomic_places, so they report
// nothing atomic until this has run.
void ShaderSpirvWGSL::find_atomics() {
	atomic_places.clear();
	written_buffers.clear();
	// the place of a pointer: its variable, or the last member of a
	// structure that its chain goes through
	auto place_of = [&](uint32_t pointer, uint64_t &place) -> bool {
		// found stays 0 until a chain with a member step is met, and is never overwritten
		// afterwards, so walking from the access back to its variable the chain nearest the atomic
		// instruction decides the place.
		uint64_t found = 0;
		// The walk is capped at 256 links; a longer or cyclic chain of pointers gives false, as if
		// the place were unknown.
		for (uint32_t steps = 0; steps < 256; steps++) {
			Iterator it = find_target(pointer);
			int32_t op = it.get_opcode();
			if (op == OpVariable) {
				// No chain on the way crossed a structure member, so the variable id itself is the
				// place.
				if (found == 0) found = pointer;
				place = found;
				return true;
			}
			// A parameter hides which variable it points to, so no place can be recorded for it.
			if (op == OpFunctionParameter) return false;
			if (op == OpCopyObject) {
				// Word 3 of OpCopyObject is the copied pointer, which the walk follows instead.
				pointer = it[3];
				continue;
			}
			if (op != OpAccessChain && op != OpInBoundsAccessChain) return false;
			if (found == 0) {
				// the last structure member of this chain
				ChainPath path;
				if (!resolve_chain(it, path)) return false;
				// Within one chain the last member step wins: for s.a[2].b it is member b of the
				// structure that holds b, so every element of a shares one place.
				for (uint32_t s = 0; s < path.steps.size(); s++) {
					if (path.steps[s].kind == ChainStep::Member) found = member_key(path.steps[s].composite, path.steps[s].member);
				}
			}
			// Word 3 of an access chain is its base pointer, one step nearer the variable.
			pointer = it[3];
		}
		return false;
	};
	// Instructions before the first OpFunction are declarations and are skipped; a zero-sized
	// instruction ends the scan, since advancing by zero would never move.
	bool body = false;
	for (Iterator it = get_iterator(5); !it.is_end() && it.get_size() != 0; it = it.advance(it.get_size())) {
		int32_t op = it.get_opcode();
		if (op == OpFunction) body = true;
		if (!body) continue;
		// The float atomic opcodes count too, so they reach the 32-bit integer check below and are
		// reported there rather than passing unnoticed.
		bool atomic = in(op, OpAtomicLoad, OpAtomicXor) || op == OpAtomicFAddEXT || op == OpAtomicFMinEXT || op == OpAtomicFMaxEXT;
		uint32_t pointer = 0;
		// OpAtomicStore has no result, so its pointer is word 1; every other atomic has result
		// type and id first and its pointer at word 3.
		if (atomic) pointer = (op == OpAtomicStore) ? it[1] : it[3];
		// Word 1 is the target pointer of both OpStore and OpCopyMemory.
		if (op == OpStore || op == OpCopyMemory) {
			uint32_t root = find_root_variable(it[1]);
			if (root && is_storage_buffer(root)) written_buffers.insert(root);
		}
		if (!atomic) continue;
		uint32_t root = find_root_variable(pointer);
		// An atomic load alone leaves the buffer unwritten.
		if (root && is_storage_buffer(root) && op != OpAtomicLoad) written_buffers.insert(root);
		if (find_target(pointer).get_opcode() == OpImageTexelPointer) {
			log_error("ShaderSpirvWGSL::get_intrinsic_value(): unknown atomic opcode %u on an image\n", static_cast<uint32_t>(op));
			continue;
		}
		Iterator type = get_target_type(get_target(pointer)[1]);
		// Word 2 of OpTypeInt is its width; only 32-bit integers are recorded.
		if (type.get_opcode() != OpTypeInt || type[2] != 32) {
			log_error("ShaderSpirvWGSL::get_intrinsic_value(): unknown atomic opcode %u on %s\n", static_cast<uint32_t>(op), get_type(get_target(pointer)[1], nullptr).get());
			continue;
		}
		uint64_t place = 0;
		if (!place_of(pointer, place)) {
			log_error("ShaderSpirvWGSL::get_intrinsic_value(): unknown atomic opcode %u through a pointer parameter\n", static_cast<uint32_t>(op));
			continue;
		}
		// The set mixes variable ids and member keys, the two kinds of place that place_of
		// returns.
		atomic_places.insert(place);
	}
}

// Only integer-typed pointers answer true, so a pointer to a structure or array that merely
// contains atomics answers false; holds_atomics answers for those types.
bool ShaderSpirvWGSL::is_atomic_pointer(uint32_t pointer) {
	if (atomic_places.size() == 0) return false;
	Iterator type = get_target_type(get_target(pointer)[1]);
	if (type.get_opcode() != OpTypeInt) return false;
	return is_atomic_place(pointer);
}

// Keeps the same rule as place_of in find_atomics (the chain nearest the access that crosses a
// member decides), so the key looked up here is the key that was stored.
bool ShaderSpirvWGSL::is_atomic_place(uint32_t pointer) {
	if (atomic_places.size() == 0) return false;
	// the last member of a structure that the chains go through, else the variable
	for (uint32_t steps = 0; steps < 256; steps++) {
		Iterator it = find_target(pointer);
		int32_t op = it.get_opcode();
		if (op == OpVariable) return atomic_places.find(pointer) != nullptr;
		if (op == OpCopyObject) {
			pointer = it[3];
			continue;
		}
		if (op != OpAccessChain && op != OpInBoundsAccessChain) return false;
		ChainPath path;
		if (!resolve_chain(it, path)) return false;
		uint64_t last = 0;
		for (uint32_t s = 0; s < path.steps.size(); s++) {
			if (path.steps[s].kind == ChainStep::Member) last = member_key(path.steps[s].composite, path.steps[s].member);
		}
		// A chain without member steps, such as plain array indexing, cannot decide the place, so
		// the walk goes on to its base.
		if (last) return atomic_places.find(last) != nullptr;
		pointer = it[3];
	}
	return false;
}

// Arrays recurse into their element type and structures into each member, true at the first member
// that is a recorded place or contains one; depth above 64 gives false, bounding the recursion.
bool ShaderSpirvWGSL::holds_atomics(uint32_t type_id, uint32_t depth) {
	if (atomic_places.size() == 0 || depth > 64) return false;
	Iterator type = get_target_type(type_id);
	// Word 2 is the element type of the array opcodes.
	if (is_array_opcode(type.get_opcode())) return holds_atomics(type[2], depth + 1);
	// Word 1 is the structure's id, which indexes members; an id past its end counts as holding no
	// atomics.
	if (type.get_opcode() != OpTypeStruct || type[1] >= members.size()) return false;
	// Member k's type is word k + 2, so the bound keeps within both the instruction and the
	// recorded member count.
	for (uint32_t k = 0; k + 2 < type.get_size() && k < members[type[1]].size(); k++) {
		if (atomic_places.find(member_key(type[1], k)) || holds_atomics(type[k + 2], depth + 1)) return true;
	}
	return false;
}

// Builds the WGSL call of one atomic instruction, casting operands and results between i32 and u32
// as needed; anything it cannot express is logged and gives an empty string.
String ShaderSpirvWGSL::get_atomic_value(const Iterator &it) {
	int32_t op = it.get_opcode();
	uint32_t pointer = (op == OpAtomicStore) ? it[1] : it[3];
	// Only a place that find_atomics recorded can be addressed by WGSL's atomic builtins, so any
	// other pointer is refused here.
	if (!is_atomic_pointer(pointer)) {
		log_error("ShaderSpirvWGSL::get_intrinsic_value(): unknown atomic opcode %u\n", static_cast<uint32_t>(op));
		return String();
	}
	String place = get_pointer_argument(pointer);
	if (place.empty()) return String();
	uint32_t type = get_target(pointer)[1];
	bool is_signed = is_signed_type(get_target_type(type)[1]);
	Iterator pointee = get_target_type(type);
	// Word 3 of OpTypeInt is its signedness, so the place's declared type decides between i32 and
	// u32.
	is_signed = pointee.get_opcode() == OpTypeInt && pointee[3] != 0;
	auto value = [&](uint32_t k) {
		// the operand in the place's signedness
		uint32_t id = it[k];
		// An operand whose signedness differs from the place's is cast to it: a uint operand on an
		// i32 place is cast to signed.
		if (differ_in_sign(get_target(id)[1], pointee[1])) return get_sign_cast(get_target(id)[1], is_signed, get_value(id, false));
		return get_value(id, false);
	};
	auto result = [&](const String &text) {
		// the result in the instruction's type
		if (op != OpAtomicStore && differ_in_sign(it[1], pointee[1])) return get_sign_cast(pointee[1], !is_signed, text);
		return text;
	};
	// The increment literal matches the place's type: 1 for i32, 1u for u32.
	const char *one = is_signed ? "1" : "1u";
	switch (op) {
		case OpAtomicLoad: return result(String::format("atomicLoad(%s)", place.get()));
		case OpAtomicStore: return String::format("atomicStore(%s, %s)", place.get(), value(4).get());
		case OpAtomicExchange: return result(String::format("atomicExchange(%s, %s)", place.get(), value(6).get()));
		case OpAtomicIIncrement: return result(String::format("atomicAdd(%s, %s)", place.get(), one));
		case OpAtomicIDecrement: return result(String::format("atomicSub(%s, %s)", place.get(), one));
		case OpAtomicIAdd: return result(String::format("atomicAdd(%s, %s)", place.get(), value(6).get()));
		case OpAtomicISub: return result(String::format("atomicSub(%s, %s)", place.get(), value(6).get()));
		case OpAtomicAnd: return result(String::format("atomicAnd(%s, %s)", place.get(), value(6).get()));
		case OpAtomicOr: return result(String::format("atomicOr(%s, %s)", place.get(), value(6).get()));
		case OpAtomicXor: return result(String::format("atomicXor(%s, %s)", place.get(), value(6).get()));
		case OpAtomicSMin: case OpAtomicUMin: case OpAtomicSMax: case OpAtomicUMax: {
			// WGSL's min and max take the place's signedness
			bool wants_signed = op == OpAtomicSMin || op == OpAtomicSMax;
			// WGSL's min and max follow the place's signedness, so an opcode of the other
			// signedness is refused instead of comparing differently.
			if (wants_signed != is_signed) {
				log_error("ShaderSpirvWGSL::get_intrinsic_value(): unknown atomic opcode %u on %s\n", static_cast<uint32_t>(op), is_signed ? "i32" : "u32");
				return String();
			}
			bool min = op == OpAtomicSMin || op == OpAtomicUMin;
			return result(String::format("%s(%s, %s)", min ? "atomicMin" : "atomicMax", place.get(), value(6).get()));
		}
		case OpAtomicCompareExchange:
		case OpAtomicCompareExchangeWeak: {
			// the weak exchange until it takes or the value differs
			uint32_t storage = find_target(type)[2];
			const char *space = nullptr;
			switch (storage) {
				case StorageWorkgroup: space = "workgroup"; break;
				// Uniform pointers are written as storage too, and the helper gives storage
				// pointers read_write access.
				case StorageStorageBuffer: case StorageUniform: space = "storage"; break;
			}
			if (space == nullptr) {
				log_error("ShaderSpirvWGSL::get_intrinsic_value(): unknown atomic pointer of storage class %u\n", storage);
				return String();
			}
			const char *t = is_signed ? "i32" : "u32";
			// The name carries both space and integer type, so each combination has a helper of
			// its own.
			String name = String::format("wgsl_compare_exchange_%s_%s", storage == StorageWorkgroup ? "workgroup" : "storage", t);
			// The helper returns when the exchange took or the old value differs from c, a real
			// failure; an old value equal to c without an exchange is a spurious failure and
			// loops. With c 5: memory 5 and a spurious failure tries again, memory 7 returns 7.
			add_math_helper(name, String::format("fn %s(p : ptr<%s, atomic<%s>%s>, c : %s, v : %s) -> %s {\n\tloop {\n\t\tlet r = atomicCompareExchangeWeak(p, c, v);\n\t\tif (r.exchanged || r.old_value != c) {\n\t\t\treturn r.old_value;\n\t\t}\n\t}\n}\n\n",
				name.get(), space, t, storage == StorageWorkgroup ? "" : ", read_write", t, t, t));
			// Word 8 is the comparator and word 7 the new value, so they become c and v of the
			// helper.
			return result(String::format("%s(%s, %s, %s)", name.get(), place.get(), value(8).get(), value(7).get()));
		}
	}
	log_error("ShaderSpirvWGSL::get_intrinsic_value(): unknown atomic opcode %u\n", static_cast<uint32_t>(op));
	return String();
}

// get_sample and get_texel_access ask images whether a texture is compared, and those answers come
// from the build made here.
void ShaderSpirvWGSL::find_samplers() {
	// the textures and samplers (variables and parameters) of depth
	// comparisons, which WGSL gives types of their own
	images.build(*this);
	Array<uint32_t> ids;
	// WGSL types a sampler as either sampler or sampler_comparison, so one used both ways is
	// logged; the same holds for textures below.
	images.get_mixed_samplers(true, ids);
	for (uint32_t i = 0; i < ids.size(); i++) log_error("ShaderSpirvWGSL::get_source(): unknown sampler %s used with and without depth comparison\n", records[ids[i]].name.get());
	ids.clear();
	images.get_mixed_textures(true, ids);
	for (uint32_t i = 0; i < ids.size(); i++) log_error("ShaderSpirvWGSL::get_source(): unknown texture %s sampled with and without depth comparison\n", records[ids[i]].name.get());
	// a depth texture sampled without comparison gives one value, where the module reads four
	ids.clear();
	images.get_plain_textures(ids);
	for (uint32_t i = 0; i < ids.size(); i++) {
		Iterator type = get_target_type(ids[i]);
		// Word 4 of OpTypeImage is its depth flag; 1 marks a declared depth texture.
		if (type.get_opcode() == OpTypeImage && type[4] == 1) log_error("ShaderSpirvWGSL::get_source(): unknown depth texture %s sampled without comparison\n", records[ids[i]].name.get());
	}
}

// Projective forms share the base name of their plain forms, and a fetch and a read both become
// textureLoad.
String ShaderSpirvWGSL::get_image_name(const Iterator &it) {
	switch (it.get_opcode()) {
		case OpImageSampleImplicitLod: case OpImageSampleExplicitLod: case OpImageSampleProjImplicitLod: case OpImageSampleProjExplicitLod:
			return String("textureSample");
		case OpImageSampleDrefImplicitLod: case OpImageSampleDrefExplicitLod: case OpImageSampleProjDrefImplicitLod: case OpImageSampleProjDrefExplicitLod:
			return String("textureSampleCompare");
		case OpImageFetch: case OpImageRead:
			return String("textureLoad");
		case OpImageWrite:
			return String("textureStore");
		case OpImageQuerySizeLod: case OpImageQuerySize:
			return String("textureDimensions");
		case OpImageQueryLevels:
			return String("textureNumLevels");
		case OpImageQuerySamples:
			return String("textureNumSamples");
		case OpImageGather:
			return String("textureGather");
		case OpImageDrefGather:
			return String("textureGatherCompare");
	}
	log_error("ShaderSpirvWGSL::get_image_name(): unknown opcode %u\n", static_cast<uint32_t>(it.get_opcode()));
	return String();
}

// Word 3 of OpSampledImage is the image and word 4 the sampler; the texture's variable is returned
// for its binding decoration. Fails when the operand was not made by OpSampledImage or either half
// is empty.
bool ShaderSpirvWGSL::get_texture_sampler(uint32_t id, String &texture, String &sampler, uint32_t &variable) {
	Iterator it = ShaderSpirvImages::get_combination(*this, id);
	if (it.get_opcode() != OpSampledImage) {
		log_error("ShaderSpirvWGSL::get_image_value(): unknown sampler for \"%s\"\n", get_type(id, nullptr).get());
		return false;
	}
	texture = get_value(it[3], false);
	sampler = get_value(it[4], false);
	variable = find_texture_variable(it[3]);
	return !texture.empty() && !sampler.empty();
}

// Words 3, 5 and 7 of OpTypeImage are Dim, Arrayed and Sampled; Sampled other than 1 marks a
// storage image. For a 2D array with vec3 c: dims 2, layer i32(round(c.z)) for float coordinates,
// and c.xy is returned.
String ShaderSpirvWGSL::get_coordinate(uint32_t coordinate, const Iterator &image, bool integer, uint32_t drop, bool &split, String &layer) {
	// the coordinate of the texture's dimension, and its array layer apart
	uint32_t n = get_target_components(coordinate);
	// a cube storage texture is a 2D array of its faces
	bool faces = image[3] == DimCube && image[7] != 1;
	uint32_t dims = (image[3] == Dim1D) ? 1 : (image[3] == Dim3D || (image[3] == DimCube && !faces)) ? 3 : 2;
	bool arrayed = image[5] != 0 || faces;
	split = arrayed;
	String value = get_value(coordinate, true);
	if (value.empty()) return String();
	if (arrayed) {
		if (n < dims + 1) {
			log_error("ShaderSpirvWGSL::get_image_value(): unknown coordinate of %u components\n", n);
			return String();
		}
		// components[dims] is the component just after the texture's own ones: z for 2D, y for 1D.
		String component = String::format("%s.%c", value.get(), components[dims]);
		// Vulkan picks the layer by rounding to even, as round() does
		layer = integer ? String::format("i32(%s)", component.get()) : String::format("i32(round(%s))", component.get());
	}
	// A coordinate with exactly the texture's components is used whole; an arrayed one always has
	// more, so it is always swizzled.
	if (n == dims || (n == dims + drop && !arrayed && drop == 0)) return get_value(coordinate, false);
	if (n < dims) {
		log_error("ShaderSpirvWGSL::get_image_value(): unknown coordinate of %u components\n", n);
		return String();
	}
	// The buffer holds up to four letters and the terminator; only the first dims are copied.
	char swizzle[5] = {};
	memcpy(swizzle, components, dims);
	return String::format("%s.%s", value.get(), swizzle);
}

String ShaderSpirvWGSL::get_image_value(const Iterator &it, bool) {
	int32_t op = it.get_opcode();
	if (op == OpSampledImage) {
		// a combined image only stands in the calls, which take it apart
		log_error("ShaderSpirvWGSL::get_image_value(): unknown sampler for \"%s\"\n", get_type(it[1], nullptr).get());
		return String();
	}
	if (op == OpImage) {
		// the texture that a sampled image was made of
		Iterator combined = ShaderSpirvImages::get_combination(*this, it[3]);
		if (combined.get_opcode() == OpSampledImage) return get_value(combined[3], false);
		log_error("ShaderSpirvWGSL::get_image_value(): unknown sampler for \"%s\"\n", get_type(it[3], nullptr).get());
		return String();
	}
	// The table is built once, on the first call, and holds member-function rules rather than
	// per-object data, so all instances share it.
	static const ImageRules rules = {
		get_image_rule(&ShaderSpirvWGSL::get_sample), get_image_rule(&ShaderSpirvWGSL::get_texel_access), get_image_rule(&ShaderSpirvWGSL::get_query),
	};
	return get_image_access_value(it, rules, "ShaderSpirvWGSL::get_image_value()");
}

String ShaderSpirvWGSL::get_sample(const Iterator &it) {
	int32_t op = it.get_opcode();
	bool proj = op == OpImageSampleProjImplicitLod || op == OpImageSampleProjExplicitLod || op == OpImageSampleProjDrefImplicitLod || op == OpImageSampleProjDrefExplicitLod;
	bool dref = ShaderSpirvImages::is_depth_comparison(op);
	bool gather = op == OpImageGather || op == OpImageDrefGather;
	bool implicit = op == OpImageSampleImplicitLod || op == OpImageSampleProjImplicitLod || op == OpImageSampleDrefImplicitLod || op == OpImageSampleProjDrefImplicitLod;
	String texture;
	String sampler;
	uint32_t variable = 0;
	// Word 3 of the sample and gather opcodes is the combined image.
	if (!get_texture_sampler(it[3], texture, sampler, variable)) return String();
	Iterator sampled = get_target_type(it[3]);
	// A combined type's word 2 is its image type.
	Iterator image = (sampled.get_opcode() == OpTypeSampledImage) ? get_target_type(sampled[2]) : sampled;
	if (image.get_opcode() != OpTypeImage) {
		log_error("ShaderSpirvWGSL::get_image_value(): unknown image type\n");
		return String();
	}
	if (variable < records.size()) {
		if (const uint32_t *binding = records[variable].decorations.get(DecorationBinding)) sampled_textures.insert(*binding);
	}
	// the image operands
	ImageOperands operands = ImageOperands::read(it);
	uint32_t mask = operands.mask;
	uint32_t bias = operands.bias, lod = operands.lod, grad_x = operands.grad_x, grad_y = operands.grad_y, offset = operands.const_offset;
	uint32_t known = ImageOperandsBias | ImageOperandsLod | ImageOperandsGrad | ImageOperandsConstOffset;
	if (!check_image_operands(mask, known, operands.complete, "ShaderSpirvWGSL::get_image_value()")) return String();
	bool compute = execution_model != ModelFragment;
	// Implicit-level sampling needs derivatives, which only fragment shaders have: elsewhere lod
	// is set to the marker ~0u, read below as level 0; in a fragment shader the use of derivatives
	// is recorded.
	if (implicit && !(mask & (ImageOperandsLod | ImageOperandsGrad))) {
		if (compute) lod = ~0u;
		else uses_derivatives = true;
	}
	// the coordinate: a projection divides by its last component
	uint32_t coordinate = it[4];
	String coordinate_text;
	bool split = false;
	String layer;
	if (proj) {
		// Arrayed textures with projection are refused.
		if (image[5] != 0) {
			log_error("ShaderSpirvWGSL::get_image_value(): unknown projection of an arrayed texture\n");
			return String();
		}
		uint32_t n = get_target_components(coordinate);
		uint32_t dims = (image[3] == Dim1D) ? 1 : (image[3] == Dim3D || image[3] == DimCube) ? 3 : 2;
		String value = get_value(coordinate, true);
		if (value.empty() || n < dims + 1) return String();
		char swizzle[5] = {};
		memcpy(swizzle, components, dims);
		// The divisor is the last component: a 2D texture with vec3 c gives c.xy / c.z, with vec4
		// c it gives c.xy / c.w.
		coordinate_text = String::format("%s.%s / %s.%c", value.get(), swizzle, value.get(), components[n - 1]);
	} else {
		coordinate_text = get_coordinate(coordinate, image, false, 0, split, layer);
		if (coordinate_text.empty()) return String();
	}
	StringStack<64> ret;
	// Texture, sampler, coordinate, then layer, the order of WGSL's texture calls.
	String arguments = texture + ", " + sampler + ", " + coordinate_text;
	if (split) arguments = arguments + ", " + layer;
	if (gather) {
		if (dref) {
			ret.append(String::format("textureGatherCompare(%s, %s", arguments.get(), get_value(it[5], false).get()));
		} else {
			Iterator component = find_target(it[5]);
			// WGSL needs the gather component as a constant expression, so only an OpConstant is
			// taken; its word 3 is the value.
			if (component.get_opcode() != OpConstant) {
				log_error("ShaderSpirvWGSL::get_image_value(): unknown Gather component of a value\n");
				return String();
			}
			// A depth texture takes no component argument.
			if (images.is_compared_texture(variable) || image[4] == 1) ret.append(String::format("textureGather(%s", arguments.get()));
			else ret.append(String::format("textureGather(%u, %s", component[3], arguments.get()));
		}
	} else if (dref) {
		uint32_t reference = it[5];
		String value = get_value(reference, false);
		if (proj) {
			uint32_t n = get_target_components(coordinate);
			// A projective reference is divided by the same last coordinate component.
			value = String::format("%s / %s.%c", get_value(reference, true).get(), get_value(coordinate, true).get(), components[n - 1]);
		}
		// The compute marker lod ~0u and any explicit level or gradient lead here, since WGSL
		// compares at level 0 alone.
		if (lod || grad_x || compute) {
			// WGSL compares at level 0 alone, away from implicit derivatives
			Iterator level = find_target(lod);
			// No level, the marker, a constant with value word 0, or a null constant all count as
			// level 0.
			bool zero = lod == 0 || lod == ~0u || (level.get_opcode() == OpConstant && level[3] == 0) || level.get_opcode() == OpConstantNull;
			if (!zero || grad_x) {
				log_error("ShaderSpirvWGSL::get_image_value(): unknown depth comparison at a level other than 0\n");
				return String();
			}
			ret.append(String::format("textureSampleCompareLevel(%s, %s", arguments.get(), value.get()));
		} else {
			ret.append(String::format("textureSampleCompare(%s, %s", arguments.get(), value.get()));
		}
	} else if (grad_x) {
		ret.append(String::format("textureSampleGrad(%s, %s, %s", arguments.get(), get_value(grad_x, false).get(), get_value(grad_y, false).get()));
	} else if (lod) {
		String level = (lod == ~0u) ? String("0.0") : get_value(lod, false);
		// Depth textures take an integer level: the marker gives 0, and a level id becomes
		// i32(...) of its value.
		if (image[4] == 1 || images.is_compared_texture(variable)) level = (lod == ~0u) ? String("0") : String::format("i32(%s)", level.get());
		ret.append(String::format("textureSampleLevel(%s, %s", arguments.get(), level.get()));
	} else if (bias) {
		ret.append(String::format("textureSampleBias(%s, %s", arguments.get(), get_value(bias, false).get()));
	} else {
		ret.append(String::format("textureSample(%s", arguments.get()));
	}
	// A constant offset is always the last argument.
	if (offset) {
		ret.append(", ");
		ret.append(get_value(offset, false));
	}
	ret.append(')');
	String text(static_cast<StringStack<64> &&>(ret));
	// a comparison gives a float, where the module reads one or four
	if (dref && !gather && get_target_components(it[1]) == 4) return String::format("vec4<f32>(%s)", text.get());
	return text;
}

String ShaderSpirvWGSL::get_texel_access(const Iterator &it) {
	int32_t op = it.get_opcode();
	// OpImageWrite's words are image, coordinate, texel and operands; a read or fetch has result
	// type and id first, so image is word 3 and coordinate word 4.
	uint32_t image_id = (op == OpImageWrite) ? it[1] : it[3];
	Iterator image = get_target_type(image_id);
	if (image.get_opcode() != OpTypeImage) {
		log_error("ShaderSpirvWGSL::get_image_value(): unknown image of opcode %u\n", static_cast<uint32_t>(image.get_opcode()));
		return String();
	}
	String texture = get_value(image_id, false);
	uint32_t variable = find_texture_variable(image_id);
	bool split = false;
	String layer;
	uint32_t coordinate = (op == OpImageWrite) ? it[2] : it[4];
	String coordinate_text = get_coordinate(coordinate, image, true, 0, split, layer);
	if (texture.empty() || coordinate_text.empty()) return String();
	StringStack<64> ret(op == OpImageWrite ? "textureStore(" : "textureLoad(");
	ret.append(texture);
	ret.append(", ");
	ret.append(coordinate_text);
	if (split) {
		ret.append(", ");
		ret.append(layer);
	}
	// The operands begin after the texel of a write and after the coordinate of a read or fetch.
	ImageOperands operands = ImageOperands::read(it, (op == OpImageWrite) ? 4 : 5);
	uint32_t mask = operands.mask;
	if (op == OpImageFetch) {
		if (variable < records.size()) {
			if (const uint32_t *binding = records[variable].decorations.get(DecorationBinding)) fetched_textures.insert(*binding);
		}
		if ((mask & ~(ImageOperandsLod | ImageOperandsSample)) || !operands.complete) {
			log_error("ShaderSpirvWGSL::get_image_value(): unknown image operands 0x%x of a fetch\n", mask);
			return String();
		}
		// The level, or if absent the sample index, is textureLoad's last argument; with neither,
		// level 0 is written. Reads of storage textures take neither.
		if (operands.lod || operands.sample) {
			ret.append(", ");
			ret.append(get_value(operands.lod ? operands.lod : operands.sample, false));
		} else {
			ret.append(", 0");
		}
	} else if (mask) {
		log_error("ShaderSpirvWGSL::get_image_value(): unknown image operands 0x%x of a storage texture\n", mask);
		return String();
	}
	if (op == OpImageWrite) {
		// the texel is a vec4 of the format's channel type
		ret.append(", ");
		// WGSL stores a vec4, so a shorter texel is padded with zeros in its scalar type:
		// vec2<f32> v gives vec4<f32>(v, 0, 0). Word 3 of an integer type is its signedness.
		uint32_t n = get_target_components(it[3]);
		String value = get_value(it[3], false);
		if (n == 4) ret.append(value);
		else {
			Iterator scalar = get_target_base_type(get_target(it[3])[1]);
			const char *t = (scalar.get_opcode() == OpTypeFloat) ? "f32" : scalar[3] ? "i32" : "u32";
			const char *fill = (n == 1) ? ", 0, 0, 0" : (n == 2) ? ", 0, 0" : ", 0";
			ret.append(String::format("vec4<%s>(%s%s)", t, value.get(), fill));
		}
	}
	ret.append(')');
	String text(static_cast<StringStack<64> &&>(ret));
	// textureLoad of a depth texture yields one f32, so only a depth texture may give fewer than
	// four components.
	if (op != OpImageWrite && get_target_components(it[1]) != 4) {
		// a depth texture loads one value
		bool depth = image[4] == 1 || images.is_compared_texture(variable);
		if (!depth) {
			log_error("ShaderSpirvWGSL::get_image_value(): unknown texel of %u components\n", get_target_components(it[1]));
			return String();
		}
	} else if (op != OpImageWrite && (image[4] == 1 || images.is_compared_texture(variable))) {
		// a depth texture loads its depth alone
		return String::format("vec4<f32>(%s, 0.0f, 0.0f, 1.0f)", text.get());
	}
	return text;
}

String ShaderSpirvWGSL::get_query(const Iterator &it) {
	int32_t op = it.get_opcode();
	Iterator image = get_target_type(it[3]);
	// Queries take the texture alone, not a combined image.
	if (image.get_opcode() == OpTypeSampledImage) {
		log_error("ShaderSpirvWGSL::get_image_value(): unknown sampler for \"%s\"\n", get_type(it[3], nullptr).get());
		return String();
	}
	String texture = get_value(it[3], false);
	if (texture.empty() || image.get_opcode() != OpTypeImage) return String();
	// The result is wrapped in the module's result type, converting u32 results to a signed or
	// differently shaped type when the module asks for one.
	String type = get_type(it[1], nullptr);
	if (type.empty()) return String();
	String text;
	if (op == OpImageQueryLevels) text = String::format("textureNumLevels(%s)", texture.get());
	else if (op == OpImageQuerySamples) text = String::format("textureNumSamples(%s)", texture.get());
	else {
		// Word 4 of OpImageQuerySizeLod is the level whose size is asked.
		String dimensions = (op == OpImageQuerySizeLod && it.get_size() > 4) ? String::format("textureDimensions(%s, %s)", texture.get(), get_value(it[4], false).get()) : String::format("textureDimensions(%s)", texture.get());
		if (image[5] != 0) {
			// the layers of an arrayed texture come last; those of a cube
			// storage texture are faces, six a cube
			uint32_t n = get_target_components(it[1]);
			bool faces = image[3] == DimCube && image[7] != 1;
			// The layer count is appended last: a 2D array with a uvec3 result gives
			// vec3<u32>(textureDimensions(t), textureNumLayers(t)); for an arrayed cube storage
			// texture the layer count is divided by 6u.
			dimensions = String::format("vec%u<u32>(%s, textureNumLayers(%s)%s)", n, dimensions.get(), texture.get(), faces ? " / 6u" : "");
		}
		text = dimensions;
	}
	// the module's result type: signed, or of another shape
	return String::format("%s(%s)", type.get(), text.get());
}

} // namespace Vexa
