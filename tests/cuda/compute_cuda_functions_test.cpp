// The functions of GLSL.std.450 as the CUDA and HIP texts write them, run on
// the CPU (cuda_runner.h) against the module's run on the CPU Vulkan device:
// every function over vectors and scalars of the types it takes, the
// matrix functions written out by cofactors, the integer forms that read
// their operands in a signedness of their own, and the bit scans. The
// implementations of the transcendental functions differ in their last
// bits, so floats compare within a relative tolerance; integers exactly.
#include "cuda/cuda_runner.h"
#include "vulkan/compute_runner.h"

#include "../shader/listing_fixtures.h"
#include "shader/ShaderSpirv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace compute_cuda_functions_test {

using namespace vulkan_test;

// Sixteen invocations each read a and b five elements apart, and p and q three apart. Each writes
// twelve vec4 slots of f, of which only slots 0 to 9 are written, so 10 and 11 stay zero. It also
// writes four ivec4 slots of r.
const char *const shader =
	"#version 450\n"
	"layout(local_size_x = 16) in;\n"
	"layout(std430, binding = 0) readonly buffer In { vec4 x[16]; ivec4 k[16]; mat4 m[16]; };\n"
	"layout(std430, binding = 1) buffer Out { vec4 f[16 * 12]; ivec4 r[16 * 4]; };\n"
	"void main() {\n"
	"  uint i = gl_LocalInvocationIndex; vec4 a = x[i], b = x[(i + 5u) & 15u]; ivec4 p = k[i], q = k[(i + 3u) & 15u];\n"
	"  f[i * 12u] = fract(a) + floor(b) + abs(a) + sign(b) + roundEven(a * 3.0) + trunc(b * 2.5);\n"
	"  f[i * 12u + 1u] = mix(a, b, 0.25) + step(a, b) + smoothstep(vec4(-1.0), vec4(2.0), a) + clamp(a, -0.5, 0.5);\n"
	"  f[i * 12u + 2u] = vec4(atan(a.x, b.y), length(a.xy), distance(a.xyz, b.xyz), dot(a, b)) + sqrt(abs(b)) + inversesqrt(abs(a) + 1.0);\n"
	"  f[i * 12u + 3u] = vec4(normalize(a.xyz + vec3(0.5)), length(b)) + vec4(cross(a.xyz, b.xyz), 1.0);\n"
	"  f[i * 12u + 4u] = reflect(a, normalize(b + vec4(0.1))) + refract(normalize(a + vec4(0.2)), normalize(b + vec4(0.3)), 0.7);\n"
	"  f[i * 12u + 5u] = min(a, b) + max(a, 0.25) + pow(abs(a) + 0.5, b) + exp2(a) + log2(abs(b) + 1.0) + sin(a) * cos(b);\n"
	"  f[i * 12u + 6u] = vec4(determinant(m[i]), determinant(mat3(m[i])), determinant(mat2(m[i])), mod(a.x, -1.25)) + faceforward(a, b, a.wzyx);\n"
	"  mat4 n = inverse(m[i]); mat3 t = inverse(mat3(m[i])); mat2 u = inverse(mat2(m[i]));\n"
	"  f[i * 12u + 7u] = n[0] + n[1] * 2.0 + n[2] * 3.0 + n[3] * 4.0;\n"
	"  f[i * 12u + 8u] = vec4(t[0] + t[1] * 2.0 + t[2] * 3.0, u[0].x + u[1].y * 2.0 + u[0].y * 3.0);\n"
	"  f[i * 12u + 9u] = transpose(m[i]) * a + outerProduct(a, b) * b + m[i] * a;\n"
	"  r[i * 4u] = min(p, q) + max(p, -3) + clamp(p, ivec4(-5), ivec4(7)) + abs(p) + sign(q) + mix(p, q, lessThan(p, q));\n"
	"  uvec4 v = uvec4(p);\n"
	"  r[i * 4u + 1u] = findLSB(p) + findMSB(p) * 64 + ivec4(findMSB(v)) * 4096 + bitCount(p) * 262144;\n"
	"  r[i * 4u + 2u] = ivec4(min(v, uvec4(q)) ^ max(v, uvec4(q)) ^ clamp(v, uvec4(10u), uvec4(100000u)));\n"
	"  r[i * 4u + 3u] = ivec4(packUnorm4x8(a), packSnorm4x8(b), packHalf2x16(a.xy), packUnorm2x16(fract(b.zw)))\n"
	"    ^ ivec4(floatBitsToInt(unpackHalf2x16(uint(p.x)).x), floatBitsToInt(unpackUnorm4x8(uint(q.y)).y), floatBitsToInt(unpackSnorm2x16(uint(p.z)).x), 0);\n"
	"}\n";

