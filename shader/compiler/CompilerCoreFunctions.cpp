// Calls of the built-ins that map one to one onto core SPIR-V instructions:
// bit casts, mod, dot, the vector relations, bit-field operations,
// derivatives, outerProduct and transpose, combined samplers; and those of
// the task, mesh and ray-tracing stages and of ray queries.
#include "shader/compiler/Compiler.h"
#include "shader/compiler/CompilerExpressions.h"

#include "core/Error.h"
#include "shader/ShaderSpirvNumbers.h"

namespace Vexa {

namespace {

// the one-instruction built-ins and what their argument must be
enum Shape : uint8_t {
	FloatShape,   // float scalars or vectors
	IntegerShape, // int or uint scalars or vectors
	BoolVector,   // bool vectors
	AnyNumber,    // float, int or uint scalars or vectors
};

// A row for each GLSL comparison, with the opcode for each operand kind. parse_relation picks the
// column by the kind of the paired type. A 0 in a column makes the call unknown, so lessThan and
// the other orderings reject bool vectors.
struct Relation {
	const char *name;
	uint16_t floating, signed_integer, unsigned_integer, boolean; // 0: none
};

// find_core_handler and parse_relation both scan this table by name, so each name must appear
// once. A row added here is both routed and compiled.
const Relation relations[] = {
	{"equal", Spirv::OpFOrdEqual, Spirv::OpIEqual, Spirv::OpIEqual, Spirv::OpLogicalEqual},
	{"notEqual", Spirv::OpFUnordNotEqual, Spirv::OpINotEqual, Spirv::OpINotEqual, Spirv::OpLogicalNotEqual}, // a NaN is unequal to everything: unordered
	{"lessThan", Spirv::OpFOrdLessThan, Spirv::OpSLessThan, Spirv::OpULessThan, 0},
	{"greaterThan", Spirv::OpFOrdGreaterThan, Spirv::OpSGreaterThan, Spirv::OpUGreaterThan, 0},
	{"lessThanEqual", Spirv::OpFOrdLessThanEqual, Spirv::OpSLessThanEqual, Spirv::OpULessThanEqual, 0},
	{"greaterThanEqual", Spirv::OpFOrdGreaterThanEqual, Spirv::OpSGreaterThanEqual, Spirv::OpUGreaterThanEqual, 0},
};

// When control is set, parse_derivative adds the DerivativeControl capability before it emits the
// instruction.
struct Derivative {
	const char *name;
	uint16_t instruction;
	bool control; // needs DerivativeControl
};

// Like relations, this table is scanned both to route a name and to find its instruction, so the
// two cannot disagree.
const Derivative derivatives[] = {
	{"dFdx", Spirv::OpDPdx, false},
	{"dFdy", Spirv::OpDPdy, false},
	{"fwidth", Spirv::OpFwidth, false},
	{"dFdxFine", Spirv::OpDPdxFine, true},
	{"dFdyFine", Spirv::OpDPdyFine, true},
	{"fwidthFine", Spirv::OpFwidthFine, true},
	{"dFdxCoarse", Spirv::OpDPdxCoarse, true},
	{"dFdyCoarse", Spirv::OpDPdyCoarse, true},
	{"fwidthCoarse", Spirv::OpFwidthCoarse, true},
};

// from_kind is the kind the argument is converted to before the OpBitcast. width is a flag the
// argument's own width must include. to_kind with width gives the result type through
// CoreCall::shaped, which keeps the vector size; for example, floatBitsToUint on an f32 3-vector
// gives a u32 3-vector.
struct BitCast {
	const char *name;
	uint32_t from_kind; // TypeFloat, or TypeInt | TypeUint
	uint32_t width;
	uint32_t to_kind;
};

// bit casts between floats and integers of one width
const BitCast casts[] = {
	{"floatBitsToInt", Compiler::TypeFloat, Compiler::Type32, Compiler::TypeInt},
	{"floatBitsToUint", Compiler::TypeFloat, Compiler::Type32, Compiler::TypeUint},
	{"intBitsToFloat", Compiler::TypeInt, Compiler::Type32, Compiler::TypeFloat},
	{"uintBitsToFloat", Compiler::TypeUint, Compiler::Type32, Compiler::TypeFloat},
	{"doubleBitsToInt64", Compiler::TypeFloat, Compiler::Type64, Compiler::TypeInt},
	{"doubleBitsToUint64", Compiler::TypeFloat, Compiler::Type64, Compiler::TypeUint},
	{"int64BitsToDouble", Compiler::TypeInt, Compiler::Type64, Compiler::TypeFloat},
	{"uint64BitsToDouble", Compiler::TypeUint, Compiler::Type64, Compiler::TypeFloat},
};

// the ray query calls: instruction, argument count, result type (empty: none)
struct QueryRow {
	// Matched exactly against the call's name, the same way find_core_handler matches it.
	const char *name;
	// The exact argument count, the query included; any other count makes the call unknown.
	uint8_t arguments;
	uint16_t instruction;
	// A type name passed to add_type. When it is empty, no result id is made and the call yields
	// ~0u.
	const char *result;
};

// A row with 2 arguments that is neither Initialize nor GenerateIntersection takes a constant bool
// as its second argument. parse_ray_query turns that bool into an i32 constant 1 or 0.
const QueryRow query_rows[] = {
	{"rayQueryInitializeEXT", 8, Spirv::OpRayQueryInitialize, ""},
	{"rayQueryTerminateEXT", 1, Spirv::OpRayQueryTerminate, ""},
	{"rayQueryGenerateIntersectionEXT", 2, Spirv::OpRayQueryGenerateIntersection, ""},
	{"rayQueryConfirmIntersectionEXT", 1, Spirv::OpRayQueryConfirmIntersection, ""},
	{"rayQueryProceedEXT", 1, Spirv::OpRayQueryProceed, "b32"},
	{"rayQueryGetIntersectionTypeEXT", 2, Spirv::OpRayQueryGetIntersectionType, "u32"},
	{"rayQueryGetRayTMinEXT", 1, Spirv::OpRayQueryGetRayTMin, "f32"},
	{"rayQueryGetRayFlagsEXT", 1, Spirv::OpRayQueryGetRayFlags, "u32"},
	{"rayQueryGetIntersectionTEXT", 2, Spirv::OpRayQueryGetIntersectionT, "f32"},
	{"rayQueryGetIntersectionInstanceCustomIndexEXT", 2, Spirv::OpRayQueryGetIntersectionInstanceCustomIndex, "i32"},
	{"rayQueryGetIntersectionInstanceIdEXT", 2, Spirv::OpRayQueryGetIntersectionInstanceId, "i32"},
	{"rayQueryGetIntersectionInstanceShaderBindingTableRecordOffsetEXT", 2, Spirv::OpRayQueryGetIntersectionInstanceShaderBindingTableRecordOffset, "u32"},
	{"rayQueryGetIntersectionGeometryIndexEXT", 2, Spirv::OpRayQueryGetIntersectionGeometryIndex, "i32"},
	{"rayQueryGetIntersectionPrimitiveIndexEXT", 2, Spirv::OpRayQueryGetIntersectionPrimitiveIndex, "i32"},
	{"rayQueryGetIntersectionBarycentricsEXT", 2, Spirv::OpRayQueryGetIntersectionBarycentrics, "f32v2"},
	{"rayQueryGetIntersectionFrontFaceEXT", 2, Spirv::OpRayQueryGetIntersectionFrontFace, "b32"},
	{"rayQueryGetIntersectionCandidateAABBOpaqueEXT", 1, Spirv::OpRayQueryGetIntersectionCandidateAABBOpaque, "b32"},
	{"rayQueryGetIntersectionObjectRayDirectionEXT", 2, Spirv::OpRayQueryGetIntersectionObjectRayDirection, "f32v3"},
	{"rayQueryGetIntersectionObjectRayOriginEXT", 2, Spirv::OpRayQueryGetIntersectionObjectRayOrigin, "f32v3"},
	{"rayQueryGetWorldRayDirectionEXT", 1, Spirv::OpRayQueryGetWorldRayDirection, "f32v3"},
	{"rayQueryGetWorldRayOriginEXT", 1, Spirv::OpRayQueryGetWorldRayOrigin, "f32v3"},
	{"rayQueryGetIntersectionObjectToWorldEXT", 2, Spirv::OpRayQueryGetIntersectionObjectToWorld, "f32v3m4"},
	{"rayQueryGetIntersectionWorldToObjectEXT", 2, Spirv::OpRayQueryGetIntersectionWorldToObject, "f32v3m4"},
};

// The only models that may call traceRayEXT. executeCallableEXT also accepts these, plus callable
// shaders.
bool is_tracing_caller(uint32_t model) {
	return model == Spirv::ModelRayGeneration || model == Spirv::ModelClosestHit || model == Spirv::ModelMiss;
}

} // namespace

// the handler of a name of these families, null for another name
Compiler::BuiltinHandler Compiler::find_core_handler(const String &name) {
	// Each test returns on the first match, so a name in two families goes to the first of them.
	// Only names in the tables, or the literal names and prefixes below, get a handler.
	for (const BitCast &cast : casts) {
		if (name == cast.name) return &Compiler::parse_bit_cast;
	}
	if (name == "mod") return &Compiler::parse_mod;
	if (name == "dot") return &Compiler::parse_dot;
	for (const Relation &relation : relations) {
		if (name == relation.name) return &Compiler::parse_relation;
	}
	if (name == "any" || name == "all" || name == "not") return &Compiler::parse_bool_vector;
	if (name == "isnan" || name == "isinf") return &Compiler::parse_float_class;
	// Any name with the bitfield prefix is routed here, including names parse_bit_field does not
	// know; parse_bit_field then reports those as unknown.
	if (name.startsWith("bitfield") || name == "bitCount") return &Compiler::parse_bit_field;
	for (const Derivative &derivative : derivatives) {
		if (name == derivative.name) return &Compiler::parse_derivative;
	}
	if (name == "outerProduct") return &Compiler::parse_outer_product;
	if (name == "transpose") return &Compiler::parse_transpose;
	// Every name starting with sampler is taken as a combined-sampler constructor.
	// add_combined_sampler checks it against the texture's type and rejects the rest.
	if (name.startsWith("sampler")) return &Compiler::parse_combined_sampler;
	if (name == "accelerationStructureEXT") return &Compiler::parse_acceleration_structure;
	if (name == "EmitMeshTasksEXT" || name == "SetMeshOutputsEXT") return &Compiler::parse_mesh_output;
	if (name == "traceRayEXT" || name == "executeCallableEXT" || name == "ignoreIntersectionEXT" || name == "terminateRayEXT" || name == "reportIntersectionEXT") {
		return &Compiler::parse_ray_tracing;
	}
	for (const QueryRow &row : query_rows) {
		if (name == row.name) return &Compiler::parse_ray_query;
	}
	return nullptr;
}

// The arguments of a call of these families. The built-ins of floats take
// integers as GLSL converts them.
struct Compiler::CoreCall {
	// The members are initialised in declaration order. none comes before parser, so it is set
	// when parser is built. arguments is a copy, so the conversions below change only this call's
	// view and never call.arguments.
	CoreCall(Compiler &compiler, const BuiltinCall &call)
		: compiler(compiler), call(call), none(""), parser(compiler, none, call.function, call.scope), arguments(call.arguments), count(call.arguments.size()) {
		// For these built-ins, 32-bit int or uint scalars and vectors are converted to float
		// first. For example, dot(ivec3, vec3) sees two f32 3-vectors, and floatBitsToInt on an
		// int bitcasts the converted float.
		static const char *const of_floats[] = {"dot", "floatBitsToInt", "floatBitsToUint", "isnan", "isinf", "outerProduct", "dFdx", "dFdy", "fwidth",
			"dFdxFine", "dFdyFine", "fwidthFine", "dFdxCoarse", "dFdyCoarse", "fwidthCoarse"};
		for (const char *float_name : of_floats) {
			if (call.name != float_name) continue;
			for (uint32_t i = 0; i < count; i++) {
				uint32_t flags = compiler.get_target_flags(arguments[i]);
				uint32_t kind = flags & TypeKindMask;
				// Only 32-bit integers that are not structures, runtime arrays or matrices are
				// converted. 64-bit integers stay as they are and are rejected later by each
				// handler's own kind test.
				if ((kind == TypeInt || kind == TypeUint) && (flags & Type32) && !(flags & (TypeStructure | TypeRuntimeArray | TypeMatrixMask))) {
					// Only the kind bits change, so width and vector size carry over: an i32
					// 3-vector becomes an f32 3-vector.
					arguments[i] = parser.convert(arguments[i], (flags & ~uint32_t(TypeKindMask)) | TypeFloat);
				}
			}
		}
	}

