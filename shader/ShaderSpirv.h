// The base class of every output format. One object holds one SPIR-V module as
// `load` read it (ShaderSpirvModule.h: a copy of the words, the index from
// result id to defining instruction, per-id and per-member records, the
// blocks with their branches, the execution model and modes, and the
// module's variables sorted by category), which nothing writes after `load`,
// and the output's names of its ids and members beside it. The virtual
// operations turn this model into source text; the base
// gives the GLSL-like forms that the targets share, and each backend (the
// listing of `-d` among them, shader/backends/ShaderSpirvListing.h) overrides
// what its language needs. The slots that every output spells in its own way
// (image calls, float literals, bit casts) have no text in the base.
//
// What the outputs ask of the module alike is answered by objects beside the
// renderer, each reading the module through one set of lookups by id
// (ShaderSpirvLookups.h) and keeping its own answers: the block layouts under
// each rule set (ShaderSpirvLayout.h), the layouts of the C-like targets' own
// structures (ShaderSpirvNativeLayout.h), the uses of the resources and the
// places of textures and samplers (ShaderSpirvResources.h), where the
// functions lie (ShaderSpirvFunctionMap.h) and the types by shape and owner
// (ShaderSpirvTypeIndex.h). None of them needs a renderer to be built.
//
// The module comes from a user's file, so `load` first proves it well-formed
// enough for everything that reads it afterwards: ShaderSpirvCheck.h says what
// holds after a successful `load`.
//
// The format registry maps a format name to one prototype object; `get` hands
// out fresh clones of it. Every output is a format of the registry, the
// listing ("LISTING") too.
#pragma once

#include "core/Array.h"
#include "core/Map.h"
#include "core/String.h"
#include "core/WordTable.h"
#include "shader/ShaderSpirvBuiltinUses.h"
#include "shader/ShaderSpirvFlow.h"
#include "shader/ShaderSpirvFunctionMap.h"
#include "shader/ShaderSpirvHelperRegistry.h"
#include "shader/ShaderSpirvLayout.h"
#include "shader/ShaderSpirvLookups.h"
#include "shader/ShaderSpirvModule.h"
#include "shader/ShaderSpirvNamer.h"
#include "shader/ShaderSpirvNativeLayout.h"
#include "shader/ShaderSpirvChains.h"
#include "shader/ShaderSpirvResources.h"
#include "shader/ShaderSpirvTypeIndex.h"
#include "shader/ShaderTypes.h"

#include <array>
#include <cstdint>
#include <memory>
#include <tuple>

namespace Vexa {

class ShaderSpirv : private ShaderSpirvLookups {
public:
	// per result id and per structure member; per OpLabel (ShaderSpirvModule.h)
	using Record = ShaderSpirvRecord;
	using Block = ShaderSpirvBlock;

	// a position in the module's words (ShaderSpirvLookups.h)
	using Iterator = ShaderSpirvIterator;

	// function-scope variables whose declaration is not printed yet, in word order
	using Pending = Map<Iterator, uint32_t>;

#include "shader/ShaderSpirvPolicy.h"

	ShaderSpirv();
	// a prototype: entered into the format registry under `format`
	explicit ShaderSpirv(const char *format);
	// a backend's object under its target policy
	explicit ShaderSpirv(const TargetPolicy &policy);
	virtual ~ShaderSpirv();

	ShaderSpirv(const ShaderSpirv &) = delete;
	ShaderSpirv &operator=(const ShaderSpirv &) = delete;

	// slot 1: reads the module; false with a logged message on a malformed module
	virtual bool load(const Array<uint32_t> &words);
	// slot 2: the whole output text; false with logged messages when any
	// part of it failed. The base's is the frame of every output, which
	// gives its own parts through the hooks that it calls (see
	// `check_output`) rather than a text of its own.
	virtual bool get_source(String &out);
	// slot 3: a new plain object of the same class and mode (the base has none)
	virtual ShaderSpirv *clone() const;

	// slots 4 to 10: names
	virtual String get_image_name(const Iterator &it);
	virtual String get_unary_name(const Iterator &it);
	virtual String get_binary_name(const Iterator &it);
	virtual String get_internal_name(const Iterator &it);
	virtual String get_external_name(const Iterator &it);
	virtual String get_builtin_name(uint32_t builtin);
	virtual String get_decoration_name(uint32_t decoration);

	// slots 11 to 14: declarations; a null record means records[id]. What
	// stands before a declaration (`get_storage`) is nothing in the base.
	virtual String get_type(uint32_t id, const Record *record);
	virtual String get_storage(uint32_t id, const Record *record);
	virtual String get_semantic(uint32_t id, const Record *record);
	virtual String get_declaration(uint32_t id, const Record *record);

	// slots 15 to 21: values and expressions. The slots of one instruction's
	// text are asked by the base's `render_value` for the instructions of
	// their kind, and by the statements of a function where the instruction
	// defines its value: the schedule's places are settled before either,
	// and what they read goes through `get_value`. Each output writes its own
	// image calls: the base's `get_image_value` has none.
	virtual String get_image_value(const Iterator &it, bool parenthesize);
	virtual String get_intrinsic_value(const Iterator &it, bool parenthesize);
	virtual String get_external_value(const Iterator &it, bool parenthesize);
	virtual String get_argument(uint32_t id, bool parenthesize);
	// The text of a value where it is used. Not to be overridden: it gives
	// the name of a value that the schedule placed (`get_placed_value`),
	// bounds the depth and work of the text (`DepthGuard`), and only then
	// asks `render_value`, the hook that a backend overrides. So no override
	// can compute again what the schedule computed once, or recurse without
	// end.
	String get_value(uint32_t id, bool parenthesize);
	virtual String get_swizzle(uint32_t id, const char *swizzle);
	virtual String get_assignment(const Iterator &it);
	// whether two ids, written inline, stand for the same place or value (the
	// same steps from the same root), so that a store may write `a op= b`
	bool is_same_place(uint32_t a, uint32_t b, uint32_t depth) const;
	// whether the target writes this load as the text of its pointer, as a
	// compound assignment reads its place; and whether it writes `a++` for
	// a step of one in an integer scalar of that type
	virtual bool loads_in_place(const Iterator &load);
	virtual bool writes_increment(const Iterator &type) const;
	// the right operand of a binary operation that the target writes as
	// `left op right`, as `a op= right` takes it; empty where it writes the
	// operation otherwise (a rule of its own, a cast of the result)
	virtual String get_compound_operand(const Iterator &value);

	// slots 22 to 25: function bodies and control flow
	virtual String get_statement(const Iterator &it, uint32_t indent, Pending &pending);
	virtual String get_merge(const Block &block, const Iterator &it, uint32_t indent, Pending &pending, const Block *loop);
	virtual String get_block(uint32_t label, uint32_t indent, Pending &pending, const Block *loop);
	virtual String get_control(const Iterator &it);

	// slots 26 and 27: the listing
	virtual String get_globals();
	virtual String get_functions();
	// where the entry point's text starts in what `get_functions` wrote
	uint32_t entry_function_offset = ~0u;

	// format registry
	static ShaderSpirv *get(const char *format);
	static bool has_format(const char *format);

