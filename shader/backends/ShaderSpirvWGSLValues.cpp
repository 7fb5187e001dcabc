// WGSL values: literals (floats whose infinities and NaNs come from their
// bits at run time, where a constant would be refused), bit casts for the
// other signedness, the interface values through IN and OUT, shifts by u32
// counts, select() for OpSelect, the operations whose SPIR-V meaning WGSL's
// operators lack through helpers, atomics on `atomic<T>` places, barriers,
// subgroup operations, and the texture calls with separate textures and
// samplers.
#include "shader/backends/ShaderSpirvWGSL.h"
#include "shader/ShaderSpirvNumbers.h"

#include <cstring>

namespace Vexa {

using namespace Spirv;

namespace {

// Names of the GLSL.std.450 instructions, indexed by their number, with entry 0 empty. They are
// used in error messages and for is_refused_constant_call. Lookups check the number against the
// array's length, except where a case label already fixes it.
const char *const glsl_external_names[] = {
	"", "Round", "RoundEven", "Trunc", "FAbs", "SAbs", "FSign", "SSign", "Floor", "Ceil", "Fract", "Radians",
	"Degrees", "Sin", "Cos", "Tan", "Asin", "Acos", "Atan", "Sinh", "Cosh", "Tanh", "Asinh", "Acosh", "Atanh",
	"Atan2", "Pow", "Exp", "Log", "Exp2", "Log2", "Sqrt", "InverseSqrt", "Determinant", "MatrixInverse", "Modf",
	"ModfStruct", "FMin", "UMin", "SMin", "FMax", "UMax", "SMax", "FClamp", "UClamp", "SClamp", "FMix", "IMix",
	"Step", "SmoothStep", "Fma", "Frexp", "FrexpStruct", "Ldexp", "PackSnorm4x8", "PackUnorm4x8", "PackSnorm2x16",
	"PackUnorm2x16", "PackHalf2x16", "PackDouble2x32", "UnpackSnorm2x16", "UnpackUnorm2x16", "UnpackHalf2x16",
	"UnpackSnorm4x8", "UnpackUnorm4x8", "UnpackDouble2x32", "Length", "Distance", "Cross", "Normalize",
	"FaceForward", "Reflect", "Refract", "FindILsb", "FindSMsb", "FindUMsb", "InterpolateAtCentroid",
	"InterpolateAtSample", "InterpolateAtOffset", "NMin", "NMax", "NClamp",
};

// a helper's name part for a type text: vec3<f32> is vec3f32
String type_key(const String &type) {
	// Keeps letters and digits, turns each comma into an underscore and drops everything else.
	// Example: array<f32, 4> gives arrayf32_4, since the space and brackets go.
	StringStack<64> ret;
	for (uint32_t i = 0; i < type.size(); i++) {
		char c = type[i];
		if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) ret.append(c);
		else if (c == ',') ret.append('_');
	}
	return String(static_cast<StringStack<64> &&>(ret));
}

} // namespace

// Only an insertion is named; every other opcode returns false.
bool ShaderSpirvWGSL::is_named_value(const Iterator &it) {
	// an inserted part makes a constructor that writes the composite once
	// for each part: the composite is a name, so that chains of insertions
	// stay as long as they are
	return it.get_opcode() == OpCompositeInsert;
}

// Returns the literal for float bits of width 16 or 32. Finite values use their shortest digits
// with an h or f suffix. Other values, and negative zero, go through the wgsl_float_bits helper,
// whose call WGSL does not evaluate as a constant. The first parameter is unused.
String ShaderSpirvWGSL::get_float_constant(uint32_t, uint32_t width, uint64_t bits) {
	// WebGPU's compilers read a half's digits toward zero: 65500.0h is
	// 65472, where 65504.0h is itself
	String digits = get_float_digits(width, bits, true);
	// a negative zero by its bits: the implementation's constants lose its sign
	bool negative_zero = (width == 32 && bits == 0x80000000u) || (width == 16 && bits == 0x8000u);
	// A value with readable digits that is not negative zero; every other case falls through to
	// the helper call below.
	if (!digits.empty() && !negative_zero) {
		if (width == 16) return digits + "h";
		if (width == 32) {
			// The shortest digits of the largest floats read back as a value
			// past the largest, which WGSL refuses: those of the double,
			// which is the float exactly, do not
			float value = 0.0f;
			uint32_t word = static_cast<uint32_t>(bits);
			memcpy(&value, &word, sizeof(value));
			// 3.4e38f lies near the largest float, so only the extreme values are rewritten. %.16e
			// prints 17 significant digits of the double, which holds the float exactly.
			if (value >= 3.4e38f || value <= -3.4e38f) digits = String::format("%.16e", static_cast<double>(value));
			return digits + "f";
		}
		// Widths other than 16 and 32, such as 64, are refused.
		log_error("ShaderSpirvWGSL::get_value(): unknown constant of %u-bit floats\n", width);
		return String();
	}
	// An infinity or a NaN: WGSL has no literal for them, and a constant
	// expression that makes one is refused. The bits go through a function,
	// whose call is no constant.
	add_math_helper(String("wgsl_float_bits"), String("fn wgsl_float_bits(bits : u32) -> f32 {\n\treturn bitcast<f32>(bits);\n}\n\n"));
	// The f32 bits go through unchanged; negative zero becomes 0x80000000u.
	if (width == 32) return String::format("wgsl_float_bits(0x%xu)", static_cast<uint32_t>(bits));
	// A half negative zero is made as an f32 negative zero and converted, which keeps the sign.
	if (width == 16 && negative_zero) return String("f16(wgsl_float_bits(0x80000000u))");
	if (width == 16) {
		// The half's sign moves from bit 15 to bit 31 and its 10 mantissa bits move up 13 places
		// under an all-ones f32 exponent, keeping sign and mantissa through the conversion.
		// Example: bits 0xfe00 give 0x80000000 | 0x7f800000 | 0x400000 = 0xffc00000.
		uint32_t sign = static_cast<uint32_t>((bits >> 15) & 1u) << 31;
		uint32_t mantissa = static_cast<uint32_t>(bits & 0x3ffu) << 13;
		return String::format("f16(wgsl_float_bits(0x%xu))", sign | 0x7f800000u | mantissa);
	}
	log_error("ShaderSpirvWGSL::get_value(): unknown constant of %u-bit floats\n", width);
	return String();
}

// Writes a 32-bit integer type of the given signedness in the shape of type; a vector's count
// comes from word 3 of its type. Example: a vec3 of u32 asked as signed gives vec3<i32>. Any other
// width, or a non-integer, is refused.
String ShaderSpirvWGSL::get_integer_type(uint32_t type, bool is_signed) {
	Iterator shape = get_target_type(type);
	uint32_t count = (shape.get_opcode() == OpTypeVector) ? shape[3] : 1;
	Iterator scalar = get_target_base_type(type);
	if (scalar.get_opcode() != OpTypeInt || scalar[2] != 32) {
		log_error("ShaderSpirvWGSL::get_value(): unknown integer type %u\n", type);
		return String();
	}
	const char *name = is_signed ? "i32" : "u32";
	if (count > 1) return String::format("vec%u<%s>", count, name);
	return String(name);
}

// Unsigned values up to 65536 are written in decimal, and larger ones in hex: 70000 gives
// 0x11170u. The minimum i32 is converted from an abstract integer because WGSL reads -2147483648i
// as a negation of 2147483648i, which is out of range. Other signed values take the i suffix.
String ShaderSpirvWGSL::get_integer_text(uint64_t value, bool wide, bool is_signed) {
	if (wide) {
		log_error("ShaderSpirvWGSL::get_value(): unknown constant of 64-bit integers\n");
		return String();
	}
	uint32_t word = static_cast<uint32_t>(value);
	if (!is_signed) return (word <= 65536u) ? String::format("%uu", word) : String::format("0x%xu", word);
	if (word == 0x80000000u) return String("i32(-2147483648)");
	return String::format("%di", static_cast<int32_t>(word));
}

// Reinterprets value as the integer type of type's shape with the chosen signedness, e.g.
// bitcast<vec2<u32>>(v). The result is empty when get_integer_type refuses.
String ShaderSpirvWGSL::get_sign_cast(uint32_t type, bool to_signed, const String &value) {
	String name = get_integer_type(type, to_signed);
	if (name.empty()) return String();
	return String::format("bitcast<%s>(%s)", name.get(), value.get());
}

// The second parameter is unused. The target is the full type text, so floats and vectors can be
// targets too.
String ShaderSpirvWGSL::get_bit_cast(uint32_t type, uint32_t, const String &value) {
	String name = get_type(type, nullptr);
	if (name.empty()) return String();
	return String::format("bitcast<%s>(%s)", name.get(), value.get());
}

