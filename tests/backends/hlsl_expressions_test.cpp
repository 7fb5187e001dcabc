// The simplifier of the HLSL backend's expression texts: what each shape of
// text becomes (folds, identities, the forms it writes and the texts it must
// leave alone), and, over thousands of random integer expressions, that the
// simplified text has the value and the type of the original under HLSL's
// rules. The values come from a small evaluator of its own here, so that a
// fault of the simplifier cannot hide in the judge.
#include "shader/backends/HLSLExpressions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace hlsl_expressions_test {

using namespace Vexa;

struct Case {
	const char *text;
	const char *expected;
};

void expect_simplified(const std::vector<Case> &cases) {
	for (const Case &c : cases) {
		EXPECT_EQ(std::string(simplify_expression(c.text).get()), c.expected) << "\"" << c.text << "\"";
	}
}

void expect_unchanged(const std::vector<const char *> &texts) {
	for (const char *text : texts) {
		EXPECT_EQ(std::string(simplify_expression(text).get()), text);
	}
}

TEST(HLSLExpressions, FoldsAndDistributes) {
	expect_simplified({
		{"index * 16u + 4u", "((index*16u)+4u)"},
		{"1+2*3", "7"},
		{"8u/3u", "2u"},
		{"(x + 1) * 4", "((x*4)+4)"},
		{"(x + 1) * 4u", "((x*4u)+4u)"},
		{"(x + 1 + 2) * 4 + 2", "((x*4)+14)"},
		{"(x + 3) << 2", "((x<<2)+12)"},
		{"x + 1 + 2 + 3", "(x+6)"},
		{"i * 2u * 3", "(i*6u)"},
		{"m & 12 & 10", "(m&8)"},
		{"m | 1 | 2", "(m|3)"},
		{"m ^ 3 ^ 1", "(m^2)"},
		{"x - 1 - 2", "((x-1)-2)"},
		{"a + b * c - d", "((a+(b*c))-d)"},
		{"a | b ^ c & d << 1 + 2", "(a|(b^(c&(d<<3))))"},
		{"(((x)))", "x"},
		{"x", "x"},
		{"0x10 + 1", "17"},
		{"0xffffffffu + 2u", "1u"},
	});
}

// int with uint is uint, a shift has the type of its left side, / and %
// truncate, >> of an int keeps the sign
TEST(HLSLExpressions, IntegerRules) {
	expect_simplified({
		{"1u - 2", "4294967295u"},
		{"(1u - 2) / 2", "2147483647u"},
		{"-7 / 2", "-3"},
		{"-7 % 2", "-1"},
		{"-8 >> 1u", "-4"},
		{"8u >> 1", "4u"},
		{"4294967295u >> 31", "1u"},
		{"-1 << 31", "-2147483648"},
		{"2147483647 + 1", "-2147483648"},
		{"-2147483647 - 2", "2147483647"},
		{"65536 * 65536", "0"},
		{"1 << 33", "2"},
		{"1 << -1", "-2147483648"},
		{"-5 & 0xff", "251"},
	});
}

// what HLSL would trap on or leave undefined stays written; literals that are
// not plain 32-bit ones are carried as they are
TEST(HLSLExpressions, WhatIsNotFolded) {
	expect_simplified({
		{"7 / 0", "(7/0)"},
		{"7 % 0", "(7%0)"},
		{"7u / 0u", "(7u/0u)"},
		{"x / 0", "(x/0)"},
		{"x % 0", "(x%0)"},
		{"-2147483648 / -1", "(-2147483648/~0)"},
		{"-2147483648 % -1", "(-2147483648%~0)"},
		{"99999999999 + 1", "(99999999999+1)"},
		{"4294967296u + 1u", "(4294967296u+1u)"},
		{"2147483648 + 0", "(2147483648+0)"},
		{"x + 4294967296", "(x+4294967296)"},
		{"010 + 1", "(010+1)"},
		{"5l + 1", "(5l+1)"},
		{"1.0lf + 1.0", "(1.0lf+1.0)"},
		{"1.0 / 0.0", "(1.0/0.0)"},
		{"1e308 * 10.0", "(1e308*10.0)"},
	});
}

