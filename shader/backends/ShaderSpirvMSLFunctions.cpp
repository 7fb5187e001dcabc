// The functions of an MSL text and its entry function. In the plain layout
// every function stands at file scope and the entry function holds the
// interface, the resources, the workgroup memory and the private variables
// that are written. In the wrapper layout, where other functions touch them
// too, the functions are members of `struct ShaderMain`, which holds a
// reference to each of them; the entry's body is its constructor, and the
// entry function builds one.
#include "shader/backends/ShaderSpirvMSL.h"
#include "shader/ShaderSpirvNumbers.h"

namespace Vexa {

using namespace Spirv;

// Fills written_privates and then decides wrapper, so it has to run before get_functions,
// get_entry_return and is_initialized_in_declaration read either result. Instructions before the
// first OpFunction are skipped, and every instruction from there to the end counts, whatever
// function holds it.
void ShaderSpirvMSL::find_layout() {
	// the private variables that anything writes: stores, copies, atomics
	// and calls that take their pointers
	written_privates.clear();
	// A set of the private ids, so that mark can test each root variable with one lookup.
	Set<uint32_t> private_set;
	for (uint32_t i = 0; i < privates.size(); i++) private_set.insert(privates[i]);
	bool body = false;
	// The walk stops at the end or at an instruction of size zero, since advancing by zero would
	// never move on.
	for (Iterator it = get_iterator(5); !it.is_end() && it.get_size() != 0; it = it.advance(it.get_size())) {
		int32_t op = it.get_opcode();
		if (op == OpFunction) body = true;
		if (!body) continue;
		// A pointer counts by the variable at its root, so a store through an access chain into a
		// private array marks the whole array.
		auto mark = [&](uint32_t pointer) {
			uint32_t variable = find_root_variable(pointer);
			if (private_set.find(variable)) written_privates.insert(variable);
		};
		// Word 1 of OpStore and OpCopyMemory is the target pointer.
		if ((op == OpStore || op == OpCopyMemory) && it.get_size() > 1) mark(it[1]);
		else if (op == OpFunctionCall) {
			// Every argument from word 4 on is marked, because a callee may write through any
			// pointer it is given. Arguments that are not private roots are ignored by mark.
			for (uint32_t k = 4; k < it.get_size(); k++) mark(it[k]);
		} else if (op == OpExtInst && it.get_size() > 6 && (it[4] == GLSLstd450Modf || it[4] == GLSLstd450Frexp)) {
			// the out argument of modf and frexp
			mark(it[6]);
		} else if (in(op, OpAtomicLoad, OpAtomicXor) && it.get_size() > 3) {
			// Every opcode in the atomic range marks its pointer, loads included. OpAtomicStore
			// has no result, so its pointer is word 1; the others carry a result type and id
			// first, so theirs is word 3.
			mark(op == OpAtomicStore ? it[1] : it[3]);
		} else if (is_ray_query_opcode(op) && it.get_size() > 1) {
			// a query changes as it runs
			mark(in(op, OpRayQueryInitialize, OpRayQueryConfirmIntersection) ? it[1] : it.get_size() > 3 ? it[3] : 0);
		}
	}
	// whether a function other than the entry touches what only the entry
	// function holds
	// a mesh's code is ShaderMain, so that a return leaves it for the
	// copies into the mesh
	wrapper = execution_model == ModelMesh;
	// outside receives the variables that functions other than the entry touch, and opcodes
	// receives the opcodes those functions use.
	Set<uint32_t> outside;
	Set<uint32_t> opcodes;
	find_outside_entry_variables(outside, &opcodes);
	// the helpers of group operations take the lane and the width
	for (uint32_t op = OpGroupNonUniformElect; op <= OpGroupNonUniformQuadSwap && !wrapper; op++) wrapper = opcodes.find(op) != nullptr;
	// Function variables and private variables that nothing writes are fine at file scope. Any
	// other variable reached from a helper forces the wrapper. For example, a workgroup array read
	// by a helper sets wrapper, while a read-only private does not.
	for (auto it = outside.begin(); it != outside.end() && !wrapper; ++it) {
		uint32_t storage = records[it->key].storage;
		wrapper = storage != StorageFunction && (storage != StoragePrivate || written_privates.find(it->key));
	}
}

// In the plain layout the entry returns its ShaderOut value. In the wrapper layout a return leaves
// the ShaderMain constructor, and the entry function returns _OUT itself.
String ShaderSpirvMSL::get_entry_return() {
	if (in_entry && !wrapper && has_shader_out) return String("return _OUT");
	return String("return");
}

// Ids outside records give false, so they get their initializer from the entry.
bool ShaderSpirvMSL::is_initialized_in_declaration(uint32_t variable) {
	// the constants of the program hold their values; the entry gives the
	// others theirs
	return variable < records.size() && records[variable].storage == StoragePrivate && !written_privates.find(variable);
}

// Emits one assignment per entry of initializers, at the given indent, before the entry's first
// block. If check_entry_initializers fails it returns an empty string.
String ShaderSpirvMSL::get_entry_initializers(uint32_t indent) {
	if (!check_entry_initializers("ShaderSpirvMSL::get_functions()", 0)) return String();
	StringStack<64> ret;
	for (auto entry = initializers.begin(); entry != initializers.end(); ++entry) {
		uint32_t variable = entry->key;
		uint32_t value = entry->value;
		if (is_initialized_in_declaration(variable)) continue;
		Iterator type = get_target_type(variable);
		// An output struct whose members are listed in members is split into the ShaderOut fields,
		// so it is not assigned as a whole.
		bool block = type.get_opcode() == OpTypeStruct && type[1] < members.size() && records[variable].storage == StorageOutput;
		const uint32_t *builtin = records[variable].decorations.get(DecorationBuiltIn);
		// Only the first constituent (word 3 of the composite) is kept, converted to uint. Any
		// other initializer, such as a null constant, gives 0u.
		if (builtin && *builtin == BuiltInSampleMask && is_array_opcode(type.get_opcode())) {
			// one word, which the module writes as an array of one
			Iterator it = get_target(value);
			if (it.get_opcode() == OpConstantComposite && it.get_size() > 3) append_assignment(ret, indent, get_value(variable, false), String::format("uint(%s)", get_value(it[3], false).get()));
			else append_assignment(ret, indent, get_value(variable, false), String("0u"));
			continue;
		}
		if (!block) {
			append_assignment(ret, indent, get_value(variable, false), get_initializer(value));
			continue;
		}
		// the members of ShaderOut that the block's members are, each given
		// its part of the value; built-ins the text does not write have none
		uint32_t structure = type[1];
		Iterator it = get_target(value);
		int32_t op = it.get_opcode();
		// Only these three forms can be split member by member; any other initializer is logged
		// and left out.
		if (op != OpConstantNull && op != OpConstantComposite && op != OpSpecConstantComposite) {
			log_error("ShaderSpirvMSL::get_functions(): unknown initializer of %s\n", records[variable].name.get());
			continue;
		}
		// A struct type's member types start at word 2, so k + 2 < type.get_size() also bounds k
		// by the type's own words.
		for (uint32_t k = 0; k < members[structure].size() && k + 2 < type.get_size(); k++) {
			const uint32_t *builtin = members[structure][k].decorations.get(DecorationBuiltIn);
			if (builtin && !uses_builtin(*builtin)) continue;
			String target = String("_OUT.") + get_interface_name(variable, structure, k);
			append_member_initializer(ret, indent, target, type, it, k);
		}
	}
	return String(static_cast<StringStack<64> &&>(ret));
}

// Returns the text of one parameter declaration, or an empty string after logging when Metal has
// no form for it.
String ShaderSpirvMSL::get_parameter_text(uint32_t parameter, uint32_t type_id) {
	Iterator type = find_target(type_id);
	if (type.get_opcode() == OpTypeSampledImage) {
		// Metal has no value that holds a texture and its sampler
		log_error("ShaderSpirvMSL::get_functions(): unknown parameter %s of a combined image and sampler\n", records[parameter].name.get());
		return String();
	}
	// Values that are not pointers pass by value under their own type.
	if (type.get_opcode() != OpTypePointer) {
		String name = get_type(type_id, nullptr);
		if (name.empty()) return String();
		return String::format("%s %s", name.get(), records[parameter].name.get());
	}
	const char *space = nullptr;
	Iterator element = get_element_type(get_target_type(type[3]));
	// Texture and sampler pointers become handle parameters. The handle is declared as a depth
	// texture when is_compared finds that the parameter reaches a compared texture.
	if (type[2] == StorageUniformConstant && (element.get_opcode() == OpTypeImage || element.get_opcode() == OpTypeSampler)) {
		// textures and samplers are handles, passed by value
		String name = get_handle_type(type[3], is_compared(parameter, "parameter"));
		if (name.empty()) return String();
		return String::format("%s %s", name.get(), records[parameter].name.get());
	}
	if (type[2] == StorageUniformConstant && element.get_opcode() == OpTypeSampledImage) {
		log_error("ShaderSpirvMSL::get_functions(): unknown parameter %s of a combined image and sampler\n", records[parameter].name.get());
		return String();
	}
	// Any other pointer becomes a reference in the address space of its storage class, as "space
	// type &name". A mesh function only reads the task payload, so it takes the payload as const.
	switch (type[2]) {
		case StorageFunction:
		case StoragePrivate:
			space = "thread";
			break;
		case StorageWorkgroup:
			space = "threadgroup";
			break;
		case StorageTaskPayloadWorkgroup:
			space = execution_model == ModelMesh ? "const object_data" : "object_data";
			break;
		case StorageStorageBuffer:
			space = "device";
			break;
		case StorageUniform:
		case StoragePushConstant:
			space = "constant";
			break;
		default:
			log_error("ShaderSpirvMSL::get_functions(): unknown pointer parameter of storage class %u\n", type[2]);
			return String();
	}
	String pointee = get_type(type[3], nullptr);
	if (pointee.empty()) return String();
	return String::format("%s %s &%s", space, pointee.get(), records[parameter].name.get());
}

// Emits a function's signature and body at indent tabs. The result is empty after logging when the
// function returns a pointer or has no block.
String ShaderSpirvMSL::get_function_text(uint32_t function, uint32_t indent) {
	Iterator start = find_target(function);
	StringStack<64> ret;
	for (uint32_t i = 0; i < indent; i++) ret.append('\t');
	// Bit 1 of the function control word is the Inline control.
	if (start.get_size() > 3 && (start[3] & 1u)) ret.append("inline ");
	Iterator result = find_target(start[1]);
	if (result.get_opcode() == OpTypePointer) {
		log_error("ShaderSpirvMSL::get_functions(): unknown pointer result of %s\n", records[function].name.get());
		return String();
	}
	ret.append(get_type(start[1], nullptr));
	ret.append(' ');
	ret.append(records[function].name);
	ret.append('(');
	bool first = true;
	// Parameters come between OpFunction and the first OpLabel. get_block is expected to emit the
	// whole body starting from that first label, so the function returns right after it. Reaching
	// OpFunctionEnd first means there is no body.
	for (Iterator it = start.advance(start.get_size()); !it.is_end() && it.get_size() != 0; it = it.advance(it.get_size())) {
		int32_t op = it.get_opcode();
		if (op == OpFunctionParameter) {
			if (!first) ret.append(", ");
			first = false;
			ret.append(get_parameter_text(it[2], it[1]));
		} else if (op == OpLabel) {
			ret.append(") {\n");
			Pending pending;
			ret.append(get_block(it[1], indent + 1, pending, nullptr));
			for (uint32_t i = 0; i < indent; i++) ret.append('\t');
			ret.append("}\n");
			return String(static_cast<StringStack<64> &&>(ret));
		} else if (op == OpFunctionEnd) {
			break;
		}
	}
	log_error("ShaderSpirvMSL::get_functions(): unknown function %s\n", records[function].name.get());
	return String();
}

// Builds the entry's attributes, return type, name and opening parenthesis. A version below 2 uses
// plain stage keywords; otherwise it uses the [[stage, ...]] attribute.
String ShaderSpirvMSL::get_entry_qualifiers() {
	StringStack<64> ret;
	if (version < 2) {
		if (execution_model == ModelFragment && execution_modes.get(ExecutionModeEarlyFragmentTests)) ret.append("[[early_fragment_tests]] ");
		ret.append(execution_model == ModelVertex ? "vertex " : execution_model == ModelFragment ? "fragment " : execution_model == ModelGLCompute ? "kernel " : "");
	} else {
		ret.append(execution_model == ModelVertex ? "[[vertex" : execution_model == ModelFragment ? "[[fragment" : execution_model == ModelTask ? "[[object" :
			execution_model == ModelMesh ? "[[mesh" : "[[kernel");
		if (execution_model == ModelGLCompute || execution_model == ModelTask || execution_model == ModelMesh) {
			uint32_t size[3] = {1, 1, 1};
			get_workgroup_size(size);
			// The product is taken in 64 bits so that large sizes cannot wrap, and a size of 0
			// adds no attribute. For example, 8x8x1 gives max_total_threads_per_threadgroup(64).
			uint64_t total = static_cast<uint64_t>(size[0]) * size[1] * size[2];
			if (total != 0) ret.append(String::format(", max_total_threads_per_threadgroup(%llu)", static_cast<unsigned long long>(total)));
		}
		if (execution_model == ModelFragment && execution_modes.get(ExecutionModeEarlyFragmentTests)) ret.append(", early_fragment_tests");
		ret.append("]]\n");
	}
	// Only vertex and fragment entries return ShaderOut; every other stage returns void. The name
	// gets a stage prefix, so a fragment entry named main becomes fragment_main.
	bool returns = has_shader_out && (execution_model == ModelVertex || execution_model == ModelFragment);
	ret.append(returns ? "ShaderOut " : "void ");
	ret.append(execution_model == ModelVertex ? "vertex_" : execution_model == ModelFragment ? "fragment_" : execution_model == ModelTask ? "task_" :
		execution_model == ModelMesh ? "mesh_" : "compute_");
	ret.append(records[entry_id].name);
	ret.append('(');
	return String(static_cast<StringStack<64> &&>(ret));
}

// the entry's body
String ShaderSpirvMSL::get_entry_body(bool &returns) {
	// returns tells the caller whether the emitted body already ends with its own return.
	returns = false;
	Iterator start = find_target(entry_id);
	String body;
	bool found = false;
	// in_entry stays set while the entry's text is made, so that get_entry_return picks the
	// entry's form of return.
	in_entry = true;
	for (Iterator it = start.advance(start.get_size()); !start.is_end() && !it.is_end() && it.get_size() != 0; it = it.advance(it.get_size())) {
		int32_t op = it.get_opcode();
		if (op == OpFunctionParameter) {
			log_error("ShaderSpirvMSL::get_functions(): unknown parameter of the entry point %s\n", records[entry_id].name.get());
		} else if (op == OpLabel) {
			Pending pending;
			// Inside the ShaderMain constructor the body sits two tabs deep, and in the plain
			// entry one. The initializers come first so that they run before the first block.
			StringStack<64> text(get_entry_initializers(wrapper ? 2 : 1));
			text.append(get_entry_block(it[1], wrapper ? 2 : 1, pending, returns));
			body = String(static_cast<StringStack<64> &&>(text));
			found = true;
			break;
		} else if (op == OpFunctionEnd) {
			break;
		}
	}
	in_entry = false;
	if (!found) log_error("ShaderSpirvMSL::get_functions(): unknown entry point %s\n", records[entry_id].name.get());
	return body;
}

// the wrapper: members, the functions, the constructor
String ShaderSpirvMSL::get_entry_wrapper(const Array<String> &members_text, const Array<String> &names, StringStack<64> &locals, const String &body, const String &header,
	StringStack<64> &header_parameters, StringStack<64> &prefix) {
	// ShaderMain holds one reference member per entry of members_text. Its constructor takes those
	// same declarations and binds each member named in names to the parameter of the same name.
	// members_text and names are therefore parallel, index by index.
	StringStack<64> ret;
	ret.append("struct ShaderMain {\n");
	for (uint32_t i = 0; i < members_text.size(); i++) {
		ret.append('\t');
		ret.append(members_text[i]);
		ret.append(";\n");
	}
	// The written privates become plain members of ShaderMain. They are not in names, so the
	// constructor does not bind them.
	ret.append(locals);
	ret.append('\n');
	// Every function other than the entry becomes a member function, indented one tab, so that it
	// reaches the members directly.
	for (uint32_t i = 0; i < functions.size(); i++) {
		if (functions[i] == entry_id) continue;
		ret.append(get_function_text(functions[i], 1));
		ret.append('\n');
	}
	ret.append("\tShaderMain(");
	for (uint32_t i = 0; i < members_text.size(); i++) {
		if (i) ret.append(", ");
		ret.append(members_text[i]);
	}
	ret.append(")");
	// For example, names _IN and _OUT give "\n\t\t: _IN(_IN), _OUT(_OUT)".
	for (uint32_t i = 0; i < names.size(); i++) {
		ret.append(i ? ", " : "\n\t\t: ");
		ret.append(names[i]);
		ret.append('(');
		ret.append(names[i]);
		ret.append(')');
	}
	ret.append(" {\n");
	ret.append(body);
	ret.append("\t}\n};\n\n");
	ret.append(header);
	ret.append(header_parameters);
	ret.append(") {\n");
	// The prefix declares _OUT and the threadgroup memory as locals of the entry function.
	// ShaderMain main then binds references to them, which is why they are passed by name in the
	// same order as the members.
	ret.append(prefix);
	ret.append("\tShaderMain main(");
	for (uint32_t i = 0; i < names.size(); i++) {
		if (i) ret.append(", ");
		ret.append(names[i]);
	}
	ret.append(");\n");
	// The mesh epilogue runs after the constructor returns, so a return inside the body still
	// reaches the copies into the mesh.
	if (execution_model == ModelMesh) ret.append(get_mesh_epilogue());
	if (has_shader_out) ret.append("\treturn _OUT;\n");
	ret.append("}\n");
	return String(static_cast<StringStack<64> &&>(ret));
}

// The entry parameters of the argument buffers that hold the samplers and
// the textures, on the buffer indices after the buffers', with the pragma
// lines that tell a host where they are and which bindings they hold.
void ShaderSpirvMSL::add_argument_buffers(Array<String> &parameters, Array<String> &members_text, Array<String> &names) {
	// The argument buffers take the index after the last entry of buffers, or 0 when there are
	// none. For example, a last buffer at index 3 puts SamplersIn at 4 and TexturesIn at 5.
	uint32_t next = buffers.size() ? buffers[buffers.size() - 1].index + 1 : 0;
	const struct {
		bool has;
		const char *structure;
		const char *name;
		const char *pragma;
		uint32_t mask;
	} arguments[] = {
		{has_samplers_in, "SamplersIn", "_SAMPLERS", "samplers", sampler_mask},
		{has_textures_in, "TexturesIn", "_TEXTURES", "textures", texture_mask},
	};
	for (const auto &argument : arguments) {
		if (!argument.has) continue;
		// Index 30 is the last one allowed. Past it the remaining argument buffers are dropped
		// after logging.
		if (next > 30) {
			log_error("ShaderSpirvMSL::get_functions(): unknown buffer index %u of %s past Metal's 31\n", next, argument.structure);
			break;
		}
		// Both tables use the same "constant Type &name" declaration: with the buffer attribute as
		// an entry parameter, and as a ShaderMain member.
		String declaration = String::format("constant %s &%s", argument.structure, argument.name);
		parameters.append(String::format("%s [[buffer(%u)]]", declaration.get(), next));
		members_text.append(declaration);
		names.append(String(argument.name));
		// This reads sampler_mask, texture_mask and the has_ flags, which get_argument_structures
		// sets.
		pragmas.append(String::format("#pragma %s(%u, %u)\n", argument.pragma, next, argument.mask));
		next++;
	}
}

String ShaderSpirvMSL::get_functions() {
	// what the entry function takes and what ShaderMain holds
	Array<String> parameters;
	// The three arrays stay parallel. An empty parameter marks something the entry function
	// declares itself, which ShaderMain still takes by name.
	Array<String> members_text;
	Array<String> names;
	auto add = [&](const String &parameter, const String &member, const String &name) {
		parameters.append(parameter);
		members_text.append(member);
		names.append(name);
	};
	StringStack<64> prefix;
	if ((execution_model == ModelVertex || execution_model == ModelFragment) && has_shader_in) {
		add(String("ShaderIn _IN [[stage_in]]"), String("thread ShaderIn &_IN"), String("_IN"));
	}
	if ((execution_model == ModelVertex || execution_model == ModelFragment) && has_shader_out) {
		// _OUT is a zero-initialised local of the entry function. In the wrapper it is also a
		// member, with an empty parameter so the arrays stay aligned.
		prefix.append("\tShaderOut _OUT = {};\n");
		if (wrapper) {
			members_text.append(String("thread ShaderOut &_OUT"));
			names.append(String("_OUT"));
			parameters.append(String());
		}
	}
	if (execution_model == ModelMesh) {
		String type = get_mesh_type();
		add(type + " _MESH", String("thread ") + type + " &_MESH", String("_MESH"));
	}
	// An object function's grid properties also go by the name _OUT.
	if (execution_model == ModelTask) add(String("mesh_grid_properties _OUT"), String("thread mesh_grid_properties &_OUT"), String("_OUT"));
	// the payload that an object function hands its mesh functions
	for (uint32_t i = 0; i < payloads.size(); i++) {
		uint32_t variable = payloads[i];
		// A payload is skipped unless its storage is the task payload and the stage is task or
		// mesh.
		if (variable >= records.size() || records[variable].storage != StorageTaskPayloadWorkgroup) continue;
		if (execution_model != ModelTask && execution_model != ModelMesh) continue;
		String type = get_type(variable, nullptr);
		if (type.empty()) continue;
		String declaration = String::format("%sobject_data %s &%s", execution_model == ModelMesh ? "const " : "", type.get(), records[variable].name.get());
		add(declaration + " [[payload]]", declaration, records[variable].name);
	}
	for (uint32_t i = 0; i < buffers.size(); i++) {
		String declaration = get_buffer_parameter(buffers[i].variable);
		if (declaration.empty()) continue;
		add(String::format("%s [[buffer(%u)]]", declaration.get(), buffers[i].index), declaration, records[buffers[i].variable].name);
	}
	// textures, then samplers, each in the order of its indices, or the
	// two argument buffers that hold them on the next free buffer indices
	if (argument_buffers) add_argument_buffers(parameters, members_text, names);
	// Without argument buffers, pass 0 adds the textures and pass 1 the samplers. ~0u means the
	// entry has no index on that side. A combined variable's sampler takes its claimed name from
	// sampler_names.
	for (uint32_t pass = 0; pass < 2 && !argument_buffers; pass++) {
		for (uint32_t i = 0; i < textures.size(); i++) {
			uint32_t index = pass ? textures[i].sampler : textures[i].texture;
			if (index == ~0u) continue;
			String declaration = get_texture_declaration(textures[i], pass != 0);
			if (declaration.empty()) continue;
			const String *combined = pass ? sampler_names.get(textures[i].variable) : nullptr;
			add(String::format("%s [[%s(%u)]]", declaration.get(), pass ? "sampler" : "texture", index), String("thread ") + declaration,
				combined ? *combined : records[textures[i].variable].name);
		}
	}
	// The table ends at the entry whose name is null. Only built-ins the text uses become
	// parameters.
	for (const BuiltinParameter *parameter = builtin_parameters; parameter->name; parameter++) {
		if (!uses_builtin(parameter->builtin)) continue;
		String declaration = String::format("%s %s", parameter->type, parameter->name);
		add(String::format("%s [[%s]]", declaration.get(), parameter->attribute), declaration, String(parameter->name));
	}
	// workgroup memory, which the entry function declares
	for (uint32_t i = 0; i < shared.size(); i++) {
		uint32_t variable = shared[i];
		String type = get_type(variable, nullptr);
		if (type.empty()) continue;
		prefix.append(String::format("\tthreadgroup %s %s;\n", type.get(), records[variable].name.get()));
		if (wrapper) {
			members_text.append(String::format("threadgroup %s &%s", type.get(), records[variable].name.get()));
			names.append(records[variable].name);
			parameters.append(String());
		}
	}
	// a mesh's outputs and counts, in threadgroup memory
	if (execution_model == ModelMesh) {
		for (uint32_t i = 0; i < mesh_outputs.size(); i++) {
			uint32_t variable = mesh_outputs[i];
			String type = get_type(variable, nullptr);
			if (type.empty()) continue;
			prefix.append(String::format("\tthreadgroup %s %s;\n", type.get(), records[variable].name.get()));
			members_text.append(String::format("threadgroup %s &%s", type.get(), records[variable].name.get()));
			names.append(records[variable].name);
			parameters.append(String());
		}
		// Lane 0 zeroes the counts, and the barrier makes every lane see that zero before the body
		// runs.
		prefix.append("\tthreadgroup uint2 msl_mesh_counts;\n\tif (gl_LocalInvocationIndex == 0u) msl_mesh_counts = uint2(0u);\n"
			"\tthreadgroup_barrier(mem_flags::mem_threadgroup);\n");
		members_text.append(String("threadgroup uint2 &msl_mesh_counts"));
		names.append(String("msl_mesh_counts"));
		parameters.append(String());
	}
	// the private variables that are written: the entry's locals, or
	// members of ShaderMain
	StringStack<64> locals;
	// Privates that nothing writes are left out here, because their declarations keep their
	// values, as is_initialized_in_declaration says.
	for (uint32_t i = 0; i < privates.size(); i++) {
		uint32_t variable = privates[i];
		if (!written_privates.find(variable)) continue;
		String declaration = get_declaration(variable, nullptr);
		if (declaration.empty()) continue;
		locals.append('\t');
		locals.append(declaration);
		locals.append(";\n");
	}
	StringStack<64> header_parameters;
	// Empty parameters are dropped, and the rest are joined with ",\n\t".
	for (uint32_t i = 0; i < parameters.size(); i++) {
		if (parameters[i].empty()) continue;
		if (!header_parameters.empty()) header_parameters.append(",\n\t");
		header_parameters.append(parameters[i]);
	}
	StringStack<64> ret;
	// In the plain layout the helpers come before the entry at file scope. In the wrapper layout
	// get_entry_wrapper puts them inside ShaderMain.
	if (!wrapper) {
		for (uint32_t i = 0; i < functions.size(); i++) {
			if (functions[i] == entry_id) continue;
			ret.append(get_function_text(functions[i], 0));
			ret.append('\n');
		}
	}
	bool returns = false;
	String body = get_entry_body(returns);
	String header = get_entry_qualifiers();
	if (!wrapper) {
		ret.append(header);
		ret.append(header_parameters);
		ret.append(") {\n");
		ret.append(prefix);
		ret.append(locals);
		ret.append(body);
		// A closing return _OUT is added only when the body did not end in a return of its own.
		if (has_shader_out && !returns) ret.append("\treturn _OUT;\n");
		ret.append("}\n");
		return String(static_cast<StringStack<64> &&>(ret));
	}
	ret.append(get_entry_wrapper(members_text, names, locals, body, header, header_parameters, prefix));
	return String(static_cast<StringStack<64> &&>(ret));
}

// the bodies of the semantics helpers, in Metal's words

String ShaderSpirvMSL::get_semantic_helper_body(SemanticHelper kind, const String &name, const String &type, uint32_t n, uint32_t) {
	// n is the number of components, and a vector helper gets a bool vector of the same width for
	// select.
	const char *t = type.get();
	const char *f = name.get();
	bool vector = n > 1;
	String bools = vector ? String::format("bool%u", n) : String("bool");
	const char *b = bools.get();
	switch (kind) {
		case HelperSRem:
			// C++'s % truncates as SPIR-V's remainder does
			return String();
		// A nonzero remainder whose sign differs from b's is moved into b's sign. For example, a =
		// -7 and b = 3 give r = -1, and the result is 2. For a scalar the condition goes through
		// "(...)", with no vector cast.
		case HelperSMod:
			return String::format("inline %s %s(%s a, %s b) {\n\t%s r = a %% b;\n\treturn select(r, %s(r + b), %s((r != 0) && ((r < 0) != (b < 0))));\n}\n", t, f, t, t, t, t, vector ? b : "");
		// Ordered not-equal is false when either value is NaN, because both comparisons are then
		// false; unordered equal is its negation, so it is true there.
		case HelperFOrdNotEqual:
			return String::format("inline %s %s(%s a, %s b) {\n\treturn (a < b) || (a > b);\n}\n", b, f, t, t);
		case HelperFUnordEqual:
			return String::format("inline %s %s(%s a, %s b) {\n\treturn !((a < b) || (a > b));\n}\n", b, f, t, t);
		// A NaN operand yields the other operand. For example, NMin(NaN, 2) gives 2, and only two
		// NaNs give NaN.
		case HelperNMin:
		case HelperNMax:
			return String::format("inline %s %s(%s a, %s b) {\n\treturn select(select(%s(a, b), a, isnan(b)), b, isnan(a));\n}\n", t, f, t, t,
				kind == HelperNMin ? "min" : "max");
		default:
			break;
	}
	bool boolean = false;
	// Any other kind takes the single expression from get_semantic_helper_expression. The boolean
	// flag selects the bool return type.
	if (const char *expression = get_semantic_helper_expression(kind, boolean)) {
		return String::format("inline %s %s(%s a, %s b) {\n\treturn %s;\n}\n", boolean ? b : t, f, t, t, expression);
	}
	log_internal_error("ShaderSpirvMSL::get_semantic_helper_body()", "helper %s has no Metal body\n", f);
	return String();
}

} // namespace Vexa