	// the module's words, or the words that an output of SPIR-V writes in
	// their place
	const Array<uint32_t> &getOpcodes() const { return output_words.size() == 0 ? words : output_words; }

	// the entries that the renderer's searches went through since `load`: a
	// measure of work that grows with the module, not with the square of it
	uint64_t getRenderSteps() const { return render_steps; }

	// binding offsets and option bytes, copied in before `load`
	void setSamplerOffset(int32_t offset) { binding_offsets.offsets[BindingOffsets::Sampler] = (int16_t)offset; }
	void setTextureOffset(int32_t offset) { binding_offsets.offsets[BindingOffsets::Texture] = (int16_t)offset; }
	void setSurfaceOffset(int32_t offset) { binding_offsets.offsets[BindingOffsets::Surface] = (int16_t)offset; }
	void setUniformOffset(int32_t offset) { binding_offsets.offsets[BindingOffsets::Uniform] = (int16_t)offset; }
	void setStorageOffset(int32_t offset) { binding_offsets.offsets[BindingOffsets::Storage] = (int16_t)offset; }
	void setTracingOffset(int32_t offset) { binding_offsets.offsets[BindingOffsets::Tracing] = (int16_t)offset; }
	void setTexelOffset(int32_t offset) { binding_offsets.offsets[BindingOffsets::Texel] = (int16_t)offset; }
	void setSpaceOffset(int32_t offset) { binding_offsets.offsets[BindingOffsets::Space] = (int16_t)offset; }
	int32_t getSamplerOffset() const { return binding_offsets.offsets[BindingOffsets::Sampler]; }
	int32_t getTextureOffset() const { return binding_offsets.offsets[BindingOffsets::Texture]; }
	int32_t getSurfaceOffset() const { return binding_offsets.offsets[BindingOffsets::Surface]; }
	int32_t getUniformOffset() const { return binding_offsets.offsets[BindingOffsets::Uniform]; }
	int32_t getStorageOffset() const { return binding_offsets.offsets[BindingOffsets::Storage]; }
	int32_t getTracingOffset() const { return binding_offsets.offsets[BindingOffsets::Tracing]; }
	int32_t getTexelOffset() const { return binding_offsets.offsets[BindingOffsets::Texel]; }
	int32_t getSpaceOffset() const { return binding_offsets.offsets[BindingOffsets::Space]; }
	void setFirstFlag(uint8_t flag) { binding_offsets.flags[0] = flag; }
	void setSecondFlag(uint8_t flag) { binding_offsets.flags[1] = flag; }
	void setThirdFlag(uint8_t flag) { binding_offsets.flags[2] = flag; }
	uint8_t getFirstFlag() const { return binding_offsets.flags[0]; }
	uint8_t getSecondFlag() const { return binding_offsets.flags[1]; }
	uint8_t getThirdFlag() const { return binding_offsets.flags[2]; }
	// the option bits of a library caller: bit 0 passes the MSL backend's
	// textures and samplers in argument buffers (the command line sets none)
	void setOptions(uint32_t bits) { options = bits; }
	uint32_t getOptions() const { return options; }
	void setBindingOffsets(const BindingOffsets &offsets) { binding_offsets = offsets; }
	const BindingOffsets &getBindingOffsets() const { return binding_offsets; }

	// instruction access: the module's lookups (ShaderSpirvLookups.h), and
	// those of ShaderSpirvAccess.cpp
	using ShaderSpirvLookups::get_iterator;
	using ShaderSpirvLookups::get_end;
	using ShaderSpirvLookups::get_target;
	using ShaderSpirvLookups::get_target_type;
	using ShaderSpirvLookups::get_element_type;
	using ShaderSpirvLookups::get_target_variable;
	Iterator get_target_base_type(uint32_t id) const;
	uint32_t get_target_components(uint32_t id) const;
	int32_t get_target_builtin(uint32_t id) const;
	const Record *get_target_record(uint32_t id) const;
	// logs "<caller>: unknown index N past the end of X" for every constant
	// index of an access chain or a dynamic vector access past the end of
	// its vector, matrix or array (the module may have one on a path never
	// taken), which the C-like targets refuse
	void check_constant_indices(const char *caller);
	// The work group size of a compute, task or mesh entry point: a constant
	// decorated BuiltIn WorkgroupSize, else the constants of its LocalSizeId
	// mode, else its LocalSize mode (1 1 1 without one); specialisation
	// constants at their default values. False where a component is no
	// constant, and `size` holds what was read.
	bool get_workgroup_size(uint32_t size[3]) const;
	// the words of each (literal, label) pair of an OpSwitch: 3 where the
	// literals of its selector's width take two words
	uint32_t get_switch_step(const Iterator &sw) const;
	// the labels that an OpSwitch branches to, appended: its default first,
	// then the label of every literal in order
	void get_switch_targets(const Iterator &sw, Array<uint32_t> &targets) const;
	// the labels a branch, conditional branch or switch leads to, in operand
	// order (a label may come twice)
	void get_branch_targets(const Iterator &branch, Array<uint32_t> &targets) const;

	// opcode classes
	static uint32_t get_operand_index(int32_t op);
	static int32_t get_image_operand_index(int32_t op);
	static bool is_type_opcode(int32_t op);
	static bool is_array_opcode(int32_t op);
	static bool is_unary_opcode(int32_t op);
	static bool is_binary_opcode(int32_t op);
	static bool is_terminator_opcode(int32_t op);
	static bool is_image_opcode(int32_t op);
	static bool is_internal_opcode(int32_t op);
	// the instructions of `is_internal_opcode` that act on more than their
	// result (emitting vertices, barriers, atomics, ray tracing and mesh
	// calls, OpKill), so that no value may move across them
	static bool is_effect_opcode(int32_t op);
	static bool is_value_opcode(int32_t op);
	// the types whose values GLSL cannot assign: pointers and the opaque
	// handles (images, samplers, acceleration structures, ray queries)
	static bool is_opaque_type(int32_t op);
	// whether word k of an instruction may name a value: literal operands
	// that could equal an id (instruction numbers, components, masks, line
	// numbers) are left out, and so are the result type and id of a value
	static bool is_value_word(const Iterator &it, uint32_t k);

	// type predicates
	bool is_float_type(uint32_t id) const;
	bool is_signed_type(uint32_t id) const;
	bool is_unsigned_type(uint32_t id) const;
	// whether a built-in variable is of the type that the outputs whose
	// built-ins are unsigned give it: a uint, three for the ids and counts
	// of work groups and invocations, a bool for FrontFacing and two floats
	// for PointCoord
	bool is_unsigned_builtin_shape(uint32_t variable, uint32_t builtin) const;
	bool is_unused(const Iterator &it, uint32_t id) const;
	static bool is_digit(char c) { return c >= '0' && c <= '9'; }
	static bool is_space(char c) { return c == 9 || c == 10 || c == 13 || c == 32; }
	// the rest of `name` after `prefix`, or null when it does not begin so;
	// a letter at a time: most names differ from a prefix at their first
	static const char *after_prefix(const char *name, const char *prefix) {
		for (; *prefix != 0; name++, prefix++) {
			if (*name != *prefix) return nullptr;
		}
		return name;
	}

