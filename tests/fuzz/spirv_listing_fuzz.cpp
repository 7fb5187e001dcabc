// libFuzzer target of the decompiled listing: any bytes, taken as words, that
// `load` accepts are rendered whole by `get_source`, so that every rendering
// slot meets broken modules (cycles of values, branches into the middle of
// constructs, indices out of range) and has to end with a message instead of
// crashing, recursing without bound or running for ever.
// Built and run by run_listing_fuzz.sh.
#include "fuzz_input.h"
#include "shader/ShaderSpirv.h"
#include "shader/backends/ShaderSpirvListing.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	static bool quiet = (fuzz_input::quiet_log(), true);
	(void)quiet;
	Vexa::Array<uint32_t> words = fuzz_input::module_words(data, size, 1);
	Vexa::ShaderSpirvListing spirv;
	if (!spirv.load(words)) return 0;
	Vexa::String text;
	spirv.get_source(text);
	return 0;
}
