// The layouts of the C-like targets' own structures (C for CUDA and HIP,
// Metal's for MSL): a type's size and alignment as the target's declarations
// give them, and how the buffer structures of a module are placed in them at
// its Offset, ArrayStride and MatrixStride (ShaderSpirvNativeLayout.cpp):
// - padding members before a member placed further on (`get_padding`: the
//   bytes before a member, or after the last one);
// - a structure of the stride's size around each element of an array whose
//   stride is wider than its element (`get_wrapped_stride`);
// - row-major matrices held as their transposes;
// - where the target has them, packed 3-vectors: a 3-vector that the next
//   member follows within its fourth component.
// What the target cannot place is an error that names the member, counted
// against the output.
//
// One object serves one output; it reads the module through the output's
// lookups and names, and writes nothing but its own answers.
#pragma once

#include "core/Array.h"
#include "core/Map.h"
#include "core/String.h"
#include "shader/ShaderSpirvLookups.h"
#include "shader/ShaderSpirvModule.h"

#include <cstdint>

namespace Vexa {

// A target's rules for its own structures.
struct NativeLayoutTarget {
	// the operation and the language that the messages name
	const char *caller = "ShaderSpirv::get_source()";
	const char *language = "C";
	// the name of the structure that holds an element of a wrapped array:
	// this prefix and the array type's id
	const char *wrapper_prefix = "stride";
	// a 3-vector takes the place and alignment of a 4-vector (Metal's);
	// else it aligns as its component (C's)
	bool vector3_as_vector4 = false;
	// the largest alignment of a vector, 0 for none
	uint64_t max_vector_align = 0;
	// a vector of booleans is a structure of them, aligned as one
	bool boolean_structures = false;
	// a 3-vector may be held packed
	bool packed_vectors = false;
};

// How a target holds an array whose ArrayStride is not the stride it gives
// the element itself (`natural`, aligned to `align`): as it is, each element
// in a structure of the stride's size (a wider stride that keeps the
// alignment, where the target's policy lets it wrap), or not at all.
enum StrideFit { StrideNatural, StrideWrapped, StrideRefused };
StrideFit fit_array_stride(uint64_t stride, uint64_t natural, uint64_t align, bool can_wrap);

// whether a member's name is one of the padding members', `prefix` and
// digits, which the target keeps from the module's members
bool is_padding_name(const char *name, const char *prefix);

class ShaderSpirvNativeLayouts {
public:
	using Record = ShaderSpirvRecord;

	struct Layout {
		uint64_t size = 0;
		uint64_t align = 1;
		bool ok = false;
	};

	// `records` and `members` carry the output's names, which the messages use
	ShaderSpirvNativeLayouts(const ShaderSpirvLookups &lookups, const Array<Record> &records, const Array<Array<Record>> &members,
		const NativeLayoutTarget &target, uint32_t &errors)
		: lookups(lookups), records(records), members(members), target(target), errors(errors) {}

	// the layout of a type (a pointer's: its pointee's)
	Layout get_layout(uint32_t type) { return get_layout(type, 0); }
	// the target's vector of `count` components of the scalar type
	Layout get_vector_layout(uint32_t scalar, uint32_t count);
	// places a structure and those within it, each once
	void lay_out_structure(uint32_t structure) { lay_out_structure(structure, 0); }

	static uint64_t member_key(uint32_t structure, uint32_t member) { return (static_cast<uint64_t>(structure) << 32) | member; }
	bool is_row_major(uint32_t structure, uint32_t member) const { return row_major_members.find(member_key(structure, member)) != nullptr; }
	bool is_row_major(uint64_t key) const { return row_major_members.find(key) != nullptr; }
	bool is_packed(uint64_t key) const { return packed_members.find(key) != nullptr; }
	// the bytes of padding before a member (`member` ~0u: after the last), or nothing
	const uint64_t *get_padding(uint32_t structure, uint32_t member) const { return paddings.get(member_key(structure, member)); }
	// the stride of an array whose elements stand in wrapper structures, or nothing
	const uint64_t *get_wrapped_stride(uint32_t array) const { return wrapped_arrays.get(array); }
	// whether a structure holds a row-major matrix, in it or in a structure
	// within it, so that its whole values would hold the transposes
	bool holds_row_major(uint32_t structure) const { return row_major_structures.find(structure) != nullptr; }
	bool has_row_major() const { return row_major_structures.size() != 0; }
	// the row-major members (`member_key`)
	const Set<uint64_t> &get_row_major_members() const { return row_major_members; }
	// the name of the structure that wraps an element of an array
	String get_wrapper_name(uint32_t array) const;

private:
	using Iterator = ShaderSpirvIterator;

	Layout get_layout(uint32_t type, uint32_t depth);
	Layout get_member_layout(uint32_t structure, uint32_t member, uint32_t depth);
	void lay_out_structure(uint32_t structure, uint32_t depth);
	// the layout of a row-major member's transpose, whose columns are the rows
	Layout get_transposed_layout(const Iterator &matrix);
	// "<caller>: unknown layout (<what>) of member <member> of <structure>"
	void log_refusal(const String &what, const Record &member, const String &structure) const;

	const ShaderSpirvLookups &lookups;
	const Array<Record> &records;
	const Array<Array<Record>> &members;
	const NativeLayoutTarget &target;
	uint32_t &errors;

	Map<uint32_t, Layout> layouts;
	Map<uint64_t, uint64_t> paddings;
	Map<uint32_t, uint64_t> wrapped_arrays;
	Set<uint64_t> row_major_members;
	Set<uint32_t> row_major_structures;
	Set<uint64_t> packed_members;
	Set<uint32_t> laid_out;
};

} // namespace Vexa
