// The constant word tables: rows sorted when the program is compiled (the
// static_asserts below fail the build otherwise), a repeated key keeping its
// last row as a map's insertion would, and the search by halves finding every
// key and no other word, on the edges of the table too.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "core/String.h"
#include "core/WordTable.h"

namespace word_table_test {

using namespace Vexa;

constexpr WordPair<int> rows[] = {
	{"mat4", 1}, {"vec2", 2}, {"ivec2", 3}, {"Vec2", 4}, {"vec2", 5}, {"_", 6}, {"a", 7}, {"vec", 8}, {"vec20", 9}, {"mat4", 10},
};
constexpr size_t count = count_words(rows);
constexpr auto sorted = sorted_words<count>(rows);
static_assert(count == 8, "two keys are repeated");
static_assert(compare_words(sorted[0].key, "Vec2") == 0 && compare_words(sorted[7].key, "vec20") == 0, "the rows are in byte order");
static_assert(sorted[1].value == 6 && sorted[6].value == 5, "a repeated key keeps its last row");

constexpr WordRow empty_rows[] = {{""}};

TEST(WordTable, SortedAsAMapInsertsThem) {
	// the map that inserting the rows one by one makes
	std::map<std::string, int> expected;
	for (const auto &row : rows) expected[row.key] = row.value;
	WordTable<WordPair<int>> table(sorted);
	ASSERT_EQ(table.size(), expected.size());
	auto it = expected.begin();
	for (const auto &row : table) {
		EXPECT_EQ(row.key, it->first);
		EXPECT_EQ(row.value, it->second);
		++it;
	}
}

TEST(WordTable, FindsEveryKeyAndNoOtherWord) {
	WordTable<WordPair<int>> table(sorted);
	for (const auto &row : table) {
		EXPECT_EQ(table.find(row.key), &row) << row.key;
		const int *value = table.get(String(row.key));
		ASSERT_NE(value, nullptr) << row.key;
		EXPECT_EQ(*value, row.value) << row.key;
	}
	// before the first, after the last, between keys, prefixes and extensions of keys
	for (const char *word : {"", "A", "zz", "b", "ve", "vec3", "vec200", "mat", "mat44", "vec2 ", "VEC2", "\x7f"}) {
		EXPECT_EQ(table.find(word), nullptr) << word;
		EXPECT_EQ(table.get(String(word)), nullptr) << word;
		EXPECT_FALSE(table.contains(word)) << word;
	}
	EXPECT_EQ(table.find(static_cast<const char *>(nullptr)), nullptr);
}

TEST(WordTable, EdgeSizes) {
	// no rows, and one row with the empty word
	WordTable<WordRow> none(nullptr, 0);
	EXPECT_FALSE(none);
	EXPECT_EQ(none.size(), 0u);
	EXPECT_FALSE(none.contains("a"));
	EXPECT_FALSE(none.contains(""));
	WordTable<WordRow> one(empty_rows, 1);
	EXPECT_TRUE(one);
	EXPECT_TRUE(one.contains(""));
	EXPECT_FALSE(one.contains("a"));
}

} // namespace word_table_test
