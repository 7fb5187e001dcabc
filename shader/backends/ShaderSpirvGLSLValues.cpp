// GLSL values: float constants GLSL reads back to the same bits, operators on
// vectors, the remainders with SPIR-V's signs, float comparisons that keep
// SPIR-V's answer for NaN, integer casts in GLSL's type names,
// reinterpretations of bits, built-in names of the GL extensions, combined textures with their pragma
// lines, the texture and image calls in GLSL's argument order, and atomics.
#include "shader/backends/ShaderSpirvGLSL.h"
#include "shader/ShaderSpirvImages.h"
#include "shader/ShaderSpirvNumbers.h"

#include <cstring>

namespace Vexa {

using namespace Spirv;

namespace {

// the bit width and component count of a scalar or vector of numbers
bool numeric_shape(const ShaderSpirv &spirv, uint32_t type, int32_t &op, uint32_t &count, uint32_t &width, bool &is_signed) {
	ShaderSpirv::Iterator it = spirv.get_target_type(type);
	count = 1;
	if (it.get_opcode() == OpTypeVector) {
		count = it[3];
		it = spirv.get_target_type(it[2]);
	}
	op = it.get_opcode();
	// Word 2 is the bit width of both OpTypeInt and OpTypeFloat, and word 3 an int's signedness:
	// "ivec2" gives count 2, width 32, signed; a bool leaves op as OpTypeBool and returns false.
	width = it[2];
	is_signed = op == OpTypeInt && it[3] != 0;
	return op == OpTypeInt || op == OpTypeFloat;
}

} // namespace

// Writes a float constant that GLSL reads back to the same bits. get_float_digits gives digits for
// finite values and nothing for the rest; 32-bit digits stand bare, 64-bit ones take the "lf"
// suffix, and 16-bit ones are wrapped in float16_t().
String ShaderSpirvGLSL::get_float_constant(uint32_t type, uint32_t width, uint64_t bits) {
	String digits = get_float_digits(width, bits);
	StringStack<64> ret;
	if (!digits.empty()) {
		if (width == 32) return digits;
		if (width == 64) {
			ret.append(digits);
			ret.append("lf");
			return String(static_cast<StringStack<64> &&>(ret));
		}
		ret.append("float16_t(");
		ret.append(digits);
		ret.append(')');
		return String(static_cast<StringStack<64> &&>(ret));
	}
	// infinities and NaNs by their bits
	if (width == 64) {
		// packDouble2x32 takes the low 32 bits first and the high 32 bits second, so the two words
		// are split out in that order.
		return String::format("packDouble2x32(uvec2(0x%xu, 0x%xu))", static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32));
	}
	if (width == 16) {
		// A 16-bit value is rebuilt as a 32-bit float with the same sign, an all-ones exponent and
		// its ten mantissa bits at the top of the 23, then narrowed: half 0x7e00 has mantissa
		// 0x200, shifted to 0x400000, giving 0x7fc00000.
		uint32_t sign = static_cast<uint32_t>((bits >> 15) & 1u) << 31;
		uint32_t mantissa = static_cast<uint32_t>(bits & 0x3ffu) << 13;
		return String::format("float16_t(uintBitsToFloat(0x%xu))", sign | 0x7f800000u | mantissa);
	}
	(void)type;
	return String::format("uintBitsToFloat(0x%xu)", static_cast<uint32_t>(bits));
}

// Writes an OpBitcast between a scalar and a 2-component vector of half its width, of 64 or 32
// bits in all, in either direction. The result is the wide side when it is a scalar, and the
// operand otherwise; shapes whose total bits differ are errors.
String ShaderSpirvGLSL::get_bit_cast(uint32_t type, uint32_t operand_type, const String &value) {
	int32_t rop = 0, oop = 0;
	uint32_t rcount = 0, rwidth = 0, ocount = 0, owidth = 0;
	bool rsigned = false, osigned = false;
	if (!numeric_shape(*this, type, rop, rcount, rwidth, rsigned) || !numeric_shape(*this, operand_type, oop, ocount, owidth, osigned) ||
		rcount * rwidth != ocount * owidth) {
		log_error("ShaderSpirvGLSL::get_intrinsic_value(): unknown opcode %u\n", static_cast<uint32_t>(OpBitcast));
		return String();
	}
	StringStack<64> ret;
	// one wide scalar and two narrow components meet in the narrow
	// components' unsigned form
	bool wide_result = rcount == 1;
	uint32_t wide_width = wide_result ? rwidth : owidth;
	uint32_t narrow_count = wide_result ? ocount : rcount;
	// Only pairs pass: a u64 from a u16v4 has a narrow count of 4 and is an error, and so is a
	// scalar of the operand's own width, whose narrow count is 1.
	if (narrow_count != 2 || (wide_width != 64 && wide_width != 32)) {
		log_error("ShaderSpirvGLSL::get_intrinsic_value(): unknown bit cast of %u to %u components\n", ocount, rcount);
		return String();
	}
	if (wide_width == 64) {
		String pair;
		if (wide_result) {
			// the operand as uvec2
			if (oop == OpTypeFloat) pair = String::format("floatBitsToUint(%s)", value.get());
			else if (osigned) pair = String::format("uvec2(%s)", value.get());
			else pair = value;
			// A double from a signed ivec2 becomes packDouble2x32(uvec2(v)); an int64_t result
			// wraps packUint2x32's uint64_t in int64_t().
			if (rop == OpTypeFloat) return String::format("packDouble2x32(%s)", pair.get());
			if (rsigned) return String::format("int64_t(packUint2x32(%s))", pair.get());
			return String::format("packUint2x32(%s)", pair.get());
		}
		// The reverse splits the 64-bit value into a uvec2 first, then reinterprets it as the
		// result needs: a double to vec2 is uintBitsToFloat(unpackDouble2x32(d)).
		if (oop == OpTypeFloat) pair = String::format("unpackDouble2x32(%s)", value.get());
		else if (osigned) pair = String::format("unpackUint2x32(uint64_t(%s))", value.get());
		else pair = String::format("unpackUint2x32(%s)", value.get());
		if (rop == OpTypeFloat) return String::format("uintBitsToFloat(%s)", pair.get());
		if (rsigned) return String::format("ivec2(%s)", pair.get());
		return pair;
	}
	String word;
	if (wide_result) {
		// For 32 bits the halves are 16-bit: an f16vec2 packs with packFloat2x16 and an i16vec2
		// with packInt2x16, whose int is made a uint, so the word is a uint before the result's
		// type is applied.
		if (oop == OpTypeFloat) word = String::format("packFloat2x16(%s)", value.get());
		else if (osigned) word = String::format("uint(packInt2x16(%s))", value.get());
		else word = String::format("packUint2x16(%s)", value.get());
		if (rop == OpTypeFloat) return String::format("uintBitsToFloat(%s)", word.get());
		if (rsigned) return String::format("int(%s)", word.get());
		return word;
	}
	// The reverse makes the 32-bit operand a uint and unpacks it; the signed unpack takes an int,
	// hence int() around the word: a float to i16vec2 is unpackInt2x16(int(floatBitsToUint(f))).
	if (oop == OpTypeFloat) word = String::format("floatBitsToUint(%s)", value.get());
	else if (osigned) word = String::format("uint(%s)", value.get());
	else word = value;
	if (rop == OpTypeFloat) return String::format("unpackFloat2x16(%s)", word.get());
	if (rsigned) return String::format("unpackInt2x16(int(%s))", word.get());
	return String::format("unpackUint2x16(%s)", word.get());
}

// Uses GLSL's constructor cast with the integer type name of the requested signedness: to_signed
// on a uvec3 type gives "ivec3(value)".
String ShaderSpirvGLSL::get_sign_cast(uint32_t type, bool to_signed, const String &value) {
	return String::format("%s(%s)", get_integer_type_name(type, to_signed).get(), value.get());
}

