// CUDA and HIP source for compute shaders, made from a SPIR-V module that the
// base reader loaded: one `extern "C"` kernel, the device functions it calls,
// the types it needs and the helper functions that the two languages lack.
// The two formats share everything but a few helper texts: "CU" writes CUDA,
// "HIP" writes HIP.
//
// The kernel takes one pointer per buffer, in the order of their bindings,
// and the push constants by value last; the host launches it with blocks of
// the size that the "#pragma group_size" line at the end of the text gives.
// CUDA's vector types have no operators, no constructors from parts and no
// swizzles: every such operation the text uses is a function written once
// before the functions, made for the shapes it meets. Buffer structures get
// padding members so that the C layout of every member and element is the
// one the module decorates.
//
// What the languages cannot express (a stage, a type, a layout, an opcode,
// an operation of a subgroup) is an error that names it, and the output
// fails: a written text is one that the compiler takes and that computes
// what the module does.
//
// The class spans ShaderSpirvCU.cpp (object, names, checks, file layout,
// types and layouts), ShaderSpirvCUFunctions.cpp (the kernel, device
// functions and their context parameters, statements) and
// ShaderSpirvCUValues.cpp (values, operators, helpers, intrinsics, atomics
// and subgroups) and ShaderSpirvCUImages.cpp (textures and surfaces).
#pragma once

#include "core/Map.h"
#include "core/String.h"
#include "shader/ShaderSpirv.h"
#include "shader/ShaderSpirvSourceSlots.h"

#include <cstdint>

namespace Vexa {

class ShaderSpirvCU : public ShaderSpirv {
public:
	enum Mode : uint32_t {
		CU = 1,
		HIP = 2,
	};

	explicit ShaderSpirvCU(uint32_t mode);
	VEXA_SPIRV_SOURCE_SLOTS

	bool load(const Array<uint32_t> &words) override;

	String get_external_name(const Iterator &it) override;
	String get_argument(uint32_t id, bool parenthesize) override;
	String get_swizzle(uint32_t id, const char *swizzle) override;
	String get_assignment(const Iterator &it) override;
	String get_memory_copy(const Iterator &it) override;
	String get_control(const Iterator &it) override;
	String get_globals() override;

	uint32_t getMode() const { return mode; }

protected:
	String get_block_variable_name(uint32_t variable, uint32_t position) override;
	String get_call(const Iterator &it) override;
	String get_unary_name(const Iterator &it) override;
	bool is_named_value(const Iterator &it) override;
	String get_select_name(const Iterator &it) override;
	bool check_output() override;
	void prepare_output() override;
	String get_helpers() override;
	String get_epilogue() override;
	String get_prologue() override;
	String get_sign_cast(uint32_t type, bool to_signed, const String &value) override;
	String get_integer_text(uint64_t value, bool wide, bool is_signed) override;
	String get_integer_type(uint32_t type, bool is_signed) override;
	bool is_initialized_in_declaration(uint32_t variable) override;
	String get_temporary_declaration(uint32_t id, const String &value) override;
	String get_local_declaration(uint32_t variable, const String &value) override;
	String get_function_declaration(uint32_t id, const String &name) override;
	String get_entry_header(uint32_t function) override;
	String get_entry_prologue() override;
	String get_function_prefix(uint32_t function) override;
	String get_parameter_declaration(uint32_t parameter, uint32_t type, bool pointer, bool read) override;
	String get_function_parameters(uint32_t function) override;
	String get_function_prologue(uint32_t function) override;
	String get_array_suffix_text(uint32_t type) override;

private:
	static const TargetPolicy target_policy;
	uint32_t mode = CU;

	// the letter of a vector's component; an error past the fourth
	char get_letter(uint32_t component);
	bool letter_logged = false;


