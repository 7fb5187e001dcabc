// libFuzzer target of the CUDA backend: any bytes, taken as words, that the
// CUDA or HIP object's `load` accepts are rendered whole, so that its checks,
// its structured control flow, the kernel's parameters and the helper
// functions meet broken modules and have to end with a message instead of
// crashing or reading past the words. The lowest bit of the size picks the
// output (CUDA or HIP); the next one puts the SPIR-V magic in place.
// The objects come from the format registry under "CU" and "HIP", as the
// command line's -cu and -hip get them.
// Built and run by run_cuda_fuzz.sh.
#include "fuzz_input.h"
#include "shader/ShaderSpirv.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

// once, before the first input: a library without the formats fails the run
// with a message rather than fuzzing nothing
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
	for (const char *format : {"CU", "HIP"}) {
		if (!Vexa::ShaderSpirv::has_format(format)) {
			std::fprintf(stderr, "spirv_cuda_fuzz: the library has no \"%s\" format\n", format);
			std::exit(1);
		}
	}
	fuzz_input::quiet_log();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	Vexa::Array<uint32_t> words = fuzz_input::module_words(data, size, 2);
	std::unique_ptr<Vexa::ShaderSpirv> cuda(Vexa::ShaderSpirv::get((size & 1) ? "HIP" : "CU"));
	if (!cuda->load(words)) return 0;
	Vexa::String text;
	cuda->get_source(text);
	return 0;
}
