// Tree builder for expressions: the core grammar's walk down the precedence levels and its
// atoms, handed to the constructs both dialects share (builder_expr_constructs.hpp).
// Levels that hold a single operand are passed through in a loop rather than by recursion, so a
// deeply parenthesised expression costs a few stack frames per nesting level, not one per rule;
// the builders of the larger atoms are kept out of line so that the dispatching frames stay small.
#include <charconv>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "parser/builder.hpp"
#include "parser/builder_expr_constructs.hpp"
#include "parser/builder_support.hpp"
#include "parser/core_builder.hpp"
#include "text/unicode_case.hpp"

namespace querywarden {

using namespace builder_support;

namespace {

using ast::Expr;
using constructs::make_unary;

// Builds the expression and wraps it as a present optional. A build error is passed on as is, so
// on success the optional is never empty.
Result<OptionalBox<Expr>> build_optional(Pair pair) {
  auto built = build_expression(pair);
  if (!built) return std::move(built).error();
  return OptionalBox<Expr>(Box<Expr>(std::move(*built)));
}

// True for the operand-list levels that hold exactly one operand and so add no node.
bool is_pass_through(Pair pair) {
  switch (pair.rule()) {
    case Rule::expression:
      return pair.child_count() >= 1;
    case Rule::or_expr:
      // A level whose only child is the keyword itself has no operand, so it is built here and the
      // junction refuses it.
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
      // A unary level adds a Negate node only for a leading minus. Any other text goes straight on
      // to the level's postfix child.
      return pair.child_count() >= 1 && !pair.text().starts_with("-") &&
             pair.child(0).rule() == Rule::postfix_expr;
    case Rule::postfix_expr:
      return pair.child_count() == 1 && pair.child(0).rule() == Rule::atom;
    case Rule::atom:
      // A parenthesised atom is skipped two levels at once (see the loop below), so brackets add
      // no node and the inner expression keeps its own span rather than the atom's.
      return pair.child_count() == 1 && pair.child(0).rule() == Rule::parenthesized_expr &&
             pair.child(0).child_count() >= 1;
    default:
      return false;
  }
}

// Reads a decimal, 0x/0X hexadecimal or 0o octal literal, and gives 0 for any text it cannot read
// whole. For example, "0x1F" reads as 31 in base 16, while "9223372036854775808" overflows int64
// and gives 0.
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
  // Emptiness is tested before front(), so a bare "0x" never reads an empty view. The sign checks
  // are needed because from_chars accepts a leading minus for a signed type, so "0x-1" would
  // otherwise give -1.
  if (text.empty() || ec != std::errc() || ptr != end || text.front() == '-' ||
      text.front() == '+') {
    return 0;
  }
  return value;
}

// Whether a decimal literal whose value is out of the double range is huge (rather than tiny):
// the position of its first significant digit relative to the point, plus the exponent.
bool is_huge(std::string_view text) {
  // Counts the integer digits from the first nonzero one, or minus the zeros between the point and
  // the first nonzero digit: "123.4" gives 3, and "0.000123" gives -3.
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
      // Growth stops once the exponent reaches a billion, so a very long exponent cannot overflow.
      // The digits are not checked because parse_float calls this only after from_chars has
      // consumed the whole text.
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (c - '0');
    }
    if (negative) exponent = -exponent;
  }
  // For "123.4e306" the sum is 3 + 306 = 309, so it is huge. For "0.000123e-320" it is -3 - 320 =
  // -323, so it is tiny.
  return magnitude + exponent > 0;
}

