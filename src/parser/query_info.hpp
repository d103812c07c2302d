// Query inspection without a schema: whether a query parses, and which labels, relationship
// types and property keys it mentions. No semantic check runs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "parser/dialect.hpp"

namespace querywarden {

// What inspecting one query text reports. The lists are sorted byte-wise and distinct.
struct QueryInfo {
  bool is_valid = false;
  std::vector<std::string> errors;  // the one parse error, when the query does not parse
  std::vector<std::string> labels_used;
  std::vector<std::string> rel_types_used;
  std::vector<std::string> properties_used;
};

// Parses `query` in `dialect` and collects the names it mentions: labels and relationship types
// of patterns, property keys of property lookups and of node property maps; in Cypher 5 also the
// names of label expressions and label predicates (a predicate's names are relationship types
// when its target is a relationship pattern's variable), map projection keys, and patterns in
// expressions, over every statement. Never fails: a query that does not parse gives is_valid
// false and the parse error (with its "Parse error: " prefix).
QueryInfo inspect_query(std::string_view query, Dialect dialect = Dialect::Core);

}  // namespace querywarden