	[[noreturn]] void unknown() const { compiler.unknown_internal(call); }
	// Bool scalars and vectors pass this test, because kind_of can return TypeBool. Callers that
	// need a number test the kind themselves.
	bool numeric(uint32_t id) const {
		uint32_t flags = compiler.get_target_flags(id);
		return (flags & TypeKindMask) != 0 && !(flags & (TypeStructure | TypeRuntimeArray | TypeMatrixMask | TypeOpaqueMask));
	}
	uint32_t kind_of(uint32_t id) const { return compiler.get_target_flags(id) & TypeKindMask; }
	// Takes a fresh id, writes the instruction as result type, id and then the operands, and
	// records the id as a target of that type. Later get_target_* queries on the result depend on
	// that record.
	uint32_t emit(uint32_t opcode, uint32_t type, std::initializer_list<uint32_t> list) {
		uint32_t id = compiler.next_id++;
		Array<uint32_t> extra;
		for (uint32_t word : list) extra.append(word);
		compiler.add_function_opcode(call.function, opcode, {type, id}, extra);
		compiler.add_target(id, type);
		return id;
	}
	// the type of the same shape with another kind (and width)
	uint32_t shaped(uint32_t id, uint32_t kind, uint32_t width) {
		uint32_t flags = compiler.get_target_flags(id);
		return compiler.add_type((flags & ~uint32_t(TypeKindMask | TypeWidthMask)) | kind | width);
	}
	// two arguments of one type: the one with more components gives it, a scalar is repeated
	uint32_t pair(uint32_t &a, uint32_t &b) {
		if (!numeric(a) || !numeric(b)) unknown();
		uint32_t widest = compiler.get_target_components(b) > compiler.get_target_components(a) ? b : a;
		uint32_t type = compiler.get_target_type(widest);
		a = parser.fit(a, type);
		b = parser.fit(b, type);
		return type;
	}
	// Floats and non-scalars are rejected. Everything else is converted to a 32-bit uint scalar,
	// the form the ray-tracing and ray-query words are given in.
	uint32_t as_uint(uint32_t id) {
		if (!numeric(id) || compiler.get_target_components(id) != 1 || kind_of(id) == TypeFloat) unknown();
		return parser.convert(id, TypeScalar | TypeUint | Type32);
	}
	// Needs exactly this many components. The kind and width change to 32-bit float and the vector
	// size is kept, so a double 3-vector becomes an f32 3-vector.
	uint32_t as_float(uint32_t id, uint32_t components) {
		if (!numeric(id) || compiler.get_target_components(id) != components) unknown();
		return parser.convert(id, (compiler.get_target_flags(id) & ~uint32_t(TypeKindMask | TypeWidthMask)) | TypeFloat | Type32);
	}

