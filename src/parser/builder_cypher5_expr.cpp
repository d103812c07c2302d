// Cypher 5 tree builder for expressions: folds the operand lists of the precedence levels into
// left-leaning trees (operators are pairs of their own, or words read from the text), converts
// literals, and builds the atoms. Levels that hold a single operand are passed through in a loop,
// and the builders of the larger atoms are kept out of line, so that the dispatching frames stay
// small (as in the core builder).
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>
#include <utility>

#include "parser/builder_support.hpp"
#include "parser/cypher5_builder.hpp"

namespace querywarden::cypher5 {

using namespace builder_support;
using ast::Expr;

namespace {

template <class Node>
Expr make_binary(Expr lhs, Expr rhs) {
  const ast::SourceSpan span{lhs.span.begin, rhs.span.end};
  return Expr{Node{Box<Expr>(std::move(lhs)), Box<Expr>(std::move(rhs))}, span};
}

// The unary node over `operand`, spanning from `begin` to `end` or the operand's end, whichever
// is later.
template <class Node>
Expr make_unary(Expr operand, std::size_t begin, std::size_t end) {
  const ast::SourceSpan span{static_cast<std::uint32_t>(begin),
                             std::max(static_cast<std::uint32_t>(end), operand.span.end)};
  return Expr{Node{Box<Expr>(std::move(operand))}, span};
}

// Levels between the root of a left-folded chain of `operands` operands and operand `index`.
std::size_t chain_levels(std::size_t operands, std::size_t index) {
  return index == 0 ? operands - 1 : operands - index;
}

// A rule of the expression chain.
bool is_expression_rule(Rule rule) {
  switch (rule) {
    case Rule::c5_expression:
    case Rule::c5_xor_expression:
    case Rule::c5_and_expression:
    case Rule::c5_not_expression:
    case Rule::c5_comparison_expression:
    case Rule::c5_predicate_expression:
    case Rule::c5_additive_expression:
    case Rule::c5_multiplicative_expression:
    case Rule::c5_power_expression:
    case Rule::c5_unary_expression:
    case Rule::c5_postfix_expression:
    case Rule::c5_atom:
      return true;
    default:
      return false;
  }
}

// True for the levels that hold exactly one operand and so add no node.
bool is_pass_through(Pair pair) {
  if (pair.rule() == Rule::c5_atom) {
    return pair.child_count() == 1 && pair.child(0).rule() == Rule::c5_parenthesized_expression &&
           pair.child(0).child_count() >= 1;
  }
  return is_expression_rule(pair.rule()) && pair.child_count() == 1;
}

// Digits without the underscores that may separate them.
std::string without_underscores(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != '_') out += c;
  }
  return out;
}

