// Tree builder for expressions: folds the flat operand lists of the precedence levels into
// left-leaning trees, reads the operators that show only in matched text, and converts literals.
// Levels that hold a single operand are passed through in a loop rather than by recursion, so a
// deeply parenthesised expression costs a few stack frames per nesting level, not one per rule;
// the builders of the larger atoms are kept out of line so that the dispatching frames stay small.
#include <charconv>
#include <limits>
#include <system_error>
#include <utility>

#include "parser/builder.hpp"
#include "parser/builder_support.hpp"
#include "text/names.hpp"
#include "text/unicode_case.hpp"

namespace querywarden {

using namespace builder_support;

namespace {

using ast::Expr;

// The binary node over two operands; its text runs from the first to the last.
template <class Node>
Expr make_binary(Expr lhs, Expr rhs) {
  const ast::SourceSpan span{lhs.span.begin, rhs.span.end};
  return Expr{Node{Box<Expr>(std::move(lhs)), Box<Expr>(std::move(rhs))}, span};
}

// The unary node over `operand`; its text runs from `begin` to the end of `end_pair`'s or the
// operand's text, whichever is later.
template <class Node>
Expr make_unary(Expr operand, std::size_t begin, std::size_t end) {
  const ast::SourceSpan span{static_cast<std::uint32_t>(begin),
                             std::max(static_cast<std::uint32_t>(end), operand.span.end)};
  return Expr{Node{Box<Expr>(std::move(operand))}, span};
}

Result<OptionalBox<Expr>> build_optional(Pair pair, std::size_t levels = 1) {
  auto built = build_expression_at(pair, levels);
  if (!built) return std::move(built).error();
  return OptionalBox<Expr>(Box<Expr>(std::move(*built)));
}

// Levels between the root of a left-folded chain of `operands` operands and operand `index`: the
// first operand sits under every operator, operand i (i > 0) under the last k - i of them. The
// chain's nodes are counted here rather than one per nesting of the builder, which loops over a
// chain: a chain longer than the depth bound is refused before its operands are built.
std::size_t chain_levels(std::size_t operands, std::size_t index) {
  return index == 0 ? operands - 1 : operands - index;
}

// The operands of a level whose operators are rules (or_kw, xor_kw, and_kw): every child of
// another rule. Folds them to the left with `Node`.
template <class Node>
[[gnu::noinline]] Result<Expr> fold_keyword_level(Pair level, Rule keyword,
                                                  const char* empty_message) {
  std::size_t operands = 0;
  for (Pair child : level.children()) operands += child.rule() == keyword ? 0 : 1;
  std::optional<Expr> tree;
  std::size_t index = 0;
  for (Pair child : level.children()) {
    if (child.rule() == keyword) continue;
    auto operand = build_expression_at(child, chain_levels(operands, index++));
    if (!operand) return std::move(operand).error();
    if (!tree) {
      tree = std::move(*operand);
    } else {
      tree = make_binary<Node>(std::move(*tree), std::move(*operand));
    }
  }
  if (!tree) return build_error(empty_message);
  return std::move(*tree);
}

// Folds the operands of an arithmetic level to the left. The operator between two operands is
// the first character after the skipped whitespace and comments between them; `combine` turns
// (operator, left, right) into the node.
template <class Combine>
[[gnu::noinline]] Result<Expr> fold_symbol_level(Pair level, Combine combine) {
  const std::size_t operands = level.child_count();
  auto tree = build_expression_at(level.child(0), chain_levels(operands, 0));
  if (!tree) return tree;
  for (std::size_t i = 1; i < operands; ++i) {
    Pair prev = level.child(i - 1);
    Pair next = level.child(i);
    auto operand = build_expression_at(next, chain_levels(operands, i));
    if (!operand) return operand;
    const std::string_view op = skip_ignored(text_between(level, prev.end(), next.begin()));
    *tree = combine(op.empty() ? '\0' : op.front(), std::move(*tree), std::move(*operand));
  }
  return tree;
}

// True for the operand-list levels that hold exactly one operand and so add no node.
bool is_pass_through(Pair pair) {
  switch (pair.rule()) {
    case Rule::expression:
      return pair.child_count() >= 1;
    case Rule::or_expr:
      return pair.child_count() == 1 && pair.child(0).rule() != Rule::or_kw;
    case Rule::xor_expr:
      return pair.child_count() == 1 && pair.child(0).rule() != Rule::xor_kw;
    case Rule::and_expr:
      return pair.child_count() == 1 && pair.child(0).rule() != Rule::and_kw;
    case Rule::comparison_expr:
    case Rule::add_sub_expr:
    case Rule::mul_div_expr:
    case Rule::mod_expr:
    case Rule::power_expr:
      return pair.child_count() == 1;
    case Rule::not_expr:
      return pair.child_count() == 1 && pair.child(0).rule() == Rule::comparison_expr;
    case Rule::unary_expr:
      return pair.child_count() >= 1 && !pair.text().starts_with("-") &&
             pair.child(0).rule() == Rule::postfix_expr;
    case Rule::postfix_expr:
      return pair.child_count() == 1 && pair.child(0).rule() == Rule::atom;
    case Rule::atom:
      return pair.child_count() == 1 && pair.child(0).rule() == Rule::parenthesized_expr &&
             pair.child(0).child_count() >= 1;
    default:
      return false;
  }
}

std::int64_t parse_integer(std::string_view text) {
  int base = 10;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    base = 16;
    text.remove_prefix(2);
  } else if (text.starts_with("0o")) {
    base = 8;
    text.remove_prefix(2);
  }
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
  if (text.empty() || ec != std::errc() || ptr != end || text.front() == '-' ||
      text.front() == '+') {
    return 0;
  }
  return value;
}

// Whether a decimal literal whose value is out of the double range is huge (rather than tiny):
// the position of its first significant digit relative to the point, plus the exponent.
bool is_huge(std::string_view text) {
  long long magnitude = 0;
  bool seen_point = false;
  bool seen_digit = false;
  std::size_t i = 0;
  for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
    const char c = text[i];
    if (c == '.') {
      seen_point = true;
    } else if (!seen_digit && c == '0') {
      if (seen_point) --magnitude;
    } else {
      seen_digit = true;
      if (!seen_point) ++magnitude;
    }
  }
  long long exponent = 0;
  if (i < text.size()) {
    std::string_view rest = text.substr(i + 1);
    bool negative = false;
    if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
      negative = rest.front() == '-';
      rest.remove_prefix(1);
    }
    for (char c : rest) {
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (c - '0');
    }
    if (negative) exponent = -exponent;
  }
  return magnitude + exponent > 0;
}

