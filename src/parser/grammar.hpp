// Running the Cypher grammar: the two passes behind parse_pairs, and the syntax-error text.
// Exposed for tests and tools; the builder needs only parse_pairs (pair_tree.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error.hpp"
#include "parser/dialect.hpp"
#include "parser/pair_tree.hpp"
#include "parser/parse_failure.hpp"
#include "parser/rules.hpp"

namespace querywarden {

// How the engine runs. The default remembers rule results and, while building pairs, skips
// alternatives that cannot start at the current byte; `memoize = false` selects the plain engine,
// which does neither and re-parses whatever an ordered choice re-tries. Its time can grow
// exponentially with unclosed brackets, so a comparison against it can bound its rule
// evaluations with `work_limit` (0: no bound); a run that reaches the bound fails with
// `GrammarFailure::gave_up`. The default engine is linear and ignores the bound, and parse_pairs
// never applies it.
struct EngineOptions {
  bool memoize = true;
  std::uint64_t work_limit = 0;
};

// Why the grammar rejected a text: the furthest failure position with the rules expected there
// (sorted by rule index, without duplicates), or the position where nesting exceeded the bound.
struct GrammarFailure {
  std::size_t position = 0;
  std::vector<Rule> expected;
  bool too_deep = false;
  bool gave_up = false;  // the plain engine reached EngineOptions::work_limit

  friend bool operator==(const GrammarFailure&, const GrammarFailure&) = default;
};

// The pair-building pass alone: the tree, or a failure that carries only its kind and, when
// nesting was too deep, its position (no expected rules). Without a dialect, the core's.
Result<PairTree, GrammarFailure> build_pairs(std::string_view query, EngineOptions options = {});
Result<PairTree, GrammarFailure> build_pairs(std::string_view query, Dialect dialect,
                                             EngineOptions options = {});

// The failure-tracking pass alone: std::nullopt when the text is accepted. Without a dialect,
// the core's.
std::optional<GrammarFailure> locate_failure(std::string_view query, EngineOptions options = {});
std::optional<GrammarFailure> locate_failure(std::string_view query, Dialect dialect,
                                             EngineOptions options = {});

// The grammar entry with a choice of engine (parse_pairs uses the default).
Result<PairTree, ParseFailure> parse_pairs(std::string_view query, EngineOptions options);
Result<PairTree, ParseFailure> parse_pairs(std::string_view query, Dialect dialect,
                                           EngineOptions options);

// "expected a", "expected a or b", "expected a, b, or c", with the core's rule names.
std::string expected_message(const std::vector<Rule>& expected);

// The message of a Cypher 5 failure at `position` of `query` with the expected rules (in rule
// order): their descriptions, each once, in that order ("expected a node pattern or ')'"); at an
// inequality written "!=", a hint to write "<>".
std::string cypher5_failure_message(std::string_view query, std::size_t position,
                                    const std::vector<Rule>& expected);

// The message for a Cypher 5 administration or schema command whose first words are `words`.
std::string admin_command_message(std::string_view words);

// The 1-based line and column of a byte position: a line feed, or a carriage return directly
// followed by a line feed, starts a new line; any other character adds one column.
std::pair<std::size_t, std::size_t> line_column(std::string_view query, std::size_t position);

// The six-line syntax-error text for a failure at `position` with the given message.
std::string syntax_error_text(std::string_view query, std::size_t position,
                              std::string_view message);

// The message of a failure caused by nesting deeper than the engine allows (more than 1000
// nested expressions, queries or FOREACH clauses, or more than the thread's stack holds).
std::string too_deep_message();

}  // namespace querywarden
