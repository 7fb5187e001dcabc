// The command line of `shader`: usage text, the argument walk, stage words,
// offsets and the command-line errors, checked on the real program.
#include "tools/run_program.h"
#include "tools/spirv_fixtures.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <regex>
#include <sys/resource.h>
#include <sys/stat.h>

namespace program_test {

const std::string Program = VEXA_SHADER_PROGRAM;

std::string usage_tail() {
	return read_file(std::string(VEXA_TEST_DATA) + "/tools/usage.txt");
}

// "E: " and a time stamp in one of its forms, then the text, as a whole line
std::regex error_line(const std::string &text) {
	return std::regex("(^|\n)E: [ 0-9:.]+ (us|ms|s): " + text + "\n");
}

bool has_error(const std::string &err, const std::string &text) {
	return std::regex_search(err, error_line(text));
}

// the warning lines of a run, their prefix and time stamp left out
std::vector<std::string> warnings(const std::string &err) {
	std::vector<std::string> lines;
	std::regex warning("(^|\n)W: [ 0-9:.]+ (us|ms|s): ([^\n]*)");
	for (auto it = std::sregex_iterator(err.begin(), err.end(), warning); it != std::sregex_iterator(); ++it) lines.push_back((*it)[3]);
	return lines;
}

TEST(ShaderProgram, UsageText) {
	for (auto args : {std::vector<std::string>{}, std::vector<std::string>{"-h"}}) {
		ProgramResult r = run_program(args);
		EXPECT_EQ(r.status, 0);
		EXPECT_EQ(r.err, "");
		std::regex first("Vexa Shader Compiler \\(build [A-Z][a-z]{2} [ 0-9]{2} [0-9]{4} [^)]+\\)\nUsage: " + Program + " -v shader.glsl\n");
		size_t split = r.out.find("\n", r.out.find("Usage:")) + 1;
		EXPECT_TRUE(std::regex_match(r.out.substr(0, split), first)) << r.out;
		EXPECT_EQ(r.out.substr(split), usage_tail());
	}
}

TEST(ShaderProgram, CommandLineErrors) {
	struct Case {
		std::vector<std::string> args;
		std::string message;
	};
	const Case cases[] = {
		{{"a.frag"}, Program + ": shader type is not specified"},
		{{"--h"}, Program + ": shader is not created"},
		{{"-f", "--hlsl", "out.hlsl", "a.frag"}, Program + ": shader is not created"},
		{{"-bogus"}, Program + ": shader is not created"},
		{{"-v", "-d"}, Program + ": shader is not created"},
		{{"-f", "/nonexistent/a.frag"}, Program + ": can't open \"/nonexistent/a.frag\" file\nNo such file or directory"},
		{{"-sampler", "x"}, Program + ": invalid command line option \"x\""},
		{{"-sampler", "40000"}, Program + ": invalid command line option \"40000\""},
		{{"-texel", "4x"}, Program + ": invalid command line option \"4x\""},
		// offsets are signed decimals: no other radix, sign or blanks
		{{"-texel", "0x10"}, Program + ": invalid command line option \"0x10\""},
		{{"-texel", "+5"}, Program + ": invalid command line option \"\\+5\""},
		{{"-texel", " 5"}, Program + ": invalid command line option \" 5\""},
		{{"-texel", "5 "}, Program + ": invalid command line option \"5 \""},
		{{"-texel", "-"}, Program + ": invalid command line option \"-\""},
		{{"-texel", "-32769"}, Program + ": invalid command line option \"-32769\""},
	};
	for (const Case &c : cases) {
		ProgramResult r = run_program(c.args);
		EXPECT_EQ(r.status, 1) << c.message;
		EXPECT_EQ(r.out, "");
		EXPECT_TRUE(has_error(r.err, (c.message))) << r.err;
	}
}

TEST(ShaderProgram, OptionsThatNeedNoShader) {
	const std::vector<std::string> accepted[] = {
		{"-v"},
		{"---fragment", "--rcall", "-intersection"},
		{"-DFOO=1", "-UFOO"},
		{"-no-warn", "-nw"},
		{"-sampler", "4", "-texture", "-3", "-surface", "002", "-uniform", "32767", "-storage", "-32768", "-tracing", "0", "-texel", "7"},
	};
	for (const auto &args : accepted) {
		ProgramResult r = run_program(args);
		EXPECT_EQ(r.status, 0) << r.err;
		EXPECT_EQ(r.out, "");
		EXPECT_EQ(r.err, "");
	}
}

TEST(ShaderProgram, FirstFailureEndsTheWalk) {
	ProgramResult r = run_program({"a.frag", "b.frag"});
	EXPECT_EQ(r.status, 1);
	EXPECT_TRUE(has_error(r.err, (Program + ": shader type is not specified"))) << r.err;
}

struct SpirvInput : ::testing::Test {
	void SetUp() override {
		spv = compile_fixture("basic.comp");
		if (spv.empty()) GTEST_SKIP() << "glslangValidator is not installed";
		dir = test_tools::temp_path("program");
		std::system(("mkdir -p " + dir).c_str());
	}
	void TearDown() override {
		if (!dir.empty()) std::system(("rm -rf " + dir).c_str());
		if (!spv.empty()) std::remove(spv.c_str());
	}
	std::string spv;
	std::string dir;
};

TEST_F(SpirvInput, OutputIsByteIdentical) {
	std::string out = dir + "/out.spv";
	ProgramResult r = run_program({"-c", spv, "-o", out});
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(read_file(out), read_file(spv));

	ProgramResult piped = run_program({"-c", spv, "-o", "-"});
	EXPECT_EQ(piped.status, 0) << piped.err;
	EXPECT_EQ(piped.out, read_file(spv));

	// any number of outputs, in argument order, standard output still usable
	ProgramResult twice = run_program({"-c", spv, "-o", "-", "-o", "-"});
	EXPECT_EQ(twice.status, 0) << twice.err;
	EXPECT_EQ(twice.out, read_file(spv) + read_file(spv));
}

TEST_F(SpirvInput, RecognisedByItsFirstWord) {
	std::string renamed = dir + "/shader.frag";
	std::system(("cp " + shell_quote(spv) + " " + shell_quote(renamed)).c_str());
	ProgramResult r = run_program({"-c", renamed, "-o", "-"});
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(r.out, read_file(spv));

	// a trailing partial word is ignored
	std::string odd = dir + "/odd.spv";
	std::string bytes = read_file(spv) + "\x01\x02";
	FILE *f = fopen(odd.c_str(), "wb");
	fwrite(bytes.data(), 1, bytes.size(), f);
	fclose(f);
	r = run_program({"-c", odd, "-o", "-"});
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(r.out, read_file(spv));
}

TEST_F(SpirvInput, FailedOutputsExitWithOne) {
	struct Case {
		std::vector<std::string> args;
		std::vector<std::string> messages;
		bool created; // the output file exists afterwards
	};
	const std::string out = dir + "/out";
	const Case cases[] = {
		// a text output that its object refuses: a storage offset that takes the buffer past Metal's indices
		{{"-storage", "40", "-msl", out}, {"ShaderSpirvMSL::get_source\\(\\): unknown buffer index 40 of data past Metal's 31", "ShaderCompiler::getSource\\(\\): can't create shader source"}, false},
		// a binary output that its object refuses: a storage offset that takes the binding below 0
		{{"-storage", "-1", "-gl", out}, {"ShaderSpirvGL::load\\(\\): unknown binding -1 of data", "ShaderCompiler::writeOpcodes\\(\\): can't load GL_SPV shader"}, false},
		{{"-o", "-v"}, {Program + ": invalid command line option \"-o\""}, false},
		{{"-gl"}, {Program + ": invalid command line option \"-gl\""}, false},
		{{"-sampler"}, {Program + ": invalid command line option \"-sampler\""}, false},
		{{"-bogus"}, {Program + ": invalid command line option \"-bogus\""}, false},
		{{"-o", dir + "/missing/out.spv"}, {Program + ": can't create \"" + dir + "/missing/out.spv\" file\nNo such file or directory"}, false},
	};
	for (const Case &c : cases) {
		std::remove(out.c_str());
		std::vector<std::string> args = {"-c", spv};
		args.insert(args.end(), c.args.begin(), c.args.end());
		ProgramResult r = run_program(args);
		EXPECT_EQ(r.status, 1) << c.args[0];
		for (const std::string &message : c.messages) EXPECT_TRUE(has_error(r.err, message)) << r.err;
		EXPECT_EQ(access(out.c_str(), F_OK) == 0, c.created) << c.args[0];
		EXPECT_EQ(r.out, "");
	}
}

TEST_F(SpirvInput, LoadOptionsAfterTheLastShaderAreReported) {
	// a stage or a macro reaches only the loads after it: one that no shader
	// file follows does nothing, and the program says so; the rest of the
	// walk is as before
	const std::string module = read_file(spv);
	auto ignored = [](const std::string &option) { return Program + ": \"" + option + "\" option is ignored: no shader file follows it"; };
	struct Case {
		std::vector<std::string> args;
		std::vector<std::string> warnings;
		std::string out;
	};
	const Case cases[] = {
		{{"-c", spv, "-DFOO=1", "-o", "-"}, {ignored("-DFOO=1")}, module},
		{{"-c", spv, "-o", "-", "-UFOO", "--vertex"}, {ignored("-UFOO"), ignored("--vertex")}, module},
		{{"-c", spv, "-f", "-DA", "-c", spv, "-DB", "-o", "-"}, {ignored("-DB")}, module},
		{{"-DA", "-c", spv, "-sampler", "1", "-nw", "-o", "-"}, {}, module},
		{{"-c", spv, "-nw", "-DA", "-o", "-"}, {}, module},
	};
	for (const Case &c : cases) {
		ProgramResult r = run_program(c.args);
		EXPECT_EQ(r.status, 0) << r.err;
		EXPECT_EQ(warnings(r.err), c.warnings) << r.err;
		EXPECT_EQ(r.out, c.out);
	}
}

TEST_F(SpirvInput, WalkGoesOnAfterAFailedOutput) {
	ProgramResult r = run_program({"-c", spv, "-storage", "40", "-msl", dir + "/x.msl", "-o", "-"});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.out, read_file(spv));
}

