// The CUDA and HIP outputs over the shared fixtures and over tiny shaders of
// their own. The two languages take compute shaders alone: every compute
// fixture goes through -cu and -hip as a user runs it, and a written text
// must be one that nvcc (a cubin, through the PTX assembler) or hipcc (device
// code) compiles; a rendering that fails must name what the languages cannot
// express and be listed below with the reason, and a fixture of another
// stage must fail naming its execution model. The texts the design fixes
// (the kernel's header and first lines, the "#pragma" lines, the helpers
// written once, the layouts of buffer structures) are pinned by a table of
// shaders made into modules at test time, whose texts are compiled as well,
// so that no pinned piece is a wrong text.
#include "backends/backend_fixtures.h"
#include "backends/cuda_fixtures.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace cuda_backend_test {

using namespace backend_test;
using test_tools::TempFile;

struct Expected {
	const char *fixture;
	const char *error;
	const char *reason;
};

const Expected expected_failures[] = {
	{"arrays.comp", "unknown ArrayLength", "no buffer size reaches the kernel"},
	{"atomics_image.comp", "unknown storage texel buffer", "storage texel buffers: CUDA's surfaces hold images alone"},
	{"blocks_storage.comp", "unknown ArrayLength", "no buffer size reaches the kernel"},
	{"constant_id_sizes.comp", "unknown array length of opcode", "arrays sized by specialisation constants: C sizes arrays by constants"},
	{"matrices.comp", "unknown layout (matrix stride 16 where C gives 12)", "a mat3 whose columns are 16 bytes apart: C's float3 columns have none between them"},
	{"storage_images.comp", "unknown image opcode 104", "the size of an image: no image size reaches the kernel"},
	{"texel_buffers.comp", "unknown storage texel buffer", "storage texel buffers: CUDA's surfaces hold images alone"},
	{"types_16bit.comp", "unknown capability Float16", "16-bit floats"},
};

// the HIP texts that fail where the CUDA ones render
const Expected hip_failures[] = {
	{"subgroup_basic_vote.comp", "unknown ControlBarrier scope 3", "a barrier of the subgroup: HIP's wavefronts have none"},
};

const Expected *expected_failure(const std::string &fixture, bool hip) {
	if (hip) {
		for (const Expected &row : hip_failures) {
			if (fixture == row.fixture) return &row;
		}
	}
	for (const Expected &row : expected_failures) {
		if (fixture == row.fixture) return &row;
	}
	return nullptr;
}

void check_fixtures(bool hip) {
	if (!have_tool("glslangValidator")) GTEST_SKIP() << "glslangValidator is not installed";
	const std::vector<Fixture> list = list_fixtures();
	ASSERT_GT(list.size(), 50u);
	std::vector<std::string> errors(list.size());
	std::vector<Rendering> renderings(list.size());
	const bool checked = hip ? cuda_test::have_hipcc() : cuda_test::have_nvcc();
	std::vector<std::string> complaints(list.size());
	parallel_for(list.size(), [&](size_t i) {
		TempFile module(list[i].name + ".spv");
		errors[i] = compile_reference(list[i], module.path);
		if (!errors[i].empty()) return;
		renderings[i] = render_module(list[i].option, module.path, hip ? "-hip" : "-cu");
	});
	// the written texts in shared compiler runs, each with its own verdict
	std::vector<std::string> texts;
	std::vector<size_t> owners;
	for (size_t i = 0; i < list.size(); i++) {
		if (renderings[i].status != 0 || !renderings[i].written) continue;
		texts.push_back(renderings[i].text);
		owners.push_back(i);
	}
	if (checked) {
		std::vector<std::string> verdicts = hip ? cuda_test::check_hip_texts(texts) : cuda_test::check_cuda_texts(texts);
		ASSERT_EQ(verdicts.size(), texts.size());
		for (size_t k = 0; k < texts.size(); k++) complaints[owners[k]] = verdicts[k];
	}
	size_t passed = 0;
	size_t computes = 0;
	for (size_t i = 0; i < list.size(); i++) {
		const Fixture &fixture = list[i];
		SCOPED_TRACE(fixture.name);
		const bool compute = fixture.extension == "comp";
		computes += compute ? 1 : 0;
		if (!errors[i].empty()) {
			ADD_FAILURE() << "the reference compiler fails:\n" << errors[i];
			continue;
		}
		const Rendering &rendering = renderings[i];
		const Expected *expected = expected_failure(fixture.name, hip);
		if (rendering.status == 0) {
			EXPECT_TRUE(rendering.written);
			EXPECT_TRUE(compute) << "renders a stage that is no compute shader:\n" << rendering.text;
			EXPECT_EQ(expected, nullptr) << "renders now; remove it from the list (" << (expected ? expected->reason : "") << ")";
			EXPECT_EQ(complaints[i], "") << "the compiler refuses the text:\n" << rendering.text;
			passed++;
			continue;
		}
		EXPECT_EQ(rendering.status, 1) << rendering.err;
		EXPECT_FALSE(rendering.written) << "a failed rendering left its output file";
		const std::string named = named_error(rendering.err);
		EXPECT_NE(named, "") << "no named error:\n" << rendering.err;
		if (!compute) {
			EXPECT_NE(rendering.err.find("ShaderSpirvCU::load(): unknown execution model"), std::string::npos) << rendering.err;
		} else if (expected == nullptr) {
			ADD_FAILURE() << "fails, and is not an expected failure:\n" << rendering.err;
		} else {
			EXPECT_NE(named.find(expected->error), std::string::npos) << "expected \"" << expected->error << "\" (" << expected->reason << "):\n" << rendering.err;
		}
	}
	size_t listed = sizeof(expected_failures) / sizeof(expected_failures[0]) + (hip ? sizeof(hip_failures) / sizeof(hip_failures[0]) : 0);
	EXPECT_EQ(passed, computes - listed);
	if (!checked) GTEST_SKIP() << "rendered and judged, but the texts went unchecked: " << (hip ? cuda_test::hipcc_absence() : cuda_test::nvcc_absence());
}

