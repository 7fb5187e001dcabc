// The OpenGL SPIR-V object and the checks of what OpenGL takes. The rewrite
// itself is in ShaderSpirvGLRewrite.cpp.
#include "shader/backends/ShaderSpirvGL.h"

#include "shader/ShaderSpirvNumbers.h"
#include "shader/ShaderSpirvVersions.h"

#include <cstring>

namespace Vexa {

using namespace Spirv;

namespace {

// the SPIR-V extensions of GL_SPIR_V_EXTENSIONS that a module may keep
const char *const gl_extensions[] = {
	"SPV_KHR_shader_ballot",
	"SPV_KHR_shader_draw_parameters",
	"SPV_KHR_storage_buffer_storage_class",
	"SPV_KHR_subgroup_vote",
};

bool is_gl_extension(const char *name) {
	for (const char *extension : gl_extensions) {
		if (strcmp(extension, name) == 0) return true;
	}
	return false;
}

const char *get_model_name(uint32_t model) {
	switch (model) {
		case ModelTask: return "TaskEXT";
		case ModelMesh: return "MeshEXT";
		case ModelTaskNV: return "TaskNV";
		case ModelMeshNV: return "MeshNV";
		case ModelRayGeneration: return "RayGenerationKHR";
		case ModelIntersection: return "IntersectionKHR";
		case ModelAnyHit: return "AnyHitKHR";
		case ModelClosestHit: return "ClosestHitKHR";
		case ModelMiss: return "MissKHR";
		case ModelCallable: return "CallableKHR";
	}
	return nullptr;
}

} // namespace

// The format, entered into the registry when the program starts (the build
// links every object of the backends whole); its prototype is made on first
// use.
ShaderSpirvFormat<ShaderSpirvGL> gl_format("GL_SPV");

bool ShaderSpirvGL::get_source(String &out) {
	out = pragmas;
	return true;
}

bool ShaderSpirvGL::load(const Array<uint32_t> &module) {
	pragmas.clear();
	// what the reader could not name (a built-in it does not know) fails the
	// module as it fails every other output of it
	uint32_t before = errors;
	if (!ShaderSpirv::load(module) || errors != before) return false;
	check_target();
	if (errors != before) return false;
	// the bindings as the GLSL output gives them; GL's blocks take their
	// members' offsets as the module decorates them
	resource_uses.find();
	assign_gl_bindings({"ShaderSpirvGL::load()", "ShaderSpirvGL::load()"}, true, bindings, nullptr);
	if (errors != before) return false;
	return rewrite() && errors == before;
}

void ShaderSpirvGL::report(const String &message) {
	if (reported.find(message)) return;
	reported.insert(message);
	log_error("%s", message.get());
}

void ShaderSpirvGL::check_target() {
	if (execution_model > ModelGLCompute) {
		const char *name = get_model_name(execution_model);
		if (name) report(String::format("ShaderSpirvGL::load(): unknown execution model %s\n", name));
		else report(String::format("ShaderSpirvGL::load(): unknown execution model %u\n", execution_model));
	}
	// an entry of a later version, unless it has an extension that GL takes
	auto check = [&](SpirvVersionKind kind, uint32_t value, const char *what) {
		const SpirvVersionEntry *entry = find_later_version(kind, value);
		if (entry == nullptr) return;
		if (entry->extension && is_gl_extension(entry->extension)) {
			needed_extensions.insert(String(entry->extension));
			return;
		}
		report(String::format("ShaderSpirvGL::load(): unknown %s %s of SPIR-V %u.%u\n", what, entry->name, entry->version >> 16, (entry->version >> 8) & 0xffu));
	};
	for (Iterator it = get_iterator(5); !it.is_end() && it.get_size() != 0; it = it.advance(it.get_size())) {
		int32_t op = it.get_opcode();
		switch (op) {
			case OpCapability:
				if (it[1] == CapabilityInputAttachment) report("ShaderSpirvGL::load(): unknown capability InputAttachment\n");
				check(VersionCapability, it[1], "capability");
				break;
			case OpExtension: {
				String name = get_string(it, 1);
				// the non-semantic instructions go, and OpTerminateInvocation
				// becomes OpKill
				if (name == "SPV_KHR_non_semantic_info" || name == "SPV_KHR_terminate_invocation") break;
				if (!is_gl_extension(name.get())) report(String::format("ShaderSpirvGL::load(): unknown extension %s\n", name.get()));
				break;
			}
			case OpExtInstImport: {
				String name = get_string(it, 2);
				if (name == "GLSL.std.450" || name.startsWith("NonSemantic.")) break;
				report(String::format("ShaderSpirvGL::load(): unknown extended instruction set %s\n", name.get()));
				break;
			}
			case OpMemoryModel:
				check(VersionAddressingModel, it[1], "addressing model");
				check(VersionMemoryModel, it[2], "memory model");
				break;
			case OpExecutionMode:
				check(VersionExecutionMode, it[2], "execution mode");
				break;
			case OpExecutionModeId: {
				// a workgroup size of constants has the 1.0 form
				bool constants = it[2] == ExecutionModeLocalSizeId && it.get_size() == 6;
				for (uint32_t k = 3; k < 6 && constants; k++) constants = find_target(it[k]).get_opcode() == OpConstant;
				if (!constants) check(VersionInstruction, OpExecutionModeId, "instruction");
				break;
			}
			case OpDecorate:
			case OpMemberDecorate: {
				uint32_t k = (op == OpDecorate) ? 2 : 3;
				check(VersionDecoration, it[k], "decoration");
				if (it[k] == DecorationBuiltIn && it.get_size() > k + 1) {
					uint32_t builtin = it[k + 1];
					if (op == OpMemberDecorate && builtin == BuiltInInstanceIndex) report("ShaderSpirvGL::load(): unknown member built-in InstanceIndex\n");
					check(VersionBuiltIn, builtin, "built-in");
				}
				break;
			}
			case OpTypePointer:
			case OpVariable: {
				uint32_t storage = (op == OpTypePointer) ? it[2] : it[3];
				if (storage != StorageStorageBuffer) check(VersionStorageClass, storage, "storage class");
				break;
			}
			case OpModuleProcessed:
			case OpTerminateInvocation:
				break;
			default:
				check(VersionInstruction, static_cast<uint32_t>(op), "instruction");
				break;
		}
	}
	for (uint32_t i = 0; i < resources.size(); i++) {
		if (get_resource_kind(resources[i]) == ResourceInputAttachment) {
			report(String::format("ShaderSpirvGL::load(): unknown input attachment %s\n", records[resources[i]].name.get()));
		}
	}
}

} // namespace Vexa
