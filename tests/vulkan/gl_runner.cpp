// The OpenGL runner: each question in a child process of its own, which
// makes an EGL display and an OpenGL 4.5 core context, asks the driver, and
// answers through a pipe. See gl_runner.h.
#include "vulkan/gl_runner.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#if VEXA_HAVE_GL
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glcorearb.h>
#endif

namespace vulkan_test {

namespace {

// the fault that the runner's tests ask of the children (see gl_runner.h)
std::atomic<int> fault_signal{0};
std::atomic<int> fault_exit_status{0};

} // namespace

void gl_fault_children_for_test(int signal, int exit_status) {
	fault_signal = signal;
	fault_exit_status = exit_status;
}

#if VEXA_HAVE_GL

namespace {

// how long a child may take before it is killed: far more than any run of
// the tests takes, only so that a driver that hangs does not hang the tests
const int answer_ms = 120 * 1000;
// the most of what a child printed that goes into a message
const size_t printed_limit = 4000;

const char *signal_name(int signal) {
	switch (signal) {
	case SIGSEGV: return "SIGSEGV";
	case SIGBUS: return "SIGBUS";
	case SIGABRT: return "SIGABRT";
	case SIGFPE: return "SIGFPE";
	case SIGILL: return "SIGILL";
	case SIGTRAP: return "SIGTRAP";
	case SIGKILL: return "SIGKILL";
	case SIGTERM: return "SIGTERM";
	case SIGPIPE: return "SIGPIPE";
	}
	return nullptr;
}

std::string describe_signal(int signal) {
	const char *name = signal_name(signal);
	std::string ret = name != nullptr ? name : "signal " + std::to_string(signal);
	const char *text = strsignal(signal);
	if (text != nullptr) ret += std::string(" (") + text + ")";
	return ret;
}

void write_all(int fd, const std::string &bytes) {
	size_t done = 0;
	while (done < bytes.size()) {
		ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
		if (n < 0 && errno == EINTR) continue;
		if (n <= 0) return;
		done += size_t(n);
	}
}

// What a child answers: whether the work succeeded, its message, and what
// the work gives back (the bytes of the buffers of a run).
struct Answer {
	bool ok = false;
	std::string message;
	std::string payload;

	std::string encode() const {
		uint32_t size = uint32_t(message.size());
		std::string ret(1, ok ? '\1' : '\0');
		ret.append(reinterpret_cast<const char *>(&size), 4);
		return ret + message + payload;
	}

