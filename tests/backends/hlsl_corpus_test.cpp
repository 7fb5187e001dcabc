// The HLSL backend over a fixed sample of the shared corpus (modules nobody on
// this project wrote), spread over every stage: each module goes through
// -hlsl (DXIL) and -hlslbc (DXBC). A text the program writes must be one that
// both HLSL checkers take (the reference compiler's HLSL front end, whose
// module spirv-val must pass too, and glslc's), where they parse its stage; a
// rendering that fails must name what HLSL cannot express, and the stages a
// flavour has not (DXBC's mesh, task and ray tracing) by their execution
// model. Neither crash nor hang nor silent failure is allowed.
// What the checkers say most often is printed as a tally, so that one run
// shows which faults of the text matter most.
//
// The corpus lives beside the project checkout (../shared/corpus, or
// $VEXA_CORPUS); where it is missing, the test says that it was skipped.
#include "backends/hlsl_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <regex>
#include <sstream>

namespace hlsl_corpus_test {

using namespace backend_test;

using hlsl_test::modes;

// Whether a flavour renders a stage: both the classic stages, DXIL alone
// those of mesh shading and ray tracing too; and whether the checkers parse
// the stage's texts (they parse none of the latter).
bool checked_stage(const std::string &stage) {
	for (const char *classic : {"vert", "tesc", "tese", "geom", "frag", "comp"}) {
		if (stage == classic) return true;
	}
	return false;
}

bool renders_stage(const std::string &stage, bool dxil) {
	return checked_stage(stage) || dxil;
}

// Texts of the corpus that the checkers refuse for a limit of their own, not
// of the text: the HLSL front end has no 16-bit forms of the transcendental
// functions. Each stays listed with its reason, and must still be refused.
struct Known {
	const char *path;
	bool dxil;
	const char *reason;
};
const Known known[] = {
	{"spv/spirv-cross/shaders-msl/frag/fp16-trancendentals.frag.spv", true, "the HLSL front end takes no half for sin, cos and the others"},
};

// The kind of a complaint, for the tally: the checker and its first error
// line, without the file's path and the numbers (lines, ids) that differ by
// text.
std::string complaint_kind(const std::string &complaint) {
	static const std::regex places("/tmp/\\S*\\.hlsl|[0-9]+");
	size_t exit = complaint.find(" (exit ");
	size_t said = complaint.find("): ", exit);
	std::string checker = complaint.substr(0, exit);
	std::string rest = said == std::string::npos ? complaint : complaint.substr(said + 3);
	std::istringstream lines(rest);
	std::string line;
	while (std::getline(lines, line)) {
		std::string lower = line;
		std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
		if (lower.find("error") != std::string::npos) return checker + ": " + std::regex_replace(line, places, "N");
	}
	return checker + ": " + std::regex_replace(rest.substr(0, rest.find('\n')), places, "N");
}

TEST(HLSLCorpus, SampleRendersCheckedTextOrNamesWhatFails) {
	std::string dir = spirv_test::corpus_dir();
	std::vector<CorpusModule> rows;
	if (!corpus_rows(dir, rows)) GTEST_SKIP() << "HLSL corpus check skipped: " << dir << "/spv.tsv not found";
	for (const char *tool : {"glslangValidator", "spirv-val", "glslc"}) {
		if (!have_tool(tool)) GTEST_SKIP() << tool << " is not installed";
	}
	// 5% of each stage, at least 4 of each; of those every n-th in the
	// sanitizer build (corpus_stride)
	std::vector<CorpusModule> all = corpus_sample(rows, 50, 4);
	ASSERT_GT(all.size(), 100u);
	std::vector<CorpusModule> sample;
	for (size_t i = 0; i < all.size(); i++) {
		if (spirv_test::corpus_sampled(i)) sample.push_back(all[i]);
	}
	for (const CorpusModule &module : sample) ASSERT_NE(stage_option(module.stage), "") << module.path << ": stage " << module.stage;

	const size_t mode_count = sizeof(modes) / sizeof(modes[0]);
	std::vector<Rendering> renderings(sample.size() * mode_count);
	std::vector<hlsl_test::Checked> checks(renderings.size());
	parallel_for(renderings.size(), [&](size_t i) {
		const CorpusModule &module = sample[i / mode_count];
		const hlsl_test::Mode &mode = modes[i % mode_count];
		renderings[i] = render_module(stage_option(module.stage), dir + "/" + module.path, mode.option);
		if (renderings[i].status == 0 && checked_stage(module.stage)) {
			checks[i] = hlsl_test::check_hlsl(renderings[i].text, module.stage, mode.dxil);
		}
	});

	std::map<std::string, uint32_t> counts;
	std::map<std::string, uint32_t> kinds;
	std::string faults;
	for (size_t i = 0; i < renderings.size(); i++) {
		const CorpusModule &module = sample[i / mode_count];
		const std::string option = modes[i % mode_count].option;
		const Rendering &rendering = renderings[i];
		bool rendered_stage = renders_stage(module.stage, modes[i % mode_count].dxil);
		std::string what = module.path + " " + option;
		if (rendering.status == 0) {
			counts[option + " written"]++;
			if (!rendered_stage) {
				faults += what + ": writes a stage HLSL has not\n";
			} else if (rendering.text.empty()) {
				faults += what + ": exit 0 with no text\n";
			} else if (!checked_stage(module.stage) || !checks[i].unjudged.empty()) {
				counts[option + " unjudged"]++;
			} else {
				const Known *limit = nullptr;
				for (const Known &k : known) {
					if (module.path == k.path && modes[i % mode_count].dxil == k.dxil) limit = &k;
				}
				const std::string &complaint = checks[i].complaint;
				if (limit != nullptr) {
					if (complaint.empty()) faults += what + ": the checkers take it now; clear its known limit (" + limit->reason + ")\n";
				} else if (test_tools::is_timeout(complaint)) {
					// a checker that ran out of time, twice, judged nothing: a fault, but no rejection
					faults += what + ": " + complaint;
				} else if (!complaint.empty()) {
					counts[option + " rejected"]++;
					kinds[complaint_kind(complaint)]++;
					faults += what + ": " + complaint.substr(0, 2000) + "\n";
				}
			}
			continue;
		}
		std::string error = named_error(rendering.err);
		if (rendering.status != 1 || error.empty()) {
			faults += what + ": exit " + std::to_string(rendering.status) + " without a named error:\n" + rendering.err.substr(0, 1000);
			continue;
		}
		counts[option + " named"]++;
		if (!rendered_stage && rendering.err.find("unknown execution model") == std::string::npos) {
			faults += what + ": a stage HLSL has not fails with " + error + "\n";
		}
	}
	std::printf("HLSL of %zu corpus modules:\n", sample.size());
	for (const hlsl_test::Mode &mode : modes) {
		std::string option = mode.option;
		std::printf("  %s: %u written (%u in forms or stages no checker takes), %u named errors, %u texts rejected\n", mode.option,
			counts[option + " written"], counts[option + " unjudged"], counts[option + " named"], counts[option + " rejected"]);
	}
	std::vector<std::pair<uint32_t, std::string>> tally;
	for (const auto &kind : kinds) tally.push_back({kind.second, kind.first});
	std::sort(tally.begin(), tally.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
	for (size_t i = 0; i < tally.size() && i < 10; i++) std::printf("  %4u x %s\n", tally[i].first, tally[i].second.c_str());
	EXPECT_TRUE(faults.empty()) << faults.substr(0, 8000);
}

} // namespace hlsl_corpus_test
