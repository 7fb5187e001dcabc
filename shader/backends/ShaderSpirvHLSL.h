// HLSL source in two flavours, made from a SPIR-V module that the base reader
// loaded: DXIL (shader model 6, with 16-bit types) and DXBC (shader model 5,
// minimum-precision types, space 0 only). The base renderer writes a C-like
// text already; this class gives it HLSL's type names, register and semantic
// clauses, the interface structures of the entry point, the texture methods
// and the helper functions that stand for GLSL's built-ins.
//
// Every HLSL matrix is the transpose of the module's: a matrix of C columns of
// R components is HLSL's floatCxR, whose row i is the module's column i. So
// m[i] reads the same column in both, a column-major block member is
// `row_major` in HLSL, and every product is mul() with its operands swapped.
//
// What HLSL cannot express (a stage, a type, a memory layout, a built-in
// without a system value, two resources on one register) is an error that
// names it, and the output fails: a written text is one that HLSL's compilers
// take and that computes what the module does.
//
// The class spans ShaderSpirvHLSL.cpp (object, checks and file layout),
// ShaderSpirvHLSLTypes.cpp (types, storage prefixes, semantics, registers),
// ShaderSpirvHLSLDeclarations.cpp (globals and interface structures),
// ShaderSpirvHLSLFunctions.cpp (functions and the entry point),
// ShaderSpirvHLSLValues.cpp (values, stores and names),
// ShaderSpirvHLSLImages.cpp (texture methods),
// ShaderSpirvHLSLHelpers.cpp (intrinsics and the helper functions),
// ShaderSpirvHLSLBuffers.cpp (storage buffers), ShaderSpirvHLSLWaves.cpp
// (wave operations) and ShaderSpirvHLSLStages.cpp (the geometry,
// tessellation, mesh, task and ray-tracing stages).
#pragma once

#include "core/Map.h"
#include "core/String.h"
#include "shader/ShaderSpirv.h"
#include "shader/ShaderSpirvSourceSlots.h"
#include "shader/ShaderSpirvImages.h"
#include "shader/backends/HLSLExpressions.h"

#include <cstdint>

namespace Vexa {

class ShaderSpirvHLSL : public ShaderSpirv {
public:
	enum Mode : uint32_t {
		DXIL = 1,
		DXBC = 2,
	};

	explicit ShaderSpirvHLSL(uint32_t mode);
	VEXA_SPIRV_SOURCE_SLOTS

	bool load(const Array<uint32_t> &words) override;

	String get_internal_name(const Iterator &it) override;
	String get_external_name(const Iterator &it) override;
	String get_builtin_name(uint32_t builtin) override;
	String get_decoration_name(uint32_t decoration) override;
	String get_semantic(uint32_t id, const Record *record) override;
	// Frexp and FrexpStruct through helpers that give the exponent as integers
	String get_frexp_value(const Iterator &it);
	String get_assignment(const Iterator &it) override;
	String get_merge(const Block &block, const Iterator &it, uint32_t indent, Pending &pending, const Block *loop) override;
	String get_globals() override;
	String get_functions() override;
	// the declaration of a per-vertex value: its element's, with the variable's name
	virtual String get_value_declaration(uint32_t id, const Record *record);

	// the helpers that the rendered functions call, in their fixed order
	// the make_ constructors and the conversions of doubles, and the pack
	// functions, that the text calls: registered once the functions are
	// written
	void add_intrinsic_helpers();
	void add_pack_helpers();
	// the members of ShaderOut that hold the built-ins of a vertex
	String get_builtin_members();

