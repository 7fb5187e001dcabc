// The helper functions of an output: each is registered under a key, with a
// name that the namer reserved for it and a body that the backend writes, and
// each text is written once before the functions. The semantics helpers are
// the base's: the operations whose SPIR-V meaning no operator of a C-like
// language has, which each target spells through `get_semantic_helper_body`.
#include "shader/ShaderSpirv.h"
#include "shader/ShaderSpirvNumbers.h"

#include <initializer_list>

namespace Vexa {

const char *ShaderSpirv::get_semantic_helper_name(SemanticHelper kind) {
	static const char *const names[HelperCount] = {
		"_srem", "_smod", "_frem", "_fmod", "_fordne", "_funordeq", "_funordlt", "_funordgt", "_funordle", "_funordge", "_nmin", "_nmax",
	};
	return (kind < HelperCount) ? names[kind] : "";
}

String ShaderSpirv::get_semantic_helper_body(SemanticHelper, const String &, const String &, uint32_t, uint32_t) {
	return String();
}

const char *ShaderSpirv::get_semantic_helper_expression(SemanticHelper kind, bool &boolean) {
	boolean = false;
	switch (kind) {
		case HelperSRem: return "a - b * (a / b)";
		case HelperFRem: return "a - b * trunc(a / b)";
		case HelperFMod: return "a - b * floor(a / b)";
		default: break;
	}
	boolean = true;
	switch (kind) {
		case HelperFUnordLessThan: return "!(a >= b)";
		case HelperFUnordGreaterThan: return "!(a <= b)";
		case HelperFUnordLessThanEqual: return "!(a > b)";
		case HelperFUnordGreaterThanEqual: return "!(a < b)";
		default: break;
	}
	boolean = false;
	return nullptr;
}

String ShaderSpirv::use_semantic_helper(SemanticHelper kind, const String &type, uint32_t components, uint32_t operand_type) {
	if (kind >= HelperCount || type.empty()) return String();
	String name = namer.get_helper_name(String(get_semantic_helper_name(kind)));
	if (name.empty()) {
		log_internal_error("ShaderSpirv::use_semantic_helper()", "helper %u has no reserved name\n", static_cast<uint32_t>(kind));
		return String();
	}
	// one helper for each spelling of its operands' type, under one name
	// where the target overloads functions
	String key = String::format("%s(%s)", name.get(), type.get());
	name = get_overload_name(name, type);
	if (has_helper(key)) return name;
	String body = get_semantic_helper_body(kind, name, type, components, operand_type);
	if (body.empty()) return String();
	add_helper(key, body);
	return name;
}

String ShaderSpirv::get_overload_name(const String &name, const String &) {
	return name;
}

bool ShaderSpirv::add_helper(const String &key, const String &body, ShaderSpirvHelperRegistry::Kind kind, const Array<String> &calls) {
	return helpers.add(key, body, kind, calls);
}

String ShaderSpirv::get_inverse_body(uint32_t size, const InverseSpelling &spelling) {
	const char *t = spelling.matrix.get();
	auto scale = [&](const char *determinant) { return String::format(spelling.scale, determinant); };
	// one line of declarations of scalars, "name = value" each
	auto declare = [&](std::initializer_list<const char *> parts) {
		StringStack<64> line("\t");
		line.append(spelling.declare);
		bool first = true;
		for (const char *part : parts) {
			if (!first) line.append(spelling.next);
			first = false;
			line.append(part);
		}
		line.append(";\n");
		return String(static_cast<StringStack<64> &&>(line));
	};
	StringStack<64> body(spelling.head);
	if (size == 2) {
		body.append(String::format("\treturn %s(m[1][1], -m[0][1], -m[1][0], m[0][0]) %s;\n", t, scale("determinant(m)").get()));
	} else if (size == 3) {
		// the rows of the inverse are the cross products of the columns
		if (spelling.construct_columns) {
			const char *d = spelling.declare.get();
			body.append(String::format("\t%sa = m[0];\n\t%sb = m[1];\n\t%sc = m[2];\n", d, d, d));
			body.append(String::format("\t%st = transpose(%s(cross(b, c), cross(c, a), cross(a, b)));\n", d, t));
			body.append(String::format("\treturn t %s;\n", scale("dot(a, cross(b, c))").get()));
		} else {
			body.append(String::format("\t%s r;\n\tr[0] = cross(m[1], m[2]);\n\tr[1] = cross(m[2], m[0]);\n\tr[2] = cross(m[0], m[1]);\n", t));
			body.append(String::format("\treturn transpose(r) %s;\n", scale("dot(m[0], r[0])").get()));
		}
	} else {
		// the adjugate by 2x2 minors of the column pairs
		body.append(declare({"a00 = m[0][0]", "a01 = m[0][1]", "a02 = m[0][2]", "a03 = m[0][3]"}));
		body.append(declare({"a10 = m[1][0]", "a11 = m[1][1]", "a12 = m[1][2]", "a13 = m[1][3]"}));
		body.append(declare({"a20 = m[2][0]", "a21 = m[2][1]", "a22 = m[2][2]", "a23 = m[2][3]"}));
		body.append(declare({"a30 = m[3][0]", "a31 = m[3][1]", "a32 = m[3][2]", "a33 = m[3][3]"}));
		body.append(declare({"b00 = a00 * a11 - a01 * a10", "b01 = a00 * a12 - a02 * a10", "b02 = a00 * a13 - a03 * a10"}));
		body.append(declare({"b03 = a01 * a12 - a02 * a11", "b04 = a01 * a13 - a03 * a11", "b05 = a02 * a13 - a03 * a12"}));
		body.append(declare({"b06 = a20 * a31 - a21 * a30", "b07 = a20 * a32 - a22 * a30", "b08 = a20 * a33 - a23 * a30"}));
		body.append(declare({"b09 = a21 * a32 - a22 * a31", "b10 = a21 * a33 - a23 * a31", "b11 = a22 * a33 - a23 * a32"}));
		body.append(declare({"det = b00 * b11 - b01 * b10 + b02 * b09 + b03 * b08 - b04 * b07 + b05 * b06"}));
		body.append(String::format("\treturn %s(%s", t, spelling.break_return ? "\n\t\t" : ""));
		body.append("a11 * b11 - a12 * b10 + a13 * b09, a02 * b10 - a01 * b11 - a03 * b09, a31 * b05 - a32 * b04 + a33 * b03, a22 * b04 - a21 * b05 - a23 * b03,\n"
			"\t\ta12 * b08 - a10 * b11 - a13 * b07, a00 * b11 - a02 * b08 + a03 * b07, a32 * b02 - a30 * b05 - a33 * b01, a20 * b05 - a22 * b02 + a23 * b01,\n"
			"\t\ta10 * b10 - a11 * b08 + a13 * b06, a01 * b08 - a00 * b10 - a03 * b06, a30 * b04 - a31 * b02 + a33 * b00, a21 * b02 - a20 * b04 - a23 * b00,\n"
			"\t\ta11 * b07 - a10 * b09 - a12 * b06, a00 * b09 - a01 * b07 + a02 * b06, a31 * b01 - a30 * b03 - a32 * b00, a20 * b03 - a21 * b01 + a22 * b00)");
		body.append(String::format(" %s;\n", scale("det").get()));
	}
	body.append("}");
	body.append(spelling.tail);
	return String(static_cast<StringStack<64> &&>(body));
}

using namespace Spirv;

bool ShaderSpirv::get_semantic_kind(const Iterator &it, SemanticHelper &kind, uint32_t &type, bool &is_signed) const {
	// the operations that a C-like operator or function does otherwise:
	// comparisons that keep SPIR-V's answer for NaN (a C comparison is false
	// where an operand is NaN, and != true), remainders and modulos with
	// SPIR-V's signs ('%' and fmod truncate, and leave negative operands of
	// '%' undefined), and min and max that take the other operand of a NaN
	int32_t op = it.get_opcode();
	is_signed = false;
	type = it[1];
	switch (op) {
		case OpFOrdNotEqual: kind = HelperFOrdNotEqual; break;
		case OpFUnordEqual: kind = HelperFUnordEqual; break;
		case OpFUnordLessThan: kind = HelperFUnordLessThan; break;
		case OpFUnordGreaterThan: kind = HelperFUnordGreaterThan; break;
		case OpFUnordLessThanEqual: kind = HelperFUnordLessThanEqual; break;
		case OpFUnordGreaterThanEqual: kind = HelperFUnordGreaterThanEqual; break;
		case OpSRem: kind = HelperSRem; is_signed = true; return true;
		case OpSMod: kind = HelperSMod; is_signed = true; return true;
		case OpFRem: kind = HelperFRem; return true;
		case OpFMod: kind = HelperFMod; return true;
		case OpUMod:
			if (is_unsigned_type(it[1])) return false;
			kind = HelperSRem;
			return true;
		default:
			return false;
	}
	// a comparison's helper takes the operands' type
	type = find_target(it[3])[1];
	return true;
}

String ShaderSpirv::get_semantic_type(SemanticHelper, uint32_t type, bool is_signed) {
	if (policy->signed_semantic_types && get_target_base_type(type).get_opcode() == OpTypeInt) return get_integer_type(type, is_signed);
	return is_signed ? get_integer_type(type, true) : get_type(type, nullptr);
}

String ShaderSpirv::get_semantic_call(SemanticHelper, const String &name, uint32_t, const String &arguments) {
	return String::format("%s(%s)", name.get(), arguments.get());
}

String ShaderSpirv::get_semantic_operation(const Iterator &it) {
	SemanticHelper kind = HelperCount;
	uint32_t type = 0;
	bool is_signed = false;
	if (!get_semantic_kind(it, kind, type, is_signed)) return String();
	Iterator shape = get_target_type(it[1]);
	uint32_t components = (shape.get_opcode() == OpTypeVector) ? shape[3] : 1;
	String name = use_semantic_helper(kind, get_semantic_type(kind, type, is_signed), components, type);
	if (name.empty()) return String();
	return get_semantic_call(kind, name, it[1], String("%l, %r"));
}

bool ShaderSpirv::is_semantic_operation(const Iterator &it) {
	return !get_semantic_operation(it).empty();
}

String ShaderSpirv::get_semantic_external(const Iterator &it) {
	// NMin, NMax and NClamp give the other operand where one is NaN; C-like
	// min, max and clamp leave that undefined. Both helpers come together,
	// as NClamp takes both.
	const String *set = imports.get(it[3]);
	uint32_t number = it[4];
	if (set == nullptr || *set != "GLSL.std.450" || (number != GLSLstd450NMin && number != GLSLstd450NMax && number != GLSLstd450NClamp) ||
		it.get_size() < (number == GLSLstd450NClamp ? 8u : 7u)) {
		return String();
	}
	Iterator shape = get_target_type(it[1]);
	uint32_t components = (shape.get_opcode() == OpTypeVector) ? shape[3] : 1;
	String nmin = use_semantic_helper(HelperNMin, get_semantic_type(HelperNMin, it[1], false), components, it[1]);
	String nmax = use_semantic_helper(HelperNMax, get_semantic_type(HelperNMax, it[1], false), components, it[1]);
	if (nmin.empty() || nmax.empty()) return String();
	String x = get_value(it[5], false);
	String y = get_value(it[6], false);
	if (number == GLSLstd450NMin) return get_semantic_call(HelperNMin, nmin, it[1], x + ", " + y);
	if (number == GLSLstd450NMax) return get_semantic_call(HelperNMax, nmax, it[1], x + ", " + y);
	return get_semantic_call(HelperNMin, nmin, it[1], get_semantic_call(HelperNMax, nmax, it[1], x + ", " + y) + ", " + get_value(it[7], false));
}

} // namespace Vexa