// a constant is dropped only where the type of the result stays the same
TEST(HLSLExpressions, Identities) {
	expect_simplified({
		{"x * 1", "x"},
		{"1 * x", "x"},
		{"x + 0", "x"},
		{"0 + x", "x"},
		{"x - 0", "x"},
		{"x << 0", "x"},
		{"x >> 0u", "x"},
		{"0 - x", "(0-x)"},
		{"0 << x", "(0<<x)"},
		{"x / 1", "(x/1)"},
		{"i + 0u", "(i+0u)"},
		{"i * 1u", "(i*1u)"},
		{"(i * 4u) + 0u", "(i*4u)"},
		{"1u * (i | 2u)", "(i|2u)"},
		{"x * 1.0", "(x*1.0)"},
		{"(x * 2.0) * 1.0", "(x*2.0)"},
		{"(x * 2.0) + 0", "(x*2.0)"},
		{"x + 0 + 0", "x"},
	});
}

TEST(HLSLExpressions, UnaryAndNegativeOperands) {
	expect_simplified({
		{"a + -5", "(a+~4)"},
		{"a + 4294967295u", "(a+~0u)"},
		{"a + 5", "(a+5)"},
		{"a + -1024", "(a+~1023)"},
		{"a + -1025", "(a+(-1025))"},
		{"a - -5000", "(a-(-5000))"},
		{"a - -x", "(a-(-x))"},
		{"-x * 2", "(-x*2)"},
		{"-(3)", "-3"},
		{"-(-5)", "5"},
		{"- -x", "x"},
		{"-(a + b)", "-(a+b)"},
		{"-5u", "4294967291u"},
		{"-5u / 2u", "2147483645u"},
		{"~5u", "4294967290u"},
		{"~-5", "4"},
		{"~x", "~x"},
		{"-~x", "-~x"},
		{"+x", "x"},
		{"a ++ b", "(a+b)"},
		{"a - - b", "(a-(-b))"},
		{"-1.5 * 2.0", "-3.0"},
		{"-(0.5)", "-0.5"},
		{"a * -1.5", "(a*(-1.5))"},
	});
}

// folded in double, written with up to 12 fraction digits, at least one
TEST(HLSLExpressions, Floats) {
	expect_simplified({
		{"2.0 * 0.5", "1.0"},
		{"1.5f + 1", "2.5"},
		{"x + 0.1 + 0.2", "(x+0.3)"},
		{"1.0 / 3.0", "0.333333333333"},
		{"1e10 * 10.0", "1.0e11"},
		{".5 + .25", "0.75"},
	});
	expect_unchanged({"2.0 % 1.0", "1.0 << 1", "1.0 & 1"});
}

TEST(HLSLExpressions, NamesWithMembersCallsAndIndexing) {
	expect_simplified({
		{"b.Load(i * 4u) + 8u", "(b.Load(i * 4u)+8u)"},
		{"a[i + 1].x * 2", "(a[i + 1].x*2)"},
		{"a . b + f ( c )", "(a.b+f(c))"},
		{"f(a // c\n) + 1", "(f(a // c\n)+1)"},
		{"f(a /* ) */) + 1", "(f(a /* ) */)+1)"},
		{"f(a, (b), \")\") * 1", "f(a, (b), \")\")"},
		{"m[1][2].xyz[0] + 0", "m[1][2].xyz[0]"},
	});
}

// anything that is not such an expression comes back as it was
TEST(HLSLExpressions, TextsLeftAlone) {
	expect_unchanged({
		"a < b",
		"a <= b",
		"f(a, b) ? c : d",
		"a = b",
		"a += b",
		"a && b",
		"(a + b",
		"a + b)",
		"a b",
		"1 2",
		"()",
		"a +",
		"* a",
		"a ~ b",
		"-",
		"x--",
		"f(a",
		"a[(1]",
		"a.",
		"1.x",
		"\"a\"",
		"",
		"   ",
		"a // b",
		"\xc3\xa9 + 1",
	});
}

TEST(HLSLExpressions, FormatExpression) {
	EXPECT_STREQ(format_expression("%s * %uu + %uu", "index", 16u, 4u).get(), "((index*16u)+4u)");
	EXPECT_STREQ(format_expression("%d + %d", 2, -3).get(), "-1");
	EXPECT_STREQ(format_expression("%s", "a < b").get(), "a < b");
}

