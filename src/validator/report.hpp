// The one way a finding is recorded. Its code's row of the diagnostics table gives the severity,
// the message template and whether a suggestion renames a name; the caller gives what the finding
// is about, where it is, and the template's arguments. A fix is the finding's text edits.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "diagnostics.hpp"
#include "text/span.hpp"

namespace querywarden {

// What a check knows of one finding besides its message arguments.
struct Finding {
  Subject subject;
  std::vector<SourceSpan> spans;           // byte ranges of the query, in text order
  // Closest known name, for codes that rename names: the suggestion, and an edit of the first
  // span (the name's token) that writes it.
  const std::string* candidate = nullptr;
  // For codes that rename no name: a suggestion and the edits that carry it out.
  std::optional<Suggestion> suggestion = std::nullopt;
  std::vector<TextEdit> edits = {};
};

// The findings of one validation, in recording order.
class Findings {
 public:
  // Records a finding of code C: its message is C's template filled with `args`; when C renames
  // names and `finding` has a candidate, it suggests replacing the subject's name with it.
  template <DiagnosticCode C, class... A>
  void report(Finding finding, A&&... args) {
    constexpr DiagnosticInfo info = diagnostic_info(C);
    ValidationDiagnostic diagnostic;
    diagnostic.code = C;
    diagnostic.severity = info.severity;
    diagnostic.message = render<C>(std::forward<A>(args)...);
    if constexpr (info.renames.has_value()) {
      if (finding.candidate != nullptr) {
        diagnostic.suggestion =
            rename_suggestion(*info.renames, finding.subject.name, *finding.candidate);
        // The rename touches the name this finding is about, at its first span, and no other.
        if (!finding.spans.empty()) {
          diagnostic.edits.push_back(
              TextEdit{finding.spans.front(), written_name(*finding.candidate)});
        }
      }
    } else {
      diagnostic.suggestion = std::move(finding.suggestion);
      diagnostic.edits = std::move(finding.edits);
    }
    diagnostic.subject = std::move(finding.subject);
    diagnostic.spans = std::move(finding.spans);
    list_.push_back(std::move(diagnostic));
  }

  const std::vector<ValidationDiagnostic>& list() const { return list_; }
  std::vector<ValidationDiagnostic> take() { return std::move(list_); }

 private:
  std::vector<ValidationDiagnostic> list_;
};

}  // namespace querywarden
