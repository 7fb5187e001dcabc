// Built-in variables: declared at their first use, for the current stage, by
// running the declaration parser over a fixed text in the internal type
// syntax; from then on a built-in is an ordinary global variable. And the
// capabilities and execution modes that a BuiltIn decoration needs.
#include "shader/compiler/Compiler.h"
#include "shader/compiler/CompilerBits.h"

#include "core/Error.h"
#include "core/Parser.h"
#include "shader/ShaderSpirvNumbers.h"

#include <cstdlib>
#include <cstring>

namespace Vexa {

namespace {

using CompilerBits::skip_spaces;
using CompilerBits::starts_name;

// The length of a built-in array that the shader uses without declaring it:
// one more than the largest index of it in the function bodies, each of
// which must be a literal. The bodies lie in one text, in which the first
// of them starts; a member of that name (after a '.') belongs to a block.
uint32_t implicit_length(const Compiler &compiler, const char *name) {
	// The function bodies lie in one text, so the lowest body pointer is where that text starts
	// and where the scan begins. Functions with a null body are passed over.
	const char *start = nullptr;
	for (uint32_t i = 0; i < compiler.get_functions().size(); i++) {
		const char *body = compiler.get_functions()[i].body;
		if (body != nullptr && (start == nullptr || body < start)) start = body;
	}
	// With no body at all the result is 0, which the caller reports as an array with no size.
	if (start == nullptr) return 0;
	const size_t size = strlen(name);
	uint32_t ret = 0;
	// The scan runs to the terminating NUL of the shared text and visits every whole word in it
	// once.
	for (const char *s = start; *s != '\0';) {
		// Comments are skipped whole, so a use of the name inside a comment is never counted or
		// checked.
		if (s[0] == '/' && (s[1] == '/' || s[1] == '*')) {
			s += Parser::skipComment(s);
			continue;
		}
		// A character that cannot be part of a word moves the scan one step.
		if (!starts_name(*s) && (*s < '0' || *s > '9')) {
			s++;
			continue;
		}
		const char *word = s;
		while (starts_name(*s) || (*s >= '0' && *s <= '9')) s++;
		// Only a word exactly equal to name counts. At this point s already points past the word.
		if (size_t(s - word) != size || strncmp(word, name, size) != 0) continue;
		const char *before = word;
		while (before > start && (before[-1] == ' ' || before[-1] == '\t' || before[-1] == '\n' || before[-1] == '\r')) before--;
		// A '.' before the name means a member access such as blk.gl_ClipDistance, which belongs
		// to a block and is not counted.
		if (before > start && before[-1] == '.') continue;
		const char *p = skip_spaces(s);
		// Every bare use must be indexed. The name followed by anything but '[' throws.
		if (*p != '[') throwError("\"%s\" is used as a whole: its size must be declared\n", name);
		p = skip_spaces(p + 1);
		// The index must start with a digit, so an index such as [i] or [n + 1] throws here.
		if (*p < '0' || *p > '9') throwError("\"%s\" is indexed by a variable: its size must be declared\n", name);
		char *end = nullptr;
		// strtoul with base 0 accepts decimal, hexadecimal with 0x and octal with a leading 0:
		// "0x3" gives 3 and "010" gives 8.
		unsigned long index = strtoul(p, &end, 0);
		p = end;
		// A u or U suffix, as in [2u], is allowed before the closing bracket.
		if (*p == 'u' || *p == 'U') p++;
		p = skip_spaces(p);
		if (*p != ']') throwError("\"%s\" is indexed by a variable: its size must be declared\n", name);
		// Only indices 0 to 7 pass, so the returned length is at most 8.
		if (index >= 8) throwError("index %lu of \"%s\" is out of bounds\n", index, name);
		// The length is the largest index plus one. Uses [0] and [2] give 3, whatever their order.
		if (index + 1 > ret) ret = uint32_t(index + 1);
		// The scan resumes after the ']' of the counted use.
		s = p + 1;
	}
	return ret;
}

// One row of a built-in table: the direction and type that come before the name.
struct Plain {
	const char *declaration; // "in u32", "out i32", ...
	const char *name;
};

// plain entries: the declaration is the direction and type, a blank, the name and ';'
bool declare_plain(Compiler &compiler, const String &name, std::initializer_list<Plain> rows) {
	// The first row whose name equals the requested one is used. {"in u32", "gl_SubgroupID"} gives
	// the text "in u32 gl_SubgroupID;".
	for (const Plain &row : rows) {
		if (name != row.name) continue;
		String text = String::format("%s %s;", row.declaration, row.name);
		uint32_t offset = 0;
		// Each declaration text is parsed from its own offset 0, as a whole.
		compiler.parse_declarations(text.get(), &offset, true);
		return true;
	}
	// When no row matches, nothing is parsed, so the caller can try the next table.
	return false;
}

// a whole declaration text for any of names
bool declare_text(Compiler &compiler, const String &name, std::initializer_list<const char *> names, const String &text) {
	// The text is parsed only when name is among names. One text may declare several of them, as a
	// block does, and whichever is used first declares all of them.
	for (const char *candidate : names) {
		if (name != candidate) continue;
		uint32_t offset = 0;
		compiler.parse_declarations(text.get(), &offset, true);
		return true;
	}
	return false;
}

// Each row becomes a u32 constant. ("gl_RayFlagsOpaqueEXT", 1) gives "const u32
// gl_RayFlagsOpaqueEXT = 1u;".
bool declare_constants(Compiler &compiler, const String &name, std::initializer_list<std::pair<const char *, uint32_t>> rows) {
	for (const auto &row : rows) {
		if (name != row.first) continue;
		String text = String::format("const u32 %s = %uu;", row.first, row.second);
		uint32_t offset = 0;
		compiler.parse_declarations(text.get(), &offset, true);
		return true;
	}
	return false;
}

// A linear membership test of the current execution model in a short list.
bool is_model(uint32_t model, std::initializer_list<uint32_t> models) {
	for (uint32_t m : models) {
		if (m == model) return true;
	}
	return false;
}

// the value of an execution mode, ~0u when it is not set or has none
uint32_t mode_value(const Compiler &compiler, uint32_t mode) {
	// get yields null for a mode that is not set. A mode without operand is stored as ~0u, as
	// add_builtin_capability does for DepthReplacing, so both cases read ~0u.
	const uint32_t *value = compiler.get_execution_modes().get(mode);
	return value != nullptr ? *value : ~0u;
}

} // namespace

uint32_t Compiler::add_builtin_variable(const String &name) {
	// a name already declared (a block member) is not declared again
	if (const uint32_t *index = global_scope.variables.get(name)) return *index;
	// The tables shared by stages are tried first; only when none of them has the name are the
	// stage tables tried. declare_stage_builtin reports nothing, so the lookup after it tells
	// whether anything was declared.
	if (!declare_common_builtin(name)) declare_stage_builtin(name);
	const uint32_t *index = global_scope.variables.get(name);
	// ~0u when name is no built-in of this stage and these capabilities, or when its size needs an
	// execution mode that is not set.
	return index != nullptr ? *index : ~0u;
}

// the built-ins of several stages, and those of capabilities; false when
// name is none of them
bool Compiler::declare_common_builtin(const String &name) {
	const uint32_t m = execution_model;
	// The device and subgroup built-ins are offered in every stage.
	if (declare_plain(*this, name,
			{{"in u32", "gl_DeviceIndex"}, {"in u32", "gl_SubgroupID"}, {"in u32", "gl_SubgroupSize"}, {"in u32", "gl_NumSubgroups"},
				{"in u32", "gl_SubgroupInvocationID"}, {"in u32v4", "gl_SubgroupEqMask"}, {"in u32v4", "gl_SubgroupGeMask"},
				{"in u32v4", "gl_SubgroupGtMask"}, {"in u32v4", "gl_SubgroupLeMask"}, {"in u32v4", "gl_SubgroupLtMask"}})) {
		return true;
	}
	if (is_model(m, {Spirv::ModelVertex, Spirv::ModelTessellationEvaluation, Spirv::ModelGeometry})) {
		// gl_Position and gl_PointSize come from one block, so using either declares both.
		// Tessellation control is not in this list; it gets them through gl_out.
		if (declare_text(*this, name, {"gl_Position", "gl_PointSize"}, String("out gl_PerVertex { f32v4 gl_Position; f32 gl_PointSize; };"))) {
			return true;
		}
		// In these stages the layer and viewport are written. The fragment stage reads them
		// through its own table, since this test excludes it.
		if (declare_plain(*this, name, {{"out i32", "gl_ViewportIndex"}, {"out i32", "gl_Layer"}})) return true;
	}
	// the clip and cull distances outside a redeclared block: arrays as long
	// as their largest index needs
	if (is_model(m, {Spirv::ModelVertex, Spirv::ModelTessellationEvaluation, Spirv::ModelGeometry, Spirv::ModelFragment}) && (name == "gl_ClipDistance" || name == "gl_CullDistance")) {
		// With a largest index of 2 the text becomes "out f32 gl_ClipDistance[3];".
		uint32_t length = implicit_length(*this, name.get());
		// A length of 0 means the name never occurs in a function body.
		if (length == 0) throwError("\"%s\" array has no size\n", name.get());
		// The fragment stage reads the distances; the other stages write them.
		String text = String::format("%s f32 %s[%u];", m == Spirv::ModelFragment ? "in" : "out", name.get(), length);
		uint32_t offset = 0;
		parse_declarations(text.get(), &offset, true);
		return true;
	}
	// the view of a multiview render pass, in the stages before rasterization and after
	if (is_model(m, {Spirv::ModelVertex, Spirv::ModelTessellationControl, Spirv::ModelTessellationEvaluation, Spirv::ModelGeometry, Spirv::ModelFragment}) && declare_plain(*this, name, {{"in i32", "gl_ViewIndex"}})) return true;
	if (is_model(m, {Spirv::ModelGLCompute, Spirv::ModelTask, Spirv::ModelMesh})) {
		// The constant is built from group_size, so the group size must be set before the first
		// use. 8, 8, 1 gives uvec3(8, 8, 1).
		String text = String::format("const u32v3 gl_WorkGroupSize = uvec3(%u, %u, %u);", group_size[0], group_size[1], group_size[2]);
		if (declare_text(*this, name, {"gl_WorkGroupSize"}, text)) return true;
		if (declare_plain(*this, name,
				{{"in u32v3", "gl_NumWorkGroups"}, {"in u32v3", "gl_WorkGroupID"}, {"in u32v3", "gl_LocalInvocationID"},
					{"in u32v3", "gl_GlobalInvocationID"}, {"in u32", "gl_LocalInvocationIndex"}})) {
			return true;
		}
	}
	// This range test counts on the ray-tracing models being numbered contiguously from
	// RayGeneration to Callable.
	bool tracing = (m >= Spirv::ModelRayGeneration && m <= Spirv::ModelCallable);
	// The RayTracing capability makes the launch ID and size available in other stages too.
	if (tracing || capabilities.find(Spirv::CapabilityRayTracing)) {
		if (declare_plain(*this, name, {{"in u32v3", "gl_LaunchIDEXT"}, {"in u32v3", "gl_LaunchSizeEXT"}})) return true;
	}
	// the ray flags are those of traced rays and of ray queries
	if (tracing || capabilities.find(Spirv::CapabilityRayTracing) || capabilities.find(Spirv::CapabilityRayQuery)) {
		// The flags are powers of two, so they combine with bitwise OR; None is 0.
		if (declare_constants(*this, name,
				{{"gl_RayFlagsNoneEXT", 0}, {"gl_RayFlagsOpaqueEXT", 1}, {"gl_RayFlagsNoOpaqueEXT", 2}, {"gl_RayFlagsTerminateOnFirstHitEXT", 4},
					{"gl_RayFlagsSkipClosestHitShaderEXT", 8}, {"gl_RayFlagsCullBackFacingTrianglesEXT", 16},
					{"gl_RayFlagsCullFrontFacingTrianglesEXT", 32}, {"gl_RayFlagsCullOpaqueEXT", 64}, {"gl_RayFlagsCullNoOpaqueEXT", 128}})) {
			return true;
		}
	}
	// the ray in the shaders a ray reaches: intersection, any-hit, closest-hit
	// and miss; in object space only where there is an object
	if (is_model(m, {Spirv::ModelIntersection, Spirv::ModelAnyHit, Spirv::ModelClosestHit, Spirv::ModelMiss})) {
		if (declare_plain(*this, name,
				{{"in f32v3", "gl_WorldRayOriginEXT"}, {"in f32v3", "gl_WorldRayDirectionEXT"}, {"in f32", "gl_RayTminEXT"}, {"in f32", "gl_RayTmaxEXT"},
					{"in u32", "gl_IncomingRayFlagsEXT"}})) {
			return true;
		}
	}
	if (is_model(m, {Spirv::ModelIntersection, Spirv::ModelAnyHit, Spirv::ModelClosestHit})) {
		if (declare_plain(*this, name, {{"in f32v3", "gl_ObjectRayOriginEXT"}, {"in f32v3", "gl_ObjectRayDirectionEXT"}})) return true;
	}
	// the instance and primitive hit: intersection, any-hit and closest-hit
	if (is_model(m, {Spirv::ModelIntersection, Spirv::ModelAnyHit, Spirv::ModelClosestHit})) {
		// Because the shared tables are tried before the stage tables, gl_PrimitiveID in these hit
		// stages is declared here.
		if (declare_plain(*this, name,
				{{"in i32", "gl_PrimitiveID"}, {"in i32", "gl_InstanceID"}, {"in i32", "gl_InstanceCustomIndexEXT"},
					{"in f32v3m4", "gl_ObjectToWorldEXT"}, {"in f32v3m4", "gl_WorldToObjectEXT"}})) {
			return true;
		}
	}
	if (capabilities.find(Spirv::CapabilityRayQuery)) {
		// Committed and candidate intersection kinds are separate sets, each starting at 0, so
		// equal values do not clash.
		if (declare_constants(*this, name,
				{{"gl_RayQueryCommittedIntersectionNoneEXT", 0}, {"gl_RayQueryCommittedIntersectionTriangleEXT", 1},
					{"gl_RayQueryCommittedIntersectionGeneratedEXT", 2}, {"gl_RayQueryCandidateIntersectionTriangleEXT", 0},
					{"gl_RayQueryCandidateIntersectionAABBEXT", 1}})) {
			return true;
		}
	}
	// Returning false lets add_builtin_variable fall through to the tables of the current stage.
	return false;
}

// the built-ins of one stage
void Compiler::declare_stage_builtin(const String &name) {
	const uint32_t m = execution_model;
	// The gl_in array is sized by the name gl_MaxPatchVertices, which the next text declares as
	// the constant 32.
	const String per_vertex_in("in gl_PerVertexIn { f32v4 gl_Position; f32 gl_PointSize; } gl_in[gl_MaxPatchVertices];");
	const String max_patch_vertices("const i32 gl_MaxPatchVertices = 32;");
	switch (m) {
	case Spirv::ModelVertex:
		declare_plain(*this, name,
			{{"in i32", "gl_VertexID"}, {"in i32", "gl_VertexIndex"}, {"in i32", "gl_InstanceIndex"},
				{"in i32", "gl_BaseVertex"}, {"in i32", "gl_BaseInstance"}, {"in i32", "gl_DrawIndex"}});
		break;
	case Spirv::ModelTessellationControl: {
		// gl_out takes its length from the OutputVertices mode. Without that mode gl_out stays
		// undeclared, so the mode must be recorded before gl_out is first used.
		uint32_t vertices = mode_value(*this, Spirv::ExecutionModeOutputVertices);
		if (vertices != ~0u) {
			String text = String::format("out gl_PerVertex { f32v4 gl_Position; f32 gl_PointSize; } gl_out[%u];", vertices);
			if (declare_text(*this, name, {"gl_out"}, text)) break;
		}
		if (declare_text(*this, name, {"gl_in"}, per_vertex_in)) break;
		if (declare_text(*this, name, {"gl_MaxPatchVertices"}, max_patch_vertices)) break;
		if (declare_plain(*this, name, {{"in i32", "gl_PrimitiveID"}, {"in i32", "gl_InvocationID"}, {"in i32", "gl_PatchVerticesIn"}})) break;
		// The control stage writes the patch tessellation levels: 4 outer and 2 inner.
		if (declare_text(*this, name, {"gl_TessLevelOuter"}, String("patch out f32 gl_TessLevelOuter[4];"))) break;
		declare_text(*this, name, {"gl_TessLevelInner"}, String("patch out f32 gl_TessLevelInner[2];"));
		break;
	}
	case Spirv::ModelTessellationEvaluation:
		if (declare_text(*this, name, {"gl_in"}, per_vertex_in)) break;
		if (declare_text(*this, name, {"gl_MaxPatchVertices"}, max_patch_vertices)) break;
		if (declare_plain(*this, name, {{"in i32", "gl_PrimitiveID"}, {"in f32v3", "gl_TessCoord"}, {"in i32", "gl_PatchVerticesIn"}})) break;
		// The evaluation stage reads the same levels as patch inputs.
		if (declare_text(*this, name, {"gl_TessLevelOuter"}, String("patch in f32 gl_TessLevelOuter[4];"))) break;
		declare_text(*this, name, {"gl_TessLevelInner"}, String("patch in f32 gl_TessLevelInner[2];"));
		break;
	case Spirv::ModelGeometry: {
		// Each row pairs an input primitive mode with its vertex count per primitive.
		static const uint32_t inputs[][2] = {{Spirv::ExecutionModeInputPoints, 1}, {Spirv::ExecutionModeInputLines, 2}, {Spirv::ExecutionModeTriangles, 3},
			{Spirv::ExecutionModeInputLinesAdjacency, 4}, {Spirv::ExecutionModeInputTrianglesAdjacency, 6}};
		uint32_t count = ~0u;
		// The first mode in the table that is set decides. With none set, count stays ~0u and
		// gl_in is not declared.
		for (const auto &input : inputs) {
			if (execution_modes.get(input[0]) != nullptr) {
				count = input[1];
				break;
			}
		}
		if (count != ~0u) {
			// InputLinesAdjacency, for example, gives gl_in[4].
			String text = String::format("in gl_PerVertexIn { f32v4 gl_Position; f32 gl_PointSize; } gl_in[%u];", count);
			if (declare_text(*this, name, {"gl_in"}, text)) break;
		}
		// The geometry stage writes gl_PrimitiveID for later stages and reads the incoming one as
		// gl_PrimitiveIDIn.
		declare_plain(*this, name, {{"out i32", "gl_PrimitiveID"}, {"in i32", "gl_PrimitiveIDIn"}, {"in i32", "gl_InvocationID"}});
		break;
	}
	case Spirv::ModelFragment:
		if (declare_plain(*this, name,
				{{"in i32", "gl_Layer"}, {"in i32", "gl_ViewportIndex"}, {"in f32v4", "gl_FragCoord"}, {"in f32v2", "gl_PointCoord"},
					{"in b32", "gl_FrontFacing"}, {"in i32", "gl_PrimitiveID"}, {"in i32", "gl_SampleID"}, {"in f32v2", "gl_SamplePosition"},
					{"out f32", "gl_FragDepth"}, {"out i32", "gl_FragStencilRefEXT"}, {"in f32v2", "gl_BaryCoordNoPerspAMD"},
					{"in f32v2", "gl_BaryCoordNoPerspCentroidAMD"}, {"in f32v2", "gl_BaryCoordNoPerspSampleAMD"},
					{"in f32v2", "gl_BaryCoordSmoothAMD"}, {"in f32v2", "gl_BaryCoordSmoothCentroidAMD"},
					{"in f32v2", "gl_BaryCoordSmoothSampleAMD"}, {"in f32v3", "gl_BaryCoordPullModelAMD"}, {"in f32v3", "gl_BaryCoordEXT"},
					{"in f32v3", "gl_BaryCoordNoPerspEXT"}})) {
			break;
		}
		// The input and output sample masks are both one-element i32 arrays.
		if (declare_text(*this, name, {"gl_SampleMaskIn"}, String("in i32 gl_SampleMaskIn[1];"))) break;
		declare_text(*this, name, {"gl_SampleMask"}, String("out i32 gl_SampleMask[1];"));
		break;
	case Spirv::ModelMesh: {
		uint32_t primitives = mode_value(*this, Spirv::ExecutionModeOutputPrimitives);
		uint32_t vertices = mode_value(*this, Spirv::ExecutionModeOutputVertices);
		// Every per-primitive array needs OutputPrimitives. Each index array has the width of its
		// primitive: u32 for points, u32v2 for lines, u32v3 for triangles.
		if (primitives != ~0u) {
			if (declare_text(*this, name, {"gl_PrimitivePointIndicesEXT"}, String::format("out u32 gl_PrimitivePointIndicesEXT[%u];", primitives))) break;
			if (declare_text(*this, name, {"gl_PrimitiveLineIndicesEXT"}, String::format("out u32v2 gl_PrimitiveLineIndicesEXT[%u];", primitives))) break;
			if (declare_text(*this, name, {"gl_PrimitiveTriangleIndicesEXT"}, String::format("out u32v3 gl_PrimitiveTriangleIndicesEXT[%u];", primitives))) {
				break;
			}
			String text = String::format(
				"perprimitiveEXT out gl_MeshPerPrimitiveEXT { i32 gl_PrimitiveID; i32 gl_Layer; i32 gl_ViewportIndex; b32 gl_CullPrimitiveEXT; } gl_MeshPrimitivesEXT[%u];",
				primitives);
			if (declare_text(*this, name, {"gl_MeshPrimitivesEXT"}, text)) break;
		}
		if (vertices != ~0u) {
			// The vertex block is sized by OutputVertices: 64 gives gl_MeshVerticesEXT[64].
			String text = String::format("out gl_MeshPerVertexEXT { f32v4 gl_Position; f32 gl_PointSize; } gl_MeshVerticesEXT[%u];", vertices);
			declare_text(*this, name, {"gl_MeshVerticesEXT"}, text);
		}
		break;
	}
	case Spirv::ModelAnyHit:
	// Only the any-hit and closest-hit stages see the hit distance and kind.
	case Spirv::ModelClosestHit: declare_plain(*this, name, {{"in f32", "gl_HitTEXT"}, {"in u32", "gl_HitKindEXT"}}); break;
	// Other models have no stage table, so the name stays undeclared.
	default: break;
	}
}

// Adds the capabilities and execution modes that a variable decorated with this BuiltIn needs. The
// result depends on execution_model, which must already be set.
void Compiler::add_builtin_capability(uint32_t builtin) {
	const uint32_t m = execution_model;
	if (builtin == Spirv::BuiltInFragDepth) {
		// DepthReplacing has no operand and is stored as ~0u. It is inserted only when absent, so
		// a stored entry is kept.
		if (execution_modes.get(Spirv::ExecutionModeDepthReplacing) == nullptr) execution_modes.insert(Spirv::ExecutionModeDepthReplacing, ~0u);
	}
	if (builtin == Spirv::BuiltInClipDistance) capabilities.insert(Spirv::CapabilityClipDistance);
	if (builtin == Spirv::BuiltInCullDistance) capabilities.insert(Spirv::CapabilityCullDistance);
	// This range test counts on SampleId, SampleMask and the built-ins numbered between them all
	// needing sample-rate shading.
	if (builtin >= Spirv::BuiltInSampleId && builtin <= Spirv::BuiltInSampleMask) capabilities.insert(Spirv::CapabilitySampleRateShading);
	// Both ranges count on contiguous numbering. The mask range also gets the ballot capability
	// below.
	if ((builtin >= Spirv::BuiltInSubgroupSize && builtin <= Spirv::BuiltInSubgroupLocalInvocationId) || (builtin >= Spirv::BuiltInSubgroupEqMask && builtin <= Spirv::BuiltInSubgroupLtMask)) capabilities.insert(Spirv::CapabilityGroupNonUniform);
	// the masks are ballots
	if (builtin >= Spirv::BuiltInSubgroupEqMask && builtin <= Spirv::BuiltInSubgroupLtMask) capabilities.insert(Spirv::CapabilityGroupNonUniformBallot);
	// The range from BaseVertex to DrawIndex covers the draw-parameter built-ins.
	if (builtin >= Spirv::BuiltInBaseVertex && builtin <= Spirv::BuiltInDrawIndex) capabilities.insert(Spirv::CapabilityDrawParameters);
	if (builtin == Spirv::BuiltInFragStencilRef) {
		capabilities.insert(Spirv::CapabilityStencilExport);
		// None of the later tests matches FragStencilRef, so this early return changes no result.
		return;
	}
	if (builtin == Spirv::BuiltInViewportMask) capabilities.insert(Spirv::CapabilityShaderViewportMask);
	// ViewportIndex needs MultiViewport in every stage. In vertex and tessellation-evaluation
	// shaders, it and Layer also need the capability added below.
	if (builtin == Spirv::BuiltInViewportIndex) capabilities.insert(Spirv::CapabilityMultiViewport);
	if (builtin == Spirv::BuiltInViewIndex) capabilities.insert(Spirv::CapabilityMultiView);
	if (builtin == Spirv::BuiltInDeviceIndex) capabilities.insert(Spirv::CapabilityDeviceGroup);
	if ((builtin == Spirv::BuiltInLayer || builtin == Spirv::BuiltInViewportIndex) && (m == Spirv::ModelVertex || m == Spirv::ModelTessellationEvaluation)) capabilities.insert(Spirv::CapabilityShaderViewportIndexLayer);
	// Barycentric coordinates add their capability only in the fragment stage.
	if ((builtin == Spirv::BuiltInBaryCoord || builtin == Spirv::BuiltInBaryCoordNoPersp) && m == Spirv::ModelFragment) capabilities.insert(Spirv::CapabilityFragmentBarycentric);
	// a fragment shader reads the primitive id and layer that only the
	// geometry capability provides
	if ((builtin == Spirv::BuiltInPrimitiveId || builtin == Spirv::BuiltInLayer) && m == Spirv::ModelFragment) capabilities.insert(Spirv::CapabilityGeometry);
}

} // namespace Vexa
