// Shaders that once compiled to modules the validator rejects: each must now
// fail with an error, or compile to a module spirv-val accepts under the
// Vulkan rules of its SPIR-V version.
#include "run_program.h"
#include "spirv_fixtures.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace compiler_regressions_test {

// Picks spirv-val's target environment from the version word, the second word of the written
// module. A module of fewer than two words counts as version 0 and gets vulkan1.0; 0x10300 gets
// vulkan1.1, 0x10400 gets vulkan1.1spv1.4, 0x10500 gets vulkan1.2, and any other larger value gets
// vulkan1.3.
std::string environment_of(const std::string &path) {
	std::vector<uint32_t> words = read_words(path);
	uint32_t version = words.size() > 1 ? words[1] : 0;
	if (version <= 0x10000u) return "vulkan1.0";
	if (version <= 0x10300u) return "vulkan1.1";
	if (version == 0x10400u) return "vulkan1.1spv1.4";
	if (version == 0x10500u) return "vulkan1.2";
	return "vulkan1.3";
}

TEST(CompilerRegressions, FailOrValidate) {
	if (!have_tool("spirv-val")) GTEST_SKIP() << "spirv-val is not installed";
	// Maps each file extension to the program's stage option; a regression file whose extension is
	// not listed here fails the test.
	const std::map<std::string, std::string> stages = {{"vert", "-v"}, {"tesc", "-tc"}, {"tese", "-te"}, {"geom", "-g"}, {"frag", "-f"},
		{"comp", "-c"}, {"task", "-t"}, {"mesh", "-m"}, {"rgen", "-rg"}, {"rmiss", "-rm"}, {"rchit", "-rc"}, {"rahit", "-rf"}, {"rint", "-ri"},
		{"rcall", "-rcall"}};
	std::string folder = std::string(VEXA_TEST_DATA) + "/../fuzz/compiler_regressions";
	DIR *dir = opendir(folder.c_str());
	ASSERT_NE(dir, nullptr) << folder;
	std::vector<std::string> names;
	while (dirent *entry = readdir(dir)) {
		std::string name = entry->d_name;
		// Leaving out names that begin with a dot drops . and .. as well as hidden files.
		if (name[0] != '.') names.push_back(name);
	}
	closedir(dir);
	ASSERT_FALSE(names.empty());
	// One output path serves every shader, and each compile overwrites it.
	test_tools::TempFile file("regression.spv");
	const std::string &out = file.path;
	for (const std::string &name : names) {
		// A name without a dot yields the whole name, since npos plus one wraps to 0.
		std::string extension = name.substr(name.rfind('.') + 1);
		ASSERT_TRUE(stages.count(extension)) << name;
		ProgramResult r = run_program({stages.at(extension), folder + "/" + name, "-o", out});
		// A failed compile must exit with exactly 1 and report through compileGLSL.
		if (r.status != 0) {
			EXPECT_EQ(r.status, 1) << name;
			EXPECT_NE(r.err.find("Compiler::compileGLSL(): "), std::string::npos) << name << "\n" << r.err;
			continue;
		}
		std::string verdict = test_tools::capture("spirv-val --target-env " + environment_of(out) + " " + out);
		EXPECT_EQ(verdict, "") << name;
	}
}

} // namespace compiler_regressions_test
