// Metal Shading Language source for vertex, fragment, compute, task (object)
// and mesh shaders, made from a SPIR-V module that the base reader loaded.
// The base renderer writes a C-like text already; this class gives it Metal's type names,
// address spaces and attributes, the stage structures ShaderIn and ShaderOut,
// the entry function with one parameter per buffer and built-in, and the
// operations whose Metal spelling differs.
//
// Metal has no mutable variables at program scope. Where only the entry
// function touches the interface, resources, workgroup memory and private
// variables, every function stands at file scope (the plain layout);
// otherwise the functions become members of `struct ShaderMain`, which holds
// a reference to each of them, the entry's body being its constructor, and
// the entry function builds one (the wrapper layout).
//
// Buffer structures place every member at the module's Offset, ArrayStride
// and MatrixStride through Metal's own layout, packed vectors, padding
// members and padded element structures; what none of them gives fails by
// name. What Metal cannot express (a stage, a type, a built-in, an opcode)
// is an error that names it, and the output fails: a written text is one
// that a Metal compiler takes and that computes what the module does.
//
// The class spans ShaderSpirvMSL.cpp (object, names, checks and file
// layout), ShaderSpirvMSLDeclarations.cpp (types, layouts, resources and the
// interface structures), ShaderSpirvMSLFunctions.cpp (functions and the entry
// point), ShaderSpirvMSLValues.cpp (values, operators and helpers) and
// ShaderSpirvMSLImages.cpp (textures and samplers),
// ShaderSpirvMSLSubgroups.cpp (subgroup operations),
// ShaderSpirvMSLMesh.cpp (mesh and object functions) and
// ShaderSpirvMSLRayQueries.cpp (ray queries).
#pragma once

#include "core/Map.h"
#include "core/String.h"
#include "shader/ShaderSpirv.h"
#include "shader/ShaderSpirvSourceSlots.h"

#include <cstdint>

namespace Vexa {

class ShaderSpirvMSL : public ShaderSpirv {
public:
	explicit ShaderSpirvMSL(uint32_t version);
	VEXA_SPIRV_SOURCE_SLOTS

	String get_internal_name(const Iterator &it) override;
	String get_external_name(const Iterator &it) override;
	String get_assignment(const Iterator &it) override;
	String get_globals() override;
	String get_functions() override;

	uint32_t getVersion() const { return version; }

protected:
	String get_block_variable_name(uint32_t variable, uint32_t position) override;
	String render_value(uint32_t id, bool parenthesize) override;
	String get_select_name(const Iterator &it) override;
	bool check_output() override;
	void prepare_output() override;
	String get_prologue() override;
	String get_epilogue() override;
	String get_helpers() override;
	String get_integer_type(uint32_t type, bool is_signed) override;
	String get_integer_text(uint64_t value, bool wide, bool is_signed) override;
	String get_initializer(uint32_t value) override;
	bool is_initialized_in_declaration(uint32_t variable) override;
	String get_entry_return() override;
	String get_array_suffix_text(uint32_t type) override;

private:
	static const TargetPolicy target_policy;
	// the language-version word: below 2 the entry qualifier is a keyword,
	// from 2 on an attribute
	const uint32_t version;

	// Types and layouts (ShaderSpirvMSLDeclarations.cpp).
	String get_scalar_name(const Iterator &type);
	// the base's native layouts under Metal's rules
	const NativeLayoutTarget &get_native_target() const override;
	static uint64_t member_key(uint32_t structure, uint32_t member) { return ShaderSpirvNativeLayouts::member_key(structure, member); }
	String get_transposed_name(uint32_t matrix_type);
	// the blocks whose layouts were checked
	void check_layouts();
	String get_structure_text(uint32_t structure);
	// the structure types in the order they are declared, each after the
	// structures it holds
	void order_structure(uint32_t structure, Set<uint32_t> &seen, Array<uint32_t> &order, uint32_t depth);
	// what a pointer reaches: 1 a row-major matrix, 2 a column of one,
	// 3 a packed vector, 4 a component of one, 0 anything else
	uint32_t get_pointer_kind(uint32_t pointer);

	// Resources (ShaderSpirvMSLDeclarations.cpp).
	struct Buffer {
		uint32_t variable = 0;
		uint32_t index = 0;
	};
	Array<Buffer> buffers;
	void assign_buffers();
	String get_buffer_parameter(uint32_t variable);

