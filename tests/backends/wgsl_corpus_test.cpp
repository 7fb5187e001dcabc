// The WGSL backend over a fixed sample of the shared corpus (modules nobody on
// this project wrote). WGSL has the vertex, fragment and compute stages only:
// each module of those goes through -wgsl, and a text the program writes must
// be one that the WebGPU implementation takes, with a pipeline of every entry
// point it has (backends/wgsl_fixtures.h); a rendering that fails must name
// what WGSL cannot express. A module of any other stage must fail naming its
// execution model, and write nothing. Neither crash nor hang nor silent
// failure is allowed.
// What the checker says most often, and the commonest named errors, are
// printed as tallies with a module that shows each, so that one run shows
// which faults of the text and which gaps of the backend matter most.
//
// The corpus lives beside the project checkout (../shared/corpus, or
// $VEXA_CORPUS); where it is missing, the tests say that they were skipped.
// Without node or the checker's packages the texts are still rendered and
// every failure judged, and the test says that the texts went unchecked.
#include "backends/backend_fixtures.h"
#include "backends/wgsl_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace wgsl_corpus_test {

using namespace backend_test;

// the stages WGSL has
bool wgsl_stage(const std::string &stage) {
	return stage == "vert" || stage == "frag" || stage == "comp";
}

// what check_wgsl says of a text that the run gave no verdict
const std::string no_verdict = "the WGSL checker (exit ";

// The checker's verdict on each text, as check_wgsl gives it, but robust to
// a run that stops early: the checker judges the texts in order, so when the
// implementation crashes or hangs on one, the first text without a verdict
// is the one it stopped on. That text keeps the run's end as its complaint
// and a new run takes the texts after it. A run that judged none and ended
// with exit 2 could not start: every text it had keeps that complaint.
std::vector<std::string> judge(const std::vector<std::string> &texts) {
	std::vector<std::string> ret(texts.size());
	std::vector<size_t> pending(texts.size());
	for (size_t i = 0; i < pending.size(); i++) pending[i] = i;
	while (!pending.empty()) {
		std::vector<std::string> batch;
		for (size_t i : pending) batch.push_back(texts[i]);
		std::vector<std::string> said = wgsl_test::check_wgsl(batch, true);
		std::vector<size_t> unjudged;
		for (size_t k = 0; k < pending.size(); k++) {
			ret[pending[k]] = said[k];
			if (said[k].compare(0, no_verdict.size(), no_verdict) == 0) unjudged.push_back(pending[k]);
		}
		if (unjudged.empty()) break;
		if (unjudged.size() == pending.size() && said[0].find("(exit 2)") != std::string::npos) break;
		pending.assign(unjudged.begin() + 1, unjudged.end());
	}
	return ret;
}

