// The validation driver: parses one query, runs the schema-aware checker over its tree and
// assembles the result (messages, diagnostics, validity and the corrected query). No Python.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics.hpp"
#include "schema/schema.hpp"

namespace querywarden {

class SemanticContext;

// The outcome of validating one query.
struct ValidationResult {
  std::vector<std::string> errors;           // syntax and semantic error messages together
  std::vector<std::string> syntax_errors;    // the one syntax error, when parsing failed
  std::vector<std::string> semantic_errors;  // the checker's errors, in recording order
  std::vector<std::string> warnings;         // the checker's warnings, in recording order
  std::vector<ValidationDiagnostic> diagnostics;  // every finding, in recording order
  std::optional<std::string> fixed_query;    // present only when every error has a fix
  bool is_valid = true;                      // true exactly when `errors` is empty

  friend bool operator==(const ValidationResult&, const ValidationResult&) = default;
};

// Validates queries against one schema. Immutable after construction, so any number of
// threads may call `validate` on one instance at once.
class QueryWarden {
 public:
  explicit QueryWarden(Schema schema);
  ~QueryWarden();
  // Built once per schema and shared by every call; never copied.
  QueryWarden(const QueryWarden&) = delete;
  QueryWarden& operator=(const QueryWarden&) = delete;

  const Schema& schema() const { return schema_; }

  // Never fails: problems with the query are reported inside the result.
  ValidationResult validate(std::string_view query) const;

 private:
  Schema schema_;
  std::unique_ptr<const SemanticContext> context_;  // the checker's per-schema lookups
};

}  // namespace querywarden
