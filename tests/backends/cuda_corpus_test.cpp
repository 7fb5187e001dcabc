// The CUDA and HIP outputs over a fixed sample of the shared corpus (modules
// nobody on this project wrote). Both render compute shaders alone: each
// compute module goes through -cu and -hip, and a text the program writes
// must be one that its compiler takes (nvcc making a cubin, hipcc a device
// object: backends/cuda_fixtures.h); a rendering that fails must name what
// the output cannot express. A module of any other stage must fail naming its
// execution model, and write nothing. Neither crash nor hang nor silent
// failure is allowed.
// What the compilers say most often, and the commonest named errors, are
// printed as tallies with a module that shows each, so that one run shows
// which faults of the text and which gaps of the backend matter most.
//
// The texts share compiler runs (check_cuda_texts, check_hip_texts), which
// gives each the verdict of a run of its own at a fraction of the cost; the
// last tests hold the shared runs to that.
//
// The corpus lives beside the project checkout (../shared/corpus, or
// $VEXA_CORPUS); where it is missing, the tests say that they were skipped.
// Without nvcc or hipcc the texts are still rendered and every failure
// judged, and the test says which texts went unchecked.
#include "backends/backend_fixtures.h"
#include "backends/cuda_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace cuda_corpus_test {

using namespace backend_test;

// an output: its option, its name in the messages, and its checker
struct Output {
	const char *option;
	const char *name;
	std::vector<std::string> (*check)(const std::vector<std::string> &);
	std::string (*absence)();
};

const Output outputs[] = {
	{"-cu", "CUDA", cuda_test::check_cuda_texts, cuda_test::nvcc_absence},
	{"-hip", "HIP", cuda_test::check_hip_texts, cuda_test::hipcc_absence},
};
constexpr size_t output_count = sizeof(outputs) / sizeof(outputs[0]);