// Maps a SPIR-V built-in to its GL name, adding the extensions it needs; built-ins not handled
// here take the base's name.
String ShaderSpirvGLSL::get_builtin_name(uint32_t builtin) {
	switch (builtin) {
		case BuiltInVertexIndex:
			return String("gl_VertexID");
		case BuiltInInstanceIndex:
			// in GL the instance index does not hold the base instance; core
			// ES draws have none
			if (is_es()) return String("gl_InstanceID");
			// On desktop the instance index is rebuilt as gl_InstanceID plus the draw's base
			// instance, through GL_ARB_shader_draw_parameters.
			add_extension("GL_ARB_shader_draw_parameters");
			return String("(gl_InstanceID + gl_BaseInstanceARB)");
		case BuiltInBaseVertex:
		case BuiltInBaseInstance:
		case BuiltInDrawIndex:
			// The base vertex, base instance and draw index take the ARB names on both targets;
			// only desktop adds the extension here.
			if (!is_es()) add_extension("GL_ARB_shader_draw_parameters");
			return String(builtin == BuiltInBaseVertex ? "gl_BaseVertexARB" : builtin == BuiltInBaseInstance ? "gl_BaseInstanceARB" : "gl_DrawIDARB");
		case BuiltInFragStencilRef:
			return String("gl_FragStencilRefARB");
		case BuiltInBaryCoord:
			return String("gl_BaryCoordNV");
		case BuiltInBaryCoordNoPersp:
			return String("gl_BaryCoordNoPerspNV");
		case BuiltInVertexId:
		case BuiltInInstanceId:
			// GL's own numbers are no Vulkan built-ins
			break;
		// The subgroup built-ins take the base's names after the switch; get_variable_value adds
		// their extensions.
		case BuiltInSubgroupSize: case BuiltInNumSubgroups: case BuiltInSubgroupId: case BuiltInSubgroupLocalInvocationId: case BuiltInSubgroupEqMask: case BuiltInSubgroupGeMask: case BuiltInSubgroupGtMask: case BuiltInSubgroupLeMask: case BuiltInSubgroupLtMask:
			break;
		default:
			return ShaderSpirv::get_builtin_name(builtin);
	}
	// Only VertexId and InstanceId are errors; the subgroup cases fall through to the base name.
	if (builtin == BuiltInVertexId || builtin == BuiltInInstanceId) {
		log_error("ShaderSpirvGLSL::get_builtin_name(): unknown builtin %u\n", builtin);
		return String();
	}
	return ShaderSpirv::get_builtin_name(builtin);
}

String ShaderSpirvGLSL::get_decoration_name(uint32_t decoration) {
	// nonuniform_written is set as a side effect of every request for the NonUniform decoration's
	// name; the name itself is the base's.
	if (decoration == DecorationNonUniform) nonuniform_written = true;
	return ShaderSpirv::get_decoration_name(decoration);
}

// Returns a format of the operation with %l and %r standing for the operands. Semantic helpers
// come first; then vectors of comparisons and logical operations take GLSL's calls, and everything
// else, scalars included, goes to the base.
String ShaderSpirvGLSL::get_binary_name(const Iterator &it) {
	int32_t op = it.get_opcode();
	Iterator result = get_target_type(it[1]);
	bool vector = result.get_opcode() == OpTypeVector;
	uint32_t n = vector ? result[3] : 1;
	// GLSL's == < > <= >= (equal, lessThan, ...) are false where an operand
	// is NaN, != (notEqual) is true, '%' of negative operands is undefined
	// and mod is the floored modulo: the base calls the helpers of the other
	// comparisons and remainders
	String semantic = get_semantic_operation(it);
	if (!semantic.empty()) return semantic;
	// in() tests the opcode against the range from OpLogicalEqual to OpFUnordGreaterThanEqual; an
	// opcode of the range that no case lists falls through to the base.
	if (vector && in(op, OpLogicalEqual, OpFUnordGreaterThanEqual)) {
		switch (op) {
			case OpLogicalEqual: case OpIEqual: case OpFOrdEqual: return String("equal(%l, %r)");
			case OpLogicalNotEqual: case OpINotEqual: case OpFUnordNotEqual: return String("notEqual(%l, %r)");
			// GLSL's | and & take no bvec, so a 3-component OR becomes "bvec3(uvec3(%l) |
			// uvec3(%r))"; the doubled percent signs come out of format as single ones.
			case OpLogicalOr: return String::format("bvec%u(uvec%u(%%l) | uvec%u(%%r))", n, n, n);
			case OpLogicalAnd: return String::format("bvec%u(uvec%u(%%l) & uvec%u(%%r))", n, n, n);
			case OpUGreaterThan: case OpSGreaterThan: case OpFOrdGreaterThan: return String("greaterThan(%l, %r)");
			case OpUGreaterThanEqual: case OpSGreaterThanEqual: case OpFOrdGreaterThanEqual: return String("greaterThanEqual(%l, %r)");
			case OpULessThan: case OpSLessThan: case OpFOrdLessThan: return String("lessThan(%l, %r)");
			case OpULessThanEqual: case OpSLessThanEqual: case OpFOrdLessThanEqual: return String("lessThanEqual(%l, %r)");
		}
	}
	return ShaderSpirv::get_binary_name(it);
}

// Writes the GLSL function of a semantic helper named f over operand type t with n components.
// FMod has none, and a kind with no body here and no expression from
// get_semantic_helper_expression is an internal error.
String ShaderSpirvGLSL::get_semantic_helper_body(SemanticHelper kind, const String &name, const String &type, uint32_t n, uint32_t) {
	const char *t = type.get();
	const char *f = name.get();
	bool vector = n > 1;
	switch (kind) {
		case HelperSMod:
			if (!vector) {
				// SPIR-V's SMod takes the divisor's sign: with truncating division, a = -7 and b =
				// 3 give r = -7 - 3 * (-2) = -1, and since r and b differ in sign the result is r
				// + b = 2.
				return String::format("%s %s(%s a, %s b) {\n\t%s r = a - b * (a / b);\n\treturn (r != 0 && ((r < 0) != (b < 0))) ? r + b : r;\n}\n", t, f, t, t, t);
			}
			// The vector form builds the per-component condition with uvec & because bvec has no
			// &, then mix with a bvec picks r + b where the condition is set.
			return String::format("%s %s(%s a, %s b) {\n\t%s r = a - b * (a / b);\n\tbvec%u fix = bvec%u(uvec%u(notEqual(r, %s(0))) & uvec%u(notEqual(lessThan(r, %s(0)), lessThan(b, %s(0)))));\n\treturn mix(r, r + b, fix);\n}\n",
				t, f, t, t, t, n, n, n, t, n, t, t);
		case HelperFMod:
			// GLSL's mod is the floor modulo already
			return String();
		case HelperFOrdNotEqual:
		case HelperFUnordEqual:
		case HelperFUnordLessThan:
		case HelperFUnordGreaterThan:
		case HelperFUnordLessThanEqual:
		case HelperFUnordGreaterThanEqual: {
			String body;
			// OrdNotEqual is true only where a < b or a > b, so it is false for NaN; UnordEqual is
			// its negation, true for NaN.
			if (kind == HelperFOrdNotEqual || kind == HelperFUnordEqual) {
				String either = vector ? String::format("bvec%u(uvec%u(lessThan(a, b)) | uvec%u(greaterThan(a, b)))", n, n, n) : String("a < b || a > b");
				if (kind == HelperFOrdNotEqual) body = either;
				else body = vector ? String::format("not(%s)", either.get()) : String::format("!(%s)", either.get());
			} else {
				// Each unordered comparison is the negation of the opposite ordered one, so it is
				// true for NaN: UnordLessThan is !(a >= b). The tables are indexed by kind -
				// HelperFUnordLessThan, so the four kinds must follow one another in the enum as
				// LessThan, GreaterThan, LessThanEqual, GreaterThanEqual.
				static const char *const negated[] = {">=", "<=", ">", "<"};
				static const char *const negated_calls[] = {"greaterThanEqual", "lessThanEqual", "greaterThan", "lessThan"};
				uint32_t at = static_cast<uint32_t>(kind - HelperFUnordLessThan);
				body = vector ? String::format("not(%s(a, b))", negated_calls[at]) : String::format("!(a %s b)", negated[at]);
			}
			String result_type = vector ? String::format("bvec%u", n) : String("bool");
			return String::format("%s %s(%s a, %s b) {\n\treturn %s;\n}\n", result_type.get(), f, t, t, body.get());
		}
		case HelperNMin:
		case HelperNMax:
			// NMin and NMax return the other operand where one is NaN: for a = NaN and b = 2 the
			// outer mix takes b, and with both NaN the result is b, a NaN.
			return String::format("%s %s(%s a, %s b) {\n\treturn mix(mix(%s(a, b), a, isnan(b)), b, isnan(a));\n}\n", t, f, t, t, kind == HelperNMin ? "min" : "max");
		default:
			break;
	}
	// the remainders: every comparison has its form above
	bool boolean = false;
	if (const char *expression = get_semantic_helper_expression(kind, boolean)) {
		// Expression helpers return the operand type, not bool.
		return String::format("%s %s(%s a, %s b) {\n\treturn %s;\n}\n", t, f, t, t, expression);
	}
	log_internal_error("ShaderSpirvGLSL::get_semantic_helper_body()", "helper %s has no GLSL body\n", f);
	return String();
}

