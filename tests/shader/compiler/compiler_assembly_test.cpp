// Module assembly: the records of a compilation made by hand, as the parsers
// would leave them, assembled into a module. The modules are checked word by
// word and, where spirv-val is installed, validated for the version that
// their header gives.
#include "compiler_fixtures.h"

#include "shader/ShaderSpirvNumbers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

namespace compiler_assembly_test {

using Vexa::Array;
using Vexa::Compiler;
using compiler_test::decode;
using compiler_test::have_tool;
using compiler_test::Instruction;
using compiler_test::thrown;

namespace Spirv = Vexa::Spirv;

constexpr uint32_t OpEntryPoint = 15;
constexpr uint32_t OpExecutionMode = 16;
constexpr uint32_t OpCapability = 17;
constexpr uint32_t OpExtension = 10;
constexpr uint32_t OpTypeStruct = 30;
constexpr uint32_t OpLoad = 61;

// spirv-val's complaints about a finished module, validated for the version
// in its header; empty when it accepts it or is not installed
std::string validate_module(const Array<uint32_t> &words) {
	if (!have_tool("spirv-val") || words.size() < 5) return std::string();
	uint32_t minor = (words[1] >> 8) & 0xffu;
	return test_tools::spirv_val(words.get(), words.size(), "spv1." + std::to_string(minor));
}

std::vector<Instruction> find_all(const Array<uint32_t> &words, uint32_t opcode) {
	std::vector<Instruction> ret;
	std::vector<Instruction> list = decode(words.get() + 5, words.size() - 5);
	for (const Instruction &instruction : list) {
		if (instruction.opcode == opcode) ret.push_back(instruction);
	}
	return ret;
}

std::string string_operand(const Instruction &instruction, size_t first) {
	std::string ret;
	for (size_t i = first; i < instruction.operands.size(); i++) {
		for (uint32_t j = 0; j < 4; j++) {
			char c = (char)((instruction.operands[i] >> (8 * j)) & 0xffu);
			if (c == 0) return ret;
			ret += c;
		}
	}
	return ret;
}

// the interface ids of the entry point: after the model, the id and the name
std::vector<uint32_t> interface_ids(const Array<uint32_t> &words) {
	std::vector<Instruction> entries = find_all(words, OpEntryPoint);
	if (entries.size() != 1) return {};
	const Instruction &entry = entries[0];
	size_t first = 2 + string_operand(entry, 2).size() / 4 + 1;
	return std::vector<uint32_t>(entry.operands.begin() + (long)first, entry.operands.end());
}

// A compiler holding what the parsers leave for "void main() { }" of a stage:
// the entry function record with an empty body and its function type.
struct Assembly {
	explicit Assembly(uint32_t model) {
		compiler.reset();
		compiler.get_flags() = 0;
		compiler.get_execution_model() = model;
		uint32_t void_type = compiler.add_type("void");
		function_type = compiler.get_next_id()++;
		compiler.add_module_opcode(Spirv::OpTypeFunction, {function_type, void_type});
		compiler.get_types().insert("void(", function_type);
		compiler.set_target(function_type, void_type, Compiler::TypeFunction);
		entry = compiler.add_function("main", "void", 0, compiler.get_global_scope());
		compiler.get_functions()[entry].body = "{ }";
		compiler.get_functions()[entry].used = true;
	}

	// a module-level variable of an internal type, with its type declared
	uint32_t add_global(const char *name, const char *type, uint32_t storage) {
		uint32_t index = compiler.add_variable(name, type, ~0u, storage, compiler.get_global_scope());
		compiler.add_type(type);
		compiler.add_target(compiler.get_variables()[index].id, compiler.add_type(type));
		return index;
	}

	// a load of a global in the entry's code, so that the entry uses it
	void load(uint32_t variable) {
		Compiler::Variable &record = compiler.get_variables()[variable];
		uint32_t type = compiler.add_type(record.type);
		compiler.add_function_opcode(compiler.get_functions()[entry], OpLoad, {type, compiler.get_next_id()++, record.id});
	}