double parse_float(std::string_view text) {
  double value = 0.0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::general);
  if (ptr != end || text.empty() || text.front() == '-' || text.front() == '+') return 0.0;
  if (ec == std::errc::result_out_of_range) {
    return is_huge(text) ? std::numeric_limits<double>::infinity() : 0.0;
  }
  if (ec != std::errc()) return 0.0;
  return value;
}

[[gnu::noinline]] Result<Expr> build_literal(Pair literal) {
  auto child = first_child(literal);
  if (!child) return build_error("Empty literal");
  const std::string_view text = child->text();
  switch (child->rule()) {
    case Rule::integer_literal:
      return Expr{Expr::Integer{parse_integer(text)}};
    case Rule::float_literal:
      return Expr{Expr::Float{parse_float(text)}};
    case Rule::string_literal:
      return Expr{
          Expr::String{text.size() >= 2 ? text.substr(1, text.size() - 2) : std::string_view()}};
    case Rule::boolean_literal:
      return Expr{Expr::Boolean{to_uppercase(text) == "TRUE"}};
    case Rule::null_literal:
      return Expr{Expr::Null{}};
    case Rule::list_literal: {
      Expr::List list;
      list.items.reserve(count_children(*child, Rule::expression));
      for (Pair item : child->children()) {
        if (item.rule() != Rule::expression) continue;
        auto built = build_expression(item);
        if (!built) return built;
        list.items.push_back(std::move(*built));
      }
      return Expr{std::move(list)};
    }
    case Rule::map_literal: {
      auto entries = build_map_literal(*child);
      if (!entries) return std::move(entries).error();
      return Expr{Expr::Map{std::move(*entries)}};
    }
    default:
      return rule_error("Unknown literal: ", child->rule());
  }
}

