// Calls of the built-in functions SPIR-V offers through the GLSL.std.450
// instruction set. The arguments are converted to the kind the function takes
// as GLSL allows (clamp(f, 0, 1), pow(x, 2), min(u, 1), abs of a uint through
// float), scalars are repeated where a vector is needed, calls on constants
// are folded where the folder knows the instruction, and anything else is one
// OpExtInst. Arguments that no form of the function takes are refused.
#include "shader/compiler/Compiler.h"
#include "shader/compiler/CompilerBits.h"
#include "shader/compiler/CompilerExpressions.h"

#include "core/Error.h"
#include "shader/ShaderSpirvNumbers.h"

namespace Vexa {

using CompilerBits::skip_spaces;

namespace {

// what the numeric arguments may be
enum Params : uint8_t {
	Float,       // floats; integers are converted to f32
	FloatSigned, // floats or ints; a uint is converted to float
	Number,      // floats, uints or ints
	Integer,     // 32-bit ints or uints
	Fixed,       // the one argument has the row's fixed type
};

// the result type: the arguments' common type, its scalar, an int of its
// shape, or a fixed type
enum Result : uint8_t { Same, Scalar, IntShape, FixedType };

struct Row {
	const char *name;
	uint8_t arguments;
	uint16_t instruction;      // the float form, or the only one
	uint16_t uint_instruction; // 0: as the float form
	uint16_t int_instruction;
	Params params;
	bool wide;      // takes 64-bit floats
	bool broadcast; // scalar arguments repeated to the result's shape
	Result result;
	const char *fixed_argument; // Fixed: the argument's type
	const char *fixed_result;   // FixedType: the result's type
};

const Row rows[] = {
	{"round", 1, Spirv::GLSLstd450Round, 0, 0, Float, true, false, Same, nullptr, nullptr},
	{"roundEven", 1, Spirv::GLSLstd450RoundEven, 0, 0, Float, true, false, Same, nullptr, nullptr},
	{"trunc", 1, Spirv::GLSLstd450Trunc, 0, 0, Float, true, false, Same, nullptr, nullptr},
	{"abs", 1, Spirv::GLSLstd450FAbs, 0, Spirv::GLSLstd450SAbs, FloatSigned, true, false, Same, nullptr, nullptr},
	{"sign", 1, Spirv::GLSLstd450FSign, 0, Spirv::GLSLstd450SSign, FloatSigned, true, false, Same, nullptr, nullptr},
	{"floor", 1, Spirv::GLSLstd450Floor, 0, 0, Float, true, false, Same, nullptr, nullptr},
	{"ceil", 1, Spirv::GLSLstd450Ceil, 0, 0, Float, true, false, Same, nullptr, nullptr},
	{"fract", 1, Spirv::GLSLstd450Fract, 0, 0, Float, true, false, Same, nullptr, nullptr},
	{"radians", 1, Spirv::GLSLstd450Radians, 0, 0, Float, false, false, Same, nullptr, nullptr},
	{"degrees", 1, Spirv::GLSLstd450Degrees, 0, 0, Float, false, false, Same, nullptr, nullptr},
	{"sin", 1, Spirv::GLSLstd450Sin, 0, 0, Float, false, false, Same, nullptr, nullptr},
	{"cos", 1, Spirv::GLSLstd450Cos, 0, 0, Float, false, false, Same, nullptr, nullptr},
	{"tan", 1, Spirv::GLSLstd450Tan, 0, 0, Float, false, false, Same, nullptr, nullptr},
	{"asin", 1, Spirv::GLSLstd450Asin, 0, 0, Float, false, false, Same, nullptr, nullptr},
	{"acos", 1, Spirv::GLSLstd450Acos, 0, 0, Float, false, false, Same, nullptr, nullptr},
	{"atan", 1, Spirv::GLSLstd450Atan, 0, 0, Float, false, false, Same, nullptr, nullptr},
	{"sinh", 1, Spirv::GLSLstd450Sinh, 0, 0, Float, false, false, Same, nullptr, nullptr},
	{"cosh", 1, Spirv::GLSLstd450Cosh, 0, 0, Float, false, false, Same, nullptr, nullptr},
	{"tanh", 1, Spirv::GLSLstd450Tanh, 0, 0, Float, false, false, Same, nullptr, nullptr},
	{"asinh", 1, Spirv::GLSLstd450Asinh, 0, 0, Float, false, false, Same, nullptr, nullptr},
	{"acosh", 1, Spirv::GLSLstd450Acosh, 0, 0, Float, false, false, Same, nullptr, nullptr},
	{"atanh", 1, Spirv::GLSLstd450Atanh, 0, 0, Float, false, false, Same, nullptr, nullptr},
	{"atan", 2, Spirv::GLSLstd450Atan2, 0, 0, Float, false, true, Same, nullptr, nullptr},
	{"pow", 2, Spirv::GLSLstd450Pow, 0, 0, Float, false, true, Same, nullptr, nullptr},
	{"exp", 1, Spirv::GLSLstd450Exp, 0, 0, Float, false, false, Same, nullptr, nullptr},
	{"log", 1, Spirv::GLSLstd450Log, 0, 0, Float, false, false, Same, nullptr, nullptr},
	{"exp2", 1, Spirv::GLSLstd450Exp2, 0, 0, Float, false, false, Same, nullptr, nullptr},
	{"log2", 1, Spirv::GLSLstd450Log2, 0, 0, Float, false, false, Same, nullptr, nullptr},
	{"sqrt", 1, Spirv::GLSLstd450Sqrt, 0, 0, Float, true, false, Same, nullptr, nullptr},
	{"inversesqrt", 1, Spirv::GLSLstd450InverseSqrt, 0, 0, Float, true, false, Same, nullptr, nullptr},
	{"determinant", 1, Spirv::GLSLstd450Determinant, 0, 0, Float, true, false, Scalar, nullptr, nullptr},
	{"inverse", 1, Spirv::GLSLstd450MatrixInverse, 0, 0, Float, true, false, Same, nullptr, nullptr},
	{"modf", 2, Spirv::GLSLstd450Modf, 0, 0, Float, true, false, Same, nullptr, nullptr},
	{"min", 2, Spirv::GLSLstd450FMin, Spirv::GLSLstd450UMin, Spirv::GLSLstd450SMin, Number, true, true, Same, nullptr, nullptr},
	{"max", 2, Spirv::GLSLstd450FMax, Spirv::GLSLstd450UMax, Spirv::GLSLstd450SMax, Number, true, true, Same, nullptr, nullptr},
	{"clamp", 3, Spirv::GLSLstd450FClamp, Spirv::GLSLstd450UClamp, Spirv::GLSLstd450SClamp, Number, true, true, Same, nullptr, nullptr},
	{"mix", 3, Spirv::GLSLstd450FMix, 0, 0, Float, true, true, Same, nullptr, nullptr},
	{"step", 2, Spirv::GLSLstd450Step, 0, 0, Float, true, true, Same, nullptr, nullptr},
	{"smoothstep", 3, Spirv::GLSLstd450SmoothStep, 0, 0, Float, true, true, Same, nullptr, nullptr},
	{"fma", 3, Spirv::GLSLstd450Fma, 0, 0, Float, true, true, Same, nullptr, nullptr},
	{"frexp", 2, Spirv::GLSLstd450Frexp, 0, 0, Float, true, false, Same, nullptr, nullptr},
	{"ldexp", 2, Spirv::GLSLstd450Ldexp, 0, 0, Float, true, false, Same, nullptr, nullptr},
	{"packSnorm4x8", 1, Spirv::GLSLstd450PackSnorm4x8, 0, 0, Fixed, false, false, FixedType, "f32v4", "u32"},
	{"packUnorm4x8", 1, Spirv::GLSLstd450PackUnorm4x8, 0, 0, Fixed, false, false, FixedType, "f32v4", "u32"},
	{"packSnorm2x16", 1, Spirv::GLSLstd450PackSnorm2x16, 0, 0, Fixed, false, false, FixedType, "f32v2", "u32"},
	{"packUnorm2x16", 1, Spirv::GLSLstd450PackUnorm2x16, 0, 0, Fixed, false, false, FixedType, "f32v2", "u32"},
	{"packHalf2x16", 1, Spirv::GLSLstd450PackHalf2x16, 0, 0, Fixed, false, false, FixedType, "f32v2", "u32"},
	{"packDouble2x32", 1, Spirv::GLSLstd450PackDouble2x32, 0, 0, Fixed, false, false, FixedType, "u32v2", "f64"},
	{"unpackSnorm2x16", 1, Spirv::GLSLstd450UnpackSnorm2x16, 0, 0, Fixed, false, false, FixedType, "u32", "f32v2"},
	{"unpackUnorm2x16", 1, Spirv::GLSLstd450UnpackUnorm2x16, 0, 0, Fixed, false, false, FixedType, "u32", "f32v2"},
	{"unpackHalf2x16", 1, Spirv::GLSLstd450UnpackHalf2x16, 0, 0, Fixed, false, false, FixedType, "u32", "f32v2"},
	{"unpackSnorm4x8", 1, Spirv::GLSLstd450UnpackSnorm4x8, 0, 0, Fixed, false, false, FixedType, "u32", "f32v4"},
	{"unpackUnorm4x8", 1, Spirv::GLSLstd450UnpackUnorm4x8, 0, 0, Fixed, false, false, FixedType, "u32", "f32v4"},
	{"unpackDouble2x32", 1, Spirv::GLSLstd450UnpackDouble2x32, 0, 0, Fixed, false, false, FixedType, "f64", "u32v2"},
	{"length", 1, Spirv::GLSLstd450Length, 0, 0, Float, true, false, Scalar, nullptr, nullptr},
	{"distance", 2, Spirv::GLSLstd450Distance, 0, 0, Float, true, true, Scalar, nullptr, nullptr},
	{"cross", 2, Spirv::GLSLstd450Cross, 0, 0, Float, true, true, Same, nullptr, nullptr},
	{"normalize", 1, Spirv::GLSLstd450Normalize, 0, 0, Float, true, false, Same, nullptr, nullptr},
	{"faceforward", 3, Spirv::GLSLstd450FaceForward, 0, 0, Float, true, true, Same, nullptr, nullptr},
	{"reflect", 2, Spirv::GLSLstd450Reflect, 0, 0, Float, true, true, Same, nullptr, nullptr},
	{"refract", 3, Spirv::GLSLstd450Refract, 0, 0, Float, true, true, Same, nullptr, nullptr},
	{"findLSB", 1, Spirv::GLSLstd450FindILsb, 0, 0, Integer, false, false, IntShape, nullptr, nullptr},
	{"findMSB", 1, Spirv::GLSLstd450FindUMsb, Spirv::GLSLstd450FindUMsb, Spirv::GLSLstd450FindSMsb, Integer, false, false, IntShape, nullptr, nullptr},
	{"interpolateAtCentroid", 1, Spirv::GLSLstd450InterpolateAtCentroid, 0, 0, Float, false, false, Same, nullptr, nullptr},
	{"interpolateAtSample", 2, Spirv::GLSLstd450InterpolateAtSample, 0, 0, Float, false, false, Same, nullptr, nullptr},
	{"interpolateAtOffset", 2, Spirv::GLSLstd450InterpolateAtOffset, 0, 0, Float, false, false, Same, nullptr, nullptr},
};

[[noreturn]] void unknown(const String &name, uint32_t count) {
	throwError("unknown external function %s with %u arguments\n", name.get(), count);
}

uint32_t kind_of(uint32_t flags) {
	return flags & Compiler::TypeKindMask;
}

// a value the instruction may take as a number: no structure, array,
// image or bool
bool is_number(uint32_t flags) {
	uint32_t kind = kind_of(flags);
	bool numeric = kind == Compiler::TypeFloat || kind == Compiler::TypeUint || kind == Compiler::TypeInt;
	return numeric && !(flags & (Compiler::TypeStructure | Compiler::TypeRuntimeArray | Compiler::TypePointer | Compiler::TypeFunction));
}

// an argument written by the call: the temporary the instruction writes and
// where its value goes afterwards
struct WriteBack {
	uint32_t temporary = ~0u;
	uint32_t pointer = ~0u;
	Array<uint32_t> mask;
};

// the rows of one name in the order of the table, made once
const Array<uint32_t> *find_rows(const String &name) {
	static const Map<String, Array<uint32_t>> table = [] {
		Map<String, Array<uint32_t>> ret;
		for (uint32_t i = 0; i < uint32_t(sizeof(rows) / sizeof(rows[0])); i++) {
			String key(rows[i].name);
			Array<uint32_t> *list = ret.get(key);
			if (list == nullptr) list = &ret.insert(key, Array<uint32_t>())->value;
			list->append(i);
		}
		return ret;
	}();
	return table.get(name);
}

} // namespace

// One call of a GLSL.std.450 built-in as its arguments are read: the row
// of its form, the kind and width of the call, the argument ids.
struct Compiler::ExternalCall {
	ExternalCall(Compiler &compiler, const String &name, Function &function, Scope *scope, Array<Expressions::Operand> &operands)
		: name(name), function(function), operands(operands), count(operands.size()), none(""), parser(compiler, none, function, scope) {}

