// The two independent judges of the HLSL text that the compute tests render
// (compute_hlsl_test over its own rows, compute_hlsl_storage_test over the
// shared rows of compute_rows.h), kept in one place so that both tests read
// the text alike: the HLSL front end of the reference compiler, whose module
// spirv-val must take and which is the module that runs, and glslc, which
// must take the text as well. Both read it for Vulkan 1.1 (the wave
// operations of shader model 6 are SPIR-V 1.3), DXIL text with 16-bit types.
#pragma once

#include "support/tools.h"
#include "vulkan/compute_runner.h"

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace hlsl_checkers {

// neither front end knows the intrinsic that marks a resource index as
// varying; to them it is the index itself
const char *const defines = " '-DNonUniformResourceIndex(x)=(x)'";

// The HLSL front end here compiles WavePrefixSum and WavePrefixProduct as
// inclusive scans, though HLSL's are exclusive (the sum or product of the
// active lanes below): the module that runs takes them from these
// definitions instead, over the lanes one at a time, in lane order, so that
// the rest of what the text computes is judged.
const char *const prefix_scans =
	"#define WavePrefixSum _prefix_sum\n"
	"#define WavePrefixProduct _prefix_product\n"
	"#define _PREFIX(NAME, T, ZERO, OP) T NAME(T v) { T r = ZERO; uint lane = WaveGetLaneIndex(); uint4 act = WaveActiveBallot(true); "
	"for (uint j = 0u; j < WaveGetLaneCount(); j++) { T w = WaveReadLaneAt(v, j); "
	"if (j < lane && ((act[j >> 5u] >> (j & 31u)) & 1u) != 0u) r = r OP w; } return r; }\n"
	"_PREFIX(_prefix_sum, int, 0, +) _PREFIX(_prefix_sum, uint, 0u, +) _PREFIX(_prefix_sum, float, 0.0f, +)\n"
	"_PREFIX(_prefix_product, int, 1, *) _PREFIX(_prefix_product, uint, 1u, *) _PREFIX(_prefix_product, float, 1.0f, *)\n";

// The module that the HLSL front end makes of a compute text (entry point
// main), once spirv-val has taken it; empty, with what the checker said,
// when it doesn't.
inline std::vector<uint32_t> module_of_hlsl(const std::string &text, bool dxil, std::string &errors) {
	std::string arguments = std::string("-D --target-env vulkan1.1 -S comp -e main") + defines + (dxil ? " --hlsl-enable-16bit-types" : "");
	bool prefix = text.find("WavePrefixSum") != std::string::npos || text.find("WavePrefixProduct") != std::string::npos;
	std::vector<uint32_t> ret = vulkan_test::reference_spirv(prefix ? prefix_scans + text : text, &errors, arguments);
	if (ret.empty()) return ret;
	std::string verdict = test_tools::spirv_val(ret, "vulkan1.1");
	if (!verdict.empty()) {
		errors = "spirv-val of the HLSL front end's module: " + verdict;
		ret.clear();
	}
	return ret;
}

// what glslc says of a compute text: empty when it takes it
inline std::string glslc_verdict(const std::string &text, bool dxil) {
	test_tools::TempFile file("row.hlsl");
	std::ofstream(file.path) << text;
	int status = -1;
	std::string output = test_tools::capture(std::string("glslc --target-env=vulkan1.1 -x hlsl -fshader-stage=compute -fentry-point=main") +
			defines + (dxil ? " -fhlsl-16bit-types" : "") + " -o /dev/null " + file.path,
		&status);
	return status == 0 ? std::string() : "glslc (exit " + std::to_string(status) + "): " + output;
}

} // namespace hlsl_checkers
