// Expression checks of the semantic checker: unbound variables, property lookups on variables,
// function calls and aggregates, and the scopes that comprehensions, quantifiers, REDUCE,
// pattern comprehensions and subqueries open.
#include <span>
#include <string>
#include <tuple>
#include <utility>

#include "parser/tree_equal.hpp"
#include "validator/functions.hpp"
#include "validator/procedures.hpp"
#include "validator/semantic.hpp"

namespace querywarden {

using ast::Expr;
using ast::Overloaded;

namespace {

// Matches every instantiation of ast::Binary, whatever its tag, so that one if constexpr branch
// covers all binary operators.
template <class T>
struct IsBinary : std::false_type {};
template <class Tag>
struct IsBinary<ast::Binary<Tag>> : std::true_type {};
// Picks out the six ordering and equality operators among the binary ones. IN is binary but not
// listed, so it is handled separately.
template <class T>
struct IsComparison
    : std::bool_constant<std::is_same_v<T, Expr::Equal> || std::is_same_v<T, Expr::NotEqual> ||
                         std::is_same_v<T, Expr::LessThan> ||
                         std::is_same_v<T, Expr::LessThanOrEqual> ||
                         std::is_same_v<T, Expr::GreaterThan> ||
                         std::is_same_v<T, Expr::GreaterThanOrEqual>> {};
// Matches every instantiation of ast::Unary.
template <class T>
struct IsUnary : std::false_type {};
template <class Tag>
struct IsUnary<ast::Unary<Tag>> : std::true_type {};
// Matches every instantiation of ast::Quantifier, so that the list predicates share one branch.
template <class T>
struct IsQuantifier : std::false_type {};
template <class Tag>
struct IsQuantifier<ast::Quantifier<Tag>> : std::true_type {};

// "at least N", "N" or "N-M": the argument counts a function or procedure accepts (`max_args`
// -1: no upper limit).
std::string expected_arity(unsigned min_args, int max_args) {
  // For example, (1, -1) gives "at least 1", (2, 2) gives "2" and (1, 3) gives "1-3". The cast on
  // the next line happens only after a negative max has returned here.
  if (max_args < 0) return "at least " + std::to_string(min_args);
  if (static_cast<unsigned>(max_args) == min_args) return std::to_string(min_args);
  return std::to_string(min_args) + "-" + std::to_string(max_args);
}

}  // namespace

// Returns the first aggregate found by a depth-first, left-to-right walk that stays in the current
// scope, or nullptr if there is none. The function lookup here takes no rules, unlike
// check_function_call's.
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
          // An aggregate call returns itself without its arguments being searched, so
          // count(sum(x)) yields the count. Nested aggregates are caught in validate_expr, where
          // check_aggregate_in is run on each argument.
          if (info != nullptr && info->is_aggregate()) return &expr;
          // Calls that are unknown or not aggregates are looked through: toUpper(collect(x))
          // yields the collect call.
          return first_of(node.args);
        } else if constexpr (std::is_same_v<T, Expr::CountStar>) {
          // count(*) is its own node type and is always an aggregate.
          return &expr;
        } else if constexpr (std::is_same_v<T, Expr::List>) {
          return first_of(node.items);
        } else if constexpr (std::is_same_v<T, Expr::Map>) {
          // Map keys are names, not expressions, so only the values are searched.
          for (const ast::MapEntry& entry : node.entries) {
            if (const Expr* found = find_aggregate(entry.value)) return found;
          }
          return nullptr;
        } else if constexpr (std::is_same_v<T, Expr::Property> ||
                             std::is_same_v<T, Expr::LabelPredicate>) {
          // For n.prop and n:Label only the target can hold an aggregate.
          return find_aggregate(*node.target);
        } else if constexpr (std::is_same_v<T, Expr::MapProjection>) {
          for (const ast::MapProjectionItem& item : node.items) {
            // Only Entry items carry an expression; the property, all-properties and variable
            // items have none to search.
            const auto* entry = std::get_if<ast::MapProjectionItem::Entry>(&item.node);
            if (entry == nullptr) continue;
            if (const Expr* found = find_aggregate(entry->value)) return found;
          }
          return nullptr;
        } else if constexpr (IsUnary<T>::value) {
          return find_aggregate(*node.operand);
        } else if constexpr (IsBinary<T>::value) {
          // The left operand is searched first, so sum(a) + max(b) yields the sum.
          if (const Expr* found = find_aggregate(*node.lhs)) return found;
          return find_aggregate(*node.rhs);
        } else if constexpr (std::is_same_v<T, Expr::Case>) {
          // The order is subject, then each WHEN and its THEN in turn, then ELSE.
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
              std::is_same_v<T, Expr::CollectSubquery> ||
              std::is_same_v<T, Expr::PatternExpression>);
          // The static_assert is checked only for node types that reach this branch, so a node
          // type that is missing from both lists stops compilation.
          return nullptr;
        }
      },
      expr.node);
}

