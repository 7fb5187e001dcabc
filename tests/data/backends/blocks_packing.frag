// Uniform block packing traps: a vec3 after a float, a float after a vec3, a vec2 at 8, float arrays of 16-byte stride, a mat3 and a nested structure, all read.
#version 450

layout(location = 0) in vec3 v_normal;
layout(location = 0) out vec4 out_color;
layout(location = 1) out vec4 out_extra;

struct Light {
	vec3 direction;
	float intensity;  // in the register of direction
	vec2 range;       // at 16
	float falloff[2]; // a register per element
};

layout(set = 0, binding = 0, std140) uniform Packing {
	float first;      // 0
	vec3 axis;        // 16: a vec3 never starts after a float in std140
	float scale;      // 28: after the vec3, in its register
	float second;     // 32
	vec2 pair;        // 40: a vec2 in the second half of a register
	float weights[3]; // 48, stride 16
	float after;      // 96: past the whole last element
	mat3 basis;       // 112: columns of 16 bytes
	Light light;      // 160
	vec2 tail;        // 224
} packing;

void main() {
	float sum = 0.0;
	for (int i = 0; i < 3; i++) sum += packing.weights[i];
	vec3 n = packing.basis * normalize(v_normal);
	float lit = max(dot(n, packing.light.direction), 0.0) * packing.light.intensity;
	lit *= packing.light.falloff[0] + packing.light.falloff[1] * packing.light.range.y;
	out_color = vec4(packing.axis * packing.scale + n * lit, packing.first + packing.second);
	out_extra = vec4(packing.pair * sum, packing.tail * packing.after + packing.light.range.x);
}
