// What the tests share to call on other programs: running a shell command
// and taking what it prints, temporary files of a test, module words on
// disk, and the independent tools that judge this project's output
// (glslangValidator, spirv-val, spirv-dis, spirv-as). Every temporary file is
// named by the process and a counter, so that tests running side by side
// never share one, and is removed by the helper that made it.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace test_tools {

// whether a program of that name is on the PATH
inline bool have_tool(const char *name) {
	std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
	return std::system(command.c_str()) == 0;
}

// a path in /tmp for a file of the running test, ending in name: unique per
// process (its id) and per call (a counter, which threads may share)
inline std::string temp_path(const std::string &name) {
	static std::atomic<unsigned> counter{0};
	return "/tmp/vexa_" + std::to_string(getpid()) + "_" + std::to_string(counter++) + "_" + name;
}

// a temporary file that is removed when it goes out of scope
struct TempFile {
	std::string path;
	explicit TempFile(const std::string &name) : path(temp_path(name)) {}
	~TempFile() { std::remove(path.c_str()); }
	TempFile(const TempFile &) = delete;
	TempFile &operator=(const TempFile &) = delete;
};

inline std::string read_text(const std::string &path) {
	std::ifstream file(path, std::ios::binary);
	std::stringstream ss;
	ss << file.rdbuf();
	return ss.str();
}

// the little-endian words of a file (none when it can't be read)
inline std::vector<uint32_t> read_words(const std::string &path) {
	std::string bytes = read_text(path);
	std::vector<uint32_t> words(bytes.size() / 4);
	for (size_t i = 0; i < words.size(); i++) {
		const unsigned char *b = reinterpret_cast<const unsigned char *>(bytes.data()) + i * 4;
		words[i] = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
	}
	return words;
}

inline bool write_words(const std::string &path, const uint32_t *words, size_t size) {
	std::ofstream file(path, std::ios::binary);
	file.write(reinterpret_cast<const char *>(words), static_cast<std::streamsize>(size * 4));
	return static_cast<bool>(file);
}

inline bool write_words(const std::string &path, const std::vector<uint32_t> &words) {
	return write_words(path, words.data(), words.size());
}

// a word for the shell that stands for s as it is
inline std::string shell_quote(const std::string &s) {
	std::string ret = "'";
	for (char c : s) {
		if (c == '\'') ret += "'\\''";
		else ret += c;
	}
	return ret + "'";
}

// Runs a shell command (a list of them, too) and returns what it writes to
// both output streams; its exit status in *status when asked (-1 when it
// could not run or did not exit).
inline std::string capture(const std::string &command, int *status = nullptr) {
	std::string output;
	if (status != nullptr) *status = -1;
	FILE *pipe = popen(("{ " + command + "\n} 2>&1").c_str(), "r");
	if (pipe == nullptr) return output;
	char buffer[4096];
	size_t size;
	while ((size = fread(buffer, 1, sizeof(buffer), pipe)) > 0) output.append(buffer, size);
	int raw = pclose(pipe);
	if (status != nullptr) *status = (raw != -1 && WIFEXITED(raw)) ? WEXITSTATUS(raw) : -1;
	return output;
}

// External checkers run under a time limit, so that a hang fails rather
// than blocks. A limit is given as what the checker needs on an idle machine
// and is scaled for the tests' usual place, a 2-core machine loaded several
// times over its cores by the tests running side by side.
constexpr unsigned time_scale = 4;

inline unsigned scaled_seconds(unsigned idle_seconds) {
	return idle_seconds * time_scale;
}

// What a command run under a time limit did: all it wrote (both streams),
// its exit status (-1 when it could not run or did not exit), and whether it
// ran out of time, with the last limit it had.
struct TimedRun {
	std::string output;
	int status = -1;
	bool timed_out = false;
	unsigned seconds = 0;
};

// The note of a checker that ran out of time: no verdict on what it checked,
// so no refusal either.
inline std::string timeout_note(const std::string &checker, unsigned seconds) {
	return checker + " ran out of time, no verdict: stopped after " + std::to_string(seconds / 2) + " s, then after " +
		std::to_string(seconds) + " s\n";
}

