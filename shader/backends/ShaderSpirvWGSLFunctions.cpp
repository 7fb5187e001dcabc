// The functions of a WGSL text: `fn` with typed parameters, pointers with
// their address spaces, the entry point with its stage attribute, ShaderIn
// and its built-in parameters, and ShaderOut as its result. Statements take
// WGSL's forms: `let` for values, `var` for variables, `if (c) { break; }`,
// loops as `for`, `while` or `loop` with a `continuing` block, and
// switches whose cases share bodies by their selector lists and never fall
// through.
#include "shader/backends/ShaderSpirvWGSL.h"
#include "shader/ShaderSpirvNumbers.h"

#include <cstring>

namespace Vexa {

using namespace Spirv;

// The built-ins that the entry point takes as parameters; the first row of
// a built-in holds for it.
const ShaderSpirvWGSL::BuiltinParameter ShaderSpirvWGSL::builtin_parameters[] = {
	{BuiltInVertexId, "vertex_index", "gl_VertexIndex", "u32"},
	{BuiltInVertexIndex, "vertex_index", "gl_VertexIndex", "u32"},
	{BuiltInInstanceId, "instance_index", "gl_InstanceIndex", "u32"},
	{BuiltInInstanceIndex, "instance_index", "gl_InstanceIndex", "u32"},
	{BuiltInFrontFacing, "front_facing", "gl_FrontFacing", "bool"},
	{BuiltInSampleId, "sample_index", "gl_SampleID", "u32"},
	{BuiltInNumWorkgroups, "num_workgroups", "gl_NumWorkGroups", "vec3<u32>"},
	{BuiltInWorkgroupId, "workgroup_id", "gl_WorkGroupID", "vec3<u32>"},
	{BuiltInLocalInvocationId, "local_invocation_id", "gl_LocalInvocationID", "vec3<u32>"},
	{BuiltInGlobalInvocationId, "global_invocation_id", "gl_GlobalInvocationID", "vec3<u32>"},
	{BuiltInLocalInvocationIndex, "local_invocation_index", "gl_LocalInvocationIndex", "u32"},
	{BuiltInSubgroupSize, "subgroup_size", "gl_SubgroupSize", "u32"},
	{BuiltInSubgroupLocalInvocationId, "subgroup_invocation_id", "gl_SubgroupInvocationID", "u32"},
	{BuiltInNumSubgroups, "num_subgroups", "gl_NumSubgroups", "u32"},
	{BuiltInSubgroupId, "subgroup_id", "gl_SubgroupID", "u32"},
	{0, nullptr, nullptr, nullptr},
};

// Returns true for at most one row per used name, so the entry point never declares a built-in
// parameter twice. A row is rejected unless find_builtin_parameter maps its built-in back to it.
// From there the scan runs to the null terminator and matches rows by name with strcmp. So the
// vertex_index row of BuiltInVertexId also answers for a use of BuiltInVertexIndex further down.
bool ShaderSpirvWGSL::uses_parameter(const BuiltinParameter *parameter) const {
	// the first row of a parameter's name stands for every built-in of it
	if (find_builtin_parameter(parameter->builtin) != parameter) return false;
	for (const BuiltinParameter *row = parameter; row->attribute; row++) {
		if (strcmp(row->name, parameter->name) == 0 && uses_builtin(row->builtin)) return true;
	}
	return false;
}

// find_builtin_uses must run first, because check_stage_builtins and the subgroup scan both read
// builtin_uses and uses_builtin.
void ShaderSpirvWGSL::check_used_builtins() {
	find_builtin_uses();
	// what WGSL has for the built-ins of each stage
	static const StageBuiltin rows[] = {
		{BuiltInPosition, StageVertex},
		{BuiltInPointSize, StageVertex},
		{BuiltInVertexId, StageVertex},
		{BuiltInVertexIndex, StageVertex},
		{BuiltInInstanceId, StageVertex},
		{BuiltInInstanceIndex, StageVertex},
		{BuiltInFragCoord, StageFragment},
		{BuiltInFrontFacing, StageFragment},
		{BuiltInSampleId, StageFragment},
		{BuiltInSampleMask, StageFragment},
		{BuiltInFragDepth, StageFragment},
		{BuiltInNumWorkgroups, StageCompute},
		{BuiltInWorkgroupId, StageCompute},
		{BuiltInLocalInvocationId, StageCompute},
		{BuiltInGlobalInvocationId, StageCompute},
		{BuiltInLocalInvocationIndex, StageCompute},
		{BuiltInWorkgroupSize, StageCompute},
		{BuiltInSubgroupSize, StageCompute | StageFragment},
		{BuiltInSubgroupLocalInvocationId, StageCompute | StageFragment},
		{BuiltInNumSubgroups, StageCompute},
		{BuiltInSubgroupId, StageCompute},
	};
	check_stage_builtins("ShaderSpirvWGSL::get_source()", rows, builtin_uses.get_builtins());
	// the subgroup built-ins take WGSL's extension
	static const uint32_t subgroups[] = {BuiltInSubgroupSize, BuiltInSubgroupLocalInvocationId, BuiltInNumSubgroups, BuiltInSubgroupId};
	// uses_subgroups only ever turns true here, for a subgroup built-in that is both used and
	// accepted by has_stage_builtin against the table. It is never cleared in this method.
	for (uint32_t builtin : subgroups) {
		if (uses_builtin(builtin) && has_stage_builtin(rows, builtin)) uses_subgroups = true;
	}
}

// Reads an OpTypePointer: word 2 is its storage class and word 3 its pointee type. Example: a
// Function pointer to f32 gives "ptr<function, f32>". An empty pointee type, or any storage class
// but Function, Private and Workgroup, yields an empty string, the latter with a log.
String ShaderSpirvWGSL::get_pointer_parameter_type(uint32_t type_id) {
	Iterator pointer = find_target(type_id);
	String pointee = get_type(pointer[3], nullptr);
	if (pointee.empty()) return String();
	uint32_t storage = pointer[2];
	String space;
	switch (storage) {
		case StorageFunction: space = "function"; break;
		case StoragePrivate: space = "private"; break;
		case StorageWorkgroup: space = "workgroup"; break;
		default:
			log_error("ShaderSpirvWGSL::get_functions(): unknown pointer parameter of storage class %u\n", storage);
			return String();
	}
	return String::format("ptr<%s, %s>", space.get(), pointee.get());
}

// Starts from the numeric size of get_workgroup_size, defaulting to 1, 1, 1. It then replaces any
// component that is a specialisation constant with that constant's record name, so the attribute
// refers to the override.
void ShaderSpirvWGSL::get_workgroup_size_texts(String texts[3]) {
	uint32_t size[3] = {1, 1, 1};
	get_workgroup_size(size);
	for (uint32_t k = 0; k < 3; k++) texts[k] = String::format("%u", size[k]);
	auto text = [&](uint32_t id, String &out) {
		Iterator constant = find_target(id);
		if (constant.get_opcode() == OpSpecConstant && id < records.size()) out = records[id].name;
	};
	// The scan starts past the five-word module header and stops at the first OpFunction, since
	// execution modes precede all functions. A zero-sized instruction also ends it, so the loop
	// cannot stall.
	for (Iterator it = get_iterator(5); !it.is_end() && it.get_size() != 0 && it.get_opcode() != OpFunction; it = it.advance(it.get_size())) {
		// A LocalSizeId mode for this entry has six words: opcode, entry id, mode, then the x, y
		// and z ids at words 3 to 5.
		if (it.get_opcode() != OpExecutionModeId || it.get_size() != 6 || it[1] != entry_id || it[2] != ExecutionModeLocalSizeId) continue;
		for (uint32_t k = 0; k < 3; k++) text(it[3 + k], texts[k]);
	}
	// A constant decorated WorkgroupSize is checked after the execution modes, so its
	// spec-constant components overwrite names taken from LocalSizeId. Literal components leave
	// the number in place.
	for (uint32_t id = 0; id < records.size(); id++) {
		const uint32_t *builtin = records[id].decorations.get(DecorationBuiltIn);
		if (builtin == nullptr || *builtin != BuiltInWorkgroupSize) continue;
		Iterator composite = find_target(id);
		if ((composite.get_opcode() != OpConstantComposite && composite.get_opcode() != OpSpecConstantComposite) || composite.get_size() != 6) continue;
		for (uint32_t k = 0; k < 3; k++) text(composite[3 + k], texts[k]);
	}
}

// Builds the whole entry point around a rendered body. The function header gets a stage attribute
// from execution_model, and a model outside the three cases gets none. The parameters are IN
// (named _IN when interface_globals is set), then each used built-in. Example: a fragment shader
// with an input and front_facing produces "@fragment fn NAME(IN :
// ShaderIn,\n\t@builtin(front_facing) front_facing : bool) -> ShaderOut {".
String ShaderSpirvWGSL::get_entry_text(uint32_t function, const String &body, bool returns) {
	StringStack<64> ret;
	switch (execution_model) {
		case ModelVertex: ret.append("@vertex fn "); break;
		case ModelFragment: ret.append("@fragment fn "); break;
		case ModelGLCompute: {
			// a size of a specialisation constant is its override
			String size[3];
			get_workgroup_size_texts(size);
			ret.append(String::format("@compute @workgroup_size(%s, %s, %s) fn ", size[0].get(), size[1].get(), size[2].get()));
			break;
		}
	}
	ret.append(records[function].name);
	ret.append('(');
	StringStack<64> parameters;
	// With interface_globals the parameters carry an _IN prefix, because the plain names are
	// module-scope variables that the body reads. Those variables are assigned from the parameters
	// right below.
	if (has_in) parameters.append(interface_globals ? "_IN : ShaderIn" : "IN : ShaderIn");
	for (const BuiltinParameter *parameter = builtin_parameters; parameter->attribute; parameter++) {
		if (!uses_parameter(parameter)) continue;
		// The separator goes only between entries, so a lone built-in with no ShaderIn starts the
		// list directly.
		if (!parameters.empty()) parameters.append(",\n\t");
		parameters.append(String::format("@builtin(%s) %s%s : %s", parameter->attribute, interface_globals ? "_IN_" : "", parameter->name, parameter->type));
	}
	ret.append(parameters);
	ret.append(has_out ? ") -> ShaderOut {\n" : ") {\n");
	if (interface_globals) {
		if (has_in) ret.append("\tIN = _IN;\n");
		for (const BuiltinParameter *parameter = builtin_parameters; parameter->attribute; parameter++) {
			if (!uses_parameter(parameter)) continue;
			ret.append(String::format("\t%s = _IN_%s;\n", parameter->name, parameter->name));
		}
	} else if (has_out) {
		// Without interface_globals, OUT is a local of the entry point, and every "return OUT"
		// inside the body relies on this declaration.
		ret.append("\tvar OUT : ShaderOut;\n");
	}
	// Initializers come after the copies of the inputs, so they may read IN and the built-ins.
	ret.append(get_entry_initializers(1));
	ret.append(body);
	// the end of the entry point, where its body does not end with it
	if (has_out && !returns) ret.append("\treturn OUT;\n");
	ret.append("}\n");
	return String(static_cast<StringStack<64> &&>(ret));
}

// Emits each function in the order of functions and sets in_entry while one is rendered, so shared
// helpers can tell the entry point apart. Parameters accumulate into the header. The first OpLabel
// renders the whole body through get_block or get_entry_block, and the scan stops there. Only then
// is the header closed with its return type, taken from word 1 of OpFunction. in_entry is cleared
// once every function is done.
String ShaderSpirvWGSL::get_functions() {
	StringStack<64> ret;
	for (uint32_t i = 0; i < functions.size(); i++) {
		uint32_t function = functions[i];
		Iterator start = find_target(function);
		if (start.get_opcode() != OpFunction) {
			get_target(function);
			log_internal_error("ShaderSpirvWGSL::get_functions()", "function %u is no OpFunction\n", function);
			continue;
		}
		bool entry = function == entry_id;
		in_entry = entry;
		StringStack<64> header;
		if (!entry) {
			header.append("fn ");
			header.append(records[function].name);
			header.append('(');
		}
		bool body = false;
		bool first = true;
		for (Iterator it = start.advance(start.get_size()); !it.is_end() && it.get_size() != 0; it = it.advance(it.get_size())) {
			int32_t op = it.get_opcode();
			if (op == OpFunctionParameter) {
				// The entry point's inputs come from ShaderIn and the built-ins, so a SPIR-V
				// parameter on it has no place in WGSL. It is logged and left out.
				if (entry) {
					log_error("ShaderSpirvWGSL::get_functions(): unknown parameter of the entry point %s\n", records[function].name.get());
					continue;
				}
				if (!first) header.append(", ");
				first = false;
				header.append(records[it[2]].name);
				header.append(" : ");
				// A pointer parameter is typed through its result type it[1] to get an address
				// space; any other parameter is typed through its own id it[2].
				if (is_memory_pointer(it[1])) header.append(get_pointer_parameter_type(it[1]));
				else header.append(get_type(it[2], nullptr));
			} else if (op == OpLabel) {
				Pending pending;
				bool returns = false;
				String block = entry ? get_entry_block(it[1], 1, pending, returns) : get_block(it[1], 1, pending, nullptr);
				if (entry) {
					ret.append(get_entry_text(function, block, returns));
				} else {
					Iterator result = find_target(start[1]);
					header.append(')');
					// A pointer result is logged, yet the header is still written with no return
					// type, so the output goes on.
					if (result.get_opcode() == OpTypePointer) {
						log_error("ShaderSpirvWGSL::get_functions(): unknown pointer result of %s\n", records[function].name.get());
					} else if (result.get_opcode() != OpTypeVoid) {
						header.append(" -> ");
						header.append(get_type(start[1], nullptr));
					}
					header.append(" {\n");
					ret.append(header);
					ret.append(block);
					ret.append("}\n\n");
				}
				body = true;
				break;
			} else if (op == OpFunctionEnd) {
				break;
			}
		}
		// A function that reaches OpFunctionEnd, or runs out of instructions before any OpLabel,
		// gets no text and this log.
		if (!body) log_error("ShaderSpirvWGSL::get_functions(): unknown function %s\n", records[function].name.get());
	}
	in_entry = false;
	return String(static_cast<StringStack<64> &&>(ret));
}

String ShaderSpirvWGSL::get_entry_return() {
	// Returns from the entry point hand back OUT only when the shader has a ShaderOut result.
	return String(has_out ? "return OUT" : "return");
}

String ShaderSpirvWGSL::get_temporary_declaration(uint32_t id, const String &value) {
	Iterator it = get_target(id);
	String type = get_type(it[1], nullptr);
	// A temporary is an immutable let, typed by its instruction's result type in word 1.
	return String::format("let %s : %s = %s", records[id].name.get(), type.get(), value.get());
}

String ShaderSpirvWGSL::get_local_declaration(uint32_t variable, const String &value) {
	Iterator it = get_target(variable);
	// For an OpVariable, word 1 is a pointer type whose word 3 is the stored type; any other
	// instruction's word 1 is used directly.
	uint32_t type = it.get_opcode() == OpVariable ? get_target(it[1])[3] : it[1];
	return get_initialized_declaration(String::format("var %s : %s", records[variable].name.get(), get_type(type, nullptr).get()), value);
}

String ShaderSpirvWGSL::get_function_declaration(uint32_t id, const String &name) {
	Iterator it = get_target(id);
	return String::format("var %s : %s", name.get(), get_type(it[1], nullptr).get());
}

// Only 32-bit selectors are supported; any other width logs and yields an empty label. The literal
// is cut to 32 bits and printed by signedness. Example: 0xFFFFFFFF prints "4294967295u" for an
// unsigned selector and "-1" for a signed one. The most negative i32 goes through i32() instead of
// a bare negative literal.
String ShaderSpirvWGSL::get_case_label(uint32_t selector, uint64_t literal) {
	uint32_t width = get_target_base_type(selector)[2];
	if (width != 32) {
		log_error("ShaderSpirvWGSL::get_case_label(): unknown switch of %u-bit integers\n", width);
		return String();
	}
	uint32_t value = static_cast<uint32_t>(literal);
	if (is_unsigned_type(selector)) return String::format("%uu", value);
	if (value == 0x80000000u) return String("i32(-2147483648)");
	return String::format("%d", static_cast<int32_t>(value));
}

String ShaderSpirvWGSL::get_default_label(uint32_t) {
	return String("default");
}

namespace {

// Writes one tab per level, matching the indentation of the rest of the output.
void append_indent(String &out, uint32_t indent) {
	for (uint32_t i = 0; i < indent; i++) out.append('\t');
}

// the statements of a clause: its Statement children with text, and
// whether it holds anything else
uint32_t count_clause(const FlowNode &node, bool &other) {
	// A Statement with empty text counts zero. Any kind other than Statement or Sequence sets
	// other, so it cannot fit the single-expression third clause of a for. Example: a Sequence of
	// two texted statements returns 2 with other false.
	if (node.kind == FlowNode::Statement) return node.text.empty() ? 0 : 1;
	if (node.kind != FlowNode::Sequence) {
		other = true;
		return 0;
	}
	uint32_t count = 0;
	for (uint32_t i = 0; i < node.children.size(); i++) count += count_clause(node.children[i], other);
	return count;
}

// whether a loop's body leaves it: a break of its own, or a return
bool leaves_loop(const FlowNode &node, bool own) {
	// A Return always exits. A Break exits only while own holds, since below a nested Loop or
	// Switch it ends that construct instead of this loop.
	switch (node.kind) {
		case FlowNode::Return:
			return true;
		case FlowNode::Break:
			return own;
		case FlowNode::Loop:
		case FlowNode::Switch:
			own = false;
			break;
		default:
			break;
	}
	for (uint32_t i = 0; i < node.children.size(); i++) {
		if (leaves_loop(node.children[i], own)) return true;
	}
	return false;
}

} // namespace

bool ShaderSpirvWGSL::check_nesting(uint32_t indent) {
	// WGSL nests statements 127 deep, an else-if chain counting twice
	if (indent < 60) return true;
	if (!nesting_logged) log_error("ShaderSpirvWGSL::get_merge(): unknown nesting of statements %u deep past WGSL's limit\n", indent);
	nesting_logged = true;
	return false;
}

String ShaderSpirvWGSL::get_merge(const Block &block, const Iterator &it, uint32_t indent, Pending &pending, const Block *loop) {
	// the renderer builds the construct into its tree, a loop last
	FlowNode *target = flow_target;
	uint32_t kills = placed_kills;
	String ret = ShaderSpirv::get_merge(block, it, indent, pending, loop);
	if (it.get_opcode() != OpLoopMerge || target == nullptr || target->children.size() == 0) return ret;
	// The loop just built is the target's last child: children[0] is its body and children[1] its
	// continuing part.
	const FlowNode &node = target->children[target->children.size() - 1];
	if (node.kind != FlowNode::Loop || node.children.size() < 2) return ret;
	// WGSL refuses a loop that never ends: one without a condition must
	// break, return or kill the invocation somewhere in its tree
	bool infinite = node.single_block || node.form == FlowNode::LoopInfinite;
	// The invocation is considered to leave if kills were placed while building this loop, or if
	// its body or continuing part breaks or returns. The text is returned even when the error is
	// logged.
	if (infinite && placed_kills == kills && !leaves_loop(node.children[0], true) && !leaves_loop(node.children[1], true)) {
		log_error("ShaderSpirvWGSL::get_merge(): unknown loop without an exit\n");
	}
	return ret;
}

void ShaderSpirvWGSL::print_if(String &out, const FlowNode &node, uint32_t indent) {
	// An empty node or too deep a nesting prints nothing at all.
	if (node.children.size() == 0 || !check_nesting(indent)) return;
	if (node.jump) {
		// WGSL's if takes a block, whatever it holds
		const FlowNode &then = node.children[0];
		append_indent(out, indent);
		out.append("if (");
		out.append(node.condition);
		out.append(") {\n");
		// The branch is printed one level deeper, inside braces, even when it is a single break.
		print_node(out, then, indent + 1);
		append_indent(out, indent);
		out.append("}\n");
		return;
	}
	ShaderSpirv::print_if(out, node, indent);
}

void ShaderSpirvWGSL::print_loop(String &out, const FlowNode &node, uint32_t indent) {
	// Loops with fewer than three children, body, continuing and clause, are skipped.
	if (node.children.size() < 3 || !check_nesting(indent)) return;
	const FlowNode &body = node.children[0];
	const FlowNode &continuing = node.children[1];
	if (node.single_block) {
		// its control is always empty: WGSL has none
		print_endless_loop(out, node, indent, "loop {\n");
		return;
	}
	// A tail-tested loop becomes loop with "break if" inside continuing. Example: a condition i <
	// n prints "break if !(i < n);", so the loop exits once the condition fails, continue
	// included.
	if (node.form == FlowNode::LoopTail) {
		// the condition of a do-while decides in the continuing block, which
		// a continue reaches too
		append_indent(out, indent);
		out.append("loop {\n");
		print_node(out, body, indent + 1);
		append_indent(out, indent + 1);
		out.append("continuing {\n");
		print_node(out, continuing, indent + 2);
		append_indent(out, indent + 2);
		out.append("break if !(");
		out.append(node.condition);
		out.append(");\n");
		append_indent(out, indent + 1);
		out.append("}\n");
		append_indent(out, indent);
		out.append("}\n");
		return;
	}
	bool head = node.form == FlowNode::LoopHead;
	bool other = false;
	uint32_t clause = node.has_clause ? count_clause(node.children[2], other) : 0;
	// A third clause of several statements, or of anything but statements, cannot sit in a for
	// header. It moves into the continuing block, and the outer braces scope the init to this
	// loop.
	if (node.has_clause && (clause > 1 || other)) {
		// a third clause of several statements: a loop whose continuing
		// block holds them, which a continue runs as it would the clause
		append_indent(out, indent);
		out.append("{\n");
		uint32_t inner = indent + 1;
		if (node.has_init && !node.init.empty()) print_line(out, inner, node.init);
		append_indent(out, inner);
		out.append("loop {\n");
		// A head-tested loop checks its condition first thing in each pass, breaking when it is
		// false.
		if (head) {
			append_indent(out, inner + 1);
			out.append("if !(");
			out.append(node.condition);
			out.append(") { break; }\n");
		}
		print_node(out, body, inner + 1);
		// The continuing node is printed inside the loop body here, since the continuing block is
		// already taken by the clause.
		print_node(out, continuing, inner + 1);
		append_indent(out, inner + 1);
		out.append("continuing {\n");
		print_node(out, node.children[2], inner + 2);
		append_indent(out, inner + 1);
		out.append("}\n");
		append_indent(out, inner);
		out.append("}\n");
		append_indent(out, indent);
		out.append("}\n");
		return;
	}
	append_indent(out, indent);
	// A plain head-tested loop with no init or clause becomes while; every other case becomes for,
	// with empty slots where parts are absent.
	if (head && !node.has_clause && !node.has_init) {
		out.append("while (");
		out.append(node.condition);
		out.append(") {\n");
	} else {
		out.append("for (");
		if (node.has_init) out.append(node.init);
		out.append("; ");
		if (head) out.append(node.condition);
		out.append("; ");
		if (node.has_clause) print_clause(out, node.children[2]);
		out.append(") {\n");
	}
	print_loop_body(out, node, indent);
}

void ShaderSpirvWGSL::print_switch(String &out, const FlowNode &node, uint32_t indent) {
	if (!check_nesting(indent)) return;
	append_indent(out, indent);
	out.append("switch (");
	out.append(node.condition);
	out.append(") {\n");
	bool has_default = false;
	for (uint32_t i = 0; i < node.children.size(); i++) {
		const FlowNode &c = node.children[i];
		// A falling case is still printed, without the fallthrough, after the log.
		if (c.falls) {
			// WGSL's cases never run on into the next
			log_error("ShaderSpirvWGSL::get_merge(): unknown fallthrough of a switch case\n");
		}
		append_indent(out, indent + 1);
		if (c.labels.size()) {
			out.append("case ");
			for (uint32_t n = 0; n < c.labels.size(); n++) {
				if (n) out.append(", ");
				out.append(c.labels[n]);
			}
			// A labelled case that is also the default shares one body by appending default to its
			// selector list, e.g. "case 1u, 2u, default: {".
			if (c.is_default) out.append(", default");
			out.append(": {\n");
		} else {
			out.append("default: {\n");
		}
		has_default = has_default || c.is_default;
		print_node(out, c, indent + 2);
		append_indent(out, indent + 1);
		out.append("}\n");
	}
	// When no child is the default, an empty default is appended so the switch stays valid WGSL.
	if (!has_default) {
		// every switch of WGSL has one
		append_indent(out, indent + 1);
		out.append("default: {}\n");
	}
	append_indent(out, indent);
	out.append("}\n");
}

} // namespace Vexa
