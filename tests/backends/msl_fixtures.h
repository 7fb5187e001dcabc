// What the tests of the MSL output share to judge a written text. No Metal
// compiler runs on Linux: clang 19 checks the text as C++17 against the model
// of the Metal standard library in tests/backends/msl/ (its metal_stdlib
// tells what the model and the options check, and what they do not). One
// clang run per text, under a time limit, through cuda_fixtures.h's
// compile_text. Without clang++-19 the tests skip, saying why:
// scripts/test.sh installs it.
#pragma once

#include "backends/cuda_fixtures.h"
#include "support/tools.h"

#include <algorithm>
#include <atomic>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>


namespace msl_test {

// the folder of the model: tests/backends/msl
inline std::string model_folder() {
	return std::string(VEXA_TEST_SOURCE) + "/backends/msl";
}

// the clang++-19 on the PATH, or Debian's; empty when there is none
inline const std::string &clang19_path() {
	static const std::string path = [] {
		std::string found = test_tools::capture("command -v clang++-19 2>/dev/null");
		while (!found.empty() && (found.back() == '\n' || found.back() == '\r')) found.pop_back();
		if (cuda_test::executable(found)) return found;
		if (cuda_test::executable("/usr/lib/llvm-19/bin/clang++")) return std::string("/usr/lib/llvm-19/bin/clang++");
		return std::string();
	}();
	return path;
}

// why clang++-19 cannot check here; empty when it can
inline std::string msl_absence() {
	if (clang19_path().empty()) return "clang++-19 is not installed (scripts/test.sh installs it: apt-get install clang-19)";
	return std::string();
}

inline bool have_clang19() {
	return msl_absence().empty();
}

// A function constant is declared without an initialiser in Metal, which a
// const in C++ must have: each one gets "= {}" (the value of a pipeline made
// with none set).
inline std::string with_function_constants_initialised(const std::string &text) {
	static const std::regex declaration("(\\bconstant\\b[^;={}]*\\[\\[\\s*function_constant\\s*\\(\\s*\\d+\\s*\\)\\s*\\]\\])\\s*;");
	return std::regex_replace(text, declaration, "$1 = {};");
}

inline std::string msl_command() {
	return test_tools::shell_quote(clang19_path()) + " -x c++ -std=c++17 -fsyntax-only -I " + test_tools::shell_quote(model_folder()) +
		" -Xclang -cl-single-precision-constant -flax-vector-conversions=none -Werror=missing-variable-declarations"
		" -Werror=shift-count-negative -Werror=shift-count-overflow {in} && touch {out}";
}

// clang's verdict on an MSL text: empty when it takes it, otherwise its error
// lines (k.metal:<line>:<column>: error: ..., or an error in the model, which
// a call of the text's caused), trimmed; all it said when it said no error line
inline std::string check_msl(const std::string &text) {
	if (!have_clang19()) return msl_absence();
	const std::string said = cuda_test::compile_text(msl_command(), with_function_constants_initialised(text), "k.metal", "clang++-19");
	if (said.empty() || test_tools::is_timeout(said)) return said;
	std::istringstream lines(said);
	std::string ret;
	for (std::string line; std::getline(lines, line);) {
		if (line.find(": error: ") == std::string::npos) continue;
		while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
		ret += line + "\n";
	}
	return ret.empty() ? said : ret;
}

// The verdict on each text, in order. A clang run costs little, but the
// tests check dozens of texts: they run side by side, each its own run, on a
// few threads.
inline std::vector<std::string> check_msl_texts(const std::vector<std::string> &texts) {
	std::vector<std::string> ret(texts.size());
	std::atomic<size_t> next{0};
	auto worker = [&]() {
		for (size_t i = next++; i < texts.size(); i = next++) ret[i] = check_msl(texts[i]);
	};
	std::vector<std::thread> threads;
	for (size_t k = std::min<size_t>(4, texts.size()); k > 1; k--) threads.emplace_back(worker);
	worker();
	for (std::thread &thread : threads) thread.join();
	return ret;
}

} // namespace msl_test
