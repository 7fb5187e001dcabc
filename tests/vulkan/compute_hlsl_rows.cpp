// The rows of compute shaders for the HLSL output and their inputs: see
// compute_hlsl_rows.h.
#include "vulkan/compute_hlsl_rows.h"

#include <cstring>

namespace compute_hlsl_rows {

using vulkan_test::ComputeImage;
using vulkan_test::to_bytes;

const char *const resources = R"(layout(local_size_x = 64) in;
layout(binding = 1) uniform sampler s;
layout(binding = 2) uniform texture2D t2;
layout(binding = 3) uniform texture2DArray ta;
layout(binding = 4) uniform texture3D t3;
layout(binding = 5) uniform textureCube tc;
layout(binding = 6, r32ui) uniform uimage2D result;
void put(uint i, uint k, uint word) {
	imageStore(result, ivec2(int(k), int(i)), uvec4(word, 0u, 0u, 0u));
}
)";

namespace {

// the error that names the instructions of bit fields
const char *const bitfields = "unknown opcode 202";

} // namespace

const std::vector<Case> &cases() {
	static const std::vector<Case> rows = {
		// Integer division and remainders of every sign (HLSL's % is SPIR-V's
		// OpSRem, GLSL's OpSMod has the sign of the divisor), shifts of negative
		// values and shifts whose signedness differs from their operand's (HLSL
		// shifts by the type of the operand), signed and unsigned min, max, clamp
		// and comparisons
		{"IntegerSigns", R"(#extension GL_EXT_spirv_intrinsics : require
spirv_instruction(id = 138) int srem(int a, int b);
spirv_instruction(id = 139) int smod(int a, int b);
spirv_instruction(id = 194) int shift_logical(int a, int b);
spirv_instruction(id = 195) uint shift_arithmetic(uint a, uint b);
spirv_instruction(id = 135) int sdiv_unsigned(uint a, int b);
layout(std140, binding = 0) uniform Block { vec4 g[48]; ivec4 n[16]; };
void main() {
	uint i = gl_LocalInvocationIndex;
	uint j = (i * 7u + 3u) & 63u;
	int x = n[i >> 2u][i & 3u], y = n[j >> 2u][j & 3u];
	uint p = uint(x), q = uint(y);
	int c = int(i & 31u);
	put(i, 0u, uint(x / y));
	put(i, 1u, uint(srem(x, y)));
	put(i, 2u, uint(smod(x, y)));
	put(i, 3u, uint(x / -7));
	put(i, 4u, uint(srem(x, 10)));
	put(i, 5u, uint(-x / 3));
	put(i, 6u, p / q);
	put(i, 7u, p % q);
	put(i, 8u, p / 10u);
	put(i, 9u, p % 7u);
	put(i, 10u, uint(x >> c));
	put(i, 11u, p >> c);
	put(i, 12u, uint(x << c));
	put(i, 13u, uint(shift_logical(x, c)));
	put(i, 14u, shift_arithmetic(p, uint(c)));
	put(i, 15u, uint(x >> 31));
	put(i, 16u, uint(x) >> 28u);
	put(i, 17u, uint(int(p >> 3u) >> 2));
	ivec2 v = ivec2(x, y) / ivec2(3, -5);
	put(i, 18u, uint(v.x));
	put(i, 19u, uint(v.y));
	ivec3 r = srem(x, 3) + ivec3(abs(x) % 9, abs(y) % abs(x), 0);
	put(i, 20u, uint(r.x ^ r.y));
	put(i, 21u, uint(min(x, y)));
	put(i, 22u, uint(max(x, y)));
	put(i, 23u, min(p, q));
	put(i, 24u, max(p, q));
	put(i, 25u, uint(clamp(x, -1000, 1000)));
	put(i, 26u, clamp(p, 5u, 0x80000000u));
	put(i, 27u, uint(x < y) | uint(p < q) << 1 | uint(x < 0) << 2 | uint(p > 0x7fffffffu) << 3 | uint(x >= -y) << 4);
	put(i, 28u, uint(sign(x)) ^ uint(abs(x)));
	put(i, 29u, uint(-x) ^ ~p);
	put(i, 30u, uint(sdiv_unsigned(p, y)));
	put(i, 31u, uint(int(p) / 16) + uint(x % 16 == 0));
	ivec2 w = ivec2(x, -x) >> ivec2(c, 3);
	uvec2 u = uvec2(p, ~p) >> uvec2(3u, uint(c));
	put(i, 32u, uint(w.x) ^ uint(w.y) * 3u ^ u.x ^ u.y * 5u);
	int z = abs(x);
	z %= 1000;
	z /= -3;
	z <<= 2;
	z >>= 1;
	put(i, 33u, uint(z));
}
)",
			{}, {compute_variants::smod_spelled_out}},
		// The constants inf, -inf and NaN, NaN and infinities in ordered and
		// unordered comparisons (GLSL's != is unordered, HLSL's comparisons are
		// ordered but for !=), min and max of floats and infinities, GLSL's mod
		// (the sign of the divisor) against OpFRem (HLSL's fmod), conversions of
		// negative floats
		{"FloatSpecials", R"(#extension GL_EXT_spirv_intrinsics : require
spirv_instruction(id = 140) float frem(float a, float b);
spirv_instruction(id = 182) bool ordered_not_equal(float a, float b);
spirv_instruction(id = 181) bool unordered_equal(float a, float b);
spirv_instruction(id = 185) bool unordered_less(float a, float b);
spirv_instruction(id = 187) bool unordered_greater(float a, float b);
spirv_instruction(id = 189) bool unordered_less_equal(float a, float b);
spirv_instruction(id = 191) bool unordered_greater_equal(float a, float b);
layout(std140, binding = 0) uniform Block { vec4 g[48]; ivec4 n[16]; };
void main() {
	const float inf = 1.0 / 0.0, nan = 0.0 / 0.0;
	uint i = gl_LocalInvocationIndex;
	float x = g[i >> 2u][i & 3u], y = g[(i >> 2u) + 16u][i & 3u];
	// NaN in every fifth invocation, infinities in every seventh
	float w = i % 5u == 0u ? nan : i % 7u == 0u ? -inf : x;
	float v = i % 3u == 0u ? inf : y;
	put(i, 0u, floatBitsToUint(inf));
	put(i, 1u, floatBitsToUint(-inf));
	put(i, 2u, floatBitsToUint(nan));
	put(i, 3u, floatBitsToUint(w * 2.0));
	put(i, 4u, uint(w < v) | uint(w <= v) << 1 | uint(w > v) << 2 | uint(w >= v) << 3 | uint(w == v) << 4 | uint(w != v) << 5);
	put(i, 5u, uint(!(w < v)) | uint(!(w <= v)) << 1 | uint(!(w > v)) << 2 | uint(!(w >= v)) << 3 | uint(!(w == v)) << 4);
	put(i, 6u, uint(unordered_less(w, v)) | uint(unordered_greater(w, v)) << 1 | uint(unordered_less_equal(w, v)) << 2 |
		uint(unordered_greater_equal(w, v)) << 3 | uint(unordered_equal(w, v)) << 4 | uint(ordered_not_equal(w, v)) << 5);
	put(i, 7u, uint(isnan(w)) | uint(isinf(w)) << 1 | uint(isinf(v)) << 2 | uint(w != w) << 3 | uint(v == inf) << 4 | uint(w == -inf) << 5);
	bvec4 less = lessThan(vec4(w, v, x, y), vec4(v, w, y, x));
	bvec4 same = notEqual(vec4(w, v, x, y), vec4(w, v, y, x));
	put(i, 8u, uint(any(less)) | uint(all(less)) << 1 | uint(any(same)) << 2 | uint(all(not(same))) << 3 | uint(less.y) << 4 | uint(same.x) << 5);
	float finite_w = isnan(w) ? 1.0 : w;
	put(i, 9u, floatBitsToUint(min(finite_w, v)));
	put(i, 10u, floatBitsToUint(max(finite_w, v)));
	put(i, 11u, floatBitsToUint(min(x, y)) ^ floatBitsToUint(max(x, -inf)));
	put(i, 12u, floatBitsToUint(clamp(x, -2.5, 3.5)));
	put(i, 13u, floatBitsToUint(mod(x, y)));
	put(i, 14u, floatBitsToUint(frem(x, y)));
	put(i, 15u, floatBitsToUint(mod(x, -1.5)) ^ floatBitsToUint(frem(-x, 1.25)));
	put(i, 16u, uint(int(x)) ^ uint(int(-y)) << 8);
	put(i, 17u, uint(abs(x)) + uint(max(y, 0.0)) * 100u);
	put(i, 18u, floatBitsToUint(-x) ^ floatBitsToUint(x * -2.0) << 1);
	put(i, 19u, floatBitsToUint(sign(x)) ^ floatBitsToUint(abs(y)) ^ floatBitsToUint(trunc(-x * 0.75)));
	put(i, 20u, floatBitsToUint(1.0 / v) ^ floatBitsToUint(float(-n[i >> 2u][i & 3u])));
	put(i, 21u, floatBitsToUint(-3.0e38 * (w == w ? 10.0 : 1.0)) ^ floatBitsToUint(inf - v));
}
)"},
		// Products of square and non-square matrices with vectors and matrices
		// on either side (HLSL's mul and GLSL's * take their operands in the
		// opposite order), a matrix copied to a local and changed there, columns
		// and elements at dynamic indices, and row_major members, read whole, by
		// column and copied to locals
		{"MatrixProducts", R"(layout(std140, binding = 0) uniform Block {
	mat4 m;
	mat2x3 n;
	mat3x2 p;
	layout(row_major) mat4x3 q;
	layout(row_major) mat2 r;
	vec4 v[4];
};
void put4(uint i, uint k, vec4 value) {
	for (uint c = 0u; c < 4u; c++) put(i, k + c, floatBitsToUint(value[c]));
}
void main() {
	uint i = gl_LocalInvocationIndex;
	vec4 a = v[i & 3u] + vec4(float(i) * 0.25, float(i >> 3u), -1.5, 0.5);
	mat4 lm = m;
	lm[i & 3u] = a;
	lm[(i + 1u) & 3u].y = -a.x;
	put4(i, 0u, m * a);
	put4(i, 4u, a * m);
	mat4 mm = m * lm;
	for (int c = 0; c < 4; c++) put4(i, 8u + uint(c) * 4u, mm[c]);
	vec3 nv = n * a.xy;
	vec2 vn = a.xyz * n;
	put4(i, 24u, vec4(nv, vn.x));
	mat3 np = n * p;
	put4(i, 28u, vec4(np[0], np[1].x));
	put4(i, 32u, vec4(np[1].yz, np[2].xz));
	mat2 pn = p * n;
	put4(i, 36u, vec4(pn[0], pn[1]));
	put4(i, 40u, vec4(q * a, vn.y));
	put4(i, 44u, a.xyz * q);
	put4(i, 48u, vec4(r * a.zw, a.zw * r));
	put4(i, 52u, m[i & 3u] + vec4(q[(i + 1u) & 3u], r[i & 1u].y));
	mat4x3 lq = q;
	lq[1] += a.xyz;
	put4(i, 56u, vec4(lq[i & 3u], m[i & 3u][(i >> 2u) & 3u]));
	put4(i, 60u, transpose(q)[(i + 2u) % 3u]);
}
)"},
		// The offsets of std140 that HLSL packs otherwise: a float after a vec3
		// (the same), a vec2 after a float (8 in std140, 4 in a constant buffer),
		// arrays of floats, vec2 and ints (a stride of 16 in both, but not in a
		// local copy), a float after a mat3 or a mat2x3 (after the last column's
		// padding in std140, inside it in a constant buffer), structs and what
		// follows them (a struct's size is rounded up in std140), arrays of
		// structs, and copies of all of them to locals
		{"BlockPacking", R"(struct S { vec2 a; float b; vec3 c; };
struct T { float f; S s; float g[2]; };
layout(std140, binding = 0) uniform Block {
	vec3 p;
	float f;
	float x;
	vec2 y;
	float arr[5];
	mat3 m3;
	float after_m3;
	S st;
	float after_s;
	vec2 z;
	T tt[2];
	mat2x3 m23;
	float after_m23;
	vec3 after_float;
	int k;
	ivec2 pair;
	uint u;
	vec2 pairs[3];
	int ints[3];
};
void main() {
	uint i = gl_LocalInvocationIndex;
	put(i, 0u, floatBitsToUint(p.x));
	put(i, 1u, floatBitsToUint(p.y));
	put(i, 2u, floatBitsToUint(p.z));
	put(i, 3u, floatBitsToUint(f));
	put(i, 4u, floatBitsToUint(x));
	put(i, 5u, floatBitsToUint(y.x));
	put(i, 6u, floatBitsToUint(y.y));
	put(i, 7u, floatBitsToUint(arr[i % 5u]));
	float la[5] = arr;
	put(i, 8u, floatBitsToUint(la[(i + 1u) % 5u]));
	put(i, 9u, floatBitsToUint(arr[4]));
	vec3 column = m3[i % 3u];
	put(i, 10u, floatBitsToUint(column.x));
	put(i, 11u, floatBitsToUint(column.y));
	put(i, 12u, floatBitsToUint(column.z));
	put(i, 13u, floatBitsToUint(after_m3));
	S ls = st;
	put(i, 14u, floatBitsToUint(ls.a.x));
	put(i, 15u, floatBitsToUint(ls.a.y));
	put(i, 16u, floatBitsToUint(ls.b));
	put(i, 17u, floatBitsToUint(ls.c.x));
	put(i, 18u, floatBitsToUint(st.c.z));
	put(i, 19u, floatBitsToUint(after_s));
	put(i, 20u, floatBitsToUint(z.x));
	put(i, 21u, floatBitsToUint(z.y));
	T lt = tt[i & 1u];
	put(i, 22u, floatBitsToUint(lt.f));
	put(i, 23u, floatBitsToUint(lt.s.a.y));
	put(i, 24u, floatBitsToUint(lt.s.b));
	put(i, 25u, floatBitsToUint(lt.s.c.y));
	put(i, 26u, floatBitsToUint(lt.g[0]));
	put(i, 27u, floatBitsToUint(lt.g[1]));
	put(i, 28u, floatBitsToUint(tt[1].s.c.z));
	put(i, 29u, floatBitsToUint(tt[(i >> 1u) & 1u].g[i & 1u]));
	put(i, 30u, floatBitsToUint(m23[i & 1u].z));
	put(i, 31u, floatBitsToUint(m23[1].x));
	put(i, 32u, floatBitsToUint(after_m23));
	put(i, 33u, floatBitsToUint(after_float.x));
	put(i, 34u, floatBitsToUint(after_float.z));
	put(i, 35u, uint(k));
	put(i, 36u, uint(pair.x));
	put(i, 37u, uint(pair.y));
	put(i, 38u, u);
	mat3 lm = m3;
	put(i, 39u, floatBitsToUint(lm[2].z));
	put(i, 40u, floatBitsToUint(m3[1][i % 3u]));
	put(i, 41u, floatBitsToUint(pairs[i % 3u].y));
	put(i, 42u, floatBitsToUint(pairs[2].x));
	put(i, 43u, uint(ints[i % 3u]));
	put(i, 44u, uint(ints[1]));
}
)"},
		// switch with fallthrough, a default among the cases and cases that
		// return; for, while and do loops with break and continue, nested loops
		// and a break out of the inner one; functions with out and inout
		// parameters of scalars, vectors, array elements and components
		{"SwitchLoopsFunctions", R"(layout(std140, binding = 0) uniform Block { vec4 g[48]; ivec4 n[16]; };
int bump(inout int acc, int by, out int was) {
	was = acc;
	acc += by;
	return acc * 2;
}
void swap_pair(inout ivec2 v) {
	v = v.yx;
}
uint classify(int x) {
	switch (x & 7) {
	case 0:
		return 10u;
	case 1:
	case 2:
		return 20u;
	case 5:
		if (x < 0) return 50u;
		break;
	default:
		return 30u;
	}
	return 60u;
}
void main() {
	uint i = gl_LocalInvocationIndex;
	int x = n[i >> 2u][i & 3u];
	int r = int(i);
	switch (int(i) % 9) {
	case 0:
		r += 1;
	case 1:
		r += 10;
		break;
	case 2:
	case 3:
		r = x & 255;
		break;
	default:
		r -= 7;
	case 8:
		r *= 3;
		break;
	case 5:
		r = -1;
	}
	put(i, 0u, uint(r));
	put(i, 1u, classify(x));
	int sum = 0;
	int limit = (x & 15) + 3;
	for (int k = 0; k < limit; k++) {
		if ((k & 3) == 1) continue;
		if (k * k > 60) break;
		sum += k * (x >> 20);
	}
	put(i, 2u, uint(sum));
	uint u = uint(x), steps = 0u;
	while (u != 1u) {
		if (steps >= 40u) break;
		u = (u & 1u) != 0u ? u * 3u + 1u : u >> 1u;
		steps++;
	}
	put(i, 3u, steps);
	put(i, 4u, u);
	int k = 0, odd = 0;
	do {
		k++;
		if ((k & 1) == 0) continue;
		odd += k;
	} while (k < int(i & 7u) + 2);
	put(i, 5u, uint(odd));
	uint found = 0xffffffffu;
	for (uint a = 0u; a < 8u && found == 0xffffffffu; a++) {
		for (uint b = 0u; b < 8u; b++) {
			if (((a * 8u + b) ^ i) == 13u) {
				found = a * 100u + b;
				break;
			}
		}
	}
	put(i, 6u, found);
	int acc = x & 0xffff, was;
	int twice = bump(acc, int(i), was);
	put(i, 7u, uint(acc));
	put(i, 8u, uint(was));
	put(i, 9u, uint(twice));
	ivec2 pair = ivec2(x, int(i));
	swap_pair(pair);
	put(i, 10u, uint(pair.x));
	put(i, 11u, uint(pair.y));
	int list[4] = int[4](1, 2, 3, 4);
	bump(list[i & 3u], 100, was);
	put(i, 12u, uint(list[0] + list[1] * 10 + list[2] * 1000 + list[3] * 100000) ^ uint(was) << 24);
	bump(pair.y, -5, was);
	put(i, 13u, uint(pair.y) ^ uint(was) << 16);
	int e = 0;
	for (;;) {
		e += 3;
		if (e > int(i)) break;
	}
	put(i, 14u, uint(e));
}
)"},
		// A 2D texture through a sampler of its own: sampling without a level
		// (level 0 in a compute shader, which has no derivatives), at a level,
		// past the edges, gathers of two components, fetches of texels, and
		// the size of a level and the count of levels
		{"Texture2D", R"(layout(std140, binding = 0) uniform Block { vec4 g[48]; ivec4 n[16]; };
void put4(uint i, uint k, vec4 value) {
	for (uint c = 0u; c < 4u; c++) put(i, k + c, floatBitsToUint(value[c]));
}
void main() {
	uint i = gl_LocalInvocationIndex;
	ivec2 p = ivec2(i & 7u, i >> 3u);
	int lod = int(i & 3u);
	put4(i, 0u, texture(sampler2D(t2, s), (vec2(p) + 0.5) / 8.0));
	put4(i, 4u, textureLod(sampler2D(t2, s), (vec2(p >> lod) + 0.5) / vec2(8 >> lod), float(lod)));
	put4(i, 8u, texelFetch(sampler2D(t2, s), p >> lod, lod));
	put4(i, 12u, textureGather(sampler2D(t2, s), (vec2(p) + 0.75) / 8.0, 1));
	put4(i, 16u, textureGather(sampler2D(t2, s), (vec2(p) + 0.75) / 8.0));
	put4(i, 20u, texture(sampler2D(t2, s), (vec2(p) - 3.0) / 4.0 + g[i & 7u].xy * 0.0));
	put4(i, 24u, textureLod(sampler2D(t2, s), vec2(1.5, -0.25), g[24].x * 0.0 + 1.0));
	ivec2 size = textureSize(sampler2D(t2, s), lod);
	put(i, 28u, uint(size.x));
	put(i, 29u, uint(size.y));
	put(i, 30u, uint(textureQueryLevels(sampler2D(t2, s))));
	put(i, 31u, floatBitsToUint(texelFetch(sampler2D(t2, s), ivec2(7, 7) - p, 0).w));
}
)"},
		// A 2D array texture: layers selected by the third coordinate, levels,
		// fetches, gathers and the size (with the layer count)
		{"Texture2DArray", R"(layout(std140, binding = 0) uniform Block { vec4 g[48]; ivec4 n[16]; };
void put4(uint i, uint k, vec4 value) {
	for (uint c = 0u; c < 4u; c++) put(i, k + c, floatBitsToUint(value[c]));
}
void main() {
	uint i = gl_LocalInvocationIndex;
	ivec2 p = ivec2(i & 3u, (i >> 2u) & 3u);
	int layer = int(i % 3u), lod = int((i >> 4u) % 3u);
	put4(i, 0u, texture(sampler2DArray(ta, s), vec3((vec2(p) + 0.5) / 4.0, float(layer))));
	put4(i, 4u, textureLod(sampler2DArray(ta, s), vec3((vec2(p >> lod) + 0.5) / vec2(4 >> lod), float(layer)), float(lod)));
	put4(i, 8u, texelFetch(sampler2DArray(ta, s), ivec3(p >> lod, layer), lod));
	put4(i, 12u, textureGather(sampler2DArray(ta, s), vec3((vec2(p) + 0.75) / 4.0, float(2 - layer)), 2));
	put4(i, 16u, texture(sampler2DArray(ta, s), vec3(vec2(p) - 1.0, 5.0)));
	ivec3 size = textureSize(sampler2DArray(ta, s), lod);
	put(i, 20u, uint(size.x));
	put(i, 21u, uint(size.y));
	put(i, 22u, uint(size.z));
	put(i, 23u, uint(textureQueryLevels(sampler2DArray(ta, s))));
}
)"},
		// A 3D texture: sampling, levels, fetches and the size of each level
		{"Texture3D", R"(layout(std140, binding = 0) uniform Block { vec4 g[48]; ivec4 n[16]; };
void main() {
	uint i = gl_LocalInvocationIndex;
	ivec3 p = ivec3(i & 3u, (i >> 2u) & 3u, (i >> 4u) & 3u);
	int lod = int(i % 3u);
	put(i, 0u, floatBitsToUint(texture(sampler3D(t3, s), (vec3(p) + 0.5) / 4.0).x));
	put(i, 1u, floatBitsToUint(textureLod(sampler3D(t3, s), (vec3(p >> lod) + 0.5) / vec3(4 >> lod), float(lod)).x));
	put(i, 2u, floatBitsToUint(texelFetch(sampler3D(t3, s), p >> lod, lod).x));
	put(i, 3u, floatBitsToUint(texture(sampler3D(t3, s), vec3(p) - 1.5).x));
	vec4 texel = texelFetch(sampler3D(t3, s), p.zyx, 0);
	put(i, 4u, floatBitsToUint(texel.x));
	put(i, 5u, floatBitsToUint(texel.y) ^ floatBitsToUint(texel.z) << 1 ^ floatBitsToUint(texel.w) << 2);
	ivec3 size = textureSize(sampler3D(t3, s), lod);
	put(i, 6u, uint(size.x));
	put(i, 7u, uint(size.y));
	put(i, 8u, uint(size.z));
	put(i, 9u, uint(textureQueryLevels(sampler3D(t3, s))));
}
)"},
		// A cube texture: directions of every face, at texel centers so that
		// the face and the texel are clear, at levels, gathers, and the size
		{"TextureCube", R"(layout(std140, binding = 0) uniform Block { vec4 g[48]; ivec4 n[16]; };
void put4(uint i, uint k, vec4 value) {
	for (uint c = 0u; c < 4u; c++) put(i, k + c, floatBitsToUint(value[c]));
}
void main() {
	uint i = gl_LocalInvocationIndex;
	uint face = i % 6u, j = i / 6u;
	float sc = (float(j & 3u) + 0.5) / 2.0 - 1.0, tc_ = (float((j >> 2u) & 3u) + 0.5) / 2.0 - 1.0;
	float major = (face & 1u) != 0u ? -1.0 : 1.0;
	vec3 d = face < 2u ? vec3(major, tc_, sc) : face < 4u ? vec3(sc, major, tc_) : vec3(sc, tc_, major);
	int lod = int(i % 3u);
	put4(i, 0u, texture(samplerCube(tc, s), d));
	put4(i, 4u, textureLod(samplerCube(tc, s), d * 3.0, float(lod)));
	put4(i, 8u, textureGather(samplerCube(tc, s), d, 3));
	put4(i, 12u, textureGather(samplerCube(tc, s), -d));
	ivec2 size = textureSize(samplerCube(tc, s), lod);
	put(i, 16u, uint(size.x));
	put(i, 17u, uint(size.y));
	put(i, 18u, uint(textureQueryLevels(samplerCube(tc, s))));
}
)"},
		// Shared memory written, then read across invocations after barrier(),
		// atomics on shared words (the sum and the largest do not depend on the
		// order), and atomics on words of the storage image: add, max and
		// compare-and-swap on each invocation's own words (what they return is
		// known), add and max of every invocation on one word
		{"SharedAndAtomics", R"(layout(std140, binding = 0) uniform Block { vec4 g[48]; ivec4 n[16]; };
shared uint values[64];
shared uint total;
shared uint largest;
void main() {
	uint i = gl_LocalInvocationIndex;
	uint v = uint(n[i >> 2u][i & 3u]);
	if (i == 0u) {
		total = 0u;
		largest = 0u;
	}
	values[i] = v;
	barrier();
	uint before = atomicAdd(total, v & 0xffffu);
	atomicMax(largest, v);
	uint mirrored = values[63u - i];
	uint neighbours = values[(i + 1u) & 63u] ^ values[(i + 63u) & 63u];
	barrier();
	put(i, 0u, mirrored);
	put(i, 1u, neighbours);
	put(i, 2u, total);
	put(i, 3u, largest);
	put(i, 4u, uint(before + (v & 0xffffu) <= total));
	ivec2 own = ivec2(40, int(i));
	uint start = imageLoad(result, own).x;
	uint added = imageAtomicAdd(result, own, v);
	put(i, 5u, added ^ start);
	put(i, 6u, imageAtomicMax(result, ivec2(41, int(i)), v));
	uint seen = imageLoad(result, ivec2(42, int(i))).x;
	put(i, 7u, imageAtomicCompSwap(result, ivec2(42, int(i)), seen ^ 1u, 7u) ^ seen);
	uint before_swap = imageLoad(result, ivec2(43, int(i))).x;
	put(i, 8u, imageAtomicCompSwap(result, ivec2(43, int(i)), before_swap, v) ^ before_swap);
	imageAtomicAdd(result, ivec2(50, 0), v);
	imageAtomicMax(result, ivec2(51, 0), v >> 1u);
}
)"},
		// Instructions whose operands' signedness differs from what they do
		// (signed comparisons, remainders, negations, min, max, clamp, abs,
		// sign and the highest set bit of unsigned values and the other way
		// round; conversions to float of either), comparisons and shifts
		// mixing int and uint, and bitCount, bitfieldReverse, findLSB and
		// findMSB of both signs, of 0 and of -1, on scalars and vectors
		{"SignRepair", R"(#extension GL_EXT_spirv_intrinsics : require
spirv_instruction(id = 177) bool slt(uint a, uint b);
spirv_instruction(id = 176) bool ult(int a, int b);
spirv_instruction(id = 175) bvec2 sge(uvec2 a, uvec2 b);
spirv_instruction(id = 172) bvec2 ugt(ivec2 a, ivec2 b);
spirv_instruction(id = 138) uint srem(uint a, uint b);
spirv_instruction(id = 112) float utof(int a);
spirv_instruction(id = 111) vec2 stof(uvec2 a);
spirv_instruction(id = 126) uint sneg(uint a);
spirv_instruction(set = "GLSL.std.450", id = 39) uint smin(uint a, uint b);
spirv_instruction(set = "GLSL.std.450", id = 38) int umin(int a, int b);
spirv_instruction(set = "GLSL.std.450", id = 42) uvec2 smax(uvec2 a, uvec2 b);
spirv_instruction(set = "GLSL.std.450", id = 41) int umax(int a, int b);
spirv_instruction(set = "GLSL.std.450", id = 45) uint sclamp(uint a, uint b, uint c);
spirv_instruction(set = "GLSL.std.450", id = 44) int uclamp(int a, int b, int c);
spirv_instruction(set = "GLSL.std.450", id = 5) uint sabs(uint a);
spirv_instruction(set = "GLSL.std.450", id = 7) uint ssign(uint a);
spirv_instruction(set = "GLSL.std.450", id = 74) int smsb(uint a);
spirv_instruction(set = "GLSL.std.450", id = 75) int umsb(int a);
layout(std140, binding = 0) uniform Block { vec4 g[48]; ivec4 n[16]; };
void main() {
	uint i = gl_LocalInvocationIndex;
	uint j = (i * 13u + 5u) & 63u;
	int x = n[i >> 2u][i & 3u], y = n[j >> 2u][j & 3u];
	uint p = uint(x), q = uint(y);
	int c = int(i & 31u);
	put(i, 0u, uint(slt(p, q)) | uint(ult(x, y)) << 1 | uint(x < int(q)) << 2 | uint(p < uint(y)) << 3 | uint(uint(x) >= p - 1u) << 4);
	bvec2 a = sge(uvec2(p, q), uvec2(q, 7u)), b = ugt(ivec2(x, y), ivec2(-5, y >> 1));
	put(i, 1u, uint(a.x) | uint(a.y) << 1 | uint(b.x) << 2 | uint(b.y) << 3);
	put(i, 2u, srem(p, q) ^ srem(p, 7u) * 3u);
	put(i, 3u, floatBitsToUint(utof(x)) ^ floatBitsToUint(stof(uvec2(p, q)).y));
	put(i, 4u, sneg(p) ^ smin(p, q) * 5u);
	put(i, 5u, uint(umin(x, y)) ^ uint(umax(x, -y)) * 3u);
	uvec2 m = smax(uvec2(p, q), uvec2(q, 0x80000000u));
	put(i, 6u, m.x ^ m.y * 7u);
	put(i, 7u, sclamp(p, 0xfffffc18u, 1000u) ^ uint(uclamp(x, 1000, -1000)) * 3u);
	put(i, 8u, sabs(p) ^ ssign(p) * 11u);
	put(i, 9u, uint(smsb(p)) ^ uint(umsb(x)) << 8 ^ uint(findMSB(x)) << 16 ^ uint(findMSB(p)) << 24);
	put(i, 10u, uint(bitCount(x)) | uint(bitCount(p)) << 6 | uint(findLSB(x)) << 12 | uint(findLSB(p >> c)) << 18);
	put(i, 11u, uint(bitfieldReverse(x)) ^ bitfieldReverse(p + 1u) * 3u);
	put(i, 12u, uint(findMSB(0)) ^ uint(findMSB(-1)) << 4 ^ uint(findLSB(0u)) << 8 ^ uint(findMSB(x >> 31)) << 12 ^ uint(findMSB(int(i) - 32)));
	ivec4 v = ivec4(x, y, -x, int(i) - 40);
	ivec4 r = findMSB(v) + bitCount(v) * 3 + findLSB(v) * 7;
	put(i, 13u, uint(r.x ^ r.y << 8 ^ r.z << 16 ^ r.w << 24));
	put(i, 14u, uint(abs(x)) ^ uint(sign(y)) ^ uint(abs(int(i) - 32)) << 20);
	ivec3 w = clamp(ivec3(x, y, int(i) - 32), ivec3(-9, 0, -4), ivec3(9, 1 << 20, 4));
	uvec3 u = clamp(uvec3(p, q, i), uvec3(5u, 0u, 9u), uvec3(0x90000000u, 3u, 40u));
	put(i, 15u, uint(w.x ^ w.y ^ w.z << 24) ^ u.x ^ u.y << 8 ^ u.z << 16);
	put(i, 16u, uint(x << 31) ^ p >> 31 ^ uint(x >> 1) ^ (p << uint(c)) * 3u ^ uint(x >> uint(c)) * 5u);
	ivec2 sh = ivec2(x, y) << uvec2(uint(c), 31u);
	uvec2 sr = uvec2(p, q) >> ivec2(c, 30);
	put(i, 17u, uint(sh.x ^ sh.y) ^ sr.x ^ sr.y * 7u);
	put(i, 18u, uint(-x) ^ uint(-int(p >> 1)) ^ ~uint(y) ^ uint(~x) * 3u);
	put(i, 19u, uint(x == int(p)) | uint(p != uint(x)) << 1 | uint(max(x, int(q)) == max(int(p), y)) << 2 | uint(min(p, uint(y)) < max(p, q)) << 3);
}
)"},
		// The packings of the GLSL instructions in both directions, roundEven
		// at halves, fract and mod of negative values, float conversions of
		// large and negative values, modf, ldexp, step, smoothstep, fma, mix
		// with a float and a boolean selector, isnan and isinf of computed
		// values, the inverse hyperbolic functions far above 0, and the
		// scalar forms of reflect, refract and faceforward
		{"PackingConversions", R"(layout(std140, binding = 0) uniform Block { vec4 g[48]; ivec4 n[16]; };
void main() {
	uint i = gl_LocalInvocationIndex;
	vec4 a = g[i >> 2u] * 0.0625, b = g[(i >> 2u) + 16u] * 0.125;
	uint x = uint(n[i >> 2u][i & 3u]);
	put(i, 0u, packUnorm4x8(a));
	put(i, 1u, packSnorm4x8(a * 1.5));
	put(i, 2u, packUnorm2x16(a.xy * 1.25));
	put(i, 3u, packSnorm2x16(a.zw * 1.25));
	put(i, 4u, packHalf2x16(b.xy * 1000.0));
	put(i, 5u, packHalf2x16(vec2(b.z, 1.0e6)));
	// the unpackings divide, which the device may do a few ulps off: they
	// go out scaled back to integers (-128 and -32768 are clamped to -1)
	vec4 u = unpackUnorm4x8(x);
	vec4 s = unpackSnorm4x8(x & 0xffffff00u | 0x80u);
	vec2 u2 = unpackUnorm2x16(x), s2 = unpackSnorm2x16(x & 0xffff0000u | 0x8000u), h = unpackHalf2x16(x & 0x7bff7bffu);
	uvec4 ui = uvec4(round(u * 255.0));
	ivec4 si = ivec4(round(s * 127.0));
	put(i, 6u, ui.x | ui.y << 8 | ui.z << 16 | ui.w << 24);
	put(i, 7u, uint(si.x & 255 | (si.y & 255) << 8 | (si.z & 255) << 16 | si.w << 24));
	put(i, 8u, uint(round(u2.x * 65535.0)) ^ uint(int(round(s2.y * 32767.0))) << 12 ^ uint(int(round(s2.x * 32767.0))) << 20);
	put(i, 9u, floatBitsToUint(h.x) ^ floatBitsToUint(h.y) * 3u);
	put(i, 10u, packUnorm4x8(unpackUnorm4x8(x)) ^ packSnorm4x8(unpackSnorm4x8(x)) * 3u);
	// halves of both signs, but for -0.5 (whose zero's sign is the row SignedZeros's)
	float half_ = float(int(i) - 32) + sign(float(i) - 31.5) * 0.5;
	put(i, 11u, floatBitsToUint(roundEven(abs(b.x) * 4.0)) ^ floatBitsToUint(roundEven(half_)) * 3u);
	put(i, 12u, floatBitsToUint(fract(a.x * 7.0)) ^ floatBitsToUint(fract(-b.y)) * 3u);
	put(i, 13u, floatBitsToUint(mod(-b.x, 1.5)) ^ floatBitsToUint(mod(b.y, -0.75)) * 3u);
	vec2 md = mod(vec2(b.x, -b.z), vec2(-2.0, b.w == 0.0 ? 1.0 : b.w));
	put(i, 14u, floatBitsToUint(md.x) ^ floatBitsToUint(md.y) * 3u);
	put(i, 15u, uint(int(b.x * 3.0)) ^ uint(ivec2(b.yz * -5.0).y) << 8);
	put(i, 16u, uint(abs(b.x) * 1.0e8) ^ uint(float(x >> 1u)));
	put(i, 17u, floatBitsToUint(float(x)) ^ floatBitsToUint(float(int(x))) * 3u);
	put(i, 18u, floatBitsToUint(floor(-b.x)) ^ floatBitsToUint(ceil(b.y)) * 3u ^ floatBitsToUint(trunc(b.z)) * 5u);
	float whole;
	float fraction = modf(-b.w * 1.75, whole);
	put(i, 19u, floatBitsToUint(fraction) ^ floatBitsToUint(whole) * 3u);
	put(i, 20u, floatBitsToUint(ldexp(b.y, int(i) - 40)) ^ floatBitsToUint(ldexp(a.x, 3)));
	put(i, 21u, floatBitsToUint(step(b.x, b.y)) ^ floatBitsToUint(smoothstep(-1.0, 2.0, b.z)) * 3u);
	put(i, 22u, floatBitsToUint(fma(a.x, b.x, a.y)) ^ floatBitsToUint(sign(-b.w)) * 3u);
	put(i, 23u, uint(isnan(b.x / (b.y - b.y))) | uint(isinf(b.x / (b.y - b.y))) << 1 | uint(isinf(uintBitsToFloat(x))) << 2 | uint(isnan(uintBitsToFloat(x | 0x7f800000u))) << 3);
	put(i, 24u, floatBitsToUint(intBitsToFloat(int(x) & 0x3fffffff)) ^ uint(floatBitsToInt(-b.x)));
	vec3 m = mix(a.xyz, b.xyz, vec3(0.25, 0.5, 2.0));
	put(i, 25u, floatBitsToUint(m.x) ^ floatBitsToUint(m.y) * 3u ^ floatBitsToUint(m.z) * 5u);
	vec3 ms = mix(a.xyz, b.xyz, lessThan(a.xyz, b.xyz));
	put(i, 26u, floatBitsToUint(ms.x) ^ floatBitsToUint(ms.y) * 3u ^ floatBitsToUint(ms.z) * 5u);
	put(i, 27u, floatBitsToUint(mix(a.w, b.w, a.w > 0.0)) ^ floatBitsToUint(roundEven(-2.5)) ^ floatBitsToUint(roundEven(b.w * 2.0 - 24.0)) * 7u);
	// far from 0 (asinh below 0 is the row InverseHyperbolic's)
	float far = 3000.0 + float(i) * 1000.0 + a.x * 0.0;
	put(i, 28u, uint(asinh(far) > 8.0) | uint(acosh(far) > 8.0) << 1 | uint(abs(atanh(-b.x / 13.0)) < 1.0) << 2);
	// the scalar forms of reflect, refract (also past the critical angle) and faceforward
	float ra = a.x * 2.0, rb = b.y;
	put(i, 29u, floatBitsToUint(reflect(ra, rb)) ^ floatBitsToUint(faceforward(ra, rb, ra * b.z)) * 3u);
	put(i, 30u, floatBitsToUint(refract(ra, rb > 0.0 ? 1.0 : -1.0, 0.5)) ^ floatBitsToUint(refract(ra, 1.0, 2.0)) * 3u);
}
)"},
		// Boolean vectors (any, all, not, component-wise && and ||, equality),
		// structures made, passed, returned, compared and changed through
		// inout, constant arrays of scalars, vectors and structures indexed
		// at run time, arrays and vectors written at dynamic indices and
		// through swizzles
		{"VectorsStructsArrays", R"(layout(std140, binding = 0) uniform Block { vec4 g[48]; ivec4 n[16]; };
struct Pair { ivec2 v; float f; bool b; };
struct Outer { Pair p[2]; uvec3 u; };
const int primes[8] = int[8](2, 3, 5, 7, 11, 13, 17, 19);
const Pair table[3] = Pair[3](Pair(ivec2(1, -2), 0.5, true), Pair(ivec2(3, 4), -1.5, false), Pair(ivec2(-5, 6), 2.25, true));
const vec3 dirs[4] = vec3[4](vec3(1, 0, 0), vec3(0, -1, 0), vec3(0, 0, 1), vec3(0.5, 0.5, -0.5));
Pair make(int x, float f) {
	return Pair(ivec2(x, x >> 3), f, (x & 1) != 0);
}
Pair twice(Pair p) {
	p.v *= 2;
	p.f += p.f;
	p.b = !p.b;
	return p;
}
uint code(Pair p) {
	return uint(p.v.x) ^ uint(p.v.y) << 4 ^ floatBitsToUint(p.f) ^ uint(p.b) << 31;
}
void flip(inout Outer o, uint k) {
	o.p[k & 1u].v.y = -o.p[k & 1u].v.y;
	o.u.zx = o.u.xz;
}
void main() {
	uint i = gl_LocalInvocationIndex;
	int x = n[i >> 2u][i & 3u];
	vec4 a = g[i >> 2u], b = g[(i >> 2u) + 16u];
	bvec4 lt = lessThan(a, b), ge = greaterThanEqual(a, vec4(0.0));
	bvec4 both = bvec4(lt.x && ge.x, lt.y && ge.y, lt.z || ge.z, lt.w != ge.w);
	put(i, 0u, uint(any(lt)) | uint(all(lt)) << 1 | uint(any(not(ge))) << 2 | uint(all(both)) << 3 | uint(both == lt) << 4 | uint(equal(both, ge) == bvec4(true)) << 5);
	Pair p = make(x, a.x);
	Pair q = twice(p);
	put(i, 1u, code(p));
	put(i, 2u, code(q));
	put(i, 3u, uint(p == q) | uint(p != make(x, a.x)) << 1 | uint(twice(q) == twice(twice(p))) << 2);
	put(i, 4u, uint(primes[i & 7u]) * uint(primes[(i >> 3u) & 7u]));
	Pair t = table[i % 3u];
	put(i, 5u, code(t) ^ code(table[2]));
	vec3 d = dirs[(i >> 1u) & 3u];
	put(i, 6u, floatBitsToUint(d.x + d.y * 2.0 + d.z * 4.0));
	Outer o;
	o.p[0] = p;
	o.p[1] = q;
	o.u = uvec3(i, 7u, uint(x));
	flip(o, i);
	put(i, 7u, code(o.p[0]) ^ code(o.p[1]) * 3u ^ o.u.x ^ o.u.z * 5u);
	int arr[5] = int[5](x, x >> 1, x >> 2, x >> 3, x >> 4);
	arr[i % 5u] = int(i);
	int copy[5] = arr;
	copy[(i + 2u) % 5u] += 100;
	put(i, 8u, uint(arr[0] ^ arr[1] ^ arr[2] ^ arr[3] ^ arr[4]) ^ uint(copy[(i + 2u) % 5u]) ^ uint(arr == copy) << 31);
	vec4 v = a;
	v[i & 3u] = -1.0;
	v.wy = b.xz;
	put(i, 9u, floatBitsToUint(v.x) ^ floatBitsToUint(v.y) * 3u ^ floatBitsToUint(v.z) * 5u ^ floatBitsToUint(v.w) * 7u);
	bvec2 bb = bvec2(ivec2(x & 1, x & 2));
	put(i, 10u, uint(bb.x) | uint(bb.y) << 1 | uint(bool(a.x)) << 2 | uint(float(bb.y) + float(true)) << 3);
	ivec3 w = ivec3(x, -x, x ^ 5);
	w += ivec3(0, 3, 3);
	w = -w.yzx;
	put(i, 11u, uint(w.x ^ w.y * 3 ^ w.z * 5));
	vec2 vs[3] = vec2[3](a.xy, b.zw, vec2(float(i)));
	vs[i % 3u].y *= -2.0;
	put(i, 12u, floatBitsToUint(vs[0].y) ^ floatBitsToUint(vs[1].y) * 3u ^ floatBitsToUint(vs[2].y) * 5u);
	put(i, 13u, uint(lt == ge) | uint(a.xy == b.xy) << 1 | uint(ivec2(x) != ivec2(x, x + 1)) << 2 | uint(dirs[1] == vec3(0, -1, 0)) << 3);
}
)"},
		// Selections by a boolean vector inside expressions: the conversion of
		// a boolean vector to numbers and mix with a boolean vector
		{"VectorSelect", R"(void main() {
	uint i = gl_LocalInvocationIndex;
	bvec2 odd = bvec2(i & 1u, i & 2u);
	uvec2 v = uvec2(odd) * 3u + uvec2(not(odd)) * 5u;
	put(i, 0u, v.x | v.y << 8);
	vec2 m = mix(vec2(1.0, 2.0), vec2(3.0, 4.0), odd) * 2.0;
	put(i, 1u, floatBitsToUint(dot(m, vec2(1.0, 16.0))));
}
)"},
		// Roundings of values between -1 and 0: zeros of the sign of the value
		{"SignedZeros", R"(layout(std140, binding = 0) uniform Block { vec4 g[48]; ivec4 n[16]; };
void main() {
	uint i = gl_LocalInvocationIndex;
	// values in (-1, 0): every rounding of them is a zero of the sign of x
	float x = -float(i + 1u) / 128.0 + g[0].x * 0.0;
	put(i, 0u, floatBitsToUint(roundEven(x)));
	put(i, 1u, floatBitsToUint(roundEven(x * 0.5)));
	put(i, 2u, floatBitsToUint(trunc(x)));
	put(i, 3u, floatBitsToUint(ceil(x)));
	put(i, 4u, floatBitsToUint(round(x * 0.5)));
	vec2 v = roundEven(vec2(x, x - 1.0));
	put(i, 5u, floatBitsToUint(v.x) ^ floatBitsToUint(v.y) >> 1);
}
)"},
		// asinh of values far below 0
		{"InverseHyperbolic", R"(layout(std140, binding = 0) uniform Block { vec4 g[48]; ivec4 n[16]; };
void main() {
	uint i = gl_LocalInvocationIndex;
	// below 0 and far from it, asinh(x) is -asinh(-x), and finite
	float far = 3000.0 + float(i) * 1000.0 + g[0].x * 0.0;
	put(i, 0u, uint(abs(asinh(-far) + asinh(far)) < 0.01) | uint(asinh(-far) > -13.0) << 1);
	vec2 v = asinh(vec2(-far, -2.0 * far)) + asinh(vec2(far, 2.0 * far));
	put(i, 1u, uint(abs(v.x) < 0.01) | uint(abs(v.y) < 0.01) << 1);
}
)"},
		// outerProduct, transpose, determinant and inverse of every size
		// (of matrices whose inverses are exact, so that any formula gives the
		// same words), matrices times scalars, columns and elements assigned
		// at dynamic indices, matrixCompMult, matrices made of other sizes,
		// negated, incremented and compared
		{"MatrixFunctions", R"(layout(std140, binding = 0) uniform Block { mat4 m; mat3 k; mat2 h; mat3x2 r; vec4 v[8]; };
void put4(uint i, uint k, vec4 value) {
	for (uint c = 0u; c < 4u; c++) put(i, k + c, floatBitsToUint(value[c]));
}
void put4i(uint i, uint k, vec4 value) {
	for (uint c = 0u; c < 4u; c++) put(i, k + c, uint(int(value[c])));
}
void main() {
	uint i = gl_LocalInvocationIndex;
	vec4 a = v[i & 7u], b = v[(i + 3u) & 7u] + float(i >> 3u);
	mat4 o = outerProduct(a, b);
	put4(i, 0u, o[i & 3u]);
	mat2x3 o23 = outerProduct(a.xyz, b.zw);
	put4(i, 4u, vec4(o23[0], o23[1].y));
	mat4 t = transpose(m);
	put4(i, 8u, t[(i + 1u) & 3u]);
	mat2x3 tr = transpose(r);
	put4(i, 12u, vec4(tr[1], tr[0].z));
	// triangular factors of small integers: determinants of 8, 4 and 2, so
	// that inverses and determinants are exact however they are computed (but
	// for the signs of zeros: they go out as integers)
	vec4 f = floor(a * 0.125);
	mat4 l4 = mat4(vec4(1.0, f.xyz), vec4(0.0, 1.0, f.wx), vec4(0.0, 0.0, 1.0, f.y), vec4(0.0, 0.0, 0.0, 1.0));
	mat4 u4 = mat4(vec4(2.0, 0.0, 0.0, 0.0), vec4(f.z, 2.0, 0.0, 0.0), vec4(f.wx, 2.0, 0.0), vec4(f.yzw, 1.0));
	mat4 m4 = l4 * u4;
	mat3 m3 = mat3(l4) * mat3(u4) * mat3(1.0, 0.0, 0.0, 0.0, 1.0, 0.0, f.z, 0.0, 0.5);
	mat2 m2 = mat2(1.0, f.x, 0.0, 2.0) * mat2(1.0, 0.0, f.w, 1.0);
	put(i, 16u, uint(int(determinant(m2))) ^ uint(int(determinant(m3))) << 8 ^ uint(int(determinant(m4))) << 16);
	mat2 i2 = inverse(m2);
	put4i(i, 17u, vec4(i2[0], i2[1]) * 8.0);
	mat3 i3 = inverse(m3);
	put4i(i, 21u, vec4(i3[i % 3u], i3[2].x) * 8.0);
	mat4 i4 = inverse(m4);
	put4i(i, 25u, i4[i & 3u] * 8.0);
	mat3 s = k * a.x;
	s[i % 3u] = b.xyz;
	s[1].z = -b.w;
	s[(i + 1u) % 3u][i % 3u] = 0.5;
	put4(i, 29u, vec4(s[0].xy, s[1].yz));
	put4(i, 33u, vec4(s[2], s[i % 3u][(i >> 2u) % 3u]));
	mat2 q = h / 2.0 - mat2(1.0, 2.0, 3.0, 4.0);
	q += mat2(a.xy, b.xy);
	q = -q;
	q++;
	put4(i, 37u, vec4(q[0], q[1]));
	mat3 mc = matrixCompMult(k, mat3(m));
	put4(i, 41u, vec4(mc[0], mc[1].x));
	mat4 e = mat4(k);
	e[3] = a;
	put4(i, 45u, e[2] + e[3]);
	put(i, 49u, uint(k == mat3(m)) | uint(h != mat2(1.0)) << 1 | uint(mat2(a.xy, b.zw) == mat2(a.xy, b.zw)) << 2);
	mat3x2 rs = r * 0.5 + mat3x2(a.xy, b.xy, a.zw);
	put4(i, 50u, vec4(rs[i % 3u], rs[2]));
	vec3 col = (k * 3.0)[i % 3u];
	put4(i, 54u, vec4(col, (m * a)[i & 3u]));
	put4(i, 58u, (mat4(1.0) * 2.0)[i & 3u] + mat4(a, b, a, b)[(i >> 1u) & 3u]);
	mat2 id = mat2(b.x);
	vec2 hid = (h * id)[1];
	put(i, 62u, floatBitsToUint(id[0].x) ^ floatBitsToUint(id[1].x) * 3u);
	put(i, 63u, floatBitsToUint(hid.x) ^ floatBitsToUint(hid.y) * 3u);
}
)"},
		// Every atomic on shared uint and int words (each order-free, or on a
		// word of the invocation's own so that what comes back is known), on
		// members of shared structures and elements of arrays of arrays,
		// shared matrices, a reduction over shared memory with barriers in a
		// loop, every image atomic on the r32ui image, and its size, loads
		// and stores on either side of barriers
		{"SharedAtomicsPhases", R"(layout(std140, binding = 0) uniform Block { vec4 g[48]; ivec4 n[16]; };
shared uint su[8];
shared int si[8];
shared int values[64];
shared vec2 pairs[64];
struct Cell { uint hits; int low; vec2 pos; };
shared Cell cells[4];
shared mat2 shared_m[2];
shared uint grid[4][4];
void main() {
	uint i = gl_LocalInvocationIndex;
	int x = n[i >> 2u][i & 3u];
	uint p = uint(x), slot = i & 7u;
	if (i < 8u) {
		su[i] = i == 0u ? 0xffffffffu : i == 1u ? 0u : i == 4u ? 0xffffffffu : i == 5u ? 0u : 0x0f0f0f0fu;
		si[i] = i == 2u ? 0x7fffffff : i == 3u ? int(0x80000000u) : 0;
	}
	if (i < 4u) cells[i] = Cell(0u, 0x7fffffff, vec2(0.0));
	if (i < 16u) grid[i >> 2u][i & 3u] = 0u;
	if (i < 2u) shared_m[i] = mat2(float(i + 1u));
	values[i] = x;
	pairs[63u - i] = vec2(float(i), float(x & 255));
	barrier();
	// order-free operations: every invocation on the words of its eighth
	atomicAnd(su[0], p | (1u << (i & 31u)));
	atomicOr(su[1], p & 0x01010101u << (i & 7u));
	atomicMin(si[2], x);
	atomicMax(si[3], x);
	atomicMin(su[4], p);
	atomicMax(su[5], p);
	atomicXor(su[6], p);
	atomicAdd(si[7], x >> 8);
	// on members of structures and elements of arrays of arrays
	atomicAdd(cells[i & 3u].hits, i);
	atomicMin(cells[i & 3u].low, x);
	atomicOr(grid[i & 3u][(i >> 2u) & 3u], 1u << (i >> 4u));
	if (i == 5u) shared_m[1][0] = vec2(3.0, 4.0);
	barrier();
	for (uint k = 0u; k < 8u; k++) put(i, k, su[k] ^ uint(si[k]) * 3u);
	put(i, 19u, cells[i & 3u].hits ^ uint(cells[i & 3u].low) ^ grid[(i >> 2u) & 3u][i & 3u] << 20);
	put(i, 20u, floatBitsToUint(shared_m[i & 1u][0].y + shared_m[1][0].x + shared_m[0][1].y));
	// each invocation on a word of its own: what comes back is known
	int before = atomicExchange(values[i], int(i) * 3);
	put(i, 8u, uint(before ^ x));
	int swapped = atomicCompSwap(values[i], int(i) * 3, -x);
	int kept = atomicCompSwap(values[i], 12345, 7);
	put(i, 9u, uint(swapped) ^ uint(kept) * 5u);
	barrier();
	put(i, 10u, uint(values[(i + 5u) & 63u]) ^ floatBitsToUint(pairs[i].y) * 3u);
	// a reduction with a barrier in every round
	for (uint stride = 32u; stride > 0u; stride >>= 1u) {
		int mine = values[i];
		barrier();
		if (i < stride) values[i] = mine ^ values[i + stride] * 3;
		barrier();
	}
	put(i, 11u, uint(values[0]));
	ivec2 own = ivec2(44, int(i));
	uint start = imageLoad(result, own).x;
	put(i, 12u, imageAtomicAnd(result, own, p) ^ start);
	put(i, 13u, imageAtomicOr(result, own, 0x80000001u) ^ (start & p));
	put(i, 14u, imageAtomicXor(result, own, i));
	put(i, 15u, imageAtomicMin(result, own, 0x90000000u));
	put(i, 16u, imageAtomicExchange(result, own, p));
	put(i, 17u, imageAtomicCompSwap(result, own, p, ~p) ^ imageAtomicAdd(result, own, 1u));
	// a store, then loads of other invocations' words after the barriers
	ivec2 size = imageSize(result);
	uvec4 old = imageLoad(result, ivec2(60, int(i)));
	imageStore(result, ivec2(61, int(i)), uvec4(old.x + 1u));
	memoryBarrierImage();
	barrier();
	put(i, 21u, (uint(size.x) | uint(size.y) << 16) ^ old.y ^ old.w);
	put(i, 22u, imageLoad(result, ivec2(61, int(63u - i))).x);
	imageAtomicMin(result, ivec2(52, 0), p);
	imageAtomicOr(result, ivec2(53, 0), p & 0x10101010u);
	imageAtomicAnd(result, ivec2(54, 0), p | 0x0000ffffu);
	imageAtomicXor(result, ivec2(55, 0), p);
	memoryBarrierShared();
	groupMemoryBarrier();
	barrier();
	put(i, 18u, uint(atomicAdd(si[i & 7u], 0) == si[i & 7u]));
}
)"},
		// Gathers with constant offsets of a component or the first, samples
		// and fetches with offsets, the size of every level of every texture,
		// fetches at every level, 2D array layers out of range, gradients
		{"TextureOffsetsLevels", R"(layout(std140, binding = 0) uniform Block { vec4 g[48]; ivec4 n[16]; };
void put4(uint i, uint k, vec4 value) {
	for (uint c = 0u; c < 4u; c++) put(i, k + c, floatBitsToUint(value[c]));
}
void main() {
	uint i = gl_LocalInvocationIndex;
	ivec2 p = ivec2(i & 7u, i >> 3u);
	vec2 uv = (vec2(p) + 0.75) / 8.0;
	put4(i, 0u, textureGatherOffset(sampler2D(t2, s), uv, ivec2(1, -1)));
	put4(i, 4u, textureGatherOffset(sampler2D(t2, s), uv, ivec2(-2, 0), 3));
	put4(i, 8u, textureLodOffset(sampler2D(t2, s), (vec2(p >> 1) + 0.5) / 4.0, 1.0, ivec2(1, 0)));
	put4(i, 12u, texelFetchOffset(sampler2D(t2, s), p >> 1, 1, ivec2(0, -1)));
	put4(i, 16u, textureOffset(sampler2D(t2, s), uv, ivec2(-1, 2)));
	for (int l = 0; l < 4; l++) {
		ivec2 size = textureSize(sampler2D(t2, s), l);
		put(i, 20u + uint(l), uint(size.x) | uint(size.y) << 8);
		put(i, 24u + uint(l), floatBitsToUint(texelFetch(sampler2D(t2, s), p >> l, l).y));
	}
	ivec3 q = ivec3(i & 3u, (i >> 2u) & 3u, int(i >> 4u) - 1);
	vec3 auv = vec3((vec2(q.xy) + 0.5) / 4.0, float(q.z));
	put4(i, 28u, texture(sampler2DArray(ta, s), auv));
	put4(i, 32u, textureGather(sampler2DArray(ta, s), vec3(auv.xy + 0.125, float(i % 3u) + 0.4), 1));
	put4(i, 36u, textureGatherOffset(sampler2DArray(ta, s), vec3(auv.xy, float(i % 3u)), ivec2(1, 1)));
	put4(i, 40u, texelFetch(sampler2DArray(ta, s), ivec3(q.xy >> 1, (q.z + 1) % 3), 1));
	put4(i, 44u, textureLodOffset(sampler2DArray(ta, s), vec3(auv.xy, float(i % 3u)), 0.0, ivec2(-1, 1)));
	for (int l = 0; l < 3; l++) {
		ivec3 size = textureSize(sampler2DArray(ta, s), l);
		ivec3 size3 = textureSize(sampler3D(t3, s), l);
		ivec2 sizec = textureSize(samplerCube(tc, s), l);
		put(i, 48u + uint(l), uint(size.x) | uint(size.y) << 8 | uint(size.z) << 16);
		put(i, 51u + uint(l), uint(size3.x) | uint(size3.y) << 8 | uint(size3.z) << 16 | uint(sizec.x) << 24);
	}
	put(i, 54u, floatBitsToUint(texelFetch(sampler3D(t3, s), ivec3(q.xy, q.z + 1) >> 1, 1).x));
	put(i, 55u, floatBitsToUint(texelFetchOffset(sampler3D(t3, s), ivec3(0), 2, ivec3(0)).x));
	put(i, 56u, floatBitsToUint(textureGrad(sampler2D(t2, s), uv, vec2(0.25, 0.0), vec2(0.0, 0.25)).x));
	put(i, 60u, floatBitsToUint(textureGradOffset(sampler2DArray(ta, s), auv, vec2(0.5, 0.0), vec2(0.0, 0.5), ivec2(0, 1)).y));
	put(i, 61u, uint(textureQueryLevels(sampler3D(t3, s))) | uint(textureQueryLevels(samplerCube(tc, s))) << 8);
	put(i, 62u, floatBitsToUint(textureLod(sampler3D(t3, s), vec3(uv, 0.3), float(i & 3u)).x));
}
)"},
		// Functions, variables and members under the names of HLSL's keywords,
		// types and intrinsics and of the text's helpers; the smallest int in
		// divisions, shifts and remainders; float constants at the edges of
		// their range and those that need every digit
		{"NamesConstants", R"(layout(std140, binding = 0) uniform Block { vec4 g[48]; ivec4 n[16]; };
// functions and variables under the names of HLSL's words and helpers
int make_Pair(int line) { return line * 3; }
float lerp(float point, float vertex_) { return point - vertex_; }
float frac(float dst) { return dst * 2.0; }
int mul(int matrix, int vector) { return matrix - vector; }
float saturate(float triangle) { return triangle + 100.0; }
int roundEven(int unorm) { return unorm + 1; }
struct Pair { int register; float packoffset; };
void main() {
	uint i = gl_LocalInvocationIndex;
	int x = n[i >> 2u][i & 3u];
	float f = g[i >> 2u][i & 3u];
	int cbuffer = 2, groupshared = 3, string = 4, dword = 5, min16float = 6, float4x4 = 7, int1 = 8, uint2x2 = 9, RWTexture2D = 10, SV_Target = 11, asuint = 12;
	Pair p = Pair(make_Pair(x), lerp(f, 1.0));
	put(i, 0u, uint(cbuffer * groupshared + string * dword + min16float * float4x4 + int1 * uint2x2 + RWTexture2D * SV_Target + asuint));
	put(i, 1u, uint(p.register) ^ floatBitsToUint(p.packoffset));
	put(i, 2u, floatBitsToUint(frac(f) + saturate(f)) ^ uint(mul(x, 5)) ^ uint(roundEven(x)) << 3);
	// the smallest int, whose magnitude has no int of its own
	const int least = -2147483647 - 1;
	put(i, 3u, uint(x / least) ^ uint(least >> 1) ^ uint(x < least + 1) << 4);
	put(i, 4u, uint(least >> (x & 7)) ^ uint((x | least) / 2) ^ uint(least % 3) * 3u ^ uint(abs(least)) * 5u);
	ivec2 v = ivec2(least, x) / ivec2(-3, least);
	put(i, 5u, uint(v.x) ^ uint(v.y) * 7u ^ uint(-least == least));
	put(i, 6u, 0xffffffffu / uint(x | 1) ^ 4294967295u % (uint(i) + 2u) ^ 0x80000000u >> (i & 31u));
	// float constants: -0, the smallest denormal, the largest float, the
	// first integer a float can't hold, thirds and tenths
	put(i, 7u, floatBitsToUint(f > 100.0 ? 1.0 : -0.0) ^ floatBitsToUint(f < -100.0 ? -0.0 : 0.0) >> 1);
	put(i, 8u, floatBitsToUint(1.0e-45 * (f == 99.0 ? 2.0 : 1.0)) ^ floatBitsToUint(3.4028235e38 * sign(f)) * 3u);
	put(i, 9u, floatBitsToUint(f + 16777217.0) ^ floatBitsToUint(f * 0.1) * 3u ^ floatBitsToUint(f * 0.33333334) * 5u);
	put(i, 10u, floatBitsToUint(f * 1.17549435e-38) ^ floatBitsToUint(f * 1.0e20 * 1.0e20));
}
)"},
		// Arrays through out and by-value parameters, structures with arrays
		// and matrices returned, changed through inout and compared, a
		// private global changed by functions, arrays of arrays
		{"FunctionsArrays", R"(layout(std140, binding = 0) uniform Block { vec4 g[48]; ivec4 n[16]; };
struct Box { int v[3]; mat2 m; };
int counter;
void triple(out int a[3], int x) { counter++; a = int[3](x, x * 2, x * 3); }
void fill(out int a[3], int x) { a = int[3](x, -x, x ^ 1); counter += 10; }
int total(int a[3]) { return a[0] + a[1] * 5 + a[2] * 25; }
Box boxed(int x) { Box b; triple(b.v, x); b.m = mat2(float(x), 1.0, 2.0, 3.0); return b; }
void scale(inout Box b) { b.m *= 2.0; b.v[1] += 7; }
void main() {
	uint i = gl_LocalInvocationIndex;
	int x = n[i >> 2u][i & 3u] >> 8;
	counter = int(i);
	int a[3];
	triple(a, x);
	int c[3];
	fill(c, x);
	put(i, 0u, uint(total(a)) ^ uint(total(c)) * 3u);
	Box b = boxed(x);
	scale(b);
	put(i, 1u, uint(b.v[0] ^ b.v[1] ^ b.v[2]) ^ floatBitsToUint(b.m[0][0] + b.m[1][1]));
	Box copy = b;
	copy.v[i % 3u] = 0;
	put(i, 2u, uint(copy.v[0] + copy.v[1] * 3 + copy.v[2] * 9) ^ uint(copy.v == b.v) << 31);
	put(i, 3u, uint(counter));
	int nested[2][3];
	nested[0] = a;
	nested[1] = c;
	nested[i & 1u][(i >> 1u) % 3u] = -1;
	put(i, 4u, uint(nested[0][0] ^ nested[0][1] ^ nested[0][2] ^ nested[1][0] * 3 ^ nested[1][1] * 5 ^ nested[1][2] * 7));
}
)"},
		// A switch inside a loop whose cases continue the loop, break the
		// switch from inside an inner loop and fall through; returns from
		// nested loops, && and || over calls with side effects, while (true),
		// and a switch on uint whose cases store and fall through
		{"ControlFlow", R"(layout(std140, binding = 0) uniform Block { vec4 g[48]; ivec4 n[16]; };
int calls;
bool bump(int v) { calls += v; return (calls & 1) != 0; }
int find(int x) {
	for (int a = 0; a < 8; a++) {
		for (int b = 0; b < 8; b++) {
			if (((a * 8 + b) ^ x) == 21) return a * 10 + b;
			if (b > a + 4) break;
		}
	}
	return -1;
}
void main() {
	uint i = gl_LocalInvocationIndex;
	int x = n[i >> 2u][i & 3u];
	int acc = 0;
	for (int k = 0; k < 12; k++) {
		switch ((x >> k) & 3) {
		case 0:
			continue;
		case 1:
			acc += k;
			for (int m = 0; m < 4; m++) {
				if (m == (k & 3)) break;
				acc ^= m << k;
			}
			break;
		case 2:
			if (k > 8) break;
			acc *= 3;
		default:
			acc -= 1;
		}
		acc += 100;
	}
	put(i, 0u, uint(acc));
	put(i, 1u, uint(find(int(i))));
	calls = int(i);
	bool both = bump(1) && bump(2) || bump(4);
	put(i, 2u, uint(calls) | uint(both) << 16);
	int w = 0;
	while (true) {
		w++;
		if (w > int(i & 7u)) break;
		if ((w & 1) == 0) continue;
		w += 2;
	}
	put(i, 3u, uint(w));
	uint sel = i & 3u;
	switch (sel) {
	case 0u: case 3u:
		put(i, 4u, 17u);
	case 1u:
		put(i, 5u, 19u);
		break;
	default:
		put(i, 4u, 23u);
	}
}
)"},
		// Continue constructs that several branches reach: do-while conditions
		// that short-circuit after a continue, one loop left by a break too; a
		// for-statement with a continue whose condition short-circuits
		{"ContinueConstructs", R"(layout(std140, binding = 0) uniform Block { vec4 g[48]; ivec4 n[16]; };
void main() {
	uint i = gl_LocalInvocationIndex;
	int x = n[i >> 2u][i & 3u];
	int e = 0, k = 0;
	do {
		e += 7;
		k++;
		if (e % 3 == 0) continue;
		e++;
	} while (e < (x & 63) && k < 20);
	put(i, 0u, uint(e * 100 + k));
	int m = int(i), c = 0;
	do {
		m += 3;
		if (m % 5 == 0) { c++; continue; }
		if (m > 90) break;
		c += 2;
	} while (m < 40 || n[(m >> 2) & 15][m & 3] != x && c < 30);
	put(i, 1u, uint(m * 100 + c));
	int s = 0, j = 0;
	for (; j < 64 && (n[j >> 2][j & 3] != x || s < 5); j++) {
		if ((j & 1) != 0) continue;
		s += n[j >> 2][j & 3] & 255;
	}
	put(i, 2u, uint(s));
	put(i, 3u, uint(j));
}
)"},
		// Constant arrays of booleans and matrices indexed at run time, shared
		// booleans and boolean vectors, a component of a boolean vector
		// written at a dynamic index, compound assignments, increments and
		// decrements before and after, ^^ and ?: on either side
		{"BooleansCompound", R"(layout(std140, binding = 0) uniform Block { vec4 g[48]; ivec4 n[16]; };
const bool mask[4] = bool[4](true, false, false, true);
const mat2 rot[2] = mat2[2](mat2(0.0, 1.0, -1.0, 0.0), mat2(1.0));
shared bool seen[64];
shared bvec2 pairs[8];
void main() {
	uint i = gl_LocalInvocationIndex;
	int x = n[i >> 2u][i & 3u];
	bvec4 b = bvec4(x > 0, x < 100, (x & 1) == 1, mask[i & 3u]);
	b[i & 3u] = !b[i & 3u];
	seen[i] = b.x != b.w;
	if (i < 8u) pairs[i] = b.yz;
	barrier();
	put(i, 0u, uint(seen[63u - i]) | uint(pairs[i & 7u].x) << 1 | uint(pairs[i & 7u].y) << 2 | uint(b.y) << 3);
	vec2 r = rot[i & 1u] * g[i].xy;
	put(i, 1u, floatBitsToUint(r.x) ^ floatBitsToUint(r.y) * 3u);
	float arr[4] = float[4](g[i].x, g[i].y, g[i].z, g[i].w);
	float s = 0.0;
	for (int k = 3; k >= 0; k--) s = s * 2.0 + arr[k];
	put(i, 2u, floatBitsToUint(s));
	int sh = x;
	sh >>= 3;
	sh <<= uint(i & 7u);
	uint u = uint(x);
	u %= 7u;
	u ^= 0xffu;
	u |= 0x100u;
	u &= ~0x4u;
	put(i, 3u, uint(sh) ^ u);
	int k = int(i);
	int post = k++ + ++k;
	int pre = --k * k--;
	put(i, 4u, uint(post ^ pre ^ k));
	vec3 v = vec3(1.0, 2.0, 3.0);
	v.x = v.y++ + --v.z;
	put(i, 5u, floatBitsToUint(v.x + v.y * 10.0 + v.z * 100.0));
	put(i, 6u, uint(x > 0 ? x : -x) + (i > 31u ? 1u : 2u) * uint(x != 0 ^^ i == 0u));
}
)"},
		// ldexp by exponents whose powers of 2 are no floats, of values
		// whose results are
		{"LdexpRange", R"(layout(std140, binding = 0) uniform Block { vec4 g[48]; ivec4 n[16]; };
void main() {
	uint i = gl_LocalInvocationIndex;
	// exponents whose power of 2 is no float, on values whose results are
	int e = int(i & 7u) + 130;
	float big = 1.0e30 + g[0].x * 0.0;
	put(i, 0u, floatBitsToUint(ldexp(1.0e-30 + g[0].x * 0.0, e)));
	put(i, 1u, floatBitsToUint(ldexp(big, -e - 20)));
	vec2 v = ldexp(vec2(big, -big), ivec2(-e - 40, -e));
	put(i, 2u, floatBitsToUint(v.x) ^ floatBitsToUint(v.y) * 3u);
}
)"},
		// frexp of scalars and vectors, of both signs, zero, tiny and huge
		// values: HLSL's exponent is a float, the module's an integer
		{"Frexp", R"(layout(std140, binding = 0) uniform Block { vec4 g[48]; ivec4 n[16]; };
void main() {
	uint i = gl_LocalInvocationIndex;
	float x = g[i >> 2u][i & 3u] * (i >= 32u ? 1.0e20 : 1.0e-20);
	int e;
	float m = frexp(x, e);
	put(i, 0u, floatBitsToUint(m));
	put(i, 1u, uint(e));
	ivec3 ev;
	vec3 mv = frexp(vec3(-x * 3.0, g[0].x * 0.0 + float(i) * 0.25, -float(i)), ev);
	put(i, 2u, floatBitsToUint(mv.x) ^ floatBitsToUint(mv.y) * 3u ^ floatBitsToUint(mv.z) * 5u);
	put(i, 3u, uint(ev.x + ev.y * 256 + ev.z * 65536));
}
)"},
		// bitfieldExtract and bitfieldInsert of both signs, at every offset,
		// with counts of 0 and 32, on scalars and vectors
		{"Bitfields", R"(layout(std140, binding = 0) uniform Block { vec4 g[48]; ivec4 n[16]; };
void main() {
	uint i = gl_LocalInvocationIndex;
	int x = n[i >> 2u][i & 3u], y = n[((i + 9u) & 63u) >> 2u][(i + 1u) & 3u];
	uint p = uint(x), q = uint(y);
	int offset = int(i & 31u), count = int(i >> 1u) & 31;
	int fits = min(count, 32 - offset);
	put(i, 0u, uint(bitfieldExtract(x, offset, fits)));
	put(i, 1u, bitfieldExtract(p, offset, fits));
	put(i, 2u, uint(bitfieldExtract(x, 0, 32)) ^ bitfieldExtract(p, 31, 1) ^ bitfieldExtract(p, offset, 0));
	put(i, 3u, uint(bitfieldInsert(x, y, offset, fits)));
	put(i, 4u, bitfieldInsert(p, q, 0, 32) ^ bitfieldInsert(p, q, offset, 0) * 3u);
	ivec3 e = bitfieldExtract(ivec3(x, y, -x), 4, 7);
	uvec2 f = bitfieldInsert(uvec2(p, q), uvec2(q, p), 28, 4);
	put(i, 5u, uint(e.x ^ e.y << 8 ^ e.z << 16) ^ f.x ^ f.y * 3u);
}
)",
			// HLSL has no instructions of bit fields: the output refuses them
			{{"HLSL_DXIL", bitfields, nullptr}, {"HLSL_DXBC", bitfields, nullptr},
				{"HLSL_DXIL after spirv-opt -O", bitfields, nullptr}, {"HLSL_DXBC after spirv-opt -O", bitfields, nullptr}}},
	};
	return rows;
}

