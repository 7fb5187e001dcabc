// The listing (`shader -d`, format "LISTING"): the backend of the text that
// shows a module as it stands. What the targets share is the base's; this
// class writes the forms that only the listing has (ShaderSpirvListing.cpp).
#pragma once

#include "core/String.h"
#include "shader/ShaderSpirv.h"

#include <cstdint>

namespace Vexa {

class ShaderSpirvListing : public ShaderSpirv {
public:
	// "[storage, decoration = value, ...] " before a declaration, empty where
	// there is nothing to list
	String get_storage(uint32_t id, const Record *record) override;
	String get_image_value(const Iterator &it, bool parenthesize) override;

protected:
	// Private and Workgroup variables hold their initial values; the
	// built-ins, which the listing does not declare, do not
	bool is_initialized_in_declaration(uint32_t variable) override;
	// The shortest digits that read back to the same bits, always with a '.'
	// or an exponent, f16(...) and f64(...) around the narrow and wide ones,
	// f32(inf) and -f32(inf) for infinities and f32(nan 0x7fc00000), with
	// all the bits, for a NaN (f16 and f64 alike).
	String get_float_constant(uint32_t type, uint32_t width, uint64_t bits) override;
	// bitcast<f16v2>(x)
	String get_bit_cast(uint32_t type, uint32_t operand_type, const String &value) override;
};

} // namespace Vexa
