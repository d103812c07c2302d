// Cypher 5 tree builder for patterns: pattern parts, path elements with parenthesized and
// quantified paths, node and relationship patterns, label expressions, ranges and quantifiers.
#include <utility>

#include "parser/builder_support.hpp"
#include "parser/cypher5_builder.hpp"

namespace querywarden::cypher5 {

using namespace builder_support;

namespace {

// A whole number as the grammar reads it (digits with single underscores between them).
std::optional<std::int64_t> read_count(std::string_view text) {
  // The text is trimmed and its underscores are dropped before it is read as a decimal. For
  // example, " 1_000 " gives 1000.
  text = trim(text);
  std::string digits;
  digits.reserve(text.size());
  for (char c : text) {
    if (c != '_') digits += c;
  }
  return parse_decimal_i64(digits);
}

// The bounds of a `*`, `*3`, `*2..`, `*..3` or `*1..3` path length.
ast::RelationshipPattern::Range read_path_length(std::string_view text) {
  while (!text.empty() && text.front() == '*') text.remove_prefix(1);
  // After the stars and any ignored text are removed, "*" alone leaves both bounds unset, meaning
  // any length.
  text = skip_ignored(text);
  if (trim_ignored_end(text).empty()) return {std::nullopt, std::nullopt};
  const std::size_t dots = text.find("..");
  if (dots == std::string_view::npos) {
    // Without "..", a single count fixes both bounds: "*3" gives {3, 3}. With "..", each side is
    // read separately: "*1..3" gives {1, 3}.
    const auto exact = read_count(trim_ignored_end(text));
    return {exact, exact};
  }
  return {read_count(trim_ignored_end(skip_ignored(text.substr(0, dots)))),
          read_count(trim_ignored_end(skip_ignored(text.substr(dots + 2))))};
}

// The repetitions of a `+`, `*`, `{n}`, `{m,n}`, `{,n}` or `{m,}` quantifier.
ast::RelationshipPattern::Range read_quantifier(std::string_view text) {
  // "+" means at least once and "*" means any number, so both have an open upper bound.
  text = trim_ignored_end(text);
  if (text == "+") return {1, std::nullopt};
  if (text == "*") return {0, std::nullopt};
  // The first and last characters (the braces) are cut off. What remains is "n" or "m,n".
  if (text.size() >= 2 && text.front() == '{') text = text.substr(1, text.size() - 2);
  const std::size_t comma = text.find(',');
  if (comma == std::string_view::npos) {
    const auto exact = read_count(trim_ignored_end(skip_ignored(text)));
    return {exact, exact};
  }
  const std::string_view low = trim_ignored_end(skip_ignored(text.substr(0, comma)));
  const std::string_view high = trim_ignored_end(skip_ignored(text.substr(comma + 1)));
  // An empty low side means 0 and an empty high side means unbounded. "{,4}" gives {0, 4}, "{2,}"
  // gives {2, none} and "{3}" gives {3, 3}.
  return {low.empty() ? std::optional<std::int64_t>(0) : read_count(low),
          high.empty() ? std::nullopt : read_count(high)};
}

// The span of a pair without the blanks and comments its text may end with.
ast::SourceSpan trimmed_span(Pair pair) {
  return ast::SourceSpan{static_cast<std::uint32_t>(pair.begin()),
                         static_cast<std::uint32_t>(pair.begin() +
                                                    trim_ignored_end(pair.text()).size())};
}

// A node that stands for no written node, empty at `at`.
ast::NodePattern implicit_node(std::uint32_t at) {
  ast::NodePattern node;
  // The node has zero width, so it adds no extent to the spans built around it.
  node.span = {at, at};
  node.implicit = true;
  return node;
}

bool is_name_rule(Rule rule) {
  return rule == Rule::c5_label_name || rule == Rule::c5_rel_type_name ||
         rule == Rule::c5_label_or_type_name;
}

}  // namespace

Result<ast::Pattern> Builder::pattern_list(Pair pattern_list) {
  ast::Pattern result;
  result.parts.reserve(pattern_list.child_count());
  for (Pair child : pattern_list.children()) {
    // Only pattern children become parts; commas and other pairs are skipped.
    if (child.rule() != Rule::c5_pattern) continue;
    auto part = pattern(child);
    if (!part) return std::move(part).error();
    result.parts.push_back(std::move(*part));
  }
  return result;
}

Result<ast::PatternPart> Builder::pattern(Pair pattern) {
  std::optional<ast::Name> variable;
  std::optional<ast::PatternElement> element;
  // A later element replaces an earlier one, so a pattern yields at most one element.
  for (Pair child : pattern.children()) {
    if (child.rule() == Rule::c5_variable) {
      variable = name(child);
    } else if (child.rule() == Rule::c5_pattern_element ||
               child.rule() == Rule::c5_shortest_path_pattern) {
      auto built = pattern_element(child);
      if (!built) return std::move(built).error();
      element = std::move(*built);
    }
  }
  if (!element) return build_error("Pattern part missing element");
  // From the path variable or the first node to the last node.
  const ast::NodePattern& last =
      element->chain.empty() ? element->node : element->chain.back().node;
  // With a path variable, as in "p = (a)-->(b)", the span starts at p. Otherwise it starts at the
  // first node.
  const ast::SourceSpan span{variable ? variable->span.begin : element->node.span.begin,
                             last.span.end};
  return ast::PatternPart{std::move(variable), std::move(*element), span};
}

Result<ast::PatternElement> Builder::pattern_element(Pair element) {
  // Each element adds one depth level, so nested patterns inside expressions count toward the
  // bound.
  const DepthScope scope(1);  // a pattern element is a level
  if (!scope.within_bound()) return too_deep_error();
  if (element.rule() == Rule::c5_shortest_path_pattern) {
    // A shortest-path call used as a pattern element stands for its inner path alone.
    auto inner = find_child(element, Rule::c5_pattern_element);
    if (!inner) return build_error("shortestPath missing pattern");
    return chain(*inner);
  }
  return chain(element);
}

Result<ast::PatternElement> Builder::chain(Pair owner) {
  std::optional<ast::NodePattern> first;
  std::vector<ast::PatternElement::Link> links;
  std::optional<ast::RelationshipPattern> pending;
  // Children are read left to right. A relationship waits in `pending` until the next node
  // completes its link, so "(a)-[:R]->(b)" gives node a and one link (R, b).
  for (Pair child : owner.children()) {
    switch (child.rule()) {
      case Rule::c5_node_pattern: {
        auto node = node_pattern(child);
        if (!node) return std::move(node).error();
        if (!first) {
          first = std::move(*node);
        } else if (pending) {
          links.push_back({std::move(*pending), std::move(*node), std::nullopt});
          pending.reset();
        } else if (!links.empty() && links.back().path && links.back().node.implicit) {
          // The node written right after a parenthesized path ends it.
          links.back().node = std::move(*node);
        } else {
          // Two nodes side by side: an empty relationship between them.
          ast::RelationshipPattern empty;
          empty.span = {node->span.begin, node->span.begin};
          links.push_back({std::move(empty), std::move(*node), std::nullopt});
        }
        break;
      }
      case Rule::c5_relationship_pattern: {
        auto rel = relationship_pattern(child);
        if (!rel) return std::move(rel).error();
        pending = std::move(*rel);
        break;
      }
      case Rule::c5_quantifier:
        // -[:R]->{1,3}: a quantified relationship, read as a variable-length one.
        if (pending && !pending->range) pending->range = read_quantifier(child.text());
        break;
      case Rule::c5_parenthesized_path: {
        auto path = parenthesized_path(child);
        if (!path) return std::move(path).error();
        const ast::SourceSpan span = path->span;
        // A pattern that opens with a parenthesized path gets an implicit start node at the path's
        // start.
        if (!first) first = implicit_node(span.begin);
        ast::RelationshipPattern empty;
        empty.span = {span.begin, span.begin};
        // The path is linked by an empty relationship and ends in an implicit node at its end.
        // That node is replaced if a written node follows.
        links.push_back({std::move(empty), implicit_node(span.end),
                         Box<ast::ParenthesizedPath>(std::move(*path))});
        break;
      }
      default:
        break;
    }
  }
  // An element must have at least a first node, whether written or implicit.
  if (!first) return build_error("Pattern element missing node");
  return ast::PatternElement{std::move(*first), std::move(links)};
}

Result<ast::ParenthesizedPath> Builder::parenthesized_path(Pair path) {
  const DepthScope scope(1);  // a path in parentheses is a level
  if (!scope.within_bound()) return too_deep_error();
  ast::ParenthesizedPath built;
  // The span stops before trailing blanks or comments, so that an implicit node placed at its end
  // lands on the closing text.
  built.span = trimmed_span(path);
  bool has_part = false;
  // The last pattern, WHERE or quantifier written replaces any earlier one.
  for (Pair child : path.children()) {
    switch (child.rule()) {
      case Rule::c5_pattern: {
        auto part = pattern(child);
        if (!part) return std::move(part).error();
        built.part = std::move(*part);
        has_part = true;
        break;
      }
      case Rule::c5_where: {
        auto where_expr = where(child);
        if (!where_expr) return std::move(where_expr).error();
        built.where_clause = std::move(*where_expr);
        break;
      }
      case Rule::c5_quantifier:
        built.quantifier = read_quantifier(child.text());
        break;
      default:
        break;
    }
  }
  if (!has_part) return build_error("Parenthesized path missing pattern");
  return built;
}

Result<ast::NodePattern> Builder::node_pattern(Pair node_pattern) {
  ast::NodePattern node;
  // A node pattern's span is its whole pair, unlike relationships, which are trimmed.
  node.span = span_of(node_pattern);
  for (Pair child : node_pattern.children()) {
    switch (child.rule()) {
      case Rule::c5_variable:
        node.variable = name(child);
        break;
      case Rule::c5_label_expression: {
        auto labels = label_expression(child);
        if (!labels) return std::move(labels).error();
        node.labels = std::move(*labels);
        break;
      }
      case Rule::c5_map_literal:
      // Properties may be a literal map or a parameter, such as "(n {id: 1})" or "(n $props)".
      case Rule::c5_parameter: {
        auto built = properties(child);
        if (!built) return std::move(built).error();
        node.properties = std::move(*built);
        break;
      }
      case Rule::c5_where: {
        auto where_expr = where(child);
        if (!where_expr) return std::move(where_expr).error();
        node.where_clause = std::move(*where_expr);
        break;
      }
      default:
        break;
    }
  }
  return node;
}

Result<ast::RelationshipPattern> Builder::relationship_pattern(Pair relationship_pattern) {
  ast::RelationshipPattern rel{};
  // An undirected pattern's pair may end with the text skipped before a missing ">".
  rel.span = trimmed_span(relationship_pattern);
  // The arrow heads decide the direction. "<-->" gives Both, "<--" gives Incoming, "-->" gives
  // Outgoing and "--" gives Undirected.
  bool left = false;
  bool right = false;
  for (Pair child : relationship_pattern.children()) {
    switch (child.rule()) {
      case Rule::c5_left_arrow:
        left = true;
        break;
      case Rule::c5_right_arrow:
        right = true;
        break;
      case Rule::c5_variable:
        rel.variable = name(child);
        break;
      case Rule::c5_label_expression: {
        auto types = label_expression(child);
        if (!types) return std::move(types).error();
        rel.types = std::move(*types);
        break;
      }
      case Rule::c5_path_length:
        // A written length such as "*1..3" is set here. A quantifier after the pattern may only
        // fill a range still left unset.
        rel.range = read_path_length(child.text());
        break;
      case Rule::c5_map_literal:
      case Rule::c5_parameter: {
        auto built = properties(child);
        if (!built) return std::move(built).error();
        rel.properties = std::move(*built);
        break;
      }
      case Rule::c5_where: {
        auto where_expr = where(child);
        if (!where_expr) return std::move(where_expr).error();
        rel.where_clause = std::move(*where_expr);
        break;
      }
      default:
        break;
    }
  }
  // Plain: "<-" or "-" at the start and "->" or "-" at the end, in ASCII.
  const std::string_view text = trim_ignored_end(relationship_pattern.text());
  // For example, "<-[:R]-" starts with "<-" and ends with "-", so it is plain. A dash character
  // outside ASCII fails the test.
  rel.plain_arrow = text.starts_with(left ? "<-" : "-") && text.ends_with(right ? "->" : "-");
  rel.direction = left && right ? ast::Direction::Both
                  : left        ? ast::Direction::Incoming
                  : right       ? ast::Direction::Outgoing
                                : ast::Direction::Undirected;
  return rel;
}

Result<ast::LabelExpr> Builder::label_expression(Pair label_expression) {
  // The label expression's tree hangs from its single OR level.
  auto child = find_child(label_expression, Rule::c5_label_or);
  if (!child) return build_error("Empty label expression");
  return label_or(*child);
}

Result<ast::LabelExpr> Builder::label_or(Pair label_or) {
  // Parenthesized groups recurse back through here, so each group adds one level of depth.
  const DepthScope scope(1);  // a parenthesized label expression is a level
  if (!scope.within_bound()) return too_deep_error();
  // A single alternative is returned without an Or node. "A" gives a leaf, while "A|B" gives Or[A,
  // B].
  if (label_or.child_count() == 1) return label_and(label_or.child(0));
  std::vector<ast::LabelExpr> alternatives;
  alternatives.reserve(label_or.child_count());
  for (Pair label_and : label_or.children()) {
    auto built = this->label_and(label_and);
    if (!built) return built;
    alternatives.push_back(std::move(*built));
  }
  if (alternatives.empty()) return build_error("Empty label expression");
  return ast::LabelExpr{ast::LabelExpr::Or{std::move(alternatives)}, trimmed_span(label_or)};
}

Result<ast::LabelExpr> Builder::label_and(Pair label_and) {
  // A single conjunct is returned alone; "A&B" gives And[A, B].
  if (label_and.child_count() == 1) return label_not(label_and.child(0));
  std::vector<ast::LabelExpr> conjuncts;
  conjuncts.reserve(label_and.child_count());
  for (Pair label_not : label_and.children()) {
    auto built = this->label_not(label_not);
    if (!built) return built;
    conjuncts.push_back(std::move(*built));
  }
  if (conjuncts.empty()) return build_error("Empty label expression");
  return ast::LabelExpr{ast::LabelExpr::And{std::move(conjuncts)}, trimmed_span(label_and)};
}

Result<ast::LabelExpr> Builder::label_not(Pair label_not) {
  auto inner = first_child(label_not);
  if (!inner) return build_error("Empty label expression");
  auto built = label_operand(*inner);
  // When the operand starts where the pair starts, no "!" was written and the operand is returned
  // unchanged.
  if (!built || inner->begin() == label_not.begin()) return built;
  // Each "!" before the operand negates it once more, the innermost last.
  std::vector<std::uint32_t> bangs;
  std::string_view before = text_between(label_not, label_not.begin(), inner->begin());
  // The scan walks the text before the operand, skipping blanks and comments. It records the
  // absolute offset of each "!" until some other character or the operand is reached.
  for (std::size_t at = label_not.begin();;) {
    const std::string_view rest = skip_ignored(before);
    at += before.size() - rest.size();
    if (rest.empty() || rest.front() != '!') break;
    bangs.push_back(static_cast<std::uint32_t>(at));
    before = rest.substr(1);
    ++at;
  }
  // The wrapping runs from the last "!" outward. For "!!A" with bangs at 0 and 1, it gives
  // Not(span 0..) over Not(span 1..) over A, each span ending where A ends.
  while (!bangs.empty()) {
    const ast::SourceSpan span{bangs.back(), built->span.end};
    bangs.pop_back();
    *built = ast::LabelExpr{ast::LabelExpr::Not{Box<ast::LabelExpr>(std::move(*built))}, span};
  }
  return built;
}

Result<ast::LabelExpr> Builder::label_operand(Pair operand) {
  if (is_name_rule(operand.rule())) {
    const ast::Name label = name(operand);
    // A name is a leaf whose span is the name's own span.
    return ast::LabelExpr{label, label.span};
  }
  switch (operand.rule()) {
    case Rule::c5_label_parenthesized: {
      auto nested = find_child(operand, Rule::c5_label_or);
      if (!nested) return build_error("Empty label expression");
      auto grouped = label_or(*nested);
      if (!grouped) return grouped;
      // The group's span is widened to include its parentheses. It is also flagged as
      // parenthesized, so "(A|B)" keeps the fact that it was written in parentheses.
      grouped->span = trimmed_span(operand);
      grouped->parenthesized = true;
      return grouped;
    }
    case Rule::c5_dynamic_label:
      return dynamic_label(operand);
    default:
      // Any other operand is the wildcard, which matches any label.
      return ast::LabelExpr{ast::LabelExpr::Any{}, trimmed_span(operand)};  // %
  }
}

Result<ast::LabelExpr> Builder::dynamic_label(Pair dynamic_label) {
  auto expr = first_child(dynamic_label);
  if (!expr) return build_error("Dynamic label missing expression");
  auto value = expression(*expr);
  if (!value) return std::move(value).error();
  // $(expr), $all(expr) or $any(expr).
  const bool any = starts_with_word(skip_ignored(dynamic_label.text().substr(1)), "ANY");
  return ast::LabelExpr{ast::LabelExpr::Dynamic{Box<ast::Expr>(std::move(*value)), any},
                        trimmed_span(dynamic_label)};
}

Result<ast::LabelExpr> Builder::node_labels(Pair node_labels) {
  std::vector<ast::LabelExpr> labels;
  labels.reserve(node_labels.child_count());
  for (Pair child : node_labels.children()) {
    // Only label names and dynamic labels are collected. "SET n:A:B" gives And[A, B], and a single
    // label is returned as is.
    if (child.rule() != Rule::c5_label_name && child.rule() != Rule::c5_dynamic_label) continue;
    auto label = label_operand(child);
    if (!label) return label;
    labels.push_back(std::move(*label));
  }
  if (labels.empty()) return build_error("SET or REMOVE missing labels");
  if (labels.size() == 1) return std::move(labels.front());
  return ast::LabelExpr{ast::LabelExpr::And{std::move(labels)}, trimmed_span(node_labels)};
}

Result<ast::MapOrParam> Builder::properties(Pair pair) {
  if (pair.rule() == Rule::c5_map_literal) {
    auto entries = map_literal(pair);
    if (!entries) return std::move(entries).error();
    return ast::MapOrParam{ast::MapOrParam::Map{std::move(*entries)}};
  }
  std::string_view text = pair.text();
  // A parameter's "$" is removed before its name is decoded. For example, "$props" becomes the
  // parameter props.
  if (!text.empty() && text.front() == '$') text.remove_prefix(1);
  return ast::MapOrParam{ast::MapOrParam::Param{name_text(text)}};
}

}  // namespace querywarden::cypher5
