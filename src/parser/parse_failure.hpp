// The failure value of a parse: a message and, for syntax errors, the 1-based line and column.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

namespace querywarden {

// A syntax error carries the six-line error text, its (line, column) and its byte offset in the
// query; a failure found after the grammar accepted the text carries only a message.
struct ParseFailure {
  std::string message;
  std::optional<std::pair<std::size_t, std::size_t>> line_column;
  std::optional<std::size_t> offset;
};

}  // namespace querywarden
