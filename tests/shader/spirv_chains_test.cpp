// The access-chain resolver: what each index of a chain reaches in a small
// module made by hand (a block with a row-major matrix, an array of explicit
// stride and a runtime array), chains of chains from their variable, and the
// failures of indices that a damaged module may hold. And the one query that
// decides how a target holds an array of a stride of its own.
#include <gtest/gtest.h>

#include "spirv_fixtures.h"

#include <vector>

namespace spirv_chains_test {

using namespace spirv_test;
using namespace Vexa;

// Makes the resolver's protected members callable from the tests and adds a walk over the loaded
// module's instructions.
class ChainProbe : public ShaderSpirv {
public:
	using ShaderSpirv::find_target;
	using ShaderSpirv::resolve_chain;
	using ShaderSpirv::resolve_indices;
	using ShaderSpirv::resolve_pointer;
	using ShaderSpirv::resolve_step;

	// Starts at word 5, just past the module header, and steps by each instruction's word count. A
	// count of zero would never advance, so the walk stops there as well as at the end. Matches
	// come back in module order.
	std::vector<Iterator> instructions(int32_t opcode) const {
		std::vector<Iterator> ret;
		for (Iterator it = get_iterator(5); !it.is_end() && it.get_size() != 0; it = it.advance(it.get_size())) {
			if (it.get_opcode() == opcode) ret.push_back(it);
		}
		return ret;
	}
};

// The layout the cases check: `%arr` has stride 16, `%rt` has stride 32, and the members of `%S`
// sit at offsets 0, 16, 64 and 128. Member 1 is a row-major `mat3x2` with matrix stride 16. The
// six access chains appear in the order the fixture numbers them, 0 to 5.
const char *const chain_module = R"(
OpCapability Shader
OpMemoryModel Logical GLSL450
OpEntryPoint GLCompute %main "main"
OpExecutionMode %main LocalSize 1 1 1
OpDecorate %arr ArrayStride 16
OpDecorate %rt ArrayStride 32
OpMemberDecorate %S 0 Offset 0
OpMemberDecorate %S 1 Offset 16
OpMemberDecorate %S 1 RowMajor
OpMemberDecorate %S 1 MatrixStride 16
OpMemberDecorate %S 2 Offset 64
OpMemberDecorate %S 3 Offset 128
OpDecorate %S Block
OpDecorate %buf DescriptorSet 0
OpDecorate %buf Binding 0
%void = OpTypeVoid
%fn = OpTypeFunction %void
%float = OpTypeFloat 32
%uint = OpTypeInt 32 0
%int = OpTypeInt 32 1
%v2 = OpTypeVector %float 2
%v4 = OpTypeVector %float 4
%m3x2 = OpTypeMatrix %v2 3
%u4 = OpConstant %uint 4
%arr = OpTypeArray %float %u4
%rt = OpTypeRuntimeArray %v4
%S = OpTypeStruct %float %m3x2 %arr %rt
%pS = OpTypePointer StorageBuffer %S
%buf = OpVariable %pS StorageBuffer
%pf = OpTypePointer StorageBuffer %float
%pv2 = OpTypePointer StorageBuffer %v2
%pint = OpTypePointer Function %int
%c0 = OpConstant %int 0
%c1 = OpConstant %int 1
%c2 = OpConstant %int 2
%c3 = OpConstant %int 3
%c9 = OpConstant %int 9
%main = OpFunction %void None %fn
%entry = OpLabel
%var = OpVariable %pint Function
%i = OpLoad %int %var
%element = OpAccessChain %pf %buf %c1 %c2 %c1
%dynamic = OpAccessChain %pf %buf %c2 %i
%runtime = OpAccessChain %pf %buf %c3 %i %c3
%column = OpAccessChain %pv2 %buf %c1 %c0
%inner = OpAccessChain %pf %column %c1
%past = OpAccessChain %pf %buf %c2 %c9
OpReturn
OpFunctionEnd
)";

// Assembles and loads the module, then keeps its six access chains. Tests index them by position,
// so reordering the chains in the text changes every case.
struct SpirvChains : ::testing::Test {
	ChainProbe probe;
	std::vector<ShaderSpirv::Iterator> chains;

	void SetUp() override {
		std::vector<uint32_t> words = assemble(chain_module);
		ASSERT_FALSE(words.empty());
		ASSERT_TRUE(probe.load(to_array(words)));
		chains = probe.instructions(Spirv::OpAccessChain);
		ASSERT_EQ(chains.size(), 6u);
	}
	// Word 1 of a chain is its result pointer type, and word 3 of that `OpTypePointer` is the
	// pointee. That pointee is the type the resolved path must end on.
	uint32_t type_of(const ShaderSpirv::Iterator &chain) const { return probe.find_target(chain[1])[3]; }
};