String ShaderSpirvGLSL::get_semantic_type(SemanticHelper, uint32_t type, bool is_signed) {
	// Signed helper types take the signed integer spelling of the type, the others its GLSL name.
	return is_signed ? get_integer_type_name(type, true) : get_type(type, nullptr);
}

bool ShaderSpirvGLSL::is_call_form(const Iterator &it) {
	// the forms of `get_binary_name` that are calls: the float comparisons
	// that keep SPIR-V's answer for NaN, the operations on vectors of
	// comparisons and conditions, and the remainders through helpers
	int32_t op = it.get_opcode();
	bool vector = get_target_type(it[1]).get_opcode() == OpTypeVector;
	// This must agree with get_binary_name's vector branch, whose forms are all calls; scalar
	// forms are decided by the base.
	if (vector && is_binary_opcode(op) && in(op, OpLogicalEqual, OpFUnordGreaterThanEqual)) return true;
	return ShaderSpirv::is_call_form(it);
}

void ShaderSpirvGLSL::set_value_table() {
	// The rows send each opcode to its member function; the static array is built once and shared
	// by every instance.
	static const ValueRow rows[] = {
		get_value_row(OpUndef, &ShaderSpirvGLSL::get_undefined_value),
		get_value_row(OpVariable, &ShaderSpirvGLSL::get_variable_value),
		get_value_row(OpAccessChain, &ShaderSpirvGLSL::get_chain_value),
		get_value_row(OpInBoundsAccessChain, &ShaderSpirvGLSL::get_chain_value),
		get_value_row(OpLoad, &ShaderSpirvGLSL::get_load_value),
		get_value_row(OpSNegate, &ShaderSpirvGLSL::get_negation_value),
		get_value_row(OpNot, &ShaderSpirvGLSL::get_negation_value),
		get_value_row(OpSpecConstantComposite, &ShaderSpirvGLSL::get_composite_constant_value),
		get_value_row(OpSpecConstantOp, &ShaderSpirvGLSL::get_operation_constant_value),
		get_value_row(OpConstant, &ShaderSpirvGLSL::get_constant_value),
		get_value_row(OpSpecConstant, &ShaderSpirvGLSL::get_constant_value),
	};
	set_value_rules(rows);
}

// Writes a variable's value: variables without BuiltIn take the base's form, and built-ins take
// GL's name, adding subgroup extensions, and are converted where the module reads them in the
// other signedness from GLSL's type.
String ShaderSpirvGLSL::get_variable_value(const Iterator &it, uint32_t id, bool parenthesize) {
	// built-ins by GL's names, whatever the module calls them
	const uint32_t *builtin = (id < records.size()) ? records[id].decorations.get(DecorationBuiltIn) : nullptr;
	if (builtin == nullptr) return get_base_value(it, id, parenthesize);
	check_scope(id);
	switch (*builtin) {
		case BuiltInSampleMask:
			// A sample mask read as an input is gl_SampleMaskIn; an output keeps the name from
			// get_builtin_name.
			if (records[id].storage == StorageInput) return String("gl_SampleMaskIn");
			break;
		case BuiltInSubgroupSize: case BuiltInNumSubgroups: case BuiltInSubgroupId: case BuiltInSubgroupLocalInvocationId:
			add_extension("GL_KHR_shader_subgroup_basic");
			break;
		case BuiltInSubgroupEqMask: case BuiltInSubgroupGeMask: case BuiltInSubgroupGtMask: case BuiltInSubgroupLeMask: case BuiltInSubgroupLtMask:
			add_extension("GL_KHR_shader_subgroup_ballot");
			break;
	}
	// a geometry shader reads the primitive's number by a name of its
	// own: gl_PrimitiveID is the one it writes
	bool primitive_in = *builtin == BuiltInPrimitiveId && execution_model == ModelGeometry && records[id].storage == StorageInput;
	String name = primitive_in ? String("gl_PrimitiveIDIn") : get_builtin_name(*builtin);
	// GLSL's built-ins have types of their own; the module may read
	// the same bits in the other signedness
	bool glsl_signed = false;
	bool glsl_unsigned = false;
	switch (*builtin) {
		case BuiltInVertexId: case BuiltInInstanceId: case BuiltInPrimitiveId: case BuiltInInvocationId: case BuiltInLayer: case BuiltInViewportIndex: case BuiltInPatchVertices: case BuiltInSampleId: case BuiltInSampleMask: case BuiltInVertexIndex: case BuiltInInstanceIndex: case BuiltInBaseVertex: case BuiltInBaseInstance: case BuiltInDrawIndex:
			glsl_signed = true;
			break;
		case BuiltInNumWorkgroups: case BuiltInWorkgroupSize: case BuiltInWorkgroupId: case BuiltInLocalInvocationId: case BuiltInGlobalInvocationId: case BuiltInLocalInvocationIndex: case BuiltInSubgroupSize: case BuiltInNumSubgroups: case BuiltInSubgroupId: case BuiltInSubgroupLocalInvocationId: case BuiltInSubgroupEqMask: case BuiltInSubgroupGeMask: case BuiltInSubgroupGtMask: case BuiltInSubgroupLeMask: case BuiltInSubgroupLtMask:
			glsl_unsigned = true;
			break;
	}
	// The scalar of the variable's type decides the mismatch: gl_VertexID, an int, read as a uint
	// input gives "uint(gl_VertexID)". An output or an array cannot be converted in place and is
	// an error.
	uint32_t scalar = get_target_base_type(id)[1];
	bool mismatch = (glsl_signed && is_unsigned_type(scalar)) || (glsl_unsigned && is_signed_type(scalar));
	if (mismatch) {
		Iterator type = get_target_type(id);
		if (records[id].storage != StorageInput || is_array_opcode(type.get_opcode())) {
			log_error("ShaderSpirvGLSL::get_value(): unknown type of builtin %s\n", name.get());
			return String();
		}
		return String::format("%s(%s)", get_type(id, nullptr).get(), name.get());
	}
	return name;
}

