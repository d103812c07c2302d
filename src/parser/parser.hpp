// The parse entry points: run the grammar over a query text and build its syntax tree.
// parse_document is the one entry the validator, the corrected query and query inspection share,
// in either dialect; parse and parse_with_detail give the core dialect's tree alone. All are pure
// and may run on many threads.
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "parser/ast.hpp"
#include "parser/dialect.hpp"
#include "parser/name_store.hpp"
#include "parser/parse_failure.hpp"

namespace querywarden {

// Everything later stages need from one run of the grammar and the builder over one text: the
// syntax tree of each statement, or why there are none. The grammar's pairs are the builders'
// alone and are gone when it is made. The core dialect reads exactly one statement; Cypher 5
// reads one or more, separated by semicolons, which the validator checks in turn, each from an
// empty scope. It borrows the query text, which must outlive it; moving it keeps everything
// valid.
class ParsedQuery {
 public:
  // True when the syntax trees were built.
  bool ok() const { return !statements_.empty(); }
  // The first statement's syntax tree; requires ok().
  const ast::CypherQuery& tree() const { return statements_.front(); }
  ast::CypherQuery& tree() { return statements_.front(); }
  // Every statement's syntax tree, in text order; requires ok().
  const std::vector<ast::CypherQuery>& statements() const { return statements_; }
  Dialect dialect() const { return dialect_; }
  // Why there is no tree: a syntax error (with its line, column and offset) or a build error
  // (message only); requires !ok().
  const ParseFailure& failure() const { return *failure_; }

 private:
  friend ParsedQuery parse_document(std::string_view query, Dialect dialect);

  std::vector<ast::CypherQuery> statements_;
  std::optional<ParseFailure> failure_;
  std::unique_ptr<NameStore> store_;  // decoded Cypher 5 names the trees view
  Dialect dialect_ = Dialect::Core;
};

// Parses the whole text in `dialect` (no trimming; the core dialect reads one statement) and
// builds its trees. A syntax error fails with the six-line error text and its position, a build
// error with "Parse error: " plus the builder's message and no position, an empty parse with
// "No parse result".
ParsedQuery parse_document(std::string_view query, Dialect dialect = Dialect::Core);

// The tree of parse_document, or its failure as a CypherError of the parse kind: a syntax error
// carries the six-line error text as its message, a build error the builder's message, an empty
// parse "No parse result". The tree borrows `query`.
Result<ast::CypherQuery, CypherError> parse(std::string_view query);

// As parse, but the failure is parse_document's.
Result<ast::CypherQuery, ParseFailure> parse_with_detail(std::string_view query);

}  // namespace querywarden
