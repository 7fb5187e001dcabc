// The OpenGL driver's verdict on modules, as a command for the tests of the
// OpenGL output and scripts/source_corpus.py:
//
//   vexa_gl_check -S <vert|tesc|tese|geom|frag|comp> [-e <entry>] module...
//
// Each module is specialised and linked alone as a separable program (see
// gl_runner.h). The report reads as the reference compiler's: the path of a
// module the driver refuses on a line of its own, then "ERROR: " lines of
// what it said. Exit status: 0 when it takes them all, 1 when it refuses one,
// 2 for a usage or file error, 77 when there is no driver to ask.
#include "vulkan/gl_runner.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace vulkan_test;

namespace {

bool read_module(const char *path, std::vector<uint32_t> &words) {
	std::ifstream file(path, std::ios::binary);
	if (!file) return false;
	std::stringstream bytes;
	bytes << file.rdbuf();
	std::string data = bytes.str();
	words.assign(data.size() / 4, 0u);
	if (!words.empty()) memcpy(words.data(), data.data(), words.size() * 4);
	return true;
}

} // namespace

int main(int argc, char **argv) {
	const struct {
		const char *name;
		GLStage stage;
	} stages[] = {{"vert", GLStage::Vertex}, {"tesc", GLStage::TessControl}, {"tese", GLStage::TessEvaluation}, {"geom", GLStage::Geometry},
		{"frag", GLStage::Fragment}, {"comp", GLStage::Compute}};
	const char *stage_name = nullptr;
	std::string entry = "main";
	std::vector<const char *> paths;
	for (int i = 1; i < argc; i++) {
		if (strcmp(argv[i], "-S") == 0 && i + 1 < argc) stage_name = argv[++i];
		else if (strcmp(argv[i], "-e") == 0 && i + 1 < argc) entry = argv[++i];
		else paths.push_back(argv[i]);
	}
	const GLStage *stage = nullptr;
	for (const auto &known : stages) {
		if (stage_name != nullptr && strcmp(known.name, stage_name) == 0) stage = &known.stage;
	}
	if (stage == nullptr || paths.empty()) {
		fprintf(stderr, "usage: %s -S <vert|tesc|tese|geom|frag|comp> [-e <entry>] module...\n", argv[0]);
		return 2;
	}
	std::string why;
	if (!gl_available(&why)) {
		fprintf(stderr, "%s: no OpenGL driver: %s\n", argv[0], why.c_str());
		return 77;
	}
	int status = 0;
	for (const char *path : paths) {
		std::vector<uint32_t> words;
		if (!read_module(path, words)) {
			fprintf(stderr, "%s: can't read \"%s\"\n", argv[0], path);
			return 2;
		}
		std::string error;
		if (gl_accepts(words, *stage, entry, &error)) continue;
		status = 1;
		printf("%s\n", path);
		std::istringstream lines(error.empty() ? std::string("the driver refuses the module") : error);
		std::string line;
		while (std::getline(lines, line)) printf("ERROR: %s\n", line.c_str());
	}
	return status;
}