[[gnu::noinline]] Result<Expr> build_function_call(Pair call) {
  auto name = first_child(call);
  if (!name) return build_error("Function missing name");
  Expr::FunctionCall function{ast::Name{name->text(), span_of(*name)}, {}, false};
  function.args.reserve(count_children(call, Rule::expression));
  std::size_t args_begin = call.end();
  for (std::size_t i = 1; i < call.child_count(); ++i) {
    Pair child = call.child(i);
    if (child.rule() != Rule::expression) continue;
    if (function.args.empty()) args_begin = child.begin();
    auto arg = build_expression(child);
    if (!arg) return arg;
    function.args.push_back(std::move(*arg));
  }
  // DISTINCT, when written, stands between "(" and the first argument.
  std::string_view open = skip_ignored(text_between(call, name->end(), args_begin));
  if (open.starts_with("(")) {
    function.distinct = starts_with_word(skip_ignored(open.substr(1)), "DISTINCT");
  }
  return Expr{std::move(function)};
}

[[gnu::noinline]] Result<Expr> build_reduce(Pair reduce) {
  const std::size_t count = reduce.child_count();
  if (count < 1) return build_error("REDUCE missing accumulator");
  ast::Name accumulator = name_of(reduce.child(0));
  if (count < 2) return build_error("REDUCE missing init expression");
  auto init = build_expression(reduce.child(1));
  if (!init) return init;
  if (count < 3) return build_error("REDUCE missing loop variable");
  ast::Name variable = name_of(reduce.child(2));
  if (count < 4) return build_error("REDUCE missing source expression");
  auto list = build_expression(reduce.child(3));
  if (!list) return list;
  if (count < 5) return build_error("REDUCE missing projection expression");
  auto step = build_expression(reduce.child(4));
  if (!step) return step;
  return Expr{Expr::Reduce{
      std::move(accumulator), std::move(variable),
      Expr::Reduce::Operands{std::move(*init), std::move(*list), std::move(*step)}}};
}

[[gnu::noinline]] Result<Expr> build_case(Pair case_expr) {
  const std::size_t count = case_expr.child_count();
  Expr::Case node;
  std::size_t next = 0;
  // A subject stands right after CASE, before the first WHEN.
  if (count > 0) {
    const std::string_view before =
        skip_ignored(text_between(case_expr, case_expr.begin() + 4, case_expr.child(0).begin()));
    if (before.empty()) {
      auto subject = build_optional(case_expr.child(0));
      if (!subject) return std::move(subject).error();
      node.subject = std::move(*subject);
      next = 1;
    }
  }
  const std::size_t pairs = (count - next) / 2;
  node.alternatives.reserve(pairs);
  for (std::size_t k = 0; k < pairs; ++k, next += 2) {
    auto when = build_expression(case_expr.child(next));
    if (!when) return when;
    auto then = build_expression(case_expr.child(next + 1));
    if (!then) return then;
    node.alternatives.push_back({std::move(*when), std::move(*then)});
  }
  if (next < count) {
    auto else_expr = build_optional(case_expr.child(next));
    if (!else_expr) return std::move(else_expr).error();
    node.else_expr = std::move(*else_expr);
  }
  return Expr{std::move(node)};
}

[[gnu::noinline]] Result<Expr> build_list_comprehension(Pair comprehension) {
  Expr::ListComprehension node{{}, Box<Expr>(Expr{Expr::Null{}}), std::nullopt, std::nullopt};
  for (Pair child : comprehension.children()) {
    if (child.rule() == Rule::filter_expression) {
      auto filter = parse_filter_expression(child);
      if (!filter) return std::move(filter).error();
      node.variable = std::move(filter->variable);
      node.list = std::move(filter->list);
      node.filter = std::move(filter->filter);
    } else if (child.rule() == Rule::expression) {
      auto projection = build_optional(child);
      if (!projection) return std::move(projection).error();
      node.projection = std::move(*projection);
    }
  }
  return Expr{std::move(node)};
}