// longer than the inline room of every stage: many operands, deep nesting
TEST(HLSLExpressions, LongExpressions) {
	std::string sum;
	for (int i = 1; i <= 200; i++) sum += (i > 1 ? " + " : "") + std::to_string(i);
	EXPECT_STREQ(simplify_expression(sum.c_str()).get(), "20100");

	std::string names = "a0";
	std::string expected = "a0";
	for (int i = 1; i < 100; i++) {
		names += " + a" + std::to_string(i) + " * 1";
		expected = "(" + expected + "+a" + std::to_string(i) + ")";
	}
	EXPECT_EQ(std::string(simplify_expression(names.c_str()).get()), expected);

	std::string nested = std::string(300, '(') + "x + 1" + std::string(300, ')') + " + 2";
	EXPECT_STREQ(simplify_expression(nested.c_str()).get(), "(x+3)");
	std::string negations = std::string(301, '-') + "x";
	for (size_t i = 1; i < negations.size(); i += 2) negations.insert(i, " ");
	EXPECT_STREQ(simplify_expression(negations.c_str()).get(), "-x");
}

TEST(HLSLExpressions, RemoveAsCast) {
	const Case cases[] = {
		{"asuint(a+b)", "(a+b)"},
		{"asint(v).x", "(v).x"},
		{"asfloat(f(x))", "(f(x))"},
		{"asuint(x).w", "(x).w"},
		{"asfloat(x) + 1.0", "asfloat(x) + 1.0"},
		{"asdouble(x)", "asdouble(x)"},
		{"asuint(x).xy", "asuint(x).xy"},
		{"asuint(x).a", "asuint(x).a"},
		{"asuint(a)+asuint(b)", "asuint(a)+asuint(b)"},
		{"asuint(x", "asuint(x"},
		{"asuint()", "asuint()"},
		{"asint (x)", "asint (x)"},
		{"uint(x)", "uint(x)"},
		{"as", "as"},
	};
	for (const Case &c : cases) EXPECT_STREQ(remove_as_cast(c.text).get(), c.expected) << "\"" << c.text << "\"";
}

TEST(HLSLExpressions, ConstantTokens) {
	struct Row {
		uint32_t kind;
		uint8_t is_unsigned;
		uint8_t is_float;
		const char *text;
		bool one;
		bool zero;
	};
	const Row rows[] = {
		{ExpressionKind::Number, 0, 0, "1", true, false},
		{ExpressionKind::Number, 1, 0, "1u", true, false},
		{ExpressionKind::Number, 0, 1, "1.0", true, false},
		{ExpressionKind::Number, 0, 1, "1e0f", true, false},
		{ExpressionKind::Number, 0, 0, "0x1", true, false},
		{ExpressionKind::Number, 0, 0, "0", false, true},
		{ExpressionKind::Number, 1, 0, "0u", false, true},
		{ExpressionKind::Number, 0, 1, "0.0", false, true},
		{ExpressionKind::Number, 0, 1, "-0.0", false, true},
		{ExpressionKind::Number, 0, 0, "-0", false, true},
		{ExpressionKind::Number, 0, 0, "2", false, false},
		{ExpressionKind::Number, 0, 0, "4294967297", false, false},
		{ExpressionKind::Number, 0, 0, "4294967296", false, false},
		{ExpressionKind::Number, 0, 0, "01", false, false},
		{ExpressionKind::Number, 0, 1, "1.0lf", false, false},
		{ExpressionKind::Expression, 0, 0, "1", false, false},
		{ExpressionKind::Expression, 0, 0, "0", false, false},
	};
	for (const Row &row : rows) {
		ExpressionToken token;
		token.kind = row.kind;
		token.is_unsigned = row.is_unsigned;
		token.is_float = row.is_float;
		token.text = row.text;
		EXPECT_EQ(is_one_token(token), row.one) << row.text;
		EXPECT_EQ(is_zero_token(token), row.zero) << row.text;
	}
}

// An integer of HLSL: its 32 bits and whether it is a uint.
struct Typed {
	uint32_t bits;
	bool is_unsigned;
};

// Recursive descent over the integer expressions of HLSL: literals (a "u"
// suffix), the variables i and j (int) and u and v (uint), prefix - ~ +,
// then * / %, + -, << >>, &, ^, | from the tightest. Values wrap in 32 bits;
// int with uint is uint; a shift has its left side's type and counts modulo
// 32, >> keeps the sign of an int; / and % truncate, and a division that
// would trap is an error.
class Evaluator {
public:
	Evaluator(const std::string &text, const Typed *variables) : s(text), vars(variables) {}

