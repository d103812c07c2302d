// The constructs both dialects write, built once for both: function templates over a dialect's
// builder B (a DialectBuilder). B::Rules names the rule of each role in B's grammar
// (builder_roles.def), and B builds what its grammar shapes its own way: names, the walk down
// the expression levels, patterns, the clause lists. This header holds the queries, clauses and
// projections; builder_expr_constructs.hpp the expressions. Each construct takes one pair and
// returns the built value or the first build error met at any depth, with the core builder's
// error texts. Internal to the builders.
#pragma once

#include <concepts>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "error.hpp"
#include "parser/ast.hpp"
#include "parser/builder_roles.hpp"
#include "parser/builder_support.hpp"
#include "parser/pair_tree.hpp"

namespace querywarden {

// What a dialect's builder offers the shared constructs: its grammar's roles, and the builders of
// what its grammar shapes its own way, each reading one pair of that grammar.
template <class B>
concept DialectBuilder = requires(B& b, Pair pair, std::string_view token, std::size_t levels,
                                  ast::SourceSpan span, ast::Expr& tree) {
  typename B::Rules;
  // The text after the whitespace and comments the grammar skips between tokens.
  { B::skip(token) } -> std::same_as<std::string_view>;
  // The name a name token spells, and the text of one.
  { b.name(pair) } -> std::same_as<ast::Name>;
  { b.name_text(token) } -> std::same_as<std::string_view>;
  // Any rule of the expression chain, `levels` levels below the node being built or in its place;
  // an atom; the operand under a sign.
  { b.expression(pair, levels) } -> std::same_as<Result<ast::Expr>>;
  { b.in_place(pair) } -> std::same_as<Result<ast::Expr>>;
  { b.atom(pair) } -> std::same_as<Result<ast::Expr>>;
  { b.sign_operand(pair) } -> std::same_as<Result<ast::Expr>>;
  // A postfix operator only this dialect writes, put over `tree` (its node spanning `span`).
  { b.postfix_operator(pair, span, tree) } -> std::same_as<std::optional<CypherError>>;
  { b.where(pair) } -> std::same_as<Result<Box<ast::Expr>>>;
  { b.regular_query(pair) } -> std::same_as<Result<ast::RegularQuery>>;
  { b.single_query(pair) } -> std::same_as<Result<ast::SingleQuery>>;
  // Patterns: a comma-separated list, one part, a path (of a pattern comprehension or a shortest
  // path call).
  { b.pattern_list(pair) } -> std::same_as<Result<ast::Pattern>>;
  { b.pattern_part(pair) } -> std::same_as<Result<ast::PatternPart>>;
  { b.pattern_element(pair) } -> std::same_as<Result<ast::PatternElement>>;
  { b.shortest_path_element(pair) } -> std::same_as<Result<ast::PatternElement>>;
  // SET and REMOVE: a target's variable property chain (nothing for another target), the names
  // of the labels, and a FOREACH body clause's updating clause (nothing for another clause).
  { b.property_chain(pair) } -> std::same_as<Result<std::optional<ast::PropertyExpr>>>;
  { b.label_names(pair) } -> std::same_as<Result<ast::LabelExpr>>;
  { b.foreach_body(pair) } -> std::same_as<Result<std::optional<ast::UpdatingClause>>>;
};

}  // namespace querywarden

namespace querywarden::constructs {

// `regular_query`: the first single query and one entry per UNION, `all` for UNION ALL. A
// (sub)query is a level of the tree's depth.
template <DialectBuilder B>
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
      const bool all = word_after(child, child.begin() + 5, single->begin(), "ALL", &B::skip);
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
template <DialectBuilder B>
Result<Box<ast::Expr>> first_expression(B& b, Pair pair, const char* missing) {
  auto child = builder_support::first_child(pair);
  if (!child) return builder_support::build_error(missing);
  auto expr = b.expression(*child);
  if (!expr) return std::move(expr).error();
  return Box<ast::Expr>(std::move(*expr));
}

// `sort_item`: the expression and whether it sorts descending (DESC or DESCENDING after it).
template <DialectBuilder B>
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
    descending = word_after(sort_item, expr_pair->end(), sort_item.end(), "DESC", &B::skip);
  }
  return ast::SortItem{std::move(*expr), descending};
}

// Adds the part `child` of a projection to `out` when it is ORDER BY, SKIP or LIMIT. Returns the
// build error, if any.
template <DialectBuilder B>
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