template <class Node>
Result<Expr> build_quantifier_as(Pair quantifier) {
  Node node{{}, Box<Expr>(Expr{Expr::Null{}}), std::nullopt};
  for (Pair child : quantifier.children()) {
    if (child.rule() != Rule::filter_expression) continue;
    auto filter = parse_filter_expression(child);
    if (!filter) return std::move(filter).error();
    node.variable = std::move(filter->variable);
    node.list = std::move(filter->list);
    node.filter = std::move(filter->filter);
  }
  return Expr{std::move(node)};
}

[[gnu::noinline]] Result<Expr> build_quantifier(Pair quantifier) {
  const std::string_view text = quantifier.text();
  if (uppercase_starts_with(text, "ALL")) return build_quantifier_as<Expr::AllOf>(quantifier);
  if (uppercase_starts_with(text, "ANY")) return build_quantifier_as<Expr::AnyOf>(quantifier);
  if (uppercase_starts_with(text, "NONE")) return build_quantifier_as<Expr::NoneOf>(quantifier);
  return build_quantifier_as<Expr::SingleOf>(quantifier);
}

[[gnu::noinline]] Result<Expr> build_exists(Pair exists) {
  auto child = first_child(exists);
  if (!child) return build_error("Empty EXISTS");
  if (child->rule() == Rule::pattern) {
    auto pattern = build_pattern(*child);
    if (!pattern) return std::move(pattern).error();
    return Expr{
        Expr::Exists{ast::ExistsSubquery{ast::ExistsSubquery::Pattern{std::move(*pattern), {}}}}};
  }
  if (child->rule() == Rule::regular_query) {
    auto query = build_regular_query(*child);
    if (!query) return std::move(query).error();
    return Expr{Expr::Exists{ast::ExistsSubquery{ast::ExistsSubquery::Query{std::move(*query)}}}};
  }
  return build_error("Unknown EXISTS subquery type");
}

[[gnu::noinline]] Result<Expr> build_pattern_comprehension(Pair comprehension) {
  auto first = first_child(comprehension);
  if (!first) return build_error("Pattern comprehension missing pattern");
  auto element = build_pattern_element(*first);
  if (!element) return std::move(element).error();
  std::vector<Pair> exprs;
  for (std::size_t i = 1; i < comprehension.child_count(); ++i) {
    if (comprehension.child(i).rule() == Rule::expression) exprs.push_back(comprehension.child(i));
  }
  if (exprs.empty()) return build_error("Pattern comprehension missing projection");
  OptionalBox<Expr> filter;
  if (exprs.size() >= 2) {
    auto built = build_optional(exprs.front());
    if (!built) return std::move(built).error();
    filter = std::move(*built);
  }
  auto projection = build_expression(exprs.back());
  if (!projection) return projection;
  return Expr{Expr::PatternComprehension{std::move(*element), std::move(filter),
                                         std::move(*projection), {}}};
}

template <class Node>
[[gnu::noinline]] Result<Expr> build_subquery(Pair subquery, const char* missing) {
  auto body = first_child(subquery);
  if (!body) return build_error(missing);
  auto query = build_regular_query(*body);
  if (!query) return std::move(query).error();
  return Expr{Node{std::move(*query)}};
}

[[gnu::noinline]] Result<Expr> build_count_subquery(Pair subquery) {
  auto body = first_child(subquery);
  if (!body) return build_error("Empty COUNT subquery");
  auto query = build_regular_query(*body);
  if (!query) return std::move(query).error();
  return Expr{
      Expr::CountSubquery{ast::ExistsSubquery{ast::ExistsSubquery::Query{std::move(*query)}}}};
}

[[gnu::noinline]] Result<Expr> combine_comparison(Pair op, Expr lhs, Expr rhs) {
  const std::string upper = to_uppercase(op.text());
  if (upper == "=") return make_binary<Expr::Equal>(std::move(lhs), std::move(rhs));
  if (upper == "<>") return make_binary<Expr::NotEqual>(std::move(lhs), std::move(rhs));
  if (upper == "<") return make_binary<Expr::LessThan>(std::move(lhs), std::move(rhs));
  if (upper == "<=") return make_binary<Expr::LessThanOrEqual>(std::move(lhs), std::move(rhs));
  if (upper == ">") return make_binary<Expr::GreaterThan>(std::move(lhs), std::move(rhs));
  if (upper == ">=") return make_binary<Expr::GreaterThanOrEqual>(std::move(lhs), std::move(rhs));
  if (upper == "=~") return make_binary<Expr::RegexMatch>(std::move(lhs), std::move(rhs));
  if (upper == "IN") return make_binary<Expr::In>(std::move(lhs), std::move(rhs));
  if (upper.starts_with("STARTS")) {
    return make_binary<Expr::StartsWith>(std::move(lhs), std::move(rhs));
  }
  if (upper.starts_with("ENDS")) return make_binary<Expr::EndsWith>(std::move(lhs), std::move(rhs));
  if (upper == "CONTAINS") return make_binary<Expr::Contains>(std::move(lhs), std::move(rhs));
  return build_error("Unknown comparison op: ", upper);
}

