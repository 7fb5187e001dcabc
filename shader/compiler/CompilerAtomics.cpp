// Calls of the built-ins that synchronise or share work: geometry vertex and
// primitive emission, control and memory barriers, memory and image atomics,
// and the subgroup operations (the GL_KHR_shader_subgroup family and the
// older ballot family). Each call declares the capabilities it needs.
#include "shader/compiler/Compiler.h"
#include "shader/compiler/CompilerExpressions.h"

#include "core/Error.h"
#include "shader/ShaderSpirvNumbers.h"

#include <cstdlib>
#include <cstring>

namespace Vexa {

namespace {

// True for the three models with workgroups. Only these accept barrier() with workgroup memory
// scope, groupMemoryBarrier() and the Shared memory barrier. Tessellation control is the single
// other model that barrier() accepts.
bool is_compute_like(uint32_t model) {
	return model == Spirv::ModelGLCompute || model == Spirv::ModelTask || model == Spirv::ModelMesh;
}

// the memory and image atomics: the operation after "atomic" or
// "imageAtomic", the argument counts of the image and memory forms (0: no
// such form), and the instruction for int (and for uint where it differs)
struct AtomicRow {
	const char *operation;
	uint8_t image_arguments;
	uint8_t memory_arguments;
	uint16_t instruction;
	uint16_t unsigned_instruction;
};

// Looked up by exact match on the operation name. The image counts include the image and its
// coordinate, and the memory counts include the memory argument. For example,
// imageAtomicAdd(image, coordinate, data) takes 3 and atomicAdd(memory, data) takes 2. A
// multisampled image adds one sample argument. Load and Store have no image form, so
// imageAtomicLoad and imageAtomicStore are rejected.
const AtomicRow atomic_rows[] = {
	{"Load", 0, 1, Spirv::OpAtomicLoad, Spirv::OpAtomicLoad},
	{"Store", 0, 2, Spirv::OpAtomicStore, Spirv::OpAtomicStore},
	{"Exchange", 3, 2, Spirv::OpAtomicExchange, Spirv::OpAtomicExchange},
	{"CompSwap", 4, 3, Spirv::OpAtomicCompareExchange, Spirv::OpAtomicCompareExchange},
	{"Increment", 2, 1, Spirv::OpAtomicIIncrement, Spirv::OpAtomicIIncrement},
	{"Decrement", 2, 1, Spirv::OpAtomicIDecrement, Spirv::OpAtomicIDecrement},
	{"Add", 3, 2, Spirv::OpAtomicIAdd, Spirv::OpAtomicIAdd},
	{"Sub", 3, 2, Spirv::OpAtomicISub, Spirv::OpAtomicISub},
	{"Min", 3, 2, Spirv::OpAtomicSMin, Spirv::OpAtomicUMin},
	{"Max", 3, 2, Spirv::OpAtomicSMax, Spirv::OpAtomicUMax},
	{"And", 3, 2, Spirv::OpAtomicAnd, Spirv::OpAtomicAnd},
	{"Or", 3, 2, Spirv::OpAtomicOr, Spirv::OpAtomicOr},
	{"Xor", 3, 2, Spirv::OpAtomicXor, Spirv::OpAtomicXor},
};

// subgroup calls of their own instruction
struct SubgroupRow {
	const char *name;
	uint8_t arguments;
	uint16_t instruction;
	uint16_t capability;
	enum Result : uint8_t { Bool, Value, Ballot, Uint } result;
	// parse_subgroup emits a quad direction as a u32 constant id placed after the value. It emits
	// a bit count's group operation as a literal word placed before the ballot.
	int8_t operation; // a group operation or quad direction word after the scope, -1 for none
};

// Matched by whole name. Any other name starting with "subgroup" goes to parse_group_operation.
const SubgroupRow subgroup_rows[] = {
	{"subgroupElect", 0, Spirv::OpGroupNonUniformElect, Spirv::CapabilityGroupNonUniform, SubgroupRow::Bool, -1},
	{"subgroupAll", 1, Spirv::OpGroupNonUniformAll, Spirv::CapabilityGroupNonUniformVote, SubgroupRow::Bool, -1},
	{"subgroupAny", 1, Spirv::OpGroupNonUniformAny, Spirv::CapabilityGroupNonUniformVote, SubgroupRow::Bool, -1},
	{"subgroupAllEqual", 1, Spirv::OpGroupNonUniformAllEqual, Spirv::CapabilityGroupNonUniformVote, SubgroupRow::Bool, -1},
	{"subgroupBroadcast", 2, Spirv::OpGroupNonUniformBroadcast, Spirv::CapabilityGroupNonUniformBallot, SubgroupRow::Value, -1},
	{"subgroupBroadcastFirst", 1, Spirv::OpGroupNonUniformBroadcastFirst, Spirv::CapabilityGroupNonUniformBallot, SubgroupRow::Value, -1},
	{"subgroupBallot", 1, Spirv::OpGroupNonUniformBallot, Spirv::CapabilityGroupNonUniformBallot, SubgroupRow::Ballot, -1},
	{"subgroupInverseBallot", 1, Spirv::OpGroupNonUniformInverseBallot, Spirv::CapabilityGroupNonUniformBallot, SubgroupRow::Bool, -1},
	{"subgroupBallotBitExtract", 2, Spirv::OpGroupNonUniformBallotBitExtract, Spirv::CapabilityGroupNonUniformBallot, SubgroupRow::Bool, -1},
	{"subgroupBallotBitCount", 1, Spirv::OpGroupNonUniformBallotBitCount, Spirv::CapabilityGroupNonUniformBallot, SubgroupRow::Uint, Spirv::GroupOperationReduce},
	{"subgroupBallotInclusiveBitCount", 1, Spirv::OpGroupNonUniformBallotBitCount, Spirv::CapabilityGroupNonUniformBallot, SubgroupRow::Uint, Spirv::GroupOperationInclusiveScan},
	{"subgroupBallotExclusiveBitCount", 1, Spirv::OpGroupNonUniformBallotBitCount, Spirv::CapabilityGroupNonUniformBallot, SubgroupRow::Uint, Spirv::GroupOperationExclusiveScan},
	{"subgroupBallotFindLSB", 1, Spirv::OpGroupNonUniformBallotFindLSB, Spirv::CapabilityGroupNonUniformBallot, SubgroupRow::Uint, -1},
	{"subgroupBallotFindMSB", 1, Spirv::OpGroupNonUniformBallotFindMSB, Spirv::CapabilityGroupNonUniformBallot, SubgroupRow::Uint, -1},
	{"subgroupShuffle", 2, Spirv::OpGroupNonUniformShuffle, Spirv::CapabilityGroupNonUniformShuffle, SubgroupRow::Value, -1},
	{"subgroupShuffleXor", 2, Spirv::OpGroupNonUniformShuffleXor, Spirv::CapabilityGroupNonUniformShuffle, SubgroupRow::Value, -1},
	{"subgroupShuffleUp", 2, Spirv::OpGroupNonUniformShuffleUp, Spirv::CapabilityGroupNonUniformShuffleRelative, SubgroupRow::Value, -1},
	{"subgroupShuffleDown", 2, Spirv::OpGroupNonUniformShuffleDown, Spirv::CapabilityGroupNonUniformShuffleRelative, SubgroupRow::Value, -1},
	{"subgroupQuadBroadcast", 2, Spirv::OpGroupNonUniformQuadBroadcast, Spirv::CapabilityGroupNonUniformQuad, SubgroupRow::Value, -1},
	{"subgroupQuadSwapHorizontal", 1, Spirv::OpGroupNonUniformQuadSwap, Spirv::CapabilityGroupNonUniformQuad, SubgroupRow::Value, 0},
	{"subgroupQuadSwapVertical", 1, Spirv::OpGroupNonUniformQuadSwap, Spirv::CapabilityGroupNonUniformQuad, SubgroupRow::Value, 1},
	{"subgroupQuadSwapDiagonal", 1, Spirv::OpGroupNonUniformQuadSwap, Spirv::CapabilityGroupNonUniformQuad, SubgroupRow::Value, 2},
};

// the scans and reductions: the prefix fixes the group operation
struct GroupPrefix {
	const char *prefix;
	// The exact argument count: the value, plus the cluster size or the partition ballot for the
	// two-argument forms.
	uint8_t arguments;
	// Emitted as a literal group operation word, not as a constant id.
	uint8_t operation;
	uint16_t capability; // 0: none of its own
};

// parse_group_operation strips the first prefix that leaves a known operation name. For example,
// "subgroupInclusiveAdd" fails the three partitioned prefixes and leaves "Add" after
// "subgroupInclusive". A plain "subgroupAdd" only matches the last row.
const GroupPrefix group_prefixes[] = {
	// the longest prefixes first
	{"subgroupPartitionedInclusive", 2, Spirv::GroupOperationPartitionedInclusiveScan, Spirv::CapabilityGroupNonUniformPartitioned},
	{"subgroupPartitionedExclusive", 2, Spirv::GroupOperationPartitionedExclusiveScan, Spirv::CapabilityGroupNonUniformPartitioned},
	{"subgroupPartitioned", 2, Spirv::GroupOperationPartitionedReduce, Spirv::CapabilityGroupNonUniformPartitioned},
	{"subgroupInclusive", 1, Spirv::GroupOperationInclusiveScan, Spirv::CapabilityGroupNonUniformArithmetic},
	{"subgroupExclusive", 1, Spirv::GroupOperationExclusiveScan, Spirv::CapabilityGroupNonUniformArithmetic},
	{"subgroupClustered", 2, Spirv::GroupOperationClusteredReduce, Spirv::CapabilityGroupNonUniformClustered},
	{"subgroup", 1, Spirv::GroupOperationReduce, Spirv::CapabilityGroupNonUniformArithmetic},
};

struct GroupOperation {
	const char *name;
	// parse_group_operation picks one of these by the value's kind. Because a missing instruction
	// is 0, subgroupAdd on a bool and subgroupAnd on a float are both rejected.
	uint16_t integer, unsigned_integer, floating, boolean; // 0: no such instruction
};

const GroupOperation group_operations[] = {
	{"Add", Spirv::OpGroupNonUniformIAdd, Spirv::OpGroupNonUniformIAdd, Spirv::OpGroupNonUniformFAdd, 0},
	{"Mul", Spirv::OpGroupNonUniformIMul, Spirv::OpGroupNonUniformIMul, Spirv::OpGroupNonUniformFMul, 0},
	{"Min", Spirv::OpGroupNonUniformSMin, Spirv::OpGroupNonUniformUMin, Spirv::OpGroupNonUniformFMin, 0},
	{"Max", Spirv::OpGroupNonUniformSMax, Spirv::OpGroupNonUniformUMax, Spirv::OpGroupNonUniformFMax, 0},
	{"And", Spirv::OpGroupNonUniformBitwiseAnd, Spirv::OpGroupNonUniformBitwiseAnd, 0, Spirv::OpGroupNonUniformLogicalAnd},
	{"Or", Spirv::OpGroupNonUniformBitwiseOr, Spirv::OpGroupNonUniformBitwiseOr, 0, Spirv::OpGroupNonUniformLogicalOr},
	{"Xor", Spirv::OpGroupNonUniformBitwiseXor, Spirv::OpGroupNonUniformBitwiseXor, 0, Spirv::OpGroupNonUniformLogicalXor},
};

// the older ballot family: no scope operand
struct BallotRow {
	const char *name;
	// The exact argument count, checked by parse_ballot.
	uint8_t arguments;
	uint16_t instruction;
	uint16_t capability;
	// For ballot the b32 is never used: parse_ballot builds its u64 result on its own path.
	bool value; // the result has the value's type, else b32 (ballot: u64)
};

const BallotRow ballot_rows[] = {
	{"ballot", 1, Spirv::OpSubgroupBallot, Spirv::CapabilitySubgroupBallot, false},
	{"readInvocation", 2, Spirv::OpSubgroupReadInvocation, Spirv::CapabilitySubgroupBallot, true},
	{"readFirstInvocation", 1, Spirv::OpSubgroupFirstInvocation, Spirv::CapabilitySubgroupBallot, true},
	{"anyInvocation", 1, Spirv::OpSubgroupAny, Spirv::CapabilitySubgroupVote, false},
	{"allInvocations", 1, Spirv::OpSubgroupAll, Spirv::CapabilitySubgroupVote, false},
	{"allInvocationsEqual", 1, Spirv::OpSubgroupAllEqual, Spirv::CapabilitySubgroupVote, false},
};

// a ballot call by the name of its row: GLSL spells them with an "ARB" ending too
String get_ballot_name(const String &name) {
	String plain = name;
	if (plain.size() > 3 && plain.startsWith("ARB", 3, plain.size() - 3)) plain = plain.substr(0, plain.size() - 3);
	return plain;
}

} // namespace

// the handler of a name of these families, null for another name
Compiler::BuiltinHandler Compiler::find_atomic_handler(const String &name) {
	// The order of these tests matters. "subgroupBarrier" and the "subgroupMemoryBarrier" names
	// must be caught before the subgroup families below take every remaining "subgroup" name. The
	// prefix tests hand even unknown names such as "atomicFoo" to a parser, which then rejects
	// them.
	if (name == "EmitVertex" || name == "EndPrimitive" || name == "EmitStreamVertex" || name == "EndStreamPrimitive") return &Compiler::parse_emission;
	if (name == "barrier" || name == "subgroupBarrier") return &Compiler::parse_control_barrier;
	if (name.startsWith("memoryBarrier") || name.startsWith("subgroupMemoryBarrier") || name == "groupMemoryBarrier") return &Compiler::parse_memory_barrier;
	if (name.startsWith("imageAtomic") || name.startsWith("atomic")) return &Compiler::parse_atomic;
	// The ballot names don't start with "subgroup", so they are tested before the early return
	// below.
	String plain = get_ballot_name(name);
	for (const BallotRow &row : ballot_rows) {
		if (plain == row.name) return &Compiler::parse_ballot;
	}
	if (!name.startsWith("subgroup")) return nullptr;
	for (const SubgroupRow &row : subgroup_rows) {
		if (name == row.name) return &Compiler::parse_subgroup;
	}
	// Every other "subgroup" name is routed here, so such a name never gets null.
	// parse_group_operation rejects it if no prefix and operation fit.
	return &Compiler::parse_group_operation;
}

void Compiler::unknown_internal(const BuiltinCall &call) const {
	// The message carries the argument count, because most rejections here are for a wrong count
	// or wrong argument types.
	throwError("unknown internal function %s with %u arguments\n", call.name.get(), call.arguments.size());
}

// an invocation, a bit or a delta: an int or uint scalar, as a uint
uint32_t Compiler::get_invocation_index(const BuiltinCall &call, uint32_t id) {
	uint32_t flags = get_target_flags(id);
	if (!(flags & (TypeInt | TypeUint)) || get_target_components(id) != 1 || (flags & (TypeStructure | TypeRuntimeArray))) unknown_internal(call);
	const char *none = "";
	Expressions::ExpressionParser parser(*this, none, call.function, call.scope);
	return parser.convert(id, TypeScalar | TypeUint | Type32);
}

// geometry emission: vertices and primitives of geometry shaders
uint32_t Compiler::parse_emission(const BuiltinCall &call) {
	const String &name = call.name;
	// The stream forms take exactly one argument and the others take none.
	bool stream = name == "EmitStreamVertex" || name == "EndStreamPrimitive";
	if (call.arguments.size() != (stream ? 1u : 0u)) unknown_internal(call);
	if (execution_model != Spirv::ModelGeometry) throwError("%s function is not valid in this stage\n", name.get());
	// The opcode is chosen from the four names that find_atomic_handler routes here.
	uint32_t opcode = name == "EmitVertex" ? 218 : name == "EndPrimitive" ? 219 : name == "EmitStreamVertex" ? 220 : 221;
	if (!stream) {
		add_function_opcode(call.function, opcode, {});
		// ~0u tells the caller the call has no result value.
		return ~0u;
	}
	// the stream is a constant
	uint32_t value = call.arguments[0];
	// The stream must be a known constant int or uint scalar. A variable or an expression that is
	// not folded into the constants is rejected.
	if (constants.get(value) == nullptr || !(get_target_flags(value) & (TypeInt | TypeUint)) || get_target_components(value) != 1) {
		throwError("stream of %s is not a constant\n", name.get());
	}
	// Only the stream forms need this capability; plain EmitVertex and EndPrimitive add none.
	capabilities.insert(Spirv::CapabilityGeometryStreams);
	add_function_opcode(call.function, opcode, {value});
	return ~0u;
}

uint32_t Compiler::parse_control_barrier(const BuiltinCall &call) {
	auto unknown_barrier = [&]() { throwError("unknown internal function %s()\n", call.name.get()); };
	// Each scope and semantics operand is a u32 constant id, not a literal.
	auto u32 = [&](uint32_t value) { return add_constant("u32", value); };
	if (call.arguments.size() != 0) unknown_barrier();
	// subgroupBarrier is accepted in every model and synchronises at subgroup scope for both
	// execution and memory.
	if (call.name == "subgroupBarrier") {
		capabilities.insert(Spirv::CapabilityGroupNonUniform);
		add_function_opcode(call.function, Spirv::OpControlBarrier, {u32(Spirv::ScopeSubgroup), u32(Spirv::ScopeSubgroup), u32(2376)});
	} else if (is_compute_like(execution_model)) {
		add_function_opcode(call.function, Spirv::OpControlBarrier, {u32(Spirv::ScopeWorkgroup), u32(Spirv::ScopeWorkgroup), u32(264)});
	} else if (execution_model == Spirv::ModelTessellationControl) {
		// Tessellation control synchronises the patch's invocations at workgroup execution scope,
		// with invocation memory scope and zero semantics.
		add_function_opcode(call.function, Spirv::OpControlBarrier, {u32(Spirv::ScopeWorkgroup), u32(Spirv::ScopeInvocation), u32(0)});
	} else {
		// Any other model, for example fragment, has no barrier().
		unknown_barrier();
	}
	return ~0u;
}

uint32_t Compiler::parse_memory_barrier(const BuiltinCall &call) {
	const String &name = call.name;
	auto unknown_barrier = [&]() { throwError("unknown internal function %s()\n", name.get()); };
	if (call.arguments.size() != 0) unknown_barrier();
	// Device scope is the default for the "memoryBarrier" names.
	uint32_t scope_word = Spirv::ScopeDevice;
	String kind = name;
	if (name.startsWith("subgroupMemoryBarrier")) {
		scope_word = Spirv::ScopeSubgroup;
		capabilities.insert(Spirv::CapabilityGroupNonUniform);
		// The 21 characters of "subgroupMemoryBarrier" are stripped, so
		// "subgroupMemoryBarrierImage" leaves "Image".
		kind = name.substr(21);
	} else if (name == "groupMemoryBarrier") {
		// groupMemoryBarrier exists only in the compute-like models. It takes workgroup scope with
		// the full semantics of an empty kind.
		if (!is_compute_like(execution_model)) unknown_barrier();
		scope_word = Spirv::ScopeWorkgroup;
		kind = String();
	} else {
		// The 13 characters of "memoryBarrier" are stripped, so "memoryBarrierBuffer" leaves
		// "Buffer" and plain "memoryBarrier" leaves an empty kind.
		kind = name.substr(13);
	}
	uint32_t semantics = ~0u;
	if (kind.empty()) semantics = 2376;
	else if (kind == "Shared" && is_compute_like(execution_model)) semantics = 264;
	else if (kind == "Buffer") semantics = 72;
	else if (kind == "Image") semantics = 2056;
	// ~0u stays for any unlisted kind, such as "memoryBarrierFoo".
	if (semantics == ~0u) unknown_barrier();
	add_function_opcode(call.function, Spirv::OpMemoryBarrier, {add_constant("u32", scope_word), add_constant("u32", semantics)});
	return ~0u;
}

// the pointer to the texel of a storage image an image atomic works on;
// type gets the texel's scalar type, next the first value argument
uint32_t Compiler::get_image_atomic_pointer(const BuiltinCall &call, const String &operation, uint32_t image_arguments, uint32_t &type, uint32_t &next) {
	const String &name = call.name;
	const Array<uint32_t> &arguments = call.arguments;
	const uint32_t count = arguments.size();
	const char *none = "";
	Expressions::ExpressionParser parser(*this, none, call.function, call.scope);
	const Expressions::Operand &target = call.operands[0];
	uint32_t flags = get_target_flags(arguments[0]);
	// The target must be an image that has a pointer, and it must not be a texture or sampled
	// image.
	if (target.pointer == ~0u || !(flags & TypeImageMask) || (flags & (TypeTexture | TypeSampled))) {
		unknown_internal(call);
	}
	// an atomic reads and writes: of readonly and writeonly images, none
	if (target.variable != ~0u && variables[target.variable].decorations.get(Spirv::DecorationNonWritable) != nullptr && operation != "Load") {
		throwError("can't write to readonly image \"%s\"\n", variables[target.variable].name.get());
	}
	if (target.variable != ~0u && variables[target.variable].decorations.get(Spirv::DecorationNonReadable) != nullptr && operation != "Store") {
		throwError("can't read from writeonly image \"%s\"\n", variables[target.variable].name.get());
	}
	// atomics take the single-channel 32- and 64-bit formats: r32i, r32ui, r32f, r64ui, r64i
	uint32_t format = ~0u;
	// The format number is read as the decimal digits after "_format_" in the variable's type
	// name. When there is no variable or no such marker, format stays ~0u and the call is
	// rejected.
	if (target.variable != ~0u) {
		const String &type_name = variables[target.variable].type;
		uint32_t position = type_name.find("_format_");
		if (position != ~0u) format = uint32_t(strtoul(type_name.get() + position + 8, nullptr, 10));
	}
	if (format != Spirv::ImageFormatR32i && format != Spirv::ImageFormatR32ui && format != Spirv::ImageFormatR32f && format != Spirv::ImageFormatR64ui && format != Spirv::ImageFormatR64i) {
		throwError("%s needs an image of format r32i, r32ui, r32f, r64i or r64ui\n", name.get());
	}
	bool multisampled = (flags & TypeImageMS) != 0;
	// The image form's count, plus one sample argument when multisampled. For example,
	// imageAtomicCompSwap on a 2D multisampled image takes 4 + 1 = 5 arguments.
	if (image_arguments == 0 || count != image_arguments + (multisampled ? 1u : 0u)) unknown_internal(call);
	uint32_t dimensions = (flags & (TypeImage3D | TypeImageCube)) ? 3 : (flags & TypeImage2D) ? 2 : 1;
	// A cube always takes 3 coordinates, arrayed or not. Other images take their dimensions plus
	// one for an array layer; for example, a 2D array takes 3.
	uint32_t coordinates = (flags & TypeImageCube) ? 3 : dimensions + ((flags & TypeImageArray) ? 1 : 0);
	uint32_t coordinate = arguments[1];
	uint32_t coordinate_flags = get_target_flags(coordinate);
	if (!(coordinate_flags & (TypeInt | TypeUint)) || (coordinate_flags & (TypeMatrixMask | TypeStructure | TypeRuntimeArray)) ||
		get_target_components(coordinate) != coordinates) {
		unknown_internal(call);
	}
	// Only the kind and width are replaced, so the coordinate keeps its vector shape and becomes
	// 32-bit int.
	coordinate = parser.convert(coordinate, (coordinate_flags & ~(TypeKindMask | TypeWidthMask)) | TypeInt | Type32);
	// A non-multisampled image gets sample 0.
	uint32_t sample = add_constant("u32", 0);
	if (multisampled) {
		uint32_t sample_flags = get_target_flags(arguments[2]);
		if (!(sample_flags & (TypeInt | TypeUint)) || get_target_components(arguments[2]) != 1 || (sample_flags & (TypeStructure | TypeRuntimeArray))) {
			unknown_internal(call);
		}
		sample = parser.convert(arguments[2], TypeScalar | TypeInt | Type32);
		// next gives the index of the first value argument: 2 after image and coordinate, or 3
		// when a sample follows.
		next = 3;
	} else {
		next = 2;
	}
	// The texel's scalar type takes the image's kind and width, so an r32ui image gives a 32-bit
	// uint.
	type = add_type((flags & (TypeKindMask | TypeWidthMask)) | TypeScalar);
	uint32_t pointer = next_id++;
	uint32_t pointer_type = add_pointer_type(type, ~0u, Spirv::StorageImage);
	// The texel pointer is in the Image storage class, with result type, result id, the image's
	// pointer, coordinate and sample.
	add_function_opcode(call.function, Spirv::OpImageTexelPointer, {pointer_type, pointer, target.pointer, coordinate, sample});
	add_target(pointer, type);
	return pointer;
}

// the pointer of a memory atomic: a buffer or shared variable, or a scalar
// in one; type gets its type
uint32_t Compiler::get_memory_atomic_pointer(const BuiltinCall &call, const String &operation, uint32_t memory_arguments, uint32_t &type) {
	const String &name = call.name;
	const Expressions::Operand &target = call.operands[0];
	// A row of 0 means no memory form; otherwise the count must match exactly.
	if (memory_arguments == 0 || call.arguments.size() != memory_arguments) unknown_internal(call);
	if (target.pointer == ~0u || target.variable == ~0u) throwError("first argument of %s is not a variable\n", name.get());
	const Variable &variable = variables[target.variable];
	const Variable *holder = &variable;
	if (variable.structure != ~0u && structures[variable.structure].variable != ~0u) holder = &variables[structures[variable.structure].variable];
	uint32_t storage = variable.structure != ~0u ? structures[variable.structure].storage : holder->storage;
	// Only storage buffers, shared variables and task payloads are accepted. Uniform blocks and
	// private or function variables are rejected.
	if (storage != Spirv::StorageStorageBuffer && storage != Spirv::StorageWorkgroup && storage != Spirv::StorageTaskPayloadWorkgroup) {
		throwError("%s of \"%s\": atomics take buffer and shared variables\n", name.get(), variable.name.get());
	}
	// Every operation except Load writes, so it goes through the same write check as assignments.
	if (operation != "Load") check_write(target.variable);
	uint32_t pointer = target.pointer;
	type = get_target_type(call.arguments[0]);
	// A swizzle of more than one component, such as v.xy, is rejected.
	if (target.mask.size() > 1) unknown_internal(call);
	if (target.mask.size() == 1) {
		// one component of a vector
		uint32_t chain = next_id++;
		add_function_opcode(call.function, Spirv::OpAccessChain, {add_pointer_type(type, ~0u, storage), chain, pointer, add_constant("u32", target.mask[0])});
		add_target(chain, type);
		pointer = chain;
	}
	return pointer;
}

// memory and image atomics
uint32_t Compiler::parse_atomic(const BuiltinCall &call) {
	const String &name = call.name;
	const Array<uint32_t> &arguments = call.arguments;
	const uint32_t count = arguments.size();
	auto u32 = [&](uint32_t value) { return add_constant("u32", value); };
	bool image = name.startsWith("imageAtomic");
	// Strips the 11 characters of "imageAtomic" or the 6 of "atomic"; "atomicCompSwap" leaves
	// "CompSwap".
	String operation = name.substr(image ? 11 : 6);
	const AtomicRow *row = nullptr;
	for (const AtomicRow &candidate : atomic_rows) {
		if (operation == candidate.operation) row = &candidate;
	}
	// A zero count is rejected here, before either pointer function reads the first operand.
	if (row == nullptr || count == 0) unknown_internal(call);

	uint32_t type = ~0u;
	// Memory atomics keep 1; the image path overwrites next with 2 or 3.
	uint32_t next = 1; // the first value argument
	uint32_t pointer = image ? get_image_atomic_pointer(call, operation, row->image_arguments, type, next)
		: get_memory_atomic_pointer(call, operation, row->memory_arguments, type);

	uint32_t flags = get_target_flags(type);
	// The pointee must be a scalar number: no bool, structure or runtime array. 16-bit types are
	// rejected below.
	if (!(flags & TypeScalar) || (flags & (TypeStructure | TypeRuntimeArray | TypeBool)) || !(flags & TypeKindMask)) unknown_internal(call);
	if (flags & Type16) unknown_internal(call);
	// Only Min and Max differ for uint.
	uint32_t instruction = (flags & TypeUint) ? row->unsigned_instruction : row->instruction;
	if (flags & TypeFloat) {
		// floats: loads, stores, exchanges and additions, with the extension
		// that allows them; exchanges of image texels without
		bool core = instruction == Spirv::OpAtomicLoad || instruction == Spirv::OpAtomicStore || instruction == Spirv::OpAtomicExchange;
		if (!core && instruction != Spirv::OpAtomicIAdd) throwError("%s on a float is not supported\n", name.get());
		// An image exchange on r32f is accepted without the extension.
		bool allowed = extensions.find(String("GL_EXT_shader_atomic_float")) || (image && instruction == Spirv::OpAtomicExchange);
		if (!allowed) throwError("%s on a float needs the GL_EXT_shader_atomic_float extension\n", name.get());
		if (instruction == Spirv::OpAtomicIAdd) {
			instruction = Spirv::OpAtomicFAddEXT;
			// The capability follows the float's width.
			capabilities.insert((flags & Type64) ? 6034u : 6033u); // AtomicFloat64AddEXT, AtomicFloat32AddEXT
		}
	}
	// 64-bit integer atomics, such as those on r64ui images or uint64_t buffer members, need both
	// capabilities.
	if ((flags & Type64) && !(flags & TypeFloat)) {
		capabilities.insert(Spirv::CapabilityInt64Atomics);
		capabilities.insert(Spirv::CapabilityInt64);
	}
	// the values convert as GLSL converts arguments: an int to a uint, an
	// integer to a float, nothing else
	const char *none = "";
	Expressions::ExpressionParser parser(*this, none, call.function, call.scope);
	Array<uint32_t> values;
	for (uint32_t i = next; i < count; i++) {
		uint32_t value_flags = get_target_flags(arguments[i]);
		uint32_t from = value_flags & TypeKindMask;
		uint32_t to = flags & TypeKindMask;
		// For example, an int literal into a uint buffer member or an int into a float member is
		// accepted. A float into an int member, or any vector, is rejected.
		bool implicit = from == to || (from == TypeInt && to == TypeUint) || ((from == TypeInt || from == TypeUint) && to == TypeFloat);
		if (!implicit || get_target_components(arguments[i]) != 1) unknown_internal(call);
		// fit brings each accepted value to the pointee's exact type.
		values.append(parser.fit(arguments[i], type));
	}
	// GLSL gives (memory, compare, data), so values[0] is compare and values[1] is data. The
	// instruction takes the value before the comparator, so they are emitted swapped. Both the
	// equal and unequal semantics are 0.
	if (instruction == Spirv::OpAtomicCompareExchange) {
		// (compare, data): the data is the value, the compared one the comparator
		uint32_t id = next_id++;
		add_function_opcode(call.function, instruction, {type, id, pointer, u32(Spirv::ScopeDevice), u32(0), u32(0), values[1], values[0]});
		add_target(id, type);
		return id;
	}
	if (instruction == Spirv::OpAtomicStore) {
		// Store has no result type or id: pointer, scope, semantics, then the value.
		add_function_opcode(call.function, instruction, {pointer, u32(Spirv::ScopeDevice), u32(0)}, values);
		return ~0u;
	}
	uint32_t id = next_id++;
	// Every other atomic uses device scope with semantics 0, followed by its values. Load,
	// Increment and Decrement have none.
	add_function_opcode(call.function, instruction, {type, id, pointer, u32(Spirv::ScopeDevice), u32(0)}, values);
	add_target(id, type);
	return id;
}

// the older ballot family, also under its GLSL names ("ballotARB")
uint32_t Compiler::parse_ballot(const BuiltinCall &call) {
	const Array<uint32_t> &arguments = call.arguments;
	Function &function = call.function;
	String plain = get_ballot_name(call.name);
	const BallotRow *found = nullptr;
	for (const BallotRow &row : ballot_rows) {
		if (plain == row.name) {
			found = &row;
			break;
		}
	}
	// found is used without a null check. The name has passed the same table lookup in
	// find_atomic_handler before this handler is chosen.
	const BallotRow &row = *found;
	if (arguments.size() != row.arguments) unknown_internal(call);
	capabilities.insert(row.capability);
	uint32_t value = arguments[0];
	uint32_t value_flags = get_target_flags(value);
	// ballot and the three vote calls take a single bool. readInvocation and readFirstInvocation
	// take any 32-bit number, vectors included.
	if (!row.value || plain == "ballot") {
		// a bool condition
		if ((value_flags & TypeKindMask) != TypeBool || get_target_components(value) != 1) unknown_internal(call);
	} else if (!(value_flags & (TypeFloat | TypeInt | TypeUint)) || !(value_flags & Type32) ||
		(value_flags & (TypeStructure | TypeRuntimeArray | TypeMatrixMask | TypeOpaqueMask))) {
		// the values of 32-bit numbers
		unknown_internal(call);
	}
	if (plain == "ballot") {
		// the ballot's four words narrowed to the 64 bits of the invocations GLSL counts
		uint32_t words = add_type("u32v4");
		uint32_t ballot = next_id++;
		add_function_opcode(function, row.instruction, {words, ballot, value});
		add_target(ballot, words);
		Array<uint32_t> low;
		low.append(0);
		low.append(1);
		uint32_t pair = add_shuffle(function, add_type("u32v2"), ballot, low);
		capabilities.insert(Spirv::CapabilityInt64);
		uint32_t type = add_type("u64");
		return add_unary_operation(function, Spirv::OpBitcast, type, pair);
	}
	// The read calls return the value's own type, and the votes return a bool.
	uint32_t type = row.value ? get_target_type(value) : add_type("b32");
	uint32_t id = next_id++;
	if (plain == "readInvocation") {
		// The invocation may be an int or uint scalar and is converted to uint.
		uint32_t invocation = get_invocation_index(call, arguments[1]);
		add_function_opcode(function, row.instruction, {type, id, value, invocation});
	} else {
		add_function_opcode(function, row.instruction, {type, id, value});
	}
	add_target(id, type);
	return id;
}

// the operands of a subgroup call after its scope; type gets the result type
void Compiler::add_subgroup_operands(const BuiltinCall &call, uint32_t instruction, uint32_t &type, Array<uint32_t> &operands_words) {
	const Array<uint32_t> &arguments = call.arguments;
	const uint32_t count = arguments.size();
	// first is ~0u and its flags 0 when there are no arguments, as for subgroupElect, which reads
	// neither.
	uint32_t first = count > 0 ? arguments[0] : ~0u;
	uint32_t first_flags = count > 0 ? get_target_flags(first) : 0;
	// numbers and bools, no resources
	auto check_value = [&]() {
		if (!(first_flags & TypeKindMask) || (first_flags & (TypeStructure | TypeRuntimeArray | TypeMatrixMask | TypeOpaqueMask))) unknown_internal(call);
	};
	auto ballot_argument = [&](uint32_t id) {
		// A ballot argument must have exactly the u32v4 type that subgroupBallot returns. A uvec4
		// built any other way has the same type and passes too.
		if (get_target_type(id) != add_type("u32v4")) unknown_internal(call);
		return id;
	};
	switch (instruction) {
	case Spirv::OpGroupNonUniformElect: type = add_type("b32"); break;
	case Spirv::OpGroupNonUniformAll:
	case Spirv::OpGroupNonUniformAny:
		// All and Any need a single bool, while AllEqual below takes any number, bool or vector of
		// them.
		if ((first_flags & TypeKindMask) != TypeBool || get_target_components(first) != 1) unknown_internal(call);
		type = add_type("b32");
		operands_words.append(first);
		break;
	case Spirv::OpGroupNonUniformAllEqual:
		check_value();
		type = add_type("b32");
		operands_words.append(first);
		break;
	case Spirv::OpGroupNonUniformBallot:
		if ((first_flags & TypeKindMask) != TypeBool || get_target_components(first) != 1) unknown_internal(call);
		type = add_type("u32v4");
		operands_words.append(first);
		break;
	case Spirv::OpGroupNonUniformInverseBallot:
		type = add_type("b32");
		operands_words.append(ballot_argument(first));
		break;
	case Spirv::OpGroupNonUniformBallotBitExtract:
		type = add_type("b32");
		operands_words.append(ballot_argument(first));
		operands_words.append(get_invocation_index(call, arguments[1]));
		break;
	case Spirv::OpGroupNonUniformBallotBitCount:
	case Spirv::OpGroupNonUniformBallotFindLSB:
	case Spirv::OpGroupNonUniformBallotFindMSB:
		type = add_type("u32");
		operands_words.append(ballot_argument(first));
		break;
	default: {
		// operations on a value, with an invocation id, a mask or a delta second
		check_value();
		type = get_target_type(first);
		operands_words.append(first);
		// Only the two-argument rows reach this branch: broadcasts, shuffles and the quad
		// broadcast. The quad swaps take one argument.
		if (count == 2) {
			uint32_t second = get_invocation_index(call, arguments[1]);
			// broadcasts name their invocation by a constant
			if ((instruction == Spirv::OpGroupNonUniformBroadcast || instruction == Spirv::OpGroupNonUniformQuadBroadcast) && constants.get(second) == nullptr) {
				throwError("invocation of %s is not a constant\n", call.name.get());
			}
			operands_words.append(second);
		}
		break;
	}
	}
}

// the subgroup calls of their own instruction
uint32_t Compiler::parse_subgroup(const BuiltinCall &call) {
	const SubgroupRow *found = nullptr;
	for (const SubgroupRow &row : subgroup_rows) {
		if (call.name == row.name) {
			found = &row;
			break;
		}
	}
	// found is used without a null check; find_atomic_handler chooses this handler only after the
	// same table lookup.
	const SubgroupRow &row = *found;
	if (call.arguments.size() != row.arguments) unknown_internal(call);
	capabilities.insert(Spirv::CapabilityGroupNonUniform);
	capabilities.insert(row.capability);
	uint32_t type = ~0u;
	Array<uint32_t> operands_words;
	// For the bit counts this puts the literal group operation before the ballot that
	// add_subgroup_operands appends. For the quad swaps it puts the direction constant first, to
	// be moved below.
	if (row.operation >= 0) operands_words.append(row.instruction == Spirv::OpGroupNonUniformQuadSwap ? add_constant("u32", uint32_t(row.operation)) : uint32_t(row.operation));
	add_subgroup_operands(call, row.instruction, type, operands_words);
	// the quad swap's direction follows its value
	if (row.instruction == Spirv::OpGroupNonUniformQuadSwap && operands_words.size() == 2) {
		uint32_t direction = operands_words[0];
		operands_words[0] = operands_words[1];
		operands_words[1] = direction;
	}
	uint32_t id = next_id++;
	Array<uint32_t> extra;
	// The scope comes first in every subgroup instruction, followed by the collected operands. The
	// result type and id go in the fixed words.
	extra.append(add_constant("u32", Spirv::ScopeSubgroup));
	for (uint32_t i = 0; i < operands_words.size(); i++) extra.append(operands_words[i]);
	add_function_opcode(call.function, row.instruction, {type, id}, extra);
	add_target(id, type);
	return id;
}

// scans and reductions
uint32_t Compiler::parse_group_operation(const BuiltinCall &call) {
	const String &name = call.name;
	const Array<uint32_t> &arguments = call.arguments;
	for (const GroupPrefix &prefix : group_prefixes) {
		if (!name.startsWith(prefix.prefix)) continue;
		String operation = name.substr(uint32_t(strlen(prefix.prefix)));
		// The partitioned forms also accept an "NV" ending: "subgroupPartitionedInclusiveAddNV"
		// leaves "AddNV", then "Add".
		if (prefix.capability == Spirv::CapabilityGroupNonUniformPartitioned && operation.size() > 2 && operation.startsWith("NV", 2, operation.size() - 2)) {
			operation = operation.substr(0, operation.size() - 2);
		}
		const GroupOperation *found = nullptr;
		for (const GroupOperation &candidate : group_operations) {
			if (operation == candidate.name) found = &candidate;
		}
		// An unknown remainder lets a later, shorter prefix try, as "subgroupInclusiveAdd" does
		// against "subgroupPartitioned".
		if (found == nullptr) continue;
		if (arguments.size() != prefix.arguments) unknown_internal(call);
		uint32_t value = arguments[0];
		uint32_t flags = get_target_flags(value);
		// Scalars and vectors of numbers or bools are accepted, but not matrices, structures or
		// resources.
		if ((flags & (TypeStructure | TypeRuntimeArray | TypeMatrixMask | TypeOpaqueMask))) unknown_internal(call);
		uint32_t kind = flags & TypeKindMask;
		uint32_t instruction = kind == TypeInt ? found->integer : kind == TypeUint ? found->unsigned_integer : kind == TypeFloat ? found->floating
			: kind == TypeBool ? found->boolean : 0;
		if (instruction == 0) unknown_internal(call);
		capabilities.insert(Spirv::CapabilityGroupNonUniform);
		if (prefix.capability != 0) capabilities.insert(prefix.capability);
		uint32_t type = get_target_type(value);
		uint32_t id = next_id++;
		Array<uint32_t> extra;
		extra.append(add_constant("u32", Spirv::ScopeSubgroup));
		// The group operation is a literal word after the scope constant, then the value.
		extra.append(prefix.operation);
		extra.append(value);
		if (prefix.arguments == 2) {
			uint32_t second = arguments[1];
			if (prefix.operation == Spirv::GroupOperationClusteredReduce) {
				// the cluster size: a constant power of two
				const char *none = "";
				Expressions::ExpressionParser parser(*this, none, call.function, call.scope);
				// The size is converted to uint first, so an int literal 4 passes. A non-constant
				// result finds no entry in the constants and is rejected.
				second = parser.convert(second, TypeScalar | TypeUint | Type32);
				const Value *size = constants.get(second);
				// n & (n - 1) is zero only for powers of two. For 8, 8 & 7 = 0 is accepted; for 6,
				// 6 & 5 = 4 is rejected; 0 is rejected by the test before it.
				if (size == nullptr || size->get_u64(0) == 0 || (size->get_u64(0) & (size->get_u64(0) - 1)) != 0) {
					throwError("cluster size of %s is not a constant power of two\n", name.get());
				}
			} else if (get_target_type(second) != add_type("u32v4")) {
				unknown_internal(call);
			}
			extra.append(second);
		}
		add_function_opcode(call.function, instruction, {type, id}, extra);
		add_target(id, type);
		return id;
	}
	// Reached when no prefix leaves a known operation name, as for "subgroupFoo".
	unknown_internal(call);
}

} // namespace Vexa