// The kind of a complaint, for the tally: its first ERROR line without the
// text's name and place, without the candidates the checker lists after "no
// matching ...", and with the numbers that differ by text as N; a text the
// checker stopped on is one kind.
std::string complaint_kind(const std::string &complaint) {
	static const std::regex place("^ERROR: text[0-9]+\\.wgsl(:[0-9]+:[0-9]+)?: ");
	static const std::regex candidates(" [0-9]+ candidate (functions?|operators?):.*");
	static const std::regex numbers("\\b[0-9]+\\b");
	if (complaint.compare(0, no_verdict.size(), no_verdict) == 0) return "the checker gave no verdict";
	std::string line = complaint.substr(0, complaint.find('\n'));
	size_t error = complaint.find("ERROR: ");
	if (error != std::string::npos) line = complaint.substr(error, complaint.find('\n', error) - error);
	line = std::regex_replace(std::regex_replace(line, place, ""), candidates, "");
	return std::regex_replace(line, numbers, "N");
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

TEST(WGSLCorpus, SampleRendersCheckedTextOrNamesWhatFails) {
	std::string dir = spirv_test::corpus_dir();
	std::vector<CorpusModule> rows;
	if (!corpus_rows(dir, rows)) GTEST_SKIP() << "WGSL corpus check skipped: " << dir << "/spv.tsv not found";
	std::vector<CorpusModule> ours;
	for (const CorpusModule &row : rows) {
		if (wgsl_stage(row.stage)) ours.push_back(row);
	}
	// 10% of each stage, at least 4 of each; of those every n-th in the
	// sanitizer build (corpus_stride)
	std::vector<CorpusModule> all = corpus_sample(ours, 100, 4);
	ASSERT_GT(all.size(), 100u);
	std::vector<CorpusModule> sample;
	for (size_t i = 0; i < all.size(); i++) {
		if (spirv_test::corpus_sampled(i)) sample.push_back(all[i]);
	}

	std::vector<Rendering> renderings(sample.size());
	parallel_for(sample.size(), [&](size_t i) {
		renderings[i] = render_module(stage_option(sample[i].stage), dir + "/" + sample[i].path, "-wgsl");
	});

	std::map<std::string, uint32_t> counts;
	Tally named;
	std::string faults;
	std::vector<size_t> written;
	std::vector<std::string> texts;
	for (size_t i = 0; i < sample.size(); i++) {
		const Rendering &rendering = renderings[i];
		const std::string &path = sample[i].path;
		if (rendering.status == 0) {
			if (!rendering.written || rendering.text.empty()) {
				faults += path + ": exit 0 with no text\n";
				continue;
			}
			counts["written"]++;
			written.push_back(i);
			texts.push_back(rendering.text);
			continue;
		}
		std::string error = named_error(rendering.err);
		if (rendering.status != 1 || error.empty()) {
			counts["unnamed"]++;
			faults += path + ": exit " + std::to_string(rendering.status) + " without a named error:\n" + rendering.err.substr(0, 1000);
			continue;
		}
		counts["named"]++;
		named.add(error_kind(error), path);
	}

	const std::string absence = wgsl_test::wgsl_checker_absence();
	Tally rejections;
	if (absence.empty()) {
		std::vector<std::string> complaints = judge(texts);
		for (size_t k = 0; k < written.size(); k++) {
			if (complaints[k].empty()) {
				counts["accepted"]++;
				continue;
			}
			const std::string &path = sample[written[k]].path;
			// the reflection library is a parser of its own, which fails on
			// some texts that the WebGPU implementation compiled: no verdict
			if (complaints[k].find("wgsl_reflect can't read the entry points") != std::string::npos) {
				counts["unjudged"]++;
				continue;
			}
			// a checker that ran out of time, twice, judged nothing: a fault, but no rejection
			if (test_tools::is_timeout(complaints[k])) {
				faults += path + ": " + complaints[k];
				continue;
			}
			counts["rejected"]++;
			rejections.add(complaint_kind(complaints[k]), path);
			faults += path + ": " + complaints[k].substr(0, 2000) + "\n";
		}
	}

	std::printf("WGSL of %zu corpus modules: %u written (%s), %u named errors, %u failed without a name\n", sample.size(),
		counts["written"],
		absence.empty() ? (std::to_string(counts["accepted"]) + " accepted, " + std::to_string(counts["rejected"]) + " rejected, " + std::to_string(counts["unjudged"]) + " whose entry points the reflection library could not read").c_str()
						: "not checked",
		counts["named"], counts["unnamed"]);
	rejections.print("the commonest rejections", 10);
	named.print("the commonest named errors", 10);
	EXPECT_TRUE(faults.empty()) << faults.substr(0, 8000);
	if (!absence.empty()) GTEST_SKIP() << "WGSL corpus texts not checked: " << absence;
}

TEST(WGSLCorpus, OtherStagesFailNamingTheirExecutionModel) {
	std::string dir = spirv_test::corpus_dir();
	std::vector<CorpusModule> rows;
	if (!corpus_rows(dir, rows)) GTEST_SKIP() << "WGSL corpus check skipped: " << dir << "/spv.tsv not found";
	std::vector<CorpusModule> others;
	for (const CorpusModule &row : rows) {
		if (!wgsl_stage(row.stage)) others.push_back(row);
	}
	// two of each stage, evenly spaced; every n-th of those in the sanitizer build
	std::vector<CorpusModule> all = corpus_sample(others, 0, 2);
	ASSERT_GE(all.size(), 16u);
	std::vector<CorpusModule> sample;
	for (size_t i = 0; i < all.size(); i++) {
		if (spirv_test::corpus_sampled(i)) sample.push_back(all[i]);
	}
	for (const CorpusModule &module : sample) ASSERT_NE(stage_option(module.stage), "") << module.path << ": stage " << module.stage;

	std::vector<Rendering> renderings(sample.size());
	parallel_for(sample.size(), [&](size_t i) {
		renderings[i] = render_module(stage_option(sample[i].stage), dir + "/" + sample[i].path, "-wgsl");
	});
	for (size_t i = 0; i < sample.size(); i++) {
		const Rendering &rendering = renderings[i];
		std::string error = named_error(rendering.err);
		EXPECT_EQ(rendering.status, 1) << sample[i].path << " (" << sample[i].stage << ")\n" << rendering.err.substr(0, 1000);
		EXPECT_TRUE(!error.empty() && rendering.err.find("unknown execution model") != std::string::npos)
			<< sample[i].path << " (" << sample[i].stage << ") fails without naming its execution model:\n"
			<< rendering.err.substr(0, 1000);
		EXPECT_FALSE(rendering.written) << sample[i].path << " (" << sample[i].stage << ") leaves a file";
	}
}

} // namespace wgsl_corpus_test
