// Query-shape checks (disconnected MATCH parts, unlabeled full scans, unbounded variable-length
// relationships), SKIP / LIMIT literals, and the updating clauses CREATE, MERGE, SET, REMOVE,
// DELETE and FOREACH.
#include <algorithm>
#include <string>

#include "validator/semantic.hpp"

namespace querywarden {

using ast::Expr;
using ast::Overloaded;

namespace {

// The variables written in one pattern part: its path variable and those of its nodes and
// relationships.
void part_variables(const ast::PatternPart& part, std::vector<std::string_view>& out) {
  // The caller reuses one vector for every part, so clearing it keeps the names of earlier parts
  // out of this part's list; the order is path variable, head node, then each link's relationship
  // and node.
  out.clear();
  if (part.variable) out.push_back(part.variable->text);
  if (part.element.node.variable) out.push_back(part.element.node.variable->text);
  for (const ast::PatternElement::Link& link : part.element.chain) {
    if (link.relationship.variable) out.push_back(link.relationship.variable->text);
    if (link.node.variable) out.push_back(link.node.variable->text);
  }
}

}  // namespace

// Reports at most one finding: the first part that shares no variable with any part before it. For
// MATCH (a)-->(b), (b)-->(c), (d), the second part shares b and the third shares nothing, so (d)'s
// span is reported.
void SemanticValidator::check_cartesian_product(const std::vector<ast::PatternPart>& parts) {
  // A single part, or none, cannot form a product.
  if (parts.size() < 2) return;
  NameIndex seen;
  std::vector<std::string_view> names;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    part_variables(parts[i], names);
    // The first part has nothing before it to connect to; its names only seed the index. A later
    // part with no variables at all, such as (), never counts as connected, because any_of over an
    // empty list is false.
    if (i > 0) {
      const bool connected = std::any_of(names.begin(), names.end(),
                                         [&](std::string_view n) { return seen.contains(n); });
      if (!connected) {
        // The part that connects to nothing before it.
        findings_.report<DiagnosticCode::CartesianProduct>({{}, {parts[i].span}});
        // Stopping here reports only the first disconnected part. Connection is tested against
        // earlier parts only, so in MATCH (a), (b), (a)-->(b) the part (b) is reported even though
        // the third part joins the two.
        return;
      }
    }
    // Every name of a checked part joins the index, so any later part that shares one of them is
    // connected.
    for (std::string_view name : names) seen.insert(name);
  }
}

// Runs two checks. Full scans are looked for only when the MATCH has no WHERE clause; unbounded
// variable-length relationships are looked for in every case.
void SemanticValidator::check_match_complexity(const ast::ReadingClause::Match& match,
                                               const NameIndex& earlier) {
  const auto& parts = match.pattern.parts;
  // A clause-level WHERE may constrain any node, so with one present the scan check is skipped for
  // the whole pattern.
  if (!match.where_clause && !parts.empty()) {
    // A label expression constrains a node when it names a label or has a dynamic one.
    auto constrained = [](const ast::NodePattern& node) {
      return (node.labels && ast::names_labels(*node.labels)) || node.where_clause ||
             node.implicit;
    };
    // A node is scanned unless it is constrained, or its variable is bound before the clause,
    // constrained at another place of the pattern, or counted already.
    NameIndex known;
    // Walks every node of every part in text order: each part's head node, then the node of each
    // link.
    auto visit_nodes = [&parts](auto visit) {
      for (const ast::PatternPart& part : parts) {
        visit(part.element.node);
        for (const ast::PatternElement::Link& link : part.element.chain) visit(link.node);
      }
    };
    // The first pass gathers every variable that is constrained anywhere in the pattern. In MATCH
    // (a)-->(b), (b:Person), the bare (b) is then not reported, though the labelled occurrence
    // comes later.
    visit_nodes([&](const ast::NodePattern& node) {
      if (node.variable && constrained(node)) known.insert(node.variable->text);
    });
    std::vector<SourceSpan> unlabeled;
    // The second pass collects the nodes that are scanned. A node without a variable, such as (),
    // cannot be matched up with any other occurrence and is reported each time.
    visit_nodes([&](const ast::NodePattern& node) {
      if (constrained(node)) return;
      // A failed insert marks a repeated occurrence, so only the first unconstrained occurrence of
      // a variable is recorded. MATCH (a)--(a) gives one span, not two.
      if (node.variable &&
          (earlier.contains(node.variable->text) || !known.insert(node.variable->text))) {
        return;
      }
      unlabeled.push_back(node.span);
    });
    if (!unlabeled.empty()) {
      // All scanned nodes of the clause go into one finding with several spans.
      findings_.report<DiagnosticCode::UnlabeledFullScan>({{}, std::move(unlabeled)});
    }
  }
  for (const ast::PatternPart& part : parts) {
    for (const ast::PatternElement::Link& link : part.element.chain) {
      // A range with no upper bound, as in -[*]-> or -[*2..]->, is reported once for each
      // relationship, whatever its lower bound.
      if (link.relationship.range && !link.relationship.range->max) {
        findings_.report<DiagnosticCode::UnboundedVarLength>({{}, {link.relationship.span}});
      }
      // A quantified path repeated without an upper bound: ((a)-->(b))+.
      if (link.path && (*link.path)->quantifier && !(*link.path)->quantifier->max) {
        findings_.report<DiagnosticCode::UnboundedVarLength>({{}, {(*link.path)->span}});
      }
    }
  }
}

