// Module assembly: turns what one compilation gathered (capabilities, stage,
// records, declaration words, function code) into a complete SPIR-V module in
// `words`, in the order the format requires: header, capabilities,
// extensions, imports, memory model, entry point, execution modes, source,
// debug names, decorations, declarations and global variables, functions
// (each after the functions it calls). Declared structures that nothing uses
// are dropped, and so are the constants that nothing refers to once the
// module is whole; unused variables and functions are reported.
//
// Every type that the assembly itself needs (pointers of the variables and
// parameters, return types, constants of replaced bodies) is made before the
// declaration words are set aside, so that it lands among the declarations
// and is decorated like any other type.
#include "shader/compiler/Compiler.h"

#include "core/Error.h"
#include "core/Log.h"
#include "core/Math.h"
#include "shader/ShaderSpirvNumbers.h"

namespace Vexa {

namespace {

// capabilities that need an extension, in the order of the OpExtension
// instructions (half floats are a core capability and need none)
const struct {
	uint32_t capability;
	const char *extension;
} capability_extensions[] = {
	{Spirv::CapabilitySubgroupBallot, "SPV_KHR_shader_ballot"},
	{Spirv::CapabilitySubgroupVote, "SPV_KHR_subgroup_vote"},
	{Spirv::CapabilityDrawParameters, "SPV_KHR_shader_draw_parameters"},
	{Spirv::CapabilityStencilExport, "SPV_EXT_shader_stencil_export"},
	{Spirv::CapabilityShaderViewportIndexLayer, "SPV_EXT_shader_viewport_index_layer"},
	{Spirv::CapabilityGeometryShaderPassthrough, "SPV_NV_geometry_shader_passthrough"},
	{Spirv::CapabilityShaderViewportMask, "SPV_NV_viewport_array2"},
	{Spirv::CapabilityMeshShading, "SPV_EXT_mesh_shader"},
	{Spirv::CapabilityRayTracing, "SPV_KHR_ray_tracing"},
	{Spirv::CapabilityRayQuery, "SPV_KHR_ray_query"},
	{Spirv::CapabilityInt64Image, "SPV_EXT_shader_image_int64"},
	{Spirv::CapabilityShaderNonUniform, "SPV_EXT_descriptor_indexing"},
	{Spirv::CapabilityRuntimeDescriptorArray, "SPV_EXT_descriptor_indexing"},
	{Spirv::CapabilityUniformTexelBufferArrayDynamicIndexing, "SPV_EXT_descriptor_indexing"},
	{Spirv::CapabilityStorageTexelBufferArrayDynamicIndexing, "SPV_EXT_descriptor_indexing"},
	{Spirv::CapabilityUniformBufferArrayNonUniformIndexing, "SPV_EXT_descriptor_indexing"},
	{Spirv::CapabilitySampledImageArrayNonUniformIndexing, "SPV_EXT_descriptor_indexing"},
	{Spirv::CapabilityStorageBufferArrayNonUniformIndexing, "SPV_EXT_descriptor_indexing"},
	{Spirv::CapabilityStorageImageArrayNonUniformIndexing, "SPV_EXT_descriptor_indexing"},
	{Spirv::CapabilityInputAttachmentArrayNonUniformIndexing, "SPV_EXT_descriptor_indexing"},
	{Spirv::CapabilityUniformTexelBufferArrayNonUniformIndexing, "SPV_EXT_descriptor_indexing"},
	{Spirv::CapabilityStorageTexelBufferArrayNonUniformIndexing, "SPV_EXT_descriptor_indexing"},
	{Spirv::CapabilityFragmentBarycentric, "SPV_KHR_fragment_shader_barycentric"},
	{Spirv::CapabilityDeviceGroup, "SPV_KHR_device_group"},
	{Spirv::CapabilityMultiView, "SPV_KHR_multiview"},
	{Spirv::CapabilityGroupNonUniformPartitioned, "SPV_NV_shader_subgroup_partitioned"},
	{Spirv::CapabilityAtomicFloat32AddEXT, "SPV_EXT_shader_atomic_float_add"},
	{Spirv::CapabilityAtomicFloat64AddEXT, "SPV_EXT_shader_atomic_float_add"},
};

// the instructions whose result id is their first operand
bool is_type_declaration(uint32_t opcode) {
	return (opcode >= Spirv::OpTypeVoid && opcode <= Spirv::OpTypeFunction + 6) || opcode == Spirv::OpTypeRayQuery || opcode == Spirv::OpTypeAccelerationStructure;
}

// whether operand index of a declaration can be an id: the literal operands
// of the declarations are told apart, so that a number never keeps a
// structure alive (an instruction of function code counts every operand)
bool is_id_operand(uint32_t opcode, uint32_t index) {
	switch (opcode) {
		case Spirv::OpTypeInt:
		case Spirv::OpTypeFloat: return index == 0;
		case Spirv::OpTypeVector:
		case Spirv::OpTypeMatrix:
		case Spirv::OpTypeImage:
		case Spirv::OpConstant: return index < 2;
		case Spirv::OpTypePointer: return index != 1;
		case Spirv::OpVariable: return index != 2;
		default: return true;
	}
}

// A function is written once: while it has a body or code it is still to
// be written (an empty body leaves no code, but calls refer to it all the
// same); writing it clears both. A prototype without a body is never
// written, and nothing of it is named.
bool is_pending(const Compiler::Function &function) {
	return function.code.size() != 0 || function.body != nullptr;
}

// the storage of a variable declared at module level, as the entry point
// lists it: inputs and outputs always, every other class from 1.4 on
bool is_interface_storage(uint32_t storage, uint32_t version) {
	if (storage == Spirv::StorageInput || storage == Spirv::StorageOutput) return true;
	return version >= 0x10400u;
}

// The structures that no live word references. A stretch of declaration
// words belongs to one structure; the words outside every stretch, the
// function code and the variables' types are live, and a stretch is live
// once a live word references an id that it defines. Each word is visited a
// bounded number of times.
struct Pruning {
	Map<uint32_t, uint32_t> owners; // id defined in a stretch -> structure index
	Array<uint32_t> stack;
	Array<bool> live;

