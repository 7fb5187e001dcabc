// Building CUDA and HIP texts for the CPU and running them: see cuda_runner.h.
#define CUDA_CPU_RUNNER
#include "cuda/cuda_cpu.h"
#include "cuda/cuda_runner.h"

#include "backends/cuda_fixtures.h"
#include "support/tools.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <mutex>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>

// tests/cuda/cuda_cpu.h, which every text's build includes
#define VEXA_CUDA_CPU_HEADER VEXA_TEST_SOURCE "/cuda/cuda_cpu.h"

// What the texts' shared objects find in the test program (cuda_cpu.h): the
// state of the launch that runs in this process.
namespace cuda_cpu {

thread_local Thread self;
Dim block_dim, grid_dim;
unsigned warp_size = 1;

} // namespace cuda_cpu

namespace cuda_run {

namespace {

// The toolkit's include folder, which has vector_types.h: beside the bin
// folder of the nvcc the CUDA tests run, or in $CUDA_HOME, or in
// /usr/local/cuda. Empty when there is none.
const std::string &toolkit_include() {
	static const std::string found = [] {
		std::vector<std::string> places;
		const std::string &nvcc = cuda_test::nvcc_path();
		if (!nvcc.empty()) {
			const std::string bin = nvcc.substr(0, nvcc.rfind('/'));
			places.push_back(bin.substr(0, bin.rfind('/')) + "/include");
		}
		if (const char *home = std::getenv("CUDA_HOME")) places.push_back(std::string(home) + "/include");
		places.push_back("/usr/local/cuda/include");
		for (const std::string &place : places) {
			if (access((place + "/vector_types.h").c_str(), R_OK) == 0 && access((place + "/vector_functions.h").c_str(), R_OK) == 0) return place;
		}
		return std::string();
	}();
	return found;
}

// a few g++ at a time: at most four, and no more than the CPUs this process may use
unsigned builds_at_once() {
	cpu_set_t set;
	CPU_ZERO(&set);
	const int cpus = sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : 2;
	return static_cast<unsigned>(std::clamp(cpus, 1, 4));
}

// The end of the parenthesis that opens at `at`, past string literals and
// inner parentheses (npos when it does not close); the top-level places of
// `split` inside it go to *splits.
size_t closing(const std::string &text, size_t at, char split = 0, std::vector<size_t> *splits = nullptr) {
	int depth = 0;
	for (size_t k = at; k < text.size(); k++) {
		const char c = text[k];
		if (c == '"') {
			for (k++; k < text.size() && text[k] != '"'; k++) {
				if (text[k] == '\\') k++;
			}
		} else if (c == '(') {
			depth++;
		} else if (c == ')') {
			if (--depth == 0) return k;
		} else if (c == split && depth == 1 && splits) {
			splits->push_back(k);
		}
	}
	return std::string::npos;
}

std::string trimmed(const std::string &s) {
	const size_t first = s.find_first_not_of(" \t\n");
	if (first == std::string::npos) return std::string();
	return s.substr(first, s.find_last_not_of(" \t\n") + 1 - first);
}

// One inline PTX statement of a CUDA text as C++, or empty when it is not of
// the form this knows: instructions whose first operand is the result, each
// a call of cuda_cpu::ptx::<the opcode, its dots as underscores> on the
// others (a mov is an assignment), an operand being a C++ operand of the
// statement (%0, %1...) or a special register (%laneid: cuda_cpu::ptx::
// laneid()). An instruction that cuda_cpu.h lacks is a build error that
// names it.
std::string ptx_as_cpp(const std::string &statement) {
	std::vector<size_t> colons;
	const size_t open = statement.find('(');
	closing(statement, open, ':', &colons);
	colons.push_back(statement.size() - 1);
	// the template: its string literals joined, and the operands' expressions
	std::string form;
	for (size_t k = open + 1; k < colons[0]; k++) {
		if (statement[k] != '"') continue;
		for (k++; k < colons[0] && statement[k] != '"'; k++) {
			if (statement[k] == '\\') k++;
			form += statement[k];
		}
	}
	std::vector<std::string> operands;
	for (size_t part = 0; part + 1 < colons.size() && part < 2; part++) {
		const std::string list = "(" + statement.substr(colons[part] + 1, colons[part + 1] - colons[part] - 1) + ")";
		std::vector<size_t> commas;
		closing(list, 0, ',', &commas);
		commas.insert(commas.begin(), 0);
		commas.push_back(list.size() - 1);
		for (size_t c = 0; c + 1 < commas.size(); c++) {
			const std::string operand = trimmed(list.substr(commas[c] + 1, commas[c + 1] - commas[c] - 1));
			if (operand.empty()) continue;
			const size_t paren = operand.find('(', operand.rfind('"') + 1);
			if (paren == std::string::npos) return std::string();
			operands.push_back(operand.substr(paren));
		}
	}
	std::string ret;
	size_t from = 0;
	while (from < form.size()) {
		size_t end = form.find(';', from);
		if (end == std::string::npos) end = form.size();
		std::string instruction = trimmed(form.substr(from, end - from));
		from = end + 1;
		while (!instruction.empty() && (instruction[0] == '{' || instruction[0] == '}')) instruction = trimmed(instruction.substr(1));
		if (instruction.empty()) continue;
		const size_t space = instruction.find_first_of(" \t");
		if (space == std::string::npos) return std::string();
		std::string opcode = instruction.substr(0, space);
		std::vector<std::string> arguments;
		std::string rest = instruction.substr(space) + ",";
		for (size_t comma; (comma = rest.find(',')) != std::string::npos; rest = rest.substr(comma + 1)) {
			std::string argument = trimmed(rest.substr(0, comma));
			if (argument.size() > 2 && argument.compare(0, 2, "%%") == 0) argument = "cuda_cpu::ptx::" + argument.substr(2) + "()";
			else if (argument.size() > 1 && argument[0] == '%' && std::isdigit(static_cast<unsigned char>(argument[1]))) {
				const size_t n = std::stoul(argument.substr(1));
				if (n >= operands.size()) return std::string();
				argument = operands[n];
			}
			arguments.push_back(argument);
		}
		if (arguments.empty()) return std::string();
		std::replace(opcode.begin(), opcode.end(), '.', '_');
		std::string value;
		if (opcode.compare(0, 4, "mov_") == 0 && arguments.size() == 2) value = arguments[1];
		else {
			value = "cuda_cpu::ptx::" + opcode + "(";
			for (size_t a = 1; a < arguments.size(); a++) value += (a > 1 ? ", " : "") + arguments[a];
			value += ")";
		}
		ret += (ret.empty() ? "" : ", ") + arguments[0] + " = " + value;
	}
	return ret.empty() ? std::string() : "(void)(" + ret + ")";
}

// the text with each inline PTX statement that ptx_as_cpp knows as C++
std::string with_ptx_as_cpp(const std::string &text) {
	std::string ret;
	size_t at = 0;
	for (size_t found; (found = text.find("asm", at)) != std::string::npos;) {
		const bool word = (found == 0 || !(std::isalnum(static_cast<unsigned char>(text[found - 1])) || text[found - 1] == '_'));
		size_t open = found + 3;
		while (open < text.size() && std::isspace(static_cast<unsigned char>(text[open]))) open++;
		if (text.compare(open, 8, "volatile") == 0) open += 8;
		while (open < text.size() && std::isspace(static_cast<unsigned char>(text[open]))) open++;
		const size_t close = word && open < text.size() && text[open] == '(' ? closing(text, open) : std::string::npos;
		const std::string cpp = close != std::string::npos ? ptx_as_cpp(text.substr(open, close + 1 - open)) : std::string();
		if (cpp.empty()) {
			ret.append(text, at, found + 3 - at);
			at = found + 3;
			continue;
		}
		ret.append(text, at, found - at);
		ret += cpp;
		at = close + 1;
	}
	return ret + text.substr(at);
}

// the options of g++ that every build of a text and of the precompiled header takes
std::string build_options(bool hip) {
	return "-std=c++17 -O1 -ffp-contract=off -fno-gnu-unique -fPIC -I" + test_tools::shell_quote(toolkit_include()) + (hip ? " -DCUDA_CPU_HIP" : "");
}

// The header that the builds include: cuda_cpu.h, compiled once per kind of
// text (CUDA, HIP) into a precompiled header in a folder of this process, so
// that a text's build spends its time on the text alone. g++ takes the
// precompiled one for `-include <folder>/cuda_cpu.h`, or the header itself
// when it does not fit; its messages name cuda_cpu.h where it is. When the
// header can't be precompiled, the builds include cuda_cpu.h itself.
std::string included_header(bool hip) {
	static std::mutex lock;
	static cuda_test::TempFolder folder;
	static std::string made[2];
	const std::lock_guard<std::mutex> hold(lock);
	std::string &path = made[hip ? 1 : 0];
	if (!path.empty()) return path;
	path = VEXA_CUDA_CPU_HEADER;
	if (folder.path.empty()) return path;
	const std::string kind = folder.path + (hip ? "/hip" : "/cu");
	const std::string copy = kind + "/cuda_cpu.h";
	if (mkdir(kind.c_str(), 0700) != 0) return path;
	std::ofstream(copy) << test_tools::read_text(VEXA_CUDA_CPU_HEADER);
	const std::string command = "g++ " + build_options(hip) + " -x c++-header " + test_tools::shell_quote(VEXA_CUDA_CPU_HEADER) + " -o " +
		test_tools::shell_quote(copy + ".gch");
	if (test_tools::capture_timed(command, cuda_test::time_limit).status == 0 && access((copy + ".gch").c_str(), R_OK) == 0) path = copy;
	return path;
}

Kernel build_one(const Text &text) {
	Kernel ret;
	const std::string function = "compute_" + text.entry;
	// The text as the backend wrote it, with its #pragma lines at the end,
	// which g++ takes for pragmas it does not know and leaves alone; then the
	// functions through which the runner finds the kernel's parameters and
	// calls it
	const std::string source = (text.hip ? text.text : with_ptx_as_cpp(text.text)) + "\n" +
		"extern \"C\" const cuda_cpu::Parameter *cuda_cpu_parameters(unsigned *count) { return cuda_cpu::parameters(" + function +
		", count); }\n" + "extern \"C\" void cuda_cpu_launch(void **p) { cuda_cpu::invoke(" + function + ", p); }\n";
	test_tools::TempFile file(text.hip ? "k.hip" : "k.cu");
	std::ofstream(file.path) << source;
	const std::string library = test_tools::temp_path("k.so");
	// Without -fno-gnu-unique, the static variables of inline functions and
	// templates, which have the same names in every text, would be one for
	// the whole process, whatever object was loaded first
	const std::string command =
		"g++ " + build_options(text.hip) + " -shared -include " + test_tools::shell_quote(included_header(text.hip)) + " -x c++ " +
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
		ret.errors = test_tools::timeout_note("g++", run.seconds);
		return ret;
	}
	// the temporary file's name is of no use in the messages
	for (size_t at = said.find(file.path); at != std::string::npos; at = said.find(file.path, at))
		said.replace(at, file.path.size(), text.hip ? "k.hip" : "k.cu");
	if (said.size() > cuda_test::max_complaint)
		said = said.substr(0, cuda_test::max_complaint) + "\n... (" + std::to_string(said.size() - cuda_test::max_complaint) + " more bytes)\n";
	if (said.empty()) said = "g++ exited with " + std::to_string(status) + "\n";
	ret.errors = said;
	return ret;
}

// The barriers of the running block, all under one lock, so that threads
// that all wait at barriers that can't open are seen: each barrier (a gate)
// opens when its threads have all come, and the block is stuck when every
// thread waits at a gate or has returned while some still wait.
struct Gate {
	unsigned size = 0;
	unsigned arrived = 0;
	unsigned opened = 0;
};

struct Block {
	std::mutex lock;
	std::condition_variable wake;
	Gate block;
	std::vector<Gate> warps;
	std::vector<uint64_t> slots;
	unsigned threads = 0;
	unsigned blocked = 0; // waiting at a gate, or returned
	unsigned returned = 0;
};

Block *running = nullptr;

// what the child process of a launch tells the test when it fails
struct Report {
	char message[2048];
};
Report *report = nullptr;
constexpr int stuck_status = 3;

[[noreturn]] void stuck() {
	unsigned warps = 0;
	for (const Gate &g : running->warps) warps += g.arrived;
	const cuda_cpu::Index &b = cuda_cpu::self.block;
	std::snprintf(report->message, sizeof(report->message),
		"the threads of block (%u, %u, %u) wait at barriers that not all of them reach: %u at __syncthreads, %u at a warp's "
		"barrier (a shuffle, a vote, __syncwarp), %u returned",
		b.x, b.y, b.z, running->block.arrived, warps, running->returned);
	_exit(stuck_status);
}

void pass(Gate &gate) {
	std::unique_lock<std::mutex> hold(running->lock);
	if (++gate.arrived == gate.size) {
		gate.arrived = 0;
		gate.opened++;
		running->blocked -= gate.size - 1;
		running->wake.notify_all();
		return;
	}
	const unsigned opened = gate.opened;
	if (++running->blocked == running->threads) stuck();
	running->wake.wait(hold, [&] { return gate.opened != opened; });
}

void returned() {
	std::lock_guard<std::mutex> hold(running->lock);
	running->returned++;
	if (++running->blocked == running->threads && running->returned < running->threads) stuck();
}

// Runs the grid in the child process of the launch: the blocks one after
// the other, a thread per thread of the block.
void run_grid(void (*launch)(void **), void **arguments, const Launch &l) {
	const unsigned threads = l.block[0] * l.block[1] * l.block[2], warp = l.warp;
	cuda_cpu::block_dim = {l.block[0], l.block[1], l.block[2]};
	cuda_cpu::grid_dim = {l.groups[0], l.groups[1], l.groups[2]};
	cuda_cpu::warp_size = warp;
	for (unsigned z = 0; z < l.groups[2]; z++) {
		for (unsigned y = 0; y < l.groups[1]; y++) {
			for (unsigned x = 0; x < l.groups[0]; x++) {
				Block block;
				block.threads = threads;
				block.block.size = threads;
				block.warps.resize((threads + warp - 1) / warp);
				for (size_t w = 0; w < block.warps.size(); w++) block.warps[w].size = std::min(warp, threads - static_cast<unsigned>(w) * warp);
				block.slots.assign(block.warps.size() * warp, 0);
				running = &block;
				std::vector<std::thread> team;
				team.reserve(threads);
				for (unsigned t = 0; t < threads; t++) {
					team.emplace_back([=]() {
						cuda_cpu::self.block = {x, y, z};
						cuda_cpu::self.thread = {t % l.block[0], t / l.block[0] % l.block[1], t / (l.block[0] * l.block[1])};
						cuda_cpu::self.lane = t % warp;
						cuda_cpu::self.warp = t / warp;
						launch(arguments);
						returned();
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

std::string describe(const cuda_cpu::Parameter &p) {
	return p.pointer ? "a pointer to " + std::to_string(p.bytes) + " bytes" : "a value of " + std::to_string(p.bytes) + " bytes";
}

} // namespace

} // namespace cuda_run

// the state of the launch, for the texts' shared objects (cuda_cpu.h)
namespace cuda_cpu {

void sync_block() {
	cuda_run::pass(cuda_run::running->block);
}

void sync_warp() {
	cuda_run::pass(cuda_run::running->warps[self.warp]);
}

uint64_t *warp_slots() {
	return &cuda_run::running->slots[self.warp * warp_size];
}

unsigned warp_lanes() {
	return cuda_run::running->warps[self.warp].size;
}

} // namespace cuda_cpu

namespace cuda_run {

std::string absence() {
	if (!test_tools::have_tool("g++")) return "g++ is not installed";
	if (toolkit_include().empty())
		return "the CUDA toolkit's vector_types.h is not installed (looked beside nvcc, in $CUDA_HOME/include and in /usr/local/cuda/include)";
	if (access(VEXA_CUDA_CPU_HEADER, R_OK) != 0) return std::string("no cuda_cpu.h at '") + VEXA_CUDA_CPU_HEADER + "'";
	return std::string();
}

bool group_size_of(const std::string &text, uint32_t size[3]) {
	const std::string pragma = "#pragma group_size(";
	const size_t at = text.rfind(pragma);
	if (at == std::string::npos) return false;
	unsigned x = 0, y = 0, z = 0;
	if (std::sscanf(text.c_str() + at + pragma.size(), "%u , %u , %u )", &x, &y, &z) != 3 || x == 0 || y == 0 || z == 0) return false;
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
	const unsigned threads = launch.block[0] * launch.block[1] * launch.block[2];
	if (threads == 0 || threads > 1024 || launch.warp == 0 || launch.warp > 64) return {"launch", "no block of 1 to 1024 threads, or no warp of 1 to 64 lanes"};
	Library library;
	library.handle = dlopen(kernel.library->c_str(), RTLD_NOW | RTLD_LOCAL);
	if (!library.handle) return {"launch", std::string("the shared object does not load: ") + dlerror()};
	typedef const cuda_cpu::Parameter *(*Parameters)(unsigned *);
	typedef void (*Launcher)(void **);
	Parameters parameters = reinterpret_cast<Parameters>(dlsym(library.handle, "cuda_cpu_parameters"));
	Launcher launcher = reinterpret_cast<Launcher>(dlsym(library.handle, "cuda_cpu_launch"));
	if (!parameters || !launcher) return {"launch", "the shared object has no cuda_cpu_parameters or cuda_cpu_launch"};

	// the kernel's parameters against the launch's buffers and push constants
	unsigned count = 0;
	const cuda_cpu::Parameter *list = parameters(&count);
	const bool push = !launch.push_constants.empty();
	const size_t given = launch.buffers.size() + (push ? 1 : 0);
	if (count != given) {
		return {"launch", "the kernel takes " + std::to_string(count) + " parameters, where the launch has " + std::to_string(launch.buffers.size()) +
							  " buffers" + (push ? " and push constants" : "")};
	}
	for (size_t p = 0; p < launch.buffers.size(); p++) {
		if (!list[p].pointer || list[p].bytes > launch.buffers[p]->size()) {
			return {"launch", "parameter " + std::to_string(p) + " is " + describe(list[p]) + ", where the launch has a buffer of " +
								  std::to_string(launch.buffers[p]->size()) + " bytes"};
		}
	}
	std::vector<uint8_t> push_constants = launch.push_constants;
	if (push) {
		const cuda_cpu::Parameter &last = list[count - 1];
		if (last.pointer || last.bytes > push_constants.size()) {
			return {"launch", "the last parameter is " + describe(last) + ", where the launch has " + std::to_string(push_constants.size()) +
								  " bytes of push constants"};
		}
	}

	// the buffers, the report and the arguments, shared with the child process
	std::vector<std::unique_ptr<Shared>> memory;
	for (const std::vector<uint8_t> *buffer : launch.buffers) {
		memory.push_back(std::make_unique<Shared>(buffer->size()));
		if (!memory.back()->ok()) return {"launch", std::string("can't map a buffer: ") + std::strerror(errno)};
		if (!buffer->empty()) std::memcpy(memory.back()->at, buffer->data(), buffer->size());
	}
	Shared shared_report(sizeof(Report));
	if (!shared_report.ok()) return {"launch", std::string("can't map the report: ") + std::strerror(errno)};
	report = static_cast<Report *>(shared_report.at);
	std::vector<void *> arguments;
	for (const auto &m : memory) arguments.push_back(m->at);
	if (push) arguments.push_back(push_constants.data());
	arguments.push_back(nullptr);

	const pid_t child = fork();
	if (child < 0) return {"launch", std::string("fork failed: ") + std::strerror(errno)};
	if (child == 0) {
		// a fault of the kernel ends the child by its signal, which the test
		// reads, rather than by a handler of the test program's
		for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) signal(fault, SIG_DFL);
		run_grid(launcher, arguments.data(), launch);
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
		if (!launch.buffers[b]->empty()) std::memcpy(launch.buffers[b]->data(), memory[b]->at, launch.buffers[b]->size());
	}
	return {};
}

} // namespace cuda_run
