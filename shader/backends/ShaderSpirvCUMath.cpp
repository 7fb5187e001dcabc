// CUDA and HIP functions of GLSL.std.450. Apart from the values of the
// other instructions: each function is a helper written once for its
// shape, componentwise from the language's own scalar functions, or whole
// for the geometric, packing and matrix functions, which is a body of text
// of its own that would bury the rest of the values.
#include "shader/backends/ShaderSpirvCU.h"
#include "shader/ShaderSpirvNumbers.h"

#include <cstdio>

namespace Vexa {

using namespace Spirv;

// GLSL.std.450

String ShaderSpirvCU::get_determinant_text(const uint32_t *rows, const uint32_t *columns, uint32_t size) {
	// along the first row; an element is column c's component r
	if (size == 1) return String::format("m.cols[%u].%c", columns[0], get_letter(rows[0]));
	// Expands the determinant along the first listed row and recurses on the remaining rows with
	// column k struck out, so a size of s yields s terms, each carrying a minor of size s - 1. For
	// size 2 with rows {0, 1} and columns {0, 1}, k = 0 gives column 0 at row 0 times (column 1 at
	// row 1), and k = 1 appends " - " column 1 at row 0 times (column 0 at row 1).
	StringStack<64> ret;
	for (uint32_t k = 0; k < size; k++) {
		// Room for three columns is enough only because use_matrix_math passes sizes from 2 to 4,
		// so a minor never has more than three columns.
		uint32_t sub[3];
		uint32_t count = 0;
		for (uint32_t c = 0; c < size; c++) {
			if (c != k) sub[count++] = columns[c];
		}
		// Signs alternate with the position of the expanded column: even k adds and odd k
		// subtracts. The first term gets no leading sign.
		if (k) ret.append((k & 1) ? " - " : " + ");
		ret.append(String::format("m.cols[%u].%c * (", columns[k], get_letter(rows[0])));
		// Passing rows + 1 drops the row just expanded, so each level of recursion works one row
		// further down. A size 4 matrix therefore yields 4 terms of 3, each term of 2.
		ret.append(get_determinant_text(rows + 1, sub, size - 1));
		ret.append(')');
	}
	// The stack buffer is moved into the returned String rather than formatted again.
	return String(static_cast<StringStack<64> &&>(ret));
}

// Fills form with a pattern in which %0, %1 and %2 stand for the operands, and returns the helper
// name. It returns nullptr for every instruction it does not list, which tells use_math to try the
// whole-vector functions instead.
const char *ShaderSpirvCU::get_math_form(uint32_t number, const Iterator &scalar, bool is_double, char (&form)[256]) {
	// An empty suffix picks the double overload of a C math function, for example sin, and "f"
	// picks the float one, for example sinf.
	const char *f = is_double ? "" : "f";
	const char *name = nullptr;
	// The pattern is itself the snprintf format, so each %s takes the suffix and each %% collapses
	// to a single %. With float, "fmin%s(fmax%s(%%0, %%1), %%2)" becomes "fminf(fmaxf(%0, %1),
	// %2)". Four suffix arguments cover the most %s any pattern here uses; extra arguments are
	// ignored.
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
			// Word 2 of the scalar type is its width, so 64-bit integers get the long long form.
			// The negation is done in unsigned arithmetic, where wrapping is defined.
			snprintf(form, sizeof(form), "%s", scalar[2] == 64 ? "(long long int)(%0 < 0 ? 0ull - (unsigned long long int)%0 : (unsigned long long int)%0)" :
				"(int)(%0 < 0 ? 0u - (unsigned int)%0 : (unsigned int)%0)");
			break;
		// This pattern is the format itself, so it needs %% escapes. The ones passed through "%s"
		// keep single % signs. When neither comparison holds, as for zero or NaN, the operand
		// itself is returned.
		case GLSLstd450FSign: name = "cu_sign"; snprintf(form, sizeof(form), is_double ? "(%%0 > 0.0 ? 1.0 : %%0 < 0.0 ? -1.0 : %%0)" : "(%%0 > 0.0f ? 1.0f : %%0 < 0.0f ? -1.0f : %%0)"); break;
		case GLSLstd450SSign: name = "cu_sign"; snprintf(form, sizeof(form), "%s", "(%0 > 0 ? 1 : %0 < 0 ? -1 : 0)"); break;
		case GLSLstd450Floor: set("cu_floor", "floor%s(%%0)"); break;
		case GLSLstd450Ceil: set("cu_ceil", "ceil%s(%%0)"); break;
		// For -1.25 this gives -1.25 - (-2.0) = 0.75, so the result stays in [0, 1) for negative
		// inputs too.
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
		// Uses the device reciprocal square root, rsqrtf or rsqrt, rather than dividing by sqrt.
		case GLSLstd450InverseSqrt: set("cu_inversesqrt", "rsqrt%s(%%0)"); break;
		case GLSLstd450FMin: set("cu_min", "fmin%s(%%0, %%1)"); break;
		case GLSLstd450FMax: set("cu_max", "fmax%s(%%0, %%1)"); break;
		// %1 is chosen only when strictly smaller, so equal operands yield %0. The same text
		// serves unsigned and signed because use_math_componentwise gives the operands the
		// signedness the instruction reads.
		case GLSLstd450UMin: case GLSLstd450SMin: name = "cu_min"; snprintf(form, sizeof(form), "%s", "(%1 < %0 ? %1 : %0)"); break;
		case GLSLstd450UMax: case GLSLstd450SMax: name = "cu_max"; snprintf(form, sizeof(form), "%s", "(%0 < %1 ? %1 : %0)"); break;
		// The lower bound is applied first, then the upper bound. For x = 5, lo = 0, hi = 3 this
		// gives fmin(5, 3) = 3.
		case GLSLstd450FClamp: set("cu_clamp", "fmin%s(fmax%s(%%0, %%1), %%2)"); break;
		// For (5, 0, 3): 5 < 0 fails, 3 < 5 holds, so the result is 3. A value below the lower
		// bound returns the lower bound before the upper bound is tested.
		case GLSLstd450UClamp: case GLSLstd450SClamp: name = "cu_clamp"; snprintf(form, sizeof(form), "%s", "(%0 < %1 ? %1 : %2 < %0 ? %2 : %0)"); break;
		// Only operators are used, so one pattern covers float and double. For 2, 6 and t = 0.25
		// it gives 2 + 4 * 0.25 = 3.
		case GLSLstd450FMix: name = "cu_mix"; snprintf(form, sizeof(form), "%s", "(%0 + (%1 - %0) * %2)"); break;
		// %0 is the edge and %1 the value. A value equal to the edge is not less than it, so it
		// gives 1.
		case GLSLstd450Step: name = "cu_step"; snprintf(form, sizeof(form), is_double ? "(%%1 < %%0 ? 0.0 : 1.0)" : "(%%1 < %%0 ? 0.0f : 1.0f)"); break;
		case GLSLstd450SmoothStep:
			name = "cu_smoothstep";
			// t is needed three times, so a helper function evaluates the operands once instead of
			// repeating their text in a pattern.
			snprintf(form, sizeof(form), is_double ? "cu_smooth(%%0, %%1, %%2)" : "cu_smoothf(%%0, %%1, %%2)");
			// t is clamped to [0, 1] before the cubic. For e0 = 0, e1 = 2 and x = 1: t = 0.5, so
			// 0.25 * (3 - 1) = 0.5.
			add_text_helper(ShaderSpirvHelperRegistry::KindOperator, String(is_double ? "inline __device__ double cu_smooth(double e0, double e1, double x) { double t = fmin(fmax((x - e0) / (e1 - e0), 0.0), 1.0); return t * t * (3.0 - 2.0 * t); }\n" :
				"inline __device__ float cu_smoothf(float e0, float e1, float x) { float t = fminf(fmaxf((x - e0) / (e1 - e0), 0.0f), 1.0f); return t * t * (3.0f - 2.0f * t); }\n"));
			break;
		case GLSLstd450Fma: set("cu_fma", "fma%s(%%0, %%1, %%2)"); break;
		case GLSLstd450Ldexp: set("cu_ldexp", "ldexp%s(%%0, %%1)"); break;
		// Word 3 of the scalar type is its signedness. __ffs returns the 1-based position of the
		// lowest set bit, or 0 for zero, so subtracting 1 gives 3 for 8 and -1 for 0. An unsigned
		// operand is cast to int first.
		case GLSLstd450FindILsb: name = "cu_find_lsb"; snprintf(form, sizeof(form), "%s", scalar[3] ? "(__ffs(%0) - 1)" : "(int)(__ffs((int)%0) - 1)"); break;
		// A negative value is complemented so the highest clear bit is the one found. For 8, __clz
		// gives 28, so the result is 3. For -1 the complement is 0, __clz gives 32, and the result
		// is -1.
		case GLSLstd450FindSMsb: name = "cu_find_msb"; snprintf(form, sizeof(form), "%s", "(%0 < 0 ? 31 - __clz(~%0) : 31 - __clz(%0))"); break;
		// The same count as for signed, without the complement. For 0, __clz gives 32, so the
		// result is -1.
		case GLSLstd450FindUMsb: name = "cu_find_msb"; snprintf(form, sizeof(form), "%s", "(31 - __clz((int)%0))"); break;
		default:
			break;
	}
	return name;
}

