// The MSL runner (msl_runner.h) on kernels of its own, whose results C++
// computes here: the built-in ids over several threadgroups, threadgroup
// memory across a barrier, push constants, the SIMD-group functions, stores
// that leave padding alone; and the ways a text can fail to build or to run,
// each of which the runner must tell apart from a run that computes otherwise.
#include "msl/msl_runner.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace msl_runner_test {

template <class T>
std::vector<uint8_t> bytes_of(const std::vector<T> &values) {
	std::vector<uint8_t> ret(values.size() * sizeof(T));
	// The copy is skipped for an empty vector, whose data() may be null, since memcpy must not be
	// given a null pointer even with a size of zero.
	if (!ret.empty()) std::memcpy(ret.data(), values.data(), ret.size());
	return ret;
}

// Threadgroups of 8 by 2 threads, 2 by 2 of them: each thread writes its ids,
// and the value that another thread of its threadgroup left in threadgroup
// memory, plus one that the first thread left, plus the push constant.
const char *const ids_text =
	"#include <metal_stdlib>\n"
	"#include <simd/simd.h>\n"
	"using namespace metal;\n"
	"struct In { int a[64]; };\n"
	"struct Out { uint ids[64 * 8]; int r[64]; };\n"
	"struct PC { int add; };\n"
	"constant bool flip [[function_constant(0)]];\n"
	"[[kernel, max_total_threads_per_threadgroup(16)]]\n"
	"void compute_main(device Out &out [[buffer(0)]],\n"
	"\tconst device In &in [[buffer(1)]],\n"
	"\tconstant PC &pc [[buffer(2)]],\n"
	"\tuint3 gl_GlobalInvocationID [[thread_position_in_grid]],\n"
	"\tuint3 gl_LocalInvocationID [[thread_position_in_threadgroup]],\n"
	"\tuint2 gl_WorkGroupID [[threadgroup_position_in_grid]],\n"
	"\tuint gl_LocalInvocationIndex [[thread_index_in_threadgroup]],\n"
	"\tushort3 size [[threads_per_threadgroup]],\n"
	"\tuint3 count [[threadgroups_per_grid]],\n"
	"\tuint width [[threads_per_grid]]) {\n"
	"\tthreadgroup int s[16];\n"
	"\tthreadgroup int first;\n"
	"\tuint g = gl_GlobalInvocationID.y * width + gl_GlobalInvocationID.x;\n"
	"\ts[gl_LocalInvocationIndex] = in.a[g] * 3;\n"
	"\tif (gl_LocalInvocationIndex == 0u) first = in.a[g];\n"
	"\tthreadgroup_barrier(mem_flags::mem_threadgroup);\n"
	"\tout.r[g] = s[15u - gl_LocalInvocationIndex] + first + pc.add + (flip ? 1 : 0);\n"
	"\tout.ids[g * 8u] = gl_GlobalInvocationID.x; out.ids[g * 8u + 1u] = gl_GlobalInvocationID.y;\n"
	"\tout.ids[g * 8u + 2u] = gl_LocalInvocationID.x; out.ids[g * 8u + 3u] = gl_LocalInvocationID.y;\n"
	"\tout.ids[g * 8u + 4u] = gl_WorkGroupID.x; out.ids[g * 8u + 5u] = gl_WorkGroupID.y;\n"
	"\tout.ids[g * 8u + 6u] = gl_LocalInvocationIndex + gl_LocalInvocationID.z * 100u;\n"
	"\tout.ids[g * 8u + 7u] = uint(size.x) * 1000u + uint(size.y) * 100u + count.x * 10u + count.y + count.z * 10000u;\n"
	"}\n"
	"#pragma group_size(8, 2, 1)\n";

// One input per thread of the 2 by 2 threadgroups of 16 threads, each in -500..499: for example k
// = 1 gives 7919 % 1000 - 500 = 419, and k = 0 gives -500.
const std::vector<int32_t> inputs = [] {
	std::vector<int32_t> a(64);
	for (int32_t k = 0; k < 64; k++) a[k] = (k * 7919) % 1000 - 500;
	return a;
}();
// The push constant, passed as buffer 2, which the text reads as pc.add.
const int32_t add = 1000;