	// [A-Za-z_][A-Za-z0-9_]*: the only names taken from a module into source text
	static bool is_identifier(const char *name);

	// the literal string at word `index` of the instruction (up to its NUL)
	static String get_string(const Iterator &it, uint32_t index);

	// The SPIR-V operations whose meaning a C-like target writes through a
	// function of its own: remainders and modulos with SPIR-V's signs, the
	// comparisons that keep NaN, and min and max that take the other operand
	// where one is NaN.
	enum SemanticHelper : uint8_t {
		HelperSRem,
		HelperSMod,
		HelperFRem,
		HelperFMod,
		HelperFOrdNotEqual,
		HelperFUnordEqual,
		HelperFUnordLessThan,
		HelperFUnordGreaterThan,
		HelperFUnordLessThanEqual,
		HelperFUnordGreaterThanEqual,
		HelperNMin,
		HelperNMax,
		HelperCount,
	};
	static const char *get_semantic_helper_name(SemanticHelper kind);

	// the largest id bound `load` takes for a module of `size` words
	static uint32_t get_max_bound(uint32_t size);

protected:
	// the image analysis looks instructions up as the renderer does
	friend class ShaderSpirvImages;

	// the checking pass that runs before the reader's main pass; `ids` gets
	// the size of the per-id tables
	bool check_module(const Array<uint32_t> &module, uint32_t &ids) const;

	// set while `load` walks the module, and while the built-in uses are
	// found: the lookups give their empty results without a message
	bool quiet_lookups = false;
	struct QuietLookups {
		bool &flag;
		const bool was;
		explicit QuietLookups(bool &flag) : flag(flag), was(flag) { flag = true; }
		~QuietLookups() { flag = was; }
	};

	// the instruction that defines id, or the end iterator without a message
	using ShaderSpirvLookups::find_target;

	// parts of `load` (ShaderSpirvReader.cpp)
	static bool is_generated(const String &name);
	// the size, magic and version of the header, with the message of a bad one
	static bool is_module_header(const Array<uint32_t> &module);
	// the copy of the words and the per-id tables of `bound` entries
	void prepare_tables(const Array<uint32_t> &module, uint32_t bound);
	// the walk over the module's instructions that fills the tables and the
	// blocks; false after the message of a block that does not end or begin
	bool read_instructions();
	// its parts, each true when the instruction is of its kind: the entry
	// point, modes, names and decorations; the functions, their parameters
	// and variables; the merges and branches of a block
	bool read_module_info(const Iterator &it);
	bool read_function_part(const Iterator &it);
	bool read_branch(const Iterator &it, Block &block);
	// any other instruction: the uses of its operands
	void read_operands(const Iterator &it);
	// The output's records, filled from the module's: its names escaped
	// from the output's words (`is_reserved_name`), built-in names where the
	// module gives none, variables of one name in a function told apart.
	void name_records();
	// a generated name for every id and member without one (these three in
	// ShaderSpirvNaming.cpp)
	void name_unnamed(const char *prefix);
	// Interface blocks without a name of their own render without an instance
	// name, their members standing alone; but only blocks (a structure that
	// `globals` declares is named by its variables like any type), and only
	// where one variable has the block type, or two would read the same names.
	void unname_blocks(const char *prefix);
	// the block type of such a variable, 0 for any other id
	uint32_t get_nameless_block(uint32_t id) const;
	void read_variable(const Iterator &it);
	void read_sampled_image(const Iterator &it);
	void sort_variables(Array<uint32_t> &list, uint32_t decoration);
	// Whether a name from the module is one of the output's own words (a type
	// name, a keyword, a built-in function the output calls), so that `load`
	// renames it: a name that stands alone in the text, or (`bare` false) a
	// member name that only ever follows a '.', which the listing's words let
	// pass. The target policy adds the words of the backend's language.
	bool is_reserved_name(const char *name, bool bare) const;
	// the words of the listing, which every C-like target shares
	bool is_listing_word(const char *name, bool bare) const;
	// the keywords of the namer (`is_reserved_name`), set before `load`
	// reads the module's names, which it escapes through the namer
	void set_namer_keywords();

	// The names of the output (ShaderSpirvNaming.cpp), made at the end of
	// `load` through the one namer: it reserves the target's keywords (through
	// `is_reserved_name`), the names of the helpers (`get_helper_names`) and
	// the entry point's name, then gives the module's names their spellings
	// under the rules that the target asks for (`get_naming_rules`).
	enum NamingRules : uint32_t {
		// one name for each of the functions, global variables, structures,
		// members of blocks without an instance name, block copies and values
		// of a function, in the scopes of a C-like language; the entry point
		// takes the name of `get_entry_point_name`
		NameUnique = 1,
		// the built-in variables too, which the target declares by the
		// module's names as other variables (they come first in the global
		// scope, so that their generated names stay as they are)
		NameBuiltins = 2,
		// names of at most `ShortNameLength` characters, for targets whose
		// compilers refuse long identifiers (1024 characters is a common
		// limit): the bound leaves room for the names that an output makes
		// of two of them and a suffix
		NameShort = 4,
		// the entry point keeps the module's name where it has one (the
		// target policy's `entry_point` where it has none)
		NameModuleEntry = 8,
	};
	static constexpr uint32_t ShortNameLength = 255;
	uint32_t get_naming_rules() const { return policy->naming_rules; }
	// the entry point's name in the output; empty to keep the module's
	String get_entry_point_name() const;
	const char *get_builtin_prefix() const { return policy->builtin_prefix; }
	void name_module();
	ShaderSpirvNamer namer;
	uint32_t global_scope = ShaderSpirvNamer::Root;
	// block names of their own live beside the global names and blocks
	uint32_t structure_scope = ShaderSpirvNamer::None;
	// a scope inside the global one that holds every name of the module's
	// ids, for the names made up in functions
	uint32_t shadow_scope = ShaderSpirvNamer::None;
	// A name that the output makes up in a function's text (a Phi's shadow,
	// a loop's index): `wanted`, or a form of it that no id of the module
	// and no name made here before has. `id` is the one the name is for.
	String get_made_name(const String &wanted, uint32_t id);
	// The name under which the block type of `variable` is declared again,
	// for a variable that shares its block type with a variable declared
	// before (`type_index.get_block_owner`): made free among the global and
	// structure names on first use, then the same for every use.
	String get_block_copy_name(uint32_t variable, uint32_t structure);
	Map<uint32_t, String> block_copy_names;
	// The name a structure is declared under for `record`: its own, or
	// where the target declares a shared block type again for each variable
	// (`redeclares_shared_blocks`) and `record` is a variable of it other
	// than the first, the copy's name.
	String get_structure_name(uint32_t structure, const Record *record);
	// the variable whose record this is, ~0u for a type's or member's
	uint32_t variable_of(const Record *record) const;
	// the types that the module declares, by shape and by owner
	// (ShaderSpirvTypeIndex.h)
	ShaderSpirvTypeIndex type_index{lookups()};

