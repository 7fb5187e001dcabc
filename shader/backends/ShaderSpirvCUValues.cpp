// CUDA and HIP values. Scalars are C's own: literals of 9 significant
// digits (infinities and NaN by their bits), casts for conversions and the
// other signedness, the intrinsics for bit casts. Vectors and matrices have
// no operators in these languages: every operation on them is a function
// made for its shape and written once, componentwise, as are the functions
// of GLSL.std.450 that take vectors, shuffles, constructors from parts and
// selections. Buffers are read through their pointers, atomics are the
// languages' own functions on the address of their place, and subgroup
// operations go through warp shuffles and votes.
#include "shader/backends/ShaderSpirvCU.h"
#include "shader/ShaderSpirvNumbers.h"

#include <cstdio>
#include <cstring>

namespace Vexa {

using namespace Spirv;

namespace {

// %0, %1 and %2 of a form replaced by the operands' texts
String substitute_operands(const char *form, const String *operands, uint32_t count) {
	// Copies the form character by character. A '%' followed by a digit below count is replaced by
	// that operand's text and both characters are skipped; any other '%' is copied as it is. For
	// example, "%0 ? %1 : %2" with {"c", "x", "y"} gives "c ? x : y". Only one digit is read, so
	// at most ten operands can be named.
	StringStack<64> ret;
	for (const char *s = form; *s; s++) {
		if (s[0] == '%' && s[1] >= '0' && s[1] <= '9' && static_cast<uint32_t>(s[1] - '0') < count) {
			ret.append(operands[s[1] - '0']);
			s++;
			continue;
		}
		ret.append(*s);
	}
	return String(static_cast<StringStack<64> &&>(ret));
}

} // namespace

bool ShaderSpirvCU::is_named_value(const Iterator &it) {
	// an array value stands in a declared array, which C reads by name
	int32_t op = it.get_opcode();
	// Only these six opcodes can stand for an array value held in a declared array. C can neither
	// return nor assign arrays, so such a value is read by name rather than by expression.
	if (op == OpLoad || op == OpCompositeConstruct || op == OpCompositeExtract || op == OpCopyObject || op == OpCopyLogical || op == OpPhi) {
		return is_array_value(it[1]);
	}
	return false;
}

String ShaderSpirvCU::get_type_key(uint32_t type) {
	String name = get_type(type, nullptr);
	StringStack<64> ret;
	// Keeps only identifier characters, so "unsigned int" becomes "unsignedint" and can be part of
	// a helper's name. An unnamed type gives an empty key.
	for (uint32_t i = 0; i < name.size(); i++) {
		char c = name[i];
		if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_') ret.append(c);
	}
	return String(static_cast<StringStack<64> &&>(ret));
}

// numbers

String ShaderSpirvCU::get_float_constant(uint32_t, uint32_t width, uint64_t bits) {
	if (width == 32) {
		uint32_t word = static_cast<uint32_t>(bits);
		// infinities and NaNs through the compilers' built-ins, which are
		// constant expressions: a device variable's initialiser takes no call
		// of a bit cast
		if ((word & 0x7f800000u) == 0x7f800000u) {
			const char *sign = (word & 0x80000000u) ? "-" : "";
			uint32_t fraction = word & 0x7fffffu;
			if (fraction == 0) return String::format("(%s__builtin_inff())", sign);
			// the payload below the quiet bit, which the built-in sets itself
			bool quiet = (fraction & 0x400000u) != 0;
			// __builtin_nanf gives a quiet NaN and __builtin_nansf a signalling one, so the quiet
			// bit picks the function and only the 22 bits below it are passed, in hex.
			return String::format("(%s__builtin_nan%sf(\"0x%x\"))", sign, quiet ? "" : "s", fraction & 0x3fffffu);
		}
		float value = 0.0f;
		// memcpy reinterprets the word as a float without breaking C++ aliasing rules.
		memcpy(&value, &word, sizeof(value));
		char text[64];
		// Nine significant digits are enough to read any float back to the same bits. For example,
		// 1.0f prints as "1" and gains ".0f"; 1e-10 keeps its exponent and gets only the 'f'.
		snprintf(text, sizeof(text), "%.9g", static_cast<double>(value));
		String ret(text);
		// The 'n' and 'i' tests also leave the letters of "nan" and "inf" spellings untouched.
		if (!strchr(text, '.') && !strchr(text, 'e') && !strchr(text, 'n') && !strchr(text, 'i')) ret.append(".0");
		ret.append('f');
		return ret;
	}
	if (width == 64) {
		// The double path has an 11-bit exponent and a 52-bit fraction. The quiet bit is the top
		// fraction bit and the payload is the 51 bits below it.
		if ((bits & 0x7ff0000000000000ull) == 0x7ff0000000000000ull) {
			const char *sign = (bits >> 63) ? "-" : "";
			uint64_t fraction = bits & 0xfffffffffffffull;
			if (fraction == 0) return String::format("(%s__builtin_inf())", sign);
			bool quiet = (fraction & 0x8000000000000ull) != 0;
			return String::format("(%s__builtin_nan%s(\"0x%llx\"))", sign, quiet ? "" : "s", static_cast<unsigned long long>(fraction & 0x7ffffffffffffull));
		}
		double value = 0.0;
		memcpy(&value, &bits, sizeof(value));
		char text[64];
		// Seventeen significant digits are enough to read any double back exactly. No suffix is
		// added, since an unsuffixed literal with a '.' or 'e' is already a double.
		snprintf(text, sizeof(text), "%.17g", value);
		String ret(text);
		if (!strchr(text, '.') && !strchr(text, 'e')) ret.append(".0");
		return ret;
	}
	// Other widths, such as 16-bit floats, are logged and fail.
	log_error("ShaderSpirvCU::get_value(): unknown constant of %u-bit floats\n", width);
	return String();
}

String ShaderSpirvCU::get_integer_text(uint64_t value, bool wide, bool is_signed) {
	if (wide) {
		if (is_signed) {
			if (value == 0x8000000000000000ull) return String("(-9223372036854775807ll - 1ll)");
			return String::format("%lldll", static_cast<long long>(value));
		}
		return String::format("%lluull", static_cast<unsigned long long>(value));
	}
	uint32_t word = static_cast<uint32_t>(value);
	// Unsigned 32-bit values up to 65536 are written in decimal and larger ones in hex, both with
	// a 'u' suffix. For example, 7 gives "7u" and 70000 gives "0x11170u".
	if (!is_signed) return (word <= 65536u) ? String::format("%uu", word) : String::format("0x%xu", word);
	if (word == 0x80000000u) return String("(-2147483647 - 1)");
	// A signed word is reinterpreted through int32_t, so 0xfffffffe prints as -2.
	return String::format("%d", static_cast<int32_t>(word));
}

String ShaderSpirvCU::get_integer_type(uint32_t type, bool is_signed) {
	Iterator shape = get_target_type(type);
	// Names the type in the signedness asked for, whatever its own signedness. Scalars get C names
	// and vectors get names like "uint3", "longlong2" or "ushort4"; widths other than 16 and 64
	// are named as 32-bit. A non-integer type keeps get_type's name.
	uint32_t count = (shape.get_opcode() == OpTypeVector) ? shape[3] : 1;
	Iterator scalar = get_target_base_type(type);
	if (scalar.get_opcode() != OpTypeInt) return get_type(type, nullptr);
	uint32_t width = scalar[2];
	if (count == 1) {
		if (width == 64) return String(is_signed ? "long long int" : "unsigned long long int");
		if (width == 16) return String(is_signed ? "short" : "ushort");
		return String(is_signed ? "int" : "unsigned int");
	}
	const char *name = (width == 64) ? (is_signed ? "longlong" : "ulonglong") : (width == 16) ? (is_signed ? "short" : "ushort") : (is_signed ? "int" : "uint");
	return String::format("%s%u", name, count);
}

String ShaderSpirvCU::get_sign_cast(uint32_t type, bool to_signed, const String &value) {
	String name = get_integer_type(type, to_signed);
	if (name.empty()) return String();
	Iterator shape = get_target_type(type);
	// A scalar takes a C cast, such as "(unsigned int)(x)".
	if (shape.get_opcode() != OpTypeVector) return String::format("(%s)(%s)", name.get(), value.get());
	// a vector of the other signedness, component by component
	return use_vector_conversion(name, get_integer_type(type, !to_signed), get_integer_type(shape[2], to_signed), shape[3]) + "(" + value + ")";
}

// The returned name is "make_" plus the target type, so the call resolves by overload on its
// parameter type. For example, to "uint3" from "int3" with scalar "unsigned int" and count 3 gives
// make_uint3(int3 v) { return make_uint3((unsigned int)v.x, (unsigned int)v.y, (unsigned int)v.z);
// }.
String ShaderSpirvCU::use_vector_conversion(const String &to, const String &from, const String &scalar, uint32_t count) {
	// an overload of the make_ function of the result that converts each
	// component with a cast
	StringStack<64> body(String::format("inline __device__ %s make_%s(%s v) { return make_%s(", to.get(), to.get(), from.get(), to.get()));
	for (uint32_t c = 0; c < count; c++) body.append(String::format("%s(%s)v.%c", c ? ", " : "", scalar.get(), get_letter(c)));
	body.append("); }\n");
	add_text_helper(ShaderSpirvHelperRegistry::KindConstructor, String(static_cast<StringStack<64> &&>(body)));
	return "make_" + to;
}

String ShaderSpirvCU::get_bit_cast(uint32_t type, uint32_t, const String &value) {
	// A single template text serves every pair of types. It copies sizeof(R) bytes of v into the
	// result.
	add_text_helper(ShaderSpirvHelperRegistry::KindConstructor, String("template <class R, class T> inline __device__ R cu_bit_cast(T v) { R r; memcpy(&r, &v, sizeof(r)); return r; }\n"));
	return String::format("cu_bit_cast<%s>(%s)", get_type(type, nullptr).get(), value.get());
}

String ShaderSpirvCU::get_null_value(uint32_t type) {
	Iterator it = get_target_type(type);
	// Scalar zeros come from get_scalar_zero, with the literals given for 64-bit integers.
	String zero = get_scalar_zero(it, "0ll", "0ull");
	if (!zero.empty()) return zero;
	if (it.get_opcode() == OpTypeFloat) return String(it[2] == 64 ? "0.0" : "0.0f");
	// An array's null value is "{}", which is valid only as an initialiser; is_brace_initializer
	// reports this case.
	if (is_array_opcode(it.get_opcode())) return String("{}");
	String name = get_type(type, nullptr);
	if (name.empty()) return String();
	// Any other named type is value-initialised with "{}", which zeroes its members in C++.
	return name + "{}";
}

String ShaderSpirvCU::get_select_name(const Iterator &it) {
	if (it.get_opcode() != OpSelect) return ShaderSpirv::get_select_name(it);
	uint32_t condition = get_select_condition(it);
	if (get_target_type(condition).get_opcode() != OpTypeVector) {
		if (is_array_value(it[1])) {
			log_error("ShaderSpirvCU::get_value(): unknown selection of arrays\n");
			return String();
		}
		// With a scalar condition, C's ternary works for any type. %c, %l and %r are the
		// placeholders for the condition and the two values.
		return String("%c ? %l : %r");
	}
	// per component: the condition's vector picks from the two values
	uint32_t operands[3] = {get_target(condition)[1], it[1], it[1]};
	// The operands are the condition's type and the result type twice. For a float3 result chosen
	// by a bool3, cu_select_float3 returns make_float3(a0.x ? a1.x : a2.x, a0.y ? a1.y : a2.y,
	// a0.z ? a1.z : a2.z).
	String name = use_componentwise("cu_select", it[1], operands, 3, "%0 ? %1 : %2");
	if (name.empty()) return String();
	return name + "(%c, %l, %r)";
}

bool ShaderSpirvCU::is_exact_float(const Iterator &it) {
	int32_t op = it.get_opcode();
	if (op != OpFAdd && op != OpFSub && op != OpFMul && op != OpVectorTimesScalar) return false;
	// The size check guards the reads of the operands. The NoContraction decoration is looked up
	// on the result id, it[2].
	if (it.get_size() < 5 || it[2] >= records.size() || !records[it[2]].decorations.find(DecorationNoContraction)) return false;
	Iterator scalar = get_target_base_type(it[1]);
	return scalar.get_opcode() == OpTypeFloat && (scalar[2] == 32 || scalar[2] == 64);
}

bool ShaderSpirvCU::is_call_form(const Iterator &it) {
	// These are the forms this output writes as a function call rather than an operator
	// expression; any other opcode falls to the base's choice.
	if (is_exact_float(it) || in(it.get_opcode(), OpIAddCarry, OpSMulExtended)) return true;
	if (it.get_opcode() == OpSelect) return get_target_type(get_select_condition(it)).get_opcode() == OpTypeVector;
	if (it.get_opcode() == OpDot || it.get_opcode() == OpOuterProduct) return true;
	return ShaderSpirv::is_call_form(it);
}

// helpers

String ShaderSpirvCU::use_componentwise(const char *name, uint32_t result, const uint32_t *operands, uint32_t count, const char *form) {
	String names[4];
	bool vectors[4] = {};
	// Collects, for at most four operands, each operand type's name and whether it is a vector.
	// The second overload needs both.
	for (uint32_t k = 0; k < count && k < 4; k++) {
		names[k] = get_type(operands[k], nullptr);
		vectors[k] = get_target_type(operands[k]).get_opcode() == OpTypeVector;
	}
	return use_componentwise(name, get_type(result, nullptr), get_components(result), is_bool_vector(result), names, vectors, count, form);
}

String ShaderSpirvCU::use_componentwise(const char *name, const String &result_name, uint32_t n, bool bools, const String *operand_names, const bool *vectors,
	uint32_t count, const char *form) {
	// A result type with no name makes no helper, and the empty name is returned as failure.
	if (result_name.empty()) return String();
	// named for its result too: C overloads by the operands alone
	StringStack<64> full(name);
	full.append('_');
	for (uint32_t i = 0; i < result_name.size(); i++) {
		char c = result_name[i];
		if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) full.append(c);
	}
	String helper(static_cast<StringStack<64> &&>(full));
	StringStack<64> body("inline __device__ ");
	body.append(result_name);
	body.append(' ');
	body.append(helper);
	body.append('(');
	for (uint32_t k = 0; k < count && k < 4; k++) {
		// Any operand whose type has no name fails the whole helper.
		if (operand_names[k].empty()) return String();
		if (k) body.append(", ");
		body.append(operand_names[k]);
		body.append(String::format(" a%u", k));
	}
	body.append(") { return ");
	// A scalar result substitutes a0, a1 and so on straight into the form.
	if (n == 1) {
		String parts[4];
		for (uint32_t k = 0; k < count && k < 4; k++) parts[k] = String::format("a%u", k);
		body.append(substitute_operands(form, parts, count));
	} else {
		// Bool vectors are built with braces and every other vector through its make_ function;
		// the same choice is made in each vector writer of this file.
		body.append(bools ? result_name + "{" : String("make_") + result_name + "(");
		for (uint32_t c = 0; c < n; c++) {
			if (c) body.append(", ");
			String parts[4];
			// Each vector operand contributes its component c, while a scalar operand is passed
			// whole to every component, which broadcasts it.
			for (uint32_t k = 0; k < count && k < 4; k++) parts[k] = vectors[k] ? String::format("a%u.%c", k, get_letter(c)) : String::format("a%u", k);
			body.append(substitute_operands(form, parts, count));
		}
		body.append(bools ? "}" : ")");
	}
	body.append("; }\n");
	add_text_helper(ShaderSpirvHelperRegistry::KindFunction, String(static_cast<StringStack<64> &&>(body)));
	return helper;
}

