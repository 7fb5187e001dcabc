// Entry point of the `shader` program.
#include "tools/shader/Program.h"

#include <cstdint>

#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

// the bounds of the program's writable data
extern "C" char __data_start[], end[];

namespace {

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

void populate(const char *from, const char *to, int advice) {
	long size = sysconf(_SC_PAGESIZE);
	uintptr_t page = size > 0 ? static_cast<uintptr_t>(size) : 4096u;
	uintptr_t first = reinterpret_cast<uintptr_t>(from) & ~(page - 1);
	uintptr_t last = (reinterpret_cast<uintptr_t>(to) + page - 1) & ~(page - 1);
	if (last > first) madvise(reinterpret_cast<void *>(first), last - first, advice);
}

// Build scripts start the program once per shader, and a run's first touch
// of each page of memory is a fault of its own, a costly one in a virtual
// machine. Before anything else runs:
// - the program's writable data is mapped in one call (a kernel without the
//   call, before Linux 5.14, refuses it, and the pages fault in as before);
//   its code and constants are not: a run uses a small part of them, and
//   mapping all of them costs more than the faults it saves where the system
//   holds the program's file in small pages, as after its cache was dropped;
// - memory that is freed stays with the process for the next allocation:
//   large blocks come from the heap rather than from mappings of their own,
//   which are new pages each time, and the heap is not given back while the
//   program runs.
__attribute__((constructor(101))) void prepare_memory() {
	populate(__data_start, end, MADV_POPULATE_WRITE);
	constexpr int Heaped = 32 << 20; // the largest threshold the C library takes
	mallopt(M_MMAP_THRESHOLD, Heaped);
	mallopt(M_TRIM_THRESHOLD, Heaped);
}

// A run's heap grows with its shader: about 20 bytes for each byte of
// SPIR-V, 4 for each byte of GLSL. Where that is many pages, the heap that
// the run is about to fill is laid on huge pages, one fault for each 2 MiB
// in place of one for each page: the heap's top is moved to a huge page's
// boundary (the block skipped is never touched), grown by the span, and the
// span is advised as huge. Where the system has no huge page at hand, the
// pages fault in one by one as before.
void prepare_heap(uint64_t bytes, bool spirv) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
	// the sanitizers' allocators have heaps of their own
	return;
#endif
	constexpr uintptr_t Page = 4096;
	constexpr uintptr_t Huge = 2u << 20;
	constexpr uint64_t Least = 128u << 10;
	constexpr uint64_t Most = 16u << 20;
	uint64_t expected = bytes < Most ? bytes * (spirv ? 20 : 4) : Most;
	if (expected < Least) return;
	uintptr_t span = static_cast<uintptr_t>(expected < Most ? expected : Most);
	span = (span + Huge - 1) & ~(Huge - 1);
	// the top of the heap, which the next block comes from
	struct mallinfo2 info = mallinfo2();
	uintptr_t brk_end = reinterpret_cast<uintptr_t>(sbrk(0));
	if (info.keepcost > brk_end) return;
	uintptr_t top = brk_end - info.keepcost;
	// The span is advised before anything touches it, or its first 2 MiB
	// stays in small pages, so the blocks' own headers lie outside it: a
	// block is kept that ends a page before the boundary, and the next one
	// starts there, ends past the span and goes back to the heap's top.
	uintptr_t boundary = (top + 2 * Page + Huge - 1) & ~(Huge - 1);
	static void *skipped = nullptr;
	skipped = malloc(boundary - Page - top - 16);
	if (skipped == nullptr) return;
	void *grown = malloc(span + 2 * Page);
	if (grown == nullptr) return;
	uintptr_t from = reinterpret_cast<uintptr_t>(grown);
	// it starts in the page before the boundary, so it ends past the span
	if (from <= boundary && from + Page >= boundary) madvise(reinterpret_cast<void *>(boundary), span, MADV_HUGEPAGE);
	free(grown);
}

} // namespace
#endif

int main(int argc, char **argv) {
#if defined(__linux__) && defined(__GLIBC__)
	return Vexa::runShaderProgram(argc, argv, prepare_heap);
#else
	return Vexa::runShaderProgram(argc, argv);
#endif
}
