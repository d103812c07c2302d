/*
 * Builds the compact JSON text of a validation result by appending to one string, with every key
 * written in ascending byte order by hand. Diagnostics come first, then the result's own fields,
 * with each list of texts as an array.
 */
#include "validator/result_json.hpp"

#include <vector>

#include "schema/schema.hpp"

namespace querywarden {
namespace {

// Writes `[]` for an empty list; each later element is preceded by a comma.
void append_json_strings(std::string& out, const std::vector<std::string>& texts) {
  out += '[';
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += ',';
    append_json_string(out, texts[i]);
  }
  out += ']';
}

}  // namespace

// A new key must be placed at its sorted position; "diagnostics" leads because it sorts before
// "errors".
std::string to_json(const ValidationResult& r) {
  std::string out = "{\"diagnostics\":[";
  for (std::size_t i = 0; i < r.diagnostics.size(); ++i) {
    const ValidationDiagnostic& d = r.diagnostics[i];
    if (i > 0) out += ',';
    out += "{\"code\":";
    append_json_string(out, code_text(d.code));
    out += ",\"code_name\":";
    append_json_string(out, code_name(d.code));
    out += ",\"message\":";
    append_json_string(out, d.message);
    // A diagnostic without a position omits both keys; "position_col" is written before
    // "position_line" to keep byte order.
    if (d.position) {
      out += ",\"position_col\":";
      out += std::to_string(d.position->col);
      out += ",\"position_line\":";
      out += std::to_string(d.position->line);
    }
    out += ",\"severity\":";
    append_json_string(out, severity_text(d.severity));
    if (d.suggestion) {
      out += ",\"suggestion_description\":";
      append_json_string(out, d.suggestion->description);
      out += ",\"suggestion_original\":";
      append_json_string(out, d.suggestion->original);
      out += ",\"suggestion_replacement\":";
      append_json_string(out, d.suggestion->replacement);
    }
    out += '}';
  }
  out += "],\"errors\":";
  append_json_strings(out, r.errors());
  out += ",\"fixed_query\":";
  // Unlike position and suggestion, an absent fixed_query keeps its key, set to null.
  if (r.fixed_query) {
    append_json_string(out, *r.fixed_query);
  } else {
    out += "null";
  }
  out += ",\"is_valid\":";
  out += r.is_valid() ? "true" : "false";
  out += ",\"semantic_errors\":";
  append_json_strings(out, r.semantic_errors());
  out += ",\"syntax_errors\":";
  append_json_strings(out, r.syntax_errors());
  out += ",\"warnings\":";
  append_json_strings(out, r.warnings());
  out += '}';
  return out;
}

}  // namespace querywarden
