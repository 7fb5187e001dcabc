// The name tables of the compiler: their sizes, the rules of the GLSL type
// table and its reverse, the numbers of the keyword tables, and that the
// tables are constant: in key order and there before any compilation.
#include "compiler_fixtures.h"

#include <gtest/gtest.h>

namespace compiler_names_test {

using Vexa::Compiler;
using Vexa::String;

// Each table's row count is fixed here, so adding or removing a name means changing that table's
// count in this test. The counts checked again at 297, 299 and 300 must match these.
TEST(CompilerNames, TableSizes) {
	compiler_test::Fixture f;
	const Compiler &c = f.compiler;
	EXPECT_EQ(c.get_glsl_types().size(), 171u);
	EXPECT_EQ(c.get_internal_types().size(), 162u);
	EXPECT_EQ(c.get_internal_functions().size(), 274u);
	EXPECT_EQ(c.get_external_functions().size(), 65u);
	EXPECT_EQ(c.get_keywords().size(), 59u);
	EXPECT_EQ(c.get_image_formats().size(), 35u);
	EXPECT_EQ(c.get_builtin_variables().size(), 93u);
	EXPECT_EQ(c.get_storage_qualifiers().size(), 11u);
	EXPECT_EQ(c.get_block_qualifiers().size(), 4u);
	EXPECT_EQ(c.get_decoration_qualifiers().size(), 13u);
	EXPECT_EQ(c.get_fragment_qualifiers().size(), 7u);
	EXPECT_EQ(c.get_layout_qualifiers().size(), 15u);
}

// Internal scalar names are a kind letter followed by the bit width. Vectors append vN. Matrices
// append the column length as vR, then the column count as mC, so mat2x3 (two columns of three)
// becomes f32v3m2. Images and samplers place their I, U, I64 or U64 kind after the dimension and
// before MS or Array.
TEST(CompilerNames, GlslTypeNames) {
	compiler_test::Fixture f;
	struct {
		const char *glsl;
		const char *internal;
	} rows[] = {
		{"void", "void"},
		{"int", "i32"},
		{"bool", "b32"},
		{"float16_t", "f16"},
		{"uint64_t", "u64"},
		{"ivec3", "i32v3"},
		{"i16vec2", "i16v2"},
		{"u64vec4", "u64v4"},
		{"f16vec3", "f16v3"},
		{"dvec2", "f64v2"},
		{"bvec4", "b32v4"},
		{"mat2", "f32v2m2"},
		{"mat2x2", "f32v2m2"},
		{"mat3", "f32v3m3"},
		{"mat2x3", "f32v3m2"},
		{"mat4x3", "f32v3m4"},
		{"dmat2x4", "f64v4m2"},
		{"f16mat4", "f16v4m4"},
		{"image2DMS", "image2DMS"},
		{"textureCube", "textureCube"},
		{"sampler2DArray", "sampler2DArray"},
		{"iimage2DArray", "image2DIArray"},
		{"utexture3D", "texture3DU"},
		{"isamplerCube", "samplerCubeI"},
		{"uimage2DMS", "image2DUMS"},
		{"i64image2D", "image2DI64"},
		{"u64image2D", "image2DU64"},
		{"i64image2DMSArray", "image2DI64MSArray"},
		{"u64imageCube", "imageCubeU64"},
		// integer multisampled arrays keep their kind
		{"itexture2DMSArray", "texture2DIMSArray"},
		{"usampler2DMSArray", "sampler2DUMSArray"},
		{"isamplerBuffer", "samplerBufferI"},
		{"uimageBuffer", "imageBufferU"},
		{"samplerCubeArrayShadow", "samplerCubeArrayShadow"},
		{"samplerShadow", "samplerShadow"},
		{"samplerBuffer", "samplerBuffer"},
		{"accelerationStructureEXT", "accelerationStructure"},
		{"rayQueryEXT", "rayQuery"},
	};
	for (const auto &row : rows) {
		// get returns a pointer to the stored value, or nullptr when the key is absent. The ASSERT
		// therefore stops before *internal could dereference null.
		const char *const *internal = f.compiler.get_glsl_types().get(String(row.glsl));
		ASSERT_NE(internal, nullptr) << row.glsl;
		EXPECT_EQ(*internal, String(row.internal)) << row.glsl;
	}
	// the multisampled array spellings with two kind letters are no keys
	for (const char *name : {"itexture2DIMSArray", "usampler2DUMSArray", "imat2", "dmat", "samplerBufferShadow"}) {
		// Each of these is close to a real key but is itself absent, so get must return nullptr
		// rather than a near match.
		EXPECT_EQ(f.compiler.get_glsl_types().get(String(name)), nullptr) << name;
	}
	// every numeric internal name reads back to its own text
	for (const auto &row : f.compiler.get_glsl_types()) {
		const String name(row.value);
		// Numeric internal names begin with f, u, i or b. image names also begin with i, so they
		// are skipped by the check on the next line.
		if (name.startsWith("f") || name.startsWith("u") || name.startsWith("i") || name.startsWith("b")) {
			if (name.startsWith("image")) continue;
			// This is a round trip: get_type_flags parses the name into flags, and get_type_name
			// must print back the same text. For example, f32v3m2 must survive the trip unchanged.
			EXPECT_EQ(Compiler::get_type_name(Compiler::get_type_flags(name)), name);
		}
	}
}

// The reverse table gives a single GLSL spelling for each internal name. Matrices always come back
// in the explicit CxR form (mat2x2, never mat2), and the kind letter moves to the front, as in
// image2DU64 becoming u64image2D.
TEST(CompilerNames, ReverseTypeNames) {
	compiler_test::Fixture f;
	struct {
		const char *internal;
		const char *glsl;
	} rows[] = {
		{"f32v2m2", "mat2x2"},
		{"f32v3m3", "mat3x3"},
		{"f64v4m4", "dmat4x4"},
		{"f16v2m2", "f16mat2x2"},
		{"f32v3m4", "mat4x3"},
		{"image2DU64", "u64image2D"},
		{"image2DU64MSArray", "u64image2DMSArray"},
		{"texture2DMSArray", "texture2DMSArray"},
		{"texture2DUMSArray", "utexture2DMSArray"},
		{"sampler2DIMSArray", "isampler2DMSArray"},
		{"f32v4", "vec4"},
		{"u32", "uint"},
		{"accelerationStructure", "accelerationStructureEXT"},
	};
	for (const auto &row : rows) {
		const char *const *glsl = f.compiler.get_internal_types().get(String(row.internal));
		ASSERT_NE(glsl, nullptr) << row.internal;
		EXPECT_EQ(*glsl, String(row.glsl)) << row.internal;
	}
}

TEST(CompilerNames, NameSets) {
	compiler_test::Fixture f;
	const Compiler &c = f.compiler;
	for (const char *name : {"texture", "imageAtomicCompSwap", "subgroupPartitionedExclusiveXor", "nonuniformEXT", "sampler2DShadow", "EmitMeshTasksEXT"}) {
		// find gives a row pointer that tests true when the name is present.
		EXPECT_TRUE(c.get_internal_functions().find(String(name))) << name;
	}
	for (const char *name : {"frexp", "round", "interpolateAtOffset", "unpackDouble2x32", "inversesqrt"}) {
		EXPECT_TRUE(c.get_external_functions().find(String(name))) << name;
	}
	for (const char *name : {"filter", "using", "attribute", "precise", "discard"}) EXPECT_TRUE(c.get_keywords().find(String(name))) << name;
	// vec4 is a type, not a keyword, and texture is an internal function, not an external one, so
	// the two name sets do not overlap.
	EXPECT_FALSE(c.get_keywords().find(String("vec4")));
	EXPECT_FALSE(c.get_external_functions().find(String("texture")));
}

// Several names share one value, such as gl_PrimitiveIDIn and gl_PrimitiveID. Rows holding ~0u are
// still keys: get returns a pointer to ~0u, not nullptr.
TEST(CompilerNames, Numbers) {
	compiler_test::Fixture f;
	const Compiler &c = f.compiler;
	struct {
		// The table is held by reference. This only works because the getters return tables that
		// outlive the rows array.
		const Compiler::NumberTable &table;
		const char *name;
		uint32_t value;
	} rows[] = {
		{c.get_image_formats(), "rgba32f", 1},
		{c.get_image_formats(), "r11f_g11f_b10f", 8},
		{c.get_image_formats(), "r64i", 41},
		{c.get_image_formats(), "rgb10_a2ui", 34},
		{c.get_builtin_variables(), "gl_Position", 0},
		{c.get_builtin_variables(), "gl_PrimitiveIDIn", 7},
		{c.get_builtin_variables(), "gl_PrimitiveID", 7},
		{c.get_builtin_variables(), "gl_SampleMaskIn", 20},
		{c.get_builtin_variables(), "gl_HitTEXT", 5326},
		{c.get_builtin_variables(), "gl_RayTmaxEXT", 5326},
		{c.get_builtin_variables(), "gl_SubgroupLtMask", 4420},
		{c.get_builtin_variables(), "gl_WorkGroupSize", ~0u},
		{c.get_builtin_variables(), "gl_out", ~0u},
		{c.get_builtin_variables(), "gl_RayFlagsCullNoOpaqueEXT", ~0u},
		{c.get_storage_qualifiers(), "buffer", 12},
		{c.get_storage_qualifiers(), "taskPayloadSharedEXT", 5402},
		{c.get_block_qualifiers(), "uniform", 2},
		{c.get_decoration_qualifiers(), "const", 22},
		{c.get_decoration_qualifiers(), "perprimitiveEXT", 5271},
		{c.get_fragment_qualifiers(), "depth_unchanged", 16},
		{c.get_layout_qualifiers(), "binding", 33},
		{c.get_layout_qualifiers(), "viewport_relative", 5252},
	};
	for (const auto &row : rows) {
		const uint32_t *value = row.table.get(String(row.name));
		ASSERT_NE(value, nullptr) << row.name;
		EXPECT_EQ(*value, row.value) << row.name;
	}
}

// This test uses a bare Compiler rather than the fixture. It shows the tables are present at
// construction, and reset() leaves them in place.
TEST(CompilerNames, ConstantTablesInKeyOrder) {
	// the tables are there before any compilation and stay through a reset
	Compiler compiler;
	EXPECT_EQ(compiler.get_glsl_types().size(), 171u);
	compiler.reset();
	EXPECT_EQ(compiler.get_keywords().size(), 59u);
	EXPECT_EQ(compiler.get_layout_qualifiers().size(), 15u);
	// every table is strictly in key order, which the search by halves needs
	auto ordered = [](const auto &table, const char *label) {
		const char *last = nullptr;
		for (const auto &row : table) {
			if (last != nullptr) {
				EXPECT_LT(String(last), String(row.key)) << label;
			}
			last = row.key;
		}
	};
	// The tables are reached through the class itself, with no instance, because they are static
	// and constant.
	ordered(Compiler::get_glsl_types(), "glsl_types");
	ordered(Compiler::get_internal_types(), "internal_types");
	ordered(Compiler::get_internal_functions(), "internal_functions");
	ordered(Compiler::get_external_functions(), "external_functions");
	ordered(Compiler::get_keywords(), "keywords");
	ordered(Compiler::get_image_formats(), "image_formats");
	ordered(Compiler::get_builtin_variables(), "builtin_variables");
	ordered(Compiler::get_storage_qualifiers(), "storage_qualifiers");
	ordered(Compiler::get_block_qualifiers(), "block_qualifiers");
	ordered(Compiler::get_decoration_qualifiers(), "decoration_qualifiers");
	ordered(Compiler::get_fragment_qualifiers(), "fragment_qualifiers");
	ordered(Compiler::get_layout_qualifiers(), "layout_qualifiers");
	// every row is found by its own key, and no other word is
	for (const auto &row : Compiler::get_glsl_types()) EXPECT_EQ(Compiler::get_glsl_types().find(String(row.key)), &row) << row.key;
	for (const auto &row : Compiler::get_internal_functions()) EXPECT_EQ(Compiler::get_internal_functions().find(String(row.key)), &row) << row.key;
	// Lookups with the empty string, a prefix, an overlong word, a case difference and words far
	// from any key must all return nullptr.
	for (const char *name : {"", "a", "vec", "vec44", "zzzz", "Vec4", "AAA"}) EXPECT_EQ(Compiler::get_glsl_types().get(String(name)), nullptr) << name;
}

} // namespace compiler_names_test
