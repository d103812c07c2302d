// The validation driver: parse, check, assemble.
#include "validator/validator.hpp"

#include <utility>
#include <variant>

#include "parser/parser.hpp"
#include "validator/fix.hpp"
#include "validator/semantic.hpp"

namespace querywarden {

QueryWarden::QueryWarden(Schema schema)
    : schema_(std::move(schema)), context_(std::make_unique<const SemanticContext>(schema_)) {}

QueryWarden::~QueryWarden() = default;

ValidationResult QueryWarden::validate(std::string_view query) const {
  ValidationResult result;
  Result<ast::CypherQuery, ParseFailure> parsed = parse_with_detail(query);
  if (!parsed) {
    // A syntax error stops here: one E101 and no semantic check.
    const ParseFailure& failure = parsed.error();
    ValidationDiagnostic diagnostic;
    diagnostic.code = DiagnosticCode::ParseError;
    diagnostic.severity = code_severity(DiagnosticCode::ParseError);
    diagnostic.message = render<DiagnosticCode::ParseError>(failure.message);
    if (failure.line_column) {
      diagnostic.position = Position{failure.line_column->first, failure.line_column->second};
    }
    result.errors.push_back(diagnostic.message);
    result.syntax_errors.push_back(diagnostic.message);
    result.diagnostics.push_back(std::move(diagnostic));
    result.is_valid = false;
    return result;
  }
  // A standalone procedure call is not examined.
  const auto* regular = std::get_if<ast::CypherQuery::Regular>(&parsed->node);
  if (regular == nullptr) return result;

  SemanticValidator checker(*context_);
  checker.validate_regular_query(*regular);
  result.errors = checker.errors;
  result.semantic_errors = std::move(checker.errors);
  result.warnings = std::move(checker.warnings);
  result.diagnostics = std::move(checker.diagnostics);
  result.is_valid = result.errors.empty();
  if (!result.is_valid) result.fixed_query = corrected_query(query, result.diagnostics);
  return result;
}

}  // namespace querywarden
