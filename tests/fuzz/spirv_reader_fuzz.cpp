// libFuzzer target of the SPIR-V reader: any bytes, taken as words, go through
// ShaderSpirv::load, and a module that loads has every id looked up through
// the `get_target` family, so that the chains those walk are fuzzed as well.
// Built and run by run_spirv_fuzz.sh.
#include "fuzz_input.h"
#include "shader/ShaderSpirv.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	static bool quiet = (fuzz_input::quiet_log(), true);
	(void)quiet;
	Vexa::Array<uint32_t> words = fuzz_input::module_words(data, size, 1);
	Vexa::ShaderSpirv spirv;
	if (!spirv.load(words)) return 0;
	uint32_t bound = spirv.getOpcodes()[3];
	for (uint32_t id = 0; id < bound; id++) {
		spirv.get_target_type(id);
		spirv.get_target_base_type(id);
		spirv.get_target_variable(id);
		spirv.get_target_components(id);
		spirv.get_target_builtin(id);
		spirv.get_target_record(id);
		spirv.is_float_type(id);
	}
	return 0;
}
