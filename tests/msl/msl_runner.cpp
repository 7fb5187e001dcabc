// Building MSL compute texts for the CPU and running them: see msl_runner.h.
#define MSL_CPU_RUNNER
#include "msl/msl_cpu.h"
#include "msl/msl_runner.h"

#include "backends/msl_fixtures.h"
#include "support/tools.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <mutex>
#include <regex>
#include <sched.h>
#include <set>
#include <sstream>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace msl_run {

namespace {

using msl_cpu::Source;

// tests/msl/msl_cpu.h
std::string cpu_header() {
	return std::string(VEXA_TEST_SOURCE) + "/msl/msl_cpu.h";
}

// a few clang++-19 at a time: at most four, and no more than the CPUs this process may use
unsigned builds_at_once() {
	cpu_set_t set;
	CPU_ZERO(&set);
	const int cpus = sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : 2;
	return static_cast<unsigned>(std::clamp(cpus, 1, 4));
}

std::string trimmed(const std::string &s) {
	const size_t first = s.find_first_not_of(" \t\r\n");
	if (first == std::string::npos) return std::string();
	return s.substr(first, s.find_last_not_of(" \t\r\n") + 1 - first);
}

// The end of the parenthesis that opens at `at` (npos when it does not
// close); the places of the commas at its top level, outside brackets,
// braces and template arguments, go to *commas.
size_t closing(const std::string &text, size_t at, std::vector<size_t> *commas) {
	int depth = 0;
	for (size_t k = at; k < text.size(); k++) {
		const char c = text[k];
		if (c == '(' || c == '[' || c == '{' || c == '<') {
			depth++;
		} else if (c == ')' || c == ']' || c == '}' || c == '>') {
			if (--depth == 0) return k;
		} else if (c == ',' && depth == 1) {
			commas->push_back(k);
		}
	}
	return std::string::npos;
}

// The text as the CPU build takes it: each function constant with "= {}",
// and each threadgroup variable declared at the start of a line in a
// function body (an indented line; not a pointer, a reference or a
// parameter) static, one object for the threads of the running threadgroup.
std::string for_the_cpu(const std::string &text) {
	std::istringstream lines(msl_test::with_function_constants_initialised(text));
	std::string ret;
	for (std::string line; std::getline(lines, line);) {
		const size_t first = line.find_first_not_of(" \t");
		if (first != 0 && first != std::string::npos && line.compare(first, 12, "threadgroup ") == 0 &&
			line.find_first_of("*&(", first) > line.find(';', first)) {
			line.replace(first, 11, "static");
		}
		ret += line + "\n";
	}
	return ret;
}

// the kernels of a text: each one's name and the place of the parenthesis
// that opens its parameters
std::vector<std::pair<std::string, size_t>> kernels_of(const std::string &text) {
	static const std::regex kernel("(\\[\\[\\s*kernel\\b[^\\]]*\\]\\]\\s*|\\bkernel\\s+)void\\s+(\\w+)\\s*\\(");
	std::vector<std::pair<std::string, size_t>> ret;
	for (std::sregex_iterator m(text.begin(), text.end(), kernel), end; m != end; ++m)
		ret.push_back({(*m)[2].str(), static_cast<size_t>(m->position(0) + m->length(0) - 1)});
	return ret;
}

// The kernel's parameters from its signature, or why the runner can't take
// it: a parameter that is neither a buffer nor a built-in that msl_cpu.h
// lists is named.
std::string parameters_of(const std::string &text, size_t open, std::vector<Parameter> *parameters) {
	std::vector<size_t> commas;
	const size_t close = closing(text, open, &commas);
	if (close == std::string::npos) return "the kernel's parameters do not end";
	commas.insert(commas.begin(), open);
	commas.push_back(close);
	static const std::regex attribute("\\[\\[\\s*(\\w+)\\s*(?:\\(\\s*(\\d+)\\s*\\))?[^\\]]*\\]\\]");
	for (size_t c = 0; c + 1 < commas.size(); c++) {
		const std::string written = trimmed(text.substr(commas[c] + 1, commas[c + 1] - commas[c] - 1));
		if (written.empty() || written == "void") continue;
		std::smatch m;
		Parameter p;
		if (std::regex_search(written, m, attribute)) {
			p.attribute = m[1].str();
			p.declaration = trimmed(m.prefix().str() + " " + m.suffix().str());
			if (p.attribute == "buffer" && m[2].matched) p.buffer = std::stoi(m[2].str());
		}
		const char *const *names = msl_cpu::source_names;
		const bool known = (p.buffer >= 0 && p.buffer < 31) ||
			(p.attribute != "buffer" && std::find(names, names + msl_cpu::source_count, p.attribute) != names + msl_cpu::source_count);
		if (!known) return "the runner does not model the kernel's parameter `" + written + "`";
		parameters->push_back(p);
	}
	return std::string();
}

// The lines after the text that the runner calls: the kernel's parameters,
// and the kernel called with its arguments by their sources.
std::string calls_of(const std::string &entry, const std::vector<Parameter> &parameters) {
	std::string arguments;
	for (size_t p = 0; p < parameters.size(); p++) {
		const std::string type = "msl_cpu::argument_t<F, " + std::to_string(p) + ">";
		arguments += std::string(p ? ",\n\t\t" : "\n\t\t") +
			(parameters[p].buffer >= 0 ? "msl_cpu::from_buffer<" + type + ">(b[" + std::to_string(parameters[p].buffer) + "])"
									   : "msl_cpu::built_in<" + type + ", msl_cpu::Source::" + parameters[p].attribute + ">(*v)");
	}
	return "\n#include \"" + cpu_header() + "\"\n" + "MSL_CPU_EXPORT const msl_cpu::Parameter *msl_cpu_parameters(unsigned *count) {\n" +
		"\treturn msl_cpu::parameters(&" + entry + ", count);\n}\n" +
		"MSL_CPU_EXPORT void msl_cpu_invoke(const msl_cpu::Invocation *v, void *const *b) {\n" + "\ttypedef decltype(&" + entry + ") F;\n" +
		"\tmsl_cpu::self = v;\n" + "\t" + entry + "(" + arguments + ");\n}\n";
}

// what the linker could not find, which the text calls and msl_cpu.h does
// not define: named, one a line
std::string unmodelled(const std::string &said) {
	std::set<std::string> names;
	const std::string marker = "undefined reference to `";
	for (size_t at = said.find(marker); at != std::string::npos; at = said.find(marker, at)) {
		at += marker.size();
		const size_t end = said.find('\'', at);
		if (end == std::string::npos) break;
		names.insert(said.substr(at, end - at));
	}
	std::string ret;
	for (const std::string &name : names) ret += "the runner does not model " + name + "\n";
	return ret;
}

// Integers wrap; no product and sum are fused; a vector of three components
// is stored as three, and locals are zeroed (msl_runner.h): the options of
// every build of a text, and of the precompiled model
std::string build_options() {
	return " -std=c++17 -O1 -w -fwrapv -ffp-contract=off -Xclang -cl-single-precision-constant -Xclang -fpreserve-vec3-type"
		   " -ftrivial-auto-var-init=zero -fvisibility=hidden -fPIC -I " +
		test_tools::shell_quote(msl_test::model_folder());
}

// The model of the Metal standard library, <metal_stdlib>, precompiled once
// per process with the options of the texts' builds, for the texts whose
// first line includes it, as every text of the backend does: their builds
// read the model from it rather than parse its headers again, and the
// text's own include then adds nothing (each header of the model is included
// once). Empty when it can't be made: the builds parse the model then.
std::string precompiled_model() {
	static std::mutex lock;
	static cuda_test::TempFolder folder;
	static bool tried = false;
	static std::string made;
	const std::lock_guard<std::mutex> hold(lock);
	if (tried) return made;
	tried = true;
	if (folder.path.empty()) return made;
	const std::string header = folder.path + "/model.h", pch = folder.path + "/model.pch";
	std::ofstream(header) << "#include <metal_stdlib>\n";
	const std::string clang = test_tools::shell_quote(msl_test::clang19_path());
	if (test_tools::capture_timed(clang + " -x c++-header" + build_options() + " " + test_tools::shell_quote(header) + " -o " + test_tools::shell_quote(pch),
			cuda_test::time_limit)
			.status == 0 &&
		access(pch.c_str(), R_OK) == 0)
		made = pch;
	return made;
}

Kernel build_one(const Text &text) {
	Kernel ret;
	const std::string source = for_the_cpu(text.text);
	std::vector<std::pair<std::string, size_t>> kernels = kernels_of(source);
	if (!text.entry.empty()) {
		kernels.erase(std::remove_if(kernels.begin(), kernels.end(), [&](const auto &k) { return k.first != text.entry; }), kernels.end());
	}
	if (kernels.size() != 1) {
		ret.errors = kernels.empty() ? "the text has no kernel" + (text.entry.empty() ? std::string() : " " + text.entry) + "\n"
									 : "the text has several kernels: name one\n";
		return ret;
	}
	ret.entry = kernels[0].first;
	const std::string refused = parameters_of(source, kernels[0].second, &ret.parameters);
	if (!refused.empty()) {
		ret.errors = refused + "\n";
		return ret;
	}
	test_tools::TempFile file("k.metal");
	std::ofstream(file.path) << source << calls_of(ret.entry, ret.parameters);
	const std::string library = test_tools::temp_path("k.so");
	// The object exports the two functions of calls_of alone, and a function
	// that neither the model nor msl_cpu.h defines fails the link, by name
	const std::string model = source.compare(0, 24, "#include <metal_stdlib>\n") == 0 ? precompiled_model() : std::string();
	const std::string command = test_tools::shell_quote(msl_test::clang19_path()) + " -x c++" + build_options() +
		(model.empty() ? std::string() : " -include-pch " + test_tools::shell_quote(model)) + " -shared -Wl,--no-undefined " +
		test_tools::shell_quote(file.path) + " -o " + test_tools::shell_quote(library);
	const test_tools::TimedRun run = test_tools::capture_timed(command, cuda_test::time_limit);
	const int status = run.status;
	std::string said = run.output;
	if (status == 0 && access(library.c_str(), R_OK) == 0) {
		ret.library = std::shared_ptr<const std::string>(new std::string(library), [](const std::string *path) {
			std::remove(path->c_str());
			delete path;
		});
		return ret;
	}
	std::remove(library.c_str());
	if (run.timed_out) {
		ret.errors = test_tools::timeout_note("clang++-19", run.seconds);
		return ret;
	}
	// the temporary file's name is of no use in the messages
	for (size_t at = said.find(file.path); at != std::string::npos; at = said.find(file.path, at)) said.replace(at, file.path.size(), "k.metal");
	said = unmodelled(said) + said;
	if (said.size() > cuda_test::max_complaint)
		said = said.substr(0, cuda_test::max_complaint) + "\n... (" + std::to_string(said.size() - cuda_test::max_complaint) + " more bytes)\n";
	if (said.empty()) said = "clang++-19 exited with " + std::to_string(status) + "\n";
	ret.errors = said;
	return ret;
}

// The barriers of the running threadgroup, all under one lock, so that
// threads that all wait at barriers that can't open are seen: each barrier
// (a gate) opens when its threads have all come, and the threadgroup is stuck
// when every thread waits at a gate or has returned while some still wait.
struct Gate {
	unsigned size = 0;
	unsigned arrived = 0;
	unsigned opened = 0;
};

struct Group {
	std::mutex lock;
	std::condition_variable wake;
	Gate group;
	std::vector<Gate> simds;
	std::vector<msl_cpu::Slot> slots;
	unsigned threads = 0;
	unsigned blocked = 0; // waiting at a gate, or returned
	unsigned returned = 0;
};

Group *running = nullptr;

// what the child process of a launch tells the test when it fails
struct Report {
	char message[2048];
};
Report *report = nullptr;
constexpr int stuck_status = 3;

[[noreturn]] void stuck(const msl_cpu::Invocation &v) {
	unsigned simds = 0;
	for (const Gate &g : running->simds) simds += g.arrived;
	const uint32_t *group = v.values[unsigned(Source::threadgroup_position_in_grid)];
	std::snprintf(report->message, sizeof(report->message),
		"the threads of threadgroup (%u, %u, %u) wait at barriers that not all of them reach: %u at threadgroup_barrier, %u at a SIMD "
		"group's barrier (a SIMD-group function, simdgroup_barrier), %u returned",
		group[0], group[1], group[2], running->group.arrived, simds, running->returned);
	_exit(stuck_status);
}

void pass(Gate &gate, const msl_cpu::Invocation &v) {
	std::unique_lock<std::mutex> hold(running->lock);
	if (++gate.arrived == gate.size) {
		gate.arrived = 0;
		gate.opened++;
		running->blocked -= gate.size - 1;
		running->wake.notify_all();
		return;
	}
	const unsigned opened = gate.opened;
	if (++running->blocked == running->threads) stuck(v);
	running->wake.wait(hold, [&] { return gate.opened != opened; });
}

void returned(const msl_cpu::Invocation &v) {
	std::lock_guard<std::mutex> hold(running->lock);
	running->returned++;
	if (++running->blocked == running->threads && running->returned < running->threads) stuck(v);
}

const msl_cpu::Host host = {
	[](const msl_cpu::Invocation &v) { pass(running->group, v); },
	[](const msl_cpu::Invocation &v) { pass(running->simds[v[Source::simdgroup_index_in_threadgroup]], v); },
	[](const msl_cpu::Invocation &v) {
		return &running->slots[v[Source::simdgroup_index_in_threadgroup] * v[Source::threads_per_simdgroup]];
	},
};

typedef void (*Invoke)(const msl_cpu::Invocation *, void *const *);

// Runs the grid in the child process of the launch: the threadgroups one
// after the other, a thread per thread of the threadgroup.
void run_grid(Invoke invoke, void *const *buffers, const Launch &l) {
	const unsigned threads = l.group[0] * l.group[1] * l.group[2], width = l.width;
	const unsigned simds = (threads + width - 1) / width;
	for (unsigned z = 0; z < l.groups[2]; z++) {
		for (unsigned y = 0; y < l.groups[1]; y++) {
			for (unsigned x = 0; x < l.groups[0]; x++) {
				Group group;
				group.threads = threads;
				group.group.size = threads;
				group.simds.resize(simds);
				for (unsigned s = 0; s < simds; s++) group.simds[s].size = std::min(width, threads - s * width);
				group.slots.assign(simds * width, msl_cpu::Slot{});
				running = &group;
				std::vector<msl_cpu::Invocation> invocations(threads);
				std::vector<std::thread> team;
				team.reserve(threads);
				for (unsigned t = 0; t < threads; t++) {
					msl_cpu::Invocation &v = invocations[t];
					const uint32_t local[3] = {t % l.group[0], t / l.group[0] % l.group[1], t / (l.group[0] * l.group[1])};
					auto set = [&v](Source s, uint32_t first, uint32_t second = 0, uint32_t third = 0) {
						uint32_t *to = v.values[unsigned(s)];
						to[0] = first;
						to[1] = second;
						to[2] = third;
					};
					const uint32_t *size = l.group, *count = l.groups;
					set(Source::thread_position_in_grid, x * size[0] + local[0], y * size[1] + local[1], z * size[2] + local[2]);
					set(Source::thread_position_in_threadgroup, local[0], local[1], local[2]);
					set(Source::threadgroup_position_in_grid, x, y, z);
					set(Source::threads_per_threadgroup, size[0], size[1], size[2]);
					set(Source::threadgroups_per_grid, count[0], count[1], count[2]);
					set(Source::threads_per_grid, size[0] * count[0], size[1] * count[1], size[2] * count[2]);
					set(Source::thread_index_in_threadgroup, t);
					set(Source::thread_index_in_simdgroup, t % width);
					set(Source::threads_per_simdgroup, width);
					set(Source::thread_execution_width, width);
					set(Source::simdgroup_index_in_threadgroup, t / width);
					set(Source::simdgroups_per_threadgroup, simds);
					v.simd_lanes = group.simds[t / width].size;
					v.host = &host;
					team.emplace_back([&v, invoke, buffers]() {
						invoke(&v, buffers);
						returned(v);
					});
				}
				for (std::thread &thread : team) thread.join();
				running = nullptr;
			}
		}
	}
}

// memory that the child process of a launch shares with the test
struct Shared {
	void *at = MAP_FAILED;
	size_t size = 0;
	explicit Shared(size_t bytes) : size(std::max<size_t>(bytes, 1)) {
		at = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
	}
	~Shared() {
		if (at != MAP_FAILED) munmap(at, size);
	}
	Shared(const Shared &) = delete;
	Shared &operator=(const Shared &) = delete;
	bool ok() const { return at != MAP_FAILED; }
};

struct Library {
	void *handle = nullptr;
	~Library() {
		if (handle) dlclose(handle);
	}
};

} // namespace

