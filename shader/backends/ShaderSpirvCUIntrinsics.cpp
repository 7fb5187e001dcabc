// CUDA and HIP intrinsics: barriers, atomics, warp operations for
// subgroups and the extended arithmetic, kept apart from the plain values
// as each is a helper of the languages' thread functions with its own
// rules of scope and signedness.
#include "shader/backends/ShaderSpirvCU.h"
#include "shader/ShaderSpirvNumbers.h"

#include <cstring>

namespace Vexa {

using namespace Spirv;

// intrinsics

String ShaderSpirvCU::get_barrier_value(const Iterator &it) {
	// The scope is word 1 of either barrier and must be a plain constant. A specialisation
	// constant cannot be matched against the scopes below.
	Iterator scope = get_target(it[1]);
	if (scope.get_opcode() != OpConstant) {
		log_error("ShaderSpirvCU::get_intrinsic_value(): unknown barrier scope of a specialisation constant\n");
		return String();
	}
	uint32_t value = scope[3];
	// A control barrier maps by execution scope alone: workgroup to __syncthreads(), and subgroup
	// to __syncwarp() in CUDA only. HIP's subgroup barrier and every wider scope are refused.
	if (it.get_opcode() == OpControlBarrier) {
		if (value == ScopeWorkgroup) return String("__syncthreads()");
		if (value == ScopeSubgroup && mode == CU) return String("__syncwarp()");
		log_error("ShaderSpirvCU::get_intrinsic_value(): unknown ControlBarrier scope %u\n", value);
		return String();
	}
	// a memory barrier beside a control barrier of the work group is part
	// of it, __syncthreads() ordering the memory of the block; but not the
	// buffers and images that the whole device sees
	Iterator partner = get_barrier_partner(it);
	if (!partner.is_end()) {
		Iterator partner_scope = get_target(partner[1]);
		Iterator semantics = get_target(it[2]);
		bool block = value == ScopeWorkgroup || value == ScopeSubgroup || value == ScopeInvocation;
		// Semantics given by anything but a plain constant never count as shared-only.
		bool shared_only = semantics.get_opcode() == OpConstant && (semantics[3] & (MemorySemanticsUniformMemory | MemorySemanticsImageMemory)) == 0;
		if (partner_scope.get_opcode() == OpConstant && partner_scope[3] == ScopeWorkgroup && (block || shared_only)) return String();
	}
	// Otherwise, block-level scopes fence the block, and every wider scope, such as device, fences
	// the device.
	if (value == ScopeWorkgroup || value == ScopeSubgroup || value == ScopeInvocation) return String("__threadfence_block()");
	return String("__threadfence()");
}

// Turns each atomic opcode into a CUDA or HIP atomic function on the address of its place.
// OpAtomicStore holds pointer, scope, semantics and value from word 1. The others begin with the
// result type and id, putting the pointer at 3, the value at 6, and a compare-exchange's value and
// comparator at 7 and 8.
String ShaderSpirvCU::get_atomic_value(const Iterator &it) {
	int32_t op = it.get_opcode();
	// the place: the first operand of a store, the third of the others
	uint32_t place_id = (op == OpAtomicStore) ? it[1] : it[3];
	Iterator pointer = get_target(place_id);
	// A place given by OpImageTexelPointer is an image atomic, which these languages cannot say.
	if (pointer.get_opcode() == OpImageTexelPointer) {
		log_error("ShaderSpirvCU::get_intrinsic_value(): unknown atomic on an image\n");
		return String();
	}
	Iterator type = get_target_base_type(get_target(place_id)[1]);
	uint32_t value_type = get_target_type(place_id)[1];
	bool is_float = type.get_opcode() == OpTypeFloat;
	// A 64-bit place changes the pointer and operand casts below.
	bool wide = type[2] == 64;
	bool is_signed = type.get_opcode() == OpTypeInt && type[3] != 0;
	String place = "&" + get_value(place_id, true);
	String scalar = get_type(value_type, nullptr);
	// Floats support only load, store, exchange and add.
	if (is_float && op != OpAtomicLoad && op != OpAtomicStore && op != OpAtomicExchange && op != OpAtomicFAddEXT) {
		log_error("ShaderSpirvCU::get_intrinsic_value(): unknown atomic opcode %u on floats\n", static_cast<uint32_t>(op));
		return String();
	}
	// 64-bit integers: CUDA's functions take unsigned long long alone, but
	// for the minimum and maximum
	String cast_place = place;
	// Most 64-bit atomics are called on unsigned long long, so the place is cast to that pointer.
	// Min and max have signed overloads and keep their own type.
	if (wide && op != OpAtomicSMin && op != OpAtomicSMax && op != OpAtomicUMin && op != OpAtomicUMax) cast_place = "(unsigned long long int *)" + place;
	// Casts a 64-bit operand to unsigned long long to match the cast place. 32-bit operands pass
	// unchanged.
	auto value = [&](uint32_t k) -> String {
		String text = get_value(it[k], false);
		if (wide) return "(unsigned long long int)(" + text + ")";
		return text;
	};
	switch (op) {
		case OpAtomicLoad:
			// A load is an add of zero, which returns the old value and changes nothing.
			if (is_float) return String::format("atomicAdd(%s, 0.0f)", place.get());
			// The zero's literal matches the overload: 0ull for 64 bits, 0 for signed and 0u for
			// unsigned.
			return String::format("atomicAdd(%s, %s)", cast_place.get(), wide ? "0ull" : is_signed ? "0" : "0u");
		case OpAtomicStore:
			// A store is an exchange whose returned old value is ignored.
			if (is_float) return String::format("atomicExch(%s, %s)", place.get(), get_value(it[4], false).get());
			return String::format("atomicExch(%s, %s)", cast_place.get(), value(4).get());
		case OpAtomicExchange:
			if (is_float) return String::format("atomicExch(%s, %s)", place.get(), get_value(it[6], false).get());
			// The result is cast back because the 64-bit form returns unsigned long long.
			return String::format("(%s)atomicExch(%s, %s)", scalar.get(), cast_place.get(), value(6).get());
		case OpAtomicCompareExchange:
			// atomicCAS takes the comparator before the new value, hence word 8 before word 7.
			return String::format("(%s)atomicCAS(%s, %s, %s)", scalar.get(), cast_place.get(), value(8).get(), value(7).get());
		case OpAtomicIIncrement:
			// atomicInc with a limit of ~0u wraps from the largest value to 0, exactly like an add
			// of 1, so unsigned 32-bit increments use it.
			if (!wide && !is_signed) return String::format("atomicInc(%s, ~0u)", place.get());
			return String::format("(%s)atomicAdd(%s, %s)", scalar.get(), cast_place.get(), wide ? "1ull" : "1");
		case OpAtomicIDecrement:
			// atomicDec with ~0u as its limit turns 0 into ~0u, like a subtraction of 1 modulo
			// 2^32.
			if (!wide && !is_signed) return String::format("atomicDec(%s, ~0u)", place.get());
			// For 64 bits, adding ~0ull subtracts 1 modulo 2^64.
			if (wide) return String::format("(%s)atomicAdd(%s, ~0ull)", scalar.get(), cast_place.get());
			return String::format("atomicSub(%s, 1)", place.get());
		case OpAtomicIAdd:
		case OpAtomicFAddEXT:
			if (is_float) return String::format("atomicAdd(%s, %s)", place.get(), get_value(it[6], false).get());
			return String::format("(%s)atomicAdd(%s, %s)", scalar.get(), cast_place.get(), value(6).get());
		case OpAtomicISub:
			// A 64-bit subtraction adds the negation 0ull - v, which equals subtracting v modulo
			// 2^64.
			if (wide) return String::format("(%s)atomicAdd(%s, 0ull - %s)", scalar.get(), cast_place.get(), value(6).get());
			return String::format("atomicSub(%s, %s)", place.get(), get_value(it[6], false).get());
		case OpAtomicSMin:
		case OpAtomicUMin:
		case OpAtomicSMax:
		case OpAtomicUMax: {
			// The signedness comes from the opcode and can differ from the place's own type.
			bool want_signed = op == OpAtomicSMin || op == OpAtomicSMax;
			// HIP's signed 64-bit min and max are refused here.
			if (wide && want_signed && mode == HIP) {
				log_error("ShaderSpirvCU::get_intrinsic_value(): unknown atomic opcode %u on 64-bit signed integers of HIP\n", static_cast<uint32_t>(op));
				return String();
			}
			const char *name = (op == OpAtomicSMin || op == OpAtomicUMin) ? "atomicMin" : "atomicMax";
			String integer = get_integer_type(value_type, want_signed);
			String text = get_value(it[6], false);
			// When the signedness differs, the place and value are read in the opcode's type and
			// the result is cast back. SMin on an unsigned int place becomes (unsigned
			// int)atomicMin((int *)&p, (int)(v)).
			if (want_signed != is_signed) {
				return String::format("(%s)%s((%s *)%s, (%s)(%s))", scalar.get(), name, integer.get(), place.get(), integer.get(), text.get());
			}
			return String::format("%s(%s, %s)", name, place.get(), text.get());
		}
		case OpAtomicAnd:
		case OpAtomicOr:
		case OpAtomicXor: {
			const char *name = op == OpAtomicAnd ? "atomicAnd" : op == OpAtomicOr ? "atomicOr" : "atomicXor";
			// The bitwise forms use the cast place and operand, so 64-bit places take the unsigned
			// long long overloads.
			return String::format("(%s)%s(%s, %s)", scalar.get(), name, cast_place.get(), value(6).get());
		}
	}
	// Atomic opcodes of the dispatched range that no case names end here.
	log_error("ShaderSpirvCU::get_intrinsic_value(): unknown atomic opcode %u\n", static_cast<uint32_t>(op));
	return String();
}

// a value of another lane: the warp's shuffle, component by component for
// a vector, in a helper that reads it once
String ShaderSpirvCU::get_subgroup_shuffle(const Iterator &it, const String &result, const char *first) {
	int32_t op = it.get_opcode();
	bool hip = mode == HIP;
	const char *name = nullptr;
	const char *call = nullptr;
	switch (op) {
		case OpGroupNonUniformBroadcast: name = "cu_shuffle"; call = hip ? "__shfl(%s, (int)l)" : "__shfl_sync(__activemask(), %s, (int)l)"; break;
		case OpGroupNonUniformShuffle: name = "cu_shuffle"; call = hip ? "__shfl(%s, (int)l)" : "__shfl_sync(__activemask(), %s, (int)l)"; break;
		case OpGroupNonUniformBroadcastFirst: name = "cu_broadcast_first"; call = hip ? "__shfl(%s, (int)cu_first_lane())" : "__shfl_sync(__activemask(), %s, (int)cu_first_lane())"; break;
		case OpGroupNonUniformShuffleXor: name = "cu_shuffle_xor"; call = hip ? "__shfl_xor(%s, (int)l)" : "__shfl_xor_sync(__activemask(), %s, (int)l)"; break;
		// Up and down take the lane delta as unsigned; the others cast it to int.
		case OpGroupNonUniformShuffleUp: name = "cu_shuffle_up"; call = hip ? "__shfl_up(%s, l)" : "__shfl_up_sync(__activemask(), %s, l)"; break;
		default: name = "cu_shuffle_down"; call = hip ? "__shfl_down(%s, l)" : "__shfl_down_sync(__activemask(), %s, l)"; break;
	}
	// BroadcastFirst has no lane operand. The others read it at word 5, after the value at word 4.
	bool lane_operand = op != OpGroupNonUniformBroadcastFirst;
	if (!lane_operand) add_helper("cu_first_lane", String(first), ShaderSpirvHelperRegistry::KindOperator);
	uint32_t n = get_components(it[1]);
	// Shuffles move integers, so a boolean travels as an int and is compared with 0 on arrival.
	bool bools = get_target_base_type(it[1]).get_opcode() == OpTypeBool;
	StringStack<64> body(String::format("inline __device__ %s %s(%s v%s) { return ", result.get(), name, result.get(), lane_operand ? ", unsigned int l" : ""));
	if (get_target_type(it[1]).get_opcode() != OpTypeVector) {
		body.append(bools ? String::format(call, "(int)v").get() : String::format(call, "v").get());
		if (bools) body.append(" != 0");
	} else {
		// Boolean vectors are built with braces, and the others with make_ of the result type.
		body.append(bools ? result + "{" : "make_" + result + "(");
		for (uint32_t c = 0; c < n; c++) {
			if (c) body.append(", ");
			String component = String::format(bools ? "(int)v.%c" : "v.%c", get_letter(c));
			body.append(String::format(call, component.get()));
			if (bools) body.append(" != 0");
		}
		body.append(bools ? "}" : ")");
	}
	body.append("; }\n");
	String text(static_cast<StringStack<64> &&>(body));
	Array<String> calls;
	// cu_first_lane is named among the calls so that the registry orders it ahead of this helper.
	if (!lane_operand) calls.append(String("cu_first_lane"));
	// The text is passed both as the key and as the body, so the texts of two result types
	// register apart.
	add_helper(text, text, ShaderSpirvHelperRegistry::KindFunction, calls);
	if (!lane_operand) return String(name) + "(" + get_value(it[4], false) + ")";
	return String(name) + "(" + get_value(it[4], false) + ", " + get_value(it[5], false) + ")";
}

// an arithmetic or logical operation over the lanes: a reduction or a scan
String ShaderSpirvCU::get_subgroup_operation(const Iterator &it, const String &result, const char *lane) {
	int32_t op = it.get_opcode();
	bool hip = mode == HIP;
	uint32_t group = it[4];
	// Word 4 is the group operation; clustered and other forms fail.
	const char *word = group == GroupOperationReduce ? "" : group == GroupOperationInclusiveScan ? "Inclusive" : group == GroupOperationExclusiveScan ? "Exclusive" : nullptr;
	if (word == nullptr) {
		log_error("ShaderSpirvCU::get_intrinsic_value(): unknown GroupOperation %u of subgroup opcode %u\n", group, static_cast<uint32_t>(op));
		return String();
	}
	const char *name = nullptr;
	const char *form = nullptr;
	const char *identity = nullptr;
	bool boolean = false;
	// Chooses fmin and fmax over fminf and fmaxf for 64-bit floats.
	bool is_double = get_target_base_type(it[1])[2] == 64;
	switch (op) {
		case OpGroupNonUniformIAdd: name = "Add"; form = "value + v"; identity = "0"; break;
		case OpGroupNonUniformFAdd: name = "Add"; form = "value + v"; identity = "0"; break;
		case OpGroupNonUniformIMul: name = "Mul"; form = "value * v"; identity = "1"; break;
		case OpGroupNonUniformFMul: name = "Mul"; form = "value * v"; identity = "1"; break;
		// The min identity is the largest value of the signed type, 32- or 64-bit by width.
		case OpGroupNonUniformSMin: name = "Min"; form = "(v < value ? v : value)"; identity = get_target_base_type(it[1])[2] == 64 ? "0x7fffffffffffffffll" : "0x7fffffff"; break;
		// ~0ull cast to the helper's unsigned type becomes its largest value at either width.
		case OpGroupNonUniformUMin: name = "Min"; form = "(v < value ? v : value)"; identity = "~0ull"; break;
		case OpGroupNonUniformFMin: name = "Min"; form = is_double ? "fmin(value, v)" : "fminf(value, v)"; identity = "__int_as_float(0x7f800000)"; break;
		case OpGroupNonUniformSMax: name = "Max"; form = "(value < v ? v : value)"; identity = get_target_base_type(it[1])[2] == 64 ? "(-0x7fffffffffffffffll - 1)" : "(-2147483647 - 1)"; break;
		case OpGroupNonUniformUMax: name = "Max"; form = "(value < v ? v : value)"; identity = "0"; break;
		case OpGroupNonUniformFMax: name = "Max"; form = is_double ? "fmax(value, v)" : "fmaxf(value, v)"; identity = "-__int_as_float(0x7f800000)"; break;
		// ~0ull cast to the type has all bits set, the identity of AND.
		case OpGroupNonUniformBitwiseAnd: name = "And"; form = "value & v"; identity = "~0ull"; break;
		case OpGroupNonUniformBitwiseOr: name = "Or"; form = "value | v"; identity = "0"; break;
		case OpGroupNonUniformBitwiseXor: name = "Xor"; form = "value ^ v"; identity = "0"; break;
		case OpGroupNonUniformLogicalAnd: name = "And"; form = "value && v"; identity = "true"; boolean = true; break;
		case OpGroupNonUniformLogicalOr: name = "Or"; form = "value || v"; identity = "false"; boolean = true; break;
		case OpGroupNonUniformLogicalXor: name = "Xor"; form = "value != v"; identity = "false"; boolean = true; break;
	}
	// An opcode of the dispatched range with no case above ends here.
	if (name == nullptr) {
		log_error("ShaderSpirvCU::get_intrinsic_value(): unknown subgroup opcode %u\n", static_cast<uint32_t>(op));
		return String();
	}
	// the operation in the signedness the opcode reads
	uint32_t type = it[1];
	// The helper works on one component, so a vector gives way to its component type.
	if (get_target_type(type).get_opcode() == OpTypeVector) type = get_target_type(type)[2];
	String t = get_type(type, nullptr);
	// Min and max read their operands in the opcode's signedness, not in the declared type's.
	if (op == OpGroupNonUniformSMin || op == OpGroupNonUniformSMax) t = get_integer_type(type, true);
	if (op == OpGroupNonUniformUMin || op == OpGroupNonUniformUMax) t = get_integer_type(type, false);
	// shuffles move 32- and 64-bit words: a boolean goes as an int
	String moved = boolean ? String("int") : t;
	String helper = String::format("cu_subgroup%s%s", word, name);
	// Over the active lanes alone, in the order of the lanes: each lane
	// takes every active lane's value in turn (the same shuffles in all
	// of them), and keeps those of the lanes at or before its own for an
	// inclusive scan, before it for an exclusive one, all for a
	// reduction. A warp that is not whole, or code that not every lane
	// runs, needs no lane that is not there.
	const char *cmp = group == GroupOperationInclusiveScan ? "l <= id" : group == GroupOperationExclusiveScan ? "l < id" : "true";
	// sums and products of signed integers wrap in the unsigned type
	String step = (!strcmp(name, "Add") || !strcmp(name, "Mul")) && !boolean ? get_integer_operation(!strcmp(name, "Add") ? "+" : "*", type, SignAny, String("value"), String("v")) : String(form);
	// id is the calling lane's index, which cmp compares with each source lane l.
	StringStack<64> body(String::format("inline __device__ %s %s(%s own) {\n\tunsigned int id = %s;\n", t.get(), helper.get(), t.get(), lane));
	// The active mask: HIP's ballot of true is 64 bits wide, and CUDA's active mask is 32.
	if (hip) body.append("\tunsigned long long int mask = __ballot(1);\n");
	else body.append("\tunsigned int mask = __activemask();\n");
	body.append(String::format("\t%s value = (%s)%s;\n", t.get(), t.get(), identity));
	// Each active lane runs the same loop, so all of them take part in every shuffle. With lanes 0
	// to 3 active holding 1, 2, 3 and 4, lane 2 of an inclusive add keeps l = 0, 1, 2 and returns
	// 6. The exclusive scan gives 3, and the reduction gives 10.
	body.append(String::format("\tfor (unsigned int l = 0u; l < (unsigned int)warpSize; l++) {\n\t\tif (((mask >> l) & 1u) == 0u) continue;\n"));
	if (hip) body.append(String::format("\t\t%s v = (%s)__shfl((%s)own, (int)l);\n", t.get(), t.get(), moved.get()));
	else body.append(String::format("\t\t%s v = (%s)__shfl_sync(mask, (%s)own, (int)l);\n", t.get(), t.get(), moved.get()));
	body.append(String::format("\t\tif (%s) value = %s;\n\t}\n\treturn value;\n}\n", cmp, step.get()));
	add_text_helper(ShaderSpirvHelperRegistry::KindFunction, String(static_cast<StringStack<64> &&>(body)));
	String value = get_operand(it, 5, false);
	// A vector result gets an overload of the same name that calls the scalar helper on each
	// component.
	if (get_target_type(it[1]).get_opcode() == OpTypeVector) {
		// a vector is its components' scans, each in the scalar helper
		bool cast = op == OpGroupNonUniformSMin || op == OpGroupNonUniformSMax || op == OpGroupNonUniformUMin || op == OpGroupNonUniformUMax;
		// Min and max vectors take the integer vector type of the opcode's signedness, matching
		// the scalar helper.
		String vector = cast ? get_integer_type(it[1], op == OpGroupNonUniformSMin || op == OpGroupNonUniformSMax) : result;
		uint32_t n = get_components(it[1]);
		bool bools = boolean;
		StringStack<64> wrapper(String::format("inline __device__ %s %s(%s v) { return %s", vector.get(), helper.get(), vector.get(), bools ? (vector + "{").get() : ("make_" + vector + "(").get()));
		for (uint32_t c = 0; c < n; c++) wrapper.append(String::format("%s%s(v.%c)", c ? ", " : "", helper.get(), get_letter(c)));
		wrapper.append(bools ? "}; }\n" : "); }\n");
		add_text_helper(ShaderSpirvHelperRegistry::KindWrapper, String(static_cast<StringStack<64> &&>(wrapper)));
	}
	String text = helper + "(" + value + ")";
	// When the result's signedness differs from the helper's, get_sign_cast_result casts the call
	// back.
	if (is_sign_cast_result(it)) return get_sign_cast_result(it, text);
	return text;
}

// Maps each subgroup opcode to a warp intrinsic or a helper. The scope at word 3 must be the
// constant Subgroup.
String ShaderSpirvCU::get_subgroup_value(const Iterator &it) {
	int32_t op = it.get_opcode();
	Iterator scope = get_target(it[3]);
	if (scope.get_opcode() != OpConstant || scope[3] != ScopeSubgroup) {
		log_error("ShaderSpirvCU::get_intrinsic_value(): unknown scope of subgroup opcode %u\n", static_cast<uint32_t>(op));
		return String();
	}
	bool hip = mode == HIP;
	// The lane is the thread's linear index within the block, modulo warpSize.
	const char *lane = "(((threadIdx.z * blockDim.y + threadIdx.y) * blockDim.x + threadIdx.x) % warpSize)";
	String result = get_type(it[1], nullptr);
	// Refuses a vector type for the opcodes whose helpers work on scalars.
	auto scalar_only = [&](uint32_t type) {
		if (get_target_type(type).get_opcode() == OpTypeVector) {
			log_error("ShaderSpirvCU::get_intrinsic_value(): unknown subgroup opcode %u on vectors\n", static_cast<uint32_t>(op));
			return false;
		}
		return true;
	};
	// The lane helpers stand with the operators, ahead of the functions,
	// where the texts have always had them; the functions that call
	// cu_first_lane name it among their calls, so that the registry writes
	// it before them wherever it stands.
	// the ballot of the warp as the four words of SPIR-V's mask
	const char *ballot = hip ? "inline __device__ uint4 cu_ballot(bool p) { unsigned long long int b = __ballot(p); return make_uint4((unsigned int)b, (unsigned int)(b >> 32), 0u, 0u); }\n" :
		"inline __device__ uint4 cu_ballot(bool p) { return make_uint4(__ballot_sync(__activemask(), p), 0u, 0u, 0u); }\n";
	// __ffs counts from 1, so subtracting 1 gives the index of the lowest active lane.
	const char *first = hip ? "inline __device__ unsigned int cu_first_lane() { return (unsigned int)(__ffsll((long long int)__ballot(1)) - 1); }\n" :
		"inline __device__ unsigned int cu_first_lane() { return (unsigned int)(__ffs((int)__activemask()) - 1); }\n";
	switch (op) {
		case OpGroupNonUniformElect:
			add_helper("cu_first_lane", String(first), ShaderSpirvHelperRegistry::KindOperator);
			// Elect is true only in the lowest active lane.
			return String::format("(%s == cu_first_lane())", lane);
		case OpGroupNonUniformAll:
			// All and Any pass the predicate to the warp votes and compare the result with 0 to
			// get a bool.
			return String::format(hip ? "(__all(%s) != 0)" : "(__all_sync(__activemask(), %s) != 0)", get_value(it[4], false).get());
		case OpGroupNonUniformAny:
			return String::format(hip ? "(__any(%s) != 0)" : "(__any_sync(__activemask(), %s) != 0)", get_value(it[4], false).get());
		case OpGroupNonUniformAllEqual: {
			// Word 4 is the value. Only scalars are compared, each against the first active lane's
			// value, and the vote holds when every lane agrees.
			uint32_t type = get_target(it[4])[1];
			if (!scalar_only(type)) return String();
			String t = get_type(type, nullptr);
			add_helper("cu_first_lane", String(first), ShaderSpirvHelperRegistry::KindOperator);
			String equal = String::format(hip ? "inline __device__ bool cu_all_equal(%s v) { return __all(v == __shfl(v, (int)cu_first_lane())) != 0; }\n" :
				"inline __device__ bool cu_all_equal(%s v) { unsigned int m = __activemask(); return __all_sync(m, v == __shfl_sync(m, v, (int)cu_first_lane())) != 0; }\n", t.get());
			Array<String> calls;
			calls.append(String("cu_first_lane"));
			add_helper(equal, equal, ShaderSpirvHelperRegistry::KindFunction, calls);
			return "cu_all_equal(" + get_value(it[4], false) + ")";
		}
		case OpGroupNonUniformBroadcast:
		case OpGroupNonUniformShuffle:
		case OpGroupNonUniformBroadcastFirst:
		case OpGroupNonUniformShuffleXor:
		case OpGroupNonUniformShuffleUp:
		case OpGroupNonUniformShuffleDown:
			return get_subgroup_shuffle(it, result, first);
		case OpGroupNonUniformBallot:
			add_text_helper(ShaderSpirvHelperRegistry::KindOperator, String(ballot));
			return "cu_ballot(" + get_value(it[4], false) + ")";
		case OpGroupNonUniformInverseBallot:
			// The calling lane reads its bit from x below lane 32 and from y otherwise, matching
			// cu_ballot's layout.
			add_text_helper(ShaderSpirvHelperRegistry::KindFunction, String::format("inline __device__ bool cu_inverse_ballot(uint4 b) { unsigned int l = %s; unsigned int w = l < 32u ? b.x : b.y; return ((w >> (l & 31u)) & 1u) != 0u; }\n", lane));
			return "cu_inverse_ballot(" + get_value(it[4], false) + ")";
		case OpGroupNonUniformBallotBitExtract:
			// Bit i lives in word i / 32 at position i % 32, so bit 40 is bit 8 of y.
			add_text_helper(ShaderSpirvHelperRegistry::KindFunction, String("inline __device__ bool cu_ballot_bit(uint4 b, unsigned int i) { unsigned int w = i < 32u ? b.x : i < 64u ? b.y : i < 96u ? b.z : b.w; return ((w >> (i & 31u)) & 1u) != 0u; }\n"));
			return "cu_ballot_bit(" + get_value(it[4], false) + ", " + get_value(it[5], false) + ")";
		case OpGroupNonUniformBallotBitCount: {
			uint32_t group = it[4];
			// Masks the lanes to count, with l the calling lane. Inclusive keeps bits 0 to l, so l
			// = 3 gives 0xF, and exclusive gives 0x7. At l = 63, 2ull << 63 is 0, and the
			// subtraction gives all ones.
			const char *mask = group == GroupOperationReduce ? "~0ull" : group == GroupOperationInclusiveScan ? "((2ull << l) - 1ull)" : group == GroupOperationExclusiveScan ? "((1ull << l) - 1ull)" : nullptr;
			if (mask == nullptr) {
				log_error("ShaderSpirvCU::get_intrinsic_value(): unknown GroupOperation %u of a ballot count\n", group);
				return String();
			}
			// The group operation's number is part of the name, so each kind gets its own helper.
			// The ballot itself is word 5.
			String name = String::format("cu_ballot_count%u", group);
			// Only x and y are counted, the words that cu_ballot fills.
			add_text_helper(ShaderSpirvHelperRegistry::KindFunction, String::format("inline __device__ unsigned int %s(uint4 b) { unsigned long long int l = %s; unsigned long long int m = (((unsigned long long int)b.y << 32) | b.x) & %s; return (unsigned int)(__popc((unsigned int)m) + __popc((unsigned int)(m >> 32))); }\n",
				name.get(), lane, mask));
			return name + "(" + get_value(it[5], false) + ")";
		}
		case OpGroupNonUniformBallotFindLSB:
			// The first nonzero word gives the answer. __ffs is 1-based, so for y it adds 31 to
			// reach 32 plus the bit index.
			add_text_helper(ShaderSpirvHelperRegistry::KindFunction, String("inline __device__ unsigned int cu_ballot_lsb(uint4 b) { return b.x != 0u ? (unsigned int)(__ffs((int)b.x) - 1) : b.y != 0u ? (unsigned int)(__ffs((int)b.y) + 31) : b.z != 0u ? (unsigned int)(__ffs((int)b.z) + 63) : (unsigned int)(__ffs((int)b.w) + 95); }\n"));
			return "cu_ballot_lsb(" + get_value(it[4], false) + ")";
		case OpGroupNonUniformBallotFindMSB:
			// The highest nonzero word gives the answer: 31 - __clz is the index of its top set
			// bit, and each higher word adds 32.
			add_text_helper(ShaderSpirvHelperRegistry::KindFunction, String("inline __device__ unsigned int cu_ballot_msb(uint4 b) { return b.w != 0u ? (unsigned int)(127 - __clz((int)b.w)) : b.z != 0u ? (unsigned int)(95 - __clz((int)b.z)) : b.y != 0u ? (unsigned int)(63 - __clz((int)b.y)) : (unsigned int)(31 - __clz((int)b.x)); }\n"));
			return "cu_ballot_msb(" + get_value(it[4], false) + ")";
		default:
			break;
	}
	// Opcodes from IAdd to LogicalXor go to get_subgroup_operation.
	if (in(op, OpGroupNonUniformIAdd, OpGroupNonUniformLogicalXor)) return get_subgroup_operation(it, result, lane);
	log_error("ShaderSpirvCU::get_intrinsic_value(): unknown subgroup opcode %u\n", static_cast<uint32_t>(op));
	return String();
}

String ShaderSpirvCU::use_extended(const Iterator &it) {
	// a carry, borrow or extended product: a structure of the two words,
	// made by a function of its own; the name of the function
	int32_t op = it.get_opcode();
	uint32_t result = it[1];
	Iterator structure = get_target_type(result);
	// The result must be a structure of exactly two members that members records. Its id,
	// structure[1], indexes members.
	if (structure.get_opcode() != OpTypeStruct || structure[1] >= members.size() || members[structure[1]].size() != 2) {
		log_error("ShaderSpirvCU::get_value(): unknown result type of opcode %u\n", static_cast<uint32_t>(op));
		return String();
	}
	uint32_t member_type = structure[2];
	// The first member's type must be a 32-bit scalar, not a vector.
	if (get_target_type(member_type).get_opcode() == OpTypeVector || get_target_base_type(member_type)[2] != 32) {
		log_error("ShaderSpirvCU::get_value(): unknown opcode %u on vectors or other widths\n", static_cast<uint32_t>(op));
		return String();
	}
	const String &low = members[structure[1]][0].name;
	const String &high = members[structure[1]][1].name;
	String type = get_type(result, nullptr);
	String t = get_type(member_type, nullptr);
	// The type key goes into the name, so each result structure has its own function.
	String key = get_type_key(result);
	String body;
	const char *helper = nullptr;
	switch (op) {
		case OpIAddCarry:
			helper = "cu_add_carry";
			// The carry is set when the wrapped sum is below a: 0xffffffff + 2 gives 1, so the
			// carry is 1.
			body = String::format("inline __device__ %s cu_add_carry_%s(unsigned int a, unsigned int b) { %s r; r.%s = (%s)(a + b); r.%s = (%s)(a + b < a ? 1u : 0u); return r; }\n", type.get(), key.get(), type.get(), low.get(), t.get(), high.get(), t.get());
			break;
		case OpISubBorrow:
			helper = "cu_sub_borrow";
			// The borrow is set when a < b: 1 - 2 gives 0xffffffff and a borrow of 1.
			body = String::format("inline __device__ %s cu_sub_borrow_%s(unsigned int a, unsigned int b) { %s r; r.%s = (%s)(a - b); r.%s = (%s)(a < b ? 1u : 0u); return r; }\n", type.get(), key.get(), type.get(), low.get(), t.get(), high.get(), t.get());
			break;
		case OpUMulExtended:
			helper = "cu_umul_extended";
			// The full 64-bit product splits into the low word and the high word.
			body = String::format("inline __device__ %s cu_umul_extended_%s(unsigned int a, unsigned int b) { %s r; unsigned long long int p = (unsigned long long int)a * b; r.%s = (%s)p; r.%s = (%s)(p >> 32); return r; }\n",
				type.get(), key.get(), type.get(), low.get(), t.get(), high.get(), t.get());
			break;
		default:
			helper = "cu_smul_extended";
			// The signed product's high word is taken through an unsigned shift and cast to the
			// member type. -1 * 1 gives 0xffffffff in both words.
			body = String::format("inline __device__ %s cu_smul_extended_%s(int a, int b) { %s r; long long int p = (long long int)a * b; r.%s = (%s)p; r.%s = (%s)((unsigned long long int)p >> 32); return r; }\n",
				type.get(), key.get(), type.get(), low.get(), t.get(), high.get(), t.get());
			break;
	}
	add_text_helper(ShaderSpirvHelperRegistry::KindFunction, body);
	return String(helper) + "_" + key;
}

// Dispatches the opcodes that lack a plain operator form. Conversions, barriers, atomics and
// subgroup operations go to their own methods, and the switch handles the rest. Unknown opcodes
// log when they have an internal name and return an empty string.
String ShaderSpirvCU::get_intrinsic_value(const Iterator &it, bool parenthesize) {
	int32_t op = it.get_opcode();
	// A conversion needs more than two words to be handled here.
	if (it.get_size() > 2 && in(op, OpConvertFToU, OpFConvert)) return get_conversion(it);
	if (op == OpControlBarrier || op == OpMemoryBarrier) return get_barrier_value(it);
	// An atomic needs at least five words to be handled here.
	if ((in(op, OpAtomicLoad, OpAtomicXor) || op == OpAtomicFAddEXT) && it.get_size() >= 5) return get_atomic_value(it);
	if (in(op, OpGroupNonUniformElect, OpGroupNonUniformQuadSwap)) return get_subgroup_value(it);
	uint32_t result = it[1];
	switch (op) {
		case OpBitcast: {
			Iterator to = get_target_type(result);
			uint32_t operand = get_target(it[3])[1];
			Iterator from = get_target_type(operand);
			String value = get_value(it[3], false);
			// Vectors and width changes go through get_bit_cast. Same-width scalars use the device
			// intrinsics below.
			if (to.get_opcode() == OpTypeVector || from.get_opcode() == OpTypeVector) return get_bit_cast(result, operand, value);
			Iterator a = get_target_base_type(operand);
			Iterator b = get_target_base_type(result);
			if (a[2] != b[2]) return get_bit_cast(result, operand, value);
			if (a.get_opcode() == OpTypeFloat && b.get_opcode() == OpTypeInt) {
				// A 64-bit float reads as long long, then is cast to the result type, signed or
				// not.
				if (a[2] == 64) return "(" + get_type(result, nullptr) + ")__double_as_longlong(" + value + ")";
				return (b[3] ? "__float_as_int(" : "__float_as_uint(") + value + ")";
			}
			if (a.get_opcode() == OpTypeInt && b.get_opcode() == OpTypeFloat) {
				// A 64-bit integer is cast to long long first, which __longlong_as_double takes.
				if (a[2] == 64) return "__longlong_as_double((long long int)(" + value + "))";
				return (a[3] ? "__int_as_float(" : "__uint_as_float(") + value + ")";
			}
			// Between integers of one width, a C cast keeps the bits.
			if (a.get_opcode() == OpTypeInt && b.get_opcode() == OpTypeInt) return String::format("(%s)(%s)", get_type(result, nullptr).get(), value.get());
			return get_bit_cast(result, operand, value);
		}
		case OpAny:
		case OpAll: {
			uint32_t operand = get_target(it[3])[1];
			uint32_t n = get_components(operand);
			// A scalar boolean is its own Any and All.
			if (n == 1) return get_value(it[3], parenthesize);
			// The helper is overloaded on the operand type and joins the components with || or &&.
			StringStack<64> body(String::format("inline __device__ bool %s(%s v) { return ", op == OpAny ? "cu_any" : "cu_all", get_type(operand, nullptr).get()));
			for (uint32_t c = 0; c < n; c++) body.append(String::format("%sv.%c", c ? (op == OpAny ? " || " : " && ") : "", get_letter(c)));
			body.append("; }\n");
			add_text_helper(ShaderSpirvHelperRegistry::KindFunction, String(static_cast<StringStack<64> &&>(body)));
			return String(op == OpAny ? "cu_any(" : "cu_all(") + get_value(it[3], false) + ")";
		}
		case OpIsNan:
		case OpIsInf: {
			uint32_t operand = get_target(it[3])[1];
			// NaN is the only value unequal to itself. Infinity equals twice itself, and so does
			// zero, which the last test excludes.
			String name = use_componentwise(op == OpIsNan ? "cu_isnan" : "cu_isinf", result, &operand, 1, op == OpIsNan ? "(%0 != %0)" : "(%0 == 2.0f * %0 && %0 != 0.0f)");
			if (name.empty()) return String();
			return name + "(" + get_value(it[3], false) + ")";
		}
		case OpBitCount:
		case OpBitReverse:
		case OpBitFieldInsert:
		case OpBitFieldSExtract:
		case OpBitFieldUExtract: {
			const char *name = nullptr;
			const char *form = nullptr;
			uint32_t count = 1;
			// The width of the first operand's component type.
			bool wide = get_target_base_type(get_target(it[3])[1])[2] == 64;
			switch (op) {
				case OpBitCount:
					name = "cu_bit_count";
					form = wide ? "(int)__popcll((unsigned long long int)%0)" : "(int)__popc((unsigned int)%0)";
					break;
				case OpBitReverse:
					name = "cu_bit_reverse";
					form = "__brev(%0)";
					break;
				case OpBitFieldInsert:
					name = "cu_bitfield_insert";
					// %0 is the base, %1 the insert, %2 the offset and %3 the count. A count of 0
					// returns the base, since shifting by 32 is undefined in C++. Offset 4 and
					// count 8 give the mask 0xff << 4 = 0xff0.
					form = "(%3 == 0 ? %0 : (%0 & ~((0xffffffffu >> (32 - %3)) << %2)) | ((%1 & (0xffffffffu >> (32 - %3))) << %2))";
					count = 4;
					break;
				case OpBitFieldSExtract:
					name = "cu_bitfield_sextract";
					// Shifting left puts the field's top bit at bit 31, and the arithmetic shift
					// right brings it back sign-extended. Offset 4 and count 8 shift left by 20
					// and right by 24.
					form = "(%2 == 0 ? 0 : (int)((unsigned int)%0 << (32 - %1 - %2)) >> (32 - %2))";
					count = 3;
					break;
				default:
					name = "cu_bitfield_uextract";
					// Shifts the field down and keeps count bits; a count of 0 gives 0.
					form = "(%2 == 0 ? 0u : ((unsigned int)%0 >> %1) & (0xffffffffu >> (32 - %2)))";
					count = 3;
					break;
			}
			// Only the bit count has a 64-bit form.
			if (wide && op != OpBitCount) {
				log_error("ShaderSpirvCU::get_intrinsic_value(): unknown opcode %u on 64-bit integers\n", static_cast<uint32_t>(op));
				return String();
			}
			// the operands in the signedness the instruction reads them, the
			// result in it too, cast back where the result type differs
			String names[4];
			bool vectors[4] = {};
			for (uint32_t k = 0; k < count; k++) {
				uint32_t type = get_target(it[3 + k])[1];
				// get_sign_repair gives the sign in which operand 3 + k is read. SignAny keeps the
				// declared type.
				SignRepair repair = get_sign_repair(it, 3 + k);
				names[k] = (repair.sign == SignAny) ? get_type(type, nullptr) : get_integer_type(type, repair.sign == SignSigned);
				vectors[k] = get_target_type(type).get_opcode() == OpTypeVector;
			}
			String result_name = get_type(result, nullptr);
			// When the result needs a sign cast, the helper returns the opposite signedness, so an
			// unsigned result makes the helper return the signed type.
			if (is_sign_cast_result(it)) result_name = get_integer_type(result, get_target_base_type(result)[3] == 0);
			// use_componentwise builds the helper over the result's component count.
			String helper = use_componentwise(name, result_name, get_components(result), false, names, vectors, count, form);
			if (helper.empty()) return String();
			StringStack<64> text(helper);
			text.append('(');
			for (uint32_t k = 0; k < count; k++) {
				if (k) text.append(", ");
				// Operands 3 to 3 + count - 1 follow in order.
				text.append(get_operand(it, 3 + k, false));
			}
			text.append(')');
			String call(static_cast<StringStack<64> &&>(text));
			if (is_sign_cast_result(it)) return get_sign_cast_result(it, call);
			return call;
		}
		case OpTranspose: {
			uint32_t operand = get_target(it[3])[1];
			Iterator from = get_target_type(operand);
			// Word 3 of the matrix type is its column count, and its column type's word 3 is the
			// row count.
			uint32_t columns = from[3];
			uint32_t rows = get_target(from[2])[3];
			String to = get_type(result, nullptr);
			StringStack<64> body(String::format("inline __device__ %s cu_transpose(%s m) { %s r; ", to.get(), get_type(operand, nullptr).get(), to.get()));
			for (uint32_t c = 0; c < columns; c++) {
				// Result column j, component c, takes source column c, component j. Two columns of
				// three rows become three columns of two.
				for (uint32_t j = 0; j < rows; j++) body.append(String::format("r.cols[%u].%c = m.cols[%u].%c; ", j, get_letter(c), c, get_letter(j)));
			}
			body.append("return r; }\n");
			add_text_helper(ShaderSpirvHelperRegistry::KindFunction, String(static_cast<StringStack<64> &&>(body)));
			return "cu_transpose(" + get_value(it[3], false) + ")";
		}
		case OpLogicalNot:
			// use_operator must accept ! for the result type, or the value fails.
			if (!use_operator("!", result, result, 0)) return String();
			return "!" + get_value(it[3], true);
		// These have no value here and fall to the fallback below.
		case OpKill:
		case OpTerminateInvocation:
		case OpDemoteToHelperInvocation:
			break;
	}
	String name = ShaderSpirv::get_internal_name(it);
	// The error is logged only for opcodes that get_internal_name names.
	if (!name.empty()) log_error("ShaderSpirvCU::get_intrinsic_value(): unknown opcode %u\n", static_cast<uint32_t>(op));
	return String();
}

} // namespace Vexa