// Builds `pair` as the node at the current depth.
[[gnu::noinline]] Result<Expr> build_in_place(Pair pair) {
  // Walk down through levels that add no node before building anything. A level the parser
  // did not record is one of them (one child, the next level, over the same text).
  for (;;) {
    if (pair.is_implied()) pair = pair.recorded();
    if (!is_pass_through(pair)) break;
    pair = pair.rule() == Rule::atom ? pair.child(0).child(0) : pair.child(0);
  }
  switch (pair.rule()) {
    case Rule::expression:
      return build_error("Empty expression");
    case Rule::or_expr:
      return fold_keyword_level<Expr::Or>(pair, Rule::or_kw, "Empty or_expr");
    case Rule::xor_expr:
      return fold_keyword_level<Expr::Xor>(pair, Rule::xor_kw, "Empty xor_expr");
    case Rule::and_expr:
      return fold_keyword_level<Expr::And>(pair, Rule::and_kw, "Empty and_expr");
    case Rule::not_expr: {
      auto comparison = find_child(pair, Rule::comparison_expr);
      if (!comparison) return build_error("NOT missing comparison_expr");
      // NOT NOT ... is a flat chain too: the comparison sits under one node per NOT.
      std::size_t nots = 0;
      for (Pair child : pair.children()) nots += child.rule() == Rule::not_kw ? 1 : 0;
      const DepthScope below_nots(nots);
      if (!below_nots.within_bound()) return too_deep_error();
      auto tree = build_comparison_expr(*comparison);
      if (!tree) return tree;
      for (Pair child : pair.children()) {
        if (child.rule() == Rule::not_kw) {
          *tree = make_unary<Expr::Not>(std::move(*tree), child.begin(), pair.end());
        }
      }
      return tree;
    }
    case Rule::comparison_expr:
      return build_comparison_expr(pair);
    case Rule::add_sub_expr:
      if (pair.child_count() == 0) return build_error("Empty add_sub_expr");
      return fold_symbol_level(pair, [](char op, Expr lhs, Expr rhs) {
        return op == '-' ? make_binary<Expr::Subtract>(std::move(lhs), std::move(rhs))
                         : make_binary<Expr::Add>(std::move(lhs), std::move(rhs));
      });
    case Rule::mul_div_expr:
      if (pair.child_count() == 0) return build_error("Empty mul_div_expr");
      return fold_symbol_level(pair, [](char op, Expr lhs, Expr rhs) {
        return op == '/' ? make_binary<Expr::Divide>(std::move(lhs), std::move(rhs))
                         : make_binary<Expr::Multiply>(std::move(lhs), std::move(rhs));
      });
    case Rule::mod_expr:
      if (pair.child_count() == 0) return build_error("Empty mod_expr");
      return fold_symbol_level(pair, [](char, Expr lhs, Expr rhs) {
        return make_binary<Expr::Modulo>(std::move(lhs), std::move(rhs));
      });
    case Rule::power_expr:
      if (pair.child_count() == 0) return build_error("Empty power_expr");
      return fold_symbol_level(pair, [](char, Expr lhs, Expr rhs) {
        return make_binary<Expr::Power>(std::move(lhs), std::move(rhs));
      });
    case Rule::unary_expr: {
      auto postfix = find_child(pair, Rule::postfix_expr);
      if (!postfix) return build_error("Unary missing postfix");
      const bool negate = pair.text().starts_with("-");
      const DepthScope below_negate(negate ? 1 : 0);
      if (!below_negate.within_bound()) return too_deep_error();
      auto tree = build_postfix_expr(*postfix);
      if (!tree) return tree;
      if (negate) *tree = make_unary<Expr::Negate>(std::move(*tree), pair.begin(), pair.end());
      return tree;
    }
    case Rule::postfix_expr:
      return build_postfix_expr(pair);
    case Rule::atom:
      return build_atom(pair);
    default:
      return rule_error("Unexpected rule in expression: ", pair.rule());
  }
}

}  // namespace

