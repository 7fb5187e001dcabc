// Names that a module may take from the renderers' own: functions,
// structures, blocks, members and variables named after every helper a
// renderer writes and every pattern of name that it generates, after the
// targets' keywords, and longer than the targets' identifiers may be, with
// the operations that make the renderers write those helpers. Each module
// goes through every source output that takes its stage, and each text must
// be one that its target's checker takes: the reference compiler for GLSL,
// both HLSL checkers, the WGSL checker, clang with the Metal model, nvcc and
// hipcc (CUDA and HIP take compute shaders alone).
#include "backends/backend_fixtures.h"
#include "backends/cuda_fixtures.h"
#include "backends/hlsl_fixtures.h"
#include "backends/msl_fixtures.h"
#include "backends/wgsl_fixtures.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace glsl_names_test {

using namespace backend_test;

bool have_tools() {
	return have_tool("glslangValidator") && have_tool("spirv-as") && have_tool("spirv-val");
}

// the module of a shader source of a stage, with NaN-keeping min, max and clamp
std::vector<uint32_t> compile_source(const std::string &source, const std::string &stage) {
	std::string input = temp_path("names." + stage);
	std::string output = temp_path("names.spv");
	std::ofstream(input) << source;
	std::string errors;
	bool ok = run("glslangValidator -V --nan-clamp --target-env vulkan1.0 -o " + output + " " + input, &errors);
	EXPECT_TRUE(ok) << errors << source;
	std::vector<uint32_t> words = ok ? read_words(output) : std::vector<uint32_t>();
	std::remove(input.c_str());
	std::remove(output.c_str());
	return words;
}

// a source output and the stages it takes
struct Output {
	const char *option;
	bool compute_only;
};

const Output outputs[] = {{"-glsl", false}, {"-glsles", false}, {"-hlsl", false}, {"-wgsl", false}, {"-msl", false}, {"-cu", true}, {"-hip", true}};

// The renderings that a target's checker refuses for now, because of a name
// that the output makes itself: the row, the output and the name.
struct Known {
	const char *row;
	const char *option;
	const char *name;
};

// (none today: a row goes here with the name that fails it)
const std::vector<Known> known_failures = {};

const Known *known_failure(const std::string &row, const std::string &option) {
	for (const Known &known : known_failures) {
		if (row == known.row && option == known.option) return &known;
	}
	return nullptr;
}

// the checker's complaint of a text of an output, empty when it takes it
// (or when the checker is not here, which the message says)
std::string check_text(const std::string &option, const std::string &stage, const std::string &text) {
	if (option == "-glsl" || option == "-glsles") return check_texts(glsl_checker(stage), {{"names." + stage, text}})[0];
	if (option == "-hlsl") {
		if (!hlsl_test::have_checkers()) return std::string();
		hlsl_test::Checked checked = hlsl_test::check_hlsl(text, stage, true);
		return checked.complaint;
	}
	if (option == "-wgsl") return wgsl_test::have_wgsl_checker() ? wgsl_test::check_wgsl({text}, false)[0] : std::string();
	if (option == "-msl") return msl_test::have_clang19() ? msl_test::check_msl(text) : std::string();
	if (option == "-cu") return cuda_test::have_nvcc() ? cuda_test::check_cuda(text) : std::string();
	if (option == "-hip") return cuda_test::have_hipcc() ? cuda_test::check_hip(text) : std::string();
	return "no checker for " + option;
}

// renders a module through every output that takes its stage; every text is
// checked, and a known failure must still fail
void expect_accepted(const std::vector<uint32_t> &words, const std::string &stage, const char *row) {
	ASSERT_FALSE(words.empty()) << row;
	std::string module = temp_path("names_module.spv");
	spirv_test::write_words(module, words);
	for (const Output &output : outputs) {
		if (output.compute_only && stage != "comp") continue;
		SCOPED_TRACE(std::string(row) + " " + output.option);
		Rendering r = render_module(stage_option(stage), module, output.option);
		const Known *known = known_failure(row, output.option);
		std::string complaint = r.status == 0 ? check_text(output.option, stage, r.text) : "exit " + std::to_string(r.status) + ": " + r.err;
		if (known) {
			EXPECT_NE(complaint, "") << "known to fail by " << known->name << ", but it passes now: its row goes";
			continue;
		}
		EXPECT_EQ(complaint, "") << "\n" << r.text;
	}
	std::remove(module.c_str());
}