	// Types and layouts (ShaderSpirvCU.cpp): the base's native layouts
	// under C's rules for vectors, capped at CUDA's and HIP's alignment.
	const NativeLayoutTarget &get_native_target() const override;
	// Row-major matrices: a member decorated RowMajor holds the transpose,
	// a matrix whose columns are the rows. Loads and stores of the matrix go
	// through cu_transpose, a column is read from the rows, and an element
	// [c][r] is [r][c]. The shapes of the transposes (scalar type << 32 |
	// rows << 8 | columns of the matrix).
	Set<uint64_t> transposed_shapes;
	String get_transposed_name(uint32_t matrix_type);
	void check_row_major_values();
	// the workgroup memory against the languages' limit of shared memory
	void check_shared_size();
	String use_transpose(uint32_t matrix_type, bool to_matrix);
	String use_column_read(uint32_t matrix_type);
	// what a pointer reaches of a row-major matrix: 1 the matrix, 2 one of
	// its columns, 0 anything else (an element, or no such matrix)
	uint32_t row_major_kind(uint32_t pointer);
	// the parts of the column of such a matrix that a chain reaches last,
	// which a store takes apart: the matrix's text, the column's index and
	// the transpose's type
	struct RowMajorColumn {
		String matrix;
		String index;
		String transposed;
	};
	String render_access(const Iterator &it, RowMajorColumn *column);
	String get_structure_text(uint32_t structure);
	// the constant arrays, declared once as device constants
	String get_constant_array_name(uint32_t id);
	bool constant_braces = false;
	String get_scalar_name(const Iterator &type);
	// a vector of `count` components of `scalar`, by C's name
	String get_vector_name(const Iterator &scalar, uint32_t count);
	// the text of a vector's component type and count; false for no vector
	bool get_vector_shape(uint32_t type, String &scalar, uint32_t &count);
	uint32_t get_components(uint32_t type);
	bool is_array_value(uint32_t type);
	bool is_bool_vector(uint32_t type);

	// Resources and context (ShaderSpirvCUFunctions.cpp).
	// the buffers in the kernel's order, and the push-constant block
	Array<uint32_t> buffers;
	uint32_t push_constant = 0;
	// a buffer that holds a runtime array alone is passed as a pointer to
	// its elements
	Set<uint32_t> element_pointers;
	bool is_element_pointer(uint32_t variable) const { return element_pointers.find(variable) != nullptr; }
	void find_buffers();
	void check_buffer_writes();
	// the variables that every function reaches (buffers, push constants,
	// private variables), itself or through its calls, in the order of
	// `context_order`
	Map<uint32_t, Set<uint32_t>> function_context;
	Array<uint32_t> context_order;
	void find_function_context();
	// the built-ins that every function reads
	Map<uint32_t, Set<uint32_t>> function_builtins;
	String get_buffer_parameter(uint32_t variable);
	// a buffer the kernel takes as a pointer to constants
	bool is_constant_buffer(uint32_t variable) const;
	String get_context_parameter(uint32_t variable);
	String get_builtin_line(uint32_t builtin);
	// the element by element copy of arrays, and the member by member copy
	// of the structures within a type, in the order they call each other
	void use_copy(uint32_t type);
	void add_copy_overloads(uint32_t type, uint32_t depth);
	Set<uint32_t> copied_types;
	// the key of the copy overload that a copy of a value of `type` calls,
	// empty where the template copies it
	String get_copy_key(uint32_t type, uint32_t depth);

	// Images (ShaderSpirvCUImages.cpp): the object type of an image
	// resource, and the texture and surface calls.
	String get_image_object_type(uint32_t variable);
	bool is_image_variable(uint32_t variable) const;
	String get_texel_type(const Iterator &image);
	String get_sample(const Iterator &it);
	String get_surface_access(const Iterator &it);
	// HIP's wrappers of the texture functions that the text calls
	String get_texture_wrappers();
	Set<String> intrinsic_functions;