// Asks use_componentwise for a helper named from name that applies form to each component, given
// the operand types and which operands are vectors. It then calls that helper with the
// instruction's operands in order, so %0 matches the first argument.
String ShaderSpirvCU::use_math_componentwise(const Iterator &it, const uint32_t *operands, uint32_t count, const String &type, uint32_t n, const char *name, const char *form) {
	uint32_t result = it[1];
	// the operands in the signedness the instruction reads, and the
	// result in it too, cast back where the result type differs
	String names[4];
	bool vectors[4] = {};
	for (uint32_t k = 0; k < count; k++) {
		// Operand k is instruction word 5 + k, the same word the call below passes as the k-th
		// argument.
		SignRepair repair = get_sign_repair(it, 5 + k);
		// SignAny keeps the declared type. Otherwise the operand is typed as an integer of the
		// signedness the instruction reads, so signed and unsigned min, max and clamp compare
		// correctly.
		names[k] = (repair.sign == SignAny) ? get_type(operands[k], nullptr) : get_integer_type(operands[k], repair.sign == SignSigned);
		vectors[k] = get_target_type(operands[k]).get_opcode() == OpTypeVector;
	}
	String result_name = type;
	// When the result must be cast, the helper returns the opposite signedness of the declared
	// result type: word 3 equal to 0 means the declared type is unsigned, so signed is requested.
	// get_sign_cast_result converts it back below.
	if (is_sign_cast_result(it)) result_name = get_integer_type(result, get_target_base_type(result)[3] == 0);
	String helper = use_componentwise(name, result_name, n, false, names, vectors, count, form);
	// An empty name from use_componentwise is passed up as an empty String, which use_math returns
	// unchanged.
	if (helper.empty()) return String();
	StringStack<64> ret(helper);
	ret.append('(');
	// Every word from 5 to the end becomes an argument, including any beyond the four whose types
	// were gathered.
	for (uint32_t k = 5; k < it.get_size(); k++) {
		if (k > 5) ret.append(", ");
		ret.append(get_operand(it, k, false));
	}
	ret.append(')');
	String text(static_cast<StringStack<64> &&>(ret));
	if (is_sign_cast_result(it)) return get_sign_cast_result(it, text);
	return text;
}

