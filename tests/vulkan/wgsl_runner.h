// Runs WGSL compute shaders on the CPU Vulkan device, through the WebGPU
// implementation of the npm package `webgpu` (tests/support/wgsl_run.mjs), so
// that a test can compare what a WGSL text leaves in its buffers with what the
// SPIR-V module it came from leaves (compute_runner.h) on the same inputs.
//
// The implementation takes the CPU driver only through the driver of
// tests/support/lavapipe_for_webgpu.c, which tests/CMakeLists.txt builds: the
// runner writes a driver manifest naming it, and gives node that manifest
// alone. One node process runs a whole list of jobs (it takes a while to
// start); a job that crashes the process or runs past the time allowed fails
// alone, and the next process goes on after it.
//
// Buffer i of a job is at @group(0) @binding(i), a storage buffer
// (var<storage, read_write>) unless the job names it a uniform buffer
// (var<uniform>); push constants, when a job has some, are a uniform buffer
// at the binding after the last buffer. The bind group layout is made of
// that list, not of the text. Lines of the text that begin with "#pragma "
// are left out.
#pragma once

#include "support/tools.h"
#include "vulkan/compute_runner.h"

#include <glob.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace wgsl_run {

struct Job {
	std::string text;
	std::string entry = "main";
	uint32_t groups[3] = {1, 1, 1};
	std::vector<std::vector<uint8_t>> buffers;
	std::vector<uint32_t> uniform_bindings;
	std::vector<uint8_t> push_constants; // empty when the shader reads none
};

struct Outcome {
	bool ok = false;
	// where it failed: "compile" (the implementation refuses the text),
	// "pipeline", "run", or "runner" (the process gave no verdict)
	std::string stage;
	std::string error;
	std::vector<std::vector<uint8_t>> buffers; // every buffer after the run, push constants last
};

// the folder of the package's node_modules, the runner, and the driver
inline std::string packages() {
	return VEXA_WGSL_CHECKER;
}

inline std::string script() {
	return VEXA_WGSL_RUN_SCRIPT;
}

inline std::string driver_module() {
	return VEXA_LAVAPIPE_FOR_WEBGPU;
}

// The library of the CPU driver, as its manifest in the usual places names
// it; empty when there is none.
inline std::string lavapipe_library() {
	const char *const patterns[] = {
		"/usr/share/vulkan/icd.d/lvp_icd*.json",
		"/usr/local/share/vulkan/icd.d/lvp_icd*.json",
		"/etc/vulkan/icd.d/lvp_icd*.json",
	};
	for (const char *pattern : patterns) {
		glob_t found;
		std::vector<std::string> paths;
		if (glob(pattern, 0, nullptr, &found) == 0) paths.assign(found.gl_pathv, found.gl_pathv + found.gl_pathc);
		globfree(&found);
		for (const std::string &path : paths) {
			const std::string text = test_tools::read_text(path);
			size_t key = text.find("\"library_path\"");
			size_t open = key == std::string::npos ? key : text.find('"', text.find(':', key) + 1);
			size_t close = open == std::string::npos ? open : text.find('"', open + 1);
			if (close != std::string::npos) return text.substr(open + 1, close - open - 1);
		}
	}
	return std::string();
}

// why WGSL shaders can't run here; empty when they can
inline std::string absence() {
	if (!test_tools::have_tool("node")) return "node is not installed";
	const std::string package = packages() + "/node_modules/webgpu/index.js";
	if (access(package.c_str(), R_OK) != 0) {
		return package + " is missing (scripts/test.sh installs it: npm install --prefix " + packages() + " webgpu@0.6.2)";
	}
	if (driver_module().empty()) return "the driver for the WebGPU implementation was not built (no Vulkan headers)";
	if (access(driver_module().c_str(), R_OK) != 0) return driver_module() + " is missing";
	if (lavapipe_library().empty()) return "no manifest of the CPU Vulkan driver (mesa-vulkan-drivers has it)";
	return std::string();
}