TEST(CudaFixtures, ExpectationsNameComputeFixtures) {
	std::set<std::string> seen;
	const std::vector<Fixture> list = list_fixtures();
	for (const Expected &row : expected_failures) {
		EXPECT_TRUE(seen.insert(row.fixture).second) << row.fixture << " is listed twice";
		bool found = false;
		for (const Fixture &fixture : list) found = found || (fixture.name == row.fixture && fixture.extension == "comp");
		EXPECT_TRUE(found) << "expected failure of a missing compute fixture " << row.fixture;
		EXPECT_EQ(std::string(row.error).compare(0, 8, "unknown "), 0) << row.fixture << ": " << row.error;
	}
}

TEST(CudaFixtures, CudaTextsCompileOrFailAsListed) {
	check_fixtures(false);
}

TEST(CudaFixtures, HipTextsCompileOrFailAsListed) {
	check_fixtures(true);
}

// A compute shader and what -cu and -hip make of it: pieces of the text, or,
// alone, the error the rendering fails with (it starts with "unknown ").
struct Row {
	const char *name;
	// GLSL for the reference compiler, or SPIR-V assembly (numeric ids kept)
	// when it starts with "OpCapability"
	std::string source;
	std::vector<std::string> has;
	std::vector<std::string> once = {};
	std::vector<std::string> lacks = {};
	std::string ends = "";
	// the pieces of the HIP text alone, beside `has`
	std::vector<std::string> hip_has = {};
	// where HIP's outcome differs from CUDA's: in place of `has` for the HIP
	// text (pieces or, alone, the error)
	std::vector<std::string> hip_instead = {};
};

bool is_error(const std::vector<std::string> &list) {
	return list.size() == 1 && list[0].compare(0, 8, "unknown ") == 0;
}

size_t count_of(const std::string &text, const std::string &part) {
	size_t ret = 0;
	for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ret++;
	return ret;
}