	Compiler &compiler;
	const BuiltinCall &call;
	const char *none;
	Expressions::ExpressionParser parser;
	// The handlers read these, already converted, rather than call.arguments.
	Array<uint32_t> arguments;
	const uint32_t count;
};

// bit casts between floats and integers of one width
uint32_t Compiler::parse_bit_cast(const BuiltinCall &call) {
	CoreCall c(*this, call);
	for (const BitCast &cast : casts) {
		if (call.name != cast.name) continue;
		// The width test is a flag test. A 64-bit value given to floatBitsToInt fails it, and so
		// does a 32-bit one given to the double rows.
		if (c.count != 1 || !c.numeric(c.arguments[0]) || !(get_target_flags(c.arguments[0]) & cast.width)) c.unknown();
		uint32_t value = c.arguments[0];
		// an int where GLSL takes a uint, or the reverse, has the same bits
		if (cast.from_kind != TypeFloat) {
			if (c.kind_of(value) == TypeFloat) c.unknown();
			// Only the kind changes. For example, uintBitsToFloat on an i32 2-vector first makes
			// it a u32 2-vector, then bitcasts that.
			value = c.parser.convert(value, (get_target_flags(value) & ~uint32_t(TypeKindMask)) | cast.from_kind);
		} else if (c.kind_of(value) != TypeFloat) {
			c.unknown();
		}
		// For example, doubleBitsToInt64 on a double 2-vector gives an i64 2-vector.
		uint32_t type = c.shaped(value, cast.to_kind, cast.width);
		return add_unary_operation(call.function, Spirv::OpBitcast, type, value);
	}
	// Reached only for a name that is in no row.
	c.unknown();
}

uint32_t Compiler::parse_mod(const BuiltinCall &call) {
	CoreCall c(*this, call);
	if (c.count != 2) c.unknown();
	uint32_t a = c.arguments[0];
	uint32_t b = c.arguments[1];
	uint32_t type = c.pair(a, b);
	uint32_t kind = get_target_flags(type) & TypeKindMask;
	// The opcode follows the kind of the paired type: float gives FMod, uint UMod, int SMod. A
	// bool pair gives 0 and is reported as unknown. For example, mod(ivec2, -3) emits OpSMod on an
	// i32 2-vector.
	uint32_t opcode = kind == TypeFloat ? Spirv::OpFMod : kind == TypeUint ? Spirv::OpUMod : kind == TypeInt ? Spirv::OpSMod : 0u;
	if (opcode == 0) c.unknown();
	return add_binary_operation(call.function, opcode, type, a, b);
}

uint32_t Compiler::parse_dot(const BuiltinCall &call) {
	CoreCall c(*this, call);
	if (c.count != 2) c.unknown();
	uint32_t a = c.arguments[0];
	uint32_t b = c.arguments[1];
	uint32_t type = c.pair(a, b);
	// Integer arguments were already made floats by the constructor, so only bools and 64-bit
	// integers reach this rejection.
	if ((get_target_flags(type) & TypeKindMask) != TypeFloat) c.unknown();
	// OpDot takes vectors: the product of scalars is their product
	if (get_target_components(a) == 1) return add_binary_operation(call.function, Spirv::OpFMul, type, a, b);
	uint32_t flags = get_target_flags(type);
	// Clearing the vector bits and setting TypeScalar gives the component type: an f32 3-vector
	// gives f32.
	uint32_t scalar = add_type((flags & ~uint32_t(TypeVectorMask | TypeScalar)) | TypeScalar);
	const Value *x = constants.get(a);
	const Value *y = constants.get(b);
	// When both operands are constants, the dot product is folded. A reduction with no components
	// falls back to emitting OpDot.
	if (x != nullptr && y != nullptr) {
		Value value = x->reduction(*y, Spirv::OpDot, 0);
		if (value.count > 0) return add_constant(get_target_type_name(scalar), value);
	}
	return c.emit(Spirv::OpDot, scalar, {a, b});
}

// the component-wise comparisons
uint32_t Compiler::parse_relation(const BuiltinCall &call) {
	CoreCall c(*this, call);
	for (const Relation &relation : relations) {
		if (call.name != relation.name) continue;
		if (c.count != 2) c.unknown();
		uint32_t a = c.arguments[0];
		uint32_t b = c.arguments[1];
		uint32_t kind_a = c.kind_of(a);
		uint32_t type = ~0u;
		// Bools are not paired. Both must already have the same type, so equal(bvec2, true) is
		// unknown.
		if (kind_a == TypeBool) {
			if (c.kind_of(b) != TypeBool || get_target_type(a) != get_target_type(b)) c.unknown();
			type = get_target_type(a);
		} else {
			type = c.pair(a, b);
		}
		uint32_t kind = get_target_flags(type) & TypeKindMask;
		// Chooses the table column. Float, int and uint take their own columns, and anything else
		// takes the bool column.
		uint32_t opcode = kind == TypeFloat ? relation.floating : kind == TypeInt ? relation.signed_integer : kind == TypeUint ? relation.unsigned_integer
			: relation.boolean;
		if (opcode == 0) c.unknown();
		// The result has a's shape with the bool kind. After pairing, a holds the wider type, so
		// lessThan(vec3, 1.0) yields a b32 3-vector.
		return add_binary_operation(call.function, opcode, c.shaped(a, TypeBool, Type32), a, b);
	}
	c.unknown();
}

// any, all and not of bool vectors
uint32_t Compiler::parse_bool_vector(const BuiltinCall &call) {
	CoreCall c(*this, call);
	const String &name = call.name;
	const Array<uint32_t> &arguments = c.arguments;
	// The single argument must be a bool scalar or vector that is not inside a structure or
	// runtime array.
	if (c.count != 1 || c.kind_of(arguments[0]) != TypeBool || (get_target_flags(arguments[0]) & (TypeStructure | TypeRuntimeArray))) c.unknown();
	if (name == "not") return add_unary_operation(call.function, Spirv::OpLogicalNot, get_target_type(arguments[0]), arguments[0]);
	// of one bool, the bool itself
	if (get_target_components(arguments[0]) == 1) return arguments[0];
	// A constant vector is folded. For example, bvec3(true, false, true) gives any 1 and all 0, as
	// a b32 constant.
	if (const Value *value = constants.get(arguments[0])) {
		bool all = true;
		bool any = false;
		for (uint32_t i = 0; i < value->count; i++) {
			all = all && value->get_bool(i);
			any = any || value->get_bool(i);
		}
		return add_constant("b32", (name == "any" ? any : all) ? 1 : 0);
	}
	return c.emit(name == "any" ? Spirv::OpAny : Spirv::OpAll, add_type("b32"), {arguments[0]});
}

// isnan and isinf: one bool for each component
uint32_t Compiler::parse_float_class(const BuiltinCall &call) {
	CoreCall c(*this, call);
	if (c.count != 1 || !c.numeric(c.arguments[0]) || c.kind_of(c.arguments[0]) != TypeFloat) c.unknown();
	// The result holds one bool for each component of the argument. Integer arguments reached here
	// already converted to float by the constructor.
	return c.emit(call.name == "isnan" ? Spirv::OpIsNan : Spirv::OpIsInf, c.shaped(c.arguments[0], TypeBool, Type32), {c.arguments[0]});
}

uint32_t Compiler::parse_bit_field(const BuiltinCall &call) {
	CoreCall c(*this, call);
	const String &name = call.name;
	const Array<uint32_t> &arguments = c.arguments;
	// The base value and the insert value must be 32-bit int or uint, as a scalar or a vector.
	auto integer = [&](uint32_t id) {
		if (!c.numeric(id) || (c.kind_of(id) != TypeInt && c.kind_of(id) != TypeUint) || !(get_target_flags(id) & Type32)) c.unknown();
	};
	// Offsets and counts must be scalars, not float and not bool. They are given to the
	// instruction as i32, whatever their own signedness.
	auto scalar_int = [&](uint32_t id) {
		if (!c.numeric(id) || get_target_components(id) != 1 || c.kind_of(id) == TypeFloat || c.kind_of(id) == TypeBool) c.unknown();
		return c.parser.convert(id, TypeScalar | TypeInt | Type32);
	};
	if (name == "bitfieldInsert") {
		if (c.count != 4) c.unknown();
		integer(arguments[0]);
		uint32_t type = get_target_type(arguments[0]);
		// The inserted value is fitted to the base's type, so the result has the base's type.
		uint32_t insert = c.parser.fit(arguments[1], type);
		return c.emit(Spirv::OpBitFieldInsert, type, {arguments[0], insert, scalar_int(arguments[2]), scalar_int(arguments[3])});
	}
	if (name == "bitfieldExtract") {
		if (c.count != 3) c.unknown();
		integer(arguments[0]);
		uint32_t type = get_target_type(arguments[0]);
		// The base's kind chooses the instruction: an int base is sign-extended, a uint base
		// zero-extended.
		return c.emit(c.kind_of(arguments[0]) == TypeInt ? Spirv::OpBitFieldSExtract : Spirv::OpBitFieldUExtract, type, {arguments[0], scalar_int(arguments[1]), scalar_int(arguments[2])});
	}
	// All the other bit-field names take exactly one argument. A name that is neither reverse nor
	// count ends as unknown.
	if (c.count != 1) c.unknown();
	integer(arguments[0]);
	if (name == "bitfieldReverse") return c.emit(Spirv::OpBitReverse, get_target_type(arguments[0]), {arguments[0]});
	// The count is always signed. For example, bitCount on a u32 2-vector gives an i32 2-vector.
	if (name == "bitCount") return c.emit(Spirv::OpBitCount, c.shaped(arguments[0], TypeInt, Type32), {arguments[0]});
	c.unknown();
}

uint32_t Compiler::parse_derivative(const BuiltinCall &call) {
	CoreCall c(*this, call);
	for (const Derivative &derivative : derivatives) {
		if (call.name != derivative.name) continue;
		// Only 32-bit float scalars or vectors are accepted. Integer arguments were already made
		// floats by the constructor.
		if (c.count != 1 || !c.numeric(c.arguments[0]) || c.kind_of(c.arguments[0]) != TypeFloat || !(get_target_flags(c.arguments[0]) & Type32)) c.unknown();
		// derivatives need the neighbours of a fragment
		if (execution_model != Spirv::ModelFragment) throwError("%s function is not valid in this stage\n", call.name.get());
		// The capabilities are a set, so repeated calls add it once.
		if (derivative.control) capabilities.insert(Spirv::CapabilityDerivativeControl);
		return c.emit(derivative.instruction, get_target_type(c.arguments[0]), {c.arguments[0]});
	}
	c.unknown();
}

uint32_t Compiler::parse_outer_product(const BuiltinCall &call) {
	CoreCall c(*this, call);
	if (c.count != 2) c.unknown();
	uint32_t column = c.arguments[0];
	uint32_t row = c.arguments[1];
	if (!c.numeric(column) || !c.numeric(row) || c.kind_of(column) != TypeFloat || c.kind_of(row) != TypeFloat || get_target_components(column) < 2 ||
		get_target_components(row) < 2) {
		c.unknown();
	}
	// of a float and a double vector, a double matrix
	uint32_t width = ((get_target_flags(column) | get_target_flags(row)) & Type64) ? Type64 : (get_target_flags(column) & TypeWidthMask);
	column = c.parser.convert(column, (get_target_flags(column) & ~uint32_t(TypeWidthMask)) | width);
	row = c.parser.convert(row, (get_target_flags(row) & ~uint32_t(TypeWidthMask)) | width);
	// The row's size gives the number of columns: outerProduct(vec3, vec2) gives 2 columns of
	// 3-vectors.
	uint32_t columns = get_target_components(row);
	uint32_t type = add_type(get_target_flags(column) | ((columns - 1) << 11));
	return c.emit(Spirv::OpOuterProduct, type, {column, row});
}

uint32_t Compiler::parse_transpose(const BuiltinCall &call) {
	CoreCall c(*this, call);
	uint32_t flags = c.count == 1 ? get_target_flags(c.arguments[0]) : 0;
	if (c.count != 1 || !(flags & TypeMatrixMask) || (flags & (TypeStructure | TypeRuntimeArray))) c.unknown();
	uint32_t rows = get_vector_size(flags);
	uint32_t columns = get_column_count(flags);
	// Swaps the two sizes: the old column count becomes the vector size and the old vector size
	// becomes the column count. For example, 3 columns of 2-vectors become 2 columns of 3-vectors.
	uint32_t type = add_type((flags & ~uint32_t(TypeVectorMask | TypeMatrixMask)) | ((columns - 1) << 9) | ((rows - 1) << 11));
	return c.emit(Spirv::OpTranspose, type, {c.arguments[0]});
}

// a combined sampler of a texture and a sampler
uint32_t Compiler::parse_combined_sampler(const BuiltinCall &call) {
	// No CoreCall is made here, so the arguments are used unconverted. operands[0] carries the
	// texture's variable, which add_combined_sampler needs.
	if (call.arguments.size() != 2) unknown_internal(call);
	return add_combined_sampler(call.name, call.operands[0], call.arguments[0], call.arguments[1], call.function);
}

uint32_t Compiler::parse_acceleration_structure(const BuiltinCall &call) {
	CoreCall c(*this, call);
	if (c.count != 1 || !c.numeric(c.arguments[0])) c.unknown();
	uint32_t flags = get_target_flags(c.arguments[0]);
	uint32_t value = c.arguments[0];
	// a 64-bit address, or two 32-bit words of one
	bool address = (flags & Type64) && get_target_components(value) == 1 && c.kind_of(value) == TypeUint;
	bool words = (flags & Type32) && get_target_components(value) == 2 && c.kind_of(value) == TypeUint;
	if (!address && !words) c.unknown();
	return c.emit(Spirv::OpConvertUToAccelerationStructure, add_type("accelerationStructure"), {value});
}

// task and mesh output
uint32_t Compiler::parse_mesh_output(const BuiltinCall &call) {
	CoreCall c(*this, call);
	bool task = call.name == "EmitMeshTasksEXT";
	// The call must take the right count for its name, and each name is accepted in one execution
	// model only.
	if (c.count != (task ? 3u : 2u) || execution_model != (task ? 5364u : 5365u)) c.unknown();
	Array<uint32_t> words;
	for (uint32_t i = 0; i < c.count; i++) {
		// Each count must be a non-float scalar. It is converted to a u32 word.
		if (!c.numeric(c.arguments[i]) || get_target_components(c.arguments[i]) != 1 || c.kind_of(c.arguments[i]) == TypeFloat) c.unknown();
		words.append(c.parser.convert(c.arguments[i], TypeScalar | TypeUint | Type32));
	}
	if (task) {
		// the payload the mesh shaders receive
		for (auto it = global_scope.variables.begin(); it; ++it) {
			const Variable &variable = variables[it->value];
			if (variable.storage == Spirv::StorageTaskPayloadWorkgroup && variable.structure == ~0u) {
				words.append(variable.id);
				break;
			}
		}
	}
	add_function_opcode(call.function, task ? Spirv::OpEmitMeshTasks : Spirv::OpSetMeshOutputs, {}, words);
	// ~0u means the call yields no value.
	return ~0u;
}

// the payload or callable data that a ray-tracing call names by its location
uint32_t Compiler::get_located_variable(const BuiltinCall &call, uint32_t argument, uint32_t storage, uint32_t incoming) {
	const String &name = call.name;
	const Value *value = constants.get(argument);
	uint32_t location_flags = get_target_flags(argument);
	// The location must be a constant int or uint scalar. Anything computed at run time is an
	// error.
	if (value == nullptr || get_target_components(argument) != 1 || !(location_flags & (TypeInt | TypeUint))) throwError("unknown reference for %s\n", name.get());
	uint32_t location = uint32_t(value->get_u64(0));
	// every record: an anonymous block's is found by no name
	uint32_t found = ~0u;
	for (uint32_t i = 0; i < variables.size(); i++) {
		const Variable &variable = variables[i];
		const uint32_t *decoration = variable.decorations.get(Spirv::DecorationLocation);
		// Both the outgoing and the incoming storage are searched, so a hit shader may pass its
		// own incoming payload on. Members are skipped.
		if ((variable.storage == storage || variable.storage == incoming) && variable.structure == ~0u && decoration != nullptr && *decoration == location) {
			if (found != ~0u) throwError("two variables at location %u for %s\n", location, name.get());
			found = i;
		}
	}
	if (found == ~0u) throwError("unknown reference for %s\n", name.get());
	// Marked as used, because the variable is reached only through this call and never by its
	// name.
	variables[found].used = true;
	return variables[found].id;
}

// ray tracing: the payload and callable data are variables named by their location
uint32_t Compiler::parse_ray_tracing(const BuiltinCall &call) {
	CoreCall c(*this, call);
	const String &name = call.name;
	const Array<uint32_t> &arguments = c.arguments;
	const uint32_t m = execution_model;
	if (name == "traceRayEXT") {
		// Eleven arguments, and a caller that may trace rays.
		if (c.count != 11 || !is_tracing_caller(m)) c.unknown();
		if (!(get_target_flags(arguments[0]) & TypeAccelerationStructure)) c.unknown();
		Array<uint32_t> words;
		words.append(arguments[0]);
		// The words are the structure, five u32 scalars, then a 3-vector, a float, a 3-vector and
		// a float, all 32-bit. The payload's id comes last.
		for (uint32_t i = 1; i <= 5; i++) words.append(c.as_uint(arguments[i]));
		words.append(c.as_float(arguments[6], 3));
		words.append(c.as_float(arguments[7], 1));
		words.append(c.as_float(arguments[8], 3));
		words.append(c.as_float(arguments[9], 1));
		words.append(get_located_variable(call, arguments[10], Spirv::StorageRayPayload, Spirv::StorageIncomingRayPayload));
		add_function_opcode(call.function, Spirv::OpTraceRay, {}, words);
		return ~0u;
	}
	if (name == "executeCallableEXT") {
		// callable shaders call others too
		if (c.count != 2 || !(is_tracing_caller(m) || m == Spirv::ModelCallable)) c.unknown();
		add_function_opcode(call.function, Spirv::OpExecuteCallable,
			{c.as_uint(arguments[0]), get_located_variable(call, arguments[1], Spirv::StorageCallableData, Spirv::StorageIncomingCallableData)});
		return ~0u;
	}
	if (name == "ignoreIntersectionEXT" || name == "terminateRayEXT") {
		// These two take no arguments and are accepted only in any-hit shaders.
		if (c.count != 0 || m != Spirv::ModelAnyHit) c.unknown();
		add_function_opcode(call.function, name == "ignoreIntersectionEXT" ? Spirv::OpIgnoreIntersection : Spirv::OpTerminateRay, {});
		return ~0u;
	}
	// Every other routed name is reportIntersectionEXT, which is accepted only in intersection
	// shaders and yields a b32.
	if (c.count != 2 || m != Spirv::ModelIntersection) c.unknown();
	return c.emit(Spirv::OpReportIntersection, add_type("b32"), {c.as_float(arguments[0], 1), c.as_uint(arguments[1])});
}

// ray queries: the query object first
uint32_t Compiler::parse_ray_query(const BuiltinCall &call) {
	CoreCall c(*this, call);
	const String &name = call.name;
	const Array<uint32_t> &arguments = c.arguments;
	const QueryRow *found = nullptr;
	for (const QueryRow &candidate : query_rows) {
		if (name == candidate.name) {
			found = &candidate;
			break;
		}
	}
	const QueryRow &row = *found;
	if (c.count != row.arguments) c.unknown();
	const Expressions::Operand &query = call.operands[0];
	// The instruction is given the query's pointer, not a loaded value. A query argument with no
	// pointer is rejected.
	if (query.pointer == ~0u || !(get_target_flags(arguments[0]) & TypeRayQuery)) throwError("first argument of %s is not a ray query\n", name.get());
	capabilities.insert(Spirv::CapabilityRayQuery);
	Array<uint32_t> words;
	words.append(query.pointer);
	// The words after the query are the acceleration structure, two u32 scalars, a 3-vector, a
	// float, a 3-vector and a float.
	if (row.instruction == Spirv::OpRayQueryInitialize) {
		if (!(get_target_flags(arguments[1]) & TypeAccelerationStructure)) c.unknown();
		words.append(arguments[1]);
		words.append(c.as_uint(arguments[2]));
		words.append(c.as_uint(arguments[3]));
		words.append(c.as_float(arguments[4], 3));
		words.append(c.as_float(arguments[5], 1));
		words.append(c.as_float(arguments[6], 3));
		words.append(c.as_float(arguments[7], 1));
	} else if (row.instruction == Spirv::OpRayQueryGenerateIntersection) {
		words.append(c.as_float(arguments[1], 1));
	} else if (c.count == 2) {
		// candidate (false) or committed (true): a constant
		const Value *value = constants.get(arguments[1]);
		if (value == nullptr || c.kind_of(arguments[1]) != TypeBool || get_target_components(arguments[1]) != 1) {
			throwError("invalid committed argument of %s function\n", name.get());
		}
		words.append(add_constant("i32", value->get_u64(0) != 0 ? 1u : 0u));
	}
	// Rows with an empty result string emit a statement and yield ~0u.
	if (row.result[0] == '\0') {
		add_function_opcode(call.function, row.instruction, {}, words);
		return ~0u;
	}
	// The row's string names the result type. For example, f32v3m4 for the two transform matrices.
	uint32_t type = add_type(row.result);
	uint32_t id = next_id++;
	add_function_opcode(call.function, row.instruction, {type, id}, words);
	add_target(id, type);
	return id;
}

} // namespace Vexa

