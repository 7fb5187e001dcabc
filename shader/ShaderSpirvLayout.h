// The memory layouts of buffer blocks, which every output checks against the
// module's Offset, ArrayStride and MatrixStride decorations under the rules of
// its target (ShaderSpirvLayout.cpp). A target's rules are a row of
// `LayoutRules`, chosen by a `LayoutRule`: another target's packing (constant
// buffers, a C compiler's structures) is another row of the table, with a
// field of its own where none of these says what it needs.
#pragma once

#include "core/Array.h"
#include "core/Map.h"
#include "shader/ShaderSpirvLookups.h"

#include <cstdint>

namespace Vexa {

enum LayoutRule : uint32_t {
	LayoutStd140,       // uniform blocks
	LayoutStd430,       // storage blocks and push constants
	LayoutScalar,       // blocks of the scalar block layout
	LayoutConstantBuffer, // constant buffers of the D3D targets
	LayoutRuleCount,
};

struct LayoutRules {
	const char *name;
	// a vector aligns as its component; else as the whole vector, one of
	// three components as one of four
	bool component_alignment;
	// arrays, structures and matrices align to a multiple of this, and the
	// strides of arrays and matrices are multiples of it
	uint32_t aggregate_alignment;
	// a structure's size is rounded up to its alignment, so that the member
	// after it begins past the padding; else it ends with its last member
	bool padded_structures;
	// an array's size is its stride times its length; else it ends with its
	// last element, the stride's padding after that left to the next member
	bool padded_arrays;
	// a scalar or vector that would cross a multiple of this begins at the
	// next one instead (registers of 16 bytes); 0 where nothing is kept apart
	uint32_t vector_boundary;
};

const LayoutRules &get_layout_rules(LayoutRule rule);

// The largest size of a laid-out type: what the 32-bit Offset and ArrayStride
// decorations can reach. A type past it has no layout, and is an error that
// names it rather than a size wrapped around.
constexpr uint64_t MaxLayoutSize = 0xffffffffu;

// What a decoration or type of a structure's member has that the rules do
// not give it, found by `find_layout_issues`.
enum LayoutIssueKind : uint32_t {
	LayoutIssueOffset,          // an Offset other than the rules' (`decorated`, `expected`)
	LayoutIssueArrayStride,     // an ArrayStride of a level of the member's arrays
	LayoutIssueMatrixStride,    // a MatrixStride of the member's matrices
	LayoutIssueArrayLength,     // an array length that is no constant
	LayoutIssueMemberType,      // a type that has no layout (a pointer, an image)
	LayoutIssueRuntimeArray,    // a runtime array but as the last member of the outermost structure
	LayoutIssueSize,            // a size past MaxLayoutSize
};

// the layout of a type: `ok` false (with `failure`) when it has none
struct TypeLayout {
	uint64_t size = 0;              // 0 for a runtime array
	uint64_t alignment = 1;
	uint64_t array_stride = 0;      // of an array type
	uint64_t matrix_stride = 0;     // of a matrix or an array of matrices
	bool unsized = false;           // a runtime array, or a structure that ends with one
	bool ok = true;
	LayoutIssueKind failure = LayoutIssueMemberType;
};

struct LayoutIssue {
	LayoutIssueKind kind;
	uint32_t structure;             // the structure and member it was found in
	uint32_t member;
	uint64_t decorated;             // the decoration's value
	uint64_t expected;              // the rules' value
	uint64_t alignment;             // the member's alignment by the rules
};

// The layouts of a module's types under each rule set, and the check of a
// structure's decorations against them. One object serves one output; it
// reads the module through the output's lookups, its recursion within the
// output's bounds, and keeps each answer.
class ShaderSpirvBlockLayouts {
public:
	ShaderSpirvBlockLayouts(const ShaderSpirvLookups &lookups, ShaderSpirvBounds &bounds, uint32_t &errors)
		: lookups(lookups), bounds(bounds), errors(errors) {}

	// The layout of a type by the rules alone; `row_major` where the member
	// that holds a matrix, or an array of matrices, is decorated RowMajor.
	TypeLayout get_type_layout(uint32_t type, LayoutRule rule, bool row_major);
	// the offsets that the rules give the members of a structure, from its
	// types alone; false when a member has no layout
	bool get_member_offsets(uint32_t structure, LayoutRule rule, Array<uint64_t> &offsets);
	// Checks the decorations of a structure and of the structures nested in
	// it against the rules, each structure once under a rule set: each
	// member's Offset (counted on from where the member before it is
	// decorated), the ArrayStride of each level of its arrays and its
	// MatrixStride. Appends what differs, the members that have no layout
	// (or one past MaxLayoutSize), and runtime arrays but the last member.
	void find_layout_issues(uint32_t structure, LayoutRule rule, Array<LayoutIssue> &issues) { find_layout_issues(structure, rule, false, issues); }
	// the layout of a structure, and its members' offsets when asked for
	TypeLayout get_structure_layout(uint32_t structure, LayoutRule rule, Array<uint64_t> *offsets);

private:
	using Iterator = ShaderSpirvIterator;

	void find_layout_issues(uint32_t structure, LayoutRule rule, bool nested, Array<LayoutIssue> &issues);

	const ShaderSpirvLookups &lookups;
	ShaderSpirvBounds &bounds;
	uint32_t &errors;
	Map<uint64_t, TypeLayout> type_layouts;   // by type id, rule set and row-major
	Set<uint32_t> checked_layouts[LayoutRuleCount];
};

} // namespace Vexa
