// The corrected query: renames of the name tokens (labels, relationship types, property keys)
// the parser located, and direct edits of other findings, applied as one list of replacements
// over byte spans. Strings, comments and any text no edit names are never touched.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics.hpp"
#include "parser/parser.hpp"

namespace querywarden {

// Renames every token of `role` whose name (backticks removed) is `name` to `replacement`.
struct NameEdit {
  NameRole role;
  std::string name;
  std::string replacement;

  friend bool operator==(const NameEdit&, const NameEdit&) = default;
};

// What fixes every error of a result: renames of name tokens and direct edits.
struct Fixes {
  std::vector<NameEdit> renames;
  std::vector<TextEdit> edits;
};

// The fixes of all errors of `diagnostics`, in order: nullopt when there is no error, or when an
// error has no suggestion, or a suggestion that neither renames a name (see
// DiagnosticInfo::renames; label and type suggestions lose their leading ':') nor comes with
// edits.
std::optional<Fixes> fixes_for(std::span<const ValidationDiagnostic> diagnostics);

// How the corrected query writes a name: the one name writer's spelling (text/names.hpp), or
// nullopt when the name holds a backtick, which the core dialect cannot read inside a name.
std::optional<std::string> spell_name(std::string_view name);

// Applies `fixes` to `query`: each token that a rename names is replaced as a whole by the
// spelled replacement, and each edit's span by its text. nullopt (no corrected query) when one
// token would receive two different replacements, when a rename matches no token (its error
// would stay), when a replacement cannot be spelled, or when two changes overlap (identical
// edits count once).
std::optional<std::string> apply_fixes(std::string_view query, std::span<const NameToken> tokens,
                                       const Fixes& fixes);

// The corrected query for a query, its name tokens and its diagnostics, or nullopt (see above).
std::optional<std::string> corrected_query(std::string_view query,
                                           std::span<const NameToken> tokens,
                                           std::span<const ValidationDiagnostic> diagnostics);

}  // namespace querywarden
