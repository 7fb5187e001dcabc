// The functions of an HLSL file: the module's own functions in module order,
// and the entry point with the signature its stage takes in HLSL: the
// interface structures in and out, and a parameter for every system value
// that it reads and that no structure holds. The entry point is main.
#include "shader/backends/ShaderSpirvHLSL.h"
#include "shader/ShaderSpirvNumbers.h"

namespace Vexa {

using namespace Spirv;

String ShaderSpirvHLSL::get_function_prefix(uint32_t function) {
	Iterator it = find_target(function);
	// the Inline bit of the function control
	if (it.get_opcode() == OpFunction && (it[3] & 1u)) return String("inline ");
	return String();
}

String ShaderSpirvHLSL::get_parameter_declaration(uint32_t parameter, uint32_t type, bool pointer, bool read) {
	Iterator pointee = get_target_type(type);
	Iterator element = get_element_type(pointee);
	int32_t op = element.get_opcode();
	if (op == OpTypeImage || op == OpTypeSampler || op == OpTypeSampledImage) {
		// textures and samplers go in as they are
		StringStack<64> ret(get_type(type, nullptr));
		ret.append(' ');
		ret.append(records[parameter].name);
		ret.append(get_array_suffix(type));
		return String(static_cast<StringStack<64> &&>(ret));
	}
	if (pointer && find_target(type).get_opcode() == OpTypePointer) {
		uint32_t storage = find_target(type)[2];
		if (storage != StorageFunction && storage != StoragePrivate) {
			log_error("ShaderSpirvHLSL::get_functions(): unknown pointer parameter %s of storage class %u\n", records[parameter].name.get(), storage);
			return String();
		}
	}
	StringStack<64> ret;
	if (pointer) ret.append(read ? "inout " : "out ");
	ret.append(get_type(type, nullptr));
	ret.append(' ');
	ret.append(records[parameter].name);
	if (is_array_opcode(pointee.get_opcode())) ret.append(get_array_suffix(pointee[1]));
	return String(static_cast<StringStack<64> &&>(ret));
}

String ShaderSpirvHLSL::get_entry_header(uint32_t function) {
	// the stage attributes, the result and the parameters of main
	StringStack<64> ret(get_storage(function, nullptr));
	bool structures = execution_model == ModelVertex || execution_model == ModelFragment;
	ret.append((structures && has_out) ? "ShaderOut " : "void ");
	ret.append(records[function].name);
	ret.append('(');
	if (structures && has_in) ret.append("ShaderIn _IN, ");
	// the system values that no structure holds, by the variables that the
	// module declares for them
	static const uint32_t parameters[] = {
		BuiltInVertexIndex, BuiltInInstanceIndex, BuiltInPrimitiveId, BuiltInFrontFacing, BuiltInSampleId, BuiltInWorkgroupId,
		BuiltInLocalInvocationId, BuiltInGlobalInvocationId, BuiltInLocalInvocationIndex,
	};
	for (uint32_t builtin : parameters) {
		if (!used_builtins.find(builtin)) continue;
		uint32_t variable = 0;
		for (uint32_t i = 0; i < builtins.size() && variable == 0; i++) {
			const uint32_t *value = (builtins[i] < records.size()) ? records[builtins[i]].decorations.get(DecorationBuiltIn) : nullptr;
			if (value && *value == builtin && records[builtins[i]].storage == StorageInput) variable = builtins[i];
		}
		if (variable == 0) continue;
		const char *semantic = get_system_value(builtin, StorageInput);
		if (semantic == nullptr) continue;
		ret.append(get_type(variable, nullptr));
		ret.append(' ');
		ret.append(get_builtin_name(builtin));
		ret.append(" : ");
		ret.append(semantic);
		ret.append(", ");
	}
	if (used_builtins.find(BuiltInSamplePosition) && !used_builtins.find(BuiltInSampleId)) ret.append("uint gl_SampleID : SV_SampleIndex, ");
	if (ret.size() >= 2 && ret.fromBack(0) == ' ' && ret.fromBack(1) == ',') ret.removeBack(2);
	ret.append(')');
	return String(static_cast<StringStack<64> &&>(ret));
}

String ShaderSpirvHLSL::get_entry_prologue() {
	StringStack<64> ret;
	bool structures = execution_model == ModelVertex || execution_model == ModelFragment;
	if (structures && has_out) ret.append("\tShaderOut _OUT;\n");
	if (execution_model == ModelFragment && used_builtins.find(BuiltInFragCoord)) {
		// HLSL's position holds w where GLSL's holds 1 / w
		ret.append("\tfloat4 gl_FragCoord = float4(_IN.gl_Position.xyz, 1.0f / _IN.gl_Position.w);\n");
	}
	return String(static_cast<StringStack<64> &&>(ret));
}

String ShaderSpirvHLSL::get_entry_return() {
	bool structures = execution_model == ModelVertex || execution_model == ModelFragment;
	return String((structures && has_out) ? "return _OUT" : "return");
}

String ShaderSpirvHLSL::get_functions() {
	StringStack<64> ret;
	bool structures = execution_model == ModelVertex || execution_model == ModelFragment;
	for (uint32_t i = 0; i < functions.size(); i++) {
		uint32_t function = functions[i];
		Iterator start = find_target(function);
		if (start.get_opcode() != OpFunction) {
			get_target(function);
			log_internal_error("ShaderSpirvHLSL::get_functions()", "function %u is no OpFunction\n", function);
			continue;
		}
		bool entry = function == entry_id;
		bool body = false;
		Set<uint32_t> read;
		get_read_parameters(start, read);
		for (Iterator it = start; !it.is_end() && it.get_size() != 0; it = it.advance(it.get_size())) {
			int32_t op = it.get_opcode();
			if (op == OpFunction) {
				if (entry) {
					ret.append(get_entry_header(function));
					continue;
				}
				int32_t result = find_target(it[1]).get_opcode();
				if (result == OpTypePointer || is_array_opcode(result)) {
					log_error("ShaderSpirvHLSL::get_functions(): unknown %s result of %s\n", result == OpTypePointer ? "pointer" : "array", records[function].name.get());
				}
				ret.append(get_function_prefix(function));
				ret.append(get_type(it[1], nullptr));
				ret.append(' ');
				ret.append(records[function].name);
				ret.append('(');
			} else if (op == OpFunctionParameter) {
				if (entry) {
					log_error("ShaderSpirvHLSL::get_functions(): unknown parameter of the entry point\n");
					continue;
				}
				if (ret.fromBack(0) != '(') ret.append(", ");
				uint32_t parameter = it[2];
				bool pointer = get_target(it[1]).get_opcode() == OpTypePointer;
				ret.append(get_parameter_declaration(parameter, it[1], pointer, read.find(parameter) != nullptr));
			} else if (op == OpLabel) {
				if (!entry) ret.append(')');
				ret.append(" {\n");
				if (entry) {
					ret.append(get_entry_prologue());
					ret.append(get_entry_initializers(1));
				}
				Pending pending;
				ret.append(get_block(it[1], 1, pending, nullptr));
				// the end of main returns the outputs; a return before it does
				// the same through `get_entry_return`
				if (entry && structures && has_out && !ends_with_return(ret)) ret.append("\treturn _OUT;\n");
				ret.append("}\n");
				body = true;
				break;
			} else if (op == OpFunctionEnd) {
				break;
			}
		}
		if (!body) log_error("ShaderSpirvHLSL::get_functions(): unknown function %s\n", records[function].name.get());
	}
	return String(static_cast<StringStack<64> &&>(ret));
}

bool ShaderSpirvHLSL::ends_with_return(const String &text) {
	static const char tail[] = "\treturn _OUT;\n";
	uint32_t length = sizeof(tail) - 1;
	return text.size() >= length && memcmp(text.get() + text.size() - length, tail, length) == 0;
}

String ShaderSpirvHLSL::get_merge(const Block &block, const Iterator &it, uint32_t indent, Pending &pending, const Block *loop) {
	return ShaderSpirv::get_merge(block, it, indent, pending, loop);
}

} // namespace Vexa