	// Textures and samplers (ShaderSpirvMSLImages.cpp): the parameters of
	// the resources of images and samplers, in the order of their indices,
	// textures first; a combined variable is a texture and a sampler
	struct Texture {
		uint32_t variable = 0;
		uint32_t texture = ~0u;     // [[texture(i)]], ~0u for a sampler alone
		uint32_t sampler = ~0u;     // [[sampler(i)]], ~0u for a texture alone
		uint32_t count = 1;         // the elements of an array
	};
	Array<Texture> textures;
	// combined variables to the names of their samplers
	Map<uint32_t, String> sampler_names;
	// image types to what the functions do to their variables (ImageRead,
	// ImageWrite); the texture variables that depth comparisons sample,
	// through the parameters they are passed as
	Map<uint32_t, uint32_t> image_accesses;
	Set<uint32_t> depth_textures;
	void find_textures();
	// the variables that a texture parameter or value may be; false where
	// they are not known
	bool get_texture_origins(uint32_t id, Array<uint32_t> &variables);
	// whether a texture is of a depth type: its image type says so, or the
	// variables it may be are compared (`compared`)
	bool is_depth_image(const Iterator &image, bool compared) const;
	// whether the variables a texture parameter or value may be are
	// compared; an error that names it (`what`) where some are and some not
	bool is_compared(uint32_t id, const char *what);
	// the texture type of an image type, or of a sampled image type's image
	String get_image_type_text(const Iterator &type, bool compared);
	// the type of a texture variable or parameter (`id`, of a texture or an
	// array of them), a depth type where the variables it may be are compared
	String get_handle_type(uint32_t id, bool compared);
	// array<element, N> of an array type, or an error for a length that is
	// no constant
	String get_array_type_text(const Iterator &type, const String &element);
	String get_texture_declaration(const Texture &texture, bool sampler);
	bool get_texture_sampler(uint32_t id, String &texture, String &sampler, Iterator &image, uint32_t &origin);
	String get_texel_coordinate(uint32_t coordinate, const Iterator &image, uint32_t offset = 0);
	String get_texel_result(uint32_t result_type, const Iterator &image, const String &text, bool scalar);
	String get_sample(const Iterator &it);
	String get_texel_access(const Iterator &it);
	String get_image_query(const Iterator &it);
	// Argument buffers (bit 0 of the options): the textures and samplers are
	// members of TexturesIn and SamplersIn, each at [[id(n)]] in the order
	// of their indices (an array takes one id an element), which the entry
	// function takes in two buffers after the others; the masks hold a bit
	// for each binding, (index mod 32), and go to the host in the
	// "#pragma samplers" and "#pragma textures" lines
	bool argument_buffers = false;
	bool has_samplers_in = false;
	bool has_textures_in = false;
	uint32_t sampler_mask = 0;
	uint32_t texture_mask = 0;
	String pragmas;
	String get_argument_structures();
	// the entry parameters of the sampler and texture argument buffers
	void add_argument_buffers(Array<String> &parameters, Array<String> &members_text, Array<String> &names);
	// the text of a texture or sampler variable (or of a combined one's
	// sampler): its name, or the member of its argument buffer
	String get_resource_text(uint32_t variable, const String &name, bool sampler) const;

	// Subgroups (ShaderSpirvMSLSubgroups.cpp): whether a function holds a
	// group operation, the text of one, and the lane masks of a SIMD group
	bool uses_group_operations() const;
	String get_group_value(const Iterator &it);
	String get_ballot_value(const Iterator &it, const String &value, uint32_t value_id, bool converted, const String &result_type);
	String get_group_scan(const Iterator &it, const char *name, bool inclusive, bool boolean, bool cast, bool to_signed, const String &value_type, const String &value);
	String get_lane_mask(uint32_t builtin);

	// Mesh and object functions (ShaderSpirvMSLMesh.cpp): the mesh's
	// outputs in threadgroup memory, and what the threads copy of them into
	// the mesh's vertices and primitives
	struct MeshCopy {
		String name;    // of the member of ShaderOut or ShaderPrimitive
		String array;   // the output array
		String member;  // the member of its element, empty for none
		uint32_t count = 0; // the elements of an array copied one by one
	};
	Array<uint32_t> mesh_outputs;
	void find_mesh_outputs();
	Array<MeshCopy> mesh_vertex_copies;
	Array<MeshCopy> mesh_primitive_copies;
	bool has_mesh_primitive = false;
	bool is_mesh_output(uint32_t variable) const;
	uint32_t get_mesh_indices_builtin(uint32_t variable) const;
	bool is_per_primitive(uint32_t variable);
	String get_mesh_member_name(uint32_t builtin);
	static const char *get_mesh_attribute(uint32_t builtin);
	bool check_mesh();
	String get_mesh_type();
	String get_mesh_globals();
	String get_mesh_epilogue();
	String get_mesh_value(const Iterator &it);

	// Ray queries (ShaderSpirvMSLRayQueries.cpp).
	static bool is_ray_query_opcode(int32_t op);
	String get_ray_query_value(const Iterator &it);