namespace detail {

inline void write_bytes(const std::string &path, const std::vector<uint8_t> &bytes) {
	std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

inline std::vector<uint8_t> read_bytes(const std::string &path) {
	const std::string text = test_tools::read_text(path);
	return std::vector<uint8_t>(text.begin(), text.end());
}

} // namespace detail

// Runs every job, in order, and returns the outcome of each. `seconds` is
// the time a job may take on an idle machine before its process is given up
// on, scaled for a loaded one (test_tools::scaled_seconds).
inline std::vector<Outcome> run(const std::vector<Job> &jobs, unsigned idle_seconds = 60) {
	const unsigned seconds = test_tools::scaled_seconds(idle_seconds);
	std::vector<Outcome> ret(jobs.size());
	if (jobs.empty()) return ret;
	char name[] = "/tmp/vexa_wgsl_run_XXXXXX";
	if (mkdtemp(name) == nullptr) {
		for (Outcome &o : ret) o = {false, "runner", "can't make a temporary folder", {}};
		return ret;
	}
	const std::string dir = name;
	std::vector<std::string> made;
	auto file = [&](const std::string &leaf) {
		made.push_back(dir + "/" + leaf);
		return made.back();
	};
	// the jobs, each text and buffer in a file of its own (the folder's name
	// has nothing that JSON would have to escape)
	std::vector<std::vector<std::string>> outs(jobs.size());
	std::string list = "[\n";
	for (size_t j = 0; j < jobs.size(); j++) {
		const Job &job = jobs[j];
		const std::string prefix = "job" + std::to_string(j);
		const std::string code = file(prefix + ".wgsl");
		std::ofstream(code) << job.text;
		std::vector<std::vector<uint8_t>> buffers = job.buffers;
		if (!job.push_constants.empty()) buffers.push_back(job.push_constants);
		std::string entries;
		for (size_t b = 0; b < buffers.size(); b++) {
			const std::string in = file(prefix + ".b" + std::to_string(b) + ".in");
			outs[j].push_back(file(prefix + ".b" + std::to_string(b) + ".out"));
			detail::write_bytes(in, buffers[b]);
			bool uniform = b == job.buffers.size() ||
				std::find(job.uniform_bindings.begin(), job.uniform_bindings.end(), uint32_t(b)) != job.uniform_bindings.end();
			entries += std::string(b ? ", " : "") + "{\"binding\": " + std::to_string(b) + ", \"type\": \"" + (uniform ? "uniform" : "storage") +
				"\", \"in\": \"" + in + "\", \"out\": \"" + outs[j].back() + "\"}";
		}
		// the entry point's name is an identifier
		list += std::string(j ? ",\n" : "") + "{\"code\": \"" + code + "\", \"entry\": \"" + job.entry + "\", \"groups\": [" +
			std::to_string(job.groups[0]) + ", " + std::to_string(job.groups[1]) + ", " + std::to_string(job.groups[2]) +
			"], \"buffers\": [" + entries + "]}";
	}
	list += "\n]\n";
	const std::string jobs_file = file("jobs.json");
	std::ofstream(jobs_file) << list;
	const std::string manifest = file("driver.json");
	std::ofstream(manifest) << "{\"file_format_version\": \"1.0.0\", \"ICD\": {\"library_path\": \"" << driver_module()
							<< "\", \"api_version\": \"1.1.0\"}}\n";
	const std::string results = file("results.txt");
	const std::string limit = test_tools::have_tool("timeout") ? "timeout " + std::to_string(seconds * jobs.size() + 60) + " " : "";
	const std::string environment = "VK_ICD_FILENAMES=" + manifest + " VK_DRIVER_FILES=" + manifest +
		" VEXA_LAVAPIPE_LIBRARY=" + test_tools::shell_quote(lavapipe_library()) + " ";

	std::vector<bool> done(jobs.size(), false);
	size_t from = 0;
	while (from < jobs.size()) {
		std::remove(results.c_str());
		int status = -1;
		const std::string output = test_tools::capture(environment + limit + "node " + test_tools::shell_quote(script()) +
				" --packages " + test_tools::shell_quote(packages()) + " --limit " + std::to_string(seconds) + " --from " +
				std::to_string(from) + " " + jobs_file + " " + results,
			&status);
		std::istringstream lines(test_tools::read_text(results));
		std::string line;
		size_t started = jobs.size();
		while (std::getline(lines, line)) {
			std::istringstream words(line);
			std::string what, stage;
			size_t j = jobs.size();
			words >> what >> j >> stage;
			if (j >= jobs.size()) continue;
			if (what == "start") started = j;
			if (what != "done") continue;
			done[j] = true;
			Outcome &o = ret[j];
			o.ok = stage == "ok";
			if (!o.ok) {
				o.stage = stage;
				std::getline(words, o.error);
				if (!o.error.empty() && o.error[0] == ' ') o.error.erase(0, 1);
				continue;
			}
			for (const std::string &out : outs[j]) o.buffers.push_back(detail::read_bytes(out));
		}
		// the end of the output says why a process stopped
		const std::string tail = output.size() > 2000 ? "..." + output.substr(output.size() - 2000) : output;
		size_t next = from;
		while (next < jobs.size() && done[next]) next++;
		if (next == jobs.size()) break;
		if (started < jobs.size() && !done[started]) {
			// the job that stopped the process
			ret[started] = {false, "runner", "the runner stopped on it (exit " + std::to_string(status) + "):\n" + tail, {}};
			done[started] = true;
			from = started + 1;
		} else if (next > from) {
			// it stopped between two jobs: the next process goes on
			from = next;
		} else {
			// it started none: the runner can't run here
			for (size_t j = next; j < jobs.size(); j++) ret[j] = {false, "runner", "the runner (exit " + std::to_string(status) + ") gave no verdict:\n" + tail, {}};
			break;
		}
	}
	for (const std::string &path : made) std::remove(path.c_str());
	rmdir(dir.c_str());
	return ret;
}

} // namespace wgsl_run