// what ids_text leaves in its output
std::vector<uint8_t> ids_expected() {
	// Eight ids per thread, then one result per thread: 64 * 9 words, or 2304 bytes, the size of
	// struct Out that the "larger than its buffer" case compares with.
	std::vector<uint32_t> out(64 * 9);
	for (uint32_t gy = 0; gy < 2; gy++) {
		for (uint32_t gx = 0; gx < 2; gx++) {
			// Maps a thread's index in its threadgroup to g = y * 16 + x over a grid 16 threads
			// wide: for gx = 1, gy = 0 and index 9, y = 1 and x = 9, so g = 25.
			const auto global = [&](uint32_t index) { return (gy * 2 + index / 8) * 16 + gx * 8 + index % 8; };
			for (uint32_t index = 0; index < 16; index++) {
				const uint32_t g = global(index), lx = index % 8, ly = index / 8;
				// The last id packs size (8, 2), count (2, 2, 1) as the kernel does: 8000 + 200 +
				// 20 + 2 + 10000 = 18222; the index term adds z * 100 with z always 0 here.
				const uint32_t ids[8] = {gx * 8 + lx, gy * 2 + ly, lx, ly, gx, gy, index, 8 * 1000 + 2 * 100 + 2 * 10 + 2 + 10000};
				for (uint32_t k = 0; k < 8; k++) out[g * 8 + k] = ids[k];
				// s holds each thread's input times 3, so reading s[15 - index] gives the mirrored
				// thread's input times 3, plus the input of thread 0 (first), plus add; flip adds
				// nothing because its function constant is built as "= {}", which is false; the
				// cast keeps the bits of a negative sum.
				out[64 * 8 + g] = uint32_t(inputs[global(15 - index)] * 3 + inputs[global(0)] + add);
			}
		}
	}
	return bytes_of(out);
}