String ShaderSpirvWGSL::get_null_value(uint32_t type) {
	String name = get_type(type, nullptr);
	if (name.empty()) return String();
	// scalars by their literals (the type names only 32-bit integers and
	// 32 or 16-bit floats), every other constructible type by its zero value
	Iterator scalar = get_target(type);
	// Example: a vec3<f32> is no scalar and gives vec3<f32>(), while a u32 gives 0u and an i32
	// gives 0i. A float of any width other than 16 gets the f suffix.
	if (scalar.get_opcode() == OpTypeBool) return String("false");
	if (scalar.get_opcode() == OpTypeInt) return String(scalar[3] ? "0i" : "0u");
	if (scalar.get_opcode() == OpTypeFloat) return String(scalar[2] == 16 ? "0.0h" : "0.0f");
	return name + "()";
}

String ShaderSpirvWGSL::get_initializer(uint32_t value) {
	// A value that carries a BuiltIn decoration is written through get_value and the value rules;
	// all other values use the base.
	if (value < records.size() && records[value].decorations.find(DecorationBuiltIn)) return get_value(value, false);
	return ShaderSpirv::get_initializer(value);
}

String ShaderSpirvWGSL::get_select_name(const Iterator &it) {
	if (it.get_opcode() != OpSelect) return ShaderSpirv::get_select_name(it);
	// WGSL's select takes the value for false first and the condition last, and the pattern orders
	// its placeholders that way.
	return String("select(%r, %l, %c)");
}

// These opcodes are written as function calls. is_ordering excludes every call form.
bool ShaderSpirvWGSL::is_call_form(const Iterator &it) {
	switch (it.get_opcode()) {
		case OpSelect:
		case OpOuterProduct:
		case OpDot:
			return true;
		case OpSMod:
		case OpFMod:
			return true;
	}
	return ShaderSpirv::is_call_form(it);
}

// Example: min with vec3<f32> gives min_vec3f32.
String ShaderSpirvWGSL::get_overload_name(const String &name, const String &type) {
	// WGSL overloads no function of its own: one name per type
	return String::format("%s_%s", name.get(), type_key(type).get());
}

// Writes the WGSL function for a SPIR-V operation that WGSL's operators lack. t is the operand
// type, b the boolean of the same shape and n the component count. Remainders need no helper, the
// cases below are written inline, and the rest use the shared expression table. Every helper takes
// two operands of type t.
String ShaderSpirvWGSL::get_semantic_helper_body(SemanticHelper kind, const String &name, const String &type, uint32_t n, uint32_t operand_type) {
	const char *t = type.get();
	const char *f = name.get();
	String b = (n > 1) ? String::format("vec%u<bool>", n) : String("bool");
	switch (kind) {
		case HelperSRem:
		case HelperFRem:
			// WGSL's % is these remainders
			return String();
		case HelperSMod: {
			String zero = String::format("%s()", t);
			// Floored modulo: the truncated remainder gets b added when it is nonzero and its sign
			// differs from b's. Example: a = -7 and b = 3 give r = -1, which is nonzero and
			// negative while b is not, so the result is 2. The comparisons work per component, so
			// vectors take the same body.
			return String::format("fn %s(a : %s, b : %s) -> %s {\n\tlet r = a %% b;\n\treturn select(r, r + b, (r != %s) & ((r < %s) != (b < %s)));\n}\n\n", f, t, t, t, zero.get(), zero.get(), zero.get());
		}
		case HelperFOrdNotEqual:
			// Both comparisons are false when either side is NaN, so the result is the ordered
			// not-equal.
			return String::format("fn %s(a : %s, b : %s) -> %s {\n\treturn (a < b) | (a > b);\n}\n\n", f, t, t, b.get());
		case HelperFUnordEqual:
			// This is the negation of the ordered test, so a NaN operand gives true.
			return String::format("fn %s(a : %s, b : %s) -> %s {\n\treturn !((a < b) | (a > b));\n}\n\n", f, t, t, b.get());
		case HelperNMin:
		case HelperNMax: {
			// NaN by its bits: a comparison may take no NaN into account.
			// The test reads the bits of 32-bit floats, which WGSL's
			// bitcast gives no 16-bit float
			uint32_t width = get_target_base_type(operand_type)[2];
			// Only 32-bit floats are accepted; any other width is logged and refused.
			if (width != 32) {
				log_error("ShaderSpirvWGSL::get_value(): unknown %s of %u-bit floats\n", kind == HelperNMin ? "NMin" : "NMax", width);
				return String();
			}
			String nan_a = String::format("wgsl_isnan_%s(a)", type_key(type).get());
			String nan_b = String::format("wgsl_isnan_%s(b)", type_key(type).get());
			String u = (n > 1) ? String::format("vec%u<u32>", n) : String("u32");
			// The NaN test is registered under the same key and name that get_float_class_value
			// uses for OpIsNan, so both paths share one helper.
			add_math_helper(String("isnan ") + type, String::format("fn wgsl_isnan_%s(x : %s) -> %s {\n\treturn (bitcast<%s>(x) & %s(0x7fffffffu)) > %s(0x7f800000u);\n}\n\n",
				type_key(type).get(), t, b.get(), u.get(), u.get(), u.get()));
			// The inner select returns a when b is NaN, and the outer one returns b when a is NaN;
			// otherwise min or max decides. Example: NMin(NaN, 2.0) gives 2.0.
			return String::format("fn %s(a : %s, b : %s) -> %s {\n\treturn select(select(%s(a, b), a, %s), b, %s);\n}\n\n", f, t, t, t, kind == HelperNMin ? "min" : "max", nan_b.get(), nan_a.get());
		}
		default:
			break;
	}
	// the floored remainder among them, since WGSL's % keeps the sign of the
	// dividend: -1.0 % 3.0 is -1.0
	bool boolean = false;
	// The lookup sets boolean, which chooses b or t as the return type.
	if (const char *expression = get_semantic_helper_expression(kind, boolean)) {
		return String::format("fn %s(a : %s, b : %s) -> %s {\n\treturn %s;\n}\n\n", f, t, t, boolean ? b.get() : t, expression);
	}
	// Reached for a kind that has neither a case above nor an expression.
	log_internal_error("ShaderSpirvWGSL::get_semantic_helper_body()", "helper %s has no WGSL body\n", f);
	return String();
}

// Returns the operator pattern for a binary opcode, or an empty String when the operation is
// refused. WGSL's % truncates, which matches UMod, SRem and FRem. Vector logical or and and use |
// and & because WGSL's || and && take only scalar bools; the scalar forms fall through to the
// base.
String ShaderSpirvWGSL::get_binary_name(const Iterator &it) {
	if (is_refused_constant_operation(it)) return String();
	int32_t op = it.get_opcode();
	bool vector = get_target_type(it[1]).get_opcode() == OpTypeVector;
	switch (op) {
		case OpUMod:
		case OpSRem:
		case OpFRem:
			return String("%l % %r");
		case OpFUnordNotEqual:
			// WGSL's != may take NaN for ordered: true for NaN through ==
			return String("!(%l == %r)");
		case OpLogicalOr:
			if (vector) return String("%l | %r");
			break;
		case OpLogicalAnd:
			if (vector) return String("%l & %r");
			break;
		case OpOuterProduct: {
			OuterProductParts outer;
			// Each pair of column and row types gets its own helper named from both type keys,
			// e.g. wgsl_outer_vec3f32_vec2f32. The call's operands fill c and r.
			if (!get_outer_product_parts(it, false, outer)) return String();
			String name = String::format("wgsl_outer_%s_%s", type_key(outer.column_type).get(), type_key(outer.row_type).get());
			add_math_helper(name, String::format("fn %s(c : %s, r : %s) -> %s {\n\treturn %s;\n}\n\n", name.get(), outer.column_type.get(), outer.row_type.get(), outer.type.get(), outer.result.get()));
			return name + "(%l, %r)";
		}
	}
	return ShaderSpirv::get_binary_name(it);
}

// Maps the opcodes that WGSL writes as built-in calls to their names. An opcode that is neither
// listed here nor in the conversion range is logged and refused.
String ShaderSpirvWGSL::get_internal_name(const Iterator &it) {
	int32_t op = it.get_opcode();
	switch (op) {
		case OpBitReverse: return String("reverseBits");
		case OpBitCount: return String("countOneBits");
		case OpDPdx: case OpDPdy: case OpFwidth: case OpDPdxFine: case OpDPdyFine: case OpFwidthFine: case OpDPdxCoarse: case OpDPdyCoarse: case OpFwidthCoarse: {
			// WGSL allows derivatives only in fragment shaders.
			if (execution_model != ModelFragment) {
				log_error("ShaderSpirvWGSL::get_internal_name(): unknown derivative opcode %u outside a fragment shader\n", static_cast<uint32_t>(op));
				return String();
			}
			uses_derivatives = true;
			static const char *const names[] = {"dpdx", "dpdy", "fwidth", "dpdxFine", "dpdyFine", "fwidthFine", "dpdxCoarse", "dpdyCoarse", "fwidthCoarse"};
			// The names follow the nine opcodes in their order from OpDPdx, so op - OpDPdx indexes
			// them.
			return String(names[op - OpDPdx]);
		}
		case OpBitFieldInsert: return String("insertBits");
		case OpBitFieldSExtract: case OpBitFieldUExtract: return String("extractBits");
		case OpQuantizeToF16:
			// Refused when is_refused_constant_operation says WGSL would reject it as a constant.
			if (is_refused_constant_operation(it)) return String();
			return String("quantizeToF16");
		case OpBitcast: {
			String type = get_type(it[1], nullptr);
			if (type.empty()) return String();
			return String::format("bitcast<%s>", type.get());
		}
		case OpTranspose: return String("transpose");
		case OpAny: return String("any");
		case OpAll: return String("all");
	}
	// The conversion opcodes from OpConvertFToU to OpFConvert are written as a constructor of the
	// result type.
	if (in(op, OpConvertFToU, OpFConvert)) return get_type(it[1], nullptr);
	log_error("ShaderSpirvWGSL::get_internal_name(): unknown opcode %u\n", static_cast<uint32_t>(op));
	return String();
}

