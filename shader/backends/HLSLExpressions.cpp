// The HLSL backend composes its addresses and indices from pieces; this is
// what makes them read as if written by hand. The text is turned into postfix
// with a shunting yard, constant runs of one associative operator are joined
// and constant offsets are moved out of products, and the postfix is then
// evaluated into text again, folding what is constant.
//
// Every integer step keeps what HLSL makes of the original: integers wrap in
// 32 bits and are unsigned as soon as one operand is a uint (a shift has the
// type of its left side), shift counts count modulo 32, and a constant is
// only dropped when the type of the result stays the same. What HLSL would
// trap on or leave undefined (a division by zero, the smallest int divided by
// -1) is written, not folded. Literals that do not fit 32 bits, or that are
// octal or of another width, are carried as written. Float constants are
// folded in double and joined across an operand as if exact, which can move
// the last bit of a float result; the backend's float constants are few.
#include "shader/backends/HLSLExpressions.h"

#include "core/Array.h"
#include "core/Parser.h"

#include <cmath>
#include <cstdarg>
#include <cstring>

namespace Vexa {

namespace {

namespace Kind = ExpressionKind;

// The backend's expressions are short: each stage of the work keeps them
// inline and only a long one reaches the heap.
using Tokens = ArrayStack<ExpressionToken, 128>;

uint32_t strength(uint32_t kind) {
	switch (kind) {
	case Kind::Negate:
	case Kind::BitNot: return 7;
	case Kind::Mul:
	case Kind::Div:
	case Kind::Mod: return 6;
	case Kind::Add:
	case Kind::Sub: return 5;
	case Kind::Shl:
	case Kind::Shr: return 4;
	case Kind::And: return 3;
	case Kind::Xor: return 2;
	case Kind::Or: return 1;
	default: return 0;
	}
}

bool is_binary(uint32_t kind) { return kind >= Kind::Mul && kind <= Kind::Or; }
bool is_shift(uint32_t kind) { return kind == Kind::Shl || kind == Kind::Shr; }

const char *operator_text(uint32_t kind) {
	static const char *const texts[] = {"*", "/", "%", "+", "-", "<<", ">>", "&", "^", "|"};
	return texts[kind - Kind::Mul];
}

bool is_name_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

// The value of a Number literal: bits for an integer, real for both.
struct Value {
	uint32_t bits = 0;
	double real = 0.0;
	bool is_float = false;
	bool is_unsigned = false;
};

// A decimal or hexadecimal integer with a "-" where a negation went into it,
// and a "u" suffix exactly when the token is unsigned. A leading 0 (octal in
// HLSL), other suffixes (other widths) and values past 32 bits are refused,
// because the folded text would mean something else.
bool integer_bits(const ExpressionToken &token, uint32_t &bits) {
	const char *s = token.text.get();
	bool negative = *s == '-';
	if (negative) s++;
	uint32_t radix = 10;
	if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
		radix = 16;
		s += 2;
	} else if (s[0] == '0' && s[1] >= '0' && s[1] <= '9') {
		return false;
	}
	const char *digits = s;
	uint64_t value = 0;
	for (;; s++) {
		char c = *s;
		uint32_t digit;
		if (c >= '0' && c <= '9') digit = static_cast<uint32_t>(c - '0');
		else if (radix == 16 && c >= 'a' && c <= 'f') digit = static_cast<uint32_t>(c - 'a' + 10);
		else if (radix == 16 && c >= 'A' && c <= 'F') digit = static_cast<uint32_t>(c - 'A' + 10);
		else break;
		value = value * radix + digit;
		if (value > 0xffffffffu) return false;
	}
	if (s == digits) return false;
	bool suffix = *s == 'u' || *s == 'U';
	if (suffix) s++;
	if (*s != 0 || suffix != (token.is_unsigned != 0)) return false;
	if (suffix) {
		bits = static_cast<uint32_t>(value);
		return !negative;
	}
	if (value > (negative ? 0x80000000u : 0x7fffffffu)) return false;
	bits = negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
	return true;
}

// digits, fraction and exponent with an optional "f": "lf" and "hf" are
// other widths, and a folded text would drop them
bool float_real(const ExpressionToken &token, double &real) {
	uint32_t size = 0;
	real = String::tof64(token.text.get(), &size);
	const char *rest = token.text.get() + size;
	if (*rest == 'f' || *rest == 'F') rest++;
	return size != 0 && *rest == 0 && std::isfinite(real);
}

bool number_value(const ExpressionToken &token, Value &value) {
	if (token.kind != Kind::Number) return false;
	value.is_float = token.is_float != 0;
	value.is_unsigned = token.is_unsigned != 0 && !value.is_float;
	if (value.is_float) return float_real(token, value.real);
	if (!integer_bits(token, value.bits)) return false;
	value.real = value.is_unsigned ? static_cast<double>(value.bits) : static_cast<double>(static_cast<int32_t>(value.bits));
	return true;
}

bool integer_value(const ExpressionToken &token, Value &value) { return number_value(token, value) && !value.is_float; }

ExpressionToken integer_token(uint32_t bits, bool is_unsigned) {
	ExpressionToken ret;
	ret.kind = Kind::Number;
	ret.is_unsigned = is_unsigned;
	if (is_unsigned) {
		ret.text = String::fromu32(bits);
		ret.text.append('u');
	} else {
		ret.text = String::fromi32(static_cast<int32_t>(bits));
	}
	return ret;
}

ExpressionToken float_token(double real) {
	ExpressionToken ret;
	ret.kind = Kind::Number;
	ret.is_float = 1;
	ret.text = String::fromf64(real, 12, true, true);
	return ret;
}

// whether the token can never be a signed integer (see ExpressionToken)
bool not_signed(const ExpressionToken &token) { return token.is_unsigned || token.is_float; }

// A Number that an operator leaves as text becomes an Expression, whose
// is_unsigned says "not a signed integer".
void make_expression(ExpressionToken &token) {
	token.is_unsigned = not_signed(token);
	token.kind = Kind::Expression;
}

enum class Fold {
	Done, // result holds the constant
	Kept, // written as text: a literal that cannot be read, a division
	      // that would trap, a float that would not be finite
	Refused, // no meaning in HLSL: the whole text stays as it is
};

Fold fold(uint32_t kind, const ExpressionToken &left, const ExpressionToken &right, ExpressionToken &result) {
	Value a, b;
	if (!number_value(left, a) || !number_value(right, b)) return Fold::Kept;
	if (a.is_float || b.is_float) {
		double real;
		switch (kind) {
		case Kind::Mul: real = a.real * b.real; break;
		case Kind::Div: real = a.real / b.real; break;
		case Kind::Add: real = a.real + b.real; break;
		case Kind::Sub: real = a.real - b.real; break;
		default: return Fold::Refused;
		}
		if (!std::isfinite(real)) return Fold::Kept;
		result = float_token(real);
		return Fold::Done;
	}
	uint32_t x = a.bits;
	uint32_t y = b.bits;
	bool is_unsigned = a.is_unsigned || b.is_unsigned;
	uint32_t bits = 0;
	switch (kind) {
	case Kind::Mul: bits = x * y; break;
	case Kind::Div:
	case Kind::Mod:
		if (y == 0) return Fold::Kept;
		if (is_unsigned) {
			bits = kind == Kind::Div ? x / y : x % y;
		} else {
			if (x == 0x80000000u && y == 0xffffffffu) return Fold::Kept;
			int32_t p = static_cast<int32_t>(x);
			int32_t q = static_cast<int32_t>(y);
			bits = static_cast<uint32_t>(kind == Kind::Div ? p / q : p % q);
		}
		break;
	case Kind::Add: bits = x + y; break;
	case Kind::Sub: bits = x - y; break;
	case Kind::Shl:
		is_unsigned = a.is_unsigned;
		bits = x << (y & 31);
		break;
	case Kind::Shr:
		is_unsigned = a.is_unsigned;
		if (is_unsigned || (x & 0x80000000u) == 0) bits = x >> (y & 31);
		else bits = ~(~x >> (y & 31));
		break;
	case Kind::And: bits = x & y; break;
	case Kind::Xor: bits = x ^ y; break;
	case Kind::Or: bits = x | y; break;
	default: return Fold::Refused;
	}
	result = integer_token(bits, is_unsigned);
	return Fold::Done;
}

// Dropping the constant (a 0 added, a 1 multiplied) must leave the type of
// the result alone: a signed constant never changes it, "+ 0u" only when the
// other side cannot be a signed integer, "* 1.0" only when it is a float.
bool may_drop(const ExpressionToken &constant, const ExpressionToken &other) {
	if (other.kind != Kind::Expression) return false;
	if (constant.is_float) return other.is_float;
	if (constant.is_unsigned) return not_signed(other);
	return true;
}

// An operand as it stands in a composed text. Integers just below 0 and
// uints just below 2^32 are shorter and clearer as complements ("~0u"); a
// right operand that starts with "-" is parenthesised, so that no "--" or
// "+-" appears.
String operand_text(const ExpressionToken &token, bool right) {
	String ret = token.text;
	Value value;
	if (integer_value(token, value) && ~value.bits < 1024u) {
		ret = String::fromu32(~value.bits);
		ret.insert(0, "~");
		if (value.is_unsigned) ret.append('u');
	}
	if (right && ret[0] == '-') {
		ret.insert(0, "(");
		ret.append(')');
	}
	return ret;
}

// left op right into left; false when the operator has no meaning here
bool combine(uint32_t kind, ExpressionToken &left, const ExpressionToken &right) {
	ExpressionToken folded;
	if (left.kind == Kind::Number && right.kind == Kind::Number) {
		Fold result = fold(kind, left, right, folded);
		if (result == Fold::Refused) return false;
		if (result == Fold::Done) {
			left = folded;
			return true;
		}
	}
	switch (kind) {
	case Kind::Add:
		if (is_zero_token(left) && may_drop(left, right)) {
			left = right;
			return true;
		}
		if (is_zero_token(right) && may_drop(right, left)) return true;
		break;
	case Kind::Sub:
		if (is_zero_token(right) && may_drop(right, left)) return true;
		break;
	case Kind::Mul:
		if (is_one_token(left) && may_drop(left, right)) {
			left = right;
			return true;
		}
		if (is_one_token(right) && may_drop(right, left)) return true;
		break;
	case Kind::Shl:
	case Kind::Shr:
		// a shift has the type of its left side whatever the count
		if (left.kind == Kind::Expression && !right.is_float && is_zero_token(right)) return true;
		break;
	default: break;
	}
	// a constant count is written as the count HLSL takes
	ExpressionToken count = right;
	Value value;
	if (is_shift(kind) && integer_value(right, value) && value.bits > 31) count = integer_token(value.bits & 31, value.is_unsigned);
	String text = "(";
	text.append(operand_text(left, false));
	text.append(operator_text(kind));
	text.append(operand_text(count, true));
	text.append(')');
	bool is_float = is_shift(kind) ? left.is_float : (left.is_float || right.is_float);
	bool is_unsigned = is_shift(kind) ? not_signed(left) : (not_signed(left) || not_signed(right));
	left.kind = Kind::Expression;
	left.is_float = is_float;
	left.is_unsigned = is_unsigned;
	left.text = text;
	return true;
}

// "-" of an integer is folded in its own type; any other text takes or loses
// a leading "-" (a "-" before a "-" would be a decrement)
void negate(ExpressionToken &token) {
	Value value;
	if (integer_value(token, value)) {
		token = integer_token(0u - value.bits, value.is_unsigned);
		return;
	}
	if (token.text[0] == '-') token.text.remove(0, 1);
	else token.text.insert(0, "-");
}

void complement(ExpressionToken &token) {
	Value value;
	if (integer_value(token, value)) {
		token = integer_token(~value.bits, value.is_unsigned);
		return;
	}
	token.text.insert(0, "~");
	make_expression(token);
}

void move_top(Tokens &from, Tokens &to) {
	to.append(from.back());
	from.pop();
}

// The shunting yard into postfix. Only a well-formed expression of operands
// and the operators above is taken: an operand where an operator is due,
// unbalanced parentheses or any other character give false. The text ends in
// a space, so a region that Parser::readRegion reads to the terminating NUL
// was never closed.
bool tokenise(const char *text, Tokens &output) {
	Tokens stack;
	bool operand_expected = true;
	const char *s = text;
	for (;;) {
		s += Parser::skipSpaces(s);
		char c = *s;
		if (c == 0) break;
		if (strchr("<>&^|*/%+-~", c) == nullptr) {
			if (c == '(') {
				if (!operand_expected) return false;
				ExpressionToken open;
				open.kind = Kind::Open;
				stack.append(open);
				s++;
				continue;
			}
			if (c == ')') {
				if (operand_expected) return false;
				while (stack.size() && stack.back().kind != Kind::Open) move_top(stack, output);
				if (stack.size() == 0) return false;
				stack.pop();
				s++;
				continue;
			}
			if (!operand_expected) return false;
			ExpressionToken token;
			if (Parser::isNumber(s)) {
				token.kind = Kind::Number;
				s += Parser::readNumber(s, token.text);
				token.is_unsigned = Parser::isUnsigned(token.text.get());
				token.is_float = Parser::isFloat(token.text.get());
			} else {
				// a name with its members, calls and indexing, spaces dropped
				token.kind = Kind::Expression;
				s += Parser::readName(s, token.text);
				for (;;) {
					const char *p = s + Parser::skipSpaces(s);
					if (*p == '.' && is_name_start(p[1 + Parser::skipSpaces(p + 1)])) {
						token.text.append('.');
						s = p + 1 + Parser::readName(p + 1, token.text, true);
					} else if (*p == '(' || *p == '[') {
						char open = *p;
						char close = open == '(' ? ')' : ']';
						String region;
						uint32_t size = Parser::readRegion(p, region, open, close);
						if (p[size] == 0) return false;
						// the spaces before the closing character go too, but
						// for an LF that ends a "//" comment
						bool line_comment = region.contains("//");
						while (region.size()) {
							char last = region.fromBack(0);
							if (last != ' ' && last != '\t' && last != '\r' && (last != '\n' || line_comment)) break;
							region.removeBack(1);
						}
						token.text.append(open);
						token.text.append(region);
						token.text.append(close);
						s = p + size;
					} else {
						break;
					}
				}
			}
			output.append(token);
			operand_expected = false;
			continue;
		}
		uint32_t kind = Kind::None;
		uint32_t size = 1;
		if (operand_expected) {
			if (c == '-') kind = Kind::Negate;
			else if (c == '~') kind = Kind::BitNot;
			else if (c != '+') return false;
		} else {
			switch (c) {
			case '<':
			case '>':
				if (s[1] != c) return false;
				kind = c == '<' ? Kind::Shl : Kind::Shr;
				size = 2;
				break;
			case '*': kind = Kind::Mul; break;
			case '/': kind = Kind::Div; break;
			case '%': kind = Kind::Mod; break;
			case '+': kind = Kind::Add; break;
			case '-': kind = Kind::Sub; break;
			case '&': kind = Kind::And; break;
			case '^': kind = Kind::Xor; break;
			case '|': kind = Kind::Or; break;
			default: return false;
			}
		}
		s += size;
		// an operand follows every operator, the prefix ones included
		operand_expected = true;
		if (kind == Kind::None) continue;
		// binary operators are left-associative; a prefix operator applies
		// to what follows, so it moves nothing
		if (is_binary(kind)) {
			while (stack.size() && strength(stack.back().kind) >= strength(kind)) move_top(stack, output);
		}
		ExpressionToken op;
		op.kind = kind;
		stack.append(op);
	}
	if (operand_expected) return false;
	while (stack.size() && stack.back().kind != Kind::Open) move_top(stack, output);
	return stack.size() == 0 && output.size() != 0;
}

// In postfix, "n0 op n2 op" is always (A op n0) op n2, and "n0 + n2 *" is
// (A + n0) * n2: the constants of the first are joined, the second is
// distributed into A * n2 + n0 * n2 so that the constant offset stands last
// (likewise for "<<"). One pass from the left, each window seeing what the
// windows before it made.
void reassociate(Tokens &tokens) {
	for (uint32_t i = 3; i < tokens.size(); i++) {
		ExpressionToken &t0 = tokens[i - 3];
		ExpressionToken &t1 = tokens[i - 2];
		ExpressionToken &t2 = tokens[i - 1];
		ExpressionToken &t3 = tokens[i];
		if (t0.kind != Kind::Number || t2.kind != Kind::Number) continue;
		ExpressionToken folded;
		uint32_t op = t3.kind;
		if (t1.kind == op && (op == Kind::Mul || op == Kind::Add || op == Kind::And || op == Kind::Xor || op == Kind::Or)) {
			if (fold(op, t0, t2, folded) != Fold::Done) continue;
			t2 = folded;
			t0.kind = Kind::Removed;
			t1.kind = Kind::Removed;
		} else if (t1.kind == Kind::Add && (op == Kind::Mul || op == Kind::Shl) && !t0.is_float && !t2.is_float) {
			if (fold(op, t0, t2, folded) != Fold::Done) continue;
			Value count;
			integer_value(t2, count);
			t0 = (op == Kind::Shl && count.bits > 31) ? integer_token(count.bits & 31, count.is_unsigned) : t2;
			t1.kind = op;
			t2 = folded;
			t3.kind = Kind::Add;
		}
	}
}

// The postfix back into text, or false when it does not reduce to one value.
bool evaluate(const Tokens &tokens, String &result) {
	Tokens stack;
	for (uint32_t i = 0; i < tokens.size(); i++) {
		const ExpressionToken &token = tokens[i];
		switch (token.kind) {
		case Kind::Removed: continue;
		case Kind::Number:
		case Kind::Expression: stack.append(token); continue;
		case Kind::Negate:
		case Kind::BitNot:
			if (stack.size() == 0) return false;
			if (token.kind == Kind::Negate) negate(stack.back());
			else complement(stack.back());
			continue;
		default: break;
		}
		if (!is_binary(token.kind) || stack.size() < 2) return false;
		ExpressionToken right = stack.back();
		stack.pop();
		if (!combine(token.kind, stack.back(), right)) return false;
	}
	if (stack.size() != 1) return false;
	result = stack[0].text;
	return true;
}

} // namespace