	bool decode(const std::string &bytes) {
		uint32_t size = 0;
		if (bytes.size() < 5) return false;
		std::memcpy(&size, bytes.data() + 1, 4);
		if (bytes.size() - 5 < size) return false;
		ok = bytes[0] != 0;
		message = bytes.substr(5, size);
		payload = bytes.substr(5 + size);
		return true;
	}
};

// The work of a child: true when it succeeded, with the payload; false with
// the message otherwise.
using Work = std::function<bool(std::string &payload, std::string &message)>;

void close_fd(int &fd) {
	if (fd >= 0) close(fd);
	fd = -1;
}

int64_t now_ms() {
	timespec t;
	clock_gettime(CLOCK_MONOTONIC, &t);
	return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Runs the work in a child process and returns its answer. The child's
// standard output and error go to a pipe of their own, whose text joins the
// message when the child fails; the child never returns from here.
Answer in_child(const Work &work) {
	Answer ret;
	int answer_pipe[2], printed_pipe[2];
	if (pipe2(answer_pipe, O_CLOEXEC) != 0) {
		ret.message = std::string("can't make a pipe: ") + std::strerror(errno);
		return ret;
	}
	if (pipe2(printed_pipe, O_CLOEXEC) != 0) {
		ret.message = std::string("can't make a pipe: ") + std::strerror(errno);
		close(answer_pipe[0]);
		close(answer_pipe[1]);
		return ret;
	}
	pid_t pid = fork();
	if (pid < 0) {
		ret.message = std::string("can't fork: ") + std::strerror(errno);
		for (int fd : {answer_pipe[0], answer_pipe[1], printed_pipe[0], printed_pipe[1]}) close(fd);
		return ret;
	}
	if (pid == 0) {
		// the child: the driver's faults end it as they would end a program of
		// its own, whatever handlers the test's process has, and leave no core
		for (int s : {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL, SIGTRAP, SIGPIPE}) std::signal(s, SIG_DFL);
		const rlimit no_core = {0, 0};
		setrlimit(RLIMIT_CORE, &no_core);
		close(answer_pipe[0]);
		close(printed_pipe[0]);
		dup2(printed_pipe[1], STDOUT_FILENO);
		dup2(printed_pipe[1], STDERR_FILENO);
		close(printed_pipe[1]);
		Answer answer;
		// an exception must not leave this frame: the child would go on with the test's own code
		try {
			answer.ok = work(answer.payload, answer.message);
		} catch (const std::exception &e) {
			answer = Answer();
			answer.message = std::string("the child process failed: ") + e.what();
		} catch (...) {
			answer = Answer();
			answer.message = "the child process failed";
		}
		write_all(answer_pipe[1], answer.encode());
		close(answer_pipe[1]);
		// no handler of the parent's (its exit handlers, its buffered output) runs here
		_exit(0);
	}
	close(answer_pipe[1]);
	close(printed_pipe[1]);
	std::string answer, printed;
	int fds[2] = {answer_pipe[0], printed_pipe[0]};
	std::string *into[2] = {&answer, &printed};
	const int64_t deadline = now_ms() + answer_ms;
	bool late = false;
	int lost = 0; // the error of a poll that failed
	while (fds[0] >= 0 || fds[1] >= 0) {
		pollfd polled[2];
		for (int i = 0; i < 2; i++) polled[i] = {fds[i], POLLIN, 0};
		int64_t left = deadline - now_ms();
		if (left <= 0) {
			late = true;
			break;
		}
		int n = poll(polled, 2, int(left));
		if (n < 0 && errno == EINTR) continue;
		if (n < 0) {
			lost = errno;
			break;
		}
		for (int i = 0; i < 2; i++) {
			if (fds[i] < 0 || polled[i].revents == 0) continue;
			char buffer[65536];
			ssize_t got = read(fds[i], buffer, sizeof(buffer));
			if (got < 0 && errno == EINTR) continue;
			if (got <= 0) close_fd(fds[i]);
			else into[i]->append(buffer, size_t(got));
		}
	}
	if (late || lost != 0) kill(pid, SIGKILL);
	close_fd(fds[0]);
	close_fd(fds[1]);
	int status = 0;
	while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
	}
	if (printed.size() > printed_limit) printed = printed.substr(0, printed_limit) + "...";
	std::string tail = printed.empty() ? "" : "; it printed:\n" + printed;
	if (late) {
		ret.ok = false;
		ret.message = "the child process did not answer in " + std::to_string(answer_ms / 1000) + " s and was killed" + tail;
	} else if (lost != 0) {
		ret.ok = false;
		ret.message = "can't wait for the child process's answer: " + std::string(std::strerror(lost));
	} else if (WIFSIGNALED(status)) {
		ret.ok = false;
		ret.message = "the child process died by " + describe_signal(WTERMSIG(status)) + tail;
	} else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
		ret.ok = false;
		ret.message = "the child process exited with status " + std::to_string(WEXITSTATUS(status)) + " without answering" + tail;
	} else if (!ret.decode(answer)) {
		ret.ok = false;
		ret.message = "the child process ended without a whole answer (" + std::to_string(answer.size()) + " bytes)" + tail;
	} else if (!ret.ok && !printed.empty()) {
		ret.message += tail;
	}
	return ret;
}

// the fault of the runner's tests, when they asked for one
void fault_if_asked() {
	if (int signal = fault_signal.load()) raise(signal);
	if (int status = fault_exit_status.load()) _exit(status);
}

const char *stage_name(GLStage stage) {
	switch (stage) {
	case GLStage::Vertex: return "vertex";
	case GLStage::TessControl: return "tessellation control";
	case GLStage::TessEvaluation: return "tessellation evaluation";
	case GLStage::Geometry: return "geometry";
	case GLStage::Fragment: return "fragment";
	case GLStage::Compute: return "compute";
	}
	return nullptr;
}

// Whether the words start as a SPIR-V module does: the driver reads no more
// of them than it needs, and names any other garbage a module without the
// entry point.
bool check_words(const std::vector<uint32_t> &module, std::string &error) {
	if (module.size() < 5) {
		error = "the module is " + std::to_string(module.size()) + " words, less than a SPIR-V header";
		return false;
	}
	if (module[0] != 0x07230203u) {
		char word[16];
		std::snprintf(word, sizeof(word), "0x%08x", module[0]);
		error = std::string("the module starts with ") + word + ", not with SPIR-V's magic number";
		return false;
	}
	return true;
}

// What can be told of the resources of a run without the driver: the
// textures are of kinds and shapes the runner makes, their data fills them,
// and no binding point is given twice.
bool check_run(const std::vector<GLBuffer> &buffers, const std::vector<ComputeImage> &textures, std::string &error) {
	for (size_t i = 0; i < buffers.size(); i++) {
		const GLBuffer &b = buffers[i];
		if (b.kind > GLBuffer::Uniform) {
			error = "buffer " + std::to_string(i) + " is of kind " + std::to_string(uint32_t(b.kind)) + ", none the runner has";
			return false;
		}
		for (size_t j = 0; j < i; j++) {
			if (buffers[j].kind == b.kind && buffers[j].binding == b.binding) {
				error = std::string(b.kind == GLBuffer::Uniform ? "uniform" : "storage") + " buffer binding " + std::to_string(b.binding) +
					" is given twice";
				return false;
			}
		}
	}
	for (size_t i = 0; i < textures.size(); i++) {
		const ComputeImage &t = textures[i];
		std::string name = "the texture on unit " + std::to_string(t.binding);
		bool texel_buffer = t.kind == ComputeImage::UniformTexelBuffer;
		if (!texel_buffer && !(t.kind == ComputeImage::CombinedSampler && t.view == ComputeImage::View2D)) {
			error = name + " is neither a 2D texture with a sampler nor a uniform texel buffer, the kinds the runner makes";
			return false;
		}
		if (t.format > ComputeImage::Rgba16Float) {
			error = name + " is of format " + std::to_string(uint32_t(t.format)) + ", none the runner has";
			return false;
		}
		uint32_t most = 1;
		for (uint32_t largest = std::max(t.width, t.height); largest >>= 1;) most++;
		if (t.width == 0 || t.height == 0 || t.depth_or_layers != 1 || t.levels == 0 || t.levels > most ||
			(texel_buffer && (t.height != 1 || t.levels != 1))) {
			error = name + " is " + std::to_string(t.width) + " x " + std::to_string(t.height) + " x " + std::to_string(t.depth_or_layers) +
				" of " + std::to_string(t.levels) + " levels: not a texture the runner makes";
			return false;
		}
		if (t.data.size() != image_bytes(t)) {
			error = name + " has " + std::to_string(t.data.size()) + " bytes of data, and its extent and levels " +
				std::to_string(image_bytes(t));
			return false;
		}
		for (size_t j = 0; j < i; j++) {
			if (textures[j].binding == t.binding) {
				error = "texture unit " + std::to_string(t.binding) + " is given twice";
				return false;
			}
		}
	}
	return true;
}

// The OpenGL functions the runner calls, taken from EGL: the libraries of
// OpenGL export the core functions at most, and glSpecializeShaderARB is
// none of them.
#define VEXA_GL_FUNCTIONS(X) \
	X(GetError, GETERROR) \
	X(GetString, GETSTRING) \
	X(GetStringi, GETSTRINGI) \
	X(GetIntegerv, GETINTEGERV) \
	X(Enable, ENABLE) \
	X(DebugMessageCallback, DEBUGMESSAGECALLBACK) \
	X(CreateShader, CREATESHADER) \
	X(ShaderBinary, SHADERBINARY) \
	X(SpecializeShaderARB, SPECIALIZESHADERARB) \
	X(GetShaderiv, GETSHADERIV) \
	X(GetShaderInfoLog, GETSHADERINFOLOG) \
	X(CreateProgram, CREATEPROGRAM) \
	X(ProgramParameteri, PROGRAMPARAMETERI) \
	X(AttachShader, ATTACHSHADER) \
	X(LinkProgram, LINKPROGRAM) \
	X(GetProgramiv, GETPROGRAMIV) \
	X(GetProgramInfoLog, GETPROGRAMINFOLOG) \
	X(GetProgramInterfaceiv, GETPROGRAMINTERFACEIV) \
	X(GetProgramResourceiv, GETPROGRAMRESOURCEIV) \
	X(UseProgram, USEPROGRAM) \
	X(CreateBuffers, CREATEBUFFERS) \
	X(NamedBufferData, NAMEDBUFFERDATA) \
	X(BindBufferBase, BINDBUFFERBASE) \
	X(GetNamedBufferSubData, GETNAMEDBUFFERSUBDATA) \
	X(CreateTextures, CREATETEXTURES) \
	X(TextureStorage2D, TEXTURESTORAGE2D) \
	X(TextureSubImage2D, TEXTURESUBIMAGE2D) \
	X(TextureParameteri, TEXTUREPARAMETERI) \
	X(TextureBuffer, TEXTUREBUFFER) \
	X(BindTextureUnit, BINDTEXTUREUNIT) \
	X(PixelStorei, PIXELSTOREI) \
	X(DispatchCompute, DISPATCHCOMPUTE) \
	X(MemoryBarrier, MEMORYBARRIER) \
	X(Finish, FINISH)

struct GL {
#define VEXA_GL_MEMBER(name, upper) PFNGL##upper##PROC name = nullptr;
	VEXA_GL_FUNCTIONS(VEXA_GL_MEMBER)
#undef VEXA_GL_MEMBER
};

// The context of a child: made once in it, never released (the child ends
// with _exit). The driver's error messages gather in `errors`.
struct Context {
	GL gl;
	std::string errors;
	std::string renderer;
};

void APIENTRY on_message(GLenum, GLenum type, GLuint, GLenum, GLsizei length, const GLchar *message, const void *data) {
	if (type != GL_DEBUG_TYPE_ERROR) return;
	std::string &errors = static_cast<Context *>(const_cast<void *>(data))->errors;
	if (!errors.empty()) errors += "\n";
	errors += length >= 0 ? std::string(message, size_t(length)) : std::string(message);
}

bool has_word(const char *list, const char *word) {
	if (list == nullptr) return false;
	size_t size = std::strlen(word);
	for (const char *at = std::strstr(list, word); at != nullptr; at = std::strstr(at + 1, word)) {
		if ((at == list || at[-1] == ' ') && (at[size] == ' ' || at[size] == '\0')) return true;
	}
	return false;
}

// Makes the child's OpenGL 4.5 core context on the surfaceless platform,
// current, with the driver's errors reported; a message when it can't.
bool make_context(Context &c, std::string &error) {
	// the CPU driver, even where a GPU is there to take the work
	setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
	const char *client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
	if (!has_word(client, "EGL_MESA_platform_surfaceless")) {
		error = "EGL has no surfaceless platform (EGL_MESA_platform_surfaceless; libegl-mesa0 has it)";
		return false;
	}
	auto get_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
	EGLDisplay display = get_display != nullptr ? get_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr) : EGL_NO_DISPLAY;
	EGLint major = 0, minor = 0;
	if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) {
		char code[32];
		std::snprintf(code, sizeof(code), "0x%04x", unsigned(eglGetError()));
		error = std::string("no EGL display on the surfaceless platform (EGL error ") + code + ")";
		return false;
	}
	if (!eglBindAPI(EGL_OPENGL_API)) {
		error = "EGL has no OpenGL API";
		return false;
	}
	const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5, EGL_CONTEXT_OPENGL_PROFILE_MASK,
		EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_CONTEXT_OPENGL_DEBUG, EGL_TRUE, EGL_NONE};
	EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
	if (context == EGL_NO_CONTEXT || !eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
		error = "no OpenGL 4.5 core context (libgl1-mesa-dri has the CPU driver)";
		return false;
	}
