// The core tree builder as the object the shared constructs (builder_constructs.hpp) call back:
// the core grammar's roles, and its builders of what that grammar shapes its own way. Internal
// to the builder; the entry point is builder.hpp.
#pragma once

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "error.hpp"
#include "parser/ast.hpp"
#include "parser/builder.hpp"
#include "parser/builder_roles.hpp"
#include "parser/builder_support.hpp"
#include "parser/pair_tree.hpp"

namespace querywarden::core {

// Stateless: every operation is one of builder.hpp's.
class Builder {
 public:
  using Rules = BuildRoles<Dialect::Core>;

  ast::Name name(Pair pair) const { return builder_support::name_of(pair); }
  Result<ast::Expr> expression(Pair pair, std::size_t levels = 1) const {
    return build_expression_at(pair, levels);
  }
  Result<ast::RegularQuery> regular_query(Pair pair) const { return build_regular_query(pair); }
  Result<ast::SingleQuery> single_query(Pair pair) const { return build_single_query(pair); }
  Result<ast::Pattern> pattern_list(Pair pair) const { return build_pattern(pair); }
  Result<ast::PatternPart> pattern_part(Pair pair) const { return build_pattern_part(pair); }

  // `property_expression`: always a variable's property chain.
  Result<std::optional<ast::PropertyExpr>> property_chain(Pair pair) const {
    auto property = build_property_expression(pair);
    if (!property) return std::move(property).error();
    return std::optional<ast::PropertyExpr>(std::move(*property));
  }
  // `node_labels` of SET and REMOVE: its label names.
  Result<std::vector<ast::Name>> label_names(Pair node_labels) const {
    std::vector<ast::Name> labels;
    labels.reserve(builder_support::count_children(node_labels, Rule::label_name));
    for (Pair label : node_labels.children()) {
      if (label.rule() == Rule::label_name) labels.push_back(builder_support::name_of(label));
    }
    return labels;
  }
  // A child of FOREACH after its list: an `updating_clause`, or nothing for another rule.
  Result<std::optional<ast::UpdatingClause>> foreach_body(Pair pair) const {
    if (pair.rule() != Rule::updating_clause) return std::optional<ast::UpdatingClause>();
    auto clause = build_updating_clause(pair);
    if (!clause) return std::move(clause).error();
    return std::optional<ast::UpdatingClause>(std::move(*clause));
  }
};

}  // namespace querywarden::core
