// The building pass's body for the core grammar's `expression`: the precedence levels of the
// expression chain matched in one loop (precedence climbing) instead of one rule evaluation per
// level, leaving exactly the pairs the rules leave. Internal to the parser library.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>

#include "parser/core_grammar.hpp"
#include "parser/engine.hpp"
#include "parser/pair_tree.hpp"

namespace querywarden::core_grammar {

namespace chain {

using peg::Ctx;
using peg::First;

// The chain's levels, numbered as in kExpressionChain.
enum Level : int {
  kOr = 1,
  kXor,
  kAnd,
  kNot,
  kComparison,
  kAddSub,
  kMulDiv,
  kMod,
  kPower,
  kUnary,
  kPostfix,
  kAtom
};

using LevelRules = std::tuple<expression, or_expr, xor_expr, and_expr, not_expr, comparison_expr,
                              add_sub_expr, mul_div_expr, mod_expr, power_expr, unary_expr,
                              postfix_expr, atom>;
template <int L>
using level_rule = std::tuple_element_t<static_cast<std::size_t>(L), LevelRules>;

constexpr bool levels_follow_the_chain() {
  const Rule ids[] = {expression::id,   or_expr::id,     xor_expr::id,   and_expr::id,
                      not_expr::id,     comparison_expr::id, add_sub_expr::id, mul_div_expr::id,
                      mod_expr::id,     power_expr::id,  unary_expr::id, postfix_expr::id,
                      atom::id};
  for (std::size_t i = 0; i < kExpressionChain.size(); ++i) {
    if (ids[i] != kExpressionChain[i]) return false;
  }
  return true;
}
static_assert(levels_follow_the_chain());

// The parts of the levels' bodies, read from the grammar so that the loop below follows it.
// A binary level is `operand (operator operand)*`, the operand being the next level.
template <class Body>
struct binary_body : std::false_type {};
template <class Operand, class Operator>
struct binary_body<seq<Operand, star<seq<Operator, Operand>>>> : std::true_type {
  using operand = Operand;
  using op = Operator;
  using repetition = seq<Operator, Operand>;
};
template <int L>
using binary = binary_body<typename level_rule<L>::body>;

// `prefix next`: NOT* before a comparison, the optional minus before a postfix expression,
// and for the postfix level the atom and its operators (`atom postfix_op*`).
template <class Body>
struct pair_body : std::false_type {};
template <class A, class B>
struct pair_body<seq<A, B>> : std::true_type {
  using first = A;
  using second = B;
};
using not_parts = pair_body<not_expr::body>;
using unary_parts = pair_body<unary_expr::body>;
using postfix_parts = pair_body<postfix_expr::body>;

constexpr bool is_binary_level(int level) {
  return level != kNot && level >= kOr && level <= kPower;
}

template <int... L>
constexpr bool shapes_as_expected(std::integer_sequence<int, L...>) {
  return ((binary<L>::value == is_binary_level(L)) && ...);
}
static_assert(shapes_as_expected(std::integer_sequence<int, kOr, kXor, kAnd, kNot, kComparison,
                                                        kAddSub, kMulDiv, kMod, kPower>()));
static_assert(std::is_same_v<level_rule<0>::body, peg::shortcut<or_expr, expression_chain>>);
static_assert(not_parts::value && std::is_same_v<not_parts::second, comparison_expr>);
static_assert(unary_parts::value && std::is_same_v<unary_parts::second, postfix_expr>);
static_assert(postfix_parts::value && std::is_same_v<postfix_parts::first, atom>);

// A first-byte test as peg::may_start applies it: a nullable set admits every byte and the end.
struct Guard {
  First bytes;
  bool at_end = false;

