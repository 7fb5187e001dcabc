// Byte addresses of storage buffers.
#include "shader/backends/HLSLExpressions.h"

namespace Vexa {

namespace {

// A constant as an operand of a sum or a product: just below 2^32 it is
// shorter and clearer as a complement ("~3u").
String operand_text(uint32_t value) {
	String ret = String::fromu32(~value < 1024u ? ~value : value);
	if (~value < 1024u) ret.insert(0, "~");
	ret.append('u');
	return ret;
}

} // namespace

ByteAddress::ByteAddress(uint32_t offset) : constant(offset), text(get_folded()) {}

ByteAddress::ByteAddress(const String &base, uint32_t offset) : terms(base), constant(offset) {
	text = base;
	if (offset) text.append(String::format(" + %uu", offset));
}

ByteAddress ByteAddress::operator+(uint32_t offset) const {
	ByteAddress ret(*this);
	ret.add_offset(offset);
	return ret;
}

void ByteAddress::add_offset(uint32_t offset) {
	if (offset == 0) return;
	constant += offset;
	text = get_folded();
}

void ByteAddress::add_index(const String &index, uint32_t stride) {
	String term = String::format("(%s*%s)", index.get(), operand_text(stride).get());
	if (terms.empty()) {
		terms = constant ? String::format("(%s+%s)", operand_text(constant).get(), term.get()) : term;
	} else {
		terms = String::format("(%s+%s)", get_folded().get(), term.get());
	}
	constant = 0;
	text = get_folded();
}

String ByteAddress::get_folded() const {
	if (terms.empty()) return String::format("%uu", constant);
	if (constant == 0) return terms;
	return String::format("(%s+%s)", terms.get(), operand_text(constant).get());
}

} // namespace Vexa