// Rewrites access chains into GL's per-vertex arrays and into the invocation's own control point;
// other chains take the base's form.
String ShaderSpirvGLSL::get_chain_value(const Iterator &it, uint32_t id, bool parenthesize) {
	// the variable of an array of vertices, through copies of its pointer
	uint32_t variable = get_pointer_base(it[3]);
	if (it.get_size() > 4 && is_vertex_builtin_array(variable)) {
		// gl_in[i].gl_Position, gl_out[i].gl_Position
		const uint32_t *builtin = records[variable].decorations.get(DecorationBuiltIn);
		// An index that is the invocation's own is written gl_InvocationID; the rest of the
		// indices, from word 5, apply to the array's element type.
		String index = is_invocation_index(it[4]) ? String("gl_InvocationID") : get_value(it[4], false);
		String base = String::format("%s[%s].%s", records[variable].storage == StorageInput ? "gl_in" : "gl_out", index.get(), get_builtin_name(*builtin).get());
		return get_access_indices(it, 5, get_target_type(get_target_type(variable)[2]), base);
	}
	if (it.get_size() > 4 && is_control_point_output(variable) && is_invocation_index(it[4])) {
		// GLSL knows the invocation's own vertex by the built-in's name only
		String base = String::format("%s[gl_InvocationID]", get_value(variable, false).get());
		return get_access_indices(it, 5, get_target_type(get_target_type(variable)[2]), base);
	}
	return get_base_value(it, id, parenthesize);
}

// A load of a patch vertex array is written as an array constructor of its elements, so the
// whole-array value has the module's length: with a constant length of 3 it is the type and array
// suffix followed by "(v[0], v[1], v[2])".
String ShaderSpirvGLSL::get_load_value(const Iterator &it, uint32_t id, bool parenthesize) {
	uint32_t variable = get_pointer_base(it[3]);
	if (!is_patch_vertex_array(variable)) return get_base_value(it, id, parenthesize);
	// the module's vertices, out of GLSL's gl_MaxPatchVertices
	Iterator length = get_target(get_target_type(variable)[3]);
	String name = get_value(variable, false);
	StringStack<64> ret(get_type(it[1], nullptr));
	ret.append(get_array_suffix(it[1]));
	ret.append('(');
	// Word 3 of an OpConstant is its value; the constructor stops at 32 elements, and a length
	// that is not an OpConstant gives an empty constructor.
	for (uint32_t k = 0; length.get_opcode() == OpConstant && k < length[3] && k < 32; k++) {
		if (k) ret.append(", ");
		ret.append(String::format("%s[%u]", name.get(), k));
	}
	ret.append(')');
	return String(static_cast<StringStack<64> &&>(ret));
}

// The counterpart of get_load_value: only a load of a patch vertex array, which that function
// rewrites, is not used in place.
bool ShaderSpirvGLSL::loads_in_place(const Iterator &load) {
	return !is_patch_vertex_array(get_pointer_base(load[3]));
}

String ShaderSpirvGLSL::get_composite_constant_value(const Iterator &, uint32_t id, bool) {
	// the default values, or the built-in the composite stands for
	return get_initializer(id);
}

String ShaderSpirvGLSL::get_constant_value(const Iterator &it, uint32_t id, bool parenthesize) {
	// 16-bit integers have no literals of their own
	Iterator type = get_target_type(it[1]);
	if (type.get_opcode() == OpTypeInt && type[2] == 16) {
		// Wraps the base's literal in int16_t() or uint16_t() according to the type's sign word.
		return String::format("%s(%s)", type[3] ? "int16_t" : "uint16_t", get_base_value(it, id, false).get());
	}
	return get_base_value(it, id, parenthesize);
}

// Rewrites GLSL.std.450 instructions whose GLSL forms differ in shape or types: the structure
// forms of modf and frexp, frexp and ldexp with unsigned exponents, findLSB and findMSB with
// unsigned results and, on ES, interpolation of a component. The rest go to the base.
String ShaderSpirvGLSL::get_external_value(const Iterator &it, bool parenthesize) {
	const String *set = imports.get(it[3]);
	if (set && *set == "GLSL.std.450" && (it[4] == GLSLstd450ModfStruct || it[4] == GLSLstd450FrexpStruct)) {
		// the forms that return a structure: a helper fills one through
		// GLSL's function, which gives the second member by a parameter
		const char *name = (it[4] == GLSLstd450ModfStruct) ? "ModfStruct" : "FrexpStruct";
		Iterator structure = get_target_type(it[1]);
		uint32_t id = structure[1];
		// The result must be a structure of exactly two members (4 words: opcode, id and two
		// member types), with a value operand at word 5.
		if (it.get_size() < 6 || structure.get_opcode() != OpTypeStruct || structure.get_size() != 4 || id >= members.size() || members[id].size() != 2) {
			log_error("ShaderSpirvGLSL::get_external_value(): unknown instruction %s\n", name);
			return String();
		}
		Iterator part = get_target_base_type(structure[3]);
		bool exponent_cast = false;
		if (it[4] == GLSLstd450FrexpStruct) {
			// GLSL's exponents are 32-bit ints
			if (part.get_opcode() != OpTypeInt || part[2] != 32) {
				log_error("ShaderSpirvGLSL::get_external_value(): unknown instruction %s of %u-bit exponents\n", name, part[2]);
				return String();
			}
			// A signed 32-bit exponent is filled directly through frexp's out parameter; an
			// unsigned one needs a temporary int and a conversion.
			exponent_cast = part[3] == 0;
		}
		String type = get_type(it[1], nullptr);
		String value_type = get_type(structure[2], nullptr);
		if (type.empty() || value_type.empty()) return String();
		const char *call = (it[4] == GLSLstd450ModfStruct) ? "modf" : "frexp";
		const String &first = members[id][0].name;
		const String &second = members[id][1].name;
		// a helper of the family of its call, named after the structure it fills
		String helper_name = namer.get_helper_name(String::format("_%s_%s", call, type.get()));
		if (helper_name.empty()) {
			log_internal_error("ShaderSpirvGLSL::get_external_value()", "no helper name for %s\n", call);
			return String();
		}
		String helper;
		if (exponent_cast) {
			String exponent = get_integer_type_name(structure[3], true);
			helper = String::format("%s %s(%s x) {\n\t%s r;\n\t%s e;\n\tr.%s = %s(x, e);\n\tr.%s = %s(e);\n\treturn r;\n}\n", type.get(), helper_name.get(),
				value_type.get(), type.get(), exponent.get(), first.get(), call, second.get(), get_type(structure[3], nullptr).get());
		} else {
			// The direct form passes the second member as the call's out parameter: "r.a = modf(x,
			// r.b)".
			helper = String::format("%s %s(%s x) {\n\t%s r;\n\tr.%s = %s(x, r.%s);\n\treturn r;\n}\n", type.get(), helper_name.get(), value_type.get(),
				type.get(), first.get(), call, second.get());
		}
		add_helper(helper_name, helper);
		return String::format("%s(%s)", helper_name.get(), get_value(it[5], false).get());
	}
	if (set && *set == "GLSL.std.450" && it[4] == GLSLstd450Frexp && it.get_size() > 6) {
		// frexp writes 32-bit int exponents: a helper converts them for the
		// unsigned exponent that the pointer operand may lead to
		uint32_t exponent = get_target_type(it[6])[1];
		// Word 6 is the exponent pointer; its pointee's scalar must be a 32-bit int, and only the
		// unsigned case needs the helper below, while a signed one takes the base's form.
		Iterator part = get_target_base_type(it[6]);
		if (part.get_opcode() != OpTypeInt || part[2] != 32) {
			log_error("ShaderSpirvGLSL::get_external_value(): unknown instruction Frexp of %u-bit exponents\n", part.get_opcode() == OpTypeInt ? part[2] : 0u);
			return String();
		}
		if (part[3] == 0) {
			String type = get_type(it[1], nullptr);
			String exponent_type = get_type(exponent, nullptr);
			if (type.empty() || exponent_type.empty()) return String();
			String name = namer.get_helper_name(String::format("_frexp_%s_%s", type.get(), exponent_type.get()));
			if (name.empty()) {
				log_internal_error("ShaderSpirvGLSL::get_external_value()", "no helper name for frexp\n");
				return String();
			}
			// The helper calls frexp into a signed temporary and hands it back converted to the
			// unsigned exponent type through its out parameter.
			add_helper(name, String::format("%s %s(%s x, out %s e) {\n\t%s i;\n\t%s r = frexp(x, i);\n\te = %s(i);\n\treturn r;\n}\n", type.get(),
				name.get(), type.get(), exponent_type.get(), get_integer_type_name(exponent, true).get(), type.get(), exponent_type.get()));
			return String::format("%s(%s, %s)", name.get(), get_value(it[5], false).get(), get_value(it[6], false).get());
		}
	}
	// findLSB and findMSB return ints, so an unsigned result wraps the call: "uint(findLSB(x))".
	if (set && *set == "GLSL.std.450" && (it[4] == GLSLstd450FindILsb || it[4] == GLSLstd450FindSMsb || it[4] == GLSLstd450FindUMsb) && is_unsigned_type(it[1])) {
		// findLSB and findMSB give ints
		return String::format("%s(%s)", get_type(it[1], nullptr).get(), ShaderSpirv::get_external_value(it, false).get());
	}
	if (set && *set == "GLSL.std.450" && (it[4] == GLSLstd450InterpolateAtCentroid || it[4] == GLSLstd450InterpolateAtSample || it[4] == GLSLstd450InterpolateAtOffset) && is_es() && it.get_size() > 5) {
		// ES interpolates whole variables or array elements: a component
		// is taken of the interpolated vector, the same value
		Iterator chain = find_target(it[5]);
		// Only chains of array or vector element steps pass; a chain through a structure member is
		// an error.
		if ((chain.get_opcode() == OpAccessChain || chain.get_opcode() == OpInBoundsAccessChain) && chain.get_size() > 4) {
			ChainPath path;
			bool ok = resolve_chain(chain, path, chain.get_size() - 1);
			for (uint32_t s = 0; s < path.steps.size() && ok; s++) ok = path.steps[s].kind == ChainStep::Element || path.steps[s].kind == ChainStep::RuntimeElement;
			if (!ok) {
				log_error("ShaderSpirvGLSL::get_external_value(): unknown interpolant %s\n", records[chain[3]].name.get());
				return String();
			}
			Iterator type = get_target_type(path.get_type());
			if (type.get_opcode() == OpTypeVector) {
				// The indices before the last one name a whole vector, which is interpolated, and
				// the last index is then applied to the call's result: for a component of color[2]
				// the call interpolates color[2] and then takes that component.
				String interpolant = get_access_indices(chain, 4, get_target_type(chain[3]), get_value(chain[3], false), chain.get_size() - 1);
				StringStack<64> call(it[4] == GLSLstd450InterpolateAtCentroid ? "interpolateAtCentroid(" : it[4] == GLSLstd450InterpolateAtSample ? "interpolateAtSample(" : "interpolateAtOffset(");
				call.append(interpolant);
				if (it[4] != GLSLstd450InterpolateAtCentroid && it.get_size() > 6) {
					call.append(", ");
					call.append(get_value(it[6], false));
				}
				call.append(')');
				return get_access_indices(chain, chain.get_size() - 1, type, String(static_cast<StringStack<64> &&>(call)));
			}
			// A structure as the last container is an error; other types fall through to the base.
			if (type.get_opcode() == OpTypeStruct) {
				log_error("ShaderSpirvGLSL::get_external_value(): unknown interpolant %s\n", records[chain[3]].name.get());
				return String();
			}
		}
	}
	// GLSL's ldexp takes int exponents, so an unsigned exponent is converted through
	// get_signed_coordinate.
	if (set && *set == "GLSL.std.450" && it[4] == GLSLstd450Ldexp && it.get_size() > 6 && is_unsigned_type(get_target_type(it[6])[1])) {
		// ldexp takes int exponents
		return String::format("ldexp(%s, %s)", get_value(it[5], false).get(), get_signed_coordinate(it[6]).get());
	}
	return ShaderSpirv::get_external_value(it, parenthesize);
}

