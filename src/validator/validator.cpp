// The validation driver: parse once, check, assemble.
#include "validator/validator.hpp"

#include <algorithm>
#include <iterator>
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

// Any severity other than Error counts as a non-error here. So warnings() collects every other
// severity, and is_valid ignores them.
bool is_error(const ValidationDiagnostic& d) { return d.severity == Severity::Error; }
// A query that could not be read: its syntax error, or no text at all.
bool is_syntax_error(const ValidationDiagnostic& d) {
  // semantic_errors keeps an error only when it has neither code. A result from not_query_text
  // therefore has one syntax error and no semantic ones.
  return d.code == DiagnosticCode::ParseError || d.code == DiagnosticCode::NotQueryText;
}

// The byte range of one character at `offset` (empty at the end of the text).
SourceSpan character_at(std::string_view query, std::size_t offset) {
  // The span starts at offset. When that is inside the text, it steps one byte and then past every
  // UTF-8 continuation byte (10xxxxxx), so a multibyte character is covered whole: for "é" (bytes
  // C3 A9) at offset 0 the span is [0, 2). An offset at or past the end gives the empty span
  // [offset, offset).
  std::size_t end = offset;
  if (end < query.size()) {
    ++end;
    while (end < query.size() && (static_cast<unsigned char>(query[end]) & 0xC0) == 0x80) ++end;
  }
  return SourceSpan{static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(end)};
}

// The tail of E701's message for a clause found for `why`.
std::string_view write_reason(WritingClause::Why why) {
  // The Clause case adds nothing, so the message ends with the clause's name. The procedure cases
  // append why that call was taken as a possible write.
  switch (why) {
    case WritingClause::Why::Clause: return "";
    case WritingClause::Why::UnknownProcedure: return ": the procedure is not known to be read-only";
    case WritingClause::Why::WritingProcedure:
      return ": Neo4j does not plan a call of the procedure as a read";
    case WritingClause::Why::UncheckedWork:
      return ": the procedure runs Cypher given as a value, reaches files or URLs, or schedules "
             "work";
  }
  return "";
}

}  // namespace

std::optional<std::vector<ValidationDiagnostic>> QueryWarden::check(
    std::string_view query) const {
  // The query is parsed under the warden's dialect. Returning nullopt on failure lets
  // checked_correction drop a corrected text that no longer parses.
  const ParsedQuery parsed = parse_document(query, options_.dialect);
  if (!parsed.ok()) return std::nullopt;
  return check(parsed, query);
}

std::vector<ValidationDiagnostic> QueryWarden::check(const ParsedQuery& parsed,
                                                     std::string_view query) const {
  // Each statement is checked in turn, from the starting scope; a standalone procedure call is
  // not examined further.
  SemanticValidator checker(*context_, query, dialect_rules(options_.dialect));
  // The starting scope is applied only when some variable was bound; without options.bound the
  // checker keeps its own initial scope.
  if (!bound_->empty()) checker.start_with(*bound_);
  for (const ast::CypherQuery& statement : parsed.statements()) {
    checker.validate_statement(statement);
  }
  // One checker is shared by every statement, so this returns the findings of all statements
  // together, in recording order.
  return checker.take_diagnostics();
}

std::optional<std::string> QueryWarden::checked_correction(
    std::string_view query, const std::vector<ValidationDiagnostic>& diagnostics) const {
  constexpr int kRounds = 3;
  const DialectRules rules = dialect_rules(options_.dialect);
  std::optional<std::string> fixed = corrected_query(query, diagnostics, rules);
  // Round r checks the r-th corrected text. With kRounds at 3, at most three fixes are made and
  // checked, and errors left after the third check give nullopt. The loop also ends as soon as
  // corrected_query gives nullopt.
  for (int round = 1; fixed; ++round) {
    // This re-check runs the schema checker only; validate's read-only scan is not repeated on the
    // corrected text.
    const std::optional<std::vector<ValidationDiagnostic>> found = check(*fixed);
    if (!found) return std::nullopt;
    if (std::none_of(found->begin(), found->end(), is_error)) return fixed;
    if (round == kRounds) return std::nullopt;
    fixed = corrected_query(*fixed, *found, rules);
  }
  return std::nullopt;
}

bool ValidationResult::is_valid() const {
  for (const ValidationDiagnostic& d : diagnostics) {
    if (is_error(d)) return false;
  }
  return true;
}

