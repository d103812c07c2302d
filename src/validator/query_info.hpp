// Query inspection without a schema: whether a query parses, which labels, relationship types
// and property keys it mentions, and whether it only reads (see read_only.hpp). No semantic
// check runs.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "parser/dialect.hpp"
#include "validator/read_only.hpp"
#include "text/span.hpp"

namespace querywarden {

// What inspecting one query text reports. The lists are sorted byte-wise and distinct.
struct QueryInfo {
  bool is_valid = false;
  std::vector<std::string> errors;  // the one parse error, when the query does not parse
  std::vector<std::string> labels_used;
  std::vector<std::string> rel_types_used;
  std::vector<std::string> properties_used;
  // True when the query parses and has no clause that may write (see find_writing_clause).
  bool is_read_only = false;

  friend bool operator==(const QueryInfo&, const QueryInfo&) = default;
};

// Parses `query` in `dialect` and collects the names it mentions: labels and relationship types
// of patterns, property keys of property lookups and of node property maps; in Cypher 5 also the
// names of label expressions and label predicates (a predicate's names are relationship types
// when its target is a relationship pattern's variable), map projection keys, and patterns in
// expressions, over every statement. And whether it only reads, with `procedures` the calls it
// may make. Never fails: a query that does not parse gives is_valid (and is_read_only) false and
// the parse error (with its "Parse error: " prefix).
QueryInfo inspect_query(std::string_view query, const ReadOnlyProcedures& procedures = {},
                        Dialect dialect = Dialect::Core);

}  // namespace querywarden