// The kind of a complaint, for the tally: its first error line without the
// text's name and place (nvcc's "k.cu(12): ", clang's "k.hip:12:5: ",
// ptxas's file and line) and with the numbers that differ by text as N. The
// names the compiler quotes stay: they say what it misses.
std::string complaint_kind(const std::string &complaint) {
	static const std::regex place("^(k\\.(cu|hip)(\\([0-9]+\\)|:[0-9]+:[0-9]+): |ptxas \\S+, line [0-9]+; )");
	static const std::regex numbers("\\b[0-9]+\\b");
	std::istringstream lines(complaint);
	std::string line, first;
	while (std::getline(lines, line)) {
		if (first.empty()) first = line;
		if (line.find("error") != std::string::npos) {
			first = line;
			break;
		}
	}
	return std::regex_replace(std::regex_replace(first, place, ""), numbers, "N");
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

TEST(CudaCorpus, SampleRendersCompiledTextOrNamesWhatFails) {
	std::string dir = spirv_test::corpus_dir();
	std::vector<CorpusModule> rows;
	if (!corpus_rows(dir, rows)) GTEST_SKIP() << "CUDA corpus check skipped: " << dir << "/spv.tsv not found";
	std::vector<CorpusModule> compute;
	for (const CorpusModule &row : rows) {
		if (row.stage == "comp") compute.push_back(row);
	}
	// 7% of the compute modules, about 40; of those every n-th in the
	// sanitizer build (corpus_stride)
	std::vector<CorpusModule> all = corpus_sample(compute, 70, 4);
	ASSERT_GE(all.size(), 30u);
	std::vector<CorpusModule> sample;
	for (size_t i = 0; i < all.size(); i++) {
		if (spirv_test::corpus_sampled(i)) sample.push_back(all[i]);
	}

	std::vector<Rendering> renderings(sample.size() * output_count);
	parallel_for(renderings.size(), [&](size_t i) {
		renderings[i] = render_module("-c", dir + "/" + sample[i / output_count].path, outputs[i % output_count].option);
	});

	std::string faults;
	std::map<std::string, uint32_t> counts[output_count];
	Tally named[output_count];
	// the written texts of each output, and their modules
	std::vector<std::string> texts[output_count];
	std::vector<std::string> paths[output_count];
	for (size_t i = 0; i < renderings.size(); i++) {
		const size_t o = i % output_count;
		const Rendering &rendering = renderings[i];
		const std::string &path = sample[i / output_count].path;
		const std::string what = path + " " + outputs[o].option;
		if (rendering.status == 0) {
			if (!rendering.written || rendering.text.empty()) {
				faults += what + ": exit 0 with no text\n";
				continue;
			}
			counts[o]["written"]++;
			texts[o].push_back(rendering.text);
			paths[o].push_back(path);
			continue;
		}
		std::string error = named_error(rendering.err);
		if (rendering.status != 1 || error.empty()) {
			counts[o]["unnamed"]++;
			faults += what + ": exit " + std::to_string(rendering.status) + " without a named error:\n" + rendering.err.substr(0, 1000);
			continue;
		}
		counts[o]["named"]++;
		named[o].add(error_kind(error), path);
	}

	// both compilers at once, each over all its texts
	std::vector<std::string> complaints[output_count];
	std::string absence[output_count];
	std::vector<std::thread> checks;
	for (size_t o = 0; o < output_count; o++) {
		absence[o] = outputs[o].absence();
		if (absence[o].empty()) checks.emplace_back([&, o] { complaints[o] = outputs[o].check(texts[o]); });
	}
	for (std::thread &check : checks) check.join();

	std::string unchecked;
	for (size_t o = 0; o < output_count; o++) {
		Tally rejections;
		for (size_t k = 0; k < complaints[o].size(); k++) {
			if (complaints[o][k].empty()) {
				counts[o]["accepted"]++;
				continue;
			}
			// a checker that ran out of time, twice, judged nothing: a fault, but no rejection
			if (test_tools::is_timeout(complaints[o][k])) {
				counts[o]["no verdict"]++;
				faults += paths[o][k] + " " + outputs[o].option + ": " + complaints[o][k];
				continue;
			}
			counts[o]["rejected"]++;
			rejections.add(complaint_kind(complaints[o][k]), paths[o][k]);
			faults += paths[o][k] + " " + outputs[o].option + ": " + complaints[o][k].substr(0, 2000) + "\n";
		}
		std::printf("%s of %zu corpus compute modules: %u written (%s), %u named errors, %u failed without a name\n", outputs[o].name,
			sample.size(), counts[o]["written"],
			absence[o].empty() ? (std::to_string(counts[o]["accepted"]) + " accepted, " + std::to_string(counts[o]["rejected"]) + " rejected, " +
									  std::to_string(counts[o]["no verdict"]) + " not judged in time")
										 .c_str()
							   : "not checked",
			counts[o]["named"], counts[o]["unnamed"]);
		rejections.print("the commonest rejections", 10);
		named[o].print("the commonest named errors", 10);
		if (!absence[o].empty()) unchecked += std::string(unchecked.empty() ? "" : "; ") + outputs[o].name + " texts not checked: " + absence[o];
	}
	EXPECT_TRUE(faults.empty()) << faults.substr(0, 8000);
	if (!unchecked.empty()) GTEST_SKIP() << unchecked;
}

TEST(CudaCorpus, OtherStagesFailNamingTheirExecutionModel) {
	std::string dir = spirv_test::corpus_dir();
	std::vector<CorpusModule> rows;
	if (!corpus_rows(dir, rows)) GTEST_SKIP() << "CUDA corpus check skipped: " << dir << "/spv.tsv not found";
	std::vector<CorpusModule> others;
	for (const CorpusModule &row : rows) {
		if (row.stage != "comp") others.push_back(row);
	}
	// one of each stage; every n-th of those in the sanitizer build
	std::vector<CorpusModule> all = corpus_sample(others, 0, 1);
	ASSERT_GE(all.size(), 8u);
	std::vector<CorpusModule> sample;
	for (size_t i = 0; i < all.size(); i++) {
		if (spirv_test::corpus_sampled(i)) sample.push_back(all[i]);
	}
	for (const CorpusModule &module : sample) ASSERT_NE(stage_option(module.stage), "") << module.path << ": stage " << module.stage;

	std::vector<Rendering> renderings(sample.size() * output_count);
	parallel_for(renderings.size(), [&](size_t i) {
		const CorpusModule &module = sample[i / output_count];
		renderings[i] = render_module(stage_option(module.stage), dir + "/" + module.path, outputs[i % output_count].option);
	});
	for (size_t i = 0; i < renderings.size(); i++) {
		const Rendering &rendering = renderings[i];
		const CorpusModule &module = sample[i / output_count];
		const std::string what = module.path + " (" + module.stage + ") " + outputs[i % output_count].option;
		EXPECT_EQ(rendering.status, 1) << what << "\n" << rendering.err.substr(0, 1000);
		EXPECT_TRUE(!named_error(rendering.err).empty() && rendering.err.find("unknown execution model") != std::string::npos)
			<< what << " fails without naming its execution model:\n" << rendering.err.substr(0, 1000);
		EXPECT_FALSE(rendering.written) << what << " leaves a file";
	}
}

// Texts that a shared run could judge wrongly were anything of one text to
// reach another: the same kernel and helper names (C linkage), a macro one
// text defines and the next one uses, a header one text includes and another
// needs; beside them, a fault that only ptxas finds, in the PTX of all the
// texts. Each row's text must get the verdict of a run of its own. HALF_HEADER stands for
// the compiler's header of the 16-bit float type.
struct SharedRow {
	const char *name;
	const char *text;
	const char *complaint; // a piece of it, or nullptr when the text is taken
};

const SharedRow shared_rows[] = {
	{"a kernel",
		"__device__ static float square(float x) { return x * x; }\n"
		"extern \"C\" __global__ void __launch_bounds__(64) compute_main(float *data) { data[threadIdx.x] = square(data[threadIdx.x]); }\n",
		nullptr},
	{"the same kernel again",
		"__device__ static float square(float x) { return x * x; }\n"
		"extern \"C\" __global__ void __launch_bounds__(64) compute_main(float *data) { data[threadIdx.x] = square(data[threadIdx.x]); }\n",
		nullptr},
	{"a macro of its own",
		"#define SCALE 2.0f\n"
		"extern \"C\" __global__ void compute_main(float *data) { data[threadIdx.x] *= SCALE; }\n",
		nullptr},
	{"the macro of the text before", "extern \"C\" __global__ void compute_main(float *data) { data[threadIdx.x] *= SCALE; }\n", "SCALE"},
	{"the 16-bit float type with its header",
		"#include HALF_HEADER\n"
		"extern \"C\" __global__ void compute_main(float *data) { data[0] = __half2float(__float2half(data[1])); }\n",
		nullptr},
	{"the 16-bit float type without its header", "extern \"C\" __global__ void compute_main(float *data) { data[0] = __half2float(__float2half(data[1])); }\n",
		"__float2half"},
	{"an unknown instruction of inline assembly",
		"extern \"C\" __global__ void compute_main(unsigned *out) {\n"
		"\tunsigned r;\n"
		"\tasm volatile(\"frobnicate.u32 %0, 1;\" : \"=r\"(r));\n"
		"\tout[0] = r;\n"
		"}\n",
		"frobnicate"},
	{"a kernel after them", "extern \"C\" __global__ void compute_main(int *data) { atomicAdd(data, 1); }\n", nullptr},
};

void check_shared_rows(std::vector<std::string> (*check)(const std::vector<std::string> &), const std::string &header) {
	std::vector<std::string> texts;
	for (const SharedRow &row : shared_rows) {
		std::string text = row.text;
		size_t at = text.find("HALF_HEADER");
		if (at != std::string::npos) text.replace(at, 11, header);
		texts.push_back(text);
	}
	const std::vector<std::string> complaints = check(texts);
	ASSERT_EQ(complaints.size(), texts.size());
	for (size_t k = 0; k < texts.size(); k++) {
		SCOPED_TRACE(shared_rows[k].name);
		if (shared_rows[k].complaint == nullptr) {
			EXPECT_EQ(complaints[k], "");
			continue;
		}
		EXPECT_NE(complaints[k].find(shared_rows[k].complaint), std::string::npos) << complaints[k];
		// the complaint of a run of its own, not of a shared one
		EXPECT_EQ(complaints[k].find("texts."), std::string::npos) << complaints[k];
	}
}

TEST(CudaSharedRuns, NvccVerdictsAreThoseOfRunsOfTheirOwn) {
	if (!cuda_test::have_nvcc()) GTEST_SKIP() << "CUDA checker: " << cuda_test::nvcc_absence();
	check_shared_rows(cuda_test::check_cuda_texts, "<cuda_fp16.h>");
}

TEST(CudaSharedRuns, HipccVerdictsAreThoseOfRunsOfTheirOwn) {
	if (!cuda_test::have_hipcc()) GTEST_SKIP() << "HIP checker: " << cuda_test::hipcc_absence();
	check_shared_rows(cuda_test::check_hip_texts, "<hip/hip_fp16.h>");
}

} // namespace cuda_corpus_test
