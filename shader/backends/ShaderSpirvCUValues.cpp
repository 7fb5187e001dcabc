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

bool ShaderSpirvCU::has_typed_operators() const {
	return true;
}

bool ShaderSpirvCU::is_named_value(const Iterator &it) {
	// an array value stands in a declared array, which C reads by name
	int32_t op = it.get_opcode();
	if (op == OpLoad || op == OpCompositeConstruct || op == OpCompositeExtract || op == OpCopyObject || op == OpCopyLogical || op == OpPhi) {
		return is_array_value(it[1]);
	}
	return false;
}

String ShaderSpirvCU::get_type_key(uint32_t type) {
	String name = get_type(type, nullptr);
	StringStack<64> ret;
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
			return String::format("(%s__builtin_nan%sf(\"0x%x\"))", sign, quiet ? "" : "s", fraction & 0x3fffffu);
		}
		float value = 0.0f;
		memcpy(&value, &word, sizeof(value));
		char text[64];
		snprintf(text, sizeof(text), "%.9g", static_cast<double>(value));
		String ret(text);
		if (!strchr(text, '.') && !strchr(text, 'e') && !strchr(text, 'n') && !strchr(text, 'i')) ret.append(".0");
		ret.append('f');
		return ret;
	}
	if (width == 64) {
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
		snprintf(text, sizeof(text), "%.17g", value);
		String ret(text);
		if (!strchr(text, '.') && !strchr(text, 'e')) ret.append(".0");
		return ret;
	}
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
	if (!is_signed) return (word <= 65536u) ? String::format("%uu", word) : String::format("0x%xu", word);
	if (word == 0x80000000u) return String("(-2147483647 - 1)");
	return String::format("%d", static_cast<int32_t>(word));
}

String ShaderSpirvCU::get_integer_type(uint32_t type, bool is_signed) {
	Iterator shape = get_target_type(type);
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
	if (shape.get_opcode() != OpTypeVector) return String::format("(%s)(%s)", name.get(), value.get());
	// a vector of the other signedness, component by component
	return use_vector_conversion(name, get_integer_type(type, !to_signed), get_integer_type(shape[2], to_signed), shape[3]) + "(" + value + ")";
}

String ShaderSpirvCU::use_vector_conversion(const String &to, const String &from, const String &scalar, uint32_t count) {
	// an overload of the make_ function of the result that converts each
	// component with a cast
	StringStack<64> body(String::format("inline __device__ %s make_%s(%s v) { return make_%s(", to.get(), to.get(), from.get(), to.get()));
	for (uint32_t c = 0; c < count; c++) body.append(String::format("%s(%s)v.%c", c ? ", " : "", scalar.get(), get_letter(c)));
	body.append("); }\n");
	add_tier_helper(TierConstructors, String(static_cast<StringStack<64> &&>(body)));
	return "make_" + to;
}

String ShaderSpirvCU::get_bit_cast(uint32_t type, uint32_t, const String &value) {
	add_tier_helper(TierConstructors, String("template <class R, class T> inline __device__ R cu_bit_cast(T v) { R r; memcpy(&r, &v, sizeof(r)); return r; }\n"));
	return String::format("cu_bit_cast<%s>(%s)", get_type(type, nullptr).get(), value.get());
}

String ShaderSpirvCU::get_null_value(uint32_t type) {
	Iterator it = get_target_type(type);
	switch (it.get_opcode()) {
		case OpTypeBool:
			return String("false");
		case OpTypeInt:
			if (it[2] == 64) return String(it[3] ? "0ll" : "0ull");
			return String(it[3] ? "0" : "0u");
		case OpTypeFloat:
			return String(it[2] == 64 ? "0.0" : "0.0f");
		case OpTypeArray:
		case OpTypeRuntimeArray:
			return String("{}");
	}
	String name = get_type(type, nullptr);
	if (name.empty()) return String();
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
		return String("%c ? %l : %r");
	}
	// per component: the condition's vector picks from the two values
	uint32_t operands[3] = {get_target(condition)[1], it[1], it[1]};
	String name = use_componentwise("cu_select", it[1], operands, 3, "%0 ? %1 : %2");
	if (name.empty()) return String();
	return name + "(%c, %l, %r)";
}

bool ShaderSpirvCU::is_exact_float(const Iterator &it) {
	int32_t op = it.get_opcode();
	if (op != OpFAdd && op != OpFSub && op != OpFMul && op != OpVectorTimesScalar) return false;
	if (it.get_size() < 5 || it[2] >= records.size() || !records[it[2]].decorations.find(DecorationNoContraction)) return false;
	Iterator scalar = get_target_base_type(it[1]);
	return scalar.get_opcode() == OpTypeFloat && (scalar[2] == 32 || scalar[2] == 64);
}

bool ShaderSpirvCU::is_call_form(const Iterator &it) {
	if (is_exact_float(it) || in(it.get_opcode(), OpIAddCarry, OpSMulExtended)) return true;
	if (it.get_opcode() == OpSelect) return get_target_type(get_select_condition(it)).get_opcode() == OpTypeVector;
	if (it.get_opcode() == OpDot || it.get_opcode() == OpOuterProduct) return true;
	return ShaderSpirv::is_call_form(it);
}

// helpers

String ShaderSpirvCU::use_componentwise(const char *name, uint32_t result, const uint32_t *operands, uint32_t count, const char *form) {
	String names[4];
	bool vectors[4] = {};
	for (uint32_t k = 0; k < count && k < 4; k++) {
		names[k] = get_type(operands[k], nullptr);
		vectors[k] = get_target_type(operands[k]).get_opcode() == OpTypeVector;
	}
	return use_componentwise(name, get_type(result, nullptr), get_components(result), is_bool_vector(result), names, vectors, count, form);
}

String ShaderSpirvCU::use_componentwise(const char *name, const String &result_name, uint32_t n, bool bools, const String *operand_names, const bool *vectors,
	uint32_t count, const char *form) {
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
		if (operand_names[k].empty()) return String();
		if (k) body.append(", ");
		body.append(operand_names[k]);
		body.append(String::format(" a%u", k));
	}
	body.append(") { return ");
	if (n == 1) {
		String parts[4];
		for (uint32_t k = 0; k < count && k < 4; k++) parts[k] = String::format("a%u", k);
		body.append(substitute_operands(form, parts, count));
	} else {
		body.append(bools ? result_name + "{" : String("make_") + result_name + "(");
		for (uint32_t c = 0; c < n; c++) {
			if (c) body.append(", ");
			String parts[4];
			for (uint32_t k = 0; k < count && k < 4; k++) parts[k] = vectors[k] ? String::format("a%u.%c", k, get_letter(c)) : String::format("a%u", k);
			body.append(substitute_operands(form, parts, count));
		}
		body.append(bools ? "}" : ")");
	}
	body.append("; }\n");
	add_tier_helper(TierFunctions, String(static_cast<StringStack<64> &&>(body)));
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
	if (integer && sign != SignAny && width != 16 && width != 64) width = 32;
	bool wide = width == 64;
	bool narrow = width == 16;
	bool is_signed = (width == 16 || width == 32 || width == 64) && (sign == SignAny ? shape[3] != 0 : sign == SignSigned);
	const char *u = wide ? "unsigned long long int" : "unsigned int";
	bool arithmetic = !strcmp(op, "+") || !strcmp(op, "-") || !strcmp(op, "*") || !strcmp(op, "<<");
	if (b.empty()) {
		if (!strcmp(op, "-") && (is_signed || narrow)) return String::format("((%s)(%s - (%s)%s))", scalar.get(), wide ? "0ull" : "0u", u, a.get());
		if (!strcmp(op, "~") && narrow) return String::format("((%s)~%s)", scalar.get(), a.get());
		return String::format("%s%s", op, a.get());
	}
	if (arithmetic && (is_signed || narrow)) return String::format("((%s)((%s)%s %s (%s)%s))", scalar.get(), u, a.get(), op, u, b.get());
	return String::format("%s %s %s", a.get(), op, b.get());
}

bool ShaderSpirvCU::is_wrapped_integer(uint32_t type) {
	Iterator scalar = get_target_base_type(type);
	return scalar.get_opcode() == OpTypeInt && (scalar[3] != 0 || scalar[2] == 16);
}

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
			if (l.get_opcode() == OpTypeMatrix) {
				uint32_t inner = l[3];
				for (uint32_t k = 0; k < inner; k++) {
					if (k) body.append(" + ");
					body.append(String::format("a.cols[%u].%c * b.%c", k, get_letter(i), get_letter(k)));
				}
			} else {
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
			body.append(get_integer_operation(op, scalar, SignAny, element(l, "a", 0, i), right ? element(rt, "b", 0, i) : String()));
		}
		body.append(bools ? "}; }\n" : "); }\n");
	}
	add_tier_helper(TierOperators, String(static_cast<StringStack<64> &&>(body)));
	return true;
}

String ShaderSpirvCU::get_semantic_type(SemanticHelper, uint32_t type, bool is_signed) {
	Iterator scalar = get_target_base_type(type);
	if (scalar.get_opcode() == OpTypeInt) return get_integer_type(type, is_signed);
	return get_type(type, nullptr);
}

String ShaderSpirvCU::get_semantic_helper_body(SemanticHelper kind, const String &name, const String &type, uint32_t n) {
	const char *form = nullptr;
	bool boolean = false;
	bool is_double = type.startsWith("double");
	switch (kind) {
		case HelperSRem:
			// C's % truncates, as SRem does
			form = "%0 % %1";
			break;
		case HelperSMod:
			form = "(%0 % %1 != 0 && ((%0 % %1 < 0) != (%1 < 0))) ? %0 % %1 + %1 : %0 % %1";
			break;
		case HelperFRem:
			// SPIR-V defines the remainder as x - y * trunc(x / y), and its
			// precision by that expression: the device computes it so
			form = is_double ? "%0 - %1 * trunc(%0 / %1)" : "%0 - %1 * truncf(%0 / %1)";
			break;
		case HelperFMod:
			form = is_double ? "%0 - %1 * floor(%0 / %1)" : "%0 - %1 * floorf(%0 / %1)";
			break;
		case HelperFOrdNotEqual: form = "(%0 < %1 || %0 > %1)"; boolean = true; break;
		case HelperFUnordEqual: form = "!(%0 < %1 || %0 > %1)"; boolean = true; break;
		case HelperFUnordLessThan: form = "!(%0 >= %1)"; boolean = true; break;
		case HelperFUnordGreaterThan: form = "!(%0 <= %1)"; boolean = true; break;
		case HelperFUnordLessThanEqual: form = "!(%0 > %1)"; boolean = true; break;
		case HelperFUnordGreaterThanEqual: form = "!(%0 < %1)"; boolean = true; break;
		case HelperNMin: form = is_double ? "fmin(%0, %1)" : "fminf(%0, %1)"; break;
		case HelperNMax: form = is_double ? "fmax(%0, %1)" : "fmaxf(%0, %1)"; break;
		default:
			return String();
	}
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
	String format = ShaderSpirv::get_unary_name(it);
	if (format.empty()) return format;
	Iterator type = get_target_type(it[1]);
	int32_t op = it.get_opcode();
	const char *token = (op == OpNot) ? "~" : (op == OpLogicalNot) ? "!" : "-";
	// the operand as the base writes it: in the signedness it is read in
	uint32_t operand = get_target(it[3])[1];
	SignRepair repair = get_sign_repair(it, 3);
	bool integer = get_target_base_type(operand).get_opcode() == OpTypeInt;
	if (type.get_opcode() == OpTypeVector || type.get_opcode() == OpTypeMatrix) {
		if (!integer) {
			if (!use_operator(token, it[1], it[1], 0)) return String();
			return format;
		}
		String name = (repair.sign == SignAny) ? get_type(operand, nullptr) : get_integer_type(operand, repair.sign == SignSigned);
		uint32_t scalar = get_target_base_type(operand)[1];
		uint32_t n = get_components(operand);
		StringStack<64> body(String::format("inline __device__ %s operator%s(%s a) { return make_%s(", name.get(), token, name.get(), name.get()));
		for (uint32_t c = 0; c < n; c++) {
			if (c) body.append(", ");
			body.append(get_integer_operation(token, scalar, repair.sign, String::format("a.%c", get_letter(c)), String()));
		}
		body.append("); }\n");
		add_tier_helper(TierOperators, String(static_cast<StringStack<64> &&>(body)));
		return format;
	}
	if (integer && op != OpLogicalNot) {
		return get_integer_operation(token, operand, repair.sign, String("%v"), String());
	}
	return format;
}