void run_table(const std::vector<Row> &rows) {
	if (!have_tool("glslangValidator") || !have_tool("spirv-as") || !have_tool("spirv-val")) GTEST_SKIP() << "glslangValidator, spirv-as or spirv-val is not installed";
	struct Result {
		std::string log;
		Rendering cu;
		Rendering hip;
		std::string cu_complaint;
		std::string hip_complaint;
	};
	std::vector<Result> results(rows.size());
	parallel_for(rows.size(), [&](size_t i) {
		Result &r = results[i];
		std::vector<uint32_t> words;
		if (rows[i].source.compare(0, 12, "OpCapability") == 0) {
			words = test_tools::assemble(rows[i].source, "vulkan1.1");
			r.log = words.empty() ? std::string("spirv-as fails") : spirv_val(words, "vulkan1.1");
		} else {
			words = test_tools::reference_module_of(rows[i].source, "comp", "-V --target-env vulkan1.1", &r.log);
		}
		if (words.empty() || !r.log.empty()) return;
		TempFile module("module.spv");
		spirv_test::write_words(module.path, words);
		r.cu = render_module("-c", module.path, "-cu");
		r.hip = render_module("-c", module.path, "-hip");
	});
	// the written texts of each language in shared compiler runs
	for (bool hip : {false, true}) {
		if (!(hip ? cuda_test::have_hipcc() : cuda_test::have_nvcc())) continue;
		std::vector<std::string> texts;
		std::vector<size_t> owners;
		for (size_t i = 0; i < rows.size(); i++) {
			const Rendering &rendering = hip ? results[i].hip : results[i].cu;
			if (rendering.status != 0 || !rendering.written) continue;
			texts.push_back(rendering.text);
			owners.push_back(i);
		}
		std::vector<std::string> verdicts = hip ? cuda_test::check_hip_texts(texts) : cuda_test::check_cuda_texts(texts);
		ASSERT_EQ(verdicts.size(), texts.size());
		for (size_t k = 0; k < texts.size(); k++) (hip ? results[owners[k]].hip_complaint : results[owners[k]].cu_complaint) = verdicts[k];
	}
	for (size_t i = 0; i < rows.size(); i++) {
		const Row &row = rows[i];
		const Result &r = results[i];
		SCOPED_TRACE(row.name);
		if (!r.log.empty()) {
			ADD_FAILURE() << "no module:\n" << r.log;
			continue;
		}
		for (const Rendering *rendering : {&r.cu, &r.hip}) {
			const bool hip = rendering == &r.hip;
			SCOPED_TRACE(hip ? "HIP" : "CU");
			const std::vector<std::string> &has = (hip && !row.hip_instead.empty()) ? row.hip_instead : row.has;
			if (is_error(has)) {
				EXPECT_EQ(rendering->status, 1) << rendering->text;
				EXPECT_FALSE(rendering->written);
				EXPECT_NE(named_error(rendering->err).find(has[0]), std::string::npos) << "expected \"" << has[0] << "\":\n" << rendering->err;
				continue;
			}
			if (rendering->status != 0 || !rendering->written) {
				ADD_FAILURE() << "exit " << rendering->status << ":\n" << rendering->err;
				continue;
			}
			const std::string &text = rendering->text;
			for (const std::string &part : has) EXPECT_NE(text.find(part), std::string::npos) << "no\n" << part << "\nin\n" << text;
			if (hip) {
				for (const std::string &part : row.hip_has) EXPECT_NE(text.find(part), std::string::npos) << "no\n" << part << "\nin\n" << text;
			}
			for (const std::string &part : row.once) EXPECT_EQ(count_of(text, part), 1u) << part << "\nin\n" << text;
			for (const std::string &part : row.lacks) EXPECT_EQ(text.find(part), std::string::npos) << part << "\nin\n" << text;
			if (!row.ends.empty()) {
				EXPECT_TRUE(text.size() >= row.ends.size() && text.compare(text.size() - row.ends.size(), row.ends.size(), row.ends) == 0)
					<< "the text does not end with\n" << row.ends << "\n" << text;
			}
			EXPECT_EQ(hip ? r.hip_complaint : r.cu_complaint, "") << "the compiler refuses the text:\n" << text;
		}
	}
}

const char *const head = "#version 450\n";

// two constant arrays of infinities and a NaN, and an array of them of a
// lower id than theirs, copied into a local
const std::string constant_arrays =
	"OpCapability Shader\n"
	"OpMemoryModel Logical GLSL450\n"
	"OpEntryPoint GLCompute %4 \"main\" %60 %61\n"
	"OpExecutionMode %4 LocalSize 4 2 1\n"
	"OpDecorate %60 BuiltIn LocalInvocationId\n"
	"OpDecorate %61 BuiltIn WorkgroupId\n"
	"OpDecorate %20 ArrayStride 4\n"
	"OpMemberDecorate %21 0 Offset 0\n"
	"OpDecorate %21 Block\n"
	"OpDecorate %22 DescriptorSet 0\n"
	"OpDecorate %22 Binding 0\n"
	"%2 = OpTypeVoid\n"
	"%3 = OpTypeFunction %2\n"
	"%6 = OpTypeFloat 32\n"
	"%7 = OpTypeInt 32 0\n"
	"%8 = OpConstant %7 2\n"
	"%9 = OpConstant %7 3\n"
	"%10 = OpTypeArray %6 %9\n"
	"%11 = OpTypeArray %10 %8\n"
	"%12 = OpTypePointer Function %11\n"
	"%13 = OpConstant %6 0x1p+128\n"
	"%14 = OpConstant %6 -0x1p+128\n"
	"%15 = OpConstant %6 0x1.8p+128\n"
	"%16 = OpConstant %6 2\n"
	"%20 = OpTypeRuntimeArray %6\n"
	"%21 = OpTypeStruct %20\n"
	"%23 = OpTypePointer StorageBuffer %21\n"
	"%22 = OpVariable %23 StorageBuffer\n"
	"%24 = OpTypePointer StorageBuffer %6\n"
	"%25 = OpConstant %7 0\n"
	"%26 = OpTypePointer Function %6\n"
	"%27 = OpTypeVector %7 3\n"
	"%28 = OpTypePointer Input %27\n"
	"%60 = OpVariable %28 Input\n"
	"%61 = OpVariable %28 Input\n"
	"%29 = OpTypePointer Input %7\n"
	"%50 = OpConstantComposite %10 %13 %14 %15\n"
	"%51 = OpConstantComposite %10 %16 %16 %13\n"
	"%40 = OpConstantComposite %11 %50 %51\n"
	"%4 = OpFunction %2 None %3\n"
	"%5 = OpLabel\n"
	"%30 = OpVariable %12 Function %40\n"
	"%31 = OpAccessChain %29 %60 %25\n"
	"%32 = OpLoad %7 %31\n"
	"%33 = OpAccessChain %29 %61 %25\n"
	"%34 = OpLoad %7 %33\n"
	"%35 = OpAccessChain %26 %30 %25 %32\n"
	"%36 = OpLoad %6 %35\n"
	"%37 = OpAccessChain %24 %22 %25 %34\n"
	"OpStore %37 %36\n"
	"OpReturn\n"
	"OpFunctionEnd\n";

