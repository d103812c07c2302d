// Diagnostic records of validation: severities, the closed code table (from diagnostics.def),
// subjects, spans and suggestions of findings, and message rendering checked at compile time
// against each code's template. The checks that emit diagnostics live in the validator; the
// Python classes in the bindings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "text/names.hpp"
#include "text/span.hpp"

namespace querywarden {

enum class Severity : std::uint8_t { Error = 0, Warning = 1 };

// One enumerator per row of diagnostics.def, in table order.
enum class DiagnosticCode : std::uint8_t {
#define QW_DIAGNOSTIC(name, code, severity, renames, message) name,
#include "diagnostics.def"
};

// The fixed texts, severity and suggestion role of one code.
struct DiagnosticInfo {
  std::string_view code;     // "E201"
  std::string_view name;     // "UnknownNodeLabel"
  Severity severity;
  // The role of the name a suggestion replaces; nullopt for codes without suggestions.
  std::optional<NameRole> renames;
  std::string_view message;  // the template, "{}" marking each argument
};

namespace detail {
inline constexpr std::optional<NameRole> kRenamesNone = std::nullopt;
inline constexpr std::optional<NameRole> kRenamesLabel = NameRole::Label;
inline constexpr std::optional<NameRole> kRenamesRelType = NameRole::RelType;
inline constexpr std::optional<NameRole> kRenamesPropertyKey = NameRole::PropertyKey;
}  // namespace detail

inline constexpr DiagnosticInfo kDiagnosticInfo[] = {
#define QW_DIAGNOSTIC(name, code, severity, renames, message) \
  {code, #name, Severity::severity, detail::kRenames##renames, message},
#include "diagnostics.def"
};
inline constexpr std::size_t kDiagnosticCount = std::size(kDiagnosticInfo);

constexpr const DiagnosticInfo& diagnostic_info(DiagnosticCode code) {
  return kDiagnosticInfo[static_cast<std::size_t>(code)];
}
constexpr std::string_view code_text(DiagnosticCode code) { return diagnostic_info(code).code; }
// The code whose short text is `text` ("E201"), or nullopt.
constexpr std::optional<DiagnosticCode> find_code(std::string_view text) {
  for (std::size_t i = 0; i < kDiagnosticCount; ++i) {
    if (kDiagnosticInfo[i].code == text) return static_cast<DiagnosticCode>(i);
  }
  return std::nullopt;
}
constexpr std::string_view code_name(DiagnosticCode code) { return diagnostic_info(code).name; }
constexpr Severity code_severity(DiagnosticCode code) { return diagnostic_info(code).severity; }
// "error" or "warning".
constexpr std::string_view severity_text(Severity severity) {
  return severity == Severity::Error ? "error" : "warning";
}

// Number of "{}" marks in a template.
constexpr std::size_t placeholder_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == '{' && text[i + 1] == '}') {
      ++count;
      ++i;
    }
  }
  return count;
}

namespace detail {
constexpr bool table_is_consistent() {
  for (const DiagnosticInfo& info : kDiagnosticInfo) {
    if (info.code.size() != 4) return false;
    if (info.code[0] == 'E' && info.severity != Severity::Error) return false;
    if (info.code[0] == 'W' && info.severity != Severity::Warning) return false;
    if (info.code[0] != 'E' && info.code[0] != 'W') return false;
    for (std::size_t i = 1; i < 4; ++i) {
      if (info.code[i] < '0' || info.code[i] > '9') return false;
    }
  }
  return true;
}
}  // namespace detail

// The hint a finding of a code that renames names of one role appends to its message.
struct RenameHint {
  NameRole role;
  std::string_view message;  // the template, one "{}" for the closest known name
};

inline constexpr RenameHint kRenameHints[] = {
#define QW_RENAME_HINT(role, hint) {NameRole::role, hint},
#include "diagnostics.def"
};

// The hint template of `role`, or the empty text when no code renames names of that role.
constexpr std::string_view rename_hint(NameRole role) {
  for (const RenameHint& hint : kRenameHints) {
    if (hint.role == role) return hint.message;
  }
  return {};
}

namespace detail {
// Every code that renames names has a hint with one "{}" for its role.
constexpr bool hints_are_complete() {
  for (const DiagnosticInfo& info : kDiagnosticInfo) {
    if (info.renames && placeholder_count(rename_hint(*info.renames)) != 1) return false;
  }
  return true;
}
}  // namespace detail

