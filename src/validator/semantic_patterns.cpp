// Pattern checks of the semantic checker: binding collection from patterns and clauses, labels,
// relationship types and property maps against the schema, relationship endpoints, property
// access through a variable's known labels or types, and literals against property types.
#include <algorithm>
#include <charconv>
#include <string>
#include <tuple>

#include "validator/semantic.hpp"

namespace querywarden {

using ast::Overloaded;

namespace {

const std::vector<ast::MapEntry>* map_entries(const HeapOptional<ast::MapOrParam>& properties) {
  if (!properties) return nullptr;
  const auto* map = std::get_if<ast::MapOrParam::Map>(&properties->node);
  if (map == nullptr || map->entries.empty()) return nullptr;
  return &map->entries;
}

Subject subject_of(NameRole role, std::string_view name, std::string_view variable = {}) {
  return Subject{role, std::string(name), std::string(variable)};
}

// The text of a label or type, whether it comes from a pattern or from a variable's scope entry.
std::string_view owner_text(const ast::Name& name) { return name.text; }
std::string_view owner_text(std::string_view name) { return name; }

// Whether one of the labels every match of the node pattern has is `expected`.
bool has_label(const ast::NodePattern& node, std::string_view expected) {
  for (const ast::Name& label : ast::all_of(node.labels)) {
    if (label.text == expected) return true;
  }
  return false;
}

// The texts of the endpoint findings (E401, E402, and the ends of E403), one formatting for
// both dialects' checks. `Names` is a range of ast::Name or of std::string_view.

// ":A, :B": the labels of an end that does not fit (E401).
template <class Names>
std::string label_list(const Names& labels) {
  std::string out;
  for (const auto& label : labels) {
    if (!out.empty()) out += ", ";
    out += ':';
    out += owner_text(label);
  }
  return out;
}

// "(:A)", "(:A:B)", or "()" for an end without labels.
template <class Names>
std::string end_text(const Names& labels) {
  std::string out = "(";
  for (const auto& label : labels) {
    out += ':';
    out += owner_text(label);
  }
  out += ')';
  return out;
}

// "(:A)->(:B)", or "(:A)-(:B)" when undirected: the ends of a relationship as the pattern has
// them, source first (E402).
template <class Names>
std::string pattern_text(const Names& source, const Names& target, bool directed) {
  std::string out = end_text(source);
  out += directed ? "->" : "-";
  out += end_text(target);
  return out;
}

// "(:A)->(:B), (:C)->(:D) or (:E)->(:F)": the pairs a type connects, in declaration order
// (E402).
std::string pair_list(const std::vector<Endpoints>& pairs) {
  std::string out;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (i > 0) out += i + 1 == pairs.size() ? " or " : ", ";
    out += "(:";
    out += pairs[i].source;
    out += ")->(:";
    out += pairs[i].target;
    out += ')';
  }
  return out;
}

// The literal kind of a scalar literal (a negated number counts as a number), or nullopt for
// anything else, null included.
std::optional<ValueKind> literal_kind(const ast::Expr& expr) {
  return std::visit(
      [](const auto& node) -> std::optional<ValueKind> {
        using T = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<T, ast::Expr::String>) {
          return ValueKind::String;
        } else if constexpr (std::is_same_v<T, ast::Expr::Integer> ||
                             std::is_same_v<T, ast::Expr::Float>) {
          return ValueKind::Number;
        } else if constexpr (std::is_same_v<T, ast::Expr::Boolean>) {
          return ValueKind::Boolean;
        } else if constexpr (std::is_same_v<T, ast::Expr::Negate>) {
          const auto& operand = node.operand->node;
          if (std::holds_alternative<ast::Expr::Integer>(operand) ||
              std::holds_alternative<ast::Expr::Float>(operand)) {
            return ValueKind::Number;
          }
          return std::nullopt;
        } else {
          return std::nullopt;
        }
      },
      expr.node);
}

// The string literal's characters in quotes: single ones unless the text holds a single quote.
std::string quoted(std::string_view value) {
  const char quote = value.find('\'') == std::string_view::npos ? '\'' : '"';
  std::string out(1, quote);
  out += value;
  out += quote;
  return out;
}

