// What an access chain reaches, step by step, read from the loaded module
// alone: the targets render the same chains in different words, but the
// composite behind each index, the member's layout decorations and the
// array's stride are facts of the module that every one of them needs.
#pragma once

#include "core/Array.h"

#include <cstdint>

namespace Vexa {

struct ChainStep {
	enum Kind : uint8_t {
		// the index selects a member of a structure (always a constant)
		Member,
		// an element of a sized array
		Element,
		// an element of a runtime array
		RuntimeElement,
		// a column of a matrix
		Column,
		// a component of a vector
		Component,
		// the first index of a pointer access chain: an element past the base
		PointerElement,
	};
	Kind kind = Element;
	// the id of the index, and its value where it is an OpConstant (or an
	// OpSpecConstant, at its default)
	uint32_t index = 0;
	bool constant = false;
	bool spec_constant = false;
	uint32_t value = 0;
	// a constant index of an array, matrix or vector at or past its length
	bool past_end = false;
	// the type indexed, and the type reached
	uint32_t composite = 0;
	uint32_t type = 0;
	// Member: the member's index and its decorations (0 / false without them)
	uint32_t member = 0;
	bool has_offset = false;
	uint32_t offset = 0;
	uint32_t matrix_stride = 0;
	bool row_major = false;
	bool col_major = false;
	// Element, RuntimeElement, PointerElement: the ArrayStride of the
	// indexed type (0 without one)
	uint32_t array_stride = 0;
};

struct ChainPath {
	// why a chain cannot be followed
	enum Failure : uint8_t {
		None,
		// the base or a type on the way is not defined
		UnknownType,
		// a structure index that is no constant or past its last member
		MemberIndex,
		// an index into a type that is no composite
		NotComposite,
	};
	// the pointer the chain starts from (0 when only a type was given), its
	// storage class, and the type it points to
	uint32_t base = 0;
	uint32_t storage = 0;
	uint32_t base_type = 0;
	Array<ChainStep> steps;
	// where it is not None, `steps` holds the steps before the one that failed
	Failure failure = None;
	// the type reached by the last step (the base type without steps)
	uint32_t get_type() const { return steps.size() ? steps[steps.size() - 1].type : base_type; }
	bool ok() const { return failure == None; }
};

} // namespace Vexa
