// The GLSL compiler: one object that turns one preprocessed GLSL shader into a
// SPIR-V module in a single pass over the text. There is no syntax tree: the
// parsers read the text through a cursor and emit instructions as they
// recognise them, into the code of the current function or into the module's
// declaration words. Everything one compilation gathers lives in the object:
// the compile flags, the stage with its capabilities and execution modes, the
// scopes of names, the records of variables, structures and functions, the
// module words, the registry of result ids (types, constants, targets) and the
// name tables of the GLSL vocabulary.
//
// Conventions shared by every part of the compiler:
// - ~0u (0xFFFFFFFF) means "none" in every id, record index, array length,
//   storage class, image format and value field;
// - result ids come from one counter (`next_id`), so an id is unique across
//   types, constants, variables, functions and instruction results;
// - types and constants are made once, keyed by a text in `types`;
// - errors are thrown as a formatted String (throwError) whose text ends with
//   a line feed; only compileGLSL catches them. The `find_*` lookups return
//   ~0u when they find nothing, the `get_*` lookups throw;
// - warnings are logged at warning level and never stop a compilation.
//
// Type names: inside the compiler a type is known by an internal name and by
// a TypeFlags word. Numeric names are a kind letter (f, u, i, b), the bit
// width, then "v" and the vector size, then "m" and the column count for
// float matrices ("f32v3m4" is four columns of "f32v3"). Other names: "void",
// "sampler", "accelerationStructure", "rayQuery", image names ("image2DIArray",
// "texture3DU", "imageCubeU64"), combined image-samplers ("sampler2DArray"),
// structures by their own name; arrays append "[%u]" or "[]".
//
// Layout sizes follow the GLSL buffer rules: a three-component vector takes
// three components of room and aligns like four; matrix columns are laid out
// at the column alignment.
#pragma once

#include "core/Array.h"
#include "core/Map.h"
#include "core/String.h"
#include "core/WordTable.h"

#include <cstdint>
#include <initializer_list>

namespace Vexa {

namespace Expressions {
struct Operand;
class ExpressionParser;
} // namespace Expressions

// 0 counts as a power of two
bool is_pow2(uint32_t x);
uint32_t max(uint32_t a, uint32_t b);
// a NaN first argument gives b
double max(double a, double b);
double min(double a, double b);

// A compile-time constant: up to 16 components of 64 bits each. The kind bits
// of `flags` (read in the order float, unsigned, signed, bool) select what the
// components hold: doubles, unsigned or signed 64-bit integers, or 0 and 1.
// The Values kept for constant ids carry the constant type's whole TypeFlags
// word. Reading a component of a one-component Value reads component 0 (it
// broadcasts); reading at or past `count` gives 0. A Value never holds more
// than 16 components: operations that would need more report it (append
// returns false) and their callers reject the constant with an error.
struct Value {
	static constexpr uint32_t MaxComponents = 16;

	Value();
	explicit Value(uint32_t count);
	Value(uint32_t flags, uint32_t count);
	// component index of value alone, or count components from first
	Value(const Value &value, uint32_t index);
	Value(const Value &value, uint32_t first, uint32_t count);

	// typed reads of component index, with the broadcast rule
	uint64_t get_bits(uint32_t index) const;
	bool get_bool(uint32_t index) const;
	double get_f64(uint32_t index) const;
	int64_t get_i64(uint32_t index) const;
	uint64_t get_u64(uint32_t index) const;

	// stores component index (below 16; the count is not changed) and adds
	// the kind bit of the stored type
	void set_bool(uint32_t index, bool value);
	void set_f64(uint32_t index, double value);
	void set_i64(uint32_t index, int64_t value);
	void set_u64(uint32_t index, uint64_t value);

	// appends count components of source from first (count 0: the rest),
	// converted to this Value's kind; a Value without flags takes the
	// source's first. False when 16 components were reached before all were
	// appended.
	bool append(const Value &source, uint32_t first = 0, uint32_t count = 0);

	// component 0 repeated, and the components selected by indices (an index
	// from count up selects from a second copy); empty beyond 16 components
	// or for an index out of range
	Value splat(uint32_t count) const;
	Value shuffle(const Array<uint32_t> &indices) const;
	Value negate() const;
	// the components reinterpreted as the kind of flags: each one's bits at
	// its width (a float as the machine holds it) read back in that kind; an
	// empty Value when the widths differ or a kind is missing
	Value bit_cast(uint32_t flags) const;

	// folding of one instruction over constant operands; a result with count
	// 0 means that nothing was folded (also when the instruction's result is
	// undefined for these operands, as for an integer division by zero)
	Value unary_operation(uint32_t opcode, uint32_t extended) const;
	Value binary_operation(const Value &b, uint32_t opcode, uint32_t extended) const;
	// a comparison (OpLogicalEqual to OpFUnordGreaterThanEqual): a bool for
	// each component
	Value compare(const Value &b, uint32_t opcode) const;
	// a product of linear algebra (OpMatrixTimesMatrix, OpMatrixTimesVector,
	// OpVectorTimesMatrix), of the shapes the operands' flags give
	Value product(const Value &b, uint32_t opcode) const;
	// GLSL.std.450 instructions of three operands (clamp, mix, smoothstep)
	Value ternary_operation(const Value &b, const Value &c, uint32_t extended) const;
	// what gives a scalar of vectors, or a vector of other components:
	// OpDot, and GLSL.std.450 Length, Distance and Cross
	Value reduction(const Value &b, uint32_t opcode, uint32_t extended) const;

	bool is_uniform() const;
	bool is_right_identity(uint32_t opcode) const;
	bool is_left_identity(uint32_t opcode) const;

	static double ceil(double x);