	void mark(uint32_t id) {
		const uint32_t *owner = owners.get(id);
		if (owner == nullptr || live[*owner]) return;
		live[*owner] = true;
		stack.append(*owner);
	}
	void mark_words(const uint32_t *words, uint32_t size) {
		for (uint32_t i = 0; i < size;) {
			uint32_t count = words[i] >> 16;
			if (count == 0 || i + count > size) break;
			uint32_t opcode = words[i] & 0xffffu;
			for (uint32_t j = 1; j < count; j++) {
				if (is_id_operand(opcode, j - 1)) mark(words[i + j]);
			}
			i += count;
		}
	}
};

// whether operand index (0 is the word after the first) of an instruction
// of the whole module can name a constant: the literals and strings that a
// constant's id could be mistaken for are told apart; any other operand
// counts, which at worst keeps a constant that nothing needs
bool may_name_constant(const uint32_t *instruction, uint32_t count, uint32_t index) {
	switch (instruction[0] & 0xffffu) {
		case Spirv::OpCapability:
		case Spirv::OpExtension:
		case Spirv::OpExtInstImport:
		case Spirv::OpMemoryModel:
		case Spirv::OpSource:
		case Spirv::OpSourceExtension:
		case Spirv::OpString:
		case Spirv::OpTypeInt:
		case Spirv::OpTypeFloat:
		case Spirv::OpConstant:
		case Spirv::OpSpecConstant: return false;
		case Spirv::OpName:
		case Spirv::OpMemberName:
		case Spirv::OpDecorate:
		case Spirv::OpMemberDecorate:
		case Spirv::OpDecorateString:
		case Spirv::OpExecutionMode:
		case Spirv::OpSelectionMerge: return index == 0;
		case Spirv::OpTypeVector:
		case Spirv::OpTypeMatrix:
		case Spirv::OpTypeImage: return index == 1;
		case Spirv::OpTypePointer: return index == 2;
		case Spirv::OpVariable: return index != 2;
		case Spirv::OpFunction: return index != 2;
		case Spirv::OpExtInst: return index != 3;
		case Spirv::OpCompositeExtract: return index < 3;
		case Spirv::OpCompositeInsert:
		case Spirv::OpVectorShuffle: return index < 4;
		case Spirv::OpLoopMerge:
		case Spirv::OpStore: return index < 2;
		case Spirv::OpLoad: return index < 3;
		case Spirv::OpSpecConstantOp: return index != 2;
		case Spirv::OpEntryPoint: {
			// the model, the entry, the name, then the interface
			if (index == 1) return true;
			for (uint32_t i = 2; i + 1 < count; i++) {
				uint32_t word = instruction[i + 1];
				bool end = (word & 0xff000000u) == 0 || (word & 0xff0000u) == 0 || (word & 0xff00u) == 0 || (word & 0xffu) == 0;
				if (end) return index > i;
			}
			return false;
		}
		default: return true;
	}
}

bool is_constant_declaration(uint32_t opcode) {
	return opcode >= Spirv::OpConstantTrue && opcode <= Spirv::OpConstantNull;
}

// The constants that nothing refers to leave the module, since folding
// leaves every value that it went through among the declarations. A
// constant stays when an instruction other than a constant names it (code,
// a type's length, an initialiser, a decoration, an execution mode, a
// name, a specialization constant) or when a constant composite that stays
// holds it. Ids keep their numbers, so the bound holds as it is.
void drop_unused_constants(Array<uint32_t> &words, uint32_t bound) {
	Array<bool> named;
	named.assign(bound, false);
	Array<uint32_t> constants; // word positions of the constant declarations
	for (uint32_t p = 5; p < words.size();) {
		uint32_t count = words[p] >> 16;
		if (count == 0 || p + count > words.size()) return;
		if (is_constant_declaration(words[p] & 0xffffu)) {
			constants.append(p);
		} else {
			for (uint32_t j = 1; j < count; j++) {
				if (words[p + j] < bound && may_name_constant(words.get() + p, count, j - 1)) named[words[p + j]] = true;
			}
		}
		p += count;
	}
	// a composite holds constants declared before it: from the last
	// declaration to the first, each is kept or dropped knowing every holder
	Array<bool> kept;
	kept.assign(constants.size(), false);
	for (uint32_t k = constants.size(); k > 0; k--) {
		uint32_t p = constants[k - 1];
		uint32_t count = words[p] >> 16;
		if (count < 3 || words[p + 2] >= bound || !named[words[p + 2]]) continue;
		kept[k - 1] = true;
		if ((words[p] & 0xffffu) != Spirv::OpConstantComposite) continue;
		for (uint32_t j = 3; j < count; j++) {
			if (words[p + j] < bound) named[words[p + j]] = true;
		}
	}
	// the dropped ones go, in one pass over the words
	uint32_t size = 0;
	uint32_t from = 0; // the words before it are placed
	for (uint32_t k = 0; k < constants.size(); k++) {
		if (kept[k]) continue;
		uint32_t p = constants[k];
		while (from < p) words[size++] = words[from++];
		from = p + (words[p] >> 16);
	}
	while (from < words.size()) words[size++] = words[from++];
	words.resize(size);
}

} // namespace

namespace {

// the variables that get an OpVariable at module level
bool is_module_variable(const Compiler::Variable &variable) {
	return variable.structure == ~0u && variable.function == ~0u && variable.parameter == ~0u && !variable.dropped &&
		variable.decorations.get(Spirv::DecorationConstant) == nullptr;
}

// the words [first, last) of a structure's stretch of declarations
void get_stretch(const Compiler::Structure &structure, uint32_t size, uint32_t &first, uint32_t &last) {
	first = min(structure.declaration, size);
	last = (structure.declaration_size == ~0u || structure.declaration_size > size - first) ? size : first + structure.declaration_size;
}

} // namespace

void Compiler::create_opcodes(uint32_t language, uint32_t version, const char *context) {
	uint32_t entry_index = find_entry_point();
	check_module_limits();
	check_stage_modes();
	add_stage_capabilities();
	uint32_t spirv_version = get_format_version();
	if (spirv_version < 0x10300u) demote_storage_buffers();
	add_assembly_types(entry_index);

	// the declarations are set aside, the header starts the module
	WordStack<1024> declarations(words);
	words.clear();
	words.append(0x07230203u);
	words.append(spirv_version);
	words.append(0x00130012u);
	words.append(0);
	words.append(0);

	emit_capabilities();
	emit_entry_point(entry_index, spirv_version);
	emit_execution_modes(functions[entry_index]);
	emit_source(language, version);
	Set<uint32_t> removed;
	prune_structures(declarations, removed);
	emit_debug_names(entry_index, context);
	emit_decorations(declarations, removed, entry_index);
	emit_declarations(declarations);
	emit_functions(entry_index);
	drop_unused_constants(words, next_id);
	words[3] = next_id;
}

uint32_t Compiler::find_entry_point() const {
	uint32_t entry_index = ~0u;
	for (uint32_t i = 0; i < functions.size(); i++) {
		if (functions[i].name == "main" && functions[i].arguments == "(") {
			entry_index = i;
			break;
		}
	}
	if (entry_index == ~0u || functions[entry_index].id == ~0u) throwError("can't find entry function\n");
	if (functions[entry_index].return_type != "void") throwError("main function must return void\n");
	return entry_index;
}

// SPIR-V's limit of the variables of a module (every storage class but
// Function): the first one past it is refused where it is declared
void Compiler::check_module_limits() {
	const uint32_t max_globals = 65535;
	uint32_t count = 0;
	for (uint32_t i = 0; i < variables.size(); i++) {
		if (!is_module_variable(variables[i]) || ++count <= max_globals) continue;
		fail_at(variables[i].source);
		throwError("more than %u global variables\n", max_globals);
	}
}

// the work-group size and the modes without which a stage has no meaning
void Compiler::check_stage_modes() const {
	bool compute = (execution_model == Spirv::ModelGLCompute || execution_model == Spirv::ModelTask || execution_model == Spirv::ModelMesh);
	if (compute && group_size[2] == 0) throwError("work group size is not declared\n");
	auto has_mode = [&](std::initializer_list<uint32_t> modes) {
		for (uint32_t mode : modes) {
			if (execution_modes.get(mode) != nullptr) return true;
		}
		return false;
	};
	if ((execution_model == Spirv::ModelGeometry || execution_model == Spirv::ModelTessellationEvaluation) &&
		!has_mode({Spirv::ExecutionModeInputPoints, Spirv::ExecutionModeInputLines, Spirv::ExecutionModeInputLinesAdjacency, Spirv::ExecutionModeTriangles,
			Spirv::ExecutionModeInputTrianglesAdjacency, Spirv::ExecutionModeQuads, Spirv::ExecutionModeIsolines})) {
		throwError("input primitive is not declared\n");
	}
	if ((execution_model == Spirv::ModelGeometry || execution_model == Spirv::ModelMesh) &&
		!has_mode({Spirv::ExecutionModeOutputPoints, Spirv::ExecutionModeOutputLineStrip, Spirv::ExecutionModeOutputTriangleStrip, Spirv::ExecutionModeOutputLines,
			Spirv::ExecutionModeOutputTriangles})) {
		throwError("output primitive is not declared\n");
	}
	if (execution_model == Spirv::ModelGeometry && !has_mode({Spirv::ExecutionModeOutputVertices})) throwError("max_vertices is not declared\n");
	if (execution_model == Spirv::ModelTessellationControl && !has_mode({Spirv::ExecutionModeOutputVertices})) throwError("vertices is not declared\n");
	if (execution_model == Spirv::ModelMesh && !has_mode({Spirv::ExecutionModeOutputVertices})) throwError("max_vertices is not declared\n");
	if (execution_model == Spirv::ModelMesh && !has_mode({Spirv::ExecutionModeOutputPrimitives})) throwError("max_primitives is not declared\n");
}

// the capabilities of the stage, and of arrays of resources of no fixed size
void Compiler::add_stage_capabilities() {
	capabilities.insert(Spirv::CapabilityShader);
	for (uint32_t i = 0; i < variables.size(); i++) {
		const Variable &variable = variables[i];
		bool resource = variable.storage == Spirv::StorageUniformConstant || variable.storage == Spirv::StorageUniform ||
			variable.storage == Spirv::StorageStorageBuffer;
		if (resource && variable.length == 0 && variable.structure == ~0u && !variable.dropped) capabilities.insert(Spirv::CapabilityRuntimeDescriptorArray);
	}
	if (execution_model == Spirv::ModelGeometry) capabilities.insert(Spirv::CapabilityGeometry);
	if (execution_model == Spirv::ModelTessellationControl || execution_model == Spirv::ModelTessellationEvaluation) capabilities.insert(Spirv::CapabilityTessellation);
	if (execution_model == Spirv::ModelTask || execution_model == Spirv::ModelMesh) capabilities.insert(Spirv::CapabilityMeshShading);
	if (is_tracing_stage()) capabilities.insert(Spirv::CapabilityRayTracing);
}

// the oldest format version that has every capability
uint32_t Compiler::get_format_version() const {
	uint32_t spirv_version = 0x10000u;
	if (capabilities.find(Spirv::CapabilityMeshShading)) spirv_version = 0x10400u;
	if (capabilities.find(Spirv::CapabilityGroupNonUniform)) spirv_version = max(spirv_version, 0x10300u);
	if (capabilities.find(Spirv::CapabilityDrawParameters)) spirv_version = max(spirv_version, 0x10300u);
	if (capabilities.find(Spirv::CapabilityRayTracing)) spirv_version = max(spirv_version, 0x10400u);
	if (capabilities.find(Spirv::CapabilityRayQuery)) spirv_version = max(spirv_version, 0x10300u);
	return spirv_version;
}

// storage buffers as uniform buffer blocks, for versions before 1.3
void Compiler::demote_storage_buffers() {
	for (uint32_t i = 0; i < storage_pointers.size(); i++) {
		uint32_t position = storage_pointers[i] + 2;
		if (position < words.size() && words[position] == Spirv::StorageStorageBuffer) words[position] = Spirv::StorageUniform;
	}
	// the pointers made for the storage buffer class are the pointers of
	// the uniform class from now on
	Array<String> keys;
	Array<uint32_t> ids;
	for (auto it = types.begin(); it; ++it) {
		uint32_t position = it->key.find("_ptr_12");
		if (position == ~0u || position == 0) continue;
		uint32_t end = position + 7;
		if (end != it->key.size() && it->key[end] != '[') continue;
		keys.append(it->key.substr(0, position) + "_ptr_2" + it->key.substr(end));
		ids.append(it->value);
	}
	for (uint32_t i = 0; i < keys.size(); i++) {
		if (types.get(keys[i]) == nullptr) types.insert(keys[i], ids[i]);
	}
	for (uint32_t i = 0; i < variables.size(); i++) {
		Variable &variable = variables[i];
		if (variable.storage != Spirv::StorageStorageBuffer) continue;
		if (variable.decorations.remove(Spirv::DecorationBlock)) variable.decorations.insert(Spirv::DecorationBufferBlock, ~0u);
		variable.storage = Spirv::StorageUniform;
	}
	for (uint32_t i = 0; i < structures.size(); i++) {
		Structure &structure = structures[i];
		if (structure.storage != Spirv::StorageStorageBuffer) continue;
		structure.decorations.remove(Spirv::DecorationBlock);
		structure.decorations.insert(Spirv::DecorationBufferBlock, ~0u);
		structure.storage = Spirv::StorageUniform;
	}
}

uint32_t Compiler::add_variable_pointer(const Variable &variable) {
	Scope *scope = variable.scope != nullptr ? variable.scope : &global_scope;
	uint32_t type = add_type(variable.type, variable.length, scope);
	return add_pointer_type(type, variable.length, variable.storage);
}

// the types that the variables and functions need, made among the declarations
void Compiler::add_assembly_types(uint32_t entry_index) {
	for (uint32_t i = 0; i < variables.size(); i++) {
		const Variable &variable = variables[i];
		if (is_module_variable(variable)) add_variable_pointer(variable);
	}
	for (uint32_t i = 0; i < functions.size(); i++) {
		Function &function = functions[i];
		if (!is_pending(function) && i != entry_index) continue;
		add_type(function.return_type, ~0u, &global_scope);
		if (!function.used && i != entry_index && glsl_types.get(function.return_type) != nullptr && function.return_type != "void") {
			add_constant(function.return_type, 0);
		}
		if (function.function_type == ~0u) {
			const uint32_t *type = types.get(function.return_type + function.arguments);
			if (type == nullptr) throwError("can't get %s%s) function type\n", function.name.get(), function.arguments.get());
			function.function_type = *type;
		}
		for (uint32_t j = 0; j < function.parameters.size(); j++) {
			const Variable &parameter = variables[function.parameters[j].variable];
			if (parameter.parameter != ~0u) continue;
			const Target *target = targets.get(parameter.id);
			if (target != nullptr) add_pointer_type(target->type, parameter.length, parameter.storage);
		}
		for (uint32_t j = 0; j < function.locals.size(); j++) add_variable_pointer(variables[function.locals[j]]);
	}
}

// capabilities, extensions, imports and the memory model
void Compiler::emit_capabilities() {
	for (auto it = capabilities.begin(); it; ++it) add_module_opcode(Spirv::OpCapability, {it->key});
	Set<String> extensions_written;
	for (const auto &row : capability_extensions) {
		if (!capabilities.find(row.capability) || extensions_written.find(String(row.extension))) continue;
		extensions_written.insert(String(row.extension));
		add_module_string_opcode(Spirv::OpExtension, {}, String(row.extension));
	}
	// the barycentric built-ins of the explicit vertex parameters need an
	// extension and no capability
	for (uint32_t i = 0; i < variables.size(); i++) {
		const uint32_t *builtin = variables[i].decorations.get(Spirv::DecorationBuiltIn);
		if (builtin == nullptr || *builtin < Spirv::BuiltInBaryCoordNoPerspAMD || *builtin > Spirv::BuiltInBaryCoordPullModelAMD || variables[i].dropped) continue;
		add_module_string_opcode(Spirv::OpExtension, {}, String("SPV_AMD_shader_explicit_vertex_parameter"));
		break;
	}
	if (glsl_id != ~0u) add_module_string_opcode(Spirv::OpExtInstImport, {glsl_id}, String("GLSL.std.450"));
	add_module_opcode(Spirv::OpMemoryModel, {0, 1});
}

// the entry point and its interface: the module-level variables that get
// an OpVariable later
void Compiler::emit_entry_point(uint32_t entry_index, uint32_t spirv_version) {
	const Function &entry = functions[entry_index];
	Array<uint32_t> interface;
	for (uint32_t i = 0; i < variables.size(); i++) {
		const Variable &variable = variables[i];
		if (is_module_variable(variable) && is_interface_storage(variable.storage, spirv_version)) interface.append(variable.id);
	}
	add_module_string_opcode(Spirv::OpEntryPoint, {execution_model, entry.id}, String("main"), interface);
}

void Compiler::emit_execution_modes(const Function &entry) {
	if (execution_model == Spirv::ModelGeometry && execution_modes.get(Spirv::ExecutionModeInvocations) == nullptr) execution_modes.insert(Spirv::ExecutionModeInvocations, 1);
	// an evaluation shader that names no spacing or vertex order gets the
	// ones GLSL defaults to, since a pipeline needs both from one of its
	// tessellation stages (isolines ignore the order, but it is set all the same)
	if (execution_model == Spirv::ModelTessellationEvaluation) {
		if (execution_modes.get(Spirv::ExecutionModeSpacingEqual) == nullptr && execution_modes.get(Spirv::ExecutionModeSpacingFractionalEven) == nullptr &&
			execution_modes.get(Spirv::ExecutionModeSpacingFractionalOdd) == nullptr) {
			execution_modes.insert(Spirv::ExecutionModeSpacingEqual, ~0u);
		}
		if (execution_modes.get(Spirv::ExecutionModeVertexOrderCw) == nullptr && execution_modes.get(Spirv::ExecutionModeVertexOrderCcw) == nullptr) {
			execution_modes.insert(Spirv::ExecutionModeVertexOrderCcw, ~0u);
		}
	}
	if (execution_model == Spirv::ModelFragment && execution_modes.get(Spirv::ExecutionModeOriginUpperLeft) == nullptr && execution_modes.get(Spirv::ExecutionModeOriginLowerLeft) == nullptr) {
		execution_modes.insert(Spirv::ExecutionModeOriginUpperLeft, ~0u);
	}
	// the mode says whether an operand follows, so that every value is one
	for (auto it = execution_modes.begin(); it; ++it) {
		uint32_t operands = get_mode_operands(it->key);
		if (operands == 3) add_module_opcode(Spirv::OpExecutionMode, {entry.id, it->key, group_size[0], group_size[1], group_size[2]});
		else if (operands == 0) add_module_opcode(Spirv::OpExecutionMode, {entry.id, it->key});
		else add_module_opcode(Spirv::OpExecutionMode, {entry.id, it->key, it->value});
	}
}

uint32_t Compiler::get_mode_operands(uint32_t mode) {
	if (mode == Spirv::ExecutionModeLocalSize) return 3;
	if (mode == Spirv::ExecutionModeInvocations || mode == Spirv::ExecutionModeOutputVertices || mode == Spirv::ExecutionModeOutputPrimitives) return 1;
	return 0;
}

void Compiler::emit_source(uint32_t language, uint32_t version) {
	add_module_opcode(Spirv::OpSource, {language, version});
	for (auto it = extensions.begin(); it; ++it) add_module_string_opcode(Spirv::OpSourceExtension, {}, it->key);
}

// Unused structures leave the declarations, unless a word that stays
// references what they declare; removed gets the ids they defined.
void Compiler::prune_structures(Array<uint32_t> &declarations, Set<uint32_t> &removed) {
	Pruning pruning;
	pruning.live.assign(structures.size(), true);
	Array<uint32_t> owner_of_word;
	owner_of_word.assign(declarations.size(), ~0u);
	for (uint32_t i = 0; i < structures.size(); i++) {
		const Structure &structure = structures[i];
		if (structure.used) continue;
		pruning.live[i] = false;
		pruning.owners.insert(structure.id, i);
		uint32_t first = min(structure.declaration, declarations.size());
		uint32_t last = (structure.declaration_size == ~0u) ? declarations.size() : min(first + structure.declaration_size, declarations.size());
		if (structure.declaration_size != ~0u && structure.declaration_size > declarations.size() - first) last = declarations.size();
		for (uint32_t p = first; p < last;) {
			uint32_t count = declarations[p] >> 16;
			if (count == 0 || p + count > declarations.size()) break;
			if (count > 1) {
				uint32_t opcode = declarations[p] & 0xffffu;
				uint32_t defined = is_type_declaration(opcode) ? declarations[p + 1] : (count > 2 ? declarations[p + 2] : ~0u);
				if (defined != ~0u && pruning.owners.get(defined) == nullptr) pruning.owners.insert(defined, i);
			}
			p += count;
		}
		for (uint32_t p = first; p < last; p++) {
			if (owner_of_word[p] == ~0u) owner_of_word[p] = i;
		}
	}
	// the live words: outside every stretch of an unused structure
	for (uint32_t p = 0; p < declarations.size();) {
		uint32_t count = declarations[p] >> 16;
		if (count == 0 || p + count > declarations.size()) break;
		if (owner_of_word[p] == ~0u) pruning.mark_words(declarations.get() + p, count);
		p += count;
	}
	for (uint32_t i = 0; i < functions.size(); i++) pruning.mark_words(functions[i].code.get(), functions[i].code.size());
	Set<String> variable_types;
	for (uint32_t j = 0; j < variables.size(); j++) {
		if (variables[j].structure == ~0u) variable_types.insert(variables[j].type);
	}
	for (uint32_t i = 0; i < structures.size(); i++) {
		if (!pruning.live[i] && variable_types.find(structures[i].name)) pruning.mark(structures[i].id);
	}
	// a live stretch makes live what it references
	while (pruning.stack.size()) {
		uint32_t index = pruning.stack.back();
		pruning.stack.remove(pruning.stack.size() - 1);
		uint32_t first = 0;
		uint32_t last = 0;
		get_stretch(structures[index], declarations.size(), first, last);
		pruning.mark_words(declarations.get() + first, last - first);
	}
	// the dead stretches go, in one pass over the words
	Array<bool> cut;
	cut.assign(declarations.size(), false);
	for (uint32_t i = 0; i < structures.size(); i++) {
		if (pruning.live[i]) continue;
		Structure &structure = structures[i];
		structure.members.clear();
		structure.decorations.clear();
		removed.insert(structure.id);
		uint32_t first = 0;
		uint32_t last = 0;
		get_stretch(structure, declarations.size(), first, last);
		for (uint32_t p = first; p < last; p++) cut[p] = true;
	}
	for (auto it = pruning.owners.begin(); it; ++it) {
		if (!pruning.live[it->value]) removed.insert(it->key);
	}
	uint32_t size = 0;
	for (uint32_t p = 0; p < declarations.size(); p++) {
		if (!cut[p]) declarations[size++] = declarations[p];
	}
	declarations.resize(size);
	// a kept structure counts as used from here on
	for (uint32_t i = 0; i < structures.size(); i++) {
		if (pruning.live[i]) structures[i].used = true;
	}
}

// the variables of a function that is never written are never defined
bool Compiler::is_variable_written(const Variable &variable, uint32_t entry_index) const {
	if (variable.dropped) return false;
	if (variable.function == ~0u || variable.function >= functions.size()) return true;
	return variable.function == entry_index || is_pending(functions[variable.function]);
}

// debug names, and the warnings of what is never used
void Compiler::emit_debug_names(uint32_t entry_index, const char *context) {
	const char *suffix = Spirv::get_model_prefix(execution_model);
	// a name is a literal string of SPIR-V, at most 65535 characters long;
	// one that is longer is refused where it is declared
	auto check_name = [&](const String &name, uint32_t source) {
		const uint32_t max_characters = 65535;
		if (name.size() <= max_characters) return;
		fail_at(source);
		throwError("name of %u characters is longer than %u\n", name.size(), max_characters);
	};
	for (uint32_t i = 0; i < variables.size(); i++) {
		const Variable &variable = variables[i];
		if (variable.structure != ~0u || variable.decorations.get(Spirv::DecorationConstant) != nullptr || !is_variable_written(variable, entry_index)) continue;
		if ((flags & FlagDebug) || variable.storage == Spirv::StorageInput || variable.storage == Spirv::StorageOutput) {
			// a local is placed at its function
			bool local = variable.source == ~0u && variable.function < functions.size();
			check_name(variable.name, local ? functions[variable.function].source : variable.source);
			add_module_string_opcode(Spirv::OpName, {variable.id}, variable.name);
		} else {
			add_module_string_opcode(Spirv::OpName, {variable.id}, String::format("%s%x", suffix, variable.id));
		}
		if ((flags & FlagUnused) && !variable.used) {
			if (context != nullptr) {
				Log::printf(Log::Warning, "Compiler::create_opcodes(): unused variable %s %s\n%s\n", variable.type.get(), variable.name.get(), context);
			} else {
				Log::printf(Log::Warning, "Compiler::create_opcodes(): unused variable %s %s\n", variable.type.get(), variable.name.get());
			}
		}
	}
	for (uint32_t i = 0; i < structures.size(); i++) {
		const Structure &structure = structures[i];
		if (!structure.used) continue;
		bool source = (flags & FlagDebug) || structure.storage == Spirv::StorageInput || structure.storage == Spirv::StorageOutput;
		if (source) check_name(structure.name, structure.source);
		add_module_string_opcode(Spirv::OpName, {structure.id}, source ? structure.name : String::format("%s%x", suffix, structure.id));
		for (uint32_t j = 0; j < structure.members.size(); j++) {
			const Variable &member = variables[structure.members[j]];
			if (source) check_name(member.name, member.source);
			String name = source ? member.name : String::format("%s%x_%x", suffix, structure.id, j);
			add_module_string_opcode(Spirv::OpMemberName, {structure.id, j}, name);
		}
	}
	for (uint32_t i = 0; i < functions.size(); i++) {
		const Function &function = functions[i];
		bool is_entry = (i == entry_index);
		if (!is_entry && !is_pending(function)) continue;
		String name = ((flags & FlagDebug) || is_entry) ? function.name : String::format("%s%x", suffix, function.id);
		check_name(name, function.source);
		add_module_string_opcode(Spirv::OpName, {function.id}, name);
		if ((flags & FlagUnused) && !function.used && !is_entry && function.body != nullptr && (function.control & 1) == 0) {
			if (context != nullptr) {
				Log::printf(Log::Warning, "Compiler::create_opcodes(): unused function %s%s)\n%s\n", function.name.get(), function.arguments.get(), context);
			} else {
				Log::printf(Log::Warning, "Compiler::create_opcodes(): unused function %s%s)\n", function.name.get(), function.arguments.get());
			}
		}
	}
}

// The strides of array types, each type once. Only arrays in memory of an
// explicit layout have a stride: the types of structure members and the
// arrays inside them. An array of blocks or of images is an array of
// descriptors, and the arrays of locals, private, shared, input and output
// variables have no layout.
void Compiler::emit_array_strides(const Array<uint32_t> &declarations, const Set<uint32_t> &removed) {
	Set<uint32_t> laid_out;
	for (uint32_t p = 0; p < declarations.size();) {
		uint32_t count = declarations[p] >> 16;
		if (count == 0 || p + count > declarations.size()) break;
		if ((declarations[p] & 0xffffu) == Spirv::OpTypeStruct) {
			for (uint32_t k = 2; k < count; k++) {
				// an array inside an array (the element of a member array) is laid out as well
				uint32_t type = declarations[p + k];
				const Target *target = targets.get(type);
				while (target != nullptr && !laid_out.find(type) && (target->flags & TypeRuntimeArray) && !(target->flags & TypePointer)) {
					laid_out.insert(type);
					type = target->type;
					target = targets.get(type);
				}
			}
		}
		p += count;
	}
	Set<uint32_t> strided;
	for (auto it = types.begin(); it; ++it) {
		uint32_t id = it->value;
		if (removed.find(id) || constants.get(id) != nullptr || strided.find(id)) continue;
		if (!laid_out.find(id)) continue;
		uint32_t type_flags = get_target_flags(id);
		if ((type_flags & TypeRuntimeArray) == 0 || (type_flags & TypePointer)) continue;
		if (const uint32_t *stride = array_strides.get(id)) {
			strided.insert(id);
			add_module_opcode(Spirv::OpDecorate, {id, Spirv::DecorationArrayStride, *stride});
			continue;
		}
		uint32_t element = get_target_type(id);
		if (type_flags & TypeStructure) {
			const uint32_t *index = records.get(element);
			if (index == nullptr || *index >= structures.size() || structures[*index].id != element) continue;
			const Structure &structure = structures[*index];
			if (!structure.used || structure.size == ~0u) continue;
			strided.insert(id);
			add_module_opcode(Spirv::OpDecorate, {id, Spirv::DecorationArrayStride, structure.size});
		} else {
			uint32_t element_flags = get_target_flags(element);
			// images have no layout, and an array of arrays has a stride
			// that the flags alone don't give
			if (element_flags & (TypeImage2D | TypeImage3D | TypeImageCube | TypeRuntimeArray)) continue;
			strided.insert(id);
			add_module_opcode(Spirv::OpDecorate, {id, Spirv::DecorationArrayStride, get_type_stride(element_flags)});
		}
	}
}

void Compiler::emit_decoration_list(uint32_t id, const Map<uint32_t, uint32_t> &list, bool row_major) {
	for (auto it = list.begin(); it; ++it) {
		if (it->key == Spirv::DecorationRowMajor && !row_major) continue;
		if (it->value == ~0u) add_module_opcode(Spirv::OpDecorate, {id, it->key});
		else add_module_opcode(Spirv::OpDecorate, {id, it->key, it->value});
	}
}

void Compiler::emit_decorations(const Array<uint32_t> &declarations, const Set<uint32_t> &removed, uint32_t entry_index) {
	emit_array_strides(declarations, removed);
	for (uint32_t i = 0; i < variables.size(); i++) {
		const Variable &variable = variables[i];
		if (variable.structure != ~0u || variable.decorations.get(Spirv::DecorationConstant) != nullptr || !is_variable_written(variable, entry_index)) continue;
		emit_decoration_list(variable.id, variable.decorations, false);
	}
	for (uint32_t i = 0; i < structures.size(); i++) {
		const Structure &structure = structures[i];
		emit_decoration_list(structure.id, structure.decorations, false);
		for (uint32_t j = 0; j < structure.members.size(); j++) {
			const Variable &member = variables[structure.members[j]];
			for (auto it = member.decorations.begin(); it; ++it) {
				if (it->value == ~0u) add_module_opcode(Spirv::OpMemberDecorate, {structure.id, j, it->key});
				else add_module_opcode(Spirv::OpMemberDecorate, {structure.id, j, it->key, it->value});
			}
		}
	}
	for (auto it = decorations.begin(); it; ++it) {
		if (!removed.find(it->key)) emit_decoration_list(it->key, it->value, true);
	}
}

// the declarations and the module-level variables
void Compiler::emit_declarations(const Array<uint32_t> &declarations) {
	for (uint32_t i = 0; i < declarations.size(); i++) words.append(declarations[i]);
	for (uint32_t i = 0; i < variables.size(); i++) {
		const Variable &variable = variables[i];
		if (!is_module_variable(variable)) continue;
		if (variable.initializer != ~0u) add_module_opcode(Spirv::OpVariable, {add_variable_pointer(variable), variable.id, variable.storage, variable.initializer});
		else add_module_opcode(Spirv::OpVariable, {add_variable_pointer(variable), variable.id, variable.storage});
	}
}

// the functions, the entry first; the body of an unused function returns at once
void Compiler::emit_functions(uint32_t entry_index) {
	add_function_opcodes(functions[entry_index]);
	for (uint32_t i = 0; i < functions.size(); i++) {
		Function &function = functions[i];
		if (!is_pending(function)) continue;
		if (!function.used && glsl_types.get(function.return_type) != nullptr) {
			function.code.clear();
			function.labels.clear();
			function.last_opcode = 0;
			if (function.return_type == "void") {
				add_function_opcode(function, Spirv::OpReturn, {});
			} else {
				add_function_opcode(function, Spirv::OpReturnValue, {add_constant(function.return_type, 0)});
			}
		}
		add_function_opcodes(function);
	}
}

namespace {

// one function, its callees already written
void write_function(Compiler &compiler, Compiler::Function &function) {
	uint32_t function_type = function.function_type;
	if (function_type == ~0u) {
		const uint32_t *type = compiler.get_types().get(function.return_type + function.arguments);
		if (type == nullptr) throwError("can't get %s%s) function type\n", function.name.get(), function.arguments.get());
		function_type = *type;
	}
	compiler.add_module_opcode(Spirv::OpFunction, {compiler.add_type(function.return_type, ~0u, &compiler.get_global_scope()), function.id, function.control, function_type});
	for (uint32_t i = 0; i < function.parameters.size(); i++) {
		const Compiler::Variable &parameter = compiler.get_variables()[function.parameters[i].variable];
		uint32_t type = compiler.get_target_type(parameter.id);
		if (parameter.parameter == ~0u && compiler.get_targets().get(parameter.id) != nullptr) type = compiler.add_pointer_type(type, parameter.length, parameter.storage);
		compiler.add_module_opcode(Spirv::OpFunctionParameter, {type, parameter.id});
	}
	compiler.add_module_opcode(Spirv::OpLabel, {compiler.get_next_id()++});
	for (uint32_t i = 0; i < function.locals.size(); i++) {
		const Compiler::Variable &local = compiler.get_variables()[function.locals[i]];
		Compiler::Scope *scope = local.scope != nullptr ? local.scope : &function.scope;
		uint32_t pointer = compiler.add_pointer_type(compiler.add_type(local.type, local.length, scope), local.length, local.storage);
		compiler.add_module_opcode(Spirv::OpVariable, {pointer, local.id, local.storage});
	}
	for (uint32_t i = 0; i < function.parameters.size(); i++) {
		const Compiler::Parameter &parameter = function.parameters[i];
		if (parameter.copy != ~0u) compiler.add_module_opcode(Spirv::OpStore, {parameter.copy, compiler.get_variables()[parameter.variable].id});
	}
	for (uint32_t i = 0; i < function.labels.size(); i++) {
		if (function.labels[i] < function.code.size()) function.code[function.labels[i]] = compiler.get_next_id()++;
	}
	function.labels.clear();
	for (uint32_t i = 0; i < function.code.size(); i++) compiler.get_words().append(function.code[i]);
	function.code.clear();
	function.body = nullptr;

	// a block that ends in a terminator needs nothing more; otherwise the
	// end of a void function returns and that of another is unreachable
	uint32_t last = function.last_opcode;
	bool terminated = last == Spirv::OpReturn || last == Spirv::OpReturnValue || last == Spirv::OpKill || last == Spirv::OpUnreachable ||
		last == Spirv::OpEmitMeshTasks || last == Spirv::OpTerminateRay || last == Spirv::OpIgnoreIntersection;
	if (!terminated) compiler.add_module_opcode(function.return_type == "void" ? Spirv::OpReturn : Spirv::OpUnreachable, {});
	compiler.add_module_opcode(Spirv::OpFunctionEnd, {});
}

} // namespace

void Compiler::add_function_opcodes(Function &function) {
	// the callees first, depth first without recursion: a function on the
	// way down is not entered again, so that a cycle of calls ends (a call
	// may refer to a function written later)
	struct Step {
		Function *function;
		uint32_t callee;
	};
	Array<Step> stack;
	Set<Function *> entered;
	stack.append(Step{&function, 0});
	entered.insert(&function);
	while (stack.size()) {
		Step &step = stack.back();
		if (step.callee < step.function->callees.size()) {
			uint32_t callee = step.function->callees[step.callee++];
			if (callee >= functions.size()) continue;
			Function *next = &functions[callee];
			if (entered.find(next) || !is_pending(*next)) continue;
			entered.insert(next);
			stack.append(Step{next, 0});
			continue;
		}
		Function *current = step.function;
		stack.remove(stack.size() - 1);
		write_function(*this, *current);
	}
}

} // namespace Vexa
