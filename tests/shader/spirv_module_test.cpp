// The module that `load` reads is the same whatever the output, and stays as
// it was read while the output renders: its records hold the names that
// OpName and OpMemberName gave (not the output's escaped, generated or
// block names), its decorations are the module's own (no analysis writes
// into them), and its words are those loaded (the GL rewrite writes words
// of its own).
#include <gtest/gtest.h>

#include "listing_fixtures.h"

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

} // namespace spirv_module_test
