// What the tests of the CUDA and HIP output share to judge a written text:
// NVIDIA's nvcc compiles a CUDA text to a cubin for sm_75 (through ptxas, so
// inline PTX is judged too), and Debian's hipcc compiles a HIP text for
// gfx900, device code only, with hip/hip_runtime.h included ahead of it (the
// text has no include line of its own). Each text goes to a temporary file
// of its own, one compiler run per text, under a time limit so that a hang
// fails rather than blocks. Without the compiler the tests skip, saying why:
// scripts/test.sh installs hipcc when it can; nvcc comes with the CUDA toolkit.
//
// Many texts can also be judged together (check_cuda_texts, check_hip_texts):
// a compiler run costs far more than the text it compiles, so texts share
// runs, and each still gets the verdict that its own run would give.
#pragma once

#include "support/tools.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#ifndef VEXA_NVCC
#define VEXA_NVCC ""
#endif

namespace cuda_test {

// the longest complaint kept of a compiler's output: its head, where the
// first error is, and a note of how much was left out
constexpr size_t max_complaint = 4000;
// the seconds a compiler run of one text takes at most on an idle machine
// (test_tools::capture_timed scales it for a loaded one)
constexpr unsigned time_limit = 60;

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

// Removes a file, or a folder with all that is in it (a link is removed, not
// followed).
inline void remove_tree(const std::string &path) {
	struct stat info;
	if (lstat(path.c_str(), &info) != 0) return;
	if (!S_ISDIR(info.st_mode)) {
		std::remove(path.c_str());
		return;
	}
	if (DIR *dir = opendir(path.c_str())) {
		while (dirent *entry = readdir(dir)) {
			const std::string name = entry->d_name;
			if (name != "." && name != "..") remove_tree(path + "/" + name);
		}
		closedir(dir);
	}
	rmdir(path.c_str());
}

// A temporary folder that is removed, with all that is in it, when it goes
// out of scope: a compiler's temporary files go there (hipcc leaves a folder
// behind for every text it compiles), and nvcc's intermediate files where
// they are to be kept.
struct TempFolder {
	std::string path;
	TempFolder() {
		char name[] = "/tmp/vexa_compiler_XXXXXX";
		if (mkdtemp(name) != nullptr) path = name;
	}
	~TempFolder() {
		if (!path.empty()) remove_tree(path);
	}
	TempFolder(const TempFolder &) = delete;
	TempFolder &operator=(const TempFolder &) = delete;
};

// Runs a compiler over a text: `command` takes the source's path and the
// output's path in place of {in} and {out}, and `idle_seconds` is the time it
// needs at most on an idle machine (test_tools::capture_timed); its temporary
// files go to a folder of its own ($TMPDIR). True when it exits with 0 and
// writes the output; *said is all that it printed, with the source's
// temporary path as `name`, and *status its exit status. *timed_out is the
// last limit, in seconds, of a run that ran out of time twice, else 0.
inline bool run_compiler(const std::string &command, const std::string &text, const std::string &name, unsigned idle_seconds,
	std::string *said, int *status, unsigned *timed_out) {
	test_tools::TempFile source(name);
	test_tools::TempFile output(name + ".out");
	std::ofstream(source.path) << text;
	std::string line = command;
	for (const auto &[key, value] : {std::pair<std::string, std::string>{"{in}", source.path}, {"{out}", output.path}}) {
		size_t at = line.find(key);
		if (at != std::string::npos) line.replace(at, key.size(), test_tools::shell_quote(value));
	}
	TempFolder scratch;
	const std::string environment = scratch.path.empty() ? std::string() : "TMPDIR=" + test_tools::shell_quote(scratch.path);
	const test_tools::TimedRun run = test_tools::capture_timed(line, idle_seconds, environment);
	*status = run.status;
	*said = run.output;
	*timed_out = run.timed_out ? run.seconds : 0;
	if (*status == 0 && access(output.path.c_str(), R_OK) == 0) return true;
	for (size_t at = said->find(source.path); at != std::string::npos; at = said->find(source.path, at + name.size()))
		said->replace(at, source.path.size(), name);
	return false;
}

// Runs a compiler over a text as run_compiler does, under time_limit. Empty
// when it exits with 0 and writes the output; its messages otherwise, with
// the source's temporary path as `name`, at most max_complaint bytes. A run
// that ran out of time twice is no refusal: its complaint is only the note
// of that (test_tools::timeout_note), naming the checker.
inline std::string compile_text(const std::string &command, const std::string &text, const std::string &name,
	const std::string &checker = "the compiler") {
	std::string said;
	int status = -1;
	unsigned timed_out = 0;
	if (run_compiler(command, text, name, time_limit, &said, &status, &timed_out)) return std::string();
	if (timed_out != 0) return test_tools::timeout_note(checker, timed_out);
	if (said.size() > max_complaint) said = said.substr(0, max_complaint) + "\n... (" + std::to_string(said.size() - max_complaint) + " more bytes)\n";
	if (status == 0) said += "exited with 0 but wrote no output\n";
	else if (said.empty()) said = "exited with " + std::to_string(status) + " and no message\n";
	return said;
}

// the commands of the two checkers
inline std::string cuda_command() {
	return test_tools::shell_quote(nvcc_path()) + " -std=c++17 --cubin -arch=sm_75 {in} -o {out}";
}

inline std::string hip_command() {
	return "hipcc --offload-arch=gfx900 -include hip/hip_runtime.h --cuda-device-only -c {in} -o {out}";
}

// nvcc's verdict on a CUDA text: empty when it makes a cubin of it, its
// messages (naming the text k.cu) otherwise
inline std::string check_cuda(const std::string &text) {
	if (!have_nvcc()) return nvcc_absence();
	return compile_text(cuda_command(), text, "k.cu", "nvcc");
}

// hipcc's verdict on a HIP text: empty when it makes a device object of it,
// its messages (naming the text k.hip) otherwise
inline std::string check_hip(const std::string &text) {
	if (!have_hipcc()) return hipcc_absence();
	return compile_text(hip_command(), text, "k.hip", "hipcc");
}

// What a shared run has to keep apart of a text. Its head, the lines up to
// its last include line but for blank and comment lines, goes ahead of every
// text, so that texts share a run only with texts of the same head; the
// body is the rest, with the head's lines left empty, so that every line
// keeps its number. Beside them, the macros the body defines and the names
// of the kernels, whose C linkage would make the same name in two texts one
// function.
struct TextParts {
	std::string head;
	std::string body;
	std::vector<std::string> macros;
	std::vector<std::string> kernels;
};

// the name of each function declared __global__: the first name before an
// opening parenthesis after the word, passing over attributes such as
// __launch_bounds__(64), which begin with two underscores
inline std::vector<std::string> kernel_names(const std::string &text) {
	static const std::regex global("\\b__global__\\b");
	std::vector<std::string> ret;
	for (auto it = std::sregex_iterator(text.begin(), text.end(), global); it != std::sregex_iterator(); ++it) {
		size_t at = static_cast<size_t>(it->position() + it->length());
		while (at < text.size()) {
			size_t open = text.find_first_of("(;{", at);
			if (open == std::string::npos || text[open] != '(') break;
			size_t end = open;
			while (end > at && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\n')) end--;
			size_t begin = end;
			while (begin > at && (std::isalnum(static_cast<unsigned char>(text[begin - 1])) || text[begin - 1] == '_')) begin--;
			std::string name = text.substr(begin, end - begin);
			if (name.compare(0, 2, "__") != 0) {
				if (!name.empty() && std::find(ret.begin(), ret.end(), name) == ret.end()) ret.push_back(name);
				break;
			}
			int depth = 0;
			for (at = open; at < text.size(); at++) {
				if (text[at] == '(') depth++;
				else if (text[at] == ')' && --depth == 0) break;
			}
			at++;
		}
	}
	return ret;
}

inline TextParts text_parts(const std::string &text) {
	static const std::regex include("[ \t]*#[ \t]*include\\b.*");
	static const std::regex aside("[ \t]*(//.*)?");
	static const std::regex define("^[ \t]*#[ \t]*define[ \t]+([A-Za-z_][A-Za-z0-9_]*)");
	std::vector<std::string> lines;
	std::istringstream stream(text);
	size_t head = 0;
	for (std::string line; std::getline(stream, line);) {
		lines.push_back(line);
		if (std::regex_match(line, include)) head = lines.size();
	}
	TextParts ret;
	for (size_t i = 0; i < lines.size(); i++) {
		std::smatch match;
		if (i < head && !std::regex_match(lines[i], aside)) {
			ret.head += lines[i] + "\n";
			lines[i].clear();
		} else if (i >= head && std::regex_search(lines[i], match, define)) {
			ret.macros.push_back(match.str(1));
		}
		ret.body += lines[i] + "\n";
	}
	ret.kernels = kernel_names(ret.body);
	return ret;
}

// One translation unit of several texts of the same head: the head first,
// then each text k in namespace text<k>_, under the name
// t<k>.<extension> (a #line directive), with its kernels renamed
// <name>_text<k>_ around it, and the macros it defines undefined after it. So
// the compiler's errors name the text at fault by its file, or by the mark
// text<k>_ in the name of a kernel or (mangled) of a function of the text.
inline std::string merged_text(const std::vector<TextParts> &parts, const std::vector<size_t> &indices, const std::string &extension) {
	std::string ret = parts[indices[0]].head;
	for (size_t k : indices) {
		const TextParts &text = parts[k];
		const std::string number = std::to_string(k);
		for (const std::string &kernel : text.kernels) ret += "#define " + kernel + " " + kernel + "_text" + number + "_\n";
		ret += "namespace text" + number + "_ {\n#line 1 \"t" + number + "." + extension + "\"\n" + text.body + "}\n";
		for (const std::string &kernel : text.kernels) ret += "#undef " + kernel + "\n";
		for (const std::string &macro : text.macros) ret += "#undef " + macro + "\n";
	}
	return ret;
}

// the line of PTX that declares the function holding a line of a PTX file:
// the last .entry or .func line up to it
inline std::string ptx_function(const std::string &path, size_t number) {
	std::ifstream file(path);
	std::string line, ret;
	for (size_t at = 1; at <= number && std::getline(file, line); at++) {
		if (line.find(".entry") != std::string::npos || line.find(".func") != std::string::npos) ret = line;
	}
	return ret;
}

// The texts that a shared run's errors blame, by the names merged_text gives
// them: in an error line itself (nvcc's "t<k>.cu(<line>): error", clang's
// "t<k>.hip:<line>:<column>: error") or in the lines after it, up to the next
// warning (nvcc's "detected during ... at line <n> of t<k>.cu", clang's notes
// of instantiations). ptxas names a line of the PTX that nvcc kept: the
// function that holds it tells the text.
inline std::set<size_t> blamed_texts(const std::string &said) {
	static const std::regex mention("\\bt([0-9]+)\\.(?:cu|hip)\\b|text([0-9]+)_");
	static const std::regex ptx("ptxas (\\S+\\.ptx), line ([0-9]+); error");
	std::set<size_t> ret;
	std::istringstream lines(said);
	std::string line;
	bool error = false;
	while (std::getline(lines, line)) {
		std::string lower = line;
		std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
		if (lower.find("warning") != std::string::npos) error = false;
		if (lower.find("error") != std::string::npos) error = true;
		if (!error) continue;
		std::smatch match;
		if (std::regex_search(line, match, ptx)) line += " " + ptx_function(match.str(1), std::stoul(match.str(2)));
		for (auto it = std::sregex_iterator(line.begin(), line.end(), mention); it != std::sregex_iterator(); ++it) {
			ret.insert(std::stoul((*it)[1].matched ? (*it)[1].str() : (*it)[2].str()));
		}
	}
	return ret;
}

// Settles the verdicts of the texts at `indices`, which have the same head.
// A run over all of them that passes accepts them all. One that fails blames
// texts (blamed_texts): each of those is judged alone, and the rest go
// through another shared run. One that fails blaming none (a run that
// stopped, or an error that names no place) splits them in halves. A text
// alone gets its own run, the very verdict of check_cuda (check_hip).
inline void settle_texts(const std::vector<std::string> &texts, const std::vector<TextParts> &parts, std::vector<size_t> indices,
	bool hip, std::vector<std::string> &ret) {
	while (!indices.empty()) {
		if (indices.size() == 1) {
			ret[indices[0]] = hip ? check_hip(texts[indices[0]]) : check_cuda(texts[indices[0]]);
			return;
		}
		// the same commands as for one text, but for all of clang's errors
		// and nvcc's intermediate files (the PTX that ptxas names a line of)
		TempFolder kept;
		const std::string command = hip ? hip_command() + " -ferror-limit=0" : cuda_command() + " --keep --keep-dir " + test_tools::shell_quote(kept.path);
		const unsigned limit = time_limit + 10 * static_cast<unsigned>(indices.size());
		std::string said;
		int status = -1;
		unsigned timed_out = 0;
		if (run_compiler(command, merged_text(parts, indices, hip ? "hip" : "cu"), hip ? "texts.hip" : "texts.cu", limit, &said, &status, &timed_out)) {
			for (size_t k : indices) ret[k].clear();
			return;
		}
		std::set<size_t> blamed = blamed_texts(said);
		std::vector<size_t> rest;
		for (size_t k : indices) {
			if (blamed.count(k) == 0) rest.push_back(k);
			else ret[k] = hip ? check_hip(texts[k]) : check_cuda(texts[k]);
		}
		if (rest.size() == indices.size()) {
			std::vector<size_t> half(indices.begin(), indices.begin() + indices.size() / 2);
			settle_texts(texts, parts, half, hip, ret);
			rest.assign(indices.begin() + indices.size() / 2, indices.end());
		}
		indices = rest;
	}
}

// The verdict on each text, in order, that check_cuda (check_hip) would give
// it, from far fewer compiler runs where most texts pass: texts of the same
// head share runs (settle_texts). A text taken in a shared run is taken alone
// as well, since nothing of another text reaches it there: not its names
// (namespaces), its kernels (renamed), its macros (undefined) or its head
// (the same). A text refused is refused by a run of its own, with that run's
// complaint.
inline std::vector<std::string> check_texts(const std::vector<std::string> &texts, bool hip) {
	std::vector<std::string> ret(texts.size());
	const std::string absence = hip ? hipcc_absence() : nvcc_absence();
	if (!absence.empty()) {
		for (std::string &verdict : ret) verdict = absence;
		return ret;
	}
	std::vector<TextParts> parts;
	std::map<std::string, std::vector<size_t>> groups;
	for (size_t k = 0; k < texts.size(); k++) {
		parts.push_back(text_parts(texts[k]));
		groups[parts.back().head].push_back(k);
	}
	for (const auto &group : groups) settle_texts(texts, parts, group.second, hip, ret);
	return ret;
}

inline std::vector<std::string> check_cuda_texts(const std::vector<std::string> &texts) {
	return check_texts(texts, false);
}

inline std::vector<std::string> check_hip_texts(const std::vector<std::string> &texts) {
	return check_texts(texts, true);
}

} // namespace cuda_test
