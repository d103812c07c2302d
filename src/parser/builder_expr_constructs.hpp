// The expressions both dialects write, built once for both: operator chains, NOT and unary
// minus, postfix operators, literals, function calls, list iteration (comprehensions and
// quantifiers), REDUCE and subqueries, as function templates over a dialect's builder (a
// DialectBuilder, builder_constructs.hpp). Each dialect keeps its own walk down the precedence
// levels and its dispatch over its grammar's atoms, and hands each construct its pair. Internal
// to the builders.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "error.hpp"
#include "parser/ast.hpp"
#include "parser/builder_constructs.hpp"
#include "parser/builder_roles.hpp"
#include "parser/builder_support.hpp"
#include "parser/pair_tree.hpp"
#include "text/unicode_case.hpp"

namespace querywarden::constructs {

// The binary node over two operands; its text runs from the first to the last.
template <class Node>
ast::Expr make_binary(ast::Expr&& lhs, ast::Expr&& rhs) {
  const ast::SourceSpan span{lhs.span.begin, rhs.span.end};
  return ast::Expr{Node{Box<ast::Expr>(std::move(lhs)), Box<ast::Expr>(std::move(rhs))}, span};
}

// The unary node over `operand`; its text runs from `begin` to `end` or the operand's end,
// whichever is later.
template <class Node>
ast::Expr make_unary(ast::Expr&& operand, std::size_t begin, std::size_t end) {
  const ast::SourceSpan span{static_cast<std::uint32_t>(begin),
                             std::max(static_cast<std::uint32_t>(end), operand.span.end)};
  return ast::Expr{Node{Box<ast::Expr>(std::move(operand))}, span};
}

// Levels between the root of a left-folded chain of `operands` operands and operand `index`: the
// first operand sits under every operator, operand i (i > 0) under the last k - i of them. The
// chain's nodes are counted here rather than one per nesting of the builder, which loops over a
// chain: a chain longer than the depth bound is refused before its operands are built.
inline std::size_t chain_levels(std::size_t operands, std::size_t index) {
  return index == 0 ? operands - 1 : operands - index;
}

// Folds the operands of the operator chain `level` to the left. Every child of a rule other than
// `op_rule` is an operand; join(op, prev, next, lhs, rhs) makes the node over the tree so far
// (lhs) and the next operand (rhs), where `op` is the last `op_rule` child before the next
// operand (where operators leave no pair, op_rule is kNoRule and `op` is unset) and `prev` and
// `next` are the operand pairs around the operator (lhs and rhs are rvalue references). It
// returns the node, or a Result of it to refuse the operator. A chain without operands fails
// with `empty`.
template <DialectBuilder B, class Join>
[[gnu::noinline]] Result<ast::Expr> fold_chain(B& b, Pair level, Rule op_rule, const char* empty,
                                               Join join) {
  std::size_t operands = 0;
  for (Pair child : level.children()) operands += child.rule() == op_rule ? 0 : 1;
  if (operands == 0) return builder_support::build_error(empty);
  std::optional<ast::Expr> tree;
  std::optional<Pair> op;
  std::optional<Pair> prev;
  std::size_t index = 0;
  for (Pair child : level.children()) {
    if (child.rule() == op_rule) {
      op = child;
      continue;
    }
    auto operand = b.expression(child, chain_levels(operands, index++));
    if (!operand) return operand;
    if (!tree) {
      tree = std::move(*operand);
    } else if constexpr (std::is_same_v<decltype(join(op, *prev, child, std::move(*tree),
                                                      std::move(*operand))),
                                        ast::Expr>) {
      tree = join(op, *prev, child, std::move(*tree), std::move(*operand));
    } else {
      auto joined = join(op, *prev, child, std::move(*tree), std::move(*operand));
      if (!joined) return joined;
      tree = std::move(*joined);
    }
    prev = child;
  }
  return std::move(*tree);
}

// Operands joined by OR, XOR or AND (words whose pairs are of rule `op_rule`, or kNoRule where
// they leave none), folded with `Node`.
template <class Node, DialectBuilder B>
Result<ast::Expr> junction(B& b, Pair level, Rule op_rule, const char* empty) {
  return fold_chain(b, level, op_rule, empty,
                    [](std::optional<Pair>, Pair, Pair, ast::Expr&& lhs, ast::Expr&& rhs) {
                      return make_binary<Node>(std::move(lhs), std::move(rhs));
                    });
}

// The node of the arithmetic operator `op` (+, -, ||, *, /, %, ^) over lhs and rhs; an addition
// for another text.
inline ast::Expr arithmetic_node(std::string_view op, ast::Expr&& lhs, ast::Expr&& rhs) {
  using ast::Expr;
  if (op == "-") return make_binary<Expr::Subtract>(std::move(lhs), std::move(rhs));
  if (op == "||") return make_binary<Expr::Concatenate>(std::move(lhs), std::move(rhs));
  if (op == "*") return make_binary<Expr::Multiply>(std::move(lhs), std::move(rhs));
  if (op == "/") return make_binary<Expr::Divide>(std::move(lhs), std::move(rhs));
  if (op == "%") return make_binary<Expr::Modulo>(std::move(lhs), std::move(rhs));
  if (op == "^") return make_binary<Expr::Power>(std::move(lhs), std::move(rhs));
  return make_binary<Expr::Add>(std::move(lhs), std::move(rhs));
}

// An arithmetic chain (a + b - c, a * b / c, a % b, a ^ b), left-folded. Each operator is the
// operator pair before the operand or, where operators leave no pair, the first character after
// the whitespace and comments between the operands.
template <DialectBuilder B>
Result<ast::Expr> arithmetic(B& b, Pair level, const char* empty) {
  using R = typename B::Rules;
  if constexpr (has_pair(R::kArithmeticOperator)) {
    return fold_chain(b, level, R::kArithmeticOperator, empty,
                      [](std::optional<Pair> op, Pair, Pair, ast::Expr&& lhs, ast::Expr&& rhs) {
                        return arithmetic_node(op ? op->text() : std::string_view(),
                                               std::move(lhs), std::move(rhs));
                      });
  } else {
    return fold_chain(
        b, level, kNoRule, empty,
        [level](std::optional<Pair>, Pair prev, Pair next, ast::Expr&& lhs, ast::Expr&& rhs) {
          const std::string_view between =
              B::skip(builder_support::text_between(level, prev.end(), next.begin()));
          return arithmetic_node(between.substr(0, 1), std::move(lhs), std::move(rhs));
        });
  }
}

// The node of the comparison or string operator `op` over lhs and rhs: =, <>, <, <=, >, >=, =~,
// IN, STARTS WITH, ENDS WITH, CONTAINS (words in any case).
inline Result<ast::Expr> comparison_node(std::string_view op, ast::Expr&& lhs, ast::Expr&& rhs) {
  using ast::Expr;
  using builder_support::starts_with_word;
  if (op == "=") return make_binary<Expr::Equal>(std::move(lhs), std::move(rhs));
  if (op == "<>") return make_binary<Expr::NotEqual>(std::move(lhs), std::move(rhs));
  if (op == "<") return make_binary<Expr::LessThan>(std::move(lhs), std::move(rhs));
  if (op == "<=") return make_binary<Expr::LessThanOrEqual>(std::move(lhs), std::move(rhs));
  if (op == ">") return make_binary<Expr::GreaterThan>(std::move(lhs), std::move(rhs));
  if (op == ">=") return make_binary<Expr::GreaterThanOrEqual>(std::move(lhs), std::move(rhs));
  if (op == "=~") return make_binary<Expr::RegexMatch>(std::move(lhs), std::move(rhs));
  if (op.size() == 2 && starts_with_word(op, "IN")) {
    return make_binary<Expr::In>(std::move(lhs), std::move(rhs));
  }
  if (starts_with_word(op, "STARTS")) {
    return make_binary<Expr::StartsWith>(std::move(lhs), std::move(rhs));
  }
  if (starts_with_word(op, "ENDS")) {
    return make_binary<Expr::EndsWith>(std::move(lhs), std::move(rhs));
  }
  if (op.size() == 8 && starts_with_word(op, "CONTAINS")) {
    return make_binary<Expr::Contains>(std::move(lhs), std::move(rhs));
  }
  return builder_support::build_error("Unknown comparison op: ", to_uppercase(op));
}

// A comparison chain (a < b = c): left-folded over its operator pairs.
template <DialectBuilder B>
Result<ast::Expr> comparison(B& b, Pair comparison) {
  using R = typename B::Rules;
  return fold_chain(b, comparison, R::kComparisonOperator, "Empty comparison_expr",
                    [](std::optional<Pair> op, Pair, Pair, ast::Expr&& lhs, ast::Expr&& rhs) {
                      return comparison_node(op->text(), std::move(lhs), std::move(rhs));
                    });
}

// NOT ... NOT comparison: the comparison under one NOT node per NOT. NOT NOT ... is a flat chain
// too, so its NOTs are counted as levels before the comparison is built.
template <DialectBuilder B>
Result<ast::Expr> negations(B& b, Pair level) {
  using R = typename B::Rules;
  using namespace builder_support;
  auto comparison = find_child(level, R::kComparison);
  if (!comparison) return build_error("NOT missing comparison_expr");
  std::size_t nots = 0;
  for (Pair child : level.children()) nots += child.rule() == R::kNot ? 1 : 0;
  const DepthScope below_nots(nots);
  if (!below_nots.within_bound()) return too_deep_error();
  auto tree = b.in_place(*comparison);
  if (!tree) return tree;
  for (Pair child : level.children()) {
    if (child.rule() == R::kNot) {
      *tree = make_unary<ast::Expr::Not>(std::move(*tree), child.begin(), level.end());
    }
  }
  return tree;
}

// A signed postfix expression: the operand (b.sign_operand), negated when the sign is a minus.
template <DialectBuilder B>
Result<ast::Expr> signed_operand(B& b, Pair level) {
  using R = typename B::Rules;
  using namespace builder_support;
  auto operand = find_child(level, R::kPostfix);
  if (!operand) return build_error("Unary missing postfix");
  const bool negate = level.text().starts_with("-");
  const DepthScope below_negate(negate ? 1 : 0);
  if (!below_negate.within_bound()) return too_deep_error();
  auto tree = b.sign_operand(*operand);
  if (!tree) return tree;
  if (negate) {
    *tree = make_unary<ast::Expr::Negate>(std::move(*tree), level.begin(), level.end());
  }
  return tree;
}

// An atom and its postfix operators: property lookups, subscripts and slices, and those only
// one dialect writes, which b.postfix_operator(op, span, tree) puts over the tree. Each operator
// wraps the tree so far: the atom sits under all of them, and the index or slice bounds of
// operator j (from 1) one level under its node, which sits under the last ops - j.
template <DialectBuilder B>
Result<ast::Expr> postfix(B& b, Pair postfix) {
  using R = typename B::Rules;
  using namespace builder_support;
  using ast::Expr;
  auto first = first_child(postfix);
  if (!first) return build_error("Postfix missing atom");
  const std::size_t ops = postfix.child_count() - 1;
  auto tree = [&] {
    const DepthScope below_ops(ops);
    return below_ops.within_bound() ? b.atom(*first) : Result<Expr>(too_deep_error());
  }();
  if (!tree) return tree;
  std::size_t above = ops;  // operators still to wrap the tree, the current one included
  for (std::size_t i = 1; i < postfix.child_count(); ++i) {
    Pair op = postfix.child(i);
    const std::size_t bound_levels = above--;
    // Where the grammar wraps each operator in a pair of its own, the operator is inside.
    Pair inner = op;
    if constexpr (has_pair(R::kPostfixOperator)) {
      auto wrapped = first_child(op);
      if (!wrapped) return build_error("Empty postfix_op");
      inner = *wrapped;
    }
    // The node an operator makes spans the operand and the operator.
    const ast::SourceSpan span{tree->span.begin, static_cast<std::uint32_t>(op.end())};
    switch (inner.rule()) {
      case R::kPropertyLookup: {
        auto key = first_child(inner);
        if (!key) return build_error("Property lookup missing key");
        *tree = Expr{Expr::Property{Box<Expr>(std::move(*tree)), b.name(*key)}, span};
        break;
      }
      case R::kSubscript: {
        auto index_pair = first_child(inner);
        if (!index_pair) return build_error("Subscript missing index");
        auto index = b.expression(*index_pair, bound_levels);
        if (!index) return index;
        *tree = make_binary<Expr::Index>(std::move(*tree), std::move(*index));
        tree->span = span;
        break;
      }
      case R::kSlice: {
        Expr::Slice slice{Box<Expr>(std::move(*tree)), std::nullopt, std::nullopt};
        for (Pair bound : inner.children()) {
          if (bound.rule() != R::kExpression) continue;
          auto built = b.expression(bound, bound_levels);
          if (!built) return built;
          // A bound with nothing but "[" before it is the start; otherwise ".." precedes it.
          const std::string_view before =
              B::skip(text_between(inner, inner.begin() + 1, bound.begin()));
          (before.empty() ? slice.start : slice.end) = Box<Expr>(std::move(*built));
        }
        *tree = Expr{std::move(slice), span};
        break;
      }
      default:
        if (auto error = b.postfix_operator(inner, span, *tree)) return std::move(*error);
        break;
    }
  }
  return tree;
}

// A string literal: the characters between the quotes as written.
inline ast::Expr string_literal(std::string_view text) {
  return ast::Expr{ast::Expr::String{text.size() >= 2 ? text.substr(1, text.size() - 2)
                                                      : std::string_view()}};
}

// A boolean literal: true or false in any case.
inline ast::Expr boolean_literal(std::string_view text) {
  return ast::Expr{ast::Expr::Boolean{builder_support::starts_with_word(text, "TRUE")}};
}

// A parameter: its name without the $.
template <DialectBuilder B>
ast::Expr parameter(B& b, std::string_view text) {
  return ast::Expr{ast::Expr::Parameter{b.name_text(text.substr(1))}};
}

// A variable.
template <DialectBuilder B>
ast::Expr variable(B& b, std::string_view text) {
  return ast::Expr{ast::Expr::Variable{b.name_text(text)}};
}

// A list literal: its items.
template <DialectBuilder B>
Result<ast::Expr> list_literal(B& b, Pair list_literal) {
  using R = typename B::Rules;
  ast::Expr::List list;
  list.items.reserve(list_literal.child_count());
  for (Pair item : list_literal.children()) {
    if (item.rule() != R::kExpression) continue;
    auto built = b.expression(item);
    if (!built) return built;
    list.items.push_back(std::move(*built));
  }
  return ast::Expr{std::move(list)};
}

// A map literal's entries with unique keys, a later duplicate replacing the earlier value.
template <DialectBuilder B>
Result<std::vector<ast::MapEntry>> map_literal(B& b, Pair map_literal) {
  using R = typename B::Rules;
  using namespace builder_support;
  MapEntries entries(map_literal.child_count());
  for (Pair pair : map_literal.children()) {
    if (pair.rule() != R::kMapEntry || pair.child_count() == 0) continue;
    ast::Name key = b.name(pair.child(0));
    if (pair.child_count() < 2) return build_error("Map missing value");
    auto value = b.expression(pair.child(1));
    if (!value) return std::move(value).error();
    entries.put(key, std::move(*value));
  }
  return std::move(entries).take();
}

// A parenthesized expression: its expression, in its place.
template <DialectBuilder B>
Result<ast::Expr> parenthesized(B& b, Pair parenthesized) {
  auto inner = builder_support::first_child(parenthesized);
  if (!inner) return builder_support::build_error("Empty paren expr");
  return b.expression(*inner, 0);
}

// A function call: the name as written (namespace included), DISTINCT, and the arguments.
template <DialectBuilder B>
[[gnu::noinline]] Result<ast::Expr> function_call(B& b, Pair call) {
  using R = typename B::Rules;
  using namespace builder_support;
  auto name = first_child(call);
  if (!name) return build_error("Function missing name");
  ast::Expr::FunctionCall function{ast::Name{name->text(), span_of(*name)}, {}, false};
  function.args.reserve(call.child_count() - 1);
  std::size_t args_begin = call.end();
  for (std::size_t i = 1; i < call.child_count(); ++i) {
    Pair child = call.child(i);
    if (child.rule() == R::kDistinct) {
      function.distinct = true;
      continue;
    }
    if (child.rule() != R::kExpression) continue;
    if (function.args.empty()) args_begin = child.begin();
    auto arg = b.expression(child);
    if (!arg) return arg;
    function.args.push_back(std::move(*arg));
  }
  if constexpr (!has_pair(R::kDistinct)) {
    // DISTINCT, when written, stands between "(" and the first argument.
    const std::string_view open = B::skip(text_between(call, name->end(), args_begin));
    if (open.starts_with("(")) {
      function.distinct = starts_with_word(B::skip(open.substr(1)), "DISTINCT");
    }
  }
  return ast::Expr{std::move(function)};
}

// reduce(accumulator = init, variable IN list | step).
template <DialectBuilder B>
[[gnu::noinline]] Result<ast::Expr> reduce(B& b, Pair reduce) {
  using builder_support::build_error;
  using ast::Expr;
  const std::size_t count = reduce.child_count();
  if (count < 1) return build_error("REDUCE missing accumulator");
  ast::Name accumulator = b.name(reduce.child(0));
  if (count < 2) return build_error("REDUCE missing init expression");
  auto init = b.expression(reduce.child(1));
  if (!init) return init;
  if (count < 3) return build_error("REDUCE missing loop variable");
  ast::Name variable = b.name(reduce.child(2));
  if (count < 4) return build_error("REDUCE missing source expression");
  auto list = b.expression(reduce.child(3));
  if (!list) return list;
  if (count < 5) return build_error("REDUCE missing projection expression");
  auto step = b.expression(reduce.child(4));
  if (!step) return step;
  return Expr{Expr::Reduce{
      std::move(accumulator), std::move(variable),
      Expr::Reduce::Operands{std::move(*init), std::move(*list), std::move(*step)}}};
}

// The parts of a list iteration, x IN list WHERE filter | projection.
struct Iteration {
  ast::Name variable;
  std::optional<ast::Expr> list;
  OptionalBox<ast::Expr> filter;
  OptionalBox<ast::Expr> projection;

