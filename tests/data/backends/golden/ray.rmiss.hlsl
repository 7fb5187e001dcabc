struct ShaderPayload0 {
	float4 data;
};
[shader("miss")]
void main(inout ShaderPayload0 radiance) {
	float t = 0.5f * (normalize(WorldRayDirection()).y + 1.0f);
	float3 _rm1d = lerp(((float3)1.0f), float3(0.5f, 0.7f, 1.0f), ((float3)t));
	radiance.data = float4(_rm1d, RayTCurrent());
}