	// The helper functions of the output (ShaderSpirvHelpers.cpp): each is a
	// key, a name from the namer and a body from a backend's hook, and is
	// written once, before the functions, whatever order the renderer meets
	// them in.
	// The name that a call of the helper of `kind` for operands of `type`
	// (the target's spelling, `components` per vector, 1 for a scalar;
	// `operand_type` the module's type of the operands)
	// writes, with the helper registered on first use; empty where the
	// target has no helper for it (the operation is its own), or after an
	// error that the hook logged.
	String use_semantic_helper(SemanticHelper kind, const String &type, uint32_t components, uint32_t operand_type);
	// the name of a helper for operands of `type` (the target's spelling):
	// `name` itself in the base, whose targets overload functions; one of its
	// own for each type in a target that does not (the helpers' reserved
	// prefixes keep it free)
	virtual String get_overload_name(const String &name, const String &type);
	// The body of a semantics helper named `name`, in the target's words;
	// empty (the base, which writes every such operation itself) for none.
	virtual String get_semantic_helper_body(SemanticHelper kind, const String &name, const String &type, uint32_t components, uint32_t operand_type);
	// What such a body returns where the targets compute it by the same
	// expression of its operands `a` and `b`, whatever their functions look
	// like: the remainders through a division, and the unordered comparisons
	// as the negation of the opposite ordered one (false for a NaN operand
	// in either). nullptr for the others, whose forms are each target's own.
	// `boolean`: the helper returns a comparison's booleans.
	static const char *get_semantic_helper_expression(SemanticHelper kind, bool &boolean);
	// The operations whose SPIR-V meaning no operator of a C-like language
	// has, written through their semantics helpers by every output that has
	// bodies for them: the helper an operation takes, with the type its
	// operands are spelled in (that of the result, that of the operands of a
	// comparison) and whether integers go in signed; false for another.
	bool get_semantic_kind(const Iterator &it, SemanticHelper &kind, uint32_t &type, bool &is_signed) const;
	// the template of such an operation as a call of its helper ("%l" and
	// "%r" its operands); empty where the output has no helper for it (its
	// own operator or function is the operation), or after an error
	String get_semantic_operation(const Iterator &it);
	bool is_semantic_operation(const Iterator &it);
	// the text of NMin, NMax and NClamp through the helpers; empty for
	// another instruction, or where the output has no helper
	String get_semantic_external(const Iterator &it);
	// the target's spelling of the type a helper takes (the base: the type's
	// name, integers in the signedness the operation works in)
	virtual String get_semantic_type(SemanticHelper kind, uint32_t type, bool is_signed);
	// a call of a helper with its arguments, for a result of `result_type`
	// (the base: "name(arguments)"); a target may convert the result
	virtual String get_semantic_call(SemanticHelper kind, const String &name, uint32_t result_type, const String &arguments);
	// Registers a helper under its key, of its kind, with the keys of the
	// helpers it calls; the first body only: false where the key is known
	// already.
	bool add_helper(const String &key, const String &body, ShaderSpirvHelperRegistry::Kind kind = ShaderSpirvHelperRegistry::KindSemantics,
		const Array<String> &calls = Array<String>());
	bool has_helper(const String &key) const { return helpers.has(key); }
	// a helper whose text is its key, for helpers that no other calls
	bool add_text_helper(ShaderSpirvHelperRegistry::Kind kind, const String &body) { return helpers.add(body, body, kind); }
	// every helper's body, each text once, those it calls before it
	String get_helper_definitions() const { return helpers.get_definitions(); }
	ShaderSpirvHelperRegistry helpers;
	// The body of the inverse of a square matrix of `size` columns, one
	// formula for every target that writes it: the adjugate over the
	// determinant, in the target's spelling. `size` 2 to 4.
	struct InverseSpelling {
		// the head of the function, up to and with its opening brace
		String head;
		// the matrix type, and the start of a declaration of scalars
		// ("float ", "let ") and the text between two of them (", ", "; let ")
		String matrix;
		String declare;
		String next;
		// the scaling by the reciprocal of a determinant: "%s" the
		// determinant ("/ %s", "* (1.0 / %s)")
		const char *scale = "/ %s";
		// the return of a 4x4 matrix opens a line of its own
		bool break_return = false;
		// the columns of a 3x3 inverse in one constructor of named columns,
		// not assigned to a matrix one by one
		bool construct_columns = false;
		// the text after the closing brace
		const char *tail = "\n";
	};
	static String get_inverse_body(uint32_t size, const InverseSpelling &spelling);
	// The hooks of `get_source`, called in this order:
	// - `check_output`: the checks of the whole module that come before any
	//   text, for what the output cannot express. The output fails, with no
	//   text, when it returns false or logs an error.
	// - `prepare_output`: the analyses of the whole module that the
	//   rendering reads.
	// - The body, rendered in this order: `get_stage_declarations`,
	//   `get_globals`, `get_functions`, `get_helpers`. Rendering may find
	//   more that the output needs (extensions, helper functions, pragma
	//   lines), so the helpers, which the functions call, come after them.
	// - `get_prologue` and `get_epilogue`: what stands before and after the
	//   body (a version, extension and precision lines; pragma lines), made
	//   once the body has said what it needs.
	// The text is the prologue, the stage declarations, the globals, the
	// helpers, the functions and the epilogue, and it fails when anything
	// logged an error (an error of `load` included). The base has no checks,
	// no analyses and no text but the globals, the functions and the helpers
	// of the registry.
	virtual bool check_output();
	virtual void prepare_output();
	// Facts of the whole module that the slots read while rendering, which
	// found on the way would depend on the order of the visits: made by
	// `prepare_context` before anything is rendered, then only read
	// (`context`).
	struct RenderContext {
		// the two barriers of each pair (`get_barrier_partner`), by word
		// index, each to the other
		Map<uint32_t, uint32_t> barrier_partners;
	};
	void prepare_context();
	// the declarations that the stage needs before the globals (layouts)
	virtual String get_stage_declarations();
	// the helper functions that the rendered functions call: the base
	// writes those of the registry (`get_helper_definitions`)
	virtual String get_helpers();
	virtual String get_prologue();
	virtual String get_epilogue();

	// one counted use of an id; saturates instead of wrapping
	void add_use(uint32_t id) {
		if (id < module.uses.size() && module.uses[id] != 0xffffu) module.uses[id]++;
	}

	// The rendering side (ShaderSpirvNames.cpp, ShaderSpirvValues.cpp,
	// ShaderSpirvIntrinsics.cpp, ShaderSpirvDeclarations.cpp,
	// ShaderSpirvSchedule.cpp, ShaderSpirvBlocks.cpp).

	// Logs a message at the error level and counts it: `get_source` fails when
	// anything it rendered logged an error, so that no text with a hole in it
	// is taken for a good output. Backends report their own rendering errors
	// through it too. Two kinds, told apart by their messages:
	// - `log_error`: the module asks for something the output has no text for
	//   (an opcode, a type, an operand value, a shape of control flow); the
	//   message names it, as "<operation>: unknown <what> ...";
	// - `log_internal_error`: the renderer contradicts itself (a block left
	//   unwritten, a value that is not where it was placed, a slot called with
	//   what it never takes, a bound of depth or nesting reached); the message
	//   reads "<operation>: internal error: ...", so that such a fault is never
	//   taken for an instruction the output does not know.
	void log_error(const char *format, ...) const;
	void log_internal_error(const char *operation, const char *format, ...) const;
	mutable uint32_t errors = 0;
	static constexpr uint32_t MaxLoggedErrors = MaxLoggedSpirvErrors;

