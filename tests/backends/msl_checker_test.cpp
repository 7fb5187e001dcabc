// The MSL checker (backends/msl_fixtures.h) on hand-written texts: what Metal
// takes the model must take, and what Metal refuses it must refuse, for the
// reason Metal would give. The texts are small, but each uses what the MSL
// output will: so a declaration the model lacks, or has with another
// signature than Metal's, fails here first.
#include "backends/msl_fixtures.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const char *const head = "#include <metal_stdlib>\n#include <simd/simd.h>\nusing namespace metal;\n";

struct Row {
	const char *name;
	const char *text;
	// a piece of the complaint, or nullptr when the text must be taken
	const char *says;
};

const Row rows[] = {
	{"a compute kernel with threadgroup memory, a barrier, atomics and integer functions",
		"kernel void main0(device uint *data [[buffer(0)]], device atomic_uint *count [[buffer(1)]],\n"
		"\tuint3 gid [[thread_position_in_grid]], uint lid [[thread_index_in_threadgroup]]) {\n"
		"\tthreadgroup uint tile[64];\n"
		"\tthreadgroup atomic_int best;\n"
		"\ttile[lid] = data[gid.x];\n"
		"\tthreadgroup_barrier(mem_flags::mem_threadgroup | mem_flags::mem_device);\n"
		"\tuint old = atomic_fetch_add_explicit(count, 1, memory_order_relaxed);\n"
		"\tatomic_fetch_max_explicit(&best, int(old), memory_order_relaxed);\n"
		"\tuint expected = 0u;\n"
		"\tatomic_compare_exchange_weak_explicit(count, &expected, 5u, memory_order_relaxed, memory_order_relaxed);\n"
		"\tatomic_thread_fence(mem_flags::mem_device, memory_order_seq_cst, thread_scope_device);\n"
		"\tdata[gid.x] = popcount(old) + extract_bits(old, 2u, 3u) + insert_bits(old, 1u, 4u, 1u) + reverse_bits(old) + clz(old) +\n"
		"\t\tctz(old) + mulhi(old, 3u) + (old << 31) + simd_sum(old) + simd_shuffle(old, ushort(1)) + tile[63 - lid];\n"
		"\tdata[0] += max(gid.x, 1u) + min(gid.y, gid.z) + clamp(gid.x, 1u, 4u) + uint(abs(int(gid.x) - 3)) + (simd_ballot(true).any() ? 1u : 0u);\n"
		"}\n",
		nullptr},
	{"a vertex function with matrices, packed vectors, half and function constants",
		"struct main0_out { float4 position [[position]]; half4 color [[user(locn0)]]; };\n"
		"constant int size_tmp [[function_constant(0)]];\n"
		"constant int size = is_function_constant_defined(size_tmp) ? size_tmp : 4;\n"
		"constant float4 table[2] = { float4(1.0, 0.0, 0.0, 1.0), float4(0.0) };\n"
		"static_assert(sizeof(float3) == 16 && sizeof(packed_float3) == 12 && sizeof(half2) == 4 && sizeof(float3x3) == 48, \"\");\n"
		"vertex main0_out main0(uint vid [[vertex_id]], constant float4x4 &mvp [[buffer(0)]],\n"
		"\tconst device packed_float3 *points [[buffer(1)]]) {\n"
		"\tmain0_out out = {};\n"
		"\tfloat3 p = points[vid];\n"
		"\tfloat3x3 basis = float3x3(float3(1.0, 0.0, 0.0), p, float3(0.0));\n"
		"\tfloat2x2 turn = float2x2(0.0, 1.0, -1.0, 0.0) * 2.0;\n"
		"\tout.position = mvp * float4(transpose(basis) * p, 1.0) + table[vid & 1] * float(size);\n"
		"\tout.position.xy += turn[1] * determinant(mvp) + p * float2x3(p, p);\n"
		"\tout.color = half4(half3(1.0h), half(0.5));\n"
		"\tout.color.w += as_type<half2>(as_type<uint>(out.color.xy)).x;\n"
		"\treturn out;\n"
		"}\n",
		nullptr},
	{"a fragment function with textures, samplers, math and bool vectors",
		"struct main0_in { float2 uv [[user(locn0)]]; };\n"
		"fragment float4 main0(main0_in in [[stage_in]], texture2d<float> color [[texture(0)]], sampler smp [[sampler(0)]],\n"
		"\tdepth2d<float> shadow [[texture(1)]], texture2d<float, access::read> lut [[texture(2)]]) {\n"
		"\tconstexpr sampler linear(coord::normalized, address::clamp_to_edge, filter::linear);\n"
		"\tfloat4 c = color.sample(smp, in.uv) + color.sample(linear, in.uv, level(1.0)) + lut.read(uint2(in.uv * 4.0));\n"
		"\tc.x += shadow.sample_compare(smp, in.uv, 0.5) + float(color.get_width()) + color.gather(smp, in.uv).y;\n"
		"\tfloat3 n = normalize(c.xyz);\n"
		"\tc.xyz = mix(c.xyz, reflect(n, cross(n, float3(0.0, 1.0, 0.0))), 0.5) + pow(c.x, 2) + fract(c.y) * sqrt(c.z);\n"
		"\tc = clamp(c, 0.0, 1.0) + smoothstep(float4(0.0), float4(1.0), c) + step(0.5, c) + dfdx(c) + fma(c, c, c);\n"
		"\tbool4 big = c > float4(0.5);\n"
		"\tif (any(big) && !all(isnan(c))) discard_fragment();\n"
		"\tc.xy += get_sample_position(0u);\n"
		"\treturn select(c, float4(INFINITY, NAN, as_type<float>(0x3f800000u), unpack_unorm4x8_to_float(7u).x), big);\n"
		"}\n",
		nullptr},
	{"a write to a written texture, with explicit vector conversions",
		"kernel void main0(texture2d<float, access::write> out [[texture(0)]], texture2d<uint, access::read_write> tags [[texture(1)]],\n"
		"\tuint2 gid [[thread_position_in_grid]]) {\n"
		"\tint2 signed_id = int2(gid);\n"
		"\tout.write(float4(float2(signed_id), 0.0, 1.0), gid);\n"
		"\ttags.write(tags.read(gid) + uint4(pack_float_to_unorm4x8(float4(0.5))), uint2(signed_id));\n"
		"}\n",
		nullptr},
	{"undeclared variable", "kernel void main0(device int *out [[buffer(0)]]) { out[0] = missing_value; }\n",
		"error: use of undeclared identifier 'missing_value'"},
	{"a name of another shading language's built-ins",
		"kernel void main0(device uint *out [[buffer(0)]]) { out[0] = gl_NumWorkGroups.x; }\n",
		"error: use of undeclared identifier 'gl_NumWorkGroups'"},
	// Metal's compare-exchange takes the failure order too
	{"a compare-exchange of four arguments",
		"kernel void main0(device atomic_uint *a [[buffer(0)]]) {\n"
		"\tuint e = 0u;\n"
		"\tatomic_compare_exchange_weak_explicit(a, &e, 1u, memory_order_relaxed);\n"
		"}\n",
		"error: no matching function for call to 'atomic_compare_exchange_weak_explicit'"},
	{"float3 of a float4",
		"kernel void main0(device float4 *v [[buffer(0)]]) { float3 x = float3(v[0]); v[1] = float4(x, 1.0); }\n",
		"a vector converts only from a vector of its own size"},
	{"a vector constructor given too many components",
		"kernel void main0(device float4 *v [[buffer(0)]]) { v[0] = float4(v[1].xy, v[1].zw, 1.0); }\n",
		"a vector is made of exactly as many components as it has"},
	{"an implicit conversion between vectors",
		"kernel void main0(device uint2 *v [[buffer(0)]]) { int2 i = int2(1, 2); v[0] = i; }\n",
		"error: assigning to 'uint2'"},
	{"a mutable program-scope variable",
		"int counter;\nkernel void main0(device int *out [[buffer(0)]]) { out[0] = counter++; }\n",
		"error: no previous extern declaration for non-static variable 'counter'"},
	{"double", "kernel void main0(device float *out [[buffer(0)]]) { double d = 1.0; out[0] = float(d); }\n",
		"error: unknown type name 'double_is_not_metal'"},
	{"a write to a texture of read access",
		"kernel void main0(texture2d<float, access::read> t [[texture(0)]], uint2 gid [[thread_position_in_grid]]) {\n"
		"\tt.write(float4(1.0), gid);\n"
		"}\n",
		"error: no matching member function for call to 'write'"},
	{"a sample of a texture of read access",
		"kernel void main0(texture2d<float, access::read> t [[texture(0)]], sampler s [[sampler(0)]], device float4 *out [[buffer(0)]]) {\n"
		"\tout[0] = t.sample(s, float2(0.5));\n"
		"}\n",
		"error: no matching member function for call to 'sample'"},
	{"as_type between types of different sizes",
		"kernel void main0(device uint *out [[buffer(0)]]) { out[0] = as_type<uint>(float2(1.0)); }\n",
		"as_type takes a type of the same size as the value's"},
	{"a math function of an int", "kernel void main0(device int *out [[buffer(0)]]) { out[0] = int(sqrt(out[1])); }\n",
		"error: call to 'sqrt' is ambiguous"},
	{"a shift by a negative count", "kernel void main0(device int *out [[buffer(0)]]) { out[0] = out[1] << -1; }\n",
		"error: shift count is negative"},
	{"a shift by the width of the type", "kernel void main0(device uint *out [[buffer(0)]]) { out[0] = out[1] >> 32; }\n",
		"error: shift count >= width of type"},
};