TEST_F(SpirvInput, ShortAndTextFilesAreReadAsGlsl) {
	std::string tiny = dir + "/tiny.comp";
	FILE *f = fopen(tiny.c_str(), "wb");
	fwrite("\x03\x02", 1, 2, f);
	fclose(f);
	ProgramResult r = run_program({"-c", tiny, "-o", "-"});
	EXPECT_EQ(r.status, 1);
	EXPECT_NE(r.err.find("Shader::compile_glsl(): " + tiny + ":1: "), std::string::npos) << r.err;
	EXPECT_EQ(r.out, "");
}

TEST_F(SpirvInput, ClosedStandardOutput) {
	std::string err = dir + "/err";
	std::string command = "TERM=dumb " + shell_quote(VEXA_SHADER_PROGRAM) + " -c " + shell_quote(spv) + " -o - >&- 2>" + shell_quote(err);
	int raw = std::system(command.c_str());
	EXPECT_TRUE(WIFEXITED(raw));
	EXPECT_EQ(WEXITSTATUS(raw), 1);
	EXPECT_TRUE(has_error(read_file(err), "-o: can't open stdout\nBad file descriptor")) << read_file(err);
}

TEST_F(SpirvInput, FailedWritesExitWithOne) {
	if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "/dev/full is not available";
	ProgramResult r = run_program({"-c", spv, "-o", "/dev/full"});
	EXPECT_EQ(r.status, 1);
	EXPECT_TRUE(has_error(r.err, Program + ": can't write \"/dev/full\" file\nNo space left on device")) << r.err;

	struct Case {
		std::vector<std::string> args;
		std::string message;
	};
	const Case cases[] = {
		{{"-o", "-"}, "-o: can't write stdout\nNo space left on device"},
		{{"-d"}, Program + ": can't write stdout"},
	};
	for (const Case &c : cases) {
		std::string err = dir + "/err";
		std::string command = "TERM=dumb " + shell_quote(VEXA_SHADER_PROGRAM) + " -c " + shell_quote(spv);
		for (const std::string &arg : c.args) command += " " + arg;
		command += " >/dev/full 2>" + shell_quote(err);
		int raw = std::system(command.c_str());
		EXPECT_EQ(WEXITSTATUS(raw), 1) << c.args[0];
		EXPECT_TRUE(has_error(read_file(err), c.message)) << read_file(err);
	}
}