String ShaderSpirvCU::get_integer_operation(const char *op, uint32_t type, Sign sign, const String &a, const String &b) {
	// C's signed overflow is undefined and its narrow integers are promoted:
	// sums, differences, products and left shifts of them are made in the
	// unsigned type of their width and converted back, as SPIR-V wraps;
	// the complement of a narrow one is cut back to its width. An integer
	// scalar read in a signedness is named by `get_integer_type`, which
	// writes a width other than 16 and 64 bits as 32.
	String scalar = (sign == SignAny) ? get_type(type, nullptr) : get_integer_type(type, sign == SignSigned);
	Iterator shape = get_target_type(type);
	bool integer = shape.get_opcode() == OpTypeInt;
	uint32_t width = integer ? shape[2] : 0;
	// Widths other than 16 and 64 are taken as 32 when read with a sign, so the cast names agree
	// with those from get_integer_type.
	if (integer && sign != SignAny && width != 16 && width != 64) width = 32;
	bool wide = width == 64;
	bool narrow = width == 16;
	// Floats give width 0 and so are never signed or narrow: every float operation falls through
	// to the plain "a op b" text.
	bool is_signed = (width == 16 || width == 32 || width == 64) && (sign == SignAny ? shape[3] != 0 : sign == SignSigned);
	const char *u = wide ? "unsigned long long int" : "unsigned int";
	bool arithmetic = !strcmp(op, "+") || !strcmp(op, "-") || !strcmp(op, "*") || !strcmp(op, "<<");
	if (b.empty()) {
		// Negation of a signed or 16-bit operand is made as a subtraction from unsigned zero. For
		// example, a 32-bit signed x gives ((int)(0u - (unsigned int)x)).
		if (!strcmp(op, "-") && (is_signed || narrow)) return String::format("((%s)(%s - (%s)%s))", scalar.get(), wide ? "0ull" : "0u", u, a.get());
		if (!strcmp(op, "~") && narrow) return String::format("((%s)~%s)", scalar.get(), a.get());
		return String::format("%s%s", op, a.get());
	}
	// For example, a signed 16-bit a + b gives ((short)((unsigned int)a + (unsigned int)b)), which
	// wraps as SPIR-V requires.
	if (arithmetic && (is_signed || narrow)) return String::format("((%s)((%s)%s %s (%s)%s))", scalar.get(), u, a.get(), op, u, b.get());
	// Division, comparisons, bitwise operations, right shifts and unsigned 32- and 64-bit
	// arithmetic are written as they are, since unsigned arithmetic in C already wraps.
	return String::format("%s %s %s", a.get(), op, b.get());
}

