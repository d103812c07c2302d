// Structural equality of syntax trees: each node type lists the fields that say what it is (all
// but its spans, and the arrow's written form), and the fields are compared in turn. A node type
// without its list does not compile here, so a new one cannot be forgotten.
#include "parser/tree_equal.hpp"

#include <cstddef>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace querywarden::ast {
namespace {

// The fields of each node that say what it is.
auto fields(const Expr& x) { return std::tie(x.node); }
auto fields(const Expr::Integer& x) { return std::tie(x.value); }
auto fields(const Expr::Float& x) { return std::tie(x.value); }
auto fields(const Expr::String& x) { return std::tie(x.value); }
auto fields(const Expr::Boolean& x) { return std::tie(x.value); }
// std::tie() makes an empty tuple, and the fold in the generic same() over an empty pack yields
// true, so any two Null nodes are equal; the same holds for CountStar, AllProperties and Any
// below.
auto fields(const Expr::Null&) { return std::tie(); }
auto fields(const Expr::List& x) { return std::tie(x.items); }
auto fields(const Expr::Map& x) { return std::tie(x.entries); }
auto fields(const Expr::Variable& x) { return std::tie(x.name); }
auto fields(const Expr::Property& x) { return std::tie(x.target, x.key); }
auto fields(const Expr::Slice& x) { return std::tie(x.target, x.start, x.end); }
auto fields(const Expr::Parameter& x) { return std::tie(x.name); }
// The operator lives only in the Tag, so this compares just the operands. Two Binary nodes with
// different Tags are different types and never reach this overload together.
template <class Tag>
auto fields(const Binary<Tag>& x) {
  return std::tie(x.lhs, x.rhs);
}
template <class Tag>
auto fields(const Unary<Tag>& x) {
  return std::tie(x.operand);
}
template <class Tag>
auto fields(const Quantifier<Tag>& x) {
  return std::tie(x.variable, x.list, x.filter);
}
// The distinct flag is part of the call's identity, so count(x) and count(DISTINCT x) are unequal.
auto fields(const Expr::FunctionCall& x) { return std::tie(x.name, x.args, x.distinct); }
auto fields(const Expr::CountStar&) { return std::tie(); }
auto fields(const Expr::Case& x) { return std::tie(x.subject, x.alternatives, x.else_expr); }
auto fields(const Expr::CaseAlternative& x) { return std::tie(x.when, x.then); }
auto fields(const Expr::ListComprehension& x) {
  return std::tie(x.variable, x.list, x.filter, x.projection);
}
// The accumulator and variable are compared here, and the Operands sub-node then compares init,
// list and step in that order.
auto fields(const Expr::Reduce& x) { return std::tie(x.accumulator, x.variable, x.operands); }
auto fields(const Expr::Reduce::Operands& x) { return std::tie(x.init, x.list, x.step); }
auto fields(const Expr::ShortestPath& x) { return std::tie(x.element, x.all); }
auto fields(const Expr::PatternComprehension& x) {
  return std::tie(x.element, x.filter, x.projection, x.variable);
}
auto fields(const Expr::Exists& x) { return std::tie(x.subquery); }
auto fields(const Expr::CountSubquery& x) { return std::tie(x.subquery); }
auto fields(const Expr::CollectSubquery& x) { return std::tie(x.query); }
auto fields(const Expr::LabelPredicate& x) { return std::tie(x.target, x.labels); }
auto fields(const Expr::MapProjection& x) { return std::tie(x.variable, x.items); }
auto fields(const Expr::PatternExpression& x) { return std::tie(x.element); }

auto fields(const MapEntry& x) { return std::tie(x.key, x.value); }
auto fields(const MapProjectionItem& x) { return std::tie(x.node); }
auto fields(const MapProjectionItem::Property& x) { return std::tie(x.key); }
auto fields(const MapProjectionItem::AllProperties&) { return std::tie(); }
auto fields(const MapProjectionItem::Variable& x) { return std::tie(x.name); }

// The parenthesized flag is compared, so a label expression written with redundant parentheses
// differs from the same expression without them.
auto fields(const LabelExpr& x) { return std::tie(x.node, x.parenthesized); }
auto fields(const LabelExpr::And& x) { return std::tie(x.operands); }
auto fields(const LabelExpr::Or& x) { return std::tie(x.operands); }
auto fields(const LabelExpr::Not& x) { return std::tie(x.operand); }
auto fields(const LabelExpr::Any&) { return std::tie(); }
auto fields(const LabelExpr::Dynamic& x) { return std::tie(x.expr, x.any); }

auto fields(const PropertyExpr& x) { return std::tie(x.variable, x.keys); }
auto fields(const MapOrParam& x) { return std::tie(x.node); }
auto fields(const MapOrParam::Map& x) { return std::tie(x.entries); }
auto fields(const MapOrParam::Param& x) { return std::tie(x.name); }
// The implicit flag is compared like any other field, so two patterns that differ only in it are
// unequal.
auto fields(const NodePattern& x) {
  return std::tie(x.variable, x.labels, x.properties, x.where_clause, x.implicit);
}
auto fields(const RelationshipPattern& x) {
  // The arrow's written form is left out simply by not listing it; direction is compared instead.
  return std::tie(x.variable, x.types, x.properties, x.range, x.direction, x.where_clause);
}
auto fields(const RelationshipPattern::Range& x) { return std::tie(x.min, x.max); }
auto fields(const PatternElement& x) { return std::tie(x.node, x.chain); }
auto fields(const PatternElement::Link& x) { return std::tie(x.relationship, x.node, x.path); }
auto fields(const PatternPart& x) { return std::tie(x.variable, x.element); }
auto fields(const ParenthesizedPath& x) { return std::tie(x.part, x.where_clause, x.quantifier); }
auto fields(const Pattern& x) { return std::tie(x.parts); }
auto fields(const YieldItem& x) { return std::tie(x.field, x.variable); }

// Wrappers like this one hold a variant, so their equality reduces to the variant overload: same
// alternative, then that alternative's own fields.
auto fields(const SetItem& x) { return std::tie(x.node); }
auto fields(const SetItem::Property& x) { return std::tie(x.property, x.value); }
auto fields(const SetItem::ReplaceProperties& x) { return std::tie(x.variable, x.value); }
auto fields(const SetItem::MergeProperties& x) { return std::tie(x.variable, x.value); }
auto fields(const SetItem::Labels& x) { return std::tie(x.variable, x.labels); }
auto fields(const SetItem::Expression& x) { return std::tie(x.target, x.value); }
auto fields(const RemoveItem& x) { return std::tie(x.node); }
auto fields(const RemoveItem::Labels& x) { return std::tie(x.variable, x.labels); }
auto fields(const RemoveItem::Property& x) { return std::tie(x.property); }
auto fields(const RemoveItem::Expression& x) { return std::tie(x.target); }

auto fields(const ReturnItem& x) { return std::tie(x.expr, x.alias); }
auto fields(const SortItem& x) { return std::tie(x.expr, x.descending); }
auto fields(const ReturnItems& x) { return std::tie(x.node); }
auto fields(const ReturnItems::All& x) { return std::tie(x.items); }
auto fields(const ReturnItems::Items& x) { return std::tie(x.items); }
// Each of skip, limit and order_by is compared through the optional or vector overloads, so an
// absent clause never equals a present one.
auto fields(const Projection& x) {
  return std::tie(x.items, x.order_by, x.skip, x.limit, x.distinct);
}
auto fields(const WithClause& x) { return std::tie(x.projection, x.where_clause); }

auto fields(const ReadingClause& x) { return std::tie(x.node); }
auto fields(const ReadingClause::Match& x) {
  return std::tie(x.pattern, x.where_clause, x.optional);
}
auto fields(const ReadingClause::Unwind& x) { return std::tie(x.expr, x.variable); }
auto fields(const ReadingClause::Call& x) {
  return std::tie(x.procedure, x.args, x.yield_items, x.where_clause, x.yield_all);
}
auto fields(const ReadingClause::ImportScope& x) { return std::tie(x.all, x.variables); }
auto fields(const ReadingClause::InTransactions& x) { return std::tie(x.exprs, x.status); }
auto fields(const ReadingClause::CallSubquery& x) {
  return std::tie(x.query, x.scope, x.in_transactions, x.optional);
}
auto fields(const ReadingClause::LoadCsv& x) { return std::tie(x.source, x.variable); }
auto fields(const UpdatingClause& x) { return std::tie(x.node); }
auto fields(const UpdatingClause::Create& x) { return std::tie(x.pattern, x.insert); }
auto fields(const UpdatingClause::Merge& x) {
  return std::tie(x.pattern, x.on_match, x.on_create);
}
auto fields(const UpdatingClause::Set& x) { return std::tie(x.items); }
auto fields(const UpdatingClause::Remove& x) { return std::tie(x.items); }
// Both detach and nodetach are compared, so a plain DELETE, DETACH DELETE and NODETACH DELETE with
// the same expressions are three distinct trees.
auto fields(const UpdatingClause::Delete& x) { return std::tie(x.exprs, x.detach, x.nodetach); }
auto fields(const UpdatingClause::Foreach& x) { return std::tie(x.variable, x.list, x.body); }

auto fields(const SinglePartQuery& x) {
  return std::tie(x.reading_clauses, x.updating_clauses, x.return_clause);
}
auto fields(const MultiPartQuery& x) {
  return std::tie(x.parts, x.reading_clauses, x.updating_clauses, x.return_clause);
}
auto fields(const MultiPartQuery::Part& x) {
  return std::tie(x.reading_clauses, x.updating_clauses, x.with_clause);
}
auto fields(const SingleQuery& x) { return std::tie(x.node); }
auto fields(const RegularQuery& x) { return std::tie(x.query, x.unions); }
auto fields(const RegularQuery::Union& x) { return std::tie(x.all, x.query); }
auto fields(const ExistsSubquery& x) { return std::tie(x.node); }
auto fields(const ExistsSubquery::Pattern& x) { return std::tie(x.pattern, x.where_clause); }
auto fields(const ExistsSubquery::Query& x) { return std::tie(x.query); }

// The comparison of each kind of field. A name compares by its text alone.
bool same(const Name& a, const Name& b) { return a.text == b.text; }
// A std::string field has no fields() overload, so it converts to string_view here and is compared
// byte by byte.
bool same(std::string_view a, std::string_view b) { return a == b; }
// Covers bools, integers and enums such as a direction. For a floating-point field, == makes a NaN
// value unequal to itself and 0.0 equal to -0.0.
template <class T>
  requires std::is_arithmetic_v<T> || std::is_enum_v<T>
bool same(T a, T b) {
  return a == b;
}
// Every overload is declared before any is defined, so each body can call any other whatever the
// definition order. Recursive node types need this, for example an Expr holding a vector of
// Box<Expr>.
template <class T>
bool same(const Box<T>& a, const Box<T>& b);
template <class T>
bool same(const OptionalBox<T>& a, const OptionalBox<T>& b);
template <class T>
bool same(const HeapOptional<T>& a, const HeapOptional<T>& b);
template <class T>
bool same(const std::optional<T>& a, const std::optional<T>& b);
template <class T>
bool same(const std::vector<T>& a, const std::vector<T>& b);
template <class... Ts>
bool same(const std::variant<Ts...>& a, const std::variant<Ts...>& b);
// The constraint keeps this catch-all from competing with the container overloads above, which
// match more specifically.
template <class T>
  requires requires(const T& x) { fields(x); }
bool same(const T& a, const T& b);

template <class T>
bool same(const Box<T>& a, const Box<T>& b) {
  return same(*a, *b);
}
template <class T>
bool same(const OptionalBox<T>& a, const OptionalBox<T>& b) {
  // Both empty gives true and one empty gives false. Only when both hold a value are the boxes
  // dereferenced twice, first the optional and then the box.
  return a.has_value() == b.has_value() && (!a.has_value() || same(**a, **b));
}
template <class T>
bool same(const HeapOptional<T>& a, const HeapOptional<T>& b) {
  return a.has_value() == b.has_value() && (!a.has_value() || same(*a, *b));
}
template <class T>
bool same(const std::optional<T>& a, const std::optional<T>& b) {
  return a.has_value() == b.has_value() && (!a.has_value() || same(*a, *b));
}
template <class T>
bool same(const std::vector<T>& a, const std::vector<T>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!same(a[i], b[i])) return false;
  }
  return true;
}
// The alternatives of every variant of the tree are distinct types.
template <class... Ts>
bool same(const std::variant<Ts...>& a, const std::variant<Ts...>& b) {
  // Checking the index first means get_if on b cannot return null. Because the alternatives are
  // distinct types, the decayed type of x names exactly b's active alternative.
  if (a.index() != b.index()) return false;
  return std::visit(
      [&b](const auto& x) { return same(x, *std::get_if<std::decay_t<decltype(x)>>(&b)); }, a);
}
template <class T>
  requires requires(const T& x) { fields(x); }
bool same(const T& a, const T& b) {
  // fields() returns tuples of const references into a and b, so no node is copied.
  const auto left = fields(a);
  const auto right = fields(b);
  // The templated lambda is invoked at once to unpack the tuple indices. The && fold stops at the
  // first differing field in listed order: for a Property whose targets differ, the keys are never
  // compared.
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return (same(std::get<I>(left), std::get<I>(right)) && ...);
  }(std::make_index_sequence<std::tuple_size_v<decltype(left)>>());
}

}  // namespace

// The only entry point. It compares the whole subtree under an Expr recursively, and spans never
// take part because no fields() list includes them.
bool same_tree(const Expr& a, const Expr& b) { return same(a, b); }

}  // namespace querywarden::ast
