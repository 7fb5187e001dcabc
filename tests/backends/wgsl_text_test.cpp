// The texts of the WGSL output that are fixed by design: the names WGSL keeps
// for itself, the forms of constants, the helpers that stand in for
// functions of another shape, the "#pragma" lines of metadata, the built-ins
// of a fragment's output, barriers, atomics, switches, and the errors that
// name what WGSL or WebGPU's limits cannot take. Each row is a tiny shader
// made into a module at test time (by the reference compiler, by spirv-as, or
// by this project's own compiler where its module has an instruction the
// reference compiler does not make), rendered with -wgsl as the command line
// does, and pieces of its text are pinned. A text that is written must also
// be taken by the WebGPU implementation with a pipeline of its entry point
// (wgsl_fixtures.h), so that a pinned piece is never a wrong text; the texts
// of a table go to one run of the checker.
#include "backends/backend_fixtures.h"
#include "backends/wgsl_fixtures.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace wgsl_text_test {

using namespace backend_test;
using test_tools::TempFile;

// A shader and what -wgsl makes of it. `has` is either pieces of the text
// or, alone, the error the rendering fails with (it starts with "unknown ").
struct Row {
	const char *name;
	const char *stage; // the stage's file extension
	// GLSL for the reference compiler, or SPIR-V assembly when it starts
	// with "OpCapability"
	std::string source;
	std::vector<std::string> has;
	// pieces that stand exactly once
	std::vector<std::string> once = {};
	// pieces that must not stand, and names that must not stand as words
	std::vector<std::string> lacks = {};
	std::vector<std::string> lacks_words = {};
	// pieces that stand in this order
	std::vector<std::string> ordered = {};
	// the end of the text
	std::string ends = "";
	// GLSL through this project's compiler instead of the reference one
	bool own_compiler = false;
	const char *env = "vulkan1.0";
};

bool is_error(const std::vector<std::string> &list) {
	return list.size() == 1 && list[0].compare(0, 8, "unknown ") == 0;
}

size_t count_of(const std::string &text, const std::string &part) {
	size_t ret = 0;
	for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ret++;
	return ret;
}

