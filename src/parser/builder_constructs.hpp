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
