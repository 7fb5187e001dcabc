// The HLSL backend's own expressions: byte addresses, each shape of steps
// with the text it is written as, and, over thousands of random steps, that
// the text has the value and the type of the sum the steps make under HLSL's
// rules (the values from a small evaluator of its own here, so that a fault of
// the addresses cannot hide in the judge); and the casts that stores take off.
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

ByteAddress indexed(ByteAddress address, const char *index, uint32_t stride) {
	address.add_index(String(index), stride);
	return address;
}

TEST(HLSLExpressions, ByteAddresses) {
	const ByteAddress term = indexed(ByteAddress(), "i", 16);
	const ByteAddress helper(String("o"), 8);
	const struct {
		const char *what;
		ByteAddress address;
		const char *expected;
	} rows[] = {
		{"nothing", ByteAddress(), "0u"},
		{"a constant", ByteAddress(16), "16u"},
		{"constants joined", ByteAddress(16) + 16, "32u"},
		{"a constant wraps as a uint", ByteAddress(0xfffffff8u) + 16, "8u"},
		{"a large constant alone, in decimal", ByteAddress(0xfffffff0u), "4294967280u"},
		{"an index", term, "(i*16u)"},
		{"an index and its offset", term + 4, "((i*16u)+4u)"},
		{"offsets that follow are joined", term + 4 + 16, "((i*16u)+20u)"},
		{"an offset of zero is nothing", term + 0, "(i*16u)"},
		{"offsets that wrap to zero go", term + 0xfffffffcu + 4, "(i*16u)"},
		{"indices in their order", indexed(term, "j", 4) + 8, "(((i*16u)+(j*4u))+8u)"},
		{"an index after an offset", indexed(term + 4, "j", 4), "(((i*16u)+4u)+(j*4u))"},
		{"an index after a constant", indexed(ByteAddress(8), "i0", 4), "(8u+(i0*4u))"},
		{"an index after zero", indexed(ByteAddress(0), "i0", 4), "(i0*4u)"},
		{"a constant just below 2^32 as an operand", indexed(ByteAddress(0xfffffff0u), "i", 4), "(~15u+(i*4u))"},
		{"a stride just below 2^32", indexed(ByteAddress(), "i", 0xfffffffcu), "(i*~3u)"},
		{"an index's text stands as written", indexed(ByteAddress(), "(i & 7u)", 64), "((i & 7u)*64u)"},
		{"a helper's own address", helper, "o + 8u"},
		{"a helper's address at its start", ByteAddress(String("o"), 0), "o"},
		{"a helper's address further on", helper + 16, "(o+24u)"},
		{"a helper's start further on", ByteAddress(String("o"), 0) + 16, "(o+16u)"},
		{"an element of a helper's array", indexed(helper, "i0", 4), "((o+8u)+(i0*4u))"},
	};
	for (const auto &row : rows) EXPECT_STREQ(row.address.get_text().get(), row.expected) << row.what;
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

// Random steps over the variables of the evaluator and texts of them, with
// strides and offsets near the ends of 32 bits: the text is the sum of the
// steps in 32 bits, and a uint.
TEST(HLSLExpressions, RandomStepsKeepTheirSum) {
	const Typed assignments[][4] = {
		{{0, false}, {0, false}, {0, true}, {0, true}},
		{{1, false}, {0xffffffffu, false}, {1, true}, {0xffffffffu, true}},
		{{0x80000000u, false}, {0x7fffffffu, false}, {0x80000000u, true}, {0x7fffffffu, true}},
		{{12345, false}, {0xfffffc00u, false}, {77, true}, {0xdeadbeefu, true}},
	};
	// each index text with its value under each assignment
	const char *indices[] = {"i", "j", "u", "v", "(i + 1)", "(u - v)", "(j & 7)", "(~u)"};
	auto index_value = [](uint32_t k, const Typed *vars) -> uint32_t {
		switch (k) {
		case 4: return vars[0].bits + 1;
		case 5: return vars[2].bits - vars[3].bits;
		case 6: return vars[1].bits & 7;
		case 7: return ~vars[2].bits;
		default: return vars[k].bits;
		}
	};
	const uint32_t numbers[] = {0, 4, 16, 80, 1024, 0x7ffffffcu, 0x80000000u, 0xfffffc00u, 0xfffffffcu};
	std::mt19937 random(20261214u);
	for (int n = 0; n < 3000; n++) {
		struct Step {
			bool index;
			uint32_t k;
			uint32_t number;
		};
		const uint32_t start = numbers[random() % 9];
		ByteAddress address(start);
		std::vector<Step> steps;
		uint32_t count = 1 + random() % 6;
		for (uint32_t s = 0; s < count; s++) {
			Step step = {random() % 2 == 0, static_cast<uint32_t>(random() % 8), numbers[random() % 9] + 4 * static_cast<uint32_t>(random() % 3)};
			if (step.index) address.add_index(String(indices[step.k]), step.number);
			else address.add_offset(step.number);
			steps.push_back(step);
		}
		std::string text = address.get_text().get();
		for (const auto &vars : assignments) {
			uint32_t sum = start;
			for (const Step &step : steps) sum += step.index ? index_value(step.k, vars) * step.number : step.number;
			Typed value;
			ASSERT_TRUE(Evaluator(text, vars).run(value)) << text;
			EXPECT_EQ(value.bits, sum) << text;
			EXPECT_TRUE(value.is_unsigned) << text;
		}
	}
}

} // namespace hlsl_expressions_test
