// The listing (`shader -d`): the module as GLSL-like text that shows it as it
// stands, types named by their shapes (f32v4, i32), declarations with
// bracketed lists of their storage and decorations, SPIR-V's operations by
// names of their own. The base renderer gives everything the targets share;
// this backend writes what only the listing spells: those bracketed lists,
// float literals with their types around the narrow, wide and non-finite ones,
// bit casts, image calls, and the initial values that its declarations hold.
#include "shader/backends/ShaderSpirvListing.h"
#include "shader/ShaderSpirvNumbers.h"

namespace Vexa {

using namespace Spirv;

namespace {

struct NumberName {
	uint32_t number;
	const char *name;
};

// attributes in the order they are listed
const NumberName decoration_keywords[] = {
	{0, "relaxed_precision"}, {1, "spec_id"}, {2, "block"}, {3, "buffer_block"}, {4, "row_major"},
	{5, "column_major"}, {6, "array_stride"}, {7, "matrix_stride"}, {11, "builtin"}, {13, "noperspective"},
	{14, "flat"}, {15, "patch"}, {16, "centroid"}, {17, "sample"}, {19, "restrict"}, {21, "volatile"},
	{22, "constant"}, {23, "coherent"}, {24, "readonly"}, {25, "writeonly"}, {26, "uniform"}, {29, "stream"},
	{30, "location"}, {31, "component"}, {32, "index"}, {33, "binding"}, {34, "set"}, {35, "offset"},
	{44, "align"}, {5250, "passthrough"},
};

const char *storage_keyword(uint32_t storage) {
	switch (storage) {
		case StorageUniformConstant: return "constant";
		case StorageInput: return "input";
		case StorageUniform: return "uniform";
		case StorageOutput: return "output";
		case StorageWorkgroup: return "shared";
		case StoragePrivate: return "private";
		case StorageFunction: return "function";
		case StoragePushConstant: return "push";
		case StorageStorageBuffer: return "storage";
		case StorageCallableData: return "call";
		case StorageIncomingCallableData: return "incall";
		case StorageRayPayload: return "ray";
		case StorageHitAttribute: return "hit";
		case StorageIncomingRayPayload: return "inray";
		case StorageTaskPayloadWorkgroup: return "task";
	}
	return nullptr;
}

} // namespace

// The format, entered into the registry when the program starts (the build
// links every object of the backends whole); its prototype is made on first
// use.
ShaderSpirvFormat<ShaderSpirvListing> listing_format("LISTING");

String ShaderSpirvListing::get_storage(uint32_t id, const Record *record) {
	const Record *own = (id < records.size()) ? &records[id] : nullptr;
	if (record == nullptr) record = own;
	if (record == nullptr) return String();
	StringStack<64> list;
	const char *keyword = storage_keyword(record->storage);
	if (keyword) list.append(keyword);
	for (const NumberName &decoration : decoration_keywords) {
		const uint32_t *value = record->decorations.get(decoration.number);
		if (value == nullptr && own) value = own->decorations.get(decoration.number);
		if (value == nullptr) continue;
		if (!list.empty()) list.append(", ");
		list.append(decoration.name);
		if (*value != 0xffffffffu) {
			list.append(" = ");
			list.appendu32(*value);
		}
	}
	if (list.empty()) return String();
	StringStack<64> ret("[");
	ret.append(list);
	ret.append("] ");
	return String(static_cast<StringStack<64> &&>(ret));
}

bool ShaderSpirvListing::is_initialized_in_declaration(uint32_t variable) {
	// built-ins are not declared by the listing
	if (variable >= records.size() || get_target_builtin(variable) >= 0) return false;
	uint32_t storage = records[variable].storage;
	return storage == StoragePrivate || storage == StorageWorkgroup;
}

String ShaderSpirvListing::get_float_constant(uint32_t type, uint32_t width, uint64_t bits) {
	String digits = get_float_digits(width, bits);
	if (!digits.empty() && width == 32) return digits;
	StringStack<64> ret;
	if (!digits.empty()) {
		ret.append(get_type(type, nullptr));
		ret.append('(');
		ret.append(digits);
		ret.append(')');
		return String(static_cast<StringStack<64> &&>(ret));
	}
	uint32_t mantissa_bits = (width == 16) ? 10 : (width == 32) ? 23 : 52;
	uint64_t mantissa = bits & ((uint64_t(1) << mantissa_bits) - 1);
	bool negative = (bits >> (width - 1)) & 1;
	if (mantissa == 0) {
		// an infinity
		if (negative) ret.append('-');
		ret.append(get_type(type, nullptr));
		ret.append("(inf)");
		return String(static_cast<StringStack<64> &&>(ret));
	}
	// a NaN keeps its sign and payload: all its bits are written
	ret.append(get_type(type, nullptr));
	ret.append("(nan 0x");
	for (uint32_t shift = width; shift >= 4; shift -= 4) ret.append("0123456789abcdef"[(bits >> (shift - 4)) & 0xfu]);
	ret.append(')');
	return String(static_cast<StringStack<64> &&>(ret));
}

String ShaderSpirvListing::get_bit_cast(uint32_t type, uint32_t, const String &value) {
	StringStack<64> ret("bitcast<");
	ret.append(get_type(type, nullptr));
	ret.append(">(");
	ret.append(value);
	ret.append(')');
	return String(static_cast<StringStack<64> &&>(ret));
}

String ShaderSpirvListing::get_image_value(const Iterator &it, bool) {
	int32_t op = it.get_opcode();
	if (op == OpSampledImage) {
		StringStack<64> ret(get_sampled_image_type(it[1]));
		ret.append('(');
		ret.append(get_value(it[3], false));
		ret.append(", ");
		ret.append(get_value(it[4], false));
		ret.append(')');
		return String(static_cast<StringStack<64> &&>(ret));
	}
	String name = get_image_name(it);
	if (name.empty()) return String();
	StringStack<64> ret(name);
	bool sparse = in(op, OpImageSparseSampleImplicitLod, OpImageSparseDrefGather);
	if (sparse) ret.append("ARB");
	ret.append('(');
	if (in(op, OpImageSampleImplicitLod, OpImageDrefGather) || sparse) {
		ret.append(get_value(it[3], false));
		ret.append(", ");
		ret.append(get_value(it[4], false));
		bool dref = false;
		if (op == OpImageDrefGather || op == OpImageSparseDrefGather) {
			dref = true;
		} else if (op == OpImageSampleDrefImplicitLod || op == OpImageSampleDrefExplicitLod ||
			op == OpImageSparseSampleDrefImplicitLod || op == OpImageSparseSampleDrefExplicitLod) {
			// only a cube array takes the reference as its own argument
			Iterator sampled = get_target(it[3]);
			if (sampled.get_opcode() == OpSampledImage) {
				Iterator image = get_target_type(sampled[3]);
				dref = image.get_opcode() == OpTypeImage && image[3] == DimCube && image[5] != 0;
			}
		}
		if (dref) {
			ret.append(", ");
			ret.append(get_value(it[5], false));
		}
		int32_t index = get_image_operand_index(op);
		if (index > 0) {
			for (uint32_t k = static_cast<uint32_t>(index) + 1; k < it.get_size(); k++) {
				ret.append(", ");
				ret.append(get_value(it[k], false));
			}
		}
		if (op == OpImageGather || op == OpImageSparseGather) {
			ret.append(", ");
			ret.append(get_value(it[5], false));
		}
	} else if (op == OpImageRead) {
		ret.append(get_value(it[3], false));
		ret.append(", ");
		ret.append(get_value(it[4], false));
	} else if (op == OpImageWrite) {
		ret.append(get_value(it[1], false));
		ret.append(", ");
		ret.append(get_value(it[2], false));
		if (it.get_size() > 5) {
			ret.append(", ");
			ret.append(get_value(it[5], false));
		}
		ret.append(", ");
		ret.append(get_value(it[3], false));
	} else {
		ret.append(get_operands(it, 3, ~0u));
	}
	ret.append(')');
	return String(static_cast<StringStack<64> &&>(ret));
}

} // namespace Vexa
