// Reading a loaded module (ShaderSpirvModule.h) by result id: the
// instruction that defines an id, and the type of a value or pointer. The
// renderer and the analyses that it hands the module to read it through
// one object of these, which reports an id that no known instruction
// defines, and counts the message against the output like the renderer's
// own.
#pragma once

#include "core/Array.h"
#include "shader/ShaderSpirvModule.h"

#include <cstdarg>
#include <cstdint>

namespace Vexa {

// A position in the module's words that knows the word range. The end
// iterator has `current` equal to `end`.
struct ShaderSpirvIterator {
	const uint32_t *begin = nullptr;
	const uint32_t *end = nullptr;
	const uint32_t *current = nullptr;

	// low 16 bits of the first word; -1 at the end
	int32_t get_opcode() const { return (current < end) ? static_cast<int32_t>(*current & 0xffffu) : -1; }
	// the word count; 0 at the end
	uint32_t get_size() const { return (current < end) ? (*current >> 16) : 0; }
	// the iterator n words further; the end iterator when that leaves the words
	ShaderSpirvIterator advance(int32_t n) const {
		ShaderSpirvIterator it = *this;
		int64_t position = static_cast<int64_t>(current - begin) + n;
		if (current >= end || position < 0 || position >= end - begin) it.current = end;
		else it.current = begin + position;
		return it;
	}
	// word index of the instruction, counted from the magic
	uint32_t get_index() const { return static_cast<uint32_t>(current - begin); }
	// word k of the instruction, 0 past its word count
	uint32_t operator[](uint32_t k) const { return (k < get_size()) ? current[k] : 0; }
	bool is_end() const { return current >= end; }

	// ordered by position, so that a map of iterators follows the words
	bool operator==(const ShaderSpirvIterator &it) const { return current == it.current; }
	bool operator!=(const ShaderSpirvIterator &it) const { return current != it.current; }
	bool operator<(const ShaderSpirvIterator &it) const { return current < it.current; }
};

// The messages of one output: the first `MaxLoggedSpirvErrors` are printed,
// every one is counted in `errors`. An internal error (a fault of the
// renderer rather than of the module) is printed only when nothing failed
// before it, reading "<operation>: internal error: ...".
constexpr uint32_t MaxLoggedSpirvErrors = 100;
void log_spirv_error(uint32_t &errors, const char *format, ...);
void log_spirv_error_v(uint32_t &errors, const char *format, va_list args);
void log_spirv_internal_error(uint32_t &errors, const char *operation, const char *format, ...);
void log_spirv_internal_error_v(uint32_t &errors, const char *operation, const char *format, va_list args);

// The recursion and work bounds of one output, which its renderer and its
// analyses share: deeper input, or values that refer to each other so often
// that their text would not end, fail with one error instead of overflowing
// the stack or running for ever. Once a bound is hit, every guarded call
// below the outermost one gives up at once.
struct ShaderSpirvBounds {
	static constexpr uint32_t MaxDepth = 256;
	uint32_t depth = 0;
	// guarded calls, and the work that walks count, since the output began
	uint64_t work = 0;
	bool overflow = false;
	bool overflow_logged = false;
};

// One guarded call: entered for as long as the object lives.
class ShaderSpirvDepthGuard {
public:
	// `words`: the module's size, which the work budget grows with
	ShaderSpirvDepthGuard(ShaderSpirvBounds &bounds, uint32_t &errors, uint32_t words) : bounds(bounds), errors(errors) {
		// Enough for every real module many times over (the public ones
		// take at most 11 per word, 66,000 in all), and an end for the
		// rest within a second or so even where every call is instrumented.
		uint64_t budget = 200000u + 32u * static_cast<uint64_t>(words);
		if (bounds.depth++ >= ShaderSpirvBounds::MaxDepth || ++bounds.work > budget) bounds.overflow = true;
	}
	~ShaderSpirvDepthGuard() {
		if (--bounds.depth == 0) bounds.overflow = false;
	}
	ShaderSpirvDepthGuard(const ShaderSpirvDepthGuard &) = delete;
	ShaderSpirvDepthGuard &operator=(const ShaderSpirvDepthGuard &) = delete;
	// false when the work is to be given up; the first to find out says so
	bool enter(const char *operation, uint32_t id) {
		if (!bounds.overflow) return true;
		if (!bounds.overflow_logged) log_spirv_internal_error(errors, operation, "depth or work bound reached at %u\n", id);
		bounds.overflow_logged = true;
		return false;
	}

private:
	ShaderSpirvBounds &bounds;
	uint32_t &errors;
};

class ShaderSpirvLookups {
public:
	using Iterator = ShaderSpirvIterator;

	// `quiet` set: the lookups give their empty results without a message
	ShaderSpirvLookups(const ShaderSpirvModule &module, uint32_t &errors, const bool &quiet) : module(module), errors(errors), quiet(quiet) {}

	// the lookups below are asked for nearly every word a renderer reads
	Iterator get_iterator(uint32_t index) const {
		Iterator it;
		it.begin = module.words.get();
		it.end = it.begin + module.words.size();
		it.current = (index < module.words.size()) ? it.begin + index : it.end;
		return it;
	}
	Iterator get_end() const { return get_iterator(module.words.size()); }
	// the instruction that defines id, or the end iterator without a message
	Iterator find_target(uint32_t id) const {
		if (id >= module.indices.size() || module.indices[id] == 0xffffffffu) return get_end();
		return get_iterator(module.indices[id]);
	}
	// the same, with a message for an id that no indexed instruction defines
	Iterator get_target(uint32_t id) const {
		if (id >= module.indices.size() || module.indices[id] == 0xffffffffu) return get_missing_target(id);
		return get_iterator(module.indices[id]);
	}
	// a type itself; the pointee of a pointer type; the type of a value
	Iterator get_target_type(uint32_t id) const;
	// the variable behind a pointer, a load or a store: through loads,
	// access chains and stores; the end iterator for none
	Iterator get_target_variable(uint32_t id) const;
	// the type below every array level of a type (the type itself when it is
	// no array); the end iterator when a level's element is not defined
	Iterator get_element_type(Iterator type) const;
	// the texture or combined-sampler variable behind an image operand,
	// through OpSampledImage and OpImage; 0 for none
	uint32_t find_texture_variable(uint32_t id) const;

	// the pointer that a copy of a pointer, or an access chain without
	// indices, stands for: the same variable or element
	uint32_t get_pointer_base(uint32_t pointer) const;
	// a structure with a built-in member
	bool is_builtin_structure(uint32_t structure) const;

	// the module that the lookups read
	const ShaderSpirvModule &get_module() const { return module; }

private:
	// get_target of an id that no indexed instruction defines
	Iterator get_missing_target(uint32_t id) const;

	const ShaderSpirvModule &module;
	uint32_t &errors;
	const bool &quiet;
};

} // namespace Vexa
