// The capabilities as an output takes them, for every backend: each backend
// keeps a policy table of what its target does with a capability (takes it,
// takes it through an extension, or has it not), and the walk here reads the
// module's capabilities against it, logs the backend's message for each one
// the target has not and gathers the extensions the others need. Messages
// name capabilities by one table of every value SPIR-V has, under the first
// of its names where aliases share a value.
#include "shader/ShaderSpirv.h"
#include "shader/ShaderSpirvNumbers.h"

#include <cstring>

namespace Vexa {

namespace {

// Pairs a capability value with the name used in messages. The table below must stay sorted by
// value, or the binary search in get_capability_name misses entries without any error.
struct CapabilityName {
	// The numeric capability value, which the lookup compares.
	uint32_t capability;
	// The name printed for this value.
	const char *name;
};

// in the order of the values
const CapabilityName capability_names[] = {
	{0, "Matrix"},
	{1, "Shader"},
	{2, "Geometry"},
	{3, "Tessellation"},
	{4, "Addresses"},
	{5, "Linkage"},
	{6, "Kernel"},
	{7, "Vector16"},
	{8, "Float16Buffer"},
	{9, "Float16"},
	{10, "Float64"},
	{11, "Int64"},
	{12, "Int64Atomics"},
	{13, "ImageBasic"},
	{14, "ImageReadWrite"},
	{15, "ImageMipmap"},
	{17, "Pipes"},
	{18, "Groups"},
	{19, "DeviceEnqueue"},
	{20, "LiteralSampler"},
	{21, "AtomicStorage"},
	{22, "Int16"},
	{23, "TessellationPointSize"},
	{24, "GeometryPointSize"},
	{25, "ImageGatherExtended"},
	{27, "StorageImageMultisample"},
	{28, "UniformBufferArrayDynamicIndexing"},
	{29, "SampledImageArrayDynamicIndexing"},
	{30, "StorageBufferArrayDynamicIndexing"},
	{31, "StorageImageArrayDynamicIndexing"},
	{32, "ClipDistance"},
	{33, "CullDistance"},
	{34, "ImageCubeArray"},
	{35, "SampleRateShading"},
	{36, "ImageRect"},
	{37, "SampledRect"},
	{38, "GenericPointer"},
	{39, "Int8"},
	{40, "InputAttachment"},
	{41, "SparseResidency"},
	{42, "MinLod"},
	{43, "Sampled1D"},
	{44, "Image1D"},
	{45, "SampledCubeArray"},
	{46, "SampledBuffer"},
	{47, "ImageBuffer"},
	{48, "ImageMSArray"},
	{49, "StorageImageExtendedFormats"},
	{50, "ImageQuery"},
	{51, "DerivativeControl"},
	{52, "InterpolationFunction"},
	{53, "TransformFeedback"},
	{54, "GeometryStreams"},
	{55, "StorageImageReadWithoutFormat"},
	{56, "StorageImageWriteWithoutFormat"},
	{57, "MultiViewport"},
	{58, "SubgroupDispatch"},
	{59, "NamedBarrier"},
	{60, "PipeStorage"},
	{61, "GroupNonUniform"},
	{62, "GroupNonUniformVote"},
	{63, "GroupNonUniformArithmetic"},
	{64, "GroupNonUniformBallot"},
	{65, "GroupNonUniformShuffle"},
	{66, "GroupNonUniformShuffleRelative"},
	{67, "GroupNonUniformClustered"},
	{68, "GroupNonUniformQuad"},
	{69, "ShaderLayer"},
	{70, "ShaderViewportIndex"},
	{71, "UniformDecoration"},
	{4165, "CoreBuiltinsARM"},
	{4422, "FragmentShadingRateKHR"},
	{4423, "SubgroupBallotKHR"},
	{4427, "DrawParameters"},
	{4428, "WorkgroupMemoryExplicitLayoutKHR"},
	{4429, "WorkgroupMemoryExplicitLayout8BitAccessKHR"},
	{4430, "WorkgroupMemoryExplicitLayout16BitAccessKHR"},
	{4431, "SubgroupVoteKHR"},
	{4433, "StorageBuffer16BitAccess"},
	{4434, "UniformAndStorageBuffer16BitAccess"},
	{4435, "StoragePushConstant16"},
	{4436, "StorageInputOutput16"},
	{4437, "DeviceGroup"},
	{4439, "MultiView"},
	{4441, "VariablePointersStorageBuffer"},
	{4442, "VariablePointers"},
	{4445, "AtomicStorageOps"},
	{4447, "SampleMaskPostDepthCoverage"},
	{4448, "StorageBuffer8BitAccess"},
	{4449, "UniformAndStorageBuffer8BitAccess"},
	{4450, "StoragePushConstant8"},
	{4464, "DenormPreserve"},
	{4465, "DenormFlushToZero"},
	{4466, "SignedZeroInfNanPreserve"},
	{4467, "RoundingModeRTE"},
	{4468, "RoundingModeRTZ"},
	{4471, "RayQueryProvisionalKHR"},
	{4472, "RayQueryKHR"},
	{4478, "RayTraversalPrimitiveCullingKHR"},
	{4479, "RayTracingKHR"},
	{5008, "Float16ImageAMD"},
	{5009, "ImageGatherBiasLodAMD"},
	{5010, "FragmentMaskAMD"},
	{5013, "StencilExportEXT"},
	{5015, "ImageReadWriteLodAMD"},
	{5016, "Int64ImageEXT"},
	{5055, "ShaderClockKHR"},
	{5249, "SampleMaskOverrideCoverageNV"},
	{5251, "GeometryShaderPassthroughNV"},
	{5254, "ShaderViewportIndexLayerEXT"},
	{5255, "ShaderViewportMaskNV"},
	{5259, "ShaderStereoViewNV"},
	{5260, "PerViewAttributesNV"},
	{5265, "FragmentFullyCoveredEXT"},
	{5266, "MeshShadingNV"},
	{5282, "ImageFootprintNV"},
	{5283, "MeshShadingEXT"},
	{5284, "FragmentBarycentricKHR"},
	{5288, "ComputeDerivativeGroupQuadsNV"},
	{5291, "FragmentDensityEXT"},
	{5297, "GroupNonUniformPartitionedNV"},
	{5301, "ShaderNonUniform"},
	{5302, "RuntimeDescriptorArray"},
	{5303, "InputAttachmentArrayDynamicIndexing"},
	{5304, "UniformTexelBufferArrayDynamicIndexing"},
	{5305, "StorageTexelBufferArrayDynamicIndexing"},
	{5306, "UniformBufferArrayNonUniformIndexing"},
	{5307, "SampledImageArrayNonUniformIndexing"},
	{5308, "StorageBufferArrayNonUniformIndexing"},
	{5309, "StorageImageArrayNonUniformIndexing"},
	{5310, "InputAttachmentArrayNonUniformIndexing"},
	{5311, "UniformTexelBufferArrayNonUniformIndexing"},
	{5312, "StorageTexelBufferArrayNonUniformIndexing"},
	{5340, "RayTracingNV"},
	{5341, "RayTracingMotionBlurNV"},
	{5345, "VulkanMemoryModel"},
	{5346, "VulkanMemoryModelDeviceScope"},
	{5347, "PhysicalStorageBufferAddresses"},
	{5350, "ComputeDerivativeGroupLinearNV"},
	{5353, "RayTracingProvisionalKHR"},
	{5357, "CooperativeMatrixNV"},
	{5363, "FragmentShaderSampleInterlockEXT"},
	{5372, "FragmentShaderShadingRateInterlockEXT"},
	{5373, "ShaderSMBuiltinsNV"},
	{5378, "FragmentShaderPixelInterlockEXT"},
	{5379, "DemoteToHelperInvocation"},
	{5381, "RayTracingOpacityMicromapEXT"},
	{5383, "ShaderInvocationReorderNV"},
	{5390, "BindlessTextureNV"},
	{5568, "SubgroupShuffleINTEL"},
	{5569, "SubgroupBufferBlockIOINTEL"},
	{5570, "SubgroupImageBlockIOINTEL"},
	{5579, "SubgroupImageMediaBlockIOINTEL"},
	{5582, "RoundToInfinityINTEL"},
	{5583, "FloatingPointModeINTEL"},
	{5584, "IntegerFunctions2INTEL"},
	{5603, "FunctionPointersINTEL"},
	{5604, "IndirectReferencesINTEL"},
	{5606, "AsmINTEL"},
	{5612, "AtomicFloat32MinMaxEXT"},
	{5613, "AtomicFloat64MinMaxEXT"},
	{5616, "AtomicFloat16MinMaxEXT"},
	{5617, "VectorComputeINTEL"},
	{5619, "VectorAnyINTEL"},
	{5629, "ExpectAssumeKHR"},
	{5696, "SubgroupAvcMotionEstimationINTEL"},
	{5697, "SubgroupAvcMotionEstimationIntraINTEL"},
	{5698, "SubgroupAvcMotionEstimationChromaINTEL"},
	{5817, "VariableLengthArrayINTEL"},
	{5821, "FunctionFloatControlINTEL"},
	{5824, "FPGAMemoryAttributesINTEL"},
	{5837, "FPFastMathModeINTEL"},
	{5844, "ArbitraryPrecisionIntegersINTEL"},
	{5845, "ArbitraryPrecisionFloatingPointINTEL"},
	{5886, "UnstructuredLoopControlsINTEL"},
	{5888, "FPGALoopControlsINTEL"},
	{5892, "KernelAttributesINTEL"},
	{5897, "FPGAKernelAttributesINTEL"},
	{5898, "FPGAMemoryAccessesINTEL"},
	{5904, "FPGAClusterAttributesINTEL"},
	{5906, "LoopFuseINTEL"},
	{5908, "FPGADSPControlINTEL"},
	{5910, "MemoryAccessAliasingINTEL"},
	{5916, "FPGAInvocationPipeliningAttributesINTEL"},
	{5920, "FPGABufferLocationINTEL"},
	{5922, "ArbitraryPrecisionFixedPointINTEL"},
	{5935, "USMStorageClassesINTEL"},
	{5939, "RuntimeAlignedAttributeINTEL"},
	{5943, "IOPipesINTEL"},
	{5945, "BlockingPipesINTEL"},
	{5948, "FPGARegINTEL"},
	{6016, "DotProductInputAll"},
	{6017, "DotProductInput4x8Bit"},
	{6018, "DotProductInput4x8BitPacked"},
	{6019, "DotProduct"},
	{6020, "RayCullMaskKHR"},
	{6025, "BitInstructions"},
	{6026, "GroupNonUniformRotateKHR"},
	{6033, "AtomicFloat32AddEXT"},
	{6034, "AtomicFloat64AddEXT"},
	{6089, "LongConstantCompositeINTEL"},
	{6094, "OptNoneINTEL"},
	{6095, "AtomicFloat16AddEXT"},
	{6114, "DebugInfoModuleINTEL"},
	{6141, "SplitBarrierINTEL"},
	{6400, "GroupUniformArithmeticKHR"},
};

} // namespace

// This is a lower-bound binary search over the sorted table. For example, looking up 16, which has
// no row, ends with low at the row for 17. The value check then fails and nullptr is returned, so
// callers must handle unnamed values.
const char *ShaderSpirv::get_capability_name(uint32_t capability) {
	uint32_t low = 0;
	// The count comes from the array's size, so adding a row needs no other change.
	const uint32_t count = static_cast<uint32_t>(sizeof(capability_names) / sizeof(capability_names[0]));
	uint32_t high = count;
	while (low < high) {
		// Computing the middle as low + (high - low) / 2 keeps the sum from overflowing.
		uint32_t middle = low + (high - low) / 2;
		if (capability_names[middle].capability < capability) low = middle + 1;
		else high = middle;
	}
	// low equals count when the value is above the largest in the table.
	if (low == count || capability_names[low].capability != capability) return nullptr;
	return capability_names[low].name;
}

// find returns ~0u when the capability is not among those the module declares.
bool ShaderSpirv::has_capability(uint32_t capability) const {
	return capabilities.find(capability) != ~0u;
}

// Models not listed give 0, which matches no row's stage mask, so has_stage_builtin is false for
// every built-in in such a stage.
uint32_t ShaderSpirv::get_stage_bit() const {
	switch (execution_model) {
		case Spirv::ModelVertex: return StageVertex;
		case Spirv::ModelFragment: return StageFragment;
		case Spirv::ModelGLCompute: return StageCompute;
		case Spirv::ModelTask: return StageTask;
		case Spirv::ModelMesh: return StageMesh;
		case Spirv::ModelTessellationControl: return StageTessControl;
		case Spirv::ModelTessellationEvaluation: return StageTessEvaluation;
		case Spirv::ModelGeometry: return StageGeometry;
		default: return 0;
	}
}

// This is a linear scan, and the first row with the built-in wins, so a later duplicate row is
// never seen.
const ShaderSpirv::StageBuiltin *ShaderSpirv::find_stage_builtin(const StageBuiltin *rows, uint32_t count, uint32_t builtin) {
	for (uint32_t i = 0; i < count; i++) {
		if (rows[i].builtin == builtin) return &rows[i];
	}
	return nullptr;
}

// A built-in passes only if it has a row whose stage mask includes the current execution model's
// bit. A built-in with no row fails as well.
bool ShaderSpirv::has_stage_builtin(const StageBuiltin *rows, uint32_t count, uint32_t builtin) const {
	const StageBuiltin *row = find_stage_builtin(rows, count, builtin);
	return row != nullptr && (row->stages & get_stage_bit()) != 0;
}

// Every failing built-in is logged and the loop continues, so one call reports them all. The
// function does not return a result, so callers learn nothing from it beyond the log.
void ShaderSpirv::check_stage_builtins(const char *caller, const StageBuiltin *rows, uint32_t count, const Set<uint32_t> &builtins) {
	for (auto it = builtins.begin(); it != builtins.end(); ++it) {
		uint32_t builtin = it->key;
		if (has_stage_builtin(rows, count, builtin)) continue;
		String name = ShaderSpirv::get_builtin_name(builtin);
		// When get_builtin_name gives an empty name, the number is printed instead.
		log_error("%s: unknown builtin %s\n", caller, name.empty() ? String::format("%u", builtin).get() : name.get());
	}
}

namespace {

// What no text target has: 8-bit storage and integers, pointers beyond those
// of the variables, explicit layouts of shared memory, 64-bit images, and
// the partitioned and rotating subgroup operations.
constexpr ShaderSpirv::CapabilitySupport Missing = ShaderSpirv::CapabilityMissing;
// These are the rows shared by text targets. A targets mask of ~0u has every bit set, so each row
// applies to whichever target asks, and Missing means the capability is logged.
const ShaderSpirv::CapabilityPolicy text_capabilities[] = {
	{Spirv::CapabilityInt8, ~0u, Missing, nullptr},
	{Spirv::CapabilityStorageBuffer8BitAccess, ~0u, Missing, nullptr},
	{Spirv::CapabilityUniformAndStorageBuffer8BitAccess, ~0u, Missing, nullptr},
	{Spirv::CapabilityStoragePushConstant8, ~0u, Missing, nullptr},
	{Spirv::CapabilityVariablePointersStorageBuffer, ~0u, Missing, nullptr},
	{Spirv::CapabilityVariablePointers, ~0u, Missing, nullptr},
	{Spirv::CapabilityPhysicalStorageBufferAddresses, ~0u, Missing, nullptr},
	{Spirv::CapabilityWorkgroupMemoryExplicitLayout, ~0u, Missing, nullptr},
	{Spirv::CapabilityWorkgroupMemoryExplicitLayout8BitAccess, ~0u, Missing, nullptr},
	{Spirv::CapabilityWorkgroupMemoryExplicitLayout16BitAccess, ~0u, Missing, nullptr},
	{Spirv::CapabilityInt64Image, ~0u, Missing, nullptr},
	{Spirv::CapabilityGroupNonUniformPartitioned, ~0u, Missing, nullptr},
	{Spirv::CapabilityGroupNonUniformRotate, ~0u, Missing, nullptr},
};

// Returns the first row for the capability whose targets mask shares a bit with target, or nullptr
// when none does.
const ShaderSpirv::CapabilityPolicy *find_capability_row(const ShaderSpirv::CapabilityPolicy *policy, uint32_t count, uint32_t capability, uint32_t target) {
	for (uint32_t k = 0; k < count; k++) {
		if (policy[k].capability == capability && (policy[k].targets & target) != 0) return &policy[k];
	}
	return nullptr;
}

} // namespace

Array<const char *> ShaderSpirv::check_capabilities(const char *caller, uint32_t target) const {
	// policy->text_capabilities decides whether the shared text rows are consulted after the
	// backend's own table.
	if (!policy->text_capabilities) return check_capabilities(caller, policy->capabilities, policy->capability_count, target);
	return check_capabilities(caller, policy->capabilities, policy->capability_count, target, text_capabilities, static_cast<uint32_t>(sizeof(text_capabilities) / sizeof(text_capabilities[0])));
}

// Each declared capability is looked up first in the backend's table, then in shared, so a backend
// row overrides a shared row for the same capability and target. A capability found in neither
// table is accepted silently.
Array<const char *> ShaderSpirv::check_capabilities(const char *caller, const CapabilityPolicy *policy, uint32_t count, uint32_t target, const CapabilityPolicy *shared, uint32_t shared_count) const {
	Array<const char *> extensions;
	for (uint32_t i = 0; i < capabilities.size(); i++) {
		const CapabilityPolicy *row = find_capability_row(policy, count, capabilities[i], target);
		if (!row) row = find_capability_row(shared, shared_count, capabilities[i], target);
		// Taken capabilities, and those with no row at all, need nothing more.
		if (!row || row->support == CapabilityTaken) continue;
		if (row->support == CapabilityMissing) {
			// A Missing capability is logged by name, or by number when the name table has no
			// entry, and walking continues with the rest.
			const char *name = get_capability_name(row->capability);
			if (name) log_error("%s: unknown capability %s\n", caller, name);
			else log_error("%s: unknown capability %u\n", caller, row->capability);
		} else if (row->extension) {
			bool known = false;
			// Extensions are compared by string content, so each is listed once, in the order it
			// is first needed.
			for (uint32_t k = 0; k < extensions.size() && !known; k++) known = strcmp(extensions[k], row->extension) == 0;
			if (!known) extensions.append(row->extension);
		}
	}
	// The returned extensions are pointers from the policy rows; no copies are made here.
	return extensions;
}

} // namespace Vexa