TEST_F(SpirvInput, OnlyRegularFilesAreInputs) {
	std::string fifo = dir + "/fifo";
	ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
	ProgramResult r = run_program({"-c", fifo, "-o", "-"});
	EXPECT_EQ(r.status, 1);
	EXPECT_TRUE(has_error(r.err, Program + ": can't open \"" + fifo + "\" file\nNot a regular file")) << r.err;

	r = run_program({"-c", dir, "-o", "-"});
	EXPECT_EQ(r.status, 1);
	EXPECT_TRUE(has_error(r.err, Program + ": can't open \"" + dir + "\" file\nIs a directory")) << r.err;
}

void write_file(const std::string &path, const std::string &text) {
	FILE *f = fopen(path.c_str(), "wb");
	ASSERT_NE(f, nullptr) << path;
	fwrite(text.data(), 1, text.size(), f);
	fclose(f);
}

// the names in dir, "." and ".." left out
std::vector<std::string> list_dir(const std::string &dir) {
	std::vector<std::string> names;
	ProgramResult r;
	FILE *p = popen(("ls -A " + shell_quote(dir)).c_str(), "r");
	char line[512];
	while (p && fgets(line, sizeof(line), p)) names.push_back(std::string(line, strcspn(line, "\n")));
	if (p) pclose(p);
	return names;
}

TEST_F(SpirvInput, FailedOutputLeavesTheFileAsItWas) {
	// loads (the words are checked only when an output reads them), then
	// every output of it fails
	std::string bad = dir + "/bad.spv";
	std::string words = read_file(spv).substr(0, 20) + std::string("\x05\x00\x0f\x00", 4);
	write_file(bad, words);
	std::string keep = dir + "/keep.txt";
	for (const char *option : {"-d", "-glsl", "-hlsl", "-gl"}) {
		write_file(keep, "precious\n");
		ProgramResult r = run_program({"-c", bad, option, keep});
		EXPECT_EQ(r.status, 1) << option;
		EXPECT_EQ(read_file(keep), "precious\n") << option;
		// and a failed output to a new name creates nothing
		r = run_program({"-c", bad, option, dir + "/new.txt"});
		EXPECT_EQ(r.status, 1) << option;
		EXPECT_NE(access((dir + "/new.txt").c_str(), F_OK), 0) << option;
	}
	EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"bad.spv", "keep.txt"}));
}