String ShaderSpirvCU::get_binary_name(const Iterator &it) {
	int32_t op = it.get_opcode();
	Iterator left = get_target_type(get_target(it[3])[1]);
	Iterator right = get_target_type(get_target(it[4])[1]);
	bool shaped = left.get_opcode() == OpTypeVector || left.get_opcode() == OpTypeMatrix || right.get_opcode() == OpTypeVector || right.get_opcode() == OpTypeMatrix;
	if (op == OpDot) {
		uint32_t operands[2] = {get_target(it[3])[1], get_target(it[4])[1]};
		uint32_t n = get_components(operands[0]);
		StringStack<64> form;
		for (uint32_t c = 0; c < n; c++) {
			if (c) form.append(" + ");
			form.append(String::format("%%0.%c * %%1.%c", get_letter(c), get_letter(c)));
		}
		// a dot product is one sum, not componentwise: a helper of its own
		String result = get_type(it[1], nullptr);
		String type = get_type(operands[0], nullptr);
		String parts[2] = {String("a"), String("b")};
		add_tier_helper(TierFunctions, String::format("inline __device__ %s cu_dot(%s a, %s b) { return %s; }\n", result.get(), type.get(), type.get(),
			substitute_operands(String(static_cast<StringStack<64> &&>(form)).get(), parts, 2).get()));
		return String("cu_dot(%l, %r)");
	}
	if (op == OpOuterProduct) {
		uint32_t rows = get_components(get_target(it[3])[1]);
		uint32_t columns = get_components(get_target(it[4])[1]);
		String result = get_type(it[1], nullptr);
		StringStack<64> body(String::format("inline __device__ %s cu_outer(%s a, %s b) { %s r; ", result.get(), get_type(get_target(it[3])[1], nullptr).get(),
			get_type(get_target(it[4])[1], nullptr).get(), result.get()));
		for (uint32_t c = 0; c < columns; c++) {
			for (uint32_t j = 0; j < rows; j++) body.append(String::format("r.cols[%u].%c = a.%c * b.%c; ", c, get_letter(j), get_letter(j), get_letter(c)));
		}
		body.append("return r; }\n");
		add_tier_helper(TierFunctions, String(static_cast<StringStack<64> &&>(body)));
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
		if (!shaped) return String::format("%s(%%l, %%r)", function);
		uint32_t operands[2] = {get_target(it[3])[1], get_target(it[4])[1]};
		String form = String::format("%s(%%0, %%1)", function);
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
		return get_integer_operation("<<", it[1], SignAny, String("%l"), String("%r"));
	}
	if (format.empty() || !shaped) return format;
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
			add_tier_helper(TierOperators, String(static_cast<StringStack<64> &&>(body)));
			return format;
		}
		// C's operator gives the type of its left operand, which the base
		// casts back where the instruction's result differs; comparisons
		// give booleans, products of matrices their own result
		bool own_result = is_bool_vector(it[1]) || in(op, OpVectorTimesScalar, OpMatrixTimesMatrix) || left.get_opcode() != OpTypeVector;
		if (!use_operator(entry.token, own_result ? it[1] : lt, lt, rt)) return String();
		return format;
	}
	log_error("ShaderSpirvCU::get_binary_name(): unknown opcode %u on vectors\n", static_cast<uint32_t>(op));
	return String();
}

String ShaderSpirvCU::get_external_name(const Iterator &it) {
	if (!is_glsl_std_instruction(it, "ShaderSpirvCU::get_external_name()")) return String();
	return ShaderSpirv::get_external_name(it);
}

// values

String ShaderSpirvCU::get_swizzle(uint32_t id, const char *swizzle) {
	uint32_t length = static_cast<uint32_t>(strlen(swizzle));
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
	String base = source_name;
	while (!base.empty() && base[base.size() - 1] >= '0' && base[base.size() - 1] <= '9') base = String(base.get(), base.size() - 1);
	String result_name = base + String::format("%u", length);
	String name = String::format("cu_swizzle_%s", swizzle);
	StringStack<64> body(String::format("inline __device__ %s %s(%s v) { return ", result_name.get(), name.get(), source_name.get()));
	bool bools = scalar == "bool";
	body.append(bools ? result_name + "{" : String("make_") + result_name + "(");
	for (uint32_t k = 0; k < length; k++) {
		if (k) body.append(", ");
		body.append("v.");
		body.append(swizzle[k]);
	}
	body.append(bools ? "}; }\n" : "); }\n");
	add_tier_helper(TierConstructors, String(static_cast<StringStack<64> &&>(body)));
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
		if (c == 0xffffffffu) c = 0;
		bool second = c >= n;
		uint32_t index = second ? c - n : c;
		if (index >= 4 || (second && !two && false)) {
			log_error("ShaderSpirvCU::get_value(): unknown VectorShuffle component %u\n", it[k]);
			return String();
		}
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
	add_tier_helper(TierConstructors, body);
	// one vector is read once
	if (!two) return helper + "(" + get_value(it[3], false) + ")";
	return helper + "(" + get_value(it[3], false) + ", " + get_value(it[4], false) + ")";
}

bool ShaderSpirvCU::is_brace_list(uint32_t id, bool own) const {
	// an array that a construct makes where it stands is written in braces
	// (its own temporary's value too, `own`); any other value by its name
	// or its expression
	Iterator it = own ? get_target(id) : get_inline_operation(id);
	if (own && it.get_opcode() == OpCopyObject && it.get_size() > 3) it = get_inline_operation(it[3]);
	return it.get_opcode() == OpCompositeConstruct && is_array_opcode(get_target_type(it[1]).get_opcode());
}

String ShaderSpirvCU::get_brace_value(const String &value, uint32_t type, uint32_t depth, bool braced) {
	Iterator it = get_target_type(type);
	if (braced || !is_array_opcode(it.get_opcode())) return value;
	// every element is written out, which C's braces need of an array
	// within a structure's: a bound on all of them keeps the text of a
	// module's size
	constexpr uint64_t MaxSpelledElements = 4096;
	if (depth > 8 || it.get_opcode() != OpTypeArray) {
		log_error("ShaderSpirvCU::get_value(): unknown array value in a constructor\n");
		return String();
	}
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
			add_tier_helper(TierConstructors, String(static_cast<StringStack<64> &&>(body)));
		} else if (bools) {
			StringStack<64> body(String::format("inline __device__ %s make_%s(", name.get(), name.get()));
			for (uint32_t k = 3; k < size; k++) body.append(String::format("%sbool %c", k > 3 ? ", " : "", get_letter(k - 3)));
			body.append(String::format(") { return %s{", name.get()));
			for (uint32_t k = 3; k < size; k++) body.append(String::format("%s%c", k > 3 ? ", " : "", get_letter(k - 3)));
			body.append("}; }\n");
			add_tier_helper(TierConstructors, String(static_cast<StringStack<64> &&>(body)));
		}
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
			if (native_paddings.find((static_cast<uint64_t>(structure) << 32) | (k - 3))) ret.append("{}, ");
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
	log_error("ShaderSpirvCU::get_value(): unknown composite type %u\n", static_cast<uint32_t>(type_op));
	return String();
}

String ShaderSpirvCU::get_variable_value(const Iterator &, uint32_t id, bool) {
	if (id == push_constant) return records[id].name;
	for (uint32_t i = 0; i < buffers.size(); i++) {
		if (buffers[i] == id) return (is_element_pointer(id) || is_image_variable(id)) ? records[id].name : "(*" + records[id].name + ")";
	}
	check_scope(id);
	return records[id].name;
}

String ShaderSpirvCU::get_access(const Iterator &it, uint32_t, bool) {
	uint32_t base = it[3];
	Iterator type = get_target_type(base);
	uint32_t first = 4;
	StringStack<64> text;
	bool buffer = false;
	// whether the type reached is a row-major matrix (or an array of them),
	// held as its transpose
	bool row_major = row_major_kind(base) == 1;
	for (uint32_t i = 0; i < buffers.size(); i++) buffer = buffer || buffers[i] == base;
	if (buffer && it.get_size() > 4 && !is_image_variable(base)) {
		// a buffer's members through its pointer, the elements of one that
		// holds its runtime array alone through the pointer to them
		Iterator member = find_target(it[4]);
		if (member.get_opcode() != OpConstant || type.get_opcode() != OpTypeStruct || type[1] >= members.size() || member[3] >= members[type[1]].size()) {
			log_error("ShaderSpirvCU::get_value(): unknown AccessChain structure index\n");
			return String();
		}
		text.append(records[base].name);
		if (!is_element_pointer(base)) {
			text.append("->");
			text.append(members[type[1]][member[3]].name);
		}
		row_major = is_native_row_major(type[1], member[3]);
		type = get_target_type(type[member[3] + 2]);
		first = 5;
	} else {
		text.append(get_value(base, true));
	}
	for (uint32_t k = first; k < it.get_size(); k++) {
		uint32_t index = it[k];
		int32_t type_op = type.get_opcode();
		Iterator constant = find_target(index);
		bool is_constant = constant.get_opcode() == OpConstant;
		if (type_op == OpTypeVector) {
			if (is_constant && constant[3] < 4) {
				text.append('.');
				text.append(get_letter(constant[3]));
			} else if (is_constant) {
				log_error("ShaderSpirvCU::get_value(): unknown AccessChain component %u\n", constant[3]);
			} else {
				// a component chosen at run time: the vector's as an array
				String vector(static_cast<StringStack<64> &&>(text));
				text.clear();
				text.append("(&(");
				text.append(vector);
				text.append(").x)[");
				text.append(get_value(index, false));
				text.append(']');
			}
			type = get_target_type(type[2]);
		} else if (type_op == OpTypeStruct) {
			uint32_t structure = type[1];
			if (!is_constant || constant[3] + 2 >= type.get_size() || structure >= members.size() || constant[3] >= members[structure].size()) {
				log_error("ShaderSpirvCU::get_value(): unknown AccessChain structure index\n");
				return String();
			}
			text.append('.');
			text.append(members[structure][constant[3]].name);
			row_major = is_native_row_major(structure, constant[3]);
			type = get_target_type(type[constant[3] + 2]);
		} else if (type_op == OpTypeMatrix && row_major) {
			// column c of the matrix is component c of every row
			if (k + 1 < it.get_size()) {
				// element [c][r] is component c of row r
				text.append(".cols[");
				text.append(get_value(it[k + 1], false));
				text.append(']');
				if (is_constant && constant[3] < 4) {
					text.append('.');
					text.append(get_letter(constant[3]));
				} else {
					String row(static_cast<StringStack<64> &&>(text));
					text.clear();
					text.append("(&(");
					text.append(row);
					text.append(").x)[");
					text.append(get_value(index, false));
					text.append(']');
				}
				type = get_target_type(get_target_type(type[2])[2]);
				k++;
				continue;
			}
			String matrix(static_cast<StringStack<64> &&>(text));
			// what a store of the column takes apart
			column_matrix = matrix;
			column_index = get_value(index, false);
			row_major_column_type = get_transposed_name(type[1]);
			text.clear();
			text.append(use_column_read(type[1]));
			text.append('(');
			text.append(matrix);
			text.append(", ");
			text.append(get_value(index, false));
			text.append(')');
			type = get_target_type(type[2]);
		} else if (type_op == OpTypeMatrix || is_array_opcode(type_op)) {
			text.append('[');
			text.append(get_value(index, false));
			text.append(']');
			if (type_op != OpTypeMatrix) text.append(get_element_suffix(type[1]));
			type = get_target_type(type[2]);
		} else {
			log_error("ShaderSpirvCU::get_value(): unknown AccessChain type %u\n", static_cast<uint32_t>(type_op));
			return String();
		}
	}
	return String(static_cast<StringStack<64> &&>(text));
}

