RaytracingAccelerationStructure scene : register(t0);
RWTexture2D<unorm float4> target : register(u1);
struct ShaderPayload0 {
	float4 data;
};
struct ShaderCallable1 {
	float data;
};
[shader("raygeneration")]
void main() {
	ShaderPayload0 radiance;
	ShaderCallable1 exposure;
	float2 uv = (float2(DispatchRaysIndex().xy) + ((float2)0.5f)) / float2(DispatchRaysDimensions().xy);
	float3 origin = float3((uv * 2.0f) - ((float2)1.0f), -1.0f);
	radiance.data = ((float4)0.0f);
	{ RayDesc ray = { origin, 0.001f, float3(0.0f, 0.0f, 1.0f), 100.0f, }; TraceRay(scene, 1u, 255u, 0u, 1u, 0u, ray, radiance); };
	exposure.data = radiance.data.w;
	CallShader(0u, exposure);
	target[asint(DispatchRaysIndex().xy)] = float4(radiance.data.xyz * exposure.data, 1.0f);
}