bool ShaderSpirvCU::is_wrapped_integer(uint32_t type) {
	Iterator scalar = get_target_base_type(type);
	// Signed integers of any width, and 16-bit ones of either sign, are the types whose arithmetic
	// needs the unsigned round trip of get_integer_operation.
	return scalar.get_opcode() == OpTypeInt && (scalar[3] != 0 || scalar[2] == 16);
}

// Registers an overload of the operator for the named types. It returns false only when one of the
// types has no name. A matrix is a structure whose cols member holds column vectors, and each row
// is a component letter.
bool ShaderSpirvCU::use_operator(const char *op, uint32_t result, uint32_t left, uint32_t right) {
	Iterator r = get_target_type(result);
	Iterator l = get_target_type(left);
	Iterator rt = right ? get_target_type(right) : Iterator();
	String result_name = get_type(result, nullptr);
	String left_name = get_type(left, nullptr);
	String right_name = right ? get_type(right, nullptr) : String();
	if (result_name.empty() || left_name.empty() || (right && right_name.empty())) return false;
	StringStack<64> body("inline __device__ ");
	body.append(result_name);
	body.append(" operator");
	body.append(op);
	body.append('(');
	body.append(left_name);
	body.append(" a");
	if (right) {
		body.append(", ");
		body.append(right_name);
		body.append(" b");
	}
	body.append(") { ");
	// Gives the element text for column and row. A scalar operand is written whole, so a matrix or
	// vector operation with a scalar repeats that scalar for every element.
	auto element = [&](const Iterator &type, const char *name, uint32_t column, uint32_t row) -> String {
		if (type.get_opcode() == OpTypeMatrix) return String::format("%s.cols[%u].%c", name, column, get_letter(row));
		if (type.get_opcode() == OpTypeVector) return String::format("%s.%c", name, get_letter(row));
		return String(name);
	};
	if (r.get_opcode() == OpTypeMatrix) {
		// componentwise on columns, or a product of matrices
		uint32_t columns = r[3];
		uint32_t rows = get_target(r[2])[3];
		body.append(result_name);
		body.append(" r; ");
		bool product = !strcmp(op, "*") && l.get_opcode() == OpTypeMatrix && rt.get_opcode() == OpTypeMatrix;
		for (uint32_t c = 0; c < columns; c++) {
			for (uint32_t j = 0; j < rows; j++) {
				body.append(String::format("r.cols[%u].%c = ", c, get_letter(j)));
				if (product) {
					// A matrix product is r.cols[c].j = sum over k of a.cols[k].j * b.cols[c].k,
					// where inner is the left matrix's column count. For 2x2 matrices, r.cols[0].x
					// = a.cols[0].x * b.cols[0].x + a.cols[1].x * b.cols[0].y.
					uint32_t inner = l[3];
					for (uint32_t k = 0; k < inner; k++) {
						if (k) body.append(" + ");
						body.append(String::format("a.cols[%u].%c * b.cols[%u].%c", k, get_letter(j), c, get_letter(k)));
					}
				} else if (right) {
					body.append(element(l, "a", c, j));
					body.append(' ');
					body.append(op);
					body.append(' ');
					body.append(element(rt, "b", c, j));
				} else {
					body.append(op);
					body.append(element(l, "a", c, j));
				}
				body.append("; ");
			}
		}
		body.append("return r; }\n");
	} else if (l.get_opcode() == OpTypeMatrix || rt.get_opcode() == OpTypeMatrix) {
		// vector times matrix, matrix times vector
		uint32_t n = (r.get_opcode() == OpTypeVector) ? r[3] : 1;
		body.append("return make_");
		body.append(result_name);
		body.append('(');
		for (uint32_t i = 0; i < n; i++) {
			if (i) body.append(", ");
			// Matrix times vector makes component i as the sum over the matrix's columns k of
			// a.cols[k].i * b.k.
			if (l.get_opcode() == OpTypeMatrix) {
				uint32_t inner = l[3];
				for (uint32_t k = 0; k < inner; k++) {
					if (k) body.append(" + ");
					body.append(String::format("a.cols[%u].%c * b.%c", k, get_letter(i), get_letter(k)));
				}
			} else {
				// Vector times matrix makes component i as the dot product of the vector with
				// column i; inner here is the vector's component count.
				uint32_t inner = l[3];
				for (uint32_t k = 0; k < inner; k++) {
					if (k) body.append(" + ");
					body.append(String::format("a.%c * b.cols[%u].%c", get_letter(k), i, get_letter(k)));
				}
			}
		}
		body.append("); }\n");
	} else {
		uint32_t n = (r.get_opcode() == OpTypeVector) ? r[3] : 1;
		bool bools = is_bool_vector(result);
		body.append("return ");
		body.append(bools ? result_name + "{" : String("make_") + result_name + "(");
		// the operation of the components' type, as a scalar one is written
		uint32_t scalar = get_target_base_type(left)[1];
		for (uint32_t i = 0; i < n; i++) {
			if (i) body.append(", ");
			// Each component goes through get_integer_operation with SignAny, so signed or 16-bit
			// vector arithmetic wraps just as scalar arithmetic does. Float and boolean components
			// get the plain operator.
			body.append(get_integer_operation(op, scalar, SignAny, element(l, "a", 0, i), right ? element(rt, "b", 0, i) : String()));
		}
		body.append(bools ? "}; }\n" : "); }\n");
	}
	add_text_helper(ShaderSpirvHelperRegistry::KindOperator, String(static_cast<StringStack<64> &&>(body)));
	return true;
}

// Returns only the text of the helper, leaving the caller to register it. Both parameters share
// one type, and n is its component count. Unknown kinds give the empty string.
String ShaderSpirvCU::get_semantic_helper_body(SemanticHelper kind, const String &name, const String &type, uint32_t n, uint32_t operand_type) {
	const char *form = nullptr;
	bool boolean = false;
	// the float functions have a name of their own for each width
	Iterator scalar = get_target_base_type(operand_type);
	bool is_double = scalar.get_opcode() == OpTypeFloat && scalar[2] == 64;
	switch (kind) {
		case HelperSRem:
			// C's % truncates, as SRem does
			form = "%0 % %1";
			break;
		case HelperSMod:
			// The result takes the sign of the divisor. For example, -7 and 3 give -7 % 3 = -1,
			// which is non-zero and of a different sign from 3, so the result is -1 + 3 = 2.
			form = "(%0 % %1 != 0 && ((%0 % %1 < 0) != (%1 < 0))) ? %0 % %1 + %1 : %0 % %1";
			break;
		case HelperFRem:
			// SPIR-V defines the remainder as x - y * trunc(x / y), and its
			// precision by that expression: the device computes it so
			form = is_double ? "%0 - %1 * trunc(%0 / %1)" : "%0 - %1 * truncf(%0 / %1)";
			break;
		case HelperFMod:
			// Uses the floor rather than truncation, so the result follows the divisor's sign. For
			// example, -7 and 3 give -7 - 3 * floor(-2.33) = -7 + 9 = 2.
			form = is_double ? "%0 - %1 * floor(%0 / %1)" : "%0 - %1 * floorf(%0 / %1)";
			break;
		// Both comparisons are false when either operand is a NaN, so the ordered not-equal is
		// false there and the unordered forms, each a negated ordered comparison, are true.
		case HelperFOrdNotEqual: form = "(%0 < %1 || %0 > %1)"; boolean = true; break;
		case HelperFUnordEqual: form = "!(%0 < %1 || %0 > %1)"; boolean = true; break;
		case HelperFUnordLessThan: form = "!(%0 >= %1)"; boolean = true; break;
		case HelperFUnordGreaterThan: form = "!(%0 <= %1)"; boolean = true; break;
		case HelperFUnordLessThanEqual: form = "!(%0 > %1)"; boolean = true; break;
		case HelperFUnordGreaterThanEqual: form = "!(%0 < %1)"; boolean = true; break;
		// C's fmin and fmax return the other operand when one is a NaN.
		case HelperNMin: form = is_double ? "fmin(%0, %1)" : "fminf(%0, %1)"; break;
		case HelperNMax: form = is_double ? "fmax(%0, %1)" : "fmaxf(%0, %1)"; break;
		default:
			return String();
	}
	// Comparisons return bool or boolN; every other helper returns its operand type.
	String result = boolean ? (n > 1 ? String::format("bool%u", n) : String("bool")) : type;
	StringStack<64> body("inline __device__ ");
	body.append(result);
	body.append(' ');
	body.append(name);
	body.append('(');
	body.append(type);
	body.append(" a, ");
	body.append(type);
	body.append(" b) { return ");
	if (n == 1) {
		String parts[2] = {String("a"), String("b")};
		body.append(substitute_operands(form, parts, 2));
	} else {
		body.append(boolean ? result + "{" : String("make_") + result + "(");
		for (uint32_t c = 0; c < n; c++) {
			if (c) body.append(", ");
			String parts[2] = {String::format("a.%c", get_letter(c)), String::format("b.%c", get_letter(c))};
			body.append(substitute_operands(form, parts, 2));
		}
		body.append(boolean ? "}" : ")");
	}
	body.append("; }\n");
	return String(static_cast<StringStack<64> &&>(body));
}