#define VEXA_GL_LOAD(name, upper) \
	c.gl.name = reinterpret_cast<PFNGL##upper##PROC>(eglGetProcAddress("gl" #name)); \
	if (c.gl.name == nullptr) { \
		error = "the driver has no gl" #name; \
		return false; \
	}
	VEXA_GL_FUNCTIONS(VEXA_GL_LOAD)
#undef VEXA_GL_LOAD
	const GL &gl = c.gl;
	const char *renderer = reinterpret_cast<const char *>(gl.GetString(GL_RENDERER));
	c.renderer = renderer != nullptr ? renderer : "?";
	bool spirv = false;
	GLint extensions = 0;
	gl.GetIntegerv(GL_NUM_EXTENSIONS, &extensions);
	for (GLint i = 0; i < extensions && !spirv; i++) {
		const char *name = reinterpret_cast<const char *>(gl.GetStringi(GL_EXTENSIONS, GLuint(i)));
		spirv = name != nullptr && std::strcmp(name, "GL_ARB_gl_spirv") == 0;
	}
	if (!spirv) {
		error = "the OpenGL driver (" + c.renderer + ") has no GL_ARB_gl_spirv";
		return false;
	}
	gl.Enable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
	gl.DebugMessageCallback(on_message, &c);
	return true;
}

