// The OpenGL runner, judged by the CPU Vulkan device: a shader compiled for
// OpenGL and run on the OpenGL driver must leave the bytes that the same
// shader compiled for Vulkan leaves on the Vulkan device, over the same
// buffers and textures. The driver takes a small module of every classic
// stage, refuses garbage with a message, and a child that crashes or exits
// badly is a failed call naming what happened, after which the test's
// process goes on.
#include "support/tools.h"
#include "vulkan/compute_runner.h"
#include "vulkan/gl_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace gl_runner_test {

using namespace vulkan_test;

using test_tools::have_tool;
using test_tools::reference_module_of;

// skips the test without the OpenGL driver, the Vulkan device or the reference compiler
#define REQUIRE_GL() \
	do { \
		std::string why_; \
		if (!gl_available(&why_)) GTEST_SKIP() << why_; \
		if (!compute_available(&why_)) GTEST_SKIP() << why_; \
		if (!have_tool("glslangValidator")) GTEST_SKIP() << "no glslangValidator"; \
	} while (0)

// the reference compiler's module of the text for OpenGL (-G) or Vulkan (-V)
std::vector<uint32_t> module_of(const std::string &source, const std::string &stage, const char *target) {
	std::string log;
	std::vector<uint32_t> ret = reference_module_of(source, stage, target, &log);
	EXPECT_FALSE(ret.empty()) << log << source;
	return ret;
}

// Every kernel reads binding 0 (a: signed words, u: unsigned ones) and the
// uniform block at binding 2, and writes binding 1, in 2 groups of 32.
const char *const kernel_prelude =
	"#version 450\n"
	"layout(local_size_x = 32) in;\n"
	"layout(std430, binding = 0) readonly buffer In { int a[64]; uint u[64]; };\n"
	"layout(std430, binding = 1) buffer Out { uint r[256]; };\n"
	"layout(std140, binding = 2) uniform Block { vec4 scale; ivec4 offsets; float weights[4]; mat2 m; };\n";

struct Kernel {
	const char *name;
	const char *body;
};

const Kernel kernels[] = {
	{"IntegerOps",
		"void main() {\n"
		"  uint i = gl_GlobalInvocationID.x; int x = a[i]; uint p = u[i];\n"
		"  r[i * 4u] = uint(x / 7) ^ (p % 13u) ^ uint(abs(x) % 5);\n"
		"  r[i * 4u + 1u] = uint(x >> 3) ^ (p >> 5) ^ (p << (i & 31u));\n"
		"  r[i * 4u + 2u] = uint(findMSB(x)) + uint(bitCount(p)) * 64u + bitfieldReverse(p);\n"
		"  r[i * 4u + 3u] = p * 2654435761u + uint(min(x, -3)) + uint(clamp(x, -100, 100));\n"
		"}\n"},
	{"UniformBlock",
		"void main() {\n"
		"  uint i = gl_GlobalInvocationID.x;\n"
		"  vec2 v = m * vec2(float(a[i] & 255), scale.y);\n"
		"  r[i * 4u] = floatBitsToUint(v.x * scale.x + weights[i & 3u]);\n"
		"  r[i * 4u + 1u] = floatBitsToUint(v.y);\n"
		"  r[i * 4u + 2u] = uint(offsets[i & 3u] + a[i]);\n"
		"  r[i * 4u + 3u] = floatBitsToUint(dot(scale, vec4(weights[0], weights[1], weights[2], weights[3])));\n"
		"}\n"},
	{"SharedMemoryAndBarrier",
		"shared uint s[32];\n"
		"shared uint total;\n"
		"void main() {\n"
		"  uint l = gl_LocalInvocationIndex, i = gl_GlobalInvocationID.x;\n"
		"  if (l == 0u) total = 0u;\n"
		"  s[l] = u[i] ^ l;\n"
		"  barrier();\n"
		"  atomicAdd(total, s[31u - l] & 0xffu);\n"
		"  barrier();\n"
		"  r[i * 4u] = s[31u - l]; r[i * 4u + 1u] = total; r[i * 4u + 2u] = s[(l + 1u) & 31u] + s[(l + 31u) & 31u];\n"
		"}\n"},
	{"Loops",
		"void main() {\n"
		"  uint i = gl_GlobalInvocationID.x, n = (u[i] & 1023u) + 1u, steps = 0u;\n"
		"  while (n != 1u && steps < 500u) { n = (n & 1u) != 0u ? 3u * n + 1u : n / 2u; steps++; }\n"
		"  int s = 0;\n"
		"  for (int k = 0; k < 40; k++) {\n"
		"    if ((k & 3) == (int(i) & 3)) continue;\n"
		"    s += a[(i + uint(k)) & 63u] >> (k & 7);\n"
		"    if (s > 100000) break;\n"
		"  }\n"
		"  uint j = 0u; do { j += i + 1u; } while (j < 1000u);\n"
		"  r[i * 4u] = steps; r[i * 4u + 1u] = uint(s); r[i * 4u + 2u] = j;\n"
		"}\n"},
};

