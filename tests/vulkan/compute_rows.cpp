// The rows of compute shaders and their inputs: see compute_rows.h.
#include "vulkan/compute_rows.h"

#include <cstring>

namespace compute_rows {

using vulkan_test::to_bytes;

const char *const inputs =
	"layout(local_size_x = 32) in;\n"
	"layout(std430, binding = 0) readonly buffer In { int a[256]; int d[256]; uint u[256]; float f[256]; };\n";

namespace {

// -0.0 * 1.0 is +0.0 on the OpenGL driver
const char *const float_constants_on_gl = "r[o + 5u] of the invocations where z > 0.0 is +0.0, not the -0.0 of -0.0 * 1.0";

// The known variants of a row with those of the HLSL output appended: both
// flavours, or the one named, before and after spirv-opt -O or after it
// alone, refused with `refusal` or computing otherwise as `difference` says.
std::vector<Known> with_hlsl(std::vector<Known> known, const char *refusal, const char *difference, const char *flavour = nullptr,
	bool optimized_only = false) {
	static const char *const variants[][2] = {
		{"HLSL_DXIL", "HLSL_DXIL after spirv-opt -O"},
		{"HLSL_DXBC", "HLSL_DXBC after spirv-opt -O"},
	};
	for (const auto &pair : variants) {
		if (flavour && std::strcmp(flavour, pair[0]) != 0) continue;
		if (!optimized_only) known.push_back({pair[0], refusal, difference});
		known.push_back({pair[1], refusal, difference});
	}
	return known;
}

// HLSL has no bit-field instructions
const char *const bitfields_in_hlsl = "get_internal_name(): unknown opcode 20";

} // namespace

const std::vector<Case> &cases() {
	using D = vulkan_test::ComputeDevice;
	static const std::vector<Case> rows = {
		// integer division and remainders of every sign, SPIR-V's three remainders
		// (OpSRem, OpSMod, OpFRem) and float mod. The device computes OpSMod as
		// OpSRem (the sign of the dividend, not of the divisor): the expected run
		// spells smod out in operations it computes right, and GLSL's % (which the
		// reference compiler makes an OpSMod) has operands of one sign
		{"Remainders",
			"#extension GL_EXT_spirv_intrinsics : require\n"
			"spirv_instruction(id = 139) int smod(int a, int b);\n"
			"spirv_instruction(id = 139) ivec3 smod3(ivec3 a, ivec3 b);\n"
			"spirv_instruction(id = 139) int smod_unsigned(uint a, int b);\n"
			"spirv_instruction(id = 138) int srem(int a, int b);\n"
			"spirv_instruction(id = 138) ivec3 srem3(ivec3 a, ivec3 b);\n"
			"spirv_instruction(id = 135) ivec2 sdiv_unsigned(uvec2 a, ivec2 b);\n"
			"spirv_instruction(id = 140) float frem(float a, float b);\n"
			"spirv_instruction(id = 140) vec2 frem2(vec2 a, vec2 b);\n"
			"layout(std430, binding = 1) buffer Out { int r[64 * 24]; float w[64 * 8]; };\n"
			"void main() {\n"
			"  uint i = gl_GlobalInvocationID.x, o = i * 24u;\n"
			"  int x = a[i], y = d[i]; uint p = u[i], q = uint(d[(i + 7u) & 255u]) | 1u;\n"
			"  r[o] = x / y; r[o + 1u] = smod(x, y); r[o + 2u] = srem(x, y); r[o + 3u] = smod_unsigned(p, y);\n"
			"  r[o + 4u] = smod(-x, y); r[o + 5u] = abs(x) % 8; r[o + 6u] = x / -4; r[o + 7u] = abs(x) % abs(y);\n"
			"  ivec3 xv = ivec3(x, -x, x >> 7), yv = ivec3(y, -y, d[i ^ 1u]);\n"
			"  ivec3 m = smod3(xv, yv), s = srem3(xv, yv), v = xv / yv;\n"
			"  r[o + 8u] = m.x; r[o + 9u] = m.y; r[o + 10u] = m.z; r[o + 11u] = s.x ^ s.y ^ s.z; r[o + 12u] = v.x + v.y * 3 + v.z * 5;\n"
			"  ivec2 t = sdiv_unsigned(uvec2(p, q), ivec2(y, -y));\n"
			"  r[o + 13u] = t.x; r[o + 14u] = t.y;\n"
			"  r[o + 15u] = int(p / q); r[o + 16u] = int(p % q); r[o + 17u] = int(uint(x) % 10u); r[o + 18u] = int(uint(x) / 3u);\n"
			"  uvec2 uv = uvec2(p, ~p) % uvec2(q, 1000u);\n"
			"  ivec2 pm = abs(ivec2(x, y)) % ivec2(7, abs(y));\n"
			"  r[o + 19u] = int(uv.x ^ uv.y); r[o + 20u] = int(p) / y; r[o + 21u] = srem(int(p), y) + pm.x * 3 + pm.y * 5;\n"
			"  int z = abs(x); z %= 9; z /= -3; r[o + 22u] = z;\n"
			"  float g = f[i], h = f[(i + 1u) & 255u];\n"
			"  w[i * 8u] = mod(g, 1.5); w[i * 8u + 1u] = mod(g, -1.5); w[i * 8u + 2u] = frem(g, -1.5); w[i * 8u + 3u] = frem(g, h);\n"
			"  vec2 fr = frem2(vec2(g, -g), vec2(0.75, -2.5)), fm = mod(vec2(g, -g), vec2(-0.75, 2.5));\n"
			"  w[i * 8u + 4u] = fr.x; w[i * 8u + 5u] = fr.y; w[i * 8u + 6u] = fm.x; w[i * 8u + 7u] = fm.y + mod(h, g);\n"
			"}\n",
			0,
			// HLSL's fmod truncates: mod is a helper, whose division by the
			// constant the HLSL front end makes a product by its reciprocal
			with_hlsl({}, nullptr, "w[o + 6u] of mod(-g, 2.5) for a g of 18874368: the front end's a * 0.4 is not the device's a / 2.5"),
			{compute_variants::smod_spelled_out,
				{"spirv_instruction(id = 139) ivec3 smod3(ivec3 a, ivec3 b);\n",
					"ivec3 smod3(ivec3 a, ivec3 b) { return ivec3(smod(a.x, b.x), smod(a.y, b.y), smod(a.z, b.z)); }\n"},
				{"spirv_instruction(id = 139) int smod_unsigned(uint a, int b);\n", "int smod_unsigned(uint a, int b) { return smod(int(a), b); }\n"}}},
		// conversions between the signednesses and to floats, bit casts, shifts of
		// negative values, the bit-field built-ins on signed and unsigned values
		{"SignsAndBits",
			"layout(std430, binding = 1) buffer Out { uint r[64 * 28]; };\n"
			"void main() {\n"
			"  uint i = gl_GlobalInvocationID.x, o = i * 28u;\n"
			"  int x = a[i]; uint p = u[i]; float z = f[i];\n"
			"  int n = int(i & 31u); uint m = uint(d[i]) & 31u;\n"
			"  r[o] = uint(x >> n); r[o + 1u] = p >> n; r[o + 2u] = uint(x) >> m; r[o + 3u] = uint(int(p) >> m);\n"
			"  r[o + 4u] = uint(x << m) ^ (p << n);\n"
			"  ivec2 xv = ivec2(x, -x); uvec3 pv = uvec3(p, ~p, p >> 3);\n"
			"  ivec2 sh = xv >> ivec2(n, 31); uvec3 ush = pv >> uvec3(m, 31u, 1u);\n"
			"  r[o + 5u] = uint(sh.x) ^ uint(sh.y) * 3u ^ ush.x ^ ush.y * 5u ^ ush.z * 7u;\n"
			"  r[o + 6u] = uint(floatBitsToInt(z)) ^ floatBitsToUint(-z);\n"
			"  r[o + 7u] = floatBitsToUint(intBitsToFloat((x & 0x007fffff) | 0x3f800000) + uintBitsToFloat((p & 0x807fffffu) | 0x40000000u));\n"
			"  r[o + 8u] = uint(bitfieldExtract(x, n / 2, 9)) ^ (bitfieldExtract(p, n / 2, 11) << 1);\n"
			"  ivec2 be = bitfieldExtract(xv, 3, 20); uvec3 bu = bitfieldExtract(pv, int(m), 32 - int(m));\n"
			"  r[o + 9u] = uint(be.x) ^ uint(be.y) * 3u; r[o + 10u] = bu.x + bu.y * 5u + bu.z * 7u;\n"
			"  r[o + 11u] = uint(bitfieldInsert(x, -3, 5, n / 3)) + bitfieldInsert(p, 0xffu, n / 2, 6);\n"
			"  ivec2 bi = bitfieldInsert(xv, ivec2(-1, 5), 28, 4); r[o + 12u] = uint(bi.x) ^ uint(bi.y);\n"
			"  r[o + 13u] = uint(bitCount(x)) + uint(bitCount(p)) * 64u + uint(bitCount(xv).y) * 4096u + uint(bitCount(pv).y) * 262144u;\n"
			"  r[o + 14u] = uint(findLSB(x) + 1) + uint(findLSB(p) + 1) * 64u + uint(findLSB(uvec2(0u, p)).x + 1) * 4096u;\n"
			"  r[o + 15u] = uint(findMSB(x) + 1) + uint(findMSB(p) + 1) * 64u + uint(findMSB(xv).y + 1) * 4096u + uint(findMSB(~x) + 1) * 262144u;\n"
			"  r[o + 16u] = uint(findMSB(pv).x + 1) + uint(findMSB(ivec2(0, -1)).y + 2) * 64u;\n"
			"  r[o + 17u] = uint(abs(x)) ^ (uint(sign(x) + 2) << 30);\n"
			"  r[o + 18u] = uint(min(x, int(p))) ^ min(uint(x), p) ^ uint(max(x, -5)) ^ max(p, 1000u) ^ uint(clamp(x, -100, 100)) ^ clamp(p, 10u, 20000u);\n"
			"  r[o + 19u] = uint(int(z)) ^ uint(abs(z)) ^ uint(float(p >> 1)) ^ uint(int(-z * 0.5));\n"
			"  r[o + 20u] = floatBitsToUint(float(x)) ^ floatBitsToUint(float(p)) ^ floatBitsToUint(float(int(p)) + float(uint(x)));\n"
			"  r[o + 21u] = -p ^ uint(~x) ^ (uint(x) * p) ^ (uint(x) / 3u);\n"
			"  r[o + 22u] = uint(int(p) / 3) ^ uint(x < int(p)) ^ (uint(uint(x) < p) << 1) ^ (uint(x >= 0) << 2) ^ (uint(int(p) < 0) << 3);\n"
			"  r[o + 23u] = uint(ivec2(uvec2(p, m)).x >> 4) ^ uvec2(ivec2(x, n)).x >> 4;\n"
			"  ivec3 fb = floatBitsToInt(vec3(z, -z, z * 0.5)); vec2 back = uintBitsToFloat(uvec2(p, ~p) & uvec2(0x807fffffu) | uvec2(0x3f800000u));\n"
			"  r[o + 24u] = uint(fb.x ^ fb.y ^ fb.z) ^ floatBitsToUint(back.x + back.y);\n"
			"  r[o + 25u] = uint(bitfieldExtract(x, n, 0)) + bitfieldExtract(p, 0, 32) + uint(bitfieldExtract(x, 0, 32)) + bitfieldInsert(p, ~p, int(m), 0);\n"
			"}\n",
			0, with_hlsl({}, bitfields_in_hlsl, nullptr)},
		// the forms of SPIR-V whose operands' signedness differs from what GLSL's
		// operators and built-ins read: the text must read them as SPIR-V does
		{"SignlessForms",
			"#extension GL_EXT_spirv_intrinsics : require\n"
			"spirv_instruction(id = 194) int shr_logical(int v, uint n);\n"
			"spirv_instruction(id = 195) uint shr_arithmetic(uint v, int n);\n"
			"spirv_instruction(id = 195) uvec2 shr_arithmetic2(uvec2 v, uvec2 n);\n"
			"spirv_instruction(id = 176) bool ult(int l, int r);\n"
			"spirv_instruction(id = 177) bool slt(uint l, uint r);\n"
			"spirv_instruction(id = 173) bvec2 sgt(uvec2 l, ivec2 r);\n"
			"spirv_instruction(id = 135) int sdiv(uint l, uint r);\n"
			"spirv_instruction(id = 202) uint sextract(uint v, int offset, int count);\n"
			"spirv_instruction(id = 203) int uextract(int v, uint offset, uint count);\n"
			"spirv_instruction(id = 126) uint snegate(int v);\n"
			"spirv_instruction(id = 128) uint iadd(int l, uint r);\n"
			"spirv_instruction(id = 111) float stof(uint v);\n"
			"spirv_instruction(id = 112) float utof(int v);\n"
			"spirv_instruction(id = 110) uint ftos(float v);\n"
			"spirv_instruction(set = \"GLSL.std.450\", id = 39) uint smin(uint l, uint r);\n"
			"spirv_instruction(set = \"GLSL.std.450\", id = 41) int umax(int l, int r);\n"
			"spirv_instruction(set = \"GLSL.std.450\", id = 45) uint sclamp(uint v, uint lo, uint hi);\n"
			"spirv_instruction(set = \"GLSL.std.450\", id = 44) ivec2 uclamp(ivec2 v, ivec2 lo, ivec2 hi);\n"
			"spirv_instruction(set = \"GLSL.std.450\", id = 74) uint findsmsb(uint v);\n"
			"spirv_instruction(set = \"GLSL.std.450\", id = 75) int findumsb(int v);\n"
			"spirv_instruction(set = \"GLSL.std.450\", id = 5) uint sabs(uint v);\n"
			"spirv_instruction(set = \"GLSL.std.450\", id = 7) uint ssign(uint v);\n"
			"layout(std430, binding = 1) buffer Out { uint r[64 * 16]; };\n"
			"void main() {\n"
			"  uint i = gl_GlobalInvocationID.x, o = i * 16u;\n"
			"  int x = a[i], y = a[(i + 5u) & 255u]; uint p = u[i], q = u[(i + 3u) & 255u]; float z = f[i];\n"
			"  uint n = i & 31u;\n"
			"  r[o] = uint(shr_logical(x, n)) ^ shr_arithmetic(p, int(n));\n"
			"  uvec2 sa = shr_arithmetic2(uvec2(p, q), uvec2(n, 31u)); r[o + 1u] = sa.x ^ (sa.y * 3u);\n"
			"  r[o + 2u] = uint(ult(x, y)) + uint(slt(p, q)) * 2u + uint(sgt(uvec2(p, q), ivec2(x, -1)).x) * 4u + uint(sgt(uvec2(p, q), ivec2(x, -1)).y) * 8u;\n"
			"  r[o + 3u] = uint(sdiv(p, uint(d[i])));\n"
			"  r[o + 4u] = sextract(p, int(n / 2u), 9) ^ uint(uextract(x, n / 3u, 17u));\n"
			"  r[o + 5u] = snegate(x) ^ iadd(x, p);\n"
			"  r[o + 6u] = floatBitsToUint(stof(p)) ^ floatBitsToUint(utof(x));\n"
			"  r[o + 7u] = ftos(z * 0.5);\n"
			"  r[o + 8u] = smin(p, q) ^ uint(umax(x, y));\n"
			"  r[o + 9u] = sclamp(p, 0xfffff000u, 0x00001000u - (p & 1u)) ^ uint(uclamp(ivec2(x, y), ivec2(10), ivec2(-2)).y);\n"
			"  r[o + 10u] = findsmsb(p) ^ (uint(findumsb(x)) << 8);\n"
			"  r[o + 11u] = sabs(p) ^ (ssign(p) << 4);\n"
			"}\n",
			0, with_hlsl({}, bitfields_in_hlsl, nullptr)},
		// float constants that must keep their bits, infinities and NaNs made of
		// constants, stored and compared: the ordered and the unordered
		// comparisons of SPIR-V, of scalars and vectors, on NaN; the integer
		// extremes. The OpenGL driver does not keep the sign of a zero that a
		// product gives (the reference compiler's OpenGL module of the row
		// computes the same)
		{"FloatConstants",
			"#extension GL_EXT_spirv_intrinsics : require\n"
			"spirv_instruction(id = 181) bool unord_eq(float l, float r);\n"
			"spirv_instruction(id = 182) bool ord_ne(float l, float r);\n"
			"spirv_instruction(id = 185) bool unord_lt(float l, float r);\n"
			"spirv_instruction(id = 187) bool unord_gt(float l, float r);\n"
			"spirv_instruction(id = 189) bool unord_le(float l, float r);\n"
			"spirv_instruction(id = 191) bool unord_ge(float l, float r);\n"
			"spirv_instruction(id = 181) bvec2 unord_eq2(vec2 l, vec2 r);\n"
			"spirv_instruction(id = 182) bvec2 ord_ne2(vec2 l, vec2 r);\n"
			"spirv_instruction(id = 185) bvec2 unord_lt2(vec2 l, vec2 r);\n"
			"spirv_instruction(id = 191) bvec2 unord_ge2(vec2 l, vec2 r);\n"
			"layout(std430, binding = 1) buffer Out { uint r[64 * 16]; };\n"
			"const float k[16] = float[](0.1, -0.1, 1e-38, 3.4028235e38, -3.4028235e38, 1.17549435e-38, 1e-40, 1.4e-45,\n"
			"  16777217.0, 0.333333343, -0.0, 2.5e-5, 6.02214076e23, 123456.789, 1.0 / 3.0, 0.7);\n"
			"uint bits(bvec2 b) { return uint(b.x) | uint(b.y) << 1; }\n"
			"void main() {\n"
			"  uint i = gl_GlobalInvocationID.x, o = i * 16u;\n"
			"  float z = f[i];\n"
			"  float inf = uintBitsToFloat(0x7f800000u), nan = uintBitsToFloat(0x7fc00000u), odd = uintBitsToFloat(0xffc00123u);\n"
			"  r[o] = floatBitsToUint(k[i & 15u]);\n"
			"  r[o + 1u] = floatBitsToUint(z > 0.0 ? inf : -inf);\n"
			"  r[o + 2u] = floatBitsToUint(z > 10.0 ? nan : odd);\n"
			"  float n = z > 1e30 ? 0.0 : nan, big = z > 1e30 ? 1.0 : inf, m = (i & 1u) != 0u ? n : z;\n"
			"  r[o + 3u] = uint(z < big) + uint(z > -big) * 2u + uint(isinf(big)) * 4u + uint(isnan(n)) * 8u + uint(n == n) * 16u +\n"
			"    uint(n != n) * 32u + uint(z < n) * 64u + uint(!(z >= n)) * 128u + uint(z != n) * 256u + uint(big == inf) * 512u +\n"
			"    uint(!(m < z)) * 1024u + uint(!(m == z)) * 2048u + uint(!(m != z)) * 4096u + uint(!(m <= 0.5)) * 8192u + uint(!(m > z)) * 16384u;\n"
			"  vec4 kv = vec4(0.1, 1e-40, -0.0, 3.4028235e38) * (z > 0.0 ? 1.0 : -1.0);\n"
			"  r[o + 4u] = floatBitsToUint(kv.x) ^ floatBitsToUint(kv.y); r[o + 5u] = floatBitsToUint(kv.z); r[o + 6u] = floatBitsToUint(kv.w);\n"
			"  r[o + 7u] = floatBitsToUint(z > 0.0 ? 1e-40 : -1.4e-45) ^ floatBitsToUint(z * 0.1) ^ floatBitsToUint(z + 1e-38);\n"
			"  r[o + 8u] = floatBitsToUint(z > 0.0 ? 3.4028235e38 : 1.17549435e-38) ^ floatBitsToUint(z > 5.0 ? -0.0 : 0.0);\n"
			"  r[o + 9u] = uint(z > 0.0 ? int(0x80000000) : 0x7fffffff) ^ (z > 1.0 ? 0xffffffffu : 0x80000000u);\n"
			"  vec2 nv = vec2(n, z), mv = vec2(m, -z);\n"
			"  r[o + 10u] = bits(notEqual(nv, vec2(z))) | bits(equal(nv, nv.yx)) << 2 | bits(lessThan(nv, vec2(1.0))) << 4 |\n"
			"    bits(not(lessThan(mv, vec2(z)))) << 6 | bits(not(equal(mv, vec2(z)))) << 8 | bits(not(greaterThanEqual(mv, nv))) << 10;\n"
			"  r[o + 11u] = floatBitsToUint(max(z, -big)) ^ floatBitsToUint(min(z, big)) ^ floatBitsToUint(z * big) ^ floatBitsToUint(1.0 / big);\n"
			"  r[o + 12u] = uint(unord_eq(m, z)) | uint(ord_ne(m, z)) << 1 | uint(unord_lt(m, z)) << 2 | uint(unord_gt(m, z)) << 3 |\n"
			"    uint(unord_le(m, z)) << 4 | uint(unord_ge(m, z)) << 5 | uint(unord_eq(z, z)) << 6 | uint(ord_ne(z, -z)) << 7 |\n"
			"    bits(unord_eq2(mv, nv)) << 8 | bits(ord_ne2(mv, nv)) << 10 | bits(unord_lt2(mv, nv)) << 12 | bits(unord_ge2(mv, nv)) << 14;\n"
			"}\n",
			0,
			{{"GL_SPV", nullptr, float_constants_on_gl}, {"GL_SPV after spirv-opt -O", nullptr, float_constants_on_gl}}},
		// std430 blocks: a vec3 followed by a float, arrays of vec3, vec2 and
		// float, matrices of both orders, nested structures, a run-time array;
		// every member of the written block is written
		{"Std430Layout",
			"struct Inner { vec2 p; float q; };\n"
			"struct S { vec3 a; float b; vec2 c; float d[3]; Inner n; mat2x3 m; ivec3 e; };\n"
			"layout(std430, binding = 3) readonly buffer Src { S s[4]; vec3 v3[6]; vec2 v2[5]; float fl[7]; mat3 cm;\n"
			"  layout(row_major) mat3 rm; layout(row_major) mat2x3 rm23; float tail[]; } src;\n"
			"layout(std430, binding = 1) buffer Out { S s[64]; vec3 v3[64]; vec2 v2[64]; float fl[64]; mat3 cm[64];\n"
			"  layout(row_major) mat3 rm[64]; layout(row_major) mat2x3 rm23[64]; float tail[]; } dst;\n"
			"void main() {\n"
			"  uint i = gl_GlobalInvocationID.x; float k = float(i);\n"
			"  dst.s[i] = src.s[i & 3u];\n"
			"  dst.s[i].a += k; dst.s[i].b -= k; dst.s[i].c *= 2.0; dst.s[i].d[i % 3u] = k; dst.s[i].n.q += dst.s[i].n.p.y;\n"
			"  dst.s[i].m[1] += vec3(k); dst.s[i].e -= ivec3(i);\n"
			"  if (i < 4u) dst.s[i].n = src.s[3u - i].n;\n"
			"  dst.v3[i] = src.v3[i % 6u] + src.v2[i % 5u].xyx;\n"
			"  dst.v2[i] = src.v2[i % 5u] * src.fl[i % 7u];\n"
			"  dst.fl[i] = src.fl[(i + 3u) % 7u] + src.tail[i % uint(src.tail.length())];\n"
			"  dst.cm[i] = src.cm * k + src.rm;\n"
			"  dst.rm[i] = src.rm * src.cm;\n"
			"  dst.rm23[i] = src.rm23 * mat2(k, 1.0, 0.5, -1.0);\n"
			"  dst.rm23[i][1].z += src.rm23[0][2];\n"
			"  dst.tail[i] = dot(src.rm[1], src.cm[2]) + src.rm23[1][2] + (src.rm * vec3(1.0, 2.0, 3.0)).y + float(dst.tail.length());\n"
			"}\n",
			// a byte-address buffer holds matrices of four-component columns alone
			0, with_hlsl({}, "can't load float2x3", nullptr)},
		// a std140 uniform block: arrays of scalars and vectors 16 bytes apart,
		// matrices of both orders, a structure, read into a std430 block that
		// holds the same structure at other offsets
		{"Std140Layout",
			"struct T { float x; vec3 y; float z[2]; vec2 w; mat2 m; };\n"
			"layout(std140, binding = 2) uniform U { T t[2]; float sc[3]; vec2 v2[2]; vec3 v3[2]; mat3 cm;\n"
			"  layout(row_major) mat2x3 rm23; layout(row_major) mat3 rm; ivec2 iv; uint last; } ub;\n"
			"layout(std430, binding = 1) buffer Out { T t[64]; float sc[64]; vec2 v2[64]; vec3 v3[64]; mat3 cm[64];\n"
			"  layout(row_major) mat2x3 rm23[64]; layout(row_major) mat3 rm[64]; ivec2 iv[64]; uint last[64]; } dst;\n"
			"void main() {\n"
			"  uint i = gl_GlobalInvocationID.x; float k = float(i);\n"
			"  dst.t[i] = ub.t[i & 1u];\n"
			"  dst.t[i].x += k; dst.t[i].y.z -= k; dst.t[i].z[1] = ub.sc[i % 3u]; dst.t[i].w = dst.t[i].w.yx; dst.t[i].m[1][0] += k;\n"
			"  dst.sc[i] = ub.sc[(i + 1u) % 3u] * k + ub.t[1].z[i & 1u];\n"
			"  dst.v2[i] = ub.v2[i & 1u] + ub.t[0].m[1];\n"
			"  dst.v3[i] = ub.v3[(i + 1u) & 1u] + ub.rm23[1] + ub.rm[2];\n"
			"  dst.cm[i] = ub.cm * ub.rm + mat3(k);\n"
			"  dst.rm23[i] = ub.rm23 + mat2x3(ub.cm[0], ub.cm[1]) * k;\n"
			"  dst.rm[i] = ub.rm * ub.cm;\n"
			"  dst.rm[i][2][i % 3u] = ub.rm[i % 3u][1];\n"
			"  dst.iv[i] = ub.iv + ivec2(i);\n"
			"  dst.last[i] = ub.last ^ i;\n"
			"}\n",
			// the std430 mat2x3 of the uniform block has no packing of a constant buffer
			0, with_hlsl({}, "unknown layout of member y in constant buffer ub", nullptr)},
		// a storage block of the std140 layout, which GLSL declares as such: the
		// backend declares every storage block std430, and refuses one whose
		// strides that layout does not give; the OpenGL SPIR-V output checks
		// storage blocks alike, though the driver takes the module's strides
		{"Std140Storage",
			"struct T { float x; vec3 y; float z[2]; vec2 w; mat2 m; };\n"
			"layout(std140, binding = 1) buffer Out { T t[64]; float sc[64]; vec2 v2[64]; layout(row_major) mat2x3 rm23[64]; ivec2 iv[64]; } dst;\n"
			"void main() {\n"
			"  uint i = gl_GlobalInvocationID.x; float g = f[i], h = f[(i + 1u) & 255u];\n"
			"  dst.t[i] = T(g, vec3(h, g, 1.0), float[2](h, -g), vec2(g * h, 2.0), mat2(g, h, -h, g));\n"
			"  dst.sc[i] = h; dst.v2[i] = vec2(g, h); dst.rm23[i] = mat2x3(g, h, 3.0, -g, -h, 4.0); dst.iv[i] = ivec2(a[i], d[i]);\n"
			"}\n",
			0,
			with_hlsl({{"GLSL_GL", "unknown ArrayStride 16 of z", nullptr}, {"GLSL_GLES", "unknown ArrayStride 16 of z", nullptr},
				{"GLSL_GL after spirv-opt -O", "unknown ArrayStride 16 of z", nullptr},
				{"GLSL_GLES after spirv-opt -O", "unknown ArrayStride 16 of z", nullptr},
				{"GL_SPV", "ShaderSpirvGL::load(): unknown ArrayStride 16 of z", nullptr},
				{"GL_SPV after spirv-opt -O", "ShaderSpirvGL::load(): unknown ArrayStride 16 of z", nullptr}},
				"can't assign float2x2", nullptr)},
		// shared memory across barriers, and the atomics of signed and unsigned
		// words in shared memory and in buffers (kept to what does not depend on
		// the order the invocations run in)
		{"SharedAndAtomics",
			"layout(std430, binding = 1) buffer Out { int si[8]; uint ui[8]; int r[64 * 8]; uint own[64]; int owns[64]; };\n"
			"shared int sh[32];\n"
			"shared uint shu[32], slot[32];\n"
			"shared int smin, smax, sand, sor, sxor;\n"
			"shared uint umin, umax, uand, uor, uxor, count;\n"
			"void main() {\n"
			"  uint i = gl_GlobalInvocationID.x, l = gl_LocalInvocationID.x; int x = a[i]; uint p = u[i];\n"
			"  if (l == 0u) { smin = 0x7fffffff; smax = int(0x80000000); sand = -1; sor = 0; sxor = 0;\n"
			"    umin = 0xffffffffu; umax = 0u; uand = 0xffffffffu; uor = 0u; uxor = 0u; count = 0u; }\n"
			"  sh[l] = x; shu[l] = p; slot[l] = p >> 1;\n"
			"  barrier();\n"
			"  atomicMin(smin, x); atomicMax(smax, x); atomicAnd(sand, x | 0x100); atomicOr(sor, x & 0x0f0f); atomicXor(sxor, x);\n"
			"  atomicMin(umin, p); atomicMax(umax, p); atomicAnd(uand, p | 0x10000u); atomicOr(uor, p & 0xff00u); atomicXor(uxor, p);\n"
			"  uint ticket = atomicAdd(count, 1u);\n"
			"  int around = sh[(l + 1u) & 31u] - sh[31u - l];\n"
			"  uint mixed = shu[l ^ 5u] >> 3;\n"
			"  barrier();\n"
			"  r[i * 8u] = around; r[i * 8u + 1u] = int(mixed);\n"
			"  uint prev = atomicExchange(slot[l], p ^ 1u), swapped = atomicCompSwap(slot[l], p ^ 1u, prev + 5u);\n"
			"  if (l != 0u) r[i * 8u + 2u] = int(prev ^ swapped ^ (slot[l] << 3));\n"
			"  if (l == 0u) { r[i * 8u + 2u] = smin; r[i * 8u + 3u] = smax; r[i * 8u + 4u] = sand ^ sor ^ sxor;\n"
			"    r[i * 8u + 5u] = int(umin); r[i * 8u + 6u] = int(umax); r[i * 8u + 7u] = int(uand ^ uor ^ uxor ^ count); }\n"
			"  atomicAdd(si[0], x >> 8); atomicMin(si[1], x); atomicMax(si[2], x); atomicOr(si[3], x & 0x7070); atomicXor(si[4], x);\n"
			"  atomicAdd(si[5], ticket == 0u ? 1 : 0); atomicAdd(si[6], -1);\n"
			"  atomicAdd(ui[0], p >> 4); atomicMax(ui[1], p); atomicOr(ui[2], p & 0x01010101u); atomicXor(ui[3], p);\n"
			"  uint t = atomicAdd(ui[4], 1u); atomicAdd(ui[5], t); atomicMin(ui[6], p);\n"
			"  own[i] = p; uint old = atomicExchange(own[i], p ^ 0x5555u); uint cs = atomicCompSwap(own[i], p ^ 0x5555u, old + 1u);\n"
			"  uint miss = atomicCompSwap(own[i], 7u, 9u); own[i] ^= (old ^ cs ^ miss) << 1;\n"
			"  owns[i] = x; int sold = atomicExchange(owns[i], -x); int scs = atomicCompSwap(owns[i], -x, sold >> 2);\n"
			"  atomicAnd(owns[i], ~0x0ff0); atomicMin(owns[i], scs); atomicMax(owns[i], -1000);\n"
			"}\n"},
		// switches whose cases run on, of negative and of large unsigned labels,
		// loops left by break and continue, out and inout parameters, arrays
		// passed by value (the caller's array keeps its values)
		{"CallsAndFlow",
			"layout(std430, binding = 1) buffer Out { int r[64 * 16]; };\n"
			"void split(int v, out int hi, out int lo) { hi = v >> 16; lo = v & 0xffff; }\n"
			"void accumulate(inout int acc, inout ivec2 both, int v) { acc += v; both = both.yx + ivec2(v, -v); }\n"
			"int weigh(int k[4]) { k[0] += 100; int s = 0; for (int j = 0; j < 4; j++) s += k[j] * (j + 1); return s; }\n"
			"float pick(float v[3], int at) { v[at] = -1.0; return v[0] + v[1] * 2.0 + v[2] * 4.0; }\n"
			"void main() {\n"
			"  uint i = gl_GlobalInvocationID.x, o = i * 16u;\n"
			"  int x = a[i], y = d[i]; uint p = u[i];\n"
			"  int hi, lo; split(x, hi, lo);\n"
			"  int acc = y; ivec2 both = ivec2(x, y); accumulate(acc, both, hi); accumulate(acc, both, lo);\n"
			"  int k[4] = int[](x, y, hi, lo);\n"
			"  int weight = weigh(k);\n"
			"  r[o] = hi; r[o + 1u] = lo; r[o + 2u] = acc; r[o + 3u] = both.x ^ both.y; r[o + 4u] = weight + k[0];\n"
			"  float fv[3] = float[](f[i], f[(i + 1u) & 255u], 0.5);\n"
			"  r[o + 5u] = floatBitsToInt(pick(fv, int(i % 3u)) + fv[i % 3u]);\n"
			"  int s = 0;\n"
			"  switch (x & 7) { case 0: s = y; break; case 1: s = y * 2; case 2: s += 3; break; default: s = -1; case 5: s -= 7; break; case 6: case 7: s = x; }\n"
			"  r[o + 6u] = s;\n"
			"  switch (y) { case -3: s = 1; break; case -2: case 2: s = 2; default: s += 10; break; case -9: s = 9; }\n"
			"  r[o + 7u] = s;\n"
			"  switch (p >> 30) { case 3u: s = 30; break; case 2u: s = 20; case 1u: s += 5; break; default: s = 0; }\n"
			"  switch (p | 0x7fffffffu) { case 0xffffffffu: s += 100; break; case 0x7fffffffu: s -= 100; break; }\n"
			"  r[o + 8u] = s;\n"
			"  int t = 0, j = 0;\n"
			"  for (; j < 40; j++) { if ((a[j] & 3) == 1) continue; t += a[j] >> 20; if (t > y * 4 && j > int(i & 7u)) break; }\n"
			"  r[o + 9u] = t; r[o + 10u] = j;\n"
			"  int w = int(i); uint c = 0u;\n"
			"  while (true) { c++; if (w > 60) break; w += d[w & 255] > 0 ? d[w & 255] : 3; if ((c & 3u) == 0u) continue; w++; }\n"
			"  r[o + 11u] = w; r[o + 12u] = int(c);\n"
			"}\n"},
		// a do-while loop with a continue: after spirv-opt -O, an OpPhi of the
		// loop takes a value from a continue block that two branches reach (the
		// continue and the end of the body)
		{"DoWhileContinue",
			"layout(std430, binding = 1) buffer Out { int r[64 * 2]; };\n"
			"void main() {\n"
			"  uint i = gl_GlobalInvocationID.x; int x = a[i];\n"
			"  int e = 0, n = 0; do { e += 7; n++; if (e % 3 == 0) continue; e++; } while (e < (x & 63));\n"
			"  r[i * 2u] = e; r[i * 2u + 1u] = n;\n"
			"}\n"},
		// continue constructs that several branches reach: conditions of
		// do-while loops that short-circuit after a continue, left by a break
		// too; a for-statement with a continue whose condition short-circuits;
		// a do-while in a while, and a switch in a loop, both with continues
		{"ContinueConstructs",
			"layout(std430, binding = 1) buffer Out { int r[64 * 8]; };\n"
			"void main() {\n"
			"  uint i = gl_GlobalInvocationID.x, o = i * 8u; int x = a[i];\n"
			"  int e = 0, n = 0;\n"
			"  do { e += 7; n++; if (e % 3 == 0) continue; e++; } while (e < (x & 63) && n < 20);\n"
			"  r[o] = e; r[o + 1u] = n;\n"
			"  int m = int(i), c = 0;\n"
			"  do { m += 3; if (m % 5 == 0) { c++; continue; } if (m > 90) break; c += 2; } while (m < 40 || a[m & 255] != x && c < 30);\n"
			"  r[o + 2u] = m * 100 + c;\n"
			"  int s = 0, j = 0;\n"
			"  for (; j < 64 && (d[j] != x || s < 5); j++) { if ((a[j] & 1) != 0) continue; s += a[j] >> 24; }\n"
			"  r[o + 3u] = s; r[o + 4u] = j;\n"
			"  int t = 0, w = 0;\n"
			"  while (w < 8) { w++; int k = 0; do { k++; if (a[(w * 8 + k) & 255] < 0) continue; t += k; } while (k < w && t < 200); if (t > (x & 255)) continue; t++; }\n"
			"  r[o + 5u] = t;\n"
			"  int q = 0;\n"
			"  for (int l = 0; l < 16; l++) { switch (a[(l + int(i)) & 255] & 3) { case 0: q += 1; break; case 1: continue; case 2: q *= 2; break; default: q -= 3; } if (q > 1000) break; }\n"
			"  r[o + 6u] = q;\n"
			"}\n"},
		// vector comparisons and logic: equal and notEqual, any and all, not,
		// mix by a bool vector, ternaries of vectors, integer vectors compared in
		// either signedness
		{"VectorLogic",
			"#extension GL_EXT_spirv_intrinsics : require\n"
			"spirv_instruction(id = 176) bvec3 ult3(ivec3 l, uvec3 r);\n"
			"spirv_instruction(id = 179) bvec2 sle2(uvec2 l, uvec2 r);\n"
			"spirv_instruction(id = 110) uvec2 ftos2(vec2 v);\n"
			"layout(std430, binding = 1) buffer Out { uint r[64 * 8]; vec4 w[64 * 4]; ivec4 iv[64]; uvec4 uv[64]; };\n"
			"uint bits(bvec4 b) { return uint(b.x) | uint(b.y) << 1 | uint(b.z) << 2 | uint(b.w) << 3; }\n"
			"void main() {\n"
			"  uint i = gl_GlobalInvocationID.x, o = i * 8u;\n"
			"  vec4 v = vec4(f[i], f[(i + 1u) & 255u], -f[i], 0.5);\n"
			"  ivec3 xi = ivec3(a[i], d[i], a[i] >> 3); uvec3 pu = uvec3(u[i], u[(i + 1u) & 255u], 7u);\n"
			"  bvec4 lt = lessThan(v, v.wzyx); bvec3 ge = greaterThanEqual(xi, ivec3(0)); bvec3 ule = lessThanEqual(pu, uvec3(0x80000000u));\n"
			"  bvec3 cross = lessThan(uvec3(xi), pu);\n"
			"  r[o] = bits(lt) | bits(bvec4(ge, true)) << 4 | bits(bvec4(ule, false)) << 8 | bits(bvec4(cross, any(cross))) << 12;\n"
			"  r[o + 1u] = uint(any(lt)) | uint(all(ge)) << 1 | uint(all(not(ule))) << 2 | uint(any(equal(ge, ule))) << 3 | uint(all(notEqual(lt.xyz, ge))) << 4;\n"
			"  r[o + 2u] = bits(equal(v, v.yxwz)) | bits(notEqual(ivec4(xi, 0), ivec4(xi.zyx, 0))) << 4 | bits(equal(uvec4(pu, 1u), uvec4(pu.yxz, 1u))) << 8;\n"
			"  r[o + 3u] = bits(bvec4(ult3(xi, pu), false)) | bits(bvec4(sle2(pu.xy, pu.yx), sle2(pu.yz, pu.zx))) << 4;\n"
			"  uvec2 fs = ftos2(v.xz * 0.25); r[o + 4u] = fs.x ^ (fs.y << 1);\n"
			"  w[i * 4u] = mix(v, v.yxwz, lt);\n"
			"  w[i * 4u + 1u] = a[i] > 0 ? v : -v;\n"
			"  w[i * 4u + 2u] = mix(v * 2.0, vec4(1.0), bvec4(ge, lt.x));\n"
			"  bvec2 bb = a[i] > 0 ? lt.xy : ge.yz;\n"
			"  w[i * 4u + 3u] = vec4(bb, not(bb)) + vec4(lt.w ? v.xy : v.zw, ule.x ? 1.0 : 2.0, 3.0);\n"
			"  iv[i] = mix(ivec4(xi, 1), ivec4(-1), bvec4(ge, true));\n"
			"  uv[i] = uvec4(mix(pu, uvec3(xi), ule), cross.x ? pu.x : ~pu.x);\n"
			"}\n"},
		// && and || with side effects on their right, which spirv-opt -O makes
		// selections whose condition is a selection; comparisons as the
		// operands of selections and of a constructor; selections as operands
		// of binary and unary operators
		{"ShortCircuits",
			"layout(std430, binding = 1) buffer Out { uint r[64 * 8]; };\n"
			"void main() {\n"
			"  uint i = gl_GlobalInvocationID.x, o = i * 8u; int x = a[i]; uint p = u[i];\n"
			"  int n = 0;\n"
			"  bool s = x > 0 && ++n > 0;\n"
			"  bool t = x < 0 || n++ > 5;\n"
			"  r[o] = s ? 7u : 3u; r[o + 1u] = t ? 70u : 30u; r[o + 2u] = uint(n);\n"
			"  bool c = p > 1u || i < p;\n"
			"  r[o + 3u] = (c ? 5u : 6u) * 2u + ~(x > 3 ? p : 9u);\n"
			"  bvec2 b = bvec2(x < 2, p > 9u);\n"
			"  r[o + 4u] = (b.x ? 1u : 0u) | (b.y ? 2u : 0u) | ((t ? x > 7 : b.x) ? 4u : 0u) | ((x & 12) == 4 && (x & 3) == 1 ? 8u : 0u);\n"
			"}\n"},
		// loops whose headers have work of their own after spirv-opt -O: a
		// do-while whose header is its own continue target, stores and sums
		// in it, and values of the header read after the loop
		{"LoopHeaderWork",
			"layout(std430, binding = 1) buffer Out { int r[64 * 8]; };\n"
			"void main() {\n"
			"  uint i = gl_GlobalInvocationID.x, o = i * 8u; int x = a[i];\n"
			"  int s = 0, n = 0;\n"
			"  do { s = s * 3 + (x & 7); r[o] += s & 255; n++; } while (s < 1000 && n < (x & 15));\n"
			"  r[o + 1u] = s; r[o + 2u] = n;\n"
			"  int k = int(i & 7u), t = 0;\n"
			"  for (;;) { t += a[(i + uint(k)) & 255u] & 3; k--; if (k < 0 || t > 9) break; }\n"
			"  r[o + 3u] = t; r[o + 4u] = k;\n"
			"  int j = 0, m = x & 31;\n"
			"  while (true) { m = m * 5 % 17; if (m == 3 || j > 12) break; j++; r[o + 5u] += m; }\n"
			"  r[o + 6u] = j; r[o + 7u] = m;\n"
			"}\n"},
		// what spirv-opt -O makes of structures, arrays and vectors changed in
		// parts: inserts into composites, shuffles, components chosen at run time
		{"CompositeParts",
			"struct P { vec3 pos; int id; float w[2]; };\n"
			"layout(std430, binding = 1) buffer Out { P ps[64]; vec4 v[64]; mat3 m[64]; int r[64 * 4]; };\n"
			"void main() {\n"
			"  uint i = gl_GlobalInvocationID.x; int x = a[i]; float z = f[i];\n"
			"  P p = P(vec3(z), x, float[2](1.0, 2.0));\n"
			"  if (x > 0) p.pos.y = 5.0; else p.w[1] = f[(i + 1u) & 255u];\n"
			"  for (int j = 0; j < int(i & 3u); j++) { p.pos = p.pos.zxy + vec3(float(j)); p.id += j; }\n"
			"  ps[i] = p;\n"
			"  vec4 v4; v4.xz = vec2(z, -z); v4.y = float(x & 15); v4.w = p.w[0];\n"
			"  v4[i & 3u] += 10.0;\n"
			"  v[i] = v4.wzyx * vec4(v4.xx, v4.yy);\n"
			"  mat3 m3 = mat3(1.0); m3[1][2] = z; m3[i % 3u] = vec3(float(i)); m3[2].x = m3[(i + 1u) % 3u][i % 3u];\n"
			"  m[i] = m3;\n"
			"  int arr[5] = int[](x, x >> 1, x >> 2, x >> 3, x >> 4);\n"
			"  arr[i % 5u] = -1; arr[(i + 2u) % 5u] += arr[i % 5u];\n"
			"  r[i * 4u] = arr[0] ^ arr[1] ^ arr[2] ^ arr[3] ^ arr[4];\n"
			"  ivec2 pair[2] = ivec2[](ivec2(x, 1), ivec2(2, x));\n"
			"  pair[i & 1u].y = int(i); r[i * 4u + 1u] = pair[0].x + pair[0].y * 3 + pair[1].x * 5 + pair[1].y * 7;\n"
			"  uvec4 s4 = uvec4(u[i], i, uint(x), 7u); s4.zx += uvec2(1u, 2u); s4.wy = s4.xz ^ s4.yw;\n"
			"  r[i * 4u + 2u] = int(s4.x ^ s4.y * 3u ^ s4.z * 5u ^ s4.w * 7u);\n"
			"}\n",
			0,
			with_hlsl({}, "can't assign float3x3", nullptr)},
		// the forms of frexp and modf that return a structure (which the
		// reference compiler makes of frexp), one of them of an unsigned exponent
		{"FrexpAndModf",
			"#extension GL_EXT_spirv_intrinsics : require\n"
			"struct MS { vec2 fraction; vec2 whole; };\n"
			"struct FU { float m; uint e; };\n"
			"spirv_instruction(set = \"GLSL.std.450\", id = 36) MS modf_struct(vec2 x);\n"
			"spirv_instruction(set = \"GLSL.std.450\", id = 52) FU frexp_unsigned(float x);\n"
			"layout(std430, binding = 1) buffer Out { float w[64 * 8]; int r[64 * 4]; };\n"
			"void main() {\n"
			"  uint i = gl_GlobalInvocationID.x; float z = f[i];\n"
			"  int e; w[i * 8u] = frexp(z, e); r[i * 4u] = e;\n"
			"  ivec3 ev; vec3 m = frexp(vec3(z, -z * 3.0, f[(i + 1u) & 255u]), ev);\n"
			"  w[i * 8u + 1u] = m.x + m.y * 3.0 + m.z * 5.0; r[i * 4u + 1u] = ev.x + ev.y * 64 + ev.z * 4096;\n"
			"  MS s = modf_struct(vec2(z, -z * 0.3)); w[i * 8u + 2u] = s.fraction.x; w[i * 8u + 3u] = s.fraction.y; w[i * 8u + 4u] = s.whole.x - s.whole.y;\n"
			"  float whole; w[i * 8u + 5u] = modf(z * 0.7, whole); w[i * 8u + 6u] = whole;\n"
			"  FU fu = frexp_unsigned(z * 5.0); w[i * 8u + 7u] = fu.m; r[i * 4u + 2u] = int(fu.e);\n"
			"}\n",
			0, with_hlsl({}, "unknown instruction ModfStruct", nullptr)},
		// this program's modules take frexp and modf with the pointer of the out
		// argument, through which the call writes before the argument is read:
		// into variables, array and vector elements, a buffer, out parameters, a
		// variable that the call also reads, in a loop and where the result goes unused
		{"FrexpAndModfOutArguments",
			"layout(std430, binding = 1) buffer Out { float w[64 * 8]; int r[64 * 8]; };\n"
			"void split(float v, out int e, out float whole) { frexp(v, e); modf(v * 0.3, whole); }\n"
			"void main() {\n"
			"  uint i = gl_GlobalInvocationID.x, o = i * 8u; float z = f[i];\n"
			"  int e; float m = frexp(z, e); w[o] = m; r[o] = e;\n"
			"  int ea[3]; ea[2] = 7; float n = frexp(z * 3.0, ea[i & 1u]); r[o + 1u] = ea[i & 1u] * 5 + ea[2]; w[o + 1u] = n;\n"
			"  ivec3 ev = ivec3(1, 2, 3); frexp(-z, ev.y); r[o + 2u] = ev.x + ev.y * 64 + ev.z * 4096;\n"
			"  frexp(z + 1.0, r[o + 3u]);\n"
			"  int q = int(i) + 3; float y = frexp(float(q) * z, q); r[o + 4u] = q; w[o + 2u] = y;\n"
			"  float whole; w[o + 3u] = modf(z * 0.7, whole) + whole * 3.0; w[o + 4u] = whole;\n"
			"  vec2 wv; vec2 fv = modf(vec2(z, -z * 0.3), wv); w[o + 5u] = fv.x - fv.y * 3.0; w[o + 6u] = wv.x - wv.y * 3.0;\n"
			"  int s = 0; for (int k = 0; k < 3; k++) { int t; frexp(z * float(k + 1), t); s = s * 64 + t; } r[o + 5u] = s;\n"
			"  int se; float sw; split(z * 9.0, se, sw); r[o + 6u] = se; w[o + 7u] = sw;\n"
			"}\n",
			0, {}, {}, true},
		// increments of for-statements that call functions, of constant and
		// of other arguments, whose values the increment names
		{"CallsInIncrements",
			"layout(std430, binding = 1) buffer Out { int r[64 * 4]; };\n"
			"int step_of(int k) { return k + (a[k] & 1); }\n"
			"int next(int j, inout int t) { t += j; return j + 1 + (t & 3); }\n"
			"void main() {\n"
			"  uint i = gl_GlobalInvocationID.x; int s = 0, n = 0, t = int(i);\n"
			"  for (int j = 0; j < 40; j += step_of(1)) { s += j * a[(i + uint(j)) & 255u]; n++; }\n"
			"  for (int j = int(i & 7u); j < 60; j = next(j, t)) { s ^= j << 3; }\n"
			"  r[i * 4u] = s; r[i * 4u + 1u] = n; r[i * 4u + 2u] = t;\n"
			"}\n"},
		// float additions of atomics, to buffers and shared memory, of values
		// whose sums are exact in any order (ES has none: refused; the OpenGL
		// SPIR-V output keeps none of the SPIR-V extensions of float atomics,
		// though the driver here takes them: refused)
		{"FloatAtomics",
			"#extension GL_EXT_shader_atomic_float : require\n"
			"layout(std430, binding = 1) buffer Out { float total; float parts[8]; float sums[8]; uint r[64]; };\n"
			"shared float s[4];\n"
			"void main() {\n"
			"  uint i = gl_GlobalInvocationID.x, l = gl_LocalInvocationIndex;\n"
			"  if (l < 4u) s[l] = 0.0;\n"
			"  barrier();\n"
			"  float old = atomicAdd(total, float(a[i] & 15));\n"
			"  atomicAdd(parts[i & 7u], 0.25 * float(i));\n"
			"  atomicAdd(s[l & 3u], float(d[i]));\n"
			"  barrier();\n"
			"  r[i] = uint(old >= 0.0) + 1u;\n"
			"  if (l < 4u) sums[gl_WorkGroupID.x * 4u + l] = s[l];\n"
			"}\n",
			0,
			with_hlsl({{"GLSL_GLES", "unknown float atomic opcode 6035", nullptr}, {"GLSL_GLES after spirv-opt -O", "unknown float atomic opcode 6035", nullptr},
						  {"GL_SPV", "ShaderSpirvGL::load(): unknown extension SPV_EXT_shader_atomic_float_add", nullptr},
						  {"GL_SPV after spirv-opt -O", "ShaderSpirvGL::load(): unknown extension SPV_EXT_shader_atomic_float_add", nullptr}},
				"unknown opcode 6035", nullptr)},
		// subgroups: the basic built-ins, ballots and their bit counts (in a
		// branch too, where fewer lanes are active than at the ballot), votes on
		// whether all lanes agree, and arithmetic of either signedness (shader
		// model 5 has no wave operations: refused)
		{"Subgroups",
			"#extension GL_KHR_shader_subgroup_basic : require\n"
			"#extension GL_KHR_shader_subgroup_ballot : require\n"
			"#extension GL_KHR_shader_subgroup_arithmetic : require\n"
			"#extension GL_KHR_shader_subgroup_vote : require\n"
			"layout(std430, binding = 1) buffer Out { uint r[64 * 12]; int s[64 * 8]; float w[64 * 2]; };\n"
			"void main() {\n"
			"  uint i = gl_GlobalInvocationID.x, o = i * 12u; int x = a[i]; uint p = u[i];\n"
			"  r[o] = gl_SubgroupSize + (gl_SubgroupInvocationID << 8);\n"
			"  r[o + 1u] = uint(subgroupElect());\n"
			"  uvec4 b = subgroupBallot(x > 0);\n"
			"  r[o + 2u] = b.x; r[o + 3u] = subgroupBallotBitCount(b);\n"
			"  r[o + 4u] = subgroupBallotInclusiveBitCount(b) + (subgroupBallotExclusiveBitCount(b) << 8);\n"
			"  if ((gl_SubgroupInvocationID & 3u) != 0u) r[o + 7u] = subgroupBallotInclusiveBitCount(b) + (subgroupBallotExclusiveBitCount(b) << 8) + (subgroupBallotBitCount(b) << 16);\n"
			"  r[o + 5u] = subgroupBroadcastFirst(p) ^ subgroupBroadcast(p, 1u);\n"
			"  r[o + 6u] = uint(subgroupAllEqual(x & 2)) | uint(subgroupAllEqual(i >> 10)) << 1 | uint(subgroupAllEqual(gl_WorkGroupID.x | 4u)) << 2;\n"
			"  r[o + 8u] = subgroupMin(p) ^ subgroupMax(p) ^ subgroupAnd(p) ^ subgroupOr(p) ^ subgroupXor(p);\n"
			"  r[o + 9u] = subgroupAdd(p) ^ subgroupInclusiveAdd(p) ^ subgroupExclusiveMin(p);\n"
			"  s[i * 8u] = subgroupAdd(x); s[i * 8u + 1u] = subgroupMin(x); s[i * 8u + 2u] = subgroupMax(x);\n"
			"  s[i * 8u + 3u] = subgroupExclusiveAdd(x); s[i * 8u + 4u] = subgroupInclusiveMax(x); s[i * 8u + 5u] = subgroupMul(x | 1);\n"
			"  s[i * 8u + 6u] = subgroupAnd(x) ^ subgroupXor(x); s[i * 8u + 7u] = subgroupExclusiveMin(x);\n"
			"  w[i * 2u] = subgroupAdd(float(x >> 20)); w[i * 2u + 1u] = subgroupInclusiveMax(f[i]) + subgroupMin(-f[i]);\n"
			"}\n",
			D::SubgroupBasic | D::SubgroupBallot | D::SubgroupArithmetic | D::SubgroupVote,
			with_hlsl({}, "unknown capability GroupNonUniform", nullptr, "HLSL_DXBC")},
		// what of subgroups a wave has no word for: the numbers of the work
		// group's subgroups, the masks of the lanes around the own, and the
		// bits of a ballot found or taken one at a time
		{"SubgroupMasks",
			"#extension GL_KHR_shader_subgroup_basic : require\n"
			"#extension GL_KHR_shader_subgroup_ballot : require\n"
			"layout(std430, binding = 1) buffer Out { uint r[64 * 12]; };\n"
			"void main() {\n"
			"  uint i = gl_GlobalInvocationID.x, o = i * 12u; int x = a[i];\n"
			"  r[o] = (gl_NumSubgroups << 16) + (gl_SubgroupID << 24) + 1u;\n"
			"  uvec4 b = subgroupBallot(x > 0);\n"
			"  r[o + 3u] = (subgroupBallotFindLSB(b) << 8) + (subgroupBallotFindMSB(b) << 16);\n"
			"  r[o + 4u] = uint(subgroupBallotBitExtract(b, 3u)) << 16;\n"
			"  r[o + 6u] = uint(subgroupInverseBallot(uvec4(0x55555555u))) + (gl_SubgroupEqMask.x & 0xffffu) + (gl_SubgroupLtMask.x << 16);\n"
			"  r[o + 7u] = gl_SubgroupGeMask.x ^ gl_SubgroupGtMask.x ^ gl_SubgroupLeMask.x;\n"
			"}\n",
			D::SubgroupBasic | D::SubgroupBallot,
			with_hlsl(with_hlsl({}, "unknown capability GroupNonUniform", nullptr, "HLSL_DXBC"), "unknown builtin gl_NumSubgroups", nullptr, "HLSL_DXIL")},
		// atomics on the members of a storage block of several members, each at
		// its own offset: add, min and max of either signedness, and, or, xor,
		// exchange, compare-exchange (comparator, then value: one that matches
		// and one that misses) on shared members and on each invocation's own
		// element of an array and of a run-time array; then, after a barrier, a
		// plain load of the member that only the work group's own atomics
		// change. What is written does not depend on the order the invocations
		// run in: a shared exchange writes one value, and counts how many saw
		// another; a shared compare-exchange never matches, and returns the value
		// that stays
		{"BlockAtomics",
			"layout(std430, binding = 1) buffer Out { uint r[64 * 4]; };\n"
			"layout(std430, binding = 3) coherent buffer Counters { uint count; int total; int low; int high; uint ulow; uint uhigh;\n"
			"  uint bits[4]; uint flag; uint hits; uint stays; uint per_group[2]; uint slots[64]; int data[]; } c;\n"
			"void main() {\n"
			"  uint i = gl_GlobalInvocationID.x, g = gl_WorkGroupID.x; int x = a[i]; uint p = u[i];\n"
			"  atomicAdd(c.count, p >> 6); atomicAdd(c.total, x >> 4);\n"
			"  atomicMin(c.low, x); atomicMax(c.high, x); atomicMin(c.ulow, p); atomicMax(c.uhigh, p);\n"
			"  atomicAnd(c.bits[0], p | 0x00ff0000u); atomicOr(c.bits[1], p & 0x0f0f0f0fu); atomicXor(c.bits[2u + (i & 1u)], p);\n"
			"  uint was = atomicExchange(c.flag, 0x5a5a5a5au); atomicAdd(c.hits, was != 0x5a5a5a5au ? 1u : 0u);\n"
			"  uint kept = atomicCompSwap(c.stays, 0xffffffffu, i);\n"
			"  atomicAdd(c.per_group[g], 1u + (p & 7u));\n"
			"  c.slots[i] = p; uint old = atomicExchange(c.slots[i], p ^ 0x5555u);\n"
			"  uint hit = atomicCompSwap(c.slots[i], p ^ 0x5555u, old + 1u), miss = atomicCompSwap(c.slots[i], p, 3u);\n"
			"  c.data[i] = x; int iold = atomicExchange(c.data[i], -x); int ihit = atomicCompSwap(c.data[i], -x, iold >> 2);\n"
			"  int imiss = atomicCompSwap(c.data[i], x, 5); atomicAdd(c.data[i], 3); atomicMin(c.data[i], ihit); atomicMax(c.data[i], -1000);\n"
			"  memoryBarrierBuffer(); barrier();\n"
			"  r[i * 4u] = c.per_group[g]; r[i * 4u + 1u] = kept;\n"
			"  r[i * 4u + 2u] = old ^ hit * 3u ^ miss * 5u ^ c.slots[i] * 7u;\n"
			"  r[i * 4u + 3u] = uint(iold ^ ihit * 3 ^ imiss * 5 ^ c.data[i] * 7);\n"
			"}\n"},
		// std430 members of three components followed by a scalar, which takes
		// the last word of the vector's 16 bytes: read whole, changed in place
		// (whole, by swizzles, by a component chosen at run time) without
		// touching the scalar after them, and written, in structures, arrays of
		// them, arrays of vectors, and at the top of a block
		{"Vec3Members",
			"struct P { vec3 pos; float w; ivec3 cell; int id; uvec3 mask; uint tag; };\n"
			"layout(std430, binding = 3) buffer Points { vec3 origin; float scale; P pts[63]; vec3 dirs[64]; } src;\n"
			"layout(std430, binding = 1) buffer Out { uvec3 top; uint after; P ps[64]; ivec3 cells[64]; float tail[64]; } dst;\n"
			"void main() {\n"
			"  uint i = gl_GlobalInvocationID.x; int x = a[i]; uint p = u[i]; float k = float(x & 255) * 0.5;\n"
			"  if (i == 0u) {\n"
			"    src.origin += vec3(k, 1.0, -2.0); src.origin.zx *= 2.0; src.scale -= src.origin.y;\n"
			"    dst.after = 9u; dst.top = uvec3(floatBitsToUint(src.origin.x), p, 7u); dst.top.y ^= 0xf0u;\n"
			"  }\n"
			"  if (i < 63u) {\n"
			"    P q = src.pts[i];\n"
			"    src.pts[i].pos += vec3(k, 1.0, -0.5); src.pts[i].cell.y -= x; src.pts[i].mask ^= uvec3(p, ~p, i);\n"
			"    src.pts[i].pos[i % 3u] = float(i); src.pts[i].mask.zx = uvec2(i, p >> 3);\n"
			"    dst.ps[i] = q; dst.ps[i].pos.xz = q.pos.zx * 2.0; dst.ps[i].cell += ivec3(x); dst.ps[i].tag = i;\n"
			"    dst.ps[i].mask.y = uint(q.id); dst.ps[i].cell[i & 1u] = -1;\n"
			"  } else {\n"
			"    dst.ps[i] = P(vec3(k), -k, ivec3(x, -x, 3), x >> 4, uvec3(p), p >> 5);\n"
			"  }\n"
			"  src.dirs[i] = src.dirs[i].zxy * 2.0; src.dirs[i].y += k;\n"
			"  dst.cells[i] = ivec3(x, int(i), -x) >> ivec3(1, 0, 2); dst.cells[i].z += 5;\n"
			"  dst.tail[i] = src.dirs[i].z + k;\n"
			"}\n"},
		// structures holding arrays and structures, in std430 storage: whole
		// structures loaded, changed in parts and stored, a nested structure
		// stored into a structure of the block, arrays of the structures and in
		// them indexed at run time, an array member assigned whole
		{"StructArrays",
			"struct Inner { float x[3]; ivec2 k; };\n"
			"struct Item { Inner parts[2]; vec2 uv; uint tags[3]; };\n"
			"layout(std430, binding = 3) readonly buffer Items { Item items[8]; float tail[]; } src;\n"
			"layout(std430, binding = 1) buffer Out { Item got[64]; Inner inner[64]; float sums[64]; } dst;\n"
			"void main() {\n"
			"  uint i = gl_GlobalInvocationID.x, j = i & 7u; int x = a[i];\n"
			"  Item s = src.items[j];\n"
			"  s.parts[i & 1u].x[i % 3u] += 1.0; s.tags[(i >> 1) % 3u] ^= i; s.parts[1].k = s.parts[0].k.yx + ivec2(x);\n"
			"  dst.got[i] = s;\n"
			"  dst.got[i].parts[(i + 1u) & 1u] = src.items[(i + 3u) & 7u].parts[i & 1u];\n"
			"  dst.got[i].parts[0].x[2] = src.items[j].parts[1].x[(i + 2u) % 3u]; dst.got[i].tags[i % 3u] = uint(x);\n"
			"  Inner n = src.items[7u - j].parts[(i >> 3) & 1u]; n.x = float[3](n.x[2], n.x[0], float(i)); dst.inner[i] = n;\n"
			"  float t = src.tail[i];\n"
			"  for (uint m = 0u; m < 3u; m++) t += src.items[(j + m) & 7u].parts[m & 1u].x[m] * float(m + 1u);\n"
			"  dst.sums[i] = t;\n"
			"}\n"},
		// structures holding arrays and structures in std140 storage, where
		// arrays of scalars and of vectors of three components are 16 bytes
		// apart and structures take whole 16 bytes: loaded whole, changed in
		// parts, stored whole and in parts (the outputs that declare storage
		// blocks std430 refuse it)
		{"StructArraysStd140",
			"struct Inner { float x[3]; vec3 v[2]; int k; };\n"
			"struct Item { Inner parts[2]; float w; uint tags[2]; };\n"
			"layout(std140, binding = 3) readonly buffer Items { Item items[4]; } src;\n"
			"layout(std140, binding = 1) buffer Out { Item got[64]; float sums[64]; } dst;\n"
			"void main() {\n"
			"  uint i = gl_GlobalInvocationID.x, j = i & 3u; int x = a[i];\n"
			"  Item s = src.items[j];\n"
			"  s.parts[i & 1u].x[i % 3u] += 1.0; s.parts[0].v[1] = s.parts[1].v[0].zxy; s.tags[i & 1u] ^= uint(x);\n"
			"  dst.got[i] = s;\n"
			"  dst.got[i].parts[1] = src.items[(j + 1u) & 3u].parts[i & 1u];\n"
			"  dst.got[i].parts[0].x[(i + 1u) % 3u] = src.items[3u - j].w; dst.got[i].parts[0].v[i & 1u].y = float(i);\n"
			"  dst.got[i].w = src.items[j].parts[1].x[i % 3u] + src.items[j].parts[0].v[i & 1u].z;\n"
			"  dst.sums[i] = float(src.items[j].parts[i & 1u].k >> 20) + src.items[(j + 2u) & 3u].parts[0].x[2];\n"
			"}\n",
			0,
			{{"GLSL_GL", "unknown ArrayStride 16 of x", nullptr}, {"GLSL_GLES", "unknown ArrayStride 16 of x", nullptr},
				{"GLSL_GL after spirv-opt -O", "unknown ArrayStride 16 of x", nullptr},
				{"GLSL_GLES after spirv-opt -O", "unknown ArrayStride 16 of x", nullptr},
				{"GL_SPV", "ShaderSpirvGL::load(): unknown ArrayStride 16 of x", nullptr},
				{"GL_SPV after spirv-opt -O", "ShaderSpirvGL::load(): unknown ArrayStride 16 of x", nullptr}}},
		// matrices in std430 storage, column_major and row_major, square and
		// of two columns: loaded whole, multiplied by vectors on either side and
		// by matrices, a column and an element read (by constant and by run-time
		// indices), stored whole, a column and an element stored
		{"Matrices",
			"layout(std430, binding = 3) readonly buffer M { mat4 cm; layout(row_major) mat4 rm; mat2x4 c24; layout(row_major) mat2x4 r24;\n"
			"  mat4 cms[4]; layout(row_major) mat4 rms[4]; } src;\n"
			"layout(std430, binding = 1) buffer Out { mat4 cm[64]; layout(row_major) mat4 rm[64]; mat2x4 c24[64]; layout(row_major) mat2x4 r24[64];\n"
			"  vec4 v[64 * 4]; } dst;\n"
			"void main() {\n"
			"  uint i = gl_GlobalInvocationID.x;\n"
			"  vec4 x4 = vec4(float(a[i] & 7) - 3.0, 0.5, -1.0, float(i & 3u)); vec2 x2 = vec2(0.25 * float(i & 7u), -2.0);\n"
			"  mat4 c = src.cms[i & 3u], r = src.rms[(i + 1u) & 3u];\n"
			"  dst.v[i * 4u] = src.cm * x4 + src.rm * x4.wzyx;\n"
			"  dst.v[i * 4u + 1u] = vec4(x4 * src.rm) + src.c24 * x2 + src.r24 * x2.yx + vec4(x4 * src.c24, x4 * src.r24);\n"
			"  dst.v[i * 4u + 2u] = src.rm[1] + src.cm[2] * src.rm[2][1] + src.r24[1] * src.c24[0][3];\n"
			"  dst.v[i * 4u + 3u] = vec4(src.rms[i & 3u][i % 4u][(i + 1u) % 4u], src.cms[(i + 2u) & 3u][3].yw, src.r24[i & 1u][i % 4u]);\n"
			"  dst.cm[i] = c * r; dst.rm[i] = r * c;\n"
			"  dst.rm[i][1] = x4; dst.cm[i][2] = x4.yxwz; dst.rm[i][3][i & 3u] = 9.0; dst.cm[i][i & 3u].z = -9.0;\n"
			"  dst.c24[i] = src.c24 * float(i & 3u); dst.r24[i] = src.r24 + mat2x4(x4, x4.wzyx);\n"
			"  dst.r24[i][0] = x4 * 0.5; dst.c24[i][1].w = 7.0;\n"
			"}\n"},
		// a std430 mat3, whose columns are 16 bytes apart: loaded and stored
		// whole, a column read (the HLSL output has no load of it: refused)
		{"Mat3Storage",
			"layout(std430, binding = 3) readonly buffer M3 { mat3 m[8]; } src;\n"
			"layout(std430, binding = 1) buffer Out { mat3 m[64]; vec3 v[64]; } dst;\n"
			"void main() {\n"
			"  uint i = gl_GlobalInvocationID.x; mat3 m = src.m[i & 7u];\n"
			"  dst.m[i] = m * float(i & 3u); dst.v[i] = m * vec3(1.0, 2.0, -1.0) + src.m[(i + 1u) & 7u][1];\n"
			"}\n",
			0,
			{{"HLSL_DXIL", "can't load float3x3", nullptr}, {"HLSL_DXBC", "can't load float3x3", nullptr},
				{"HLSL_DXIL after spirv-opt -O", "can't load float3x3", nullptr}, {"HLSL_DXBC after spirv-opt -O", "can't load float3x3", nullptr}}},
		// inclusive and exclusive scans (whose first invocation gets the
		// operation's identity) and reductions of add, mul, min and max, of
		// signed, unsigned and float values; the floats' sums and products are
		// exact in any order (shader model 5 has no wave operations: refused)
		{"SubgroupScans",
			"#extension GL_KHR_shader_subgroup_basic : require\n"
			"#extension GL_KHR_shader_subgroup_arithmetic : require\n"
			"layout(std430, binding = 1) buffer Out { int s[64 * 11]; uint r[64 * 11]; float w[64 * 11]; };\n"
			"void main() {\n"
			"  uint i = gl_GlobalInvocationID.x, o = i * 11u; int x = a[i]; uint p = u[i];\n"
			"  float h = float((x & 31) - 16) * 0.125, m = ((x & 2) != 0 ? 2.0 : 0.5) * ((x & 4) != 0 ? -1.0 : 1.0);\n"
			"  s[o] = subgroupInclusiveAdd(x); s[o + 1u] = subgroupExclusiveAdd(x); s[o + 2u] = subgroupInclusiveMul(x | 1); s[o + 3u] = subgroupExclusiveMul(x | 1);\n"
			"  s[o + 4u] = subgroupInclusiveMin(x); s[o + 5u] = subgroupExclusiveMin(x); s[o + 6u] = subgroupInclusiveMax(x); s[o + 7u] = subgroupExclusiveMax(x);\n"
			"  s[o + 8u] = subgroupAdd(x); s[o + 9u] = subgroupMin(x); s[o + 10u] = subgroupMax(x);\n"
			"  r[o] = subgroupInclusiveAdd(p); r[o + 1u] = subgroupExclusiveAdd(p); r[o + 2u] = subgroupInclusiveMul(p | 1u); r[o + 3u] = subgroupExclusiveMul(p | 1u);\n"
			"  r[o + 4u] = subgroupInclusiveMin(p); r[o + 5u] = subgroupExclusiveMin(p); r[o + 6u] = subgroupInclusiveMax(p); r[o + 7u] = subgroupExclusiveMax(p);\n"
			"  r[o + 8u] = subgroupAdd(p); r[o + 9u] = subgroupMin(p); r[o + 10u] = subgroupMax(p);\n"
			"  w[o] = subgroupInclusiveAdd(h); w[o + 1u] = subgroupExclusiveAdd(h); w[o + 2u] = subgroupInclusiveMul(m); w[o + 3u] = subgroupExclusiveMul(m);\n"
			"  w[o + 4u] = subgroupInclusiveMin(h); w[o + 5u] = subgroupExclusiveMin(h); w[o + 6u] = subgroupInclusiveMax(h); w[o + 7u] = subgroupExclusiveMax(h);\n"
			"  w[o + 8u] = subgroupAdd(h); w[o + 9u] = subgroupMin(h); w[o + 10u] = subgroupMax(h);\n"
			"}\n",
			D::SubgroupBasic | D::SubgroupArithmetic,
			with_hlsl({}, "unknown capability GroupNonUniform", nullptr, "HLSL_DXBC")},
		// the packing built-ins over a table of values (both zeros, both ones,
		// values out of range, values halfway between two steps of the packed
		// form, NaN); the unpacking ones of halves over every bit pattern of u[],
		// the others over words (the extremes of each form among them) whose
		// every byte and half turns into the same float whether divided by 255,
		// 127, 65535 or 32767, as GLSL defines them, or multiplied by the
		// reciprocal, as the precision of Vulkan allows (and as the HLSL front
		// end of the reference compiler divides by a constant)
		{"PackUnpack",
			"layout(std430, binding = 1) buffer Out { uint r[64 * 8]; vec4 w[64 * 4]; };\n"
			"void main() {\n"
			"  uint i = gl_GlobalInvocationID.x, o = i * 8u; uint p = u[i];\n"
			"  float t[16] = float[](0.0, -0.0, 1.0, -1.0, 1.5, -1.5, 1e6, -1e6, 0.5 / 255.0, 1.5 / 255.0, 0.5 / 32767.0, -0.5 / 32767.0,\n"
			"    0.25, -0.6, 0.999, uintBitsToFloat(0x7fc00000u | (p & 0x3ffu)));\n"
			"  vec4 v = vec4(t[i & 15u], t[(i + 5u) & 15u], t[(i * 3u + 1u) & 15u], t[(i >> 4) ^ 9u]);\n"
			"  r[o] = packUnorm4x8(v); r[o + 1u] = packSnorm4x8(v); r[o + 2u] = packUnorm2x16(v.xy); r[o + 3u] = packSnorm2x16(v.zw);\n"
			"  r[o + 4u] = packHalf2x16(v.xw); r[o + 5u] = packHalf2x16(v.yz); r[o + 6u] = packUnorm2x16(v.wz) ^ packSnorm2x16(v.yx);\n"
			"  const uint words[16] = uint[](0x00000000u, 0xffffffffu, 0x81818181u, 0x80018000u, 0x01ff8000u, 0x5f2a9abfu, 0x0180ff00u,\n"
			"    0x8f4b1004u, 0x55aa55aau, 0x8001ffffu, 0x00ff0080u, 0x4b0401ffu, 0xa6a3a450u, 0x892f902bu, 0x1600a35au, 0x2217beadu);\n"
			"  uint q = words[p & 15u], s = words[(p >> 4) & 15u];\n"
			"  w[i * 4u] = unpackUnorm4x8(q) + unpackSnorm4x8(s); w[i * 4u + 1u] = unpackSnorm4x8(q);\n"
			"  w[i * 4u + 2u] = vec4(unpackUnorm2x16(q), unpackSnorm2x16(q) + unpackSnorm2x16(s));\n"
			"  w[i * 4u + 3u] = vec4(unpackHalf2x16(p), unpackHalf2x16(r[o + 5u]));\n"
			"}\n"},
		// inverse of every size, of products of triangular matrices of small
		// integers whose determinants are 2, 4 and 8: the inverses are exact
		// however they are computed, and go out as integers (so that the
		// signs of zeros do not count)
		{"MatrixInverses",
			"layout(std430, binding = 1) buffer Out { int r[64 * 29]; };\n"
			"void main() {\n"
			"  uint i = gl_GlobalInvocationID.x, o = i * 29u; int x = a[i];\n"
			"  vec4 f = vec4(float(x & 7) - 3.0, float((x >> 3) & 3) - 1.0, float(i & 3u), float((i >> 2) & 3u) - 2.0);\n"
			"  mat4 l4 = mat4(vec4(1.0, f.xyz), vec4(0.0, 1.0, f.wx), vec4(0.0, 0.0, 1.0, f.y), vec4(0.0, 0.0, 0.0, 1.0));\n"
			"  mat4 u4 = mat4(vec4(2.0, 0.0, 0.0, 0.0), vec4(f.z, 2.0, 0.0, 0.0), vec4(f.wx, 2.0, 0.0), vec4(f.yzw, 1.0));\n"
			"  mat3 m3 = mat3(l4) * mat3(u4) * mat3(1.0, 0.0, 0.0, 0.0, 1.0, 0.0, f.z, 0.0, 0.5);\n"
			"  mat2 m2 = mat2(1.0, f.x, 0.0, 2.0) * mat2(1.0, 0.0, f.w, 1.0);\n"
			"  mat2 i2 = inverse(m2); mat3 i3 = inverse(m3); mat4 i4 = inverse(l4 * u4);\n"
			"  for (uint c = 0u; c < 2u; c++) for (uint k = 0u; k < 2u; k++) r[o + c * 2u + k] = int(i2[c][k] * 8.0);\n"
			"  for (uint c = 0u; c < 3u; c++) for (uint k = 0u; k < 3u; k++) r[o + 4u + c * 3u + k] = int(i3[c][k] * 8.0);\n"
			"  for (uint c = 0u; c < 4u; c++) for (uint k = 0u; k < 4u; k++) r[o + 13u + c * 4u + k] = int(i4[c][k] * 8.0);\n"
			"}\n"},
	};
	return rows;
}

// The inputs of binding 0: a[], d[], u[] and f[], 256 words each
std::vector<uint8_t> inputs_of() {
	std::vector<uint32_t> words(1024);
	uint32_t state = 12345u;
	auto next = [&]() {
		state = state * 1664525u + 1013904223u;
		return state;
	};
	const int32_t special[] = {0, 1, -1, 2147483647, -2147483647, 65536, -65536, 7, -7, 1 << 30, -(1 << 30), 100, -100, 255, -256, 3};
	for (uint32_t k = 0; k < 256; k++) {
		uint32_t r = next();
		int32_t value = 0;
		switch (k % 4) {
			case 0: value = int32_t(r >> 8) % 2000 - 1000; break;
			case 1: value = int32_t(r); break;
			case 2: value = special[(k / 4) % 16]; break;
			case 3: value = -int32_t(r >> 12); break;
		}
		if (value == int32_t(0x80000000u)) value = 0;
		words[k] = uint32_t(value);
	}
	for (uint32_t k = 0; k < 256; k++) {
		// divisors of both signs and sizes, never 0 or -1
		uint32_t r = next() >> 8;
		int32_t value = (k % 3 == 2) ? int32_t(r % 100000u) + 2 : int32_t(r % 40u) + 2;
		words[256 + k] = uint32_t((r & 1u) ? -value : value);
	}
	const uint32_t unsigned_special[] = {0u, 1u, 0xffffffffu, 0x80000000u, 0x7fffffffu, 0xfffffffeu, 0x80000001u, 31u};
	for (uint32_t k = 0; k < 256; k++) words[512 + k] = (k % 4 == 2) ? unsigned_special[(k / 4) % 8] : next();
	for (uint32_t k = 0; k < 256; k++) {
		uint32_t r = next() >> 8;
		float value = float(int32_t(r % 20000u) - 10000) / 8.0f;
		if (k % 16 == 3) value = float(int32_t(r % 2000u) - 1000) * 1048576.0f;
		if (k % 32 == 7) value = -0.0f;
		std::memcpy(&words[768 + k], &value, 4);
	}
	return to_bytes(words);
}

// floats of small values for the blocks of bindings 2 and 3
std::vector<uint8_t> block_of() {
	std::vector<float> values(block_words);
	for (uint32_t k = 0; k < block_words; k++) values[k] = float(int32_t((k * 37u) % 401u) - 200) / 4.0f;
	return to_bytes(values);
}

// the source of a row: its #extension lines stand after #version
std::string source_of(const Case &c) {
	return compute_variants::source_with(c.source, inputs);
}

} // namespace compute_rows
