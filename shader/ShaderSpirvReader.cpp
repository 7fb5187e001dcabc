// Reading a SPIR-V module into the object's tables: the header checks, the
// checking pass (ShaderSpirvCheck.cpp), then one pass over the instructions
// that fills the module's records, lists and blocks (ShaderSpirvModule.h),
// and the sorted interface and resource lists. The module is not written
// after that: the output's names are the renderer's own records, made from
// the module's through the namer (`name_records`, ShaderSpirvNaming.cpp),
// which escapes the output's keywords in the order the names were met and
// keeps apart variables of one name in a function. Every backend starts
// from what this leaves, so the rules here decide what every output sees of
// a module.
#include "shader/ShaderSpirv.h"
#include "shader/ShaderSpirvNumbers.h"

#include "core/Log.h"
#include "core/Sort.h"

#include <cstring>

namespace Vexa {

using namespace Spirv;

namespace {

// the name a module gives, cut before its first '(' (compilers add the
// parameter types of functions there); names that are no identifier are
// dropped so that the generated name takes their place
String get_name(const ShaderSpirv::Iterator &it, uint32_t index) {
	String name = ShaderSpirv::get_string(it, index);
	uint32_t pos = name.find('(');
	if (pos != ~0u) name.resize(pos);
	if (!ShaderSpirv::is_identifier(name.get())) name.clear();
	return name;
}

// The listing's own words that a name from the module must not be: its
// keywords and the names of the built-in functions that its name slots
// (ShaderSpirvNames.cpp, ShaderSpirvIntrinsics.cpp) write, sorted for a
// binary search. The type names and the families of image and subgroup
// function names are matched by their forms (below).
const char *const reserved_words[] = {
	"EmitMeshTasksEXT", "EmitStreamVertex", "EmitVertex", "EndPrimitive", "EndStreamPrimitive", "SetMeshOutputsEXT",
	"abs", "accelerationStructureEXT", "acos", "acosh", "all", "allInvocationsARB", "allInvocationsEqualARB", "any",
	"anyInvocationARB", "asin", "asinh", "atan", "atanh", "atomicAdd", "atomicAnd", "atomicCompSwap",
	"atomicDecrement", "atomicExchange", "atomicIncrement", "atomicLoad", "atomicMax", "atomicMin", "atomicOr",
	"atomicStore", "atomicSub", "atomicXor", "ballotARB", "barrier", "bitCount", "bitcast", "bitfieldExtract",
	"bitfieldInsert", "bitfieldReverse", "break", "case", "ceil", "clamp", "continue", "cos", "cosh", "cross", "dFdx",
	"dFdxCoarse", "dFdxFine", "dFdy", "dFdyCoarse", "dFdyFine", "default", "degrees", "determinant", "discard",
	"distance", "do", "dot", "else", "executeCallableKHR", "exp", "exp2", "faceforward", "false", "findLSB", "findMSB",
	"floatBitsToInt", "floatBitsToUint", "floor", "fma", "for", "fract", "frexp", "fwidth", "fwidthCoarse",
	"fwidthFine", "groupMemoryBarrier", "if", "imageAtomicAdd", "imageAtomicAnd", "imageAtomicCompSwap",
	"imageAtomicDecrement", "imageAtomicExchange", "imageAtomicIncrement", "imageAtomicLoad", "imageAtomicMax",
	"imageAtomicMin", "imageAtomicOr", "imageAtomicStore", "imageAtomicSub", "imageAtomicXor", "imageLoad",
	"imageSize", "imageStore", "in", "inf", "inout", "intBitsToFloat", "interpolateAtCentroid", "interpolateAtOffset",
	"interpolateAtSample", "inverse", "inversesqrt", "isinf", "isnan", "ldexp", "length", "log", "log2", "max",
	"memoryBarrier", "memoryBarrierBuffer", "memoryBarrierImage", "memoryBarrierShared", "min", "mix", "mod", "modf",
	"nan", "nonuniformEXT", "normalize", "not", "out", "packDouble2x32", "packHalf2x16", "packSnorm2x16",
	"packSnorm4x8", "packUnorm2x16", "packUnorm4x8", "pow", "radians", "rayQueryConfirmIntersectionEXT", "rayQueryEXT",
	"rayQueryGenerateIntersectionEXT", "rayQueryGetIntersectionBarycentricsKHR",
	"rayQueryGetIntersectionCandidateAABBOpaqueKHR", "rayQueryGetIntersectionFrontFaceKHR",
	"rayQueryGetIntersectionGeometryIndexKHR", "rayQueryGetIntersectionInstanceCustomIndexKHR",
	"rayQueryGetIntersectionInstanceIdKHR", "rayQueryGetIntersectionInstanceShaderBindingTableRecordOffsetKHR",
	"rayQueryGetIntersectionObjectRayDirectionKHR", "rayQueryGetIntersectionObjectRayOriginKHR",
	"rayQueryGetIntersectionObjectToWorldKHR", "rayQueryGetIntersectionPrimitiveIndexKHR",
	"rayQueryGetIntersectionTEXT", "rayQueryGetIntersectionTypeEXT", "rayQueryGetIntersectionWorldToObjectKHR",
	"rayQueryGetRayFlagsEXT", "rayQueryGetRayTMinEXT", "rayQueryGetWorldRayDirectionKHR",
	"rayQueryGetWorldRayOriginKHR", "rayQueryInitializeEXT", "rayQueryProceedEXT", "rayQueryTerminateEXT",
	"readFirstInvocationARB", "readInvocationARB", "reflect", "refract", "reportIntersectionEXT", "return", "round",
	"roundEven", "sign", "sin", "sinh", "smod", "smoothstep", "sparseTexelFetch", "sparseTexelFetchARB",
	"sparseTexelsResidentARB", "sqrt", "step", "struct", "subgroupAll", "subgroupAllEqual", "subgroupAny",
	"subgroupBallot", "subgroupBallotBitCount", "subgroupBallotBitExtract", "subgroupBallotExclusiveBitCount",
	"subgroupBallotFindLSB", "subgroupBallotFindMSB", "subgroupBallotInclusiveBitCount", "subgroupBarrier",
	"subgroupBroadcast", "subgroupBroadcastFirst", "subgroupElect", "subgroupInverseBallot", "subgroupMemoryBarrier",
	"subgroupMemoryBarrierBuffer", "subgroupMemoryBarrierImage", "subgroupMemoryBarrierShared",
	"subgroupQuadBroadcast", "subgroupQuadSwapDiagonal", "subgroupQuadSwapHorizontal", "subgroupQuadSwapVertical",
	"subgroupShuffle", "subgroupShuffleDown", "subgroupShuffleUp", "subgroupShuffleXor", "switch", "tan", "tanh",
	"texelFetch", "textureQueryLevels", "textureQueryLod", "textureSamples", "textureSize", "traceRayEXT", "transpose",
	"true", "trunc", "uintBitsToFloat", "unpackDouble2x32", "unpackHalf2x16", "unpackSnorm2x16", "unpackSnorm4x8",
	"unpackUnorm2x16", "unpackUnorm4x8", "void", "while",
};

// the rest of `name` after `prefix`, or null when it does not begin so
constexpr auto after = &ShaderSpirv::after_prefix;

// the rest after one of the words, taking the longest that matches
const char *after_one(const char *name, const char *const *words, uint32_t count) {
	const char *best = nullptr;
	for (uint32_t i = 0; i < count; i++) {
		const char *rest = after(name, words[i]);
		if (rest && (best == nullptr || rest > best)) best = rest;
	}
	return best;
}

// the rest after a run of decimal digits, null without one
const char *after_number(const char *name) {
	if (!ShaderSpirv::is_digit(*name)) return nullptr;
	while (ShaderSpirv::is_digit(*name)) name++;
	return name;
}

// f32, i16, u8, b32, f32v4, u32x2, f32v4m4: the listing's scalar, vector and
// matrix type names and names of their form
bool is_type_name(const char *name) {
	const char *rest = nullptr;
	if (*name == 'f' || *name == 'i' || *name == 'u') {
		static const char *const widths[] = {"8", "16", "32", "64"};
		rest = after_one(name + 1, widths, 4);
	} else if (*name == 'b') {
		rest = after(name + 1, "32");
	}
	if (rest == nullptr) return false;
	if (*rest == 'v' || *rest == 'x') {
		rest = after_number(rest + 1);
		if (rest && *rest == 'm') rest = after_number(rest + 1);
	}
	return rest && *rest == 0;
}

// texture2DArrayShadow, iimage3D, usamplerCubeMS, sampler: the image types
bool is_image_type_name(const char *name) {
	if (*name == 'i' || *name == 'u') name++;
	static const char *const kinds[] = {"texture", "image", "sampler"};
	const char *rest = after_one(name, kinds, 3);
	if (rest == nullptr) return false;
	static const char *const dims[] = {"1D", "2D", "3D", "Cube", "Rect", "Buffer", "SubpassData"};
	const char *dim = after_one(rest, dims, 7);
	if (dim) rest = dim;
	static const char *const suffixes[] = {"Array", "Shadow", "MS"};
	for (const char *suffix : suffixes) {
		const char *next = after(rest, suffix);
		if (next) rest = next;
	}
	return *rest == 0;
}

// texture, textureProjLodOffset, sparseTextureGatherOffsetARB: the sampling
// functions with the suffixes of their image operands
bool is_image_function_name(const char *name) {
	static const char *const bases[] = {"texture", "textureProj", "textureGather", "sparseTexture", "sparseTextureProj", "sparseTextureGather"};
	const char *rest = after_one(name, bases, 6);
	if (rest == nullptr) return false;
	static const char *const suffixes[] = {"Lod", "Grad", "Offset", "Offset", "ARB"};
	for (const char *suffix : suffixes) {
		const char *next = after(rest, suffix);
		if (next) rest = next;
	}
	return *rest == 0;
}

// subgroupAdd, subgroupInclusiveMin, subgroupPartitionedExclusiveXorNV: the
// subgroup reductions and scans
bool is_subgroup_function_name(const char *name) {
	const char *rest = after(name, "subgroup");
	if (rest == nullptr) return false;
	static const char *const operations[] = {"Inclusive", "Exclusive", "Clustered", "PartitionedInclusive", "PartitionedExclusive", "Partitioned"};
	const char *operation = after_one(rest, operations, 6);
	bool partitioned = operation && after(rest, "Partitioned");
	if (operation) rest = operation;
	static const char *const names[] = {"Add", "Mul", "Min", "Max", "And", "Or", "Xor"};
	rest = after_one(rest, names, 7);
	if (rest && partitioned) rest = after(rest, "NV");
	return rest && *rest == 0;
}

} // namespace

bool ShaderSpirv::is_module_header(const Array<uint32_t> &module) {
	if (module.size() < 6) {
		Log::printf(Log::Error, "ShaderSpirv::load(): invalid data size %u\n", module.size());
		return false;
	}
	if (module[0] != 0x07230203u) {
		Log::printf(Log::Error, "ShaderSpirv::load(): invalid magic 0x%08x\n", module[0]);
		return false;
	}
	if (module[1] < 0x10000u) {
		Log::printf(Log::Error, "ShaderSpirv::load(): invalid version 0x%08x\n", module[1]);
		return false;
	}
	return true;
}

void ShaderSpirv::prepare_tables(const Array<uint32_t> &module, uint32_t bound) {
	// a module read before goes as a whole
	this->module = ShaderSpirvModule();
	this->module.words = module;
	this->module.indices.assign(bound, 0xffffffffu);
	this->module.uses.assign(bound, 0);
	this->module.records.assign(bound, Record());
	this->module.members.assign(bound, Array<Record>());
	for (Iterator it = get_iterator(5); !it.is_end(); it = it.advance(it.get_size())) {
		if (it.get_opcode() == OpTypeStruct) this->module.members[it[1]].resize(it.get_size() - 2);
	}
}

bool ShaderSpirv::read_module_info(const Iterator &it) {
	uint32_t size = it.get_size();
	switch (it.get_opcode()) {
		case OpExtInstImport:
			module.imports.insert(it[1], get_string(it, 2));
			return true;
		case OpEntryPoint:
			module.entry_id = it[2];
			module.execution_model = it[1];
			module.entry_name = get_string(it, 3);
			// the entry point becomes a function name in every output
			if (!is_identifier(module.entry_name.get())) module.entry_name = "main";
			return true;
		case OpSource:
			module.source_language = it[1];
			module.source_version = it[2];
			return true;
		case OpSourceExtension: {
			// extension names go into the output as directives
			String extension = get_string(it, 1);
			if (is_identifier(extension.get())) module.source_extensions.append(extension);
			return true;
		}
		case OpExecutionMode:
			if (size == 6 && it[2] == ExecutionModeLocalSize) {
				module.local_size[0] = it[3];
				module.local_size[1] = it[4];
				module.local_size[2] = it[5];
			}
			module.execution_modes.insert(it[2], (size == 3) ? 0u : it[3]);
			return true;
		case OpCapability:
			module.capabilities.append(it[1]);
			return true;
		case OpTypeStruct: {
			const Map<uint32_t, uint32_t> &decorations = module.records[it[1]].decorations;
			if (!decorations.find(DecorationBlock) && !decorations.find(DecorationBufferBlock)) module.globals.append(it[1]);
			return true;
		}
		case OpName:
			module.records[it[1]].name = get_name(it, 2);
			return true;
		case OpMemberName:
			module.members[it[1]][it[2]].name = get_name(it, 3);
			return true;
		case OpDecorate:
			if (size >= 3) {
				Record &record = module.records[it[1]];
				record.decorations.insert(it[2], (size == 3) ? 0xffffffffu : it[3]);
			}
			return true;
		case OpMemberDecorate:
			if (size >= 4) {
				Record &member = module.members[it[1]][it[2]];
				uint32_t value = (size == 4) ? 0xffffffffu : it[4];
				member.decorations.insert(it[3], value);
				if (it[3] == DecorationBuiltIn && size > 4) module.records[it[1]].decorations.insert(DecorationBuiltIn, value);
			}
			return true;
		case OpGroupDecorate:
			// the decorations of a group, which come before it, for each target
			for (uint32_t k = 2; k < size; k++) {
				if (it[1] >= module.records.size() || it[k] >= module.records.size() || it[k] == it[1]) continue;
				const Map<uint32_t, uint32_t> &group = module.records[it[1]].decorations;
				for (auto decoration = group.begin(); decoration != group.end(); ++decoration) module.records[it[k]].decorations.insert(decoration->key, decoration->value);
			}
			return true;
		case OpGroupMemberDecorate:
			// the same for (structure, member) pairs
			for (uint32_t k = 2; k + 1 < size; k += 2) {
				if (it[1] >= module.records.size() || it[k] >= module.members.size() || it[k + 1] >= module.members[it[k]].size()) continue;
				const Map<uint32_t, uint32_t> &group = module.records[it[1]].decorations;
				for (auto decoration = group.begin(); decoration != group.end(); ++decoration) module.members[it[k]][it[k + 1]].decorations.insert(decoration->key, decoration->value);
			}
			return true;
	}
	return false;
}

bool ShaderSpirv::read_function_part(const Iterator &it) {
	switch (it.get_opcode()) {
		case OpFunction:
			if (it[2] != entry_id) module.functions.append(it[2]);
			return true;
		case OpFunctionEnd:
		case OpFunctionParameter:
			return true;
		case OpVariable:
			read_variable(it);
			return true;
	}
	return false;
}

bool ShaderSpirv::read_branch(const Iterator &it, Block &block) {
	switch (it.get_opcode()) {
		case OpLoopMerge:
			block.merge = it[1];
			block.continue_target = it[2];
			return true;
		case OpSelectionMerge:
			block.merge = it[1];
			return true;
		case OpBranch:
			block.target = it[1];
			return true;
		case OpBranchConditional:
			block.condition = it[1];
			block.target = it[2];
			block.target_false = it[3];
			add_use(it[1]);
			return true;
	}
	return false;
}

void ShaderSpirv::read_operands(const Iterator &it) {
	int32_t op = it.get_opcode();
	uint32_t size = it.get_size();
	switch (op) {
		case OpExtInst:
			for (uint32_t k = 5; k < size; k++) add_use(it[k]);
			break;
		case OpFunctionCall:
			for (uint32_t k = 4; k < size; k++) add_use(it[k]);
			break;
		case OpImageTexelPointer:
			add_use(it[4]);
			add_use(it[5]);
			break;
		case OpStore:
			add_use(it[2]);
			break;
		case OpAccessChain:
			for (uint32_t k = 3; k < size; k++) add_use(it[k]);
			break;
		case OpVectorShuffle:
			add_use(it[3]);
			if (it[4] != it[3]) add_use(it[4]);
			break;
		case OpCompositeConstruct:
			if (size > 3) add_use(it[3]);
			for (uint32_t k = 4; k < size; k++) {
				if (it[k] != it[3]) add_use(it[k]);
			}
			break;
		case OpCompositeExtract:
			add_use(it[3]);
			break;
		case OpSampledImage:
			read_sampled_image(it);
			break;
		case OpSelect:
			add_use(it[3]);
			add_use(it[4]);
			add_use(it[5]);
			break;
		case OpSwitch:
		case OpReturnValue:
			add_use(it[1]);
			break;
		case OpPhi:
			for (uint32_t k = 3; k < size; k += 2) add_use(it[k]);
			break;
		default:
			if (is_unary_opcode(op)) {
				add_use(it[3]);
			} else if (is_binary_opcode(op)) {
				add_use(it[3]);
				add_use(it[4]);
			} else if (is_image_opcode(op) || is_internal_opcode(op)) {
				int32_t mask = get_image_operand_index(op);
				for (uint32_t k = get_operand_index(op); k < size; k++) {
					if (static_cast<int32_t>(k) != mask) add_use(it[k]);
				}
			}
			break;
	}
}

bool ShaderSpirv::read_instructions() {
	uint32_t label = 0xffffffffu;
	Block block;
	uint32_t counter = 0;
	for (Iterator it = get_iterator(5); !it.is_end(); it = it.advance(it.get_size())) {
		int32_t op = it.get_opcode();
		uint32_t i = it.get_index();
		if (is_type_opcode(op)) {
			module.indices[it[1]] = i;
			module.types.append(it[1]);
		}
		if (is_value_opcode(op)) module.indices[it[2]] = i;

		if (op == OpLabel) {
			if (label != 0xffffffffu) {
				Log::print(Log::Error, "ShaderSpirv::load(): label without branch\n");
				return false;
			}
			label = it[1];
			module.indices[it[1]] = i;
		} else if (!read_module_info(it) && !read_function_part(it) && !read_branch(it, block)) {
			read_operands(it);
		}

		if (is_terminator_opcode(op)) {
			if (label == 0xffffffffu) {
				Log::print(Log::Error, "ShaderSpirv::load(): end of branch without label\n");
				return false;
			}
			block.index = i;
			block.opcode = static_cast<uint32_t>(op);
			block.count = counter;
			module.blocks.insert(label, block);
			label = 0xffffffffu;
			block = Block();
			counter = 1;
		} else {
			counter++;
		}
	}
	return true;
}

bool ShaderSpirv::load(const Array<uint32_t> &module) {
	if (!is_module_header(module)) return false;
	// the tables end at the highest id in use, which may lie far below the
	// header's bound
	uint32_t bound = 0;
	if (!check_module(module, bound)) return false;
	prepare_tables(module, bound);

	// The walk only gathers what its lookups find: an id that they cannot
	// follow is one of an instruction the reader does not know, and the module
	// stays as usable as without that detail, so no error is logged for it.
	QuietLookups quiet(quiet_lookups);
	if (!read_instructions()) return false;

	// after the walk
	Iterator entry = find_target(entry_id);
	if (entry_id == 0xffffffffu || entry.get_opcode() != OpFunction) {
		Log::print(Log::Error, "ShaderSpirv::load(): entry target is not defined\n");
		return false;
	}
	// an entry point ends where its invocation does: it returns nothing,
	// which the outputs' epilogues rely on
	if (find_target(entry[1]).get_opcode() != OpTypeVoid) {
		Log::print(Log::Error, "ShaderSpirv::load(): entry target returns a value\n");
		return false;
	}
	this->module.functions.append(entry_id);
	sort_variables(this->module.inputs, DecorationLocation);
	sort_variables(this->module.outputs, DecorationLocation);
	sort_variables(this->module.resources, DecorationBinding);

	// the output's own from here on: the module stays as it was read
	const char *prefix = Spirv::get_model_prefix(execution_model);
	name_records();
	name_unnamed(prefix);
	unname_blocks(prefix);
	name_module();
	if (policy->names_block_variables) name_block_variables();
	loop_initializers.clear();
	return true;
}

void ShaderSpirv::name_records() {
	namer.clear();
	set_namer_keywords();
	named_records = module.records;
	named_members = module.members;
	named.assign(module.records.size(), 0);
	entry_name = String();
	Array<Record> &records = named_records;
	Array<Array<Record>> &members = named_members;
	// In the order of the words, as the names were met: the module's names
	// escaped from the output's keywords, built-in names for the ids and
	// members that have none, and the variables of one name in a function
	// kept apart (the scope holds the names of the variables met so far, and
	// in a function of its parameters).
	uint32_t scope = namer.add_scope(ShaderSpirvNamer::None);
	for (Iterator it = get_iterator(5); !it.is_end(); it = it.advance(it.get_size())) {
		uint32_t size = it.get_size();
		switch (it.get_opcode()) {
			case OpEntryPoint: {
				String name = get_string(it, 3);
				entry_name = namer.escape(is_identifier(name.get()) ? name : String("main"), true);
				break;
			}
			case OpName:
				records[it[1]].name = namer.escape(get_name(it, 2), true);
				break;
			case OpMemberName:
				// members of a block without an instance name stand alone
				// (`unname_blocks`)
				members[it[1]][it[2]].name = namer.escape(get_name(it, 3), false);
				break;
			case OpDecorate:
				if (size > 3 && it[2] == DecorationBuiltIn && is_generated(records[it[1]].name)) records[it[1]].name = get_builtin_name(it[3]);
				break;
			case OpMemberDecorate:
				if (size > 4 && it[3] == DecorationBuiltIn && is_generated(members[it[1]][it[2]].name)) members[it[1]][it[2]].name = get_builtin_name(it[4]);
				break;
			case OpFunctionEnd:
				scope = namer.add_scope(ShaderSpirvNamer::None);
				break;
			case OpFunctionParameter:
				namer.take(scope, records[it[2]].name);
				named[it[2]] = 1;
				break;
			case OpVariable: {
				String &name = records[it[2]].name;
				// two variables of one name in a function: the later is renamed
				if (it[3] == StorageFunction && !name.empty()) name = namer.get_free(scope, name, ShaderSpirvNamer::FormValue, it[2], false);
				namer.take(scope, name);
				break;
			}
		}
	}
}

bool ShaderSpirv::is_generated(const String &name) {
	// a name that the module did not give (or that was dropped) is made by
	// `load`; such names, and names of that form, give way to built-in names
	return name.empty() || name[0] == '_';
}

bool ShaderSpirv::is_reserved_name(const char *name, bool bare) const {
	if (name == nullptr) return false;
	uint32_t rules = policy->reserved_underscores;
	if ((rules & ReserveDoubleUnderscore) && strstr(name, "__") != nullptr) return true;
	if (name[0] == '_') {
		if ((rules & ReserveLeadingDoubleUnderscore) && name[1] == '_') return true;
		if ((rules & ReserveLoneUnderscore) && name[1] == 0) return true;
		if ((rules & ReserveUnderscoreCapital) && name[1] >= 'A' && name[1] <= 'Z') {
			// but the target's own names, its prefix and digits
			size_t length = policy->made_prefix ? strlen(policy->made_prefix) : 0;
			bool made = length && strncmp(name, policy->made_prefix, length) == 0 && name[length] != 0;
			for (const char *c = name + length; made && *c; c++) made = *c >= '0' && *c <= '9';
			if (!made) return true;
		}
	}
	if (is_listing_word(name, bare)) return true;
	if (!bare && policy->padding_prefix && is_padding_name(name, policy->padding_prefix)) return true;
	for (const WordTable<WordRow> &table : policy->words) {
		if (table.contains(name)) return true;
	}
	return policy->is_reserved_form && policy->is_reserved_form(name);
}

bool ShaderSpirv::is_listing_word(const char *name, bool bare) const {
	// after a '.' no word of the listing is ambiguous
	if (!bare || name == nullptr) return false;
	uint32_t lo = 0;
	uint32_t hi = sizeof(reserved_words) / sizeof(reserved_words[0]);
	while (lo < hi) {
		uint32_t mid = lo + (hi - lo) / 2;
		int order = strcmp(reserved_words[mid], name);
		if (order == 0) return true;
		if (order < 0) lo = mid + 1;
		else hi = mid;
	}
	return is_type_name(name) || is_image_type_name(name) || is_image_function_name(name) || is_subgroup_function_name(name);
}

void ShaderSpirv::read_variable(const Iterator &it) {
	uint32_t id = it[2];
	uint32_t storage = it[3];
	Record &record = module.records[id];
	record.storage = storage;
	// a function-scope variable's initialiser is its first store, written where it is declared
	if (it.get_size() > 4 && storage != StorageFunction) module.initializers.insert(id, it[4]);
	switch (storage) {
		case StorageUniformConstant:
		case StorageUniform:
		case StorageStorageBuffer:
		case StoragePushConstant: {
			module.resources.append(id);
			Iterator type = get_target_type(id);
			int32_t type_op = type.get_opcode();
			int32_t kind = -1;
			if (storage == StorageUniformConstant) {
				if (type_op == OpTypeSampler) {
					kind = BindingOffsets::Sampler;
				} else if (type_op == OpTypeImage) {
					if (type[7] == 1) kind = BindingOffsets::Texture;
					else if (type[7] == 0 || type[7] == 2) kind = BindingOffsets::Surface;
				} else if (type_op == OpTypeAccelerationStructure) {
					kind = BindingOffsets::Tracing;
				} else if (type_op == OpTypeSampledImage) {
					Iterator image = get_target(type[2]);
					if (image.get_opcode() == OpTypeImage && image[3] == DimBuffer) kind = BindingOffsets::Texel;
				}
			} else if (type_op == OpTypeStruct) {
				const Map<uint32_t, uint32_t> &decorations = module.records[type[1]].decorations;
				if (storage == StorageUniform) {
					if (decorations.find(DecorationBlock)) kind = BindingOffsets::Uniform;
					else if (decorations.find(DecorationBufferBlock)) kind = BindingOffsets::Storage;
				} else if (storage == StorageStorageBuffer) {
					if (decorations.find(DecorationBlock)) kind = BindingOffsets::Storage;
				}
			}
			if (kind >= 0) module.counts[kind]++;
			break;
		}
		case StorageInput:
			(get_target_builtin(id) >= 0 ? module.builtins : module.inputs).append(id);
			break;
		case StorageOutput:
			(get_target_builtin(id) >= 0 ? module.builtins : module.outputs).append(id);
			break;
		case StoragePrivate:
			if (get_target_builtin(id) >= 0) {
				module.builtins.append(id);
			} else {
				module.globals.append(id);
				module.privates.append(id);
			}
			break;
		case StorageWorkgroup:
			module.shared.append(id);
			break;
		case StorageRayPayload:
			module.outputs.append(id);
			break;
		case StorageHitAttribute:
		case StorageIncomingRayPayload:
			module.inputs.append(id);
			break;
		case StorageTaskPayloadWorkgroup:
			module.payloads.append(id);
			break;
	}
}

void ShaderSpirv::find_builtin_uses() {
	// a gathering walk like the reader's: what it cannot follow it leaves out
	QuietLookups quiet(quiet_lookups);
	builtin_uses.find();
}

void ShaderSpirv::read_sampled_image(const Iterator &it) {
	Iterator type = get_target(it[1]);
	if (type.get_opcode() != OpTypeSampledImage) return;
	// the links of every combination, the first one of each image and sampler
	uint32_t links[3] = {type[2], 0, 0};
	Iterator image_variable = get_target_variable(it[3]);
	Iterator sampler_variable = get_target_variable(it[4]);
	if (!image_variable.is_end()) links[1] = image_variable[2];
	if (!sampler_variable.is_end()) links[2] = sampler_variable[2];
	for (uint32_t link : links) {
		if (link && module.sampled_images.get(link) == nullptr) module.sampled_images.insert(link, it[1]);
	}
	Iterator image = get_target(type[2]);
	if (image.get_opcode() != OpTypeImage || image[4] == 0) return;
	module.depth_samplers.insert(it[1], image[1]);
	Iterator variable = get_target_variable(it[3]);
	if (!variable.is_end()) module.depth_samplers.insert(variable[2], it[1]);
	variable = get_target_variable(it[4]);
	if (!variable.is_end()) module.depth_samplers.insert(variable[2], it[1]);
}

void ShaderSpirv::sort_variables(Array<uint32_t> &list, uint32_t decoration) {
	// by the decoration's value (65535 without it), variables of a storage
	// class after those of lower classes
	auto key = [&](uint32_t id) {
		const Record &record = module.records[id];
		const uint32_t *value = record.decorations.get(decoration);
		return (value ? *value : 65535u) + (record.storage << 16);
	};
	quickSort(list.get(), list.size(), [&](uint32_t a, uint32_t b) { return key(a) < key(b); });
}

} // namespace Vexa
