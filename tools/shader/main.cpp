// Entry point of the `shader` program.
#include "tools/shader/Program.h"

#include <cstdint>

#ifdef __linux__
#include <malloc.h>
#include <sys/mman.h>

extern "C" char __executable_start[], etext[];

namespace {

// Build scripts start the program once per shader, and a run's first touch
// of each page of memory is a fault of its own, a costly one in a virtual
// machine. Before anything else runs:
// - the program's code, which a run touches all over, is mapped in one call
//   (a kernel without the call, before Linux 5.14, refuses it, and the pages
//   fault in as before);
// - memory that is freed stays with the process for the next allocation:
//   large blocks come from the heap rather than from mappings of their own,
//   which are new pages each time, and the heap is not given back while the
//   program runs.
__attribute__((constructor(101))) void prepare_memory() {
	constexpr int PopulateRead = 22; // MADV_POPULATE_READ
	uintptr_t first = reinterpret_cast<uintptr_t>(__executable_start) & ~uintptr_t(4095);
	uintptr_t last = (reinterpret_cast<uintptr_t>(etext) + 4095) & ~uintptr_t(4095);
	if (last > first) madvise(reinterpret_cast<void *>(first), last - first, PopulateRead);
	constexpr int Heaped = 32 << 20; // the largest threshold the C library takes
	mallopt(M_MMAP_THRESHOLD, Heaped);
	mallopt(M_TRIM_THRESHOLD, Heaped);
}

} // namespace
#endif

int main(int argc, char **argv) {
	return Vexa::runShaderProgram(argc, argv);
}