// Looks up the WGSL spelling of a GLSL.std.450 instruction by its number at word 4. An empty
// spelling marks an instruction WGSL lacks. Such an instruction is logged, with its name when the
// number lies within glsl_external_names, and refused.
String ShaderSpirvWGSL::get_external_name(const Iterator &it) {
	if (!is_glsl_std_instruction(it, "ShaderSpirvWGSL::get_external_name()")) return String();
	// the GLSL.std.450 instructions that WGSL names otherwise than GLSL; empty
	// where WGSL has none
	static const ExternalSpelling external_spellings[] = {
		{GLSLstd450RoundEven, "round"}, {GLSLstd450Atan2, "atan2"}, {GLSLstd450InverseSqrt, "inverseSqrt"},
		{GLSLstd450MatrixInverse, ""}, {GLSLstd450Modf, ""}, {GLSLstd450ModfStruct, ""}, {GLSLstd450IMix, ""},
		{GLSLstd450Frexp, ""}, {GLSLstd450FrexpStruct, ""}, {GLSLstd450PackSnorm4x8, "pack4x8snorm"},
		{GLSLstd450PackUnorm4x8, "pack4x8unorm"}, {GLSLstd450PackSnorm2x16, "pack2x16snorm"},
		{GLSLstd450PackUnorm2x16, "pack2x16unorm"}, {GLSLstd450PackHalf2x16, "pack2x16float"}, {GLSLstd450PackDouble2x32, ""},
		{GLSLstd450UnpackSnorm2x16, "unpack2x16snorm"}, {GLSLstd450UnpackUnorm2x16, "unpack2x16unorm"},
		{GLSLstd450UnpackHalf2x16, "unpack2x16float"}, {GLSLstd450UnpackSnorm4x8, "unpack4x8snorm"},
		{GLSLstd450UnpackUnorm4x8, "unpack4x8unorm"}, {GLSLstd450UnpackDouble2x32, ""}, {GLSLstd450FaceForward, "faceForward"},
		{GLSLstd450FindILsb, "firstTrailingBit"}, {GLSLstd450FindSMsb, "firstLeadingBit"}, {GLSLstd450FindUMsb, "firstLeadingBit"},
		{GLSLstd450InterpolateAtCentroid, ""}, {GLSLstd450InterpolateAtSample, ""}, {GLSLstd450InterpolateAtOffset, ""},
	};
	uint32_t number = it[4];
	const char *spelling = get_external_spelling(number, external_spellings);
	if (spelling[0] == 0) {
		const char *name = (number < sizeof(glsl_external_names) / sizeof(glsl_external_names[0])) ? glsl_external_names[number] : "";
		log_error("ShaderSpirvWGSL::get_external_name(): unknown instruction %u %s\n", number, name);
		return String();
	}
	return String(spelling);
}

String ShaderSpirvWGSL::get_argument(uint32_t id, bool parenthesize) {
	Iterator it = find_target(id);
	if (it.is_end()) return String();
	// Pointer-typed ids go to get_pointer_argument, which chooses between a name and an address.
	if (find_target(it[1]).get_opcode() == OpTypePointer) return get_pointer_argument(id);
	// WGSL reads `f(a < b, c > d)` as f(a<b, c> d), a template list, so
	// an ordering among arguments stands in parentheses
	return get_value(id, parenthesize || is_ordering(id));
}

// True for the comparisons from OpUGreaterThan to OpFUnordGreaterThanEqual that order their
// operands. The equality tests in that range, and any opcode written as a call, are excluded
// because they put no bare < or > between arguments.
bool ShaderSpirvWGSL::is_ordering(uint32_t id) {
	Iterator it = get_inline_operation(id);
	int32_t op = it.get_opcode();
	return in(op, OpUGreaterThan, OpFUnordGreaterThanEqual) && op != OpFOrdEqual && op != OpFUnordEqual && op != OpFOrdNotEqual &&
		op != OpFUnordNotEqual && !is_call_form(it);
}

// Follows a pointer back through OpCopyObject and index-less chains to a function parameter that
// is a memory pointer, and returns its id. It returns 0 when the path meets anything else, or
// after 64 steps. A step that is named, or rendered as a temporary or a statement other than
// temporary_value, has its own text, so the walk stops there. Example: %c = OpCopyObject %p, with
// %p a pointer parameter, returns %p.
uint32_t ShaderSpirvWGSL::get_whole_parameter(uint32_t pointer) const {
	// the steps that write their operand's text as theirs: copies, and
	// chains of no index, neither of them named
	uint32_t id = pointer;
	for (uint32_t steps = 0; steps < 64; steps++) {
		Iterator it = find_target(id);
		if (it.get_opcode() == OpFunctionParameter) return is_memory_pointer(it[1]) ? id : 0;
		bool chain = (it.get_opcode() == OpAccessChain || it.get_opcode() == OpInBoundsAccessChain) && it.get_size() == 4;
		if ((it.get_opcode() != OpCopyObject && !chain) || it.get_size() < 4) return 0;
		if (id < named.size() && named[id]) return 0;
		if (render_function && id < render_flags.size() && (render_flags[id] & (RenderTemporary | RenderStatement)) && id != temporary_value) return 0;
		id = it[3];
	}
	return 0;
}

// Writes a pointer as a call argument. A parameter already holds a pointer and goes by its name;
// any other memory pointer passes as & of its place's text.
String ShaderSpirvWGSL::get_pointer_argument(uint32_t pointer) {
	// a pointer parameter passes on as it is; a variable or an element of
	// one by its address
	Iterator it = find_target(pointer);
	if (it.get_opcode() == OpFunctionParameter) return records[pointer].name;
	// textures and samplers go by value
	if (!is_memory_pointer(it[1])) return get_value(pointer, false);
	bool chain = it.get_opcode() == OpAccessChain || it.get_opcode() == OpInBoundsAccessChain;
	String value = get_value(pointer, false);
	if (value.empty()) return value;
	// the whole of a pointer parameter, read through copies, passes on as
	// that parameter
	uint32_t parameter = chain ? 0 : get_whole_parameter(pointer);
	if (parameter) return records[parameter].name;
	return String("&") + value;
}

String ShaderSpirvWGSL::get_kill_text() {
	// WGSL's discard goes on as a helper invocation: the function returns
	// where the module's invocation ends
	if (in_entry) return String(has_out ? "discard;\n\treturn OUT" : "discard;\n\treturn");
	// Elsewhere the caller would go on as a helper invocation, where the
	// module's invocation ends: a loop that only the end leaves would not end
	log_error("ShaderSpirvWGSL::get_intrinsic_value(): unknown OpKill outside the entry point\n");
	return String();
}

// Position, FragCoord, FragDepth and SampleMask are fields of IN or OUT, and the workgroup size is
// a constant vector. Any other built-in is read by its parameter's name. The module may declare a
// built-in as i32 where WGSL has u32, so unless is_unsigned_builtin_shape holds, the value is
// wrapped in a constructor of the declared type.
String ShaderSpirvWGSL::get_builtin_value(uint32_t variable, uint32_t builtin) {
	const BuiltinParameter *parameter = find_builtin_parameter(builtin);
	switch (builtin) {
		case BuiltInPosition:
			return String("OUT.gl_Position");
		case BuiltInFragCoord:
			return String("IN.gl_FragCoord");
		case BuiltInFragDepth:
			return String("OUT.gl_FragDepth");
		case BuiltInSampleMask:
			return String(records[variable].storage == StorageInput ? "IN.gl_SampleMaskIn" : "OUT.gl_SampleMask");
		case BuiltInWorkgroupSize: {
			String size[3];
			get_workgroup_size_texts(size);
			return String::format("vec3<u32>(%s, %s, %s)", size[0].get(), size[1].get(), size[2].get());
		}
	}
	// A built-in with no parameter entry and no case above is refused.
	if (parameter == nullptr) {
		log_error("ShaderSpirvWGSL::get_value(): unknown builtin %s\n", ShaderSpirv::get_builtin_name(builtin).get());
		return String();
	}
	String type = get_type(variable, nullptr);
	if (type.empty()) return String();
	// the module may read a u32 built-in as an i32
	if (!is_unsigned_builtin_shape(variable, builtin)) return String::format("%s(%s)", type.get(), parameter->name);
	return String(parameter->name);
}

