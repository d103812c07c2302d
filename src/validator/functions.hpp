// The table of known Cypher functions (from functions.def) and its case-insensitive lookup.
// The checks that use it (arity, DISTINCT, aggregates) live in the semantic checker.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "parser/dialect.hpp"

namespace querywarden {

enum class FunctionKind : std::uint8_t { Scalar, Aggregate, NumericAggregate };

struct FunctionInfo {
  std::string_view name;  // lower case
  unsigned min_args;
  int max_args;  // -1: no upper limit
  FunctionKind kind;

  bool is_aggregate() const { return kind != FunctionKind::Scalar; }
  bool is_numeric_aggregate() const { return kind == FunctionKind::NumericAggregate; }
  std::optional<unsigned> max() const {
    return max_args < 0 ? std::nullopt : std::optional<unsigned>(static_cast<unsigned>(max_args));
  }
};

// The table entry whose name equals the full Unicode lower-case mapping of `written_name`, or
// nullptr. Every dialect knows the functions of functions.def, where a namespaced name
// (containing ".") never matches; under neo4j_functions also the other scalar functions Neo4j
// 5.26 has built in (functions_cypher5.def), `length` and `duration.between` among them.
const FunctionInfo* find_function(std::string_view written_name,
                                  DialectRules rules = dialect_rules(Dialect::Core));

}  // namespace querywarden
