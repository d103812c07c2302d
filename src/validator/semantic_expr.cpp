// Expression checks of the semantic checker: unbound variables, property lookups on variables,
// function calls and aggregates, and the scopes that comprehensions, quantifiers, REDUCE,
// pattern comprehensions and subqueries open.
#include <string>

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

bool contains_aggregate(const Expr& expr) {
  return std::visit(
      [](const auto& node) -> bool {
        using T = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<T, Expr::FunctionCall>) {
          const FunctionInfo* info = find_function(node.name);
          if (info != nullptr && info->is_aggregate()) return true;
          for (const Expr& arg : node.args) {
            if (contains_aggregate(arg)) return true;
          }
          return false;
        } else if constexpr (std::is_same_v<T, Expr::CountStar>) {
          return true;
        } else if constexpr (std::is_same_v<T, Expr::List>) {
          for (const Expr& item : node.items) {
            if (contains_aggregate(item)) return true;
          }
          return false;
        } else if constexpr (std::is_same_v<T, Expr::Map>) {
          for (const ast::MapEntry& entry : node.entries) {
            if (contains_aggregate(entry.value)) return true;
          }
          return false;
        } else if constexpr (std::is_same_v<T, Expr::Property>) {
          return contains_aggregate(*node.target);
        } else if constexpr (IsUnary<T>::value) {
          return contains_aggregate(*node.operand);
        } else if constexpr (IsBinary<T>::value) {
          return contains_aggregate(*node.lhs) || contains_aggregate(*node.rhs);
        } else if constexpr (std::is_same_v<T, Expr::Case>) {
          if (node.subject && contains_aggregate(**node.subject)) return true;
          for (const Expr::CaseAlternative& alt : node.alternatives) {
            if (contains_aggregate(alt.when) || contains_aggregate(alt.then)) return true;
          }
          return node.else_expr && contains_aggregate(**node.else_expr);
        } else {
          // Literals, variables, parameters, slices, and everything that opens its own scope
          // (comprehensions, quantifiers, REDUCE, patterns, subqueries) are not looked into.
          return false;
        }
      },
      expr.node);
}

void SemanticValidator::check_aggregate_in(const Expr& expr, std::string_view context) {
  if (contains_aggregate(expr)) {
    push_error(DiagnosticCode::AggregateInForbiddenContext,
               render<DiagnosticCode::AggregateInForbiddenContext>(context));
  }
}

void SemanticValidator::check_function_call(const Expr::FunctionCall& call) {
  const FunctionInfo* info = find_function(call.name);
  if (info == nullptr) {
    push_warning(DiagnosticCode::UnknownFunction,
                 render<DiagnosticCode::UnknownFunction>(call.name));
    return;
  }
  const std::size_t count = call.args.size();
  if (count < info->min_args ||
      (info->max_args >= 0 && count > static_cast<std::size_t>(info->max_args))) {
    push_error(DiagnosticCode::WrongArity,
               render<DiagnosticCode::WrongArity>(call.name, expected_arity(*info), count));
  }
  if (call.distinct && !info->is_aggregate()) {
    push_warning(DiagnosticCode::DistinctOnNonAggregate,
                 render<DiagnosticCode::DistinctOnNonAggregate>(call.name));
  }
  if (info->is_numeric_aggregate()) {
    for (const Expr& arg : call.args) {
      if (std::holds_alternative<Expr::String>(arg.node)) {
        push_error(DiagnosticCode::AggregateStringArg,
                   render<DiagnosticCode::AggregateStringArg>(call.name));
      }
    }
  }
}

void SemanticValidator::validate_expr(const Expr& expr) {
  std::visit(
      [&](const auto& node) {
        using T = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<T, Expr::Variable>) {
          if (!scope_.contains(node.name)) {
            push_error(DiagnosticCode::UnboundVariable,
                       render<DiagnosticCode::UnboundVariable>(node.name));
          }
        } else if constexpr (std::is_same_v<T, Expr::List>) {
          for (const Expr& item : node.items) validate_expr(item);
        } else if constexpr (std::is_same_v<T, Expr::Map>) {
          for (const ast::MapEntry& entry : node.entries) validate_expr(entry.value);
        } else if constexpr (std::is_same_v<T, Expr::Property>) {
          if (const auto* variable = std::get_if<Expr::Variable>(&node.target->node)) {
            validate_property_access(variable->name, std::span<const std::string>(&node.key, 1));
          }
          validate_expr(*node.target);
        } else if constexpr (std::is_same_v<T, Expr::Slice>) {
          validate_expr(*node.target);
          if (node.start) validate_expr(**node.start);
          if (node.end) validate_expr(**node.end);
        } else if constexpr (std::is_same_v<T, Expr::FunctionCall>) {
          check_function_call(node);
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
          const bool added = !scope_.contains(node.variable);
          if (added) scope_.bind(node.variable, {});
          if (node.filter) validate_expr(**node.filter);
          if (node.projection) validate_expr(**node.projection);
          if (added) scope_.erase(node.variable);
        } else if constexpr (IsQuantifier<T>::value) {
          validate_expr(*node.list);
          const bool added = !scope_.contains(node.variable);
          if (added) scope_.bind(node.variable, {});
          if (node.filter) validate_expr(**node.filter);
          if (added) scope_.erase(node.variable);
        } else if constexpr (std::is_same_v<T, Expr::Reduce>) {
          validate_expr(*node.init);
          validate_expr(*node.list);
          const bool added_accumulator = !scope_.contains(node.accumulator);
          if (added_accumulator) scope_.bind(node.accumulator, {});
          const bool added_variable = !scope_.contains(node.variable);
          if (added_variable) scope_.bind(node.variable, {});
          validate_expr(*node.step);
          if (added_variable) scope_.erase(node.variable);
          if (added_accumulator) scope_.erase(node.accumulator);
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