uint32_t ShaderSpirvCU::row_major_kind(uint32_t pointer) {
	// the indices from the variable down, through chains of chains
	uint32_t chain[64];
	uint32_t count = 0;
	uint32_t at = get_chain_indices(pointer, chain, 64, count);
	if (at == 0) return 0;
	Iterator type = get_target_type(at);
	bool row_major = false;
	uint32_t kind = 0;
	for (uint32_t k = 0; k < count; k++) {
		int32_t op = type.get_opcode();
		if (op == OpTypeStruct) {
			Iterator constant = find_target(chain[k]);
			if (constant.get_opcode() != OpConstant || constant[3] + 2 >= type.get_size()) return 0;
			row_major = is_native_row_major(type[1], constant[3]);
			type = get_target_type(type[constant[3] + 2]);
		} else if (is_array_opcode(op) || op == OpTypeMatrix || op == OpTypeVector) {
			if (op == OpTypeMatrix && row_major) kind = (k + 1 == count) ? 2 : 3;
			if (op == OpTypeMatrix) row_major = false;
			type = get_target_type(type[2]);
		} else {
			return 0;
		}
	}
	if (kind == 2) return 2;
	if (kind == 0 && row_major && type.get_opcode() == OpTypeMatrix) return 1;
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
			if (to_matrix) body.append(String::format("r.cols[%u].%c = a.cols[%u].%c; ", c, get_letter(j), j, get_letter(c)));
			else body.append(String::format("r.cols[%u].%c = a.cols[%u].%c; ", j, get_letter(c), c, get_letter(j)));
		}
	}
	body.append("return r; }\n");
	add_tier_helper(TierConstructors, String(static_cast<StringStack<64> &&>(body)));
	return String(name);
}

String ShaderSpirvCU::use_column_read(uint32_t matrix_type) {
	Iterator matrix = get_target_type(matrix_type);
	uint32_t rows = get_target(matrix[2])[3];
	String column = get_type(matrix[2], nullptr);
	String t = get_transposed_name(matrix_type);
	StringStack<64> body(String::format("inline __device__ %s cu_row_major_column(const %s &a, unsigned int c) { return make_%s(", column.get(), t.get(), column.get()));
	for (uint32_t j = 0; j < rows; j++) body.append(String::format("%s(&a.cols[%u].x)[c]", j ? ", " : "", j));
	body.append("); }\n");
	add_tier_helper(TierConstructors, String(static_cast<StringStack<64> &&>(body)));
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
	for (uint32_t c = 0; c + 1 < n; c++) body.append(String::format("i == %uu ? v.%c : ", c, get_letter(c)));
	body.append(String::format("v.%c; }\n", get_letter(n - 1)));
	add_tier_helper(TierConstructors, String(static_cast<StringStack<64> &&>(body)));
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
		for (uint32_t c = 0; c < n; c++) body.append(String::format("if (i == %uu) v.%c = s; ", c, get_letter(c)));
		body.append("return v; }\n");
		add_tier_helper(TierConstructors, String(static_cast<StringStack<64> &&>(body)));
		return "cu_insert(" + get_value(it[3], false) + ", " + get_value(it[4], false) + ", " + get_value(it[5], false) + ")";
	}
	// OpCompositeInsert: a copy with the one part replaced
	StringStack<64> path;
	StringStack<64> key;
	Iterator type = get_target_type(result);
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
	if (is_array_opcode(type.get_opcode())) {
		log_error("ShaderSpirvCU::get_value(): unknown insertion of an array value\n");
		return String();
	}
	String object = get_type(get_target(it[3])[1], nullptr);
	String helper = String::format("cu_insert_%s_", get_type_key(result).get()) + String(static_cast<StringStack<64> &&>(key));
	add_tier_helper(TierFunctions, String::format("inline __device__ %s %s(%s c, %s o) { c%s = o; return c; }\n", name.get(), helper.get(), name.get(), object.get(),
		String(static_cast<StringStack<64> &&>(path)).get()));
	return helper + "(" + get_value(it[4], false) + ", " + get_value(it[3], false) + ")";
}

String ShaderSpirvCU::use_logical_copy(uint32_t from, uint32_t to, uint32_t depth) {
	Iterator a = get_target_type(from);
	Iterator b = get_target_type(to);
	if (a.get_opcode() != OpTypeStruct || b.get_opcode() != OpTypeStruct || depth > 32) {
		log_error("ShaderSpirvCU::get_value(): unknown logical copy of opcode %u\n", static_cast<uint32_t>(a.get_opcode()));
		return String();
	}
	String name = String::format("cu_logical_%u_%u", a[1], b[1]);
	if (logical_copies.find((static_cast<uint64_t>(a[1]) << 32) | b[1])) return name;
	uint32_t count = (b[1] < members.size()) ? members[b[1]].size() : 0;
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
		if (xa.get_opcode() == OpTypeStruct && ya.get_opcode() == OpTypeStruct && xa[1] != ya[1]) {
			String inner = use_logical_copy(x, y, depth + 1);
			if (inner.empty()) return String();
			body.append(String::format(" cu_d.%s%s = %s(cu_s.%s%s);", target.get(), index.get(), inner.get(), source.get(), index.get()));
		} else {
			use_copy(y);
			body.append(String::format(" cu_copy(cu_d.%s%s, cu_s.%s%s);", target.get(), index.get(), source.get(), index.get()));
		}
	}
	body.append(" return cu_d; }\n");
	logical_copies.insert((static_cast<uint64_t>(a[1]) << 32) | b[1]);
	copy_definitions.append(String(static_cast<StringStack<64> &&>(body)));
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
	return use_vector_conversion(to, from, get_type(result[2], nullptr), result[3]) + "(" + value + ")";
}

// GLSL.std.450

String ShaderSpirvCU::get_determinant_text(const uint32_t *rows, const uint32_t *columns, uint32_t size) {
	// along the first row; an element is column c's component r
	if (size == 1) return String::format("m.cols[%u].%c", columns[0], get_letter(rows[0]));
	StringStack<64> ret;
	for (uint32_t k = 0; k < size; k++) {
		uint32_t sub[3];
		uint32_t count = 0;
		for (uint32_t c = 0; c < size; c++) {
			if (c != k) sub[count++] = columns[c];
		}
		if (k) ret.append((k & 1) ? " - " : " + ");
		ret.append(String::format("m.cols[%u].%c * (", columns[k], get_letter(rows[0])));
		ret.append(get_determinant_text(rows + 1, sub, size - 1));
		ret.append(')');
	}
	return String(static_cast<StringStack<64> &&>(ret));
}

