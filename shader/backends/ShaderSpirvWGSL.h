// WGSL source for vertex, fragment and compute shaders, made from a SPIR-V
// module that the base reader loaded. The base renderer writes a C-like text
// already; this class gives it WGSL's declarations (`let`, `var`, attributes),
// type names, address spaces, the entry point with its ShaderIn and ShaderOut
// structures, loops and switches in WGSL's forms, texture calls with separate
// textures and samplers, and atomics on `atomic<T>`.
//
// What WGSL cannot express (a stage, a type, a memory layout, a built-in, a
// fall-through, a limit of WebGPU) is an error that names it, and the output
// fails: a written text is one that a WebGPU implementation takes and that
// computes what the module does.
//
// The "#pragma" lines at the end of the text are metadata for a runtime,
// which takes them out before it hands the text to WebGPU: the bindings of
// the resources, their access, and the group size of a compute shader.
//
// The class spans ShaderSpirvWGSL.cpp (object, names, checks and file
// layout), ShaderSpirvWGSLDeclarations.cpp (types, layouts, resources and
// the interface structures), ShaderSpirvWGSLFunctions.cpp (functions, the
// entry point, loops and switches), ShaderSpirvWGSLValues.cpp (values,
// operators, intrinsics, barriers and subgroups) and ShaderSpirvWGSLImages.cpp
// (atomics and texture calls).
#pragma once

#include "core/Map.h"
#include "core/String.h"
#include "shader/ShaderSpirv.h"
#include "shader/ShaderSpirvSourceSlots.h"
#include "shader/ShaderSpirvImages.h"

#include <cstdint>

namespace Vexa {

class ShaderSpirvWGSL : public ShaderSpirv {
public:
	ShaderSpirvWGSL();
	VEXA_SPIRV_SOURCE_SLOTS

	String get_image_name(const Iterator &it) override;
	String get_internal_name(const Iterator &it) override;
	String get_external_name(const Iterator &it) override;
	String get_argument(uint32_t id, bool parenthesize) override;
	String get_assignment(const Iterator &it) override;
	String get_merge(const Block &block, const Iterator &it, uint32_t indent, Pending &pending, const Block *loop) override;
	String get_globals() override;
	String get_functions() override;