// An integer literal's value: decimal, 0x hexadecimal, 0o or 0-led octal, with underscores; 0
// for a value out of range (which parsing refuses before).
std::int64_t integer_value(std::string_view text) {
  bool negative = false;
  if (!text.empty() && text.front() == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  std::string digits = without_underscores(text);
  int base = 10;
  std::string_view body = digits;
  if (body.size() > 1 && body[0] == '0') {
    if (body[1] == 'x' || body[1] == 'X') {
      base = 16;
      body.remove_prefix(2);
    } else if (body[1] == 'o') {
      base = 8;
      body.remove_prefix(2);
    } else {
      base = 8;
      body.remove_prefix(1);
    }
  }
  std::uint64_t value = 0;
  const char* end = body.data() + body.size();
  auto [ptr, ec] = std::from_chars(body.data(), end, value, base);
  if (body.empty() || ec != std::errc() || ptr != end) return 0;
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (negative) {
    if (value > kMax + 1) return 0;
    return value == kMax + 1 ? std::numeric_limits<std::int64_t>::min()
                             : -static_cast<std::int64_t>(value);
  }
  return value > kMax ? 0 : static_cast<std::int64_t>(value);
}

// A float literal's value: digits with an optional point and exponent (underscores allowed),
// INF, INFINITY or NAN.
double float_value(std::string_view text) {
  bool negative = false;
  if (!text.empty() && text.front() == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  double value = 0.0;
  if (starts_with_word(text, "INF")) {
    value = std::numeric_limits<double>::infinity();
  } else if (starts_with_word(text, "NAN")) {
    value = std::numeric_limits<double>::quiet_NaN();
  } else {
    const std::string digits = without_underscores(text);
    const char* end = digits.data() + digits.size();
    auto [ptr, ec] = std::from_chars(digits.data(), end, value, std::chars_format::general);
    if (ptr != end || (ec != std::errc() && ec != std::errc::result_out_of_range)) value = 0.0;
  }
  return negative ? -value : value;
}

// The node of a string predicate: its operator (=~, STARTS WITH, ENDS WITH, CONTAINS, IN) over
// its operands.
Result<Expr> combine_string(std::string_view op, Expr lhs, Expr rhs) {
  if (op.starts_with("=~")) return make_binary<Expr::RegexMatch>(std::move(lhs), std::move(rhs));
  if (starts_with_word(op, "STARTS")) {
    return make_binary<Expr::StartsWith>(std::move(lhs), std::move(rhs));
  }
  if (starts_with_word(op, "ENDS")) {
    return make_binary<Expr::EndsWith>(std::move(lhs), std::move(rhs));
  }
  if (starts_with_word(op, "CONTAINS")) {
    return make_binary<Expr::Contains>(std::move(lhs), std::move(rhs));
  }
  if (starts_with_word(op, "IN")) return make_binary<Expr::In>(std::move(lhs), std::move(rhs));
  return build_error("Unknown string operator: ", op);
}

Result<Expr> combine_comparison(std::string_view op, Expr lhs, Expr rhs) {
  if (op == "=") return make_binary<Expr::Equal>(std::move(lhs), std::move(rhs));
  if (op == "<>") return make_binary<Expr::NotEqual>(std::move(lhs), std::move(rhs));
  if (op == "<") return make_binary<Expr::LessThan>(std::move(lhs), std::move(rhs));
  if (op == "<=") return make_binary<Expr::LessThanOrEqual>(std::move(lhs), std::move(rhs));
  if (op == ">") return make_binary<Expr::GreaterThan>(std::move(lhs), std::move(rhs));
  if (op == ">=") return make_binary<Expr::GreaterThanOrEqual>(std::move(lhs), std::move(rhs));
  return build_error("Unknown comparison operator: ", op);
}

Expr combine_arithmetic(std::string_view op, Expr lhs, Expr rhs) {
  if (op == "-") return make_binary<Expr::Subtract>(std::move(lhs), std::move(rhs));
  if (op == "||") return make_binary<Expr::Concatenate>(std::move(lhs), std::move(rhs));
  if (op == "*") return make_binary<Expr::Multiply>(std::move(lhs), std::move(rhs));
  if (op == "/") return make_binary<Expr::Divide>(std::move(lhs), std::move(rhs));
  if (op == "%") return make_binary<Expr::Modulo>(std::move(lhs), std::move(rhs));
  if (op == "^") return make_binary<Expr::Power>(std::move(lhs), std::move(rhs));
  return make_binary<Expr::Add>(std::move(lhs), std::move(rhs));
}

// The children of `level` that are operands (not operator pairs).
std::size_t count_operands(Pair level) {
  std::size_t operands = 0;
  for (Pair child : level.children()) operands += child.rule() == Rule::c5_operator ? 0 : 1;
  return operands;
}

}  // namespace

Result<Expr> Builder::expression(Pair pair, std::size_t levels) {
  const DepthScope scope(levels);
  if (!scope.within_bound()) return too_deep_error();
  return in_place(pair);
}

Result<OptionalBox<Expr>> Builder::optional_expression(std::optional<Pair> pair) {
  if (!pair) return OptionalBox<Expr>();
  auto built = expression(*pair);
  if (!built) return std::move(built).error();
  return OptionalBox<Expr>(Box<Expr>(std::move(*built)));
}

Result<Expr> Builder::in_place(Pair pair) {
  // Walk down through levels that add no node before building anything.
  for (;;) {
    if (pair.is_implied()) pair = pair.recorded();
    if (!is_pass_through(pair)) break;
    pair = pair.rule() == Rule::c5_atom ? pair.child(0).child(0) : pair.child(0);
  }
  switch (pair.rule()) {
    case Rule::c5_expression:
    case Rule::c5_xor_expression:
    case Rule::c5_and_expression: {
      // Operands joined by OR, XOR or AND (words, which leave no pair).
      const std::size_t operands = pair.child_count();
      if (operands == 0) return build_error("Empty expression");
      std::optional<Expr> tree;
      for (std::size_t i = 0; i < operands; ++i) {
        auto operand = expression(pair.child(i), chain_levels(operands, i));
        if (!operand) return operand;
        if (!tree) {
          tree = std::move(*operand);
        } else if (pair.rule() == Rule::c5_expression) {
          tree = make_binary<Expr::Or>(std::move(*tree), std::move(*operand));
        } else if (pair.rule() == Rule::c5_xor_expression) {
          tree = make_binary<Expr::Xor>(std::move(*tree), std::move(*operand));
        } else {
          tree = make_binary<Expr::And>(std::move(*tree), std::move(*operand));
        }
      }
      return std::move(*tree);
    }
    case Rule::c5_not_expression: {
      auto comparison = find_child(pair, Rule::c5_comparison_expression);
      if (!comparison) return build_error("NOT missing operand");
      std::size_t nots = 0;
      for (Pair child : pair.children()) nots += child.rule() == Rule::c5_not ? 1 : 0;
      const DepthScope below_nots(nots);
      if (!below_nots.within_bound()) return too_deep_error();
      auto tree = in_place(*comparison);
      if (!tree) return tree;
      for (Pair child : pair.children()) {
        if (child.rule() == Rule::c5_not) {
          *tree = make_unary<Expr::Not>(std::move(*tree), child.begin(), pair.end());
        }
      }
      return tree;
    }
    case Rule::c5_comparison_expression:
      return comparison(pair);
    case Rule::c5_predicate_expression:
      return predicate(pair);
    case Rule::c5_additive_expression:
    case Rule::c5_multiplicative_expression:
    case Rule::c5_power_expression: {
      const std::size_t operands = count_operands(pair);
      if (operands == 0) return build_error("Empty arithmetic expression");
      std::optional<Expr> tree;
      std::string_view op;
      std::size_t index = 0;
      for (Pair child : pair.children()) {
        if (child.rule() == Rule::c5_operator) {
          op = child.text();
          continue;
        }
        auto operand = expression(child, chain_levels(operands, index++));
        if (!operand) return operand;
        tree = tree ? combine_arithmetic(op, std::move(*tree), std::move(*operand))
                    : std::move(*operand);
      }
      return std::move(*tree);
    }
    case Rule::c5_unary_expression: {
      auto operand = find_child(pair, Rule::c5_postfix_expression);
      if (!operand) return build_error("Unary missing operand");
      const bool negate = pair.child(0).rule() == Rule::c5_operator && pair.child(0).text() == "-";
      const DepthScope below_negate(negate ? 1 : 0);
      if (!below_negate.within_bound()) return too_deep_error();
      auto tree = in_place(*operand);
      if (!tree) return tree;
      if (negate) *tree = make_unary<Expr::Negate>(std::move(*tree), pair.begin(), pair.end());
      return tree;
    }
    case Rule::c5_postfix_expression:
      return postfix(pair);
    case Rule::c5_atom:
      return atom(pair);
    case Rule::c5_property_expression:
    case Rule::c5_dynamic_property_expression:
      // The target of SET or REMOVE: an atom and its lookups, as a postfix expression.
      return postfix(pair);
    default:
      return rule_error("Unexpected rule in expression: ", pair.rule());
  }
}

Result<Expr> Builder::comparison(Pair comparison) {
  const std::size_t count = comparison.child_count();
  const std::size_t operands = (count + 1) / 2;
  auto tree = expression(comparison.child(0), chain_levels(operands, 0));
  if (!tree) return tree;
  for (std::size_t i = 1; i + 1 < count; i += 2) {
    auto operand = expression(comparison.child(i + 1), chain_levels(operands, (i + 1) / 2));
    if (!operand) return operand;
    auto combined =
        combine_comparison(comparison.child(i).text(), std::move(*tree), std::move(*operand));
    if (!combined) return combined;
    *tree = std::move(*combined);
  }
  return tree;
}

Result<Expr> Builder::predicate(Pair predicate) {
  Pair operand_pair = predicate.child(0);
  Pair test = predicate.child(predicate.child_count() - 1);
  const bool binary = test.rule() == Rule::c5_string_predicate;
  // The predicate's node sits over its operands.
  auto lhs = expression(operand_pair);
  if (!lhs) return lhs;
  if (binary) {
    if (test.child_count() < 2) return build_error("String predicate missing operand");
    auto rhs = expression(test.child(1));
    if (!rhs) return rhs;
    return combine_string(test.child(0).text(), std::move(*lhs), std::move(*rhs));
  }
  const bool negated = find_child(test, Rule::c5_not).has_value();
  const std::size_t end = predicate.begin() + trim_ignored_end(predicate.text()).size();
  switch (test.rule()) {
    case Rule::c5_null_predicate:
      return negated ? make_unary<Expr::IsNotNull>(std::move(*lhs), lhs->span.begin, end)
                     : make_unary<Expr::IsNull>(std::move(*lhs), lhs->span.begin, end);
    case Rule::c5_type_predicate:
      return negated ? make_unary<Expr::IsNotTyped>(std::move(*lhs), lhs->span.begin, end)
                     : make_unary<Expr::IsTyped>(std::move(*lhs), lhs->span.begin, end);
    case Rule::c5_normal_form_predicate:
      return negated ? make_unary<Expr::IsNotNormalized>(std::move(*lhs), lhs->span.begin, end)
                     : make_unary<Expr::IsNormalized>(std::move(*lhs), lhs->span.begin, end);
    default:
      return rule_error("Unknown predicate: ", test.rule());
  }
}

Result<Expr> Builder::postfix(Pair postfix) {
  // Each operator wraps the tree so far: the atom sits under all of them, and an index or slice
  // bound one level under its operator's node.
  const std::size_t ops = postfix.child_count() - 1;
  auto tree = [&] {
    const DepthScope below_ops(ops);
    return below_ops.within_bound() ? atom(postfix.child(0)) : Result<Expr>(too_deep_error());
  }();
  if (!tree) return tree;
  std::size_t above = ops;
  for (std::size_t i = 1; i < postfix.child_count(); ++i) {
    Pair op = postfix.child(i);
    const std::size_t bound_levels = above--;
    const ast::SourceSpan span{tree->span.begin, static_cast<std::uint32_t>(op.end())};
    switch (op.rule()) {
      case Rule::c5_property_lookup: {
        auto key = first_child(op);
        if (!key) return build_error("Property lookup missing key");
        *tree = Expr{Expr::Property{Box<Expr>(std::move(*tree)), name(*key)}, span};
        break;
      }
      case Rule::c5_label_predicate: {
        auto built = label_predicate(std::move(*tree), op);
        if (!built) return built;
        *tree = std::move(*built);
        break;
      }
      case Rule::c5_subscript: {
        auto index_pair = first_child(op);
        if (!index_pair) return build_error("Subscript missing index");
        auto index = expression(*index_pair, bound_levels);
        if (!index) return index;
        *tree = make_binary<Expr::Index>(std::move(*tree), std::move(*index));
        tree->span = span;
        break;
      }
      case Rule::c5_slice: {
        Expr::Slice slice{Box<Expr>(std::move(*tree)), std::nullopt, std::nullopt};
        for (Pair bound : op.children()) {
          auto built = expression(bound, bound_levels);
          if (!built) return built;
          // A bound with nothing but "[" before it is the start; otherwise ".." precedes it.
          const std::string_view before =
              skip_ignored(text_between(op, op.begin() + 1, bound.begin()));
          (before.empty() ? slice.start : slice.end) = Box<Expr>(std::move(*built));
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

Result<Expr> Builder::label_predicate(Expr target, Pair predicate) {
  auto labels = label_expression(predicate);
  if (!labels) return std::move(labels).error();
  const ast::SourceSpan span{
      target.span.begin,
      static_cast<std::uint32_t>(predicate.begin() + trim_ignored_end(predicate.text()).size())};
  return Expr{Expr::LabelPredicate{Box<Expr>(std::move(target)), std::move(*labels)}, span};
}

Result<Expr> Builder::atom(Pair atom) {
  auto built = atom_node(atom);
  if (built) built->span = span_of(atom);
  return built;
}

Result<Expr> Builder::atom_node(Pair atom) {
  auto child = first_child(atom);
  if (!child) return build_error("Empty atom");
  const std::string_view text = child->text();
  switch (child->rule()) {
    case Rule::c5_integer_literal:
      return Expr{Expr::Integer{integer_value(text)}};
    case Rule::c5_float_literal:
      return Expr{Expr::Float{float_value(text)}};
    case Rule::c5_string_literal:
      return Expr{
          Expr::String{text.size() >= 2 ? text.substr(1, text.size() - 2) : std::string_view()}};
    case Rule::c5_boolean_literal:
      return Expr{Expr::Boolean{starts_with_word(text, "TRUE")}};
    case Rule::c5_null_literal:
      return Expr{Expr::Null{}};
    case Rule::c5_parameter:
      return Expr{Expr::Parameter{name_text(text.substr(1))}};
    case Rule::c5_variable:
      return Expr{Expr::Variable{name_text(text)}};
    case Rule::c5_count_star:
      return Expr{Expr::CountStar{}};
    case Rule::c5_parenthesized_expression: {
      auto inner = first_child(*child);
      if (!inner) return build_error("Empty parenthesized expression");
      return expression(*inner, 0);
    }
    case Rule::c5_function_invocation:
      return function_call(*child);
    case Rule::c5_case_expression:
      return case_expression(*child);
    case Rule::c5_extended_case_expression:
      return extended_case(*child);
    case Rule::c5_exists_subquery:
      return subquery(*child, false);
    case Rule::c5_count_subquery:
      return subquery(*child, true);
    case Rule::c5_collect_subquery: {
      auto body = find_child(*child, Rule::c5_regular_query);
      if (!body) return build_error("Empty COLLECT subquery");
      auto query = regular_query(*body);
      if (!query) return std::move(query).error();
      return Expr{Expr::CollectSubquery{std::move(*query)}};
    }
    case Rule::c5_map_projection:
      return map_projection(*child);
    case Rule::c5_list_comprehension:
      return list_comprehension(*child);
    case Rule::c5_pattern_comprehension:
      return pattern_comprehension(*child);
    case Rule::c5_list_literal: {
      Expr::List list;
      list.items.reserve(child->child_count());
      for (Pair item : child->children()) {
        auto built = expression(item);
        if (!built) return built;
        list.items.push_back(std::move(*built));
      }
      return Expr{std::move(list)};
    }
    case Rule::c5_map_literal: {
      auto entries = map_literal(*child);
      if (!entries) return std::move(entries).error();
      return Expr{Expr::Map{std::move(*entries)}};
    }
    case Rule::c5_reduce_expression:
      return reduce(*child);
    case Rule::c5_list_predicate:
      return list_predicate(*child);
    case Rule::c5_normalize_function:
      return special_function(*child, "normalize");
    case Rule::c5_trim_function:
      return special_function(*child, "trim");
    case Rule::c5_path_pattern: {
      auto element = pattern_element(*child);
      if (!element) return std::move(element).error();
      return Expr{Expr::PatternExpression{std::move(*element)}};
    }
    case Rule::c5_shortest_path_pattern: {
      auto element = pattern_element(*child);
      if (!element) return std::move(element).error();
      return Expr{Expr::ShortestPath{std::move(*element), starts_with_word(text, "ALL")}};
    }
    default:
      return rule_error("Unknown atom: ", child->rule());
  }
}

[[gnu::noinline]] Result<Expr> Builder::function_call(Pair call) {
  auto function = first_child(call);
  if (!function) return build_error("Function missing name");
  Expr::FunctionCall built{ast::Name{function->text(), span_of(*function)}, {}, false};
  built.args.reserve(call.child_count());
  for (std::size_t i = 1; i < call.child_count(); ++i) {
    Pair child = call.child(i);
    if (child.rule() == Rule::c5_distinct) {
      built.distinct = true;
      continue;
    }
    auto arg = expression(child);
    if (!arg) return arg;
    built.args.push_back(std::move(*arg));
  }
  return Expr{std::move(built)};
}

[[gnu::noinline]] Result<Expr> Builder::special_function(Pair call, std::string_view function) {
  // normalize(s[, form]) and trim([[side] [chars] FROM] s) are calls of their one string
  // argument, the last expression written; the characters to trim are left out.
  const ast::SourceSpan word{static_cast<std::uint32_t>(call.begin()),
                             static_cast<std::uint32_t>(call.begin() + function.size())};
  Expr::FunctionCall built{ast::Name{call.text().substr(0, function.size()), word}, {}, false};
  std::optional<Pair> last;
  for (Pair child : call.children()) {
    if (child.rule() == Rule::c5_expression) last = child;
  }
  if (last) {
    auto arg = expression(*last);
    if (!arg) return arg;
    built.args.push_back(std::move(*arg));
  }
  return Expr{std::move(built)};
}

[[gnu::noinline]] Result<Expr> Builder::case_expression(Pair case_expression) {
  Expr::Case node;
  for (Pair child : case_expression.children()) {
    if (child.rule() == Rule::c5_case_alternative) {
      if (child.child_count() < 2) return build_error("CASE alternative missing THEN");
      auto when = expression(child.child(0));
      if (!when) return when;
      auto then = expression(child.child(1));
      if (!then) return then;
      node.alternatives.push_back({std::move(*when), std::move(*then)});
    } else {
      auto else_expr = expression(child);
      if (!else_expr) return else_expr;
      node.else_expr = Box<Expr>(std::move(*else_expr));
    }
  }
  return Expr{std::move(node)};
}

[[gnu::noinline]] Result<Expr> Builder::extended_case(Pair case_expression) {
  Expr::Case node;
  bool subject = false;
  for (Pair child : case_expression.children()) {
    if (child.rule() == Rule::c5_extended_case_alternative) {
      // WHEN a, b THEN c: the values (or the operands of the comparisons) a and b, joined by OR.
      const std::size_t count = child.child_count();
      if (count < 2) return build_error("CASE alternative missing THEN");
      std::optional<Expr> when;
      for (std::size_t i = 0; i + 1 < count; ++i) {
        Pair item = child.child(i);
        // A value, or an operator and its operand; IS NULL, IS :: TYPE and IS NORMALIZED have
        // none, and stand as a null.
        std::optional<Expr> value;
        Pair last = item.child(item.child_count() - 1);
        if (is_expression_rule(last.rule())) {
          auto built = expression(last);
          if (!built) return built;
          value = std::move(*built);
        } else {
          value = Expr{Expr::Null{}, span_of(item)};
        }
        when = when ? make_binary<Expr::Or>(std::move(*when), std::move(*value))
                    : std::move(*value);
      }
      auto then = expression(child.child(count - 1));
      if (!then) return then;
      node.alternatives.push_back({std::move(*when), std::move(*then)});
    } else if (!subject) {
      auto built = expression(child);
      if (!built) return built;
      node.subject = Box<Expr>(std::move(*built));
      subject = true;
    } else {
      auto else_expr = expression(child);
      if (!else_expr) return else_expr;
      node.else_expr = Box<Expr>(std::move(*else_expr));
    }
  }
  return Expr{std::move(node)};
}

[[gnu::noinline]] Result<Expr> Builder::subquery(Pair subquery, bool count) {
  ast::ExistsSubquery body;
  if (auto query_pair = find_child(subquery, Rule::c5_regular_query)) {
    auto query = regular_query(*query_pair);
    if (!query) return std::move(query).error();
    body.node = ast::ExistsSubquery::Query{std::move(*query)};
  } else {
    auto list = find_child(subquery, Rule::c5_pattern_list);
    if (!list) return build_error("Empty subquery");
    auto pattern = pattern_list(*list);
    if (!pattern) return std::move(pattern).error();
    ast::ExistsSubquery::Pattern built{std::move(*pattern), std::nullopt};
    if (auto where_pair = find_child(subquery, Rule::c5_where)) {
      auto where_expr = where(*where_pair);
      if (!where_expr) return std::move(where_expr).error();
      built.where_clause = std::move(*where_expr);
    }
    body.node = std::move(built);
  }
  if (count) return Expr{Expr::CountSubquery{std::move(body)}};
  return Expr{Expr::Exists{std::move(body)}};
}

[[gnu::noinline]] Result<Expr> Builder::map_projection(Pair projection) {
  Expr::MapProjection node;
  bool first = true;
  for (Pair child : projection.children()) {
    if (first) {
      node.variable = name(child);
      first = false;
      continue;
    }
    ast::MapProjectionItem item;
    item.span = span_of(child);
    switch (child.rule()) {
      case Rule::c5_map_entry: {
        if (child.child_count() < 2) return build_error("Map projection entry missing value");
        auto value = expression(child.child(1));
        if (!value) return value;
        item.node = ast::MapEntry{name(child.child(0)), std::move(*value)};
        break;
      }
      case Rule::c5_projected_property: {
        auto key = first_child(child);
        if (!key) return build_error("Map projection property missing key");
        item.node = ast::MapProjectionItem::Property{name(*key)};
        break;
      }
      case Rule::c5_all_properties:
        item.node = ast::MapProjectionItem::AllProperties{};
        break;
      case Rule::c5_variable:
        item.node = ast::MapProjectionItem::Variable{name(child)};
        break;
      default:
        continue;
    }
    node.items.push_back(std::move(item));
  }
  return Expr{std::move(node)};
}

[[gnu::noinline]] Result<Expr> Builder::list_comprehension(Pair comprehension) {
  // [x IN list WHERE filter | projection]
  Expr::ListComprehension node{{}, Box<Expr>(Expr{Expr::Null{}}), std::nullopt, std::nullopt};
  std::size_t expressions = 0;
  for (Pair child : comprehension.children()) {
    switch (child.rule()) {
      case Rule::c5_variable:
        node.variable = name(child);
        break;
      case Rule::c5_where: {
        auto filter = where(child);
        if (!filter) return std::move(filter).error();
        node.filter = std::move(*filter);
        break;
      }
      default: {
        auto built = expression(child);
        if (!built) return built;
        if (expressions++ == 0) {
          node.list = Box<Expr>(std::move(*built));
        } else {
          node.projection = Box<Expr>(std::move(*built));
        }
        break;
      }
    }
  }
  return Expr{std::move(node)};
}

[[gnu::noinline]] Result<Expr> Builder::pattern_comprehension(Pair comprehension) {
  // [p = (a)-->(b) WHERE filter | projection]
  std::optional<ast::Name> variable;
  std::optional<ast::PatternElement> element;
  OptionalBox<Expr> filter;
  std::optional<Expr> projection;
  for (Pair child : comprehension.children()) {
    switch (child.rule()) {
      case Rule::c5_variable:
        variable = name(child);
        break;
      case Rule::c5_path_pattern: {
        auto built = pattern_element(child);
        if (!built) return std::move(built).error();
        element = std::move(*built);
        break;
      }
      case Rule::c5_where: {
        auto built = where(child);
        if (!built) return std::move(built).error();
        filter = std::move(*built);
        break;
      }
      default: {
        auto built = expression(child);
        if (!built) return built;
        projection = std::move(*built);
        break;
      }
    }
  }
  if (!element || !projection) return build_error("Pattern comprehension missing projection");
  return Expr{Expr::PatternComprehension{std::move(*element), std::move(filter),
                                         std::move(*projection), std::move(variable)}};
}

[[gnu::noinline]] Result<Expr> Builder::reduce(Pair reduce) {
  if (reduce.child_count() < 5) return build_error("REDUCE missing parts");
  ast::Name accumulator = name(reduce.child(0));
  auto init = expression(reduce.child(1));
  if (!init) return init;
  ast::Name variable = name(reduce.child(2));
  auto list = expression(reduce.child(3));
  if (!list) return list;
  auto step = expression(reduce.child(4));
  if (!step) return step;
  return Expr{Expr::Reduce{
      std::move(accumulator), std::move(variable),
      Expr::Reduce::Operands{std::move(*init), std::move(*list), std::move(*step)}}};
}

namespace {
template <class Node>
Expr quantifier_of(ast::Name variable, Expr list, OptionalBox<Expr> filter) {
  return Expr{Node{std::move(variable), Box<Expr>(std::move(list)), std::move(filter)}};
}
}  // namespace

[[gnu::noinline]] Result<Expr> Builder::list_predicate(Pair predicate) {
  if (predicate.child_count() < 2) return build_error("List predicate missing list");
  ast::Name variable = name(predicate.child(0));
  auto list = expression(predicate.child(1));
  if (!list) return list;
  OptionalBox<Expr> filter;
  if (predicate.child_count() > 2) {
    auto built = where(predicate.child(2));
    if (!built) return std::move(built).error();
    filter = std::move(*built);
  }
  const std::string_view text = predicate.text();
  if (starts_with_word(text, "ALL")) {
    return quantifier_of<Expr::AllOf>(std::move(variable), std::move(*list), std::move(filter));
  }
  if (starts_with_word(text, "ANY")) {
    return quantifier_of<Expr::AnyOf>(std::move(variable), std::move(*list), std::move(filter));
  }
  if (starts_with_word(text, "NONE")) {
    return quantifier_of<Expr::NoneOf>(std::move(variable), std::move(*list), std::move(filter));
  }
  return quantifier_of<Expr::SingleOf>(std::move(variable), std::move(*list), std::move(filter));
}

Result<std::vector<ast::MapEntry>> Builder::map_literal(Pair map_literal) {
  MapEntries entries(map_literal.child_count());
  for (Pair pair : map_literal.children()) {
    if (pair.rule() != Rule::c5_map_entry || pair.child_count() < 2) continue;
    ast::Name key = name(pair.child(0));
    auto value = expression(pair.child(1));
    if (!value) return std::move(value).error();
    entries.put(key, std::move(*value));
  }
  return std::move(entries).take();
}

}  // namespace querywarden::cypher5
