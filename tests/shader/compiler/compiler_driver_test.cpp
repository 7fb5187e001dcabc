// The compiler driver on whole shader texts: the prologue scan (#version,
// #extension, stage-wide layouts), global declarations, structures and
// blocks, constant expressions, and the error contract (the message, the
// error offset, never a crash on hostile nesting or sizes). Every module that
// compiles is checked by spirv-val.
#include "compiler_fixtures.h"

#include "core/Error.h"
#include "shader/ShaderSpirvNumbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace compiler_driver_test {

using Vexa::Compiler;
using Vexa::String;
using Vexa::Value;

namespace Spirv = Vexa::Spirv;
using namespace compiler_test;

// Drives the shader compiler over whole shader texts and checks both what it emits and what it
// refuses. Most driver tests go through compile_valid, which presets the error offset to Untouched
// and runs spirv-val on every module that compiles, so a passing case also shows the SPIR-V is
// valid. Error tables of ErrorCase go to check_errors, which matches part of the logged message
// and maps the reported offset back to a source line with line_at. Success cases decode the module
// with module_instructions, or read the compiler's globals, functions, decorations and execution
// modes after the compile. Constant-expression tests skip the driver and call
// parse_constant_expression or fold_expression on a Fixture's compiler, checking kind, components
// and that the depth counter ends at zero.
constexpr uint32_t Control = 2;
constexpr uint32_t Evaluate = 3;
constexpr uint32_t Geometry = 4;
constexpr uint32_t Fragment = 5;
constexpr uint32_t Compute = 6;
constexpr uint32_t Task = 7;
constexpr uint32_t Mesh = 8;

// the offset a caller passes in, so that "left unchanged" can be told apart
constexpr uint32_t Untouched = 12345;
// The offset the compiler reports for an error with no place in the text; check_errors expects it
// when a case's line is the empty string.
constexpr uint32_t NoPosition = ~0u;

// spirv-val's complaints about a whole module, empty when it accepts it or is
// not installed
std::string validate_module(const Vexa::Array<uint32_t> &words) {
	// Without the tool the result is empty, so the check passes and the tests still run where
	// spirv-val is missing; when it is present, modules are validated for the spv1.5 environment.
	if (!have_tool("spirv-val")) return std::string();
	return test_tools::spirv_val(words.get(), words.size(), "spv1.5");
}

// one compilation with its logged errors; a module that compiles is validated
Compiled compile_valid(Compiler &compiler, uint32_t type, const std::string &src) {
	// Untouched is the starting offset, so a failure that leaves the offset alone can be told from
	// one that sets it; every driver compile here uses DefaultFlags.
	Compiled ret = compiler_test::compile(compiler, type, src, Compiler::DefaultFlags, Untouched);
	if (ret.ok) {
		// Only successful compiles are validated, and the source is printed with any spirv-val
		// complaint so it can be traced to its case.
		EXPECT_EQ(validate_module(compiler.get_words()), "") << src;
	}
	return ret;
}

