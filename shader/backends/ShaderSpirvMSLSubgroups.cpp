// Subgroup operations as Metal's SIMD-group and quad functions: a subgroup
// is a SIMD group, a lane its thread_index_in_simdgroup. A ballot is four
// words of lanes, x the first 32. What Metal has no function for (the scans
// of minimums, maximums and bit operations, the bits of a ballot) is a helper
// that starts from the operation's true identity; clustered and partitioned
// operations fail by name.
#include "shader/backends/ShaderSpirvMSL.h"
#include "shader/ShaderSpirvNumbers.h"

#include <cstring>

namespace Vexa {

using namespace Spirv;

namespace {

// the lanes below n, as a ballot
const char *const lanes_below_body =
	"inline uint4 msl_lanes_below(uint n) {\n"
	"\treturn uint4(n >= 32u ? 0xffffffffu : (1u << n) - 1u, n >= 64u ? 0xffffffffu : n <= 32u ? 0u : (1u << (n - 32u)) - 1u, 0u, 0u);\n"
	"}\n";

} // namespace

// Subgroup instructions become Metal SIMD-group text. uses_group_operations scans the function
// bodies for any subgroup opcode. get_group_value checks size and Subgroup scope, renders the
// operand (booleans widened to uint except for All, Any and Ballot), and then writes a direct
// call. For ballot bits it hands off to get_ballot_value, and for arithmetic it picks a reduction,
// Metal's prefix sum or product, or a generated scan from get_group_scan. Helper text is
// registered by name through add_helper as each operation needs it, and get_lane_mask builds the
// lane-mask built-ins from msl_lanes_below.
bool ShaderSpirvMSL::uses_group_operations() const {
	bool body = false;
	// The walk stops at the end or at a zero-sized instruction, which would otherwise never
	// advance.
	for (Iterator it = get_iterator(5); !it.is_end() && it.get_size() != 0; it = it.advance(it.get_size())) {
		int32_t op = it.get_opcode();
		// Once the first OpFunction is seen, this stays true, so only instructions from there on
		// are tested.
		body = body || op == OpFunction;
		if (body && in(op, OpGroupNonUniformElect, OpGroupNonUniformQuadSwap)) return true;
	}
	return false;
}

String ShaderSpirvMSL::get_lane_mask(uint32_t builtin) {
	add_helper(String("msl_lanes_below"), String(lanes_below_body));
	switch (builtin) {
		// For lane 5, msl_lanes_below(6) is 0x3f and msl_lanes_below(5) is 0x1f; 0x3f & ~0x1f
		// leaves 0x20, bit 5 only.
		case BuiltInSubgroupEqMask: return String("(msl_lanes_below(gl_SubgroupInvocationID + 1u) & ~msl_lanes_below(gl_SubgroupInvocationID))");
		// With 32 lanes and lane 5, this gives 0xffffffff & ~0x1f = 0xffffffe0, lanes 5 to 31.
		case BuiltInSubgroupGeMask: return String("(msl_lanes_below(gl_SubgroupSize) & ~msl_lanes_below(gl_SubgroupInvocationID))");
		case BuiltInSubgroupGtMask: return String("(msl_lanes_below(gl_SubgroupSize) & ~msl_lanes_below(gl_SubgroupInvocationID + 1u))");
		case BuiltInSubgroupLeMask: return String("msl_lanes_below(gl_SubgroupInvocationID + 1u)");
		case BuiltInSubgroupLtMask: return String("msl_lanes_below(gl_SubgroupInvocationID)");
	}
	// Any other built-in yields an empty String.
	return String();
}

// the operations on a ballot's mask of lanes
String ShaderSpirvMSL::get_ballot_value(const Iterator &it, const String &value, uint32_t value_id, bool converted, const String &result_type) {
	int32_t op = it.get_opcode();
	// the value as the operand of an operator that the text writes around it
	auto operand = [&]() { return converted ? value : get_value(value_id, true); };
	switch (op) {
		case OpGroupNonUniformInverseBallot:
		case OpGroupNonUniformBallotBitExtract: {
			add_helper(String("msl_ballot_bit"),
				String("inline bool msl_ballot_bit(uint4 v, uint i) {\n\treturn i < 128u && ((v[i / 32u] >> (i % 32u)) & 1u) != 0u;\n}\n"));
			// InverseBallot tests the current lane's own bit; BitExtract takes the lane from word
			// 5. The helper answers false for indices of 128 or more.
			String index = (op == OpGroupNonUniformInverseBallot) ? String("gl_SubgroupInvocationID") : String::format("uint(%s)", get_value(it[5], false).get());
			return String::format("msl_ballot_bit(%s, %s)", value.get(), index.get());
		}
		case OpGroupNonUniformBallotBitCount: {
			add_helper(String("msl_lanes_below"), String(lanes_below_body));
			add_helper(String("msl_ballot_count"), String("inline uint msl_ballot_count(uint4 v) {\n\treturn popcount(v.x) + popcount(v.y) + popcount(v.z) + popcount(v.w);\n}\n"));
			const char *lanes = nullptr;
			// Word 4 is the GroupOperation, which picks how many low lanes are counted.
			switch (it[4]) {
				case GroupOperationReduce: lanes = "gl_SubgroupSize"; break;
				case GroupOperationInclusiveScan: lanes = "gl_SubgroupInvocationID + 1u"; break;
				case GroupOperationExclusiveScan: lanes = "gl_SubgroupInvocationID"; break;
			}
			if (lanes == nullptr) {
				log_error("ShaderSpirvMSL::get_intrinsic_value(): unknown GroupOperation %u of a ballot's count\n", it[4]);
				return String();
			}
			// For an inclusive count at lane 3 with x = 0b1011, the mask 0xf keeps 0b1011, and the
			// count is 3.
			String text = String::format("msl_ballot_count(%s & msl_lanes_below(%s))", operand().get(), lanes);
			// msl_ballot_count returns uint, so a signed result type gets a cast.
			return is_signed_type(it[1]) ? String::format("%s(%s)", result_type.get(), text.get()) : text;
		}
		case OpGroupNonUniformBallotFindLSB:
		case OpGroupNonUniformBallotFindMSB: {
			bool lsb = op == OpGroupNonUniformBallotFindLSB;
			add_helper(String("msl_lanes_below"), String(lanes_below_body));
			if (lsb) {
				add_helper(String("msl_ballot_lsb"), String("inline uint msl_ballot_lsb(uint4 v) {\n\tfor (uint i = 0u; i < 4u; i++) {\n\t\tif (v[i] != 0u) return i * 32u + ctz(v[i]);\n\t}\n"
														 "\treturn 0xffffffffu;\n}\n"));
			} else {
				add_helper(String("msl_ballot_msb"), String("inline uint msl_ballot_msb(uint4 v) {\n\tfor (uint i = 4u; i > 0u; i--) {\n\t\tif (v[i - 1u] != 0u) return i * 32u - 1u - clz(v[i - 1u]);\n\t}\n"
														 "\treturn 0xffffffffu;\n}\n"));
			}
			// Bits at or above the subgroup size are cleared first; an empty ballot gives
			// 0xffffffffu from either helper.
			String text = String::format("%s(%s & msl_lanes_below(gl_SubgroupSize))", lsb ? "msl_ballot_lsb" : "msl_ballot_msb", operand().get());
			return is_signed_type(it[1]) ? String::format("%s(%s)", result_type.get(), text.get()) : text;
		}
	}
	return String();
}

// an inclusive or exclusive scan other than a sum or product: its helper's call
String ShaderSpirvMSL::get_group_scan(const Iterator &it, const char *name, bool inclusive, bool boolean, bool cast, bool to_signed, const String &value_type, const String &value) {
	// a scan of lanes' values through shuffles, from the true identity
	Iterator type = get_target_type(get_target(it[5])[1]);
	// The scalar type decides the identity; word 2 of a vector type is its component type.
	Iterator scalar = (type.get_opcode() == OpTypeVector) ? get_target_type(type[2]) : type;
	bool is_float = scalar.get_opcode() == OpTypeFloat;
	// Signedness follows the cast chosen by get_group_value, and otherwise the integer type's own
	// signedness word.
	bool is_signed = !is_float && !boolean && (cast ? to_signed : scalar[3] != 0);
	// 16-bit integers need narrower identities, such as 65535 for an unsigned min.
	bool narrow = !is_float && !boolean && scalar[2] == 16;
	const char *identity = "0";
	// The identity of min is the type's largest value. INT_MIN is written as (-2147483647 - 1)
	// because 2147483648 does not fit in int.
	if (strcmp(name, "min") == 0) identity = is_float ? "INFINITY" : is_signed ? (narrow ? "32767" : "2147483647") : (narrow ? "65535" : "0xffffffffu");
	else if (strcmp(name, "max") == 0) identity = is_float ? "-INFINITY" : is_signed ? (narrow ? "-32768" : "(-2147483647 - 1)") : "0u";
	else if (strcmp(name, "and") == 0) identity = is_signed ? "-1" : (narrow ? "65535" : "0xffffffffu");
	else identity = is_signed ? "0" : "0u";
	// In the generated loop, y is the value shifted up from a lower lane, and x is the current
	// lane's running result.
	const char *operation = (strcmp(name, "min") == 0) ? "min(x, y)" : (strcmp(name, "max") == 0) ? "max(x, y)" : (strcmp(name, "and") == 0) ? "x & y" : (strcmp(name, "or") == 0) ? "x | y" : "x ^ y";
	// The name carries the scan kind, operation and type, such as msl_exclusive_min_int, so each
	// combination gets its own helper.
	String helper = String::format("msl_%s_%s_%s", inclusive ? "inclusive" : "exclusive", name, value_type.get());
	StringStack<256> body;
	body.append(String::format("inline %s %s(%s v, uint lane, uint size) {\n", value_type.get(), helper.get(), value_type.get()));
	if (inclusive) {
		body.append(String::format("\t%s x = v;\n", value_type.get()));
	} else {
		// Shifting up by one lane makes each lane start from its lower neighbor; lane 0 has none,
		// so it takes the identity.
		body.append(String::format("\t%s x = simd_shuffle_up(v, ushort(1));\n\tif (lane == 0u) x = %s(%s);\n", value_type.get(), value_type.get(), identity));
	}
	// Each round combines with the lane i below, doubling i, so after rounds 1, 2, 4, 8 and 16
	// each of 32 lanes holds all lanes up to itself. The lane >= i guard keeps lanes that have no
	// source.
	body.append(String::format("\tfor (uint i = 1u; i < size; i <<= 1u) {\n\t\t%s y = simd_shuffle_up(x, ushort(i));\n\t\tif (lane >= i) x = %s;\n\t}\n\treturn x;\n}\n",
		value_type.get(), operation));
	add_helper(helper, String(static_cast<StringStack<256> &&>(body)));
	return String::format("%s(%s, gl_SubgroupInvocationID, gl_SubgroupSize)", helper.get(), value.get());
}

String ShaderSpirvMSL::get_group_value(const Iterator &it) {
	int32_t op = it.get_opcode();
	// These are the minimum word counts for each opcode, counted from OpGroupNonUniformElect;
	// opcodes past the 16 entries need 6.
	static const uint8_t sizes[] = {4, 5, 5, 5, 6, 5, 5, 5, 6, 6, 5, 5, 6, 6, 6, 6};
	uint32_t index = static_cast<uint32_t>(op - OpGroupNonUniformElect);
	uint32_t needed = (index < sizeof(sizes)) ? sizes[index] : 6u;
	// Word 3 is the execution scope, and it must be a constant.
	Iterator scope = (it.get_size() > 3) ? get_target(it[3]) : Iterator();
	if (it.get_size() < needed || scope.get_opcode() != OpConstant) {
		log_error("ShaderSpirvMSL::get_intrinsic_value(): unknown group operation %u\n", static_cast<uint32_t>(op));
		return String();
	}
	// Only Subgroup scope maps to a SIMD group.
	if (scope[3] != ScopeSubgroup) {
		log_error("ShaderSpirvMSL::get_intrinsic_value(): unknown group operation %u of scope %u\n", static_cast<uint32_t>(op), scope[3]);
		return String();
	}
	// the value of the operation: bools go through uint, which Metal's
	// functions take
	uint32_t value_word = (in(op, OpGroupNonUniformIAdd, OpGroupNonUniformLogicalXor) || op == OpGroupNonUniformBallotBitCount) ? 5 : 4;
	bool boolean = false;
	String value;
	uint32_t value_id = 0;
	bool converted = false;
	String value_type;
	uint32_t components = 1;
	if (op != OpGroupNonUniformElect) {
		uint32_t id = it[value_word];
		Iterator type = get_target_type(get_target(id)[1]);
		components = (type.get_opcode() == OpTypeVector) ? type[3] : 1;
		Iterator scalar = (type.get_opcode() == OpTypeVector) ? get_target_type(type[2]) : type;
		// 64-bit integers and floats are rejected before anything is rendered.
		if ((scalar.get_opcode() == OpTypeInt || scalar.get_opcode() == OpTypeFloat) && scalar[2] == 64) {
			log_error("ShaderSpirvMSL::get_intrinsic_value(): unknown group operation %u of 64-bit values\n", static_cast<uint32_t>(op));
			return String();
		}
		boolean = scalar.get_opcode() == OpTypeBool;
		value = get_value(id, false);
		value_type = get_type(get_target(id)[1], nullptr);
		if (value.empty() || value_type.empty()) return String();
		// All, Any and Ballot take bool directly; every other boolean operand is widened so that
		// Metal's functions accept it.
		if (boolean && op != OpGroupNonUniformAll && op != OpGroupNonUniformAny && op != OpGroupNonUniformBallot) {
			value_type = (components == 1) ? String("uint") : String::format("uint%u", components);
			value = String::format("%s(%s)", value_type.get(), value.get());
			converted = true;
		}
		value_id = id;
	}
	// the value as the operand of an operator that the text writes around it
	auto operand = [&]() { return converted ? value : get_value(value_id, true); };
	String result_type = get_type(it[1], nullptr);
	// Results of widened booleans are cast back to the instruction's result type.
	auto result = [&](const String &text) { return boolean ? String::format("%s(%s)", result_type.get(), text.get()) : text; };
	auto lane = [&](uint32_t k) { return String::format("ushort(%s)", get_value(it[k], false).get()); };
	switch (op) {
		case OpGroupNonUniformElect:
			return String("simd_is_first()");
		case OpGroupNonUniformAll:
			return String::format("simd_all(%s)", value.get());
		case OpGroupNonUniformAny:
			return String::format("simd_any(%s)", value.get());
		case OpGroupNonUniformAllEqual:
			// For vectors, the comparison is per component, so all() reduces it to one bool before
			// simd_all.
			if (components == 1) return String::format("simd_all(%s == simd_broadcast_first(%s))", operand().get(), value.get());
			return String::format("simd_all(all(%s == simd_broadcast_first(%s)))", operand().get(), value.get());
		case OpGroupNonUniformBroadcast:
			return result(String::format("simd_broadcast(%s, %s)", value.get(), lane(5).get()));
		case OpGroupNonUniformBroadcastFirst:
			return result(String::format("simd_broadcast_first(%s)", value.get()));
		case OpGroupNonUniformShuffle:
			return result(String::format("simd_shuffle(%s, %s)", value.get(), lane(5).get()));
		case OpGroupNonUniformShuffleXor:
			return result(String::format("simd_shuffle_xor(%s, %s)", value.get(), lane(5).get()));
		case OpGroupNonUniformShuffleUp:
			return result(String::format("simd_shuffle_up(%s, %s)", value.get(), lane(5).get()));
		case OpGroupNonUniformShuffleDown:
			return result(String::format("simd_shuffle_down(%s, %s)", value.get(), lane(5).get()));
		case OpGroupNonUniformQuadBroadcast:
			return result(String::format("quad_broadcast(%s, %s)", value.get(), lane(5).get()));
		case OpGroupNonUniformQuadSwap: {
			Iterator direction = get_target(it[5]);
			if (direction.get_opcode() != OpConstant || direction[3] > 2) {
				log_error("ShaderSpirvMSL::get_intrinsic_value(): unknown QuadSwap direction\n");
				return String();
			}
			// Direction 0 becomes xor 1, 1 becomes xor 2, and 2 becomes xor 3.
			return result(String::format("quad_shuffle_xor(%s, ushort(%u))", value.get(), direction[3] + 1));
		}
		case OpGroupNonUniformBallot:
			// simd_ballot covers at most 64 lanes; its bits fill x and y, and z and w stay zero.
			add_helper(String("msl_ballot"), String("inline uint4 msl_ballot(bool p) {\n\tulong bits = ulong(simd_ballot(p));\n\treturn uint4(uint(bits), uint(bits >> 32), 0u, 0u);\n}\n"));
			return String::format("msl_ballot(%s)", value.get());
		case OpGroupNonUniformInverseBallot:
		case OpGroupNonUniformBallotBitExtract:
		case OpGroupNonUniformBallotBitCount:
		case OpGroupNonUniformBallotFindLSB:
		case OpGroupNonUniformBallotFindMSB:
			return get_ballot_value(it, value, value_id, converted, result_type);
	}
	// Only the arithmetic and logical range is left.
	if (!in(op, OpGroupNonUniformIAdd, OpGroupNonUniformLogicalXor)) {
		log_error("ShaderSpirvMSL::get_intrinsic_value(): unknown group operation %u\n", static_cast<uint32_t>(op));
		return String();
	}
	uint32_t group = it[4];
	// Only Reduce, InclusiveScan and ExclusiveScan pass; clustered and partitioned operations fail
	// here.
	if (group > GroupOperationExclusiveScan) {
		log_error("ShaderSpirvMSL::get_intrinsic_value(): unknown GroupOperation %u of group operation %u\n", group, static_cast<uint32_t>(op));
		return String();
	}
	// the signedness that minimums and maximums compare in
	bool cast = false;
	bool to_signed = false;
	if (op == OpGroupNonUniformSMin || op == OpGroupNonUniformSMax || op == OpGroupNonUniformUMin || op == OpGroupNonUniformUMax) {
		to_signed = op == OpGroupNonUniformSMin || op == OpGroupNonUniformSMax;
		// When the operand's signedness differs from the comparison's, for example a UMin of int
		// values, the value and its type are recast before comparing.
		if (is_signed_type(get_target(it[5])[1]) != to_signed) {
			cast = true;
			value = get_sign_cast(get_target(it[5])[1], to_signed, value);
			value_type = get_integer_type(get_target(it[5])[1], to_signed);
		}
	}
	auto finish = [&](const String &text) {
		// A recast operation casts the result back to the result type's signedness instead of
		// applying the boolean conversion.
		if (cast) return get_sign_cast(it[1], !to_signed, text);
		return result(text);
	};
	const char *name = nullptr;
	switch (op) {
		case OpGroupNonUniformIAdd: case OpGroupNonUniformFAdd: name = "sum"; break;
		case OpGroupNonUniformIMul: case OpGroupNonUniformFMul: name = "product"; break;
		case OpGroupNonUniformSMin: case OpGroupNonUniformUMin: case OpGroupNonUniformFMin: name = "min"; break;
		case OpGroupNonUniformSMax: case OpGroupNonUniformUMax: case OpGroupNonUniformFMax: name = "max"; break;
		case OpGroupNonUniformBitwiseAnd: case OpGroupNonUniformLogicalAnd: name = "and"; break;
		case OpGroupNonUniformBitwiseOr: case OpGroupNonUniformLogicalOr: name = "or"; break;
		// The remaining opcodes are the bitwise and logical xors.
		default: name = "xor"; break;
	}
	// Logical and, or and xor run as bitwise operations on the widened uint values, and result()
	// turns them back into bool.
	if (group == GroupOperationReduce) return finish(String::format("simd_%s(%s)", name, value.get()));
	bool inclusive = group == GroupOperationInclusiveScan;
	// Metal has built-in prefix functions only for sums and products; every other scan uses a
	// generated helper.
	if (strcmp(name, "sum") == 0 || strcmp(name, "product") == 0) {
		return finish(String::format("simd_prefix_%s_%s(%s)", inclusive ? "inclusive" : "exclusive", name, value.get()));
	}
	return finish(get_group_scan(it, name, inclusive, boolean, cast, to_signed, value_type, value));
}

} // namespace Vexa
