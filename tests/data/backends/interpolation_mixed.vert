// Interpolation qualifiers combined on vertex outputs: flat floats, noperspective with centroid and with sample, centroid and sample vectors, an array and a matrix.
#version 450

layout(location = 0) in vec4 position;

layout(location = 0) flat out float o_flat;
layout(location = 1) flat out vec3 o_flat_vec;
layout(location = 2) noperspective centroid out vec2 o_linear_centroid;
layout(location = 3) noperspective sample out vec4 o_linear_sample;
layout(location = 4) centroid out vec4 o_centroid;
layout(location = 5) sample out vec2 o_sample;
layout(location = 6) out vec2 o_array[2];
layout(location = 8) noperspective out mat2 o_matrix;

void main() {
	o_flat = position.w;
	o_flat_vec = position.xyz;
	o_linear_centroid = position.xy * 0.5;
	o_linear_sample = position.wzyx;
	o_centroid = position * 2.0;
	o_sample = position.zw;
	o_array[0] = position.xy;
	o_array[1] = position.yx;
	o_matrix = mat2(position.xy, position.zw);
	gl_Position = position;
}