String ShaderSpirvCU::use_math(const Iterator &it, uint32_t number) {
	uint32_t result = it[1];
	uint32_t operands[4] = {};
	uint32_t count = 0;
	for (uint32_t k = 5; k < it.get_size() && count < 4; k++) operands[count++] = get_target(it[k])[1];
	Iterator scalar = get_target_base_type(result);
	bool is_double = scalar.get_opcode() == OpTypeFloat && scalar[2] == 64;
	const char *f = is_double ? "" : "f";
	uint32_t n = get_components(result);
	String type = get_type(result, nullptr);
	String s = get_type(scalar[1], nullptr);
	char form[256];
	form[0] = 0;
	const char *name = nullptr;
	auto set = [&](const char *helper, const char *pattern) {
		name = helper;
		snprintf(form, sizeof(form), pattern, f, f, f, f);
	};
	switch (number) {
		case GLSLstd450Round: set("cu_round", "round%s(%%0)"); break;
		case GLSLstd450RoundEven: set("cu_round_even", "rint%s(%%0)"); break;
		case GLSLstd450Trunc: set("cu_trunc", "trunc%s(%%0)"); break;
		case GLSLstd450FAbs: set("cu_abs", "fabs%s(%%0)"); break;
		case GLSLstd450SAbs:
			// the magnitude of the most negative value is itself, as it wraps
			name = "cu_abs";
			snprintf(form, sizeof(form), "%s", scalar[2] == 64 ? "(long long int)(%0 < 0 ? 0ull - (unsigned long long int)%0 : (unsigned long long int)%0)" :
				"(int)(%0 < 0 ? 0u - (unsigned int)%0 : (unsigned int)%0)");
			break;
		case GLSLstd450FSign: name = "cu_sign"; snprintf(form, sizeof(form), is_double ? "(%%0 > 0.0 ? 1.0 : %%0 < 0.0 ? -1.0 : %%0)" : "(%%0 > 0.0f ? 1.0f : %%0 < 0.0f ? -1.0f : %%0)"); break;
		case GLSLstd450SSign: name = "cu_sign"; snprintf(form, sizeof(form), "%s", "(%0 > 0 ? 1 : %0 < 0 ? -1 : 0)"); break;
		case GLSLstd450Floor: set("cu_floor", "floor%s(%%0)"); break;
		case GLSLstd450Ceil: set("cu_ceil", "ceil%s(%%0)"); break;
		case GLSLstd450Fract: set("cu_fract", "(%%0 - floor%s(%%0))"); break;
		case GLSLstd450Radians: name = "cu_radians"; snprintf(form, sizeof(form), is_double ? "(%%0 * 0.017453292519943295)" : "(%%0 * 0.0174532925f)"); break;
		case GLSLstd450Degrees: name = "cu_degrees"; snprintf(form, sizeof(form), is_double ? "(%%0 * 57.295779513082323)" : "(%%0 * 57.2957795f)"); break;
		case GLSLstd450Sin: set("cu_sin", "sin%s(%%0)"); break;
		case GLSLstd450Cos: set("cu_cos", "cos%s(%%0)"); break;
		case GLSLstd450Tan: set("cu_tan", "tan%s(%%0)"); break;
		case GLSLstd450Asin: set("cu_asin", "asin%s(%%0)"); break;
		case GLSLstd450Acos: set("cu_acos", "acos%s(%%0)"); break;
		case GLSLstd450Atan: set("cu_atan", "atan%s(%%0)"); break;
		case GLSLstd450Sinh: set("cu_sinh", "sinh%s(%%0)"); break;
		case GLSLstd450Cosh: set("cu_cosh", "cosh%s(%%0)"); break;
		case GLSLstd450Tanh: set("cu_tanh", "tanh%s(%%0)"); break;
		case GLSLstd450Asinh: set("cu_asinh", "asinh%s(%%0)"); break;
		case GLSLstd450Acosh: set("cu_acosh", "acosh%s(%%0)"); break;
		case GLSLstd450Atanh: set("cu_atanh", "atanh%s(%%0)"); break;
		case GLSLstd450Atan2: set("cu_atan2", "atan2%s(%%0, %%1)"); break;
		case GLSLstd450Pow: set("cu_pow", "pow%s(%%0, %%1)"); break;
		case GLSLstd450Exp: set("cu_exp", "exp%s(%%0)"); break;
		case GLSLstd450Log: set("cu_log", "log%s(%%0)"); break;
		case GLSLstd450Exp2: set("cu_exp2", "exp2%s(%%0)"); break;
		case GLSLstd450Log2: set("cu_log2", "log2%s(%%0)"); break;
		case GLSLstd450Sqrt: set("cu_sqrt", "sqrt%s(%%0)"); break;
		case GLSLstd450InverseSqrt: set("cu_inversesqrt", "rsqrt%s(%%0)"); break;
		case GLSLstd450FMin: set("cu_min", "fmin%s(%%0, %%1)"); break;
		case GLSLstd450FMax: set("cu_max", "fmax%s(%%0, %%1)"); break;
		case GLSLstd450UMin: case GLSLstd450SMin: name = "cu_min"; snprintf(form, sizeof(form), "%s", "(%1 < %0 ? %1 : %0)"); break;
		case GLSLstd450UMax: case GLSLstd450SMax: name = "cu_max"; snprintf(form, sizeof(form), "%s", "(%0 < %1 ? %1 : %0)"); break;
		case GLSLstd450FClamp: set("cu_clamp", "fmin%s(fmax%s(%%0, %%1), %%2)"); break;
		case GLSLstd450UClamp: case GLSLstd450SClamp: name = "cu_clamp"; snprintf(form, sizeof(form), "%s", "(%0 < %1 ? %1 : %2 < %0 ? %2 : %0)"); break;
		case GLSLstd450FMix: name = "cu_mix"; snprintf(form, sizeof(form), "%s", "(%0 + (%1 - %0) * %2)"); break;
		case GLSLstd450Step: name = "cu_step"; snprintf(form, sizeof(form), is_double ? "(%%1 < %%0 ? 0.0 : 1.0)" : "(%%1 < %%0 ? 0.0f : 1.0f)"); break;
		case GLSLstd450SmoothStep:
			name = "cu_smoothstep";
			snprintf(form, sizeof(form), is_double ? "cu_smooth(%%0, %%1, %%2)" : "cu_smoothf(%%0, %%1, %%2)");
			add_tier_helper(TierOperators, String(is_double ? "inline __device__ double cu_smooth(double e0, double e1, double x) { double t = fmin(fmax((x - e0) / (e1 - e0), 0.0), 1.0); return t * t * (3.0 - 2.0 * t); }\n" :
				"inline __device__ float cu_smoothf(float e0, float e1, float x) { float t = fminf(fmaxf((x - e0) / (e1 - e0), 0.0f), 1.0f); return t * t * (3.0f - 2.0f * t); }\n"));
			break;
		case GLSLstd450Fma: set("cu_fma", "fma%s(%%0, %%1, %%2)"); break;
		case GLSLstd450Ldexp: set("cu_ldexp", "ldexp%s(%%0, %%1)"); break;
		case GLSLstd450FindILsb: name = "cu_find_lsb"; snprintf(form, sizeof(form), "%s", scalar[3] ? "(__ffs(%0) - 1)" : "(int)(__ffs((int)%0) - 1)"); break;
		case GLSLstd450FindSMsb: name = "cu_find_msb"; snprintf(form, sizeof(form), "%s", "(%0 < 0 ? 31 - __clz(~%0) : 31 - __clz(%0))"); break;
		case GLSLstd450FindUMsb: name = "cu_find_msb"; snprintf(form, sizeof(form), "%s", "(31 - __clz((int)%0))"); break;
		default:
			break;
	}
	if (name != nullptr) {
		// the operands in the signedness the instruction reads, and the
		// result in it too, cast back where the result type differs
		String names[4];
		bool vectors[4] = {};
		for (uint32_t k = 0; k < count; k++) {
			SignRepair repair = get_sign_repair(it, 5 + k);
			names[k] = (repair.sign == SignAny) ? get_type(operands[k], nullptr) : get_integer_type(operands[k], repair.sign == SignSigned);
			vectors[k] = get_target_type(operands[k]).get_opcode() == OpTypeVector;
		}
		String result_name = type;
		if (is_sign_cast_result(it)) result_name = get_integer_type(result, get_target_base_type(result)[3] == 0);
		String helper = use_componentwise(name, result_name, n, false, names, vectors, count, form);
		if (helper.empty()) return String();
		StringStack<64> ret(helper);
		ret.append('(');
		for (uint32_t k = 5; k < it.get_size(); k++) {
			if (k > 5) ret.append(", ");
			ret.append(get_operand(it, k, false));
		}
		ret.append(')');
		String text(static_cast<StringStack<64> &&>(ret));
		if (is_sign_cast_result(it)) return get_sign_cast_result(it, text);
		return text;
	}
	// whole-vector functions
	auto sum = [&](const char *a, const char *b, uint32_t m) {
		StringStack<64> ret;
		for (uint32_t c = 0; c < m; c++) {
			if (c) ret.append(" + ");
			if (m == 1) ret.append(String::format("%s * %s", a, b));
			else ret.append(String::format("%s.%c * %s.%c", a, get_letter(c), b, get_letter(c)));
		}
		return String(static_cast<StringStack<64> &&>(ret));
	};
	uint32_t m = count ? get_components(operands[0]) : 1;
	String operand = count ? get_type(operands[0], nullptr) : String();
	String helper;
	switch (number) {
		case GLSLstd450Length:
			helper = String::format("cu_length");
			add_tier_helper(TierFunctions, String::format("inline __device__ %s cu_length(%s a) { return sqrt%s(%s); }\n", type.get(), operand.get(), f, sum("a", "a", m).get()));
			break;
		case GLSLstd450Distance:
			helper = String::format("cu_distance");
			add_tier_helper(TierFunctions, String::format("inline __device__ %s cu_distance(%s a, %s b) { %s d = a - b; return sqrt%s(%s); }\n", type.get(), operand.get(), operand.get(), operand.get(), f, sum("d", "d", m).get()));
			if (m > 1) use_operator("-", operands[0], operands[0], operands[0]);
			break;
		case GLSLstd450Normalize: {
			helper = String::format("cu_normalize");
			StringStack<64> body(String::format("inline __device__ %s cu_normalize(%s a) { %s l = sqrt%s(%s); return ", type.get(), type.get(), s.get(), f, sum("a", "a", n).get()));
			if (n == 1) body.append("a / l");
			else {
				body.append(String::format("make_%s(", type.get()));
				for (uint32_t c = 0; c < n; c++) body.append(String::format("%sa.%c / l", c ? ", " : "", get_letter(c)));
				body.append(')');
			}
			body.append("; }\n");
			add_tier_helper(TierFunctions, String(static_cast<StringStack<64> &&>(body)));
			break;
		}
		case GLSLstd450Cross:
			helper = String("cu_cross");
			add_tier_helper(TierFunctions, String::format("inline __device__ %s cu_cross(%s a, %s b) { return make_%s(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x); }\n", type.get(), type.get(), type.get(), type.get()));
			break;
		case GLSLstd450Reflect: {
			helper = String("cu_reflect");
			StringStack<64> body(String::format("inline __device__ %s cu_reflect(%s i, %s n) { %s d = %s; return ", type.get(), type.get(), type.get(), s.get(), sum("n", "i", n).get()));
			if (n == 1) body.append(is_double ? "i - 2.0 * d * n" : "i - 2.0f * d * n");
			else {
				body.append(String::format("make_%s(", type.get()));
				for (uint32_t c = 0; c < n; c++) body.append(String::format(is_double ? "%si.%c - 2.0 * d * n.%c" : "%si.%c - 2.0f * d * n.%c", c ? ", " : "", get_letter(c), get_letter(c)));
				body.append(')');
			}
			body.append("; }\n");
			add_tier_helper(TierFunctions, String(static_cast<StringStack<64> &&>(body)));
			break;
		}
		case GLSLstd450FaceForward: {
			helper = String("cu_faceforward");
			StringStack<64> body(String::format("inline __device__ %s cu_faceforward(%s n, %s i, %s r) { return %s < 0 ? n : ", type.get(), type.get(), type.get(), type.get(), sum("r", "i", n).get()));
			if (n == 1) body.append("-n");
			else {
				body.append(String::format("make_%s(", type.get()));
				for (uint32_t c = 0; c < n; c++) body.append(String::format("%s-n.%c", c ? ", " : "", get_letter(c)));
				body.append(')');
			}
			body.append("; }\n");
			add_tier_helper(TierFunctions, String(static_cast<StringStack<64> &&>(body)));
			break;
		}
		case GLSLstd450Refract: {
			helper = String("cu_refract");
			const char *one = is_double ? "1.0" : "1.0f";
			StringStack<64> body(String::format("inline __device__ %s cu_refract(%s i, %s n, %s eta) { %s d = %s; %s k = %s - eta * eta * (%s - d * d); if (k < 0) return %s{}; %s t = eta * d + sqrt%s(k); return ",
				type.get(), type.get(), type.get(), s.get(), s.get(), sum("n", "i", n).get(), s.get(), one, one, type.get(), s.get(), f));
			if (n == 1) body.append("eta * i - t * n");
			else {
				body.append(String::format("make_%s(", type.get()));
				for (uint32_t c = 0; c < n; c++) body.append(String::format("%seta * i.%c - t * n.%c", c ? ", " : "", get_letter(c), get_letter(c)));
				body.append(')');
			}
			body.append("; }\n");
			add_tier_helper(TierFunctions, String(static_cast<StringStack<64> &&>(body)));
			break;
		}
		case GLSLstd450Modf:
		case GLSLstd450Frexp: {
			bool modf = number == GLSLstd450Modf;
			helper = String(modf ? "cu_modf" : "cu_frexp");
			String out = get_type(get_target_type(it[6])[1], nullptr);
			StringStack<64> body(String::format("inline __device__ %s %s(%s a, %s &o) { ", type.get(), helper.get(), type.get(), out.get()));
			if (n == 1) {
				if (modf) body.append(String::format("return modf%s(a, &o); }\n", f));
				else body.append(String::format("int e; %s m = frexp%s(a, &e); o = e; return m; }\n", type.get(), f));
			} else {
				body.append(String::format("%s r; ", type.get()));
				for (uint32_t c = 0; c < n; c++) {
					char x = get_letter(c);
					if (modf) body.append(String::format("r.%c = modf%s(a.%c, &o.%c); ", x, f, x, x));
					else body.append(String::format("{ int e; r.%c = frexp%s(a.%c, &e); o.%c = e; } ", x, f, x, x));
				}
				body.append("return r; }\n");
			}
			add_tier_helper(TierFunctions, String(static_cast<StringStack<64> &&>(body)));
			break;
		}
		case GLSLstd450ModfStruct:
		case GLSLstd450FrexpStruct: {
			bool modf = number == GLSLstd450ModfStruct;
			Iterator structure = get_target_type(result);
			if (structure.get_opcode() != OpTypeStruct || structure[1] >= members.size() || members[structure[1]].size() != 2) break;
			const String &first = members[structure[1]][0].name;
			const String &second = members[structure[1]][1].name;
			uint32_t k = get_components(structure[2]);
			helper = String(modf ? "cu_modf_struct_" : "cu_frexp_struct_") + get_type_key(result);
			String value = get_type(structure[2], nullptr);
			StringStack<64> body(String::format("inline __device__ %s %s(%s a) { %s r; ", type.get(), helper.get(), value.get(), type.get()));
			const char *fn = get_target_base_type(structure[2])[2] == 64 ? "" : "f";
			// the exponent through an int, whatever the member's signedness
			if (k == 1) {
				if (modf) body.append(String::format("r.%s = modf%s(a, &r.%s); ", first.get(), fn, second.get()));
				else body.append(String::format("int e; r.%s = frexp%s(a, &e); r.%s = e; ", first.get(), fn, second.get()));
			} else {
				for (uint32_t c = 0; c < k; c++) {
					char x = get_letter(c);
					if (modf) body.append(String::format("r.%s.%c = modf%s(a.%c, &r.%s.%c); ", first.get(), x, fn, x, second.get(), x));
					else body.append(String::format("{ int e; r.%s.%c = frexp%s(a.%c, &e); r.%s.%c = e; } ", first.get(), x, fn, x, second.get(), x));
				}
			}
			body.append("return r; }\n");
			add_tier_helper(TierFunctions, String(static_cast<StringStack<64> &&>(body)));
			break;
		}
		case GLSLstd450PackUnorm4x8:
			helper = String("packUnorm4x8");
			add_tier_helper(TierFunctions, String("inline __device__ unsigned int packUnorm4x8(float4 v) { return __float2uint_rn(__saturatef(v.x) * 255.0f) | (__float2uint_rn(__saturatef(v.y) * 255.0f) << 8u) | (__float2uint_rn(__saturatef(v.z) * 255.0f) << 16u) | (__float2uint_rn(__saturatef(v.w) * 255.0f) << 24u); }\n"));
			break;
		case GLSLstd450PackSnorm4x8:
			helper = String("cu_pack_snorm4x8");
			add_tier_helper(TierFunctions, String("inline __device__ unsigned int cu_snorm8(float x) { return (unsigned int)__float2int_rn(fminf(fmaxf(x, -1.0f), 1.0f) * 127.0f) & 0xffu; }\n"
				"inline __device__ unsigned int cu_pack_snorm4x8(float4 v) { return cu_snorm8(v.x) | (cu_snorm8(v.y) << 8u) | (cu_snorm8(v.z) << 16u) | (cu_snorm8(v.w) << 24u); }\n"));
			break;
		case GLSLstd450PackUnorm2x16:
			helper = String("cu_pack_unorm2x16");
			add_tier_helper(TierFunctions, String("inline __device__ unsigned int cu_pack_unorm2x16(float2 v) { return __float2uint_rn(__saturatef(v.x) * 65535.0f) | (__float2uint_rn(__saturatef(v.y) * 65535.0f) << 16u); }\n"));
			break;
		case GLSLstd450PackSnorm2x16:
			helper = String("cu_pack_snorm2x16");
			add_tier_helper(TierFunctions, String("inline __device__ unsigned int cu_snorm16(float x) { return (unsigned int)__float2int_rn(fminf(fmaxf(x, -1.0f), 1.0f) * 32767.0f) & 0xffffu; }\n"
				"inline __device__ unsigned int cu_pack_snorm2x16(float2 v) { return cu_snorm16(v.x) | (cu_snorm16(v.y) << 16u); }\n"));
			break;
		case GLSLstd450UnpackUnorm4x8:
			helper = String("unpackUnorm4x8");
			add_tier_helper(TierFunctions, String("inline __device__ float4 unpackUnorm4x8(unsigned int u) { return make_float4((u & 0xffu) / 255.0f, ((u >> 8u) & 0xffu) / 255.0f, ((u >> 16u) & 0xffu) / 255.0f, (u >> 24u) / 255.0f); }\n"));
			break;
		case GLSLstd450UnpackSnorm4x8:
			helper = String("cu_unpack_snorm4x8");
			add_tier_helper(TierFunctions, String("inline __device__ float cu_snorm8f(unsigned int u) { return fminf(fmaxf((float)(signed char)(u & 0xffu) / 127.0f, -1.0f), 1.0f); }\n"
				"inline __device__ float4 cu_unpack_snorm4x8(unsigned int u) { return make_float4(cu_snorm8f(u), cu_snorm8f(u >> 8u), cu_snorm8f(u >> 16u), cu_snorm8f(u >> 24u)); }\n"));
			break;
		case GLSLstd450UnpackUnorm2x16:
			helper = String("cu_unpack_unorm2x16");
			add_tier_helper(TierFunctions, String("inline __device__ float2 cu_unpack_unorm2x16(unsigned int u) { return make_float2((u & 0xffffu) / 65535.0f, (u >> 16u) / 65535.0f); }\n"));
			break;
		case GLSLstd450UnpackSnorm2x16:
			helper = String("cu_unpack_snorm2x16");
			add_tier_helper(TierFunctions, String("inline __device__ float cu_snorm16f(unsigned int u) { return fminf(fmaxf((float)(short)(u & 0xffffu) / 32767.0f, -1.0f), 1.0f); }\n"
				"inline __device__ float2 cu_unpack_snorm2x16(unsigned int u) { return make_float2(cu_snorm16f(u), cu_snorm16f(u >> 16u)); }\n"));
			break;
		case GLSLstd450PackHalf2x16:
			helper = String("packHalf2x16");
			if (mode == CU) {
				add_tier_helper(TierFunctions, String("inline __device__ unsigned int packHalf2x16(float2 v) { unsigned short x, y; asm(\"{ cvt.rn.f16.f32 %0, %1; }\" : \"=h\"(x) : \"f\"(v.x)); asm(\"{ cvt.rn.f16.f32 %0, %1; }\" : \"=h\"(y) : \"f\"(v.y)); return ((unsigned int)x | ((unsigned int)y << 16u)); }\n"));
			} else {
				add_tier_helper(TierFunctions, String("inline __device__ unsigned int packHalf2x16(float2 v) { _Float16 x = static_cast<_Float16>(v.x), y = static_cast<_Float16>(v.y); unsigned short a, b; memcpy(&a, &x, 2); memcpy(&b, &y, 2); return ((unsigned int)a | ((unsigned int)b << 16u)); }\n"));
			}
			break;
		case GLSLstd450UnpackHalf2x16:
			helper = String("unpackHalf2x16");
			if (mode == CU) {
				add_tier_helper(TierFunctions, String("inline __device__ float2 unpackHalf2x16(unsigned int u) { float2 v; unsigned short x = (unsigned short)(u & 0xffffu), y = (unsigned short)(u >> 16u); asm(\"{ cvt.f32.f16 %0, %1; }\" : \"=f\"(v.x) : \"h\"(x)); asm(\"{ cvt.f32.f16 %0, %1; }\" : \"=f\"(v.y) : \"h\"(y)); return v; }\n"));
			} else {
				add_tier_helper(TierFunctions, String("inline __device__ float2 unpackHalf2x16(unsigned int u) { unsigned short a = (unsigned short)(u & 0xffffu), b = (unsigned short)(u >> 16u); _Float16 x, y; memcpy(&x, &a, 2); memcpy(&y, &b, 2); return make_float2((float)x, (float)y); }\n"));
			}
			break;
		case GLSLstd450Determinant:
		case GLSLstd450MatrixInverse: {
			// by cofactors, written out for the matrix's size
			Iterator matrix = get_target_type(operands[0]);
			uint32_t size = matrix[3];
			if (matrix.get_opcode() != OpTypeMatrix || size < 2 || size > 4 || get_components(matrix[2]) != size) {
				log_error("ShaderSpirvCU::get_external_value(): unknown %s of a matrix that is not square\n", number == GLSLstd450Determinant ? "determinant" : "inverse");
				return String();
			}
			String mt = get_type(operands[0], nullptr);
			String st = get_type(get_target_type(matrix[2])[2], nullptr);
			uint32_t all_rows[4] = {0, 1, 2, 3};
			uint32_t all_columns[4] = {0, 1, 2, 3};
			String det = get_determinant_text(all_rows, all_columns, size);
			if (number == GLSLstd450Determinant) {
				helper = String("cu_determinant");
				add_tier_helper(TierFunctions, String::format("inline __device__ %s cu_determinant(%s m) { return %s; }\n", type.get(), mt.get(), det.get()));
				break;
			}
			helper = String("cu_inverse");
			StringStack<64> body(String::format("inline __device__ %s cu_inverse(%s m) { %s d = %s; %s r; ", mt.get(), mt.get(), st.get(), det.get(), mt.get()));
			for (uint32_t j = 0; j < size; j++) {
				for (uint32_t i = 0; i < size; i++) {
					// r[j][i] is the cofactor of row j, column i, over the determinant
					uint32_t rows[3];
					uint32_t columns[3];
					uint32_t nr = 0;
					uint32_t nc = 0;
					for (uint32_t k = 0; k < size; k++) {
						if (k != j) rows[nr++] = k;
						if (k != i) columns[nc++] = k;
					}
					String minor = get_determinant_text(rows, columns, size - 1);
					body.append(String::format("r.cols[%u].%c = %s(%s) / d; ", j, get_letter(i), ((i + j) & 1) ? "-" : "", minor.get()));
				}
			}
			body.append("return r; }\n");
			add_tier_helper(TierFunctions, String(static_cast<StringStack<64> &&>(body)));
			break;
		}
		case GLSLstd450IMix:
			// the second value where the boolean holds
			{
				String names[3] = {get_type(operands[0], nullptr), get_type(operands[1], nullptr), get_type(operands[2], nullptr)};
				bool vectors[3] = {n > 1, n > 1, get_target_type(operands[2]).get_opcode() == OpTypeVector};
				helper = use_componentwise("cu_imix", type, n, false, names, vectors, 3, "(%2 ? %1 : %0)");
				if (helper.empty()) return String();
			}
			break;
		case GLSLstd450PackDouble2x32:
		case GLSLstd450UnpackDouble2x32:
			return get_bit_cast(result, operands[0], get_value(it[5], false));
		default:
			log_error("ShaderSpirvCU::get_external_value(): unknown GLSL.std.450 instruction %u\n", number);
			return String();
	}
	if (helper.empty()) {
		log_error("ShaderSpirvCU::get_external_value(): unknown GLSL.std.450 instruction %u\n", number);
		return String();
	}
	return helper + "(" + get_operands(it, 5, ~0u) + ")";
}

