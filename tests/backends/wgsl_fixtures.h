// What the tests of the WGSL output share to judge a written text: the WebGPU
// implementation of the npm package `webgpu`, on its null backend, compiles
// it, and on request makes a pipeline of each entry point (see
// tests/support/wgsl_check.mjs). scripts/test.sh installs the packages in
// build/wgsl-checker when npm is there; without them the tests skip.
#pragma once

#include "support/tools.h"

#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace wgsl_test {

// the folder of the checker's node_modules, and the checker
inline std::string checker_packages() {
	return VEXA_WGSL_CHECKER;
}

inline std::string checker_script() {
	return VEXA_WGSL_CHECK_SCRIPT;
}

// why the checker cannot run here; empty when it can
inline std::string wgsl_checker_absence() {
	if (!test_tools::have_tool("node")) return "node is not installed";
	for (const char *file : {"webgpu/index.js", "wgsl_reflect/wgsl_reflect.module.js"}) {
		std::string path = checker_packages() + "/node_modules/" + file;
		if (access(path.c_str(), R_OK) != 0) {
			return path + " is missing (scripts/test.sh installs it: npm install --prefix " + checker_packages() +
				" webgpu@0.6.2 wgsl_reflect@1.6.0)";
		}
	}
	return std::string();
}

inline bool have_wgsl_checker() {
	return wgsl_checker_absence().empty();
}

// The checker's verdict on each text, in order: empty when it takes the text,
// its messages otherwise (a line each, naming the text "text<i>.wgsl"). With
// `pipeline` a text must also give a pipeline of every entry point it has.
// One run of the checker judges them all. A text the run gave no verdict
// (it crashed, or could not start) has the end of the run's output as its
// complaint.
inline std::vector<std::string> check_wgsl(const std::vector<std::string> &texts, bool pipeline) {
	std::vector<std::pair<std::string, std::string>> files;
	for (size_t i = 0; i < texts.size(); i++) files.emplace_back("text" + std::to_string(i) + ".wgsl", texts[i]);
	if (files.empty()) return {};
	const std::string command = "node " + test_tools::shell_quote(checker_script()) + " --packages " +
		test_tools::shell_quote(checker_packages()) + (pipeline ? " --pipeline" : "");
	std::vector<std::string> paths;
	int status = -1;
	// one run of all the texts takes at most 150 s on an idle machine
	test_tools::TimedRun timed;
	const std::string output = test_tools::run_over_files(command, files, &paths, std::string(), &status, 150, &timed);

	std::map<std::string, size_t> index;
	for (size_t i = 0; i < paths.size(); i++) index[paths[i]] = i;
	enum Verdict { None, Passed, Failed };
	std::vector<Verdict> verdicts(files.size(), None);
	std::vector<std::string> said(files.size());
	// the text of a path, or none; the implementation prints logs of its own
	// among the lines, which name no text
	auto text_of = [&](const std::string &path) { auto it = index.find(path); return it == index.end() ? files.size() : it->second; };
	std::istringstream lines(output);
	std::string line;
	while (std::getline(lines, line)) {
		if (line.compare(0, 4, "OK: ") == 0 || line.compare(0, 6, "FAIL: ") == 0) {
			bool ok = line[0] == 'O';
			size_t i = text_of(line.substr(ok ? 4 : 6));
			if (i < files.size()) verdicts[i] = ok ? Passed : Failed;
			continue;
		}
		for (const char *kind : {"ERROR: ", "WARNING: ", "INFO: "}) {
			const std::string prefix = kind;
			if (line.compare(0, prefix.size(), prefix) != 0) continue;
			const std::string rest = line.substr(prefix.size());
			const std::string path = rest.substr(0, rest.find(':'));
			size_t i = text_of(path);
			if (i < files.size()) said[i] += prefix + files[i].first + rest.substr(path.size()) + "\n";
		}
	}
	// the end of the output says why a run stopped
	const std::string tail = output.size() > 2000 ? "..." + output.substr(output.size() - 2000) : output;
	std::vector<std::string> ret(files.size());
	for (size_t i = 0; i < files.size(); i++) {
		if (verdicts[i] == Passed) continue;
		// a run that ran out of time judged what it reached; the rest have no verdict
		if (verdicts[i] == None && timed.timed_out) ret[i] = test_tools::timeout_note("the WGSL checker", timed.seconds);
		if (verdicts[i] == Failed) ret[i] = said[i].empty() ? "refused without a message\n" : said[i];
		else if (ret[i].empty()) ret[i] = "the WGSL checker (exit " + std::to_string(status) + ") gave no verdict on " + files[i].first + ":\n" + tail;
	}
	return ret;
}

} // namespace wgsl_test
