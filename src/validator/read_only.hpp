// The read-only decision: the procedures a read-only query may call (Neo4j's built-in procedures
// that change nothing, plus a caller's entries) and the search of a query's trees for the first
// clause that may write. Reading the tree only; the validator reports what it finds as E701.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "parser/ast.hpp"
#include "parser/dialect.hpp"
#include "text/span.hpp"

namespace querywarden {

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
  // Why a procedure call may write; Clause for other clauses.
  enum class Why : std::uint8_t {
    Clause,
    UnknownProcedure,  // neither in the catalogue (Cypher 5) nor on the read-only list
    WritingProcedure,  // Cypher 5: the catalogue says a call of it does not only read
    UncheckedWork,     // Cypher 5: runs Cypher given as a value, reaches files or URLs, or
                       // schedules work (see runs_unchecked_work)
  };
  Why why = Why::Clause;
  // Byte ranges of the clause's keywords, and for a call of the procedure's name.
  std::vector<SourceSpan> spans;
};

// The first clause of the statements' trees (of either dialect), in text order, that may write:
// CREATE, MERGE, SET, REMOVE, DELETE, FOREACH, or a call (in the query or standalone) of a
// procedure `allowed` does not hold; in Cypher 5 also INSERT, LOAD CSV and CALL { ... } IN
// TRANSACTIONS. Under the procedure_catalogue rule a procedure the catalogue knows is judged by
// it alone (`allowed` admits only procedures it does not know), and one that runs unchecked work
// never reads. Subqueries, in clauses and in expressions, are searched too. nullopt when the
// statements only read.
std::optional<WritingClause> find_writing_clause(std::span<const ast::CypherQuery> statements,
                                                 const ReadOnlyProcedures& allowed,
                                                 const DialectRules& rules = {});

}  // namespace querywarden