String simplify_expression(const char *src) {
	if (src == nullptr) return String();
	try {
		String text(src);
		text.append(' ');
		Tokens output;
		if (!tokenise(text.get(), output)) return String(src);
		if (output.size() > 3) reassociate(output);
		String result;
		if (evaluate(output, result)) return result;
	} catch (...) {
		// the Parser's message for text that is no expression
	}
	return String(src);
}

String format_expression(const char *format, ...) {
	va_list args;
	va_start(args, format);
	String text = String::vformat(format, args);
	va_end(args);
	return simplify_expression(text.get());
}

String remove_as_cast(const String &src) {
	static const struct {
		const char *call;
		uint32_t name;
	} casts[] = {{"asint(", 5}, {"asuint(", 6}, {"asfloat(", 7}};
	uint32_t name = 0;
	for (const auto &cast : casts) {
		if (src.startsWith(cast.call)) name = cast.name;
	}
	if (name == 0) return src;
	// the parenthesis that closes the call must end the text, or stand
	// before a swizzle of one component
	uint32_t close = ~0u;
	int32_t depth = 0;
	for (uint32_t i = name; i < src.size(); i++) {
		if (src[i] == '(') {
			depth++;
		} else if (src[i] == ')' && --depth == 0) {
			close = i;
			break;
		}
	}
	if (close == ~0u || close == name + 1) return src;
	uint32_t rest = src.size() - close - 1;
	if (rest != 0) {
		char c = rest == 2 ? src[close + 2] : 0;
		if (src[close + 1] != '.' || c == 0 || strchr("wxyz", c) == nullptr) return src;
	}
	return src.substr(name);
}

bool is_one_token(const ExpressionToken &token) {
	Value value;
	if (!number_value(token, value)) return false;
	return value.is_float ? value.real == 1.0 : value.bits == 1;
}

bool is_zero_token(const ExpressionToken &token) {
	Value value;
	if (!number_value(token, value)) return false;
	return value.is_float ? value.real == 0.0 : value.bits == 0;
}

} // namespace Vexa