String ShaderSpirvGLSL::get_null_value(uint32_t type_id) {
	Iterator type = get_target_type(type_id);
	// 16-bit integers have no literals, so their zero is a constructor.
	if (type.get_opcode() == OpTypeInt && type[2] == 16) return String(type[3] ? "int16_t(0)" : "uint16_t(0u)");
	return ShaderSpirv::get_null_value(type_id);
}


// Converts unsigned integers to int or ivecN, which GLSL's texel, level, sample, offset and
// bit-field arguments take; floats and signed values are returned unchanged, and a uvec2 becomes
// "ivec2(c)".
String ShaderSpirvGLSL::get_signed_coordinate(uint32_t id) {
	String value = get_value(id, false);
	if (!is_unsigned_type(get_target_type(id)[1])) return value;
	uint32_t n = get_target_components(id);
	if (n == 1) return String::format("int(%s)", value.get());
	return String::format("ivec%u(%s)", n, value.get());
}

// Counts the coordinate components GLSL takes for an image: a sampled cube array takes 4
// (direction plus layer), while a storage cube array takes 3, its layer and face sharing the third
// component. An unlisted dimension gives 0, or 1 if arrayed.
uint32_t ShaderSpirvGLSL::get_coordinate_count(const Iterator &image, bool storage) {
	uint32_t count = 0;
	switch (image[3]) {
		case Dim1D: case DimBuffer: count = 1; break;
		case Dim2D: case DimRect: case DimSubpassData: count = 2; break;
		case Dim3D: count = 3; break;
		case DimCube: count = 3; break;
	}
	if (image[5] != 0 && !(storage && image[3] == DimCube)) count++;
	return count;
}

String ShaderSpirvGLSL::get_image_value(const Iterator &it, bool parenthesize) {
	int32_t op = it.get_opcode();
	if (op == OpSampledImage) {
		if (resource_uses.is_sampled(it[2])) pair_texture_sampler("ShaderSpirvGLSL::get_image_value()", it, bindings, pragmas);
		return get_value(it[3], parenthesize);
	}
	return get_image_call(it);
}

// Finds the image type behind the operand, decides shadow and comparison, checks that a compared
// parameter is declared depth, then sends queries, storage reads and writes, and sampling to their
// own writers.
String ShaderSpirvGLSL::get_image_call(const Iterator &it) {
	int32_t op = it.get_opcode();
	// the image type behind the instruction's image operand
	uint32_t image_operand = (op == OpImageWrite) ? it[1] : it[3];
	// OpImageWrite has no result, so its image operand was word 1; every other image instruction
	// has it at word 3.
	Iterator image = get_target_type(image_operand);
	if (image.get_opcode() == OpTypeSampledImage) image = get_target_type(image[2]);
	if (image.get_opcode() != OpTypeImage) {
		log_error("ShaderSpirvGLSL::get_image_value(): unknown image of opcode %u\n", static_cast<uint32_t>(op));
		return String();
	}
	uint32_t texture = find_texture_variable(image_operand);
	bool shadow = is_shadow_texture(texture, image);
	bool compares = ShaderSpirvImages::is_depth_comparison(op);
	uint32_t source = image_operand;
	// Walks back through up to 8 OpSampledImage and OpImage links to the value they start from,
	// whose own type gives the depth word for the check below.
	for (uint32_t steps = 0; steps < 8; steps++) {
		Iterator from = get_target(source);
		if (from.get_opcode() != OpSampledImage && from.get_opcode() != OpImage) break;
		source = from[3];
	}
	Iterator source_type = get_target_type(source);
	if (source_type.get_opcode() == OpTypeSampledImage) source_type = get_target_type(source_type[2]);
	// With no texture variable found (0), a depth comparison needs the starting type to be
	// declared depth (1), since the GL shadow type comes from the declaration.
	if (compares && texture == 0 && source_type[4] != 1) {
		// a parameter whose texture is not declared as a depth texture
		log_error("ShaderSpirvGLSL::get_image_value(): unknown depth comparison of a texture parameter\n");
		return String();
	}
	switch (op) {
		case OpImageQuerySizeLod:
		case OpImageQuerySize:
		case OpImageQueryLod:
		case OpImageQueryLevels:
		case OpImageQuerySamples:
			return get_image_query_call(it, image);
		case OpImageRead:
		case OpImageWrite:
			return get_storage_image_call(it);
	}
	return get_image_sample_call(it, image, shadow, compares);
}

