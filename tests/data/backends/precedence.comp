// Precedence: conditionals as the condition of a conditional and as operands of operators, comparisons standing as arguments of calls, constructors and selections, and operators under a member or index.
#version 450

layout(local_size_x = 16) in;

layout(set = 0, binding = 0, std430) buffer Data {
	int v[16];
	uint r[16];
	bvec2 pair[16];
	ivec2 w[16];
} data;

uint pick(bool a, bool b) {
	return a ? (b ? 1u : 2u) : 3u;
}

void main() {
	uint i = gl_LocalInvocationID.x;
	int a = data.v[i];
	uint u = uint(a);
	bool p = a > 0;
	bool q = a < 5;
	bool t = a == 3;
	// a conditional as the condition of another
	uint r = (p ? q : t) ? 7u : 3u;
	// as an operand of binary and unary operators
	r += (q ? 1u : 2u) * 4u + ~(p ? u : 5u);
	// comparisons as arguments of a call, a constructor and a selection
	r += pick(u > 1u, i < u);
	data.pair[i] = bvec2(a < 2, a > 0);
	r += ((q ? p : t) ? q : p) ? 16u : 32u;
	// an operator under a swizzle and an index
	data.w[i] = (ivec2(a, 1) + ivec2(2, a)).yx;
	r += uint((p ? ivec2(a) : ivec2(1, 2)).y);
	data.r[i] = r;
}