	bool run(Typed &out) {
		out = parse_or();
		skip();
		return ok && at == s.size();
	}

private:
	const std::string &s;
	const Typed *vars;
	size_t at = 0;
	bool ok = true;

	void skip() {
		while (at < s.size() && s[at] == ' ') at++;
	}
	bool take(const char *op) {
		skip();
		size_t n = strlen(op);
		if (s.compare(at, n, op) != 0) return false;
		// "<" and "<<" are told apart by their callers
		at += n;
		return true;
	}

	static Typed arith(Typed a, Typed b, char op, bool &ok) {
		bool is_unsigned = a.is_unsigned || b.is_unsigned;
		uint32_t x = a.bits, y = b.bits, r = 0;
		switch (op) {
		case '*': r = x * y; break;
		case '+': r = x + y; break;
		case '-': r = x - y; break;
		case '&': r = x & y; break;
		case '^': r = x ^ y; break;
		case '|': r = x | y; break;
		case '/':
		case '%':
			if (y == 0 || (!is_unsigned && x == 0x80000000u && y == 0xffffffffu)) {
				ok = false;
				return {0, is_unsigned};
			}
			if (is_unsigned) r = op == '/' ? x / y : x % y;
			else r = (uint32_t)(op == '/' ? (int32_t)x / (int32_t)y : (int32_t)x % (int32_t)y);
			break;
		}
		return {r, is_unsigned};
	}

	Typed parse_or() {
		Typed a = parse_xor();
		while (take("|")) a = arith(a, parse_xor(), '|', ok);
		return a;
	}
	Typed parse_xor() {
		Typed a = parse_and();
		while (take("^")) a = arith(a, parse_and(), '^', ok);
		return a;
	}
	Typed parse_and() {
		Typed a = parse_shift();
		while (take("&")) a = arith(a, parse_shift(), '&', ok);
		return a;
	}
	Typed parse_shift() {
		Typed a = parse_add();
		for (;;) {
			if (take("<<")) {
				uint32_t n = parse_add().bits & 31;
				a.bits <<= n;
			} else if (take(">>")) {
				uint32_t n = parse_add().bits & 31;
				if (a.is_unsigned) a.bits >>= n;
				else a.bits = (uint32_t)((int64_t)(int32_t)a.bits >> n);
			} else {
				return a;
			}
		}
	}
	Typed parse_add() {
		Typed a = parse_mul();
		for (;;) {
			if (take("+")) a = arith(a, parse_mul(), '+', ok);
			else if (take("-")) a = arith(a, parse_mul(), '-', ok);
			else return a;
		}
	}
	Typed parse_mul() {
		Typed a = parse_unary();
		for (;;) {
			if (take("*")) a = arith(a, parse_unary(), '*', ok);
			else if (take("/")) a = arith(a, parse_unary(), '/', ok);
			else if (take("%")) a = arith(a, parse_unary(), '%', ok);
			else return a;
		}
	}
	Typed parse_unary() {
		if (take("-")) {
			Typed a = parse_unary();
			return {0u - a.bits, a.is_unsigned};
		}
		if (take("~")) {
			Typed a = parse_unary();
			return {~a.bits, a.is_unsigned};
		}
		if (take("+")) return parse_unary();
		return parse_primary();
	}
	Typed parse_primary() {
		skip();
		if (take("(")) {
			Typed a = parse_or();
			if (!take(")")) ok = false;
			return a;
		}
		size_t variable = at < s.size() ? std::string("ijuv").find(s[at]) : std::string::npos;
		if (variable != std::string::npos) {
			at++;
			return vars[variable];
		}
		if (at >= s.size() || s[at] < '0' || s[at] > '9') {
			ok = false;
			return {0, false};
		}
		uint32_t bits = 0;
		while (at < s.size() && s[at] >= '0' && s[at] <= '9') bits = bits * 10 + (uint32_t)(s[at++] - '0');
		bool is_unsigned = at < s.size() && s[at] == 'u';
		if (is_unsigned) at++;
		return {bits, is_unsigned};
	}
};

// Random expressions as text, with the fewest parentheses their grouping
// needs and sometimes more. Divisors are constants that cannot trap.
class Generator {
public:
	explicit Generator(uint32_t seed) : rng(seed) {}

	// a binary operation at the top, so that the text has spaces that a
	// simplified text never has
	std::string expression() {
		int level;
		return binary(4, level);
	}

private:
	std::mt19937 rng;

