// Runs MSL compute texts on the CPU, so that tests can compare what a text
// computes with what the module it was written from computes on the CPU
// Vulkan device, byte for byte.
//
// clang++-19 builds a text against the model of the Metal standard library
// (tests/backends/msl/) into a shared object (build() runs a few at a time),
// with msl_cpu.h and a call of the kernel after it; run() loads it and
// launches the kernel: a thread of the host per thread of a threadgroup, the
// threadgroups one after the other. Before clang sees it, a text's function
// constants get "= {}" (a pipeline made with none set), and each threadgroup
// variable declared in a function body is made static: one object, which the
// threads of the running threadgroup share. clang stores a vector of three
// components as three, not with the fourth word of its 16 bytes, and zeroes
// the local variables: so a run writes no padding that the text does not
// write itself, and the same bytes each time (a structure or a matrix copied
// whole still writes its padding, as what it was copied from had it).
//
// The kernel is found by its [[kernel]] attribute (or the word kernel), and
// its parameters are read from its signature: each takes a buffer by its
// [[buffer(i)]] (a reference, a pointer or a value: the launch's buffer i,
// which must hold what it refers to), or one of the built-ins that msl_cpu.h
// lists. A parameter of any other kind (a texture, a sampler, threadgroup
// memory, stage_in) is refused by build(), which names it. Push constants are
// a buffer like the others: the caller puts their bytes at the index of the
// parameter that takes them.
//
// A launch runs in a child process, on buffers that it shares with the test,
// so that a text that writes out of its buffers, divides by zero or never
// ends is a failure of that launch and not of the test program: a launch
// that takes longer than its time is stopped. Threads that all wait at
// barriers that not all of them reach (a threadgroup_barrier, or a SIMD-group
// function that some threads skip) end the launch too, with the count of each.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace msl_run {

// why texts can't be built and run here (no clang++-19); empty when they can
std::string absence();

// the threadgroup size of the text's last `#pragma group_size(X, Y, Z)`, or
// of its constant gl_WorkGroupSize = uint3(X, Y, Z); false when it has neither
bool group_size_of(const std::string &text, uint32_t size[3]);

struct Text {
	std::string text;
	// the kernel's name; empty for the text's only kernel
	std::string entry;
};

// a parameter of the kernel as the text declares it
struct Parameter {
	std::string declaration; // without its attribute
	std::string attribute; // the attribute's name ("buffer", "thread_position_in_grid"...)
	int buffer = -1; // the buffer's index, or -1 for a built-in
};

// A text built for the CPU: the shared object, removed with the last copy,
// and the kernel's name and parameters; or what clang (or the runner) said of
// the text.
struct Kernel {
	std::shared_ptr<const std::string> library;
	std::string entry;
	std::vector<Parameter> parameters;
	std::string errors;
	bool ok() const { return library != nullptr; }
	// the indices of the buffers the kernel takes, in increasing order
	std::vector<int> buffers() const;
};

// builds the texts, a few clang++-19 at a time; a kernel per text, in their order
std::vector<Kernel> build(const std::vector<Text> &texts);

struct Launch {
	uint32_t groups[3] = {1, 1, 1};
	uint32_t group[3] = {1, 1, 1}; // threads per threadgroup
	// the lanes of a SIMD group: the subgroup size of the device that the run
	// is compared with
	uint32_t width = 8;
	// the buffer of each [[buffer(i)]] at i (nullptr at an index the kernel
	// does not take); each is read back after the launch
	std::vector<std::vector<uint8_t> *> buffers;
	unsigned seconds = 60;
};

// What became of a launch: `stage` is empty when the kernel ran to its end,
// "launch" when the kernel's parameters are not those of the launch (it
// never ran), "run" when it failed while it ran; `error` says how.
struct Outcome {
	std::string stage;
	std::string error;
	bool ok() const { return stage.empty(); }
};

// Launches the kernel over the buffers, which take what it leaves in them
// when it runs to its end, and are left as they were otherwise.
Outcome run(const Kernel &kernel, const Launch &launch);

} // namespace msl_run