// Only the first aggregate found is reported, so one call gives at most one finding. The name
// defaults to "count" for count(*), which has no name node; a function call overwrites it with the
// name as written.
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
  // The lookup takes the rules. An unknown function is reported at its name, and its arity and
  // DISTINCT are then not checked.
  const FunctionInfo* info = find_function(call.name.text, rules_);
  if (info == nullptr) {
    findings_.report<DiagnosticCode::UnknownFunction>({subject, {call.name.span}},
                                                      call.name.text);
    return;
  }
  const std::size_t count = call.args.size();
  // A negative max_args means there is no upper limit, and the cast happens only once max_args is
  // known to be non-negative. With min 1 and max 1, a call with two arguments reports "1" as
  // expected and 2 as given.
  if (count < info->min_args ||
      (info->max_args >= 0 && count > static_cast<std::size_t>(info->max_args))) {
    findings_.report<DiagnosticCode::WrongArity>({subject, {expr.span}}, call.name.text,
                                                 expected_arity(info->min_args, info->max_args),
                                                 count);
  }
  if (call.distinct && !info->is_aggregate()) {
    findings_.report<DiagnosticCode::DistinctOnNonAggregate>({subject, {expr.span}},
                                                             call.name.text);
  }
  // Each string literal argument of a numeric aggregate is reported on its own. A string built by
  // any other expression is not detected.
  if (info->is_numeric_aggregate()) {
    for (const Expr& arg : call.args) {
      if (std::holds_alternative<Expr::String>(arg.node)) {
        findings_.report<DiagnosticCode::AggregateStringArg>({subject, {arg.span}},
                                                             call.name.text);
      }
    }
  }
}

void SemanticValidator::check_procedure_call(const ast::ReadingClause::Call& call) {
  // The name without backticks: procedure names are read as written, dot by dot.
  std::string name;
  // Backticks are dropped wherever they stand, so `db`.`labels` becomes db.labels.
  for (char c : call.procedure.text) {
    if (c != '`') name += c;
  }
  const Subject subject{std::nullopt, name, ""};
  const ProcedureInfo* info = find_procedure(name);
  if (info == nullptr) {
    // When the name is unknown, the closest known procedure, if any, is added to the message as a
    // hint, and no further checks are made.
    const std::string* match = closest_procedure(name);
    std::string hint;
    if (match != nullptr) hint = " (did you mean " + *match + "()?)";
    findings_.report<DiagnosticCode::UnknownProcedure>({subject, {call.procedure.span}}, name,
                                                       hint);
    return;
  }
  const std::size_t count = call.args.size();
  // Arity is checked only when an argument list was written; a call with no parentheses skips the
  // check.
  if (call.arguments_written && (count < info->min_args || count > info->max_args)) {
    findings_.report<DiagnosticCode::WrongProcedureArity>(
        {subject, {call.procedure.span}}, name, expected_arity(info->min_args, info->max_args),
        count);
  }
  for (const ast::YieldItem& item : call.yield_items) {
    // In YIELD a AS b the field is a; in a plain YIELD a the variable names the field.
    const ast::Name& field = item.field ? *item.field : item.variable;
    if (yields_field(*info, field.text)) continue;
    std::string listed;
    // The fields are stored separated by spaces, and each space becomes ", ": "name count" turns
    // into "name, count". An empty list is shown as "nothing".
    for (char c : info->fields) listed += c == ' ' ? std::string_view(", ") : std::string_view(&c, 1);
    findings_.report<DiagnosticCode::UnknownYieldField>(
        {subject, {field.span}}, name, field.text, listed.empty() ? "nothing" : listed);
  }
}

