// Differential fuzzing of the grammar engines. The remembering, alternative-skipping engine and
// the plain engine must accept the same texts and build the same pair tree; the failure-tracking
// pass must accept exactly what the pair-building pass accepts, and both engines must locate a
// failure at the same position with the same expected rules. The default engine's building pass
// must leave the very same records with and without its shortcuts (the core's expression chain
// read in one loop). Every input is checked in both dialects.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "parser/grammar.hpp"
#include "parser/grammar_testing.hpp"
#include "parser/pair_tree.hpp"

namespace {

using querywarden::EngineOptions;
using querywarden::Pair;

// The plain engine re-parses what an ordered choice re-tries, so its time can grow exponentially
// with unclosed brackets ("RETURN a[a[a[..." takes seconds at 22 of them; mixed with CASE and
// literals, at 16). Such slowness is its nature, not a disagreement: its rule evaluations are
// bounded, and an input on which it gives up is compared only between the default engine's two
// passes. 200,000 evaluations take about 30 ms under the sanitizers.
constexpr std::size_t kMaxInput = 2048;
constexpr std::uint64_t kPlainWorkLimit = 200'000;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "engines disagree: %s\n", what);
  std::abort();
}

// Compares the trees reachable from two pairs: rule, span and children, recursively.
bool same_tree(Pair a, Pair b) {
  if (a.rule() != b.rule() || a.begin() != b.begin() || a.end() != b.end()) return false;
  if (a.child_count() != b.child_count()) return false;
  for (std::size_t i = 0; i < a.child_count(); ++i) {
    if (!same_tree(a.child(i), b.child(i))) return false;
  }
  return true;
}

void check(std::string_view text, querywarden::Dialect dialect) {
  const EngineOptions fast{.memoize = true};
  const EngineOptions plain{.memoize = false, .work_limit = kPlainWorkLimit};

  auto fast_tree = querywarden::build_pairs(text, dialect, fast);
  auto fast_failure = querywarden::locate_failure(text, dialect, fast);
  auto plain_tree = querywarden::build_pairs(text, dialect, plain);
  std::optional<querywarden::GrammarFailure> plain_failure;
  bool compare_plain = plain_tree || !plain_tree.error().gave_up;
  if (compare_plain) {
    plain_failure = querywarden::locate_failure(text, dialect, plain);
    compare_plain = !plain_failure || !plain_failure->gave_up;
  }
  if (compare_plain) {
    if (fast_tree.has_value() != plain_tree.has_value()) fail("acceptance of the building pass");
    if (fast_failure.has_value() != plain_failure.has_value()) fail("acceptance of tracking");
  }

  // The shortcut uses less stack than the rules it stands for, so a text refused for the stack
  // reserve in one way of building may be accepted in the other.
  const auto rule_by_rule = querywarden::build_pairs(
      text, dialect, EngineOptions{.memoize = true, .work_limit = 0, .shortcuts = false});
  const bool too_deep = (!fast_tree && fast_tree.error().too_deep) ||
                        (!rule_by_rule && rule_by_rule.error().too_deep);
  if (!too_deep) {
    if (fast_tree.has_value() != rule_by_rule.has_value()) fail("acceptance with shortcuts");
    if (fast_tree && !querywarden::same_records(*fast_tree, *rule_by_rule)) {
      fail("records built with shortcuts");
    }
  }

  if (fast_tree) {
    // A nesting bound can stop one pass and not the other only by the stack reserve, which
    // both passes share; otherwise building and tracking must agree.
    if (fast_failure && !fast_failure->too_deep) fail("tracking rejects a built text");
    if (compare_plain) {
      if (fast_tree->top_level_count() != plain_tree->top_level_count()) fail("top-level count");
      for (std::size_t i = 0; i < fast_tree->top_level_count(); ++i) {
        if (!same_tree(fast_tree->top_level(i), plain_tree->top_level(i))) fail("pair trees");
      }
    }
  } else {
    if (!fast_failure) fail("tracking accepts a text the building pass rejects");
    if (fast_tree.error().too_deep != fast_failure->too_deep) fail("nesting bound");
  }
  if (compare_plain && fast_failure && plain_failure && !(*fast_failure == *plain_failure)) {
    fail("failure position or expected rules");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check(text, querywarden::Dialect::Core);
  check(text, querywarden::Dialect::Cypher5);
  return 0;
}
