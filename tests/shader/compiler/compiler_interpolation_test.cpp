// The interpolation built-ins of fragment shaders take the interpolant's
// pointer: inputs, their elements and members, and swizzles of them (the
// whole vector is interpolated and the components taken after); anything
// else, and any other stage, is refused by name.
#include "shader/spirv_fixtures.h"
#include "tools/run_program.h"

#include <gtest/gtest.h>

#include <fstream>

namespace compiler_interpolation_test {

using spirv_test::have_tool;
using spirv_test::temp_path;

// Declarations put before every fragment body. uv[2] takes locations 1 and 2, so the block starts
// at 3.
const char *const inputs =
	"#version 450\n"
	"layout(location = 0) in vec4 c;\n"
	"layout(location = 1) in vec2 uv[2];\n"
	"layout(location = 3) in Block { vec3 n; } blk;\n"
	"layout(location = 0) out vec4 o;\n";

// Writes source to a temporary file, runs the compiler with the stage flag, and writes the module
// to the module path. It returns the program's status and error output.
ProgramResult compile(const char *stage, const std::string &source, const std::string &module) {
	// The second character of the flag picks the extension: "-f" gives "frag" and any other flag,
	// such as "-v", gives "vert".
	std::string path = temp_path(std::string("interpolation.") + (stage[1] == 'f' ? "frag" : "vert"));
	std::ofstream(path) << source;
	// Clears the output path first, so a module left by an earlier run cannot be read as this
	// one's.
	std::remove(module.c_str());
	ProgramResult ret = run_program({stage, path, "-o", module});
	// The source file is deleted before returning; the module stays for the caller to read and
	// remove.
	std::remove(path.c_str());
	return ret;
}

TEST(CompilerInterpolation, InterpolantsByPointer) {
	if (!have_tool("spirv-val")) GTEST_SKIP() << "spirv-val is not installed";
	std::string module = temp_path("interpolation.spv");
	// The interpolants cover a whole input, an array element, the swizzle c.zw, the single
	// component c.y and a block member. The sample index is gl_SampleID, which is not a constant.
	ProgramResult r = compile("-f", std::string(inputs) +
		"void main() {\n"
		"  o = interpolateAtCentroid(c) + interpolateAtSample(c, 1) + interpolateAtOffset(c, vec2(0.1));\n"
		"  o.xy += interpolateAtOffset(uv[1], vec2(0.0, 0.2)) + interpolateAtCentroid(c.zw);\n"
		"  o.xyz += interpolateAtSample(blk.n, gl_SampleID) + interpolateAtCentroid(c.y);\n"
		"}\n", module);
	// A status other than 0 stops the test before the missing or stale module is read, and the
	// compiler's error output is printed.
	ASSERT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(spirv_test::spirv_val(spirv_test::read_words(module), "vulkan1.0"), "");
	std::remove(module.c_str());
}

// Interpolants that are not input pointers, wrong argument types, and a non-fragment stage must
// each exit with status 1 and the named reason.
TEST(CompilerInterpolation, Refusals) {
	struct Case {
		const char *stage;
		const char *body;
		const char *message;
	} cases[] = {
		{"-f", "void main() { vec4 l = c; o = interpolateAtCentroid(l); }\n", "invalid interpolant of interpolateAtCentroid function"},
		{"-f", "void main() { o = interpolateAtCentroid(c * 2.0); }\n", "invalid interpolant of interpolateAtCentroid function"},
		{"-f", "void main() { o = interpolateAtSample(c, vec2(1.0)); }\n", "unknown external function interpolateAtSample with 2 arguments"},
		{"-f", "void main() { o = interpolateAtOffset(c, 1.0); }\n", "unknown external function interpolateAtOffset with 2 arguments"},
		{"-v", "void main() { gl_Position = interpolateAtCentroid(c); }\n", "interpolateAtCentroid function is not valid in this stage"},
	};
	std::string module = temp_path("interpolation.spv");
	for (const Case &c : cases) {
		std::string source = std::string(inputs) + c.body;
		// Vertex rows drop the fragment declarations and declare only the input c that their body
		// reads.
		if (c.stage[1] == 'v') source = "#version 450\nlayout(location = 0) in vec4 c;\n" + std::string(c.body);
		ProgramResult r = compile(c.stage, source, module);
		EXPECT_EQ(r.status, 1) << source;
		// The trailing newline means the reason must end the line, not just start it.
		EXPECT_NE(r.err.find(std::string("Compiler::compileGLSL(): ") + c.message + "\n"), std::string::npos) << source << r.err;
	}
}

} // namespace compiler_interpolation_test