// Builds ids_text and variants of it in one call and launches each over the same buffers, checking
// the stage where each stops, a piece of its message, and whether its output matches ids_expected.
TEST(MSLRunner, TellsTextsThatComputeOtherwise) {
	const std::string why = msl_run::absence();
	if (!why.empty()) GTEST_SKIP() << why;
	const std::vector<uint8_t> expected = ids_expected();
	// Buffer 0 starts zeroed at the expected size, buffer 1 holds the inputs, buffer 2 the push
	// constant; each launch starts from its own copy of these.
	const std::vector<std::vector<uint8_t>> given = {std::vector<uint8_t>(expected.size(), 0), bytes_of(inputs), bytes_of(std::vector<int32_t>{add})};

	struct Text {
		const char *what;
		std::vector<std::pair<const char *, const char *>> changes; // of ids_text
		const char *stage; // where it must stop: "build", "launch" or "run" (msl_run::Outcome), "" when it runs
		const char *says; // a piece of the message when it stops
		bool same; // whether it computes what ids_expected says
		const char *entry = "";
		unsigned seconds = 20;
	};
	// clang-format off
	const std::vector<Text> texts = {
		{"as written", {}, "", "", true},
		// the forms of another writer of MSL: the word kernel, a pointer to
		// the output, the group size as a constant
		{"as another writer declares a kernel", {{"[[kernel, max_total_threads_per_threadgroup(16)]]\nvoid compute_main(", "kernel void main0("},
			{"device Out &out", "device Out *out_pointer"}, {"\tthreadgroup int s[16];\n", "\tthreadgroup int s[16];\n\tdevice Out &out = *out_pointer;\n"},
			{"#pragma group_size(8, 2, 1)\n", "constant uint3 gl_WorkGroupSize [[maybe_unused]] = uint3(8u, 2u, 1u);\n"}}, "", "", true},
		{"without the push constant", {{" + pc.add", ""}}, "", "", false},
		{"reading threadgroup memory off by one", {{"s[15u - gl_LocalInvocationIndex]", "s[gl_LocalInvocationIndex ^ 1u]"}}, "", "", false},
		{"with the first thread's value in thread memory", {{"\tthreadgroup int first;\n", "\tint first = 0;\n"}}, "", "", false},
		{"with a barrier that half the threads skip", {{"\tthreadgroup_barrier", "\tif (gl_LocalInvocationIndex < 8u) threadgroup_barrier"}}, "run",
			"8 at threadgroup_barrier, 0 at a SIMD group's barrier (a SIMD-group function, simdgroup_barrier), 8 returned", false},
		{"that never ends", {{"\tthreadgroup_barrier", "\twhile (*(volatile device int *)&in.a[0] != 12345) {}\n\tthreadgroup_barrier"}}, "run",
			"still running after 1 s", false, "", 1},
		{"writing far out of its buffer", {{"out.r[g] =", "out.r[g + (1u << 30)] ="}}, "run", "the kernel was ended by signal", false},
		{"with an output larger than its buffer", {{"int r[64];", "int r[65];"}}, "launch",
			"`device Out &out [[buffer(0)]]` refers to 2308 bytes, where the launch's buffer has 2304", false},
		{"taking a buffer that the launch lacks", {{"[[buffer(2)]]", "[[buffer(3)]]"}}, "launch",
			"`constant PC &pc [[buffer(3)]]` takes a buffer that the launch does not have", false},
		{"not C++", {{"uint g =", "uint g"}}, "build", "k.metal:", false},
		{"taking a texture", {{"\tuint width", "\ttexture2d<float> t [[texture(0)]], uint width"}}, "build",
			"the runner does not model the kernel's parameter `texture2d<float> t [[texture(0)]]`", false},
		{"calling simd_is_helper_thread", {{"\tthreadgroup_barrier", "\tif (simd_is_helper_thread()) first = 1;\n\tthreadgroup_barrier"}}, "build",
			"the runner does not model metal::simd_is_helper_thread()", false},
		{"of another kernel", {}, "build", "the text has no kernel other", false, "other"},
	};
	// clang-format on
	std::vector<msl_run::Text> sources;
	// Each change replaces the first occurrence of its text, in order, so a later change sees what
	// earlier ones inserted; a change that finds nothing is reported and skipped, and the rest of
	// the text is still built.
	for (const Text &t : texts) {
		std::string text = ids_text;
		for (const auto &[from, to] : t.changes) {
			const size_t at = text.find(from);
			if (at == std::string::npos) {
				ADD_FAILURE() << t.what << ": no " << from << " in the text";
				continue;
			}
			text.replace(at, std::strlen(from), to);
		}
		sources.push_back({text, t.entry});
	}
	// All texts go to a single build so that clang runs on several at once; kernels[t] belongs to
	// texts[t].
	const std::vector<msl_run::Kernel> kernels = msl_run::build(sources);
	ASSERT_EQ(kernels.size(), texts.size());
	for (size_t t = 0; t < texts.size(); t++) {
		SCOPED_TRACE(texts[t].what);
		std::vector<std::vector<uint8_t>> got = given;
		msl_run::Launch launch;
		launch.groups[0] = launch.groups[1] = 2;
		EXPECT_TRUE(msl_run::group_size_of(sources[t].text, launch.group));
		for (std::vector<uint8_t> &buffer : got) launch.buffers.push_back(&buffer);
		launch.seconds = texts[t].seconds;
		// A build failure is folded into an Outcome with stage "build", so that one check covers
		// build, launch, run and success.
		const msl_run::Outcome o = kernels[t].ok() ? msl_run::run(kernels[t], launch) : msl_run::Outcome{"build", kernels[t].errors};
		EXPECT_EQ(o.stage, texts[t].stage) << o.error << "\n" << sources[t].text;
		if (!o.ok()) {
			EXPECT_NE(o.error.find(texts[t].says), std::string::npos) << o.error;
			// A text that never ran, or failed part way, must not leave partial writes, including
			// in the output buffer.
			EXPECT_EQ(got, given) << "a launch that fails leaves the buffers as they were";
			continue;
		}
		// Only buffer 0 is compared with the expected bytes; the inputs, declared const device,
		// must come back unchanged either way.
		EXPECT_EQ(got[0] == expected, texts[t].same);
		EXPECT_EQ(got[1], given[1]);
	}
}

