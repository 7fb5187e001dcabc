// Byte addresses of storage buffers, and the casts the stores take off.
#include "shader/backends/HLSLExpressions.h"

#include <cstring>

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

String remove_as_cast(const String &src) {
	static const struct {
		const char *call;
		uint32_t name;
	} casts[] = {{"asint(", 5}, {"asuint(", 6}, {"asfloat(", 7}};
	uint32_t name = 0;
	for (const auto &cast : casts) {
		if (src.startsWith(cast.call)) name = cast.name;
	}
	if (name == 0) return src;
	// the parenthesis that closes the call must end the text, or stand
	// before a swizzle of one component
	uint32_t close = ~0u;
	int32_t depth = 0;
	for (uint32_t i = name; i < src.size(); i++) {
		if (src[i] == '(') {
			depth++;
		} else if (src[i] == ')' && --depth == 0) {
			close = i;
			break;
		}
	}
	if (close == ~0u || close == name + 1) return src;
	uint32_t rest = src.size() - close - 1;
	if (rest != 0) {
		char c = rest == 2 ? src[close + 2] : 0;
		if (src[close + 1] != '.' || c == 0 || strchr("wxyz", c) == nullptr) return src;
	}
	return src.substr(name);
}

} // namespace Vexa
