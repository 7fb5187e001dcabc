// Runs CUDA and HIP compute texts on the CPU, so that tests can compare what
// a text computes with what the module it was written from computes on the
// CPU Vulkan device, byte for byte.
//
// g++ builds a text, with cuda_cpu.h included ahead of it, into a shared
// object (build() runs a few at a time); run() loads it and launches the
// kernel: a thread of the host per thread of a block, the blocks one after
// the other. The kernel's parameters are, in order, one pointer per buffer
// and then, when the text takes push constants, one structure by value: the
// launch gives the buffers in that order and the push constants' bytes.
//
// A launch runs in a child process, on buffers that it shares with the test,
// so that a text that writes out of its buffers, divides by zero or never
// ends is a failure of that launch and not of the test program: a launch
// that takes longer than its time is stopped. Threads that all wait at
// barriers that not all of them reach (a __syncthreads or a shuffle that some
// threads skip) end the launch too, with the count of each.
//
// The texts' state (cuda_cpu.h: which thread runs, the barriers, the warps'
// slots) lives in the test program, which exports it (tests/CMakeLists.txt)
// for the shared objects to find when they are loaded.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace cuda_run {

// why texts can't be built and run here (g++ or the CUDA toolkit's
// vector_types.h missing); empty when they can
std::string absence();

// the block size of the text's last `#pragma group_size(X, Y, Z)`; false
// when it has none
bool group_size_of(const std::string &text, uint32_t size[3]);

struct Text {
	std::string text;
	bool hip = false; // a HIP text: cuda_cpu.h gives HIP's names
	std::string entry = "main"; // the kernel is compute_<entry>
};

// A text built for the CPU: the shared object, removed with the last copy,
// or what g++ said of the text.
struct Kernel {
	std::shared_ptr<const std::string> library;
	std::string errors;
	bool ok() const { return library != nullptr; }
};

// builds the texts, a few g++ at a time; a kernel per text, in their order
std::vector<Kernel> build(const std::vector<Text> &texts);

struct Launch {
	uint32_t groups[3] = {1, 1, 1};
	uint32_t block[3] = {1, 1, 1};
	// the lanes of a warp: the subgroup size of the device that the run is
	// compared with
	uint32_t warp = 8;
	// the kernel's buffer parameters, in order; each is read back after the launch
	std::vector<std::vector<uint8_t> *> buffers;
	// the bytes of the structure the kernel takes last, by value; empty when
	// it takes none
	std::vector<uint8_t> push_constants;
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

} // namespace cuda_run
