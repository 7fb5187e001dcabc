// HLSL intrinsics and the helper functions that stand for what HLSL has not:
// bit casts, barriers (a control barrier and the memory barrier beside it
// are one call), atomics on groupshared memory and image texels (HLSL's
// Interlocked functions give their result through a parameter, so each
// atomic is a small function that returns it), make_ constructors, constant
// arrays and the pack functions, which round, clamp and mask as GLSL does.
#include "shader/backends/ShaderSpirvHLSL.h"
#include "shader/ShaderSpirvNumbers.h"

namespace Vexa {

using namespace Spirv;

// Stage-specific intrinsics are tried first, and get_stage_intrinsic sets handled when it claims
// the instruction. Next come the opcodes that HLSL writes differently. Anything else goes to
// ShaderSpirv::get_intrinsic_value.
String ShaderSpirvHLSL::get_intrinsic_value(const Iterator &it, bool parenthesize) {
	int32_t op = it.get_opcode();
	bool handled = false;
	String stage = get_stage_intrinsic(it, handled);
	if (handled) return stage;
	switch (op) {
		case OpBitcast: {
			// A bit cast is four words: opcode, result type, result id and operand. The operand's
			// type is word 1 of the operand's own instruction.
			if (it.get_size() != 4) break;
			Iterator result = get_target_base_type(it[1]);
			Iterator operand = get_target_base_type(get_target(it[3])[1]);
			// Casts that change the component count go to get_bit_cast, for example two uints read
			// as one double.
			if (get_target_components(it[1]) != get_target_components(get_target(it[3])[1])) {
				return get_bit_cast(it[1], get_target(it[3])[1], get_value(it[3], false));
			}
			String value = get_value(it[3], false);
			// Word 2 of an int or float type is its width, and word 3 of an int is its signedness.
			// A 32-bit float or int becomes asint or asuint by the result's sign, for example
			// float to int gives asint(x).
			if (result.get_opcode() == OpTypeInt && result[2] == 32 && (operand.get_opcode() == OpTypeFloat || operand.get_opcode() == OpTypeInt) && operand[2] == 32) {
				return note_reinterpretation(it[2], result[3] ? "asint" : "asuint", value);
			}
			if (result.get_opcode() == OpTypeFloat && result[2] == 32 && operand.get_opcode() == OpTypeInt && operand[2] == 32) {
				return note_reinterpretation(it[2], "asfloat", value);
			}
			// 32-bit int-to-int casts were taken above, so this branch only sees other widths,
			// such as 16-bit or 64-bit ints whose signedness differs.
			if (result.get_opcode() == OpTypeInt && operand.get_opcode() == OpTypeInt && result[2] == operand[2]) {
				return get_sign_cast(it[1], result[3] != 0, value);
			}
			if (result.get_opcode() == operand.get_opcode() && result[2] == operand[2]) return value;
			log_error("ShaderSpirvHLSL::get_intrinsic_value(): unknown bit cast of %u-bit to %u-bit values\n", operand[2], result[2]);
			return String();
		}
		case OpControlBarrier:
		case OpMemoryBarrier:
			return get_barrier_value(it);
		case OpAtomicLoad: case OpAtomicStore: case OpAtomicExchange: case OpAtomicCompareExchange: case OpAtomicIIncrement:
		case OpAtomicIDecrement: case OpAtomicIAdd: case OpAtomicISub: case OpAtomicSMin: case OpAtomicUMin: case OpAtomicSMax:
		case OpAtomicUMax: case OpAtomicAnd: case OpAtomicOr: case OpAtomicXor:
			return get_atomic_value(it);
		case OpLogicalNot:
			return String::format("!%s", get_value(it[3], true).get());
		case OpKill:
			return String("discard");
	}
	// Wave and subgroup opcodes in these two ranges, as in() bounds them, are written by
	// get_wave_value.
	if (in(op, OpGroupNonUniformElect, OpGroupNonUniformQuadSwap) || in(op, OpSubgroupBallot, OpSubgroupReadInvocation)) return get_wave_value(it);
	// Atomic opcodes that the switch above does not handle, such as the weak compare-exchange and
	// the float add, are logged as unknown. They give an empty result.
	if (in(op, OpAtomicCompareExchange, OpAtomicXor) || op == OpAtomicCompareExchangeWeak || op == OpAtomicFAddEXT) {
		log_error("ShaderSpirvHLSL::get_intrinsic_value(): unknown opcode %u\n", static_cast<uint32_t>(op));
		return String();
	}
	String text = ShaderSpirv::get_intrinsic_value(it, parenthesize);
	// a value whose result nothing reads stands as a statement: HLSL reads
	// one that begins with a type's name as a declaration
	uint32_t id = it[2];
	// Only non-effect instructions flagged RenderStatement with non-empty text are wrapped.
	// statement_wrapped records the id of the value last wrapped.
	if (!is_effect_opcode(op) && id < render_flags.size() && (render_flags[id] & RenderStatement) && !text.empty()) {
		statement_wrapped = id;
		return String::format("(%s)", text.get());
	}
	return text;
}

String ShaderSpirvHLSL::get_barrier_value(const Iterator &it) {
	int32_t op = it.get_opcode();
	// a hull shader's control points meet where the patch-constant function
	// begins: its barriers have nothing left to do
	if (execution_model == ModelTessellationControl) return String();
	// Accepts only OpConstant operands and reads their value from word 3. Spec constants and
	// computed ids fail.
	auto constant = [&](uint32_t id, uint32_t &value) {
		Iterator c = find_target(id);
		if (c.get_opcode() != OpConstant) return false;
		value = c[3];
		return true;
	};
	// a control barrier and the memory barrier beside it are one call of
	// HLSL, which the control barrier writes
	Iterator partner = get_barrier_partner(it);
	// A memory barrier with a control-barrier partner writes nothing, because the partner's call
	// already covers it.
	if (op == OpMemoryBarrier && !partner.is_end()) return String();
	Iterator memory_barrier = op == OpMemoryBarrier ? it : partner;
	uint32_t scope = 0, semantics = 0;
	if (op == OpControlBarrier) {
		uint32_t memory = 0;
		// The operands are execution scope, memory scope and semantics, and each must be a plain
		// constant. Only workgroup execution scope can be written.
		if (!constant(it[1], scope) || !constant(it[2], memory) || !constant(it[3], semantics)) {
			log_error("ShaderSpirvHLSL::get_intrinsic_value(): unknown barrier of run-time scope\n");
			return String();
		}
		if (scope != ScopeWorkgroup) {
			log_error("ShaderSpirvHLSL::get_intrinsic_value(): unknown control barrier of scope %u\n", scope);
			return String();
		}
		// A lone control barrier chooses between the group and the all-memory form. Uniform or
		// image semantics pick the all-memory form; workgroup semantics alone pick
		// GroupMemoryBarrierWithGroupSync().
		if (memory_barrier.is_end()) {
			// the memory the barrier makes visible: beyond groupshared, all of it
			bool device = (semantics & (MemorySemanticsUniformMemory | MemorySemanticsImageMemory)) != 0;
			return String(device ? "AllMemoryBarrierWithGroupSync()" : "GroupMemoryBarrierWithGroupSync()");
		}
	}
	uint32_t memory_scope = 0, memory_semantics = 0;
	// For OpMemoryBarrier, word 1 is the scope and word 2 the semantics. Device and workgroup
	// scopes merge their semantics into the control barrier's. Subgroup and invocation scopes
	// order nothing beyond the invocation, so they add none. Any other scope fails.
	if (!constant(memory_barrier[1], memory_scope) || !constant(memory_barrier[2], memory_semantics)) {
		log_error("ShaderSpirvHLSL::get_intrinsic_value(): unknown barrier of run-time scope\n");
		return String();
	}
	const uint32_t all = MemorySemanticsUniformMemory | MemorySemanticsWorkgroupMemory | MemorySemanticsImageMemory;
	if (memory_scope == ScopeDevice || memory_scope == ScopeWorkgroup) {
		semantics |= memory_semantics;
	} else if (memory_scope != ScopeSubgroup && memory_scope != ScopeInvocation) {
		log_error("ShaderSpirvHLSL::get_intrinsic_value(): unknown memory barrier of scope %u\n", memory_scope);
		return String();
	}
	const char *name = nullptr;
	bool group = (semantics & MemorySemanticsWorkgroupMemory) != 0;
	bool device = (semantics & (MemorySemanticsUniformMemory | MemorySemanticsImageMemory)) != 0;
	// Uniform plus workgroup gives AllMemoryBarrier, and image alone gives DeviceMemoryBarrier.
	// Workgroup alone gives GroupMemoryBarrier, which a control barrier turns into
	// GroupMemoryBarrierWithGroupSync().
	if (device && (group || (semantics & all) == all)) name = "AllMemoryBarrier";
	else if (device) name = "DeviceMemoryBarrier";
	else if (group) name = "GroupMemoryBarrier";
	bool sync = op == OpControlBarrier;
	if (name == nullptr) {
		// nothing to order; the control barrier still has to be made
		return String(sync ? "GroupMemoryBarrierWithGroupSync()" : "");
	}
	return String::format("%s%s()", name, sync ? "WithGroupSync" : "");
}

String ShaderSpirvHLSL::get_atomic_destination(uint32_t pointer, uint32_t scope, String &parameters, String &arguments) {
	// the memory an atomic works on, as the function that does it names it:
	// the variable, with every index that is no constant a parameter
	Iterator it = find_target(pointer);
	int32_t op = it.get_opcode();
	// Claims a fresh name from wanted in the helper's scope. It appends the type and name to
	// parameters and the caller's value to arguments, so the two lists line up entry by entry.
	auto add = [&](uint32_t id, const char *wanted) {
		if (!parameters.empty()) {
			parameters.append(", ");
			arguments.append(", ");
		}
		String name = namer.claim(scope, String(wanted), ShaderSpirvNamer::FormUnderscore, id);
		parameters.append(get_type(get_target(id)[1], nullptr));
		parameters.append(' ');
		parameters.append(name);
		arguments.append(get_value(id, false));
		return name;
	};
	if (op == OpImageTexelPointer) {
		// an image's texel: the image may be an element of an array of them
		String image = get_atomic_destination(it[3], scope, parameters, arguments);
		if (image.empty()) return String();
		// Word 5 is the sample. Only the constant 0 can be written, because the destination names
		// a texel and not a sample.
		if (find_target(it[5]).get_opcode() != OpConstant || find_target(it[5])[3] != 0) {
			log_error("ShaderSpirvHLSL::get_intrinsic_value(): unknown atomic on a sample of an image\n");
			return String();
		}
		return String::format("%s[%s]", image.get(), add(it[4], "t").get());
	}
	if (op == OpVariable) {
		uint32_t storage = (pointer < records.size()) ? records[pointer].storage : 0;
		// Only groupshared and uniform-constant variables pass these two checks. Their name is
		// used as it stands in the helper.
		if (storage != StorageWorkgroup && storage != StorageUniformConstant && storage != StoragePrivate && storage != StorageFunction) {
			log_error("ShaderSpirvHLSL::get_intrinsic_value(): unknown atomic on storage class %u\n", storage);
			return String();
		}
		if (storage == StorageFunction || storage == StoragePrivate) {
			log_error("ShaderSpirvHLSL::get_intrinsic_value(): unknown atomic on storage class %u\n", storage);
			return String();
		}
		return records[pointer].name;
	}
	if (op == OpAccessChain || op == OpInBoundsAccessChain) {
		// The base is resolved first, so its parameters come ahead of this chain's indices.
		String base = get_atomic_destination(it[3], scope, parameters, arguments);
		if (base.empty()) return String();
		StringStack<64> ret(base);
		ChainPath path;
		if (!resolve_chain(it, path)) {
			if (path.failure == ChainPath::MemberIndex) log_error("ShaderSpirvHLSL::get_intrinsic_value(): unknown AccessChain structure index\n");
			else log_error("ShaderSpirvHLSL::get_intrinsic_value(): unknown AccessChain of type opcode %u\n", static_cast<uint32_t>(find_target(path.get_type()).get_opcode()));
			return String();
		}
		// Members are written by name, and constant indices are written inline. Other indices
		// become parameters named i plus the step number, so a chain a[2][k] becomes a[2][i1],
		// with i1 given k by the caller.
		for (uint32_t s = 0; s < path.steps.size(); s++) {
			const ChainStep &step = path.steps[s];
			if (step.kind == ChainStep::Member) {
				ret.append('.');
				ret.append(members[step.composite][step.member].name);
				continue;
			}
			ret.append('[');
			if (step.constant) {
				ret.append(get_value(step.index, false));
			} else {
				ret.append(add(step.index, String::format("i%u", s).get()));
			}
			ret.append(']');
		}
		return String(static_cast<StringStack<64> &&>(ret));
	}
	log_error("ShaderSpirvHLSL::get_intrinsic_value(): unknown atomic pointer of opcode %u\n", static_cast<uint32_t>(op));
	return String();
}

String ShaderSpirvHLSL::get_atomic_value(const Iterator &it) {
	int32_t op = it.get_opcode();
	bool store = op == OpAtomicStore;
	// An atomic store's words are pointer, scope, semantics and value. Every other atomic here
	// starts with result type, result id and pointer, and most of them take their value at word 6.
	uint32_t pointer = store ? it[1] : it[3];
	BufferAccess access;
	// Pointers that get_buffer_index resolves into a buffer are written by get_buffer_atomic. A
	// failed lookup gives an empty result.
	BufferResult found = get_buffer_index(pointer, access);
	if (found == BufferFailed) return String();
	if (found == BufferFound) return get_buffer_atomic(it, access);
	// the value type: the result's, or for a store the stored value's
	uint32_t value_type = store ? get_target(it[4])[1] : it[1];
	Iterator scalar = get_target_type(value_type);
	// Only 32-bit integers are accepted.
	if (scalar.get_opcode() != OpTypeInt || scalar[2] != 32) {
		log_error("ShaderSpirvHLSL::get_intrinsic_value(): unknown atomic on %s\n", get_type(value_type, nullptr).get());
		return String();
	}
	bool is_signed = scalar[3] != 0;
	// For example, OpAtomicSMin on a uint, or OpAtomicUMax on an int, is refused.
	if ((op == OpAtomicSMin || op == OpAtomicSMax) != is_signed && (op == OpAtomicSMin || op == OpAtomicSMax || op == OpAtomicUMin || op == OpAtomicUMax)) {
		// HLSL's minimum and maximum take their signedness from the memory
		log_error("ShaderSpirvHLSL::get_intrinsic_value(): unknown atomic %s on %s values\n", (op == OpAtomicSMin || op == OpAtomicSMax) ? "signed" : "unsigned", is_signed ? "signed" : "unsigned");
		return String();
	}
	String parameters;
	String arguments;
	// the helper's own names are free among the globals that the
	// destination names
	uint32_t scope = namer.add_scope(global_scope);
	String destination = get_atomic_destination(pointer, scope, parameters, arguments);
	if (destination.empty()) return String();
	String type = get_type(value_type, nullptr);
	const char *operation = nullptr;
	String operands;
	// Like add in get_atomic_destination, except that the parameter takes the atomic's value type
	// and the value of operand word k.
	auto value = [&](uint32_t k, const char *wanted) {
		String name = namer.claim(scope, String(wanted), ShaderSpirvNamer::FormUnderscore, it[k]);
		if (!parameters.empty()) {
			parameters.append(", ");
			arguments.append(", ");
		}
		parameters.append(type);
		parameters.append(' ');
		parameters.append(name);
		arguments.append(get_value(it[k], false));
		return name;
	};
	switch (op) {
		// Adding 0 returns the old value and leaves memory unchanged, which makes it an atomic
		// load. Decrement and subtraction are likewise additions of -1 and of the negated value.
		case OpAtomicLoad: operation = "InterlockedAdd"; operands = String(", 0"); break;
		case OpAtomicStore: operation = "InterlockedExchange"; operands = ", " + value(4, "v"); break;
		case OpAtomicExchange: operation = "InterlockedExchange"; operands = ", " + value(6, "v"); break;
		case OpAtomicCompareExchange: {
			// HLSL compares first and then writes: the comparator, then the value
			operation = "InterlockedCompareExchange";
			// Word 8 is the comparator and word 7 the new value. Claiming the comparator on its
			// own line fixes the parameter order, because argument evaluation order inside a
			// single call is unspecified in C++.
			String comparator = value(8, "c");
			operands = String::format(", %s, %s", comparator.get(), value(7, "v").get());
			break;
		}
		case OpAtomicIIncrement: operation = "InterlockedAdd"; operands = String(", 1"); break;
		case OpAtomicIDecrement: operation = "InterlockedAdd"; operands = String(", -1"); break;
		case OpAtomicIAdd: operation = "InterlockedAdd"; operands = ", " + value(6, "v"); break;
		case OpAtomicISub: operation = "InterlockedAdd"; operands = ", -" + value(6, "v"); break;
		case OpAtomicSMin: case OpAtomicUMin: operation = "InterlockedMin"; operands = ", " + value(6, "v"); break;
		case OpAtomicSMax: case OpAtomicUMax: operation = "InterlockedMax"; operands = ", " + value(6, "v"); break;
		case OpAtomicAnd: operation = "InterlockedAnd"; operands = ", " + value(6, "v"); break;
		case OpAtomicOr: operation = "InterlockedOr"; operands = ", " + value(6, "v"); break;
		case OpAtomicXor: operation = "InterlockedXor"; operands = ", " + value(6, "v"); break;
	}
	// A store has no result id, so its instruction index keys the helper. A later request for the
	// same key reuses the helper and only rebuilds the arguments.
	uint32_t id = store ? it.get_index() : it[2];
	if (const String *known = atomic_names.get(id)) return String::format("%s(%s)", known->get(), arguments.get());
	String result = namer.claim(scope, String("ret"), ShaderSpirvNamer::FormUnderscore, id);
	String name = namer.claim(global_scope, String::format("atomic_f%u", id), ShaderSpirvNamer::FormId, id);
	atomic_names.insert(id, name);
	const char *r = result.get();
	if (store) {
		// The helper declares a local result and passes it last, as the Interlocked function's out
		// parameter, then returns it for non-stores. An add on a uint counter reads like uint
		// atomic_fN(uint v) { uint ret; InterlockedAdd(counter, v, ret); return ret; }, with the
		// namer's spellings.
		add_text_helper(ShaderSpirvHelperRegistry::KindAtomic, String::format("void %s(%s) { %s %s; %s(%s%s, %s); }\n", name.get(), parameters.get(), type.get(), r, operation, destination.get(), operands.get(), r));
	} else {
		add_text_helper(ShaderSpirvHelperRegistry::KindAtomic, String::format("%s %s(%s) { %s %s; %s(%s%s, %s); return %s; }\n", type.get(), name.get(), parameters.get(), type.get(), r, operation, destination.get(),
			operands.get(), r, r));
	}
	return String::format("%s(%s)", name.get(), arguments.get());
}

void ShaderSpirvHLSL::add_intrinsic_helpers() {
	// make_ constructors: a vector of one scalar, and structures
	for (auto it = made_types.begin(); it != made_types.end(); ++it) {
		uint32_t type_id = it->key;
		Iterator type = get_target_type(type_id);
		String name = get_type(type_id, nullptr);
		if (type.get_opcode() == OpTypeVector) {
			String scalar = get_type(type[2], nullptr);
			StringStack<64> line(String::format("inline %s make_%s(%s v) { return %s(v", name.get(), name.get(), scalar.get(), name.get()));
			// Word 2 of a vector type is its component type and word 3 its count, so float3 gives
			// return float3(v, v, v).
			for (uint32_t k = 1; k < type[3]; k++) line.append(", v");
			line.append("); }\n");
			add_helper(String::format("make %u", type_id), String(static_cast<StringStack<64> &&>(line)), ShaderSpirvHelperRegistry::KindMake);
		} else if (type.get_opcode() == OpTypeStruct && type[1] < members.size()) {
			uint32_t structure = type[1];
			StringStack<64> line(String::format("inline %s %s(", name.get(), namer.get_helper_name("make_" + name).get()));
			for (uint32_t k = 0; k < members[structure].size() && k + 2 < type.get_size(); k++) {
				if (k) line.append(", ");
				line.append(get_type(type[k + 2], &members[structure][k]));
				line.append(String::format(" v%u", k));
				line.append(get_array_suffix(type[k + 2]));
			}
			line.append(String::format(") { %s ret; ", name.get()));
			for (uint32_t k = 0; k < members[structure].size() && k + 2 < type.get_size(); k++) {
				line.append(String::format("ret.%s = v%u; ", members[structure][k].name.get(), k));
			}
			line.append("return ret; }\n");
			add_helper(String::format("make %u", type_id), String(static_cast<StringStack<64> &&>(line)), ShaderSpirvHelperRegistry::KindMake);
		}
	}
	// the words of doubles in buffers
	if (used_conversions.find(String("uint_to_double2"))) {
		// asdouble joins a low and a high uint into one double. One uint4 holds two doubles, so a
		// double4 takes two uint4 words.
		add_helper(String("uint_to_double2"), String("inline double2 uint_to_double2(uint4 xy) { return double2(asdouble(xy.x, xy.y), asdouble(xy.z, xy.w)); }\n"), ShaderSpirvHelperRegistry::KindConversion);
	}
	if (used_conversions.find(String("uint_to_double4"))) {
		add_helper(String("uint_to_double4"), String("inline double4 uint_to_double4(uint4 xy, uint4 zw) { return double4(asdouble(xy.x, xy.y), asdouble(xy.z, xy.w), asdouble(zw.x, zw.y), asdouble(zw.z, zw.w)); }\n"), ShaderSpirvHelperRegistry::KindConversion);
	}
	if (used_conversions.find(String("double2_to_uint"))) {
		add_helper(String("double2_to_uint"), String("inline uint4 double2_to_uint(double2 v) { uint4 u; asuint(v.x, u.x, u.y); asuint(v.y, u.z, u.w); return u; }\n"), ShaderSpirvHelperRegistry::KindConversion);
	}
}

void ShaderSpirvHLSL::add_pack_helpers() {
	// The table is keyed by GLSL.std.450 instruction number, and only the packs that
	// used_externals records are added. packSnorm4x8 masks each byte, so -1.0 gives round(-127) &
	// 0xff = 0x81. The top byte needs no mask, since the shift by 24 drops the high bits.
	// Unpacking shifts each byte to the top and shifts back by 24 to sign-extend it: 0x81 gives
	// -127, which is -1.0. 0x80 gives -128, which the clamp keeps at -1.0.
	static const struct {
		uint32_t number;
		const char *text;
	} packs[] = {
		{GLSLstd450PackSnorm4x8, "inline uint packSnorm4x8(float4 v) { int4 i = int4(round(clamp(v, -1.0f, 1.0f) * 127.0f)); return asuint((i.x & 0xff) | ((i.y & 0xff) << 8) | ((i.z & 0xff) << 16) | (i.w << 24)); }\n"},
		{GLSLstd450PackUnorm4x8, "inline uint packUnorm4x8(float4 v) { uint4 u = uint4(round(saturate(v) * 255.0f)); return u.x | (u.y << 8u) | (u.z << 16u) | (u.w << 24u); }\n"},
		{GLSLstd450PackSnorm2x16, "inline uint packSnorm2x16(float2 v) { int2 i = int2(round(clamp(v, -1.0f, 1.0f) * 32767.0f)); return asuint((i.x & 0xffff) | (i.y << 16)); }\n"},
		{GLSLstd450PackUnorm2x16, "inline uint packUnorm2x16(float2 v) { uint2 u = uint2(round(saturate(v) * 65535.0f)); return u.x | (u.y << 16u); }\n"},
		{GLSLstd450PackHalf2x16, "inline uint packHalf2x16(float2 v) { uint2 u = f32tof16(v); return u.x | (u.y << 16u); }\n"},
		{GLSLstd450PackDouble2x32, "inline double packDouble2x32(uint2 u) { return asdouble(u.x, u.y); }\n"},
		{GLSLstd450UnpackSnorm4x8, "inline float4 unpackSnorm4x8(uint u) { int4 i = int4(asint(u << 24u), asint(u << 16u), asint(u << 8u), asint(u)) >> 24; return clamp(float4(i) / 127.0f, -1.0f, 1.0f); }\n"},
		{GLSLstd450UnpackUnorm4x8, "inline float4 unpackUnorm4x8(uint u) { float4 f = float4(u & 0xffu, (u >> 8u) & 0xffu, (u >> 16u) & 0xffu, (u >> 24u) & 0xffu); return f / 255.0f; }\n"},
		{GLSLstd450UnpackSnorm2x16, "inline float2 unpackSnorm2x16(uint u) { int i = asint(u); float2 f = float2(int2(i << 16, i) >> 16); return clamp(f / 32767.0f, -1.0f, 1.0f); }\n"},
		{GLSLstd450UnpackUnorm2x16, "inline float2 unpackUnorm2x16(uint u) { float2 f = float2(u & 0xffffu, (u >> 16u) & 0xffffu); return f / 65535.0f; }\n"},
		{GLSLstd450UnpackHalf2x16, "inline float2 unpackHalf2x16(uint u) { uint2 v = uint2(u & 0xffffu, (u >> 16u) & 0xffffu); return f16tof32(v); }\n"},
		{GLSLstd450UnpackDouble2x32, "inline uint2 unpackDouble2x32(double v) { uint2 u; asuint(v, u.x, u.y); return u; }\n"},
	};
	for (const auto &pack : packs) {
		if (used_externals.find(pack.number)) add_helper(get_pack_key(pack.number), String(pack.text), ShaderSpirvHelperRegistry::KindPack);
	}
}

} // namespace Vexa