// Writes the text of a whole variable. A built-in becomes its built-in text, except the whole
// sample mask array and the point size, which are refused. A non-block Input or Output variable is
// a field of IN or OUT. A block must be reached through an access chain, which get_chain_value
// resolves member by member. All other variables go by name.
String ShaderSpirvWGSL::get_variable_value(const Iterator &, uint32_t id, bool) {
	const Record &record = records[id];
	uint32_t storage = record.storage;
	if (const uint32_t *builtin = record.decorations.get(DecorationBuiltIn)) {
		if (*builtin == BuiltInSampleMask) {
			log_error("ShaderSpirvWGSL::get_value(): unknown value of the whole array %s\n", record.name.get());
			return String();
		}
		if (*builtin == BuiltInPointSize) {
			log_error("ShaderSpirvWGSL::get_value(): unknown value of builtin gl_PointSize\n");
			return String();
		}
		return get_builtin_value(id, *builtin);
	}
	if (storage == StorageInput || storage == StorageOutput) {
		check_scope(id);
		if (get_target_type(id).get_opcode() == OpTypeStruct) {
			log_error("ShaderSpirvWGSL::get_value(): unknown value of block %s\n", record.name.get());
			return String();
		}
		return String(storage == StorageInput ? "IN." : "OUT.") + record.name;
	}
	check_scope(id);
	return record.name;
}

// Counts the parts a constructor must list: components, columns, members (the words after the id),
// or an array's length when that length is an OpConstant. 0 means the count is unknown, and
// callers refuse it.
uint32_t ShaderSpirvWGSL::get_part_count(const Iterator &type) {
	switch (type.get_opcode()) {
		case OpTypeVector:
		case OpTypeMatrix:
			return type[3];
		case OpTypeStruct:
			return type.get_size() - 2;
		case OpTypeArray: {
			Iterator length = find_target(type[3]);
			return (length.get_opcode() == OpConstant) ? length[3] : 0;
		}
	}
	return 0;
}

// Writes a selector for part index of value: a vector by its letter, with index & 3 keeping it
// within xyzw; a matrix or array by [index]; a structure by its member's name. An array element
// also gets get_element_suffix of the array's id. The result is empty for other types or for a
// member out of range.
String ShaderSpirvWGSL::get_part(const String &value, const Iterator &type, uint32_t index) {
	static const char letters[] = "xyzw";
	switch (type.get_opcode()) {
		case OpTypeVector:
			return String::format("%s.%c", value.get(), letters[index & 3]);
		case OpTypeMatrix:
			return String::format("%s[%u]", value.get(), index);
		case OpTypeArray:
			return String::format("%s[%u]%s", value.get(), index, get_element_suffix(type[1]).get());
		case OpTypeStruct:
			if (type[1] < members.size() && index < members[type[1]].size()) return String::format("%s.%s", value.get(), members[type[1]][index].name.get());
			break;
	}
	return String();
}

// Rewrites value with object placed at the indices from word k onward. Each level rebuilds its
// composite as a constructor that lists every part and recurses only into the indexed one. When no
// indices remain, the object itself is the result. Example: inserting x at index 1 of a structure
// S with members a and b gives S(v.a, x).
String ShaderSpirvWGSL::get_inserted(const String &value, uint32_t type_id, const Iterator &it, uint32_t k, const String &object, uint32_t depth) {
	if (k >= it.get_size()) return object;
	Iterator type = get_target_type(type_id);
	uint32_t count = get_part_count(type);
	uint32_t index = it[k];
	String name = get_type(type_id, nullptr);
	// A last index into a vector needs no constructor, because select takes the object where the
	// mask is true. Example: index 1 of a vec3<f32> gives select(v, vec3<f32>(x),
	// vec3<bool>(false, true, false)).
	if (type.get_opcode() == OpTypeVector && k + 1 == it.get_size() && index < count && !name.empty()) {
		// a component of a vector: a selection, which reads the vector once
		StringStack<64> mask;
		for (uint32_t i = 0; i < count; i++) mask.append(i ? (i == index ? ", true" : ", false") : (i == index ? "true" : "false"));
		return String::format("select(%s, %s(%s), vec%u<bool>(%s))", value.get(), name.get(), object.get(), count, String(static_cast<StringStack<64> &&>(mask)).get());
	}
	// a constructor of every part: more than a few stay a refusal
	if (name.empty() || count == 0 || count > 64 || index >= count || depth > 16 || wrapped_arrays.find(type[1]) || static_cast<uint64_t>(value.size()) * count > (1u << 16)) {
		log_error("ShaderSpirvWGSL::get_value(): unknown CompositeInsert into %s\n", name.get());
		return String();
	}
	StringStack<64> ret(name);
	ret.append('(');
	for (uint32_t i = 0; i < count; i++) {
		if (i) ret.append(", ");
		String part = get_part(value, type, i);
		if (part.empty()) return String();
		if (i != index) {
			ret.append(part);
			continue;
		}
		// Structure members sit at word i + 2 of their type; every other composite keeps its
		// element type at word 2.
		uint32_t part_type = (type.get_opcode() == OpTypeStruct) ? type[i + 2] : type[2];
		String inner = get_inserted(part, part_type, it, k + 1, object, depth + 1);
		if (inner.empty()) return String();
		ret.append(inner);
	}
	ret.append(')');
	return String(static_cast<StringStack<64> &&>(ret));
}

// Copies value between two types of the same shape. Each structure and array is rebuilt as a
// constructor of the result type, with each part copied in turn, and other types return value
// unchanged. The counts must match, with at most 256 parts, 16 levels and 65536 characters of
// repeated text.
String ShaderSpirvWGSL::get_logical_copy(const String &value, uint32_t from, uint32_t to, uint32_t depth) {
	// the same shape in types of other decorations: each part again
	Iterator source = get_target_type(from);
	Iterator result = get_target_type(to);
	if (source.get_opcode() != OpTypeStruct && source.get_opcode() != OpTypeArray) return value;
	uint32_t count = get_part_count(result);
	String name = get_type(to, nullptr);
	if (name.empty() || count == 0 || count > 256 || depth > 16 || count != get_part_count(source) || static_cast<uint64_t>(value.size()) * count > (1u << 16)) {
		log_error("ShaderSpirvWGSL::get_value(): unknown CopyLogical to %s\n", name.get());
		return String();
	}
	StringStack<64> ret(name);
	ret.append('(');
	for (uint32_t i = 0; i < count; i++) {
		if (i) ret.append(", ");
		String part = get_part(value, source, i);
		// The part types of source and result are read side by side at the same index.
		uint32_t source_part = (source.get_opcode() == OpTypeStruct) ? source[i + 2] : source[2];
		uint32_t result_part = (result.get_opcode() == OpTypeStruct) ? result[i + 2] : result[2];
		String copied = part.empty() ? part : get_logical_copy(part, source_part, result_part, depth + 1);
		if (copied.empty()) return String();
		ret.append(copied);
	}
	ret.append(')');
	// an array of wrapped elements is built of its structures
	if (wrapped_arrays.find(result[1])) {
		log_error("ShaderSpirvWGSL::get_value(): unknown CopyLogical to an array at a stride of its own\n");
		return String();
	}
	return String(static_cast<StringStack<64> &&>(ret));
}

// Gathers a column of a row-major matrix when the column is the chain's last index, because row r
// of the stored matrix holds component r of the column. Example: column c of a row-major
// mat3x3<f32> gives vec3<f32>(m[0][c], m[1][c], m[2][c]). The result is empty for any other chain,
// which callers take as no match.
String ShaderSpirvWGSL::get_row_major_column(uint32_t pointer) {
	// a chain whose last index picks a column of a row-major matrix
	Iterator it = find_target(pointer);
	if ((it.get_opcode() != OpAccessChain && it.get_opcode() != OpInBoundsAccessChain) || it.get_size() < 5) return String();
	ChainPath path;
	resolve_chain(it, path);
	bool row_major = is_row_major_pointer(it[3]);
	for (uint32_t s = 0; s < path.steps.size(); s++) {
		const ChainStep &step = path.steps[s];
		if (step.kind == ChainStep::Column) {
			// Step s lies at word 4 + s, so s + 5 == size makes it the last index. A column of a
			// column-major matrix is left to the other rules.
			if (!row_major || s + 5 != it.get_size()) return String();
			String matrix = get_access_indices(it, 4, get_target_type(it[3]), get_value(it[3], false), 4 + s);
			String index = get_value(step.index, false);
			String vector = get_type(get_target(pointer)[1], nullptr);
			if (matrix.empty() || index.empty() || vector.empty()) return String();
			StringStack<64> ret(vector);
			ret.append('(');
			// One element for each component of the column type, reading each row at the column
			// index.
			for (uint32_t r = 0; r < get_target_components(step.type); r++) ret.append(String::format(r ? ", %s[%u][%s]" : "%s[%u][%s]", matrix.get(), r, index.get()));
			ret.append(')');
			return String(static_cast<StringStack<64> &&>(ret));
		}
		if (step.kind == ChainStep::Member) row_major = step.row_major;
	}
	return String();
}

