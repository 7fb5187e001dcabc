// The built-ins that a module's functions use (ShaderSpirvBuiltinUses.h).
#include "shader/ShaderSpirvBuiltinUses.h"
#include "shader/ShaderSpirv.h"
#include "shader/ShaderSpirvNumbers.h"

namespace Vexa {

using namespace Spirv;
using Iterator = ShaderSpirvIterator;

void ShaderSpirvBuiltinUses::find() {
	// Both sets are cleared first, so calling find() again rebuilds the answers from the module
	// instead of adding to the last ones.
	builtins.clear();
	by_storage.clear();
	const Array<ShaderSpirvRecord> &records = lookups.get_module().records;
	const Array<Array<ShaderSpirvRecord>> &members = lookups.get_module().members;
	// Every built-in goes into builtins, but only Input and Output storage also get a by_storage
	// key, so uses(storage, builtin) stays false for any other storage class.
	auto insert = [&](uint32_t storage, uint32_t builtin) {
		builtins.insert(builtin);
		if (storage == StorageInput || storage == StorageOutput) by_storage.insert(storage_key(storage, builtin));
	};
	// a variable used whole: its built-in, or every member of its block
	auto add = [&](uint32_t pointer) {
		// The target must be an OpVariable and its id must index records before records is read,
		// so ids that lead anywhere else are dropped quietly.
		Iterator it = lookups.find_target(pointer);
		if (it.get_opcode() != OpVariable || pointer >= records.size()) return;
		uint32_t storage = records[pointer].storage;
		if (storage != StorageInput && storage != StorageOutput) return;
		if (const uint32_t *builtin = records[pointer].decorations.get(DecorationBuiltIn)) insert(storage, *builtin);
		// The element type of the pointee is taken, so a block reached through get_element_type
		// still has every decorated member recorded, not only a built-in decoration on the
		// variable itself.
		Iterator type = lookups.get_element_type(lookups.get_target_type(pointer));
		if (type.get_opcode() != OpTypeStruct || type[1] >= members.size()) return;
		for (uint32_t k = 0; k < members[type[1]].size(); k++) {
			if (const uint32_t *member = members[type[1]][k].decorations.get(DecorationBuiltIn)) insert(storage, *member);
		}
	};
	// a chain on a variable, or on chains of one: the member it reaches,
	// through a vertex's index; a chain that stops at a block reaches what
	// the chains on it reach
	auto add_chain = [&](const Iterator &chain) {
		Array<uint32_t> indices;
		// Indices are appended from last to first, and each inner chain's indices follow, so
		// reading the array from its end gives them in order from the variable on. For example, a
		// chain (var, i, c) gives [c, i].
		for (uint32_t k = chain.get_size(); k > 4; k--) indices.append(chain[k - 1]);
		uint32_t variable = chain[3];
		// Each step follows the base of one more chain; the cap of 64 bounds the walk if chains
		// lead back into each other.
		for (uint32_t steps = 0; steps < 64; steps++) {
			Iterator inner = lookups.find_target(variable);
			if (inner.get_opcode() != OpAccessChain && inner.get_opcode() != OpInBoundsAccessChain) break;
			for (uint32_t k = inner.get_size(); k > 4; k--) indices.append(inner[k - 1]);
			variable = inner[3];
		}
		// The chain is dropped unless it ends at a variable whose id indexes records.
		if (lookups.find_target(variable).get_opcode() != OpVariable || variable >= records.size()) return;
		uint32_t storage = records[variable].storage;
		if (storage != StorageInput && storage != StorageOutput) return;
		Iterator type = lookups.get_target_type(variable);
		// the indices in order, from the variable on
		uint32_t count = indices.size();
		uint32_t k = 0;
		// For an array of blocks, such as one entry per vertex, the first index only picks the
		// array element, so k = 1 skips it and the member index is the next one. With [c, i] and
		// count 2, indices[0] = c is the member.
		if (ShaderSpirv::is_array_opcode(type.get_opcode()) && lookups.get_target_type(type[2]).get_opcode() == OpTypeStruct) {
			type = lookups.get_target_type(type[2]);
			k = 1;
		}
		// A chain on anything but a block reaches the variable's own built-in, so it counts as a
		// use of the whole variable.
		if (type.get_opcode() != OpTypeStruct || type[1] >= members.size()) {
			add(variable);
			return;
		}
		// A chain whose only index picks an array element names no member, so nothing is recorded.
		if (k >= count) return;
		Iterator member = lookups.find_target(indices[count - 1 - k]);
		// Only a constant index picks a member; word 3 of OpConstant is its value. A member chosen
		// at run time is skipped here.
		if (member.get_opcode() != OpConstant || member[3] >= members[type[1]].size()) return;
		if (const uint32_t *builtin = members[type[1]][member[3]].decorations.get(DecorationBuiltIn)) insert(storage, *builtin);
	};
	// Instructions before the first OpFunction, such as types, decorations and global variables,
	// are not uses and are skipped.
	bool body = false;
	// The walk starts past the five header words, and stops on a zero size, which would otherwise
	// never advance.
	for (Iterator it = lookups.get_iterator(5); !it.is_end() && it.get_size() != 0; it = it.advance(it.get_size())) {
		int32_t op = it.get_opcode();
		if (op == OpFunction) body = true;
		if (!body) continue;
		switch (op) {
			case OpLoad: add(it[3]); break;
			case OpStore: add(it[1]); break;
			case OpCopyMemory:
				add(it[1]);
				add(it[2]);
				break;
			case OpFunctionCall:
				for (uint32_t k = 4; k < it.get_size(); k++) add(it[k]);
				break;
			default:
				// Atomics in the range checked by in, and OpAtomicFAddEXT, take their pointer at
				// word 3, except OpAtomicStore, whose pointer is word 1.
				if ((in(op, OpAtomicLoad, OpAtomicXor) || op == OpAtomicFAddEXT) && it.get_size() > 3) add(op == OpAtomicStore ? it[1] : it[3]);
				break;
		}
		if ((op == OpAccessChain || op == OpInBoundsAccessChain) && it.get_size() >= 4) add_chain(it);
		// This looks up the chain's first index on the base that get_pointer_base finds, with no
		// Input or Output check here; insert still keeps other storage out of by_storage.
		if ((op == OpAccessChain || op == OpInBoundsAccessChain) && it.get_size() >= 5) {
			uint32_t variable = lookups.get_pointer_base(it[3]);
			Iterator type = lookups.get_target_type(variable);
			Iterator member = lookups.find_target(it[4]);
			if (variable < records.size() && type.get_opcode() == OpTypeStruct && type[1] < members.size() && member.get_opcode() == OpConstant &&
				member[3] < members[type[1]].size()) {
				if (const uint32_t *builtin = members[type[1]][member[3]].decorations.get(DecorationBuiltIn)) insert(records[variable].storage, *builtin);
			}
		}
		// Each operand that is_value_word marks as an id is checked for a BuiltIn decoration.
		for (uint32_t k = 1; k < it.get_size(); k++) {
			if (!ShaderSpirv::is_value_word(it, k)) continue;
			uint32_t id = it[k];
			if (id >= records.size()) continue;
			const uint32_t *builtin = records[id].decorations.get(DecorationBuiltIn);
			// A decorated non-variable counts only when it is the work group size, and then only
			// in builtins, since it has no storage.
			if (lookups.find_target(id).get_opcode() != OpVariable) {
				if (builtin && *builtin == BuiltInWorkgroupSize) builtins.insert(*builtin);
				continue;
			}
			uint32_t storage = records[id].storage;
			if (builtin) insert(storage, *builtin);
			// Loading, storing or copying a whole variable whose type is_builtin_structure uses
			// every decorated member at once.
			if (op == OpCopyMemory || op == OpLoad || op == OpStore) {
				// a whole block of built-ins
				Iterator type = lookups.get_target_type(id);
				if (type.get_opcode() == OpTypeStruct && type[1] < members.size() && lookups.is_builtin_structure(type[1])) {
					for (uint32_t m = 0; m < members[type[1]].size(); m++) {
						if (const uint32_t *member = members[type[1]][m].decorations.get(DecorationBuiltIn)) insert(storage, *member);
					}
				}
			}
		}
	}
	// an output that only its initial value writes
	for (auto it = lookups.get_module().initializers.begin(); it != lookups.get_module().initializers.end(); ++it) {
		// Initializers are keyed by variable id; an id that does not index records is skipped.
		if (it->key >= records.size()) continue;
		if (const uint32_t *builtin = records[it->key].decorations.get(DecorationBuiltIn)) insert(records[it->key].storage, *builtin);
	}
}

} // namespace Vexa