// one expected step: kind, constant value (~0u for a run-time index) and
// the layout facts of the step
struct Expected {
	ChainStep::Kind kind;
	uint32_t value;
	bool has_offset;
	uint32_t offset;
	uint32_t matrix_stride;
	bool row_major;
	uint32_t array_stride;
	// Set for a constant index beyond a fixed array's length, as with index 9 into `%arr` of four
	// floats.
	bool past_end;
};

// The size check is an assert, so the loop never reads past the shorter list. A step's value is
// compared only when the step is constant. Each step's composite must equal the previous step's
// type, so consecutive steps chain together.
void expect_steps(const ChainPath &path, const std::vector<Expected> &expected, const char *name) {
	ASSERT_EQ(path.steps.size(), expected.size()) << name;
	for (size_t s = 0; s < expected.size(); s++) {
		const ChainStep &step = path.steps[static_cast<uint32_t>(s)];
		const Expected &e = expected[s];
		EXPECT_EQ(step.kind, e.kind) << name << " step " << s;
		EXPECT_EQ(step.constant, e.value != ~0u) << name << " step " << s;
		if (e.value != ~0u) {
			EXPECT_EQ(step.value, e.value) << name << " step " << s;
		}
		EXPECT_EQ(step.has_offset, e.has_offset) << name << " step " << s;
		EXPECT_EQ(step.offset, e.offset) << name << " step " << s;
		EXPECT_EQ(step.matrix_stride, e.matrix_stride) << name << " step " << s;
		EXPECT_EQ(step.row_major, e.row_major) << name << " step " << s;
		EXPECT_EQ(step.array_stride, e.array_stride) << name << " step " << s;
		EXPECT_EQ(step.past_end, e.past_end) << name << " step " << s;
		if (s > 0) {
			EXPECT_EQ(step.composite, path.steps[static_cast<uint32_t>(s - 1)].type) << name << " step " << s;
		}
	}
}

TEST_F(SpirvChains, StepsOfEachChain) {
	const uint32_t dynamic = ~0u;
	struct Case {
		const char *name;
		size_t chain;
		std::vector<Expected> steps;
	};
	// In the first case, `%c1 %c2 %c1` selects member 1 at offset 16, then column 2 of the matrix,
	// then component 1 of that `vec2`. Only the member step carries offset, matrix stride and
	// row-major. Chain 4 yields only its own component step, because its base is `%column`, not a
	// variable.
	const Case cases[] = {
		{"row-major element", 0,
			{{ChainStep::Member, 1, true, 16, 16, true, 0, false}, {ChainStep::Column, 2, false, 0, 0, false, 0, false},
				{ChainStep::Component, 1, false, 0, 0, false, 0, false}}},
		{"array of explicit stride", 1, {{ChainStep::Member, 2, true, 64, 0, false, 0, false}, {ChainStep::Element, dynamic, false, 0, 0, false, 16, false}}},
		{"runtime array", 2,
			{{ChainStep::Member, 3, true, 128, 0, false, 0, false}, {ChainStep::RuntimeElement, dynamic, false, 0, 0, false, 32, false},
				{ChainStep::Component, 3, false, 0, 0, false, 0, false}}},
		{"column", 3, {{ChainStep::Member, 1, true, 16, 16, true, 0, false}, {ChainStep::Column, 0, false, 0, 0, false, 0, false}}},
		{"chain of a chain", 4, {{ChainStep::Component, 1, false, 0, 0, false, 0, false}}},
		{"constant past the end", 5, {{ChainStep::Member, 2, true, 64, 0, false, 0, false}, {ChainStep::Element, 9, false, 0, 0, false, 16, true}}},
	};
	for (const Case &c : cases) {
		ChainPath path;
		EXPECT_TRUE(probe.resolve_chain(chains[c.chain], path)) << c.name;
		EXPECT_TRUE(path.ok()) << c.name;
		EXPECT_EQ(path.storage, static_cast<uint32_t>(Spirv::StorageStorageBuffer)) << c.name;
		EXPECT_EQ(path.get_type(), type_of(chains[c.chain])) << c.name;
		expect_steps(path, c.steps, c.name);
	}
}

