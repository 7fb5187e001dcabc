// The command line of the `shader` program: walks its arguments once, left to right. Every option
// takes effect when it is met, the first argument without a leading '-' loads
// the shader, and each output option writes its output at once with the
// settings in force at that moment.
#include "core/File.h"
#include "core/Log.h"
#include "core/String.h"
#include "shader/Shader.h"
#include "tools/shader/Program.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Vexa {

namespace {

const char *const usage_lines[] = {
	"  -D<macro>[=<val>]  Define a macro and its value\n",
	"  -U<macro>          Undefine a macro\n",
	"  -no-warn, -nw      No warnings output\n",
	"  -vertex, -v        Vertex shader\n",
	"  -control, -tc      Control shader\n",
	"  -evaluate, -te     Evaluate shader\n",
	"  -geometry, -g      Geometry shader\n",
	"  -fragment, -f      Fragment shader\n",
	"  -compute, -c       Compute shader\n",
	"  -task, -t          Task shader\n",
	"  -mesh, -m          Mesh shader\n",
	"  -raygen, -rg       RayGen shader\n",
	"  -raymiss, -rm      RayMiss shader\n",
	"  -closest, -rc      Closest shader\n",
	"  -firsthit, -rf     FirstHit shader\n",
	"  -intersection, -ri Intersection shader\n",
	"  -callable, -rcall  Callable shader\n",
	"  -sampler <offset>  Sampler offset\n",
	"  -texture <offset>  Texture offset\n",
	"  -surface <offset>  Surface offset\n",
	"  -uniform <offset>  Uniform offset\n",
	"  -storage <offset>  Storage offset\n",
	"  -tracing <offset>  Tracing offset\n",
	"  -texel <offset>    Texel offset\n",
	"  -d <filename>      Decompile shader\n",
	"  -o <filename>      Output Vulkan SPIR-V binary\n",
	"  -gl <filename>     Create OpenGL SPIR-V binary\n",
	"  -glsl <filename>   Create GLSL OpenGL shader source\n",
	"  -glsles <filename> Create GLSL OpenGLES shader source\n",
	"  -hlsl <filename>   Create HLSL DXIL shader source\n",
	"  -hlslbc <filename> Create HLSL DXBC shader source\n",
	"  -wgsl <filename>   Create WGSL shader source\n",
	"  -msl <filename>    Create MSL shader source\n",
	"  -cu <filename>     Create CU shader source\n",
	"  -hip <filename>    Create HIP shader source\n",
};

struct StageWord {
	const char *name;
	const char *short_name;
	uint32_t type;
};

const StageWord stage_words[] = {
	{"vertex", "v", 1},
	{"control", "tc", 2},
	{"evaluate", "te", 3},
	{"geometry", "g", 4},
	{"fragment", "f", 5},
	{"compute", "c", 6},
	{"task", "t", 7},
	{"mesh", "m", 8},
	{"raygen", "rg", 9},
	{"raymiss", "rm", 10},
	{"closest", "rc", 11},
	{"firsthit", "rf", 12},
	{"intersection", "ri", 13},
	{"callable", "rcall", 14},
};

// binding-offset words, in the order the offsets are handed to the compiler
const char *const offset_words[] = {"sampler", "texture", "surface", "uniform", "storage", "tracing", "texel"};
constexpr uint32_t NumOffsets = sizeof(offset_words) / sizeof(offset_words[0]);

struct OutputWord {
	const char *name;
	const char *format;
	bool binary;
};

const OutputWord output_words[] = {
	{"d", "LISTING", false},
	{"o", nullptr, true},
	{"gl", "GL_SPV", true},
	{"glsl", "GLSL_GL", false},
	{"glsles", "GLSL_GLES", false},
	{"hlsl", "HLSL_DXIL", false},
	{"hlslbc", "HLSL_DXBC", false},
	{"wgsl", "WGSL", false},
	{"msl", "MSL", false},
	{"cu", "CU", false},
	{"hip", "HIP", false},
};

void print_usage(const char *program) {
	Log::printf("Vexa Shader Compiler (build " __DATE__ " https://vexa.dev)\nUsage: %s -v shader.glsl\n", program);
	for (const char *line : usage_lines) Log::print(line);
}

// A binding offset is a signed decimal that fits in 16 bits: an optional '-'
// and digits, nothing else (no sign '+', no blanks, no radix prefix); anything
// else is refused instead of being read as 0 or silently truncated.
bool parse_offset(const char *text, int32_t &value) {
	const char *s = text;
	bool negative = *s == '-';
	if (negative) s++;
	if (*s == 0) return false;
	int64_t v = 0;
	for (; *s; s++) {
		if (*s < '0' || *s > '9') return false;
		v = v * 10 + (*s - '0');
		if (v > 32768) return false;
	}
	if (negative) v = -v;
	if (v < INT16_MIN || v > INT16_MAX) return false;
	value = (int32_t)v;
	return true;
}

// An output file is written beside its target under a temporary name and
// renamed into place once it is complete, so that a failed output leaves
// whatever was there before. A symbolic link is followed, link by link, to
// the file it names, which is created when it does not exist yet: the link
// stays as it is. A file the user may not write is not replaced (renaming
// over it would only need the directory's permission). A target that exists
// and is not a regular file (a device such as /dev/null, a FIFO) cannot be
// replaced and is written directly. A file that exists is swapped with the
// finished output in one step where the system can, and then removed under
// the temporary name: renaming over it would first make the system write out
// the new file's data, which costs a short run more than the run itself.
class OutputFile {
public:
	~OutputFile() { discard(); }