// local arrays initialized by a null constant and by a constant array, and
// a private array by a null constant
const std::string array_initializers =
	"OpCapability Shader\n"
	"OpMemoryModel Logical GLSL450\n"
	"OpEntryPoint GLCompute %4 \"main\" %60\n"
	"OpExecutionMode %4 LocalSize 1 1 1\n"
	"OpDecorate %60 BuiltIn LocalInvocationId\n"
	"OpDecorate %20 ArrayStride 4\n"
	"OpMemberDecorate %21 0 Offset 0\n"
	"OpDecorate %21 Block\n"
	"OpDecorate %22 DescriptorSet 0\n"
	"OpDecorate %22 Binding 0\n"
	"%2 = OpTypeVoid\n"
	"%3 = OpTypeFunction %2\n"
	"%6 = OpTypeFloat 32\n"
	"%7 = OpTypeInt 32 0\n"
	"%9 = OpConstant %7 3\n"
	"%10 = OpTypeArray %6 %9\n"
	"%12 = OpTypePointer Function %10\n"
	"%13 = OpTypePointer Private %10\n"
	"%16 = OpConstant %6 2\n"
	"%20 = OpTypeRuntimeArray %6\n"
	"%21 = OpTypeStruct %20\n"
	"%23 = OpTypePointer StorageBuffer %21\n"
	"%22 = OpVariable %23 StorageBuffer\n"
	"%24 = OpTypePointer StorageBuffer %6\n"
	"%25 = OpConstant %7 0\n"
	"%26 = OpTypePointer Function %6\n"
	"%27 = OpTypeVector %7 3\n"
	"%28 = OpTypePointer Input %27\n"
	"%60 = OpVariable %28 Input\n"
	"%29 = OpTypePointer Input %7\n"
	"%50 = OpTypePointer Private %6\n"
	"%40 = OpConstantComposite %10 %16 %16 %16\n"
	"%41 = OpConstantNull %10\n"
	"%42 = OpVariable %13 Private %41\n"
	"%4 = OpFunction %2 None %3\n"
	"%5 = OpLabel\n"
	"%30 = OpVariable %12 Function %41\n"
	"%31 = OpVariable %12 Function %40\n"
	"%32 = OpAccessChain %29 %60 %25\n"
	"%33 = OpLoad %7 %32\n"
	"%34 = OpAccessChain %26 %30 %33\n"
	"%35 = OpLoad %6 %34\n"
	"%36 = OpAccessChain %26 %31 %33\n"
	"%37 = OpLoad %6 %36\n"
	"%38 = OpAccessChain %50 %42 %33\n"
	"%39 = OpLoad %6 %38\n"
	"%43 = OpFAdd %6 %35 %37\n"
	"%44 = OpFAdd %6 %43 %39\n"
	"%45 = OpAccessChain %24 %22 %25 %33\n"
	"OpStore %45 %44\n"
	"OpReturn\n"
	"OpFunctionEnd\n";

