// Query-shape checks (disconnected MATCH parts, unlabeled full scans, unbounded variable-length
// relationships), SKIP / LIMIT literals, and the updating clauses CREATE, MERGE, SET, REMOVE,
// DELETE and FOREACH.
#include <algorithm>
#include <string>
#include <unordered_set>

#include "validator/semantic.hpp"

namespace querywarden {

using ast::Expr;
using ast::Overloaded;

namespace {

// A set of names that stays a plain vector while small.
class NameSet {
 public:
  bool contains(std::string_view name) const {
    if (!large_.empty()) return large_.count(name) != 0;
    return std::find(small_.begin(), small_.end(), name) != small_.end();
  }
  void insert(std::string_view name) {
    if (!large_.empty()) {
      large_.insert(name);
      return;
    }
    if (contains(name)) return;
    small_.push_back(name);
    if (small_.size() > kSmallLimit) {
      large_.insert(small_.begin(), small_.end());
      small_.clear();
    }
  }

 private:
  static constexpr std::size_t kSmallLimit = 16;
  std::vector<std::string_view> small_;
  std::unordered_set<std::string_view> large_;
};

// The variables written in one pattern part: its path variable and those of its nodes and
// relationships.
void part_variables(const ast::PatternPart& part, std::vector<std::string_view>& out) {
  out.clear();
  if (part.variable) out.push_back(*part.variable);
  if (part.element.node.variable) out.push_back(*part.element.node.variable);
  for (const ast::PatternElement::Link& link : part.element.chain) {
    if (link.relationship.variable) out.push_back(*link.relationship.variable);
    if (link.node.variable) out.push_back(*link.node.variable);
  }
}

const std::string* projected_name(const ast::ReturnItem& item) {
  if (item.alias) return &*item.alias;
  const auto* variable = std::get_if<Expr::Variable>(&item.expr.node);
  return variable == nullptr ? nullptr : &variable->name;
}

}  // namespace

void SemanticValidator::check_cartesian_product(const std::vector<ast::PatternPart>& parts) {
  if (parts.size() < 2) return;
  NameSet seen;
  std::vector<std::string_view> names;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    part_variables(parts[i], names);
    if (i > 0) {
      const bool connected = std::any_of(names.begin(), names.end(),
                                         [&](std::string_view n) { return seen.contains(n); });
      if (!connected) {
        push_warning(DiagnosticCode::CartesianProduct,
                     render<DiagnosticCode::CartesianProduct>());
        return;
      }
    }
    for (std::string_view name : names) seen.insert(name);
  }
}

void SemanticValidator::check_match_complexity(const ast::ReadingClause::Match& match) {
  const auto& parts = match.pattern.parts;
  if (!match.where_clause && !parts.empty()) {
    const bool unlabeled = std::any_of(parts.begin(), parts.end(), [](const ast::PatternPart& p) {
      if (p.element.node.labels.empty()) return true;
      return std::any_of(p.element.chain.begin(), p.element.chain.end(),
                         [](const ast::PatternElement::Link& l) { return l.node.labels.empty(); });
    });
    if (unlabeled) {
      push_warning(DiagnosticCode::UnlabeledFullScan, render<DiagnosticCode::UnlabeledFullScan>());
    }
  }
  for (const ast::PatternPart& part : parts) {
    for (const ast::PatternElement::Link& link : part.element.chain) {
      if (link.relationship.range && !link.relationship.range->max) {
        push_warning(DiagnosticCode::UnboundedVarLength,
                     render<DiagnosticCode::UnboundedVarLength>());
      }
    }
  }
}

void SemanticValidator::check_alias_uniqueness(const std::vector<ast::ReturnItem>& items) {
  NameSet seen;
  for (const ast::ReturnItem& item : items) {
    const std::string* name = projected_name(item);
    if (name == nullptr) continue;
    if (seen.contains(*name)) {
      push_error(DiagnosticCode::DuplicateProjectionName,
                 render<DiagnosticCode::DuplicateProjectionName>(*name));
    } else {
      seen.insert(*name);
    }
  }
}

