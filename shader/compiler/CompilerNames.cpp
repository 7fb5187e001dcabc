// The name tables of the GLSL vocabulary: type keywords with their internal
// names and the reverse, the built-in functions lowered to core instructions
// and to GLSL.std.450 instructions, the reserved words, and the keywords that
// map to SPIR-V numbers (image formats, built-in variables, qualifiers). The
// literal rows below are sorted when the program is compiled, so that no
// compilation builds or frees a table.
#include "shader/compiler/Compiler.h"
#include "shader/ShaderSpirvNumbers.h"

namespace Vexa {

namespace {

using NamePair = WordPair<const char *>;
using NumberPair = WordPair<uint32_t>;

// Marks a row of builtin_variable_rows that has no BuiltIn number. It has all 32 bits set, the
// same ~0u that parse_constant starts its result with and that String::find results are compared
// with. A lookup in builtin_variables can therefore find a name and still yield None. A caller has
// to test the number, not only whether the name was found: "gl_in" is found with None, while
// "gl_Position" yields BuiltInPosition.
constexpr uint32_t None = ~0u;

// GLSL type keyword -> internal type name. The signed and unsigned
// multisampled array textures and samplers are keyed with the kind letter
// twice and name the float forms.
constexpr NamePair glsl_type_rows[] = {
	{"void", "void"},
	{"int", "i32"},
	{"ivec2", "i32v2"},
	{"ivec3", "i32v3"},
	{"ivec4", "i32v4"},
	{"uint", "u32"},
	{"uvec2", "u32v2"},
	{"uvec3", "u32v3"},
	{"uvec4", "u32v4"},
	{"bool", "b32"},
	{"bvec2", "b32v2"},
	{"bvec3", "b32v3"},
	{"bvec4", "b32v4"},
	{"float", "f32"},
	{"vec2", "f32v2"},
	{"vec3", "f32v3"},
	{"vec4", "f32v4"},
	{"double", "f64"},
	{"dvec2", "f64v2"},
	{"dvec3", "f64v3"},
	{"dvec4", "f64v4"},
	{"int16_t", "i16"},
	{"i16vec2", "i16v2"},
	{"i16vec3", "i16v3"},
	{"i16vec4", "i16v4"},
	{"int64_t", "i64"},
	{"i64vec2", "i64v2"},
	{"i64vec3", "i64v3"},
	{"i64vec4", "i64v4"},
	{"uint16_t", "u16"},
	{"u16vec2", "u16v2"},
	{"u16vec3", "u16v3"},
	{"u16vec4", "u16v4"},
	{"uint64_t", "u64"},
	{"u64vec2", "u64v2"},
	{"u64vec3", "u64v3"},
	{"u64vec4", "u64v4"},
	{"float16_t", "f16"},
	{"f16vec2", "f16v2"},
	{"f16vec3", "f16v3"},
	{"f16vec4", "f16v4"},
	{"mat2", "f32v2m2"},
	{"mat3", "f32v3m3"},
	{"mat4", "f32v4m4"},
	{"mat2x2", "f32v2m2"},
	{"mat3x3", "f32v3m3"},
	{"mat4x4", "f32v4m4"},
	{"dmat2", "f64v2m2"},
	{"dmat3", "f64v3m3"},
	{"dmat4", "f64v4m4"},
	{"dmat2x2", "f64v2m2"},
	{"dmat3x3", "f64v3m3"},
	{"dmat4x4", "f64v4m4"},
	{"f16mat2", "f16v2m2"},
	{"f16mat3", "f16v3m3"},
	{"f16mat4", "f16v4m4"},
	{"f16mat2x2", "f16v2m2"},
	{"f16mat3x3", "f16v3m3"},
	{"f16mat4x4", "f16v4m4"},
	{"mat2x3", "f32v3m2"},
	{"mat3x2", "f32v2m3"},
	{"mat2x4", "f32v4m2"},
	{"mat4x2", "f32v2m4"},
	{"mat3x4", "f32v4m3"},
	{"mat4x3", "f32v3m4"},
	{"dmat2x3", "f64v3m2"},
	{"dmat3x2", "f64v2m3"},
	{"dmat2x4", "f64v4m2"},
	{"dmat4x2", "f64v2m4"},
	{"dmat3x4", "f64v4m3"},
	{"dmat4x3", "f64v3m4"},
	{"f16mat2x3", "f16v3m2"},
	{"f16mat3x2", "f16v2m3"},
	{"f16mat2x4", "f16v4m2"},
	{"f16mat4x2", "f16v2m4"},
	{"f16mat3x4", "f16v4m3"},
	{"f16mat4x3", "f16v3m4"},
	{"image2D", "image2D"},
	{"image2DMS", "image2DMS"},
	{"image3D", "image3D"},
	{"imageCube", "imageCube"},
	{"image2DArray", "image2DArray"},
	{"image2DMSArray", "image2DMSArray"},
	{"imageCubeArray", "imageCubeArray"},
	{"iimage2D", "image2DI"},
	{"iimage2DMS", "image2DIMS"},
	{"iimage3D", "image3DI"},
	{"iimageCube", "imageCubeI"},
	{"iimage2DArray", "image2DIArray"},
	{"iimage2DMSArray", "image2DIMSArray"},
	{"iimageCubeArray", "imageCubeIArray"},
	{"uimage2D", "image2DU"},
	{"uimage2DMS", "image2DUMS"},
	{"uimage3D", "image3DU"},
	{"uimageCube", "imageCubeU"},
	{"uimage2DArray", "image2DUArray"},
	{"uimage2DMSArray", "image2DUMSArray"},
	{"uimageCubeArray", "imageCubeUArray"},
	{"i64image2D", "image2DI64"},
	{"i64image2DMS", "image2DI64MS"},
	{"i64image3D", "image3DI64"},
	{"i64imageCube", "imageCubeI64"},
	{"i64image2DArray", "image2DI64Array"},
	{"i64image2DMSArray", "image2DI64MSArray"},
	{"i64imageCubeArray", "imageCubeI64Array"},
	{"u64image2D", "image2DU64"},
	{"u64image2DMS", "image2DU64MS"},
	{"u64image3D", "image3DU64"},
	{"u64imageCube", "imageCubeU64"},
	{"u64image2DArray", "image2DU64Array"},
	{"u64image2DMSArray", "image2DU64MSArray"},
	{"u64imageCubeArray", "imageCubeU64Array"},
	{"texture2D", "texture2D"},
	{"texture2DMS", "texture2DMS"},
	{"texture3D", "texture3D"},
	{"textureCube", "textureCube"},
	{"texture2DArray", "texture2DArray"},
	{"texture2DMSArray", "texture2DMSArray"},
	{"textureCubeArray", "textureCubeArray"},
	{"itexture2D", "texture2DI"},
	{"itexture2DMS", "texture2DIMS"},
	{"itexture3D", "texture3DI"},
	{"itextureCube", "textureCubeI"},
	{"itexture2DArray", "texture2DIArray"},
	{"itexture2DMSArray", "texture2DIMSArray"},
	{"itextureCubeArray", "textureCubeIArray"},
	{"utexture2D", "texture2DU"},
	{"utexture2DMS", "texture2DUMS"},
	{"utexture3D", "texture3DU"},
	{"utextureCube", "textureCubeU"},
	{"utexture2DArray", "texture2DUArray"},
	{"utexture2DMSArray", "texture2DUMSArray"},
	{"utextureCubeArray", "textureCubeUArray"},
	{"sampler2D", "sampler2D"},
	{"sampler2DMS", "sampler2DMS"},
	{"sampler3D", "sampler3D"},
	{"samplerCube", "samplerCube"},
	{"sampler2DArray", "sampler2DArray"},
	{"sampler2DMSArray", "sampler2DMSArray"},
	{"samplerCubeArray", "samplerCubeArray"},
	{"isampler2D", "sampler2DI"},
	{"isampler2DMS", "sampler2DIMS"},
	{"isampler3D", "sampler3DI"},
	{"isamplerCube", "samplerCubeI"},
	{"isampler2DArray", "sampler2DIArray"},
	{"isampler2DMSArray", "sampler2DIMSArray"},
	{"isamplerCubeArray", "samplerCubeIArray"},
	{"usampler2D", "sampler2DU"},
	{"usampler2DMS", "sampler2DUMS"},
	{"usampler3D", "sampler3DU"},
	{"usamplerCube", "samplerCubeU"},
	{"usampler2DArray", "sampler2DUArray"},
	{"usampler2DMSArray", "sampler2DUMSArray"},
	{"usamplerCubeArray", "samplerCubeUArray"},
	{"sampler2DArrayShadow", "sampler2DArrayShadow"},
	{"samplerCubeArrayShadow", "samplerCubeArrayShadow"},
	{"sampler2DShadow", "sampler2DShadow"},
	{"samplerCubeShadow", "samplerCubeShadow"},
	{"sampler", "sampler"},
	{"samplerShadow", "samplerShadow"},
	{"samplerBuffer", "samplerBuffer"},
	{"isamplerBuffer", "samplerBufferI"},
	{"usamplerBuffer", "samplerBufferU"},
	{"textureBuffer", "textureBuffer"},
	{"itextureBuffer", "textureBufferI"},
	{"utextureBuffer", "textureBufferU"},
	{"imageBuffer", "imageBuffer"},
	{"iimageBuffer", "imageBufferI"},
	{"uimageBuffer", "imageBufferU"},
	{"accelerationStructureEXT", "accelerationStructure"},
	{"rayQueryEXT", "rayQuery"},
};

// the gathers with four offsets, the sparse, ballot and partitioned calls
// as GLSL spells them (the table above names them without their "ARB" and
// "NV" endings), and the bit casts of doubles
constexpr WordRow extra_internal_rows[] = {"textureGatherOffsets", "sparseTextureGatherOffsets", "sparseTextureARB",
	"sparseTextureLodARB", "sparseTextureOffsetARB", "sparseTextureLodOffsetARB", "sparseTextureGradARB", "sparseTextureGradOffsetARB",
	"sparseTextureGatherARB", "sparseTextureGatherOffsetARB", "sparseTextureGatherOffsetsARB", "sparseTexelFetchARB",
	"sparseTexelFetchOffsetARB", "sparseTexelsResidentARB", "ballotARB", "readInvocationARB", "readFirstInvocationARB", "anyInvocationARB",
	"allInvocationsARB", "allInvocationsEqualARB", "subgroupPartitionedAddNV", "subgroupPartitionedMulNV",
	"subgroupPartitionedMinNV", "subgroupPartitionedMaxNV", "subgroupPartitionedAndNV", "subgroupPartitionedOrNV", "subgroupPartitionedXorNV",
	"subgroupPartitionedInclusiveAddNV", "subgroupPartitionedInclusiveMulNV", "subgroupPartitionedInclusiveMinNV",
	"subgroupPartitionedInclusiveMaxNV", "subgroupPartitionedInclusiveAndNV", "subgroupPartitionedInclusiveOrNV",
	"subgroupPartitionedInclusiveXorNV", "subgroupPartitionedExclusiveAddNV", "subgroupPartitionedExclusiveMulNV",
	"subgroupPartitionedExclusiveMinNV", "subgroupPartitionedExclusiveMaxNV", "subgroupPartitionedExclusiveAndNV",
	"subgroupPartitionedExclusiveOrNV", "subgroupPartitionedExclusiveXorNV", "doubleBitsToInt64", "doubleBitsToUint64", "int64BitsToDouble",
	"uint64BitsToDouble"};

// built-in functions lowered to core instructions
constexpr WordRow internal_function_rows[] = {
	"outerProduct", "transpose", "texture", "textureOffset", "sparseTexture", "sparseTextureOffset", "textureLod", "textureLodOffset",
	"sparseTextureLod", "sparseTextureLodOffset", "textureGrad", "textureGradOffset", "sparseTextureGrad", "sparseTextureGradOffset",
	"textureProj", "textureProjOffset", "sparseTextureProj", "sparseTextureProjOffset", "textureProjLod", "textureProjLodOffset",
	"sparseTextureProjLod", "sparseTextureProjLodOffset", "textureProjGrad", "textureProjGradOffset", "sparseTextureGradProj",
	"sparseTextureProjGradOffset", "textureGather", "textureGatherOffset", "sparseTextureGather", "sparseTextureGatherOffset", "texelFetch",
	"texelFetchOffset", "sparseTexelFetch", "sparseTexelFetchOffset", "imageLoad", "imageStore", "imageSize", "textureSize", "textureSamples",
	"sparseTexelsResident", "floatBitsToInt", "floatBitsToUint", "intBitsToFloat", "uintBitsToFloat", "mod", "dot", "lessThan",
	"lessThanEqual", "greaterThan", "greaterThanEqual", "equal", "notEqual", "any", "all", "isnan", "isinf", "not", "bitfieldExtract",
	"bitfieldInsert", "bitfieldReverse", "bitCount", "dFdx", "dFdy", "fwidth", "dFdxFine", "dFdyFine", "fwidthFine", "dFdxCoarse",
	"dFdyCoarse", "fwidthCoarse", "EmitVertex", "EndPrimitive", "EmitStreamVertex", "EndStreamPrimitive", "barrier", "memoryBarrier",
	"memoryBarrierBuffer", "memoryBarrierShared", "memoryBarrierImage", "groupMemoryBarrier", "sampler2D", "sampler2DMS", "sampler3D",
	"samplerCube", "sampler2DArray", "sampler2DMSArray", "samplerCubeArray", "sampler2DArrayShadow", "samplerCubeArrayShadow",
	"sampler2DShadow", "samplerCubeShadow", "imageAtomicIncrement", "imageAtomicDecrement", "imageAtomicAdd", "imageAtomicSub",
	"imageAtomicMin", "imageAtomicMax", "imageAtomicAnd", "imageAtomicOr", "imageAtomicXor", "imageAtomicExchange", "imageAtomicCompSwap",
	"atomicLoad", "atomicStore", "atomicIncrement", "atomicDecrement", "atomicAdd", "atomicSub", "atomicMin", "atomicMax", "atomicAnd",
	"atomicOr", "atomicXor", "atomicExchange", "atomicCompSwap", "subgroupBarrier", "subgroupMemoryBarrier", "subgroupMemoryBarrierBuffer",
	"subgroupMemoryBarrierShared", "subgroupMemoryBarrierImage", "subgroupElect", "subgroupAll", "subgroupAny", "subgroupAllEqual",
	"subgroupBroadcast", "subgroupBroadcastFirst", "subgroupBallot", "subgroupInverseBallot", "subgroupBallotBitExtract",
	"subgroupBallotBitCount", "subgroupBallotInclusiveBitCount", "subgroupBallotExclusiveBitCount", "subgroupBallotFindLSB",
	"subgroupBallotFindMSB", "subgroupShuffle", "subgroupShuffleXor", "subgroupShuffleUp", "subgroupShuffleDown", "subgroupAdd",
	"subgroupMul", "subgroupMin", "subgroupMax", "subgroupAnd", "subgroupOr", "subgroupXor", "subgroupInclusiveAdd", "subgroupInclusiveMul",
	"subgroupInclusiveMin", "subgroupInclusiveMax", "subgroupInclusiveAnd", "subgroupInclusiveOr", "subgroupInclusiveXor",
	"subgroupExclusiveAdd", "subgroupExclusiveMul", "subgroupExclusiveMin", "subgroupExclusiveMax", "subgroupExclusiveAnd",
	"subgroupExclusiveOr", "subgroupExclusiveXor", "subgroupClusteredAdd", "subgroupClusteredMul", "subgroupClusteredMin",
	"subgroupClusteredMax", "subgroupClusteredAnd", "subgroupClusteredOr", "subgroupClusteredXor", "subgroupPartitionedAdd",
	"subgroupPartitionedMul", "subgroupPartitionedMin", "subgroupPartitionedMax", "subgroupPartitionedAnd", "subgroupPartitionedOr",
	"subgroupPartitionedXor", "subgroupPartitionedInclusiveAdd", "subgroupPartitionedInclusiveMul", "subgroupPartitionedInclusiveMin",
	"subgroupPartitionedInclusiveMax", "subgroupPartitionedInclusiveAnd", "subgroupPartitionedInclusiveOr", "subgroupPartitionedInclusiveXor",
	"subgroupPartitionedExclusiveAdd", "subgroupPartitionedExclusiveMul", "subgroupPartitionedExclusiveMin",
	"subgroupPartitionedExclusiveMax", "subgroupPartitionedExclusiveAnd", "subgroupPartitionedExclusiveOr", "subgroupPartitionedExclusiveXor",
	"subgroupQuadBroadcast", "subgroupQuadSwapHorizontal", "subgroupQuadSwapVertical", "subgroupQuadSwapDiagonal", "ballot", "readInvocation",
	"readFirstInvocation", "anyInvocation", "allInvocations", "allInvocationsEqual", "traceRayEXT", "reportIntersectionEXT",
	"ignoreIntersectionEXT", "terminateRayEXT", "executeCallableEXT", "EmitMeshTasksEXT", "SetMeshOutputsEXT", "accelerationStructureEXT",
	"rayQueryInitializeEXT", "rayQueryTerminateEXT", "rayQueryGenerateIntersectionEXT", "rayQueryConfirmIntersectionEXT",
	"rayQueryProceedEXT", "rayQueryGetIntersectionTypeEXT", "rayQueryGetRayTMinEXT", "rayQueryGetRayFlagsEXT", "rayQueryGetIntersectionTEXT",
	"rayQueryGetIntersectionInstanceCustomIndexEXT", "rayQueryGetIntersectionInstanceIdEXT",
	"rayQueryGetIntersectionInstanceShaderBindingTableRecordOffsetEXT", "rayQueryGetIntersectionGeometryIndexEXT",
	"rayQueryGetIntersectionPrimitiveIndexEXT", "rayQueryGetIntersectionBarycentricsEXT", "rayQueryGetIntersectionFrontFaceEXT",
	"rayQueryGetIntersectionCandidateAABBOpaqueEXT", "rayQueryGetIntersectionObjectRayDirectionEXT",
	"rayQueryGetIntersectionObjectRayOriginEXT", "rayQueryGetWorldRayDirectionEXT", "rayQueryGetWorldRayOriginEXT",
	"rayQueryGetIntersectionObjectToWorldEXT", "rayQueryGetIntersectionWorldToObjectEXT", "nonuniformEXT",
};

// built-in functions lowered to GLSL.std.450 instructions
constexpr WordRow external_function_rows[] = {
	"round", "roundEven", "trunc", "abs", "sign", "floor", "ceil", "fract", "radians", "degrees", "sin", "cos", "tan", "asin", "acos", "atan",
	"sinh", "cosh", "tanh", "asinh", "acosh", "atanh", "pow", "exp", "log", "exp2", "log2", "sqrt", "inversesqrt", "determinant", "inverse",
	"modf", "min", "max", "clamp", "mix", "step", "smoothstep", "fma", "frexp", "ldexp", "packSnorm4x8", "packUnorm4x8", "packSnorm2x16",
	"packUnorm2x16", "packHalf2x16", "packDouble2x32", "unpackSnorm2x16", "unpackUnorm2x16", "unpackHalf2x16", "unpackSnorm4x8",
	"unpackUnorm4x8", "unpackDouble2x32", "length", "distance", "cross", "normalize", "faceforward", "reflect", "refract", "findLSB",
	"findMSB", "interpolateAtCentroid", "interpolateAtSample", "interpolateAtOffset",
};

// words no declaration may take as its name under the reserved-name check
constexpr WordRow keyword_rows[] = {
	"attribute", "const", "uniform", "varying", "buffer", "shared", "coherent", "volatile", "restrict", "readonly", "writeonly",
	"atomic_uint", "layout", "centroid", "flat", "smooth", "noperspective", "patch", "sample", "break", "continue", "do", "for", "while",
	"switch", "case", "default", "if", "else", "in", "out", "inout", "true", "false", "invariant", "precise", "discard", "return", "lowp",
	"mediump", "highp", "precision", "struct", "class", "union", "enum", "goto", "inline", "noinline", "public", "static", "extern",
	"external", "interface", "filter", "sizeof", "cast", "namespace", "using",
};

// layout image format -> ImageFormat
constexpr NumberPair image_format_rows[] = {
	{"r8", Spirv::ImageFormatR8},
	{"r8i", Spirv::ImageFormatR8i},
	{"r8ui", Spirv::ImageFormatR8ui},
	{"rg8", Spirv::ImageFormatRg8},
	{"rg8i", Spirv::ImageFormatRg8i},
	{"rg8ui", Spirv::ImageFormatRg8ui},
	{"rgba8", Spirv::ImageFormatRgba8},
	{"rgba8i", Spirv::ImageFormatRgba8i},
	{"rgba8ui", Spirv::ImageFormatRgba8ui},
	{"r16", Spirv::ImageFormatR16},
	{"r16f", Spirv::ImageFormatR16f},
	{"r16i", Spirv::ImageFormatR16i},
	{"r16ui", Spirv::ImageFormatR16ui},
	{"rg16", Spirv::ImageFormatRg16},
	{"rg16f", Spirv::ImageFormatRg16f},
	{"rg16i", Spirv::ImageFormatRg16i},
	{"rg16ui", Spirv::ImageFormatRg16ui},
	{"rgba16", Spirv::ImageFormatRgba16},
	{"rgba16f", Spirv::ImageFormatRgba16f},
	{"rgba16i", Spirv::ImageFormatRgba16i},
	{"rgba16ui", Spirv::ImageFormatRgba16ui},
	{"r32f", Spirv::ImageFormatR32f},
	{"r32i", Spirv::ImageFormatR32i},
	{"r32ui", Spirv::ImageFormatR32ui},
	{"rg32f", Spirv::ImageFormatRg32f},
	{"rg32i", Spirv::ImageFormatRg32i},
	{"rg32ui", Spirv::ImageFormatRg32ui},
	{"r64i", Spirv::ImageFormatR64i},
	{"r64ui", Spirv::ImageFormatR64ui},
	{"rgba32f", Spirv::ImageFormatRgba32f},
	{"rgba32i", Spirv::ImageFormatRgba32i},
	{"rgba32ui", Spirv::ImageFormatRgba32ui},
	{"rgb10_a2", Spirv::ImageFormatRgb10A2},
	{"rgb10_a2ui", Spirv::ImageFormatRgb10a2ui},
	{"r11f_g11f_b10f", Spirv::ImageFormatR11fG11fB10f},
};

// built-in variable -> BuiltIn; None for the names declared without one
// (mesh output arrays, ray flags, ray-query constants, constants, the
// per-vertex arrays of the tessellation and geometry stages)
constexpr NumberPair builtin_variable_rows[] = {
	{"gl_Position", Spirv::BuiltInPosition},
	{"gl_PointSize", Spirv::BuiltInPointSize},
	{"gl_ClipDistance", Spirv::BuiltInClipDistance},
	{"gl_CullDistance", Spirv::BuiltInCullDistance},
	{"gl_VertexID", Spirv::BuiltInVertexIndex}, // VertexIndex: Vulkan has no VertexId
	{"gl_InstanceID", Spirv::BuiltInInstanceId},
	{"gl_PrimitiveID", Spirv::BuiltInPrimitiveId},
	{"gl_PrimitiveIDIn", Spirv::BuiltInPrimitiveId},
	{"gl_InvocationID", Spirv::BuiltInInvocationId},
	{"gl_Layer", Spirv::BuiltInLayer},
	{"gl_ViewportIndex", Spirv::BuiltInViewportIndex},
	{"gl_TessLevelOuter", Spirv::BuiltInTessLevelOuter},
	{"gl_TessLevelInner", Spirv::BuiltInTessLevelInner},
	{"gl_TessCoord", Spirv::BuiltInTessCoord},
	{"gl_PatchVerticesIn", Spirv::BuiltInPatchVertices},
	{"gl_FragCoord", Spirv::BuiltInFragCoord},
	{"gl_PointCoord", Spirv::BuiltInPointCoord},
	{"gl_FrontFacing", Spirv::BuiltInFrontFacing},
	{"gl_SampleID", Spirv::BuiltInSampleId},
	{"gl_SamplePosition", Spirv::BuiltInSamplePosition},
	{"gl_SampleMask", Spirv::BuiltInSampleMask},
	{"gl_SampleMaskIn", Spirv::BuiltInSampleMask},
	{"gl_FragDepth", Spirv::BuiltInFragDepth},
	{"gl_NumWorkGroups", Spirv::BuiltInNumWorkgroups},
	{"gl_WorkGroupID", Spirv::BuiltInWorkgroupId},
	{"gl_LocalInvocationID", Spirv::BuiltInLocalInvocationId},
	{"gl_GlobalInvocationID", Spirv::BuiltInGlobalInvocationId},
	{"gl_LocalInvocationIndex", Spirv::BuiltInLocalInvocationIndex},
	{"gl_SubgroupID", Spirv::BuiltInSubgroupId},
	{"gl_SubgroupSize", Spirv::BuiltInSubgroupSize},
	{"gl_NumSubgroups", Spirv::BuiltInNumSubgroups},
	{"gl_SubgroupInvocationID", Spirv::BuiltInSubgroupLocalInvocationId},
	{"gl_SubgroupEqMask", Spirv::BuiltInSubgroupEqMask},
	{"gl_SubgroupGeMask", Spirv::BuiltInSubgroupGeMask},
	{"gl_SubgroupGtMask", Spirv::BuiltInSubgroupGtMask},
	{"gl_SubgroupLeMask", Spirv::BuiltInSubgroupLeMask},
	{"gl_SubgroupLtMask", Spirv::BuiltInSubgroupLtMask},
	{"gl_VertexIndex", Spirv::BuiltInVertexIndex},
	{"gl_InstanceIndex", Spirv::BuiltInInstanceIndex},
	{"gl_BaseVertex", Spirv::BuiltInBaseVertex},
	{"gl_BaseInstance", Spirv::BuiltInBaseInstance},
	{"gl_DrawIndex", Spirv::BuiltInDrawIndex},
	{"gl_ViewIndex", Spirv::BuiltInViewIndex},
	{"gl_DeviceIndex", Spirv::BuiltInDeviceIndex},
	{"gl_BaryCoordNoPerspAMD", Spirv::BuiltInBaryCoordNoPerspAMD},
	{"gl_BaryCoordNoPerspCentroidAMD", Spirv::BuiltInBaryCoordNoPerspCentroidAMD},
	{"gl_BaryCoordNoPerspSampleAMD", Spirv::BuiltInBaryCoordNoPerspSampleAMD},
	{"gl_BaryCoordSmoothAMD", Spirv::BuiltInBaryCoordSmoothAMD},
	{"gl_BaryCoordSmoothCentroidAMD", Spirv::BuiltInBaryCoordSmoothCentroidAMD},
	{"gl_BaryCoordSmoothSampleAMD", Spirv::BuiltInBaryCoordSmoothSampleAMD},
	{"gl_BaryCoordPullModelAMD", Spirv::BuiltInBaryCoordPullModelAMD},
	{"gl_FragStencilRefEXT", Spirv::BuiltInFragStencilRef},
	{"gl_ViewportMaskNV", Spirv::BuiltInViewportMask},
	{"gl_BaryCoordEXT", Spirv::BuiltInBaryCoord},
	{"gl_BaryCoordNoPerspEXT", Spirv::BuiltInBaryCoordNoPersp},
	{"gl_PrimitivePointIndicesEXT", Spirv::BuiltInPrimitivePointIndices},
	{"gl_PrimitiveLineIndicesEXT", Spirv::BuiltInPrimitiveLineIndices},
	{"gl_PrimitiveTriangleIndicesEXT", Spirv::BuiltInPrimitiveTriangleIndices},
	{"gl_CullPrimitiveEXT", Spirv::BuiltInCullPrimitive},
	{"gl_LaunchIDEXT", Spirv::BuiltInLaunchId},
	{"gl_LaunchSizeEXT", Spirv::BuiltInLaunchSize},
	{"gl_WorldRayOriginEXT", Spirv::BuiltInWorldRayOrigin},
	{"gl_WorldRayDirectionEXT", Spirv::BuiltInWorldRayDirection},
	{"gl_ObjectRayOriginEXT", Spirv::BuiltInObjectRayOrigin},
	{"gl_ObjectRayDirectionEXT", Spirv::BuiltInObjectRayDirection},
	{"gl_RayTminEXT", Spirv::BuiltInRayTmin},
	{"gl_RayTmaxEXT", Spirv::BuiltInRayTmax},
	{"gl_InstanceCustomIndexEXT", Spirv::BuiltInInstanceCustomIndex},
	{"gl_ObjectToWorldEXT", Spirv::BuiltInObjectToWorld},
	{"gl_WorldToObjectEXT", Spirv::BuiltInWorldToObject},
	{"gl_HitTEXT", Spirv::BuiltInRayTmax},
	{"gl_HitKindEXT", Spirv::BuiltInHitKind},
	{"gl_IncomingRayFlagsEXT", Spirv::BuiltInIncomingRayFlags},
	{"gl_MeshVerticesEXT", None},
	{"gl_MeshPrimitivesEXT", None},
	{"gl_RayFlagsNoneEXT", None},
	{"gl_RayFlagsOpaqueEXT", None},
	{"gl_RayFlagsNoOpaqueEXT", None},
	{"gl_RayFlagsTerminateOnFirstHitEXT", None},
	{"gl_RayFlagsSkipClosestHitShaderEXT", None},
	{"gl_RayFlagsCullBackFacingTrianglesEXT", None},
	{"gl_RayFlagsCullFrontFacingTrianglesEXT", None},
	{"gl_RayFlagsCullOpaqueEXT", None},
	{"gl_RayFlagsCullNoOpaqueEXT", None},
	{"gl_RayQueryCommittedIntersectionNoneEXT", None},
	{"gl_RayQueryCommittedIntersectionTriangleEXT", None},
	{"gl_RayQueryCommittedIntersectionGeneratedEXT", None},
	{"gl_RayQueryCandidateIntersectionTriangleEXT", None},
	{"gl_RayQueryCandidateIntersectionAABBEXT", None},
	{"gl_MaxPatchVertices", None},
	{"gl_WorkGroupSize", None},
	{"gl_in", None},
	{"gl_out", None},
};

// storage qualifier -> StorageClass
constexpr NumberPair storage_qualifier_rows[] = {
	{"in", Spirv::StorageInput},
	{"out", Spirv::StorageOutput},
	{"shared", Spirv::StorageWorkgroup},
	{"uniform", Spirv::StorageUniform},
	{"buffer", Spirv::StorageStorageBuffer},
	{"rayPayloadEXT", Spirv::StorageRayPayload},
	{"rayPayloadInEXT", Spirv::StorageIncomingRayPayload},
	{"hitAttributeEXT", Spirv::StorageHitAttribute},
	{"callableDataEXT", Spirv::StorageCallableData},
	{"callableDataInEXT", Spirv::StorageIncomingCallableData},
	{"taskPayloadSharedEXT", Spirv::StorageTaskPayloadWorkgroup},
};

// qualifiers that may introduce an interface block -> Block
constexpr NumberPair block_qualifier_rows[] = {
	{"in", Spirv::DecorationBlock},
	{"out", Spirv::DecorationBlock},
	{"uniform", Spirv::DecorationBlock},
	{"buffer", Spirv::DecorationBlock},
};

// qualifier -> Decoration
constexpr NumberPair decoration_qualifier_rows[] = {
	{"noperspective", Spirv::DecorationNoPerspective},
	{"flat", Spirv::DecorationFlat},
	{"patch", Spirv::DecorationPatch},
	{"centroid", Spirv::DecorationCentroid},
	{"sample", Spirv::DecorationSample},
	{"invariant", Spirv::DecorationInvariant},
	{"restrict", Spirv::DecorationRestrict},
	{"volatile", Spirv::DecorationVolatile},
	{"const", Spirv::DecorationConstant},
	{"coherent", Spirv::DecorationCoherent},
	{"readonly", Spirv::DecorationNonWritable},
	{"writeonly", Spirv::DecorationNonReadable},
	{"perprimitiveEXT", Spirv::DecorationPerPrimitive},
};

// fragment layout keyword -> ExecutionMode
constexpr NumberPair fragment_qualifier_rows[] = {
	{"pixel_center_integer", Spirv::ExecutionModePixelCenterInteger},
	{"origin_upper_left", Spirv::ExecutionModeOriginUpperLeft},
	{"origin_lower_left", Spirv::ExecutionModeOriginLowerLeft},
	{"depth_any", Spirv::ExecutionModeDepthReplacing},
	{"depth_greater", Spirv::ExecutionModeDepthGreater},
	{"depth_less", Spirv::ExecutionModeDepthLess},
	{"depth_unchanged", Spirv::ExecutionModeDepthUnchanged},
};

// layout keyword -> Decoration (its value follows "=")
constexpr NumberPair layout_qualifier_rows[] = {
	{"constant_id", Spirv::DecorationSpecId},
	{"row_major", Spirv::DecorationRowMajor},
	{"column_major", Spirv::DecorationColMajor},
	{"stream", Spirv::DecorationStream},
	{"location", Spirv::DecorationLocation},
	{"component", Spirv::DecorationComponent},
	{"index", Spirv::DecorationIndex},
	{"binding", Spirv::DecorationBinding},
	{"set", Spirv::DecorationDescriptorSet},
	{"offset", Spirv::DecorationOffset},
	{"xfb_buffer", Spirv::DecorationXfbBuffer},
	{"xfb_stride", Spirv::DecorationXfbStride},
	{"align", Spirv::DecorationAlignment},
	{"passthrough", Spirv::DecorationPassthrough},
	{"viewport_relative", Spirv::DecorationViewportRelative},
};

// the rows of two lists in one
template <size_t A, size_t B>
constexpr std::array<WordRow, A + B> join(const WordRow (&a)[A], const WordRow (&b)[B]) {
	// The braces value-initialize every element, so the constant evaluation never reads or returns
	// an uninitialized row; the two loops below then overwrite each element.
	std::array<WordRow, A + B> ret{};
	// Rows of a keep places 0 to A - 1 in their own order. join neither sorts nor removes
	// duplicates, so a word present in both lists would reach sorted_words twice.
	for (size_t i = 0; i < A; i++) ret[i] = a[i];
	// Rows of b follow at A + i. With A = 3 and B = 2, b[0] lands at 3 and b[1] at 4, and the
	// result has exactly the A + B rows its return type fixes at compile time.
	for (size_t i = 0; i < B; i++) ret[A + i] = b[i];
	// Returned by value, so the array can initialize a constexpr variable at namespace scope, as
	// all_internal_rows does.
	return ret;
}

// the pairs of a table the other way round, in the table's order
template <size_t N>
constexpr std::array<NamePair, N> reversed(const std::array<NamePair, N> &rows) {
	// Value-initialized for the same reason as in join; every pair is overwritten by the loop
	// below.
	std::array<NamePair, N> ret{};
	// Swaps key and value of each pair: {"ivec3", "i32v3"} becomes {"i32v3", "ivec3"}. Several
	// keywords share an internal name ("mat2" and "mat2x2" both give "f32v2m2"), so the result can
	// hold equal keys. Because the input is glsl_types_sorted rather than the raw rows, such equal
	// keys appear in the order the keyword sort gave their keywords.
	for (size_t i = 0; i < N; i++) ret[i] = NamePair{rows[i].value, rows[i].key};
	// The result is still in keyword order, not sorted by its new keys; internal_types_sorted does
	// that sorting.
	return ret;
}

// Names each row list once, both for the count_words template argument and for the function
// argument. A table's size and its rows therefore cannot drift apart when rows are added or
// removed. The #undef below keeps the macro to this file.
#define VEXA_SORTED(rows) sorted_words<count_words(rows)>(rows)

// In GLSL keyword order. It feeds glsl_types directly and, reversed, internal_types, so a row
// added to glsl_type_rows reaches both directions without a second edit.
constexpr auto glsl_types_sorted = VEXA_SORTED(glsl_type_rows);
// of the keywords sharing an internal name the one that sorts last wins
constexpr auto internal_type_rows = reversed(glsl_types_sorted);
// Sorted by internal name, the order internal_types is built from. get_constant_string looks names
// up here when keep is false: an f32v2 value with components 1 and 2 prints as "vec2(1.0, 2.0)"
// then, and as "f32v2(1.0, 2.0)" when keep is true. A runtime array has its "[]" ending stripped
// before the lookup, and a name not in the table is printed as it stands.
constexpr auto internal_types_sorted = VEXA_SORTED(internal_type_rows);
// Combines the core-instruction built-ins with the ARB and NV spellings, the textureGatherOffsets
// forms and the double bit casts. The result is one array, so internal_functions answers for all
// of them with a single lookup.
constexpr auto all_internal_rows = join(internal_function_rows, extra_internal_rows);
// Sorted after the join. Sorting each list alone and concatenating them would leave two sorted
// runs rather than one sorted array.
constexpr auto internal_functions_sorted = VEXA_SORTED(all_internal_rows);
// The GLSL.std.450 built-ins are kept apart from internal_functions, so finding a name here tells
// that it lowers to a GLSL.std.450 instruction rather than a core one.
constexpr auto external_functions_sorted = VEXA_SORTED(external_function_rows);
// The reserved words include "true" and "false". Words such as "sample", "patch", "flat" and
// "const" also appear in decoration_qualifier_rows, which is no conflict because the tables are
// separate objects.
constexpr auto keywords_sorted = VEXA_SORTED(keyword_rows);
// Image format keywords to ImageFormat numbers: "rgba16f" gives ImageFormatRgba16f and
// "rgb10_a2ui" gives ImageFormatRgb10a2ui.
constexpr auto image_formats_sorted = VEXA_SORTED(image_format_rows);
// Several names share a number. gl_VertexID and gl_VertexIndex give BuiltInVertexIndex,
// gl_PrimitiveIDIn and gl_PrimitiveID give BuiltInPrimitiveId, and gl_HitTEXT and gl_RayTmaxEXT
// give BuiltInRayTmax. Only keys are sorted, so equal values do no harm, and the None rows sort
// among the others by name.
constexpr auto builtin_variables_sorted = VEXA_SORTED(builtin_variable_rows);
// Storage qualifiers to storage classes: "buffer" gives StorageStorageBuffer and "shared" gives
// StorageWorkgroup, while the ray and task payload qualifiers keep their EXT spelling as keys.
constexpr auto storage_qualifiers_sorted = VEXA_SORTED(storage_qualifier_rows);
// Every row gives DecorationBlock, so a lookup here mostly tells whether the qualifier may start
// an interface block. Its four keys also appear in storage_qualifier_rows, but each table is
// looked up separately.
constexpr auto block_qualifiers_sorted = VEXA_SORTED(block_qualifier_rows);
// The names invert: "readonly" gives DecorationNonWritable and "writeonly" gives
// DecorationNonReadable, while "const" gives DecorationConstant and "perprimitiveEXT" gives
// DecorationPerPrimitive.
constexpr auto decoration_qualifiers_sorted = VEXA_SORTED(decoration_qualifier_rows);
// "depth_any" gives ExecutionModeDepthReplacing, the one key here that is not spelled like its
// execution mode; the other keys match their mode names.
constexpr auto fragment_qualifiers_sorted = VEXA_SORTED(fragment_qualifier_rows);
// Layout keywords whose keys differ from their decoration names include "constant_id" for
// DecorationSpecId, "set" for DecorationDescriptorSet, "align" for DecorationAlignment and
// "column_major" for DecorationColMajor.
constexpr auto layout_qualifiers_sorted = VEXA_SORTED(layout_qualifier_rows);

#undef VEXA_SORTED

} // namespace

// Built from the sorted GLSL rows: "ivec3" gives "i32v3", and both "mat2" and "mat2x2" give
// "f32v2m2", so many keywords can reach one internal name.
const Compiler::NameTable Compiler::glsl_types(glsl_types_sorted);
// The reverse direction of glsl_types, which get_constant_string uses to print an internal type
// name in GLSL: "i32v3" gives "ivec3".
const Compiler::NameTable Compiler::internal_types(internal_types_sorted);
// Holds the joined core and extension function words. Unlike the NameTable and NumberTable
// members, a WordSet carries no value per word, so a lookup only answers whether the word is
// present.
const Compiler::WordSet Compiler::internal_functions(internal_functions_sorted);
// Names lowered to GLSL.std.450, for example "inversesqrt", "fma" and "findMSB"; "mod", "dot" and
// "bitCount" are in internal_functions instead.
const Compiler::WordSet Compiler::external_functions(external_functions_sorted);
// Its words overlap other tables: "in", "out", "uniform" and "buffer" are also storage and block
// qualifiers, so finding a word here says nothing against its meaning there.
const Compiler::WordSet Compiler::keywords(keywords_sorted);
// Maps a layout format word to its ImageFormat; a word not listed, such as a format spelled in
// capitals, is not found.
const Compiler::NumberTable Compiler::image_formats(image_formats_sorted);
// A name found here may still give None, so the number must be checked before it is used as a
// BuiltIn.
const Compiler::NumberTable Compiler::builtin_variables(builtin_variables_sorted);
// Maps a storage qualifier to its StorageClass, for example "in" to StorageInput and
// "hitAttributeEXT" to StorageHitAttribute.
const Compiler::NumberTable Compiler::storage_qualifiers(storage_qualifiers_sorted);
// Answers only for "in", "out", "uniform" and "buffer", each with DecorationBlock.
const Compiler::NumberTable Compiler::block_qualifiers(block_qualifiers_sorted);
// Maps each interpolation, memory and invariance qualifier of decoration_qualifier_rows to its
// Decoration.
const Compiler::NumberTable Compiler::decoration_qualifiers(decoration_qualifiers_sorted);
// Maps the fragment layout words, such as "origin_upper_left" and "depth_greater", to
// ExecutionMode numbers.
const Compiler::NumberTable Compiler::fragment_qualifiers(fragment_qualifiers_sorted);
// Maps layout keywords such as "location", "binding" and "offset" to their decorations; the value
// after "=" is read elsewhere, not stored in the table.
const Compiler::NumberTable Compiler::layout_qualifiers(layout_qualifiers_sorted);

} // namespace Vexa
