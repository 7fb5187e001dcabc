// The module that `load` reads is the same whatever the output, and stays as
// it was read while the output renders: its records hold the names that
// OpName and OpMemberName gave (not the output's escaped, generated or
// block names), its decorations are the module's own (no analysis writes
// into them), and its words are those loaded (the GL rewrite writes words
// of its own).
#include <gtest/gtest.h>

#include "listing_fixtures.h"

#include "shader/ShaderSpirvNumbers.h"

#include <map>
#include <memory>
#include <sstream>

namespace spirv_module_test {

using namespace listing_test;

// every name, storage class and decoration of the module's records and members
std::string snapshot(const Vexa::ShaderSpirvModule &module) {
	std::ostringstream out;
	auto record = [&](const Vexa::ShaderSpirvRecord &r) {
		out << " '" << r.name.get() << "' " << r.storage;
		for (auto d = r.decorations.begin(); d != r.decorations.end(); ++d) out << ' ' << d->key << '=' << d->value;
		out << '\n';
	};
	for (uint32_t id = 0; id < module.records.size(); id++) {
		out << id;
		record(module.records[id]);
		for (uint32_t k = 0; k < module.members[id].size(); k++) {
			out << id << '.' << k;
			record(module.members[id][k]);
		}
	}
	return out.str();
}

// the names that the words give: OpName and OpMemberName, cut before a '('
std::string given_names(const std::vector<uint32_t> &words) {
	std::map<std::pair<uint32_t, uint32_t>, std::string> names;
	for (size_t i = 5; i < words.size() && (words[i] >> 16) != 0; i += words[i] >> 16) {
		uint32_t op = words[i] & 0xffffu;
		if (op != 5 && op != 6) continue;
		size_t first = i + (op == 5 ? 2 : 3);
		std::string name(reinterpret_cast<const char *>(&words[first]));
		name = name.substr(0, name.find('('));
		std::pair<uint32_t, uint32_t> key(words[i + 1], op == 5 ? ~0u : words[i + 2]);
		if (name.empty()) names.erase(key);
		else names[key] = name;
	}
	std::ostringstream out;
	for (const auto &name : names) out << name.first.first << '.' << name.first.second << ' ' << name.second << '\n';
	return out.str();
}

// the same of the module's records and members, in the same form
std::string module_names(const Vexa::ShaderSpirvModule &module) {
	std::map<std::pair<uint32_t, uint32_t>, std::string> names;
	for (uint32_t id = 0; id < module.records.size(); id++) {
		if (!module.records[id].name.empty()) names[{id, ~0u}] = module.records[id].name.get();
		for (uint32_t k = 0; k < module.members[id].size(); k++) {
			if (!module.members[id][k].name.empty()) names[{id, k}] = module.members[id][k].name.get();
		}
	}
	std::ostringstream out;
	for (const auto &name : names) out << name.first.first << '.' << name.first.second << ' ' << name.second << '\n';
	return out.str();
}

struct Fixture {
	const char *what;
	const char *stage;
	const char *source;
};

// Each renames something in some output: names that are an output's words
// (`float4`, `device`, `var`), ids without a name, a storage block without
// an instance name and a uniform block with one, an index that differs
// between invocations, and the blocks of built-ins of arrays of vertices.
const Fixture fixtures[] = {
	{"fragment", "frag",
		"#version 450\n"
		"#extension GL_EXT_nonuniform_qualifier : require\n"
		"layout(set = 0, binding = 0) uniform sampler2D textures[4];\n"
		"layout(set = 0, binding = 1) buffer Data { vec4 values[]; };\n"
		"layout(set = 0, binding = 2) uniform Params { vec4 tint; int pick; } params;\n"
		"layout(location = 0) flat in int index;\n"
		"layout(location = 0) out vec4 color;\n"
		"void main() {\n"
		"  vec4 float4 = texture(textures[nonuniformEXT(index)], vec2(0.5));\n"
		"  int device = params.pick;\n"
		"  vec4 var = values[device];\n"
		"  color = float4 * params.tint + var;\n"
		"}\n"},
	{"geometry", "geom",
		"#version 450\n"
		"layout(triangles) in;\n"
		"layout(triangle_strip, max_vertices = 3) out;\n"
		"layout(location = 0) in vec4 colors[];\n"
		"layout(location = 0) out vec4 color;\n"
		"void main() {\n"
		"  for (int i = 0; i < 3; i++) {\n"
		"    gl_Position = gl_in[i].gl_Position;\n"
		"    color = colors[i];\n"
		"    EmitVertex();\n"
		"  }\n"
		"  EndPrimitive();\n"
		"}\n"},
	{"compute", "comp",
		"#version 450\n"
		"layout(local_size_x = 8) in;\n"
		"layout(set = 0, binding = 0) buffer Data { uint values[]; };\n"
		"layout(set = 0, binding = 1) uniform Params { uint count; } params;\n"
		"shared uint device[8];\n"
		"void main() {\n"
		"  uint var = gl_LocalInvocationID.x;\n"
		"  device[var] = values[var];\n"
		"  barrier();\n"
		"  values[var] = device[(var + 1u) % 8u] + params.count;\n"
		"}\n"},
};

const char *const formats[] = {"LISTING", "GLSL_GL", "GLSL_GLES", "HLSL_DXIL", "HLSL_DXBC", "WGSL", "MSL", "CU", "HIP", "GL_SPV"};

TEST(SpirvModule, RenderingLeavesTheModuleAsRead) {
	if (!have_tool("glslangValidator")) GTEST_SKIP() << "glslangValidator missing";
	for (const Fixture &fixture : fixtures) {
		std::string errors;
		std::vector<uint32_t> words = test_tools::reference_module_of(fixture.source, fixture.stage, "-V --target-env vulkan1.1", &errors);
		ASSERT_FALSE(words.empty()) << fixture.what << ": " << errors;
		std::string names = given_names(words);
		std::string first;
		for (const char *format : formats) {
			SCOPED_TRACE(std::string(fixture.what) + " " + format);
			std::unique_ptr<Vexa::ShaderSpirv> spirv(Vexa::ShaderSpirv::get(format));
			ASSERT_TRUE(spirv);
			LogCapture capture;
			// an output may refuse a fixture (CUDA and HIP take compute
			// shaders alone, GL SPIR-V no non-uniform indices): the
			// compute one goes through every output
			bool accepted = spirv->load(to_array(words));
			if (std::string(fixture.stage) == "comp") {
				EXPECT_TRUE(accepted) << capture.errors;
			}
			if (!accepted) continue;
			const Vexa::ShaderSpirvModule &module = spirv->getModule();
			std::string loaded = snapshot(module);
			EXPECT_EQ(module_names(module), names);
			if (first.empty()) first = loaded;
			EXPECT_EQ(loaded, first) << "the module read differs from the first output's";
			Vexa::String text;
			spirv->get_source(text);
			EXPECT_EQ(snapshot(module), loaded) << "rendering wrote into the module";
			EXPECT_EQ(std::vector<uint32_t>(module.words.get(), module.words.get() + module.words.size()), words);
		}
	}
}

// Two functions, the first with a selection, and a block type that two
// variables share.
const char *const indexed_module =
	"OpCapability Shader\n"
	"OpMemoryModel Logical GLSL450\n"
	"OpEntryPoint GLCompute %main \"main\"\n"
	"OpExecutionMode %main LocalSize 1 1 1\n"
	"OpDecorate %B BufferBlock\n"
	"OpMemberDecorate %B 0 Offset 0\n"
	"OpDecorate %b DescriptorSet 0\n"
	"OpDecorate %b Binding 0\n"
	"OpDecorate %b2 DescriptorSet 0\n"
	"OpDecorate %b2 Binding 1\n"
	"%void = OpTypeVoid\n"
	"%fn = OpTypeFunction %void\n"
	"%int = OpTypeInt 32 1\n"
	"%uint = OpTypeInt 32 0\n"
	"%uvec3 = OpTypeVector %uint 3\n"
	"%bool = OpTypeBool\n"
	"%B = OpTypeStruct %int\n"
	"%ptr_B = OpTypePointer Uniform %B\n"
	"%b = OpVariable %ptr_B Uniform\n"
	"%b2 = OpVariable %ptr_B Uniform\n"
	"%ptr_int = OpTypePointer Uniform %int\n"
	"%zero = OpConstant %int 0\n"
	"%fint = OpTypeFunction %int %int\n"
	"%helper = OpFunction %int None %fint\n"
	"%a = OpFunctionParameter %int\n"
	"%h0 = OpLabel\n"
	"%c = OpSGreaterThan %bool %a %zero\n"
	"OpSelectionMerge %hm None\n"
	"OpBranchConditional %c %ht %hm\n"
	"%ht = OpLabel\n"
	"OpBranch %hm\n"
	"%hm = OpLabel\n"
	"%r = OpPhi %int %zero %ht %a %h0\n"
	"OpReturnValue %r\n"
	"OpFunctionEnd\n"
	"%main = OpFunction %void None %fn\n"
	"%m0 = OpLabel\n"
	"%p = OpAccessChain %ptr_int %b %zero\n"
	"%v = OpLoad %int %p\n"
	"%w = OpFunctionCall %int %helper %v\n"
	"OpStore %p %w\n"
	"OpReturn\n"
	"OpFunctionEnd\n";

// The indexes over a module answer from the module as it was loaded, through
// its lookups alone: no renderer takes part.
TEST(SpirvModule, IndexesAnswerFromTheModuleAlone) {
	if (!have_tool("spirv-as")) GTEST_SKIP() << "spirv-as missing";
	std::vector<uint32_t> words = assemble_valid(indexed_module);
	ASSERT_FALSE(words.empty());
	Vexa::ShaderSpirv reader;
	ASSERT_TRUE(reader.load(to_array(words)));
	uint32_t errors = 0;
	const bool quiet = false;
	uint64_t steps = 0;
	Vexa::ShaderSpirvLookups lookups(reader.getModule(), errors, quiet);
	// the ids and word indices of what the index is asked about, in word order
	std::vector<uint32_t> ints, vectors, structures, variables, labels, label_indices, functions, ends, merges, branches;
	for (Vexa::ShaderSpirvIterator it = lookups.get_iterator(5); !it.is_end() && it.get_size(); it = it.advance(it.get_size())) {
		switch (it.get_opcode()) {
			case Vexa::Spirv::OpTypeInt: ints.push_back(it[1]); break;
			case Vexa::Spirv::OpTypeVector: vectors.push_back(it[1]); break;
			case Vexa::Spirv::OpTypeStruct: structures.push_back(it[1]); break;
			case Vexa::Spirv::OpVariable: variables.push_back(it[2]); break;
			case Vexa::Spirv::OpLabel: labels.push_back(it[1]); label_indices.push_back(it.get_index()); break;
			case Vexa::Spirv::OpFunction: functions.push_back(it.get_index()); break;
			case Vexa::Spirv::OpFunctionEnd: ends.push_back(it.get_index()); break;
			case Vexa::Spirv::OpSelectionMerge: merges.push_back(it[1]); break;
			case Vexa::Spirv::OpBranchConditional: branches.push_back(it[2]); break;
			default: break;
		}
	}
	ASSERT_EQ(ints.size(), 2u);
	ASSERT_EQ(labels.size(), 4u);
	ASSERT_EQ(functions.size(), 2u);

	Vexa::ShaderSpirvTypeIndex types(lookups);
	EXPECT_EQ(types.find_integer_type(32, true, 1), ints[0]);
	EXPECT_EQ(types.find_integer_type(32, false, 3), vectors.at(0));
	EXPECT_EQ(types.find_integer_type(32, true, 3), 0u);
	EXPECT_EQ(types.find_integer_type(16, false, 1), 0u);
	// the first of the variables that share the block type
	EXPECT_EQ(types.get_block_owner(structures.at(0)), variables.at(0));
	EXPECT_EQ(types.get_block_owner(ints[0]), 0u);

	Vexa::ShaderSpirvFunctionMap map(lookups, steps);
	const Vexa::Array<Vexa::ShaderSpirvFunctionMap::FunctionRange> &ranges = map.get_functions();
	ASSERT_EQ(ranges.size(), 2u);
	for (uint32_t i = 0; i < 2; i++) {
		EXPECT_EQ(ranges[i].begin, functions[i]);
		EXPECT_EQ(ranges[i].end, ends.at(i));
	}
	EXPECT_EQ(ranges[0].first_label, label_indices[0]);
	EXPECT_EQ(ranges[1].first_label, label_indices[3]);
	EXPECT_EQ(map.find_function(label_indices[2]), &ranges[0]);
	EXPECT_EQ(map.find_function(label_indices[3]), &ranges[1]);
	EXPECT_EQ(map.find_function(5), nullptr);
	// the selection's branch to %ht merges at %hm
	ASSERT_EQ(branches.at(0), labels[1]);
	const uint32_t *merge = map.get_branch_merge(labels[1]);
	ASSERT_NE(merge, nullptr);
	EXPECT_EQ(*merge, merges.at(0));
	EXPECT_EQ(map.get_branch_merge(labels[3]), nullptr);
	EXPECT_GT(steps, 0u);
	EXPECT_EQ(errors, 0u);
}

} // namespace spirv_module_test
