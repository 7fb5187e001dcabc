// libFuzzer target of the HLSL backend: any bytes, taken as words, that the
// DXIL or DXBC object's `load` accepts are rendered whole, so that its checks,
// register assignment, constant-buffer packing, interface structures and
// helper functions meet broken modules and have to end with a message instead
// of crashing or reading past the words. The lowest bit of the size picks the
// flavour (DXIL or DXBC); the next one puts the SPIR-V magic in place.
// Built and run by run_hlsl_fuzz.sh.
#include "fuzz_input.h"
#include "shader/backends/ShaderSpirvHLSL.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	static bool quiet = (fuzz_input::quiet_log(), true);
	(void)quiet;
	Vexa::Array<uint32_t> words = fuzz_input::module_words(data, size, 2);
	uint32_t mode = (size & 1) ? Vexa::ShaderSpirvHLSL::DXBC : Vexa::ShaderSpirvHLSL::DXIL;
	Vexa::ShaderSpirvHLSL hlsl(mode);
	if (!hlsl.load(words)) return 0;
	Vexa::String text;
	hlsl.get_source(text);
	return 0;
}