// Writes size, level-of-detail, level-count and sample-count queries, converting GLSL's int
// results to the module's unsigned types.
String ShaderSpirvGLSL::get_image_query_call(const Iterator &it, const Iterator &image) {
	int32_t op = it.get_opcode();
	bool es = is_es();
	uint32_t dim = image[3];
	auto components = [&](uint32_t type) { return get_target_components(type); };
	switch (op) {
		case OpImageQuerySizeLod:
		case OpImageQuerySize: {
			bool sampled = image[7] == 1;
			String call = String::format("%s(%s", sampled ? "textureSize" : "imageSize", get_value(it[3], false).get());
			StringStack<64> text(call);
			// OpImageQuerySizeLod passes its level; a plain OpImageQuerySize of a sampled,
			// non-buffer, single-sample image has no level to give textureSize and is an error.
			if (op == OpImageQuerySizeLod) {
				text.append(", ");
				text.append(get_signed_coordinate(it[4]));
			} else if (sampled && dim != DimBuffer && image[6] == 0) {
				log_error("ShaderSpirvGLSL::get_image_value(): unknown size query without a level\n");
				return String();
			}
			text.append(')');
			if (is_unsigned_type(it[1])) {
				uint32_t n = components(it[1]);
				return n == 1 ? String::format("uint(%s)", text.get()) : String::format("uvec%u(%s)", n, text.get());
			}
			return String(static_cast<StringStack<64> &&>(text));
		}
		case OpImageQueryLod:
		case OpImageQueryLevels:
		case OpImageQuerySamples: {
			// textureQueryLod, textureQueryLevels and the sample counts are not on ES.
			if (es) {
				log_error("ShaderSpirvGLSL::get_image_value(): unknown opcode %u\n", static_cast<uint32_t>(op));
				return String();
			}
			const char *name = (op == OpImageQueryLod) ? "textureQueryLod" : (op == OpImageQueryLevels) ? "textureQueryLevels" : (image[7] == 1 ? "textureSamples" : "imageSamples");
			StringStack<64> text(name);
			text.append('(');
			text.append(get_value(it[3], false));
			if (op == OpImageQueryLod) {
				// the coordinate of the image's dimensions, without a layer
				uint32_t needed = (image[3] == Dim1D) ? 1 : (image[3] == Dim2D || image[3] == DimRect) ? 2 : 3;
				// The coordinate is cut to the dimension's components, so a cube coordinate of 4
				// becomes "(c).xyz". textureQueryLod returns a vec2, so only the other two queries
				// are wrapped in uint.
				uint32_t count = components(it[4]);
				if (count < needed) {
					log_error("ShaderSpirvGLSL::get_image_value(): unknown coordinate of %u components\n", count);
					return String();
				}
				static const char *const swizzles[] = {"", ".x", ".xy", ".xyz"};
				text.append(", ");
				text.append(count > needed ? String::format("(%s)%s", get_value(it[4], false).get(), swizzles[needed]) : get_value(it[4], false));
			}
			text.append(')');
			if (op != OpImageQueryLod && is_unsigned_type(it[1])) return String::format("uint(%s)", text.get());
			return String(static_cast<StringStack<64> &&>(text));
		}
	}
	return String();
}

// Writes imageLoad and imageStore with signed coordinates, a sample where the operands give one,
// and the swizzle or texel width that the module's types need.
String ShaderSpirvGLSL::get_storage_image_call(const Iterator &it) {
	int32_t op = it.get_opcode();
	auto components = [&](uint32_t type) { return get_target_components(type); };
	// a storage image takes a sample, and the memory model's operands, which
	// change nothing here
	auto storage_sample = [&](uint32_t index, StringStack<64> &text) {
		ImageOperands operands = ImageOperands::read(it, index);
		// Any mask bit but those cleared here, or an incomplete operand list, is an error.
		if ((operands.mask & ~0x40u & ~0xf00u) || !operands.complete) {
			log_error("ShaderSpirvGLSL::get_image_value(): unknown image operands %u\n", operands.mask);
			return false;
		}
		if (operands.sample) {
			text.append(", ");
			text.append(get_signed_coordinate(operands.sample));
		}
		return true;
	};
	switch (op) {
		case OpImageRead: {
			StringStack<64> text("imageLoad(");
			text.append(get_value(it[3], false));
			text.append(", ");
			text.append(get_signed_coordinate(it[4]));
			if (!storage_sample(5, text)) return String();
			text.append(')');
			// imageLoad returns 4 components, so a 2-component result takes ".xy".
			uint32_t n = components(it[1]);
			if (n < 4) text.append(n == 1 ? ".x" : n == 2 ? ".xy" : ".xyz");
			return String(static_cast<StringStack<64> &&>(text));
		}
		case OpImageWrite: {
			StringStack<64> text("imageStore(");
			text.append(get_value(it[1], false));
			text.append(", ");
			text.append(get_signed_coordinate(it[2]));
			if (!storage_sample(4, text)) return String();
			// imageStore takes a 4-component texel, and a narrower one is an error.
			if (components(it[3]) != 4) {
				log_error("ShaderSpirvGLSL::get_image_value(): unknown texel of %u components\n", components(it[3]));
				return String();
			}
			text.append(", ");
			text.append(get_value(it[3], false));
			text.append(')');
			return String(static_cast<StringStack<64> &&>(text));
		}
	}
	return String();
}

