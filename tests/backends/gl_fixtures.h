// The checks of an OpenGL SPIR-V module that the tests of the GL output share:
// what spirv-val's OpenGL rules let pass though OpenGL has it not (the form
// check), spirv-val itself, the OpenGL driver when the runner is built, and an
// independent path back through GLSL (spirv-cross, then the reference
// compiler's OpenGL front end, which refuses push constants). The rewrite is
// run in the test's own process.
#pragma once

#include "backends/backend_fixtures.h"
#include "log_capture.h"
#include "shader/ShaderSpirv.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace gl_test {

using backend_test::have_tool;
using test_tools::TempFile;

// What a module holds that OpenGL has not, though spirv-val's OpenGL rules
// let it pass: a version other than 1.0, a stage other than the six classic
// ones, sampler types, push-constant or storage-buffer pointers and
// variables, a descriptor set other than 0, the Vulkan vertex and instance
// indices. Empty when there is none.
inline std::string form_issue(const std::vector<uint32_t> &words) {
	if (words.size() < 5) return "too short";
	if (words[1] != 0x00010000u) return "version " + std::to_string(words[1]);
	for (size_t at = 5; at < words.size();) {
		uint32_t size = words[at] >> 16, op = words[at] & 0xffffu;
		if (size == 0 || at + size > words.size()) return "bad word count";
		auto word = [&](uint32_t k) { return k < size ? words[at + k] : ~0u; };
		if (op == 15 && word(1) > 5) return "execution model " + std::to_string(word(1));
		if (op == 26) return "OpTypeSampler";
		if (op == 32 && (word(2) == 9 || word(2) == 12)) return "pointer of storage class " + std::to_string(word(2));
		if (op == 59 && (word(3) == 9 || word(3) == 12)) return "variable of storage class " + std::to_string(word(3));
		if (op == 71 && word(2) == 34 && word(3) != 0) return "DescriptorSet " + std::to_string(word(3));
		if (op == 71 && word(2) == 11 && (word(3) == 42 || word(3) == 43)) return "BuiltIn " + std::to_string(word(3));
		at += size;
	}
	return std::string();
}

// the runner that asks the OpenGL driver to take a module, when it is built
inline std::string gl_check_program() {
#ifdef VEXA_GL_CHECK
	return VEXA_GL_CHECK;
#else
	return std::string();
#endif
}

// the name of a module's last entry point
inline std::string entry_name(const std::vector<uint32_t> &words) {
	std::string name;
	for (size_t at = 5; at < words.size();) {
		uint32_t size = words[at] >> 16;
		if (size == 0 || at + size > words.size()) break;
		if ((words[at] & 0xffffu) == 15 && size > 3) {
			name.clear();
			for (size_t k = at + 3; k < at + size; k++) {
				for (uint32_t b = 0; b < 4; b++) {
					char c = static_cast<char>((words[k] >> (8 * b)) & 0xffu);
					if (c == 0) {
						k = at + size;
						break;
					}
					name += c;
				}
			}
		}
		at += size;
	}
	return name;
}

// whether the driver refuses a module as it is (a 1 from the runner; 77, no
// driver here, is no refusal)
inline std::string driver_complaint(const std::vector<uint32_t> &words, const std::string &stage) {
	std::string runner = gl_check_program();
	if (runner.empty()) return std::string();
	TempFile module("driver.spv");
	test_tools::write_words(module.path, words);
	int status = 0;
	std::string said = test_tools::capture(runner + " -S " + stage + " -e " + test_tools::shell_quote(entry_name(words)) + " " + module.path, &status);
	return (status == 0 || status == 77) ? std::string() : said.empty() ? std::string("refused") : said;
}

// The path back through GLSL: spirv-cross, then the reference compiler's
// OpenGL front end. It is not held against a module where spirv-cross cannot
// name a built-in ("gl_BuiltIn_").
inline std::string cross_complaint(const std::vector<uint32_t> &words, const std::string &stage) {
	if (!have_tool("spirv-cross")) return std::string();
	TempFile module("cross.spv");
	test_tools::write_words(module.path, words);
	TempFile text("cross." + stage);
	std::string errors;
	std::string entry = test_tools::shell_quote(entry_name(words));
	if (!test_tools::run("spirv-cross --version 450 --no-es --entry " + entry + " --stage " + stage + " " + module.path + " --output " + text.path,
			&errors)) {
		return "spirv-cross: " + errors;
	}
	std::string glsl = test_tools::read_text(text.path);
	// its module to a file of the test's own, not to <stage>.spv in the working directory
	TempFile compiled("cross.spv");
	if (glsl.find("gl_BuiltIn_") == std::string::npos &&
		!test_tools::run("glslangValidator -G -S " + stage + " -o " + compiled.path + " " + text.path, &errors)) {
		return "glslangValidator -G: " + errors + glsl;
	}
	return std::string();
}

// Every check of a written module, for a stage by its extension: empty when
// all take it, else what the first that refuses says, beginning with the
// check's name ("form:", "spirv-val:", "driver:", ...). With the module's
// input, the driver and the path through GLSL are held against the output
// only where they take the input: what they refuse of a valid input (a
// constant index past an array, a crash of the driver on a shape of control
// flow) is theirs, not the rewrite's. A test that runs the module on the
// driver anyway leaves the driver out (`driver` false).
// the last of check_gl_module's checks: the path back through GLSL
inline std::string cross_verdict(const std::vector<uint32_t> &words, const std::string &stage, const std::vector<uint32_t> *input) {
	std::string cross = cross_complaint(words, stage);
	if (!cross.empty() && (input == nullptr || cross_complaint(*input, stage).empty())) return cross;
	return std::string();
}

