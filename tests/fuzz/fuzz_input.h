// What the libFuzzer targets share: a log that swallows every line, a fatal
// one included, so that a run goes on after the messages bad input must end
// in; and the words of a module made of any bytes.
#pragma once

#include "core/Array.h"
#include "core/Log.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace fuzz_input {

inline bool silence(int32_t, uint64_t, const char *, void *) {
	return true;
}

inline void quiet_log() {
	Vexa::Log::setCallback(silence, nullptr);
}

// The bytes as whole words (a partial last word dropped). The SPIR-V magic is
// hard to guess: an input whose size has the bit `magic` set gets it in its
// first word for free.
inline Vexa::Array<uint32_t> module_words(const uint8_t *data, size_t size, size_t magic) {
	Vexa::Array<uint32_t> words;
	words.resize(static_cast<uint32_t>(size / 4));
	if (words.size()) memcpy(words.get(), data, words.size() * 4);
	if (words.size() > 0 && (size & magic)) words[0] = 0x07230203u;
	return words;
}

} // namespace fuzz_input
