// A range of a query text, as the parser, the checker and the corrected query point into it.
#pragma once

#include <cstdint>

namespace querywarden {

// A half-open range [begin, end) of positions in a text: byte offsets inside the core, character
// offsets where a result hands ranges to a caller (see ValidationDiagnostic::spans).
struct SourceSpan {
  std::uint32_t begin = 0;
  std::uint32_t end = 0;

  friend bool operator==(const SourceSpan&, const SourceSpan&) = default;
};

}  // namespace querywarden
