// Interpolation qualifiers combined on fragment inputs, matching interpolation_mixed.vert: flat floats, noperspective centroid and sample, an array and a matrix.
#version 450

layout(location = 0) flat in float o_flat;
layout(location = 1) flat in vec3 o_flat_vec;
layout(location = 2) noperspective centroid in vec2 o_linear_centroid;
layout(location = 3) noperspective sample in vec4 o_linear_sample;
layout(location = 4) centroid in vec4 o_centroid;
layout(location = 5) sample in vec2 o_sample;
layout(location = 6) in vec2 o_array[2];
layout(location = 8) noperspective in mat2 o_matrix;

layout(location = 0) out vec4 out_color;

void main() {
	vec2 m = o_matrix * (o_array[0] + o_array[1]);
	out_color = o_linear_sample * o_flat + o_centroid + vec4(o_flat_vec, 1.0);
	out_color.xy += o_linear_centroid * o_sample + m;
}
