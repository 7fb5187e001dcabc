// Entry point of the `shader` program.
#include "tools/shader/Program.h"

#include <cstdint>

#ifdef __linux__
#include <malloc.h>
#include <sys/mman.h>

// the bounds of the program's code, its constants and its writable data
extern "C" char __executable_start[], etext[], __init_array_start[], __data_start[], end[];

namespace {

void populate(const char *from, const char *to, int advice) {
	uintptr_t first = reinterpret_cast<uintptr_t>(from) & ~uintptr_t(4095);
	uintptr_t last = (reinterpret_cast<uintptr_t>(to) + 4095) & ~uintptr_t(4095);
	if (last > first) madvise(reinterpret_cast<void *>(first), last - first, advice);
}

// Build scripts start the program once per shader, and a run's first touch
// of each page of memory is a fault of its own, a costly one in a virtual
// machine. Before anything else runs:
// - the program's code and constants, which a run touches all over, and its
//   writable data are mapped in a call each (a kernel without the call,
//   before Linux 5.14, refuses it, and the pages fault in as before);
// - memory that is freed stays with the process for the next allocation:
//   large blocks come from the heap rather than from mappings of their own,
//   which are new pages each time, and the heap is not given back while the
//   program runs.
__attribute__((constructor(101))) void prepare_memory() {
	constexpr int PopulateRead = 22;  // MADV_POPULATE_READ
	constexpr int PopulateWrite = 23; // MADV_POPULATE_WRITE
	populate(__executable_start, etext, PopulateRead);
	populate(etext, __init_array_start, PopulateRead);
	populate(__data_start, end, PopulateWrite);
	constexpr int Heaped = 32 << 20; // the largest threshold the C library takes
	mallopt(M_MMAP_THRESHOLD, Heaped);
	mallopt(M_TRIM_THRESHOLD, Heaped);
}

} // namespace
#endif

int main(int argc, char **argv) {
	return Vexa::runShaderProgram(argc, argv);
}
