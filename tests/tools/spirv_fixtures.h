// SPIR-V fixtures for tests: small GLSL sources of this project compiled by the
// reference GLSL compiler at test time, so that no binary is kept in the tree.
#pragma once

#include "support/tools.h"
#include "tools/run_program.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using test_tools::have_tool;
using test_tools::read_words;

// Compiles tests/data/shaders/<name> into a temporary file and returns its
// path (the caller removes it), or "" when the compiler is missing or fails.
inline std::string compile_fixture(const std::string &name, const std::string &extra = "") {
	if (!have_tool("glslangValidator")) return "";
	std::string source = std::string(VEXA_TEST_DATA) + "/shaders/" + name;
	std::string output = test_tools::temp_path(name + ".spv");
	if (!test_tools::run("glslangValidator -V " + extra + " -o " + shell_quote(output) + " " + shell_quote(source))) return "";
	return output;
}

