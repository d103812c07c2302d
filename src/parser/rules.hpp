// The grammars' rule identifiers, their printed names, their kinds and (for the Cypher 5 rules)
// the words syntax errors use for them, all generated from rules.def and cypher5_rules.def.
// Holds no grammar productions (see core_grammar.hpp and cypher5_grammar.hpp).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace querywarden {

// Every grammar rule: the core dialect's rules, numbered in the order its syntax errors sort
// expected rules, then the Cypher 5 rules (enumerators prefixed c5_), in the order its syntax
// errors list them.
enum class Rule : std::uint16_t {
#define QW_RULE(name, kind, nesting, memo) name,
#include "parser/rules.def"
#define QW_CYPHER5_RULE(name, kind, nesting, memo, description) name,
#include "parser/cypher5_rules.def"
};

// How a rule takes part in a parse: a normal rule leaves a pair and skips whitespace between
// its tokens; an atomic rule leaves a pair without children and skips nothing inside; a silent
// rule leaves nothing. A token rule is matched like a silent rule while pairs are built, and
// like an atomic rule without a pair while failures are tracked, so that syntax errors can name
// it (keywords and punctuation).
enum class RuleKind : std::uint8_t { Normal, Atomic, Silent, Token };

inline constexpr std::size_t kCoreRuleCount = 0
#define QW_RULE(name, kind, nesting, memo) +1
#include "parser/rules.def"
    ;
static_assert(kCoreRuleCount == 109, "the core grammar has 109 rules");

inline constexpr std::size_t kCypher5RuleCount = 0
#define QW_CYPHER5_RULE(name, kind, nesting, memo, description) +1
#include "parser/cypher5_rules.def"
    ;

inline constexpr std::size_t kRuleCount = kCoreRuleCount + kCypher5RuleCount;

// The consecutive rule identifiers one grammar uses.
struct RuleRange {
  std::size_t first;
  std::size_t count;
};
inline constexpr RuleRange kCoreRules{0, kCoreRuleCount};
inline constexpr RuleRange kCypher5Rules{kCoreRuleCount, kCypher5RuleCount};

namespace detail {
constexpr std::string_view printed_rule_name(std::string_view enumerator) {
  return enumerator.back() == '_' ? enumerator.substr(0, enumerator.size() - 1) : enumerator;
}
inline constexpr std::array<std::string_view, kRuleCount> kRuleNames = {
#define QW_RULE(name, kind, nesting, memo) printed_rule_name(#name),
#include "parser/rules.def"
#define QW_CYPHER5_RULE(name, kind, nesting, memo, description) #name,
#include "parser/cypher5_rules.def"
};
inline constexpr std::array<RuleKind, kRuleCount> kRuleKinds = {
#define QW_RULE(name, kind, nesting, memo) RuleKind::kind,
#include "parser/rules.def"
#define QW_CYPHER5_RULE(name, kind, nesting, memo, description) RuleKind::kind,
#include "parser/cypher5_rules.def"
};
enum class RuleNesting : std::uint8_t { Flat, Level };
inline constexpr std::array<bool, kRuleCount> kOpensLevel = {
#define QW_RULE(name, kind, nesting, memo) RuleNesting::nesting == RuleNesting::Level,
#include "parser/rules.def"
#define QW_CYPHER5_RULE(name, kind, nesting, memo, description) \
  RuleNesting::nesting == RuleNesting::Level,
#include "parser/cypher5_rules.def"
};
inline constexpr std::array<std::int8_t, kRuleCount> kMemoSlots = {
#define QW_RULE(name, kind, nesting, memo) memo,
#include "parser/rules.def"
#define QW_CYPHER5_RULE(name, kind, nesting, memo, description) memo,
#include "parser/cypher5_rules.def"
};
inline constexpr std::array<std::string_view, kCypher5RuleCount> kCypher5Descriptions = {
#define QW_CYPHER5_RULE(name, kind, nesting, memo, description) description,
#include "parser/cypher5_rules.def"
};
}  // namespace detail

// The rule's name exactly as error texts print it ("node_pattern", "EOI"); Cypher 5 rules keep
// their enumerator's spelling ("c5_node_pattern").
constexpr std::string_view rule_name(Rule rule) {
  return detail::kRuleNames[static_cast<std::size_t>(rule)];
}

constexpr RuleKind rule_kind(Rule rule) {
  return detail::kRuleKinds[static_cast<std::size_t>(rule)];
}

// The rules that open a nesting level: every recursive path of the grammar passes through one,
// so that counting them bounds the parse's depth (see the engine's kMaxNesting).
constexpr bool opens_level(Rule rule) { return detail::kOpensLevel[static_cast<std::size_t>(rule)]; }

// The rules whose results are remembered per start position (slot number below 8, or -1). These
// are the rules that ordered choices re-parse: an expression or atom after a failed bracket, slice
// or quantifier reading, and (core) clauses after a failed multi-part reading of a query. Slots 0
// and 1 are kept only when their evaluation was costly; a parse runs one grammar, so the two
// grammars may use the same slots.
constexpr int memo_slot(Rule rule) { return detail::kMemoSlots[static_cast<std::size_t>(rule)]; }

// True for the rules of the Cypher 5 grammar.
constexpr bool is_cypher5_rule(Rule rule) {
  return static_cast<std::size_t>(rule) >= kCoreRuleCount;
}

// What a Cypher 5 syntax error calls the rule ("a node pattern", "RETURN", "')'"); empty for
// the core's rules.
constexpr std::string_view rule_description(Rule rule) {
  return is_cypher5_rule(rule)
             ? detail::kCypher5Descriptions[static_cast<std::size_t>(rule) - kCoreRuleCount]
             : std::string_view();
}

namespace detail {
constexpr bool every_cypher5_rule_described() {
  for (std::string_view description : kCypher5Descriptions) {
    if (description.empty()) return false;
  }
  return true;
}
}  // namespace detail
static_assert(detail::every_cypher5_rule_described(), "syntax errors name every Cypher 5 rule");
static_assert(kRuleCount <= 0xFFFF);
static_assert(static_cast<std::size_t>(Rule::keyword) == 108);
static_assert(static_cast<std::size_t>(Rule::expression) == 54);
static_assert(rule_kind(Rule::WHITESPACE) == RuleKind::Silent);
static_assert(rule_kind(Rule::identifier) == RuleKind::Atomic);
static_assert(rule_name(Rule::namespace_) == "namespace");
static_assert(opens_level(Rule::expression) && opens_level(Rule::c5_type) &&
              !opens_level(Rule::atom));
static_assert(memo_slot(Rule::updating_clause) == 3 && memo_slot(Rule::c5_atom) == 1 &&
              memo_slot(Rule::match_clause) == -1);

}  // namespace querywarden
