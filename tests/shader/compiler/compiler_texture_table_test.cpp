// Every texture and image built-in on every sampler and image type, judged by
// the reference compiler: the candidate calls (each function with the
// arguments its forms take for the type's dimensions) go into a shader each,
// and the shaders the reference rejects hold the calls GLSL does not take.
// Every call the reference takes compiles here into a module spirv-val
// accepts; a call it rejects is refused here, or at least never becomes an
// invalid module. In fragment shaders, and in vertex shaders, where implicit
// levels become level 0 and biases are refused.
#include "compiler_fixtures.h"
#include "shader/spirv_fixtures.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace compiler_texture_table_test {

using compiler_test::Compiled;
using compiler_test::compile;

// Describes a sampler or image dimensionality by the vector widths that calls on it take; the same
// row drives both sampler and image candidates.
struct Shape {
	const char *name; // "2D", "CubeArray", ...
	// A CubeArray, for instance, takes 3-wide offsets and gradients but 4 coordinates.
	uint32_t dims;    // of offsets and gradients (0: none)
	uint32_t coordinates;
	// This is narrower than `coordinates` where a cube array's fourth texture coordinate has no
	// texel counterpart (CubeArray: 4 against 3).
	uint32_t texel_coordinates; // of fetches and image accesses
	bool arrayed, cube, multisampled, buffer;
};

// Arrayed rows add the layer to their coordinates but not to `dims`: 2DArray offsets are ivec2
// while its coordinates are vec3.
const Shape shapes[] = {
	{"2D", 2, 2, 2, false, false, false, false},
	{"3D", 3, 3, 3, false, false, false, false},
	{"Cube", 3, 3, 3, false, true, false, false},
	{"2DArray", 2, 3, 3, true, false, false, false},
	{"CubeArray", 3, 4, 3, true, true, false, false},
	{"2DMS", 2, 2, 2, false, false, true, false},
	{"2DMSArray", 2, 3, 3, true, false, true, false},
	{"Buffer", 1, 1, 1, false, false, false, true},
};

// `size` indexes `parts`, so it must be 0..4; 0 yields the bare name. For example, `swizzle("p",
// 3)` gives "p.xyz".
std::string swizzle(const char *vector, uint32_t size) {
	static const char *const parts[] = {"", ".x", ".xy", ".xyz", ".xyzw"};
	return std::string(vector) + parts[size];
}

// Size 1 gives the scalar "p.x". Size 3 gives "vec3(p.xyz)", which reads the shader's `p` input,
// as `int_vector` reads `q`.
std::string float_vector(uint32_t size) { return size == 1 ? "p.x" : "vec" + std::to_string(size) + "(" + swizzle("p", size) + ")"; }
std::string int_vector(uint32_t size) { return size == 1 ? "q.x" : "ivec" + std::to_string(size) + "(" + swizzle("q", size) + ")"; }
// Offsets are constant 1s, because texture offsets must be constant expressions; `offset(2)` is
// "ivec2(1)".
std::string offset(uint32_t size) { return size == 1 ? "1" : "ivec" + std::to_string(size) + "(1)"; }

// One generated test shader: the resource goes before `main`, and the call becomes a statement
// inside it.
struct Candidate {
	std::string declaration; // of the resource it uses
	std::string call;        // a statement
};

