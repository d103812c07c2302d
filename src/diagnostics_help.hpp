// The explanation of each diagnostic code (from diagnostics_help.def): what it means, a query
// that draws it, and how to fix it. Only the command line's `explain` reads it; no check does.
#pragma once

#include <cstddef>
#include <iterator>
#include <string_view>

#include "diagnostics.hpp"

namespace querywarden {

struct DiagnosticHelp {
  DiagnosticCode code;
  std::string_view summary;  // what the finding means, in a few sentences
  std::string_view example;  // a query drawing it from the bundled example schema
  std::string_view fix;      // how to remove it
};

inline constexpr DiagnosticHelp kDiagnosticHelp[] = {
#define QW_DIAGNOSTIC_HELP(name, summary, example, fix) \
  {DiagnosticCode::name, summary, example, fix},
#include "diagnostics_help.def"
};

namespace detail {
constexpr bool help_is_complete() {
  if (std::size(kDiagnosticHelp) != kDiagnosticCount) return false;
  for (std::size_t i = 0; i < kDiagnosticCount; ++i) {
    const DiagnosticHelp& help = kDiagnosticHelp[i];
    if (static_cast<std::size_t>(help.code) != i) return false;
    if (help.summary.empty() || help.example.empty() || help.fix.empty()) return false;
  }
  return true;
}
}  // namespace detail

static_assert(detail::help_is_complete(),
              "diagnostics_help.def has one complete row per code, in diagnostics.def's order");

// The explanation of `code`.
constexpr const DiagnosticHelp& diagnostic_help(DiagnosticCode code) {
  return kDiagnosticHelp[static_cast<std::size_t>(code)];
}

}  // namespace querywarden
