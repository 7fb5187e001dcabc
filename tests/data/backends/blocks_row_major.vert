// A row_major uniform block: square and non-square matrices stored by rows, one member kept column_major, and a vector after them.
#version 450

layout(location = 0) in vec4 position;
layout(location = 1) in vec3 normal;
layout(location = 0) out vec4 v_normal;
layout(location = 1) out vec2 v_uv;

layout(set = 0, binding = 0, std140, row_major) uniform Transforms {
	mat4 model;                       // 0
	mat4x3 skin;                      // 64: four columns of vec3, three rows of 16 bytes
	mat3x4 lift;                      // 112: three columns of vec4, four rows
	layout(column_major) mat4 view;   // 176: kept by columns
	mat2 uv_rotate;                   // 240
	vec4 bias;                        // 272
} transforms;

void main() {
	vec4 world = transforms.view * transforms.model * position;
	vec3 skinned = transforms.skin * vec4(normal, 1.0);
	v_normal = transforms.lift * skinned + transforms.bias;
	v_uv = transforms.uv_rotate * position.xy;
	gl_Position = world;
}
