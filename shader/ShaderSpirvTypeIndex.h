// The types that a loaded module declares, by what the outputs look them up
// by: the integer type of a shape, and the variable that a block type is
// first declared for. Made once, on first use, from the module as `load`
// read it.
#pragma once

#include "core/Map.h"
#include "shader/ShaderSpirvLookups.h"

#include <cstdint>

namespace Vexa {

class ShaderSpirvTypeIndex {
public:
	explicit ShaderSpirvTypeIndex(const ShaderSpirvLookups &lookups) : lookups(lookups) {}

	// the first integer type that the module declares of a width, a
	// signedness and a component count (1 for a scalar), 0 for none
	uint32_t find_integer_type(uint32_t width, bool is_signed, uint32_t count);
	// the first variable of the resources, inputs and outputs that has a
	// block type (or an array of one), 0 for another type
	uint32_t get_block_owner(uint32_t structure);

	// the integer scalar or vector shape of a type: its component count and
	// its component type; false for another type
	bool get_integer_shape(uint32_t type, uint32_t &count, ShaderSpirvIterator &component) const;

private:
	const ShaderSpirvLookups &lookups;
	// shape key to type id
	Map<uint32_t, uint32_t> integer_types;
	bool integer_types_built = false;
	Map<uint32_t, uint32_t> block_owners;
	bool block_owners_built = false;
};

} // namespace Vexa
