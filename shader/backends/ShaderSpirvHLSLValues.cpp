// HLSL values: float literals with their suffixes and infinities by their
// bits, constructors that HLSL has not (a vector of one repeated scalar, a
// structure) as make_ functions, constant arrays as static const globals,
// the interface members through _IN and _OUT, the members of constant
// buffers as the global names they are, products through mul() with the
// operands swapped (HLSL's matrices are the module's transposed), and the
// operations whose SPIR-V meaning HLSL's operators lack through helpers.
#include "shader/backends/ShaderSpirvHLSL.h"
#include "shader/ShaderSpirvNumbers.h"

#include <cstring>

namespace Vexa {

using namespace Spirv;

bool ShaderSpirvHLSL::is_named_value(const Iterator &it) {
	// an array made of values has braces for its text, which stand in a
	// declaration alone
	if (it.get_opcode() == OpCompositeConstruct && get_target_type(it[1]).get_opcode() == OpTypeArray) return true;
	// a load from a buffer reads memory each time its text stands: once
	// where it is read more than once, or where it reads a structure or a
	// matrix through a function
	if (it.get_opcode() == OpLoad && it.get_size() >= 4 && is_storage_buffer(find_root_variable(it[3]))) {
		int32_t type = get_target_type(it[1]).get_opcode();
		return type == OpTypeStruct || type == OpTypeMatrix || (it[2] < uses.size() && uses[it[2]] > 1);
	}
	return false;
}

String ShaderSpirvHLSL::get_float_constant(uint32_t, uint32_t width, uint64_t bits) {
	String digits = get_float_digits(width, bits);
	if (!digits.empty()) {
		if (width == 32) return digits + "f";
		if (width == 64) return digits + "L";
		return String::format(is_dxil() ? "half(%sf)" : "min16float(%sf)", digits.get());
	}
	// infinities and NaN by their bits: HLSL has no literal for them
	if (width == 64) return String::format("asdouble(0x%xu, 0x%xu)", static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32));
	if (width == 16) {
		uint32_t sign = static_cast<uint32_t>((bits >> 15) & 1u) << 31;
		uint32_t mantissa = static_cast<uint32_t>(bits & 0x3ffu) << 13;
		return String::format(is_dxil() ? "half(asfloat(0x%xu))" : "min16float(asfloat(0x%xu))", sign | 0x7f800000u | mantissa);
	}
	return String::format("asfloat(0x%xu)", static_cast<uint32_t>(bits));
}

String ShaderSpirvHLSL::get_sign_cast(uint32_t type, bool to_signed, const String &value) {
	Iterator scalar = get_target_base_type(type);
	if (scalar[2] == 32) return String::format(to_signed ? "asint(%s)" : "asuint(%s)", value.get());
	// a conversion of the same width keeps the bits
	Iterator shape = get_target_type(type);
	uint32_t count = (shape.get_opcode() == OpTypeVector) ? shape[3] : 1;
	const char *name = nullptr;
	if (scalar[2] == 16) name = is_dxil() ? (to_signed ? "int16_t" : "uint16_t") : (to_signed ? "min16int" : "min16uint");
	else if (scalar[2] == 64) name = to_signed ? "int64_t" : "uint64_t";
	if (name == nullptr) {
		log_error("ShaderSpirvHLSL::get_value(): unknown integer width %u\n", scalar[2]);
		return String();
	}
	if (count > 1) return String::format("%s%u(%s)", name, count, value.get());
	return String::format("%s(%s)", name, value.get());
}

String ShaderSpirvHLSL::get_bit_cast(uint32_t type, uint32_t operand_type, const String &value) {
	Iterator result = get_target_type(type);
	Iterator operand = get_target_type(operand_type);
	(void)value;
	log_error("ShaderSpirvHLSL::get_intrinsic_value(): unknown bit cast of %u to %u components\n", operand.get_opcode() == OpTypeVector ? operand[3] : 1u,
		result.get_opcode() == OpTypeVector ? result[3] : 1u);
	return String();
}

String ShaderSpirvHLSL::get_null_value(uint32_t type_id) {
	Iterator type = get_target_type(type_id);
	String zero = get_scalar_zero(type, "0ll", "0ull");
	if (!zero.empty()) return zero;
	switch (type.get_opcode()) {
		case OpTypeFloat:
			return get_float_constant(type[1], type[2], 0);
		case OpTypeVector:
		case OpTypeMatrix:
		case OpTypeStruct: {
			String name = get_type(type_id, nullptr);
			if (name.empty()) return String();
			return String::format("((%s)0)", name.get());
		}
		case OpTypeArray:
			// the braces of an initialiser
			return get_initializer_list(type_id, 0);
	}
	log_error("ShaderSpirvHLSL::get_null_value(): unknown type opcode %u\n", static_cast<uint32_t>(type.get_opcode()));
	return String();
}

String ShaderSpirvHLSL::get_initializer_list(uint32_t type_id, uint32_t value) {
	// "{a, b, c}": the only form of an array's value that HLSL takes, in a
	// declaration; `value` 0 for zeros
	Iterator type = get_target_type(type_id);
	Iterator length = get_target(type[3]);
	if (type.get_opcode() != OpTypeArray || length.get_opcode() != OpConstant) {
		log_error("ShaderSpirvHLSL::get_value(): unknown array length of type %u\n", type_id);
		return String();
	}
	// shader model 5 keeps a constant array in its immediate constant
	// buffer, a register for each vector, matrix row or scalar of it
	if (!is_dxil()) {
		uint64_t count = get_register_count(type_id, 0);
		if (count > 4096) {
			log_error("ShaderSpirvHLSL::get_value(): unknown array %s[%u] of %llu registers past shader model 5's 4096\n", get_type(type[2], nullptr).get(), length[3],
				static_cast<unsigned long long>(count));
			return String();
		}
	}
	Iterator it = value ? get_target(value) : Iterator();
	StringStack<64> ret("{");
	for (uint32_t i = 0; i < length[3]; i++) {
		if (i) ret.append(", ");
		if (value == 0 || it.get_opcode() == OpConstantNull) {
			ret.append(get_null_value(type[2]));
		} else if (i + 3 < it.get_size()) {
			ret.append(get_initializer(it[i + 3]));
		}
		if (ret.size() > (1u << 20)) {
			log_error("ShaderSpirvHLSL::get_value(): unknown size of array of %u elements\n", length[3]);
			return String();
		}
	}
	ret.append('}');
	return String(static_cast<StringStack<64> &&>(ret));
}

uint64_t ShaderSpirvHLSL::get_register_count(uint32_t type_id, uint32_t depth) {
	Iterator type = get_target_type(type_id);
	switch (type.get_opcode()) {
		case OpTypeMatrix: {
			// a row or a column each, as the matrix is packed
			Iterator column = get_target_type(type[2]);
			return column.get_opcode() == OpTypeVector && column[3] > type[3] ? column[3] : type[3];
		}
		case OpTypeArray: {
			Iterator length = get_target(type[3]);
			if (length.get_opcode() != OpConstant || depth > 16) return ~0ull >> 8;
			uint64_t element = get_register_count(type[2], depth + 1);
			return element > (1ull << 32) ? element : element * length[3];
		}
		case OpTypeStruct: {
			uint64_t ret = 0;
			for (uint32_t k = 2; k < type.get_size() && ret < (1ull << 32) && depth <= 16; k++) ret += get_register_count(type[k], depth + 1);
			return depth > 16 ? ~0ull >> 8 : ret;
		}
	}
	return 1;
}

