// The rows of compute shaders that compute_hlsl_test renders as HLSL and runs
// on the CPU device: each row is a compute shader on a place where HLSL and
// SPIR-V part ways (signs of divisions, remainders and shifts, NaN in
// comparisons, the bits of float constants, matrix order and products, the
// packing of constant buffers, switch fallthrough, out parameters, textures
// read through samplers of their own, groupshared memory and image atomics,
// instructions whose operands' signedness is not their own, the GLSL
// instructions that HLSL lacks and the text makes of helpers, selections by
// boolean vectors, structures and arrays made in place, names that HLSL
// keeps for itself), and the resources that every row reads.
//
// Every resource has a binding of its own in set 0, since HLSL's registers
// t, s, u and b come back through the HLSL front end as bindings of set 0 of
// the register's number, whatever the register's letter.
//
// A row may name the variants (the module and the format it is rendered in)
// that the backend refuses, with the error that names what HLSL cannot
// write, and the variants known to compute otherwise, with what goes wrong.
#pragma once

#include "vulkan/compute_runner.h"
#include "vulkan/compute_variants.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace compute_hlsl_rows {

// One work group of 64 invocations. Invocation i writes words k < 64 of row i
// of the result, a 64 x 64 r32ui storage image, with put(i, k, word).
extern const char *const resources;
const uint32_t invocations = 64;
const uint32_t result_binding = 6;
const uint32_t result_size = 64;
// the uniform block at binding 0: words 0..191 are floats of small values
// (multiples of 1/8 between -12 and 12, all different, so that products
// and sums are exact in any order), words 192..255 signed integers of every
// size and both signs (none 0, -1 or INT_MIN, so that divisions by them
// stay defined)
const uint32_t block_words = 256;
const uint32_t block_float_words = 192;

// a variant that does not compute what the row does, and why: its names are
// "HLSL_DXIL" and "HLSL_DXBC", with " after spirv-opt -O" for the optimized
// module
using compute_variants::Known;
using compute_variants::known_of;

struct Case {
	const char *name;
	// the shader after #version and the resources; its #extension lines first
	const char *source;
	std::vector<Known> known = {};
	// pairs of (the row's text, the text of the expected run): where the
	// device computes an instruction of the module otherwise than SPIR-V
	// defines it, the expected run spells it out in operations the device
	// computes right (the module that is rendered keeps the instruction)
	std::vector<std::pair<const char *, const char *>> expected_text = {};
};

// the rows, in the order of the table
const std::vector<Case> &cases();

// the source of a row: its #extension lines stand after #version
std::string source_of(const Case &c);

// the bytes of the uniform block at binding 0
std::vector<uint8_t> block_of();

// The images of every run, by binding: the sampler (1), the textures (2D of
// 8 x 8 texels and 4 levels at 2, 2D array of 4 x 4 x 3 and 3 levels at 3,
// 3D of 4 x 4 x 4 and 3 levels at 4, cube of 4 x 4 and 3 levels at 5; every
// component of every texel a different float), and the result (6), every
// word of it set beforehand, so that atomics have something to work on.
std::vector<vulkan_test::ComputeImage> images_of();

// rows by their names in the messages of GoogleTest
inline void PrintTo(const Case &c, std::ostream *out) {
	*out << c.name;
}

} // namespace compute_hlsl_rows