// `return_items` into `out`: `*` (with, in Cypher 5, further items after it) or the items, each
// an expression and its alias. Returns the build error, if any.
template <DialectBuilder B>
std::optional<CypherError> return_items(B& b, Pair return_items, ast::ReturnItems& out) {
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
    ast::ReturnItem& built = items.emplace_back(ast::ReturnItem{std::move(*expr), std::nullopt});
    if (item.child_count() > 1 && item.child(1).rule() == R::kVariable) {
      built.alias = b.name(item.child(1));
    }
  }
  if (return_items.text().starts_with("*")) {
    out.node.template emplace<ast::ReturnItems::All>(ast::ReturnItems::All{std::move(items)});
  } else {
    out.node.template emplace<ast::ReturnItems::Items>(ast::ReturnItems::Items{std::move(items)});
  }
  return std::nullopt;
}

// `return_body`, the projection of RETURN or WITH, without its DISTINCT where the grammar leaves
// that no pair (the clause reads it; see clause_projection).
template <DialectBuilder B>
Result<ast::Projection> projection(B& b, Pair return_body) {
  using R = typename B::Rules;
  Result<ast::Projection> out = ast::Projection{ast::ReturnItems{ast::ReturnItems::All{}},
                                                std::nullopt, std::nullopt, std::nullopt, false};
  for (Pair child : return_body.children()) {
    if (child.rule() == R::kDistinct) {
      out->distinct = true;
    } else if (child.rule() == R::kReturnItems) {
      if (auto error = return_items(b, child, out->items)) return std::move(*error);
    } else if (auto error = projection_tail(b, child, *out)) {
      return std::move(*error);
    }
  }
  return out;
}

// The projection `return_body` of the RETURN or WITH `clause`, whose keyword is
// `keyword_length` bytes long. DISTINCT, where the grammar leaves it no pair, is the word between
// the keyword and the body.
template <DialectBuilder B>
Result<ast::Projection> clause_projection(B& b, Pair clause, Pair return_body,
                                          std::size_t keyword_length) {
  using R = typename B::Rules;
  auto body = projection(b, return_body);
  if constexpr (!has_pair(R::kDistinct)) {
    if (body) {
      body->distinct = builder_support::word_after(clause, clause.begin() + keyword_length,
                                                   return_body.begin(), "DISTINCT", &B::skip);
    }
  }
  return body;
}

// `return_clause`: its projection (RETURN * when it has none).
template <DialectBuilder B>
Result<ast::ReturnClause> return_clause(B& b, Pair return_clause) {
  using R = typename B::Rules;
  auto body = builder_support::find_child(return_clause, R::kReturnBody);
  if (!body) {
    return ast::ReturnClause{ast::ReturnItems{ast::ReturnItems::All{}}, std::nullopt,
                             std::nullopt, std::nullopt, false};
  }
  return clause_projection(b, return_clause, *body, 6);
}

// `with_clause`: its projection and WHERE.
template <DialectBuilder B>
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

// `match_clause`: OPTIONAL, the pattern and the WHERE.
template <DialectBuilder B>
Result<ast::ReadingClause> match_clause(B& b, Pair match_clause) {
  using R = typename B::Rules;
  using namespace builder_support;
  ast::ReadingClause::Match match{};
  match.optional = starts_with_word(match_clause.text(), "OPTIONAL");
  bool has_pattern = false;
  for (Pair child : match_clause.children()) {
    if (child.rule() == R::kPatternList) {
      auto pattern = b.pattern_list(child);
      if (!pattern) return std::move(pattern).error();
      match.pattern = std::move(*pattern);
      has_pattern = true;
    } else if (child.rule() == R::kWhere) {
      auto where = first_expression(b, child, "Empty WHERE");
      if (!where) return std::move(where).error();
      match.where_clause = std::move(*where);
    }
  }
  if (!has_pattern) return build_error("MATCH missing pattern");
  return ast::ReadingClause{std::move(match)};
}

// `unwind_clause`: the list and its variable.
template <DialectBuilder B>
Result<ast::ReadingClause> unwind_clause(B& b, Pair unwind_clause) {
  using builder_support::build_error;
  if (unwind_clause.child_count() == 0) return build_error("UNWIND missing expr");
  auto expr = b.expression(unwind_clause.child(0));
  if (!expr) return std::move(expr).error();
  if (unwind_clause.child_count() < 2) return build_error("UNWIND missing variable");
  return ast::ReadingClause{
      ast::ReadingClause::Unwind{std::move(*expr), b.name(unwind_clause.child(1))}};
}

