// What stands in an HLSL file before the first function: structure types,
// private globals (static), the resources with their registers, constant
// buffers with the packoffset of every member, the interface structures
// ShaderIn and ShaderOut of the entry point, and groupshared variables.
//
// Inputs and outputs are members of the interface structures, each with a
// TexCoord semantic of its Location (SV_Target for the outputs of a fragment
// shader) and its interpolation as HLSL's modifiers. The built-ins that HLSL
// passes as system values stand in the structures or as parameters of the
// entry point (ShaderSpirvHLSLFunctions.cpp), under the names of the module's
// built-ins.
#include "shader/backends/ShaderSpirvHLSL.h"
#include "shader/ShaderSpirvNumbers.h"

#include <cstring>

namespace Vexa {

using namespace Spirv;

namespace {

// the modifiers of an input or output's interpolation, before its type
String get_interpolation(const Map<uint32_t, uint32_t> &decorations, bool integer) {
	StringStack<64> ret;
	if (decorations.find(DecorationFlat) && !integer) ret.append("nointerpolation ");
	if (decorations.find(DecorationNoPerspective)) ret.append("noperspective ");
	if (decorations.find(DecorationCentroid)) ret.append("centroid ");
	if (decorations.find(DecorationSample)) ret.append("sample ");
	return String(static_cast<StringStack<64> &&>(ret));
}

} // namespace

bool ShaderSpirvHLSL::is_interface_variable(uint32_t variable) const {
	if (variable >= records.size() || execution_model == ModelGLCompute) return false;
	uint32_t storage = records[variable].storage;
	if (storage != StorageInput && storage != StorageOutput) return false;
	const uint32_t *builtin = records[variable].decorations.get(DecorationBuiltIn);
	if (builtin == nullptr) return true;
	switch (*builtin) {
		case BuiltInPosition: case BuiltInClipDistance: case BuiltInCullDistance: case BuiltInLayer: case BuiltInViewportIndex: case BuiltInFragStencilRef: case BuiltInFragDepth: case BuiltInSampleMask:
			return true;
	}
	return false;
}

String ShaderSpirvHLSL::get_interface_declaration(uint32_t variable, const Record *record, uint32_t location, bool output, const char *semantic) {
	// one member of ShaderIn or ShaderOut: modifiers, type, name, array and
	// semantic; `variable` is the variable, or the type of its value
	Iterator type = get_target_type(variable);
	Iterator scalar = get_target_base_type(variable);
	bool integer = scalar.get_opcode() == OpTypeInt || scalar.get_opcode() == OpTypeBool;
	if (scalar.get_opcode() == OpTypeBool) {
		log_error("ShaderSpirvHLSL::get_declaration(): unknown boolean interface variable %s\n", record->name.get());
		return String();
	}
	StringStack<64> ret(get_interpolation(record->decorations, integer));
	// an invariant output is computed the same way wherever it is
	if (output && record->decorations.find(DecorationInvariant)) ret.append("precise ");
	if (record->decorations.find(DecorationComponent)) {
		log_error("ShaderSpirvHLSL::get_declaration(): unknown decoration Component of %s\n", record->name.get());
		return String();
	}
	Iterator element = get_element_type(type);
	if (element.get_opcode() == OpTypeStruct) {
		log_error("ShaderSpirvHLSL::get_declaration(): unknown structure interface variable %s\n", record->name.get());
		return String();
	}
	bool target = output && execution_model == ModelFragment;
	if (target && is_array_opcode(type.get_opcode())) {
		log_error("ShaderSpirvHLSL::get_declaration(): unknown array of fragment outputs %s\n", record->name.get());
		return String();
	}
	ret.append(get_type(variable, record));
	ret.append(' ');
	ret.append(record->name);
	ret.append(get_array_suffix(type[1]));
	if (semantic) ret.append(String::format(" : %s", semantic));
	else ret.append(String::format(target ? " : SV_Target%u" : " : TexCoord%u", location));
	return String(static_cast<StringStack<64> &&>(ret));
}

String ShaderSpirvHLSL::get_declaration(uint32_t id, const Record *record) {
	Iterator type = get_target_type(id);
	if (type.is_end()) return ShaderSpirv::get_declaration(id, record);
	const Record *own = (id < records.size()) ? &records[id] : nullptr;
	const Record *which = record ? record : own;
	bool variable = own && which == own && find_target(id).get_opcode() == OpVariable;
	int32_t op = type.get_opcode();
	if (variable && is_storage_buffer(id)) {
		// a storage block: bytes at the offsets of its layout
		StringStack<64> ret("RWByteAddressBuffer ");
		ret.append(which->name);
		if (op == OpTypeRuntimeArray) ret.append("[]");
		else if (op == OpTypeArray) ret.append(get_array_suffix(type[1]));
		ret.append(get_register(id));
		return String(static_cast<StringStack<64> &&>(ret));
	}
	if (variable && (which->storage == StorageUniform || which->storage == StoragePushConstant) && op != OpTypeStruct) {
		log_error("ShaderSpirvHLSL::get_declaration(): unknown array of constant buffers %s\n", get_resource_name(id).get());
		return String();
	}
	if (variable && op == OpTypeStruct && (which->storage == StorageUniform || which->storage == StoragePushConstant)) {
		// a constant buffer: its members are global names, each at its offset
		uint32_t structure = type[1];
		StringStack<64> ret("cbuffer ");
		ret.append(copy_members.find(id) ? get_block_copy_name(id, structure) : records[structure].name);
		ret.append(get_register(id));
		ret.append(" {\n");
		for (uint32_t k = 0; structure < members.size() && k < members[structure].size() && k + 2 < type.get_size(); k++) {
			const Record &member = members[structure][k];
			ret.append('\t');
			ret.append(get_type(type[k + 2], &member));
			ret.append(' ');
			ret.append(get_buffer_member_name(id, structure, k));
			ret.append(get_array_suffix(type[k + 2]));
			const String *packoffset = packoffsets.get(&member);
			if (packoffset) ret.append(*packoffset);
			ret.append(";\n");
		}
		ret.append('}');
		return String(static_cast<StringStack<64> &&>(ret));
	}
	if (variable && is_array_opcode(op) && which->storage == StorageUniformConstant) {
		// an array of resources: the register follows the array
		StringStack<64> ret(get_type(id, which));
		ret.append(' ');
		ret.append(which->name);
		if (op == OpTypeRuntimeArray) ret.append("[]");
		else ret.append(get_array_suffix(type[1]));
		ret.append(get_register(id));
		return String(static_cast<StringStack<64> &&>(ret));
	}
	if (variable && which->storage == StorageUniformConstant) {
		StringStack<64> ret(get_value_declaration(id, which));
		ret.append(get_register(id));
		return String(static_cast<StringStack<64> &&>(ret));
	}
	if (variable && which->storage == StoragePrivate) {
		StringStack<64> ret("static ");
		ret.append(get_value_declaration(id, which));
		return String(static_cast<StringStack<64> &&>(ret));
	}
	if (variable && which->storage == StorageWorkgroup) {
		StringStack<64> ret("groupshared ");
		ret.append(get_value_declaration(id, which));
		return String(static_cast<StringStack<64> &&>(ret));
	}
	if (op == OpTypeStruct && id == type[1] && which == own) {
		// a structure type: plain members, with their arrays
		StringStack<64> ret("struct ");
		ret.append(records[id].name);
		ret.append(" {\n");
		for (uint32_t k = 0; id < members.size() && k < members[id].size() && k + 2 < type.get_size(); k++) {
			const Record &member = members[id][k];
			ret.append('\t');
			ret.append(get_type(type[k + 2], &member));
			ret.append(' ');
			ret.append(member.name);
			ret.append(get_array_suffix(type[k + 2]));
			ret.append(";\n");
		}
		if (type.get_size() == 2) {
			log_error("ShaderSpirvHLSL::get_declaration(): unknown empty structure %s\n", records[id].name.get());
			return String();
		}
		ret.append('}');
		return String(static_cast<StringStack<64> &&>(ret));
	}
	return get_value_declaration(id, which);
}

String ShaderSpirvHLSL::get_value_declaration(uint32_t id, const Record *record) {
	// a value: type, name and the sizes of its arrays
	Iterator type = get_target_type(id);
	if (type.is_end()) return String();
	if (record == nullptr) record = (id < records.size()) ? &records[id] : nullptr;
	if (record == nullptr) return String();
	String name = get_type(id, record);
	if (name.empty()) return String();
	StringStack<64> ret(name);
	ret.append(' ');
	ret.append(record->name);
	if (is_array_opcode(type.get_opcode())) ret.append(get_array_suffix(type[1]));
	return String(static_cast<StringStack<64> &&>(ret));
}

bool ShaderSpirvHLSL::is_invariant_output(uint32_t builtin) const {
	// an output built-in declared invariant, alone or as a member of a block
	for (uint32_t i = 0; i < builtins.size(); i++) {
		uint32_t variable = builtins[i];
		if (variable >= records.size() || records[variable].storage != StorageOutput) continue;
		const uint32_t *value = records[variable].decorations.get(DecorationBuiltIn);
		if (value && *value == builtin && records[variable].decorations.find(DecorationInvariant)) return true;
		Iterator type = get_element_type(get_target_type(variable));
		if (type.get_opcode() != OpTypeStruct || type[1] >= members.size()) continue;
		for (uint32_t k = 0; k < members[type[1]].size(); k++) {
			const Record &member = members[type[1]][k];
			const uint32_t *member_builtin = member.decorations.get(DecorationBuiltIn);
			if (member_builtin && *member_builtin == builtin && member.decorations.find(DecorationInvariant)) return true;
		}
	}
	return false;
}

uint32_t ShaderSpirvHLSL::get_distance_count(uint32_t which) {
	// the length of the output array of clip or cull distances
	uint32_t count = 0;
	auto length_of = [&](uint32_t array) {
		Iterator it = get_target(array);
		if (it.get_opcode() != OpTypeArray) return 0u;
		Iterator length = get_target(it[3]);
		return length.get_opcode() == OpConstant ? length[3] : 0u;
	};
	for (uint32_t i = 0; i < builtins.size(); i++) {
		uint32_t variable = builtins[i];
		if (variable >= records.size() || records[variable].storage != StorageOutput) continue;
		Iterator type = get_element_type(get_target_type(variable));
		const uint32_t *builtin = records[variable].decorations.get(DecorationBuiltIn);
		if (builtin && *builtin == which) count = length_of(get_target_type(variable)[1]);
		if (type.get_opcode() != OpTypeStruct || type[1] >= members.size()) continue;
		for (uint32_t k = 0; k < members[type[1]].size() && k + 2 < type.get_size(); k++) {
			const uint32_t *member = members[type[1]][k].decorations.get(DecorationBuiltIn);
			if (member && *member == which) count = length_of(type[k + 2]);
		}
	}
	return count;
}

String ShaderSpirvHLSL::get_builtin_members() {
	// the built-ins of a vertex that the stage writes
	StringStack<64> ret;
	auto used = [&](uint32_t builtin) { return uses_builtin(builtin, StorageOutput); };
	if (used(BuiltInLayer)) ret.append("\tuint gl_Layer : SV_RenderTargetArrayIndex;\n");
	if (used(BuiltInViewportIndex)) ret.append("\tuint gl_ViewportIndex : SV_ViewportArrayIndex;\n");
	if (used(BuiltInPosition)) ret.append(is_invariant_output(BuiltInPosition) ? "\tprecise float4 gl_Position : SV_Position;\n" : "\tfloat4 gl_Position : SV_Position;\n");
	for (uint32_t which : {BuiltInClipDistance, BuiltInCullDistance}) {
		if (!used(which)) continue;
		// in one register of four, or two
		uint32_t count = get_distance_count(which);
		const char *name = (which == BuiltInClipDistance) ? "ClipDistance" : "CullDistance";
		distance_counts[which == BuiltInCullDistance] = count;
		if (count == 0 || count > 8) {
			log_error("ShaderSpirvHLSL::get_builtin_members(): unknown length %u of %s\n", count, name);
		} else if (count <= 4) {
			ret.append(count > 1 ? String::format("\tfloat%u gl_%s : SV_%s0;\n", count, name, name) : String::format("\tfloat gl_%s : SV_%s0;\n", name, name));
		} else {
			ret.append(String::format("\tfloat4 gl_%s0 : SV_%s0;\n", name, name));
			ret.append(count > 5 ? String::format("\tfloat%u gl_%s1 : SV_%s1;\n", count - 4, name, name) : String::format("\tfloat gl_%s1 : SV_%s1;\n", name, name));
		}
	}
	return String(static_cast<StringStack<64> &&>(ret));
}

String ShaderSpirvHLSL::get_distance_access(uint32_t builtin, const Iterator &it, uint32_t index, const String &prefix) {
	// a clip or cull distance: the first register's component, or the second's
	uint32_t count = distance_counts[builtin == BuiltInCullDistance];
	String name = get_builtin_name(builtin);
	if (count <= 4) {
		// one distance is a scalar, which takes no index
		if (index >= it.get_size() || count == 1) return prefix + name;
		return String::format("%s%s[%s]", prefix.get(), name.get(), get_value(it[index], false).get());
	}
	Iterator constant = find_target(it[index]);
	if (index >= it.get_size() || constant.get_opcode() != OpConstant) {
		log_error("ShaderSpirvHLSL::get_value(): unknown run-time index of %s past four distances\n", name.get());
		return String();
	}
	uint32_t k = constant[3];
	return String::format("%s%s%u[%u]", prefix.get(), name.get(), k < 4 ? 0u : 1u, k < 4 ? k : k - 4);
}

String ShaderSpirvHLSL::get_globals() {
	StringStack<64> ret;
	// the structure types and the private variables, in module order
	for (uint32_t i = 0; i < globals.size(); i++) {
		uint32_t id = globals[i];
		bool structure = find_target(id).get_opcode() == OpTypeStruct;
		if (structure && (is_builtin_structure(id) || (id < records.size() && (records[id].decorations.find(DecorationBlock) || records[id].decorations.find(DecorationBufferBlock))))) continue;
		String declaration = structure ? get_declaration(id, nullptr) : get_variable_declaration(id);
		if (declaration.empty()) continue;
		ret.append(declaration);
		ret.append(";\n");
	}
	for (uint32_t i = 0; i < resources.size(); i++) {
		String declaration = get_declaration(resources[i], nullptr);
		if (declaration.empty()) continue;
		ret.append(declaration);
		ret.append(";\n");
	}
	// the interface structures
	// the inputs or outputs of a list, those of the patch or the others
	auto members_of = [&](const Array<uint32_t> &list, bool output, bool patch) { return get_interface_members(list, output, patch); };
	auto used = [&](uint32_t builtin) { return builtin_uses.uses(builtin); };
	if (execution_model == ModelVertex || execution_model == ModelFragment) {
		StringStack<64> in(members_of(inputs, false, false));
		StringStack<64> out(members_of(outputs, true, false));
		if (execution_model == ModelVertex) {
			out.append(get_builtin_members());
		} else {
			if (used(BuiltInLayer)) in.append("\tuint gl_Layer : SV_RenderTargetArrayIndex;\n");
			if (used(BuiltInViewportIndex)) in.append("\tuint gl_ViewportIndex : SV_ViewportArrayIndex;\n");
			if (used(BuiltInFragCoord)) in.append("\tfloat4 gl_Position : SV_Position;\n");
			bool mask_in = false;
			bool mask_out = false;
			for (uint32_t i = 0; i < builtins.size(); i++) {
				const uint32_t *builtin = (builtins[i] < records.size()) ? records[builtins[i]].decorations.get(DecorationBuiltIn) : nullptr;
				if (builtin == nullptr || *builtin != BuiltInSampleMask || !used(BuiltInSampleMask)) continue;
				if (records[builtins[i]].storage == StorageInput) mask_in = true;
				else mask_out = true;
			}
			if (mask_in) in.append("\tuint gl_SampleMaskIn : SV_Coverage;\n");
			if (mask_out) out.append("\tuint gl_SampleMask : SV_Coverage;\n");
			if (used(BuiltInFragDepth)) {
				if (execution_modes.get(ExecutionModeDepthGreater)) out.append("\tfloat gl_FragDepth : SV_DepthGreaterEqual;\n");
				else if (execution_modes.get(ExecutionModeDepthLess)) out.append("\tfloat gl_FragDepth : SV_DepthLessEqual;\n");
				else out.append("\tfloat gl_FragDepth : SV_Depth;\n");
			}
			if (used(BuiltInFragStencilRef)) out.append("\tuint gl_FragStencilRefEXT : SV_StencilRef;\n");
		}
		has_in = !in.empty();
		has_out = !out.empty();
		if (has_in) {
			ret.append("struct ShaderIn {\n");
			ret.append(in);
			ret.append("};\n");
		}
		if (has_out) {
			ret.append("struct ShaderOut {\n");
			ret.append(out);
			ret.append("};\n");
		}
	}
	uint32_t model = execution_model;
	if (model == ModelTessellationControl || model == ModelTessellationEvaluation || model == ModelGeometry || model == ModelMesh) {
		const char *position = "\tfloat4 gl_Position : SV_Position;\n";
		if (model != ModelMesh) {
			StringStack<64> in(members_of(inputs, false, false));
			if (uses_builtin(BuiltInPosition, StorageInput)) in.append(position);
			// A patch or primitive of nothing is a parameter that the HLSL
			// front end here makes a variable of and then leaves out of the
			// entry point's interface: a domain shader goes without it, and
			// the stages whose input says their primitive take the position
			// that every vertex has.
			empty_input = in.empty();
			if (empty_input && model != ModelTessellationEvaluation) in.append(position);
			ret.append("struct ShaderIn {\n");
			ret.append(in);
			ret.append("};\n");
		}
		StringStack<64> out(members_of(outputs, true, false));
		if (model == ModelTessellationControl) {
			if (uses_builtin(BuiltInPosition, StorageOutput)) out.append(position);
		} else {
			out.append(get_builtin_members());
			if (model == ModelGeometry && uses_builtin(BuiltInPrimitiveId, StorageOutput)) out.append("\tuint gl_PrimitiveID : SV_PrimitiveID;\n");
		}
		ret.append("struct ShaderOut {\n");
		ret.append(out);
		ret.append("};\n");
		has_in = true;
		// a domain shader that writes nothing returns nothing, as a vertex
		// shader does
		has_out = model != ModelTessellationEvaluation || !out.empty();
	}
	if (model == ModelTessellationControl || model == ModelTessellationEvaluation) {
		// the patch's constants: what the hull shader's patch-constant
		// function writes and the domain shader reads
		bool control = model == ModelTessellationControl;
		ret.append(control ? "struct ConstantOut {\n" : "struct ConstantIn {\n");
		ret.append(members_of(control ? outputs : inputs, control, true));
		if (outer_levels) ret.append(String::format("\tfloat gl_TessLevelOuter[%u] : SV_TessFactor;\n", outer_levels));
		if (inner_levels) ret.append(String::format("\tfloat gl_TessLevelInner[%u] : SV_InsideTessFactor;\n", inner_levels));
		ret.append("};\n");
	}
	if (is_ray_stage()) ret.append(get_payload_structures());
	ret.append(get_interface_globals());
	for (uint32_t i = 0; i < shared.size(); i++) {
		String declaration = get_declaration(shared[i], nullptr);
		if (declaration.empty()) continue;
		ret.append(declaration);
		ret.append(";\n");
	}
	// the payload of mesh tasks, which every thread of the task's group writes
	if (model == ModelTask || model == ModelMesh) ret.append(get_task_payload_declaration());
	return String(static_cast<StringStack<64> &&>(ret));
}

String ShaderSpirvHLSL::get_interface_members(const Array<uint32_t> &list, bool output, bool patch) {
	// the members in the order of their locations, which the compilers
	// may number them by, whether a variable or a block's member has it
	Map<uint64_t, String> lines;
	auto add = [&](uint32_t location, const String &line) {
		lines.insert((static_cast<uint64_t>(location) << 32) | lines.size(), String("\t") + line + ";\n");
	};
	for (uint32_t i = 0; i < list.size(); i++) {
		uint32_t variable = list[i];
		if (variable >= records.size() || is_builtin_variable(variable)) continue;
		uint32_t storage = records[variable].storage;
		if (storage != StorageInput && storage != StorageOutput) continue;
		if (is_patch_variable(variable) != patch) continue;
		const Record &record = records[variable];
		const uint32_t *location = record.decorations.get(DecorationLocation);
		// a per-vertex array declares its element
		uint32_t value = is_vertex_array(variable) ? get_target_type(variable)[2] : get_target_type(variable)[1];
		Iterator type = get_target_type(value);
		Iterator element = get_element_type(type);
		if (element.get_opcode() == OpTypeStruct && element[1] < members.size()) {
			// a block is flattened: each member takes the next location
			if (is_array_opcode(type.get_opcode())) {
				log_error("ShaderSpirvHLSL::get_globals(): unknown array of blocks %s\n", record.name.get());
				continue;
			}
			uint32_t structure = element[1];
			uint32_t next = location ? *location : 0;
			for (uint32_t k = 0; k < members[structure].size() && k + 2 < element.get_size(); k++) {
				const Record &member = members[structure][k];
				const uint32_t *own = member.decorations.get(DecorationLocation);
				if (own) next = *own;
				else if (location == nullptr) {
					log_error("ShaderSpirvHLSL::get_globals(): unknown location of %s\n", member.name.get());
					break;
				}
				Record merged;
				merged.name = member.name;
				merged.decorations = member.decorations;
				for (auto d = record.decorations.begin(); d != record.decorations.end(); ++d) {
					if (!merged.decorations.find(d->key)) merged.decorations.insert(d->key, d->value);
				}
				String line = get_interface_declaration(element[k + 2], &merged, next, output);
				if (line.empty()) continue;
				add(next, line);
				next += get_location_count(element[k + 2]);
			}
			continue;
		}
		if (location == nullptr) {
			log_error("ShaderSpirvHLSL::get_globals(): unknown location of %s\n", record.name.get());
			continue;
		}
		uint32_t at = *location;
		if (execution_model == ModelVertex && !output) {
			// the vertex attributes: Position, then TexCoord from 0
			String line = get_interface_declaration(value, &record, at == 0 ? 0 : at - 1, output, at == 0 ? "Position" : nullptr);
			if (line.empty()) continue;
			add(at, line);
			continue;
		}
		if (output && execution_model == ModelFragment) {
			const uint32_t *index = record.decorations.get(DecorationIndex);
			if (index) at += *index;
		}
		String line = get_interface_declaration(value, &record, at, output);
		if (line.empty()) continue;
		add(at, line);
	}
	StringStack<64> text;
	for (auto it = lines.begin(); it != lines.end(); ++it) text.append(it->value);
	return String(static_cast<StringStack<64> &&>(text));
}

uint32_t ShaderSpirvHLSL::get_location_count(uint32_t type_id) {
	// the locations a value of the type takes: one per column and element
	Iterator type = get_target_type(type_id);
	uint32_t count = 1;
	for (uint32_t steps = 0; steps < 64 && type.get_opcode() == OpTypeArray; steps++) {
		Iterator length = get_target(type[3]);
		count *= (length.get_opcode() == OpConstant) ? length[3] : 1;
		type = get_target_type(type[2]);
	}
	if (type.get_opcode() == OpTypeMatrix) count *= type[3];
	return count;
}

} // namespace Vexa
