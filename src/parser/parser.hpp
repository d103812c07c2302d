// The parse entry points: run the grammar over a query text and build its syntax tree. They
// differ only in how a failure is reported. Both are pure and may run on many threads at once.
#pragma once

#include <string_view>

#include "error.hpp"
#include "parser/ast.hpp"
#include "parser/parse_failure.hpp"

namespace querywarden {

// Parses the whole text (no trimming, no statement splitting) and builds its tree. Every failure
// is a CypherError of the parse kind: a syntax error carries the six-line error text as its
// message, a build error the builder's message, an empty parse "No parse result".
Result<ast::CypherQuery, CypherError> parse(std::string_view query);

// As parse, but a syntax error comes back unchanged with its line and column; a build error
// comes back without position with the message "Parse error: " plus the builder's message; an
// empty parse without position with the message "No parse result".
Result<ast::CypherQuery, ParseFailure> parse_with_detail(std::string_view query);

}  // namespace querywarden
