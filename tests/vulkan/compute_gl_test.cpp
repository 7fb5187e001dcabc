// What the OpenGL SPIR-V output computes, judged on the CPU OpenGL driver.
//
// Every row of compute_rows.h: the reference compiler's Vulkan module of the
// row, and what spirv-opt -O makes of it, are rewritten for OpenGL (in this
// process), pass the checks of gl_fixtures.h (the driver's own verdict is its
// run) and run on the OpenGL driver over the row's buffers: each buffer must
// hold the bytes that the same module leaves on the CPU Vulkan device. The rows of subgroups are SPIR-V 1.3, which
// OpenGL has not: the rewrite refuses them by name. A row may name the GL_SPV
// variants known to fail or to compute otherwise, as compute_glsl_test reads
// them.
//
// The resources that OpenGL binds otherwise than Vulkan have rows of their
// own: separate textures and samplers, texel buffers, a sampler of two
// textures, push constants, two descriptor sets. Each is a compute shader in
// Vulkan GLSL and the same shader in combined form, which the reference
// compiler makes into an OpenGL module (-G). The rewritten Vulkan module (and
// its spirv-opt -O form) and the OpenGL module run on the OpenGL driver over
// the same buffers and textures, at the bindings that the pragma lines of the
// rewrite give, and must leave the same bytes.
#include "backends/gl_fixtures.h"
#include "vulkan/compute_rows.h"
#include "vulkan/compute_runner.h"
#include "vulkan/gl_runner.h"

#include "../shader/listing_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace compute_gl_test {

using namespace vulkan_test;

// skips the test without the drivers or the tools it needs
#define REQUIRE_DRIVERS() \
	do { \
		std::string why_; \
		if (!gl_test::have_tools() || !gl_test::have_tool("spirv-opt")) GTEST_SKIP() << "glslangValidator or spirv-tools missing"; \
		if (!compute_available(&why_)) GTEST_SKIP() << why_; \
		if (!gl_available(&why_)) GTEST_SKIP() << why_; \
	} while (0)

// the first differing words of each buffer
std::string differences(const std::vector<GLBuffer> &actual, const std::vector<GLBuffer> &expected) {
	std::string ret;
	for (size_t b = 0; b < actual.size() && b < expected.size(); b++) {
		std::vector<uint32_t> x = from_bytes<uint32_t>(actual[b].bytes), y = from_bytes<uint32_t>(expected[b].bytes);
		uint32_t reported = 0;
		for (size_t w = 0; w < x.size() && w < y.size() && reported < 8; w++) {
			if (x[w] == y[w]) continue;
			char line[160];
			std::snprintf(line, sizeof(line), "binding %u word %zu: 0x%08x, the reference 0x%08x\n", actual[b].binding, w, x[w], y[w]);
			ret += line;
			reported++;
		}
	}
	return ret;
}

bool same_bytes(const std::vector<GLBuffer> &actual, const std::vector<GLBuffer> &expected) {
	if (actual.size() != expected.size()) return false;
	for (size_t b = 0; b < actual.size(); b++) {
		if (actual[b].bytes != expected[b].bytes) return false;
	}
	return true;
}

size_t nonzero_words(const std::vector<uint8_t> &bytes) {
	std::vector<uint32_t> words = from_bytes<uint32_t>(bytes);
	return words.size() - size_t(std::count(words.begin(), words.end(), 0u));
}

// The rows of compute_rows.h

using compute_rows::Case;

class ComputeGL : public testing::TestWithParam<Case> {};