// the whole line of the first token at or after an offset (the parsers store
// the offset before the spaces that lead to the token)
std::string line_at(const std::string &src, uint32_t offset) {
	if (offset >= src.size()) return "<none>";
	// Leading whitespace is skipped first because the parsers record the offset before it; an
	// offset on the newline that ends one line therefore resolves to the token on the next line.
	size_t token = src.find_first_not_of(" \t\r\n", offset);
	if (token == std::string::npos) return "<none>";
	// The line begins after the nearest newline before the token, or at the start of the text when
	// there is none.
	size_t begin = src.rfind('\n', token);
	begin = (begin == std::string::npos) ? 0 : begin + 1;
	// Indentation is stripped, so "\tfloat b;" comes back as "float b;" and the expectations can
	// be written without tabs.
	begin = src.find_first_not_of(" \t", begin);
	// The line runs up to but not including its newline; a last line without one runs to the end
	// of the text.
	size_t end = src.find('\n', token);
	return src.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// the module's instructions after the header
std::vector<Instruction> module_instructions(const Compiler &compiler) {
	// Five words is the SPIR-V module header; shorter output decodes to no instructions instead of
	// reading past the array.
	if (compiler.get_words().size() < 5) return {};
	return decode(compiler.get_words().get() + 5, compiler.get_words().size() - 5);
}

// Reads a SPIR-V literal string from the operands starting at first: four bytes per word, lowest
// byte first, stopping at the first NUL; a string that fills its last word without a NUL ends with
// the operands.
std::string literal_string(const std::vector<uint32_t> &operands, size_t first) {
	std::string ret;
	for (size_t i = first; i < operands.size(); i++) {
		for (uint32_t j = 0; j < 4; j++) {
			char c = char((operands[i] >> (8 * j)) & 0xffu);
			if (c == '\0') return ret;
			ret += c;
		}
	}
	return ret;
}

// Looks the name up in the global scope's name-to-index map and returns that entry of the
// compiler's variable array, or nullptr when no global has the name; BlockLayout expects the
// members of nameless blocks to be found here too.
const Compiler::Variable *find_global(const Compiler &compiler, const char *name) {
	const uint32_t *index = compiler.get_global_scope().variables.get(String(name));
	return index != nullptr ? &compiler.get_variables()[*index] : nullptr;
}

// Returns the stored operand of a decoration number, or nullptr when the variable or the
// decoration is missing, so a check can test for presence and read the value in one call.
const uint32_t *decoration(const Compiler::Variable *variable, uint32_t number) {
	return variable != nullptr ? variable->decorations.get(number) : nullptr;
}

// The smallest fragment text that compiles: an output with a location and an empty main. It is
// appended to prologues so that only the prologue under test can fail.
const char *const FragmentMain = "layout(location = 0) out vec4 color;\nvoid main() {}\n";

// One expected failure of the driver: the stage, the text, a piece of the message and where the
// offset must point.
struct ErrorCase {
	uint32_t type;
	std::string src;
	std::string message;  // a part of the logged error
	// the source line the offset points at; nullptr: unchanged, "": no
	// position, "*": somewhere in the text, "<none>": past its last token
	const char *line;
};

// One Compiler serves every case, so each must fail on its own with nothing left over from the
// case before it.
void check_errors(const std::vector<ErrorCase> &cases) {
	Compiler compiler;
	for (const ErrorCase &c : cases) {
		Compiled r = compile_valid(compiler, c.type, c.src);
		EXPECT_FALSE(r.ok) << c.src;
		// The message is a substring match after the prefix that every logged error carries, so an
		// empty message accepts any error, and a message ending in an opening quote accepts any
		// value text after it.
		EXPECT_NE(r.errors.find("Compiler::compileGLSL(): " + c.message), std::string::npos) << c.src << "\n" << r.errors;
		// The line markers are tried in order: nullptr for an unchanged offset, "" for NoPosition,
		// "*" for any offset inside the text, and otherwise the exact stripped line that line_at
		// finds.
		if (c.line == nullptr) EXPECT_EQ(r.offset, Untouched) << c.src;
		else if (*c.line == '\0') EXPECT_EQ(r.offset, NoPosition) << c.src;
		else if (std::string(c.line) == "*") EXPECT_LT(r.offset, c.src.size()) << c.src;
		else EXPECT_EQ(line_at(c.src, r.offset), c.line) << c.src;
	}
}

//
// prologue
//

TEST(CompilerDriver, PrologueErrors) {
	// Errors about a stage mode that is never declared are placed at main, the entry point, and
	// not at a layout. The local_size_x = 1.5 case stops its message at the opening quote, so the
	// way the float is printed does not matter.
	check_errors({
		{Fragment, std::string("#version 450\n#version 460\n") + FragmentMain, "too many #version directives\n", "#version 460"},
		{Fragment, std::string("#version 450 compatibility\n") + FragmentMain, "unknown #version profile \"compatibility\"\n", "#version 450 compatibility"},
		{Fragment, std::string("#extension GL_EXT_foo : maybe\n") + FragmentMain, "unknown #extension qualifier \"maybe\"\n", "#extension GL_EXT_foo : maybe"},
		{Fragment, std::string("#version 450\n#extension GL_unknown : require\n") + FragmentMain, "unknown extension \"GL_unknown\"\n",
			"#extension GL_unknown : require"},
		{Fragment, std::string("#extension GL_EXT_ray_query : require\n#extension all : require\n") + FragmentMain, "unknown extension \"all\"\n",
			"#extension all : require"},
		{Compute, "void main() {}\n", "work group size is not declared\n", "void main() {}"},
		{Task, "void main() {}\n", "work group size is not declared\n", "void main() {}"},
		// the stage modes that every module of a stage needs
		{Mesh, "layout(local_size_x = 4, local_size_y = 4) in;\nvoid main() {}\n", "output primitive is not declared\n", "void main() {}"},
		{Mesh, "layout(local_size_x = 4) in;\nlayout(triangles, max_vertices = 3) out;\nvoid main() {}\n", "max_primitives is not declared\n", "void main() {}"},
		{Geometry, "layout(triangles) in;\nlayout(max_vertices = 3) out;\nvoid main() {}\n", "output primitive is not declared\n", "void main() {}"},
		{Geometry, "layout(triangle_strip, max_vertices = 3) out;\nvoid main() {}\n", "input primitive is not declared\n", "void main() {}"},
		{Geometry, "layout(triangles) in;\nlayout(triangle_strip) out;\nvoid main() {}\n", "max_vertices is not declared\n", "void main() {}"},
		{Control, "void main() {}\n", "vertices is not declared\n", "void main() {}"},
		{Evaluate, "layout(ccw) in;\nvoid main() {}\n", "input primitive is not declared\n", "void main() {}"},
		{Geometry, "layout(triangles) in;\nlayout(triangles) in;\nvoid main() {}\n", "too many triangles execution qualifiers\n", "layout(triangles) in;"},
		{Geometry, "layout(points, ) in;\nvoid main() {}\n", "invalid layout qualifiers\n", "layout(points, ) in;"},
		{Geometry, "layout() in;\nvoid main() {}\n", "invalid layout qualifiers\n", "layout() in;"},
		{Compute, "layout(local_size_x = 0) in;\nvoid main() {}\n", "local_size_x layout value 0 is out of range 1 to 2147483647\n", "layout(local_size_x = 0) in;"},
		{Compute, "layout(local_size_x = 1.5) in;\nvoid main() {}\n", "invalid local_size_x layout value \"", "layout(local_size_x = 1.5) in;"},
		{Fragment, std::string("layout(location = 0) in;\n") + FragmentMain, "unknown execution qualifier \"location\"\n", "layout(location = 0) in;"},
	});
}

TEST(CompilerDriver, VersionAndExtensions) {
	struct Case {
		std::string prologue;
		uint32_t language;
		uint32_t version;
		std::vector<std::string> extensions;
	};
	const Case cases[] = {
		{"#version 450\n", 0, 450, {}},
		{"#version 450 core\n", 2, 450, {}},
		{"#version 310 es\n", 1, 310, {}},
		{"  #  version 460\n", 0, 460, {}},
		{"#version 450\n#extension GL_GOOGLE_include_directive : enable\n#extension GL_EXT_control_flow_attributes : require\n", 0, 450,
			{"GL_EXT_control_flow_attributes", "GL_GOOGLE_include_directive"}},
		{"#extension GL_ARB_shader_ballot : warn\n#extension GL_EXT_c : disable\n", 0, 0, {}},
		// one the compiler does not have is left out
		{"#extension GL_EXT_b : enable\n#extension GL_EXT_multiview : enable\n", 0, 0, {"GL_EXT_multiview"}},
	};
	Compiler compiler;
	for (const Case &c : cases) {
		Compiled r = compile_valid(compiler, Fragment, c.prologue + FragmentMain);
		ASSERT_TRUE(r.ok) << c.prologue << r.errors;
		// ~0u starting values make a module without OpSource fail both comparisons instead of
		// matching a zero expectation; the cases without #version expect version 0.
		uint32_t language = ~0u;
		uint32_t version = ~0u;
		std::vector<std::string> extensions;
		for (const Instruction &instruction : module_instructions(compiler)) {
			// The size check keeps an OpSource that carries only the language from being read past
			// its operands.
			if (instruction.opcode == Spirv::OpSource && instruction.operands.size() >= 2) {
				language = instruction.operands[0];
				version = instruction.operands[1];
			}
			// The include-directive case lists its names in the reverse of the text's order, so
			// the comparison fixes the compiler's own order of OpSourceExtension and not the order
			// of the directives.
			if (instruction.opcode == Spirv::OpSourceExtension) extensions.push_back(literal_string(instruction.operands, 0));
		}
		EXPECT_EQ(language, c.language) << c.prologue;
		EXPECT_EQ(version, c.version) << c.prologue;
		EXPECT_EQ(extensions, c.extensions) << c.prologue;
	}
}

// Every extension the compiler has may be required; one it does not have is
// an error when required and a warning when enabled or warned of, and
// "all" may be warned of or disabled.
TEST(CompilerDriver, ExtensionsKnownAndUnknown) {
	uint32_t count = 0;
	// The number of names comes back through the pointer; the loop then requires every one of them
	// in a single prologue.
	const char *const *names = Compiler::get_extension_names(&count);
	std::string prologue = "#version 460\n";
	for (uint32_t i = 0; i < count; i++) prologue += std::string("#extension ") + names[i] + " : require\n";
	Compiler compiler;
	// Plain compile, with no spirv-val run. Requiring every known extension at once must succeed
	// with an empty log, so any name in the table that the directive parser rejects shows up here.
	Compiled all = compile(compiler, Fragment, prologue + FragmentMain);
	EXPECT_TRUE(all.ok) << all.errors;
	EXPECT_EQ(all.log, "");

	struct Case {
		const char *prologue;
		const char *warning;  // "" for none
	} cases[] = {
		{"#extension GL_unknown : enable\n", "Compiler::compileGLSL(): unknown extension \"GL_unknown\" is ignored\n"},
		{"#extension GL_unknown : warn\n", "Compiler::compileGLSL(): unknown extension \"GL_unknown\" is ignored\n"},
		{"#extension GL_unknown : disable\n", ""},
		{"#extension all : warn\n#extension all : disable\n", ""},
		{"#extension GL_EXT_scalar_block_layout : require\n#extension GL_EXT_spirv_intrinsics : enable\n", ""},
	};
	for (const Case &c : cases) {
		// Each case carries its own #version 450 because the prologues hold only extension
		// directives.
		Compiled r = compile(compiler, Fragment, std::string("#version 450\n") + c.prologue + FragmentMain);
		EXPECT_TRUE(r.ok) << c.prologue << r.errors;
		// r.log holds warnings even when the compile succeeds: an unknown name warns when enabled
		// or warned of, and is silent when disabled.
		EXPECT_EQ(r.log, c.warning) << c.prologue;
	}
}

TEST(CompilerDriver, WorkGroupSize) {
	struct Case {
		uint32_t type;
		std::string layout;
		uint32_t x, y, z;
	};
	const Case cases[] = {
		{Compute, "layout(local_size_x = 64) in;", 64, 1, 1},
		{Compute, "layout(local_size_x = 8, local_size_y = 8) in;", 8, 8, 1},
		{Compute, "layout(local_size_x = 2, local_size_y = 3, local_size_z = 4) in;", 2, 3, 4},
		// the last value wins; constant expressions are taken
		{Compute, "layout(local_size_x = 4) in;\nlayout(local_size_x = 2 * 16) in;", 32, 1, 1},
		{Compute, "layout (local_size_x = 16)\n\tin ;", 16, 1, 1},
		{Task, "layout(local_size_x = 32) in;", 32, 1, 1},
	};
	Compiler compiler;
	for (const Case &c : cases) {
		Compiled r = compile_valid(compiler, c.type, c.layout + "\nvoid main() {}\n");
		ASSERT_TRUE(r.ok) << c.layout << r.errors;
		// get_group_size keeps the three sizes, and an axis the layout never names is expected to
		// be 1.
		EXPECT_EQ(compiler.get_group_size()[0], c.x) << c.layout;
		EXPECT_EQ(compiler.get_group_size()[1], c.y) << c.layout;
		EXPECT_EQ(compiler.get_group_size()[2], c.z) << c.layout;
		bool mode = false;
		for (const Instruction &instruction : module_instructions(compiler)) {
			// The execution mode with five operands (entry, mode, x, y, z) whose mode number is 17
			// is the one compared against the sizes; when there is more than one, the last
			// decides.
			if (instruction.opcode == Spirv::OpExecutionMode && instruction.operands.size() == 5 && instruction.operands[1] == 17) {
				mode = instruction.operands[2] == c.x && instruction.operands[3] == c.y && instruction.operands[4] == c.z;
			}
		}
		EXPECT_TRUE(mode) << c.layout;
	}
}

TEST(CompilerDriver, GeometryAndMeshModes) {
	Compiler compiler;
	Compiled r = compile_valid(compiler, Geometry, "layout(triangles, invocations = 2) in;\nlayout(triangle_strip, max_vertices = 3) out;\nvoid main() {}\n");
	ASSERT_TRUE(r.ok) << r.errors;
	// get_execution_modes maps an execution mode number to its operand. Here 22 and 29 must be
	// present for the triangles input and the triangle_strip output, 0 must hold invocations = 2
	// and 26 must hold max_vertices = 3.
	ASSERT_NE(compiler.get_execution_modes().get(22u), nullptr);
	ASSERT_NE(compiler.get_execution_modes().get(0u), nullptr);
	EXPECT_EQ(*compiler.get_execution_modes().get(0u), 2u);
	ASSERT_NE(compiler.get_execution_modes().get(26u), nullptr);
	EXPECT_EQ(*compiler.get_execution_modes().get(26u), 3u);
	EXPECT_NE(compiler.get_execution_modes().get(29u), nullptr);

	r = compile_valid(compiler, Mesh, "layout(local_size_x = 1) in;\nlayout(triangles, max_vertices = 3, max_primitives = 1) out;\nvoid main() {}\n");
	ASSERT_TRUE(r.ok) << r.errors;
	// For the mesh stage, 5298 must be present for the triangles output and 5270 must hold
	// max_primitives = 1.
	EXPECT_NE(compiler.get_execution_modes().get(5298u), nullptr);
	ASSERT_NE(compiler.get_execution_modes().get(5270u), nullptr);
	EXPECT_EQ(*compiler.get_execution_modes().get(5270u), 1u);
}

// only statements at the global level are stage-wide layouts; a word that
// merely begins with "layout" is a name like any other
TEST(CompilerDriver, PrologueSeesOnlyGlobalStatements) {
	Compiler compiler;
	// The layout inside main must not be taken by the prologue: the group size stays 64 from the
	// global statement, and the body parser refuses the token instead.
	Compiled r = compile_valid(compiler, Compute, "layout(local_size_x = 64) in;\nvoid main() {\n\tfloat a;\n\tlayout(local_size_x = 2) in;\n}\n");
	EXPECT_FALSE(r.ok);
	EXPECT_EQ(compiler.get_group_size()[0], 64u);
	EXPECT_NE(r.errors.find("unexpected \"layout\""), std::string::npos) << r.errors;
	// the failure is the body's, at the statement, not the prologue's
	EXPECT_NE(r.offset, Untouched);

	// an execution layout inside a comment or a block's braces is no layout either
	r = compile_valid(compiler, Compute, "// layout(local_size_x = 2) in;\n/* layout(local_size_y = 2) in; */\nlayout(local_size_x = 8) in;\nvoid main() {}\n");
	// Both commented-out layouts must be skipped, so x is 8 from the real statement and y keeps
	// its default of 1.
	ASSERT_TRUE(r.ok) << r.errors;
	EXPECT_EQ(compiler.get_group_size()[0], 8u);
	EXPECT_EQ(compiler.get_group_size()[1], 1u);

	// Names that only begin with "layout", whether a global, a block member or a constant, must
	// not be taken for a layout statement.
	const char *names[] = {
		"float layoutScale;\n",
		"layout(binding = 0) uniform UBO { float layoutScale; };\n",
		"const float layout_k = 2.0;\n",
	};
	for (const char *declaration : names) {
		r = compile_valid(compiler, Fragment, std::string(declaration) + FragmentMain);
		EXPECT_TRUE(r.ok) << declaration << r.errors;
	}
}

TEST(CompilerDriver, FunctionsWithoutBodies) {
	Compiler compiler;
	// an unused prototype is harmless
	Compiled r = compile_valid(compiler, Fragment, std::string("float f(float x);\n") + FragmentMain);
	EXPECT_TRUE(r.ok) << r.errors;

	// the entry point is used by the stage: a prototype alone is no entry
	check_errors({
		{Fragment, "layout(location = 0) out vec4 color;\nvoid main();\n", "body of \"main\" function is not declared\n", "void main();"},
		// what the text lacks is at its last line
		{Fragment, "layout(location = 0) out vec4 color;\nvoid main(int x) {}\n", "can't find entry function\n", "void main(int x) {}"},
		{Fragment, "layout(location = 0) out vec4 color;\n", "can't find entry function\n", "layout(location = 0) out vec4 color;"},
	});
	// the prototype of the entry, then its body
	r = compile_valid(compiler, Fragment, "layout(location = 0) out vec4 color;\nvoid main();\nvoid main() {\n\tfloat a;\n}\n");
	EXPECT_TRUE(r.ok) << r.errors;
}

//
// declarations
//

TEST(CompilerDriver, DeclarationErrors) {
	const std::string main = "void main() {}\n";
	const std::string out = "layout(location = 0) out vec4 color;\n";
	// The "*" cases have their fault inside a one-line struct or block declaration, so only the
	// offset's presence in the text is checked. The "1.0 +" case has an empty message and only
	// needs the error prefix.
	check_errors({
		{Fragment, out + "void f(float a) {}\nvoid f(float b) {}\n" + main, "body of f(f32;) function is already declared\n", "void f(float b) {}"},
		{Fragment, out + "void f(float a);\nfloat f(float b);\n" + main, "invalid f(f32;) function type\n", "float f(float b);"},
		{Fragment, out + "const float k;\n" + main, "constants must be initialized\n", "const float k;"},
		{Fragment, out + "float k = ;\n" + main, "unexpected ';'\n", "float k = ;"},
		{Fragment, "layout(location = 0, ) in vec4 a;\n" + out + main, "invalid layout qualifiers\n", "layout(location = 0, ) in vec4 a;"},
		{Fragment, "layout(location = 0 flat) in vec4 a;\n" + out + main, "invalid expression\n", "layout(location = 0 flat) in vec4 a;"},
		{Fragment, "layout(location = 1) flat flat in int i;\n" + out + main, "too many flat qualifiers\n", "layout(location = 1) flat flat in int i;"},
		{Fragment, out + "in;\n" + main, "unused storage qualifier\n", "in;"},
		{Fragment, out + "layout(location = 2);\n" + main, "unused layout qualifier\n", "layout(location = 2);"},
		{Fragment, out + "float a;\nlayout(binding = 0) uniform B { float a; };\n" + main, "\"a\" name redefined\n", "*"},
		{Fragment, out + "struct S { struct T { float x; } t; };\n" + main, "unfinished structure declaration\n", "*"},
		{Fragment, out + "layout(binding = 0) uniform B { float a; layout(offset = 2) float b; };\n" + main, "invalid offset 2 of \"b\" member\n", "*"},
		{Fragment, out + "layout(binding = 0) buffer B { float a[]; float b; };\n" + main, "\"a\" runtime array must be the last member\n", "*"},
		{Fragment, out + "float k = 1.0 +;\n" + main, "", "float k = 1.0 +;"},
		// a uniform that is no resource lives in a block
		{Fragment, out + "layout(binding = 4) uniform float f;\n" + main, "\"f\" must be a member of a block\n", "*"},
		{Fragment, out + "void f(float a);\nvoid f(float b) {\n\tfloat b;\n}\n" + main, "\"b\" name redefined\n", "float b;"},
	});
}

TEST(CompilerDriver, LayoutsAndStorage) {
	Compiler compiler;
	// a list shares its qualifiers, so two inputs of a list would share a location
	Compiled shared = compile_valid(compiler, Fragment, "layout(location = 1) flat in int a, b;\nvoid main() {}\n");
	EXPECT_FALSE(shared.ok);
	EXPECT_NE(shared.errors.find(" location 1 is taken by "), std::string::npos) << shared.errors;

	// The qualifier order "flat in layout(...)" must be accepted as well as the layout-first
	// order.
	Compiled r = compile_valid(compiler, Fragment,
		"flat in layout(location = 1) int a;\nlayout(location = 2) flat in int b;\n"
		"layout(location = 0) out vec4 color;\n"
		"layout(binding = 3, set = 1) uniform sampler2D s;\n"
		"layout(binding = 2) uniform texture2D t;\n"
		"void main() {}\n");
	ASSERT_TRUE(r.ok) << r.errors;
	for (const char *name : {"a", "b"}) {
		const Compiler::Variable *variable = find_global(compiler, name);
		ASSERT_NE(variable, nullptr) << name;
		// Both inputs are expected to have storage 1, while the sampler and texture further down
		// are expected to have storage 0.
		EXPECT_EQ(variable->storage, 1u) << name;
		ASSERT_NE(decoration(variable, 30), nullptr) << name;
		// Decoration 30 must carry the location written for each input: 1 for a and 2 for b.
		EXPECT_EQ(*decoration(variable, 30), name[0] == 'a' ? 1u : 2u) << name;
		EXPECT_NE(decoration(variable, 14), nullptr) << name; // Flat
	}
	const Compiler::Variable *s = find_global(compiler, "s");
	ASSERT_NE(s, nullptr);
	EXPECT_EQ(s->storage, 0u);
	// Decoration 33 must carry binding 3 and decoration 34 set 1, as written in s's layout.
	ASSERT_NE(decoration(s, 33), nullptr);
	EXPECT_EQ(*decoration(s, 33), 3u);
	ASSERT_NE(decoration(s, 34), nullptr);
	EXPECT_EQ(*decoration(s, 34), 1u);
	const Compiler::Variable *t = find_global(compiler, "t");
	ASSERT_NE(t, nullptr);
	EXPECT_EQ(t->storage, 0u);
	// t names no set, yet decoration 34 must still be present and hold 0, so a missing set is
	// written as set 0.
	ASSERT_NE(decoration(t, 34), nullptr);
	EXPECT_EQ(*decoration(t, 34), 0u);
}

TEST(CompilerDriver, PrototypeThenDefinition) {
	Compiler compiler;
	// the body sees the definition's parameter names, not the prototype's
	const char *src =
		"layout(location = 0) out vec4 color;\n"
		"void f(float a, int n);\n"
		"void f(float b, int m) {\n\tfloat a;\n\tint n;\n\treturn;\n}\n"
		"void main() {}\n";
	Compiled r = compile_valid(compiler, Fragment, src);
	ASSERT_TRUE(r.ok) << r.errors;
	uint32_t count = 0;
	// Every function named f is visited; the final count of 1 shows that the prototype and the
	// definition became one entry.
	for (uint32_t i = 0; i < compiler.get_functions().size(); i++) {
		const Compiler::Function &function = compiler.get_functions()[i];
		if (function.name != "f") continue;
		count++;
		ASSERT_EQ(function.parameters.size(), 2u);
		// The parameters must take the definition's names b and m, not the prototype's a and n.
		EXPECT_EQ(compiler.get_variables()[function.parameters[0].variable].name, "b");
		EXPECT_EQ(compiler.get_variables()[function.parameters[1].variable].name, "m");
		EXPECT_NE(function.scope.variables.get(String("b")), nullptr);
		// n here is a local of the body, not a parameter, and its variable must belong to function
		// i; a missing n gives ~0u, which never equals i, so the check fails instead of crashing.
		EXPECT_EQ(function.scope.variables.get(String("n")) == nullptr ? ~0u : compiler.get_variables()[*function.scope.variables.get(String("n"))].function, i);
	}
	EXPECT_EQ(count, 1u);

	// a definition, then a prototype of it: the definition's names stay
	r = compile_valid(compiler, Fragment, "layout(location = 0) out vec4 color;\nvoid f(float b) {\n\tfloat a;\n}\nvoid f(float a);\nvoid main() {}\n");
	ASSERT_TRUE(r.ok) << r.errors;
}

TEST(CompilerDriver, BlockLayout) {
	Compiler compiler;
	Compiled r = compile_valid(compiler, Fragment,
		"layout(location = 0) out vec4 color;\n"
		"layout(std140, binding = 0) uniform A { float a; vec3 b; float c; };\n"
		"layout(binding = 1) uniform B { layout(offset = 32) float d; float e; vec2 f; };\n"
		"layout(row_major, binding = 2) uniform C { mat4 m; layout(column_major) mat3 n; };\n"
		"layout(std430, binding = 3) buffer D { float g; vec4 h[]; };\n"
		"void main() {}\n");
	ASSERT_TRUE(r.ok) << r.errors;
	struct Member {
		const char *name;
		uint32_t offset;
	};
	// Expected offsets: in std140 A, a is at 0, vec3 b aligns to 16 and c fits into b's last four
	// bytes at 28; in B, d is forced to 32, e follows at 36 and vec2 f aligns to 8, giving 40; in
	// C, mat4 m takes 64 bytes, so n starts at 64; in std430 D, g is at 0 and the vec4 array
	// aligns to 16.
	const Member members[] = {{"a", 0}, {"b", 16}, {"c", 28}, {"d", 32}, {"e", 36}, {"f", 40}, {"m", 0}, {"n", 64}, {"g", 0}, {"h", 16}};
	for (const Member &m : members) {
		const Compiler::Variable *variable = find_global(compiler, m.name);
		ASSERT_NE(variable, nullptr) << m.name;
		EXPECT_EQ(variable->offset, m.offset) << m.name;
		// Each member's offset must also be written as decoration 35, equal to the variable's own
		// offset field.
		ASSERT_NE(decoration(variable, 35), nullptr) << m.name;
		EXPECT_EQ(*decoration(variable, 35), m.offset) << m.name;
	}
	const Compiler::Variable *m = find_global(compiler, "m");
	// m takes row_major from its block, so decoration 4 is set and 5 is not; n overrides with
	// column_major, giving the reverse. Both must have a stride of 16, since the rows of a mat4
	// and the vec3 columns of a mat3 are padded to 16 bytes.
	EXPECT_NE(decoration(m, 4), nullptr);
	EXPECT_EQ(decoration(m, 5), nullptr);
	ASSERT_NE(decoration(m, 7), nullptr);
	EXPECT_EQ(*decoration(m, 7), 16u);
	const Compiler::Variable *n = find_global(compiler, "n");
	EXPECT_NE(decoration(n, 5), nullptr);
	EXPECT_EQ(decoration(n, 4), nullptr);
	ASSERT_NE(decoration(n, 7), nullptr);
	EXPECT_EQ(*decoration(n, 7), 16u);
}

//
// constant expressions
//

struct ConstantCase {
	const char *text;
	// The expected kind is one of the compiler's type bits; the value's flags are reduced to a
	// single bit before they are compared with it.
	uint32_t kind; // TypeFloat, TypeInt, TypeUint or TypeBool; 0: an error
	std::vector<double> components;
	const char *message; // a part of the error
};

// Runs each case on the same Fixture, so constants declared on it beforehand are visible to every
// expression.
void check_constants(Fixture &f, const std::vector<ConstantCase> &cases) {
	for (const ConstantCase &c : cases) {
		Value value;
		std::string error;
		try {
			// The global scope is passed so names from parse_declarations resolve; errors come
			// back as a thrown String, not as a return value.
			f.compiler.parse_constant_expression(value, c.text, &f.compiler.get_global_scope(), false);
		} catch (const String &message) {
			error = message.get();
		}
		// The depth must be back at 0 after every case, including those that throw, so the nesting
		// counter is unwound on the error path too.
		EXPECT_EQ(f.compiler.get_depth(), 0u) << c.text;
		if (c.kind == 0) {
			EXPECT_NE(error, "") << c.text << " gave a value";
			if (c.message != nullptr) {
				EXPECT_NE(error.find(c.message), std::string::npos) << c.text << ": " << error;
			}
			continue;
		}
		ASSERT_EQ(error, "") << c.text;
		// the kinds are read in the order float, unsigned, signed, bool
		uint32_t kind = 0;
		for (uint32_t bit : {Compiler::TypeFloat, Compiler::TypeUint, Compiler::TypeInt, Compiler::TypeBool}) {
			// kind ends up holding one bit even when the flags carry several.
			if (kind == 0 && (value.flags & bit)) kind = bit;
		}
		EXPECT_EQ(kind, c.kind) << c.text;
		ASSERT_EQ(value.count, c.components.size()) << c.text;
		for (uint32_t i = 0; i < value.count; i++) {
			// The components are read in the expected kind and compared as doubles; exact equality
			// holds because the value read and the expected literal convert to the same double,
			// even for 64-bit extremes.
			double got = (c.kind == Compiler::TypeFloat) ? value.get_f64(i) : (c.kind == Compiler::TypeUint) ? double(value.get_u64(i)) : double(value.get_i64(i));
			EXPECT_EQ(got, c.components[i]) << c.text << " component " << i;
		}
	}
}

TEST(CompilerConstantExpressions, Values) {
	Fixture f;
	uint32_t offset = 0;
	// N and K are constants the expressions may use; v and arr are plain globals, so v must be
	// refused while arr.length() still folds to 5.
	f.compiler.parse_declarations("const int N = 4;\nconst float K = 0.5;\nfloat v;\nfloat arr[5];\n", &offset, false);
	const uint32_t F = Compiler::TypeFloat, I = Compiler::TypeInt, U = Compiler::TypeUint;
	// Worked values: 2147483647 + 1 wraps to -2147483648 in 32 bits; 65536 * 65536 is 2^32 and
	// wraps to 0; -7 / 2 truncates toward zero to -3; (32767s + 1s) wraps to -32768 in 16 bits,
	// and halved that is -16384; (65535us + 1us) wraps to 0.
	check_constants(f, {
		{"1 + 2 * 3", I, {7}, nullptr},
		{"(1 + 2) * 3", I, {9}, nullptr},
		{"1 << 4 | 1", I, {17}, nullptr},
		{"8 / 2.0", F, {4.0}, nullptr},
		{"-3", I, {-3}, nullptr},
		{"- -3", I, {3}, nullptr},
		{"~0", I, {-1}, nullptr},
		{"~0u", U, {4294967295.0}, nullptr},
		{"7 % 3", I, {1}, nullptr},
		{"-7 / 2", I, {-3}, nullptr},
		{"vec3(1)", F, {1, 1, 1}, nullptr},
		{"ivec2(3, 4)", I, {3, 4}, nullptr},
		{"float[](1, 2, 3)", F, {1, 2, 3}, nullptr},
		{"pow(2.0, 10.0)", F, {1024}, nullptr},
		{"max(1.0, 2.0)", F, {2}, nullptr},
		{"N * 2", I, {8}, nullptr},
		{"K + N", F, {4.5}, nullptr},
		{"arr.length()", U, {5}, nullptr},
		{"((((((((((1))))))))))", I, {1}, nullptr},
		{"2147483647 + 1", I, {-2147483648.0}, nullptr},
		{"4294967295u + 1u", U, {0}, nullptr},
		{"65536 * 65536", I, {0}, nullptr},
		// a suffix gives the literal its width, and the arithmetic wraps there
		{"0x100000000ul + 1ul", U, {4294967297.0}, nullptr},
		{"65536l * 65536l", I, {4294967296.0}, nullptr},
		{"3000000000l + 2000000000", I, {5000000000.0}, nullptr},
		{"-9223372036854775806l - 2l", I, {-9223372036854775808.0}, nullptr},
		{"4611686018427387904L + 4611686018427387904L", I, {-9223372036854775808.0}, nullptr},
		{"(1ul << 63) >> 62", U, {2}, nullptr},
		{"010l << 32", I, {34359738368.0}, nullptr},
		{"(32767s + 1s) / 2s", I, {-16384}, nullptr},
		{"(65535us + 1us) / 2us", U, {0}, nullptr},
		{"7 % 2.0", 0, {}, "unknown operator Mod"},
		{"~1.0", 0, {}, "unknown operator BitwiseNot"},
		{"vec3(1, 2)", 0, {}, "can't parse constant"},
		{"max(1, 2, 3)", 0, {}, "unknown function"},
		{"v", 0, {}, "\"v\" is not a constant variable"},
		{"v + 1", 0, {}, "\"v\" is not a constant variable"},
		{"undeclared", 0, {}, "unexpected \"undeclared\""},
		{"", 0, {}, "invalid expression"},
		{"   ", 0, {}, "invalid expression"},
		{"1 +", 0, {}, nullptr},
		{"(1", 0, {}, "invalid expression"},
		{"1)", 0, {}, "invalid expression"},
		{"1 2", 0, {}, "invalid expression"},
		{"1 < 2", 0, {}, "unknown constant operator"},
		{"!1", 0, {}, nullptr},
		{"1 / 0", 0, {}, "can't evaluate Div"},
		{"1 % 0", 0, {}, "can't evaluate Mod"},
		{"1u / 0u", 0, {}, "can't evaluate Div"},
		{"(-2147483647 - 1) / -1", 0, {}, "can't evaluate Div"},
		{"1 << 32", 0, {}, "can't evaluate ShiftLeft"},
		{"arr.size()", 0, {}, "unknown array function"},
		{"(1, 2)", 0, {}, "comma operator is not supported"},
		{"packFloat2x16(f16vec2(1.0))", 0, {}, "\"packFloat2x16\" built-in function is not supported"},
		{"vec3(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17)", 0, {}, nullptr},
	});
}

// a named constant has its declared type, not its initialiser's: the value
// is converted to the declared kind and cut to its width
TEST(CompilerConstantExpressions, NamedConstantsHaveTheirDeclaredType) {
	Fixture f;
	uint32_t offset = 0;
	// Each declaration gives its initialiser a different kind or shape than the declared type, so
	// the stored value shows the conversion.
	f.compiler.parse_declarations(
		"const float F = 3;\n"
		"const int I = 0xffffffffu;\n"
		"const uint U = -1;\n"
		"const vec3 V = 2;\n"
		"const ivec2 W = vec2(1.5, -2.5);\n"
		"const float A[3] = float[](1, 2, 3);\n"
		"const mat2 M = mat2(2);\n",
		&offset, false);
	const uint32_t Fl = Compiler::TypeFloat, I = Compiler::TypeInt, U = Compiler::TypeUint;
	check_constants(f, {
		{"F / 2", Fl, {1.5}, nullptr},
		{"I >> 30", I, {-1}, nullptr},
		{"I", I, {-1}, nullptr},
		{"U >> 30", U, {3}, nullptr},
		{"V", Fl, {2, 2, 2}, nullptr},
		{"W", I, {1, -2}, nullptr},
		{"A", Fl, {1, 2, 3}, nullptr},
		{"M", Fl, {2, 0, 0, 2}, nullptr},
	});

	// Each initialiser has the wrong count or shape for its declared type; the 1073741825-element
	// array must be refused the same way.
	const char *mismatches[] = {
		"const vec2 v = vec3(1.0);\n",
		"const float f = vec2(1.0, 2.0);\n",
		"const float a[2] = float[](1.0, 2.0, 3.0);\n",
		"const float a[3] = 1.0;\n",
		"const vec4 a[1073741825] = vec4[](1.0, 2.0, 3.0, 4.0);\n",
	};
	for (const char *text : mismatches) {
		// A fresh Fixture for each text, so an earlier failure's state cannot affect the next one;
		// the same offset variable is reused throughout.
		Fixture g;
		std::string error;
		try {
			g.compiler.parse_declarations(text, &offset, false);
		} catch (const String &message) {
			error = message.get();
		}
		EXPECT_NE(error.find("can't initialize"), std::string::npos) << text << error;
	}
}

// nesting that would recurse without end fails with an error and never
// exhausts the stack; parentheses alone are no recursion and only have to
// balance
TEST(CompilerConstantExpressions, DeepNesting) {
	Fixture f;
	// 100000 levels is far past any nesting the parser accepts, so a recursive descent without a
	// limit would show up here.
	const size_t depth = 100000;
	std::string open(depth, '(');
	std::string balanced = open + "1" + std::string(depth, ')');
	std::string constructors;
	for (size_t i = 0; i < depth; i++) constructors += "float(";
	constructors += "1.0" + std::string(depth, ')');
	std::string calls;
	for (size_t i = 0; i < depth; i++) calls += "abs(";
	calls += "1.0" + std::string(depth, ')');
	std::string negations(depth, '-');
	negations += "1";
	// Balanced parentheses fold to 1 at any depth, and 100000 minus signs cancel in pairs, an even
	// count, to 1. Nested constructor and function calls hit the depth limit instead, and
	// unbalanced opening parentheses fail as an invalid expression.
	check_constants(f, {
		{open.c_str(), 0, {}, nullptr},
		{(open + "1").c_str(), 0, {}, "invalid expression"},
		{balanced.c_str(), Compiler::TypeInt, {1}, nullptr},
		{constructors.c_str(), 0, {}, "nesting is too deep"},
		{calls.c_str(), 0, {}, "nesting is too deep"},
		{negations.c_str(), Compiler::TypeInt, {1}, nullptr},
	});
}

//
// hostile sizes and nesting through the whole driver
//

TEST(CompilerDriver, DeepNestingAndHugeSizes) {
	const size_t depth = 100000;
	struct Case {
		uint32_t type;
		std::string src;
	};
	const std::string out = "layout(location = 0) out vec4 color;\n";
	// The cases mix unbalanced braces, deep parentheses in constants and array sizes, and arrays
	// whose byte size passes 32 bits: 1073741824 mat4 is 2^36 bytes, and 64 structures of 67108864
	// vec4 are 2^36 bytes too.
	const Case cases[] = {
		{Fragment, out + "void main() {" + std::string(depth, '{') + std::string(depth, '}') + "}\n"},
		{Fragment, out + "void main() {" + std::string(depth, '{') + "\n"},
		{Fragment, out + "void main() " + std::string(depth, '}') + "\n"},
		{Fragment, out + "const float k = " + std::string(depth, '(') + "1.0" + std::string(depth, ')') + ";\nvoid main() {}\n"},
		{Fragment, out + "float a[" + std::string(depth, '(') + "1" + std::string(depth, ')') + "];\nvoid main() {}\n"},
		{Fragment, out + std::string(depth, '(') + "\nvoid main() {}\n"},
		{Fragment, out + "layout(binding = 0) uniform B { float a[2147483647]; };\nvoid main() {}\n"},
		{Fragment, out + "layout(binding = 0) uniform B { vec4 a[2147483647]; };\nvoid main() {}\n"},
		{Fragment, out + "layout(binding = 0) buffer B { float x; float a[2147483647]; };\nvoid main() {}\n"},
		{Fragment, out + "layout(binding = 0) buffer B { mat4 a[1073741824]; };\nvoid main() {}\n"},
		{Fragment, out + "struct S { vec4 v[67108864]; };\nlayout(binding = 0) buffer B { S s[64]; };\nvoid main() {}\n"},
		{Fragment, out + "float a[2147483647];\nvoid main() {}\n"},
		{Fragment, out + "float a[2147483648];\nvoid main() {}\n"},
		{Fragment, out + "float a[-1];\nvoid main() {}\n"},
		{Fragment, out + "void main() {\n\tfloat a[2147483647];\n}\n"},
	};
	Compiler compiler;
	for (const Case &c : cases) {
		Compiled r = compile_valid(compiler, c.type, c.src);
		// Whether each case compiles is left open: a failure only has to carry the error prefix,
		// with the text cut to 120 characters in the report.
		if (!r.ok) {
			EXPECT_NE(r.errors.find("Compiler::compileGLSL(): "), std::string::npos) << c.src.substr(0, 120);
		}
		// After every case, success or failure, the depth counter must be back at zero.
		EXPECT_EQ(compiler.get_depth(), 0u);
	}
}

//
// layout values, literals and SPIR-V's limits: each refused at its line
//

// A value is a non-negative int of the range its qualifier takes; one that
// no range holds (-1, or 4294967295, which is the int -1) never stands for
// "no operand". What takes no value refuses one, and the other way round.
TEST(CompilerDriver, LayoutValuesOutOfRange) {
	const std::string main = "void main() {}\n";
	const std::string out = "layout(location = 0) out vec4 color;\n";
	const std::string mesh = "layout(local_size_x = 1) in;\n";
	// 4294967295 is the bit pattern of int -1, so the messages print -1. 4294967296 needs the l
	// suffix, or the literal itself would be refused as too big for 32 bits. The work-group
	// product is kept wide enough to print 4294967296 instead of wrapping to 0, and 256 x 1 x 257
	// is 65792, over 65536.
	check_errors({
		{Geometry, "layout(triangles, invocations = 4294967295) in;\nlayout(triangle_strip, max_vertices = 3) out;\n" + main,
			"invocations layout value -1 is out of range 1 to 1024\n", "layout(triangles, invocations = 4294967295) in;"},
		{Geometry, "layout(triangles, invocations = 0) in;\nlayout(triangle_strip, max_vertices = 3) out;\n" + main, "invocations layout value 0 is out of range 1 to 1024\n",
			"layout(triangles, invocations = 0) in;"},
		{Geometry, "layout(triangles) in;\nlayout(triangle_strip, max_vertices = -1) out;\n" + main, "max_vertices layout value -1 is out of range 0 to 1024\n",
			"layout(triangle_strip, max_vertices = -1) out;"},
		{Geometry, "layout(triangles) in;\nlayout(triangle_strip, max_vertices = 1025) out;\n" + main, "max_vertices layout value 1025 is out of range 0 to 1024\n",
			"layout(triangle_strip, max_vertices = 1025) out;"},
		{Control, "layout(vertices = 0) out;\n" + main, "vertices layout value 0 is out of range 1 to 32\n", "layout(vertices = 0) out;"},
		{Control, "layout(vertices = 4294967295) out;\n" + main, "vertices layout value -1 is out of range 1 to 32\n", "layout(vertices = 4294967295) out;"},
		{Mesh, mesh + "layout(triangles, max_vertices = 3, max_primitives = 4294967295) out;\n" + main, "max_primitives layout value -1 is out of range 0 to 1024\n",
			"layout(triangles, max_vertices = 3, max_primitives = 4294967295) out;"},
		{Mesh, mesh + "layout(triangles, max_vertices = 4294967296l, max_primitives = 1) out;\n" + main,
			"max_vertices layout value 4294967296 is out of range 0 to 1024\n", "layout(triangles, max_vertices = 4294967296l, max_primitives = 1) out;"},
		// a work group no device runs
		{Compute, "layout(local_size_x = 65536, local_size_y = 65536, local_size_z = 65536) in;\n" + main,
			"work group of 65536x65536x1 is 4294967296 invocations, out of range 1 to 65536\n",
			"layout(local_size_x = 65536, local_size_y = 65536, local_size_z = 65536) in;"},
		{Compute, "layout(local_size_x = 256) in;\nlayout(local_size_z = 257) in;\n" + main, "work group of 256x1x257 is 65792 invocations, out of range 1 to 65536\n",
			"layout(local_size_z = 257) in;"},
		{Compute, "layout(local_size_x = -1) in;\n" + main, "local_size_x layout value -1 is out of range 1 to 2147483647\n", "layout(local_size_x = -1) in;"},
		// whether a keyword has a value is the keyword's
		{Geometry, "layout(triangles = 3) in;\nlayout(triangle_strip, max_vertices = 3) out;\n" + main, "\"triangles\" layout qualifier takes no value\n",
			"layout(triangles = 3) in;"},
		{Geometry, "layout(triangles) in;\nlayout(triangle_strip, max_vertices) out;\n" + main, "\"max_vertices\" layout qualifier needs a value\n",
			"layout(triangle_strip, max_vertices) out;"},
		{Fragment, out + "layout(depth_greater = 1) out float gl_FragDepth;\n" + main, "\"depth_greater\" layout qualifier takes no value\n", "*"},
		// the locations, bindings and sets that Vulkan takes
		{Fragment, "layout(location = -1) in vec4 a;\n" + out + main, "location layout value -1 is out of range 0 to 1023\n", "layout(location = -1) in vec4 a;"},
		{Fragment, "layout(location = 1024) in vec4 a;\n" + out + main, "location layout value 1024 is out of range 0 to 1023\n", "layout(location = 1024) in vec4 a;"},
		{Fragment, "layout(location = 4294967295) in vec4 a;\n" + out + main, "location layout value -1 is out of range 0 to 1023\n",
			"layout(location = 4294967295) in vec4 a;"},
		{Fragment, "layout(location = 4294967296l) in vec4 a;\n" + out + main, "location layout value 4294967296 is out of range 0 to 1023\n",
			"layout(location = 4294967296l) in vec4 a;"},
		{Fragment, out + "layout(binding = 65536) uniform sampler2D s;\n" + main, "binding layout value 65536 is out of range 0 to 65535\n",
			"layout(binding = 65536) uniform sampler2D s;"},
		{Fragment, out + "layout(set = 32, binding = 0) uniform sampler2D s;\n" + main, "set layout value 32 is out of range 0 to 31\n",
			"layout(set = 32, binding = 0) uniform sampler2D s;"},
		{Fragment, out + "layout(binding = 0) uniform B { layout(offset = 4294967295u) float f; };\n" + main,
			"offset layout value 4294967295 is out of range 0 to 2147483647\n", "*"},
		{Fragment, out + "layout(binding = 0) uniform B { layout(offset = ivec2(1)) float f; };\n" + main, "invalid offset layout value \"ivec2(1)\"\n", "*"},
	});
}

// the largest values of each range make modules that spirv-val takes, each
// mode with its operand
TEST(CompilerDriver, LayoutValuesAtTheirBounds) {
	struct Case {
		uint32_t type;
		std::string src;
		uint32_t mode;  // an execution mode to find, ~0u: none
		uint32_t value; // its operand
	};
	const std::string main = "void main() {}\n";
	// 65536 * 65536 wraps to 0 as a 32-bit int, so that output takes location 0 and compiles.
	const Case cases[] = {
		{Geometry, "layout(triangles, invocations = 1024) in;\nlayout(triangle_strip, max_vertices = 1024) out;\n" + main, 0, 1024},
		{Geometry, "layout(points) in;\nlayout(points, max_vertices = 0) out;\n" + main, 26, 0},
		{Control, "layout(vertices = 32) out;\n" + main, 26, 32},
		{Mesh, "layout(local_size_x = 1) in;\nlayout(points, max_vertices = 1024, max_primitives = 1024) out;\n" + main, 5270, 1024},
		{Compute, "layout(local_size_x = 256, local_size_y = 256) in;\n" + main, ~0u, 0},
		{Fragment, "layout(location = 1023) out vec4 color;\nlayout(set = 31, binding = 65535) uniform sampler2D s;\n" + main, ~0u, 0},
		{Fragment, "layout(location = 65536 * 65536) out vec4 color;\n" + main, ~0u, 0},
	};
	Compiler compiler;
	for (const Case &c : cases) {
		Compiled r = compile_valid(compiler, c.type, c.src);
		ASSERT_TRUE(r.ok) << c.src << r.errors;
		if (c.mode == ~0u) continue;
		bool found = false;
		for (const Instruction &instruction : module_instructions(compiler)) {
			// Cases without a mode are skipped earlier; every instruction for the expected mode
			// must hold exactly the entry, the mode and one operand equal to the bound.
			if (instruction.opcode != Spirv::OpExecutionMode || instruction.operands[1] != c.mode) continue;
			found = true;
			EXPECT_EQ(instruction.operands, (std::vector<uint32_t>{instruction.operands[0], c.mode, c.value})) << c.src;
		}
		EXPECT_TRUE(found) << c.src;
	}
}

// GLSL takes the bits of an integer literal as written: they must fit in its
// width, and a decimal literal without suffix up to 4294967295 is the int of
// those bits
TEST(CompilerConstantExpressions, LiteralsAreTheBitsWritten) {
	Fixture f;
	const uint32_t I = Compiler::TypeInt, U = Compiler::TypeUint;
	// Unsuffixed literals up to 4294967295 become int by their bits: 2147483648 is -2147483648,
	// and 0xFFFFFFFF and octal 037777777777 are -1. 4294967295 / 2 is therefore -1 / 2, which
	// truncates to 0. Each width checks only the literal, so 65536us fails at 16 bits while 65535s
	// is -1.
	check_constants(f, {
		{"2147483647", I, {2147483647.0}, nullptr},
		{"2147483648", I, {-2147483648.0}, nullptr},
		{"-2147483648", I, {-2147483648.0}, nullptr},
		{"4294967295", I, {-1}, nullptr},
		{"4294967295 / 2", I, {0}, nullptr},
		{"0xFFFFFFFF", I, {-1}, nullptr},
		{"037777777777", I, {-1}, nullptr},
		{"4294967295u", U, {4294967295.0}, nullptr},
		{"9223372036854775808l", I, {-9223372036854775808.0}, nullptr},
		{"18446744073709551615ul", U, {18446744073709551615.0}, nullptr},
		{"65535s", I, {-1}, nullptr},
		{"65535us", U, {65535}, nullptr},
		{"4294967296", 0, {}, "integer literal 4294967296 is too big for 32 bits\n"},
		{"4294967296u", 0, {}, "integer literal 4294967296u is too big for 32 bits\n"},
		{"0x1FFFFFFFFu", 0, {}, "integer literal 0x1FFFFFFFFu is too big for 32 bits\n"},
		{"040000000000", 0, {}, "integer literal 040000000000 is too big for 32 bits\n"},
		{"99999999999999999999", 0, {}, "integer literal 99999999999999999999 is too big for 32 bits\n"},
		{"18446744073709551616ul", 0, {}, "integer literal 18446744073709551616ul is too big for 64 bits\n"},
		{"0x10000000000000000l", 0, {}, "integer literal 0x10000000000000000l is too big for 64 bits\n"},
		{"65536us", 0, {}, "integer literal 65536us is too big for 16 bits\n"},
		{"70000s", 0, {}, "integer literal 70000s is too big for 16 bits\n"},
	});
}

// the literals of expressions follow the same rule, in the type they are
// converted to; a float literal too large for its type is an infinity, as a
// folded constant that overflows is, and either is held by its constant
TEST(CompilerDriver, LiteralsOfExpressions) {
	struct Case {
		const char *text;
		const char *type;
		double value;
	};
	const double inf = std::numeric_limits<double>::infinity();
	// Worked values: 4294967295 converted to f32 is int -1, so -1.0; 0xFFFFFFFFu as f32 rounds to
	// 4294967296; -1e39 is beyond f32's range and gives -inf; 1e38 * 10.0 overflows f32 to inf.
	const Case cases[] = {
		{"4294967295", "f32", -1.0},
		{"2147483648", "i64", -2147483648.0},
		{"4294967295", "u32", 4294967295.0},
		{"0xFFFFFFFFu", "f32", 4294967296.0},
		{"65535s", "i32", -1.0},
		{"1e999", "f32", inf},
		{"-1e999", "f32", -inf},
		{"-(-1e999)", "f32", inf},
		{"- -1e999lf", "f64", inf},
		{"-1e39", "f32", -inf},
		{"1e38 * 10.0", "f32", inf},
	};
	for (const Case &c : cases) {
		Fixture f;
		Value value;
		// fold_expression takes the target type by name, here f32, i64, u32, i32 or f64, and
		// converts the folded value to it.
		ASSERT_TRUE(f.compiler.fold_expression(value, c.text, String(c.type), &f.compiler.get_global_scope())) << c.text;
		double got = (value.flags & Compiler::TypeFloat) ? value.get_f64(0) : (value.flags & Compiler::TypeUint) ? double(value.get_u64(0)) : double(value.get_i64(0));
		EXPECT_EQ(got, c.value) << c.text;
	}
	Compiler compiler;
	// Infinite constants must survive a whole compile and be accepted by spirv-val.
	Compiled r = compile_valid(compiler, Fragment, "layout(location = 0) out vec4 color;\nconst float k = -1e999;\n"
		"void main() {\n\tcolor = vec4(k, -(-1e999), 1e38 * 10.0, float(4294967295));\n}\n");
	EXPECT_TRUE(r.ok) << r.errors;
	// The same bit-width rule holds inside function bodies, in global constants and in layout
	// values.
	check_errors({
		{Fragment, "layout(location = 0) out vec4 color;\nvoid main() {\n\tuint u = 4294967296u;\n}\n", "integer literal 4294967296u is too big for 32 bits\n",
			"uint u = 4294967296u;"},
		{Fragment, "layout(location = 0) out vec4 color;\nvoid main() {\n\tint i = 1 + 99999999999999999999;\n}\n",
			"integer literal 99999999999999999999 is too big for 32 bits\n", "int i = 1 + 99999999999999999999;"},
		{Fragment, "layout(location = 0) out vec4 color;\nconst uint k = 0x1FFFFFFFFu;\nvoid main() {}\n", "integer literal 0x1FFFFFFFFu is too big for 32 bits\n",
			"const uint k = 0x1FFFFFFFFu;"},
		{Fragment, "layout(location = 4294967296) out vec4 color;\nvoid main() {}\n", "integer literal 4294967296 is too big for 32 bits\n",
			"layout(location = 4294967296) out vec4 color;"},
	});
}

// SPIR-V's universal limits, each refused with its name at its line; the
// largest module within each is one spirv-val takes
TEST(CompilerDriver, SpirvLimits) {
	const std::string out = "layout(location = 0) out vec4 color;\n";
	// Joins count numbered items: list(3, "float p", ", ") gives "float p0, float p1, float p2",
	// and with an empty item and ".0, " followed by a trailing ".0" it gives the call arguments
	// "0.0, 1.0, 2.0".
	auto list = [](uint32_t count, const std::string &item, const char *separator) {
		std::string ret;
		for (uint32_t i = 0; i < count; i++) ret += (i ? separator : "") + item + std::to_string(i);
		return ret;
	};
	auto parameters = [&](uint32_t count) {
		return out + "float f(" + list(count, "float p", ", ") + ") { return p0; }\nvoid main() {\n\tcolor = vec4(f(" + list(count, "", ".0, ") + ".0));\n}\n";
	};
	auto nested = [&](uint32_t depth) {
		// Each structure holds the previous one, so nested(256) declares S0 to S255, and the
		// variable of type S255 is 256 structures deep.
		std::string ret = out + "struct S0 { float x; };\n";
		for (uint32_t i = 1; i < depth; i++) ret += "struct S" + std::to_string(i) + " { S" + std::to_string(i - 1) + " s; };\n";
		return ret + "void main() {\n\tS" + std::to_string(depth - 1) + " v;\n}\n";
	};
	auto chain = [&](uint32_t links) {
		// One if followed by links - 1 else-ifs; each else-if nests inside the previous else, so
		// chain(1024) goes 1024 constructs deep and fails at the else-if for 1023.
		std::string ret = out + "void main() {\n\tint i = int(color.x);\n\tif (i == 0) color.x = 0.0;\n";
		for (uint32_t k = 1; k < links; k++) ret += "\telse if (i == " + std::to_string(k) + ") color.x = 1.0;\n";
		return ret + "}\n";
	};
	// constructs nested in each other's blocks, of every kind in turn, with
	// the most bare blocks and the deepest expression that the parser takes
	// at the bottom: the stack that the deepest text takes, which the
	// sanitizer build checks too
	auto deep = [&](uint32_t levels) {
		std::string ret = out + "void main() {\n\tint i = int(color.x);\n", close;
		for (uint32_t k = 0; k < levels; k++) {
			const std::string n = std::to_string(k);
			// The five kinds repeat, so level k is if, for, while, switch or do-while by k mod 5,
			// and close gathers the matching tails in reverse order.
			switch (k % 5) {
				case 0: ret += "if (i > " + n + ") {\n"; close = "} else { i++; }\n" + close; break;
				case 1: ret += "for (int k" + n + " = 0; k" + n + " < i; k" + n + "++) {\n"; close = "}\n" + close; break;
				case 2: ret += "while (i > " + n + ") {\n"; close = "break; }\n" + close; break;
				case 3: ret += "switch (i) { case " + n + ": {\n"; close = "} break; default: break; }\n" + close; break;
				case 4: ret += "do {\n"; close = "} while (i < " + n + ");\n" + close; break;
			}
		}
		// At the bottom, 255 bare blocks and 60 parentheses, within the block limit tested below.
		return ret + std::string(255, '{') + "color.x = " + std::string(60, '(') + "1.0" + std::string(60, ')') + ";" + std::string(255, '}') + "\n" +
			close + "}\n";
	};
	// blocks of no construct in each other
	auto blocks = [&](uint32_t levels) { return out + "void main() {\n" + std::string(levels, '{') + "\ncolor.x = 1.0;\n" + std::string(levels, '}') + "\n}\n"; };
	// list makes members m0 to m16383 joined by semicolons, 16384 in all, one more than the limit.
	std::string members = out + "struct S {\n" + list(16384, "float m", ";\n") + ";\n};\nvoid main() {\n\tS s;\n}\n";
	// Labels case 0 to case 16383, 16384 in all; the error lands on the last label.
	std::string cases = out + "void main() {\n\tint i = int(color.x);\n\tswitch (i) {\n" + list(16384, "\tcase ", ": break;\n") + ": break;\n\t}\n}\n";
	std::string name(65536, 'n');
	std::string name_line = "float " + name + ";";
	check_errors({
		{Fragment, parameters(256), "\"f\" function has more than 255 parameters\n", "*"},
		{Fragment, nested(256), "\"S255\" structure nests 256 structures deep, more than 255\n", "struct S255 { S254 s; };"},
		{Fragment, members, "\"S\" structure has 16384 members, more than 16383\n", "struct S {"},
		{Fragment, cases, "switch has more than 16383 case labels\n", "case 16383: break;"},
		{Fragment, chain(1024), "control flow nests more than 1023 constructs deep\n", "else if (i == 1023) color.x = 1.0;"},
		{Fragment, deep(1024), "control flow nests more than 1023 constructs deep\n", "switch (i) { case 1023: {"},
		{Fragment, blocks(256), "blocks nest more than 255 deep\n", std::string(256, '{').c_str()},
		{Fragment, out + name_line + "\nvoid main() {}\n", "name of 65536 characters is longer than 65535\n", name_line.c_str()},
		{Fragment, out + "void main() {\n\tfloat " + name + " = 1.0;\n}\n", "name of 65536 characters is longer than 65535\n", "void main() {"},
	});
	Compiler compiler;
	// One below each limit must compile and validate: 255 parameters, 255 nested structures, a
	// name of 65535 characters and 255 blocks.
	for (const std::string &src : {parameters(255), nested(255), out + "void main() {\n\tfloat " + name.substr(1) + " = 1.0;\n}\n", blocks(255)}) {
		Compiled r = compile_valid(compiler, Fragment, src);
		EXPECT_TRUE(r.ok) << src.substr(0, 200) << r.errors.substr(0, 200);
	}
	// spirv-val takes the deepest chain and nest too, but in half a minute
	for (const std::string &src : {chain(1023), deep(1023)}) {
		// Plain compile, without spirv-val, and both the expression and statement depth counters
		// must be back at zero.
		Compiled r = compiler_test::compile(compiler, Fragment, src);
		EXPECT_TRUE(r.ok) << r.errors.substr(0, 400);
		EXPECT_EQ(compiler.get_depth(), 0u);
		EXPECT_EQ(compiler.get_statement_depth(), 0u);
	}
}

// Every error has a place in the text: what the checks refuse is at its
// declaration, what a module lacks at the entry point, and with no entry
// point at the last line. Of several faulty function bodies, the first in
// the text is the one reported, whatever order they compile in.
TEST(CompilerDriver, ErrorsHaveTheirPlace) {
	const std::string main = "void main() {}\n";
	const std::string out = "layout(location = 0) out vec4 color;\n";
	// The missing-binding error of a block is placed on its first line, and a recursive call is
	// reported at the function that makes it.
	check_errors({
		{Fragment, "out vec4 color;\n" + main, "color has no location\n", "out vec4 color;"},
		{Fragment, out + "uniform sampler2D tex;\n" + main, "tex has no binding\n", "uniform sampler2D tex;"},
		{Fragment, out + "uniform U {\n\tmat4 m;\n};\n" + main, "U has no binding\n", "uniform U {"},
		{Fragment, out + "layout(location = 1) in vec4 a;\nlayout(location = 1) in vec4 b;\n" + main, "a location 1 is taken by b\n",
			"layout(location = 1) in vec4 b;"},
		{Fragment, out + "float f1() { return x1; }\nfloat f2() { return x2; }\nfloat f3() { return x3; }\n" + main, "unexpected \"x1\"\n",
			"float f1() { return x1; }"},
		{Fragment, out + "inline float f1() { return x1; }\nfloat f2() { return x2; }\ninline float f3() { return x3; }\n" + main, "unexpected \"x1\"\n",
			"inline float f1() { return x1; }"},
		{Fragment, out + "float g = x0;\nfloat f1() { return g + x1; }\n" + main, "unexpected \"x0\"\n", "float g = x0;"},
		{Fragment, out + "float r(float x) { return r(x); }\nvoid main() {\n\tcolor.x = r(1.0);\n}\n", "recursive call of r(f32;) function\n",
			"float r(float x) { return r(x); }"},
		{Fragment, out + "float f();\nvoid main() {\n\tcolor.x = f();\n}\n", "body of \"f\" function is not declared\n", "float f();"},
		{Fragment, out + "int main() { return 0; }\n", "main function must return void\n", "int main() { return 0; }"},
	});
	// a text with nothing in it: the end, its last line
	Compiler compiler;
	// An empty or blank text has no token to point at, so the offset only has to be within the
	// text's length.
	for (const char *src : {"", "  \n\t\n   \n"}) {
		Compiled r = compile_valid(compiler, Fragment, src);
		EXPECT_FALSE(r.ok);
		EXPECT_NE(r.errors.find("can't find entry function\n"), std::string::npos) << r.errors;
		EXPECT_LE(r.offset, strlen(src)) << '"' << src << '"';
	}
}

} // namespace compiler_driver_test