TEST_F(SpirvInput, BinaryOutputRefusesWhatTheReaderRefuses) {
	// -o writes the module as it came, but only one that the reader's check
	// takes, as -d would: a cut or corrupt module fails the build and
	// writes nothing
	const std::string module = read_file(spv);
	auto with_word = [&](size_t index, uint32_t word) {
		std::string bytes = module;
		memcpy(&bytes[index * 4], &word, 4);
		return bytes;
	};
	// the module cut one word into its last instruction of several words
	std::vector<uint32_t> words = read_words(spv);
	size_t cut = 0;
	for (size_t at = 5; at < words.size() && (words[at] >> 16) != 0; at += words[at] >> 16) {
		if ((words[at] >> 16) > 1) cut = at + 1;
	}
	ASSERT_NE(cut, 0u);
	struct Case {
		const char *name;
		std::string bytes;
		std::string message;
	};
	const Case cases[] = {
		{"two words", module.substr(0, 10), "ShaderSpirv::load\\(\\): invalid data size 2"},
		{"cut inside an instruction", module.substr(0, cut * 4), "ShaderSpirv::load\\(\\): .*"},
		{"id bound out of reach", with_word(3, 0xffffffffu), "ShaderSpirv::load\\(\\): invalid id bound 4294967295"},
		{"instruction of no words", with_word(5, 0x00000011u), "ShaderSpirv::load\\(\\): .*"},
		{"no version", with_word(1, 0), "ShaderSpirv::load\\(\\): invalid version 0x00000000"},
	};
	const std::string bad = dir + "/bad.spv";
	const std::string out = dir + "/out.spv";
	for (const Case &c : cases) {
		write_file(bad, c.bytes);
		write_file(out, "precious\n");
		// the check's message, as -d gives it
		ProgramResult listing = run_program({"-c", bad, "-d"});
		EXPECT_EQ(listing.status, 1) << c.name;
		std::smatch check;
		ASSERT_TRUE(std::regex_search(listing.err, check, std::regex(c.message + "\n"))) << c.name << "\n" << listing.err;
		for (const std::string &target : {out, std::string("-")}) {
			ProgramResult r = run_program({"-c", bad, "-o", target});
			EXPECT_EQ(r.status, 1) << c.name;
			EXPECT_NE(r.err.find(check.str()), std::string::npos) << c.name << "\n" << r.err;
			EXPECT_TRUE(has_error(r.err, "ShaderCompiler::writeOpcodes\\(\\): can't load shader")) << c.name << "\n" << r.err;
			EXPECT_EQ(r.out, "") << c.name;
		}
		EXPECT_EQ(read_file(out), "precious\n") << c.name;
	}
	EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"bad.spv", "out.spv"}));
}

// The outputs, each as its option
const char *const every_output[] = {"-o", "-gl", "-glsl", "-glsles", "-hlsl", "-hlslbc", "-wgsl", "-msl", "-cu", "-hip", "-d"};

// A small compute module that every output takes: each row below breaks it in
// one of the ways a hand-made or fuzzed module is broken
const char *const valid_module = R"(OpCapability Shader
%glsl = OpExtInstImport "GLSL.std.450"
OpMemoryModel Logical GLSL450
OpEntryPoint GLCompute %main "main" %gid
OpExecutionMode %main LocalSize 1 1 1
OpDecorate %gid BuiltIn GlobalInvocationId
OpDecorate %B Block
OpMemberDecorate %B 0 Offset 0
OpDecorate %buf DescriptorSet 0
OpDecorate %buf Binding 0
%void = OpTypeVoid
%fn = OpTypeFunction %void
%uint = OpTypeInt 32 0
%v3uint = OpTypeVector %uint 3
%ptr_in = OpTypePointer Input %v3uint
%gid = OpVariable %ptr_in Input
%B = OpTypeStruct %uint
%ptr_B = OpTypePointer StorageBuffer %B
%buf = OpVariable %ptr_B StorageBuffer
%ptr_u = OpTypePointer StorageBuffer %uint
%uint_0 = OpConstant %uint 0
%main = OpFunction %void None %fn
%entry = OpLabel
%id = OpLoad %v3uint %gid
%x = OpCompositeExtract %uint %id 0
%p = OpAccessChain %ptr_u %buf %uint_0
OpStore %p %x
OpReturn
OpFunctionEnd
)";

