// Tessellation evaluation stage: isolines domain, a line between two control points by gl_TessCoord.x, offset by gl_TessCoord.y.
#version 450

layout(isolines, equal_spacing) in;

layout(location = 0) in float c_weight[];
layout(location = 0) out float e_weight;

void main() {
	float t = gl_TessCoord.x;
	vec4 p = mix(gl_in[0].gl_Position, gl_in[1].gl_Position, t);
	p.y += gl_TessCoord.y;
	e_weight = mix(c_weight[0], c_weight[1], t);
	gl_Position = p;
}
