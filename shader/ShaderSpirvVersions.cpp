// What SPIR-V brought in after version 1.0, as the grammar files of SPIR-V's
// headers give it: an entry for each value whose "version" is 1.1 or later,
// its aliases folded into the first name and their extensions joined.
#include "shader/ShaderSpirvVersions.h"

#include <algorithm>
#include <array>

namespace Vexa {

namespace {

// Each entry gives a kind, the value the grammar assigns within that kind, the version word that
// first has it, its name, and an extension or null. A value only has to be unique within its kind.
// For example, 4416 is both OpTerminateInvocation as an instruction and SubgroupEqMask as a
// built-in, and 4450 is both OpSDot and the StoragePushConstant8 capability. The rows run by kind
// in enum order and then by rising value. find_later_version sorts its own index, so only
// get_later_versions hands out this written order. A repeated kind and value pair would leave
// which row is found up to the sort.
const SpirvVersionEntry later_versions[] = {
	{VersionInstruction, 321, 0x10100, "OpSizeOf", nullptr},
	{VersionInstruction, 322, 0x10100, "OpTypePipeStorage", nullptr},
	{VersionInstruction, 323, 0x10100, "OpConstantPipeStorage", nullptr},
	{VersionInstruction, 324, 0x10100, "OpCreatePipeFromPipeStorage", nullptr},
	{VersionInstruction, 325, 0x10100, "OpGetKernelLocalSizeForSubgroupCount", nullptr},
	{VersionInstruction, 326, 0x10100, "OpGetKernelMaxNumSubgroups", nullptr},
	{VersionInstruction, 327, 0x10100, "OpTypeNamedBarrier", nullptr},
	{VersionInstruction, 328, 0x10100, "OpNamedBarrierInitialize", nullptr},
	{VersionInstruction, 329, 0x10100, "OpMemoryNamedBarrier", nullptr},
	{VersionInstruction, 330, 0x10100, "OpModuleProcessed", nullptr},
	{VersionInstruction, 331, 0x10200, "OpExecutionModeId", nullptr},
	{VersionInstruction, 332, 0x10200, "OpDecorateId", "SPV_GOOGLE_hlsl_functionality1"},
	{VersionInstruction, 333, 0x10300, "OpGroupNonUniformElect", nullptr},
	{VersionInstruction, 334, 0x10300, "OpGroupNonUniformAll", nullptr},
	{VersionInstruction, 335, 0x10300, "OpGroupNonUniformAny", nullptr},
	{VersionInstruction, 336, 0x10300, "OpGroupNonUniformAllEqual", nullptr},
	{VersionInstruction, 337, 0x10300, "OpGroupNonUniformBroadcast", nullptr},
	{VersionInstruction, 338, 0x10300, "OpGroupNonUniformBroadcastFirst", nullptr},
	{VersionInstruction, 339, 0x10300, "OpGroupNonUniformBallot", nullptr},
	{VersionInstruction, 340, 0x10300, "OpGroupNonUniformInverseBallot", nullptr},
	{VersionInstruction, 341, 0x10300, "OpGroupNonUniformBallotBitExtract", nullptr},
	{VersionInstruction, 342, 0x10300, "OpGroupNonUniformBallotBitCount", nullptr},
	{VersionInstruction, 343, 0x10300, "OpGroupNonUniformBallotFindLSB", nullptr},
	{VersionInstruction, 344, 0x10300, "OpGroupNonUniformBallotFindMSB", nullptr},
	{VersionInstruction, 345, 0x10300, "OpGroupNonUniformShuffle", nullptr},
	{VersionInstruction, 346, 0x10300, "OpGroupNonUniformShuffleXor", nullptr},
	{VersionInstruction, 347, 0x10300, "OpGroupNonUniformShuffleUp", nullptr},
	{VersionInstruction, 348, 0x10300, "OpGroupNonUniformShuffleDown", nullptr},
	{VersionInstruction, 349, 0x10300, "OpGroupNonUniformIAdd", nullptr},
	{VersionInstruction, 350, 0x10300, "OpGroupNonUniformFAdd", nullptr},
	{VersionInstruction, 351, 0x10300, "OpGroupNonUniformIMul", nullptr},
	{VersionInstruction, 352, 0x10300, "OpGroupNonUniformFMul", nullptr},
	{VersionInstruction, 353, 0x10300, "OpGroupNonUniformSMin", nullptr},
	{VersionInstruction, 354, 0x10300, "OpGroupNonUniformUMin", nullptr},
	{VersionInstruction, 355, 0x10300, "OpGroupNonUniformFMin", nullptr},
	{VersionInstruction, 356, 0x10300, "OpGroupNonUniformSMax", nullptr},
	{VersionInstruction, 357, 0x10300, "OpGroupNonUniformUMax", nullptr},
	{VersionInstruction, 358, 0x10300, "OpGroupNonUniformFMax", nullptr},
	{VersionInstruction, 359, 0x10300, "OpGroupNonUniformBitwiseAnd", nullptr},
	{VersionInstruction, 360, 0x10300, "OpGroupNonUniformBitwiseOr", nullptr},
	{VersionInstruction, 361, 0x10300, "OpGroupNonUniformBitwiseXor", nullptr},
	{VersionInstruction, 362, 0x10300, "OpGroupNonUniformLogicalAnd", nullptr},
	{VersionInstruction, 363, 0x10300, "OpGroupNonUniformLogicalOr", nullptr},
	{VersionInstruction, 364, 0x10300, "OpGroupNonUniformLogicalXor", nullptr},
	{VersionInstruction, 365, 0x10300, "OpGroupNonUniformQuadBroadcast", nullptr},
	{VersionInstruction, 366, 0x10300, "OpGroupNonUniformQuadSwap", nullptr},
	{VersionInstruction, 400, 0x10400, "OpCopyLogical", nullptr},
	{VersionInstruction, 401, 0x10400, "OpPtrEqual", nullptr},
	{VersionInstruction, 402, 0x10400, "OpPtrNotEqual", nullptr},
	{VersionInstruction, 403, 0x10400, "OpPtrDiff", nullptr},
	{VersionInstruction, 4416, 0x10600, "OpTerminateInvocation", "SPV_KHR_terminate_invocation"},
	{VersionInstruction, 4450, 0x10600, "OpSDot", "SPV_KHR_integer_dot_product"},
	{VersionInstruction, 4451, 0x10600, "OpUDot", "SPV_KHR_integer_dot_product"},
	{VersionInstruction, 4452, 0x10600, "OpSUDot", "SPV_KHR_integer_dot_product"},
	{VersionInstruction, 4453, 0x10600, "OpSDotAccSat", "SPV_KHR_integer_dot_product"},
	{VersionInstruction, 4454, 0x10600, "OpUDotAccSat", "SPV_KHR_integer_dot_product"},
	{VersionInstruction, 4455, 0x10600, "OpSUDotAccSat", "SPV_KHR_integer_dot_product"},
	{VersionInstruction, 5380, 0x10600, "OpDemoteToHelperInvocation", nullptr},
	{VersionInstruction, 5632, 0x10400, "OpDecorateString", "SPV_GOOGLE_decorate_string"},
	{VersionInstruction, 5633, 0x10400, "OpMemberDecorateString", "SPV_GOOGLE_decorate_string"},
	{VersionCapability, 58, 0x10100, "SubgroupDispatch", nullptr},
	{VersionCapability, 59, 0x10100, "NamedBarrier", nullptr},
	{VersionCapability, 60, 0x10100, "PipeStorage", nullptr},
	{VersionCapability, 61, 0x10300, "GroupNonUniform", nullptr},
	{VersionCapability, 62, 0x10300, "GroupNonUniformVote", nullptr},
	{VersionCapability, 63, 0x10300, "GroupNonUniformArithmetic", nullptr},
	{VersionCapability, 64, 0x10300, "GroupNonUniformBallot", nullptr},
	{VersionCapability, 65, 0x10300, "GroupNonUniformShuffle", nullptr},
	{VersionCapability, 66, 0x10300, "GroupNonUniformShuffleRelative", nullptr},
	{VersionCapability, 67, 0x10300, "GroupNonUniformClustered", nullptr},
	{VersionCapability, 68, 0x10300, "GroupNonUniformQuad", nullptr},
	{VersionCapability, 69, 0x10500, "ShaderLayer", nullptr},
	{VersionCapability, 70, 0x10500, "ShaderViewportIndex", nullptr},
	{VersionCapability, 71, 0x10600, "UniformDecoration", nullptr},
	{VersionCapability, 4427, 0x10300, "DrawParameters", "SPV_KHR_shader_draw_parameters"},
	{VersionCapability, 4433, 0x10300, "StorageBuffer16BitAccess", "SPV_KHR_16bit_storage"},
	{VersionCapability, 4434, 0x10300, "UniformAndStorageBuffer16BitAccess", "SPV_KHR_16bit_storage"},
	{VersionCapability, 4435, 0x10300, "StoragePushConstant16", "SPV_KHR_16bit_storage"},
	{VersionCapability, 4436, 0x10300, "StorageInputOutput16", "SPV_KHR_16bit_storage"},
	{VersionCapability, 4437, 0x10300, "DeviceGroup", "SPV_KHR_device_group"},
	{VersionCapability, 4439, 0x10300, "MultiView", "SPV_KHR_multiview"},
	{VersionCapability, 4441, 0x10300, "VariablePointersStorageBuffer", "SPV_KHR_variable_pointers"},
	{VersionCapability, 4442, 0x10300, "VariablePointers", "SPV_KHR_variable_pointers"},
	{VersionCapability, 4448, 0x10500, "StorageBuffer8BitAccess", "SPV_KHR_8bit_storage"},
	{VersionCapability, 4449, 0x10500, "UniformAndStorageBuffer8BitAccess", "SPV_KHR_8bit_storage"},
	{VersionCapability, 4450, 0x10500, "StoragePushConstant8", "SPV_KHR_8bit_storage"},
	{VersionCapability, 4464, 0x10400, "DenormPreserve", "SPV_KHR_float_controls"},
	{VersionCapability, 4465, 0x10400, "DenormFlushToZero", "SPV_KHR_float_controls"},
	{VersionCapability, 4466, 0x10400, "SignedZeroInfNanPreserve", "SPV_KHR_float_controls"},
	{VersionCapability, 4467, 0x10400, "RoundingModeRTE", "SPV_KHR_float_controls"},
	{VersionCapability, 4468, 0x10400, "RoundingModeRTZ", "SPV_KHR_float_controls"},
	{VersionCapability, 5301, 0x10500, "ShaderNonUniform", "SPV_EXT_descriptor_indexing"},
	{VersionCapability, 5302, 0x10500, "RuntimeDescriptorArray", "SPV_EXT_descriptor_indexing"},
	{VersionCapability, 5303, 0x10500, "InputAttachmentArrayDynamicIndexing", "SPV_EXT_descriptor_indexing"},
	{VersionCapability, 5304, 0x10500, "UniformTexelBufferArrayDynamicIndexing", "SPV_EXT_descriptor_indexing"},
	{VersionCapability, 5305, 0x10500, "StorageTexelBufferArrayDynamicIndexing", "SPV_EXT_descriptor_indexing"},
	{VersionCapability, 5306, 0x10500, "UniformBufferArrayNonUniformIndexing", "SPV_EXT_descriptor_indexing"},
	{VersionCapability, 5307, 0x10500, "SampledImageArrayNonUniformIndexing", "SPV_EXT_descriptor_indexing"},
	{VersionCapability, 5308, 0x10500, "StorageBufferArrayNonUniformIndexing", "SPV_EXT_descriptor_indexing"},
	{VersionCapability, 5309, 0x10500, "StorageImageArrayNonUniformIndexing", "SPV_EXT_descriptor_indexing"},
	{VersionCapability, 5310, 0x10500, "InputAttachmentArrayNonUniformIndexing", "SPV_EXT_descriptor_indexing"},
	{VersionCapability, 5311, 0x10500, "UniformTexelBufferArrayNonUniformIndexing", "SPV_EXT_descriptor_indexing"},
	{VersionCapability, 5312, 0x10500, "StorageTexelBufferArrayNonUniformIndexing", "SPV_EXT_descriptor_indexing"},
	{VersionCapability, 5345, 0x10500, "VulkanMemoryModel", "SPV_KHR_vulkan_memory_model"},
	{VersionCapability, 5346, 0x10500, "VulkanMemoryModelDeviceScope", "SPV_KHR_vulkan_memory_model"},
	{VersionCapability, 5347, 0x10500, "PhysicalStorageBufferAddresses", "SPV_EXT_physical_storage_buffer"},
	{VersionCapability, 5379, 0x10600, "DemoteToHelperInvocation", "SPV_EXT_demote_to_helper_invocation"},
	{VersionCapability, 6016, 0x10600, "DotProductInputAll", "SPV_KHR_integer_dot_product"},
	{VersionCapability, 6017, 0x10600, "DotProductInput4x8Bit", "SPV_KHR_integer_dot_product"},
	{VersionCapability, 6018, 0x10600, "DotProductInput4x8BitPacked", "SPV_KHR_integer_dot_product"},
	{VersionCapability, 6019, 0x10600, "DotProduct", "SPV_KHR_integer_dot_product"},
	{VersionDecoration, 27, 0x10400, "UniformId", nullptr},
	{VersionDecoration, 45, 0x10100, "MaxByteOffset", nullptr},
	{VersionDecoration, 46, 0x10200, "AlignmentId", nullptr},
	{VersionDecoration, 47, 0x10200, "MaxByteOffsetId", nullptr},
	{VersionDecoration, 4469, 0x10400, "NoSignedWrap", "SPV_KHR_no_integer_wrap_decoration"},
	{VersionDecoration, 4470, 0x10400, "NoUnsignedWrap", "SPV_KHR_no_integer_wrap_decoration"},
	{VersionDecoration, 5300, 0x10500, "NonUniform", "SPV_EXT_descriptor_indexing"},
	{VersionDecoration, 5355, 0x10500, "RestrictPointer", "SPV_EXT_physical_storage_buffer"},
	{VersionDecoration, 5356, 0x10500, "AliasedPointer", "SPV_EXT_physical_storage_buffer"},
	{VersionDecoration, 5634, 0x10400, "CounterBuffer", nullptr},
	{VersionDecoration, 5635, 0x10400, "UserSemantic", nullptr},
	{VersionBuiltIn, 4416, 0x10300, "SubgroupEqMask", "SPV_KHR_shader_ballot"},
	{VersionBuiltIn, 4417, 0x10300, "SubgroupGeMask", "SPV_KHR_shader_ballot"},
	{VersionBuiltIn, 4418, 0x10300, "SubgroupGtMask", "SPV_KHR_shader_ballot"},
	{VersionBuiltIn, 4419, 0x10300, "SubgroupLeMask", "SPV_KHR_shader_ballot"},
	{VersionBuiltIn, 4420, 0x10300, "SubgroupLtMask", "SPV_KHR_shader_ballot"},
	{VersionBuiltIn, 4424, 0x10300, "BaseVertex", "SPV_KHR_shader_draw_parameters"},
	{VersionBuiltIn, 4425, 0x10300, "BaseInstance", "SPV_KHR_shader_draw_parameters"},
	{VersionBuiltIn, 4426, 0x10300, "DrawIndex", "SPV_KHR_shader_draw_parameters"},
	{VersionBuiltIn, 4438, 0x10300, "DeviceIndex", "SPV_KHR_device_group"},
	{VersionBuiltIn, 4440, 0x10300, "ViewIndex", "SPV_KHR_multiview"},
	{VersionExecutionMode, 33, 0x10100, "Initializer", nullptr},
	{VersionExecutionMode, 34, 0x10100, "Finalizer", nullptr},
	{VersionExecutionMode, 35, 0x10100, "SubgroupSize", nullptr},
	{VersionExecutionMode, 36, 0x10100, "SubgroupsPerWorkgroup", nullptr},
	{VersionExecutionMode, 37, 0x10200, "SubgroupsPerWorkgroupId", nullptr},
	{VersionExecutionMode, 38, 0x10200, "LocalSizeId", nullptr},
	{VersionExecutionMode, 39, 0x10200, "LocalSizeHintId", nullptr},
	{VersionExecutionMode, 4459, 0x10400, "DenormPreserve", "SPV_KHR_float_controls"},
	{VersionExecutionMode, 4460, 0x10400, "DenormFlushToZero", "SPV_KHR_float_controls"},
	{VersionExecutionMode, 4461, 0x10400, "SignedZeroInfNanPreserve", "SPV_KHR_float_controls"},
	{VersionExecutionMode, 4462, 0x10400, "RoundingModeRTE", "SPV_KHR_float_controls"},
	{VersionExecutionMode, 4463, 0x10400, "RoundingModeRTZ", "SPV_KHR_float_controls"},
	{VersionStorageClass, 12, 0x10300, "StorageBuffer", "SPV_KHR_storage_buffer_storage_class"},
	{VersionStorageClass, 5349, 0x10500, "PhysicalStorageBuffer", "SPV_EXT_physical_storage_buffer"},
	{VersionStorageClass, 5402, 0x10400, "TaskPayloadWorkgroupEXT", "SPV_EXT_mesh_shader"},
	{VersionAddressingModel, 5348, 0x10500, "PhysicalStorageBuffer64", "SPV_EXT_physical_storage_buffer"},
	{VersionMemoryModel, 3, 0x10500, "Vulkan", "SPV_KHR_vulkan_memory_model"},
};

} // namespace

// Returns a pointer into the static table, valid for the whole program, or null. For example,
// (VersionCapability, 4450) gives StoragePushConstant8 at 0x10500 with SPV_KHR_8bit_storage, while
// (VersionInstruction, 4450) gives OpSDot at 0x10600. A pair with no row gives null, such as an
// instruction that SPIR-V 1.0 already has. After the first call, each lookup costs only a binary
// search, growing with the logarithm of the row count.
const SpirvVersionEntry *find_later_version(SpirvVersionKind kind, uint32_t value) {
	// asked once for each instruction of a module: a binary search over an
	// index by kind and value, made on first use
	constexpr size_t count = sizeof(later_versions) / sizeof(later_versions[0]);
	// Orders by kind first, comparing the enum's underlying uint8_t values, then by value, so
	// every row of one kind sorts before every row of the next kind. The sort and the search below
	// both use this one predicate, which keeps them consistent. If they used different orders,
	// lower_bound would land on the wrong rows.
	auto before = [](const SpirvVersionEntry *a, SpirvVersionKind k, uint32_t v) { return a->kind < k || (a->kind == k && a->value < v); };
	// A function-local static is built by the lambda on the first call only, and C++11 runs that
	// build once even when the first calls come from several threads at the same time. Later calls
	// reuse the sorted index. The lambda captures by reference, which holds because it runs right
	// away inside this call.
	static const std::array<const SpirvVersionEntry *, count> index = [&]() {
		std::array<const SpirvVersionEntry *, count> ret;
		// The index holds pointers, so the table keeps its written order for get_later_versions,
		// and the entry returned is the table row itself rather than a copy.
		for (size_t i = 0; i < count; i++) ret[i] = &later_versions[i];
		// a sorts before b when before holds for a against b's own kind and value.
		std::sort(ret.begin(), ret.end(), [&](const SpirvVersionEntry *a, const SpirvVersionEntry *b) { return before(a, b->kind, b->value); });
		return ret;
	}();
	// lower_bound receives the searched value as its third argument and takes the kind from the
	// capture, so the comparison still checks the full (kind, value) pair. It returns the first
	// row that is not before that pair, which is the exact match if one exists. Searching
	// (VersionDecoration, 48) moves past MaxByteOffsetId at 47 and stops at NoSignedWrap at 4469.
	auto found = std::lower_bound(index.begin(), index.end(), value, [&](const SpirvVersionEntry *entry, uint32_t v) { return before(entry, kind, v); });
	// The end check guards the dereference when the pair lies past every row. The kind check is
	// needed because a value above the last row of its kind lands on the next kind. For example,
	// (VersionInstruction, 6000) stops at SubgroupDispatch, capability 58, whose kind differs, so
	// it yields null. The decoration 48 case yields null through its value instead.
	return (found != index.end() && (*found)->kind == kind && (*found)->value == value) ? *found : nullptr;
}

// Hands out the whole table in written order, not the sorted index, and reports its row count
// through the out parameter. The pointer refers to static storage and stays valid for the whole
// program.
const SpirvVersionEntry *get_later_versions(uint32_t &count) {
	// The count comes from the array's size at compile time, so rows added to the table are
	// counted with no further change.
	count = static_cast<uint32_t>(sizeof(later_versions) / sizeof(later_versions[0]));
	return later_versions;
}

} // namespace Vexa
