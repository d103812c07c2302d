// The grammar's keyword list and the reserved-word test built on it. Header-only so that the
// parser, the generator and the corrected-query code share one list.
#pragma once

#include <array>
#include <cstddef>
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
// For each lower-case initial, the keywords starting with it, in list order, packed as
// indices into kKeywords: kKeywordStart[c - 'a'] .. kKeywordStart[c - 'a' + 1].
struct KeywordIndex {
  std::array<unsigned char, 27> start{};
  std::array<unsigned char, 56> order{};
};
constexpr KeywordIndex make_keyword_index() {
  KeywordIndex index;
  std::size_t n = 0;
  for (char c = 'a'; c <= 'z'; ++c) {
    index.start[static_cast<std::size_t>(c - 'a')] = static_cast<unsigned char>(n);
    for (std::size_t k = 0; k < kKeywords.size(); ++k) {
      if (ascii_lower(kKeywords[k][0]) == c) index.order[n++] = static_cast<unsigned char>(k);
    }
  }
  index.start[26] = static_cast<unsigned char>(n);
  return index;
}
inline constexpr KeywordIndex kKeywordIndex = make_keyword_index();
constexpr std::size_t longest_keyword() {
  std::size_t n = 0;
  for (std::string_view w : kKeywords) n = w.size() > n ? w.size() : n;
  return n;
}
inline constexpr std::size_t kLongestKeyword = longest_keyword();
}  // namespace detail

// The keyword test at the front of `text`: takes the first listed word that `text` starts
// with (ASCII letters folded) and returns its length when the next character is not an ASCII
// letter, digit or underscore; returns 0 when no word matches or that test fails.
constexpr std::size_t keyword_length_at(std::string_view text) {
  if (text.empty()) return 0;
  char first = detail::ascii_lower(text[0]);
  if (first < 'a' || first > 'z') return 0;
  // Every keyword is a run of letters, so only a word that spans the whole run of word
  // characters can pass the boundary test; a run longer than any keyword never does.
  std::size_t run = 1;
  while (run < text.size() && run <= detail::kLongestKeyword && detail::is_word_byte(text[run])) {
    ++run;
  }
  if (run > detail::kLongestKeyword) return 0;
  const auto& index = detail::kKeywordIndex;
  auto slot = static_cast<std::size_t>(first - 'a');
  for (std::size_t i = index.start[slot]; i < index.start[slot + 1]; ++i) {
    std::string_view word = kKeywords[index.order[i]];
    if (detail::starts_with_folded(text, word)) {
      bool boundary = text.size() == word.size() || !detail::is_word_byte(text[word.size()]);
      return boundary ? word.size() : 0;
    }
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
