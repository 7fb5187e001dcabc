// Floats of 16 bits by their bits: the exact value of a half, and the half
// nearest to a double, for the outputs that write halves or evaluate them.
#pragma once

#include <cstdint>

namespace Vexa {

// the value of finite binary16 bits, exactly
double half_value(uint32_t bits);
// the binary16 bits nearest to a finite double, ties to even; from halfway
// past the largest half, 65504, the infinity of its sign
uint32_t half_bits(double value);

} // namespace Vexa
