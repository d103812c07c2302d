// The compact JSON text of a validation result, as ValidationResult.to_json() returns it.
#pragma once

#include <string>

#include "validator/validator.hpp"

namespace querywarden {

// One line of JSON with the keys of every object in ascending byte order: diagnostics (each with
// code, code_name, message, position_col and position_line when it has a position, severity, and
// the three suggestion texts when it has a suggestion), errors, fixed_query (null when absent),
// is_valid, semantic_errors, syntax_errors and warnings.
std::string to_json(const ValidationResult& result);

}  // namespace querywarden
