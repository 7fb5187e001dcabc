// The rows of compute shaders that the tests under tests/vulkan/ run on the
// CPU device, each test in its own way: each row is a compute shader on the
// places where GLSL and SPIR-V part ways (signs of remainders and shifts, the
// signedness of operands and results, bits of float constants, NaN in
// comparisons, the offsets of std140 and std430 blocks, atomics, flow,
// vector logic, subgroups), and the inputs that every row reads.
//
// A row may name the variants (the ways of a test to make and run a module
// of it) that are refused, with the error that names what the target cannot
// write, and the variants known to compute otherwise, with what goes wrong.
#pragma once

#include "vulkan/compute_runner.h"
#include "vulkan/compute_variants.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace compute_rows {

// The buffers of every row: binding 0 holds the inputs (a: signed words of
// every size, INT_MIN excepted so that divisions stay defined; d: divisors,
// none 0 or -1; u: unsigned words, top bits set among them; f: floats of
// both signs with fractions), binding 1 the outputs, binding 2 (a uniform
// buffer) and binding 3 floats for the rows that read blocks.
extern const char *const inputs;
const uint32_t groups = 2;
const uint32_t output_words = 8192;
const uint32_t block_words = 1024;

// a variant that does not compute what the row does, and why: its names are
// "GLSL_GL", "GLSL_GLES", "GL_SPV", "HLSL_DXIL", "HLSL_DXBC" and "WGSL", with
// " after spirv-opt -O" for the optimized module and " of this program's
// module" for this program's
using compute_variants::Known;
using compute_variants::known_of;

struct Case {
	const char *name;
	// the shader after #version and the inputs; its #extension lines first
	const char *source;
	uint32_t subgroup = 0; // the subgroup operations it needs (ComputeDevice::SubgroupOperation)
	std::vector<Known> known = {};
	// pairs of (the row's text, the text of the expected run): where the
	// device computes an instruction of the module otherwise than SPIR-V
	// defines it, the expected run spells it out in operations the device
	// computes right (the module that is rendered keeps the instruction)
	std::vector<std::pair<const char *, const char *>> expected_text = {};
	// this program's module of the row is rendered as well
	bool own = false;
};

// the rows, in the order of the table
const std::vector<Case> &cases();

// The inputs of binding 0: a[], d[], u[] and f[], 256 words each
std::vector<uint8_t> inputs_of();

// floats of small values for the blocks of bindings 2 and 3
std::vector<uint8_t> block_of();

// the source of a row: its #extension lines stand after #version
std::string source_of(const Case &c);

// rows by their names in the messages of GoogleTest
inline void PrintTo(const Case &c, std::ostream *out) {
	*out << c.name;
}

} // namespace compute_rows