	// opens file on the output for name; false with errno set
	bool open(File &file, const char *name) {
		discard();
		struct stat info;
		// What the name leads to is written directly where it is a device or
		// a FIFO: its links may end in no path at all (/dev/stdout on a pipe
		// leads to "pipe:[N]"). A directory fails below, under its target.
		if (stat(name, &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
			target = name;
			return file.open(name, "wb");
		}
		if (!resolve(name)) return false;
		exists = stat(target.c_str(), &info) == 0;
		if (exists && !S_ISREG(info.st_mode)) return file.open(target.c_str(), "wb");
		if (exists) {
			// opening for writing, without truncating, asks the system whether
			// the file may be written, as it would be asked in place
			int fd = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
			if (fd < 0) return false;
			::close(fd);
		}

		size_t slash = target.rfind('/');
		std::string dir = slash == std::string::npos ? "." : target.substr(0, slash + (slash == 0));
		std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
		temporary = dir + "/." + base + ".XXXXXX";
		int fd = mkstemp(&temporary[0]);
		if (fd < 0) {
			temporary.clear();
			return false;
		}
		// the mode a newly created file would get, or the one of the file replaced
		mode_t mode = exists ? (info.st_mode & 07777) : (0666 & ~current_umask());
		if (fchmod(fd, mode) != 0 || !file.open(fd, name, "wb")) {
			int error = errno;
			::close(fd);
			discard();
			errno = error;
			return false;
		}
		return true;
	}

	// the file that the output goes to: the name, or what its links lead to
	const std::string &getTarget() const { return target; }

	// puts a complete output in place, or drops a failed one; false when the
	// output could not be put in place (errno set)
	bool finish(bool ok) {
		if (temporary.empty()) return true;
		bool swapped = ok && swap();
		bool moved = swapped || (ok && rename(temporary.c_str(), target.c_str()) == 0);
		int error = errno;
		// the temporary name holds the failed output, or the file replaced
		if (!moved || swapped) unlink(temporary.c_str());
		temporary.clear();
		errno = error;
		return moved || !ok;
	}

private:
	// exchanges the finished output with the file it replaces
	bool swap() {
#ifdef RENAME_EXCHANGE
		return exists && renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0;
#else
		return false;
#endif
	}

	static mode_t current_umask() {
		mode_t mask = umask(0);
		umask(mask);
		return mask;
	}

	void discard() {
		if (!temporary.empty()) unlink(temporary.c_str());
		temporary.clear();
	}

	// follows the links from name to the first path that is no link, also
	// one that names nothing yet; a relative link is read from its own
	// directory. False with errno set after too many links.
	bool resolve(const char *name) {
		target = name;
		for (uint32_t links = 0;; links++) {
			struct stat info;
			if (lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return true;
			if (links == MaxLinks) {
				errno = ELOOP;
				return false;
			}
			char text[4096];
			ssize_t size = readlink(target.c_str(), text, sizeof(text));
			if (size <= 0 || size == (ssize_t)sizeof(text)) {
				if (size >= 0) errno = size == 0 ? ENOENT : ENAMETOOLONG;
				return false;
			}
			std::string next(text, (size_t)size);
			size_t slash = target.rfind('/');
			if (next[0] != '/' && slash != std::string::npos) next = target.substr(0, slash + 1) + next;
			target = next;
		}
	}

	// as many links as the system follows in one path
	static constexpr uint32_t MaxLinks = 40;

	std::string target;
	std::string temporary;
	bool exists = false;
};

class Program {
public:
	Program(int argc, char **argv, ShaderInputHook hook) : argc(argc), argv(argv), hook(hook) {}

	int run() {
		for (int i = 1; i < argc; i++) {
			const char *arg = argv[i];
			bool ok = arg[0] != '-' ? load(arg) : option(i);
			if (!ok) return 1;
		}
		// the stage and the macros only reach the loads after them
		for (int index : unused) {
			Log::printf(Log::Warning, "%s: \"%s\" option is ignored: no shader file follows it\n", argv[0], argv[index]);
		}
		return status;
	}

private:
	bool load(const char *name) {
		if (stage == 0) {
			Log::printf(Log::Error, "%s: shader type is not specified\n", argv[0]);
			return false;
		}
		// the input is read twice (its first word, then the load), which only a
		// regular file allows: a pipe would block or lose its first bytes
		struct stat info;
		bool sized = stat(name, &info) == 0;
		if (sized && !S_ISREG(info.st_mode)) {
			Log::printf(Log::Error, "%s: can't open \"%s\" file\n%s\n", argv[0], name, S_ISDIR(info.st_mode) ? strerror(EISDIR) : "Not a regular file");
			return false;
		}
		errno = 0;
		if (!file.open(name, "rb")) {
			Log::printfSystemError(Log::Error, "%s: can't open \"%s\" file\n", argv[0], name);
			return false;
		}
		// a file shorter than one word is read as GLSL
		bool complete = true;
		uint32_t magic = file.readu32(&complete);
		if (!complete) magic = 0;
		file.close();
		if (hook && sized) hook(static_cast<uint64_t>(info.st_size), magic == SpirvMagic);
		Shader::Type type = (Shader::Type)stage;
		loaded = true;
		unused.clear();
		if (magic == SpirvMagic) return compiler.loadSPIRV(type, name);
		return compiler.loadGLSL(type, name, String::null, nullptr, 0);
	}

	// an option that only a later load takes, once a shader is loaded
	void loadOption(int i) {
		if (loaded) unused.push_back(i);
	}

	bool option(int &i) {
		const char *arg = argv[i];
		const char *word = arg;
		while (*word == '-') word++;
		String name(word);
		if (name.startsWith("D")) {
			if (!Shader::setMacros(word + 1)) status = 1;
			loadOption(i);
			return true;
		}
		if (name.startsWith("U")) {
			Shader::removeMacro(word + 1);
			loadOption(i);
			return true;
		}
		if (name == "no-warn" || name == "nw") {
			Log::setLevel(Log::Error);
			return true;
		}
		for (const StageWord &stage_word : stage_words) {
			if (name == stage_word.name || name == stage_word.short_name) {
				stage = stage_word.type;
				loadOption(i);
				return true;
			}
		}
		for (uint32_t j = 0; j < NumOffsets; j++) {
			if (name == offset_words[j] && i + 1 < argc) {
				if (!parse_offset(argv[i + 1], offsets[j])) {
					Log::printf(Log::Error, "%s: invalid command line option \"%s\"\n", argv[0], argv[i + 1]);
					return false;
				}
				i++;
				return true;
			}
		}
		if (!compiler.isCreated()) {
			Log::printf(Log::Error, "%s: shader is not created\n", argv[0]);
			return false;
		}
		compiler.setSamplerOffset(offsets[0]);
		compiler.setTextureOffset(offsets[1]);
		compiler.setSurfaceOffset(offsets[2]);
		compiler.setUniformOffset(offsets[3]);
		compiler.setStorageOffset(offsets[4]);
		compiler.setTracingOffset(offsets[5]);
		compiler.setTexelOffset(offsets[6]);

		const OutputWord *output = nullptr;
		for (const OutputWord &output_word : output_words) {
			if (name == output_word.name) output = &output_word;
		}
		if (output == nullptr) return invalid(arg);
		const char *next = i + 1 < argc ? argv[i + 1] : nullptr;

		// output to a file
		if (next != nullptr && next[0] != '-') {
			i++;
			errno = 0;
			OutputFile output_file;
			if (!output_file.open(file, next)) {
				const std::string &target = output_file.getTarget();
				if (target == next) Log::printfSystemError(Log::Error, "%s: can't create \"%s\" file\n", argv[0], next);
				else Log::printfSystemError(Log::Error, "%s: can't create \"%s\" file, the target of \"%s\"\n", argv[0], target.c_str(), next);
				return false;
			}
			bool ok = false;
			if (output->binary) {
				ok = compiler.writeOpcodes(file, output->format);
			} else {
				String text = compiler.getSource(output->format, &ok);
				if (ok && !file.puts(text)) ok = false;
			}
			errno = 0;
			bool written = file.close();
			if (written && !output_file.finish(ok)) written = false;
			if (!written) {
				Log::printfSystemError(Log::Error, "%s: can't write \"%s\" file\n", argv[0], next);
				output_file.finish(false);
				ok = false;
			}
			if (!ok) status = 1;
			return true;
		}

		// text to standard output; a lone '-' names it too
		if (!output->binary) {
			if (next != nullptr && strcmp(next, "-") == 0) i++;
			bool ok = false;
			String text = compiler.getSource(output->format, &ok);
			Log::print(text.get());
			if (ferror(stdout)) {
				Log::printf(Log::Error, "%s: can't write stdout\n", argv[0]);
				ok = false;
			}
			if (!ok) status = 1;
			return true;
		}

		// binary to standard output
		if (next == nullptr || strcmp(next, "-") != 0) return invalid(arg);
		i++;
		fflush(stdout);
		// a duplicate of the descriptor, so that closing the File leaves
		// standard output open for what follows
		errno = 0;
		int fd = dup(fileno(stdout));
		if (fd < 0 || !file.open(fd, "stdout", "wb")) {
			if (fd >= 0) close(fd);
			Log::printfSystemError(Log::Error, "%s: can't open stdout\n", arg);
			return false;
		}
		bool ok = compiler.writeOpcodes(file, output->format);
		errno = 0;
		if (!file.close()) {
			Log::printfSystemError(Log::Error, "%s: can't write stdout\n", arg);
			ok = false;
		}
		if (!ok) status = 1;
		return true;
	}

	bool invalid(const char *arg) {
		Log::printf(Log::Error, "%s: invalid command line option \"%s\"\n", argv[0], arg);
		return false;
	}

	static constexpr uint32_t SpirvMagic = 0x07230203u;

	int argc;
	char **argv;
	ShaderInputHook hook = nullptr;
	File file;
	ShaderCompiler compiler;
	uint32_t stage = 0;
	int32_t offsets[NumOffsets] = {};
	int status = 0;
	// whether a shader file was met, and the options after the last one
	// that only a load takes
	bool loaded = false;
	std::vector<int> unused;
};

} // namespace

int runShaderProgram(int argc, char **argv, ShaderInputHook hook) {
	if (argc < 2 || strcmp(argv[1], "-h") == 0) {
		print_usage(argv[0]);
		return 0;
	}
	Program program(argc, argv, hook);
	return program.run();
}

} // namespace Vexa
