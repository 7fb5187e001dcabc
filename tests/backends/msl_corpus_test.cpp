// The MSL output over a fixed sample of the shared corpus (modules nobody on
// this project wrote). MSL has the vertex, fragment, compute, task (object)
// and mesh stages: each
// module of those goes through -msl, and a text the program writes must pass
// the clang-19 check against the model of the Metal standard library
// (backends/msl_fixtures.h); a rendering that fails must name what Metal, or
// the backend so far, cannot express. A module of any other stage must fail
// naming its execution model, and write nothing. Neither crash nor hang nor
// silent failure is allowed.
// What the checker says most often, and the commonest named errors, are
// printed as tallies with a module that shows each, so that one run shows
// which faults of the text and which gaps of the backend matter most.
//
// The corpus lives beside the project checkout (../shared/corpus, or
// $VEXA_CORPUS); where it is missing, the tests say that they were skipped.
// Without clang++-19 the texts are still rendered and every failure judged,
// and the test says that the texts went unchecked.
#include "backends/backend_fixtures.h"
#include "backends/msl_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace msl_corpus_test {

using namespace backend_test;

// the stages MSL has
bool msl_stage(const std::string &stage) {
	return stage == "vert" || stage == "frag" || stage == "comp" || stage == "task" || stage == "mesh";
}

// The kind of a complaint, for the tally: its first error line without the
// text's name and place (k.metal:12:5: ) and with the numbers that differ by
// text as N. The names clang quotes stay: they say what it misses.
std::string complaint_kind(const std::string &complaint) {
	static const std::regex place("^k\\.metal:[0-9]+:[0-9]+: ");
	static const std::regex numbers("\\b[0-9]+\\b");
	std::string line = complaint.substr(0, complaint.find('\n'));
	return std::regex_replace(std::regex_replace(line, place, ""), numbers, "N");
}

// the kind of a named error: the numbers and quoted names of the module as N
// and X
std::string error_kind(const std::string &error) {
	static const std::regex quoted("\"[^\"]*\"");
	static const std::regex numbers("\\b[0-9]+\\b");
	return std::regex_replace(std::regex_replace(error, quoted, "\"X\""), numbers, "N");
}

// A tally of kinds, each with its first module.
struct Tally {
	std::map<std::string, std::pair<uint32_t, std::string>> kinds;

	void add(const std::string &kind, const std::string &path) {
		auto &entry = kinds[kind];
		if (entry.first++ == 0) entry.second = path;
	}

	void print(const char *title, size_t top) const {
		if (kinds.empty()) return;
		std::vector<std::pair<uint32_t, std::string>> order;
		for (const auto &kind : kinds) order.push_back({kind.second.first, kind.first});
		// the most frequent first, ties by name (the order of the map); a plain
		// sort, as clang warns inside the standard library's stable_sort
		std::sort(order.begin(), order.end(), [](const auto &a, const auto &b) { return a.first != b.first ? a.first > b.first : a.second < b.second; });
		std::printf("  %s:\n", title);
		for (size_t i = 0; i < order.size() && i < top; i++) {
			std::printf("  %4u x %s  (%s)\n", order[i].first, order[i].second.c_str(), kinds.at(order[i].second).second.c_str());
		}
	}
};

// the sample of the corpus's modules of some stages, every n-th of it in the
// sanitizer build (corpus_sampled)
std::vector<CorpusModule> sample_of(const std::vector<CorpusModule> &rows, bool ours, size_t per_mille, size_t least) {
	std::vector<CorpusModule> stages;
	for (const CorpusModule &row : rows) {
		if (msl_stage(row.stage) == ours) stages.push_back(row);
	}
	std::vector<CorpusModule> all = corpus_sample(stages, per_mille, least);
	std::vector<CorpusModule> ret;
	for (size_t i = 0; i < all.size(); i++) {
		if (spirv_test::corpus_sampled(i)) ret.push_back(all[i]);
	}
	return ret;
}