String ShaderSpirvCU::get_external_value(const Iterator &it, bool) {
	String semantic = get_semantic_external(it);
	if (!semantic.empty()) return semantic;
	if (get_external_name(it).empty()) return String();
	return use_math(it, it[4]);
}

// intrinsics

String ShaderSpirvCU::get_barrier_value(const Iterator &it) {
	Iterator scope = get_target(it[1]);
	if (scope.get_opcode() != OpConstant) {
		log_error("ShaderSpirvCU::get_intrinsic_value(): unknown barrier scope of a specialisation constant\n");
		return String();
	}
	uint32_t value = scope[3];
	if (it.get_opcode() == OpControlBarrier) {
		if (value == ScopeWorkgroup) return String("__syncthreads()");
		if (value == ScopeSubgroup && mode == CU) return String("__syncwarp()");
		log_error("ShaderSpirvCU::get_intrinsic_value(): unknown ControlBarrier scope %u\n", value);
		return String();
	}
	// a memory barrier beside a control barrier of the work group is part
	// of it, __syncthreads() ordering the memory of the block; but not the
	// buffers and images that the whole device sees
	Iterator partner = get_barrier_partner(it);
	if (!partner.is_end()) {
		Iterator partner_scope = get_target(partner[1]);
		Iterator semantics = get_target(it[2]);
		bool block = value == ScopeWorkgroup || value == ScopeSubgroup || value == ScopeInvocation;
		bool shared_only = semantics.get_opcode() == OpConstant && (semantics[3] & (MemorySemanticsUniformMemory | MemorySemanticsImageMemory)) == 0;
		if (partner_scope.get_opcode() == OpConstant && partner_scope[3] == ScopeWorkgroup && (block || shared_only)) return String();
	}
	if (value == ScopeWorkgroup || value == ScopeSubgroup || value == ScopeInvocation) return String("__threadfence_block()");
	return String("__threadfence()");
}