std::string source_of(const Case &c) {
	return compute_variants::source_with(c.source, resources);
}

std::vector<uint8_t> block_of() {
	std::vector<uint32_t> words(block_words);
	for (uint32_t k = 0; k < block_float_words; k++) {
		// 37 is prime to 193: the values of the words differ
		float value = float(int32_t((k * 37u) % 193u) - 96) / 8.0f;
		std::memcpy(&words[k], &value, 4);
	}
	for (uint32_t k = block_float_words; k < block_words; k++) {
		uint32_t r = (k * 2654435761u) >> (k % 29u);
		int32_t magnitude = int32_t((r & 0x3fffffffu) | 2u);
		words[k] = uint32_t((k & 1u) != 0 ? -magnitude : magnitude);
	}
	return to_bytes(words);
}

std::vector<ComputeImage> images_of() {
	using I = ComputeImage;
	std::vector<I> ret = {
		vulkan_test::separate_sampler(1),
		vulkan_test::blank_image(2, I::SampledImage, I::Rgba32Float, I::View2D, 8, 8, 1, 4),
		vulkan_test::blank_image(3, I::SampledImage, I::Rgba32Float, I::View2DArray, 4, 4, 3, 3),
		vulkan_test::blank_image(4, I::SampledImage, I::R32Float, I::View3D, 4, 4, 4, 3),
		vulkan_test::blank_image(5, I::SampledImage, I::Rgba32Float, I::ViewCube, 4, 4, 6, 3),
		vulkan_test::blank_image(result_binding, I::StorageImage, I::R32Uint, I::View2D, result_size, result_size),
	};
	for (I &image : ret) {
		std::vector<uint32_t> words(image.data.size() / 4);
		for (uint32_t w = 0; w < words.size(); w++) {
			if (image.kind == I::StorageImage) {
				words[w] = w * 2654435761u + 0x3c6ef372u;
			} else {
				// every component a different float, exact, and the textures apart
				float value = float(image.binding * 4096u + w) * 0.5f;
				std::memcpy(&words[w], &value, 4);
			}
		}
		image.data = to_bytes(words);
	}
	return ret;
}

} // namespace compute_hlsl_rows
