// Building the corrected query from the edits of the findings.
#include "validator/fix.hpp"

#include <algorithm>
#include <vector>

namespace querywarden {

std::optional<std::string> corrected_query(std::string_view query,
                                           std::span<const ValidationDiagnostic> diagnostics,
                                           Dialect dialect) {
  // Points into each diagnostic's own edits, so `diagnostics` must stay alive until the text is
  // built.
  std::vector<const TextEdit*> edits;
  bool any_error = false;
  for (const ValidationDiagnostic& d : diagnostics) {
    if (d.severity != Severity::Error) continue;
    any_error = true;
    // One error without a usable change makes the whole query uncorrectable; nothing is fixed in
    // part.
    if (!d.suggestion || d.edits.empty()) return std::nullopt;
    // The core dialect cannot read a backtick inside a name back.
    if (dialect == Dialect::Core && diagnostic_info(d.code).renames &&
        d.suggestion->replacement.find('`') != std::string::npos) {
      return std::nullopt;
    }
    for (const TextEdit& edit : d.edits) {
      // Checked here so the substr calls below never start past the end of the query.
      if (edit.span.begin > edit.span.end || edit.span.end > query.size()) return std::nullopt;
      edits.push_back(&edit);
    }
  }
  if (!any_error) return std::nullopt;

  // Edits are applied left to right; sorting by begin, then end, keeps edits of the same range
  // adjacent.
  std::sort(edits.begin(), edits.end(), [](const TextEdit* a, const TextEdit* b) {
    return a->span.begin != b->span.begin ? a->span.begin < b->span.begin
                                          : a->span.end < b->span.end;
  });
  std::string out;
  out.reserve(query.size() + 16 * edits.size());
  std::size_t copied = 0;
  const TextEdit* previous = nullptr;
  for (const TextEdit* edit : edits) {
    if (previous != nullptr && *edit == *previous) continue;  // the same change asked for twice
    // Example: after [2,5) copied is 5, so [4,6) is refused; an insertion at [5,5) is still
    // accepted.
    if (edit->span.begin < copied) return std::nullopt;      // overlapping changes
    out.append(query.substr(copied, edit->span.begin - copied));
    out += edit->replacement;
    copied = edit->span.end;
    previous = edit;
  }
  out.append(query.substr(copied));
  return out;
}

}  // namespace querywarden