// Writes one whole function for each geometric instruction, because these combine components
// instead of mapping them. n is the result's component count, m the first operand's count, and s
// the scalar type name. Returns the helper name, or an empty String for an instruction not listed
// here.
String ShaderSpirvCU::use_geometric_math(uint32_t number, const uint32_t *operands, const String &type, const String &operand, const String &s, uint32_t n, uint32_t m, bool is_double) {
	const char *f = is_double ? "" : "f";
	// Builds the text of a dot product. For m = 1 it is a plain product; for m = 3 it is three
	// products of matching components joined by " + ".
	auto sum = [&](const char *a, const char *b, uint32_t m) {
		StringStack<64> ret;
		for (uint32_t c = 0; c < m; c++) {
			if (c) ret.append(" + ");
			if (m == 1) ret.append(String::format("%s * %s", a, b));
			else ret.append(String::format("%s.%c * %s.%c", a, get_letter(c), b, get_letter(c)));
		}
		return String(static_cast<StringStack<64> &&>(ret));
	};
	String helper;
	switch (number) {
		case GLSLstd450Length:
			helper = String::format("cu_length");
			// The sum runs over m, the operand's width, because the result is a scalar while the
			// operand can be a vector.
			add_text_helper(ShaderSpirvHelperRegistry::KindFunction, String::format("inline __device__ %s cu_length(%s a) { return sqrt%s(%s); }\n", type.get(), operand.get(), f, sum("a", "a", m).get()));
			break;
		case GLSLstd450Distance:
			helper = String::format("cu_distance");
			add_text_helper(ShaderSpirvHelperRegistry::KindFunction, String::format("inline __device__ %s cu_distance(%s a, %s b) { %s d = a - b; return sqrt%s(%s); }\n", type.get(), operand.get(), operand.get(), operand.get(), f, sum("d", "d", m).get()));
			// d = a - b on vectors needs a subtraction operator for the operand type, so one is
			// registered. Scalars subtract natively.
			if (m > 1) use_operator("-", operands[0], operands[0], operands[0]);
			break;
		case GLSLstd450Normalize: {
			helper = String::format("cu_normalize");
			// The sum runs over n here because the result has the operand's shape. l is the scalar
			// length that every component is divided by.
			StringStack<64> body(String::format("inline __device__ %s cu_normalize(%s a) { %s l = sqrt%s(%s); return ", type.get(), type.get(), s.get(), f, sum("a", "a", n).get()));
			if (n == 1) body.append("a / l");
			else {
				body.append(String::format("make_%s(", type.get()));
				for (uint32_t c = 0; c < n; c++) body.append(String::format("%sa.%c / l", c ? ", " : "", get_letter(c)));
				body.append(')');
			}
			body.append("; }\n");
			add_text_helper(ShaderSpirvHelperRegistry::KindFunction, String(static_cast<StringStack<64> &&>(body)));
			break;
		}
		case GLSLstd450Cross:
			helper = String("cu_cross");
			// The text is fixed to three components, so it assumes a 3-component type.
			add_text_helper(ShaderSpirvHelperRegistry::KindFunction, String::format("inline __device__ %s cu_cross(%s a, %s b) { return make_%s(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x); }\n", type.get(), type.get(), type.get(), type.get()));
			break;
		case GLSLstd450Reflect: {
			helper = String("cu_reflect");
			// d is the dot product of n and i, and each component becomes i - 2 * d * n.
			StringStack<64> body(String::format("inline __device__ %s cu_reflect(%s i, %s n) { %s d = %s; return ", type.get(), type.get(), type.get(), s.get(), sum("n", "i", n).get()));
			if (n == 1) body.append(is_double ? "i - 2.0 * d * n" : "i - 2.0f * d * n");
			else {
				body.append(String::format("make_%s(", type.get()));
				for (uint32_t c = 0; c < n; c++) body.append(String::format(is_double ? "%si.%c - 2.0 * d * n.%c" : "%si.%c - 2.0f * d * n.%c", c ? ", " : "", get_letter(c), get_letter(c)));
				body.append(')');
			}
			body.append("; }\n");
			add_text_helper(ShaderSpirvHelperRegistry::KindFunction, String(static_cast<StringStack<64> &&>(body)));
			break;
		}
		case GLSLstd450FaceForward: {
			helper = String("cu_faceforward");
			// Parameters n, i and r follow the instruction's operand order. When the dot product
			// of r and i is negative, n is returned unchanged; otherwise every component is
			// negated.
			StringStack<64> body(String::format("inline __device__ %s cu_faceforward(%s n, %s i, %s r) { return %s < 0 ? n : ", type.get(), type.get(), type.get(), type.get(), sum("r", "i", n).get()));
			if (n == 1) body.append("-n");
			else {
				body.append(String::format("make_%s(", type.get()));
				for (uint32_t c = 0; c < n; c++) body.append(String::format("%s-n.%c", c ? ", " : "", get_letter(c)));
				body.append(')');
			}
			body.append("; }\n");
			add_text_helper(ShaderSpirvHelperRegistry::KindFunction, String(static_cast<StringStack<64> &&>(body)));
			break;
		}
		case GLSLstd450Refract: {
			helper = String("cu_refract");
			const char *one = is_double ? "1.0" : "1.0f";
			// k = 1 - eta^2 * (1 - d^2), with d the dot product of n and i. A negative k returns a
			// value-initialized vector of the result type. With eta = 1 and d = -1: k = 1 and t =
			// -1 + 1 = 0, so the result is i.
			StringStack<64> body(String::format("inline __device__ %s cu_refract(%s i, %s n, %s eta) { %s d = %s; %s k = %s - eta * eta * (%s - d * d); if (k < 0) return %s{}; %s t = eta * d + sqrt%s(k); return ",
				type.get(), type.get(), type.get(), s.get(), s.get(), sum("n", "i", n).get(), s.get(), one, one, type.get(), s.get(), f));
			if (n == 1) body.append("eta * i - t * n");
			else {
				body.append(String::format("make_%s(", type.get()));
				for (uint32_t c = 0; c < n; c++) body.append(String::format("%seta * i.%c - t * n.%c", c ? ", " : "", get_letter(c), get_letter(c)));
				body.append(')');
			}
			body.append("; }\n");
			add_text_helper(ShaderSpirvHelperRegistry::KindFunction, String(static_cast<StringStack<64> &&>(body)));
			break;
		}
		default:
			break;
	}
	return helper;
}