// Writes sampling, fetch and gather calls: it checks the operands, cuts the coordinate, folds a
// depth reference in, composes the name from texture or textureProj with Lod, Grad and Offset(s),
// and passes the arguments in GLSL's order.
String ShaderSpirvGLSL::get_image_sample_call(const Iterator &it, const Iterator &image, bool shadow, bool compares) {
	int32_t op = it.get_opcode();
	uint32_t dim = image[3];
	bool arrayed = image[5] != 0;
	auto components = [&](uint32_t type) { return get_target_components(type); };
	StringStack<64> ret;
	bool fetch = op == OpImageFetch;
	bool gather = op == OpImageGather || op == OpImageDrefGather;
	bool proj = in(op, OpImageSampleProjImplicitLod, OpImageSampleProjDrefExplicitLod);
	bool dref = compares;
	if (!fetch && !gather && !in(op, OpImageSampleImplicitLod, OpImageSampleProjDrefExplicitLod)) {
		log_error("ShaderSpirvGLSL::get_image_value(): unknown opcode %u\n", static_cast<uint32_t>(op));
		return String();
	}
	if (fetch && shadow) {
		log_error("ShaderSpirvGLSL::get_image_value(): unknown fetch of a depth texture\n");
		return String();
	}
	// the image operands
	ImageOperands operands = ImageOperands::read(it, dref || (op == OpImageGather) ? 6 : 5);
	// Dref instructions and OpImageGather have an extra word at 5 (the reference or the
	// component), so their operands were read from word 6.
	uint32_t mask = operands.mask;
	uint32_t bias = operands.bias, lod = operands.lod, dx = operands.grad_x, dy = operands.grad_y, offsets = operands.const_offsets, sample = operands.sample;
	bool constant_offset = (mask & ImageOperandsConstOffset) != 0;
	uint32_t offset = (mask & ImageOperandsOffset) ? operands.offset : operands.const_offset;
	if (mask & ~(0x7fu | 0xf00u)) {
		log_error("ShaderSpirvGLSL::get_image_value(): unknown image operands %u\n", mask);
		return String();
	}
	if (!operands.complete) {
		log_error("ShaderSpirvGLSL::get_image_value(): unknown image operands %u\n", mask);
		return String();
	}
	// A non-constant offset is only taken by gathers; any other non-constant offset is an error.
	if (offset && !constant_offset && !gather) {
		log_error("ShaderSpirvGLSL::get_image_value(): unknown non-constant offset\n");
		return String();
	}
	String sampler = get_value(it[3], false);
	String coordinate = fetch ? get_signed_coordinate(it[4]) : get_value(it[4], false);
	uint32_t coordinate_count = components(it[4]);
	// SPIR-V lets a coordinate have more components than the image takes;
	// GLSL takes exactly its own
	uint32_t needed = get_coordinate_count(image, false) + (proj ? 1 : 0);
	// A 2D texture sampled with a vec3 coordinate needs 2 components, so the coordinate becomes
	// "(c).xy"; textureProj needs one more, for q.
	if (coordinate_count < needed) {
		log_error("ShaderSpirvGLSL::get_image_value(): unknown coordinate of %u components\n", coordinate_count);
		return String();
	}
	if (coordinate_count > needed) {
		static const char *const swizzles[] = {"", ".x", ".xy", ".xyz"};
		coordinate = String::format("(%s)%s", coordinate.get(), swizzles[needed]);
		coordinate_count = needed;
	}
	String reference = dref ? get_value(it[5], false) : String();
	// GLSL puts the reference into the coordinate, but for cube-map arrays
	// and gathers
	bool separate_reference = dref && (gather || (dim == DimCube && arrayed));
	// Outside textureProj, an explicit level or gradient with a reference is rejected on a cube,
	// and an explicit level without gradients on an arrayed texture.
	if (dref && (lod || dx) && !proj && (dim == DimCube || (arrayed && dx == 0))) {
		// GLSL has no textureLod of cube or array shadow samplers
		log_error("ShaderSpirvGLSL::get_image_value(): unknown depth comparison with an explicit level\n");
		return String();
	}
	if (dref && !separate_reference) {
		if (!fold_depth_reference(it, image, proj, coordinate_count, reference, coordinate)) return String();
	}
	StringStack<64> name;
	if (fetch) {
		name.append("texelFetch");
	} else if (gather) {
		name.append("textureGather");
	} else {
		name.append(proj ? "textureProj" : "texture");
		if (lod) name.append("Lod");
		if (dx) name.append("Grad");
	}
	// A projective sample with an explicit level and a constant offset is named
	// "textureProjLodOffset".
	if (offsets) name.append("Offsets");
	else if (offset) name.append("Offset");
	ret.append(name);
	ret.append('(');
	ret.append(sampler);
	ret.append(", ");
	ret.append(coordinate);
	if (separate_reference) {
		ret.append(", ");
		ret.append(reference);
	}
	// texelFetch takes a level for a non-buffer single-sample image and a sample for a
	// multisampled one; a buffer takes neither.
	if (fetch) {
		if (dim != DimBuffer && image[6] == 0) {
			if (!lod) {
				log_error("ShaderSpirvGLSL::get_image_value(): unknown fetch without a level\n");
				return String();
			}
			ret.append(", ");
			ret.append(get_signed_coordinate(lod));
		} else if (image[6] != 0) {
			if (!sample) {
				log_error("ShaderSpirvGLSL::get_image_value(): unknown fetch without a sample\n");
				return String();
			}
			ret.append(", ");
			ret.append(get_signed_coordinate(sample));
		}
	} else if (lod) {
		ret.append(", ");
		ret.append(get_value(lod, false));
	}
	if (dx) {
		ret.append(", ");
		ret.append(get_value(dx, false));
		ret.append(", ");
		ret.append(get_value(dy, false));
	}
	if (offset) {
		ret.append(", ");
		ret.append(get_signed_coordinate(offset));
	}
	if (offsets) {
		ret.append(", ");
		ret.append(get_value(offsets, false));
	}
	// The gather component comes after the offsets; OpImageDrefGather has its reference there
	// instead, already passed above.
	if (op == OpImageGather) {
		// the component, which GLSL takes last
		ret.append(", ");
		ret.append(get_signed_coordinate(it[5]));
	}
	if (bias) {
		// bias is the last argument of texture and textureProj; fetches and gathers have none, so
		// there it is an error.
		if (gather || fetch) {
			log_error("ShaderSpirvGLSL::get_image_value(): unknown bias\n");
			return String();
		}
		ret.append(", ");
		ret.append(get_value(bias, false));
	}
	ret.append(')');
	uint32_t n = components(it[1]);
	// A shadow call returns a single float, so only non-depth results are swizzled down to the
	// module's width.
	if (!dref && n < 4) ret.append(n == 1 ? ".x" : n == 2 ? ".xy" : ".xyz");
	return String(static_cast<StringStack<64> &&>(ret));
}

// Puts the reference into the coordinate as GLSL's shadow samplers take it, returning false after
// logging for shapes it cannot write.
bool ShaderSpirvGLSL::fold_depth_reference(const Iterator &it, const Iterator &image, bool proj, uint32_t coordinate_count, const String &reference,
	String &coordinate) {
	uint32_t dim = image[3];
	bool arrayed = image[5] != 0;
	if (proj) {
		// textureProj of a 2D shadow sampler takes vec4(s, t, ref, q): a coordinate (s, t, q) of a
		// 2D non-arrayed texture becomes "vec4(p.xy, ref, p.z)".
		if (dim != Dim2D || arrayed || coordinate_count != 3) {
			log_error("ShaderSpirvGLSL::get_image_value(): unknown projective depth comparison\n");
			return false;
		}
		String pqr = get_value(it[4], true);
		coordinate = String::format("vec4(%s.xy, %s, %s.z)", pqr.get(), reference.get(), pqr.get());
	} else {
		// Outside textureProj the reference goes after the coordinate, so 4 components leave no
		// room: a 2D coordinate gives "vec3(c, ref)", and a one-dimensional one "vec3(c, 0.0,
		// ref)".
		if (coordinate_count >= 4) {
			log_error("ShaderSpirvGLSL::get_image_value(): unknown depth comparison of %u coordinates\n", coordinate_count);
			return false;
		}
		// a one-dimensional shadow sampler reads its reference from z
		if (dim == Dim1D && !arrayed) coordinate = String::format("vec3(%s, 0.0, %s)", coordinate.get(), reference.get());
		else coordinate = String::format("vec%u(%s, %s)", coordinate_count + 1, coordinate.get(), reference.get());
	}
	return true;
}