TEST(MSLCorpus, SampleRendersCheckedTextOrNamesWhatFails) {
	std::string dir = spirv_test::corpus_dir();
	std::vector<CorpusModule> rows;
	if (!corpus_rows(dir, rows)) GTEST_SKIP() << "MSL corpus check skipped: " << dir << "/spv.tsv not found";
	// 2.5% of each of the five stages, about 40 modules
	const std::vector<CorpusModule> sample = sample_of(rows, true, 25, 4);
	if (spirv_test::corpus_stride() == 1) {
		ASSERT_GE(sample.size(), 30u);
	}

	std::vector<Rendering> renderings(sample.size());
	parallel_for(sample.size(), [&](size_t i) { renderings[i] = render_module(stage_option(sample[i].stage), dir + "/" + sample[i].path, "-msl"); });

	std::string faults;
	std::map<std::string, uint32_t> counts;
	Tally named;
	std::vector<std::string> texts;
	std::vector<std::string> paths;
	for (size_t i = 0; i < sample.size(); i++) {
		const Rendering &rendering = renderings[i];
		const std::string &path = sample[i].path;
		if (rendering.status == 0) {
			if (!rendering.written || rendering.text.empty()) {
				faults += path + ": exit 0 with no text\n";
				continue;
			}
			counts["written"]++;
			texts.push_back(rendering.text);
			paths.push_back(path);
			continue;
		}
		std::string error = named_error(rendering.err);
		if (rendering.status != 1 || error.empty()) {
			counts["unnamed"]++;
			faults += path + ": exit " + std::to_string(rendering.status) + " without a named error:\n" + rendering.err.substr(0, 1000);
			continue;
		}
		if (rendering.written) faults += path + ": a failed rendering left its output file\n";
		counts["named"]++;
		named.add(error_kind(error), path);
	}

	const std::string absence = msl_test::msl_absence();
	Tally rejections;
	if (absence.empty()) {
		const std::vector<std::string> complaints = msl_test::check_msl_texts(texts);
		for (size_t k = 0; k < complaints.size(); k++) {
			if (complaints[k].empty()) {
				counts["accepted"]++;
				continue;
			}
			// a checker that ran out of time, twice, judged nothing: a fault, but no rejection
			if (test_tools::is_timeout(complaints[k])) {
				counts["no verdict"]++;
				faults += paths[k] + ": " + complaints[k];
				continue;
			}
			counts["rejected"]++;
			rejections.add(complaint_kind(complaints[k]), paths[k]);
			faults += paths[k] + ": the checker refuses the text:\n" + complaints[k].substr(0, 2000) + "\n";
		}
	}
	std::printf("MSL of %zu corpus modules: %u written (%s), %u named errors, %u failed without a name\n", sample.size(), counts["written"],
		absence.empty() ? (std::to_string(counts["accepted"]) + " accepted, " + std::to_string(counts["rejected"]) + " rejected, " + std::to_string(counts["no verdict"]) +
								  " not judged in time")
								 .c_str()
						   : "not checked",
		counts["named"], counts["unnamed"]);
	rejections.print("the commonest rejections", 10);
	named.print("the commonest named errors", 10);
	EXPECT_TRUE(faults.empty()) << faults.substr(0, 8000);
	if (!absence.empty()) GTEST_SKIP() << "MSL texts not checked: " << absence;
}

TEST(MSLCorpus, OtherStagesFailNamingTheirExecutionModel) {
	std::string dir = spirv_test::corpus_dir();
	std::vector<CorpusModule> rows;
	if (!corpus_rows(dir, rows)) GTEST_SKIP() << "MSL corpus check skipped: " << dir << "/spv.tsv not found";
	// one of each stage
	const std::vector<CorpusModule> sample = sample_of(rows, false, 0, 1);
	if (spirv_test::corpus_stride() == 1) {
		ASSERT_GE(sample.size(), 8u);
	}
	for (const CorpusModule &module : sample) ASSERT_NE(stage_option(module.stage), "") << module.path << ": stage " << module.stage;

	std::vector<Rendering> renderings(sample.size());
	parallel_for(sample.size(), [&](size_t i) { renderings[i] = render_module(stage_option(sample[i].stage), dir + "/" + sample[i].path, "-msl"); });
	for (size_t i = 0; i < renderings.size(); i++) {
		const Rendering &rendering = renderings[i];
		const std::string what = sample[i].path + " (" + sample[i].stage + ")";
		EXPECT_EQ(rendering.status, 1) << what << "\n" << rendering.err.substr(0, 1000);
		EXPECT_NE(named_error(rendering.err).find("unknown execution model"), std::string::npos)
			<< what << " fails without naming its execution model:\n" << rendering.err.substr(0, 1000);
		EXPECT_FALSE(rendering.written) << what << " leaves a file";
	}
}

} // namespace msl_corpus_test