	uint32_t flags;
	uint32_t count;
	// raw bits; a double is stored by its bit pattern
	uint64_t components[MaxComponents];
};

class Compiler {
public:
	// the constant name tables: word -> internal name, word -> number, words
	using NameTable = WordTable<WordPair<const char *>>;
	using NumberTable = WordTable<WordPair<uint32_t>>;
	using WordSet = WordTable<WordRow>;
	// compile flags
	enum Flags : uint32_t {
		FlagDebug = 1u << 0,      // source names as debug names
		FlagUnused = 1u << 1,     // unused variable and function warnings
		FlagInline = 1u << 2,     // warning when a call can't be inlined
		FlagConversion = 1u << 3, // warning when an argument conversion may lose information
		FlagReserved = 1u << 4,   // declarations may not use reserved words or GLSL type names
		DefaultFlags = 31,
	};

	// The bit set by which the compiler tests every type.
	enum TypeFlags : uint32_t {
		TypeVoid = 0x1u,
		Type16 = 0x2u,
		Type32 = 0x4u,
		Type64 = 0x8u,
		TypeFloat = 0x10u,
		TypeUint = 0x20u,
		TypeInt = 0x40u,
		TypeBool = 0x80u,
		TypeScalar = 0x100u,
		TypeVector2 = 0x200u, // a two-bit field: 2, 3 or 4 (both bits) components
		TypeVector3 = 0x400u,
		TypeVector4 = 0x600u,
		TypeMatrix2 = 0x800u, // a two-bit field: 2, 3 or 4 (both bits) columns
		TypeMatrix3 = 0x1000u,
		TypeMatrix4 = 0x1800u,
		TypeRowMajor = 0x2000u, // matrix laid out row by row
		TypeImage2D = 0x4000u,
		TypeImage3D = 0x8000u,
		TypeImageCube = 0x10000u,
		TypeImageArray = 0x20000u,
		TypeImageShadow = 0x40000u,
		TypeImageBuffer = 0x80000u,
		TypeTexture = 0x100000u, // sampled image (texture), not a storage image
		TypeImageFormat = 0x200000u,
		TypeImageMS = 0x400000u,
		TypeSampled = 0x800000u, // combined image and sampler
		TypeSampler = 0x1000000u,
		TypeAccelerationStructure = 0x2000000u,
		TypeRayQuery = 0x4000000u,
		TypeComposite = 0x8000000u, // vector, matrix or array
		TypeStructure = 0x10000000u,
		TypeFunction = 0x20000000u,
		TypePointer = 0x40000000u,
		TypeRuntimeArray = 0x80000000u, // every array type, sized or not

		TypeWidthMask = Type16 | Type32 | Type64,
		TypeKindMask = TypeFloat | TypeUint | TypeInt | TypeBool,
		TypeVectorMask = TypeVector4,
		TypeMatrixMask = TypeMatrix4,
		TypeImageMask = TypeImage2D | TypeImage3D | TypeImageCube | TypeImageBuffer,
		// the resources, which hold no number a value could convert
		TypeOpaqueMask = TypeImageMask | TypeSampler | TypeAccelerationStructure | TypeRayQuery,
	};

	// type, type flags and array length of one result id
	struct Target {
		Target() : type(~0u), flags(0), length(~0u) {}
		Target(uint32_t type, uint32_t flags, uint32_t length) : type(type), flags(flags), length(length) {}
		uint32_t type;   // value type; for a type id its element type, or itself
		uint32_t flags;  // TypeFlags of the value's type
		uint32_t length; // array length of a variable or value, ~0u when none
	};

	// The names visible at one level; lookups go outwards through the parents.
	struct Scope {
		Scope *parent = nullptr;
		Map<String, uint32_t> variables;  // name -> variable index
		Map<String, uint32_t> structures; // name -> structure index
	};

	// code positions of branches still to be patched (break, continue)
	using BreakList = ArrayStack<uint32_t, 16>;

	struct Parameter {
		uint32_t variable; // variable index of the parameter
		uint32_t copy;     // id of its local copy, ~0u when it is used in place
	};

	struct Variable {
		String name;
		String type;  // internal type name
		String value; // value text of a named constant, else empty
		uint32_t index = ~0u;
		uint32_t id = ~0u;
		uint32_t length = ~0u;    // array length, ~0u when it is no array
		uint32_t storage = ~0u;   // storage class
		uint32_t offset = ~0u;    // byte offset of a member in its structure
		uint32_t structure = ~0u; // structure index of a member, ~0u for a variable that is no member
		uint32_t function = ~0u;  // function index of a parameter or local
		uint32_t parameter = ~0u; // position of a parameter passed by value
		Map<uint32_t, uint32_t> decorations; // decoration -> value (~0u: no operand)
		Scope *scope = nullptr;              // where it was found last
		uint32_t initializer = ~0u;          // constant id a module-level variable starts with
		uint32_t source = ~0u;               // offset of its declaration in the text, for errors
		bool used = false;
		bool dropped = false; // a parameter of a prototype that a later declaration replaced
		bool held_bool = false; // a bool member, held as a 32-bit integer
	};

	struct Structure {
		String name;
		Scope scope; // the members
		uint32_t index = ~0u;
		uint32_t id = ~0u;       // type id
		uint32_t size = ~0u;     // laid-out byte size, the array stride of arrays of it
		uint32_t alignment = 16; // of the laid-out structure as a member
		uint32_t packing = 0;    // 140 or 430 as the declaration asked, 0 when it did not
		bool std140 = true;      // its offsets are those the std140 rules give
		uint32_t storage = ~0u;  // storage class of a block
		uint32_t variable = ~0u; // index of the instance variable
		Array<uint32_t> members; // variable indices in declaration order
		Map<uint32_t, uint32_t> decorations;
		uint32_t declaration = 0;      // first word of its declaration in the module words
		uint32_t declaration_size = 0; // word count of it, ~0u: to the end
		uint32_t nesting = 1;          // structures deep, itself included
		uint32_t source = ~0u;         // offset of its declaration in the text, for errors
		bool used = false;
	};

