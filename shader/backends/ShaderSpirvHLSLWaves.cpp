// Subgroup operations as shader model 6's wave intrinsics. A subgroup is a
// wave: votes, broadcasts, ballots and their bit counts, shuffles,
// reductions and quad exchanges have intrinsics of their own. Of the scans,
// HLSL has the exclusive sum and product alone: the inclusive ones add the
// own value to them, and the minimum and maximum scans are helpers, one for
// each type they are called with, that go over the lanes of the wave and
// take the active ones below the own (a scan is over the active lanes, which
// need not be the first ones). Anything else a wave cannot say fails by name.
#include "shader/backends/ShaderSpirvHLSL.h"
#include "shader/ShaderSpirvNumbers.h"

namespace Vexa {

using namespace Spirv;

String ShaderSpirvHLSL::get_wave_value(const Iterator &it) {
	int32_t op = it.get_opcode();
	auto fail = [&](const char *what) {
		log_error("ShaderSpirvHLSL::get_intrinsic_value(): unknown subgroup %s %u\n", what, static_cast<uint32_t>(op));
		return String();
	};
	if (!is_dxil()) return fail("opcode");
	auto value = [&](uint32_t k) { return (k < it.get_size()) ? get_value(it[k], false) : String(); };
	auto call = [&](const char *format, uint32_t k) {
		String operand = value(k);
		if (operand.empty()) return String();
		return String::format(format, operand.get());
	};
	// the KHR forms have no scope
	switch (op) {
		case OpSubgroupBallot: return call("WaveActiveBallot(%s)", 3);
		case OpSubgroupFirstInvocation: return call("WaveReadLaneFirst(%s)", 3);
		case OpSubgroupAll: return call("WaveActiveAllTrue(%s)", 3);
		case OpSubgroupAny: return call("WaveActiveAnyTrue(%s)", 3);
		case OpSubgroupAllEqual:
			return get_all_equal(it[3]);
		case OpSubgroupReadInvocation:
			if (it.get_size() < 5) return fail("opcode");
			return String::format("WaveReadLaneAt(%s, %s)", value(3).get(), value(4).get());
	}
	if (it.get_size() < 4) return fail("opcode");
	Iterator scope = find_target(it[3]);
	if (scope.get_opcode() != OpConstant || scope[3] != ScopeSubgroup) {
		log_error("ShaderSpirvHLSL::get_intrinsic_value(): unknown subgroup scope of opcode %u\n", static_cast<uint32_t>(op));
		return String();
	}
	switch (op) {
		case OpGroupNonUniformElect: return String("WaveIsFirstLane()");
		case OpGroupNonUniformAll: return call("WaveActiveAllTrue(%s)", 4);
		case OpGroupNonUniformAny: return call("WaveActiveAnyTrue(%s)", 4);
		case OpGroupNonUniformAllEqual:
			return get_all_equal(it[4]);
		case OpGroupNonUniformBroadcast:
		case OpGroupNonUniformShuffle:
			if (it.get_size() < 6) return fail("opcode");
			return String::format("WaveReadLaneAt(%s, %s)", value(4).get(), value(5).get());
		case OpGroupNonUniformShuffleXor:
			if (it.get_size() < 6) return fail("opcode");
			return String::format("WaveReadLaneAt(%s, WaveGetLaneIndex() ^ %s)", value(4).get(), get_value(it[5], true).get());
		case OpGroupNonUniformBroadcastFirst: return call("WaveReadLaneFirst(%s)", 4);
		case OpGroupNonUniformBallot: return call("WaveActiveBallot(%s)", 4);
		case OpGroupNonUniformBallotBitCount: {
			// HLSL's own counts count the lanes of a condition where they
			// stand, which in a branch are not those of the ballot: the bits
			// of the ballot's value are counted, those of the lanes of the
			// wave below a bound
			if (it.get_size() < 6) return fail("opcode");
			const char *bound = nullptr;
			switch (it[4]) {
				case GroupOperationReduce: bound = "WaveGetLaneCount()"; break;
				case GroupOperationExclusiveScan: bound = "WaveGetLaneIndex()"; break;
				case GroupOperationInclusiveScan: bound = "WaveGetLaneIndex() + 1u"; break;
				default:
					log_error("ShaderSpirvHLSL::get_intrinsic_value(): unknown GroupOperation %u\n", it[4]);
					return String();
			}
			String ballot = value(5);
			if (ballot.empty()) return String();
			if (!buffer_helpers.find(String("_ballot_count"))) {
				add_text_helper(ShaderSpirvHelperRegistry::KindBuffer, String("inline uint _ballot_count(uint4 v, uint lanes) {\n"
					"\tuint ret = 0u;\n"
					"\tfor (uint w = 0u; w < 4u; w++) {\n"
					"\t\tuint low = w * 32u;\n"
					"\t\tuint bits = lanes <= low ? 0u : (lanes - low >= 32u ? 0xffffffffu : (1u << (lanes - low)) - 1u);\n"
					"\t\tret += countbits(v[w] & bits);\n"
					"\t}\n"
					"\treturn ret;\n"
					"}\n"));
				buffer_helpers.insert(String("_ballot_count"));
			}
			// a signed count stays signed in what it is an operand of
			return String::format(is_signed_type(it[1]) ? "int(_ballot_count(%s, %s))" : "_ballot_count(%s, %s)", ballot.get(), bound);
		}
		case OpGroupNonUniformIAdd: case OpGroupNonUniformFAdd: case OpGroupNonUniformIMul: case OpGroupNonUniformFMul:
		case OpGroupNonUniformSMin: case OpGroupNonUniformUMin: case OpGroupNonUniformFMin:
		case OpGroupNonUniformSMax: case OpGroupNonUniformUMax: case OpGroupNonUniformFMax:
		case OpGroupNonUniformBitwiseAnd: case OpGroupNonUniformBitwiseOr: case OpGroupNonUniformBitwiseXor: {
			if (it.get_size() < 6) return fail("opcode");
			const char *name = nullptr;
			if (op == OpGroupNonUniformIAdd || op == OpGroupNonUniformFAdd) name = "Sum";
			else if (op == OpGroupNonUniformIMul || op == OpGroupNonUniformFMul) name = "Product";
			else if (op == OpGroupNonUniformSMin || op == OpGroupNonUniformUMin || op == OpGroupNonUniformFMin) name = "Min";
			else if (op == OpGroupNonUniformSMax || op == OpGroupNonUniformUMax || op == OpGroupNonUniformFMax) name = "Max";
			else if (op == OpGroupNonUniformBitwiseAnd) name = "BitAnd";
			else if (op == OpGroupNonUniformBitwiseOr) name = "BitOr";
			else name = "BitXor";
			uint32_t group = it[4];
			bool bitwise = op >= static_cast<int32_t>(OpGroupNonUniformBitwiseAnd);
			if (group != GroupOperationReduce && (bitwise || (group != GroupOperationInclusiveScan && group != GroupOperationExclusiveScan))) {
				log_error("ShaderSpirvHLSL::get_intrinsic_value(): unknown GroupOperation %u of subgroup opcode %u\n", group, static_cast<uint32_t>(op));
				return String();
			}
			String text = get_wave_scan(it, name, group);
			if (text.empty()) return text;
			// an operation in the other signedness than its result is cast back
			if (is_sign_cast_result(it)) return get_sign_cast_result(it, text);
			return text;
		}
		case OpGroupNonUniformQuadBroadcast:
			if (it.get_size() < 6) return fail("opcode");
			return String::format("QuadReadLaneAt(%s, %s)", value(4).get(), value(5).get());
		case OpGroupNonUniformQuadSwap: {
			if (it.get_size() < 6) return fail("opcode");
			Iterator direction = find_target(it[5]);
			static const char *const names[] = {"QuadReadAcrossX", "QuadReadAcrossY", "QuadReadAcrossDiagonal"};
			if (direction.get_opcode() != OpConstant || direction[3] > 2) {
				log_error("ShaderSpirvHLSL::get_intrinsic_value(): unknown QuadSwap direction\n");
				return String();
			}
			return String::format("%s(%s)", names[direction[3]], value(4).get());
		}
	}
	return fail("opcode");
}

String ShaderSpirvHLSL::get_all_equal(uint32_t id) {
	// a vector component by component: the compilers differ on whether the
	// intrinsic answers a vector's question with one bool or with one each
	Iterator type = get_target_type(get_target(id)[1]);
	if (type.get_opcode() != OpTypeVector) return String::format("WaveActiveAllEqual(%s)", get_value(id, false).get());
	String value = get_value(id, true);
	if (value.empty()) return String();
	static const char components[] = "xyzw";
	StringStack<64> ret("(");
	for (uint32_t k = 0; k < type[3] && k < 4; k++) {
		if (k) ret.append(" && ");
		ret.append(String::format("WaveActiveAllEqual(%s.%c)", value.get(), components[k]));
	}
	ret.append(')');
	return String(static_cast<StringStack<64> &&>(ret));
}

String ShaderSpirvHLSL::get_wave_scan(const Iterator &it, const char *name, uint32_t group) {
	// the value in the signedness the operation works in
	String x = get_operand(it, 5, false);
	if (x.empty()) return String();
	if (group == GroupOperationReduce) return String::format("WaveActive%s(%s)", name, x.get());
	bool sum = name[0] == 'S';
	bool product = name[0] == 'P';
	if (sum || product) {
		String operand = get_operand(it, 5, true);
		if (group == GroupOperationExclusiveScan) return String::format("WavePrefix%s(%s)", name, x.get());
		return String::format("(WavePrefix%s(%s) %c %s)", name, x.get(), sum ? '+' : '*', operand.get());
	}
	// minimum and maximum: a helper for the type, over the active lanes below
	int32_t op = it.get_opcode();
	bool is_signed = op == OpGroupNonUniformSMin || op == OpGroupNonUniformSMax;
	Iterator scalar = get_target_base_type(it[1]);
	String type = scalar.get_opcode() == OpTypeInt ? get_integer_type_name(it[1], is_signed) : get_type(it[1], nullptr);
	if (type.empty()) return String();
	if (scalar[2] != 32) {
		log_error("ShaderSpirvHLSL::get_intrinsic_value(): unknown subgroup scan of %s\n", type.get());
		return String();
	}
	bool minimum = name[1] == 'i';
	const char *identity = nullptr;
	if (scalar.get_opcode() == OpTypeFloat) identity = minimum ? "asfloat(0x7f800000u)" : "asfloat(0xff800000u)";
	else if (is_signed) identity = minimum ? "2147483647" : "(-2147483647 - 1)";
	else identity = minimum ? "0xffffffffu" : "0u";
	const char *kind = (group == GroupOperationInclusiveScan) ? "Inclusive" : "Exclusive";
	String function = String::format("Wave%s%s", kind, name);
	String key = String::format("%s(%s)", function.get(), type.get());
	if (!buffer_helpers.find(key)) {
		const char *t = type.get();
		add_text_helper(ShaderSpirvHelperRegistry::KindBuffer, String::format("inline %s %s(%s v) {\n"
			"\tuint lane = WaveGetLaneIndex();\n"
			"\tuint4 active = WaveActiveBallot(true);\n"
			"\t%s value = %s;\n"
			"\tfor (uint j = 0u; j < WaveGetLaneCount(); j++) {\n"
			"\t\t%s w = WaveReadLaneAt(v, j);\n"
			"\t\tif (j < lane && ((active[j >> 5u] >> (j & 31u)) & 1u) != 0u) value = %s(value, w);\n"
			"\t}\n"
			"\treturn value;\n"
			"}\n",
			t, function.get(), t, t, group == GroupOperationInclusiveScan ? "v" : String::format("(%s)%s", t, identity).get(), t, minimum ? "min" : "max"));
		buffer_helpers.insert(key);
	}
	return String::format("%s(%s)", function.get(), x.get());
}

} // namespace Vexa
