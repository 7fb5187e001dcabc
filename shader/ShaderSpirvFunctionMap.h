// Where a module's functions lie, for the walks that would otherwise search
// the words at every use: the word range and first label of every function,
// in module order, and for a label the merge of the selection that branches
// to it. Made once, on first use, from the module as `load` read it.
#pragma once

#include "core/Array.h"
#include "core/Map.h"
#include "shader/ShaderSpirvLookups.h"

#include <cstdint>

namespace Vexa {

class ShaderSpirvFunctionMap {
public:
	struct FunctionRange {
		uint32_t begin;         // word index of its OpFunction
		uint32_t end;           // of its OpFunctionEnd, the size of the words without one
		uint32_t first_label;   // of its first OpLabel, the size of the words without one
	};

	// `steps` counts the words and blocks walked, with the output's own
	ShaderSpirvFunctionMap(const ShaderSpirvLookups &lookups, uint64_t &steps) : lookups(lookups), steps(steps) {}

	// the functions in module order, each once
	const Array<FunctionRange> &get_functions();
	// the function whose range starts last at or before a word index, null for none
	const FunctionRange *find_function(uint32_t position);
	// the merge of the last selection in label order whose branch leads to
	// a label, null for none
	const uint32_t *get_branch_merge(uint32_t label);

private:
	using Iterator = ShaderSpirvIterator;

	void build();

	const ShaderSpirvLookups &lookups;
	uint64_t &steps;
	Array<FunctionRange> function_ranges;
	Map<uint32_t, uint32_t> branch_merges;
	bool built = false;
};

} // namespace Vexa
