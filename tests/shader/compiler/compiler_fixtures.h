// Shared helpers of the compiler tests: compiling a shader with its log,
// running a tool over shaders written to files, decoding emitted words into
// instructions, and wrapping the declarations a compiler has made (and the
// code of one function) into a small compute module that spirv-val checks.
#pragma once

#include "core/Log.h"
#include "log_capture.h"
#include "shader/compiler/Compiler.h"
#include "support/tools.h"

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

namespace compiler_test {

// a whole compilation: whether it succeeded, what it logged (and its error
// lines alone), the offset the compiler gave back, the module
struct Compiled {
	bool ok = false;
	std::string log;
	std::string errors;
	uint32_t offset = 0;
	std::vector<uint32_t> words;
};

// the flags of the compiler tests: the defaults, with the warnings of unused
// declarations left out
constexpr uint32_t TestFlags = Vexa::Compiler::DefaultFlags & ~uint32_t(Vexa::Compiler::FlagUnused);

// Compiles GLSL of a stage on the caller's compiler, which keeps its tables
// for the test to look at; offset is what the compiler is handed in its
// offset, to tell whether it was left alone.
inline Compiled compile(Vexa::Compiler &compiler, uint32_t stage, const std::string &source, uint32_t flags = TestFlags, uint32_t offset = 0) {
	Compiled ret;
	LogCapture capture;
	ret.offset = offset;
	ret.ok = compiler.compileGLSL(stage, source.c_str(), nullptr, &ret.offset, flags);
	ret.log = capture.text();
	ret.errors = capture.errors;
	if (ret.ok) ret.words.assign(compiler.get_words().get(), compiler.get_words().get() + compiler.get_words().size());
	return ret;
}

// the same on a fresh compiler
inline Compiled compile(uint32_t stage, const std::string &source, uint32_t flags = TestFlags) {
	Vexa::Compiler compiler;
	return compile(compiler, stage, source, flags);
}

// the message an operation throws, empty when it throws none
template <class Call>
std::string thrown(Call call) {
	try {
		call();
	} catch (const Vexa::String &message) {
		return message.get();
	}
	return std::string();
}

// the tools and files of tests/support/tools.h
using test_tools::have_tool;
using test_tools::run_over_files;

using Vexa::Compiler;

struct Instruction {
	uint32_t opcode;
	std::vector<uint32_t> operands;
};

// the instructions of a word stream; a count running past the end stops it
inline std::vector<Instruction> decode(const uint32_t *words, uint32_t size) {
	std::vector<Instruction> ret;
	for (uint32_t i = 0; i < size;) {
		uint32_t count = words[i] >> 16;
		if (count == 0 || i + count > size) {
			ret.push_back(Instruction{~0u, {}});
			break;
		}
		ret.push_back(Instruction{words[i] & 0xffffu, std::vector<uint32_t>(words + i + 1, words + i + count)});
		i += count;
	}
	return ret;
}

inline std::vector<Instruction> decode(const Vexa::Array<uint32_t> &words) {
	return decode(words.get(), words.size());
}

// the opcodes alone, in order
inline std::vector<uint32_t> opcodes(const Vexa::Array<uint32_t> &words) {
	std::vector<uint32_t> ret;
	for (const Instruction &instruction : decode(words)) ret.push_back(instruction.opcode);
	return ret;
}

inline uint32_t count_opcode(const Vexa::Array<uint32_t> &words, uint32_t opcode) {
	uint32_t ret = 0;
	for (const Instruction &instruction : decode(words)) ret += (instruction.opcode == opcode);
	return ret;
}

// the instruction that defines id in declaration words (result id first for
// types, second for values)
inline const Instruction *find_result(const std::vector<Instruction> &list, uint32_t id, bool value) {
	for (const Instruction &instruction : list) {
		uint32_t index = value ? 1 : 0;
		if (instruction.operands.size() > index && instruction.operands[index] == id) return &instruction;
	}
	return nullptr;
}

// a fresh compiler, as a compilation starts
struct Fixture {
	Fixture() {
		compiler.reset();
	}
	Compiler compiler;
	Compiler::Function function;
};

// an undefined value of a type, for operands that are no constants
inline uint32_t add_undef(Compiler &compiler, uint32_t type) {
	uint32_t id = compiler.get_next_id()++;
	compiler.add_module_opcode(1, {type, id});
	compiler.add_target(id, type);
	return id;
}

// The module: header, the compiler's capabilities (with the extensions some of
// them need), the memory model, a compute entry point whose body is the code
// of function (label placeholders given fresh ids) and the compiler's
// declaration words. Returns spirv-val's complaints, empty when it accepts
// the module or is not installed.
inline std::string validate(Compiler &compiler, Compiler::Function *function = nullptr) {
	if (!have_tool("spirv-val")) return std::string();
	uint32_t void_type = compiler.add_type("void");
	uint32_t function_type = compiler.get_next_id()++;
	compiler.add_module_opcode(33, {function_type, void_type});
	std::vector<uint32_t> body;
	if (function != nullptr) {
		for (uint32_t i = 0; i < function->labels.size(); i++) function->code[function->labels[i]] = compiler.get_next_id()++;
		body.assign(function->code.get(), function->code.get() + function->code.size());
	}
	uint32_t main_id = compiler.get_next_id()++;
	uint32_t label = compiler.get_next_id()++;

	std::vector<uint32_t> module = {0x07230203u, 0x10500u, 0, compiler.get_next_id(), 0};
	auto emit = [&](uint32_t opcode, std::vector<uint32_t> operands) {
		module.push_back(((uint32_t)(operands.size() + 1) << 16) | opcode);
		module.insert(module.end(), operands.begin(), operands.end());
	};
	auto string_words = [](const char *text) {
		std::vector<uint32_t> ret;
		std::string s(text);
		for (size_t i = 0; i <= s.size(); i += 4) {
			uint32_t word = 0;
			for (size_t j = 0; j < 4 && i + j < s.size(); j++) word |= (uint32_t)(unsigned char)s[i + j] << (8 * j);
			ret.push_back(word);
		}
		return ret;
	};
	emit(17, {1});
	for (auto it = compiler.get_capabilities().begin(); it; ++it) emit(17, {it->key});
	struct {
		uint32_t capability;
		const char *extension;
	} extensions[] = {{4479, "SPV_KHR_ray_tracing"}, {4472, "SPV_KHR_ray_query"}, {5016, "SPV_EXT_shader_image_int64"}};
	for (const auto &row : extensions) {
		if (compiler.get_capabilities().find(row.capability)) emit(10, string_words(row.extension));
	}
	emit(14, {0, 1});
	std::vector<uint32_t> entry = {5, main_id};
	for (uint32_t word : string_words("main")) entry.push_back(word);
	emit(15, entry);
	emit(16, {main_id, 17, 1, 1, 1});
	module.insert(module.end(), compiler.get_words().get(), compiler.get_words().get() + compiler.get_words().size());
	emit(54, {void_type, main_id, 0, function_type});
	emit(248, {label});
	module.insert(module.end(), body.begin(), body.end());
	if (function == nullptr || function->last_opcode < 249 || function->last_opcode > 255) emit(253, {});
	emit(56, {});

	return test_tools::spirv_val(module, "spv1.5");
}

} // namespace compiler_test