String ShaderSpirvCU::get_atomic_value(const Iterator &it) {
	int32_t op = it.get_opcode();
	// the place: the first operand of a store, the third of the others
	uint32_t place_id = (op == OpAtomicStore) ? it[1] : it[3];
	Iterator pointer = get_target(place_id);
	if (pointer.get_opcode() == OpImageTexelPointer) {
		log_error("ShaderSpirvCU::get_intrinsic_value(): unknown atomic on an image\n");
		return String();
	}
	Iterator type = get_target_base_type(get_target(place_id)[1]);
	uint32_t value_type = get_target_type(place_id)[1];
	bool is_float = type.get_opcode() == OpTypeFloat;
	bool wide = type[2] == 64;
	bool is_signed = type.get_opcode() == OpTypeInt && type[3] != 0;
	String place = "&" + get_value(place_id, true);
	String scalar = get_type(value_type, nullptr);
	if (is_float && op != OpAtomicLoad && op != OpAtomicStore && op != OpAtomicExchange && op != OpAtomicFAddEXT) {
		log_error("ShaderSpirvCU::get_intrinsic_value(): unknown atomic opcode %u on floats\n", static_cast<uint32_t>(op));
		return String();
	}
	// 64-bit integers: CUDA's functions take unsigned long long alone, but
	// for the minimum and maximum
	String cast_place = place;
	if (wide && op != OpAtomicSMin && op != OpAtomicSMax && op != OpAtomicUMin && op != OpAtomicUMax) cast_place = "(unsigned long long int *)" + place;
	auto value = [&](uint32_t k) -> String {
		String text = get_value(it[k], false);
		if (wide) return "(unsigned long long int)(" + text + ")";
		return text;
	};
	switch (op) {
		case OpAtomicLoad:
			if (is_float) return String::format("atomicAdd(%s, 0.0f)", place.get());
			return String::format("atomicAdd(%s, %s)", cast_place.get(), wide ? "0ull" : is_signed ? "0" : "0u");
		case OpAtomicStore:
			if (is_float) return String::format("atomicExch(%s, %s)", place.get(), get_value(it[4], false).get());
			return String::format("atomicExch(%s, %s)", cast_place.get(), value(4).get());
		case OpAtomicExchange:
			if (is_float) return String::format("atomicExch(%s, %s)", place.get(), get_value(it[6], false).get());
			return String::format("(%s)atomicExch(%s, %s)", scalar.get(), cast_place.get(), value(6).get());
		case OpAtomicCompareExchange:
			return String::format("(%s)atomicCAS(%s, %s, %s)", scalar.get(), cast_place.get(), value(8).get(), value(7).get());
		case OpAtomicIIncrement:
			if (!wide && !is_signed) return String::format("atomicInc(%s, ~0u)", place.get());
			return String::format("(%s)atomicAdd(%s, %s)", scalar.get(), cast_place.get(), wide ? "1ull" : "1");
		case OpAtomicIDecrement:
			if (!wide && !is_signed) return String::format("atomicDec(%s, ~0u)", place.get());
			if (wide) return String::format("(%s)atomicAdd(%s, ~0ull)", scalar.get(), cast_place.get());
			return String::format("atomicSub(%s, 1)", place.get());
		case OpAtomicIAdd:
		case OpAtomicFAddEXT:
			if (is_float) return String::format("atomicAdd(%s, %s)", place.get(), get_value(it[6], false).get());
			return String::format("(%s)atomicAdd(%s, %s)", scalar.get(), cast_place.get(), value(6).get());
		case OpAtomicISub:
			if (wide) return String::format("(%s)atomicAdd(%s, 0ull - %s)", scalar.get(), cast_place.get(), value(6).get());
			return String::format("atomicSub(%s, %s)", place.get(), get_value(it[6], false).get());
		case OpAtomicSMin:
		case OpAtomicUMin:
		case OpAtomicSMax:
		case OpAtomicUMax: {
			bool want_signed = op == OpAtomicSMin || op == OpAtomicSMax;
			if (wide && want_signed && mode == HIP) {
				log_error("ShaderSpirvCU::get_intrinsic_value(): unknown atomic opcode %u on 64-bit signed integers of HIP\n", static_cast<uint32_t>(op));
				return String();
			}
			const char *name = (op == OpAtomicSMin || op == OpAtomicUMin) ? "atomicMin" : "atomicMax";
			String integer = get_integer_type(value_type, want_signed);
			String text = get_value(it[6], false);
			if (want_signed != is_signed) {
				return String::format("(%s)%s((%s *)%s, (%s)(%s))", scalar.get(), name, integer.get(), place.get(), integer.get(), text.get());
			}
			return String::format("%s(%s, %s)", name, place.get(), text.get());
		}
		case OpAtomicAnd:
		case OpAtomicOr:
		case OpAtomicXor: {
			const char *name = op == OpAtomicAnd ? "atomicAnd" : op == OpAtomicOr ? "atomicOr" : "atomicXor";
			return String::format("(%s)%s(%s, %s)", scalar.get(), name, cast_place.get(), value(6).get());
		}
	}
	log_error("ShaderSpirvCU::get_intrinsic_value(): unknown atomic opcode %u\n", static_cast<uint32_t>(op));
	return String();
}

