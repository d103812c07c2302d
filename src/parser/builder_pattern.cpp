// Tree builder for patterns: pattern parts, node-relationship chains, relationship direction
// and variable-length ranges, and pattern properties.
#include <utility>

#include "parser/builder.hpp"
#include "parser/builder_support.hpp"

namespace querywarden {

using namespace builder_support;

namespace {

// Reads the chain after the first node from `children[first..]`: each relationship waits for the
// node after it; a node with no relationship before it and a trailing relationship are dropped.
Result<ast::PatternElement> build_chain(Pair owner, std::size_t first, ast::NodePattern start) {
  ast::PatternElement element{std::move(start), {}};
  std::size_t links = 0;
  for (std::size_t i = first; i < owner.child_count(); ++i) {
    links += owner.child(i).rule() == Rule::relationship_pattern ? 1 : 0;
  }
  element.chain.reserve(links);
  std::optional<ast::RelationshipPattern> pending;
  for (std::size_t i = first; i < owner.child_count(); ++i) {
    Pair child = owner.child(i);
    if (child.rule() == Rule::relationship_pattern) {
      auto rel = build_relationship_pattern(child);
      if (!rel) return std::move(rel).error();
      pending = std::move(*rel);
    } else if (child.rule() == Rule::node_pattern) {
      auto node = build_node_pattern(child);
      if (!node) return std::move(node).error();
      if (pending) {
        element.chain.push_back({std::move(*pending), std::move(*node), {}});
        pending.reset();
      }
    }
  }
  return element;
}

// The names of rule `name_rule` among `names`' children: one name alone, or all of them joined
// by Kind (node labels :A:B are an And, relationship types :A|B an Or).
template <class Kind>
ast::LabelExpr label_names(Pair names, Rule name_rule) {
  if (names.child_count() == 1 && names.child(0).rule() == name_rule) {
    const ast::Name name = name_of(names.child(0));
    return ast::LabelExpr{name, name.span};
  }
  std::vector<ast::LabelExpr> operands;
  operands.reserve(count_children(names, name_rule));
  for (Pair child : names.children()) {
    if (child.rule() != name_rule) continue;
    ast::Name name = name_of(child);
    operands.push_back(ast::LabelExpr{name, name.span});
  }
  if (operands.size() == 1) return std::move(operands.front());
  const ast::SourceSpan span = operands.empty() ? span_of(names)
                                                : ast::SourceSpan{operands.front().span.begin,
                                                                  operands.back().span.end};
  return ast::LabelExpr{Kind{std::move(operands)}, span};
}

// "*", "*3", "*2..", "*1..3", bounds read from the text as decimal numbers; unreadable bounds
// are absent.
ast::RelationshipPattern::Range read_range(std::string_view text) {
  while (!text.empty() && text.front() == '*') text.remove_prefix(1);
  text = trim(text);
  if (text.empty()) return {std::nullopt, std::nullopt};
  const std::size_t dots = text.find("..");
  if (dots == std::string_view::npos) {
    const auto exact = parse_decimal_i64(text);
    return {exact, exact};
  }
  const std::string_view low = text.substr(0, dots);
  std::string_view high = text.substr(dots + 2);
  // Only the first two pieces of a split at every ".." count.
  const std::size_t more = high.find("..");
  if (more != std::string_view::npos) high = high.substr(0, more);
  return {parse_decimal_i64(trim(low)), parse_decimal_i64(trim(high))};
}

}  // namespace

Result<ast::Pattern> build_pattern(Pair pattern) {
  ast::Pattern result;
  result.parts.reserve(count_children(pattern, Rule::pattern_part));
  for (Pair child : pattern.children()) {
    if (child.rule() != Rule::pattern_part) continue;
    auto part = build_pattern_part(child);
    if (!part) return std::move(part).error();
    result.parts.push_back(std::move(*part));
  }
  return result;
}

Result<ast::PatternPart> build_pattern_part(Pair pattern_part) {
  std::optional<ast::Name> variable;
  std::optional<ast::PatternElement> element;
  for (Pair child : pattern_part.children()) {
    if (child.rule() == Rule::variable) {
      variable = name_of(child);
    } else if (child.rule() == Rule::pattern_element) {
      auto built = build_pattern_element(child);
      if (!built) return std::move(built).error();
      element = std::move(*built);
    }
  }
  if (!element) return build_error("Pattern part missing element");
  // From the path variable or the first node to the last node (the pair may end with skipped
  // text).
  const ast::NodePattern& last =
      element->chain.empty() ? element->node : element->chain.back().node;
  const ast::SourceSpan span{variable ? variable->span.begin : element->node.span.begin,
                             last.span.end};
  return ast::PatternPart{std::move(variable), std::move(*element), span};
}

Result<ast::PatternElement> build_pattern_element(Pair pattern_element) {
  const DepthScope scope(1);  // a pattern element is a level
  if (!scope.within_bound()) return too_deep_error();
  auto first = first_child(pattern_element);
  if (!first) return build_error("Pattern element missing node");
  Pair owner = pattern_element;
  Pair start = *first;
  if (first->rule() == Rule::shortest_path_call) {
    // A shortest-path call used as a pattern element stands for its inner path alone.
    owner = *first;
    auto inner = first_child(owner);
    if (!inner) return build_error("shortestPath missing node");
    start = *inner;
  }
  auto node = build_node_pattern(start);
  if (!node) return std::move(node).error();
  return build_chain(owner, 1, std::move(*node));
}

Result<ast::NodePattern> build_node_pattern(Pair node_pattern) {
  ast::NodePattern node;
  node.span = span_of(node_pattern);
  for (Pair child : node_pattern.children()) {
    switch (child.rule()) {
      case Rule::variable:
        node.variable = name_of(child);
        break;
      case Rule::node_labels:
        node.labels = build_node_labels(child);
        break;
      case Rule::properties: {
        auto properties = build_properties(child);
        if (!properties) return std::move(properties).error();
        node.properties = std::move(*properties);
        break;
      }
      default:
        break;
    }
  }
  return node;
}

Result<ast::RelationshipPattern> build_relationship_pattern(Pair relationship_pattern) {
  ast::RelationshipPattern rel{};
  rel.span = span_of(relationship_pattern);
  // An undirected pattern's pair may end with the text skipped before a missing ">".
  rel.span.end = static_cast<std::uint32_t>(
      rel.span.begin + trim_ignored_end(relationship_pattern.text()).size());
  const std::string_view text = trim_ignored_end(relationship_pattern.text());
  const bool left = text.starts_with('<');
  const bool right = text.ends_with('>');
  rel.direction = left && right ? ast::Direction::Both
                  : left        ? ast::Direction::Incoming
                  : right       ? ast::Direction::Outgoing
                                : ast::Direction::Undirected;
  // The core grammar's arrows are ASCII; a head may stand apart from its dash.
  rel.plain_arrow = text.starts_with(left ? "<-" : "-") && text.ends_with(right ? "->" : "-");
  for (Pair child : relationship_pattern.children()) {
    switch (child.rule()) {
      case Rule::variable:
        rel.variable = name_of(child);
        break;
      case Rule::rel_types:
        rel.types = label_names<ast::LabelExpr::Or>(child, Rule::rel_type_name);
        break;
      case Rule::properties: {
        auto properties = build_properties(child);
        if (!properties) return std::move(properties).error();
        rel.properties = std::move(*properties);
        break;
      }
      case Rule::range_literal:
        rel.range = read_range(child.text());
        break;
      default:
        break;
    }
  }
  return rel;
}

ast::LabelExpr build_node_labels(Pair node_labels) {
  return label_names<ast::LabelExpr::And>(node_labels, Rule::label_name);
}

Result<ast::MapOrParam> build_properties(Pair properties) {
  auto child = first_child(properties);
  if (!child) return build_error("Empty properties");
  if (child->rule() == Rule::map_literal) {
    auto entries = build_map_literal(*child);
    if (!entries) return std::move(entries).error();
    return ast::MapOrParam{ast::MapOrParam::Map{std::move(*entries)}};
  }
  if (child->rule() == Rule::parameter) {
    std::string_view name = child->text();
    while (!name.empty() && name.front() == '$') name.remove_prefix(1);
    return ast::MapOrParam{ast::MapOrParam::Param{name}};
  }
  return build_error("Unknown properties type");
}

// The shortest-path atom's element; used by the expression builder.
Result<ast::PatternElement> build_shortest_path_element(Pair shortest_path_call) {
  const DepthScope scope(1);  // a pattern element is a level
  if (!scope.within_bound()) return too_deep_error();
  auto first = first_child(shortest_path_call);
  if (!first) return build_error("shortestPath missing start node");
  auto node = build_node_pattern(*first);
  if (!node) return std::move(node).error();
  return build_chain(shortest_path_call, 1, std::move(*node));
}

}  // namespace querywarden
