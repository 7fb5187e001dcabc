// libFuzzer target of the HLSL backend's expression simplifier: any bytes up
// to the first NUL are an expression text, so that the tokeniser, the joining
// of constants and the folds meet every broken shape, every literal that does
// not fit and every division that would trap. Nothing may crash, read out of
// bounds, overflow or escape as an exception; both entry points must agree,
// and taking a cast off a text only ever leaves a tail of it.
// Built and run by run_expression_fuzz.sh.
#include "shader/backends/HLSLExpressions.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	std::string input(reinterpret_cast<const char *>(data), size);
	const char *text = input.c_str();
	Vexa::String simplified = Vexa::simplify_expression(text);
	Vexa::String formatted = Vexa::format_expression("%s", text);
	if (simplified != formatted) __builtin_trap();
	Vexa::String again = Vexa::simplify_expression(simplified.get());
	(void)again;
	Vexa::String source(text);
	Vexa::String cast = Vexa::remove_as_cast(source);
	uint32_t length = cast.size();
	if (length > source.size() || strcmp(source.get() + source.size() - length, cast.get()) != 0) __builtin_trap();
	return 0;
}
