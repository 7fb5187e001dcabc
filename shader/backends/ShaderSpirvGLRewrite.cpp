// The rewrite of a Vulkan module into one that OpenGL takes, in one pass over
// the words after a survey:
// - Each image type of Sampled 1 is followed at once by its sampled-image
//   type (the module's, moved there, or a new one), and every place where the
//   image type stands for a texture (pointers, arrays, function types,
//   parameters, loads, the results of other values) takes the sampled-image
//   type instead; OpImage alone still gives an image. An OpSampledImage goes,
//   its result standing for the texture it combines; a read that takes no
//   sampler (a fetch, a query) reads the image of the combination through a
//   new OpImage.
// - Samplers go: their types, the arrays and pointers of them, their
//   variables and every value of those types, with their names, decorations,
//   function parameters and call arguments. A use that is left is an error.
// - StorageBuffer and PushConstant become Uniform, the blocks of storage
//   buffers BufferBlock; pointer and function types that the renames make
//   equal are declared once.
// - Descriptor sets are 0 and bindings those of the GL assignment; a
//   push-constant block takes a binding of its own.
// - VertexIndex and InstanceIndex become VertexId and InstanceId, each load
//   of the latter adding BaseInstance, a new input.
// - The version is 1.0: module-processed lines and non-semantic instructions
//   go, the entry point lists its inputs and outputs only, OpTerminateInvocation
//   is OpKill, a Boolean scalar that selects between vectors becomes a vector,
//   and the hints that 1.0 has not (sign and zero extension and nontemporal
//   image operands, loop controls past Unroll and DontUnroll, NonWritable on
//   function and private variables) are left out. Line information goes too:
//   the driver refuses modules that have it.
#include "shader/backends/ShaderSpirvGL.h"

#include "shader/ShaderSpirvNumbers.h"

namespace Vexa {

using namespace Spirv;

namespace {

constexpr uint32_t ImageOperandsLaterHints = 0x1000u | 0x2000u | 0x4000u;  // SignExtend, ZeroExtend, Nontemporal
constexpr uint32_t ImageOperandsMemoryModel = 0xf00u;                    // MakeTexelAvailable .. VolatileTexel
constexpr uint32_t MaxIdBound = 0x3fffffu;

bool is_annotation(int32_t op) {
	return op == OpDecorate || op == OpMemberDecorate || op == OpDecorationGroup || op == OpGroupDecorate || op == OpGroupMemberDecorate ||
		op == OpDecorateId || op == OpDecorateString || op == OpMemberDecorateString;
}

// the instructions before the types: capabilities to annotations
bool is_preamble(int32_t op) {
	return in(op, OpSourceContinued, OpMemberName) || op == OpString || op == OpExtension || op == OpExtInstImport || op == OpMemoryModel ||
		op == OpEntryPoint || op == OpExecutionMode || op == OpCapability || op == OpModuleProcessed || op == OpExecutionModeId || op == OpNop ||
		is_annotation(op);
}

// the reads of an image that take no sampler
bool reads_image_alone(int32_t op) {
	return op == OpImageFetch || op == OpImageSparseFetch || op == OpImageQuerySizeLod || op == OpImageQuerySize || op == OpImageQueryLevels ||
		op == OpImageQuerySamples;
}

// the instructions whose word 3 is a combined image-sampler
bool takes_combination(int32_t op) {
	return (in(op, OpImageSampleImplicitLod, OpImageDrefGather) && op != OpImageFetch) ||
		(in(op, OpImageSparseSampleImplicitLod, OpImageSparseDrefGather) && op != OpImageSparseFetch) || op == OpImage || op == OpImageQueryLod;
}

// the words of a memory operand of OpLoad, OpStore or OpCopyMemory: its
// mask and the alignment that Aligned adds
uint32_t get_memory_operand_words(uint32_t mask) {
	return 1 + ((mask & 0x2u) ? 1 : 0);
}

// the operations that OpSpecConstantOp takes in shaders before SPIR-V 1.4
bool is_shader_constant_op(uint32_t op) {
	switch (op) {
		case OpSConvert: case OpFConvert: case OpSNegate: case OpNot: case OpIAdd: case OpISub: case OpIMul: case OpUDiv: case OpSDiv:
		case OpUMod: case OpSRem: case OpSMod: case OpShiftRightLogical: case OpShiftRightArithmetic: case OpShiftLeftLogical:
		case OpBitwiseOr: case OpBitwiseXor: case OpBitwiseAnd: case OpVectorShuffle: case OpCompositeExtract: case OpCompositeInsert:
		case OpLogicalOr: case OpLogicalAnd: case OpLogicalNot: case OpLogicalEqual: case OpLogicalNotEqual: case OpSelect: case OpIEqual:
		case OpINotEqual: case OpULessThan: case OpSLessThan: case OpUGreaterThan: case OpSGreaterThan: case OpULessThanEqual:
		case OpSLessThanEqual: case OpUGreaterThanEqual: case OpSGreaterThanEqual: case OpQuantizeToF16:
			return true;
		default:
			return false;
	}
}

} // namespace

struct ShaderSpirvGL::Rewrite {
	ShaderSpirvGL &gl;
	Array<uint32_t> out;
	uint32_t next_id = 0;
	// image type of Sampled 1 -> its sampled-image type
	Map<uint32_t, uint32_t> combined_types;
	// types renamed: textures to their combinations, and types declared again
	Map<uint32_t, uint32_t> type_renames;
	// OpSampledImage results -> the combination they stand for
	Map<uint32_t, uint32_t> value_renames;
	// ids that go with the samplers (and the non-semantic instructions)
	Set<uint32_t> removed;
	// pointer and function types by their operands, after the renames, and
	// those that a type of the same operands before them stands for
	Map<String, uint32_t> declared_types;
	Set<uint32_t> merged_types;
	// the images that OpImage takes out of combinations
	Set<uint32_t> image_values;
	// the extensions the module declares
	Set<String> module_extensions;
	// structures of storage buffers, which become BufferBlock
	Set<uint32_t> buffer_blocks;
	// InstanceIndex variables -> their new BaseInstance variables
	Map<uint32_t, uint32_t> instance_inputs;
	// push-constant variables -> their binding
	Map<uint32_t, uint32_t> push_bindings;
	// Boolean vector types by their size, the module's or new ones that
	// follow the Boolean type: the conditions of OpSelect, which 1.0 gives
	// as many components as the values it selects
	uint32_t bool_type = 0;
	Map<uint32_t, uint32_t> bool_vectors;
	Set<uint32_t> new_bool_vectors;
	// where the new capability, extension and decoration words go
	uint32_t capability_end = 0;
	uint32_t extension_end = 0;
	uint32_t preamble_end = 0;
	bool preamble_done = false;
	Array<uint32_t> new_annotations;
	bool in_function = false;

