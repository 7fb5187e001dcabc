// The layouts that the C-like targets' own structures give, and how a
// buffer structure of the module is placed in them (ShaderSpirvNativeLayout.h).
#include "shader/ShaderSpirvNativeLayout.h"
#include "shader/ShaderSpirvNumbers.h"
#include "core/Log.h"

#include <cstring>

namespace Vexa {

using namespace Spirv;

namespace {

// Treats fixed-length and runtime arrays alike. Both have their element type in word 2.
bool is_array(int32_t op) {
	return op == OpTypeArray || op == OpTypeRuntimeArray;
}

} // namespace

// Compares the stride that the module declares with the element size the target would give. Equal
// sizes need nothing. A larger stride that is a multiple of the alignment can be met by a wrapper
// structure. Anything else is refused, and a zero alignment or a false can_wrap refuses every
// mismatch. For example, with natural 4 and align 4, a stride of 16 is wrapped and a stride of 6
// is refused.
StrideFit fit_array_stride(uint64_t stride, uint64_t natural, uint64_t align, bool can_wrap) {
	if (stride == natural) return StrideNatural;
	if (can_wrap && stride > natural && align != 0 && stride % align == 0) return StrideWrapped;
	return StrideRefused;
}

// Matches the prefix followed only by digits, and the prefix alone also matches. For example, with
// the prefix "pad", "pad12" and "pad" match while "pad1a" does not. A null name gives false, but
// the prefix itself must not be null.
bool is_padding_name(const char *name, const char *prefix) {
	size_t length = strlen(prefix);
	if (name == nullptr || strncmp(name, prefix, length) != 0) return false;
	for (const char *c = name + length; *c; c++) {
		if (*c < '0' || *c > '9') return false;
	}
	return true;
}

void ShaderSpirvNativeLayouts::log_refusal(const String &what, const Record &member, const String &structure) const {
	log_spirv_error(errors, "%s: unknown layout (%s) of member %s of %s\n", target.caller, what.get(), member.name.get(), structure.get());
}

// Combines the prefix with the array's id in decimal, so each wrapped array type gets its own
// wrapper.
String ShaderSpirvNativeLayouts::get_wrapper_name(uint32_t array) const {
	return String::format("%s%u", target.wrapper_prefix, array);
}

// Booleans held in structures take one byte per component, aligned to 1. Other vectors are built
// from their scalar's layout. Only 2 to 4 components are accepted, and any other count gives a
// failed Layout.
ShaderSpirvNativeLayouts::Layout ShaderSpirvNativeLayouts::get_vector_layout(uint32_t scalar_type, uint32_t count) {
	Iterator scalar = lookups.get_target_type(scalar_type);
	if (target.boolean_structures && scalar.get_opcode() == OpTypeBool) {
		if (count < 2 || count > 4) return Layout();
		return {count, 1, true};
	}
	// Word 1 of the scalar type is its id, which keys the layout cache.
	Layout element = get_layout(scalar[1]);
	if (!element.ok || count < 2 || count > 4) return Layout();
	// A 3-vector is sized as a 4-vector, with size equal to alignment. For example, a vector of
	// three 32-bit floats is 16 bytes aligned to 16.
	if (target.vector3_as_vector4) {
		uint64_t size = element.size * (count == 3 ? 4 : count);
		return {size, size, true};
	}
	// C's: a 3-vector aligns as its component
	uint64_t align = (count == 3) ? element.size : element.size * count;
	// The target may cap vector alignment. For example, four 64-bit components align to 32, which
	// a cap of 16 lowers to 16, while the size stays 32.
	if (target.max_vector_align != 0 && align > target.max_vector_align) align = target.max_vector_align;
	// The size is rounded up to the alignment. For example, three 32-bit floats give 12 bytes
	// aligned to 4, and three 64-bit floats give 24 bytes aligned to 8.
	uint64_t size = (element.size * count + align - 1) / align * align;
	return {size, align, true};
}

// The row vectors have as many components as the matrix has columns (word 3 of the matrix), and
// there are as many rows as a column has components. For example, 4 columns of 3 floats give a row
// of 4 floats (16 bytes) times 3 rows, which is 48 bytes.
ShaderSpirvNativeLayouts::Layout ShaderSpirvNativeLayouts::get_transposed_layout(const Iterator &matrix) {
	Iterator column = lookups.get_target(matrix[2]);
	Layout row = get_vector_layout(column[2], matrix[3]);
	return {row.size * column[3], row.align, row.ok};
}

// Results are cached by type id in `layouts`, failures included. Nesting deeper than 64 returns a
// failed Layout without caching it.
ShaderSpirvNativeLayouts::Layout ShaderSpirvNativeLayouts::get_layout(uint32_t type_id, uint32_t depth) {
	Layout ret;
	Iterator type = lookups.get_target_type(type_id);
	if (type.is_end() || depth > 64) return ret;
	uint32_t id = type[1];
	if (const Layout *known = layouts.get(id)) return *known;
	switch (type.get_opcode()) {
		case OpTypeBool:
			ret = {1, 1, true};
			break;
		case OpTypeInt:
		case OpTypeFloat:
			// Only 16, 32 and 64-bit scalars have a layout, with size equal to alignment in bytes,
			// for example 32 bits giving 4. Any other width stays failed.
			if (type[2] == 16 || type[2] == 32 || type[2] == 64) ret = {type[2] / 8u, type[2] / 8u, true};
			break;
		case OpTypeVector:
			ret = get_vector_layout(type[2], type[3]);
			break;
		case OpTypeMatrix: {
			Layout column = get_layout(type[2], depth + 1);
			if (!column.ok) break;
			// The columns are laid one after another with the column's alignment, so the column
			// stride is the column's size.
			ret = {column.size * type[3], column.align, true};
			break;
		}
		case OpTypeArray:
		case OpTypeRuntimeArray: {
			Layout element = get_layout(type[2], depth + 1);
			if (!element.ok) break;
			uint64_t stride = element.size;
			// A wrapped array uses the stride the module declared in place of the element size.
			if (const uint64_t *wrapped = wrapped_arrays.get(id)) stride = *wrapped;
			uint64_t length = 0;
			// A runtime array keeps length 0, so it adds no bytes but still lends its alignment. A
			// fixed array needs an OpConstant length, whose word 3 is its low word, or it stays
			// failed.
			if (type.get_opcode() == OpTypeArray) {
				Iterator constant = lookups.find_target(type[3]);
				if (constant.get_opcode() != OpConstant) break;
				length = constant[3];
			}
			ret = {stride * length, element.align, true};
			break;
		}
		case OpTypeStruct: {
			// The structure is laid out first, so that its paddings, packed vectors and row-major
			// members are recorded before the sizes are summed.
			lay_out_structure(id, depth + 1);
			uint64_t cursor = 0;
			uint64_t align = 1;
			uint32_t count = (id < members.size()) ? members[id].size() : 0;
			bool ok = true;
			// Member types start at word 2 of OpTypeStruct, so the count is bounded by the
			// instruction as well as by the member records.
			for (uint32_t k = 0; k < count && k + 2 < type.get_size(); k++) {
				Layout member = get_member_layout(id, k, depth + 1);
				if (!member.ok) {
					ok = false;
					break;
				}
				// A recorded padding is added before the member is aligned, measured from the end
				// of the previous member.
				if (const uint64_t *pad = paddings.get(member_key(id, k))) cursor += *pad;
				cursor = (cursor + member.align - 1) / member.align * member.align;
				cursor += member.size;
				if (member.align > align) align = member.align;
			}
			if (const uint64_t *pad = paddings.get(member_key(id, 0xffffffffu))) cursor += *pad;
			// The size is rounded up to the largest member alignment. For example, a float
			// followed by a double gives 4, then 8 to 16, with alignment 8, so the size is 16.
			cursor = (cursor + align - 1) / align * align;
			ret = {cursor, align, ok};
			break;
		}
		default:
			break;
	}
	layouts.insert(id, ret);
	return ret;
}

// Word member + 2 of the structure is the member's type. A packed 3-vector takes three scalars
// with the scalar's alignment, for example 12 bytes aligned to 4 for floats.
ShaderSpirvNativeLayouts::Layout ShaderSpirvNativeLayouts::get_member_layout(uint32_t structure, uint32_t member, uint32_t depth) {
	Iterator type = lookups.get_target(structure);
	uint32_t member_type = type[member + 2];
	if (packed_members.find(member_key(structure, member))) {
		Iterator vector = lookups.get_target_type(member_type);
		Layout scalar = get_layout(vector[2], depth);
		return {scalar.size * 3, scalar.size, scalar.ok};
	}
	if (!is_row_major(structure, member)) return get_layout(member_type, depth);
	// the transpose of the matrix, or an array of them
	Iterator level = lookups.get_target(member_type);
	// Only one array level is peeled off. `lay_out_structure` refuses row-major matrices that sit
	// under more than one array level. A runtime array or a non-constant length gives length 0.
	uint64_t length = 1;
	if (is_array(level.get_opcode())) {
		Iterator constant = lookups.find_target(level[3]);
		length = (level.get_opcode() == OpTypeArray && constant.get_opcode() == OpConstant) ? constant[3] : 0;
		level = lookups.get_target(level[2]);
	}
	Layout transposed = get_transposed_layout(level);
	if (!transposed.ok) return transposed;
	// For example, an array of 2 row-major matrices of 4 columns of 3 floats gives 48 × 2 = 96
	// bytes.
	return {transposed.size * length, transposed.align, true};
}

// Checks the module's Offset, ArrayStride and MatrixStride decorations against the target's own
// placement, one member at a time. It records wrapped arrays, paddings, packed vectors and
// row-major members for later use by `get_layout`, and logs each refusal.
void ShaderSpirvNativeLayouts::lay_out_structure(uint32_t structure, uint32_t depth) {
	// The structure is marked before any work, so a nested path that leads back to it returns at
	// once. Each structure is handled once.
	if (laid_out.find(structure) || depth > 64) return;
	laid_out.insert(structure);
	Iterator type = lookups.get_target(structure);
	if (type.get_opcode() != OpTypeStruct || structure >= members.size()) return;
	const String &name = records[structure].name;
	const char *language = target.language;
	uint64_t cursor = 0;
	uint32_t count = members[structure].size();
	for (uint32_t k = 0; k < count && k + 2 < type.get_size(); k++) {
		const Record &member = members[structure][k];
		uint32_t member_type = type[k + 2];
		// A runtime array before the last member is logged, but the members that follow are still
		// checked.
		if (lookups.get_target(member_type).get_opcode() == OpTypeRuntimeArray && k + 1 != count) {
			log_refusal("runtime array before the last member", member, name);
		}
		// the structures within first, then the arrays from the innermost
		// level out: their strides make the member's size
		Array<uint32_t> levels;
		// Array levels are collected from the outermost in, up to 64 of them.
		Iterator level = lookups.get_target(member_type);
		for (uint32_t guard = 0; guard < 64 && is_array(level.get_opcode()); guard++) {
			levels.append(level[1]);
			level = lookups.get_target(level[2]);
		}
		// A nested structure is handled first, so its size already includes its own paddings and
		// packed members.
		if (level.get_opcode() == OpTypeStruct) lay_out_structure(level[1], depth + 1);
		bool row_major = member.decorations.find(DecorationRowMajor) != nullptr && level.get_opcode() == OpTypeMatrix;
		// Such a member is left out of the stride and offset checks, and the cursor is not moved.
		if (row_major && levels.size() > 1) {
			log_refusal("array of row-major matrices", member, name);
			continue;
		}
		// a row-major matrix is held as its transpose, whose columns are the
		// rows: vectors of as many components as the matrix has columns
		Layout transposed;
		if (row_major) transposed = get_transposed_layout(level);
		// The levels are walked from the innermost out, because an outer element's size is the
		// inner array's size, and that size may change with a wrapped stride.
		for (uint32_t l = levels.size(); l-- > 0;) {
			uint32_t array = levels[l];
			const uint32_t *stride = records[array].decorations.get(DecorationArrayStride);
			// Arrays without an ArrayStride decoration, and arrays already wrapped, are passed
			// over.
			if (stride == nullptr || wrapped_arrays.find(array)) continue;
			Layout element = row_major ? transposed : get_layout(lookups.get_target(array)[2], depth + 1);
			if (!element.ok) continue;
			// the transpose of a row-major matrix has no wrapper
			StrideFit fit = fit_array_stride(*stride, element.size, element.align, !row_major);
			if (fit == StrideNatural) continue;
			if (fit == StrideRefused) {
				log_refusal(String::format("array stride %u where %s gives %llu", *stride, language, static_cast<unsigned long long>(element.size)), member, name);
				continue;
			}
			wrapped_arrays.insert(array, *stride);
			// The cached layout of the array is dropped, so the next `get_layout` uses the wrapped
			// stride.
			layouts.remove(array);
		}
		// a matrix holds its columns as the target places its vectors
		if (level.get_opcode() == OpTypeMatrix) {
			const uint32_t *matrix_stride = member.decorations.get(DecorationMatrixStride);
			Iterator column = lookups.get_target(level[2]);
			// For a row-major matrix the checked vector is a row, with word 3 of the matrix giving
			// its component count. A mismatch is only logged, because matrix strides are never
			// wrapped.
			Layout vector = get_vector_layout(column[2], row_major ? level[3] : column[3]);
			if (matrix_stride && vector.ok && *matrix_stride != vector.size) {
				log_refusal(String::format("matrix stride %u where %s gives %llu", *matrix_stride, language, static_cast<unsigned long long>(vector.size)), member, name);
			}
			if (row_major) {
				row_major_members.insert(member_key(structure, k));
				row_major_structures.insert(structure);
			}
		} else if (level.get_opcode() == OpTypeStruct && row_major_structures.find(level[1])) {
			// A structure that contains a row-major structure is marked too.
			row_major_structures.insert(structure);
		}
		// This is taken after the wrappings, so the member's size reflects the strides recorded
		// above.
		Layout layout = get_member_layout(structure, k, depth + 1);
		if (!layout.ok) continue;
		const uint32_t *offset = member.decorations.get(DecorationOffset);
		// a 3-vector whose next member begins within its fourth component
		// is a packed vector, where the target has them
		Iterator vector = lookups.get_target(member_type);
		// For example, if a target gives three floats 16 bytes, a member at offset 0 whose next
		// member sits at offset 12 is packed and laid out again as 12 bytes aligned to 4.
		if (target.packed_vectors && offset && vector.get_opcode() == OpTypeVector && vector[3] == 3) {
			const uint32_t *next = (k + 1 < count) ? members[structure][k + 1].decorations.get(DecorationOffset) : nullptr;
			uint64_t place = (cursor + layout.align - 1) / layout.align * layout.align;
			if ((next && *next >= *offset && *next - *offset < layout.size) || *offset < place) {
				packed_members.insert(member_key(structure, k));
				layout = get_member_layout(structure, k, depth + 1);
			}
		}
		uint64_t place = (cursor + layout.align - 1) / layout.align * layout.align;
		if (offset) {
			// A member placed too early or off its alignment is refused, and the cursor goes on
			// from the target's own place.
			if (*offset < place || *offset % layout.align != 0) {
				log_refusal(String::format("offset %u where %s gives %llu", *offset, language, static_cast<unsigned long long>(place)), member, name);
			} else if (*offset > place) {
				// bytes before the member: the padding goes right after the member before
				paddings.insert(member_key(structure, k), *offset - cursor);
				place = *offset;
			}
		}
		cursor = place + layout.size;
	}
	// The cached layout of the structure is dropped, so the next `get_layout` sums the members
	// with all the facts recorded here.
	layouts.remove(structure);
}

} // namespace Vexa
