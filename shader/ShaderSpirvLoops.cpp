// Loops, switches and the assignments of Phis on the edges between blocks:
// the constructs that `build_merge` (ShaderSpirvBlocks.cpp) opens. A loop is
// a while- or for-statement where one block's branch is its condition, a
// do-while where its continue block is, and `for(;;)` whose body opens with
// the branch that leaves it otherwise; its continue block is nothing, the
// Phi assignments at each jump back, the third clause of a for-statement,
// the do-while condition or a construct at the body's end, whichever holds
// what it does. A Phi is a variable of the function, assigned on every edge
// into its block, through shadows where the assignments read each other.
#include "shader/ShaderSpirv.h"
#include "shader/ShaderSpirvNumbers.h"
#include "shader/ShaderSpirvRestore.h"

#include "core/Log.h"
#include "core/Sort.h"

namespace Vexa {

using namespace Spirv;
using namespace SpirvRender;

void ShaderSpirv::get_switch_cases(const Block &block, const Iterator &sw, Array<SwitchCase> &cases, Array<uint32_t> &literals) {
	uint32_t step = get_switch_step(sw);
	// cases that share a body are listed together, the default last unless it
	// shares a body with a case or runs on into one, or a case runs on into it
	// one walk over the literals finds each label's case through a map, a
	// second one sorts the literals by case, keeping their order within it
	Map<uint32_t, uint32_t> case_of_label;
	Array<uint32_t> case_of_literal;
	for (uint32_t k = 3; k + step - 1 < sw.get_size(); k += step) {
		render_steps++;
		uint32_t label = sw[k + step - 1];
		const uint32_t *index = case_of_label.get(label);
		uint32_t c = index ? *index : cases.size();
		if (index == nullptr) {
			case_of_label.insert(label, c);
			cases.append(SwitchCase{label, 0, 0, false});
		}
		cases[c].count++;
		case_of_literal.append(c);
	}
	uint32_t total = 0;
	for (uint32_t i = 0; i < cases.size(); i++) {
		cases[i].first = total;
		total += cases[i].count;
		cases[i].count = 0;
	}
	literals.resize(total);
	for (uint32_t n = 0, k = 3; k + step - 1 < sw.get_size(); k += step, n++) {
		render_steps++;
		SwitchCase &c = cases[case_of_literal[n]];
		literals[c.first + c.count++] = k;
	}
	uint32_t default_label = sw[2];
	// The case label that the case at `label` runs on into, 0 for none: its
	// blocks are followed along their branches, past nested constructs to
	// their merges, up to where they leave the case. Every block is walked
	// once for the whole switch.
	Set<uint32_t> walked;
	auto runs_into = [&](uint32_t label) -> uint32_t {
		Array<uint32_t> stack;
		stack.append(label);
		while (stack.size()) {
			uint32_t current = stack[stack.size() - 1];
			stack.pop();
			if (walked.find(current)) continue;
			walked.insert(current);
			render_steps++;
			const Block *b = blocks.get(current);
			if (b == nullptr) continue;
			uint32_t targets[2] = {0, 0};
			bool structured = b->merge != 0;
			if (structured) {
				targets[0] = b->merge;
			} else if (b->opcode == OpBranch) {
				targets[0] = b->target;
			} else if (b->opcode == OpBranchConditional) {
				targets[0] = b->target;
				targets[1] = b->target_false;
			}
			for (uint32_t target : targets) {
				if (target == 0 || target == block.merge) continue;
				if (target != label && (target == default_label || case_of_label.get(target))) return target;
				// a break or continue of an enclosing construct leaves the case
				if (!structured && exit_labels.find(target)) continue;
				stack.append(target);
			}
		}
		return 0;
	};
	if (default_label != block.merge) {
		const uint32_t *index = case_of_label.get(default_label);
		if (index) {
			cases[*index].is_default = true;
		} else {
			// The module lists a case that runs on into another right before
			// it, and one that runs on into the default right before the case
			// that the default runs on into: the default stands between them.
			uint32_t at = cases.size();
			const uint32_t *next = case_of_label.get(runs_into(default_label));
			if (next) {
				at = *next;
			} else {
				for (uint32_t i = 0; i < cases.size(); i++) {
					if (runs_into(cases[i].label) == default_label) at = i + 1;
				}
			}
			cases.append(SwitchCase{default_label, literals.size(), 0, true});
			for (uint32_t i = cases.size() - 1; i > at; i--) {
				SwitchCase moved = cases[i];
				cases[i] = cases[i - 1];
				cases[i - 1] = moved;
			}
		}
	}
}

void ShaderSpirv::build_switch(FlowNode &out, const Block &block, const Iterator &it, uint32_t indent, Pending &pending) {
	Iterator sw = get_iterator(block.index);
	if (sw.get_opcode() != OpSwitch) {
		log_internal_error("ShaderSpirv::get_merge()", "block of opcode %u is no switch\n", block.opcode);
		return;
	}
	uint32_t selector = sw[1];
	uint32_t step = get_switch_step(sw);
	uint32_t switch_label = current_label;
	FlowNode node(FlowNode::Switch);
	node.control = get_control(it);
	node.condition = get_value(selector, false);

	Array<SwitchCase> cases;
	Array<uint32_t> literals;
	get_switch_cases(block, sw, cases, literals);
	for (uint32_t i = 0; i < cases.size(); i++) {
		const SwitchCase &c = cases[i];
		FlowNode &item = node.add(FlowNode::Case);
		for (uint32_t n = 0; n < c.count; n++) {
			uint32_t k = literals[c.first + n];
			uint64_t literal = sw[k];
			if (step == 3) literal |= static_cast<uint64_t>(sw[k + 1]) << 32;
			item.labels.append(get_case_label(selector, literal));
		}
		item.is_default = c.is_default;
		if (c.is_default) item.default_label = get_default_label(selector);
		// a case falls through into the one listed after it
		uint32_t follow = (i + 1 < cases.size()) ? cases[i + 1].label : block.merge;
		FlowNode &body = item.add(FlowNode::Sequence);
		if (c.label == block.merge) {
			body.add(FlowNode::Break);
		} else {
			fall_label = 0;
			build_branch(body, switch_label, c.label, follow, indent + 2, pending, &block, false);
			if (follow != block.merge && fall_label == follow) {
				item.falls = true;
				item.fallthrough = get_fallthrough();
			}
		}
	}
	out.take(node);
}

bool ShaderSpirv::get_loop_head(const Block &block, uint32_t header, Pending &pending, uint32_t &condition_block, uint32_t &body, bool &negate) {
	const Block *h = &block;
	condition_block = header;
	if (block.opcode == OpBranchConditional) {
		// the header holds the condition
		if (has_branch_copies(header)) return false;
	} else {
		// the block after the header holds it, and nothing else
		condition_block = block.target;
		h = blocks.get(condition_block);
		if (h == nullptr || h->opcode != OpBranchConditional || h->merge != 0 || condition_block == block.continue_target) return false;
		if (rendered_labels.find(condition_block) || !is_quiet_block(condition_block, false, pending)) return false;
		if (has_phi_copies(header, condition_block) || has_branch_copies(condition_block)) return false;
	}
	negate = false;
	if (h->target_false == block.merge) {
		body = h->target;
	} else if (h->target == block.merge) {
		body = h->target_false;
		negate = true;
	} else {
		return false;
	}
	return body != block.merge;
}

ShaderSpirv::ContinueKind ShaderSpirv::get_continue_kind(const Block &block, const Block &c, const Iterator &it, Pending &pending, bool work) {
	ContinueKind kind = ContinueConstruct;
	uint32_t header = current_label;
	uint32_t merge = block.merge;
	uint32_t continue_target = block.continue_target;
	bool header_branch = block.opcode == OpBranchConditional;
	bool back = c.merge == 0 && c.opcode == OpBranch && c.target == header;
	bool copies = has_branch_copies(continue_target);
	bool quiet = is_quiet_block(continue_target, false, pending);
	bool exit = c.merge == 0 && c.opcode == OpBranchConditional &&
		((c.target == header && c.target_false == merge) || (c.target == merge && c.target_false == header));
	const uint32_t *entries = predecessor_counts.get(continue_target);
	bool single = entries && *entries == 1;
	// nothing branches to it: it never runs
	if (entries == nullptr) kind = ContinueNone;
	else if (back && !copies && c.count == 2) kind = ContinueNone;
	else if (back && copies && quiet) kind = ContinueCopies;
	else if (back && (!copies || !single)) kind = ContinueClause;
	else if (exit && !copies && quiet && !header_branch) kind = ContinueCondition;
	// The header's work opens the body, so what the continue block reads
	// of it is named in the body's scope: the continue block stands at the
	// body's end rather than in a clause or a condition outside it.
	if (work && (kind == ContinueClause || kind == ContinueCondition)) kind = ContinueConstruct;
	if (kind == ContinueCondition) {
		// the condition of a do-while stands outside the body's scope too
		uint32_t budget = 65536;
		Iterator label = find_target(continue_target);
		if (reads_named_value(c.condition, it.get_index(), label.get_index(), budget)) kind = ContinueConstruct;
	}
	if (kind == ContinueClause && copies) {
		// The third clause stands outside the body's scope: where the values
		// that it assigns to the header's Phis read what the body names, the
		// continue block stands at the body's end instead.
		const Array<PhiCopy> *list = phi_copies.get(get_edge(continue_target, header));
		Iterator label = find_target(continue_target);
		uint32_t budget = 65536;
		for (uint32_t i = 0; list && i < list->size() && kind == ContinueClause; i++) {
			if (reads_named_value((*list)[i].value, it.get_index(), label.get_index(), budget)) kind = ContinueConstruct;
		}
	}
	return kind;
}

void ShaderSpirv::build_loop(FlowNode &out, const Block &block, const Iterator &it, uint32_t indent, Pending &pending, bool work) {
	bool header_branch = block.opcode == OpBranchConditional;
	if (block.opcode != OpBranch && !header_branch) {
		log_error("ShaderSpirv::get_merge(): unknown LoopMerge block %u\n", block.opcode);
		return;
	}
	uint32_t header = current_label;
	uint32_t continue_target = block.continue_target;
	if (continue_target == header) {
		build_self_loop(out, block, it, indent, pending, work);
		return;
	}
	const Block *c = blocks.get(continue_target);
	if (c == nullptr || rendered_labels.find(continue_target) || (!header_branch && blocks.get(block.target) == nullptr)) {
		log_error("ShaderSpirv::get_merge(): unknown LoopMerge branch %u\n", block.opcode);
		return;
	}
	// the statement's own scope: a for-statement's variable lives in it
	uint32_t saved_scope = current_scope;
	push_scope();
	uint32_t init_variable = get_loop_initializer(block);
	if (init_variable && init_variable == for_variable && for_variable < render_scopes.size()) {
		render_scopes[for_variable] = current_scope;
		for_variable = 0;
	}
	auto fail = [&]() {
		log_error("ShaderSpirv::get_merge(): unknown LoopMerge branch %u\n", block.opcode);
		current_scope = saved_scope;
	};
	ContinueKind kind = get_continue_kind(block, *c, it, pending, work);
	const uint32_t *entries = predecessor_counts.get(continue_target);
	bool single = entries && *entries == 1;
	// A continue construct that several branches reach stands after the
	// body, which is a `do { ... } while(false)` of its own: a continue
	// leaves it for the construct, and a break of the loop inside it sets a
	// flag that the loop's body tests after it.
	bool wrapped = kind == ContinueConstruct && !single;
	FlowNode node(FlowNode::Loop);
	node.control = get_control(it);
	// the body, the continuing part and the third clause
	node.children.resize(3);
	FlowNode &body = node.children[0];
	if (kind == ContinueCondition) {
		// do-while
		String condition = (c->target == header) ? get_value(c->condition, false) : get_negation(c->condition);
		if (condition.empty()) return fail();
		rendered_labels.insert(continue_target);
		node.form = FlowNode::LoopTail;
		node.condition = condition;
		if (append_phi_copies(body, header, block.target)) build_branch(body, header, block.target, continue_target, indent + 1, pending, &block, true);
		out.take(node);
		current_scope = saved_scope;
		return;
	}
	uint32_t condition_block = 0;
	uint32_t entered = 0;
	bool negate = false;
	bool head = !work && get_loop_head(block, header, pending, condition_block, entered, negate);
	bool clause = kind == ContinueClause;
	node.has_clause = clause;
	node.has_init = get_loop_initializer(block) != 0;
	if (node.has_init && has_for_init) {
		// the store before the loop gave its variable
		node.init = static_cast<String &&>(for_init);
		for_init = String();
		has_for_init = false;
	}
	if (head) {
		// while and for: the header or the block after it holds the condition
		if (condition_block != header) rendered_labels.insert(condition_block);
		uint32_t value = blocks.get(condition_block)->condition;
		node.form = FlowNode::LoopHead;
		node.condition = negate ? get_negation(value) : get_value(value, false);
	}
	// A loop whose condition a head cannot hold: for(;;), its body opening
	// with the branch of the header or of the block after it, whose
	// `if(...) break;` leaves the loop.
	if (clause) {
		Restore follow(follow_label, header);
		Restore continues(continue_label, 0);
		Restore continue_copies_scope(continue_copies, 0);
		Restore back_scope(back_header, header);
		Restore clause_scope(in_clause, 1);
		// the clause is no indented text
		get_block_flow(node.children[2], continue_target, 0, pending, &block);
	} else if (kind != ContinueConstruct) {
		rendered_labels.insert(continue_target);
	}
	// the body, and what ends it, in one scope
	{
		Restore follow(follow_label, continue_target);
		Restore continues(continue_label, continue_target);
		Restore continue_copies_scope(continue_copies, kind == ContinueCopies ? continue_target : 0);
		Restore back_scope(back_header, 0);
		uint32_t body_scope = current_scope;
		push_scope();
		fall_label = 0;
		bool ok = !work || append_header_work(body, header, indent + 1, pending);
		if (ok && !head && header_branch) {
			// the header's own branch, inside the body
			Iterator branch = get_iterator(block.index);
			entered = branch[2];
			ok = append_branch_copies(body, header);
			if (ok && branch[2] != branch[3]) ok = append_loop_exit(body, branch, &block, entered);
		} else if (ok && !head) {
			entered = block.target;
			ok = append_phi_copies(body, header, entered);
		}
		if (ok && wrapped) {
			ok = build_wrapped_body(body, head ? condition_block : header, entered, indent + 1, pending, block);
		} else if (ok) {
			build_branch_text(body, head ? condition_block : header, entered, indent + 1, pending, &block);
		}
		// the end of the body runs on into the continue block
		bool falls = fall_label == continue_target || entered == continue_target || wrapped;
		if (kind == ContinueCopies && falls) {
			append_phi_copies(body, continue_target, header);
		} else if (kind == ContinueConstruct && ok) {
			if (!falls) {
				log_error("ShaderSpirv::get_merge(): unknown LoopMerge branch %u\n", block.opcode);
			} else {
				Restore construct_follow(follow_label, header);
				Restore construct_continues(continue_label, header);
				Restore construct_copies(continue_copies, 0);
				Restore construct_back(back_header, header);
				get_block_flow(node.children[1], continue_target, indent + 1, pending, &block);
			}
		}
		current_scope = body_scope;
	}
	out.take(node);
	current_scope = saved_scope;
}

namespace {

// The breaks of a loop in a part of its body (not those of the loops and
// switches inside it), each put after the assignment `flag` unless that is
// empty; whether there is one.
bool flag_breaks(FlowNode &node, const String &flag) {
	bool found = false;
	for (uint32_t i = 0; i < node.children.size(); i++) {
		FlowNode &child = node.children[i];
		if (child.kind == FlowNode::Break) {
			found = true;
			if (flag.empty()) continue;
			FlowNode jump(FlowNode::Sequence);
			jump.add_statement(flag);
			jump.add(FlowNode::Break);
			child = static_cast<FlowNode &&>(jump);
		} else if (child.kind != FlowNode::Loop && child.kind != FlowNode::Switch) {
			found = flag_breaks(child, flag) || found;
		}
	}
	return found;
}

} // namespace

bool ShaderSpirv::build_wrapped_body(FlowNode &out, uint32_t from, uint32_t target, uint32_t indent, Pending &pending, const Block &loop) {
	FlowNode inner(FlowNode::Loop);
	inner.form = FlowNode::LoopTail;
	inner.condition = String("false");
	inner.children.resize(3);
	{
		uint32_t saved_scope = current_scope;
		push_scope();
		build_branch_text(inner.children[0], from, target, indent + 1, pending, &loop);
		current_scope = saved_scope;
	}
	if (!flag_breaks(inner.children[0], String())) {
		out.take(inner);
		return true;
	}
	String flag = get_break_flag(loop);
	if (flag.empty()) return false;
	StringStack<64> set(flag);
	set.append(" = true");
	flag_breaks(inner.children[0], String(static_cast<StringStack<64> &&>(set)));
	StringStack<64> reset(flag);
	reset.append(" = false");
	out.add_statement(String(static_cast<StringStack<64> &&>(reset)));
	out.take(inner);
	FlowNode exit(FlowNode::If);
	exit.jump = true;
	exit.condition = flag;
	exit.add(FlowNode::Sequence).add(FlowNode::Break);
	out.take(exit);
	return true;
}

String ShaderSpirv::get_break_flag(const Block &loop) {
	// a variable of the type of a condition, which every loop that is left
	// by a branch has
	uint32_t condition = loop.opcode == OpBranchConditional ? loop.condition : 0;
	for (auto b = blocks.begin(); condition == 0 && b != blocks.end(); ++b) {
		render_steps++;
		if (b->value.opcode == OpBranchConditional) condition = b->value.condition;
	}
	if (condition == 0 || get_target(condition).is_end()) {
		log_error("ShaderSpirv::get_merge(): unknown break of a loop whose continue block several branches reach\n");
		return String();
	}
	String ret = get_made_name(String("loop_break"), condition);
	phi_shadow_declarations.add_statement(get_function_declaration(condition, ret));
	return ret;
}

void ShaderSpirv::build_self_loop(FlowNode &out, const Block &block, const Iterator &it, uint32_t indent, Pending &pending, bool work) {
	// A header that is its own continue target: every iteration is its
	// branch, which leaves the loop or goes back to it, assigning its Phis.
	uint32_t header = current_label;
	FlowNode node(FlowNode::Loop);
	node.control = get_control(it);
	node.single_block = true;
	node.children.resize(3);
	FlowNode &body = node.children[0];
	bool ok = true;
	{
		Restore follow(follow_label, header);
		Restore continues(continue_label, header);
		Restore continue_copies_scope(continue_copies, 0);
		Restore back_scope(back_header, header);
		uint32_t saved_scope = current_scope;
		push_scope();
		Iterator branch = get_iterator(block.index);
		uint32_t stay = block.target;
		ok = !work || append_header_work(body, header, indent + 1, pending);
		ok = ok && append_branch_copies(body, header);
		if (ok && block.opcode == OpBranchConditional && branch[2] != branch[3]) ok = append_loop_exit(body, branch, &block, stay);
		if (ok && stay != header) {
			log_error("ShaderSpirv::get_merge(): unknown LoopMerge branch %u\n", block.opcode);
			ok = false;
		}
		if (ok) ok = append_phi_copies(body, header, header);
		current_scope = saved_scope;
	}
	if (ok) out.take(node);
}

bool ShaderSpirv::has_phi_copies(uint32_t, uint32_t to) const {
	// every edge into a block with Phis assigns them all
	return phi_counts.get(to) != nullptr;
}

bool ShaderSpirv::has_branch_copies(uint32_t from) {
	const Block *block = blocks.get(from);
	if (block == nullptr || phi_counts.size() == 0) return false;
	if (block->opcode == OpBranch) return has_phi_copies(from, block->target);
	if (block->opcode == OpBranchConditional) return has_phi_copies(from, block->target) || has_phi_copies(from, block->target_false);
	if (block->opcode == OpSwitch) {
		Array<uint32_t> targets;
		get_switch_targets(get_iterator(block->index), targets);
		for (uint32_t i = 0; i < targets.size(); i++) {
			if (has_phi_copies(from, targets[i])) return true;
		}
	}
	return false;
}

bool ShaderSpirv::append_branch_copies(FlowNode &out, uint32_t from) {
	const Block *block = blocks.get(from);
	if (block == nullptr || phi_counts.size() == 0) return true;
	Array<uint32_t> targets;
	if (block->opcode == OpBranch) {
		targets.append(block->target);
	} else if (block->opcode == OpBranchConditional) {
		targets.append(block->target);
		targets.append(block->target_false);
	} else if (block->opcode == OpSwitch) {
		get_switch_targets(get_iterator(block->index), targets);
	}
	Set<uint32_t> seen;
	for (uint32_t i = 0; i < targets.size(); i++) {
		render_steps++;
		// a branch back to a loop's header assigns its Phis where it is taken
		if (seen.find(targets[i]) || (targets[i] == back_header && back_header != 0)) continue;
		seen.insert(targets[i]);
		if (!append_phi_copies(out, from, targets[i])) return false;
	}
	return true;
}

bool ShaderSpirv::append_jump_copies(FlowNode &out, uint32_t from, uint32_t target) {
	// a branch back to the loop's header
	if (target == back_header && back_header != 0) return append_phi_copies(out, from, target);
	// a jump to a continue block that is not written: its own branch back
	if (continue_copies == 0 || target != continue_copies) return true;
	const Block *block = blocks.get(continue_copies);
	if (block == nullptr) return true;
	return append_phi_copies(out, continue_copies, block->target);
}

void ShaderSpirv::get_read_phis(uint32_t value, const Set<uint32_t> &phis, Set<uint32_t> &read, uint32_t &budget) {
	// the values written into the text of this one, down to names
	Array<uint32_t> stack;
	Set<uint32_t> seen;
	stack.append(value);
	while (stack.size()) {
		uint32_t id = stack[stack.size() - 1];
		stack.pop();
		render_steps++;
		if (phis.find(id)) {
			read.insert(id);
			continue;
		}
		if (id >= render_flags.size() || !(render_flags[id] & RenderLocal) || named[id] || (render_flags[id] & (RenderTemporary | RenderStatement))) continue;
		if (seen.find(id)) continue;
		seen.insert(id);
		if (budget == 0 || --budget == 0) {
			// too far to follow: taken as reading them all
			for (auto phi = phis.begin(); phi != phis.end(); ++phi) read.insert(phi->key);
			return;
		}
		Iterator it = find_target(id);
		for (uint32_t k = 3; k < it.get_size(); k++) stack.append(it[k]);
	}
}

bool ShaderSpirv::reads_named_value(uint32_t value, uint32_t from, uint32_t to, uint32_t &budget) {
	// the values written into the text of this one, down to names
	Array<uint32_t> stack;
	Set<uint32_t> seen;
	stack.append(value);
	while (stack.size()) {
		uint32_t id = stack[stack.size() - 1];
		stack.pop();
		render_steps++;
		if (id >= render_flags.size() || !(render_flags[id] & RenderLocal) || seen.find(id)) continue;
		seen.insert(id);
		// too far to follow: taken as reading one
		if (budget == 0 || --budget == 0) return true;
		Iterator it = find_target(id);
		int32_t op = it.get_opcode();
		if (op == OpPhi || op == OpFunctionParameter || op == OpVariable) continue;
		// a value declared at the function's start is assigned where it stands
		uint32_t position = it.get_index();
		if (render_flags[id] & (RenderTemporary | RenderStatement | RenderNamedByAdd)) {
			if (position > from && position < to) return true;
			continue;
		}
		for (uint32_t k = 3; k < it.get_size(); k++) stack.append(it[k]);
	}
	return false;
}

void ShaderSpirv::init_shadow_scope() {
	// the names that no id of the module has; the global names count too:
	// the members of blocks without an instance name stand among them
	if (shadow_scope != ShaderSpirvNamer::None) return;
	shadow_scope = namer.add_scope(global_scope);
	for (uint32_t id = 0; id < records.size(); id++) namer.take(shadow_scope, records[id].name);
}

String ShaderSpirv::get_shadow_name(uint32_t phi) {
	const String *name = phi_shadows.get(phi);
	if (name) return *name;
	String ret = records[phi].name;
	ret.append("_next");
	ret = get_made_name(ret, phi);
	phi_shadows.insert(phi, ret);
	phi_shadow_declarations.add_statement(get_function_declaration(phi, ret));
	return ret;
}

bool ShaderSpirv::append_phi_copies(FlowNode &out, uint32_t from, uint32_t to) {
	const uint32_t *count = phi_counts.get(to);
	if (count == nullptr) return true;
	// every Phi of the block names one value for the edge
	const Array<PhiCopy> *copies = phi_copies.get(get_edge(from, to));
	bool complete = copies && copies->size() == *count;
	for (uint32_t i = 1; complete && i < copies->size(); i++) {
		if (indices[(*copies)[i].phi] <= indices[(*copies)[i - 1].phi]) complete = false;
	}
	if (!complete) {
		log_error("ShaderSpirv::get_block(): unknown Phi edge from block %u to block %u\n", from, to);
		return false;
	}
	// the assignments that change something: not of an undefined value, nor
	// of a Phi to itself
	Array<uint32_t> live;
	Set<uint32_t> targets;
	for (uint32_t i = 0; i < copies->size(); i++) {
		const PhiCopy &copy = (*copies)[i];
		if (copy.value == copy.phi || find_target(copy.value).get_opcode() == OpUndef) continue;
		live.append(i);
		targets.insert(copy.phi);
	}
	// the Phis that the value of another assignment reads keep their value in
	// a shadow until every value is computed
	Set<uint32_t> shadowed;
	if (live.size() > 1) {
		// the walks of one edge are bounded together
		uint32_t budget = 65536;
		for (uint32_t i = 0; i < live.size(); i++) {
			const PhiCopy &copy = (*copies)[live[i]];
			Set<uint32_t> read;
			get_read_phis(copy.value, targets, read, budget);
			for (auto phi = read.begin(); phi != read.end(); ++phi) {
				if (phi->key != copy.phi) shadowed.insert(phi->key);
			}
		}
	}
	auto assign = [&](const String &name, const String &value) {
		if (value.empty()) return;
		StringStack<64> line(name);
		line.append(" = ");
		line.append(value);
		append_statement(out, line);
	};
	for (uint32_t pass = 0; pass < 3; pass++) {
		for (uint32_t i = 0; i < live.size(); i++) {
			const PhiCopy &copy = (*copies)[live[i]];
			bool shadow = shadowed.find(copy.phi) != nullptr;
			// the shadows get their values, then the others, then the shadowed
			if (pass == 0 && shadow) assign(get_shadow_name(copy.phi), get_value(copy.value, false));
			else if (pass == 1 && !shadow) assign(records[copy.phi].name, get_value(copy.value, false));
			else if (pass == 2 && shadow) assign(records[copy.phi].name, get_shadow_name(copy.phi));
		}
	}
	return true;
}

String ShaderSpirv::get_function_declaration(uint32_t id, const String &name) {
	Iterator it = get_target(id);
	StringStack<64> ret(get_type(it[1], nullptr));
	ret.append(' ');
	ret.append(name);
	ret.append(get_array_suffix(it[1]));
	return String(static_cast<StringStack<64> &&>(ret));
}

bool ShaderSpirv::declare_phis(FlowNode &out, uint32_t first_label) {
	bool ok = true;
	if (phi_counts.get(first_label)) {
		log_error("ShaderSpirv::get_block(): unknown Phi in the first block %u of a function\n", first_label);
		ok = false;
	}
	for (uint32_t i = 0; i < phi_values.size(); i++) {
		uint32_t phi = phi_values[i];
		// a variable holds what a language can assign
		int32_t type = get_target(get_target(phi)[1]).get_opcode();
		if (type == OpTypePointer || type == OpTypeImage || type == OpTypeSampler || type == OpTypeSampledImage ||
			type == OpTypeAccelerationStructure || type == OpTypeRayQuery) {
			log_error("ShaderSpirv::get_block(): unknown Phi %s of opcode %u type\n", records[phi].name.get(), static_cast<uint32_t>(type));
			ok = false;
			continue;
		}
		named[phi] = 1;
		render_scopes[phi] = current_scope;
		out.add_statement(get_function_declaration(phi, records[phi].name));
	}
	for (uint32_t i = 0; i < hoisted_values.size(); i++) {
		uint32_t id = hoisted_values[i];
		out.add_statement(get_function_declaration(id, records[id].name));
	}
	return ok;
}

} // namespace Vexa