// the driver's errors since the last call, and GL's error flag, as a
// message after `what`; false when there were any
bool no_errors(Context &c, const char *what, std::string &error) {
	GLenum flag = c.gl.GetError();
	if (flag == GL_NO_ERROR && c.errors.empty()) return true;
	char code[32];
	std::snprintf(code, sizeof(code), "0x%04x", flag);
	error = std::string(what) + ": " + (c.errors.empty() ? std::string("GL error ") + code : c.errors);
	c.errors.clear();
	return false;
}

GLenum shader_kind(GLStage stage) {
	switch (stage) {
	case GLStage::Vertex: return GL_VERTEX_SHADER;
	case GLStage::TessControl: return GL_TESS_CONTROL_SHADER;
	case GLStage::TessEvaluation: return GL_TESS_EVALUATION_SHADER;
	case GLStage::Geometry: return GL_GEOMETRY_SHADER;
	case GLStage::Fragment: return GL_FRAGMENT_SHADER;
	case GLStage::Compute: return GL_COMPUTE_SHADER;
	}
	return GL_NONE;
}

// The module's program of the stage: the shader specialized, alone in a
// program (a separable one when asked), linked. 0 with a message when the
// driver refuses it.
GLuint program_of(Context &c, const std::vector<uint32_t> &module, GLStage stage, const std::string &entry, bool separable,
	std::string &error) {
	const GL &gl = c.gl;
	GLuint shader = gl.CreateShader(shader_kind(stage));
	gl.ShaderBinary(1, &shader, GL_SHADER_BINARY_FORMAT_SPIR_V_ARB, module.data(), GLsizei(module.size() * 4));
	if (!no_errors(c, "the driver refuses the module's words", error)) return 0;
	gl.SpecializeShaderARB(shader, entry.c_str(), 0, nullptr, nullptr);
	GLint ok = 0;
	gl.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
	if (!ok) {
		char log[4096] = "";
		gl.GetShaderInfoLog(shader, sizeof(log), nullptr, log);
		error = "the driver refuses to specialize the module's " + std::string(stage_name(stage)) + " entry point '" + entry + "'" +
			(log[0] != '\0' ? std::string(": ") + log : "") + (c.errors.empty() ? "" : "\n" + c.errors);
		return 0;
	}
	if (!no_errors(c, "glSpecializeShaderARB", error)) return 0;
	GLuint program = gl.CreateProgram();
	if (separable) gl.ProgramParameteri(program, GL_PROGRAM_SEPARABLE, GL_TRUE);
	gl.AttachShader(program, shader);
	gl.LinkProgram(program);
	gl.GetProgramiv(program, GL_LINK_STATUS, &ok);
	if (!ok) {
		char log[4096] = "";
		gl.GetProgramInfoLog(program, sizeof(log), nullptr, log);
		error = std::string("the driver does not link the module's ") + stage_name(stage) + " shader" + (log[0] != '\0' ? std::string(": ") + log : "");
		return 0;
	}
	if (!no_errors(c, "glLinkProgram", error)) return 0;
	return program;
}

