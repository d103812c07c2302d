// The corrected query: edits that rename name tokens (labels, relationship types, property
// keys) located by the parser, applied as one list of replacements over byte spans. Strings,
// comments, variables and any other text are never touched.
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

// The edits that fix all errors of `diagnostics`, one per error in order: nullopt when there
// is no error, when an error has no suggestion, or when its code renames no name (see
// DiagnosticInfo::renames). Label and type suggestions lose their leading ':'.
std::optional<std::vector<NameEdit>> edits_for(std::span<const ValidationDiagnostic> diagnostics);

// How the corrected query writes a name: the one name writer's spelling (text/names.hpp), or
// nullopt when the name holds a backtick, which the core dialect cannot read inside a name.
std::optional<std::string> spell_name(std::string_view name);

// Applies `edits` to `query`: each token that an edit names is replaced as a whole by the
// spelled replacement. nullopt (no corrected query) when one token would receive two different
// replacements, when an edit matches no token (its error would stay), or when a replacement
// cannot be spelled. Tokens must not overlap; their order does not matter.
std::optional<std::string> apply_name_edits(std::string_view query,
                                            std::span<const NameToken> tokens,
                                            std::span<const NameEdit> edits);

// The corrected query for a query, its name tokens and its diagnostics, or nullopt (see above).
std::optional<std::string> corrected_query(std::string_view query,
                                           std::span<const NameToken> tokens,
                                           std::span<const ValidationDiagnostic> diagnostics);

}  // namespace querywarden