TEST(ShaderProgramModules, EveryOutputRefusesWhatSpirvValRefuses) {
	if (!have_tool("spirv-as") || !have_tool("spirv-val")) GTEST_SKIP() << "spirv-as or spirv-val is not installed";
	struct Case {
		const char *name;
		const char *from; // the text of the valid module changed
		const char *to;
		const char *message; // the check's error, a regular expression
	};
	const Case cases[] = {
		// memory of what is no pointer, or of another type than the pointer's
		{"load of no pointer", "%id = OpLoad %v3uint %gid", "%id = OpLoad %v3uint %uint_0", "id [0-9]+ is not a pointer, in opcode 61 at word [0-9]+"},
		{"store to no pointer", "OpStore %p %x", "OpStore %x %x", "id [0-9]+ is not a pointer, in opcode 62 at word [0-9]+"},
		{"access chain of no pointer", "%p = OpAccessChain %ptr_u %buf %uint_0", "%p = OpAccessChain %ptr_u %x %uint_0",
			"id [0-9]+ is not a pointer, in opcode 65 at word [0-9]+"},
		{"load of another type", "%id = OpLoad %v3uint %gid", "%id = OpLoad %uint %gid",
			"opcode 61 at word [0-9]+ moves a value of type [0-9]+ through a pointer to type [0-9]+"},
		{"variable of no pointer type", "%buf = OpVariable %ptr_B StorageBuffer", "%buf = OpVariable %B StorageBuffer",
			"variable [0-9]+ at word [0-9]+ is not of a pointer type of its storage class"},
		// ids: undefined, used before their definition, of the wrong kind
		{"undefined id", "OpStore %p %x", "OpStore %p %undefined", "id [0-9]+ is not defined, in opcode 62 at word [0-9]+"},
		{"pointer to an undefined type", "%ptr_u = OpTypePointer StorageBuffer %uint", "%ptr_u = OpTypePointer StorageBuffer %undefined",
			"id [0-9]+ is not defined, in opcode 32 at word [0-9]+"},
		{"id used before its definition", "%x = OpCompositeExtract %uint %id 0\n%p = OpAccessChain %ptr_u %buf %uint_0\nOpStore %p %x",
			"%p = OpAccessChain %ptr_u %buf %uint_0\nOpStore %p %x\n%x = OpCompositeExtract %uint %id 0",
			"id [0-9]+ is used before its definition in opcode 62 at word [0-9]+"},
		{"result type of a value", "%x = OpCompositeExtract %uint %id 0", "%x = OpCompositeExtract %uint_0 %id 0",
			"id [0-9]+ is not a type, in opcode 81 at word [0-9]+"},
		{"member of a value", "%B = OpTypeStruct %uint", "%B = OpTypeStruct %gid", "id [0-9]+ is not a type, in opcode 30 at word [0-9]+"},
		{"store of a type", "OpStore %p %x", "OpStore %p %uint", "id [0-9]+ is not a value, in opcode 62 at word [0-9]+"},
		{"store of a label", "OpStore %p %x", "OpStore %p %entry", "id [0-9]+ is not a value, in opcode 62 at word [0-9]+"},
		{"arithmetic on types", "OpStore %p %x", "%y = OpIAdd %uint %uint %uint\nOpStore %p %y", "id [0-9]+ is not a value, in opcode 128 at word [0-9]+"},
		{"branch to a value", "OpReturn\n", "OpBranch %x\n", "id [0-9]+ is not a label, in opcode 249 at word [0-9]+"},
		{"entry point of a value", "OpEntryPoint GLCompute %main", "OpEntryPoint GLCompute %uint_0",
			"id [0-9]+ is not a function, in opcode 15 at word [0-9]+"},
		{"function of no function type", "%main = OpFunction %void None %fn", "%main = OpFunction %void None %uint",
			"function [0-9]+ at word [0-9]+ is not of a function type that returns its result type"},
		// composite indices
		{"index past the vector", "%x = OpCompositeExtract %uint %id 0", "%x = OpCompositeExtract %uint %id 7",
			"index 7 is past the parts of type [0-9]+, in opcode 81 at word [0-9]+"},
		{"index into a scalar", "%x = OpCompositeExtract %uint %id 0", "%x = OpCompositeExtract %uint %uint_0 0",
			"index 0 is past the parts of type [0-9]+, in opcode 81 at word [0-9]+"},
		// functions and blocks
		{"block without a terminator", "OpReturn\n", "", "a block of function [0-9]+ ends without a terminator at word [0-9]+"},
		{"code outside a block", "%entry = OpLabel\n", "", "opcode 61 at word [0-9]+ stands outside a block"},
		{"code outside a function", "%uint_0 = OpConstant %uint 0\n", "%uint_0 = OpConstant %uint 0\n%z = OpIAdd %uint %uint_0 %uint_0\n",
			"opcode 128 at word [0-9]+ stands outside a function"},
		{"function without its end", "OpFunctionEnd\n", "", "function [0-9]+ has no OpFunctionEnd"},
		// what every module declares
		{"no entry point", "OpEntryPoint GLCompute %main \"main\" %gid\nOpExecutionMode %main LocalSize 1 1 1\n", "",
			"the module declares no entry point"},
		{"no memory model", "OpMemoryModel Logical GLSL450\n", "", "the module declares no memory model"},
		{"no capability", "OpCapability Shader\n", "", "the module declares no capability"},
	};
	const std::vector<uint32_t> valid = test_tools::assemble(valid_module);
	ASSERT_FALSE(valid.empty());
	ASSERT_EQ(test_tools::spirv_val(valid, "vulkan1.1"), "");
	const std::string dir = test_tools::temp_path("refused");
	ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
	const std::string module = dir + "/m.spv";
	const std::string out = dir + "/out";
	// the valid module: every output takes it
	test_tools::write_words(module, valid);
	for (const char *option : every_output) {
		ProgramResult r = run_program({"-c", module, option, out});
		EXPECT_EQ(r.status, 0) << option << "\n" << r.err;
		EXPECT_EQ(access(out.c_str(), F_OK), 0) << option;
		std::remove(out.c_str());
	}
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		std::string text = valid_module;
		size_t at = text.find(c.from);
		ASSERT_NE(at, std::string::npos);
		text.replace(at, strlen(c.from), c.to);
		const std::vector<uint32_t> words = test_tools::assemble(text);
		ASSERT_FALSE(words.empty()) << text;
		EXPECT_NE(test_tools::spirv_val(words, "vulkan1.1"), "");
		test_tools::write_words(module, words);
		for (const char *option : every_output) {
			ProgramResult r = run_program({"-c", module, option, out});
			EXPECT_EQ(r.status, 1) << option;
			EXPECT_TRUE(has_error(r.err, std::string("ShaderSpirv::load\\(\\): ") + c.message)) << option << "\n" << r.err;
			EXPECT_NE(access(out.c_str(), F_OK), 0) << option;
			std::remove(out.c_str());
		}
	}
	std::remove(module.c_str());
	rmdir(dir.c_str());
}