	[[noreturn]] void unknown() const { Vexa::unknown(name, count); }

	const String &name;
	Function &function;
	Array<Expressions::Operand> &operands;
	uint32_t count;
	const char *none;
	Expressions::ExpressionParser parser;
	const Row *row = nullptr;
	uint32_t instruction = 0;
	// the interpolant's pointer, the selector of mix, the pointer modf and
	// frexp write through
	bool interpolation = false;
	bool selection = false;
	WriteBack written;
	Array<bool> numeric; // which arguments take part in the common type
	Array<uint32_t> interpolant_mask;
	uint32_t interpolant_type = ~0u;
	// the kind, width and scalar type of the call
	uint32_t kind = 0;
	uint32_t width = 0;
	uint32_t scalar = 0;
	Array<uint32_t> ids;
	uint32_t result_type = ~0u;
	uint32_t result_components = 0;
	uint32_t result_flags = 0;
};

uint32_t Compiler::parse_external_function(const char *text, const String &name, Function &function, Scope *scope) {
	// the arguments, kept as operands: constant text stays open until the
	// kind of the call is known, and l-values keep their pointers
	Array<Expressions::Operand> operands = Expressions::parse_arguments(*this, text, function, scope);
	uint32_t count = operands.size();
	const Row *row = nullptr;
	if (const Array<uint32_t> *candidates = find_rows(name)) {
		for (uint32_t i = 0; i < candidates->size(); i++) {
			if (count == rows[(*candidates)[i]].arguments) {
				row = &rows[(*candidates)[i]];
				break;
			}
		}
	}
	if (row == nullptr) unknown(name, count);
	ExternalCall call(*this, name, function, scope, operands);
	call.row = row;
	call.instruction = row->instruction;
	mark_special_arguments(call);
	choose_external_kind(call);
	convert_external_arguments(call);
	choose_external_result(call);
	convert_special_arguments(call);

	// the type of the result
	uint32_t type = call.result_type;
	if (row->result == Scalar) type = add_type((call.result_flags & ~uint32_t(TypeVectorMask | TypeMatrixMask | TypeComposite)) | TypeScalar);
	else if (row->result == IntShape) type = add_type((call.result_flags & ~uint32_t(TypeFloat | TypeUint | TypeBool)) | TypeInt);
	else if (row->result == FixedType) type = add_type(row->fixed_result);

	if (call.selection) return add_external_selection(call, type);
	return add_external_instruction(call, type);
}

// the arguments the instruction takes as they stand, apart from the
// common type: the interpolant, the selector of mix, the out argument of
// modf and frexp, the exponent of ldexp and the ratio of refract
void Compiler::mark_special_arguments(ExternalCall &call) {
	using Expressions::Operand;
	const String &name = call.name;
	const uint32_t count = call.count;
	const uint32_t instruction = call.instruction;
	Array<bool> &numeric = call.numeric;
	call.interpolation = instruction >= Spirv::GLSLstd450InterpolateAtCentroid && instruction <= Spirv::GLSLstd450InterpolateAtOffset;
	for (uint32_t i = 0; i < count; i++) numeric.append(true);
	if (call.interpolation) {
		Operand &interpolant = call.operands[0];
		if (interpolant.pointer == ~0u || interpolant.variable == ~0u || variables[interpolant.variable].storage != Spirv::StorageInput) {
			throwError("invalid interpolant of %s function\n", name.get());
		}
		// components of a vector: the whole vector is interpolated, then they are taken from it
		if (interpolant.mask.size() != 0) {
			call.interpolant_type = get_target_type(interpolant.id);
			call.interpolant_mask = interpolant.mask;
			interpolant.id = call.parser.load(interpolant.pointer);
		}
		if (execution_model != Spirv::ModelFragment) throwError("%s function is not valid in this stage\n", name.get());
		numeric[0] = false;
		if (count == 2) numeric[1] = false;
	}
	if (instruction == Spirv::GLSLstd450FMix) {
		Operand &selector = call.operands[2];
		uint32_t flags = selector.id != ~0u ? get_target_flags(selector.id) : get_target_flags(parse_constant(String(), selector.text.get()));
		if (kind_of(flags) == TypeBool) {
			call.selection = true;
			numeric[2] = false;
		}
	}
	if (instruction == Spirv::GLSLstd450Modf || instruction == Spirv::GLSLstd450Frexp) {
		Operand &out = call.operands[1];
		if (out.pointer == ~0u) throwError("can't write %s function result\n", name.get());
		if (out.variable != ~0u) check_write(out.variable);
		call.written.pointer = out.pointer;
		call.written.mask = out.mask;
		numeric[1] = false;
	}
	if (instruction == Spirv::GLSLstd450Ldexp) numeric[1] = false;
	if (instruction == Spirv::GLSLstd450Refract) numeric[2] = false;
}

// The kind of the call: what the typed arguments are, and float or uint
// where such a literal takes part (min(i, 1.5) is a float minimum,
// clamp(i, 0u, 5u) an unsigned one); int literals take the kind of the
// typed arguments.
void Compiler::choose_external_kind(ExternalCall &call) {
	const uint32_t instruction = call.instruction;
	const Row *row = call.row;
	uint32_t typed = 0;
	uint32_t literal = 0;
	uint32_t float_width = 0;
	uint32_t integer_width = 0;
	for (uint32_t i = 0; i < call.count; i++) {
		if (!call.numeric[i]) continue;
		Expressions::Operand &operand = call.operands[i];
		if (operand.id == ~0u) {
			uint32_t flags = get_target_flags(parse_constant(String(), operand.text.get()));
			if (!is_number(flags) && !(call.selection && kind_of(flags) == TypeBool)) call.unknown();
			literal |= kind_of(flags);
			continue;
		}
		uint32_t flags = get_target_flags(operand.id);
		if (!is_number(flags) && !(call.selection && (flags & TypeBool) && !(flags & (TypeStructure | TypeRuntimeArray)))) call.unknown();
		bool matrix = (flags & TypeMatrixMask) != 0;
		if (matrix && !(instruction == Spirv::GLSLstd450Determinant || instruction == Spirv::GLSLstd450MatrixInverse)) call.unknown();
		if (!matrix && (instruction == Spirv::GLSLstd450Determinant || instruction == Spirv::GLSLstd450MatrixInverse)) call.unknown();
		typed |= kind_of(flags);
		uint32_t width = flags & TypeWidthMask;
		if (kind_of(flags) == TypeFloat) float_width = width > float_width ? width : float_width;
		else integer_width = width > integer_width ? width : integer_width;
	}
	uint32_t kinds = typed | (literal & (TypeFloat | TypeUint));
	if (kinds == 0) kinds = literal;
	uint32_t kind = TypeFloat;
	switch (row->params) {
	case Float:
	case Fixed: kind = TypeFloat; break;
	case FloatSigned: kind = (kinds & (TypeFloat | TypeUint)) ? TypeFloat : TypeInt; break;
	case Number: kind = (kinds & TypeFloat) ? TypeFloat : (kinds & TypeUint) ? TypeUint : TypeInt; break;
	case Integer:
		if (kinds & (TypeFloat | TypeBool)) call.unknown();
		kind = (kinds & TypeUint) ? TypeUint : TypeInt;
		break;
	}
	if (call.selection) {
		// a selection of any kind: bools, integers or floats
		kind = (kinds & TypeFloat) ? TypeFloat : (kinds & TypeUint) ? TypeUint : (kinds & TypeInt) ? TypeInt : TypeBool;
	}
	uint32_t width = kind == TypeFloat ? (float_width ? float_width : Type32) : kind == TypeBool ? Type32 : (integer_width ? integer_width : Type32);
	if (kind == TypeFloat && width == Type64 && !row->wide && row->params != Fixed) call.unknown();
	if (row->params == Integer && width != Type32) call.unknown();
	call.kind = kind;
	call.width = width;
	call.scalar = kind | width | TypeScalar;
}

// the numeric arguments in the kind and width of the call, shapes kept
void Compiler::convert_external_arguments(ExternalCall &call) {
	const Row *row = call.row;
	Expressions::ExpressionParser &parser = call.parser;
	Array<uint32_t> &ids = call.ids;
	for (uint32_t i = 0; i < call.count; i++) {
		Expressions::Operand &operand = call.operands[i];
		if (call.interpolation && i == 0) {
			// typed by its value, passed as its pointer
			ids.append(operand.id);
			continue;
		}
		if (call.written.pointer != ~0u && i == 1) {
			ids.append(operand.id);
			continue;
		}
		if (row->params == Fixed) {
			uint32_t type = add_type(row->fixed_argument);
			uint32_t id = parser.resolve(operand, String(row->fixed_argument));
			if (!is_number(get_target_flags(id)) || get_target_components(id) != get_target_components(type)) call.unknown();
			id = parser.convert(id, get_target_flags(type));
			if (get_target_type(id) != type) call.unknown();
			ids.append(id);
			continue;
		}
		if (!call.numeric[i]) {
			// the selector, the ratio of refract, the exponent of ldexp, the
			// sample or offset of an interpolation: made later
			ids.append(parser.resolve(operand, (call.selection && i == 2) ? String("b32") : String()));
			continue;
		}
		uint32_t id = parser.resolve(operand, get_type_name(call.scalar));
		ids.append(parser.convert(id, call.scalar));
	}
}

// The result type: the first argument's, or a later one with more
// components. Scalars are repeated where the row says so, every numeric
// argument gets the result's type, and the instruction takes the form of
// the call's kind.
void Compiler::choose_external_result(ExternalCall &call) {
	const Row *row = call.row;
	const uint32_t count = call.count;
	Array<uint32_t> &ids = call.ids;
	for (uint32_t i = 0; i < count; i++) {
		if (!call.numeric[i] && !(call.interpolation && i == 0)) continue;
		uint32_t components = get_target_components(ids[i]);
		if (call.result_type == ~0u || components > call.result_components) {
			call.result_type = get_target_type(ids[i]);
			call.result_components = components;
		}
	}
	if (call.result_type == ~0u) call.unknown();
	uint32_t result_flags = get_target_flags(call.result_type);
	call.result_flags = result_flags;
	if (call.interpolation && (kind_of(result_flags) != TypeFloat || (result_flags & (TypeMatrixMask | TypeStructure | TypeRuntimeArray)))) {
		throwError("invalid interpolant of %s function\n", call.name.get());
	}
	for (uint32_t i = 0; i < count; i++) {
		if (!call.numeric[i] || (call.interpolation && i == 0)) continue;
		if (row->params == Fixed) continue;
		if (row->broadcast && get_target_components(ids[i]) == 1 && call.result_components > 1) ids[i] = add_splat(call.function, call.result_type, ids[i]);
		if (get_target_type(ids[i]) != call.result_type) call.unknown();
	}
	uint32_t &instruction = call.instruction;
	if ((instruction == Spirv::GLSLstd450Determinant || instruction == Spirv::GLSLstd450MatrixInverse) &&
		get_column_count(result_flags) != get_vector_size(result_flags & ~uint32_t(TypeMatrixMask))) {
		call.unknown();
	}
	if (instruction == Spirv::GLSLstd450Cross && get_vector_size(result_flags) != 3) call.unknown();
	if (row->params == Number || row->params == FloatSigned) {
		if (call.kind == TypeUint && row->uint_instruction) instruction = row->uint_instruction;
		if (call.kind == TypeInt && row->int_instruction) instruction = row->int_instruction;
	}
	if (row->params == Integer && row->uint_instruction) instruction = call.kind == TypeUint ? row->uint_instruction : row->int_instruction;
}

// the special arguments in the types the instruction asks for
void Compiler::convert_special_arguments(ExternalCall &call) {
	Expressions::ExpressionParser &parser = call.parser;
	Array<uint32_t> &ids = call.ids;
	const uint32_t instruction = call.instruction;
	const uint32_t result_flags = call.result_flags;
	if (instruction == Spirv::GLSLstd450Ldexp) {
		uint32_t shape = result_flags & ~(TypeKindMask | TypeWidthMask);
		uint32_t exponent = parser.convert(ids[1], shape | TypeInt | Type32);
		if (get_target_components(exponent) != call.result_components || !(get_target_flags(exponent) & TypeInt)) call.unknown();
		ids[1] = exponent;
	}
	if (instruction == Spirv::GLSLstd450Refract) {
		uint32_t eta = parser.convert(ids[2], (result_flags & TypeWidthMask) | TypeFloat | TypeScalar);
		if (get_target_components(eta) != 1 || kind_of(get_target_flags(eta)) != TypeFloat) call.unknown();
		ids[2] = eta;
	}
	if (instruction == Spirv::GLSLstd450InterpolateAtSample) {
		uint32_t sample = parser.convert(ids[1], TypeInt | Type32 | TypeScalar);
		if (get_target_components(sample) != 1 || !(get_target_flags(sample) & TypeInt)) call.unknown();
		ids[1] = sample;
	}
	if (instruction == Spirv::GLSLstd450InterpolateAtOffset) {
		uint32_t offset = parser.convert(ids[1], TypeFloat | Type32 | TypeVector2);
		if (get_target_type(offset) != add_type("f32v2")) call.unknown();
		ids[1] = offset;
	}
}

// mix with a bool selector picks the second argument where it is true
uint32_t Compiler::add_external_selection(ExternalCall &call, uint32_t type) {
	uint32_t selector = call.ids[2];
	if (kind_of(get_target_flags(selector)) != TypeBool || (get_target_flags(selector) & (TypeMatrixMask | TypeStructure | TypeRuntimeArray))) {
		call.unknown();
	}
	if (get_target_components(selector) != call.result_components) {
		if (get_target_components(selector) != 1) call.unknown();
		uint32_t bool_type = add_type((call.result_flags & ~uint32_t(TypeKindMask | TypeWidthMask)) | TypeBool | Type32);
		selector = add_splat(call.function, bool_type, selector);
	}
	uint32_t id = next_id++;
	add_function_opcode(call.function, Spirv::OpSelect, {type, id, selector, call.ids[1], call.ids[0]});
	add_target(id, type);
	return id;
}

// the instruction, folded on constants where the folder knows it
uint32_t Compiler::add_external_instruction(ExternalCall &call, uint32_t type) {
	Expressions::ExpressionParser &parser = call.parser;
	Array<uint32_t> &ids = call.ids;
	const uint32_t count = call.count;
	const uint32_t instruction = call.instruction;
	WriteBack &written = call.written;
	// the out argument of modf and frexp: a temporary the instruction
	// writes, copied into the argument afterwards
	if (written.pointer != ~0u) {
		uint32_t wanted = instruction == Spirv::GLSLstd450Modf ? type : add_type((call.result_flags & ~uint32_t(TypeKindMask | TypeWidthMask)) | TypeInt | Type32);
		uint32_t argument_flags = get_target_flags(ids[1]);
		if (get_target_components(ids[1]) != call.result_components || !is_number(argument_flags)) call.unknown();
		written.temporary = parser.local_variable(wanted);
		ids[1] = written.temporary;
	}

	// calls on constants fold where the folder knows the instruction
	if (!call.interpolation && written.pointer == ~0u && count >= 1 && count <= 3) {
		const Value *a = constants.get(ids[0]);
		const Value *b = count >= 2 ? constants.get(ids[1]) : nullptr;
		const Value *c = count == 3 ? constants.get(ids[2]) : nullptr;
		if (a != nullptr && (count == 1 || b != nullptr) && (count < 3 || c != nullptr)) {
			Value value;
			if (instruction == Spirv::GLSLstd450Length || instruction == Spirv::GLSLstd450Distance || instruction == Spirv::GLSLstd450Cross) value = a->reduction(b ? *b : *a, Spirv::OpExtInst, instruction);
			else if (call.row->result != Same) value = Value();
			else if (count == 1) value = a->unary_operation(Spirv::OpExtInst, instruction);
			else if (count == 2) value = a->binary_operation(*b, Spirv::OpExtInst, instruction);
			else value = a->ternary_operation(*b, *c, instruction);
			if (value.count > 0) return add_constant(get_target_type_name(type), value);
		}
	}

	if (call.interpolation) {
		ids[0] = call.operands[0].pointer;
		capabilities.insert(Spirv::CapabilityInterpolationFunction);
	}
	if (glsl_id == ~0u) glsl_id = next_id++;
	uint32_t id = next_id++;
	Array<uint32_t> extra;
	for (uint32_t i = 0; i < ids.size(); i++) extra.append(ids[i]);
	add_function_opcode(call.function, Spirv::OpExtInst, {type, id, glsl_id, instruction}, extra);
	add_target(id, type);
	if (call.interpolant_mask.size() != 0) return add_shuffle(call.function, call.interpolant_type, id, call.interpolant_mask);

	if (written.pointer != ~0u) {
		uint32_t value = parser.load(written.temporary);
		uint32_t target_type = get_target_type(call.operands[1].id);
		parser.write(written.pointer, written.mask, parser.fit(value, target_type));
	}
	return id;
}

} // namespace Vexa
