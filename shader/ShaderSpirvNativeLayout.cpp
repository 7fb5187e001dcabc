// The layouts that the C-like targets' own structures give (C for CUDA and
// HIP, Metal's for MSL), and how a buffer structure of the module is placed
// in them at its Offset, ArrayStride and MatrixStride: padding members
// before a member placed further on, a structure around each element of an
// array of a wider stride, row-major matrices held as their transposes, and,
// where the target has them, packed 3-vectors. What none of them gives is an
// error that names the member.
#include "shader/ShaderSpirv.h"
#include "shader/ShaderSpirvNumbers.h"

#include <cstring>

namespace Vexa {

using namespace Spirv;

ShaderSpirv::NativeLayout ShaderSpirv::get_native_vector_layout(const Iterator &scalar, uint32_t count) {
	// C's: a 3-vector aligns as its component
	NativeLayout element = get_native_layout(scalar[1]);
	if (!element.ok || count < 2 || count > 4) return NativeLayout();
	uint64_t align = (count == 3) ? element.size : element.size * count;
	uint64_t size = (element.size * count + align - 1) / align * align;
	return {size, align, true};
}

ShaderSpirv::StrideFit ShaderSpirv::fit_array_stride(uint64_t stride, uint64_t natural, uint64_t align, bool can_wrap) {
	if (stride == natural) return StrideNatural;
	if (can_wrap && stride > natural && align != 0 && stride % align == 0) return StrideWrapped;
	return StrideRefused;
}

bool ShaderSpirv::is_padding_name(const char *name, const char *prefix) {
	size_t length = strlen(prefix);
	if (name == nullptr || strncmp(name, prefix, length) != 0) return false;
	for (const char *c = name + length; *c; c++) {
		if (*c < '0' || *c > '9') return false;
	}
	return true;
}

String ShaderSpirv::get_native_wrapper_name(uint32_t array_type) const {
	return String::format("%s%u", native_wrapper_prefix, array_type);
}

String ShaderSpirv::get_native_element_type(const Iterator &array_type) {
	if (native_wrapped_arrays.find(array_type[1])) return get_native_wrapper_name(array_type[1]);
	return get_type(array_type[2], nullptr);
}

bool ShaderSpirv::is_native_row_major(uint32_t structure, uint32_t member) const {
	return native_row_major_members.find(native_member_key(structure, member)) != nullptr;
}

ShaderSpirv::NativeLayout ShaderSpirv::get_native_layout(uint32_t type_id, uint32_t depth) {
	NativeLayout ret;
	Iterator type = get_target_type(type_id);
	if (type.is_end() || depth > 64) return ret;
	uint32_t id = type[1];
	if (const NativeLayout *known = native_layouts.get(id)) return *known;
	switch (type.get_opcode()) {
		case OpTypeBool:
			ret = {1, 1, true};
			break;
		case OpTypeInt:
		case OpTypeFloat:
			if (type[2] == 16 || type[2] == 32 || type[2] == 64) ret = {type[2] / 8u, type[2] / 8u, true};
			break;
		case OpTypeVector:
			ret = get_native_vector_layout(get_target_type(type[2]), type[3]);
			break;
		case OpTypeMatrix: {
			NativeLayout column = get_native_layout(type[2], depth + 1);
			if (!column.ok) break;
			ret = {column.size * type[3], column.align, true};
			break;
		}
		case OpTypeArray:
		case OpTypeRuntimeArray: {
			NativeLayout element = get_native_layout(type[2], depth + 1);
			if (!element.ok) break;
			uint64_t stride = element.size;
			if (const uint64_t *wrapped = native_wrapped_arrays.get(id)) stride = *wrapped;
			uint64_t length = 0;
			if (type.get_opcode() == OpTypeArray) {
				Iterator constant = find_target(type[3]);
				if (constant.get_opcode() != OpConstant) break;
				length = constant[3];
			}
			ret = {stride * length, element.align, true};
			break;
		}
		case OpTypeStruct: {
			lay_out_native_structure(id, depth + 1);
			uint64_t cursor = 0;
			uint64_t align = 1;
			uint32_t count = (id < members.size()) ? members[id].size() : 0;
			bool ok = true;
			for (uint32_t k = 0; k < count && k + 2 < type.get_size(); k++) {
				NativeLayout member = get_native_member_layout(id, k, depth + 1);
				if (!member.ok) {
					ok = false;
					break;
				}
				if (const uint64_t *pad = native_paddings.get(native_member_key(id, k))) cursor += *pad;
				cursor = (cursor + member.align - 1) / member.align * member.align;
				cursor += member.size;
				if (member.align > align) align = member.align;
			}
			if (const uint64_t *pad = native_paddings.get(native_member_key(id, 0xffffffffu))) cursor += *pad;
			cursor = (cursor + align - 1) / align * align;
			ret = {cursor, align, ok};
			break;
		}
		default:
			break;
	}
	native_layouts.insert(id, ret);
	return ret;
}

ShaderSpirv::NativeLayout ShaderSpirv::get_native_member_layout(uint32_t structure, uint32_t member, uint32_t depth) {
	Iterator type = get_target(structure);
	uint32_t member_type = type[member + 2];
	if (native_packed_members.find(native_member_key(structure, member))) {
		Iterator vector = get_target_type(member_type);
		NativeLayout scalar = get_native_layout(vector[2], depth);
		return {scalar.size * 3, scalar.size, scalar.ok};
	}
	if (!is_native_row_major(structure, member)) return get_native_layout(member_type, depth);
	// the transpose of the matrix, or an array of them
	Iterator level = get_target(member_type);
	uint64_t length = 1;
	if (is_array_opcode(level.get_opcode())) {
		Iterator constant = find_target(level[3]);
		length = (level.get_opcode() == OpTypeArray && constant.get_opcode() == OpConstant) ? constant[3] : 0;
		level = get_target(level[2]);
	}
	Iterator column = get_target(level[2]);
	NativeLayout row = get_native_vector_layout(get_target_type(column[2]), level[3]);
	if (!row.ok) return row;
	return {row.size * column[3] * length, row.align, true};
}

void ShaderSpirv::lay_out_native_structure(uint32_t structure, uint32_t depth) {
	if (native_laid_out.find(structure) || depth > 64) return;
	native_laid_out.insert(structure);
	Iterator type = get_target(structure);
	if (type.get_opcode() != OpTypeStruct || structure >= members.size()) return;
	const String &name = records[structure].name;
	const char *caller = native_caller;
	const char *language = native_language;
	uint64_t cursor = 0;
	uint32_t count = members[structure].size();
	for (uint32_t k = 0; k < count && k + 2 < type.get_size(); k++) {
		const Record &member = members[structure][k];
		uint32_t member_type = type[k + 2];
		if (get_target(member_type).get_opcode() == OpTypeRuntimeArray && k + 1 != count) {
			log_error("%s: unknown layout (runtime array before the last member) of member %s of %s\n", caller, member.name.get(), name.get());
		}
		// the structures within first, then the arrays from the innermost
		// level out: their strides make the member's size
		Array<uint32_t> levels;
		Iterator level = get_target(member_type);
		for (uint32_t guard = 0; guard < 64 && is_array_opcode(level.get_opcode()); guard++) {
			levels.append(level[1]);
			level = get_target(level[2]);
		}
		if (level.get_opcode() == OpTypeStruct) lay_out_native_structure(level[1], depth + 1);
		bool row_major = member.decorations.find(DecorationRowMajor) != nullptr && level.get_opcode() == OpTypeMatrix;
		if (row_major && levels.size() > 1) {
			log_error("%s: unknown layout (array of row-major matrices) of member %s of %s\n", caller, member.name.get(), name.get());
			continue;
		}
		// a row-major matrix is held as its transpose, whose columns are the
		// rows: vectors of as many components as the matrix has columns
		NativeLayout transposed;
		if (row_major) {
			Iterator column = get_target(level[2]);
			NativeLayout row = get_native_vector_layout(get_target_type(column[2]), level[3]);
			transposed = {row.size * column[3], row.align, row.ok};
		}
		for (uint32_t l = levels.size(); l-- > 0;) {
			uint32_t array = levels[l];
			const uint32_t *stride = records[array].decorations.get(DecorationArrayStride);
			if (stride == nullptr || native_wrapped_arrays.find(array)) continue;
			NativeLayout element = row_major ? transposed : get_native_layout(get_target(array)[2], depth + 1);
			if (!element.ok) continue;
			// the transpose of a row-major matrix has no wrapper
			StrideFit fit = fit_array_stride(*stride, element.size, element.align, !row_major);
			if (fit == StrideNatural) continue;
			if (fit == StrideRefused) {
				log_error("%s: unknown layout (array stride %u where %s gives %llu) of member %s of %s\n", caller, *stride, language,
					static_cast<unsigned long long>(element.size), member.name.get(), name.get());
				continue;
			}
			native_wrapped_arrays.insert(array, *stride);
			native_layouts.remove(array);
		}
		// a matrix holds its columns as the target places its vectors
		if (level.get_opcode() == OpTypeMatrix) {
			const uint32_t *matrix_stride = member.decorations.get(DecorationMatrixStride);
			Iterator column = get_target(level[2]);
			NativeLayout vector = get_native_vector_layout(get_target_type(column[2]), row_major ? level[3] : column[3]);
			if (matrix_stride && vector.ok && *matrix_stride != vector.size) {
				log_error("%s: unknown layout (matrix stride %u where %s gives %llu) of member %s of %s\n", caller, *matrix_stride, language,
					static_cast<unsigned long long>(vector.size), member.name.get(), name.get());
			}
			if (row_major) {
				native_row_major_members.insert(native_member_key(structure, k));
				native_row_major_structures.insert(structure);
			}
		} else if (level.get_opcode() == OpTypeStruct && native_row_major_structures.find(level[1])) {
			native_row_major_structures.insert(structure);
		}
		NativeLayout layout = get_native_member_layout(structure, k, depth + 1);
		if (!layout.ok) continue;
		const uint32_t *offset = member.decorations.get(DecorationOffset);
		// a 3-vector whose next member begins within its fourth component
		// is a packed vector, where the target has them
		Iterator vector = get_target(member_type);
		if (has_packed_vectors() && offset && vector.get_opcode() == OpTypeVector && vector[3] == 3) {
			const uint32_t *next = (k + 1 < count) ? members[structure][k + 1].decorations.get(DecorationOffset) : nullptr;
			uint64_t place = (cursor + layout.align - 1) / layout.align * layout.align;
			if ((next && *next >= *offset && *next - *offset < layout.size) || *offset < place) {
				native_packed_members.insert(native_member_key(structure, k));
				layout = get_native_member_layout(structure, k, depth + 1);
			}
		}
		uint64_t place = (cursor + layout.align - 1) / layout.align * layout.align;
		if (offset) {
			if (*offset < place || *offset % layout.align != 0) {
				log_error("%s: unknown layout (offset %u where %s gives %llu) of member %s of %s\n", caller, *offset, language,
					static_cast<unsigned long long>(place), member.name.get(), name.get());
			} else if (*offset > place) {
				// bytes before the member: the padding goes right after the member before
				native_paddings.insert(native_member_key(structure, k), *offset - cursor);
				place = *offset;
			}
		}
		cursor = place + layout.size;
	}
	native_layouts.remove(structure);
}

} // namespace Vexa