	// a structure of one member, its declaration noted as the parser does
	uint32_t add_structure(const char *name, uint32_t storage, const char *member_type, uint32_t member_length) {
		uint32_t index = compiler.add_structure(name, storage, compiler.get_global_scope());
		Compiler::Structure &structure = compiler.get_structures()[index];
		structure.declaration = compiler.get_words().size();
		uint32_t type = compiler.add_type(member_type, member_length);
		uint32_t member = compiler.add_variable("value", member_type, member_length, storage, structure.scope);
		compiler.get_variables()[member].structure = index;
		compiler.get_variables()[member].offset = 0;
		compiler.get_variables()[member].decorations.insert(35, 0);
		structure.members.append(member);
		compiler.add_module_opcode(OpTypeStruct, {structure.id, type});
		structure.declaration_size = compiler.get_words().size() - structure.declaration;
		compiler.set_target(structure.id, structure.id, Compiler::TypeStructure);
		return index;
	}

	Compiler compiler;
	uint32_t function_type = 0;
	uint32_t entry = 0;
};

struct StageCase {
	const char *name;
	uint32_t model;
	std::vector<std::pair<uint32_t, uint32_t>> modes; // set before assembly
	uint32_t version;
	std::vector<uint32_t> capabilities; // that must be declared
	std::vector<uint32_t> default_modes; // added by the assembly
	const char *extension;
};

TEST(CompilerAssembly, EmptyEntryOfEachStageIsAValidModule) {
	const uint32_t none = ~0u;
	const StageCase cases[] = {
		{"vertex", 0, {}, 0x10000, {1}, {}, nullptr},
		{"fragment", 4, {}, 0x10000, {1}, {7}, nullptr},
		{"compute", 5, {{17, 0}}, 0x10000, {1}, {}, nullptr},
		{"geometry", 3, {{19, none}, {26, 3}, {27, none}}, 0x10000, {1, 2}, {0}, nullptr},
		{"mesh", 5365, {{17, 0}, {26, 3}, {5270, 1}, {27, none}}, 0x10400, {1, 5283}, {}, "SPV_EXT_mesh_shader"},
		{"ray generation", 5313, {}, 0x10400, {1, 4479}, {}, "SPV_KHR_ray_tracing"},
	};
	for (const StageCase &row : cases) {
		SCOPED_TRACE(row.name);
		Assembly a(row.model);
		a.compiler.get_group_size()[0] = 8;
		a.compiler.get_group_size()[2] = 1;
		for (const auto &mode : row.modes) a.compiler.get_execution_modes().insert(mode.first, mode.second);
		a.compiler.create_opcodes(2, 450, nullptr);
		const Array<uint32_t> &words = a.compiler.get_words();
		ASSERT_GE(words.size(), 5u);
		EXPECT_EQ(words[0], 0x07230203u);
		EXPECT_EQ(words[1], row.version);
		EXPECT_EQ(words[3], a.compiler.get_next_id());
		std::set<uint32_t> declared;
		for (const Instruction &instruction : find_all(words, OpCapability)) declared.insert(instruction.operands[0]);
		for (uint32_t capability : row.capabilities) EXPECT_TRUE(declared.count(capability)) << capability;
		std::set<uint32_t> modes;
		for (const Instruction &instruction : find_all(words, OpExecutionMode)) modes.insert(instruction.operands[1]);
		for (uint32_t mode : row.default_modes) EXPECT_TRUE(modes.count(mode)) << mode;
		std::vector<Instruction> extensions = find_all(words, OpExtension);
		if (row.extension != nullptr) {
			ASSERT_EQ(extensions.size(), 1u);
			EXPECT_EQ(string_operand(extensions[0], 0), row.extension);
		} else {
			EXPECT_TRUE(extensions.empty());
		}
		// "void main() { }" ends with a return and the function end
		EXPECT_EQ(words[words.size() - 2], (1u << 16) | Spirv::OpReturn);
		EXPECT_EQ(words[words.size() - 1], (1u << 16) | Spirv::OpFunctionEnd);
		EXPECT_EQ(validate_module(words), "");
	}
}

// An execution mode has an operand when the mode takes one, whatever its
// value: the counts keep even 0xFFFFFFFF, and a mode without an operand
// writes none of the value it was entered with
TEST(CompilerAssembly, ExecutionModeOperandsAreTheModes) {
	Assembly a(3);
	a.compiler.get_execution_modes().insert(Spirv::ExecutionModeInvocations, ~0u);
	a.compiler.get_execution_modes().insert(Spirv::ExecutionModeOutputVertices, ~0u);
	a.compiler.get_execution_modes().insert(Spirv::ExecutionModeTriangles, 5);
	a.compiler.get_execution_modes().insert(Spirv::ExecutionModeOutputTriangleStrip, 0);
	a.compiler.create_opcodes(2, 450, nullptr);
	std::map<uint32_t, std::vector<uint32_t>> operands;
	for (const Instruction &instruction : find_all(a.compiler.get_words(), OpExecutionMode)) {
		operands[instruction.operands[1]] = std::vector<uint32_t>(instruction.operands.begin() + 2, instruction.operands.end());
	}
	EXPECT_EQ(operands[Spirv::ExecutionModeInvocations], std::vector<uint32_t>{~0u});
	EXPECT_EQ(operands[Spirv::ExecutionModeOutputVertices], std::vector<uint32_t>{~0u});
	EXPECT_EQ(operands[Spirv::ExecutionModeTriangles], std::vector<uint32_t>{});
	EXPECT_EQ(operands[Spirv::ExecutionModeOutputTriangleStrip], std::vector<uint32_t>{});
	EXPECT_EQ(validate_module(a.compiler.get_words()), "");
}

// A module holds at most 65535 variables outside functions
TEST(CompilerAssembly, GlobalVariablesWithinTheLimit) {
	for (uint32_t count : {65535u, 65536u}) {
		SCOPED_TRACE(count);
		Assembly a(0);
		uint32_t type = a.compiler.add_type("f32");
		for (uint32_t i = 0; i < count; i++) {
			uint32_t index = a.compiler.add_variable(Vexa::String::format("g%u", i), "f32", ~0u, Spirv::StoragePrivate, a.compiler.get_global_scope());
			a.compiler.add_target(a.compiler.get_variables()[index].id, type);
		}
		std::string error = thrown([&] { a.compiler.create_opcodes(2, 450, nullptr); });
		EXPECT_EQ(error, count == 65535u ? "" : "more than 65535 global variables\n");
	}
}

TEST(CompilerAssembly, MissingEntryAndWorkGroupSizeAreErrors) {
	Assembly a(5);
	a.compiler.get_functions()[a.entry].arguments = "(f32";
	EXPECT_EQ(thrown([&] { a.compiler.create_opcodes(2, 450, nullptr); }), "can't find entry function\n");
	Assembly b(5);
	EXPECT_EQ(thrown([&] { b.compiler.create_opcodes(2, 450, nullptr); }), "work group size is not declared\n");
}

// From 1.4 on the entry point lists every module-level variable, of every
// storage class; before, only the inputs and outputs. The entry loads each of
// them, so that the validator sees them used.
TEST(CompilerAssembly, InterfaceListsGlobalsByVersion) {
	for (bool mesh : {false, true}) {
		SCOPED_TRACE(mesh ? "mesh, 1.4" : "compute, 1.0");
		Assembly a(mesh ? 5365 : 5);
		a.compiler.get_group_size()[0] = a.compiler.get_group_size()[1] = a.compiler.get_group_size()[2] = 1;
		a.compiler.get_execution_modes().insert(17, 0);
		if (mesh) {
			a.compiler.get_execution_modes().insert(26, 1);
			a.compiler.get_execution_modes().insert(5270, 1);
			a.compiler.get_execution_modes().insert(27, ~0u);
		}
		uint32_t input = a.add_global("gl_LocalInvocationID", "u32v3", Spirv::StorageInput);
		a.compiler.get_variables()[input].decorations.insert(Spirv::DecorationBuiltIn, 27);
		uint32_t priv = a.add_global("counter", "f32", Spirv::StoragePrivate);
		uint32_t shared = a.add_global("shared_value", "i32", Spirv::StorageWorkgroup);
		// a named constant has no variable and is no interface
		uint32_t constant = a.add_global("limit", "u32", Spirv::StoragePrivate);
		a.compiler.get_variables()[constant].decorations.insert(22, ~0u);
		a.load(input);
		a.load(priv);
		a.load(shared);
		a.compiler.create_opcodes(2, 450, nullptr);
		const Array<uint32_t> &words = a.compiler.get_words();
		EXPECT_EQ(words[1], mesh ? 0x10400u : 0x10000u);
		std::vector<uint32_t> ids = interface_ids(words);
		std::vector<uint32_t> expected = {a.compiler.get_variables()[input].id};
		if (mesh) expected = {a.compiler.get_variables()[input].id, a.compiler.get_variables()[priv].id, a.compiler.get_variables()[shared].id};
		EXPECT_EQ(ids, expected);
		EXPECT_EQ(validate_module(words), "");
	}
}

// A storage buffer block is lowered to a uniform BufferBlock before 1.3 and
// stays as it is from 1.3 on; its runtime array of vec3 has a stride of 16.
TEST(CompilerAssembly, StorageBufferByVersion) {
	for (bool subgroup : {false, true}) {
		SCOPED_TRACE(subgroup ? "1.3" : "1.0");
		Assembly a(5);
		a.compiler.get_group_size()[0] = a.compiler.get_group_size()[1] = a.compiler.get_group_size()[2] = 1;
		a.compiler.get_execution_modes().insert(17, 0);
		if (subgroup) a.compiler.get_capabilities().insert(61);
		uint32_t index = a.add_structure("Data", Spirv::StorageStorageBuffer, "f32v3", 0);
		Compiler::Structure &structure = a.compiler.get_structures()[index];
		structure.used = true;
		structure.size = 16;
		structure.decorations.insert(Spirv::DecorationBlock, ~0u);
		// the pointer the declaration parser makes for the block
		a.compiler.add_pointer_type(structure.id, ~0u, Spirv::StorageStorageBuffer);
		uint32_t buffer = a.compiler.add_variable("data", "Data", ~0u, Spirv::StorageStorageBuffer, a.compiler.get_global_scope());
		a.compiler.get_variables()[buffer].decorations.insert(34, 0);
		a.compiler.get_variables()[buffer].decorations.insert(33, 0);
		uint32_t struct_id = structure.id;
		uint32_t array_type = a.compiler.add_type("f32v3", 0);
		a.compiler.create_opcodes(2, 450, nullptr);
		const Array<uint32_t> &words = a.compiler.get_words();
		EXPECT_EQ(words[1], subgroup ? 0x10300u : 0x10000u);

		std::set<uint32_t> pointer_classes;
		for (const Instruction &instruction : find_all(words, Spirv::OpTypePointer)) pointer_classes.insert(instruction.operands[1]);
		EXPECT_EQ(pointer_classes, std::set<uint32_t>{subgroup ? 12u : 2u});
		bool block = false, buffer_block = false;
		uint32_t stride = 0;
		for (const Instruction &instruction : find_all(words, Spirv::OpDecorate)) {
			if (instruction.operands[0] == struct_id && instruction.operands[1] == 2) block = true;
			if (instruction.operands[0] == struct_id && instruction.operands[1] == 3) buffer_block = true;
			if (instruction.operands[0] == array_type && instruction.operands[1] == 6) stride = instruction.operands[2];
		}
		EXPECT_EQ(block, subgroup);
		EXPECT_EQ(buffer_block, !subgroup);
		EXPECT_EQ(stride, 16u);
		for (const Instruction &instruction : find_all(words, Spirv::OpVariable)) {
			EXPECT_EQ(instruction.operands[2], subgroup ? 12u : 2u);
		}
		EXPECT_EQ(validate_module(words), "");
	}
}

// An unused structure leaves no type, name or decoration; one that a kept
// declaration or a variable still refers to stays, so that no id is left
// referenced without a definition.
TEST(CompilerAssembly, UnusedStructuresArePrunedWithoutDanglingIds) {
	Assembly a(4);
	uint32_t unused = a.add_structure("Unused", Spirv::StoragePrivate, "f32v2", ~0u);
	uint32_t unused_id = a.compiler.get_structures()[unused].id;
	a.compiler.get_structures()[unused].decorations.insert(2, ~0u);
	// the member type "i32v4" is first declared inside the structure's
	// declaration, then used by a variable
	uint32_t shared = a.add_structure("Shared", Spirv::StoragePrivate, "i32v4", ~0u);
	uint32_t shared_id = a.compiler.get_structures()[shared].id;
	a.add_global("colour", "i32v4", Spirv::StoragePrivate);
	// a structure that only a variable's type refers to
	uint32_t typed = a.add_structure("Typed", Spirv::StoragePrivate, "u32", ~0u);
	uint32_t typed_id = a.compiler.get_structures()[typed].id;
	a.compiler.add_variable("instance", "Typed", ~0u, Spirv::StoragePrivate, a.compiler.get_global_scope());

	a.compiler.create_opcodes(2, 450, nullptr);
	const Array<uint32_t> &words = a.compiler.get_words();
	std::set<uint32_t> structs;
	for (const Instruction &instruction : find_all(words, OpTypeStruct)) structs.insert(instruction.operands[0]);
	EXPECT_EQ(structs.count(unused_id), 0u);
	EXPECT_EQ(structs.count(shared_id), 1u);
	EXPECT_EQ(structs.count(typed_id), 1u);
	for (uint32_t opcode : {Spirv::OpName, Spirv::OpMemberName, Spirv::OpDecorate, Spirv::OpMemberDecorate}) {
		for (const Instruction &instruction : find_all(words, opcode)) EXPECT_NE(instruction.operands[0], unused_id) << opcode;
	}
	EXPECT_EQ(validate_module(words), "");
}

// Without debug names a private global is named by the stage suffix and its
// id, an input keeps its name, and main keeps its name; unused variables and
// functions are reported with the context.
TEST(CompilerAssembly, NamesAndUnusedWarnings) {
	Assembly a(4);
	a.compiler.get_flags() = Compiler::FlagUnused;
	uint32_t priv = a.add_global("hidden", "f32", Spirv::StoragePrivate);
	uint32_t input = a.add_global("uv", "f32v2", Spirv::StorageInput);
	a.compiler.get_variables()[input].decorations.insert(Spirv::DecorationLocation, 0);
	uint32_t helper = a.compiler.add_function("helper", "void", 0, a.compiler.get_global_scope());
	a.compiler.get_functions()[helper].body = "{ }";
	a.compiler.get_functions()[helper].arguments = "(";
	a.compiler.add_function_opcode(a.compiler.get_functions()[helper], Spirv::OpReturn, {});
	uint32_t priv_id = a.compiler.get_variables()[priv].id;
	uint32_t helper_id = a.compiler.get_functions()[helper].id;

	LogCapture log;
	a.compiler.create_opcodes(2, 450, "shader.frag");
	const Array<uint32_t> &words = a.compiler.get_words();
	std::map<uint32_t, std::string> names;
	for (const Instruction &instruction : find_all(words, Spirv::OpName)) names[instruction.operands[0]] = string_operand(instruction, 1);
	char expected[32];
	snprintf(expected, sizeof(expected), "_f%x", priv_id);
	EXPECT_EQ(names[priv_id], expected);
	EXPECT_EQ(names[a.compiler.get_variables()[input].id], "uv");
	EXPECT_EQ(names[a.compiler.get_functions()[a.entry].id], "main");
	snprintf(expected, sizeof(expected), "_f%x", helper_id);
	EXPECT_EQ(names[helper_id], expected);
	EXPECT_TRUE(log.contains("Compiler::create_opcodes(): unused variable f32 hidden\nshader.frag\n", Vexa::Log::Warning)) << log.text();
	EXPECT_TRUE(log.contains("Compiler::create_opcodes(): unused function helper()\nshader.frag\n", Vexa::Log::Warning)) << log.text();
	EXPECT_FALSE(log.contains("uv"));
	EXPECT_EQ(log.errors, "");
	EXPECT_EQ(validate_module(words), "");
}

// Each function comes after the functions it calls, once; a non-void
// function whose code ends in OpReturnValue gets no OpUnreachable.
TEST(CompilerAssembly, CalleesComeFirstAndFunctionsEndOnce) {
	Assembly a(0);
	Compiler &c = a.compiler;
	uint32_t float_type = c.add_type("f32");
	uint32_t float_function = c.get_next_id()++;
	c.add_module_opcode(Spirv::OpTypeFunction, {float_function, float_type});
	c.get_types().insert("f32(", float_function);
	c.set_target(float_function, float_type, Compiler::TypeFunction);
	uint32_t value = c.add_function("value", "f32", 0, c.get_global_scope());
	c.get_functions()[value].used = true;
	c.add_function_opcode(c.get_functions()[value], Spirv::OpReturnValue, {c.add_constant("f32", 0)});
	c.get_functions()[a.entry].callees.append(value);
	c.add_function_opcode(c.get_functions()[a.entry], Spirv::OpFunctionCall, {float_type, c.get_next_id()++, c.get_functions()[value].id});
	uint32_t value_id = c.get_functions()[value].id;
	c.create_opcodes(2, 450, nullptr);

	std::vector<uint32_t> order;
	uint32_t unreachable = 0;
	for (const Instruction &instruction : find_all(c.get_words(), Spirv::OpFunction)) order.push_back(instruction.operands[1]);
	unreachable = (uint32_t)find_all(c.get_words(), Spirv::OpUnreachable).size();
	EXPECT_EQ(order, (std::vector<uint32_t>{value_id, c.get_functions()[a.entry].id}));
	EXPECT_EQ(unreachable, 0u);
	EXPECT_EQ(validate_module(c.get_words()), "");
}

// Half floats are a core capability: no extension is written for them.
TEST(CompilerAssembly, HalfFloatNeedsNoExtension) {
	Assembly a(5);
	a.compiler.get_group_size()[0] = a.compiler.get_group_size()[1] = a.compiler.get_group_size()[2] = 1;
	a.compiler.get_execution_modes().insert(17, 0);
	a.add_global("half_value", "f16", Spirv::StoragePrivate);
	a.compiler.create_opcodes(2, 450, nullptr);
	std::set<uint32_t> declared;
	for (const Instruction &instruction : find_all(a.compiler.get_words(), OpCapability)) declared.insert(instruction.operands[0]);
	EXPECT_TRUE(declared.count(Spirv::CapabilityFloat16));
	EXPECT_TRUE(find_all(a.compiler.get_words(), OpExtension).empty());
	EXPECT_EQ(validate_module(a.compiler.get_words()), "");
}

// A function with a parameter passed by pointer, one passed by value that is
// copied into a local, and a local of its own: parameters, then the label,
// the locals and the copy, then the code.
TEST(CompilerAssembly, ParametersLocalsAndCopies) {
	Assembly a(0);
	Compiler &c = a.compiler;
	uint32_t void_type = c.add_type("void");
	uint32_t float_type = c.add_type("f32");
	uint32_t float_pointer = c.add_pointer_type(float_type, ~0u, Spirv::StorageFunction);
	uint32_t type = c.get_next_id()++;
	c.add_module_opcode(Spirv::OpTypeFunction, {type, void_type, float_pointer, float_type});
	c.get_types().insert("void(f32,f32", type);
	c.set_target(type, void_type, Compiler::TypeFunction);

	uint32_t index = c.add_function("scale", "void", 0, c.get_global_scope());
	Compiler::Function &function = c.get_functions()[index];
	function.arguments = "(f32,f32";
	function.used = true;
	uint32_t out = c.add_variable("out_value", "f32", ~0u, Spirv::StorageFunction, function.scope);
	c.get_variables()[out].function = index;
	c.add_target(c.get_variables()[out].id, float_type);
	uint32_t by_value = c.add_variable("factor", "f32", ~0u, Spirv::StorageFunction, function.scope);
	c.get_variables()[by_value].function = index;
	c.get_variables()[by_value].parameter = 1;
	c.add_target(c.get_variables()[by_value].id, float_type);
	uint32_t copy = c.add_variable("factor_copy", "f32", ~0u, Spirv::StorageFunction, function.scope);
	c.get_variables()[copy].function = index;
	uint32_t local = c.add_variable("temporary", "f32", ~0u, Spirv::StorageFunction, function.scope);
	c.get_variables()[local].function = index;
	function.parameters.append(Compiler::Parameter{out, ~0u});
	function.parameters.append(Compiler::Parameter{by_value, c.get_variables()[copy].id});
	function.locals.append(copy);
	function.locals.append(local);
	uint32_t loaded = c.get_next_id()++;
	c.add_function_opcode(function, OpLoad, {float_type, loaded, c.get_variables()[copy].id});
	c.add_function_opcode(function, Spirv::OpStore, {c.get_variables()[out].id, loaded});
	c.add_function_opcode(function, Spirv::OpStore, {c.get_variables()[local].id, loaded});

	// main calls it with a local of its own and a constant
	Compiler::Function &entry = c.get_functions()[a.entry];
	uint32_t argument = c.add_variable("result", "f32", ~0u, Spirv::StorageFunction, entry.scope);
	c.get_variables()[argument].function = a.entry;
	entry.locals.append(argument);
	entry.callees.append(index);
	c.add_function_opcode(entry, Spirv::OpFunctionCall,
		{void_type, c.get_next_id()++, function.id, c.get_variables()[argument].id, c.add_constant("f32", 2)});
	uint32_t scale_id = function.id;
	c.create_opcodes(2, 450, nullptr);

	std::vector<Instruction> list = decode(c.get_words().get() + 5, c.get_words().size() - 5);
	size_t first = 0;
	while (first < list.size() && !(list[first].opcode == Spirv::OpFunction && list[first].operands[1] == scale_id)) first++;
	ASSERT_LT(first + 6, list.size());
	EXPECT_EQ(list[first + 1].opcode, Spirv::OpFunctionParameter);
	EXPECT_EQ(list[first + 1].operands, (std::vector<uint32_t>{float_pointer, c.get_variables()[out].id}));
	EXPECT_EQ(list[first + 2].operands, (std::vector<uint32_t>{float_type, c.get_variables()[by_value].id}));
	EXPECT_EQ(list[first + 3].opcode, Spirv::OpLabel);
	EXPECT_EQ(list[first + 4].operands, (std::vector<uint32_t>{float_pointer, c.get_variables()[copy].id, Spirv::StorageFunction}));
	EXPECT_EQ(list[first + 5].operands, (std::vector<uint32_t>{float_pointer, c.get_variables()[local].id, Spirv::StorageFunction}));
	EXPECT_EQ(list[first + 6].opcode, Spirv::OpStore);
	EXPECT_EQ(list[first + 6].operands, (std::vector<uint32_t>{c.get_variables()[copy].id, c.get_variables()[by_value].id}));
	EXPECT_EQ(validate_module(c.get_words()), "");
}

// An unused function returning void keeps its signature but its body becomes
// a lone return; an unused function returning a float keeps its body.
TEST(CompilerAssembly, UnusedVoidFunctionBodyIsDropped) {
	Assembly a(0);
	Compiler &c = a.compiler;
	uint32_t float_type = c.add_type("f32");
	uint32_t float_function = c.get_next_id()++;
	c.add_module_opcode(Spirv::OpTypeFunction, {float_function, float_type});
	c.get_types().insert("f32(", float_function);
	c.set_target(float_function, float_type, Compiler::TypeFunction);
	uint32_t private_value = a.add_global("stored", "f32", Spirv::StoragePrivate);
	uint32_t one = c.add_constant("f32", 1);

	uint32_t quiet = c.add_function("quiet", "void", 0, c.get_global_scope());
	c.add_function_opcode(c.get_functions()[quiet], Spirv::OpStore, {c.get_variables()[private_value].id, one});
	uint32_t number = c.add_function("number", "f32", 0, c.get_global_scope());
	c.add_function_opcode(c.get_functions()[number], Spirv::OpStore, {c.get_variables()[private_value].id, one});
	c.add_function_opcode(c.get_functions()[number], Spirv::OpReturnValue, {one});
	c.create_opcodes(2, 450, nullptr);

	EXPECT_EQ(find_all(c.get_words(), Spirv::OpFunction).size(), 3u);
	// only the float function's store is left
	EXPECT_EQ(find_all(c.get_words(), Spirv::OpStore).size(), 1u);
	EXPECT_EQ(validate_module(c.get_words()), "");
}

// A called function with an empty body leaves no code but is written all the
// same; a prototype that has no body is neither written nor named; a cycle
// of calls writes each function once.
TEST(CompilerAssembly, EmptyBodiesPrototypesAndCallCycles) {
	Assembly a(0);
	Compiler &c = a.compiler;
	uint32_t void_type = c.add_type("void");
	uint32_t empty = c.add_function("empty", "void", 0, c.get_global_scope());
	c.get_functions()[empty].body = "{ }";
	c.get_functions()[empty].used = true;
	uint32_t prototype = c.add_function("declared", "void", 0, c.get_global_scope());
	uint32_t parameter = c.add_variable("unused_parameter", "f32", ~0u, Spirv::StorageFunction, c.get_functions()[prototype].scope);
	c.get_variables()[parameter].function = prototype;
	c.get_functions()[prototype].parameters.append(Compiler::Parameter{parameter, ~0u});
	c.get_functions()[a.entry].callees.append(empty);
	c.add_function_opcode(c.get_functions()[a.entry], Spirv::OpFunctionCall, {void_type, c.get_next_id()++, c.get_functions()[empty].id});
	uint32_t empty_id = c.get_functions()[empty].id;
	uint32_t prototype_id = c.get_functions()[prototype].id;
	uint32_t parameter_id = c.get_variables()[parameter].id;
	c.create_opcodes(2, 450, nullptr);

	std::vector<uint32_t> written;
	for (const Instruction &instruction : find_all(c.get_words(), Spirv::OpFunction)) written.push_back(instruction.operands[1]);
	EXPECT_EQ(written, (std::vector<uint32_t>{empty_id, c.get_functions()[a.entry].id}));
	for (const Instruction &instruction : find_all(c.get_words(), Spirv::OpName)) {
		EXPECT_NE(instruction.operands[0], prototype_id);
		EXPECT_NE(instruction.operands[0], parameter_id);
	}
	EXPECT_EQ(validate_module(c.get_words()), "");

	Assembly b(0);
	Compiler &d = b.compiler;
	uint32_t first = d.add_function("first", "void", 0, d.get_global_scope());
	uint32_t second = d.add_function("second", "void", 0, d.get_global_scope());
	d.get_functions()[first].body = d.get_functions()[second].body = "{ }";
	d.get_functions()[first].callees.append(second);
	d.get_functions()[second].callees.append(first);
	d.get_functions()[b.entry].callees.append(first);
	d.create_opcodes(2, 450, nullptr);
	EXPECT_EQ(find_all(d.get_words(), Spirv::OpFunction).size(), 3u);
	EXPECT_EQ(find_all(d.get_words(), Spirv::OpFunctionEnd).size(), 3u);
}

// The constants that nothing in the module refers to are left out: folding
// leaves every value it went through among the declarations. What code, a
// type, a kept composite or a decoration names stays, specialization
// constants always, and the module keeps every id it refers to.
TEST(CompilerAssembly, UnusedConstantsAreDropped) {
	// the sum as the compiler folds it, one single-precision addition at a time
	std::string sum = "1.0";
	float total = 1.0f;
	for (uint32_t i = 2; i <= 4000; i++) {
		sum += " + " + std::to_string(i) + ".0";
		total += float(i);
	}
	uint32_t total_bits = 0;
	memcpy(&total_bits, &total, sizeof(total_bits));
	struct {
		std::string globals;
		std::string body;
		std::vector<std::vector<uint32_t>> kept; // the OpConstant words after the type and id
		uint32_t composites;                     // the OpConstantComposite instructions kept
	} rows[] = {
		// a sum of 4000 terms folds into one constant: only it stays, with the
		// indices of the buffer's member
		{"", "f = " + sum + ";", {{total_bits}, {0}}, 0},
		// an element of a composite is all that a folded read keeps of it
		{"const vec4 V = vec4(1.0, 2.0, 3.0, 4.0);", "f = V.y * 5.0;", {{0x41200000u}, {0}}, 0},
		// a composite kept by code keeps its parts, and an array type its length
		// (the zeros index the buffer as a uint and the array as an int)
		{"const vec2 W = vec2(0.5, 0.25); shared float s[7];", "v = W * f; s[0] = 1.5; f = s[0];", {{0x3f000000u}, {0x3e800000u}, {7}, {1}, {0}, {0}, {0x3fc00000u}}, 1},
		// a specialization constant stays, used or not
		{"layout(constant_id = 3) const int N = 9;", "f = 2.0;", {{0x40000000u}, {0}}, 0},
	};
	for (const auto &row : rows) {
		SCOPED_TRACE(row.globals + " " + row.body.substr(0, 60));
		std::string source = "#version 450\nlayout(local_size_x = 1) in;\nlayout(std430, binding = 0) buffer Out { float f; vec2 v; };\n" + row.globals +
			"\nvoid main() { " + row.body + " }\n";
		compiler_test::Compiled compiled = compiler_test::compile(6, source);
		ASSERT_TRUE(compiled.ok) << compiled.log;
		Array<uint32_t> words;
		for (uint32_t word : compiled.words) words.append(word);
		std::multiset<std::vector<uint32_t>> constants;
		for (const Instruction &instruction : find_all(words, Spirv::OpConstant)) {
			constants.insert(std::vector<uint32_t>(instruction.operands.begin() + 2, instruction.operands.end()));
		}
		EXPECT_EQ(constants, std::multiset<std::vector<uint32_t>>(row.kept.begin(), row.kept.end()));
		EXPECT_EQ(find_all(words, Spirv::OpConstantComposite).size(), row.composites);
		EXPECT_EQ(find_all(words, Spirv::OpSpecConstant).size(), row.globals.find("constant_id") != std::string::npos ? 1u : 0u);
		EXPECT_EQ(validate_module(words), "");
	}
}

} // namespace compiler_assembly_test
