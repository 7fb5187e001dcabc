// Expressions that the HLSL backend composes itself rather than takes from
// the module's values.
//
// The byte addresses of its storage buffers are sums of constant offsets and
// of indices times their strides, put together one step at a time as the
// backend walks an access chain, a copy loop or a helper's members. A
// ByteAddress keeps what the steps make and writes it as a person would
// ("((index*16u)+4u)"): constants that follow one another are joined, a zero
// is left out, and an index's text stands as one operand, as its value was
// written, so no text of an address is ever read back. Constants wrap in 32
// bits, as HLSL's uint does.
#pragma once

#include "core/String.h"

#include <cstdint>

namespace Vexa {

class ByteAddress {
public:
	// the constant address `offset`
	explicit ByteAddress(uint32_t offset = 0);
	// a helper's parameter and an offset into it, written as the helper's
	// own text reads ("o + 8u", or "o") until a step follows
	ByteAddress(const String &base, uint32_t offset);

	// the address `offset` bytes further on
	ByteAddress operator+(uint32_t offset) const;
	void add_offset(uint32_t offset);
	// the address `stride` times the uint value `index` (its text) further on
	void add_index(const String &index, uint32_t stride);

	const String &get_text() const { return text; }

private:
	// the text of the sum of the steps before the trailing constant
	String terms;
	uint32_t constant = 0;
	String text;

	String get_folded() const;
};

} // namespace Vexa
