// The failure value of a parse: what kind of failure it is, a message and, for syntax errors, the
// 1-based line and column and the byte offset.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

namespace querywarden {

// Why a text did not parse. Each kind has one message shape: a six-line syntax-error text with
// its line, column and offset (Syntax, TooDeep, AdministrationCommand, NumberOutOfRange); a
// message alone (TooLong, NoStatement); or a build error shown with its "Parse error: " prefix
// (TreeTooDeep, Build).
enum class ParseFailureKind {
  Syntax,                 // the grammar refused the text at the offset
  TooDeep,                // the text nests deeper than the grammar's nesting bound
  TooLong,                // the text is longer than 4 GiB
  AdministrationCommand,  // Cypher 5: an administration or schema command, which is not checked
  NumberOutOfRange,       // Cypher 5: an integer beyond 64 bits or a float beyond a double
  NoStatement,            // the grammar accepted the text, but it holds no statement
  TreeTooDeep,            // the syntax tree would pass the builder's depth bound (kMaxTreeDepth)
  Build,                  // the builder refused the text the grammar accepted
};

// A syntax error carries the six-line error text, its (line, column) and its byte offset in the
// query; a failure found after the grammar accepted the text carries only a message.
struct ParseFailure {
  ParseFailureKind kind;
  std::string message;
  std::optional<std::pair<std::size_t, std::size_t>> line_column;
  std::optional<std::size_t> offset;
};

}  // namespace querywarden