// the input words of binding 0: a[] of both signs, then u[]
std::vector<uint8_t> kernel_inputs() {
	std::vector<uint32_t> words(128);
	uint32_t state = 2024u;
	for (uint32_t &word : words) {
		state = state * 1664525u + 1013904223u;
		word = state;
	}
	for (uint32_t k = 0; k < 64; k += 3) words[k] = uint32_t(int32_t(words[k] % 2000u) - 1000);
	return to_bytes(words);
}

// the uniform block (std140, 128 bytes): small floats, which offsets[] reads as their bits
std::vector<uint8_t> kernel_block() {
	std::vector<float> values(32);
	for (uint32_t k = 0; k < values.size(); k++) values[k] = float(int32_t(k * 7u % 23u) - 11) / 4.0f;
	return to_bytes(values);
}

void PrintTo(const Kernel &k, std::ostream *out) {
	*out << k.name;
}

class GLRunnerKernels : public testing::TestWithParam<Kernel> {};

TEST_P(GLRunnerKernels, StorageBufferEqualsTheVulkanRun) {
	REQUIRE_GL();
	const std::string source = std::string(kernel_prelude) + GetParam().body;
	std::vector<uint32_t> gl = module_of(source, "comp", "-G"), vulkan = module_of(source, "comp", "-V");
	ASSERT_FALSE(gl.empty() || vulkan.empty());

	std::vector<std::vector<uint8_t>> expected = {kernel_inputs(), std::vector<uint8_t>(1024, 0), kernel_block()};
	ComputeOptions options;
	options.uniform_bindings = {2};
	std::string error;
	ASSERT_TRUE(run_compute(vulkan, expected, 2, 1, 1, &error, options)) << error;
	std::vector<uint32_t> written = from_bytes<uint32_t>(expected[1]);
	ASSERT_GE(written.size() - size_t(std::count(written.begin(), written.end(), 0u)), 64u) << "the kernel writes too little";

	std::vector<GLBuffer> buffers = {{0, GLBuffer::Storage, kernel_inputs()}, {1, GLBuffer::Storage, std::vector<uint8_t>(1024, 0)},
		{2, GLBuffer::Uniform, kernel_block()}};
	ASSERT_TRUE(gl_run_compute(gl, buffers, {}, 2, 1, 1, &error)) << error;
	for (size_t b = 0; b < buffers.size(); b++) {
		EXPECT_TRUE(buffers[b].bytes == expected[b]) << "binding " << b << " differs";
	}
}

INSTANTIATE_TEST_SUITE_P(Kernels, GLRunnerKernels, testing::ValuesIn(kernels),
	[](const testing::TestParamInfo<Kernel> &info) { return std::string(info.param.name); });