	explicit Rewrite(ShaderSpirvGL &gl) : gl(gl) {}

	uint32_t type_of(uint32_t id) const {
		const uint32_t *renamed = type_renames.get(id);
		return renamed ? *renamed : id;
	}
	uint32_t value_of(uint32_t id) const {
		const uint32_t *renamed = value_renames.get(id);
		return renamed ? *renamed : id;
	}
	bool is_removed(uint32_t id) const { return removed.find(id) != nullptr; }
	uint32_t new_id() { return next_id < MaxIdBound ? next_id++ : next_id; }

	static void append(Array<uint32_t> &to, const Array<uint32_t> &words) {
		for (uint32_t i = 0; i < words.size(); i++) to.append(words[i]);
	}
	void emit(const Array<uint32_t> &words) { append(out, words); }
	void emit(std::initializer_list<uint32_t> words) {
		for (uint32_t word : words) out.append(word);
	}
	static uint32_t head(int32_t op, uint32_t size) { return (size << 16) | static_cast<uint32_t>(op); }

	void survey();
	void rewrite_instruction(const Iterator &it);
	// the cases of rewrite_instruction by kind of instruction; those that
	// return true have written the instruction or dropped it
	bool rewrite_module_header(const Iterator &it, Array<uint32_t> &words);
	void rewrite_annotation(const Iterator &it, Array<uint32_t> &words);
	bool rewrite_type(const Iterator &it, Array<uint32_t> &words);
	void rewrite_select(const Iterator &it, Array<uint32_t> &words);
	bool rewrite_variable_or_function(const Iterator &it, Array<uint32_t> &words);
	bool rewrite_statement(const Iterator &it, Array<uint32_t> &words, uint32_t &size);
	bool declare_once(int32_t op, Array<uint32_t> &words);
	void finish();
};

void ShaderSpirvGL::Rewrite::survey() {
	Map<uint32_t, uint32_t> sampled_types;
	for (Iterator it = gl.get_iterator(5); !it.is_end() && it.get_size() != 0; it = it.advance(it.get_size())) {
		int32_t op = it.get_opcode();
		if (op == OpTypeSampledImage && !sampled_types.find(it[2])) sampled_types.insert(it[2], it[1]);
		if (op == OpDecorate && it[2] == DecorationBuiltIn && it[3] == BuiltInInstanceIndex && gl.find_target(it[1]).get_opcode() == OpVariable &&
			!instance_inputs.find(it[1])) {
			instance_inputs.insert(it[1], 0u);
		}
		if (op == OpVariable && it[3] == StorageStorageBuffer) {
			Iterator element = gl.get_element_type(gl.get_target_type(it[2]));
			if (element.get_opcode() == OpTypeStruct) buffer_blocks.insert(element[1]);
		}
	}
	for (Iterator it = gl.get_iterator(5); !it.is_end() && it.get_size() != 0; it = it.advance(it.get_size())) {
		int32_t op = it.get_opcode();
		if (op == OpTypeBool && bool_type == 0) bool_type = it[1];
		if (op == OpTypeVector && it[2] == bool_type && bool_type != 0 && !bool_vectors.find(it[3])) bool_vectors.insert(it[3], it[1]);
		if (op == OpSelect && it.get_size() >= 6) {
			Iterator result = gl.get_target(it[1]);
			if (result.get_opcode() == OpTypeVector && gl.get_target_type(it[3]).get_opcode() == OpTypeBool && !bool_vectors.find(result[3])) {
				uint32_t vector = new_id();
				bool_vectors.insert(result[3], vector);
				new_bool_vectors.insert(vector);
			}
		}
	}
	for (Iterator it = gl.get_iterator(5); !it.is_end() && it.get_size() != 0; it = it.advance(it.get_size())) {
		if (it.get_opcode() != OpTypeImage || it[7] != 1) continue;
		const uint32_t *known = sampled_types.get(it[1]);
		uint32_t combined = known ? *known : new_id();
		combined_types.insert(it[1], combined);
		type_renames.insert(it[1], combined);
	}
	for (auto it = instance_inputs.begin(); it != instance_inputs.end(); ++it) it->value = new_id();
	// the samplers, the types made of them and their values, before their
	// names and decorations are met
	for (Iterator it = gl.get_iterator(5); !it.is_end() && it.get_size() != 0; it = it.advance(it.get_size())) {
		int32_t op = it.get_opcode();
		if (op == OpTypeSampler) removed.insert(it[1]);
		else if ((op == OpTypeArray || op == OpTypeRuntimeArray) && is_removed(it[2])) removed.insert(it[1]);
		else if (op == OpTypePointer && is_removed(it[3])) removed.insert(it[1]);
		else if (is_value_opcode(op) && op != OpFunctionCall && op != OpFunction && it.get_size() >= 3 && is_removed(it[1])) removed.insert(it[2]);
	}
	for (uint32_t i = 0; i < gl.resources.size(); i++) {
		uint32_t variable = gl.resources[i];
		if (gl.get_resource_kind(variable) != ResourcePushConstant) continue;
		Iterator type = gl.get_target_type(variable);
		const uint32_t *binding = (type.get_opcode() == OpTypeStruct) ? gl.bindings.push.get(type[1]) : nullptr;
		if (binding == nullptr) {
			gl.log_error("ShaderSpirvGL::load(): unknown push constant %s\n", gl.records[variable].name.get());
			continue;
		}
		push_bindings.insert(variable, *binding);
		gl.pragmas.append(String::format("#pragma uniform(%s, %u)\n", gl.get_resource_name(variable).get(), *binding));
	}
	// what the rewrite cannot keep the meaning of
	const char *caller = "ShaderSpirvGL::load()";
	Set<uint32_t> uniform_blocks;
	for (Iterator it = gl.get_iterator(5); !it.is_end() && it.get_size() != 0; it = it.advance(it.get_size())) {
		int32_t op = it.get_opcode();
		if (op == OpDecorationGroup) gl.report(String::format("%s: unknown decoration group\n", caller));
		if (op == OpVariable && (it[3] == StorageUniform || it[3] == StoragePushConstant)) {
			Iterator element = gl.get_element_type(gl.get_target_type(it[2]));
			if (element.get_opcode() == OpTypeStruct) uniform_blocks.insert(element[1]);
		}
		if (op == OpImage && combined_types.find(it[1])) image_values.insert(it[2]);
		// samplers chosen at run time, which the pairs cannot say
		if ((op == OpAccessChain || op == OpInBoundsAccessChain) && it.get_size() > 4 && removed.find(it[3])) {
			for (uint32_t k = 4; k < it.get_size(); k++) {
				if (gl.find_target(it[k]).get_opcode() == OpConstant) continue;
				gl.report(String::format("%s: unknown run-time index of sampler array %s\n", caller, gl.records[it[3]].name.get()));
				break;
			}
		}
	}
	for (auto it = buffer_blocks.begin(); it != buffer_blocks.end(); ++it) {
		if (uniform_blocks.find(it->key)) {
			gl.report(String::format("%s: unknown block %s of both storage and uniform buffers\n", caller, gl.records[it->key].name.get()));
		}
	}
	// the pairs of textures and samplers, in the order of the combinations,
	// and what each combination stands for
	for (Iterator it = gl.get_iterator(5); !it.is_end() && it.get_size() != 0; it = it.advance(it.get_size())) {
		if (it.get_opcode() != OpSampledImage || it.get_size() < 5) continue;
		gl.pair_texture_sampler("ShaderSpirvGL::load()", it, gl.bindings, gl.pragmas);
		uint32_t source = it[3];
		Iterator from = gl.find_target(source);
		if (from.get_opcode() == OpImage) source = from[3];
		value_renames.insert(it[2], value_of(source));
		removed.insert(it[2]);
	}
	gl.pragmas.append(gl.get_moved_binding_pragmas(gl.bindings));
}

bool ShaderSpirvGL::Rewrite::declare_once(int32_t op, Array<uint32_t> &words) {
	// the operands but the result id
	String key = String::format("%d", op);
	for (uint32_t k = 2; k < words.size(); k++) key.append(String::format(",%u", words[k]));
	if (const uint32_t *known = declared_types.get(key)) {
		type_renames.insert(words[1], *known);
		merged_types.insert(words[1]);
		return false;
	}
	declared_types.insert(key, words[1]);
	return true;
}

void ShaderSpirvGL::Rewrite::rewrite_instruction(const Iterator &it) {
	const char *caller = "ShaderSpirvGL::load()";
	int32_t op = it.get_opcode();
	uint32_t size = it.get_size();
	Array<uint32_t> words;
	for (uint32_t k = 0; k < size; k++) words.append(it[k]);

	if (!preamble_done && !is_preamble(op)) {
		preamble_done = true;
		preamble_end = out.size();
	}
	switch (op) {
		case OpCapability:
		case OpExtension:
		case OpExtInstImport:
		case OpModuleProcessed:
		case OpLine:
		case OpNoLine:
		case OpEntryPoint:
		case OpExecutionModeId:
		case OpExecutionMode:
			if (rewrite_module_header(it, words)) return;
			break;
		case OpName:
		case OpMemberName:
		case OpMemberDecorate:
		case OpDecorate:
			rewrite_annotation(it, words);
			return;
		case OpTypeImage:
		case OpTypeSampledImage:
		case OpTypeSampler:
		case OpTypeBool:
		case OpTypeArray:
		case OpTypeRuntimeArray:
		case OpTypePointer:
		case OpTypeFunction:
		case OpTypeStruct:
			if (rewrite_type(it, words)) return;
			break;
		case OpSelect:
		case OpSpecConstantOp:
			rewrite_select(it, words);
			break;
		case OpVariable:
		case OpFunction:
		case OpFunctionEnd:
			if (rewrite_variable_or_function(it, words)) return;
			break;
		case OpSampledImage:
		case OpLoad:
		case OpStore:
		case OpCopyMemory:
		case OpExtInst:
		case OpFunctionCall:
		case OpLoopMerge:
		case OpTerminateInvocation:
			if (rewrite_statement(it, words, size)) return;
			break;
		default:
			break;
	}

	// a value of a removed type goes with it
	if (is_value_opcode(op) && size >= 3 && op != OpFunctionCall) {
		if (is_removed(type_of(words[1]))) {
			removed.insert(it[2]);
			return;
		}
		if (op != OpImage) words[1] = type_of(words[1]);
	}
	if (op == OpFunctionCall && is_removed(words[1])) gl.log_error("%s: unknown call returning a sampler\n", caller);

	int32_t operands = get_image_operand_index(op);
	if (operands >= 0 && static_cast<uint32_t>(operands) < size) {
		uint32_t &mask = words[static_cast<uint32_t>(operands)];
		if (mask & ImageOperandsMemoryModel) gl.log_error("%s: unknown image operands 0x%x of SPIR-V 1.5\n", caller, mask & ImageOperandsMemoryModel);
		mask &= ~ImageOperandsLaterHints;
	}
	if (!in_function) {
		emit(words);
		return;
	}
	// the combinations of the function's values
	if (takes_combination(op) && size > 3) words[3] = value_of(words[3]);
	if (reads_image_alone(op) && size > 3) {
		// a texture value, which is a combination now
		Iterator operand = gl.find_target(words[3]);
		uint32_t image = operand[1];
		if (operand.get_opcode() != OpImage && is_value_opcode(operand.get_opcode()) && combined_types.find(image)) {
			uint32_t alone = new_id();
			emit({head(OpImage, 4), image, alone, words[3]});
			words[3] = alone;
		}
	}
	// no word may keep what went; the images taken out of combinations are
	// read where they stand, and InstanceIndex only loaded
	bool reads_image = reads_image_alone(op) || op == OpSampledImage;
	for (uint32_t k = 1; k < size; k++) {
		if (!is_value_word(it, k)) continue;
		if (image_values.find(words[k]) && !(reads_image && k == 3)) {
			gl.log_error("%s: unknown use of an image of a combination in opcode %u\n", caller, static_cast<uint32_t>(op));
			break;
		}
		if (instance_inputs.get(words[k])) {
			gl.log_error("%s: unknown use of InstanceIndex in opcode %u\n", caller, static_cast<uint32_t>(op));
			break;
		}
		if (value_renames.find(words[k])) words[k] = value_of(words[k]);
		if (is_removed(words[k])) {
			gl.log_error("%s: unknown use of %s in opcode %u\n", caller, gl.records[words[k]].name.get(), static_cast<uint32_t>(op));
			break;
		}
	}
	emit(words);
}

bool ShaderSpirvGL::Rewrite::rewrite_module_header(const Iterator &it, Array<uint32_t> &words) {
	int32_t op = it.get_opcode();
	uint32_t size = it.get_size();
	switch (op) {
		case OpCapability:
			emit(words);
			capability_end = extension_end = out.size();
			return true;
		case OpExtension: {
			String name = get_string(it, 1);
			if (name == "SPV_KHR_non_semantic_info" || name == "SPV_KHR_terminate_invocation") return true;
			module_extensions.insert(name);
			emit(words);
			extension_end = out.size();
			return true;
		}
		case OpExtInstImport:
			if (get_string(it, 2).startsWith("NonSemantic.")) removed.insert(it[1]);
			else emit(words);
			return true;
		case OpModuleProcessed:
		case OpLine:
		case OpNoLine:
			// the driver takes no line information outside a function
			return true;
		case OpEntryPoint: {
			// the name's words, then the interface: inputs and outputs only
			uint32_t first = 3 + (get_string(it, 3).size() + 4) / 4;
			Array<uint32_t> entry;
			for (uint32_t k = 0; k < first && k < size; k++) entry.append(words[k]);
			for (uint32_t k = first; k < size; k++) {
				Iterator variable = gl.find_target(words[k]);
				if (variable.get_opcode() != OpVariable || (variable[3] != StorageInput && variable[3] != StorageOutput)) continue;
				entry.append(words[k]);
				if (const uint32_t *base = instance_inputs.get(words[k])) entry.append(*base);
			}
			entry[0] = head(op, entry.size());
			emit(entry);
			return true;
		}
		case OpExecutionModeId:
			// workgroup sizes of constants; those of specialization
			// constants were an error of the target's checks
			if (size == 6 && it[2] == ExecutionModeLocalSizeId) {
				Array<uint32_t> mode;
				mode.append(head(OpExecutionMode, 6));
				mode.append(it[1]);
				mode.append(ExecutionModeLocalSize);
				for (uint32_t k = 3; k < 6; k++) mode.append(gl.find_target(it[k])[3]);
				emit(mode);
				return true;
			}
			break;
		case OpExecutionMode: {
			uint32_t mode = it[2];
			bool spacing = in(mode, ExecutionModeSpacingEqual, ExecutionModeVertexOrderCcw) || mode == ExecutionModeTriangles || mode == ExecutionModeQuads ||
				mode == ExecutionModeIsolines;
			if (gl.execution_model == ModelTessellationControl && spacing) return true;
			if (gl.execution_model == ModelTessellationEvaluation && mode == ExecutionModeOutputVertices) return true;
			emit(words);
			return true;
		}
		default:
			break;
	}
	return false;
}

void ShaderSpirvGL::Rewrite::rewrite_annotation(const Iterator &it, Array<uint32_t> &words) {
	int32_t op = it.get_opcode();
	uint32_t size = it.get_size();
	switch (op) {
		case OpName:
		case OpMemberName:
			if (!is_removed(it[1])) emit(words);
			return;
		case OpMemberDecorate:
			if (is_removed(it[1])) return;
			if (size >= 5 && it[3] == DecorationBuiltIn && it[4] == BuiltInVertexIndex) words[4] = BuiltInVertexId;
			emit(words);
			return;
		case OpDecorate: {
			uint32_t target = it[1];
			if (is_removed(target) || size < 3) return;
			uint32_t decoration = it[2];
			if (decoration == DecorationDescriptorSet && size >= 4) {
				words[3] = 0;
			} else if (decoration == DecorationBinding && size >= 4) {
				const uint32_t *moved = gl.bindings.moved.get(target);
				uint32_t binding = moved ? *moved : gl.get_resource_binding(target);
				if (binding != ~0u) words[3] = binding;
			} else if (decoration == DecorationNonWritable && gl.find_target(target).get_opcode() == OpVariable &&
				(gl.find_target(target)[3] == StorageFunction || gl.find_target(target)[3] == StoragePrivate)) {
				// a hint on a variable of the function or module since 1.4
				return;
			} else if (decoration == DecorationBlock && buffer_blocks.find(target)) {
				words[2] = DecorationBufferBlock;
			} else if (decoration == DecorationBuiltIn && size >= 4 && it[3] == BuiltInVertexIndex) {
				words[3] = BuiltInVertexId;
			} else if (decoration == DecorationBuiltIn && size >= 4 && it[3] == BuiltInInstanceIndex) {
				words[3] = BuiltInInstanceId;
				if (const uint32_t *base = instance_inputs.get(target)) {
					emit(words);
					emit({head(OpDecorate, 4), *base, DecorationBuiltIn, BuiltInBaseInstance});
					return;
				}
			}
			emit(words);
			return;
		}
		default:
			break;
	}
}

bool ShaderSpirvGL::Rewrite::rewrite_type(const Iterator &it, Array<uint32_t> &words) {
	const char *caller = "ShaderSpirvGL::load()";
	int32_t op = it.get_opcode();
	uint32_t size = it.get_size();
	switch (op) {
		case OpTypeImage:
			emit(words);
			if (const uint32_t *combined = combined_types.get(it[1])) emit({head(OpTypeSampledImage, 3), *combined, it[1]});
			return true;
		case OpTypeSampledImage: {
			// written after its image type, unless that is no texture
			const uint32_t *combined = combined_types.get(it[2]);
			if (combined && *combined == it[1]) return true;
			if (combined) {
				// a second declaration of the same combination
				type_renames.insert(it[1], *combined);
				return true;
			}
			emit(words);
			return true;
		}
		case OpTypeSampler:
			removed.insert(it[1]);
			return true;
		case OpTypeBool:
			emit(words);
			if (it[1] != bool_type) return true;
			for (auto vector = bool_vectors.begin(); vector != bool_vectors.end(); ++vector) {
				if (new_bool_vectors.find(vector->value)) emit({head(OpTypeVector, 4), vector->value, bool_type, vector->key});
			}
			return true;
		case OpTypeArray:
		case OpTypeRuntimeArray:
			if (size < 3) break;
			words[2] = type_of(words[2]);
			if (is_removed(words[2])) {
				removed.insert(it[1]);
				return true;
			}
			emit(words);
			return true;
		case OpTypePointer: {
			if (size < 4) break;
			if (words[2] == StorageStorageBuffer || words[2] == StoragePushConstant) words[2] = StorageUniform;
			words[3] = type_of(words[3]);
			if (is_removed(words[3])) {
				removed.insert(it[1]);
				return true;
			}
			if (declare_once(op, words)) emit(words);
			return true;
		}
		case OpTypeFunction: {
			if (size < 3) break;
			Array<uint32_t> function;
			function.append(0);
			function.append(words[1]);
			function.append(type_of(words[2]));
			if (is_removed(function[2])) gl.log_error("%s: unknown function type returning a sampler\n", caller);
			for (uint32_t k = 3; k < size; k++) {
				uint32_t parameter = type_of(words[k]);
				if (!is_removed(parameter)) function.append(parameter);
			}
			function[0] = head(op, function.size());
			if (declare_once(op, function)) emit(function);
			return true;
		}
		case OpTypeStruct:
			if (size == 2) gl.log_error("%s: unknown empty structure %s\n", caller, gl.records[it[1]].name.get());
			for (uint32_t k = 2; k < size; k++) {
				words[k] = type_of(words[k]);
				if (is_removed(words[k])) gl.log_error("%s: unknown sampler member of %s\n", caller, gl.records[it[1]].name.get());
			}
			emit(words);
			return true;
		default:
			break;
	}
	return false;
}

void ShaderSpirvGL::Rewrite::rewrite_select(const Iterator &it, Array<uint32_t> &words) {
	const char *caller = "ShaderSpirvGL::load()";
	int32_t op = it.get_opcode();
	uint32_t size = it.get_size();
	switch (op) {
		case OpSelect: {
			if (size < 6) break;
			// a Boolean scalar chooses between vectors since 1.4
			Iterator result = gl.get_target(it[1]);
			if (gl.get_target_type(it[3]).get_opcode() != OpTypeBool) break;
			if (result.get_opcode() == OpTypeVector) {
				uint32_t condition = new_id();
				Array<uint32_t> construct;
				construct.append(head(OpCompositeConstruct, 3 + result[3]));
				construct.append(*bool_vectors.get(result[3]));
				construct.append(condition);
				for (uint32_t k = 0; k < result[3]; k++) construct.append(words[3]);
				emit(construct);
				words[3] = condition;
			} else if (result.get_opcode() != OpTypeBool && result.get_opcode() != OpTypeInt && result.get_opcode() != OpTypeFloat &&
				result.get_opcode() != OpTypePointer) {
				gl.log_error("%s: unknown OpSelect of a composite of SPIR-V 1.4\n", caller);
			}
			break;
		}
		case OpSpecConstantOp:
			if (size >= 4 && !is_shader_constant_op(it[3])) gl.log_error("%s: unknown OpSpecConstantOp of opcode %u of SPIR-V 1.4\n", caller, it[3]);
			if (size >= 7 && it[3] == OpSelect && gl.get_target(it[1]).get_opcode() != OpTypeBool && gl.get_target_type(it[4]).get_opcode() == OpTypeBool &&
				gl.get_target(it[1]).get_opcode() != OpTypeInt && gl.get_target(it[1]).get_opcode() != OpTypeFloat) {
				gl.log_error("%s: unknown OpSelect of a composite of SPIR-V 1.4\n", caller);
			}
			break;
		default:
			break;
	}
}

bool ShaderSpirvGL::Rewrite::rewrite_variable_or_function(const Iterator &it, Array<uint32_t> &words) {
	const char *caller = "ShaderSpirvGL::load()";
	int32_t op = it.get_opcode();
	uint32_t size = it.get_size();
	switch (op) {
		case OpVariable: {
			if (size < 4) break;
			if (is_removed(type_of(words[1]))) {
				removed.insert(it[2]);
				return true;
			}
			words[1] = type_of(words[1]);
			if (words[3] == StorageWorkgroup && size >= 5) gl.log_error("%s: unknown initializer of workgroup variable %s\n", caller, gl.records[it[2]].name.get());
			bool push = words[3] == StoragePushConstant;
			if (words[3] == StorageStorageBuffer || push) words[3] = StorageUniform;
			emit(words);
			if (const uint32_t *binding = push_bindings.get(it[2])) {
				new_annotations.append(head(OpDecorate, 4));
				new_annotations.append(it[2]);
				new_annotations.append(DecorationDescriptorSet);
				new_annotations.append(0);
				new_annotations.append(head(OpDecorate, 4));
				new_annotations.append(it[2]);
				new_annotations.append(DecorationBinding);
				new_annotations.append(*binding);
			}
			if (const uint32_t *base = instance_inputs.get(it[2])) emit({head(OpVariable, 4), words[1], *base, StorageInput});
			return true;
		}
		case OpFunction:
			in_function = true;
			if (size >= 5) {
				words[1] = type_of(words[1]);
				words[4] = type_of(words[4]);
			}
			emit(words);
			return true;
		case OpFunctionEnd:
			in_function = false;
			emit(words);
			return true;
		default:
			break;
	}
	return false;
}

bool ShaderSpirvGL::Rewrite::rewrite_statement(const Iterator &it, Array<uint32_t> &words, uint32_t &size) {
	const char *caller = "ShaderSpirvGL::load()";
	int32_t op = it.get_opcode();
	switch (op) {
		case OpSampledImage:
			return true;
		case OpLoad:
			if (size >= 4 && instance_inputs.get(it[3])) {
				// InstanceIndex is InstanceId + BaseInstance
				uint32_t type = type_of(words[1]);
				uint32_t instance = new_id(), base = new_id();
				emit({head(OpLoad, 4), type, instance, it[3]});
				emit({head(OpLoad, 4), type, base, *instance_inputs.get(it[3])});
				emit({head(OpIAdd, 5), type, it[2], instance, base});
				return true;
			}
			break;
		case OpStore:
		case OpCopyMemory:
			// the store of a sampler
			if (size >= 3 && (is_removed(it[1]) || is_removed(it[2]))) return true;
			if (op == OpCopyMemory && size > 3 && size > 3 + get_memory_operand_words(it[3])) {
				gl.log_error("%s: unknown OpCopyMemory of two memory operands of SPIR-V 1.4\n", caller);
			}
			break;
		case OpExtInst:
			if (size >= 4 && is_removed(it[3])) {
				removed.insert(it[2]);
				return true;
			}
			break;
		case OpFunctionCall: {
			if (size < 4) break;
			Array<uint32_t> call;
			for (uint32_t k = 0; k < 4; k++) call.append(words[k]);
			call[1] = type_of(call[1]);
			for (uint32_t k = 4; k < size; k++) {
				if (!is_removed(words[k]) || value_renames.find(words[k])) call.append(value_of(words[k]));
			}
			call[0] = head(op, call.size());
			words = call;
			size = call.size();
			break;
		}
		case OpLoopMerge:
			// the hints of later versions go with their operands
			if (size > 4) {
				words[3] &= LoopControlUnroll | LoopControlDontUnroll;
				words.resize(4);
				words[0] = head(op, 4);
				size = 4;
			} else if (size == 4) {
				words[3] &= LoopControlUnroll | LoopControlDontUnroll;
			}
			break;
		case OpTerminateInvocation:
			words[0] = head(OpKill, 1);
			break;
		default:
			break;
	}
	return false;
}

void ShaderSpirvGL::Rewrite::finish() {
	// the new capability and extensions, then the decorations of the new
	// inputs and bindings, each where its section ends
	Array<uint32_t> capabilities, extensions;
	if (instance_inputs.size() != 0) {
		bool declared = false;
		for (uint32_t i = 0; i < gl.capabilities.size(); i++) declared |= gl.capabilities[i] == CapabilityDrawParameters;
		if (!declared) {
			capabilities.append(head(OpCapability, 2));
			capabilities.append(CapabilityDrawParameters);
		}
		gl.needed_extensions.insert(String("SPV_KHR_shader_draw_parameters"));
	}
	for (auto it = gl.needed_extensions.begin(); it != gl.needed_extensions.end(); ++it) {
		const String &name = it->key;
		if (module_extensions.find(name)) continue;
		uint32_t count = (name.size() + 4) / 4;
		extensions.append(head(OpExtension, 1 + count));
		for (uint32_t w = 0; w < count; w++) {
			uint32_t word = 0;
			for (uint32_t b = 0; b < 4; b++) {
				uint32_t index = w * 4 + b;
				if (index < name.size()) word |= static_cast<uint32_t>(static_cast<uint8_t>(name[index])) << (8 * b);
			}
			extensions.append(word);
		}
	}
	if (!preamble_done) preamble_end = out.size();
	Array<uint32_t> module;
	module.reserve(5 + out.size() + capabilities.size() + extensions.size() + new_annotations.size());
	module.append(gl.words[0]);
	module.append(0x00010000u);
	module.append(gl.words[2]);
	module.append(next_id);
	module.append(gl.words[4]);
	// instruction by instruction, the new words where their sections end;
	// the names and decorations of types declared once and of what went
	// (met before the rewrite knew) go
	for (uint32_t i = 0; i <= out.size();) {
		if (i == capability_end) append(module, capabilities);
		if (i == extension_end) append(module, extensions);
		if (i == preamble_end) append(module, new_annotations);
		if (i == out.size()) break;
		uint32_t size = out[i] >> 16;
		uint32_t op = out[i] & 0xffffu;
		bool named = op == OpName || op == OpMemberName || op == OpDecorate || op == OpMemberDecorate;
		bool gone = named && size > 1 && (merged_types.find(out[i + 1]) || is_removed(out[i + 1]));
		for (uint32_t k = 0; k < size; k++) {
			if (!gone) module.append(out[i + k]);
		}
		i += size;
	}
	gl.output_words = module;
}

bool ShaderSpirvGL::rewrite() {
	uint32_t before = errors;
	Rewrite rewrite(*this);
	rewrite.next_id = words[3];
	rewrite.survey();
	for (Iterator it = get_iterator(5); !it.is_end() && it.get_size() != 0; it = it.advance(it.get_size())) rewrite.rewrite_instruction(it);
	if (rewrite.next_id >= MaxIdBound) log_error("ShaderSpirvGL::load(): unknown id bound past %u\n", MaxIdBound);
	if (errors != before) return false;
	rewrite.finish();
	return true;
}

} // namespace Vexa