bool ShaderSpirvWGSL::is_constant_tree(uint32_t id, uint32_t depth, uint32_t &budget) const {
	// whether WGSL may evaluate the value at shader creation: constants and
	// operations on them alone. Past the bounds it is taken for one, so the
	// answer errs towards a constant
	if (depth == 0 || budget == 0) return true;
	// The budget is shared by reference across the whole walk, so it caps the instructions visited
	// and not only the depth.
	budget--;
	Iterator it = find_target(id);
	int32_t op = it.get_opcode();
	// The constant opcodes from OpConstantTrue to OpSpecConstantOp, and OpConstantNull, are
	// leaves.
	if (in(op, OpConstantTrue, OpSpecConstantOp) || op == OpConstantNull) return true;
	bool operation = in(op, OpVectorShuffle, OpCompositeExtract) || op == OpCopyObject || op == OpExtInst || in(op, OpConvertFToU, OpBitcast) ||
		in(op, OpSNegate, OpFMod) || in(op, OpIsNan, OpIsInf) || in(op, OpLogicalEqual, OpBitCount) || op == OpSelect;
	if (!operation) return false;
	// the operands that are values: the set and number of an extended
	// instruction and the literals after a composite and its shuffle are none
	uint32_t first = (op == OpExtInst) ? 5 : 3;
	// Example: OpCompositeExtract reads only word 3, its indices being literals; OpVectorShuffle
	// reads its two vectors at words 3 and 4.
	uint32_t end = (op == OpCompositeExtract) ? 4 : (op == OpVectorShuffle ? 5 : it.get_size());
	for (uint32_t k = first; k < end && k < it.get_size(); k++) {
		Iterator operand = find_target(it[k]);
		// An operand with no defining instruction is skipped.
		if (operand.is_end()) continue;
		if (!is_constant_tree(it[k], depth - 1, budget)) return false;
	}
	return true;
}

// A constant count that is not named becomes a u32 literal masked to 5 bits, so 33 gives 1u. A
// signed count is bitcast to u32, and anything else is parenthesized as it stands. Example: a
// scalar count n with a vec4 value gives vec4<u32>(n).
String ShaderSpirvWGSL::get_shift_count(const Iterator &it) {
	// WGSL shifts by a u32 count of the value's shape
	uint32_t count = it[4];
	String amount;
	Iterator constant = find_target(count);
	Iterator count_type = get_target_base_type(get_target(count)[1]);
	if (constant.get_opcode() == OpConstant && !(count < named.size() && named[count])) {
		// a count past the width is undefined in SPIR-V and refused as a
		// constant by WGSL: the hardware's count, modulo the width
		amount = String::format("%uu", constant[3] & 31u);
	} else if (count_type.get_opcode() == OpTypeInt && count_type[3]) {
		amount = get_sign_cast(get_target(count)[1], false, get_value(count, false));
	} else {
		amount = get_value(count, true);
	}
	if (amount.empty()) return amount;
	// a scalar count of a vector value spreads over its components
	uint32_t components_of_value = get_target_components(it[3]);
	if (components_of_value > 1 && get_target_components(count) == 1) amount = String::format("vec%u<u32>(%s)", components_of_value, amount.get());
	return amount;
}

// Returns the mask of the bits that a left shift by constant counts keeps, or empty when no mask
// is needed. No mask is needed for a right shift, a count that is no constant, counts that are all
// zero modulo 32, or a value that is_constant_tree, at depth 8 and budget 64, does not take for a
// constant. Example: a count of 4 keeps 0xffffffff >> 4, written 0xfffffffu.
String ShaderSpirvWGSL::get_shift_kept(const Iterator &it) {
	if (it.get_opcode() != OpShiftLeftLogical) return String();
	// the bits of the value that a shift by a constant count keeps, per
	// component; none where the count is no constant
	Iterator constant = find_target(it[4]);
	StringStack<64> kept;
	bool drops = false;
	// A composite of counts gives one count per constituent, a scalar OpConstant gives one, and
	// anything else gives 0.
	uint32_t counts = (constant.get_opcode() == OpConstantComposite && constant.get_size() > 3) ? constant.get_size() - 3 : (constant.get_opcode() == OpConstant ? 1 : 0);
	for (uint32_t k = 0; k < counts; k++) {
		Iterator part = (constant.get_opcode() == OpConstant) ? constant : find_target(constant[3 + k]);
		if (part.get_opcode() != OpConstant) {
			counts = 0;
			break;
		}
		if (k > 0) kept.append(", ");
		kept.append(String::format("0x%xu", 0xffffffffu >> (part[3] & 31u)));
		drops = drops || (part[3] & 31u) != 0;
	}
	uint32_t budget = 64;
	if (counts == 0 || !drops || !is_constant_tree(it[3], 8, budget)) return String();
	String mask(static_cast<StringStack<64> &&>(kept));
	uint32_t components_of_value = get_target_components(it[3]);
	// A vector value gets a vector mask: a single scalar mask is splatted, and several masks are
	// listed per component.
	if (components_of_value > 1) mask = String::format("vec%u<u32>(%s)", components_of_value, mask.get());
	return mask;
}

// Writes a shift as value, operator and amount. When get_shift_kept returns a mask, the value
// first loses, in u32, the bits the shift would drop, so that WGSL's constant evaluation accepts
// it. Example: a constant i32 x shifted left by 4 gives bitcast<i32>((bitcast<u32>(x) &
// 0xfffffffu) << 4u).
String ShaderSpirvWGSL::get_shift(const Iterator &it, uint32_t, bool parenthesize) {
	String value = get_operand(it, 3, true);
	String amount = get_shift_count(it);
	if (value.empty() || amount.empty()) return String();
	const char *op = (it.get_opcode() == OpShiftLeftLogical) ? "<<" : ">>";
	String mask = get_shift_kept(it);
	if (!mask.empty()) {
		// WGSL refuses a constant left shift that drops set bits (or, of
		// i32, changes the sign), which SPIR-V drops: those bits go before
		// the shift, in u32
		uint32_t value_type = get_target(it[3])[1];
		// get_sign_repair may override the value's declared signedness; SignAny leaves the choice
		// to the type.
		SignRepair repair = get_sign_repair(it, 3);
		bool value_signed = (repair.sign == SignAny) ? is_signed_type(value_type) : repair.sign == SignSigned;
		// The signed operand is fetched again without parentheses, since bitcast's own parentheses
		// enclose it.
		String bits = value_signed ? get_sign_cast(value_type, false, get_operand(it, 3, false)) : value;
		if (bits.empty()) return String();
		String text = String::format("(%s & %s) << %s", bits.get(), mask.get(), amount.get());
		if (value_signed) text = get_sign_cast(value_type, true, text);
		if (is_sign_cast_result(it)) return get_sign_cast_result(it, text);
		if (parenthesize) return String::format("(%s)", text.get());
		return text;
	}
	String text = String::format("%s %s %s", value.get(), op, amount.get());
	if (is_sign_cast_result(it)) return get_sign_cast_result(it, text);
	if (parenthesize) return String::format("(%s)", text.get());
	return text;
}

// A shift supplies its count as the operand that a compound operator takes. A shift that needs a
// mask cannot be written that way and returns empty.
String ShaderSpirvWGSL::get_compound_operand(const Iterator &value) {
	int32_t op = value.get_opcode();
	if (op != OpShiftLeftLogical && op != OpShiftRightLogical && op != OpShiftRightArithmetic) return ShaderSpirv::get_compound_operand(value);
	// a shift whose value loses its dropped bits first is no operator on the place
	if (!get_shift_kept(value).empty()) return String();
	return get_shift_count(value);
}

// Conversions use WGSL constructors of the result type. A float-to-integer conversion builds the
// integer of the opcode's signedness and bitcasts when the result type has the other signedness.
// Example: OpConvertFToS with a u32 result gives bitcast<u32>(i32(x)).
String ShaderSpirvWGSL::get_conversion(const Iterator &it, uint32_t, bool) {
	// numbers between each other: WGSL's constructors convert values. A
	// float goes to the signedness of the opcode, whose bits the result
	// takes whatever its own signedness
	int32_t op = it.get_opcode();
	// OpFConvert is refused where WGSL would reject it as a constant.
	if (op == OpFConvert && is_refused_constant_operation(it)) return String();
	String value = get_operand(it, 3, false);
	if (value.empty()) return String();
	if (op == OpConvertFToS || op == OpConvertFToU) {
		bool to_signed = op == OpConvertFToS;
		String type = get_integer_type(it[1], to_signed);
		if (type.empty()) return String();
		String text = String::format("%s(%s)", type.get(), value.get());
		if (to_signed != is_signed_type(it[1])) return get_sign_cast(it[1], !to_signed, text);
		return text;
	}
	String type = get_type(it[1], nullptr);
	if (type.empty()) return String();
	return String::format("%s(%s)", type.get(), value.get());
}

bool ShaderSpirvWGSL::is_memory_pointer(uint32_t type) const {
	// a pointer to memory, where one to a texture or sampler is its handle
	Iterator pointer = find_target(type);
	// Word 2 of OpTypePointer is the storage class.
	return pointer.get_opcode() == OpTypePointer && pointer[2] != StorageUniformConstant;
}

