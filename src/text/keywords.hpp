// The grammar's keyword list and the reserved-word test built on it. Header-only so that the
// parser, the generator and the corrected-query code share one list.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace querywarden {

// The keyword test's words in the order it tries them. A word listed after a shorter word
// that is its prefix (ASC, ASCENDING, DESCENDING, ENDS, ORDER) can never be recognised, so
// those five are not reserved.
inline constexpr std::array<std::string_view, 56> kKeywords = {
    "ALL",      "AND",    "ANY",       "AS",      "ASC",    "ASCENDING", "BY",     "CALL",
    "CASE",     "CONTAINS", "COUNT",   "CREATE",  "DELETE", "DESC",      "DESCENDING",
    "DETACH",   "DISTINCT", "DO",      "DROP",    "ELSE",   "END",       "ENDS",   "EXISTS",
    "FALSE",    "FOREACH", "FOR",      "FROM",    "IN",     "IS",        "LIMIT",  "MATCH",
    "MERGE",    "NEW",    "NONE",      "NOT",     "NULL",   "ON",        "OPTIONAL", "OR",
    "ORDER",    "REDUCE", "REMOVE",    "RETURN",  "SET",    "SINGLE",    "SKIP",   "STARTS",
    "THEN",     "TRUE",   "UNION",     "UNWIND",  "WHEN",   "WHERE",     "WITH",   "XOR",
    "YIELD"};

namespace detail {
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
constexpr bool is_word_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
// True when `text` starts with `word`, letters compared without regard to ASCII case.
constexpr bool starts_with_folded(std::string_view text, std::string_view word) {
  if (text.size() < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (ascii_lower(text[i]) != ascii_lower(word[i])) return false;
  }
  return true;
}
// The keyword test below takes the first listed word that the text starts with; a word that
// has an earlier listed word as its prefix is therefore never taken.
constexpr bool can_be_taken(std::size_t k) {
  for (std::size_t j = 0; j < k; ++j) {
    if (starts_with_folded(kKeywords[k], kKeywords[j])) return false;
  }
  return true;
}
// Up to eight bytes, lower-cased, packed into an integer with the first byte lowest.
constexpr std::uint64_t pack_lower(std::string_view word) {
  std::uint64_t packed = 0;
  for (std::size_t i = 0; i < word.size(); ++i) {
    packed |= std::uint64_t{static_cast<unsigned char>(ascii_lower(word[i]))} << (8 * i);
  }
  return packed;
}
// The words the keyword test can take, packed, grouped by lower-case initial:
// words[start[c - 'a']] .. words[start[c - 'a' + 1]].
struct KeywordTable {
  std::array<std::uint64_t, kKeywords.size()> words{};
  std::array<unsigned char, 27> start{};
  std::size_t longest = 0;
};
constexpr KeywordTable make_keyword_table() {
  KeywordTable table;
  std::size_t n = 0;
  for (char c = 'a'; c <= 'z'; ++c) {
    table.start[static_cast<std::size_t>(c - 'a')] = static_cast<unsigned char>(n);
    for (std::size_t k = 0; k < kKeywords.size(); ++k) {
      if (ascii_lower(kKeywords[k][0]) != c || !can_be_taken(k)) continue;
      table.words[n++] = pack_lower(kKeywords[k]);
      table.longest = kKeywords[k].size() > table.longest ? kKeywords[k].size() : table.longest;
    }
  }
  table.start[26] = static_cast<unsigned char>(n);
  return table;
}
inline constexpr KeywordTable kKeywordTable = make_keyword_table();
static_assert(kKeywordTable.longest <= 8, "the words the test can take fit 64 bits");
}  // namespace detail

// The keyword test at the front of `text`: takes the first listed word that `text` starts with
// (ASCII letters folded) and returns its length when the next character is not an ASCII
// letter, digit or underscore; returns 0 when no word matches or that test fails.
//
// Every keyword is a run of letters, so the test passes exactly when the whole run of word
// characters at the front is, folded, a word the test can take (an earlier listed word that
// is its prefix would have been taken first and failed the boundary test).
constexpr std::size_t keyword_length_at(std::string_view text) {
  if (text.empty()) return 0;
  const char first = detail::ascii_lower(text[0]);
  if (first < 'a' || first > 'z') return 0;
  std::uint64_t packed = static_cast<unsigned char>(first);
  std::size_t run = 1;
  for (; run < text.size() && detail::is_word_byte(text[run]); ++run) {
    if (run == detail::kKeywordTable.longest) return 0;
    packed |= std::uint64_t{static_cast<unsigned char>(detail::ascii_lower(text[run]))}
              << (8 * run);
  }
  const auto& table = detail::kKeywordTable;
  const auto slot = static_cast<std::size_t>(first - 'a');
  for (std::size_t i = table.start[slot]; i < table.start[slot + 1]; ++i) {
    if (table.words[i] == packed) return run;
  }
  return 0;
}

// True when `name`, written bare, is rejected as an identifier because it is a reserved word
// (any letter case), e.g. "match" or "Return"; false for "order", "asc" or "matches".
constexpr bool is_reserved_word(std::string_view name) {
  return !name.empty() && keyword_length_at(name) == name.size();
}

// True when `name` can be written without backticks: an ASCII letter or underscore, then
// ASCII letters, digits and underscores, and not a reserved word.
constexpr bool is_plain_identifier(std::string_view name) {
  if (name.empty() || !(detail::is_word_byte(name[0]) && !(name[0] >= '0' && name[0] <= '9'))) {
    return false;
  }
  for (char c : name) {
    if (!detail::is_word_byte(c)) return false;
  }
  return !is_reserved_word(name);
}

static_assert(is_reserved_word("match") && is_reserved_word("RETURN") && is_reserved_word("For"));
static_assert(!is_reserved_word("order") && !is_reserved_word("asc") && !is_reserved_word("ends"));
static_assert(!is_reserved_word("ascending") && !is_reserved_word("descending"));
static_assert(!is_reserved_word("matches") && is_reserved_word("foreach"));

}  // namespace querywarden