	struct Function {
		String name;
		String return_type; // internal type name
		Scope scope;        // the parameters
		String arguments;   // "(" and the parameter types; the signature is return_type + arguments
		uint32_t index = ~0u;
		uint32_t id = ~0u;
		uint32_t function_type = ~0u; // id of its OpTypeFunction
		uint32_t control = 0;         // function control mask; Inline (1) bodies are parsed first
		const char *body = nullptr;   // body text, null for a prototype
		Array<Parameter> parameters;
		Array<uint32_t> locals;  // variable indices
		Array<uint32_t> callees; // function indices called from the body
		Array<uint32_t> code;    // instruction words, emptied when the function is emitted
		Array<uint32_t> labels;  // code positions of label ids allocated at emission
		// jump lists of the innermost loop and switch, null outside them
		BreakList *breaks = nullptr;
		BreakList *continues = nullptr;
		BreakList *switch_breaks = nullptr;
		uint32_t last_opcode = 0;
		bool closed = false; // the last statement list ended at its '}'
		bool dead = false;   // no branch reaches the current block
		Scope *case_scope = nullptr; // the statement list of the innermost switch, where its labels stand
		uint32_t nesting = 0;        // structured constructs around the current statement
		uint32_t source = ~0u;       // offset of its declaration in the text, for errors
		bool used = false;
	};

	// Records of one kind, kept in pages that never move: references to a
	// record, and pointers to the scopes inside records, stay valid while
	// more records are added. Clearing keeps the records for reuse.
	template <class T>
	class Records {
	public:
		static constexpr uint32_t PageBits = 4;
		static constexpr uint32_t PageSize = 1u << PageBits;

		Records() : length(0) {}
		Records(const Records &) = delete;
		Records &operator=(const Records &) = delete;
		~Records() {
			for (uint32_t i = 0; i < pages.size(); i++) delete[] pages[i];
		}

		uint32_t size() const { return length; }
		T &operator[](uint32_t index) { return pages[index >> PageBits][index & (PageSize - 1)]; }
		const T &operator[](uint32_t index) const { return pages[index >> PageBits][index & (PageSize - 1)]; }
		T &back() { return (*this)[length - 1]; }

		// a slot that takes the value by assignment (value may be a record)
		T &append(const T &value) {
			reserve(length + 1);
			T &ret = (*this)[length];
			ret = value;
			length++;
			return ret;
		}
		T &append() { return append(T()); }
		// the last record goes; its slot is reused by the next append
		void pop() {
			if (length) length--;
		}

		void reserve(uint32_t size) {
			while (pages.size() * PageSize < size) pages.append(new T[PageSize]);
		}
		void clear() { length = 0; }

	private:
		uint32_t length;
		Array<T *> pages;
	};

	// Working records of the expression parsers.
	struct StackValue {
		StackValue() : id(~0u), pointer(~0u) {}
		explicit StackValue(const String &text) : id(~0u), pointer(~0u), text(text) {}
		StackValue(uint32_t id, uint32_t pointer) : id(id), pointer(pointer) {}
		uint32_t id;      // result id, ~0u while the operand is a text
		uint32_t pointer; // the pointer it was loaded from
		String text;      // constant text not yet typed
	};

	struct Token {
		Token() : kind(0), a(~0u), b(~0u) {}
		explicit Token(uint32_t kind) : kind(kind), a(~0u), b(~0u) {}
		Token(uint32_t kind, const String &name) : kind(kind), a(~0u), b(~0u), name(name) {}
		Token(uint32_t kind, const String &text, const String &name) : kind(kind), a(~0u), b(~0u), text(text), name(name) {}
		Token(uint32_t kind, uint32_t a, const String &name) : kind(kind), a(a), b(~0u), name(name) {}
		Token(uint32_t kind, uint32_t a, uint32_t b) : kind(kind), a(a), b(b) {}
		uint32_t kind; // ExpressionType
		uint32_t a;
		uint32_t b;
		String text;
		String name;
	};

	struct ConstantToken {
		ConstantToken() : kind(0) {}
		explicit ConstantToken(uint32_t kind) : kind(kind) {}
		ConstantToken(uint32_t kind, const Value &value) : kind(kind), value(value) {}
		uint32_t kind; // ConstantOperator
		Value value;
	};

	// u32 stacks with inline room for N words
	template <uint32_t N>
	class WordStack : public ArrayStack<uint32_t, N> {
	public:
		WordStack() {}
		WordStack(uint32_t size, uint32_t value) : ArrayStack<uint32_t, N>(size, value) {}
		WordStack(const uint32_t *words, uint32_t size) { this->assign(words, size); }
		WordStack(const Array<uint32_t> &words) : ArrayStack<uint32_t, N>(words) {}
	};

	// Bounds the nesting of the parsers that re-enter themselves, so that
	// deeply nested text fails with an error instead of exhausting the stack.
	static constexpr uint32_t MaxDepth = 200;
	class DepthGuard {
	public:
		explicit DepthGuard(Compiler &compiler);
		~DepthGuard() { compiler.depth--; }
		DepthGuard(const DepthGuard &) = delete;
		DepthGuard &operator=(const DepthGuard &) = delete;

	private:
		Compiler &compiler;
	};

	// Statements nest on counts of their own, so that the expressions inside
	// keep their whole MaxDepth: a construct takes up to three parser frames
	// (its own, its statement and that statement's block), and the 1023
	// constructs that SPIR-V nests are bounded where they are entered. Blocks
	// that are no construct's own nest at most MaxBlockDepth deep, so that
	// the deepest text takes a bounded stack; MaxStatementDepth bounds the
	// frames of both together.
	static constexpr uint32_t MaxBlockDepth = 255;
	static constexpr uint32_t MaxStatementDepth = 4096;
	class StatementGuard {
	public:
		// block: counts a block that is no construct's own, around its frame
		explicit StatementGuard(Compiler &compiler, bool block = false);
		~StatementGuard() { (block ? compiler.block_depth : compiler.statement_depth)--; }
		StatementGuard(const StatementGuard &) = delete;
		StatementGuard &operator=(const StatementGuard &) = delete;

