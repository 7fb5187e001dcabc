// The functions of an HLSL file: the module's own functions in module order,
// and the entry point with the signature its stage takes in HLSL: the
// interface structures in and out, and a parameter for every system value
// that it reads and that no structure holds. The entry point is main.
#include "shader/backends/ShaderSpirvHLSL.h"
#include "shader/ShaderSpirvNumbers.h"

namespace Vexa {

using namespace Spirv;

// Looks up the function's instruction, whose word 1 is its result type. An array result is logged
// as an error, and a prefix is still returned. The prefix is "inline " only for an OpFunction
// whose function-control word has bit 1 set; otherwise it is empty.
String ShaderSpirvHLSL::get_function_prefix(uint32_t function) {
	Iterator it = find_target(function);
	// HLSL's functions return no arrays
	if (is_array_opcode(find_target(it[1]).get_opcode())) log_error("ShaderSpirvHLSL::get_functions(): unknown array result of %s\n", records[function].name.get());
	// the Inline bit of the function control
	if (it.get_opcode() == OpFunction && (it[3] & 1u)) return String("inline ");
	return String();
}

// Image, sampler and sampled-image parameters are found by looking through the pointer and any
// array to the element type. They carry no in/out qualifier. A sampler becomes
// SamplerComparisonState when images reports it used with comparisons, and SamplerState otherwise.
// Every other parameter must pass check_pointer_parameter, or the declaration is empty. A pointer
// that is read becomes inout, and one that is only written becomes out. A pointed-to array adds
// the suffix of that array type after the name.
String ShaderSpirvHLSL::get_parameter_declaration(uint32_t parameter, uint32_t type, bool pointer, bool read) {
	Iterator pointee = get_target_type(type);
	Iterator element = get_element_type(pointee);
	int32_t op = element.get_opcode();
	if (op == OpTypeImage || op == OpTypeSampler || op == OpTypeSampledImage) {
		// textures and samplers go in as they are
		StringStack<64> ret(op == OpTypeSampler ? String(images.is_compared_sampler(parameter) ? "SamplerComparisonState" : "SamplerState") : get_type(type, nullptr));
		ret.append(' ');
		ret.append(records[parameter].name);
		ret.append(get_array_suffix(type));
		return String(static_cast<StringStack<64> &&>(ret));
	}
	if (!check_pointer_parameter("ShaderSpirvHLSL::get_functions()", parameter, type, pointer)) return String();
	StringStack<64> ret;
	if (pointer) ret.append(read ? "inout " : "out ");
	ret.append(get_type(type, nullptr));
	ret.append(' ');
	ret.append(records[parameter].name);
	if (is_array_opcode(pointee.get_opcode())) ret.append(get_array_suffix(pointee[1]));
	return String(static_cast<StringStack<64> &&>(ret));
}

// Built-ins that main takes as parameters with an input semantic. get_entry_header,
// get_interface_globals and get_entry_prologue all walk this list, so the parameters, the globals
// and the copies come out in this same order.
const uint32_t ShaderSpirvHLSL::system_value_parameters[] = {
	BuiltInVertexId, BuiltInInstanceId, BuiltInVertexIndex, BuiltInInstanceIndex, BuiltInPrimitiveId, BuiltInFrontFacing, BuiltInSampleId,
	BuiltInWorkgroupId, BuiltInLocalInvocationId, BuiltInGlobalInvocationId, BuiltInLocalInvocationIndex, BuiltInBaryCoord,
	BuiltInBaryCoordNoPersp,
};

// Gives 0 unless the built-in is used and has an input semantic. Otherwise it returns the first id
// in builtins that is an input decorated with this built-in. Ids past the end of records are
// skipped, and 0 means no such variable.
uint32_t ShaderSpirvHLSL::get_system_value_variable(uint32_t builtin) const {
	// the input variable of a built-in that the entry point takes as a parameter
	if (!builtin_uses.uses(builtin) || get_system_value(builtin, StorageInput) == nullptr) return 0;
	for (uint32_t i = 0; i < builtins.size(); i++) {
		const uint32_t *value = (builtins[i] < records.size()) ? records[builtins[i]].decorations.get(DecorationBuiltIn) : nullptr;
		if (value && *value == builtin && records[builtins[i]].storage == StorageInput) return builtins[i];
	}
	return 0;
}

// Vertex, fragment and tessellation-evaluation stages return ShaderOut only when they have
// outputs. The hull stage always returns its control point. Every other model returns void.
bool ShaderSpirvHLSL::returns_out() const {
	// the stages whose main returns its vertex or control point
	switch (execution_model) {
		case ModelVertex:
		case ModelFragment:
		case ModelTessellationEvaluation:
			return has_out;
		case ModelTessellationControl:
			return true;
	}
	return false;
}

String ShaderSpirvHLSL::get_entry_header(uint32_t function) {
	// the stage attributes, the result and the parameters of main; where
	// other functions read the inputs and system values, main takes them
	// under names of their own and copies them into the globals
	StringStack<64> ret(get_storage(function, nullptr));
	uint32_t model = execution_model;
	bool structures = model == ModelVertex || model == ModelFragment;
	ret.append(returns_out() ? "ShaderOut " : "void ");
	ret.append(records[function].name);
	ret.append('(');
	// With interface_globals the structure arrives as _INPUT, so the name _IN stays free for the
	// static global that other functions read. The prologue then copies _INPUT into _IN.
	if (structures && has_in) ret.append(interface_globals ? "ShaderIn _INPUT, " : "ShaderIn _IN, ");
	// A built-in that has a variable takes that variable's declared type, so the parameter matches
	// the type the rest of the code uses. Without a variable it falls back to the given type name.
	auto typed = [&](uint32_t builtin, const char *fallback) {
		uint32_t variable = get_system_value_variable(builtin);
		return variable ? get_type(variable, nullptr) : String(fallback);
	};
	switch (model) {
		case ModelTessellationControl:
			// The hull entry takes the whole input patch of control_points points, plus the index
			// of the control point this call writes.
			ret.append(String::format("const InputPatch<ShaderIn, %u> _PATCH, ", control_points));
			ret.append(String::format("%s gl_InvocationID : SV_OutputControlPointID, ", typed(BuiltInInvocationId, "uint").get()));
			break;
		case ModelTessellationEvaluation:
			ret.append("ConstantIn _IN, ");
			// ConstantIn carries the patch constants. The output patch is left out when
			// empty_input is set.
			if (!empty_input) ret.append(String::format("const OutputPatch<ShaderIn, %u> _PATCH, ", get_patch_size()));
			// a triangle's three weights; a quad's or an isoline's two coordinates
			ret.append(get_domain() == ExecutionModeTriangles ? "float3 gl_TessCoord : SV_DomainLocation, " : "float2 gl_DomainLocation : SV_DomainLocation, ");
			break;
		case ModelGeometry: {
			static const char *const primitives[] = {"point", "line", "lineadj", "triangle", "triangleadj"};
			// Indexing primitives by mode minus ExecutionModeInputPoints relies on the five input
			// modes being consecutive. For example, InputTriangles gives index 3, which is
			// "triangle". Each mode that is set adds one array parameter of get_geometry_vertices
			// elements.
			for (uint32_t mode = ExecutionModeInputPoints; mode <= ExecutionModeInputTrianglesAdjacency; mode++) {
				if (!execution_modes.get(mode)) continue;
				ret.append(String::format("%s ShaderIn %s[%u], ", primitives[mode - ExecutionModeInputPoints], interface_globals ? "_INPUT" : "_IN", get_geometry_vertices()));
			}
			if (execution_modes.get(ExecutionModeOutputPoints)) ret.append("inout PointStream<ShaderOut> STREAM, ");
			if (execution_modes.get(ExecutionModeOutputLineStrip)) ret.append("inout LineStream<ShaderOut> STREAM, ");
			if (execution_modes.get(ExecutionModeOutputTriangleStrip)) ret.append("inout TriangleStream<ShaderOut> STREAM, ");
			// This test fixes whether the parameter exists at all, while typed only picks its
			// type. Under interface_globals the name gets _IN, and the prologue copies it into the
			// static gl_InvocationID.
			if (get_system_value_variable(BuiltInInvocationId)) {
				ret.append(String::format("%s gl_InvocationID%s : SV_GSInstanceID, ", typed(BuiltInInvocationId, "uint").get(), interface_globals ? "_IN" : ""));
			}
			break;
		}
		case ModelMesh: {
			// A structure payload is taken under its own type and name. Any other payload comes
			// wrapped in ShaderIn _IN, and the prologue declares it from _IN.<name>.
			uint32_t payload = get_task_payload();
			if (payload && get_target_type(payload).get_opcode() == OpTypeStruct) {
				ret.append(String::format("in payload %s %s, ", get_type(payload, nullptr).get(), records[payload].name.get()));
			} else if (payload) {
				ret.append("in payload ShaderIn _IN, ");
			}
			// Output indices are uint2 per primitive for lines and uint3 otherwise. The array
			// lengths come from the OutputVertices and OutputPrimitives modes.
			if (const uint32_t *vertices = execution_modes.get(ExecutionModeOutputVertices)) ret.append(String::format("out vertices ShaderOut _OUT[%u], ", *vertices));
			if (const uint32_t *primitives = execution_modes.get(ExecutionModeOutputPrimitives)) {
				ret.append(String::format("out indices %s _INDICES[%u], ", execution_modes.get(ExecutionModeOutputLines) ? "uint2" : "uint3", *primitives));
			}
			break;
		}
	}
	if (is_ray_stage()) {
		// the incoming payload and callable data, and the hit's barycentrics
		for (uint32_t id = 0; id < records.size(); id++) {
			uint32_t storage = records[id].storage;
			// Only variables are taken here. The outgoing payload and callable-data variables
			// become locals in the prologue instead.
			if ((storage != StorageIncomingRayPayload && storage != StorageIncomingCallableData) || find_target(id).get_opcode() != OpVariable) continue;
			ret.append(String::format("inout %s %s, ", get_payload_type(id).get(), records[id].name.get()));
		}
		for (uint32_t i = 0; i < inputs.size(); i++) {
			if (inputs[i] < records.size() && records[inputs[i]].storage == StorageHitAttribute) {
				// At most one attribute parameter is added, because of the break. The prologue
				// then gives each hit-attribute input its barycentrics.
				ret.append("in BuiltInTriangleIntersectionAttributes IntersectionAttributes, ");
				break;
			}
		}
	} else {
		for (uint32_t builtin : system_value_parameters) {
			uint32_t variable = get_system_value_variable(builtin);
			if (variable == 0) continue;
			// the weights that are not corrected for perspective
			if (builtin == BuiltInBaryCoordNoPersp) ret.append("noperspective ");
			ret.append(get_type(variable, nullptr));
			ret.append(' ');
			ret.append(get_builtin_name(builtin));
			// Under interface_globals each parameter is renamed with _IN. This frees the plain
			// name for the static global that get_entry_prologue assigns.
			if (interface_globals) ret.append("_IN");
			ret.append(" : ");
			ret.append(get_system_value(builtin, StorageInput));
			ret.append(", ");
		}
		// A use of SamplePosition adds the sample index as gl_SampleID, but only when the SampleId
		// variable has not already put it among the parameters.
		if (builtin_uses.uses(BuiltInSamplePosition) && !get_system_value_variable(BuiltInSampleId)) ret.append(interface_globals ? "uint gl_SampleID_IN : SV_SampleIndex, " : "uint gl_SampleID : SV_SampleIndex, ");
	}
	// Every piece appended above ends in ", ", so the last one is trimmed. With no parameters the
	// text ends in "(", and nothing is removed.
	if (ret.size() >= 2 && ret.fromBack(0) == ' ' && ret.fromBack(1) == ',') ret.removeBack(2);
	ret.append(')');
	return String(static_cast<StringStack<64> &&>(ret));
}

String ShaderSpirvHLSL::get_interface_globals() {
	// the globals of the inputs, outputs and system values, where functions
	// other than main read them
	if (!interface_globals) return String();
	StringStack<64> ret;
	// A geometry stage reads a whole primitive, so its global is an array with one element per
	// input vertex.
	if (has_in) ret.append(execution_model == ModelGeometry ? String::format("static ShaderIn _IN[%u];\n", get_geometry_vertices()) : String("static ShaderIn _IN;\n"));
	uint32_t invocation = (execution_model == ModelGeometry) ? get_system_value_variable(BuiltInInvocationId) : 0;
	if (invocation) ret.append(String::format("static %s gl_InvocationID;\n", get_type(invocation, nullptr).get()));
	if (has_out) ret.append("static ShaderOut _OUT;\n");
	for (uint32_t builtin : system_value_parameters) {
		uint32_t variable = get_system_value_variable(builtin);
		if (variable == 0) continue;
		ret.append(String::format("static %s %s;\n", get_type(variable, nullptr).get(), get_builtin_name(builtin).get()));
	}
	if (builtin_uses.uses(BuiltInSamplePosition) && !get_system_value_variable(BuiltInSampleId)) ret.append("static uint gl_SampleID;\n");
	// gl_FragCoord is declared here and filled in by the prologue from _IN.gl_Position.
	if (execution_model == ModelFragment && builtin_uses.uses(BuiltInFragCoord)) ret.append("static float4 gl_FragCoord;\n");
	return String(static_cast<StringStack<64> &&>(ret));
}

// Statements at the start of main. With interface_globals it copies each parameter taken under an
// _IN name into its global, in the header's order. Without them it declares a local _OUT for the
// stages that write one, because no static _OUT exists then.
String ShaderSpirvHLSL::get_entry_prologue() {
	StringStack<64> ret;
	uint32_t model = execution_model;
	bool structures = model == ModelVertex || model == ModelFragment;
	if (interface_globals) {
		// For a geometry stage this copies the whole vertex array.
		if ((structures || model == ModelGeometry) && has_in) ret.append("\t_IN = _INPUT;\n");
		if (model == ModelGeometry && get_system_value_variable(BuiltInInvocationId)) ret.append("\tgl_InvocationID = gl_InvocationID_IN;\n");
		for (uint32_t builtin : system_value_parameters) {
			if (get_system_value_variable(builtin) == 0) continue;
			String name = get_builtin_name(builtin);
			ret.append(String::format("\t%s = %s_IN;\n", name.get(), name.get()));
		}
		if (builtin_uses.uses(BuiltInSamplePosition) && !get_system_value_variable(BuiltInSampleId)) ret.append("\tgl_SampleID = gl_SampleID_IN;\n");
	} else if ((structures && has_out) || model == ModelTessellationControl || (model == ModelTessellationEvaluation && has_out) || model == ModelGeometry) {
		ret.append("\tShaderOut _OUT;\n");
	}
	if (model == ModelFragment && builtin_uses.uses(BuiltInFragCoord)) {
		// HLSL's position holds w where GLSL's holds 1 / w
		ret.append(interface_globals ? "\t" : "\tfloat4 ");
		// For example, a position with w = 2 gives gl_FragCoord.w = 0.5.
		ret.append("gl_FragCoord = float4(_IN.gl_Position.xyz, 1.0f / _IN.gl_Position.w);\n");
	}
	// A quad or isoline domain arrives as float2 but is read as a three-component gl_TessCoord.
	// The third component is 0, so (0.25, 0.5) becomes (0.25, 0.5, 0).
	if (model == ModelTessellationEvaluation && get_domain() != ExecutionModeTriangles && uses_builtin(BuiltInTessCoord, StorageInput)) {
		ret.append("\tfloat3 gl_TessCoord = float3(gl_DomainLocation, 0.0f);\n");
	}
	if (model == ModelMesh) {
		uint32_t payload = get_task_payload();
		if (payload && get_target_type(payload).get_opcode() != OpTypeStruct) {
			// A payload that is not a structure arrived inside ShaderIn, so it is declared here
			// under its own name from the matching member of _IN.
			ret.append(String::format("\t%s = _IN.%s;\n", get_value_declaration(payload, nullptr).get(), records[payload].name.get()));
		}
	}
	if (is_ray_stage()) {
		for (uint32_t i = 0; i < inputs.size(); i++) {
			if (inputs[i] < records.size() && records[inputs[i]].storage == StorageHitAttribute) {
				// Each hit-attribute input becomes a float2 taken from the triangle intersection's
				// barycentrics.
				ret.append(String::format("\tfloat2 %s = IntersectionAttributes.barycentrics;\n", records[inputs[i]].name.get()));
			}
		}
		// the payloads and callable data that the stage sends
		for (uint32_t id = 0; id < records.size(); id++) {
			uint32_t storage = records[id].storage;
			if ((storage != StorageRayPayload && storage != StorageCallableData) || find_target(id).get_opcode() != OpVariable) continue;
			ret.append(String::format("\t%s %s;\n", get_payload_type(id).get(), records[id].name.get()));
		}
	}
	return String(static_cast<StringStack<64> &&>(ret));
}

// Both get_entry_return and get_entry_epilogue follow returns_out, so an early return and the
// final return of main agree. get_entry_return carries no semicolon or tab, while the epilogue is
// a whole line.
String ShaderSpirvHLSL::get_entry_return() {
	return String(returns_out() ? "return _OUT" : "return");
}

String ShaderSpirvHLSL::get_entry_epilogue() {
	return String(returns_out() ? "\treturn _OUT;\n" : "");
}


} // namespace Vexa