// the calls a sampler of this shape and kind might take
void sampler_candidates(const Shape &shape, const std::string &prefix, bool shadow, uint32_t binding, std::vector<Candidate> &out) {
	// Shadow samplers are only made with an empty prefix, so types look like "isampler2D" or
	// "samplerCubeArrayShadow".
	std::string type = prefix + "sampler" + shape.name + (shadow ? "Shadow" : "");
	// The binding is part of the variable name, so each resource built in `check_stage` gets a
	// distinct name.
	std::string s = "s" + std::to_string(binding);
	std::string declaration = "layout(binding = " + std::to_string(binding) + ") uniform " + type + " " + s + ";";
	// Sparse calls write their texel to an out argument, so it must be a local of the matching
	// result type: float `td` for depth compares, otherwise an ivec4, uvec4 or vec4.
	const std::string texel = shadow ? "td" : prefix == "i" ? "ti" : prefix == "u" ? "tu" : "tf";
	// Depth compares add the reference as one more coordinate, except on cube arrays, where it is
	// a separate argument. A 2DShadow takes vec3, a CubeShadow vec4, and a CubeArrayShadow stays
	// at vec4.
	uint32_t c = shape.coordinates + (shadow && !(shape.cube && shape.arrayed) ? 1 : 0);
	uint32_t d = shape.dims;
	std::string P = float_vector(c);
	std::string Pg = float_vector(shape.coordinates); // gathers: the reference apart
	// Projective forms add the divisor, capped at 4: a 2D sampler gets vec3, and a 2DShadow goes
	// from 3 to vec4. Where the cap bites, the reference decides whether the call is GLSL.
	std::string Pp = float_vector(c + 1 > 4 ? 4 : c + 1);
	std::string G = float_vector(d);
	std::string O = offset(d);
	std::string I = int_vector(shape.texel_coordinates);
	// The same list goes to every shape and kind, whether or not the call fits; the reference
	// compiler, not this code, sorts out which are legal.
	std::vector<std::string> calls = {
		"texture(" + s + ", " + P + ")",
		"texture(" + s + ", " + P + ", 0.5)",
		"textureLod(" + s + ", " + P + ", 1.0)",
		"textureGrad(" + s + ", " + P + ", " + G + ", " + G + ")",
		"textureOffset(" + s + ", " + P + ", " + O + ")",
		"textureOffset(" + s + ", " + P + ", " + O + ", 0.5)",
		"textureLodOffset(" + s + ", " + P + ", 1.0, " + O + ")",
		"textureGradOffset(" + s + ", " + P + ", " + G + ", " + G + ", " + O + ")",
		"textureProj(" + s + ", " + Pp + ")",
		"textureProj(" + s + ", " + Pp + ", 0.5)",
		"textureProj(" + s + ", p)",
		"textureProjLod(" + s + ", " + Pp + ", 1.0)",
		"textureProjGrad(" + s + ", " + Pp + ", " + G + ", " + G + ")",
		"textureProjOffset(" + s + ", " + Pp + ", " + O + ")",
		"textureProjOffset(" + s + ", " + Pp + ", " + O + ", 0.5)",
		"textureProjLodOffset(" + s + ", " + Pp + ", 1.0, " + O + ")",
		"textureProjGradOffset(" + s + ", " + Pp + ", " + G + ", " + G + ", " + O + ")",
		"texelFetch(" + s + ", " + I + ")",
		"texelFetch(" + s + ", " + I + ", 1)",
		"texelFetchOffset(" + s + ", " + I + ", 0, " + O + ")",
		"textureSize(" + s + ")",
		"textureSize(" + s + ", 0)",
		"textureSamples(" + s + ")",
		"sparseTextureARB(" + s + ", " + P + ", " + texel + ")",
		"sparseTextureLodARB(" + s + ", " + P + ", 1.0, " + texel + ")",
		"sparseTextureOffsetARB(" + s + ", " + P + ", " + O + ", " + texel + ")",
		"sparseTextureGradARB(" + s + ", " + P + ", " + G + ", " + G + ", " + texel + ")",
		"sparseTexelFetchARB(" + s + ", " + I + ", 0, " + texel + ")",
		"sparseTexelFetchARB(" + s + ", " + I + ", " + texel + ")",
	};
	// Shadow gathers take the compare reference, 0.5, and no component. Plain gathers are tried
	// with and without a component index.
	if (shadow) {
		calls.push_back("textureGather(" + s + ", " + Pg + ", 0.5)");
		calls.push_back("textureGatherOffset(" + s + ", " + Pg + ", 0.5, " + O + ")");
		// `four` is the constant array of four offsets declared in the shader heads.
		calls.push_back("textureGatherOffsets(" + s + ", " + Pg + ", 0.5, four)");
		calls.push_back("sparseTextureGatherARB(" + s + ", " + Pg + ", 0.5, tf)");
	} else {
		calls.push_back("textureGather(" + s + ", " + Pg + ")");
		calls.push_back("textureGather(" + s + ", " + Pg + ", 2)");
		calls.push_back("textureGatherOffset(" + s + ", " + Pg + ", " + O + ")");
		calls.push_back("textureGatherOffset(" + s + ", " + Pg + ", " + O + ", 1)");
		calls.push_back("textureGatherOffsets(" + s + ", " + Pg + ", four)");
		calls.push_back("textureGatherOffsets(" + s + ", " + Pg + ", four, 3)");
		calls.push_back("sparseTextureGatherARB(" + s + ", " + Pg + ", " + texel + ")");
		calls.push_back("sparseTextureGatherARB(" + s + ", " + Pg + ", " + texel + ", 1)");
	}
	// The calls share one declaration, so each candidate shader declares only its own sampler.
	for (const std::string &call : calls) out.push_back(Candidate{declaration, call});
}