// Adds `part` of a procedure call to `call`: its name, its arguments (a pair holding them, or
// one argument) or its YIELD items (with, in Cypher 5, a WHERE). Returns the build error, if any.
template <DialectBuilder B>
std::optional<CypherError> call_part(B& b, Pair part, ast::ReadingClause::Call& call) {
  using R = typename B::Rules;
  const Rule rule = part.rule();
  if (rule == R::kArguments) call.arguments_written = true;
  if (rule == R::kInvocation || rule == R::kArguments) {
    call.args.reserve(part.child_count());
    for (Pair inner : part.children()) {
      if (auto error = call_part(b, inner, call)) return error;
    }
  } else if (rule == R::kProcedureName) {
    call.procedure = ast::Name{part.text(), builder_support::span_of(part)};
  } else if (rule == R::kExpression) {
    auto arg = b.expression(part);
    if (!arg) return std::move(arg).error();
    call.args.push_back(std::move(*arg));
  } else if (rule == R::kYieldItems) {
    call.yield_items.reserve(part.child_count());
    for (Pair item : part.children()) {
      if (item.rule() == R::kWhere) {
        auto where = first_expression(b, item, "Empty WHERE");
        if (!where) return std::move(where).error();
        call.where_clause = std::move(*where);
      } else if (item.rule() == R::kYieldItem && item.child_count() > 0) {
        // YIELD x: the variable x; YIELD x AS y: the field x as the variable y.
        ast::YieldItem yield;
        if (item.child_count() > 1) yield.field = b.name(item.child(0));
        yield.variable = b.name(item.child(item.child_count() > 1 ? 1 : 0));
        call.yield_items.push_back(std::move(yield));
      }
    }
  }
  return std::nullopt;
}

// A procedure call (in a query or standing alone): the dotted name as written, the arguments
// and the YIELD items.
template <DialectBuilder B>
Result<ast::ReadingClause::Call> procedure_call(B& b, Pair call) {
  ast::ReadingClause::Call built;
  for (Pair part : call.children()) {
    if (auto error = call_part(b, part, built)) return std::move(*error);
  }
  return built;
}

// A CALL subquery: its body and, in Cypher 5, OPTIONAL, the variables it imports and IN
// TRANSACTIONS.
template <DialectBuilder B>
Result<ast::ReadingClause> call_subquery(B& b, Pair call) {
  using R = typename B::Rules;
  using namespace builder_support;
  ast::ReadingClause::CallSubquery built;
  built.optional = starts_with_word(call.text(), "OPTIONAL");
  bool has_body = false;
  for (Pair child : call.children()) {
    const Rule rule = child.rule();
    if (rule == R::kRegularQuery) {
      auto query = b.regular_query(child);
      if (!query) return std::move(query).error();
      built.query = std::move(*query);
      has_body = true;
    } else if (rule == R::kSubqueryScope) {
      // (x, y), () or (*)
      ast::ReadingClause::ImportScope scope;
      scope.all = B::skip(text_between(child, child.begin() + 1, child.end())).starts_with("*");
      for (Pair variable : child.children()) scope.variables.push_back(b.name(variable));
      built.scope = std::move(scope);
    } else if (rule == R::kInTransactions) {
      ast::ReadingClause::InTransactions transactions;
      transactions.keywords = in_transactions_keywords(child, &B::skip);
      for (Pair part : child.children()) {
        if (part.rule() == R::kVariable) {
          transactions.status = b.name(part);
          continue;
        }
        auto expr = b.expression(part);
        if (!expr) return std::move(expr).error();
        transactions.exprs.push_back(std::move(*expr));
      }
      built.in_transactions = std::move(transactions);
    }
  }
  if (!has_body) return build_error("Empty CALL subquery");
  return ast::ReadingClause{std::move(built)};
}

// `create_clause` (Cypher 5 also INSERT): its pattern.
template <DialectBuilder B>
Result<ast::UpdatingClause> create_clause(B& b, Pair create_clause) {
  using R = typename B::Rules;
  auto pattern_pair = builder_support::find_child(create_clause, R::kPatternList);
  if (!pattern_pair) return builder_support::build_error("CREATE missing pattern");
  auto pattern = b.pattern_list(*pattern_pair);
  if (!pattern) return std::move(pattern).error();
  return ast::UpdatingClause{
      ast::UpdatingClause::Create{std::move(*pattern), create_clause.rule() == R::kInsert}};
}

