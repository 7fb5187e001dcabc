// The value table of the CUDA and HIP outputs: the opcodes whose values C++
// writes otherwise than the base, each with the rule that writes them.
#include "shader/backends/ShaderSpirvCU.h"
#include "shader/ShaderSpirvNumbers.h"

namespace Vexa {

using namespace Spirv;

// Runs each time it is called, but the static array is built only on the first call. Several
// opcodes share one member: both access chains use get_access, both inserts use get_insert, and
// the seven numeric conversions use get_conversion_value. get_insert and get_conversion branch on
// the opcode themselves.
void ShaderSpirvCU::set_value_table() {
	static const ValueRow rows[] = {
		get_value_row(OpVariable, &ShaderSpirvCU::get_variable_value),
		get_value_row(OpConstant, &ShaderSpirvCU::get_constant_value),
		get_value_row(OpConstantComposite, &ShaderSpirvCU::get_constant_composite_value),
		get_value_row(OpConstantNull, &ShaderSpirvCU::get_null_constant_value),
		get_value_row(OpUndef, &ShaderSpirvCU::get_undefined_value),
		get_value_row(OpCompositeConstruct, &ShaderSpirvCU::get_construct_value),
		get_value_row(OpVectorShuffle, &ShaderSpirvCU::get_shuffle_value),
		get_value_row(OpAccessChain, &ShaderSpirvCU::get_access),
		get_value_row(OpInBoundsAccessChain, &ShaderSpirvCU::get_access),
		get_value_row(OpVectorExtractDynamic, &ShaderSpirvCU::get_extract_dynamic),
		get_value_row(OpVectorInsertDynamic, &ShaderSpirvCU::get_insert),
		get_value_row(OpCompositeInsert, &ShaderSpirvCU::get_insert),
		get_value_row(OpCopyLogical, &ShaderSpirvCU::get_logical_copy_value),
		get_value_row(OpConvertFToU, &ShaderSpirvCU::get_conversion_value),
		get_value_row(OpConvertFToS, &ShaderSpirvCU::get_conversion_value),
		get_value_row(OpConvertSToF, &ShaderSpirvCU::get_conversion_value),
		get_value_row(OpConvertUToF, &ShaderSpirvCU::get_conversion_value),
		get_value_row(OpUConvert, &ShaderSpirvCU::get_conversion_value),
		get_value_row(OpSConvert, &ShaderSpirvCU::get_conversion_value),
		get_value_row(OpFConvert, &ShaderSpirvCU::get_conversion_value),
		get_value_row(OpArrayLength, &ShaderSpirvCU::get_length_value),
		get_value_row(OpLoad, &ShaderSpirvCU::get_load_value),
		get_value_row(OpLogicalNot, &ShaderSpirvCU::get_not_value),
	};
	set_value_rules(rows);
}

// it[2] is the result type and it[3] the first literal word. type[2] is the integer width and
// type[3] is non-zero for signed. Only 16-, 32- and 64-bit integers are spelled here; floats,
// booleans and other widths go to get_base_value.
String ShaderSpirvCU::get_constant_value(const Iterator &it, uint32_t id, bool parenthesize) {
	Iterator type = get_target_base_type(it[2]);
	if (type.get_opcode() == OpTypeInt && type[2] == 32) return get_integer_text(it[3], false, type[3] != 0);
	// A 64-bit literal spans two words with the low one first. For example, it[3] = 1 and it[4] =
	// 2 give 0x200000001.
	if (type.get_opcode() == OpTypeInt && type[2] == 64) return get_integer_text(it[3] | (static_cast<uint64_t>(it[4]) << 32), true, type[3] != 0);
	if (type.get_opcode() == OpTypeInt && type[2] == 16) {
		// Only the low half-word holds the value. A signed one is sign-extended through int16_t,
		// so the word 0xffff is written (short)-1 and the unsigned one (ushort)65535. The cast
		// keeps C from reading the literal as an int.
		uint32_t value = it[3] & 0xffffu;
		if (type[3]) return String::format("(short)%d", static_cast<int32_t>(static_cast<int16_t>(value)));
		return String::format("(ushort)%u", value);
	}
	return get_base_value(it, id, parenthesize);
}

String ShaderSpirvCU::get_constant_composite_value(const Iterator &it, uint32_t id, bool) {
	// A composite constant of array type is read by the name get_constant_array_name gives it,
	// since C cannot write an array value inline; other composites are spelled where they stand.
	if (is_array_value(it[1])) return get_constant_array_name(id);
	return get_composite(it);
}

String ShaderSpirvCU::get_null_constant_value(const Iterator &it, uint32_t id, bool) {
	if (is_array_value(it[1])) return get_constant_array_name(id);
	return get_null_value(it[1]);
}

String ShaderSpirvCU::get_undefined_value(const Iterator &it, uint32_t, bool) {
	// An undefined value is written as the zero of its type. No zero is written here for an array,
	// so it logs and returns the empty string, which is the failure result of every writer in this
	// table.
	if (is_array_value(it[1])) {
		log_error("ShaderSpirvCU::get_value(): unknown undefined array value\n");
		return String();
	}
	return get_null_value(it[1]);
}

String ShaderSpirvCU::get_construct_value(const Iterator &it, uint32_t, bool) {
	return get_composite(it);
}

String ShaderSpirvCU::get_logical_copy_value(const Iterator &it, uint32_t, bool) {
	// the same members in a type of another layout: member by member
	uint32_t from = get_target(it[3])[1];
	if (is_array_value(it[1])) {
		log_error("ShaderSpirvCU::get_value(): unknown logical copy of an array value\n");
		return String();
	}
	// use_logical_copy returns an empty name when the two types cannot be copied member by member,
	// and that failure passes straight through.
	String helper = use_logical_copy(from, it[1], 0);
	if (helper.empty()) return String();
	return helper + "(" + get_value(it[3], false) + ")";
}

String ShaderSpirvCU::get_conversion_value(const Iterator &it, uint32_t, bool) {
	return get_conversion(it);
}

String ShaderSpirvCU::get_length_value(const Iterator &, uint32_t, bool) {
	// ArrayLength always fails on this output: it logs and returns the empty string.
	log_error("ShaderSpirvCU::get_value(): unknown ArrayLength: no buffer size reaches the kernel\n");
	return String();
}

String ShaderSpirvCU::get_load_value(const Iterator &it, uint32_t id, bool parenthesize) {
	// Kind 1 means the pointer reaches a whole row-major matrix that is stored as its transpose,
	// so the read is converted back with cu_from_rows.
	if (row_major_kind(it[3]) == 1) return use_transpose(it[1], true) + "(" + get_value(it[3], false) + ")";
	Iterator pointer = get_target(it[3]);
	// A plain load of a variable whose pointer is an element pointer would read a whole runtime
	// array, which this output does not write.
	if (pointer.get_opcode() == OpVariable && is_element_pointer(it[3])) {
		log_error("ShaderSpirvCU::get_value(): unknown load of a whole runtime array\n");
		return String();
	}
	return get_base_value(it, id, parenthesize);
}

bool ShaderSpirvCU::loads_in_place(const Iterator &load) {
	// This agrees with get_load_value: only a row-major matrix load (kind 1) is wrapped in a
	// conversion call rather than read where it stands.
	return row_major_kind(load[3]) != 1;
}

String ShaderSpirvCU::get_not_value(const Iterator &it, uint32_t id, bool parenthesize) {
	// Scalars keep the base's text. For a bool vector, an operator! is registered for its type and
	// the operand is written parenthesized after it.
	if (!is_bool_vector(it[1])) return get_base_value(it, id, parenthesize);
	if (!use_operator("!", it[1], it[1], 0)) return String();
	return "!" + get_value(it[3], true);
}

} // namespace Vexa