	// the recursion and work bounds of the value, type and declaration slots
	// and of the analyses (ShaderSpirvLookups.h)
	static constexpr uint32_t MaxRenderDepth = ShaderSpirvBounds::MaxDepth;
	struct DepthGuard : ShaderSpirvDepthGuard {
		explicit DepthGuard(ShaderSpirv &spirv) : ShaderSpirvDepthGuard(spirv.bounds, spirv.errors, spirv.words.size()) {}
	};
	ShaderSpirvBounds bounds;
	mutable uint64_t render_steps = 0;

	// The text of a value that `get_value` did not find placed, inside its
	// bounds: the rule of the backend's value table for its opcode, else the
	// base's form (`get_base_value`). The operands of the text go through
	// `get_value`.
	virtual String render_value(uint32_t id, bool parenthesize);
	// A backend's value table: a row for each opcode whose values the
	// backend writes otherwise than the base, with the function that writes
	// them. A rule hands the instances that it writes as the base does to
	// `get_base_value`, so that a row is no promise to write every form
	// itself. Each backend's rows are one constant array, which its
	// constructors point to.
	using ValueRule = String (ShaderSpirv::*)(const Iterator &it, uint32_t id, bool parenthesize);
	struct ValueRow {
		int32_t opcode;
		ValueRule rule;
	};
	template <class Backend>
	static ValueRow get_value_row(int32_t opcode, String (Backend::*rule)(const Iterator &, uint32_t, bool)) {
		return {opcode, static_cast<ValueRule>(rule)};
	}
	template <uint32_t Count>
	void set_value_rules(const ValueRow (&rows)[Count]) {
		value_rows = rows;
		value_row_count = Count;
	}
	// the rule of the backend's table for an opcode, null where it has none
	const ValueRule *find_value_rule(int32_t opcode) const;
	const ValueRow *value_rows = nullptr;
	uint32_t value_row_count = 0;
	// the forms of values that the targets share, for any opcode
	String get_base_value(const Iterator &it, uint32_t id, bool parenthesize);
	// rules that several targets' tables share: an OpUndef as its type's
	// zeros (any value is the undefined one), an OpSpecConstantOp on the
	// default values of its operands
	String get_undefined_value(const Iterator &it, uint32_t id, bool parenthesize);
	String get_operation_constant_value(const Iterator &it, uint32_t id, bool parenthesize);
	// OpSNegate and OpNot, parenthesized whole where the operand is cast to
	// the result's type
	String get_negation_value(const Iterator &it, uint32_t id, bool parenthesize);

	// pieces of the value slots
	String get_constant(const Iterator &it);
	String get_shuffle(const Iterator &it);
	String get_access_chain(const Iterator &it);
	// the indices of an access chain from operand `first` to before `end`
	// (to the last with ~0u), appended to `base`, which has the type `type`
	String get_access_indices(const Iterator &it, uint32_t first, Iterator type, const String &base, uint32_t end = ~0u);
	String get_composite_extract(const Iterator &it);
	// "type(v, ...)": a composite's type called on each of its constituents,
	// written as they are, without the base's splats and vector runs
	String get_constituent_call(const Iterator &it);
	// The pieces of a helper function for OpOuterProduct, for the targets
	// that write one: the names of the result's and operands' types, and the
	// result made of its columns over parameters `c` (the column operand) and
	// `r` (the row operand), "T(c * r.x, c * r.y)", or "T(r.x * c, ...)" where
	// the scalar goes first. False where a type has no name.
	struct OuterProductParts {
		String type;
		String column_type;
		String row_type;
		String result;
	};
	bool get_outer_product_parts(const Iterator &it, bool scalar_first, OuterProductParts &parts);
	// An image instruction written by the backend's rule for what it does
	// (ShaderSpirvImages::get_access): a sampling or gathering, a read or
	// write of one texel, or a query; "<caller>: unknown opcode N" for any
	// other.
	using ImageRule = String (ShaderSpirv::*)(const Iterator &it);
	struct ImageRules {
		ImageRule sample;
		ImageRule texel_access;
		ImageRule query;
	};
	template <class Backend>
	static ImageRule get_image_rule(String (Backend::*rule)(const Iterator &)) {
		return static_cast<ImageRule>(rule);
	}
	String get_image_access_value(const Iterator &it, const ImageRules &rules, const char *caller);
	// whether the image operands of `mask` are all `known` ones and all
	// there (`complete`); else "<caller>: unknown image operands 0xN", of the
	// bits beyond `known` or else of the whole mask
	bool check_image_operands(uint32_t mask, uint32_t known, bool complete, const char *caller) const;
	// what follows an element of an array type where it is indexed: the
	// member that holds the element where the native layout wraps the
	// elements in a structure (`native_wrapped_arrays`), else nothing
	virtual String get_element_suffix(uint32_t array_type);
	// "[n]" for every array level of a type, outermost first; through
	// `get_array_suffix_text`, which a target whose array types name their
	// lengths themselves gives as nothing
	String get_array_suffix(uint32_t type) { return get_array_suffix_text(type); }
	virtual String get_array_suffix_text(uint32_t type);
	// parts of `get_intrinsic_value`: OpControlBarrier and OpMemoryBarrier;
	// an atomic function (`name` from `get_internal_name`) on a pointer or
	// an image texel; the name of a subgroup function with its group
	// operation or direction, appended to `out`, with `skip` set to an
	// operand that the name holds (false after an error)
	String get_barrier(const Iterator &it);
	// A control barrier and a memory barrier that stand next to each other,
	// with nothing but debug instructions (lines, non-semantic instructions)
	// between them, are one synchronisation, which a target with one call
	// for both writes once. The other barrier of the pair that `it` is part
	// of, the end for a barrier alone or any other instruction. Pairs are
	// taken in word order (of a memory, a control and a memory barrier the
	// first two pair), for the whole module before rendering
	// (`prepare_context`).
	Iterator get_barrier_partner(const Iterator &it) const;
	String get_atomic(const Iterator &it, const String &name);
	bool get_subgroup_name(const Iterator &it, const String &name, String &out, uint32_t &skip);
	// the text of an OpFunctionCall: "name(arguments)"
	virtual String get_call(const Iterator &it);
	// the operands from word `first` on, but word `skip`, joined by ", "
	String get_operands(const Iterator &it, uint32_t first, uint32_t skip);
	// the pointer parameters of a function that it may read through
	void get_read_parameters(const Iterator &function, Set<uint32_t> &read) const;

	// the memory layouts of blocks under a target's rules (ShaderSpirvLayout.h)
	ShaderSpirvBlockLayouts block_layouts{lookups(), bounds, errors};

