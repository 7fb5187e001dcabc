// The helper functions of an output: each is registered under a key, with a
// name that the namer reserved for it and a body that the backend writes, and
// each text is written once before the functions. The semantics helpers are
// the base's: the operations whose SPIR-V meaning no operator of a C-like
// language has, which each target spells through `get_semantic_helper_body`.
#include "shader/ShaderSpirv.h"
#include "shader/ShaderSpirvNumbers.h"

namespace Vexa {

const char *ShaderSpirv::get_semantic_helper_name(SemanticHelper kind) {
	static const char *const names[HelperCount] = {
		"_srem", "_smod", "_frem", "_fmod", "_fordne", "_funordeq", "_funordlt", "_funordgt", "_funordle", "_funordge", "_nmin", "_nmax",
	};
	return (kind < HelperCount) ? names[kind] : "";
}

String ShaderSpirv::get_semantic_helper_body(SemanticHelper, const String &, const String &, uint32_t) {
	return String();
}

String ShaderSpirv::use_semantic_helper(SemanticHelper kind, const String &type, uint32_t components) {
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
	String body = get_semantic_helper_body(kind, name, type, components);
	if (body.empty()) return String();
	add_helper(key, body);
	return name;
}

String ShaderSpirv::get_overload_name(const String &name, const String &) {
	return name;
}

bool ShaderSpirv::add_helper(const String &key, const String &body) {
	if (has_helper(key)) return false;
	helper_keys.insert(key);
	helper_bodies.insert(body);
	return true;
}

String ShaderSpirv::get_helper_definitions() const {
	String ret;
	for (auto it = helper_bodies.begin(); it != helper_bodies.end(); ++it) ret.append(it->key);
	return ret;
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
	String name = use_semantic_helper(kind, get_semantic_type(kind, type, is_signed), components);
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
	String nmin = use_semantic_helper(HelperNMin, get_semantic_type(HelperNMin, it[1], false), components);
	String nmax = use_semantic_helper(HelperNMax, get_semantic_type(HelperNMax, it[1], false), components);
	if (nmin.empty() || nmax.empty()) return String();
	String x = get_value(it[5], false);
	String y = get_value(it[6], false);
	if (number == GLSLstd450NMin) return get_semantic_call(HelperNMin, nmin, it[1], x + ", " + y);
	if (number == GLSLstd450NMax) return get_semantic_call(HelperNMax, nmax, it[1], x + ", " + y);
	return get_semantic_call(HelperNMin, nmin, it[1], get_semantic_call(HelperNMax, nmax, it[1], x + ", " + y) + ", " + get_value(it[7], false));
}

} // namespace Vexa