// A number literal (or its negation) in decimal; a float always shows a point or an exponent.
std::string number_text(const ast::Expr& expr) {
  bool negative = false;
  const ast::Expr* number = &expr;
  if (const auto* negate = std::get_if<ast::Expr::Negate>(&expr.node)) {
    negative = true;
    number = &*negate->operand;
  }
  std::string out = negative ? "-" : "";
  if (const auto* integer = std::get_if<ast::Expr::Integer>(&number->node)) {
    out += std::to_string(integer->value);
  } else {
    char buf[32];
    const auto* value = std::get_if<ast::Expr::Float>(&number->node);
    const auto result = std::to_chars(buf, buf + sizeof buf, value->value);
    const std::string_view digits(buf, static_cast<std::size_t>(result.ptr - buf));
    out += digits;
    if (digits.find_first_of(".e") == std::string_view::npos) out += ".0";
  }
  return out;
}

// "the string 'x'", "the integer 5", "the float 1.5", "the boolean true" for a scalar literal.
std::string describe_literal(const ast::Expr& expr) {
  if (const auto* text = std::get_if<ast::Expr::String>(&expr.node)) {
    return "the string " + quoted(text->value);
  }
  if (const auto* boolean = std::get_if<ast::Expr::Boolean>(&expr.node)) {
    return boolean->value ? "the boolean true" : "the boolean false";
  }
  const ast::Expr* number = &expr;
  if (const auto* negate = std::get_if<ast::Expr::Negate>(&expr.node)) number = &*negate->operand;
  const bool integer = std::holds_alternative<ast::Expr::Integer>(number->node);
  return (integer ? "the integer " : "the float ") + number_text(expr);
}

// Whether a literal of kind `literal` can ever equal a value of a property of kind `property`.
bool may_equal(ValueKind property, ValueKind literal) {
  switch (property) {
    case ValueKind::String:
    case ValueKind::Number:
    case ValueKind::Boolean:
      return property == literal;
    case ValueKind::Temporal:
    case ValueKind::Point:
    case ValueKind::List:
      return false;
  }
  return true;
}

}  // namespace

void SemanticValidator::collect_node_bindings(const ast::NodePattern& node) {
  if (!node.variable) return;
  scope_.bind_with(node.variable->text, ast::all_of(node.labels));
  node_variables_.insert(node.variable->text);
}

void SemanticValidator::collect_rel_bindings(const ast::RelationshipPattern& rel) {
  if (!rel.variable) return;
  scope_.bind_with(rel.variable->text, ast::one_of(rel.types));
  relationship_variables_.insert(rel.variable->text);
}

void SemanticValidator::collect_element_bindings(const ast::PatternElement& element) {
  collect_node_bindings(element.node);
  for (const ast::PatternElement::Link& link : element.chain) {
    if (link.path) collect_parenthesized_bindings(**link.path);
    collect_rel_bindings(link.relationship);
    collect_node_bindings(link.node);
  }
}

void SemanticValidator::collect_parenthesized_bindings(const ast::ParenthesizedPath& path) {
  const ast::PatternPart& part = path.part;
  if (!path.quantifier) {
    if (part.variable) scope_.bind(part.variable->text, {});
    collect_element_bindings(part.element);
    return;
  }
  // After a quantifier every variable of the path is a list (of nodes, of relationships), known
  // by no label or type; a variable bound outside keeps its binding.
  Scope inner;
  std::swap(inner, scope_);
  if (part.variable) scope_.bind(part.variable->text, {});
  collect_element_bindings(part.element);
  std::swap(inner, scope_);
  for (std::string_view variable : inner.variables()) {
    if (!scope_.contains(variable)) scope_.bind(variable, {});
  }
}

void SemanticValidator::collect_pattern_bindings(const std::vector<ast::PatternPart>& parts) {
  for (const ast::PatternPart& part : parts) {
    if (part.variable) scope_.bind(part.variable->text, {});
    collect_element_bindings(part.element);
  }
}

// An OPTIONAL MATCH keeps the rows it finds nothing for, so the labels and types it writes on a
// variable bound before it say nothing of that variable elsewhere; its new variables are bound
// with them.
void SemanticValidator::collect_optional_bindings(const std::vector<ast::PatternPart>& parts) {
  std::vector<std::pair<std::string_view, Scope::Names>> before;
  before.reserve(scope_.variables().size());
  for (std::size_t i = 0; i < scope_.variables().size(); ++i) {
    before.emplace_back(scope_.variables()[i], scope_.names()[i]);
  }
  collect_pattern_bindings(parts);
  for (auto& [variable, names] : before) scope_.bind(variable, std::move(names));
}

