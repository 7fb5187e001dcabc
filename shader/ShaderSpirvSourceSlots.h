// The renderer's slots that every source output fills (GLSL, HLSL, MSL,
// WGSL, CUDA and HIP), as one list that each such backend's class declares.
#pragma once

#include "shader/ShaderSpirv.h"

// Declared by this one list so that a slot's signature stands once: the
// types and declarations, the constants, the operators and calls, the
// helpers' bodies and the entry point's initializers.
#define VEXA_SPIRV_SOURCE_SLOTS \
	String get_type(uint32_t id, const Record *record) override; \
	String get_storage(uint32_t id, const Record *record) override; \
	String get_declaration(uint32_t id, const Record *record) override; \
	String get_null_value(uint32_t type) override; \
	String get_float_constant(uint32_t type, uint32_t width, uint64_t bits) override; \
	String get_binary_name(const Iterator &it) override; \
	String get_image_value(const Iterator &it, bool parenthesize) override; \
	String get_intrinsic_value(const Iterator &it, bool parenthesize) override; \
	String get_external_value(const Iterator &it, bool parenthesize) override; \
	String get_bit_cast(uint32_t type, uint32_t operand_type, const String &value) override; \
	bool is_call_form(const Iterator &it) override; \
	String get_semantic_helper_body(SemanticHelper kind, const String &name, const String &type, uint32_t components, uint32_t operand_type) override; \
	String get_entry_initializers(uint32_t indent) override;
