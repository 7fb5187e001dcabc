// libFuzzer target of the HLSL backend's byte addresses: the bytes up to
// the first NUL are an index's text, and that text and the bytes after it
// make the steps of an address (an index with its stride, or an offset, per
// four bytes, up to 64 steps). Nothing may crash, read out of bounds,
// overflow or escape as an exception, and an address is never written
// empty.
// Built and run by run_expression_fuzz.sh.
#include "shader/backends/HLSLExpressions.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	std::string input(reinterpret_cast<const char *>(data), size);
	const char *text = input.c_str();
	Vexa::String source(text);

	size_t at = strlen(text) + 1;
	Vexa::ByteAddress address(Vexa::String("o"), 0);
	// as many steps as the deepest chains and copies take
	for (uint32_t steps = 0; at + 4 <= size && steps < 64; at += 4, steps++) {
		uint32_t number;
		memcpy(&number, data + at, 4);
		if (number & 1) address.add_index(source, number & ~3u);
		else address = address + number;
	}
	const Vexa::String &written = address.get_text();
	if (written.size() == 0) __builtin_trap();
	return 0;
}
