// A separate shadow sampler: a texture2D compared through a samplerShadow, plain and with an offset.
#version 450

layout(location = 0) in vec3 v_coord;
layout(location = 0) out vec4 out_color;

layout(set = 0, binding = 0) uniform texture2D shadow_map;
layout(set = 0, binding = 1) uniform samplerShadow compare_sampler;

void main() {
	float lit = texture(sampler2DShadow(shadow_map, compare_sampler), v_coord);
	lit += textureOffset(sampler2DShadow(shadow_map, compare_sampler), vec3(v_coord.xy, v_coord.z * 0.5), ivec2(1, -1));
	out_color = vec4(lit * 0.5);
}