TEST_P(ComputeGL, RewrittenModuleComputesAsOnVulkan) {
	const Case &c = GetParam();
	REQUIRE_DRIVERS();
	// subgroup operations are SPIR-V 1.3
	std::string arguments = c.subgroup != 0 ? "--target-env vulkan1.1" : "";
	std::string errors;
	std::string source = compute_rows::source_of(c);
	std::vector<uint32_t> reference = reference_spirv(source, &errors, arguments);
	ASSERT_FALSE(reference.empty()) << errors << "\n" << source;
	std::vector<uint32_t> optimized = listing_test::optimize(reference, c.subgroup != 0 ? "vulkan1.1" : "");
	ASSERT_FALSE(optimized.empty());

	for (const std::vector<uint32_t> *module : {&reference, &optimized}) {
		std::string variant = std::string("GL_SPV") + (module == &optimized ? " after spirv-opt -O" : "");
		SCOPED_TRACE(variant);
		gl_test::Rewritten gl = gl_test::rewrite(*module);
		if (c.subgroup != 0) {
			EXPECT_FALSE(gl.ok) << "OpenGL takes subgroups now: run the row";
			EXPECT_NE(gl.errors.find("ShaderSpirvGL::load(): unknown "), std::string::npos) << gl.errors;
			EXPECT_NE(gl.errors.find(" of SPIR-V 1.3\n"), std::string::npos) << gl.errors;
			continue;
		}
		const compute_rows::Known *known = compute_rows::known_of(c, variant);
		if (known != nullptr && known->refusal != nullptr) {
			EXPECT_FALSE(gl.ok) << "rewrites now; compare what it computes";
			EXPECT_NE(gl.errors.find(known->refusal), std::string::npos) << gl.errors;
			continue;
		}
		ASSERT_TRUE(gl.ok) << gl.errors;
		EXPECT_EQ(gl.errors, "");
		// the rows bind no samplers, push constants or other sets
		EXPECT_EQ(gl.pragmas, "");
		EXPECT_EQ(gl_test::check_gl_module(gl.words, "comp", nullptr, false), "");

		// the buffers of the rows, binding 2 a uniform buffer
		std::vector<GLBuffer> expected = {{0, GLBuffer::Storage, compute_rows::inputs_of()},
			{1, GLBuffer::Storage, std::vector<uint8_t>(compute_rows::output_words * 4, 0)}, {2, GLBuffer::Uniform, compute_rows::block_of()},
			{3, GLBuffer::Storage, compute_rows::block_of()}};
		std::vector<GLBuffer> actual = expected;
		std::vector<std::vector<uint8_t>> vulkan_buffers;
		for (const GLBuffer &b : expected) vulkan_buffers.push_back(b.bytes);
		ComputeOptions options;
		options.uniform_bindings = {2};
		ASSERT_TRUE(run_compute(*module, vulkan_buffers, compute_rows::groups, 1, 1, &errors, options)) << errors;
		for (size_t b = 0; b < expected.size(); b++) expected[b].bytes = vulkan_buffers[b];
		// the row writes its outputs, so that it can't pass by writing nothing
		ASSERT_GE(nonzero_words(expected[1].bytes), 64u);

		ASSERT_TRUE(gl_run_compute(gl.words, actual, {}, compute_rows::groups, 1, 1, &errors)) << errors;
		if (known != nullptr && known->difference != nullptr) {
			EXPECT_FALSE(same_bytes(actual, expected)) << "computes as on Vulkan now; clear the known difference";
			std::cout << c.name << " as " << variant << ": known difference: " << known->difference << "\n";
			continue;
		}
		EXPECT_TRUE(same_bytes(actual, expected)) << differences(actual, expected);
	}
}