inline std::string check_gl_module(const std::vector<uint32_t> &words, const std::string &stage, const std::vector<uint32_t> *input = nullptr,
	bool driver = true) {
	std::string issue = form_issue(words);
	if (!issue.empty()) return "form: " + issue;
	std::string val = test_tools::spirv_val(words, "opengl4.5");
	if (!val.empty()) return "spirv-val: " + val;
	std::string refused = driver ? driver_complaint(words, stage) : std::string();
	if (!refused.empty() && (input == nullptr || driver_complaint(*input, stage).empty())) return "driver: " + refused;
	return cross_verdict(words, stage, input);
}

// a module to check as check_gl_module checks it, with its input when it has one
struct GLModule {
	std::vector<uint32_t> words;
	std::string stage;
	const std::vector<uint32_t> *input = nullptr;
};

// Whether the driver takes each module of `which` as a run of the runner of
// its own would: one run takes all the modules of a stage and entry point.
// A module that such a run refuses, or does not settle (a run that stops
// short), is false, to be asked about alone.
inline std::vector<bool> driver_takes_each(const std::vector<GLModule> &modules, const std::vector<size_t> &which) {
	std::vector<bool> ret(modules.size(), false);
	const std::string runner = gl_check_program();
	std::map<std::pair<std::string, std::string>, std::vector<size_t>> groups;
	for (size_t i : which) groups[{modules[i].stage, entry_name(modules[i].words)}].push_back(i);
	for (const auto &[key, members] : groups) {
		if (runner.empty()) {
			for (size_t i : members) ret[i] = true;
			continue;
		}
		std::vector<std::unique_ptr<TempFile>> files;
		std::string command = runner + " -S " + key.first + " -e " + test_tools::shell_quote(key.second);
		for (size_t i : members) {
			files.push_back(std::make_unique<TempFile>("driver" + std::to_string(i) + ".spv"));
			test_tools::write_words(files.back()->path, modules[i].words);
			command += " " + files.back()->path;
		}
		int status = 0;
		const std::string said = test_tools::capture(command, &status);
		if (status == 0 || status == 77) {
			for (size_t i : members) ret[i] = true;
		} else if (status == 1) {
			// the report names each module it refuses on a line of its own
			std::set<std::string> refused;
			std::istringstream lines(said);
			for (std::string line; std::getline(lines, line);) refused.insert(line);
			for (size_t k = 0; k < members.size(); k++) ret[members[k]] = refused.count(files[k]->path) == 0;
		}
	}
	return ret;
}

// check_gl_module's verdict on each module, with its driver: spirv-val and
// the driver run over many modules at once, and a module that either
// refuses goes through check_gl_module alone, for that verdict in full
inline std::vector<std::string> check_gl_modules(const std::vector<GLModule> &modules) {
	std::vector<std::string> ret(modules.size());
	std::vector<std::pair<std::vector<uint32_t>, std::string>> val;
	std::vector<size_t> formed;
	for (size_t i = 0; i < modules.size(); i++) {
		const std::string issue = form_issue(modules[i].words);
		if (!issue.empty()) {
			ret[i] = "form: " + issue;
			continue;
		}
		formed.push_back(i);
		val.push_back({modules[i].words, "opengl4.5"});
	}
	const std::vector<std::string> val_verdicts = test_tools::spirv_val_each(val);
	std::vector<size_t> valid;
	for (size_t k = 0; k < formed.size(); k++) {
		if (val_verdicts[k].empty()) valid.push_back(formed[k]);
	}
	const std::vector<bool> taken = driver_takes_each(modules, valid);
	std::vector<bool> clean(modules.size(), false);
	for (size_t i : valid) clean[i] = taken[i];
	backend_test::parallel_for(formed.size(), [&](size_t k) {
		const GLModule &m = modules[formed[k]];
		ret[formed[k]] = clean[formed[k]] ? cross_verdict(m.words, m.stage, m.input) : check_gl_module(m.words, m.stage, m.input);
	});
	return ret;
}

// What the rewrite made of a module: whether it took it, the new words, the
// pragma lines and the errors it logged.
struct Rewritten {
	bool ok = false;
	std::vector<uint32_t> words;
	std::string pragmas;
	std::string errors;
};

inline Rewritten rewrite(const std::vector<uint32_t> &module, const Vexa::BindingOffsets *offsets = nullptr) {
	Rewritten ret;
	std::unique_ptr<Vexa::ShaderSpirv> object(Vexa::ShaderSpirv::get("GL_SPV"));
	if (!object) {
		ret.errors = "no GL_SPV format";
		return ret;
	}
	if (offsets) object->setBindingOffsets(*offsets);
	LogCapture log;
	Vexa::Array<uint32_t> words;
	for (uint32_t word : module) words.append(word);
	ret.ok = object->load(words);
	if (ret.ok) {
		const Vexa::Array<uint32_t> &out = object->getOpcodes();
		ret.words.assign(out.get(), out.get() + out.size());
		Vexa::String text;
		ret.ok = object->get_source(text);
		ret.pragmas = text.get();
	}
	ret.errors = log.text(Vexa::Log::Error);
	return ret;
}

inline bool have_tools() {
	return have_tool("glslangValidator") && have_tool("spirv-dis") && have_tool("spirv-as") && have_tool("spirv-val");
}

} // namespace gl_test