// two built-ins of one name, a lane mask named as a local of its
// computation, and a member named as the padding before the next
const std::string module_names =
	"OpCapability Shader\n"
	"OpCapability GroupNonUniformBallot\n"
	"OpMemoryModel Logical GLSL450\n"
	"OpEntryPoint GLCompute %4 \"main\" %60 %61 %62\n"
	"OpExecutionMode %4 LocalSize 32 1 1\n"
	"OpName %60 \"id\"\n"
	"OpName %61 \"id\"\n"
	"OpName %62 \"m\"\n"
	"OpName %21 \"B\"\n"
	"OpMemberName %21 0 \"x\"\n"
	"OpMemberName %21 1 \"cu_pad2\"\n"
	"OpMemberName %21 2 \"y\"\n"
	"OpDecorate %60 BuiltIn LocalInvocationId\n"
	"OpDecorate %61 BuiltIn WorkgroupId\n"
	"OpDecorate %62 BuiltIn SubgroupLtMask\n"
	"OpMemberDecorate %21 0 Offset 0\n"
	"OpMemberDecorate %21 1 Offset 4\n"
	"OpMemberDecorate %21 2 Offset 32\n"
	"OpDecorate %21 Block\n"
	"OpDecorate %22 DescriptorSet 0\n"
	"OpDecorate %22 Binding 0\n"
	"%2 = OpTypeVoid\n"
	"%3 = OpTypeFunction %2\n"
	"%7 = OpTypeInt 32 0\n"
	"%27 = OpTypeVector %7 3\n"
	"%28 = OpTypePointer Input %27\n"
	"%17 = OpTypeVector %7 4\n"
	"%18 = OpTypePointer Input %17\n"
	"%21 = OpTypeStruct %7 %7 %7\n"
	"%23 = OpTypePointer StorageBuffer %21\n"
	"%22 = OpVariable %23 StorageBuffer\n"
	"%24 = OpTypePointer StorageBuffer %7\n"
	"%25 = OpConstant %7 0\n"
	"%26 = OpConstant %7 1\n"
	"%30 = OpConstant %7 2\n"
	"%60 = OpVariable %28 Input\n"
	"%61 = OpVariable %28 Input\n"
	"%62 = OpVariable %18 Input\n"
	"%29 = OpTypePointer Input %7\n"
	"%4 = OpFunction %2 None %3\n"
	"%5 = OpLabel\n"
	"%31 = OpAccessChain %29 %60 %25\n"
	"%32 = OpLoad %7 %31\n"
	"%33 = OpAccessChain %29 %61 %25\n"
	"%34 = OpLoad %7 %33\n"
	"%35 = OpAccessChain %29 %62 %25\n"
	"%36 = OpLoad %7 %35\n"
	"%37 = OpIAdd %7 %32 %34\n"
	"%38 = OpIAdd %7 %37 %36\n"
	"%39 = OpAccessChain %24 %22 %25\n"
	"OpStore %39 %38\n"
	"%40 = OpAccessChain %24 %22 %26\n"
	"OpStore %40 %32\n"
	"%41 = OpAccessChain %24 %22 %30\n"
	"OpStore %41 %34\n"
	"OpReturn\n"
	"OpFunctionEnd\n";

// a GLSL compute shader with `shared` workgroup memory
std::string with_shared(const std::string &shared) {
	return std::string(head) + "layout(local_size_x = 64) in;\nlayout(std430, binding = 0) buffer B { float v[64]; };\n" + shared +
		"void main() { uint i = gl_LocalInvocationIndex; t[i] = v[i]; barrier(); v[i] = t[63u - i]; }\n";
}

// a private array of `length` initialised floats, and a structure holding a
// local array of that length
std::string with_arrays(uint32_t length) {
	std::string values;
	for (uint32_t k = 0; k < length; k++) values += (k ? ", " : "") + std::to_string(k % 7) + ".0";
	const std::string n = std::to_string(length);
	return std::string(head) + "layout(local_size_x = 1) in;\nlayout(std430, binding = 0) buffer B { float v[" + n + "]; };\n"
		"struct S { float a[" + n + "]; float b; };\nfloat g[" + n + "] = float[" + n + "](" + values + ");\n"
		"void main() { float l[" + n + "]; for (int i = 0; i < " + n + "; i++) l[i] = v[i];\n"
		"\tS s = S(l, 1.0); v[0] = s.a[int(v[1])] + g[int(v[2])] + s.b; }\n";
}

TEST(CudaText, KernelHeaderPrologueAndPragmas) {
	run_table({
		// buffers in the order of their bindings, a uniform block by a
		// pointer to constant, push constants by value last, and the
		// built-ins from the thread's indices
		{"kernel", std::string(head) +
			"layout(local_size_x = 64) in;\n"
			"layout(std140, binding = 2) uniform Params { float scale; };\n"
			"layout(std430, binding = 1) buffer Out { float result[]; } dst;\n"
			"layout(std430, binding = 0) readonly buffer In { float values[]; };\n"
			"layout(push_constant) uniform Push { float bias; } pc;\n"
			"void main() { uint i = gl_GlobalInvocationID.x; dst.result[i] = values[i] * scale + pc.bias + float(gl_LocalInvocationIndex); }\n",
			{"extern \"C\" __global__ void compute_main(const float *", ", float *dst, const Params *", ", Push pc) {\n",
				"\tuint3 gl_GlobalInvocationID = make_uint3(blockDim.x * blockIdx.x + threadIdx.x, blockDim.y * blockIdx.y + threadIdx.y, blockDim.z * blockIdx.z + threadIdx.z);\n",
				"\tunsigned int gl_LocalInvocationIndex = (threadIdx.z * blockDim.y + threadIdx.y) * blockDim.x + threadIdx.x;\n"},
			{}, {"#include"}, "#pragma group_size(64, 1, 1)\n"},
		{"a kernel of nothing", std::string(head) + "layout(local_size_x = 2, local_size_y = 3, local_size_z = 4) in;\nvoid main() {}\n",
			{"extern \"C\" __global__ void compute_main() {\n"}, {}, {}, "#pragma group_size(2, 3, 4)\n"},
		// a device function reaching a buffer and a private variable takes
		// them after its own parameters, the buffer as the kernel's pointer
		{"device functions", std::string(head) +
			"layout(local_size_x = 1) in;\n"
			"layout(std430, binding = 0) buffer B { int v[]; } b;\n"
			"int counter = 3;\n"
			"void bump(inout int x) { x += b.v[0] + counter; counter++; }\n"
			"void main() { int y = 1; bump(y); b.v[1] = y + counter; }\n",
			{"__device__ void bump(int &x, int *b, int &counter);\n", "\tint counter = {};\n", ", b, counter);"}},
		// an unrolled loop's pragma line, the loop at its indentation after it
		{"unroll", "#version 450\n#extension GL_EXT_control_flow_attributes : require\nlayout(local_size_x = 1) in;\n"
			"layout(std430, binding = 0) buffer B { float v[16]; };\n"
			"void main() { if (v[0] > 0.0) { [[unroll]] for (int i = 0; i < 4; i++) v[i] += 1.0; } }\n",
			{"\t\t#pragma unroll\n\t\tfor(int i = 0; i < 4; "}},
		{"the length of a runtime array", std::string(head) + "layout(local_size_x = 1) in;\nlayout(binding = 0) buffer B { float v[]; };\nvoid main() { v[0] = float(v.length()); }\n",
			{"unknown ArrayLength"}},
	});
}

