// MSL values: the interface through _IN and _OUT, built-ins by their entry
// parameters, access chains through packed vectors, padded elements and
// row-major matrices, structures and arrays in braces, floats that keep
// their bits, masked shift counts, reinterpretations through as_type, the
// functions of GLSL.std.450 by Metal's names, and the helpers that keep
// SPIR-V's meaning where Metal's functions differ.
#include "shader/backends/ShaderSpirvMSL.h"
#include "shader/ShaderSpirvNumbers.h"

#include <cstring>

namespace Vexa {

using namespace Spirv;

namespace {

const char components_text[] = "xyzw";

// The most negative integers have no literal of their own in C++: the digits
// of 2147483648 make a long. Their text in place of the literal, null for
// any other value.
const char *minimum_literal(uint64_t value, bool wide, bool is_signed) {
	if (!is_signed) return nullptr;
	// Only the low 32 bits are compared for a 32-bit value, so 0x80000000 gives (-2147483647 - 1),
	// an int expression whose value is -2147483648.
	if (!wide && static_cast<uint32_t>(value) == 0x80000000u) return "(-2147483647 - 1)";
	// The l suffix keeps the wide expression a 64-bit long throughout the subtraction.
	if (wide && value == 0x8000000000000000ull) return "(-9223372036854775807l - 1)";
	return nullptr;
}

} // namespace

// Replaces just the two most negative signed values; every other integer keeps the base class's
// text.
String ShaderSpirvMSL::get_integer_text(uint64_t value, bool wide, bool is_signed) {
	if (const char *minimum = minimum_literal(value, wide, is_signed)) return String(minimum);
	return ShaderSpirv::get_integer_text(value, wide, is_signed);
}

// numbers

String ShaderSpirvMSL::get_float_constant(uint32_t, uint32_t width, uint64_t bits) {
	// When get_float_digits gives no text, the bits are written from their IEEE fields. A zero
	// mantissa (the low 10 bits of a half, 23 of a float) is an infinity signed by the top bit;
	// anything else is rebuilt bit for bit through as_type. Example: half bits 0xfc00 give
	// half(-INFINITY).
	String digits = get_float_digits(width, bits);
	if (width == 16) {
		if (!digits.empty()) return String::format("half(%s)", digits.get());
		if ((bits & 0x3ffu) == 0) return String((bits & 0x8000u) ? "half(-INFINITY)" : "half(INFINITY)");
		return String::format("as_type<half>(ushort(0x%xu))", static_cast<uint32_t>(bits & 0xffffu));
	}
	if (width == 32) {
		// The digits take an f suffix so Metal reads a float literal rather than a double.
		if (!digits.empty()) return digits + "f";
		uint32_t word = static_cast<uint32_t>(bits);
		if ((word & 0x7fffffu) == 0) return String((word & 0x80000000u) ? "(-INFINITY)" : "INFINITY");
		return String::format("as_type<float>(0x%xu)", word);
	}
	// Only 16- and 32-bit floats have a spelling; other widths are logged and give empty text.
	log_error("ShaderSpirvMSL::get_value(): unknown constant of %u-bit floats\n", width);
	return String();
}

// Names the integer type with the shape of type_id and the asked signedness, whatever signedness
// the module declares. For a vector, type[3] is the component count and the element's type[2] the
// width. A 3-vector of 32 bits gives uint3 or int3, and a 64-bit vector of 2 gives long2 or
// ulong2. Non-integer types go to the base class.
String ShaderSpirvMSL::get_integer_type(uint32_t type_id, bool is_signed) {
	Iterator type = get_target_type(type_id);
	uint32_t count = 1;
	if (type.get_opcode() == OpTypeVector) {
		count = type[3];
		type = get_target_type(type[2]);
	}
	if (type.get_opcode() != OpTypeInt) return ShaderSpirv::get_integer_type(type_id, is_signed);
	const char *name = nullptr;
	switch (type[2]) {
		case 16: name = is_signed ? "short" : "ushort"; break;
		case 32: name = is_signed ? "int" : "uint"; break;
		case 64: name = is_signed ? "long" : "ulong"; break;
		default:
			log_error("ShaderSpirvMSL::get_type(): unknown type of %u-bit integers\n", type[2]);
			return String();
	}
	if (count == 1) {
		// Scalar 64-bit integers use the fixed-width names int64_t and uint64_t; vectors keep long
		// or ulong with the count appended.
		if (type[2] == 64) return String(is_signed ? "int64_t" : "uint64_t");
		return String(name);
	}
	return String::format("%s%u", name, count);
}

// Reinterprets the value's bits as the result type through as_type; the source type argument is
// not used.
String ShaderSpirvMSL::get_bit_cast(uint32_t type, uint32_t, const String &value) {
	String name = get_type(type, nullptr);
	if (name.empty()) return String();
	return String::format("as_type<%s>(%s)", name.get(), value.get());
}

// 16-bit integers are cast because they have no literals. Then come the scalars get_scalar_zero
// spells, with 0l and 0ul passed as its long forms. Floats are half(0.0) or 0.0f. Every other type
// is value-initialized as Name{}, e.g. float4{}.
String ShaderSpirvMSL::get_null_value(uint32_t type_id) {
	Iterator type = get_target_type(type_id);
	if (type.get_opcode() == OpTypeInt && type[2] == 16) return String(type[3] ? "short(0)" : "ushort(0)");
	String zero = get_scalar_zero(type, "0l", "0ul");
	if (!zero.empty()) return zero;
	if (type.get_opcode() == OpTypeFloat) return String(type[2] == 16 ? "half(0.0)" : "0.0f");
	String name = get_type(type_id, nullptr);
	if (name.empty()) return String();
	return name + "{}";
}

// A constant composite is rendered through get_composite inside a DepthGuard, which bounds the
// nesting of composites within composites. When enter refuses, the result is empty text. Other ids
// take the base initializer.
String ShaderSpirvMSL::get_initializer(uint32_t value) {
	Iterator it = get_target(value);
	if (it.get_opcode() == OpConstantComposite || it.get_opcode() == OpSpecConstantComposite) {
		DepthGuard guard(*this);
		if (!guard.enter("ShaderSpirvMSL::get_initializer()", value)) return String();
		return get_composite(it);
	}
	return ShaderSpirv::get_initializer(value);
}

// names

String ShaderSpirvMSL::get_binary_name(const Iterator &it) {
	// A semantic operation, when get_semantic_operation gives one, takes precedence over every
	// spelling below.
	String semantic = get_semantic_operation(it);
	if (!semantic.empty()) return semantic;
	int32_t op = it.get_opcode();
	// C++'s % truncates, as SPIR-V's remainder does
	if (op == OpSRem) return String("%l % %r");
	// The outer product is written as a helper: column c of the result is a times component c of
	// b, and result[3] is the result's column count. For a result of 2 columns the body returns
	// T(a * b[0], a * b[1]). The helper is keyed by the result type, and %l and %r stand for the
	// two operands in the returned pattern.
	if (op == OpOuterProduct) {
		Iterator result = get_target_type(it[1]);
		String type = get_type(it[1], nullptr);
		String left = get_type(it[3], nullptr);
		String right = get_type(it[4], nullptr);
		if (type.empty() || left.empty() || right.empty()) return String();
		StringStack<64> body(String::format("inline %s msl_outer(%s a, %s b) {\n\treturn %s(", type.get(), left.get(), right.get(), type.get()));
		for (uint32_t c = 0; c < result[3]; c++) body.append(String::format("%sa * b[%u]", c ? ", " : "", c));
		body.append(");\n}\n");
		add_helper(String::format("msl_outer %s", type.get()), String(static_cast<StringStack<64> &&>(body)));
		return String("msl_outer(%l, %r)");
	}
	return ShaderSpirv::get_binary_name(it);
}

// Outer products, and selects on a vector condition, are written as function calls rather than
// infix operators, matching the forms get_binary_name and get_select_name give.
bool ShaderSpirvMSL::is_call_form(const Iterator &it) {
	int32_t op = it.get_opcode();
	if (op == OpOuterProduct) return true;
	if (op == OpSelect) return get_target_type(get_select_condition(it)).get_opcode() == OpTypeVector;
	return ShaderSpirv::is_call_form(it);
}

String ShaderSpirvMSL::get_select_name(const Iterator &it) {
	// Metal's select(a, b, c) gives b where c is true and a elsewhere, so the false operand %r
	// comes first. A scalar condition keeps the ternary.
	if (get_target_type(get_select_condition(it)).get_opcode() == OpTypeVector) return String("select(%r, %l, %c)");
	return String("%c ? %l : %r");
}

// Metal names of opcodes whose base names differ. The fine and coarse forms of each derivative
// share one Metal name; other opcodes go to the base class.
String ShaderSpirvMSL::get_internal_name(const Iterator &it) {
	switch (it.get_opcode()) {
		case OpBitReverse: return String("reverse_bits");
		case OpBitCount: return String("popcount");
		case OpDPdx: case OpDPdxFine: case OpDPdxCoarse: return String("dfdx");
		case OpDPdy: case OpDPdyFine: case OpDPdyCoarse: return String("dfdy");
		case OpFwidth: case OpFwidthFine: case OpFwidthCoarse: return String("fwidth");
		case OpBitFieldInsert: return String("insert_bits");
		case OpBitFieldSExtract: case OpBitFieldUExtract: return String("extract_bits");
		case OpAny: return String("any");
		case OpAll: return String("all");
		case OpIsNan: return String("isnan");
		case OpIsInf: return String("isinf");
		case OpTranspose: return String("transpose");
	}
	return ShaderSpirv::get_internal_name(it);
}

String ShaderSpirvMSL::get_external_name(const Iterator &it) {
	// Any instruction that fails the GLSL.std.450 check gives empty text.
	if (!is_glsl_std_instruction(it, "ShaderSpirvMSL::get_external_name()")) return String();
	// the GLSL.std.450 instructions that Metal names otherwise than GLSL;
	// empty where it has none
	static const ExternalSpelling spellings[] = {
		{GLSLstd450RoundEven, "rint"}, {GLSLstd450FAbs, "fabs"}, {GLSLstd450SSign, ""}, {GLSLstd450Radians, ""},
		{GLSLstd450Degrees, ""}, {GLSLstd450Atan2, "atan2"}, {GLSLstd450InverseSqrt, "rsqrt"}, {GLSLstd450MatrixInverse, ""},
		{GLSLstd450ModfStruct, ""}, {GLSLstd450FMin, "fmin"}, {GLSLstd450FMax, "fmax"}, {GLSLstd450IMix, ""},
		{GLSLstd450FrexpStruct, ""}, {GLSLstd450PackSnorm4x8, "pack_float_to_snorm4x8"},
		{GLSLstd450PackUnorm4x8, "pack_float_to_unorm4x8"}, {GLSLstd450PackSnorm2x16, "pack_float_to_snorm2x16"},
		{GLSLstd450PackUnorm2x16, "pack_float_to_unorm2x16"}, {GLSLstd450PackHalf2x16, ""}, {GLSLstd450PackDouble2x32, ""},
		{GLSLstd450UnpackSnorm2x16, "unpack_snorm2x16_to_float"}, {GLSLstd450UnpackUnorm2x16, "unpack_unorm2x16_to_float"},
		{GLSLstd450UnpackHalf2x16, ""}, {GLSLstd450UnpackSnorm4x8, "unpack_snorm4x8_to_float"},
		{GLSLstd450UnpackUnorm4x8, "unpack_unorm4x8_to_float"}, {GLSLstd450UnpackDouble2x32, ""}, {GLSLstd450FindILsb, ""},
		{GLSLstd450FindSMsb, ""}, {GLSLstd450FindUMsb, ""}, {GLSLstd450InterpolateAtCentroid, ""},
		{GLSLstd450InterpolateAtSample, ""}, {GLSLstd450InterpolateAtOffset, ""},
	};
	// Word 4 of OpExtInst is the instruction number within the set. An empty spelling, which the
	// table gives instructions Metal has no function for, is logged as unknown and gives empty
	// text.
	uint32_t number = it[4];
	const char *name = get_external_spelling(number, spellings);
	if (name[0] == 0) {
		log_error("ShaderSpirvMSL::get_external_name(): unknown instruction %u of GLSL.std.450\n", number);
		return String();
	}
	return String(name);
}

// Registers a helper body under the key "name type", so each name has one body per type, and
// returns the name for the call. For example, radians on float3 is keyed "radians float3".
String ShaderSpirvMSL::use_math_helper(const char *name, const String &type, const String &body) {
	add_helper(String::format("%s %s", name, type.get()), body);
	return String(name);
}

// Builds msl_inverse for a square float or half matrix of order 2 to 4. matrix[2] is the column
// type and matrix[3] the column count, column[3] the rows, and scalar[2] the width. A float3x2
// fails as not square, and a matrix of doubles is logged on its own. The operand is word 5 of the
// OpExtInst.
String ShaderSpirvMSL::use_inverse(const Iterator &it) {
	Iterator matrix = get_target_type(it[1]);
	Iterator column = get_target_type(matrix[2]);
	Iterator scalar = get_target_type(column[2]);
	uint32_t n = matrix[3];
	if (matrix.get_opcode() != OpTypeMatrix || column.get_opcode() != OpTypeVector || column[3] != n || n < 2 || n > 4 || scalar.get_opcode() != OpTypeFloat) {
		log_error("ShaderSpirvMSL::get_value(): unknown instruction MatrixInverse of a matrix that is not square\n");
		return String();
	}
	if (scalar[2] == 64) {
		log_error("ShaderSpirvMSL::get_value(): unknown instruction MatrixInverse of doubles\n");
		return String();
	}
	String type = get_type(it[1], nullptr);
	String operand = it.get_size() > 5 ? get_value(it[5], false) : String();
	if (type.empty() || operand.empty()) return String();
	InverseSpelling spelling;
	spelling.head = String::format("inline %s msl_inverse(%s m) {\n", type.get(), type.get());
	spelling.matrix = type;
	spelling.declare = get_type(column[2], nullptr) + " ";
	spelling.next = String(", ");
	// The scale format uses a half literal for 16-bit scalars so the division stays in half;
	// get_inverse_body fills its %s.
	spelling.scale = scalar[2] == 16 ? "* (half(1.0) / %s)" : "* (1.0f / %s)";
	add_helper(String::format("msl_inverse %s", type.get()), get_inverse_body(n, spelling));
	return String::format("msl_inverse(%s)", operand.get());
}

// Writes the GLSL.std.450 instructions whose Metal form needs more than a renamed function. Other
// sets, instructions too short to carry a number, and cases that break are left to the base class.
// Operands start at word 5, and the lambdas give empty text or false for an operand past the
// instruction's end.
String ShaderSpirvMSL::get_external_value(const Iterator &it, bool parenthesize) {
	const String *set = imports.get(it[3]);
	if (set == nullptr || *set != "GLSL.std.450" || it.get_size() < 5) return ShaderSpirv::get_external_value(it, parenthesize);
	uint32_t number = it[4];
	String type = get_type(it[1], nullptr);
	auto argument = [&](uint32_t k) { return k < it.get_size() ? get_value(it[k], false) : String(); };
	auto operand_type = [&](uint32_t k) { return k < it.get_size() ? get_type(it[k], nullptr) : String(); };
	auto scalar_operand = [&](uint32_t k) { return k < it.get_size() && get_target_type(it[k]).get_opcode() == OpTypeFloat; };
	switch (number) {
		case GLSLstd450Radians:
		case GLSLstd450Degrees: {
			// The spelling table gives these no Metal name, so a helper multiplies by a factor
			// cast to the type. For radians on float2 the body is return v * float2((M_PI_F /
			// 180.0f)).
			const char *name = number == GLSLstd450Radians ? "radians" : "degrees";
			const char *factor = number == GLSLstd450Radians ? "(M_PI_F / 180.0f)" : "(180.0f / M_PI_F)";
			use_math_helper(name, type, String::format("inline %s %s(%s v) {\n\treturn v * %s(%s);\n}\n", type.get(), name, type.get(), type.get(), factor));
			return String::format("%s(%s)", name, argument(5).get());
		}
		case GLSLstd450SSign: {
			// -1, 0 or 1 of signed integers
			String t = get_integer_type(it[1], true);
			// Clamping to -1..1 gives the sign of an integer: -7 gives -1, 0 gives 0 and 5 gives
			// 1. The operand is read as signed through get_operand, and the result is cast when
			// is_sign_cast_result asks.
			String text = String::format("clamp(%s, %s(-1), %s(1))", get_operand(it, 5, false).get(), t.get(), t.get());
			return is_sign_cast_result(it) ? get_sign_cast_result(it, text) : text;
		}
		// On a scalar float the geometric functions reduce: length is abs(x), distance is abs(a -
		// b) and normalize is sign(x), so length(-3.0) is 3.0. Vectors fall through to the base
		// class.
		case GLSLstd450Length:
			if (scalar_operand(5)) return String::format("abs(%s)", argument(5).get());
			break;
		case GLSLstd450Distance:
			if (scalar_operand(5)) return String::format("abs(%s - %s)", get_value(it[5], true).get(), get_value(it[6], true).get());
			break;
		case GLSLstd450Normalize:
			if (scalar_operand(5)) return String::format("sign(%s)", argument(5).get());
			break;
		case GLSLstd450Reflect:
		case GLSLstd450Refract:
		case GLSLstd450FaceForward:
			// Reflect, refract and faceforward on scalars have no rule and are logged; vectors
			// fall through.
			if (scalar_operand(5)) {
				log_error("ShaderSpirvMSL::get_value(): unknown instruction %u of GLSL.std.450 on scalars\n", number);
				return String();
			}
			break;
		case GLSLstd450FindILsb:
		case GLSLstd450FindSMsb:
		case GLSLstd450FindUMsb: {
			// the bit numbers of GLSL.std.450, -1 where there is none, as
			// ints of the operand's shape: one helper for each operand type
			String operand = operand_type(5);
			String signed_type = get_integer_type(it[5], true);
			String unsigned_type = get_integer_type(it[5], false);
			if (operand.empty() || signed_type.empty() || unsigned_type.empty()) return String();
			// FindILsb returns ctz of the bits, FindUMsb returns 31 minus clz, and FindSMsb does
			// the same on the bits complemented when negative. Each gives -1 where the bits are
			// zero. On 32 bits, v = 12 (1100) gives 2 for ILsb and 31 - 28 = 3 for UMsb. SMsb of
			// -8 complements to 7, clz 29, giving 2; SMsb of -1 complements to 0, giving -1.
			const char *name = number == GLSLstd450FindILsb ? "findLSB" : number == GLSLstd450FindSMsb ? "findMSB" : "msl_findUMsb";
			bool vector = get_target_type(it[5]).get_opcode() == OpTypeVector;
			// Vector forms cast the constants to the signed or unsigned vector types, so select
			// and == work lane by lane; scalars use plain literals.
			String none = vector ? String::format("%s(-1)", signed_type.get()) : String("-1");
			String zero = vector ? String::format("%s(0)", unsigned_type.get()) : String("0u");
			String top = vector ? String::format("%s(31)", signed_type.get()) : String("31");
			String body;
			if (number == GLSLstd450FindILsb) {
				body = String::format("inline %s %s(%s v) {\n\t%s u = %s(v);\n\treturn select(%s(ctz(u)), %s, u == %s);\n}\n", signed_type.get(), name, operand.get(),
					unsigned_type.get(), unsigned_type.get(), signed_type.get(), none.get(), zero.get());
			} else if (number == GLSLstd450FindUMsb) {
				body = String::format("inline %s %s(%s v) {\n\t%s u = %s(v);\n\treturn select(%s - %s(clz(u)), %s, u == %s);\n}\n", signed_type.get(), name, operand.get(),
					unsigned_type.get(), unsigned_type.get(), top.get(), signed_type.get(), none.get(), zero.get());
			} else {
				// the highest bit that differs from the sign bit
				body = String::format("inline %s %s(%s v) {\n\t%s s = %s(v);\n\t%s u = %s(select(s, ~s, s < 0));\n\treturn select(%s - %s(clz(u)), %s, u == %s);\n}\n",
					signed_type.get(), name, operand.get(), signed_type.get(), signed_type.get(), unsigned_type.get(), unsigned_type.get(), top.get(),
					signed_type.get(), none.get(), zero.get());
			}
			use_math_helper(name, operand, body);
			String call = String::format("%s(%s)", name, argument(5).get());
			// The helpers return the signed type; a result type named otherwise is cast, e.g.
			// uint(findLSB(x)).
			if (type != signed_type) return String::format("%s(%s)", type.get(), call.get());
			return call;
		}
		// The half packing goes through a half2 conversion and as_type. The key's second word is a
		// fixed letter because each helper has a single signature.
		case GLSLstd450PackHalf2x16:
			use_math_helper("packHalf2x16", String("p"), String("inline uint packHalf2x16(float2 v) {\n\treturn as_type<uint>(half2(v));\n}\n"));
			return String::format("packHalf2x16(%s)", argument(5).get());
		case GLSLstd450UnpackHalf2x16:
			use_math_helper("unpackHalf2x16", String("u"), String("inline float2 unpackHalf2x16(uint v) {\n\treturn float2(as_type<half2>(v));\n}\n"));
			return String::format("unpackHalf2x16(%s)", argument(5).get());
		case GLSLstd450ModfStruct:
		case GLSLstd450FrexpStruct: {
			// a helper fills the structure through the function, which gives
			// the second member by a parameter
			Iterator structure = get_target_type(it[1]);
			uint32_t id = structure[1];
			// Only a structure of two members with member records is handled. structure[2] is the
			// value member's type and structure[3] the second member's, the whole part or the
			// exponent.
			if (structure.get_opcode() != OpTypeStruct || structure.get_size() != 4 || id >= members.size() || members[id].size() != 2) {
				log_error("ShaderSpirvMSL::get_value(): unknown instruction %u of GLSL.std.450\n", number);
				return String();
			}
			bool modf = number == GLSLstd450ModfStruct;
			Iterator part = get_target_base_type(structure[3]);
			// The helper declares its exponent as a signed int of the member's shape, so
			// FrexpStruct takes only 32-bit integer exponents.
			if (!modf && (part.get_opcode() != OpTypeInt || part[2] != 32)) {
				log_error("ShaderSpirvMSL::get_value(): unknown instruction FrexpStruct of %u-bit exponents\n", part[2]);
				return String();
			}
			String value_type = get_type(structure[2], nullptr);
			String second_type = get_type(structure[3], nullptr);
			String exponent = modf ? second_type : get_integer_type(structure[3], true);
			// The helper is named after the result structure type. It declares e, calls modf or
			// frexp with e as the out parameter, and returns {r, e} with e cast to the second
			// member's type.
			String helper = String::format("msl_%s_%s", modf ? "modf" : "frexp", type.get());
			add_helper(helper, String::format("inline %s %s(%s x) {\n\t%s e;\n\t%s r = %s(x, e);\n\treturn %s{r, %s(e)};\n}\n", type.get(), helper.get(), value_type.get(),
				exponent.get(), value_type.get(), modf ? "modf" : "frexp", type.get(), second_type.get()));
			return String::format("%s(%s)", helper.get(), argument(5).get());
		}
		case GLSLstd450Modf:
			// The pointer operand of Modf is word 6. It may not point at a vector component (see
			// is_component_pointer); other Modf forms go to the base class.
			if (it.get_size() > 6 && is_component_pointer(it[6])) {
				log_error("ShaderSpirvMSL::get_value(): unknown instruction Modf into a component of a vector\n");
				return String();
			}
			break;
		case GLSLstd450Frexp:
		case GLSLstd450Ldexp: {
			// the exponents are ints
			Iterator part = get_target_base_type(it[6]);
			// part is the base type behind the exponent operand: part[2] is its width and part[3]
			// its signedness.
			if (part.get_opcode() != OpTypeInt || part[2] != 32) {
				log_error("ShaderSpirvMSL::get_value(): unknown instruction %u of GLSL.std.450 of %u-bit exponents\n", number, part[2]);
				return String();
			}
			if (number == GLSLstd450Frexp && is_component_pointer(it[6])) {
				log_error("ShaderSpirvMSL::get_value(): unknown instruction Frexp into a component of a vector\n");
				return String();
			}
			// For an unsigned exponent, ldexp is written with the exponent cast to signed, e.g.
			// ldexp(x, int(e)). Frexp into an unsigned exponent is logged.
			if (part[3] == 0) {
				if (number == GLSLstd450Ldexp) return String::format("ldexp(%s, %s(%s))", argument(5).get(), get_integer_type(it[6], true).get(), argument(6).get());
				log_error("ShaderSpirvMSL::get_value(): unknown instruction Frexp of unsigned exponents\n");
				return String();
			}
			break;
		}
		case GLSLstd450MatrixInverse:
			return use_inverse(it);
		// These instructions have no Metal form here and are logged.
		case GLSLstd450IMix:
		case GLSLstd450PackDouble2x32:
		case GLSLstd450UnpackDouble2x32:
		case GLSLstd450InterpolateAtCentroid:
		case GLSLstd450InterpolateAtSample:
		case GLSLstd450InterpolateAtOffset:
			log_error("ShaderSpirvMSL::get_value(): unknown instruction %u of GLSL.std.450\n", number);
			return String();
	}
	return ShaderSpirv::get_external_value(it, parenthesize);
}

bool ShaderSpirvMSL::is_component_pointer(uint32_t pointer) {
	// Metal's out parameters are references, which no component of a
	// vector binds to
	Iterator chain = find_target(pointer);
	// Only access chains can point into a vector. The walk follows the chain's indices from the
	// base's type. A structure index must be an in-range OpConstant, whose word 3 is its value,
	// and member k's type is the structure's word k + 2. Arrays and matrices step to their element
	// type.
	if (chain.get_opcode() != OpAccessChain && chain.get_opcode() != OpInBoundsAccessChain) return false;
	Iterator type = get_target_type(chain[3]);
	// Meeting a vector type while an index remains means the chain ends on a component. For s.v.y,
	// chain (member 0, component 1): the struct steps to the vector, the next index finds the
	// vector, and the result is true. s.v alone ends the loop and gives false.
	for (uint32_t k = 4; k < chain.get_size(); k++) {
		int32_t op = type.get_opcode();
		if (op == OpTypeVector) return true;
		if (op == OpTypeStruct) {
			Iterator constant = find_target(chain[k]);
			if (constant.get_opcode() != OpConstant || constant[3] + 2 >= type.get_size()) return false;
			type = get_target_type(type[constant[3] + 2]);
		} else if (is_array_opcode(op) || op == OpTypeMatrix) {
			type = get_target_type(type[2]);
		} else {
			return false;
		}
	}
	return false;
}

// values

String ShaderSpirvMSL::render_value(uint32_t id, bool parenthesize) {
	Iterator it = get_target(id);
	int32_t op = it.get_opcode();
	// the work group size, whatever constant the module makes of it
	const uint32_t *builtin = (id < records.size()) ? records[id].decorations.get(DecorationBuiltIn) : nullptr;
	// Any non-variable id decorated BuiltIn WorkgroupSize, such as a constant composite, is
	// written by the name gl_WorkGroupSize instead of its constituents.
	bool workgroup_size = builtin && *builtin == BuiltInWorkgroupSize && op != OpVariable;
	// C++ promotes scalars of 16 bits to int before it computes: the result
	// is cast back to the module's type
	Iterator type = get_target_type(it[1]);
	// For example, ushort a + b is computed as int in C++, so it is written ushort(a + b). The
	// inner text is rendered without parentheses because the cast supplies them.
	if ((is_binary_opcode(op) || op == OpSNegate || op == OpNot) && type.get_opcode() == OpTypeInt && type[2] == 16) {
		String ret = workgroup_size ? String("gl_WorkGroupSize") : ShaderSpirv::render_value(id, false);
		if (ret.empty()) return ret;
		return String::format("%s(%s)", type[3] ? "short" : "ushort", ret.get());
	}
	if (workgroup_size) return String("gl_WorkGroupSize");
	return ShaderSpirv::render_value(id, parenthesize);
}

// the member of the stage's input or output structure that holds a builtin,
// null for one read some other way
const char *ShaderSpirvMSL::get_builtin_member(uint32_t builtin, bool input, bool &in_input) {
	// in_input picks the structure: _IN when true, _OUT otherwise. Layer, ViewportIndex and the
	// sample mask follow the variable's storage. FragCoord and PrimitiveId are always in _IN, and
	// the other named members are always in _OUT.
	in_input = false;
	switch (builtin) {
		case BuiltInPosition: return "gl_Position";
		case BuiltInPointSize: return "gl_PointSize";
		case BuiltInClipDistance: return "gl_ClipDistance";
		case BuiltInLayer: in_input = input; return "gl_Layer";
		case BuiltInViewportIndex: in_input = input; return "gl_ViewportIndex";
		case BuiltInFragCoord: in_input = true; return "gl_FragCoord";
		case BuiltInFragDepth: return "gl_FragDepth";
		case BuiltInPrimitiveId: in_input = true; return "gl_PrimitiveID";
		case BuiltInSampleMask: in_input = input; return input ? "gl_SampleMaskIn" : "gl_SampleMask";
		case BuiltInCullPrimitive: return "gl_CullPrimitiveEXT";
	}
	return nullptr;
}

// A builtin in the stage structures is written _IN.member or _OUT.member, e.g. _IN.gl_FragCoord.
// The sample position is computed from gl_SampleID, and the subgroup masks come from
// get_lane_mask. Others name the entry parameter find_builtin_parameter gives. A builtin with none
// of these is logged by name, or by number when the base knows no name.
String ShaderSpirvMSL::get_builtin_value(uint32_t variable, uint32_t builtin) {
	const Record &record = records[variable];
	bool input = record.storage == StorageInput;
	bool in_input = false;
	if (const char *member = get_builtin_member(builtin, input, in_input)) return String::format("%s.%s", in_input ? "_IN" : "_OUT", member);
	switch (builtin) {
		case BuiltInSamplePosition: return String("get_sample_position(gl_SampleID)");
		case BuiltInSubgroupEqMask:
		case BuiltInSubgroupGeMask:
		case BuiltInSubgroupGtMask:
		case BuiltInSubgroupLeMask:
		case BuiltInSubgroupLtMask:
			return get_lane_mask(builtin);
	}
	const BuiltinParameter *parameter = find_builtin_parameter(builtin);
	if (parameter == nullptr) {
		String name = ShaderSpirv::get_builtin_name(builtin);
		log_error("ShaderSpirvMSL::get_value(): unknown builtin %s\n", name.empty() ? String::format("%u", builtin).get() : name.get());
		return String();
	}
	return String(parameter->name);
}

// Gives the bare member name, without the _IN or _OUT prefix, for access chains already standing
// on the structure; other builtins give the same text as get_builtin_value.
String ShaderSpirvMSL::get_builtin_member_name(uint32_t variable, uint32_t builtin) {
	bool in_input = false;
	if (const char *member = get_builtin_member(builtin, records[variable].storage == StorageInput, in_input)) return String(member);
	return get_builtin_value(variable, builtin);
}

String ShaderSpirvMSL::get_variable_value(const Iterator &, uint32_t id, bool) {
	check_scope(id);
	const Record &record = records[id];
	// a mesh's outputs stand in threadgroup memory
	if (is_mesh_output(id)) return record.name;
	if (const uint32_t *builtin = record.decorations.get(DecorationBuiltIn)) {
		String text = get_builtin_value(id, *builtin);
		if (text.empty()) return text;
		// the module may read the same bits in the other signedness
		const BuiltinParameter *parameter = find_builtin_parameter(*builtin);
		Iterator type = get_target_type(id);
		// A builtin read through an entry parameter is cast to the variable's own type, e.g.
		// int(p) for a parameter p. Array variables are left as they are, and so are the shapes
		// is_unsigned_builtin_shape accepts.
		if (parameter && !is_array_opcode(type.get_opcode()) && !is_unsigned_builtin_shape(id, *builtin)) {
			String own = get_type(id, nullptr);
			if (!own.empty()) return String::format("%s(%s)", own.get(), text.get());
		}
		return text;
	}
	Iterator type = get_target_type(id);
	// A structure variable of the interface is written as the whole structure, _IN or _OUT, and
	// access chains append its members; a block of builtins is always _OUT. Other interface
	// variables are members, e.g. _IN.color for a variable named color.
	if (record.storage == StorageInput || record.storage == StorageOutput) {
		bool structure = type.get_opcode() == OpTypeStruct;
		if (structure && is_builtin_structure(type[1])) return String("_OUT");
		StringStack<64> ret(record.storage == StorageInput ? "_IN" : "_OUT");
		if (!structure) {
			ret.append('.');
			ret.append(record.name);
		}
		return String(static_cast<StringStack<64> &&>(ret));
	}
	// Resources of UniformConstant storage, images and samplers among them, are written by
	// get_resource_text; every other variable is its recorded name.
	if (record.storage == StorageUniformConstant) return get_resource_text(id, record.name, false);
	return record.name;
}

// Renders without the column outputs; get_row_major_column calls render_access with them.
String ShaderSpirvMSL::get_access(const Iterator &it, uint32_t, bool) {
	return render_access(it, nullptr, nullptr);
}

// For a pointer to one column of a row-major matrix, yields the matrix's text and the column
// index. It gives false for placed values, for non-chains, and for chains that don't end on such a
// column, because render_access sets matrix only in that case.
bool ShaderSpirvMSL::get_row_major_column(uint32_t pointer, String &matrix, String &index) {
	String placed;
	Iterator chain = find_target(pointer);
	if (get_placed_value(pointer, placed) || (chain.get_opcode() != OpAccessChain && chain.get_opcode() != OpInBoundsAccessChain)) return false;
	render_access(chain, &matrix, &index);
	return !matrix.empty();
}

// Walks the resolved path and appends one piece per step to the base pointer's text. A member step
// also records whether that member is row-major or packed, which decides how the following steps
// are written. A failed resolution still walks the steps it found, then logs and gives empty text.
String ShaderSpirvMSL::render_access(const Iterator &it, String *column_matrix, String *column_index) {
	uint32_t root = get_pointer_base(it[3]);
	// the sample mask is one word: its array index goes
	if (root < records.size() && find_target(root).get_opcode() == OpVariable) {
		const uint32_t *builtin = records[root].decorations.get(DecorationBuiltIn);
		// A chain with one index into the sample mask (size 5: type, result, base, index) gives
		// the base itself, the mask's only element.
		if (builtin && *builtin == BuiltInSampleMask && it.get_size() == 5) return get_value(it[3], false);
	}
	StringStack<64> text(get_value(it[3], false));
	ChainPath path;
	bool ok = resolve_chain(it, path);
	bool row_major = false;
	bool packed = false;
	for (uint32_t s = 0; s < path.steps.size(); s++) {
		const ChainStep &step = path.steps[s];
		if (step.kind == ChainStep::Member) {
			uint32_t structure = step.composite;
			uint32_t member = step.member;
			const Record &record = members[structure][member];
			const uint32_t *builtin = record.decorations.get(DecorationBuiltIn);
			text.append('.');
			// The first member of an interface block takes the name the interface gives it,
			// builtin members take their _IN/_OUT member names, and others take the structure's
			// member name.
			if (s == 0 && is_interface_block(root)) {
				text.append(get_interface_name(root, structure, member));
			} else if (builtin) {
				text.append(get_builtin_member_name(0, *builtin));
			} else {
				text.append(record.name);
			}
			row_major = get_native_layouts().is_row_major(structure, member);
			packed = get_native_layouts().is_packed(member_key(structure, member));
		} else if (step.kind == ChainStep::Component) {
			// Constant components 0 to 3 become .x to .w, so constant 2 gives .z. Packed vectors
			// and dynamic indices use brackets.
			if (step.constant && step.value < 4 && !packed) {
				text.append('.');
				text.append(components_text[step.value]);
			} else {
				text.append('[');
				text.append(get_value(step.index, false));
				text.append(']');
			}
		} else if (step.kind == ChainStep::Column && row_major) {
			// element [c][r] of the matrix is [r][c] of its transpose
			String column = get_value(step.index, false);
			// When the row index follows, the pair is written swapped and both steps are consumed:
			// column 1, row 2 of a row-major m gives .m[2][1]. A column step that ends the chain
			// hands the matrix text and index to the caller, because that column is spread over
			// the stored rows.
			if (s + 1 < path.steps.size()) {
				text.append('[');
				text.append(get_value(path.steps[s + 1].index, false));
				text.append("][");
				text.append(column);
				text.append(']');
				s++;
				row_major = false;
				continue;
			}
			if (column_matrix) *column_matrix = String(text.get());
			if (column_index) *column_index = column;
			text.append('[');
			text.append(column);
			text.append(']');
			row_major = false;
		} else {
			text.append('[');
			text.append(get_value(step.index, false));
			text.append(']');
			if (step.kind != ChainStep::Column) text.append(get_element_suffix(step.composite));
			if (step.kind == ChainStep::Column) row_major = false;
		}
	}
	if (!ok) {
		log_chain_failure(path, "ShaderSpirvMSL::get_value()");
		return String();
	}
	return String(static_cast<StringStack<64> &&>(text));
}

// Loads an interface block as one value, T{_IN.a, _IN.b}, taking the members in declaration order
// under their interface names. The structure id is the type's word 1.
String ShaderSpirvMSL::get_interface_load(uint32_t variable, uint32_t type_id) {
	Iterator type = get_target_type(variable);
	uint32_t structure = type[1];
	StringStack<64> ret(get_type(type_id, nullptr));
	ret.append('{');
	for (uint32_t k = 0; k < members[structure].size(); k++) {
		if (k) ret.append(", ");
		ret.append(records[variable].storage == StorageInput ? "_IN." : "_OUT.");
		ret.append(get_interface_name(variable, structure, k));
	}
	ret.append('}');
	return String(static_cast<StringStack<64> &&>(ret));
}

// Stores an interface block member by member inside a braced block: { T msl_value = v; _OUT.a =
// msl_value.a; ... }. The temporary evaluates the value once, and every member is written to _OUT.
String ShaderSpirvMSL::get_interface_store(uint32_t variable, uint32_t value) {
	Iterator type = get_target_type(variable);
	uint32_t structure = type[1];
	StringStack<64> ret("{ ");
	ret.append(get_type(variable, nullptr));
	ret.append(" msl_value = ");
	ret.append(get_value(value, false));
	ret.append(';');
	for (uint32_t k = 0; k < members[structure].size(); k++) {
		ret.append(String::format(" _OUT.%s = msl_value.%s;", get_interface_name(variable, structure, k).get(), members[structure][k].name.get()));
	}
	ret.append(" }");
	return String(static_cast<StringStack<64> &&>(ret));
}

// Rewrites only these loads: a whole interface block, the sample mask, and pointers that
// get_pointer_kind marks non-zero. Every other load is the pointer's text itself.
String ShaderSpirvMSL::get_load(const Iterator &it, uint32_t, bool) {
	uint32_t base_pointer = get_pointer_base(it[3]);
	if (base_pointer == it[3] && is_interface_block(base_pointer)) return get_interface_load(base_pointer, it[1]);
	uint32_t root = find_root_variable(it[3]);
	if (root < records.size() && find_target(root).get_opcode() == OpVariable) {
		const uint32_t *builtin = records[root].decorations.get(DecorationBuiltIn);
		if (builtin && *builtin == BuiltInSampleMask) {
			// one word, which the module reads as an array of one
			Iterator type = get_target_type(it[1]);
			if (is_array_opcode(type.get_opcode())) {
				// The mask is cast to the element type and braced into the module's array type,
				// for a module that reads it as an array of one.
				return String::format("%s{%s(%s)}", get_type(it[1], nullptr).get(), get_type(type[2], nullptr).get(), get_value(it[3], false).get());
			}
			return String::format("%s(%s)", get_type(it[1], nullptr).get(), get_value(it[3], false).get());
		}
		// A load of the whole input structure of builtins is logged.
		if (root == base_pointer && records[root].storage == StorageInput && is_builtin_structure(get_target_type(root)[1]) && get_target_type(root).get_opcode() == OpTypeStruct) {
			log_error("ShaderSpirvMSL::get_value(): unknown load of the whole block of builtins %s\n", records[root].name.get());
			return String();
		}
	}
	// Kind 1 loads are transposed, and kind 3 loads are cast to the result type. Kind 2 is one
	// column of a row-major matrix, rebuilt from one element per row: column i of a matrix of 3
	// rows gives T(m[0][i], m[1][i], m[2][i]).
	uint32_t kind = get_pointer_kind(it[3]);
	if (kind == 1) return String::format("transpose(%s)", get_value(it[3], false).get());
	if (kind == 3) return String::format("%s(%s)", get_type(it[1], nullptr).get(), get_value(it[3], false).get());
	if (kind == 2) {
		String matrix;
		String index;
		if (!get_row_major_column(it[3], matrix, index)) {
			log_error("ShaderSpirvMSL::get_value(): unknown load of a column of a row-major matrix\n");
			return String();
		}
		uint32_t rows = get_target_components(it[1]);
		StringStack<64> ret(get_type(it[1], nullptr));
		ret.append('(');
		for (uint32_t r = 0; r < rows; r++) ret.append(String::format("%s%s[%u][%s]", r ? ", " : "", matrix.get(), r, index.get()));
		ret.append(')');
		return String(static_cast<StringStack<64> &&>(ret));
	}
	return get_value(it[3], false);
}

// True exactly when get_load would give the pointer's own text, so the load can be read in place.
bool ShaderSpirvMSL::loads_in_place(const Iterator &load) {
	uint32_t base_pointer = get_pointer_base(load[3]);
	if (base_pointer == load[3] && is_interface_block(base_pointer)) return false;
	uint32_t root = find_root_variable(load[3]);
	if (root < records.size() && records[root].decorations.get(DecorationBuiltIn)) {
		if (*records[root].decorations.get(DecorationBuiltIn) == BuiltInSampleMask) return false;
	}
	return get_pointer_kind(load[3]) == 0;
}

String ShaderSpirvMSL::get_compound_operand(const Iterator &value) {
	// an operation on 16-bit integers is cast back from int, which the
	// compound form would leave to the assignment
	Iterator type = get_target_type(value[1]);
	if (type.get_opcode() == OpTypeInt && type[2] == 16) return String();
	int32_t op = value.get_opcode();
	// Shift counts in a compound assignment are masked as get_shift masks them, e.g. x <<= (n &
	// 31u).
	if (op == OpShiftLeftLogical || op == OpShiftRightLogical || op == OpShiftRightArithmetic) return get_shift_count(value);
	return ShaderSpirv::get_compound_operand(value);
}

// Decides whether a value must be stored to device memory part by part instead of by one
// assignment. That holds for structures always, for matrices whose columns have 3 components, and
// for arrays of 3-vectors, of wrapped stride, or of such elements. Recursion through nested arrays
// stops at depth 64 with false.
bool ShaderSpirvMSL::needs_member_store(uint32_t type_id, uint32_t depth) {
	Iterator type = get_target_type(type_id);
	if (depth > 64) return false;
	switch (type.get_opcode()) {
		case OpTypeStruct:
			return true;
		case OpTypeMatrix:
			// get_target(type[2])[3] is the column vector's component count.
			return get_target(type[2])[3] == 3;
		case OpTypeArray: {
			// an array of 3-vectors is stored element by element, each
			// without the fourth component's place
			Iterator element = get_target_type(type[2]);
			if (element.get_opcode() == OpTypeVector && element[3] == 3) return true;
			return get_native_layouts().get_wrapped_stride(type[1]) || needs_member_store(type[2], depth + 1);
		}
	}
	return false;
}

// A pointer into a storage buffer, by storage class or by resource kind; roots outside the records
// don't count.
bool ShaderSpirvMSL::is_device_pointer(uint32_t pointer) {
	uint32_t root = find_root_variable(pointer);
	if (root >= records.size()) return false;
	return records[root].storage == StorageStorageBuffer || get_resource_kind(root) == ResourceStorageBlock;
}

// Emits an msl_store overload for the type, and recursively for parts that need one, and returns
// the shared name msl_store; overloading picks the body by parameter type. The key "msl_store T"
// is checked first, so a type met again returns at once. Empty text means the type can't be stored
// this way, and get_assignment then falls back to the base assignment.
String ShaderSpirvMSL::use_store_helper(uint32_t type_id, uint32_t depth) {
	Iterator type = get_target_type(type_id);
	String name = get_type(type_id, nullptr);
	if (name.empty() || depth > 64) return String();
	String key = "msl_store " + name;
	if (has_helper(key)) return String("msl_store");
	Array<String> calls;
	// the parameters and index of the helpers' prefix: a structure may be
	// named d or s
	StringStack<64> body(String::format("inline void msl_store(device %s &msl_d, %s msl_s) {", name.get(), name.get()));
	// Writes one part: through a nested msl_store when the part itself needs member stores,
	// otherwise by assignment. Nested helpers are listed in calls, which goes to add_helper with
	// the body. Returns false when the nested helper can't be made.
	auto part = [&](uint32_t part_type, const String &to, const String &from) {
		if (needs_member_store(part_type, depth + 1)) {
			if (use_store_helper(part_type, depth + 1).empty()) return false;
			calls.append("msl_store " + get_type(part_type, nullptr));
			body.append(String::format(" msl_store(%s, %s);", to.get(), from.get()));
		} else {
			body.append(String::format(" %s = %s;", to.get(), from.get()));
		}
		return true;
	};
	switch (type.get_opcode()) {
		case OpTypeStruct: {
			uint32_t structure = type[1];
			// The bounds keep k within both the member records and the type's member words, since
			// member k's type is word k + 2.
			for (uint32_t k = 0; structure < members.size() && k < members[structure].size() && k + 2 < type.get_size(); k++) {
				const String &member = members[structure][k].name;
				Iterator member_type = get_target(type[k + 2]);
				// Runtime array members are not copied.
				if (member_type.get_opcode() == OpTypeRuntimeArray) continue;
				if (get_native_layouts().is_row_major(structure, k)) {
					// the transpose, column by column
					Iterator matrix = get_element_type(member_type);
					uint32_t rows = get_target(matrix[2])[3];
					// An array of row-major matrices is assigned whole. A single one is copied one
					// row vector at a time, rows being the component count of the matrix's column
					// type.
					if (is_array_opcode(member_type.get_opcode())) {
						body.append(String::format(" msl_d.%s = msl_s.%s;", member.get(), member.get()));
						continue;
					}
					for (uint32_t r = 0; r < rows; r++) body.append(String::format(" msl_d.%s[%u] = msl_s.%s[%u];", member.get(), r, member.get(), r));
					continue;
				}
				if (!part(type[k + 2], String::format("msl_d.%s", member.get()), String::format("msl_s.%s", member.get()))) return String();
			}
			break;
		}
		case OpTypeMatrix:
			// Matrix columns are assigned one by one: 3 columns give msl_d[0], msl_d[1] and
			// msl_d[2].
			for (uint32_t c = 0; c < type[3]; c++) body.append(String::format(" msl_d[%u] = msl_s[%u];", c, c));
			break;
		case OpTypeArray: {
			// Only arrays whose length is an OpConstant get a loop; length[3] is its value, so 4
			// gives msl_i < 4u. The element suffix applies on both sides.
			Iterator length = find_target(type[3]);
			if (length.get_opcode() != OpConstant) return String();
			String suffix = get_element_suffix(type[1]);
			body.append(String::format(" for (uint msl_i = 0; msl_i < %uu; msl_i++) {", length[3]));
			if (!part(type[2], String::format("msl_d[msl_i]%s", suffix.get()), String::format("msl_s[msl_i]%s", suffix.get()))) return String();
			body.append(" }");
			break;
		}
		default:
			return String();
	}
	body.append(" }\n");
	add_helper(key, String(static_cast<StringStack<64> &&>(body)), ShaderSpirvHelperRegistry::KindStore, calls);
	return String("msl_store");
}

// Mirrors get_load for stores: an interface block is written member by member, the sample mask
// through uint, and whole builtin blocks are logged. The pointer kinds choose a transpose or a
// column scatter, and device stores of the types needs_member_store selects go through msl_store;
// other stores go to the base class.
String ShaderSpirvMSL::get_assignment(const Iterator &it) {
	if (it.get_opcode() != OpStore) return ShaderSpirv::get_assignment(it);
	uint32_t base_pointer = get_pointer_base(it[1]);
	if (base_pointer == it[1] && is_interface_block(base_pointer)) return get_interface_store(base_pointer, it[2]);
	uint32_t root = find_root_variable(it[1]);
	if (root < records.size() && find_target(root).get_opcode() == OpVariable) {
		const uint32_t *builtin = records[root].decorations.get(DecorationBuiltIn);
		if (builtin && *builtin == BuiltInSampleMask) {
			Iterator type = get_target_type(it[1]);
			// Stored as an array, the mask takes its element 0.
			if (is_array_opcode(type.get_opcode())) return String::format("%s = uint(%s[0])", get_value(it[1], false).get(), get_value(it[2], true).get());
			return String::format("%s = uint(%s)", get_value(it[1], false).get(), get_value(it[2], false).get());
		}
		if (root == base_pointer && is_builtin_structure(get_target_type(root)[1]) && get_target_type(root).get_opcode() == OpTypeStruct) {
			log_error("ShaderSpirvMSL::get_assignment(): unknown store of the whole block of builtins %s\n", records[root].name.get());
			return String();
		}
	}
	uint32_t kind = get_pointer_kind(it[1]);
	if (kind == 1) return get_value(it[1], false) + " = transpose(" + get_value(it[2], false) + ")";
	if (kind == 2) {
		String matrix;
		String index;
		if (!get_row_major_column(it[1], matrix, index)) {
			log_error("ShaderSpirvMSL::get_assignment(): unknown store of a column of a row-major matrix\n");
			return String();
		}
		// A column store writes each row's element: column i of 3 rows gives { T msl_column = v;
		// m[0][i] = msl_column[0]; m[1][i] = msl_column[1]; m[2][i] = msl_column[2]; }, with the
		// temporary evaluating v once.
		uint32_t rows = get_target_components(it[2]);
		StringStack<64> ret("{ ");
		ret.append(get_type(get_target(it[2])[1], nullptr));
		ret.append(" msl_column = ");
		ret.append(get_value(it[2], false));
		ret.append(";");
		for (uint32_t r = 0; r < rows; r++) ret.append(String::format(" %s[%u][%s] = msl_column[%u];", matrix.get(), r, index.get(), r));
		ret.append(" }");
		return String(static_cast<StringStack<64> &&>(ret));
	}
	uint32_t value_type = get_target(it[2])[1];
	if (get_inline_operation(it[2]).get_opcode() == OpVectorTimesMatrix) {
		// Metal has v * m, but no *= of a matrix into a vector
		return get_value(it[1], false) + " = " + get_value(it[2], false);
	}
	// Only plain pointers (kind 0) into device memory take the helper, called as
	// msl_store(pointer, value).
	if (kind == 0 && is_device_pointer(it[1]) && needs_member_store(value_type)) {
		String helper = use_store_helper(value_type);
		if (!helper.empty()) return String::format("%s(%s, %s)", helper.get(), get_value(it[1], false).get(), get_value(it[2], false).get());
	}
	return ShaderSpirv::get_assignment(it);
}

// A structure is written T{...} with {} inserted before each member the native layout pads, and
// row-major members given as transposes. If member 1 is padded, constituents a and b give T{a, {},
// b}.
String ShaderSpirvMSL::get_composite(const Iterator &it) {
	Iterator type = get_target_type(it[1]);
	int32_t op = type.get_opcode();
	if (op == OpTypeStruct) {
		uint32_t structure = type[1];
		StringStack<64> ret(get_type(it[1], nullptr));
		ret.append('{');
		for (uint32_t k = 3; k < it.get_size(); k++) {
			if (k > 3) ret.append(", ");
			if (get_native_layouts().get_padding(structure, k - 3)) ret.append("{}, ");
			if (get_native_layouts().is_row_major(structure, k - 3)) {
				ret.append("transpose(");
				ret.append(get_value(it[k], false));
				ret.append(')');
			} else {
				ret.append(get_value(it[k], false));
			}
		}
		ret.append('}');
		return String(static_cast<StringStack<64> &&>(ret));
	}
	if (is_array_opcode(op)) {
		// Arrays of wrapped stride brace each element, e.g. T{{a}, {b}}.
		bool wrapped = get_native_layouts().get_wrapped_stride(type[1]) != nullptr;
		StringStack<64> ret(get_type(it[1], nullptr));
		ret.append('{');
		for (uint32_t k = 3; k < it.get_size(); k++) {
			if (k > 3) ret.append(", ");
			if (wrapped) ret.append('{');
			ret.append(get_value(it[k], false));
			if (wrapped) ret.append('}');
		}
		ret.append('}');
		return String(static_cast<StringStack<64> &&>(ret));
	}
	// vectors and matrices of their constituents
	return get_constituent_call(it);
}

String ShaderSpirvMSL::get_extract(const Iterator &it, uint32_t id, bool parenthesize) {
	// a packed vector or a row-major matrix of a structure's value is read
	// as the vector or matrix it holds
	Iterator type = get_target_type(it[3]);
	StringStack<64> ret;
	bool own = false;
	// A first pass follows the structure indices and stops at the first non-structure. If no
	// member along the path is packed or row-major, the base rendering serves.
	for (uint32_t k = 4; k < it.get_size(); k++) {
		if (type.get_opcode() != OpTypeStruct || type[1] >= members.size() || it[k] >= members[type[1]].size() || it[k] + 2 >= type.get_size()) break;
		uint64_t key = member_key(type[1], it[k]);
		if (get_native_layouts().is_packed(key) || get_native_layouts().is_row_major(key)) own = true;
		type = get_target_type(type[it[k] + 2]);
	}
	if (!own) return get_base_value(it, id, parenthesize);
	// The second pass restarts from the composite's type and rebuilds the whole path.
	type = get_target_type(it[3]);
	ret.append(get_value(it[3], true));
	// A packed member is cast to its vector type, e.g. float3(v.p), and a row-major matrix member
	// is transposed. A row-major member that isn't a matrix is logged. Vector indices below 4
	// become swizzle letters, and matrices and arrays are indexed, with arrays adding their
	// element suffix.
	for (uint32_t k = 4; k < it.get_size(); k++) {
		int32_t op = type.get_opcode();
		uint32_t index = it[k];
		if (op == OpTypeStruct && type[1] < members.size() && index < members[type[1]].size() && index + 2 < type.get_size()) {
			uint64_t key = member_key(type[1], index);
			String text = String(ret.get()) + "." + members[type[1]][index].name;
			type = get_target_type(type[index + 2]);
			ret.clear();
			if (get_native_layouts().is_packed(key)) ret.append(get_type(type[1], nullptr) + "(" + text + ")");
			else if (get_native_layouts().is_row_major(key) && type.get_opcode() == OpTypeMatrix) ret.append("transpose(" + text + ")");
			else if (get_native_layouts().is_row_major(key)) {
				log_error("ShaderSpirvMSL::get_value(): unknown CompositeExtract of an array of row-major matrices\n");
				return String();
			} else ret.append(text);
		} else if (op == OpTypeVector && index < 4) {
			ret.append('.');
			ret.append(components_text[index]);
			type = get_target_type(type[2]);
		} else if (op == OpTypeMatrix || is_array_opcode(op)) {
			ret.append(String::format("[%u]", index));
			if (op != OpTypeMatrix) ret.append(get_element_suffix(type[1]));
			type = get_target_type(type[2]);
		} else {
			log_error("ShaderSpirvMSL::get_value(): unknown CompositeExtract type\n");
			return String();
		}
	}
	return String(static_cast<StringStack<64> &&>(ret));
}

String ShaderSpirvMSL::get_insert(const Iterator &it, uint32_t, bool) {
	// a function of the composite's type and the part's place that gives
	// the composite with the part replaced: the composite is written once
	String type = get_type(it[1], nullptr);
	String object = get_type(get_target(it[3])[1], nullptr);
	if (type.empty() || object.empty()) return String();
	// A dynamic index uses one overloaded msl_insert(c, v, i) per vector type, which writes c[i];
	// the index is cast to uint.
	if (it.get_opcode() == OpVectorInsertDynamic) {
		add_helper(String::format("msl_insert %s", type.get()),
			String::format("inline %s msl_insert(%s c, %s v, uint i) {\n\tc[i] = v;\n\treturn c;\n}\n", type.get(), type.get(), object.get()));
		return String::format("msl_insert(%s, %s, uint(%s))", get_value(it[4], false).get(), get_value(it[3], false).get(), get_value(it[5], false).get());
	}
	StringStack<64> path;
	Iterator part = get_target_type(it[1]);
	// Builds the replaced part's place from the literal indices: member 1, then component 2, gives
	// .name.z, where name is member 1's name. Packed or row-major members along the way are
	// logged.
	for (uint32_t k = 5; k < it.get_size(); k++) {
		int32_t op = part.get_opcode();
		uint32_t index = it[k];
		if (op == OpTypeStruct && part[1] < members.size() && index < members[part[1]].size() && index + 2 < part.get_size()) {
			uint64_t key = member_key(part[1], index);
			if (get_native_layouts().is_packed(key) || get_native_layouts().is_row_major(key)) {
				log_error("ShaderSpirvMSL::get_value(): unknown CompositeInsert into a packed vector or row-major matrix\n");
				return String();
			}
			path.append('.');
			path.append(members[part[1]][index].name);
			part = get_target_type(part[index + 2]);
		} else if (op == OpTypeVector && index < 4) {
			path.append('.');
			path.append(components_text[index]);
			part = get_target_type(part[2]);
		} else if (op == OpTypeMatrix || is_array_opcode(op)) {
			path.append(String::format("[%u]", index));
			if (op != OpTypeMatrix) path.append(get_element_suffix(part[1]));
			part = get_target_type(part[2]);
		} else {
			log_error("ShaderSpirvMSL::get_value(): unknown CompositeInsert type\n");
			return String();
		}
	}
	String place(static_cast<StringStack<64> &&>(path));
	// Each distinct pair of type and place gets a numbered helper recorded in insert_helpers: the
	// first seen is msl_insert0, the next msl_insert1, and a repeat reuses its number. The call
	// passes the composite (word 4) first and the object (word 3) second.
	String key = String::format("msl_insert %s %s", type.get(), place.get());
	String name;
	if (const uint32_t *known = insert_helpers.get(key)) {
		name = String::format("msl_insert%u", *known);
	} else {
		uint32_t number = insert_helpers.size();
		insert_helpers.insert(key, number);
		name = String::format("msl_insert%u", number);
		add_helper(key, String::format("inline %s %s(%s c, %s v) {\n\tc%s = v;\n\treturn c;\n}\n", type.get(), name.get(), type.get(), object.get(), place.get()));
	}
	return String::format("%s(%s, %s)", name.get(), get_value(it[4], false).get(), get_value(it[3], false).get());
}

String ShaderSpirvMSL::get_shift_count(const Iterator &it) {
	// SPIR-V leaves counts past the width undefined, C++ too: the count is
	// taken modulo the width, as the devices do
	uint32_t width = get_target_base_type(it[1])[2];
	Iterator count_type = get_target_base_type(it[4]);
	bool count_signed = count_type.get_opcode() == OpTypeInt && count_type[3] != 0;
	// The mask is the result's scalar width minus one, with u only when the count is unsigned, so
	// the & keeps the count's signedness. A 32-bit shift by uint n gives (n & 31u), by int n gives
	// (n & 31), and a count of 40 becomes 8.
	String mask = String::format("%u%s", width - 1, count_signed ? "" : "u");
	String count = get_operand(it, 4, true);
	return String::format("(%s & %s)", count.get(), mask.get());
}

// The shifted operand comes from get_operand. A result of the other signedness is cast through
// get_sign_cast_result; otherwise parentheses are added only when asked.
String ShaderSpirvMSL::get_shift(const Iterator &it, uint32_t, bool parenthesize) {
	const char *symbol = it.get_opcode() == OpShiftLeftLogical ? "<<" : ">>";
	String count = get_shift_count(it);
	String ret = String::format("%s %s %s", get_operand(it, 3, true).get(), symbol, count.get());
	if (is_sign_cast_result(it)) return get_sign_cast_result(it, ret);
	if (parenthesize) return String::format("(%s)", ret.get());
	return ret;
}

// A conversion is a constructor-style cast to the result type, e.g. float(x) for ConvertSToF.
String ShaderSpirvMSL::get_conversion(const Iterator &it) {
	String type = get_type(it[1], nullptr);
	if (type.empty()) return String();
	// the operand in the signedness the opcode reads it in
	return String::format("%s(%s)", type.get(), get_operand(it, 3, false).get());
}

String ShaderSpirvMSL::get_constant_value(const Iterator &it, uint32_t id, bool parenthesize) {
	// 16-bit integers have no literals of their own
	Iterator type = get_target_type(it[1]);
	if (type.get_opcode() == OpTypeInt && type[2] == 16) {
		// The base text is wrapped in short(...) or ushort(...) by the signedness word type[3].
		return String::format("%s(%s)", type[3] ? "short" : "ushort", get_base_value(it, id, false).get());
	}
	if (type.get_opcode() == OpTypeInt && (type[2] == 32 || type[2] == 64) && it.get_size() >= (type[2] == 64 ? 5u : 4u)) {
		// A 64-bit literal holds its low word in word 3 and its high word in word 4, so words 0
		// and 0x80000000 make 0x8000000000000000, the most negative long.
		uint64_t value = type[2] == 64 ? (it[3] | (static_cast<uint64_t>(it[4]) << 32)) : it[3];
		if (const char *minimum = minimum_literal(value, type[2] == 64, type[3] != 0)) {
			// a specialisation constant keeps its id beside its default value
			const uint32_t *spec = (it.get_opcode() == OpSpecConstant && it[2] < records.size()) ? records[it[2]].decorations.get(DecorationSpecId) : nullptr;
			// The SpecId is kept as a constant_id note in a C comment after the expression.
			if (spec) return String::format("%s /* constant_id = %u */", minimum, *spec);
			return String(minimum);
		}
	}
	return get_base_value(it, id, parenthesize);
}

// Barriers need constant scope and semantics. A ControlBarrier has execution scope, memory scope
// and semantics at words 1 to 3; a MemoryBarrier has memory scope and semantics at words 1 and 2.
// Any of these that isn't an OpConstant is logged.
String ShaderSpirvMSL::get_barrier_value(const Iterator &it) {
	auto constant = [&](uint32_t id, uint32_t &value) {
		Iterator c = find_target(id);
		if (c.get_opcode() != OpConstant) return false;
		value = c[3];
		return true;
	};
	bool control = it.get_opcode() == OpControlBarrier;
	uint32_t scope = 0;
	uint32_t semantics = 0;
	if (!constant(it[control ? 2 : 1], scope) || !constant(it[control ? 3 : 2], semantics)) {
		log_error("ShaderSpirvMSL::get_intrinsic_value(): unknown %s operands\n", control ? "ControlBarrier" : "MemoryBarrier");
		return String();
	}
	// a memory barrier beside a control barrier is one call with it, which
	// the control barrier makes
	Iterator partner = get_barrier_partner(it);
	// The paired memory barrier gives empty text, and its semantics are ORed into the control
	// barrier's, so the pair becomes one barrier call.
	if (!control && !partner.is_end()) return String();
	uint32_t more = 0;
	if (control && !partner.is_end() && partner.get_size() > 2 && constant(partner[2], more)) semantics |= more;
	// the memory the barrier orders
	StringStack<64> flags;
	// a mesh's outputs stand in threadgroup memory
	if ((semantics & MemorySemanticsWorkgroupMemory) || (execution_model == ModelMesh && (semantics & MemorySemanticsOutputMemory))) flags.append("mem_flags::mem_threadgroup");
	// Each memory class adds one mem_flags term joined by |: workgroup and uniform semantics give
	// mem_flags::mem_threadgroup | mem_flags::mem_device, and none gives mem_flags::mem_none.
	if (semantics & MemorySemanticsUniformMemory) flags.append(flags.empty() ? "mem_flags::mem_device" : " | mem_flags::mem_device");
	if (semantics & MemorySemanticsImageMemory) flags.append(flags.empty() ? "mem_flags::mem_texture" : " | mem_flags::mem_texture");
	bool flags_empty = flags.empty();
	String memory = flags_empty ? String("mem_flags::mem_none") : String(static_cast<StringStack<64> &&>(flags));
	// Control barriers are accepted only in compute, task and mesh models at workgroup or subgroup
	// scope, and become threadgroup_barrier or simdgroup_barrier.
	if (control) {
		uint32_t execution = 0;
		constant(it[1], execution);
		bool groups = execution_model == ModelGLCompute || execution_model == ModelTask || execution_model == ModelMesh;
		if (!groups || (execution != ScopeWorkgroup && execution != ScopeSubgroup)) {
			log_error("ShaderSpirvMSL::get_intrinsic_value(): unknown ControlBarrier of scope %u in execution model %u\n", execution, execution_model);
			return String();
		}
		return String::format("%s_barrier(%s)", execution == ScopeWorkgroup ? "threadgroup" : "simdgroup", memory.get());
	}
	// a memory barrier alone orders memory without waiting: a barrier of
	// execution in divergent flow would never end
	if (semantics == 0 || flags_empty) return String();
	// The memory scope picks the fence's thread scope; any scope but workgroup and subgroup orders
	// at device scope.
	const char *thread_scope = scope == ScopeWorkgroup ? "thread_scope_threadgroup" : scope == ScopeSubgroup ? "thread_scope_simdgroup" : "thread_scope_device";
	return String::format("atomic_thread_fence(%s, memory_order_seq_cst, %s)", memory.get(), thread_scope);
}

// Casts the pointer to a volatile atomic pointer in the matching address space and calls the
// relaxed atomic_*_explicit function.
String ShaderSpirvMSL::get_atomic_value(const Iterator &it) {
	int32_t op = it.get_opcode();
	// OpAtomicStore has no result, so its pointer is word 1; other atomics have it at word 3,
	// after the result type and id.
	uint32_t pointer = (op == OpAtomicStore) ? it[1] : it[3];
	Iterator pointer_type = get_target(get_target(pointer)[1]);
	if (pointer_type.get_opcode() != OpTypePointer) {
		log_error("ShaderSpirvMSL::get_intrinsic_value(): unknown atomic opcode %u of no pointer\n", static_cast<uint32_t>(op));
		return String();
	}
	const char *space = nullptr;
	switch (pointer_type[2]) {
		case StorageStorageBuffer:
		case StorageUniform:
			space = "device";
			break;
		case StorageWorkgroup:
			space = "threadgroup";
			break;
		case StorageImage:
			// Metal's textures have no atomics of SPIR-V's texel pointers
			log_error("ShaderSpirvMSL::get_intrinsic_value(): unknown atomic on an image texel\n");
			return String();
		default:
			log_error("ShaderSpirvMSL::get_intrinsic_value(): unknown atomic in storage class %u\n", pointer_type[2]);
			return String();
	}
	Iterator scalar = get_target_type(pointer_type[3]);
	// Metal's atomic_float adds, loads, stores and exchanges
	bool float_atomic = scalar.get_opcode() == OpTypeFloat && scalar[2] == 32 &&
		(op == OpAtomicFAddEXT || op == OpAtomicLoad || op == OpAtomicStore || op == OpAtomicExchange);
	// Only 32-bit integers are accepted, plus 32-bit floats for the four operations above.
	if ((scalar.get_opcode() != OpTypeInt || scalar[2] != 32) && !float_atomic) {
		log_error("ShaderSpirvMSL::get_intrinsic_value(): unknown atomic opcode %u of %s\n", static_cast<uint32_t>(op), get_type(pointer_type[3], nullptr).get());
		return String();
	}
	// the signedness the operation works in
	bool is_signed = scalar[3] != 0;
	if (op == OpAtomicSMin || op == OpAtomicSMax) is_signed = true;
	if (op == OpAtomicUMin || op == OpAtomicUMax) is_signed = false;
	const char *type = float_atomic ? "float" : is_signed ? "int" : "uint";
	// For example, (volatile device atomic_uint *)&(buf.count).
	String object = String::format("(volatile %s atomic_%s *)&(%s)", space, type, get_value(pointer, false).get());
	// An operand whose type name differs from the atomic's is cast to it, e.g. uint(x).
	auto operand = [&](uint32_t k) {
		String value = get_value(it[k], false);
		if (get_type(get_target(it[k])[1], nullptr) == type) return value;
		return String::format("%s(%s)", type, value.get());
	};
	const char *order = "memory_order_relaxed";
	String text;
	switch (op) {
		case OpAtomicLoad:
			text = String::format("atomic_load_explicit(%s, %s)", object.get(), order);
			break;
		case OpAtomicStore:
			return String::format("atomic_store_explicit(%s, %s, %s)", object.get(), operand(4).get(), order);
		case OpAtomicExchange:
			text = String::format("atomic_exchange_explicit(%s, %s, %s)", object.get(), operand(6).get(), order);
			break;
		case OpAtomicCompareExchange: {
			// SPIR-V's exchange happens when the value equals the
			// comparator; the weak form may fail spuriously, so it is tried
			// again while what it read still equals the comparator
			String helper = String::format("msl_compare_exchange_%s", space);
			add_helper(String::format("%s %s", helper.get(), type), String::format(
				"inline %s %s(volatile %s atomic_%s *p, %s comparator, %s value) {\n\t%s e = comparator;\n"
				"\twhile (!atomic_compare_exchange_weak_explicit(p, &e, value, memory_order_relaxed, memory_order_relaxed) && e == comparator) {\n\t}\n\treturn e;\n}\n",
				type, helper.get(), space, type, type, type, type));
			// A CompareExchange's words after the pointer are scope, two semantics, value (7) and
			// comparator (8).
			text = String::format("%s(%s, %s, %s)", helper.get(), object.get(), operand(8).get(), operand(7).get());
			break;
		}
		case OpAtomicIIncrement:
		case OpAtomicIDecrement:
			// Increment and decrement add or subtract a 1 of the atomic's type.
			text = String::format("atomic_fetch_%s_explicit(%s, %s(1), %s)", op == OpAtomicIIncrement ? "add" : "sub", object.get(), type, order);
			break;
		default: {
			const char *name = nullptr;
			switch (op) {
				case OpAtomicIAdd: case OpAtomicFAddEXT: name = "add"; break;
				case OpAtomicISub: name = "sub"; break;
				case OpAtomicSMin: case OpAtomicUMin: name = "min"; break;
				case OpAtomicSMax: case OpAtomicUMax: name = "max"; break;
				case OpAtomicAnd: name = "and"; break;
				case OpAtomicOr: name = "or"; break;
				case OpAtomicXor: name = "xor"; break;
			}
			// The remaining forms carry their value at word 6; opcodes without a name here are
			// logged.
			if (name == nullptr || it.get_size() < 7) {
				log_error("ShaderSpirvMSL::get_intrinsic_value(): unknown opcode %u\n", static_cast<uint32_t>(op));
				return String();
			}
			text = String::format("atomic_fetch_%s_explicit(%s, %s, %s)", name, object.get(), operand(6).get(), order);
			break;
		}
	}
	// the result in the module's type
	String result = get_type(it[1], nullptr);
	// The result is cast back when the module's result type is named otherwise, e.g. int(...) for
	// a UMin whose result is signed.
	if (result != type) return String::format("%s(%s)", result.get(), text.get());
	return text;
}

// Barriers, atomics, group, mesh and ray query operations go to their own writers, and a few
// opcodes are written here. Only any, all, isnan, isinf and transpose go to the base class; any
// other opcode is logged.
String ShaderSpirvMSL::get_intrinsic_value(const Iterator &it, bool parenthesize) {
	int32_t op = it.get_opcode();
	if (op == OpControlBarrier || op == OpMemoryBarrier) return get_barrier_value(it);
	if (in(op, OpAtomicLoad, OpAtomicXor) || op == OpAtomicFAddEXT) return get_atomic_value(it);
	if (in(op, OpGroupNonUniformElect, OpGroupNonUniformQuadSwap)) return get_group_value(it);
	if (op == OpSetMeshOutputs || op == OpEmitMeshTasks) return get_mesh_value(it);
	if (is_ray_query_opcode(op)) return get_ray_query_value(it);
	switch (op) {
		// Both kills end the fragment through discard_fragment().
		case OpKill:
		case OpTerminateInvocation:
			return String("discard_fragment()");
		case OpBitcast:
			return get_bit_cast(it[1], get_target(it[3])[1], get_value(it[3], false));
		case OpLogicalNot:
			return String::format("!%s", get_value(it[3], true).get());
		case OpBitCount:
		case OpBitReverse: {
			// Metal gives the operand's type
			String text = String::format("%s(%s)", get_internal_name(it).get(), get_value(it[3], false).get());
			// When the result type id differs from the operand's, for example popcount of an int
			// into a uint, the call is cast to the result type.
			if (get_target(it[3])[1] != it[1]) return String::format("%s(%s)", get_type(it[1], nullptr).get(), text.get());
			return text;
		}
		case OpBitFieldInsert:
		case OpBitFieldSExtract:
		case OpBitFieldUExtract: {
			// the offset and count are uint
			uint32_t first = (op == OpBitFieldInsert) ? 5 : 4;
			StringStack<64> ret(get_internal_name(it));
			ret.append('(');
			for (uint32_t k = 3; k < it.get_size(); k++) {
				if (k > 3) ret.append(", ");
				if (k >= first) ret.append(String::format("uint(%s)", get_value(it[k], false).get()));
				else ret.append(get_operand(it, k, false));
			}
			ret.append(')');
			String text(static_cast<StringStack<64> &&>(ret));
			return is_sign_cast_result(it) ? get_sign_cast_result(it, text) : text;
		}
		case OpConvertFToU:
		case OpConvertFToS:
		case OpConvertSToF:
		case OpConvertUToF:
		case OpUConvert:
		case OpSConvert:
		case OpFConvert:
			return get_conversion(it);
	}
	if (op == OpDPdx || op == OpDPdy || op == OpFwidth || in(op, OpDPdxFine, OpFwidthCoarse)) {
		// Derivatives are written only in fragment shaders; elsewhere they are logged and give
		// empty text.
		if (execution_model != ModelFragment) {
			log_error("ShaderSpirvMSL::get_value(): unknown derivative (opcode %u) outside a fragment shader\n", static_cast<uint32_t>(op));
			return String();
		}
		return String::format("%s(%s)", get_internal_name(it).get(), get_value(it[3], false).get());
	}
	if (op == OpAny || op == OpAll || op == OpIsNan || op == OpIsInf || op == OpTranspose) return ShaderSpirv::get_intrinsic_value(it, parenthesize);
	log_error("ShaderSpirvMSL::get_value(): unknown opcode %u\n", static_cast<uint32_t>(op));
	return String();
}


} // namespace Vexa