String ShaderSpirvCU::use_fraction_math(const Iterator &it, uint32_t number, const String &type, uint32_t n, const char *f) {
	uint32_t result = it[1];
	String helper;
	switch (number) {
		case GLSLstd450Modf:
		case GLSLstd450Frexp: {
			bool modf = number == GLSLstd450Modf;
			helper = String(modf ? "cu_modf" : "cu_frexp");
			// The second operand supplies the type of the out parameter, which the helper writes
			// through a reference to give the whole part or the exponent.
			String out = get_type(get_target_type(it[6])[1], nullptr);
			StringStack<64> body(String::format("inline __device__ %s %s(%s a, %s &o) { ", type.get(), helper.get(), type.get(), out.get()));
			if (n == 1) {
				// frexp writes its exponent to an int, so it goes through a local e and is then
				// assigned to o, whose integer type may differ.
				if (modf) body.append(String::format("return modf%s(a, &o); }\n", f));
				else body.append(String::format("int e; %s m = frexp%s(a, &e); o = e; return m; }\n", type.get(), f));
			} else {
				// The library functions take scalars, so a vector is handled one component at a
				// time and assembled in r.
				body.append(String::format("%s r; ", type.get()));
				for (uint32_t c = 0; c < n; c++) {
					char x = get_letter(c);
					if (modf) body.append(String::format("r.%c = modf%s(a.%c, &o.%c); ", x, f, x, x));
					else body.append(String::format("{ int e; r.%c = frexp%s(a.%c, &e); o.%c = e; } ", x, f, x, x));
				}
				body.append("return r; }\n");
			}
			add_text_helper(ShaderSpirvHelperRegistry::KindFunction, String(static_cast<StringStack<64> &&>(body)));
			break;
		}
		case GLSLstd450ModfStruct:
		case GLSLstd450FrexpStruct: {
			bool modf = number == GLSLstd450ModfStruct;
			Iterator structure = get_target_type(result);
			// Needs a struct type with exactly two recorded members. Otherwise it breaks with no
			// helper, and use_math then logs the instruction as unknown.
			if (structure.get_opcode() != OpTypeStruct || structure[1] >= members.size() || members[structure[1]].size() != 2) break;
			const String &first = members[structure[1]][0].name;
			const String &second = members[structure[1]][1].name;
			uint32_t k = get_components(structure[2]);
			// The type key is added to the name so that each struct type gets its own helper,
			// since member names and types differ between them.
			helper = String(modf ? "cu_modf_struct_" : "cu_frexp_struct_") + get_type_key(result);
			String value = get_type(structure[2], nullptr);
			StringStack<64> body(String::format("inline __device__ %s %s(%s a) { %s r; ", type.get(), helper.get(), value.get(), type.get()));
			// The suffix comes from the first member's float width, because the result itself is a
			// struct and the caller's suffix was derived from it.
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
			add_text_helper(ShaderSpirvHelperRegistry::KindFunction, String(static_cast<StringStack<64> &&>(body)));
			break;
		}
		default:
			break;
	}
	return helper;
}

