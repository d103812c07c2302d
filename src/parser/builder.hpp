// The tree builder: turns the pair tree of a successful parse into the syntax tree of ast.hpp.
// Every operation takes one pair of the named rule and returns the built value or the first
// build error met at any depth (a CypherError of the parse kind); no partial tree survives.
// A query whose tree would pass the depth bound (kMaxTreeDepth in builder_support.hpp) fails
// the same way, so that no recursive reader of a built tree can exhaust the stack.
// The builder keeps no state between calls and may run on many threads at once.
#pragma once

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "error.hpp"
#include "parser/ast.hpp"
#include "parser/pair_tree.hpp"

namespace querywarden {

// Whether a build error is the depth bound's (as opposed to a pair the builder cannot read).
bool is_depth_bound_error(const CypherError& error);

// Queries and clauses.

// `cypher`: the whole statement.
Result<ast::CypherQuery> build_query(Pair cypher);
// `regular_query`: the first single query and one entry per UNION.
Result<ast::RegularQuery> build_regular_query(Pair regular_query);
// `single_query`: a single-part or multi-part query.
Result<ast::SingleQuery> build_single_query(Pair single_query);
// `reading_clause`: MATCH, UNWIND, a procedure call or a CALL subquery.
Result<ast::ReadingClause> build_reading_clause(Pair reading_clause);
// `updating_clause`: CREATE, MERGE, SET, REMOVE, DELETE or FOREACH.
Result<ast::UpdatingClause> build_updating_clause(Pair updating_clause);

// `return_clause`.
Result<ast::ReturnClause> build_return_clause(Pair return_clause);

// `return_body`: the projection of RETURN or WITH, without DISTINCT (which the clause holds).
Result<ast::Projection> build_return_body(Pair return_body);
// `sort_item`.
Result<ast::SortItem> build_sort_item(Pair sort_item);
// `set_clause`: one item per `set_item` child.
Result<std::vector<ast::SetItem>> build_set_clause(Pair set_clause);

// Patterns.

Result<ast::Pattern> build_pattern(Pair pattern);
Result<ast::PatternPart> build_pattern_part(Pair pattern_part);
Result<ast::PatternElement> build_pattern_element(Pair pattern_element);
Result<ast::NodePattern> build_node_pattern(Pair node_pattern);
Result<ast::RelationshipPattern> build_relationship_pattern(Pair relationship_pattern);
// `node_labels` (of a node pattern, SET or REMOVE): the one label, or an And of them.
ast::LabelExpr build_node_labels(Pair node_labels);
Result<ast::MapOrParam> build_properties(Pair properties);

// Expressions.

// Any rule of the expression chain, from `expression` down to `atom`.
Result<ast::Expr> build_expression(Pair pair);
Result<ast::Expr> build_comparison_expr(Pair comparison_expr);
Result<ast::Expr> build_postfix_expr(Pair postfix_expr);
Result<ast::Expr> build_atom(Pair atom);
// `map_literal`: entries with unique keys, a later duplicate replacing the earlier value.
Result<std::vector<ast::MapEntry>> build_map_literal(Pair map_literal);
// `property_expression`: n.a.b as variable "n" and keys ["a", "b"].
Result<ast::PropertyExpr> build_property_expression(Pair property_expression);

}  // namespace querywarden
