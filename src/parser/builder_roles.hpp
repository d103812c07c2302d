// The rule of each role in the constructs both dialects build, per dialect, from
// builder_roles.def: BuildRoles<Dialect::Core>::kUnion is union_clause, and the Cypher 5 column
// gives c5_union. Internal to the builders.
#pragma once

#include <cstddef>
#include <initializer_list>

#include "parser/dialect.hpp"
#include "parser/rules.hpp"

namespace querywarden {

// The rule of no pair: the role of a part that a grammar leaves without a pair of its own.
inline constexpr Rule kNoRule = static_cast<Rule>(0xFFFF);

// Whether a grammar gives the part of role `rule` a pair of its own (where it does not, the
// builder reads the part from the text around it).
constexpr bool has_pair(Rule rule) { return rule != kNoRule; }

// The rules of dialect D's grammar, one constant per role: k<Role>.
template <Dialect D>
struct BuildRoles {
 private:
  using enum Rule;
  static constexpr Rule none = kNoRule;
  static constexpr auto kColumn = static_cast<std::size_t>(D);

 public:
#define QW_BUILD_ROLE(role, ...)                                                      \
  static_assert(std::initializer_list<Rule>{__VA_ARGS__}.size() == kDialectCount,    \
                "the role " #role " names one rule per dialect");                    \
  static constexpr Rule k##role = std::initializer_list<Rule>{__VA_ARGS__}.begin()[kColumn];
#include "parser/builder_roles.def"
};

}  // namespace querywarden
