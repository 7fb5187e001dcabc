// The whole user interface of the `shader` program, kept apart from `main` so
// that tests can drive the argument walk in-process.
#pragma once

#include <cstdint>

namespace Vexa {

// What a run is about to read, for the caller's memory set-up: the size of
// the shader file, and whether it holds SPIR-V (else GLSL).
using ShaderInputHook = void (*)(uint64_t bytes, bool spirv);

// walks the arguments and returns the exit status; `hook`, where given, is
// called before each shader file is loaded
int runShaderProgram(int argc, char **argv, ShaderInputHook hook = nullptr);

} // namespace Vexa
