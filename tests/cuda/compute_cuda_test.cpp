// What the CUDA and HIP backend's texts compute, judged end to end on the CPU
// over the rows of compute_rows.h. The reference compiler's module of each
// row, and what spirv-opt -O makes of it, are rendered as CUDA ("CU") and as
// HIP; g++ builds each text for the CPU with cuda_cpu.h ahead of it, and
// cuda_runner.h runs it on the row's buffers, a host thread per thread, in
// warps as wide as the CPU Vulkan device's subgroups. It must leave the same
// bytes in every buffer as the row's module did on that device.
//
// The variants of a row that do not compute as its module are listed below,
// each with what goes wrong: such a variant must still go wrong that way,
// and the entry goes when it computes as the module.
#include "cuda/cuda_runner.h"
#include "vulkan/compute_rows.h"
#include "vulkan/compute_runner.h"
#include "vulkan/compute_variants.h"

#include "../shader/listing_fixtures.h"
#include "shader/ShaderSpirv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace compute_cuda_test {

using namespace vulkan_test;
using namespace compute_rows;
using namespace compute_variants;

// The variants that do not compute as their rows' modules (compute_variants.h's
// Expected says how).
// clang-format off
const std::vector<Expected> expected_failures = {
	// The device folds uint(float(p >> 1)) into p >> 1, leaving out the
	// rounding to a float (r[o + 19u])
	{"SignsAndBits", "CU", nullptr, nullptr, "the device folds uint(float(p >> 1)) into p >> 1"},
	{"SignsAndBits", "CU after spirv-opt -O", nullptr, nullptr, "the device folds uint(float(p >> 1)) into p >> 1"},
	{"SignsAndBits", "HIP", nullptr, nullptr, "the device folds uint(float(p >> 1)) into p >> 1"},
	{"SignsAndBits", "HIP after spirv-opt -O", nullptr, nullptr, "the device folds uint(float(p >> 1)) into p >> 1"},
	// The device's modf of -0.0 gives +0.0 in both parts, where SPIR-V's keep
	// the sign, as the text's modff does (w[o + 3u] to w[o + 7u] of i = 7);
	// and it folds the products of z * 9.0 * 0.3 into z * 2.7, which the text
	// rounds twice (w[o + 7u] of i = 19 is one ulp apart), where spirv-opt -O
	// has not folded them already
	{"FrexpAndModf", "CU", nullptr, nullptr, "the device's modf(-0.0) is +0.0"},
	{"FrexpAndModf", "HIP", nullptr, nullptr, "the device's modf(-0.0) is +0.0"},
	{"FrexpAndModf", "CU after spirv-opt -O", nullptr, nullptr, "the device's modf(-0.0) is +0.0"},
	{"FrexpAndModf", "HIP after spirv-opt -O", nullptr, nullptr, "the device's modf(-0.0) is +0.0"},
	{"FrexpAndModfOutArguments", "CU", nullptr, nullptr, "the device's modf(-0.0) is +0.0, and it folds z * 9.0 * 0.3 into one product"},
	{"FrexpAndModfOutArguments", "HIP", nullptr, nullptr, "the device's modf(-0.0) is +0.0, and it folds z * 9.0 * 0.3 into one product"},
	{"FrexpAndModfOutArguments", "CU after spirv-opt -O", nullptr, nullptr, "the device's modf(-0.0) is +0.0"},
	{"FrexpAndModfOutArguments", "HIP after spirv-opt -O", nullptr, nullptr, "the device's modf(-0.0) is +0.0"},
	// a column of three components 16 bytes from the next, or of two 16
	// bytes apart: C's vectors hold the columns of a matrix without gaps
	{"Std430Layout", "CU", "unknown layout (matrix stride 16 where C gives 12) of member m", nullptr, nullptr},
	{"Std430Layout", "CU after spirv-opt -O", "unknown layout (matrix stride 16 where C gives 12) of member m", nullptr, nullptr},
	{"Std430Layout", "HIP", "unknown layout (matrix stride 16 where C gives 12) of member m", nullptr, nullptr},
	{"Std430Layout", "HIP after spirv-opt -O", "unknown layout (matrix stride 16 where C gives 12) of member m", nullptr, nullptr},
	{"Std140Layout", "CU", "unknown layout (matrix stride 16 where C gives 12) of member cm", nullptr, nullptr},
	{"Std140Layout", "CU after spirv-opt -O", "unknown layout (matrix stride 16 where C gives 12) of member cm", nullptr, nullptr},
	{"Std140Layout", "HIP", "unknown layout (matrix stride 16 where C gives 12) of member cm", nullptr, nullptr},
	{"Std140Layout", "HIP after spirv-opt -O", "unknown layout (matrix stride 16 where C gives 12) of member cm", nullptr, nullptr},
	{"Std140Storage", "CU", "unknown layout (matrix stride 16 where C gives 8) of member m", nullptr, nullptr},
	{"Std140Storage", "CU after spirv-opt -O", "unknown layout (matrix stride 16 where C gives 8) of member m", nullptr, nullptr},
	{"Std140Storage", "HIP", "unknown layout (matrix stride 16 where C gives 8) of member m", nullptr, nullptr},
	{"Std140Storage", "HIP after spirv-opt -O", "unknown layout (matrix stride 16 where C gives 8) of member m", nullptr, nullptr},
	{"CompositeParts", "CU", "unknown layout (matrix stride 16 where C gives 12) of member m", nullptr, nullptr},
	{"CompositeParts", "CU after spirv-opt -O", "unknown layout (matrix stride 16 where C gives 12) of member m", nullptr, nullptr},
	{"CompositeParts", "HIP", "unknown layout (matrix stride 16 where C gives 12) of member m", nullptr, nullptr},
	{"CompositeParts", "HIP after spirv-opt -O", "unknown layout (matrix stride 16 where C gives 12) of member m", nullptr, nullptr},
	{"Mat3Storage", "CU", "unknown layout (matrix stride 16 where C gives 12) of member m", nullptr, nullptr},
	{"Mat3Storage", "CU after spirv-opt -O", "unknown layout (matrix stride 16 where C gives 12) of member m", nullptr, nullptr},
	{"Mat3Storage", "HIP", "unknown layout (matrix stride 16 where C gives 12) of member m", nullptr, nullptr},
	{"Mat3Storage", "HIP after spirv-opt -O", "unknown layout (matrix stride 16 where C gives 12) of member m", nullptr, nullptr},
};
// clang-format on