// names

String ShaderSpirvCU::get_unary_name(const Iterator &it) {
	// The base's format is the text returned in every success case except scalar integer negation
	// and complement. Its failure (an empty format) ends the call at once.
	String format = ShaderSpirv::get_unary_name(it);
	if (format.empty()) return format;
	Iterator type = get_target_type(it[1]);
	int32_t op = it.get_opcode();
	// OpNot maps to ~ and OpLogicalNot to !; every other unary opcode reaching here is a negation
	// and takes -.
	const char *token = (op == OpNot) ? "~" : (op == OpLogicalNot) ? "!" : "-";
	// the operand as the base writes it: in the signedness it is read in
	uint32_t operand = get_target(it[3])[1];
	SignRepair repair = get_sign_repair(it, 3);
	bool integer = get_target_base_type(operand).get_opcode() == OpTypeInt;
	if (type.get_opcode() == OpTypeVector || type.get_opcode() == OpTypeMatrix) {
		if (!integer) {
			// A float or bool vector or a matrix takes a use_operator overload with the result
			// type on both sides.
			if (!use_operator(token, it[1], it[1], 0)) return String();
			return format;
		}
		String name = (repair.sign == SignAny) ? get_type(operand, nullptr) : get_integer_type(operand, repair.sign == SignSigned);
		uint32_t scalar = get_target_base_type(operand)[1];
		uint32_t n = get_components(operand);
		// An integer vector gets an operator in the signedness it is read in. For example, a
		// negation read signed on uint3 gives operator-(int3 a) { return make_int3(((int)(0u -
		// (unsigned int)a.x)), ...); }.
		StringStack<64> body(String::format("inline __device__ %s operator%s(%s a) { return make_%s(", name.get(), token, name.get(), name.get()));
		for (uint32_t c = 0; c < n; c++) {
			if (c) body.append(", ");
			body.append(get_integer_operation(token, scalar, repair.sign, String::format("a.%c", get_letter(c)), String()));
		}
		body.append("); }\n");
		add_text_helper(ShaderSpirvHelperRegistry::KindOperator, String(static_cast<StringStack<64> &&>(body)));
		return format;
	}
	if (integer && op != OpLogicalNot) {
		// A scalar integer is written directly, with %v standing for the operand, so that signed
		// and 16-bit negation wraps.
		return get_integer_operation(token, operand, repair.sign, String("%v"), String());
	}
	return format;
}

String ShaderSpirvCU::get_binary_name(const Iterator &it) {
	int32_t op = it.get_opcode();
	Iterator left = get_target_type(get_target(it[3])[1]);
	Iterator right = get_target_type(get_target(it[4])[1]);
	// Shaped means at least one operand is a vector or matrix; those need helpers or operator
	// overloads, while scalars keep C's own operators.
	bool shaped = left.get_opcode() == OpTypeVector || left.get_opcode() == OpTypeMatrix || right.get_opcode() == OpTypeVector || right.get_opcode() == OpTypeMatrix;
	if (op == OpDot) {
		uint32_t operands[2] = {get_target(it[3])[1], get_target(it[4])[1]};
		uint32_t n = get_components(operands[0]);
		StringStack<64> form;
		for (uint32_t c = 0; c < n; c++) {
			if (c) form.append(" + ");
			// The doubled % leaves a literal %0 and %1 for substitute_operands. Three components
			// give "a.x * b.x + a.y * b.y + a.z * b.z".
			form.append(String::format("%%0.%c * %%1.%c", get_letter(c), get_letter(c)));
		}
		// a dot product is one sum, not componentwise: a helper of its own
		String result = get_type(it[1], nullptr);
		String type = get_type(operands[0], nullptr);
		String parts[2] = {String("a"), String("b")};
		add_text_helper(ShaderSpirvHelperRegistry::KindFunction, String::format("inline __device__ %s cu_dot(%s a, %s b) { return %s; }\n", result.get(), type.get(), type.get(),
			substitute_operands(String(static_cast<StringStack<64> &&>(form)).get(), parts, 2).get()));
		return String("cu_dot(%l, %r)");
	}
	if (op == OpOuterProduct) {
		// The first operand's components are the rows and the second's the columns, with
		// r.cols[c].j = a.j * b.c. Every type's helper shares the name cu_outer and is told apart
		// by its parameter types.
		uint32_t rows = get_components(get_target(it[3])[1]);
		uint32_t columns = get_components(get_target(it[4])[1]);
		String result = get_type(it[1], nullptr);
		StringStack<64> body(String::format("inline __device__ %s cu_outer(%s a, %s b) { %s r; ", result.get(), get_type(get_target(it[3])[1], nullptr).get(),
			get_type(get_target(it[4])[1], nullptr).get(), result.get()));
		for (uint32_t c = 0; c < columns; c++) {
			for (uint32_t j = 0; j < rows; j++) body.append(String::format("r.cols[%u].%c = a.%c * b.%c; ", c, get_letter(j), get_letter(j), get_letter(c)));
		}
		body.append("return r; }\n");
		add_text_helper(ShaderSpirvHelperRegistry::KindFunction, String(static_cast<StringStack<64> &&>(body)));
		return String("cu_outer(%l, %r)");
	}
	if (in(op, OpIAddCarry, OpSMulExtended)) {
		String name = use_extended(it);
		if (name.empty()) return String();
		return name + "(%l, %r)";
	}
	if (is_exact_float(it)) {
		// NoContraction: the rounding of each operation is kept, which the
		// compilers' fusing into fma would lose; their _rn functions are
		// never fused
		bool is_double = get_target_base_type(it[1])[2] == 64;
		const char *function = op == OpFMul || op == OpVectorTimesScalar ? (is_double ? "__dmul_rn" : "__fmul_rn") : op == OpFAdd ? (is_double ? "__dadd_rn" : "__fadd_rn") : (is_double ? "__dsub_rn" : "__fsub_rn");
		// A scalar calls the rounding function directly.
		if (!shaped) return String::format("%s(%%l, %%r)", function);
		uint32_t operands[2] = {get_target(it[3])[1], get_target(it[4])[1]};
		String form = String::format("%s(%%0, %%1)", function);
		// A vector gets a componentwise helper, such as cu_mul_rn_float3, applying the function to
		// each component; a scalar factor of VectorTimesScalar is broadcast.
		String name = use_componentwise(op == OpFMul || op == OpVectorTimesScalar ? "cu_mul_rn" : op == OpFAdd ? "cu_add_rn" : "cu_sub_rn", it[1], operands, 2, form.get());
		if (name.empty()) return String();
		return name + "(%l, %r)";
	}
	String format = ShaderSpirv::get_binary_name(it);
	if (!format.empty() && !shaped && in(op, OpIAdd, OpIMul) && op != OpUDiv && op != OpSDiv && is_wrapped_integer(it[1])) {
		// a scalar sum, difference or product that may overflow its type
		const char *token = op == OpIAdd ? "+" : op == OpISub ? "-" : "*";
		return get_integer_operation(token, it[1], SignAny, String("%l"), String("%r"));
	}
	if (!format.empty() && !shaped && op == OpShiftLeftLogical && is_wrapped_integer(it[1])) {
		// A left shift into or past the sign bit of a signed value is undefined in C, so it also
		// goes through the unsigned type.
		return get_integer_operation("<<", it[1], SignAny, String("%l"), String("%r"));
	}
	if (format.empty() || !shaped) return format;
	// Semantic operations keep the base's format with no operator registered here.
	if (is_semantic_operation(it)) return format;
	static const struct {
		int32_t op;
		const char *token;
	} tokens[] = {
		{OpIAdd, "+"}, {OpFAdd, "+"}, {OpISub, "-"}, {OpFSub, "-"}, {OpIMul, "*"}, {OpFMul, "*"}, {OpUDiv, "/"}, {OpSDiv, "/"},
		{OpFDiv, "/"}, {OpUMod, "%"}, {OpSRem, "%"}, {OpVectorTimesScalar, "*"}, {OpMatrixTimesScalar, "*"},
		{OpVectorTimesMatrix, "*"}, {OpMatrixTimesVector, "*"}, {OpMatrixTimesMatrix, "*"}, {OpLogicalEqual, "=="},
		{OpLogicalNotEqual, "!="}, {OpLogicalOr, "||"}, {OpLogicalAnd, "&&"}, {OpIEqual, "=="}, {OpINotEqual, "!="},
		{OpUGreaterThan, ">"}, {OpSGreaterThan, ">"}, {OpUGreaterThanEqual, ">="}, {OpSGreaterThanEqual, ">="},
		{OpULessThan, "<"}, {OpSLessThan, "<"}, {OpULessThanEqual, "<="}, {OpSLessThanEqual, "<="}, {OpFOrdEqual, "=="},
		{OpFUnordNotEqual, "!="}, {OpFOrdLessThan, "<"}, {OpFOrdGreaterThan, ">"}, {OpFOrdLessThanEqual, "<="},
		{OpFOrdGreaterThanEqual, ">="}, {OpShiftRightLogical, ">>"}, {OpShiftRightArithmetic, ">>"},
		{OpShiftLeftLogical, "<<"}, {OpBitwiseOr, "|"}, {OpBitwiseXor, "^"}, {OpBitwiseAnd, "&"},
	};
	// Maps each opcode on vectors or matrices to its C operator token; an opcode not listed falls
	// through to the failure below.
	for (const auto &entry : tokens) {
		if (entry.op != op) continue;
		// the operands as the base writes them: in the signedness of the
		// result (or, for comparisons, of the opcode)
		uint32_t left_type = get_target(it[3])[1];
		uint32_t right_type = get_target(it[4])[1];
		SignRepair l = get_sign_repair(it, 3);
		SignRepair r = get_sign_repair(it, 4);
		String left_name = (l.sign == SignAny) ? get_type(left_type, nullptr) : get_integer_type(left_type, l.sign == SignSigned);
		String right_name = (r.sign == SignAny) ? get_type(right_type, nullptr) : get_integer_type(right_type, r.sign == SignSigned);
		// the operator of the shapes written: a type of the module by name
		uint32_t lt = left_type;
		uint32_t rt = right_type;
		// When either operand is read in a repaired signedness, its parameter type is named in
		// that signedness. For example, IAdd on uint3 read signed gives int3 operator+(int3 a,
		// int3 b) { return make_int3(((int)((unsigned int)a.x + (unsigned int)b.x)), ...); }.
		if (l.sign != SignAny || r.sign != SignAny) {
			// types of the other signedness stand as their names only: find
			// them among the module's types, else spell the operator here
			StringStack<64> body("inline __device__ ");
			// C's operator gives the type of its operands (of its left one
			// for a shift), which the base casts back where it must; a
			// comparison gives booleans
			bool bools = is_bool_vector(it[1]);
			String result_name = bools ? get_type(it[1], nullptr) : (left.get_opcode() == OpTypeVector ? left_name : right_name);
			uint32_t n = get_components(it[1]);
			body.append(result_name);
			body.append(" operator");
			body.append(entry.token);
			body.append(String::format("(%s a, %s b) { return ", left_name.get(), right_name.get()));
			body.append(bools ? result_name + "{" : String("make_") + result_name + "(");
			bool lv = left.get_opcode() == OpTypeVector;
			bool rv = right.get_opcode() == OpTypeVector;
			uint32_t scalar = get_target_base_type(left_type)[1];
			for (uint32_t c = 0; c < n; c++) {
				if (c) body.append(", ");
				body.append(get_integer_operation(entry.token, scalar, l.sign, lv ? String::format("a.%c", get_letter(c)) : String("a"), rv ? String::format("b.%c", get_letter(c)) : String("b")));
			}
			body.append(bools ? "}; }\n" : "); }\n");
			add_text_helper(ShaderSpirvHelperRegistry::KindOperator, String(static_cast<StringStack<64> &&>(body)));
			return format;
		}
		// C's operator gives the type of its left operand, which the base
		// casts back where the instruction's result differs; comparisons
		// give booleans, products of matrices their own result
		bool own_result = is_bool_vector(it[1]) || in(op, OpVectorTimesScalar, OpMatrixTimesMatrix) || left.get_opcode() != OpTypeVector;
		if (!use_operator(entry.token, own_result ? it[1] : lt, lt, rt)) return String();
		return format;
	}
	// A shaped operation whose opcode is not in the table is logged and fails.
	log_error("ShaderSpirvCU::get_binary_name(): unknown opcode %u on vectors\n", static_cast<uint32_t>(op));
	return String();
}

