// The compiler object's state: a reset empties all that a compilation
// gathered and keeps the name tables, so that compilations in sequence on one
// object give what fresh objects give; records stay where they are while more
// are added.
#include "compiler_fixtures.h"

#include "shader/ShaderSpirvNumbers.h"

#include <gtest/gtest.h>

namespace compiler_state_test {

using Vexa::Compiler;
using Vexa::String;

namespace Spirv = Vexa::Spirv;

// a stretch of registry work like one compilation's declarations
void declare(Compiler &c) {
	// Each id here comes from the compiler's own counter, so the registry calls and the direct
	// `get_next_id()++` uses below share one sequence of ids.
	uint32_t vec = c.add_type("f32v3");
	c.add_type("sampler2DArrayShadow");
	c.add_type("u32", 8);
	c.add_pointer_type(vec, ~0u, Spirv::StorageStorageBuffer);
	c.add_constant("i32", 7);
	Compiler::Function &function = c.get_functions().append();
	function.name = "main";
	function.index = 0;
	function.id = c.get_next_id()++;
	Compiler::Variable &variable = c.get_variables().append();
	variable.name = "v";
	variable.id = c.get_next_id()++;
	variable.decorations.insert(30, 1);
	// This points into the function record, so it stays valid only because appending more records
	// does not move existing ones, as RecordsStayInPlace checks.
	variable.scope = &function.scope;
	c.get_global_scope().variables.insert(String("v"), 0u);
	// This is the only instruction in main's code, which is why
	// SequenceOnOneObjectMatchesFreshObjects expects a code size of 1.
	c.add_function_opcode(function, Spirv::OpReturn, {});
	c.get_capabilities().insert(61);
	c.get_extensions().insert(String("GL_EXT_test"));
	c.get_execution_model() = 4;
	c.get_execution_modes().insert(7, ~0u);
	c.get_records().insert(function.id, 0u);
	c.get_decorations().insert(vec, Vexa::Map<uint32_t, uint32_t>());
	c.get_flags() = Compiler::DefaultFlags;
	c.get_glsl_id() = c.get_next_id()++;
	// This depth of 4 has to be dropped by a reset: the depth is 0 afterwards, while width and
	// height become 1.
	c.get_group_size()[2] = 4;
}

// Copies the emitted words so that whole modules from separate runs can be compared with
// EXPECT_EQ.
std::vector<uint32_t> words(const Compiler &c) {
	return std::vector<uint32_t>(c.get_words().get(), c.get_words().get() + c.get_words().size());
}

TEST(CompilerState, ConstructionAndReset) {
	Compiler c;
	EXPECT_EQ(c.get_flags(), 0u);
	EXPECT_EQ(c.get_execution_model(), ~0u);
	EXPECT_EQ(c.get_group_size()[0], 0u);
	EXPECT_EQ(c.get_group_size()[2], 0u);
	EXPECT_EQ(c.get_next_id(), 1u);
	EXPECT_EQ(c.get_glsl_id(), ~0u);

	declare(c);
	c.reset();
	EXPECT_EQ(c.get_flags(), 0u);
	EXPECT_FALSE(c.get_extensions());
	EXPECT_FALSE(c.get_capabilities());
	EXPECT_EQ(c.get_execution_model(), ~0u);
	EXPECT_FALSE(c.get_execution_modes());
	EXPECT_EQ(c.get_group_size()[0], 1u);
	EXPECT_EQ(c.get_group_size()[1], 1u);
	EXPECT_EQ(c.get_group_size()[2], 0u);
	EXPECT_FALSE(c.get_global_scope().variables);
	EXPECT_EQ(c.get_storage_pointers().size(), 0u);
	EXPECT_EQ(c.get_variables().size(), 0u);
	EXPECT_EQ(c.get_structures().size(), 0u);
	EXPECT_EQ(c.get_functions().size(), 0u);
	EXPECT_EQ(c.get_words().size(), 0u);
	EXPECT_EQ(c.get_next_id(), 1u);
	EXPECT_EQ(c.get_glsl_id(), ~0u);
	EXPECT_FALSE(c.get_constants());
	EXPECT_FALSE(c.get_types());
	EXPECT_FALSE(c.get_records());
	EXPECT_FALSE(c.get_decorations());
	EXPECT_FALSE(c.get_targets());
	// the name tables stay
	EXPECT_EQ(c.get_glsl_types().size(), 171u);
	EXPECT_EQ(c.get_layout_qualifiers().size(), 15u);

	// clear leaves the declared work-group depth
	c.get_group_size()[2] = 8;
	// Unlike reset, clear keeps the group depth: the 8 set just above is still there afterwards.
	c.clear();
	EXPECT_EQ(c.get_group_size()[2], 8u);
}

TEST(CompilerState, SequenceOnOneObjectMatchesFreshObjects) {
	Compiler reused;
	std::vector<uint32_t> runs[2];
	// The object is reset before each run, so the second run must not see anything left over from
	// the first.
	for (auto &run : runs) {
		reused.reset();
		declare(reused);
		run = words(reused);
		// a reused record starts empty
		EXPECT_EQ(reused.get_functions()[0].code.size(), 1u);
		EXPECT_EQ(reused.get_variables()[0].decorations.size(), 1u);
	}
	Compiler fresh;
	fresh.reset();
	declare(fresh);
	// Both runs must equal one fresh object's output, and the id counters must end equal too.
	EXPECT_EQ(runs[0], words(fresh));
	EXPECT_EQ(runs[1], words(fresh));
	EXPECT_EQ(reused.get_next_id(), fresh.get_next_id());
}

TEST(CompilerState, RecordsStayInPlace) {
	Compiler c;
	c.reset();
	Compiler::Function &first = c.get_functions().append();
	first.name = "first";
	Compiler::Scope *scope = &first.scope;
	Compiler::Variable &variable = c.get_variables().append();
	variable.scope = scope;
	// After 1000 appends, the addresses of the first function and the first variable must not
	// change.
	for (uint32_t i = 0; i < 1000; i++) {
		// Each new function is a copy of record 0, so record 1000 carries the name "first", and
		// its parent scope is then replaced.
		Compiler::Function &function = c.get_functions().append(c.get_functions()[0]);
		function.scope.parent = scope;
		c.get_variables().append().name = "x";
	}
	EXPECT_EQ(&c.get_functions()[0], &first);
	EXPECT_EQ(&c.get_variables()[0], &variable);
	EXPECT_EQ(c.get_functions()[999].scope.parent, scope);
	EXPECT_EQ(c.get_functions()[1000].name, String("first"));
	EXPECT_EQ(c.get_functions().size(), 1001u);
	EXPECT_EQ(&c.get_functions().back(), &c.get_functions()[1000]);

	// cleared records are reused in place and start as new ones
	c.get_functions()[0].code.append(1);
	c.reset();
	Compiler::Function &again = c.get_functions().append();
	EXPECT_EQ(&again, &first);
	EXPECT_EQ(again.code.size(), 0u);
	EXPECT_EQ(again.name, String());
	EXPECT_EQ(again.id, ~0u);
}

TEST(CompilerState, WorkingRecords) {
	Compiler::StackValue text(String("1.0"));
	EXPECT_EQ(text.id, ~0u);
	EXPECT_EQ(text.text, String("1.0"));
	Compiler::StackValue ids(4, 5);
	EXPECT_EQ(ids.pointer, 5u);
	Compiler::Token token(3, 7, String("name"));
	EXPECT_EQ(token.a, 7u);
	EXPECT_EQ(token.b, ~0u);
	EXPECT_EQ(token.name, String("name"));
	Compiler::Token pair(3, 7, 8);
	EXPECT_EQ(pair.b, 8u);
	uint32_t data[3] = {1, 2, 3};
	// Three words fit within the template's 16 and stay inline. The 20 words below exceed it and
	// do not.
	Compiler::WordStack<16> stack(data, 3);
	EXPECT_EQ(stack.size(), 3u);
	EXPECT_TRUE(stack.isInline());
	Compiler::WordStack<16> filled(20, 9);
	EXPECT_EQ(filled[19], 9u);
	EXPECT_FALSE(filled.isInline());
}

} // namespace compiler_state_test