// A variable's property chain (n.a.b), the target of SET n.a.b = ... or REMOVE n.a.b when the
// grammar makes one, else the target as an expression (Cypher 5: n[key], (expr).key).
template <DialectBuilder B>
Result<std::optional<ast::PropertyExpr>> property_target(B& b, Pair target,
                                                         std::optional<ast::Expr>& other) {
  auto chain = b.property_chain(target);
  if (!chain || *chain) return chain;
  auto expr = b.expression(target);
  if (!expr) return std::move(expr).error();
  other = std::move(*expr);
  return chain;
}

// `set_item`: n.a = e, n = e, n += e or n:A:B (Cypher 5 also n IS A, n[key] = e, (e).a = e).
template <DialectBuilder B>
Result<ast::SetItem> set_item(B& b, Pair item) {
  using R = typename B::Rules;
  using namespace builder_support;
  const std::size_t count = item.child_count();
  // variable += expression: the operator shows only between the two children.
  if (count >= 2 && item.child(0).rule() == R::kVariable) {
    const std::string_view op =
        B::skip(text_between(item, item.child(0).end(), item.child(1).begin()));
    if (op.starts_with("+=")) {
      auto value = b.expression(item.child(1));
      if (!value) return std::move(value).error();
      return ast::SetItem{ast::SetItem::MergeProperties{b.name(item.child(0)), std::move(*value)}};
    }
  }
  if (count < 2) return build_error("Invalid SET item");
  Pair first = item.child(0);
  Pair second = item.child(1);
  if (first.rule() == R::kPropertyTarget || first.rule() == R::kDynamicTarget) {
    std::optional<ast::Expr> other;
    auto chain = property_target(b, first, other);
    if (!chain) return std::move(chain).error();
    auto value = b.expression(second);
    if (!value) return std::move(value).error();
    if (*chain) return ast::SetItem{ast::SetItem::Property{std::move(**chain), std::move(*value)}};
    return ast::SetItem{ast::SetItem::Expression{std::move(*other), std::move(*value)}};
  }
  if (first.rule() == R::kVariable) {
    if (second.rule() == R::kNodeLabels || second.rule() == R::kNodeLabelsIs) {
      auto labels = b.label_names(second);
      if (!labels) return std::move(labels).error();
      return ast::SetItem{ast::SetItem::Labels{b.name(first), std::move(*labels)}};
    }
    if (second.rule() == R::kExpression) {
      auto value = b.expression(second);
      if (!value) return std::move(value).error();
      return ast::SetItem{ast::SetItem::ReplaceProperties{b.name(first), std::move(*value)}};
    }
  }
  return build_error("Unknown SET item");
}

// The items of `set_clause`, one per set item.
template <DialectBuilder B>
Result<std::vector<ast::SetItem>> set_items(B& b, Pair set_clause) {
  using R = typename B::Rules;
  std::vector<ast::SetItem> items;
  items.reserve(set_clause.child_count());
  for (Pair child : set_clause.children()) {
    if (child.rule() != R::kSetItem) continue;
    auto item = set_item(b, child);
    if (!item) return std::move(item).error();
    items.push_back(std::move(*item));
  }
  return items;
}

// `set_clause`: SET and its items.
template <DialectBuilder B>
Result<ast::UpdatingClause> set_clause(B& b, Pair set_clause) {
  auto items = set_items(b, set_clause);
  if (!items) return std::move(items).error();
  return ast::UpdatingClause{ast::UpdatingClause::Set{std::move(*items)}};
}

// `merge_clause`: the pattern and the SET items of each ON MATCH and ON CREATE action.
template <DialectBuilder B>
Result<ast::UpdatingClause> merge_clause(B& b, Pair merge_clause) {
  using R = typename B::Rules;
  using namespace builder_support;
  ast::UpdatingClause::Merge merge;
  bool has_part = false;
  for (Pair child : merge_clause.children()) {
    if (child.rule() == R::kPatternPart) {
      auto part = b.pattern_part(child);
      if (!part) return std::move(part).error();
      merge.pattern = std::move(*part);
      has_part = true;
    } else if (child.rule() == R::kMergeAction) {
      for (Pair set : child.children()) {
        if (set.rule() != R::kSetClause) continue;
        // The word after ON, read up to the SET clause, tells the action.
        const bool on_match = word_after(child, child.begin() + 2, set.begin(), "MATCH", &B::skip);
        auto items = set_items(b, set);
        if (!items) return std::move(items).error();
        (on_match ? merge.on_match : merge.on_create).push_back(std::move(*items));
      }
    }
  }
  if (!has_part) return build_error("MERGE missing pattern_part");
  return ast::UpdatingClause{std::move(merge)};
}