	// Interface (ShaderSpirvMSLDeclarations.cpp).
	String get_interface_members(uint32_t variable, bool input);
	String get_interface_attribute(uint32_t variable, const Record &record, uint32_t location, bool input, uint32_t type);
	String get_builtin_members(bool input);
	// the member of ShaderIn or ShaderOut that a member of an interface
	// block is: the block variable's name and the member's, or the member's
	// alone for a block without an instance name
	String get_interface_name(uint32_t variable, uint32_t structure, uint32_t member);
	Map<uint64_t, String> interface_names;
	// an interface block variable (not one of built-ins), whose members are
	// those of ShaderIn or ShaderOut
	bool is_interface_block(uint32_t variable);
	// a whole interface block read or written member by member
	String get_interface_load(uint32_t variable, uint32_t type);
	String get_interface_store(uint32_t variable, uint32_t value);
	bool has_shader_in = false;
	bool has_shader_out = false;
	// the built-ins that the functions use, and those that the text reads
	// to make the ones Metal has not (the lanes, a sample's number)
	Set<uint32_t> stage_builtins;
	void find_stage_builtins();
	bool uses_builtin(uint32_t builtin) const { return stage_builtins.find(builtin) != nullptr; }
	// the built-ins that the entry function takes as parameters
	static const BuiltinParameter builtin_parameters[];
	static const BuiltinParameter *find_builtin_parameter(uint32_t builtin) { return find_builtin_row(builtin_parameters, builtin); }
	// the name a built-in is read by, and its Metal type
	String get_builtin_value(uint32_t variable, uint32_t builtin);
	static const char *get_builtin_member(uint32_t builtin, bool input, bool &in_input);
	// the builtin's member name in the stage's structure, or its whole text
	String get_builtin_member_name(uint32_t variable, uint32_t builtin);

	// Functions (ShaderSpirvMSLFunctions.cpp).
	// functions other than the entry that touch what only the entry
	// function's parameters and locals hold
	bool wrapper = false;
	void find_layout();
	// privates that are written, which live in the entry or in ShaderMain;
	// the others are program-scope constants
	Set<uint32_t> written_privates;
	bool in_entry = false;
	String get_entry_qualifiers();
	String get_function_text(uint32_t function, uint32_t indent);
	String get_parameter_text(uint32_t parameter, uint32_t type);
	// the entry function's body, and the ShaderMain that holds it and the
	// other functions where they need the entry's parameters
	// the entry's body, and whether it ends in a return of its own
	String get_entry_body(bool &returns);
	String get_entry_wrapper(const Array<String> &members_text, const Array<String> &names, StringStack<64> &locals, const String &body, const String &header,
		StringStack<64> &header_parameters, StringStack<64> &prefix);

	// Values (ShaderSpirvMSLValues.cpp).
	// the value table's rules: the forms of Metal's own (ShaderSpirvMSLValueTable.cpp)
	void set_value_table();
	String get_variable_value(const Iterator &it, uint32_t id, bool parenthesize);
	String get_access(const Iterator &it, uint32_t id, bool parenthesize);
	// the access text; where the chain ends at a column of a row-major
	// matrix, the matrix's text and the column's index, which a load or a
	// store takes apart
	String render_access(const Iterator &it, String *column_matrix, String *column_index);
	bool get_row_major_column(uint32_t pointer, String &matrix, String &index);
	String get_composite(const Iterator &it);
	String get_composite_value(const Iterator &it, uint32_t id, bool parenthesize);
	String get_load(const Iterator &it, uint32_t id, bool parenthesize);
	bool loads_in_place(const Iterator &load) override;
	String get_compound_operand(const Iterator &value) override;
	String get_extract(const Iterator &it, uint32_t id, bool parenthesize);
	String get_insert(const Iterator &it, uint32_t id, bool parenthesize);
	Map<String, uint32_t> insert_helpers;
	String get_shift(const Iterator &it, uint32_t id, bool parenthesize);
	String get_shift_count(const Iterator &it);
	String get_bitcast_value(const Iterator &it, uint32_t id, bool parenthesize);
	String get_constant_value(const Iterator &it, uint32_t id, bool parenthesize);
	String get_length_value(const Iterator &it, uint32_t id, bool parenthesize);
	String get_logical_copy_value(const Iterator &it, uint32_t id, bool parenthesize);
	// barriers: a memory barrier beside a control barrier is one call
	String get_barrier_value(const Iterator &it);
	String get_atomic_value(const Iterator &it);
	String get_conversion(const Iterator &it);
	bool is_component_pointer(uint32_t pointer);
	// Stores of whole values into buffers go member by member where the
	// value has bytes that are no member's (the padding of structures and of
	// 3-row matrices), which a store of SPIR-V leaves as they are: whether a
	// type needs it, and the name of the helper that does it for the type
	bool needs_member_store(uint32_t type, uint32_t depth = 0);
	String use_store_helper(uint32_t type, uint32_t depth = 0);
	bool is_device_pointer(uint32_t pointer);
	// the inverse of a square matrix of floats or halves, through its helper
	String use_inverse(const Iterator &it);
	String use_math_helper(const char *name, const String &type, const String &body);
	// the GLSL.std.450 helpers that the functions call, by name
};

} // namespace Vexa
