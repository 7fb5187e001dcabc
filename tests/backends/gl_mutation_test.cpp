// The OpenGL rewrite against broken modules: the valid modules of every stage
// that the reader's mutation test starts from, damaged at random. Each either
// fails with a message or is rewritten; run under the sanitizer build,
// nothing may read out of bounds, and nothing may hang. A damaged module that
// spirv-val still takes, and that the rewrite writes, must pass every check
// of an OpenGL module that the module itself passes (the driver and the path
// back through GLSL refuse some valid modules, such as constant indices past
// the end of an array).
#include "backends/gl_fixtures.h"

#include <gtest/gtest.h>

#include <random>

namespace gl_mutation_test {

const char *const sources[] = {
	"stage.vert", "stage.tesc", "stage.tese", "stage.geom", "stage.frag", "stage.comp", "stage.task",
	"stage.mesh", "stage.rgen", "stage.rmiss", "stage.rchit", "stage.rahit", "stage.rint", "stage.rcall",
};

TEST(GLMutation, RandomDamageFailsWithAMessageOrPassesTheChecks) {
	std::mt19937 random(4321);
	std::vector<std::pair<std::vector<uint32_t>, std::string>> written;
	std::vector<std::pair<std::vector<uint32_t>, std::string>> inputs;
	std::vector<std::string> stages;
	uint32_t rewritten = 0;
	for (const char *source : sources) {
		std::vector<uint32_t> module = test_tools::read_words(std::string(VEXA_TEST_DATA) + "/spirv/mutation/" + source + ".spv");
		ASSERT_GT(module.size(), 5u) << source << " is missing";
		std::string stage = std::string(source).substr(6);
		for (int round = 0; round < 120; round++) {
			std::vector<uint32_t> words = module;
			spirv_test::damage_at_random(words, random);
			gl_test::Rewritten out = gl_test::rewrite(words);
			if (!out.ok) {
				EXPECT_NE(out.errors.find("ShaderSpirv"), std::string::npos) << "a failure without a message";
				continue;
			}
			rewritten++;
			inputs.push_back({words, backend_test::module_env(words)});
			written.push_back({out.words, stage});
		}
	}
	RecordProperty("rewritten", static_cast<int>(rewritten));
	if (!gl_test::have_tools()) return;
	// the mutants that are still valid modules, checked as OpenGL modules
	std::vector<std::string> verdicts = test_tools::spirv_val_each(inputs);
	std::vector<gl_test::GLModule> valid_modules;
	std::vector<size_t> of_input;
	for (size_t i = 0; i < written.size(); i++) {
		if (!verdicts[i].empty()) continue;
		valid_modules.push_back({written[i].first, written[i].second, &inputs[i].first});
		of_input.push_back(i);
	}
	const uint32_t valid = static_cast<uint32_t>(valid_modules.size());
	const std::vector<std::string> checks = gl_test::check_gl_modules(valid_modules);
	for (size_t k = 0; k < checks.size(); k++) EXPECT_EQ(checks[k], "") << test_tools::disassemble(inputs[of_input[k]].first);
	RecordProperty("valid", static_cast<int>(valid));
}

} // namespace gl_mutation_test
