// The texts of the HLSL outputs that are fixed by design and that no checker
// judges: the register and packoffset clauses, the semantics and stage
// attributes, the names HLSL keeps for itself, the type names of each
// flavour, the forms of values and texture methods, and the errors that name
// what HLSL cannot say. Each row is a tiny shader that the reference compiler
// (or spirv-as) makes into a module at test time; both flavours render it as
// the command line does, and a short piece of the text is pinned. A text
// that is written must also pass both HLSL checkers and come back from the
// HLSL front end with the module's interface (hlsl_fixtures.h): a pinned
// piece is never a wrong text. Modules, renderings and checkers run side by
// side.
#include "backends/hlsl_fixtures.h"
#include "shader/backends/ShaderSpirvHLSL.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <regex>
#include <set>
#include <sstream>

namespace hlsl_text_test {

using namespace backend_test;
using namespace hlsl_test;
using Kind = Vexa::BindingOffsets;

// A shader and what each flavour makes of it. A list of expectations is
// either pieces of the text or, alone, the error that the rendering fails
// with (it starts with "unknown " or says "collides with"). The pieces of
// `both` stand in both texts; `dxil` and `dxbc` add the pieces of one
// flavour, or give its error. Binding offsets go on the command line, the
// space offset (which the command line does not set) through the object.
struct Row {
	const char *name;
	const char *stage; // the stage's file extension
	std::string source; // GLSL, or SPIR-V assembly when it starts with "OpCapability"
	std::vector<std::string> both;
	std::vector<std::string> dxil = {};
	std::vector<std::string> dxbc = {};
	std::vector<std::pair<Kind::Kind, int16_t>> offsets = {};
	// false where the locations of inputs or outputs have gaps: the HLSL
	// front end numbers semantics in their order, so the round trip cannot
	// compare the interface by location
	bool dense_locations = true;
	// pieces that stand exactly once in both texts
	std::vector<std::string> once = {};
	const char *env = "vulkan1.0";
	// execution modes the module gains beyond what GLSL gives it: a hull
	// shader of GLSL takes the tessellator's from the evaluation shader
	const char *modes = "";
};

// the module of GLSL with more execution modes, by their names
std::vector<uint32_t> with_modes(const std::vector<uint32_t> &module, const std::string &modes, const std::string &env) {
	std::string text = test_tools::disassemble(module, "--raw-id");
	size_t at = text.find("OpExecutionMode ");
	if (at == std::string::npos) return {};
	size_t end = text.find('\n', at);
	std::istringstream line(text.substr(at, end - at));
	std::string op, entry;
	line >> op >> entry;
	std::istringstream names(modes);
	std::string added;
	for (std::string mode; names >> mode;) added += "OpExecutionMode " + entry + " " + mode + "\n";
	text.insert(end + 1, added);
	return test_tools::assemble(text, env);
}

bool is_error(const std::vector<std::string> &list) {
	return list.size() == 1 && (list[0].compare(0, 8, "unknown ") == 0 || list[0].compare(0, 10, "can't load") == 0 ||
		list[0].compare(0, 12, "can't assign") == 0 || list[0].find(" collides with ") != std::string::npos);
}

size_t count_of(const std::string &text, const std::string &part) {
	size_t ret = 0;
	for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ret++;
	return ret;
}

// What came of one flavour of a row.
struct Outcome {
	Rendering rendering;
	Checked checked;
	std::string differences;
};

Vexa::BindingOffsets offsets_of(const Row &row) {
	Vexa::BindingOffsets ret;
	for (const auto &offset : row.offsets) ret.offsets[offset.first] = offset.second;
	return ret;
}

bool has_space_offset(const Row &row) {
	for (const auto &offset : row.offsets) {
		if (offset.first == Kind::Space) return true;
	}
	return false;
}

// the command line's options of a row's binding offsets
std::vector<std::string> arguments_of(const Row &row) {
	static const char *const words[] = {"-sampler", "-texture", "-surface", "-uniform", "-storage", "-tracing", "-texel"};
	std::vector<std::string> ret;
	for (const auto &offset : row.offsets) {
		ret.push_back(words[offset.first]);
		ret.push_back(std::to_string(offset.second));
	}
	return ret;
}

// a rendering through the object, for what the command line cannot set
Rendering render_object(const std::vector<uint32_t> &words, const Mode &mode, const Vexa::BindingOffsets &offsets) {
	Vexa::ShaderSpirvHLSL hlsl(mode.dxil ? Vexa::ShaderSpirvHLSL::DXIL : Vexa::ShaderSpirvHLSL::DXBC);
	hlsl.setBindingOffsets(offsets);
	Rendering ret;
	LogCapture capture;
	Vexa::String text;
	bool ok = hlsl.load(spirv_test::to_array(words)) && hlsl.get_source(text);
	ret.status = ok ? 0 : 1;
	ret.written = ok;
	if (ok) ret.text = text.get();
	ret.err = capture.errors;
	return ret;
}

// Makes the modules of the rows, renders each in both flavours, and checks
// and round-trips every written text; outcomes come in the order of `modes`.
std::vector<std::array<Outcome, 2>> run_rows(const std::vector<Row> &rows) {
	// rows of one source share its module
	std::vector<size_t> first(rows.size());
	for (size_t i = 0; i < rows.size(); i++) {
		first[i] = i;
		for (size_t k = 0; k < i; k++) {
			if (rows[k].source == rows[i].source && rows[k].stage == std::string(rows[i].stage) && rows[k].env == std::string(rows[i].env) &&
				rows[k].modes == std::string(rows[i].modes)) {
				first[i] = k;
				break;
			}
		}
	}
	std::vector<std::vector<uint32_t>> modules(rows.size());
	std::vector<std::string> logs(rows.size());
	parallel_for(rows.size(), [&](size_t i) {
		const Row &row = rows[i];
		if (first[i] != i) return;
		if (row.source.compare(0, 12, "OpCapability") == 0) {
			modules[i] = test_tools::assemble(row.source, row.env);
			logs[i] = modules[i].empty() ? std::string("spirv-as fails") : spirv_val(modules[i], row.env);
			if (!logs[i].empty()) modules[i].clear();
		} else {
			// an env of "opengl" stands for the OpenGL module of the source
			std::string options = row.env == std::string("opengl") ? std::string("-G") : "-V --target-env " + std::string(row.env);
			modules[i] = test_tools::reference_module_of(row.source, row.stage, options, &logs[i]);
			if (*row.modes && !modules[i].empty()) modules[i] = with_modes(modules[i], row.modes, row.env);
		}
	});
	for (size_t i = 0; i < rows.size(); i++) {
		modules[i] = modules[first[i]];
		logs[i] = logs[first[i]];
	}
	std::vector<std::array<Outcome, 2>> ret(rows.size());
	bool made = true;
	for (size_t i = 0; i < rows.size(); i++) {
		EXPECT_FALSE(modules[i].empty()) << rows[i].name << ": no module:\n" << logs[i];
		made = made && !modules[i].empty();
	}
	if (!made) return ret;
	std::vector<std::unique_ptr<TempFile>> files;
	for (size_t i = 0; i < rows.size(); i++) {
		files.emplace_back(new TempFile("module.spv"));
		spirv_test::write_words(files[i]->path, modules[i]);
	}
	parallel_for(rows.size() * 2, [&](size_t j) {
		const Row &row = rows[j / 2];
		if (has_space_offset(row)) return;
		ret[j / 2][j % 2].rendering = render_module(stage_option(row.stage), files[j / 2]->path, modes[j % 2].option, arguments_of(row));
	});
	// the log capture is the process's: these render one at a time
	for (size_t j = 0; j < rows.size() * 2; j++) {
		if (has_space_offset(rows[j / 2])) ret[j / 2][j % 2].rendering = render_object(modules[j / 2], modes[j % 2], offsets_of(rows[j / 2]));
	}
	parallel_for(rows.size() * 2, [&](size_t j) {
		const Row &row = rows[j / 2];
		Outcome &outcome = ret[j / 2][j % 2];
		if (outcome.rendering.status != 0 || !outcome.rendering.written) return;
		// no checker here parses the stages of mesh shading and ray tracing
		static const std::set<std::string> unparsed = {"task", "mesh", "rgen", "rint", "rahit", "rchit", "rmiss", "rcall"};
		if (unparsed.count(row.stage)) return;
		outcome.checked = check_hlsl(outcome.rendering.text, row.stage, modes[j % 2].dxil);
		if (!outcome.checked.complaint.empty() || !outcome.checked.unjudged.empty()) return;
		outcome.differences = round_trip(modules[j / 2], outcome.checked.back, modes[j % 2].dxil, offsets_of(row));
		if (row.dense_locations) return;
		// the inputs and outputs are pinned by their semantics instead
		std::istringstream lines(outcome.differences);
		std::string kept;
		for (std::string line; std::getline(lines, line);) {
			if (line.find(" at location ") == std::string::npos) kept += line + "\n";
		}
		outcome.differences = kept;
	});
	return ret;
}

// Judges the outcomes of the rows against what they expect.
void judge_rows(const std::vector<Row> &rows, const std::vector<std::array<Outcome, 2>> &outcomes) {
	for (size_t i = 0; i < rows.size(); i++) {
		const Row &row = rows[i];
		for (size_t m = 0; m < 2; m++) {
			const Mode &mode = modes[m];
			const Outcome &outcome = outcomes[i][m];
			const Rendering &r = outcome.rendering;
			SCOPED_TRACE(testing::Message() << row.name << " (" << mode.name << ")");
			const std::vector<std::string> &own = mode.dxil ? row.dxil : row.dxbc;
			const std::vector<std::string> *error = is_error(own) ? &own : is_error(row.both) ? &row.both : nullptr;
			if (error) {
				EXPECT_EQ(r.status, 1) << r.text;
				EXPECT_FALSE(r.written) << "a failed rendering left its output file";
				EXPECT_NE(named_error(r.err).find((*error)[0]), std::string::npos) << "expected \"" << (*error)[0] << "\" first:\n" << r.err;
				continue;
			}
			if (r.status != 0 || !r.written) {
				ADD_FAILURE() << "exit " << r.status << (r.written ? "" : ", no text") << ":\n" << r.err;
				continue;
			}
			for (const std::vector<std::string> *list : {&row.both, &own}) {
				for (const std::string &part : *list) EXPECT_NE(r.text.find(part), std::string::npos) << "no\n" << part << "\nin\n" << r.text;
			}
			for (const std::string &part : row.once) EXPECT_EQ(count_of(r.text, part), 1u) << part << "\nin\n" << r.text;
			EXPECT_EQ(outcome.checked.complaint, "") << r.text;
			EXPECT_EQ(outcome.differences, "") << r.text;
		}
	}
}

void run_table(const std::vector<Row> &rows) {
	judge_rows(rows, run_rows(rows));
}

bool have_tools() {
	return have_checkers() && have_tool("spirv-as");
}

// A std140 block whose members HLSL would pack otherwise without their
// packoffsets: a float beside a float, a vec2 in the second half of a
// register, a float in the last component of a vec3's register, an array and
// a matrix with a register per element or column. A resource of every
// register letter, in three sets, and push constants.
const char *const registers_source =
	"#version 450\n"
	"layout(set = 0, binding = 2) uniform U { float a; float b; vec2 c; vec3 d; float e; float arr[2]; vec2 f; vec2 g; mat2 m; float h; } u;\n"
	"layout(set = 1, binding = 2) uniform texture2D tex;\n"
	"layout(set = 1, binding = 3) uniform sampler smp;\n"
	"layout(set = 2, binding = 1, rgba8) uniform writeonly image2D img;\n"
	"layout(push_constant) uniform P { vec4 k; float j; } p;\n"
	"layout(location = 0) in vec2 uv;\n"
	"layout(location = 0) out vec4 o;\n"
	"void main() {\n"
	"  o = texture(sampler2D(tex, smp), uv) * u.a * u.b + vec4(u.c, u.d.x, u.e) + vec4(u.arr[1], u.f, u.g.x) + vec4(u.m[1], u.h, 0) + p.k * p.j;\n"
	"  imageStore(img, ivec2(uv), o);\n"
	"}\n";

// Three uniform blocks of one block type, which GLSL cannot declare: two
// without an instance name and one with it, in two sets. Each is a cbuffer
// of its own name and register, its members global names of their own at
// the block's offsets.
const char *const shared_block_module =
	"OpCapability Shader\n"
	"OpMemoryModel Logical GLSL450\n"
	"OpEntryPoint Fragment %main \"main\" %o\n"
	"OpExecutionMode %main OriginUpperLeft\n"
	"OpName %B \"B\"\n"
	"OpMemberName %B 0 \"a\"\n"
	"OpMemberName %B 1 \"b\"\n"
	"OpName %y \"y\"\n"
	"OpDecorate %o Location 0\n"
	"OpDecorate %B Block\n"
	"OpMemberDecorate %B 0 Offset 4\n"
	"OpMemberDecorate %B 1 Offset 16\n"
	"OpDecorate %x DescriptorSet 0\n"
	"OpDecorate %x Binding 0\n"
	"OpDecorate %21 DescriptorSet 0\n"
	"OpDecorate %21 Binding 3\n"
	"OpDecorate %y DescriptorSet 1\n"
	"OpDecorate %y Binding 1\n"
	"%void = OpTypeVoid\n"
	"%fn = OpTypeFunction %void\n"
	"%float = OpTypeFloat 32\n"
	"%v4 = OpTypeVector %float 4\n"
	"%int = OpTypeInt 32 1\n"
	"%po = OpTypePointer Output %v4\n"
	"%o = OpVariable %po Output\n"
	"%B = OpTypeStruct %float %v4\n"
	"%pB = OpTypePointer Uniform %B\n"
	"%x = OpVariable %pB Uniform\n"
	"%21 = OpVariable %pB Uniform\n"
	"%y = OpVariable %pB Uniform\n"
	"%pf = OpTypePointer Uniform %float\n"
	"%pv = OpTypePointer Uniform %v4\n"
	"%zero = OpConstant %int 0\n"
	"%one = OpConstant %int 1\n"
	"%main = OpFunction %void None %fn\n"
	"%entry = OpLabel\n"
	"%xa = OpAccessChain %pf %x %zero\n"
	"%xb = OpAccessChain %pv %x %one\n"
	"%sa = OpAccessChain %pf %21 %zero\n"
	"%sb = OpAccessChain %pv %21 %one\n"
	"%ya = OpAccessChain %pf %y %zero\n"
	"%yb = OpAccessChain %pv %y %one\n"
	"%lxa = OpLoad %float %xa\n"
	"%lxb = OpLoad %v4 %xb\n"
	"%lsa = OpLoad %float %sa\n"
	"%lsb = OpLoad %v4 %sb\n"
	"%lya = OpLoad %float %ya\n"
	"%lyb = OpLoad %v4 %yb\n"
	"%mx = OpVectorTimesScalar %v4 %lxb %lxa\n"
	"%ms = OpVectorTimesScalar %v4 %lsb %lsa\n"
	"%my = OpVectorTimesScalar %v4 %lyb %lya\n"
	"%s1 = OpFAdd %v4 %mx %ms\n"
	"%s2 = OpFAdd %v4 %s1 %my\n"
	"OpStore %o %s2\n"
	"OpReturn\n"
	"OpFunctionEnd\n";

TEST(HLSLText, RegistersAndPackoffsets) {
	if (!have_tools()) GTEST_SKIP() << "glslangValidator, spirv-val, spirv-as or glslc is not installed";
	const std::vector<std::string> members = {
		"\tfloat u_a : packoffset(c0);\n", "\tfloat u_b : packoffset(c0.y);\n", "\tfloat2 u_c : packoffset(c0.z);\n",
		"\tfloat3 u_d : packoffset(c1);\n", "\tfloat u_e : packoffset(c1.w);\n", "\tfloat u_arr[2u] : packoffset(c2);\n",
		"\tfloat2 u_f : packoffset(c4);\n", "\tfloat2 u_g : packoffset(c4.z);\n", "\trow_major float2x2 u_m : packoffset(c5);\n",
		"\tfloat u_h : packoffset(c7);\n",
		// push constants: the first b register of space 0 above the blocks'
		"cbuffer P : register(b3) {\n\tfloat4 p_k : packoffset(c0);\n\tfloat p_j : packoffset(c1);\n};\n",
	};
	std::vector<std::string> plain = members;
	plain.push_back("cbuffer U : register(b2) {\n");
	const std::vector<Row> rows = {
		{"registers of sets", "frag", registers_source, plain,
			{"RWTexture2D<unorm float4> img : register(u1, space2);\n", "Texture2D<float4> tex : register(t2, space1);\n",
				"SamplerState smp : register(s3, space1);\n"},
			{"RWTexture2D<unorm float4> img : register(u1);\n", "Texture2D<float4> tex : register(t2);\n", "SamplerState smp : register(s3);\n"}},
		{"a texture offset", "frag", registers_source, {"cbuffer U : register(b2) {\n"},
			{"Texture2D<float4> tex : register(t6, space1);\n", "SamplerState smp : register(s3, space1);\n"},
			{"Texture2D<float4> tex : register(t6);\n", "SamplerState smp : register(s3);\n"}, {{Kind::Texture, 4}}},
		{"offsets of every kind", "frag", registers_source, {},
			{"img : register(u4, space2);\n", "tex : register(t3, space1);\n", "smp : register(s5, space1);\n", "cbuffer U : register(b3) {\n"},
			{"img : register(u4);\n", "tex : register(t3);\n", "smp : register(s5);\n", "cbuffer U : register(b3) {\n"},
			{{Kind::Surface, 3}, {Kind::Texture, 1}, {Kind::Sampler, 2}, {Kind::Uniform, 1}}},
		// DXBC has one space, which no offset moves
		{"a space offset", "frag", registers_source, {},
			{"img : register(u1, space5);\n", "tex : register(t2, space4);\n", "cbuffer U : register(b2, space3) {\n"},
			{"img : register(u1);\n", "tex : register(t2);\n", "cbuffer U : register(b2) {\n"}, {{Kind::Space, 3}}},
		{"an offset below register 0", "frag", registers_source, {"unknown register t-1 of tex"}, {}, {}, {{Kind::Texture, -3}}},
		{"a register of two sets", "frag",
			"#version 450\n"
			"layout(set = 0, binding = 0) uniform texture2D a;\nlayout(set = 1, binding = 0) uniform texture2D b;\n"
			"layout(set = 0, binding = 1) uniform sampler s;\nlayout(location = 0) out vec4 o;\n"
			"void main() { o = texture(sampler2D(a, s), vec2(0.5)) + texture(sampler2D(b, s), vec2(0.25)); }\n",
			{}, {"Texture2D<float4> a : register(t0);\n", "Texture2D<float4> b : register(t0, space1);\n"},
			{"register t0 of a collides with b"}},
		{"a register of one set", "frag",
			"#version 450\n"
			"layout(set = 0, binding = 0) uniform texture2D a;\nlayout(set = 0, binding = 0) uniform texture2D b;\n"
			"layout(set = 0, binding = 1) uniform sampler s;\nlayout(location = 0) out vec4 o;\n"
			"void main() { o = texture(sampler2D(a, s), vec2(0.5)) + texture(sampler2D(b, s), vec2(0.25)); }\n",
			{"register t0 of a collides with b"}},
		// std430 strides of 4 bytes: HLSL puts every element of an array in a register of its own
		{"push constants of std430", "frag",
			"#version 450\nlayout(push_constant) uniform P { float a[4]; } p;\nlayout(location = 0) out vec4 o;\n"
			"void main() { o = vec4(p.a[0], p.a[1], p.a[2], p.a[3]); }\n",
			{"unknown layout of member p_a in constant buffer p"}},
		{"blocks of one block type", "frag", shared_block_module,
			{"cbuffer B : register(b0) {\n\tfloat _f5_a : packoffset(c0.y);\n\tfloat4 _f5_b : packoffset(c1);\n};\n",
				"cbuffer B_15 : register(b3) {\n\tfloat _f15_a : packoffset(c0.y);\n\tfloat4 _f15_b : packoffset(c1);\n};\n",
				"(_f5_b * _f5_a) + (_f15_b * _f15_a)) + (y_b * y_a)"},
			{"cbuffer B_4 : register(b1, space1) {\n\tfloat y_a : packoffset(c0.y);\n\tfloat4 y_b : packoffset(c1);\n};\n"},
			{"cbuffer B_4 : register(b1) {\n\tfloat y_a : packoffset(c0.y);\n\tfloat4 y_b : packoffset(c1);\n};\n"}},
	};
	run_table(rows);
}

// the layout line of gl_FragDepth of a fragment shader that writes it
std::string depth_source(const std::string &layout) {
	return "#version 450\n" + layout +
		"layout(early_fragment_tests) in;\nlayout(location = 0) in float z;\nlayout(location = 0) out vec4 o;\n"
		"void main() { o = vec4(z); gl_FragDepth = z; }\n";
}

TEST(HLSLText, SemanticsAndStageAttributes) {
	if (!have_tools()) GTEST_SKIP() << "glslangValidator, spirv-val, spirv-as or glslc is not installed";
	const std::vector<Row> rows = {
		// a module of SPIR-V 1.6 says its group size by constants
		{"compute of constant sizes", "comp",
			"#version 450\nlayout(local_size_x = 8, local_size_y = 4) in;\nlayout(set = 0, binding = 0) buffer B { uint v[]; } b;\n"
			"void main() { b.v[gl_LocalInvocationIndex] = 1u; }\n",
			{"[numthreads(8, 4, 1)]\n"}, {}, {}, {}, true, {}, "vulkan1.3"},
		{"vertex inputs and outputs", "vert",
			"#version 450\n"
			"layout(location = 0) in vec4 pos;\nlayout(location = 1) in vec2 uv;\nlayout(location = 2) in vec3 nrm;\n"
			"layout(location = 0) out vec2 vuv;\nlayout(location = 1) out vec3 vnrm;\n"
			"void main() { gl_Position = pos + float(gl_VertexIndex + gl_InstanceIndex); vuv = uv; vnrm = nrm; }\n",
			{"struct ShaderIn {\n\tfloat4 pos : Position;\n\tfloat2 uv : TexCoord0;\n\tfloat3 nrm : TexCoord1;\n};\n",
				"struct ShaderOut {\n\tfloat2 vuv : TexCoord0;\n\tfloat3 vnrm : TexCoord1;\n\tfloat4 gl_Position : SV_Position;\n};\n",
				"ShaderOut main(ShaderIn _IN, int gl_VertexIndex : SV_VertexID, int gl_InstanceIndex : SV_InstanceID) {\n"}},
		// after Position, an input takes the TexCoord below its location;
		// an output takes that of its own
		{"vertex locations with gaps", "vert",
			"#version 450\n"
			"layout(location = 0) in vec4 pos;\nlayout(location = 1) in vec2 uv;\nlayout(location = 3) in vec3 nrm;\n"
			"layout(location = 0) out vec2 vuv;\nlayout(location = 2) out vec3 vnrm;\nlayout(location = 5) out float w;\n"
			"void main() { gl_Position = pos; vuv = uv; vnrm = nrm; w = pos.w; }\n",
			{"\tfloat4 pos : Position;\n\tfloat2 uv : TexCoord0;\n\tfloat3 nrm : TexCoord2;\n",
				"\tfloat2 vuv : TexCoord0;\n\tfloat3 vnrm : TexCoord2;\n\tfloat w : TexCoord5;\n"},
			{}, {}, {}, false},
		{"fragment interpolation and system values", "frag",
			"#version 450\n"
			"layout(location = 0) flat in float f;\nlayout(location = 1) noperspective in vec2 np;\n"
			"layout(location = 2) centroid in vec3 c;\nlayout(location = 3) sample in vec4 s;\nlayout(location = 4) flat in int i;\n"
			"layout(location = 0) out vec4 o;\nlayout(location = 1) out vec4 o1;\n"
			"void main() {\n"
			"  o = gl_FragCoord + vec4(f, np, gl_FrontFacing ? 1.0 : 0.0) + s + vec4(c, float(i));\n"
			"  o1 = vec4(float(gl_SampleMaskIn[0]));\n  gl_SampleMask[0] = 3;\n  gl_FragDepth = f;\n"
			"}\n",
			{"struct ShaderIn {\n\tnointerpolation float f : TexCoord0;\n\tnoperspective float2 np : TexCoord1;\n"
			 "\tcentroid float3 c : TexCoord2;\n\tsample float4 s : TexCoord3;\n\tint i : TexCoord4;\n"
			 "\tfloat4 gl_Position : SV_Position;\n\tuint gl_SampleMaskIn : SV_Coverage;\n};\n",
				"struct ShaderOut {\n\tfloat4 o : SV_Target0;\n\tfloat4 o1 : SV_Target1;\n\tuint gl_SampleMask : SV_Coverage;\n"
				"\tfloat gl_FragDepth : SV_Depth;\n};\n",
				"ShaderOut main(ShaderIn _IN, bool gl_FrontFacing : SV_IsFrontFace) {\n"
				"\tShaderOut _OUT;\n\tfloat4 gl_FragCoord = float4(_IN.gl_Position.xyz, 1.0f / _IN.gl_Position.w);\n"}},
		{"fragment locations with gaps", "frag",
			"#version 450\n"
			"layout(location = 1) in vec2 uv;\nlayout(location = 3) in vec4 tint;\n"
			"layout(location = 0) out vec4 o;\nlayout(location = 2) out vec4 o2;\n"
			"void main() { o = tint; o2 = vec4(uv, 0, 1); }\n",
			{"\tfloat2 uv : TexCoord1;\n\tfloat4 tint : TexCoord3;\n", "\tfloat4 o : SV_Target0;\n\tfloat4 o2 : SV_Target2;\n"}, {}, {}, {},
			false},
		{"depth of any value", "frag", depth_source(""), {"\tfloat gl_FragDepth : SV_Depth;\n", "[earlydepthstencil]\nShaderOut main("}},
		{"depth greater", "frag", depth_source("layout(depth_greater) out float gl_FragDepth;\n"),
			{"\tfloat gl_FragDepth : SV_DepthGreaterEqual;\n"}},
		{"depth less", "frag", depth_source("layout(depth_less) out float gl_FragDepth;\n"), {"\tfloat gl_FragDepth : SV_DepthLessEqual;\n"}},
		// the weights of the vertices, and those that are not corrected for
		// perspective, are shader model 6.1's
		{"fragment barycentrics", "frag",
			"#version 450\n#extension GL_EXT_fragment_shader_barycentric : require\n"
			"layout(location = 0) in vec4 c;\nlayout(location = 0) out vec4 o;\n"
			"void main() { o = c * gl_BaryCoordEXT.x + vec4(gl_BaryCoordNoPerspEXT, 1.0); }\n",
			{}, {"ShaderOut main(ShaderIn _IN, float3 gl_BaryCoordEXT : SV_Barycentrics, noperspective float3 gl_BaryCoordNoPerspEXT : SV_Barycentrics) {\n",
				"(_IN.c * gl_BaryCoordEXT.x) + float4(gl_BaryCoordNoPerspEXT, 1.0f)"},
			{"unknown capability FragmentBarycentricKHR"}},
		{"fragment barycentrics of the older extension", "frag",
			"#version 450\n#extension GL_NV_fragment_shader_barycentric : require\nlayout(location = 0) out vec4 o;\n"
			"void main() { o = vec4(gl_BaryCoordNoPerspNV, 1.0); }\n",
			{}, {"ShaderOut main(noperspective float3 gl_BaryCoordNoPerspEXT : SV_Barycentrics) {\n"}, {"unknown capability FragmentBarycentricKHR"}},
		// the render target's sample positions are offsets from the pixel's
		// centre; the module's are in the pixel, from its corner
		{"sample position", "frag",
			"#version 450\nlayout(location = 0) out vec4 o;\nvoid main() { o = vec4(gl_SamplePosition, 0.0, 1.0); }\n",
			{"ShaderOut main(uint gl_SampleID : SV_SampleIndex) {\n", "float4((GetRenderTargetSamplePosition(gl_SampleID) + 0.5f), 0.0f, 1.0f)"}},
		{"sample position and index", "frag",
			"#version 450\nlayout(location = 0) out vec4 o;\nvoid main() { o = vec4(gl_SamplePosition.y, float(gl_SampleID), 0.0, 1.0); }\n",
			{"ShaderOut main(int gl_SampleID : SV_SampleIndex) {\n", "(GetRenderTargetSamplePosition(gl_SampleID) + 0.5f).y"}, {}, {}, {}, true,
			{"SV_SampleIndex"}},
		{"stencil reference", "frag",
			"#version 450\n#extension GL_ARB_shader_stencil_export : require\nlayout(location = 0) out vec4 o;\n"
			"void main() { o = vec4(1.0); gl_FragStencilRefARB = 7; }\n",
			{"struct ShaderOut {\n\tfloat4 o : SV_Target0;\n\tuint gl_FragStencilRefEXT : SV_StencilRef;\n};\n", "\t_OUT.gl_FragStencilRefEXT = 7;\n"}},
		// the vertex and instance ids of an OpenGL module are system values too
		{"vertex and instance ids of an OpenGL module", "vert",
			"#version 450\nlayout(location = 0) out vec4 c;\n"
			"void main() { gl_Position = vec4(float(gl_VertexID), float(gl_InstanceID), 0.0, 1.0); c = vec4(1.0); }\n",
			{"ShaderOut main(int gl_VertexID : SV_VertexID, int gl_InstanceID : SV_InstanceID) {\n",
				"float4(float(gl_VertexID), float(gl_InstanceID), 0.0f, 1.0f)"},
			{}, {}, {}, true, {}, "opengl"},
		{"compute system values", "comp",
			"#version 450\nlayout(local_size_x = 8, local_size_y = 4, local_size_z = 2) in;\n"
			"layout(set = 0, binding = 0, r32ui) uniform writeonly uimage2D img;\n"
			"void main() {\n"
			"  imageStore(img, ivec2(gl_GlobalInvocationID.xy), uvec4(gl_LocalInvocationID.x + gl_WorkGroupID.y + gl_LocalInvocationIndex));\n"
			"}\n",
			{"[numthreads(8, 4, 2)]\nvoid main(uint3 gl_WorkGroupID : SV_GroupID, uint3 gl_LocalInvocationID : SV_GroupThreadID, "
			 "uint3 gl_GlobalInvocationID : SV_DispatchThreadID, uint gl_LocalInvocationIndex : SV_GroupIndex) {\n"}},
	};
	run_table(rows);
}

TEST(HLSLText, NamesAndTypes) {
	if (!have_tools()) GTEST_SKIP() << "glslangValidator, spirv-val, spirv-as or glslc is not installed";
	const std::vector<Row> rows = {
		// the members of a block with an instance name are globals under
		// that name; those of one without keep their own
		{"names HLSL keeps", "frag",
			"#version 450\n"
			"layout(set = 0, binding = 0) uniform B { vec4 a; } blk;\n"
			"layout(set = 0, binding = 1) uniform C { vec4 c; vec4 point; };\n"
			"layout(location = 0) in vec4 matrix;\nlayout(location = 1) flat in int linear;\n"
			"layout(location = 0) out vec4 o;\n"
			"float ddx(float x) { return x * 2.0; }\n"
			"void main() { float mul = blk.a.x; float mul2 = matrix.y; o = point + c + vec4(mul, mul2, ddx(float(linear)), 0); }\n",
			{"\tfloat4 blk_a : packoffset(c0);\n", "\tfloat4 c : packoffset(c0);\n\tfloat4 point_ : packoffset(c1);\n",
				"\tfloat4 matrix_ : TexCoord0;\n\tint linear_ : TexCoord1;\n", "float ddx_(", "float mul_ = blk_a.x;\n",
				"float mul2 = _IN.matrix_.y;\n"}},
		{"matrices, 16- and 64-bit floats, depth textures", "frag",
			"#version 450\n#extension GL_EXT_shader_explicit_arithmetic_types_float16 : require\n"
			"layout(set = 0, binding = 0) uniform U { mat3x2 m32; layout(row_major) mat3 rm; mat4 cm; dvec3 d; } u;\n"
			"layout(set = 0, binding = 1) uniform texture2D depth;\nlayout(set = 0, binding = 2) uniform samplerShadow ss;\n"
			"layout(location = 0) in vec3 v;\nlayout(location = 0) out vec4 o;\n"
			"void main() {\n"
			"  f16vec4 h = f16vec4(v.xyzx) * float16_t(2.0);\n  dvec3 dd = u.d * 2.0LF;\n"
			"  vec2 r = u.m32 * v;\n  vec3 q = v * u.rm;\n"
			"  o = vec4(h) + vec4(r, q.x, float(dd.y)) + u.cm * vec4(v, 1) + texture(sampler2DShadow(depth, ss), v);\n"
			"}\n",
			{"\trow_major float3x2 u_m32 : packoffset(c0);\n\tcolumn_major float3x3 u_rm : packoffset(c3);\n"
			 "\trow_major float4x4 u_cm : packoffset(c6);\n\tdouble3 u_d : packoffset(c10);\n",
				"Texture2D<float> depth : register(t1);\n", "SamplerComparisonState ss : register(s2);\n",
				"double3 dd = u_d * 2.0L;\n", "float2 r = mul(_IN.v, u_m32);\n", "float3 q = mul(u_rm, _IN.v);\n",
				"mul(float4(_IN.v, 1.0f), u_cm)"},
			{"half4 h = half4(_IN.v.xyzx) * half(2.0f);\n"}, {"min16float4 h = min16float4(_IN.v.xyzx) * min16float(2.0f);\n"}},
		{"storage image formats", "comp",
			"#version 450\nlayout(local_size_x = 1) in;\n"
			"layout(set = 0, binding = 0, r8) uniform writeonly image2D unorm8;\n"
			"layout(set = 0, binding = 1, r32ui) uniform uimage2D words;\n"
			"void main() { imageStore(unorm8, ivec2(1, 2), vec4(0.5)); imageStore(words, ivec2(3), imageLoad(words, ivec2(4)) + 1u); }\n",
			{"RWTexture2D<unorm float> unorm8 : register(u0);\n", "RWTexture2D<uint> words : register(u1);\n", "unorm8[int2(1, 2)] = "}},
	};
	run_table(rows);
}

// the remainder of SPIR-V's signs, which GLSL has no operator for
const char *const remainder_module =
	"OpCapability Shader\n"
	"OpMemoryModel Logical GLSL450\n"
	"OpEntryPoint GLCompute %main \"main\" %lid\n"
	"OpExecutionMode %main LocalSize 1 1 1\n"
	"OpName %img \"img\"\n"
	"OpName %r \"r\"\n"
	"OpDecorate %lid BuiltIn LocalInvocationId\n"
	"OpDecorate %img DescriptorSet 0\n"
	"OpDecorate %img Binding 0\n"
	"%void = OpTypeVoid\n"
	"%fn = OpTypeFunction %void\n"
	"%int = OpTypeInt 32 1\n"
	"%uint = OpTypeInt 32 0\n"
	"%v3uint = OpTypeVector %uint 3\n"
	"%pin = OpTypePointer Input %v3uint\n"
	"%lid = OpVariable %pin Input\n"
	"%v2int = OpTypeVector %int 2\n"
	"%v4int = OpTypeVector %int 4\n"
	"%image = OpTypeImage %int 2D 0 0 0 2 R32i\n"
	"%pimage = OpTypePointer UniformConstant %image\n"
	"%img = OpVariable %pimage UniformConstant\n"
	"%minus7 = OpConstant %int -7\n"
	"%zero = OpConstant %int 0\n"
	"%origin = OpConstantComposite %v2int %zero %zero\n"
	"%main = OpFunction %void None %fn\n"
	"%entry = OpLabel\n"
	"%id = OpLoad %v3uint %lid\n"
	"%x = OpCompositeExtract %uint %id 0\n"
	"%xi = OpBitcast %int %x\n"
	"%r = OpSRem %int %minus7 %xi\n"
	"%v = OpCompositeConstruct %v4int %r %r %r %r\n"
	"%loaded = OpLoad %image %img\n"
	"OpImageWrite %loaded %origin %v\n"
	"OpReturn\n"
	"OpFunctionEnd\n";

// the head of a compute module of one storage buffer `buf` of floats, its
// entry point `main` and a work group of the size given after it
std::string compute_module(const std::string &size, const std::string &types, const std::string &body) {
	return "OpCapability Shader\n"
		   "OpMemoryModel Logical GLSL450\n"
		   "OpEntryPoint GLCompute %main \"main\"\n"
		   "OpExecutionMode %main LocalSize " + size + "\n"
		   "OpName %buf \"buf\"\n"
		   "OpName %S \"S\"\n"
		   "OpDecorate %rt ArrayStride 4\n"
		   "OpMemberDecorate %B 0 Offset 0\n"
		   "OpDecorate %B Block\n"
		   "OpDecorate %buf DescriptorSet 0\n"
		   "OpDecorate %buf Binding 0\n"
		   "OpDecorate %k SpecId 0\n"
		   "%void = OpTypeVoid\n%fn = OpTypeFunction %void\n%float = OpTypeFloat 32\n%uint = OpTypeInt 32 0\n%int = OpTypeInt 32 1\n"
		   "%bool = OpTypeBool\n%two = OpConstant %uint 2\n%arr = OpTypeArray %float %two\n%parr = OpTypePointer Function %arr\n"
		   "%pff = OpTypePointer Function %float\n%rt = OpTypeRuntimeArray %float\n%B = OpTypeStruct %rt\n%pB = OpTypePointer StorageBuffer %B\n"
		   "%buf = OpVariable %pB StorageBuffer\n%pf = OpTypePointer StorageBuffer %float\n%i0 = OpConstant %int 0\n%i1 = OpConstant %int 1\n"
		   "%i4 = OpConstant %int 4\n%one = OpConstant %float 1\n%k = OpSpecConstant %float 2\n" +
		types +
		"%main = OpFunction %void None %fn\n"
		"%entry = OpLabel\n"
		"%loc = OpVariable %parr Function\n"
		"%p = OpAccessChain %pf %buf %i0 %i0\n"
		"%x = OpLoad %float %p\n" +
		body + "OpReturn\nOpFunctionEnd\n";
}

// a constant structure with an undefined array member, of which a member
// is read in an expression
const std::string undefined_member_module = compute_module("1 1 1", "%S = OpTypeStruct %float %arr\n%undef = OpUndef %arr\n%c = OpConstantComposite %S %one %undef\n",
	"%m = OpCompositeExtract %float %c 0\n%s = OpFAdd %float %x %m\nOpStore %p %s\n");

// parts inserted into undefined composites, as spirv-opt -O leaves them: a
// member's component, an array element of a copy, a matrix column's component
const std::string inserted_parts_module = compute_module("1 1 1",
	"%v3 = OpTypeVector %float 3\n%m3 = OpTypeMatrix %v3 3\n%S = OpTypeStruct %v3 %arr\n%uS = OpUndef %S\n%um = OpUndef %m3\n",
	"%s1 = OpCompositeInsert %S %x %uS 0 1\n%s2 = OpCompositeInsert %S %x %s1 1 0\n%mi = OpCompositeInsert %m3 %x %um 2 1\n"
	"%e0 = OpCompositeExtract %float %s2 0 1\n%e1 = OpCompositeExtract %float %s2 1 0\n%e2 = OpCompositeExtract %float %mi 2 1\n"
	"%s = OpFAdd %float %e0 %e1\n%t = OpFAdd %float %s %e2\nOpStore %p %t\n");

// specialisation constants of an array and a structure, read in
// expressions and stored to a variable
const std::string specialised_composites_module = compute_module("1 1 1",
	"%S = OpTypeStruct %float %float\n%sarr = OpSpecConstantComposite %arr %k %one\n%ss = OpSpecConstantComposite %S %one %k\n",
	"OpStore %loc %sarr\n%m = OpCompositeExtract %float %ss 1\n%a = OpCompositeExtract %float %sarr 0\n%s0 = OpFAdd %float %x %m\n"
	"%s = OpFAdd %float %s0 %a\nOpStore %p %s\n");

// an array made of values in a loop and read after it, where it is
// declared at the function's start and assigned in the loop
const std::string hoisted_array_module = compute_module("1 1 1", "%S = OpTypeStruct %float\n",
	"OpBranch %header\n%header = OpLabel\n%i = OpPhi %int %i0 %entry %inext %cont\nOpLoopMerge %merge %cont None\nOpBranch %check\n"
	"%check = OpLabel\n%fi = OpConvertSToF %float %i\n%sum = OpFAdd %float %fi %x\n%a = OpCompositeConstruct %arr %sum %fi\n"
	"%c = OpSLessThan %bool %i %i4\nOpBranchConditional %c %body %merge\n%body = OpLabel\nOpBranch %cont\n%cont = OpLabel\n"
	"%inext = OpIAdd %int %i %i1\nOpBranch %header\n%merge = OpLabel\n%xi = OpConvertFToU %uint %x\nOpStore %loc %a\n"
	"%pe = OpAccessChain %pff %loc %xi\n%e = OpLoad %float %pe\n%e2 = OpCompositeExtract %float %a 0\n%s = OpFAdd %float %e %e2\nOpStore %p %s\n");

// a whole array stored to a buffer from a local of the buffer's array type,
// at an index named as the copy loop's index would be
const char *const copy_loop_module =
	"OpCapability Shader\n"
	"OpMemoryModel Logical GLSL450\n"
	"OpEntryPoint GLCompute %main \"main\"\n"
	"OpExecutionMode %main LocalSize 1 1 1\n"
	"OpName %b \"b\"\n"
	"OpName %local \"local\"\n"
	"OpName %i0 \"i0\"\n"
	"OpDecorate %arr ArrayStride 4\n"
	"OpDecorate %b DescriptorSet 0\n"
	"OpDecorate %b Binding 0\n"
	"OpDecorate %B BufferBlock\n"
	"OpMemberDecorate %B 0 Offset 0\n"
	"%void = OpTypeVoid\n%fn = OpTypeFunction %void\n%float = OpTypeFloat 32\n%uint = OpTypeInt 32 0\n%int = OpTypeInt 32 1\n"
	"%four = OpConstant %uint 4\n%arr = OpTypeArray %float %four\n%B = OpTypeStruct %arr\n%pB = OpTypePointer Uniform %B\n"
	"%b = OpVariable %pB Uniform\n%arrs = OpTypeArray %arr %four\n%plocal = OpTypePointer Function %arrs\n%pint = OpTypePointer Function %int\n"
	"%pfarr = OpTypePointer Function %arr\n%puarr = OpTypePointer Uniform %arr\n%zero = OpConstant %int 0\n%two = OpConstant %int 2\n"
	"%main = OpFunction %void None %fn\n"
	"%entry = OpLabel\n"
	"%local = OpVariable %plocal Function\n"
	"%i0 = OpVariable %pint Function\n"
	"OpStore %i0 %two\n"
	"%x = OpLoad %int %i0\n"
	"%pl = OpAccessChain %pfarr %local %x\n"
	"%v = OpLoad %arr %pl\n"
	"%pb = OpAccessChain %puarr %b %zero\n"
	"OpStore %pb %v\n"
	"OpReturn\n"
	"OpFunctionEnd\n";

// a constant array of floats of `count` elements, read at an index of a buffer
std::string constant_array_source(size_t count) {
	std::string ret = "#version 450\nlayout(local_size_x = 1) in;\nlayout(std430, set = 0, binding = 0) buffer B { float r[4]; int n; } b;\n"
					  "const float table[" + std::to_string(count) + "] = float[](";
	for (size_t i = 0; i < count; i++) ret += (i ? ", " : "") + std::to_string(i) + ".5";
	return ret + ");\nvoid main() { b.r[0] = table[b.n]; }\n";
}

// the compute module with GLSL's instructions and more decorations
std::string extended_module(const std::string &decorations, const std::string &types, const std::string &body) {
	std::string ret = compute_module("1 1 1", "%S = OpTypeStruct %float\n" + types, body);
	ret.insert(ret.find("OpMemoryModel"), "%glsl = OpExtInstImport \"GLSL.std.450\"\n");
	ret.insert(ret.find("%void = "), decorations);
	return ret;
}

// frexp's exponent through a pointer: into a private variable, and into a
// storage buffer, which an out parameter cannot take
const std::string frexp_private_module = extended_module("", "%ppi = OpTypePointer Private %int\n%e = OpVariable %ppi Private\n",
	"%m = OpExtInst %float %glsl Frexp %x %e\n%ev = OpLoad %int %e\n%ef = OpConvertSToF %float %ev\n%s = OpFAdd %float %m %ef\nOpStore %p %s\n");
const std::string frexp_buffer_module = extended_module(
	"OpDecorate %IB Block\nOpMemberDecorate %IB 0 Offset 0\nOpDecorate %ib DescriptorSet 0\nOpDecorate %ib Binding 1\n",
	"%IB = OpTypeStruct %int\n%pIB = OpTypePointer StorageBuffer %IB\n%ib = OpVariable %pIB StorageBuffer\n%psi = OpTypePointer StorageBuffer %int\n",
	"%pe = OpAccessChain %psi %ib %i0\n%m = OpExtInst %float %glsl Frexp %x %pe\nOpStore %p %m\n");

TEST(HLSLText, ValuesAndTextureMethods) {
	if (!have_tools()) GTEST_SKIP() << "glslangValidator, spirv-val, spirv-as or glslc is not installed";
	const std::vector<Row> rows = {
		{"values and texture methods of a fragment shader", "frag",
			"#version 450\n"
			"layout(set = 0, binding = 0) uniform texture2D t;\nlayout(set = 0, binding = 1) uniform sampler s;\n"
			"layout(set = 0, binding = 2) uniform texture2D d;\nlayout(set = 0, binding = 3) uniform samplerShadow ss;\n"
			"layout(location = 0) in vec2 uv;\nlayout(location = 1) flat in ivec2 ic;\nlayout(location = 2) flat in int k;\n"
			"layout(location = 0) out vec4 o;\n"
			"const float table[3] = float[3](1.0, 2.5, 4.0);\n"
			"void main() {\n"
			"  float inf = 1.0 / 0.0;\n  float ninf = -1.0 / 0.0;\n  float nan = 0.0 / 0.0;\n"
			"  o = vec4(inf, ninf, nan, table[k]) + vec4(uv.x);\n"
			"  o += textureLod(sampler2D(t, s), uv, 2.0) + texture(sampler2D(t, s), uv, 1.5) + textureGather(sampler2D(t, s), uv, 2);\n"
			"  o += texelFetch(sampler2D(t, s), ic, 1);\n"
			"  o.x += textureLod(sampler2DShadow(d, ss), vec3(uv, 0.5), 0.0) + texture(sampler2DShadow(d, ss), vec3(uv, 0.25));\n"
			"  o.y += float(floatBitsToInt(uv.x)) + uintBitsToFloat(uint(k)) + float(int(uint(k)) % 3) + mod(uv.x, uv.y);\n"
			"}\n",
			{"float inf_ = asfloat(0x7f800000u);\n\tfloat ninf = asfloat(0xff800000u);\n\tfloat nan_ = asfloat(0x7fc00000u);\n",
				"static const float _array[3u] = {1.0f, 2.5f, 4.0f};\n", "((float4)_IN.uv.x)",
				"t.SampleLevel(s, _IN.uv, 2.0f)", "t.SampleBias(s, _IN.uv, 1.5f)", "t.GatherBlue(s, _IN.uv)", "t.Load(int3(_IN.ic, 1))",
				"d.SampleCmpLevelZero(ss, float3(_IN.uv, 0.5f).xy, float3(_IN.uv, 0.5f).z)", "d.SampleCmp(ss, float3(_IN.uv, 0.25f).xy, float3(_IN.uv, 0.25f).z)",
				"float(asint(_IN.uv.x))", "asfloat(asuint(_IN.k))", "_smod(asint(asuint(_IN.k)), 3)", "_fmod(_IN.uv.x, _IN.uv.y)",
				"int _smod(int a, int b) {\n\tint r = a - b * (a / b);\n\treturn (r != 0 && ((r < 0) != (b < 0))) ? r + b : r;\n}\n",
				"float _fmod(float a, float b) {\n\treturn a - b * floor(a / b);\n}\n"}},
		{"an offset of interpolation is scaled whole", "frag",
			"#version 450\nlayout(location = 0) in vec2 uv;\nlayout(location = 1) flat in vec2 off;\nlayout(location = 0) out vec4 o;\n"
			"void main() { o = vec4(interpolateAtOffset(uv, off + vec2(0.125)), 0.0, 1.0); }\n",
			{"EvaluateAttributeSnapped(_IN.uv, int2((_IN.off + ((float2)0.125f)) * 16.0f))"}},
		{"values and texture methods of a compute shader", "comp",
			"#version 450\nlayout(local_size_x = 4) in;\n"
			"layout(set = 0, binding = 0, r32ui) uniform uimage2D img;\n"
			"layout(set = 0, binding = 1) uniform texture2D t;\nlayout(set = 0, binding = 2) uniform sampler s;\n"
			"shared uint counter;\n"
			"void main() {\n"
			"  if (gl_LocalInvocationIndex == 0u) counter = 0u;\n  barrier();\n"
			"  uint old = atomicCompSwap(counter, gl_LocalInvocationID.x, gl_LocalInvocationID.y);\n"
			"  vec4 c = texture(sampler2D(t, s), vec2(gl_LocalInvocationID.xy));\n"
			"  uint a = packUnorm4x8(c);\n  uint b = packUnorm4x8(c * 0.5);\n"
			"  uint h = packHalf2x16(c.xy) ^ packHalf2x16(c.zw);\n"
			"  imageStore(img, ivec2(gl_LocalInvocationID.xy), uvec4(a + b + h + old));\n"
			"}\n",
			{"t.SampleLevel(s, float2(gl_LocalInvocationID.xy), 0.0f)",
				"(uint c, uint v) { uint ret; InterlockedCompareExchange(counter, c, v, ret); return ret; }\n",
				"(gl_LocalInvocationID.x, gl_LocalInvocationID.y);\n", "img[asint(gl_LocalInvocationID.xy)] = "},
			{}, {}, {}, true,
			{"inline uint packUnorm4x8(float4 v) { uint4 u = uint4(round(saturate(v) * 255.0f)); return u.x | (u.y << 8u) | (u.z << 16u) | (u.w << 24u); }\n",
				"inline uint packHalf2x16(float2 v) { uint2 u = f32tof16(v); return u.x | (u.y << 16u); }\n"}},
		{"remainder of signs", "comp", remainder_module,
			{"int _srem(int a, int b) {\n\treturn a - b * (a / b);\n}\n", "_srem(-7, asint(gl_LocalInvocationID.x))"}},
		// braces stand in declarations alone: an array that is undefined or
		// specialised is a static const global, one made of values and
		// assigned away from its declaration a declared copy
		{"undefined array member of a constant structure", "comp", undefined_member_module,
			{"static const float _array[2u] = {0.0f, 0.0f};\n", "make_S(1.0f, _array)"}, {}, {}, {}, true, {}, "vulkan1.1"},
		{"parts inserted into undefined composites", "comp", inserted_parts_module, 
			{"S _c1f = ((S)0);\n\t_c1f._c3_0.y = ", "S _c20 = _c1f;\n\t_c20._c3_1[0] = ", "float3x3 _c21 = ((float3x3)0);\n\t_c21[2].y = "}, {}, {}, {}, true, {}, "vulkan1.1"},
		{"specialisation constants of an array and a structure", "comp", specialised_composites_module,
			{"static const float _array[2u] = {2.0f, 1.0f};\n", "make_S(1.0f, 2.0f)", " = _array;\n"}, {}, {}, {}, true, {}, "vulkan1.1"},
		{"array made in a loop and read after it", "comp", hoisted_array_module, {"{ float _store[2u] = {", " = _store; };\n"}, {}, {}, {}, true, {},
			"vulkan1.1"},
		// HLSL has no limit of a constant array's length; shader model 5
		// holds one in at most 4096 registers
		{"constant array of 4096 elements", "comp", constant_array_source(4096), {"[4096u] = {0.5f, 1.5f, "}},
		{"constant array of 5000 elements", "comp", constant_array_source(5000), {}, {"[5000u] = {0.5f, 1.5f, "},
			{"unknown array float[5000] of 5000 registers past shader model 5's 4096"}},
		// the names of a helper's own are none of the globals it reads
		{"texture queries of textures named as the helpers' locals", "comp",
			"#version 450\nlayout(local_size_x = 1) in;\n"
			"layout(set = 0, binding = 1) uniform texture2D v;\nlayout(set = 0, binding = 2) uniform texture2D extra;\n"
			"layout(set = 0, binding = 3) uniform sampler s;\nlayout(std430, set = 0, binding = 0) buffer B { uvec2 r[4]; } b;\n"
			"void main() {\n  b.r[0] = uvec2(textureSize(sampler2D(v, s), 1));\n  b.r[1] = uvec2(textureSize(sampler2D(extra, s), 0));\n"
			"  b.r[2] = uvec2(textureQueryLevels(sampler2D(v, s)));\n  b.r[3] = uvec2(textureLod(sampler2D(v, s), vec2(0.5), 0.0).xy);\n}\n",
			{"v.GetDimensions(l, v_[0], v_[1], extra_);\n", "extra.GetDimensions(l, v_[0], v_[1], extra_);\n", "v.GetDimensions(0, v_[0], v_[1], extra_);\n"}},
		// HLSL's frexp gives the exponent as floats: helpers take it out as
		// integers, into a structure or through the pointer
		{"frexp of scalars and vectors", "comp",
			"#version 450\nlayout(local_size_x = 1) in;\nlayout(set = 0, binding = 0) buffer B { vec4 v; ivec4 e; } b;\n"
			"void main() { ivec3 e3; vec3 m = frexp(b.v.xyz, e3); int e; b.v.w = frexp(b.v.w, e); b.v.xyz = m; b.e = ivec4(e3, e); }\n",
			{"_frexp_ResType(float3 x) {\n\tResType r;\n\tfloat3 f;\n\tr.", " = frexp(x, f);\n\tr.", " = (int3)f;\n\treturn r;\n}\n",
				"(float x) {\n\tResType_", "\tfloat f;\n\tr.", " = (int)f;\n\treturn r;\n}\n", " = _frexp_ResType(asfloat(b.Load4(0u)).xyz);\n"}},
		{"frexp into a private variable", "comp", frexp_private_module,
			{"float _frexp(float x, out int e) {\n\tfloat f;\n\tfloat m = frexp(x, f);\n\te = (int)f;\n\treturn m;\n}\n", " = _frexp(asfloat(buf.Load(0u)), "},
			{}, {}, {}, true, {}, "vulkan1.1"},
		{"frexp into a storage buffer", "comp", frexp_buffer_module, {"unknown instruction Frexp of an exponent in storage class 12"}, {}, {}, {}, true, {},
			"vulkan1.1"},
		{"frexp of doubles", "comp",
			"#version 450\nlayout(local_size_x = 1) in;\nlayout(set = 0, binding = 0) buffer B { double v; int e; } b;\n"
			"void main() { b.v = frexp(b.v, b.e); }\n",
			{"unknown instruction FrexpStruct of 64-bit floats"}},
		{"atomic on shared memory named as the helper's value", "comp",
			"#version 450\nlayout(local_size_x = 4) in;\nshared uint v[4];\nlayout(std430, set = 0, binding = 0) buffer B { uint r[4]; } b;\n"
			"void main() {\n  uint i = gl_LocalInvocationID.x;\n  v[i] = 0u;\n  barrier();\n  b.r[i] = atomicAdd(v[(i + 1u) & 3u], 1u);\n}\n",
			{"(uint i0, uint v_) { uint ret; InterlockedAdd(v[i0], v_, ret); return ret; }\n"}},
	};
	run_table(rows);
}

// Storage buffers are byte-address buffers read and written at the offsets of
// the module's layout (member offsets, std140 and std430 strides, both
// majors of matrices); atomics on them are functions over the Interlocked
// methods; the texts of 64-bit values, which no checker here takes, are
// pinned line by line.
TEST(HLSLText, StorageBuffersAndWaves) {
	if (!have_tools()) GTEST_SKIP() << "glslangValidator, spirv-val, spirv-as or glslc is not installed";
	const std::vector<Row> rows = {
		{"byte-address buffers", "comp",
			"#version 450\nlayout(local_size_x = 4) in;\nstruct P { vec3 pos; float life; };\n"
			"layout(set = 0, binding = 1) buffer Counter { uint count; int low; uint data[]; } c;\n"
			"layout(set = 0, binding = 2) buffer Particles { P p[]; };\n"
			"layout(std140, set = 1, binding = 0) buffer Old { float x[4]; mat4 m; layout(row_major) mat2x4 r; } old;\n"
			"void main() {\n  uint i = gl_LocalInvocationID.x;\n"
			"  c.data[i] = atomicAdd(c.count, 1u) + uint(atomicMax(c.low, -int(i))) + atomicCompSwap(c.data[i + 4u], 3u, 9u);\n"
			"  p[i].pos += vec3(1.0);\n  old.x[i] = (old.m * vec4(old.x[3])).y + old.r[1][2];\n  old.r[0] = vec4(c.data.length());\n}\n",
			// a block of several members is one buffer; the vec3 is stored
			// without the float after it; std140 arrays step by 16; the
			// row-major column is a word a row
			{"RWByteAddressBuffer c : register(u1);", "RWByteAddressBuffer p : register(u2);", "atomicAdd(c, 0u, 1u)", "atomicMax(c, 4u, -asint(i))",
				"atomicCompSwap(c, ((i*4u)+24u), 3u, 9u)", "c.Store(((i*4u)+8u), ", "{ float3 _store = (asfloat(p.Load3((i*16u))) + ((float3)1.0f)); p.Store3((i*16u), asuint(_store)); }",
				"load_float4x4(old, 64u)", "asfloat(old.Load(48u))", "asfloat(old.Load(164u))", "old.Store((i*16u), ", "_array_length(c, 8u, 4u)",
				"old.Store(128u, ", "old.Store(144u, ", "old.Store(160u, ", "old.Store(176u, ",
				"inline uint atomicCompSwap(RWByteAddressBuffer b, uint o, uint c, uint v) { uint ret; b.InterlockedCompareExchange(o, c, v, ret); return ret; }",
				"inline float4x4 load_float4x4(RWByteAddressBuffer b, uint o) { return float4x4(asfloat(b.Load4(o)), asfloat(b.Load4(o + 16u)), "
				"asfloat(b.Load4(o + 32u)), asfloat(b.Load4(o + 48u))); }"},
			{"RWByteAddressBuffer old : register(u0, space1);"}, {"RWByteAddressBuffer old : register(u0);"}, {}, true,
			{"inline uint atomicAdd(", "inline int atomicMax("}},
		// An index that adds a constant, written inline, gives its bytes to
		// the address's constant, a named index's too; a constant past 2^31,
		// whose bytes could pass the buffer's end, stays in the index.
		{"indices that add constants", "comp",
			"#version 450\nlayout(local_size_x = 4) in;\nlayout(set = 0, binding = 0) buffer B { uint pad[2]; uint d[]; } b;\n"
			"void main() {\n  uint i = gl_LocalInvocationID.x;\n  uint j = i + 2u;\n"
			"  b.d[i + 1u + 2u] = 1u;\n  b.d[i + 2147483648u] = 2u;\n  b.d[j] = b.d[j + 1u];\n}\n",
			{"b.Store(((i*4u)+20u), 1u);", "b.Store((((i + 0x80000000u)*4u)+8u), 2u);", "b.Store(((j*4u)+8u), b.Load(((j*4u)+12u)));"}},
		// a value written as a reinterpretation of words (a load, a bit
		// cast, a result cast back to its signedness, a component of such a
		// vector) is stored as those words; a value held in a name is stored
		// as the name, read before the store between
		{"stored reinterpretations of words", "comp",
			"#version 450\nlayout(local_size_x = 1) in;\n"
			"layout(set = 0, binding = 0) buffer B { float f; int i; float g; uint u; int m; float k; float pad; } b;\n"
			"void main() {\n  b.g = b.f;\n  b.f = uintBitsToFloat(b.u);\n  b.m = findMSB(b.u);\n"
			"  float t = b.k;\n  b.k = 2.0;\n  b.pad = t;\n}\n",
			{"\tb.Store(8u, asuint((b.Load(0u))));\n", "\tb.Store(0u, asuint((b.Load(12u))));\n",
				"\tb.Store(16u, asuint((firstbithigh(b.Load(12u)))));\n", "\tb.Store(24u, asuint(t));\n"}},
		{"a stored component of a row-major column, a load held across a store", "comp",
			"OpCapability Shader\nOpMemoryModel Logical GLSL450\nOpEntryPoint GLCompute %main \"main\"\n"
			"OpExecutionMode %main LocalSize 1 1 1\nOpName %b \"b\"\nOpName %held \"held\"\nOpDecorate %B Block\n"
			"OpMemberDecorate %B 0 Offset 0\nOpMemberDecorate %B 1 Offset 4\nOpMemberDecorate %B 2 Offset 16\n"
			"OpMemberDecorate %B 2 RowMajor\nOpMemberDecorate %B 2 MatrixStride 16\nOpDecorate %b DescriptorSet 0\n"
			"OpDecorate %b Binding 0\n%void = OpTypeVoid\n%fn = OpTypeFunction %void\n%float = OpTypeFloat 32\n"
			"%v4 = OpTypeVector %float 4\n%m4 = OpTypeMatrix %v4 4\n%B = OpTypeStruct %float %float %m4\n"
			"%pB = OpTypePointer StorageBuffer %B\n%b = OpVariable %pB StorageBuffer\n%int = OpTypeInt 32 1\n"
			"%i0 = OpConstant %int 0\n%i1 = OpConstant %int 1\n%i2 = OpConstant %int 2\n%f2 = OpConstant %float 2\n"
			"%pv4 = OpTypePointer StorageBuffer %v4\n%pf = OpTypePointer StorageBuffer %float\n%main = OpFunction %void None %fn\n"
			"%l = OpLabel\n%d = OpAccessChain %pf %b %i0\n%e = OpAccessChain %pf %b %i1\n%held = OpLoad %float %e\nOpStore %e %f2\n"
			"OpStore %d %held\n%c = OpAccessChain %pv4 %b %i2 %i1\n%v = OpLoad %v4 %c\n%z = OpCompositeExtract %float %v 2\n"
			"OpStore %e %z\nOpReturn\nOpFunctionEnd\n",
			{"\tfloat held = asfloat(b.Load(4u));\n\tb.Store(4u, asuint(2.0f));\n\tb.Store(0u, asuint(held));\n",
				"\tb.Store(4u, asuint((uint4(b.Load(20u), b.Load(36u), b.Load(52u), b.Load(68u))).z));\n"},
			{}, {}, {}, true, {}, "vulkan1.1"},
		// A vector is stored as several words: a value that reads memory is
		// read once before them, and one that reads none (whatever its names
		// hold) is stored as it is.
		{"a stored vector of a local named like a load", "comp",
			"#version 450\nlayout(local_size_x = 1) in;\nlayout(set = 0, binding = 0) buffer B { vec2 v; float w; } b;\n"
			"void main() {\n  float upload_x = float(gl_LocalInvocationID.x);\n  b.v = vec2(upload_x, 2.0);\n}\n",
			{"\tb.Store2(0u, asuint(float2(upload_x, 2.0f)));\n"}},
		// a texel of a storage image is read from memory like a buffer's word
		{"a stored vector read from a storage image", "comp",
			"#version 450\nlayout(local_size_x = 1) in;\nlayout(set = 0, binding = 0) buffer B { ivec4 v; } b;\n"
			"layout(r32i, set = 0, binding = 1) uniform readonly iimage2D img;\nvoid main() { b.v = imageLoad(img, ivec2(1)); }\n",
			{"\t{ int4 _store = int4(img[((int2)1)], 0, 0, 1); b.Store4(0u, asuint(_store)); };\n"}},
		// doubles as pairs of words, 64-bit integers by the templated
		// methods and the 64-bit atomics: no checker takes these
		{"64-bit values in a buffer", "comp",
			"#version 450\n#extension GL_EXT_shader_explicit_arithmetic_types_int64 : require\n#extension GL_EXT_shader_atomic_int64 : require\n"
			"layout(local_size_x = 4) in;\n"
			"layout(set = 0, binding = 0) buffer D { double d; dvec3 v; int64_t n; u64vec2 w; dmat2x4 m; } b;\n"
			"void main() {\n  b.d = b.v.y * 2.0;\n  b.v = dvec3(b.d);\n  b.n = b.n * 3l + int64_t(b.w.x);\n"
			"  b.w = u64vec2(atomicAdd(b.w.y, 1ul));\n  b.m[1] = b.m[0];\n}\n",
			{}, {"\t{ double _store = (packDouble2x32(b.Load2(40u)) * 2.0L); b.Store2(0u, unpackDouble2x32(_store)); };\n",
				"\t{ double3 _store = ((double3)packDouble2x32(b.Load2(0u))); b.Store4(32u, double2_to_uint((_store).xy)); b.Store2(48u, unpackDouble2x32((_store).z)); };\n",
				"\tb.Store<int64_t>(56u, ((b.Load<int64_t>(56u) * 3ll) + int64_t(b.Load<uint64_t>(64u))));\n",
				"uint64_t _c30 = atomicAdd(b, 72u, 1ull);\n", "\tb.Store<uint64_t2>(64u, ((uint64_t2)_c30));\n",
				"\t{ double4 _store = uint_to_double4(b.Load4(96u), b.Load4(112u)); b.Store4(128u, double2_to_uint((_store).xy)); "
				"b.Store4(144u, double2_to_uint((_store).zw)); };\n",
				"inline uint64_t atomicAdd(RWByteAddressBuffer b, uint o, uint64_t v) { uint64_t ret; b.InterlockedAdd64(o, v, ret); return ret; }\n",
				"inline uint4 double2_to_uint(double2 v) { uint4 u; asuint(v.x, u.x, u.y); asuint(v.y, u.z, u.w); return u; }\n",
				"inline double4 uint_to_double4(uint4 xy, uint4 zw) { return double4(asdouble(xy.x, xy.y), asdouble(xy.z, xy.w), asdouble(zw.x, zw.y), "
				"asdouble(zw.z, zw.w)); }\n"},
			{"unknown capability Int64"}},
		// a byte-address buffer's words are unsigned: the signed values of
		// its atomics go as their bits
		{"signed atomics in a storage buffer", "comp",
			"OpCapability Shader\nOpMemoryModel Logical GLSL450\nOpEntryPoint GLCompute %main \"main\"\nOpExecutionMode %main LocalSize 1 1 1\n"
			"OpDecorate %B Block\nOpMemberDecorate %B 0 Offset 0\nOpMemberDecorate %B 1 Offset 4\nOpDecorate %b DescriptorSet 0\nOpDecorate %b Binding 0\n"
			"%void = OpTypeVoid\n%int = OpTypeInt 32 1\n%uint = OpTypeInt 32 0\n%B = OpTypeStruct %int %int\n%pB = OpTypePointer StorageBuffer %B\n"
			"%pi = OpTypePointer StorageBuffer %int\n%fn = OpTypeFunction %void\n%u0 = OpConstant %uint 0\n%u1 = OpConstant %uint 1\n"
			"%sem = OpConstant %uint 0\n%i3 = OpConstant %int -3\n%i5 = OpConstant %int 5\n%b = OpVariable %pB StorageBuffer\n"
			"%main = OpFunction %void None %fn\n%e = OpLabel\n%p = OpAccessChain %pi %b %u0\n%q = OpAccessChain %pi %b %u1\n"
			"%x1 = OpAtomicISub %int %p %u1 %sem %i3\n%x2 = OpAtomicIDecrement %int %p %u1 %sem\n%x3 = OpAtomicExchange %int %p %u1 %sem %x1\n"
			"%x4 = OpAtomicCompareExchange %int %p %u1 %sem %sem %i5 %x2\n%s = OpIAdd %int %x3 %x4\nOpStore %q %s\nOpReturn\nOpFunctionEnd\n",
			{"inline int atomicSub(RWByteAddressBuffer b, uint o, int v) { uint ret; b.InterlockedAdd(o, (uint)0 - asuint(v), ret); return asint(ret); }\n",
				"inline int atomicDecrement(RWByteAddressBuffer b, uint o) { uint ret; b.InterlockedAdd(o, (uint)0 - (uint)1, ret); return asint(ret); }\n",
				"inline int atomicExchange(RWByteAddressBuffer b, uint o, int v) { uint ret; b.InterlockedExchange(o, asuint(v), ret); return asint(ret); }\n",
				"inline int atomicCompSwap(RWByteAddressBuffer b, uint o, int c, int v) { uint ret; b.InterlockedCompareExchange(o, asuint(c), asuint(v), ret); "
				"return asint(ret); }\n"},
			{}, {}, {}, true, {}, "vulkan1.1"},
		// the scans HLSL lacks are helpers of their own names, one for each
		// type; the others are intrinsics
		{"wave operations", "comp",
			"#version 450\n#extension GL_KHR_shader_subgroup_arithmetic : require\n#extension GL_KHR_shader_subgroup_ballot : require\n"
			"#extension GL_KHR_shader_subgroup_vote : require\n#extension GL_KHR_shader_subgroup_shuffle : require\n"
			"#extension GL_KHR_shader_subgroup_quad : require\nlayout(local_size_x = 4) in;\n"
			"layout(set = 0, binding = 0) buffer B { int s[16]; uint u[16]; float f[16]; } b;\n"
			"void main() {\n  uint i = gl_LocalInvocationID.x;\n  int x = b.s[i]; uint y = b.u[i]; float z = b.f[i];\n"
			"  b.s[i] = subgroupInclusiveAdd(x) + subgroupExclusiveMin(x) + subgroupMax(x) + subgroupInclusiveMax(x);\n"
			"  b.u[i] = subgroupExclusiveAdd(y) + subgroupInclusiveMul(y) + subgroupAnd(y) + subgroupBallotBitCount(subgroupBallot(y > 2u))\n"
			"    + subgroupBallotExclusiveBitCount(subgroupBallot(y > 1u)) + subgroupShuffleXor(y, 1u) + subgroupBroadcastFirst(y) + gl_SubgroupSize;\n"
			"  b.f[i] = subgroupInclusiveMin(z) + subgroupQuadSwapDiagonal(z) + subgroupQuadBroadcast(z, 2u) + (subgroupElect() ? 1.0 : 0.0)"
			" + (subgroupAllEqual(vec2(z)) ? 2.0 : 0.0);\n}\n",
			{}, {"(WavePrefixSum(x) + x)", "WaveExclusiveMin(x)", "WaveActiveMax(x)", "WaveInclusiveMax(x)", "(WavePrefixProduct(y) * y)",
				"WaveActiveBitAnd(y)", "_ballot_count(WaveActiveBallot(y > 2u), WaveGetLaneCount())", "_ballot_count(WaveActiveBallot(y > 1u), WaveGetLaneIndex())", "WaveReadLaneAt(y, WaveGetLaneIndex() ^ 1u)",
				"WaveReadLaneFirst(y)", "WaveGetLaneCount()", "QuadReadAcrossDiagonal(z)", "QuadReadLaneAt(z, 2u)", "WaveIsFirstLane()",
				"(WaveActiveAllEqual(((float2)z).x) && WaveActiveAllEqual(((float2)z).y))", "\tint value = (int)2147483647;\n",
				"inline float WaveInclusiveMin(float v) {"},
			{"unknown capability GroupNonUniform"}, {}, true, {}, "vulkan1.1"},
		// an operation whose result nothing reads stands as a statement in
		// parentheses, once: HLSL would read a leading type's name as a
		// declaration
		{"an operation whose result nothing reads", "comp",
			"#version 450\nlayout(local_size_x = 4) in;\nlayout(set = 0, binding = 0) buffer B { int s[4]; } b;\n"
			"void main() {\n  int x = b.s[gl_LocalInvocationID.x];\n  bitCount(x);\n  b.s[gl_LocalInvocationID.x] = x + 1;\n}\n",
			{"\t(countbits(x));\n"}, {}, {}, {}, true, {"(countbits(x));"}},
		// the copy loop's index is a name of no value of the module
		{"whole array stored beside a value named as the copy loop's index", "comp", copy_loop_module,
			{"for (uint i0_ = 0u; i0_ < 4u; i0_++) {\n", "asuint(local[i0][i0_])"}},
		// the last word of a buffer's reach
		{"byte address at the top of a buffer", "comp",
			"#version 450\nlayout(local_size_x = 1) in;\nlayout(std430, set = 0, binding = 0) buffer B { float head; float data[]; } b;\n"
			"void main() { b.data[0x3ffffffe] = 7.0; b.head = 1.0; }\n",
			{"b.Store(4294967292u, asuint(7.0f));\n"}},
	};
	run_table(rows);
}

TEST(HLSLText, RefusalsNameWhatHLSLCannotSay) {
	if (!have_tools()) GTEST_SKIP() << "glslangValidator, spirv-val, spirv-as or glslc is not installed";
	std::vector<Row> rows = {
		// a built-in takes no initial value; a function takes no pointer
		// into shared memory
		{"initial value of a built-in", "frag",
			"OpCapability Shader\nOpMemoryModel Logical GLSL450\nOpEntryPoint Fragment %main \"main\" %depth\n"
			"OpExecutionMode %main OriginUpperLeft\nOpExecutionMode %main DepthReplacing\nOpDecorate %depth BuiltIn FragDepth\n"
			"%void = OpTypeVoid\n%float = OpTypeFloat 32\n%p_out = OpTypePointer Output %float\n%fn = OpTypeFunction %void\n"
			"%half = OpConstant %float 0.5\n%depth = OpVariable %p_out Output %half\n"
			"%main = OpFunction %void None %fn\n%entry = OpLabel\nOpReturn\nOpFunctionEnd\n",
			{"unknown initializer of gl_FragDepth"}},
		{"pointer parameter into shared memory", "comp",
			"OpCapability Shader\nOpMemoryModel Logical GLSL450\nOpEntryPoint GLCompute %main \"main\"\n"
			"OpExecutionMode %main LocalSize 1 1 1\nOpName %f \"f\"\nOpName %p \"p\"\nOpName %s \"s\"\n"
			"%void = OpTypeVoid\n%uint = OpTypeInt 32 0\n%p_shared = OpTypePointer Workgroup %uint\n%fn = OpTypeFunction %void\n"
			"%fn_p = OpTypeFunction %void %p_shared\n%u1 = OpConstant %uint 1\n%s = OpVariable %p_shared Workgroup\n"
			"%f = OpFunction %void None %fn_p\n%p = OpFunctionParameter %p_shared\n%f_entry = OpLabel\nOpStore %p %u1\nOpReturn\nOpFunctionEnd\n"
			"%main = OpFunction %void None %fn\n%entry = OpLabel\n%call = OpFunctionCall %void %f %s\nOpReturn\nOpFunctionEnd\n",
			{"unknown pointer parameter p of storage class 4"}},
		// a byte-address buffer's addresses are uint: the store would wrap
		// onto the word before
		{"byte address past a buffer's reach", "comp",
			"#version 450\nlayout(local_size_x = 1) in;\nlayout(std430, set = 0, binding = 0) buffer B { float head; float data[]; } b;\n"
			"void main() { b.data[0x3fffffff] = 7.0; b.head = 1.0; }\n",
			{"unknown byte address 4294967296 in b past a byte-address buffer's 4294967295"}},
		{"combined image-sampler", "frag",
			"#version 450\nlayout(set = 0, binding = 0) uniform sampler2D tex;\nlayout(location = 0) out vec4 o;\n"
			"void main() { o = texture(tex, vec2(0.5)); }\n",
			{"unknown sampler for \"tex\""}},
		// an input of each vertex of the triangle, which HLSL does not interpolate
		{"per-vertex fragment input", "frag",
			"#version 450\n#extension GL_EXT_fragment_shader_barycentric : require\n"
			"layout(location = 0) pervertexEXT in float v[];\nlayout(location = 0) out vec4 o;\n"
			"void main() { o = vec4(v[0] * gl_BaryCoordEXT.x); }\n",
			{}, {"unknown per-vertex input v"}, {"unknown capability FragmentBarycentricKHR"}},
		{"number of workgroups", "comp",
			"#version 450\nlayout(local_size_x = 1) in;\nlayout(set = 0, binding = 0, r32ui) uniform writeonly uimage2D img;\n"
			"void main() { imageStore(img, ivec2(gl_NumWorkGroups.xy), uvec4(1)); }\n",
			{"unknown builtin gl_NumWorkGroups"}},
		// DXIL's 64-bit integers are for golden texts: no checker takes them
		{"64-bit integers", "comp",
			"#version 450\n#extension GL_EXT_shader_explicit_arithmetic_types_int64 : require\nlayout(local_size_x = 4) in;\n"
			"layout(set = 0, binding = 0, r32ui) uniform writeonly uimage2D img;\n"
			"void main() { int64_t x = int64_t(gl_LocalInvocationID.x) * 3l; imageStore(img, ivec2(0), uvec4(uint(x))); }\n",
			{}, {}, {"unknown capability Int64"}},
		{"8-bit integers", "comp",
			"#version 450\n#extension GL_EXT_shader_explicit_arithmetic_types_int8 : require\nlayout(local_size_x = 4) in;\n"
			"layout(set = 0, binding = 0, r32ui) uniform writeonly uimage2D img;\n"
			"void main() { int8_t x = int8_t(gl_LocalInvocationID.x) * int8_t(3); imageStore(img, ivec2(0), uvec4(uint(x))); }\n",
			{"unknown capability Int8"}},
		// a byte-address buffer holds matrices of four-component columns alone
		{"std430 mat3 in a storage buffer", "comp",
			"#version 450\nlayout(local_size_x = 4) in;\nlayout(std430, set = 0, binding = 0) buffer B { mat3 m; vec3 v[]; } b;\n"
			"void main() { b.v[gl_LocalInvocationID.x] = b.m * vec3(1.0); }\n",
			{"can't load float3x3"}},
		{"16-bit values in a storage buffer", "comp",
			"#version 450\n#extension GL_EXT_shader_16bit_storage : require\nlayout(local_size_x = 4) in;\n"
			"layout(std430, set = 0, binding = 0) buffer B { float16_t h[]; } b;\n"
			"void main() { b.h[gl_LocalInvocationID.x] = float16_t(1.0); }\n",
			{}, {"unknown ArrayStride 2 in b"}, {"unknown capability StorageBuffer16BitAccess"}},
		{"subgroup operations", "comp",
			"#version 450\n#extension GL_KHR_shader_subgroup_basic : require\nlayout(local_size_x = 4) in;\n"
			"layout(set = 0, binding = 0, r32ui) uniform writeonly uimage2D img;\n"
			"void main() { imageStore(img, ivec2(0), uvec4(gl_SubgroupInvocationID)); }\n",
			{}, {"WaveGetLaneIndex()"}, {"unknown capability GroupNonUniform"}, {}, true, {}, "vulkan1.1"},
		{"subgroup shuffles up and down", "comp",
			"#version 450\n#extension GL_KHR_shader_subgroup_shuffle_relative : require\nlayout(local_size_x = 4) in;\n"
			"layout(set = 0, binding = 0) buffer B { uint v[]; } b;\n"
			"void main() { b.v[gl_LocalInvocationID.x] = subgroupShuffleUp(b.v[0], 1u); }\n",
			{}, {"unknown capability GroupNonUniformShuffleRelative"}, {"unknown capability GroupNonUniform"}, {}, true, {}, "vulkan1.1"},
		// the stages of patches and primitives: a geometry shader's input
		// array and stream, a domain shader's quad coordinates and levels, and
		// a hull shader whose tessellator modes GLSL left to the evaluation
		// shader
		{"geometry shader", "geom",
			"#version 450\nlayout(points) in;\nlayout(points, max_vertices = 1) out;\n"
			"void main() { gl_Position = gl_in[0].gl_Position; EmitVertex(); }\n",
			{"[maxvertexcount(1)]\nvoid main(point ShaderIn _IN[1], inout PointStream<ShaderOut> STREAM) {\n\tShaderOut _OUT;\n",
				"\t_OUT.gl_Position = _IN[0].gl_Position;\n\tSTREAM.Append(_OUT);\n"}},
		{"domain shader of quads", "tese",
			"#version 450\nlayout(quads, equal_spacing, ccw) in;\n"
			"void main() { gl_Position = vec4(gl_TessCoord, gl_TessLevelOuter[3]) + gl_in[3].gl_Position; }\n",
			{"[domain(\"quad\")]\nShaderOut main(ConstantIn _IN, const OutputPatch<ShaderIn, 4> _PATCH, float2 gl_DomainLocation : SV_DomainLocation) {\n",
				"\tfloat3 gl_TessCoord = float3(gl_DomainLocation, 0.0f);\n", "_IN.gl_TessLevelOuter[3]", "_PATCH[3].gl_Position",
				"\tfloat gl_TessLevelOuter[4] : SV_TessFactor;\n\tfloat gl_TessLevelInner[2] : SV_InsideTessFactor;\n"}},
		{"hull shader of GLSL", "tesc",
			"#version 450\nlayout(vertices = 3) out;\n"
			"void main() { gl_out[gl_InvocationID].gl_Position = gl_in[gl_InvocationID].gl_Position; if (gl_InvocationID == 0) gl_TessLevelOuter[0] = 1.0; }\n",
			{"unknown domain of the hull shader"}},
	};
	// numthreads' limits: 1024 in x and y, 64 in z, 1024 threads in all
	static const char *const sizes[][2] = {
		{"1024 1 1", "[numthreads(1024, 1, 1)]"},
		{"1 16 64", "[numthreads(1, 16, 64)]"},
		{"1 1 3782042791", "unknown numthreads(1, 1, 3782042791) past HLSL's limits (1024, 1024, 64; 1024 threads)"},
		{"1025 1 1", "unknown numthreads(1025, 1, 1) past HLSL's limits"},
		{"1 1 65", "unknown numthreads(1, 1, 65) past HLSL's limits"},
		{"32 32 2", "unknown numthreads(32, 32, 2) past HLSL's limits"},
	};
	for (const auto &size : sizes) {
		rows.push_back({size[0], "comp", compute_module(size[0], "%S = OpTypeStruct %float\n", "OpStore %p %x\n"), {size[1]}, {}, {}, {}, true, {}, "vulkan1.1"});
	}
	run_table(rows);
}

// A hull shader is main and the patch-constant function: the branch of
// invocation 0 at the top level of the module's function becomes the latter,
// reading the input patch, the output patch and main's values written again;
// what would cross between the two otherwise is an error that names it. GLSL
// says nothing of the tessellator in a control shader, so these rows add its
// modes to the module.
TEST(HLSLText, HullShaders) {
	if (!have_tools()) GTEST_SKIP() << "glslangValidator, spirv-val, glslc or spirv-as is not installed";
	const char *const header = "#version 450\nlayout(vertices = 3) out;\nlayout(location = 0) in vec4 v[];\nlayout(location = 0) out vec4 c[];\n"
							   "layout(location = 1) patch out vec4 centre;\nlayout(set = 0, binding = 0) uniform L { float outer; float inner; } l;\n";
	const char *const triangles = "Triangles SpacingEqual VertexOrderCw";
	auto source = [&](const char *body) { return std::string(header) + "void main() {\n" + body + "}\n"; };
	const char *const own = "  c[gl_InvocationID] = v[gl_InvocationID] * 2.0;\n  gl_out[gl_InvocationID].gl_Position = gl_in[gl_InvocationID].gl_Position;\n";
	const char *const levels = "    gl_TessLevelOuter[0] = l.outer; gl_TessLevelOuter[1] = l.outer; gl_TessLevelOuter[2] = l.outer; gl_TessLevelInner[0] = l.inner;\n";
	const std::vector<Row> rows = {
		{"patch-constant function", "tesc",
			source((std::string(own) + "  barrier();\n  if (gl_InvocationID == 0) {\n"
					   "    centre = (gl_out[0].gl_Position + gl_out[2].gl_Position) / 2.0 + v[0] + v[1];\n" + levels + "  }\n").c_str()),
			{"[domain(\"tri\")]\n[partitioning(\"integer\")]\n[outputtopology(\"triangle_cw\")]\n[outputcontrolpoints(3)]\n"
			 "[patchconstantfunc(\"constant\")]\nShaderOut main(const InputPatch<ShaderIn, 3> _PATCH, int gl_InvocationID : SV_OutputControlPointID) {\n"
			 "\tShaderOut _OUT;\n",
				"\t_OUT.c = _PATCH[gl_InvocationID].v * 2.0f;\n",
				"\treturn _OUT;\n}\nConstantOut constant(const InputPatch<ShaderIn, 3> _PATCH, const OutputPatch<ShaderOut, 3> _OUTPATCH) {\n"
				"\tConstantOut _OUT;\n",
				"_OUTPATCH[0].gl_Position", "_PATCH[0].v) + _PATCH[1].v", "\t_OUT.gl_TessLevelInner[0] = l_inner;\n",
				"struct ConstantOut {\n\tfloat4 centre : TexCoord1;\n\tfloat gl_TessLevelOuter[3] : SV_TessFactor;\n\tfloat gl_TessLevelInner[1] : SV_InsideTessFactor;\n};\n"},
			{}, {}, {}, true, {}, "vulkan1.0", triangles},
		{"quad domain", "tesc", source((std::string(own) + "  if (gl_InvocationID == 0) {\n" + levels + "    gl_TessLevelOuter[3] = 1.0; gl_TessLevelInner[1] = 2.0;\n  }\n").c_str()),
			{"[domain(\"quad\")]\n[partitioning(\"fractional_even\")]\n[outputtopology(\"triangle_ccw\")]\n", "const InputPatch<ShaderIn, 4> _PATCH",
				"\tfloat gl_TessLevelOuter[4] : SV_TessFactor;\n\tfloat gl_TessLevelInner[2] : SV_InsideTessFactor;\n"},
			{}, {}, {}, true, {}, "vulkan1.0", "Quads SpacingFractionalEven VertexOrderCcw"},
		{"isoline domain", "tesc", source((std::string(own) + "  if (gl_InvocationID == 0) { gl_TessLevelOuter[0] = 1.0; gl_TessLevelOuter[1] = l.outer; }\n").c_str()),
			{"[domain(\"isoline\")]\n[partitioning(\"fractional_odd\")]\n[outputtopology(\"line\")]\n", "\tfloat gl_TessLevelOuter[2] : SV_TessFactor;\n};\n"},
			{}, {}, {}, true, {}, "vulkan1.0", "Isolines SpacingFractionalOdd"},
		// a system value of the function: the HLSL front end here finds it
		// before main alone
		{"primitive in the patch-constant function", "tesc",
			source((std::string(own) + "  if (gl_InvocationID == 0) {\n" + levels + "    centre = vec4(float(gl_PrimitiveID));\n  }\n").c_str()),
			{"ConstantOut constant(const InputPatch<ShaderIn, 3> _PATCH, int gl_PrimitiveID : SV_PrimitiveID) {\n",
				"\t_OUT.centre = ((float4)float(gl_PrimitiveID));\n\treturn _OUT;\n}\n[domain(\"tri\")]\n"},
			{}, {}, {}, true, {}, "vulkan1.0", triangles},
		{"patch output in main", "tesc", source((std::string(own) + "  centre = v[0];\n").c_str()),
			{"unknown write of patch output centre outside the patch-constant branch"}, {}, {}, {}, true, {}, "vulkan1.0", triangles},
		{"patch output read in main", "tesc", source((std::string(own) + "  c[gl_InvocationID] += vec4(gl_TessLevelOuter[0]);\n").c_str()),
			{"unknown read of patch output gl_TessLevelOuter outside the patch-constant branch"}, {}, {}, {}, true, {}, "vulkan1.0", triangles},
		{"branch in a loop", "tesc", source((std::string(own) + "  for (int i = 0; i < 2; i++) { if (gl_InvocationID == 0) gl_TessLevelOuter[i] = 1.0; }\n").c_str()),
			{"unknown patch-constant branch inside a construct of main"}, {}, {}, {}, true, {}, "vulkan1.0", triangles},
		{"two branches", "tesc", source((std::string(own) + "  if (gl_InvocationID == 0) gl_TessLevelOuter[0] = 1.0;\n  if (0 == gl_InvocationID) gl_TessLevelInner[0] = 1.0;\n").c_str()),
			{"unknown second patch-constant branch of the hull shader"}, {}, {}, {}, true, {}, "vulkan1.0", triangles},
		{"another control point in main", "tesc", source((std::string(own) + "  barrier();\n  c[gl_InvocationID] += c[0];\n").c_str()),
			{"unknown read of output c of another control point"}, {}, {}, {}, true, {}, "vulkan1.0", triangles},
		{"a variable of both", "tesc",
			source((std::string(own) + "  vec4 s = v[0];\n  if (gl_InvocationID == 0) centre = s;\n  c[gl_InvocationID] = s;\n").c_str()),
			{"unknown variable s of main in the patch-constant branch"}, {}, {}, {}, true, {}, "vulkan1.0", triangles},
		{"the invocation in the branch", "tesc",
			source((std::string(own) + "  if (gl_InvocationID == 0) centre = vec4(float(gl_InvocationID));\n").c_str()),
			{"unknown use of gl_InvocationID in the patch-constant branch"}, {}, {}, {}, true, {}, "vulkan1.0", triangles},
	};
	run_table(rows);
}

// The stages of shader model 6 that no checker here parses: the task
// payload every thread of the group writes, the payloads of ray tracing, and
// ray queries; DXBC has none of them.
TEST(HLSLText, MeshTaskAndRayStages) {
	if (!have_tools()) GTEST_SKIP() << "glslangValidator, spirv-val, glslc or spirv-as is not installed";
	const std::vector<Row> rows = {
		{"task shader without a payload", "task",
			"#version 460\n#extension GL_EXT_mesh_shader : require\nlayout(local_size_x = 1) in;\nvoid main() { EmitMeshTasksEXT(2, 1, 1); }\n",
			{}, {"struct ShaderOut {\n\tuint _unused;\n};\ngroupshared ShaderOut _OUT;\n", "[numthreads(1, 1, 1)]\nvoid main() {\n",
					"\tDispatchMesh(2u, 1u, 1u, _OUT);\n"},
			{"unknown execution model 5364"}, {}, true, {}, "vulkan1.2"},
		{"task shader with a payload of a value", "task",
			"#version 460\n#extension GL_EXT_mesh_shader : require\nlayout(local_size_x = 2) in;\ntaskPayloadSharedEXT uint count;\n"
			"void main() { if (gl_LocalInvocationIndex == 0u) count = 3u; barrier(); EmitMeshTasksEXT(count, 1, 1); }\n",
			{}, {"struct ShaderOut {\n\tuint count;\n};\ngroupshared ShaderOut _OUT;\n", "_OUT.count = 3u;", "DispatchMesh(_OUT.count, 1u, 1u, _OUT);"},
			{"unknown execution model 5364"}, {}, true, {}, "vulkan1.2"},
		{"mesh shader with a payload of a value", "mesh",
			"#version 460\n#extension GL_EXT_mesh_shader : require\nlayout(local_size_x = 1) in;\n"
			"layout(points, max_vertices = 1, max_primitives = 1) out;\ntaskPayloadSharedEXT uint count;\n"
			"void main() { SetMeshOutputsEXT(count, 0); }\n",
			{}, {"unknown output topology of the mesh shader"}, {"unknown execution model 5365"}, {}, true, {}, "vulkan1.2"},
		{"mesh shader of lines", "mesh",
			"#version 460\n#extension GL_EXT_mesh_shader : require\nlayout(local_size_x = 2) in;\n"
			"layout(lines, max_vertices = 2, max_primitives = 1) out;\ntaskPayloadSharedEXT uint count;\n"
			"void main() { SetMeshOutputsEXT(2, count); gl_MeshVerticesEXT[gl_LocalInvocationIndex].gl_Position = vec4(1.0);\n"
			"  gl_PrimitiveLineIndicesEXT[0] = uvec2(0, 1); }\n",
			{}, {"struct ShaderIn {\n\tuint count;\n};\n", "[outputtopology(\"line\")]\n",
					"void main(in payload ShaderIn _IN, out vertices ShaderOut _OUT[2], out indices uint2 _INDICES[1], uint gl_LocalInvocationIndex : SV_GroupIndex) {\n"
					"\tuint count = _IN.count;\n",
					"\t_OUT[gl_LocalInvocationIndex].gl_Position = ((float4)1.0f);\n", "\t_INDICES[0] = uint2(0u, 1u);\n"},
			{"unknown execution model 5365"}, {}, true, {}, "vulkan1.2"},
		{"payload of a structure", "rmiss",
			"#version 460\n#extension GL_EXT_ray_tracing : require\nstruct Hit { vec3 color; float t; };\n"
			"layout(location = 2) rayPayloadInEXT Hit hit;\nvoid main() { hit.color = gl_WorldRayDirectionEXT; hit.t = gl_RayTmaxEXT; }\n",
			{}, {"[shader(\"miss\")]\nvoid main(inout Hit hit) {\n", "\thit.color = WorldRayDirection();\n", "\thit.t = RayTCurrent();\n"},
			{"unknown execution model 5317"}, {}, true, {}, "vulkan1.2"},
		{"hit attribute of an intersection shader", "rint",
			"#version 460\n#extension GL_EXT_ray_tracing : require\nhitAttributeEXT vec2 uv;\n"
			"void main() { uv = vec2(0.5); reportIntersectionEXT(1.0, 0u); }\n",
			{}, {"unknown hit attribute uv of type float2"}, {"unknown execution model 5314"}, {}, true, {}, "vulkan1.2"},
		{"mesh shader with an array payload", "mesh",
			"#version 460\n#extension GL_EXT_mesh_shader : require\nlayout(local_size_x = 1) in;\n"
			"layout(triangles, max_vertices = 3, max_primitives = 1) out;\ntaskPayloadSharedEXT vec4 pl[2];\n"
			"void main() { SetMeshOutputsEXT(3, 1); gl_MeshVerticesEXT[0].gl_Position = pl[1]; }\n",
			{}, {"struct ShaderIn {\n\tfloat4 pl[2u];\n};\n", "\tfloat4 pl[2u] = _IN.pl;\n", "_OUT[0].gl_Position = pl[1];"},
			{"unknown execution model 5365"}, {}, true, {}, "vulkan1.2"},
		// a module of SPIR-V 1.6 says its group size by constants
		{"group size of constants", "task",
			"#version 460\n#extension GL_EXT_mesh_shader : require\nlayout(local_size_x = 32, local_size_y = 2) in;\nvoid main() { EmitMeshTasksEXT(1, 1, 1); }\n",
			{}, {"[numthreads(32, 2, 1)]\n"}, {"unknown execution model 5364"}, {}, true, {}, "vulkan1.3"},
		{"ray query", "comp",
			"#version 460\n#extension GL_EXT_ray_query : require\nlayout(local_size_x = 1) in;\n"
			"layout(set = 0, binding = 0) uniform accelerationStructureEXT tlas;\nlayout(set = 0, binding = 1) buffer B { float t; } b;\n"
			"void main() {\n  rayQueryEXT q;\n  rayQueryInitializeEXT(q, tlas, gl_RayFlagsOpaqueEXT, 0xff, vec3(0.0), 0.01, vec3(0.0, 0.0, 1.0), 100.0);\n"
			"  while (rayQueryProceedEXT(q)) {\n    if (rayQueryGetIntersectionTypeEXT(q, false) == 0u) rayQueryConfirmIntersectionEXT(q);\n  }\n"
			"  if (rayQueryGetIntersectionTypeEXT(q, true) != 0u) b.t = rayQueryGetIntersectionTEXT(q, true);\n}\n",
			{}, {"RayQuery<RAY_FLAG_NONE> q;", "RaytracingAccelerationStructure tlas : register(t0);",
					"{ RayDesc ray = { ((float3)0.0f), 0.01f, float3(0.0f, 0.0f, 1.0f), 100.0f, }; q.TraceRayInline(tlas, 1u, 255u, ray); }",
					"while(q.Proceed())", "q.CandidateType() == 0u", "q.CommitNonOpaqueTriangleHit();", "q.CommittedStatus() != 0u", "asuint(q.CommittedRayT())"},
			{"unknown capability RayQueryKHR"}, {}, true, {}, "vulkan1.2"},
	};
	run_table(rows);
}

// The flavours differ in the names of 16-bit types, in register spaces and
// in NonUniformResourceIndex alone: the DXIL text with those spelled as DXBC
// does is the DXBC text, line by line.
TEST(HLSLText, FlavoursDifferOnlyWhereTheyMust) {
	if (!have_tools()) GTEST_SKIP() << "glslangValidator, spirv-val, spirv-as or glslc is not installed";
	const std::vector<Row> rows = {
		{"both flavours", "frag",
			"#version 450\n"
			"#extension GL_EXT_nonuniform_qualifier : require\n#extension GL_EXT_shader_explicit_arithmetic_types_float16 : require\n"
			"layout(set = 0, binding = 0) uniform U { vec4 tint; float scale; } u;\n"
			"layout(set = 1, binding = 0) uniform texture2D texs[4];\nlayout(set = 1, binding = 4) uniform sampler smp;\n"
			"layout(set = 2, binding = 5) uniform texture2D extra;\n"
			"layout(location = 0) in vec2 uv;\nlayout(location = 1) flat in int k;\nlayout(location = 0) out vec4 o;\n"
			"void main() {\n"
			"  f16vec4 h = f16vec4(texture(sampler2D(texs[nonuniformEXT(k)], smp), uv));\n"
			"  f16vec2 g = h.xy * float16_t(u.scale);\n"
			"  o = vec4(h) * u.tint + vec4(g, 0, 0) + texture(sampler2D(extra, smp), uv);\n"
			"}\n",
			{}, {"half4 ", ", space1)", ", space2)", "texs[NonUniformResourceIndex(_IN.k)]"}},
	};
	std::vector<std::array<Outcome, 2>> outcomes = run_rows(rows);
	judge_rows(rows, outcomes);
	const std::string &dxil = outcomes[0][0].rendering.text, &dxbc = outcomes[0][1].rendering.text;
	ASSERT_TRUE(modes[0].dxil && !modes[1].dxil);
	std::string spelled = std::regex_replace(dxil, std::regex("\\bhalf([1-4](x[1-4])?)?\\b"), "min16float$1");
	spelled = std::regex_replace(spelled, std::regex("\\buint16_t([1-4](x[1-4])?)?\\b"), "min16uint$1");
	spelled = std::regex_replace(spelled, std::regex("\\bint16_t([1-4](x[1-4])?)?\\b"), "min16int$1");
	spelled = std::regex_replace(spelled, std::regex(", space[0-9]+\\)"), ")");
	spelled = std::regex_replace(spelled, std::regex("NonUniformResourceIndex\\(([^()]*)\\)"), "$1");
	std::istringstream a(spelled), b(dxbc);
	size_t number = 0;
	for (std::string x, y;;) {
		bool more_a = static_cast<bool>(std::getline(a, x)), more_b = static_cast<bool>(std::getline(b, y));
		number++;
		if (!more_a && !more_b) break;
		ASSERT_EQ(more_a, more_b) << "the texts end at different lines, at line " << number << "\nDXIL:\n" << dxil << "DXBC:\n" << dxbc;
		EXPECT_EQ(x, y) << "line " << number << " differs";
	}
}

} // namespace hlsl_text_test