String ShaderSpirvHLSL::get_initializer(uint32_t value) {
	Iterator it = get_target(value);
	if (value < records.size() && records[value].decorations.find(DecorationBuiltIn)) {
		// the work group size: the composite's own values
		StringStack<64> ret(get_type(it[1], nullptr));
		ret.append('(');
		for (uint32_t k = 3; k < it.get_size(); k++) {
			if (k > 3) ret.append(", ");
			Iterator component = get_target(it[k]);
			if (component.get_opcode() != OpConstant && component.get_opcode() != OpSpecConstant) {
				log_error("ShaderSpirvHLSL::get_value(): unknown WorkgroupSize component %u\n", it[k]);
				return String();
			}
			ret.append(get_constant(component));
		}
		ret.append(')');
		return String(static_cast<StringStack<64> &&>(ret));
	}
	Iterator type = get_target_type(it[1]);
	int32_t op = it.get_opcode();
	if (type.get_opcode() == OpTypeArray && (op == OpConstantComposite || op == OpSpecConstantComposite || op == OpConstantNull || op == OpUndef)) {
		return get_initializer_list(it[1], (op == OpConstantNull || op == OpUndef) ? 0 : value);
	}
	if (type.get_opcode() == OpTypeStruct && (op == OpConstantComposite || op == OpSpecConstantComposite)) {
		// an initial value of a structure: its members in braces
		StringStack<64> ret("{");
		for (uint32_t k = 3; k < it.get_size(); k++) {
			if (k > 3) ret.append(", ");
			ret.append(get_initializer(it[k]));
		}
		ret.append('}');
		return String(static_cast<StringStack<64> &&>(ret));
	}
	return ShaderSpirv::get_initializer(value);
}

String ShaderSpirvHLSL::get_entry_initializers(uint32_t indent) {
	if (!check_entry_initializers("ShaderSpirvHLSL::get_functions()", InitializerBuiltins)) return String();
	StringStack<64> ret;
	for (auto entry = initializers.begin(); entry != initializers.end(); ++entry) {
		uint32_t variable = entry->key;
		if (is_initialized_in_declaration(variable)) continue;
		String target = get_value(variable, false);
		if (target.empty()) return String();
		// an array's value is a static const global, whose braces stand in
		// its declaration
		String value = get_value(entry->value, false);
		if (value.empty()) return String();
		append_assignment(ret, indent, target, value);
	}
	return String(static_cast<StringStack<64> &&>(ret));
}

String ShaderSpirvHLSL::get_case_label(uint32_t selector, uint64_t literal) {
	if (get_target_base_type(selector)[2] > 32) {
		log_error("ShaderSpirvHLSL::get_case_label(): unknown switch of %u-bit integers\n", get_target_base_type(selector)[2]);
		return String();
	}
	return ShaderSpirv::get_case_label(selector, literal);
}

String ShaderSpirvHLSL::get_builtin_name(uint32_t builtin) {
	switch (builtin) {
		case BuiltInFragStencilRef: return String("gl_FragStencilRefEXT");
		case BuiltInBaryCoord: return String("gl_BaryCoordEXT");
		case BuiltInBaryCoordNoPersp: return String("gl_BaryCoordNoPerspEXT");
		case BuiltInWorkgroupId: return String("gl_WorkGroupID");
		case BuiltInPrimitivePointIndices: return String("gl_PrimitivePointIndicesEXT");
		case BuiltInPrimitiveLineIndices: return String("gl_PrimitiveLineIndicesEXT");
		case BuiltInPrimitiveTriangleIndices: return String("gl_PrimitiveTriangleIndicesEXT");
		case BuiltInCullPrimitive: return String("gl_CullPrimitiveEXT");
		case BuiltInLaunchId: return String("gl_LaunchIDEXT");
		case BuiltInLaunchSize: return String("gl_LaunchSizeEXT");
		case BuiltInWorldRayOrigin: return String("gl_WorldRayOriginEXT");
		case BuiltInWorldRayDirection: return String("gl_WorldRayDirectionEXT");
		case BuiltInObjectRayOrigin: return String("gl_ObjectRayOriginEXT");
		case BuiltInObjectRayDirection: return String("gl_ObjectRayDirectionEXT");
		case BuiltInRayTmin: return String("gl_RayTminEXT");
		case BuiltInRayTmax: return String("gl_RayTmaxEXT");
		case BuiltInInstanceCustomIndex: return String("gl_InstanceCustomIndexEXT");
		case BuiltInObjectToWorld: return String("gl_ObjectToWorldEXT");
		case BuiltInWorldToObject: return String("gl_WorldToObjectEXT");
		case BuiltInHitT: return String("gl_HitTEXT");
		case BuiltInHitKind: return String("gl_HitKindEXT");
		case BuiltInIncomingRayFlags: return String("gl_IncomingRayFlagsEXT");
		case BuiltInRayGeometryIndex: return String("gl_GeometryIndexEXT");
	}
	return ShaderSpirv::get_builtin_name(builtin);
}

String ShaderSpirvHLSL::get_decoration_name(uint32_t decoration) {
	if (!is_dxil()) return String();
	if (decoration == DecorationNonUniform) return String("NonUniformResourceIndex");
	log_error("ShaderSpirvHLSL::get_decoration_name(): unknown decoration %u\n", decoration);
	return String();
}

String ShaderSpirvHLSL::get_internal_name(const Iterator &it) {
	int32_t op = it.get_opcode();
	switch (op) {
		case OpBitReverse: return String("reversebits");
		case OpBitCount: return String("countbits");
		case OpDPdx: return String("ddx");
		case OpDPdy: return String("ddy");
		case OpFwidth: case OpFwidthFine: case OpFwidthCoarse: return String("fwidth");
		case OpDPdxFine: return String("ddx_fine");
		case OpDPdyFine: return String("ddy_fine");
		case OpDPdxCoarse: return String("ddx_coarse");
		case OpDPdyCoarse: return String("ddy_coarse");
		case OpBitFieldInsert: case OpBitFieldSExtract: case OpBitFieldUExtract:
			log_error("ShaderSpirvHLSL::get_internal_name(): unknown opcode %u\n", static_cast<uint32_t>(op));
			return String();
	}
	if (op == OpBitcast) {
		// the bits of floats and integers are read by HLSL's own functions
		Iterator result = get_target_base_type(it[1]);
		Iterator operand = get_target_base_type(it[3]);
		if (operand.get_opcode() == OpTypeFloat && result.get_opcode() == OpTypeInt) return String(result[3] ? "asint" : "asuint");
		if (operand.get_opcode() == OpTypeInt && result.get_opcode() == OpTypeFloat) return String("asfloat");
	}
	return ShaderSpirv::get_internal_name(it);
}

