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

// a row with no more than its key, for sets of words (a bare string literal
// makes one)
struct WordRow {
	constexpr WordRow(const char *key = nullptr) : key(key) {}
	const char *key;
};

// a row of a map from a word to a value
template <class Value>
struct WordPair {
	const char *key;
	Value value;
};

namespace word_table_detail {

// The positions of the rows in key order, rows of one key in their own
// order: a merge sort from the bottom up, so that a table of hundreds of
// words takes a number of compile-time steps near N log N (an insertion
// would take N squared, past what a compiler evaluates).
template <size_t N, class Rows>
constexpr std::array<size_t, N + 1> order_rows(const Rows &rows) {
	std::array<size_t, N + 1> order{}, merged{};
	for (size_t i = 0; i < N; i++) order[i] = i;
	for (size_t width = 1; width < N; width *= 2) {
		for (size_t lo = 0; lo < N; lo += 2 * width) {
			size_t mid = (lo + width < N) ? lo + width : N;
			size_t hi = (lo + 2 * width < N) ? lo + 2 * width : N;
			size_t i = lo, j = mid, k = lo;
			while (i < mid && j < hi) {
				// the left run first among equal keys keeps the rows' order
				if (compare_words(rows[order[j]].key, rows[order[i]].key) < 0) merged[k++] = order[j++];
				else merged[k++] = order[i++];
			}
			while (i < mid) merged[k++] = order[i++];
			while (j < hi) merged[k++] = order[j++];
		}
		for (size_t i = 0; i < N; i++) order[i] = merged[i];
	}
	return order;
}

// whether the row at position p of the order is the last of its key
template <size_t N, class Rows>
constexpr bool is_last_of_key(const Rows &rows, const std::array<size_t, N + 1> &order, size_t p) {
	return p + 1 >= N || compare_words(rows[order[p]].key, rows[order[p + 1]].key) != 0;
}

template <size_t N, class Rows>
constexpr size_t count_words(const Rows &rows) {
	const std::array<size_t, N + 1> order = order_rows<N>(rows);
	size_t count = 0;
	for (size_t p = 0; p < N; p++) {
		if (is_last_of_key<N>(rows, order, p)) count++;
	}
	return count;
}

template <size_t M, size_t N, class Rows>
constexpr auto sorted_words(const Rows &rows) {
	using Row = std::remove_cv_t<std::remove_reference_t<decltype(rows[0])>>;
	const std::array<size_t, N + 1> order = order_rows<N>(rows);
	std::array<Row, M> ret{};
	size_t count = 0;
	for (size_t p = 0; p < N; p++) {
		if (is_last_of_key<N>(rows, order, p)) ret[count++] = rows[order[p]];
	}
	return ret;
}

} // namespace word_table_detail

// the number of distinct keys of the rows
template <class Row, size_t N>
constexpr size_t count_words(const Row (&rows)[N]) {
	return word_table_detail::count_words<N>(rows);
}
template <class Row, size_t N>
constexpr size_t count_words(const std::array<Row, N> &rows) {
	return word_table_detail::count_words<N>(rows);
}

// the rows in key order, one for each key: of rows with one key the last
template <size_t M, class Row, size_t N>
constexpr std::array<Row, M> sorted_words(const Row (&rows)[N]) {
	return word_table_detail::sorted_words<M, N>(rows);
}
template <size_t M, class Row, size_t N>
constexpr std::array<Row, M> sorted_words(const std::array<Row, N> &rows) {
	return word_table_detail::sorted_words<M, N>(rows);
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
