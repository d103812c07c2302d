// The grammar's rule identifiers, their printed names and their kinds, all generated from
// rules.def. Holds no grammar productions (see grammar.hpp).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace querywarden {

// Every grammar rule, numbered in the order syntax errors sort expected rules.
enum class Rule : std::uint8_t {
#define QW_RULE(name, kind) name,
#include "parser/rules.def"
};

// How a rule takes part in a parse: a normal rule leaves a pair and skips whitespace between
// its tokens; an atomic rule leaves a pair without children and skips nothing inside; a silent
// rule leaves nothing.
enum class RuleKind : std::uint8_t { Normal, Atomic, Silent };

inline constexpr std::size_t kRuleCount = 0
#define QW_RULE(name, kind) +1
#include "parser/rules.def"
    ;
static_assert(kRuleCount == 109, "the grammar has 109 rules");

namespace detail {
constexpr std::string_view printed_rule_name(std::string_view enumerator) {
  return enumerator.back() == '_' ? enumerator.substr(0, enumerator.size() - 1) : enumerator;
}
inline constexpr std::array<std::string_view, kRuleCount> kRuleNames = {
#define QW_RULE(name, kind) printed_rule_name(#name),
#include "parser/rules.def"
};
inline constexpr std::array<RuleKind, kRuleCount> kRuleKinds = {
#define QW_RULE(name, kind) RuleKind::kind,
#include "parser/rules.def"
};
}  // namespace detail

// The rule's name exactly as error texts print it ("node_pattern", "EOI").
constexpr std::string_view rule_name(Rule rule) {
  return detail::kRuleNames[static_cast<std::size_t>(rule)];
}

constexpr RuleKind rule_kind(Rule rule) {
  return detail::kRuleKinds[static_cast<std::size_t>(rule)];
}

static_assert(static_cast<std::size_t>(Rule::keyword) == 108);
static_assert(static_cast<std::size_t>(Rule::expression) == 54);
static_assert(rule_kind(Rule::WHITESPACE) == RuleKind::Silent);
static_assert(rule_kind(Rule::identifier) == RuleKind::Atomic);
static_assert(rule_name(Rule::namespace_) == "namespace");

}  // namespace querywarden
