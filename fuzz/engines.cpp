// Differential fuzzing of the grammar engines. The remembering, alternative-skipping engine and
// the plain engine must accept the same texts and build the same pair tree; the failure-tracking
// pass must accept exactly what the pair-building pass accepts, and both engines must locate a
// failure at the same position with the same expected rules.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "parser/grammar.hpp"
#include "parser/pair_tree.hpp"

namespace {

using querywarden::EngineOptions;
using querywarden::Pair;

// The plain engine re-parses what an ordered choice re-tries, so its time doubles with each
// unclosed opening bracket ("RETURN a[a[a[..." takes seconds at 22 of them); bigger inputs would
// only find slowness that is its nature, not a disagreement.
constexpr std::size_t kMaxInput = 2048;
constexpr std::size_t kMaxOpeners = 16;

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::size_t openers = 0;
  for (char c : text) openers += c == '(' || c == '[' || c == '{';
  if (openers > kMaxOpeners) return 0;
  const EngineOptions fast{true};
  const EngineOptions plain{false};

  auto fast_tree = querywarden::build_pairs(text, fast);
  auto plain_tree = querywarden::build_pairs(text, plain);
  if (fast_tree.has_value() != plain_tree.has_value()) fail("acceptance of the building pass");

  auto fast_failure = querywarden::locate_failure(text, fast);
  auto plain_failure = querywarden::locate_failure(text, plain);
  if (fast_failure.has_value() != plain_failure.has_value()) fail("acceptance of tracking");

  if (fast_tree) {
    // A nesting bound can stop one pass and not the other only by the stack reserve, which
    // both passes share; otherwise building and tracking must agree.
    if (fast_failure && !fast_failure->too_deep) fail("tracking rejects a built text");
    if (fast_tree->top_level_count() != plain_tree->top_level_count()) fail("top-level count");
    for (std::size_t i = 0; i < fast_tree->top_level_count(); ++i) {
      if (!same_tree(fast_tree->top_level(i), plain_tree->top_level(i))) fail("pair trees");
    }
  } else {
    if (!fast_failure) fail("tracking accepts a text the building pass rejects");
    if (fast_tree.error().too_deep != fast_failure->too_deep) fail("nesting bound");
  }
  if (fast_failure && plain_failure && !(*fast_failure == *plain_failure)) {
    fail("failure position or expected rules");
  }
  return 0;
}
