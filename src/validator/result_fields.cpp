/*
 * Describes the two records a validation produces, a single diagnostic and the whole result, as
 * constant tables of fields. Each field is a key, a rule for an absent value, and a function that
 * reads the value from the record. The tables are handed out in their declared order and also
 * drive a compact JSON writer. The JSON key order is worked out at compile time, and a
 * static_assert keeps the keys distinct and plain so they can be written unescaped. to_json writes
 * the result object, and its diagnostics field nests one object per diagnostic through the
 * diagnostic table.
 */
#include "validator/result_fields.hpp"

#include <array>
#include <utility>

#include "parser/ast.hpp"
#include "schema/schema.hpp"

namespace querywarden {
namespace {

// The text of a suggestion's part, or none.
template <std::string Suggestion::*Part>
FieldValue suggestion_text(const ValidationDiagnostic& d) {
  // The member pointer picks which of the suggestion's strings is read. Without a suggestion the
  // monostate comes back, and because these fields are Omitted the JSON drops the key. The view
  // refers into the diagnostic, which must outlive the value.
  if (!d.suggestion) return {};
  return std::string_view((*d.suggestion).*Part);
}

// A coordinate of a syntax error's position, or none.
template <std::size_t Position::*Part>
FieldValue position_part(const ValidationDiagnostic& d) {
  // The same pattern applies to the line or the column.
  if (!d.position) return {};
  return (*d.position).*Part;
}

using DiagnosticField = Field<ValidationDiagnostic>;
using ResultField = Field<ValidationResult>;

// This order is the one diagnostic_fields() hands out; JSON uses kDiagnosticJsonOrder instead.
constexpr DiagnosticField kDiagnosticFields[] = {
    {"code", WhenAbsent::Null,
     [](const ValidationDiagnostic& d) -> FieldValue { return code_text(d.code); }},
    {"code_name", WhenAbsent::Null,
     [](const ValidationDiagnostic& d) -> FieldValue { return code_name(d.code); }},
    {"severity", WhenAbsent::Null,
     [](const ValidationDiagnostic& d) -> FieldValue { return severity_text(d.severity); }},
    {"message", WhenAbsent::Null,
     [](const ValidationDiagnostic& d) -> FieldValue { return std::string_view(d.message); }},
    {"suggestion_original", WhenAbsent::Omitted, suggestion_text<&Suggestion::original>},
    {"suggestion_replacement", WhenAbsent::Omitted, suggestion_text<&Suggestion::replacement>},
    {"suggestion_description", WhenAbsent::Omitted, suggestion_text<&Suggestion::description>},
    {"position_line", WhenAbsent::Omitted, position_part<&Position::line>},
    {"position_col", WhenAbsent::Omitted, position_part<&Position::col>},
};

constexpr ResultField kResultFields[] = {
    {"is_valid", WhenAbsent::Null,
     [](const ValidationResult& r) -> FieldValue { return r.is_valid(); }},
    {"errors", WhenAbsent::Null,
     [](const ValidationResult& r) -> FieldValue { return r.errors(); }},
    {"syntax_errors", WhenAbsent::Null,
     [](const ValidationResult& r) -> FieldValue { return r.syntax_errors(); }},
    {"semantic_errors", WhenAbsent::Null,
     [](const ValidationResult& r) -> FieldValue { return r.semantic_errors(); }},
    {"warnings", WhenAbsent::Null,
     [](const ValidationResult& r) -> FieldValue { return r.warnings(); }},
    {"fixed_query", WhenAbsent::Null,
     [](const ValidationResult& r) -> FieldValue {
       // With no fixed query the value is the monostate, and since the field is Null the JSON
       // writes "fixed_query":null rather than dropping the key.
       if (!r.fixed_query) return {};
       return std::string_view(*r.fixed_query);
     }},
    {"diagnostics", WhenAbsent::Null,
     [](const ValidationResult& r) -> FieldValue {
       return std::span<const ValidationDiagnostic>(r.diagnostics);
     }},
};

// The positions of `fields` ordered by key, byte-wise: the order of a JSON object's keys.
template <class Record, std::size_t N>
constexpr std::array<std::size_t, N> by_key(const Field<Record> (&fields)[N]) {
  // An insertion sort over positions rather than over the fields themselves, which works in a
  // constant expression. For kResultFields, declared as is_valid, errors, syntax_errors,
  // semantic_errors, warnings, fixed_query, diagnostics, the result is {6, 1, 5, 0, 3, 2, 4}:
  // diagnostics, errors, fixed_query, is_valid, semantic_errors, syntax_errors, warnings.
  std::array<std::size_t, N> order{};
  for (std::size_t i = 0; i < N; ++i) order[i] = i;
  for (std::size_t i = 1; i < N; ++i) {
    for (std::size_t j = i; j > 0 && fields[order[j]].name < fields[order[j - 1]].name; --j) {
      std::swap(order[j], order[j - 1]);
    }
  }
  return order;
}

// Whether the keys are distinct and written with a-z and '_' alone (JSON needs no escape).
template <class Record, std::size_t N>
constexpr bool keys_are_plain(const Field<Record> (&fields)[N]) {
  const std::array<std::size_t, N> order = by_key(fields);
  for (std::size_t i = 1; i < N; ++i) {
    // In key order, distinct keys are strictly increasing, so a neighbour that is not less marks a
    // duplicate.
    if (!(fields[order[i - 1]].name < fields[order[i]].name)) return false;
  }
  for (const Field<Record>& field : fields) {
    for (char c : field.name) {
      if ((c < 'a' || c > 'z') && c != '_') return false;
    }
  }
  return true;
}

// A key with an upper-case letter, a digit or a repeat fails the build instead of needing escapes
// at run time.
static_assert(keys_are_plain(kDiagnosticFields) && keys_are_plain(kResultFields),
              "a record's keys are distinct plain names");

constexpr std::array kDiagnosticJsonOrder = by_key(kDiagnosticFields);
constexpr std::array kResultJsonOrder = by_key(kResultFields);

// Declared ahead because it and append_json_object call each other for the nested diagnostics.
void append_json_value(std::string& out, const FieldValue& value);

// `record` as a JSON object of `fields`, its keys in `order`.
template <class Record, std::size_t N>
void append_json_object(std::string& out, const Record& record,
                        const Field<Record> (&fields)[N],
                        const std::array<std::size_t, N>& order) {
  out += '{';
  // Tracks whether a comma is due, since omitted fields can skip any key, the first included.
  bool first = true;
  for (std::size_t index : order) {
    const Field<Record>& field = fields[index];
    const FieldValue value = field.value(record);
    // Only Omitted fields vanish when absent; Null fields write null.
    if (std::holds_alternative<std::monostate>(value) && field.absent == WhenAbsent::Omitted) {
      continue;
    }
    if (!first) out += ',';
    first = false;
    out += '"';
    out += field.name;  // a plain key: nothing to escape
    out += "\":";
    append_json_value(out, value);
  }
  out += '}';
}

void append_json_value(std::string& out, const FieldValue& value) {
  // Counts print in decimal, strings go through append_json_string for escaping, string lists
  // become arrays, and diagnostics become an array of objects keyed in kDiagnosticJsonOrder.
  std::visit(ast::Overloaded{
                 [&](std::monostate) { out += "null"; },
                 [&](bool flag) { out += flag ? "true" : "false"; },
                 [&](std::size_t count) { out += std::to_string(count); },
                 [&](std::string_view text) { append_json_string(out, text); },
                 [&](const std::vector<std::string>& texts) {
                   out += '[';
                   for (std::size_t i = 0; i < texts.size(); ++i) {
                     if (i > 0) out += ',';
                     append_json_string(out, texts[i]);
                   }
                   out += ']';
                 },
                 [&](std::span<const ValidationDiagnostic> diagnostics) {
                   out += '[';
                   for (std::size_t i = 0; i < diagnostics.size(); ++i) {
                     if (i > 0) out += ',';
                     append_json_object(out, diagnostics[i], kDiagnosticFields,
                                        kDiagnosticJsonOrder);
                   }
                   out += ']';
                 },
             },
             value);
}

}  // namespace

// Both tables are exposed in declared order, not in JSON key order.
std::span<const Field<ValidationDiagnostic>> diagnostic_fields() { return kDiagnosticFields; }
std::span<const Field<ValidationResult>> result_fields() { return kResultFields; }

std::string to_json(const ValidationResult& result) {
  // The output has no whitespace, and its keys appear in byte-wise order, starting with
  // "diagnostics".
  std::string out;
  append_json_object(out, result, kResultFields, kResultJsonOrder);
  return out;
}

}  // namespace querywarden
