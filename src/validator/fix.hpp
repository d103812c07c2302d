// The corrected query: edits that rename name tokens (labels, relationship types, property
// keys) located by the parser, applied as one list of replacements over byte spans. Strings,
// comments, variables and any other text are never touched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics.hpp"

namespace querywarden {

// The role a name token plays in the query.
enum class NameRole : std::uint8_t { Label, RelType, PropertyKey };

// A name token as the parser matched it: [begin, end) byte span in the query text, backticks
// included when the name is written in backticks.
struct NameToken {
  NameRole role;
  std::size_t begin;
  std::size_t end;
};

// Renames every token of `role` whose name (backticks removed) is `name` to `replacement`.
struct NameEdit {
  NameRole role;
  std::string name;
  std::string replacement;

  friend bool operator==(const NameEdit&, const NameEdit&) = default;
};

// The edits that fix all errors of `diagnostics`, one per error in order: nullopt when there
// is no error, when an error has no suggestion, or when a suggestion belongs to a code that
// does not rename a name token. Label and type suggestions lose their leading ':'.
std::optional<std::vector<NameEdit>> edits_for(std::span<const ValidationDiagnostic> diagnostics);

// How a name is written in a query: as is when it is a plain identifier that is not a reserved
// word, otherwise between backticks. nullopt when the name holds a backtick, which this dialect
// cannot write inside a name.
std::optional<std::string> spell_name(std::string_view name);

// Applies `edits` to `query`: each token that an edit names is replaced as a whole by the
// spelled replacement. nullopt (no corrected query) when one token would receive two different
// replacements, when an edit matches no token (its error would stay), or when a replacement
// cannot be spelled. Tokens must not overlap; their order does not matter.
std::optional<std::string> apply_name_edits(std::string_view query,
                                            std::span<const NameToken> tokens,
                                            std::span<const NameEdit> edits);

// Runs the grammar over `query` and returns its label, relationship-type and property-key
// tokens in text order; nullopt when the query does not parse.
std::optional<std::vector<NameToken>> collect_name_tokens(std::string_view query);

// The corrected query for a parsed query and its diagnostics, or nullopt (see above).
std::optional<std::string> corrected_query(std::string_view query,
                                           std::span<const ValidationDiagnostic> diagnostics);

}  // namespace querywarden