TEST(CudaText, OperatorsHelpersAndLayouts) {
	run_table({
		// vector arithmetic through operators written once per shape,
		// swizzles through functions that read their vector once
		{"vectors", std::string(head) +
			"layout(local_size_x = 1) in;\n"
			"layout(std430, binding = 0) buffer B { vec4 a; vec4 b; vec3 c; float d; } s;\n"
			"void main() { s.a = s.a + s.b; s.b = s.b + s.a * 2.0; s.c = clamp(s.c, vec3(0.0), vec3(1.0)) + clamp(s.c.zyx, vec3(0.5), vec3(2.0)); vec2 t = s.c.xy * 2.0; s.a = vec4(t, s.d, 1.0); }\n",
			{"make_float4(t.x, t.y, s->d, 1.0f)", "cu_shuffle_az_ay_ax(s->c)"},
			{"inline __device__ float4 operator+(float4 a, float4 b)", "inline __device__ float3 cu_clamp_float3(float3 a0, float3 a1, float3 a2)"}},
		// padding members place each member at its offset: C puts a float3
		// after a float at 4, std430 at 16
		{"padding", std::string(head) +
			"layout(local_size_x = 1) in;\n"
			"struct P { float a; vec3 b; };\n"
			"layout(std430, binding = 0) buffer B { float x; vec3 y; P p[2]; float z[3]; } s;\n"
			"void main() { s.y = s.p[1].b + vec3(s.x); s.z[2] = s.p[0].a; }\n",
			{"\tfloat x;\n\tunsigned char cu_pad1[12];\n\tfloat3 y;\n", "\tunsigned char cu_pad1[12];\n\tfloat3 b;\n"}},
		// arrays of a stride C does not give hold each element in a structure
		{"std140 arrays", std::string(head) +
			"layout(local_size_x = 1) in;\n"
			"layout(std140, binding = 0) uniform U { float k[4]; };\n"
			"layout(std430, binding = 1) buffer B { float r[4]; };\n"
			"void main() { r[1] = k[2]; }\n",
			{"\tunsigned char cu_pad[12];\n", ".value;"}},
		// a row-major matrix is held as its transpose: read through
		// cu_from_rows, written through cu_to_rows, a column written into
		// the rows, an element with its indices swapped
		{"row-major matrices", std::string(head) +
			"layout(local_size_x = 1) in;\n"
			"layout(std430, binding = 0) buffer B { layout(row_major) mat2x4 m; vec4 v; layout(row_major) mat4 n; } s;\n"
			"void main() { s.v = s.m * s.v.xy + s.n[1] * s.m[0][2]; s.n = s.n * 2.0; s.n[2] = s.v; }\n",
			{"\tfloat2x4 m;\n", "struct float2x4 {\n\tfloat2 cols[4];", "cu_from_rows(s->m)", "s->n = cu_to_rows(", "cu_row_major_store(s->n, 2",
				"s->m.cols[2u].x"}},
		{"a matrix stride C does not give", std::string(head) +
			"layout(local_size_x = 1) in;\n"
			"layout(std430, binding = 0) buffer B { mat3 m; vec3 v; } s;\n"
			"void main() { s.v = s.m * s.v; }\n",
			{"unknown layout (matrix stride 16 where C gives 12) of member m"}},
		// constants: 9 digits, infinities by their bits
		{"constants", std::string(head) +
			"layout(local_size_x = 1) in;\n"
			"layout(std430, binding = 0) buffer B { float f[4]; uint u; int i; };\n"
			"void main() { f[0] = 0.1; f[1] = 1.0 / 0.0; f[2] = uintBitsToFloat(0x7fc00000u) + f[3]; i = int(u) >> 3; }\n",
			{"0.100000001f", "(__builtin_inff())", "(int)(S->u) >> 3"}},
		// a device variable's initialiser takes constant expressions alone:
		// infinities and NaNs by the compilers' built-ins; an array whose
		// elements have higher ids is declared after them
		{"constant arrays of infinities and NaNs, in the order they name each other", constant_arrays,
			{"__device__ const float cu_const50[3u] = {(__builtin_inff()), (-__builtin_inff()), (__builtin_nanf(\"0x0\"))};\n"
			 "__device__ const float cu_const51[3u] = {2.0f, 2.0f, (__builtin_inff())};\n"
			 "__device__ const float cu_const40[2u][3u] = {{cu_const50[0], "}},
		// the floored remainder of each width through that width's floor
		{"remainders of doubles and floats", "#version 450\n#extension GL_ARB_gpu_shader_fp64 : require\n"
			"layout(local_size_x = 1) in;\n"
			"layout(std430, binding = 0) buffer B { dvec2 e; vec2 f; double g; float h; } s;\n"
			"void main() { s.e = mod(s.e, s.e * 3.0); s.f = mod(s.f, vec2(s.h)); s.g = mod(s.g, 2.0); }\n",
			{"inline __device__ double2 _fmod(double2 a, double2 b) { return make_double2(a.x - b.x * floor(a.x / b.x), a.y - b.y * floor(a.y / b.y)); }\n",
				"inline __device__ float2 _fmod(float2 a, float2 b) { return make_float2(a.x - b.x * floorf(a.x / b.x), a.y - b.y * floorf(a.y / b.y)); }\n",
				"inline __device__ double _fmod(double a, double b) { return a - b * floor(a / b); }\n"}},
		// an array's null initializer is its braces; a constant array is
		// copied in, a private one as the kernel's local
		{"array initializers", array_initializers, {"\tfloat _c2a[3u]; cu_copy(_c2a, cu_const41);\n\tfloat _c1e[3u] = {};\n\tfloat _c1f[3u]; cu_copy(_c1f, cu_const40);\n"}},
		// a barrier pair is one __syncthreads(); a memory barrier alone a fence
		{"barriers", std::string(head) +
			"layout(local_size_x = 32) in;\n"
			"shared float t[32];\n"
			"layout(std430, binding = 0) buffer B { float v[32]; };\n"
			"void main() { uint i = gl_LocalInvocationIndex; t[i] = v[i]; memoryBarrierShared(); barrier(); v[i] = t[31u - i]; memoryBarrierBuffer(); v[i] += 1.0; }\n",
			{"__shared__ float t[32u];\n", "__threadfence()"}, {"__syncthreads()"}},
		// atomics on the address of their place; the comparator before the value
		{"atomics", std::string(head) +
			"layout(local_size_x = 1) in;\n"
			"layout(std430, binding = 0) buffer B { uint n; int m; uint c; } s;\n"
			"void main() { atomicAdd(s.n, 1u); atomicMin(s.m, -3); atomicCompSwap(s.c, 5u, 7u); atomicExchange(s.m, 2); }\n",
			{"atomicAdd(&s->n, 1u)", "atomicMin(&s->m, -3)", "atomicCAS(&s->c, 5u, 7u)"}},
		// the scans of the subgroup over the warp; HIP's shuffles have no mask
		{"subgroups", "#version 450\n#extension GL_KHR_shader_subgroup_arithmetic : require\n"
			"layout(local_size_x = 32) in;\n"
			"layout(std430, binding = 0) buffer B { float v[32]; uint u[32]; };\n"
			"void main() { uint i = gl_LocalInvocationIndex; v[i] = subgroupInclusiveAdd(v[i]) + subgroupExclusiveMin(v[i]); u[i] = subgroupMax(u[i]); }\n",
			{"inline __device__ float cu_subgroupInclusiveAdd(float own)", "value = (float)__int_as_float(0x7f800000);"}, {}, {"0xffffffffu"}, "",
			{"__shfl((float)own, (int)l)", "unsigned long long int mask = __ballot(1);"}},
	});
}