// Whether the run gives every block that the program reads a buffer of its
// kind at its binding, as large as the block's fixed part at least; a
// message when not (the driver would run without it, and read nothing).
bool blocks_given(Context &c, GLuint program, const std::vector<GLBuffer> &buffers, std::string &error) {
	const GL &gl = c.gl;
	for (GLBuffer::Kind kind : {GLBuffer::Storage, GLBuffer::Uniform}) {
		const char *name = kind == GLBuffer::Uniform ? "uniform" : "storage";
		GLenum blocks = kind == GLBuffer::Uniform ? GL_UNIFORM_BLOCK : GL_SHADER_STORAGE_BLOCK;
		GLint count = 0;
		gl.GetProgramInterfaceiv(program, blocks, GL_ACTIVE_RESOURCES, &count);
		for (GLint i = 0; i < count; i++) {
			const GLenum properties[2] = {GL_BUFFER_BINDING, GL_BUFFER_DATA_SIZE};
			GLint values[2] = {-1, 0};
			gl.GetProgramResourceiv(program, blocks, GLuint(i), 2, properties, 2, nullptr, values);
			auto given = std::find_if(buffers.begin(), buffers.end(),
				[&](const GLBuffer &b) { return b.kind == kind && GLint(b.binding) == values[0]; });
			std::string block = std::string("the module reads a ") + name + " block at binding " + std::to_string(values[0]);
			if (given == buffers.end()) {
				error = block + ", and the run gives no " + name + " buffer there";
				return false;
			}
			if (given->bytes.size() < size_t(values[1])) {
				error = block + " of " + std::to_string(values[1]) + " bytes, and the run's buffer has " + std::to_string(given->bytes.size());
				return false;
			}
		}
	}
	return no_errors(c, "asking the program for its blocks", error);
}