static_assert(kDiagnosticCount == 33, "the code table has 33 rows");
static_assert(detail::hints_are_complete(), "each renamed role has a hint with one {}");
static_assert(detail::table_is_consistent(), "E codes are errors, W codes are warnings");
static_assert(code_text(DiagnosticCode::WrongArity) == "E603" &&
                  static_cast<int>(DiagnosticCode::WrongArity) == 18,
              "E603 keeps its place after E614");

// A machine-applicable change: replace `original` by `replacement`.
struct Suggestion {
  std::string original;
  std::string replacement;
  std::string description;

  friend bool operator==(const Suggestion&, const Suggestion&) = default;
};

// A change to a query's text: the bytes of `span` replaced by `replacement`.
struct TextEdit {
  SourceSpan span;
  std::string replacement;

  friend bool operator==(const TextEdit&, const TextEdit&) = default;
};

// 1-based line and column of a syntax error.
struct Position {
  std::size_t line = 0;
  std::size_t col = 0;

  friend bool operator==(const Position&, const Position&) = default;
};

// What a finding is about: the role and the name (as the query spells it) of the name it
// concerns, and, for a property read through a variable, that variable. Findings about a
// query's shape have no role.
struct Subject {
  std::optional<NameRole> role;
  std::string name;
  std::string variable;

  friend bool operator==(const Subject&, const Subject&) = default;
};

struct ValidationDiagnostic {
  DiagnosticCode code = DiagnosticCode::ParseError;
  Severity severity = Severity::Error;
  std::string message;
  std::optional<Suggestion> suggestion;
  std::optional<Position> position;
  Subject subject;
  // The ranges of the query the finding concerns, in text order: the unknown name's token, the
  // relationship pattern, the variable; for a syntax error the character at the failure
  // position (an empty range at the end of the query); none when there is nothing to point at.
  // Byte offsets into the query, as everywhere in the core (the Python binding turns them into
  // code point offsets when it hands a result over).
  std::vector<SourceSpan> spans;
  // The edits (byte ranges of the query) that carry out the suggestion in the corrected query:
  // for a renamed name, its one token.
  std::vector<TextEdit> edits;

  friend bool operator==(const ValidationDiagnostic&, const ValidationDiagnostic&) = default;
};

// The suggestion of a code that renames names of `role` (see DiagnosticInfo::renames): for a
// label or relationship type X whose closest known name is Y, (":X", ":Y", "Replace :X with :Y");
// for a property key K whose closest known key is P, (K, P, "Replace property 'K' with 'P'").
Suggestion rename_suggestion(NameRole role, std::string_view unknown, std::string_view candidate);

namespace detail {
// One rendered argument: a text, or an integer written in decimal.
class RenderArg {
 public:
  template <class T>
    requires std::is_convertible_v<const T&, std::string_view>
  RenderArg(const T& text) : text_(text) {}  // NOLINT: implicit by design
  template <class T>
    requires std::is_integral_v<T>
  RenderArg(T number) : owned_(std::to_string(number)), text_(owned_) {}  // NOLINT
  RenderArg(const RenderArg&) = delete;
  RenderArg& operator=(const RenderArg&) = delete;

  std::string_view text() const { return text_; }

 private:
  std::string owned_;
  std::string_view text_;
};

// Fills the "{}" marks of `text` in order from `args` (sizes already checked).
std::string fill_template(std::string_view text, const RenderArg* const* args, std::size_t count);
}  // namespace detail

// The message of code C with its "{}" marks filled in order by `args` (texts or integers).
// Passing a different number of arguments than the template has marks does not compile.
template <DiagnosticCode C, class... A>
std::string render(A&&... args) {
  static_assert(sizeof...(A) == placeholder_count(diagnostic_info(C).message),
                "argument count differs from the message template's {} count");
  if constexpr (sizeof...(A) == 0) {
    return std::string(diagnostic_info(C).message);
  } else {
    const detail::RenderArg converted[] = {detail::RenderArg(args)...};
    const detail::RenderArg* pointers[sizeof...(A)];
    for (std::size_t i = 0; i < sizeof...(A); ++i) pointers[i] = &converted[i];
    return detail::fill_template(diagnostic_info(C).message, pointers, sizeof...(A));
  }
}

// The hint code C's message ends with when its finding knows the closest known name
// `candidate`: the hint row of the role C renames, its "{}" filled with the name. Does not
// compile for a code that renames no name.
template <DiagnosticCode C>
std::string render_hint(std::string_view candidate) {
  static_assert(diagnostic_info(C).renames.has_value(), "the code renames no name");
  const detail::RenderArg converted(candidate);
  const detail::RenderArg* pointer = &converted;
  return detail::fill_template(rename_hint(*diagnostic_info(C).renames), &pointer, 1);
}

}  // namespace querywarden