// A fragment module without names that writes 1.0 where a bool built-in
// (after the capabilities and extensions that `prelude` adds) is true
std::vector<uint32_t> module_reading_builtin(const std::string &prelude, const std::string &builtin) {
	return test_tools::assemble("OpCapability Shader\n" + prelude + R"(OpMemoryModel Logical GLSL450
OpEntryPoint Fragment %main "main" %flag %color
OpExecutionMode %main OriginUpperLeft
OpDecorate %flag BuiltIn )" + builtin + R"(
OpDecorate %color Location 0
%void = OpTypeVoid
%fn = OpTypeFunction %void
%bool = OpTypeBool
%float = OpTypeFloat 32
%ptr_bool = OpTypePointer Input %bool
%flag = OpVariable %ptr_bool Input
%ptr_float = OpTypePointer Output %float
%color = OpVariable %ptr_float Output
%one = OpConstant %float 1
%zero = OpConstant %float 0
%main = OpFunction %void None %fn
%entry = OpLabel
%h = OpLoad %bool %flag
%v = OpSelect %float %h %one %zero
OpStore %color %v
OpReturn
OpFunctionEnd
)");
}

// What a load reports makes its output fail: a built-in the reader has no
// name for (FullyCoveredEXT) fails both outputs, and nothing is written;
// gl_HelperInvocation, which it names, is written by both (the GLSL text
// names the built-in as GLSL does)
TEST(ShaderProgramModules, ErrorOfTheLoadFailsTheOutput) {
	if (!have_tool("spirv-as")) GTEST_SKIP() << "spirv-as is not installed";
	const std::string dir = test_tools::temp_path("load_error");
	ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
	const std::string module = dir + "/m.spv";
	const std::string out = dir + "/out";
	const std::vector<uint32_t> unnamed =
		module_reading_builtin("OpCapability FragmentFullyCoveredEXT\nOpExtension \"SPV_EXT_fragment_fully_covered\"\n", "FullyCoveredEXT");
	ASSERT_FALSE(unnamed.empty());
	test_tools::write_words(module, unnamed);
	for (const char *option : {"-gl", "-glsl"}) {
		ProgramResult r = run_program({"-f", module, option, out});
		EXPECT_EQ(r.status, 1) << option;
		EXPECT_TRUE(has_error(r.err, "ShaderSpirv::get_builtin_name\\(\\): unknown builtin 5264")) << option << "\n" << r.err;
		EXPECT_NE(access(out.c_str(), F_OK), 0) << option;
		std::remove(out.c_str());
	}
	const std::vector<uint32_t> helper = module_reading_builtin("", "HelperInvocation");
	ASSERT_FALSE(helper.empty());
	test_tools::write_words(module, helper);
	for (const char *option : {"-gl", "-glsl"}) {
		ProgramResult r = run_program({"-f", module, option, out});
		EXPECT_EQ(r.status, 0) << option << "\n" << r.err;
		EXPECT_EQ(access(out.c_str(), F_OK), 0) << option;
		std::remove(out.c_str());
	}
	ProgramResult r = run_program({"-f", module, "-glsl", "-"});
	EXPECT_NE(r.out.find("gl_HelperInvocation"), std::string::npos) << r.out;
	std::remove(module.c_str());
	rmdir(dir.c_str());
}

// Runs the program in dir as a child of the test, as run_program does, and
// tells also the most memory it held at once: its peak resident set, as the
// system counts it. `user`, when not 0, is the user id it runs as (taken up
// before the program starts); a program that could not be started as that
// user exits with 127.
struct ChildRun {
	ProgramResult result;
	uint64_t peak_bytes = 0;
};