// For a non-IN comparison the left operand is tried first and then the right, so both n.age = 'x'
// and 'x' = n.age are checked. For IN, only a property on the left counts, and the right side must
// be a list literal, each item of which is checked.
void SemanticValidator::check_comparison_types(const Expr& lhs, const Expr& rhs, bool is_in) {
  // The property read through a bound variable with known names, and the other operand.
  using Found = std::pair<const Expr::Property*, const Scope::Names*>;
  auto property_of = [&](const Expr& expr) -> Found {
    const auto* property = std::get_if<Expr::Property>(&expr.node);
    if (property == nullptr) return {nullptr, nullptr};
    const auto* variable = std::get_if<Expr::Variable>(&property->target->node);
    if (variable == nullptr) return {nullptr, nullptr};
    const Scope::Names* names = scope_.find(variable->name);
    // A property on an unbound variable, or on one bound without names, gives nothing to check
    // against.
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
  // property_of returns a property only when its target is a Variable, so the std::get here holds.
  const std::string_view variable = std::get<Expr::Variable>(property->target->node).name;
  if (!is_in) {
    check_literal_type(*names, property->key, *other, false, variable);
    return;
  }
  // Any right-hand side of IN other than a list literal, such as a parameter, is not checked.
  if (const auto* list = std::get_if<Expr::List>(&other->node)) {
    for (const Expr& item : list->items) {
      check_literal_type(*names, property->key, item, false, variable);
    }
  }
}

void SemanticValidator::validate_predicate(const Expr& expr) {
  // The flag is consumed by the next validate_expr through std::exchange, so it marks only this
  // one expression.
  predicate_position_ = true;
  validate_expr(expr);
}

void SemanticValidator::validate_pattern_scope(const std::vector<ast::PatternPart>& parts,
                                               const OptionalBox<Expr>& where_clause) {
  // The scope is copied and restored afterwards, so the pattern's bindings are visible to its
  // WHERE clause but not after the call.
  Scope saved = scope_;
  collect_pattern_bindings(parts);
  validate_pattern(parts);
  if (where_clause) validate_predicate(**where_clause);
  scope_ = std::move(saved);
}

void SemanticValidator::validate_expr(const Expr& expr) {
  // Whether this expression stands in the place of a predicate; its children do not, unless
  // they are operands of a logical operator (set again below).
  const bool predicate = std::exchange(predicate_position_, false);
  // After an aggregating or DISTINCT projection, an expression that is a projected one stands
  // for its name: its variables need not be visible, but its names are checked as the
  // projection's scope reads them (as the core dialect checks them).
  for (const Expr* projected : projected_) {
    // The projected expression is checked once against the projection's scope, with projected_
    // emptied and projection_scope_ nulled so that the recursive call cannot match again. Both are
    // put back afterwards. projection_scope_ must be set whenever projected_ is non-empty, because
    // it is dereferenced here.
    if (!ast::same_tree(*projected, expr)) continue;
    std::vector<const Expr*> items = std::exchange(projected_, {});
    Scope* projection = std::exchange(projection_scope_, nullptr);
    std::swap(scope_, *projection);
    // std::exchange at the top cleared the flag, so it is set again for the recursive call.
    predicate_position_ = predicate;
    validate_expr(expr);
    std::swap(scope_, *projection);
    projection_scope_ = projection;
    projected_ = std::move(items);
    return;
  }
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
          // Property access is checked only when the target is a plain variable. For a.b.c, only
          // the key b is checked against a; the outer access is skipped.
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
          // exists(pattern) tests a pattern; size(pattern) is the Cypher 4 count of its matches,
          // reported (with its rewrite) here, while the pattern itself is checked as a predicate.
          const FunctionInfo* info = find_function(node.name.text);
          // exists is matched with any single argument, size only with a pattern argument. The
          // name compared is the table's name, not the one written.
          const bool one_arg = info != nullptr && node.args.size() == 1;
          const bool exists = one_arg && info->name == "exists";
          const bool size_of_pattern =
              one_arg && info->name == "size" &&
              std::holds_alternative<Expr::PatternExpression>(node.args.front().node);
          // For size(pattern), the call itself is passed, so that the rewrite replaces the whole
          // call.
          if (size_of_pattern) report_pattern_value(node.args.front(), &expr);
          if (rules_.aggregate_arguments_refuse_aggregates && info != nullptr &&
              info->is_aggregate()) {
            for (const Expr& arg : node.args) {
              // Under this rule an aggregate nested in an aggregate's argument, such as
              // sum(count(x)), is reported.
              check_aggregate_in(arg, "aggregate function argument");
            }
          }
          for (const Expr& arg : node.args) {
            // The flag is set again before each argument, because validate_expr clears it. A
            // pattern inside exists or size is therefore not reported again as a value.
            predicate_position_ = exists || size_of_pattern;
            validate_expr(arg);
          }
        } else if constexpr (std::is_same_v<T, Expr::Case>) {
          if (node.subject) validate_expr(**node.subject);
          for (const Expr::CaseAlternative& alt : node.alternatives) {
            validate_expr(alt.when);
            validate_expr(alt.then);
          }
          if (node.else_expr) validate_expr(**node.else_expr);
        } else if constexpr (std::is_same_v<T, Expr::ListComprehension>) {
          // The list is checked before the variable is bound, so in [x IN x | ...] the list refers
          // to the outer x.
          validate_expr(*node.list);
          const bool added = !scope_.contains(node.variable.text);
          // The variable is bound only if the name is free and erased only in that case, so an
          // outer binding of the same name survives.
          if (added) scope_.bind(node.variable.text, {});
          if (rules_.list_iteration_refuses_aggregates) {
            if (node.filter) check_aggregate_in(**node.filter, "list comprehension");
            if (node.projection) check_aggregate_in(**node.projection, "list comprehension");
          }
          if (node.filter) validate_predicate(**node.filter);
          if (node.projection) validate_expr(**node.projection);
          if (added) scope_.erase(node.variable.text);
        } else if constexpr (IsQuantifier<T>::value) {
          validate_expr(*node.list);
          const bool added = !scope_.contains(node.variable.text);
          if (added) scope_.bind(node.variable.text, {});
          if (rules_.list_iteration_refuses_aggregates && node.filter) {
            check_aggregate_in(**node.filter, "list predicate");
          }
          if (node.filter) validate_predicate(**node.filter);
          if (added) scope_.erase(node.variable.text);
        } else if constexpr (std::is_same_v<T, Expr::Reduce>) {
          // The initial value and the list are checked before the accumulator and variable are
          // bound, so they see only the outer scope. The two bindings are undone in reverse order.
          validate_expr(node.init());
          validate_expr(node.list());
          const bool added_accumulator = !scope_.contains(node.accumulator.text);
          if (added_accumulator) scope_.bind(node.accumulator.text, {});
          const bool added_variable = !scope_.contains(node.variable.text);
          if (added_variable) scope_.bind(node.variable.text, {});
          if (rules_.list_iteration_refuses_aggregates) check_aggregate_in(node.step(), "reduce");
          validate_expr(node.step());
          if (added_variable) scope_.erase(node.variable.text);
          if (added_accumulator) scope_.erase(node.accumulator.text);
        } else if constexpr (std::is_same_v<T, Expr::ShortestPath>) {
          // The element of shortestPath is validated without its bindings being collected first.
          validate_pattern_element(*node.element);
        } else if constexpr (std::is_same_v<T, Expr::PatternComprehension>) {
          // The path variable and the element's bindings are visible to the filter and the
          // projection. Restoring the copy of the scope removes them afterwards.
          Scope saved = scope_;
          if (node.variable) scope_.bind(node.variable->text, {});
          collect_element_bindings(*node.element);
          validate_pattern_element(*node.element);
          if (node.filter) validate_predicate(**node.filter);
          validate_expr(*node.projection);
          scope_ = std::move(saved);
        } else if constexpr (std::is_same_v<T, Expr::Exists> ||
                             std::is_same_v<T, Expr::CountSubquery>) {
          // A pattern subquery is scoped like a pattern expression; a full query sees the
          // enclosing scope, and nothing it binds is visible after it.
          std::visit(Overloaded{
                         [&](const ast::ExistsSubquery::Pattern& pattern) {
                           validate_pattern_scope(pattern.pattern.parts, pattern.where_clause);
                         },
                         [&](const ast::ExistsSubquery::Query& query) {
                           // The full subquery is validated against a copy of the enclosing scope,
                           // so nothing it binds leaks out.
                           Scope saved = scope_;
                           validate_regular_query(query.query);
                           scope_ = std::move(saved);
                         },
                     },
                     node.subquery->node);
        } else if constexpr (std::is_same_v<T, Expr::CollectSubquery>) {
          Scope saved = scope_;
          validate_regular_query(*node.query);
          scope_ = std::move(saved);
        } else if constexpr (std::is_same_v<T, Expr::PatternExpression>) {
          // Outside a predicate position a pattern expression is used as a value and is reported,
          // with no call to rewrite.
          if (!predicate) report_pattern_value(expr, nullptr);
          Scope saved = scope_;
          collect_element_bindings(*node.element);
          validate_pattern_element(*node.element);
          scope_ = std::move(saved);
        } else if constexpr (std::is_same_v<T, Expr::LabelPredicate>) {
          validate_expr(*node.target);
          validate_label_predicate(node);
        } else if constexpr (std::is_same_v<T, Expr::MapProjection>) {
          validate_map_projection(node);
        } else if constexpr (std::is_same_v<T, Expr::Or> || std::is_same_v<T, Expr::Xor> ||
                             std::is_same_v<T, Expr::And>) {
          // The operands of AND, OR and XOR are predicate positions, so a pattern used as one is
          // not reported as a value.
          validate_predicate(*node.lhs);
          validate_predicate(*node.rhs);
        } else if constexpr (std::is_same_v<T, Expr::Not>) {
          validate_predicate(*node.operand);
        } else if constexpr (IsBinary<T>::value) {
          validate_expr(*node.lhs);
          validate_expr(*node.rhs);
          if constexpr (IsComparison<T>::value) {
            // Operands are validated before their types are compared, so an unbound variable is
            // reported either way.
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

void SemanticValidator::validate_map_projection(const Expr::MapProjection& projection) {
  const ast::Name& variable = projection.variable;
  // An unbound variable is reported, and its items are still checked, each in text order.
  if (!scope_.contains(variable.text)) {
    findings_.report<DiagnosticCode::UnboundVariable>(
        {Subject{NameRole::Variable, std::string(variable.text), ""}, {variable.span}},
        variable.text);
  }
  // Item by item, so that the findings come in text order.
  for (const ast::MapProjectionItem& item : projection.items) {
    std::visit(Overloaded{
                   [&](const ast::MapProjectionItem::Property& property) {
                     // .key items are checked as property accesses on the projection's variable.
                     validate_property_access(variable, std::span(&property.key, 1));
                   },
                   [](const ast::MapProjectionItem::AllProperties&) {},
                   [&](const ast::MapProjectionItem::Variable& name) {
                     // A bare variable item, as in n{.name, x}, must itself be bound.
                     if (!scope_.contains(name.name.text)) {
                       findings_.report<DiagnosticCode::UnboundVariable>(
                           {Subject{NameRole::Variable, std::string(name.name.text), ""},
                            {name.name.span}},
                           name.name.text);
                     }
                   },
                   [&](const ast::MapProjectionItem::Entry& entry) { validate_expr(entry.value); },
               },
               item.node);
  }
}

void SemanticValidator::validate_label_predicate(const Expr::LabelPredicate& predicate) {
  // Dynamic label expressions are checked first, as ordinary expressions.
  ast::for_each_dynamic(predicate.labels, [&](const Expr& dynamic) { validate_expr(dynamic); });
  // The names are relationship types when the target is a relationship's variable, labels when
  // it is a node's; of a target of unknown kind, only names that are neither are reported (as
  // labels).
  bool relationship = false;
  bool known_kind = false;
  if (const auto* variable = std::get_if<Expr::Variable>(&predicate.target->node)) {
    // Only a plain variable target can be classified; any other target falls through to the
    // unknown-kind case.
    relationship = relationship_variables_.contains(variable->name);
    known_kind = relationship || node_variables_.contains(variable->name);
  }
  if (relationship) {
    check_unknown_rel_types(predicate.labels);
    return;
  }
  if (known_kind) {
    check_unknown_labels<DiagnosticCode::UnknownNodeLabel>(predicate.labels);
    return;
  }
  // For an unknown kind, a name that is a known relationship type is not reported. So x:KNOWS,
  // with x from UNWIND and KNOWS a relationship type, gives no finding.
  ast::for_each_name(predicate.labels, [&](const ast::Name& name) {
    if (context_.find_rel_type(name.text) == nullptr) {
      check_unknown_label<DiagnosticCode::UnknownNodeLabel>(name);
    }
  });
}

void SemanticValidator::report_pattern_value(const Expr& pattern, const Expr* call) {
  const auto text_of = [&](SourceSpan span) {
    // A span that lies outside the query, or is reversed, yields empty text instead of a read out
    // of range.
    return span.end <= query_.size() && span.begin <= span.end
               ? query_.substr(span.begin, span.end - span.begin)
               : std::string_view();
  };
  const std::string_view written = text_of(pattern.span);
  Finding finding{{}, {pattern.span}};
  std::string hint;
  if (call != nullptr) {
    std::string replacement = "COUNT { ";
    replacement += written;
    replacement += " }";
    hint = "; write " + replacement + " for the number of its matches";
    finding.suggestion = Suggestion{std::string(text_of(call->span)), replacement,
                                    "Count the pattern's matches with a COUNT subquery"};
    // Two edits replace the text before and after the pattern and keep the pattern itself:
    // size((a)-->()) becomes COUNT { (a)-->() }.
    finding.edits = {TextEdit{{call->span.begin, pattern.span.begin}, "COUNT { "},
                     TextEdit{{pattern.span.end, call->span.end}, " }"}};
  } else {
    // Without a call there is no span to rewrite, so the hint offers both the COUNT form and a
    // pattern comprehension.
    hint = "; write COUNT { ";
    hint += written;
    hint += " } for the number of its matches, or a pattern comprehension for its paths";
  }
  findings_.report<DiagnosticCode::PatternExpressionAsValue>(std::move(finding), written, hint);
}

}  // namespace querywarden
