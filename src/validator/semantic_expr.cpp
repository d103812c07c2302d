// Expression checks of the semantic checker: unbound variables, property lookups on variables,
// function calls and aggregates, and the scopes that comprehensions, quantifiers, REDUCE,
// pattern comprehensions and subqueries open.
#include <string>
#include <tuple>
#include <utility>

#include "validator/functions.hpp"
#include "validator/semantic.hpp"

namespace querywarden {

using ast::Expr;
using ast::Overloaded;

namespace {

template <class T>
struct IsBinary : std::false_type {};
template <class Tag>
struct IsBinary<ast::Binary<Tag>> : std::true_type {};
template <class T>
struct IsComparison
    : std::bool_constant<std::is_same_v<T, Expr::Equal> || std::is_same_v<T, Expr::NotEqual> ||
                         std::is_same_v<T, Expr::LessThan> ||
                         std::is_same_v<T, Expr::LessThanOrEqual> ||
                         std::is_same_v<T, Expr::GreaterThan> ||
                         std::is_same_v<T, Expr::GreaterThanOrEqual>> {};
template <class T>
struct IsUnary : std::false_type {};
template <class Tag>
struct IsUnary<ast::Unary<Tag>> : std::true_type {};
template <class T>
struct IsQuantifier : std::false_type {};
template <class Tag>
struct IsQuantifier<ast::Quantifier<Tag>> : std::true_type {};

// "at least N", "N" or "N-M": the argument counts a function accepts.
std::string expected_arity(const FunctionInfo& info) {
  if (info.max_args < 0) return "at least " + std::to_string(info.min_args);
  if (static_cast<unsigned>(info.max_args) == info.min_args) return std::to_string(info.min_args);
  return std::to_string(info.min_args) + "-" + std::to_string(info.max_args);
}

}  // namespace

const Expr* find_aggregate(const Expr& expr) {
  return std::visit(
      [&expr](const auto& node) -> const Expr* {
        using T = std::decay_t<decltype(node)>;
        auto first_of = [](const auto& exprs) -> const Expr* {
          for (const Expr& item : exprs) {
            if (const Expr* found = find_aggregate(item)) return found;
          }
          return nullptr;
        };
        if constexpr (std::is_same_v<T, Expr::FunctionCall>) {
          const FunctionInfo* info = find_function(node.name.text);
          if (info != nullptr && info->is_aggregate()) return &expr;
          return first_of(node.args);
        } else if constexpr (std::is_same_v<T, Expr::CountStar>) {
          return &expr;
        } else if constexpr (std::is_same_v<T, Expr::List>) {
          return first_of(node.items);
        } else if constexpr (std::is_same_v<T, Expr::Map>) {
          for (const ast::MapEntry& entry : node.entries) {
            if (const Expr* found = find_aggregate(entry.value)) return found;
          }
          return nullptr;
        } else if constexpr (std::is_same_v<T, Expr::Property>) {
          return find_aggregate(*node.target);
        } else if constexpr (IsUnary<T>::value) {
          return find_aggregate(*node.operand);
        } else if constexpr (IsBinary<T>::value) {
          if (const Expr* found = find_aggregate(*node.lhs)) return found;
          return find_aggregate(*node.rhs);
        } else if constexpr (std::is_same_v<T, Expr::Case>) {
          if (node.subject) {
            if (const Expr* found = find_aggregate(**node.subject)) return found;
          }
          for (const Expr::CaseAlternative& alt : node.alternatives) {
            if (const Expr* found = find_aggregate(alt.when)) return found;
            if (const Expr* found = find_aggregate(alt.then)) return found;
          }
          return node.else_expr ? find_aggregate(**node.else_expr) : nullptr;
        } else {
          // Literals, variables, parameters and slices hold no aggregate that counts here; and
          // comprehensions, quantifiers, REDUCE, patterns and subqueries are scopes of their own,
          // which are not looked into. A new node type must be placed on one side or the other.
          static_assert(
              std::is_same_v<T, Expr::Integer> || std::is_same_v<T, Expr::Float> ||
              std::is_same_v<T, Expr::String> || std::is_same_v<T, Expr::Boolean> ||
              std::is_same_v<T, Expr::Null> || std::is_same_v<T, Expr::Variable> ||
              std::is_same_v<T, Expr::Parameter> || std::is_same_v<T, Expr::Slice> ||
              std::is_same_v<T, Expr::ListComprehension> || IsQuantifier<T>::value ||
              std::is_same_v<T, Expr::Reduce> || std::is_same_v<T, Expr::ShortestPath> ||
              std::is_same_v<T, Expr::PatternComprehension> || std::is_same_v<T, Expr::Exists> ||
              std::is_same_v<T, Expr::CountSubquery> ||
              std::is_same_v<T, Expr::CollectSubquery>);
          return nullptr;
        }
      },
      expr.node);
}

void SemanticValidator::check_aggregate_in(const Expr& expr, std::string_view context) {
  const Expr* aggregate = find_aggregate(expr);
  if (aggregate == nullptr) return;
  Subject subject{NameRole::Function, "count", ""};
  SourceSpan span = aggregate->span;
  if (const auto* call = std::get_if<Expr::FunctionCall>(&aggregate->node)) {
    subject.name = std::string(call->name.text);
  }
  findings_.report<DiagnosticCode::AggregateInForbiddenContext>({std::move(subject), {span}},
                                                                context);
}

void SemanticValidator::check_function_call(const Expr::FunctionCall& call, const Expr& expr) {
  const Subject subject{NameRole::Function, std::string(call.name.text), ""};
  const FunctionInfo* info = find_function(call.name.text);
  if (info == nullptr) {
    findings_.report<DiagnosticCode::UnknownFunction>({subject, {call.name.span}},
                                                      call.name.text);
    return;
  }
  const std::size_t count = call.args.size();
  if (count < info->min_args ||
      (info->max_args >= 0 && count > static_cast<std::size_t>(info->max_args))) {
    findings_.report<DiagnosticCode::WrongArity>({subject, {expr.span}}, call.name.text,
                                                 expected_arity(*info), count);
  }
  if (call.distinct && !info->is_aggregate()) {
    findings_.report<DiagnosticCode::DistinctOnNonAggregate>({subject, {expr.span}},
                                                             call.name.text);
  }
  if (info->is_numeric_aggregate()) {
    for (const Expr& arg : call.args) {
      if (std::holds_alternative<Expr::String>(arg.node)) {
        findings_.report<DiagnosticCode::AggregateStringArg>({subject, {arg.span}},
                                                             call.name.text);
      }
    }
  }
}

void SemanticValidator::check_comparison_types(const Expr& lhs, const Expr& rhs, bool is_in) {
  // The property read through a bound variable with known names, and the other operand.
  using Found = std::pair<const Expr::Property*, const Scope::Names*>;
  auto property_of = [&](const Expr& expr) -> Found {
    const auto* property = std::get_if<Expr::Property>(&expr.node);
    if (property == nullptr) return {nullptr, nullptr};
    const auto* variable = std::get_if<Expr::Variable>(&property->target->node);
    if (variable == nullptr) return {nullptr, nullptr};
    const Scope::Names* names = scope_.find(variable->name);
    if (names == nullptr || names->empty()) return {nullptr, nullptr};
    return {property, names};
  };
  auto [property, names] = property_of(lhs);
  const Expr* other = &rhs;
  if (property == nullptr && !is_in) {
    std::tie(property, names) = property_of(rhs);
    other = &lhs;
  }
  if (property == nullptr) return;
  const std::string_view variable = std::get<Expr::Variable>(property->target->node).name;
  if (!is_in) {
    check_literal_type(*names, property->key, *other, false, variable);
    return;
  }
  if (const auto* list = std::get_if<Expr::List>(&other->node)) {
    for (const Expr& item : list->items) {
      check_literal_type(*names, property->key, item, false, variable);
    }
  }
}

void SemanticValidator::validate_expr(const Expr& expr) {
  std::visit(
      [&](const auto& node) {
        using T = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<T, Expr::Variable>) {
          if (!scope_.contains(node.name)) {
            findings_.report<DiagnosticCode::UnboundVariable>(
                {Subject{NameRole::Variable, std::string(node.name), ""}, {expr.span}},
                node.name);
          }
        } else if constexpr (std::is_same_v<T, Expr::List>) {
          for (const Expr& item : node.items) validate_expr(item);
        } else if constexpr (std::is_same_v<T, Expr::Map>) {
          for (const ast::MapEntry& entry : node.entries) validate_expr(entry.value);
        } else if constexpr (std::is_same_v<T, Expr::Property>) {
          if (const auto* variable = std::get_if<Expr::Variable>(&node.target->node)) {
            validate_property_access(ast::Name{variable->name, node.target->span},
                                     std::span<const ast::Name>(&node.key, 1));
          }
          validate_expr(*node.target);
        } else if constexpr (std::is_same_v<T, Expr::Slice>) {
          validate_expr(*node.target);
          if (node.start) validate_expr(**node.start);
          if (node.end) validate_expr(**node.end);
        } else if constexpr (std::is_same_v<T, Expr::FunctionCall>) {
          check_function_call(node, expr);
          for (const Expr& arg : node.args) validate_expr(arg);
        } else if constexpr (std::is_same_v<T, Expr::Case>) {
          if (node.subject) validate_expr(**node.subject);
          for (const Expr::CaseAlternative& alt : node.alternatives) {
            validate_expr(alt.when);
            validate_expr(alt.then);
          }
          if (node.else_expr) validate_expr(**node.else_expr);
        } else if constexpr (std::is_same_v<T, Expr::ListComprehension>) {
          validate_expr(*node.list);
          const bool added = !scope_.contains(node.variable.text);
          if (added) scope_.bind(node.variable.text, {});
          if (node.filter) validate_expr(**node.filter);
          if (node.projection) validate_expr(**node.projection);
          if (added) scope_.erase(node.variable.text);
        } else if constexpr (IsQuantifier<T>::value) {
          validate_expr(*node.list);
          const bool added = !scope_.contains(node.variable.text);
          if (added) scope_.bind(node.variable.text, {});
          if (node.filter) validate_expr(**node.filter);
          if (added) scope_.erase(node.variable.text);
        } else if constexpr (std::is_same_v<T, Expr::Reduce>) {
          validate_expr(*node.init);
          validate_expr(*node.list);
          const bool added_accumulator = !scope_.contains(node.accumulator.text);
          if (added_accumulator) scope_.bind(node.accumulator.text, {});
          const bool added_variable = !scope_.contains(node.variable.text);
          if (added_variable) scope_.bind(node.variable.text, {});
          validate_expr(*node.step);
          if (added_variable) scope_.erase(node.variable.text);
          if (added_accumulator) scope_.erase(node.accumulator.text);
        } else if constexpr (std::is_same_v<T, Expr::ShortestPath>) {
          validate_pattern_element(*node.element);
        } else if constexpr (std::is_same_v<T, Expr::PatternComprehension>) {
          Scope saved = scope_;
          collect_element_bindings(*node.element);
          validate_pattern_element(*node.element);
          if (node.filter) validate_expr(**node.filter);
          validate_expr(*node.projection);
          scope_ = std::move(saved);
        } else if constexpr (std::is_same_v<T, Expr::Exists>) {
          Scope saved = scope_;
          std::visit(Overloaded{
                         [&](const ast::ExistsSubquery::Pattern& pattern) {
                           collect_pattern_bindings(pattern.pattern.parts);
                           validate_pattern(pattern.pattern.parts);
                         },
                         [&](const ast::ExistsSubquery::Query& query) {
                           validate_regular_query(query.query);
                         },
                     },
                     node.subquery->node);
          scope_ = std::move(saved);
        } else if constexpr (std::is_same_v<T, Expr::CountSubquery> ||
                             std::is_same_v<T, Expr::CollectSubquery>) {
          Scope saved = scope_;
          validate_regular_query(*node.query);
          scope_ = std::move(saved);
        } else if constexpr (IsBinary<T>::value) {
          validate_expr(*node.lhs);
          validate_expr(*node.rhs);
          if constexpr (IsComparison<T>::value) {
            check_comparison_types(*node.lhs, *node.rhs, false);
          } else if constexpr (std::is_same_v<T, Expr::In>) {
            check_comparison_types(*node.lhs, *node.rhs, true);
          }
        } else if constexpr (IsUnary<T>::value) {
          validate_expr(*node.operand);
        } else {
          // Integer, Float, String, Boolean, Null, Parameter and CountStar hold nothing to check.
          static_assert(std::is_same_v<T, Expr::Integer> || std::is_same_v<T, Expr::Float> ||
                        std::is_same_v<T, Expr::String> || std::is_same_v<T, Expr::Boolean> ||
                        std::is_same_v<T, Expr::Null> || std::is_same_v<T, Expr::Parameter> ||
                        std::is_same_v<T, Expr::CountStar>);
        }
      },
      expr.node);
}

}  // namespace querywarden