// every helper of the renderer's, and the generated forms: "_f<id>" of the
// fragment stage, "<name>_<id>" of renamed globals, "<name>_v<id>" of
// renamed values, "<name>_next" of Phi shadows, "u_<name>" of built-in forms
const char *const helper_names_source = R"(#version 450
struct _frem { float _nmax; int _srem; };
struct _modf_float { float _frexp_float_uint; };
layout(set = 0, binding = 0) uniform _fordne { vec4 _funordeq; ivec2 _smod; } _funordlt;
layout(set = 0, binding = 1) uniform Loose { vec4 _funordgt; float _nmin_next; };
layout(location = 0) flat in int k;
layout(location = 1) in vec4 x;
layout(location = 0) out vec4 o;
int _smod(int a, int b) { return a + b; }
float _srem(float a) { return a * 2.0; }
vec4 _nmin(vec4 a) { return a.yxwz; }
float _modf_ResType(float a) { return a + 1.0; }
float _frexp_ResType(float a) { return a - 1.0; }
int _fmod(int a) { return a * 3; }
int _f15(int a) { return a - 5; }
float main_1(float a) { return -a; }
void main() {
	_frem _nmax = _frem(x.x, k);
	_modf_float _funordle = _modf_float(x.y);
	int _funordge = _smod(k, 2) + (k % 3) + (_funordlt._smod.x % k) + _fmod(k) + _f15(k);
	ivec2 _frem_v5 = _funordlt._smod % ivec2(k + 1);
	float _nmax_next = mod(x.y, 3.0) + _srem(x.z) + _modf_ResType(x.w) + _frexp_ResType(_funordle._frexp_float_uint) + main_1(_nmax._nmax);
	vec4 m = _nmin(min(x, _funordlt._funordeq)) + max(x, _funordgt) + clamp(x, 0.0, _nmin_next);
	float whole;
	float part = modf(x.z, whole);
	int e;
	float mantissa = frexp(x.w, e);
	bool differ = x.x != _funordgt.y;
	o = m + vec4(float(_funordge + _frem_v5.x + _nmax._srem + e), _nmax_next + part + whole, mantissa, differ ? 1.0 : 0.0);
}
)";

TEST(GLSLNames, ModuleNamesAfterHelpersAndGeneratedNames) {
	if (!have_tools()) GTEST_SKIP() << "glslangValidator or the SPIR-V tools are not installed";
	expect_accepted(compile_source(helper_names_source, "frag"), "frag", "helper names");
}

// Two variables of one block type, whose second is declared again under the
// generated name "B_15", and a third block's instance that has that name;
// a Phi named after a shadow's form beside a Phi whose shadow takes it, in a
// loop that swaps them; the unordered and ordered comparisons that the
// reference compiler does not make from GLSL, with functions of their names.
const char *const generated_names_module = R"(
OpCapability Shader
OpMemoryModel Logical GLSL450
OpEntryPoint Fragment %main "main" %o %k
OpExecutionMode %main OriginUpperLeft
OpName %main "main"
OpName %o "o"
OpName %k "k"
OpName %B "B"
OpMemberName %B 0 "v"
OpName %first "first"
OpName %C "C"
OpMemberName %C 0 "w"
OpName %third "B_15"
OpName %a "a"
OpName %b "a_next"
OpName %cmp "_funordlt"
OpName %ne "_fordne"
OpDecorate %o Location 0
OpDecorate %k Location 0
OpDecorate %k Flat
OpDecorate %B Block
OpMemberDecorate %B 0 Offset 0
OpDecorate %C Block
OpMemberDecorate %C 0 Offset 0
OpDecorate %first DescriptorSet 0
OpDecorate %first Binding 0
OpDecorate %21 DescriptorSet 0
OpDecorate %21 Binding 1
OpDecorate %third DescriptorSet 0
OpDecorate %third Binding 2
%void = OpTypeVoid
%fn = OpTypeFunction %void
%float = OpTypeFloat 32
%bool = OpTypeBool
%v4 = OpTypeVector %float 4
%int = OpTypeInt 32 1
%fnf = OpTypeFunction %float %float
%po = OpTypePointer Output %v4
%pk = OpTypePointer Input %int
%o = OpVariable %po Output
%k = OpVariable %pk Input
%B = OpTypeStruct %v4
%C = OpTypeStruct %v4
%pB = OpTypePointer Uniform %B
%pC = OpTypePointer Uniform %C
%first = OpVariable %pB Uniform
%21 = OpVariable %pB Uniform
%third = OpVariable %pC Uniform
%zero = OpConstant %int 0
%one = OpConstant %int 1
%f1 = OpConstant %float 1
%f2 = OpConstant %float 2
%pv = OpTypePointer Uniform %v4
%cmp = OpFunction %float None %fnf
%cp = OpFunctionParameter %float
%cl = OpLabel
%cr = OpFAdd %float %cp %f1
OpReturnValue %cr
OpFunctionEnd
%ne = OpFunction %float None %fnf
%np = OpFunctionParameter %float
%nl = OpLabel
%nr = OpFMul %float %np %f2
OpReturnValue %nr
OpFunctionEnd
%main = OpFunction %void None %fn
%entry = OpLabel
%kv = OpLoad %int %k
%a1 = OpAccessChain %pv %first %zero
%a2 = OpAccessChain %pv %21 %zero
%a3 = OpAccessChain %pv %third %zero
%l1 = OpLoad %v4 %a1
%l2 = OpLoad %v4 %a2
%l3 = OpLoad %v4 %a3
%x1 = OpCompositeExtract %float %l1 0
%x2 = OpCompositeExtract %float %l2 0
OpBranch %header
%header = OpLabel
%a = OpPhi %float %x1 %entry %b %body
%b = OpPhi %float %x2 %entry %a %body
%i = OpPhi %int %zero %entry %inext %body
%lt = OpSLessThan %bool %i %kv
OpLoopMerge %exit %body None
OpBranchConditional %lt %body %exit
%body = OpLabel
%inext = OpIAdd %int %i %one
OpBranch %header
%exit = OpLabel
%u = OpFUnordLessThan %bool %a %b
%n = OpFOrdNotEqual %bool %a %b
%ca = OpFunctionCall %float %cmp %a
%cb = OpFunctionCall %float %ne %b
%s1 = OpSelect %float %u %ca %cb
%s2 = OpSelect %float %n %s1 %f1
%s3 = OpVectorTimesScalar %v4 %l3 %s2
OpStore %o %s3
OpReturn
OpFunctionEnd
)";

