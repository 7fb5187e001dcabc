// Vertex stage: two clip distances and one cull distance against planes of a uniform block.
#version 450

layout(location = 0) in vec4 position;

layout(set = 0, binding = 0) uniform Planes {
	vec4 clip[2];
	vec4 cull;
} planes;

out gl_PerVertex {
	vec4 gl_Position;
	float gl_ClipDistance[2];
	float gl_CullDistance[1];
};

void main() {
	gl_Position = position;
	gl_ClipDistance[0] = dot(position, planes.clip[0]);
	gl_ClipDistance[1] = dot(position, planes.clip[1]);
	gl_CullDistance[0] = dot(position, planes.cull);
}
