// The capability check that every backend shares: one policy table walked
// over small modules made word by word, for each target a row may hold for,
// and the table of capability names that the messages take; and the scalar
// names a target's table spells.
#include <gtest/gtest.h>

#include "spirv_fixtures.h"

#include "shader/ShaderSpirvNumbers.h"
#include "shader/ShaderSpirvVersions.h"

#include <cstring>

namespace spirv_capabilities_test {

using namespace spirv_test;
using namespace Vexa::Spirv;
using Vexa::ShaderSpirv;

class Checked : public Probe {
public:
	using ShaderSpirv::check_capabilities;
	using ShaderSpirv::check_stage_builtins;
	using ShaderSpirv::errors;
	using ShaderSpirv::get_scalar_spelling;
	using ShaderSpirv::get_target;
	using ShaderSpirv::ScalarNames;
	using ShaderSpirv::has_capability;
	using ShaderSpirv::has_stage_builtin;
	using ShaderSpirv::StageBuiltin;
	using ShaderSpirv::StageCompute;
	using ShaderSpirv::StageFragment;
	using ShaderSpirv::StageMesh;
	using ShaderSpirv::StageTask;
	using ShaderSpirv::StageVertex;
};

// two targets of a backend, and a value that SPIR-V has no capability of
enum : uint32_t { First = 1, Second = 2, Both = First | Second };
const uint32_t unnamed = 99999;

const ShaderSpirv::CapabilityPolicy policy[] = {
	{CapabilityFloat16, First, ShaderSpirv::CapabilityByExtension, "half"},
	{CapabilityFloat16, Second, ShaderSpirv::CapabilityMissing, nullptr},
	{CapabilityInt64, Both, ShaderSpirv::CapabilityByExtension, "wide"},
	// a second literal of the same text: one extension still
	{CapabilityInt16, Both, ShaderSpirv::CapabilityByExtension, "wide"},
	// the first row that holds for the target is the one taken
	{CapabilityInt8, Second, ShaderSpirv::CapabilityMissing, nullptr},
	{CapabilityInt8, Both, ShaderSpirv::CapabilityByExtension, "narrow"},
	{CapabilityGeometry, Both, ShaderSpirv::CapabilityTaken, nullptr},
	{CapabilityGeometry, Both, ShaderSpirv::CapabilityMissing, nullptr},
	{unnamed, Second, ShaderSpirv::CapabilityMissing, nullptr},
};

TEST(SpirvCapabilities, PolicyGivesExtensionsAndErrors) {
	struct Case {
		std::vector<uint32_t> capabilities;
		uint32_t target;
		const char *extensions; // each followed by a space
		const char *errors;
	} cases[] = {
		// no row: taken as it is
		{{CapabilityShader}, Both, "", ""},
		{{CapabilityShader, CapabilityFloat16}, First, "half ", ""},
		{{CapabilityShader, CapabilityFloat16}, Second, "", "Backend::check(): unknown capability Float16\n"},
		// in the order of first need, each once
		{{CapabilityShader, CapabilityInt16, CapabilityFloat16, CapabilityInt64}, First, "wide half ", ""},
		{{CapabilityShader, CapabilityInt8}, First, "narrow ", ""},
		{{CapabilityShader, CapabilityInt8}, Second, "", "Backend::check(): unknown capability Int8\n"},
		// every missing one, in the module's order, and the extensions of the rest
		{{CapabilityShader, CapabilityInt8, CapabilityInt64, CapabilityFloat16}, Second, "wide ",
			"Backend::check(): unknown capability Int8\nBackend::check(): unknown capability Float16\n"},
		{{CapabilityShader, CapabilityGeometry}, Both, "", ""},
		// a target that no row holds for takes everything
		{{CapabilityShader, CapabilityFloat16, CapabilityInt8}, 4, "", ""},
		{{CapabilityShader, unnamed}, First, "", ""},
		{{CapabilityShader, unnamed}, Second, "", "Backend::check(): unknown capability 99999\n"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << "target " << c.target << ", capability " << c.capabilities.back());
		Checked module;
		ASSERT_TRUE(module.load(to_array(compute_declaring(c.capabilities))));
		uint32_t before = module.errors;
		LogCapture capture;
		Vexa::Array<const char *> extensions = module.check_capabilities("Backend::check()", policy, c.target);
		std::string joined;
		for (uint32_t i = 0; i < extensions.size(); i++) joined += std::string(extensions[i]) + " ";
		EXPECT_EQ(joined, c.extensions);
		EXPECT_EQ(capture.errors, c.errors);
		// every message is counted, so that the output fails
		uint32_t messages = 0;
		for (const char *at = c.errors; (at = strchr(at, '\n')) != nullptr; at++) messages++;
		EXPECT_EQ(module.errors - before, messages);
		for (uint32_t capability : c.capabilities) EXPECT_TRUE(module.has_capability(capability));
		EXPECT_FALSE(module.has_capability(CapabilityTessellation));
	}
}

// Shared rows hold only where the backend's own name no capability: a
// backend row, even one that takes the capability, comes first.
TEST(SpirvCapabilities, SharedRowsFillWhatTheBackendLeaves) {
	const ShaderSpirv::CapabilityPolicy shared[] = {
		{CapabilityInt64, Both, ShaderSpirv::CapabilityMissing, nullptr},
		{CapabilityGeometry, Both, ShaderSpirv::CapabilityMissing, nullptr},
		{CapabilityTessellation, Both, ShaderSpirv::CapabilityMissing, nullptr},
		{CapabilityFloat64, Second, ShaderSpirv::CapabilityMissing, nullptr},
	};
	struct Case {
		std::vector<uint32_t> capabilities;
		uint32_t target;
		const char *extensions;
		const char *errors;
	} cases[] = {
		{{CapabilityShader, CapabilityInt64, CapabilityGeometry}, First, "wide ", ""},
		{{CapabilityShader, CapabilityTessellation, CapabilityFloat64}, First, "", "Backend::check(): unknown capability Tessellation\n"},
		{{CapabilityShader, CapabilityTessellation, CapabilityFloat64}, Second, "",
			"Backend::check(): unknown capability Tessellation\nBackend::check(): unknown capability Float64\n"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << "target " << c.target << ", capability " << c.capabilities.back());
		Checked module;
		ASSERT_TRUE(module.load(to_array(compute_declaring(c.capabilities))));
		LogCapture capture;
		Vexa::Array<const char *> extensions = module.check_capabilities("Backend::check()", policy, sizeof(policy) / sizeof(policy[0]), c.target, shared, sizeof(shared) / sizeof(shared[0]));
		std::string joined;
		for (uint32_t i = 0; i < extensions.size(); i++) joined += std::string(extensions[i]) + " ";
		EXPECT_EQ(joined, c.extensions);
		EXPECT_EQ(capture.errors, c.errors);
	}
}

// A target's names of the scalar types: what its table has, and a message
// naming the width (or the opcode) of what it has not.
TEST(SpirvCapabilities, ScalarNamesSpellWhatTheTargetHas) {
	std::vector<uint32_t> words = {0x07230203u, 0x10300u, 0, 23, 0};
	emit(words, OpCapability, {CapabilityShader});
	emit(words, OpMemoryModel, {0, 1});
	std::vector<uint32_t> entry = {ModelGLCompute, 1};
	for (uint32_t word : string_words("main")) entry.push_back(word);
	emit(words, OpEntryPoint, entry);
	emit(words, OpExecutionMode, {1, ExecutionModeLocalSize, 1, 1, 1});
	emit(words, OpTypeVoid, {2});
	emit(words, OpTypeFunction, {3, 2});
	emit(words, OpTypeBool, {10});
	uint32_t id = 11;
	for (uint32_t width : {8u, 16u, 32u, 64u}) {
		for (uint32_t sign : {0u, 1u}) emit(words, OpTypeInt, {id++, width, sign});
	}
	for (uint32_t width : {16u, 32u, 64u}) emit(words, OpTypeFloat, {id++, width});
	emit(words, OpTypeVector, {22, 20, 2});
	emit(words, OpFunction, {2, 1, 0, 3});
	emit(words, OpLabel, {4});
	emit(words, OpReturn, {});
	emit(words, OpFunctionEnd, {});
	Checked module;
	ASSERT_TRUE(module.load(to_array(words)));
	const ShaderSpirv::ScalarNames names = {"bool", {{nullptr, nullptr}, {"ushort", "short"}, {"uint", "int"}, {nullptr, "long"}}, {"half", nullptr, "double"}};
	const struct {
		uint32_t type;
		const char *name;
		const char *error;
	} cases[] = {
		{10, "bool", ""},
		{11, "", "T::f(): unknown type of 8-bit integers\n"},
		{12, "", "T::f(): unknown type of 8-bit integers\n"},
		{13, "ushort", ""},
		{14, "short", ""},
		{15, "uint", ""},
		{16, "int", ""},
		{17, "", "T::f(): unknown type of 64-bit integers\n"},
		{18, "long", ""},
		{19, "half", ""},
		{20, "", "T::f(): unknown type of 32-bit floats\n"},
		{21, "double", ""},
		{22, "", "T::f(): unknown scalar type of opcode 23\n"},
	};
	for (const auto &c : cases) {
		LogCapture capture;
		EXPECT_EQ(std::string(module.get_scalar_spelling(module.get_target(c.type), names, "T::f()").get()), c.name) << c.type;
		EXPECT_EQ(capture.errors, c.error) << c.type;
	}
}

TEST(SpirvCapabilities, NamesAreTheFirstOfEachValue) {
	struct Case {
		uint32_t capability;
		const char *name;
	} cases[] = {
		{0, "Matrix"},
		{CapabilityShader, "Shader"},
		{CapabilityFloat16, "Float16"},
		{16, nullptr},
		{26, nullptr},
		{CapabilityGroupNonUniformQuad, "GroupNonUniformQuad"},
		{72, nullptr},
		{CapabilitySubgroupBallot, "SubgroupBallotKHR"},
		{CapabilityStorageBuffer16BitAccess, "StorageBuffer16BitAccess"},
		{CapabilityInt64Image, "Int64ImageEXT"},
		{CapabilityShaderViewportIndexLayer, "ShaderViewportIndexLayerEXT"},
		{CapabilityFragmentBarycentric, "FragmentBarycentricKHR"},
		{CapabilityGroupNonUniformPartitioned, "GroupNonUniformPartitionedNV"},
		{6016, "DotProductInputAll"},
		{CapabilityGroupNonUniformRotate, "GroupNonUniformRotateKHR"},
		{6400, "GroupUniformArithmeticKHR"},
		{unnamed, nullptr},
		{0xffffffffu, nullptr},
	};
	for (const Case &c : cases) {
		const char *name = ShaderSpirv::get_capability_name(c.capability);
		EXPECT_EQ(name ? std::string(name) : "(none)", c.name ? std::string(c.name) : "(none)") << c.capability;
	}
	// the capabilities that later versions of SPIR-V brought in: the same names
	uint32_t count = 0;
	const Vexa::SpirvVersionEntry *entries = Vexa::get_later_versions(count);
	uint32_t checked = 0;
	for (uint32_t i = 0; i < count; i++) {
		if (entries[i].kind != Vexa::VersionCapability) continue;
		const char *name = ShaderSpirv::get_capability_name(entries[i].value);
		EXPECT_STREQ(name, entries[i].name) << entries[i].value;
		checked++;
	}
	EXPECT_GT(checked, 40u);
}

// The built-ins of a stage, walked the same way: a built-in passes where
// its row holds for the module's stage, and fails where the row holds for
// other stages only, where it has no row, and in a stage no row can name;
// each under its name, or its number where SPIR-V has none.
TEST(SpirvCapabilities, StageBuiltinsOfTheModulesStage) {
	const Checked::StageBuiltin rows[] = {
		{BuiltInLocalInvocationId, Checked::StageCompute | Checked::StageMesh},
		{BuiltInFragCoord, Checked::StageFragment},
		{BuiltInPosition, Checked::StageVertex | Checked::StageTask},
	};
	struct Case {
		uint32_t model;
		std::vector<uint32_t> builtins;
		const char *errors;
	} cases[] = {
		{ModelGLCompute, {BuiltInLocalInvocationId}, ""},
		{ModelGLCompute, {BuiltInFragCoord}, "Backend::check(): unknown builtin gl_FragCoord\n"},
		{ModelMesh, {BuiltInLocalInvocationId}, ""},
		{ModelMesh, {BuiltInPosition}, "Backend::check(): unknown builtin gl_Position\n"},
		{ModelTask, {BuiltInPosition}, ""},
		{ModelTask, {BuiltInLocalInvocationId}, "Backend::check(): unknown builtin gl_LocalInvocationID\n"},
		{ModelVertex, {BuiltInPosition}, ""},
		{ModelFragment, {BuiltInFragCoord}, ""},
		// a stage that no row names has none of them
		{ModelGeometry, {BuiltInPosition}, "Backend::check(): unknown builtin gl_Position\n"},
		// in order; the name lookup says first that it has none
		{ModelGLCompute, {BuiltInPosition, BuiltInLocalInvocationId, unnamed},
			"Backend::check(): unknown builtin gl_Position\nShaderSpirv::get_builtin_name(): unknown builtin 99999\nBackend::check(): unknown builtin 99999\n"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << "model " << c.model << ", built-in " << c.builtins.back());
		std::vector<uint32_t> words = compute_declaring({CapabilityShader});
		// the entry point's model: the first operand of OpEntryPoint
		for (size_t i = 5; i < words.size(); i += words[i] >> 16) {
			if ((words[i] & 0xffffu) == OpEntryPoint) words[i + 1] = c.model;
		}
		Checked module;
		ASSERT_TRUE(module.load(to_array(words)));
		Vexa::Set<uint32_t> builtins;
		for (uint32_t builtin : c.builtins) builtins.insert(builtin);
		LogCapture capture;
		module.check_stage_builtins("Backend::check()", rows, builtins);
		EXPECT_EQ(capture.errors, c.errors);
		EXPECT_EQ(module.has_stage_builtin(rows, c.builtins[0]), c.errors[0] == 0);
	}
}

} // namespace spirv_capabilities_test
