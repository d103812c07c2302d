// The query languages the parser reads, and the rules of the language that differ between them
// (from dialect_rules.def). Which grammar and builder read a dialect is the parser's choice; every
// later stage tests the named rules it needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string_view>

namespace querywarden {

// Core: the compact Cypher subset the checker has always read. Cypher5: Cypher 5 queries as
// Neo4j 5.26 accepts them (administration and schema commands are recognised, not checked).
// Each enumerator is one value column of dialect_rules.def, in this order.
enum class Dialect : std::uint8_t { Core, Cypher5 };
inline constexpr std::size_t kDialectCount = 2;

// The language rules of one dialect: one field per row of dialect_rules.def, true where the rule
// holds. A few bytes, copied by value.
struct DialectRules {
#define QW_DIALECT_RULE(name, description, ...) bool name = false;
#include "parser/dialect_rules.def"
};

// One row of dialect_rules.def: the rule's name, its description and its value per dialect.
struct DialectRuleInfo {
  std::string_view name;
  std::string_view description;
  bool values[kDialectCount];
};

inline constexpr DialectRuleInfo kDialectRuleInfo[] = {
#define QW_DIALECT_RULE(name, description, ...) {#name, description, {__VA_ARGS__}},
#include "parser/dialect_rules.def"
};
inline constexpr std::size_t kDialectRuleCount = std::size(kDialectRuleInfo);

// The rules `dialect` follows.
constexpr DialectRules dialect_rules(Dialect dialect) {
  const auto column = static_cast<std::size_t>(dialect);
  DialectRules rules;
#define QW_DIALECT_RULE(name, description, ...) \
  rules.name = std::initializer_list<bool>{__VA_ARGS__}.begin()[column];
#include "parser/dialect_rules.def"
  return rules;
}

namespace detail {
// Every row has one value per dialect.
inline constexpr bool kDialectRuleColumnsComplete = true
#define QW_DIALECT_RULE(name, description, ...) \
  &&std::initializer_list<bool>{__VA_ARGS__}.size() == kDialectCount
#include "parser/dialect_rules.def"
    ;

// Every row is described, no two rows share a name or a description, and each rule tells some
// two dialects apart (a rule all dialects share is no difference).
constexpr bool dialect_rules_are_distinct() {
  for (std::size_t i = 0; i < kDialectRuleCount; ++i) {
    const DialectRuleInfo& info = kDialectRuleInfo[i];
    if (info.description.empty()) return false;
    bool differs = false;
    for (std::size_t d = 1; d < kDialectCount; ++d) differs |= info.values[d] != info.values[0];
    if (!differs) return false;
    for (std::size_t j = 0; j < i; ++j) {
      if (kDialectRuleInfo[j].name == info.name) return false;
      if (kDialectRuleInfo[j].description == info.description) return false;
    }
  }
  return true;
}
}  // namespace detail

static_assert(static_cast<std::size_t>(Dialect::Cypher5) + 1 == kDialectCount,
              "one value column per dialect");
static_assert(detail::kDialectRuleColumnsComplete, "every dialect rule has a value per dialect");
static_assert(detail::dialect_rules_are_distinct(),
              "dialect rules are described, distinct, and each tells dialects apart");

}  // namespace querywarden