  // The list, or a null where none was written.
  Box<ast::Expr> take_list() {
    return Box<ast::Expr>(list ? std::move(*list) : ast::Expr{ast::Expr::Null{}});
  }
};

// Reads `part` of a list iteration into `out`: a variable, an expression (the list, then the
// projection; in the filter pair of a grammar that has one, the filter) or a WHERE. Returns the
// build error, if any.
template <DialectBuilder B>
std::optional<CypherError> iteration_part(B& b, Pair part, bool in_filter, Iteration& out) {
  using R = typename B::Rules;
  const Rule rule = part.rule();
  if (rule == R::kVariable) {
    out.variable = b.name(part);
  } else if (rule == R::kWhere) {
    auto filter = b.where(part);
    if (!filter) return std::move(filter).error();
    out.filter = std::move(*filter);
  } else if (rule == R::kExpression) {
    auto built = b.expression(part);
    if (!built) return std::move(built).error();
    if (!out.list) {
      out.list = std::move(*built);
    } else if (in_filter) {
      out.filter = Box<ast::Expr>(std::move(*built));
    } else {
      out.projection = Box<ast::Expr>(std::move(*built));
    }
  }
  return std::nullopt;
}

// The variable, list, filter and projection of the list iteration `pair` (a list comprehension
// or a quantifier). Cypher 5 writes them as its children; the core grammar puts the variable and
// the list in an `id_in_coll` inside a `filter_expression`, which holds the filter too.
template <DialectBuilder B>
Result<Iteration> iteration(B& b, Pair pair) {
  using R = typename B::Rules;
  Iteration out;
  for (Pair part : pair.children()) {
    if (part.rule() != R::kFilterExpression) {
      if (auto error = iteration_part(b, part, false, out)) return std::move(*error);
      continue;
    }
    for (Pair inner : part.children()) {
      if (inner.rule() != R::kIdInColl) {
        if (auto error = iteration_part(b, inner, true, out)) return std::move(*error);
        continue;
      }
      for (Pair item : inner.children()) {
        if (auto error = iteration_part(b, item, false, out)) return std::move(*error);
      }
    }
  }
  return out;
}

// [x IN list WHERE filter | projection].
template <DialectBuilder B>
[[gnu::noinline]] Result<ast::Expr> list_comprehension(B& b, Pair comprehension) {
  auto parts = iteration(b, comprehension);
  if (!parts) return std::move(parts).error();
  return ast::Expr{ast::Expr::ListComprehension{std::move(parts->variable), parts->take_list(),
                                                std::move(parts->filter),
                                                std::move(parts->projection)}};
}

// The quantifier node `Node` over an iteration's variable, list and filter.
template <class Node>
ast::Expr quantifier_of(Iteration parts) {
  return ast::Expr{Node{std::move(parts.variable), parts.take_list(), std::move(parts.filter)}};
}

// ALL, ANY, NONE or SINGLE (x IN list WHERE filter), by its first word.
template <DialectBuilder B>
[[gnu::noinline]] Result<ast::Expr> quantifier(B& b, Pair quantifier) {
  using ast::Expr;
  using builder_support::starts_with_word;
  auto parts = iteration(b, quantifier);
  if (!parts) return std::move(parts).error();
  const std::string_view text = quantifier.text();
  if (starts_with_word(text, "ALL")) return quantifier_of<Expr::AllOf>(std::move(*parts));
  if (starts_with_word(text, "ANY")) return quantifier_of<Expr::AnyOf>(std::move(*parts));
  if (starts_with_word(text, "NONE")) return quantifier_of<Expr::NoneOf>(std::move(*parts));
  return quantifier_of<Expr::SingleOf>(std::move(*parts));
}

// [p = (a)-->(b) WHERE filter | projection]: the path variable (Cypher 5), the pattern, the
// filter (after WHERE: a pair of its own, or the first of two expressions) and the projection.
template <DialectBuilder B>
[[gnu::noinline]] Result<ast::Expr> pattern_comprehension(B& b, Pair comprehension) {
  using R = typename B::Rules;
  using namespace builder_support;
  using ast::Expr;
  auto pattern = find_child(comprehension, R::kComprehensionPattern);
  if (!pattern) return build_error("Pattern comprehension missing pattern");
  auto element = b.pattern_element(*pattern);
  if (!element) return std::move(element).error();
  std::optional<ast::Name> variable;
  OptionalBox<Expr> filter;
  std::optional<Pair> filter_expr;
  std::optional<Pair> projection_expr;
  for (Pair child : comprehension.children()) {
    const Rule rule = child.rule();
    if (rule == R::kVariable) {
      variable = b.name(child);
    } else if (rule == R::kWhere) {
      auto built = b.where(child);
      if (!built) return std::move(built).error();
      filter = std::move(*built);
    } else if (rule == R::kExpression) {
      if (projection_expr && !filter_expr) filter_expr = projection_expr;
      projection_expr = child;
    }
  }
  if (!projection_expr) return build_error("Pattern comprehension missing projection");
  if (filter_expr) {
    auto built = b.expression(*filter_expr);
    if (!built) return built;
    filter = Box<Expr>(std::move(*built));
  }
  auto projection = b.expression(*projection_expr);
  if (!projection) return projection;
  return Expr{Expr::PatternComprehension{std::move(*element), std::move(filter),
                                         std::move(*projection), std::move(variable)}};
}

// The body of EXISTS { ... } or COUNT { ... }: a full query, or a pattern with (Cypher 5) a
// WHERE. A subquery without a body fails with `empty`.
template <DialectBuilder B>
Result<ast::ExistsSubquery> subquery_body(B& b, Pair subquery, const char* empty) {
  using R = typename B::Rules;
  using namespace builder_support;
  if (subquery.child_count() == 0) return build_error(empty);
  if (auto query_pair = find_child(subquery, R::kRegularQuery)) {
    auto query = b.regular_query(*query_pair);
    if (!query) return std::move(query).error();
    return ast::ExistsSubquery{ast::ExistsSubquery::Query{std::move(*query)}};
  }
  auto pattern_pair = find_child(subquery, R::kPatternList);
  if (!pattern_pair) return build_error("Unknown EXISTS subquery type");
  auto pattern = b.pattern_list(*pattern_pair);
  if (!pattern) return std::move(pattern).error();
  ast::ExistsSubquery::Pattern body{std::move(*pattern), std::nullopt};
  if (auto where_pair = find_child(subquery, R::kWhere)) {
    auto where = b.where(*where_pair);
    if (!where) return std::move(where).error();
    body.where_clause = std::move(*where);
  }
  return ast::ExistsSubquery{std::move(body)};
}

// EXISTS { ... }.
template <DialectBuilder B>
[[gnu::noinline]] Result<ast::Expr> exists_subquery(B& b, Pair subquery) {
  auto body = subquery_body(b, subquery, "Empty EXISTS");
  if (!body) return std::move(body).error();
  return ast::Expr{ast::Expr::Exists{std::move(*body)}};
}

// COUNT { ... }.
template <DialectBuilder B>
[[gnu::noinline]] Result<ast::Expr> count_subquery(B& b, Pair subquery) {
  auto body = subquery_body(b, subquery, "Empty COUNT subquery");
  if (!body) return std::move(body).error();
  return ast::Expr{ast::Expr::CountSubquery{std::move(*body)}};
}

// COLLECT { ... }.
template <DialectBuilder B>
[[gnu::noinline]] Result<ast::Expr> collect_subquery(B& b, Pair subquery) {
  using R = typename B::Rules;
  auto body = builder_support::find_child(subquery, R::kRegularQuery);
  if (!body) return builder_support::build_error("Empty COLLECT subquery");
  auto query = b.regular_query(*body);
  if (!query) return std::move(query).error();
  return ast::Expr{ast::Expr::CollectSubquery{std::move(*query)}};
}

// shortestPath(...) or allShortestPaths(...): its path.
template <DialectBuilder B>
[[gnu::noinline]] Result<ast::Expr> shortest_path(B& b, Pair call) {
  auto element = b.shortest_path_element(call);
  if (!element) return std::move(element).error();
  return ast::Expr{ast::Expr::ShortestPath{
      std::move(*element), builder_support::starts_with_word(call.text(), "ALL")}};
}

}  // namespace querywarden::constructs
