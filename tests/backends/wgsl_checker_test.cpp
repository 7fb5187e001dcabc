// The WGSL checker (backends/wgsl_fixtures.h and support/wgsl_check.mjs) on
// hand-written texts: it must refuse what the implementation refuses, take
// what it takes, and make pipelines that fit each entry point, since a
// vertex format, a color target or an interpolation of its own choosing that
// does not fit would refuse good texts.
#include "backends/wgsl_fixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wgsl_checker_test {

using wgsl_test::check_wgsl;

struct Row {
	const char *name;
	const char *text;
	// a piece of the complaint, or nullptr when the text must pass: of the
	// module alone, and with a pipeline of each entry point
	const char *module_says;
	const char *pipeline_says;
};

const Row rows[] = {
	{"compute with a storage buffer",
		"struct Data { values : array<u32> }\n"
		"@group(0) @binding(0) var<storage, read_write> data : Data;\n"
		"@compute @workgroup_size(64) fn main(@builtin(global_invocation_id) id : vec3u) {\n"
		"\tdata.values[id.x] = data.values[id.x] * 2u;\n"
		"}\n",
		nullptr, nullptr},
	// the vertex stage's attributes take the kind of their input: a vec4i
	// read from a float32x4 attribute would be refused
	{"vertex and fragment",
		"struct VOut { @builtin(position) pos : vec4f, @location(0) color : vec3f, @location(1) @interpolate(flat) index : u32 }\n"
		"@vertex fn vs(@location(0) p : vec2f, @location(1) c : vec3f, @location(2) k : vec4i) -> VOut {\n"
		"\treturn VOut(vec4f(p, 0.0, 1.0), c, u32(k.x));\n"
		"}\n"
		"@fragment fn fs(v : VOut) -> @location(0) vec4f { return vec4f(v.color, f32(v.index)); }\n",
		nullptr, nullptr},
	{"type error",
		"@compute @workgroup_size(1) fn main() {\n"
		"\tvar x : f32 = 1;\n"
		"\tlet y : i32 = x;\n"
		"}\n",
		":3:6: cannot initialize 'let' of type 'i32' with value of type 'f32'", ":3:6: cannot initialize"},
	{"pragma line", "#pragma group_size(8, 1, 1)\n@compute @workgroup_size(8, 1, 1) fn main() {}\n", nullptr, nullptr},
	// the pragma's line stays, blank: messages keep the lines of the text
	{"error after a pragma line",
		"#pragma group_size(8, 1, 1)\n"
		"@compute @workgroup_size(8) fn main() {\n"
		"\tlet y : i32 = 1.5;\n"
		"}\n",
		":3:16: cannot convert value of type 'abstract-float' to type 'i32'", ":3:16:"},
	{"indented pragma", " #pragma group_size(8, 1, 1)\n@compute @workgroup_size(8) fn main() {}\n", ":1:2: invalid character found",
		"invalid character found"},
	{"bind group past the limit",
		"@group(4) @binding(0) var<uniform> u : vec4f;\n"
		"@compute @workgroup_size(1) fn main() { _ = u; }\n",
		nullptr, "exceeds maxBindGroups"},
	{"workgroup past the limit", "@compute @workgroup_size(1024) fn main() {}\n", nullptr,
		"workgroup_size(1024, 1, 1) that exceeds the maximum allowed (256, 256, 64)"},
	{"integer color", "@fragment fn main() -> @location(0) i32 { return 1; }\n", nullptr, nullptr},
	// targets 0 (float), 1 (none) and 2 (vec2i), and the depth
	{"colors apart and depth",
		"struct FOut { @location(0) c : vec4f, @location(2) i : vec2i, @builtin(frag_depth) d : f32 }\n"
		"@fragment fn main() -> FOut { return FOut(vec4f(1.0), vec2i(1), 0.5); }\n",
		nullptr, nullptr},
	// the stage in front interpolates as the inputs say, sampling too
	{"interpolated inputs",
		"enable f16;\n"
		"@fragment fn main(@location(2) @interpolate(linear, centroid) a : f32, @location(0) @interpolate(flat, either) b : vec2u,\n"
		"\t\t@location(1) h : vec4<f16>) -> @location(1) vec2u {\n"
		"\treturn b + u32(a) + u32(h.x);\n"
		"}\n",
		nullptr, nullptr},
	{"no color", "@fragment fn main() { discard; }\n", nullptr, nullptr},
	{"f16 and subgroups",
		"enable f16;\n"
		"enable subgroups;\n"
		"@group(0) @binding(0) var<storage, read_write> out : array<f16>;\n"
		"@compute @workgroup_size(32) fn main(@builtin(local_invocation_index) i : u32) { out[i] = subgroupAdd(f16(i)); }\n",
		nullptr, nullptr},
	{"no entry point", "fn f() -> i32 { return 1; }\n", nullptr, "no entry point"},
};

// Each row in one batch per mode: a text the checker takes has no complaint,
// one it refuses has the expected piece, under its own name.
TEST(WGSLChecker, HandWrittenTextsPassOrFailAsListed) {
	if (!wgsl_test::have_wgsl_checker()) GTEST_SKIP() << "WGSL checker: " << wgsl_test::wgsl_checker_absence();
	std::vector<std::string> texts;
	for (const Row &row : rows) texts.push_back(row.text);
	for (bool pipeline : {false, true}) {
		std::vector<std::string> complaints = check_wgsl(texts, pipeline);
		ASSERT_EQ(complaints.size(), texts.size());
		for (size_t i = 0; i < texts.size(); i++) {
			SCOPED_TRACE(std::string(rows[i].name) + (pipeline ? ", pipeline" : ", module"));
			const char *says = pipeline ? rows[i].pipeline_says : rows[i].module_says;
			if (says == nullptr) {
				EXPECT_EQ(complaints[i], "");
				continue;
			}
			EXPECT_NE(complaints[i].find(says), std::string::npos) << complaints[i];
			EXPECT_EQ(complaints[i].compare(0, 7, "ERROR: "), 0) << complaints[i];
			EXPECT_NE(complaints[i].find("text" + std::to_string(i) + ".wgsl"), std::string::npos) << complaints[i];
		}
	}
}

} // namespace wgsl_checker_test
