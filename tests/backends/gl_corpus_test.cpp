// The OpenGL SPIR-V output over a fixed sample of the shared corpus (modules
// nobody on this project wrote), spread over every stage: a module that -gl
// writes must pass every check of gl_fixtures.h, and one it does not write
// must name what OpenGL has not (the stages it has not by their execution
// model). Neither crash nor hang nor silent failure is allowed. The driver
// and the path through GLSL judge a module only where they take its input
// (the driver crashes on one corpus module, its input alike).
// scripts/source_corpus.py --backend gl measures the whole corpus alike.
//
// The corpus lives beside the project checkout (../shared/corpus, or
// $VEXA_CORPUS); where it is missing, the test says that it was skipped.
#include "backends/gl_fixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

using namespace backend_test;

TEST(GLCorpus, SampleWritesCheckedModulesOrNamesWhatFails) {
	std::string dir = spirv_test::corpus_dir();
	std::vector<CorpusModule> rows;
	if (!corpus_rows(dir, rows)) GTEST_SKIP() << "OpenGL SPIR-V corpus check skipped: " << dir << "/spv.tsv not found";
	if (!gl_test::have_tools()) GTEST_SKIP() << "spirv-val, spirv-as, spirv-dis or glslangValidator is not installed";
	// 5% of each stage, at least 4 of each; of those every n-th in the
	// sanitizer build (corpus_stride)
	std::vector<CorpusModule> sample;
	std::vector<CorpusModule> all = corpus_sample(rows, 50, 4);
	ASSERT_GT(all.size(), 100u);
	for (size_t i = 0; i < all.size(); i++) {
		if (spirv_test::corpus_sampled(i)) sample.push_back(all[i]);
	}
	std::vector<Rendering> renderings(sample.size());
	std::vector<std::string> checks(sample.size());
	std::vector<std::vector<uint32_t>> inputs(sample.size());
	parallel_for(sample.size(), [&](size_t i) {
		const CorpusModule &module = sample[i];
		renderings[i] = render_module(stage_option(module.stage), dir + "/" + module.path, "-gl");
		if (renderings[i].status == 0) inputs[i] = read_words(dir + "/" + module.path);
	});
	// the written modules' checks, the driver's and spirv-val's over many at once
	std::vector<gl_test::GLModule> written;
	std::vector<size_t> of_sample;
	for (size_t i = 0; i < sample.size(); i++) {
		if (renderings[i].status != 0) continue;
		const std::string &bytes = renderings[i].text;
		std::vector<uint32_t> words(bytes.size() / 4);
		if (!words.empty()) memcpy(words.data(), bytes.data(), words.size() * 4);
		written.push_back({words, sample[i].stage, &inputs[i]});
		of_sample.push_back(i);
	}
	const std::vector<std::string> written_checks = gl_test::check_gl_modules(written);
	for (size_t k = 0; k < written_checks.size(); k++) checks[of_sample[k]] = written_checks[k];
	const std::string classic[] = {"vert", "tesc", "tese", "geom", "frag", "comp"};
	std::map<std::string, uint32_t> counts;
	std::string faults;
	for (size_t i = 0; i < sample.size(); i++) {
		const CorpusModule &module = sample[i];
		const Rendering &rendering = renderings[i];
		bool classic_stage = std::find(std::begin(classic), std::end(classic), module.stage) != std::end(classic);
		if (rendering.status == 0) {
			counts["written"]++;
			if (!classic_stage) faults += module.path + ": writes a stage OpenGL has not\n";
			if (!checks[i].empty()) {
				counts["rejected"]++;
				faults += module.path + ": " + checks[i].substr(0, 2000) + "\n";
			}
			continue;
		}
		std::string error = named_error(rendering.err);
		if (rendering.status != 1 || error.empty()) {
			faults += module.path + ": exit " + std::to_string(rendering.status) + " without a named error:\n" + rendering.err.substr(0, 1000);
			continue;
		}
		counts["named"]++;
		if (!classic_stage && rendering.err.find("unknown execution model") == std::string::npos) {
			faults += module.path + ": a stage OpenGL has not fails with " + error + "\n";
		}
	}
	std::printf("OpenGL SPIR-V of %zu corpus modules: %u written, %u named errors, %u rejected\n", sample.size(), counts["written"], counts["named"],
		counts["rejected"]);
	EXPECT_TRUE(faults.empty()) << faults.substr(0, 8000);
}
