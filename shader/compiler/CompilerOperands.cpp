// Operands of expressions: literals, variables with their selectors (as one
// access chain), constructors, and the selectors on values; and assignment
// statements with their write masks and compound operators.
#include "shader/compiler/CompilerExpressions.h"

#include "core/Error.h"
#include "core/Parser.h"
#include "shader/ShaderSpirvNumbers.h"

#include <cstring>

namespace Vexa {

namespace {

using namespace Spirv;
using Expressions::Operand;
using Expressions::skip_spaces;
using Expressions::starts_name;

// the parenthesised text at s, without the parentheses
String read_arguments(const char *&s) {
	String ret;
	// Parser::readRegion returns how many characters it consumed, so the caller's cursor, held by
	// reference, ends just past the closing parenthesis while ret keeps only the text between
	// them.
	s += Parser::readRegion(s, ret, '(', ')');
	return ret;
}

// Gives the element type of a type whose flags have TypeRuntimeArray set, or ~0u for any other
// type; callers treat ~0u as "no element to index".
uint32_t element_type(const Compiler &compiler, uint32_t type) {
	uint32_t flags = compiler.get_target_flags(type);
	if (flags & Compiler::TypeRuntimeArray) return compiler.get_target_type(type);
	return ~0u;
}

bool is_integer(uint32_t flags) {
	// True for an Int or Uint kind with neither Float nor Bool set; vectors pass as well, so a
	// caller that needs an index also tests TypeScalar.
	return (flags & (Compiler::TypeUint | Compiler::TypeInt)) && !(flags & (Compiler::TypeFloat | Compiler::TypeBool));
}

// the argument at s, a literal or a named constant read at a double's
// precision, as where a double is expected without a constructor
uint32_t parse_double_argument(Compiler &compiler, const char *&s, Compiler::Function &function, Compiler::Scope *scope) {
	Expressions::ExpressionParser parser(compiler, s, function, scope);
	Operand operand = parser.parse_assignment();
	// Resolving against "f64" turns a literal that is still text into a double constant instead of
	// the default width, so an argument such as 0.1 is not first rounded to a 32-bit float.
	return parser.resolve(operand, String("f64"));
}

} // namespace

namespace Expressions {

// Reads one primary operand at s and leaves s after it: a parenthesised expression, a number, true
// or false, a variable together with the selectors parse_variable takes, or a call or constructor.
// Further selectors on the result are left to parse_postfix.
Operand ExpressionParser::parse_primary() {
	const char *p = skip_spaces(s);
	Operand ret;
	// Parentheses hold a full assignment-level expression; a comma inside them is refused, not
	// read as a sequence of expressions.
	if (*p == '(') {
		s = p + 1;
		ret = parse_assignment();
		p = skip_spaces(s);
		if (*p == ',') throwError("comma operator is not supported\n");
		if (*p != ')') throwError("expecting '%c'\n", ')');
		s = p + 1;
		return ret;
	}
	if (Parser::isNumber(p)) return parse_number(p);
	if (!starts_name(*p)) {
		// An empty rest or a delimiter means an operand is missing, as in "a + ;"; any other
		// character is reported with at most 16 characters of context.
		if (*p == '\0' || *p == ',' || *p == ';' || *p == ')') throwError("invalid expression\n");
		throwError("unexpected \"%s\"\n", String(p).substr(0, 16).get());
	}
	String name;
	s = p + Parser::readName(p, name);
	s = skip_spaces(s);
	// true and false stay as text, like other literals, and are resolved later to the type the
	// context asks for.
	if (name == "true" || name == "false") {
		ret.text = name;
		return ret;
	}

	// a vertex's instance counted from the first instance of the draw
	if (name == "gl_InstanceID" && compiler.execution_model == Spirv::ModelVertex && compiler.find_variable(name, scope) == ~0u) {
		Operand instance;
		instance.id = load(compiler.variables[compiler.find_variable(String("gl_InstanceIndex"), scope)].id);
		Operand base;
		base.id = load(compiler.variables[compiler.find_variable(String("gl_BaseInstance"), scope)].id);
		return binary(Sub, instance, base);
	}
	uint32_t index = compiler.find_variable(name, scope);
	if (index != ~0u) {
		const Compiler::Variable &variable = compiler.variables[index];
		// A named constant with both a value text and a length is a constant array;
		// parse_constant_array also takes a following [index].
		if (!variable.value.empty() && variable.length != ~0u) return parse_constant_array(index);
		// A named scalar or vector constant is substituted by its value text, which then resolves
		// like a literal.
		if (!variable.value.empty()) {
			ret.text = variable.value;
			return ret;
		}
		// With an initializer and the Constant decoration, the initializer id is the operand
		// itself; nothing is loaded.
		if (variable.initializer != ~0u && variable.decorations.get(Spirv::DecorationConstant) != nullptr) {
			// a specialization constant
			ret.id = variable.initializer;
			return ret;
		}
		bool pointer = false;
		// parse_variable consumes the member, component and index selectors it can follow and
		// reports through pointer whether id addresses memory or is already a value.
		uint32_t id = compiler.parse_variable(&s, name, function, scope, false, &pointer);
		// a bool member is held as an integer: read, it is a bool again
		auto as_bool = [&](uint32_t value) {
			// held_bools holds the ids of access chains and extracts that reach a bool member;
			// only those are converted, and other values pass unchanged.
			if (!compiler.held_bools.find(id)) return value;
			// The shape bits are kept and only the kind and width change, so a held member read as
			// a two-component unsigned vector becomes a two-component 32-bit bool vector.
			return convert(value, (flags_of(value) & ~(Compiler::TypeKindMask | Compiler::TypeWidthMask)) | Compiler::TypeBool | Compiler::Type32);
		};
		// A by-value result, such as a parameter read with constant indices, has no pointer, so
		// the operand cannot be written through.
		if (!pointer) {
			ret.id = as_bool(id);
			return ret;
		}
		// The loaded value is the operand, while pointer and variable index stay on it so that
		// keep_target and later writes can go back to the memory it came from.
		ret.id = as_bool(load(id));
		ret.pointer = id;
		ret.variable = index;
		return ret;
	}

	// A name that names no variable can only be a call or a constructor; parse_call reports
	// anything else.
	return parse_call(name);
}

// a number literal: a text, or a constant of the width its suffix gives
Operand ExpressionParser::parse_number(const char *p) {
	Operand ret;
	// Parser::readNumber fills ret.text and gives its length; the cursor moves past the digits
	// before any suffix letters are read.
	s = p + Parser::readNumber(p, ret.text);
	// the suffixes of the other widths: l (64-bit integers), s (16-bit
	// integers), lf (doubles) and hf (half floats)
	String suffix;
	while ((*s >= 'a' && *s <= 'z') || (*s >= 'A' && *s <= 'Z')) suffix.append(*s++);
	String text = ret.text;
	bool is_float = Parser::isFloat(text.get());
	String lower = suffix.tolower();
	String digits = text;
	String type;
	auto ends_with = [&](const char *tail) {
		uint32_t size = uint32_t(strlen(tail));
		return digits.size() > size && digits.substr(digits.size() - size).tolower() == tail;
	};
	// Floats accept only lf and hf, either at the end of the digits or as the separate suffix; any
	// other letters are an error.
	if (is_float) {
		if (ends_with("lf")) {
			digits = digits.substr(0, digits.size() - 2);
			type = "f64";
		} else if (ends_with("hf")) {
			digits = digits.substr(0, digits.size() - 2);
			type = "f16";
		} else if (lower == "hf") {
			type = "f16";
		} else if (lower == "lf") {
			type = "f64";
		} else if (!lower.empty()) {
			throwError("invalid suffix \"%s\" of %s\n", suffix.get(), text.get());
		}
	} else {
		// the letters of an integer's suffix are no hexadecimal digits
		while (digits.size() > 1 && strchr("uUlLsS", digits[digits.size() - 1]) != nullptr) {
			lower = String(digits.get() + digits.size() - 1, 1).tolower() + lower;
			digits = digits.substr(0, digits.size() - 1);
		}
		// A u anywhere marks the literal unsigned; what remains must be l, s or empty, so a suffix
		// such as "ll" or "lu l" is rejected.
		bool is_unsigned = lower.find('u') != ~0u;
		String width = lower.replace("u", "");
		uint32_t bits = 32;
		if (width == "l") type = is_unsigned ? "u64" : "i64";
		else if (width == "s") type = is_unsigned ? "u16" : "i16";
		else if (!width.empty()) throwError("invalid suffix \"%s\" of %s\n", suffix.get(), text.get());
		// bits is the width the literal is read at: 64 for l, 16 for s, otherwise 32.
		if (width == "l") bits = 64;
		else if (width == "s") bits = 16;
		// the bits as written, read as the literal's type: 4294967295 is the int -1
		uint64_t value = Compiler::get_literal_bits(digits, bits, text + suffix);
		// The bits are printed again as the literal's signed or unsigned type: 65535s prints as
		// -1, while 65535us stays 65535.
		if (is_unsigned) digits = String::fromu64(value);
		else if (bits == 64) digits = String::fromi64(int64_t(value));
		else if (bits == 32) digits = String::fromi64(int32_t(uint32_t(value)));
		else digits = String::fromi64(int16_t(uint16_t(value)));
		// Without a width suffix the literal stays as text, with a trailing u when unsigned, so
		// the context decides its final type.
		if (type.empty()) ret.text = digits + (is_unsigned ? "u" : "");
	}
	// A suffix that fixes a type makes a constant right away, and the text is cleared so the
	// operand is known only by its id.
	if (!type.empty()) {
		ret.text.clear();
		ret.id = compiler.parse_constant(type, digits.get());
	}
	return ret;
}

// A constant array is a constant, and so is its element at a constant
// index; indexed at run time, it is read from a private copy, made once.
Operand ExpressionParser::parse_constant_array(uint32_t index) {
	// The key "<index>:constant" in the global scope names the private copy, if one was made;
	// array_constants keeps the constant id per variable index, so the value text is parsed once.
	const Compiler::Variable &variable = compiler.variables[index];
	Operand ret;
	String key = String::format("%u:constant", index);
	String type = variable.type;
	uint32_t length = variable.length;
	const uint32_t *found = compiler.global_scope.variables.get(key);
	const uint32_t *cached = compiler.array_constants.get(index);
	if (found != nullptr) {
		// A private copy already exists: its initializer is the array constant, which is reused.
		ret.id = compiler.variables[*found].initializer;
	} else if (cached != nullptr) {
		ret.id = *cached;
	} else {
		// the value text is read once: the constant is kept for every
		// later use of the array
		String text = variable.value;
		Value value;
		compiler.parse_constant_expression(value, text.get(), scope, true);
		// The constant's type is the element type with its length appended, as "float[3]" for a
		// three-element float array.
		ret.id = compiler.add_constant(type + String::format("[%u]", length), value);
		compiler.array_constants.insert(index, ret.id);
	}
	// the whole array, and its length, are read from the constant
	const char *after = skip_spaces(s);
	if (*after != '[') return ret;
	String text;
	const char *next = after + Parser::readRegion(after, text, '[', ']');
	const char *t = text.get();
	// The index is a full expression parsed on its own, and it must use the whole bracketed text.
	uint32_t position = compiler.parse_expression(&t, String(), function, scope);
	if (*skip_spaces(t) != '\0') throwError("unexpected \"%s\"\n", t);
	s = next;
	// A constant index picks the element at compile time: from constant_tables when it holds the
	// element ids, otherwise through element, which folds a constant of a constant.
	if (const Value *index = compiler.constants.get(position)) {
		// an element of a table that no Value holds is a constant of its own
		const Array<uint32_t> *parts = compiler.constant_tables.get(ret.id);
		if (parts == nullptr || !is_integer(flags_of(position)) || !(flags_of(position) & Compiler::TypeScalar)) return element(ret, position);
		// Bounds are checked on the table size: a table of 3 with index 3 is an error.
		if (index->get_u64(0) >= parts->size()) throwError("index %llu is out of bounds\n", static_cast<unsigned long long>(index->get_u64(0)));
		ret = Operand();
		ret.id = (*parts)[uint32_t(index->get_u64(0))];
		return ret;
	}
	// An index known only at run time must be an integer scalar, since it becomes an access chain
	// index.
	if (!is_integer(flags_of(position)) || !(flags_of(position) & Compiler::TypeScalar)) throwError("invalid index of %s type\n", type_name_of(position).get());
	uint32_t whole = ret.id;
	// an index that reads the same array at run time has made the copy
	found = compiler.global_scope.variables.get(key);
	uint32_t copy = found != nullptr ? *found : ~0u;
	if (copy == ~0u) {
		// The copy is a private global initialized with the whole constant, marked used and
		// registered under key, so that every later run-time index of this array reads the same
		// copy.
		uint32_t variable_index = compiler.add_variable(String(), type, length, StoragePrivate, compiler.global_scope);
		Compiler::Variable &record = compiler.variables[variable_index];
		record.name = String::format("_k%u", index);
		record.initializer = whole;
		record.used = true;
		// The copy's id gets the array type and length as its target, which add_pointer_type and
		// later reads depend on.
		compiler.add_target(record.id, compiler.add_type(type, length, &compiler.global_scope), length);
		compiler.global_scope.variables.insert(key, variable_index);
		copy = variable_index;
	}
	// element_type gives the element type from the constant's array type.
	uint32_t element = element_type(compiler, compiler.get_target_type(whole));
	uint32_t pointer = compiler.next_id++;
	// The access chain reaches the element of the private copy at the run-time index, through a
	// pointer of Private storage.
	compiler.add_function_opcode(function, OpAccessChain, {compiler.add_pointer_type(element, ~0u, StoragePrivate), pointer, compiler.variables[copy].id, position});
	compiler.add_target(pointer, element);
	// A non-uniform index makes the pointer non-uniform too.
	if (compiler.is_non_uniform(position)) compiler.set_non_uniform(pointer);
	ret = Operand();
	// Only the loaded value is returned, with no pointer, so an element of a constant array cannot
	// be written.
	ret.id = load(pointer);
	return ret;
}

// a call of a function or a constructor by its name
Operand ExpressionParser::parse_call(const String &name) {
	Operand ret;
	// The lookup order is shader functions, then external, then internal functions, then built-in
	// type names, then structures. A function name counts only when a parenthesis follows it.
	if (compiler.function_names.get(name) != nullptr && *skip_spaces(s) == '(') {
		s = skip_spaces(s);
		String arguments = read_arguments(s);
		ret.id = compiler.parse_shader_function(arguments.get(), name, function, scope);
		return ret;
	}
	if (compiler.external_functions.find(name) && *skip_spaces(s) == '(') {
		s = skip_spaces(s);
		String arguments = read_arguments(s);
		ret.id = compiler.parse_external_function(arguments.get(), name, function, scope);
		return ret;
	}
	if (compiler.internal_functions.find(name) && *skip_spaces(s) == '(') {
		s = skip_spaces(s);
		String arguments = read_arguments(s);
		ret.id = compiler.parse_internal_function(arguments.get(), name, function, scope);
		// An internal function that gives ~0u produces no value and cannot be used inside an
		// expression.
		if (ret.id == ~0u) throwError("\"%s\" function has no value\n", name.get());
		return ret;
	}
	// A built-in name that reaches this point is not followed by an argument list; it is reported
	// as not supported.
	if (compiler.internal_functions.find(name) || compiler.external_functions.find(name)) {
		throwError("\"%s\" built-in function is not supported yet\n", name.get());
	}
	// glsl_types maps a source type name to the name the compiler uses. An optional [n] makes it
	// an array type, and an empty [] leaves parse_array_constructor to count the elements. s has
	// already been moved past spaces after the name.
	if (const char *const *type = compiler.glsl_types.get(name)) {
		String type_name = *type;
		if (*s == '[') {
			String length;
			s += Parser::readRegion(s, length, '[', ']');
			type_name.append('[').append(length).append(']');
			s = skip_spaces(s);
		}
		String arguments = read_arguments(s);
		ret.id = compiler.parse_type_constructor(arguments.get(), type_name, function, scope);
		return ret;
	}
	uint32_t structure = compiler.find_structure(name, scope);
	// A structure name followed by brackets is an array of structures; it goes through the array
	// path of parse_type_constructor.
	if (structure != ~0u && *s == '[') {
		// an array of structures
		String length;
		s += Parser::readRegion(s, length, '[', ']');
		s = skip_spaces(s);
		String arguments = read_arguments(s);
		ret.id = compiler.parse_type_constructor(arguments.get(), name + "[" + length + "]", function, scope);
		return ret;
	}
	if (structure != ~0u) {
		String arguments = read_arguments(s);
		// The structure's own type id is passed, and the constructor matches each argument to a
		// member in order.
		ret.id = compiler.parse_structure_constructor(arguments.get(), compiler.structures[structure].id, function, scope);
		return ret;
	}
	// A name followed by an argument list is either a built-in known to be unsupported or an
	// unknown function; without one, it is an unknown name.
	if (*skip_spaces(s) == '(') {
		if (CompilerBits::is_unsupported_builtin(name.get())) throwError("\"%s\" built-in function is not supported\n", name.get());
		throwError("unknown function \"%s\"\n", name.get());
	}
	throwError("unexpected \"%s\"\n", name.get());
}

// Applies member, swizzle, length() and index selectors repeatedly, left to right, so a chain such
// as m[1].xy[0] is one loop of three steps.
Operand ExpressionParser::parse_postfix(Operand operand) {
	for (;;) {
		const char *p = skip_spaces(s);
		// A dot followed by a digit is not taken as a selector.
		if (*p == '.' && !(p[1] >= '0' && p[1] <= '9')) {
			String name;
			s = p + 1;
			s += Parser::readName(s, name);
			// length() takes no arguments. Its value is the target length of an array, the column
			// count of a matrix or the size of a vector; a vec3 gives 3. Zero or ~0u means it has
			// no length.
			if (name == "length") {
				s = skip_spaces(s);
				String arguments = read_arguments(s);
				if (*skip_spaces(arguments.get()) != '\0') throwError("unknown array function %s(%s)\n", name.get(), arguments.get());
				uint32_t id = resolve(operand, String());
				uint32_t flags = flags_of(id);
				uint32_t length = 0;
				if (flags & Compiler::TypeRuntimeArray) length = compiler.get_target_length(id);
				else if (flags & Compiler::TypeMatrixMask) length = Compiler::get_column_count(flags);
				else if (flags & Compiler::TypeVectorMask) length = Compiler::get_vector_size(flags);
				if (length == 0 || length == ~0u) throwError("invalid operator %s for %s\n", type_names[Swizzle], type_name_of(id).get());
				operand = Operand();
				// The length becomes literal text so it can resolve to whatever integer type the
				// context wants.
				operand.text = String::format("%u", length);
				continue;
			}
			operand = swizzle(operand, name);
			continue;
		}
		if (*p == '[') {
			String text;
			// The bracketed text is parsed as an expression of its own and must be used up
			// entirely; element then checks its type and bounds.
			s = p + Parser::readRegion(p, text, '[', ']');
			const char *t = text.get();
			uint32_t index = compiler.parse_expression(&t, String(), function, scope);
			if (*skip_spaces(t) != '\0') throwError("unexpected \"%s\"\n", t);
			operand = element(operand, index);
			continue;
		}
		return operand;
	}
}

// a swizzle of a vector in memory that names each component once can be
// written: the result keeps the pointer, and the components as its mask
void ExpressionParser::keep_target(const Operand &operand, const Array<uint32_t> &indices, Operand &result) {
	// The result can be written only when the operand came from memory and that memory holds a
	// plain vector, not a matrix or array.
	if (operand.pointer == ~0u) return;
	uint32_t flags = compiler.get_target_flags(compiler.get_target_type(operand.pointer));
	if (!(flags & Compiler::TypeVectorMask) || (flags & (Compiler::TypeMatrixMask | Compiler::TypeRuntimeArray))) return;
	Array<uint32_t> mask;
	for (uint32_t i = 0; i < indices.size(); i++) {
		// Components map through the operand's own mask when it has one: the mask {2,0,1} of v.zxy
		// followed by .xy gives {2,0}.
		uint32_t component = operand.mask.size() ? operand.mask[indices[i]] : indices[i];
		for (uint32_t j = 0; j < mask.size(); j++) {
			// A component named twice, as in v.xx, leaves the result without a pointer, so it
			// cannot be assigned.
			if (mask[j] == component) return;
		}
		mask.append(component);
	}
	result.pointer = operand.pointer;
	result.variable = operand.variable;
	result.mask = mask;
}

Operand ExpressionParser::swizzle(Operand &operand, const String &name) {
	// The operand is resolved to an id first, so a literal text gets its default type before its
	// flags are read.
	uint32_t id = resolve(operand, String());
	uint32_t flags = flags_of(id);
	Operand ret;
	if (flags & Compiler::TypeStructure) {
		uint32_t structure = compiler.get_structure(compiler.get_target_type(id));
		const Compiler::Structure &record = compiler.structures[structure];
		const uint32_t *member = record.scope.variables.get(name);
		if (member == nullptr) throwError("can't find \"%s\" member in \"%s\" structure\n", name.get(), record.name.get());
		// The member's position is its place in record.members; it is the literal of
		// OpCompositeExtract, and the result takes the member's target record.
		uint32_t position = 0;
		while (position < record.members.size() && record.members[position] != *member) position++;
		const Compiler::Target *target = compiler.targets.get(compiler.variables[*member].id);
		if (target == nullptr) throwError("can't find \"%s\" member in \"%s\" structure\n", name.get(), record.name.get());
		ret.id = compiler.next_id++;
		compiler.add_function_opcode(function, OpCompositeExtract, {target->type, ret.id, id, position});
		compiler.targets.insert(ret.id, *target);
		return ret;
	}
	// Swizzles apply only to scalars and plain vectors.
	if ((flags & (Compiler::TypeScalar | Compiler::TypeVectorMask)) == 0 || (flags & (Compiler::TypeMatrixMask | Compiler::TypeRuntimeArray))) {
		throwError("invalid operator %s for %s\n", type_names[Swizzle], type_name_of(id).get());
	}
	// A scalar counts as size 1, so only letters with index 0 pass; f.xxx is valid and is made as
	// a splat.
	uint32_t size = (flags & Compiler::TypeScalar) ? 1 : Compiler::get_vector_size(flags);
	Array<uint32_t> indices;
	for (uint32_t i = 0; i < name.size(); i++) {
		uint32_t index = Compiler::get_swizzle_index(name[i]);
		// Each letter must be within the vector: .z on a two-component vector gives index 2, which
		// is not below 2 and is refused.
		if (index >= size) throwError("invalid swizzle \"%s\" for %s\n", name.get(), type_name_of(id).get());
		indices.append(index);
	}
	// An empty selector or one of more than four letters is refused.
	if (indices.size() < 1 || indices.size() > 4) throwError("invalid swizzle size %u\n", indices.size());
	uint32_t base = flags & (Compiler::TypeKindMask | Compiler::TypeWidthMask);
	if (indices.size() == 1) {
		// A single letter on a scalar returns the operand unchanged, keeping any pointer and mask.
		if (flags & Compiler::TypeScalar) return operand;
		ret.id = compiler.add_shuffle(function, compiler.add_type(base | Compiler::TypeScalar), id, indices);
		keep_target(operand, indices, ret);
		return ret;
	}
	uint32_t vector = indices.size() == 2 ? Compiler::TypeVector2 : indices.size() == 3 ? Compiler::TypeVector3 : Compiler::TypeVector4;
	uint32_t type = compiler.add_type(base | vector);
	// A scalar swizzle of several letters can only repeat its one component, so a splat gives the
	// same value as a shuffle.
	if (flags & Compiler::TypeScalar) ret.id = compiler.add_splat(function, type, id);
	else ret.id = compiler.add_shuffle(function, type, id, indices);
	keep_target(operand, indices, ret);
	return ret;
}

Operand ExpressionParser::element(Operand &operand, uint32_t index) {
	// The element type is found from the kind of composite: the element of an array, the column
	// vector of a matrix, or the component scalar of a vector; anything else cannot be indexed.
	uint32_t id = resolve(operand, String());
	uint32_t flags = flags_of(id);
	uint32_t type = compiler.get_target_type(id);
	if (!is_integer(flags_of(index)) || !(flags_of(index) & Compiler::TypeScalar)) throwError("invalid index of %s type\n", type_name_of(index).get());
	uint32_t element = ~0u;
	if (flags & Compiler::TypeRuntimeArray) element = element_type(compiler, type);
	else if (flags & Compiler::TypeMatrixMask) element = compiler.add_type(flags & ~uint32_t(Compiler::TypeMatrixMask | Compiler::TypeRowMajor));
	else if (flags & Compiler::TypeVectorMask) element = compiler.add_type((flags & (Compiler::TypeKindMask | Compiler::TypeWidthMask)) | Compiler::TypeScalar);
	if (element == ~0u) throwError("invalid index of %s type\n", type_name_of(id).get());
	Operand ret;
	if (const Value *value = compiler.constants.get(index)) {
		uint64_t position = value->get_u64(0);
		// For a constant index the bound is the array length, the column count or the vector size:
		// m[3] on a three-column matrix is out of bounds.
		uint32_t count = (flags & Compiler::TypeRuntimeArray) ? compiler.get_target_length(id)
			: (flags & Compiler::TypeMatrixMask) ? Compiler::get_column_count(flags) : Compiler::get_vector_size(flags);
		if (position >= count) throwError("index %llu is out of bounds\n", static_cast<unsigned long long>(position));
		// of a constant, a constant
		if (const Value *whole = compiler.constants.get(id)) {
			uint32_t width = compiler.get_target_components(element);
			// The slice is taken only when the constant's Value holds it. For a 2x2 constant of 4
			// components, position 1 with a width of 2 gives components 2 and 3.
			if (width != 0 && whole->count >= (position + 1) * width) {
				ret.id = compiler.add_constant(compiler.get_target_type_name(element), Value(*whole, uint32_t(position) * width, width));
				return ret;
			}
		}
		// A constant index on a value that is not constant becomes OpCompositeExtract with the
		// position as a literal.
		ret.id = compiler.next_id++;
		compiler.add_function_opcode(function, OpCompositeExtract, {element, ret.id, id, uint32_t(position)});
		compiler.add_target(ret.id, element);
		return ret;
	}
	// A plain vector indexed at run time uses OpVectorExtractDynamic, which needs no memory.
	if ((flags & Compiler::TypeVectorMask) && !(flags & (Compiler::TypeMatrixMask | Compiler::TypeRuntimeArray))) {
		ret.id = result_id(element);
		compiler.add_function_opcode(function, OpVectorExtractDynamic, {element, ret.id, id, index});
		return ret;
	}
	// a value indexed at run time goes through memory
	uint32_t temporary = local_variable(type, compiler.get_target_length(id));
	store(temporary, id);
	uint32_t pointer = compiler.next_id++;
	compiler.add_function_opcode(function, OpAccessChain, {compiler.add_pointer_type(element, ~0u, Spirv::StorageFunction), pointer, temporary, index});
	compiler.add_target(pointer, element);
	ret.id = load(pointer);
	return ret;
}

} // namespace Expressions

// Reads a variable and its selectors at *cursor into one access chain. It returns a pointer, or a
// value when pointer is set false, and advances *cursor past the selectors used. write marks a
// target of assignment, which makes the write checks apply.
uint32_t Compiler::parse_variable(const char **cursor, const String &name, Function &function, Scope *scope, bool write, bool *pointer) {
	uint32_t index = find_variable(name, scope);
	if (index == ~0u) throwError("unknown variable %s\n", name.get());
	const char *s = *cursor;

	// the base and what it holds
	Variable *variable = &variables[index];
	// A parameter is a value, not memory, unless it is written or indexed at run time; members of
	// blocks are never read by value.
	bool by_value = !write && variable->parameter != ~0u && variable->structure == ~0u;
	uint32_t base = variable->id;
	uint32_t storage = variable->storage;
	uint32_t type = get_target_type(variable->id);
	uint32_t length = variable->length;
	WordStack<16> indices;
	bool constant_indices = true;
	// whether what is reached is a bool member, held as an integer
	bool held = variable->structure != ~0u && variable->held_bool;

	// a member of an anonymous block is reached through the block
	if (variable->structure != ~0u) {
		const Structure &structure = structures[variable->structure];
		if (structure.variable == ~0u) throwError("unknown interface block\n");
		uint32_t position = 0;
		while (position < structure.members.size() && structure.members[position] != index) position++;
		indices.append(add_constant("u32", position));
		const Variable &instance = variables[structure.variable];
		base = instance.id;
		storage = instance.storage;
	}
	// A global whose storage is ~0u, and any constant, is refused as the target of a write.
	if (write && variable->scope == &global_scope && storage == ~0u) throwError("can't write to global variable\n");
	if (write && variable->decorations.get(Spirv::DecorationConstant) != nullptr) throwError("can't write to constant \"%s\"\n", name.get());

	for (;;) {
		const char *p = Expressions::skip_spaces(s);
		uint32_t flags = get_target_flags(type);
		if (*p == '.' && Expressions::starts_name(p[1])) {
			String selector;
			const char *q = p + 1 + Parser::readName(p + 1, selector);
			// A member selector applies only to a single structure, not to an array of them. The
			// chain gets the member's position, and the type, length and held-bool state now
			// follow the member.
			if ((flags & TypeStructure) && !(flags & TypeRuntimeArray) && length == ~0u) {
				uint32_t structure_index = get_structure(type);
				const Structure &structure = structures[structure_index];
				const uint32_t *member = structure.scope.variables.get(selector);
				if (member == nullptr) throwError("can't find \"%s\" member in \"%s\" structure\n", selector.get(), structure.name.get());
				uint32_t position = 0;
				while (position < structure.members.size() && structure.members[position] != *member) position++;
				indices.append(add_constant("u32", position));
				const Variable &record = variables[*member];
				held = record.held_bool;
				type = get_target_type(record.id);
				length = record.length;
				s = q;
				continue;
			}
			// A single-letter swizzle of a vector becomes one more index, so v.y can be addressed
			// and written. Longer swizzles end the chain and are left to the caller.
			if ((flags & TypeVectorMask) && !(flags & (TypeMatrixMask | TypeRuntimeArray)) && length == ~0u && selector.size() == 1) {
				uint32_t component = get_swizzle_index(selector[0]);
				if (component >= get_vector_size(flags)) throwError("invalid swizzle \"%s\" for %s\n", selector.get(), get_type_name(flags).get());
				indices.append(add_constant("u32", component));
				type = add_type((flags & (TypeKindMask | TypeWidthMask)) | TypeScalar);
				s = q;
				continue;
			}
			if (write && length != ~0u && selector == "length") throwError("can't write to the length of \"%s\"\n", name.get());
			// The length of a sized array is an i32 constant and ends the selector chain: for
			// float a[4], a.length() gives 4.
			if (length != ~0u && length != 0 && selector == "length") {
				// the length of a sized array is a constant
				const char *r = Expressions::skip_spaces(q);
				String arguments;
				r += Parser::readRegion(r, arguments, '(', ')');
				if (*Expressions::skip_spaces(arguments.get()) != '\0') throwError("unknown array function %s(%s)\n", selector.get(), arguments.get());
				*cursor = r;
				if (pointer != nullptr) *pointer = false;
				return add_constant("i32", length);
			}
			// A length of 0 marks a runtime array, whose length is read at run time.
			if (length == 0 && selector == "length") {
				uint32_t ret = add_runtime_length(function, name, base, indices, q, cursor);
				if (pointer != nullptr) *pointer = false;
				return ret;
			}
			break;
		}
		// Brackets are an index only on arrays, vectors and matrices; otherwise the chain ends and
		// the bracket is left for the caller.
		if (*p == '[' && (length != ~0u || (flags & (TypeVectorMask | TypeMatrixMask)))) {
			String text;
			const char *q = p + Parser::readRegion(p, text, '[', ']');
			const char *t = text.get();
			uint32_t id = parse_expression(&t, String(), function, scope);
			if (*Expressions::skip_spaces(t) != '\0') throwError("unexpected \"%s\"\n", t);
			uint32_t index_flags = get_target_flags(id);
			if (!is_integer(index_flags) || !(index_flags & TypeScalar)) throwError("invalid index of %s type\n", get_target_type_name(id).get());
			if (const Value *value = constants.get(id)) {
				// A constant index is checked against the array length, the column count or the
				// vector size. A negative signed index reads as a huge unsigned value, so a[-1] on
				// a four-element array fails here too.
				uint64_t bound = length != ~0u ? length : (flags & TypeMatrixMask) ? get_column_count(flags) : get_vector_size(flags);
				if (bound != 0 && value->get_u64(0) >= bound) throwError("index %llu is out of bounds\n", static_cast<unsigned long long>(value->get_u64(0)));
				// a runtime array has no bound, but no negative index either
				if (bound == 0 && (index_flags & TypeInt) && value->get_i64(0) < 0) {
					throwError("index %lld is out of bounds\n", static_cast<long long>(value->get_i64(0)));
				}
			} else {
				constant_indices = false;
			}
			indices.append(id);
			// After an array index the type is the element type and length becomes ~0u, so another
			// bracket must index a vector or matrix.
			if (length != ~0u) {
				type = element_type(*this, get_target_type(type) == type ? add_type(get_target_type_name(type), length, &global_scope) : type);
				if (type == ~0u) type = get_target_type(add_type(get_target_type_name(variable->id), length, &global_scope));
				length = ~0u;
			} else if (flags & TypeMatrixMask) {
				// Indexing a matrix gives its column vector; indexing a vector gives a scalar of
				// its kind and width.
				type = add_type(flags & ~uint32_t(TypeMatrixMask | TypeRowMajor));
			} else {
				type = add_type((flags & (TypeKindMask | TypeWidthMask)) | TypeScalar);
			}
			s = q;
			continue;
		}
		break;
	}
	*cursor = s;

	// The access checks run after the whole chain is read, with the storage of the base, which for
	// a block member is the block's.
	check_variable_access(name, index, base, storage, write);

	// a parameter passed by value becomes a variable of its own when it is
	// written or indexed at run time
	if (variable->parameter != ~0u && variable->structure == ~0u && (write || !constant_indices)) {
		by_value = false;
		uint32_t copy = copy_parameter(index);
		if (copy != ~0u) base = copy;
	}

	if (pointer != nullptr) *pointer = !by_value;
	// With no selectors the base is returned as it is: the variable's pointer, or the parameter's
	// value.
	if (indices.size() == 0) return base;
	// A by-value read needs every index to be constant, since OpCompositeExtract takes literal
	// indices. Held-bool results are recorded here too, so as_bool converts them.
	if (by_value) {
		Array<uint32_t> literals;
		for (uint32_t i = 0; i < indices.size(); i++) {
			const Value *value = constants.get(indices[i]);
			if (value == nullptr) throwError("invalid composite constant");
			literals.append(uint32_t(value->get_u64(0)));
		}
		uint32_t id = next_id++;
		add_function_opcode(function, Spirv::OpCompositeExtract, {type, id, base}, literals);
		add_target(id, type, length);
		if (held) held_bools.insert(id);
		return id;
	}
	return add_access_chain(function, type, length, storage, base, indices, held);
}

// the length of a runtime array, the last member of a buffer block, from
// the text after ".length" (at q)
uint32_t Compiler::add_runtime_length(Function &function, const String &name, uint32_t base, const Array<uint32_t> &indices, const char *q, const char **cursor) {
	const String selector("length");
	const char *r = Expressions::skip_spaces(q);
	String arguments;
	r += Parser::readRegion(r, arguments, '(', ')');
	if (indices.size() == 0 || *Expressions::skip_spaces(arguments.get()) != '\0') throwError("unknown array function %s(%s)\n", selector.get(), arguments.get());
	const Value *member = constants.get(indices[indices.size() - 1]);
	// the array must end the block itself
	if (indices.size() > 1) throwError("length of nested runtime array \"%s\" is not supported\n", name.get());
	uint32_t block = base;
	uint32_t u32 = add_type("u32");
	uint32_t id = next_id++;
	// OpArrayLength gives a u32, which is bitcast to i32 because length() is signed, the same as
	// the constant length of sized arrays.
	add_function_opcode(function, Spirv::OpArrayLength, {u32, id, block, uint32_t(member->get_u64(0))});
	add_target(id, u32);
	uint32_t i32 = add_type("i32");
	uint32_t ret = add_unary_operation(function, Spirv::OpBitcast, i32, id);
	*cursor = r;
	return ret;
}

// refuses the reads and writes that the storage of a variable forbids
void Compiler::check_variable_access(const String &name, uint32_t index, uint32_t base, uint32_t storage, bool write) {
	if (storage == Spirv::StorageStorageBuffer || storage == Spirv::StorageUniform) {
		// The decorations are read from the variable that records maps base to, if any, and
		// otherwise from the variable named.
		const Variable &holder = variables[records.get(base) ? *records.get(base) : index];
		if (write && holder.decorations.get(Spirv::DecorationNonWritable)) throwError("can't write to readonly buffer\n");
		if (!write && holder.decorations.get(Spirv::DecorationNonReadable)) throwError("can't read from writeonly buffer\n");
	}
	// hit attributes are written by intersection shaders alone, task payloads by task shaders
	if (write && storage == Spirv::StorageHitAttribute && execution_model != Spirv::ModelIntersection) throwError("can't write to \"%s\"\n", name.get());
	if (write && storage == Spirv::StorageTaskPayloadWorkgroup && execution_model == Spirv::ModelMesh) throwError("can't write to \"%s\"\n", name.get());
	// These storage classes refuse writes whatever the decorations of the variable.
	if (write && (storage == Spirv::StorageUniform || storage == Spirv::StorageUniformConstant || storage == Spirv::StorageInput || storage == Spirv::StoragePushConstant)) {
		throwError("can't write to \"%s\"\n", name.get());
	}
}

// the variable of its own of a parameter passed by value (made at the
// first need): its id
uint32_t Compiler::copy_parameter(uint32_t index) {
	// Returns ~0u when the variable is not a parameter of the function it names, so the caller
	// keeps the parameter itself.
	Variable *variable = &variables[index];
	Function &owner = functions[variable->function];
	for (uint32_t i = 0; i < owner.parameters.size(); i++) {
		Parameter &parameter = owner.parameters[i];
		if (parameter.variable != index) continue;
		if (parameter.copy == ~0u) {
			Scope *holder = variable->scope != nullptr ? variable->scope : &owner.scope;
			// The parameter is renamed _a<index> and its name removed from the scope, so a new
			// local takes the original name and every later lookup of that name finds the local
			// copy.
			String original = variable->name;
			holder->variables.remove(original);
			variable->name = String::format("_a%u", index);
			uint32_t copy = add_variable(original, variable->type, variable->length, Spirv::StorageFunction, *holder);
			// variables is indexed again after add_variable, so no pointer taken into it before
			// the call is used.
			variable = &variables[index];
			Variable &local = variables[copy];
			local.function = variable->function;
			local.used = true;
			// The local joins owner.locals and gets the parameter's type and length;
			// parameter.copy keeps its id, so later calls return it without making another.
			owner.locals.append(copy);
			add_target(local.id, get_target_type(variable->id), variable->length);
			parameter.copy = local.id;
		}
		return parameter.copy;
	}
	return ~0u;
}

// the pointer reached from base through indices, with the capabilities
// and decorations of indexing resources at run time
uint32_t Compiler::add_access_chain(Function &function, uint32_t type, uint32_t length, uint32_t storage, uint32_t base, const Array<uint32_t> &indices, bool held) {
	uint32_t id = next_id++;
	Array<uint32_t> chain;
	bool non_uniform = false;
	bool dynamic = false;
	// dynamic is set by any index that is not a constant, and non_uniform by any index with the
	// NonUniform decoration.
	for (uint32_t i = 0; i < indices.size(); i++) {
		chain.append(indices[i]);
		non_uniform = non_uniform || is_non_uniform(indices[i]);
		dynamic = dynamic || constants.get(indices[i]) == nullptr;
	}
	add_function_opcode(function, Spirv::OpAccessChain, {add_pointer_type(type, length, storage), id, base}, chain);
	add_target(id, type, length);
	if (held) held_bools.insert(id);
	uint32_t flags = get_target_flags(type);
	// A resource of UniformConstant storage is a texel buffer when its flags have TypeImageBuffer,
	// and storage-like when it is neither a texture nor sampled; these pick the capabilities
	// below.
	bool texel_buffer = storage == Spirv::StorageUniformConstant && (flags & TypeImageBuffer) != 0;
	bool storage_image = storage == Spirv::StorageUniformConstant && !(flags & TypeTexture) && !(flags & TypeSampled);
	// texel buffers indexed at run time need capabilities of their own
	if (dynamic && texel_buffer) capabilities.insert(storage_image ? 5305u : 5304u); // StorageTexelBuffer / UniformTexelBuffer ArrayDynamicIndexing
	if (non_uniform) {
		// the resource reached by an index that differs between invocations:
		// the pointer, and what is loaded through it, say so
		set_non_uniform(id);
		if (storage == Spirv::StorageUniformConstant) {
			if (storage_image) capabilities.insert(texel_buffer ? 5312u : 5309u); // StorageTexelBuffer / StorageImage ArrayNonUniformIndexing
			else capabilities.insert(texel_buffer ? 5311u : 5307u);              // UniformTexelBuffer / SampledImage ArrayNonUniformIndexing
		} else if (storage == Spirv::StorageUniform) {
			capabilities.insert(Spirv::CapabilityUniformBufferArrayNonUniformIndexing);
		} else if (storage == Spirv::StorageStorageBuffer) {
			capabilities.insert(Spirv::CapabilityStorageBufferArrayNonUniformIndexing);
		}
	}
	return id;
}

// the NonUniform decoration
bool Compiler::is_non_uniform(uint32_t id) const {
	const Map<uint32_t, uint32_t> *list = decorations.get(id);
	return list != nullptr && list->get(DecorationNonUniform) != nullptr;
}

void Compiler::set_non_uniform(uint32_t id) {
	Map<uint32_t, uint32_t> *list = decorations.get(id);
	// Each id has a map from decoration to operand; ~0u is stored as the operand of NonUniform. A
	// map is made for the id on first use, and an existing decoration is not added twice.
	if (list == nullptr) list = &decorations.insert(id, Map<uint32_t, uint32_t>())->value;
	if (list->get(DecorationNonUniform) == nullptr) list->insert(DecorationNonUniform, ~0u);
	capabilities.insert(Spirv::CapabilityShaderNonUniform);
}

void Compiler::check_write(uint32_t index) {
	// An index outside variables, such as ~0u for an operand that names no variable, is not
	// checked.
	if (index >= variables.size()) return;
	const Variable &variable = variables[index];
	if (variable.decorations.get(Spirv::DecorationConstant) != nullptr) throwError("can't write to constant \"%s\"\n", variable.name.get());
	// a member of an anonymous block is written through the block
	const Variable *holder = &variable;
	// For a member of an anonymous block, storage and NonWritable are read from the block
	// instance, as parse_variable does for writes.
	if (variable.structure != ~0u && structures[variable.structure].variable != ~0u) holder = &variables[structures[variable.structure].variable];
	uint32_t storage = holder->storage;
	if (storage == ~0u && variable.scope == &global_scope) throwError("can't write to global variable\n");
	if (storage == Spirv::StorageUniform || storage == Spirv::StorageUniformConstant || storage == Spirv::StorageInput || storage == Spirv::StoragePushConstant) {
		throwError("can't write to \"%s\"\n", variable.name.get());
	}
	if (holder->decorations.get(Spirv::DecorationNonWritable) != nullptr) throwError("can't write to readonly buffer\n");
	// hit attributes are written by intersection shaders alone, task payloads by task shaders
	if (storage == Spirv::StorageHitAttribute && execution_model != Spirv::ModelIntersection) throwError("can't write to \"%s\"\n", variable.name.get());
	if (storage == Spirv::StorageTaskPayloadWorkgroup && execution_model == Spirv::ModelMesh) throwError("can't write to \"%s\"\n", variable.name.get());
}

// Runs in order: the target with its selectors via parse_variable(write=true), an optional write
// mask, the operator, the right side, and the write through parser.write. Returns the target
// pointer and moves *cursor past the statement text it used.
uint32_t Compiler::parse_assignment(const char **cursor, const String &name, Function &function, Scope *scope) {
	DepthGuard guard(*this);
	const char *s = *cursor;
	Expressions::ExpressionParser parser(*this, s, function, scope);
	uint32_t target = parse_variable(&s, name, function, scope, true);
	uint32_t type = get_target_type(target);
	uint32_t flags = get_target_flags(type);

	// a write mask
	Array<uint32_t> mask;
	const char *p = Expressions::skip_spaces(s);
	if (*p == '.' && Expressions::starts_name(p[1])) {
		String letters;
		s = p + 1 + Parser::readName(p + 1, letters);
		// A write mask applies only to vectors; for any other type size is 0, so every letter
		// fails. A letter named twice, as in v.xx = ..., is refused.
		uint32_t size = (flags & TypeVectorMask) && !(flags & TypeMatrixMask) ? get_vector_size(flags) : 0;
		for (uint32_t i = 0; i < letters.size(); i++) {
			uint32_t component = get_swizzle_index(letters[i]);
			if (component >= size) throwError("invalid swizzle \"%s\" for %s\n", letters.get(), get_target_type_name(type).get());
			for (uint32_t j = 0; j < mask.size(); j++) {
				if (mask[j] == component) throwError("invalid swizzle \"%s\" for %s\n", letters.get(), get_target_type_name(type).get());
			}
			mask.append(component);
		}
		if (mask.size() < 1 || mask.size() > 4) throwError("invalid swizzle size %u\n", mask.size());
		// a swizzle of the swizzle picks among its components
		for (p = Expressions::skip_spaces(s); *p == '.' && Expressions::starts_name(p[1]); p = Expressions::skip_spaces(s)) {
			s = p + 1 + Parser::readName(p + 1, letters);
			Array<uint32_t> picked;
			for (uint32_t i = 0; i < letters.size(); i++) {
				uint32_t component = get_swizzle_index(letters[i]);
				if (component >= mask.size()) throwError("invalid swizzle \"%s\" for %s\n", letters.get(), get_target_type_name(type).get());
				for (uint32_t j = 0; j < picked.size(); j++) {
					if (picked[j] == mask[component]) throwError("invalid swizzle \"%s\" for %s\n", letters.get(), get_target_type_name(type).get());
				}
				picked.append(mask[component]);
			}
			if (picked.size() < 1 || picked.size() > 4) throwError("invalid swizzle size %u\n", picked.size());
			mask = picked;
		}
	}
	uint32_t value_type = type;
	if (mask.size()) {
		// With a mask the value written is a scalar or a vector of the target's kind, sized by the
		// mask: .xz of a vec4 takes a two-component value.
		uint32_t base = flags & (TypeKindMask | TypeWidthMask);
		value_type = add_type(mask.size() == 1 ? base | TypeScalar
			: base | (mask.size() == 2 ? TypeVector2 : mask.size() == 3 ? TypeVector3 : TypeVector4));
	}
	uint32_t value_flags = get_target_flags(value_type);

	// the operator
	p = Expressions::skip_spaces(s);
	static const struct {
		const char *text;
		Expressions::Kind kind;
	} operators[] = {{"<<=", Expressions::ShiftLeft}, {">>=", Expressions::ShiftRight}, {"++", Expressions::Add}, {"--", Expressions::Sub},
		{"*=", Expressions::Mul}, {"/=", Expressions::Div}, {"%=", Expressions::Mod}, {"+=", Expressions::Add}, {"-=", Expressions::Sub},
		{"&=", Expressions::BitwiseAnd}, {"^=", Expressions::BitwiseXor}, {"|=", Expressions::BitwiseOr}, {"=", Expressions::Assign}};
	// The table is searched in order, so the three-character operators and ++ and -- are matched
	// before the two-character ones. A lone = followed by = is skipped, so == is not taken as an
	// assignment.
	Expressions::Kind op = Expressions::Unknown;
	bool step = false;
	for (const auto &row : operators) {
		size_t length = strlen(row.text);
		if (strncmp(p, row.text, length) == 0 && !(length == 1 && p[1] == '=')) {
			op = row.kind;
			step = (row.text[0] == row.text[1] && (row.text[0] == '+' || row.text[0] == '-'));
			s = p + length;
			break;
		}
	}
	if (op == Expressions::Unknown) throwError("expression statements other than assignments, increments and calls are not supported\n");

	// the right side
	Expressions::Operand right;
	// ++ and -- use a literal one, "1.0" for floats and "1" for integers; bools, structures and
	// arrays cannot be stepped.
	if (step) {
		if (!(value_flags & (TypeFloat | TypeUint | TypeInt)) || (value_flags & (TypeBool | TypeStructure | TypeRuntimeArray))) throwError("unknown operator\n");
		right.text = (value_flags & TypeFloat) ? String("1.0") : String("1");
	} else {
		right = parser.parse_assignment();
		const char *q = Expressions::skip_spaces(s);
		// The right side must end the statement: nothing, ';' or ',' may follow it.
		if (*q != '\0' && *q != ';' && *q != ',') throwError("unexpected \"%s\"\n", String(q).substr(0, 32).get());
	}

	uint32_t value = ~0u;
	if (op == Expressions::Assign) {
		// The right side is resolved to the name of the value type and fitted to it, so a literal
		// text takes the target's type.
		value = parser.fit(parser.resolve(right, get_target_type_name(value_type)), value_type);
	} else {
		Expressions::Operand old;
		// A compound operator reads the old value, narrowed to the masked components, and combines
		// it with the right side.
		old.id = parser.load(target);
		if (mask.size()) old.id = add_shuffle(function, value_type, old.id, mask);
		// A float product is fitted as computed, without resolving to the target's type name, so
		// that a matrix on the right side can transform the old value.
		if ((value_flags & TypeFloat) && op == Expressions::Mul) {
			// a vector or matrix may be scaled, or transformed by a matrix
			Expressions::Operand result = parser.binary(op, old, right);
			value = parser.fit(result.id, value_type);
		} else {
			Expressions::Operand result = parser.binary(op, old, right);
			value = parser.fit(parser.resolve(result, get_target_type_name(value_type)), value_type);
		}
	}
	parser.write(target, mask, value);
	*cursor = s;
	return target;
}

// Builds a value of a built-in type from its argument text: arrays are passed on, sampled types
// are made of a texture and a sampler, and number types are made from their converted parts.
uint32_t Compiler::parse_type_constructor(const char *arguments, const String &type, Function &function, Scope *scope) {
	DepthGuard guard(*this);
	uint32_t open = type.find('[');
	if (open != ~0u) return parse_array_constructor(arguments, type, open, function, scope);

	uint32_t type_id = add_type(type, ~0u, &global_scope);
	uint32_t flags = get_target_flags(type_id);
	String name = get_type_name(flags);
	// a combined sampler of a texture and a sampler
	if ((flags & TypeSampled) && !(flags & TypeStructure)) {
		Array<Expressions::Operand> operands = Expressions::parse_arguments(*this, arguments, function, scope);
		// A combined sampler needs exactly two arguments that are already ids, the texture first.
		if (operands.size() != 2 || operands[0].id == ~0u || operands[1].id == ~0u) throwError("can't construct %s\n", type.get());
		return add_combined_sampler(type, operands[0], operands[0].id, operands[1].id, function);
	}
	// resources are made of a texture and a sampler, or of nothing
	if (!(flags & TypeKindMask) || (flags & (TypeOpaqueMask | TypeStructure))) {
		throwError("can't construct %s\n", name.get());
	}
	uint32_t components = get_type_components(flags);
	if (components == 0) components = 1;
	uint32_t kind = flags & (TypeKindMask | TypeWidthMask);
	Array<uint32_t> parts;
	// read_constructor_parts returns the total component count of the arguments as written, while
	// parts holds them converted to the kind of the result.
	uint32_t total = read_constructor_parts(arguments, flags, name, function, scope, parts);

	bool matrix = (flags & TypeMatrixMask) != 0;
	uint32_t rows = get_vector_size(flags);
	uint32_t columns = get_column_count(flags);
	uint32_t column_type = matrix ? add_type(flags & ~uint32_t(TypeMatrixMask | TypeRowMajor)) : ~0u;

	if (parts.size() == 1) {
		uint32_t argument = parts[0];
		uint32_t argument_flags = get_target_flags(argument);
		uint32_t count = get_target_components(argument);
		// A matrix from one matrix copies the overlap and fills the rest from the identity.
		if (matrix && (argument_flags & TypeMatrixMask)) return construct_from_matrix(function, type_id, argument);
		// mat3(2.0) puts 2.0 on the diagonal and zero elsewhere.
		if (matrix && count == 1) {
			// a scalar on the diagonal
			Array<uint32_t> columns_list;
			uint32_t zero = add_constant(get_type_name(kind | TypeScalar), 0);
			for (uint32_t c = 0; c < columns; c++) {
				Array<uint32_t> elements;
				for (uint32_t r = 0; r < rows; r++) elements.append(r == c ? argument : zero);
				columns_list.append(add_composite(function, column_type, elements));
			}
			return add_composite(function, type_id, columns_list);
		}
		// A 2x2 matrix from one four-component vector takes components 0 and 1 as its first column
		// and 2 and 3 as its second, and then goes on as if given two columns.
		if (matrix && columns == 2 && (argument_flags & TypeVectorMask) && !(argument_flags & TypeMatrixMask) && get_vector_size(argument_flags) == 4 && rows == 2) {
			Array<uint32_t> first;
			first.append(0);
			first.append(1);
			Array<uint32_t> second;
			second.append(2);
			second.append(3);
			Array<uint32_t> list;
			list.append(add_shuffle(function, column_type, argument, first));
			list.append(add_shuffle(function, column_type, argument, second));
			parts = list;
		} else if (count > components && !matrix) {
			Array<uint32_t> indices;
			for (uint32_t i = 0; i < components; i++) indices.append(i);
			return add_shuffle(function, type_id, argument, indices);
		} else if (count == 1 && components > 1) {
			return add_splat(function, type_id, argument);
		} else if (count == components && !matrix) {
			return argument;
		} else if (!matrix || count != components) {
			throwError("invalid arguments for %s\n", type.get());
		}
	}

	// The count uses the components as written: vec4(v2, 1.0) with a two-component v2 has 3 of 4
	// and is refused.
	if (total > components) throwError("too many arguments for %s\n", type.get());
	if (total < components) throwError("not enough arguments for %s\n", type.get());
	bool all_constant = true;
	for (uint32_t i = 0; i < parts.size() && all_constant; i++) all_constant = constants.get(parts[i]) != nullptr;
	// When every part is a constant, their Values are joined into one constant with the result's
	// flags.
	if (all_constant) {
		Value value;
		for (uint32_t i = 0; i < parts.size(); i++) {
			if (!value.append(*constants.get(parts[i]))) throwError("too many arguments for %s\n", type.get());
		}
		value.flags = flags;
		return add_constant(name, value);
	}
	bool columns_given = true;
	for (uint32_t i = 0; i < parts.size() && columns_given; i++) columns_given = get_target_type(parts[i]) == column_type;
	// A vector, or a matrix given exactly as its columns, is built directly; a matrix given any
	// other way is split into scalars.
	if (!matrix || (columns_given && parts.size() == columns)) {
		uint32_t id = next_id++;
		add_function_opcode(function, Spirv::OpCompositeConstruct, {type_id, id}, parts);
		add_target(id, type_id);
		return id;
	}
	return construct_matrix_from_components(function, type_id, parts, type);
}

// an array: its elements, each made of the element type
uint32_t Compiler::parse_array_constructor(const char *arguments, const String &type, uint32_t open, Function &function, Scope *scope) {
	// The element type is the text before '['. Each argument is parsed against it and must end up
	// with exactly that type.
	String element = type.substr(0, open);
	uint32_t element_id = add_type(element, ~0u, &global_scope);
	Array<uint32_t> parts;
	const char *s = arguments;
	while (*Expressions::skip_spaces(s) != '\0') {
		parts.append(parse_expression(&s, element, function, scope));
		if (get_target_type(parts.back()) != element_id) throwError("can't convert %s to %s\n", get_target_type_name(parts.back()).get(), element.get());
		s = Expressions::skip_spaces(s);
		if (*s == ',') s++;
		else if (*s != '\0') throwError("unexpected \"%s\"\n", s);
	}
	String size = type.substr(open + 1, type.size() - open - 2);
	// An empty list is refused. An empty size, as in float[](1, 2), takes the count of elements; a
	// given size must equal it, so float[3](1, 2) is refused.
	if (parts.size() == 0) throwError("not enough arguments for %s\n", type.get());
	if (!size.empty()) {
		Value length;
		parse_constant_expression(length, size.get(), scope, false);
		if (length.get_u64(0) != parts.size()) throwError("%s arguments for %s\n", length.get_u64(0) < parts.size() ? "too many" : "not enough", type.get());
	}
	uint32_t array = add_type(element, parts.size(), &global_scope);
	// elements that are all constants make a constant, when a value holds them
	bool constant = (get_target_flags(element_id) & TypeStructure) == 0;
	Value value;
	for (uint32_t i = 0; i < parts.size() && constant; i++) {
		const Value *part = constants.get(parts[i]);
		constant = part != nullptr && value.append(*part);
	}
	if (constant) return add_constant(element + String::format("[%u]", parts.size()), value);
	uint32_t id = next_id++;
	add_function_opcode(function, Spirv::OpCompositeConstruct, {array, id}, parts);
	add_target(id, array, parts.size());
	return id;
}

// The arguments of a constructor of a number type (of flags, named name),
// converted to its kind: a matrix of another kind, or in a vector or
// scalar, gives its columns. The count of the components they hold.
uint32_t Compiler::read_constructor_parts(const char *arguments, uint32_t flags, const String &name, Function &function, Scope *scope, Array<uint32_t> &parts) {
	uint32_t components = get_type_components(flags);
	if (components == 0) components = 1;
	uint32_t total = 0;
	uint32_t kind = flags & (TypeKindMask | TypeWidthMask);
	const char *s = arguments;
	while (*Expressions::skip_spaces(s) != '\0') {
		uint32_t id = ~0u;
		// For a double kind each argument is read at double precision, so literals are not first
		// rounded to single precision.
		if (kind == (TypeFloat | Type64)) {
			id = parse_double_argument(*this, s, function, scope);
		} else {
			id = parse_expression(&s, String(), function, scope);
		}
		uint32_t argument_flags = get_target_flags(id);
		// Structures, arrays and kinds that are not numbers cannot be components of a number type.
		if (argument_flags & (TypeStructure | TypeRuntimeArray) || !(argument_flags & TypeKindMask)) {
			throwError("can't convert %s to %s\n", get_target_type_name(id).get(), name.get());
		}
		total += get_target_components(id);
		Array<uint32_t> pieces;
		// A matrix argument is split into columns when the result is not a matrix; a matrix of
		// another kind into a matrix type is refused. When the result is a scalar, only the first
		// column is taken.
		if ((argument_flags & TypeMatrixMask) && (!(flags & TypeMatrixMask) || (argument_flags & (TypeKindMask | TypeWidthMask)) != kind)) {
			if (flags & TypeMatrixMask) throwError("can't convert %s to %s\n", get_target_type_name(id).get(), name.get());
			uint32_t column_type = add_type(argument_flags & ~uint32_t(TypeMatrixMask | TypeRowMajor));
			// a scalar takes the first component alone
			uint32_t needed = components == 1 ? 1 : get_column_count(argument_flags);
			for (uint32_t c = 0; c < needed; c++) {
				Array<uint32_t> index;
				index.append(c);
				pieces.append(add_shuffle(function, column_type, id, index));
			}
		} else {
			pieces.append(id);
		}
		for (uint32_t i = 0; i < pieces.size(); i++) {
			uint32_t piece = pieces[i];
			uint32_t piece_flags = get_target_flags(piece);
			// A part of another kind or width is converted with its shape kept, so an ivec2
			// argument to vec4 becomes a float vector of two components.
			if ((piece_flags & (TypeKindMask | TypeWidthMask)) != kind) piece = add_conversion(function, (piece_flags & ~(TypeKindMask | TypeWidthMask)) | kind, piece);
			parts.append(piece);
		}
		s = Expressions::skip_spaces(s);
		if (*s == ',') s++;
		else if (*s != '\0') throwError("unexpected \"%s\"\n", s);
	}
	if (parts.size() == 0 || total == 0) throwError("not enough arguments for %s\n", name.get());
	return total;
}

// a value of type made of list: a constant when every part is one
uint32_t Compiler::add_composite(Function &function, uint32_t type, const Array<uint32_t> &list) {
	bool constant = true;
	// The result is a constant when every part is a constant, joining their Values; otherwise
	// OpCompositeConstruct builds it at run time.
	for (uint32_t i = 0; i < list.size() && constant; i++) constant = constants.get(list[i]) != nullptr;
	if (constant) {
		Value value;
		for (uint32_t i = 0; i < list.size(); i++) value.append(*constants.get(list[i]));
		return add_constant(get_target_type_name(type), value);
	}
	uint32_t id = next_id++;
	add_function_opcode(function, Spirv::OpCompositeConstruct, {type, id}, list);
	add_target(id, type);
	return id;
}

// a matrix from a matrix: the overlap copied, the identity elsewhere
uint32_t Compiler::construct_from_matrix(Function &function, uint32_t type_id, uint32_t argument) {
	uint32_t flags = get_target_flags(type_id);
	uint32_t kind = flags & (TypeKindMask | TypeWidthMask);
	uint32_t rows = get_vector_size(flags);
	uint32_t columns = get_column_count(flags);
	uint32_t column_type = add_type(flags & ~uint32_t(TypeMatrixMask | TypeRowMajor));
	uint32_t argument_flags = get_target_flags(argument);
	uint32_t argument_rows = get_vector_size(argument_flags);
	uint32_t argument_columns = get_column_count(argument_flags);
	uint32_t argument_column_type = add_type(argument_flags & ~uint32_t(TypeMatrixMask | TypeRowMajor));
	Array<uint32_t> parts_of_columns;
	uint32_t scalar_type = add_type(kind | TypeScalar);
	Value one_value(kind | TypeScalar, 1);
	// one_value is written through set_f64, with the kind and width given in its constructor.
	one_value.set_f64(0, 1.0);
	uint32_t zero = add_constant(get_type_name(kind | TypeScalar), 0);
	uint32_t one = add_constant(get_type_name(kind | TypeScalar), one_value);
	for (uint32_t c = 0; c < columns; c++) {
		Array<uint32_t> elements;
		uint32_t column = ~0u;
		if (c < argument_columns) {
			Array<uint32_t> index;
			index.append(c);
			// Columns beyond those of the argument are not extracted; their elements come only
			// from the identity.
			column = add_shuffle(function, argument_column_type, argument, index);
		}
		for (uint32_t r = 0; r < rows; r++) {
			if (c < argument_columns && r < argument_rows) {
				Array<uint32_t> index;
				index.append(r);
				elements.append(add_shuffle(function, scalar_type, column, index));
			} else {
				elements.append(r == c ? one : zero);
			}
		}
		parts_of_columns.append(add_composite(function, column_type, elements));
	}
	return add_composite(function, type_id, parts_of_columns);
}

// a matrix from scalars and vectors: every column built of its components
uint32_t Compiler::construct_matrix_from_components(Function &function, uint32_t type_id, const Array<uint32_t> &parts, const String &type) {
	uint32_t flags = get_target_flags(type_id);
	uint32_t kind = flags & (TypeKindMask | TypeWidthMask);
	uint32_t rows = get_vector_size(flags);
	uint32_t columns = get_column_count(flags);
	uint32_t column_type = add_type(flags & ~uint32_t(TypeMatrixMask | TypeRowMajor));
	Array<uint32_t> scalars;
	uint32_t scalar_type = add_type(kind | TypeScalar);
	// Vectors are split into scalars in order, so the list runs column by column. The caller has
	// already checked that the component count matches the matrix.
	for (uint32_t i = 0; i < parts.size(); i++) {
		uint32_t part_flags = get_target_flags(parts[i]);
		uint32_t count = get_target_components(parts[i]);
		if (part_flags & TypeScalar) {
			scalars.append(parts[i]);
			continue;
		}
		if (part_flags & TypeMatrixMask) throwError("invalid arguments for %s\n", type.get());
		for (uint32_t j = 0; j < count; j++) {
			Array<uint32_t> index;
			index.append(j);
			scalars.append(add_shuffle(function, scalar_type, parts[i], index));
		}
	}
	Array<uint32_t> column_ids;
	for (uint32_t c = 0; c < columns; c++) {
		Array<uint32_t> elements;
		// Column c takes scalars c*rows to c*rows+rows-1: mat2(v3, 1.0) with a three-component v3
		// gives columns (x, y) and (z, 1.0).
		for (uint32_t r = 0; r < rows; r++) elements.append(scalars[c * rows + r]);
		uint32_t id = next_id++;
		add_function_opcode(function, Spirv::OpCompositeConstruct, {column_type, id}, elements);
		add_target(id, column_type);
		column_ids.append(id);
	}
	uint32_t id = next_id++;
	add_function_opcode(function, Spirv::OpCompositeConstruct, {type_id, id}, column_ids);
	add_target(id, type_id);
	return id;
}

// Matches arguments to the structure's members in order, converting each to the member's type. The
// argument count must equal the member count.
uint32_t Compiler::parse_structure_constructor(const char *arguments, uint32_t type, Function &function, Scope *scope) {
	DepthGuard guard(*this);
	const Structure &structure = structures[get_structure(type)];
	if (*Expressions::skip_spaces(arguments) == '\0') throwError("not enough arguments for %s\n", structure.name.get());
	Array<uint32_t> parts;
	const char *s = arguments;
	Expressions::ExpressionParser parser(*this, s, function, scope);
	while (*Expressions::skip_spaces(s) != '\0') {
		if (parts.size() >= structure.members.size()) throwError("too many arguments for %s\n", structure.name.get());
		const Variable &member = variables[structure.members[parts.size()]];
		uint32_t member_type = get_target_type(member.id);
		uint32_t member_flags = get_target_flags(member_type);
		uint32_t id = ~0u;
		// Double members that are scalars or vectors, not arrays, read their argument at double
		// precision.
		if ((member_flags & (TypeKindMask | TypeWidthMask)) == (TypeFloat | Type64) && !(member_flags & (TypeStructure | TypeRuntimeArray)) && member.length == ~0u) {
			id = parse_double_argument(*this, s, function, scope);
		} else {
			id = parse_expression(&s, String(), function, scope);
		}
		if (get_target_type(id) != member_type) {
			// A failed fit throws a String; it is caught here and thrown again naming the member
			// and the structure.
			try {
				id = parser.fit(id, member_type);
			} catch (const String &) {
				throwError("can't convert %s to \"%s\" member of %s\n", get_target_type_name(id).get(), member.name.get(), structure.name.get());
			}
		}
		parts.append(id);
		s = Expressions::skip_spaces(s);
		if (*s == ',') s++;
		else if (*s != '\0') throwError("unexpected \"%s\"\n", s);
	}
	// Fewer arguments than members is an error; too many is caught inside the loop.
	if (parts.size() != structure.members.size()) throwError("not enough arguments for %s\n", structure.name.get());
	uint32_t id = next_id++;
	add_function_opcode(function, Spirv::OpCompositeConstruct, {type, id}, parts);
	add_target(id, type);
	return id;
}

} // namespace Vexa