const std::vector<const char *> variants = {"CU", "CU after spirv-opt -O", "HIP", "HIP after spirv-opt -O"};

// the buffers of every row, as compute_glsl_test gives them
std::vector<std::vector<uint8_t>> buffers_of_rows() {
	return {inputs_of(), std::vector<uint8_t>(output_words * 4, 0), block_of(), block_of()};
}

const std::vector<uint32_t> uniform_bindings_of_rows = {2};

// the first differing words of each buffer
std::string differences(const std::vector<std::vector<uint8_t>> &actual, const std::vector<std::vector<uint8_t>> &expected) {
	std::string ret;
	if (actual.size() != expected.size()) ret += std::to_string(actual.size()) + " buffers, not " + std::to_string(expected.size()) + "\n";
	for (size_t b = 0; b < actual.size() && b < expected.size(); b++) {
		if (actual[b].size() != expected[b].size()) ret += "buffer " + std::to_string(b) + " has " + std::to_string(actual[b].size()) + " bytes\n";
		uint32_t count = 0;
		std::string first = first_differences(actual[b], expected[b], "the module's",
			[&](size_t w) { return "buffer " + std::to_string(b) + " word " + std::to_string(w); }, &count);
		if (count) ret += std::to_string(count) + " words of buffer " + std::to_string(b) + " differ:\n" + first;
	}
	return ret;
}

std::string first_line(const std::string &text) {
	return text.substr(0, text.find('\n'));
}

std::string why_not_here() {
	std::string why;
	if (!compute_available(&why)) return why;
	if (!test_tools::have_tool("glslangValidator")) return "glslangValidator missing";
	if (!test_tools::have_tool("spirv-opt")) return "spirv-opt missing";
	return cuda_run::absence();
}

// the warp of the CPU runs: as wide as the device's subgroups
uint32_t warp_of_device() {
	const uint32_t size = compute_device().subgroup_size;
	return size != 0 ? size : 8;
}

