// Mesh and object (task) functions. A mesh shader's outputs are arrays that
// the whole work group shares and may write in any order, member by member:
// they stand in threadgroup memory while the module's code runs (as
// ShaderMain, so that a return leaves it), and after a barrier the threads
// hand the mesh its vertices (ShaderOut), the indices and values of its
// primitives (ShaderPrimitive) and their count, which SetMeshOutputsEXT
// keeps. An object function's payload is its object_data, and the grid of
// mesh groups it asks for is that of its mesh_grid_properties.
#include "shader/backends/ShaderSpirvMSL.h"
#include "shader/ShaderSpirvNumbers.h"

#include <cstring>

namespace Vexa {

using namespace Spirv;

// Leaves mesh_outputs empty for any model other than mesh, then collects the qualifying ids from
// builtins before those from outputs. Both get_mesh_globals and get_mesh_epilogue read
// mesh_outputs, so this must run before either.
void ShaderSpirvMSL::find_mesh_outputs() {
	mesh_outputs.clear();
	if (execution_model != ModelMesh) return;
	for (const Array<uint32_t> *list : {&builtins, &outputs}) {
		for (uint32_t i = 0; i < list->size(); i++) {
			if (is_mesh_output((*list)[i])) mesh_outputs.append((*list)[i]);
		}
	}
}

bool ShaderSpirvMSL::is_mesh_output(uint32_t variable) const {
	// Holds only for a mesh shader's Output-storage ids within records whose target is an
	// OpVariable. The size test guards the records lookup, so ids past the table are rejected
	// rather than read.
	return execution_model == ModelMesh && variable < records.size() && records[variable].storage == StorageOutput &&
		find_target(variable).get_opcode() == OpVariable;
}

uint32_t ShaderSpirvMSL::get_mesh_indices_builtin(uint32_t variable) const {
	// The result is a BuiltIn value for one of the three index arrays, and 0 for anything else.
	// Callers use it as a truth test. There is no bounds check on records, so the variable must
	// already be a valid id, as every entry of mesh_outputs is.
	const uint32_t *builtin = records[variable].decorations.get(DecorationBuiltIn);
	if (builtin && (*builtin == BuiltInPrimitivePointIndices || *builtin == BuiltInPrimitiveLineIndices || *builtin == BuiltInPrimitiveTriangleIndices)) {
		return *builtin;
	}
	return 0;
}

bool ShaderSpirvMSL::is_per_primitive(uint32_t variable) {
	// A variable counts as per primitive through its own decoration, through one of four primitive
	// built-ins, or through any member of its struct. For example, an output array of a block with
	// one Layer member sends every member of that block to ShaderPrimitive.
	if (records[variable].decorations.find(DecorationPerPrimitive)) return true;
	if (const uint32_t *builtin = records[variable].decorations.get(DecorationBuiltIn)) {
		if (*builtin == BuiltInPrimitiveId || *builtin == BuiltInLayer || *builtin == BuiltInViewportIndex || *builtin == BuiltInCullPrimitive) return true;
	}
	Iterator type = get_target_type(variable);
	// Looks through one array level: type[2] is the element type and, for a struct, type[1] is its
	// id in members.
	if (is_array_opcode(type.get_opcode())) type = get_target_type(type[2]);
	if (type.get_opcode() != OpTypeStruct || type[1] >= members.size()) return false;
	for (uint32_t k = 0; k < members[type[1]].size(); k++) {
		const Record &member = members[type[1]][k];
		if (member.decorations.find(DecorationPerPrimitive)) return true;
		const uint32_t *builtin = member.decorations.get(DecorationBuiltIn);
		if (builtin && (*builtin == BuiltInPrimitiveId || *builtin == BuiltInLayer || *builtin == BuiltInViewportIndex || *builtin == BuiltInCullPrimitive)) return true;
	}
	return false;
}

const char *ShaderSpirvMSL::get_mesh_attribute(uint32_t builtin) {
	// Each attribute starts with a space so it can be appended straight after a member name. A
	// null return marks the built-in as unsupported, and callers log it and skip it.
	switch (builtin) {
		case BuiltInPosition: return " [[position]]";
		case BuiltInPointSize: return " [[point_size]]";
		case BuiltInClipDistance: return " [[clip_distance]]";
		case BuiltInPrimitiveId: return " [[primitive_id]]";
		case BuiltInLayer: return " [[render_target_array_index]]";
		case BuiltInViewportIndex: return " [[viewport_array_index]]";
		case BuiltInCullPrimitive: return " [[primitive_culled]]";
	}
	return nullptr;
}

String ShaderSpirvMSL::get_mesh_member_name(uint32_t builtin) {
	return get_builtin_member_name(0, builtin);
}

// Topology is chosen with Triangles first, then Lines, then Points. A missing count or topology
// fails, and so do more than 256 vertices or 512 primitives, so 300 vertices is rejected. Zero
// counts pass.
bool ShaderSpirvMSL::check_mesh() {
	uint32_t vertices = 0;
	uint32_t primitives = 0;
	if (const uint32_t *value = execution_modes.get(ExecutionModeOutputVertices)) vertices = *value;
	if (const uint32_t *value = execution_modes.get(ExecutionModeOutputPrimitives)) primitives = *value;
	const char *topology = execution_modes.get(ExecutionModeOutputTriangles) ? "triangle" : execution_modes.get(ExecutionModeOutputLines) ? "line" :
		execution_modes.get(ExecutionModeOutputPoints) ? "point" : nullptr;
	if (!execution_modes.get(ExecutionModeOutputVertices) || !execution_modes.get(ExecutionModeOutputPrimitives) || topology == nullptr) {
		log_error("ShaderSpirvMSL::get_source(): unknown mesh shader without the execution modes of its output counts and topology\n");
		return false;
	}
	if (vertices > 256 || primitives > 512) {
		log_error("ShaderSpirvMSL::get_source(): unknown mesh of %u vertices and %u primitives past Metal's 256 and 512\n", vertices, primitives);
		return false;
	}
	return true;
}

String ShaderSpirvMSL::get_mesh_type() {
	uint32_t vertices = 0;
	uint32_t primitives = 0;
	if (const uint32_t *value = execution_modes.get(ExecutionModeOutputVertices)) vertices = *value;
	if (const uint32_t *value = execution_modes.get(ExecutionModeOutputPrimitives)) primitives = *value;
	// Falls back to point where check_mesh would have failed. has_mesh_primitive comes from
	// get_mesh_globals, which must run first. For example, 64 vertices, 126 primitives and
	// triangles with primitive members give mesh<ShaderOut, ShaderPrimitive, 64, 126,
	// topology::triangle>.
	const char *topology = execution_modes.get(ExecutionModeOutputTriangles) ? "triangle" : execution_modes.get(ExecutionModeOutputLines) ? "line" : "point";
	return String::format("mesh<ShaderOut, %s, %u, %u, topology::%s>", has_mesh_primitive ? "ShaderPrimitive" : "void", vertices, primitives, topology);
}

String ShaderSpirvMSL::get_mesh_globals() {
	StringStack<64> ret;
	StringStack<64> vertex;
	StringStack<64> primitive;
	// Rebuilds both copy lists on each call. get_mesh_epilogue turns each entry into one
	// assignment from the shared arrays into the per-vertex or per-primitive struct.
	mesh_vertex_copies.clear();
	mesh_primitive_copies.clear();
	for (uint32_t i = 0; i < mesh_outputs.size(); i++) {
		uint32_t variable = mesh_outputs[i];
		// Index arrays get no struct member because the epilogue writes them through set_index.
		if (get_mesh_indices_builtin(variable)) continue;
		const Record &record = records[variable];
		Iterator type = get_target_type(variable);
		if (type.get_opcode() != OpTypeArray) {
			log_error("ShaderSpirvMSL::get_globals(): unknown mesh output %s of no array\n", record.name.get());
			continue;
		}
		bool per_primitive = is_per_primitive(variable);
		StringStack<64> &members_text = per_primitive ? primitive : vertex;
		Array<MeshCopy> &copies = per_primitive ? mesh_primitive_copies : mesh_vertex_copies;
		Iterator element = get_target_type(type[2]);
		const uint32_t *location = record.decorations.get(DecorationLocation);
		// (`builtin`: the member's, ~0u for one at a location)
		auto member_line = [&](uint32_t member_type, const String &name, const String &attribute, const String &member, uint32_t builtin) {
			Iterator it = get_target_type(member_type);
			int32_t op = it.get_opcode();
			if (builtin == BuiltInClipDistance) {
				// Metal's clip distances are a C array of floats, copied by element
				Iterator length = find_target(it[3]);
				// length[3] is the constant's value word. A clip-distance type that is not an
				// array sized by a constant yields 0 and is rejected, as is any length over 8. A
				// float[4], for instance, becomes a four-element Metal array and a copy with count
				// 4.
				uint32_t count = (op == OpTypeArray && length.get_opcode() == OpConstant) ? length[3] : 0;
				if (count == 0 || count > 8) {
					log_error("ShaderSpirvMSL::get_globals(): unknown length %u of builtin ClipDistance\n", count);
					return;
				}
				members_text.append(String::format("\tfloat %s [[clip_distance]] [%u];\n", name.get(), count));
				MeshCopy copy;
				copy.name = name;
				copy.array = record.name;
				copy.member = member;
				copy.count = count;
				copies.append(copy);
				return;
			}
			// Only scalars, vectors and bools become members. Matrices, structs and nested arrays
			// are logged and dropped.
			if (op != OpTypeInt && op != OpTypeFloat && op != OpTypeVector && op != OpTypeBool) {
				log_error("ShaderSpirvMSL::get_globals(): unknown type %s of mesh output %s\n", get_type(member_type, nullptr).get(), name.get());
				return;
			}
			// Metal's layers, viewports and primitive ids are uint, SPIR-V's int
			bool index = builtin == BuiltInPrimitiveId || builtin == BuiltInLayer || builtin == BuiltInViewportIndex;
			members_text.append(String::format("\t%s %s%s;\n", index ? "uint" : get_type(member_type, nullptr).get(), name.get(), attribute.get()));
			MeshCopy copy;
			copy.name = name;
			copy.array = record.name;
			copy.member = member;
			copies.append(copy);
		};
		const uint32_t *own_builtin = record.decorations.get(DecorationBuiltIn);
		// Covers a plain array of one built-in, such as a per-vertex position array declared on
		// its own.
		if (element.get_opcode() != OpTypeStruct && own_builtin) {
			// a built-in of its own
			const char *attribute = get_mesh_attribute(*own_builtin);
			if (attribute == nullptr) {
				String builtin_name = ShaderSpirv::get_builtin_name(*own_builtin);
				log_error("ShaderSpirvMSL::get_globals(): unknown builtin %s of a mesh\n", builtin_name.empty() ? String::format("%u", *own_builtin).get() : builtin_name.get());
				continue;
			}
			member_line(type[2], record.name, String(attribute), String(), *own_builtin);
			continue;
		}
		if (element.get_opcode() != OpTypeStruct) {
			if (location == nullptr) {
				log_error("ShaderSpirvMSL::get_globals(): unknown location of %s\n", record.name.get());
				continue;
			}
			// ~0u marks a member at a location, so the clip-distance and uint-index cases never
			// apply to it.
			member_line(type[2], record.name, String::format(" [[user(locn%u)]]", *location), String(), ~0u);
			continue;
		}
		// a block: its built-ins, and its members at their locations
		uint32_t structure = element[1];
		bool builtin_block = is_builtin_structure(structure);
		StringStack<64> declaration;
		// Only built-in blocks are re-declared under their own name. Their declaration holds just
		// the members kept below, so an unused built-in is missing from it as well as from the
		// copies.
		if (builtin_block) declaration.append(String::format("struct %s {\n", records[structure].name.get()));
		for (uint32_t k = 0; structure < members.size() && k < members[structure].size() && k + 2 < element.get_size(); k++) {
			const Record &member = members[structure][k];
			const uint32_t *builtin = member.decorations.get(DecorationBuiltIn);
			if (builtin) {
				if (!uses_builtin(*builtin)) continue;
				const char *attribute = get_mesh_attribute(*builtin);
				String name = get_mesh_member_name(*builtin);
				if (attribute == nullptr || name.empty()) {
					String builtin_name = ShaderSpirv::get_builtin_name(*builtin);
					log_error("ShaderSpirvMSL::get_globals(): unknown builtin %s of a mesh\n", builtin_name.empty() ? String::format("%u", *builtin).get() : builtin_name.get());
					continue;
				}
				declaration.append(String::format("\t%s %s;\n", get_type(element[k + 2], nullptr).get(), name.get()));
				member_line(element[k + 2], name, String(attribute), name, *builtin);
				continue;
			}
			const uint32_t *own = member.decorations.get(DecorationLocation);
			// A member without its own location takes the variable's location plus its index. With
			// the variable at location 2, member 1 becomes locn3.
			if (own == nullptr && location == nullptr) {
				log_error("ShaderSpirvMSL::get_globals(): unknown location of %s\n", member.name.get());
				continue;
			}
			if (builtin_block) declaration.append(String::format("\t%s %s;\n", get_type(element[k + 2], nullptr).get(), member.name.get()));
			member_line(element[k + 2], get_interface_name(variable, structure, k), String::format(" [[user(locn%u)]]", own ? *own : *location + k), member.name, ~0u);
		}
		if (builtin_block) {
			declaration.append("};\n");
			ret.append(declaration);
		}
	}
	// ShaderOut is there for the vertices even when they carry nothing
	has_mesh_primitive = !primitive.empty();
	ret.append("struct ShaderOut {\n");
	ret.append(vertex);
	ret.append("};\n");
	if (has_mesh_primitive) {
		ret.append("struct ShaderPrimitive {\n");
		ret.append(primitive);
		ret.append("};\n");
	}
	return String(static_cast<StringStack<64> &&>(ret));
}

String ShaderSpirvMSL::get_mesh_epilogue() {
	uint32_t size[3] = {1, 1, 1};
	get_workgroup_size(size);
	// Each loop below strides by the whole work group. With 32 threads and 64 vertices, thread 5
	// writes vertices 5 and 37.
	uint32_t threads = size[0] * size[1] * size[2];
	uint32_t vertices = 0;
	uint32_t primitives = 0;
	if (const uint32_t *value = execution_modes.get(ExecutionModeOutputVertices)) vertices = *value;
	if (const uint32_t *value = execution_modes.get(ExecutionModeOutputPrimitives)) primitives = *value;
	uint32_t corners = execution_modes.get(ExecutionModeOutputTriangles) ? 3 : execution_modes.get(ExecutionModeOutputLines) ? 2 : 1;
	uint32_t indices = 0;
	// Only the first index array among the outputs is used.
	for (uint32_t i = 0; i < mesh_outputs.size() && indices == 0; i++) {
		if (get_mesh_indices_builtin(mesh_outputs[i])) indices = mesh_outputs[i];
	}
	StringStack<64> ret;
	// The barrier makes every thread's writes to the shared arrays visible before any thread reads
	// them back.
	ret.append("\tthreadgroup_barrier(mem_flags::mem_threadgroup);\n");
	// msl_mesh_counts holds what SetMeshOutputsEXT stored. Clamping to the declared maxima keeps
	// the loops within Metal's mesh sizes.
	ret.append(String::format("\tuint msl_vertex_count = min(msl_mesh_counts.x, %uu);\n", vertices));
	ret.append(String::format("\tuint msl_primitive_count = min(msl_mesh_counts.y, %uu);\n", primitives));
	ret.append(String::format("\tfor (uint msl_v = gl_LocalInvocationIndex; msl_v < msl_vertex_count; msl_v += %uu) {\n\t\tShaderOut msl_vertex = {};\n", threads));
	auto copy = [&](const MeshCopy &c, const char *target, const char *index) {
		// A count of 0 means one plain copy. Clip distances copy element by element, producing
		// lines such as msl_vertex.name[2] = array[msl_v].member[2].
		for (uint32_t k = 0; k < (c.count ? c.count : 1); k++) {
			String element = c.count ? String::format("[%u]", k) : String();
			ret.append(String::format("\t\t%s.%s%s = %s[%s]", target, c.name.get(), element.get(), c.array.get(), index));
			if (!c.member.empty()) {
				ret.append('.');
				ret.append(c.member);
			}
			ret.append(element);
			ret.append(";\n");
		}
	};
	for (uint32_t i = 0; i < mesh_vertex_copies.size(); i++) copy(mesh_vertex_copies[i], "msl_vertex", "msl_v");
	ret.append("\t\t_MESH.set_vertex(msl_v, msl_vertex);\n\t}\n");
	ret.append(String::format("\tfor (uint msl_p = gl_LocalInvocationIndex; msl_p < msl_primitive_count; msl_p += %uu) {\n", threads));
	if (indices) {
		const String &name = records[indices].name;
		// Indices are flattened at msl_p times corners plus the corner and cast to uchar. With
		// triangles, primitive 2's corner 1 lands at 7 and is taken from .y.
		for (uint32_t c = 0; c < corners; c++) {
			if (corners == 1) ret.append(String::format("\t\t_MESH.set_index(msl_p, uchar(%s[msl_p]));\n", name.get()));
			else ret.append(String::format("\t\t_MESH.set_index(msl_p * %uu + %uu, uchar(%s[msl_p].%c));\n", corners, c, name.get(), "xyz"[c]));
		}
	}
	if (has_mesh_primitive) {
		ret.append("\t\tShaderPrimitive msl_primitive = {};\n");
		for (uint32_t i = 0; i < mesh_primitive_copies.size(); i++) copy(mesh_primitive_copies[i], "msl_primitive", "msl_p");
		ret.append("\t\t_MESH.set_primitive(msl_p, msl_primitive);\n");
	}
	// Only thread 0 sets the count, after all threads have finished their loops.
	ret.append("\t}\n\tif (gl_LocalInvocationIndex == 0u) _MESH.set_primitive_count(msl_primitive_count);\n");
	return String(static_cast<StringStack<64> &&>(ret));
}

String ShaderSpirvMSL::get_mesh_value(const Iterator &it) {
	int32_t op = it.get_opcode();
	if (op == OpSetMeshOutputs && it.get_size() >= 3) {
		// Outside a mesh shader the call yields no text and logs nothing.
		if (execution_model != ModelMesh) return String();
		return String::format("msl_mesh_counts = uint2(%s, %s)", get_value(it[1], false).get(), get_value(it[2], false).get());
	}
	if (op == OpEmitMeshTasks && it.get_size() >= 4) {
		// The emitted text returns from the function, so it is only valid in the task entry point.
		// Thread 0 sets the grid and every thread returns.
		if (execution_model != ModelTask || !in_entry) {
			log_error("ShaderSpirvMSL::get_intrinsic_value(): unknown EmitMeshTasksEXT outside the entry point of a task shader\n");
			return String();
		}
		return String::format("if (gl_LocalInvocationIndex == 0u) _OUT.set_threadgroups_per_grid(uint3(%s, %s, %s)); return", get_value(it[1], false).get(),
			get_value(it[2], false).get(), get_value(it[3], false).get());
	}
	// Reached by any other opcode, and by either instruction when it is too short to carry its
	// operands.
	log_error("ShaderSpirvMSL::get_intrinsic_value(): unknown opcode %u\n", static_cast<uint32_t>(op));
	return String();
}

} // namespace Vexa