// Items for which projected_name yields nothing are skipped. Each repeat of a name after its first
// use is reported at the span of the repeat: in RETURN a, b AS a, the second a is reported.
void SemanticValidator::check_alias_uniqueness(const std::vector<ast::ReturnItem>& items) {
  NameIndex seen;
  for (const ast::ReturnItem& item : items) {
    const std::optional<ast::Name> name = projected_name(item);
    if (!name) continue;
    if (!seen.insert(name->text)) {
      findings_.report<DiagnosticCode::DuplicateProjectionName>(
          {Subject{NameRole::Variable, std::string(name->text), ""}, {name->span}}, name->text);
    }
  }
}

// A float, string, boolean or null literal is reported with the context and is not validated
// further. Anything else, including integers and parameters, goes through the general expression
// checks.
void SemanticValidator::validate_pagination_expr(const Expr& expr, std::string_view context) {
  if (std::holds_alternative<Expr::Float>(expr.node)) {
    findings_.report<DiagnosticCode::PaginationTypeFloat>({{}, {expr.span}}, context);
  } else if (std::holds_alternative<Expr::String>(expr.node)) {
    findings_.report<DiagnosticCode::PaginationTypeString>({{}, {expr.span}}, context);
  } else if (std::holds_alternative<Expr::Boolean>(expr.node)) {
    findings_.report<DiagnosticCode::PaginationTypeBool>({{}, {expr.span}}, context);
  } else if (std::holds_alternative<Expr::Null>(expr.node)) {
    findings_.report<DiagnosticCode::PaginationTypeNull>({{}, {expr.span}}, context);
  } else {
    validate_expr(expr);
  }
}

// Types are checked only for a variable whose scope entry carries names. If the variable is
// unbound, or was bound with an empty set (for example by FOREACH), nothing is checked. With a
// key, the single value is checked against that property; without one, only a map literal's
// entries are checked, and a non-map value is left alone.
void SemanticValidator::check_set_types(const ast::Name& variable, const ast::Name* key,
                                        const Expr& value) {
  const Scope::Names* names = scope_.find(variable.text);
  if (names == nullptr || names->empty()) return;
  if (key != nullptr) {
    check_literal_type(*names, *key, value, true, variable.text);
  } else if (const auto* map = std::get_if<Expr::Map>(&value.node)) {
    check_map_types(*names, map->entries, true, variable.text);
  }
}

// Unbound SET and REMOVE targets are reported only when the rule asks for it. A target that is
// already in scope never is.
void SemanticValidator::check_bound(const ast::Name& variable) {
  if (!rules_.set_remove_need_bound || scope_.contains(variable.text)) return;
  findings_.report<DiagnosticCode::UnboundVariable>(
      {Subject{NameRole::Variable, std::string(variable.text), ""}, {variable.span}},
      variable.text);
}