TEST(MSLChecker, TakesOrRefusesHandWrittenTexts) {
	if (!msl_test::have_clang19()) GTEST_SKIP() << "MSL checker: " << msl_test::msl_absence();
	std::vector<std::string> texts;
	for (const Row &row : rows) texts.push_back(head + std::string(row.text));
	const std::vector<std::string> verdicts = msl_test::check_msl_texts(texts);
	for (size_t i = 0; i < texts.size(); i++) {
		SCOPED_TRACE(rows[i].name);
		if (rows[i].says == nullptr) EXPECT_EQ(verdicts[i], "");
		else EXPECT_NE(verdicts[i].find(rows[i].says), std::string::npos) << verdicts[i];
	}
}

// Unsuffixed literals are float, as in Metal
TEST(MSLChecker, UnsuffixedLiteralsAreFloat) {
	if (!msl_test::have_clang19()) GTEST_SKIP() << "MSL checker: " << msl_test::msl_absence();
	EXPECT_EQ(msl_test::check_msl(std::string(head) + "static_assert(sizeof(1.5) == 4 && sizeof(1e3) == 4, \"\");\n"), "");
}

// Function constants get their initialiser wherever they are declared, and
// nothing else does.
TEST(MSLChecker, FunctionConstantsAreInitialised) {
	struct Case {
		const char *text;
		const char *expected;
	};
	const Case cases[] = {
		{"constant bool fast [[function_constant(3)]];", "constant bool fast [[function_constant(3)]] = {};"},
		{"constant uint n_tmp [[ function_constant( 12 ) ]] ;\nconstant int m = 1;",
			"constant uint n_tmp [[ function_constant( 12 ) ]] = {};\nconstant int m = 1;"},
		{"constant int m = 1;", "constant int m = 1;"},
	};
	for (const Case &c : cases) EXPECT_EQ(msl_test::with_function_constants_initialised(c.text), c.expected);
}

} // namespace
