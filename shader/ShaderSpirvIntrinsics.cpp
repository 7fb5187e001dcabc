// Call text of the instructions that render as built-in functions: image
// sampling, fetches, reads, writes and queries; barriers, atomics, discard,
// subgroup, ray-tracing and mesh instructions; and the GLSL.std.450 extended
// instructions. Their names come from ShaderSpirvNames.cpp; here the operands
// are picked and ordered.
//
// A barrier whose scope or memory semantics have no GLSL spelling is an error,
// never an empty statement: a listing that leaves out a barrier is wrong.
#include "shader/ShaderSpirv.h"
#include "shader/ShaderSpirvImages.h"
#include "shader/ShaderSpirvNumbers.h"

#include "core/Log.h"

namespace Vexa {

using namespace Spirv;

namespace {

// the value of an OpConstant operand; false for anything else
bool constant_value(const ShaderSpirv &spirv, uint32_t id, uint32_t &value) {
	// Only an OpConstant gives a value, its first literal at word 3; on false, value is left as it
	// was, so callers preset it for their error text.
	ShaderSpirv::Iterator it = spirv.get_target(id);
	if (it.get_opcode() != OpConstant) return false;
	value = it[3];
	return true;
}

} // namespace

// Joins the operands from word `first` to the end, leaving out word `skip` (~0u leaves out none);
// for example, first 5 on an eight-word instruction gives "w5, w6, w7".
String ShaderSpirv::get_operands(const Iterator &it, uint32_t first, uint32_t skip) {
	StringStack<64> ret;
	for (uint32_t k = first; k < it.get_size(); k++) {
		if (k == skip) continue;
		if (!ret.empty()) ret.append(", ");
		ret.append(get_operand(it, k, false));
	}
	return String(static_cast<StringStack<64> &&>(ret));
}

String ShaderSpirv::get_external_value(const Iterator &it, bool) {
	// A semantic rendering wins; otherwise an empty name makes the whole result empty, telling the
	// caller there is no text.
	String semantic = get_semantic_external(it);
	if (!semantic.empty()) return semantic;
	String name = get_external_name(it);
	if (name.empty()) return String();
	StringStack<64> ret(name);
	ret.append('(');
	// OpExtInst holds the result type, result, set and instruction number in words 1 to 4, so its
	// arguments start at word 5.
	ret.append(get_operands(it, 5, ~0u));
	ret.append(')');
	String text(static_cast<StringStack<64> &&>(ret));
	// SAbs of an unsigned value, UMax of signed ones, ...: the operands went
	// into the instruction's signedness, and the result comes back
	if (is_sign_cast_result(it)) return get_sign_cast_result(it, text);
	return text;
}

namespace {

// the component count and width of a scalar or vector of numbers; false for
// any other type (pointers are not followed)
bool numeric_shape(const ShaderSpirv &spirv, uint32_t type, uint32_t &count, uint32_t &width) {
	// A vector gives its count at word 3 and its component type at word 2; an int or float type
	// has its width at word 2.
	ShaderSpirv::Iterator it = spirv.get_target(type);
	count = 1;
	if (it.get_opcode() == OpTypeVector) {
		count = it[3];
		it = spirv.get_target(it[2]);
	}
	width = it[2];
	return it.get_opcode() == OpTypeInt || it.get_opcode() == OpTypeFloat;
}

} // namespace

// Outputs that need bit casts provide their own; this default only reports an internal error and
// returns empty text.
String ShaderSpirv::get_bit_cast(uint32_t, uint32_t, const String &) {
	log_internal_error("ShaderSpirv::get_bit_cast()", "the output has no bit cast of its own\n");
	return String();
}

String ShaderSpirv::get_barrier(const Iterator &it) {
	if (it.get_opcode() == OpControlBarrier) {
		uint32_t scope = 0;
		// The execution scope must be a constant Workgroup or Subgroup; any other scope, or one
		// that is not a constant, is reported (as 0 in the latter case).
		if (constant_value(*this, it[1], scope)) {
			if (scope == ScopeWorkgroup) return String("barrier()");
			if (scope == ScopeSubgroup) return String("subgroupBarrier()");
		}
		log_error("ShaderSpirv::get_intrinsic_value(): unknown ControlBarrier scope %u\n", scope);
		return String();
	}
	uint32_t scope = 0;
	uint32_t semantics = 0;
	if (constant_value(*this, it[1], scope) && constant_value(*this, it[2], semantics)) {
		// Only the uniform, workgroup and image bits choose the name. All three give the bare
		// prefix; otherwise workgroup wins, then uniform, then image. For example, Device scope
		// with Uniform|Image gives "memoryBarrierBuffer". A mask of 0, or any other scope without
		// all three bits, falls through to the error.
		uint32_t mask = semantics & (MemorySemanticsUniformMemory | MemorySemanticsWorkgroupMemory | MemorySemanticsImageMemory);
		const char *prefix = (scope == ScopeDevice) ? "memoryBarrier" : (scope == ScopeSubgroup) ? "subgroupMemoryBarrier" : nullptr;
		if (prefix) {
			const char *suffix = (mask == (MemorySemanticsUniformMemory | MemorySemanticsWorkgroupMemory | MemorySemanticsImageMemory)) ? "" :
				(mask & MemorySemanticsWorkgroupMemory) ? "Shared" : (mask & MemorySemanticsUniformMemory) ? "Buffer" :
				(mask & MemorySemanticsImageMemory) ? "Image" : nullptr;
			if (suffix) return String::format("%s%s()", prefix, suffix);
		} else if (scope == ScopeWorkgroup && mask == (MemorySemanticsUniformMemory | MemorySemanticsWorkgroupMemory | MemorySemanticsImageMemory)) {
			return String("groupMemoryBarrier()");
		}
	}
	log_error("ShaderSpirv::get_intrinsic_value(): unknown MemoryBarrier semantics %u %u\n", scope, semantics);
	return String();
}

String ShaderSpirv::get_atomic(const Iterator &it, const String &name) {
	StringStack<64> ret;
	// An atomic on an image texel pointer becomes the image form: "imageA" followed by the name
	// from its second character on, so a name such as "atomicAdd" becomes "imageAtomicAdd".
	Iterator pointer = get_target(it[3]);
	StringStack<64> arguments;
	if (pointer.get_opcode() == OpImageTexelPointer) {
		ret.append("imageA");
		ret.append(name.get() + 1);
		arguments.append(get_value(pointer[3], false));
		arguments.append(", ");
		arguments.append(get_value(pointer[4], false));
		// the sample operand counts only for a multisampled image
		Iterator image = get_target_type(pointer[3]);
		if (image.get_opcode() == OpTypeImage && image[6] != 0) {
			arguments.append(", ");
			arguments.append(get_value(pointer[5], false));
		}
	} else {
		ret.append(name);
		arguments.append(get_value(it[3], false));
	}
	// Seven words carry one value at word 6. Nine or more carry a value at word 7 and a comparator
	// at word 8, which are written swapped.
	if (it.get_size() == 7) {
		arguments.append(", ");
		arguments.append(get_value(it[6], false));
	} else if (it.get_size() >= 9) {
		// GLSL takes the comparator before the new value
		arguments.append(", ");
		arguments.append(get_value(it[8], false));
		arguments.append(", ");
		arguments.append(get_value(it[7], false));
	}
	ret.append('(');
	ret.append(arguments);
	ret.append(')');
	return String(static_cast<StringStack<64> &&>(ret));
}

bool ShaderSpirv::get_subgroup_name(const Iterator &it, const String &name, String &out, uint32_t &skip) {
	int32_t op = it.get_opcode();
	// Here the group operation at word 4 is spliced into the name after 8 characters, or after 14
	// for BallotBitCount. For example, "subgroupAdd" with InclusiveScan gives
	// "subgroupInclusiveAdd".
	if (op == OpGroupNonUniformBallotBitCount || in(op, OpGroupNonUniformIAdd, OpGroupNonUniformLogicalXor)) {
		uint32_t group = it[4];
		const char *word = nullptr;
		bool vendor = false;
		if (op == OpGroupNonUniformBallotBitCount) {
			// BallotBitCount accepts only reduce, inclusive scan and exclusive scan; any other
			// group operation leaves word null and is reported.
			word = (group == GroupOperationInclusiveScan) ? "Inclusive" : (group == GroupOperationExclusiveScan) ? "Exclusive" : (group == GroupOperationReduce) ? "" : nullptr;
		} else {
			switch (group) {
				case GroupOperationReduce: word = ""; break;
				case GroupOperationInclusiveScan: word = "Inclusive"; break;
				case GroupOperationExclusiveScan: word = "Exclusive"; break;
				case GroupOperationClusteredReduce: word = "Clustered"; break;
				// The partitioned operations also get the "NV" suffix after the whole name.
				case GroupOperationPartitionedReduce: word = "Partitioned"; vendor = true; break;
				case GroupOperationPartitionedInclusiveScan: word = "PartitionedInclusive"; vendor = true; break;
				case GroupOperationPartitionedExclusiveScan: word = "PartitionedExclusive"; vendor = true; break;
			}
		}
		if (word == nullptr) {
			log_error("ShaderSpirv::get_intrinsic_value(): unknown GroupOperation %u\n", group);
			return false;
		}
		uint32_t at = (op == OpGroupNonUniformBallotBitCount) ? 14 : 8;
		out.append(name.get(), at);
		out.append(word);
		out.append(name.get() + at);
		if (vendor) out.append("NV");
	} else if (op == OpGroupNonUniformQuadSwap) {
		uint32_t direction = 0;
		static const char *const directions[] = {"Horizontal", "Vertical", "Diagonal"};
		// The direction must be a constant from 0 to 2 that indexes directions; skip = 5 keeps it
		// out of the call's arguments.
		if (!constant_value(*this, it[5], direction) || direction > 2) {
			log_error("ShaderSpirv::get_intrinsic_value(): unknown QuadSwap direction %u\n", direction);
			return false;
		}
		out.append(name);
		out.append(directions[direction]);
		skip = 5;
	} else {
		out.append(name);
	}
	return true;
}

String ShaderSpirv::get_intrinsic_value(const Iterator &it, bool) {
	int32_t op = it.get_opcode();
	if (op == OpControlBarrier || op == OpMemoryBarrier) return get_barrier(it);
	if (op == OpKill) return String("discard");
	if (op == OpBitcast) {
		// the bits of two 16-bit values in one 32-bit value, and the like, are
		// no conversion of one component
		uint32_t result_count = 0;
		uint32_t result_width = 0;
		uint32_t operand_count = 0;
		uint32_t operand_width = 0;
		// The operand's type is word 1 of the instruction that defines the operand.
		uint32_t operand_type = get_target(it[3])[1];
		// Only differing component counts take the bit-cast path, such as two 16-bit values into
		// one 32-bit value (2 against 1); equal counts fall through to the ordinary name.
		if (numeric_shape(*this, it[1], result_count, result_width) &&
			numeric_shape(*this, operand_type, operand_count, operand_width) && result_count != operand_count) {
			return get_bit_cast(it[1], operand_type, get_value(it[3], false));
		}
	}
	// A float converted to an unsigned result is first converted to the signed integer type of the
	// same shape, then sign-cast back to the result type.
	if (op == OpConvertFToS && is_unsigned_type(it[1])) {
		// a negative value converts to a signed integer, whose bits are the result
		StringStack<64> ret(get_integer_type(it[1], true));
		ret.append('(');
		ret.append(get_value(it[3], false));
		ret.append(')');
		return get_sign_cast(it[1], false, String(static_cast<StringStack<64> &&>(ret)));
	}
	String name = get_internal_name(it);
	if (name.empty()) return String();
	// The atomic range and OpAtomicFAddEXT go to get_atomic only with at least seven words.
	if ((in(op, OpAtomicLoad, OpAtomicXor) || op == OpAtomicFAddEXT) && it.get_size() >= 7) return get_atomic(it, name);
	StringStack<64> ret;
	uint32_t first = get_operand_index(op);
	uint32_t skip = ~0u;
	// The subgroup range from Elect to QuadSwap is named through get_subgroup_name, which can fail
	// and also set skip.
	if (in(op, OpGroupNonUniformElect, OpGroupNonUniformQuadSwap)) {
		if (!get_subgroup_name(it, name, ret, skip)) return String();
	} else {
		ret.append(name);
	}
	ret.append('(');
	ret.append(get_operands(it, first, skip));
	ret.append(')');
	String text(static_cast<StringStack<64> &&>(ret));
	if (is_sign_cast_result(it)) return get_sign_cast_result(it, text);
	return text;
}

String ShaderSpirv::get_image_access_value(const Iterator &it, const ImageRules &rules, const char *caller) {
	// Each access kind calls the output's own member function from rules; NoAccess is reported
	// with the caller's name.
	switch (ShaderSpirvImages::get_access(it.get_opcode())) {
		case ShaderSpirvImages::Sampling:
			return (this->*rules.sample)(it);
		case ShaderSpirvImages::TexelAccess:
			return (this->*rules.texel_access)(it);
		case ShaderSpirvImages::Query:
			return (this->*rules.query)(it);
		case ShaderSpirvImages::NoAccess:
			break;
	}
	log_error("%s: unknown opcode %u\n", caller, static_cast<uint32_t>(it.get_opcode()));
	return String();
}

bool ShaderSpirv::check_image_operands(uint32_t mask, uint32_t known, bool complete, const char *caller) const {
	// Bits outside `known` are reported on their own; a mask whose operands run past the
	// instruction is reported with the whole mask.
	if (mask & ~known) {
		log_error("%s: unknown image operands 0x%x\n", caller, mask & ~known);
		return false;
	}
	if (!complete) {
		log_error("%s: unknown image operands 0x%x\n", caller, mask);
		return false;
	}
	return true;
}

String ShaderSpirv::get_image_value(const Iterator &it, bool) {
	// Outputs with image opcodes of their own override this; the default only reports an internal
	// error and returns empty text.
	log_internal_error("ShaderSpirv::get_image_value()", "the output has no image opcode %u of its own\n", static_cast<uint32_t>(it.get_opcode()));
	return String();
}

} // namespace Vexa