	private:
		Compiler &compiler;
		bool block;
	};

	Compiler();
	~Compiler();
	Compiler(const Compiler &) = delete;
	Compiler &operator=(const Compiler &) = delete;

	// driver
	bool compileGLSL(uint32_t type, const char *src, const char *context, uint32_t *error_offset, uint32_t flags);

	// The GLSL extensions whose features the compiler has, for the macros
	// that name them in every text (GLSL defines one, with the value 1, for
	// each extension an implementation supports). "#extension" takes any
	// name all the same.
	static const char *const *get_extension_names(uint32_t *count);

	// state: reset before every compilation (the name tables stay); clear
	// does the same and leaves the work-group z size as it is
	void reset();
	void clear();

	// module assembly
	void create_opcodes(uint32_t language, uint32_t version, const char *context);
	void add_function_opcodes(Function &function);

	// parsers
	void parse_declarations(const char *text, uint32_t *error_offset, bool builtin);
	void parse_block(const char *src, const char **cursor, uint32_t *error_offset, Function &function, Scope &scope);
	void parse_statement(const char *src, const char **cursor, uint32_t *error_offset, Function &function, Scope &scope, uint32_t selection_control);
	// the control statements, from the text after their keyword; control is
	// the loop or selection control mask of a flow attribute
	void parse_if(const char *src, const char **cursor, uint32_t *error_offset, Function &function, Scope &scope, uint32_t control);
	void parse_while(const char *src, const char **cursor, uint32_t *error_offset, Function &function, Scope &scope, uint32_t control);
	void parse_do(const char *src, const char **cursor, uint32_t *error_offset, Function &function, Scope &scope, uint32_t control);
	void parse_for(const char *src, const char **cursor, uint32_t *error_offset, Function &function, Scope &scope, uint32_t control);
	void parse_switch(const char *src, const char **cursor, uint32_t *error_offset, Function &function, Scope &scope, uint32_t control);
	// a call of one of the shader's functions, from the text between its
	// parentheses; the result id
	uint32_t parse_shader_function(const char *arguments, const String &name, Function &function, Scope *scope);
	// a call of a built-in that maps onto core instructions, from the text
	// between its parentheses; ~0u for a call without a result
	uint32_t parse_internal_function(const char *arguments, const String &name, Function &function, Scope *scope);
	// sampler2D(texture, sampler) and the like: an OpSampledImage of the
	// texture's own image type; name is the GLSL type of the call
	uint32_t add_combined_sampler(const String &name, const Expressions::Operand &texture_operand, uint32_t texture, uint32_t sampler,
		Function &function);
	// texel != ~0u: the sparse form, whose texel goes into that l-value
	// operand's pointer; the result is the residency code then
	uint32_t parse_image_function(const Array<uint32_t> &arguments, const String &name, Function &function, Scope *scope,
		const Expressions::Operand *texel = nullptr, const String *shown_name = nullptr);
	// a call of a GLSL.std.450 built-in, from the text between its parentheses
	uint32_t parse_external_function(const char *arguments, const String &name, Function &function, Scope *scope);
	uint32_t inline_call(Function &function, const Function &callee, const Array<uint32_t> &arguments, uint32_t *stopped);
	// refuses a function that calls itself, directly or through others
	void check_recursion();
	// opens a block with that label id
	void add_function_label(Function &function, uint32_t id);
	// an optional "[n]" or "[]" at the cursor: ~0u without one, 0 for "[]"
	uint32_t parse_array_length(const char **cursor, Scope *scope);
	// one expression up to ',' ';' or the end, converted to type unless it
	// is empty; the result id
	uint32_t parse_expression(const char **cursor, const String &type, Function &function, Scope *scope);
	// a variable with its selectors: its pointer, or a value for a read of a
	// parameter passed by value (*pointer tells which)
	uint32_t parse_variable(const char **cursor, const String &name, Function &function, Scope *scope, bool write, bool *pointer = nullptr);
	// refuses a write into the variable of that record (a constant, an input,
	// a uniform, a read-only buffer)
	void check_write(uint32_t index);
	// the NonUniform decoration of a value that differs between invocations
	bool is_non_uniform(uint32_t id) const;
	void set_non_uniform(uint32_t id);
	// parameters passed by value that the body may write get variables of
	// their own before the body is compiled
	void copy_written_parameters(Function &function);
	// an assignment statement from its target's name; the target's pointer
	uint32_t parse_assignment(const char **cursor, const String &name, Function &function, Scope *scope);
	uint32_t parse_type_constructor(const char *arguments, const String &type, Function &function, Scope *scope);
	uint32_t parse_structure_constructor(const char *arguments, uint32_t type, Function &function, Scope *scope);
	Value &parse_constant_expression(Value &result, const char *text, Scope *scope, bool typed);
	// A layout qualifier's value (name is the qualifier, for the errors): an
	// integer constant expression from min to max, within GLSL's
	// non-negative ints, so that no value is taken for "no operand" (~0u)
	static constexpr uint32_t MaxLayoutValue = 0x7fffffffu;
	uint32_t parse_layout_value(const String &name, const char *text, uint32_t min, uint32_t max = MaxLayoutValue);
	// the literal operands an execution mode takes: the three sizes of
	// LocalSize, the one count of Invocations, OutputVertices and
	// OutputPrimitivesEXT, none for the others
	static uint32_t get_mode_operands(uint32_t mode);
	// the value of an expression the constant evaluator does not read
	// (swizzles, elements, comparisons, built-in calls), compiled as any
	// expression into code that is thrown away: false when it does not fold
	bool fold_expression(Value &result, const char *text, const String &type, Scope *scope);
	void check_variables();

