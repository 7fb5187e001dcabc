// The operand layouts that the checking pass of the SPIR-V reader applies,
// opened so that tests can hold them against the SPIR-V grammar. The letters
// of a layout are explained at the top of ShaderSpirvCheck.cpp.
//
// After a successful `load` these hold, and the renderer and the backends may
// rely on them without testing again:
// - every instruction has a word count of at least 1 and ends inside `words`;
// - every instruction of a known opcode has at least the words that the SPIR-V
//   grammar requires of it, and every id among those required (and among the
//   optional ones that are present) is below the size of `indices`, `uses`,
//   `named`, `records` and `members`. That size is one more than the highest
//   such id (or defined result), not the header's id bound, which may lie far
//   above the ids in use;
// - literal strings end with a NUL inside their instruction;
// - an OpConstant or OpSpecConstant holds all the words its type's width needs,
//   and the literals of an OpSwitch fit its selector's width;
// - types, result types, and the operands of values (the pointers behind
//   OpLoad, OpStore and the access chains among them) are not defined after
//   they are used, so the chains that the `get_target` family walks end and
//   no value is its own operand. Only structure members, array elements and
//   function parameters may name a pointer declared by OpTypeForwardPointer
//   (which OpTypePointer defines, and which may not lead back to itself
//   through pointees, elements and columns), and only OpPhi, the callee of
//   OpFunctionCall, branch and merge targets, names, decorations, entry
//   points and operands of extended sets other than GLSL.std.450 may refer
//   forward. An id that no known instruction defines is left to the lookups,
//   which report it;
// - member indices of OpMemberName and OpMemberDecorate are below their
//   structure's member count.
// Ids read from any other position (operands behind an enumerant's parameters,
// operands of other extended sets) must go through the `get_target` family,
// which treats an id at or above that size as undefined.
//
// `load` stays quiet about ids that it cannot follow (those of instructions it
// does not know): it only gathers what it can from them, and the renderer
// reports them where it needs them. The one error that a successful `load`
// may log is the output's own: `get_builtin_name` finds no name for a
// built-in, which the module may well have, and counts that against
// `get_source`.
#pragma once

#include <cstdint>

namespace Vexa {
namespace Spirv {

struct OperandLayout {
	uint16_t opcode;
	const char *operands;
};

// the table of layouts, sorted by opcode; count receives its size
const OperandLayout *get_operand_layouts(uint32_t &count);

// The layout that the check applies to an opcode: its table entry, or for
// the types and values that the table lacks their result (and result type)
// alone; nullptr where instructions of the opcode are skipped.
const OperandLayout *find_operand_layout(uint32_t opcode);

// the id operand count of each GLSL.std.450 instruction, by instruction
// number (0 is not assigned); count receives the size of the table
const uint8_t *get_glsl_operand_counts(uint32_t &count);

} // namespace Spirv
} // namespace Vexa