// The names the text gives beside the module's: a built-in is a local of
// the kernel by its own name, the locals of a computation and the padding
// members are of the helpers' prefix, which the module's names never take.
TEST(CudaText, NamesTheModuleCannotTake) {
	run_table({
		{"built-ins of one name, a lane mask named m, a member named as padding", module_names,
			{"\tuint3 id = make_uint3(threadIdx.x, threadIdx.y, threadIdx.z);\n", "\tuint3 id_3d = make_uint3(blockIdx.x, blockIdx.y, blockIdx.z);\n",
				"\tuint4 m;\n", "\tunsigned int cu_pad2_;\n\tunsigned char cu_pad2[24];\n"}},
		{"a structure named d copied whole", std::string(head) + "layout(local_size_x = 1) in;\n"
			"struct d { float a; vec4 b; };\nlayout(std430, binding = 0) buffer B { d x; d y[2]; } s;\n"
			"void main() { s.y[1] = s.x; s.y[0] = s.y[1]; }\n",
			{"inline __device__ void cu_copy(d &"}},
	});
}

// What the languages limit is refused naming the limit and its figure, and
// what they do not is written: a block's static shared memory is 48 KiB in
// CUDA, 64 KiB in HIP; arrays of any length are copied and constructed.
TEST(CudaText, LimitsOfTheLanguages) {
	run_table({
		{"48 KiB of workgroup memory", with_shared("shared float t[12288];\n"), {"__shared__ float t[12288u];\n"}},
		{"workgroup memory past CUDA's 48 KiB", with_shared("shared float t[12289];\n"),
			{"unknown workgroup memory of 49156 bytes past CUDA's 48 KiB of shared memory"}, {}, {}, "", {}, {"__shared__ float t[12289u];\n"}},
		{"workgroup memory past HIP's 64 KiB", with_shared("shared float t[16384];\nshared int n;\n"),
			{"unknown workgroup memory of 65540 bytes past CUDA's 48 KiB of shared memory"}, {}, {}, "", {},
			{"unknown workgroup memory of 65540 bytes past HIP's 64 KiB of shared memory"}},
		{"arrays of 300 elements", with_arrays(300), {"\tcu_copy(g, cu_const", "S s = S{{_c"}},
		{"a structure's array past what a constructor spells out", with_arrays(5000), {"unknown array value of more than 4096 elements in a constructor"}},
	});
}

