// Ray queries as Metal's intersection queries: a query of instances with
// triangle data, an acceleration structure of instances among the buffers.
// A query's ray and options are set where it starts, from the ray flags,
// which must be constants; a candidate or committed intersection is read
// through the getter of its kind. What Metal has no form for (the ray flags
// of a query, the offsets into a binding table) fails by name.
#include "shader/backends/ShaderSpirvMSL.h"
#include "shader/ShaderSpirvNumbers.h"

namespace Vexa {

using namespace Spirv;

namespace {

// the ray flags of a query
enum : uint32_t {
	// Ray-query instructions become Metal intersection-query text, one expression or statement per
	// instruction. is_ray_query_opcode picks out which opcodes come here. get_ray_query_value
	// checks the operand count, renders the query operand, and answers statements and ray getters
	// directly. Initialize expands into a block that builds a ray and intersection_params from
	// constant flags, then resets the query. For the intersection getters, it reads the constant
	// candidate or committed selector and writes a get_<kind>_<name>() call. Every failure logs an
	// error and returns an empty String.
	RayFlagsOpaque = 0x1,
	RayFlagsNoOpaque = 0x2,
	RayFlagsTerminateOnFirstHit = 0x4,
	RayFlagsSkipClosestHitShader = 0x8,
	RayFlagsCullBackFacingTriangles = 0x10,
	RayFlagsCullFrontFacingTriangles = 0x20,
	RayFlagsCullOpaque = 0x40,
	RayFlagsCullNoOpaque = 0x80,
	RayFlagsSkipTriangles = 0x100,
	RayFlagsSkipAABBs = 0x200,
};

} // namespace

// Only opcodes inside these two ranges reach get_ray_query_value; an opcode outside both is not
// treated as a ray query even if a case below names it.
bool ShaderSpirvMSL::is_ray_query_opcode(int32_t op) {
	return in(op, OpRayQueryInitialize, OpRayQueryGetIntersectionType) || in(op, OpRayQueryGetRayTMin, OpRayQueryGetIntersectionWorldToObject);
}

String ShaderSpirvMSL::get_ray_query_value(const Iterator &it) {
	int32_t op = it.get_opcode();
	// the query is the first operand of the statements, the third word of
	// the values
	bool statement = in(op, OpRayQueryInitialize, OpRayQueryConfirmIntersection);
	// Statements carry no result type or id, so the query is word 1; value instructions put the
	// result type and id in words 1 and 2, moving the query to word 3.
	uint32_t at = statement ? 1 : 3;
	// Initialize reads words up to 8 (query, structure, flags, cull mask, origin, tmin, direction,
	// tmax), so it needs at least 9 words; GenerateIntersection reads its hit distance from word
	// 2.
	if (it.get_size() <= at || (op == OpRayQueryInitialize && it.get_size() < 9) || (op == OpRayQueryGenerateIntersection && it.get_size() < 3)) {
		log_error("ShaderSpirvMSL::get_intrinsic_value(): unknown ray query opcode %u\n", static_cast<uint32_t>(op));
		return String();
	}
	String query = get_value(it[at], true);
	// An empty query string means rendering failed, and that failure passes on unchanged.
	if (query.empty()) return String();
	auto value = [&](uint32_t k) { return get_value(it[k], false); };
	switch (op) {
		case OpRayQueryInitialize: {
			// The parameter calls are chosen here, during translation, so flags computed at run
			// time cannot be mapped and fail.
			Iterator flags = find_target(it[3]);
			if (flags.get_opcode() != OpConstant) {
				log_error("ShaderSpirvMSL::get_intrinsic_value(): unknown ray flags of a value that is no constant\n");
				return String();
			}
			// Word 3 of the constant is its first literal value, after the result type and id.
			uint32_t bits = flags[3];
			const uint32_t known = RayFlagsOpaque | RayFlagsNoOpaque | RayFlagsTerminateOnFirstHit | RayFlagsSkipClosestHitShader | RayFlagsCullBackFacingTriangles |
				RayFlagsCullFrontFacingTriangles | RayFlagsCullOpaque | RayFlagsCullNoOpaque | RayFlagsSkipTriangles | RayFlagsSkipAABBs;
			// Unknown bits fail, as does SkipTriangles with SkipAABBs: each sets
			// assume_geometry_type and the pair leaves nothing to hit. For example, 0x300 fails
			// and 0x104 passes.
			if ((bits & ~known) || (bits & RayFlagsSkipTriangles && bits & RayFlagsSkipAABBs)) {
				log_error("ShaderSpirvMSL::get_intrinsic_value(): unknown ray flags 0x%x\n", bits);
				return String();
			}
			StringStack<64> ret;
			// The instruction stores origin, tmin, direction, tmax in words 5 to 8, while Metal's
			// ray takes origin, direction, min, max, hence the order 5, 7, 6, 8.
			ret.append(String::format("{ raytracing::ray msl_ray = raytracing::ray(%s, %s, %s, %s); raytracing::intersection_params msl_params; ", value(5).get(), value(7).get(),
				value(6).get(), value(8).get()));
			// SkipClosestHitShader (0x8) passes the check above but appends no call.
			if (bits & RayFlagsOpaque) ret.append("msl_params.force_opacity(raytracing::forced_opacity::opaque); ");
			if (bits & RayFlagsNoOpaque) ret.append("msl_params.force_opacity(raytracing::forced_opacity::non_opaque); ");
			if (bits & RayFlagsTerminateOnFirstHit) ret.append("msl_params.accept_any_intersection(true); ");
			if (bits & RayFlagsCullBackFacingTriangles) ret.append("msl_params.set_triangle_cull_mode(raytracing::triangle_cull_mode::back); ");
			if (bits & RayFlagsCullFrontFacingTriangles) ret.append("msl_params.set_triangle_cull_mode(raytracing::triangle_cull_mode::front); ");
			if (bits & RayFlagsCullOpaque) ret.append("msl_params.set_opacity_cull_mode(raytracing::opacity_cull_mode::opaque); ");
			if (bits & RayFlagsCullNoOpaque) ret.append("msl_params.set_opacity_cull_mode(raytracing::opacity_cull_mode::non_opaque); ");
			// Skipping triangles leaves only boxes, so the geometry is assumed to be bounding
			// boxes; the next line is the converse.
			if (bits & RayFlagsSkipTriangles) ret.append("msl_params.assume_geometry_type(raytracing::geometry_type::bounding_box); ");
			if (bits & RayFlagsSkipAABBs) ret.append("msl_params.assume_geometry_type(raytracing::geometry_type::triangle); ");
			// With flags 0x4 the block reads "{ ... msl_params.accept_any_intersection(true);
			// q.reset(msl_ray, as, mask, msl_params); }", with the structure from word 2 and the
			// cull mask from word 4.
			ret.append(String::format("%s.reset(msl_ray, %s, %s, msl_params); }", query.get(), value(2).get(), value(4).get()));
			return String(static_cast<StringStack<64> &&>(ret));
		}
		case OpRayQueryTerminate: return query + ".abort()";
		case OpRayQueryGenerateIntersection: return String::format("%s.commit_bounding_box_intersection(%s)", query.get(), value(2).get());
		case OpRayQueryConfirmIntersection: return query + ".commit_triangle_intersection()";
		case OpRayQueryProceed: return query + ".next()";
		case OpRayQueryGetRayTMin: return query + ".get_ray_min_distance()";
		case OpRayQueryGetWorldRayDirection: return query + ".get_world_space_ray_direction()";
		case OpRayQueryGetWorldRayOrigin: return query + ".get_world_space_ray_origin()";
		// Metal asks whether the candidate is non-opaque, so the answer is negated.
		case OpRayQueryGetIntersectionCandidateAABBOpaque: return String::format("!%s.is_candidate_non_opaque_bounding_box()", query.get());
	}
	// the intersection operand: 0 the candidate, 1 the committed one
	Iterator which = (it.get_size() > 4) ? find_target(it[4]) : Iterator();
	// A selector that is not a constant, or any value above 1, fails.
	if (which.get_opcode() != OpConstant || which[3] > 1) {
		log_error("ShaderSpirvMSL::get_intrinsic_value(): unknown ray query opcode %u\n", static_cast<uint32_t>(op));
		return String();
	}
	bool committed = which[3] == 1;
	const char *kind = committed ? "committed" : "candidate";
	const char *name = nullptr;
	bool integer = false;
	switch (op) {
		case OpRayQueryGetIntersectionType:
			// Metal counts none, triangles, boxes; a candidate is a triangle (0) or a box (1)
			if (committed) return String::format("uint(%s.get_committed_intersection_type())", query.get());
			// A box candidate reports 2 in Metal, and 2 - 1u gives 1; a triangle reports 1 and
			// gives 0.
			return String::format("(uint(%s.get_candidate_intersection_type()) - 1u)", query.get());
		case OpRayQueryGetIntersectionT:
			// Only Metal's candidate distance for triangles is used.
			return String::format("%s.%s", query.get(), committed ? "get_committed_distance()" : "get_candidate_triangle_distance()");
		case OpRayQueryGetIntersectionInstanceCustomIndex: name = "user_instance_id"; integer = true; break;
		case OpRayQueryGetIntersectionInstanceId: name = "instance_id"; integer = true; break;
		case OpRayQueryGetIntersectionGeometryIndex: name = "geometry_id"; integer = true; break;
		case OpRayQueryGetIntersectionPrimitiveIndex: name = "primitive_id"; integer = true; break;
		case OpRayQueryGetIntersectionBarycentrics: name = "triangle_barycentric_coord"; break;
		case OpRayQueryGetIntersectionFrontFace:
			return String::format("%s.is_%s_triangle_front_facing()", query.get(), kind);
		case OpRayQueryGetIntersectionObjectRayDirection: name = "ray_direction"; break;
		case OpRayQueryGetIntersectionObjectRayOrigin: name = "ray_origin"; break;
		case OpRayQueryGetIntersectionObjectToWorld: name = "object_to_world_transform"; break;
		case OpRayQueryGetIntersectionWorldToObject: name = "world_to_object_transform"; break;
	}
	// Any opcode in the ranges that has no case above reaches here.
	if (name == nullptr) {
		log_error("ShaderSpirvMSL::get_intrinsic_value(): unknown ray query opcode %u\n", static_cast<uint32_t>(op));
		return String();
	}
	// For example, a committed InstanceId becomes "q.get_committed_instance_id()".
	String text = String::format("%s.get_%s_%s()", query.get(), kind, name);
	// Metal's ids are uint, the module's int
	if (integer && is_signed_type(it[1])) return String::format("%s(%s)", get_type(it[1], nullptr).get(), text.get());
	return text;
}

} // namespace Vexa