Result<Expr> build_expression_at(Pair pair, std::size_t levels) {
  const DepthScope scope(levels);
  if (!scope.within_bound()) return too_deep_error();
  return build_in_place(pair);
}

Result<Expr> build_expression(Pair pair) { return build_expression_at(pair, 1); }

Result<Expr> build_comparison_expr(Pair comparison_expr) {
  const std::size_t count = comparison_expr.child_count();
  if (count == 0) return build_error("Empty comparison_expr");
  // (comparison_op, operand) pairs; a trailing operator without an operand ends the chain.
  const std::size_t operands = 1 + (count - 1) / 2;
  auto tree = build_expression_at(comparison_expr.child(0), chain_levels(operands, 0));
  if (!tree) return tree;
  for (std::size_t i = 1; i + 1 < count; i += 2) {
    auto operand =
        build_expression_at(comparison_expr.child(i + 1), chain_levels(operands, (i + 1) / 2));
    if (!operand) return operand;
    auto combined =
        combine_comparison(comparison_expr.child(i), std::move(*tree), std::move(*operand));
    if (!combined) return combined;
    *tree = std::move(*combined);
  }
  return tree;
}

Result<Expr> build_postfix_expr(Pair postfix_expr) {
  auto first = first_child(postfix_expr);
  if (!first) return build_error("Postfix missing atom");
  // Each operator wraps the tree so far: the atom sits under all of them, and the index or slice
  // bounds of operator j (from 1) one level under its node, which sits under the last ops - j.
  std::size_t ops = 0;
  for (Pair child : postfix_expr.children()) ops += child.rule() == Rule::postfix_op ? 1 : 0;
  auto tree = [&] {
    const DepthScope below_ops(ops);
    return below_ops.within_bound() ? build_atom(*first) : Result<Expr>(too_deep_error());
  }();
  if (!tree) return tree;
  std::size_t above = ops;  // operators still to wrap the tree, the current one included
  for (std::size_t i = 1; i < postfix_expr.child_count(); ++i) {
    Pair op = postfix_expr.child(i);
    if (op.rule() != Rule::postfix_op) continue;
    const std::size_t bound_levels = above--;
    auto inner = first_child(op);
    if (!inner) return build_error("Empty postfix_op");
    // The node an operator makes spans the operand and the operator.
    const ast::SourceSpan span{tree->span.begin, static_cast<std::uint32_t>(op.end())};
    switch (inner->rule()) {
      case Rule::null_check_op:
        if (to_uppercase(inner->text()).find("NOT") != std::string::npos) {
          *tree = make_unary<Expr::IsNotNull>(std::move(*tree), span.begin, span.end);
        } else {
          *tree = make_unary<Expr::IsNull>(std::move(*tree), span.begin, span.end);
        }
        break;
      case Rule::property_lookup: {
        auto key = first_child(*inner);
        if (!key) return build_error("Property lookup missing key");
        *tree = Expr{Expr::Property{Box<Expr>(std::move(*tree)), name_of(*key)}, span};
        break;
      }
      case Rule::subscript_op: {
        auto index_pair = first_child(*inner);
        if (!index_pair) return build_error("Subscript missing index");
        auto index = build_expression_at(*index_pair, bound_levels);
        if (!index) return index;
        *tree = make_binary<Expr::Index>(std::move(*tree), std::move(*index));
        tree->span = span;
        break;
      }
      case Rule::list_slice_op: {
        Expr::Slice slice{Box<Expr>(std::move(*tree)), std::nullopt, std::nullopt};
        for (Pair bound : inner->children()) {
          if (bound.rule() != Rule::expression) continue;
          auto built = build_optional(bound, bound_levels);
          if (!built) return std::move(built).error();
          // A bound with nothing but "[" before it is the start; otherwise ".." precedes it.
          const std::string_view before =
              skip_ignored(text_between(*inner, inner->begin() + 1, bound.begin()));
          (before.empty() ? slice.start : slice.end) = std::move(*built);
        }
        *tree = Expr{std::move(slice), span};
        break;
      }
      default:
        break;
    }
  }
  return tree;
}