// These are the bytes of binding 0 in the order of the In block: 64 floats of x, 64 ints of k,
// then 256 floats of m. std430 arrays of vec4, ivec4 and mat4 have no padding.
std::vector<uint8_t> inputs() {
	std::vector<float> x(16 * 4);
	std::vector<int32_t> k(16 * 4);
	std::vector<float> m(16 * 16);
	// The values are (i * 2654435761 mod 2001) - 1000, spanning -1000 to 1000, divided by 250, so
	// x lies in [-4, 4].
	for (uint32_t i = 0; i < x.size(); i++) x[i] = static_cast<float>(static_cast<int32_t>((i * 2654435761u) % 2001u) - 1000) / 250.0f;
	// k spans -2000 to 1999, and every seventh element gains 0x40000000, so the bit scans also see
	// a high bit.
	for (uint32_t i = 0; i < k.size(); i++) k[i] = static_cast<int32_t>((i * 40503u) % 4000u) - 2000 + ((i % 7 == 0) ? 0x40000000 : 0);
	// Entries lie in [-2, 2] in steps of 1/4, and every fifth gains 3.
	for (uint32_t i = 0; i < m.size(); i++) m[i] = static_cast<float>(static_cast<int32_t>((i * 48271u) % 17u) - 8) / 4.0f + ((i % 5 == 0) ? 3.0f : 0.0f);
	std::vector<uint8_t> bytes(x.size() * 4 + k.size() * 4 + m.size() * 4);
	memcpy(bytes.data(), x.data(), x.size() * 4);
	memcpy(bytes.data() + x.size() * 4, k.data(), k.size() * 4);
	// x and k take 256 bytes each, so m starts at byte 512, which is x.size() * 8.
	memcpy(bytes.data() + x.size() * 8, m.data(), m.size() * 4);
	return bytes;
}

// the first differences: floats within a relative tolerance, the integers exactly
std::string differences(const std::vector<uint8_t> &got, const std::vector<uint8_t> &expected) {
	std::string ret;
	// The first 16 * 12 * 4 = 768 words are the floats of f; the words after them are the ints of
	// r.
	const size_t floats = 16 * 12 * 4;
	for (size_t w = 0; w * 4 < got.size() && w * 4 < expected.size(); w++) {
		uint32_t a = 0;
		uint32_t b = 0;
		memcpy(&a, &got[w * 4], 4);
		memcpy(&b, &expected[w * 4], 4);
		// Identical bits pass whatever the type, including equal infinities.
		if (a == b) continue;
		if (w < floats) {
			float x = 0.0f;
			float y = 0.0f;
			memcpy(&x, &a, 4);
			memcpy(&y, &b, 4);
			// The bound is 2e-4 times |y| once |y| exceeds 1, and 2e-4 absolute below that. For
			// example, y = 1000 allows a difference of 0.2. Any two NaNs count as equal.
			if ((std::isnan(x) && std::isnan(y)) || std::fabs(x - y) <= 2e-4f * std::fmax(1.0f, std::fabs(y))) continue;
			ret += "word " + std::to_string(w) + ": " + std::to_string(x) + ", the module's " + std::to_string(y) + "\n";
		} else {
			ret += "word " + std::to_string(w) + ": " + std::to_string(static_cast<int32_t>(a)) + ", the module's " + std::to_string(static_cast<int32_t>(b)) + "\n";
		}
		// Reporting stops past 2000 characters so a broken text can't flood the log.
		if (ret.size() > 2000) break;
	}
	return ret;
}

TEST(ComputeCUDA, FunctionsComputeAsTheModule) {
	std::string why;
	if (!compute_available(&why)) GTEST_SKIP() << why;
	if (!cuda_run::absence().empty()) GTEST_SKIP() << cuda_run::absence();
	std::string errors;
	std::vector<uint32_t> module = reference_spirv(shader, &errors);
	ASSERT_FALSE(module.empty()) << errors;
	// The output is (768 + 256) words, 4096 bytes, of zeros.
	std::vector<std::vector<uint8_t>> expected = {inputs(), std::vector<uint8_t>((16 * 12 * 4 + 16 * 4 * 4) * 4, 0)};
	// One group runs on the CPU Vulkan device and overwrites expected in place with the module's
	// results.
	ASSERT_TRUE(run_compute(module, expected, 1, 1, 1, &errors)) << errors;

	std::vector<cuda_run::Text> texts;
	for (const char *format : {"CU", "HIP"}) {
		std::unique_ptr<Vexa::ShaderSpirv> spirv(Vexa::ShaderSpirv::get(format));
		ASSERT_TRUE(spirv != nullptr) << "no " << format << " format";
		const listing_test::Rendered rendered = listing_test::render_with(*spirv, module);
		ASSERT_TRUE(rendered.ok && rendered.errors.empty()) << format << ": " << rendered.errors;
		texts.push_back({rendered.text, std::string(format) == "HIP"});
	}
	// Both texts are built in one call; the kernels come back in the order of texts.
	const std::vector<cuda_run::Kernel> kernels = cuda_run::build(texts);
	ASSERT_EQ(kernels.size(), texts.size());
	for (size_t t = 0; t < texts.size(); t++) {
		SCOPED_TRACE(texts[t].hip ? "HIP" : "CU");
		ASSERT_TRUE(kernels[t].ok()) << kernels[t].errors << "\n" << texts[t].text;
		// Each text starts from fresh inputs and a zeroed output, so one text's run can't leak
		// into the other's comparison.
		std::vector<std::vector<uint8_t>> buffers = {inputs(), std::vector<uint8_t>(expected[1].size(), 0)};
		cuda_run::Launch launch;
		// The block of 16 matches the shader's local_size_x. The warp takes the device's subgroup
		// width, or 8 when the device reports none.
		launch.block[0] = 16;
		launch.warp = compute_device().subgroup_size ? compute_device().subgroup_size : 8;
		launch.buffers = {&buffers[0], &buffers[1]};
		const cuda_run::Outcome outcome = cuda_run::run(kernels[t], launch);
		ASSERT_TRUE(outcome.ok()) << outcome.stage << ": " << outcome.error;
		// Binding 0 is read-only, so its bytes must come back unchanged.
		EXPECT_EQ(buffers[0], expected[0]);
		EXPECT_EQ(differences(buffers[1], expected[1]), "") << texts[t].text;
	}
}

} // namespace compute_cuda_functions_test