String ShaderSpirvHLSL::get_external_name(const Iterator &it) {
	if (!is_glsl_std_instruction(it, "ShaderSpirvHLSL::get_external_name()")) return String();
	// the GLSL.std.450 instructions that HLSL names otherwise than GLSL
	static const ExternalSpelling external_spellings[] = {
		{GLSLstd450RoundEven, "round"}, {GLSLstd450Fract, "frac"}, {GLSLstd450Atan2, "atan2"}, {GLSLstd450InverseSqrt, "rsqrt"},
		{GLSLstd450FMix, "lerp"}, {GLSLstd450IMix, "lerp"}, {GLSLstd450Fma, "mad"}, {GLSLstd450FindILsb, "firstbitlow"},
		{GLSLstd450FindSMsb, "firstbithigh"}, {GLSLstd450FindUMsb, "firstbithigh"},
		{GLSLstd450InterpolateAtCentroid, "EvaluateAttributeAtCentroid"}, {GLSLstd450InterpolateAtSample, "EvaluateAttributeAtSample"},
		{GLSLstd450InterpolateAtOffset, "EvaluateAttributeSnapped"},
	};
	uint32_t number = it[4];
	const char *name = get_external_spelling(number, external_spellings);
	if (name[0] == 0) {
		log_error("ShaderSpirvHLSL::get_external_name(): unknown instruction %u\n", number);
		return String();
	}
	if (number >= GLSLstd450PackSnorm4x8 && number <= GLSLstd450UnpackDouble2x32) used_externals.insert(number);
	return String(name);
}

String ShaderSpirvHLSL::get_binary_name(const Iterator &it) {
	int32_t op = it.get_opcode();
	Iterator result = get_target_type(it[1]);
	bool vector = result.get_opcode() == OpTypeVector;
	uint32_t n = vector ? result[3] : 1;
	switch (op) {
		case OpVectorTimesMatrix:
		case OpMatrixTimesVector:
		case OpMatrixTimesMatrix:
			// HLSL's matrices are the module's transposed: M * v is mul(v, M)
			return String("mul(%r, %l)");
		case OpOuterProduct: {
			// the columns c * r[j] are the rows of HLSL's matrix: a column of
			// r times a row of c
			OuterProductParts outer;
			if (!get_outer_product_parts(it, true, outer)) return String();
			String body = String::format("%s _outer(%s c, %s r) {\n\treturn %s;\n}\n", outer.type.get(), outer.column_type.get(), outer.row_type.get(), outer.result.get());
			add_helper(String::format("_outer(%s, %s)", outer.column_type.get(), outer.row_type.get()), body);
			return String("_outer(%l, %r)");
		}
		case OpLogicalOr:
			if (vector) return String::format("(bool%u)((uint%u)%%l | (uint%u)%%r)", n, n, n);
			break;
		case OpLogicalAnd:
			if (vector) return String::format("(bool%u)((uint%u)%%l & (uint%u)%%r)", n, n, n);
			break;
	}
	return ShaderSpirv::get_binary_name(it);
}

bool ShaderSpirvHLSL::is_call_form(const Iterator &it) {
	int32_t op = it.get_opcode();
	switch (op) {
		case OpVectorTimesMatrix: case OpMatrixTimesVector: case OpMatrixTimesMatrix: case OpOuterProduct:
			return true;
		case OpSelect:
			// ?: selects per component: an operator, whatever the condition
			return false;
		case OpLogicalOr: case OpLogicalAnd:
			if (get_target_type(it[1]).get_opcode() == OpTypeVector) return true;
			break;
	}
	return ShaderSpirv::is_call_form(it);
}

String ShaderSpirvHLSL::get_select_name(const Iterator &it) {
	if (it.get_opcode() != OpSelect) return ShaderSpirv::get_select_name(it);
	// a vector condition picks each component, as HLSL's ?: does
	return String("%c ? %l : %r");
}

String ShaderSpirvHLSL::get_semantic_type(SemanticHelper, uint32_t type, bool is_signed) {
	if (is_signed) return get_integer_type_name(type, true);
	// a 16-bit float goes through the 32-bit helper: HLSL's compilers take
	// 16-bit floats in their functions only as far as they go
	String wide = get_wide_float(type);
	return wide.empty() ? get_type(type, nullptr) : wide;
}

String ShaderSpirvHLSL::get_semantic_call(SemanticHelper kind, const String &name, uint32_t result_type, const String &arguments) {
	String call = String::format("%s(%s)", name.get(), arguments.get());
	// the result of a 16-bit float, made in 32 bits, goes back
	bool value = kind == HelperFRem || kind == HelperFMod || kind == HelperNMin || kind == HelperNMax;
	if (value && !get_wide_float(result_type).empty()) return String::format("((%s)%s)", get_type(result_type, nullptr).get(), call.get());
	return call;
}

String ShaderSpirvHLSL::get_integer_type(uint32_t type, bool is_signed) {
	// HLSL spells every shape, whether the module declares it or not
	String name = get_integer_type_name(type, is_signed);
	return name.empty() ? ShaderSpirv::get_integer_type(type, is_signed) : name;
}

String ShaderSpirvHLSL::get_integer_type_name(uint32_t type, bool is_signed) {
	Iterator shape = get_target_type(type);
	uint32_t count = (shape.get_opcode() == OpTypeVector) ? shape[3] : 1;
	Iterator scalar = get_target_base_type(type);
	const char *name = nullptr;
	switch (scalar[2]) {
		case 32: name = is_signed ? "int" : "uint"; break;
		case 16: name = is_dxil() ? (is_signed ? "int16_t" : "uint16_t") : (is_signed ? "min16int" : "min16uint"); break;
		case 64: name = is_signed ? "int64_t" : "uint64_t"; break;
	}
	if (name == nullptr) return String();
	if (count > 1) return String::format("%s%u", name, count);
	return String(name);
}

String ShaderSpirvHLSL::get_semantic_helper_body(SemanticHelper kind, const String &name, const String &type, uint32_t n, uint32_t) {
	const char *t = type.get();
	const char *f = name.get();
	bool vector = n > 1;
	String b = vector ? String::format("bool%u", n) : String("bool");
	switch (kind) {
		case HelperSMod:
			return String::format("%s %s(%s a, %s b) {\n\t%s r = a - b * (a / b);\n\treturn (r != 0 && ((r < 0) != (b < 0))) ? r + b : r;\n}\n", t, f, t, t, t);
		case HelperFOrdNotEqual:
			return String::format("%s %s(%s a, %s b) {\n\treturn (%s)((%s)(a < b) | (%s)(a > b));\n}\n", b.get(), f, t, t, b.get(), vector ? String::format("uint%u", n).get() : "uint", vector ? String::format("uint%u", n).get() : "uint");
		case HelperFUnordEqual:
			return String::format("%s %s(%s a, %s b) {\n\treturn !((%s)((%s)(a < b) | (%s)(a > b)));\n}\n", b.get(), f, t, t, b.get(), vector ? String::format("uint%u", n).get() : "uint", vector ? String::format("uint%u", n).get() : "uint");
		case HelperNMin:
		case HelperNMax:
			return String::format("%s %s(%s a, %s b) {\n\treturn isnan(a) ? b : (isnan(b) ? a : %s(a, b));\n}\n", t, f, t, t, kind == HelperNMin ? "min" : "max");
		default:
			break;
	}
	bool boolean = false;
	if (const char *expression = get_semantic_helper_expression(kind, boolean)) {
		return String::format("%s %s(%s a, %s b) {\n\treturn %s;\n}\n", boolean ? b.get() : t, f, t, t, expression);
	}
	log_internal_error("ShaderSpirvHLSL::get_semantic_helper_body()", "helper %s has no HLSL body\n", f);
	return String();
}

