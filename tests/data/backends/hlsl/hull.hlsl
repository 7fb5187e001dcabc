// Hull stage in HLSL: control points, a patch-constant function writing the
// tessellation factors and a patch output. The test that compiles it defines
// DOMAIN, PARTITIONING, TOPOLOGY, POINTS (control points in and out), EDGES
// and INSIDE (the counts of the edge and inside factors) before it.
cbuffer Levels : register(b0, space0) {
	float inner;
	float outer;
};

struct HullIn {
	float4 pos : SV_Position;
	[[vk::location(0)]] float3 normal : TEXCOORD0;
};

struct HullOut {
	float4 pos : SV_Position;
	[[vk::location(0)]] float3 normal : TEXCOORD0;
};

struct ConstantOut {
	float edges[EDGES] : SV_TessFactor;
#if INSIDE == 1
	float inside : SV_InsideTessFactor;
#elif INSIDE == 2
	float inside[2] : SV_InsideTessFactor;
#endif
	[[vk::location(1)]] float4 center : TEXCOORD1;
};

ConstantOut patch_constants(InputPatch<HullIn, POINTS> patch) {
	ConstantOut o;
	float4 sum = 0.0;
	for (int k = 0; k < POINTS; k++) sum += patch[k].pos;
	for (int e = 0; e < EDGES; e++) o.edges[e] = outer + float(e);
#if INSIDE == 1
	o.inside = inner;
#elif INSIDE == 2
	o.inside[0] = inner;
	o.inside[1] = inner * 0.5;
#endif
	o.center = sum / float(POINTS);
	return o;
}

[domain(DOMAIN)]
[partitioning(PARTITIONING)]
[outputtopology(TOPOLOGY)]
[outputcontrolpoints(POINTS)]
[patchconstantfunc("patch_constants")]
HullOut main(InputPatch<HullIn, POINTS> patch, uint id : SV_OutputControlPointID) {
	HullOut o;
	o.pos = patch[id].pos;
	o.normal = normalize(patch[id].normal);
	return o;
}