// Puts _ = before a value expression whose result would otherwise be dropped. Calls, atomics from
// OpAtomicLoad to OpAtomicXor, void results and non-value opcodes stay as they are. Example: an
// unused dot product gives _ = dot(a, b). Each OpKill or OpTerminateInvocation that reaches here
// is counted in placed_kills.
String ShaderSpirvWGSL::get_discarded_value(const Iterator &it, const String &text) {
	// WGSL takes calls of functions and atomics as statements, and other
	// values only assigned to nothing
	int32_t op = it.get_opcode();
	if (op == OpKill || op == OpTerminateInvocation) placed_kills++;
	Iterator type = find_target(it[1]);
	bool value = is_value_opcode(op) && type.get_opcode() != OpTypeVoid && !type.is_end();
	if (!value || op == OpFunctionCall || in(op, OpAtomicLoad, OpAtomicXor)) return text;
	return String("_ = ") + text;
}

String ShaderSpirvWGSL::get_named_text(uint32_t id) {
	// a pointer parameter is read and written through `*`
	Iterator it = find_target(id);
	// Matches get_parameter_value, so a named pointer parameter reads the same as its value text.
	if (it.get_opcode() == OpFunctionParameter && is_memory_pointer(it[1])) return String::format("(*%s)", records[id].name.get());
	return records[id].name;
}

// Example: IsNan of a vec2<f32> registers wgsl_isnan_vec2f32, which tests per component whether
// the bits with the sign cleared exceed the bits of infinity; IsInf uses == instead. Only 32-bit
// floats are accepted, since the test bitcasts to u32.
String ShaderSpirvWGSL::get_float_class_value(const Iterator &it, uint32_t, bool) {
	// by the bits: WGSL's arithmetic may take no NaN or infinity into account
	int32_t op = it.get_opcode();
	String operand = get_value(it[3], false);
	String type = get_type(get_target(it[3])[1], nullptr);
	if (operand.empty() || type.empty()) return String();
	uint32_t n = get_target_components(it[3]);
	Iterator scalar = get_target_base_type(get_target(it[3])[1]);
	if (scalar[2] != 32) {
		log_error("ShaderSpirvWGSL::get_value(): unknown %s of %u-bit floats\n", op == OpIsNan ? "IsNan" : "IsInf", scalar[2]);
		return String();
	}
	String u = (n > 1) ? String::format("vec%u<u32>", n) : String("u32");
	String b = (n > 1) ? String::format("vec%u<bool>", n) : String("bool");
	String name = String::format("wgsl_%s_%s", op == OpIsNan ? "isnan" : "isinf", type_key(type).get());
	add_math_helper(String(op == OpIsNan ? "isnan " : "isinf ") + type,
		String::format("fn %s(x : %s) -> %s {\n\treturn (bitcast<%s>(x) & %s(0x7fffffffu)) %s %s(0x7f800000u);\n}\n\n", name.get(), type.get(), b.get(), u.get(), u.get(), op == OpIsNan ? ">" : "==", u.get()));
	return String::format("%s(%s)", name.get(), operand.get());
}

// Writes an OpStore. The built-in is found from the pointer, then from a chain's base variable,
// and, for a single-index chain, from the selected member's BuiltIn decoration, which overrides
// the others. Point size and sample mask get their own handling, and atomic and row-major places
// follow the same rules as loads. Anything else uses the base assignment.
String ShaderSpirvWGSL::get_assignment(const Iterator &it) {
	if (it.get_opcode() != OpStore) {
		log_error("ShaderSpirvWGSL::get_assignment(): unknown opcode %u\n", static_cast<uint32_t>(it.get_opcode()));
		return String();
	}
	uint32_t pointer = it[1];
	Iterator chain = get_target(pointer);
	int32_t builtin = get_target_builtin(pointer);
	bool chained = chain.get_opcode() == OpAccessChain || chain.get_opcode() == OpInBoundsAccessChain;
	// A negative result means that no built-in was found.
	if (chained && builtin < 0) builtin = get_target_builtin(get_pointer_base(chain[3]));
	if (chained && chain.get_size() == 5) {
		ChainPath path;
		if (resolve_chain(chain, path) && path.steps[0].kind == ChainStep::Member) {
			if (const uint32_t *value = members[path.steps[0].composite][path.steps[0].member].decorations.get(DecorationBuiltIn)) builtin = static_cast<int32_t>(*value);
		}
	}
	// WGSL has no point size, and draws points of one pixel: a store of 1.0
	// stays as a comment, another size fails
	if (builtin == static_cast<int32_t>(BuiltInPointSize)) {
		Iterator size = find_target(it[2]);
		if (size.get_opcode() != OpConstant || size[3] != 0x3f800000u) {
			log_error("ShaderSpirvWGSL::get_assignment(): unknown point size other than 1.0\n");
			return String();
		}
		return String::format("// gl_PointSize = %s", get_value(it[2], false).get());
	}
	if (builtin == static_cast<int32_t>(BuiltInSampleMask)) {
		String value = get_value(it[2], false);
		if (value.empty()) return String();
		// Only an indexed store maps to the single u32 field, and the index is dropped.
		if (!chained) {
			log_error("ShaderSpirvWGSL::get_assignment(): unknown store of the whole array gl_SampleMask\n");
			return String();
		}
		// A signed value is bitcast because the field is u32.
		return String::format("OUT.gl_SampleMask = %s", is_signed_type(get_target(it[2])[1]) ? String::format("bitcast<u32>(%s)", value.get()).get() : value.get());
	}
	if (is_atomic_pointer(pointer)) return String::format("atomicStore(%s, %s)", get_pointer_argument(pointer).get(), get_value(it[2], false).get());
	if (is_row_major_pointer(pointer)) {
		if (get_target_type(get_target(it[2])[1]).get_opcode() != OpTypeMatrix) {
			log_error("ShaderSpirvWGSL::get_assignment(): unknown store of an array of row-major matrices\n");
			return String();
		}
		// The matrix is stored transposed, matching the load.
		return String::format("%s = transpose(%s)", get_value(pointer, false).get(), get_value(it[2], false).get());
	}
	if (holds_atomics(get_target(pointer)[1]) || is_atomic_place(pointer)) {
		log_error("ShaderSpirvWGSL::get_assignment(): unknown store of a value that holds atomics\n");
		return String();
	}
	if (holds_row_major(get_target(it[2])[1])) {
		log_error("ShaderSpirvWGSL::get_assignment(): unknown store of a value that holds row-major matrices\n");
		return String();
	}
	return ShaderSpirv::get_assignment(it);
}