	// types: names, flags and layout
	static uint32_t get_type_flags(const String &name);
	static String get_type_name(uint32_t flags);
	static uint32_t get_vector_size(uint32_t flags);
	static uint32_t get_column_count(uint32_t flags);
	static uint32_t get_type_components(uint32_t flags);
	static uint32_t get_type_size(uint32_t flags);
	static uint32_t get_type_alignment(uint32_t flags);
	// the distance between array elements: the size rounded up to the alignment
	static uint32_t get_type_stride(uint32_t flags);
	static uint32_t get_swizzle_index(char c);
	uint32_t add_conversion(Function &function, uint32_t flags, uint32_t id);

	// word emission
	void add_function_opcode(Function &function, uint32_t opcode, std::initializer_list<uint32_t> words, const Array<uint32_t> &extra = Array<uint32_t>());
	void add_module_opcode(uint32_t opcode, std::initializer_list<uint32_t> words, const Array<uint32_t> &extra = Array<uint32_t>());
	void add_module_string(const String &str);
	void add_module_string_opcode(uint32_t opcode, std::initializer_list<uint32_t> words, const String &str, const Array<uint32_t> &extra = Array<uint32_t>());
	static uint32_t get_word_opcode(uint32_t word) { return word & 0xffffu; }
	static uint32_t get_word_count(uint32_t word) { return word >> 16; }
	static uint32_t align_size(uint32_t value, uint32_t alignment);

	// type registry
	uint32_t add_type(const String &name, uint32_t length = ~0u, Scope *scope = nullptr);
	uint32_t add_type(const char *name, uint32_t length = ~0u, Scope *scope = nullptr);
	uint32_t add_type(uint32_t flags);
	uint32_t add_image_type(const String &name, uint32_t format = ~0u);
	// the array (length 0: runtime array) of element, entered under key
	uint32_t add_array_type(const String &key, uint32_t element, uint32_t length);
	// an array type of its own for a block whose layout rules give its
	// elements another stride than their size (std140 arrays of scalars)
	uint32_t add_strided_array(uint32_t element, uint32_t length, uint32_t stride);
	// a pointer to type as given (an array type itself for an array); a length
	// keeps pointers apart by the array length they were made for
	uint32_t add_pointer_type(uint32_t type, uint32_t length, uint32_t storage);

	// targets
	void add_target(uint32_t id, uint32_t type, uint32_t length = ~0u);
	void set_target(uint32_t id, uint32_t type, uint32_t flags, uint32_t length = ~0u);
	uint32_t get_target_type(uint32_t id) const;
	uint32_t get_target_flags(uint32_t id) const;
	uint32_t get_target_length(uint32_t id) const;
	uint32_t get_target_components(uint32_t id) const;
	String get_target_type_name(uint32_t id) const;

	// constants and folding; an operation's result is a constant (it is in
	// `constants`) only when the operands folded, which a caller that needs a
	// constant (an array size, a case label) tests to report the error
	uint32_t add_binary_operation(Function &function, uint32_t opcode, uint32_t type, uint32_t a, uint32_t b);
	uint32_t add_unary_operation(Function &function, uint32_t opcode, uint32_t type, uint32_t x);
	uint32_t add_splat(Function &function, uint32_t type, uint32_t scalar);
	uint32_t add_shuffle(Function &function, uint32_t type, uint32_t source, const Array<uint32_t> &indices);
	uint32_t add_constant(const String &name, const Value &value);
	uint32_t add_constant(const String &name, uint64_t value);
	uint32_t add_constant(const char *name, uint64_t value);
	// a specialization constant: a run-time value with a default, never folded
	uint32_t add_spec_constant(const String &type, const Value &value, uint32_t spec_id);
	bool add_constant_table(Variable &variable, const String &text);
	uint32_t parse_constant(const String &type, const char *text);
	// the decimal digits of an integer literal: octal ones ("017") converted
	static String get_decimal_digits(const String &digits);
	// The bits of an integer literal's digits (decimal, octal "017" or
	// hexadecimal "0x1f", without sign or suffix). GLSL takes the bits as
	// written, so they must fit in the literal's width: 4294967295 is the int
	// -1, and 4294967296 is no 32-bit literal at all. literal is the text as
	// written, for the error.
	static uint64_t get_literal_bits(const String &digits, uint32_t width, const String &literal);
	// the shortest decimal text of a finite double that reads back as that
	// same double, always in the form of a float literal
	static String get_float_text(double value);
	String get_constant_string(const Value &value, bool keep) const;

	// built-in variables
	uint32_t add_builtin_variable(const String &name);
	void add_builtin_capability(uint32_t builtin);

	// symbols and scopes
	uint32_t add_function(const String &name, const String &return_type, uint32_t control, Scope &scope);
	uint32_t add_structure(const String &name, uint32_t storage, Scope &scope);
	uint32_t add_variable(const String &name, const String &type, uint32_t length, uint32_t storage, Scope &scope);
	// record index of the first function of that name (and argument text,
	// unless it is empty), ~0u when there is none
	uint32_t find_function(const String &name, const String &arguments);
	uint32_t get_function(uint32_t id) const;
	uint32_t find_structure(const String &name, Scope *scope);
	uint32_t get_structure(uint32_t id) const;
	uint32_t find_variable(const String &name, Scope *scope);
	uint32_t get_variable(uint32_t id) const;
	void check_qualifiers(uint32_t bits) const;
	void check_constant_qualifiers(uint32_t bits) const;

	// predicates
	static bool is_letter(char c);
	bool is_compute_stage() const;
	bool is_tracing_stage() const;
	bool is_reserved(const String &name) const;
	static bool is_declared(const String &name, const Scope &scope);

