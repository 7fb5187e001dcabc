struct Payload {
	uint meshlets[32u];
};
struct ShaderOut {
	float2 m_uv : TexCoord0;
	float4 gl_Position : SV_Position;
};
[numthreads(4, 1, 1)]
[outputtopology("triangle")]
void main(in payload Payload payload_, out vertices ShaderOut _OUT[4], out indices uint3 _INDICES[2], uint3 gl_WorkGroupID : SV_GroupID, uint gl_LocalInvocationIndex : SV_GroupIndex) {
	uint i = gl_LocalInvocationIndex;
	float offset = float(payload_.meshlets[gl_WorkGroupID.x]);
	SetMeshOutputCounts(4u, 2u);
	float2 corner = float2(float(i & 1u), float(i >> 1u));
	_OUT[i].gl_Position = float4(((corner * 2.0f) - ((float2)1.0f)) + ((float2)offset), 0.0f, 1.0f);
	_OUT[i].m_uv = corner;
	if(i < 2u) { _INDICES[i] = i == 0u ? uint3(0u, 1u, 2u) : uint3(2u, 1u, 3u); }
}