INSTANTIATE_TEST_SUITE_P(Rows, ComputeGL, testing::ValuesIn(compute_rows::cases()),
	[](const testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

// The rows of bindings: the same shader with separate textures and samplers
// (Vulkan) and in combined form (OpenGL)

using I = ComputeImage;

// a resource that a row reads, by the name that the pragma lines give it
struct Input {
	enum Kind { Storage, Uniform, Push, Texture, TexelBuffer };
	const char *name;
	Kind kind;
	uint32_t binding; // in its set of the Vulkan form; none of push constants
	uint32_t size;    // the bytes of a buffer, the width of a texture or texel buffer
	I::Format format = I::Rgba32Float;
	uint32_t levels = 1; // of a texture, whose height is its width
};

struct BindingRow {
	const char *name;
	const char *vulkan;  // the declarations of the Vulkan form
	const char *gl;      // the same in combined form, at the bindings of the pragma lines
	const char *body;    // of both: COMBINE(type, texture, sampler) is the combination, and
	                     // functions take TEXTURE_PARAMETERS and TEXTURE_ARGUMENTS
	const char *pragmas; // the rewrite's pragma lines
	std::vector<Input> inputs;
};

// Both forms write Out at binding 0 of set 0, from 32 invocations
const char *const vulkan_prelude =
	"#version 450\n"
	"#extension GL_EXT_samplerless_texture_functions : require\n"
	"#define COMBINE(type, t, s) type(t, s)\n"
	"#define TEXTURE_PARAMETERS(combined, texture, t, s) texture t, sampler s\n"
	"#define TEXTURE_ARGUMENTS(t, s) t, s\n"
	"layout(local_size_x = 32) in;\n"
	"layout(std430, binding = 0) buffer Out { vec4 r[32]; ivec4 n[32]; } o;\n";
const char *const gl_prelude =
	"#version 450\n"
	"#define COMBINE(type, t, s) t\n"
	"#define TEXTURE_PARAMETERS(combined, texture, t, s) combined t\n"
	"#define TEXTURE_ARGUMENTS(t, s) t\n"
	"layout(local_size_x = 32) in;\n"
	"layout(std430, binding = 0) buffer Out { vec4 r[32]; ivec4 n[32]; } o;\n";
const size_t out_bytes = 32 * 16 * 2;

const BindingRow binding_rows[] = {
	// a texture read with its sampler at every level, and read alone
	// (fetches and size queries, of the texture and of its combination); an
	// integer texture that only fetches read
	{"SeparateTextureAndSampler",
		"layout(binding = 1) uniform texture2D tex;\n"
		"layout(binding = 2) uniform utexture2D counts;\n"
		"layout(binding = 0) uniform sampler smp;\n",
		"layout(binding = 1) uniform sampler2D tex;\n"
		"layout(binding = 2) uniform usampler2D counts;\n",
		"void main() {\n"
		"  uint i = gl_LocalInvocationIndex; int lod = int(i & 3u);\n"
		"  ivec2 size = textureSize(tex, lod), p = ivec2(i * 5u, i * 3u) % size;\n"
		"  vec2 uv = (vec2(p) + 0.5) / vec2(size);\n"
		"  o.r[i] = textureLod(COMBINE(sampler2D, tex, smp), uv, float(lod) + 0.25) + texelFetch(tex, p, lod) * 2.0;\n"
		"  uvec4 c = texelFetch(counts, ivec2(i & 3u, i >> 3u), 0);\n"
		"  o.n[i] = ivec4(size * 16 + textureSize(COMBINE(sampler2D, tex, smp), 3 - lod), textureQueryLevels(tex), int(c.x ^ c.w));\n"
		"}\n",
		"#pragma sampler(1, 0)\n",
		{{"tex", Input::Texture, 1, 8, I::Rgba32Float, 4}, {"counts", Input::Texture, 2, 4, I::Rgba32Uint}}},
	// texel buffers, fetched and sized
	{"TexelBuffers",
		"layout(binding = 3) uniform textureBuffer values;\n"
		"layout(binding = 5) uniform itextureBuffer words;\n",
		"layout(binding = 3) uniform samplerBuffer values;\n"
		"layout(binding = 5) uniform isamplerBuffer words;\n",
		"void main() {\n"
		"  uint i = gl_LocalInvocationIndex;\n"
		"  o.r[i] = texelFetch(values, int(i * 7u) % textureSize(values)) - texelFetch(values, int(i));\n"
		"  o.n[i] = texelFetch(words, int(i)) + ivec4(textureSize(words), textureSize(values), 1, 2);\n"
		"}\n",
		"",
		{{"values", Input::TexelBuffer, 3, 40}, {"words", Input::TexelBuffer, 5, 32, I::Rgba32Sint}}},
	// one sampler of two textures of other formats, in main and through a
	// function of a texture and a sampler
	{"OneSamplerOfTwoTextures",
		"layout(binding = 4) uniform texture2D a;\n"
		"layout(binding = 6) uniform texture2D b;\n"
		"layout(binding = 1) uniform sampler smp;\n",
		"layout(binding = 4) uniform sampler2D a;\n"
		"layout(binding = 6) uniform sampler2D b;\n",
		"vec4 at(TEXTURE_PARAMETERS(sampler2D, texture2D, t, s), uint i) {\n"
		"  return textureLod(COMBINE(sampler2D, t, s), vec2(float(i & 7u), float(i >> 3u)) / 8.0 + 0.0625, float(i & 1u));\n"
		"}\n"
		"void main() {\n"
		"  uint i = gl_LocalInvocationIndex; vec2 uv = vec2(float(i & 3u), float(i >> 2u)) * 0.125 + 0.0625;\n"
		"  o.r[i] = textureLod(COMBINE(sampler2D, b, smp), uv, 0.0) * 256.0 + textureLod(COMBINE(sampler2D, a, smp), uv.yx, 1.0);\n"
		"  vec4 x = at(TEXTURE_ARGUMENTS(a, smp), i), y = at(TEXTURE_ARGUMENTS(b, smp), i + 1u);\n"
		"  o.n[i] = ivec4(x * 64.0) + ivec4(y * 255.0) * 4096;\n"
		"}\n",
		"#pragma sampler(6, 1)\n#pragma sampler(4, 1)\n",
		{{"a", Input::Texture, 4, 8, I::Rgba32Float, 2}, {"b", Input::Texture, 6, 8, I::Rgba8Unorm}}},
	// a push-constant block (of the same offsets in std430 and std140) beside
	// a uniform block: the uniform block after it
	{"PushConstants",
		"layout(binding = 0) uniform U { vec4 k; } u;\n"
		"layout(push_constant) uniform P { vec4 scale; ivec4 offsets; mat2x4 m; uint mask; } pc;\n",
		"layout(std140, binding = 0) uniform U { vec4 k; } u;\n"
		"layout(std140, binding = 1) uniform P { vec4 scale; ivec4 offsets; mat2x4 m; uint mask; } pc;\n",
		"void main() {\n"
		"  uint i = gl_LocalInvocationIndex;\n"
		"  o.r[i] = pc.scale * float(i) + u.k + pc.m * vec2(float(i & 3u), -1.0);\n"
		"  o.n[i] = pc.offsets + ivec4(pc.mask ^ i);\n"
		"}\n",
		"#pragma uniform(pc, 1)\n",
		{{"u", Input::Uniform, 0, 16}, {"pc", Input::Push, 0, 80}}},
	// set 1 holds bindings that set 0 holds in every namespace: its uniform
	// block, storage block and texture move
	{"TwoDescriptorSets",
		"layout(set = 0, binding = 1) uniform A { vec4 x; } a;\n"
		"layout(set = 1, binding = 1) uniform B { vec4 y; } b;\n"
		"layout(set = 1, binding = 0) readonly buffer Extra { vec4 e[32]; } extra;\n"
		"layout(set = 0, binding = 0) uniform texture2D t0;\n"
		"layout(set = 1, binding = 0) uniform texture2D t1;\n"
		"layout(set = 1, binding = 2) uniform sampler smp;\n",
		"layout(std140, binding = 1) uniform A { vec4 x; } a;\n"
		"layout(std140, binding = 2) uniform B { vec4 y; } b;\n"
		"layout(std430, binding = 1) readonly buffer Extra { vec4 e[32]; } extra;\n"
		"layout(binding = 0) uniform sampler2D t0;\n"
		"layout(binding = 1) uniform sampler2D t1;\n",
		"void main() {\n"
		"  uint i = gl_LocalInvocationIndex; vec2 uv = vec2(float(i & 3u), float(i >> 2u)) * 0.125 + 0.0625;\n"
		"  o.r[i] = a.x + b.y * 2.0 + extra.e[31u - i] + textureLod(COMBINE(sampler2D, t0, smp), uv, 0.0);\n"
		"  o.n[i] = ivec4(textureLod(COMBINE(sampler2D, t1, smp), uv.yx, 0.0) * 64.0) + textureSize(t1, 0).x;\n"
		"}\n",
		"#pragma sampler(0, 2)\n#pragma sampler(1, 2)\n#pragma texture(t1, 1)\n#pragma uniform(extra, 1)\n#pragma uniform(b, 2)\n",
		{{"a", Input::Uniform, 1, 16}, {"b", Input::Uniform, 1, 16}, {"extra", Input::Storage, 0, 512}, {"t0", Input::Texture, 0, 4},
			{"t1", Input::Texture, 0, 8}}},
};

void PrintTo(const BindingRow &row, std::ostream *out) {
	*out << row.name;
}

// bytes of a seed: floats of sixty-fourths between -16 and 16 (integer
// textures keep the low byte of each word)
std::vector<uint8_t> bytes_of(size_t size, uint32_t seed) {
	std::vector<float> values(size / 4);
	uint32_t state = seed * 2654435761u + 12345u;
	for (float &value : values) {
		state = state * 1664525u + 1013904223u;
		value = float(int32_t((state >> 8) % 2001u) - 1000) / 64.0f;
	}
	return to_bytes(values);
}

// The buffers and textures of a row at the bindings that the pragma lines give
// the moved ones, in the order of its inputs; Out first
bool resources_of(const BindingRow &row, const std::string &pragmas, std::vector<GLBuffer> &buffers, std::vector<I> &textures, std::string &error) {
	std::map<std::string, uint32_t> moved;
	static const std::regex line(R"(#pragma (uniform|texture)\((\w+), (\d+)\)\n)");
	for (std::sregex_iterator it(pragmas.begin(), pragmas.end(), line), end; it != end; ++it) moved[(*it)[2]] = uint32_t(std::stoul((*it)[3]));
	buffers = {{0, GLBuffer::Storage, std::vector<uint8_t>(out_bytes, 0)}};
	textures.clear();
	uint32_t seed = 0;
	for (const Input &input : row.inputs) {
		seed++;
		auto found = moved.find(input.name);
		if (input.kind == Input::Push && found == moved.end()) {
			error = std::string("no pragma line gives the push constants ") + input.name + " a binding";
			return false;
		}
		uint32_t binding = found != moved.end() ? found->second : input.binding;
		switch (input.kind) {
			case Input::Storage: buffers.push_back({binding, GLBuffer::Storage, bytes_of(input.size, seed)}); break;
			case Input::Uniform:
			case Input::Push: buffers.push_back({binding, GLBuffer::Uniform, bytes_of(input.size, seed)}); break;
			case Input::Texture:
			case Input::TexelBuffer: {
				bool texel_buffer = input.kind == Input::TexelBuffer;
				I image = blank_image(binding, texel_buffer ? I::UniformTexelBuffer : I::CombinedSampler, input.format, I::View2D, input.size,
					texel_buffer ? 1 : input.size, 1, input.levels);
				image.data = bytes_of(image.data.size(), seed);
				// integer texels of a byte
				if (input.format == I::Rgba32Uint || input.format == I::Rgba32Sint) {
					for (size_t k = 0; k < image.data.size(); k++) image.data[k] = k % 4 == 0 ? image.data[k] : 0;
				}
				textures.push_back(image);
				break;
			}
		}
	}
	return true;
}

class ComputeGLBindings : public testing::TestWithParam<BindingRow> {};

TEST_P(ComputeGLBindings, RewriteComputesAsTheCombinedForm) {
	const BindingRow &row = GetParam();
	REQUIRE_DRIVERS();
	std::string vulkan_source = std::string(vulkan_prelude) + row.vulkan + row.body;
	std::string gl_source = std::string(gl_prelude) + row.gl + row.body;
	std::string errors;
	std::vector<uint32_t> vulkan = reference_spirv(vulkan_source, &errors);
	ASSERT_FALSE(vulkan.empty()) << errors << vulkan_source;
	std::vector<uint32_t> combined = test_tools::reference_module_of(gl_source, "comp", "-G", &errors);
	ASSERT_FALSE(combined.empty()) << errors << gl_source;
	std::vector<uint32_t> optimized = listing_test::optimize(vulkan);
	ASSERT_FALSE(optimized.empty());

	std::vector<GLBuffer> expected;
	std::vector<I> textures;
	ASSERT_TRUE(resources_of(row, row.pragmas, expected, textures, errors)) << errors;
	ASSERT_TRUE(gl_run_compute(combined, expected, textures, 1, 1, 1, &errors)) << errors << gl_source;
	// the row writes its outputs, so that it can't pass by writing nothing
	ASSERT_GE(nonzero_words(expected[0].bytes), 200u);

	for (const std::vector<uint32_t> *module : {&vulkan, &optimized}) {
		SCOPED_TRACE(module == &optimized ? "after spirv-opt -O" : "the reference compiler's module");
		gl_test::Rewritten gl = gl_test::rewrite(*module);
		ASSERT_TRUE(gl.ok) << gl.errors;
		EXPECT_EQ(gl.errors, "");
		EXPECT_EQ(gl.pragmas, row.pragmas);
		EXPECT_EQ(gl_test::check_gl_module(gl.words, "comp", nullptr, false), "");
		std::vector<GLBuffer> actual;
		std::vector<I> placed;
		ASSERT_TRUE(resources_of(row, gl.pragmas, actual, placed, errors)) << errors;
		ASSERT_TRUE(gl_run_compute(gl.words, actual, placed, 1, 1, 1, &errors)) << errors;
		EXPECT_TRUE(same_bytes(actual, expected)) << differences(actual, expected);
	}
}

INSTANTIATE_TEST_SUITE_P(Rows, ComputeGLBindings, testing::ValuesIn(binding_rows),
	[](const testing::TestParamInfo<BindingRow> &info) { return std::string(info.param.name); });

} // namespace compute_gl_test