	uint32_t getMode() const { return mode; }

protected:
	String get_semantic_type(SemanticHelper kind, uint32_t type, bool is_signed) override;
	String get_semantic_call(SemanticHelper kind, const String &name, uint32_t result_type, const String &arguments) override;
	String render_value(uint32_t id, bool parenthesize) override;
	String get_select_name(const Iterator &it) override;
	// the stage, the capabilities, built-ins, types and resources that HLSL
	// has not; false on any error so far, that of `load` included
	bool check_output() override;
	// the registers of the resources and the packing of the constant buffers
	void prepare_output() override;
	String get_helpers() override;
	bool is_named_value(const Iterator &it) override;
	String get_sign_cast(uint32_t type, bool to_signed, const String &value) override;
	String get_sign_cast_result(const Iterator &it, const String &text) override;
	String get_integer_type(uint32_t type, bool is_signed) override;
	String get_initializer(uint32_t value) override;
	String get_entry_return() override;
	String get_entry_header(uint32_t function) override;
	String get_entry_prologue() override;
	String get_entry_epilogue() override;
	String get_local_declaration(uint32_t variable, const String &value) override;
	String get_hoisted_assignment(uint32_t id, const String &value) override;
	String get_case_label(uint32_t selector, uint64_t literal) override;
	String get_function_prefix(uint32_t function) override;
	String get_parameter_declaration(uint32_t parameter, uint32_t type, bool pointer, bool read) override;

private:
	static const TargetPolicy target_policy;
	const uint32_t mode;
	// GLSL.std.450 instruction numbers of the pack functions named
	Set<uint32_t> used_externals;
	// types whose make_ constructor the text calls
	Set<uint32_t> made_types;

	// the register of each resource (letter, number, space), made once
	struct Register {
		char letter = 0;
		uint32_t number = 0;
		uint32_t space = 0;
	};
	Map<uint32_t, Register> registers;
	// the global names of the members of a constant buffer whose block type
	// an earlier constant buffer has (that one has the members' own names)
	Map<uint32_t, Array<String>> copy_members;
	// the global name of a member of a constant buffer
	const String &get_buffer_member_name(uint32_t variable, uint32_t structure, uint32_t member) const;
	// cbuffer members and their packoffset clauses
	Map<const Record *, String> packoffsets;
	// push-constant block types to the register number they are given
	Map<uint32_t, uint32_t> push_registers;
	void assign_registers();
	void check_constant_buffer(uint32_t variable, uint32_t structure);
	String get_register(uint32_t variable) const;

	bool is_dxil() const { return mode == DXIL; }
	// whether an input or output of the entry point is a member of its
	// interface structure
	bool is_interface_variable(uint32_t variable) const;
	// the system value of a built-in of the stage, null for none
	const char *get_system_value(uint32_t builtin, uint32_t storage) const;
	// (`semantic`: the one written in place of the location's)
	String get_interface_declaration(uint32_t variable, const Record *record, uint32_t location, bool output, const char *semantic = nullptr);

	// the value table's rules: the forms of HLSL's own
	void set_value_table();
	String get_variable_value(const Iterator &it, uint32_t id, bool parenthesize);
	String get_load_value(const Iterator &it, uint32_t id, bool parenthesize);
	String get_length_value(const Iterator &it, uint32_t id, bool parenthesize);
	String get_float_conversion_value(const Iterator &it, uint32_t id, bool parenthesize);
	String get_chain_value(const Iterator &it, uint32_t id, bool parenthesize);
	String get_constant_value(const Iterator &it, uint32_t id, bool parenthesize);
	String get_composite_value(const Iterator &it, uint32_t id, bool parenthesize);
	String get_null_constant_value(const Iterator &it, uint32_t id, bool parenthesize);
	String get_specialization_constant_value(const Iterator &it, uint32_t id, bool parenthesize);
	String get_not_value(const Iterator &it, uint32_t id, bool parenthesize);
	String get_undefined_value(const Iterator &it, uint32_t id, bool parenthesize);
	String get_logical_copy_value(const Iterator &it, uint32_t id, bool parenthesize);
	String get_extract_value(const Iterator &it, uint32_t id, bool parenthesize);
	String get_atomic_value(const Iterator &it);
	// the parameters' names are free in `scope`, which lies in the global one
	String get_atomic_destination(uint32_t pointer, uint32_t scope, String &parameters, String &arguments);
	String get_barrier_value(const Iterator &it);
	String get_matrix_type(uint32_t type, const char *scalar);
	// the image instructions of get_image_value that take no sampler: fetches,
	// storage loads and stores, and queries
	String get_image_access_value(const Iterator &it, uint32_t mask, const String &lod, const String &offset, const String &sample);
	String get_image_query(const Iterator &it);
	String get_texel(const Iterator &it, const String &call);
	// the element type HLSL declares an image of, and its components; those
	// of the image behind a variable or value (4 for anything else)
	const char *get_image_element(const Iterator &type, uint32_t &components) const;
	uint32_t get_element_components(uint32_t id) const;
	// the value of an input or output variable in the entry point
	String get_interface_value(uint32_t variable);
	// the block type of a constant buffer variable, 0 for another id
	uint32_t get_constant_buffer(uint32_t variable) const;
	// a constant array: the name of its static const global
	String get_constant_array(uint32_t id);
	String get_initializer_list(uint32_t type, uint32_t value);
	// the registers of shader model 5 that a value of a type takes in a
	// constant array, one for each vector, matrix row or scalar
	uint64_t get_register_count(uint32_t type, uint32_t depth);
	String get_integer_type_name(uint32_t type, bool is_signed);
	bool add_math_helper(const char *name, const String &type, const String &body);
	String get_wide_float(uint32_t type) const;
	bool add_inverse_helper(uint32_t type);
	uint32_t get_location_count(uint32_t type);
	bool is_invariant_output(uint32_t builtin) const;

