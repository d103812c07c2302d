// The fields of a validation result and of its diagnostics as the result shows them outside the
// core: one ordered list of names and values per record, walked by the JSON writer here and by
// the binding's to_dict, so that both show the same keys with the same values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "validator/validator.hpp"

namespace querywarden {

// The value of one field: none, a flag, a count, a text, a list of texts, or a list of
// diagnostics (each shown by its own fields). Texts point into the record.
using FieldValue = std::variant<std::monostate, bool, std::size_t, std::string_view,
                                std::vector<std::string>, std::span<const ValidationDiagnostic>>;

// How a field without a value is shown in JSON: as null, or by leaving its key out. to_dict
// always has the key, with None.
enum class WhenAbsent : std::uint8_t { Null, Omitted };

// One field of a `Record`: its key, how JSON shows it without a value, and its value.
template <class Record>
struct Field {
  std::string_view name;
  WhenAbsent absent;
  FieldValue (*value)(const Record&);
};

// The fields in to_dict's order: code, code_name, severity, message, suggestion_original,
// suggestion_replacement, suggestion_description (none without a suggestion), position_line,
// position_col (none without a position).
std::span<const Field<ValidationDiagnostic>> diagnostic_fields();
// The fields in to_dict's order: is_valid, errors, syntax_errors, semantic_errors, warnings,
// fixed_query (none when absent), diagnostics.
std::span<const Field<ValidationResult>> result_fields();

// One line of JSON of the same fields, with the keys of every object in ascending byte order;
// a diagnostic leaves out the keys of its absent suggestion and position, and fixed_query is null
// when absent.
std::string to_json(const ValidationResult& result);

}  // namespace querywarden