  constexpr bool passes(int byte) const { return byte < 256 ? bytes.has(byte) : at_end; }
  static constexpr Guard of(const First& f) {
    if (f.nullable) return Guard{First::everything(), true};
    return Guard{f, false};
  }
  constexpr Guard meet(const Guard& other) const {
    Guard g = *this;
    for (std::size_t i = 0; i < g.bytes.bits.size(); ++i) g.bytes.bits[i] &= other.bytes.bits[i];
    g.at_end = at_end && other.at_end;
    return g;
  }
};

template <class E>
constexpr Guard guard_of() {
  return Guard::of(E::template first<peg::kFirstDepth>());
}

template <int... L>
constexpr std::array<Guard, kAtom + 1> level_guards(std::integer_sequence<int, L...>) {
  return {guard_of<level_rule<L>>()...};
}
// The test the rules apply before evaluating each level (an everything-admitting one for the
// levels not reached through a test).
inline constexpr std::array<Guard, kAtom + 1> kLevelGuards =
    level_guards(std::make_integer_sequence<int, kAtom + 1>());

// The tests a descent from level `from` passes at one position: levels [max(from, lo), hi].
constexpr Guard guards_between(int from, int lo, int hi) {
  Guard g = Guard::of(First::everything());
  for (int level = from > lo ? from : lo; level <= hi; ++level) {
    g = g.meet(kLevelGuards[static_cast<std::size_t>(level)]);
  }
  return g;
}
// A descent from `from` (operand of the level above it; kOr: the body of `expression`, which
// calls or_expr untested): the tests before the NOT prefix, before the minus and before the atom.
constexpr std::array<Guard, kUnary + 1> make_guards_to_not() {
  std::array<Guard, kUnary + 1> out{};
  for (int from = kOr; from <= kNot; ++from) out[from] = guards_between(from, kXor, kNot);
  return out;
}
constexpr std::array<Guard, kUnary + 1> make_guards_to_unary() {
  std::array<Guard, kUnary + 1> out{};
  for (int from = kOr; from <= kUnary; ++from) out[from] = guards_between(from, kComparison, kUnary);
  return out;
}
inline constexpr std::array<Guard, kUnary + 1> kGuardsToNot = make_guards_to_not();
inline constexpr std::array<Guard, kUnary + 1> kGuardsToUnary = make_guards_to_unary();
inline constexpr Guard kGuardToAtom = guards_between(kPostfix, kPostfix, kAtom);

// The binary level whose operator can start with each byte (0: none; index 256: the end).
template <int L>
constexpr First operator_first() {
  if constexpr (is_binary_level(L)) {
    return binary<L>::repetition::template first<peg::kFirstDepth>();
  } else {
    return First{};
  }
}
template <int... L>
constexpr std::array<First, kPower + 1> operator_firsts(std::integer_sequence<int, L...>) {
  return {operator_first<L>()...};
}
constexpr std::array<std::uint8_t, 257> make_operator_levels() {
  const std::array<First, kPower + 1> firsts =
      operator_firsts(std::make_integer_sequence<int, kPower + 1>());
  std::array<std::uint8_t, 257> out{};
  for (int byte = 0; byte < 256; ++byte) {
    for (int level = kOr; level <= kPower; ++level) {
      if (firsts[static_cast<std::size_t>(level)].has(byte)) {
        out[static_cast<std::size_t>(byte)] = static_cast<std::uint8_t>(level);
      }
    }
  }
  return out;
}
constexpr bool operators_start_apart() {
  const std::array<First, kPower + 1> firsts =
      operator_firsts(std::make_integer_sequence<int, kPower + 1>());
  for (int level = kOr; level <= kPower; ++level) {
    if (is_binary_level(level) && firsts[static_cast<std::size_t>(level)].nullable) return false;
  }
  for (int byte = 0; byte < 256; ++byte) {
    int owners = 0;
    for (const First& f : firsts) owners += f.has(byte) ? 1 : 0;
    if (owners > 1) return false;
  }
  return true;
}
// At most one level's operator can start at a byte, so after an operand only that level tries
// its operator; the levels below it end there.
static_assert(operators_start_apart());
inline constexpr std::array<std::uint8_t, 257> kOperatorLevel = make_operator_levels();

}  // namespace chain

// The loop. Levels 1 (or_expr) to 9 (power_expr) are open at once, each with the position and
// pending-pair count it started at and how many operators it has taken; an operand is read by a
// descent (NOT prefix, minus, atom, postfix operators), after which the levels below the one
// whose operator follows (there is at most one) end, as their rules would end there. Every step
// the rules take that can leave pairs, evaluate rules or move the position is taken in the same
// order: the operators' and atoms' rules are evaluated as rules; the levels' own evaluations
// leave nothing but their pairs (they open no nesting level and are not remembered).
struct expression_chain {
  struct Frame {
    std::uint32_t start;
    std::uint32_t mark;  // pairs pending when the level started
    std::uint32_t taken;  // operators taken (repetitions of `operator operand`)
  };

