// The GLSL backend over the shared fixtures: each fixture's reference module
// goes through -glsl (GL 4.50) and -glsles (ES 3.20) as a user would run them.
// A text the program writes must be one the reference compiler takes for that
// target (it reads the version line), must begin with the target's version
// line, and must list its extensions sorted and each once. A rendering that
// fails must name what the target cannot express, and must be one listed
// below with its reason; the stages GL has not fail by their execution model.
// A listed rendering that succeeds now fails the test too, so that its row
// goes.
#include "backends/backend_fixtures.h"
#include "shader/ShaderSpirvNumbers.h"
#include "shader/backends/ShaderSpirvGLSL.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <set>

namespace glsl_backend_test {

using namespace backend_test;

// One target of the GLSL backend: the option that selects it, the line its text must begin with,
// and whether it is ES, which decides whether the two precision lines must appear exactly once or
// not at all.
struct Format {
	const char *option;
	const char *version_line;
	bool es;
};

// Each fixture is rendered once per row, in this order; written_formats points back into this
// array so that a complaint can name its option.
const Format formats[] = {
	{"-glsl", "#version 450 core\n", false},
	{"-glsles", "#version 320 es\n", true},
};

// the stages that neither GL nor ES has
const char *const missing_stages[] = {"task", "mesh", "rgen", "rmiss", "rchit", "rahit", "rint", "rcall"};

// The renderings that fail, each with the error it names and why.
struct Expected {
	// The fixture's full name with its stage extension, as fixtures() lists it (for example
	// "clip_cull.vert"); ExpectationsNameFixturesAndFormats checks that each row names one that
	// exists.
	const char *fixture;
	const char *option;
	// A part of the failure's stderr, matched with find, so the message may carry more text around
	// it.
	const char *error;
	const char *reason;
};

// expected_failure returns the first row that matches a fixture and option, so only one row per
// pair is ever consulted.
const Expected expected_failures[] = {
	{"clip_cull.vert", "-glsles", "unknown capability ClipDistance", "ES 3.20 has no clip or cull distances"},
	{"push_constants.frag", "-glsl", "unknown MatrixStride 8 of rotate",
		"the push constants' std430 mat2 (stride 8, vec4 at 16) has no layout of a GL uniform block"},
	{"push_constants.frag", "-glsles", "unknown MatrixStride 8 of rotate",
		"the push constants' std430 mat2 (stride 8, vec4 at 16) has no layout of an ES uniform block"},
	{"storage_images.comp", "-glsles", "unknown access of image layers that is read and written",
		"ES reads and writes one image only in the r32 formats; layers is rgba16f"},
	{"textures_separate.frag", "-glsl", "unknown second sampler (binding 0) of texture albedo at binding 0",
		"sample_both combines the texture passed to it with two samplers, and a GL texture unit has one"},
	{"textures_separate.frag", "-glsles", "unknown second sampler (binding 0) of texture albedo at binding 0",
		"sample_both combines the texture passed to it with two samplers, and an ES texture unit has one"},
	{"types_16bit.comp", "-glsles", "unknown capability Float16", "ES has no 16-bit types"},
	{"types_64bit.comp", "-glsles", "unknown capability Float64", "ES has no doubles (nor 64-bit integers)"},
};

// Linear search; nullptr means the pair is not listed, which RendersCheckedTextOrFailsAsListed
// treats as "must render" unless the stage is missing.
const Expected *expected_failure(const std::string &fixture, const std::string &option) {
	for (const Expected &row : expected_failures) {
		if (fixture == row.fixture && option == row.option) return &row;
	}
	return nullptr;
}

// Compares the whole extension, so only an exact stage name such as "rgen" counts.
bool missing_stage(const std::string &extension) {
	for (const char *stage : missing_stages) {
		if (extension == stage) return true;
	}
	return false;
}

// A function-local static, so list_fixtures runs once, on first use; INSTANTIATE_TEST_SUITE_P
// calls this at registration, before any test runs, and the tests share the same list.
const std::vector<Fixture> &fixtures() {
	static const std::vector<Fixture> list = list_fixtures();
	return list;
}

bool have_tools() {
	return have_tool("glslangValidator");
}

// the "#extension" lines of a text, in order
std::vector<std::string> extension_lines(const std::string &text) {
	std::vector<std::string> ret;
	std::istringstream lines(text);
	std::string line;
	while (std::getline(lines, line)) {
		// compare returns 0 only when the line begins with "#extension " including the space; a
		// shorter line compares unequal rather than reading past its end.
		if (line.compare(0, 11, "#extension ") == 0) ret.push_back(line);
	}
	return ret;
}

size_t count_of(const std::string &text, const std::string &part) {
	size_t ret = 0;
	// Searching again from just past each match counts non-overlapping occurrences: "aaaa" with
	// "aa" gives 2, not 3.
	for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ret++;
	return ret;
}

TEST(GLSLBackend, ExpectationsNameFixturesAndFormats) {
	std::set<std::string> names;
	for (const Fixture &fixture : fixtures()) names.insert(fixture.name);
	for (const Expected &row : expected_failures) {
		EXPECT_TRUE(names.count(row.fixture)) << "expected failure of a missing fixture " << row.fixture;
		EXPECT_TRUE(std::string(row.option) == "-glsl" || std::string(row.option) == "-glsles") << row.option;
		// rfind returns npos for a name without a dot; npos + 1 wraps to 0, so such a name is
		// compared whole.
		size_t dot = std::string(row.fixture).rfind('.');
		EXPECT_FALSE(missing_stage(std::string(row.fixture).substr(dot + 1))) << row.fixture << ": its stage fails by its execution model";
	}
}

// What each target does with a declared capability: an "#extension" line
// the text must have, an "unknown capability" error that must be the only
// one, or nothing (the text has no extension line).
TEST(GLSLBackend, CapabilitiesTakeExtensionsOrFail) {
	using namespace Vexa::Spirv;
	// The expected outcome on each target: an empty string means no extension line, a string
	// starting with "unknown " means the rendering must fail with exactly that error, and anything
	// else is the exact extension lines the text must have.
	struct Case {
		uint32_t capability;
		const char *gl;
		const char *es;
	} cases[] = {
		{CapabilityFloat16, "#extension GL_AMD_gpu_shader_half_float : enable\n", "unknown capability Float16"},
		{CapabilitySampleRateShading, "#extension GL_ARB_sample_shading : enable\n", "#extension GL_OES_sample_variables : enable\n"},
		{CapabilitySampledCubeArray, "", "#extension GL_OES_texture_cube_map_array : enable\n"},
		{CapabilityGroupNonUniform, "#extension GL_KHR_shader_subgroup_basic : enable\n", "#extension GL_KHR_shader_subgroup_basic : enable\n"},
		{CapabilityInt8, "unknown capability Int8", "unknown capability Int8"},
		{CapabilityStorageBuffer16BitAccess, "", "unknown capability StorageBuffer16BitAccess"},
		{CapabilityShaderViewportIndexLayer, "", "unknown capability ShaderViewportIndexLayerEXT"},
		{CapabilityInt64Image, "unknown capability Int64ImageEXT", "unknown capability Int64ImageEXT"},
		{CapabilityGroupNonUniformRotate, "unknown capability GroupNonUniformRotateKHR", "unknown capability GroupNonUniformRotateKHR"},
	};
	for (const Case &c : cases) {
		for (bool es : {false, true}) {
			SCOPED_TRACE(testing::Message() << "capability " << c.capability << (es ? " on ES" : " on GL"));
			const std::string expected = es ? c.es : c.gl;
			Vexa::ShaderSpirvGLSL glsl(es ? 0 : 45, es ? 32 : 0);
			Vexa::String text;
			LogCapture capture;
			// Because of &&, get_source runs only after load succeeds, and ok is false when either
			// fails.
			bool ok = glsl.load(spirv_test::to_array(spirv_test::compute_declaring({CapabilityShader, c.capability}))) && glsl.get_source(text);
			if (expected.compare(0, 8, "unknown ") == 0) {
				EXPECT_FALSE(ok);
				// The capture must hold exactly this one line, so any other error logged before it
				// fails the case too.
				EXPECT_EQ(capture.errors, "ShaderSpirvGLSL::get_source(): " + expected + "\n");
				continue;
			}
			ASSERT_TRUE(ok) << capture.errors;
			std::istringstream lines(text.get());
			std::string line, extensions;
			while (std::getline(lines, line)) {
				// Here the prefix has no trailing space, unlike extension_lines; the collected
				// lines are compared in order, with their newlines.
				if (line.compare(0, 10, "#extension") == 0) extensions += line + "\n";
			}
			EXPECT_EQ(extensions, expected) << text.get();
		}
	}
}

class GLSLFixtures : public testing::TestWithParam<Fixture> {};

TEST_P(GLSLFixtures, RendersCheckedTextOrFailsAsListed) {
	if (!have_tools()) GTEST_SKIP() << "glslangValidator is not installed";
	const Fixture &fixture = GetParam();
	std::string module = temp_path(fixture.name + ".spv");
	std::string errors = compile_reference(fixture, module);
	ASSERT_EQ(errors, "") << fixture.env;

	std::vector<std::pair<std::string, std::string>> written;
	std::vector<const Format *> written_formats;
	for (const Format &format : formats) {
		SCOPED_TRACE(format.option);
		// The fixture's own option selects its stage for the program, and format.option selects
		// the target.
		Rendering rendering = render_module(fixture.option, module, format.option);
		const Expected *expected = expected_failure(fixture.name, format.option);
		if (rendering.status == 0) {
			EXPECT_TRUE(rendering.written);
			// A rendering that succeeds must be neither listed nor of a stage GL has not;
			// otherwise its row or stage entry is stale.
			EXPECT_TRUE(expected == nullptr && !missing_stage(fixture.extension))
				<< "renders now: remove its row of the expected failures (" << (expected ? expected->reason : "a stage GL has not") << ")";
			EXPECT_EQ(rendering.text.compare(0, strlen(format.version_line), format.version_line), 0) << rendering.text.substr(0, 200);
			// ES text must declare both precisions exactly once; GL text must have none, and the
			// next check rules out any other precision line.
			EXPECT_EQ(count_of(rendering.text, "precision highp float;\nprecision highp int;\n"), format.es ? 1u : 0u);
			if (!format.es) {
				EXPECT_EQ(rendering.text.find("precision "), std::string::npos);
			}
			std::vector<std::string> extensions = extension_lines(rendering.text);
			std::set<std::string> unique(extensions.begin(), extensions.end());
			// Sorting compares whole lines, so the order is that of the extension names after the
			// shared "#extension " prefix.
			EXPECT_TRUE(std::is_sorted(extensions.begin(), extensions.end()) && unique.size() == extensions.size())
				<< "extension lines not sorted or not unique:\n" << rendering.text.substr(0, 1000);
			// The file name joins fixture, option and extension, for example "clip_cull.vert" +
			// "-glsl" + ".vert", so the two targets' texts never share a name and each ends with
			// the stage extension.
			written.push_back({fixture.name + std::string(format.option) + "." + fixture.extension, rendering.text});
			written_formats.push_back(&format);
			continue;
		}
		EXPECT_EQ(rendering.status, 1) << rendering.err;
		EXPECT_FALSE(rendering.written) << "a failed rendering left its output file";
		std::string error = named_error(rendering.err);
		EXPECT_NE(error, "") << "no named error:\n" << rendering.err;
		// A stage GL has not must fail by its execution model, whatever the table says; the sanity
		// test keeps such stages out of the table.
		if (missing_stage(fixture.extension)) {
			EXPECT_NE(rendering.err.find("unknown execution model"), std::string::npos) << rendering.err;
		} else if (expected == nullptr) {
			ADD_FAILURE() << "fails, and is not an expected failure:\n" << rendering.err;
		} else {
			EXPECT_NE(rendering.err.find(expected->error), std::string::npos) << "expected \"" << expected->error << "\" (" << expected->reason << "):\n" << rendering.err;
		}
	}
	// The reference module is no longer needed: the texts to check are held in written.
	std::remove(module.c_str());

	if (written.empty()) return;
	// One checker run for all of this fixture's written texts; complaints[i] belongs to written[i]
	// and written_formats[i].
	std::vector<std::string> complaints = check_texts(glsl_checker(fixture.extension), written);
	for (size_t i = 0; i < written.size(); i++) {
		EXPECT_EQ(complaints[i], "") << written_formats[i]->option << ": the reference compiler rejects the text:\n" << written[i].second.substr(0, 4000);
	}
}

// Parameter names may only hold letters, digits and underscores, so every other character becomes
// '_': "clip_cull.vert" gives "clip_cull_vert".
std::string test_name(const testing::TestParamInfo<Fixture> &info) {
	std::string ret = info.param.name;
	for (char &c : ret) {
		if (!isalnum(static_cast<unsigned char>(c))) c = '_';
	}
	return ret;
}

INSTANTIATE_TEST_SUITE_P(Backends, GLSLFixtures, testing::ValuesIn(fixtures()), test_name);

} // namespace glsl_backend_test
