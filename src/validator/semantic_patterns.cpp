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

Subject subject_of(NameRole role, std::string_view name, std::string_view variable = {}) {
  return Subject{role, std::string(name), std::string(variable)};
}

}  // namespace

void SemanticValidator::collect_node_bindings(const ast::NodePattern& node) {
  if (node.variable) scope_.bind_with(node.variable->text, node.labels);
}

void SemanticValidator::collect_rel_bindings(const ast::RelationshipPattern& rel) {
  if (rel.variable) scope_.bind_with(rel.variable->text, rel.types);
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
    if (part.variable) scope_.bind(part.variable->text, {});
    collect_element_bindings(part.element);
  }
}

void SemanticValidator::collect_reading_bindings(const ast::ReadingClause& clause) {
  std::visit(Overloaded{
                 [&](const ast::ReadingClause::Match& match) {
                   collect_pattern_bindings(match.pattern.parts);
                 },
                 [&](const ast::ReadingClause::Unwind& unwind) {
                   scope_.bind(unwind.variable.text, {});
                 },
                 [&](const ast::ReadingClause::Call& call) {
                   for (const ast::YieldItem& item : call.yield_items) {
                     scope_.bind(item.variable.text, {});
                   }
                 },
                 // A subquery's bindings become visible when it is checked (its RETURN).
                 [&](const ast::ReadingClause::CallSubquery&) {},
             },
             clause.node);
}

void SemanticValidator::collect_updating_bindings(const ast::UpdatingClause& clause) {
  std::visit(Overloaded{
                 [&](const ast::UpdatingClause::Create& create) {
                   collect_pattern_bindings(create.pattern.parts);
                 },
                 [&](const ast::UpdatingClause::Merge& merge) {
                   if (merge.pattern.variable) scope_.bind(merge.pattern.variable->text, {});
                   collect_element_bindings(merge.pattern.element);
                 },
                 // SET, REMOVE and DELETE bind nothing; what FOREACH creates stays inside it.
                 [&](const ast::UpdatingClause::Set&) {},
                 [&](const ast::UpdatingClause::Remove&) {},
                 [&](const ast::UpdatingClause::Delete&) {},
                 [&](const ast::UpdatingClause::Foreach&) {},
             },
             clause.node);
}

void SemanticValidator::validate_pattern(const std::vector<ast::PatternPart>& parts) {
  for (const ast::PatternPart& part : parts) validate_pattern_element(part.element);
}

void SemanticValidator::validate_pattern_element(const ast::PatternElement& element) {
  validate_node_pattern(element.node);
  const ast::NodePattern* left = &element.node;
  for (const ast::PatternElement::Link& link : element.chain) {
    validate_rel_pattern_with_endpoints(link.relationship, *left, link.node);
    validate_node_pattern(link.node);
    left = &link.node;
  }
}

template <DiagnosticCode C>
void SemanticValidator::check_unknown_labels(std::span<const ast::Name> labels) {
  for (const ast::Name& label : labels) {
    if (context_.find_label(label.text) != nullptr) continue;
    const std::string* match = context_.label_candidates().closest_match(label.text);
    findings_.report<C>({subject_of(NameRole::Label, label.text), {label.span}, match}, label.text,
                        did_you_mean(":", match));
  }
}

template void SemanticValidator::check_unknown_labels<DiagnosticCode::UnknownNodeLabelInSet>(
    std::span<const ast::Name>);
template void SemanticValidator::check_unknown_labels<DiagnosticCode::UnknownNodeLabelInRemove>(
    std::span<const ast::Name>);

void SemanticValidator::validate_node_pattern(const ast::NodePattern& node) {
  check_unknown_labels<DiagnosticCode::UnknownNodeLabel>(node.labels);
  const std::vector<ast::MapEntry>* entries = map_entries(node.properties);
  if (entries == nullptr || node.labels.empty()) return;
  for (const ast::MapEntry& entry : *entries) {
    for (const ast::Name& label : node.labels) {
      const SemanticContext::LabelInfo* info = context_.find_label(label.text);
      if (info == nullptr || info->properties.contains(entry.key.text)) continue;
      const std::string* match = info->properties.closest_match(entry.key.text);
      findings_.report<DiagnosticCode::UnknownNodeProperty>(
          {subject_of(NameRole::PropertyKey, entry.key.text), {entry.key.span}, match},
          entry.key.text, label.text, did_you_mean(".", match));
    }
  }
}

