// The value table of the WGSL output: the opcodes whose values WGSL writes
// otherwise than the base, each with the rule that writes them (the rules
// that share the helpers of ShaderSpirvWGSLValues.cpp are there).
#include "shader/backends/ShaderSpirvWGSL.h"
#include "shader/ShaderSpirvNumbers.h"

namespace Vexa {

using namespace Spirv;

// Fills the table that picks a value rule per opcode. Each row pairs an opcode with the member
// that writes its WGSL text, and several opcodes share one member: both access chains, the three
// composite opcodes, the three spec constants, the three shifts and the five conversions. Every
// rule receives the instruction, its result id and whether the text must be parenthesized. An
// empty String is a rule's failure, after log_error. Cases a rule does not change fall back to
// get_base_value.
void ShaderSpirvWGSL::set_value_table() {
	// Static, so the rows are built once on the first call and shared by every later call.
	static const ValueRow rows[] = {
		get_value_row(OpVariable, &ShaderSpirvWGSL::get_variable_value),
		get_value_row(OpFunctionParameter, &ShaderSpirvWGSL::get_parameter_value),
		get_value_row(OpLoad, &ShaderSpirvWGSL::get_load_value),
		get_value_row(OpAccessChain, &ShaderSpirvWGSL::get_chain_value),
		get_value_row(OpInBoundsAccessChain, &ShaderSpirvWGSL::get_chain_value),
		get_value_row(OpConstant, &ShaderSpirvWGSL::get_constant_value),
		get_value_row(OpConstantComposite, &ShaderSpirvWGSL::get_composite_value),
		get_value_row(OpCompositeConstruct, &ShaderSpirvWGSL::get_composite_value),
		get_value_row(OpSpecConstantComposite, &ShaderSpirvWGSL::get_composite_value),
		get_value_row(OpSpecConstant, &ShaderSpirvWGSL::get_override_value),
		get_value_row(OpSpecConstantTrue, &ShaderSpirvWGSL::get_override_value),
		get_value_row(OpSpecConstantFalse, &ShaderSpirvWGSL::get_override_value),
		get_value_row(OpSpecConstantOp, &ShaderSpirvWGSL::get_operation_constant_value),
		get_value_row(OpUndef, &ShaderSpirvWGSL::get_undefined_value),
		get_value_row(OpImage, &ShaderSpirvWGSL::get_image_handle_value),
		get_value_row(OpBitCount, &ShaderSpirvWGSL::get_bit_count_value),
		get_value_row(OpBitcast, &ShaderSpirvWGSL::get_bitcast_value),
		get_value_row(OpSNegate, &ShaderSpirvWGSL::get_negation_value),
		get_value_row(OpLogicalNot, &ShaderSpirvWGSL::get_not_value),
		get_value_row(OpShiftLeftLogical, &ShaderSpirvWGSL::get_shift),
		get_value_row(OpShiftRightLogical, &ShaderSpirvWGSL::get_shift),
		get_value_row(OpShiftRightArithmetic, &ShaderSpirvWGSL::get_shift),
		get_value_row(OpArrayLength, &ShaderSpirvWGSL::get_length_value),
		get_value_row(OpIsNan, &ShaderSpirvWGSL::get_float_class_value),
		get_value_row(OpIsInf, &ShaderSpirvWGSL::get_float_class_value),
		get_value_row(OpConvertFToS, &ShaderSpirvWGSL::get_conversion),
		get_value_row(OpConvertFToU, &ShaderSpirvWGSL::get_conversion),
		get_value_row(OpConvertSToF, &ShaderSpirvWGSL::get_conversion),
		get_value_row(OpConvertUToF, &ShaderSpirvWGSL::get_conversion),
		get_value_row(OpFConvert, &ShaderSpirvWGSL::get_conversion),
		get_value_row(OpCompositeInsert, &ShaderSpirvWGSL::get_insert_value),
		get_value_row(OpCopyLogical, &ShaderSpirvWGSL::get_logical_copy_value),
		get_value_row(OpVectorInsertDynamic, &ShaderSpirvWGSL::get_dynamic_insert_value),
		get_value_row(OpSelect, &ShaderSpirvWGSL::get_select_value),
	};
	set_value_rules(rows);
}

// A parameter that is a memory pointer holds the pointer itself, so its value is written
// dereferenced. A texture or sampler handle, which is_memory_pointer rejects for UniformConstant,
// takes the base text.
String ShaderSpirvWGSL::get_parameter_value(const Iterator &it, uint32_t id, bool parenthesize) {
	if (is_memory_pointer(it[1])) return String::format("(*%s)", records[id].name.get());
	return get_base_value(it, id, parenthesize);
}

// The checks run in order: atomics, then a single column of a row-major matrix, then a whole
// row-major matrix, then the refused composites. Only a load that passes all of them takes the
// base text. it[3] is the pointer and it[1] the loaded type.
String ShaderSpirvWGSL::get_load_value(const Iterator &it, uint32_t id, bool parenthesize) {
	if (is_atomic_pointer(it[3])) return String::format("atomicLoad(%s)", get_pointer_argument(it[3]).get());
	// Non-empty only when the chain's last index picks a column of a row-major matrix, which is
	// then gathered from its rows.
	String column = get_row_major_column(it[3]);
	if (!column.empty()) return column;
	// A whole row-major matrix is stored transposed, so one transpose() restores the column-major
	// value. An array of such matrices would need one per element and is refused.
	if (is_row_major_pointer(it[3])) {
		if (get_target_type(it[1]).get_opcode() != OpTypeMatrix) {
			log_error("ShaderSpirvWGSL::get_value(): unknown load of an array of row-major matrices\n");
			return String();
		}
		return String::format("transpose(%s)", get_value(it[3], false).get());
	}
	// A composite that contains atomic places, or a value at such a place, cannot be copied as one
	// value.
	if (holds_atomics(get_target(it[3])[1]) || is_atomic_place(it[3])) {
		log_error("ShaderSpirvWGSL::get_value(): unknown load of a value that holds atomics\n");
		return String();
	}
	if (holds_row_major(it[1])) {
		log_error("ShaderSpirvWGSL::get_value(): unknown load of a value that holds row-major matrices\n");
		return String();
	}
	return get_base_value(it, id, parenthesize);
}

// Says whether a load reads its place as it stands. It is false for atomic and whole row-major
// pointers, and for a chain that ends on a column of a row-major matrix, which
// get_row_major_column gathers instead. It walks the chain's indices from word 4 through the
// pointee type, and each struct member's RowMajor decoration replaces the row-majorness inherited
// so far. Example: indices (member 0, column) into a structure whose member 0 is a row-major
// matrix give false; adding a row index gives true.
bool ShaderSpirvWGSL::loads_in_place(const Iterator &load) {
	if (is_atomic_pointer(load[3]) || is_row_major_pointer(load[3])) return false;
	// a column of a row-major matrix is gathered from its rows
	Iterator it = find_target(load[3]);
	// Not a chain, or a chain with no index: the place is read as a plain variable.
	if ((it.get_opcode() != OpAccessChain && it.get_opcode() != OpInBoundsAccessChain) || it.get_size() < 5) return true;
	Iterator type = get_target_type(it[3]);
	bool row_major = is_row_major_pointer(it[3]);
	for (uint32_t k = 4; k < it.get_size(); k++) {
		// The index at a matrix picks a column, and it matters only as the last index, since one
		// more index selects a single element.
		if (type.get_opcode() == OpTypeMatrix) return !(row_major && k + 1 == it.get_size());
		if (type.get_opcode() == OpTypeStruct) {
			Iterator member = find_target(it[k]);
			// A member index that is no constant, or one outside the known members, stops the walk
			// with true.
			if (member.get_opcode() != OpConstant || member[3] + 2 >= type.get_size() || type[1] >= members.size() || member[3] >= members[type[1]].size()) return true;
			row_major = members[type[1]][member[3]].decorations.find(DecorationRowMajor) != nullptr;
			// Members start at word 2 of OpTypeStruct, so member m's type is at word m + 2.
			type = get_target_type(type[member[3] + 2]);
		} else {
			// Arrays and vectors keep their element type at word 2.
			type = get_target_type(type[2]);
		}
	}
	return true;
}

// a signed step keeps the i32 literal that every signed constant is written with
bool ShaderSpirvWGSL::writes_increment(const Iterator &type) const {
	// Word 3 is the signedness of an OpTypeInt, so only an unsigned type returns true.
	return type[3] == 0;
}

// Writes access chains in three ways. An element of a row-major matrix is written by its swapped
// indices. A chain into an Input or Output variable becomes a field of IN or OUT. Everything else
// takes the base text. An empty String means the chain was refused and logged.
String ShaderSpirvWGSL::get_chain_value(const Iterator &it, uint32_t id, bool parenthesize) {
	// into a row-major matrix: its column [c][r] is the row [r][c]
	// of the matrix that memory holds
	if (it.get_size() > 4) {
		ChainPath path;
		resolve_chain(it, path);
		bool row_major = is_row_major_pointer(it[3]);
		for (uint32_t s = 0; s < path.steps.size(); s++) {
			const ChainStep &step = path.steps[s];
			if (step.kind == ChainStep::Column && row_major) {
				// The column must be the second-to-last index, with a row index after it. Example:
				// indices (member, column, row) give size 7, so the column at s = 1 passes, since
				// 1 + 2 == 7 - 4.
				if (s + 2 != it.get_size() - 4 || s + 1 >= path.steps.size()) {
					log_error("ShaderSpirvWGSL::get_value(): unknown column of a row-major matrix\n");
					return String();
				}
				// The indices before the column's word 4 + s give the matrix's text.
				String matrix = get_access_indices(it, 4, get_target_type(it[3]), get_value(it[3], false), 4 + s);
				if (matrix.empty()) return String();
				return String::format("%s[%s][%s]", matrix.get(), get_value(path.steps[s + 1].index, false).get(), get_value(step.index, false).get());
			}
			// Each member step replaces the row-majorness with its own decoration.
			if (step.kind == ChainStep::Member) row_major = step.row_major;
		}
	}
	uint32_t variable = get_pointer_base(it[3]);
	// Only a chain with an index whose base is a known OpVariable can be an interface access.
	if (it.get_size() < 5 || variable >= records.size() || find_target(variable).get_opcode() != OpVariable) return get_base_value(it, id, parenthesize);
	const Record &record = records[variable];
	Iterator type = get_target_type(variable);
	bool interface = record.storage == StorageInput || record.storage == StorageOutput;
	if (!interface) return get_base_value(it, id, parenthesize);
	// The variable itself is a built-in, rather than a block that holds built-ins.
	if (const uint32_t *builtin = record.decorations.get(DecorationBuiltIn)) {
		if (*builtin == BuiltInSampleMask) {
			// the coverage is one word, not an array
			Iterator scalar = get_target_type(it[1]);
			const char *name = record.storage == StorageInput ? "IN.gl_SampleMaskIn" : "OUT.gl_SampleMask";
			// scalar is the loaded type, and anything but a 32-bit unsigned int is converted from
			// the u32 field by a constructor. The index into the mask is dropped because the field
			// holds one word.
			if (scalar.get_opcode() != OpTypeInt || scalar[2] != 32 || scalar[3] != 0) return String::format("%s(%s)", get_type(it[1], nullptr).get(), name);
			return String(name);
		}
		return get_base_value(it, id, parenthesize);
	}
	// The block must be a known structure indexed directly from the variable, not through an
	// earlier chain or copy.
	if (type.get_opcode() != OpTypeStruct || type[1] >= members.size() || variable != it[3]) return get_base_value(it, id, parenthesize);
	ChainStep member;
	ChainPath::Failure failure = ChainPath::None;
	// The first index picks the member whose name or built-in replaces the variable.
	if (!resolve_step(type[1], it[4], member, failure)) {
		log_error("ShaderSpirvWGSL::get_value(): unknown AccessChain structure index\n");
		return String();
	}
	const Record &m = members[member.composite][member.member];
	String name;
	if (const uint32_t *builtin = m.decorations.get(DecorationBuiltIn)) {
		// These members have no counterpart read through IN or OUT and are refused.
		if (*builtin == BuiltInPointSize || *builtin == BuiltInClipDistance || *builtin == BuiltInCullDistance) {
			log_error("ShaderSpirvWGSL::get_value(): unknown value of builtin %s\n", ShaderSpirv::get_builtin_name(*builtin).get());
			return String();
		}
		name = get_builtin_value(variable, *builtin);
	} else {
		name = String(record.storage == StorageInput ? "IN." : "OUT.") + get_interface_name(variable, member.member);
	}
	if (name.empty()) return String();
	// The remaining indices, from word 5, are applied to the member's type.
	return get_access_indices(it, 5, get_target_type(member.type), name);
}

// Only a scalar 32-bit signed constant takes this path. Example: the word 0xFFFFFFFF becomes -1i.
String ShaderSpirvWGSL::get_constant_value(const Iterator &it, uint32_t id, bool parenthesize) {
	// a signed literal of i32's own, so that WGSL evaluates constant
	// operations in 32 bits rather than in abstract integers
	Iterator type = get_target_base_type(it[1]);
	if (type.get_opcode() == OpTypeInt && type[2] == 32 && type[3]) return get_integer_text(it[3], false, true);
	return get_base_value(it, id, parenthesize);
}

// A composite that carries a BuiltIn decoration is written as the workgroup size vector. A vector
// built from one scalar repeated in every slot becomes a splat: OpCompositeConstruct of %x, %x, %x
// into a vec3<f32> gives vec3<f32>(x). Other spec-constant composites go through
// get_constituent_call, and the rest take the base text.
String ShaderSpirvWGSL::get_composite_value(const Iterator &it, uint32_t id, bool parenthesize) {
	if (id < records.size() && records[id].decorations.find(DecorationBuiltIn)) {
		String size[3];
		get_workgroup_size_texts(size);
		return String::format("vec3<u32>(%s, %s, %s)", size[0].get(), size[1].get(), size[2].get());
	}
	Iterator type = get_target_type(it[1]);
	// Size 5 or more means at least two constituents after word 3. The first must be a single
	// component, so a vector made of smaller vectors is never a splat.
	bool splat = type.get_opcode() == OpTypeVector && it.get_size() >= 5 && get_target_components(it[3]) == 1;
	for (uint32_t k = 4; splat && k < it.get_size(); k++) splat = it[k] == it[3];
	if (splat) {
		// one value repeated: WGSL's own splat, which a constant
		// expression (an offset of a texture call) takes too
		String name = get_type(it[1], nullptr);
		String value = get_value(it[3], false);
		if (name.empty() || value.empty()) return String();
		return String::format("%s(%s)", name.get(), value.get());
	}
	if (it.get_opcode() != OpSpecConstantComposite) return get_base_value(it, id, parenthesize);
	return get_constituent_call(it);
}

// A spec constant is declared at module scope under its record's name, so a use is just that name.
String ShaderSpirvWGSL::get_override_value(const Iterator &, uint32_t id, bool) {
	// an override of the module's scope
	return records[id].name;
}

// Always refused; the inner opcode at word 3 is only logged.
String ShaderSpirvWGSL::get_operation_constant_value(const Iterator &it, uint32_t, bool) {
	log_error("ShaderSpirvWGSL::get_value(): unknown SpecConstantOp of opcode %u\n", it[3]);
	return String();
}

String ShaderSpirvWGSL::get_image_handle_value(const Iterator &it, uint32_t, bool parenthesize) {
	return get_image_value(it, parenthesize);
}

// countOneBits returns its operand's type, so a bitcast follows when the result type differs in
// signedness. Example: an i32 operand with a u32 result gives bitcast<u32>(countOneBits(x)).
String ShaderSpirvWGSL::get_bit_count_value(const Iterator &it, uint32_t, bool) {
	// WGSL counts in the operand's type
	uint32_t operand_type = get_target(it[3])[1];
	String text = String::format("countOneBits(%s)", get_value(it[3], false).get());
	if (differ_in_sign(it[1], operand_type)) return get_sign_cast(it[1], is_signed_type(it[1]), text);
	return text;
}

String ShaderSpirvWGSL::get_bitcast_value(const Iterator &it, uint32_t id, bool parenthesize) {
	// The bits of a constant as a float: WGSL evaluates the cast as a
	// constant, and refuses one that is an infinity or a NaN. The
	// float's own text takes care of those.
	Iterator constant = find_target(it[3]);
	Iterator result = get_target_base_type(it[1]);
	Iterator source = get_target_base_type(constant[1]);
	// Only an f32 result from a 32-bit integer is handled here. A scalar OpConstant becomes one
	// literal and a constant composite of OpConstants becomes a constructor of literals. Any other
	// source, including a component that is no OpConstant, takes the base text.
	if (result.get_opcode() != OpTypeFloat || result[2] != 32 || source.get_opcode() != OpTypeInt || source[2] != 32) return get_base_value(it, id, parenthesize);
	// result[1] is the id of the float type, which get_float_constant ignores; the width is passed
	// as 32.
	if (constant.get_opcode() == OpConstant) return get_float_constant(result[1], 32, constant[3]);
	if (constant.get_opcode() != OpConstantComposite) return get_base_value(it, id, parenthesize);
	StringStack<64> ret(get_type(it[1], nullptr));
	ret.append('(');
	for (uint32_t k = 3; k < constant.get_size(); k++) {
		Iterator component = find_target(constant[k]);
		if (component.get_opcode() != OpConstant) return get_base_value(it, id, parenthesize);
		if (k > 3) ret.append(", ");
		ret.append(get_float_constant(result[1], 32, component[3]));
	}
	ret.append(')');
	return String(static_cast<StringStack<64> &&>(ret));
}

// Only unsigned results are rewritten: the operand is made i32 if it is unsigned, then negated,
// and the bits are cast back. Example: a u32 x gives bitcast<u32>(-(bitcast<i32>(x))).
String ShaderSpirvWGSL::get_negation_value(const Iterator &it, uint32_t id, bool parenthesize) {
	if (!is_unsigned_type(it[1])) return get_base_value(it, id, parenthesize);
	// WGSL negates signed values alone: the bits of the negation
	uint32_t operand_type = get_target(it[3])[1];
	String operand = is_unsigned_type(operand_type) ? get_sign_cast(operand_type, true, get_value(it[3], false)) : get_value(it[3], true);
	if (operand.empty()) return String();
	return get_sign_cast(it[1], false, String::format("-(%s)", operand.get()));
}

// The operand is parenthesized so that ! covers the whole expression.
String ShaderSpirvWGSL::get_not_value(const Iterator &it, uint32_t, bool) {
	// of a vector too
	return String::format("!%s", get_value(it[3], true).get());
}

// arrayLength takes a pointer to the runtime-sized member, so the buffer's text is prefixed with &
// and followed by the member's name. it[4] is the member index and it[3] the structure pointer.
String ShaderSpirvWGSL::get_length_value(const Iterator &it, uint32_t, bool) {
	Iterator type = get_target_type(it[3]);
	uint32_t member = it[4];
	if (type.get_opcode() != OpTypeStruct || type[1] >= members.size() || member >= members[type[1]].size()) {
		log_error("ShaderSpirvWGSL::get_value(): unknown ArrayLength member\n");
		return String();
	}
	String buffer = get_value(it[3], false);
	if (buffer.empty()) return String();
	return String::format("arrayLength(&%s.%s)", buffer.get(), members[type[1]][member].name.get());
}

// it[4] is the composite and it[3] the inserted object, and the indices start at word 5. The
// composite is parenthesized because get_inserted appends part selectors to it.
String ShaderSpirvWGSL::get_insert_value(const Iterator &it, uint32_t, bool) {
	String value = get_value(it[4], true);
	String object = get_value(it[3], false);
	if (value.empty() || object.empty()) return String();
	return get_inserted(value, it[1], it, 5, object, 0);
}

// The source type is that of the operand at word 3, and the target is the result type at word 1.
String ShaderSpirvWGSL::get_logical_copy_value(const Iterator &it, uint32_t, bool) {
	String value = get_value(it[3], true);
	if (value.empty()) return String();
	return get_logical_copy(value, get_target(it[3])[1], it[1], 0);
}

// Always refused after logging the opcode.
String ShaderSpirvWGSL::get_dynamic_insert_value(const Iterator &it, uint32_t, bool) {
	log_error("ShaderSpirvWGSL::get_value(): unknown opcode %u\n", static_cast<uint32_t>(it.get_opcode()));
	return String();
}

// Matrices and structures are refused; other types take the base text.
String ShaderSpirvWGSL::get_select_value(const Iterator &it, uint32_t id, bool parenthesize) {
	if (get_target_type(it[1]).get_opcode() == OpTypeMatrix || get_target_type(it[1]).get_opcode() == OpTypeStruct) {
		log_error("ShaderSpirvWGSL::get_value(): unknown Select of %s\n", get_type(it[1], nullptr).get());
		return String();
	}
	return get_base_value(it, id, parenthesize);
}

} // namespace Vexa
