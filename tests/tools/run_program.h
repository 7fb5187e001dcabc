// Runs the `shader` program as a user would and collects its exit status and
// both output streams, so that tests check the real process.
#pragma once

#include "support/tools.h"

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

struct ProgramResult {
	int status = -1;
	std::string out;
	std::string err;
};

inline std::string read_file(const std::string &path) {
	return test_tools::read_text(path);
}

using test_tools::shell_quote;

// Runs the program with the arguments in the given directory (or the current one).
inline ProgramResult run_program(const std::vector<std::string> &args, const std::string &dir = "") {
	std::string base = test_tools::temp_path("run");
	std::string command;
	if (!dir.empty()) command = "cd " + shell_quote(dir) + " && ";
	command += "TERM=dumb " + shell_quote(VEXA_SHADER_PROGRAM);
	for (const std::string &arg : args) command += " " + shell_quote(arg);
	command += " >" + base + ".out 2>" + base + ".err";
	int raw = std::system(command.c_str());
	ProgramResult ret;
	ret.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
	ret.out = read_file(base + ".out");
	ret.err = read_file(base + ".err");
	std::remove((base + ".out").c_str());
	std::remove((base + ".err").c_str());
	return ret;
}
