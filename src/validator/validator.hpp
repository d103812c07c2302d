// The validation driver: parses one query, runs the schema-aware checker over its tree and
// assembles the result (messages, diagnostics, validity and the corrected query). No Python.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics.hpp"
#include "parser/dialect.hpp"
#include "schema/schema.hpp"

namespace querywarden {

class SemanticContext;

// The outcome of validating one query: its findings and, when every error has a suggestion,
// the corrected query. The message lists are derived from the findings.
struct ValidationResult {
  std::vector<ValidationDiagnostic> diagnostics;  // every finding, in recording order
  std::optional<std::string> fixed_query;         // present only when every error has a fix

  // True when no finding is an error (warnings do not count).
  bool is_valid() const;
  // The messages of every error (the syntax error, or the checker's errors), in order.
  std::vector<std::string> errors() const;
  // The message of the syntax error (E101), when parsing failed.
  std::vector<std::string> syntax_errors() const;
  // The messages of the checker's errors, in recording order.
  std::vector<std::string> semantic_errors() const;
  // The messages of the warnings, in recording order.
  std::vector<std::string> warnings() const;

  friend bool operator==(const ValidationResult&, const ValidationResult&) = default;
};

// Validates queries against one schema. Immutable after construction, so any number of
// threads may call `validate` on one instance at once.
class QueryWarden {
 public:
  // Queries are read in `dialect`; the core dialect is the default.
  explicit QueryWarden(Schema schema, Dialect dialect = Dialect::Core);
  ~QueryWarden();
  // Built once per schema and shared by every call; never copied.
  QueryWarden(const QueryWarden&) = delete;
  QueryWarden& operator=(const QueryWarden&) = delete;

  const Schema& schema() const { return schema_; }
  Dialect dialect() const { return dialect_; }

  // Never fails: problems with the query are reported inside the result.
  ValidationResult validate(std::string_view query) const;

 private:
  Schema schema_;
  Dialect dialect_;
  std::unique_ptr<const SemanticContext> context_;  // the checker's per-schema lookups
};

}  // namespace querywarden
