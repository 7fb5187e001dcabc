// A control barrier and the memory barrier beside it are one synchronisation,
// whatever debug instructions stand between them: the reference compiler's
// module of a kernel with line information (-g), and with non-semantic debug
// information (-gV), renders in every output as the module without it does,
// and each control barrier stays one synchronisation of the target.
#include <gtest/gtest.h>

#include "listing_fixtures.h"

#include <memory>

namespace spirv_barrier_pairs_test {

using namespace listing_test;

// memory barriers before and after control barriers, runs of them (of a
// memory, a control and a memory barrier, the first two pair), and a
// memory barrier of the subgroup beside a control barrier
const char *const kernel =
	"#version 450\n"
	"#extension GL_KHR_shader_subgroup_basic : require\n"
	"layout(local_size_x = 64) in;\n"
	"layout(std430, binding = 0) buffer B { int v[]; };\n"
	"shared int s[64];\n"
	"void main() {\n"
	"  uint i = gl_LocalInvocationID.x;\n"
	"  s[i] = v[i];\n"
	"  memoryBarrierShared();\n"
	"  barrier();\n"
	"  v[i] = s[63u - i];\n"
	"  barrier();\n"
	"  memoryBarrierBuffer();\n"
	"  v[i] += 1;\n"
	"  groupMemoryBarrier();\n"
	"  barrier();\n"
	"  s[i] += v[i];\n"
	"  barrier();\n"
	"  memoryBarrier();\n"
	"  barrier();\n"
	"  v[i] += s[(i + 1u) & 63u];\n"
	"  subgroupMemoryBarrierShared();\n"
	"  barrier();\n"
	"  v[i] += s[i];\n"
	"}\n";

std::vector<uint32_t> compile(const std::string &options, std::string *errors) {
	return test_tools::reference_module_of(kernel, "comp", "-V --target-env vulkan1.1 " + options, errors);
}

TEST(BarrierPairs, DebugInstructionsChangeNoOutput) {
	if (!have_tool("glslangValidator")) GTEST_SKIP() << "glslangValidator missing";
	std::string errors;
	std::vector<uint32_t> plain = compile("", &errors);
	ASSERT_FALSE(plain.empty()) << errors;
	struct Format {
		const char *name;
		const char *sync; // what each control barrier writes once
	};
	const Format formats[] = {
		{"GLSL_GL", "barrier()"}, {"GLSL_GLES", "barrier()"}, {"HLSL_DXIL", "WithGroupSync()"}, {"HLSL_DXBC", "WithGroupSync()"},
		{"WGSL", "workgroupBarrier()"}, {"MSL", "threadgroup_barrier("}, {"CU", "__syncthreads()"}, {"HIP", "__syncthreads()"},
	};
	for (const char *options : {"-g", "-gV"}) {
		std::vector<uint32_t> debug = compile(options, &errors);
		ASSERT_FALSE(debug.empty()) << options << ": " << errors;
		ASSERT_NE(debug, plain) << options;
		for (const Format &format : formats) {
			SCOPED_TRACE(std::string(format.name) + " " + options);
			std::unique_ptr<Vexa::ShaderSpirv> without(Vexa::ShaderSpirv::get(format.name));
			std::unique_ptr<Vexa::ShaderSpirv> with(Vexa::ShaderSpirv::get(format.name));
			ASSERT_TRUE(without && with);
			Rendered expected = render_with(*without, plain);
			Rendered actual = render_with(*with, debug);
			expect_rendered(expected, "without debug information");
			expect_rendered(actual, "with debug information");
			EXPECT_EQ(actual.text, expected.text);
			EXPECT_EQ(count_of(expected.text, format.sync), 6u) << expected.text;
		}
	}
}

} // namespace spirv_barrier_pairs_test