String ShaderSpirvCU::get_subgroup_value(const Iterator &it) {
	int32_t op = it.get_opcode();
	Iterator scope = get_target(it[3]);
	if (scope.get_opcode() != OpConstant || scope[3] != ScopeSubgroup) {
		log_error("ShaderSpirvCU::get_intrinsic_value(): unknown scope of subgroup opcode %u\n", static_cast<uint32_t>(op));
		return String();
	}
	bool hip = mode == HIP;
	const char *lane = "(((threadIdx.z * blockDim.y + threadIdx.y) * blockDim.x + threadIdx.x) % warpSize)";
	String result = get_type(it[1], nullptr);
	auto scalar_only = [&](uint32_t type) {
		if (get_target_type(type).get_opcode() == OpTypeVector) {
			log_error("ShaderSpirvCU::get_intrinsic_value(): unknown subgroup opcode %u on vectors\n", static_cast<uint32_t>(op));
			return false;
		}
		return true;
	};
	// the ballot of the warp as the four words of SPIR-V's mask
	const char *ballot = hip ? "inline __device__ uint4 cu_ballot(bool p) { unsigned long long int b = __ballot(p); return make_uint4((unsigned int)b, (unsigned int)(b >> 32), 0u, 0u); }\n" :
		"inline __device__ uint4 cu_ballot(bool p) { return make_uint4(__ballot_sync(__activemask(), p), 0u, 0u, 0u); }\n";
	const char *first = hip ? "inline __device__ unsigned int cu_first_lane() { return (unsigned int)(__ffsll((long long int)__ballot(1)) - 1); }\n" :
		"inline __device__ unsigned int cu_first_lane() { return (unsigned int)(__ffs((int)__activemask()) - 1); }\n";
	switch (op) {
		case OpGroupNonUniformElect:
			add_tier_helper(TierOperators, String(first));
			return String::format("(%s == cu_first_lane())", lane);
		case OpGroupNonUniformAll:
			return String::format(hip ? "(__all(%s) != 0)" : "(__all_sync(__activemask(), %s) != 0)", get_value(it[4], false).get());
		case OpGroupNonUniformAny:
			return String::format(hip ? "(__any(%s) != 0)" : "(__any_sync(__activemask(), %s) != 0)", get_value(it[4], false).get());
		case OpGroupNonUniformAllEqual: {
			uint32_t type = get_target(it[4])[1];
			if (!scalar_only(type)) return String();
			String t = get_type(type, nullptr);
			add_tier_helper(TierOperators, String(first));
			add_tier_helper(TierFunctions, String::format(hip ? "inline __device__ bool cu_all_equal(%s v) { return __all(v == __shfl(v, (int)cu_first_lane())) != 0; }\n" :
				"inline __device__ bool cu_all_equal(%s v) { unsigned int m = __activemask(); return __all_sync(m, v == __shfl_sync(m, v, (int)cu_first_lane())) != 0; }\n", t.get()));
			return "cu_all_equal(" + get_value(it[4], false) + ")";
		}
		case OpGroupNonUniformBroadcast:
		case OpGroupNonUniformShuffle:
		case OpGroupNonUniformBroadcastFirst:
		case OpGroupNonUniformShuffleXor:
		case OpGroupNonUniformShuffleUp:
		case OpGroupNonUniformShuffleDown: {
			// a value of another lane: the warp's shuffle, component by
			// component for a vector, in a helper that reads it once
			const char *name = nullptr;
			const char *call = nullptr;
			switch (op) {
				case OpGroupNonUniformBroadcast: name = "cu_shuffle"; call = hip ? "__shfl(%s, (int)l)" : "__shfl_sync(__activemask(), %s, (int)l)"; break;
				case OpGroupNonUniformShuffle: name = "cu_shuffle"; call = hip ? "__shfl(%s, (int)l)" : "__shfl_sync(__activemask(), %s, (int)l)"; break;
				case OpGroupNonUniformBroadcastFirst: name = "cu_broadcast_first"; call = hip ? "__shfl(%s, (int)cu_first_lane())" : "__shfl_sync(__activemask(), %s, (int)cu_first_lane())"; break;
				case OpGroupNonUniformShuffleXor: name = "cu_shuffle_xor"; call = hip ? "__shfl_xor(%s, (int)l)" : "__shfl_xor_sync(__activemask(), %s, (int)l)"; break;
				case OpGroupNonUniformShuffleUp: name = "cu_shuffle_up"; call = hip ? "__shfl_up(%s, l)" : "__shfl_up_sync(__activemask(), %s, l)"; break;
				default: name = "cu_shuffle_down"; call = hip ? "__shfl_down(%s, l)" : "__shfl_down_sync(__activemask(), %s, l)"; break;
			}
			bool lane_operand = op != OpGroupNonUniformBroadcastFirst;
			if (!lane_operand) add_tier_helper(TierOperators, String(first));
			uint32_t n = get_components(it[1]);
			bool bools = get_target_base_type(it[1]).get_opcode() == OpTypeBool;
			StringStack<64> body(String::format("inline __device__ %s %s(%s v%s) { return ", result.get(), name, result.get(), lane_operand ? ", unsigned int l" : ""));
			if (get_target_type(it[1]).get_opcode() != OpTypeVector) {
				body.append(bools ? String::format(call, "(int)v").get() : String::format(call, "v").get());
				if (bools) body.append(" != 0");
			} else {
				body.append(bools ? result + "{" : "make_" + result + "(");
				for (uint32_t c = 0; c < n; c++) {
					if (c) body.append(", ");
					String component = String::format(bools ? "(int)v.%c" : "v.%c", get_letter(c));
					body.append(String::format(call, component.get()));
					if (bools) body.append(" != 0");
				}
				body.append(bools ? "}" : ")");
			}
			body.append("; }\n");
			add_tier_helper(TierFunctions, String(static_cast<StringStack<64> &&>(body)));
			if (!lane_operand) return String(name) + "(" + get_value(it[4], false) + ")";
			return String(name) + "(" + get_value(it[4], false) + ", " + get_value(it[5], false) + ")";
		}
		case OpGroupNonUniformBallot:
			add_tier_helper(TierOperators, String(ballot));
			return "cu_ballot(" + get_value(it[4], false) + ")";
		case OpGroupNonUniformInverseBallot:
			add_tier_helper(TierFunctions, String::format("inline __device__ bool cu_inverse_ballot(uint4 b) { unsigned int l = %s; unsigned int w = l < 32u ? b.x : b.y; return ((w >> (l & 31u)) & 1u) != 0u; }\n", lane));
			return "cu_inverse_ballot(" + get_value(it[4], false) + ")";
		case OpGroupNonUniformBallotBitExtract:
			add_tier_helper(TierFunctions, String("inline __device__ bool cu_ballot_bit(uint4 b, unsigned int i) { unsigned int w = i < 32u ? b.x : i < 64u ? b.y : i < 96u ? b.z : b.w; return ((w >> (i & 31u)) & 1u) != 0u; }\n"));
			return "cu_ballot_bit(" + get_value(it[4], false) + ", " + get_value(it[5], false) + ")";
		case OpGroupNonUniformBallotBitCount: {
			uint32_t group = it[4];
			const char *mask = group == GroupOperationReduce ? "~0ull" : group == GroupOperationInclusiveScan ? "((2ull << l) - 1ull)" : group == GroupOperationExclusiveScan ? "((1ull << l) - 1ull)" : nullptr;
			if (mask == nullptr) {
				log_error("ShaderSpirvCU::get_intrinsic_value(): unknown GroupOperation %u of a ballot count\n", group);
				return String();
			}
			String name = String::format("cu_ballot_count%u", group);
			add_tier_helper(TierFunctions, String::format("inline __device__ unsigned int %s(uint4 b) { unsigned long long int l = %s; unsigned long long int m = (((unsigned long long int)b.y << 32) | b.x) & %s; return (unsigned int)(__popc((unsigned int)m) + __popc((unsigned int)(m >> 32))); }\n",
				name.get(), lane, mask));
			return name + "(" + get_value(it[5], false) + ")";
		}
		case OpGroupNonUniformBallotFindLSB:
			add_tier_helper(TierFunctions, String("inline __device__ unsigned int cu_ballot_lsb(uint4 b) { return b.x != 0u ? (unsigned int)(__ffs((int)b.x) - 1) : b.y != 0u ? (unsigned int)(__ffs((int)b.y) + 31) : b.z != 0u ? (unsigned int)(__ffs((int)b.z) + 63) : (unsigned int)(__ffs((int)b.w) + 95); }\n"));
			return "cu_ballot_lsb(" + get_value(it[4], false) + ")";
		case OpGroupNonUniformBallotFindMSB:
			add_tier_helper(TierFunctions, String("inline __device__ unsigned int cu_ballot_msb(uint4 b) { return b.w != 0u ? (unsigned int)(127 - __clz((int)b.w)) : b.z != 0u ? (unsigned int)(95 - __clz((int)b.z)) : b.y != 0u ? (unsigned int)(63 - __clz((int)b.y)) : (unsigned int)(31 - __clz((int)b.x)); }\n"));
			return "cu_ballot_msb(" + get_value(it[4], false) + ")";
		default:
			break;
	}
	if (in(op, OpGroupNonUniformIAdd, OpGroupNonUniformLogicalXor)) {
		uint32_t group = it[4];
		const char *word = group == GroupOperationReduce ? "" : group == GroupOperationInclusiveScan ? "Inclusive" : group == GroupOperationExclusiveScan ? "Exclusive" : nullptr;
		if (word == nullptr) {
			log_error("ShaderSpirvCU::get_intrinsic_value(): unknown GroupOperation %u of subgroup opcode %u\n", group, static_cast<uint32_t>(op));
			return String();
		}
		const char *name = nullptr;
		const char *form = nullptr;
		const char *identity = nullptr;
		bool boolean = false;
		bool is_double = get_target_base_type(it[1])[2] == 64;
		switch (op) {
			case OpGroupNonUniformIAdd: name = "Add"; form = "value + v"; identity = "0"; break;
			case OpGroupNonUniformFAdd: name = "Add"; form = "value + v"; identity = "0"; break;
			case OpGroupNonUniformIMul: name = "Mul"; form = "value * v"; identity = "1"; break;
			case OpGroupNonUniformFMul: name = "Mul"; form = "value * v"; identity = "1"; break;
			case OpGroupNonUniformSMin: name = "Min"; form = "(v < value ? v : value)"; identity = get_target_base_type(it[1])[2] == 64 ? "0x7fffffffffffffffll" : "0x7fffffff"; break;
			case OpGroupNonUniformUMin: name = "Min"; form = "(v < value ? v : value)"; identity = "~0ull"; break;
			case OpGroupNonUniformFMin: name = "Min"; form = is_double ? "fmin(value, v)" : "fminf(value, v)"; identity = "__int_as_float(0x7f800000)"; break;
			case OpGroupNonUniformSMax: name = "Max"; form = "(value < v ? v : value)"; identity = get_target_base_type(it[1])[2] == 64 ? "(-0x7fffffffffffffffll - 1)" : "(-2147483647 - 1)"; break;
			case OpGroupNonUniformUMax: name = "Max"; form = "(value < v ? v : value)"; identity = "0"; break;
			case OpGroupNonUniformFMax: name = "Max"; form = is_double ? "fmax(value, v)" : "fmaxf(value, v)"; identity = "-__int_as_float(0x7f800000)"; break;
			case OpGroupNonUniformBitwiseAnd: name = "And"; form = "value & v"; identity = "~0ull"; break;
			case OpGroupNonUniformBitwiseOr: name = "Or"; form = "value | v"; identity = "0"; break;
			case OpGroupNonUniformBitwiseXor: name = "Xor"; form = "value ^ v"; identity = "0"; break;
			case OpGroupNonUniformLogicalAnd: name = "And"; form = "value && v"; identity = "true"; boolean = true; break;
			case OpGroupNonUniformLogicalOr: name = "Or"; form = "value || v"; identity = "false"; boolean = true; break;
			case OpGroupNonUniformLogicalXor: name = "Xor"; form = "value != v"; identity = "false"; boolean = true; break;
		}
		if (name == nullptr) {
			log_error("ShaderSpirvCU::get_intrinsic_value(): unknown subgroup opcode %u\n", static_cast<uint32_t>(op));
			return String();
		}
		// the operation in the signedness the opcode reads
		uint32_t type = it[1];
		if (get_target_type(type).get_opcode() == OpTypeVector) type = get_target_type(type)[2];
		String t = get_type(type, nullptr);
		if (op == OpGroupNonUniformSMin || op == OpGroupNonUniformSMax) t = get_integer_type(type, true);
		if (op == OpGroupNonUniformUMin || op == OpGroupNonUniformUMax) t = get_integer_type(type, false);
		// shuffles move 32- and 64-bit words: a boolean goes as an int
		String moved = boolean ? String("int") : t;
		String helper = String::format("cu_subgroup%s%s", word, name);
		// Over the active lanes alone, in the order of the lanes: each lane
		// takes every active lane's value in turn (the same shuffles in all
		// of them), and keeps those of the lanes at or before its own for an
		// inclusive scan, before it for an exclusive one, all for a
		// reduction. A warp that is not whole, or code that not every lane
		// runs, needs no lane that is not there.
		const char *cmp = group == GroupOperationInclusiveScan ? "l <= id" : group == GroupOperationExclusiveScan ? "l < id" : "true";
		// sums and products of signed integers wrap in the unsigned type
		String step = (!strcmp(name, "Add") || !strcmp(name, "Mul")) && !boolean ? get_integer_operation(!strcmp(name, "Add") ? "+" : "*", type, SignAny, String("value"), String("v")) : String(form);
		StringStack<64> body(String::format("inline __device__ %s %s(%s own) {\n\tunsigned int id = %s;\n", t.get(), helper.get(), t.get(), lane));
		if (hip) body.append("\tunsigned long long int mask = __ballot(1);\n");
		else body.append("\tunsigned int mask = __activemask();\n");
		body.append(String::format("\t%s value = (%s)%s;\n", t.get(), t.get(), identity));
		body.append(String::format("\tfor (unsigned int l = 0u; l < (unsigned int)warpSize; l++) {\n\t\tif (((mask >> l) & 1u) == 0u) continue;\n"));
		if (hip) body.append(String::format("\t\t%s v = (%s)__shfl((%s)own, (int)l);\n", t.get(), t.get(), moved.get()));
		else body.append(String::format("\t\t%s v = (%s)__shfl_sync(mask, (%s)own, (int)l);\n", t.get(), t.get(), moved.get()));
		body.append(String::format("\t\tif (%s) value = %s;\n\t}\n\treturn value;\n}\n", cmp, step.get()));
		add_tier_helper(TierFunctions, String(static_cast<StringStack<64> &&>(body)));
		String value = get_operand(it, 5, false);
		if (get_target_type(it[1]).get_opcode() == OpTypeVector) {
			// a vector is its components' scans, each in the scalar helper
			bool cast = op == OpGroupNonUniformSMin || op == OpGroupNonUniformSMax || op == OpGroupNonUniformUMin || op == OpGroupNonUniformUMax;
			String vector = cast ? get_integer_type(it[1], op == OpGroupNonUniformSMin || op == OpGroupNonUniformSMax) : result;
			uint32_t n = get_components(it[1]);
			bool bools = boolean;
			StringStack<64> wrapper(String::format("inline __device__ %s %s(%s v) { return %s", vector.get(), helper.get(), vector.get(), bools ? (vector + "{").get() : ("make_" + vector + "(").get()));
			for (uint32_t c = 0; c < n; c++) wrapper.append(String::format("%s%s(v.%c)", c ? ", " : "", helper.get(), get_letter(c)));
			wrapper.append(bools ? "}; }\n" : "); }\n");
			add_tier_helper(TierWrappers, String(static_cast<StringStack<64> &&>(wrapper)));
		}
		String text = helper + "(" + value + ")";
		if (is_sign_cast_result(it)) return get_sign_cast_result(it, text);
		return text;
	}
	log_error("ShaderSpirvCU::get_intrinsic_value(): unknown subgroup opcode %u\n", static_cast<uint32_t>(op));
	return String();
}

