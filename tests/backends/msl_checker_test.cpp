// The MSL checker (backends/msl_fixtures.h) on hand-written texts: what Metal
// takes the model must take, and what Metal refuses it must refuse, for the
// reason Metal would give. The texts are small, but each uses what the MSL
// output will: so a declaration the model lacks, or has with another
// signature than Metal's, fails here first.
#include "backends/msl_fixtures.h"

#include <gtest/gtest.h>

#include <string>

namespace msl_checker_test {

// Prepended to every text before it is checked, so the rows can use metal_stdlib's names
// unqualified (float4, atomic_uint, mem_flags) without each repeating the includes and the
// using-directive.
const char *const head = "#include <metal_stdlib>\n#include <simd/simd.h>\nusing namespace metal;\n";

// One hand-written case: a text, plus the verdict it must get from the checker. A null says marks
// a text that must be taken; otherwise says is a piece of the complaint for refusing it.
struct Row {
	// Shown by SCOPED_TRACE when the row's expectation fails, so a failure names the case rather
	// than its index in rows.
	const char *name;
	// The text without head; the test adds head in front of it, so a row never includes
	// metal_stdlib itself.
	const char *text;
	// a piece of the complaint, or nullptr when the text must be taken
	const char *says;
};

// The first ten rows must be taken and the rest must be refused. The taken ones each use a broad
// spread of what the output uses: kernels, vertex, fragment, mesh and object functions, textures
// of every kind and access, SIMD-group and quad functions, and intersection queries. The vertex
// row's static_assert also pins sizes the model must agree on, for example float3 at 16 bytes but
// packed_float3 at 12. Each refused row breaks a single rule, so the piece it expects can only
// come from that rule.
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
	{"a fragment function sampling and gathering every kind of texture, with the options of the level of detail and offsets",
		"fragment float4 main0(float4 c [[position]], sampler s [[sampler(0)]], texture1d<float> t1 [[texture(0)]],\n"
		"\ttexture1d_array<float> t1a [[texture(1)]], texture2d<int> t2 [[texture(2)]], texture2d_array<float> t2a [[texture(3)]],\n"
		"\ttexture3d<half> t3 [[texture(4)]], texturecube<float> tc [[texture(5)]], texturecube_array<float> tca [[texture(6)]],\n"
		"\tdepth2d<float> d2 [[texture(7)]], depth2d_array<float> d2a [[texture(8)]], depthcube<float> dc [[texture(9)]],\n"
		"\tdepthcube_array<float> dca [[texture(10)]]) {\n"
		"\tfloat l = c.w;\n"
		"\tfloat4 r = t1.sample(s, c.x) + t1a.sample(s, c.x, 1u) + float4(t2.sample(s, c.xy, int2(1, 0)) + t2.sample(s, c.xy, bias(l)));\n"
		"\tr += float4(t2.sample(s, c.xy, gradient2d(c.xy, c.zw), min_lod_clamp(1.0), int2(-1)) + t2.gather(s, c.xy, int2(0), component::y));\n"
		"\tr += t2a.sample(s, c.xy, uint(rint(c.z)), level(l), int2(1, 0)) + t2a.gather(s, c.xy, 2u, int2(1), component::w);\n"
		"\tr += float4(t3.sample(s, c.xyz, gradient3d(c.xyz, c.xyz), int3(1)) + t3.sample(s, c.xyz, bias(l), min_lod_clamp(2.0)));\n"
		"\tr += tc.sample(s, c.xyz, gradientcube(c.xyz, c.zyx)) + tc.gather(s, c.xyz, component::z) + tca.sample(s, c.xyz, 3u, level(l));\n"
		"\tr += tca.gather(s, c.xyz, 3u, component::x) + d2.gather(s, c.xy, int2(1)) + d2.gather_compare(s, c.xy, 0.5, int2(1));\n"
		"\tr += d2a.gather_compare(s, c.xy, 1u, 0.5) + dc.gather(s, c.xyz) + dc.gather_compare(s, c.xyz, 0.5) +\n"
		"\t\tdca.gather_compare(s, c.xyz, 1u, 0.5);\n"
		"\tr.x += d2.sample(s, c.xy, level(0.0), int2(1)) + d2.sample_compare(s, c.xy, 0.5, gradient2d(c.xy, c.xy), int2(1, 1));\n"
		"\tr.y += d2a.sample_compare(s, c.xy, 1u, 0.5, level(1.0), int2(0, 1)) + dc.sample_compare(s, c.xyz, 0.5, level(0.0));\n"
		"\tr.z += dca.sample(s, c.xyz, 2u) + dca.sample_compare(s, c.xyz, 2u, 0.5, gradientcube(c.xyz, c.xyz));\n"
		"\treturn r;\n"
		"}\n",
		nullptr},
	{"a kernel reading, writing and measuring every kind of texture",
		"kernel void main0(texture1d<float, access::read_write> t1 [[texture(0)]], texture1d_array<half, access::write> t1a [[texture(1)]],\n"
		"\ttexture2d<uint, access::read> t2 [[texture(2)]], texture2d_array<float, access::read_write> t2a [[texture(3)]],\n"
		"\ttexture3d<float, access::read_write> t3 [[texture(4)]], texturecube<float, access::read> tc [[texture(5)]],\n"
		"\ttexturecube_array<float, access::write> tca [[texture(6)]], texture2d_ms<float> tms [[texture(7)]],\n"
		"\ttexture2d_ms_array<float> tmsa [[texture(8)]], texture_buffer<float, access::read_write> tb [[texture(9)]],\n"
		"\tdepth2d<float, access::read> d2 [[texture(10)]], depth2d_array<float> d2a [[texture(11)]], depthcube<float> dc [[texture(12)]],\n"
		"\tdepthcube_array<float> dca [[texture(13)]], depth2d_ms<float> dms [[texture(14)]], depth2d_ms_array<float> dmsa [[texture(15)]],\n"
		"\tdevice float4 *out [[buffer(0)]], uint3 p [[thread_position_in_grid]]) {\n"
		"\tuint l = p.z;\n"
		"\tfloat4 r = t1.read(p.x, l) + t2a.read(uint2(p.xy), uint(p.z), l) + t3.read(uint3(p)) + t3.read(ushort3(p), ushort(1));\n"
		"\tr += float4(t2.read(ushort2(p.xy))) + tc.read(p.xy, 5u, l) + tms.read(p.xy, 3u) + tmsa.read(ushort2(p.xy), ushort(1), ushort(0));\n"
		"\tr.x += d2.read(p.xy, l) + d2a.read(p.xy, 1u) + dc.read(p.xy, 4u) + dca.read(p.xy, 4u, 1u, l) + dms.read(p.xy, 0u) +\n"
		"\t\tdmsa.read(p.xy, 1u, 0u);\n"
		"\tt1.write(r, p.x); t1a.write(half4(r), ushort(p.x), ushort(2)); t2a.write(r, p.xy, 1u, l); t3.write(r, p, l);\n"
		"\ttca.write(r, p.xy, 5u, 2u, l); tb.write(tb.read(p.x) + r, uint(p.x)); t3.fence(); tb.fence();\n"
		"\tout[0] = r + float4(uint3(t3.get_width(l), t3.get_height(l), t3.get_depth(l)), t3.get_num_mip_levels());\n"
		"\tout[1] = float4(uint4(t1.get_width(), t1a.get_array_size(), t2a.get_array_size(), tc.get_num_mip_levels()));\n"
		"\tout[2] = float4(uint4(tms.get_num_samples(), tmsa.get_array_size(), tb.get_width(), dmsa.get_num_samples() + dca.get_array_size()));\n"
		"}\n",
		nullptr},
	{"a kernel with the SIMD-group and quad functions and ballots",
		"kernel void main0(device uint *data [[buffer(0)]], device ulong *bits [[buffer(1)]], uint i [[thread_position_in_grid]]) {\n"
		"\tuint v = data[i];\n"
		"\tsimd_vote vote = simd_ballot(v > 3u);\n"
		"\tbits[i] = simd_vote::vote_t(vote) | ulong(simd_active_threads_mask()) << 32 | (vote.all() ? 1ul : 0ul);\n"
		"\tdata[i] = quad_sum(v) + quad_product(v) + quad_min(v) + quad_max(v) + quad_and(v) + quad_or(v) + quad_xor(v);\n"
		"\tdata[i] += quad_broadcast(v, ushort(1)) + quad_broadcast_first(v) + quad_shuffle(v, ushort(3)) + quad_shuffle_up(v, ushort(1));\n"
		"\tdata[i] += quad_shuffle_down(v, ushort(1)) + quad_shuffle_xor(v, ushort(2)) + quad_shuffle_rotate_down(v, ushort(1));\n"
		"\tdata[i] += quad_prefix_inclusive_sum(v) + quad_prefix_exclusive_product(v) + simd_shuffle_rotate_up(v, ushort(5));\n"
		"\tdata[i] += simd_prefix_inclusive_product(v) + simd_prefix_exclusive_sum(v) + uint(quad_vote::vote_t(quad_ballot(quad_is_first())));\n"
		"\tif (quad_all(v > 1u) || quad_any(v == 0u) || quad_ballot(true).any()) data[i] += uint(quad_sum(float(v)));\n"
		"}\n",
		nullptr},
	{"a mesh function writing vertices, indices, primitives and their count",
		"struct VertexOut { float4 position [[position]]; float2 uv [[user(locn0)]]; };\n"
		"struct PrimitiveOut { float3 normal [[user(locn1)]]; };\n"
		"struct Payload { uint count; float scale; };\n"
		"using Mesh = metal::mesh<VertexOut, PrimitiveOut, 64, 32, topology::triangle>;\n"
		"[[mesh]] void main0(Mesh out, const object_data Payload &payload [[payload]], uint tid [[thread_index_in_threadgroup]]) {\n"
		"\tif (tid < 3u) {\n"
		"\t\tVertexOut v = {};\n"
		"\t\tv.position = float4(float(tid), payload.scale, 0.0, 1.0);\n"
		"\t\tout.set_vertex(tid, v);\n"
		"\t\tout.set_index(tid, uchar(tid));\n"
		"\t}\n"
		"\tif (tid == 0u) {\n"
		"\t\tPrimitiveOut p = {};\n"
		"\t\tp.normal = float3(0.0, 0.0, 1.0);\n"
		"\t\tout.set_primitive(0u, p);\n"
		"\t\tout.set_primitive_count(payload.count);\n"
		"\t}\n"
		"}\n",
		nullptr},
	{"an object function setting its payload and the grid of mesh threadgroups",
		"struct Payload { uint count; float scale; };\n"
		"[[object]] void main0(object_data Payload &payload [[payload]], mesh_grid_properties grid, uint tid [[thread_index_in_threadgroup]]) {\n"
		"\tif (tid == 0u) {\n"
		"\t\tpayload.count = 1u;\n"
		"\t\tpayload.scale = 0.5;\n"
		"\t\tgrid.set_threadgroups_per_grid(uint3(4u, 1u, 1u));\n"
		"\t}\n"
		"}\n",
		nullptr},
	{"a kernel stepping an intersection query through an acceleration structure of instances",
		"kernel void main0(raytracing::instance_acceleration_structure scene [[buffer(0)]], device float4 *out [[buffer(1)]],\n"
		"\tuint i [[thread_position_in_grid]]) {\n"
		"\traytracing::ray r(float3(0.0), float3(0.0, 0.0, 1.0), 0.001, 100.0);\n"
		"\tr.max_distance = 50.0;\n"
		"\traytracing::intersection_params params;\n"
		"\tparams.set_triangle_cull_mode(raytracing::triangle_cull_mode::back);\n"
		"\tparams.set_opacity_cull_mode(raytracing::opacity_cull_mode::none);\n"
		"\tparams.force_opacity(raytracing::forced_opacity::opaque);\n"
		"\tparams.assume_geometry_type(raytracing::geometry_type::triangle);\n"
		"\tparams.accept_any_intersection(false);\n"
		"\traytracing::intersection_query<raytracing::instancing, raytracing::triangle_data> q;\n"
		"\tq.reset(r, scene, 0xffu, params);\n"
		"\twhile (q.next()) {\n"
		"\t\tif (q.get_candidate_intersection_type() == raytracing::intersection_type::triangle) {\n"
		"\t\t\tif (q.is_candidate_triangle_front_facing() && q.get_candidate_triangle_distance() > 1.0) q.commit_triangle_intersection();\n"
		"\t\t} else if (q.is_candidate_non_opaque_bounding_box()) {\n"
		"\t\t\tq.commit_bounding_box_intersection(q.get_ray_min_distance() + q.get_candidate_ray_origin().z);\n"
		"\t\t}\n"
		"\t}\n"
		"\tif (q.get_committed_intersection_type() == raytracing::intersection_type::none) q.abort();\n"
		"\tfloat4x3 m = q.get_committed_world_to_object_transform();\n"
		"\tout[i] = float4(q.get_committed_triangle_barycentric_coord(), q.get_committed_distance(),\n"
		"\t\tfloat(q.get_committed_instance_id() + q.get_committed_user_instance_id() + q.get_committed_primitive_id())) +\n"
		"\t\tfloat4(m[3] + q.get_world_space_ray_origin() + q.get_world_space_ray_direction(), 0.0);\n"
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
	{"a read of a texture of write access",
		"kernel void main0(texture3d<float, access::write> t [[texture(0)]], device float4 *out [[buffer(0)]],\n"
		"\tuint3 p [[thread_position_in_grid]]) {\n"
		"\tout[0] = t.read(p);\n"
		"}\n",
		"error: no matching member function for call to 'read'"},
	// cubes take no offset; depth textures have no write
	{"a sample of a cube with an offset",
		"fragment float4 main0(float4 c [[position]], texturecube<float> t [[texture(0)]], sampler s [[sampler(0)]]) {\n"
		"\treturn t.sample(s, c.xyz, int3(1));\n"
		"}\n",
		"error: no matching member function for call to 'sample'"},
	{"a write to a depth texture",
		"kernel void main0(depth2d<float, access::read_write> d [[texture(0)]], uint2 p [[thread_position_in_grid]]) {\n"
		"\td.write(1.0, p);\n"
		"}\n",
		"error: no member named 'write'"},
	{"a bitwise SIMD-group function of a float",
		"kernel void main0(device float *v [[buffer(0)]]) { v[0] = simd_and(v[1]); }\n",
		"error: no matching function for call to 'simd_and'"},
	// a vote converts only to its vote_t, explicitly
	{"a ballot as a uint",
		"kernel void main0(device uint *v [[buffer(0)]]) { v[0] = uint(simd_ballot(v[1] > 2u)); }\n",
		"error: cannot convert 'simd_vote' to 'uint'"},
	{"primitive values of a mesh without them",
		"struct VertexOut { float4 position [[position]]; };\n"
		"[[mesh]] void main0(metal::mesh<VertexOut, void, 3, 1, topology::triangle> out) {\n"
		"\tout.set_primitive(0u, 1.0);\n"
		"}\n",
		"error: no matching member function for call to 'set_primitive'"},
	{"the barycentric coordinates of a query without triangle data",
		"kernel void main0(raytracing::instance_acceleration_structure scene [[buffer(0)]], device float2 *out [[buffer(1)]]) {\n"
		"\traytracing::intersection_query<raytracing::instancing> q;\n"
		"\tq.reset(raytracing::ray(float3(0.0), float3(1.0)), scene, 1u);\n"
		"\tout[0] = q.next() ? q.get_candidate_triangle_barycentric_coord() : float2(0.0);\n"
		"}\n",
		"error: no matching member function for call to 'get_candidate_triangle_barycentric_coord'"},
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

// Checks every row in one batch and matches each verdict to its row by index.
TEST(MSLChecker, TakesOrRefusesHandWrittenTexts) {
	// Without the Clang 19 the checker needs, the test is skipped rather than failed. msl_absence
	// supplies the reason shown in the skip message. GTEST_SKIP returns from the test, so nothing
	// below runs.
	if (!msl_test::have_clang19()) GTEST_SKIP() << "MSL checker: " << msl_test::msl_absence();
	// Texts are kept in the same order as rows, because the verdicts are read back by the same
	// index i.
	std::vector<std::string> texts;
	// head is a const char pointer, so the row text is wrapped in std::string to make the + a
	// string concatenation rather than pointer arithmetic.
	for (const Row &row : rows) texts.push_back(head + std::string(row.text));
	// One call for all the texts; the loop below depends on it returning one verdict per text, in
	// the order given.
	const std::vector<std::string> verdicts = msl_test::check_msl_texts(texts);
	// Walks the texts by index so that rows[i], texts[i] and verdicts[i] describe the same case.
	for (size_t i = 0; i < texts.size(); i++) {
		// Adds the row's name to any failure reported in this iteration, since the expectations
		// below would otherwise show only the verdict string.
		SCOPED_TRACE(rows[i].name);
		// A taken text must produce an empty verdict, so any complaint at all fails it. A refused
		// text only needs its piece to appear somewhere in the verdict, because find is a
		// substring search. The whole verdict is streamed on failure so the actual complaint can
		// be read. Some pieces, such as the double row's 'double_is_not_metal' or the vector-size
		// messages, do not start with a Clang-style 'error:'. These rows pass only if the checker
		// reports exactly that wording.
		if (rows[i].says == nullptr) EXPECT_EQ(verdicts[i], "");
		else EXPECT_NE(verdicts[i].find(rows[i].says), std::string::npos) << verdicts[i];
	}
}

// Unsuffixed literals are float, as in Metal
TEST(MSLChecker, UnsuffixedLiteralsAreFloat) {
	// Skipped for the same reason as the test above when the checker cannot run.
	if (!msl_test::have_clang19()) GTEST_SKIP() << "MSL checker: " << msl_test::msl_absence();
	// In standard C++, 1.5 and 1e3 are double and sizeof gives 8. The static_assert claims 4 for
	// both, so an empty verdict shows the model treats unsuffixed floating literals as float.
	// std::string(head) is needed because the right operand is also a literal, and two character
	// pointers cannot be added.
	EXPECT_EQ(msl_test::check_msl(std::string(head) + "static_assert(sizeof(1.5) == 4 && sizeof(1e3) == 4, \"\");\n"), "");
}

// Function constants get their initialiser wherever they are declared, and
// nothing else does.
TEST(MSLChecker, FunctionConstantsAreInitialised) {
	// One rewrite case: the text given to with_function_constants_initialised and the exact text
	// it must return.
	struct Case {
		// Input text; it may hold more than one declaration, across lines.
		const char *text;
		// Expected output, compared for exact equality, so spacing and following lines must come
		// back unchanged.
		const char *expected;
	};
	// Three cases are covered. First, a function-constant declaration ending "]];" gains " = {}"
	// before the semicolon. Second, a declaration with spaces inside the attribute and before the
	// semicolon has "]] ;" turned into "]] = {};", while the spaces inside the attribute and the
	// next line, an ordinary constant, are left alone. Third, a text with no function_constant
	// attribute comes back unchanged.
	const Case cases[] = {
		{"constant bool fast [[function_constant(3)]];", "constant bool fast [[function_constant(3)]] = {};"},
		{"constant uint n_tmp [[ function_constant( 12 ) ]] ;\nconstant int m = 1;",
			"constant uint n_tmp [[ function_constant( 12 ) ]] = {};\nconstant int m = 1;"},
		{"constant int m = 1;", "constant int m = 1;"},
	};
	// This test has no Clang check and runs even when the checker is unavailable, since it
	// compares only the rewritten text with the expected text.
	for (const Case &c : cases) EXPECT_EQ(msl_test::with_function_constants_initialised(c.text), c.expected);
}

} // namespace msl_checker_test
