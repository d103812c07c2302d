// The syntax-error text of a failed parse: the expected-rule message, line and column, and the
// six-line text. The engine's passes and options, which only tests and fuzzers choose, are in
// grammar_testing.hpp; the builder needs only parse_pairs (pair_tree.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error.hpp"
#include "parser/dialect.hpp"
#include "parser/pair_tree.hpp"
#include "parser/parse_failure.hpp"
#include "parser/rules.hpp"

namespace querywarden {

// "expected a", "expected a or b", "expected a, b, or c", with the core's rule names.
std::string expected_message(const std::vector<Rule>& expected);

// The message of a Cypher 5 failure at `position` of `query` with the expected rules (in rule
// order): their descriptions, each once, in that order ("expected a node pattern or ')'"); at an
// inequality written "!=", a hint to write "<>".
std::string cypher5_failure_message(std::string_view query, std::size_t position,
                                    const std::vector<Rule>& expected);

// The message for a Cypher 5 administration or schema command whose first words are `words`.
std::string admin_command_message(std::string_view words);

// The 1-based line and column of a byte position: a line feed, or a carriage return directly
// followed by a line feed, starts a new line; any other character adds one column.
std::pair<std::size_t, std::size_t> line_column(std::string_view query, std::size_t position);

// The six-line syntax-error text for a failure at `position` with the given message.
std::string syntax_error_text(std::string_view query, std::size_t position,
                              std::string_view message);

// `text` after the whitespace and comments the Cypher 5 grammar skips between tokens: its
// whitespace characters (ASCII and Unicode spaces and line separators), "//" comments up to a
// line break, closed "/* */" comments.
std::string_view skip_cypher5_ignored(std::string_view text);

// The message of a failure caused by nesting deeper than the engine allows (more than 1000
// nested expressions, queries or FOREACH clauses, or more than the thread's stack holds).
std::string too_deep_message();

}  // namespace querywarden