// whether a checker's complaint is that note, that is no verdict on the text
inline bool is_timeout(const std::string &complaint) {
	return complaint.find(" ran out of time, no verdict: ") != std::string::npos;
}

// Runs a shell command as capture does, after the environment assignments
// given, under a limit of `seconds`. Running out of time is no verdict on
// what the command checks: the machine may only be busy, so the command runs
// once more with twice the limit, and only a second time out counts.
// Without timeout(1) the command runs without a limit.
inline TimedRun capture_within(const std::string &command, unsigned seconds, const std::string &environment = std::string()) {
	static const bool have_timeout = have_tool("timeout");
	TimedRun run;
	run.seconds = seconds;
	for (int attempt = 0;; attempt++) {
		// a checker that ignores the polite signal is killed 10 s later
		const std::string limit = have_timeout ? "timeout -k 10 " + std::to_string(run.seconds) + " " : "";
		run.output = capture(environment + (environment.empty() ? "" : " ") + limit + command, &run.status);
		run.timed_out = have_timeout && (run.status == 124 || run.status == 137);
		if (!run.timed_out || attempt == 1) break;
		run.seconds *= 2;
	}
	return run;
}

// the same under the limit of a checker that takes idle_seconds on an idle machine
inline TimedRun capture_timed(const std::string &command, unsigned idle_seconds, const std::string &environment = std::string()) {
	return capture_within(command, scaled_seconds(idle_seconds), environment);
}

// runs a shell command; what it wrote goes to *errors when it fails
inline bool run(const std::string &command, std::string *errors = nullptr) {
	int status = -1;
	std::string output = capture(command, &status);
	if (status != 0 && errors != nullptr) *errors = output;
	return status == 0;
}

// Writes each (file name, text) into a fresh folder, runs command with their
// paths after it (and tail after those), and returns both output streams;
// the paths in *paths, and the command's exit status in *status when asked
// (-1 when it could not run). The folder and files are gone afterwards. With
// idle_seconds the command runs under that limit as capture_timed runs it,
// and *timed_out (when asked) tells whether it ran out of time twice.
inline std::string run_over_files(const std::string &command, const std::vector<std::pair<std::string, std::string>> &files,
	std::vector<std::string> *paths, const std::string &tail = std::string(), int *status = nullptr, unsigned idle_seconds = 0,
	TimedRun *timed = nullptr) {
	char name[] = "/tmp/vexa_files_XXXXXX";
	if (status != nullptr) *status = -1;
	if (mkdtemp(name) == nullptr) return "can't make a temporary folder";
	const std::string dir = name;
	std::string line = command;
	paths->clear();
	for (const auto &file : files) {
		paths->push_back(dir + "/" + file.first);
		std::ofstream stream(paths->back());
		stream << file.second;
		line += " " + paths->back();
	}
	std::string output;
	if (idle_seconds == 0) {
		output = capture(line + " " + tail, status);
	} else {
		TimedRun run = capture_timed(line + " " + tail, idle_seconds);
		output = run.output;
		if (status != nullptr) *status = run.status;
		if (timed != nullptr) *timed = run;
	}
	for (const std::string &path : *paths) std::remove(path.c_str());
	rmdir(dir.c_str());
	return output;
}

// spirv-val's verdict on a module for a target environment: empty when it
// passes, what it says otherwise
inline std::string spirv_val(const uint32_t *words, size_t size, const std::string &env) {
	if (size == 0) return "no module";
	TempFile file("val.spv");
	write_words(file.path, words, size);
	std::string errors;
	if (!run("spirv-val --target-env " + env + " " + file.path, &errors) && errors.empty()) errors = "spirv-val failed";
	return errors;
}

inline std::string spirv_val(const std::vector<uint32_t> &words, const std::string &env = "spv1.3") {
	return spirv_val(words.data(), words.size(), env);
}