	// module-level variables whose initialisers run when the entry point starts
	struct Initializer {
		uint32_t variable;
		uint32_t offset; // of the initialiser in the source, for errors
		String text;
	};

	// the state of a compilation, for the front end and the tests
	uint32_t &get_flags() { return flags; }
	const uint32_t &get_flags() const { return flags; }
	uint32_t &get_depth() { return depth; }
	const uint32_t &get_depth() const { return depth; }
	uint32_t get_statement_depth() const { return statement_depth; }
	Set<String> &get_extensions() { return extensions; }
	const Set<String> &get_extensions() const { return extensions; }
	Set<uint32_t> &get_capabilities() { return capabilities; }
	const Set<uint32_t> &get_capabilities() const { return capabilities; }
	uint32_t &get_execution_model() { return execution_model; }
	const uint32_t &get_execution_model() const { return execution_model; }
	Map<uint32_t, uint32_t> &get_execution_modes() { return execution_modes; }
	const Map<uint32_t, uint32_t> &get_execution_modes() const { return execution_modes; }
	uint32_t *get_group_size() { return group_size; }
	const uint32_t *get_group_size() const { return group_size; }
	Scope &get_global_scope() { return global_scope; }
	const Scope &get_global_scope() const { return global_scope; }
	Array<uint32_t> &get_storage_pointers() { return storage_pointers; }
	const Array<uint32_t> &get_storage_pointers() const { return storage_pointers; }
	Array<Initializer> &get_initializers() { return initializers; }
	const Array<Initializer> &get_initializers() const { return initializers; }
	Records<Variable> &get_variables() { return variables; }
	const Records<Variable> &get_variables() const { return variables; }
	Records<Structure> &get_structures() { return structures; }
	const Records<Structure> &get_structures() const { return structures; }
	Records<Function> &get_functions() { return functions; }
	const Records<Function> &get_functions() const { return functions; }
	Array<uint32_t> &get_words() { return words; }
	const Array<uint32_t> &get_words() const { return words; }
	uint32_t &get_next_id() { return next_id; }
	const uint32_t &get_next_id() const { return next_id; }
	uint32_t &get_glsl_id() { return glsl_id; }
	const uint32_t &get_glsl_id() const { return glsl_id; }
	Map<uint32_t, Value> &get_constants() { return constants; }
	const Map<uint32_t, Value> &get_constants() const { return constants; }
	Map<String, uint32_t> &get_types() { return types; }
	const Map<String, uint32_t> &get_types() const { return types; }
	Map<uint32_t, uint32_t> &get_records() { return records; }
	const Map<uint32_t, uint32_t> &get_records() const { return records; }
	Map<String, Array<uint32_t>> &get_function_names() { return function_names; }
	const Map<String, Array<uint32_t>> &get_function_names() const { return function_names; }
	Map<String, uint32_t> &get_function_signatures() { return function_signatures; }
	const Map<String, uint32_t> &get_function_signatures() const { return function_signatures; }
	Map<uint32_t, Map<uint32_t, uint32_t>> &get_decorations() { return decorations; }
	const Map<uint32_t, Map<uint32_t, uint32_t>> &get_decorations() const { return decorations; }
	Map<uint32_t, Target> &get_targets() { return targets; }
	const Map<uint32_t, Target> &get_targets() const { return targets; }
	static const NameTable &get_glsl_types() { return glsl_types; }
	static const NameTable &get_internal_types() { return internal_types; }
	static const WordSet &get_internal_functions() { return internal_functions; }
	static const WordSet &get_external_functions() { return external_functions; }
	static const WordSet &get_keywords() { return keywords; }
	static const NumberTable &get_image_formats() { return image_formats; }
	static const NumberTable &get_builtin_variables() { return builtin_variables; }
	static const NumberTable &get_storage_qualifiers() { return storage_qualifiers; }
	static const NumberTable &get_block_qualifiers() { return block_qualifiers; }
	static const NumberTable &get_decoration_qualifiers() { return decoration_qualifiers; }
	static const NumberTable &get_fragment_qualifiers() { return fragment_qualifiers; }
	static const NumberTable &get_layout_qualifiers() { return layout_qualifiers; }

private:
	friend class Expressions::ExpressionParser;