TEST(GLRunner, TexturesSampleAsOnTheVulkanDevice) {
	REQUIRE_GL();
	// the texture's unit in OpenGL is its binding in Vulkan; coordinates fall
	// inside texels (nearest filtering) and past both edges (clamping)
	const std::string source =
		"#version 450\n"
		"layout(local_size_x = 16) in;\n"
		"layout(std430, binding = 0) buffer Out { vec4 r[]; };\n"
		"layout(binding = 3) uniform sampler2D tex;\n"
		"layout(binding = 5) uniform samplerBuffer texels;\n"
		"void main() {\n"
		"  uint i = gl_GlobalInvocationID.x;\n"
		"  vec2 uv = vec2((float(i % 6u) - 0.7) / 4.0, (float(i / 6u) + 0.4) / 2.5);\n"
		"  r[i * 5u] = textureLod(tex, uv, 0.0);\n"
		"  r[i * 5u + 1u] = textureLod(tex, uv, 1.0) + textureLod(tex, uv.yx, 2.0) * 1000.0;\n"
		"  r[i * 5u + 2u] = texelFetch(tex, ivec2(i % 8u, (i / 8u) % 4u), 0);\n"
		"  r[i * 5u + 3u] = texelFetch(tex, ivec2(i % 4u, (i / 4u) % 2u), 1);\n"
		"  r[i * 5u + 4u] = texelFetch(texels, int(i)) + vec4(textureSize(tex, 0), textureSize(tex, 1)) * 100.0 + float(textureSize(texels));\n"
		"}\n";
	std::vector<uint32_t> gl = module_of(source, "comp", "-G"), vulkan = module_of(source, "comp", "-V");
	ASSERT_FALSE(gl.empty() || vulkan.empty());

	// 8 x 4 of three levels, and 16 texels: every component of every texel its own value
	std::vector<ComputeImage> textures = {
		blank_image(3, ComputeImage::CombinedSampler, ComputeImage::Rgba32Float, ComputeImage::View2D, 8, 4, 1, 3),
		blank_image(5, ComputeImage::UniformTexelBuffer, ComputeImage::Rgba32Float, ComputeImage::View2D, 16),
	};
	for (ComputeImage &t : textures) {
		std::vector<float> values(t.data.size() / 4);
		for (size_t k = 0; k < values.size(); k++) values[k] = float(k) * 0.25f + float(t.binding);
		t.data = to_bytes(values);
	}
	const uint32_t invocations = 16, words = invocations * 5 * 4;
	std::vector<std::vector<uint8_t>> expected = {std::vector<uint8_t>(words * 4, 0)};
	std::vector<ComputeImage> images = textures;
	std::string error;
	ASSERT_TRUE(run_compute(vulkan, expected, images, 1, 1, 1, &error)) << error;
	// texelFetch of level 1 at (0, 0), the texel after level 0's 32
	std::vector<float> out = from_bytes<float>(expected[0]);
	ASSERT_EQ(out[12], 32 * 4 * 0.25f + 3);

	std::vector<GLBuffer> buffers = {{0, GLBuffer::Storage, std::vector<uint8_t>(words * 4, 0)}};
	ASSERT_TRUE(gl_run_compute(gl, buffers, textures, 1, 1, 1, &error)) << error;
	std::vector<float> actual = from_bytes<float>(buffers[0].bytes);
	for (uint32_t w = 0; w < words; w++) {
		EXPECT_EQ(actual[w], out[w]) << "invocation " << w / 20 << " result " << w / 4 % 5 << " component " << w % 4;
	}
}

TEST(GLRunner, TakesAModuleOfEveryStage) {
	REQUIRE_GL();
	struct Row {
		GLStage stage;
		const char *extension; // of the file, by which the reference compiler knows the stage
		const char *source;
	};
	const Row rows[] = {
		{GLStage::Vertex, "vert",
			"#version 450\n"
			"layout(location = 0) in vec4 position;\n"
			"layout(location = 0) out vec4 color;\n"
			"void main() { gl_Position = position; color = position * 0.5; }\n"},
		{GLStage::TessControl, "tesc",
			"#version 450\n"
			"layout(vertices = 3) out;\n"
			"void main() {\n"
			"  gl_out[gl_InvocationID].gl_Position = gl_in[gl_InvocationID].gl_Position;\n"
			"  gl_TessLevelOuter[0] = 2.0; gl_TessLevelOuter[1] = 2.0; gl_TessLevelOuter[2] = 2.0; gl_TessLevelInner[0] = 3.0;\n"
			"}\n"},
		{GLStage::TessEvaluation, "tese",
			"#version 450\n"
			"layout(triangles, equal_spacing, ccw) in;\n"
			"void main() {\n"
			"  gl_Position = gl_TessCoord.x * gl_in[0].gl_Position + gl_TessCoord.y * gl_in[1].gl_Position + gl_TessCoord.z * gl_in[2].gl_Position;\n"
			"}\n"},
		{GLStage::Geometry, "geom",
			"#version 450\n"
			"layout(triangles) in;\n"
			"layout(line_strip, max_vertices = 4) out;\n"
			"void main() {\n"
			"  for (int k = 0; k < 4; k++) { gl_Position = gl_in[k % 3].gl_Position; EmitVertex(); }\n"
			"  EndPrimitive();\n"
			"}\n"},
		{GLStage::Fragment, "frag",
			"#version 450\n"
			"layout(location = 0) in vec4 color;\n"
			"layout(location = 0) out vec4 result;\n"
			"layout(binding = 1) uniform sampler2D tex;\n"
			"void main() { result = color * texture(tex, color.xy); }\n"},
		{GLStage::Compute, "comp",
			"#version 450\n"
			"layout(local_size_x = 8) in;\n"
			"layout(std430, binding = 0) buffer B { uint data[]; };\n"
			"void main() { data[gl_GlobalInvocationID.x] *= 2u; }\n"},
	};
	std::string error;
	for (const Row &row : rows) {
		EXPECT_TRUE(gl_accepts(module_of(row.source, row.extension, "-G"), row.stage, "main", &error)) << row.extension << ": " << error;
	}
	// the entry point must be of the stage asked, and of the name asked
	std::vector<uint32_t> vertex = module_of(rows[0].source, "vert", "-G");
	EXPECT_FALSE(gl_accepts(vertex, GLStage::Fragment, "main", &error));
	EXPECT_NE(error.find("fragment entry point 'main'"), std::string::npos) << error;
	EXPECT_FALSE(gl_accepts(vertex, GLStage::Vertex, "absent", &error));
	EXPECT_NE(error.find("vertex entry point 'absent'"), std::string::npos) << error;
}

