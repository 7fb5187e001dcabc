// What the tests of the CUDA and HIP output share to judge a written text:
// NVIDIA's nvcc compiles a CUDA text to a cubin for sm_75 (through ptxas, so
// inline PTX is judged too), and Debian's hipcc compiles a HIP text for
// gfx900, device code only, with hip/hip_runtime.h included ahead of it (the
// text has no include line of its own). Each text goes to a temporary file
// of its own, one compiler run per text, under a time limit so that a hang
// fails rather than blocks. Without the compiler the tests skip, saying why:
// scripts/test.sh installs hipcc when it can; nvcc comes with the CUDA toolkit.
#pragma once

#include "support/tools.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <utility>

#ifndef VEXA_NVCC
#define VEXA_NVCC ""
#endif

namespace cuda_test {

// the longest complaint kept of a compiler's output: its head, where the
// first error is, and a note of how much was left out
constexpr size_t max_complaint = 4000;
constexpr const char *time_limit = "60";

inline bool executable(const std::string &path) {
	return !path.empty() && access(path.c_str(), X_OK) == 0;
}

// the nvcc the tests run: the one CMake found when it configured the build,
// else the first of the PATH's, $CUDA_HOME/bin's and /usr/local/cuda/bin's;
// empty when there is none
inline const std::string &nvcc_path() {
	static const std::string path = [] {
		if (executable(VEXA_NVCC)) return std::string(VEXA_NVCC);
		std::string found = test_tools::capture("command -v nvcc 2>/dev/null");
		while (!found.empty() && (found.back() == '\n' || found.back() == '\r')) found.pop_back();
		if (executable(found)) return found;
		if (const char *home = std::getenv("CUDA_HOME")) {
			if (executable(std::string(home) + "/bin/nvcc")) return std::string(home) + "/bin/nvcc";
		}
		if (executable("/usr/local/cuda/bin/nvcc")) return std::string("/usr/local/cuda/bin/nvcc");
		return std::string();
	}();
	return path;
}

// why nvcc cannot run here; empty when it can
inline std::string nvcc_absence() {
	if (nvcc_path().empty()) return "nvcc is not installed (looked on the PATH, in $CUDA_HOME/bin and in /usr/local/cuda/bin)";
	return std::string();
}

inline bool have_nvcc() {
	return nvcc_absence().empty();
}

// why hipcc cannot run here; empty when it can
inline std::string hipcc_absence() {
	if (!test_tools::have_tool("hipcc")) return "hipcc is not installed (scripts/test.sh installs it: apt-get install hipcc)";
	return std::string();
}

inline bool have_hipcc() {
	return hipcc_absence().empty();
}

// Runs a compiler over a text: `command` takes the source's path and the
// output's path in place of {in} and {out}. Empty when it exits with 0 and
// writes the output; its messages otherwise, with the source's temporary path
// as `name`, at most max_complaint bytes.
inline std::string compile_text(const std::string &command, const std::string &text, const std::string &name) {
	static const bool have_timeout = test_tools::have_tool("timeout");
	test_tools::TempFile source(name);
	test_tools::TempFile output(name + ".out");
	std::ofstream(source.path) << text;
	std::string line = command;
	for (const auto &[key, value] : {std::pair<std::string, std::string>{"{in}", source.path}, {"{out}", output.path}}) {
		size_t at = line.find(key);
		if (at != std::string::npos) line.replace(at, key.size(), test_tools::shell_quote(value));
	}
	if (have_timeout) line = std::string("timeout ") + time_limit + " " + line;
	int status = -1;
	std::string said = test_tools::capture(line, &status);
	if (status == 0 && access(output.path.c_str(), R_OK) == 0) return std::string();
	for (size_t at = said.find(source.path); at != std::string::npos; at = said.find(source.path, at + name.size()))
		said.replace(at, source.path.size(), name);
	if (said.size() > max_complaint) said = said.substr(0, max_complaint) + "\n... (" + std::to_string(said.size() - max_complaint) + " more bytes)\n";
	if (status == 124 && have_timeout) said += "stopped after " + std::string(time_limit) + " s\n";
	else if (status == 0) said += "exited with 0 but wrote no output\n";
	else if (said.empty()) said = "exited with " + std::to_string(status) + " and no message\n";
	return said;
}

// nvcc's verdict on a CUDA text: empty when it makes a cubin of it, its
// messages (naming the text k.cu) otherwise
inline std::string check_cuda(const std::string &text) {
	if (!have_nvcc()) return nvcc_absence();
	return compile_text(test_tools::shell_quote(nvcc_path()) + " -std=c++17 --cubin -arch=sm_75 {in} -o {out}", text, "k.cu");
}

// hipcc's verdict on a HIP text: empty when it makes a device object of it,
// its messages (naming the text k.hip) otherwise
inline std::string check_hip(const std::string &text) {
	if (!have_hipcc()) return hipcc_absence();
	return compile_text("hipcc --offload-arch=gfx900 -include hip/hip_runtime.h --cuda-device-only -c {in} -o {out}", text, "k.hip");
}

} // namespace cuda_test
