// The sources that read or write SPIR-V name its numbers: an opcode,
// decoration, built-in, execution model or mode, storage class, capability,
// dim or extended instruction is written by its name from
// shader/ShaderSpirvNumbers.h (which the grammar test holds against the
// SPIR-V grammar), never as a bare number that nothing checks. The check
// reads the files of shader/ whose code handles SPIR-V (the reader and
// renderer, shader/ShaderSpirv*; the backends; the compiler) and refuses a
// decimal literal where such a number stands. Its rules are few and plain,
// so that a fault it reports is easy to find and a form it misses is easy to
// see:
// 1. comments and string and character literals are blanked first;
// 2. a "case N:" is refused in a switch whose controlling expression ends
//    with a name of the kind below or calls get_opcode();
// 3. a comparison (==, !=, <, >, <=, >=) of such a name with a literal is
//    refused, except with 0, which is also the "none" of the tables and of
//    the searches;
// 4. the run test in(op, first, last) is refused with a literal bound.
// The names of the kind: op, opcode, code, type_op and any other name ending
// in _op or _opcode, builtin and names ending in _builtin, decoration,
// storage, storage_class, model, execution_model, capability, dim, number
// (of an extended instruction) and instruction. Quantities (widths, counts,
// word offsets) are compared under other names and stay numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace spirv_numbers_test {

// the text with comments, strings and character literals blanked; line
// breaks are kept, so that line numbers still hold
std::string blank_literals(const std::string &text) {
	std::string out = text;
	size_t i = 0;
	while (i < out.size()) {
		if (out.compare(i, 2, "//") == 0) {
			while (i < out.size() && out[i] != '\n') out[i++] = ' ';
		} else if (out.compare(i, 2, "/*") == 0) {
			size_t end = out.find("*/", i + 2);
			end = (end == std::string::npos) ? out.size() : end + 2;
			for (; i < end; i++) {
				if (out[i] != '\n') out[i] = ' ';
			}
		} else if (out[i] == '"' || out[i] == '\'') {
			char quote = out[i++];
			while (i < out.size() && out[i] != quote && out[i] != '\n') {
				if (out[i] == '\\' && i + 1 < out.size()) out[i++] = ' ';
				out[i++] = ' ';
			}
			i++;
		} else {
			i++;
		}
	}
	return out;
}

bool is_kind_name(const std::string &name) {
	static const std::regex kind("(op|opcode|code|\\w+_op|\\w+_opcode|builtin|\\w+_builtin|decoration|storage|storage_class|model|execution_model|"
		"capability|dim|number|instruction|get_opcode\\(\\))");
	return std::regex_match(name, kind);
}

// the faults of one file, "path:line: what" each
std::vector<std::string> check_source(const std::string &path, const std::string &text) {
	std::vector<std::string> faults;
	std::string code = blank_literals(text);
	static const std::regex token("switch\\s*\\(([^{]*)\\)\\s*\\{|\\{|\\}|\\bcase\\s+(\\d+)u?\\s*:");
	static const std::regex compared("([A-Za-z_]\\w*(?:\\(\\))?)\\s*(==|!=|<=|>=|<|>)\\s*(\\d+)u?\\b(?!\\.)");
	static const std::regex compared_left("\\b(\\d+)u?\\s*(==|!=)\\s*([A-Za-z_]\\w*)\\b");
	static const std::regex last_name("[A-Za-z_]\\w*(?:\\(\\))?");
	static const std::regex run("\\bin\\(\\s*\\w+\\s*,\\s*\\d+|\\bin\\(\\s*\\w+\\s*,[^,()]+,\\s*\\d+\\s*\\)");
	// the switches open at each brace depth, with their controlling expressions
	std::vector<std::pair<int, std::string>> switches;
	int depth = 0;
	std::istringstream lines(code);
	std::string line;
	for (int number = 1; std::getline(lines, line); number++) {
		std::string where = path + ":" + std::to_string(number) + ": ";
		// the expressions are slow to run on every line: a line without the
		// words of a rule only counts its braces
		if (line.find("switch") == std::string::npos && line.find("case") == std::string::npos) {
			for (char c : line) {
				if (c == '{') depth++;
				if (c == '}') {
					if (!switches.empty() && switches.back().first == depth) switches.pop_back();
					depth--;
				}
			}
		} else {
			for (std::sregex_iterator it(line.begin(), line.end(), token), end; it != end; ++it) {
				std::string found = it->str(0);
				if (found.compare(0, 6, "switch") == 0) {
					switches.emplace_back(++depth, it->str(1));
				} else if (found == "{") {
					depth++;
				} else if (found == "}") {
					if (!switches.empty() && switches.back().first == depth) switches.pop_back();
					depth--;
				} else if (!switches.empty()) {
					const std::string &condition = switches.back().second;
					std::string name;
					for (std::sregex_iterator n(condition.begin(), condition.end(), last_name); n != std::sregex_iterator(); ++n) name = n->str(0);
					size_t dot = name.rfind('.');
					if (dot != std::string::npos) name = name.substr(dot + 1);
					if (is_kind_name(name) || condition.find("get_opcode()") != std::string::npos) {
						faults.push_back(where + "case " + it->str(2) + " in a switch over " + condition);
					}
				}
			}
		}
		if (line.find_first_of("0123456789") == std::string::npos) continue;
		if (line.find_first_of("=<>") != std::string::npos) {
			for (std::sregex_iterator it(line.begin(), line.end(), compared), end; it != end; ++it) {
				if (it->str(3) != "0" && is_kind_name(it->str(1))) faults.push_back(where + it->str(0));
			}
			for (std::sregex_iterator it(line.begin(), line.end(), compared_left), end; it != end; ++it) {
				if (it->str(1) != "0" && is_kind_name(it->str(3))) faults.push_back(where + it->str(0));
			}
		}
		if (line.find("in(") != std::string::npos) {
			for (std::sregex_iterator it(line.begin(), line.end(), run), end; it != end; ++it) faults.push_back(where + it->str(0));
		}
	}
	return faults;
}