	// Resources (ShaderSpirvResources.cpp).
	// the kind of resource a variable is; ResourceNone for any other id
	ResourceKind get_resource_kind(uint32_t variable) const;
	// a resource's Binding plus the offset of its kind: the surface offset
	// for storage images, storage texel buffers and input attachments, the
	// storage offset for storage blocks, the texel offset for a texel buffer
	// combined with its sampler, none for the others; ~0u without a Binding
	uint32_t get_resource_binding(uint32_t variable) const;
	// the bindings of `resources` in the namespaces of a target, with the
	// moves across sets, the push-constant blocks placed and the issues
	void assign_bindings(const BindingPolicy &policy, BindingAssignment &assignment) const;
	// the bindings of `resources` on a target that keeps each set apart or
	// puts every set in one range, with the issues that leave some out
	void place_bindings(const PlacementPolicy &policy, BindingPlacement &placement) const;
	// a storage block that no instruction may write: NonWritable on the
	// variable, or on every member of its block
	bool is_read_only_buffer(uint32_t variable) const;
	// the texture or combined-sampler variable behind an image operand,
	// through OpSampledImage and OpImage; 0 for none
	using ShaderSpirvLookups::find_texture_variable;
	// the uses of the resources and the places of textures and samplers,
	// which each output finds (`resource_uses.find()`) before it renders
	ShaderSpirvResourceUses resource_uses{lookups(), bounds.work};
	// the elements below a type of arrays of constant lengths (1 for another
	// type), 0 for one that cannot be counted
	uint32_t get_element_count(const Iterator &type) const { return resource_uses.get_element_count(type); }

	// The layouts of the target's own structures (ShaderSpirvNativeLayout.h),
	// made on first use under the target's rules
	ShaderSpirvNativeLayouts &get_native_layouts();
	virtual const NativeLayoutTarget &get_native_target() const;
	// the type that an array of the native layout holds: the wrapper
	// structure, or the element type itself
	String get_native_element_type(const Iterator &array_type);
	std::unique_ptr<ShaderSpirvNativeLayouts> native_layouts;

	// the built-ins that the functions use (ShaderSpirvBuiltinUses.h), which
	// the outputs that ask find first, by `find_builtin_uses`
	ShaderSpirvBuiltinUses builtin_uses{lookups()};
	void find_builtin_uses();

	// What the source outputs of the classic stages ask of a module alike
	// (ShaderSpirvInterface.cpp).
	// a row of a target's table of the built-ins that its entry point takes
	// as parameters: the target's attribute, the parameter's name and its
	// type; a row without attribute ends a table
	struct BuiltinParameter {
		uint32_t builtin;
		const char *attribute;
		const char *name;
		const char *type;
	};
	// the row of a built-in in `table`: the GL and Vulkan forms of one
	// built-in share a name, and the first row of a name holds for both
	static const BuiltinParameter *find_builtin_row(const BuiltinParameter *table, uint32_t builtin);
	// the variables that the functions other than the entry point name, and
	// the opcodes of their instructions where asked for
	void find_outside_entry_variables(Set<uint32_t> &variables, Set<uint32_t> *opcodes = nullptr) const;
	// whether a function other than the entry point names an input or an
	// output, which a target whose entry point takes them as parameters
	// makes globals that the entry point fills
	bool has_interface_outside_entry() const;
	// "<caller>: unknown ..." for the inputs and outputs that a compute
	// shader has not, array lengths that are no constants and workgroup
	// variables with initial values
	void check_stage_variables(const char *caller);
	// the typed steps of an access chain (of any of the four kinds) up to
	// word `end`, of a pointer made by chains of access chains from its
	// variable on, or of the indices in words [first, end) of `it` from
	// `type` on (appended to `path`'s steps); false, with the failure and the
	// steps before it, where a step cannot be followed (ShaderSpirvChains.cpp).
	// A pointer's `base` is the root it reaches, a variable or not; at most
	// MaxPointerChains chains of chains lead to it.
	static const uint32_t MaxPointerChains = 256;
	bool resolve_chain(const Iterator &chain, ChainPath &path, uint32_t end = ~0u) const;
	bool resolve_pointer(uint32_t pointer, ChainPath &path) const;
	bool resolve_indices(uint32_t type, const Iterator &it, uint32_t first, uint32_t end, ChainPath &path) const;
	bool resolve_step(uint32_t type, uint32_t index, ChainStep &step, ChainPath::Failure &failure) const;
	// "<caller>: unknown AccessChain structure index" or "... type N" for the
	// step of `path` that could not be followed
	void log_chain_failure(const ChainPath &path, const char *caller) const;
	// "<caller>: unknown extended instruction set NAME" for each set but
	// GLSL.std.450 and the non-semantic ones
	void check_extended_sets(const char *caller) const;
	// Names the block variables of the resources that have none (or that of
	// their structure) after `load`: the name the hook wants (the base: "S"
	// for a storage block, "U" for another), made free of every name of the
	// module.
	void name_block_variables();
	virtual String get_block_variable_name(uint32_t variable, uint32_t position);
	// whether an OpExtInst is of GLSL.std.450; "<caller>: invalid index N"
	// or "<caller>: unknown external NAME" where it is not
	bool is_glsl_std_instruction(const Iterator &it, const char *caller) const;
	// A target's name for a GLSL.std.450 instruction that it spells otherwise
	// than GLSL does; an empty name where the target has no such function.
	struct ExternalSpelling {
		uint32_t number;
		const char *name;
	};
	// the target's name for GLSL.std.450 instruction `number`: the row of
	// `spellings` that names it, else GLSL's; empty for a number past the
	// last instruction and where the target has none
	static const char *get_external_spelling(uint32_t number, const ExternalSpelling *spellings, uint32_t count);
	template <uint32_t Count>
	static const char *get_external_spelling(uint32_t number, const ExternalSpelling (&spellings)[Count]) {
		return get_external_spelling(number, spellings, Count);
	}

	// The capabilities as a target takes them (ShaderSpirvCapabilities.cpp),
	// for every output, against the backend's `CapabilityPolicy` rows.
	// Walks the module's capabilities, in their order, against the rows
	// whose targets share a bit with `target` (the first such row of a
	// capability holds): logs "<caller>: unknown capability <name>" for each
	// one the target has not, and returns the extensions of those it takes
	// through one, each once, in the order they are first needed.
	// The rows of `shared` hold for the capabilities that `policy` has no
	// row for.
	Array<const char *> check_capabilities(const char *caller, const CapabilityPolicy *policy, uint32_t count, uint32_t target, const CapabilityPolicy *shared = nullptr, uint32_t shared_count = 0) const;
	template <uint32_t N>
	Array<const char *> check_capabilities(const char *caller, const CapabilityPolicy (&policy)[N], uint32_t target) const {
		return check_capabilities(caller, policy, N, target);
	}
	// against the rows of the target policy
	Array<const char *> check_capabilities(const char *caller, uint32_t target) const;
	// whether the module declares the capability
	bool has_capability(uint32_t capability) const;