// Each packing instruction has one fixed text over float2, float4 and unsigned int. Some names are
// prefixed cu_ and some are not; the returned name is the one written into the text.
String ShaderSpirvCU::use_packing_math(uint32_t number) {
	String helper;
	switch (number) {
		case GLSLstd450PackUnorm4x8:
			helper = String("packUnorm4x8");
			// Each component is clamped to [0, 1], scaled by 255 and rounded to nearest, with x in
			// the lowest byte. 0.5 gives 127.5, which rounds to even, 128.
			add_text_helper(ShaderSpirvHelperRegistry::KindFunction, String("inline __device__ unsigned int packUnorm4x8(float4 v) { return __float2uint_rn(__saturatef(v.x) * 255.0f) | (__float2uint_rn(__saturatef(v.y) * 255.0f) << 8u) | (__float2uint_rn(__saturatef(v.z) * 255.0f) << 16u) | (__float2uint_rn(__saturatef(v.w) * 255.0f) << 24u); }\n"));
			break;
		case GLSLstd450PackSnorm4x8:
			helper = String("cu_pack_snorm4x8");
			// Clamps to [-1, 1], scales by 127 and rounds. The mask keeps a negative two's
			// complement value inside its own byte, so -1 gives -127, stored as 0x81, without
			// setting the higher bytes.
			add_text_helper(ShaderSpirvHelperRegistry::KindFunction, String("inline __device__ unsigned int cu_snorm8(float x) { return (unsigned int)__float2int_rn(fminf(fmaxf(x, -1.0f), 1.0f) * 127.0f) & 0xffu; }\n"
				"inline __device__ unsigned int cu_pack_snorm4x8(float4 v) { return cu_snorm8(v.x) | (cu_snorm8(v.y) << 8u) | (cu_snorm8(v.z) << 16u) | (cu_snorm8(v.w) << 24u); }\n"));
			break;
		case GLSLstd450PackUnorm2x16:
			helper = String("cu_pack_unorm2x16");
			// The same as the 4x8 form, with 65535 and 16-bit fields, x in the low half.
			add_text_helper(ShaderSpirvHelperRegistry::KindFunction, String("inline __device__ unsigned int cu_pack_unorm2x16(float2 v) { return __float2uint_rn(__saturatef(v.x) * 65535.0f) | (__float2uint_rn(__saturatef(v.y) * 65535.0f) << 16u); }\n"));
			break;
		case GLSLstd450PackSnorm2x16:
			helper = String("cu_pack_snorm2x16");
			// The 0xffff mask keeps a negative value from spilling into the upper half: -1 gives
			// -32767, stored as 0x8001.
			add_text_helper(ShaderSpirvHelperRegistry::KindFunction, String("inline __device__ unsigned int cu_snorm16(float x) { return (unsigned int)__float2int_rn(fminf(fmaxf(x, -1.0f), 1.0f) * 32767.0f) & 0xffffu; }\n"
				"inline __device__ unsigned int cu_pack_snorm2x16(float2 v) { return cu_snorm16(v.x) | (cu_snorm16(v.y) << 16u); }\n"));
			break;
		case GLSLstd450UnpackUnorm4x8:
			helper = String("unpackUnorm4x8");
			// Each byte is divided by 255. The top byte needs no mask because shifting right by 24
			// leaves only 8 bits.
			add_text_helper(ShaderSpirvHelperRegistry::KindFunction, String("inline __device__ float4 unpackUnorm4x8(unsigned int u) { return make_float4((u & 0xffu) / 255.0f, ((u >> 8u) & 0xffu) / 255.0f, ((u >> 16u) & 0xffu) / 255.0f, (u >> 24u) / 255.0f); }\n"));
			break;
		case GLSLstd450UnpackSnorm4x8:
			helper = String("cu_unpack_snorm4x8");
			// The byte is read as a signed char and divided by 127. The clamp maps 0x80, which is
			// -128, to -1 instead of slightly below it.
			add_text_helper(ShaderSpirvHelperRegistry::KindFunction, String("inline __device__ float cu_snorm8f(unsigned int u) { return fminf(fmaxf((float)(signed char)(u & 0xffu) / 127.0f, -1.0f), 1.0f); }\n"
				"inline __device__ float4 cu_unpack_snorm4x8(unsigned int u) { return make_float4(cu_snorm8f(u), cu_snorm8f(u >> 8u), cu_snorm8f(u >> 16u), cu_snorm8f(u >> 24u)); }\n"));
			break;
		case GLSLstd450UnpackUnorm2x16:
			helper = String("cu_unpack_unorm2x16");
			add_text_helper(ShaderSpirvHelperRegistry::KindFunction, String("inline __device__ float2 cu_unpack_unorm2x16(unsigned int u) { return make_float2((u & 0xffffu) / 65535.0f, (u >> 16u) / 65535.0f); }\n"));
			break;
		case GLSLstd450UnpackSnorm2x16:
			helper = String("cu_unpack_snorm2x16");
			// The same as the 4x8 form, reading each 16-bit half as a short and dividing by 32767.
			add_text_helper(ShaderSpirvHelperRegistry::KindFunction, String("inline __device__ float cu_snorm16f(unsigned int u) { return fminf(fmaxf((float)(short)(u & 0xffffu) / 32767.0f, -1.0f), 1.0f); }\n"
				"inline __device__ float2 cu_unpack_snorm2x16(unsigned int u) { return make_float2(cu_snorm16f(u), cu_snorm16f(u >> 16u)); }\n"));
			break;
		case GLSLstd450PackHalf2x16:
			helper = String("packHalf2x16");
			// In CU mode an inline PTX conversion rounds each float to half and returns its 16
			// bits. The other mode converts through _Float16 and copies out the bits with memcpy.
			// Both put x in the low half.
			if (mode == CU) {
				add_text_helper(ShaderSpirvHelperRegistry::KindFunction, String("inline __device__ unsigned int packHalf2x16(float2 v) { unsigned short x, y; asm(\"{ cvt.rn.f16.f32 %0, %1; }\" : \"=h\"(x) : \"f\"(v.x)); asm(\"{ cvt.rn.f16.f32 %0, %1; }\" : \"=h\"(y) : \"f\"(v.y)); return ((unsigned int)x | ((unsigned int)y << 16u)); }\n"));
			} else {
				add_text_helper(ShaderSpirvHelperRegistry::KindFunction, String("inline __device__ unsigned int packHalf2x16(float2 v) { _Float16 x = static_cast<_Float16>(v.x), y = static_cast<_Float16>(v.y); unsigned short a, b; memcpy(&a, &x, 2); memcpy(&b, &y, 2); return ((unsigned int)a | ((unsigned int)b << 16u)); }\n"));
			}
			break;
		case GLSLstd450UnpackHalf2x16:
			helper = String("unpackHalf2x16");
			if (mode == CU) {
				// The reverse of the packing above: the low 16 bits become x and the high 16 bits
				// become y.
				add_text_helper(ShaderSpirvHelperRegistry::KindFunction, String("inline __device__ float2 unpackHalf2x16(unsigned int u) { float2 v; unsigned short x = (unsigned short)(u & 0xffffu), y = (unsigned short)(u >> 16u); asm(\"{ cvt.f32.f16 %0, %1; }\" : \"=f\"(v.x) : \"h\"(x)); asm(\"{ cvt.f32.f16 %0, %1; }\" : \"=f\"(v.y) : \"h\"(y)); return v; }\n"));
			} else {
				add_text_helper(ShaderSpirvHelperRegistry::KindFunction, String("inline __device__ float2 unpackHalf2x16(unsigned int u) { unsigned short a = (unsigned short)(u & 0xffffu), b = (unsigned short)(u >> 16u); _Float16 x, y; memcpy(&x, &a, 2); memcpy(&y, &b, 2); return make_float2((float)x, (float)y); }\n"));
			}
			break;
		default:
			break;
	}
	return helper;
}

