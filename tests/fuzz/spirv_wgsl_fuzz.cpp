// libFuzzer target of the WGSL backend: any bytes, taken as words, that the
// WGSL object's `load` accepts are rendered whole, so that its checks, its
// structured control flow, the interface structures of the entry point and
// the bindings meet broken modules and have to end with a message instead of
// crashing or reading past the words. The lowest bit of the size puts the
// SPIR-V magic in place.
// The object comes from the format registry under "WGSL", as the command
// line's -wgsl gets it.
// Built and run by run_wgsl_fuzz.sh.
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
	if (!Vexa::ShaderSpirv::has_format("WGSL")) {
		std::fprintf(stderr, "spirv_wgsl_fuzz: the library has no \"WGSL\" format\n");
		std::exit(1);
	}
	fuzz_input::quiet_log();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	Vexa::Array<uint32_t> words = fuzz_input::module_words(data, size, 1);
	std::unique_ptr<Vexa::ShaderSpirv> wgsl(Vexa::ShaderSpirv::get("WGSL"));
	if (!wgsl->load(words)) return 0;
	Vexa::String text;
	wgsl->get_source(text);
	return 0;
}