TEST(GLRunner, RefusesGarbageWithAMessage) {
	REQUIRE_GL();
	struct Row {
		std::vector<uint32_t> words;
		const char *message;
	};
	const Row rows[] = {
		{{0xdeadbeefu, 0x00010000u, 0u, 10u, 0u, 1u, 2u, 3u}, "0xdeadbeef, not with SPIR-V's magic number"},
		{{0x07230203u}, "1 words, less than a SPIR-V header"},
		// a header and no instruction the driver can read: the driver's own message
		{{0x07230203u, 0x00010000u, 0u, 10u, 0u, 0xffffffffu, 0xffffffffu}, "'main'"},
	};
	for (const Row &row : rows) {
		std::string error;
		EXPECT_FALSE(gl_accepts(row.words, GLStage::Compute, "main", &error)) << row.message;
		EXPECT_NE(error.find(row.message), std::string::npos) << error;
	}
}

// Clears the children's fault when the test ends, whatever way it ends.
struct FaultOfChildren {
	FaultOfChildren(int signal, int exit_status) { gl_fault_children_for_test(signal, exit_status); }
	~FaultOfChildren() { gl_fault_children_for_test(0, 0); }
	FaultOfChildren(const FaultOfChildren &) = delete;
	FaultOfChildren &operator=(const FaultOfChildren &) = delete;
};

TEST(GLRunner, AChildThatDiesIsAFailedCallNamingWhy) {
	REQUIRE_GL();
	std::vector<uint32_t> module = module_of(
		"#version 450\n"
		"layout(local_size_x = 8) in;\n"
		"layout(std430, binding = 0) buffer B { uint data[]; };\n"
		"void main() { data[gl_GlobalInvocationID.x] += gl_GlobalInvocationID.x; }\n",
		"comp", "-G");
	struct Row {
		int signal, exit_status;
		const char *message;
	};
	const Row rows[] = {
		{SIGSEGV, 0, "died by SIGSEGV"},
		{SIGABRT, 0, "died by SIGABRT"},
		{0, 3, "exited with status 3 without answering"},
	};
	std::vector<GLBuffer> buffers = {{0, GLBuffer::Storage, to_bytes(std::vector<uint32_t>(8, 100))}};
	for (const Row &row : rows) {
		FaultOfChildren fault(row.signal, row.exit_status);
		std::string error;
		EXPECT_FALSE(gl_accepts(module, GLStage::Compute, "main", &error));
		EXPECT_NE(error.find(row.message), std::string::npos) << error;
		EXPECT_FALSE(gl_run_compute(module, buffers, {}, 1, 1, 1, &error));
		EXPECT_NE(error.find(row.message), std::string::npos) << error;
		EXPECT_EQ(from_bytes<uint32_t>(buffers[0].bytes), std::vector<uint32_t>(8, 100)) << "a failed run leaves the buffers";
	}
	// and the next run, of a child that does not fault, computes
	std::string error;
	ASSERT_TRUE(gl_run_compute(module, buffers, {}, 1, 1, 1, &error)) << error;
	EXPECT_EQ(from_bytes<uint32_t>(buffers[0].bytes), (std::vector<uint32_t>{100, 101, 102, 103, 104, 105, 106, 107}));
}

