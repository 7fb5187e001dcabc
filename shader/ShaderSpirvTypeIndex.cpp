// The types that a loaded module declares (ShaderSpirvTypeIndex.h).
#include "shader/ShaderSpirvTypeIndex.h"
#include "shader/ShaderSpirvNumbers.h"

namespace Vexa {

using namespace Spirv;

namespace {

// Packs a shape into one key: width in bits 0 to 15, signedness in bit 16, count from bit 17; a
// signed 32-bit vector of 4 gives 32 | 0x10000 | 4 << 17 = 0x90020.
uint32_t shape_key(uint32_t width, bool is_signed, uint32_t count) {
	return (width & 0xffffu) | (is_signed ? 0x10000u : 0u) | ((count & 0x7fffu) << 17);
}

} // namespace

bool ShaderSpirvTypeIndex::get_integer_shape(uint32_t type, uint32_t &count, ShaderSpirvIterator &component) const {
	ShaderSpirvIterator it = lookups.get_target_type(type);
	count = 1;
	// A vector's third word is its component count and its second is its component type; a scalar
	// keeps count 1.
	if (it.get_opcode() == OpTypeVector) {
		count = it[3];
		it = lookups.get_target_type(it[2]);
	}
	// The component is set even when it is not an integer; the result says whether it is.
	component = it;
	return it.get_opcode() == OpTypeInt;
}

uint32_t ShaderSpirvTypeIndex::find_integer_type(uint32_t width, bool is_signed, uint32_t count) {
	if (!integer_types_built) {
		integer_types_built = true;
		const Array<uint32_t> &types = lookups.get_module().types;
		for (uint32_t i = 0; i < types.size(); i++) {
			uint32_t shape_count = 0;
			ShaderSpirvIterator shape_component;
			if (!get_integer_shape(types[i], shape_count, shape_component)) continue;
			uint32_t key = shape_key(shape_component[2], shape_component[3] != 0, shape_count);
			// Only the first type of each key in declaration order is kept, so duplicate
			// declarations resolve to the earliest.
			if (!integer_types.get(key)) integer_types.insert(key, types[i]);
		}
	}
	const uint32_t *found = integer_types.get(shape_key(width, is_signed, count));
	return found ? *found : 0;
}

uint32_t ShaderSpirvTypeIndex::get_block_owner(uint32_t structure) {
	if (!block_owners_built) {
		block_owners_built = true;
		const ShaderSpirvModule &module = lookups.get_module();
		const Array<uint32_t> *lists[] = {&module.resources, &module.inputs, &module.outputs};
		for (const Array<uint32_t> *list : lists) {
			for (uint32_t i = 0; i < list->size(); i++) {
				// Arrays are stripped to their element type, so a variable holding an array of
				// blocks owns that block.
				ShaderSpirvIterator type = lookups.get_element_type(lookups.get_target_type((*list)[i]));
				// type[1] is checked against the records before indexing; an already owned
				// structure keeps its earlier variable.
				if (type.get_opcode() != OpTypeStruct || type[1] >= module.records.size() || block_owners.get(type[1])) continue;
				const Map<uint32_t, uint32_t> &decorations = module.records[type[1]].decorations;
				if (decorations.find(DecorationBlock) || decorations.find(DecorationBufferBlock)) block_owners.insert(type[1], (*list)[i]);
			}
		}
	}
	const uint32_t *owner = block_owners.get(structure);
	return owner ? *owner : 0;
}

} // namespace Vexa