String ShaderSpirvCU::get_external_name(const Iterator &it) {
	// Only GLSL.std.450 instructions are accepted; anything else fails before the base is asked.
	if (!is_glsl_std_instruction(it, "ShaderSpirvCU::get_external_name()")) return String();
	return ShaderSpirv::get_external_name(it);
}

// values

String ShaderSpirvCU::get_swizzle(uint32_t id, const char *swizzle) {
	uint32_t length = static_cast<uint32_t>(strlen(swizzle));
	// One letter is a member access on the parenthesised value.
	if (length == 1) return get_value(id, true) + "." + swizzle;
	// several components: a vector made of them, the source read once
	uint32_t source = get_target(id)[1];
	String scalar;
	uint32_t n = 0;
	if (!get_vector_shape(source, scalar, n)) {
		log_error("ShaderSpirvCU::get_value(): unknown swizzle of a non-vector\n");
		return String();
	}
	String source_name = get_type(source, nullptr);
	// The result type is the source's component type at the swizzle's length. It stays empty when
	// the source type has no name.
	String result_name = source_name.empty() ? String() : get_vector_name(get_target(get_target_type(source)[2]), length);
	String name = String::format("cu_swizzle_%s", swizzle);
	StringStack<64> body(String::format("inline __device__ %s %s(%s v) { return ", result_name.get(), name.get(), source_name.get()));
	bool bools = is_bool_vector(source);
	body.append(bools ? result_name + "{" : String("make_") + result_name + "(");
	for (uint32_t k = 0; k < length; k++) {
		if (k) body.append(", ");
		body.append("v.");
		body.append(swizzle[k]);
	}
	body.append(bools ? "}; }\n" : "); }\n");
	add_text_helper(ShaderSpirvHelperRegistry::KindConstructor, String(static_cast<StringStack<64> &&>(body)));
	// For example, "zyx" on a float4 gives float3 cu_swizzle_zyx(float4 v) { return
	// make_float3(v.z, v.y, v.x); }. The call evaluates the source once even when letters repeat.
	return name + "(" + get_value(id, false) + ")";
}

String ShaderSpirvCU::get_shuffle_value(const Iterator &it, uint32_t, bool) {
	uint32_t n = get_target_components(it[3]);
	uint32_t size = it.get_size();
	String result_name = get_type(it[1], nullptr);
	String first_name = get_type(get_target(it[3])[1], nullptr);
	String second_name = get_type(get_target(it[4])[1], nullptr);
	bool two = it[3] != it[4];
	StringStack<64> name("cu_shuffle");
	StringStack<64> terms;
	for (uint32_t k = 5; k < size; k++) {
		uint32_t c = it[k];
		// The literal 0xFFFFFFFF marks an undefined component, which is read as component 0.
		if (c == 0xffffffffu) c = 0;
		bool second = c >= n;
		// Components from n upward pick from the second vector. With two 4-component vectors,
		// picks 0 and 5 give the name cu_shuffle_ax_by and the terms a.x, b.y.
		uint32_t index = second ? c - n : c;
		if (index >= 4 || (second && !two && false)) {
			log_error("ShaderSpirvCU::get_value(): unknown VectorShuffle component %u\n", it[k]);
			return String();
		}
		// When both operands are the same id, picks from the second map onto the first and the
		// helper takes one parameter. With n = 4, pick 5 becomes a.y.
		if (second && !two) second = false;
		name.append('_');
		name.append(second ? 'b' : 'a');
		name.append(get_letter(index));
		if (k > 5) terms.append(", ");
		terms.append(second ? "b." : "a.");
		terms.append(get_letter(index));
	}
	String helper(static_cast<StringStack<64> &&>(name));
	bool bools = is_bool_vector(it[1]);
	String parameters = two ? String::format("%s a, %s b", first_name.get(), second_name.get()) : String::format("%s a", first_name.get());
	String body = String::format("inline __device__ %s %s(%s) { return %s%s%s; }\n", result_name.get(), helper.get(), parameters.get(),
		bools ? (result_name + "{").get() : (String("make_") + result_name + "(").get(), String(static_cast<StringStack<64> &&>(terms)).get(), bools ? "}" : ")");
	add_text_helper(ShaderSpirvHelperRegistry::KindConstructor, body);
	// one vector is read once
	if (!two) return helper + "(" + get_value(it[3], false) + ")";
	return helper + "(" + get_value(it[3], false) + ", " + get_value(it[4], false) + ")";
}