// Builds the determinant or inverse of a square matrix as fully expanded text, using
// get_determinant_text for the determinant and for every minor.
String ShaderSpirvCU::use_matrix_math(uint32_t number, uint32_t operand, const String &type) {
	String helper;
	switch (number) {
		case GLSLstd450Determinant:
		case GLSLstd450MatrixInverse: {
			// by cofactors, written out for the matrix's size
			Iterator matrix = get_target_type(operand);
			uint32_t size = matrix[3];
			// Word 3 of a matrix type is its column count and the column type's component count
			// gives the rows. Both must be equal and between 2 and 4. On failure the error is
			// logged here, and use_math returns the empty result without logging again.
			if (matrix.get_opcode() != OpTypeMatrix || size < 2 || size > 4 || get_components(matrix[2]) != size) {
				log_error("ShaderSpirvCU::get_external_value(): unknown %s of a matrix that is not square\n", number == GLSLstd450Determinant ? "determinant" : "inverse");
				return String();
			}
			String mt = get_type(operand, nullptr);
			// st is the component type of the column type, used for the local determinant d.
			String st = get_type(get_target_type(matrix[2])[2], nullptr);
			uint32_t all_rows[4] = {0, 1, 2, 3};
			uint32_t all_columns[4] = {0, 1, 2, 3};
			// One expansion over all rows and columns serves both instructions; the inverse reuses
			// it as d.
			String det = get_determinant_text(all_rows, all_columns, size);
			if (number == GLSLstd450Determinant) {
				helper = String("cu_determinant");
				add_text_helper(ShaderSpirvHelperRegistry::KindFunction, String::format("inline __device__ %s cu_determinant(%s m) { return %s; }\n", type.get(), mt.get(), det.get()));
				break;
			}
			helper = String("cu_inverse");
			// d is computed once and each entry below is divided by it.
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
					// The minor leaves out row j and column i, and is negated when i + j is odd.
					// For size 2 with j = 0 and i = 1, it keeps row 1 and column 0, so r.cols[0]
					// at row 1 becomes -(m.cols[0] at row 1) / d.
					String minor = get_determinant_text(rows, columns, size - 1);
					body.append(String::format("r.cols[%u].%c = %s(%s) / d; ", j, get_letter(i), ((i + j) & 1) ? "-" : "", minor.get()));
				}
			}
			body.append("return r; }\n");
			add_text_helper(ShaderSpirvHelperRegistry::KindFunction, String(static_cast<StringStack<64> &&>(body)));
			break;
		}
		default:
			break;
	}
	return helper;
}