String ShaderSpirvHLSL::get_local_declaration(uint32_t variable, const String &value) {
	return get_initialized_declaration(get_value_declaration(variable, nullptr), value);
}

String ShaderSpirvHLSL::get_hoisted_assignment(uint32_t id, const String &value) {
	// an array made of values has braces for its text, which stand in a
	// declaration alone: a declared copy in a block of its own is assigned
	Iterator it = get_target(id);
	if (it.get_opcode() != OpCompositeConstruct || get_target_type(it[1]).get_opcode() != OpTypeArray || value.empty()) {
		return ShaderSpirv::get_hoisted_assignment(id, value);
	}
	String type = get_type(it[1], nullptr);
	if (type.empty()) return String();
	String assignment = ShaderSpirv::get_hoisted_assignment(id, String("_store"));
	return String::format("{ %s _store%s = %s; %s; }", type.get(), get_array_suffix(it[1]).get(), value.get(), assignment.get());
}

String ShaderSpirvHLSL::get_frexp_value(const Iterator &it) {
	// HLSL's frexp splits alike, with the sign on the mantissa, but gives
	// the exponent as floats: a helper per type takes it out as integers
	bool pointer = it[4] == GLSLstd450Frexp;
	if (it.get_size() < (pointer ? 7u : 6u)) return String();
	const char *name = pointer ? "Frexp" : "FrexpStruct";
	uint32_t value_type = get_target(it[5])[1];
	Iterator base = get_target_base_type(it[5]);
	if (base.get_opcode() != OpTypeFloat || base[2] != 32) {
		log_error("ShaderSpirvHLSL::get_external_value(): unknown instruction %s of %u-bit floats\n", name, base[2]);
		return String();
	}
	uint32_t exponent_type = 0;
	Iterator structure;
	if (pointer) {
		Iterator pointer_type = find_target(get_target(it[6])[1]);
		uint32_t storage = (pointer_type.get_opcode() == OpTypePointer) ? pointer_type[2] : StorageFunction;
		// the exponent goes out through a parameter, which a byte-address
		// buffer's words are not
		if (storage != StorageFunction && storage != StoragePrivate && storage != StorageWorkgroup && storage != StorageOutput) {
			log_error("ShaderSpirvHLSL::get_external_value(): unknown instruction Frexp of an exponent in storage class %u\n", storage);
			return String();
		}
		exponent_type = pointer_type[3];
	} else {
		structure = get_target_type(it[1]);
		if (structure.get_opcode() != OpTypeStruct || structure.get_size() < 4 || structure[1] >= members.size() || members[structure[1]].size() < 2) return String();
		exponent_type = structure[3];
	}
	String type = get_type(value_type, nullptr);
	String exponent = get_type(exponent_type, nullptr);
	if (type.empty() || exponent.empty()) return String();
	if (pointer) add_helper(String::format("_frexp(%s, %s)", type.get(), exponent.get()), String::format("%s _frexp(%s x, out %s e) {\n\t%s f;\n\t%s m = frexp(x, f);\n\te = (%s)f;\n\treturn m;\n}\n",
		type.get(), type.get(), exponent.get(), type.get(), type.get(), exponent.get()));
	String x = get_value(it[5], false);
	if (x.empty()) return String();
	if (pointer) {
		String target = get_value(it[6], false);
		if (target.empty()) return String();
		return String::format("_frexp(%s, %s)", x.get(), target.get());
	}
	// the structure of both: a helper per structure type, which calls no
	// other (the helpers stand in the order of their texts)
	String result = get_type(it[1], nullptr);
	if (result.empty()) return String();
	const Array<Record> &list = members[structure[1]];
	String helper = String::format("_frexp_%s", result.get());
	add_helper(String::format("_frexp(%s)", result.get()), String::format("%s %s(%s x) {\n\t%s r;\n\t%s f;\n\tr.%s = frexp(x, f);\n\tr.%s = (%s)f;\n\treturn r;\n}\n",
		result.get(), helper.get(), type.get(), result.get(), type.get(), list[0].name.get(), list[1].name.get(), exponent.get()));
	return String::format("%s(%s)", helper.get(), x.get());
}

