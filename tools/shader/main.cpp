// Entry point of the `shader` program.
#include "tools/shader/Program.h"

#include <cstdint>
#include <sys/mman.h>

#ifdef __linux__
extern "C" char __executable_start[], etext[];

namespace {

// Build scripts start the program once per shader, and a run touches code
// all over the program, each first touch of a page a fault of its own (a
// costly one in a virtual machine). The program's code is mapped in one
// call before anything else runs instead. A kernel without the call (before
// Linux 5.14) refuses it, and the pages fault in as before.
__attribute__((constructor(101))) void map_code() {
	constexpr int PopulateRead = 22; // MADV_POPULATE_READ
	uintptr_t first = reinterpret_cast<uintptr_t>(__executable_start) & ~uintptr_t(4095);
	uintptr_t last = (reinterpret_cast<uintptr_t>(etext) + 4095) & ~uintptr_t(4095);
	if (last > first) madvise(reinterpret_cast<void *>(first), last - first, PopulateRead);
}

} // namespace
#endif

int main(int argc, char **argv) {
	return Vexa::runShaderProgram(argc, argv);
}
