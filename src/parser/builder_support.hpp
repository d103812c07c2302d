// Small helpers shared by the tree builder's units: build errors, names, and reading the
// keywords and operators that leave no pair and so show only in a pair's matched text.
// Internal to the builder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error.hpp"
#include "parser/ast.hpp"
#include "parser/pair_tree.hpp"
#include "parser/rules.hpp"
#include "text/name_index.hpp"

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

// The deepest syntax tree the builder produces, in levels: a node's level is its number of
// ancestors plus one, counting every expression node and every subquery, clause and pattern
// element on the way down. A flat operator chain (1 + 1 + ..., NOT NOT ..., n.a.b..., x[0][0]...)
// is one level of nesting to the grammar but k - 1 levels of tree, so this bound, not the
// grammar's nesting bound, is what keeps every recursive reader of the tree (its destructor, its
// deep copy, the semantic checker, parse_query's name walk) within a thread's stack.
//
// Measured stack per level, the costliest tree shape for each reader:
//   optimised build:  destructor 32-128 B, copy 80-176 B, semantic walk 48-176 B,
//                     parse_query's name walk about 380 B;
//   Debug build with AddressSanitizer and UBSan: destructor 1-2 KB, semantic walk 0.5-1.3 KB,
//                     copy 2-3 KB per operator level (5 KB per nested comprehension level: an
//                     unoptimised variant copy descends one frame per alternative before it).
// An optimised build allows 3000 levels: at most about 1.2 MB for the costliest reader, a factor
// of 7 to the 8 MB default stack of a thread (the main thread, Python threads, the batch pool's
// workers), and still inside the 2 MB a thread gets when the stack limit is unlimited. Sanitizer
// and unoptimised builds allow 1000 levels: about 3 MB for an operator chain's copy. Grammar
// nesting costs the parser more stack per level than any reader, and is refused first when the
// stack is short. No ordinary query comes near either bound.
// (GCC tells of AddressSanitizer with __SANITIZE_ADDRESS__, Clang with __has_feature.)
#if defined(__SANITIZE_ADDRESS__) || !defined(__OPTIMIZE__)
inline constexpr std::size_t kMaxTreeDepth = 1'000;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr std::size_t kMaxTreeDepth = 1'000;
#else
inline constexpr std::size_t kMaxTreeDepth = 3'000;
#endif
#else
inline constexpr std::size_t kMaxTreeDepth = 3'000;
#endif

// "Query nested too deeply: the syntax tree would exceed {kMaxTreeDepth} levels".
CypherError too_deep_error();

// Accounts for the levels between the node being built and the node about to be built, on the
// calling thread, for the lifetime of the scope. When the bound would be passed nothing is
// accounted and within_bound() is false: the builder then returns too_deep_error() before
// building anything deeper, and drops what it built so far (no deeper than the bound).
class DepthScope {
 public:
  explicit DepthScope(std::size_t levels) noexcept;
  ~DepthScope();
  DepthScope(const DepthScope&) = delete;
  DepthScope& operator=(const DepthScope&) = delete;

  bool within_bound() const noexcept { return levels_ != kRefused; }

 private:
  static constexpr std::size_t kRefused = static_cast<std::size_t>(-1);
  std::size_t levels_;
};

// The byte range a pair matched.
inline ast::SourceSpan span_of(Pair pair) {
  return ast::SourceSpan{static_cast<std::uint32_t>(pair.begin()),
                         static_cast<std::uint32_t>(pair.end())};
}

// The name a pair spells (its matched text without the enclosing backticks of a backticked
// name) and the pair's range.
ast::Name name_of(Pair pair);

// The first child of `pair`, if any.
inline std::optional<Pair> first_child(Pair pair) {
  if (pair.child_count() == 0) return std::nullopt;
  return pair.child(0);
}
// The first child of rule `rule`, if any.
std::optional<Pair> find_child(Pair pair, Rule rule);
// The number of children of rule `rule` (to size a list before building it).
std::size_t count_children(Pair pair, Rule rule);

// The part of `pair`'s text between the absolute byte offsets `from` and `to` (clamped to it).
std::string_view text_between(Pair pair, std::size_t from, std::size_t to);

// `text` after the whitespace and comments the core grammar skips between tokens (blanks, tabs,
// line breaks, "//" line comments, closed "/* */" block comments).
std::string_view skip_ignored(std::string_view text);

// What a grammar skips between tokens: skip_ignored, or skip_cypher5_ignored (grammar.hpp).
using Skipper = std::string_view (*)(std::string_view text);

// `text` without the whitespace and block comments at its end.
std::string_view trim_ignored_end(std::string_view text);

// True when `text` begins with `upper_word` (ASCII upper case), ignoring ASCII letter case, as
// the grammar's case-insensitive literals match.
bool starts_with_word(std::string_view text, std::string_view upper_word);

// True when the part of `pair`'s text from the absolute offset `from` up to `until` begins, after
// the whitespace and comments skip_ignored passes over, with `upper_word` (ASCII case ignored).
bool word_after(Pair pair, std::size_t from, std::size_t until, std::string_view upper_word,
                Skipper skip = skip_ignored);

// The keyword (a run of ASCII letters) of `pair`'s text at the absolute offset `at`, after what
// `skip` passes over there when one is given, as a byte range of the query.
ast::SourceSpan keyword_at(Pair pair, std::size_t at, Skipper skip = nullptr);
// True when the query's text in `span` is `upper_word`, ignoring ASCII letter case.
bool spells_word(Pair pair, ast::SourceSpan span, std::string_view upper_word);
// The words that open the clause `clause` matched (see ast::Keywords); `skip` passes over what
// the grammar skips between them.
ast::Keywords clause_keywords(Pair clause, Skipper skip = skip_ignored);
// IN and TRANSACTIONS of the IN [n] [CONCURRENT] TRANSACTIONS ... that `in_transactions` matched.
ast::Keywords in_transactions_keywords(Pair in_transactions, Skipper skip = skip_ignored);

// True when the full Unicode upper-casing of `text` begins with `prefix`.
bool uppercase_starts_with(std::string_view text, std::string_view prefix);

// Whitespace trimmed from both ends (blank, tab, line feed, carriage return, form feed,
// vertical tab).
std::string_view trim(std::string_view text);

// A map literal's entries in the order their keys first appear; a later entry of the same key
// replaces the earlier one's value. Short maps compare keys in place; a long map indexes its
// keys once it grows past kScanned entries.
class MapEntries {
 public:
  explicit MapEntries(std::size_t expected) { entries_.reserve(expected); }
  void put(ast::Name key, ast::Expr value);
  std::vector<ast::MapEntry> take() && { return std::move(entries_); }

 private:
  static constexpr std::size_t kScanned = 16;
  std::vector<ast::MapEntry> entries_;
  NameIndex keys_;  // parallel to entries_ once the map is long
};

// Decimal digits only, fitting a signed 64-bit integer; otherwise nothing.
std::optional<std::int64_t> parse_decimal_i64(std::string_view text);

}  // namespace querywarden::builder_support

namespace querywarden {
// Any rule of the expression chain built as the node `levels` levels below the node being built
// (1 for a child, 0 for a node built in its place); too_deep_error() past the depth bound.
Result<ast::Expr> build_expression_at(Pair pair, std::size_t levels);
// `shortest_path_call` read as an expression atom: its first node and the chain after it.
Result<ast::PatternElement> build_shortest_path_element(Pair shortest_path_call);
}  // namespace querywarden