// The SIMD-group and quad functions over SIMD groups of 8 lanes in
// threadgroups of 12 threads, whose second SIMD group has 4 lanes.
TEST(MSLRunner, SimdGroupsAreLanesOfTheThreadgroup) {
	// Two threadgroups of 12 threads with SIMD groups 8 lanes wide: lanes 0 to 7 and a second SIMD
	// group of 4 lanes, 8 to 11; each thread writes 10 words.
	const std::string why = msl_run::absence();
	if (!why.empty()) GTEST_SKIP() << why;
	const char *const text =
		"#include <metal_stdlib>\n"
		"using namespace metal;\n"
		"kernel void main0(device uint *out [[buffer(0)]], uint i [[thread_position_in_grid]], ushort lane [[thread_index_in_simdgroup]],\n"
		"\tuint width [[threads_per_simdgroup]], uint simd [[simdgroup_index_in_threadgroup]], uint simds [[simdgroups_per_threadgroup]]) {\n"
		"\tuint v = i * i + 1u;\n"
		"\tdevice uint *o = out + i * 10u;\n"
		"\to[0] = uint(lane) | width << 8 | simd << 16 | simds << 24;\n"
		"\to[1] = simd_sum(v); o[2] = simd_prefix_exclusive_sum(v) ^ simd_prefix_inclusive_product(v) << 16;\n"
		"\to[3] = simd_shuffle_xor(v, ushort(1)) ^ simd_broadcast(v, ushort(2)) << 16;\n"
		"\to[4] = simd_max(v) ^ simd_min(v + 7u) << 8 ^ simd_broadcast_first(v) << 16;\n"
		"\to[5] = simd_shuffle_down(v, ushort(3)) ^ simd_shuffle_up(v, ushort(2)) << 16;\n"
		"\to[6] = uint(simd_all(v > 5u)) | uint(simd_any(v == 2u)) << 1 | uint(simd_is_first()) << 2;\n"
		"\tfloat4 f = simd_sum(float4(float(v), 1.0, 0.5, -1.0));\n"
		"\to[7] = as_type<uint>(f.x + f.y * 3.0 + f.z * 5.0 + f.w * 7.0);\n"
		"\to[8] = uint(ulong(simd_ballot((i & 3u) != 1u))) | uint(ushort(quad_ballot(v > 30u))) << 8 | uint(simd_ballot(v != 2u).all()) << 12 |\n"
		"\t\tuint(quad_ballot(v > 30u).any()) << 13;\n"
		"\to[9] = quad_shuffle_xor(v, ushort(2)) | quad_sum(v) << 12 | uint(quad_is_first()) << 24;\n"
		"}\n";
	const std::vector<msl_run::Kernel> kernels = msl_run::build({{text, ""}});
	ASSERT_EQ(kernels.size(), 1u);
	ASSERT_TRUE(kernels[0].ok()) << kernels[0].errors;
	std::vector<uint8_t> out(24 * 10 * 4, 0);
	msl_run::Launch launch;
	launch.groups[0] = 2;
	launch.group[0] = 12;
	launch.width = 8;
	launch.buffers = {&out};
	const msl_run::Outcome o = msl_run::run(kernels[0], launch);
	ASSERT_TRUE(o.ok()) << o.stage << ": " << o.error;

	std::vector<uint32_t> expected(24 * 10);
	for (uint32_t i = 0; i < 24; i++) {
		// first is the global id of lane 0 of the thread's SIMD group; for i = 21, index is 9,
		// lane 1, first 20 and lanes 4.
		const uint32_t index = i % 12, lane = index % 8, first = i - lane, lanes = index < 8 ? 8 : 4;
		const auto v = [](uint32_t k) { return k * k + 1; };
		// Sums and products wrap modulo 2^32 as uint does in the kernel; before sums the earlier
		// lanes for the exclusive prefix, and product takes the lanes up to this one for the
		// inclusive prefix.
		uint32_t sum = 0, before = 0, product = 1, max = 0, min = ~0u, all = 1, any = 0;
		// Each v is an integer below 2^24 (at most 23 * 23 + 1 = 530), so the float sum is exact
		// and its order cannot change the bits.
		float fsum = 0;
		for (uint32_t k = first; k < first + lanes; k++) {
			sum += v(k);
			if (k < i) before += v(k);
			if (k <= i) product *= v(k);
			max = std::max(max, v(k));
			min = std::min(min, v(k) + 7);
			all &= v(k) > 5;
			any |= v(k) == 2;
			fsum += float(v(k));
		}
		uint32_t ballot = 0, quad_ballot = 0, quad_sum = 0;
		for (uint32_t k = 0; k < lanes; k++) ballot |= uint32_t(((first + k) & 3) != 1) << k;
		for (uint32_t k = 0; k < 4; k++) {
			quad_ballot |= uint32_t(v(i - lane % 4 + k) > 30) << k;
			quad_sum += v(i - lane % 4 + k);
		}
		uint32_t *e = &expected[i * 10];
		// threads_per_simdgroup is the launch's width, 8, even in the SIMD group of 4 lanes, and
		// there are 2 SIMD groups per threadgroup.
		e[0] = lane | 8 << 8 | (index / 8) << 16 | 2 << 24;
		e[1] = sum;
		e[2] = before ^ product << 16;
		// lane ^ 1 and lane 2 stay below 4, so both exist in the 4-lane SIMD group too.
		e[3] = v(first + (lane ^ 1)) ^ v(first + 2) << 16;
		e[4] = max ^ min << 8 ^ v(first) << 16;
		// A shuffle whose source lane falls outside the SIMD group returns the thread's own value:
		// in the 4-lane group, lane 2 shuffled down by 3 reads itself, while shuffled up by 2 it
		// reads i - 2.
		e[5] = v(lane + 3 < lanes ? i + 3 : i) ^ v(lane >= 2 ? i - 2 : i) << 16;
		// v > 5 fails for k = 0, 1 and 2 (v = 1, 2, 5) and v == 2 only for k = 1, so both hold
		// only in the SIMD group with first = 0, and with opposite results.
		e[6] = all | any << 1 | (lane == 0) << 2;
		// f.y sums 1 per lane, f.z 0.5 and f.w -1, so these terms come to lanes * (3 + 2.5 - 7),
		// which is -12 for 8 lanes.
		const float f = fsum + float(lanes) * 3.0f + float(lanes) * 0.5f * 5.0f + -float(lanes) * 7.0f;
		std::memcpy(&e[7], &f, 4);
		// The only v equal to 2 is at i = 1, so the ballot of v != 2 is all set exactly when first
		// is not 0.
		e[8] = ballot | quad_ballot << 8 | uint32_t(first != 0) << 12 | uint32_t(quad_ballot != 0) << 13;
		// first is always a multiple of 4 (0, 8, 12, 20), so quads are aligned groups of 4 global
		// ids and i ^ 2 stays within the thread's quad.
		e[9] = v(i ^ 2) | quad_sum << 12 | uint32_t(lane % 4 == 0) << 24;
	}
	EXPECT_EQ(out, bytes_of(expected));
}