String ShaderSpirvHLSL::get_external_value(const Iterator &it, bool parenthesize) {
	const String *set = imports.get(it[3]);
	if (set == nullptr || *set != "GLSL.std.450" || it.get_size() < 6) return ShaderSpirv::get_external_value(it, parenthesize);
	uint32_t number = it[4];
	String type = get_type(it[1], nullptr);
	Iterator result = get_target_type(it[1]);
	uint32_t n = (result.get_opcode() == OpTypeVector) ? result[3] : 1;
	String helper;
	switch (number) {
		case GLSLstd450FSign: // HLSL's sign gives integers
			return String::format("((%s)sign(%s))", type.get(), get_value(it[5], false).get());
		case GLSLstd450ModfStruct:
			log_error("ShaderSpirvHLSL::get_external_value(): unknown instruction ModfStruct\n");
			return String();
		case GLSLstd450Frexp:
		case GLSLstd450FrexpStruct:
			return get_frexp_value(it);
		case GLSLstd450InterpolateAtCentroid:
		case GLSLstd450InterpolateAtSample:
		case GLSLstd450InterpolateAtOffset: {
			// HLSL evaluates a whole input of the entry point's own parameter
			Iterator interpolant = find_target(it[5]);
			if (interpolant.get_opcode() != OpVariable || interface_globals) {
				log_error("ShaderSpirvHLSL::get_external_value(): unknown interpolation of %s\n", interface_globals ? "an input outside the entry point" : "a part of an input");
				return String();
			}
			if (number != GLSLstd450InterpolateAtOffset || it.get_size() < 7) break;
			// HLSL's offsets are sixteenths of a pixel
			return String::format("EvaluateAttributeSnapped(%s, int2(%s * 16.0f))", get_value(it[5], false).get(), get_value(it[6], true).get());
		}
		case GLSLstd450Ldexp: {
			if (it.get_size() < 7) break;
			// x times 2 to the exponent: the compilers read HLSL's ldexp with
			// an exponent of floats
			if (get_target_base_type(it[1])[2] != 32) {
				log_error("ShaderSpirvHLSL::get_external_value(): unknown instruction Ldexp of %u-bit floats\n", get_target_base_type(it[1])[2]);
				return String();
			}
			// in two halves, so that neither power leaves the floats where
			// the product does not
			Iterator exponent = get_target_type(get_target(it[6])[1]);
			uint32_t count = (exponent.get_opcode() == OpTypeVector) ? exponent[3] : 1;
			String exponent_type = count > 1 ? String::format("int%u", count) : String("int");
			String key = String::format("_ldexp(%s)", type.get());
			add_helper(key, String::format("%s _ldexp(%s x, %s e) {\n\t%s h = e / 2;\n\treturn x * exp2((%s)h) * exp2((%s)(e - h));\n}\n", type.get(), type.get(),
				exponent_type.get(), exponent_type.get(), type.get(), type.get()));
			return String::format("_ldexp(%s, %s(%s))", get_value(it[5], false).get(), exponent_type.get(), get_value(it[6], false).get());
		}
		case GLSLstd450Asinh:
		case GLSLstd450Acosh:
		case GLSLstd450Atanh:
			// a 16-bit float goes through the helper of 32 bits
			helper = get_wide_float(it[1]);
			if (helper.empty()) helper = type;
			if (number == GLSLstd450Acosh) {
				if (!add_math_helper("acosh", helper, String::format("%s acosh(%s x) {\n\treturn log(x + sqrt(x * x - (%s)1));\n}\n", helper.get(), helper.get(), helper.get()))) return String();
			} else if (number == GLSLstd450Atanh) {
				if (!add_math_helper("atanh", helper, String::format("%s atanh(%s x) {\n\t%s one = (%s)1;\n\treturn (%s)0.5 * log((one + x) / (one - x));\n}\n", helper.get(), helper.get(), helper.get(), helper.get(), helper.get()))) return String();
			} else {
				if (!add_math_helper("asinh", helper, String::format("%s asinh(%s x) {\n\treturn sign(x) * log(abs(x) + sqrt(x * x + (%s)1));\n}\n", helper.get(), helper.get(), helper.get()))) return String();
			}
			break;
		case GLSLstd450MatrixInverse:
			if (!add_inverse_helper(it[1])) return String();
			break;
		case GLSLstd450Normalize:
		case GLSLstd450FaceForward:
		case GLSLstd450Reflect:
		case GLSLstd450Refract:
			if (n == 1 && result.get_opcode() == OpTypeFloat) {
				// HLSL takes vectors alone: the scalar forms are helpers
				const char *name = (number == GLSLstd450Normalize) ? "_normalize" : (number == GLSLstd450FaceForward) ? "_faceforward" : (number == GLSLstd450Reflect) ? "_reflect" : "_refract";
				String body;
				if (number == GLSLstd450Normalize) body = String::format("%s %s(%s x) {\n\treturn x / abs(x);\n}\n", type.get(), name, type.get());
				else if (number == GLSLstd450FaceForward) body = String::format("%s %s(%s n, %s i, %s r) {\n\treturn (r * i < 0.0) ? n : -n;\n}\n", type.get(), name, type.get(), type.get(), type.get());
				else if (number == GLSLstd450Reflect) body = String::format("%s %s(%s i, %s n) {\n\treturn i - 2.0 * n * i * n;\n}\n", type.get(), name, type.get(), type.get());
				else body = String::format("%s %s(%s i, %s n, %s eta) {\n\t%s k = 1.0 - eta * eta * (1.0 - n * i * n * i);\n\treturn (k < 0.0) ? 0.0 : eta * i - (eta * n * i + sqrt(k)) * n;\n}\n",
					type.get(), name, type.get(), type.get(), get_type(get_target(it[7])[1], nullptr).get(), type.get());
				add_helper(String::format("%s(%s)", name, type.get()), body);
				StringStack<64> ret(name);
				ret.append('(');
				for (uint32_t k = 5; k < it.get_size(); k++) {
					if (k > 5) ret.append(", ");
					ret.append(get_value(it[k], false));
				}
				ret.append(')');
				return String(static_cast<StringStack<64> &&>(ret));
			}
			break;
	}
	String text = ShaderSpirv::get_external_value(it, parenthesize);
	if ((number == GLSLstd450RoundEven || (number >= GLSLstd450Asinh && number <= GLSLstd450Atanh)) && !get_wide_float(it[1]).empty() && !text.empty()) return String::format("((%s)%s)", type.get(), text.get());
	return text;
}

bool ShaderSpirvHLSL::add_math_helper(const char *name, const String &type, const String &body) {
	if (type.empty()) return false;
	add_helper(String::format("%s(%s)", name, type.get()), body);
	return true;
}

String ShaderSpirvHLSL::get_wide_float(uint32_t type_id) const {
	// the 32-bit float type of a 16-bit float scalar or vector, empty for another type
	Iterator type = get_target_type(type_id);
	bool vector = type.get_opcode() == OpTypeVector;
	Iterator scalar = vector ? get_target_type(type[2]) : type;
	if (scalar.get_opcode() != OpTypeFloat || scalar[2] != 16 || (vector && (type[3] < 2 || type[3] > 4))) return String();
	return vector ? String::format("float%u", type[3]) : String("float");
}

bool ShaderSpirvHLSL::add_inverse_helper(uint32_t type_id) {
	Iterator type = get_target_type(type_id);
	Iterator column = get_target_type(type[2]);
	uint32_t n = type[3];
	if (type.get_opcode() != OpTypeMatrix || column[3] != n || n < 2 || n > 4) {
		log_error("ShaderSpirvHLSL::get_external_value(): unknown instruction MatrixInverse\n");
		return false;
	}
	String t = get_type(type_id, nullptr);
	String s = get_type(column[2], nullptr);
	if (t.empty() || s.empty()) return false;
	// the inverse of HLSL's matrix is the module's inverse transposed, as
	// the matrix is
	InverseSpelling spelling;
	spelling.head = String::format("%s inverse(%s m) {\n", t.get(), t.get());
	spelling.matrix = t;
	spelling.declare = s + " ";
	spelling.next = String(", ");
	String body = get_inverse_body(n, spelling);
	add_helper(String::format("inverse(%s)", t.get()), body);
	return true;
}

String ShaderSpirvHLSL::get_sign_cast_result(const Iterator &it, const String &text) {
	Iterator scalar = get_target_base_type(it[1]);
	if (scalar[2] != 32) return ShaderSpirv::get_sign_cast_result(it, text);
	return note_reinterpretation(it[2], scalar[3] ? "asint" : "asuint", text);
}

String ShaderSpirvHLSL::note_reinterpretation(uint32_t id, const char *function, const String &operand) {
	reinterpreted.id = id;
	reinterpreted.text = String::format("%s(%s)", function, operand.get());
	reinterpreted.words = String::format("(%s)", operand.get());
	return reinterpreted.text;
}

String ShaderSpirvHLSL::get_extract_value(const Iterator &it, uint32_t id, bool parenthesize) {
	reinterpreted.id = 0;
	String ret = get_base_value(it, id, parenthesize);
	// a component of a vector written as a reinterpretation is one of its words
	if (reinterpreted.id == it[3] && it.get_size() == 5 && it[4] < 4 && get_target_type(it[3]).get_opcode() == OpTypeVector) {
		static const char components[] = "xyzw";
		reinterpreted.id = id;
		reinterpreted.text = String::format("%s.%c", reinterpreted.text.get(), components[it[4]]);
		reinterpreted.words = String::format("%s.%c", reinterpreted.words.get(), components[it[4]]);
	}
	return ret;
}