	// The resources as OpenGL sees them (ShaderSpirvGLResources.cpp), for
	// the outputs that target it: its four binding namespaces over the
	// resources of every set, with push-constant blocks as uniform blocks on
	// the first free bindings; the std140 and std430 layouts of its blocks;
	// and one sampler for each texture unit.
	enum GLBindingSpace : uint32_t { GLUniformBlocks, GLStorageBlocks, GLTextureUnits, GLImageUnits };
	// the qualified operation names that begin the messages
	struct GLResourceCallers {
		const char *bindings;
		const char *layouts;
	};
	// The assignment, with the messages of the resources GL has no binding
	// for, of collisions within a set and of the blocks whose decorations are
	// not GL's layouts; `member_offsets` lets a block's own members stand
	// further on where their alignment is kept, each entered in `offsets`.
	void assign_gl_bindings(const GLResourceCallers &callers, bool member_offsets, BindingAssignment &bindings, Map<const Record *, uint32_t> *offsets);
	void check_gl_block_layout(const char *caller, uint32_t structure, bool std140, bool member_offsets, Map<const Record *, uint32_t> *offsets);
	// the "#pragma uniform" and "#pragma texture" lines of the moved resources
	String get_moved_binding_pragmas(const BindingAssignment &bindings) const;
	// the name of a resource in messages and pragma lines: its variable's,
	// else that of its block type, else its id
	String get_resource_name(uint32_t variable) const;
	// Pairs the texture units that an OpSampledImage combines (the bindings
	// that the assignment gives its textures) with the binding of its
	// sampler: a "#pragma sampler(unit, sampler)" line for each unit met
	// first, an error for a unit paired with a second sampler.
	void pair_texture_sampler(const char *caller, const Iterator &it, const BindingAssignment &bindings, String &pragmas);
	bool get_combination_elements(const char *caller, const ResourcePlace &place, const char *kind, Array<ResourceElements> &elements);
	// the sampler binding of each texture unit paired so far
	Map<uint32_t, uint32_t> texture_samplers;
	// the pairs of places whose combination was paired already
	Set<std::array<uint32_t, 8>> paired_places;

	// Numbers and reinterpretations (ShaderSpirvValues.cpp). A scalar float
	// constant of 16, 32 or 64 bits, given by its bits: the one place where a
	// float literal is written, so that a backend writes its own forms of
	// infinities, NaN, negative zero and double literals; the base has none
	// (an internal error).
	virtual String get_float_constant(uint32_t type, uint32_t width, uint64_t bits);
	// the shortest decimal digits of a finite float of that width that read
	// back to the same bits, with a '.' or an exponent ("1.0", "1.5e-7");
	// empty for an infinity or a NaN; a half's no smaller, if read to zero
	static String get_float_digits(uint32_t width, uint64_t bits, bool read_toward_zero = false);
	// `value`, of the integer scalar or vector shape of `type` but the other
	// signedness, read bit for bit as that shape with signedness `to_signed`;
	// the text stands as an operand. The base writes a conversion to the
	// type's name, such as i32v4(x).
	virtual String get_sign_cast(uint32_t type, bool to_signed, const String &value);
	// an integer literal of 32 bits (or of 64 with `wide`) in the given
	// signedness, where an operand is written in the other one
	virtual String get_integer_text(uint64_t value, bool wide, bool is_signed);
	// OpBitcast between numeric types of different component counts (two
	// 16-bit values in a 32-bit one, a 64-bit value as two 32-bit ones): the
	// bits of `value`, of type `operand_type`, read as `type`; never a value
	// conversion. Each output writes its own; the base has none.
	virtual String get_bit_cast(uint32_t type, uint32_t operand_type, const String &value);
	// The integer signedness an opcode works in, whatever its operand types
	// say (OpSDiv on unsigned values, GLSL.std.450 UMax on signed ones, ...),
	// and the words of its operands that it reads in that signedness.
	enum Sign : uint8_t { SignAny, SignSigned, SignUnsigned };
	Sign get_opcode_sign(const Iterator &it, uint32_t &first, uint32_t &end) const;
	// Signedness repair (ShaderSpirvSigns.cpp). Whether the target's integer
	// operators take operands of one type and give that type (+ - * << | ^ &
	// == != and unary - ~), so that SPIR-V's mixes of signedness are cast;
	// the base's listing writes them as they are.
	bool has_typed_operators() const { return policy->typed_operators; }
	// two integer types (scalar or vector) of opposite signedness
	bool differ_in_sign(uint32_t a, uint32_t b) const;
	// On a target of typed operators, an operation whose operands and result
	// mix signedness is done in the result's type: its operands of the other
	// signedness are cast, the result is not (OpIAdd, OpISub, OpIMul, the
	// bitwise operations, the shifted value of OpShiftLeftLogical, OpSNegate,
	// OpNot). Whether the instruction is one.
	bool takes_result_sign(const Iterator &it) const;
	// How operand word k of an instruction is read: the signedness it is cast
	// to (SignAny: as it is), and whether a constant may be written as a
	// literal of that signedness instead. An operation done in its result's
	// type casts the operands of the other signedness; an equality of typed
	// operators reads its second operand as the first; otherwise the operand
	// goes into the signedness the opcode works in (`get_opcode_sign`).
	struct SignRepair {
		Sign sign = SignAny;
		bool literal = false;
	};
	SignRepair get_sign_repair(const Iterator &it, uint32_t k) const;
	// operand word k of an instruction, through `get_sign_cast` where
	// `get_sign_repair` says so
	String get_operand(const Iterator &it, uint32_t k, bool parenthesize);
	// whether the result of an instruction that works in a signedness must be
	// cast back to its result type, and the cast of its text when it must:
	// the whole text of the instruction's value
	bool is_sign_cast_result(const Iterator &it) const;
	virtual String get_sign_cast_result(const Iterator &it, const String &text);
	// the name of the integer type of the shape of `type` with the given
	// signedness: the module's own type where it has one
	virtual String get_integer_type(uint32_t type, bool is_signed);
	// the end of the run of constituents of a vector construct, from word k
	// on, that extract consecutive components of one vector in order; k + 1
	// where there is no such run
	uint32_t get_extract_run(const Iterator &it, uint32_t k);
	// the condition that an OpSelect renders with: a vector constant of one
	// repeated value selects as that scalar
	uint32_t get_select_condition(const Iterator &it);
	// the template of an OpSelect: %c the condition, %l the value when true,
	// %r when false; a vector condition selects per component
	virtual String get_select_name(const Iterator &it);
	// whether the target names the value of an instruction where it stands,
	// whatever its uses (a value whose text stands only in a declaration);
	// the base names none
	virtual bool is_named_value(const Iterator &it);
	// whether the target writes OpCompositeInsert as a named copy of the
	// composite whose one part is then assigned (`T c = composite;
	// c.part = object;`), rather than as an expression of its own; the
	// base writes no insertion
	bool assigns_inserted_part() const { return policy->inserts_by_assignment; }
	// the place of an inserted part in its composite (".member[2].x"); empty
	// after an error
	String get_inserted_path(const Iterator &it);
	// whether `get_binary_name` or `get_select_name` writes the instruction
	// as a call, whose operands stand without parentheses, rather than as an
	// operator, which the text around it may have to parenthesize
	virtual bool is_call_form(const Iterator &it);
	// an OpSpecConstantOp written on the default values of its operands, as
	// an instruction of its opcode would be (ShaderSpirvConstantOps.cpp):
	// for a target that specialises nothing
	String get_specialization_value(const Iterator &it, bool parenthesize);