// What a module binds, which the kernel's parameters follow: its buffers (of
// the Uniform and StorageBuffer storage classes) by set, then binding, and
// whether it has push constants.
struct Interface {
	std::vector<std::pair<uint32_t, uint32_t>> buffers;
	bool push_constants = false;
};

Interface interface_of(const std::vector<uint32_t> &module) {
	enum : uint32_t { OpVariable = 59, OpDecorate = 71, DecorationBinding = 33, DecorationDescriptorSet = 34 };
	enum : uint32_t { Uniform = 2, PushConstant = 9, StorageBuffer = 12 };
	std::vector<uint32_t> buffers;
	std::vector<std::pair<uint32_t, uint32_t>> set_of, binding_of; // (id, number)
	Interface ret;
	for (size_t at = 5; at < module.size();) {
		const uint32_t opcode = module[at] & 0xffffu, count = module[at] >> 16;
		if (count == 0 || at + count > module.size()) break;
		if (opcode == OpDecorate && count >= 4 && module[at + 2] == DecorationBinding) binding_of.push_back({module[at + 1], module[at + 3]});
		if (opcode == OpDecorate && count >= 4 && module[at + 2] == DecorationDescriptorSet) set_of.push_back({module[at + 1], module[at + 3]});
		if (opcode == OpVariable && count >= 4) {
			const uint32_t storage = module[at + 3];
			if (storage == Uniform || storage == StorageBuffer) buffers.push_back(module[at + 2]);
			if (storage == PushConstant) ret.push_constants = true;
		}
		at += count;
	}
	auto number = [](const std::vector<std::pair<uint32_t, uint32_t>> &of, uint32_t id) {
		for (const auto &pair : of) {
			if (pair.first == id) return pair.second;
		}
		return 0u;
	};
	for (uint32_t id : buffers) ret.buffers.push_back({number(set_of, id), number(binding_of, id)});
	std::sort(ret.buffers.begin(), ret.buffers.end());
	return ret;
}

// A shader of the runner's own, with every kind of binding and most of what
// the rows' texts take (storage buffers, a uniform block, push constants,
// shared memory across a barrier, an atomic, a shuffle and a ballot of the
// subgroup), as a module and as CUDA and HIP texts: the ones that compute as
// the module, and others that compute otherwise or can't run. The runner
// must tell each apart, so that a row's text that computes otherwise can't
// pass.
const char *const runner_glsl =
	"#version 450\n"
	"#extension GL_KHR_shader_subgroup_ballot : require\n"
	"#extension GL_KHR_shader_subgroup_shuffle : require\n"
	"layout(local_size_x = 32) in;\n"
	"layout(std430, binding = 0) readonly buffer In { int a[64]; };\n"
	"layout(std430, binding = 1) buffer Out { int r[64]; uint total; uint ballots[64]; };\n"
	"layout(std140, binding = 2) uniform Block { ivec4 k; };\n"
	"layout(push_constant) uniform P { int add; } pc;\n"
	"shared int s[32];\n"
	"void main() {\n"
	"  uint i = gl_GlobalInvocationID.x, l = gl_LocalInvocationID.x;\n"
	"  s[l] = a[i] * 3;\n"
	"  barrier();\n"
	"  r[i] = s[31u - l] + k[i & 3u] + pc.add + subgroupShuffleXor(a[i], 1u);\n"
	"  atomicAdd(total, uint(a[i] & 15));\n"
	"  uvec4 b = subgroupBallot(a[i] > 0);\n"
	"  if (subgroupElect()) ballots[i / gl_SubgroupSize] = b.x;\n"
	"}\n";

const char *const runner_text =
	"struct In { int a[64]; };\n"
	"struct Out { int r[64]; unsigned total; unsigned ballots[64]; };\n"
	"struct Block { int4 k; };\n"
	"struct P { int add; };\n"
	"extern \"C\" __global__ void compute_main(const In *src, Out *dst, const Block *block, P pc) {\n"
	"\t__shared__ int s[32];\n"
	"\tconst unsigned i = blockIdx.x * blockDim.x + threadIdx.x, l = threadIdx.x;\n"
	"\tconst int k[4] = {block->k.x, block->k.y, block->k.z, block->k.w};\n"
	"\ts[l] = src->a[i] * 3;\n"
	"\t__syncthreads();\n"
	"\tdst->r[i] = s[31u - l] + k[i & 3u] + pc.add + __shfl_xor_sync(0xffffffffu, src->a[i], 1);\n"
	"\tatomicAdd(&dst->total, (unsigned)(src->a[i] & 15));\n"
	"\tconst unsigned b = __ballot_sync(0xffffffffu, src->a[i] > 0);\n"
	"\tif (l % warpSize == 0u) dst->ballots[i / warpSize] = b;\n"
	"}\n"
	"#pragma group_size(32, 1, 1)\n";