  template <class S>
  static bool match(S& s) {
    using namespace chain;
    Frame frames[kPower + 1];
    int from = kOr;
    int op_level = 0;  // the level whose operator precedes the operand being read (0: none)
    typename S::Mark op_mark{};
    std::uint32_t op_before = 0;  // where op_level's last operand ended
    for (;;) {
      if (!descend(s, frames, from)) {
        if (op_level == 0) return false;
        // The operand after op_level's operator failed: the repetition gives the text back,
        // and that level and those above it end.
        s.template rewind<Ctx::Normal>(op_mark);
        close_levels(s, frames, op_level, kOr, op_before, op_mark.pos);
        return true;
      }
      if (op_level != 0) ++frames[op_level].taken;
      const std::uint32_t end = s.pos;
      s.skip();
      const std::uint32_t after = s.pos;
      const int level = kOperatorLevel[static_cast<std::size_t>(s.peek())];
      const std::uint32_t below_end = close_levels(s, frames, kPower, level + 1, end, after);
      if (level == 0) return true;
      s.pos = after;
      op_mark = s.template mark<Ctx::Normal>();
      op_before = below_end;
      if (match_operator(s, level)) {
        s.skip();
        op_level = level;
        from = level + 1;
        continue;
      }
      s.template rewind<Ctx::Normal>(op_mark);
      close_levels(s, frames, level, kOr, below_end, after);
      return true;
    }
  }

 private:
  // Ends levels hi down to lo (binary levels whose next operator failed or cannot start at
  // `after`, the position after skipping from `end`, where the level below hi ended). A level
  // without operators taken ends after the skipped text, as its star gives back only what a
  // failed repetition read; one with operators ends where its last operand ended. Returns
  // where level lo ended (`end` when hi < lo).
  template <class S>
  [[gnu::always_inline]] static std::uint32_t close_levels(S& s, const Frame* frames, int hi,
                                                          int lo, std::uint32_t end,
                                                          std::uint32_t after) {
    int level = hi;
    while (level >= lo) {
      const Frame& f = frames[level];
      if (level != chain::kNot && f.taken == 0) end = after;
      s.pos = end;
      // The levels above that started with this one and end where it ends close with it.
      int count = 1;
      for (int up = level - 1; up >= lo; --up, ++count) {
        const Frame& g = frames[up];
        if (g.start != f.start || g.mark != f.mark) break;
        if (up != chain::kNot && g.taken == 0 && end != after) break;
      }
      s.close_chain_levels(level, count, f.start, f.mark);
      level -= count;
    }
    return end;
  }

  // Reads an operand of level `from` (2 to 10: after that level's operator; 1: the whole
  // expression) and opens the levels from `from` down; on success ends the unary and postfix
  // levels. On failure the caller rewinds (the rules would drop what was made since the
  // descent started, except remembered pairs, and return to its start).
  template <class S>
  static bool descend(S& s, Frame* frames, int from) {
    using namespace chain;
    if (from <= kNot) {
      if (!kGuardsToNot[static_cast<std::size_t>(from)].passes(s.peek())) return false;
      const Frame open{s.pos, s.pending_size(), 0};
      for (int level = from; level <= kNot; ++level) frames[level] = open;
      not_parts::first::template match<Ctx::Normal>(s);
      s.skip();
    }
    const int mid = from > kComparison ? from : kComparison;
    if (!kGuardsToUnary[static_cast<std::size_t>(mid)].passes(s.peek())) return false;
    const std::uint32_t unary_start = s.pos;
    const std::uint32_t mark = s.pending_size();
    for (int level = mid; level <= kPower; ++level) frames[level] = Frame{unary_start, mark, 0};
    unary_parts::first::template match<Ctx::Normal>(s);
    s.skip();
    if (!kGuardToAtom.passes(s.peek())) return false;
    const std::uint32_t postfix_start = s.pos;
    if (!atom::template match<Ctx::Normal>(s)) return false;
    s.skip();
    postfix_parts::second::template match<Ctx::Normal>(s);
    s.close_chain_levels(kPostfix, 1, postfix_start, mark);
    s.close_chain_levels(kUnary, 1, unary_start, mark);
    return true;
  }

  // Matches the operator of binary level `level` (first byte already known to fit).
  template <class S>
  static bool match_operator(S& s, int level) {
    using namespace chain;
    switch (level) {
      case kOr: return binary<kOr>::op::template match<Ctx::Normal>(s);
      case kXor: return binary<kXor>::op::template match<Ctx::Normal>(s);
      case kAnd: return binary<kAnd>::op::template match<Ctx::Normal>(s);
      case kComparison: return binary<kComparison>::op::template match<Ctx::Normal>(s);
      case kAddSub: return binary<kAddSub>::op::template match<Ctx::Normal>(s);
      case kMulDiv: return binary<kMulDiv>::op::template match<Ctx::Normal>(s);
      case kMod: return binary<kMod>::op::template match<Ctx::Normal>(s);
      default: return binary<kPower>::op::template match<Ctx::Normal>(s);
    }
  }
};

}  // namespace querywarden::core_grammar
