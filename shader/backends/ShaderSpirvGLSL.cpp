// The GLSL backend object and the layout of its text: version line,
// extensions, precision lines, stage layouts, globals, helper functions,
// functions and the pragma lines of the bindings, in that order.
#include "shader/backends/ShaderSpirvGLSL.h"
#include "shader/ShaderSpirvNumbers.h"
#include "core/WordTable.h"

#include <cstring>

namespace Vexa {

using namespace Spirv;

namespace {

// the targets of the rows of the capability policy
enum : uint32_t {
	TargetGL = 1u << 0,
	TargetES = 1u << 1,
	TargetAll = TargetGL | TargetES,
};

// What either target does with a capability: the extension it needs (the
// capabilities of the subgroup operations have their own extensions on both),
// or that it has not, where the module needs it for something the text cannot
// say, beyond what no text target has (the base's rows). The first row of a
// target holds; capabilities without one are taken.
constexpr ShaderSpirv::CapabilitySupport ByExtension = ShaderSpirv::CapabilityByExtension;
constexpr ShaderSpirv::CapabilitySupport Missing = ShaderSpirv::CapabilityMissing;
const ShaderSpirv::CapabilityPolicy capability_policy[] = {
	{CapabilityFloat16, TargetGL, ByExtension, "GL_AMD_gpu_shader_half_float"},
	{CapabilityFloat16, TargetES, Missing, nullptr},
	{CapabilityFloat64, TargetES, Missing, nullptr},
	{CapabilityInt64, TargetGL, ByExtension, "GL_ARB_gpu_shader_int64"},
	{CapabilityInt64, TargetES, Missing, nullptr},
	{CapabilityInt16, TargetGL, ByExtension, "GL_AMD_gpu_shader_int16"},
	{CapabilityInt16, TargetES, Missing, nullptr},
	{CapabilitySampleRateShading, TargetGL, ByExtension, "GL_ARB_sample_shading"},
	{CapabilitySampleRateShading, TargetES, ByExtension, "GL_OES_sample_variables"},
	{CapabilityInputAttachment, TargetAll, Missing, nullptr},
	{CapabilitySparseResidency, TargetGL, ByExtension, "GL_ARB_sparse_texture2"},
	{CapabilitySparseResidency, TargetES, Missing, nullptr},
	{CapabilityMinLod, TargetAll, Missing, nullptr},
	{CapabilitySampledCubeArray, TargetES, ByExtension, "GL_OES_texture_cube_map_array"},
	{CapabilitySampledBuffer, TargetES, ByExtension, "GL_OES_texture_buffer"},
	{CapabilityTransformFeedback, TargetAll, Missing, nullptr},
	{CapabilityMultiViewport, TargetES, ByExtension, "GL_OES_viewport_array"},
	{CapabilityGroupNonUniform, TargetAll, ByExtension, "GL_KHR_shader_subgroup_basic"},
	{CapabilityGroupNonUniformVote, TargetAll, ByExtension, "GL_KHR_shader_subgroup_vote"},
	{CapabilityGroupNonUniformArithmetic, TargetAll, ByExtension, "GL_KHR_shader_subgroup_arithmetic"},
	{CapabilityGroupNonUniformBallot, TargetAll, ByExtension, "GL_KHR_shader_subgroup_ballot"},
	{CapabilityGroupNonUniformShuffle, TargetAll, ByExtension, "GL_KHR_shader_subgroup_shuffle"},
	{CapabilityGroupNonUniformShuffleRelative, TargetAll, ByExtension, "GL_KHR_shader_subgroup_shuffle_relative"},
	{CapabilityGroupNonUniformClustered, TargetAll, ByExtension, "GL_KHR_shader_subgroup_clustered"},
	{CapabilityGroupNonUniformQuad, TargetAll, ByExtension, "GL_KHR_shader_subgroup_quad"},
	{CapabilitySubgroupBallot, TargetGL, ByExtension, "GL_ARB_shader_ballot"},
	{CapabilitySubgroupBallot, TargetES, Missing, nullptr},
	{CapabilityDrawParameters, TargetGL, ByExtension, "GL_ARB_shader_draw_parameters"},
	{CapabilityDrawParameters, TargetES, Missing, nullptr},
	{CapabilitySubgroupVote, TargetGL, ByExtension, "GL_ARB_shader_group_vote"},
	{CapabilitySubgroupVote, TargetES, Missing, nullptr},
	{CapabilityStorageBuffer16BitAccess, TargetES, Missing, nullptr},
	{CapabilityUniformAndStorageBuffer16BitAccess, TargetES, Missing, nullptr},
	{CapabilityStoragePushConstant16, TargetES, Missing, nullptr},
	{CapabilityStorageInputOutput16, TargetES, Missing, nullptr},
	{CapabilityDeviceGroup, TargetAll, Missing, nullptr},
	{CapabilityMultiView, TargetAll, Missing, nullptr},
	{CapabilityStencilExport, TargetGL, ByExtension, "GL_ARB_shader_stencil_export"},
	{CapabilityStencilExport, TargetES, Missing, nullptr},
	{CapabilityGeometryShaderPassthrough, TargetGL, ByExtension, "GL_NV_geometry_shader_passthrough"},
	{CapabilityGeometryShaderPassthrough, TargetES, Missing, nullptr},
	{CapabilityShaderViewportIndexLayer, TargetES, Missing, nullptr},
	{CapabilityFragmentBarycentric, TargetGL, ByExtension, "GL_NV_fragment_shader_barycentric"},
	{CapabilityFragmentBarycentric, TargetES, Missing, nullptr},
	{CapabilityRuntimeDescriptorArray, TargetAll, Missing, nullptr},
	{CapabilityDemoteToHelperInvocation, TargetAll, Missing, nullptr},
};

// words of GLSL that a name from the module must not be
constexpr WordRow glsl_words[] = {
	"active", "asm", "atomic_uint", "attribute", "bool", "buffer", "bvec2", "bvec3", "bvec4", "cast", "centroid",
	"class", "coherent", "common", "const", "dmat2", "dmat2x2", "dmat2x3", "dmat2x4", "dmat3", "dmat3x2", "dmat3x3",
	"dmat3x4", "dmat4", "dmat4x2", "dmat4x3", "dmat4x4", "double", "dvec2", "dvec3", "dvec4", "enum", "extern",
	"external", "filter", "fixed", "flat", "float", "goto", "half", "highp", "hvec2", "hvec3", "hvec4", "iimage1D",
	"iimage2D", "iimage3D", "iimageBuffer", "iimageCube", "image1D", "image2D", "image3D", "imageBuffer", "imageCube",
	"inline", "input", "int", "interface", "invariant", "isampler1D", "isampler2D", "isampler3D", "isamplerBuffer",
	"isamplerCube", "ivec2", "ivec3", "ivec4", "layout", "long", "lowp", "mat2", "mat2x2", "mat2x3", "mat2x4",
	"mat3", "mat3x2", "mat3x3", "mat3x4", "mat4", "mat4x2", "mat4x3", "mat4x4", "mediump", "namespace",
	"noinline", "noperspective", "output", "packed", "partition", "patch", "precise", "precision", "public",
	"readonly", "resource", "restrict", "return", "sample", "sampler1D", "sampler2D", "sampler3D", "samplerBuffer",
	"samplerCube", "shared", "short", "sizeof", "smooth", "static", "struct", "subroutine", "superp", "switch",
	"template", "this", "typedef", "uimage1D", "uimage2D", "uimage3D", "uimageBuffer", "uimageCube", "uint",
	"uniform", "union", "unsigned", "usampler1D", "usampler2D", "usampler3D", "usamplerBuffer", "usamplerCube",
	"using", "uvec2", "uvec3", "uvec4", "varying", "vec2", "vec3", "vec4", "void", "volatile", "while", "writeonly",
	"texture", "textureLod", "textureSize", "texelFetch", "textureGather", "textureProj", "textureGrad",
	"textureOffset", "texture2D", "equal", "notEqual", "lessThan", "greaterThan", "lessThanEqual", "greaterThanEqual",
	"uintBitsToFloat", "intBitsToFloat", "floatBitsToInt", "floatBitsToUint", "packDouble2x32", "unpackDouble2x32",
	"packHalf2x16", "unpackHalf2x16", "trunc", "sign", "round", "roundEven", "transpose", "outerProduct",
	"uaddCarry", "usubBorrow", "umulExtended", "imulExtended", "float16_t", "int64_t", "uint64_t", "int16_t",
	"uint16_t", "imageSamples", "textureSamples", "textureQueryLevels", "textureQueryLod",
};
// sorted for a search by halves
constexpr auto glsl_words_sorted = sorted_words<count_words(glsl_words)>(glsl_words);

// Words that GLSL keeps wherever they stand, after a '.' too: its keywords
// (the base's list holds those of every C-like target for names alone),
// the qualifiers of its extensions, and `length`, which after a '.' is the
// method of arrays.
constexpr WordRow glsl_keywords[] = {
	"break", "case", "continue", "default", "devicecoherent", "discard", "do", "else", "false", "for", "fvec2", "fvec3",
	"fvec4", "if", "in", "inout", "length", "nonprivate", "out", "pervertexEXT", "pervertexNV", "queuefamilycoherent",
	"sampler3DRect", "subgroupcoherent", "true", "workgroupcoherent",
};
// sorted for a search by halves
constexpr auto glsl_keywords_sorted = sorted_words<count_words(glsl_keywords)>(glsl_keywords);

// the rest of `name` after `prefix`, or null when it does not begin so
constexpr auto after = &ShaderSpirv::after_prefix;

// the rest after the first of `prefixes` that begins `name`, or null
template <size_t N>
const char *after_one(const char *name, const char *const (&prefixes)[N]) {
	for (const char *prefix : prefixes) {
		const char *rest = after(name, prefix);
		if (rest) return rest;
	}
	return nullptr;
}

// GLSL's opaque types, sampler2DMSArray or usamplerCubeArrayShadow, and the
// sized types of its extensions, f16vec2 or i64mat3x4 or uint16_t: keywords
// where the extension is on, as it is wherever the text uses such a type
bool is_glsl_type_name(const char *name) {
	static const char *const opaque[] = {"sampler", "image", "texture"};
	static const char *const dims[] = {"1D", "2D", "3D", "Cube", "Rect", "Buffer"};
	static const char *const suffixes[] = {"MS", "Array", "Shadow"};
	const char *rest = after_one(name[0] == 'i' || name[0] == 'u' ? name + 1 : name, opaque);
	if (rest && (rest = after_one(rest, dims)) != nullptr) {
		for (const char *suffix : suffixes) {
			const char *next = after(rest, suffix);
			if (next) rest = next;
		}
		return *rest == 0;
	}
	static const char *const scalars[] = {"float", "uint", "int"};
	static const char *const widths[] = {"16", "32", "64", "8"};
	rest = after_one(name, scalars);
	if (rest && (rest = after_one(rest, widths)) != nullptr) return strcmp(rest, "_t") == 0;
	static const char *const kinds[] = {"f16", "f32", "f64", "i16", "i32", "i64", "i8", "u16", "u32", "u64", "u8"};
	rest = after_one(name, kinds);
	if (rest == nullptr) return false;
	const char *vector = after(rest, "vec");
	if (vector) return vector[0] >= '2' && vector[0] <= '4' && vector[1] == 0;
	const char *matrix = after(rest, "mat");
	if (matrix == nullptr || matrix[0] < '2' || matrix[0] > '4') return false;
	return matrix[1] == 0 || (matrix[1] == 'x' && matrix[2] >= '2' && matrix[2] <= '4' && matrix[3] == 0);
}

// the helpers of GLSL's own whose names hold the types they take
const char *const glsl_helper_prefixes[] = {"_modf_", "_frexp_", nullptr};

} // namespace

const ShaderSpirv::TargetPolicy ShaderSpirvGLSL::target_policy = [] {
	// GLSL's entry point is main, and no other name may be main
	TargetPolicy target = get_text_policy();
	target.class_name = "ShaderSpirvGLSL";
	// gl_MaxPatchVertices is the length of a patch's per-vertex arrays
	target.unsized_patch_vertex_arrays = true;
	target.naming_rules |= NameShort;
	// GLSL takes initial values of plain globals only
	target.initializes_private_globals = true;
	target.helper_prefixes = glsl_helper_prefixes;
	target.words[0] = glsl_words_sorted;
	target.words[1] = glsl_keywords_sorted;
	// names GLSL keeps for later (built-in names "gl_" come from the module's
	// own built-ins and stay)
	target.reserved_underscores = ReserveDoubleUnderscore;
	target.is_reserved_form = is_glsl_type_name;
	// GLSL's text carries no loop or selection attributes
	target.control_attributes = false;
	// one block name for one variable: a block type that several variables
	// share is declared again for each under a name of its own
	target.redeclares_shared_blocks = true;
	target.set_capabilities(capability_policy);
	target.inserts_by_assignment = true;
	return target;
}();

// The formats of the two flavours, entered into the registry when the program
// starts (the build links every object of the backends whole); each
// prototype is made on first use.
ShaderSpirvFormat<ShaderSpirvGLSL, 45u, 0u> glsl_gl_format("GLSL_GL");
ShaderSpirvFormat<ShaderSpirvGLSL, 0u, 32u> glsl_gles_format("GLSL_GLES");

ShaderSpirvGLSL::ShaderSpirvGLSL(uint32_t gl, uint32_t es) : ShaderSpirv(target_policy), gl_version(gl), es_version(es) {
	set_value_table();
}

bool ShaderSpirvGLSL::load(const Array<uint32_t> &module) {
	if (!ShaderSpirv::load(module)) return false;
	name_builtin_blocks();
	return true;
}

void ShaderSpirvGLSL::name_builtin_blocks() {
	// GLSL declares the blocks of built-ins itself, under its own names
	// whatever the module calls them: gl_PerVertex, with the built-ins'
	// names for its members, and no instance name but gl_in[] and gl_out[]
	// for the arrays of vertices
	for (uint32_t id = 0; id < records.size(); id++) {
		if (!is_builtin_variable(id) || records[id].decorations.find(DecorationBuiltIn)) continue;
		Iterator type = get_target_type(id);
		bool arrayed = is_array_opcode(type.get_opcode());
		type = get_element_type(type);
		uint32_t structure = type[1];
		if (type.get_opcode() != OpTypeStruct || structure >= members.size()) continue;
		set_name(structure, String("gl_PerVertex"));
		for (uint32_t k = 0; k < members[structure].size(); k++) {
			const uint32_t *builtin = members[structure][k].decorations.get(DecorationBuiltIn);
			if (builtin) set_member_name(structure, k, get_builtin_name(*builtin));
		}
		set_name(id, arrayed ? String(records[id].storage == StorageInput ? "gl_in" : "gl_out") : String());
	}
}

bool ShaderSpirvGLSL::has_builtin_in_stage(uint32_t builtin) const {
	// the stages whose GLSL declares the built-in, every one where it has no
	// row; a function of another entry point may use another stage's
	// built-ins
	const uint32_t V = StageVertex, TC = StageTessControl, TE = StageTessEvaluation, G = StageGeometry, F = StageFragment, C = StageCompute;
	static const StageBuiltin rows[] = {
		{BuiltInPosition, V | TC | TE | G},
		{BuiltInPointSize, V | TC | TE | G},
		{BuiltInClipDistance, V | TC | TE | G | F},
		{BuiltInCullDistance, V | TC | TE | G | F},
		{BuiltInVertexId, V},
		{BuiltInInstanceId, V},
		{BuiltInVertexIndex, V},
		{BuiltInInstanceIndex, V},
		{BuiltInBaseVertex, V},
		{BuiltInBaseInstance, V},
		{BuiltInDrawIndex, V},
		{BuiltInPrimitiveId, TC | TE | G | F},
		{BuiltInInvocationId, TC | G},
		{BuiltInLayer, V | TE | G | F},
		{BuiltInViewportIndex, V | TE | G | F},
		{BuiltInTessLevelOuter, TC | TE},
		{BuiltInTessLevelInner, TC | TE},
		{BuiltInPatchVertices, TC | TE},
		{BuiltInTessCoord, TE},
		{BuiltInFragCoord, F},
		{BuiltInPointCoord, F},
		{BuiltInFrontFacing, F},
		{BuiltInSampleId, F},
		{BuiltInSamplePosition, F},
		{BuiltInSampleMask, F},
		{BuiltInFragDepth, F},
		{BuiltInHelperInvocation, F},
		{BuiltInFragStencilRef, F},
		{BuiltInBaryCoord, F},
		{BuiltInBaryCoordNoPersp, F},
		{BuiltInNumWorkgroups, C},
		{BuiltInWorkgroupSize, C},
		{BuiltInWorkgroupId, C},
		{BuiltInLocalInvocationId, C},
		{BuiltInGlobalInvocationId, C},
		{BuiltInLocalInvocationIndex, C},
		{BuiltInNumSubgroups, C},
		{BuiltInSubgroupId, C},
	};
	if (execution_model > ModelGLCompute) return false;
	const StageBuiltin *row = find_stage_builtin(rows, builtin);
	return row == nullptr || (row->stages & get_stage_bit()) != 0;
}

String ShaderSpirvGLSL::get_entry_initializers(uint32_t indent) {
	// An output is given its initial value by the entry point's first
	// statements; shared memory and built-ins cannot be.
	if (!check_entry_initializers("ShaderSpirvGLSL::get_functions()", InitializerBuiltins | InitializerBlocks)) return String();
	return ShaderSpirv::get_entry_initializers(indent);
}

String ShaderSpirvGLSL::get_case_label(uint32_t selector, uint64_t literal) {
	if (get_target_base_type(selector)[2] > 32) {
		log_error("ShaderSpirvGLSL::get_case_label(): unknown switch of %u-bit integers\n", get_target_base_type(selector)[2]);
		return String();
	}
	return ShaderSpirv::get_case_label(selector, literal);
}

bool ShaderSpirvGLSL::check_output() {
	bool es = is_es();
	find_builtin_uses();
	switch (execution_model) {
		case ModelVertex:
		case ModelTessellationControl:
		case ModelTessellationEvaluation:
		case ModelGeometry:
		case ModelFragment:
		case ModelGLCompute:
			break;
		default:
			log_error("ShaderSpirvGLSL::get_source(): unknown execution model %u\n", execution_model);
			return false;
	}
	capability_extensions = check_capabilities("ShaderSpirvGLSL::get_source()", es ? TargetES : TargetGL);
	check_limits();
	for (uint32_t i = 0; i < inputs.size(); i++) {
		if (execution_model == ModelGLCompute && !is_builtin_variable(inputs[i])) {
			log_error("ShaderSpirvGLSL::get_source(): unknown input %s of a compute shader\n", records[inputs[i]].name.get());
		}
	}
	for (uint32_t id = 0; id < records.size(); id++) {
		const uint32_t *builtin = records[id].decorations.get(DecorationBuiltIn);
		if (builtin && *builtin == BuiltInSampleMask && find_target(id).get_opcode() == OpVariable && is_unsigned_type(get_target_base_type(id)[1])) {
			log_error("ShaderSpirvGLSL::get_source(): unknown SampleMask of unsigned integers\n");
		}
	}
	check_vertex_arrays();
	for (Iterator it = get_iterator(5); !it.is_end() && it.get_size() != 0; it = it.advance(it.get_size())) {
		int32_t op = it.get_opcode();
		if (op == OpFunctionCall || op == OpCopyMemory) {
			// arrays of vertices are read in GLSL's form: element by element
			for (uint32_t k = (op == OpCopyMemory) ? 1 : 4; k < it.get_size() && k < ((op == OpCopyMemory) ? 3u : it.get_size()); k++) {
				uint32_t base = get_pointer_base(it[k]);
				if (is_patch_vertex_array(base) || is_vertex_builtin_array(base)) {
					log_error("ShaderSpirvGLSL::get_source(): unknown pointer to vertex array %s\n", records[base].name.get());
				}
			}
		}
		if (op == OpStore || op == OpCopyMemory) {
			// a control point is written by its own invocation only
			// (gl_InvocationID)
			uint32_t variable = get_foreign_vertex_write(it);
			if (variable != 0) {
				log_error("ShaderSpirvGLSL::get_source(): unknown vertex index of output %s\n", records[variable].name.get());
			}
		}
		uint32_t pointer = get_pointer_base((op == OpLoad) ? it[3] : (op == OpStore) ? it[1] : 0);
		if (es && execution_model == ModelFragment && (op == OpAccessChain || op == OpInBoundsAccessChain) && it.get_size() > 4 &&
			find_target(it[3]).get_opcode() == OpVariable && records[it[3]].storage == StorageOutput && get_target(it[4]).get_opcode() != OpConstant) {
			// ES indexes fragment outputs by constants only
			log_error("ShaderSpirvGLSL::get_source(): unknown run-time index of output %s\n", records[it[3]].name.get());
		}
		if (es && (op == OpAccessChain || op == OpInBoundsAccessChain) && it.get_size() > 4 && find_target(it[3]).get_opcode() == OpVariable &&
			is_array_opcode(get_target_type(it[3]).get_opcode()) && get_target(it[4]).get_opcode() != OpConstant) {
			// and arrays of storage blocks too
			Iterator element = get_target_type(get_target_type(it[3])[2]);
			bool storage = element.get_opcode() == OpTypeStruct && element[1] < records.size() &&
				(records[it[3]].storage == StorageStorageBuffer || records[element[1]].decorations.find(DecorationBufferBlock));
			if (storage) log_error("ShaderSpirvGLSL::get_source(): unknown run-time index of storage block array %s\n", records[it[3]].name.get());
		}
		// GLSL has no values of a block's type: a block is read member by
		// member, or whole where it cannot change (the text reads it again)
		uint32_t block_type = 0;
		if (op == OpVariable && (it[3] == StorageFunction || it[3] == StoragePrivate)) {
			block_type = find_target(it[1])[3];
		} else if (op == OpStore || op == OpCopyMemory) {
			block_type = find_target(find_target(it[1])[1])[3];
		} else if (op != OpVariable && it.get_size() > 2 && find_target(it[2]) == it && is_type_opcode(find_target(it[1]).get_opcode())) {
			uint32_t storage = find_target(find_target(it[3])[1])[2];
			bool lasting = op == OpLoad && (storage == StorageInput || storage == StorageUniform || storage == StoragePushConstant) &&
				!is_patch_vertex_array(get_pointer_base(it[3]));
			if (!lasting) block_type = it[1];
		}
		if (block_type != 0 && is_block_type(block_type)) {
			log_error("ShaderSpirvGLSL::get_source(): unknown copy of the whole block %s\n", records[get_target_base_type(block_type)[1]].name.get());
		}
		if (pointer == 0) continue;
		int32_t pointer_op = find_target(pointer).get_opcode();
		if (pointer_op != OpVariable && pointer_op != OpAccessChain && pointer_op != OpInBoundsAccessChain) continue;
		// GLSL's built-in arrays are unsized: elements go one by one
		const Record *record = get_target_record(pointer);
		if (record && record->decorations.find(DecorationBuiltIn) && is_array_opcode(get_target_type(pointer).get_opcode())) {
			log_error("ShaderSpirvGLSL::get_source(): unknown copy of the whole built-in array %s\n", record->name.get());
		}
	}
	// built-ins that the target has not
	for (auto it = builtin_uses.get_builtins().begin(); it != builtin_uses.get_builtins().end(); ++it) {
		uint32_t builtin = it->key;
		// the core's built-ins: every number below the block of the
		// extensions' ones
		const uint32_t extension_builtins = 4400;
		bool known = builtin < extension_builtins || (builtin >= BuiltInSubgroupEqMask && builtin <= BuiltInSubgroupLtMask) || (builtin >= BuiltInBaseVertex && builtin <= BuiltInDrawIndex) ||
			(!es && (builtin == BuiltInFragStencilRef || builtin == BuiltInBaryCoord || builtin == BuiltInBaryCoordNoPersp));
		if (es && (builtin == BuiltInClipDistance || builtin == BuiltInCullDistance || builtin == BuiltInViewportIndex)) known = false;
		if (!known) log_error("ShaderSpirvGLSL::get_source(): unknown builtin %u\n", builtin);
		else if (!has_builtin_in_stage(builtin)) log_error("ShaderSpirvGLSL::get_source(): unknown builtin %u in execution model %u\n", builtin, execution_model);
	}
	if (es && (has_capability(CapabilityClipDistance) || has_capability(CapabilityCullDistance))) log_error("ShaderSpirvGLSL::get_source(): unknown capability ClipDistance\n");
	if (es && execution_model == ModelFragment && (execution_modes.get(ExecutionModeDepthGreater) || execution_modes.get(ExecutionModeDepthLess))) {
		log_error("ShaderSpirvGLSL::get_source(): unknown execution mode %s\n", execution_modes.get(ExecutionModeDepthGreater) ? "DepthGreater" : "DepthLess");
	}
	for (uint32_t id = 0; id < records.size(); id++) {
		if (records[id].decorations.find(DecorationPerVertex)) log_error("ShaderSpirvGLSL::get_source(): unknown decoration PerVertexKHR of %s\n", records[id].name.get());
		// inputs of a mesh shader's primitives
		if (records[id].decorations.find(DecorationPerPrimitive)) log_error("ShaderSpirvGLSL::get_source(): unknown decoration PerPrimitiveEXT of %s\n", records[id].name.get());
		for (uint32_t k = 0; id < members.size() && k < members[id].size(); k++) {
			if (members[id][k].decorations.find(DecorationPerPrimitive)) log_error("ShaderSpirvGLSL::get_source(): unknown decoration PerPrimitiveEXT of %s\n", members[id][k].name.get());
		}
	}
	if (es && has_capability(CapabilityGeometryStreams)) log_error("ShaderSpirvGLSL::get_source(): unknown capability GeometryStreams\n");
	if (es && (builtin_uses.uses(BuiltInBaseVertex) || builtin_uses.uses(BuiltInBaseInstance) || builtin_uses.uses(BuiltInDrawIndex))) {
		log_error("ShaderSpirvGLSL::get_source(): unknown builtin DrawParameters\n");
	}
	check_resource_indices();
	check_constant_indices("ShaderSpirvGLSL::get_source()");
	check_extended_sets("ShaderSpirvGLSL::get_source()");
	return errors == 0;
}

// the lengths of the arrays of vertices that GLSL takes
void ShaderSpirvGLSL::check_vertex_arrays() {
	for (uint32_t i = 0; i < inputs.size(); i++) {
		// at most gl_MaxPatchVertices vertices come in
		if (!is_patch_vertex_array(inputs[i])) continue;
		Iterator length = get_target(get_target_type(inputs[i])[3]);
		if (length.get_opcode() != OpConstant || length[3] == 0 || length[3] > 32) {
			log_error("ShaderSpirvGLSL::get_source(): unknown length of vertex array %s\n", records[inputs[i]].name.get());
		}
	}
	// GLSL takes the vertex count of the arrays of a geometry shader's
	// inputs from the input primitive, and of a control shader's outputs
	// from the output vertices, and refuses any other length
	uint32_t vertices = 0;
	if (execution_model == ModelGeometry) {
		static const uint32_t primitives[][2] = {
			{ExecutionModeInputPoints, 1},
			{ExecutionModeInputLines, 2},
			{ExecutionModeInputLinesAdjacency, 4},
			{ExecutionModeTriangles, 3},
			{ExecutionModeInputTrianglesAdjacency, 6},
		};
		for (const auto &primitive : primitives) {
			if (execution_modes.get(primitive[0])) vertices = primitive[1];
		}
	} else if (execution_model == ModelTessellationControl && execution_modes.get(ExecutionModeOutputVertices)) {
		vertices = *execution_modes.get(ExecutionModeOutputVertices);
	}
	const Array<uint32_t> &arrayed = (execution_model == ModelGeometry) ? inputs : outputs;
	for (uint32_t i = 0; vertices != 0 && i < arrayed.size(); i++) {
		uint32_t variable = arrayed[i];
		if (variable >= records.size() || find_target(variable).get_opcode() != OpVariable || records[variable].decorations.find(DecorationBuiltIn)) continue;
		if (is_builtin_variable(variable) || is_patch_variable(variable)) continue;
		Iterator type = get_target_type(variable);
		if (!is_array_opcode(type.get_opcode())) continue;
		Iterator length = get_target(type[3]);
		if (type.get_opcode() != OpTypeArray || length.get_opcode() != OpConstant || length[3] != vertices) {
			log_error("ShaderSpirvGLSL::get_source(): unknown length of vertex array %s\n", records[variable].name.get());
		}
	}
}

void ShaderSpirvGLSL::check_limits() {
	// The work group that GLSL's compilers take: at most
	// gl_MaxComputeWorkGroupSize, whose least value on every GL 4.5 (and
	// the reference compiler's value for ES as well) is 1024 x 1024 x 64.
	if (execution_model == ModelGLCompute) {
		static const uint32_t most[3] = {1024, 1024, 64};
		uint32_t size[3];
		if (get_workgroup_size(size)) {
			for (uint32_t k = 0; k < 3; k++) {
				if (size[k] == 0 || size[k] > most[k]) {
					log_error("ShaderSpirvGLSL::get_source(): unknown work group size %u in %c, out of 1 to %u\n", size[k], static_cast<char>('x' + k), most[k]);
				}
			}
		}
	}
	// Locations below 4095, where the compilers keep them; a fragment
	// output's, with those of its elements, below gl_MaxDrawBuffers (32
	// for the reference compiler).
	const uint32_t locations = 4095;
	const uint32_t draw_buffers = 32;
	for (const Array<uint32_t> *list : {&inputs, &outputs}) {
		for (uint32_t i = 0; i < list->size(); i++) {
			uint32_t variable = (*list)[i];
			if (variable >= records.size() || find_target(variable).get_opcode() != OpVariable) continue;
			const Record &record = records[variable];
			const uint32_t *location = record.decorations.get(DecorationLocation);
			if (location && *location >= locations) {
				log_error("ShaderSpirvGLSL::get_source(): unknown location %u of %s, past the %u locations of GLSL\n", *location, record.name.get(), locations);
			} else if (location && execution_model == ModelFragment && record.storage == StorageOutput) {
				uint32_t count = get_element_count(get_target_type(variable));
				if (count == 0 || *location + count > draw_buffers) {
					log_error("ShaderSpirvGLSL::get_source(): unknown location %u of fragment output %s, past the %u draw buffers of GLSL\n", *location + (count ? count - 1 : 0),
						record.name.get(), draw_buffers);
				}
			}
			Iterator type = get_element_type(get_target_type(variable));
			if (type.get_opcode() != OpTypeStruct || type[1] >= members.size()) continue;
			for (uint32_t k = 0; k < members[type[1]].size(); k++) {
				const uint32_t *member = members[type[1]][k].decorations.get(DecorationLocation);
				if (member && *member >= locations) {
					log_error("ShaderSpirvGLSL::get_source(): unknown location %u of %s, past the %u locations of GLSL\n", *member, members[type[1]][k].name.get(), locations);
				}
			}
		}
	}
}

void ShaderSpirvGLSL::check_resource_indices() {
	// GLSL says of the index alone that it differs between invocations
	resource_uses.find_nonuniform_indices();
	// the arrays of resources that a run-time index chooses from
	bool es = is_es();
	Set<uint32_t> reported;
	for (Iterator it = get_iterator(5); !it.is_end() && it.get_size() != 0; it = it.advance(it.get_size())) {
		if (it.get_opcode() != OpAccessChain && it.get_opcode() != OpInBoundsAccessChain) continue;
		uint32_t variable = resource_uses.get_resource_array(it[2]);
		if (variable == 0 || reported.find(variable)) continue;
		Iterator element = get_target_type(variable);
		bool run_time = false;
		for (uint32_t k = 4; k < it.get_size() && is_array_opcode(element.get_opcode()); k++) {
			int32_t index_op = find_target(it[k]).get_opcode();
			run_time = run_time || (index_op != OpConstant && index_op != OpSpecConstant);
			element = get_target_type(element[2]);
		}
		element = get_element_type(element);
		if (!run_time) continue;
		reported.insert(variable);
		if (element.get_opcode() == OpTypeSampler) {
			// which sampler a texture takes is a line of the text, not a value
			log_error("ShaderSpirvGLSL::get_source(): unknown run-time index of sampler array %s\n", records[variable].name.get());
		} else if (es && element.get_opcode() == OpTypeImage && element[7] == 2) {
			// ES indexes arrays of images by constants only
			log_error("ShaderSpirvGLSL::get_source(): unknown run-time index of image array %s\n", records[variable].name.get());
		}
	}
}

void ShaderSpirvGLSL::prepare_output() {
	nonuniform_written = false;
	resource_uses.find();
	check_texture_sampling();
	check_bindings();
}

String ShaderSpirvGLSL::get_stage_declarations() {
	String layouts = get_layouts();
	String distances = get_distance_declarations();
	return layouts + distances;
}

String ShaderSpirvGLSL::get_prologue() {
	// the extensions that the rendering added are known now
	StringStack<64> text;
	bool es = is_es();
	if (!es) {
		// extensions of stages that GL has not, which its compilers refuse
		static const char *const stage_extensions[] = {"GL_EXT_mesh_shader", "GL_EXT_ray_tracing", "GL_NV_ray_tracing_motion_blur"};
		for (uint32_t i = 0; i < source_extensions.size(); i++) {
			// only names: an extension line of the module's own words
			bool stage = false;
			for (const char *name : stage_extensions) stage = stage || source_extensions[i] == name;
			if (!stage && is_identifier(source_extensions[i].get())) extensions.insert(source_extensions[i]);
		}
		text.append(String::format("#version %u0 core\n", gl_version));
	} else {
		text.append(String::format("#version %u0 es\n", es_version));
		if (es_version < 32) {
			if (execution_model == ModelTessellationControl || execution_model == ModelTessellationEvaluation) add_extension("GL_EXT_tessellation_shader");
			if (execution_model == ModelGeometry) add_extension("GL_EXT_geometry_shader");
		}
	}
	for (uint32_t i = 0; i < capability_extensions.size(); i++) add_extension(capability_extensions[i]);
	bool layer = builtin_uses.uses(BuiltInLayer);
	bool viewport = builtin_uses.uses(BuiltInViewportIndex);
	if (!es) {
		if (execution_model != ModelFragment && execution_model != ModelGeometry && (layer || viewport)) add_extension("GL_ARB_shader_viewport_layer_array");
	} else {
		// ES has the layer in geometry and fragment shaders only
		if (layer && execution_model != ModelFragment && execution_model != ModelGeometry) {
			log_error("ShaderSpirvGLSL::get_source(): unknown builtin Layer outside geometry and fragment shaders\n");
		}

		// the point size of geometry and tessellation shaders is an
		// extension's, whether the module declares its capability or not
		bool point_size = builtin_uses.uses(BuiltInPointSize);
		if ((has_capability(CapabilityGeometryPointSize) || point_size) && execution_model == ModelGeometry) add_extension("GL_EXT_geometry_point_size");
		if ((has_capability(CapabilityTessellationPointSize) || point_size) && (execution_model == ModelTessellationControl || execution_model == ModelTessellationEvaluation)) add_extension("GL_EXT_tessellation_point_size");
	}
	// indices that the module says may differ between invocations are
	// written through nonuniformEXT, which the extension must give, whether
	// the module declares its capability or only the decoration
	const char *const nonuniform = "GL_EXT_nonuniform_qualifier";
	bool nonuniform_required = has_capability(CapabilityShaderNonUniform) || nonuniform_written;
	if (nonuniform_required) text.append(String::format("#extension %s : require\n", nonuniform));
	for (auto it = extensions.begin(); it != extensions.end(); ++it) {
		if (it->key != nonuniform || !nonuniform_required) text.append(String::format("#extension %s : enable\n", it->key.get()));
	}
	if (!es) {
		if (has_capability(CapabilityGeometryShaderPassthrough)) text.append("layout(passthrough) in gl_PerVertex { vec4 gl_Position; } gl_in[];\n");
	} else {
		text.append("precision highp float;\nprecision highp int;\n");
	}
	return String(static_cast<StringStack<64> &&>(text));
}

String ShaderSpirvGLSL::get_epilogue() {
	return pragmas;
}

String ShaderSpirvGLSL::get_distance_declarations() {
	// GLSL's gl_ClipDistance and gl_CullDistance are unsized until declared
	// again, and then take only constant indices. Their sizes are the
	// module's: one declared alone where the stage has a single vertex, as a
	// member of the whole gl_PerVertex block of gl_in[] (and gl_out[] of a
	// control shader), with the other built-ins of the block that the module
	// has. ES has neither (named where the module is checked).
	bool clip = builtin_uses.uses(BuiltInClipDistance);
	bool cull = builtin_uses.uses(BuiltInCullDistance);
	if (is_es() || (!clip && !cull)) return String();
	bool passthrough = has_capability(CapabilityGeometryShaderPassthrough);
	StringStack<64> ret;
	for (uint32_t storage_class : {StorageInput, StorageOutput}) {
		bool input = storage_class == StorageInput;
		const char *storage = input ? "in" : "out";
		bool arrayed = (input && (execution_model == ModelTessellationControl || execution_model == ModelTessellationEvaluation ||
			execution_model == ModelGeometry)) || (!input && execution_model == ModelTessellationControl);
		// the built-ins of the stage's vertices, by number, with their types
		Map<uint32_t, uint32_t> found;
		for (uint32_t i = 0; i < builtins.size(); i++) {
			uint32_t variable = builtins[i];
			if (variable >= records.size() || records[variable].storage != storage_class || find_target(variable).get_opcode() != OpVariable) continue;
			Iterator type = get_target_type(variable);
			if (arrayed && is_array_opcode(type.get_opcode())) type = get_target_type(type[2]);
			const uint32_t *builtin = records[variable].decorations.get(DecorationBuiltIn);
			if (builtin) {
				if ((arrayed ? is_vertex_builtin_array(variable) : (*builtin == BuiltInClipDistance || *builtin == BuiltInCullDistance)) && !found.get(*builtin)) found.insert(*builtin, type[1]);
				continue;
			}
			if (type.get_opcode() != OpTypeStruct || type[1] >= members.size()) continue;
			for (uint32_t k = 0; k < members[type[1]].size() && k + 2 < type.get_size(); k++) {
				builtin = members[type[1]][k].decorations.get(DecorationBuiltIn);
				if (builtin && (*builtin == BuiltInPosition || *builtin == BuiltInPointSize || *builtin == BuiltInClipDistance || *builtin == BuiltInCullDistance) &&
					!found.get(*builtin)) found.insert(*builtin, type[k + 2]);
			}
		}
		bool sized = (clip && found.get(BuiltInClipDistance)) || (cull && found.get(BuiltInCullDistance));
		if (!sized || (arrayed && input && passthrough)) continue;
		StringStack<64> block;
		for (uint32_t builtin = BuiltInPosition; builtin <= BuiltInCullDistance; builtin++) {
			const uint32_t *type = found.get(builtin);
			if (type == nullptr || (!arrayed && builtin < BuiltInClipDistance)) continue;
			Iterator element = get_target_type(*type);
			if (builtin >= BuiltInClipDistance) {
				element = is_array_opcode(element.get_opcode()) ? get_target_type(element[2]) : get_end();
				if (element.get_opcode() != OpTypeFloat || element[2] != 32) {
					log_error("ShaderSpirvGLSL::get_distance_declarations(): unknown type of builtin %s\n", get_builtin_name(builtin).get());
					continue;
				}
			}
			String line = String::format("%s %s%s;\n", get_type(*type, nullptr).get(), get_builtin_name(builtin).get(), get_array_suffix(*type).get());
			if (arrayed) {
				block.append('\t');
				block.append(line);
			} else {
				ret.append(storage);
				ret.append(' ');
				ret.append(line);
			}
		}
		if (arrayed) ret.append(String::format("%s gl_PerVertex {\n%s} %s[];\n", storage, String(static_cast<StringStack<64> &&>(block)).get(), input ? "gl_in" : "gl_out"));
	}
	return String(static_cast<StringStack<64> &&>(ret));
}

String ShaderSpirvGLSL::get_layouts() {
	StringStack<64> in;
	StringStack<64> out;
	auto mode = [&](uint32_t number) { return execution_modes.get(number); };
	auto item = [&](StringStack<64> &list, uint32_t number, const char *text) {
		const uint32_t *value = mode(number);
		if (value) list.append(String::format(text, *value));
	};
	StringStack<64> ret;
	switch (execution_model) {
		case ModelTessellationControl:
			item(out, ExecutionModeOutputVertices, "vertices = %u, ");
			break;
		case ModelTessellationEvaluation:
			item(in, ExecutionModeSpacingEqual, "equal_spacing, ");
			item(in, ExecutionModeSpacingFractionalEven, "fractional_even_spacing, ");
			item(in, ExecutionModeSpacingFractionalOdd, "fractional_odd_spacing, ");
			item(in, ExecutionModeTriangles, "triangles, ");
			item(in, ExecutionModeQuads, "quads, ");
			item(in, ExecutionModeIsolines, "isolines, ");
			item(in, ExecutionModeVertexOrderCw, "cw, ");
			item(in, ExecutionModeVertexOrderCcw, "ccw, ");
			item(in, ExecutionModePointMode, "point_mode, ");
			break;
		case ModelGeometry:
			item(in, ExecutionModeInvocations, "invocations = %u, ");
			item(in, ExecutionModeInputPoints, "points, ");
			item(in, ExecutionModeInputLines, "lines, ");
			item(in, ExecutionModeInputLinesAdjacency, "lines_adjacency, ");
			item(in, ExecutionModeTriangles, "triangles, ");
			item(in, ExecutionModeInputTrianglesAdjacency, "triangles_adjacency, ");
			item(out, ExecutionModeOutputPoints, "points, ");
			item(out, ExecutionModeOutputLineStrip, "line_strip, ");
			item(out, ExecutionModeOutputTriangleStrip, "triangle_strip, ");
			item(out, ExecutionModeOutputVertices, "max_vertices = %u, ");
			break;
		case ModelFragment:
			if (mode(ExecutionModeDepthGreater)) ret.append("layout(depth_greater) out float gl_FragDepth;\n");
			else if (mode(ExecutionModeDepthLess)) ret.append("layout(depth_less) out float gl_FragDepth;\n");
			item(in, ExecutionModeEarlyFragmentTests, "early_fragment_tests, ");
			break;
		case ModelGLCompute: {
			// a constant decorated WorkgroupSize overrides the modes; GL takes
			// the default values of specialisation constants
			uint32_t size[3];
			if (!get_workgroup_size(size)) log_error("ShaderSpirvGLSL::get_layouts(): unknown WorkgroupSize component of a specialisation constant operation\n");
			in.append(String::format("local_size_x = %u, ", size[0]));
			if (size[1] != 1) in.append(String::format("local_size_y = %u, ", size[1]));
			if (size[2] != 1) in.append(String::format("local_size_z = %u, ", size[2]));
			break;
		}
	}
	if (!in.empty()) {
		ret.append("layout(");
		ret.append(in.get(), in.size() - 2);
		ret.append(") in;\n");
	}
	if (!out.empty()) {
		ret.append("layout(");
		ret.append(out.get(), out.size() - 2);
		ret.append(") out;\n");
	}
	return String(static_cast<StringStack<64> &&>(ret));
}

} // namespace Vexa