TEST(GLRunner, TheDriverCrashingIsAFailedCall) {
	REQUIRE_GL();
	// The driver dies on these modules instead of refusing them: a fragment
	// shader that reads barycentrics, when it is specialized, and a Vulkan
	// module that reads push constants, when it runs.
	std::vector<uint32_t> barycentrics = module_of(
		"#version 450\n"
		"#extension GL_EXT_fragment_shader_barycentric : require\n"
		"layout(location = 0) out vec4 color;\n"
		"void main() { color = vec4(gl_BaryCoordEXT, 1.0); }\n",
		"frag", "-G");
	std::string error;
	EXPECT_FALSE(gl_accepts(barycentrics, GLStage::Fragment, "main", &error));
	EXPECT_NE(error.find("SIGSEGV"), std::string::npos) << error;

	std::vector<uint32_t> push_constants = module_of(
		"#version 450\n"
		"layout(local_size_x = 4) in;\n"
		"layout(push_constant) uniform P { uint k; } p;\n"
		"layout(std430, binding = 0) buffer B { uint data[]; };\n"
		"void main() { data[gl_GlobalInvocationID.x] = gl_GlobalInvocationID.x * p.k; }\n",
		"comp", "-V");
	std::vector<GLBuffer> buffers = {{0, GLBuffer::Storage, std::vector<uint8_t>(16, 0)}};
	EXPECT_FALSE(gl_run_compute(push_constants, buffers, {}, 1, 1, 1, &error));
	EXPECT_NE(error.find("SIGSEGV"), std::string::npos) << error;
}

TEST(GLRunner, ResourcesThatDoNotFitTheModuleAreRefused) {
	REQUIRE_GL();
	std::vector<uint32_t> module = module_of(
		"#version 450\n"
		"layout(local_size_x = 1) in;\n"
		"layout(std430, binding = 0) buffer B { uint data[]; };\n"
		"layout(std140, binding = 1) uniform U { uvec4 a; uvec4 b; };\n"
		"void main() { data[0] = a.x + b.y; }\n",
		"comp", "-G");
	const GLBuffer storage = {0, GLBuffer::Storage, std::vector<uint8_t>(16, 0)}, uniform = {1, GLBuffer::Uniform, std::vector<uint8_t>(32, 0)};
	ComputeImage short_data = blank_image(0, ComputeImage::CombinedSampler, ComputeImage::Rgba32Float, ComputeImage::View2D, 4, 4);
	short_data.data.resize(16);
	struct Row {
		std::vector<GLBuffer> buffers;
		std::vector<ComputeImage> textures;
		const char *message;
	};
	const Row rows[] = {
		// told before the driver sees the module
		{{storage, uniform, storage}, {}, "storage buffer binding 0 is given twice"},
		{{storage, uniform}, {blank_image(0, ComputeImage::StorageImage, ComputeImage::R32Uint, ComputeImage::View2D, 4, 4)},
			"the kinds the runner makes"},
		{{storage, uniform}, {short_data}, "has 16 bytes of data, and its extent and levels 256"},
		{{storage, uniform}, {blank_image(2, ComputeImage::CombinedSampler, ComputeImage::R32Float, ComputeImage::View2D, 4, 4, 1, 4)},
			"of 4 levels: not a texture the runner makes"},
		// told by the program's blocks
		{{uniform}, {}, "reads a storage block at binding 0, and the run gives no storage buffer there"},
		{{{0, GLBuffer::Uniform, std::vector<uint8_t>(16, 0)}, uniform}, {}, "no storage buffer there"},
		{{storage, {1, GLBuffer::Uniform, std::vector<uint8_t>(16, 0)}}, {}, "uniform block at binding 1 of 32 bytes, and the run's buffer has 16"},
	};
	for (const Row &row : rows) {
		std::vector<GLBuffer> buffers = row.buffers;
		std::string error;
		EXPECT_FALSE(gl_run_compute(module, buffers, row.textures, 1, 1, 1, &error));
		EXPECT_NE(error.find(row.message), std::string::npos) << error;
	}
	// and the buffers that fit
	std::vector<GLBuffer> buffers = {storage, uniform};
	buffers[1].bytes[0] = 40;
	buffers[1].bytes[20] = 2;
	std::string error;
	ASSERT_TRUE(gl_run_compute(module, buffers, {}, 1, 1, 1, &error)) << error;
	EXPECT_EQ(from_bytes<uint32_t>(buffers[0].bytes)[0], 42u);
}

} // namespace gl_runner_test