namespace {

Result<Expr> build_atom_node(Pair atom) {
  auto child = first_child(atom);
  if (!child) return build_error("Empty atom");
  switch (child->rule()) {
    case Rule::parenthesized_expr: {
      auto inner = first_child(*child);
      if (!inner) return build_error("Empty paren expr");
      return build_expression_at(*inner, 0);
    }
    case Rule::count_star:
      return Expr{Expr::CountStar{}};
    case Rule::function_invocation:
      return build_function_call(*child);
    case Rule::reduce_expression:
      return build_reduce(*child);
    case Rule::shortest_path_call: {
      auto element = build_shortest_path_element(*child);
      if (!element) return std::move(element).error();
      const std::string_view text = child->text();
      const bool all = text.size() >= 3 && starts_with_word(text, "ALL");
      return Expr{Expr::ShortestPath{std::move(*element), all}};
    }
    case Rule::case_expression:
      return build_case(*child);
    case Rule::list_comprehension:
      return build_list_comprehension(*child);
    case Rule::quantifier_expression:
      return build_quantifier(*child);
    case Rule::exists_subquery:
      return build_exists(*child);
    case Rule::pattern_comprehension:
      return build_pattern_comprehension(*child);
    case Rule::count_subquery:
      return build_count_subquery(*child);
    case Rule::collect_subquery:
      return build_subquery<Expr::CollectSubquery>(*child, "Empty COLLECT subquery");
    case Rule::literal:
      return build_literal(*child);
    case Rule::parameter: {
      std::string_view name = child->text();
      while (!name.empty() && name.front() == '$') name.remove_prefix(1);
      return Expr{Expr::Parameter{name}};
    }
    case Rule::variable:
      return Expr{Expr::Variable{token_name(child->text())}};
    default:
      return rule_error("Unknown atom: ", child->rule());
  }
}

}  // namespace

Result<Expr> build_atom(Pair atom) {
  auto built = build_atom_node(atom);
  if (built) built->span = span_of(atom);
  return built;
}

Result<std::vector<ast::MapEntry>> build_map_literal(Pair map_literal) {
  MapEntries entries(count_children(map_literal, Rule::property_key_value_pair));
  for (Pair pair : map_literal.children()) {
    if (pair.rule() != Rule::property_key_value_pair || pair.child_count() == 0) continue;
    ast::Name key = name_of(pair.child(0));
    if (pair.child_count() < 2) return build_error("Map missing value");
    auto value = build_expression(pair.child(1));
    if (!value) return std::move(value).error();
    entries.put(key, std::move(*value));
  }
  return std::move(entries).take();
}

Result<ast::PropertyExpr> build_property_expression(Pair property_expression) {
  ast::PropertyExpr property;
  property.keys.reserve(count_children(property_expression, Rule::property_lookup));
  for (Pair child : property_expression.children()) {
    if (child.rule() == Rule::variable) {
      property.variable = name_of(child);
    } else if (child.rule() == Rule::property_lookup) {
      auto key = first_child(child);
      if (!key) return build_error("Property lookup missing key");
      property.keys.push_back(name_of(*key));
    }
  }
  return property;
}

Result<FilterParts> parse_filter_expression(Pair filter_expression) {
  FilterParts parts{{}, Expr{Expr::Null{}}, std::nullopt};
  for (Pair child : filter_expression.children()) {
    if (child.rule() == Rule::id_in_coll) {
      if (child.child_count() >= 1) parts.variable = name_of(child.child(0));
      if (child.child_count() >= 2) {
        auto list = build_expression(child.child(1));
        if (!list) return std::move(list).error();
        parts.list = std::move(*list);
      }
    } else if (child.rule() == Rule::expression) {
      auto filter = build_optional(child);
      if (!filter) return std::move(filter).error();
      parts.filter = std::move(*filter);
    }
  }
  return parts;
}

}  // namespace querywarden
