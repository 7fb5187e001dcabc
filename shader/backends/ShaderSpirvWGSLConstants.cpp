// WGSL's evaluation of constant expressions. WGSL computes an expression of
// constants as it reads the text (a literal, a constructor of them, an
// operator or a built-in function of them), and refuses the text when a step
// leaves what its type holds, or a built-in is called outside its domain:
// an integer division by zero, `1.0f / 0.0f`, `exp(100.0f)`, `acos(2.0f)`,
// `normalize(vec2(0.0f))`, `clamp(x, 2, 1)`. SPIR-V computes these (an
// infinity, a NaN) or leaves them undefined. The backend evaluates each
// such operation it writes, step by step as WGSL rounds them, and refuses
// those WGSL would refuse, by name.
#include "shader/backends/ShaderSpirvWGSL.h"
#include "shader/ShaderSpirvHalf.h"
#include "shader/ShaderSpirvNumbers.h"

#include <cmath>
#include <cstring>

namespace Vexa {

using namespace Spirv;

namespace {

// a value rounded to a float of the width, as WebGPU's compilers evaluate
// it: to the nearest float, and a half from that float toward zero (past
// the largest half, as it is)
double round_to_width(double value, uint32_t width) {
	value = static_cast<float>(value);
	if (width != 16 || !(std::fabs(value) <= 65504.0)) return value;
	uint32_t bits = half_bits(value);
	// one step toward zero from a nearest half further out; the magnitude's
	// bits step as its value does
	if (std::fabs(half_value(bits)) > std::fabs(value)) bits--;
	return half_value(bits);
}

// whether a float of the width holds the value: no infinity, no NaN, and a
// half no further than the largest
bool is_held(double value, uint32_t width) {
	if (width == 16) return std::fabs(value) <= 65504.0;
	return !std::isnan(value) && !std::isinf(static_cast<float>(value));
}

// The steps of one evaluation, each rounded to the width; once one leaves
// what the width holds (or a built-in is called outside its domain), the
// whole is refused.
struct Steps {
	uint32_t width = 32;
	bool refused = false;

