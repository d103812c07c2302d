// A range of a query text, as the parser, the checker and the corrected query point into it.
#pragma once

#include <cstdint>

namespace querywarden {

// A half-open range [begin, end) of byte offsets in a text. The core has no other kind of
// offset; a binding whose language counts characters converts at its edge.
struct SourceSpan {
  std::uint32_t begin = 0;
  std::uint32_t end = 0;

  friend bool operator==(const SourceSpan&, const SourceSpan&) = default;
};

}  // namespace querywarden