	uint32_t pick(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng); }

	std::string literal() {
		static const uint32_t interesting[] = {0, 1, 2, 3, 4, 5, 8, 16, 31, 32, 33, 255, 1023, 1024, 1025, 5000, 65535, 2147483647u};
		bool is_unsigned = pick(2) == 0;
		uint32_t value;
		switch (pick(3)) {
		case 0: value = interesting[pick(sizeof(interesting) / sizeof(interesting[0]))]; break;
		case 1: value = pick(10); break;
		default: value = (uint32_t)rng(); break;
		}
		if (is_unsigned && pick(8) == 0) value = 4294967295u - pick(3);
		if (!is_unsigned) value &= 0x7fffffffu;
		return std::to_string(value) + (is_unsigned ? "u" : "");
	}

	std::string divisor() {
		static const char *const divisors[] = {"1", "2", "3", "7", "16", "1000", "1u", "3u", "16u", "65536u"};
		return divisors[pick(sizeof(divisors) / sizeof(divisors[0]))];
	}

	// levels: 1 |, 2 ^, 3 &, 4 shifts, 5 + -, 6 * / %, 7 prefix, 8 primary
	std::string node(int depth, int &level) {
		uint32_t choice = depth <= 0 ? pick(2) : pick(8);
		if (choice == 0) {
			level = 8;
			return literal();
		}
		if (choice == 1) {
			level = 8;
			return std::string(1, "ijuv"[pick(4)]);
		}
		if (choice == 2) {
			int inner;
			std::string operand = node(depth - 1, inner);
			if (inner < 7) operand = "(" + operand + ")";
			const char *op = pick(3) == 0 ? "~" : "-";
			if (operand[0] == '-' && op[0] == '-') operand = " " + operand;
			level = 7;
			return op + operand;
		}
		return binary(depth, level);
	}

	std::string binary(int depth, int &level) {
		static const struct {
			const char *text;
			int level;
		} ops[] = {{"*", 6}, {"/", 6}, {"%", 6}, {"+", 5}, {"-", 5}, {"<<", 4}, {">>", 4}, {"&", 3}, {"^", 2}, {"|", 1}};
		const auto &op = ops[pick(10)];
		int left_level, right_level;
		std::string left = node(depth - 1, left_level);
		std::string right;
		if (op.text[0] == '/' || op.text[0] == '%') {
			right = divisor();
			right_level = 8;
		} else {
			right = node(depth - 1, right_level);
		}
		if (left_level < op.level || pick(10) == 0) left = "(" + left + ")";
		if (right_level <= op.level || pick(10) == 0) right = "(" + right + ")";
		level = op.level;
		return left + " " + op.text + " " + right;
	}
};

std::string describe(const Typed &t) {
	return std::to_string(t.bits) + (t.is_unsigned ? "u" : "");
}

TEST(HLSLExpressions, RandomIntegerExpressionsKeepTheirValues) {
	const Typed assignments[][4] = {
		{{0, false}, {0, false}, {0, true}, {0, true}},
		{{1, false}, {0xffffffffu, false}, {1, true}, {0xffffffffu, true}},
		{{0x80000000u, false}, {0x7fffffffu, false}, {0x80000000u, true}, {0x7fffffffu, true}},
		{{12345, false}, {0xfffffc00u, false}, {77, true}, {0xdeadbeefu, true}},
		{{0xfffe1234u, false}, {1000, false}, {65536, true}, {3, true}},
	};
	Generator generator(20240613u);
	for (int n = 0; n < 4000; n++) {
		std::string text = generator.expression();
		std::string simplified = simplify_expression(text.c_str()).get();
		ASSERT_EQ(simplified.find(' '), std::string::npos) << "not simplified: " << text;
		for (const auto &vars : assignments) {
			Typed original, folded;
			ASSERT_TRUE(Evaluator(text, vars).run(original)) << text;
			ASSERT_TRUE(Evaluator(simplified, vars).run(folded)) << text << "\n  became " << simplified;
			ASSERT_EQ(describe(folded), describe(original)) << text << "\n  became " << simplified
				<< "\n  with i=" << describe(vars[0]) << " j=" << describe(vars[1]) << " u=" << describe(vars[2]) << " v=" << describe(vars[3]);
		}
	}
}

} // namespace hlsl_expressions_test