// `remove_item`: n:A:B (Cypher 5 also n IS A), n.a (Cypher 5 also n[key], (e).a).
template <DialectBuilder B>
Result<ast::RemoveItem> remove_item(B& b, Pair item) {
  using R = typename B::Rules;
  using namespace builder_support;
  auto first = first_child(item);
  if (!first) return build_error("Empty remove_item");
  if (first->rule() == R::kPropertyTarget || first->rule() == R::kDynamicTarget) {
    std::optional<ast::Expr> other;
    auto chain = property_target(b, *first, other);
    if (!chain) return std::move(chain).error();
    if (*chain) return ast::RemoveItem{ast::RemoveItem::Property{std::move(**chain)}};
    return ast::RemoveItem{ast::RemoveItem::Expression{std::move(*other)}};
  }
  if (first->rule() == R::kVariable) {
    if (item.child_count() < 2 ||
        (item.child(1).rule() != R::kNodeLabels && item.child(1).rule() != R::kNodeLabelsIs)) {
      return build_error("REMOVE missing labels");
    }
    auto names = b.label_names(item.child(1));
    if (!names) return std::move(names).error();
    return ast::RemoveItem{ast::RemoveItem::Labels{b.name(*first), std::move(*names)}};
  }
  return build_error("Unknown REMOVE item");
}

// `remove_clause`: one item per remove item.
template <DialectBuilder B>
Result<ast::UpdatingClause> remove_clause(B& b, Pair remove_clause) {
  using R = typename B::Rules;
  ast::UpdatingClause::Remove remove;
  remove.items.reserve(remove_clause.child_count());
  for (Pair item : remove_clause.children()) {
    if (item.rule() != R::kRemoveItem) continue;
    auto built = remove_item(b, item);
    if (!built) return std::move(built).error();
    remove.items.push_back(std::move(*built));
  }
  return ast::UpdatingClause{std::move(remove)};
}

// `delete_clause`: DETACH (Cypher 5 also NODETACH) and the expressions.
template <DialectBuilder B>
Result<ast::UpdatingClause> delete_clause(B& b, Pair delete_clause) {
  using R = typename B::Rules;
  using builder_support::starts_with_word;
  const std::string_view text = delete_clause.text();
  ast::UpdatingClause::Delete del{
      {}, starts_with_word(text, "DETACH"), starts_with_word(text, "NODETACH")};
  del.exprs.reserve(delete_clause.child_count());
  for (Pair expr : delete_clause.children()) {
    if (expr.rule() != R::kExpression) continue;
    auto built = b.expression(expr);
    if (!built) return std::move(built).error();
    del.exprs.push_back(std::move(*built));
  }
  return ast::UpdatingClause{std::move(del)};
}

// `foreach_clause`: the variable, the list, and the updating clauses among the clauses of its
// body (b.foreach_body gives each body clause's, if it is one).
template <DialectBuilder B>
Result<ast::UpdatingClause> foreach_clause(B& b, Pair foreach_clause) {
  using builder_support::build_error;
  if (foreach_clause.child_count() == 0) return build_error("FOREACH missing variable");
  ast::Name variable = b.name(foreach_clause.child(0));
  if (foreach_clause.child_count() < 2) return build_error("FOREACH missing list expression");
  auto list = b.expression(foreach_clause.child(1));
  if (!list) return std::move(list).error();
  ast::UpdatingClause::Foreach foreach{std::move(variable), std::move(*list), {}};
  foreach.body.reserve(foreach_clause.child_count() - 2);
  for (std::size_t i = 2; i < foreach_clause.child_count(); ++i) {
    auto clause = b.foreach_body(foreach_clause.child(i));
    if (!clause) return std::move(clause).error();
    if (*clause) foreach.body.push_back(std::move(**clause));
  }
  return ast::UpdatingClause{std::move(foreach)};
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
