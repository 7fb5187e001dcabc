// The CUDA and HIP checkers (backends/cuda_fixtures.h) on hand-written
// kernels: each must take what its compiler takes and refuse, with the
// compiler's message, what it refuses. The two compilers part on some texts
// (nvcc has no arithmetic on vector types, hipcc has), and nvcc's inline PTX
// is only judged when ptxas assembles it, which the cubin makes sure of.
#include "backends/cuda_fixtures.h"

#include <gtest/gtest.h>

#include <string>

namespace cuda_checker_test {

struct Row {
	const char *name;
	const char *text;
	// a piece of each compiler's complaint, or nullptr when it must take the text
	const char *cuda_says;
	const char *hip_says;
};

const Row rows[] = {
	{"built-ins, shared memory, a barrier, an atomic and float4 members",
		"__global__ void k(float4 *out, const float *in, unsigned *count) {\n"
		"\t__shared__ float tile[64];\n"
		"\tunsigned i = blockIdx.x * blockDim.x + threadIdx.x;\n"
		"\ttile[threadIdx.x] = in[i];\n"
		"\t__syncthreads();\n"
		"\tfloat4 v = out[i];\n"
		"\tv.x += tile[63 - threadIdx.x];\n"
		"\tv.w = v.y * v.z;\n"
		"\tout[i] = v;\n"
		"\tatomicAdd(count, 1u);\n"
		"}\n",
		nullptr, nullptr},
	{"a device function, launch bounds and math",
		"__device__ static float square(float x) { return x * x; }\n"
		"extern \"C\" __global__ void __launch_bounds__(128) k(float *data, unsigned n) {\n"
		"\tunsigned i = blockIdx.x * blockDim.x + threadIdx.x;\n"
		"\tif (i < n) data[i] = sqrtf(square(data[i])) + __uint_as_float(__float_as_uint(1.0f)) + fmaf(data[i], 2.0f, 0.5f);\n"
		"}\n",
		nullptr, nullptr},
	{"syntax error",
		"__global__ void k(int *out) {\n"
		"\tout[0] = 1\n"
		"}\n",
		"k.cu(3): error: expected a \";\"", "k.hip:2:12: error: expected ';' after expression"},
	{"undeclared identifier",
		"__global__ void k(int *out) {\n"
		"\tout[threadIdx.x] = missing_value;\n"
		"}\n",
		"k.cu(2): error: identifier \"missing_value\" is undefined", "k.hip:2:21: error: use of undeclared identifier 'missing_value'"},
	// HIP's vector types have operators, CUDA's have none
	{"float3 + float3", "__global__ void k(float3 *out) { out[0] = out[1] + out[2]; }\n",
		"error: no operator \"+\" matches these operands", nullptr},
	// nvcc passes inline PTX through as it is: only ptxas refuses it
	{"unknown inline PTX instruction",
		"__global__ void k(unsigned *out) {\n"
		"\tunsigned r;\n"
		"\tasm volatile(\"frobnicate.u32 %0, 1;\" : \"=r\"(r));\n"
		"\tout[0] = r;\n"
		"}\n",
		"Not a name of any known instruction: 'frobnicate'", "error: invalid instruction"},
};

// Every row through one compiler: a text it takes has no complaint, one it
// refuses has the expected piece.
void check_rows(std::string (*check)(const std::string &), bool cuda) {
	for (const Row &row : rows) {
		SCOPED_TRACE(row.name);
		const std::string complaint = check(row.text);
		const char *says = cuda ? row.cuda_says : row.hip_says;
		if (says == nullptr) EXPECT_EQ(complaint, "");
		else EXPECT_NE(complaint.find(says), std::string::npos) << complaint;
	}
}

TEST(CudaChecker, NvccTakesOrRefusesHandWrittenKernels) {
	if (!cuda_test::have_nvcc()) GTEST_SKIP() << "CUDA checker: " << cuda_test::nvcc_absence();
	check_rows(cuda_test::check_cuda, true);
}

TEST(CudaChecker, HipccTakesOrRefusesHandWrittenKernels) {
	if (!cuda_test::have_hipcc()) GTEST_SKIP() << "HIP checker: " << cuda_test::hipcc_absence();
	check_rows(cuda_test::check_hip, false);
}

// nvcc's --ptx alone would take the unknown instruction: the checker's cubin
// is what catches it
TEST(CudaChecker, OnlyTheCubinCatchesBadInlinePtx) {
	if (!cuda_test::have_nvcc()) GTEST_SKIP() << "CUDA checker: " << cuda_test::nvcc_absence();
	const char *text = nullptr;
	for (const Row &row : rows)
		if (std::string(row.name) == "unknown inline PTX instruction") text = row.text;
	ASSERT_NE(text, nullptr);
	const std::string nvcc = test_tools::shell_quote(cuda_test::nvcc_path());
	EXPECT_EQ(cuda_test::compile_text(nvcc + " -std=c++17 --ptx -arch=sm_75 {in} -o {out}", text, "k.cu"), "");
	EXPECT_NE(cuda_test::check_cuda(text), "");
}

// What the checkers make of a run, with stand-in commands for the compiler:
// an exit of 0 without the output is a refusal, the temporary source's path
// is the text's name, and a long complaint keeps its head only.
TEST(CudaChecker, RunsAreJudgedByStatusAndOutput) {
	struct Run {
		const char *command;
		const char *says;
	};
	const Run runs[] = {
		{"cp {in} {out}", nullptr},
		{"true {in} {out}", "exited with 0 but wrote no output"},
		{"sh -c 'echo \"$0(1): error: bad\"; exit 2' {in} {out}", "k.cu(1): error: bad\n"},
		{"sh -c 'exit 3' {in} {out}", "exited with 3 and no message"},
		{"sh -c 'yes x | head -c 100000; exit 1' {in} {out}", "(96000 more bytes)"},
	};
	for (const Run &run : runs) {
		SCOPED_TRACE(run.command);
		const std::string complaint = cuda_test::compile_text(run.command, "int x;\n", "k.cu");
		if (run.says == nullptr) EXPECT_EQ(complaint, "");
		else EXPECT_NE(complaint.find(run.says), std::string::npos) << complaint.substr(0, 200);
		EXPECT_LT(complaint.size(), cuda_test::max_complaint + 100);
		EXPECT_EQ(complaint.find("/tmp/"), std::string::npos) << complaint.substr(0, 200);
	}
}

} // namespace cuda_checker_test
