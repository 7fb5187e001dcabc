// Tessellation evaluation stage: quads domain, counter-clockwise, a bilinear patch and a patch input array.
#version 450

layout(quads, equal_spacing, ccw) in;

layout(location = 0) in vec2 c_uv[];
layout(location = 1) patch in float c_heights[4];
layout(location = 0) out vec2 e_uv;

void main() {
	vec2 t = gl_TessCoord.xy;
	vec4 bottom = mix(gl_in[0].gl_Position, gl_in[1].gl_Position, t.x);
	vec4 top = mix(gl_in[3].gl_Position, gl_in[2].gl_Position, t.x);
	vec4 p = mix(bottom, top, t.y);
	p.z += mix(mix(c_heights[0], c_heights[1], t.x), mix(c_heights[3], c_heights[2], t.x), t.y);
	e_uv = mix(mix(c_uv[0], c_uv[1], t.x), mix(c_uv[3], c_uv[2], t.x), t.y);
	gl_Position = p;
}