	// Per-vertex questions (ShaderSpirvVertices.cpp). The stages of patches
	// and primitives read and write some variables once per vertex, as arrays
	// whose outer index is the vertex.
	// a built-in, or a block of built-ins
	bool is_builtin_variable(uint32_t variable) const;
	using ShaderSpirvLookups::is_builtin_structure;
	// a patch variable, or a block (or array of blocks) of patch members;
	// an id past the tables counts as one, so that nothing treats it per vertex
	bool is_patch_variable(uint32_t variable) const;
	// an input array of a tessellation stage with one element per vertex of
	// the patch (no built-in, no patch variable)
	bool is_patch_vertex_array(uint32_t variable) const;
	// a per-vertex built-in (Position, PointSize, ClipDistance, CullDistance)
	// that the module declares as an array of vertices of its own rather than
	// as a member of a block: the inputs of tessellation and geometry stages
	// and the outputs of a tessellation-control stage
	bool is_vertex_builtin_array(uint32_t variable) const;
	// a per-vertex output of a tessellation-control stage, of which each
	// invocation may write its own vertex only
	bool is_control_point_output(uint32_t variable) const;
	// whether an index is the invocation id as it is loaded (through copies
	// and bit casts)
	bool is_invocation_index(uint32_t index) const;
	// a type of a structure decorated Block or BufferBlock, or an array of one
	bool is_block_type(uint32_t type) const;
	using ShaderSpirvLookups::get_pointer_base;
	// the access chain that indexes a variable first (its vertex, for the
	// arrays of vertices) and of which `pointer` is a part, or 0
	uint32_t get_first_chain(uint32_t pointer) const;
	// the control-point output that a store or copy writes at a vertex other
	// than the invocation's own (an index that is not the invocation id), 0
	// for any other instruction
	uint32_t get_foreign_vertex_write(const Iterator &it) const;

	// The name of a combined image and sampler type, which also names the
	// constructor that combines an image and a sampler: the image's name
	// with "sampler" for "texture" in the base.
	virtual String get_sampled_image_type(uint32_t type);
	// an image type's name of the base, of the given kind ("texture",
	// "image", "sampler")
	String get_image_type_name(const Iterator &type, const char *kind);
	// whether the members of the block that a pointer stands for are read
	// bare: a block variable declared without an instance name
	bool has_bare_members(uint32_t pointer) const;

	// the statement renderer: scheduling, the structured tree, the walk over the blocks
#include "shader/ShaderSpirvStatements.h"

	uint32_t options = 0;
	BindingOffsets binding_offsets;
	// enters the object into the format registry under `format`, until it
	// is destroyed
	void enter_format(const char *format);

public:
	// enters a format whose prototype `make` makes the first time the
	// format is asked for (ShaderSpirvFormat)
	using PrototypeMaker = ShaderSpirv *(*)();
	static void enter_format(const char *format, PrototypeMaker make);

protected:
	// the backend's target policy, which the base answers its constants from
	const TargetPolicy *policy = &listing_policy;
	// for a class that derives from a backend to put a policy of its own in
	// place of the backend's, before `load`
	void set_target_policy(const TargetPolicy &target) { policy = &target; }
	// the words of an output that rewrites the module (`getOpcodes`)
	Array<uint32_t> output_words;

private:
	// the module as `load` read it: only the reader writes it
	ShaderSpirvModule module;
	// the output's names of ids and members: the module's records with the
	// names that the namer gave, which only the naming (and `set_name`) write
	Array<Record> named_records;
	Array<Array<Record>> named_members;
	RenderContext render_context;
	// the lookups by id over `module` (the base), which count their
	// messages in `errors`, for the analyses
	const ShaderSpirvLookups &lookups() const { return *this; }

protected:
	// the module, read-only for everything but the reader, under the names
	// that the renderer has always read it by
	const Array<uint32_t> &words = module.words;
	const Array<uint32_t> &types = module.types;
	const Array<uint32_t> &indices = module.indices;
	const Array<uint16_t> &uses = module.uses;
	const uint32_t &entry_id = module.entry_id;
	const uint32_t &source_language = module.source_language;
	const uint32_t &source_version = module.source_version;
	const uint32_t &execution_model = module.execution_model;
	const Map<uint32_t, uint32_t> &execution_modes = module.execution_modes;
	const uint32_t (&local_size)[3] = module.local_size;
	const Array<String> &source_extensions = module.source_extensions;
	const Array<uint32_t> &capabilities = module.capabilities;
	const Map<uint32_t, String> &imports = module.imports;
	const Array<uint32_t> &globals = module.globals;
	const Array<uint32_t> &inputs = module.inputs;
	const Array<uint32_t> &outputs = module.outputs;
	const Array<uint32_t> &resources = module.resources;
	const Array<uint32_t> &payloads = module.payloads;
	const Array<uint32_t> &builtins = module.builtins;
	const Array<uint32_t> &shared = module.shared;
	const Array<uint32_t> &functions = module.functions;
	const Map<uint32_t, Block> &blocks = module.blocks;
	const Map<uint32_t, uint32_t> &depth_samplers = module.depth_samplers;
	const Map<uint32_t, uint32_t> &sampled_images = module.sampled_images;
	const Map<uint32_t, uint32_t> &initializers = module.initializers;
	const Array<uint32_t> &privates = module.privates;
	const uint8_t (&counts)[BindingOffsets::NumKinds] = module.counts;
	// the records under the output's names (the decorations and storage
	// classes are the module's)
	const Array<Record> &records = named_records;
	const Array<Array<Record>> &members = named_members;
	const RenderContext &context = render_context;
	// the entry point's name, escaped as the output's names are
	String entry_name;
	// per id: whether the text names it where it is used
	Array<uint8_t> named;
	// A name that the output gives an id or a member in place of the
	// namer's: for the renderer's own naming passes and a backend's `load`,
	// never while rendering.
	void set_name(uint32_t id, const String &name);
	void set_member_name(uint32_t structure, uint32_t member, const String &name);
	// the variable that a for-statement before a loop declares, by the word
	// index of its header's branch (`get_for_header`)
	Map<uint32_t, uint32_t> loop_initializers;
	uint32_t get_loop_initializer(const Block &header) const;

public:
	// the module as `load` read it, the same whatever the output
	const ShaderSpirvModule &getModule() const { return module; }
};

// A backend's prototype: an object of the backend in its mode, whose clones
// are new plain objects of the same mode.
template <class Backend, class... Mode>
class ShaderSpirvPrototype final : public Backend {
public:
	explicit ShaderSpirvPrototype(Mode... mode) : Backend(mode...), modes(mode...) {}
	ShaderSpirv *clone() const override {
		return std::apply([](Mode... mode) -> ShaderSpirv * { return new Backend(mode...); }, modes);
	}

private:
	const std::tuple<Mode...> modes;
};

// A backend's format, entered into the format registry under `format` when
// the program starts. Its prototype is made the first time the format is
// asked for, by whichever thread asks first, and is never destroyed, so that
// it serves to the very end of the program: a run makes only the backends it
// uses.
template <class Backend, auto... Mode>
class ShaderSpirvFormat final {
public:
	explicit ShaderSpirvFormat(const char *format) { ShaderSpirv::enter_format(format, &make); }

private:
	static ShaderSpirv *make() {
		static ShaderSpirv *const prototype = new ShaderSpirvPrototype<Backend, decltype(Mode)...>(Mode...);
		return prototype;
	}
};

} // namespace Vexa
