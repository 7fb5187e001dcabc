// Constant tables of words, sorted when the program is compiled and searched
// by halves: the vocabularies that never change (keywords, reserved words,
// type and qualifier names) cost nothing to build when a process starts and a
// look-up costs a logarithm of comparisons. The rows are literals of a
// translation unit; `sorted_words` orders them (keeping, of rows with one
// key, the last, as inserting them into a map would) and a `WordTable` views
// the result.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <type_traits>

namespace Vexa {

// the order of the library's strings (bytes compared as signed chars)
constexpr int32_t compare_words(const char *a, const char *b) {
	for (;; a++, b++) {
		int32_t ca = static_cast<int8_t>(*a), cb = static_cast<int8_t>(*b);
		if (ca != cb) return ca - cb;
		if (ca == 0) return 0;
	}
}

// a row with no more than its key, for sets of words
struct WordRow {
	const char *key;
};

// a row of a map from a word to a value
template <class Value>
struct WordPair {
	const char *key;
	Value value;
};

// the number of distinct keys of the rows
template <class Rows>
constexpr size_t count_words(const Rows &rows) {
	const size_t N = std::size(rows);
	size_t count = 0;
	for (size_t i = 0; i < N; i++) {
		bool last = true;
		for (size_t j = i + 1; j < N && last; j++) last = compare_words(rows[i].key, rows[j].key) != 0;
		if (last) count++;
	}
	return count;
}

// the rows in key order, one for each key: of rows with one key the last
template <size_t M, class Rows>
constexpr auto sorted_words(const Rows &rows) {
	using Row = std::remove_cv_t<std::remove_reference_t<decltype(rows[0])>>;
	const size_t N = std::size(rows);
	std::array<Row, M> ret{};
	size_t count = 0;
	for (size_t i = 0; i < N; i++) {
		// insertion with an equal key replaces the row
		size_t at = 0;
		while (at < count && compare_words(ret[at].key, rows[i].key) < 0) at++;
		if (at < count && compare_words(ret[at].key, rows[i].key) == 0) {
			ret[at] = rows[i];
			continue;
		}
		for (size_t j = count; j > at; j--) ret[j] = ret[j - 1];
		ret[at] = rows[i];
		count++;
	}
	return ret;
}

// a view of sorted rows with the look-ups of the library's map and set
template <class Row>
class WordTable {
public:
	constexpr WordTable(const Row *rows, uint32_t count) : rows(rows), count(count) {}
	template <size_t N>
	constexpr WordTable(const std::array<Row, N> &rows) : rows(rows.data()), count(static_cast<uint32_t>(N)) {}

	// the row of the word, null for none
	const Row *find(const char *word) const {
		if (word == nullptr) return nullptr;
		uint32_t lo = 0, hi = count;
		while (lo < hi) {
			uint32_t mid = lo + (hi - lo) / 2;
			int32_t order = compare_words(rows[mid].key, word);
			if (order == 0) return rows + mid;
			if (order < 0) lo = mid + 1;
			else hi = mid;
		}
		return nullptr;
	}
	template <class Text>
	const Row *find(const Text &word) const {
		return find(word.get());
	}
	// the value of the word, null for none
	template <class Text>
	auto get(const Text &word) const -> decltype(&find(word)->value) {
		const Row *row = find(word);
		return row ? &row->value : nullptr;
	}
	bool contains(const char *word) const { return find(word) != nullptr; }

	uint32_t size() const { return count; }
	explicit operator bool() const { return count != 0; }
	// the rows in key order
	const Row *begin() const { return rows; }
	const Row *end() const { return rows + count; }

private:
	const Row *rows;
	uint32_t count;
};

} // namespace Vexa
