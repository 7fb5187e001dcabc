// libFuzzer target of the OpenGL SPIR-V output: any bytes, taken as words,
// go through the GL object's `load` (the reader, the checks of the target and
// the rewrite of the words), so that the rewrite meets broken modules and has
// to end with a message instead of crashing or reading past the words. The
// lowest bit of the size puts the SPIR-V magic in place.
// Built and run by run_gl_fuzz.sh.
#include "fuzz_input.h"
#include "shader/backends/ShaderSpirvGL.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	static bool quiet = (fuzz_input::quiet_log(), true);
	(void)quiet;
	Vexa::Array<uint32_t> words = fuzz_input::module_words(data, size, 1);
	Vexa::ShaderSpirvGL gl;
	if (!gl.load(words)) return 0;
	Vexa::String text;
	gl.get_source(text);
	return 0;
}