	// the system values that main takes as parameters, in their order
	static const uint32_t system_value_parameters[13];
	uint32_t get_system_value_variable(uint32_t builtin) const;
	String get_interface_globals();
	// the members of an interface structure from the input or output
	// variables of a list, those of the patch or the others
	String get_interface_members(const Array<uint32_t> &list, bool output, bool patch);
	// inputs, outputs and system values are globals that main fills, where
	// other functions than main name them
	bool interface_globals = false;
	// the textures and samplers of depth comparisons: HLSL compares
	// through a sampler of a type of its own
	ShaderSpirvImages images;
	// whether the entry point has interface structures in and out
	bool has_in = false;
	bool has_out = false;
	// constant arrays, declared before the functions
	Map<uint32_t, String> constant_arrays;
	// the helper of each image query, by its key
	Map<String, String> query_names;
	// the function of each atomic instruction
	Map<uint32_t, String> atomic_names;

	// Storage buffers (ShaderSpirvHLSLBuffers.cpp): each is a byte-address
	// buffer, read and written at the byte offsets that the module's Offset,
	// ArrayStride and MatrixStride decorations give.
	struct BufferLayout {
		bool row_major = false;       // of a matrix: its rows lie apart
		uint32_t matrix_stride = 0;   // of a matrix: bytes between its columns (rows)
		uint32_t component_stride = 0; // of a vector: bytes between its components, 0 for packed
	};
	struct BufferAccess {
		uint32_t variable = 0;
		String buffer;  // the buffer's text, with the index of an array of them
		ByteAddress address; // bytes
		uint32_t type = 0; // the type the pointer points to
		BufferLayout layout;
	};
	enum BufferResult { BufferNone, BufferFound, BufferFailed };
	// the buffer and address of a pointer into a storage buffer: the byte
	// offsets of its indices (members, elements, columns, components) over
	// the whole chain of chains, each a constant or an index times its
	// stride (the constants that an index adds inline joining the others);
	// BufferNone for another pointer, BufferFailed after an error that names
	// what has no address
	BufferResult get_buffer_index(uint32_t pointer, BufferAccess &access);
	bool is_storage_buffer(uint32_t variable) const;
	// whether the text of `id` where it is used reads a storage buffer or a
	// texel of an image (`seen`: the values already looked at)
	bool reads_memory_where_used(uint32_t id, Set<uint32_t> &seen) const;
	// the load expression and the store statements of a value of a type,
	// empty after an error; the helpers that their texts call are added to
	// `calls` where it is given
	// (`value`: the id whose whole text the load is, which `reinterpreted`
	// notes where the words are read as another type)
	String get_buffer_load(uint32_t type, const BufferLayout &layout, const String &buffer, const ByteAddress &address, Array<String> *calls = nullptr, uint32_t value = 0);
	// (`value`: the text of the value stored, `bits_operand` its words where
	// they are written as the operand of a reinterpretation, else empty)
	String get_buffer_store(uint32_t type, const BufferLayout &layout, const String &buffer, const ByteAddress &address, const String &value, const String &bits_operand = String(),
		Array<String> *calls = nullptr);
	// the statements that copy a value of a type, arrays element by element
	String get_buffer_copy(uint32_t type, const BufferLayout &layout, const String &buffer, const ByteAddress &address, const String &place, bool store, uint32_t depth,
		Array<String> *calls = nullptr);
	// a helper of the words of doubles, or a pack of GLSL.std.450 (the key
	// of its helper, `get_pack_key`), that a buffer's text calls
	void use_conversion(const char *name, Array<String> *calls);
	void use_pack(uint32_t number, Array<String> *calls);
	static String get_pack_key(uint32_t number);
	// the index of the copy loop of each depth
	Array<String> copy_indices;
	String get_matrix_function(uint32_t type, const BufferLayout &layout, bool store);
	String get_structure_function(uint32_t type, bool store);
	String get_buffer_atomic(const Iterator &it, const BufferAccess &access);
	String get_array_length(const Iterator &it);
	// the helpers of the buffers (load_ and store_ functions of structures
	// and matrices, atomics, scans), in the order they were made, each once:
	// a function comes after those it calls
	Set<String> buffer_helpers;
	// the conversions of doubles to and from words that the helpers call
	Set<String> used_conversions;
	// The value whose whole text is the last one written as a
	// reinterpretation of words (asint, asuint or asfloat of one operand, or
	// a component of such a vector), and those words (the operand in
	// parentheses, with the component): a store of that value writes the
	// words instead of casting them twice. The rule that writes the value
	// notes it; `render_value` drops the note where the value's text came
	// out other.
	struct Reinterpretation {
		uint32_t id = 0;
		String text;
		String words;
	};
	Reinterpretation reinterpreted;
	// the value that the intrinsic rule wrote as a statement in parentheses,
	// which `render_value` does not wrap again
	uint32_t statement_wrapped = 0;
	String note_reinterpretation(uint32_t id, const char *function, const String &operand);