bool ShaderSpirvCU::is_brace_list(uint32_t id, bool own) const {
	// an array that a construct makes where it stands is written in braces
	// (its own temporary's value too, `own`); any other value by its name
	// or its expression
	Iterator it = own ? get_target(id) : get_inline_operation(id);
	// A copy of a construct is looked through to the construct it copies.
	if (own && it.get_opcode() == OpCopyObject && it.get_size() > 3) it = get_inline_operation(it[3]);
	return it.get_opcode() == OpCompositeConstruct && is_array_opcode(get_target_type(it[1]).get_opcode());
}

bool ShaderSpirvCU::is_brace_initializer(uint32_t value) {
	// the null value of an array is its empty braces (`get_null_value`);
	// a built-in is read by its name
	if (value < records.size() && records[value].decorations.find(DecorationBuiltIn)) return false;
	Iterator it = find_target(value);
	return it.get_opcode() == OpConstantNull && is_array_value(it[1]);
}

String ShaderSpirvCU::get_brace_value(const String &value, uint32_t type, uint32_t depth, bool braced) {
	Iterator it = get_target_type(type);
	// Values already in braces, and non-array values, are returned unchanged.
	if (braced || !is_array_opcode(it.get_opcode())) return value;
	// every element is written out, which C's braces need of an array
	// within a structure's: a bound on all of them keeps the text of a
	// module's size
	constexpr uint64_t MaxSpelledElements = 4096;
	// Only fixed-length arrays nested at most 8 deep can be spelled out; runtime arrays and deeper
	// nesting fail.
	if (depth > 8 || it.get_opcode() != OpTypeArray) {
		log_error("ShaderSpirvCU::get_value(): unknown array value in a constructor\n");
		return String();
	}
	// At the top level, the element count is multiplied through the nested levels. For example,
	// float[64][64] gives 4096 and passes, while float[65][64] is refused. The loop stops as soon
	// as the bound is passed.
	if (depth == 0) {
		uint64_t elements = 1;
		Iterator level = it;
		for (uint32_t steps = 0; steps < 64 && level.get_opcode() == OpTypeArray && elements <= MaxSpelledElements; steps++) {
			elements *= find_target(level[3])[3];
			level = get_target_type(level[2]);
		}
		if (elements > MaxSpelledElements) {
			log_error("ShaderSpirvCU::get_value(): unknown array value of more than %llu elements in a constructor, which spells out each\n",
				static_cast<unsigned long long>(MaxSpelledElements));
			return String();
		}
	}
	uint32_t length = find_target(it[3])[3];
	// The element suffix from get_element_suffix follows each index. When it is not empty, each
	// element gets an extra pair of braces as well. For example, value "v" of int[2] with no
	// suffix gives {v[0], v[1]}.
	String suffix = get_element_suffix(it[1]);
	StringStack<64> ret("{");
	for (uint32_t k = 0; k < length; k++) {
		if (k) ret.append(", ");
		String element = get_brace_value(value + String::format("[%u]", k) + suffix, it[2], depth + 1, false);
		if (!suffix.empty()) ret.append("{" + element + "}");
		else ret.append(element);
	}
	ret.append('}');
	return String(static_cast<StringStack<64> &&>(ret));
}

String ShaderSpirvCU::get_composite(const Iterator &it) {
	Iterator type = get_target_type(it[1]);
	int32_t type_op = type.get_opcode();
	uint32_t size = it.get_size();
	if (type_op == OpTypeVector) {
		String name = get_type(it[1], nullptr);
		bool bools = is_bool_vector(it[1]);
		bool parts = false;
		// Vector parts of more than one component need a constructor from the parts' types.
		for (uint32_t k = 3; k < size; k++) parts = parts || get_target_components(it[k]) > 1;
		if (parts) {
			// a constructor from the parts' types, written once
			StringStack<64> body(String::format("inline __device__ %s make_%s(", name.get(), name.get()));
			StringStack<64> terms;
			for (uint32_t k = 3; k < size; k++) {
				uint32_t part = get_target(it[k])[1];
				if (k > 3) body.append(", ");
				body.append(get_type(part, nullptr));
				body.append(String::format(" v%u", k - 3));
				uint32_t count = get_target_components(it[k]);
				for (uint32_t c = 0; c < count; c++) {
					if (!terms.empty()) terms.append(", ");
					terms.append(count > 1 ? String::format("v%u.%c", k - 3, get_letter(c)) : String::format("v%u", k - 3));
				}
			}
			body.append(") { return ");
			body.append(bools ? name + "{" : String("make_") + name + "(");
			body.append(terms);
			body.append(bools ? "}; }\n" : "); }\n");
			add_text_helper(ShaderSpirvHelperRegistry::KindConstructor, String(static_cast<StringStack<64> &&>(body)));
		} else if (bools) {
			// A bool vector made from scalars gets its own make_ function taking one bool per
			// component.
			StringStack<64> body(String::format("inline __device__ %s make_%s(", name.get(), name.get()));
			for (uint32_t k = 3; k < size; k++) body.append(String::format("%sbool %c", k > 3 ? ", " : "", get_letter(k - 3)));
			body.append(String::format(") { return %s{", name.get()));
			for (uint32_t k = 3; k < size; k++) body.append(String::format("%s%c", k > 3 ? ", " : "", get_letter(k - 3)));
			body.append("}; }\n");
			add_text_helper(ShaderSpirvHelperRegistry::KindConstructor, String(static_cast<StringStack<64> &&>(body)));
		}
		// With the constant_braces flag set, the vector is written Type{...} rather than as a
		// make_ call.
		StringStack<64> ret(constant_braces ? name + "{" : "make_" + name + "(");
		for (uint32_t k = 3; k < size; k++) {
			if (k > 3) ret.append(", ");
			ret.append(get_value(it[k], false));
		}
		ret.append(constant_braces ? '}' : ')');
		return String(static_cast<StringStack<64> &&>(ret));
	}
	if (type_op == OpTypeMatrix) {
		StringStack<64> ret(get_type(it[1], nullptr));
		// The outer brace initialises the matrix structure and the inner one its array of columns.
		ret.append("{{");
		for (uint32_t k = 3; k < size; k++) {
			if (k > 3) ret.append(", ");
			ret.append(get_value(it[k], false));
		}
		ret.append("}}");
		return String(static_cast<StringStack<64> &&>(ret));
	}
	if (type_op == OpTypeStruct) {
		uint32_t structure = type[1];
		StringStack<64> ret(get_type(it[1], nullptr));
		ret.append('{');
		for (uint32_t k = 3; k < size; k++) {
			if (k > 3) ret.append(", ");
			// Where the native layout puts padding before member k, an empty "{}" initialises that
			// padding field, so later values land on their members.
			if (get_native_layouts().get_padding(structure, k - 3)) ret.append("{}, ");
			// Array members are spelled element by element unless the value is already a brace
			// list.
			ret.append(get_brace_value(get_value(it[k], false), get_target(it[k])[1], 0, is_brace_list(it[k], false)));
		}
		ret.append('}');
		return String(static_cast<StringStack<64> &&>(ret));
	}
	if (is_array_opcode(type_op)) {
		String suffix = get_element_suffix(type[1]);
		StringStack<64> ret("{");
		for (uint32_t k = 3; k < size; k++) {
			if (k > 3) ret.append(", ");
			String element = get_brace_value(get_value(it[k], false), get_target(it[k])[1], 0, is_brace_list(it[k], false));
			if (!suffix.empty()) ret.append("{" + element + "}");
			else ret.append(element);
		}
		ret.append('}');
		return String(static_cast<StringStack<64> &&>(ret));
	}
	// Any other composite type is logged and fails.
	log_error("ShaderSpirvCU::get_value(): unknown composite type %u\n", static_cast<uint32_t>(type_op));
	return String();
}

String ShaderSpirvCU::get_variable_value(const Iterator &, uint32_t id, bool) {
	if (id == push_constant) return records[id].name;
	for (uint32_t i = 0; i < buffers.size(); i++) {
		// A buffer variable holds a pointer. An element-pointer or image variable is used by name;
		// any other buffer is dereferenced.
		if (buffers[i] == id) return (is_element_pointer(id) || is_image_variable(id)) ? records[id].name : "(*" + records[id].name + ")";
	}
	check_scope(id);
	return records[id].name;
}

String ShaderSpirvCU::get_access(const Iterator &it, uint32_t, bool) {
	return render_access(it, nullptr);
}

