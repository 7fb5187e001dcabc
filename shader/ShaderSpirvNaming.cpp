// The names of an output, given once at the end of `load` through the one
// namer (ShaderSpirvNamer.h): the target's own words first, then every name
// of the module in its scope. A name that is already unique keeps its
// spelling; the others take the suffix that their kind has always taken.
#include "shader/ShaderSpirv.h"
#include "shader/ShaderSpirvNumbers.h"

#include <cstring>
#include <functional>

namespace Vexa {

using namespace Spirv;

String ShaderSpirv::get_entry_point_name() const {
	if (policy->entry_point == nullptr) return String();
	if ((policy->naming_rules & NameModuleEntry) && !entry_name.empty()) return entry_name;
	return String(policy->entry_point);
}

void ShaderSpirv::name_unnamed(const char *prefix) {
	Array<Record> &records = named_records;
	Array<Array<Record>> &members = named_members;
	// "<prefix><id in hex>" and "<prefix><id>_<member>", appended directly:
	// every id of the module is named here, and a formatted string each
	// costs more than the rest of the naming
	StringStack<64> name;
	for (uint32_t id = 0; id < records.size(); id++) {
		name.clear();
		name.append(prefix);
		name.appendu32(id, 16);
		if (records[id].name.empty()) records[id].name = String(name);
		Array<Record> &list = members[id];
		uint32_t length = name.size();
		for (uint32_t k = 0; k < list.size(); k++) {
			if (!list[k].name.empty()) continue;
			name.resize(length);
			name.append('_');
			name.appendu32(k, 16);
			list[k].name = String(name);
		}
	}
}

uint32_t ShaderSpirv::get_nameless_block(uint32_t id) const {
	const Record &record = records[id];
	uint32_t storage = record.storage;
	if (record.name[0] != '_') return 0;
	if (storage != StorageInput && storage != StorageUniform && storage != StorageOutput && storage != StorageStorageBuffer) return 0;
	if (find_target(id).get_opcode() != OpVariable) return 0;
	Iterator type = get_target_type(id);
	if (type.get_opcode() != OpTypeStruct) return 0;
	const Map<uint32_t, uint32_t> &decorations = records[type[1]].decorations;
	if (!decorations.find(DecorationBlock) && !decorations.find(DecorationBufferBlock)) return 0;
	return type[1];
}

void ShaderSpirv::unname_blocks(const char *prefix) {
	Array<Record> &records = named_records;
	Array<Array<Record>> &members = named_members;
	uint32_t bound = records.size();
	Map<uint32_t, uint32_t> block_variables;
	for (uint32_t id = 0; id < bound; id++) {
		uint32_t structure = get_nameless_block(id);
		if (structure == 0) continue;
		uint32_t *count = block_variables.get(structure);
		if (count) (*count)++;
		else block_variables.insert(structure, 1);
	}
	for (uint32_t id = 0; id < bound; id++) {
		uint32_t structure = get_nameless_block(id);
		if (structure == 0 || *block_variables.get(structure) != 1) continue;
		records[id].name.clear();
		Array<Record> &list = members[structure];
		for (uint32_t k = 0; k < list.size(); k++) {
			list[k].name = namer.escape(list[k].name, true);
			if (list[k].name.empty()) list[k].name = String::format("%s%x_%x", prefix, structure, k);
		}
	}
}

void ShaderSpirv::set_namer_keywords() {
	namer.set_keywords([](const void *context, const char *name, bool bare) { return static_cast<const ShaderSpirv *>(context)->is_reserved_name(name, bare); }, this);
}

void ShaderSpirv::name_module() {
	Array<Record> &records = named_records;
	Array<Array<Record>> &members = named_members;
	namer.clear();
	for (uint32_t kind = 0; kind < HelperCount; kind++) namer.reserve(String(get_semantic_helper_name(static_cast<SemanticHelper>(kind))));
	for (const char *const *name = policy->helper_names; name && *name; name++) namer.reserve(String(*name));
	for (const char *const *prefix = policy->helper_prefixes; prefix && *prefix; prefix++) namer.reserve_prefix(String(*prefix));
	// the semantics helpers made for each type
	for (uint32_t kind = 0; policy->semantic_helper_family && kind < HelperCount; kind++) {
		namer.reserve_prefix(String::format("%s%s", get_semantic_helper_name(static_cast<SemanticHelper>(kind)), policy->semantic_helper_family));
	}
	global_scope = ShaderSpirvNamer::Root;
	structure_scope = ShaderSpirvNamer::None;
	shadow_scope = ShaderSpirvNamer::None;
	block_copy_names.clear();
	namer.set_max_length((get_naming_rules() & NameShort) ? ShortNameLength : 0);
	if (!(get_naming_rules() & NameUnique)) return;

	// the entry point's name and the helpers' belong to them alone
	String entry = get_entry_point_name();
	namer.reserve(entry);
	for (uint32_t id = 0; id < records.size(); id++) {
		if (id != entry_id && namer.is_reserved(records[id].name)) records[id].name = namer.get_free(ShaderSpirvNamer::None, records[id].name, ShaderSpirvNamer::FormId, id);
	}
	if (entry_id < records.size() && !entry.empty()) records[entry_id].name = entry;

	// one body for one name: overloads of the same parameter types would clash
	uint32_t function_scope = namer.add_scope(ShaderSpirvNamer::None);
	namer.take(function_scope, entry);
	for (uint32_t i = 0; i < functions.size(); i++) {
		uint32_t id = functions[i];
		if (id == entry_id || id >= records.size()) continue;
		records[id].name = namer.claim(function_scope, records[id].name, ShaderSpirvNamer::FormId, id);
	}

	// one global name for one thing: variables, functions, structures and
	// the specialisation constants that outputs declare by name share the
	// global scope, and the members of blocks without an instance name stand
	// in it too
	auto is_global = [&](uint32_t id, int32_t op) {
		return (op == OpVariable && records[id].storage != StorageFunction) || op == OpFunction || op == OpTypeStruct || op == OpSpecConstant ||
			op == OpSpecConstantTrue || op == OpSpecConstantFalse;
	};
	if (get_naming_rules() & NameBuiltins) {
		for (uint32_t id = 0; id < records.size(); id++) {
			if (find_target(id).get_opcode() != OpVariable || records[id].name.empty() || !records[id].decorations.find(DecorationBuiltIn)) continue;
			records[id].name = namer.claim(global_scope, records[id].name, ShaderSpirvNamer::FormId, id);
		}
	}
	for (uint32_t id = 0; id < records.size(); id++) {
		int32_t op = find_target(id).get_opcode();
		if (!is_global(id, op) || records[id].name.empty() || records[id].decorations.find(DecorationBuiltIn) || is_builtin_variable(id)) continue;
		if (op == OpTypeStruct && is_builtin_structure(id)) continue;
		if (id == entry_id) namer.take(global_scope, records[id].name);
		else records[id].name = namer.claim(global_scope, records[id].name, ShaderSpirvNamer::FormId, id);
	}
	// a member may not have a built-in's form either, where it stands alone
	// or after a '.'
	const char *builtin_prefix = get_builtin_prefix();
	size_t builtin_length = builtin_prefix ? strlen(builtin_prefix) : 0;
	for (uint32_t structure = 0; builtin_length && structure < members.size(); structure++) {
		for (uint32_t k = 0; k < members[structure].size(); k++) {
			Record &member = members[structure][k];
			if (strncmp(member.name.get(), builtin_prefix, builtin_length) == 0 && !member.decorations.find(DecorationBuiltIn)) member.name = String::format("u_%s", member.name.get());
		}
	}
	for (uint32_t id = 0; id < records.size(); id++) {
		uint32_t structure = (find_target(id).get_opcode() == OpVariable && records[id].name.empty()) ? get_target_type(id)[1] : 0;
		if (structure == 0 || structure >= members.size() || is_builtin_variable(id)) continue;
		// the members' own names first, as their scope below will give them
		uint32_t fitted = namer.add_scope(ShaderSpirvNamer::None);
		for (uint32_t k = 0; k < members[structure].size(); k++) {
			String &name = members[structure][k].name;
			if (!name.empty()) name = namer.claim(fitted, name, ShaderSpirvNamer::FormId, k, false);
		}
		bool clash = false;
		for (uint32_t k = 0; k < members[structure].size(); k++) clash = clash || !namer.is_free(global_scope, members[structure][k].name);
		if (clash) {
			records[id].name = namer.claim(global_scope, String::format("%s_%x", records[structure].name.get(), id), ShaderSpirvNamer::FormId, id);
		} else {
			for (uint32_t k = 0; k < members[structure].size(); k++) namer.take(global_scope, members[structure][k].name);
		}
	}
	for (uint32_t id = 0; id < records.size(); id++) {
		String &name = records[id].name;
		Iterator it = find_target(id);
		int32_t op = it.get_opcode();
		// the built-ins' own names
		if (builtin_length && strncmp(name.get(), builtin_prefix, builtin_length) == 0 && !records[id].decorations.find(DecorationBuiltIn) &&
			!is_builtin_variable(id) && !(op == OpTypeStruct && is_builtin_structure(id))) {
			String renamed = String::format("u_%s", name.get());
			name = is_global(id, op) ? namer.claim(global_scope, renamed, ShaderSpirvNamer::FormId, id) : renamed;
		}
		// a block's instance may not carry the block's name
		if (op == OpVariable) {
			Iterator type = get_target_type(id);
			type = get_element_type(type);
			if (type.get_opcode() == OpTypeStruct && type[1] < records.size() && records[type[1]].name == name) {
				String renamed = String::format("%s_%x", name.get(), id);
				name = is_global(id, op) ? namer.claim(global_scope, renamed, ShaderSpirvNamer::FormId, id) : renamed;
			}
		}
	}

	// one name for one value of a function: the module may give the same
	// name to several of its results, or one of a global that the function
	// reads or a function it calls, which the local would hide
	for (uint32_t id = 0; id < records.size(); id++) {
		int32_t op = find_target(id).get_opcode();
		if (op == OpFunction || (op == OpVariable && records[id].storage != StorageFunction)) namer.take(global_scope, records[id].name);
	}
	for (uint32_t i = 0; i < functions.size(); i++) {
		Iterator it = find_target(functions[i]);
		if (it.get_opcode() != OpFunction) continue;
		uint32_t scope = namer.add_scope(global_scope);
		for (it = it.advance(it.get_size()); !it.is_end() && it.get_size() != 0 && it.get_opcode() != OpFunctionEnd; it = it.advance(it.get_size())) {
			uint32_t id = it[2];
			if (it.get_opcode() == OpLabel || it.get_size() < 3 || id >= records.size() || find_target(id) != it) continue;
			String &name = records[id].name;
			if (name.empty()) continue;
			name = namer.claim(scope, name, ShaderSpirvNamer::FormValue, id);
		}
	}

	// one structure name for one type: the module may give the same name to
	// the types of a block member and of a local copy of it
	structure_scope = namer.add_scope(ShaderSpirvNamer::None);
	for (uint32_t i = 0; i < types.size(); i++) {
		uint32_t id = types[i];
		if (id >= records.size() || find_target(id).get_opcode() != OpTypeStruct) continue;
		records[id].name = namer.claim(structure_scope, records[id].name, ShaderSpirvNamer::FormId, id);
		// and one member name for one member, which only ever follows a '.'
		if (id >= members.size()) continue;
		uint32_t member_scope = namer.add_scope(ShaderSpirvNamer::None);
		Array<Record> &list = members[id];
		for (uint32_t k = 0; k < list.size(); k++) {
			if (!list[k].name.empty()) list[k].name = namer.claim(member_scope, list[k].name, ShaderSpirvNamer::FormId, k, false);
		}
	}
}

void ShaderSpirv::set_name(uint32_t id, const String &name) {
	if (id < named_records.size()) named_records[id].name = name;
}

void ShaderSpirv::set_member_name(uint32_t structure, uint32_t member, const String &name) {
	if (structure < named_members.size() && member < named_members[structure].size()) named_members[structure][member].name = name;
}

String ShaderSpirv::get_made_name(const String &wanted, uint32_t id) {
	init_shadow_scope();
	return namer.claim(shadow_scope, wanted, ShaderSpirvNamer::FormUnderscore, id);
}

String ShaderSpirv::get_structure_name(uint32_t structure, const Record *record) {
	uint32_t variable = policy->redeclares_shared_blocks ? variable_of(record) : ~0u;
	uint32_t first = (variable != ~0u) ? type_index.get_block_owner(structure) : 0;
	if (first == 0 || first == variable) return records[structure].name;
	// only where the structure is the variable's own type, through arrays
	Iterator element = get_target_type(variable);
	element = get_element_type(element);
	if (element.get_opcode() != OpTypeStruct || element[1] != structure) return records[structure].name;
	return get_block_copy_name(variable, structure);
}

uint32_t ShaderSpirv::variable_of(const Record *record) const {
	// a member's record lies in another array: compared as addresses
	std::less<const Record *> before;
	if (record == nullptr || records.size() == 0 || before(record, &records[0]) || !before(record, &records[0] + records.size())) return ~0u;
	uint32_t id = static_cast<uint32_t>(record - &records[0]);
	return find_target(id).get_opcode() == OpVariable ? id : ~0u;
}

String ShaderSpirv::get_block_copy_name(uint32_t variable, uint32_t structure) {
	const String *known = block_copy_names.get(variable);
	if (known) return *known;
	// free among the global names and the structure names alike
	String name = String::format("%s_%x", records[structure].name.get(), variable);
	for (uint32_t steps = 0; steps < 16; steps++) {
		name = namer.get_free(global_scope, name, ShaderSpirvNamer::FormId, variable);
		if (!namer.holds(structure_scope, name)) break;
		name = String::format("%s_%x", name.get(), variable);
	}
	namer.take(global_scope, name);
	namer.take(structure_scope, name);
	block_copy_names.insert(variable, name);
	return name;
}

} // namespace Vexa