	// Stages (ShaderSpirvHLSLStages.cpp).
	bool check_stage();
	uint32_t get_distance_count(uint32_t builtin);
	// a distance of a chain: its index at word `index`, after `prefix`
	String get_distance_access(uint32_t builtin, const Iterator &it, uint32_t index, const String &prefix);
	uint32_t distance_counts[2] = {};
	bool returns_out() const;
	void check_vertex_arrays();
	void check_ray_stage();
	String get_stage_attributes();
	bool is_ray_stage() const;
	// the tessellation domain's mode, 0 for none
	uint32_t get_domain() const;
	const char *get_hull_topology() const;
	// the control points of a domain shader's patch
	uint32_t get_patch_size() const;
	// the vertices of a geometry shader's input primitive, 0 for none
	uint32_t get_geometry_vertices() const;
	// an input or output with an element per vertex, which HLSL reads as a
	// patch or array of the interface structure
	bool is_vertex_array(uint32_t variable) const;
	String get_vertex_chain(const Iterator &it);
	bool builtin_member_value(uint32_t builtin, uint32_t storage, bool indexed);
	// the built-ins that the functions reach, by storage class
	bool uses_builtin(uint32_t builtin, uint32_t storage) const;
	String get_interface_name(uint32_t variable);
	// the intrinsics of the stages; `handled` false for another instruction
	String get_stage_intrinsic(const Iterator &it, bool &handled);
	String get_ray_query(const Iterator &it);
	String get_ray_builtin(uint32_t builtin) const;
	static bool is_payload_storage(uint32_t storage);
	String get_payload_type(uint32_t variable);
	String get_payload_structures();
	// the wrapping structure of each payload type (kind << 32 | type)
	Map<uint64_t, String> payload_names;
	uint32_t get_task_payload() const;
	String get_task_payload_name();
	String get_task_payload_declaration();
	// tessellation factors of the domain
	uint32_t outer_levels = 0;
	uint32_t inner_levels = 0;
	// the input patch of a hull shader
	uint32_t control_points = 0;
	// The patch-constant branch: the header at the top level of main, its
	// first block and all of its blocks; checked for what crosses between
	// main and the function it becomes.
	bool is_constant_test(uint32_t condition) const;
	void find_constant_branch();
	void check_constant_branch();
	uint32_t constant_header = 0;
	uint32_t constant_label = 0;
	Set<uint32_t> constant_labels;
	// main's variables that the branch alone uses
	Array<uint32_t> constant_variables;
	bool in_constant_function = false;
	bool reads_output_patch = false;
	// a stage whose input structure has no member of the module's
	bool empty_input = false;
	bool constant_primitive = false;

	// Wave operations (ShaderSpirvHLSLWaves.cpp), shader model 6 only.
	String get_wave_value(const Iterator &it);
	String get_wave_scan(const Iterator &it, const char *name, uint32_t group);
	String get_all_equal(uint32_t id);
};

} // namespace Vexa