// Writes the GLSL.std.450 calls whose WGSL form differs; operands start at word 5. Other
// instruction sets, short instructions and every case that breaks out of the switch go to the
// base.
String ShaderSpirvWGSL::get_external_value(const Iterator &it, bool parenthesize) {
	const String *set = imports.get(it[3]);
	if (set == nullptr || *set != "GLSL.std.450" || it.get_size() < 6) return ShaderSpirv::get_external_value(it, parenthesize);
	uint32_t number = it[4];
	if (is_refused_constant_call(it, (number < sizeof(glsl_external_names) / sizeof(glsl_external_names[0])) ? glsl_external_names[number] : "")) return String();
	String type = get_type(it[1], nullptr);
	switch (number) {
		case GLSLstd450Modf:
		case GLSLstd450Frexp: {
			// WGSL's forms return a structure: the part that the module
			// writes through its pointer is stored by a helper
			if (it.get_size() < 7) break;
			bool frexp = number == GLSLstd450Frexp;
			Iterator pointer_type = find_target(get_target(it[6])[1]);
			String space;
			// Only these address spaces are accepted; any other is logged and refused.
			switch (pointer_type[2]) {
				case StorageFunction: space = "function"; break;
				case StoragePrivate: space = "private"; break;
				case StorageWorkgroup: space = "workgroup"; break;
				default:
					log_error("ShaderSpirvWGSL::get_external_value(): unknown %s pointer of storage class %u\n", frexp ? "Frexp" : "Modf", pointer_type[2]);
					return String();
			}
			String part_type = get_type(pointer_type[3], nullptr);
			if (type.empty() || part_type.empty()) return String();
			// frexp's exponent is of i32 in WGSL, of the part's type in the module
			Iterator result_type = get_target_type(it[1]);
			Iterator part = get_target_type(pointer_type[3]);
			bool part_vector = part.get_opcode() == OpTypeVector;
			Iterator part_scalar = part_vector ? get_target_type(part[2]) : part;
			// exact_part holds when the pointee is an i32 in the result's shape, so that frexp's
			// exp needs no conversion.
			bool exact_part = part_scalar.get_opcode() == OpTypeInt && part_scalar[2] == 32 && part_scalar[3] != 0 &&
				part_vector == (get_target_components(it[1]) > 1) && (!part_vector || part[3] == get_target_components(it[1]));
			bool scalar_function = frexp && result_type.get_opcode() == OpTypeFloat && result_type[2] == 32 && pointer_type[2] == StorageFunction;
			// Example: Modf of a vec2<f32> into a function variable gives
			// wgsl_modf_vec2f32_function, while a scalar f32 Frexp into a function variable uses
			// the fixed helper frexp2.
			String name = scalar_function ? String("frexp2") : String::format("wgsl_%s_%s_%s", frexp ? "frexp" : "modf", type_key(type).get(), space.get());
			String converted = (frexp && !exact_part) ? String::format("%s(ret.exp)", part_type.get()) : String(frexp ? "ret.exp" : "ret.whole");
			if (scalar_function) {
				add_math_helper(name, String("fn frexp2(x: f32, y: ptr<function, i32>) -> f32 { let ret = frexp(x); *y = ret.exp; return ret.fract; }\n"));
			} else {
				add_math_helper(name, String::format("fn %s(x : %s, y : ptr<%s, %s>) -> %s {\n\tlet ret = %s(x);\n\t*y = %s;\n\treturn ret.fract;\n}\n\n", name.get(), type.get(), space.get(), part_type.get(), type.get(),
					frexp ? "frexp" : "modf", converted.get()));
			}
			Iterator chain = find_target(it[6]);
			if ((chain.get_opcode() == OpAccessChain || chain.get_opcode() == OpInBoundsAccessChain) && get_target_type(chain[3]).get_opcode() == OpTypeVector) {
				// WGSL takes no address of a component
				log_error("ShaderSpirvWGSL::get_external_value(): unknown %s result into a vector component\n", frexp ? "Frexp" : "Modf");
				return String();
			}
			String x = get_value(it[5], false);
			String y = get_pointer_argument(it[6]);
			if (x.empty() || y.empty()) return String();
			return String::format("%s(%s, %s)", name.get(), x.get(), y.get());
		}
		case GLSLstd450ModfStruct:
		case GLSLstd450FrexpStruct: {
			// the module's structure of the two parts
			bool frexp = number == GLSLstd450FrexpStruct;
			Iterator result = get_target_type(it[1]);
			if (result.get_opcode() != OpTypeStruct || result.get_size() < 4) break;
			String operand_type = get_type(get_target(it[5])[1], nullptr);
			String second = get_type(result[3], nullptr);
			if (type.empty() || operand_type.empty() || second.empty()) return String();
			// The helper's key includes the result structure's id, so each structure type gets its
			// own helper.
			String name = get_type_helper_name(String::format("%s %u", frexp ? "frexp" : "modf", result[1]), String::format("wgsl_%s_%s", frexp ? "frexp" : "modf", type_key(type).get()), result[1]);
			if (name.empty()) return String();
			String part = frexp ? String::format("%s(ret.exp)", second.get()) : String("ret.whole");
			// The helper rebuilds the module's structure from fract, followed by whole, or by exp
			// converted to the second member's type.
			add_math_helper(name, String::format("fn %s(x : %s) -> %s {\n\tlet ret = %s(x);\n\treturn %s(ret.fract, %s);\n}\n\n", name.get(), operand_type.get(), type.get(), frexp ? "frexp" : "modf", type.get(), part.get()));
			return String::format("%s(%s)", name.get(), get_value(it[5], false).get());
		}
		case GLSLstd450MatrixInverse: {
			Iterator matrix = get_target_type(it[1]);
			if (matrix.get_opcode() != OpTypeMatrix || type.empty()) break;
			uint32_t n = matrix[3];
			String name = String::format("wgsl_inverse_%s", type_key(type).get());
			// Only 2 to 4 columns get a helper; other sizes fall to the base.
			if (n < 2 || n > 4) break;
			InverseSpelling spelling;
			// The spelling fields give get_inverse_body WGSL's syntax for declarations, scaling
			// and the constructed result.
			spelling.head = String::format("fn %s(m : %s) -> %s {\n", name.get(), type.get(), type.get());
			spelling.matrix = type;
			spelling.declare = String("let ");
			spelling.next = String("; let ");
			spelling.scale = "* (1.0 / %s)";
			spelling.break_return = true;
			spelling.construct_columns = true;
			spelling.tail = "\n\n";
			add_math_helper(name, get_inverse_body(n, spelling));
			return String::format("%s(%s)", name.get(), get_value(it[5], false).get());
		}
		case GLSLstd450FindILsb:
		case GLSLstd450FindSMsb:
		case GLSLstd450FindUMsb: {
			// WGSL's result has the operand's type, as the operand goes in
			uint32_t operand_type = get_target(it[5])[1];
			// FindSMsb is signed, FindUMsb unsigned, and FindILsb follows its operand. Example:
			// FindUMsb of an i32 x into an i32 gives
			// bitcast<i32>(firstLeadingBit(bitcast<u32>(x))).
			bool is_signed = (number == GLSLstd450FindSMsb) || (number == GLSLstd450FindILsb && is_signed_type(operand_type));
			String operand = (is_signed != is_signed_type(operand_type)) ? get_sign_cast(operand_type, is_signed, get_value(it[5], false)) : get_value(it[5], false);
			if (operand.empty()) return String();
			String text = String::format("%s(%s)", number == GLSLstd450FindILsb ? "firstTrailingBit" : "firstLeadingBit", operand.get());
			if (is_signed != is_signed_type(it[1])) return get_sign_cast(it[1], !is_signed, text);
			return text;
		}
		case GLSLstd450FaceForward:
		case GLSLstd450Reflect:
		case GLSLstd450Refract:
			// These forms are handled only for vectors; scalars are refused.
			if (get_target_components(it[1]) == 1) {
				log_error("ShaderSpirvWGSL::get_external_value(): unknown instruction %u %s of scalars\n", number, glsl_external_names[number]);
				return String();
			}
			break;
		case GLSLstd450Normalize:
			// of a scalar: its sign, as the quotient gives it
			if (get_target_components(it[1]) == 1) {
				String x = get_value(it[5], true);
				if (x.empty()) return String();
				return String::format("(%s / abs(%s))", x.get(), x.get());
			}
			break;
		case GLSLstd450SAbs:
		case GLSLstd450SSign:
			// These take the base form unchanged.
			break;
		case GLSLstd450Ldexp: {
			// the exponent is an i32 of the value's shape
			if (it.get_size() < 7) break;
			String x = get_value(it[5], false);
			// An unsigned exponent is bitcast to i32.
			String e = is_unsigned_type(get_target(it[6])[1]) ? get_sign_cast(get_target(it[6])[1], true, get_value(it[6], false)) : get_value(it[6], false);
			if (x.empty() || e.empty()) return String();
			return String::format("ldexp(%s, %s)", x.get(), e.get());
		}
	}
	return ShaderSpirv::get_external_value(it, parenthesize);
}

String ShaderSpirvWGSL::get_intrinsic_value(const Iterator &it, bool parenthesize) {
	int32_t op = it.get_opcode();
	// Handles the instructions that are not plain values: barriers, kills, demotion, float tests
	// of temporaries, atomics, subgroup operations and bit-field calls. The rest go to the base.
	if (op == OpControlBarrier || op == OpMemoryBarrier) return get_barrier_value(it);
	if (op == OpKill || op == OpTerminateInvocation) {
		// Kills are accepted only in fragment shaders.
		if (execution_model != ModelFragment) {
			log_error("ShaderSpirvWGSL::get_intrinsic_value(): unknown opcode %u outside a fragment shader\n", static_cast<uint32_t>(op));
			return String();
		}
		return get_kill_text();
	}
	if (op == OpDemoteToHelperInvocation) return String("discard");
	if (op == OpIsNan || op == OpIsInf) {
		// a temporary's value, as where it is used
		return get_float_class_value(it, it[2], parenthesize);
	}
	if (in(op, OpAtomicLoad, OpAtomicXor) || op == OpAtomicFAddEXT || op == OpAtomicFMinEXT || op == OpAtomicFMaxEXT) return get_atomic_value(it);
	if (in(op, OpGroupNonUniformElect, OpGroupNonUniformQuadSwap) || in(op, OpSubgroupBallot, OpSubgroupReadInvocation)) return get_subgroup_value(it);
	if (op == OpBitFieldInsert || op == OpBitFieldSExtract || op == OpBitFieldUExtract) {
		// the offset and count are u32
		uint32_t first = (op == OpBitFieldInsert) ? 5 : 4;
		StringStack<64> ret(get_internal_name(it));
		ret.append('(');
		for (uint32_t k = 3; k < it.get_size(); k++) {
			if (k > 3) ret.append(", ");
			if (k >= first && is_signed_type(get_target(it[k])[1])) ret.append(get_sign_cast(get_target(it[k])[1], false, get_value(it[k], false)));
			else ret.append(get_operand(it, k, false));
		}
		ret.append(')');
		String text(static_cast<StringStack<64> &&>(ret));
		if (is_sign_cast_result(it)) return get_sign_cast_result(it, text);
		return text;
	}
	return ShaderSpirv::get_intrinsic_value(it, parenthesize);
}

