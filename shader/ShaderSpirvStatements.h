// The statement renderer's part of the body of class ShaderSpirv
// (shader/ShaderSpirv.h), which includes this file inside the class: the
// per-function lookups and schedule, the structured tree of a body and its
// printers, the walk that builds the tree from the blocks (loops, switches,
// the assignments of Phis) and the placing of the declarations of
// function-scope variables. It is no header of its own: it is read only
// there, within the class, and names its members unqualified.
	// per-id decisions of the statement renderer for the function it renders
	enum : uint8_t {
		RenderLocal = 1,        // a value defined in that function
		RenderTemporary = 2,    // printed into a named temporary where it is defined
		RenderStatement = 4,    // printed as a statement where it stands; its value is not used
		RenderNamedByAdd = 8,   // named by the increment rule of OpIAdd and OpISub
		RenderHoisted = 16,     // named where it stands, but used after the construct around it: declared at the function's start
	};
	// how control reaches a label from the end of a block
	enum Jump : uint32_t {
		JumpFall,       // it follows the text anyway
		JumpBreak,
		JumpContinue,
		JumpEnter,      // rendered here, as the continuation of the block
		JumpInvalid,    // a branch the structured text cannot express
	};
	// where the functions lie (ShaderSpirvFunctionMap.h)
	ShaderSpirvFunctionMap function_map{lookups(), render_steps};

	// the rendering of one function, scheduled before its text is made
	// (ShaderSpirvSchedule.cpp, whose passes are the parts of `Scheduler`)
	struct Scheduler;
	void schedule_function(uint32_t begin, uint32_t end);
	// For `get_value`, before anything is rendered: true when the scheduler
	// has placed the value (in a named temporary or variable, or as a
	// statement where it stands), and `text` is then all that a use may
	// write, the name, checked to be in scope; empty after the error of a use
	// that comes before its temporary or reads a statement.
	bool get_placed_value(uint32_t id, String &text);
	// whether `get_value` writes the value's own text where it is used,
	// asking the schedule without its checks: so a target may fold what the
	// value computes into the text around it
	bool is_written_inline(uint32_t id) const;
	// the text of a named value where it is used: its name in the base; a
	// target whose pointer parameters are read through `*` writes that
	virtual String get_named_text(uint32_t id);
	// Values of a function that the rendering of a part of it (a branch that
	// the output writes as a function of its own) writes again from their
	// operands where the part reads them, though the whole function names
	// them elsewhere: while `recomputing`, `get_placed_value` takes them for
	// values not placed. The output checks first that each reads the same
	// there as where the function computes it.
	Set<uint32_t> recomputed_values;
	bool recomputing = false;
	// The instruction whose text stands for `id` where it is used: itself,
	// or what its copies copy, when none of them is placed; the end when
	// the use writes a name.
	Iterator get_inline_operation(uint32_t id) const;
	// whether the text of `id` where it is used is a conditional (?:), the
	// operator that binds most loosely of all that the outputs write: the
	// condition of another one must parenthesize it, where any other
	// operator may stand bare
	bool is_conditional_form(uint32_t id);
	// A unary operation (SNegate, FNegate, Not, scalar LogicalNot): an
	// operand written inline by the same operation cancels with it, and a
	// minus before a negative literal puts the literal in parentheses, so
	// that no "--" is ever written.
	String get_unary_value(const Iterator &it);
	String get_unary_operand(const Iterator &it);

	// The structured tree of a function body (FlowNode). The slots
	// `get_block` and `get_merge` build it and print it; called by the
	// renderer itself, through `get_block_flow` and `get_merge_flow`, they
	// hand their tree to the caller instead (`flow_target` is where, and
	// `flow_filled` says the base did build it), with whatever text an
	// override writes put before it as a Text node. So the whole body is one
	// tree, printed once.
	void get_block_flow(FlowNode &out, uint32_t label, uint32_t indent, Pending &pending, const Block *loop);
	void get_merge_flow(FlowNode &out, const Block &block, const Iterator &it, uint32_t indent, Pending &pending, const Block *loop);
	void append_slot(FlowNode &out, const String &text, FlowNode &node);
	FlowNode *flow_target = nullptr;
	const FlowNode *flow_filled = nullptr;
	// the text of a tree at `indent`; in the third clause of a for-statement
	// the list of its expressions
	String print_flow(const FlowNode &node, uint32_t indent);
	// Printers of the C family's forms, `indent` tabs deep: any node, an if,
	// the expressions of a for-statement's third clause joined by ", ", and
	// the two forms that other languages write differently, a loop and a
	// switch.
	void print_node(String &out, const FlowNode &node, uint32_t indent);
	virtual void print_if(String &out, const FlowNode &node, uint32_t indent);
	void print_clause(String &out, const FlowNode &node);
	virtual void print_loop(String &out, const FlowNode &node, uint32_t indent);
	// what follows the head of a while or for loop: its body, then the
	// statements of its continue target, which every path back to the head
	// runs, and the closing brace
	void print_loop_body(String &out, const FlowNode &node, uint32_t indent);
	// a loop of one block, which only its own branches leave: the loop's
	// control, `opening` (the target's endless loop and its brace), the
	// body and the closing brace
	void print_endless_loop(String &out, const FlowNode &node, uint32_t indent, const char *opening);
	virtual void print_switch(String &out, const FlowNode &node, uint32_t indent);
	// one statement line
	static void print_line(String &out, uint32_t indent, const String &text);

	void build_function_block(FlowNode &out, uint32_t label, uint32_t indent, Pending &pending, const Block *loop);
	void build_block(FlowNode &out, uint32_t label, uint32_t indent, Pending &pending, const Block *loop);
	void build_merge(FlowNode &out, const Block &block, const Iterator &it, uint32_t indent, Pending &pending, const Block *loop);
	// Parts of `build_block`, each for the instructions of one kind; they
	// append the statements of the instruction at `it` to `out`.
	// a statement line; an empty one adds nothing to the third clause
	void append_statement(FlowNode &out, const String &text);
	// Whether a statement may stand where the walk is: the third clause of
	// a for-statement (`in_clause`) holds expressions only, so a declaration
	// or a jump there is an error naming `op`, logged here.
	bool allows_statement(int32_t op) const;
	// The same for the declaration of `id`, a value named where it stands
	// or a pending variable: in the third clause it is made at the
	// function's start, and the clause assigns it; a pointer or an opaque
	// value cannot be, and is the error.
	bool allows_declaration(int32_t op, uint32_t id) const;
	uint32_t in_clause = 0;
	// the declaration of a for-statement's variable, made by the store
	// before the loop and taken by the loop's node
	String for_init;
	bool has_for_init = false;
	// the clause's assignment of such a value or variable (nothing for a
	// variable without a value), its declaration made at the function's start
	String get_clause_declaration(uint32_t id, const String &value, bool variable);
	// the value `text` of the instruction as a statement, or as the
	// declaration of its temporary; nothing for an empty text
	void append_value_statement(FlowNode &out, const Iterator &it, const String &text, bool temporary);
	// the statement of an instruction whose value nothing reads: its text in
	// the base; a target that takes no expression as a statement discards
	// the value in its own words
	virtual String get_discarded_value(const Iterator &it, const String &text);
	void append_call(FlowNode &out, const Iterator &it, Pending &pending, bool temporary, bool statement);
	void append_local_variable(FlowNode &out, const Iterator &it, Pending &pending);
	// OpLoad and OpAccessChain: the declaration of a pending variable they
	// read, and their temporary
	void append_pointer_use(FlowNode &out, const Iterator &it, Pending &pending, bool temporary);
	// OpStore and OpCopyMemory, with the for-statement a store may open
	void append_store(FlowNode &out, const Iterator &it, uint32_t indent, Pending &pending);
	// the statement of an OpCopyMemory: "target = source" in the base
	virtual String get_memory_copy(const Iterator &it);
	// the `if(...) break;` or `if(...) continue;` of a conditional branch
	// out of a loop; `target` becomes the branch that stays. False after
	// an error.
	bool append_loop_exit(FlowNode &out, const Iterator &it, const Block *loop, uint32_t &target);
	// any other instruction; false when the block ends with it
	bool append_instruction(FlowNode &out, const Iterator &it, Pending &pending, bool temporary, bool statement);
	// an instruction that neither branches nor opens a construct, by kind;
	// false when the block ends with it
	bool append_straight(FlowNode &out, const Iterator &it, uint32_t indent, Pending &pending);
	// A loop header with work of its own (values it names, stores, calls)
	// runs it once per iteration: the work opens the loop's body, and the
	// variables it touches first are declared before the loop. False after
	// an error.
	bool append_header_work(FlowNode &out, uint32_t header, uint32_t indent, Pending &pending);
	void declare_header_operands(FlowNode &out, uint32_t header, Pending &pending);
	// The branch from block `from` to `target`, in a scope of its own, with
	// `follow` where control goes after it; and the same in the scope that
	// the caller made.
	void build_branch(FlowNode &out, uint32_t from, uint32_t target, uint32_t follow, uint32_t indent, Pending &pending, const Block *loop, bool loop_body);
	void build_branch_text(FlowNode &out, uint32_t from, uint32_t target, uint32_t indent, Pending &pending, const Block *loop);
	void build_loop(FlowNode &out, const Block &block, const Iterator &it, uint32_t indent, Pending &pending, bool work);
	// What a loop's continue block `c` becomes: nothing where it only
	// branches back; the assignments of the header's Phis at every jump to
	// it where it does nothing else; the third clause of a for-statement
	// where it has work of its own; the condition of a do-while; and where
	// it is none of those (a condition spread over blocks, assignments of
	// Phis besides work of its own, or what reads values that the body or
	// the header's `work` names), its construct at the end of the body.
	enum ContinueKind { ContinueNone, ContinueCopies, ContinueClause, ContinueCondition, ContinueConstruct };
	ContinueKind get_continue_kind(const Block &block, const Block &c, const Iterator &it, Pending &pending, bool work);
	// The head of a while- or for-statement, for `build_loop`: the block whose
	// branch is the condition (the header or the block after it), the body
	// it leads to, and whether the condition holds when the loop is left;
	// false when no head can hold the condition (spread over blocks or with
	// statements, or leaving on an edge that assigns a Phi), and the loop is
	// `for(;;)` with that branch at the start of its body.
	bool get_loop_head(const Block &block, uint32_t header, Pending &pending, uint32_t &condition_block, uint32_t &body, bool &negate);
	// a loop whose header is its own continue target, for `build_loop`
	void build_self_loop(FlowNode &out, const Block &block, const Iterator &it, uint32_t indent, Pending &pending, bool work);
	void build_switch(FlowNode &out, const Block &block, const Iterator &it, uint32_t indent, Pending &pending);
	// A case of a switch: its label, and its literals, which are word indices
	// into the OpSwitch from `first` on in the list of `get_switch_cases`.
	struct SwitchCase {
		uint32_t label;
		uint32_t first;
		uint32_t count;
		bool is_default;
	};
	// the cases of the switch in the order of its text
	void get_switch_cases(const Block &block, const Iterator &sw, Array<SwitchCase> &cases, Array<uint32_t> &literals);
	Jump get_jump(uint32_t target, const Block *loop, bool own_merge, bool fall = true) const;
	String get_negation(uint32_t condition);
	String get_temporary(uint32_t id, const String &value);
	// "name = value" of a value declared at the function's start, named from here on
	virtual String get_hoisted_assignment(uint32_t id, const String &value);
	String get_temporary_value(uint32_t id);
	String get_declaration_line(uint32_t variable, const String &value);

	// Pieces of text that a backend writes in its own syntax; the base gives
	// the listing's. The callers keep the bookkeeping (names, scopes), so an
	// override only changes the text.
	// a temporary: "type name = value" (`get_temporary` declares it)
	virtual String get_temporary_declaration(uint32_t id, const String &value);
	// a function-scope variable, or a value named where it stands, with its
	// first value when `value` is not empty: "declaration = value"
	virtual String get_local_declaration(uint32_t variable, const String &value);
	// "declaration = value", or the declaration alone where `value` is empty
	static String get_initialized_declaration(const String &declaration, const String &value);
	// a module-level variable, with its initial value when
	// `is_initialized_in_declaration` holds for it
	virtual String get_variable_declaration(uint32_t variable);
	// a structure type of `globals`
	virtual String get_structure_declaration(uint32_t structure);
	// a structure of the target's own: "struct name {\n", the member lines
	// and `close`, or nothing where there are no members
	static String get_member_structure(const char *name, const String &members, const char *close);
	// whether the declaration of a variable of `initializers` holds its
	// initial value; none in the base. The others are given theirs by the
	// first statements of the entry point (`get_entry_initializers`), as an
	// output must be in a language that has no initialisers for outputs.
	virtual bool is_initialized_in_declaration(uint32_t variable);
	// the statements that open the entry point: "name = value" for every
	// initial value that no declaration holds
	virtual String get_entry_initializers(uint32_t indent);
	// whether the entry point can give every variable of `initializers` its
	// value: an output or a private variable, neither of the kinds that
	// `refused` names; else the first other is the output's error, in the
	// name of `caller`
	enum : uint32_t {
		InitializerBuiltins = 1,  // built-in variables
		InitializerBlocks = 2,    // interface blocks, named or not
	};
	bool check_entry_initializers(const char *caller, uint32_t refused);
	// "target = value;" at `indent` tabs
	static void append_assignment(String &out, uint32_t indent, const String &target, const String &value);
	// the line that gives member `member` of a block of type `type` its
	// part of `value`, a null or a composite constant
	void append_member_initializer(String &out, uint32_t indent, const String &target, const Iterator &type, const Iterator &value, uint32_t member);
	// the text of an initial value (OpVariable's initializer operand), with
	// the forms that only initial values take here: a null constant, the
	// default value of a specialisation constant, and the built-in name of a
	// constant decorated BuiltIn (the work group size)
	virtual String get_initializer(uint32_t value);
	// the value of a type with all bits zero (OpConstantNull); an array of
	// too many elements is an error, not a text without end
	virtual String get_null_value(uint32_t type);
	// the zero of a boolean or integer scalar type, a 64-bit integer's with
	// the target's suffix; empty for any other type
	static String get_scalar_zero(const Iterator &type, const char *wide_signed, const char *wide_unsigned);
	// the label of a switch case for one literal ("case 3u:"), `literal`
	// holding both words of a 64-bit selector
	virtual String get_case_label(uint32_t selector, uint64_t literal);
	// the label of its default case ("default:")
	virtual String get_default_label(uint32_t selector);
	// the statement that ends a case body which runs on into the case after
	// it; empty (the base) where running off the end of the body does that
	virtual String get_fallthrough();
	// `return` from the entry point before its end
	virtual String get_entry_return();
	// An entry point of a target's own form: the whole header (attributes,
	// result, name and parameters) in place of the module's, which then has
	// no parameters; the statements that open its body, before the initial
	// values; and the line that ends it where the body does not end with it
	// already. All empty in the base: the entry point is a function like
	// any other.
	virtual String get_entry_header(uint32_t function);
	virtual String get_entry_prologue();
	virtual String get_entry_epilogue();
	// The text of an entry point's body from its first block, and whether
	// the body ends in a return of its own, which the epilogue then does
	// not follow.
	String get_entry_block(uint32_t label, uint32_t indent, Pending &pending, bool &returns);
	static bool ends_in_return(const FlowNode &node);
	// what stands before a function's result type (the base: its storage)
	virtual String get_function_prefix(uint32_t function);
	// one parameter of a function: a pointer parameter is `inout` where the
	// function may read through it, else `out`
	virtual String get_parameter_declaration(uint32_t parameter, uint32_t type, bool pointer, bool read);
	// whether a pointer parameter points into a function's or the private
	// variables, the only ones that a target of copied-in-and-out
	// parameters passes; else the output's error, in the name of `caller`
	bool check_pointer_parameter(const char *caller, uint32_t parameter, uint32_t type, bool pointer);
	// parameters that a target adds after the module's own to a function
	// that is not the entry point ("type name" joined by ", "), and the
	// statements that open the body of every such function; both empty in
	// the base
	virtual String get_function_parameters(uint32_t function);
	virtual String get_function_prologue(uint32_t function);
	// whether an instruction writes no statement where it stands; `header`
	// for one in a loop's header, where the increment rule names nothing
	bool is_quiet(const Iterator &it, const Pending &pending, bool header = false) const;
	bool is_loop_header(uint32_t label) const;
	bool is_quiet_block(uint32_t label, bool header, const Pending &pending) const;
	bool is_nonsemantic(const Iterator &it) const;
	const Block *get_for_header(const Iterator &store);
	// the variable behind a pointer (through access chains), 0 when it is none;
	// no message
	uint32_t find_root_variable(uint32_t pointer) const;
	// a name used outside the scope of its declaration is an error
	void check_scope(uint32_t id);
	void push_scope();

	// OpPhi. Each Phi of a function is a variable of its type, declared at
	// the function's start (`get_phi_declaration`); every edge into its block
	// assigns it the value that the Phi names for that edge, and its uses
	// read the variable. The assignments of all edges that leave a block are
	// written at the end of that block, before the text of its branch: the
	// variable of a Phi is read only in blocks that its own block dominates,
	// so an assignment made before the branch decides is overwritten by the
	// edge taken before anything reads it. A back edge is the exception, its
	// header's variables being live around the loop: it is only ever written
	// where it leaves the continue block, which ends in the branch back. The
	// assignments of one edge happen at once: where one reads a variable
	// another assigns, the values go through shadow variables first.
	struct PhiCopy {
		uint32_t phi;
		uint32_t value;
	};
	// per edge (from << 32 | to): the assignments it makes, in the order of
	// the Phis of its target
	Map<uint64_t, Array<PhiCopy>> phi_copies;
	Map<uint32_t, uint32_t> phi_counts;       // label -> the Phis of its block
	Array<uint32_t> phi_values;               // the function's Phis, in word order
	Map<uint32_t, String> phi_shadows;        // a Phi -> the name of its shadow
	FlowNode phi_shadow_declarations;         // the shadows' declarations, made while rendering
	static uint64_t get_edge(uint32_t from, uint32_t to) { return (static_cast<uint64_t>(from) << 32) | to; }
	// whether an edge, or any edge that leaves a block, assigns a Phi
	bool has_phi_copies(uint32_t from, uint32_t to) const;
	bool has_branch_copies(uint32_t from);
	// the assignments of one edge, and of every edge that leaves a block, as
	// statements; false after an error
	bool append_phi_copies(FlowNode &out, uint32_t from, uint32_t to);
	bool append_branch_copies(FlowNode &out, uint32_t from);
	// The assignments of a jump to `target` that the branches of blocks do
	// not make before they branch: a branch back to a loop's header
	// (`back_header`, while a continue construct is written, 0 elsewhere)
	// assigns the header's Phis where it is taken; and a continue block that
	// does nothing but assign them is not written as a block, its branch back
	// standing at every jump to it instead (`continue_copies` is its label
	// while the body of its loop is written, 0 elsewhere) and at the end of
	// the body. False after an error.
	uint32_t back_header = 0;
	uint32_t continue_copies = 0;
	bool append_jump_copies(FlowNode &out, uint32_t from, uint32_t target);
	// per label of the scheduled function: the blocks that branch to it
	Map<uint32_t, uint32_t> predecessor_counts;
	// the Phis of a set that the text of a value reads, through the values
	// written into it; all of them once the steps of `budget` run out
	void get_read_phis(uint32_t value, const Set<uint32_t> &phis, Set<uint32_t> &read, uint32_t &budget);
	// whether the text of a value reads a name that an instruction between
	// word indices `from` and `to` declares (rather than a name of the whole
	// function); true once the steps of `budget` run out
	bool reads_named_value(uint32_t value, uint32_t from, uint32_t to, uint32_t &budget);
	// the shadow of a Phi: a name that nothing in the module has, declared
	// at the function's start on first use
	String get_shadow_name(uint32_t phi);
	void init_shadow_scope();
	// The body of a loop whose continue construct several branches reach,
	// from the branch of block `from` to `target`: a `do { ... } while(false)`
	// that a continue leaves, and where the loop is left inside it, the flag
	// that says so (`get_break_flag`, declared at the function's start) set
	// before each break and tested after it. False after an error.
	bool build_wrapped_body(FlowNode &out, uint32_t from, uint32_t target, uint32_t indent, Pending &pending, const Block &loop);
	String get_break_flag(const Block &loop);
	// the variable of a value declared at the function's start, with no
	// value: a Phi, the shadow of one (named `name`), or a value that is
	// used after the construct where it is named ("type name")
	virtual String get_function_declaration(uint32_t id, const String &name);
	// The declarations at the function's start: the Phis, each named and in
	// scope from there on, and the values named where they stand that are
	// used after the construct around them (`hoisted_values`, in word
	// order), which are assigned where they stand. False after an error.
	bool declare_phis(FlowNode &out, uint32_t first_label);
	Array<uint32_t> hoisted_values;
	uint32_t function_scope = 0;

	Array<uint8_t> render_flags;              // per id
	Array<uint32_t> render_values;            // per id: its index among the scheduled function's values, ~0u
	Array<uint32_t> render_scopes;            // per id: the scope of its declaration, ~0u before
	Array<uint32_t> scope_parents;            // per scope: the enclosing one
	uint32_t current_scope = 0;
	uint32_t scope_base = 0;                  // the first scope of the function's rendering
	uint32_t render_function = 0;             // the function being rendered, 0 outside
	uint32_t render_begin = 0;                // its word range
	uint32_t render_end = 0;
	uint32_t current_label = 0;               // the block the walk is in
	uint32_t follow_label = 0;                // where control goes after the text being made
	uint32_t fall_label = 0;                  // the follow label that a walk last ran into
	uint32_t continue_label = 0;              // the innermost loop's continue target
	uint32_t for_variable = 0;                // declared by a for-statement's initialiser
	uint32_t initialised_variable = 0;        // stored right before the loop being hoisted for
	uint32_t temporary_value = 0;             // the value whose temporary is being written
	uint32_t nesting = 0;                     // constructs entered
	Set<uint32_t> rendered_labels;            // blocks whose text is made
	Set<uint32_t> exit_labels;                // merges, continue targets and case labels
	// an instruction that reaches a function-scope variable
	struct VariableAccess {
		uint32_t position;      // its word index
		uint32_t block;         // the label of its block
		bool store;             // an OpStore of the whole variable
	};
	Map<uint32_t, Array<VariableAccess>> variable_accesses;
	// the same accesses of all the function's variables, in word order
	Array<uint32_t> access_positions;
	Array<uint32_t> access_variables;
	Array<uint32_t> loop_merges;              // word indices of the function's OpLoopMerge
	uint32_t construct_depth = 0;             // how deep the function's constructs nest, by their word ranges
	// declares the pending variables that an instruction names among its operands
	void declare_operands(FlowNode &out, const Iterator &it, Pending &pending);
	// Parts of `get_statement`, which declares before a construct the
	// pending variables that it shares with the code after it.
	// a loop: its word range, its condition and continue blocks, and the
	// blocks that every iteration runs through in order
	struct LoopShape {
		uint32_t begin = 0;
		uint32_t end = ~0u;
		uint32_t condition = 0;
		uint32_t continues = 0;
		Set<uint32_t> spine;
	};
	void get_loop_shape(const Iterator &merge, LoopShape &loop);
	// the word indices of the branches of a selection, sorted
	void get_branch_starts(const Iterator &merge, Array<uint32_t> &starts);
	// whether the loop around the first access of a variable in the words
	// (from, to) keeps it to each of its iterations
	bool is_iteration_local(const Iterator &merge, const Array<VariableAccess> &accesses, uint32_t from, uint32_t to);
	// the pending variables that the construct from `position` to its merge
	// may touch, in the order of their declarations
	void get_construct_candidates(uint32_t position, uint32_t merge_position, bool walked, const Pending &pending, Array<Iterator> &candidates);
	// whether a variable touched inside the construct of the merge
	// instruction must be declared before it
	bool is_declared_before(const Iterator &merge, uint32_t variable, uint32_t merge_position, bool walked, const Array<uint32_t> &starts);