String ShaderSpirvCU::render_access(const Iterator &it, RowMajorColumn *column) {
	uint32_t base = it[3];
	ChainPath path;
	// resolve_chain fills the path even when it fails. The text is still built, and the failure is
	// reported only once the steps are walked.
	bool ok = resolve_chain(it, path);
	uint32_t first = 0;
	StringStack<64> text;
	bool buffer = false;
	// whether the type reached is a row-major matrix (or an array of them),
	// held as its transpose
	bool row_major = row_major_kind(base) == 1;
	for (uint32_t i = 0; i < buffers.size(); i++) buffer = buffer || buffers[i] == base;
	// More than four words means the chain has at least one index. Non-image buffers are reached
	// through their pointer, so the first step must be a member.
	if (buffer && it.get_size() > 4 && !is_image_variable(base)) {
		// a buffer's members through its pointer, the elements of one that
		// holds its runtime array alone through the pointer to them
		if (path.steps.size() == 0 || path.steps[0].kind != ChainStep::Member) {
			log_error("ShaderSpirvCU::get_value(): unknown AccessChain structure index\n");
			return String();
		}
		const ChainStep &member = path.steps[0];
		text.append(records[base].name);
		// An element pointer already points at the runtime array's elements, so the member name is
		// skipped and the next steps index it directly.
		if (!is_element_pointer(base)) {
			text.append("->");
			text.append(members[member.composite][member.member].name);
		}
		row_major = get_native_layouts().is_row_major(member.composite, member.member);
		first = 1;
	} else {
		text.append(get_value(base, true));
	}
	for (uint32_t s = first; s < path.steps.size(); s++) {
		const ChainStep &step = path.steps[s];
		if (step.kind == ChainStep::Component) {
			if (step.constant && step.value < 4) {
				text.append('.');
				text.append(get_letter(step.value));
			} else if (step.constant) {
				log_error("ShaderSpirvCU::get_value(): unknown AccessChain component %u\n", step.value);
			} else {
				// a component chosen at run time: the vector's as an array
				String vector(static_cast<StringStack<64> &&>(text));
				text.clear();
				text.append("(&(");
				text.append(vector);
				text.append(").x)[");
				text.append(get_value(step.index, false));
				text.append(']');
			}
		} else if (step.kind == ChainStep::Member) {
			text.append('.');
			text.append(members[step.composite][step.member].name);
			// Records whether the member is a row-major matrix, which decides how the column steps
			// that follow it are written.
			row_major = get_native_layouts().is_row_major(step.composite, step.member);
		} else if (step.kind == ChainStep::Column && row_major) {
			// column c of the matrix is component c of every row
			if (s + 1 < path.steps.size()) {
				// element [c][r] is component c of row r
				text.append(".cols[");
				text.append(get_value(path.steps[s + 1].index, false));
				text.append(']');
				if (step.constant && step.value < 4) {
					text.append('.');
					text.append(get_letter(step.value));
				} else {
					String row(static_cast<StringStack<64> &&>(text));
					text.clear();
					text.append("(&(");
					text.append(row);
					text.append(").x)[");
					text.append(get_value(step.index, false));
					text.append(']');
				}
				s++;
				continue;
			}
			String matrix(static_cast<StringStack<64> &&>(text));
			// When the caller asks, it gets the matrix text, the column index and the transposed
			// type's name, for example to write the column back.
			if (column) {
				column->matrix = matrix;
				column->index = get_value(step.index, false);
				column->transposed = get_transposed_name(step.composite);
			}
			text.clear();
			text.append(use_column_read(step.composite));
			text.append('(');
			text.append(matrix);
			text.append(", ");
			text.append(get_value(step.index, false));
			text.append(')');
		} else {
			text.append('[');
			text.append(get_value(step.index, false));
			text.append(']');
			// Array indices take the element suffix; a column index of a column-major matrix does
			// not.
			if (step.kind != ChainStep::Column) text.append(get_element_suffix(step.composite));
		}
	}
	if (!ok) {
		log_chain_failure(path, "ShaderSpirvCU::get_value()");
		return String();
	}
	return String(static_cast<StringStack<64> &&>(text));
}

uint32_t ShaderSpirvCU::row_major_kind(uint32_t pointer) {
	ChainPath path;
	if (!resolve_pointer(pointer, path)) return 0;
	bool row_major = false;
	uint32_t kind = 0;
	uint32_t count = path.steps.size();
	// Member steps record whether the member is row-major. A column step inside a row-major matrix
	// sets kind 2 when it is the last step and 3 otherwise.
	for (uint32_t k = 0; k < count; k++) {
		const ChainStep &step = path.steps[k];
		if (step.kind == ChainStep::Member) {
			row_major = get_native_layouts().is_row_major(step.composite, step.member);
		} else if (step.kind == ChainStep::Column) {
			if (row_major) kind = (k + 1 == count) ? 2 : 3;
			row_major = false;
		}
	}
	// Returns 1 for a whole row-major matrix, 2 for one of its columns, and 0 otherwise; kind 3,
	// an element inside a column, is folded into 0.
	if (kind == 2) return 2;
	if (kind == 0 && row_major && get_target_type(path.get_type()).get_opcode() == OpTypeMatrix) return 1;
	return 0;
}

String ShaderSpirvCU::use_transpose(uint32_t matrix_type, bool to_matrix) {
	// between a matrix and the transpose that holds it: the transpose's
	// column r is the matrix's row r; cu_from_rows reads the matrix,
	// cu_to_rows makes what is stored
	Iterator matrix = get_target_type(matrix_type);
	uint32_t columns = matrix[3];
	uint32_t rows = get_target(matrix[2])[3];
	String m = get_type(matrix_type, nullptr);
	String t = get_transposed_name(matrix_type);
	const char *name = to_matrix ? "cu_from_rows" : "cu_to_rows";
	StringStack<64> body(String::format("inline __device__ %s %s(const %s &a) { %s r; ", (to_matrix ? m : t).get(), name, (to_matrix ? t : m).get(), (to_matrix ? m : t).get()));
	for (uint32_t c = 0; c < columns; c++) {
		for (uint32_t j = 0; j < rows; j++) {
			// From the stored transpose, r.cols[c].j = a.cols[j].c. With 3 columns of 2 rows, the
			// stored form has 2 columns of 3 components. The other direction swaps the indices
			// back.
			if (to_matrix) body.append(String::format("r.cols[%u].%c = a.cols[%u].%c; ", c, get_letter(j), j, get_letter(c)));
			else body.append(String::format("r.cols[%u].%c = a.cols[%u].%c; ", j, get_letter(c), c, get_letter(j)));
		}
	}
	body.append("return r; }\n");
	add_text_helper(ShaderSpirvHelperRegistry::KindConstructor, String(static_cast<StringStack<64> &&>(body)));
	// Every matrix type's helper shares the same name and is told apart by its parameter type.
	return String(name);
}

String ShaderSpirvCU::use_column_read(uint32_t matrix_type) {
	Iterator matrix = get_target_type(matrix_type);
	uint32_t rows = get_target(matrix[2])[3];
	String column = get_type(matrix[2], nullptr);
	String t = get_transposed_name(matrix_type);
	StringStack<64> body(String::format("inline __device__ %s cu_row_major_column(const %s &a, unsigned int c) { return make_%s(", column.get(), t.get(), column.get()));
	// Gathers component c of each stored column, one for each row of the matrix, through the
	// contiguous-array read.
	for (uint32_t j = 0; j < rows; j++) body.append(String::format("%s(&a.cols[%u].x)[c]", j ? ", " : "", j));
	body.append("); }\n");
	add_text_helper(ShaderSpirvHelperRegistry::KindConstructor, String(static_cast<StringStack<64> &&>(body)));
	return String("cu_row_major_column");
}

String ShaderSpirvCU::get_extract_dynamic(const Iterator &it, uint32_t, bool) {
	uint32_t vector = get_target(it[3])[1];
	String name = get_type(vector, nullptr);
	String scalar;
	uint32_t n = 0;
	if (!get_vector_shape(vector, scalar, n)) {
		log_error("ShaderSpirvCU::get_value(): unknown VectorExtractDynamic operand\n");
		return String();
	}
	StringStack<64> body(String::format("inline __device__ %s cu_extract(%s v, unsigned int i) { return ", scalar.get(), name.get()));
	// A chain of ternaries; with n = 3 it gives i == 0u ? v.x : i == 1u ? v.y : v.z, so any index
	// from n - 1 up returns the last component.
	for (uint32_t c = 0; c + 1 < n; c++) body.append(String::format("i == %uu ? v.%c : ", c, get_letter(c)));
	body.append(String::format("v.%c; }\n", get_letter(n - 1)));
	add_text_helper(ShaderSpirvHelperRegistry::KindConstructor, String(static_cast<StringStack<64> &&>(body)));
	return "cu_extract(" + get_value(it[3], false) + ", " + get_value(it[4], false) + ")";
}

