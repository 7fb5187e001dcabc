// Runs OpenGL SPIR-V modules (GL_ARB_gl_spirv) on the CPU OpenGL driver, in
// an OpenGL 4.5 core context on EGL's surfaceless platform: no display, no
// window. Tests ask the driver whether it takes a module of a stage, or run
// a compute module over buffers and textures and compare what it leaves with
// a run of the Vulkan module of the same shader on the CPU Vulkan device.
//
// The driver crashes on some modules it does not like (push constants,
// barycentrics) instead of refusing them, so every question goes to a child
// process made for it: the child makes its own EGL display and context,
// does the work, sends the results back through a pipe and ends with
// _exit. Nothing of the driver is ever loaded in the test's process. A child
// that dies by a signal, exits otherwise than after answering, or does not
// answer at all is a failed run with a message naming what happened; what
// the child and the driver printed goes into the message.
//
// Nothing here ends the process: a missing driver, a module that the driver
// refuses or crashes on, resources that don't fit the run, a GL error, all
// come back as false with a message. Built without EGL and OpenGL,
// gl_available() is false with the reason, and so is every call: tests call
// gl_available() first and skip.
#pragma once

#include "vulkan/compute_runner.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vulkan_test {

// the classic stages of an OpenGL pipeline, and compute
enum class GLStage : uint32_t { Vertex, TessControl, TessEvaluation, Geometry, Fragment, Compute };

// a buffer of a run: read back into `bytes` after the dispatch
struct GLBuffer {
	enum Kind : uint32_t { Storage, Uniform };
	uint32_t binding = 0;
	Kind kind = Storage;
	std::vector<uint8_t> bytes;
};

// Whether the OpenGL driver runs SPIR-V modules here; the reason when not.
// The first call asks a child process, and the answer is kept.
bool gl_available(std::string *why);

// Whether the driver takes the module as a shader of the stage: it
// specializes the entry point with glSpecializeShaderARB, and the shader
// alone links as a separable program. The message of the driver, or of the
// child's end, in *error when not.
bool gl_accepts(const std::vector<uint32_t> &module, GLStage stage, const std::string &entry, std::string *error);

// Runs the module's compute entry point in groups_x * groups_y * groups_z
// work groups, and reads every buffer back into its bytes (a run that fails
// leaves them as they were). Storage and uniform buffers have bindings of
// their own kind. The textures are ComputeImages of two kinds, each on the
// texture unit of its `binding` (the Binding of the module's sampler):
//   CombinedSampler, View2D: a 2D texture of its levels, nearest filtering
//     and mipmap selection, clamped to the edge;
//   UniformTexelBuffer: a buffer texture over `width` texels.
// Textures are not read back. False with the message in *error (when given)
// on any failure.
bool gl_run_compute(const std::vector<uint32_t> &module, std::vector<GLBuffer> &buffers, const std::vector<ComputeImage> &textures,
	uint32_t groups_x, uint32_t groups_y, uint32_t groups_z, std::string *error, const std::string &entry = "main");

// For the runner's own tests: the children of the calls that follow end on
// purpose right after their context is made, by raising `signal` or, when it
// is 0, by exiting with `exit_status` without answering. (0, 0) stops it.
void gl_fault_children_for_test(int signal, int exit_status = 0);

} // namespace vulkan_test
