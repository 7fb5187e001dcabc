// What the module does with its images, asked by every output in the same
// terms: which instructions compare depths, the operands after an image
// instruction's mask, the texture and sampler behind a sampled image, and
// which textures and samplers the depth comparisons reach through copies and
// function parameters. All of it is read from a loaded module, before and
// apart from any text.
#pragma once

#include "core/Array.h"
#include "core/Map.h"
#include "shader/ShaderSpirv.h"

#include <cstdint>

namespace Vexa {

// The operands that follow an image instruction's mask, by kind: the ids
// each bit of the mask brings, in the order of the bits, 0 for a bit that is
// not set. An instruction without a mask has none.
struct ImageOperands {
	uint32_t mask = 0;
	uint32_t bias = 0, lod = 0;
	uint32_t grad_x = 0, grad_y = 0;
	uint32_t const_offset = 0, offset = 0, const_offsets = 0;
	uint32_t sample = 0, min_lod = 0;
	// the scopes of MakeTexelAvailable and MakeTexelVisible
	uint32_t make_available = 0, make_visible = 0;
	uint32_t offsets = 0;
	// false when the instruction ends before the operands its mask names
	// (those are then 0)
	bool complete = true;

	// the mask at word `index` of the instruction and what follows it
	static ImageOperands read(const ShaderSpirv::Iterator &it, uint32_t index);
	// the same at the mask's place for the instruction's opcode
	static ImageOperands read(const ShaderSpirv::Iterator &it);
};

class ShaderSpirvImages {
public:
	using Iterator = ShaderSpirv::Iterator;

	// the sampling and gathering instructions that compare depths against a
	// reference, sparse forms included
	static bool is_depth_comparison(int32_t op);
	// What an image instruction does, for the outputs that write each kind
	// alike: sample or gather, read or write one texel, or ask the size,
	// levels or samples. The sparse forms and the level-of-detail query are
	// none of these.
	enum Access { NoAccess, Sampling, TexelAccess, Query };
	static Access get_access(int32_t op);

	// The combination that a sampled-image value comes from, through copies:
	// an OpSampledImage (its texture is word 3, its sampler word 4), the
	// OpLoad of a combined image-sampler, or whatever else ends the walk (the
	// end iterator for an unknown id).
	static Iterator get_combination(const ShaderSpirv &spirv, uint32_t id);
	// the variable, parameter or access chain that a value is loaded or
	// copied from
	static uint32_t get_origin(const ShaderSpirv &spirv, uint32_t id);

	// Walks the module's functions for the textures and samplers of its
	// sampling, with and without depth comparison: the variables, parameters
	// or access chains they are loaded from, and the arguments of every call
	// whose parameter is one of them.
	void build(const ShaderSpirv &spirv);

	bool is_compared_texture(uint32_t id) const { return compared_textures.find(id) != nullptr; }
	bool is_compared_sampler(uint32_t id) const { return compared_samplers.find(id) != nullptr; }
	// sampled without depth comparison; with `queries`, the level queries count too
	bool is_plain_texture(uint32_t id, bool queries) const { return plain_textures.find(id) || (queries && queried_textures.find(id)); }
	bool is_plain_sampler(uint32_t id, bool queries) const { return plain_samplers.find(id) || (queries && queried_samplers.find(id)); }
	// the textures and samplers that are used both with and without depth
	// comparison, in the order of their ids
	void get_mixed_textures(bool queries, Array<uint32_t> &ids) const;
	void get_mixed_samplers(bool queries, Array<uint32_t> &ids) const;
	// the textures sampled without depth comparison (level queries included),
	// in the order of their ids
	void get_plain_textures(Array<uint32_t> &ids) const;
	// what every depth comparison samples, in the order of the module: the
	// texture operand of its OpSampledImage, or the combined image-sampler
	// loaded
	const Array<uint32_t> &get_compared_images() const { return compared_images; }

private:
	Set<uint32_t> compared_textures;
	Set<uint32_t> compared_samplers;
	Set<uint32_t> plain_textures;
	Set<uint32_t> plain_samplers;
	Set<uint32_t> queried_textures;
	Set<uint32_t> queried_samplers;
	Array<uint32_t> compared_images;
};

} // namespace Vexa