// A vector of three components is stored as three: the fourth word of its 16
// bytes, which the module never writes, keeps what the buffer held; a local
// structure copied whole writes zeros there, whatever the stack held before.
TEST(MSLRunner, StoresLeaveThePaddingOfVectorsOfThree) {
	// Eight float3 of 16 bytes each, a single threadgroup of 8 threads; v holds 0..31 and w is
	// filled with 7.0 to show which words a store writes.
	const std::string why = msl_run::absence();
	if (!why.empty()) GTEST_SKIP() << why;
	const char *const text =
		"#include <metal_stdlib>\n"
		"using namespace metal;\n"
		"struct P { float3 a; };\n"
		"kernel void main0(device float3 *v [[buffer(0)]], device P *w [[buffer(1)]], uint i [[thread_position_in_grid]]) {\n"
		"\tv[i] = v[i].zxy * 2.0;\n"
		"\tP p;\n"
		"\tp.a.xz = float2(float(i), 3.0);\n"
		"\tp.a.y = -1.0;\n"
		"\tw[i] = p;\n"
		"}\n";
	const std::vector<msl_run::Kernel> kernels = msl_run::build({{text, ""}});
	ASSERT_EQ(kernels.size(), 1u);
	ASSERT_TRUE(kernels[0].ok()) << kernels[0].errors;
	std::vector<float> v(8 * 4), w(8 * 4, 7.0f);
	for (size_t k = 0; k < v.size(); k++) v[k] = float(k);
	std::vector<uint8_t> vb = bytes_of(v), wb = bytes_of(w);
	msl_run::Launch launch;
	launch.group[0] = 8;
	launch.buffers = {&vb, &wb};
	const msl_run::Outcome o = msl_run::run(kernels[0], launch);
	ASSERT_TRUE(o.ok()) << o.stage << ": " << o.error;
	// w_expected starts at zero because p is copied whole, so the padding of p.a overwrites the
	// 7.0, and that padding is zero since the local is zeroed.
	std::vector<float> v_expected = v, w_expected(8 * 4, 0.0f);
	for (size_t i = 0; i < 8; i++) {
		const float *x = &v[i * 4];
		// For i = 1 the stored words are {4, 5, 6, 7}, so v[1] becomes {12, 8, 10} and its fourth
		// word keeps 7.
		const float turned[3] = {x[2] * 2, x[0] * 2, x[1] * 2};
		for (int c = 0; c < 3; c++) v_expected[i * 4 + c] = turned[c];
		w_expected[i * 4] = float(i);
		w_expected[i * 4 + 1] = -1.0f;
		w_expected[i * 4 + 2] = 3.0f;
	}
	EXPECT_EQ(vb, bytes_of(v_expected));
	EXPECT_EQ(wb, bytes_of(w_expected));
}

} // namespace msl_runner_test