// For each item the checks run in this order: bound target, property access, aggregate in the
// value, the value's own expression checks, and then types.
void SemanticValidator::validate_set_items(const std::vector<ast::SetItem>& items) {
  for (const ast::SetItem& item : items) {
    std::visit(Overloaded{
                   [&](const ast::SetItem::Property& p) {
                     check_bound(p.property.variable);
                     validate_property_access(p.property.variable, p.property.keys);
                     check_aggregate_in(p.value, "SET");
                     validate_expr(p.value);
                     // Only a single-key target such as n.k is type-checked; a nested target such
                     // as n.a.b is not.
                     if (p.property.keys.size() == 1) {
                       check_set_types(p.property.variable, &p.property.keys.front(), p.value);
                     }
                   },
                   [&](const ast::SetItem::ReplaceProperties& p) {
                     check_bound(p.variable);
                     check_aggregate_in(p.value, "SET");
                     validate_expr(p.value);
                     check_set_types(p.variable, nullptr, p.value);
                   },
                   [&](const ast::SetItem::MergeProperties& p) {
                     check_bound(p.variable);
                     check_aggregate_in(p.value, "SET");
                     validate_expr(p.value);
                     check_set_types(p.variable, nullptr, p.value);
                   },
                   [&](const ast::SetItem::Labels& l) {
                     check_bound(l.variable);
                     check_unknown_labels<DiagnosticCode::UnknownNodeLabelInSet>(l.labels);
                   },
                   [&](const ast::SetItem::Expression& e) {
                     // The target is an arbitrary expression, so its variables are checked for
                     // binding by validate_expr instead of check_bound.
                     validate_expr(e.target);
                     check_aggregate_in(e.value, "SET");
                     validate_expr(e.value);
                   },
               },
               item.node);
  }
}

void SemanticValidator::validate_updating_clause(const ast::UpdatingClause& clause) {
  std::visit(
      Overloaded{
          [&](const ast::UpdatingClause::Create& create) {
            // The flag is raised only around CREATE's pattern, so that no other pattern is
            // validated as one that assigns.
            pattern_assigns_ = true;
            validate_pattern(create.pattern.parts);
            pattern_assigns_ = false;
          },
          // ON MATCH / ON CREATE actions are examined under merge_actions_checked only.
          [&](const ast::UpdatingClause::Merge& merge) {
            // MERGE has a single pattern element, validated without raising pattern_assigns_.
            validate_pattern_element(merge.pattern.element);
            if (!rules_.merge_actions_checked) return;
            // Each ON MATCH or ON CREATE action holds its own list of SET items, and every list is
            // checked in turn.
            for (const auto& items : merge.on_match) validate_set_items(items);
            for (const auto& items : merge.on_create) validate_set_items(items);
          },
          [&](const ast::UpdatingClause::Set& set) { validate_set_items(set.items); },
          [&](const ast::UpdatingClause::Remove& remove) {
            for (const ast::RemoveItem& item : remove.items) {
              std::visit(Overloaded{
                             [&](const ast::RemoveItem::Labels& l) {
                               check_bound(l.variable);
                               check_unknown_labels<DiagnosticCode::UnknownNodeLabelInRemove>(
                                   l.labels);
                             },
                             [&](const ast::RemoveItem::Property& p) {
                               check_bound(p.property.variable);
                               validate_property_access(p.property.variable, p.property.keys);
                             },
                             [&](const ast::RemoveItem::Expression& e) {
                               validate_expr(e.target);
                             },
                         },
                         item.node);
            }
          },
          [&](const ast::UpdatingClause::Delete& del) {
            for (const Expr& expr : del.exprs) {
              // Aggregates are refused in each DELETE expression before its general checks.
              check_aggregate_in(expr, "DELETE");
              validate_expr(expr);
            }
          },
          [&](const ast::UpdatingClause::Foreach& foreach) {
            validate_expr(foreach.list);
            // The loop variable is bound only if the name is not already in scope, and is erased
            // only in that case, so an outer binding of the same name survives the body. It is
            // bound with no names, so property type checks skip it.
            const bool added = !scope_.contains(foreach.variable.text);
            if (added) scope_.bind(foreach.variable.text, {});
            // The body's own bindings are not collected, so nothing it creates is visible.
            for (const ast::UpdatingClause& inner : foreach.body) validate_updating_clause(inner);
            if (added) scope_.erase(foreach.variable.text);
          },
      },
      clause.node);
}

}  // namespace querywarden