// the internal format of a texture, and the format and type of its data
struct TextureFormat {
	GLenum internal, format, type;
};

TextureFormat texture_format(ComputeImage::Format format) {
	switch (format) {
	case ComputeImage::R32Uint: return {GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT};
	case ComputeImage::R32Sint: return {GL_R32I, GL_RED_INTEGER, GL_INT};
	case ComputeImage::R32Float: return {GL_R32F, GL_RED, GL_FLOAT};
	case ComputeImage::Rgba32Float: return {GL_RGBA32F, GL_RGBA, GL_FLOAT};
	case ComputeImage::Rgba32Uint: return {GL_RGBA32UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT};
	case ComputeImage::Rgba32Sint: return {GL_RGBA32I, GL_RGBA_INTEGER, GL_INT};
	case ComputeImage::Rgba8Unorm: return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
	case ComputeImage::Rgba16Float: return {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT};
	}
	return {GL_NONE, GL_NONE, GL_NONE};
}

bool make_texture(Context &c, const ComputeImage &t, std::string &error) {
	const GL &gl = c.gl;
	TextureFormat format = texture_format(t.format);
	GLuint texture = 0;
	if (t.kind == ComputeImage::UniformTexelBuffer) {
		GLuint buffer = 0;
		gl.CreateBuffers(1, &buffer);
		gl.NamedBufferData(buffer, GLsizeiptr(t.data.size()), t.data.data(), GL_STATIC_DRAW);
		gl.CreateTextures(GL_TEXTURE_BUFFER, 1, &texture);
		gl.TextureBuffer(texture, format.internal, buffer);
	} else {
		gl.CreateTextures(GL_TEXTURE_2D, 1, &texture);
		gl.TextureStorage2D(texture, GLsizei(t.levels), format.internal, GLsizei(t.width), GLsizei(t.height));
		for (uint32_t level = 0; level < t.levels; level++) {
			GLsizei width = GLsizei(std::max(t.width >> level, 1u)), height = GLsizei(std::max(t.height >> level, 1u));
			gl.TextureSubImage2D(texture, GLint(level), 0, 0, width, height, format.format, format.type,
				t.data.data() + image_level_offset(t, level));
		}
		gl.TextureParameteri(texture, GL_TEXTURE_MIN_FILTER, t.levels > 1 ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST);
		gl.TextureParameteri(texture, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
		gl.TextureParameteri(texture, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
		gl.TextureParameteri(texture, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
	}
	gl.BindTextureUnit(GLuint(t.binding), texture);
	return no_errors(c, ("the texture on unit " + std::to_string(t.binding)).c_str(), error);
}

// The work of a run's child: the buffers' bytes after the dispatch, one
// after the other, in the payload.
bool run_in_child(const std::vector<uint32_t> &module, const std::vector<GLBuffer> &buffers, const std::vector<ComputeImage> &textures,
	const uint32_t groups[3], const std::string &entry, std::string &payload, std::string &error) {
	Context c;
	if (!make_context(c, error)) return false;
	fault_if_asked();
	GLuint program = program_of(c, module, GLStage::Compute, entry, false, error);
	if (program == 0 || !blocks_given(c, program, buffers, error)) return false;
	const GL &gl = c.gl;
	gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
	std::vector<GLuint> names(buffers.size(), 0);
	for (size_t i = 0; i < buffers.size(); i++) {
		const GLBuffer &b = buffers[i];
		GLenum target = b.kind == GLBuffer::Uniform ? GL_UNIFORM_BUFFER : GL_SHADER_STORAGE_BUFFER;
		// an empty buffer is bound as a few zero bytes, of which none are read back
		std::vector<uint8_t> bytes = b.bytes;
		bytes.resize(std::max<size_t>(bytes.size(), 16), 0);
		gl.CreateBuffers(1, &names[i]);
		gl.NamedBufferData(names[i], GLsizeiptr(bytes.size()), bytes.data(), GL_DYNAMIC_COPY);
		gl.BindBufferBase(target, b.binding, names[i]);
		std::string what = std::string(b.kind == GLBuffer::Uniform ? "the uniform" : "the storage") + " buffer at binding " + std::to_string(b.binding);
		if (!no_errors(c, what.c_str(), error)) return false;
	}
	for (const ComputeImage &t : textures) {
		if (!make_texture(c, t, error)) return false;
	}
	gl.UseProgram(program);
	gl.DispatchCompute(groups[0], groups[1], groups[2]);
	gl.MemoryBarrier(GL_ALL_BARRIER_BITS);
	gl.Finish();
	if (!no_errors(c, "glDispatchCompute", error)) return false;
	for (size_t i = 0; i < buffers.size(); i++) {
		std::string bytes(buffers[i].bytes.size(), '\0');
		if (!bytes.empty()) gl.GetNamedBufferSubData(names[i], 0, GLsizeiptr(bytes.size()), &bytes[0]);
		payload += bytes;
	}
	return no_errors(c, "reading the buffers back", error);
}

} // namespace

bool gl_available(std::string *why) {
	static std::mutex mutex;
	static bool asked = false;
	static Answer answer;
	std::lock_guard<std::mutex> lock(mutex);
	if (!asked) {
		answer = in_child([](std::string &, std::string &message) {
			Context c;
			return make_context(c, message);
		});
		asked = true;
	}
	if (why != nullptr) *why = answer.ok ? "" : "no OpenGL driver for SPIR-V: " + answer.message;
	return answer.ok;
}

bool gl_accepts(const std::vector<uint32_t> &module, GLStage stage, const std::string &entry, std::string *error) {
	std::string sink;
	std::string &message = error != nullptr ? *error : sink;
	message.clear();
	if (!gl_available(&message)) return false;
	if (stage_name(stage) == nullptr) {
		message = "stage " + std::to_string(uint32_t(stage)) + " is none the runner has";
		return false;
	}
	if (!check_words(module, message)) return false;
	Answer answer = in_child([&](std::string &, std::string &child_error) {
		Context c;
		if (!make_context(c, child_error)) return false;
		fault_if_asked();
		return program_of(c, module, stage, entry, true, child_error) != 0;
	});
	message = answer.message;
	return answer.ok;
}

bool gl_run_compute(const std::vector<uint32_t> &module, std::vector<GLBuffer> &buffers, const std::vector<ComputeImage> &textures,
	uint32_t groups_x, uint32_t groups_y, uint32_t groups_z, std::string *error, const std::string &entry) {
	std::string sink;
	std::string &message = error != nullptr ? *error : sink;
	message.clear();
	if (!gl_available(&message)) return false;
	if (!check_words(module, message) || !check_run(buffers, textures, message)) return false;
	const uint32_t groups[3] = {groups_x, groups_y, groups_z};
	Answer answer = in_child([&](std::string &payload, std::string &child_error) {
		return run_in_child(module, buffers, textures, groups, entry, payload, child_error);
	});
	if (!answer.ok) {
		message = answer.message;
		return false;
	}
	size_t total = 0;
	for (const GLBuffer &b : buffers) total += b.bytes.size();
	if (answer.payload.size() != total) {
		message = "the child process sent " + std::to_string(answer.payload.size()) + " bytes of buffers, and the run has " +
			std::to_string(total);
		return false;
	}
	size_t at = 0;
	for (GLBuffer &b : buffers) {
		if (!b.bytes.empty()) std::memcpy(b.bytes.data(), answer.payload.data() + at, b.bytes.size());
		at += b.bytes.size();
	}
	return true;
}

#else // no EGL or OpenGL at build time

namespace {
const char *const missing = "built without EGL and OpenGL (their headers and libraries were not found when CMake ran)";
}

bool gl_available(std::string *why) {
	if (why != nullptr) *why = missing;
	return false;
}

bool gl_accepts(const std::vector<uint32_t> &, GLStage, const std::string &, std::string *error) {
	if (error != nullptr) *error = missing;
	return false;
}

bool gl_run_compute(const std::vector<uint32_t> &, std::vector<GLBuffer> &, const std::vector<ComputeImage> &, uint32_t, uint32_t,
	uint32_t, std::string *error, const std::string &) {
	if (error != nullptr) *error = missing;
	return false;
}

#endif

} // namespace vulkan_test