// Writes a control barrier as WGSL barrier calls chosen by its memory semantics, in compute
// shaders only. A control barrier needs a constant Workgroup execution scope and constant
// semantics, and it adds its partner memory barrier's semantics. A memory barrier with a partner
// writes nothing, and one without a partner is refused.
String ShaderSpirvWGSL::get_barrier_value(const Iterator &it) {
	// Reads the value word of a constant or spec constant; returns false for anything else.
	auto constant = [&](uint32_t id, uint32_t &value) {
		Iterator c = find_target(id);
		if (c.get_opcode() != OpConstant && c.get_opcode() != OpSpecConstant) return false;
		value = c[3];
		return true;
	};
	if (execution_model != ModelGLCompute) {
		log_error("ShaderSpirvWGSL::get_intrinsic_value(): unknown barrier outside a compute shader\n");
		return String();
	}
	// a control barrier and the memory barrier beside it are one barrier of
	// WGSL, which the control barrier writes
	Iterator partner = get_barrier_partner(it);
	bool control = it.get_opcode() == OpControlBarrier;
	uint32_t semantics = 0;
	uint32_t scope = 0;
	if (control) {
		uint32_t execution = 0;
		if (!constant(it[1], execution) || execution != ScopeWorkgroup || !constant(it[3], semantics)) {
			log_error("ShaderSpirvWGSL::get_intrinsic_value(): unknown ControlBarrier scope %u\n", execution);
			return String();
		}
		uint32_t more = 0;
		// The partner's semantics at word 2 join the control barrier's own.
		if (!partner.is_end() && constant(partner[2], more)) semantics |= more;
	} else {
		if (!constant(it[1], scope) || !constant(it[2], semantics)) {
			log_error("ShaderSpirvWGSL::get_intrinsic_value(): unknown MemoryBarrier operands\n");
			return String();
		}
		if (!partner.is_end()) return String();
		// every barrier of WGSL waits for the whole workgroup, which a
		// memory barrier alone does not
		log_error("ShaderSpirvWGSL::get_intrinsic_value(): unknown MemoryBarrier without a ControlBarrier\n");
		return String();
	}
	// Uniform memory maps to storageBarrier, image memory to textureBarrier, and workgroup memory,
	// or no listed class, to workgroupBarrier. The calls are joined by a semicolon, a newline and
	// a tab: uniform plus workgroup semantics give storageBarrier() then workgroupBarrier().
	uint32_t memory = semantics & (MemorySemanticsUniformMemory | MemorySemanticsWorkgroupMemory | MemorySemanticsImageMemory);
	if (memory == 0) memory = MemorySemanticsWorkgroupMemory;
	StringStack<64> ret;
	if (memory & MemorySemanticsUniformMemory) ret.append("storageBarrier()");
	if (memory & MemorySemanticsImageMemory) {
		if (!ret.empty()) ret.append(";\n\t");
		ret.append("textureBarrier()");
	}
	if ((memory & MemorySemanticsWorkgroupMemory) || ret.empty()) {
		if (!ret.empty()) ret.append(";\n\t");
		ret.append("workgroupBarrier()");
	}
	return String(static_cast<StringStack<64> &&>(ret));
}

// Writes subgroup and quad operations as WGSL subgroup calls and records that subgroups are used.
// The value operand is at word 4, or at word 5 for the group operations, whose word 4 holds the
// group operation. An opcode not handled, a quad broadcast from a non-constant lane and a swap
// direction above 2 are logged and refused.
String ShaderSpirvWGSL::get_subgroup_value(const Iterator &it) {
	int32_t op = it.get_opcode();
	uses_subgroups = true;
	auto operand = [&](uint32_t k) { return get_operand(it, k, false); };
	// WGSL's shuffles and broadcasts take no bools: they cross as u32 and
	// come back by a test against zero
	auto bool_components = [&]() -> uint32_t {
		return (get_target_base_type(it[1]).get_opcode() == OpTypeBool) ? get_target_components(it[4]) : 0;
	};
	// moved sends a bool operand as u32 components, and arrived turns the result back to bool per
	// component.
	auto moved = [&]() -> String {
		String value = operand(4);
		uint32_t components = bool_components();
		if (components == 0 || value.empty()) return value;
		if (components > 1) return String::format("vec%u<u32>(%s)", components, value.get());
		return String::format("u32(%s)", value.get());
	};
	auto arrived = [&](const String &text) -> String {
		uint32_t components = bool_components();
		if (components == 0) return text;
		if (components > 1) return String::format("vec%u<bool>(%s)", components, text.get());
		return String::format("bool(%s)", text.get());
	};
	auto group = [&](const char *name) -> String {
		uint32_t operation = it[4];
		const char *prefix = nullptr;
		switch (operation) {
			case GroupOperationReduce: prefix = ""; break;
			case GroupOperationInclusiveScan: prefix = "Inclusive"; break;
			case GroupOperationExclusiveScan: prefix = "Exclusive"; break;
		default: break;
		}
		// Scans are accepted only for Add and Mul, while a reduce takes any name. Example: an
		// inclusive scan of IAdd gives subgroupInclusiveAdd(x).
		bool scan_ok = strcmp(name, "Add") == 0 || strcmp(name, "Mul") == 0;
		if (prefix == nullptr || (*prefix && !scan_ok)) {
			log_error("ShaderSpirvWGSL::get_intrinsic_value(): unknown GroupOperation %u of subgroup %s\n", operation, name);
			return String();
		}
		String text = String::format("subgroup%s%s(%s)", prefix, name, operand(5).get());
		if (is_sign_cast_result(it)) return get_sign_cast_result(it, text);
		return text;
	};
	switch (op) {
		case OpGroupNonUniformElect: return String("subgroupElect()");
		case OpGroupNonUniformAll: return String::format("subgroupAll(%s)", operand(4).get());
		case OpGroupNonUniformAny: return String::format("subgroupAny(%s)", operand(4).get());
		case OpGroupNonUniformBroadcastFirst: return arrived(String::format("subgroupBroadcastFirst(%s)", moved().get()));
		case OpGroupNonUniformBroadcast: {
			Iterator lane = find_target(it[5]);
			// A constant lane uses subgroupBroadcast with a u32 literal. Any other lane goes
			// through subgroupShuffle, with a signed lane bitcast to u32.
			String id = (lane.get_opcode() == OpConstant) ? String::format("%uu", lane[3]) : String();
			if (id.empty()) return arrived(String::format("subgroupShuffle(%s, %s)", moved().get(), is_signed_type(get_target(it[5])[1]) ? get_sign_cast(get_target(it[5])[1], false, get_value(it[5], false)).get() : get_value(it[5], false).get()));
			return arrived(String::format("subgroupBroadcast(%s, %s)", moved().get(), id.get()));
		}
		case OpGroupNonUniformBallot: return String::format("subgroupBallot(%s)", operand(4).get());
		case OpGroupNonUniformShuffle:
		case OpGroupNonUniformShuffleXor:
		case OpGroupNonUniformShuffleUp:
		case OpGroupNonUniformShuffleDown: {
			// The names follow the four opcodes in order from OpGroupNonUniformShuffle, so op -
			// OpGroupNonUniformShuffle indexes them.
			static const char *const names[] = {"subgroupShuffle", "subgroupShuffleXor", "subgroupShuffleUp", "subgroupShuffleDown"};
			String lane = is_signed_type(get_target(it[5])[1]) ? get_sign_cast(get_target(it[5])[1], false, get_value(it[5], false)) : get_value(it[5], false);
			return arrived(String::format("%s(%s, %s)", names[op - OpGroupNonUniformShuffle], moved().get(), lane.get()));
		}
		case OpGroupNonUniformIAdd: case OpGroupNonUniformFAdd: return group("Add");
		case OpGroupNonUniformIMul: case OpGroupNonUniformFMul: return group("Mul");
		case OpGroupNonUniformSMin: case OpGroupNonUniformUMin: case OpGroupNonUniformFMin: return group("Min");
		case OpGroupNonUniformSMax: case OpGroupNonUniformUMax: case OpGroupNonUniformFMax: return group("Max");
		case OpGroupNonUniformBitwiseAnd: case OpGroupNonUniformLogicalAnd: return group("And");
		case OpGroupNonUniformBitwiseOr: case OpGroupNonUniformLogicalOr: return group("Or");
		case OpGroupNonUniformBitwiseXor: case OpGroupNonUniformLogicalXor: return group("Xor");
		case OpGroupNonUniformQuadBroadcast: {
			Iterator lane = find_target(it[5]);
			if (lane.get_opcode() != OpConstant) break;
			return arrived(String::format("quadBroadcast(%s, %uu)", moved().get(), lane[3]));
		}
		case OpGroupNonUniformQuadSwap: {
			Iterator direction = find_target(it[5]);
			static const char *const names[] = {"quadSwapX", "quadSwapY", "quadSwapDiagonal"};
			// Directions 0, 1 and 2 index the X, Y and diagonal swaps.
			if (direction.get_opcode() != OpConstant || direction[3] > 2) break;
			return arrived(String::format("%s(%s)", names[direction[3]], moved().get()));
		}
	}
	log_error("ShaderSpirvWGSL::get_intrinsic_value(): unknown subgroup opcode %u\n", static_cast<uint32_t>(op));
	return String();
}

} // namespace Vexa