std::vector<int> Kernel::buffers() const {
	std::vector<int> ret;
	for (const Parameter &p : parameters) {
		if (p.buffer >= 0) ret.push_back(p.buffer);
	}
	std::sort(ret.begin(), ret.end());
	return ret;
}

std::string absence() {
	const std::string why = msl_test::msl_absence();
	if (!why.empty()) return why;
	if (access(cpu_header().c_str(), R_OK) != 0) return "no msl_cpu.h at '" + cpu_header() + "'";
	return std::string();
}

bool group_size_of(const std::string &text, uint32_t size[3]) {
	unsigned x = 0, y = 0, z = 0;
	const std::string pragma = "#pragma group_size(";
	const size_t at = text.rfind(pragma);
	if (at != std::string::npos) {
		if (std::sscanf(text.c_str() + at + pragma.size(), "%u , %u , %u )", &x, &y, &z) != 3) return false;
	} else {
		static const std::regex constant("gl_WorkGroupSize[^=;]*=\\s*uint3\\(\\s*(\\d+)u?\\s*,\\s*(\\d+)u?\\s*,\\s*(\\d+)u?\\s*\\)");
		std::smatch m;
		if (!std::regex_search(text, m, constant)) return false;
		x = std::stoul(m[1].str());
		y = std::stoul(m[2].str());
		z = std::stoul(m[3].str());
	}
	if (x == 0 || y == 0 || z == 0) return false;
	size[0] = x;
	size[1] = y;
	size[2] = z;
	return true;
}

