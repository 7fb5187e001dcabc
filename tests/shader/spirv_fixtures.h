// Shared helpers of the SPIR-V reader tests: the tools of support/tools.h
// that make, inspect and validate modules, the corpus, words made by hand,
// capturing the log, and a subclass that opens the reader's tables to the
// tests.
#pragma once

#include "core/Log.h"
#include "log_capture.h"
#include "shader/ShaderSpirv.h"
#include "shader/backends/ShaderSpirvListing.h"
#include "shader/ShaderSpirvNumbers.h"
#include "support/tools.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace spirv_test {

// The reader's tables, opened for inspection.
class Probe : public Vexa::ShaderSpirv {
public:
	using ShaderSpirv::builtins;
	using ShaderSpirv::capabilities;
	using ShaderSpirv::counts;
	using ShaderSpirv::depth_samplers;
	using ShaderSpirv::entry_id;
	using ShaderSpirv::entry_name;
	using ShaderSpirv::execution_model;
	using ShaderSpirv::execution_modes;
	using ShaderSpirv::functions;
	using ShaderSpirv::globals;
	using ShaderSpirv::imports;
	using ShaderSpirv::indices;
	using ShaderSpirv::inputs;
	using ShaderSpirv::local_size;
	using ShaderSpirv::members;
	using ShaderSpirv::named;
	using ShaderSpirv::outputs;
	using ShaderSpirv::payloads;
	using ShaderSpirv::records;
	using ShaderSpirv::resources;
	using ShaderSpirv::shared;
	using ShaderSpirv::source_extensions;
	using ShaderSpirv::source_language;
	using ShaderSpirv::source_version;
	using ShaderSpirv::types;
	using ShaderSpirv::uses;
	using ShaderSpirv::blocks;
	using ShaderSpirv::words;
};

// the shared capture of the log; its `errors` gathers the error lines
using ::LogCapture;

// the tools and files of tests/support/tools.h
using test_tools::assemble;
using test_tools::have_tool;
using test_tools::read_text;
using test_tools::read_words;
using test_tools::run;
using test_tools::spirv_val;
using test_tools::spirv_val_each;
using test_tools::temp_path;
using test_tools::write_words;

inline Vexa::Array<uint32_t> to_array(const std::vector<uint32_t> &words) {
	Vexa::Array<uint32_t> ret;
	ret.assign(words.data(), static_cast<uint32_t>(words.size()));
	return ret;
}

// the shared corpus of public test modules: $VEXA_CORPUS, or the one beside
// the project checkout
inline std::string corpus_dir() {
	const char *env = std::getenv("VEXA_CORPUS");
	if (env && *env) return env;
	return std::string(VEXA_TEST_DATA) + "/../../../shared/corpus";
}

// The corpus tests take every n-th row of a corpus list, n from
// $VEXA_CORPUS_SAMPLE (1, every row, when it is not set): the sanitizer build
// walks a sample, since the normal build walks the whole corpus.
inline size_t corpus_stride() {
	const char *env = std::getenv("VEXA_CORPUS_SAMPLE");
	long n = env ? std::strtol(env, nullptr, 10) : 1;
	return n > 1 ? static_cast<size_t>(n) : 1;
}

// whether the corpus tests take the row of this index (counted from 0)
inline bool corpus_sampled(size_t row) {
	return row % corpus_stride() == 0;
}

// the paths of the modules that the corpus lists in spv.tsv, relative to
// its folder (the first column of each row after the column names), in the
// sample that corpus_stride() gives; false when there is no such list
inline bool corpus_modules(const std::string &dir, std::vector<std::string> &paths) {
	std::ifstream list(dir + "/spv.tsv");
	if (!list) return false;
	std::string row;
	std::getline(list, row); // the column names
	for (size_t index = 0; std::getline(list, row); index++) {
		std::string path = row.substr(0, row.find('\t'));
		if (!path.empty() && corpus_sampled(index)) paths.push_back(path);
	}
	return true;
}

// appends one instruction to the words of a module made word by word: its
// word count and opcode, then its operands
inline void emit(std::vector<uint32_t> &to, uint32_t opcode, const std::vector<uint32_t> &operands) {
	to.push_back((static_cast<uint32_t>(operands.size() + 1) << 16) | opcode);
	to.insert(to.end(), operands.begin(), operands.end());
}

// the words of a literal string operand, with its terminating zero
inline std::vector<uint32_t> string_words(const std::string &text) {
	std::vector<uint32_t> ret((text.size() + 4) / 4, 0u);
	for (size_t i = 0; i < text.size(); i++) ret[i / 4] |= static_cast<uint32_t>(static_cast<unsigned char>(text[i])) << (8 * (i % 4));
	return ret;
}

// A compute shader made word by word that declares the capabilities and
// uses none.
inline std::vector<uint32_t> compute_declaring(const std::vector<uint32_t> &capabilities) {
	namespace spv = Vexa::Spirv;
	std::vector<uint32_t> words = {0x07230203u, 0x10300u, 0, 5, 0};
	for (uint32_t capability : capabilities) emit(words, spv::OpCapability, {capability});
	emit(words, spv::OpMemoryModel, {0, 1});
	std::vector<uint32_t> entry = {spv::ModelGLCompute, 1};
	for (uint32_t word : string_words("main")) entry.push_back(word);
	emit(words, spv::OpEntryPoint, entry);
	emit(words, spv::OpExecutionMode, {1, spv::ExecutionModeLocalSize, 1, 1, 1});
	emit(words, spv::OpTypeVoid, {2});
	emit(words, spv::OpTypeFunction, {3, 2});
	emit(words, spv::OpFunction, {2, 1, 0, 3});
	emit(words, spv::OpLabel, {4});
	emit(words, spv::OpReturn, {});
	emit(words, spv::OpFunctionEnd, {});
	return words;
}

// Loads words into a fresh Probe, capturing the error messages.
struct Loaded {
	Probe probe;
	bool ok = false;
	std::string errors;

	explicit Loaded(const std::vector<uint32_t> &words) {
		LogCapture capture;
		ok = probe.load(to_array(words));
		errors = capture.errors;
	}
};

// Random damage to a module's words after the header: one to four changes,
// each a random word, a small number, a flipped bit, a copy of another word
// or a cut.
inline void damage_at_random(std::vector<uint32_t> &words, std::mt19937 &random) {
	int changes = 1 + static_cast<int>(random() % 4);
	for (int c = 0; c < changes && words.size() > 5; c++) {
		uint32_t at = 5 + random() % (words.size() - 5);
		switch (random() % 5) {
			case 0: words[at] = random(); break;
			case 1: words[at] = random() % 64; break;
			case 2: words[at] ^= 1u << (random() % 32); break;
			case 3: words[at] = words[5 + random() % (words.size() - 5)]; break;
			case 4: words.resize(at); break;
		}
	}
}

} // namespace spirv_test