// Writes the GLSL forms of atomics, derivatives, conversions, bit operations, subgroup calls and
// bit casts that differ from the base's, and rejects what GLSL lacks; the rest go to the base.
String ShaderSpirvGLSL::get_intrinsic_value(const Iterator &it, bool parenthesize) {
	int32_t op = it.get_opcode();
	// Gives the atomic's first arguments and sets name: a texel pointer becomes image, coordinate
	// and, for a multisampled image, sample, under imageAtomicAdd; any other pointer stays as is,
	// under atomicAdd.
	auto pointer_text = [&](String &name) {
		Iterator pointer = get_target(it[3]);
		if (pointer.get_opcode() != OpImageTexelPointer) {
			name = "atomicAdd";
			return get_value(it[3], false);
		}
		name = "imageAtomicAdd";
		StringStack<64> args(get_value(pointer[3], false));
		args.append(", ");
		args.append(get_signed_coordinate(pointer[4]));
		Iterator image = get_target_type(pointer[3]);
		if (image.get_opcode() == OpTypeImage && image[6] != 0) {
			args.append(", ");
			args.append(get_signed_coordinate(pointer[5]));
		}
		return String(static_cast<StringStack<64> &&>(args));
	};
	switch (op) {
		case OpAtomicLoad:
		case OpAtomicIIncrement:
		case OpAtomicIDecrement: {
			if (get_target_base_type(it[1]).get_opcode() != OpTypeInt) break;
			bool is_unsigned = is_unsigned_type(it[1]);
			String name;
			String args = pointer_text(name);
			// Load, increment and decrement are written as adds: a uint load gives "atomicAdd(p,
			// 0u)", a uint decrement "atomicAdd(p, 0xffffffffu)", which wraps to one less, and an
			// int decrement adds -1.
			const char *value = (op == OpAtomicLoad) ? "0" : (op == OpAtomicIIncrement) ? "1" : (is_unsigned ? "0xffffffff" : "-1");
			return String::format("%s(%s, %s%s)", name.get(), args.get(), value, is_unsigned ? "u" : "");
		}
		case OpAtomicISub: {
			String name;
			String args = pointer_text(name);
			// a negation or a negative literal after the minus would make "--"
			return String::format("%s(%s, -(%s))", name.get(), args.get(), get_value(it[6], false).get());
		}
		case OpAtomicStore: {
			// a store: an exchange whose result is not used
			Iterator pointer = get_target(it[1]);
			// Word 1 is the store's pointer and word 4 its value.
			if (pointer.get_opcode() == OpImageTexelPointer) {
				StringStack<64> text("imageAtomicExchange(");
				text.append(get_value(pointer[3], false));
				text.append(", ");
				text.append(get_signed_coordinate(pointer[4]));
				text.append(", ");
				text.append(get_value(it[4], false));
				text.append(')');
				return String(static_cast<StringStack<64> &&>(text));
			}
			return String::format("atomicExchange(%s, %s)", get_value(it[1], false).get(), get_value(it[4], false).get());
		}
		case OpDPdxFine: case OpDPdyFine: case OpFwidthFine: case OpDPdxCoarse: case OpDPdyCoarse: case OpFwidthCoarse:
			// Fine and coarse derivatives are not on ES; desktop takes the base's form.
			if (is_es()) {
				log_error("ShaderSpirvGLSL::get_intrinsic_value(): unknown opcode %u\n", static_cast<uint32_t>(op));
				return String();
			}
			break;
		case OpConvertFToS:
			// a negative value converts to a signed integer, whose bits are the result
			if (is_unsigned_type(it[1])) {
				// The float converts to the signed type first, and a sign cast gives its bits as
				// the unsigned result: -1.0 gives uint(int(-1.0)).
				String value = String::format("%s(%s)", get_integer_type_name(it[1], true).get(), get_value(it[3], false).get());
				return get_sign_cast(it[1], false, value);
			}
			break;
		// An unsigned result wraps the int call: "uint(bitCount(x))", and likewise uvecN.
		case OpBitCount:
			// bitCount gives ints whatever it counts
			if (is_unsigned_type(it[1])) return String::format("%s(bitCount(%s))", get_type(it[1], nullptr).get(), get_value(it[3], false).get());
			break;
		case OpLogicalNot:
			// GLSL's ! takes only a scalar bool; vectors take the base's form.
			if (get_target_type(it[1]).get_opcode() != OpTypeVector) return String::format("!%s", get_value(it[3], true).get());
			break;
		case OpBitFieldInsert:
		case OpBitFieldSExtract:
		case OpBitFieldUExtract: {
			// GLSL takes the offset and the count as int
			uint32_t first = (op == OpBitFieldInsert) ? 5 : 4;
			// Insert has base and insert at words 3 and 4, so offset and count are 5 and 6; the
			// extracts have offset and count at 4 and 5.
			StringStack<64> text(op == OpBitFieldInsert ? "bitfieldInsert(" : "bitfieldExtract(");
			for (uint32_t k = 3; k < first && k < it.get_size(); k++) {
				text.append(get_operand(it, k, false));
				text.append(", ");
			}
			text.append(get_signed_coordinate(it[first]));
			text.append(", ");
			text.append(get_signed_coordinate(it[first + 1]));
			text.append(')');
			String call(static_cast<StringStack<64> &&>(text));
			if (is_sign_cast_result(it)) return get_sign_cast_result(it, call);
			return call;
		}
		case OpSubgroupBallot:
			// ballotARB gives a uint64_t; the module's ballot is a uvec4
			add_extension("GL_KHR_shader_subgroup_ballot");
			return String::format("subgroupBallot(%s)", get_value(it[3], false).get());
		case OpGroupNonUniformBroadcast: {
			// GLSL broadcasts from a constant invocation; any other is a shuffle
			if (it.get_size() > 5 && get_target(it[5]).get_opcode() != OpConstant) {
				// The shuffle takes the value (word 4) and the invocation id (word 5); a broadcast
				// from an OpConstant takes the base's form.
				add_extension("GL_KHR_shader_subgroup_shuffle");
				return String::format("subgroupShuffle(%s, %s)", get_value(it[4], false).get(), get_value(it[5], false).get());
			}
			break;
		}
		case OpBitcast: {
			int32_t rop = 0, oop = 0;
			uint32_t rcount = 0, rwidth = 0, ocount = 0, owidth = 0;
			bool rsigned = false, osigned = false;
			uint32_t operand_type = get_target(it[3])[1];
			// Same-shape casts between floats and integers of 64 or 16 bits take GLSL's named
			// functions: an f64 to i64 is doubleBitsToInt64, a u16 to f16 uint16BitsToFloat16.
			// 32-bit casts and casts between integers of the other sign go to the base.
			if (numeric_shape(*this, it[1], rop, rcount, rwidth, rsigned) && numeric_shape(*this, operand_type, oop, ocount, owidth, osigned) &&
				rcount == ocount && rwidth == owidth && rwidth != 32 && rop != oop) {
				const char *name = nullptr;
				if (rwidth == 64) name = (oop == OpTypeFloat) ? (rsigned ? "doubleBitsToInt64" : "doubleBitsToUint64") : (osigned ? "int64BitsToDouble" : "uint64BitsToDouble");
				else if (rwidth == 16) name = (oop == OpTypeFloat) ? (rsigned ? "float16BitsToInt16" : "float16BitsToUint16") : (osigned ? "int16BitsToFloat16" : "uint16BitsToFloat16");
				if (name) return String::format("%s(%s)", name, get_value(it[3], false).get());
			}
			break;
		}
	}
	if (op == OpAtomicFAddEXT) {
		// GL adds floats of 32 and 64 bits through an extension; ES has none
		uint32_t width = get_target_base_type(it[1])[2];
		// The float width comes from the result's base type; the extension is used for 32 and 64
		// bits, on desktop only.
		if (is_es() || (width != 32 && width != 64)) {
			log_error("ShaderSpirvGLSL::get_intrinsic_value(): unknown float atomic opcode %u of %u-bit floats\n", static_cast<uint32_t>(op), width);
			return String();
		}
		add_extension("GL_EXT_shader_atomic_float");
		return ShaderSpirv::get_intrinsic_value(it, parenthesize);
	}
	if (in(op, OpAtomicLoad, OpAtomicXor)) {
		// Of the atomics from OpAtomicLoad to OpAtomicXor, only store and exchange take floats; a
		// float load, add or compare-exchange is an error.
		if (op != OpAtomicStore && get_target_base_type(it[1]).get_opcode() == OpTypeFloat && op != OpAtomicExchange) {
			log_error("ShaderSpirvGLSL::get_intrinsic_value(): unknown float atomic opcode %u\n", static_cast<uint32_t>(op));
			return String();
		}
	}
	return ShaderSpirv::get_intrinsic_value(it, parenthesize);
}

} // namespace Vexa