ChildRun run_child(const std::vector<std::string> &args, const std::string &dir, uid_t user = 0) {
	ChildRun run;
	std::string base = test_tools::temp_path("child");
	std::vector<std::string> words = {VEXA_SHADER_PROGRAM};
	words.insert(words.end(), args.begin(), args.end());
	std::vector<char *> argv;
	for (std::string &word : words) argv.push_back(&word[0]);
	argv.push_back(nullptr);
	pid_t pid = fork();
	if (pid == 0) {
		int out = open((base + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		int err = open((base + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || chdir(dir.c_str()) != 0) _exit(127);
		if (user != 0 && (setgroups(0, nullptr) != 0 || setgid(user) != 0 || setuid(user) != 0)) _exit(127);
		setenv("TERM", "dumb", 1);
		execv(argv[0], argv.data());
		_exit(127);
	}
	int status = 0;
	struct rusage usage = {};
	if (pid > 0 && wait4(pid, &status, 0, &usage) == pid) {
		run.result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
		run.peak_bytes = (uint64_t)usage.ru_maxrss * 1024;
	}
	run.result.out = read_file(base + ".out");
	run.result.err = read_file(base + ".err");
	std::remove((base + ".out").c_str());
	std::remove((base + ".err").c_str());
	return run;
}

TEST_F(SpirvInput, HugeInputIsRefusedByItsSize) {
	// a sparse 4 GiB file, as a shader, as a module and as an include, is
	// refused by its size before any of it is read: the program holds no
	// more than a small shader would need
	const uint64_t size = uint64_t(4) << 30;
	std::string big = dir + "/big.glsl";
	std::string module = dir + "/big.spv";
	for (const std::string &path : {big, module}) {
		write_file(path, path == module ? std::string("\x03\x02\x23\x07") : std::string("void main() {}\n"));
		if (truncate(path.c_str(), (off_t)size) != 0) GTEST_SKIP() << "the file system takes no sparse file of 4 GiB";
	}
	write_file(dir + "/include.frag", "#version 450\n#include \"big.glsl\"\nvoid main() {}\n");
	struct Case {
		std::vector<std::string> args;
		std::string message;
	};
	const Case cases[] = {
		{{"-f", "big.glsl", "-o", "out.spv"}, "Shader::loadGLSL\\(\\): \"big.glsl\" file is too large \\(67108864 bytes at most\\)"},
		{{"-f", "big.spv", "-o", "out.spv"}, "Shader::loadSPIRV\\(\\): \"big.spv\" file is too large \\(67108864 bytes at most\\)"},
		{{"-f", "include.frag", "-o", "out.spv"}, "Shader::preprocessor\\(\\): source text is too long: \"big.glsl\" file takes it past 67108864 bytes\ninclude.frag:2: #include \"big.glsl\""},
	};
	for (const Case &c : cases) {
		ChildRun run = run_child(c.args, dir);
		EXPECT_EQ(run.result.status, 1) << c.args[1];
		EXPECT_TRUE(has_error(run.result.err, c.message)) << run.result.err;
#if !defined(VEXA_SANITIZED)
		// AddressSanitizer's own memory takes most of that bound
		EXPECT_LT(run.peak_bytes, uint64_t(64) << 20) << c.args[1];
#endif
		EXPECT_NE(access((dir + "/out.spv").c_str(), F_OK), 0) << c.args[1];
	}
}

TEST_F(SpirvInput, OutputThroughADanglingLinkCreatesItsTarget) {
	// the link names the file the output goes to: the file is made and the
	// link stays; where it can't be made, the message names it
	struct Case {
		std::vector<std::pair<std::string, std::string>> links; // link, what it names
		std::string created;                                    // "" when the output fails
		std::string message;
	};
	const Case cases[] = {
		{{{"out.spv", "target.spv"}}, "target.spv", ""},
		{{{"out.spv", "next.spv"}, {"next.spv", dir + "/target.spv"}}, "target.spv", ""},
		{{{"out.spv", "missing/target.spv"}}, "", Program + ": can't create \"" + dir + "/missing/target.spv\" file, the target of \"" + dir + "/out.spv\"\nNo such file or directory"},
		{{{"out.spv", "out.spv"}}, "", Program + ": can't create \"" + dir + "/out.spv\" file\nToo many levels of symbolic links"},
		// a directory is no device: the message names it as the target
		{{{"out.spv", "/"}}, "", Program + ": can't create \"/\" file, the target of \"" + dir + "/out.spv\"\nIs a directory"},
	};
	for (const Case &c : cases) {
		for (const auto &link : c.links) ASSERT_EQ(symlink(link.second.c_str(), (dir + "/" + link.first).c_str()), 0);
		for (const char *option : {"-o", "-d"}) {
			ProgramResult r = run_program({"-c", spv, option, dir + "/out.spv"});
			struct stat info;
			ASSERT_EQ(lstat((dir + "/out.spv").c_str(), &info), 0);
			EXPECT_TRUE(S_ISLNK(info.st_mode)) << c.links[0].second << " " << option;
			if (c.created.empty()) {
				EXPECT_EQ(r.status, 1) << c.links[0].second << " " << option;
				EXPECT_TRUE(has_error(r.err, c.message)) << r.err;
			} else {
				EXPECT_EQ(r.status, 0) << r.err;
				std::string made = read_file(dir + "/" + c.created);
				if (option == std::string("-o")) EXPECT_EQ(made, read_file(spv)) << c.links[0].second;
				else EXPECT_NE(made.find("main"), std::string::npos) << c.links[0].second;
				std::remove((dir + "/" + c.created).c_str());
			}
		}
		for (const auto &link : c.links) std::remove((dir + "/" + link.first).c_str());
		EXPECT_EQ(list_dir(dir), (std::vector<std::string>{})) << c.links[0].second;
	}
}

TEST_F(SpirvInput, WriteProtectedOutputIsNotReplaced) {
	// the directory lets anyone rename over the file, but the file itself
	// may not be written: every output to it fails and leaves it as it was
	const uid_t nobody = 65534;
	uid_t user = geteuid() == 0 ? nobody : 0;
	std::string work = dir + "/work";
	std::system(("mkdir -p " + shell_quote(work)).c_str());
	ASSERT_EQ(chmod(work.c_str(), 0777), 0);
	std::string input = work + "/in.spv";
	write_file(input, read_file(spv));
	ASSERT_EQ(chmod(input.c_str(), 0644), 0);
	std::string kept = work + "/kept.spv";
	ASSERT_EQ(symlink("kept.spv", (work + "/link.spv").c_str()), 0);
	for (const std::string &name : {std::string("kept.spv"), std::string("link.spv")}) {
		for (const char *option : {"-o", "-d"}) {
			write_file(kept, "old\n");
			ASSERT_EQ(chmod(kept.c_str(), 0444), 0);
			ChildRun run = run_child({"-c", "in.spv", option, name}, work, user);
			if (run.result.status == 127 && user != 0) {
				GTEST_SKIP() << "running as root, where permissions do not hold, and the program can't be run as user " << nobody << " here";
			}
			EXPECT_EQ(run.result.status, 1) << name << " " << option;
			std::string target = name == "kept.spv" ? "\"kept.spv\" file" : "\"kept.spv\" file, the target of \"link.spv\"";
			EXPECT_TRUE(has_error(run.result.err, Program + ": can't create " + target + "\nPermission denied")) << run.result.err;
			EXPECT_EQ(read_file(kept), "old\n") << name << " " << option;
			struct stat info;
			ASSERT_EQ(stat(kept.c_str(), &info), 0);
			EXPECT_EQ(info.st_mode & 07777, 0444u);
			EXPECT_EQ(list_dir(work), (std::vector<std::string>{"in.spv", "kept.spv", "link.spv"}));
			std::remove(kept.c_str());
		}
	}
}

TEST_F(SpirvInput, CompleteOutputReplacesTheFile) {
	// the mode of the file replaced is kept, a symbolic link is followed and
	// stays a link, another hard link keeps the old file, and no temporary
	// file is left behind
	std::string target = dir + "/target.spv";
	std::string link = dir + "/link.spv";
	write_file(target, "old");
	ASSERT_EQ(chmod(target.c_str(), 0640), 0);
	ASSERT_EQ(symlink("target.spv", link.c_str()), 0);
	ASSERT_EQ(::link(target.c_str(), (dir + "/other.spv").c_str()), 0);
	ProgramResult r = run_program({"-c", spv, "-o", link, "-d", dir + "/listing.txt"});
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(read_file(target), read_file(spv));
	struct stat info;
	ASSERT_EQ(lstat(link.c_str(), &info), 0);
	EXPECT_TRUE(S_ISLNK(info.st_mode));
	ASSERT_EQ(stat(target.c_str(), &info), 0);
	EXPECT_EQ(info.st_mode & 07777, 0640u);
	EXPECT_NE(read_file(dir + "/listing.txt").find("main"), std::string::npos);
	EXPECT_EQ(read_file(dir + "/other.spv"), "old");
	EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"link.spv", "listing.txt", "other.spv", "target.spv"}));

	// a device is written in place, also through links that end in no
	// path (standard output on a pipe)
	r = run_program({"-c", spv, "-d", "/dev/null"});
	EXPECT_EQ(r.status, 0) << r.err;
	ProgramResult listing = run_program({"-c", spv, "-d"});
	FILE *pipe = popen(("TERM=dumb " + shell_quote(VEXA_SHADER_PROGRAM) + " -c " + shell_quote(spv) + " -d /dev/stdout 2>&1").c_str(), "r");
	ASSERT_NE(pipe, nullptr);
	std::string piped;
	char chunk[4096];
	for (size_t n; (n = fread(chunk, 1, sizeof(chunk), pipe)) > 0;) piped.append(chunk, n);
	int raw = pclose(pipe);
	EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << piped;
	EXPECT_EQ(piped, listing.out);
}

