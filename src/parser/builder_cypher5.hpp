// The Cypher 5 tree builder: turns the pair tree of a successful Cypher 5 parse into the syntax
// trees of ast.hpp, one per statement. A construct the core dialect can also write gets the tree
// the core builder gives it, so that every later stage treats both dialects alike; what only
// Cypher 5 can write uses the variants and fields ast.hpp marks "Cypher 5".
//
// Some of Cypher 5's freedom maps onto the shared tree as follows:
// - Clauses may come in any order. A query's clauses are split into parts at each WITH (and at a
//   RETURN that is not the last clause, read as a WITH); inside a part, reading clauses go before
//   updating ones, as in the core tree. A standalone ORDER BY / SKIP / LIMIT is a WITH * with
//   them; USE, FINISH, hints, match modes and query options (EXPLAIN, PROFILE, CYPHER) leave no
//   node. INSERT is CREATE.
// - Label expressions are trees (ast::LabelExpr) as written, in node and relationship patterns,
//   label predicates and SET / REMOVE; `<-[]->` is the direction Both.
// - Patterns in expressions, pattern subqueries (COUNT { (a)-->(b) WHERE ... }) and quantified
//   relationships (-[:R]->{1,3}, read as the variable-length [:R*1..3]) use the shared shapes.
//
// The builder keeps no state between calls and may run on many threads at once. Like the core
// builder it refuses a tree deeper than kMaxTreeDepth (builder_support.hpp) with a parse error.
#pragma once

#include <vector>

#include "error.hpp"
#include "parser/ast.hpp"
#include "parser/name_store.hpp"
#include "parser/pair_tree.hpp"

namespace querywarden {

// `c5_cypher`: the statements of the text, in order (administration commands are refused before
// a tree is built). Names that need decoding are kept in `store`, which must outlive the trees.
Result<std::vector<ast::CypherQuery>> build_cypher5_statements(Pair cypher, NameStore& store);

}  // namespace querywarden