	uint32_t flags;
	uint32_t depth; // nesting of the re-entrant parsers
	uint32_t statement_depth = 0; // nesting of the statement parsers
	uint32_t block_depth = 0;     // nesting of the blocks that are no construct's own
	// what the checks and module assembly refuse is placed at its
	// declaration: its offset in the text, ~0u for none
	uint32_t failure = ~0u;
	Set<String> extensions; // enabled by #extension, written as OpSourceExtension
	Set<uint32_t> capabilities;
	uint32_t execution_model;
	Map<uint32_t, uint32_t> execution_modes; // mode -> value, unused by a mode of no operand (get_mode_operands)
	uint32_t group_size[3];                  // local size; z 0: not declared
	Scope global_scope;
	Array<uint32_t> storage_pointers; // module word positions of StorageBuffer pointer types
	Array<Initializer> initializers;
	Records<Variable> variables;
	Records<Structure> structures;
	Records<Function> functions;
	Array<uint32_t> words; // declarations while parsing, the whole module after assembly
	uint32_t next_id;
	uint32_t glsl_id; // id of the GLSL.std.450 import
	Map<uint32_t, Value> constants;
	Map<String, uint32_t> types;   // key text of a type, pointer, constant or signature -> id
	Map<uint32_t, uint32_t> records; // function, variable or structure id -> record index
	// function lookups without a scan of the records: name -> function indices
	// in declaration order, and name with argument text -> the first function
	// index of that signature, for every function but the last (whose argument
	// text the declaration parser may still be extending)
	Map<String, Array<uint32_t>> function_names;
	Map<String, uint32_t> function_signatures;
	// The functions of one name as calls choose among them, taken in when a
	// call of the name comes and brought up to date with the declarations
	// since: each overload's parameters split once, and the overloads by
	// argument count and by the parameter at each position, so that a call
	// looks at the few overloads that can take its arguments.
	struct OverloadParameter {
		String text;        // with its ';', '&' first for a reference
		uint32_t flags = 0; // the type flags of a number type that converts, else 0
	};
	struct Overload {
		uint32_t function = ~0u;
		Array<OverloadParameter> parameters;
	};
	struct OverloadPosition {
		Map<String, Array<uint32_t>> texts;    // parameter text -> overloads
		Map<uint32_t, Array<uint32_t>> shapes; // shape of a number type that converts -> overloads
	};
	struct OverloadSet {
		uint32_t taken = 0;       // entries of the name's function list taken in
		uint32_t last_length = 0; // argument text length of the last one taken in
		Array<Overload> overloads;
		Map<uint32_t, Array<OverloadPosition>> arities; // argument count -> its positions
		Map<String, Array<uint32_t>> exact;  // argument text without the '&' of references -> overloads
		Map<String, uint32_t> signatures;    // argument text -> the first function of it, in text order
	};
	Map<String, OverloadSet> overload_sets;
	Map<uint32_t, Map<uint32_t, uint32_t>> decorations; // decorations of ids without records
	Map<uint32_t, Target> targets;
	Map<uint32_t, uint32_t> array_strides; // array types made for one stride -> that stride
	Map<uint32_t, uint32_t> array_constants; // constant array variable index -> its constant id
	// constant arrays of more components than a Value holds, which no Value
	// stands for: constant id -> the constants of its elements
	Map<uint32_t, Array<uint32_t>> constant_tables;
	// pointers to bool members (held as integers) and values read of them,
	// made by parse_variable: reads of them are bools
	Set<uint32_t> held_bools;

	// name tables, constant (CompilerNames.cpp)
	static const NameTable glsl_types;           // GLSL type keyword -> internal name
	static const NameTable internal_types;       // internal name -> GLSL type keyword
	static const WordSet internal_functions;     // built-ins lowered to core instructions
	static const WordSet external_functions;     // built-ins lowered to GLSL.std.450 instructions
	static const WordSet keywords;               // reserved words
	static const NumberTable image_formats;         // -> ImageFormat
	static const NumberTable builtin_variables;     // -> BuiltIn, ~0u: declared without one
	static const NumberTable storage_qualifiers;    // -> StorageClass
	static const NumberTable block_qualifiers;      // -> Block decoration
	static const NumberTable decoration_qualifiers; // -> Decoration
	static const NumberTable fragment_qualifiers;   // layout keyword -> ExecutionMode
	static const NumberTable layout_qualifiers;     // layout keyword -> Decoration

	// One call of a built-in lowered to core instructions: the operands as
	// parsed and their value ids. Each family of these built-ins has a
	// handler, found by the name (`find_builtin_handler`).
	struct BuiltinCall {
		const Array<Expressions::Operand> &operands;
		const Array<uint32_t> &arguments;
		const String &name;
		Function &function;
		Scope *scope;
	};
	using BuiltinHandler = uint32_t (Compiler::*)(const BuiltinCall &call);
	static BuiltinHandler find_builtin_handler(const String &name);
	static BuiltinHandler find_atomic_handler(const String &name);
	static BuiltinHandler find_core_handler(const String &name);
	[[noreturn]] void unknown_internal(const BuiltinCall &call) const;

	// nonuniformEXT, sparse calls and the texture and image family
	uint32_t parse_non_uniform(const BuiltinCall &call);
	uint32_t parse_sparse_residency(const BuiltinCall &call);
	uint32_t parse_sparse_texture(const BuiltinCall &call);
	uint32_t parse_image_call(const BuiltinCall &call);
	static bool is_image_function(const String &name);
	struct ImageCall;
	struct Sample;
	uint32_t parse_image_query(ImageCall &image);
	uint32_t parse_image_access(ImageCall &image);
	uint32_t parse_texel_fetch(ImageCall &image);
	uint32_t parse_texture_sample(ImageCall &image, uint32_t instruction, uint32_t mask, bool projective, bool gather);
	void get_gather_component(ImageCall &image, Sample &sample, uint32_t &reference, uint32_t &component);
	uint32_t get_depth_reference(ImageCall &image, Sample &sample);
	void add_sample_operands(ImageCall &image, Sample &sample, bool implicit, Array<uint32_t> &operands);

	// geometry emission, barriers, atomics and subgroup operations
	uint32_t parse_emission(const BuiltinCall &call);
	uint32_t parse_control_barrier(const BuiltinCall &call);
	uint32_t parse_memory_barrier(const BuiltinCall &call);
	uint32_t parse_atomic(const BuiltinCall &call);
	uint32_t get_image_atomic_pointer(const BuiltinCall &call, const String &operation, uint32_t image_arguments, uint32_t &type, uint32_t &next);
	uint32_t get_memory_atomic_pointer(const BuiltinCall &call, const String &operation, uint32_t memory_arguments, uint32_t &type);
	uint32_t parse_ballot(const BuiltinCall &call);
	uint32_t parse_subgroup(const BuiltinCall &call);
	void add_subgroup_operands(const BuiltinCall &call, uint32_t instruction, uint32_t &type, Array<uint32_t> &operands_words);
	uint32_t parse_group_operation(const BuiltinCall &call);
	uint32_t get_invocation_index(const BuiltinCall &call, uint32_t id);

