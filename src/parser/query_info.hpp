// Query inspection without a schema: whether a query parses, which labels, relationship types
// and property keys it mentions, and whether it only reads (its first clause that may write, and
// the procedures a reading query may call). No semantic check runs.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "parser/dialect.hpp"
#include "parser/pair_tree.hpp"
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

// The procedures a read-only query may call: the built-in procedures of Neo4j 5.26 that change
// nothing (builtin()), plus the entries a caller adds. An entry is a procedure name, matched
// exactly and case-sensitively, or a namespace written "name.*", which admits every procedure
// whose name starts with "name.".
class ReadOnlyProcedures {
 public:
  // The built-in list alone.
  ReadOnlyProcedures() = default;
  // The built-in list plus `extra`, whose entries must pass check_procedure_entry.
  explicit ReadOnlyProcedures(std::span<const std::string> extra);

  // Whether the procedure `name` (dotted, without backticks) is on the list.
  bool contains(std::string_view name) const;

  // The built-in names, sorted byte-wise.
  static std::span<const std::string_view> builtin();

 private:
  std::vector<std::string> names_;       // the added names, sorted
  std::vector<std::string> namespaces_;  // the added namespaces, each with its trailing "."
};

// Why `entry` cannot be added to a ReadOnlyProcedures list, or nullopt when it can: an entry is
// dot-separated non-empty parts, of which only the last may be "*".
std::optional<std::string> check_procedure_entry(std::string_view entry);

// The first clause of a query, in text order, that may write.
struct WritingClause {
  // As messages name it: "CREATE", "MERGE", "SET", "REMOVE", "DELETE", "DETACH DELETE",
  // "FOREACH", "CALL " and the procedure's name as written; in Cypher 5 also "INSERT",
  // "NODETACH DELETE", "LOAD CSV" and "IN TRANSACTIONS".
  std::string clause;
  bool procedure = false;  // a call of a procedure that is not on the read-only list
  // Byte ranges of the clause's keywords, and for a call of the procedure's name.
  std::vector<SourceSpan> spans;
};

// The first clause of the parsed query `pairs` (of either dialect) that may write: CREATE,
// MERGE, SET, REMOVE, DELETE, FOREACH, or a call (in the query or standalone) of a procedure
// `allowed` does not hold; in Cypher 5 also INSERT, LOAD CSV and CALL { ... } IN TRANSACTIONS.
// Subqueries are searched too. nullopt when the query only reads.
std::optional<WritingClause> find_writing_clause(const PairTree& pairs,
                                                 const ReadOnlyProcedures& allowed);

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
