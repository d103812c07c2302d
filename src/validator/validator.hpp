// The validation driver: parses one query, runs the schema-aware checker over its tree and
// assembles the result (messages, diagnostics, validity and the corrected query), under the
// options a QueryWarden was built with. No Python.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics.hpp"
#include "parser/dialect.hpp"
#include "validator/read_only.hpp"
#include "schema/schema.hpp"

namespace querywarden {

class ParsedQuery;

class SemanticContext;
class Scope;

// A variable bound before the query starts (as `node` and `score` are in the fragment a
// vector-search retriever appends to its search), with the node labels or relationship types it
// is known by; none when unknown.
struct BoundVariable {
  std::string name;
  std::vector<std::string> labels;

  friend bool operator==(const BoundVariable&, const BoundVariable&) = default;
};

// How a QueryWarden checks queries, besides its schema.
struct WardenOptions {
  // Report a query that may write (E701, naming its first writing clause).
  bool read_only = false;
  // The variables every query starts with, in the order given.
  std::vector<BoundVariable> bound;
  // Entries added to the built-in read-only procedures (see ReadOnlyProcedures).
  std::vector<std::string> read_only_procedures;
  // The language queries are read in: the core dialect, or Cypher 5 as Neo4j 5.26 accepts it.
  Dialect dialect = Dialect::Core;

  friend bool operator==(const WardenOptions&, const WardenOptions&) = default;
};

// Why `options` cannot be used with `schema`, or nullopt when they can: a bound variable needs
// a non-empty name given once, and each of its labels must be a node label or relationship type
// of the schema; each read-only procedure entry must pass check_procedure_entry.
std::optional<std::string> check_options(const Schema& schema, const WardenOptions& options);

// The outcome of validating one query: its findings and, when every error has a suggestion,
// the corrected query. The message lists are derived from the findings.
struct ValidationResult {
  std::vector<ValidationDiagnostic> diagnostics;  // every finding, in recording order
  std::optional<std::string> fixed_query;         // present only when every error has a fix

  // True when no finding is an error (warnings do not count).
  bool is_valid() const;
  // The messages of every error (the syntax error, or the checker's errors), in order.
  std::vector<std::string> errors() const;
  // The message of the syntax error (E101) when parsing failed, or of E100 when there was no
  // query text to parse.
  std::vector<std::string> syntax_errors() const;
  // The messages of the checker's errors, in recording order.
  std::vector<std::string> semantic_errors() const;
  // The messages of the warnings, in recording order.
  std::vector<std::string> warnings() const;

  friend bool operator==(const ValidationResult&, const ValidationResult&) = default;
};

// The result for a value given in place of a query that is no query text (a batch's None or
// NaN cell): one error, E100, naming `what` ("None", "float nan", "bytes").
ValidationResult not_query_text(std::string_view what);

// Validates queries against one schema. Immutable after construction, so any number of
// threads may call `validate` on one instance at once.
class QueryWarden {
 public:
  // `options` should pass check_options; entries it would refuse only never match anything.
  explicit QueryWarden(Schema schema, WardenOptions options = {});
  ~QueryWarden();
  // Built once per schema and shared by every call; never copied.
  QueryWarden(const QueryWarden&) = delete;
  QueryWarden& operator=(const QueryWarden&) = delete;

  const Schema& schema() const { return schema_; }
  const WardenOptions& options() const { return options_; }

  // Never fails: problems with the query are reported inside the result.
  ValidationResult validate(std::string_view query) const;

 private:
  // The semantic findings of `query` (read-only mode aside), or nullopt when it does not parse.
  std::optional<std::vector<ValidationDiagnostic>> check(std::string_view query) const;
  // The semantic findings of a parsed query, in walk order.
  std::vector<ValidationDiagnostic> check(const ParsedQuery& parsed, std::string_view query) const;
  // The corrected query for `query` and its findings: their edits applied, then, while the result
  // has errors that are all fixable, their edits in turn (a fix may uncover an error behind it,
  // such as a misspelt property of a misspelt label), for a few rounds. nullopt unless the last
  // text checks without error.
  std::optional<std::string> checked_correction(
      std::string_view query, const std::vector<ValidationDiagnostic>& diagnostics) const;

  Schema schema_;
  WardenOptions options_;
  std::unique_ptr<const SemanticContext> context_;  // the checker's per-schema lookups
  std::unique_ptr<const Scope> bound_;              // options_.bound, as the checker starts
  ReadOnlyProcedures procedures_;                   // consulted when options_.read_only
};

}  // namespace querywarden