TEST_F(SpirvInput, DashIsStandardOutputForEveryOutput) {
	ProgramResult listing = run_program({"-c", spv, "-d"});
	ASSERT_EQ(listing.status, 0) << listing.err;
	ProgramResult r = run_program({"-c", spv, "-d", "-", "-o", "-", "-d", "-"});
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(r.out, listing.out + read_file(spv) + listing.out);
}

TEST_F(SpirvInput, PreprocessorPragmaWritesOnlyAPlainFileHere) {
	// the pragma names the file that receives the preprocessed text; it is
	// taken from the shader, so only a plain name in the current directory is
	// written, never through a link, a path or a hidden name
	std::string work = dir + "/work";
	std::system(("mkdir -p " + shell_quote(work + "/sub")).c_str());
	std::string victim = dir + "/victim";
	write_file(victim, "precious\n");
	ASSERT_EQ(symlink("../victim", (work + "/link").c_str()), 0);
	struct Case {
		std::string name;
		bool written;
	};
	const Case cases[] = {
		{"dump.glsl", true},
		{"../victim", false},
		{victim, false},
		{"sub/x", false},
		{".hidden", false},
		{"link", false},
	};
	for (const Case &c : cases) {
		write_file(work + "/a.comp", "#pragma preprocessor(" + c.name + ")\nvoid main() {}\n");
		ProgramResult r = run_program({"-c", "a.comp", "-o", "-"}, work);
		EXPECT_EQ(r.status, 1) << c.name; // nothing compiles GLSL yet
		if (c.written) {
			EXPECT_NE(read_file(work + "/" + c.name).find("void main() {}"), std::string::npos) << c.name;
			EXPECT_EQ(r.err.find("can't write preprocessed text"), std::string::npos) << r.err;
		} else {
			EXPECT_NE(r.err.find("can't write preprocessed text to \"" + c.name + "\""), std::string::npos) << r.err;
		}
		EXPECT_EQ(read_file(victim), "precious\n") << c.name;
	}
	EXPECT_NE(access((work + "/sub/x").c_str(), F_OK), 0);
	EXPECT_NE(access((work + "/.hidden").c_str(), F_OK), 0);

	// the same from an included file
	write_file(work + "/inc.h", "#pragma preprocessor(../victim)\n");
	write_file(work + "/b.comp", "#include \"inc.h\"\nvoid main() {}\n");
	ProgramResult r = run_program({"-c", "b.comp", "-o", "-"}, work);
	EXPECT_NE(r.err.find("not a plain file name"), std::string::npos) << r.err;
	EXPECT_EQ(read_file(victim), "precious\n");
}

} // namespace program_test
