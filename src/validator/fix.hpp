// The corrected query: the text edits of a result's findings (byte ranges of the query and their
// replacements), applied together. Strings, comments and any text no edit names are never touched.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "diagnostics.hpp"
#include "parser/dialect.hpp"

namespace querywarden {

// The corrected query for `query` and its findings, or nullopt: when there is no error, when an
// error has no suggestion or no edits, when a renamed name cannot be written in `dialect` (the
// core dialect has no escape for a backtick inside a name), or when two edits overlap (identical
// edits count once). Only the edits of the errors are applied.
std::optional<std::string> corrected_query(std::string_view query,
                                           std::span<const ValidationDiagnostic> diagnostics,
                                           Dialect dialect = Dialect::Core);

}  // namespace querywarden