void SemanticValidator::validate_pagination_expr(const Expr& expr, std::string_view context) {
  if (std::holds_alternative<Expr::Float>(expr.node)) {
    push_error(DiagnosticCode::PaginationTypeFloat,
               render<DiagnosticCode::PaginationTypeFloat>(context));
  } else if (std::holds_alternative<Expr::String>(expr.node)) {
    push_error(DiagnosticCode::PaginationTypeString,
               render<DiagnosticCode::PaginationTypeString>(context));
  } else if (std::holds_alternative<Expr::Boolean>(expr.node)) {
    push_error(DiagnosticCode::PaginationTypeBool,
               render<DiagnosticCode::PaginationTypeBool>(context));
  } else if (std::holds_alternative<Expr::Null>(expr.node)) {
    push_error(DiagnosticCode::PaginationTypeNull,
               render<DiagnosticCode::PaginationTypeNull>(context));
  } else {
    validate_expr(expr);
  }
}

void SemanticValidator::check_unknown_labels(const Labels& labels, bool in_set) {
  const CandidateSet& candidates = context_.label_candidates();
  for (const std::string& label : labels) {
    if (context_.find_label(label) != nullptr) continue;
    const std::string* match = candidates.closest_match(label);
    std::string hint = did_you_mean(":", match);
    std::optional<Suggestion> fix;
    if (match != nullptr) fix = label_suggestion(label, *match);
    if (in_set) {
      push_error(DiagnosticCode::UnknownNodeLabelInSet,
                 render<DiagnosticCode::UnknownNodeLabelInSet>(label, hint), std::move(fix));
    } else {
      push_error(DiagnosticCode::UnknownNodeLabelInRemove,
                 render<DiagnosticCode::UnknownNodeLabelInRemove>(label, hint), std::move(fix));
    }
  }
}

void SemanticValidator::validate_updating_clause(const ast::UpdatingClause& clause) {
  std::visit(
      Overloaded{
          [&](const ast::UpdatingClause::Create& create) {
            validate_pattern(create.pattern.parts);
          },
          // ON MATCH / ON CREATE actions are not examined.
          [&](const ast::UpdatingClause::Merge& merge) {
            validate_pattern_element(merge.pattern.element);
          },
          [&](const ast::UpdatingClause::Set& set) {
            for (const ast::SetItem& item : set.items) {
              std::visit(Overloaded{
                             [&](const ast::SetItem::Property& p) {
                               validate_property_access(p.property.variable, p.property.keys);
                               check_aggregate_in(p.value, "SET");
                               validate_expr(p.value);
                             },
                             [&](const ast::SetItem::ReplaceProperties& p) {
                               check_aggregate_in(p.value, "SET");
                               validate_expr(p.value);
                             },
                             [&](const ast::SetItem::MergeProperties& p) {
                               check_aggregate_in(p.value, "SET");
                               validate_expr(p.value);
                             },
                             [&](const ast::SetItem::Labels& l) {
                               check_unknown_labels(l.labels, true);
                             },
                         },
                         item.node);
            }
          },
          [&](const ast::UpdatingClause::Remove& remove) {
            for (const ast::RemoveItem& item : remove.items) {
              std::visit(Overloaded{
                             [&](const ast::RemoveItem::Labels& l) {
                               check_unknown_labels(l.labels, false);
                             },
                             [&](const ast::RemoveItem::Property& p) {
                               validate_property_access(p.property.variable, p.property.keys);
                             },
                         },
                         item.node);
            }
          },
          [&](const ast::UpdatingClause::Delete& del) {
            for (const Expr& expr : del.exprs) {
              check_aggregate_in(expr, "DELETE");
              validate_expr(expr);
            }
          },
          [&](const ast::UpdatingClause::Foreach& foreach) {
            validate_expr(foreach.list);
            const bool added = !scope_.contains(foreach.variable);
            if (added) scope_.bind(foreach.variable, {});
            // The body's own bindings are not collected, so nothing it creates is visible.
            for (const ast::UpdatingClause& inner : foreach.body) validate_updating_clause(inner);
            if (added) scope_.erase(foreach.variable);
          },
      },
      clause.node);
}

}  // namespace querywarden