String ShaderSpirvHLSL::render_value(uint32_t id, bool parenthesize) {
	String ret = ShaderSpirv::render_value(id, parenthesize);
	// a value that stands as a statement of its own: HLSL reads a
	// statement that begins with a type's name as a declaration (the
	// intrinsic rule wraps its own)
	Iterator it = find_target(id);
	int32_t op = it.get_opcode();
	if (id < render_flags.size() && (render_flags[id] & RenderStatement) && !ret.empty() && op != OpFunctionCall && !is_effect_opcode(op) && statement_wrapped != id) {
		ret = String::format("(%s)", ret.get());
	}
	// the note of a reinterpretation holds where the rule's text is the value's
	if (reinterpreted.id == id && ret != reinterpreted.text) reinterpreted.id = 0;
	return ret;
}

uint32_t ShaderSpirvHLSL::get_constant_buffer(uint32_t variable) const {
	// the block type of a constant buffer variable, 0 for another id
	if (variable >= records.size() || find_target(variable).get_opcode() != OpVariable) return 0;
	uint32_t storage = records[variable].storage;
	if (storage != StorageUniform && storage != StoragePushConstant) return 0;
	Iterator type = get_target_type(variable);
	if (type.get_opcode() != OpTypeStruct || type[1] >= records.size() || records[type[1]].decorations.find(DecorationBufferBlock)) return 0;
	return type[1];
}

const String &ShaderSpirvHLSL::get_buffer_member_name(uint32_t variable, uint32_t structure, uint32_t member) const {
	const Array<String> *copies = copy_members.get(variable);
	if (copies && member < copies->size()) return (*copies)[member];
	return members[structure][member].name;
}

String ShaderSpirvHLSL::get_interface_value(uint32_t variable) {
	// an input or output: its member of ShaderIn or ShaderOut, or the
	// parameter or local of a system value; empty for a structure variable,
	// whose members stand in the structures themselves
	const Record &record = records[variable];
	bool input = record.storage == StorageInput;
	const char *prefix = input ? "_IN." : "_OUT.";
	const uint32_t *builtin = record.decorations.get(DecorationBuiltIn);
	if (builtin == nullptr) return String::format("%s%s", prefix, record.name.get());
	switch (*builtin) {
		case BuiltInSampleMask:
			// HLSL's coverage is a uint; the module may read it as an int
			if (input && is_signed_type(get_target_base_type(variable)[1])) return String("asint(_IN.gl_SampleMaskIn)");
			return String(input ? "_IN.gl_SampleMaskIn" : "_OUT.gl_SampleMask");
		case BuiltInPosition: case BuiltInClipDistance: case BuiltInCullDistance: case BuiltInLayer: case BuiltInViewportIndex: case BuiltInFragStencilRef: case BuiltInFragDepth:
		case BuiltInTessLevelOuter: case BuiltInTessLevelInner:
			return String::format("%s%s", prefix, get_builtin_name(*builtin).get());
		case BuiltInPrimitiveId:
			// a geometry shader's output; the input is a parameter
			if (!input) return String("_OUT.gl_PrimitiveID");
			break;
		case BuiltInPrimitiveLineIndices:
		case BuiltInPrimitiveTriangleIndices:
			return String("_INDICES");
		case BuiltInSamplePosition:
			// the render target's positions are offsets from the pixel's
			// centre, the module's from its corner
			return String("(GetRenderTargetSamplePosition(gl_SampleID) + 0.5f)");
	}
	if (is_ray_stage()) {
		String call = get_ray_builtin(*builtin);
		if (!call.empty()) return call;
	}
	return get_builtin_name(*builtin);
}

void ShaderSpirvHLSL::set_value_table() {
	static const ValueRow rows[] = {
		get_value_row(OpVariable, &ShaderSpirvHLSL::get_variable_value),
		get_value_row(OpLoad, &ShaderSpirvHLSL::get_load_value),
		get_value_row(OpCompositeExtract, &ShaderSpirvHLSL::get_extract_value),
		get_value_row(OpArrayLength, &ShaderSpirvHLSL::get_length_value),
		get_value_row(OpConvertSToF, &ShaderSpirvHLSL::get_float_conversion_value),
		get_value_row(OpConvertUToF, &ShaderSpirvHLSL::get_float_conversion_value),
		get_value_row(OpAccessChain, &ShaderSpirvHLSL::get_chain_value),
		get_value_row(OpInBoundsAccessChain, &ShaderSpirvHLSL::get_chain_value),
		get_value_row(OpConstant, &ShaderSpirvHLSL::get_constant_value),
		get_value_row(OpConstantComposite, &ShaderSpirvHLSL::get_composite_value),
		get_value_row(OpSpecConstantComposite, &ShaderSpirvHLSL::get_composite_value),
		get_value_row(OpCompositeConstruct, &ShaderSpirvHLSL::get_composite_value),
		get_value_row(OpConstantNull, &ShaderSpirvHLSL::get_null_constant_value),
		get_value_row(OpSpecConstant, &ShaderSpirvHLSL::get_specialization_constant_value),
		get_value_row(OpSpecConstantTrue, &ShaderSpirvHLSL::get_specialization_constant_value),
		get_value_row(OpSpecConstantFalse, &ShaderSpirvHLSL::get_specialization_constant_value),
		get_value_row(OpLogicalNot, &ShaderSpirvHLSL::get_not_value),
		get_value_row(OpUndef, &ShaderSpirvHLSL::get_undefined_value),
		get_value_row(OpSpecConstantOp, &ShaderSpirvHLSL::get_operation_constant_value),
		get_value_row(OpCopyLogical, &ShaderSpirvHLSL::get_logical_copy_value),
	};
	set_value_rules(rows);
}

String ShaderSpirvHLSL::get_variable_value(const Iterator &it, uint32_t id, bool parenthesize) {
	if (id >= records.size()) return get_base_value(it, id, parenthesize);
	uint32_t storage = records[id].storage;
	const uint32_t *wave = records[id].decorations.get(DecorationBuiltIn);
	if (is_dxil() && wave && *wave == BuiltInSubgroupSize) return String("WaveGetLaneCount()");
	if (is_dxil() && wave && *wave == BuiltInSubgroupLocalInvocationId) return String("WaveGetLaneIndex()");
	if (is_payload_storage(storage) && get_target_type(id).get_opcode() != OpTypeStruct) {
		// a payload of another type than a structure is wrapped in one
		return records[id].name + ".data";
	}
	if (storage == StorageTaskPayloadWorkgroup && execution_model == ModelTask && get_target_type(id).get_opcode() != OpTypeStruct) {
		return String("_OUT.") + records[id].name;
	}
	if (storage == StorageInput || storage == StorageOutput) {
		check_scope(id);
		if (is_vertex_array(id)) {
			// its elements go one by one
			log_error("ShaderSpirvHLSL::get_value(): unknown value of the whole vertex array %s\n", get_interface_name(id).get());
			return String();
		}
		Iterator type = get_element_type(get_target_type(id));
		if (type.get_opcode() == OpTypeStruct) {
			// a block reads through its members alone
			log_error("ShaderSpirvHLSL::get_value(): unknown value of block %s\n", records[id].name.get());
			return String();
		}
		const uint32_t *builtin = records[id].decorations.get(DecorationBuiltIn);
		if (builtin && (*builtin == BuiltInPointSize || *builtin == BuiltInClipDistance || *builtin == BuiltInCullDistance)) {
			log_error("ShaderSpirvHLSL::get_value(): unknown %s of builtin %s\n", *builtin == BuiltInPointSize ? "value" : "whole array", get_builtin_name(*builtin).get());
			return String();
		}
		if (builtin && *builtin == BuiltInSampleMask) {
			// HLSL's coverage is one word: its elements are read and written alone
			log_error("ShaderSpirvHLSL::get_value(): unknown value of the whole array %s\n", records[id].name.get());
			return String();
		}
		return get_interface_value(id);
	}
	if (get_constant_buffer(id)) {
		log_error("ShaderSpirvHLSL::get_value(): unknown value of constant buffer %s\n", get_resource_name(id).get());
		return String();
	}
	return get_base_value(it, id, parenthesize);
}

