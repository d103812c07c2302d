// Small helpers shared by the tree builder's units: build errors, names, and reading the
// keywords and operators that leave no pair and so show only in a pair's matched text.
// Internal to the builder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "error.hpp"
#include "parser/ast.hpp"
#include "parser/pair_tree.hpp"
#include "parser/rules.hpp"

namespace querywarden::builder_support {

inline CypherError build_error(std::string message) {
  return CypherError::parse(std::move(message));
}
inline CypherError build_error(std::string_view prefix, std::string_view detail) {
  std::string message(prefix);
  message += detail;
  return CypherError::parse(std::move(message));
}
// "{prefix}{rule name}", e.g. "Unknown atom: literal".
inline CypherError rule_error(std::string_view prefix, Rule rule) {
  return build_error(prefix, rule_name(rule));
}

// The name a pair spells: its matched text, without the enclosing backticks of a backticked name.
std::string name_of(Pair pair);

// The first child of `pair`, if any.
inline std::optional<Pair> first_child(Pair pair) {
  if (pair.child_count() == 0) return std::nullopt;
  return pair.child(0);
}
// The first child of rule `rule`, if any.
std::optional<Pair> find_child(Pair pair, Rule rule);

// The part of `pair`'s text between the absolute byte offsets `from` and `to` (clamped to it).
std::string_view text_between(Pair pair, std::size_t from, std::size_t to);

// `text` after the whitespace and comments the grammar skips between tokens (blanks, tabs,
// line breaks, "//" line comments, closed "/* */" block comments).
std::string_view skip_ignored(std::string_view text);

// True when `text` begins with `upper_word` (ASCII upper case), ignoring ASCII letter case, as
// the grammar's case-insensitive literals match.
bool starts_with_word(std::string_view text, std::string_view upper_word);

// True when the full Unicode upper-casing of `text` begins with `prefix`.
bool uppercase_starts_with(std::string_view text, std::string_view prefix);

// Whitespace trimmed from both ends (blank, tab, line feed, carriage return, form feed,
// vertical tab).
std::string_view trim(std::string_view text);

// Decimal digits only, fitting a signed 64-bit integer; otherwise nothing.
std::optional<std::int64_t> parse_decimal_i64(std::string_view text);

}  // namespace querywarden::builder_support

namespace querywarden {
// `shortest_path_call` read as an expression atom: its first node and the chain after it.
Result<ast::PatternElement> build_shortest_path_element(Pair shortest_path_call);
}  // namespace querywarden
