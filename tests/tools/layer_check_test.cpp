// The include rule that the build checks before it compiles anything
// (scripts/check_layers.cmake), run over small trees of its own: a fault in
// the rule would let a backend lean on another's header unseen.
#include "support/tools.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace layer_check_test {

// One case: files that are added to the shared backend headers or replace them, and the text that
// the check's output must contain when the tree should fail.
struct Tree {
	const char *name;
	std::vector<std::pair<std::string, std::string>> files;  // path, text
	const char *fault;                                       // part of the message; null where the tree passes
};

// the backend headers that every tree has, each including only the base
const std::vector<std::pair<std::string, std::string>> backend_headers = {
	{"shader/ShaderSpirv.h", "#pragma once\n"},
	{"shader/backends/ShaderSpirvGL.h", "#pragma once\n#include \"shader/ShaderSpirv.h\"\n"},
	{"shader/backends/ShaderSpirvGLSL.h", "#pragma once\n#include \"shader/ShaderSpirv.h\"\n"},
	{"shader/backends/ShaderSpirvHLSL.h", "#pragma once\n#include \"shader/ShaderSpirv.h\"\n"},
	{"shader/backends/ShaderSpirvMSL.h", "#pragma once\n"},
};

TEST(LayerCheck, BackendsIncludeNoHeaderOfAnother) {
	const Tree trees[] = {
		{"own header and the base", {{"shader/backends/ShaderSpirvGLSLValues.cpp", "#include \"shader/backends/ShaderSpirvGLSL.h\"\n#include \"shader/ShaderSpirv.h\"\n"}}, nullptr},
		{"a helper of a backend by its name", {{"shader/backends/HLSLExpressions.h", "#pragma once\n"}, {"shader/backends/ShaderSpirvHLSLBuffers.cpp", "#include \"shader/backends/ShaderSpirvHLSL.h\"\n#include \"shader/backends/HLSLExpressions.h\"\n"}}, nullptr},
		{"the shorter name's header", {{"shader/backends/ShaderSpirvGLSLValues.cpp", "#include \"shader/backends/ShaderSpirvGLSL.h\"\n\n#include \"shader/backends/ShaderSpirvGL.h\"\n"}},
			"shader/backends/ShaderSpirvGLSLValues.cpp:3: includes \"shader/backends/ShaderSpirvGL.h\": a file of the GLSL backend may not include a header of the GL backend"},
		{"the longer name's header", {{"shader/backends/ShaderSpirvGLRewrite.cpp", "#include \"shader/backends/ShaderSpirvGLSL.h\"\n"}}, "a file of the GL backend may not include a header of the GLSL backend"},
		{"a header of another", {{"shader/backends/ShaderSpirvMSL.h", "#pragma once\n#include \"shader/backends/ShaderSpirvHLSL.h\"\n"}}, "shader/backends/ShaderSpirvMSL.h:2:"},
		{"a helper of another", {{"shader/backends/HLSLExpressions.h", "#pragma once\n"}, {"shader/backends/ShaderSpirvMSLValues.cpp", "#include \"shader/backends/HLSLExpressions.h\"\n"}},
			"a file of the MSL backend may not include a header of the HLSL backend"},
		{"a file of no backend", {{"shader/backends/Shared.cpp", "#include \"shader/backends/ShaderSpirvMSL.h\"\n"}}, "a file of no backend may not include a header of the MSL backend"},
		{"the base including a backend", {{"shader/ShaderSpirvValues.cpp", "#include \"shader/backends/ShaderSpirvGL.h\"\n"}}, "the spirv layer may not include the backends layer"},
	};
	// Each tree gets its own temporary root, so the files of one case never reach the next.
	for (const Tree &tree : trees) {
		std::string root = test_tools::temp_path("layers");
		// Starts from every backend header. A tree file whose path is already there replaces that
		// file's text, and any other file is added. In "a header of another", ShaderSpirvMSL.h is
		// replaced so that it includes the HLSL backend's header.
		std::vector<std::pair<std::string, std::string>> files = backend_headers;
		for (const auto &file : tree.files) {
			bool replaced = false;
			for (auto &known : files) {
				if (known.first == file.first) known.second = file.second, replaced = true;
			}
			if (!replaced) files.push_back(file);
		}
		// Only shader/backends needs making, because every path of every tree lies in it or in its
		// parent, shader.
		ASSERT_TRUE(test_tools::run("mkdir -p " + test_tools::shell_quote(root + "/shader/backends"))) << tree.name;
		for (const auto &file : files) {
			std::ofstream out(root + "/" + file.first, std::ios::binary);
			out << file.second;
			ASSERT_TRUE(out.good()) << tree.name << ": " << file.first;
		}
		int status = -1;
		// Runs the layer script in cmake's script mode with ROOT set to the tree. Standard error
		// goes into the same output, because cmake prints its messages there.
		std::string output = test_tools::capture(test_tools::shell_quote(VEXA_CMAKE) + " -DROOT=" + test_tools::shell_quote(root) + " -P " +
			test_tools::shell_quote(VEXA_LAYER_CHECK) + " 2>&1", &status);
		// The tree is removed right after the run and before any check, so an expectation that
		// fails still leaves nothing behind.
		test_tools::run("rm -rf " + test_tools::shell_quote(root));
		// cmake wraps long messages: the words are compared without the breaks
		std::string words;
		// Each run of newlines and blanks becomes one blank, and breaks before the first word are
		// dropped: "may not\n  include" becomes "may not include", which is the form the fault
		// texts are written in.
		for (char c : output) {
			if (c == '\n' || c == ' ') {
				if (!words.empty() && words.back() != ' ') words += ' ';
			} else {
				words += c;
			}
		}
		// A passing tree needs exit status 0. A failing one needs any other status and its fault
		// text, which may begin with file:line, as in the shorter-name case.
		if (tree.fault == nullptr) {
			EXPECT_EQ(status, 0) << tree.name << ": " << output;
		} else {
			EXPECT_NE(status, 0) << tree.name;
			EXPECT_NE(words.find(tree.fault), std::string::npos) << tree.name << ": " << output;
		}
	}
}

} // namespace layer_check_test
