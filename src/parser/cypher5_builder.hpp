// The Cypher 5 tree builder's operations, shared by its three units (statements and clauses,
// patterns, expressions); the builder is the DialectBuilder that the constructs both dialects
// share (builder_constructs.hpp) call back. Internal to the builder; the entry point is
// builder_cypher5.hpp. Every operation takes one pair of the named c5_ rule and returns the built
// value or the first build error met at any depth.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "parser/ast.hpp"
#include "parser/builder_constructs.hpp"
#include "parser/name_store.hpp"
#include "parser/pair_tree.hpp"

namespace querywarden::cypher5 {

class Builder {
 public:
  using Rules = BuildRoles<Dialect::Cypher5>;

  explicit Builder(NameStore& store) : store_(store) {}

  // The text after what the Cypher 5 grammar skips between tokens (skip_cypher5_ignored).
  static std::string_view skip(std::string_view text);

  // Names: the name a token spells (backticks removed, a doubled backtick read as one).
  ast::Name name(Pair pair);
  std::string_view name_text(std::string_view token);

  // Statements and clauses (builder_cypher5.cpp).
  Result<std::vector<ast::CypherQuery>> statements(Pair cypher);
  Result<ast::RegularQuery> regular_query(Pair regular_query);
  Result<ast::SingleQuery> single_query(Pair single_query);
  // A child of FOREACH after its list: the updating clause of a `c5_clause`, or nothing.
  Result<std::optional<ast::UpdatingClause>> foreach_body(Pair clause);
  // The variable and keys of a SET or REMOVE target (`c5_property_expression` or
  // `c5_dynamic_property_expression`) whose atom is a variable and whose operators are property
  // lookups (n.a.b); nothing for another target.
  Result<std::optional<ast::PropertyExpr>> property_chain(Pair target);
  // `c5_node_labels` or `c5_node_labels_is` of SET and REMOVE (see node_labels).
  Result<ast::LabelExpr> label_names(Pair node_labels) { return this->node_labels(node_labels); }
  // `c5_pattern` of MERGE (see pattern below).
  Result<ast::PatternPart> pattern_part(Pair pattern) { return this->pattern(pattern); }

  // Patterns (builder_cypher5_pattern.cpp).
  Result<ast::Pattern> pattern_list(Pair pattern_list);
  Result<ast::PatternPart> pattern(Pair pattern);
  // `c5_pattern_element`, `c5_shortest_path_pattern` or `c5_path_pattern`.
  Result<ast::PatternElement> pattern_element(Pair element);
  Result<ast::NodePattern> node_pattern(Pair node_pattern);
  Result<ast::RelationshipPattern> relationship_pattern(Pair relationship_pattern);
  // `c5_label_expression` or `c5_label_predicate`.
  Result<ast::LabelExpr> label_expression(Pair label_expression);
  // `c5_node_labels` or `c5_node_labels_is` (SET, REMOVE): the names and dynamic labels, all of
  // which the node gets (an And, or the one label).
  Result<ast::LabelExpr> node_labels(Pair node_labels);
  // A map literal or parameter of a pattern.
  Result<ast::MapOrParam> properties(Pair pair);

  // Expressions (builder_cypher5_expr.cpp).
  // Any rule of the expression chain, built `levels` levels below the node being built.
  Result<ast::Expr> expression(Pair pair, std::size_t levels = 1);
  // Any rule of the expression chain, built as the node at the current depth.
  Result<ast::Expr> in_place(Pair pair);
  Result<ast::Expr> atom(Pair atom);
  // The `c5_postfix_expression` under a sign, built in place.
  Result<ast::Expr> sign_operand(Pair pair) { return in_place(pair); }
  // Puts the postfix operator `op` that only Cypher 5 writes (a label predicate) over `tree`.
  std::optional<CypherError> postfix_operator(Pair op, ast::SourceSpan span, ast::Expr& tree);
  // `c5_shortest_path_pattern`: its path.
  Result<ast::PatternElement> shortest_path_element(Pair pair) { return pattern_element(pair); }
  Result<std::vector<ast::MapEntry>> map_literal(Pair map_literal);
  // `c5_where`: its expression.
  Result<Box<ast::Expr>> where(Pair where);

 private:
  Result<ast::Expr> atom_node(Pair atom);
  Result<ast::Expr> predicate(Pair predicate);
  Result<ast::Expr> case_expression(Pair case_expression);
  Result<ast::Expr> extended_case(Pair case_expression);
  Result<ast::Expr> map_projection(Pair projection);
  Result<ast::Expr> special_function(Pair call, std::string_view function);
  Result<ast::Expr> label_predicate(ast::Expr target, Pair predicate);

  Result<ast::PatternElement> chain(Pair owner);
  Result<ast::ParenthesizedPath> parenthesized_path(Pair path);
  Result<ast::LabelExpr> label_or(Pair label_or);
  Result<ast::LabelExpr> label_and(Pair label_and);
  Result<ast::LabelExpr> label_not(Pair label_not);
  // A name, a parenthesized expression, a dynamic label or %.
  Result<ast::LabelExpr> label_operand(Pair operand);
  Result<ast::LabelExpr> dynamic_label(Pair dynamic_label);

  NameStore& store_;
};
static_assert(DialectBuilder<Builder>);

}  // namespace querywarden::cypher5
