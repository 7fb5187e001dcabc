// The SPIR-V version that first has an instruction or an enumerant, for an
// output that takes an earlier version than the modules it reads: what a
// later version brought in either has an extension that the target takes in
// its place, or cannot be written for it.
#pragma once

#include <cstdint>

namespace Vexa {

enum SpirvVersionKind : uint8_t {
	VersionInstruction,
	VersionCapability,
	VersionDecoration,
	VersionBuiltIn,
	VersionExecutionMode,
	VersionStorageClass,
	VersionAddressingModel,
	VersionMemoryModel,
};

struct SpirvVersionEntry {
	SpirvVersionKind kind;
	uint32_t value;
	uint32_t version;       // as the header's version word: 0x00010300 for 1.3
	const char *name;
	const char *extension;  // the first extension that has it in earlier versions, or null
};

// The entry of an instruction or enumerant that SPIR-V 1.0 has not (aliases
// share the entry of their value); null for one that it has, or that only an
// extension has.
const SpirvVersionEntry *find_later_version(SpirvVersionKind kind, uint32_t value);
// the table, in the order of the kinds and then of the grammar
const SpirvVersionEntry *get_later_versions(uint32_t &count);

} // namespace Vexa
