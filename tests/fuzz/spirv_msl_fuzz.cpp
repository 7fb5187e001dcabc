// libFuzzer target of the MSL backend: any bytes, taken as words, that the
// MSL object's `load` accepts are rendered whole, so that its checks, the
// layouts of buffer structures, the stage structures, the buffer indices and
// the plain and wrapper layouts of the functions meet broken modules and have
// to end with a message instead of crashing or reading past the words. The
// stage is the module's own: its entry point's execution model, which the
// seeds give as vertex, fragment, compute, task and mesh. The lowest bit of the size puts
// the SPIR-V magic in place.
// The object comes from the format registry under "MSL", as the command
// line's -msl gets it.
// Built and run by run_msl_fuzz.sh.
#include "fuzz_input.h"
#include "shader/ShaderSpirv.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

// once, before the first input: a library without the format fails the run
// with a message rather than fuzzing nothing
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
	if (!Vexa::ShaderSpirv::has_format("MSL")) {
		std::fprintf(stderr, "spirv_msl_fuzz: the library has no \"MSL\" format\n");
		std::exit(1);
	}
	fuzz_input::quiet_log();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	Vexa::Array<uint32_t> words = fuzz_input::module_words(data, size, 1);
	std::unique_ptr<Vexa::ShaderSpirv> msl(Vexa::ShaderSpirv::get("MSL"));
	if (!msl->load(words)) return 0;
	Vexa::String text;
	msl->get_source(text);
	return 0;
}