// Image forms are built like sampler forms, without shadow variants; each image goes into the
// shared list with its own binding.
void image_candidates(const Shape &shape, const std::string &prefix, uint32_t binding, std::vector<Candidate> &out) {
	std::string type = prefix + "image" + shape.name;
	std::string i = "i" + std::to_string(binding);
	// A format qualifier is written because an image used with imageLoad needs one; the format's
	// component type follows the prefix.
	const char *format = prefix == "i" ? "r32i" : prefix == "u" ? "r32ui" : "rgba32f";
	std::string declaration = "layout(binding = " + std::to_string(binding) + ", " + format + ") uniform " + type + " " + i + ";";
	std::string texel = prefix == "i" ? "ti" : prefix == "u" ? "tu" : "tf";
	std::string I = int_vector(shape.texel_coordinates);
	// The forms with an extra integer pass a sample index, which only the multisampled shapes
	// accept.
	const std::vector<std::string> calls = {
		"imageLoad(" + i + ", " + I + ")",
		"imageLoad(" + i + ", " + I + ", 1)",
		"imageStore(" + i + ", " + I + ", " + texel + ")",
		"imageStore(" + i + ", " + I + ", 1, " + texel + ")",
		"imageSize(" + i + ")",
	};
	for (const std::string &call : calls) out.push_back(Candidate{declaration, call});
}

// `q` is `flat` because GLSL requires integer fragment inputs to be flat. The vertex head omits
// it, since vertex inputs take no interpolation qualifier.
const char *const fragment_head =
	"#version 450\n"
	"#extension GL_ARB_sparse_texture2 : enable\n"
	"layout(location = 0) in vec4 p;\n"
	"layout(location = 1) flat in ivec4 q;\n"
	"layout(location = 0) out vec4 o;\n"
	"const ivec2 four[4] = ivec2[](ivec2(0), ivec2(1, 0), ivec2(0, 1), ivec2(-1));\n";

const char *const vertex_head =
	"#version 450\n"
	"#extension GL_ARB_sparse_texture2 : enable\n"
	"layout(location = 0) in vec4 p;\n"
	"layout(location = 1) in ivec4 q;\n"
	"layout(location = 0) out vec4 o;\n"
	"const ivec2 four[4] = ivec2[](ivec2(0), ivec2(1, 0), ivec2(0, 1), ivec2(-1));\n";

// Every shader declares all four locals, so any call can name its out argument or store value. The
// final sum into `o` then reads them all.
const char *const locals = "  vec4 tf = vec4(0.0); ivec4 ti = ivec4(0); uvec4 tu = uvec4(0); float td = 0.0;\n";

// which of the shaders the reference compiler rejects: each is compiled on
// its own, in one run (its report names each file, then that file's errors)
std::vector<bool> rejected_shaders(const std::vector<std::string> &shaders, const char *extension, std::string &output) {
	// Each file is named c<i> plus the stage's extension, and glslangValidator picks the stage
	// from that suffix.
	std::vector<std::pair<std::string, std::string>> files;
	for (size_t i = 0; i < shaders.size(); i++) files.push_back({"c" + std::to_string(i) + extension, shaders[i]});
	std::vector<std::string> paths;
	// One run of the reference covers every file. `paths` receives the name each file was written
	// under.
	output = compiler_test::run_over_files("glslangValidator", files, &paths);
	std::vector<bool> ret(shaders.size(), false);
	std::istringstream lines(output);
	std::string line;
	// `current` starts past the end, so ERROR lines that come before any file name are ignored.
	size_t current = shaders.size();
	std::map<std::string, size_t> index;
	for (size_t i = 0; i < paths.size(); i++) index[paths[i]] = i;
	// A line equal to a written path opens that file's section. Any "ERROR:" line after it marks
	// that shader rejected; other lines change nothing.
	while (std::getline(lines, line)) {
		auto file = index.find(line);
		if (file != index.end()) current = file->second;
		else if (line.compare(0, 6, "ERROR:") == 0 && current < shaders.size()) ret[current] = true;
	}
	return ret;
}

// levels, biases and offsets of layered and cube depth compares are GLSL of
// an extension the installed reference may not know; taken here, they must
// still validate
bool shadow_lod(const Candidate &candidate) {
	// Matches sampler2DArrayShadow and samplerCubeShadow by their type names in the declaration.
	bool layered = candidate.declaration.find("sampler2DArrayShadow") != std::string::npos ||
		candidate.declaration.find("samplerCubeShadow") != std::string::npos;
	if (!layered || candidate.call.compare(0, 7, "texture") != 0) return false;
	// Among the texture-prefixed calls, this matches the textureLod forms and any call whose last
	// argument is the literal 0.5. These reference refusals are excused from needing a refusal
	// here, though they still go through validation.
	return candidate.call.compare(0, 10, "textureLod") == 0 || candidate.call.find(", 0.5)") != std::string::npos;
}

