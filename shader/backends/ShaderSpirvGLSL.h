// GLSL source for desktop OpenGL (4.50) and OpenGL ES (3.20), made from a
// SPIR-V module that the base reader loaded. The base renderer writes a
// GLSL-like text already; this class gives it GLSL's type names, qualifier
// prefixes and stage layouts, the extensions and precision lines of the
// target, and the expressions whose GLSL spelling differs from the base's.
//
// What the target cannot express (a stage, a type, a memory layout, an
// opcode) is an error that names it, and the output fails: a written text is
// one the target's compiler takes and one that computes what the module does.
//
// The class spans ShaderSpirvGLSL.cpp (object and source layout),
// ShaderSpirvGLSLDeclarations.cpp (types, storage, declarations, layouts) and
// ShaderSpirvGLSLValues.cpp (values, images, intrinsics, helpers).
#pragma once

#include "core/Map.h"
#include "core/String.h"
#include "shader/ShaderSpirv.h"
#include "shader/ShaderSpirvSourceSlots.h"

#include <array>
#include <cstdint>

namespace Vexa {

class ShaderSpirvGLSL : public ShaderSpirv {
public:
	ShaderSpirvGLSL(uint32_t gl_version, uint32_t es_version);
	VEXA_SPIRV_SOURCE_SLOTS

	bool load(const Array<uint32_t> &words) override;

	String get_builtin_name(uint32_t builtin) override;
	String get_decoration_name(uint32_t decoration) override;

	// the GLSL name of a SPIR-V image format, empty (after an error) for one
	// the target has no name for
	String get_format_name(uint32_t format);
	// the stage's layout lines
	String get_layouts();
	// the clip and cull distance arrays declared again with their sizes
	String get_distance_declarations();

	uint32_t getGLVersion() const { return gl_version; }
	uint32_t getESVersion() const { return es_version; }

protected:
	String get_semantic_type(SemanticHelper kind, uint32_t type, bool is_signed) override;
	// the checks that run before anything is rendered: the stage, the
	// capabilities, built-ins, decorations and extended sets the target has
	// not, the arrays of vertices and the indices GLSL refuses; false on any
	// error so far, that of `load` included
	bool check_output() override;
	// what the rendering reads: the uses of images, and the bindings (those
	// that one namespace of GL holds twice, and the memory layouts of the
	// blocks, fail the output but leave the rest to be rendered)
	void prepare_output() override;
	// the stage's layouts and the clip and cull distance arrays
	String get_stage_declarations() override;
	// the version line, the extension lines that the rendering needs, and
	// the precision lines of ES
	String get_prologue() override;
	// the pragma lines that pair textures and samplers
	String get_epilogue() override;
	String get_case_label(uint32_t selector, uint64_t literal) override;
	String get_sign_cast(uint32_t type, bool to_signed, const String &value) override;
	String get_parameter_declaration(uint32_t parameter, uint32_t type, bool pointer, bool read) override;
	String get_function_prefix(uint32_t function) override;

private:
	static const TargetPolicy target_policy;
	const uint32_t gl_version;
	const uint32_t es_version;
	String pragmas;
	Set<String> extensions;

	// the blocks of built-ins under GLSL's names, after `load`
	void name_builtin_blocks();
	// whether GLSL has the built-in in the module's stage
	bool has_builtin_in_stage(uint32_t builtin) const;
	bool is_es() const { return gl_version == 0 && es_version != 0; }
	// the work group size and the locations, within what GLSL's compilers take
	void check_limits();
	void check_vertex_arrays();
	// the indices into arrays of resources: those the module says differ
	// between invocations, and the run-time ones that the target cannot take
	void check_resource_indices();
	// GL's binding namespaces (uniform blocks, storage blocks, texture units,
	// image units) over the resources of every set, the blocks' layouts, and
	// the messages of the resources GL has no binding for
	void check_bindings();
	// the textures that are sampled with and without depth comparisons
	void check_texture_sampling();
	// members of blocks, which take layout and interpolation qualifiers
	Set<const Record *> block_members;
	bool block_members_built = false;
	bool is_block_member(const Record *record);
	// whether GLSL takes an input or output variable as it is; the error otherwise
	bool check_interface(uint32_t variable);
	// member records given an explicit offset
	Map<const Record *, uint32_t> member_offsets;
	// the bindings of the resources: those moved, which one of another set
	// held, and those of the push-constant blocks
	BindingAssignment bindings;
	// the push-constant bindings whose pragma line is written
	Set<uint32_t> push_pragmas;
	// whether a texture (`id` its variable, else its type) is a shadow
	// sampler: one that only depth comparisons sample, or of a depth type
	// that no sampling without a comparison uses
	bool is_shadow_texture(uint32_t id, const Iterator &image) const;
	void add_extension(const char *name) { extensions.insert(String(name)); }
	// the extensions that the module's capabilities need, from `check_output`
	Array<const char *> capability_extensions;
	// whether the text has an index written through nonuniformEXT, whose
	// extension the module need not declare the capability of
	bool nonuniform_written = false;
	String get_image_call(const Iterator &it);
	// the parts of get_image_call: the queries, the storage images' loads and
	// stores, and the sampling and fetching calls
	String get_image_query_call(const Iterator &it, const Iterator &image);
	String get_storage_image_call(const Iterator &it);
	String get_image_sample_call(const Iterator &it, const Iterator &image, bool shadow, bool compares);
	// the depth reference into the coordinate, as GLSL's shadow samplers take
	// it; false after the error of a form they cannot take
	bool fold_depth_reference(const Iterator &it, const Iterator &image, bool proj, uint32_t coordinate_count, const String &reference, String &coordinate);
	String get_signed_coordinate(uint32_t id);
	// the GLSL name of the integer type of the shape of `type` in the given
	// signedness, which the module need not declare
	String get_integer_type_name(uint32_t type, bool is_signed);
	// the value table's rules: the forms of GLSL's own
	void set_value_table();
	String get_variable_value(const Iterator &it, uint32_t id, bool parenthesize);
	String get_chain_value(const Iterator &it, uint32_t id, bool parenthesize);
	String get_load_value(const Iterator &it, uint32_t id, bool parenthesize);
	bool loads_in_place(const Iterator &load) override;
	String get_composite_constant_value(const Iterator &it, uint32_t id, bool parenthesize);
	String get_constant_value(const Iterator &it, uint32_t id, bool parenthesize);
	// the coordinate components that GLSL's calls take for an image type;
	// `storage` for the image functions, which address a cube's faces
	uint32_t get_coordinate_count(const Iterator &image, bool storage);
};

} // namespace Vexa
