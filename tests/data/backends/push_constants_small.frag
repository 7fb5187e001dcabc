// A small push-constant block read in a fragment shader: a vector, a vec2, a float and an int, laid out alike by every rule.
#version 450

layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 out_color;

layout(push_constant) uniform Tint {
	vec4 color;
	vec2 scale;
	float bias;
	int mode;
} tint;

void main() {
	vec2 uv = v_uv * tint.scale + tint.bias;
	out_color = tint.mode == 1 ? tint.color * uv.x : vec4(uv, tint.bias, 1.0);
}
