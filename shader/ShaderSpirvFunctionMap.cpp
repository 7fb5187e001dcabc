// Where a module's functions lie (ShaderSpirvFunctionMap.h).
#include "shader/ShaderSpirvFunctionMap.h"
#include "shader/ShaderSpirvNumbers.h"

#include "core/Sort.h"

namespace Vexa {

using namespace Spirv;

void ShaderSpirvFunctionMap::build() {
	if (built) return;
	built = true;
	function_ranges.clear();
	branch_merges.clear();
	// the functions' first words in module order, each once
	Array<uint32_t> begins;
	const ShaderSpirvModule &module = lookups.get_module();
	const Array<uint32_t> &functions = module.functions;
	for (uint32_t i = 0; i < functions.size(); i++) {
		steps++;
		Iterator it = lookups.find_target(functions[i]);
		if (it.get_opcode() == OpFunction) begins.append(it.get_index());
	}
	quickSort(begins.get(), begins.size(), [](uint32_t a, uint32_t b) { return a < b; });
	uint32_t count = 0;
	for (uint32_t i = 0; i < begins.size(); i++) {
		if (count == 0 || begins[count - 1] != begins[i]) begins[count++] = begins[i];
	}
	// A function ends at its first OpFunctionEnd and its first label is the
	// first OpLabel on the way there; a function that runs into the next
	// one's words without an end of its own takes over what that one found.
	// From the last to the first, every word is walked once.
	uint32_t none = module.words.size();
	function_ranges.resize(count);
	for (uint32_t i = count; i-- > 0;) {
		FunctionRange &range = function_ranges[i];
		range.begin = begins[i];
		range.end = none;
		range.first_label = none;
		uint32_t next = (i + 1 < count) ? begins[i + 1] : none;
		for (Iterator it = lookups.get_iterator(range.begin); !it.is_end() && it.get_size(); it = it.advance(it.get_size())) {
			steps++;
			uint32_t at = it.get_index();
			if (at >= next) {
				if (range.first_label == none) range.first_label = function_ranges[i + 1].first_label;
				range.end = function_ranges[i + 1].end;
				break;
			}
			int32_t op = it.get_opcode();
			if (op == OpLabel && range.first_label == none) range.first_label = at;
			if (op == OpFunctionEnd) {
				range.end = at;
				break;
			}
		}
	}
	// the last selection in label order whose branch leads to a label
	for (auto b = module.blocks.begin(); b != module.blocks.end(); ++b) {
		steps++;
		if (b->value.merge == 0) continue;
		branch_merges.insert(b->value.target, b->value.merge);
		branch_merges.insert(b->value.target_false, b->value.merge);
	}
}

const ShaderSpirvFunctionMap::FunctionRange *ShaderSpirvFunctionMap::find_function(uint32_t position) {
	build();
	uint32_t lo = 0;
	uint32_t hi = function_ranges.size();
	while (lo < hi) {
		steps++;
		uint32_t mid = lo + (hi - lo) / 2;
		if (function_ranges[mid].begin <= position) lo = mid + 1;
		else hi = mid;
	}
	return lo ? &function_ranges[lo - 1] : nullptr;
}

const Array<ShaderSpirvFunctionMap::FunctionRange> &ShaderSpirvFunctionMap::get_functions() {
	build();
	return function_ranges;
}

const uint32_t *ShaderSpirvFunctionMap::get_branch_merge(uint32_t label) {
	build();
	return branch_merges.get(label);
}

} // namespace Vexa
