// The HLSL backend writes many small integer expressions of its own: byte
// addresses of buffer members, element indices, strides. They are put
// together from pieces ("%s * %uu + %uu"), so constants and identities pile
// up in them; these functions fold such texts back into what a person would
// write, with the meaning HLSL gives the original (32-bit wrapping integers,
// int with uint is uint, shift counts taken modulo 32). A text that is not
// such an expression, or that cannot be made simpler without doubt, comes back
// as it was: the functions never fail and never throw.
#pragma once

#include "core/String.h"

#include <cstdint>

namespace Vexa {

// The kinds of ExpressionToken; operators are listed from the tightest
// binding (the prefix operators) down to "|".
namespace ExpressionKind {
enum : uint32_t {
	None, // unary plus, dropped as it is read
	Removed, // a token that a fold has taken into another one
	Open, // "(" on the operator stack
	Number,
	Expression, // a name with its members, calls and indexing, or a composed text
	Negate,
	BitNot,
	Mul,
	Div,
	Mod,
	Add,
	Sub,
	Shl,
	Shr,
	And,
	Xor,
	Or,
};
} // namespace ExpressionKind

// One operand or operator. For a Number the flags say what the literal is
// (a "u" suffix, a fraction or exponent). For an Expression they say what its
// type is known to be: is_float when one of its operands is a float, and
// is_unsigned when it can never be a signed integer (one of its operands is a
// uint or a float), which is what tells whether "+ 0u" may be dropped from it.
struct ExpressionToken {
	uint32_t kind = ExpressionKind::None;
	uint8_t is_unsigned = 0;
	uint8_t is_float = 0;
	StringStack<16> text;
};

// the expression with its constants folded and its identities dropped, fully
// parenthesised, without spaces around its operators ("((index*16u)+4u)");
// the text itself when it is not understood
String simplify_expression(const char *src);

// String::vformat, then simplify_expression
#if defined(__GNUC__)
String format_expression(const char *format, ...) __attribute__((format(printf, 1, 2)));
#else
String format_expression(const char *format, ...);
#endif

// the argument of a single asint, asuint or asfloat call, in its parentheses,
// a swizzle of one component after the call kept: "asint(v).x" is "(v).x";
// anything else unchanged
String remove_as_cast(const String &src);

// a Number of value 1 or 0; false for a literal that does not fit 32 bits and
// for every other kind
bool is_one_token(const ExpressionToken &token);
bool is_zero_token(const ExpressionToken &token);

} // namespace Vexa