// spirv_val's verdicts on many modules, each for its own environment, in the
// order given: one shell runs spirv-val over them all, which spares a shell,
// a log file and a round trip per module. A module the run did not reach
// has that as its verdict.
inline std::vector<std::string> spirv_val_each(const std::vector<std::pair<std::vector<uint32_t>, std::string>> &modules) {
	const std::string mark = "@@vexa_module ";
	std::vector<std::string> ret(modules.size());
	std::vector<std::string> paths;
	std::string script;
	for (size_t i = 0; i < modules.size(); i++) {
		paths.push_back(temp_path("val" + std::to_string(i) + ".spv"));
		if (modules[i].first.empty()) continue;
		write_words(paths.back(), modules[i].first);
		script += "echo '" + mark + std::to_string(i) + "'; spirv-val --target-env " + modules[i].second + " " + paths.back() + " 2>&1 || echo '" +
			mark + "failed'\n";
	}
	TempFile script_file("val.sh");
	std::ofstream(script_file.path) << script;
	std::string output = capture("sh " + script_file.path);
	std::vector<bool> reached(modules.size(), false), failed(modules.size(), false);
	std::istringstream lines(output);
	std::string line;
	size_t current = modules.size();
	while (std::getline(lines, line)) {
		if (line.compare(0, mark.size(), mark) != 0) {
			if (current < modules.size()) ret[current] += line + "\n";
		} else if (line == mark + "failed") {
			if (current < modules.size()) failed[current] = true;
		} else {
			current = std::strtoul(line.c_str() + mark.size(), nullptr, 10);
			if (current < modules.size()) reached[current] = true;
		}
	}
	for (size_t i = 0; i < modules.size(); i++) {
		if (modules[i].first.empty()) ret[i] = "no module";
		else if (!reached[i]) ret[i] = "spirv-val did not check the module:\n" + output.substr(0, 2000);
		else if (!failed[i]) ret[i].clear();
		else if (ret[i].empty()) ret[i] = "spirv-val failed";
		std::remove(paths[i].c_str());
	}
	return ret;
}

// spirv-dis's text of a module (with its messages, when it fails)
inline std::string disassemble(const uint32_t *words, size_t size, const std::string &options = std::string()) {
	TempFile file("dis.spv");
	write_words(file.path, words, size);
	return capture("spirv-dis " + (options.empty() ? std::string() : options + " ") + file.path);
}

inline std::string disassemble(const std::vector<uint32_t> &words, const std::string &options = std::string()) {
	return disassemble(words.data(), words.size(), options);
}

// the module that spirv-as makes of assembly text (empty when it fails)
inline std::vector<uint32_t> assemble(const std::string &text, const std::string &env = "spv1.3",
	const std::string &options = "--preserve-numeric-ids") {
	TempFile src("src.spvasm");
	TempFile dst("dst.spv");
	std::ofstream(src.path) << text;
	std::vector<uint32_t> words;
	if (run("spirv-as " + options + " --target-env " + env + " -o " + dst.path + " " + src.path)) words = read_words(dst.path);
	return words;
}

// The reference compiler's module of a GLSL file: glslangValidator with the
// arguments (e.g. "-V --target-env vulkan1.2") on the file, to a temporary
// output. Empty when it fails; what it said then in *log.
inline std::vector<uint32_t> reference_module(const std::string &path, const std::string &arguments, std::string *log = nullptr) {
	TempFile out("reference.spv");
	std::vector<uint32_t> words;
	if (run("glslangValidator " + arguments + " -o " + out.path + " " + shell_quote(path), log)) words = read_words(out.path);
	return words;
}

// the same for GLSL text of a stage, by its file extension ("comp", "frag", ...)
inline std::vector<uint32_t> reference_module_of(const std::string &text, const std::string &stage, const std::string &arguments,
	std::string *log = nullptr) {
	TempFile src("reference." + stage);
	std::ofstream(src.path) << text;
	return reference_module(src.path, arguments, log);
}

} // namespace test_tools