String ShaderSpirvHLSL::get_load_value(const Iterator &it, uint32_t id, bool parenthesize) {
	BufferAccess access;
	BufferResult found = get_buffer_index(it[3], access);
	if (found == BufferFailed) return String();
	if (found == BufferNone) return get_base_value(it, id, parenthesize);
	Iterator type = get_target_type(access.type);
	if (is_array_opcode(type.get_opcode()) || (type.get_opcode() == OpTypeStruct && access.variable == it[3])) {
		// HLSL has no value of an array that a function could return
		log_error("ShaderSpirvHLSL::get_buffer_load(): can't load %s%s\n", get_type(access.type, nullptr).get(), type.get_opcode() == OpTypeStruct ? " (a whole storage buffer)" : "[]");
		return String();
	}
	return get_buffer_load(access.type, access.layout, access.buffer, access.address, nullptr, id);
}

String ShaderSpirvHLSL::get_length_value(const Iterator &it, uint32_t, bool) {
	return get_array_length(it);
}

String ShaderSpirvHLSL::get_float_conversion_value(const Iterator &it, uint32_t id, bool parenthesize) {
	// an integer becomes a 16-bit float through a 32-bit one, which
	// holds it exactly up to where the 16-bit one overflows: one
	// rounding, as the direct conversion, which the HLSL front end
	// here does not take
	Iterator result = get_target_base_type(it[1]);
	if (result.get_opcode() != OpTypeFloat || result[2] != 16 || it.get_size() < 4) return get_base_value(it, id, parenthesize);
	uint32_t count = get_target_components(it[1]);
	String type = get_type(it[1], nullptr);
	String operand = get_operand(it, 3, false);
	if (type.empty() || operand.empty()) return String();
	if (count > 1) return String::format("%s(float%u(%s))", type.get(), count, operand.get());
	return String::format("%s(float(%s))", type.get(), operand.get());
}

String ShaderSpirvHLSL::get_chain_value(const Iterator &it, uint32_t id, bool parenthesize) {
	if (is_storage_buffer(find_root_variable(it[3]))) {
		// a pointer into a buffer is an address: only loads, stores and
		// atomics take one
		log_error("ShaderSpirvHLSL::get_value(): unknown use of a pointer into storage buffer %s\n", get_resource_name(find_root_variable(it[3])).get());
		return String();
	}
	uint32_t variable = get_pointer_base(it[3]);
	if (it.get_size() < 5 || variable >= records.size() || find_target(variable).get_opcode() != OpVariable) return get_base_value(it, id, parenthesize);
	if (is_vertex_array(variable)) return get_vertex_chain(it);
	Iterator type = get_target_type(variable);
	uint32_t storage = records[variable].storage;
	bool interface = storage == StorageInput || storage == StorageOutput;
	const uint32_t *builtin = records[variable].decorations.get(DecorationBuiltIn);
	if (interface && builtin && *builtin == BuiltInSampleMask) {
		// the coverage is one word, not an array
		return get_interface_value(variable);
	}
	if (!get_constant_buffer(variable) && !(interface && type.get_opcode() == OpTypeStruct)) return get_base_value(it, id, parenthesize);
	// the members of constant buffers and interface blocks stand alone
	ChainStep member;
	ChainPath::Failure failure = ChainPath::None;
	if (!resolve_step(type[1], it[4], member, failure) || member.kind != ChainStep::Member) {
		log_error("ShaderSpirvHLSL::get_value(): unknown AccessChain structure index\n");
		return String();
	}
	uint32_t structure = member.composite;
	const Record &record = members[structure][member.member];
	String name;
	if (interface) {
		const uint32_t *member_builtin = record.decorations.get(DecorationBuiltIn);
		bool distance = member_builtin && (*member_builtin == BuiltInClipDistance || *member_builtin == BuiltInCullDistance);
		if (member_builtin && (*member_builtin == BuiltInPointSize || (distance && it.get_size() == 5))) {
			// no system value holds the point size, and the
			// distances are vectors: their components go alone
			log_error("ShaderSpirvHLSL::get_value(): unknown %s of builtin %s\n", distance ? "whole array" : "value", get_builtin_name(*member_builtin).get());
			return String();
		}
		const char *prefix = (storage == StorageInput) ? "_IN." : "_OUT.";
		if (distance && variable == it[3]) return get_distance_access(*member_builtin, it, 5, String(prefix));
		name = String(prefix) + (member_builtin ? get_builtin_name(*member_builtin) : record.name);
	} else {
		name = get_buffer_member_name(variable, structure, member.member);
	}
	if (variable != it[3]) {
		log_error("ShaderSpirvHLSL::get_value(): unknown AccessChain of a copied pointer\n");
		return String();
	}
	return get_access_indices(it, 5, get_target_type(member.type), name);
}

String ShaderSpirvHLSL::get_constant_value(const Iterator &it, uint32_t id, bool parenthesize) {
	Iterator type = get_target_base_type(it[1]);
	if (type.get_opcode() != OpTypeInt || type[2] != 64) return get_base_value(it, id, parenthesize);
	String text = get_base_value(it, id, false);
	return text.empty() ? text : text + "l";
}

String ShaderSpirvHLSL::get_composite_value(const Iterator &it, uint32_t id, bool parenthesize) {
	int32_t op = it.get_opcode();
	if (id < records.size() && records[id].decorations.find(DecorationBuiltIn)) return get_initializer(id);
	Iterator type = get_target_type(it[1]);
	int32_t type_op = type.get_opcode();
	if (type_op == OpTypeArray) {
		// braces stand in declarations alone
		if (op != OpCompositeConstruct) return get_constant_array(id);
		String list = String("{");
		for (uint32_t k = 3; k < it.get_size(); k++) {
			if (k > 3) list.append(", ");
			list.append(get_value(it[k], false));
		}
		list.append('}');
		return list;
	}
	bool splat = type_op == OpTypeVector && it.get_size() >= 4;
	for (uint32_t k = 4; splat && k < it.get_size(); k++) splat = it[k] == it[3];
	if (splat && get_target_components(it[3]) != 1) splat = false;
	if (splat) {
		// a vector of one scalar: HLSL's cast repeats it
		String name = get_type(it[1], nullptr);
		if (name.empty()) return String();
		return String::format("((%s)%s)", name.get(), get_value(it[3], true).get());
	}
	if (type_op == OpTypeStruct) {
		String name = get_type(it[1], nullptr);
		if (name.empty()) return String();
		made_types.insert(it[1]);
		StringStack<64> ret(namer.get_helper_name("make_" + name));
		ret.append('(');
		for (uint32_t k = 3; k < it.get_size(); k++) {
			if (k > 3) ret.append(", ");
			ret.append(get_value(it[k], false));
		}
		ret.append(')');
		return String(static_cast<StringStack<64> &&>(ret));
	}
	if (op == OpSpecConstantComposite) return get_initializer(id);
	return get_base_value(it, id, parenthesize);
}

