// The validation driver: parse once, check, assemble.
#include "validator/validator.hpp"

#include <utility>
#include <variant>

#include "parser/parser.hpp"
#include "validator/fix.hpp"
#include "validator/report.hpp"
#include "validator/semantic.hpp"

namespace querywarden {
namespace {

// The messages of the findings that `keep` selects, in order.
template <class Keep>
std::vector<std::string> messages(const std::vector<ValidationDiagnostic>& diagnostics,
                                  Keep keep) {
  std::vector<std::string> out;
  for (const ValidationDiagnostic& d : diagnostics) {
    if (keep(d)) out.push_back(d.message);
  }
  return out;
}

bool is_error(const ValidationDiagnostic& d) { return d.severity == Severity::Error; }
bool is_syntax_error(const ValidationDiagnostic& d) { return d.code == DiagnosticCode::ParseError; }

// The byte range of one character at `offset` (empty at the end of the text).
SourceSpan character_at(std::string_view query, std::size_t offset) {
  std::size_t end = offset;
  if (end < query.size()) {
    ++end;
    while (end < query.size() && (static_cast<unsigned char>(query[end]) & 0xC0) == 0x80) ++end;
  }
  return SourceSpan{static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(end)};
}

// Turns the byte ranges of `diagnostics` into character (code point) offsets of `query`.
void to_character_offsets(std::string_view query, std::vector<ValidationDiagnostic>& diagnostics) {
  bool ascii = true;
  for (char c : query) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) return;
  // characters[b]: the number of characters before byte b (a byte inside a character counts
  // as that character's start).
  std::vector<std::uint32_t> characters(query.size() + 1);
  std::uint32_t count = 0;
  for (std::size_t b = 0; b < query.size(); ++b) {
    const bool continuation = (static_cast<unsigned char>(query[b]) & 0xC0) == 0x80;
    characters[b] = continuation && count > 0 ? count - 1 : count;
    if (!continuation) ++count;
  }
  characters[query.size()] = count;
  for (ValidationDiagnostic& d : diagnostics) {
    for (SourceSpan& span : d.spans) {
      span.begin = characters[std::min<std::size_t>(span.begin, query.size())];
      span.end = characters[std::min<std::size_t>(span.end, query.size())];
    }
  }
}

}  // namespace

bool ValidationResult::is_valid() const {
  for (const ValidationDiagnostic& d : diagnostics) {
    if (is_error(d)) return false;
  }
  return true;
}

std::vector<std::string> ValidationResult::errors() const { return messages(diagnostics, is_error); }

std::vector<std::string> ValidationResult::syntax_errors() const {
  return messages(diagnostics, is_syntax_error);
}

std::vector<std::string> ValidationResult::semantic_errors() const {
  return messages(diagnostics,
                  [](const ValidationDiagnostic& d) { return is_error(d) && !is_syntax_error(d); });
}

std::vector<std::string> ValidationResult::warnings() const {
  return messages(diagnostics, [](const ValidationDiagnostic& d) { return !is_error(d); });
}

QueryWarden::QueryWarden(Schema schema, Dialect dialect)
    : schema_(std::move(schema)),
      dialect_(dialect),
      context_(std::make_unique<const SemanticContext>(schema_)) {}

QueryWarden::~QueryWarden() = default;

ValidationResult QueryWarden::validate(std::string_view query) const {
  ValidationResult result;
  const ParsedQuery parsed = parse_document(query, dialect_);
  if (!parsed.ok()) {
    // A syntax error stops here: one E101 and no semantic check.
    const ParseFailure& failure = parsed.failure();
    Findings findings;
    Finding finding;
    if (failure.offset) finding.spans.push_back(character_at(query, *failure.offset));
    findings.report<DiagnosticCode::ParseError>(std::move(finding), failure.message);
    result.diagnostics = findings.take();
    if (failure.line_column) {
      result.diagnostics.front().position =
          Position{failure.line_column->first, failure.line_column->second};
    }
    to_character_offsets(query, result.diagnostics);
    return result;
  }
  // Each statement is checked in turn, from an empty scope; a standalone procedure call is not
  // examined.
  SemanticValidator checker(*context_, query);
  for (const ast::CypherQuery& statement : parsed.statements()) checker.validate_statement(statement);
  result.diagnostics = checker.take_diagnostics();
  if (!result.is_valid()) {
    result.fixed_query = corrected_query(query, parsed.names(), result.diagnostics, dialect_);
  }
  to_character_offsets(query, result.diagnostics);
  return result;
}

}  // namespace querywarden