TEST(GLSLNames, GeneratedBlockAndShadowNamesStayApart) {
	if (!have_tools()) GTEST_SKIP() << "glslangValidator or the SPIR-V tools are not installed";
	std::vector<uint32_t> words = spirv_test::assemble(generated_names_module, "vulkan1.0");
	ASSERT_EQ(spirv_test::spirv_val(words, "vulkan1.0"), "");
	expect_accepted(words, "frag", "generated names");
}

// A compute shader for every output, CUDA and HIP too: names after the
// helpers and generated names of each renderer (its prefixes of families
// as well), and names that the module gives in place of the placeholders
// below: the targets' keywords as members and variables, a built-in's form
// as a member, and names past the length of the targets' identifiers,
// twice, the same up to their ends.
const char *const compute_names_source = R"(#version 450
layout(local_size_x = 4) in;
struct make_S { float _pad0; int cu_x; float KW_do; float KW_if; float KW_length; float KW_gl_Foo; };
struct ShaderOut { float msl_x; float wgsl_y; float compute_z; };
layout(set = 0, binding = 0) buffer ShaderIn { float _outer; float KW_true; float KW_else; float KW_case; vec4 KW_for; float LONG_a; float LONG_b; float data[]; } _IN;
layout(set = 0, binding = 1) uniform load_x { vec4 store_y; vec4 SV_z; int atomic_w; } _OUT;
shared float _srem_float[4];
float frexp2(float a) { return a * 2.0; }
float WaveSum(float a) { return a + 1.0; }
int _PATCH(int a) { return a - 1; }
float ConstantOut(float a) { return -a; }
float _nmin_float(float a) { return a * 0.5; }
float LONG_c(float a) { return a + 3.0; }
void main() {
	uint i = gl_LocalInvocationID.x;
	make_S KW_while = make_S(_IN.data[i], int(i), 1.0, 2.0, 3.0, 4.0);
	ShaderOut LONG_d = ShaderOut(_IN._outer, _IN.KW_true, _OUT.store_y.x);
	_srem_float[i] = frexp2(KW_while._pad0) + WaveSum(LONG_d.msl_x) + float(_PATCH(KW_while.cu_x + _OUT.atomic_w)) + _OUT.SV_z.y;
	barrier();
	float m = min(_srem_float[i], _OUT.store_y.z) + max(LONG_d.wgsl_y, _IN.KW_else) + clamp(LONG_d.compute_z, 0.0, _IN.KW_case);
	_IN.data[i] = m + ConstantOut(float(KW_while.cu_x % 3)) + _nmin_float(mod(_IN.KW_for.x, 2.0)) + LONG_c(_IN.LONG_a + _IN.LONG_b)
		+ KW_while.KW_do + KW_while.KW_if + KW_while.KW_length + KW_while.KW_gl_Foo;
}
)";

// the module's names in place of the placeholders: KW_<word> is <word>, and
// LONG_<x> 1,025 characters, all but the last the same
std::vector<uint32_t> with_module_names(const std::vector<uint32_t> &words) {
	std::string text = test_tools::disassemble(words);
	const std::string body(1024, 'n');
	text = std::regex_replace(text, std::regex("\"KW_(\\w+)\""), "\"$1\"");
	text = std::regex_replace(text, std::regex("\"LONG_(\\w)\""), "\"" + body + "$1\"");
	return spirv_test::assemble(text, "vulkan1.0");
}

TEST(GLSLNames, ComputeNamesInEveryOutput) {
	if (!have_tools()) GTEST_SKIP() << "glslangValidator or the SPIR-V tools are not installed";
	std::vector<uint32_t> words = with_module_names(compile_source(compute_names_source, "comp"));
	ASSERT_EQ(spirv_test::spirv_val(words, "vulkan1.0"), "");
	expect_accepted(words, "comp", "compute names");
}

} // namespace glsl_names_test