std::vector<std::string> ValidationResult::errors() const {
  return messages(diagnostics, is_error);
}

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

ValidationResult not_query_text(std::string_view what) {
  Findings findings;
  findings.report<DiagnosticCode::NotQueryText>(Finding{}, what);
  return ValidationResult{findings.take(), std::nullopt};
}

std::optional<std::string> check_options(const Schema& schema, const WardenOptions& options) {
  // These are views into options.bound's names, which outlive the loop. The first problem found is
  // returned, in the order the variables and their labels are listed.
  std::vector<std::string_view> seen;
  for (const BoundVariable& variable : options.bound) {
    if (variable.name.empty()) return "a bound variable needs a name";
    if (std::find(seen.begin(), seen.end(), variable.name) != seen.end()) {
      return "variable '" + variable.name + "' is bound twice";
    }
    seen.push_back(variable.name);
    for (const std::string& label : variable.labels) {
      if (schema.has_node_label(label) || schema.has_rel_type(label)) continue;
      return "bound variable '" + variable.name + "': '" + label +
             "' is neither a node label nor a relationship type of the schema";
    }
  }
  for (const std::string& entry : options.read_only_procedures) {
    if (auto problem = check_procedure_entry(entry)) return problem;
  }
  return std::nullopt;
}

// context_ is built from the member schema_, not the moved-from parameter. This works because
// members initialise in declaration order and schema_ is declared before context_.
QueryWarden::QueryWarden(Schema schema, WardenOptions options)
    : schema_(std::move(schema)),
      options_(std::move(options)),
      context_(std::make_unique<const SemanticContext>(schema_)),
      procedures_(options_.read_only_procedures) {
  auto bound = std::make_unique<Scope>();
  for (const BoundVariable& variable : options_.bound) {
    Scope::Names names;
    for (const std::string& label : variable.labels) {
      // Duplicate labels are dropped, keeping the first occurrence: {"A", "B", "A"} binds the
      // variable with {"A", "B"}.
      if (std::find(names.begin(), names.end(), label) == names.end()) names.push_back(label);
    }
    bound->bind(variable.name, std::move(names));
  }
  bound_ = std::move(bound);
}

QueryWarden::~QueryWarden() = default;

ValidationResult QueryWarden::validate(std::string_view query) const {
  ValidationResult result;
  const ParsedQuery parsed = parse_document(query, options_.dialect);
  if (!parsed.ok()) {
    // A syntax error stops here: one E101 and no semantic check.
    const ParseFailure& failure = parsed.failure();
    Findings findings;
    Finding finding;
    // A failure without an offset, such as the builder's depth bound, leaves the finding with no
    // span.
    if (failure.offset) finding.spans.push_back(character_at(query, *failure.offset));
    findings.report<DiagnosticCode::ParseError>(std::move(finding), failure.message);
    result.diagnostics = findings.take();
    if (failure.line_column) {
      // front() exists because exactly one finding was just reported. A failure at offset 9 of a
      // one-line text carries the pair (1, 10).
      result.diagnostics.front().position =
          Position{failure.line_column->first, failure.line_column->second};
    }
    return result;
  }
  // The read-only scan runs before the checker, so E701, when present, is the first diagnostic.
  if (options_.read_only) {
    if (std::optional<WritingClause> writing = find_writing_clause(
            parsed.statements(), procedures_, dialect_rules(options_.dialect))) {
      Findings findings;
      const std::string_view reason = write_reason(writing->why);
      findings.report<DiagnosticCode::WriteInReadOnly>(
          Finding{Subject{std::nullopt, writing->clause, {}}, std::move(writing->spans)},
          writing->clause, reason);
      result.diagnostics = findings.take();
    }
  }
  std::vector<ValidationDiagnostic> found = check(parsed, query);
  // With no E701 finding, the checker's findings are moved in whole; otherwise they are appended
  // after it.
  if (result.diagnostics.empty()) {
    result.diagnostics = std::move(found);
  } else {
    result.diagnostics.insert(result.diagnostics.end(), std::make_move_iterator(found.begin()),
                              std::make_move_iterator(found.end()));
  }
  // A correction is sought only when some error exists, and it starts from every diagnostic, E701
  // included.
  if (!result.is_valid()) result.fixed_query = checked_correction(query, result.diagnostics);
  return result;
}

}  // namespace querywarden
