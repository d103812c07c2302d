// The constructs both dialects write, built once for both: function templates over a dialect's
// builder B. B::Rules names the rule of each role in B's grammar (builder_roles.hpp), and B
// builds what its grammar shapes its own way (names, expressions, patterns, the clause lists),
// called back as b.name(pair), b.expression(pair), b.single_query(pair) and so on. Each
// construct takes one pair and returns the built value or the first build error met at any
// depth; the error texts are the core builder's. Internal to the builders.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "error.hpp"
#include "parser/ast.hpp"
#include "parser/builder_roles.hpp"
#include "parser/builder_support.hpp"
#include "parser/pair_tree.hpp"

namespace querywarden::constructs {

// `regular_query`: the first single query and one entry per UNION, `all` for UNION ALL. A
// (sub)query is a level of the tree's depth.
template <class B>
Result<ast::RegularQuery> regular_query(B& b, Pair regular_query) {
  using R = typename B::Rules;
  using namespace builder_support;
  const DepthScope scope(1);
  if (!scope.within_bound()) return too_deep_error();
  std::optional<ast::RegularQuery> result;
  for (Pair child : regular_query.children()) {
    if (!result) {
      if (child.rule() != R::kSingleQuery) continue;
      auto first = b.single_query(child);
      if (!first) return std::move(first).error();
      result = ast::RegularQuery{std::move(*first), {}};
      result->unions.reserve(count_children(regular_query, R::kUnion));
    } else if (child.rule() == R::kUnion) {
      auto single = find_child(child, R::kSingleQuery);
      if (!single) return build_error("Missing union single_query");
      const bool all = word_after(child, child.begin() + 5, single->begin(), "ALL");
      auto query = b.single_query(*single);
      if (!query) return std::move(query).error();
      result->unions.push_back({all, std::move(*query)});
    }
  }
  if (!result) return build_error("Missing single_query");
  return std::move(*result);
}

// A clause's expression part (WHERE, SKIP, LIMIT): the expression of the pair's first child, or
// `missing` as the build error.
template <class B>
Result<Box<ast::Expr>> first_expression(B& b, Pair pair, const char* missing) {
  auto child = builder_support::first_child(pair);
  if (!child) return builder_support::build_error(missing);
  auto expr = b.expression(*child);
  if (!expr) return std::move(expr).error();
  return Box<ast::Expr>(std::move(*expr));
}

// `sort_item`: the expression and whether it sorts descending (DESC or DESCENDING after it).
template <class B>
Result<ast::SortItem> sort_item(B& b, Pair sort_item) {
  using R = typename B::Rules;
  using namespace builder_support;
  auto expr_pair = first_child(sort_item);
  if (!expr_pair) return build_error("Sort item missing expr");
  auto expr = b.expression(*expr_pair);
  if (!expr) return std::move(expr).error();
  bool descending = false;
  if constexpr (has_pair(R::kSortDirection)) {
    descending = sort_item.child_count() > 1 && starts_with_word(sort_item.child(1).text(), "DESC");
  } else {
    descending = word_after(sort_item, expr_pair->end(), sort_item.end(), "DESC");
  }
  return ast::SortItem{std::move(*expr), descending};
}

// Adds the part `child` of a projection to `out` when it is ORDER BY, SKIP or LIMIT. Returns the
// build error, if any.
template <class B>
std::optional<CypherError> projection_tail(B& b, Pair child, ast::Projection& out) {
  using R = typename B::Rules;
  const Rule rule = child.rule();
  if (rule == R::kOrderBy) {
    std::vector<ast::SortItem> order;
    order.reserve(child.child_count());
    for (Pair item : child.children()) {
      if (item.rule() != R::kSortItem) continue;
      auto sort = sort_item(b, item);
      if (!sort) return std::move(sort).error();
      order.push_back(std::move(*sort));
    }
    out.order_by = std::move(order);
  } else if (rule == R::kSkip) {
    auto skip = first_expression(b, child, "SKIP missing expr");
    if (!skip) return std::move(skip).error();
    out.skip = std::move(*skip);
  } else if (rule == R::kLimit) {
    auto limit = first_expression(b, child, "LIMIT missing expr");
    if (!limit) return std::move(limit).error();
    out.limit = std::move(*limit);
  }
  return std::nullopt;
}

// `return_items`: `*` (with, in Cypher 5, further items after it) or the items, each an
// expression and its alias.
template <class B>
Result<ast::ReturnItems> return_items(B& b, Pair return_items) {
  using R = typename B::Rules;
  using namespace builder_support;
  std::vector<ast::ReturnItem> items;
  items.reserve(return_items.child_count());
  for (Pair item : return_items.children()) {
    if (item.rule() != R::kReturnItem) continue;
    auto expr_pair = first_child(item);
    if (!expr_pair) return build_error("Return item missing expr");
    auto expr = b.expression(*expr_pair);
    if (!expr) return std::move(expr).error();
    ast::ReturnItem built{std::move(*expr), std::nullopt};
    if (item.child_count() > 1 && item.child(1).rule() == R::kVariable) {
      built.alias = b.name(item.child(1));
    }
    items.push_back(std::move(built));
  }
  if (return_items.text().starts_with("*")) {
    return ast::ReturnItems{ast::ReturnItems::All{std::move(items)}};
  }
  return ast::ReturnItems{ast::ReturnItems::Items{std::move(items)}};
}

// `return_body`, the projection of RETURN or WITH, without its DISTINCT where the grammar leaves
// that no pair (the clause reads it; see clause_projection).
template <class B>
Result<ast::Projection> projection(B& b, Pair return_body) {
  using R = typename B::Rules;
  ast::Projection out{ast::ReturnItems{ast::ReturnItems::All{}}, std::nullopt, std::nullopt,
                      std::nullopt, false};
  for (Pair child : return_body.children()) {
    if (child.rule() == R::kDistinct) {
      out.distinct = true;
    } else if (child.rule() == R::kReturnItems) {
      auto items = return_items(b, child);
      if (!items) return std::move(items).error();
      out.items = std::move(*items);
    } else if (auto error = projection_tail(b, child, out)) {
      return std::move(*error);
    }
  }
  return out;
}

// The projection `return_body` of the RETURN or WITH `clause`, whose keyword is
// `keyword_length` bytes long. DISTINCT, where the grammar leaves it no pair, is the word between
// the keyword and the body.
template <class B>
Result<ast::Projection> clause_projection(B& b, Pair clause, Pair return_body,
                                          std::size_t keyword_length) {
  using R = typename B::Rules;
  auto body = projection(b, return_body);
  if constexpr (!has_pair(R::kDistinct)) {
    if (body) {
      body->distinct = builder_support::word_after(clause, clause.begin() + keyword_length,
                                                   return_body.begin(), "DISTINCT");
    }
  }
  return body;
}

// `return_clause`: its projection (RETURN * when it has none).
template <class B>
Result<ast::ReturnClause> return_clause(B& b, Pair return_clause) {
  using R = typename B::Rules;
  ast::ReturnClause ret{ast::ReturnItems{ast::ReturnItems::All{}}, std::nullopt, std::nullopt,
                        std::nullopt, false};
  for (Pair child : return_clause.children()) {
    if (child.rule() != R::kReturnBody) continue;
    auto body = clause_projection(b, return_clause, child, 6);
    if (!body) return std::move(body).error();
    ret = std::move(*body);
  }
  return ret;
}

// `with_clause`: its projection and WHERE.
template <class B>
Result<ast::WithClause> with_clause(B& b, Pair with_clause) {
  using R = typename B::Rules;
  ast::WithClause with{};
  for (Pair child : with_clause.children()) {
    if (child.rule() == R::kReturnBody) {
      auto body = clause_projection(b, with_clause, child, 4);
      if (!body) return std::move(body).error();
      with.projection = std::move(*body);
    } else if (child.rule() == R::kWhere) {
      auto where = first_expression(b, child, "WHERE missing expr");
      if (!where) return std::move(where).error();
      with.where_clause = std::move(*where);
    }
  }
  return with;
}

// The clauses of one single query (one UNION branch) as the tree's parts: a WITH ends a part,
// and so does a RETURN that more clauses follow (read as a WITH). Inside a part, reading clauses
// go before updating ones.
class Parts {
 public:
  void reading(ast::ReadingClause clause) {
    close_return();
    reading_.push_back(std::move(clause));
  }
  void updating(ast::UpdatingClause clause) {
    close_return();
    updating_.push_back(std::move(clause));
  }
  void with(ast::WithClause with) {
    close_return();
    parts_.push_back({std::move(reading_), std::move(updating_), std::move(with)});
    reading_.clear();
    updating_.clear();
  }
  void returns(ast::ReturnClause clause) {
    close_return();
    return_ = std::move(clause);
  }

  // A single-part query when no WITH came, else a multi-part one.
  ast::SingleQuery finish() && {
    if (parts_.empty()) {
      return ast::SingleQuery{
          ast::SinglePartQuery{std::move(reading_), std::move(updating_), std::move(return_)}};
    }
    return ast::SingleQuery{ast::MultiPartQuery{std::move(parts_), std::move(reading_),
                                                std::move(updating_), std::move(return_)}};
  }

 private:
  // A RETURN followed by another clause projects like a WITH.
  void close_return() {
    if (!return_) return;
    ast::WithClause projected{std::move(*return_), {}};
    return_.reset();
    with(std::move(projected));
  }

  std::vector<ast::MultiPartQuery::Part> parts_;
  std::vector<ast::ReadingClause> reading_;
  std::vector<ast::UpdatingClause> updating_;
  std::optional<ast::ReturnClause> return_;
};

}  // namespace querywarden::constructs