bool ends_with(const std::string &text, const std::string &end) {
	return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool have_tools() {
	return have_tool("glslangValidator") && have_tool("spirv-as") && have_tool("spirv-val");
}

// Makes the modules of the rows, renders each, checks every written text in
// one run of the checker and judges the rows.
void run_table(const std::vector<Row> &rows) {
	std::vector<Rendering> renderings(rows.size());
	std::vector<std::string> logs(rows.size());
	parallel_for(rows.size(), [&](size_t i) {
		const Row &row = rows[i];
		if (row.own_compiler) {
			TempFile source(std::string("source.") + row.stage);
			std::ofstream(source.path) << row.source;
			renderings[i] = render_module(stage_option(row.stage), source.path, "-wgsl");
			return;
		}
		std::vector<uint32_t> words;
		if (row.source.compare(0, 12, "OpCapability") == 0) {
			words = test_tools::assemble(row.source, row.env);
			logs[i] = words.empty() ? std::string("spirv-as fails") : spirv_val(words, row.env);
		} else {
			words = test_tools::reference_module_of(row.source, row.stage, "-V --target-env " + std::string(row.env), &logs[i]);
		}
		if (words.empty() || !logs[i].empty()) return;
		TempFile module("module.spv");
		spirv_test::write_words(module.path, words);
		renderings[i] = render_module(stage_option(row.stage), module.path, "-wgsl");
	});

	std::vector<std::string> texts;
	std::vector<size_t> text_of(rows.size(), rows.size());
	for (size_t i = 0; i < rows.size(); i++) {
		if (renderings[i].status != 0 || !renderings[i].written) continue;
		text_of[i] = texts.size();
		texts.push_back(renderings[i].text);
	}
	const bool checked = wgsl_test::have_wgsl_checker();
	std::vector<std::string> complaints = checked ? wgsl_test::check_wgsl(texts, true) : std::vector<std::string>(texts.size());
	ASSERT_EQ(complaints.size(), texts.size());

	for (size_t i = 0; i < rows.size(); i++) {
		const Row &row = rows[i];
		const Rendering &r = renderings[i];
		SCOPED_TRACE(row.name);
		if (!logs[i].empty()) {
			ADD_FAILURE() << "no module:\n" << logs[i];
			continue;
		}
		if (is_error(row.has)) {
			EXPECT_EQ(r.status, 1) << r.text;
			EXPECT_FALSE(r.written) << "a failed rendering left its output file";
			EXPECT_NE(named_error(r.err).find(row.has[0]), std::string::npos) << "expected \"" << row.has[0] << "\" first:\n" << r.err;
			continue;
		}
		if (r.status != 0 || !r.written) {
			ADD_FAILURE() << "exit " << r.status << (r.written ? "" : ", no text") << ":\n" << r.err;
			continue;
		}
		for (const std::string &part : row.has) EXPECT_NE(r.text.find(part), std::string::npos) << "no\n" << part << "\nin\n" << r.text;
		for (const std::string &part : row.once) EXPECT_EQ(count_of(r.text, part), 1u) << part << "\nin\n" << r.text;
		for (const std::string &part : row.lacks) EXPECT_EQ(r.text.find(part), std::string::npos) << part << "\nin\n" << r.text;
		for (const std::string &word : row.lacks_words) {
			EXPECT_FALSE(std::regex_search(r.text, std::regex("\\b" + word + "\\b"))) << "the name " << word << " stands in\n" << r.text;
		}
		size_t at = 0;
		for (const std::string &part : row.ordered) {
			size_t found = r.text.find(part, at);
			EXPECT_NE(found, std::string::npos) << "no\n" << part << "\nafter the pieces before it in\n" << r.text;
			if (found == std::string::npos) break;
			at = found + part.size();
		}
		if (!row.ends.empty()) {
			EXPECT_TRUE(ends_with(r.text, row.ends)) << "the text does not end with\n" << row.ends << "\n" << r.text;
		}
		EXPECT_EQ(complaints[text_of[i]], "") << "the checker refuses the text:\n" << r.text;
	}
	if (!checked) GTEST_SKIP() << "the texts went unchecked: " << wgsl_test::wgsl_checker_absence();
}

// the first lines of the compute rows
const char *const compute_head =
	"#version 450\nlayout(local_size_x = 1) in;\n";

// Names of the module that WGSL keeps for itself, as members, parameters,
// locals, a function, inputs and outputs: each is renamed, so that the text
// compiles; a name that merely starts like one is kept.
TEST(WGSLText, ReservedNamesAreRenamed) {
	if (!have_tools()) GTEST_SKIP() << "glslangValidator, spirv-as or spirv-val is not installed";
	const std::vector<Row> rows = {
		{"members, parameters, locals and a function", "comp",
			std::string(compute_head) +
				"layout(set = 0, binding = 0) buffer B { float target; float mod; float types; } b;\n"
				"float select(float self, float type) { return self * type; }\n"
				"void main() {\n"
				"\tfloat of = b.target;\n\tfloat ref = b.mod;\n\tfloat from = of + ref;\n"
				"\tfloat dot = select(from, of);\n\tb.types = dot + from;\n}\n",
			{"\ttypes : f32,\n", "b.types = "}, {}, {}, {"target", "mod", "self", "type", "of", "ref", "from", "dot", "select"}},
		{"inputs and outputs", "frag",
			"#version 450\nlayout(location = 0) in vec2 ref;\nlayout(location = 1) flat in int of;\n"
			"layout(location = 0) out vec4 target;\n"
			"void main() { target = vec4(ref, float(of), 1.0); }\n",
			{"@location(1) @interpolate(flat) "}, {}, {}, {"target", "ref", "of"}},
		// the names of the text's own helpers and of the entry point's
		// structures are taken too
		{"names of the output's own", "frag",
			"#version 450\nlayout(location = 0) in float x;\nlayout(location = 0) out vec4 OUT;\n"
			"float frexp2(float v) { return v * 2.0; }\nfloat wgsl_float_bits(float v) { return v + 1.0; }\n"
			"void main() {\n\tint e;\n\tfloat IN = frexp(x, e);\n"
			"\tfloat ShaderOut = frexp2(IN) + wgsl_float_bits(uintBitsToFloat(0x7f800000u));\n"
			"\tOUT = vec4(IN, float(e), ShaderOut, 0.0);\n}\n",
			{}, {"fn frexp2(", "fn frexp2(x: f32", "fn wgsl_float_bits(", "fn wgsl_float_bits(bits : u32)", "IN : ShaderIn", "var OUT : ShaderOut;",
				"struct ShaderOut "}, {}, {}, {}, "", true},
	};
	run_table(rows);
}

// What the text must not leave as it is: a local of the module that would
// hide the name a block without one is given, a constant operation that
// WGSL would evaluate in its abstract integers rather than in 32 bits, a
// work group size of a specialisation constant, a discard in a function
// that the caller would outlive, a whole load of an array of atomics, a
// constant left shift that WGSL refuses, bools across a subgroup.
TEST(WGSLText, WhatMustNotComputeOtherwise) {
	if (!have_tools()) GTEST_SKIP() << "glslangValidator, spirv-as or spirv-val is not installed";
	const std::vector<Row> rows = {
		{"a block name that a local would hide", "comp",
			std::string(compute_head) + "struct T { int data[4]; };\nlayout(set = 0, binding = 0) buffer B { int data[4]; };\n"
				"void main() { T S; S.data[1] = 5; data[0] = S.data[1] + data[2]; }\n",
			{"var S : T;", ".data[0i] = S.data[1i] + "}, {}, {"S.data[0i]", "S.data[2i]"}},
		// WGSL shifts by u32, also in the compound form
		{"shifts of their own place", "comp",
			std::string(compute_head) + "layout(set = 0, binding = 0) buffer B { int a; uint c; int s; } b;\n"
				"void main() { b.a = b.a << 2; b.c = b.c >> b.s; }\n",
			{"b.a <<= 2u;", "b.c >>= bitcast<u32>(b.s);"}},
		{"signed constants of i32", "comp",
			std::string(compute_head) + "layout(set = 0, binding = 0) buffer B { int r; int x; };\n"
				"void main() { r = x * 3 - 2147483647; }\n",
			{"3i", "2147483647i"}},
		{"a work group size of a specialisation constant", "comp",
			"#version 450\nlayout(local_size_x_id = 0, local_size_y = 2) in;\nlayout(set = 0, binding = 0) buffer B { uvec3 r; };\n"
			"void main() { r = gl_WorkGroupSize; }\n",
			{"@id(0) override ", "@compute @workgroup_size(", "#pragma group_size(1, 2, 1)"}, {}, {"@workgroup_size(1, 2, 1)"}},
		{"a discard in a function", "frag",
			"#version 450\nlayout(location = 0) in float x;\nlayout(location = 0) out vec4 o;\n"
			"void k() { discard; }\nvoid main() { if (x < 0.5) k(); o = vec4(x); }\n",
			{"unknown OpKill outside the entry point"}},
		// a test of NaN that two values read is a temporary, which WGSL
		// writes by the bits as where it is read
		{"a NaN and an infinity test read twice", "frag",
			"#version 450\nlayout(location = 0) in vec4 x;\nlayout(location = 0) out vec4 o;\n"
			"void main() { bool n = isnan(x.w) || isinf(x.y); o = vec4(n ? 1.0 : 0.0); }\n",
			{" : bool = wgsl_isnan_f32(IN.x.w);", "wgsl_isinf_f32(IN.x.y)"}},
		// WGSL would read `b < a, a > 1u` as a template list
		{"comparisons among arguments", "comp",
			"#version 450\n#extension GL_EXT_spirv_intrinsics : require\nlayout(local_size_x = 1) in;\n"
			"spirv_instruction(id = 169) bool pick(bool c, bool t, bool f);\n"
			"layout(set = 0, binding = 0) buffer B { uint a; uint b; uint r; bvec2 v; };\n"
			"void main() { r = pick(a > 0u, b < a, a > 1u) ? 5u : 6u; v = bvec2(b < a, a > 1u); }\n",
			{"select(6u, 5u, select((S.a > 1u), (S.b < S.a), (S.a > 0u)))", "vec2<bool>((S.b < S.a), (S.a > 1u))"}},
		{"a whole array of atomics", "comp",
			std::string(compute_head) + "layout(set = 0, binding = 0) buffer B { int cnt[2]; int o[2]; };\n"
				"void main() { atomicAdd(cnt[0], 1); o = cnt; }\n",
			{"unknown load of a value that holds atomics"}},
		// WGSL refuses a left shift of constants that drops set bits (or
		// turns the sign of an i32), where SPIR-V drops them; a shift of a
		// value read at run time is left as it is
		{"left shifts of constants that drop bits", "comp",
			std::string(compute_head) + "layout(set = 0, binding = 0) buffer B { uint r; int s; uvec2 v; uint x; uint w; };\n"
				"void main() {\n\tr = uint(findMSB(-1)) << 4;\n\ts = findMSB(0x40000000) << 27;\n"
				"\tv = uvec2(findLSB(uvec2(0u, 4u))) << uvec2(8u, 0u);\n\tw = x << 5u;\n}\n",
			{"& 0xfffffffu) << 4u", "& 0x1fu) << 27u)", "& vec2<u32>(0xffffffu, 0xffffffffu)) << ", "S.x << 5u"}, {}, {"0x7ffffffu"}},
		// WGSL's shuffles, broadcasts and quad operations take no bools
		{"bools across a subgroup", "comp",
			"#version 450\n#extension GL_KHR_shader_subgroup_shuffle : require\n"
			"#extension GL_KHR_shader_subgroup_shuffle_relative : require\n#extension GL_KHR_shader_subgroup_quad : require\n"
			"#extension GL_KHR_shader_subgroup_ballot : require\nlayout(local_size_x = 4) in;\n"
			"layout(set = 0, binding = 0) buffer B { uint a[4]; uint r[4]; uvec2 q[4]; };\n"
			"void main() {\n\tuint i = gl_LocalInvocationIndex;\n\tbool b = a[i] > 1u;\n\tbvec2 v = bvec2(b, a[i] > 2u);\n"
			"\tr[i] = uint(subgroupShuffle(b, 1u)) | uint(subgroupShuffleXor(b, 1u)) << 1 | uint(subgroupShuffleUp(b, 1u)) << 2 |\n"
			"\t\tuint(subgroupShuffleDown(b, 1u)) << 3 | uint(subgroupBroadcast(b, 0u)) << 4 | uint(subgroupBroadcastFirst(b)) << 5 |\n"
			"\t\tuint(subgroupShuffle(b, a[i])) << 6 | uint(subgroupQuadBroadcast(b, 1u)) << 7 | uint(subgroupQuadSwapHorizontal(b)) << 8 |\n"
			"\t\tuint(subgroupQuadSwapVertical(b)) << 9 | uint(subgroupQuadSwapDiagonal(b)) << 10;\n"
			"\tq[i] = uvec2(subgroupShuffle(v, 2u)) + uvec2(subgroupQuadSwapDiagonal(v));\n}\n",
			{"bool(subgroupShuffle(u32(", "bool(subgroupShuffleXor(u32(", "bool(subgroupShuffleUp(u32(", "bool(subgroupShuffleDown(u32(",
				"bool(subgroupBroadcast(u32(", "bool(subgroupBroadcastFirst(u32(", "bool(quadBroadcast(u32(", "bool(quadSwapX(u32(",
				"bool(quadSwapY(u32(", "bool(quadSwapDiagonal(u32(", "vec2<bool>(subgroupShuffle(vec2<u32>(",
				"vec2<bool>(quadSwapDiagonal(vec2<u32>("},
			{}, {}, {}, {}, "", false, "vulkan1.1"},
		// NMin and NMax tell a NaN by the bits of a 32-bit float; WGSL's
		// bitcast gives none of a 16-bit float
		{"a NaN-aware minimum of 16-bit floats", "comp",
			"OpCapability Shader\nOpCapability Float16\n%ext = OpExtInstImport \"GLSL.std.450\"\nOpMemoryModel Logical GLSL450\n"
			"OpEntryPoint GLCompute %main \"main\"\nOpExecutionMode %main LocalSize 1 1 1\nOpDecorate %B Block\n"
			"OpMemberDecorate %B 0 Offset 0\nOpMemberDecorate %B 1 Offset 4\nOpDecorate %buf DescriptorSet 0\nOpDecorate %buf Binding 0\n"
			"%void = OpTypeVoid\n%fn = OpTypeFunction %void\n%float = OpTypeFloat 32\n%half = OpTypeFloat 16\n%int = OpTypeInt 32 1\n"
			"%B = OpTypeStruct %float %float\n%pB = OpTypePointer StorageBuffer %B\n%pf = OpTypePointer StorageBuffer %float\n"
			"%buf = OpVariable %pB StorageBuffer\n%i0 = OpConstant %int 0\n%i1 = OpConstant %int 1\n"
			"%main = OpFunction %void None %fn\n%l = OpLabel\n%p0 = OpAccessChain %pf %buf %i0\n%p1 = OpAccessChain %pf %buf %i1\n"
			"%x = OpLoad %float %p0\n%y = OpLoad %float %p1\n%hx = OpFConvert %half %x\n%hy = OpFConvert %half %y\n"
			"%m = OpExtInst %half %ext NMin %hx %hy\n%r = OpFConvert %float %m\nOpStore %p0 %r\nOpReturn\nOpFunctionEnd\n",
			{"unknown NMin of 16-bit floats"}, {}, {}, {}, {}, "", false, "vulkan1.1"},
		// WGSL evaluates a division by a constant as it reads the text, and
		// refuses these, whose results SPIR-V leaves undefined
		{"an integer division by a constant zero", "comp",
			std::string(compute_head) + "layout(set = 0, binding = 0) buffer B { uvec2 u; };\nvoid main() { u = u % uvec2(3u, 0u); }\n",
			{"unknown integer division by a constant zero"}},
		// a divisor made of vectors with a zero among their parts, and one
		// component of a vector division that overflows
		{"a divisor of vector parts with a zero", "comp",
			std::string(compute_head) + "layout(set = 0, binding = 0) buffer B { ivec2 x; ivec4 r; };\n"
				"void main() { r = x.xyxy / ivec4(ivec2(0, 1), ivec2(1)); }\n",
			{"unknown integer division by a constant zero"}},
		{"one component of the most negative integer divided by -1", "comp",
			"OpCapability Shader\nOpMemoryModel Logical GLSL450\nOpEntryPoint GLCompute %main \"main\"\nOpExecutionMode %main LocalSize 1 1 1\n"
			"OpDecorate %B Block\nOpMemberDecorate %B 0 Offset 0\nOpDecorate %b DescriptorSet 0\nOpDecorate %b Binding 0\n"
			"%void = OpTypeVoid\n%fn = OpTypeFunction %void\n%int = OpTypeInt 32 1\n%v2 = OpTypeVector %int 2\n%B = OpTypeStruct %v2\n"
			"%pB = OpTypePointer StorageBuffer %B\n%b = OpVariable %pB StorageBuffer\n%pv = OpTypePointer StorageBuffer %v2\n"
			"%i0 = OpConstant %int 0\n%i1 = OpConstant %int 1\n%im1 = OpConstant %int -1\n%imin = OpConstant %int -2147483648\n"
			"%d = OpConstantComposite %v2 %imin %i1\n%s = OpConstantComposite %v2 %im1 %i1\n%main = OpFunction %void None %fn\n%e = OpLabel\n"
			"%p = OpAccessChain %pv %b %i0\n%r = OpSDiv %v2 %d %s\nOpStore %p %r\nOpReturn\nOpFunctionEnd\n",
			{"unknown integer division of the most negative i32 by a constant -1"}, {}, {}, {}, {}, "", false, "vulkan1.1"},
		{"the most negative integer divided by -1", "comp",
			"OpCapability Shader\nOpMemoryModel Logical GLSL450\nOpEntryPoint GLCompute %main \"main\"\nOpExecutionMode %main LocalSize 1 1 1\n"
			"OpDecorate %S Block\nOpMemberDecorate %S 0 Offset 0\nOpDecorate %buf DescriptorSet 0\nOpDecorate %buf Binding 0\n"
			"%void = OpTypeVoid\n%fn = OpTypeFunction %void\n%i32 = OpTypeInt 32 1\n%S = OpTypeStruct %i32\n"
			"%pS = OpTypePointer StorageBuffer %S\n%buf = OpVariable %pS StorageBuffer\n%pi = OpTypePointer StorageBuffer %i32\n"
			"%c0 = OpConstant %i32 0\n%a = OpConstant %i32 -2147483648\n%b = OpConstant %i32 -1\n"
			"%main = OpFunction %void None %fn\n%e = OpLabel\n%p = OpAccessChain %pi %buf %c0\n%x = OpSRem %i32 %a %b\n"
			"OpStore %p %x\nOpReturn\nOpFunctionEnd\n",
			{"unknown integer division of the most negative i32 by a constant -1"}, {}, {}, {}, {}, "", false, "vulkan1.1"},
		// a subgroup built-in alone takes the extension where the stage has
		// it, and is refused where it has not
		{"the subgroup size alone in a compute shader", "comp",
			"#version 450\n#extension GL_KHR_shader_subgroup_basic : require\nlayout(local_size_x = 4) in;\n"
			"layout(set = 0, binding = 0) buffer B { uint r[]; };\nvoid main() { r[gl_LocalInvocationIndex] = gl_SubgroupSize; }\n",
			{"enable subgroups;", "@builtin(subgroup_size)"}, {}, {}, {}, {}, "", false, "vulkan1.1"},
		{"the subgroup size in a vertex shader", "vert",
			"#version 450\n#extension GL_KHR_shader_subgroup_basic : require\nlayout(location = 0) out float o;\n"
			"void main() { o = float(gl_SubgroupSize); gl_Position = vec4(0.0); }\n",
			{"unknown builtin gl_SubgroupSize"}, {}, {}, {}, {}, "", false, "vulkan1.1"},
	};
	run_table(rows);
}

// Names that the text makes of its own beside the module's: the structures
// of array elements at a stride of their own, one for each element type
// (whose texts may read alike without their punctuation); the members of
// ShaderIn and ShaderOut that stand for members of interface blocks, beside
// variables of those names; overrides beside functions of their names, and
// two of one name; and module names after every helper and generated name
// of WGSL's, with the operations that make it write them.
TEST(WGSLText, GeneratedNamesStayApart) {
	if (!have_tools()) GTEST_SKIP() << "glslangValidator, spirv-as or spirv-val is not installed";
	const std::string spec_names =
		"OpCapability Shader\n"
		"OpMemoryModel Logical GLSL450\n"
		"OpEntryPoint GLCompute %main \"main\"\n"
		"OpExecutionMode %main LocalSize 1 1 1\n"
		"OpName %main \"main\"\n"
		"OpName %K \"K\"\n"
		"OpName %fK \"K\"\n"
		"OpName %k1 \"k\"\n"
		"OpName %k2 \"k\"\n"
		"OpName %w \"k\"\n"
		"OpName %b \"b\"\n"
		"OpName %B \"B\"\n"
		"OpMemberName %B 0 \"r\"\n"
		"OpMemberName %B 1 \"q\"\n"
		"OpDecorate %B Block\n"
		"OpMemberDecorate %B 0 Offset 0\n"
		"OpMemberDecorate %B 1 Offset 4\n"
		"OpDecorate %b DescriptorSet 0\n"
		"OpDecorate %b Binding 0\n"
		"OpDecorate %K SpecId 0\n"
		"OpDecorate %k1 SpecId 1\n"
		"OpDecorate %k2 SpecId 2\n"
		"%void = OpTypeVoid\n"
		"%fn = OpTypeFunction %void\n"
		"%float = OpTypeFloat 32\n"
		"%ffn = OpTypeFunction %float\n"
		"%B = OpTypeStruct %float %float\n"
		"%pB = OpTypePointer StorageBuffer %B\n"
		"%b = OpVariable %pB StorageBuffer\n"
		"%pf = OpTypePointer StorageBuffer %float\n"
		"%uint = OpTypeInt 32 0\n"
		"%u0 = OpConstant %uint 0\n"
		"%u1 = OpConstant %uint 1\n"
		"%K = OpSpecConstant %float 1.5\n"
		"%k1 = OpSpecConstant %float 2\n"
		"%k2 = OpSpecConstant %float 3\n"
		"%fK = OpFunction %float None %ffn\n"
		"%fe = OpLabel\n"
		"%s = OpFAdd %float %K %k1\n"
		"OpReturnValue %s\n"
		"OpFunctionEnd\n"
		"%main = OpFunction %void None %fn\n"
		"%entry = OpLabel\n"
		"%v = OpFunctionCall %float %fK\n"
		"%w = OpFAdd %float %v %k2\n"
		"%p = OpAccessChain %pf %b %u0\n"
		"OpStore %p %w\n"
		"%x = OpFMul %float %w %k2\n"
		"%q = OpAccessChain %pf %b %u1\n"
		"OpStore %q %x\n"
		"OpReturn\n"
		"OpFunctionEnd\n";
	const std::string frexp_structures =
		"OpCapability Shader\n"
		"%std = OpExtInstImport \"GLSL.std.450\"\n"
		"OpMemoryModel Logical GLSL450\n"
		"OpEntryPoint GLCompute %main \"main\"\n"
		"OpExecutionMode %main LocalSize 1 1 1\n"
		"OpName %main \"main\"\n"
		"OpName %R1 \"res_type\"\n"
		"OpName %R2 \"restype\"\n"
		"OpName %b \"b\"\n"
		"OpName %B \"B\"\n"
		"OpDecorate %B Block\n"
		"OpMemberDecorate %B 0 Offset 0\n"
		"OpMemberDecorate %B 1 Offset 4\n"
		"OpMemberDecorate %B 2 Offset 8\n"
		"OpDecorate %b DescriptorSet 0\n"
		"OpDecorate %b Binding 0\n"
		"%void = OpTypeVoid\n"
		"%fn = OpTypeFunction %void\n"
		"%float = OpTypeFloat 32\n"
		"%int = OpTypeInt 32 1\n"
		"%R1 = OpTypeStruct %float %int\n"
		"%R2 = OpTypeStruct %float %int\n"
		"%B = OpTypeStruct %float %int %int\n"
		"%pB = OpTypePointer StorageBuffer %B\n"
		"%b = OpVariable %pB StorageBuffer\n"
		"%pf = OpTypePointer StorageBuffer %float\n"
		"%pi = OpTypePointer StorageBuffer %int\n"
		"%i0 = OpConstant %int 0\n"
		"%i1 = OpConstant %int 1\n"
		"%i2 = OpConstant %int 2\n"
		"%main = OpFunction %void None %fn\n"
		"%entry = OpLabel\n"
		"%px = OpAccessChain %pf %b %i0\n"
		"%x = OpLoad %float %px\n"
		"%r1 = OpExtInst %R1 %std FrexpStruct %x\n"
		"%x2 = OpFMul %float %x %x\n"
		"%r2 = OpExtInst %R2 %std FrexpStruct %x2\n"
		"%e1 = OpCompositeExtract %int %r1 1\n"
		"%e2 = OpCompositeExtract %int %r2 1\n"
		"%p1 = OpAccessChain %pi %b %i1\n"
		"OpStore %p1 %e1\n"
		"%p2 = OpAccessChain %pi %b %i2\n"
		"OpStore %p2 %e2\n"
		"OpReturn\n"
		"OpFunctionEnd\n";
	const std::vector<Row> rows = {
		{"element types of one text at one stride", "comp",
			std::string(compute_head) + "struct vec2f32 { int x; int y; };\n"
				"layout(set = 0, binding = 0, std430) buffer O { vec2 fa; ivec2 ia; } o;\n"
				"layout(set = 0, binding = 1, std140) uniform U { vec2 a[2]; vec2f32 s[2]; } u;\n"
				"void main() { o.fa = u.a[1]; o.ia = ivec2(u.s[1].x, u.s[0].y); }\n",
			{"\t@size(16) value : vec2<f32>,\n", "\t@size(16) value : vec2f32,\n", "o.fa = u.a[1i].value;"},
			{"struct wgsl_stride16_vec2f32 {", "a : array<wgsl_stride16_vec2f32, 2>"}},
		{"an input block's member beside an input of its name", "frag",
			"#version 450\nlayout(location = 0) in Blk { vec4 m; } b;\nlayout(location = 1) in vec4 b_m;\nlayout(location = 0) out vec4 o;\n"
			"void main() { o = b.m + b_m * 2.0; }\n",
			{"\t@location(0) b_m_", "\t@location(1) b_m : vec4<f32>,\n", "IN.b_m * 2.0f"}, {"b_m : "}},
		{"an output block's member beside an output of its name", "vert",
			"#version 450\nlayout(location = 0) in vec4 p;\nlayout(location = 0) out Blk { vec4 n; } c;\nlayout(location = 1) out vec4 c_n;\n"
			"void main() { c.n = p; c_n = p * 2.0; gl_Position = p; }\n",
			{"\t@location(0) c_n_", "\t@location(1) c_n : vec4<f32>,\n"}, {"c_n : ", "OUT.c_n = "}},
		{"overrides beside a function and each other of one name", "comp", spec_names,
			{"@id(0) override K : f32 = 1.5f;", "@id(1) override k : f32 = 2.0f;", "return K + k;"},
			{"override K ", "override k ", "fn K", "@id(2) override k_"}, {"let k "}, {}, {}, "", false, "vulkan1.1"},
		{"module names after the helpers and generated names", "frag",
			"#version 450\n"
			"struct wgsl_stride16_f32 { float value; int _IN; };\n"
			"struct ShaderIn { vec4 wgsl_float_bits; };\n"
			"layout(set = 0, binding = 0, std140) uniform frexp2 { float a[2]; wgsl_stride16_f32 s; } _srem_i32;\n"
			"layout(location = 0) in vec4 IN;\n"
			"layout(location = 1) flat in int OUT;\n"
			"layout(location = 0) out vec4 ShaderOut;\n"
			"float wgsl_isnan_f32(float x) { return x + IN.x; }\n"
			"int _smod_i32(int a, int b) { return a - b; }\n"
			"float _fmod_f32(float a) { return a * 2.0; }\n"
			"float wgsl_frexp_f32(float a) { return a + 0.5; }\n"
			"void main() {\n"
			"\twgsl_stride16_f32 value = _srem_i32.s;\n"
			"\tShaderIn _IN_gl_FragCoord = ShaderIn(IN);\n"
			"\tint e;\n"
			"\tfloat m = frexp(IN.z, e);\n"
			"\tfloat wgsl_float_bits = uintBitsToFloat(0x7f800000u);\n"
			"\tbool n = isnan(IN.w) || isinf(wgsl_float_bits + IN.y);\n"
			"\tShaderOut = _IN_gl_FragCoord.wgsl_float_bits * wgsl_isnan_f32(value.value)\n"
			"\t\t+ vec4(mod(IN.y, 3.0), float(_smod_i32(OUT, value._IN) + e), _srem_i32.a[1] + _fmod_f32(m), n ? wgsl_frexp_f32(gl_FragCoord.x) : 0.0);\n"
			"}\n",
			{"fn wgsl_isnan_f32(x : f32)", "fn wgsl_float_bits(bits : u32)", "struct wgsl_stride16_f32 {", "_IN : ShaderIn"},
			{"fn wgsl_isnan_f32(", "fn wgsl_float_bits(", "struct wgsl_stride16_f32 {", "fn _fmod_f32("}},
		{"the structures of two frexp results that read alike", "comp", frexp_structures,
			{"fn wgsl_frexp_restype(x : f32) -> res_type {", "fn wgsl_frexp_restype_", "(x : f32) -> restype {"}, {}, {}, {}, {}, "", false,
			"vulkan1.1"},
	};
	run_table(rows);
}

// WGSL refuses a loop that never ends: a loop without a condition must
// break, return or end the invocation somewhere in it, which the text's
// statements decide, not the names in them.
TEST(WGSLText, LoopExits) {
	if (!have_tools()) GTEST_SKIP() << "glslangValidator, spirv-as or spirv-val is not installed";
	const std::string head =
		"#version 450\nlayout(location = 0) in float x;\nlayout(location = 0) out vec4 o;\n"
		"layout(set = 0, binding = 0) buffer B { int returned; int breaks; } b;\n";
	const std::vector<Row> rows = {
		{"no exit, a variable named returned", "frag", head + "void main() { for (;;) { b.returned += 1; } }\n", {"unknown loop without an exit"}},
		{"no exit, a variable named breaks", "frag", head + "void main() { for (;;) { b.breaks += 1; } }\n", {"unknown loop without an exit"}},
		{"a break of an inner loop only", "frag",
			head + "void main() { for (;;) { for (;;) { if (b.breaks > 3) break; b.breaks += 1; } b.returned += 1; } }\n",
			{"unknown loop without an exit"}},
		{"left by a kill only", "frag",
			head + "void main() { for (;;) { if (x > float(b.returned)) discard; b.returned += 1; } }\n", {"discard;", "return OUT;"}},
		// the discard's own return ends the entry point: no second one
		{"ended by a kill", "frag", head + "void main() { o = vec4(x); discard; }\n", {"discard;"}, {"return OUT;"}},
		{"left by a return of a function", "frag",
			head + "int f() { for (;;) { b.returned += 1; if (b.returned > 5) return b.returned; } }\n"
				   "void main() { o = vec4(float(f())); }\n",
			{"return b.returned;"}},
		{"left by a break", "frag",
			head + "void main() { for (;;) { b.returned += 1; if (b.returned > 5) break; } o = vec4(x); }\n", {"break;"}},
	};
	run_table(rows);
}

// Unsigned constants print in decimal while that is short, in hexadecimal
// past it; floats whose bits make infinities and NaNs are not constant
// expressions (which WGSL would refuse), and the largest float is one.
TEST(WGSLText, Constants) {
	if (!have_tools()) GTEST_SKIP() << "glslangValidator, spirv-as or spirv-val is not installed";
	const std::vector<Row> rows = {
		{"unsigned constants", "comp",
			std::string(compute_head) +
				"layout(set = 0, binding = 0) buffer B { uint a; uint c; } b;\n"
				"void main() { b.a = b.a * 65536u; b.c = b.c ^ 65537u; }\n",
			{"65536u", "0x10001u"}, {}, {"65537"}},
		{"infinities, NaN and the largest float", "comp",
			std::string(compute_head) +
				"layout(set = 0, binding = 0) buffer B { float x; float y; float z; float m; float n; } b;\n"
				"void main() {\n"
				"\tb.x = uintBitsToFloat(0x7f800000u);\n\tb.y = uintBitsToFloat(0xff800000u) + b.x;\n"
				"\tb.z = uintBitsToFloat(0x7fc00000u) * 2.0;\n\tb.m = 3.4028235e38;\n\tb.n = -b.m * 0.5;\n}\n",
			{"0x7f800000u", "0xff800000u", "0x7fc00000u"}},
	};
	run_table(rows);
}

// frexp with an exponent through a pointer (the instruction this project's
// compiler makes; the reference compiler makes the one that returns a
// structure) has a helper of that shape, declared once before the functions.
TEST(WGSLText, FrexpHelper) {
	if (!have_tools()) GTEST_SKIP() << "glslangValidator, spirv-as or spirv-val is not installed";
	const std::string helper = "fn frexp2(x: f32, y: ptr<function, i32>) -> f32 { let ret = frexp(x); *y = ret.exp; return ret.fract; }\n";
	const std::vector<Row> rows = {
		{"frexp in a function and in main", "frag",
			"#version 450\nlayout(location = 0) in float x;\nlayout(location = 0) out vec4 o;\n"
			"float mantissa(float v, out int e) { return frexp(v, e); }\n"
			"void main() {\n\tint e1;\n\tint e2;\n\tfloat m1 = mantissa(x, e1);\n\tfloat m2 = frexp(x * 2.0, e2);\n"
			"\to = vec4(m1, m2, float(e1), float(e2));\n}\n",
			{}, {helper}, {}, {}, {helper, "fn mantissa(", "frexp2(", "@fragment fn main(", "frexp2("}, "", true},
		{"no frexp", "frag",
			"#version 450\nlayout(location = 0) in float x;\nlayout(location = 0) out vec4 o;\n"
			"void main() { o = vec4(ldexp(x, 2), fract(x), 0.0, 1.0); }\n",
			{"ldexp("}, {}, {"frexp"}, {}, {}, "", true},
	};
	run_table(rows);
}

// The "#pragma" lines after the text: the workgroup size of a compute shader
// (last), the access of each storage buffer, the type of each texture (and
// "point" for one that is only fetched), and the comparison samplers.
TEST(WGSLText, PragmaLines) {
	if (!have_tools()) GTEST_SKIP() << "glslangValidator, spirv-as or spirv-val is not installed";
	const std::vector<Row> rows = {
		{"group size and a read-only buffer", "comp",
			"#version 450\nlayout(local_size_x = 64) in;\n"
			"layout(set = 0, binding = 3) readonly buffer R { uint v[]; } r;\n"
			"layout(set = 0, binding = 5) buffer W { uint v[]; } w;\n"
			"void main() { w.v[gl_GlobalInvocationID.x] = r.v[gl_GlobalInvocationID.x] + 1u; }\n",
			{"@workgroup_size(64, 1, 1)", "var<storage, read> r : R;", "var<storage, read_write> w : W;", "#pragma storage(5, read_write)\n"},
			{"#pragma storage(3, read)\n", "#pragma group_size("}, {}, {}, {}, "#pragma group_size(64, 1, 1)\n"},
		{"textures and samplers", "frag",
			"#version 450\n"
			"layout(set = 0, binding = 1) uniform texture2D sampled;\nlayout(set = 0, binding = 2) uniform texture2D fetched;\n"
			"layout(set = 0, binding = 3) uniform texture2D both;\nlayout(set = 0, binding = 4) uniform sampler smp;\n"
			"layout(set = 0, binding = 5) uniform samplerShadow cmp;\nlayout(set = 0, binding = 6) uniform texture2D depth;\n"
			"layout(location = 0) in vec2 uv;\nlayout(location = 0) out vec4 o;\n"
			"void main() {\n"
			"\to = texture(sampler2D(sampled, smp), uv) + texelFetch(sampler2D(fetched, smp), ivec2(uv), 0)\n"
			"\t\t+ texture(sampler2D(both, smp), uv) + texelFetch(sampler2D(both, smp), ivec2(uv), 0)\n"
			"\t\t+ texture(sampler2DShadow(depth, cmp), vec3(uv, 0.5));\n}\n",
			{"#pragma texture(1, texture_2d<f32>)\n", "#pragma texture(3, texture_2d<f32>)\n", "#pragma texture(6, texture_depth_2d)\n",
				"var cmp : sampler_comparison;"},
			{"#pragma texture(2, point)\n", "#pragma sampler(5, sampler_comparison)\n"},
			{"#pragma texture(1, point)", "#pragma texture(3, point)", "#pragma sampler(4", "group_size"}},
		{"vertex", "vert",
			"#version 450\nlayout(location = 0) in vec4 p;\nvoid main() { gl_Position = p; }\n",
			{"@vertex fn main("}, {}, {"group_size"}},
	};
	run_table(rows);
}

// A barrier of the workgroup, with or without GLSL's memory barrier of
// shared memory before it, is one workgroupBarrier; the built-ins that a
// fragment shader writes are members of its output.
TEST(WGSLText, BarriersAndFragmentBuiltins) {
	if (!have_tools()) GTEST_SKIP() << "glslangValidator, spirv-as or spirv-val is not installed";
	const std::string shared =
		"#version 450\nlayout(local_size_x = 64) in;\nshared uint s[64];\n"
		"layout(set = 0, binding = 0) buffer B { uint v[]; } b;\n"
		"void main() {\n\ts[gl_LocalInvocationIndex] = b.v[gl_LocalInvocationIndex];\n";
	const std::string after = "\tb.v[gl_LocalInvocationIndex] = s[63u - gl_LocalInvocationIndex];\n}\n";
	const std::vector<Row> rows = {
		{"barrier", "comp", shared + "\tbarrier();\n" + after, {}, {"workgroupBarrier()"}, {"storageBarrier"}},
		{"memory barrier of shared memory, then barrier", "comp", shared + "\tmemoryBarrierShared();\n\tbarrier();\n" + after, {},
			{"workgroupBarrier()"}, {"storageBarrier"}},
		{"depth and sample mask", "frag",
			"#version 450\nlayout(location = 0) in float z;\nlayout(location = 0) out vec4 o;\n"
			"void main() { o = vec4(z); gl_FragDepth = z * 0.5; gl_SampleMask[0] = 1; }\n",
			{"@builtin(frag_depth) gl_FragDepth : f32", "@builtin(sample_mask) gl_SampleMask : u32"},
			{"OUT.gl_FragDepth = ", "OUT.gl_SampleMask = "}},
		// an output's initial value opens the entry point, whose end returns
		// the outputs
		{"initial value of depth", "frag",
			"OpCapability Shader\nOpMemoryModel Logical GLSL450\nOpEntryPoint Fragment %main \"main\" %depth\n"
			"OpExecutionMode %main OriginUpperLeft\nOpExecutionMode %main DepthReplacing\nOpDecorate %depth BuiltIn FragDepth\n"
			"%void = OpTypeVoid\n%float = OpTypeFloat 32\n%p_out = OpTypePointer Output %float\n%fn = OpTypeFunction %void\n"
			"%half = OpConstant %float 0.5\n%depth = OpVariable %p_out Output %half\n"
			"%main = OpFunction %void None %fn\n%entry = OpLabel\nOpReturn\nOpFunctionEnd\n",
			{"\tvar OUT : ShaderOut;\n\tOUT.gl_FragDepth = 0.5f;\n\treturn OUT;\n}\n"}, {"return OUT;"}},
	};
	run_table(rows);
}

// An atomic member of a buffer is declared atomic; its operations take its
// address; compare-exchange loops on WGSL's weak one until it has an answer;
// a decrement subtracts one.
TEST(WGSLText, Atomics) {
	if (!have_tools()) GTEST_SKIP() << "glslangValidator, spirv-as or spirv-val is not installed";
	const std::vector<Row> rows = {
		{"add and compare-exchange", "comp",
			std::string(compute_head) +
				"layout(set = 0, binding = 0) buffer B { uint count; uint lock; uint plain; } b;\n"
				"void main() {\n\tuint old = atomicAdd(b.count, 2u);\n\tuint prev = atomicCompSwap(b.lock, 0u, 1u);\n"
				"\tb.plain = old + prev;\n}\n",
			{"count : atomic<u32>,", "lock : atomic<u32>,", "plain : u32,", "atomicAdd(&b.count, 2u)", "loop {", "atomicCompareExchangeWeak("},
			{"atomicCompareExchangeWeak("}},
		{"decrement", "comp",
			"OpCapability Shader\n"
			"OpMemoryModel Logical GLSL450\n"
			"OpEntryPoint GLCompute %main \"main\"\n"
			"OpExecutionMode %main LocalSize 1 1 1\n"
			"OpName %main \"main\"\n"
			"OpName %b \"b\"\n"
			"OpMemberName %B 0 \"count\"\n"
			"OpMemberName %B 1 \"old\"\n"
			"OpDecorate %B Block\n"
			"OpMemberDecorate %B 0 Offset 0\n"
			"OpMemberDecorate %B 1 Offset 4\n"
			"OpDecorate %b DescriptorSet 0\n"
			"OpDecorate %b Binding 0\n"
			"%void = OpTypeVoid\n"
			"%fn = OpTypeFunction %void\n"
			"%uint = OpTypeInt 32 0\n"
			"%B = OpTypeStruct %uint %uint\n"
			"%pB = OpTypePointer StorageBuffer %B\n"
			"%b = OpVariable %pB StorageBuffer\n"
			"%pu = OpTypePointer StorageBuffer %uint\n"
			"%u0 = OpConstant %uint 0\n"
			"%u1 = OpConstant %uint 1\n"
			"%main = OpFunction %void None %fn\n"
			"%entry = OpLabel\n"
			"%p = OpAccessChain %pu %b %u0\n"
			"%old = OpAtomicIDecrement %uint %p %u1 %u0\n"
			"%q = OpAccessChain %pu %b %u1\n"
			"OpStore %q %old\n"
			"OpReturn\n"
			"OpFunctionEnd\n",
			{"\tcount : atomic<u32>,\n\told : u32,\n", "b.old = atomicSub(&b.count, 1u);"}, {}, {}, {}, {}, "", false, "vulkan1.1"},
	};
	run_table(rows);
}

// Cases that share a body share a case line, a switch without a default has
// an empty one (WGSL wants one), and a case that runs into the next has no
// form in WGSL.
TEST(WGSLText, Switches) {
	if (!have_tools()) GTEST_SKIP() << "glslangValidator, spirv-as or spirv-val is not installed";
	const std::string head = std::string(compute_head) + "layout(set = 0, binding = 0) buffer B { int k; int r; } b;\n";
	const std::vector<Row> rows = {
		{"shared bodies, no default", "comp",
			head + "void main() {\n\tswitch (b.k) {\n\tcase 1:\n\tcase 2: b.r = 10; break;\n\tcase 3: b.r = 30; break;\n\t}\n}\n",
			{"case 1, 2: {", "case 3: {"}, {"default: {}"}},
		{"fall-through", "comp",
			head + "void main() {\n\tswitch (b.k) {\n\tcase 1: b.r = 5;\n\tcase 2: b.r += 10; break;\n\tdefault: b.r = 0; break;\n\t}\n}\n",
			{"unknown fallthrough"}},
	};
	run_table(rows);
}

// a compute shader that stores the float specialisation constant %k, of
// SpecId ID and default VALUE, in a buffer
std::string spec_constant_module(const std::string &id, const std::string &value) {
	return "OpCapability Shader\n"
		   "OpMemoryModel Logical GLSL450\n"
		   "OpEntryPoint GLCompute %main \"main\"\n"
		   "OpExecutionMode %main LocalSize 1 1 1\n"
		   "OpName %main \"main\"\n"
		   "OpName %k \"k\"\n"
		   "OpName %b \"b\"\n"
		   "OpName %B \"B\"\n"
		   "OpMemberName %B 0 \"r\"\n"
		   "OpDecorate %B Block\n"
		   "OpMemberDecorate %B 0 Offset 0\n"
		   "OpDecorate %b DescriptorSet 0\n"
		   "OpDecorate %b Binding 0\n"
		   "OpDecorate %k SpecId " + id + "\n"
		   "%void = OpTypeVoid\n"
		   "%fn = OpTypeFunction %void\n"
		   "%float = OpTypeFloat 32\n"
		   "%uint = OpTypeInt 32 0\n"
		   "%B = OpTypeStruct %float\n"
		   "%pB = OpTypePointer StorageBuffer %B\n"
		   "%b = OpVariable %pB StorageBuffer\n"
		   "%pf = OpTypePointer StorageBuffer %float\n"
		   "%u0 = OpConstant %uint 0\n"
		   "%k = OpSpecConstant %float " + value + "\n"
		   "%main = OpFunction %void None %fn\n"
		   "%entry = OpLabel\n"
		   "%p = OpAccessChain %pf %b %u0\n"
		   "OpStore %p %k\n"
		   "OpReturn\n"
		   "OpFunctionEnd\n";
}

// A compute module that runs `body` after its declarations (GLSL.std.450 as
// %std, a float %float, an int %int, and `decls`) and stores %r, a 32-bit
// float
std::string stored_float_module(const std::string &decls, const std::string &body) {
	return "OpCapability Shader\n%std = OpExtInstImport \"GLSL.std.450\"\nOpMemoryModel Logical GLSL450\nOpEntryPoint GLCompute %main \"main\"\n"
		   "OpExecutionMode %main LocalSize 1 1 1\nOpDecorate %B Block\nOpMemberDecorate %B 0 Offset 0\nOpDecorate %b DescriptorSet 0\nOpDecorate %b Binding 0\n"
		   "%void = OpTypeVoid\n%fn = OpTypeFunction %void\n%float = OpTypeFloat 32\n%int = OpTypeInt 32 1\n%B = OpTypeStruct %float\n"
		   "%pB = OpTypePointer StorageBuffer %B\n%b = OpVariable %pB StorageBuffer\n%pf = OpTypePointer StorageBuffer %float\n"
		   "%i0 = OpConstant %int 0\n" + decls + "%main = OpFunction %void None %fn\n%entry = OpLabel\n%p = OpAccessChain %pf %b %i0\n" + body +
		"OpStore %p %r\nOpReturn\nOpFunctionEnd\n";
}

// A module that stores, as a 32-bit float, `op` of the constants a and b of
// 32- or 16-bit floats
std::string constant_operation_module(const char *width, const char *op, const char *a, const char *b) {
	const bool half = std::string(width) == "16";
	const std::string t = half ? "%half" : "%float";
	return std::string("OpCapability Shader\n") + (half ? "OpCapability Float16\n" : "") +
		"OpMemoryModel Logical GLSL450\nOpEntryPoint GLCompute %main \"main\"\nOpExecutionMode %main LocalSize 1 1 1\n"
		"OpDecorate %B Block\nOpMemberDecorate %B 0 Offset 0\nOpDecorate %b DescriptorSet 0\nOpDecorate %b Binding 0\n"
		"%void = OpTypeVoid\n%fn = OpTypeFunction %void\n%float = OpTypeFloat 32\n" + (half ? "%half = OpTypeFloat 16\n" : "") +
		"%uint = OpTypeInt 32 0\n%B = OpTypeStruct %float\n%pB = OpTypePointer StorageBuffer %B\n%b = OpVariable %pB StorageBuffer\n"
		"%pf = OpTypePointer StorageBuffer %float\n%u0 = OpConstant %uint 0\n%a = OpConstant " + t + " " + a + "\n%c = OpConstant " + t + " " + b + "\n"
		"%main = OpFunction %void None %fn\n%entry = OpLabel\n%p = OpAccessChain %pf %b %u0\n%x = " + op + " " + t + " %a %c\n" +
		(half ? "%y = OpFConvert %float %x\nOpStore %p %y\n" : "OpStore %p %x\n") + "OpReturn\nOpFunctionEnd\n";
}

// WGSL evaluates its operators on constants as it reads the text and
// refuses a result its type cannot hold, which SPIR-V computes; a constant
// that is itself an infinity is written through a function, and what is
// made of it is no constant
TEST(WGSLText, OperationsOfConstants) {
	if (!have_tools()) GTEST_SKIP() << "glslangValidator, spirv-as or spirv-val is not installed";
	const char *refused32 = "unknown operation of constants whose result 32-bit floats cannot hold";
	const std::vector<Row> rows = {
		{"a product that fits", "comp", constant_operation_module("32", "OpFMul", "1.5", "2.0"), {"= 1.5f * 2.0f;"}, {}, {}, {}, {}, "", false, "vulkan1.1"},
		{"a quotient by zero", "comp", constant_operation_module("32", "OpFDiv", "1.0", "0.0"), {refused32}, {}, {}, {}, {}, "", false, "vulkan1.1"},
		{"a product past the largest float", "comp", constant_operation_module("32", "OpFMul", "3e38", "10.0"), {refused32}, {}, {}, {}, {}, "", false,
			"vulkan1.1"},
		{"a sum past the largest half", "comp", constant_operation_module("16", "OpFAdd", "60000.0", "60000.0"),
			{"unknown operation of constants whose result 16-bit floats cannot hold"}, {}, {}, {}, {}, "", false, "vulkan1.1"},
		// WebGPU's compilers read a half's digits toward zero, so those of
		// the largest half are its own, not the shortest (65500.0h is 65472)
		{"a product of the largest half", "comp", constant_operation_module("16", "OpFMul", "65504.0", "1.0"), {"= f32(65504.0h * 1.0h);"}, {}, {}, {}, {},
			"", false, "vulkan1.1"},
		{"a sum of an infinity", "comp", constant_operation_module("32", "OpFAdd", "0x1p+128", "1.0"), {"= wgsl_float_bits(0x7f800000u) + 1.0f;"}, {},
			{}, {}, {}, "", false, "vulkan1.1"},
		// each step rounds to f32 as WGSL's does: the largest float and a
		// little more is the largest float again, and a product of tiny
		// floats is zero
		{"steps that round back to the largest float", "comp",
			stored_float_module("%m = OpConstant %float 0x1.fffffep+127\n%e = OpConstant %float 1e31\n",
				"%s = OpFAdd %float %m %e\n%r = OpFAdd %float %s %e\n"),
			{"= (3.4028234663852886e+38f + 1.0e31f) + 1.0e31f;"}, {}, {}, {}, {}, "", false, "vulkan1.1"},
		{"a quotient of products that round to zero", "comp",
			stored_float_module("%t = OpConstant %float 1e-30\n", "%s = OpFMul %float %t %t\n%r = OpFDiv %float %s %s\n"), {refused32}, {}, {}, {}, {}, "",
			false, "vulkan1.1"},
		// what the text does not write is not refused: an unused quotient
		// by zero
		{"an unused quotient by zero", "comp",
			stored_float_module("%one = OpConstant %int 1\n%f = OpConstant %float 2.0\n", "%q = OpSDiv %int %one %i0\n%r = OpFMul %float %f %f\n"),
			{"= 2.0f * 2.0f;"}, {}, {"/ 0i"}, {}, {}, "", false, "vulkan1.1"},
	};
	run_table(rows);
}

// stored_float_module with vectors and a matrix of two floats, and constants
// named by the values they hold
std::string constant_call_module(const std::string &decls, const std::string &body) {
	return stored_float_module("%uint = OpTypeInt 32 0\n%v2 = OpTypeVector %float 2\n%m2 = OpTypeMatrix %v2 2\n%f0 = OpConstant %float 0\n"
							   "%f1 = OpConstant %float 1\n%f2 = OpConstant %float 2\n" + decls, body);
}

// WGSL evaluates its built-in functions of constants as it reads the text,
// each step rounded as its type holds it, and refuses one outside its
// domain or past what the type holds; those within both are written
TEST(WGSLText, BuiltinsOfConstants) {
	if (!have_tools()) GTEST_SKIP() << "glslangValidator, spirv-as or spirv-val is not installed";
	struct Case {
		const char *name;
		std::string decls, body;
		// the refused instruction, or empty where the text is written
		const char *refused;
		std::string has;
	};
	const std::vector<Case> cases = {
		{"exp past the largest float", "%x = OpConstant %float 88.8\n", "%r = OpExtInst %float %std Exp %x\n", "Exp", ""},
		{"exp within it", "%x = OpConstant %float 88.7\n", "%r = OpExtInst %float %std Exp %x\n", nullptr, "= exp(88.7f);"},
		{"acos outside its domain", "", "%r = OpExtInst %float %std Acos %f2\n", "Acos", ""},
		{"log of zero", "", "%r = OpExtInst %float %std Log %f0\n", "Log", ""},
		{"pow of a negative base", "%x = OpConstant %float -1\n", "%r = OpExtInst %float %std Pow %x %f2\n", "Pow", ""},
		{"pow of zero to a positive power", "", "%r = OpExtInst %float %std Pow %f0 %f2\n", nullptr, "= pow(0.0f, 2.0f);"},
		{"clamp of bounds the wrong way round", "", "%r = OpExtInst %float %std FClamp %f1 %f2 %f0\n", "FClamp", ""},
		{"clamp of equal bounds", "", "%r = OpExtInst %float %std FClamp %f0 %f1 %f1\n", nullptr, "= clamp(0.0f, 1.0f, 1.0f);"},
		{"integer clamp of bounds the wrong way round", "%i2 = OpConstant %int 2\n",
			"%c = OpExtInst %int %std SClamp %i0 %i2 %i0\n%r = OpConvertSToF %float %c\n", "SClamp", ""},
		{"smoothstep of equal bounds", "", "%r = OpExtInst %float %std SmoothStep %f1 %f1 %f0\n", "SmoothStep", ""},
		// the exponent is refused past 128 even where the value is finite
		{"ldexp of an exponent past 128", "%x = OpConstant %float 1e-30\n%e = OpConstant %int 130\n", "%r = OpExtInst %float %std Ldexp %x %e\n", "Ldexp",
			""},
		{"ldexp to the largest exponent", "%e = OpConstant %int 127\n", "%r = OpExtInst %float %std Ldexp %f1 %e\n", nullptr, "= ldexp(1.0f, 127i);"},
		{"unpacked half infinity", "%h = OpConstant %uint 0x7c00\n",
			"%v = OpExtInst %v2 %std UnpackHalf2x16 %h\n%r = OpCompositeExtract %float %v 0\n", "UnpackHalf2x16", ""},
		{"packed half past the largest", "%x = OpConstant %float 65519\n%v = OpConstantComposite %v2 %x %f0\n",
			"%h = OpExtInst %uint %std PackHalf2x16 %v\n%r = OpConvertUToF %float %h\n", "PackHalf2x16", ""},
		// the squares of a length step past the largest float, or round
		// to zero
		{"length whose squares overflow", "%x = OpConstant %float 1.9e19\n%v = OpConstantComposite %v2 %x %f0\n",
			"%r = OpExtInst %float %std Length %v\n", "Length", ""},
		{"length whose squares fit", "%x = OpConstant %float 1e19\n%v = OpConstantComposite %v2 %x %x\n", "%r = OpExtInst %float %std Length %v\n",
			nullptr, "= length(vec2<f32>(1.0e19f));"},
		{"normalized vector whose squares are zero", "%x = OpConstant %float 1e-30\n%v = OpConstantComposite %v2 %x %f0\n",
			"%n = OpExtInst %v2 %std Normalize %v\n%r = OpCompositeExtract %float %n 0\n", "Normalize", ""},
		{"determinant past the largest float", "%x = OpConstant %float 1e20\n%c0 = OpConstantComposite %v2 %x %f0\n%c1 = OpConstantComposite %v2 %f0 %x\n"
			"%m = OpConstantComposite %m2 %c0 %c1\n", "%r = OpExtInst %float %std Determinant %m\n", "Determinant", ""},
		// products with matrices and dot products are WGSL operators
		{"matrix by vector past the largest float", "%x = OpConstant %float 3e38\n%c0 = OpConstantComposite %v2 %x %x\n%m = OpConstantComposite %m2 %c0 %c0\n"
			"%v = OpConstantComposite %v2 %f2 %f2\n", "%mv = OpMatrixTimesVector %v2 %m %v\n%r = OpCompositeExtract %float %mv 1\n", "", ""},
		// bounds alone that are constants are refused as well, whatever the
		// value
		{"clamp of a loaded value between bounds the wrong way round", "", "%x = OpLoad %float %p\n%r = OpExtInst %float %std FClamp %x %f2 %f1\n",
			"FClamp", ""},
		{"smoothstep of a loaded value between equal bounds", "", "%x = OpLoad %float %p\n%r = OpExtInst %float %std SmoothStep %f1 %f1 %x\n",
			"SmoothStep", ""},
		// a built-in's result is a constant of what is made of it
		{"product of an exp past the largest float", "%x = OpConstant %float 3e38\n",
			"%e = OpExtInst %float %std Exp %f1\n%r = OpFMul %float %e %x\n", "", ""},
		// and so are a component of a constant vector, and a choice
		// between constants
		{"product of a constant vector's component", "%x = OpConstant %float 3e38\n%v = OpConstantComposite %v2 %x %f1\n",
			"%e = OpCompositeExtract %float %v 0\n%r = OpFMul %float %e %f2\n", "", ""},
		{"product of a selected constant", "%x = OpConstant %float 3e38\n%bool = OpTypeBool\n%t = OpConstantTrue %bool\n",
			"%e = OpSelect %float %t %x %f1\n%r = OpFMul %float %e %f2\n", "", ""},
		// the remainder goes through a quotient, which must be held
		{"remainder of a quotient past the largest float", "%x = OpConstant %float 1e-45\n", "%r = OpFRem %float %f1 %x\n", "", ""},
		// an exponent past 128 is refused whatever the value
		{"ldexp of a loaded value by 129", "%e = OpConstant %int 129\n", "%x = OpLoad %float %p\n%r = OpExtInst %float %std Ldexp %x %e\n", "Ldexp", ""},
		// a determinant is expanded along its first row: its products are
		// those that must be held
		{"determinant whose first row's products overflow",
			"%v3 = OpTypeVector %float 3\n%m3 = OpTypeMatrix %v3 3\n%g = OpConstant %float 2e19\n%c0 = OpConstantComposite %v3 %f0 %g %f0\n"
			"%c1 = OpConstantComposite %v3 %f0 %f0 %g\n%c2 = OpConstantComposite %v3 %f0 %f0 %f0\n%m = OpConstantComposite %m3 %c0 %c1 %c2\n",
			"%r = OpExtInst %float %std Determinant %m\n", "Determinant", ""},
		{"determinant whose first row's products fit",
			"%v3 = OpTypeVector %float 3\n%m3 = OpTypeMatrix %v3 3\n%g = OpConstant %float 2e19\n%c0 = OpConstantComposite %v3 %f0 %f0 %f0\n"
			"%c1 = OpConstantComposite %v3 %g %f0 %f0\n%c2 = OpConstantComposite %v3 %f0 %g %f0\n%m = OpConstantComposite %m3 %c0 %c1 %c2\n",
			"%r = OpExtInst %float %std Determinant %m\n", nullptr, "= determinant(mat3x3<f32>("},
	};
	std::vector<Row> rows;
	for (const Case &c : cases) {
		std::string error = c.refused == nullptr ? std::string() :
			c.refused[0] == 0 ? std::string("unknown operation of constants whose result 32-bit floats cannot hold") :
			"unknown " + std::string(c.refused) + " of constants that WGSL refuses to evaluate";
		rows.push_back({c.name, "comp", constant_call_module(c.decls, c.body), {error.empty() ? c.has : error}, {}, {}, {}, {}, "", false, "vulkan1.1"});
	}
	run_table(rows);
}

// A module the validator refuses but the reader takes: a shuffle's
// component past both vectors of a product of constants fails by name, and
// the evaluation of the product reads no component past it
TEST(WGSLText, ShuffledProductPastItsVectors) {
	if (!have_tools()) GTEST_SKIP() << "glslangValidator, spirv-as or spirv-val is not installed";
	const std::vector<uint32_t> words = test_tools::assemble(
		constant_call_module("%v = OpConstantComposite %v2 %f1 %f2\n%m = OpConstantComposite %m2 %v %v\n",
			"%q = OpVectorTimesMatrix %v2 %v %m\n%s = OpVectorShuffle %v2 %q %q 1 2147483649\n%a = OpFAdd %v2 %s %v\n"
			"%r = OpCompositeExtract %float %a 0\n"),
		"vulkan1.1");
	ASSERT_FALSE(words.empty());
	TempFile module("module.spv");
	spirv_test::write_words(module.path, words);
	const Rendering r = render_module(stage_option("comp"), module.path, "-wgsl");
	EXPECT_EQ(r.status, 1) << r.err;
	EXPECT_NE(r.err.find("unknown VectorShuffle component 2147483649"), std::string::npos) << r.err;
}

// The overrides of specialisation constants: WGSL's @id stops at 65535,
// and an override's initializer is a constant expression, which holds no
// infinity or NaN; a negative zero is one.
TEST(WGSLText, SpecialisationConstants) {
	if (!have_tools()) GTEST_SKIP() << "glslangValidator, spirv-as or spirv-val is not installed";
	const std::vector<Row> rows = {
		{"SpecId 65535", "comp", spec_constant_module("65535", "1.5"), {"@id(65535) override k : f32 = 1.5f;"}, {}, {}, {}, {}, "", false, "vulkan1.1"},
		{"SpecId 70000", "comp", spec_constant_module("70000", "1.5"), {"unknown SpecId 70000 of k past WGSL's 65535"}, {}, {}, {}, {}, "", false, "vulkan1.1"},
		{"default -0.0", "comp", spec_constant_module("3", "-0.0"), {"@id(3) override k : f32 = -0.0f;", "b.r = k;"}, {}, {"wgsl_float_bits"}, {}, {}, "",
			false, "vulkan1.1"},
		{"default infinity", "comp", spec_constant_module("3", "0x1p+128"), {"unknown default infinity of specialisation constant k"}, {}, {}, {}, {}, "", false,
			"vulkan1.1"},
		{"default NaN", "comp", spec_constant_module("3", "-0x1.8p+128"), {"unknown default NaN of specialisation constant k"}, {}, {}, {}, {}, "", false,
			"vulkan1.1"},
	};
	run_table(rows);
}

// What WebGPU's limits or WGSL's layouts do not take fails by name; a layout
// they do take renders.
TEST(WGSLText, LimitsAndLayouts) {
	if (!have_tools()) GTEST_SKIP() << "glslangValidator, spirv-as or spirv-val is not installed";
	const std::vector<Row> rows = {
		{"set 4", "frag",
			"#version 450\nlayout(set = 4, binding = 0) uniform U { vec4 c; } u;\nlayout(location = 0) out vec4 o;\nvoid main() { o = u.c; }\n",
			{"unknown group 4 of u past WebGPU's 4 bind groups"}},
		{"set 3", "frag",
			"#version 450\nlayout(set = 3, binding = 0) uniform U { vec4 c; } u;\nlayout(location = 0) out vec4 o;\nvoid main() { o = u.c; }\n",
			{"@group(3) @binding(0) var<uniform> u : U;"}},
		// WebGPU's default limit of bindings in a group
		{"binding 100000", "frag",
			"OpCapability Shader\n"
			"OpMemoryModel Logical GLSL450\n"
			"OpEntryPoint Fragment %main \"main\" %o\n"
			"OpExecutionMode %main OriginUpperLeft\n"
			"OpName %main \"main\"\n"
			"OpName %u \"u\"\n"
			"OpName %o \"o\"\n"
			"OpDecorate %U Block\n"
			"OpMemberDecorate %U 0 Offset 0\n"
			"OpDecorate %u DescriptorSet 0\n"
			"OpDecorate %u Binding 100000\n"
			"OpDecorate %o Location 0\n"
			"%void = OpTypeVoid\n"
			"%fn = OpTypeFunction %void\n"
			"%float = OpTypeFloat 32\n"
			"%v4 = OpTypeVector %float 4\n"
			"%int = OpTypeInt 32 1\n"
			"%i0 = OpConstant %int 0\n"
			"%U = OpTypeStruct %v4\n"
			"%pU = OpTypePointer Uniform %U\n"
			"%u = OpVariable %pU Uniform\n"
			"%pv = OpTypePointer Uniform %v4\n"
			"%po = OpTypePointer Output %v4\n"
			"%o = OpVariable %po Output\n"
			"%main = OpFunction %void None %fn\n"
			"%entry = OpLabel\n"
			"%pc = OpAccessChain %pv %u %i0\n"
			"%c = OpLoad %v4 %pc\n"
			"OpStore %o %c\n"
			"OpReturn\n"
			"OpFunctionEnd\n",
			{"unknown binding 100000 of u past WebGPU's 1000 bindings per group"}},
		{"binding 999", "frag",
			"#version 450\nlayout(set = 0, binding = 999) uniform U { vec4 c; } u;\nlayout(location = 0) out vec4 o;\nvoid main() { o = u.c; }\n",
			{"@group(0) @binding(999) var<uniform> u : U;"}},
		// push constants take the binding after the others of group 0
		{"push constants after binding 999", "frag",
			"#version 450\nlayout(set = 0, binding = 999) uniform U { vec4 c; } u;\nlayout(push_constant) uniform P { vec4 d; } p;\n"
			"layout(location = 0) out vec4 o;\nvoid main() { o = u.c + p.d; }\n",
			{"unknown binding 1000 of push constants p past WebGPU's 1000 bindings per group"}},
		{"workgroup of 1024", "comp",
			"#version 450\nlayout(local_size_x = 1024) in;\nlayout(set = 0, binding = 0) buffer B { uint v[]; } b;\n"
			"void main() { b.v[gl_LocalInvocationIndex] = 1u; }\n",
			{"unknown workgroup size 1024 1 1 past WebGPU's limits"}},
		{"geometry shader", "geom",
			"#version 450\nlayout(points) in;\nlayout(points, max_vertices = 1) out;\n"
			"void main() { gl_Position = gl_in[0].gl_Position; EmitVertex(); EndPrimitive(); }\n",
			{"unknown execution model"}},
		// std140 puts a float of an array in a 16-byte slot, where WGSL's
		// arrays of f32 are 4 bytes apart (and a uniform one is refused): each
		// element is a structure of the slot's size
		{"std140 float array", "frag",
			"#version 450\nlayout(set = 0, binding = 0, std140) uniform U { float a[4]; float b; } u;\nlayout(location = 0) out vec4 o;\n"
			"void main() { o = vec4(u.a[0], u.a[1], u.a[2], u.a[3] + u.b); }\n",
			{"\t@size(16) value : f32,\n", "a : array<wgsl_stride16_f32, 4>,\n\tb : f32,\n", "u.a[3i].value + u.b"}, {}, {"array<f32"}},
		// a float packs into the fourth component of a vec3 in both
		{"std430 vec3 then float", "comp",
			std::string(compute_head) +
				"layout(set = 0, binding = 0, std430) buffer B { vec3 v; float f; } b;\n"
				"void main() { b.f = b.v.x + b.v.z; b.v = vec3(b.f); }\n",
			{"\tv : vec3<f32>,\n\tf : f32,\n"}, {}, {"@size", "@align"}},
	};
	run_table(rows);
}

// WGSL has no cube storage textures: the faces of a cube (and of each cube of
// an array, layer * 6 + face) are the layers of a 2D array, which the third
// component of the module's coordinate counts as they do; a size query of an
// array of cubes counts cubes, six layers each.
TEST(WGSLText, CubeStorageTextures) {
	if (!have_tools()) GTEST_SKIP() << "glslangValidator, spirv-as or spirv-val is not installed";
	const std::string compute = std::string(compute_head) + "layout(set = 0, binding = 9) buffer B { ivec4 p; vec4 v; } b;\n";
	const std::vector<Row> rows = {
		{"a cube written at a face", "comp",
			compute + "layout(set = 0, binding = 0, rgba8) uniform writeonly imageCube faces;\n"
				"void main() { imageStore(faces, ivec3(b.p.xy, 5), b.v); }\n",
			{"var faces : texture_storage_2d_array<rgba8unorm, write>;", "#pragma surface(0, texture_storage_2d_array<rgba8unorm; write>)\n",
				"textureStore(faces, ", ".xy, i32(", ".z), b.v);"}},
		{"a cube read and written, and its size", "comp",
			compute + "layout(set = 0, binding = 0, r32f) uniform imageCube faces;\n"
				"void main() { imageStore(faces, b.p.xyz, imageLoad(faces, b.p.zyx) + 1.0); b.p.xy = imageSize(faces); }\n",
			{"var faces : texture_storage_2d_array<r32float, read_write>;", "textureLoad(faces, b.p.zyx.xy, i32(b.p.zyx.z))",
				"vec2<i32>(textureDimensions(faces))"},
			{}, {"textureNumLayers"}},
		{"an array of cubes and its size", "comp",
			compute + "layout(set = 0, binding = 0, r32ui) uniform readonly uimageCubeArray cubes;\n"
				"void main() { b.p = ivec4(imageLoad(cubes, b.p.xyz)) + ivec4(imageSize(cubes), 0); }\n",
			{"var cubes : texture_storage_2d_array<r32uint, read>;", "textureLoad(cubes, b.p.xyz.xy, i32(b.p.xyz.z))",
				"vec3<i32>(vec3<u32>(textureDimensions(cubes), textureNumLayers(cubes) / 6u))"}},
	};
	run_table(rows);
}

} // namespace wgsl_text_test
