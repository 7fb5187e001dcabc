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

// OpSMod takes the sign of the divisor; the device takes the dividend's, as
// OpSRem does: the expected run spells it out
const std::pair<const char *, const char *> smod_spelled_out = {"spirv_instruction(id = 139) int smod(int a, int b);\n",
	"int smod(int a, int b) { int r = a - b * (a / b); return r != 0 && (r ^ b) < 0 ? r + b : r; }\n"};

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
			{}, {smod_spelled_out}},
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
)",
			// spirv-opt leaves the do-while's Phi in a continue block that
			// both the continue and the end of the body reach
			{{"HLSL_DXIL after spirv-opt -O", "assigned by a continue block that several branches reach", nullptr},
				{"HLSL_DXBC after spirv-opt -O", "assigned by a continue block that several branches reach", nullptr}}},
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
	};
	return rows;
}

std::string source_of(const Case &c) {
	std::string text = c.source;
	std::string extensions;
	while (text.compare(0, 10, "#extension") == 0) {
		size_t end = text.find('\n') + 1;
		extensions += text.substr(0, end);
		text = text.substr(end);
	}
	return "#version 450\n" + extensions + resources + text;
}

const Known *known_of(const Case &c, const std::string &variant) {
	for (const Known &e : c.known) {
		if (variant == e.variant) return &e;
	}
	return nullptr;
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
