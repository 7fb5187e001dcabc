// The stages beyond vertex, fragment and compute: what each needs of the
// module before any text (its modes), its attributes, the arrays of vertices
// that geometry and tessellation stages read and write as HLSL's patches,
// streams and output arrays, the hull shader's patch-constant function, the
// payloads of ray tracing and of mesh tasks, and the intrinsics of these
// stages (streams, tracing, ray queries, mesh outputs).
//
// A hull shader is two functions in HLSL: main, run once per output control
// point, and the patch-constant function, run once per patch after every
// control point is written. The module says the same with one function whose
// invocation 0 writes the patch outputs in a branch of its own at the top
// level of the body, after a barrier. That branch, found by its instructions,
// becomes the function `constant`: its blocks are written there and left out
// of main. The values of main that the branch reads are written again in the
// constant function from what they read (inputs, constants, constant
// buffers), and anything else crossing between the two is an error that
// names it.
#include "shader/backends/ShaderSpirvHLSL.h"
#include "shader/ShaderSpirvNumbers.h"

namespace Vexa {

using namespace Spirv;

namespace {

bool is_ray_model(uint32_t model) {
	return model >= ModelRayGeneration && model <= ModelCallable;
}

const char *get_stage_name(uint32_t model) {
	switch (model) {
		case ModelTessellationControl: return "hull";
		case ModelTessellationEvaluation: return "domain";
		case ModelGeometry: return "geometry";
		case ModelMesh: return "mesh";
		case ModelTask: return "amplification";
	}
	return "entry";
}

} // namespace

bool ShaderSpirvHLSL::is_ray_stage() const {
	return is_ray_model(execution_model);
}

uint32_t ShaderSpirvHLSL::get_domain() const {
	for (uint32_t mode : {ExecutionModeTriangles, ExecutionModeQuads, ExecutionModeIsolines}) {
		if (execution_modes.get(mode)) return mode;
	}
	return 0;
}

const char *ShaderSpirvHLSL::get_hull_topology() const {
	if (execution_modes.get(ExecutionModePointMode)) return "point";
	if (execution_modes.get(ExecutionModeIsolines)) return "line";
	if (execution_modes.get(ExecutionModeVertexOrderCw)) return "triangle_cw";
	if (execution_modes.get(ExecutionModeVertexOrderCcw)) return "triangle_ccw";
	return nullptr;
}

uint32_t ShaderSpirvHLSL::get_patch_size() const {
	// the control points of a domain shader's patch: the hull shader's output
	if (const uint32_t *vertices = execution_modes.get(ExecutionModeOutputVertices)) return *vertices;
	switch (get_domain()) {
		case ExecutionModeTriangles: return 3;
		case ExecutionModeQuads: return 4;
		case ExecutionModeIsolines: return 2;
	}
	return 0;
}

uint32_t ShaderSpirvHLSL::get_geometry_vertices() const {
	static const uint32_t counts[] = {1, 2, 4, 3, 6};
	for (uint32_t mode = ExecutionModeInputPoints; mode <= ExecutionModeInputTrianglesAdjacency; mode++) {
		if (execution_modes.get(mode)) return counts[mode - ExecutionModeInputPoints];
	}
	return 0;
}

String ShaderSpirvHLSL::get_stage_attributes() {
	StringStack<64> ret;
	auto mode = [&](uint32_t value) { return execution_modes.get(value) != nullptr; };
	switch (execution_model) {
		case ModelTessellationControl:
		case ModelTessellationEvaluation:
			if (mode(ExecutionModeTriangles)) ret.append("[domain(\"tri\")]\n");
			if (mode(ExecutionModeQuads)) ret.append("[domain(\"quad\")]\n");
			if (mode(ExecutionModeIsolines)) ret.append("[domain(\"isoline\")]\n");
			if (execution_model == ModelTessellationEvaluation) break;
			if (mode(ExecutionModeSpacingEqual)) ret.append("[partitioning(\"integer\")]\n");
			if (mode(ExecutionModeSpacingFractionalEven)) ret.append("[partitioning(\"fractional_even\")]\n");
			if (mode(ExecutionModeSpacingFractionalOdd)) ret.append("[partitioning(\"fractional_odd\")]\n");
			if (get_hull_topology()) ret.append(String::format("[outputtopology(\"%s\")]\n", get_hull_topology()));
			if (const uint32_t *vertices = execution_modes.get(ExecutionModeOutputVertices)) ret.append(String::format("[outputcontrolpoints(%u)]\n", *vertices));
			ret.append("[patchconstantfunc(\"constant\")]\n");
			break;
		case ModelGeometry:
			if (const uint32_t *invocations = execution_modes.get(ExecutionModeInvocations)) ret.append(String::format("[instance(%u)]\n", *invocations));
			if (const uint32_t *vertices = execution_modes.get(ExecutionModeOutputVertices)) ret.append(String::format("[maxvertexcount(%u)]\n", *vertices));
			break;
		case ModelFragment:
			if (mode(ExecutionModeEarlyFragmentTests)) ret.append("[earlydepthstencil]\n");
			break;
		case ModelGLCompute:
		case ModelTask:
		case ModelMesh:
		{
			uint32_t size[3];
			if (!get_workgroup_size(size)) log_error("ShaderSpirvHLSL::get_storage(): unknown work group size of specialisation constant operations\n");
			ret.append(String::format("[numthreads(%u, %u, %u)]\n", size[0], size[1], size[2]));
		}
			if (execution_model != ModelMesh) break;
			if (mode(ExecutionModeOutputLines)) ret.append("[outputtopology(\"line\")]\n");
			if (mode(ExecutionModeOutputTriangles)) ret.append("[outputtopology(\"triangle\")]\n");
			break;
		default:
			if (is_ray_stage()) {
				static const char *const names[] = {"raygeneration", "intersection", "anyhit", "closesthit", "miss", "callable"};
				ret.append(String::format("[shader(\"%s\")]\n", names[execution_model - ModelRayGeneration]));
			}
			break;
	}
	return String(static_cast<StringStack<64> &&>(ret));
}

bool ShaderSpirvHLSL::is_vertex_array(uint32_t variable) const {
	// a variable that holds one element per vertex of a patch or primitive
	if (variable >= records.size() || find_target(variable).get_opcode() != OpVariable) return false;
	uint32_t storage = records[variable].storage;
	uint32_t model = execution_model;
	bool arrayed = (storage == StorageInput && (model == ModelTessellationControl || model == ModelTessellationEvaluation || model == ModelGeometry)) ||
		(storage == StorageOutput && (model == ModelTessellationControl || model == ModelMesh));
	if (!arrayed || is_patch_variable(variable)) return false;
	const uint32_t *builtin = records[variable].decorations.get(DecorationBuiltIn);
	if (builtin && (*builtin == BuiltInPrimitiveLineIndices || *builtin == BuiltInPrimitiveTriangleIndices || *builtin == BuiltInPrimitivePointIndices)) return false;
	return is_array_opcode(get_target_type(variable).get_opcode());
}

bool ShaderSpirvHLSL::uses_builtin(uint32_t builtin, uint32_t storage) const {
	return builtin_uses.uses(storage, builtin);
}

bool ShaderSpirvHLSL::check_stage() {
	const char *caller = "ShaderSpirvHLSL::get_source()";
	uint32_t model = execution_model;
	switch (model) {
		case ModelVertex:
		case ModelFragment:
		case ModelGLCompute:
		case ModelTessellationControl:
		case ModelTessellationEvaluation:
		case ModelGeometry:
			break;
		case ModelTask:
		case ModelMesh:
			// shader model 6's stages alone
			if (is_dxil()) break;
			log_error("%s: unknown execution model %u\n", caller, model);
			return false;
		default:
			if (is_ray_model(model) && is_dxil()) break;
			log_error("%s: unknown execution model %u\n", caller, model);
			return false;
	}
	// the built-ins that the functions reach, by storage class: a block of
	// built-ins declares all of them and the stage uses some
	find_builtin_uses();
	const char *stage = get_stage_name(model);
	uint32_t size[3] = {1, 1, 1};
	if (model == ModelGLCompute && get_workgroup_size(size)) {
		// the limits of a compute shader's numthreads
		uint64_t total = static_cast<uint64_t>(size[0]) * size[1] * size[2];
		if (size[0] == 0 || size[1] == 0 || size[2] == 0 || size[0] > 1024 || size[1] > 1024 || size[2] > 64 || total > 1024) {
			log_error("%s: unknown numthreads(%u, %u, %u) past HLSL's limits (1024, 1024, 64; 1024 threads)\n", caller, size[0], size[1], size[2]);
		}
	}
	if (model == ModelGeometry) {
		if (get_geometry_vertices() == 0) log_error("%s: unknown input primitive of the geometry shader\n", caller);
		bool stream = false;
		for (uint32_t mode : {ExecutionModeOutputPoints, ExecutionModeOutputLineStrip, ExecutionModeOutputTriangleStrip}) stream = stream || execution_modes.get(mode);
		if (!stream) log_error("%s: unknown output stream of the geometry shader\n", caller);
		if (!execution_modes.get(ExecutionModeOutputVertices)) log_error("%s: unknown maxvertexcount of the geometry shader\n", caller);
	}
	if (model == ModelTessellationControl || model == ModelTessellationEvaluation) {
		// the tessellator's modes stand in the hull shader's attributes and
		// the domain shader's; GLSL puts them in the evaluation shader alone
		uint32_t domain = get_domain();
		if (domain == 0) log_error("%s: unknown domain of the %s shader\n", caller, stage);
		outer_levels = (domain == ExecutionModeTriangles) ? 3 : (domain == ExecutionModeQuads) ? 4 : (domain == ExecutionModeIsolines) ? 2 : 0;
		inner_levels = (domain == ExecutionModeTriangles) ? 1 : (domain == ExecutionModeQuads) ? 2 : 0;
	}
	if (model == ModelTessellationControl) {
		bool spacing = false;
		for (uint32_t mode : {ExecutionModeSpacingEqual, ExecutionModeSpacingFractionalEven, ExecutionModeSpacingFractionalOdd}) spacing = spacing || execution_modes.get(mode);
		if (!spacing) log_error("%s: unknown partitioning of the hull shader\n", caller);
		if (get_hull_topology() == nullptr) log_error("%s: unknown output topology of the hull shader\n", caller);
		if (!execution_modes.get(ExecutionModeOutputVertices)) log_error("%s: unknown output control points of the hull shader\n", caller);
		control_points = getFirstFlag();
		if (control_points == 0) {
			uint32_t domain = get_domain();
			control_points = (domain == ExecutionModeTriangles) ? 3 : (domain == ExecutionModeQuads) ? 4 : (domain == ExecutionModeIsolines) ? 2 : 0;
		}
		if (control_points == 0) log_error("%s: unknown input patch size of the hull shader\n", caller);
		find_constant_branch();
		check_constant_branch();
	}
	if (model == ModelMesh) {
		if (!execution_modes.get(ExecutionModeOutputLines) && !execution_modes.get(ExecutionModeOutputTriangles)) {
			log_error("%s: unknown output topology of the mesh shader\n", caller);
		}
		if (!execution_modes.get(ExecutionModeOutputVertices) || !execution_modes.get(ExecutionModeOutputPrimitives)) {
			log_error("%s: unknown output counts of the mesh shader\n", caller);
		}
		for (uint32_t i = 0; i < outputs.size(); i++) {
			if (outputs[i] < records.size() && records[outputs[i]].decorations.find(DecorationPerPrimitive)) {
				log_error("%s: unknown per-primitive output %s\n", caller, records[outputs[i]].name.get());
			}
		}
		for (uint32_t i = 0; i < builtins.size(); i++) {
			Iterator type = get_element_type(get_target_type(builtins[i]));
			if (type.get_opcode() != OpTypeStruct || type[1] >= members.size()) continue;
			for (uint32_t k = 0; k < members[type[1]].size(); k++) {
				const Record &member = members[type[1]][k];
				const uint32_t *builtin = member.decorations.get(DecorationBuiltIn);
				if (builtin && member.decorations.find(DecorationPerPrimitive) && uses_builtin(*builtin, StorageOutput)) {
					log_error("%s: unknown per-primitive output %s\n", caller, get_builtin_name(*builtin).get());
				}
			}
		}
	}
	if (model == ModelGeometry || model == ModelTessellationControl || model == ModelTessellationEvaluation) check_vertex_arrays();
	if (is_ray_stage()) check_ray_stage();
	return true;
}

void ShaderSpirvHLSL::check_vertex_arrays() {
	const char *caller = "ShaderSpirvHLSL::get_source()";
	bool hull = execution_model == ModelTessellationControl;
	for (Iterator it = get_iterator(5); !it.is_end() && it.get_size() != 0; it = it.advance(it.get_size())) {
		int32_t op = it.get_opcode();
		if (op == OpFunctionCall || op == OpCopyMemory) {
			// the arrays of vertices are read element by element
			for (uint32_t k = (op == OpCopyMemory) ? 1 : 4; k < it.get_size() && k < ((op == OpCopyMemory) ? 3u : it.get_size()); k++) {
				uint32_t base = get_pointer_base(it[k]);
				if (is_vertex_array(base)) log_error("%s: unknown pointer to vertex array %s\n", caller, records[base].name.get());
			}
		}
		if (op == OpLoad || op == OpStore) {
			uint32_t pointer = (op == OpLoad) ? it[3] : it[1];
			uint32_t base = get_pointer_base(pointer);
			if (is_vertex_array(base)) {
				log_error("%s: unknown %s of the whole vertex array %s\n", caller, op == OpLoad ? "value" : "store", records[base].name.get());
				continue;
			}
			uint32_t chain = get_first_chain(pointer);
			uint32_t variable = chain ? get_pointer_base(find_target(chain)[3]) : 0;
			if (is_vertex_array(variable) && get_element_type(get_target_type(pointer)).get_opcode() == OpTypeStruct) {
				log_error("%s: unknown %s of the whole block of vertex array %s\n", caller, op == OpLoad ? "value" : "store", records[variable].name.get());
			}
		}
		if ((op == OpAccessChain || op == OpInBoundsAccessChain) && it.get_size() > 4) {
			// the constant indices of a patch and of the tessellation levels
			// stay inside what HLSL declares of them
			uint32_t variable = get_pointer_base(it[3]);
			Iterator index = find_target(it[4]);
			uint32_t limit = 0;
			const char *what = nullptr;
			int32_t builtin = (variable < records.size() && records[variable].decorations.get(DecorationBuiltIn)) ? static_cast<int32_t>(*records[variable].decorations.get(DecorationBuiltIn)) : -1;
			if (builtin == static_cast<int32_t>(BuiltInTessLevelOuter) || builtin == static_cast<int32_t>(BuiltInTessLevelInner)) {
				limit = (builtin == static_cast<int32_t>(BuiltInTessLevelOuter)) ? outer_levels : inner_levels;
				what = "tessellation level";
			} else if (is_vertex_array(variable) && records[variable].storage == StorageInput && execution_model != ModelGeometry) {
				limit = (execution_model == ModelTessellationControl) ? control_points : get_patch_size();
				what = "control point";
			}
			if (what && index.get_opcode() == OpConstant && index[3] >= limit) {
				log_error("%s: unknown %s %u of %s, past the %u of the domain\n", caller, what, index[3], get_interface_name(variable).get(), limit);
			}
		}
		if (hull && (op == OpStore || op == OpCopyMemory)) {
			// a control point is written by its own invocation only
			uint32_t variable = get_foreign_vertex_write(it);
			if (variable != 0) log_error("%s: unknown vertex index of output %s\n", caller, records[variable].name.get());
		}
	}
}

void ShaderSpirvHLSL::check_ray_stage() {
	const char *caller = "ShaderSpirvHLSL::get_source()";
	bool hit = execution_model == ModelAnyHit || execution_model == ModelClosestHit;
	for (uint32_t i = 0; i < inputs.size(); i++) {
		uint32_t variable = inputs[i];
		if (variable >= records.size() || records[variable].storage != StorageHitAttribute) continue;
		// HLSL hands triangles' barycentrics to hit shaders; an intersection
		// shader's attribute goes to ReportHit, which has no form here
		Iterator type = get_target_type(variable);
		bool barycentrics = type.get_opcode() == OpTypeVector && type[3] == 2 && get_target_base_type(variable).get_opcode() == OpTypeFloat &&
			get_target_base_type(variable)[2] == 32;
		if (!hit || !barycentrics) log_error("%s: unknown hit attribute %s of type %s\n", caller, records[variable].name.get(), get_type(variable, nullptr).get());
	}
	// the structures that wrap payloads of other types than structures,
	// one per type: by the location of the first payload of the type where
	// it has one, which no other takes
	payload_names.clear();
	Set<String> taken;
	for (uint32_t pass = 0; pass < 2; pass++) {
		uint32_t next = 0;
		for (uint32_t id = 0; id < records.size(); id++) {
			uint32_t storage = records[id].storage;
			if (!is_payload_storage(storage) || find_target(id).get_opcode() != OpVariable) continue;
			Iterator type = get_target_type(id);
			if (type.get_opcode() == OpTypeStruct) continue;
			bool callable = storage == StorageCallableData || storage == StorageIncomingCallableData;
			uint64_t key = (static_cast<uint64_t>(callable) << 32) | type[1];
			if (payload_names.get(key)) continue;
			const char *prefix = callable ? "ShaderCallable%u" : "ShaderPayload%u";
			const uint32_t *location = records[id].decorations.get(DecorationLocation);
			String name;
			if (pass == 0) {
				if (location == nullptr || taken.find(String::format(prefix, *location))) continue;
				name = String::format(prefix, *location);
			} else {
				do name = String::format(prefix, next++);
				while (taken.find(name));
			}
			taken.insert(name);
			payload_names.insert(key, name);
		}
	}
}

bool ShaderSpirvHLSL::is_payload_storage(uint32_t storage) {
	return storage == StorageRayPayload || storage == StorageIncomingRayPayload || storage == StorageCallableData || storage == StorageIncomingCallableData;
}

String ShaderSpirvHLSL::get_payload_type(uint32_t variable) {
	// a payload's structure, or the structure that wraps a value of another type
	Iterator type = get_target_type(variable);
	if (type.get_opcode() == OpTypeStruct) return get_type(type[1], nullptr);
	uint32_t storage = records[variable].storage;
	bool callable = storage == StorageCallableData || storage == StorageIncomingCallableData;
	const String *name = payload_names.get((static_cast<uint64_t>(callable) << 32) | type[1]);
	return name ? *name : String();
}

String ShaderSpirvHLSL::get_payload_structures() {
	// the structures that wrap the payloads of other types than structures
	StringStack<64> ret;
	Set<String> written;
	for (uint32_t id = 0; id < records.size(); id++) {
		if (!is_payload_storage(records[id].storage) || find_target(id).get_opcode() != OpVariable) continue;
		Iterator type = get_target_type(id);
		if (type.get_opcode() == OpTypeStruct) continue;
		String name = get_payload_type(id);
		if (written.find(name)) continue;
		written.insert(name);
		StringStack<64> member(get_type(type[1], nullptr));
		member.append(" data");
		member.append(get_array_suffix(type[1]));
		ret.append(String::format("struct %s {\n\t%s;\n};\n", name.get(), String(static_cast<StringStack<64> &&>(member)).get()));
	}
	return String(static_cast<StringStack<64> &&>(ret));
}

String ShaderSpirvHLSL::get_ray_builtin(uint32_t builtin) const {
	switch (builtin) {
		case BuiltInLaunchId: return String("DispatchRaysIndex()");
		case BuiltInLaunchSize: return String("DispatchRaysDimensions()");
		case BuiltInWorldRayOrigin: return String("WorldRayOrigin()");
		case BuiltInWorldRayDirection: return String("WorldRayDirection()");
		case BuiltInObjectRayOrigin: return String("ObjectRayOrigin()");
		case BuiltInObjectRayDirection: return String("ObjectRayDirection()");
		case BuiltInRayTmin: return String("RayTMin()");
		case BuiltInRayTmax: case BuiltInHitT: return String("RayTCurrent()");
		case BuiltInInstanceCustomIndex: return String("InstanceID()");
		case BuiltInObjectToWorld: return String("ObjectToWorld4x3()");
		case BuiltInWorldToObject: return String("WorldToObject4x3()");
		case BuiltInHitKind: return String("HitKind()");
		case BuiltInIncomingRayFlags: return String("RayFlags()");
		case BuiltInRayGeometryIndex: return String("GeometryIndex()");
		case BuiltInInstanceId: return String("InstanceIndex()");
		case BuiltInPrimitiveId: return String("PrimitiveIndex()");
	}
	return String();
}

// The patch-constant branch of a hull shader.

bool ShaderSpirvHLSL::is_constant_test(uint32_t condition) const {
	// gl_InvocationID == 0, either way round, of either signedness
	Iterator it = find_target(condition);
	if (it.get_opcode() != OpIEqual || it.get_size() < 5) return false;
	auto zero = [&](uint32_t id) {
		Iterator c = find_target(id);
		return (c.get_opcode() == OpConstant && c.get_size() > 3 && c[3] == 0) || c.get_opcode() == OpConstantNull;
	};
	return (is_invocation_index(it[3]) && zero(it[4])) || (is_invocation_index(it[4]) && zero(it[3]));
}

void ShaderSpirvHLSL::find_constant_branch() {
	const char *caller = "ShaderSpirvHLSL::get_source()";
	constant_header = 0;
	constant_label = 0;
	constant_labels.clear();
	recomputed_values.clear();
	Iterator function = find_target(entry_id);
	if (function.get_opcode() != OpFunction) return;
	Iterator first = function;
	while (!first.is_end() && first.get_size() != 0 && first.get_opcode() != OpLabel && first.get_opcode() != OpFunctionEnd) first = first.advance(first.get_size());
	if (first.get_opcode() != OpLabel) return;
	// the blocks at the top level of the body, one after another
	uint32_t label = first[1];
	for (uint32_t steps = 0; steps <= blocks.size() && label != 0; steps++) {
		const Block *block = blocks.get(label);
		if (block == nullptr) break;
		bool selection = block->merge != 0 && block->continue_target == 0;
		if (selection && block->opcode == OpBranchConditional && block->target != block->merge && block->target_false == block->merge && is_constant_test(block->condition)) {
			if (constant_header != 0) {
				log_error("%s: unknown second patch-constant branch of the hull shader\n", caller);
				return;
			}
			constant_header = label;
			constant_label = block->target;
		}
		label = block->merge ? block->merge : (block->opcode == OpBranch) ? block->target : 0;
	}
	if (constant_header == 0) {
		// a test of the invocation inside a construct of main is no branch
		// of its own (an optimiser may have put main's body in a loop or a
		// switch); its writes of patch outputs fail below
		Iterator it = first;
		for (; !it.is_end() && it.get_size() != 0 && it.get_opcode() != OpFunctionEnd; it = it.advance(it.get_size())) {
			if (it.get_opcode() != OpLabel) continue;
			const Block *block = blocks.get(it[1]);
			if (block && block->merge != 0 && block->continue_target == 0 && block->opcode == OpBranchConditional && is_constant_test(block->condition)) {
				log_error("%s: unknown patch-constant branch inside a construct of main\n", caller);
				return;
			}
		}
		return;
	}
	// its blocks: those that its first block reaches before the merge
	uint32_t merge = blocks.get(constant_header)->merge;
	Array<uint32_t> stack;
	stack.append(constant_label);
	constant_labels.insert(constant_label);
	while (stack.size()) {
		uint32_t current = stack[stack.size() - 1];
		stack.pop();
		const Block *block = blocks.get(current);
		if (block == nullptr) continue;
		Array<uint32_t> targets;
		get_branch_targets(get_iterator(block->index), targets);
		for (uint32_t i = 0; i < targets.size(); i++) {
			if (targets[i] == merge || constant_labels.find(targets[i])) continue;
			constant_labels.insert(targets[i]);
			stack.append(targets[i]);
		}
	}
	// the merge takes no value out of the branch
	Iterator merge_label = find_target(merge);
	if (merge_label.get_opcode() != OpLabel) {
		log_error("%s: unknown merge %u of the patch-constant branch of the hull shader\n", caller, merge);
		return;
	}
	Iterator after = merge_label.advance(merge_label.get_size());
	if (after.get_opcode() == OpPhi) log_error("%s: unknown Phi after the patch-constant branch of the hull shader\n", caller);
}

void ShaderSpirvHLSL::check_constant_branch() {
	// What crosses between main and the patch-constant function: main's
	// values that the branch reads are written again there from what they
	// read, which must be the same for every invocation; the branch's own
	// values and variables stay in it; patch outputs are written in it alone,
	// and control points outside it alone.
	const char *caller = "ShaderSpirvHLSL::get_source()";
	Iterator function = find_target(entry_id);
	if (function.get_opcode() != OpFunction) return;
	// the block of every value and variable that the entry point defines
	Map<uint32_t, uint32_t> defined;
	uint32_t label = 0;
	Iterator it = function.advance(function.get_size());
	Iterator begin = it;
	for (; !it.is_end() && it.get_size() != 0 && it.get_opcode() != OpFunctionEnd; it = it.advance(it.get_size())) {
		if (it.get_opcode() == OpLabel) label = it[1];
		if (is_value_opcode(it.get_opcode()) && it.get_size() > 2 && find_target(it[2]) == it) defined.insert(it[2], label);
	}
	auto inside = [&](uint32_t block) { return constant_labels.find(block) != nullptr; };
	// main's values that the branch recomputes, each checked once
	Array<uint32_t> stack;
	auto pure = [&](uint32_t id) {
		Iterator value = find_target(id);
		int32_t op = value.get_opcode();
		if (op == OpPhi || op == OpFunctionCall || op == OpVariable || op == OpImageRead || is_effect_opcode(op) || op == OpFunctionParameter) return false;
		if (op == OpLoad) {
			uint32_t variable = find_root_variable(value[3]);
			uint32_t storage = variable < records.size() ? records[variable].storage : ~0u;
			bool constant = storage == StorageInput || storage == StorageUniformConstant || storage == StoragePushConstant || (storage == StorageUniform && !is_storage_buffer(variable));
			if (!constant || is_invocation_index(id)) return false;
			if (!find_target(value[3]).is_end() && get_target_builtin(value[3]) == static_cast<int32_t>(BuiltInPrimitiveId)) constant_primitive = true;
		}
		return true;
	};
	// the variables of main, by where they are used: 1 in the branch, 2 outside
	Map<uint32_t, uint32_t> variable_uses;
	// An array that main constructs is written in the branch again as a list
	// of its elements, which HLSL takes as the first value of a declaration
	// alone: the one store of a variable that the branch alone uses.
	auto is_array_construct = [&](uint32_t id) {
		Iterator value = find_target(id);
		return value.get_opcode() == OpCompositeConstruct && is_array_opcode(get_target_type(value[1]).get_opcode());
	};
	Map<uint32_t, uint32_t> branch_stores;
	Map<uint32_t, uint32_t> array_targets; // array -> the variable it is stored to, 0 for another use
	auto bad_array = [&](uint32_t id) { log_error("%s: unknown array %s of main in the patch-constant branch\n", caller, records[id].name.get()); };
	label = 0;
	for (it = begin; !it.is_end() && it.get_size() != 0 && it.get_opcode() != OpFunctionEnd; it = it.advance(it.get_size())) {
		int32_t op = it.get_opcode();
		if (op == OpLabel) label = it[1];
		bool in_branch = inside(label);
		// what the instruction writes
		uint32_t pointer = (op == OpStore || op == OpCopyMemory || op == OpAtomicStore) ? it[1] : (in(op, OpAtomicLoad, OpAtomicXor) && op != OpAtomicStore) ? it[3] : 0;
		uint32_t variable = pointer ? find_root_variable(pointer) : 0;
		if (variable && variable < records.size() && records[variable].storage == StorageOutput) {
			bool patch = is_patch_variable(variable);
			if (patch && !in_branch) log_error("%s: unknown write of patch output %s outside the patch-constant branch\n", caller, get_interface_name(variable).get());
			if (!patch && in_branch) log_error("%s: unknown write of control point output %s in the patch-constant branch\n", caller, get_interface_name(variable).get());
		}
		if (op == OpLoad && in_branch && !find_target(it[3]).is_end() && get_target_builtin(it[3]) == static_cast<int32_t>(BuiltInPrimitiveId)) constant_primitive = true;
		uint32_t read = (op == OpLoad) ? find_root_variable(it[3]) : (op == OpCopyMemory) ? find_root_variable(it[2]) : 0;
		if (read && read < records.size() && records[read].storage == StorageOutput && is_patch_variable(read) && !in_branch) {
			// main's output structure holds no patch constant
			log_error("%s: unknown read of patch output %s outside the patch-constant branch\n", caller, get_interface_name(read).get());
		}
		if (op == OpLoad && !in_branch && label != 0) {
			// main reads its own control point's outputs alone
			uint32_t chain = get_first_chain(it[3]);
			uint32_t base = chain ? get_pointer_base(find_target(chain)[3]) : find_root_variable(it[3]);
			if (is_vertex_array(base) && records[base].storage == StorageOutput && (chain == 0 || !is_invocation_index(find_target(chain)[4]))) {
				log_error("%s: unknown read of output %s of another control point\n", caller, get_interface_name(base).get());
			}
		}
		if (in_branch && op == OpStore && find_target(it[1]).get_opcode() == OpVariable) {
			uint32_t *count = branch_stores.get(it[1]);
			if (count) (*count)++;
			else branch_stores.insert(it[1], 1u);
		}
		for (uint32_t k = 1; k < it.get_size(); k++) {
			if (!is_value_word(it, k)) continue;
			uint32_t id = it[k];
			const uint32_t *block = defined.get(id);
			if (block == nullptr) continue;
			if (in_branch && !inside(*block) && is_array_construct(id)) {
				bool stored = op == OpStore && k == 2 && find_target(it[1]).get_opcode() == OpVariable;
				uint32_t *target = array_targets.get(id);
				if (target == nullptr) array_targets.insert(id, stored ? it[1] : 0u);
				else *target = 0;
			}
			if (find_target(id).get_opcode() == OpVariable) {
				uint32_t *uses = variable_uses.get(id);
				if (uses == nullptr) uses = &variable_uses.insert(id, 0u)->value;
				*uses |= in_branch ? 1u : 2u;
				continue;
			}
			if (in_branch && !inside(*block)) {
				if (!recomputed_values.find(id)) {
					recomputed_values.insert(id);
					stack.append(id);
				}
			} else if (!in_branch && label != 0 && inside(*block)) {
				log_error("%s: unknown value %s of the patch-constant branch in main\n", caller, records[id].name.get());
			}
			if (in_branch && is_invocation_index(id) && op != OpIEqual) {
				log_error("%s: unknown use of gl_InvocationID in the patch-constant branch\n", caller);
			}
		}
	}
	constant_variables.clear();
	for (auto use = variable_uses.begin(); use != variable_uses.end(); ++use) {
		if (use->value == 3u) log_error("%s: unknown variable %s of main in the patch-constant branch\n", caller, records[use->key].name.get());
		if (use->value == 1u) constant_variables.append(use->key);
	}
	for (auto array = array_targets.begin(); array != array_targets.end(); ++array) {
		const uint32_t *uses = array->value ? variable_uses.get(array->value) : nullptr;
		const uint32_t *stores = array->value ? branch_stores.get(array->value) : nullptr;
		if (uses == nullptr || *uses != 1u || stores == nullptr || *stores != 1u) bad_array(array->key);
	}
	// and what those values read in turn
	while (stack.size()) {
		uint32_t id = stack[stack.size() - 1];
		stack.pop();
		if (!pure(id)) {
			log_error("%s: unknown value %s of main in the patch-constant branch\n", caller, records[id].name.get());
			continue;
		}
		Iterator value = find_target(id);
		for (uint32_t k = 3; k < value.get_size(); k++) {
			if (!is_value_word(value, k)) continue;
			uint32_t operand = value[k];
			if (!defined.get(operand) || recomputed_values.find(operand)) continue;
			if (is_array_construct(operand)) bad_array(operand);
			recomputed_values.insert(operand);
			stack.append(operand);
		}
	}
}

String ShaderSpirvHLSL::get_interface_name(uint32_t variable) {
	const uint32_t *builtin = records[variable].decorations.get(DecorationBuiltIn);
	if (builtin) return get_builtin_name(*builtin);
	if (records[variable].name.empty()) return get_resource_name(variable);
	return records[variable].name;
}

String ShaderSpirvHLSL::get_merge(const Block &block, const Iterator &it, uint32_t indent, Pending &pending, const Block *loop) {
	// main leaves the patch-constant branch to its function
	if (execution_model == ModelTessellationControl && constant_header != 0 && current_label == constant_header && render_function == entry_id &&
		!in_constant_function && it.get_opcode() == OpSelectionMerge) {
		for (auto label = constant_labels.begin(); label != constant_labels.end(); ++label) rendered_labels.insert(label->key);
		return String();
	}
	return ShaderSpirv::get_merge(block, it, indent, pending, loop);
}

String ShaderSpirvHLSL::get_functions() {
	String ret = ShaderSpirv::get_functions();
	if (execution_model != ModelTessellationControl) return ret;
	// the patch-constant function, last: the tessellator runs it once per
	// patch, after every control point; with no branch it writes the levels
	// of none, as the module does
	String body;
	if (constant_label != 0) {
		in_constant_function = true;
		recomputing = true;
		// main's variables that the branch alone uses are declared in it
		Pending pending;
		for (uint32_t i = 0; i < constant_variables.size(); i++) pending.insert(find_target(constant_variables[i]), constant_variables[i]);
		body = get_block(constant_label, 1, pending, nullptr);
		recomputing = false;
		in_constant_function = false;
	}
	StringStack<64> text(String::format("ConstantOut constant(const InputPatch<ShaderIn, %u> _PATCH", control_points));
	const uint32_t *vertices = execution_modes.get(ExecutionModeOutputVertices);
	if (reads_output_patch && vertices) text.append(String::format(", const OutputPatch<ShaderOut, %u> _OUTPATCH", *vertices));
	uint32_t primitive = get_system_value_variable(BuiltInPrimitiveId);
	bool system_value = constant_primitive && primitive;
	if (system_value) text.append(String::format(", %s gl_PrimitiveID : SV_PrimitiveID", get_type(primitive, nullptr).get()));
	text.append(") {\n\tConstantOut _OUT;\n");
	text.append(body);
	text.append("\treturn _OUT;\n}\n");
	String function(static_cast<StringStack<64> &&>(text));
	// After main, the HLSL front end here finds no system value of the
	// function: one that takes one stands right before main instead.
	uint32_t at = entry_function_offset;
	if (!system_value || at > ret.size()) return ret + function;
	return ret.substr(0, at) + function + ret.substr(at);
}

// Values and stores of the stages' interfaces.

String ShaderSpirvHLSL::get_vertex_chain(const Iterator &it) {
	// an element of an array of vertices: the input patch or array, the own
	// control point of a hull shader, the output patch in the patch-constant
	// function, a mesh shader's vertex
	uint32_t variable = get_pointer_base(it[3]);
	const Record &record = records[variable];
	bool input = record.storage == StorageInput;
	StringStack<64> base;
	if (input) {
		base.append(execution_model == ModelGeometry ? "_IN[" : "_PATCH[");
		base.append(get_value(it[4], false));
		base.append(']');
	} else if (execution_model == ModelMesh) {
		base.append("_OUT[");
		base.append(get_value(it[4], false));
		base.append(']');
	} else if (in_constant_function) {
		reads_output_patch = true;
		base.append("_OUTPATCH[");
		base.append(get_value(it[4], false));
		base.append(']');
	} else if (is_invocation_index(it[4])) {
		base.append("_OUT");
	} else {
		log_error("ShaderSpirvHLSL::get_value(): unknown vertex index of output %s\n", get_interface_name(variable).get());
		return String();
	}
	Iterator element = get_target_type(get_target_type(variable)[2]);
	uint32_t next = 5;
	if (element.get_opcode() == OpTypeStruct) {
		// a block of the vertex: its member
		ChainStep member;
		ChainPath::Failure failure = ChainPath::None;
		if (it.get_size() < 6 || !resolve_step(element[1], it[5], member, failure)) {
			log_error("ShaderSpirvHLSL::get_value(): unknown AccessChain of the block of vertex array %s\n", get_interface_name(variable).get());
			return String();
		}
		const Record &field = members[member.composite][member.member];
		const uint32_t *builtin = field.decorations.get(DecorationBuiltIn);
		if (builtin && !builtin_member_value(*builtin, record.storage, it.get_size() > 6)) return String();
		if (builtin && (*builtin == BuiltInClipDistance || *builtin == BuiltInCullDistance)) {
			base.append('.');
			return get_distance_access(*builtin, it, 6, String(static_cast<StringStack<64> &&>(base)));
		}
		base.append('.');
		base.append(builtin ? get_builtin_name(*builtin) : field.name);
		element = get_target_type(member.type);
		next = 6;
	} else {
		const uint32_t *builtin = record.decorations.get(DecorationBuiltIn);
		if (builtin && !builtin_member_value(*builtin, record.storage, it.get_size() > 5)) return String();
		base.append('.');
		base.append(builtin ? get_builtin_name(*builtin) : record.name);
	}
	return get_access_indices(it, next, element, String(static_cast<StringStack<64> &&>(base)));
}

bool ShaderSpirvHLSL::builtin_member_value(uint32_t builtin, uint32_t storage, bool indexed) {
	// the built-ins of a vertex that stand in HLSL's structures
	switch (builtin) {
		case BuiltInPosition:
			return true;
		case BuiltInClipDistance:
		case BuiltInCullDistance:
			if (storage == StorageOutput && indexed) return true;
			break;
	}
	log_error("ShaderSpirvHLSL::get_value(): unknown %s builtin %s\n", storage == StorageInput ? "input" : "output", get_builtin_name(builtin).get());
	return false;
}

// Intrinsics of the stages.

String ShaderSpirvHLSL::get_stage_intrinsic(const Iterator &it, bool &handled) {
	handled = true;
	int32_t op = it.get_opcode();
	switch (op) {
		case OpEmitVertex:
			return String("STREAM.Append(_OUT)");
		case OpEndPrimitive:
			return String("STREAM.RestartStrip()");
		case OpTraceRay: {
			if (it.get_size() < 12 || !is_dxil()) break;
			uint32_t payload = it[11];
			if (payload >= records.size() || find_target(payload).get_opcode() != OpVariable) break;
			StringStack<64> ret("{ RayDesc ray = { ");
			for (uint32_t k : {7u, 8u, 9u, 10u}) {
				ret.append(get_value(it[k], false));
				ret.append(", ");
			}
			ret.append("}; TraceRay(");
			for (uint32_t k = 1; k <= 6; k++) {
				ret.append(get_value(it[k], false));
				ret.append(", ");
			}
			ret.append("ray, ");
			ret.append(records[payload].name);
			ret.append("); }");
			return String(static_cast<StringStack<64> &&>(ret));
		}
		case OpExecuteCallable: {
			if (it.get_size() < 3 || !is_dxil()) break;
			uint32_t data = it[2];
			if (data >= records.size() || find_target(data).get_opcode() != OpVariable) break;
			return String::format("CallShader(%s, %s)", get_value(it[1], false).get(), records[data].name.get());
		}
		case OpRayQueryInitialize: {
			if (it.get_size() < 9) break;
			StringStack<64> ret("{ RayDesc ray = { ");
			for (uint32_t k : {5u, 6u, 7u, 8u}) {
				ret.append(get_value(it[k], false));
				ret.append(", ");
			}
			ret.append("}; ");
			ret.append(get_value(it[1], false));
			ret.append(".TraceRayInline(");
			for (uint32_t k = 2; k <= 4; k++) {
				ret.append(get_value(it[k], false));
				ret.append(", ");
			}
			ret.append("ray); }");
			return String(static_cast<StringStack<64> &&>(ret));
		}
		case OpSetMeshOutputs:
			if (it.get_size() < 3) break;
			return String::format("SetMeshOutputCounts(%s, %s)", get_value(it[1], false).get(), get_value(it[2], false).get());
		case OpEmitMeshTasks: {
			if (it.get_size() < 4) break;
			StringStack<64> ret("DispatchMesh(");
			for (uint32_t k = 1; k <= 3; k++) {
				ret.append(get_value(it[k], false));
				ret.append(", ");
			}
			ret.append(get_task_payload_name());
			ret.append(')');
			return String(static_cast<StringStack<64> &&>(ret));
		}
	}
	if (in(op, OpRayQueryTerminate, OpRayQueryGetIntersectionType) || in(op, OpRayQueryGetRayTMin, OpRayQueryGetIntersectionWorldToObject)) return get_ray_query(it);
	handled = false;
	return String();
}

uint32_t ShaderSpirvHLSL::get_task_payload() const {
	for (uint32_t i = 0; i < payloads.size(); i++) {
		if (payloads[i] < records.size() && records[payloads[i]].storage == StorageTaskPayloadWorkgroup) return payloads[i];
	}
	return 0;
}

String ShaderSpirvHLSL::get_task_payload_name() {
	// HLSL dispatches with a payload always: a structure of the task's own,
	// else the structure that wraps its value or stands for none
	uint32_t payload = get_task_payload();
	if (payload != 0 && get_target_type(payload).get_opcode() == OpTypeStruct) return records[payload].name;
	return String("_OUT");
}

String ShaderSpirvHLSL::get_task_payload_declaration() {
	uint32_t payload = get_task_payload();
	if (execution_model == ModelMesh && payload == 0) return String();
	if (payload != 0 && get_target_type(payload).get_opcode() == OpTypeStruct) {
		if (execution_model == ModelMesh) return String();
		return String::format("groupshared %s %s;\n", get_type(payload, nullptr).get(), records[payload].name.get());
	}
	const char *structure = (execution_model == ModelTask) ? "ShaderOut" : "ShaderIn";
	StringStack<64> ret(String::format("struct %s {\n\t", structure));
	if (payload != 0) ret.append(get_value_declaration(payload, nullptr));
	else ret.append("uint _unused");
	ret.append(";\n};\n");
	if (execution_model == ModelTask) ret.append("groupshared ShaderOut _OUT;\n");
	return String(static_cast<StringStack<64> &&>(ret));
}

String ShaderSpirvHLSL::get_ray_query(const Iterator &it) {
	int32_t op = it.get_opcode();
	// the query is the first value operand: word 1 of those without a result
	bool result = in(op, OpRayQueryProceed, OpRayQueryGetIntersectionType) || op >= static_cast<int32_t>(OpRayQueryGetRayTMin);
	uint32_t first = result ? 3 : 1;
	if (it.get_size() <= first) {
		log_error("ShaderSpirvHLSL::get_intrinsic_value(): unknown opcode %u\n", static_cast<uint32_t>(op));
		return String();
	}
	String query = get_value(it[first], false);
	const char *method = nullptr;
	switch (op) {
		case OpRayQueryTerminate: method = "Abort("; break;
		case OpRayQueryGenerateIntersection: return String::format("%s.CommitProceduralPrimitiveHit(%s)", query.get(), get_value(it[2], false).get());
		case OpRayQueryConfirmIntersection: method = "CommitNonOpaqueTriangleHit("; break;
		case OpRayQueryProceed: method = "Proceed("; break;
		case OpRayQueryGetRayTMin: method = "RayTMin("; break;
		case OpRayQueryGetRayFlags: method = "RayFlags("; break;
		case OpRayQueryGetIntersectionCandidateAABBOpaque: method = "CandidateProceduralPrimitiveNonOpaque("; break;
		case OpRayQueryGetWorldRayDirection: method = "WorldRayDirection("; break;
		case OpRayQueryGetWorldRayOrigin: method = "WorldRayOrigin("; break;
	}
	if (method) return String::format("%s.%s)", query.get(), method);
	// the others take which intersection: a constant, 0 the candidate
	Iterator intersection = find_target(it[first + 1]);
	if (intersection.get_opcode() != OpConstant || intersection.get_size() < 4 || intersection[3] > 1) {
		log_error("ShaderSpirvHLSL::get_intrinsic_value(): unknown intersection operand of ray query opcode %u\n", static_cast<uint32_t>(op));
		return String();
	}
	bool committed = intersection[3] == 1;
	const char *name = nullptr;
	switch (op) {
		case OpRayQueryGetIntersectionType: name = committed ? "Status" : "Type"; break;
		case OpRayQueryGetIntersectionT: name = committed ? "RayT" : "TriangleRayT"; break;
		case OpRayQueryGetIntersectionInstanceCustomIndex: name = "InstanceID"; break;
		case OpRayQueryGetIntersectionInstanceId: name = "InstanceIndex"; break;
		case OpRayQueryGetIntersectionInstanceShaderBindingTableRecordOffset: name = "InstanceContributionToHitGroupIndex"; break;
		case OpRayQueryGetIntersectionGeometryIndex: name = "GeometryIndex"; break;
		case OpRayQueryGetIntersectionPrimitiveIndex: name = "PrimitiveIndex"; break;
		case OpRayQueryGetIntersectionBarycentrics: name = "TriangleBarycentrics"; break;
		case OpRayQueryGetIntersectionFrontFace: name = "TriangleFrontFace"; break;
		case OpRayQueryGetIntersectionObjectRayDirection: name = "ObjectRayDirection"; break;
		case OpRayQueryGetIntersectionObjectRayOrigin: name = "ObjectRayOrigin"; break;
		case OpRayQueryGetIntersectionObjectToWorld: name = "ObjectToWorld4x3"; break;
		case OpRayQueryGetIntersectionWorldToObject: name = "WorldToObject4x3"; break;
	}
	if (name == nullptr) {
		log_error("ShaderSpirvHLSL::get_intrinsic_value(): unknown opcode %u\n", static_cast<uint32_t>(op));
		return String();
	}
	return String::format("%s.%s%s()", query.get(), committed ? "Committed" : "Candidate", name);
}

} // namespace Vexa