String ShaderSpirvCU::get_insert(const Iterator &it, uint32_t, bool) {
	int32_t op = it.get_opcode();
	uint32_t result = it[1];
	if (is_array_value(result)) {
		log_error("ShaderSpirvCU::get_value(): unknown insertion into an array value\n");
		return String();
	}
	String name = get_type(result, nullptr);
	if (op == OpVectorInsertDynamic) {
		String scalar;
		uint32_t n = 0;
		get_vector_shape(result, scalar, n);
		StringStack<64> body(String::format("inline __device__ %s cu_insert(%s v, %s s, unsigned int i) { ", name.get(), name.get(), scalar.get()));
		// An index matching no component leaves v unchanged. The operands are the vector it[3],
		// the new component it[4] and the index it[5].
		for (uint32_t c = 0; c < n; c++) body.append(String::format("if (i == %uu) v.%c = s; ", c, get_letter(c)));
		body.append("return v; }\n");
		add_text_helper(ShaderSpirvHelperRegistry::KindConstructor, String(static_cast<StringStack<64> &&>(body)));
		return "cu_insert(" + get_value(it[3], false) + ", " + get_value(it[4], false) + ", " + get_value(it[5], false) + ")";
	}
	// OpCompositeInsert: a copy with the one part replaced
	StringStack<64> path;
	StringStack<64> key;
	Iterator type = get_target_type(result);
	// Builds the member path for the assignment and a key that names the helper by that path. For
	// example, member 1 then component 2 gives path ".<member name>.z" and key "m1_z_".
	for (uint32_t k = 5; k < it.get_size(); k++) {
		uint32_t index = it[k];
		int32_t type_op = type.get_opcode();
		if (type_op == OpTypeVector && index < 4) {
			path.append('.');
			path.append(get_letter(index));
			key.append(get_letter(index));
			type = get_target_type(type[2]);
		} else if (type_op == OpTypeStruct && type[1] < members.size() && index < members[type[1]].size()) {
			path.append('.');
			path.append(members[type[1]][index].name);
			key.append(String::format("m%u", index));
			// A structure's member types follow its id, so member index is word index + 2.
			type = get_target_type(type[index + 2]);
		} else if (type_op == OpTypeMatrix || type_op == OpTypeArray) {
			path.append(String::format("[%u]", index));
			if (type_op == OpTypeArray) path.append(get_element_suffix(type[1]));
			key.append(String::format("i%u", index));
			type = get_target_type(type[2]);
		} else {
			log_error("ShaderSpirvCU::get_value(): unknown CompositeInsert index %u\n", index);
			return String();
		}
		key.append('_');
	}
	// The replaced part cannot be an array, since C cannot assign one.
	if (is_array_opcode(type.get_opcode())) {
		log_error("ShaderSpirvCU::get_value(): unknown insertion of an array value\n");
		return String();
	}
	String object = get_type(get_target(it[3])[1], nullptr);
	String helper = String::format("cu_insert_%s_", get_type_key(result).get()) + String(static_cast<StringStack<64> &&>(key));
	add_text_helper(ShaderSpirvHelperRegistry::KindFunction, String::format("inline __device__ %s %s(%s c, %s o) { c%s = o; return c; }\n", name.get(), helper.get(), name.get(), object.get(),
		String(static_cast<StringStack<64> &&>(path)).get()));
	// The helper takes the composite, it[4], first and the object, it[3], second.
	return helper + "(" + get_value(it[4], false) + ", " + get_value(it[3], false) + ")";
}

String ShaderSpirvCU::use_logical_copy(uint32_t from, uint32_t to, uint32_t depth) {
	Iterator a = get_target_type(from);
	Iterator b = get_target_type(to);
	// Copies structures only, with nesting limited to 32 levels.
	if (a.get_opcode() != OpTypeStruct || b.get_opcode() != OpTypeStruct || depth > 32) {
		log_error("ShaderSpirvCU::get_value(): unknown logical copy of opcode %u\n", static_cast<uint32_t>(a.get_opcode()));
		return String();
	}
	String name = String::format("cu_logical_%u_%u", a[1], b[1]);
	// The pair of structure ids, from in the high 32 bits and to in the low, marks a helper
	// already made, so each pair is written once and returns its name.
	if (logical_copies.find((static_cast<uint64_t>(a[1]) << 32) | b[1])) return name;
	Array<String> calls;
	uint32_t count = (b[1] < members.size()) ? members[b[1]].size() : 0;
	// Both structures must have the same number of members.
	if (a.get_size() != b.get_size() || a[1] >= members.size() || members[a[1]].size() != count) {
		log_error("ShaderSpirvCU::get_value(): unknown logical copy between structures of other members\n");
		return String();
	}
	// the parameter, local and indices of the helpers' prefix: a structure
	// of the module may be named d or s
	StringStack<64> body(String::format("inline __device__ %s %s(const %s &cu_s) { %s cu_d = {};", get_type(to, nullptr).get(), name.get(), get_type(from, nullptr).get(), get_type(to, nullptr).get()));
	for (uint32_t k = 0; k < count && k + 2 < b.get_size(); k++) {
		const String &target = members[b[1]][k].name;
		const String &source = members[a[1]][k].name;
		uint32_t x = a[k + 2];
		uint32_t y = b[k + 2];
		// arrays of structures element by element, down their levels
		String index;
		uint32_t loops = 0;
		Iterator xa = get_target_type(x);
		Iterator ya = get_target_type(y);
		// Nested fixed-length arrays become nested loops, at most 8 levels, indexing both sides
		// with the same counters.
		while (is_array_opcode(xa.get_opcode()) && xa.get_opcode() == OpTypeArray && ya.get_opcode() == OpTypeArray && loops < 8) {
			uint32_t length = find_target(xa[3])[3];
			body.append(String::format(" for (unsigned int cu_i%u = 0u; cu_i%u < %uu; cu_i%u++)", loops, loops, length, loops));
			index = index + String::format("[cu_i%u]", loops);
			x = xa[2];
			y = ya[2];
			String xs = get_element_suffix(xa[1]);
			String ys = get_element_suffix(ya[1]);
			if (!xs.empty() || !ys.empty()) {
				log_error("ShaderSpirvCU::get_value(): unknown logical copy of arrays of another stride\n");
				return String();
			}
			xa = get_target_type(x);
			ya = get_target_type(y);
			loops++;
		}
		// Two structures of different types recurse into their own copy helper.
		if (xa.get_opcode() == OpTypeStruct && ya.get_opcode() == OpTypeStruct && xa[1] != ya[1]) {
			String inner = use_logical_copy(x, y, depth + 1);
			if (inner.empty()) return String();
			calls.append(inner);
			body.append(String::format(" cu_d.%s%s = %s(cu_s.%s%s);", target.get(), index.get(), inner.get(), source.get(), index.get()));
		} else {
			// Anything else is copied with cu_copy, and its helper names are listed in calls for
			// add_helper.
			use_copy(y);
			calls.append(String("cu_copy"));
			String copy = get_copy_key(y, 0);
			if (!copy.empty()) calls.append(copy);
			body.append(String::format(" cu_copy(cu_d.%s%s, cu_s.%s%s);", target.get(), index.get(), source.get(), index.get()));
		}
	}
	body.append(" return cu_d; }\n");
	logical_copies.insert((static_cast<uint64_t>(a[1]) << 32) | b[1]);
	add_helper(name, String(static_cast<StringStack<64> &&>(body)), ShaderSpirvHelperRegistry::KindCopy, calls);
	return name;
}

String ShaderSpirvCU::get_conversion(const Iterator &it) {
	int32_t op = it.get_opcode();
	uint32_t operand = get_target(it[3])[1];
	Iterator result = get_target_type(it[1]);
	String value = get_value(it[3], false);
	// an integer operand in the signedness the conversion reads; a float
	// out of the integer's range is undefined in SPIR-V, and C's cast takes
	// the others as they are
	String from = get_type(operand, nullptr);
	// S conversions read a signed operand and U conversions an unsigned one. An operand of the
	// other signedness is cast first, so OpConvertSToF from a uint x gives (float)((int)(x)).
	if (op == OpConvertSToF || op == OpSConvert || op == OpConvertUToF || op == OpUConvert) {
		bool to_signed = (op == OpConvertSToF || op == OpSConvert);
		Iterator scalar = get_target_base_type(operand);
		bool is_signed = scalar.get_opcode() == OpTypeInt && scalar[3] != 0;
		if (is_signed != to_signed) {
			value = get_sign_cast(operand, to_signed, value);
			from = get_integer_type(operand, to_signed);
		}
	}
	String to = get_type(it[1], nullptr);
	if (result.get_opcode() != OpTypeVector) return String::format("(%s)(%s)", to.get(), value.get());
	// A vector is converted by a make_ overload that casts each component from the operand's type
	// name.
	return use_vector_conversion(to, from, get_type(result[2], nullptr), result[3]) + "(" + value + ")";
}

String ShaderSpirvCU::get_external_value(const Iterator &it, bool) {
	String semantic = get_semantic_external(it);
	// A semantic writer's text takes precedence. Otherwise get_external_name checks the
	// instruction, and use_math writes it using word 4.
	if (!semantic.empty()) return semantic;
	if (get_external_name(it).empty()) return String();
	return use_math(it, it[4]);
}

} // namespace Vexa
