// What the tables of compute rows and the tests that render them (GLSL in
// compute_glsl_test over compute_rows.h, HLSL in compute_hlsl_test over
// compute_hlsl_rows.h) have in common: a row names the variants (a module of
// it and the format it is rendered in) that are refused or known to compute
// otherwise, its source is its #extension lines, the table's declarations
// and the rest, and a variant is judged against what the row says of it in
// the same way whatever the target. Each test keeps how it makes, runs and
// compares its modules.
#pragma once

#include "vulkan/compute_runner.h"

#include "../shader/listing_fixtures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

namespace compute_variants {

// A variant of a row that the source backends' CPU and WebGPU runs take
// not to compute as the row's module ("WGSL", "MSL", "CU after spirv-opt
// -O", ...), listed in a table of their test, and how: exactly one of
//   refusal     the backend refuses it, naming what the format can't write
//               (the error, as the test's failure_of() takes it to be, must
//               name this);
//   failure     it fails before its buffers can be compared: the backend
//               fails otherwise than by such a refusal, the target's compiler
//               refuses the text, or the run fails (a piece of the message);
//   difference  it runs, and computes otherwise (what goes wrong).
struct Expected {
	const char *row;
	const char *variant;
	const char *refusal;
	const char *failure;
	const char *difference;
};

// the entry of a table for a row's variant, or nullptr
inline const Expected *expected_of(const std::vector<Expected> &table, const char *row, const std::string &variant) {
	for (const Expected &e : table) {
		if (variant == e.variant && std::string(row) == e.row) return &e;
	}
	return nullptr;
}

// a variant that does not compute what the row does, and why
struct Known {
	const char *variant; // the format, with " after spirv-opt -O" for the optimized module (see each table)
	const char *refusal; // the error the backend names, or nullptr
	const char *difference; // what the text computes otherwise, or nullptr
};

// the variant of a row that a Known names, or nullptr
template <class Row>
const Known *known_of(const Row &row, const std::string &variant) {
	for (const Known &e : row.known) {
		if (variant == e.variant) return &e;
	}
	return nullptr;
}

// The source of a row: #version, the row's #extension lines (which must
// stand first), the declarations that every row of the table shares, then
// the rest of the row.
inline std::string source_with(const std::string &row, const char *shared) {
	std::string text = row;
	std::string extensions;
	while (text.compare(0, 10, "#extension") == 0) {
		size_t end = text.find('\n') + 1;
		extensions += text.substr(0, end);
		text = text.substr(end);
	}
	return "#version 450\n" + extensions + shared + text;
}

// OpSMod takes the sign of the divisor; the device takes the dividend's, as
// OpSRem does: the expected run of a row that declares smod spells it out
const std::pair<const char *, const char *> smod_spelled_out = {"spirv_instruction(id = 139) int smod(int a, int b);\n",
	"int smod(int a, int b) { int r = a - b * (a / b); return r != 0 && (r ^ b) < 0 ? r + b : r; }\n"};

// The text of a row's expected run: each (piece of the row, its spelling)
// replaced. Empty, with a failure, when a piece is not in the source.
inline std::string spelled_out(const std::string &source, const std::vector<std::pair<const char *, const char *>> &pairs) {
	std::string text = source;
	for (const auto &pair : pairs) {
		size_t at = text.find(pair.first);
		if (at == std::string::npos) {
			ADD_FAILURE() << "no " << pair.first << " in the row";
			return std::string();
		}
		text.replace(at, std::strlen(pair.first), pair.second);
	}
	return text;
}

// Whether a variant is a refusal the row names; if so, the rendering must
// still fail, as unsupported, with the error named.
inline bool refused_as_known(const Known *known, const listing_test::Rendered &rendered) {
	if (known == nullptr || known->refusal == nullptr) return false;
	EXPECT_FALSE(rendered.ok) << "renders now; compare what it computes:\n" << rendered.text;
	EXPECT_EQ(listing_test::failure_of(rendered), listing_test::Failure::Unsupported) << rendered.errors;
	EXPECT_NE(rendered.errors.find(known->refusal), std::string::npos) << rendered.errors;
	return true;
}

// Whether a variant is one the row knows to compute otherwise; if so, it
// must still differ (`same` is whether it computed as the module), and the
// difference is said on the output, so that it stays in sight.
inline bool differs_as_known(const Known *known, bool same, const char *row, const std::string &variant) {
	if (known == nullptr || known->difference == nullptr) return false;
	EXPECT_FALSE(same) << "computes as the module now; clear the known difference";
	std::cout << row << " as " << variant << ": known difference: " << known->difference << "\n";
	return true;
}

// The first eight words in which the bytes of a run differ from those of the
// expected run, a line each: `place` names a word by its index. `count`, when
// given, gets how many words differ.
template <class Place>
std::string first_differences(const std::vector<uint8_t> &actual, const std::vector<uint8_t> &expected, const char *expected_name,
	Place place, uint32_t *count = nullptr) {
	std::vector<uint32_t> x = vulkan_test::from_bytes<uint32_t>(actual), y = vulkan_test::from_bytes<uint32_t>(expected);
	std::string ret;
	uint32_t reported = 0, differing = 0;
	for (size_t w = 0; w < x.size() && w < y.size(); w++) {
		if (x[w] == y[w]) continue;
		differing++;
		if (reported == 8) {
			if (count == nullptr) break;
			continue;
		}
		char line[128];
		std::snprintf(line, sizeof(line), ": 0x%08x, %s 0x%08x\n", x[w], expected_name, y[w]);
		ret += place(w) + line;
		reported++;
	}
	if (count) *count = differing;
	return ret;
}

} // namespace compute_variants
