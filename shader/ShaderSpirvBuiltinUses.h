// The built-ins that a module's functions use, which the outputs declare
// and pass to their entry points: through chains into blocks of built-ins
// and chains of chains, whole blocks used, outputs that only their initial
// values write, and a constant of the work group size. Found from the
// module as `load` read it, by `find()`, where an output asks first. The
// outputs ask through `ShaderSpirv::find_builtin_uses`, which keeps the walk
// quiet about ids it cannot follow, as the reader's is.
#pragma once

#include "core/Map.h"
#include "shader/ShaderSpirvLookups.h"

#include <cstdint>

namespace Vexa {

class ShaderSpirvBuiltinUses {
public:
	explicit ShaderSpirvBuiltinUses(const ShaderSpirvLookups &lookups) : lookups(lookups) {}

	// walks the functions for the answers below
	void find();
	const Set<uint32_t> &get_builtins() const { return builtins; }
	bool uses(uint32_t builtin) const { return builtins.find(builtin) != nullptr; }
	// whether the inputs (StorageInput) or the outputs (StorageOutput) use
	// the built-in
	bool uses(uint32_t storage, uint32_t builtin) const { return by_storage.find(storage_key(storage, builtin)) != nullptr; }

private:
	const ShaderSpirvLookups &lookups;
	Set<uint32_t> builtins;
	// the inputs' and outputs' among them, each as (storage << 32 | built-in)
	Set<uint64_t> by_storage;
	static uint64_t storage_key(uint32_t storage, uint32_t builtin) { return (static_cast<uint64_t>(storage) << 32) | builtin; }
};

} // namespace Vexa