	// Values (ShaderSpirvCUValues.cpp).
	String get_composite(const Iterator &it);
	String get_conversion(const Iterator &it);
	// the value table's rules: the forms of C++'s own (ShaderSpirvCUValueTable.cpp)
	void set_value_table();
	String get_variable_value(const Iterator &it, uint32_t id, bool parenthesize);
	String get_constant_value(const Iterator &it, uint32_t id, bool parenthesize);
	String get_constant_composite_value(const Iterator &it, uint32_t id, bool parenthesize);
	String get_null_constant_value(const Iterator &it, uint32_t id, bool parenthesize);
	String get_undefined_value(const Iterator &it, uint32_t id, bool parenthesize);
	String get_construct_value(const Iterator &it, uint32_t id, bool parenthesize);
	String get_shuffle_value(const Iterator &it, uint32_t id, bool parenthesize);
	String get_access(const Iterator &it, uint32_t id, bool parenthesize);
	String get_extract_dynamic(const Iterator &it, uint32_t id, bool parenthesize);
	String get_insert(const Iterator &it, uint32_t id, bool parenthesize);
	String get_logical_copy_value(const Iterator &it, uint32_t id, bool parenthesize);
	String get_conversion_value(const Iterator &it, uint32_t id, bool parenthesize);
	String get_length_value(const Iterator &it, uint32_t id, bool parenthesize);
	String get_load_value(const Iterator &it, uint32_t id, bool parenthesize);
	bool loads_in_place(const Iterator &load) override;
	String get_not_value(const Iterator &it, uint32_t id, bool parenthesize);
	// the make_ function converting a vector's components to another type
	String use_vector_conversion(const String &to, const String &from, const String &scalar, uint32_t count);
	// OpCopyLogical between structures of the same members in other
	// layouts: a function of the pair, member by member
	String use_logical_copy(uint32_t from, uint32_t to, uint32_t depth);
	Set<uint64_t> logical_copies;
	String get_vector_operation(const Iterator &it, bool parenthesize, bool &base);
	// (`braced`: the value is a brace list already, `is_brace_list`)
	String get_brace_value(const String &value, uint32_t type, uint32_t depth, bool braced);
	bool is_brace_list(uint32_t id, bool own) const;
	// whether a variable's initializer `value`, written as an initializer,
	// is a brace list (`get_initializer`)
	bool is_brace_initializer(uint32_t value);
	// a local's declaration with its value (`braced`: a brace list, which
	// initializes an array; any other array value is copied in)
	String declare_local(uint32_t variable, const String &value, bool braced);
	String get_barrier_value(const Iterator &it);
	String get_atomic_value(const Iterator &it);
	String get_subgroup_value(const Iterator &it);
	String get_subgroup_shuffle(const Iterator &it, const String &result, const char *first);
	String get_subgroup_operation(const Iterator &it, const String &result, const char *lane);
	// a function applied to each component of vectors, written once for the
	// result and operand types: `form` the scalar text, %0 %1 %2 its operands
	String use_componentwise(const char *name, uint32_t result, const uint32_t *operands, uint32_t count, const char *form);
	String use_componentwise(const char *name, const String &result_name, uint32_t components, bool bools, const String *operand_names, const bool *vectors,
		uint32_t count, const char *form);
	// an operator on vectors or matrices: its function, written once
	bool use_operator(const char *op, uint32_t result, uint32_t left, uint32_t right);
	// an integer operation of components or scalars of a type (its C name):
	// through the unsigned type where C's would overflow or promote
	String get_integer_operation(const char *op, uint32_t type, Sign sign, const String &a, const String &b);
	bool is_wrapped_integer(uint32_t type);
	// a float operation decorated NoContraction
	bool is_exact_float(const Iterator &it);
	String use_extended(const Iterator &it);
	String use_math(const Iterator &it, uint32_t number);
	// the helper's name and scalar text (into `form`) of a GLSL.std.450
	// function applied to each component; null for the others
	const char *get_math_form(uint32_t number, const Iterator &scalar, bool is_double, char (&form)[256]);
	String use_math_componentwise(const Iterator &it, const uint32_t *operands, uint32_t count, const String &type, uint32_t n, const char *name, const char *form);
	// the helpers of the whole-vector functions: their names, empty if unknown
	String use_geometric_math(uint32_t number, const uint32_t *operands, const String &type, const String &operand, const String &s, uint32_t n, uint32_t m, bool is_double);
	String use_fraction_math(const Iterator &it, uint32_t number, const String &type, uint32_t n, const char *f);
	String use_packing_math(uint32_t number);
	String use_matrix_math(uint32_t number, uint32_t operand, const String &type);
	// the determinant of the rows and columns of `m` that the lists name
	String get_determinant_text(const uint32_t *rows, const uint32_t *columns, uint32_t size);
	String get_type_key(uint32_t type);
	String pragmas;
	// the texture and sampler binding pairs that `pragmas` lists
	Set<uint64_t> paired_textures;
};

} // namespace Vexa
