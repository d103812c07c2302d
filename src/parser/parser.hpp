// The parse entry points: run the grammar over a query text and build its syntax tree.
// parse_document is the one entry the validator, the corrected query and query inspection share;
// parse and parse_with_detail give the tree alone. All are pure and may run on many threads.
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "parser/ast.hpp"
#include "parser/pair_tree.hpp"
#include "parser/parse_failure.hpp"
#include "text/names.hpp"
#include "text/span.hpp"

namespace querywarden {

// A name token as the grammar matched it: its role, the name it spells (without the backticks
// of a backticked name) and its byte range in the query (backticks included).
struct NameToken {
  NameRole role;
  std::string_view name;
  SourceSpan span;

  friend bool operator==(const NameToken&, const NameToken&) = default;
};

// Everything later stages need from one run of the grammar and the builder over one statement:
// the grammar's pairs, the syntax tree or why there is none, and (on request) the name tokens. It
// borrows the query text, which must outlive it; moving it keeps everything valid.
class ParsedQuery {
 public:
  // True when the syntax tree was built.
  bool ok() const { return tree_.has_value(); }
  // The syntax tree; requires ok().
  const ast::CypherQuery& tree() const { return *tree_; }
  ast::CypherQuery& tree() { return *tree_; }
  // Why there is no tree: a syntax error (with its line, column and offset) or a build error
  // (message only); requires !ok().
  const ParseFailure& failure() const { return *failure_; }
  // True when the grammar accepted the text (the tree may still have failed to build).
  bool has_pairs() const { return pairs_ != nullptr; }
  // The grammar's pairs; requires has_pairs().
  const PairTree& pairs() const { return *pairs_; }
  // The label, relationship-type, property-key, variable and function-name tokens in text
  // order; empty when the grammar rejected the text. Read from the pairs on each call (only a
  // corrected query needs them, so a parse does not collect them up front).
  std::vector<NameToken> names() const;

 private:
  friend ParsedQuery parse_document(std::string_view query);

  std::unique_ptr<PairTree> pairs_;  // boxed: pairs refer to their tree by address
  std::optional<ast::CypherQuery> tree_;
  std::optional<ParseFailure> failure_;
};

// Parses the whole text (no trimming, no statement splitting) and builds its tree. A syntax
// error fails with the six-line error text and its position, a build error with "Parse error: "
// plus the builder's message and no position, an empty parse with "No parse result".
ParsedQuery parse_document(std::string_view query);

// The tree of parse_document, or its failure as a CypherError of the parse kind: a syntax error
// carries the six-line error text as its message, a build error the builder's message, an empty
// parse "No parse result". The tree borrows `query`.
Result<ast::CypherQuery, CypherError> parse(std::string_view query);

// As parse, but the failure is parse_document's.
Result<ast::CypherQuery, ParseFailure> parse_with_detail(std::string_view query);

}  // namespace querywarden
