// Building the corrected query from suggestions and the parser's name tokens.
#include "validator/fix.hpp"

#include <algorithm>

#include "text/names.hpp"
#include "parser/pair_tree.hpp"

namespace querywarden {
namespace {

// The role whose tokens a code's suggestion renames, if it renames any.
std::optional<NameRole> role_of(DiagnosticCode code) {
  switch (code) {
    case DiagnosticCode::UnknownNodeLabel:
    case DiagnosticCode::UnknownNodeLabelInSet:
    case DiagnosticCode::UnknownNodeLabelInRemove:
      return NameRole::Label;
    case DiagnosticCode::UnknownRelType:
      return NameRole::RelType;
    case DiagnosticCode::UnknownNodeProperty:
    case DiagnosticCode::UnknownRelProperty:
    case DiagnosticCode::UnknownNodePropertyOnVar:
    case DiagnosticCode::UnknownRelPropertyOnVar:
      return NameRole::PropertyKey;
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<std::vector<NameEdit>> edits_for(std::span<const ValidationDiagnostic> diagnostics) {
  std::vector<NameEdit> edits;
  for (const ValidationDiagnostic& d : diagnostics) {
    if (d.severity != Severity::Error) continue;
    if (!d.suggestion) return std::nullopt;
    const std::optional<NameRole> role = role_of(d.code);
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
    if (token.begin > token.end || token.end > query.size()) return std::nullopt;
    const std::string_view name = token_name(query.substr(token.begin, token.end - token.begin));
    const NameEdit* chosen = nullptr;
    for (std::size_t i = 0; i < edits.size(); ++i) {
      const NameEdit& edit = edits[i];
      if (edit.role != token.role || edit.name != name) continue;
      if (chosen != nullptr && chosen->replacement != edit.replacement) return std::nullopt;
      chosen = &edit;
      used[i] = true;
    }
    if (chosen != nullptr) replacements.push_back({token.begin, token.end, chosen});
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

std::optional<std::vector<NameToken>> collect_name_tokens(std::string_view query) {
  Result<PairTree, ParseFailure> parsed = parse_pairs(query);
  if (!parsed) return std::nullopt;
  const PairTree& tree = *parsed;
  std::vector<NameToken> tokens;
  std::vector<Pair> pending;  // depth-first, children pushed in reverse to keep text order
  for (std::size_t i = tree.top_level_count(); i-- > 0;) pending.push_back(tree.top_level(i));
  while (!pending.empty()) {
    const Pair pair = pending.back();
    pending.pop_back();
    switch (pair.rule()) {
      case Rule::label_name:
        tokens.push_back({NameRole::Label, pair.begin(), pair.end()});
        continue;
      case Rule::rel_type_name:
        tokens.push_back({NameRole::RelType, pair.begin(), pair.end()});
        continue;
      case Rule::property_key_name:
        tokens.push_back({NameRole::PropertyKey, pair.begin(), pair.end()});
        continue;
      default:
        break;
    }
    for (std::size_t i = pair.child_count(); i-- > 0;) pending.push_back(pair.child(i));
  }
  return tokens;
}

std::optional<std::string> corrected_query(std::string_view query,
                                           std::span<const ValidationDiagnostic> diagnostics) {
  const std::optional<std::vector<NameEdit>> edits = edits_for(diagnostics);
  if (!edits) return std::nullopt;
  const std::optional<std::vector<NameToken>> tokens = collect_name_tokens(query);
  if (!tokens) return std::nullopt;
  return apply_name_edits(query, *tokens, *edits);
}

}  // namespace querywarden