String ShaderSpirvHLSL::get_null_constant_value(const Iterator &it, uint32_t id, bool parenthesize) {
	if (get_target_type(it[1]).get_opcode() == OpTypeArray) return get_constant_array(id);
	return get_base_value(it, id, parenthesize);
}

String ShaderSpirvHLSL::get_specialization_constant_value(const Iterator &it, uint32_t, bool) {
	// the default value: HLSL specialises nothing
	if (it.get_opcode() == OpSpecConstant) return get_constant(it);
	return String(it.get_opcode() == OpSpecConstantTrue ? "true" : "false");
}

String ShaderSpirvHLSL::get_not_value(const Iterator &it, uint32_t id, bool parenthesize) {
	if (get_target_type(it[1]).get_opcode() == OpTypeVector) return String::format("!%s", get_value(it[3], true).get());
	return get_base_value(it, id, parenthesize);
}

String ShaderSpirvHLSL::get_undefined_value(const Iterator &it, uint32_t id, bool) {
	// any value will do: zeros, an array's in a static const global
	if (get_target_type(it[1]).get_opcode() == OpTypeArray) return get_constant_array(id);
	return get_null_value(it[1]);
}

String ShaderSpirvHLSL::get_logical_copy_value(const Iterator &it, uint32_t, bool) {
	log_error("ShaderSpirvHLSL::get_value(): unknown opcode %u\n", static_cast<uint32_t>(it.get_opcode()));
	return String();
}

String ShaderSpirvHLSL::get_constant_array(uint32_t id) {
	// a constant array is a static const global, declared before the functions
	const String *known = constant_arrays.get(id);
	if (known) return *known;
	Iterator it = get_target(id);
	String list = get_initializer(id);
	if (list.empty()) return String();
	String name = namer.claim(global_scope, String("_array"), ShaderSpirvNamer::FormId, id);
	StringStack<64> line("static const ");
	line.append(get_type(it[1], nullptr));
	line.append(' ');
	line.append(name);
	line.append(get_array_suffix(it[1]));
	line.append(" = ");
	line.append(list);
	line.append(";\n");
	add_text_helper(ShaderSpirvHelperRegistry::KindConstant, String(static_cast<StringStack<64> &&>(line)));
	constant_arrays.insert(id, name);
	return name;
}

bool ShaderSpirvHLSL::reads_memory_where_used(uint32_t id, Set<uint32_t> &seen) const {
	if (!is_value_opcode(find_target(id).get_opcode())) return false;
	Iterator it = get_inline_operation(id);
	if (it.is_end() || seen.find(id)) return false;
	// past any text the renderer would write: read it first, to be safe
	if (seen.size() > MaxRenderDepth * 16) return true;
	seen.insert(id);
	int32_t op = it.get_opcode();
	if (op == OpVariable || op == OpFunctionParameter) return false;
	if (op == OpImageFetch || op == OpImageRead || op == OpImageSparseFetch || op == OpImageSparseRead) return true;
	if ((op == OpLoad || op == OpAtomicLoad) && it.get_size() > 3) {
		uint32_t pointer = it[3];
		for (uint32_t steps = 0; steps < 256; steps++) {
			Iterator chain = find_target(pointer);
			if ((chain.get_opcode() != OpAccessChain && chain.get_opcode() != OpInBoundsAccessChain) || chain.get_size() < 4) break;
			pointer = chain[3];
		}
		if (is_storage_buffer(pointer)) return true;
	}
	for (uint32_t k = 3; k < it.get_size(); k++) {
		if (is_value_word(it, k) && reads_memory_where_used(it[k], seen)) return true;
	}
	return false;
}

String ShaderSpirvHLSL::get_assignment(const Iterator &it) {
	if (it.get_opcode() != OpStore) return ShaderSpirv::get_assignment(it);
	uint32_t pointer = it[1];
	Iterator chain = get_target(pointer);
	// the point size has no system value of HLSL: its stores are left out
	int32_t builtin = get_target_builtin(pointer);
	bool chained = chain.get_opcode() == OpAccessChain || chain.get_opcode() == OpInBoundsAccessChain;
	uint32_t step = (chained && is_vertex_array(get_pointer_base(chain[3]))) ? 1 : 0;
	if (chained && chain.get_size() == 5 + step) {
		// a member of a block of built-ins, of a vertex's block too
		ChainPath path;
		resolve_chain(chain, path);
		if (path.steps.size() > step && path.steps[step].kind == ChainStep::Member) {
			const uint32_t *value = members[path.steps[step].composite][path.steps[step].member].decorations.get(DecorationBuiltIn);
			if (value) builtin = static_cast<int32_t>(*value);
		}
	}
	if (builtin == static_cast<int32_t>(BuiltInPointSize)) return String::format("// gl_PointSize = %s", get_value(it[2], false).get());
	BufferAccess access;
	BufferResult found = get_buffer_index(pointer, access);
	if (found == BufferFailed) return String();
	if (found == BufferFound) {
		Iterator type = get_target_type(access.type);
		if (type.get_opcode() == OpTypeStruct && access.variable == pointer) {
			log_error("ShaderSpirvHLSL::get_assignment(): can't assign %s (a whole storage buffer)\n", get_type(access.type, nullptr).get());
			return String();
		}
		reinterpreted.id = 0;
		String value = get_value(it[2], true);
		if (value.empty()) return String();
		// the words of a value written as a reinterpretation of them
		String bits = (reinterpreted.id == it[2]) ? reinterpreted.words : String();
		if (is_array_opcode(type.get_opcode())) {
			// element by element, in a block of its own
			String copy = get_buffer_copy(access.type, access.layout, access.buffer, access.address, value, true, 0);
			if (copy.empty()) return String();
			return String::format("{\n%s}", copy.get());
		}
		// A store of several words is several stores to the compilers here,
		// each of which may evaluate the value again: a value that reads
		// memory is read once, before the first word is written.
		bool words = type.get_opcode() == OpTypeVector || (type.get_opcode() == OpTypeFloat && type[2] == 64);
		Set<uint32_t> seen;
		bool reads = reads_memory_where_used(it[2], seen);
		if (words && reads) {
			String name = get_type(access.type, nullptr);
			String store = get_buffer_store(access.type, access.layout, access.buffer, access.address, String("_store"));
			if (name.empty() || store.empty()) return String();
			return String::format("{ %s _store = %s; %s; }", name.get(), value.get(), store.get());
		}
		return get_buffer_store(access.type, access.layout, access.buffer, access.address, value, bits);
	}
	return ShaderSpirv::get_assignment(it);
}

} // namespace Vexa
