RWByteAddressBuffer palette : register(u2);
struct ShaderPayload0 {
	float4 data;
};
[shader("closesthit")]
void main(inout ShaderPayload0 radiance, in BuiltInTriangleIntersectionAttributes IntersectionAttributes) {
	float2 barycentrics = IntersectionAttributes.barycentrics;
	float3 weights = float3((1.0f - barycentrics.x) - barycentrics.y, barycentrics);
	float4 base = asfloat(palette.Load4(((InstanceID() + PrimitiveIndex())*16u)));
	radiance.data = float4(base.xyz * weights, RayTCurrent());
}