void SemanticValidator::validate_rel_pattern_with_endpoints(const ast::RelationshipPattern& rel,
                                                            const ast::NodePattern& left,
                                                            const ast::NodePattern& right) {
  const std::vector<ast::MapEntry>* entries = map_entries(rel.properties);
  for (const ast::Name& type : rel.types) {
    const SemanticContext::RelTypeInfo* info = context_.find_rel_type(type.text);
    if (info == nullptr) {
      const std::string* match = context_.rel_type_candidates().closest_match(type.text);
      findings_.report<DiagnosticCode::UnknownRelType>(
          {subject_of(NameRole::RelType, type.text), {type.span}, match}, type.text,
          did_you_mean(":", match));
      continue;
    }
    if (entries != nullptr) {
      for (const ast::MapEntry& entry : *entries) {
        if (info->properties.contains(entry.key.text)) continue;
        const std::string* match = info->properties.closest_match(entry.key.text);
        findings_.report<DiagnosticCode::UnknownRelProperty>(
            {subject_of(NameRole::PropertyKey, entry.key.text), {entry.key.span}, match},
            entry.key.text, type.text, did_you_mean(".", match));
      }
    }
    switch (rel.direction) {
      case ast::Direction::Outgoing:
        check_endpoint_label(left, info->source, "source", type);
        check_endpoint_label(right, info->target, "target", type);
        break;
      case ast::Direction::Incoming:
        check_endpoint_label(right, info->source, "source", type);
        check_endpoint_label(left, info->target, "target", type);
        break;
      case ast::Direction::Undirected:
        break;
    }
  }
}

void SemanticValidator::check_endpoint_label(const ast::NodePattern& node,
                                             std::string_view expected, std::string_view role,
                                             const ast::Name& rel_type) {
  if (node.labels.empty()) return;
  bool any_known = false;
  for (const ast::Name& label : node.labels) {
    if (label.text == expected) return;
    any_known = any_known || context_.find_label(label.text) != nullptr;
  }
  if (!any_known) return;
  std::string written;
  // The relationship's type and the node's labels, in text order.
  std::vector<SourceSpan> spans;
  spans.reserve(node.labels.size() + 1);
  if (rel_type.span.begin > node.span.begin) {
    for (const ast::Name& label : node.labels) spans.push_back(label.span);
    spans.push_back(rel_type.span);
  } else {
    spans.push_back(rel_type.span);
    for (const ast::Name& label : node.labels) spans.push_back(label.span);
  }
  for (const ast::Name& label : node.labels) {
    if (!written.empty()) written += ", ";
    written += ':';
    written += label.text;
  }
  findings_.report<DiagnosticCode::WrongEndpointLabel>(
      {subject_of(NameRole::RelType, rel_type.text), std::move(spans)}, rel_type.text, role,
      expected, written);
}

void SemanticValidator::validate_property_access(const ast::Name& variable,
                                                 std::span<const ast::Name> keys) {
  const Scope::Names* names = scope_.find(variable.text);
  if (names == nullptr) return;
  for (std::string_view name : *names) {
    if (const SemanticContext::LabelInfo* label = context_.find_label(name)) {
      for (const ast::Name& key : keys) {
        if (label->properties.contains(key.text)) continue;
        const std::string* match = label->properties.closest_match(key.text);
        findings_.report<DiagnosticCode::UnknownNodePropertyOnVar>(
            {subject_of(NameRole::PropertyKey, key.text, variable.text), {key.span}, match},
            key.text, variable.text, name, did_you_mean(".", match));
      }
    } else if (const SemanticContext::RelTypeInfo* type = context_.find_rel_type(name)) {
      for (const ast::Name& key : keys) {
        if (type->properties.contains(key.text)) continue;
        const std::string* match = type->properties.closest_match(key.text);
        findings_.report<DiagnosticCode::UnknownRelPropertyOnVar>(
            {subject_of(NameRole::PropertyKey, key.text, variable.text), {key.span}, match},
            key.text, variable.text, name, did_you_mean(".", match));
      }
    }
  }
}

}  // namespace querywarden
