// Tessellation evaluation stage: triangle domain with fractional_even spacing, counter-clockwise, point mode.
#version 450

layout(triangles, fractional_even_spacing, ccw, point_mode) in;

layout(location = 0) in vec4 c_color[];
layout(location = 0) out vec4 e_color;

void main() {
	vec3 t = gl_TessCoord;
	gl_Position = t.x * gl_in[0].gl_Position + t.y * gl_in[1].gl_Position + t.z * gl_in[2].gl_Position;
	gl_PointSize = 1.0 + gl_TessLevelInner[0];
	e_color = t.x * c_color[0] + t.y * c_color[1] + t.z * c_color[2];
}