// The entry point for GLSL.std.450 instructions. It gathers the operand types, tries the
// componentwise forms first, then sends the rest to the whole-vector, fraction, packing and matrix
// builders. It returns a call of the chosen helper on every operand, or an empty String after
// logging an error.
String ShaderSpirvCU::use_math(const Iterator &it, uint32_t number) {
	uint32_t result = it[1];
	uint32_t operands[4] = {};
	uint32_t count = 0;
	// Operands start at word 5. Element 1 of each operand's target is its type id. Only four are
	// kept, which is the most any listed instruction reads.
	for (uint32_t k = 5; k < it.get_size() && count < 4; k++) operands[count++] = get_target(it[k])[1];
	Iterator scalar = get_target_base_type(result);
	// Only a 64-bit float result selects double. Integer results get the "f" suffix, but their
	// patterns use no suffix.
	bool is_double = scalar.get_opcode() == OpTypeFloat && scalar[2] == 64;
	const char *f = is_double ? "" : "f";
	uint32_t n = get_components(result);
	String type = get_type(result, nullptr);
	String s = get_type(scalar[1], nullptr);
	char form[256];
	// form starts empty so it holds a valid string when get_math_form matches nothing.
	form[0] = 0;
	const char *name = get_math_form(number, scalar, is_double, form);
	if (name != nullptr) return use_math_componentwise(it, operands, count, type, n, name, form);
	// whole-vector functions
	uint32_t m = count ? get_components(operands[0]) : 1;
	String operand = count ? get_type(operands[0], nullptr) : String();
	String helper;
	switch (number) {
		case GLSLstd450Length:
		case GLSLstd450Distance:
		case GLSLstd450Normalize:
		case GLSLstd450Cross:
		case GLSLstd450Reflect:
		case GLSLstd450FaceForward:
		case GLSLstd450Refract:
			helper = use_geometric_math(number, operands, type, operand, s, n, m, is_double);
			break;
		case GLSLstd450Modf:
		case GLSLstd450Frexp:
		case GLSLstd450ModfStruct:
		case GLSLstd450FrexpStruct:
			helper = use_fraction_math(it, number, type, n, f);
			break;
		case GLSLstd450PackUnorm4x8:
		case GLSLstd450PackSnorm4x8:
		case GLSLstd450PackUnorm2x16:
		case GLSLstd450PackSnorm2x16:
		case GLSLstd450UnpackUnorm4x8:
		case GLSLstd450UnpackSnorm4x8:
		case GLSLstd450UnpackUnorm2x16:
		case GLSLstd450UnpackSnorm2x16:
		case GLSLstd450PackHalf2x16:
		case GLSLstd450UnpackHalf2x16:
			helper = use_packing_math(number);
			break;
		case GLSLstd450Determinant:
		case GLSLstd450MatrixInverse:
			helper = use_matrix_math(number, operands[0], type);
			// use_matrix_math has already logged the error, so this returns before the second log
			// below.
			if (helper.empty()) return String();
			break;
		case GLSLstd450IMix:
			// the second value where the boolean holds
			{
				String names[3] = {get_type(operands[0], nullptr), get_type(operands[1], nullptr), get_type(operands[2], nullptr)};
				// The first two operands are vectors whenever the result is. The selector may be a
				// scalar bool applied to the whole vector, or a vector chosen per component.
				bool vectors[3] = {n > 1, n > 1, get_target_type(operands[2]).get_opcode() == OpTypeVector};
				helper = use_componentwise("cu_imix", type, n, false, names, vectors, 3, "(%2 ? %1 : %0)");
				if (helper.empty()) return String();
			}
			break;
		case GLSLstd450PackDouble2x32:
		case GLSLstd450UnpackDouble2x32:
			// Packing or unpacking a double is a plain bit reinterpretation of the first operand,
			// so no helper is written.
			return get_bit_cast(result, operands[0], get_value(it[5], false));
		default:
			log_error("ShaderSpirvCU::get_external_value(): unknown GLSL.std.450 instruction %u\n", number);
			return String();
	}
	// Reached when a builder declined the instruction, for example a Modf struct without two
	// members.
	if (helper.empty()) {
		log_error("ShaderSpirvCU::get_external_value(): unknown GLSL.std.450 instruction %u\n", number);
		return String();
	}
	// get_operands from word 5 with ~0u takes every remaining operand, in the order the helper's
	// parameters expect.
	return helper + "(" + get_operands(it, 5, ~0u) + ")";
}

} // namespace Vexa
