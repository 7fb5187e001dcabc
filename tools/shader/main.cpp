// Entry point of the `shader` program.
#include "tools/shader/Program.h"

#include <cstdint>

#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

// the bounds of the program's code, its constants and its writable data
extern "C" char __executable_start[], etext[], __init_array_start[], __data_start[], end[];

namespace {

#ifndef MADV_POPULATE_READ
#define MADV_POPULATE_READ 22
#endif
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
// - the program's code and constants, which a run touches all over, and its
//   writable data are mapped in a call each (a kernel without the call,
//   before Linux 5.14, refuses it, and the pages fault in as before);
// - memory that is freed stays with the process for the next allocation:
//   large blocks come from the heap rather than from mappings of their own,
//   which are new pages each time, and the heap is not given back while the
//   program runs.
__attribute__((constructor(101))) void prepare_memory() {
	populate(__executable_start, etext, MADV_POPULATE_READ);
	populate(etext, __init_array_start, MADV_POPULATE_READ);
	populate(__data_start, end, MADV_POPULATE_WRITE);
	constexpr int Heaped = 32 << 20; // the largest threshold the C library takes
	mallopt(M_MMAP_THRESHOLD, Heaped);
	mallopt(M_TRIM_THRESHOLD, Heaped);
}

} // namespace
#endif

int main(int argc, char **argv) {
	return Vexa::runShaderProgram(argc, argv);
}