String ShaderSpirvCU::use_extended(const Iterator &it) {
	// a carry, borrow or extended product: a structure of the two words,
	// made by a function of its own; the name of the function
	int32_t op = it.get_opcode();
	uint32_t result = it[1];
	Iterator structure = get_target_type(result);
	if (structure.get_opcode() != OpTypeStruct || structure[1] >= members.size() || members[structure[1]].size() != 2) {
		log_error("ShaderSpirvCU::get_value(): unknown result type of opcode %u\n", static_cast<uint32_t>(op));
		return String();
	}
	uint32_t member_type = structure[2];
	if (get_target_type(member_type).get_opcode() == OpTypeVector || get_target_base_type(member_type)[2] != 32) {
		log_error("ShaderSpirvCU::get_value(): unknown opcode %u on vectors or other widths\n", static_cast<uint32_t>(op));
		return String();
	}
	const String &low = members[structure[1]][0].name;
	const String &high = members[structure[1]][1].name;
	String type = get_type(result, nullptr);
	String t = get_type(member_type, nullptr);
	String key = get_type_key(result);
	String body;
	const char *helper = nullptr;
	switch (op) {
		case OpIAddCarry:
			helper = "cu_add_carry";
			body = String::format("inline __device__ %s cu_add_carry_%s(unsigned int a, unsigned int b) { %s r; r.%s = (%s)(a + b); r.%s = (%s)(a + b < a ? 1u : 0u); return r; }\n", type.get(), key.get(), type.get(), low.get(), t.get(), high.get(), t.get());
			break;
		case OpISubBorrow:
			helper = "cu_sub_borrow";
			body = String::format("inline __device__ %s cu_sub_borrow_%s(unsigned int a, unsigned int b) { %s r; r.%s = (%s)(a - b); r.%s = (%s)(a < b ? 1u : 0u); return r; }\n", type.get(), key.get(), type.get(), low.get(), t.get(), high.get(), t.get());
			break;
		case OpUMulExtended:
			helper = "cu_umul_extended";
			body = String::format("inline __device__ %s cu_umul_extended_%s(unsigned int a, unsigned int b) { %s r; unsigned long long int p = (unsigned long long int)a * b; r.%s = (%s)p; r.%s = (%s)(p >> 32); return r; }\n",
				type.get(), key.get(), type.get(), low.get(), t.get(), high.get(), t.get());
			break;
		default:
			helper = "cu_smul_extended";
			body = String::format("inline __device__ %s cu_smul_extended_%s(int a, int b) { %s r; long long int p = (long long int)a * b; r.%s = (%s)p; r.%s = (%s)((unsigned long long int)p >> 32); return r; }\n",
				type.get(), key.get(), type.get(), low.get(), t.get(), high.get(), t.get());
			break;
	}
	add_tier_helper(TierFunctions, body);
	return String(helper) + "_" + key;
}

String ShaderSpirvCU::get_intrinsic_value(const Iterator &it, bool parenthesize) {
	int32_t op = it.get_opcode();
	if (it.get_size() > 2 && in(op, OpConvertFToU, OpFConvert)) return get_conversion(it);
	if (op == OpControlBarrier || op == OpMemoryBarrier) return get_barrier_value(it);
	if ((in(op, OpAtomicLoad, OpAtomicXor) || op == OpAtomicFAddEXT) && it.get_size() >= 5) return get_atomic_value(it);
	if (in(op, OpGroupNonUniformElect, OpGroupNonUniformQuadSwap)) return get_subgroup_value(it);
	uint32_t result = it[1];
	switch (op) {
		case OpBitcast: {
			Iterator to = get_target_type(result);
			uint32_t operand = get_target(it[3])[1];
			Iterator from = get_target_type(operand);
			String value = get_value(it[3], false);
			if (to.get_opcode() == OpTypeVector || from.get_opcode() == OpTypeVector) return get_bit_cast(result, operand, value);
			Iterator a = get_target_base_type(operand);
			Iterator b = get_target_base_type(result);
			if (a[2] != b[2]) return get_bit_cast(result, operand, value);
			if (a.get_opcode() == OpTypeFloat && b.get_opcode() == OpTypeInt) {
				if (a[2] == 64) return "(" + get_type(result, nullptr) + ")__double_as_longlong(" + value + ")";
				return (b[3] ? "__float_as_int(" : "__float_as_uint(") + value + ")";
			}
			if (a.get_opcode() == OpTypeInt && b.get_opcode() == OpTypeFloat) {
				if (a[2] == 64) return "__longlong_as_double((long long int)(" + value + "))";
				return (a[3] ? "__int_as_float(" : "__uint_as_float(") + value + ")";
			}
			if (a.get_opcode() == OpTypeInt && b.get_opcode() == OpTypeInt) return String::format("(%s)(%s)", get_type(result, nullptr).get(), value.get());
			return get_bit_cast(result, operand, value);
		}
		case OpAny:
		case OpAll: {
			uint32_t operand = get_target(it[3])[1];
			uint32_t n = get_components(operand);
			if (n == 1) return get_value(it[3], parenthesize);
			StringStack<64> body(String::format("inline __device__ bool %s(%s v) { return ", op == OpAny ? "cu_any" : "cu_all", get_type(operand, nullptr).get()));
			for (uint32_t c = 0; c < n; c++) body.append(String::format("%sv.%c", c ? (op == OpAny ? " || " : " && ") : "", get_letter(c)));
			body.append("; }\n");
			add_tier_helper(TierFunctions, String(static_cast<StringStack<64> &&>(body)));
			return String(op == OpAny ? "cu_any(" : "cu_all(") + get_value(it[3], false) + ")";
		}
		case OpIsNan:
		case OpIsInf: {
			uint32_t operand = get_target(it[3])[1];
			String name = use_componentwise(op == OpIsNan ? "cu_isnan" : "cu_isinf", result, &operand, 1, op == OpIsNan ? "(%0 != %0)" : "(%0 == 2.0f * %0 && %0 != 0.0f)");
			if (name.empty()) return String();
			return name + "(" + get_value(it[3], false) + ")";
		}
		case OpBitCount:
		case OpBitReverse:
		case OpBitFieldInsert:
		case OpBitFieldSExtract:
		case OpBitFieldUExtract: {
			const char *name = nullptr;
			const char *form = nullptr;
			uint32_t count = 1;
			bool wide = get_target_base_type(get_target(it[3])[1])[2] == 64;
			switch (op) {
				case OpBitCount:
					name = "cu_bit_count";
					form = wide ? "(int)__popcll((unsigned long long int)%0)" : "(int)__popc((unsigned int)%0)";
					break;
				case OpBitReverse:
					name = "cu_bit_reverse";
					form = "__brev(%0)";
					break;
				case OpBitFieldInsert:
					name = "cu_bitfield_insert";
					form = "(%3 == 0 ? %0 : (%0 & ~((0xffffffffu >> (32 - %3)) << %2)) | ((%1 & (0xffffffffu >> (32 - %3))) << %2))";
					count = 4;
					break;
				case OpBitFieldSExtract:
					name = "cu_bitfield_sextract";
					form = "(%2 == 0 ? 0 : (int)((unsigned int)%0 << (32 - %1 - %2)) >> (32 - %2))";
					count = 3;
					break;
				default:
					name = "cu_bitfield_uextract";
					form = "(%2 == 0 ? 0u : ((unsigned int)%0 >> %1) & (0xffffffffu >> (32 - %2)))";
					count = 3;
					break;
			}
			if (wide && op != OpBitCount) {
				log_error("ShaderSpirvCU::get_intrinsic_value(): unknown opcode %u on 64-bit integers\n", static_cast<uint32_t>(op));
				return String();
			}
			// the operands in the signedness the instruction reads them, the
			// result in it too, cast back where the result type differs
			String names[4];
			bool vectors[4] = {};
			for (uint32_t k = 0; k < count; k++) {
				uint32_t type = get_target(it[3 + k])[1];
				SignRepair repair = get_sign_repair(it, 3 + k);
				names[k] = (repair.sign == SignAny) ? get_type(type, nullptr) : get_integer_type(type, repair.sign == SignSigned);
				vectors[k] = get_target_type(type).get_opcode() == OpTypeVector;
			}
			String result_name = get_type(result, nullptr);
			if (is_sign_cast_result(it)) result_name = get_integer_type(result, get_target_base_type(result)[3] == 0);
			String helper = use_componentwise(name, result_name, get_components(result), false, names, vectors, count, form);
			if (helper.empty()) return String();
			StringStack<64> text(helper);
			text.append('(');
			for (uint32_t k = 0; k < count; k++) {
				if (k) text.append(", ");
				text.append(get_operand(it, 3 + k, false));
			}
			text.append(')');
			String call(static_cast<StringStack<64> &&>(text));
			if (is_sign_cast_result(it)) return get_sign_cast_result(it, call);
			return call;
		}
		case OpTranspose: {
			uint32_t operand = get_target(it[3])[1];
			Iterator from = get_target_type(operand);
			uint32_t columns = from[3];
			uint32_t rows = get_target(from[2])[3];
			String to = get_type(result, nullptr);
			StringStack<64> body(String::format("inline __device__ %s cu_transpose(%s m) { %s r; ", to.get(), get_type(operand, nullptr).get(), to.get()));
			for (uint32_t c = 0; c < columns; c++) {
				for (uint32_t j = 0; j < rows; j++) body.append(String::format("r.cols[%u].%c = m.cols[%u].%c; ", j, get_letter(c), c, get_letter(j)));
			}
			body.append("return r; }\n");
			add_tier_helper(TierFunctions, String(static_cast<StringStack<64> &&>(body)));
			return "cu_transpose(" + get_value(it[3], false) + ")";
		}
		case OpLogicalNot:
			if (!use_operator("!", result, result, 0)) return String();
			return "!" + get_value(it[3], true);
		case OpKill:
		case OpTerminateInvocation:
		case OpDemoteToHelperInvocation:
			break;
	}
	String name = ShaderSpirv::get_internal_name(it);
	if (!name.empty()) log_error("ShaderSpirvCU::get_intrinsic_value(): unknown opcode %u\n", static_cast<uint32_t>(op));
	return String();
}

} // namespace Vexa
