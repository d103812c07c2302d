// Running a grammar's two passes with either engine; shared by the translation units of the two
// dialects, so that each grammar is instantiated in its own unit. Internal to the parser library.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <type_traits>

#include "parser/engine.hpp"
#include "parser/grammar.hpp"
#include "parser/grammar_testing.hpp"

namespace querywarden::detail {

using peg::Ctx;
using peg::Mode;
using peg::State;

// A grammar: its start rule and the engine configurations over it. A grammar with shortcuts
// (hand-written bodies, see peg::shortcut) can also be built without them, for comparison.
template <class Top, class Skip, RuleRange Rules, bool Shortcuts = false>
struct Grammar {
  using top = Top;
  using FastBuild = Mode<false, true, true, Shortcuts, Skip, Rules>;
  using FastBuildWithoutShortcuts = Mode<false, true, true, false, Skip, Rules>;
  using PlainBuild = Mode<false, false, false, false, Skip, Rules>;
  using Tracking = Mode<true, true, false, false, Skip, Rules>;
  using PlainTracking = Mode<true, false, false, false, Skip, Rules>;
};

inline constexpr std::size_t kMaxQueryBytes = std::numeric_limits<std::uint32_t>::max() - 1;

// The failure of an aborted run: the nesting bound or, for the plain engine, the work limit.
template <class M>
GrammarFailure aborted_failure(const State<M>& state) {
  GrammarFailure failure;
  failure.too_deep = !state.gave_up();
  failure.gave_up = state.gave_up();
  failure.position = state.abort_position();
  return failure;
}

template <class M, class Top>
Result<PairTree, GrammarFailure> run_build(std::string_view query, std::uint64_t work_limit) {
  State<M> state(query, work_limit);
  if (Top::template match<Ctx::Normal>(state)) return state.take_tree(query);
  if (state.aborted()) return aborted_failure(state);
  return GrammarFailure{};
}

template <class M, class Top>
std::optional<GrammarFailure> run_tracking(std::string_view query, std::uint64_t work_limit) {
  State<M> state(query, work_limit);
  if (Top::template match<Ctx::Normal>(state)) return std::nullopt;
  if (state.aborted()) return aborted_failure(state);
  GrammarFailure failure;
  failure.position = state.furthest();
  failure.expected = state.take_expected();
  std::sort(failure.expected.begin(), failure.expected.end());
  failure.expected.erase(std::unique(failure.expected.begin(), failure.expected.end()),
                         failure.expected.end());
  return failure;
}

template <class G>
Result<PairTree, GrammarFailure> build_with(std::string_view query, EngineOptions options) {
  if (query.size() > kMaxQueryBytes) return GrammarFailure{};
  if (!options.memoize) {
    return run_build<typename G::PlainBuild, typename G::top>(query, options.work_limit);
  }
  if constexpr (!std::is_same_v<typename G::FastBuild, typename G::FastBuildWithoutShortcuts>) {
    if (!options.shortcuts) {
      return run_build<typename G::FastBuildWithoutShortcuts, typename G::top>(query, 0);
    }
  }
  return run_build<typename G::FastBuild, typename G::top>(query, 0);
}

template <class G>
std::optional<GrammarFailure> locate_with(std::string_view query, EngineOptions options) {
  if (query.size() > kMaxQueryBytes) return GrammarFailure{};
  return options.memoize
             ? run_tracking<typename G::Tracking, typename G::top>(query, 0)
             : run_tracking<typename G::PlainTracking, typename G::top>(query, options.work_limit);
}

// The Cypher 5 passes (grammar_cypher5.cpp).
Result<PairTree, GrammarFailure> build_cypher5_pairs(std::string_view query, EngineOptions options);
std::optional<GrammarFailure> locate_cypher5_failure(std::string_view query, EngineOptions options);

}  // namespace querywarden::detail
