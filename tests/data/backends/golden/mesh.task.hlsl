struct Payload {
	uint meshlets[32u];
};
RWByteAddressBuffer visibility : register(u0);
groupshared uint count;
groupshared Payload payload_;
uint u_atomic_f45(uint v) { uint ret; InterlockedAdd(count, v, ret); return ret; }
[numthreads(32, 1, 1)]
void main(uint3 gl_GlobalInvocationID : SV_DispatchThreadID, uint gl_LocalInvocationIndex : SV_GroupIndex) {
	uint i = gl_GlobalInvocationID.x;
	if(gl_LocalInvocationIndex == 0u) { count = 0u; }
	GroupMemoryBarrierWithGroupSync();
	if(visibility.Load((i*4u)) != 0u) {
		uint _t2d = u_atomic_f45(1u);
		payload_.meshlets[_t2d] = i;
	}
	GroupMemoryBarrierWithGroupSync();
	DispatchMesh(count, 1u, 1u, payload_);
}
