// Geometry stage: lines in, a point per vertex and one at the midpoint out, gl_PointSize.
#version 450

layout(lines) in;
layout(points, max_vertices = 3) out;

layout(location = 0) in vec4 v_color[];
layout(location = 0) out vec4 g_color;

void main() {
	for (int i = 0; i < 2; i++) {
		gl_Position = gl_in[i].gl_Position;
		gl_PointSize = 2.0;
		g_color = v_color[i];
		EmitVertex();
	}
	gl_Position = mix(gl_in[0].gl_Position, gl_in[1].gl_Position, 0.5);
	gl_PointSize = 4.0;
	g_color = (v_color[0] + v_color[1]) * 0.5;
	EmitVertex();
}