	double operator()(double value) {
		value = round_to_width(value, width);
		if (!is_held(value, width)) refused = true;
		return value;
	}
	double dot(const double *a, const double *b, uint32_t n) {
		double sum = 0.0;
		for (uint32_t i = 0; i < n; i++) sum = (*this)(sum + (*this)(a[i] * b[i]));
		return sum;
	}
	double determinant(const double *m, uint32_t n) {
		// along the first row, as WGSL expands it; m is column-major, n at
		// most 4
		if (n == 1) return m[0];
		double minor[9] = {};
		double sum = 0.0;
		for (uint32_t column = 0; column < n; column++) {
			uint32_t at = 0;
			for (uint32_t c = 0; c < n; c++) {
				for (uint32_t r = 1; r < n && c != column; r++) minor[at++] = m[c * n + r];
			}
			double term = (*this)(m[column * n] * determinant(minor, n - 1));
			sum = (*this)((column & 1) ? sum - term : sum + term);
		}
		return sum;
	}
};

// a component-wise built-in of one, two or three floats, as WGSL computes
// it; false for one this does not evaluate
bool evaluate_componentwise(uint32_t number, const double *x, Steps &s, double &value) {
	// the factors in the type: 180 by pi, each of the type
	const double pi = round_to_width(3.14159265358979323846, s.width);
	const double radians = round_to_width(pi / 180.0, s.width);
	const double degrees = round_to_width(180.0 / pi, s.width);
	switch (number) {
		case GLSLstd450Round:
		case GLSLstd450RoundEven: value = std::nearbyint(x[0]); return true;
		case GLSLstd450Trunc: value = std::trunc(x[0]); return true;
		case GLSLstd450FAbs: value = std::fabs(x[0]); return true;
		case GLSLstd450FSign: value = x[0] > 0.0 ? 1.0 : x[0] < 0.0 ? -1.0 : 0.0; return true;
		case GLSLstd450Floor: value = std::floor(x[0]); return true;
		case GLSLstd450Ceil: value = std::ceil(x[0]); return true;
		case GLSLstd450Fract: value = s(x[0] - std::floor(x[0])); return true;
		case GLSLstd450Radians: value = s(x[0] * radians); return true;
		case GLSLstd450Degrees: value = s(x[0] * degrees); return true;
		case GLSLstd450Sin: value = s(std::sin(x[0])); return true;
		case GLSLstd450Cos: value = s(std::cos(x[0])); return true;
		case GLSLstd450Tan: value = s(std::tan(x[0])); return true;
		case GLSLstd450Asin: value = s(std::asin(x[0])); return true;
		case GLSLstd450Acos: value = s(std::acos(x[0])); return true;
		case GLSLstd450Atan: value = s(std::atan(x[0])); return true;
		case GLSLstd450Sinh: value = s(std::sinh(x[0])); return true;
		case GLSLstd450Cosh: value = s(std::cosh(x[0])); return true;
		case GLSLstd450Tanh: value = s(std::tanh(x[0])); return true;
		case GLSLstd450Asinh: value = s(std::asinh(x[0])); return true;
		case GLSLstd450Acosh: value = s(std::acosh(x[0])); return true;
		case GLSLstd450Atanh: value = s(std::atanh(x[0])); return true;
		case GLSLstd450Exp: value = s(std::exp(x[0])); return true;
		case GLSLstd450Log: value = s(std::log(x[0])); return true;
		case GLSLstd450Exp2: value = s(std::exp2(x[0])); return true;
		case GLSLstd450Log2: value = s(std::log2(x[0])); return true;
		case GLSLstd450Sqrt: value = s(std::sqrt(x[0])); return true;
		case GLSLstd450InverseSqrt: value = s(1.0 / std::sqrt(x[0])); return true;
		// through the logarithm: a negative base, and 0 to a power of
		// zero or less, have none
		case GLSLstd450Pow: value = s(std::exp2(x[1] * std::log2(x[0]))); return true;
		case GLSLstd450Atan2: value = s(std::atan2(x[0], x[1])); return true;
		case GLSLstd450FMin: value = std::fmin(x[0], x[1]); return true;
		case GLSLstd450FMax: value = std::fmax(x[0], x[1]); return true;
		case GLSLstd450Step: value = x[1] < x[0] ? 0.0 : 1.0; return true;
		case GLSLstd450FClamp:
			// bounds the wrong way round are refused
			if (x[1] > x[2]) s.refused = true;
			value = std::fmin(std::fmax(x[0], x[1]), x[2]);
			return true;
		case GLSLstd450FMix: value = s(s(x[0] * s(1.0 - x[2])) + s(x[1] * x[2])); return true;
		case GLSLstd450Fma: value = s(s(x[0] * x[1]) + x[2]); return true;
		case GLSLstd450SmoothStep: {
			// equal bounds are refused
			if (x[0] == x[1]) s.refused = true;
			double t = s(s(x[2] - x[0]) / s(x[1] - x[0]));
			t = std::fmin(std::fmax(t, 0.0), 1.0);
			value = s(s(t * t) * s(3.0 - 2.0 * t));
			return true;
		}
	}
	return false;
}

} // namespace

bool ShaderSpirvWGSL::get_constant_integer(uint32_t id, uint32_t k, uint32_t depth, uint32_t &value) {
	if (depth == 0 || (id < named.size() && named[id])) return false;
	Iterator it = find_target(id);
	switch (it.get_opcode()) {
		case OpConstant:
			if (it.get_size() < 4) return false;
			value = it[3];
			return true;
		case OpConstantNull:
		case OpUndef:
		case OpConstantFalse:
			value = 0;
			return true;
		case OpConstantTrue:
			value = 1;
			return true;
		case OpCopyObject:
			return it.get_size() > 3 && get_constant_integer(it[3], k, depth - 1, value);
		case OpConstantComposite:
		case OpCompositeConstruct: {
			uint32_t part = 0, at = 0;
			return get_composite_part(it, k, part, at) && get_constant_integer(part, at, depth - 1, value);
		}
	}
	return false;
}

bool ShaderSpirvWGSL::get_composite_part(const Iterator &it, uint32_t k, uint32_t &part, uint32_t &at) {
	// the part of a vector's or matrix's composite that holds component k,
	// and where in it
	for (uint32_t i = 3; i < it.get_size(); i++) {
		uint32_t components = get_target_components(it[i]);
		if (k < components) {
			part = it[i];
			at = k;
			return true;
		}
		k -= components;
	}
	return false;
}

bool ShaderSpirvWGSL::get_constant_part(const Iterator &it, uint32_t k, uint32_t depth, uint32_t &budget, double &value) {
	// through the parts of constant arrays and structures to a vector or a
	// matrix, whose components the indices left name
	uint32_t id = it[3];
	for (uint32_t i = 4; i < it.get_size(); i++) {
		if (id < named.size() && named[id]) return false;
		Iterator type = get_target_type(id);
		uint32_t left = it.get_size() - i;
		if (type.get_opcode() == OpTypeVector && left == 1) return get_constant_float(id, it[i], depth - 1, budget, value);
		if (type.get_opcode() == OpTypeMatrix && left <= 2) {
			uint32_t rows = get_target_components(type[2]);
			if (it[i] >= type[3] || (left == 2 && it[i + 1] >= rows)) return false;
			return get_constant_float(id, it[i] * rows + (left == 2 ? it[i + 1] : k), depth - 1, budget, value);
		}
		Iterator part = find_target(id);
		if ((part.get_opcode() != OpConstantComposite && part.get_opcode() != OpCompositeConstruct) || part.get_size() <= 3 || it[i] >= part.get_size() - 3) return false;
		id = part[3 + it[i]];
	}
	return get_constant_float(id, k, depth - 1, budget, value);
}

bool ShaderSpirvWGSL::get_constant_floats(uint32_t id, uint32_t depth, uint32_t &budget, double *values, uint32_t &count) {
	count = get_target_components(id);
	if (count == 0 || count > 16) return false;
	for (uint32_t k = 0; k < count; k++) {
		if (!get_constant_float(id, k, depth, budget, values[k])) return false;
	}
	return true;
}

bool ShaderSpirvWGSL::get_constant_float(uint32_t id, uint32_t k, uint32_t depth, uint32_t &budget, double &value) {
	if (depth == 0 || budget == 0 || (id < named.size() && named[id]) || k >= get_target_components(id)) return false;
	budget--;
	Iterator it = find_target(id);
	int32_t op = it.get_opcode();
	uint32_t width = get_target_base_type(it[1])[2];
	switch (op) {
		case OpConstant: {
			// a literal; an infinity, a NaN and a negative zero are written
			// through a function, whose call is no constant
			if (it.get_size() < 4 || (width != 32 && width != 16) || has_runtime_float(id, 0)) return false;
			if (width == 16) {
				value = half_value(it[3] & 0xffffu);
				return true;
			}
			float f = 0.0f;
			uint32_t bits = it[3];
			std::memcpy(&f, &bits, sizeof(f));
			value = f;
			return true;
		}
		case OpConstantNull:
			value = 0.0;
			return true;
		case OpCopyObject:
			return it.get_size() > 3 && get_constant_float(it[3], k, depth - 1, budget, value);
		case OpConstantComposite:
		case OpCompositeConstruct: {
			uint32_t part = 0, at = 0;
			return get_composite_part(it, k, part, at) && get_constant_float(part, at, depth - 1, budget, value);
		}
		case OpFConvert:
		case OpFNegate:
			if (it.get_size() < 4 || !get_constant_float(it[3], k, depth - 1, budget, value)) return false;
			value = round_to_width(op == OpFNegate ? -value : value, width);
			return true;
		case OpFAdd:
		case OpFSub:
		case OpFMul:
		case OpFDiv:
		case OpFRem:
		case OpVectorTimesScalar:
		case OpMatrixTimesScalar: {
			double a = 0.0, b = 0.0;
			uint32_t scale = (op == OpVectorTimesScalar || op == OpMatrixTimesScalar) ? 0 : k;
			if (it.get_size() < 5 || !get_constant_float(it[3], k, depth - 1, budget, a) || !get_constant_float(it[4], scale, depth - 1, budget, b)) return false;
			if (op == OpFRem) {
				// a - b * trunc(a / b) in 32-bit floats (those of halves
				// too), whose quotient must be held as well
				double quotient = round_to_width(a / b, 32);
				value = is_held(quotient, 32) ? round_to_width(a - round_to_width(b * std::trunc(quotient), 32), width) : NAN;
				return true;
			}
			double exact = op == OpFAdd ? a + b : op == OpFSub ? a - b : op == OpFDiv ? a / b : a * b;
			value = round_to_width(exact, width);
			return true;
		}
		case OpQuantizeToF16:
			if (it.get_size() < 4 || !get_constant_float(it[3], k, depth - 1, budget, value)) return false;
			value = round_to_width(value, 16);
			return true;
		case OpBitcast: {
			// the bits of an integer, where they make a finite float (the
			// others are written through a function)
			uint32_t bits = 0;
			if (width != 32 || it.get_size() < 4 || get_target_base_type(get_target(it[3])[1])[2] != 32 || !get_constant_integer(it[3], k, depth - 1, bits)) return false;
			float f = 0.0f;
			std::memcpy(&f, &bits, sizeof(f));
			value = f;
			return std::isfinite(f);
		}
		case OpCompositeExtract:
			return get_constant_part(it, k, depth, budget, value);
		case OpVectorExtractDynamic: {
			uint32_t index = 0;
			if (it.get_size() < 5 || !get_constant_integer(it[4], 0, depth - 1, index) || index >= get_target_components(it[3])) return false;
			return get_constant_float(it[3], index, depth - 1, budget, value);
		}
		case OpVectorShuffle: {
			// an undefined component (0xffffffff) is none, as is one past
			// both vectors
			if (it.get_size() <= 5 + k) return false;
			uint32_t first = get_target_components(it[3]);
			uint32_t at = it[5 + k];
			if (at >= first && at - first >= get_target_components(it[4])) return false;
			return get_constant_float(at < first ? it[3] : it[4], at < first ? at : at - first, depth - 1, budget, value);
		}
		case OpSelect: {
			// a condition of one component chooses whole vectors
			uint32_t condition = 0;
			if (it.get_size() < 6 || !get_constant_integer(it[3], get_target_components(it[3]) > 1 ? k : 0, depth - 1, condition)) return false;
			return get_constant_float(condition ? it[4] : it[5], k, depth - 1, budget, value);
		}
		case OpTranspose: {
			// component k of the result, column-major, is the operand's row
			// and column swapped
			Iterator type = get_target_type(it[1]);
			uint32_t rows = type.get_opcode() == OpTypeMatrix ? get_target_components(type[2]) : 0;
			if (rows == 0 || it.get_size() < 4) return false;
			return get_constant_float(it[3], (k % rows) * type[3] + k / rows, depth - 1, budget, value);
		}
		case OpDot:
		case OpMatrixTimesVector:
		case OpVectorTimesMatrix:
		case OpMatrixTimesMatrix:
			return get_constant_product(it, k, depth, budget, value);
		case OpExtInst:
			return get_constant_external(it, k, depth, budget, value);
	}
	return false;
}

bool ShaderSpirvWGSL::get_constant_product(const Iterator &it, uint32_t k, uint32_t depth, uint32_t &budget, double &value) {
	// component k of a dot product or a product with a matrix (column-major
	// components): the sum of the products of a row and a column
	if (it.get_size() < 5) return false;
	double a[16] = {}, b[16] = {};
	uint32_t na = 0, nb = 0;
	if (!get_constant_floats(it[3], depth - 1, budget, a, na) || !get_constant_floats(it[4], depth - 1, budget, b, nb)) return false;
	Steps s{get_target_base_type(it[1])[2]};
	// the rows of the left operand's matrix, or of the left vector's length
	uint32_t rows = na;
	Iterator left = get_target_type(it[3]);
	if (left.get_opcode() == OpTypeMatrix) rows = get_target_components(left[2]);
	if (rows == 0) return false;
	double row[4] = {}, column[4] = {};
	uint32_t n = 0;
	switch (it.get_opcode()) {
		case OpDot:
			if (na != nb) return false;
			value = s.dot(a, b, na);
			break;
		case OpMatrixTimesVector:
			// M's row k by the vector
			n = na / rows;
			if (n != nb || n > 4 || k >= rows) return false;
			for (uint32_t j = 0; j < n; j++) row[j] = a[j * rows + k];
			value = s.dot(row, b, n);
			break;
		case OpVectorTimesMatrix:
			// the vector by M's column k
			n = na;
			if (n > 4 || (k + 1) * n > nb) return false;
			value = s.dot(a, b + k * n, n);
			break;
		case OpMatrixTimesMatrix: {
			// A's row (k mod rows) by B's column (k / rows)
			n = na / rows;
			if (n > 4 || (k / rows + 1) * n > nb) return false;
			for (uint32_t j = 0; j < n; j++) {
				row[j] = a[j * rows + k % rows];
				column[j] = b[(k / rows) * n + j];
			}
			value = s.dot(row, column, n);
			break;
		}
	}
	if (s.refused) value = NAN;
	return true;
}

bool ShaderSpirvWGSL::get_constant_external(const Iterator &it, uint32_t k, uint32_t depth, uint32_t &budget, double &value) {
	// the GLSL.std.450 instructions that WGSL writes as its own built-ins;
	// a refused evaluation is a NaN
	const String *set = imports.get(it[3]);
	if (set == nullptr || *set != "GLSL.std.450" || it.get_size() < 6) return false;
	uint32_t number = it[4];
	Steps s{get_target_base_type(it[1])[2]};
	double x[3] = {};
	double a[16] = {}, b[16] = {}, c[16] = {};
	uint32_t na = 0, nb = 0, nc = 0;
	switch (number) {
		case GLSLstd450Length:
		case GLSLstd450Distance:
		case GLSLstd450Normalize: {
			if (!get_constant_floats(it[5], depth - 1, budget, a, na)) return false;
			if (number == GLSLstd450Distance) {
				if (it.get_size() < 7 || !get_constant_floats(it[6], depth - 1, budget, b, nb) || nb != na) return false;
				for (uint32_t i = 0; i < na; i++) a[i] = s(a[i] - b[i]);
			}
			if (na > 4) return false;
			// of a scalar, its magnitude (normalized: its sign, by a
			// quotient)
			double length = na == 1 ? std::fabs(a[0]) : s(std::sqrt(s.dot(a, a, na)));
			if (number != GLSLstd450Normalize) value = length;
			else if (length == 0.0 || k >= na) s.refused = true;
			else value = s(a[k] / length);
			break;
		}
		case GLSLstd450Cross:
			if (it.get_size() < 7 || !get_constant_floats(it[5], depth - 1, budget, a, na) || !get_constant_floats(it[6], depth - 1, budget, b, nb) || na != 3 || nb != 3 || k >= 3) return false;
			value = s(s(a[(k + 1) % 3] * b[(k + 2) % 3]) - s(a[(k + 2) % 3] * b[(k + 1) % 3]));
			break;
		case GLSLstd450FaceForward:
		case GLSLstd450Reflect:
		case GLSLstd450Refract: {
			// faceForward(N, I, Nref), reflect(I, N), refract(I, N, eta)
			bool face = number == GLSLstd450FaceForward;
			if (it.get_size() < 8u - (number == GLSLstd450Reflect) || !get_constant_floats(it[5], depth - 1, budget, a, na) ||
				!get_constant_floats(it[6], depth - 1, budget, b, nb) || na != nb || na > 4 || k >= na) {
				return false;
			}
			if (face) {
				if (!get_constant_floats(it[7], depth - 1, budget, c, nc) || nc != na) return false;
				value = s.dot(c, b, na) < 0.0 ? a[k] : -a[k];
				break;
			}
			double d = s.dot(b, a, na);
			if (number == GLSLstd450Reflect) {
				value = s(a[k] - s(s(2.0 * d) * b[k]));
				break;
			}
			double eta = 0.0;
			if (!get_constant_float(it[7], 0, depth - 1, budget, eta)) return false;
			double q = s(1.0 - s(s(eta * eta) * s(1.0 - s(d * d))));
			value = q < 0.0 ? 0.0 : s(s(eta * a[k]) - s(s(s(eta * d) + s(std::sqrt(q))) * b[k]));
			break;
		}
		case GLSLstd450Determinant: {
			if (!get_constant_floats(it[5], depth - 1, budget, a, na)) return false;
			uint32_t n = na == 4 ? 2 : na == 9 ? 3 : na == 16 ? 4 : 0;
			if (n == 0) return false;
			value = s.determinant(a, n);
			break;
		}
		case GLSLstd450Ldexp: {
			// an exponent past the width's largest is refused, whatever
			// the value
			uint32_t e = 0;
			if (it.get_size() < 7 || !get_constant_float(it[5], k, depth - 1, budget, x[0]) || !get_constant_integer(it[6], k, depth - 1, e)) return false;
			int32_t exponent = static_cast<int32_t>(e);
			if (exponent > (s.width == 16 ? 16 : 128)) s.refused = true;
			else value = s(std::ldexp(x[0], exponent < -1100 ? -1100 : exponent));
			break;
		}
		case GLSLstd450UnpackHalf2x16: {
			uint32_t bits = 0;
			if (k >= 2 || !get_constant_integer(it[5], 0, depth - 1, bits)) return false;
			uint32_t half = (bits >> (16 * k)) & 0xffffu;
			if ((half & 0x7c00u) == 0x7c00u) s.refused = true;
			else value = half_value(half);
			break;
		}
		default: {
			uint32_t operands = it.get_size() - 5;
			if (operands > 3) return false;
			for (uint32_t i = 0; i < operands; i++) {
				if (!get_constant_float(it[5 + i], k, depth - 1, budget, x[i])) return false;
			}
			if (!evaluate_componentwise(number, x, s, value)) return false;
		}
	}
	if (s.refused) value = NAN;
	return true;
}

bool ShaderSpirvWGSL::is_refused_constant_operation(const Iterator &it) {
	// An integer division by zero or of the most negative i32 by -1, and a
	// float result its type cannot hold. (The floored remainder is a
	// helper's, whose operands are no constants.) Each operation is said
	// once.
	int32_t op = it.get_opcode();
	bool division = op == OpUDiv || op == OpSDiv || op == OpUMod || op == OpSRem;
	bool arithmetic = op == OpFAdd || op == OpFSub || op == OpFMul || op == OpFDiv || op == OpFRem || op == OpVectorTimesScalar || op == OpDot ||
		in(op, OpMatrixTimesScalar, OpMatrixTimesMatrix);
	if (!(division || arithmetic || op == OpFConvert || op == OpQuantizeToF16) || it.get_size() < (division ? 5u : 4u)) return false;
	if (refused_constants.find(it[2])) return true;
	uint32_t components = get_target_components(it[2]);
	const char *refusal = nullptr;
	uint32_t width = 0;
	if (division) {
		// a divisor with any part that is no constant is none; the most
		// negative i32 by -1 is refused where the dividend is one as well
		bool zero = false, overflow = false, constant_dividend = op == OpSDiv || op == OpSRem;
		for (uint32_t k = 0; k < components; k++) {
			uint32_t divisor = 0, dividend = 0;
			if (!get_constant_integer(it[4], k, 8, divisor)) return false;
			zero = zero || divisor == 0;
			constant_dividend = constant_dividend && get_constant_integer(it[3], k, 8, dividend);
			overflow = overflow || (constant_dividend && divisor == 0xffffffffu && dividend == 0x80000000u);
		}
		overflow = overflow && constant_dividend;
		if (zero) refusal = "ShaderSpirvWGSL::get_value(): unknown integer division by a constant zero\n";
		else if (overflow) refusal = "ShaderSpirvWGSL::get_value(): unknown integer division of the most negative i32 by a constant -1\n";
	} else {
		// the operation's result, or the operand that a conversion to a half
		// (quantizeToF16 alike) must hold
		bool conversion = op == OpFConvert || op == OpQuantizeToF16;
		width = op == OpQuantizeToF16 ? 16 : get_target_base_type(it[1])[2];
		if (!is_held_constant(conversion ? it[3] : it[2], width)) refusal = "ShaderSpirvWGSL::get_value(): unknown operation of constants whose result %u-bit floats cannot hold\n";
	}
	if (refusal == nullptr) return false;
	log_error(refusal, width);
	refused_constants.insert(it[2]);
	return true;
}

bool ShaderSpirvWGSL::is_held_constant(uint32_t id, uint32_t width) {
	// false only where every component is a constant and one is not held
	uint32_t components = get_target_components(id);
	bool held = true;
	for (uint32_t k = 0; k < components; k++) {
		double value = 0.0;
		uint32_t budget = 256;
		if (!get_constant_float(id, k, 16, budget, value)) return true;
		held = held && is_held(value, width);
	}
	return held;
}

bool ShaderSpirvWGSL::is_refused_constant_call(const Iterator &it, const char *name) {
	// a GLSL.std.450 instruction that WGSL writes as its built-in, of
	// constants it refuses: clamps with constant bounds the wrong way round
	// and smoothsteps with equal ones (whatever the value), exponents past
	// the largest, halves packed past the largest, and float results
	// refused as above
	int32_t shape = get_target(it[1]).get_opcode();
	if (it.get_size() < 6 || (shape != OpTypeFloat && shape != OpTypeInt && shape != OpTypeVector)) return false;
	if (refused_constants.find(it[2])) return true;
	uint32_t number = it[4];
	uint32_t components = get_target_components(it[2]);
	bool refused = false;
	if (number == GLSLstd450SClamp || number == GLSLstd450UClamp) {
		for (uint32_t k = 0; k < components && it.get_size() >= 8; k++) {
			uint32_t low = 0, high = 0;
			if (!get_constant_integer(it[6], k, 8, low) || !get_constant_integer(it[7], k, 8, high)) return false;
			refused = refused || (number == GLSLstd450SClamp ? static_cast<int32_t>(low) > static_cast<int32_t>(high) : low > high);
		}
	} else if ((number == GLSLstd450FClamp || number == GLSLstd450SmoothStep) && it.get_size() >= 8) {
		bool smooth = number == GLSLstd450SmoothStep;
		for (uint32_t k = 0; k < components && !refused; k++) {
			double low = 0.0, high = 0.0;
			uint32_t budget = 256;
			if (!get_constant_float(it[smooth ? 5 : 6], k, 16, budget, low) || !get_constant_float(it[smooth ? 6 : 7], k, 16, budget, high)) break;
			refused = smooth ? low == high : low > high;
		}
		refused = refused || !is_held_constant(it[2], get_target_base_type(it[1])[2]);
	} else if (number == GLSLstd450Ldexp) {
		// an exponent past the width's largest is refused whatever the value
		uint32_t limit = get_target_base_type(it[1])[2] == 16 ? 16 : 128;
		for (uint32_t k = 0; k < components && it.get_size() >= 7; k++) {
			uint32_t exponent = 0;
			refused = refused || (get_constant_integer(it[6], k, 8, exponent) && static_cast<int32_t>(exponent) > static_cast<int32_t>(limit));
		}
		refused = refused || !is_held_constant(it[2], limit == 16 ? 16 : 32);
	} else if (number == GLSLstd450PackHalf2x16) {
		refused = !is_held_constant(it[5], 16);
	} else if (get_target_base_type(it[1]).get_opcode() == OpTypeFloat) {
		refused = !is_held_constant(it[2], get_target_base_type(it[1])[2]);
	}
	if (!refused) return false;
	log_error("ShaderSpirvWGSL::get_external_value(): unknown %s of constants that WGSL refuses to evaluate\n", name);
	refused_constants.insert(it[2]);
	return true;
}

} // namespace Vexa
