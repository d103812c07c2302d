// Pattern checks of the semantic checker: binding collection from patterns and clauses, labels,
// relationship types and property maps against the schema, relationship endpoints, and property
// access through a variable's known labels or types.
#include <string>

#include "validator/semantic.hpp"

namespace querywarden {

using ast::Overloaded;

namespace {

const std::vector<ast::MapEntry>* map_entries(const std::optional<ast::MapOrParam>& properties) {
  if (!properties) return nullptr;
  const auto* map = std::get_if<ast::MapOrParam::Map>(&properties->node);
  if (map == nullptr || map->entries.empty()) return nullptr;
  return &map->entries;
}

std::optional<Suggestion> label_fix(std::string_view name, const std::string* match) {
  if (match == nullptr) return std::nullopt;
  return label_suggestion(name, *match);
}

std::optional<Suggestion> property_fix(std::string_view key, const std::string* match) {
  if (match == nullptr) return std::nullopt;
  return property_suggestion(key, *match);
}

}  // namespace

void SemanticValidator::collect_node_bindings(const ast::NodePattern& node) {
  if (node.variable) scope_.bind_with(*node.variable, node.labels);
}

void SemanticValidator::collect_rel_bindings(const ast::RelationshipPattern& rel) {
  if (rel.variable) scope_.bind_with(*rel.variable, rel.types);
}

void SemanticValidator::collect_element_bindings(const ast::PatternElement& element) {
  collect_node_bindings(element.node);
  for (const ast::PatternElement::Link& link : element.chain) {
    collect_rel_bindings(link.relationship);
    collect_node_bindings(link.node);
  }
}

void SemanticValidator::collect_pattern_bindings(const std::vector<ast::PatternPart>& parts) {
  for (const ast::PatternPart& part : parts) {
    if (part.variable) scope_.bind(*part.variable, {});
    collect_element_bindings(part.element);
  }
}

void SemanticValidator::collect_reading_bindings(const ast::ReadingClause& clause) {
  std::visit(Overloaded{
                 [&](const ast::ReadingClause::Match& match) {
                   collect_pattern_bindings(match.pattern.parts);
                 },
                 [&](const ast::ReadingClause::Unwind& unwind) {
                   scope_.bind(unwind.variable, {});
                 },
                 [&](const ast::ReadingClause::Call& call) {
                   for (const ast::YieldItem& item : call.yield_items) {
                     scope_.bind(item.variable, {});
                   }
                 },
                 [&](const ast::ReadingClause::CallSubquery&) {},
             },
             clause.node);
}

void SemanticValidator::collect_updating_bindings(const ast::UpdatingClause& clause) {
  if (const auto* create = std::get_if<ast::UpdatingClause::Create>(&clause.node)) {
    collect_pattern_bindings(create->pattern.parts);
  } else if (const auto* merge = std::get_if<ast::UpdatingClause::Merge>(&clause.node)) {
    if (merge->pattern.variable) scope_.bind(*merge->pattern.variable, {});
    collect_element_bindings(merge->pattern.element);
  }
}

void SemanticValidator::validate_pattern(const std::vector<ast::PatternPart>& parts) {
  for (const ast::PatternPart& part : parts) validate_pattern_element(part.element);
}

void SemanticValidator::validate_pattern_element(const ast::PatternElement& element) {
  validate_node_pattern(element.node);
  const Labels* left = &element.node.labels;
  for (const ast::PatternElement::Link& link : element.chain) {
    validate_rel_pattern_with_endpoints(link.relationship, *left, link.node.labels);
    validate_node_pattern(link.node);
    left = &link.node.labels;
  }
}

void SemanticValidator::validate_node_pattern(const ast::NodePattern& node) {
  const CandidateSet& candidates = context_.label_candidates();
  for (const std::string& label : node.labels) {
    if (context_.find_label(label) != nullptr) continue;
    const std::string* match = candidates.closest_match(label);
    push_error(DiagnosticCode::UnknownNodeLabel,
               render<DiagnosticCode::UnknownNodeLabel>(label, did_you_mean(":", match)),
               label_fix(label, match));
  }
  const std::vector<ast::MapEntry>* entries = map_entries(node.properties);
  if (entries == nullptr || node.labels.empty()) return;
  for (const ast::MapEntry& entry : *entries) {
    for (const std::string& label : node.labels) {
      const SemanticContext::LabelInfo* info = context_.find_label(label);
      if (info == nullptr || info->properties.contains(entry.key)) continue;
      const std::string* match = info->properties.closest_match(entry.key);
      push_error(DiagnosticCode::UnknownNodeProperty,
                 render<DiagnosticCode::UnknownNodeProperty>(entry.key, label,
                                                             did_you_mean(".", match)),
                 property_fix(entry.key, match));
    }
  }
}

void SemanticValidator::validate_rel_pattern_with_endpoints(const ast::RelationshipPattern& rel,
                                                            const Labels& left_labels,
                                                            const Labels& right_labels) {
  const std::vector<ast::MapEntry>* entries = map_entries(rel.properties);
  for (const std::string& type : rel.types) {
    const SemanticContext::RelTypeInfo* info = context_.find_rel_type(type);
    if (info == nullptr) {
      const std::string* match = context_.rel_type_candidates().closest_match(type);
      push_error(DiagnosticCode::UnknownRelType,
                 render<DiagnosticCode::UnknownRelType>(type, did_you_mean(":", match)),
                 label_fix(type, match));
      continue;
    }
    if (entries != nullptr) {
      for (const ast::MapEntry& entry : *entries) {
        if (info->properties.contains(entry.key)) continue;
        const std::string* match = info->properties.closest_match(entry.key);
        push_error(DiagnosticCode::UnknownRelProperty,
                   render<DiagnosticCode::UnknownRelProperty>(entry.key, type,
                                                              did_you_mean(".", match)),
                   property_fix(entry.key, match));
      }
    }
    switch (rel.direction) {
      case ast::Direction::Outgoing:
        check_endpoint_label(left_labels, info->source, "source", type);
        check_endpoint_label(right_labels, info->target, "target", type);
        break;
      case ast::Direction::Incoming:
        check_endpoint_label(right_labels, info->source, "source", type);
        check_endpoint_label(left_labels, info->target, "target", type);
        break;
      case ast::Direction::Undirected:
        break;
    }
  }
}

void SemanticValidator::check_endpoint_label(const Labels& node_labels, std::string_view expected,
                                             std::string_view role, std::string_view rel_type) {
  if (node_labels.empty()) return;
  bool any_known = false;
  for (const std::string& label : node_labels) {
    if (label == expected) return;
    any_known = any_known || context_.find_label(label) != nullptr;
  }
  if (!any_known) return;
  std::string written;
  for (const std::string& label : node_labels) {
    if (!written.empty()) written += ", ";
    written += ':';
    written += label;
  }
  push_error(DiagnosticCode::WrongEndpointLabel,
             render<DiagnosticCode::WrongEndpointLabel>(rel_type, role, expected, written));
}

void SemanticValidator::validate_property_access(std::string_view variable,
                                                 std::span<const std::string> keys) {
  const Scope::Names* names = scope_.find(variable);
  if (names == nullptr) return;
  for (std::string_view name : *names) {
    if (const SemanticContext::LabelInfo* label = context_.find_label(name)) {
      for (const std::string& key : keys) {
        if (label->properties.contains(key)) continue;
        const std::string* match = label->properties.closest_match(key);
        push_error(DiagnosticCode::UnknownNodePropertyOnVar,
                   render<DiagnosticCode::UnknownNodePropertyOnVar>(key, variable, name,
                                                                    did_you_mean(".", match)),
                   property_fix(key, match));
      }
    } else if (const SemanticContext::RelTypeInfo* type = context_.find_rel_type(name)) {
      for (const std::string& key : keys) {
        if (type->properties.contains(key)) continue;
        const std::string* match = type->properties.closest_match(key);
        push_error(DiagnosticCode::UnknownRelPropertyOnVar,
                   render<DiagnosticCode::UnknownRelPropertyOnVar>(key, variable, name,
                                                                   did_you_mean(".", match)),
                   property_fix(key, match));
      }
    }
  }
}

}  // namespace querywarden