std::vector<Kernel> build(const std::vector<Text> &texts) {
	std::vector<Kernel> ret(texts.size());
	std::atomic<size_t> next{0};
	std::vector<std::thread> builders;
	for (unsigned b = 0; b < builds_at_once(); b++) {
		builders.emplace_back([&]() {
			for (size_t t = next++; t < texts.size(); t = next++) ret[t] = build_one(texts[t]);
		});
	}
	for (std::thread &builder : builders) builder.join();
	return ret;
}

Outcome run(const Kernel &kernel, const Launch &launch) {
	if (!kernel.ok()) return {"launch", "the text was not built:\n" + kernel.errors};
	const unsigned threads = launch.group[0] * launch.group[1] * launch.group[2];
	if (threads == 0 || threads > 1024 || launch.width == 0 || launch.width > 64)
		return {"launch", "no threadgroup of 1 to 1024 threads, or no SIMD group of 1 to 64 lanes"};
	Library library;
	library.handle = dlopen(kernel.library->c_str(), RTLD_NOW | RTLD_LOCAL);
	if (!library.handle) return {"launch", std::string("the shared object does not load: ") + dlerror()};
	typedef const msl_cpu::Parameter *(*Parameters)(unsigned *);
	Parameters parameters = reinterpret_cast<Parameters>(dlsym(library.handle, "msl_cpu_parameters"));
	Invoke invoke = reinterpret_cast<Invoke>(dlsym(library.handle, "msl_cpu_invoke"));
	if (!parameters || !invoke) return {"launch", "the shared object has no msl_cpu_parameters or msl_cpu_invoke"};

	// the kernel's buffers against the launch's
	unsigned count = 0;
	const msl_cpu::Parameter *list = parameters(&count);
	if (count != kernel.parameters.size())
		return {"launch", "the kernel takes " + std::to_string(count) + " parameters, where its signature was read as " + std::to_string(kernel.parameters.size())};
	for (size_t p = 0; p < count; p++) {
		const int b = kernel.parameters[p].buffer;
		if (b < 0) continue;
		const std::string what = "`" + kernel.parameters[p].declaration + " [[buffer(" + std::to_string(b) + ")]]` ";
		if (size_t(b) >= launch.buffers.size() || launch.buffers[b] == nullptr) return {"launch", what + "takes a buffer that the launch does not have"};
		if (list[p].bytes > launch.buffers[b]->size()) {
			return {"launch", what + (list[p].pointer ? "points to " : "refers to ") + std::to_string(list[p].bytes) +
								  " bytes, where the launch's buffer has " + std::to_string(launch.buffers[b]->size())};
		}
	}

	// the buffers and the report, shared with the child process
	std::vector<std::unique_ptr<Shared>> memory(launch.buffers.size());
	std::vector<void *> arguments(launch.buffers.size(), nullptr);
	for (size_t b = 0; b < launch.buffers.size(); b++) {
		const std::vector<uint8_t> *buffer = launch.buffers[b];
		if (buffer == nullptr) continue;
		memory[b] = std::make_unique<Shared>(buffer->size());
		if (!memory[b]->ok()) return {"launch", std::string("can't map a buffer: ") + std::strerror(errno)};
		if (!buffer->empty()) std::memcpy(memory[b]->at, buffer->data(), buffer->size());
		arguments[b] = memory[b]->at;
	}
	Shared shared_report(sizeof(Report));
	if (!shared_report.ok()) return {"launch", std::string("can't map the report: ") + std::strerror(errno)};
	report = static_cast<Report *>(shared_report.at);

	const pid_t child = fork();
	if (child < 0) return {"launch", std::string("fork failed: ") + std::strerror(errno)};
	if (child == 0) {
		// a fault of the kernel ends the child by its signal, which the test
		// reads, rather than by a handler of the test program's
		for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) signal(fault, SIG_DFL);
		run_grid(invoke, arguments.data(), launch);
		_exit(0);
	}
	// the child's end, or its time out
	int status = 0;
	pid_t ended = 0;
	const timespec pause = {0, 2000000};
	for (unsigned long waited = 0; (ended = waitpid(child, &status, WNOHANG)) == 0; waited += 2) {
		if (waited >= launch.seconds * 1000ul) {
			kill(child, SIGKILL);
			waitpid(child, &status, 0);
			return {"run", "still running after " + std::to_string(launch.seconds) + " s: stopped"};
		}
		nanosleep(&pause, nullptr);
	}
	if (ended < 0) return {"run", std::string("waitpid failed: ") + std::strerror(errno)};
	if (WIFSIGNALED(status)) return {"run", std::string("the kernel was ended by signal ") + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")"};
	if (WIFEXITED(status) && WEXITSTATUS(status) == stuck_status) return {"run", report->message};
	if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {"run", "the launch exited with " + std::to_string(WEXITSTATUS(status))};
	for (size_t b = 0; b < launch.buffers.size(); b++) {
		if (launch.buffers[b] && !launch.buffers[b]->empty()) std::memcpy(launch.buffers[b]->data(), memory[b]->at, launch.buffers[b]->size());
	}
	return {};
}

} // namespace msl_run
