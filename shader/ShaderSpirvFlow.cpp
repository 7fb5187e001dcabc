// The printers of the structured tree that the statement renderer builds
// (ShaderSpirvBlocks.cpp): the C family's forms of every node, the text of
// the listing and of the languages that write their statements so. A loop
// and a switch print through virtual operations, for the languages whose
// forms of them differ.
#include "shader/ShaderSpirv.h"

namespace Vexa {

namespace {

// One tab per level of indentation.
void append_indent(String &out, uint32_t indent) {
	for (uint32_t i = 0; i < indent; i++) out.append('\t');
}

// the control text before a construct: a line of its own (a pragma line)
// is followed by the indentation of the construct
void append_control(String &out, const String &control, uint32_t indent) {
	out.append(control);
	// Only control text that ends its own line is followed by the indentation. Control text that
	// ends on the same line runs straight into the construct.
	if (!control.empty() && control[control.size() - 1] == '\n') append_indent(out, indent);
}

// a branch body of one line is pulled up behind the "{" that opens it
bool append_body(String &out, const String &body) {
	// Pulls the body up only when it is exactly one line ending in '\n' and `out` ends a line.
	// Otherwise the body is appended unchanged and false is returned.
	if (body.count('\n') != 1 || body.empty() || body.fromBack(0) != '\n' || out.empty() || out.fromBack(0) != '\n') {
		out.append(body);
		return false;
	}
	// The newline after "{" is replaced by a space.
	out.removeBack(1);
	out.append(' ');
	uint32_t start = 0;
	while (start < body.size() && body[start] == '\t') start++;
	// The leading tabs and the trailing newline are dropped. For example, "if(c) {\n" with body
	// "\t\tx = 1;\n" gives "if(c) { x = 1;", which the caller closes with " }\n".
	out.append(body.get() + start, body.size() - start - 1);
	return true;
}

} // namespace

// Every statement gets ";\n", so node texts carry no terminator.
void ShaderSpirv::print_line(String &out, uint32_t indent, const String &text) {
	append_indent(out, indent);
	out.append(text);
	out.append(";\n");
}

// Inside a loop clause, nodes print as one comma-separated expression without indentation or
// newlines.
String ShaderSpirv::print_flow(const FlowNode &node, uint32_t indent) {
	String out;
	if (in_clause) print_clause(out, node);
	else print_node(out, node, indent);
	return out;
}

// Sequences and cases print their children at the same indentation. Text nodes are appended raw,
// with no indentation.
void ShaderSpirv::print_node(String &out, const FlowNode &node, uint32_t indent) {
	switch (node.kind) {
		case FlowNode::Sequence:
		case FlowNode::Case:
			for (uint32_t i = 0; i < node.children.size(); i++) print_node(out, node.children[i], indent);
			break;
		case FlowNode::Statement:
		case FlowNode::Return:
			print_line(out, indent, node.text);
			break;
		case FlowNode::Text:
			out.append(node.text);
			break;
		case FlowNode::If:
			print_if(out, node, indent);
			break;
		case FlowNode::Loop:
			print_loop(out, node, indent);
			break;
		case FlowNode::Switch:
			print_switch(out, node, indent);
			break;
		case FlowNode::Break:
			print_line(out, indent, String("break"));
			break;
		case FlowNode::Continue:
			print_line(out, indent, String("continue"));
			break;
	}
}

// Writes either the jump form, where a lone break or continue stays on the condition's line, or a
// full block whose one-line branches are pulled up behind their braces.
void ShaderSpirv::print_if(String &out, const FlowNode &node, uint32_t indent) {
	// An if without children prints nothing.
	if (node.children.size() == 0) return;
	const FlowNode &then = node.children[0];
	// The jump form writes no control text.
	if (node.jump) {
		// a jump alone stands behind its condition
		const FlowNode *jump = then.children.size() == 1 ? &then.children[0] : nullptr;
		append_indent(out, indent);
		out.append("if(");
		out.append(node.condition);
		// For example, a jump node whose only child is a Break gives "if(c) break;".
		if (jump && (jump->kind == FlowNode::Break || jump->kind == FlowNode::Continue)) {
			out.append(jump->kind == FlowNode::Break ? ") break;\n" : ") continue;\n");
			return;
		}
		out.append(") {\n");
		print_node(out, then, indent + 1);
		append_indent(out, indent);
		out.append("}\n");
		return;
	}
	append_indent(out, indent);
	append_control(out, node.control, indent);
	out.append("if(");
	out.append(node.condition);
	out.append(") {\n");
	String body;
	print_node(body, then, indent + 1);
	// After a pulled-up branch, `out` ends without a newline, which decides how the else and the
	// final brace are closed.
	bool pulled = append_body(out, body);
	if (node.children.size() > 1) {
		// For example, a pulled then-branch gives "if(c) { a; }" and then "else {" on the next
		// line.
		if (pulled) {
			out.append(" }\n");
			append_indent(out, indent);
			out.append("else {\n");
		} else {
			append_indent(out, indent);
			out.append("} else {\n");
		}
		body = String();
		print_node(body, node.children[1], indent + 1);
		append_body(out, body);
	}
	// A branch that was pulled up is closed on the same line. Any other branch gets its brace on a
	// new, indented line.
	if (!out.empty() && out.fromBack(0) == '\n') {
		append_indent(out, indent);
		out.append("}\n");
	} else {
		out.append(" }\n");
	}
}

// Writes a loop's continue clause as one expression.
void ShaderSpirv::print_clause(String &out, const FlowNode &node) {
	if (node.kind == FlowNode::Text) {
		out.append(node.text);
		return;
	}
	if (node.kind == FlowNode::Statement) {
		out.append(node.text);
		return;
	}
	if (node.kind != FlowNode::Sequence) {
		print_node(out, node, 0);
		return;
	}
	// the statements of one block, one expression each
	String list;
	// Statements are joined with ", ", and empty ones are skipped. For example, "i = i + 1" and "j
	// = j - 1" give "i = i + 1, j = j - 1". Other children are appended with no separator.
	for (uint32_t i = 0; i < node.children.size(); i++) {
		const FlowNode &child = node.children[i];
		if (child.kind != FlowNode::Statement) {
			print_clause(list, child);
			continue;
		}
		if (child.text.empty()) continue;
		if (!list.empty()) list.append(", ");
		list.append(child.text);
	}
	out.append(list);
}

// A loop needs three children: body, continue part and clause. With fewer, nothing is printed.
void ShaderSpirv::print_loop(String &out, const FlowNode &node, uint32_t indent) {
	if (node.children.size() < 3) return;
	const FlowNode &body = node.children[0];
	// A loop of a single block prints as "for(;;)", with its body child only.
	if (node.single_block) {
		print_endless_loop(out, node, indent, "for(;;) {\n");
		return;
	}
	// A tail-tested loop prints as do-while with its body child only.
	if (node.form == FlowNode::LoopTail) {
		append_indent(out, indent);
		append_control(out, node.control, indent);
		out.append("do {\n");
		print_node(out, body, indent + 1);
		append_indent(out, indent);
		out.append("} while(");
		out.append(node.condition);
		out.append(");\n");
		return;
	}
	bool head = node.form == FlowNode::LoopHead;
	// A head test without an init or a clause prints as while.
	if (head && !node.has_clause && !node.has_init) {
		append_indent(out, indent);
		append_control(out, node.control, indent);
		out.append("while(");
		out.append(node.condition);
		out.append(") {\n");
	} else {
		// For example, init "i = 0", condition "i < n" and clause "i++" give "for(i = 0; i < n;
		// i++) {".
		if (node.has_init) {
			if (!node.init.empty()) {
				append_indent(out, indent);
				append_control(out, node.control, indent);
				out.append("for(");
				out.append(node.init);
				out.append("; ");
			}
		} else {
			append_indent(out, indent);
			append_control(out, node.control, indent);
			out.append(head ? "for(; " : "for(;");
		}
		// Without a head test the condition is left empty, so the header is "for(;;)" or "for(;;
		// clause)".
		if (head) {
			out.append(node.condition);
			out.append("; ");
		} else {
			out.append(node.has_clause ? "; " : ";");
		}
		if (node.has_clause) print_clause(out, node.children[2]);
		out.append(") {\n");
	}
	print_loop_body(out, node, indent);
}

// Prints only the body child, under the opening line the caller passes.
void ShaderSpirv::print_endless_loop(String &out, const FlowNode &node, uint32_t indent, const char *opening) {
	append_indent(out, indent);
	append_control(out, node.control, indent);
	out.append(opening);
	print_node(out, node.children[0], indent + 1);
	append_indent(out, indent);
	out.append("}\n");
}

// Prints the body and then the continue part inside the braces. The clause child was already
// written into the header.
void ShaderSpirv::print_loop_body(String &out, const FlowNode &node, uint32_t indent) {
	print_node(out, node.children[0], indent + 1);
	print_node(out, node.children[1], indent + 1);
	append_indent(out, indent);
	out.append("}\n");
}

// Case bodies are indented two levels deeper than the switch, and their braces one level deeper.
void ShaderSpirv::print_switch(String &out, const FlowNode &node, uint32_t indent) {
	append_indent(out, indent);
	append_control(out, node.control, indent);
	out.append("switch(");
	out.append(node.condition);
	out.append(") {\n");
	for (uint32_t i = 0; i < node.children.size(); i++) {
		const FlowNode &c = node.children[i];
		for (uint32_t n = 0; n < c.labels.size(); n++) {
			append_indent(out, indent + 1);
			out.append(c.labels[n]);
			// Only the last label opens the brace, unless a default label follows. For example,
			// "case 1:" and "case 2:" give "case 1:\n" then "case 2: {\n".
			out.append((n + 1 == c.labels.size() && !c.is_default) ? " {\n" : "\n");
		}
		if (c.is_default) {
			append_indent(out, indent + 1);
			out.append(c.default_label);
			out.append(" {\n");
		}
		print_node(out, c, indent + 2);
		// The fallthrough text is written as a statement only for cases that fall through and have
		// such text.
		if (c.falls && !c.fallthrough.empty()) print_line(out, indent + 2, c.fallthrough);
		append_indent(out, indent + 1);
		out.append("}\n");
	}
	append_indent(out, indent);
	out.append("}\n");
}

} // namespace Vexa
