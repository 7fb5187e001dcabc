// Geometry stage: triangles with adjacency in, a line strip out along each silhouette edge.
#version 450

layout(triangles_adjacency) in;
layout(line_strip, max_vertices = 6) out;

layout(location = 0) in vec3 v_normal[];
layout(location = 0) out vec3 g_color;

layout(set = 0, binding = 0) uniform View {
	vec3 eye;
} view;

bool faces_eye(int a, int b, int c) {
	vec3 p = gl_in[a].gl_Position.xyz;
	vec3 n = cross(gl_in[b].gl_Position.xyz - p, gl_in[c].gl_Position.xyz - p);
	return dot(n, view.eye - p) > 0.0;
}

void main() {
	if (!faces_eye(0, 2, 4)) return;
	for (int i = 0; i < 6; i += 2) {
		if (faces_eye(i, i + 1, (i + 2) % 6)) continue;
		gl_Position = gl_in[i].gl_Position;
		g_color = v_normal[i];
		EmitVertex();
		gl_Position = gl_in[(i + 2) % 6].gl_Position;
		g_color = v_normal[(i + 2) % 6];
		EmitVertex();
		EndPrimitive();
	}
}