// HIP's words for the shuffle and the ballot
const std::vector<std::pair<const char *, const char *>> in_hip = {
	{"__shfl_xor_sync(0xffffffffu, src->a[i], 1)", "__shfl_xor(src->a[i], 1)"},
	{"__ballot_sync(0xffffffffu, src->a[i] > 0)", "(unsigned)__ballot(src->a[i] > 0)"},
};

TEST(ComputeCUDA, RunnerTellsTextsThatComputeOtherwise) {
	const std::string why = why_not_here();
	if (!why.empty()) GTEST_SKIP() << why;
	using D = ComputeDevice;
	if ((compute_device().subgroup_operations & (D::SubgroupBallot | D::SubgroupShuffle)) != (D::SubgroupBallot | D::SubgroupShuffle))
		GTEST_SKIP() << "the device's compute subgroups have no ballots or shuffles";
	std::string errors;
	std::vector<uint32_t> module = reference_spirv(runner_glsl, &errors, "--target-env vulkan1.1");
	ASSERT_FALSE(module.empty()) << errors;
	std::vector<int32_t> a(64);
	for (int32_t k = 0; k < 64; k++) a[k] = (k * 7919) % 1000 - 500;
	const std::vector<std::vector<uint8_t>> given = {to_bytes(a), std::vector<uint8_t>(516, 0), to_bytes(std::vector<int32_t>{5, -6, 70, -80})};
	const std::vector<uint8_t> push = to_bytes(std::vector<int32_t>{1000});
	std::vector<std::vector<uint8_t>> expected = given;
	ComputeOptions options;
	options.uniform_bindings = {2};
	options.push_constants = push;
	ASSERT_TRUE(run_compute(module, expected, 2, 1, 1, &errors, options)) << errors;
	ASSERT_NE(expected[1], given[1]);

	struct Text {
		const char *what;
		bool hip;
		std::vector<std::pair<const char *, const char *>> changes; // of runner_text
		const char *stage; // where it must stop: "build" (g++), "launch" or "run" (cuda_run::Outcome), "" when it runs
		const char *says; // a piece of the message when it stops
		bool same; // whether it computes as the module
		const char *entry = "main";
	};
	// clang-format off
	const std::vector<Text> texts = {
		{"as the module", false, {}, "", "", true},
		{"as the module, in HIP", true, {}, "", "", true},
		{"off by one in the input", false, {{"s[l] = src->a[i]", "s[l] = src->a[(i + 1u) & 63u]"}}, "", "", false},
		{"off by one in the block", false, {{"k[i & 3u]", "k[(i + 1u) & 3u]"}}, "", "", false},
		{"reading shared memory off by one", false, {{"s[31u - l]", "s[(32u - l) & 31u]"}}, "", "", false},
		{"without the push constant", false, {{" + pc.add", ""}}, "", "", false},
		{"shuffling with the lane two away", false, {{"src->a[i], 1)", "src->a[i], 2)"}}, "", "", false},
		{"shuffling with the lane two away, in HIP", true, {{"src->a[i], 1)", "src->a[i], 2)"}}, "", "", false},
		{"a ballot of the other sign", false, {{"src->a[i] > 0)", "src->a[i] < 0)"}}, "", "", false},
		{"a ballot of the other sign, in HIP", true, {{"src->a[i] > 0)", "src->a[i] < 0)"}}, "", "", false},
		// inline PTX, which the runner writes as C++: a special register, and
		// conversions to a half and back that keep the inputs' integers
		{"with inline PTX", false, {{"\ts[l] = src->a[i] * 3;",
			"\tunsigned short h; float back; unsigned lane;\n"
			"\tasm(\"{ cvt.rn.f16.f32 %0, %1; }\" : \"=h\"(h) : \"f\"((float)src->a[i]));\n"
			"\tasm volatile(\"cvt.f32.f16 %0, %1;\" : \"=f\"(back) : \"h\"(h));\n"
			"\tasm(\"mov.u32 %0, %%laneid;\" : \"=r\"(lane));\n"
			"\ts[l] = (int)back * 3 + (int)(lane - l % warpSize);"}}, "", "", true},
		{"with inline PTX that the runner does not know", false, {{"\ts[l] = src->a[i] * 3;",
			"\tunsigned lane; asm(\"bogus.b32 %0, 1;\" : \"=r\"(lane));\n\ts[l] = src->a[i] * 3;"}}, "build", "bogus_b32", false},
		{"in blocks of 16", false, {{"group_size(32, 1, 1)", "group_size(16, 1, 1)"}}, "", "", false},
		{"without the push constants' parameter", false, {{", P pc)", ")"}, {" + pc.add", ""}}, "launch", "takes 3 parameters", false},
		{"with an output larger than its buffer", false, {{"ballots[64]", "ballots[65]"}}, "launch", "parameter 1 is a pointer to 520 bytes", false},
		{"with a barrier that half the threads skip", false, {{"\t__syncthreads();", "\tif (l < 16u) __syncthreads();"}}, "run",
			"16 at __syncthreads, 0 at a warp's barrier (a shuffle, a vote, __syncwarp), 16 returned", false},
		{"with a shuffle that half the lanes skip", false, {{"\t__syncthreads();\n", "\t__syncthreads();\n\tif (l & 1u) return;\n"}}, "run",
			"0 at __syncthreads, 16 at a warp's barrier (a shuffle, a vote, __syncwarp), 16 returned", false},
		{"writing far out of its buffer", false, {{"dst->ballots[i / warpSize]", "dst->ballots[(size_t)(i / warpSize) << 40]"}}, "run", "the kernel was ended by signal", false},
		{"not C++", false, {{"const unsigned b =", "const unsigned b"}}, "build", "error:", false},
		{"of another entry point", false, {}, "build", "compute_other", false, "other"},
	};
	// clang-format on
	std::vector<cuda_run::Text> sources;
	for (const Text &t : texts) {
		std::string text = runner_text;
		std::vector<std::pair<const char *, const char *>> changes = t.changes;
		if (t.hip) changes.insert(changes.begin(), in_hip.begin(), in_hip.end());
		for (const auto &[from, to] : changes) {
			const size_t at = text.find(from);
			if (at == std::string::npos) {
				ADD_FAILURE() << t.what << ": no " << from << " in the text";
				continue;
			}
			text.replace(at, std::strlen(from), to);
		}
		sources.push_back({text, t.hip, t.entry});
	}
	const std::vector<cuda_run::Kernel> kernels = cuda_run::build(sources);
	ASSERT_EQ(kernels.size(), texts.size());
	for (size_t t = 0; t < texts.size(); t++) {
		SCOPED_TRACE(texts[t].what);
		std::vector<std::vector<uint8_t>> got = given;
		cuda_run::Launch launch;
		launch.groups[0] = 2;
		EXPECT_TRUE(cuda_run::group_size_of(sources[t].text, launch.block));
		launch.warp = warp_of_device();
		for (std::vector<uint8_t> &buffer : got) launch.buffers.push_back(&buffer);
		launch.push_constants = push;
		const cuda_run::Outcome o = kernels[t].ok() ? cuda_run::run(kernels[t], launch) : cuda_run::Outcome{"build", kernels[t].errors};
		EXPECT_EQ(o.stage, texts[t].stage) << o.error << "\n" << sources[t].text;
		if (!o.ok()) {
			EXPECT_NE(o.error.find(texts[t].says), std::string::npos) << o.error;
			EXPECT_EQ(got, given) << "a launch that fails leaves the buffers as they were";
			continue;
		}
		EXPECT_EQ(got == expected, texts[t].same) << differences(got, expected);
	}
}

