// The value table of the MSL output: the opcodes whose values Metal writes
// otherwise than the base, each with the rule that writes them (the rules
// that share the helpers of ShaderSpirvMSLValues.cpp are there).
#include "shader/backends/ShaderSpirvMSL.h"
#include "shader/ShaderSpirvNumbers.h"

namespace Vexa {

using namespace Spirv;

// Registers the opcodes whose values the MSL output writes by its own rule, each paired with the
// member function that renders it; several opcodes share one rule, as the three shifts share
// get_shift and both access chains share get_access.
void ShaderSpirvMSL::set_value_table() {
	// Static, so the table is built on the first call and the same array is handed to
	// set_value_rules on every later call.
	static const ValueRow rows[] = {
		get_value_row(OpVariable, &ShaderSpirvMSL::get_variable_value),
		get_value_row(OpAccessChain, &ShaderSpirvMSL::get_access),
		get_value_row(OpInBoundsAccessChain, &ShaderSpirvMSL::get_access),
		get_value_row(OpLoad, &ShaderSpirvMSL::get_load),
		get_value_row(OpConstantComposite, &ShaderSpirvMSL::get_composite_value),
		get_value_row(OpSpecConstantComposite, &ShaderSpirvMSL::get_composite_value),
		get_value_row(OpCompositeConstruct, &ShaderSpirvMSL::get_composite_value),
		get_value_row(OpSpecConstantOp, &ShaderSpirvMSL::get_operation_constant_value),
		get_value_row(OpCompositeExtract, &ShaderSpirvMSL::get_extract),
		get_value_row(OpCompositeInsert, &ShaderSpirvMSL::get_insert),
		get_value_row(OpVectorInsertDynamic, &ShaderSpirvMSL::get_insert),
		get_value_row(OpShiftLeftLogical, &ShaderSpirvMSL::get_shift),
		get_value_row(OpShiftRightLogical, &ShaderSpirvMSL::get_shift),
		get_value_row(OpShiftRightArithmetic, &ShaderSpirvMSL::get_shift),
		get_value_row(OpBitcast, &ShaderSpirvMSL::get_bitcast_value),
		get_value_row(OpConstant, &ShaderSpirvMSL::get_constant_value),
		get_value_row(OpSpecConstant, &ShaderSpirvMSL::get_constant_value),
		get_value_row(OpUndef, &ShaderSpirvMSL::get_undefined_value),
		get_value_row(OpArrayLength, &ShaderSpirvMSL::get_length_value),
		get_value_row(OpCopyLogical, &ShaderSpirvMSL::get_logical_copy_value),
		get_value_row(OpSNegate, &ShaderSpirvMSL::get_negation_value),
		get_value_row(OpNot, &ShaderSpirvMSL::get_negation_value),
	};
	set_value_rules(rows);
}

// Structures and arrays of any of the three opcodes become braced initializers through
// get_composite. A specialization-constant composite of another type takes the text
// get_initializer gives its id. Other vectors and matrices keep the base rendering.
String ShaderSpirvMSL::get_composite_value(const Iterator &it, uint32_t id, bool parenthesize) {
	int32_t type_op = get_target_type(it[1]).get_opcode();
	if (type_op == OpTypeStruct || is_array_opcode(type_op)) return get_composite(it);
	if (it.get_opcode() == OpSpecConstantComposite) return get_initializer(id);
	return get_base_value(it, id, parenthesize);
}

// Word 1 is the result type and word 3 the operand. The operand's own type, word 1 of its defining
// instruction, is passed along, but get_bit_cast names only the result type in as_type.
String ShaderSpirvMSL::get_bitcast_value(const Iterator &it, uint32_t, bool) {
	String value = get_value(it[3], false);
	return get_bit_cast(it[1], get_target(it[3])[1], value);
}

// OpArrayLength has no rule here: the call logs and gives empty text, as the other failing rules
// in these files do.
String ShaderSpirvMSL::get_length_value(const Iterator &, uint32_t, bool) {
	log_error("ShaderSpirvMSL::get_value(): unknown ArrayLength: no buffer size reaches the entry function\n");
	return String();
}

// OpCopyLogical is logged and gives empty text.
String ShaderSpirvMSL::get_logical_copy_value(const Iterator &, uint32_t, bool) {
	log_error("ShaderSpirvMSL::get_value(): unknown CopyLogical\n");
	return String();
}

} // namespace Vexa
