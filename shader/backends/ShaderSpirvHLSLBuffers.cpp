// Storage buffers as HLSL's byte-address buffers. HLSL's structured buffers
// lay their elements out by rules of their own, so every storage block is a
// RWByteAddressBuffer and every access through it becomes explicit address
// arithmetic: the byte offset that the module's own Offset, ArrayStride and
// MatrixStride decorations give, whatever layout rules made them (std140,
// std430, scalar), and a typed Load or Store of the words there. Structures
// and matrices go through small load_ and store_ functions, arrays inside
// them element by element; atomics go through functions that return what
// the Interlocked methods give through a parameter.
//
// A shape that has no such form (16-bit and 8-bit values, a matrix outside
// the four-component rows that the helpers read, a whole array as a value, a
// stride or offset that is no multiple of four) is an error that names it.
#include "shader/backends/HLSLExpressions.h"
#include "shader/backends/ShaderSpirvHLSL.h"
#include "shader/ShaderSpirvNumbers.h"

namespace Vexa {

using namespace Spirv;

// A valid id reaches the records table; past its end the id is no storage buffer. Only an
// OpVariable whose resource kind is a storage block counts, so a pointer into one or a value
// loaded from one is false here.
bool ShaderSpirvHLSL::is_storage_buffer(uint32_t variable) const {
	return variable < records.size() && find_target(variable).get_opcode() == OpVariable && get_resource_kind(variable) == ResourceStorageBlock;
}

// Resolves the pointer to its base variable and steps, then walks them. A base that is not a
// storage buffer gives BufferNone whether or not the resolution succeeded. When it failed, the
// steps it did resolve are still walked, and the failure is reported only after them.
ShaderSpirvHLSL::BufferResult ShaderSpirvHLSL::get_buffer_index(uint32_t pointer, BufferAccess &access) {
	ChainPath path;
	bool ok = resolve_pointer(pointer, path);
	uint32_t id = path.base;
	if (!is_storage_buffer(id)) return BufferNone;
	const String name = get_resource_name(id);
	// The access is reset, so a caller's BufferAccess carries nothing over from an earlier call.
	access = BufferAccess();
	access.variable = id;
	// The text begins as the variable's name. `name`, the resource's name, appears only in the
	// error messages.
	access.buffer = records[id].name;
	uint32_t k = 0;
	// An array of storage buffers: its first step chooses the buffer. Setting k to 1 keeps that
	// step out of the address.
	if (is_array_opcode(get_target_type(id).get_opcode())) {
		// an array of buffers: the first index picks one
		if (path.steps.size() == 0) {
			// No step at all means the pointer names the whole array rather than one buffer, which
			// has no byte-address form.
			if (ok) log_error("ShaderSpirvHLSL::get_value(): unknown value of the array of storage buffers %s\n", name.get());
			else log_error("ShaderSpirvHLSL::get_buffer_index(): unknown AccessChain of type opcode %u in %s\n", static_cast<uint32_t>(find_target(path.get_type()).get_opcode()), name.get());
			return BufferFailed;
		}
		uint32_t first = path.steps[0].index;
		String index = get_value(first, false);
		if (index.empty()) return BufferFailed;
		// The non-uniform marking is written only for DXIL. The DXBC text indexes the array
		// plainly.
		if (resource_uses.is_nonuniform(first) && is_dxil()) index = String::format("NonUniformResourceIndex(%s)", index.get());
		access.buffer = String::format("%s[%s]", access.buffer.get(), index.get());
		k = 1;
	}
	// the constant part of the address, in 64 bits so that it cannot wrap
	// onto the start of the buffer; once past 2^32 it stays there
	uint64_t constant = 0;
	// the bytes of the constants that indices add inline, which wrap with
	// the index as a uint address does
	uint32_t added = 0;
	// Collects the dynamic terms, each an index text times its stride. The constant bytes are
	// added once, at the end.
	ByteAddress address;
	// Adds one index times its stride to the address. It is false only when the index's text could
	// not be written.
	auto add_term = [&](uint32_t index, uint32_t stride) -> bool {
		Iterator value = find_target(index);
		// an index written as another plus a constant: its constant's bytes
		// join the address's ((i + 4) * 4u + 8u is i * 4u + 24u)
		for (uint32_t depth = 0; depth < 64 && value.get_opcode() == OpIAdd && value.get_size() >= 5 && is_written_inline(index); depth++) {
			Iterator addend = find_target(value[4]);
			Iterator sum_type = get_target_type(value[1]);
			bool same_type = find_target(value[3])[1] == value[1] && addend[1] == value[1] && sum_type.get_opcode() == OpTypeInt && sum_type[2] == 32;
			// Folding stops at an addend that is not a one-word constant, one with its top bit set
			// (negative as signed), or any operand or result that is not the same 32-bit integer
			// type.
			if (addend.get_opcode() != OpConstant || addend.get_size() != 4 || (addend[3] & 0x80000000u) || !same_type) break;
			// `added` is 32-bit, so it wraps modulo 2^32, as the uint sum in the shader would.
			added += addend[3] * stride;
			index = value[3];
			value = find_target(index);
		}
		// A null constant index is zero and adds nothing.
		if (value.get_opcode() == OpConstantNull) return true;
		if (value.get_opcode() == OpConstant && value.get_size() >= 4) {
			uint64_t number = value[3];
			// A constant with a nonzero second word, that is a 64-bit index past 2^32, counts as
			// 0xffffffff. Times any stride of two or more, that lies past the uint range and is
			// rejected below.
			if (value.get_size() >= 5 && value[4] != 0) number = ~0ull >> 32;
			constant += number * stride;
			// Clamping at 2^40 keeps repeated additions from overflowing 64 bits. Any value above
			// 2^32 is rejected after the walk anyway.
			if (constant > (1ull << 40)) constant = 1ull << 40;
			return true;
		}
		// A dynamic index is written parenthesized. One whose integer width is not 32 is converted
		// to uint, since addresses are uint.
		String text = get_value(index, true);
		if (text.empty()) return false;
		if (get_target_base_type(index)[2] != 32) text = String::format("uint(%s)", text.get());
		address.add_index(text, stride);
		return true;
	};
	for (; k < path.steps.size(); k++) {
		const ChainStep &step = path.steps[k];
		uint32_t index = step.index;
		// A structure member adds its Offset, which must be present and a multiple of four because
		// the loads read whole words. The layout becomes the member's own: row-major flag and
		// matrix stride, with the component stride cleared.
		if (step.kind == ChainStep::Member) {
			const Record &record = members[step.composite][step.member];
			if (!step.has_offset || step.offset % 4 != 0) {
				log_error("ShaderSpirvHLSL::get_buffer_index(): unknown Offset %s of member %s in %s\n", step.has_offset ? String::format("%u", step.offset).get() : "(none)", record.name.get(), name.get());
				return BufferFailed;
			}
			constant += step.offset;
			access.layout = BufferLayout();
			access.layout.row_major = step.row_major;
			access.layout.matrix_stride = step.matrix_stride;
			continue;
		}
		// Elements of sized and runtime arrays alike need a nonzero ArrayStride that is a multiple
		// of four.
		if (step.kind == ChainStep::Element || step.kind == ChainStep::RuntimeElement) {
			if (step.array_stride == 0 || step.array_stride % 4 != 0) {
				log_error("ShaderSpirvHLSL::get_buffer_index(): unknown ArrayStride %s in %s\n", step.array_stride ? String::format("%u", step.array_stride).get() : "(none)", name.get());
				return BufferFailed;
			}
			if (!add_term(index, step.array_stride)) return BufferFailed;
			continue;
		}
		// In a row-major float matrix with MatrixStride 16, column 2 starts at +8 (2 × 4 bytes).
		// Its components then lie 16 apart, which is the component stride set below. In a
		// column-major matrix, column 2 starts at +32 and its components are packed.
		if (step.kind == ChainStep::Column) {
			// a column: the components of a row-major one lie a row apart
			uint32_t size = get_target_base_type(step.composite)[2] / 8;
			uint32_t stride = access.layout.matrix_stride;
			if (stride == 0 || stride % 4 != 0) {
				log_error("ShaderSpirvHLSL::get_buffer_index(): unknown MatrixStride %u in %s\n", stride, name.get());
				return BufferFailed;
			}
			if (!add_term(index, access.layout.row_major ? size : stride)) return BufferFailed;
			access.layout.component_stride = access.layout.row_major ? stride : 0;
			continue;
		}
		// A vector component. It lies at the component stride when a row-major column set one,
		// otherwise at the component's own size. After this step the pointer is a scalar, so the
		// stride is cleared.
		uint32_t size = get_target_base_type(step.composite)[2] / 8;
		uint32_t stride = access.layout.component_stride ? access.layout.component_stride : size;
		if (!add_term(index, stride)) return BufferFailed;
		access.layout.component_stride = 0;
	}
	// The steps resolved are all in the address now, so a failure of the resolution is reported
	// here, by its kind.
	if (!ok && path.failure == ChainPath::MemberIndex) {
		log_error("ShaderSpirvHLSL::get_buffer_index(): unknown AccessChain structure index in %s\n", name.get());
		return BufferFailed;
	}
	if (!ok) {
		log_error("ShaderSpirvHLSL::get_buffer_index(): unknown AccessChain of type opcode %u in %s\n", static_cast<uint32_t>(find_target(path.get_type()).get_opcode()), name.get());
		return BufferFailed;
	}
	Iterator type = get_target_type(path.get_type());
	// a byte-address buffer's addresses are uint
	if (constant > 0xffffffffull) {
		log_error("ShaderSpirvHLSL::get_buffer_index(): unknown byte address %llu in %s past a byte-address buffer's 4294967295\n", static_cast<unsigned long long>(constant),
			name.get());
		return BufferFailed;
	}
	// The folded inline constants are added in 32 bits, so they wrap together with the rest of the
	// uint address.
	address.add_offset(static_cast<uint32_t>(constant) + added);
	access.address = address;
	// The result id of the type the pointer points to, as the load and store functions take it.
	access.type = type[1];
	return BufferFound;
}

namespace {

// The suffix of ByteAddressBuffer's Load and Store for a count of words: none for one, then 2 to
// 4. Out of range, the count falls back to none.
const char *load_suffix(uint32_t count) {
	static const char *const suffixes[] = {"", "", "2", "3", "4"};
	return count <= 4 ? suffixes[count] : "";
}

} // namespace

// Records the conversion for the whole output. Where `calls` is given, it also becomes a
// dependency of the helper being built, so that helper comes after it.
void ShaderSpirvHLSL::use_conversion(const char *name, Array<String> *calls) {
	used_conversions.insert(String(name));
	if (calls) calls->append(String(name));
}

// The same for a GLSL.std.450 pack function. The dependency key has the form that `get_pack_key`
// makes, not the function's name.
void ShaderSpirvHLSL::use_pack(uint32_t number, Array<String> *calls) {
	used_externals.insert(number);
	if (calls) calls->append(get_pack_key(number));
}

// The key is "pack " followed by the instruction number in decimal.
String ShaderSpirvHLSL::get_pack_key(uint32_t number) {
	return String::format("pack %u", number);
}

// Structures and matrices become a call of their load_ helper with the buffer and address. Scalars
// and vectors of 32 or 64 bits become direct Load calls.
String ShaderSpirvHLSL::get_buffer_load(uint32_t type_id, const BufferLayout &layout, const String &buffer, const ByteAddress &address, Array<String> *calls, uint32_t value) {
	Iterator type = get_target_type(type_id);
	int32_t op = type.get_opcode();
	String name = get_type(type_id, nullptr);
	if (name.empty()) return String();
	if (op == OpTypeStruct) {
		String function = get_structure_function(type_id, false);
		if (function.empty()) return String();
		if (calls) calls->append(function);
		return String::format("%s(%s, %s)", function.get(), buffer.get(), address.get_text().get());
	}
	if (op == OpTypeMatrix) {
		String function = get_matrix_function(type_id, layout, false);
		if (function.empty()) return String();
		if (calls) calls->append(function);
		return String::format("%s(%s, %s)", function.get(), buffer.get(), address.get_text().get());
	}
	Iterator scalar = get_target_base_type(type_id);
	uint32_t count = (op == OpTypeVector) ? type[3] : 1;
	uint32_t width = scalar[2];
	// The words are packed when the component stride is unset, equals the component's size, or
	// there is a single component.
	bool packed = layout.component_stride == 0 || layout.component_stride == width / 8 || count == 1;
	// Booleans, arrays, 8-bit and 16-bit values, and doubles read from a row-major column have no
	// load form here.
	if ((op != OpTypeVector && op != OpTypeInt && op != OpTypeFloat) || (width != 32 && width != 64) || (width == 64 && !packed)) {
		log_error("ShaderSpirvHLSL::get_buffer_load(): can't load %s\n", name.get());
		return String();
	}
	auto at = [&](uint32_t offset) { return (address + offset).get_text(); };
	// A 64-bit integer uses the templated Load<T> of the type's own name.
	if (width == 64 && scalar.get_opcode() == OpTypeInt) return String::format("%s.Load<%s>(%s)", buffer.get(), name.get(), address.get_text().get());
	// A double3 at o reads x and y as four words at o, and z as two words at o + 16. A double4
	// reads two Load4, at o and o + 16.
	if (width == 64) {
		// two words a double
		switch (count) {
			case 1:
				use_pack(GLSLstd450PackDouble2x32, calls);
				return String::format("packDouble2x32(%s.Load2(%s))", buffer.get(), address.get_text().get());
			case 2:
				use_conversion("uint_to_double2", calls);
				return String::format("uint_to_double2(%s.Load4(%s))", buffer.get(), address.get_text().get());
			case 3:
				use_conversion("uint_to_double2", calls);
				use_pack(GLSLstd450PackDouble2x32, calls);
				return String::format("double3(uint_to_double2(%s.Load4(%s)), packDouble2x32(%s.Load2(%s)))", buffer.get(), address.get_text().get(), buffer.get(), at(16).get());
			default:
				use_conversion("uint_to_double4", calls);
				return String::format("uint_to_double4(%s.Load4(%s), %s.Load4(%s))", buffer.get(), address.get_text().get(), buffer.get(), at(16).get());
		}
	}
	// Load returns uint words. Floats are reinterpreted with asfloat and signed integers with
	// asint; unsigned integers need nothing.
	const char *cast = (scalar.get_opcode() == OpTypeFloat) ? "asfloat" : scalar[3] ? "asint" : "";
	String words;
	if (packed) {
		words = String::format("%s.Load%s(%s)", buffer.get(), load_suffix(count), address.get_text().get());
	} else {
		// a column of a row-major matrix: a word a row
		StringStack<64> list(String::format("uint%u(", count));
		for (uint32_t i = 0; i < count; i++) {
			if (i) list.append(", ");
			list.append(String::format("%s.Load(%s)", buffer.get(), at(i * layout.component_stride).get()));
		}
		list.append(')');
		words = String(static_cast<StringStack<64> &&>(list));
	}
	if (*cast == 0) return words;
	// With a value id, the reinterpretation is noted, so a later store of that value can write
	// these words directly.
	if (value) return note_reinterpretation(value, cast, words);
	return String::format("%s(%s)", cast, words.get());
}

// The mirror of get_buffer_load. It returns statements rather than an expression, and the double3
// and double4 forms are two statements joined by a semicolon.
String ShaderSpirvHLSL::get_buffer_store(uint32_t type_id, const BufferLayout &layout, const String &buffer, const ByteAddress &address, const String &value, const String &bits_operand,
	Array<String> *calls) {
	Iterator type = get_target_type(type_id);
	int32_t op = type.get_opcode();
	String name = get_type(type_id, nullptr);
	if (name.empty()) return String();
	if (op == OpTypeStruct) {
		String function = get_structure_function(type_id, true);
		if (function.empty()) return String();
		if (calls) calls->append(function);
		return String::format("%s(%s, %s, %s)", function.get(), buffer.get(), address.get_text().get(), value.get());
	}
	if (op == OpTypeMatrix) {
		String function = get_matrix_function(type_id, layout, true);
		if (function.empty()) return String();
		if (calls) calls->append(function);
		return String::format("%s(%s, %s, %s)", function.get(), buffer.get(), address.get_text().get(), value.get());
	}
	Iterator scalar = get_target_base_type(type_id);
	uint32_t count = (op == OpTypeVector) ? type[3] : 1;
	uint32_t width = scalar[2];
	bool packed = layout.component_stride == 0 || layout.component_stride == width / 8 || count == 1;
	if ((op != OpTypeVector && op != OpTypeInt && op != OpTypeFloat) || (width != 32 && width != 64) || (width == 64 && !packed)) {
		log_error("ShaderSpirvHLSL::get_buffer_store(): can't assign %s\n", name.get());
		return String();
	}
	auto at = [&](uint32_t offset) { return (address + offset).get_text(); };
	// the value once, whatever its text: a store of its parts names it again
	if (width == 64 && scalar.get_opcode() == OpTypeInt) return String::format("%s.Store<%s>(%s, %s)", buffer.get(), name.get(), address.get_text().get(), value.get());
	// Double vectors are split into their xy and zw (or z) parts. Each part names the whole value
	// text in parentheses, so that text appears twice.
	if (width == 64) {
		switch (count) {
			case 1:
				use_pack(GLSLstd450UnpackDouble2x32, calls);
				return String::format("%s.Store2(%s, unpackDouble2x32(%s))", buffer.get(), address.get_text().get(), value.get());
			case 2:
				use_conversion("double2_to_uint", calls);
				return String::format("%s.Store4(%s, double2_to_uint(%s))", buffer.get(), address.get_text().get(), value.get());
			case 3:
				use_conversion("double2_to_uint", calls);
				use_pack(GLSLstd450UnpackDouble2x32, calls);
				return String::format("%s.Store4(%s, double2_to_uint((%s).xy)); %s.Store2(%s, unpackDouble2x32((%s).z))", buffer.get(), address.get_text().get(), value.get(), buffer.get(),
					at(16).get(), value.get());
			default:
				use_conversion("double2_to_uint", calls);
				return String::format("%s.Store4(%s, double2_to_uint((%s).xy)); %s.Store4(%s, double2_to_uint((%s).zw))", buffer.get(), address.get_text().get(), value.get(), buffer.get(),
					at(16).get(), value.get());
		}
	}
	// Unsigned integers are stored as they are. Everything else passes through asuint, of
	// `bits_operand` when given, so noted words are not cast twice.
	bool words = scalar.get_opcode() == OpTypeInt && scalar[3] == 0;
	String bits = words ? value : String::format("asuint(%s)", (bits_operand.empty() ? value : bits_operand).get());
	if (packed) return String::format("%s.Store%s(%s, %s)", buffer.get(), load_suffix(count), address.get_text().get(), bits.get());
	// a column of a row-major matrix: a word a row
	static const char components[] = "xyzw";
	StringStack<64> ret;
	for (uint32_t i = 0; i < count && i < 4; i++) {
		if (i) ret.append("; ");
		ret.append(String::format("%s.Store(%s, (%s).%c)", buffer.get(), at(i * layout.component_stride).get(), bits.get(), components[i]));
	}
	return String(static_cast<StringStack<64> &&>(ret));
}

// Builds a load_ or store_ helper of a matrix type and returns its name, or empty after an error.
String ShaderSpirvHLSL::get_matrix_function(uint32_t type_id, const BufferLayout &layout, bool store) {
	// HLSL's rows are the module's columns: a column-major matrix reads a
	// row of HLSL at each MatrixStride, a row-major one the rows of its
	// transpose. The helpers read rows of four components, as the matrices
	// of four-component columns have.
	Iterator type = get_target_type(type_id);
	Iterator column = get_target_type(type[2]);
	Iterator scalar = get_target_base_type(type_id);
	String name = get_type(type_id, nullptr);
	if (name.empty()) return String();
	// type[3] is the matrix's column count and column[3] its components per column.
	uint32_t columns = type[3];
	uint32_t rows = column[3];
	uint32_t width = scalar[2];
	uint32_t stride = layout.matrix_stride;
	bool doubles = scalar.get_opcode() == OpTypeFloat && width == 64;
	// Columns of four 32-bit components fit any stride and layout. Doubles fit only column-major
	// with a stride of 32, which is four tight doubles.
	bool shaped = rows == 4 && (width == 32 || (doubles && !layout.row_major && stride == 32));
	if (!shaped) {
		if (store) log_error("ShaderSpirvHLSL::get_buffer_store(): can't assign %s\n", name.get());
		else log_error("ShaderSpirvHLSL::get_buffer_load(): can't load %s\n", name.get());
		return String();
	}
	if (stride == 0 || stride % 4 != 0) {
		log_error("ShaderSpirvHLSL::get_buffer_index(): unknown MatrixStride %u of %s\n", stride, name.get());
		return String();
	}
	// A float4x4 with 16-byte columns keeps the plain name. A stride of 32 adds _columns32, and a
	// row-major one adds _rows and its stride, so each layout gets its own helper.
	String function = String::format("%s_%s", store ? "store" : "load", name.get());
	if (layout.row_major) function.append(String::format("_rows%u", stride));
	else if (stride != rows * width / 8) function.append(String::format("_columns%u", stride));
	// A helper made earlier is returned by its name, with no second body.
	if (buffer_helpers.find(function)) return function;
	const char *cast = (scalar.get_opcode() == OpTypeFloat) ? "asfloat" : scalar[3] ? "asint" : "";
	StringStack<64> body;
	// Offsets are relative to the helper's parameter o.
	auto at = [&](uint32_t offset) { return offset ? String::format("o + %uu", offset) : String("o"); };
	Array<String> calls;
	// Each column of four doubles takes two Load4, at the column's start and 16 bytes later. The
	// conversion is listed in `calls`, so it precedes this helper.
	if (doubles) {
		use_conversion(store ? "double2_to_uint" : "uint_to_double4", &calls);
		if (store) {
			body.append(String::format("inline void %s(RWByteAddressBuffer b, uint o, %s v) {", function.get(), name.get()));
			for (uint32_t c = 0; c < columns; c++) {
				body.append(String::format(" b.Store4(%s, double2_to_uint(v[%uu].xy)); b.Store4(%s, double2_to_uint(v[%uu].zw));", at(c * stride).get(), c, at(c * stride + 16).get(), c));
			}
			body.append(" }\n");
		} else {
			body.append(String::format("inline %s %s(RWByteAddressBuffer b, uint o) { return %s(", name.get(), function.get(), name.get()));
			for (uint32_t c = 0; c < columns; c++) {
				if (c) body.append(", ");
				body.append(String::format("uint_to_double4(b.Load4(%s), b.Load4(%s))", at(c * stride).get(), at(c * stride + 16).get()));
			}
			body.append("); }\n");
		}
	} else if (!layout.row_major) {
		if (store) {
			body.append(String::format("inline void %s(RWByteAddressBuffer b, uint o, %s v) {", function.get(), name.get()));
			for (uint32_t c = 0; c < columns; c++) body.append(String::format(*cast ? " b.Store4(%s, asuint(v[%uu]));" : " b.Store4(%s, v[%uu]);", at(c * stride).get(), c));
			body.append(" }\n");
		} else {
			body.append(String::format("inline %s %s(RWByteAddressBuffer b, uint o) { return %s(", name.get(), function.get(), name.get()));
			for (uint32_t c = 0; c < columns; c++) {
				if (c) body.append(", ");
				body.append(*cast ? String::format("%s(b.Load4(%s))", cast, at(c * stride).get()) : String::format("b.Load4(%s)", at(c * stride).get()));
			}
			body.append("); }\n");
		}
	} else {
		// the rows of the module's matrix are the rows of HLSL's transpose
		String scalar_name = get_type(get_target_base_type(type_id)[1], nullptr);
		String transposed = String::format("%s%ux%u", scalar_name.get(), rows, columns);
		if (store) {
			body.append(String::format("inline void %s(RWByteAddressBuffer b, uint o, %s v) { %s t = transpose(v);", function.get(), name.get(), transposed.get()));
			for (uint32_t r = 0; r < rows; r++) {
				body.append(String::format(*cast ? " b.Store%s(%s, asuint(t[%uu]));" : " b.Store%s(%s, t[%uu]);", load_suffix(columns), at(r * stride).get(), r));
			}
			body.append(" }\n");
		} else {
			body.append(String::format("inline %s %s(RWByteAddressBuffer b, uint o) { return transpose(%s(", name.get(), function.get(), transposed.get()));
			for (uint32_t r = 0; r < rows; r++) {
				if (r) body.append(", ");
				String words = String::format("b.Load%s(%s)", load_suffix(columns), at(r * stride).get());
				body.append(*cast ? String::format("%s(%s)", cast, words.get()) : words);
			}
			body.append(")); }\n");
		}
	}
	// Noted before registering, so later calls reuse it. The registry receives `calls`, so this
	// helper's dependencies come before it.
	buffer_helpers.insert(function);
	add_helper(function, String(static_cast<StringStack<64> &&>(body)), ShaderSpirvHelperRegistry::KindBuffer, calls);
	return function;
}

// Writes the statements that copy a value between `place` and the buffer. Non-arrays are one
// statement; sized arrays are a loop per depth, nested.
String ShaderSpirvHLSL::get_buffer_copy(uint32_t type_id, const BufferLayout &layout, const String &buffer, const ByteAddress &address, const String &place, bool store, uint32_t depth,
	Array<String> *calls) {
	Iterator type = get_target_type(type_id);
	String indent;
	// The statements sit inside a helper body, so the depth-0 copy is already one tab in.
	for (uint32_t i = 0; i <= depth; i++) indent.append('\t');
	if (!is_array_opcode(type.get_opcode())) {
		String text = store ? get_buffer_store(type_id, layout, buffer, address, place, String(), calls) : get_buffer_load(type_id, layout, buffer, address, calls);
		if (text.empty()) return String();
		if (store) return indent + text + ";\n";
		return String::format("%s%s = %s;\n", indent.get(), place.get(), text.get());
	}
	Iterator length = get_target(type[3]);
	const uint32_t *stride = (type[1] < records.size()) ? records[type[1]].decorations.get(DecorationArrayStride) : nullptr;
	// Only arrays whose length is a constant and that nest at most 16 deep have a copy. Runtime
	// arrays and specialization-constant lengths are rejected.
	if (type.get_opcode() != OpTypeArray || length.get_opcode() != OpConstant || depth > 16) {
		log_error("ShaderSpirvHLSL::get_buffer_load(): can't load %s[]\n", get_type(type_id, nullptr).get());
		return String();
	}
	if (stride == nullptr || *stride == 0 || *stride % 4 != 0) {
		log_error("ShaderSpirvHLSL::get_buffer_index(): unknown ArrayStride %s of %s[]\n", stride ? String::format("%u", *stride).get() : "(none)", get_type(type_id, nullptr).get());
		return String();
	}
	// the index of each depth is a name that no name of the module has,
	// so that the place copied to or from, which may read the module's
	// names, reads them and not the index
	while (copy_indices.size() <= depth) copy_indices.append(get_made_name(String::format("i%u", copy_indices.size()), type_id));
	String index = copy_indices[depth];
	ByteAddress element_address = address;
	// Each element's address is the array's address plus the depth's index times the ArrayStride.
	element_address.add_index(index, *stride);
	String element = get_buffer_copy(type[2], layout, buffer, element_address,
		String::format("%s[%s]", place.get(), index.get()), store, depth + 1, calls);
	if (element.empty()) return String();
	// A float[3] with stride 16 becomes a loop of i0 from 0 to 3u, loading the element at the
	// array's address plus i0 × 16.
	return String::format("%sfor (uint %s = 0u; %s < %uu; %s++) {\n%s%s}\n", indent.get(), index.get(), index.get(), length[3], index.get(), element.get(), indent.get());
}

// Builds the load_ or store_ helper of a structure from its members' Offset, RowMajor and
// MatrixStride decorations, and returns its name, or empty after an error.
String ShaderSpirvHLSL::get_structure_function(uint32_t type_id, bool store) {
	Iterator type = get_target_type(type_id);
	uint32_t structure = type[1];
	String name = get_type(type_id, nullptr);
	if (name.empty() || structure >= members.size()) return String();
	String function = namer.get_helper_name(String::format("%s_%s", store ? "store" : "load", name.get()));
	// An empty helper name is returned as it is, and a name already made is returned without a new
	// body.
	if (function.empty() || buffer_helpers.find(function)) return function;
	// the functions of the members' structures and matrices come first
	StringStack<64> body;
	Array<String> calls;
	// The bound k + 2 keeps k within both the member records and the struct's member type
	// operands.
	for (uint32_t k = 0; k < members[structure].size() && k + 2 < type.get_size(); k++) {
		const Record &member = members[structure][k];
		const uint32_t *offset = member.decorations.get(DecorationOffset);
		if (offset == nullptr || *offset % 4 != 0) {
			log_error("ShaderSpirvHLSL::get_buffer_index(): unknown Offset %s of member %s in %s\n", offset ? String::format("%u", *offset).get() : "(none)", member.name.get(), name.get());
			return String();
		}
		BufferLayout layout;
		// Each member carries its own layout. A member matrix reads its stride and row-major flag
		// here, not from its parent.
		layout.row_major = member.decorations.find(DecorationRowMajor) != nullptr;
		if (const uint32_t *stride = member.decorations.get(DecorationMatrixStride)) layout.matrix_stride = *stride;
		// Member addresses are relative to the helper's parameter o.
		ByteAddress address(String("o"), *offset);
		String place = String::format(store ? "v.%s" : "ret.%s", member.name.get());
		String text = get_buffer_copy(type[k + 2], layout, String("b"), address, place, store, 0, &calls);
		if (text.empty()) return String();
		body.append(text);
	}
	StringStack<64> ret;
	if (store) {
		ret.append(String::format("void %s(RWByteAddressBuffer b, uint o, %s v) {\n", function.get(), name.get()));
		ret.append(body);
	} else {
		// A load fills a local `ret` member by member, then returns it.
		ret.append(String::format("%s %s(RWByteAddressBuffer b, uint o) {\n\t%s ret;\n", name.get(), function.get(), name.get()));
		ret.append(body);
		ret.append("\treturn ret;\n");
	}
	ret.append("}\n");
	buffer_helpers.insert(function);
	add_helper(function, String(static_cast<StringStack<64> &&>(ret)), ShaderSpirvHelperRegistry::KindBuffer, calls);
	return function;
}

// Writes a call of an atomic helper, made once per operation and type. The key has the form
// atomicAdd(uint).
String ShaderSpirvHLSL::get_buffer_atomic(const Iterator &it, const BufferAccess &access) {
	int32_t op = it.get_opcode();
	bool store = op == OpAtomicStore;
	// A store's type is that of its value operand, word 4. Every other atomic has a result type.
	uint32_t value_type = store ? get_target(it[4])[1] : it[1];
	Iterator scalar = get_target_type(value_type);
	// Only 32-bit and 64-bit integers have atomics here.
	if (scalar.get_opcode() != OpTypeInt || (scalar[2] != 32 && scalar[2] != 64)) {
		log_error("ShaderSpirvHLSL::get_intrinsic_value(): unknown atomic on %s\n", get_type(value_type, nullptr).get());
		return String();
	}
	bool wide = scalar[2] == 64;
	bool is_signed = scalar[3] != 0;
	// HLSL's minimum and maximum compare in the signedness of their value
	bool sign = is_signed;
	if (op == OpAtomicSMin || op == OpAtomicSMax) sign = true;
	if (op == OpAtomicUMin || op == OpAtomicUMax) sign = false;
	String type = get_integer_type_name(value_type, sign);
	// the method of the buffer that does the operation, and what it takes
	// after the address
	enum Arguments { TakesValue, TakesComparatorAndValue, TakesZero, TakesOne, TakesMinusOne, TakesMinusValue };
	const char *name = nullptr;
	const char *method = nullptr;
	Arguments arguments = TakesValue;
	uint32_t values = 1;
	switch (op) {
		// A load is an Add of zero that returns the old word. Increment and decrement add 1 and 0
		// - 1, and ISub adds 0 - v. `values` is how many operands the helper takes.
		case OpAtomicLoad: name = "atomicLoad"; method = "Add"; arguments = TakesZero; values = 0; break;
		case OpAtomicStore: name = "atomicStore"; method = "Exchange"; break;
		case OpAtomicExchange: name = "atomicExchange"; method = "Exchange"; break;
		// the comparator, then the value
		case OpAtomicCompareExchange: name = "atomicCompSwap"; method = "CompareExchange"; arguments = TakesComparatorAndValue; values = 2; break;
		case OpAtomicIIncrement: name = "atomicIncrement"; method = "Add"; arguments = TakesOne; values = 0; break;
		case OpAtomicIDecrement: name = "atomicDecrement"; method = "Add"; arguments = TakesMinusOne; values = 0; break;
		case OpAtomicIAdd: name = "atomicAdd"; method = "Add"; break;
		case OpAtomicISub: name = "atomicSub"; method = "Add"; arguments = TakesMinusValue; break;
		case OpAtomicSMin: case OpAtomicUMin: name = "atomicMin"; method = "Min"; break;
		case OpAtomicSMax: case OpAtomicUMax: name = "atomicMax"; method = "Max"; break;
		case OpAtomicAnd: name = "atomicAnd"; method = "And"; break;
		case OpAtomicOr: name = "atomicOr"; method = "Or"; break;
		case OpAtomicXor: name = "atomicXor"; method = "Xor"; break;
		default:
			log_error("ShaderSpirvHLSL::get_intrinsic_value(): unknown opcode %u\n", static_cast<uint32_t>(op));
			return String();
	}
	const char *t = type.get();
	String key = String::format("%s(%s)", name, t);
	if (!buffer_helpers.find(key)) {
		// The comparator comes before the value, as CompareExchange takes them.
		String parameters = String::format("RWByteAddressBuffer b, uint o%s%s", values == 2 ? String::format(", %s c", t).get() : "", values ? String::format(", %s v", t).get() : "");
		String body;
		// the call of the method on words of type `word`, the comparator
		// and the value given as `c` and `v`
		auto operation = [&](const char *word, const char *c, const char *v) {
			const char *width = wide ? "64" : "";
			switch (arguments) {
				case TakesZero: return String::format("%s%s(o, (%s)0, ret)", method, width, word);
				case TakesOne: return String::format("%s%s(o, (%s)1, ret)", method, width, word);
				case TakesMinusOne: return String::format("%s%s(o, (%s)0 - (%s)1, ret)", method, width, word, word);
				case TakesMinusValue: return String::format("%s%s(o, (%s)0 - %s, ret)", method, width, word, v);
				case TakesComparatorAndValue: return String::format("%s%s(o, %s, %s, ret)", method, width, c, v);
				case TakesValue: break;
			}
			return String::format("%s%s(o, %s, ret)", method, width, v);
		};
		// 64-bit helpers call the 64 forms on the value's own type. Signed 32-bit min and max
		// retry CompareExchange: it swaps in min(asint(ret), v) when the word still equals ret,
		// otherwise retries with the word it saw. ret then holds the word before the update.
		if (wide) {
			// the 64-bit methods take the value's own type
			body = String::format("%s ret; b.Interlocked%s;", t, operation(t, "c", "v").get());
		} else if (sign && (op == OpAtomicSMin || op == OpAtomicSMax)) {
			// The words of a byte-address buffer are unsigned to every
			// compiler here: a signed minimum or maximum is an exchange that
			// succeeds on the word it compared
			body = String::format("uint ret = b.Load(o); [loop] for (;;) { uint seen; b.InterlockedCompareExchange(o, ret, asuint(%s(asint(ret), v)), seen); if (seen == ret) break; ret = seen; }",
				op == OpAtomicSMin ? "min" : "max");
		} else {
			// the operation on the unsigned words, the values as their bits
			String call = sign ? operation("uint", "asuint(c)", "asuint(v)") : operation("uint", "c", "v");
			body = String::format("uint ret; b.Interlocked%s;", call.get());
		}
		// A signed 32-bit helper holds uint words in ret, so it returns them as asint.
		const char *result = (!wide && sign) ? "asint(ret)" : "ret";
		// A store is an Exchange whose old value the helper drops, so it returns nothing.
		if (store) add_text_helper(ShaderSpirvHelperRegistry::KindBuffer, String::format("inline void %s(%s) { %s }\n", name, parameters.get(), body.get()));
		else add_text_helper(ShaderSpirvHelperRegistry::KindBuffer, String::format("inline %s %s(%s) { %s return %s; }\n", t, name, parameters.get(), body.get(), result));
		buffer_helpers.insert(key);
	}
	// Operand k of the instruction, cast to the operation's signedness where that differs from the
	// value's.
	auto operand = [&](uint32_t k) {
		String text = get_value(it[k], false);
		if (sign != is_signed) text = get_sign_cast(value_type, sign, text);
		return text;
	};
	// The value operand is word 6, or 4 for a store. A compare-exchange passes the comparator,
	// word 8, before the value, word 7.
	StringStack<64> ret(String::format("%s(%s, %s", name, access.buffer.get(), access.address.get_text().get()));
	if (store) {
		ret.append(", ");
		ret.append(operand(4));
	} else if (values == 2) {
		ret.append(", ");
		ret.append(operand(8));
		ret.append(", ");
		ret.append(operand(7));
	} else if (values == 1) {
		ret.append(", ");
		ret.append(operand(6));
	}
	ret.append(')');
	String text(static_cast<StringStack<64> &&>(ret));
	// The result is cast back to the value's own signedness, for example that of a UMin on a
	// signed type.
	if (sign != is_signed && !store) return get_sign_cast(value_type, is_signed, text);
	return text;
}

// Computes an OpArrayLength of a runtime array at the end of a storage block. it[3] is the block
// pointer and it[4] the member index.
String ShaderSpirvHLSL::get_array_length(const Iterator &it) {
	// the elements of the runtime array that ends a block: the buffer's
	// size past the array's offset, over its stride
	BufferAccess access;
	// `access.type` is the type the pointer points to. It must be a structure for the member to be
	// found.
	BufferResult found = get_buffer_index(it[3], access);
	if (found == BufferFailed) return String();
	Iterator type = get_target_type(access.type);
	uint32_t member = it[4];
	if (found == BufferNone || type.get_opcode() != OpTypeStruct || type[1] >= members.size() || member >= members[type[1]].size() || member + 2 >= type.get_size()) {
		log_error("ShaderSpirvHLSL::get_value(): unknown ArrayLength member\n");
		return String();
	}
	const Record &record = members[type[1]][member];
	Iterator array = get_target_type(type[member + 2]);
	const uint32_t *offset = record.decorations.get(DecorationOffset);
	const uint32_t *stride = (array[1] < records.size()) ? records[array[1]].decorations.get(DecorationArrayStride) : nullptr;
	// The division needs both the member's Offset and the array's nonzero ArrayStride.
	if (offset == nullptr || stride == nullptr || *stride == 0) {
		log_error("ShaderSpirvHLSL::get_value(): unknown ArrayStride of %s\n", record.name.get());
		return String();
	}
	String key("_array_length");
	// One helper serves every buffer. A 1040-byte buffer with the array at offset 16 and stride 32
	// gives (1040 − 16) / 32 = 32 elements.
	if (!buffer_helpers.find(key)) {
		add_text_helper(ShaderSpirvHelperRegistry::KindBuffer, String("inline uint _array_length(RWByteAddressBuffer b, uint offset, uint stride) { uint size; b.GetDimensions(size); return (size - offset) / stride; }\n"));
		buffer_helpers.insert(key);
	}
	return String::format("_array_length(%s, %uu, %uu)", access.buffer.get(), *offset, *stride);
}

} // namespace Vexa