void check_stage(uint32_t stage, const char *extension, const char *head) {
	std::vector<Candidate> candidates;
	// Bindings count up across every resource built below, so each candidate's resource gets a
	// distinct name and binding.
	uint32_t binding = 0;
	for (const Shape &shape : shapes) {
		// Each shape yields a float, an int and a uint sampler, each followed by an image of the
		// same kind: 8 shapes give 48 resources.
		for (const char *prefix : {"", "i", "u"}) {
			sampler_candidates(shape, prefix, false, binding++, candidates);
			image_candidates(shape, prefix, binding++, candidates);
		}
		// Of the shapes in `shapes`, only 2D and 2DArray pass this test; 3D, Cube and CubeArray
		// have 3 dims.
		if (!shape.multisampled && !shape.buffer && shape.dims != 3) sampler_candidates(shape, "", true, binding++, candidates);
		// Cube and CubeArray get their depth-compare sampler here. The totals come to 24×37 plain
		// sampler calls, 4×33 shadow calls and 24×5 image calls: 1140 shaders per stage.
		if (shape.cube) sampler_candidates(shape, "", true, binding++, candidates);
	}

	std::vector<std::string> shaders;
	for (const Candidate &candidate : candidates) {
		// Each shader holds exactly one resource and one call, so a refusal can be traced to that
		// call alone.
		shaders.push_back(std::string(head) + candidate.declaration + "\nvoid main() {\n" + locals + "  " + candidate.call + ";\n  o = tf + vec4(ti) + vec4(tu) + td;\n}\n");
	}
	std::string output;
	std::vector<bool> rejected = rejected_shaders(shaders, extension, output);
	// Sizes must agree before `rejected[i]` is indexed in the loop below.
	ASSERT_EQ(rejected.size(), shaders.size()) << output;

	uint32_t taken = 0;
	uint32_t refused = 0;
	// the modules of the calls that compile, for one run of spirv-val's over
	// them all after the loop
	std::vector<std::pair<std::vector<uint32_t>, std::string>> modules;
	std::vector<size_t> of_candidate;
	// Compiling is independent of the reference verdict. Calls the reference takes must compile
	// here, and calls it refuses must be refused unless `shadow_lod` excuses them.
	for (size_t i = 0; i < candidates.size(); i++) {
		const Candidate &candidate = candidates[i];
		Compiled compiled = compile(stage, shaders[i]);
		if (!rejected[i]) {
			taken++;
			EXPECT_TRUE(compiled.ok) << candidate.declaration << "\n" << candidate.call << "\n" << compiled.log;
		} else {
			refused++;
			if (!shadow_lod(candidate)) {
				EXPECT_FALSE(compiled.ok) << "the reference refuses it:\n" << candidate.declaration << "\n" << candidate.call;
			}
		}
		// Every module that compiles is validated, including those the reference refused, so an
		// excused or unexpected acceptance still has to be a valid module.
		if (compiled.ok) {
			modules.push_back({compiled.words, "vulkan1.0"});
			of_candidate.push_back(i);
		}
	}
	// One spirv-val run covers all modules; `verdicts[k]` belongs to the module at
	// `of_candidate[k]`, which maps it back to its call.
	const std::vector<std::string> verdicts = test_tools::spirv_val_each(modules);
	for (size_t k = 0; k < verdicts.size(); k++)
		EXPECT_EQ(verdicts[k], "") << candidates[of_candidate[k]].declaration << "\n" << candidates[of_candidate[k]].call;
	// If no shader was refused, the report was not parsed as expected, for instance if no line
	// matched a written path, and the whole comparison would mean nothing.
	ASSERT_GT(refused, 0u) << "the reference took every call, which can't be:\n" << output;
	std::cout << extension << ": " << candidates.size() << " calls: " << taken << " taken by the reference, " << refused << " refused\n";
}

TEST(CompilerTextureTable, FragmentShaders) {
	if (!spirv_test::have_tool("spirv-val") || !spirv_test::have_tool("glslangValidator")) GTEST_SKIP() << "spirv-val or glslangValidator is not installed";
	// Stage 5 is paired with ".frag" and the fragment head, so this compiler and the reference
	// judge the same text as the same stage.
	check_stage(5, ".frag", fragment_head);
}

TEST(CompilerTextureTable, VertexShaders) {
	if (!spirv_test::have_tool("spirv-val") || !spirv_test::have_tool("glslangValidator")) GTEST_SKIP() << "spirv-val or glslangValidator is not installed";
	// Here the ".vert" suffix makes the reference judge the sources as vertex shaders, where
	// implicit-level calls and biases differ from fragment shaders.
	check_stage(1, ".vert", vertex_head);
}

} // namespace compiler_texture_table_test
