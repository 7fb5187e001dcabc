// Resources in two descriptor sets that use the same binding numbers: a uniform block and a texture in each set, and one sampler for both textures.
#version 450

layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 out_color;

layout(set = 0, binding = 0) uniform Frame {
	vec4 tint;
} frame;
layout(set = 1, binding = 0) uniform Material {
	vec4 scale;
} material;
layout(set = 0, binding = 1) uniform texture2D base_map;
layout(set = 1, binding = 1) uniform texture2D detail_map;
layout(set = 1, binding = 2) uniform sampler linear_sampler;

void main() {
	vec4 base = texture(sampler2D(base_map, linear_sampler), v_uv);
	vec4 detail = texture(sampler2D(detail_map, linear_sampler), v_uv * material.scale.xy);
	out_color = base * detail * frame.tint;
}
