// The core tree builder as the object the shared constructs (builder_constructs.hpp) call back:
// the core grammar's roles, and its builders of what that grammar shapes its own way. Internal
// to the builder; the entry point is builder.hpp.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "error.hpp"
#include "parser/ast.hpp"
#include "parser/builder.hpp"
#include "parser/builder_constructs.hpp"
#include "parser/builder_roles.hpp"
#include "parser/builder_support.hpp"
#include "parser/pair_tree.hpp"
#include "text/names.hpp"

namespace querywarden::core {

// Stateless: the operations are builder.hpp's and the few below.
class Builder {
 public:
  using Rules = BuildRoles<Dialect::Core>;

  static std::string_view skip(std::string_view text) {
    return builder_support::skip_ignored(text);
  }

  // Names: a token without the backticks of a backticked name (which holds no backtick).
  ast::Name name(Pair pair) const { return builder_support::name_of(pair); }
  std::string_view name_text(std::string_view token) const { return token_name(token); }

  // Expressions (builder_expr.cpp).
  Result<ast::Expr> expression(Pair pair, std::size_t levels = 1) const {
    return build_expression_at(pair, levels);
  }
  // Any rule of the expression chain, built as the node at the current depth.
  Result<ast::Expr> in_place(Pair pair) const;
  Result<ast::Expr> atom(Pair pair) const { return build_atom(pair); }
  // The `postfix_expr` under a sign.
  Result<ast::Expr> sign_operand(Pair pair) const { return build_postfix_expr(pair); }
  // Puts the postfix operator `op` that only the core grammar writes (IS [NOT] NULL) over
  // `tree`, its node spanning `span`.
  std::optional<CypherError> postfix_operator(Pair op, ast::SourceSpan span,
                                              ast::Expr& tree) const;
  // A `where_clause`: its expression.
  Result<Box<ast::Expr>> where(Pair where) const {
    auto child = builder_support::first_child(where);
    if (!child) return builder_support::build_error("Empty WHERE");
    auto expr = build_expression(*child);
    if (!expr) return std::move(expr).error();
    return Box<ast::Expr>(std::move(*expr));
  }
  Result<ast::RegularQuery> regular_query(Pair pair) const { return build_regular_query(pair); }
  Result<ast::SingleQuery> single_query(Pair pair) const { return build_single_query(pair); }
  Result<ast::Pattern> pattern_list(Pair pair) const { return build_pattern(pair); }
  Result<ast::PatternPart> pattern_part(Pair pair) const { return build_pattern_part(pair); }
  Result<ast::PatternElement> pattern_element(Pair pair) const {
    return build_pattern_element(pair);
  }
  Result<ast::PatternElement> shortest_path_element(Pair pair) const {
    return build_shortest_path_element(pair);
  }

  // `property_expression`: always a variable's property chain.
  Result<std::optional<ast::PropertyExpr>> property_chain(Pair pair) const {
    auto property = build_property_expression(pair);
    if (!property) return std::move(property).error();
    return std::optional<ast::PropertyExpr>(std::move(*property));
  }
  // `node_labels` of SET and REMOVE: the one label, or an And of them.
  Result<ast::LabelExpr> label_names(Pair node_labels) const {
    return build_node_labels(node_labels);
  }
  // A child of FOREACH after its list: an `updating_clause`, or nothing for another rule.
  Result<std::optional<ast::UpdatingClause>> foreach_body(Pair pair) const {
    if (pair.rule() != Rule::updating_clause) return std::optional<ast::UpdatingClause>();
    auto clause = build_updating_clause(pair);
    if (!clause) return std::move(clause).error();
    return std::optional<ast::UpdatingClause>(std::move(*clause));
  }
};
static_assert(DialectBuilder<Builder>);

}  // namespace querywarden::core