TEST_F(SpirvChains, PointerStepsStartAtTheVariable) {
	// the chain of a chain: its own index after those of the chain it indexes
	ChainPath path;
	// `chains[4][2]` is the result id of `%inner`. Resolving it walks back through `%column` to
	// `%buf`, which is `chains[0][3]`, so the column steps come before `%inner`'s own index.
	ASSERT_TRUE(probe.resolve_pointer(chains[4][2], path));
	EXPECT_EQ(path.base, chains[0][3]);
	EXPECT_EQ(path.get_type(), type_of(chains[4]));
	expect_steps(path,
		{{ChainStep::Member, 1, true, 16, 16, true, 0, false}, {ChainStep::Column, 0, false, 0, 0, false, 0, false},
			{ChainStep::Component, 1, false, 0, 0, false, 0, false}},
		"chain of a chain");
	// the variable itself: no steps
	ASSERT_TRUE(probe.resolve_pointer(chains[0][3], path));
	EXPECT_EQ(path.steps.size(), 0u);
	EXPECT_EQ(path.get_type(), path.base_type);
	// a value that is no pointer into a variable
	EXPECT_FALSE(probe.resolve_pointer(chains[1][5], path));
	EXPECT_EQ(path.failure, ChainPath::UnknownType);
}

TEST_F(SpirvChains, IndicesThatCannotBeFollowed) {
	// a chain's words with other indices: the failing step ends the walk,
	// the steps before it stay
	uint32_t structure = probe.find_target(chains[0][3])[1];
	structure = probe.find_target(structure)[3];
	uint32_t c1 = chains[0][4];
	uint32_t c9 = chains[5][5];
	uint32_t dynamic = chains[1][5];
	// An id larger than any the module defines.
	uint32_t past_bound = 0xfffffff0u;
	struct Case {
		const char *name;
		std::vector<uint32_t> indices;
		ChainPath::Failure failure;
		uint32_t steps;
	};
	// `{c1, c1, c1, c1}` reaches the matrix, then a column, then a float. The fourth index finds a
	// scalar, so three steps remain when the walk fails.
	const Case cases[] = {
		{"member past the last", {c9}, ChainPath::MemberIndex, 0},
		{"member of a run-time index", {dynamic}, ChainPath::MemberIndex, 0},
		{"index into a scalar", {c1, c1, c1, c1}, ChainPath::NotComposite, 3},
		{"undefined index of a member", {past_bound}, ChainPath::MemberIndex, 0},
	};
	for (const Case &c : cases) {
		// A chain made by hand: the high 16 bits hold the word count and the low bits the opcode.
		// The result type, result id and base are left 0, because the starting type is passed
		// directly and the index words begin at word 4.
		std::vector<uint32_t> words = {static_cast<uint32_t>((4 + c.indices.size()) << 16 | Spirv::OpAccessChain), 0, 0, 0};
		words.insert(words.end(), c.indices.begin(), c.indices.end());
		// The iterator points into the local vector, which must outlive the call.
		ShaderSpirv::Iterator it;
		it.begin = words.data();
		it.end = words.data() + words.size();
		it.current = it.begin;
		ChainPath path;
		EXPECT_FALSE(probe.resolve_indices(structure, it, 4, ~0u, path)) << c.name;
		EXPECT_EQ(path.failure, c.failure) << c.name;
		EXPECT_EQ(path.steps.size(), c.steps) << c.name;
	}
	// a type that is not defined
	ChainStep step;
	ChainPath::Failure failure = ChainPath::None;
	// The step fails on the type, `past_bound`, before it uses the index.
	EXPECT_FALSE(probe.resolve_step(past_bound, c1, step, failure));
	EXPECT_EQ(failure, ChainPath::UnknownType);
}

TEST(SpirvStrideFit, EachTargetPolicy) {
	struct Case {
		uint64_t stride, natural, align;
		bool can_wrap;
		StrideFit fit;
	};
	// As these cases show, a stride equal to the natural size is natural whether or not the target
	// can wrap. A larger stride that is a multiple of the alignment is wrapped only where wrapping
	// is allowed, otherwise refused. A stride that is not a multiple of the alignment, one below
	// the natural size, or an alignment of zero is always refused; for example, 24 against an
	// alignment of 16 is refused.
	const Case cases[] = {
		{16, 16, 16, true, StrideNatural},
		{16, 16, 16, false, StrideNatural},
		{32, 16, 16, true, StrideWrapped},
		{32, 16, 16, false, StrideRefused},
		{24, 16, 16, true, StrideRefused},
		{8, 16, 4, true, StrideRefused},
		{32, 16, 0, true, StrideRefused},
		{12, 4, 4, true, StrideWrapped},
	};
	for (const Case &c : cases) {
		EXPECT_EQ(fit_array_stride(c.stride, c.natural, c.align, c.can_wrap), c.fit)
			<< c.stride << " " << c.natural << " " << c.align << " " << c.can_wrap;
	}
}

} // namespace spirv_chains_test