namespace Vexa {

uint32_t Compiler::add_combined_sampler(const String &name, const Expressions::Operand &texture_operand, uint32_t texture, uint32_t sampler,
	Function &function) {
	// Every failure is reported as an unknown function taking two arguments.
	auto unknown = [&]() { throwError("unknown internal function %s with %u arguments\n", name.get(), 2u); };
	uint32_t texture_flags = get_target_flags(texture);
	// The texture must be a texture that is not already combined with a sampler, and the sampler
	// must be a sampler.
	if (!(texture_flags & TypeTexture) || (texture_flags & TypeSampled) || !(get_target_flags(sampler) & TypeSampler)) unknown();
	// The texture must come from a variable, because its declared type name decides the result.
	if (texture_operand.variable == ~0u) unknown();
	const char *const *glsl = glsl_types.get(name);
	const String internal_name = glsl != nullptr ? *glsl : name;
	const String *internal = &internal_name;
	if (!internal->startsWith("sampler")) unknown();
	// the texture's own image type (its kind too); the call adds no more
	// than the depth compare
	String texture_name = variables[texture_operand.variable].type;
	// Removes the first Shadow, which is six characters long.
	auto without_shadow = [](const String &text) {
		uint32_t at = text.find("Shadow");
		return at == ~0u ? text : text.substr(0, at) + text.substr(at + 6);
	};
	bool shadow = internal->find("Shadow") != ~0u;
	// The part after sampler must equal the part after texture once any Shadow is cut from both.
	// For example, the names sampler2DShadow and texture2D both give 2D.
	if (!texture_name.startsWith("texture") || String("texture") + without_shadow(*internal).substr(7) != without_shadow(texture_name)) unknown();
	// The result type is built from the texture's name, so the sampled type follows the texture
	// rather than the call.
	uint32_t type = add_type(String("sampler") + texture_name.substr(7));
	uint32_t id = next_id++;
	add_function_opcode(function, Spirv::OpSampledImage, {type, id, texture, sampler});
	// The depth compare is recorded in the target's flags, not in the type. Shadow and plain
	// combinations of one texture therefore share a type.
	set_target(id, type, get_target_flags(type) | (shadow ? uint32_t(TypeImageShadow) : 0u), ~0u);
	// If either input is non-uniform, the combined result is non-uniform too.
	if (is_non_uniform(texture) || is_non_uniform(sampler)) set_non_uniform(id);
	return id;
}

} // namespace Vexa
