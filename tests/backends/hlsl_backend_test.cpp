// The HLSL outputs over the shared fixtures: every vertex, fragment and
// compute fixture goes through -hlsl (DXIL) and -hlslbc (DXBC) as a user runs
// them. A text the program writes must pass both HLSL checkers and come back
// from the reference compiler's HLSL front end with the module's interface:
// the registers its bindings give, its constant buffers laid out as its
// blocks, its inputs and outputs typed and interpolated alike, its workgroup
// size (hlsl_fixtures.h). A rendering that fails must name what HLSL cannot
// express, and be listed below with the reason; a listed one that renders now
// fails too, so that its row goes. The other stages fail by their execution
// model. Renderings and checkers run side by side.
//
// The round trip is an oracle of this file's own making, so it is tested
// too: a correct text and single edits of it that it must catch.
#include "backends/hlsl_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>

namespace {

using namespace backend_test;
using namespace hlsl_test;

// The renderings that fail, each with the error it names and why.
struct Expected {
	const char *fixture;
	const char *option;
	const char *error;
	const char *reason;
};

const char *const subgroups = "unknown capability GroupNonUniform";
const char *const subgroups_reason = "DXBC (shader model 5) has no wave operations";
const char *const combined = "unknown sampler for";
const char *const combined_reason = "an HLSL texture takes a sampler of its own: combined image-samplers are refused";

const Expected expected_failures[] = {
	{"constant_id_ops.frag", "-hlsl", combined, combined_reason},
	{"constant_id_ops.frag", "-hlslbc", combined, combined_reason},
	{"blocks_storage.comp", "-hlslbc", "register u0 of src collides with counters",
		"DXBC has one register space: the buffers of sets 0 and 1 on binding 0 both want u0"},
	{"descriptor_sets.frag", "-hlslbc", "register b0 of material collides with frame",
		"DXBC has one register space: the blocks of sets 0 and 1 on binding 0 both want b0"},
	{"matrices.comp", "-hlsl", "can't assign float2x3", "a byte-address buffer holds matrices of four-component columns alone"},
	{"matrices.comp", "-hlslbc", "can't assign float2x3", "a byte-address buffer holds matrices of four-component columns alone"},
	{"push_constants.frag", "-hlsl", "unknown layout of member pc_rotate in constant buffer pc",
		"the push constants' std430 mat2 (columns 8 bytes apart) has no packing of a constant buffer"},
	{"push_constants.frag", "-hlslbc", "unknown layout of member pc_rotate in constant buffer pc",
		"the push constants' std430 mat2 (columns 8 bytes apart) has no packing of a constant buffer"},
	{"stage_compute.comp", "-hlsl", "unknown builtin gl_NumWorkGroups",
		"HLSL has no system value of the number of workgroups (and the results go to a storage buffer)"},
	{"stage_compute.comp", "-hlslbc", "unknown builtin gl_NumWorkGroups",
		"HLSL has no system value of the number of workgroups (and the results go to a storage buffer)"},
	{"subgroup_arithmetic.comp", "-hlslbc", subgroups, subgroups_reason},
	{"subgroup_ballot.comp", "-hlsl", "unknown builtin gl_SubgroupEqMask", "a wave has no masks of the lanes around the own"},
	{"subgroup_ballot.comp", "-hlslbc", subgroups, subgroups_reason},
	{"subgroup_basic_vote.comp", "-hlsl", "unknown builtin gl_SubgroupID", "a work group's waves have no number in HLSL"},
	{"subgroup_basic_vote.comp", "-hlslbc", subgroups, subgroups_reason},
	{"subgroup_shuffle.comp", "-hlsl", "unknown capability GroupNonUniformShuffleRelative", "HLSL has no shuffles up and down the lanes"},
	{"subgroup_shuffle.comp", "-hlslbc", subgroups, subgroups_reason},
	{"textures_combined.frag", "-hlsl", combined, combined_reason},
	{"textures_combined.frag", "-hlslbc", combined, combined_reason},
	{"types_16bit.comp", "-hlsl", "can't load half4", "a byte-address buffer is read in words of 32 bits"},
	{"types_16bit.comp", "-hlslbc", "unknown capability StorageBuffer16BitAccess", "DXBC has no 16-bit types in memory"},
	{"types_64bit.comp", "-hlslbc", "unknown capability Int64", "DXBC has no 64-bit integers"},
};

const Expected *expected_failure(const std::string &fixture, const std::string &option) {
	for (const Expected &row : expected_failures) {
		if (fixture == row.fixture && option == row.option) return &row;
	}
	return nullptr;
}

// the stages HLSL renders, and fixtures of two it has not
const char *const rendered_stages[] = {"vert", "frag", "comp"};
const char *const other_stage_fixtures[] = {"stage_geometry.geom", "mesh.mesh"};

bool rendered_stage(const std::string &extension) {
	for (const char *stage : rendered_stages) {
		if (extension == stage) return true;
	}
	return false;
}

const std::vector<Fixture> &fixtures() {
	static const std::vector<Fixture> list = list_fixtures();
	return list;
}

const Fixture *fixture_named(const std::string &name) {
	for (const Fixture &fixture : fixtures()) {
		if (fixture.name == name) return &fixture;
	}
	return nullptr;
}

// One rendering: a fixture through an output option, with binding-offset
// arguments, and what came of it.
struct Job {
	const Fixture *fixture = nullptr;
	const Mode *mode = nullptr;
	std::vector<std::string> arguments;
	Vexa::BindingOffsets offsets;
	Rendering rendering;
	Checked checked;
	std::string differences;
};

// Compiles the fixtures of the jobs once each, then renders, checks and
// round-trips every job, all on parallel threads. A fixture the reference
// compiler fails leaves its jobs unrendered (status -1) with its messages.
void run_jobs(std::vector<Job> &jobs, std::map<std::string, std::string> &reference_errors) {
	std::vector<const Fixture *> needed;
	for (const Job &job : jobs) {
		if (std::find(needed.begin(), needed.end(), job.fixture) == needed.end()) needed.push_back(job.fixture);
	}
	std::vector<std::unique_ptr<TempFile>> modules;
	std::vector<std::string> errors(needed.size());
	std::vector<std::vector<uint32_t>> words(needed.size());
	for (const Fixture *fixture : needed) modules.emplace_back(new TempFile(fixture->name + ".spv"));
	parallel_for(needed.size(), [&](size_t i) {
		errors[i] = compile_reference(*needed[i], modules[i]->path);
		if (errors[i].empty()) words[i] = read_words(modules[i]->path);
	});
	for (size_t i = 0; i < needed.size(); i++) {
		if (!errors[i].empty()) reference_errors[needed[i]->name] = errors[i];
	}
	parallel_for(jobs.size(), [&](size_t j) {
		Job &job = jobs[j];
		size_t i = static_cast<size_t>(std::find(needed.begin(), needed.end(), job.fixture) - needed.begin());
		if (!errors[i].empty()) return;
		job.rendering = render_module(job.fixture->option, modules[i]->path, job.mode->option, job.arguments);
		if (job.rendering.status != 0 || !job.rendering.written) return;
		job.checked = check_hlsl(job.rendering.text, job.fixture->extension, job.mode->dxil);
		if (job.checked.complaint.empty() && job.checked.unjudged.empty()) job.differences = round_trip(words[i], job.checked.back, job.mode->dxil, job.offsets);
	});
}

// the lines of a text, numbered, that a checker's messages point at (two
// around each), or its first lines when they point at none
std::string excerpt(const std::string &text, const std::string &complaint) {
	std::vector<std::string> lines;
	std::istringstream stream(text);
	for (std::string line; std::getline(stream, line);) lines.push_back(line);
	std::set<size_t> shown;
	static const std::regex place("\\.hlsl:([0-9]+):");
	for (std::sregex_iterator it(complaint.begin(), complaint.end(), place), end; it != end; ++it) {
		size_t number = std::stoul((*it)[1].str());
		for (size_t k = number > 2 ? number - 2 : 1; k <= number + 2 && k <= lines.size(); k++) shown.insert(k);
	}
	if (shown.empty()) {
		for (size_t k = 1; k <= lines.size() && k <= 40; k++) shown.insert(k);
	}
	std::string ret;
	size_t last = 0;
	for (size_t k : shown) {
		if (last && k != last + 1) ret += "   ...\n";
		ret += std::to_string(k) + ": " + lines[k - 1] + "\n";
		last = k;
	}
	return ret;
}

// the lines of a text that name what a round trip's differences name in
// quotes (a member of a block or structure, "name.member", by the member's)
std::string naming_lines(const std::string &text, const std::string &differences) {
	std::set<std::string> names;
	static const std::regex quoted("'(?:[A-Za-z_][A-Za-z0-9_]*\\.)?([A-Za-z_][A-Za-z0-9_]*)'");
	for (std::sregex_iterator it(differences.begin(), differences.end(), quoted), end; it != end; ++it) names.insert((*it)[1].str());
	std::string ret;
	std::istringstream stream(text);
	size_t number = 0, count = 0;
	for (std::string line; std::getline(stream, line) && count < 30;) {
		number++;
		for (const std::string &name : names) {
			if (std::regex_search(line, std::regex("\\b" + name + "\\b"))) {
				ret += std::to_string(number) + ": " + line + "\n";
				count++;
				break;
			}
		}
	}
	return ret.empty() ? excerpt(text, std::string()) : ret;
}

// Judges a job: a written text passes both checkers and the round trip, and
// a failure is a named error, the one listed (or that of the execution model
// for a stage HLSL has not).
void judge(const Job &job, const Expected *expected) {
	const Fixture &fixture = *job.fixture;
	const Rendering &rendering = job.rendering;
	SCOPED_TRACE(testing::Message() << fixture.name << " " << job.mode->option << " (" << job.mode->name << ")");
	if (rendering.status == 0) {
		EXPECT_TRUE(rendering.written);
		EXPECT_TRUE(expected == nullptr && rendered_stage(fixture.extension))
			<< "renders now; remove it from the list (" << (expected ? expected->reason : "a stage HLSL has not") << ")";
		EXPECT_EQ(job.checked.complaint, "") << "the checkers refuse the text:\n" << excerpt(rendering.text, job.checked.complaint);
		EXPECT_EQ(job.differences, "") << "the text's module differs from the module:\n" << naming_lines(rendering.text, job.differences);
		return;
	}
	EXPECT_EQ(rendering.status, 1) << rendering.err;
	EXPECT_FALSE(rendering.written) << "a failed rendering left its output file";
	EXPECT_NE(named_error(rendering.err), "") << "no named error:\n" << rendering.err;
	if (!rendered_stage(fixture.extension)) {
		EXPECT_NE(rendering.err.find("unknown execution model"), std::string::npos) << rendering.err;
	} else if (expected == nullptr) {
		ADD_FAILURE() << "fails, and is not an expected failure:\n" << rendering.err;
	} else {
		EXPECT_NE(rendering.err.find(expected->error), std::string::npos)
			<< "expected \"" << expected->error << "\" (" << expected->reason << "):\n" << rendering.err;
	}
}

TEST(HLSLFixtures, ExpectationsNameFixturesAndModes) {
	for (const Expected &row : expected_failures) {
		const Fixture *fixture = fixture_named(row.fixture);
		EXPECT_NE(fixture, nullptr) << "expected failure of a missing fixture " << row.fixture;
		if (fixture) {
			EXPECT_TRUE(rendered_stage(fixture->extension)) << row.fixture << ": its stage fails by its execution model";
		}
		EXPECT_TRUE(std::string(row.option) == "-hlsl" || std::string(row.option) == "-hlslbc") << row.option;
	}
	for (const char *name : other_stage_fixtures) EXPECT_NE(fixture_named(name), nullptr) << name;
}

TEST(HLSLFixtures, TextsPassTheCheckersAndTheRoundTripOrFailAsListed) {
	if (!have_checkers()) GTEST_SKIP() << "glslangValidator, spirv-val or glslc is not installed";
	std::vector<Job> jobs;
	for (const Fixture &fixture : fixtures()) {
		bool other = std::find_if(std::begin(other_stage_fixtures), std::end(other_stage_fixtures),
						 [&](const char *name) { return fixture.name == name; }) != std::end(other_stage_fixtures);
		if (!rendered_stage(fixture.extension) && !other) continue;
		for (const Mode &mode : modes) {
			Job job;
			job.fixture = &fixture;
			job.mode = &mode;
			jobs.push_back(job);
		}
	}
	ASSERT_GT(jobs.size(), 50u);
	std::map<std::string, std::string> reference_errors;
	run_jobs(jobs, reference_errors);
	for (const auto &error : reference_errors) ADD_FAILURE() << error.first << ": the reference compiler fails:\n" << error.second;
	for (const Job &job : jobs) {
		if (reference_errors.count(job.fixture->name)) continue;
		judge(job, expected_failure(job.fixture->name, job.mode->option));
	}
}

// Binding offsets from the command line move each kind's registers, and the
// round trip expects them moved: a fixture with every register letter in
// both modes, and one with two sets in DXIL.
TEST(HLSLFixtures, BindingOffsetsMoveTheRegisters) {
	if (!have_checkers()) GTEST_SKIP() << "glslangValidator, spirv-val or glslc is not installed";
	using Kind = Vexa::BindingOffsets;
	struct Row {
		const char *fixture;
		const char *option;
		std::vector<std::pair<Kind::Kind, int16_t>> offsets;
	};
	const Row rows[] = {
		{"storage_images.comp", "-hlsl", {{Kind::Surface, 3}, {Kind::Uniform, 2}}},
		{"storage_images.comp", "-hlslbc", {{Kind::Surface, 5}}},
		{"textures_shadow.frag", "-hlsl", {{Kind::Texture, 4}, {Kind::Sampler, 2}}},
		{"textures_shadow.frag", "-hlslbc", {{Kind::Texture, 1}, {Kind::Sampler, 7}}},
		{"descriptor_sets.frag", "-hlsl", {{Kind::Uniform, 1}, {Kind::Texture, 3}, {Kind::Sampler, 5}}},
	};
	static const char *const words[] = {"-sampler", "-texture", "-surface", "-uniform", "-storage", "-tracing", "-texel"};
	std::vector<Job> jobs;
	for (const Row &row : rows) {
		Job job;
		job.fixture = fixture_named(row.fixture);
		ASSERT_NE(job.fixture, nullptr) << row.fixture;
		for (const Mode &mode : modes) {
			if (row.option == std::string(mode.option)) job.mode = &mode;
		}
		for (const auto &offset : row.offsets) {
			job.offsets.offsets[offset.first] = offset.second;
			job.arguments.push_back(words[offset.first]);
			job.arguments.push_back(std::to_string(offset.second));
		}
		jobs.push_back(job);
	}
	std::map<std::string, std::string> reference_errors;
	run_jobs(jobs, reference_errors);
	for (const auto &error : reference_errors) ADD_FAILURE() << error.first << ": the reference compiler fails:\n" << error.second;
	for (const Job &job : jobs) {
		if (reference_errors.count(job.fixture->name)) continue;
		judge(job, nullptr);
	}
}

// A module of GLSL and a text in HLSL that says the same, and single edits
// of the text, each of which the round trip must catch with the line given
// ("" for an edit it must let pass). Every edited text is one the checkers
// take: the round trip sees what compiling alone does not.
struct Pair {
	const char *stage;
	const char *glsl;
	const char *hlsl;
};

const Pair pairs[] = {
	{"frag",
		"#version 450\nlayout(location = 0) flat in float f;\nlayout(location = 1) noperspective centroid in vec2 uv;\n"
		"layout(location = 0) out vec4 color;\n"
		"layout(set = 1, binding = 2) uniform U { vec3 a; float b; mat3 m; } u;\n"
		"layout(set = 0, binding = 1) uniform texture2D t;\nlayout(set = 0, binding = 2) uniform sampler s;\n"
		"void main() { color = texture(sampler2D(t, s), uv) * f + vec4(u.m * u.a, u.b); }\n",
		"cbuffer U : register(b2, space1) {\n"
		"\tfloat3 u_a : packoffset(c0);\n\tfloat u_b : packoffset(c0.w);\n\trow_major float3x3 u_m : packoffset(c1);\n};\n"
		"Texture2D<float4> t : register(t1, space0);\nSamplerState s : register(s2, space0);\n"
		"static float4 stray = 0;\n"
		"struct ShaderIn {\n\t[[vk::location(0)]] nointerpolation float f : TEXCOORD0;\n"
		"\t[[vk::location(1)]] noperspective centroid float2 uv : TEXCOORD1;\n};\n"
		"float4 main(ShaderIn i) : SV_Target0 {\n\treturn stray + t.Sample(s, i.uv) * i.f + float4(mul(u_a, u_m), u_b);\n}\n"},
	{"comp",
		"#version 450\nlayout(local_size_x = 8, local_size_y = 2) in;\nlayout(set = 0, binding = 3, rgba8) uniform writeonly image2D img;\n"
		"void main() { imageStore(img, ivec2(gl_GlobalInvocationID.xy), vec4(1.0)); }\n",
		"RWTexture2D<float4> img : register(u3, space0);\n[numthreads(8, 2, 1)]\nvoid main(uint3 id : SV_DispatchThreadID) { img[id.xy] = 1.0; }\n"},
	{"frag",
		"#version 450\nlayout(location = 0) out vec4 color;\nlayout(push_constant) uniform P { vec4 c; float k; } p;\n"
		"void main() { color = p.c * p.k; }\n",
		"cbuffer P : register(b0) { float4 p_c : packoffset(c0); float p_k : packoffset(c1); };\n"
		"float4 main() : SV_Target0 { return p_c * p_k; }\n"},
	// without locations of its own, the front end numbers the members in order
	{"frag",
		"#version 450\nlayout(location = 0) in vec4 a;\nlayout(location = 1) in vec2 arr[2];\nlayout(location = 3) centroid in vec3 c;\n"
		"layout(location = 0) out vec4 color;\nvoid main() { color = a + vec4(arr[0], arr[1]) + c.xyzz; }\n",
		"struct ShaderIn { float4 a : TEXCOORD0; float2 arr[2] : TEXCOORD1; centroid float3 c : TEXCOORD3; };\n"
		"float4 main(ShaderIn i) : SV_Target0 { return i.a + float4(i.arr[0], i.arr[1]) + i.c.xyzz; }\n"},
	// a block and a structure come apart into their members: b at its own
	// location, the structure's Centroid on each of its members
	{"frag",
		"#version 450\nlayout(location = 0) in Data { vec4 a; layout(location = 3) noperspective vec2 b; flat ivec2 n; } d;\n"
		"struct S { vec2 x; float y; };\nlayout(location = 1) centroid in S s;\nlayout(location = 0) out vec4 color;\n"
		"void main() { color = d.a + vec4(d.b, vec2(d.n)) + vec4(s.x, s.y, 0.0); }\n",
		"struct ShaderIn {\n\tfloat4 a : TEXCOORD0;\n\tcentroid float2 x : TEXCOORD1;\n\tcentroid float y : TEXCOORD2;\n"
		"\tnoperspective float2 b : TEXCOORD3;\n\tnointerpolation int2 n : TEXCOORD4;\n};\n"
		"float4 main(ShaderIn i) : SV_Target0 { return i.a + float4(i.b, float2(i.n)) + float4(i.x, i.y, 0.0); }\n"},
};

struct Edit {
	const char *name;
	size_t pair;
	const char *from; // "" for the text as it is
	const char *to;
	bool dxil;
	const char *difference; // a line the round trip must say, "" for none
	std::vector<std::pair<Vexa::BindingOffsets::Kind, int16_t>> offsets = {};
};

const Edit edits[] = {
	{"Same", 0, "", "", true, ""},
	{"SameInDXBCWithoutSpaces", 0, "register(b2, space1)", "register(b2)", false, ""},
	{"SpaceOfSet", 0, "register(b2, space1)", "register(b2, space0)", true, "'u' (set 1, binding 2): not on b2 space1 in the text's module"},
	{"RegisterNumber", 0, "register(t1, space0)", "register(t3, space0)", true, "'t' (set 0, binding 1): not on t1 space0"},
	{"MemberOffset", 0, "packoffset(c1)", "packoffset(c2)", true, "'u'.m: Offset 16, 32 in the text's module"},
	{"Majorness", 0, "row_major float3x3", "column_major float3x3", true, "'u'.m: ColMajor, RowMajor in the text's module"},
	{"MemberType", 0, "float u_b", "int u_b", true, "'u'.b: type float32, int32 in the text's module"},
	{"Centroid", 0, "noperspective centroid float2", "noperspective float2", true, "input 'uv' at location 1: Centroid, no Centroid"},
	{"FlatFloat", 0, "nointerpolation float f", "float f", true, "input 'f' at location 0: Flat, no Flat in the text's module"},
	{"Location", 0, "vk::location(1)", "vk::location(2)", true, "input 'uv' at location 1: not in the text's module"},
	{"InputType", 0, "float2 uv", "float3 uv", true, "input 'uv' at location 1: type float32x2, float32x3"},
	{"GlobalNotStatic", 0, "static float4 stray = 0;", "float4 stray;", true, "is no resource of the module"},
	{"Same", 1, "", "", true, ""},
	{"WorkgroupSize", 1, "numthreads(8, 2, 1)", "numthreads(8, 1, 1)", false, "LocalSize 8 2 1, 8 1 1 in the text's module"},
	{"SurfaceOffset", 1, "register(u3, space0)", "register(u5, space3)", true, "", {{Vexa::BindingOffsets::Surface, 2}, {Vexa::BindingOffsets::Space, 3}}},
	{"SurfaceOffsetMissed", 1, "", "", true, "'img' (set 0, binding 3): not on u5 space0", {{Vexa::BindingOffsets::Surface, 2}}},
	{"Same", 2, "", "", false, ""},
	{"PushConstantOffset", 2, "packoffset(c1)", "packoffset(c1.y)", false, "push constants 'p'.k: Offset 16, 20 in the text's module"},
	{"Same", 3, "", "", true, ""},
	{"ArrayInterpolation", 3, "float2 arr[2]", "centroid float2 arr[2]", true, "input 'arr' at location 1: no Centroid, Centroid in the text's module"},
	{"Same", 4, "", "", true, ""},
	{"StructureInterpolation", 4, "centroid float y", "float y", true, "input 's.y' at location 2: Centroid, no Centroid in the text's module"},
	{"MemberInterpolation", 4, "noperspective float2 b", "float2 b", false, "input 'd.b' at location 3: NoPerspective, no NoPerspective"},
	{"MemberType", 4, "float4 a", "int4 a", true, "input 'd.a' at location 0: type float32x4, int32x4 in the text's module"},
};

TEST(HLSLRoundTrip, CatchesEveryEditOfACorrectText) {
	if (!have_checkers()) GTEST_SKIP() << "glslangValidator, spirv-val or glslc is not installed";
	std::vector<std::vector<uint32_t>> originals(sizeof(pairs) / sizeof(pairs[0]));
	parallel_for(originals.size(), [&](size_t i) {
		originals[i] = test_tools::reference_module_of(pairs[i].glsl, pairs[i].stage, "-V --target-env vulkan1.0");
	});
	for (size_t i = 0; i < originals.size(); i++) ASSERT_FALSE(originals[i].empty()) << pairs[i].glsl;
	const size_t count = sizeof(edits) / sizeof(edits[0]);
	std::vector<std::string> texts(count), differences(count);
	std::vector<Checked> checked(count);
	for (size_t e = 0; e < count; e++) {
		texts[e] = pairs[edits[e].pair].hlsl;
		std::string from = edits[e].from;
		if (from.empty()) continue;
		size_t at = texts[e].find(from);
		ASSERT_NE(at, std::string::npos) << edits[e].name << ": no " << from;
		texts[e].replace(at, from.size(), edits[e].to);
	}
	parallel_for(count, [&](size_t e) {
		checked[e] = check_hlsl(texts[e], pairs[edits[e].pair].stage, edits[e].dxil);
		Vexa::BindingOffsets offsets;
		for (const auto &offset : edits[e].offsets) offsets.offsets[offset.first] = offset.second;
		if (checked[e].complaint.empty()) differences[e] = round_trip(originals[edits[e].pair], checked[e].back, edits[e].dxil, offsets);
	});
	for (size_t e = 0; e < count; e++) {
		SCOPED_TRACE(testing::Message() << edits[e].name << " of pair " << edits[e].pair);
		ASSERT_EQ(checked[e].complaint, "") << texts[e];
		std::string expected = edits[e].difference;
		if (expected.empty()) {
			EXPECT_EQ(differences[e], "") << texts[e];
		} else {
			EXPECT_NE(differences[e].find(expected), std::string::npos) << "expected \"" << expected << "\" in:\n" << differences[e] << texts[e];
		}
	}
}

} // namespace