void SemanticValidator::collect_reading_bindings(const ast::ReadingClause& clause) {
  std::visit(Overloaded{
                 [&](const ast::ReadingClause::Match& match) {
                   // An OPTIONAL MATCH keeps the rows it finds nothing for, and those its
                   // WHERE rejects.
                   if (rules_.optional_match_keeps_labels && match.optional) {
                     collect_optional_bindings(match.pattern.parts);
                     return;
                   }
                   collect_pattern_bindings(match.pattern.parts);
                   if (rules_.where_labels_narrow && match.where_clause && !match.optional) {
                     collect_where_labels(**match.where_clause);
                   }
                 },
                 [&](const ast::ReadingClause::Unwind& unwind) {
                   scope_.bind(unwind.variable.text, {});
                 },
                 [&](const ast::ReadingClause::Call& call) {
                   for (const ast::YieldItem& item : call.yield_items) {
                     scope_.bind(item.variable.text, {});
                   }
                 },
                 // A subquery's bindings become visible when it is checked (its RETURN); the
                 // status variable of IN TRANSACTIONS at once.
                 [&](const ast::ReadingClause::CallSubquery& call) {
                   if (call.in_transactions && call.in_transactions->status) {
                     scope_.bind(call.in_transactions->status->text, {});
                   }
                 },
                 [&](const ast::ReadingClause::LoadCsv& load) {
                   scope_.bind(load.variable.text, {});
                 },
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
    if (link.path) validate_parenthesized_path(**link.path);
    validate_rel_pattern_with_endpoints(link.relationship, *left, link.node);
    validate_node_pattern(link.node);
    left = &link.node;
  }
}

void SemanticValidator::validate_parenthesized_path(const ast::ParenthesizedPath& path) {
  // Inside the parentheses the path's variables are single nodes and relationships with their
  // labels and types.
  Scope saved = scope_;
  const ast::PatternPart& part = path.part;
  if (part.variable) scope_.bind(part.variable->text, {});
  const ast::PatternElement& element = part.element;
  auto rebind = [&](const std::optional<ast::Name>& variable, const ast::NameRun& names) {
    if (!variable) return;
    scope_.bind(variable->text, {});
    scope_.bind_with(variable->text, names);
  };
  rebind(element.node.variable, ast::all_of(element.node.labels));
  for (const ast::PatternElement::Link& link : element.chain) {
    if (link.path) collect_parenthesized_bindings(**link.path);
    rebind(link.relationship.variable, ast::one_of(link.relationship.types));
    rebind(link.node.variable, ast::all_of(link.node.labels));
  }
  validate_pattern_element(element);
  if (path.where_clause) {
    check_aggregate_in(**path.where_clause, "MATCH WHERE");
    validate_predicate(**path.where_clause);
  }
  scope_ = std::move(saved);
}

template <DiagnosticCode C>
void SemanticValidator::check_unknown_label(const ast::Name& label) {
  if (context_.find_label(label.text) != nullptr) return;
  const std::string* match = context_.label_candidates().closest_match(label.text);
  findings_.report<C>({subject_of(NameRole::Label, label.text), {label.span}, match}, label.text);
}

template <DiagnosticCode C>
void SemanticValidator::check_unknown_labels(const ast::LabelExpr& labels) {
  ast::for_each_name(labels, [&](const ast::Name& label) { check_unknown_label<C>(label); });
}

template void SemanticValidator::check_unknown_label<DiagnosticCode::UnknownNodeLabel>(
    const ast::Name&);
template void SemanticValidator::check_unknown_labels<DiagnosticCode::UnknownNodeLabel>(
    const ast::LabelExpr&);
template void SemanticValidator::check_unknown_labels<DiagnosticCode::UnknownNodeLabelInSet>(
    const ast::LabelExpr&);
template void SemanticValidator::check_unknown_labels<DiagnosticCode::UnknownNodeLabelInRemove>(
    const ast::LabelExpr&);

void SemanticValidator::check_unknown_rel_type(const ast::Name& type) {
  if (context_.find_rel_type(type.text) != nullptr) return;
  const std::string* match = context_.rel_type_candidates().closest_match(type.text);
  findings_.report<DiagnosticCode::UnknownRelType>(
      {subject_of(NameRole::RelType, type.text), {type.span}, match}, type.text);
}

void SemanticValidator::check_unknown_rel_types(const ast::LabelExpr& types) {
  ast::for_each_name(types, [&](const ast::Name& type) { check_unknown_rel_type(type); });
}

void SemanticValidator::validate_node_pattern(const ast::NodePattern& node) {
  if (node.labels) {
    check_unknown_labels<DiagnosticCode::UnknownNodeLabel>(*node.labels);
    ast::for_each_dynamic(*node.labels, [&](const ast::Expr& dynamic) { validate_expr(dynamic); });
  }
  if (node.where_clause) {
    check_aggregate_in(**node.where_clause, "MATCH WHERE");
    validate_predicate(**node.where_clause);
  }
  const std::vector<ast::MapEntry>* entries = map_entries(node.properties);
  if (rules_.pattern_map_values_checked && entries != nullptr) {
    for (const ast::MapEntry& entry : *entries) validate_expr(entry.value);
  }
  const ast::NameRun labels = ast::all_of(node.labels);
  if (entries == nullptr || labels.empty()) return;
  for (const ast::MapEntry& entry : *entries) {
    for (const ast::Name& label : labels) {
      const SemanticContext::LabelInfo* info = context_.find_label(label.text);
      if (info == nullptr || info->properties.contains(entry.key.text)) continue;
      const std::string* match = info->properties.closest_match(entry.key.text);
      findings_.report<DiagnosticCode::UnknownNodeProperty>(
          {subject_of(NameRole::PropertyKey, entry.key.text), {entry.key.span}, match},
          entry.key.text, label.text);
    }
    check_literal_type(labels, entry.key, entry.value, pattern_assigns_);
  }
}

void SemanticValidator::validate_rel_pattern_with_endpoints(const ast::RelationshipPattern& rel,
                                                            const ast::NodePattern& left,
                                                            const ast::NodePattern& right) {
  const std::vector<ast::MapEntry>* entries = map_entries(rel.properties);
  if (rules_.pattern_map_values_checked && entries != nullptr) {
    for (const ast::MapEntry& entry : *entries) validate_expr(entry.value);
  }
  // Each type of a plain alternative is checked in turn; the names of any other form of
  // expression only for being declared.
  const ast::NameRun types = ast::one_of(rel.types);
  for (const ast::Name& type : types) {
    const SemanticContext::RelTypeInfo* info = context_.find_rel_type(type.text);
    if (info == nullptr) {
      check_unknown_rel_type(type);
      continue;
    }
    if (entries != nullptr) {
      for (const ast::MapEntry& entry : *entries) {
        if (info->properties.contains(entry.key.text)) continue;
        const std::string* match = info->properties.closest_match(entry.key.text);
        findings_.report<DiagnosticCode::UnknownRelProperty>(
            {subject_of(NameRole::PropertyKey, entry.key.text), {entry.key.span}, match},
            entry.key.text, type.text);
      }
    }
    if (rules_.directions_over_all_pairs) continue;  // see check_direction
    if (info->pairs.size() > 1) {
      check_endpoint_pairs(*info, left, right, rel.direction, type);
      continue;
    }
    const Endpoints& pair = info->pairs.front();
    switch (rel.direction) {
      case ast::Direction::Outgoing:
        check_endpoint_label(left, pair.source, "source", type);
        check_endpoint_label(right, pair.target, "target", type);
        break;
      // <-[]-> is judged here as <-[]- (see check_endpoint_pairs).
      case ast::Direction::Incoming:
      case ast::Direction::Both:
        check_endpoint_label(right, pair.source, "source", type);
        check_endpoint_label(left, pair.target, "target", type);
        break;
      case ast::Direction::Undirected:
        break;
    }
  }
  if (rules_.directions_over_all_pairs) check_direction(rel, left, right);
  if (entries != nullptr) check_map_types(types, *entries, pattern_assigns_);
  if (rel.types && types.empty()) check_unknown_rel_types(*rel.types);
  if (rel.where_clause) {
    check_aggregate_in(**rel.where_clause, "MATCH WHERE");
    validate_predicate(**rel.where_clause);
  }
}

void SemanticValidator::check_endpoint_pairs(const SemanticContext::RelTypeInfo& info,
                                             const ast::NodePattern& left,
                                             const ast::NodePattern& right,
                                             ast::Direction direction,
                                             const ast::Name& rel_type) {
  if (direction == ast::Direction::Undirected) return;
  // The core dialect has always read <-[]-> as <-[]- here.
  const bool outgoing = direction == ast::Direction::Outgoing;
  const ast::NodePattern& source = outgoing ? left : right;
  const ast::NodePattern& target = outgoing ? right : left;
  // An end without labels, or whose labels are all undeclared, fits any pair.
  auto is_free = [&](const ast::NodePattern& node) {
    for (const ast::Name& label : ast::all_of(node.labels)) {
      if (context_.find_label(label.text) != nullptr) return false;
    }
    return true;
  };
  const bool source_free = is_free(source);
  const bool target_free = is_free(target);
  if (source_free && target_free) return;
  for (const Endpoints& pair : info.pairs) {
    if ((source_free || has_label(source, pair.source)) &&
        (target_free || has_label(target, pair.target))) {
      return;
    }
  }
  // The labels of both ends and the type, in text order.
  std::vector<SourceSpan> spans;
  for (const ast::Name& label : ast::all_of(left.labels)) spans.push_back(label.span);
  spans.push_back(rel_type.span);
  for (const ast::Name& label : ast::all_of(right.labels)) spans.push_back(label.span);
  findings_.report<DiagnosticCode::NoEndpointPairFits>(
      {subject_of(NameRole::RelType, rel_type.text), std::move(spans)}, rel_type.text,
      pair_list(info.pairs),
      pattern_text(ast::all_of(source.labels), ast::all_of(target.labels), true));
}

namespace {

// What a relationship's end is known by for the direction check: the labels written in its node
// pattern, and those its variable is known by in the scope (`known`, or nullptr).
struct End {
  const ast::NodePattern* node;
  const Scope::Names* known;
  bool free;  // no label, or one the schema does not declare: the end matches any label
};

bool matches(const End& end, std::string_view label) {
  if (end.free) return true;
  for (const ast::Name& written : ast::all_of(end.node->labels)) {
    if (written.text == label) return true;
  }
  for (const ast::Name& alternative : ast::alternatives(end.node->labels)) {
    if (alternative.text == label) return true;
  }
  if (end.known != nullptr) {
    for (std::string_view name : *end.known) {
      if (name == label) return true;
    }
  }
  return false;
}

// Whether some pair of the type goes from `source` to `target`.
bool pair_fits(const SemanticContext::RelTypeInfo& info, const End& source, const End& target) {
  for (const Endpoints& pair : info.pairs) {
    if (matches(source, pair.source) && matches(target, pair.target)) return true;
  }
  return false;
}

// The types a relationship allows: its plain alternatives `named`, or, when `all`, every type of
// the schema but the `excluded` ones.
struct Allowed {
  ast::NameRun named;
  ast::NameRun excluded;
  bool all = false;
};

// Whether `test(name, info)` holds for some declared type `allowed` admits; stops at the first.
template <class Test>
bool any_allowed(const SemanticContext& context, const Allowed& allowed, Test test) {
  if (!allowed.all) {
    for (const ast::Name& type : allowed.named) {
      const SemanticContext::RelTypeInfo* info = context.find_rel_type(type.text);
      if (info != nullptr && test(std::string_view(type.text), *info)) return true;
    }
    return false;
  }
  const std::vector<std::string>& names = context.rel_type_candidates().names();
  const std::vector<SemanticContext::RelTypeInfo>& infos = context.rel_types();
  for (std::size_t i = 0; i < infos.size(); ++i) {
    if (std::find(allowed.excluded.begin(), allowed.excluded.end(), names[i]) !=
        allowed.excluded.end()) {
      continue;
    }
    if (test(std::string_view(names[i]), infos[i])) return true;
  }
  return false;
}

// Where a finding about an end points: its written labels, else its variable.
void append_end_spans(std::vector<SourceSpan>& spans, const End& end) {
  const ast::NameRun labels = ast::all_of(end.node->labels);
  const ast::NameRun alternatives = ast::alternatives(end.node->labels);
  if (!labels.empty() || !alternatives.empty()) {
    for (const ast::Name& label : labels) spans.push_back(label.span);
    for (const ast::Name& label : alternatives) spans.push_back(label.span);
  } else if (end.node->variable) {
    spans.push_back(end.node->variable->span);
  }
}

}  // namespace

Scope::Names SemanticValidator::end_labels(const ast::NodePattern& node) const {
  Scope::Names labels;
  auto add = [&](std::string_view label) {
    if (std::find(labels.begin(), labels.end(), label) == labels.end()) labels.push_back(label);
  };
  for (const ast::Name& label : ast::all_of(node.labels)) add(label.text);
  if (const ast::NameRun alternatives = ast::alternatives(node.labels); !alternatives.empty()) {
    // The alternatives quoted as written, A|B, for one label of them.
    const SourceSpan span{alternatives.front().span.begin, alternatives.back().span.end};
    if (span.begin <= span.end && span.end <= query_.size()) {
      add(query_.substr(span.begin, span.end - span.begin));
    }
  }
  if (node.variable) {
    if (const Scope::Names* known = scope_.find(node.variable->text)) {
      for (std::string_view label : *known) {
        if (context_.find_label(label) != nullptr) add(label);
      }
    }
  }
  return labels;
}

void SemanticValidator::collect_where_labels(const ast::Expr& where) {
  if (const auto* both = std::get_if<ast::Expr::And>(&where.node)) {
    collect_where_labels(*both->lhs);
    collect_where_labels(*both->rhs);
    return;
  }
  const auto* predicate = std::get_if<ast::Expr::LabelPredicate>(&where.node);
  if (predicate == nullptr) return;
  const auto* variable = std::get_if<ast::Expr::Variable>(&predicate->target->node);
  if (variable == nullptr || !scope_.contains(variable->name) ||
      relationship_variables_.contains(variable->name)) {
    return;
  }
  // Only a predicate of names every match has: n:A, n:A:B, n:A&B, n IS A.
  const ast::NameRun names = ast::only_names(predicate->labels);
  if (!names.empty()) scope_.bind_with(variable->name, names);
}

void SemanticValidator::check_direction(const ast::RelationshipPattern& rel,
                                        const ast::NodePattern& left,
                                        const ast::NodePattern& right) {
  // A relationship with an empty span stands for a parenthesized path between the nodes.
  if (rel.range || rel.span.begin >= rel.span.end) return;
  Allowed allowed;
  allowed.named = ast::one_of(rel.types);
  if (rel.types && allowed.named.empty()) {
    allowed.excluded = ast::excluded(*rel.types);
    // A label expression of another form, or a dynamic type.
    if (allowed.excluded.empty() && ast::names_labels(*rel.types)) return;
  }
  allowed.all = allowed.named.empty();
  // An end is judged by its labels only when it has some and the schema declares them all: an
  // undeclared one (E201) may be a misspelling of the label that fits.
  const auto end_of = [&](const ast::NodePattern& node) {
    End end{&node, nullptr, false};
    if (node.variable) end.known = scope_.find(node.variable->text);
    bool any = false;
    for (const ast::NameRun labels : {ast::all_of(node.labels), ast::alternatives(node.labels)}) {
      for (const ast::Name& label : labels) {
        if (context_.find_label(label.text) == nullptr) {
          end.free = true;
          return end;
        }
        any = true;
      }
    }
    if (end.known != nullptr) {
      for (std::string_view label : *end.known) {
        if (context_.find_label(label) == nullptr) {
          end.free = true;
          return end;
        }
        any = true;
      }
    }
    end.free = !any;
    return end;
  };
  const End left_end = end_of(left);
  const End right_end = end_of(right);
  if (left_end.free && right_end.free) return;

  const SourceSpan arrow = rel.span;
  // <--> reads as undirected.
  const ast::Direction direction =
      rel.direction == ast::Direction::Both ? ast::Direction::Undirected : rel.direction;
  const auto fits_from = [&](const End& source, const End& target) {
    return any_allowed(context_, allowed,
                       [&](std::string_view, const SemanticContext::RelTypeInfo& info) {
                         return pair_fits(info, source, target);
                       });
  };
  const bool outgoing = direction != ast::Direction::Incoming;
  const End& source = outgoing ? left_end : right_end;
  const End& target = outgoing ? right_end : left_end;
  if (fits_from(source, target)) return;
  if (direction == ast::Direction::Undirected && fits_from(target, source)) return;
  // Nothing to report when the relationship allows no declared type.
  if (!any_allowed(context_, allowed,
                   [](std::string_view, const SemanticContext::RelTypeInfo&) { return true; })) {
    return;
  }

  // The reversal, when the other way fits and the arrow is written plainly: the edits move its
  // one-byte head to the other end, the suggestion quotes the arrow before and after.
  std::optional<Suggestion> suggestion;
  std::vector<TextEdit> edits;
  if (direction != ast::Direction::Undirected && rel.plain_arrow && arrow.end <= query_.size() &&
      fits_from(target, source)) {
    const std::string_view text = query_.substr(arrow.begin, arrow.end - arrow.begin);
    std::string replacement;
    if (direction == ast::Direction::Incoming) {
      replacement = text.substr(1);
      replacement += '>';
      edits = {TextEdit{{arrow.begin, arrow.begin + 1}, ""}, TextEdit{{arrow.end, arrow.end}, ">"}};
    } else {
      replacement = "<";
      replacement += text.substr(0, text.size() - 1);
      edits = {TextEdit{{arrow.begin, arrow.begin}, "<"}, TextEdit{{arrow.end - 1, arrow.end}, ""}};
    }
    suggestion = Suggestion{std::string(text), std::move(replacement),
                            "Reverse the relationship's direction"};
  }
  const Scope::Names source_labels = end_labels(*source.node);
  const Scope::Names target_labels = end_labels(*target.node);

  if (!allowed.named.empty()) {
    // Each type named, as the core dialect reports it: E401 for each end of a one-pair type
    // that does not fit, E402 for a type of several pairs or an undirected relationship.
    for (const ast::Name& rel_type : allowed.named) {
      const SemanticContext::RelTypeInfo* info = context_.find_rel_type(rel_type.text);
      if (info == nullptr) continue;
      if (info->pairs.size() == 1 && direction != ast::Direction::Undirected) {
        const Endpoints& pair = info->pairs.front();
        const std::tuple<const End*, const Scope::Names*, std::string_view, std::string_view>
            ends[] = {{&source, &source_labels, pair.source, "source"},
                      {&target, &target_labels, pair.target, "target"}};
        for (const auto& [end, labels, expected, role] : ends) {
          if (matches(*end, expected)) continue;
          std::vector<SourceSpan> spans;
          if (rel_type.span.begin > end->node->span.begin) {
            append_end_spans(spans, *end);
            spans.push_back(rel_type.span);
          } else {
            spans.push_back(rel_type.span);
            append_end_spans(spans, *end);
          }
          findings_.report<DiagnosticCode::WrongEndpointLabel>(
              {subject_of(NameRole::RelType, rel_type.text), std::move(spans), nullptr, suggestion,
               edits},
              rel_type.text, role, expected, label_list(*labels));
        }
        continue;
      }
      std::vector<SourceSpan> spans;
      append_end_spans(spans, left_end);
      spans.push_back(rel_type.span);
      append_end_spans(spans, right_end);
      findings_.report<DiagnosticCode::NoEndpointPairFits>(
          {subject_of(NameRole::RelType, rel_type.text), std::move(spans), nullptr, suggestion,
           edits},
          rel_type.text, pair_list(info->pairs),
          pattern_text(source_labels, target_labels, direction != ast::Direction::Undirected));
    }
    return;
  }

  // No type named (or only excluded ones): one E403, naming the types that go the other way.
  std::string excluded;
  for (const ast::Name& type : allowed.excluded) {
    excluded += excluded.empty() ? " other than :" : ", :";
    excluded += type.text;
  }
  std::string tail;
  if (direction == ast::Direction::Undirected) {
    tail = " either way";
  } else {
    std::size_t other_way = 0;
    any_allowed(context_, allowed,
                [&](std::string_view name, const SemanticContext::RelTypeInfo& info) {
                  if (!pair_fits(info, target, source)) return false;
                  tail += other_way++ == 0 ? "; :" : ", :";
                  tail += name;
                  return false;
                });
    if (other_way > 0) {
      tail += other_way == 1 ? " connects" : " connect";
      tail += " them the other way";
    }
  }
  std::vector<SourceSpan> spans;
  append_end_spans(spans, left_end);
  spans.push_back(arrow);
  append_end_spans(spans, right_end);
  findings_.report<DiagnosticCode::NoRelTypeConnects>(
      {Subject{std::nullopt, "", rel.variable ? std::string(rel.variable->text) : ""},
       std::move(spans), nullptr, std::move(suggestion), std::move(edits)},
      excluded, end_text(source_labels), end_text(target_labels), tail);
}

void SemanticValidator::check_endpoint_label(const ast::NodePattern& node,
                                             std::string_view expected, std::string_view role,
                                             const ast::Name& rel_type) {
  const ast::NameRun labels = ast::all_of(node.labels);
  bool any_known = false;
  for (const ast::Name& label : labels) {
    if (label.text == expected) return;
    any_known = any_known || context_.find_label(label.text) != nullptr;
  }
  if (!any_known) return;
  // The relationship's type and the node's labels, in text order.
  std::vector<SourceSpan> spans;
  if (rel_type.span.begin > node.span.begin) {
    for (const ast::Name& label : labels) spans.push_back(label.span);
    spans.push_back(rel_type.span);
  } else {
    spans.push_back(rel_type.span);
    for (const ast::Name& label : labels) spans.push_back(label.span);
  }
  findings_.report<DiagnosticCode::WrongEndpointLabel>(
      {subject_of(NameRole::RelType, rel_type.text), std::move(spans)}, rel_type.text, role,
      expected, label_list(labels));
}

template <class Owners>
void SemanticValidator::check_literal_type(const Owners& owners, const ast::Name& key,
                                           const ast::Expr& literal, bool assigned,
                                           std::string_view variable) {
  const std::optional<ValueKind> kind = literal_kind(literal);
  if (!kind) return;
  const KnownType* agreed = nullptr;
  std::string_view owner;
  for (const auto& name : owners) {
    const std::string_view text = owner_text(name);
    const CandidateSet* properties = nullptr;
    const SemanticContext::TypeMap* types = nullptr;
    if (const SemanticContext::LabelInfo* label = context_.find_label(text)) {
      properties = &label->properties;
      types = &label->types;
    } else if (const SemanticContext::RelTypeInfo* type = context_.find_rel_type(text)) {
      properties = &type->properties;
      types = &type->types;
    } else {
      continue;
    }
    if (!properties->contains(key.text)) continue;
    auto it = types->find(key.text);
    if (it == types->end()) return;  // declared without a type this check knows
    if (agreed == nullptr) {
      agreed = &it->second;
      owner = text;
    } else if (agreed->text != it->second.text) {
      return;  // the owners disagree
    }
  }
  if (agreed == nullptr || may_equal(agreed->kind, *kind)) return;
  std::string hint;
  if (*kind == ValueKind::String && !agreed->constructor.empty()) {
    hint = "; write ";
    hint += agreed->constructor;
    hint += '(';
    hint += quoted(std::get<ast::Expr::String>(literal.node).value);
    hint += ')';
  }
  std::vector<SourceSpan> spans{key.span, literal.span};
  if (literal.span.begin < key.span.begin) std::swap(spans[0], spans[1]);
  findings_.report<DiagnosticCode::PropertyTypeMismatch>(
      {subject_of(NameRole::PropertyKey, key.text, variable), std::move(spans)}, key.text, owner,
      agreed->text, assigned ? "assigned" : "compared with", describe_literal(literal), hint);
}

template <class Owners>
void SemanticValidator::check_map_types(const Owners& owners,
                                        const std::vector<ast::MapEntry>& entries, bool assigned,
                                        std::string_view variable) {
  for (const ast::MapEntry& entry : entries) {
    check_literal_type(owners, entry.key, entry.value, assigned, variable);
  }
}

template void SemanticValidator::check_map_types<Scope::Names>(const Scope::Names&,
                                                               const std::vector<ast::MapEntry>&,
                                                               bool, std::string_view);
template void SemanticValidator::check_literal_type<Scope::Names>(const Scope::Names&,
                                                                  const ast::Name&,
                                                                  const ast::Expr&, bool,
                                                                  std::string_view);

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
            key.text, variable.text, name);
      }
    } else if (const SemanticContext::RelTypeInfo* type = context_.find_rel_type(name)) {
      for (const ast::Name& key : keys) {
        if (type->properties.contains(key.text)) continue;
        const std::string* match = type->properties.closest_match(key.text);
        findings_.report<DiagnosticCode::UnknownRelPropertyOnVar>(
            {subject_of(NameRole::PropertyKey, key.text, variable.text), {key.span}, match},
            key.text, variable.text, name);
      }
    }
  }
}

}  // namespace querywarden
