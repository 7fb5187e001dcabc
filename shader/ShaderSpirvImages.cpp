// The image facts that every output asks (ShaderSpirvImages.h). The walks
// are bounded: copies and loads are followed 64 steps at most, and what a
// parameter stands for reaches the arguments of its calls in at most 64
// rounds, each a pass over the calls.
#include "shader/ShaderSpirvImages.h"
#include "shader/ShaderSpirvNumbers.h"

namespace Vexa {

using namespace Spirv;

namespace {

// the bits of the mask that take no operand: NonPrivateTexel, VolatileTexel,
// SignExtend, ZeroExtend and Nontemporal
constexpr uint32_t OperandlessBits = 0x400 | 0x800 | 0x1000 | 0x2000 | 0x4000;
// The two mask bits whose operand is a memory scope id; read() takes them after MinLod and before
// Offsets, and stores them in make_available and make_visible.
constexpr uint32_t MakeTexelAvailable = 0x100;
constexpr uint32_t MakeTexelVisible = 0x200;

// the sampling and gathering instructions, which take a combination
bool is_sampling(int32_t op) {
	// The non-comparing sample and gather forms, sparse ones included, plus every depth comparison
	// through is_depth_comparison, so that build() finds the sampled image at word 3 of each.
	switch (op) {
		case OpImageSampleImplicitLod: case OpImageSampleExplicitLod: case OpImageSampleProjImplicitLod: case OpImageSampleProjExplicitLod:
		case OpImageGather:
		case OpImageSparseSampleImplicitLod: case OpImageSparseSampleExplicitLod: case OpImageSparseSampleProjImplicitLod: case OpImageSparseSampleProjExplicitLod:
		case OpImageSparseGather:
			return true;
		default:
			return ShaderSpirvImages::is_depth_comparison(op);
	}
}

// Collecting both sets into one set first means a key held by both is appended only once; ids is
// appended to and never cleared.
void merge(const Set<uint32_t> &first, const Set<uint32_t> &second, Array<uint32_t> &ids) {
	Set<uint32_t> both;
	for (auto it = first.begin(); it != first.end(); ++it) both.insert(it->key);
	for (auto it = second.begin(); it != second.end(); ++it) both.insert(it->key);
	for (auto it = both.begin(); it != both.end(); ++it) ids.append(it->key);
}

} // namespace

// An index of 0 or one past the last word gives the default: mask 0 and complete. For example, a
// mask of Lod|ConstOffset at word 6 of a nine-word instruction gives lod = word 7 and const_offset
// = word 8; with eight words, const_offset stays 0 and complete is false.
ImageOperands ImageOperands::read(const ShaderSpirv::Iterator &it, uint32_t index) {
	ImageOperands ret;
	uint32_t size = it.get_size();
	if (index == 0 || index >= size) return ret;
	ret.mask = it[index];
	uint32_t k = index + 1;
	// each operand in the order of its bit; one past the words marks the
	// instruction as cut short
	auto next = [&](uint32_t bit, uint32_t &id) {
		// k grows even past the end, so every later bit that is set also marks the operands as
		// incomplete.
		if ((ret.mask & bit) == 0) return;
		if (k < size) id = it[k];
		else ret.complete = false;
		k++;
	};
	next(ImageOperandsBias, ret.bias);
	next(ImageOperandsLod, ret.lod);
	// Grad brings two ids, so the same bit is read twice, for x and then y.
	next(ImageOperandsGrad, ret.grad_x);
	next(ImageOperandsGrad, ret.grad_y);
	next(ImageOperandsConstOffset, ret.const_offset);
	next(ImageOperandsOffset, ret.offset);
	next(ImageOperandsConstOffsets, ret.const_offsets);
	next(ImageOperandsSample, ret.sample);
	next(ImageOperandsMinLod, ret.min_lod);
	next(MakeTexelAvailable, ret.make_available);
	next(MakeTexelVisible, ret.make_visible);
	// The operandless bits take no word and need no call; this guards that Offsets, which does
	// take one, is not among them.
	static_assert((OperandlessBits & ImageOperandsOffsets) == 0, "Offsets takes an operand");
	next(ImageOperandsOffsets, ret.offsets);
	return ret;
}

ImageOperands ImageOperands::read(const ShaderSpirv::Iterator &it) {
	// A non-positive index means that the opcode has no mask, which gives empty operands.
	int32_t index = ShaderSpirv::get_image_operand_index(it.get_opcode());
	return (index > 0) ? read(it, static_cast<uint32_t>(index)) : ImageOperands();
}

bool ShaderSpirvImages::is_depth_comparison(int32_t op) {
	switch (op) {
		case OpImageSampleDrefImplicitLod: case OpImageSampleDrefExplicitLod: case OpImageSampleProjDrefImplicitLod: case OpImageSampleProjDrefExplicitLod:
		case OpImageDrefGather:
		case OpImageSparseSampleDrefImplicitLod: case OpImageSparseSampleDrefExplicitLod: case OpImageSparseSampleProjDrefImplicitLod:
		case OpImageSparseSampleProjDrefExplicitLod: case OpImageSparseDrefGather:
			return true;
		default:
			return false;
	}
}

// The sparse forms and OpImageQueryLod fall to NoAccess along with every other opcode.
ShaderSpirvImages::Access ShaderSpirvImages::get_access(int32_t op) {
	switch (op) {
		case OpImageSampleImplicitLod: case OpImageSampleExplicitLod: case OpImageSampleProjImplicitLod: case OpImageSampleProjExplicitLod:
		case OpImageSampleDrefImplicitLod: case OpImageSampleDrefExplicitLod: case OpImageSampleProjDrefImplicitLod: case OpImageSampleProjDrefExplicitLod:
		case OpImageGather: case OpImageDrefGather:
			return Sampling;
		case OpImageFetch: case OpImageRead: case OpImageWrite:
			return TexelAccess;
		case OpImageQuerySizeLod: case OpImageQuerySize: case OpImageQueryLevels: case OpImageQuerySamples:
			return Query;
		default:
			return NoAccess;
	}
}

ShaderSpirv::Iterator ShaderSpirvImages::get_combination(const ShaderSpirv &spirv, uint32_t id) {
	Iterator it = spirv.find_target(id);
	// Each OpCopyObject is followed through its operand at word 3, for 64 steps at most; the walk
	// stops at any other opcode or at a copy shorter than four words.
	for (uint32_t steps = 0; steps < 64 && it.get_opcode() == OpCopyObject && it.get_size() >= 4; steps++) it = spirv.find_target(it[3]);
	return it;
}

uint32_t ShaderSpirvImages::get_origin(const ShaderSpirv &spirv, uint32_t id) {
	// OpLoad's pointer and OpCopyObject's operand are both at word 3. The last id reached is
	// returned, which is the given id itself when it is neither a load nor a copy.
	for (uint32_t steps = 0; steps < 64; steps++) {
		Iterator it = spirv.find_target(id);
		if ((it.get_opcode() != OpLoad && it.get_opcode() != OpCopyObject) || it.get_size() < 4) break;
		id = it[3];
	}
	return id;
}

void ShaderSpirvImages::build(const ShaderSpirv &spirv) {
	// All seven collections are cleared first, so that build() can run again on another module.
	compared_textures.clear();
	compared_samplers.clear();
	plain_textures.clear();
	plain_samplers.clear();
	queried_textures.clear();
	queried_samplers.clear();
	compared_images.clear();
	Array<Iterator> calls;
	// Instructions start after the five-word header; a zero-size instruction ends the walk, since
	// advancing by 0 would never move.
	for (Iterator it = spirv.get_iterator(5); !it.is_end() && it.get_size() != 0; it = it.advance(it.get_size())) {
		int32_t op = it.get_opcode();
		// More than four words means the call has at least one argument; the calls are kept for
		// the parameter pass below.
		if (op == OpFunctionCall && it.get_size() > 4) calls.append(it);
		bool compare = is_depth_comparison(op);
		bool query = op == OpImageQueryLod;
		if (!(is_sampling(op) || query) || it.get_size() < 4) continue;
		Iterator combined = get_combination(spirv, it[3]);
		if (compare) {
			// The texture operand of OpSampledImage is kept as it stands, not traced through
			// get_origin; for an OpLoad it is word 2, the load's own result.
			if (combined.get_opcode() == OpSampledImage) compared_images.append(combined[3]);
			else if (combined.get_opcode() == OpLoad) compared_images.append(combined[2]);
		}
		// Only OpSampledImage splits into a texture and a sampler; a loaded combined image-sampler
		// is recorded only in compared_images.
		if (combined.get_opcode() != OpSampledImage) continue;
		uint32_t texture = get_origin(spirv, combined[3]);
		uint32_t sampler = get_origin(spirv, combined[4]);
		(compare ? compared_textures : query ? queried_textures : plain_textures).insert(texture);
		(compare ? compared_samplers : query ? queried_samplers : plain_samplers).insert(sampler);
	}
	// what a parameter stands for, the arguments of its calls stand for too
	Set<uint32_t> *sets[] = {&compared_samplers, &plain_samplers, &queried_samplers, &compared_textures, &plain_textures, &queried_textures};
	// Each round moves what a parameter stands for up one call level, so a chain of up to 64
	// nested calls is covered; the loop stops at the first round that adds nothing.
	for (uint32_t round = 0; round < 64; round++) {
		bool changed = false;
		for (uint32_t i = 0; i < calls.size(); i++) {
			const Iterator &call = calls[i];
			Iterator parameter = spirv.find_target(call[3]);
			if (parameter.get_opcode() != OpFunction) continue;
			// A function's parameters are the instructions that come right after its OpFunction.
			parameter = parameter.advance(parameter.get_size());
			// Arguments start at word 4 and pair with successive OpFunctionParameter instructions;
			// the pairing stops at whichever list runs out first.
			for (uint32_t k = 4; k < call.get_size() && parameter.get_opcode() == OpFunctionParameter; k++, parameter = parameter.advance(parameter.get_size())) {
				uint32_t argument = get_origin(spirv, call[k]);
				for (Set<uint32_t> *set : sets) {
					// Word 2 is the parameter's result id; the argument goes into every set that
					// holds that parameter.
					if (set->find(parameter[2]) && !set->find(argument)) {
						set->insert(argument);
						changed = true;
					}
				}
			}
		}
		if (!changed) break;
	}
}

// The compared textures that are also plain textures, in the compared set's order; with queries, a
// level-query use counts as plain. ids is appended to.
void ShaderSpirvImages::get_mixed_textures(bool queries, Array<uint32_t> &ids) const {
	for (auto it = compared_textures.begin(); it != compared_textures.end(); ++it) {
		if (is_plain_texture(it->key, queries)) ids.append(it->key);
	}
}

void ShaderSpirvImages::get_mixed_samplers(bool queries, Array<uint32_t> &ids) const {
	for (auto it = compared_samplers.begin(); it != compared_samplers.end(); ++it) {
		if (is_plain_sampler(it->key, queries)) ids.append(it->key);
	}
}

// Gives the union of plain and queried textures, each once.
void ShaderSpirvImages::get_plain_textures(Array<uint32_t> &ids) const {
	merge(plain_textures, queried_textures, ids);
}

} // namespace Vexa