// Reads a literal in fixed or scientific notation. Unreadable or signed text gives 0.0, and a
// value beyond the double range gives infinity if is_huge says it is huge, 0.0 otherwise.
double parse_float(std::string_view text) {
  double value = 0.0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::general);
  // On result_out_of_range, ptr still points past the matched text, so only wholly read literals
  // reach the range test.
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
  core::Builder b;
  switch (child->rule()) {
    case Rule::integer_literal:
      return Expr{Expr::Integer{parse_integer(text)}};
    case Rule::float_literal:
      return Expr{Expr::Float{parse_float(text)}};
    case Rule::string_literal:
      return constructs::string_literal(text);
    case Rule::boolean_literal:
      return constructs::boolean_literal(text);
    case Rule::null_literal:
      return Expr{Expr::Null{}};
    case Rule::list_literal:
      return constructs::list_literal(b, *child);
    case Rule::map_literal: {
      auto entries = build_map_literal(*child);
      if (!entries) return std::move(entries).error();
      return Expr{Expr::Map{std::move(*entries)}};
    }
    default:
      return rule_error("Unknown literal: ", child->rule());
  }
}

// CASE [subject] WHEN ... THEN ... [ELSE ...] END, its parts written one after another.
[[gnu::noinline]] Result<Expr> build_case(Pair case_expr) {
  // The children are read in order: an optional subject, then WHEN and THEN expressions in pairs,
  // then an optional ELSE.
  const std::size_t count = case_expr.child_count();
  Expr::Case node;
  std::size_t next = 0;
  // A subject stands right after CASE, before the first WHEN.
  if (count > 0) {
    // After skip_ignored, the text between the four letters of CASE and the first child is empty
    // only when that child is the subject: "CASE x WHEN 1 THEN 2 END" has one, and "CASE WHEN x
    // THEN 2 END" has none.
    const std::string_view before =
        skip_ignored(text_between(case_expr, case_expr.begin() + 4, case_expr.child(0).begin()));
    if (before.empty()) {
      auto subject = build_optional(case_expr.child(0));
      if (!subject) return std::move(subject).error();
      node.subject = std::move(*subject);
      next = 1;
    }
  }
  // The children after the subject pair off, and an odd one left over is the ELSE. With a subject
  // and six children, next starts at 1, two pairs are read, and child 5 is the ELSE.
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

// Builds `pair` as the node at the current depth.
[[gnu::noinline]] Result<Expr> build_in_place(Pair pair) {
  // Walk down through levels that add no node before building anything. A level the parser
  // did not record is one of them (one child, the next level, over the same text).
  for (;;) {
    // An implied pair is swapped for its recorded pair before the pass-through test, so the test
    // sees the real rule and children.
    if (pair.is_implied()) pair = pair.recorded();
    if (!is_pass_through(pair)) break;
    // An atom is skipped together with its parenthesized_expr, landing on the bracketed
    // expression; every other level moves to its first child. No depth is counted for this walk.
    pair = pair.rule() == Rule::atom ? pair.child(0).child(0) : pair.child(0);
  }
  core::Builder b;
  switch (pair.rule()) {
    case Rule::expression:
      // Only an expression with no child gets here, since any child makes it pass through.
      return build_error("Empty expression");
    case Rule::or_expr:
      // A junction level that reaches here has several children or a lone keyword. A lone keyword
      // has no operand and fails with the message given.
      return constructs::junction<Expr::Or>(b, pair, Rule::or_kw, "Empty or_expr");
    case Rule::xor_expr:
      return constructs::junction<Expr::Xor>(b, pair, Rule::xor_kw, "Empty xor_expr");
    case Rule::and_expr:
      return constructs::junction<Expr::And>(b, pair, Rule::and_kw, "Empty and_expr");
    case Rule::not_expr:
      return constructs::negations(b, pair);
    case Rule::comparison_expr:
      return build_comparison_expr(pair);
    case Rule::add_sub_expr:
      return constructs::arithmetic(b, pair, "Empty add_sub_expr");
    case Rule::mul_div_expr:
      return constructs::arithmetic(b, pair, "Empty mul_div_expr");
    case Rule::mod_expr:
      return constructs::arithmetic(b, pair, "Empty mod_expr");
    case Rule::power_expr:
      return constructs::arithmetic(b, pair, "Empty power_expr");
    case Rule::unary_expr:
      return constructs::signed_operand(b, pair);
    case Rule::postfix_expr:
      return build_postfix_expr(pair);
    case Rule::atom:
      return build_atom(pair);
    default:
      return rule_error("Unexpected rule in expression: ", pair.rule());
  }
}

Result<Expr> build_atom_node(Pair atom) {
  auto child = first_child(atom);
  if (!child) return build_error("Empty atom");
  core::Builder b;
  switch (child->rule()) {
    case Rule::parenthesized_expr:
      return constructs::parenthesized(b, *child);
    case Rule::count_star:
      return Expr{Expr::CountStar{}};
    case Rule::function_invocation:
      return constructs::function_call(b, *child);
    case Rule::reduce_expression:
      return constructs::reduce(b, *child);
    case Rule::shortest_path_call:
      return constructs::shortest_path(b, *child);
    case Rule::case_expression:
      return build_case(*child);
    case Rule::list_comprehension:
      return constructs::list_comprehension(b, *child);
    case Rule::quantifier_expression:
      return constructs::quantifier(b, *child);
    case Rule::exists_subquery:
      return constructs::exists_subquery(b, *child);
    case Rule::pattern_comprehension:
      return constructs::pattern_comprehension(b, *child);
    case Rule::count_subquery:
      return constructs::count_subquery(b, *child);
    case Rule::collect_subquery:
      return constructs::collect_subquery(b, *child);
    case Rule::literal:
      return build_literal(*child);
    case Rule::parameter:
      return constructs::parameter(b, child->text());
    case Rule::variable:
      return constructs::variable(b, child->text());
    default:
      return rule_error("Unknown atom: ", child->rule());
  }
}

}  // namespace