	// the WGSL texel format of a SPIR-V image format, empty (after an
	// error) for one WGSL has not
	String get_format_name(uint32_t format);
	// the "#pragma texture(binding, point)" lines of the textures that are
	// only fetched
	String get_texture_pragmas();

protected:
	String get_overload_name(const String &name, const String &type) override;
	String get_named_text(uint32_t id) override;
	String get_discarded_value(const Iterator &it, const String &text) override;
	String get_select_name(const Iterator &it) override;
	bool check_output() override;
	void prepare_output() override;
	String get_prologue() override;
	String get_epilogue() override;
	String get_helpers() override;
	bool is_named_value(const Iterator &it) override;
	String get_sign_cast(uint32_t type, bool to_signed, const String &value) override;
	String get_integer_text(uint64_t value, bool wide, bool is_signed) override;
	String get_integer_type(uint32_t type, bool is_signed) override;
	String get_initializer(uint32_t value) override;
	bool is_initialized_in_declaration(uint32_t variable) override;
	String get_entry_return() override;
	String get_temporary_declaration(uint32_t id, const String &value) override;
	String get_local_declaration(uint32_t variable, const String &value) override;
	String get_function_declaration(uint32_t id, const String &name) override;
	String get_case_label(uint32_t selector, uint64_t literal) override;
	String get_default_label(uint32_t selector) override;
	String get_array_suffix_text(uint32_t type) override;
	String get_element_suffix(uint32_t array_type) override;
	void print_if(String &out, const FlowNode &node, uint32_t indent) override;
	void print_loop(String &out, const FlowNode &node, uint32_t indent) override;
	void print_switch(String &out, const FlowNode &node, uint32_t indent) override;

private:
	static const TargetPolicy target_policy;
	// Types and layouts (ShaderSpirvWGSLDeclarations.cpp).
	String get_scalar_type(const Iterator &type);
	// the type of a member or variable with its atomic leaves
	String get_value_type(uint32_t type, bool atomic);
	// the attributes of a structure's members that place them at the
	// module's offsets: (structure << 32 | member) -> "@size(n) "
	Map<uint64_t, String> member_sizes;
	void check_layouts();
	// Constant expressions (ShaderSpirvWGSLConstants.cpp): whether an
	// operation of constants is one that WGSL refuses as it reads the text,
	// after an error that says so; whether a GLSL.std.450 built-in of
	// constants is; and the values of a component of a constant expression
	// of integers (booleans as 0 and 1) or floats, as WGSL holds them (a NaN
	// where WGSL refuses a step), false where the value is no constant in
	// the text.
	bool is_refused_constant_operation(const Iterator &it);
	bool is_refused_constant_call(const Iterator &it, const char *name);
	bool is_held_constant(uint32_t id, uint32_t width);
	bool get_constant_integer(uint32_t id, uint32_t k, uint32_t depth, uint32_t &value);
	bool get_composite_part(const Iterator &it, uint32_t k, uint32_t &part, uint32_t &at);
	bool get_constant_float(uint32_t id, uint32_t k, uint32_t depth, uint32_t &budget, double &value);
	bool get_constant_floats(uint32_t id, uint32_t depth, uint32_t &budget, double *values, uint32_t &count);
	bool get_constant_part(const Iterator &it, uint32_t k, uint32_t depth, uint32_t &budget, double &value);
	bool get_constant_product(const Iterator &it, uint32_t k, uint32_t depth, uint32_t &budget, double &value);
	bool get_constant_external(const Iterator &it, uint32_t k, uint32_t depth, uint32_t &budget, double &value);
	Set<uint32_t> refused_constants;
	// Arrays whose ArrayStride WGSL does not give: each element stands in a
	// structure of one member of the stride's size (array type -> stride),
	// one for each element type and stride; the structures' declarations by
	// name.
	Map<uint32_t, uint32_t> wrapped_arrays;
	Map<String, String> wrapper_declarations;
	// The name of a helper (a function or a structure) made of a type of the
	// module, for `key` (what it does, with the type's id): `wanted` made
	// free among such names through the namer, the same for every use of the
	// key. Two types may read alike once their punctuation is gone.
	String get_type_helper_name(const String &key, const String &wanted, uint32_t type);
	Map<String, String> type_helper_names;
	uint32_t type_helper_scope = ShaderSpirvNamer::None;
	void check_array_strides(uint32_t type, const String &block, Set<uint32_t> &visited, uint32_t depth, bool row_major);
	String get_wrapper_name(uint32_t array_type);
	// Row-major matrices: a member decorated RowMajor is declared as the
	// transposed matrix, which its memory holds; loads and stores go through
	// transpose(), and an element [c][r] is [r][c]. Whether a pointer to a
	// matrix (or to an array of them) reaches such a member.
	bool is_row_major_pointer(uint32_t pointer);
	// a structure or array that holds a row-major matrix, whose value WGSL
	// would hold transposed
	bool holds_row_major(uint32_t type, uint32_t depth = 0);
	// a constant with a float that the text makes from its bits at run time
	bool has_runtime_float(uint32_t id, uint32_t depth);
	// the initializer of the override of an OpSpecConstant; empty after an error
	String get_override_default(const Iterator &it);
	String get_transposed_type(uint32_t type);
	// a column of a row-major matrix, read as a vector of its rows' components
	String get_row_major_column(uint32_t pointer);
	// OpCompositeInsert as a constructor of the composite, its parts taken
	// from the value but the one replaced; OpCopyLogical as constructors of
	// the result's types, part by part
	String get_inserted(const String &value, uint32_t type, const Iterator &it, uint32_t k, const String &object, uint32_t depth);
	String get_logical_copy(const String &value, uint32_t from, uint32_t to, uint32_t depth);
	String get_part(const String &value, const Iterator &type, uint32_t index);
	uint32_t get_part_count(const Iterator &type);
	void check_block_layout(uint32_t variable, uint32_t structure);
	Set<uint32_t> laid_out;
	// the address space of a pointer type, with its access
	String get_address_space(uint32_t storage, uint32_t variable);
	// resources
	struct Binding {
		uint32_t group = 0;
		uint32_t binding = 0;
	};
	Map<uint32_t, Binding> bindings;
	void assign_bindings();
	bool is_storage_buffer(uint32_t variable) const;
	// the buffer is read alone: read-only, or of a vertex shader
	bool is_read_storage(uint32_t variable) const;
	// what the functions write through each storage buffer
	Set<uint32_t> written_buffers;
	// the kind of each texture: compared (depth) or not; each sampler's
	ShaderSpirvImages images;
	void find_samplers();
	// interface
	String get_interface_member(uint32_t variable, const Record &record, uint32_t type, uint32_t location);
	// the declarations of the module's structures, and ShaderIn and ShaderOut
	String get_structures();
	String get_interface_structures();
	String get_interpolation(uint32_t type, const Record &record, const Record *outer) const;
	// The members of ShaderIn and ShaderOut that stand for the members of
	// interface blocks: "<variable>_<member>" made free in the structure
	// beside the variables' own names and the built-ins', through the namer
	// (variable << 32 | member -> name).
	Map<uint64_t, String> interface_names;
	void name_interface_members();
	String get_interface_name(uint32_t variable, uint32_t member) const;
	bool has_in = false;
	bool has_out = false;
	// inputs, outputs and built-ins are globals that the entry point fills,
	// where other functions than the entry point name them
	bool interface_globals = false;
	// the built-ins that the functions use, and what WGSL has of them
	void check_used_builtins();
	bool uses_builtin(uint32_t builtin) const { return builtin_uses.uses(builtin); }
	// the entry parameters of built-ins
	static const BuiltinParameter builtin_parameters[];
	static const BuiltinParameter *find_builtin_parameter(uint32_t builtin) { return find_builtin_row(builtin_parameters, builtin); }
	bool uses_parameter(const BuiltinParameter *parameter) const;
	String get_builtin_value(uint32_t variable, uint32_t builtin);

