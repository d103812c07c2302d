// Building the corrected query from suggestions and the parser's name tokens.
#include "validator/fix.hpp"

#include <algorithm>

#include "text/names.hpp"

namespace querywarden {

std::optional<std::vector<NameEdit>> edits_for(std::span<const ValidationDiagnostic> diagnostics) {
  std::vector<NameEdit> edits;
  for (const ValidationDiagnostic& d : diagnostics) {
    if (d.severity != Severity::Error) continue;
    if (!d.suggestion) return std::nullopt;
    const std::optional<NameRole> role = diagnostic_info(d.code).renames;
    if (!role) return std::nullopt;
    std::string_view original = d.suggestion->original;
    std::string_view replacement = d.suggestion->replacement;
    if (*role != NameRole::PropertyKey) {
      // Label and type suggestions are written ":Name".
      if (!original.starts_with(':') || !replacement.starts_with(':')) return std::nullopt;
      original.remove_prefix(1);
      replacement.remove_prefix(1);
    }
    edits.push_back(NameEdit{*role, std::string(original), std::string(replacement)});
  }
  if (edits.empty()) return std::nullopt;
  return edits;
}

std::optional<std::string> spell_name(std::string_view name) {
  // The core dialect has no escape for a backtick inside a name, so such a name could not be read
  // back from the corrected query.
  if (name.find('`') != std::string_view::npos) return std::nullopt;
  return written_name(name);
}

std::optional<std::string> apply_name_edits(std::string_view query,
                                            std::span<const NameToken> tokens,
                                            std::span<const NameEdit> edits) {
  struct Replacement {
    std::size_t begin;
    std::size_t end;
    const NameEdit* edit;
  };
  std::vector<Replacement> replacements;
  std::vector<bool> used(edits.size(), false);
  for (const NameToken& token : tokens) {
    if (token.span.begin > token.span.end || token.span.end > query.size()) return std::nullopt;
    const NameEdit* chosen = nullptr;
    for (std::size_t i = 0; i < edits.size(); ++i) {
      const NameEdit& edit = edits[i];
      if (edit.role != token.role || edit.name != token.name) continue;
      if (chosen != nullptr && chosen->replacement != edit.replacement) return std::nullopt;
      chosen = &edit;
      used[i] = true;
    }
    if (chosen != nullptr) replacements.push_back({token.span.begin, token.span.end, chosen});
  }
  if (std::find(used.begin(), used.end(), false) != used.end()) return std::nullopt;

  std::sort(replacements.begin(), replacements.end(),
            [](const Replacement& a, const Replacement& b) { return a.begin < b.begin; });
  std::string out;
  out.reserve(query.size() + 16 * replacements.size());
  std::size_t copied = 0;
  for (const Replacement& r : replacements) {
    if (r.begin < copied) return std::nullopt;  // overlapping tokens: not a parser's output
    const std::optional<std::string> spelled = spell_name(r.edit->replacement);
    if (!spelled) return std::nullopt;
    out.append(query.substr(copied, r.begin - copied));
    out += *spelled;
    copied = r.end;
  }
  out.append(query.substr(copied));
  return out;
}

std::optional<std::string> corrected_query(std::string_view query,
                                           std::span<const NameToken> tokens,
                                           std::span<const ValidationDiagnostic> diagnostics) {
  const std::optional<std::vector<NameEdit>> edits = edits_for(diagnostics);
  if (!edits) return std::nullopt;
  return apply_name_edits(query, tokens, *edits);
}

}  // namespace querywarden