std::string join(const std::vector<std::string> &faults) {
	std::string ret;
	for (const std::string &fault : faults) ret += fault + "\n";
	return ret;
}

// The rules themselves, on snippets: what each refuses, and the forms that
// look alike and stay (quantities, names, literals in comments and strings).
TEST(SpirvNumbers, SourceCheckRules) {
	struct Case {
		const char *name;
		const char *text;
		const char *fault; // the start of the one fault after "f:line: "; null for none
	};
	const Case cases[] = {
		{"case over an opcode", "switch (op) {\n\tcase 64: break;\n}\n", "case 64 in a switch over op"},
		{"case over get_opcode()", "switch (it.get_opcode()) {\ncase 5: break;\n}\n", "case 5 in a switch over it.get_opcode()"},
		{"case over a member's name", "switch (prefix.capability) {\ncase 4423u: break;\n}\n", "case 4423 in a switch over prefix.capability"},
		{"case over a decoration", "switch (decoration) {\n\tcase OpNop: break;\n\tcase 11: break;\n}\n", "case 11 in a switch over decoration"},
		{"case by name", "switch (op) {\n\tcase OpLoad: case OpStore: break;\n}\n", nullptr},
		{"case over a width", "switch (width) {\n\tcase 32: break;\n}\n", nullptr},
		{"nested switch over a count", "switch (op) {\ncase OpLoad:\n\tswitch (count) {\n\tcase 2: break;\n\t}\n\tbreak;\n}\n", nullptr},
		{"case after the switch closed", "switch (op) {\ncase OpLoad: break;\n}\nswitch (size) {\ncase 3: break;\n}\n", nullptr},
		{"comparison of an opcode", "if (type_op == 5358) return;\n", "type_op == 5358"},
		{"comparison on the left", "if (21 == model) return;\n", "21 == model"},
		{"comparison of a built-in", "bool known = builtin < 4400;\n", "builtin < 4400"},
		{"comparison of a call", "if (it.get_opcode() != 61) return;\n", "get_opcode() != 61"},
		{"comparison of a storage class", "if (storage <= 3) return;\n", "storage <= 3"},
		{"comparison with 0", "if (opcode == 0) fail();\n", nullptr},
		{"comparison of a width", "if (type[2] == 64 || bits != 32) return;\n", nullptr},
		{"comparison of a longer name", "if (operands == 3) add();\n", nullptr},
		{"comparison by name", "if (op == OpLoad || number == GLSLstd450Sin) return;\n", nullptr},
		{"a run by literals", "if (in(op, 230, 242)) return;\n", "in(op, 230"},
		{"a run with a literal end", "if (in(op, OpAtomicLoad, 242)) return;\n", "in(op, OpAtomicLoad, 242)"},
		{"a run by names", "if (in(op, OpAtomicLoad, OpAtomicXor)) return;\n", nullptr},
		{"a comment", "// case 4474: op == 11\n/* op == 12 */\n", nullptr},
		{"a string", "log(\"op == 11 \\\" case 3:\"); char c = '{';\nswitch (op) {\ncase OpNop: break;\n}\n", nullptr},
	};
	for (const Case &c : cases) {
		std::vector<std::string> faults = check_source("f", c.text);
		if (c.fault == nullptr) {
			EXPECT_EQ(join(faults), "") << c.name;
			continue;
		}
		ASSERT_EQ(faults.size(), 1u) << c.name << ": " << join(faults);
		EXPECT_EQ(faults[0].compare(0, 2, "f:"), 0) << c.name;
		EXPECT_NE(faults[0].find(std::string(": ") + c.fault), std::string::npos) << c.name << ": " << faults[0];
	}
	// the line of the fault is its own
	std::vector<std::string> faults = check_source("f", "// a\n\nswitch (op) {\ncase OpNop: break;\ncase 3: break;\n}\n");
	ASSERT_EQ(faults.size(), 1u);
	EXPECT_EQ(faults[0].compare(0, 4, "f:5:"), 0) << faults[0];
}

// The sources themselves pass the check.
TEST(SpirvNumbers, SourcesNameTheirNumbers) {
	namespace fs = std::filesystem;
	fs::path root = fs::path(VEXA_TEST_DATA) / ".." / ".." / "shader";
	ASSERT_TRUE(fs::is_directory(root)) << root;
	std::vector<fs::path> files;
	for (const auto &entry : fs::recursive_directory_iterator(root)) {
		const fs::path &path = entry.path();
		std::string name = path.filename().string();
		std::string ext = path.extension().string();
		if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h") || name == "ShaderSpirvNumbers.h") continue;
		std::string parent = path.parent_path().filename().string();
		// the reader and renderer, the backends and the compiler; the
		// preprocessor's numbers are versions and values
		if (parent == "shader" && name.compare(0, 11, "ShaderSpirv") != 0) continue;
		files.push_back(path);
	}
	std::sort(files.begin(), files.end());
	EXPECT_GT(files.size(), 100u);
	std::string faults;
	for (const fs::path &path : files) {
		std::ifstream file(path, std::ios::binary);
		std::stringstream text;
		text << file.rdbuf();
		faults += join(check_source(fs::relative(path, root.parent_path()).string(), text.str()));
	}
	EXPECT_EQ(faults, "");
}

} // namespace spirv_numbers_test
