// The layout of the GLSL-like text that every output inherits where it does
// not override a slot: the whole text, the global declarations, declarations
// of variables and structures, type names, and the function definitions whose
// bodies the statement renderer (ShaderSpirvBlocks.cpp) writes. The bracketed
// attribute lists of the `-d` listing are the listing backend's own
// (backends/ShaderSpirvListing.cpp).
//
// The output fails as a whole when any slot met something it could not
// render: every such case is logged through `log_error` (what the module asks
// and the listing has no text for) or `log_internal_error` (a fault of the
// renderer), which `get_source` counts, so that a listing is never printed
// with a hole in it.
#include "shader/ShaderSpirv.h"
#include "shader/ShaderSpirvNumbers.h"

#include "core/Log.h"

#include <cstdarg>
#include <cstring>

namespace Vexa {

using namespace Spirv;

// Packs the variadic arguments into a va_list for log_spirv_error_v, which increments the shared
// `errors` counter that get_source compares before and after preparation and checks at the end.
void ShaderSpirv::log_error(const char *format, ...) const {
	va_list args;
	va_start(args, format);
	log_spirv_error_v(errors, format, args);
	va_end(args);
}

// Works like log_error but also passes the name of the failing operation to
// log_spirv_internal_error_v; it counts into the same `errors` counter.
void ShaderSpirv::log_internal_error(const char *operation, const char *format, ...) const {
	va_list args;
	va_start(args, format);
	log_spirv_internal_error_v(errors, operation, format, args);
	va_end(args);
}

// Runs in a fixed order: preparation, output check, stage hooks, then rendering, with the body
// parts rendered before the prologue and epilogue. The result is true only when `errors` is still
// zero at the end, so `out` may hold text even when false is returned.
bool ShaderSpirv::get_source(String &out) {
	// The work bound is reset for each call, so the limit applies to one rendering and not to the
	// life of the object.
	bounds.work = 0;
	out.clear();
	// `errors` is not reset, so errors counted before this call still make the final result false.
	// The snapshot only serves to stop early when preparation itself logged something.
	uint32_t logged = errors;
	prepare_context();
	// When the check fails or preparation logged an error, the call returns with `out` still empty
	// and renders nothing.
	if (!check_output() || errors != logged) return false;
	prepare_output();
	// the body first: what it renders says what the prologue needs
	String declarations = get_stage_declarations();
	String globals = get_globals();
	String functions = get_functions();
	// Helpers are rendered after the function text but are placed before it in the final text.
	String helpers = get_helpers();
	// Final order: prologue, stage declarations, globals, helpers, functions, epilogue.
	StringStack<64> text(get_prologue());
	text.append(declarations);
	text.append(globals);
	text.append(helpers);
	text.append(functions);
	text.append(get_epilogue());
	out = String(static_cast<StringStack<64> &&>(text));
	// Only the excess is summarised here. For example, 70 errors with a limit of 50 prints "20
	// more errors".
	if (errors > MaxLoggedErrors) Log::printf(Log::Error, "ShaderSpirv::get_source(): %u more errors\n", errors - MaxLoggedErrors);
	// an error of `load` (a built-in without a name) counts as well
	return errors == 0;
}

// The default accepts every module. An output that overrides it to return false makes get_source
// fail before any text is rendered.
bool ShaderSpirv::check_output() {
	return true;
}

// The default does nothing. It runs only after check_output passed and nothing was logged.
void ShaderSpirv::prepare_output() {
}

String ShaderSpirv::get_stage_declarations() {
	return String();
}

String ShaderSpirv::get_helpers() {
	return get_helper_definitions();
}

String ShaderSpirv::get_prologue() {
	return String();
}

String ShaderSpirv::get_epilogue() {
	return String();
}

// The default semantic is empty. Its text is appended after names in declarations, structure heads
// and function headers.
String ShaderSpirv::get_semantic(uint32_t, const Record *) {
	return String();
}

// The name is built from the words of an OpTypeImage: sampled type [2], Dim [3], Depth [4],
// Arrayed [5], MS [6]. For example, an unsigned 32-bit sampled type, Dim2D and Arrayed 1 with kind
// "texture" gives "utexture2DArray".
String ShaderSpirv::get_image_type_name(const Iterator &type, const char *kind) {
	StringStack<64> ret;
	// Integer sampled types get an 'i' or 'u' prefix from their signedness word. Float sampled
	// types get no prefix.
	Iterator sampled = get_target_type(type[2]);
	if (sampled.get_opcode() == OpTypeInt) ret.append(sampled[3] ? 'i' : 'u');
	ret.append(kind);
	// Dimensions other than these four add nothing, so the name then ends with the kind alone.
	switch (type[3]) {
		case Dim2D: ret.append("2D"); break;
		case Dim3D: ret.append("3D"); break;
		case DimCube: ret.append("Cube"); break;
		case DimBuffer: ret.append("Buffer"); break;
	}
	// Each flag is appended when its word is nonzero, in the order Array, Shadow, MS.
	if (type[5]) ret.append("Array");
	if (type[4]) ret.append("Shadow");
	if (type[6]) ret.append("MS");
	return String(static_cast<StringStack<64> &&>(ret));
}

// A sampled image is spelled as a sampler of its image. For example, a float Cube image with
// Sampled 1 gives "samplerCube". Anything that is no sampled image falls back to the plain type
// name.
String ShaderSpirv::get_sampled_image_type(uint32_t id) {
	Iterator type = get_target_type(id);
	if (type.get_opcode() != OpTypeSampledImage) return get_type(id, nullptr);
	// a sampled image combines as a sampler; an image of no known use keeps its name
	Iterator image = get_target_type(type[2]);
	// Only an image whose Sampled word is 1 gets the sampler spelling. Any other image keeps the
	// name get_type gives it.
	if (image.get_opcode() != OpTypeImage || image[7] != 1) return get_type(type[2], nullptr);
	return get_image_type_name(image, "sampler");
}

// Returns only the type name; array sizes are left to get_declaration and the other callers.
String ShaderSpirv::get_type(uint32_t id, const Record *record) {
	Iterator type = get_target_type(id);
	if (type.is_end()) {
		// an id that exists but has no type is as unknown as its opcode
		Iterator it = find_target(id);
		if (!it.is_end()) log_error("ShaderSpirv::get_type(): unknown opcode %u\n", static_cast<uint32_t>(it.get_opcode()));
		return String();
	}
	// The guard bounds the recursion through component and element types. When entering fails, the
	// name is empty.
	DepthGuard guard(*this);
	if (!guard.enter("ShaderSpirv::get_type()", id)) return String();
	int32_t op = type.get_opcode();
	switch (op) {
		case OpTypeVoid:
			return String("void");
		case OpTypeBool:
			return String("b32");
		case OpTypeInt:
			// The width follows the signedness letter. For example, a signed 32-bit int gives
			// "i32" and an unsigned 16-bit int gives "u16".
			return String::format(type[3] ? "i%u" : "u%u", type[2]);
		case OpTypeFloat:
			return String::format("f%u", type[2]);
		case OpTypeVector: {
			// The component type is followed by 'v' and the component count. For example, four
			// 32-bit floats give "f32v4".
			StringStack<64> ret(get_type(type[2], nullptr));
			ret.append('v');
			ret.appendu32(type[3]);
			return String(static_cast<StringStack<64> &&>(ret));
		}
		case OpTypeMatrix: {
			// The column type is followed by 'm' and the column count. For example, four f32v4
			// columns give "f32v4m4".
			StringStack<64> ret(get_type(type[2], nullptr));
			ret.append('m');
			ret.appendu32(type[3]);
			return String(static_cast<StringStack<64> &&>(ret));
		}
		case OpTypeImage:
			return get_image_type_name(type, type[7] == 1 ? "texture" : "image");
		case OpTypeSampler:
			// A sampler id listed in depth_samplers is spelled as a shadow sampler.
			return String(depth_samplers.get(id) ? "samplerShadow" : "sampler");
		case OpTypeSampledImage:
			return get_sampled_image_type(id);
		// An array is named by its element type only; the caller appends the size suffix.
		case OpTypeArray:
		case OpTypeRuntimeArray:
			return get_type(type[2], nullptr);
		case OpTypeStruct:
			return get_structure_name(type[1], record);
		case OpTypeRayQuery:
			return String("rayQueryEXT");
		case OpTypeAccelerationStructure:
			return String("accelerationStructureEXT");
	}
	log_error("ShaderSpirv::get_type(): unknown opcode %u\n", static_cast<uint32_t>(op));
	return String();
}

String ShaderSpirv::get_storage(uint32_t, const Record *) {
	return String();
}

// The record supplies the name, storage and semantic. Recursing with the same record lets an array
// of a block or structure print under the variable's own name.
String ShaderSpirv::get_declaration(uint32_t id, const Record *record) {
	// An id beyond the records has no declaration. The get_target result is discarded and the text
	// is empty.
	if (id >= records.size()) {
		get_target(id);
		return String();
	}
	// the record decides the name and the storage through every level of an
	// array; without one it is the id's own
	if (record == nullptr) record = &records[id];
	Iterator type = get_target_type(id);
	if (type.is_end()) {
		Iterator it = find_target(id);
		if (!it.is_end()) log_error("ShaderSpirv::get_declaration(): unknown opcode %u\n", static_cast<uint32_t>(it.get_opcode()));
		return String();
	}
	DepthGuard guard(*this);
	if (!guard.enter("ShaderSpirv::get_declaration()", id)) return String();
	int32_t op = type.get_opcode();
	// Only one level of array is accepted. An array whose element is again an array is logged as
	// unknown.
	if (is_array_opcode(op)) {
		Iterator element = type;
		element = get_element_type(element);
		if (element.is_end() || is_array_opcode(element.get_opcode())) {
			log_error("ShaderSpirv::get_declaration(): unknown opcode %u\n", static_cast<uint32_t>(op));
			return String();
		}
		StringStack<64> ret(get_declaration(element[1], record));
		// The unsized form applies only to the id's own record, so members and nested calls keep
		// their sizes. It writes "[]" and then the suffix of the element type id instead of the
		// array's own suffix.
		if (policy->unsized_patch_vertex_arrays && record == &records[id] && is_patch_vertex_array(id)) {
			ret.append("[]");
			ret.append(get_array_suffix(type[2]));
		} else {
			ret.append(get_array_suffix(type[1]));
		}
		return String(static_cast<StringStack<64> &&>(ret));
	}
	// Structures are either written with their body here, or fall through to the plain "storage
	// type name" form further down.
	if (op == OpTypeStruct) {
		uint32_t structure = type[1];
		const Record &own = records[id];
		String name = get_structure_name(structure, record);
		// Function and Workgroup variables of a structure only name it, with no body.
		if (own.storage == StorageFunction || own.storage == StorageWorkgroup) {
			StringStack<64> ret(get_storage(id, record));
			ret.append(name);
			ret.append(' ');
			ret.append(record->name);
			ret.append(get_semantic(id, record));
			return String(static_cast<StringStack<64> &&>(ret));
		}
		// `same` holds when the record being declared carries the variable's own name. `interface`
		// holds when either record has one of the four block-like storage classes.
		bool same = record->name == own.name;
		auto body_class = [](uint32_t storage) { return storage == StorageUniform || storage == StorageStorageBuffer || storage == StorageInput || storage == StorageOutput; };
		bool interface = body_class(own.storage) || body_class(record->storage);
		// A structure that `globals` declares (one that is no block) has its
		// body there, declared with its own record; its variables and their
		// arrays only name it, whatever their storage class. A block has its
		// body where a variable of it is declared.
		const Map<uint32_t, uint32_t> &decorations = records[structure].decorations;
		// A structure counts as a block when it carries either the Block or the BufferBlock
		// decoration.
		bool block = decorations.find(DecorationBlock) || decorations.find(DecorationBufferBlock);
		bool itself = id == structure && record == &records[structure];
		// The body is written for the structure type itself, as get_globals asks for it, or for a
		// block variable. A non-block variable falls through to the plain form below.
		if (itself || (block && (same || interface))) {
			StringStack<64> ret(get_storage(structure, record));
			// The "struct " keyword is written only for a body that is not an interface block.
			if (same && !interface) ret.append("struct ");
			ret.append(name);
			ret.append(get_semantic(structure, record));
			ret.append(" {\n");
			// Members are bounded both by the member records and by the words of the type, so a
			// mismatch between the two drops the extra members instead of reading past either.
			// Members whose declaration is empty are skipped.
			uint32_t count = (structure < members.size()) ? members[structure].size() : 0;
			for (uint32_t k = 0; k < count && k + 2 < type.get_size(); k++) {
				String member = get_declaration(type[k + 2], &members[structure][k]);
				if (member.empty()) continue;
				ret.append('\t');
				ret.append(member);
				ret.append(";\n");
			}
			ret.append('}');
			// An instance name follows the closing brace only when it differs from the structure
			// name. For example, block "Params" in variable "params" gives "... } params".
			if (!record->name.empty() && record->name != name) {
				ret.append(' ');
				ret.append(record->name);
			}
			return String(static_cast<StringStack<64> &&>(ret));
		}
	}
	// This is the plain form of storage, type name, variable name and semantic, also used for
	// structures whose body is written elsewhere.
	if (is_type_opcode(op)) {
		StringStack<64> ret(get_storage(id, record));
		ret.append(get_type(id, record));
		ret.append(' ');
		ret.append(record->name);
		ret.append(get_semantic(id, record));
		return String(static_cast<StringStack<64> &&>(ret));
	}
	log_error("ShaderSpirv::get_declaration(): unknown opcode %u\n", static_cast<uint32_t>(op));
	return String();
}

// Every declaration ends with ";\n", and empty declarations are skipped.
String ShaderSpirv::get_globals() {
	StringStack<64> ret;
	// The lists are written in this order, so Private globals and structures come before
	// resources, inputs, outputs, payloads and shared variables.
	const Array<uint32_t> *lists[] = {&globals, &resources, &inputs, &outputs, &payloads, &shared};
	for (const Array<uint32_t> *list : lists) {
		for (uint32_t i = 0; i < list->size(); i++) {
			uint32_t id = (*list)[i];
			// `globals` holds the structure types among the Private variables
			bool structure = list == &globals && find_target(id).get_opcode() == OpTypeStruct;
			// Structure types go through get_structure_declaration, which passes no record, so
			// their own record makes get_declaration write the body.
			String declaration = structure ? get_structure_declaration(id) : get_variable_declaration(id);
			if (declaration.empty()) continue;
			ret.append(declaration);
			ret.append(";\n");
		}
	}
	return String(static_cast<StringStack<64> &&>(ret));
}

// Passing no record makes get_declaration use the structure's own record, which is the `itself`
// case that writes the body.
String ShaderSpirv::get_structure_declaration(uint32_t structure) {
	return get_declaration(structure, nullptr);
}

// Empty members produce no text at all. The caller's `close` is appended verbatim. For example,
// "Inputs" with close "};\n" gives "struct Inputs {\n<members>};\n".
String ShaderSpirv::get_member_structure(const char *name, const String &members, const char *close) {
	if (members.empty()) return String();
	StringStack<64> ret("struct ");
	ret.append(name);
	ret.append(" {\n");
	ret.append(members);
	ret.append(close);
	return String(static_cast<StringStack<64> &&>(ret));
}

String ShaderSpirv::get_variable_declaration(uint32_t variable) {
	String declaration = get_declaration(variable, nullptr);
	const uint32_t *value = initializers.get(variable);
	// Three conditions must hold before the initial value is written into the declaration: the
	// declaration is non-empty, an initializer exists, and the policy admits it. Every other
	// initializer is assigned at the start of the entry point by get_entry_initializers.
	if (declaration.empty() || value == nullptr || !is_initialized_in_declaration(variable)) return declaration;
	StringStack<64> ret(declaration);
	ret.append(" = ");
	ret.append(get_initializer(*value));
	return String(static_cast<StringStack<64> &&>(ret));
}

// The conditions are checked in order: the policy must allow it, the variable must have a record,
// it must be in Private storage, and it must not be a built-in, as a negative get_target_builtin
// shows.
bool ShaderSpirv::is_initialized_in_declaration(uint32_t variable) {
	if (!policy->initializes_private_globals) return false;
	return variable < records.size() && records[variable].storage == StoragePrivate && get_target_builtin(variable) < 0;
}

// Stops at the first initializer it cannot accept, logs it under the caller's name and returns
// false. Ids beyond the records are skipped.
bool ShaderSpirv::check_entry_initializers(const char *caller, uint32_t refused) {
	for (auto entry = initializers.begin(); entry != initializers.end(); ++entry) {
		uint32_t variable = entry->key;
		if (variable >= records.size()) continue;
		// Only Output and Private variables may carry an initializer here.
		bool known = find_target(variable).get_opcode() == OpVariable && (records[variable].storage == StorageOutput || records[variable].storage == StoragePrivate);
		// The `refused` flags narrow the accepted set further, per output.
		if (known && (refused & InitializerBuiltins)) known = !is_builtin_variable(variable);
		// Arrays are stripped first, so an array of blocks is refused like a single block, and so
		// is a block without an instance name.
		if (known && (refused & InitializerBlocks)) {
			Iterator type = get_element_type(get_target_type(variable));
			bool block = type.get_opcode() == OpTypeStruct && type[1] < records.size() &&
				(records[type[1]].decorations.find(DecorationBlock) || records[type[1]].decorations.find(DecorationBufferBlock));
			known = !block && !get_nameless_block(variable);
		}
		// When a variable is refused, the remaining initializers are not checked.
		if (!known) {
			log_error("%s: unknown initializer of %s\n", caller, records[variable].name.get());
			return false;
		}
	}
	return true;
}

// Emits one assignment per initializer that the declarations did not take, indented by `indent`
// tabs.
String ShaderSpirv::get_entry_initializers(uint32_t indent) {
	StringStack<64> ret;
	for (auto entry = initializers.begin(); entry != initializers.end(); ++entry) {
		uint32_t variable = entry->key;
		uint32_t value = entry->value;
		// Initializers already written into a declaration are skipped here.
		if (is_initialized_in_declaration(variable)) continue;
		String target = get_value(variable, false);
		// A variable with a value text gets the whole initializer in one assignment.
		if (!target.empty()) {
			append_assignment(ret, indent, target, get_initializer(value));
			continue;
		}
		// a block without an instance name: its members stand alone, each
		// given its part of the value
		Iterator type = get_target_type(variable);
		Iterator it = get_target(value);
		int32_t op = it.get_opcode();
		uint32_t structure = type[1];
		// A nameless block needs a structure type with member records and a null or composite
		// value. Anything else is logged, and the loop moves on so the other initializers are
		// still emitted.
		if (type.get_opcode() != OpTypeStruct || structure >= members.size() ||
			(op != OpConstantNull && op != OpConstantComposite && op != OpSpecConstantComposite)) {
			log_error("ShaderSpirv::get_entry_initializers(): unknown initializer of %u\n", variable);
			continue;
		}
		// Each member is bounded by both its member record and the type's words.
		for (uint32_t k = 0; k < members[structure].size() && k + 2 < type.get_size(); k++) {
			append_member_initializer(ret, indent, members[structure][k].name, type, it, k);
		}
	}
	return String(static_cast<StringStack<64> &&>(ret));
}

// For example, indent 1, target "x" and value "0" give "\tx = 0;\n".
void ShaderSpirv::append_assignment(String &out, uint32_t indent, const String &target, const String &value) {
	for (uint32_t i = 0; i < indent; i++) out.append('\t');
	out.append(target);
	out.append(" = ");
	out.append(value);
	out.append(";\n");
}

// A null value gives each member the null value of its own type word [member + 2]. A composite
// gives constituent word [member + 3]. A member without a constituent gets no assignment.
void ShaderSpirv::append_member_initializer(String &out, uint32_t indent, const String &target, const Iterator &type, const Iterator &value, uint32_t member) {
	if (value.get_opcode() == OpConstantNull) append_assignment(out, indent, target, get_null_value(type[member + 2]));
	else if (member + 3 < value.get_size()) append_assignment(out, indent, target, get_initializer(value[member + 3]));
}

// Builds the text of a constant that initializes a variable, recursing through composites under
// the depth guard. When the id cannot be found, the text is empty.
String ShaderSpirv::get_initializer(uint32_t value) {
	Iterator it = get_target(value);
	if (it.is_end()) return String();
	DepthGuard guard(*this);
	if (!guard.enter("ShaderSpirv::get_initializer()", value)) return String();
	// a constant that stands for a built-in (the work group size) reads as it
	if (value < records.size() && records[value].decorations.find(DecorationBuiltIn)) return records[value].name;
	// These are the constituents whose text this function spells itself: nulls, specialisation
	// constants and built-in constants.
	auto is_initializer_only = [&](uint32_t id) {
		int32_t op = find_target(id).get_opcode();
		return op == OpConstantNull || op == OpSpecConstantTrue || op == OpSpecConstantFalse || op == OpSpecConstant ||
			op == OpSpecConstantComposite || (id < records.size() && records[id].decorations.find(DecorationBuiltIn));
	};
	switch (it.get_opcode()) {
		case OpConstantNull:
			return get_null_value(it[1]);
		case OpSpecConstantTrue:
			return String("true");
		case OpSpecConstantFalse:
			return String("false");
		case OpSpecConstant:
			// the default value: the listing declares no specialisation constants
			return get_constant(it);
		case OpConstantComposite:
		case OpSpecConstantComposite: {
			// A plain composite whose constituents need none of the special spellings is left to
			// get_value.
			bool plain = it.get_opcode() == OpConstantComposite;
			for (uint32_t k = 3; plain && k < it.get_size(); k++) plain = !is_initializer_only(it[k]);
			// Otherwise the composite becomes a constructor of its type and array suffix with each
			// constituent rendered here. For example, an f32v2 with a null constituent gives
			// "f32v2(<null>, <other>)".
			if (plain) break;
			StringStack<64> ret(get_type(it[1], nullptr));
			ret.append(get_array_suffix(it[1]));
			ret.append('(');
			for (uint32_t k = 3; k < it.get_size(); k++) {
				if (k > 3) ret.append(", ");
				ret.append(get_initializer(it[k]));
			}
			ret.append(')');
			return String(static_cast<StringStack<64> &&>(ret));
		}
	}
	// Ordinary constants, plain composites and all other ids take their usual value text.
	return get_value(value, false);
}

// Looks the spelling up in the caller's tables by kind, width and signedness. Widths or table
// entries that are missing are logged and give empty text.
String ShaderSpirv::get_scalar_spelling(const Iterator &type, const ScalarNames &names, const char *caller) {
	int32_t op = type.get_opcode();
	if (op == OpTypeBool) return String(names.boolean);
	if (op != OpTypeInt && op != OpTypeFloat) {
		log_error("%s: unknown scalar type of opcode %u\n", caller, static_cast<uint32_t>(op));
		return String();
	}
	// the row of the width: 8, 16, 32, 64 bits
	uint32_t width = type[2];
	// For example, width 16 gives row 1 and width 24 gives row 4, which no table has.
	uint32_t row = (width == 8) ? 0 : (width == 16) ? 1 : (width == 32) ? 2 : (width == 64) ? 3 : 4;
	const char *name = nullptr;
	if (op == OpTypeInt && row < 4) name = names.integers[row][type[3] ? 1 : 0];
	// The float table starts at 16 bits, so an 8-bit float, at row 0, has no spelling.
	if (op == OpTypeFloat && row >= 1 && row < 4) name = names.floats[row - 1];
	if (name) return String(name);
	log_error("%s: unknown type of %u-bit %s\n", caller, width, (op == OpTypeInt) ? "integers" : "floats");
	return String();
}

// Bool gives "false". Any type other than int gives empty text, so floats need another path.
String ShaderSpirv::get_scalar_zero(const Iterator &type, const char *wide_signed, const char *wide_unsigned) {
	if (type.get_opcode() == OpTypeBool) return String("false");
	if (type.get_opcode() != OpTypeInt) return String();
	// Only 64-bit integers use the caller's spellings. Every other width writes "0" or "0u".
	if (type[2] == 64) return String(type[3] ? wide_signed : wide_unsigned);
	return String(type[3] ? "0" : "0u");
}

// Builds a zero value of the type by recursing through arrays and structures. Array and structure
// texts are capped and counted as work.
String ShaderSpirv::get_null_value(uint32_t type_id) {
	Iterator type = get_target_type(type_id);
	if (type.is_end()) return String();
	DepthGuard guard(*this);
	if (!guard.enter("ShaderSpirv::get_null_value()", type_id)) return String();
	// the longest text of one null value; its length counts as work as well
	constexpr uint32_t MaxNullText = 1u << 16;
	// Scalars and vectors return early, so only array and structure texts reach the work count
	// below.
	int32_t op = type.get_opcode();
	StringStack<64> ret;
	switch (op) {
		case OpTypeBool:
		case OpTypeInt:
			return get_scalar_zero(type, "0l", "0ul");
		case OpTypeFloat:
			return get_float_constant(type[1], type[2], 0);
		case OpTypeVector:
		case OpTypeMatrix: {
			// one zero for every component, which is all zero for a matrix too
			Iterator scalar = get_target_base_type(type[1]);
			// A vector or matrix gets a constructor with one scalar zero, for example
			// "f32v4(<zero>)".
			if (scalar.is_end()) return String();
			// `scalar[1]` is the base scalar type's id, whose zero is the single argument.
			ret.append(get_type(type[1], nullptr));
			ret.append('(');
			ret.append(get_null_value(scalar[1]));
			ret.append(')');
			return String(static_cast<StringStack<64> &&>(ret));
		}
		case OpTypeArray: {
			// The length must be an integer OpConstant. A 64-bit length is accepted only when its
			// high word is zero.
			Iterator length = find_target(type[3]);
			Iterator length_type = get_target_type(type[3]);
			if (length.get_opcode() != OpConstant || length_type.get_opcode() != OpTypeInt ||
				(length_type[2] == 64 && length[4] != 0)) {
				log_error("ShaderSpirv::get_null_value(): unknown array length %u\n", type[3]);
				return String();
			}
			uint32_t count = length[3];
			String element = get_null_value(type[2]);
			if (element.empty()) return String();
			// The size is estimated before building, with two characters per ", " separator, in
			// 64-bit arithmetic. For example, 20000 elements of "0u" estimate 80000, which exceeds
			// 65536.
			if (static_cast<uint64_t>(count) * (element.size() + 2) > MaxNullText) {
				log_error("ShaderSpirv::get_null_value(): unknown size of %u elements\n", count);
				return String();
			}
			ret.append(get_type(type[1], nullptr));
			ret.append(get_array_suffix(type[1]));
			ret.append('(');
			for (uint32_t i = 0; i < count; i++) {
				if (i) ret.append(", ");
				ret.append(element);
			}
			ret.append(')');
			break;
		}
		case OpTypeStruct: {
			ret.append(get_type(type[1], nullptr));
			ret.append('(');
			for (uint32_t k = 2; k < type.get_size(); k++) {
				if (k > 2) ret.append(", ");
				String member = get_null_value(type[k]);
				if (member.empty()) return String();
				ret.append(member);
				// Structures are checked after each member, since their members differ in length.
				if (ret.size() > MaxNullText) {
					log_error("ShaderSpirv::get_null_value(): unknown size of structure %s\n", records[type[1]].name.get());
					return String();
				}
			}
			ret.append(')');
			break;
		}
		default:
			log_error("ShaderSpirv::get_null_value(): unknown type opcode %u\n", static_cast<uint32_t>(op));
			return String();
	}
	// The text length counts toward the rendering's work bound.
	bounds.work += ret.size();
	return String(static_cast<StringStack<64> &&>(ret));
}

// Collects the pointer parameters that the body may read, so that get_parameter_declaration can
// write "inout" for them and "out" for the rest.
void ShaderSpirv::get_read_parameters(const Iterator &function, Set<uint32_t> &read) const {
	// anything but a plain store into it (a load, an access chain, an atomic,
	// a call, the source of a memory copy) may read what the caller passed in
	Set<uint32_t> pointers;
	// The first pass only sees the parameter list. It stops at the first label, and a zero-size
	// instruction ends the walk.
	for (Iterator it = function; !it.is_end() && it.get_size() != 0; it = it.advance(it.get_size())) {
		render_steps++;
		int32_t op = it.get_opcode();
		if (op == OpLabel || op == OpFunctionEnd) break;
		// Word 2 of OpFunctionParameter is the parameter's result id, and word 1 is its type.
		if (op == OpFunctionParameter && find_target(it[1]).get_opcode() == OpTypePointer) pointers.insert(it[2]);
	}
	if (pointers.size() == 0) return;
	// The second pass compares every operand word of the body with the pointer parameter ids, so
	// any word equal to one, literals included, marks it as read.
	for (Iterator it = function; !it.is_end() && it.get_size() != 0; it = it.advance(it.get_size())) {
		int32_t op = it.get_opcode();
		if (op == OpFunctionEnd) break;
		if (op == OpFunctionParameter) continue;
		// For OpStore and OpCopyMemory, word 1 is the target pointer and is skipped. A parameter
		// used as the stored value or the copy source still counts.
		uint32_t first = (op == OpStore || op == OpCopyMemory) ? 2 : 1;
		for (uint32_t k = first; k < it.get_size(); k++) {
			render_steps++;
			// Both passes count every step in render_steps.
			if (pointers.find(it[k])) read.insert(it[k]);
		}
	}
}

// The storage of the function id, with no record, is written before the return type.
String ShaderSpirv::get_function_prefix(uint32_t function) {
	return get_storage(function, nullptr);
}

// A pointer parameter named "x" gives "inout " when it is read, otherwise "out ", followed by its
// type name and " x".
String ShaderSpirv::get_parameter_declaration(uint32_t parameter, uint32_t type, bool pointer, bool read) {
	StringStack<64> ret;
	if (pointer) ret.append(read ? "inout " : "out ");
	ret.append(get_type(type, nullptr));
	ret.append(' ');
	ret.append(records[parameter].name);
	// The parameter's array size follows its name, as in a declaration.
	if (get_target_type(parameter).get_opcode() == OpTypeArray) ret.append(get_array_suffix(parameter));
	return String(static_cast<StringStack<64> &&>(ret));
}

// Non-pointers, and pointers into Function or Private storage, are accepted. Any other storage
// class is logged and refused.
bool ShaderSpirv::check_pointer_parameter(const char *caller, uint32_t parameter, uint32_t type, bool pointer) {
	if (!pointer || find_target(type).get_opcode() != OpTypePointer) return true;
	uint32_t storage = find_target(type)[2];
	if (storage == StorageFunction || storage == StoragePrivate) return true;
	log_error("%s: unknown pointer parameter %s of storage class %u\n", caller, records[parameter].name.get(), storage);
	return false;
}

String ShaderSpirv::get_function_parameters(uint32_t) {
	return String();
}

String ShaderSpirv::get_function_prologue(uint32_t) {
	return String();
}

String ShaderSpirv::get_entry_header(uint32_t) {
	return String();
}

String ShaderSpirv::get_entry_prologue() {
	return String();
}

String ShaderSpirv::get_entry_epilogue() {
	return String();
}

// Builds the entry body's flow tree once, so its ending can be checked before it is printed.
String ShaderSpirv::get_entry_block(uint32_t label, uint32_t indent, Pending &pending, bool &returns) {
	FlowNode body;
	get_block_flow(body, label, indent, pending, nullptr);
	// `returns` decides whether get_functions appends the entry epilogue.
	returns = ends_in_return(body);
	return print_flow(body, indent);
}

// Only a trailing return, a statement marked as leaving, or a sequence whose last child ends so,
// counts. An if or a loop whose branches all return counts as not ending in return.
bool ShaderSpirv::ends_in_return(const FlowNode &node) {
	switch (node.kind) {
		case FlowNode::Return: return true;
		// A statement ends in return only through its `leaves` flag.
		case FlowNode::Statement: return node.leaves;
		// An empty sequence does not end in return.
		case FlowNode::Sequence: return node.children.size() != 0 && ends_in_return(node.children[node.children.size() - 1]);
		default: return false;
	}
}

// Writes each function in the order of `functions`, from its header through its parameters to the
// body starting at its first label. The instruction walk stops at that label, and the block
// renderer prints the rest.
String ShaderSpirv::get_functions() {
	StringStack<64> ret;
	// ~0u marks that no entry function was written. Otherwise the field holds the offset of the
	// entry function's text within this string.
	entry_function_offset = ~0u;
	for (uint32_t i = 0; i < functions.size(); i++) {
		uint32_t function = functions[i];
		Iterator start = find_target(function);
		// Ids that do not start an OpFunction are reported as internal errors and skipped.
		if (start.get_opcode() != OpFunction) {
			get_target(function);
			log_internal_error("ShaderSpirv::get_functions()", "function %u is no OpFunction\n", function);
			continue;
		}
		bool body = false;
		bool parameters = false;
		// an entry point of the target's own form: its whole header
		String entry_header = (function == entry_id) ? get_entry_header(function) : String();
		Set<uint32_t> read;
		// The read set must be known before any parameter is declared.
		get_read_parameters(start, read);
		for (Iterator it = start; !it.is_end() && it.get_size() != 0; it = it.advance(it.get_size())) {
			int32_t op = it.get_opcode();
			if (op == OpFunction) {
				// The offset is taken before the header, so it points to the start of the entry
				// function's text.
				if (function == entry_id) entry_function_offset = ret.size();
				if (!entry_header.empty()) {
					ret.append(entry_header);
					continue;
				}
				// A pointer result is logged, but the header is still written.
				if (find_target(it[1]).get_opcode() == OpTypePointer) {
					log_error("ShaderSpirv::get_functions(): unknown pointer result of %s\n", records[function].name.get());
				}
				ret.append(get_function_prefix(function));
				ret.append(get_type(it[1], nullptr));
				// Array return types get their size suffix after the type name.
				if (is_array_opcode(find_target(it[1]).get_opcode())) ret.append(get_array_suffix(it[1]));
				ret.append(' ');
				ret.append(records[function].name);
				ret.append('(');
			} else if (op == OpFunctionParameter) {
				// A target-specific entry header replaces the generated one, so parameters cannot
				// be listed in it and each one is logged.
				if (!entry_header.empty()) {
					log_error("ShaderSpirv::get_functions(): unknown parameter of the entry point %s\n", records[function].name.get());
					continue;
				}
				if (parameters) ret.append(", ");
				uint32_t parameter = it[2];
				bool pointer = get_target(it[1]).get_opcode() == OpTypePointer;
				String declaration = get_parameter_declaration(parameter, it[1], pointer, read.find(parameter) != nullptr);
				parameters = parameters || !declaration.empty();
				ret.append(declaration);
			} else if (op == OpLabel) {
				if (entry_header.empty()) {
					// The extra parameters from get_function_parameters are added to functions
					// other than the entry point only. They follow the declared ones with a
					// separating comma.
					String extra = (function == entry_id) ? String() : get_function_parameters(function);
					if (!extra.empty()) {
						if (parameters) ret.append(", ");
						ret.append(extra);
					}
					ret.append(')');
					ret.append(get_semantic(function, nullptr));
				}
				ret.append(" {\n");
				// the initial values that no declaration holds come first
				if (function == entry_id) {
					ret.append(get_entry_prologue());
					ret.append(get_entry_initializers(1));
				} else {
					ret.append(get_function_prologue(function));
				}
				Pending pending;
				bool returns = false;
				// Only the entry point is built through get_entry_block, which reports whether it
				// ends in a return.
				ret.append(function == entry_id ? get_entry_block(it[1], 1, pending, returns) : get_block(it[1], 1, pending, nullptr));
				// the end of the entry point, where its body does not end with it
				if (function == entry_id && !returns) ret.append(get_entry_epilogue());
				ret.append("}\n");
				body = true;
				// Leaving the walk at the first label means a later OpFunctionEnd is never reached
				// here, so `body` stays true.
				break;
			} else if (op == OpFunctionEnd) {
				break;
			}
		}
		// a declaration without a body has no text in a listing
		if (!body) log_error("ShaderSpirv::get_functions(): unknown function %s\n", records[function].name.get());
	}
	return String(static_cast<StringStack<64> &&>(ret));
}

// A single default layout target, shared by every instance.
const NativeLayoutTarget &ShaderSpirv::get_native_target() const {
	static const NativeLayoutTarget c_layout;
	return c_layout;
}

ShaderSpirvNativeLayouts &ShaderSpirv::get_native_layouts() {
	// Created on first use. It shares the records, members and error counter, so its errors also
	// fail get_source.
	if (!native_layouts) native_layouts.reset(new ShaderSpirvNativeLayouts(lookups(), records, members, get_native_target(), errors));
	return *native_layouts;
}

String ShaderSpirv::get_native_element_type(const Iterator &array_type) {
	// An element type that needs a wrapped stride is named by its wrapper. Any other element keeps
	// its plain type name.
	if (get_native_layouts().get_wrapped_stride(array_type[1])) return get_native_layouts().get_wrapper_name(array_type[1]);
	return get_type(array_type[2], nullptr);
}

} // namespace Vexa
