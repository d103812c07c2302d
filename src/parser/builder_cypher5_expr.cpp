// Cypher 5 tree builder for expressions: the Cypher 5 grammar's walk down the precedence levels
// and its atoms, handed to the constructs both dialects share (builder_expr_constructs.hpp), and
// the expressions only Cypher 5 writes (string, type and normal-form predicates, the extended
// CASE, map projections, normalize and trim, label predicates, patterns as expressions). Levels
// that hold a single operand are passed through in a loop, and the builders of the larger atoms
// are kept out of line, so that the dispatching frames stay small (as in the core builder).
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "parser/builder_expr_constructs.hpp"
#include "parser/builder_support.hpp"
#include "parser/cypher5_builder.hpp"

namespace querywarden::cypher5 {

using namespace builder_support;
using ast::Expr;
using constructs::make_binary;
using constructs::make_unary;

namespace {

// A rule of the expression chain.
bool is_expression_rule(Rule rule) {
  // The twelve rules of the precedence chain, from the top level down to the atom. The SET /
  // REMOVE target rules (property and dynamic property expressions) are not among them, so
  // extended_case counts only these twelve as a written operand.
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
  // An atom is skipped only when it wraps a parenthesized expression that has content. "((x))" is
  // walked through twice, so parentheses never add a node. An atom holding a literal or a call is
  // built by atom().
  if (pair.rule() == Rule::c5_atom) {
    return pair.child_count() == 1 && pair.child(0).rule() == Rule::c5_parenthesized_expression &&
           pair.child(0).child_count() >= 1;
  }
  // Any other chain level with a single child adds nothing. For example, an additive level holding
  // only "a * b" hands over to its multiplicative child.
  return is_expression_rule(pair.rule()) && pair.child_count() == 1;
}

// Digits without the underscores that may separate them.
std::string without_underscores(std::string_view text) {
  // Builds a fresh copy, because from_chars needs the digits contiguous without the separators.
  // For example, "1_000" becomes "1000".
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
  // The sign is taken off first so that base detection sees the leading "0". The magnitude is then
  // read as unsigned, which lets the most negative value be represented.
  bool negative = false;
  if (!text.empty() && text.front() == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  std::string digits = without_underscores(text);
  int base = 10;
  std::string_view body = digits;
  // The prefix picks the base: "0x1F" gives base 16 and 31, "0o17" and "017" both give base 8 and
  // 15. A lone "0" stays decimal because the body must be longer than one character.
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
  // An empty body (such as "0x"), a from_chars failure (including overflow of 64 bits) or unread
  // trailing characters all give 0.
  if (body.empty() || ec != std::errc() || ptr != end) return 0;
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (negative) {
    // A negative magnitude may reach 2^63. Exactly 2^63 maps to the minimum int64, since negating
    // it as a signed value would overflow. For example, "-9223372036854775808" gives
    // -9223372036854775808.
    if (value > kMax + 1) return 0;
    return value == kMax + 1 ? std::numeric_limits<std::int64_t>::min()
                             : -static_cast<std::int64_t>(value);
  }
  // A positive magnitude above 2^63 - 1 gives 0.
  return value > kMax ? 0 : static_cast<std::int64_t>(value);
}

// A float literal's value: digits with an optional point and exponent (underscores allowed),
// INF, INFINITY or NAN.
double float_value(std::string_view text) {
  // The sign is applied after reading, so "-INF" yields negative infinity and "-1.5" yields -1.5.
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
    // The general format accepts both fixed and exponent notation. Leftover characters or a
    // malformed number reset the value to 0.0, while result_out_of_range alone is not counted as a
    // failure here.
    auto [ptr, ec] = std::from_chars(digits.data(), end, value, std::chars_format::general);
    if (ptr != end || (ec != std::errc() && ec != std::errc::result_out_of_range)) value = 0.0;
  }
  return negative ? -value : value;
}


}  // namespace

// Each call adds `levels` to the depth counted against kMaxTreeDepth. Past the bound, the build
// fails with the depth error instead of recursing further.
Result<Expr> Builder::expression(Pair pair, std::size_t levels) {
  const DepthScope scope(levels);
  if (!scope.within_bound()) return too_deep_error();
  return in_place(pair);
}

Result<Expr> Builder::in_place(Pair pair) {
  // Walk down through levels that add no node before building anything.
  for (;;) {
    // An implied pair is replaced by the pair it records before its rule is examined, both on
    // entry and after each descent.
    if (pair.is_implied()) pair = pair.recorded();
    if (!is_pass_through(pair)) break;
    // For an atom, both the atom and its parenthesized expression are stepped over, so "(a + b)"
    // is built directly from the inner expression.
    pair = pair.rule() == Rule::c5_atom ? pair.child(0).child(0) : pair.child(0);
  }
  // Only a level with two or more children reaches here, apart from atoms that are not
  // parenthesized. Each rule maps to a shared construct or to one of this builder's own methods.
  switch (pair.rule()) {
    case Rule::c5_expression:
      return constructs::junction<Expr::Or>(*this, pair, kNoRule, "Empty expression");
    case Rule::c5_xor_expression:
      return constructs::junction<Expr::Xor>(*this, pair, kNoRule, "Empty expression");
    case Rule::c5_and_expression:
      return constructs::junction<Expr::And>(*this, pair, kNoRule, "Empty expression");
    case Rule::c5_not_expression:
      return constructs::negations(*this, pair);
    case Rule::c5_comparison_expression:
      return constructs::comparison(*this, pair);
    case Rule::c5_predicate_expression:
      return predicate(pair);
    case Rule::c5_additive_expression:
    case Rule::c5_multiplicative_expression:
    case Rule::c5_power_expression:
      return constructs::arithmetic(*this, pair, "Empty arithmetic expression");
    case Rule::c5_unary_expression:
      return constructs::signed_operand(*this, pair);
    case Rule::c5_postfix_expression:
    case Rule::c5_property_expression:
    case Rule::c5_dynamic_property_expression:
      // The last two: the target of SET or REMOVE, an atom and its lookups.
      return constructs::postfix(*this, pair);
    case Rule::c5_atom:
      return atom(pair);
    default:
      return rule_error("Unexpected rule in expression: ", pair.rule());
  }
}

Result<Expr> Builder::predicate(Pair predicate) {
  // The first child is the tested operand and the last child is the test. Children between them,
  // if any, are not read.
  Pair operand_pair = predicate.child(0);
  Pair test = predicate.child(predicate.child_count() - 1);
  const bool binary = test.rule() == Rule::c5_string_predicate;
  // The predicate's node sits over its operands.
  auto lhs = expression(operand_pair);
  if (!lhs) return lhs;
  if (binary) {
    // A string predicate is an operator word followed by its operand. The operator text chooses
    // the comparison node, as in "a STARTS WITH b" or "a CONTAINS b".
    if (test.child_count() < 2) return build_error("String predicate missing operand");
    auto rhs = expression(test.child(1));
    if (!rhs) return rhs;
    return constructs::comparison_node(test.child(0).text(), std::move(*lhs), std::move(*rhs));
  }
  // An optional NOT inside the test picks the negated node. For example, "x IS NOT NULL" gives
  // IsNotNull and "x IS NULL" gives IsNull.
  const bool negated = find_child(test, Rule::c5_not).has_value();
  // The node's end is the predicate's end without the blanks or comments that trail it. Its start
  // is the operand's start.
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

std::optional<CypherError> Builder::postfix_operator(Pair op, ast::SourceSpan, Expr& tree) {
  // Operators other than a label predicate leave `tree` as it was and report no error.
  if (op.rule() != Rule::c5_label_predicate) return std::nullopt;
  // `tree` is moved into the new node. On failure it is left moved-from, so the caller must stop
  // at the returned error.
  auto built = label_predicate(std::move(tree), op);
  if (!built) return std::move(built).error();
  tree = std::move(*built);
  return std::nullopt;
}

Result<Expr> Builder::label_predicate(Expr target, Pair predicate) {
  // For example, "n:A|B" becomes LabelPredicate(n, Or[A, B]). Its span runs from the start of n to
  // the trimmed end of the predicate.
  auto labels = label_expression(predicate);
  if (!labels) return std::move(labels).error();
  const ast::SourceSpan span{
      target.span.begin,
      static_cast<std::uint32_t>(predicate.begin() + trim_ignored_end(predicate.text()).size())};
  return Expr{Expr::LabelPredicate{Box<Expr>(std::move(target)), std::move(*labels)}, span};
}

Result<Expr> Builder::atom(Pair atom) {
  // The whole atom's span replaces any span that atom_node set. Every kind of atom therefore ends
  // up with the same extent rule.
  auto built = atom_node(atom);
  if (built) built->span = span_of(atom);
  return built;
}

Result<Expr> Builder::atom_node(Pair atom) {
  auto child = first_child(atom);
  // An atom with no child cannot be built and is reported as an error rather than skipped.
  if (!child) return build_error("Empty atom");
  const std::string_view text = child->text();
  switch (child->rule()) {
    case Rule::c5_integer_literal:
      // Literals are converted from their written text. A value the conversion cannot read becomes
      // 0.
      return Expr{Expr::Integer{integer_value(text)}};
    case Rule::c5_float_literal:
      return Expr{Expr::Float{float_value(text)}};
    case Rule::c5_string_literal:
      return constructs::string_literal(text);
    case Rule::c5_boolean_literal:
      return constructs::boolean_literal(text);
    case Rule::c5_null_literal:
      return Expr{Expr::Null{}};
    case Rule::c5_parameter:
      return constructs::parameter(*this, text);
    case Rule::c5_variable:
      return constructs::variable(*this, text);
    // count(*) has its own node and takes no argument.
    case Rule::c5_count_star:
      return Expr{Expr::CountStar{}};
    case Rule::c5_parenthesized_expression:
      return constructs::parenthesized(*this, *child);
    case Rule::c5_function_invocation:
      return constructs::function_call(*this, *child);
    case Rule::c5_case_expression:
      return case_expression(*child);
    case Rule::c5_extended_case_expression:
      return extended_case(*child);
    case Rule::c5_exists_subquery:
      return constructs::exists_subquery(*this, *child);
    case Rule::c5_count_subquery:
      return constructs::count_subquery(*this, *child);
    case Rule::c5_collect_subquery:
      return constructs::collect_subquery(*this, *child);
    case Rule::c5_map_projection:
      return map_projection(*child);
    case Rule::c5_list_comprehension:
      return constructs::list_comprehension(*this, *child);
    case Rule::c5_pattern_comprehension:
      return constructs::pattern_comprehension(*this, *child);
    case Rule::c5_list_literal:
      return constructs::list_literal(*this, *child);
    case Rule::c5_map_literal: {
      auto entries = map_literal(*child);
      if (!entries) return std::move(entries).error();
      // A map literal's entries are built by the shared map builder and wrapped as a Map
      // expression.
      return Expr{Expr::Map{std::move(*entries)}};
    }
    case Rule::c5_reduce_expression:
      return constructs::reduce(*this, *child);
    case Rule::c5_list_predicate:
      return constructs::quantifier(*this, *child);
    case Rule::c5_normalize_function:
      // normalize and trim are built as ordinary function calls named by their keyword, so later
      // stages see them as calls.
      return special_function(*child, "normalize");
    case Rule::c5_trim_function:
      return special_function(*child, "trim");
    case Rule::c5_path_pattern: {
      // A pattern written inside an expression becomes a PatternExpression over the same element
      // shape that MATCH uses.
      auto element = pattern_element(*child);
      if (!element) return std::move(element).error();
      return Expr{Expr::PatternExpression{std::move(*element)}};
    }
    case Rule::c5_shortest_path_pattern:
      return constructs::shortest_path(*this, *child);
    default:
      return rule_error("Unknown atom: ", child->rule());
  }
}

[[gnu::noinline]] Result<Expr> Builder::special_function(Pair call, std::string_view function) {
  // normalize(s[, form]) and trim([[side] [chars] FROM] s) are calls of their one string
  // argument, the last expression written; the characters to trim are left out.
  const ast::SourceSpan word{static_cast<std::uint32_t>(call.begin()),
                             static_cast<std::uint32_t>(call.begin() + function.size())};
  // The name keeps the case it was written in, because it is cut from the call's own text. Its
  // span covers only the keyword, so "Trim(s)" gives a call named "Trim" with argument s. The call
  // is not marked distinct.
  Expr::FunctionCall built{ast::Name{call.text().substr(0, function.size()), word}, {}, false};
  std::optional<Pair> last;
  for (Pair child : call.children()) {
    // A later expression child replaces an earlier one, so only the last is kept. With none, the
    // call has no arguments.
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
  // Each WHEN / THEN pair becomes an alternative. Any other child is built as the ELSE, and a
  // later one would replace an earlier one.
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
  // The first child that is not an alternative is the subject (the value after CASE). Any further
  // such child is the ELSE, so child order decides each role.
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
        // An item's last child is its operand when it belongs to the expression chain. In "WHEN >
        // 3", only 3 is kept.
        Pair last = item.child(item.child_count() - 1);
        if (is_expression_rule(last.rule())) {
          auto built = expression(last);
          if (!built) return built;
          value = std::move(*built);
        } else {
          value = Expr{Expr::Null{}, span_of(item)};
        }
        // The values are folded from the left. "WHEN 1, 2, 3" gives Or(Or(1, 2), 3), and a single
        // value stands alone.
        when = when ? make_binary<Expr::Or>(std::move(*when), std::move(*value))
                    : std::move(*value);
      }
      // The last child of the alternative is always its THEN.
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

[[gnu::noinline]] Result<Expr> Builder::map_projection(Pair projection) {
  Expr::MapProjection node;
  // The first child is always the projected variable, as n in "n{.name, .*}".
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
        // An entry "key: value" keeps both the key name and the built value.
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
        // Children of any other rule, such as punctuation, are skipped without adding an item.
        continue;
    }
    node.items.push_back(std::move(item));
  }
  return Expr{std::move(node)};
}

Result<std::vector<ast::MapEntry>> Builder::map_literal(Pair map_literal) {
  // Both node properties and map atoms go through the shared map builder.
  return constructs::map_literal(*this, map_literal);
}

}  // namespace querywarden::cypher5