// Cube images: a surface of six faces, its face the third coordinate (of an
// array of cubes, layer * 6 + face as one number), and a layered cube
// texture sampled at the rounded layer. HIP's layered cube surfaces take
// the layer where the level goes, so they fail by name there.
TEST(CudaText, CubeSurfacesAndLayeredCubeTextures) {
	const std::string compute = std::string(head) + "layout(local_size_x = 1) in;\nlayout(std430, binding = 9) buffer B { ivec4 p; vec4 v; } b;\n";
	run_table({
		{"a cube surface read and written", compute + "layout(binding = 0, rgba32f) uniform imageCube faces;\n"
				"void main() { vec4 t = imageLoad(faces, b.p.xyz); imageStore(faces, ivec3(b.p.xy, 5), t * 2.0); }\n",
			{"v = surfCubemapread<float4>(s, x * 16, y, z); ", "surfCubemapwrite(make_float4((float)t.x, (float)t.y, (float)t.z, (float)t.w), s, x * 16, y, z); }\n",
				"cu_read_rgba32f_Cubemap(faces, ", "cu_write_rgba32f_Cubemap(faces, "},
			{}, {}, "", {}, {"surfCubemapread(&v, s, x * 16, y, z); ", "surfCubemapwrite(make_float4((float)t.x, (float)t.y, (float)t.z, (float)t.w), s, x * 16, y, z); }\n"}},
		{"an integer cube surface of one channel", compute + "layout(binding = 0, r32i) uniform iimageCube counts;\n"
				"void main() { imageStore(counts, b.p.xyz, imageLoad(counts, b.p.zyx) + 1); }\n",
			{"surfCubemapread<int>(s, x * 4, y, z)", "surfCubemapwrite((int)t.x, s, x * 4, y, z); }\n"}, {}, {}, "", {},
			{"int v; surfCubemapread(&v, s, x * 4, y, z); ", "surfCubemapwrite((int)t.x, s, x * 4, y, z); }\n"}},
		{"an array of cube surfaces", compute + "layout(binding = 0, rgba8) uniform imageCubeArray cubes;\n"
				"void main() { imageStore(cubes, b.p.xyz, imageLoad(cubes, ivec3(b.p.xy, 13)).zyxw); }\n",
			{"surfCubemapLayeredread<uchar4>(s, x * 4, y, z)", "surfCubemapLayeredwrite(", "cu_read_rgba8_CubemapLayered(cubes, "}, {}, {}, "", {},
			{"unknown storage image of dimension 3 arrayed"}},
		{"a layered cube texture at a level", compute + "layout(binding = 0) uniform samplerCubeArray cubes;\n"
				"void main() { b.v = textureLod(cubes, b.v, 1.5); }\n",
			{"texCubemapLayeredLod", "(cubes, b->v.x, b->v.y, b->v.z, (int)rintf(b->v.w), 1.5f)"}, {}, {}, "",
			{"inline __device__ float4 texCubemapLayeredLod(hipTextureObject_t t, "}},
		{"an integer layered cube texture", compute + "layout(binding = 0) uniform isamplerCubeArray cubes;\n"
				"void main() { b.p = textureLod(cubes, b.v, 0.0); }\n",
			{"texCubemapLayeredLod<int4>(cubes, b->v.x, b->v.y, b->v.z, (int)rintf(b->v.w), 0.0f)"}},
	});
}

} // namespace cuda_backend_test
