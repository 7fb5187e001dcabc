// What the source outputs of the classic stages ask of a module alike: the
// checks of what a stage's variables and arrays may be, the indices of
// chains of chains, and the extended set an OpExtInst names.
#include "shader/ShaderSpirv.h"
#include "shader/ShaderSpirvNumbers.h"

#include <cstring>

namespace Vexa {

using namespace Spirv;

const ShaderSpirv::BuiltinParameter *ShaderSpirv::find_builtin_row(const BuiltinParameter *table, uint32_t builtin) {
	for (const BuiltinParameter *parameter = table; parameter->attribute; parameter++) {
		if (parameter->builtin == builtin) {
			for (const BuiltinParameter *first = table; first != parameter; first++) {
				if (strcmp(first->name, parameter->name) == 0) return first;
			}
			return parameter;
		}
	}
	return nullptr;
}

void ShaderSpirv::find_outside_entry_variables(Set<uint32_t> &variables, Set<uint32_t> *opcodes) const {
	variables.clear();
	if (opcodes) opcodes->clear();
	for (uint32_t i = 0; i < functions.size(); i++) {
		if (functions[i] == entry_id) continue;
		Iterator it = find_target(functions[i]);
		if (it.get_opcode() != OpFunction) continue;
		for (it = it.advance(it.get_size()); !it.is_end() && it.get_size() != 0 && it.get_opcode() != OpFunctionEnd; it = it.advance(it.get_size())) {
			if (opcodes) opcodes->insert(static_cast<uint32_t>(it.get_opcode()));
			for (uint32_t k = 1; k < it.get_size(); k++) {
				if (!is_value_word(it, k)) continue;
				uint32_t id = it[k];
				if (id < records.size() && find_target(id).get_opcode() == OpVariable) variables.insert(id);
			}
		}
	}
}

bool ShaderSpirv::has_interface_outside_entry() const {
	Set<uint32_t> variables;
	find_outside_entry_variables(variables);
	for (auto it = variables.begin(); it != variables.end(); ++it) {
		uint32_t storage = records[it->key].storage;
		if (storage == StorageInput || storage == StorageOutput) return true;
	}
	return false;
}

void ShaderSpirv::check_stage_variables(const char *caller) {
	// a compute shader has no inputs but its built-ins, and no outputs
	for (uint32_t i = 0; i < inputs.size(); i++) {
		if (execution_model == ModelGLCompute && !is_builtin_variable(inputs[i])) {
			log_error("%s: unknown input %s of a compute shader\n", caller, records[inputs[i]].name.get());
		}
	}
	for (uint32_t i = 0; i < outputs.size(); i++) {
		if (execution_model == ModelGLCompute) log_error("%s: unknown output %s of a compute shader\n", caller, records[outputs[i]].name.get());
	}
	// an array's length is a constant: a specialisation constant sizes
	// workgroup arrays alone, which the declarations cannot take
	for (uint32_t i = 0; i < types.size(); i++) {
		Iterator type = get_target(types[i]);
		if (type.get_opcode() != OpTypeArray || type.get_size() < 4) continue;
		int32_t length = find_target(type[3]).get_opcode();
		if (length != OpConstant) log_error("%s: unknown array length of opcode %u\n", caller, static_cast<uint32_t>(length));
	}
	// SPIR-V's workgroup memory has no initial value on these targets
	for (uint32_t i = 0; i < shared.size(); i++) {
		if (initializers.get(shared[i])) log_error("%s: unknown initializer of workgroup variable %s\n", caller, records[shared[i]].name.get());
	}
}

void ShaderSpirv::check_extended_sets(const char *caller) const {
	// GLSL.std.450, and the sets that change nothing a text says
	for (auto it = imports.begin(); it != imports.end(); ++it) {
		if (it->value != "GLSL.std.450" && strncmp(it->value.get(), "NonSemantic.", 12) != 0) {
			log_error("%s: unknown extended instruction set %s\n", caller, it->value.get());
		}
	}
}

void ShaderSpirv::name_block_variables() {
	// Every block of the resources has a name of its own, a block without
	// an instance name too, whose members are read through it; and no name
	// of a variable is that of a structure, which share the module's scope.
	// The name is one that no value of a function has either, which would
	// hide it.
	Set<String> taken;
	for (uint32_t id = 0; id < records.size(); id++) {
		if (!records[id].name.empty()) taken.insert(records[id].name);
	}
	for (uint32_t i = 0; i < resources.size(); i++) {
		uint32_t variable = resources[i];
		if (variable >= records.size()) continue;
		Iterator type = get_element_type(get_target_type(variable));
		if (type.get_opcode() != OpTypeStruct) continue;
		String &name = named_records[variable].name;
		if (!name.empty() && !(type[1] < records.size() && records[type[1]].name == name)) continue;
		String wanted = get_block_variable_name(variable, i);
		for (uint32_t steps = 0; steps < 64; steps++) {
			name = namer.claim(global_scope, wanted, ShaderSpirvNamer::FormId, variable);
			if (!taken.find(name)) break;
			wanted = name;
		}
		taken.insert(name);
	}
}

String ShaderSpirv::get_block_variable_name(uint32_t variable, uint32_t) {
	return String(get_resource_kind(variable) == ResourceStorageBlock ? "S" : "U");
}

bool ShaderSpirv::is_glsl_std_instruction(const Iterator &it, const char *caller) const {
	const String *set = imports.get(it[3]);
	if (set == nullptr) {
		log_error("%s: invalid index %u\n", caller, it[3]);
		return false;
	}
	if (*set != "GLSL.std.450") {
		log_error("%s: unknown external %s\n", caller, set->get());
		return false;
	}
	return true;
}

} // namespace Vexa
