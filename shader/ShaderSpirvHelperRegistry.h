// The helper functions of an output text: each is registered under a key, with
// its body and the keys of the helpers it calls, and the text writes every
// body once, the helpers a body calls before it. Without calls between them,
// the helpers are written by kind, in the order of the kinds below, and within
// a kind by the order of their texts or of their registration: the kinds that
// the targets write in registration order are those whose text was made for
// an order of its own (a structure's members before it, a buffer's loads in
// the order they are found).
#pragma once

#include "core/Array.h"
#include "core/Map.h"
#include "core/String.h"

namespace Vexa {

class ShaderSpirvHelperRegistry {
public:
	enum Kind : uint32_t {
		// constructors, conversions and shuffles of vectors (by text)
		KindConstructor,
		// the constructors of structures and of vectors of one scalar
		KindMake,
		// constant arrays, declared as data before the functions
		KindConstant,
		// the words of doubles in buffers
		KindConversion,
		// the copies of arrays and structures
		KindCopy,
		// operators of types that have none (by text)
		KindOperator,
		// the packs and unpacks of GLSL.std.450
		KindPack,
		// functions of GLSL.std.450 and the other intrinsics (by text)
		KindFunction,
		// wrappers of a target's own functions (by text)
		KindWrapper,
		// the loads and stores of buffers, and the queries beside them
		KindBuffer,
		// atomic operations
		KindAtomic,
		// the semantics helpers and the math of every target (by text)
		KindSemantics,
		// the stores of values into memory of another layout
		KindStore,
		KindCount,
	};

	// Registers a helper under `key`, the first body only: false where the
	// key has one. A body already written under another key is written once.
	bool add(const String &key, const String &body, Kind kind = KindSemantics, const Array<String> &calls = Array<String>());
	bool has(const String &key) const { return keys.find(key) != nullptr; }
	// every body once, each after the bodies of the helpers it calls; a call
	// of a key that has no helper adds nothing, and a cycle of calls is
	// broken where it closes
	String get_definitions() const;
	void clear();

	// the kinds that are written in the order of their texts
	static bool is_text_ordered(Kind kind);

private:
	struct Helper {
		String body;
		Kind kind = KindSemantics;
		Array<String> calls;
	};
	// the helpers in the order of registration
	Array<Helper> helpers;
	// the helper of each key, and of each body
	Map<String, uint32_t> keys;
	Map<String, uint32_t> bodies;
	void write(uint32_t index, Array<uint8_t> &states, String &text) const;
};

} // namespace Vexa
