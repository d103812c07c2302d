// The grammar's two passes and the engine's options, for the differential tests, fuzzers and
// benchmarks that compare them. Production code parses through parse_pairs (pair_tree.hpp) or
// parse_document (parser.hpp), which always use the default engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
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
// never applies it. `shortcuts = false` makes the default engine's building pass evaluate the
// grammar rule by rule where it would take a hand-written path (the core's expression chain);
// the two must build identical pair records.
struct EngineOptions {
  bool memoize = true;
  std::uint64_t work_limit = 0;
  bool shortcuts = true;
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

// True when two trees of the same text hold identical records (all of them, in order, with
// their spans, child spans, rules and implied levels), child lists and top-level pairs: built
// the same way, not just showing the same pairs.
bool same_records(const PairTree& a, const PairTree& b);

// The grammar entry with a choice of engine (parse_pairs uses the default).
Result<PairTree, ParseFailure> parse_pairs(std::string_view query, EngineOptions options);
Result<PairTree, ParseFailure> parse_pairs(std::string_view query, Dialect dialect,
                                           EngineOptions options);

}  // namespace querywarden