// what became of a variant of a row
struct Variant {
	const Case *row;
	std::string name;
	Known known; // the refusal or the difference expected of it, if any
	const char *failure; // the failure expected of it, or nullptr
	std::string text;
	size_t kernel = 0;
	bool skipped = false; // refused as expected, or not rendered
	const std::vector<std::vector<uint8_t>> *module_buffers = nullptr;
	Interface interface;
	std::string summary;
};

// A variant that failed, with the message: as its entry expects, or a
// failure of the test. The summary says which.
void failed(Variant &v, const std::string &message) {
	if (v.failure != nullptr) {
		EXPECT_NE(message.find(v.failure), std::string::npos) << "fails otherwise than expected (" << v.failure << "):\n" << message << "\n" << v.text;
		v.summary = "known failure: " + first_line(message);
		return;
	}
	ADD_FAILURE() << v.row->name << " as " << v.name << ": " << message << "\n" << v.text;
	v.summary = "FAILS: " + first_line(message);
}

TEST(ComputeCUDA, RowsComputeAsTheirModules) {
	const std::string why = why_not_here();
	if (!why.empty()) GTEST_SKIP() << why;
	// the table names rows and variants that there are
	for (const Expected &e : expected_failures) {
		bool found = false;
		for (const Case &c : cases()) found = found || std::string(c.name) == e.row;
		EXPECT_TRUE(found) << "no row " << e.row;
		EXPECT_TRUE(std::find_if(variants.begin(), variants.end(), [&](const char *v) { return std::string(v) == e.variant; }) != variants.end())
			<< e.variant;
		EXPECT_EQ((e.refusal != nullptr) + (e.failure != nullptr) + (e.difference != nullptr), 1) << e.row << " as " << e.variant;
	}
	ASSERT_TRUE(Vexa::ShaderSpirv::has_format("CU")) << "no CU format";
	ASSERT_TRUE(Vexa::ShaderSpirv::has_format("HIP")) << "no HIP format";
	const auto start = std::chrono::steady_clock::now();
	const uint32_t operations = compute_device().subgroup_operations;
	std::vector<std::vector<std::vector<uint8_t>>> module_buffers;
	module_buffers.reserve(cases().size());
	std::vector<Variant> all;
	std::vector<cuda_run::Text> texts;
	for (const Case &c : cases()) {
		SCOPED_TRACE(c.name);
		if ((operations & c.subgroup) != c.subgroup) {
			std::cout << c.name << ": skipped, the device's compute subgroups lack operations 0x" << std::hex << (c.subgroup & ~operations)
					  << std::dec << "\n";
			continue;
		}
		// subgroup operations are SPIR-V 1.3
		const std::string arguments = c.subgroup != 0 ? "--target-env vulkan1.1" : "";
		std::string errors;
		const std::string source = source_of(c);
		std::vector<uint32_t> reference = reference_spirv(source, &errors, arguments);
		if (reference.empty()) {
			ADD_FAILURE() << errors << "\n" << source;
			continue;
		}
		std::vector<uint32_t> optimized = listing_test::optimize(reference, c.subgroup != 0 ? "vulkan1.1" : "");
		if (optimized.empty()) {
			ADD_FAILURE() << "spirv-opt -O failed";
			continue;
		}
		// the device's run of the row's module, or of the text that spells out
		// what the device computes otherwise
		std::vector<uint32_t> expected_module = reference;
		if (!c.expected_text.empty()) {
			const std::string text = spelled_out(source, c.expected_text);
			expected_module = text.empty() ? std::vector<uint32_t>() : reference_spirv(text, &errors, arguments);
			if (expected_module.empty()) {
				ADD_FAILURE() << errors << "\n" << text;
				continue;
			}
		}
		std::vector<std::vector<uint8_t>> buffers = buffers_of_rows();
		ComputeOptions options;
		options.uniform_bindings = uniform_bindings_of_rows;
		if (!run_compute(expected_module, buffers, groups, 1, 1, &errors, options)) {
			ADD_FAILURE() << errors;
			continue;
		}
		module_buffers.push_back(buffers);

		for (const char *name : variants) {
			SCOPED_TRACE(name);
			Variant v;
			v.row = &c;
			v.name = name;
			v.module_buffers = &module_buffers.back();
			// the table's entry, or what the row itself says of the variant
			v.known = {name, nullptr, nullptr};
			v.failure = nullptr;
			if (const Expected *e = expected_of(expected_failures, c.name, name)) {
				v.known = {name, e->refusal, e->difference};
				v.failure = e->failure;
			} else if (const Known *k = known_of(c, name)) {
				v.known = *k;
			}
			const bool hip = std::strncmp(name, "HIP", 3) == 0;
			const std::vector<uint32_t> &module = std::strstr(name, "spirv-opt") == nullptr ? reference : optimized;
			v.interface = interface_of(module);
			std::unique_ptr<Vexa::ShaderSpirv> spirv(Vexa::ShaderSpirv::get(hip ? "HIP" : "CU"));
			ASSERT_TRUE(spirv != nullptr);
			const listing_test::Rendered rendered = listing_test::render_with(*spirv, module);
			v.text = rendered.text;
			if (refused_as_known(v.known.refusal ? &v.known : nullptr, rendered)) {
				v.skipped = true;
				v.summary = "refused as expected: " + first_line(rendered.errors);
			} else if (!rendered.ok || !rendered.errors.empty()) {
				v.skipped = true;
				failed(v, std::string(rendered.ok ? "rendered with errors: " : "not rendered: ") +
							  listing_test::failure_name(listing_test::failure_of(rendered)) + ": " + rendered.errors);
			} else {
				v.kernel = texts.size();
				texts.push_back({rendered.text, hip, "main"});
			}
			all.push_back(v);
		}
	}

	const auto rendered = std::chrono::steady_clock::now();
	const std::vector<cuda_run::Kernel> kernels = cuda_run::build(texts);
	ASSERT_EQ(kernels.size(), texts.size());
	const auto built = std::chrono::steady_clock::now();
	for (Variant &v : all) {
		if (v.skipped) continue;
		SCOPED_TRACE(std::string(v.row->name) + " as " + v.name);
		const cuda_run::Kernel &kernel = kernels[v.kernel];
		if (!kernel.ok()) {
			failed(v, "g++ refuses the text: " + kernel.errors);
			continue;
		}
		cuda_run::Launch launch;
		if (!cuda_run::group_size_of(v.text, launch.block)) {
			failed(v, "no #pragma group_size in the text");
			continue;
		}
		launch.groups[0] = groups;
		launch.warp = warp_of_device();
		// the buffers that the module binds, in the order of its bindings: the
		// rows' are of set 0, and have no push constants
		std::vector<std::vector<uint8_t>> buffers = buffers_of_rows();
		std::string unknown;
		for (const auto &[set, binding] : v.interface.buffers) {
			if (set != 0 || binding >= buffers.size()) unknown += " (" + std::to_string(set) + ", " + std::to_string(binding) + ")";
			else launch.buffers.push_back(&buffers[binding]);
		}
		if (!unknown.empty() || v.interface.push_constants) {
			failed(v, "the module binds what the rows have no buffers for:" + unknown + (v.interface.push_constants ? " push constants" : ""));
			continue;
		}
		const cuda_run::Outcome o = cuda_run::run(kernel, launch);
		if (!o.ok()) {
			failed(v, "the " + o.stage + " failed: " + o.error);
			continue;
		}
		const bool same = buffers == *v.module_buffers;
		if (v.failure != nullptr) ADD_FAILURE() << "runs now; clear the expected failure (" << v.failure << ")";
		if (differs_as_known(v.known.difference ? &v.known : nullptr, same, v.row->name, v.name)) {
			v.summary = std::string("known difference: ") + v.known.difference;
			continue;
		}
		if (same) {
			v.summary = "computes as the module";
			continue;
		}
		failed(v, "computes otherwise:\n" + differences(buffers, *v.module_buffers));
	}
	// every variant's verdict, a line each, so that the state of the backend
	// stays in sight
	for (const Variant &v : all) std::cout << v.row->name << " as " << v.name << ": " << v.summary << "\n";
	const auto seconds = [](auto from, auto to) { return std::chrono::duration<double>(to - from).count(); };
	std::cout << "the modules' runs and the texts: " << seconds(start, rendered) << " s; g++ on " << texts.size() << " texts: " << seconds(rendered, built)
			  << " s; their launches: " << seconds(built, std::chrono::steady_clock::now()) << " s\n";
}

} // namespace compute_cuda_test
