// The typed steps of access chains (ShaderSpirvChains.h). Every id is looked
// up without a message and every member index checked against its structure
// before it is read, so that a damaged module fails the walk instead of
// reading past a type's words.
#include "shader/ShaderSpirv.h"
#include "shader/ShaderSpirvNumbers.h"

namespace Vexa {

using namespace Spirv;

// Resolves one index into the composite type_id: the type's opcode decides the step's kind and the
// type reached. On failure it returns false with failure set and step partly filled.
bool ShaderSpirv::resolve_step(uint32_t type_id, uint32_t index, ChainStep &step, ChainPath::Failure &failure) const {
	Iterator type = find_target(type_id);
	int32_t op = type.get_opcode();
	if (type.is_end() || !is_type_opcode(op)) {
		failure = ChainPath::UnknownType;
		return false;
	}
	Iterator constant = find_target(index);
	step.index = index;
	step.composite = type_id;
	// An OpConstant or OpSpecConstant needs a fourth word before constant[3] is read. Any other
	// index id leaves both flags false and value 0.
	step.constant = constant.get_opcode() == OpConstant && constant.get_size() > 3;
	step.spec_constant = constant.get_opcode() == OpSpecConstant && constant.get_size() > 3;
	step.value = (step.constant || step.spec_constant) ? constant[3] : 0;
	// ~0u is the length where none is known: runtime arrays, and arrays whose size is no
	// OpConstant. A constant index then counts as past the end only at ~0u itself.
	uint32_t length = ~0u;
	if (op == OpTypeStruct) {
		uint32_t structure = type[1];
		// A structure's words are the opcode, the result id, then one member type each, so five
		// words mean three members.
		uint32_t count = type.get_size() - 2;
		// A member index must be an OpConstant (a spec constant is refused) and must lie within
		// both the structure's words and the members table kept for its result id. With three
		// members, index 3 fails with MemberIndex.
		if (!step.constant || step.value >= count || structure >= members.size() || step.value >= members[structure].size()) {
			failure = ChainPath::MemberIndex;
			return false;
		}
		step.kind = ChainStep::Member;
		step.member = step.value;
		step.type = type[step.value + 2];
		const Map<uint32_t, uint32_t> &decorations = members[structure][step.member].decorations;
		if (const uint32_t *offset = decorations.get(DecorationOffset)) {
			step.has_offset = true;
			step.offset = *offset;
		}
		if (const uint32_t *stride = decorations.get(DecorationMatrixStride)) step.matrix_stride = *stride;
		step.row_major = decorations.find(DecorationRowMajor) != nullptr;
		step.col_major = decorations.find(DecorationColMajor) != nullptr;
		// Members return here with past_end false, since their index was already checked.
		return true;
	}
	if (op == OpTypeArray || op == OpTypeRuntimeArray) {
		step.kind = (op == OpTypeArray) ? ChainStep::Element : ChainStep::RuntimeElement;
		if (op == OpTypeArray) {
			// type[3] is the length's id. Only a plain OpConstant length is read.
			Iterator size = find_target(type[3]);
			if (size.get_opcode() == OpConstant && size.get_size() > 3) length = size[3];
		}
		// ArrayStride comes from the array type's own records; an id past records leaves the
		// stride 0.
		if (type_id < records.size()) {
			if (const uint32_t *stride = records[type_id].decorations.get(DecorationArrayStride)) step.array_stride = *stride;
		}
	} else if (op == OpTypeMatrix || op == OpTypeVector) {
		step.kind = (op == OpTypeMatrix) ? ChainStep::Column : ChainStep::Component;
		// word 3 is a vector's component count or a matrix's column count, so indexing a vec4 with
		// the constant 4 sets past_end.
		length = type[3];
	} else {
		failure = ChainPath::NotComposite;
		return false;
	}
	step.type = type[2];
	step.past_end = (step.constant || step.spec_constant) && step.value >= length;
	return true;
}

// Appends one step per index word from first up to, not including, end or the instruction's last
// word. Each step's reached type becomes the next composite, and on a failure the steps already
// appended stay.
bool ShaderSpirv::resolve_indices(uint32_t type, const Iterator &it, uint32_t first, uint32_t end, ChainPath &path) const {
	// base_type is taken only on an empty path, so a path continued from an earlier chain keeps
	// its base.
	if (path.steps.size() == 0) path.base_type = type;
	uint32_t size = it.get_size();
	for (uint32_t k = first; k < size && k < end; k++) {
		ChainStep step;
		if (!resolve_step(type, it[k], step, path.failure)) return false;
		type = step.type;
		path.steps.append(step);
	}
	return true;
}

bool ShaderSpirv::resolve_chain(const Iterator &chain, ChainPath &path, uint32_t end) const {
	path = ChainPath();
	int32_t op = chain.get_opcode();
	bool pointer_chain = op == OpPtrAccessChain || op == OpInBoundsPtrAccessChain;
	if ((op != OpAccessChain && op != OpInBoundsAccessChain && !pointer_chain) || chain.get_size() < 4) {
		path.failure = ChainPath::UnknownType;
		return false;
	}
	path.base = chain[3];
	// Word 1 of the base's defining instruction is its result type, which must be an OpTypePointer
	// of at least four words.
	Iterator pointer_type = find_target(find_target(path.base)[1]);
	if (pointer_type.get_opcode() != OpTypePointer || pointer_type.get_size() < 4) {
		path.failure = ChainPath::UnknownType;
		return false;
	}
	path.storage = pointer_type[2];
	uint32_t base_type = pointer_type[3];
	uint32_t first = 4;
	ChainStep element;
	// A pointer chain's word 4 does not enter the pointee: its step keeps the pointee as both
	// composite and type. An end of 4 or less skips it along with every later index.
	if (pointer_chain && chain.get_size() > 4 && end > 4) {
		// the first index steps over whole objects of the pointed-to type
		Iterator constant = find_target(chain[4]);
		element.kind = ChainStep::PointerElement;
		element.index = chain[4];
		element.constant = constant.get_opcode() == OpConstant && constant.get_size() > 3;
		element.spec_constant = constant.get_opcode() == OpSpecConstant && constant.get_size() > 3;
		element.value = (element.constant || element.spec_constant) ? constant[3] : 0;
		element.composite = base_type;
		element.type = base_type;
		uint32_t pointer_id = find_target(path.base)[1];
		if (const uint32_t *stride = (pointer_id < records.size()) ? records[pointer_id].decorations.get(DecorationArrayStride) : nullptr) element.array_stride = *stride;
		first = 5;
	}
	path.base_type = base_type;
	if (first == 5) path.steps.append(element);
	return resolve_indices(base_type, chain, first, end, path);
}

// Follows pointer back through OpAccessChain and OpInBoundsAccessChain to an OpVariable, then
// replays their indices from the variable outward.
bool ShaderSpirv::resolve_pointer(uint32_t pointer, ChainPath &path) const {
	// the chains from the pointer back to their variable, then their steps
	// from the variable's end
	path = ChainPath();
	uint32_t chains[MaxPointerChains];
	uint32_t depth = 0;
	uint32_t at = pointer;
	// chains[0] is pointer itself and chains[depth - 1] is the chain nearest the variable. A
	// longer run leaves 'at' on a chain, which the OpVariable test below refuses with UnknownType.
	for (; depth < MaxPointerChains; depth++) {
		Iterator it = find_target(at);
		if ((it.get_opcode() != OpAccessChain && it.get_opcode() != OpInBoundsAccessChain) || it.get_size() < 4) break;
		chains[depth] = at;
		at = it[3];
	}
	path.base = at;
	Iterator variable = find_target(at);
	Iterator pointer_type = find_target(variable[1]);
	if (variable.get_opcode() != OpVariable || pointer_type.get_opcode() != OpTypePointer || pointer_type.get_size() < 4) {
		path.failure = ChainPath::UnknownType;
		return false;
	}
	if (depth == 0) {
		path.storage = pointer_type[2];
		path.base_type = pointer_type[3];
		return true;
	}
	// The innermost chain starts the path and sets its storage. d then runs from depth - 2 down to
	// 0: with two chains, chains[1] is resolved first, then chains[0]'s indices from word 4 are
	// added.
	if (!resolve_chain(find_target(chains[depth - 1]), path)) return false;
	for (uint32_t d = depth - 1; d-- > 0;) {
		if (!resolve_indices(path.get_type(), find_target(chains[d]), 4, ~0u, path)) return false;
	}
	return true;
}

} // namespace Vexa