	// Atomics: the variables and members of structures that atomic
	// instructions reach, which are `atomic<T>` (variable, or
	// structure << 32 | member + 1 << 31).
	Set<uint64_t> atomic_places;
	void find_atomics();
	// the place a pointer's leaf stands in: whether it is atomic
	bool is_atomic_pointer(uint32_t pointer);
	// whether a pointer stands in an atomic place, at its integer or above it
	bool is_atomic_place(uint32_t pointer);
	// whether a pointer reaches a type that holds atomics, which WGSL
	// cannot load or store whole
	bool holds_atomics(uint32_t type, uint32_t depth = 0);
	static uint64_t member_key(uint32_t structure, uint32_t member) { return (static_cast<uint64_t>(structure) << 32) | 0x80000000u | member; }
	String get_atomic_value(const Iterator &it);
	String get_pointer_argument(uint32_t pointer);
	// whether the value is written as <, <=, > or >=
	bool is_ordering(uint32_t id);
	bool is_memory_pointer(uint32_t type) const;
	// the pointer parameter whose whole text `pointer` is written as, 0 for none
	uint32_t get_whole_parameter(uint32_t pointer) const;

	// Values (ShaderSpirvWGSLValues.cpp).
	// the value table's rules: the forms of WGSL's own (ShaderSpirvWGSLValueTable.cpp)
	void set_value_table();
	String get_variable_value(const Iterator &it, uint32_t id, bool parenthesize);
	String get_parameter_value(const Iterator &it, uint32_t id, bool parenthesize);
	String get_load_value(const Iterator &it, uint32_t id, bool parenthesize);
	bool loads_in_place(const Iterator &load) override;
	bool writes_increment(const Iterator &type) const override;
	String get_compound_operand(const Iterator &value) override;
	String get_chain_value(const Iterator &it, uint32_t id, bool parenthesize);
	String get_constant_value(const Iterator &it, uint32_t id, bool parenthesize);
	String get_composite_value(const Iterator &it, uint32_t id, bool parenthesize);
	String get_override_value(const Iterator &it, uint32_t id, bool parenthesize);
	String get_operation_constant_value(const Iterator &it, uint32_t id, bool parenthesize);
	String get_image_handle_value(const Iterator &it, uint32_t id, bool parenthesize);
	String get_bit_count_value(const Iterator &it, uint32_t id, bool parenthesize);
	String get_bitcast_value(const Iterator &it, uint32_t id, bool parenthesize);
	String get_negation_value(const Iterator &it, uint32_t id, bool parenthesize);
	String get_not_value(const Iterator &it, uint32_t id, bool parenthesize);
	String get_shift(const Iterator &it, uint32_t id, bool parenthesize);
	// the u32 count a shift is written with; and the bits of the value that
	// a constant left shift keeps, where WGSL refuses the shift that drops
	// them (empty elsewhere)
	String get_shift_count(const Iterator &it);
	String get_shift_kept(const Iterator &it);
	String get_length_value(const Iterator &it, uint32_t id, bool parenthesize);
	String get_float_class_value(const Iterator &it, uint32_t id, bool parenthesize);
	String get_conversion(const Iterator &it, uint32_t id, bool parenthesize);
	String get_insert_value(const Iterator &it, uint32_t id, bool parenthesize);
	String get_logical_copy_value(const Iterator &it, uint32_t id, bool parenthesize);
	String get_dynamic_insert_value(const Iterator &it, uint32_t id, bool parenthesize);
	String get_select_value(const Iterator &it, uint32_t id, bool parenthesize);
	bool is_constant_tree(uint32_t id, uint32_t depth, uint32_t &budget) const;
	String get_barrier_value(const Iterator &it);
	String get_subgroup_value(const Iterator &it);
	String get_kill_text();
	bool add_math_helper(const String &key, const String &body);
	// images
	String get_sample(const Iterator &it);
	String get_query(const Iterator &it);
	String get_texel_access(const Iterator &it);
	// the texture and sampler texts of a sampled image, false after an error
	bool get_texture_sampler(uint32_t id, String &texture, String &sampler, uint32_t &variable);
	String get_coordinate(uint32_t coordinate, const Iterator &image, bool integer, uint32_t drop, bool &arrayed_split, String &layer);

	// Functions (ShaderSpirvWGSLFunctions.cpp).
	String get_entry_text(uint32_t function, const String &body, bool returns);
	String get_pointer_parameter_type(uint32_t type);
	bool check_nesting(uint32_t indent);
	// the kills placed in the tree so far, each a discard and a return of
	// the entry point: a loop whose tree gained one while it was built has
	// an exit
	uint32_t placed_kills = 0;
	// the work group size as the entry point's attribute takes it: the
	// overrides of specialisation constants by name, the others as numbers
	void get_workgroup_size_texts(String texts[3]);
	bool nesting_logged = false;

	String pragmas;
	Set<uint32_t> sampled_textures;
	Set<uint32_t> fetched_textures;
	bool uses_f16 = false;
	bool uses_subgroups = false;
	bool uses_derivatives = false;
	bool in_entry = false;
};

} // namespace Vexa
