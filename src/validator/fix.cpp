// Building the corrected query from suggestions and the parser's name tokens.
#include "validator/fix.hpp"

#include <algorithm>

#include "text/names.hpp"

namespace querywarden {

std::optional<Fixes> fixes_for(std::span<const ValidationDiagnostic> diagnostics) {
  Fixes fixes;
  bool any_error = false;
  for (const ValidationDiagnostic& d : diagnostics) {
    if (d.severity != Severity::Error) continue;
    any_error = true;
    if (!d.suggestion) return std::nullopt;
    const std::optional<NameRole> role = diagnostic_info(d.code).renames;
    if (!role) {
      if (d.edits.empty()) return std::nullopt;
      fixes.edits.insert(fixes.edits.end(), d.edits.begin(), d.edits.end());
      continue;
    }
    std::string_view original = d.suggestion->original;
    std::string_view replacement = d.suggestion->replacement;
    if (*role != NameRole::PropertyKey) {
      // Label and type suggestions are written ":Name".
      if (!original.starts_with(':') || !replacement.starts_with(':')) return std::nullopt;
      original.remove_prefix(1);
      replacement.remove_prefix(1);
    }
    fixes.renames.push_back(NameEdit{*role, std::string(original), std::string(replacement)});
  }
  if (!any_error) return std::nullopt;
  return fixes;
}

std::optional<std::string> spell_name(std::string_view name) {
  // The core dialect has no escape for a backtick inside a name, so such a name could not be read
  // back from the corrected query.
  if (name.find('`') != std::string_view::npos) return std::nullopt;
  return written_name(name);
}

std::optional<std::string> apply_fixes(std::string_view query, std::span<const NameToken> tokens,
                                       const Fixes& fixes) {
  struct Replacement {
    std::size_t begin;
    std::size_t end;
    std::string text;
  };
  std::vector<Replacement> replacements;
  std::vector<bool> used(fixes.renames.size(), false);
  for (const NameToken& token : tokens) {
    if (token.span.begin > token.span.end || token.span.end > query.size()) return std::nullopt;
    const NameEdit* chosen = nullptr;
    for (std::size_t i = 0; i < fixes.renames.size(); ++i) {
      const NameEdit& rename = fixes.renames[i];
      if (rename.role != token.role || rename.name != token.name) continue;
      if (chosen != nullptr && chosen->replacement != rename.replacement) return std::nullopt;
      chosen = &rename;
      used[i] = true;
    }
    if (chosen == nullptr) continue;
    std::optional<std::string> spelled = spell_name(chosen->replacement);
    if (!spelled) return std::nullopt;
    replacements.push_back({token.span.begin, token.span.end, std::move(*spelled)});
  }
  if (std::find(used.begin(), used.end(), false) != used.end()) return std::nullopt;
  for (const TextEdit& edit : fixes.edits) {
    if (edit.span.begin > edit.span.end || edit.span.end > query.size()) return std::nullopt;
    replacements.push_back({edit.span.begin, edit.span.end, edit.replacement});
  }

  std::sort(replacements.begin(), replacements.end(),
            [](const Replacement& a, const Replacement& b) {
              return a.begin != b.begin ? a.begin < b.begin : a.end < b.end;
            });
  std::string out;
  out.reserve(query.size() + 16 * replacements.size());
  std::size_t copied = 0;
  const Replacement* previous = nullptr;
  for (const Replacement& r : replacements) {
    if (previous != nullptr && r.begin == previous->begin && r.end == previous->end &&
        r.text == previous->text) {
      continue;  // the same change asked for twice
    }
    if (r.begin < copied) return std::nullopt;  // overlapping changes
    out.append(query.substr(copied, r.begin - copied));
    out += r.text;
    copied = r.end;
    previous = &r;
  }
  out.append(query.substr(copied));
  return out;
}

std::optional<std::string> corrected_query(std::string_view query,
                                           std::span<const NameToken> tokens,
                                           std::span<const ValidationDiagnostic> diagnostics) {
  const std::optional<Fixes> fixes = fixes_for(diagnostics);
  if (!fixes) return std::nullopt;
  return apply_fixes(query, tokens, *fixes);
}

}  // namespace querywarden