namespace core {

// Builds at the current depth without a DepthScope of its own. negations uses it for the
// comparison under its NOTs, whose depth it has already counted.
Result<Expr> Builder::in_place(Pair pair) const { return build_in_place(pair); }

std::optional<CypherError> Builder::postfix_operator(Pair op, ast::SourceSpan span,
                                                     Expr& tree) const {
  // Only null checks are handled here. Any other operator leaves the tree unchanged and reports no
  // error.
  if (op.rule() != Rule::null_check_op) return std::nullopt;
  // The text is uppercased before the search, so "is not null" in any case makes IsNotNull, and
  // any other null check makes IsNull.
  if (to_uppercase(op.text()).find("NOT") != std::string::npos) {
    tree = make_unary<Expr::IsNotNull>(std::move(tree), span.begin, span.end);
  } else {
    tree = make_unary<Expr::IsNull>(std::move(tree), span.begin, span.end);
  }
  return std::nullopt;
}

}  // namespace core

Result<Expr> build_expression_at(Pair pair, std::size_t levels) {
  const DepthScope scope(levels);
  // The depth bound is checked before anything is built, so a tree too deep for it fails at once
  // instead of descending further.
  if (!scope.within_bound()) return too_deep_error();
  return build_in_place(pair);
}

Result<Expr> build_expression(Pair pair) { return build_expression_at(pair, 1); }

Result<Expr> build_comparison_expr(Pair comparison_expr) {
  core::Builder b;
  return constructs::comparison(b, comparison_expr);
}

Result<Expr> build_postfix_expr(Pair postfix_expr) {
  core::Builder b;
  return constructs::postfix(b, postfix_expr);
}

Result<Expr> build_atom(Pair atom) {
  auto built = build_atom_node(atom);
  // On success the node's span becomes the whole atom's text, including any brackets or keywords
  // around the parts built inside it.
  if (built) built->span = span_of(atom);
  return built;
}

Result<std::vector<ast::MapEntry>> build_map_literal(Pair map_literal) {
  core::Builder b;
  return constructs::map_literal(b, map_literal);
}

Result<ast::PropertyExpr> build_property_expression(Pair property_expression) {
  ast::PropertyExpr property;
  // Room is reserved for one key per property_lookup child, and keys are kept in the order
  // written; the variable is taken from the variable child.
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

}  // namespace querywarden