	// the built-ins of one core instruction, task and mesh output, ray
	// tracing and ray queries
	struct CoreCall;
	uint32_t parse_bit_cast(const BuiltinCall &call);
	uint32_t parse_mod(const BuiltinCall &call);
	uint32_t parse_dot(const BuiltinCall &call);
	uint32_t parse_relation(const BuiltinCall &call);
	uint32_t parse_bool_vector(const BuiltinCall &call);
	uint32_t parse_float_class(const BuiltinCall &call);
	uint32_t parse_bit_field(const BuiltinCall &call);
	uint32_t parse_derivative(const BuiltinCall &call);
	uint32_t parse_outer_product(const BuiltinCall &call);
	uint32_t parse_transpose(const BuiltinCall &call);
	uint32_t parse_combined_sampler(const BuiltinCall &call);
	uint32_t parse_acceleration_structure(const BuiltinCall &call);
	uint32_t parse_mesh_output(const BuiltinCall &call);
	uint32_t parse_ray_tracing(const BuiltinCall &call);
	uint32_t get_located_variable(const BuiltinCall &call, uint32_t argument, uint32_t storage, uint32_t incoming);
	uint32_t parse_ray_query(const BuiltinCall &call);

	// the matching of a call of the shader's own functions to an overload
	struct ShaderCall;
	struct CallArgument;
	void pass_reference(ShaderCall &call, const CallArgument &argument);
	uint32_t convert_call_argument(ShaderCall &call, const CallArgument &argument, uint32_t wanted);
	void read_call_arguments(ShaderCall &call, const char *text);
	const OverloadSet *get_overloads(const String &name);
	bool takes_arguments(const Overload &overload, const ShaderCall &call, Array<uint8_t> &rank) const;
	uint32_t choose_overload(ShaderCall &call);
	void pass_overload_arguments(ShaderCall &call, uint32_t best);
	void match_arguments_in_turn(ShaderCall &call);
	void pass_resource_arguments(ShaderCall &call, const Function &callee);

	// the declarations add_builtin_variable makes
	bool declare_common_builtin(const String &name);
	void declare_stage_builtin(const String &name);

	// the statements parse_block hands on
	void parse_attributed_statement(const char *src, const char **cursor, uint32_t *error_offset, Function &function, Scope &scope, uint32_t bits);
	void add_jump(Function &function, const String &word);
	void parse_return(const char **cursor, Function &function, Scope &scope);
	bool parse_call_statement(const char **cursor, const char *word_start, const String &word, Function &function, Scope &scope);

	// the steps of parse_variable
	uint32_t add_runtime_length(Function &function, const String &name, uint32_t base, const Array<uint32_t> &indices, const char *q, const char **cursor);
	void check_variable_access(const String &name, uint32_t index, uint32_t base, uint32_t storage, bool write);
	uint32_t copy_parameter(uint32_t index);
	uint32_t add_access_chain(Function &function, uint32_t type, uint32_t length, uint32_t storage, uint32_t base, const Array<uint32_t> &indices, bool held);

	// the parts of a constructor of a number type or an array
	uint32_t parse_array_constructor(const char *arguments, const String &type, uint32_t open, Function &function, Scope *scope);
	uint32_t read_constructor_parts(const char *arguments, uint32_t flags, const String &name, Function &function, Scope *scope, Array<uint32_t> &parts);
	uint32_t add_composite(Function &function, uint32_t type, const Array<uint32_t> &list);
	uint32_t construct_from_matrix(Function &function, uint32_t type_id, uint32_t argument);
	uint32_t construct_matrix_from_components(Function &function, uint32_t type_id, const Array<uint32_t> &parts, const String &type);

	// the reader and evaluator of constant expressions
	struct ConstantParser;

	// the steps of a GLSL.std.450 call
	struct ExternalCall;
	void mark_special_arguments(ExternalCall &call);
	void choose_external_kind(ExternalCall &call);
	void convert_external_arguments(ExternalCall &call);
	void choose_external_result(ExternalCall &call);
	void convert_special_arguments(ExternalCall &call);
	uint32_t add_external_selection(ExternalCall &call, uint32_t type);
	uint32_t add_external_instruction(ExternalCall &call, uint32_t type);

	// the steps of compileGLSL
	void begin_compilation(uint32_t compile_flags);
	void parse_bodies(const char *src, uint32_t *error_offset);
	void parse_body(const char *src, uint32_t index, uint32_t *error_offset);
	void store_initializers(Function &function, uint32_t *error_offset);
	// where an error without a place of its own is: the entry point's
	// declaration, or the end of the text without one
	uint32_t get_entry_position(const char *src) const;

	// the offset of a declaration that the checks or assembly refuse, for
	// the error that follows
	void fail_at(uint32_t source) { failure = source; }
	// module assembly, in the order create_opcodes takes the steps
	uint32_t find_entry_point() const;
	void check_module_limits();
	void check_stage_modes() const;
	void add_stage_capabilities();
	// the format version the capabilities need
	uint32_t get_format_version() const;
	void demote_storage_buffers();
	void add_assembly_types(uint32_t entry_index);
	uint32_t add_variable_pointer(const Variable &variable);
	void emit_capabilities();
	void emit_entry_point(uint32_t entry_index, uint32_t spirv_version);
	void emit_execution_modes(const Function &entry);
	void emit_source(uint32_t language, uint32_t version);
	void prune_structures(Array<uint32_t> &declarations, Set<uint32_t> &removed);
	bool is_variable_written(const Variable &variable, uint32_t entry_index) const;
	void emit_debug_names(uint32_t entry_index, const char *context);
	void emit_array_strides(const Array<uint32_t> &declarations, const Set<uint32_t> &removed);
	void emit_decoration_list(uint32_t id, const Map<uint32_t, uint32_t> &list, bool row_major);
	void emit_decorations(const Array<uint32_t> &declarations, const Set<uint32_t> &removed, uint32_t entry_index);
	void emit_declarations(const Array<uint32_t> &declarations);
	void emit_functions(uint32_t entry_index);
};

} // namespace Vexa
