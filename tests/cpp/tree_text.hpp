// A compact printed form of syntax trees, for the builder tests of both dialects: expressions as
// s-expressions, patterns much as written. Fields only Cypher 5 fills print only when set, so a
// core tree prints as it always has.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "parser/ast.hpp"
#include "parser/label_expression.hpp"

// GCC 12 reports false -Wrestrict overlaps inside std::string concatenation at -O3 (its bug
// 105329); the printer below concatenates a lot.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

namespace querywarden::tree_text {

using ast::Expr;

// Indexed by `Expr::node.index()` in `show`. The order must match the alternatives of
// `Expr::Variant` one for one, because a name is picked only by its position.
inline constexpr const char* kExprNames[] = {
    "Integer", "Float", "String", "Boolean", "Null", "List", "Map", "Variable", "Property",
    "Index", "Slice", "Parameter", "Or", "Xor", "And", "Not", "Equal", "NotEqual", "LessThan",
    "LessThanOrEqual", "GreaterThan", "GreaterThanOrEqual", "RegexMatch", "IsNull", "IsNotNull",
    "In", "StartsWith", "EndsWith", "Contains", "Add", "Subtract", "Multiply", "Divide", "Modulo",
    "Power", "Negate", "FunctionCall", "CountStar", "Case", "ListComprehension", "AllOf", "AnyOf",
    "NoneOf", "SingleOf", "Reduce", "ShortestPath", "PatternComprehension", "Exists",
    "CountSubquery", "CollectSubquery", "LabelPredicate", "MapProjection", "PatternExpression",
    "Concatenate", "IsTyped", "IsNotTyped", "IsNormalized", "IsNotNormalized"};
// Catches an alternative added or removed without a matching name. It checks only the count, so a
// reordering would still compile and print wrong names.
static_assert(std::size(kExprNames) == std::variant_size_v<Expr::Variant>);

// Declared ahead because the printers call each other. Label expressions and subqueries print
// expressions, and expressions print pattern elements and queries.
std::string show(const Expr& e);
std::string show(const ast::PatternElement& e);
std::string show(const ast::RegularQuery& q);

// An absent expression prints as `_` so every operand keeps its slot. For example, a Case without
// a subject starts `(Case _`.
inline std::string show_opt(const OptionalBox<Expr>& e) { return e ? show(**e) : "_"; }
// Gives empty text when there is no WHERE, so callers can append it unconditionally.
inline std::string show_where(const OptionalBox<Expr>& e) {
  return e ? " WHERE " + show(**e) : "";
}

// A name or text of the tree as a std::string, for printing.
inline std::string s(std::string_view text) { return std::string(text); }
inline std::string s(const ast::Name& name) { return std::string(name.text); }
// An unnamed variable prints as nothing, so an anonymous node starts with a bare `(`.
inline std::string opt(const std::optional<ast::Name>& name) { return name ? s(*name) : ""; }
inline std::vector<std::string> texts(const std::vector<ast::Name>& names) {
  std::vector<std::string> out;
  for (const ast::Name& name : names) out.push_back(s(name));
  return out;
}
// Every name of a label expression, in text order.
inline std::vector<std::string> texts(const ast::LabelExpr& labels) {
  std::vector<std::string> out;
  ast::for_each_name(labels, [&](const ast::Name& name) { out.push_back(s(name)); });
  return out;
}

// Joins entries with `, ` inside braces, as in `{a: 1, b: 'x'}`. An empty map prints `{}`.
inline std::string show_entries(const std::vector<ast::MapEntry>& entries) {
  std::string out = "{";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    out += (i ? ", " : "") + s(entries[i].key) + ": " + show(entries[i].value);
  }
  return out + "}";
}

// Absent properties print nothing. A parameter prints as ` $name` and a literal map as ` {…}`,
// each with a leading space to follow labels.
inline std::string show_props(const HeapOptional<ast::MapOrParam>& p) {
  if (!p) return "";
  if (const auto* param = std::get_if<ast::MapOrParam::Param>(&p->node)) return " $" + s(param->name);
  return " " + show_entries(std::get<ast::MapOrParam::Map>(p->node).entries);
}

// A label expression as an s-expression: names as written, (& ...), (| ...), (! ...), %,
// $(expr) or $any(expr); a parenthesized expression in brackets.
inline std::string show_labels(const ast::LabelExpr& e) {
  // Builds `(op item item …)` from the operands, recursing into each one, so `A&B` prints `(& A
  // B)`.
  const auto operands = [](const char* op, const std::vector<ast::LabelExpr>& items) {
    std::string out = std::string("(") + op;
    for (const auto& item : items) out += " " + show_labels(item);
    return out + ")";
  };
  std::string out = std::visit(
      ast::Overloaded{
          [](const ast::Name& name) { return s(name); },
          [&](const ast::LabelExpr::And& x) { return operands("&", x.operands); },
          [&](const ast::LabelExpr::Or& x) { return operands("|", x.operands); },
          [](const ast::LabelExpr::Not& x) { return "(! " + show_labels(*x.operand) + ")"; },
          [](const ast::LabelExpr::Any&) { return std::string("%"); },
          [](const ast::LabelExpr::Dynamic& x) {
            return std::string(x.any ? "$any(" : "$(") + show(*x.expr) + ")";
          },
      },
      e.node);
  // The brackets mark grouping written in the query. For example, `(A|B)&C` prints `(& [(| A B)]
  // C)`.
  return e.parenthesized ? "[" + out + "]" : out;
}

// Labels every match has as ":A", other names of a label expression as ":?A", dynamic labels as
// ":$(expr)".
inline std::string show_node(const ast::NodePattern& n) {
  // An implicit node prints nothing at all, not even its parentheses.
  if (n.implicit) return "";
  std::string out = "(" + opt(n.variable);
  if (n.labels) {
    // Holds the addresses of the names `all_of` yields so the pass below can skip them. Matching
    // is by address rather than text, so a name repeated elsewhere in the expression still prints
    // as `:?`.
    std::vector<const ast::Name*> every;
    for (const auto& label : ast::all_of(*n.labels)) {
      out += ":" + s(label);
      every.push_back(&label);
    }
    // Relies on `all_of` returning references to the same `Name` objects that `for_each_name`
    // visits; otherwise every name would print twice.
    ast::for_each_name(*n.labels, [&](const ast::Name& label) {
      if (std::find(every.begin(), every.end(), &label) == every.end()) out += ":?" + s(label);
    });
    ast::for_each_dynamic(*n.labels,
                          [&](const Expr& dynamic) { out += ":$(" + show(dynamic) + ")"; });
  }
  // Parts follow a fixed order: variable, labels, properties, WHERE, then the closing parenthesis.
  return out + show_props(n.properties) + show_where(n.where_clause) + ")";
}

// A missing bound prints empty, so `*..3` has no minimum and `*..` has neither bound.
inline std::string show_bound(const std::optional<std::int64_t>& b) {
  return b ? std::to_string(*b) : "";
}

// The `name = ` prefix appears only for a named part.
inline std::string show_part(const ast::PatternPart& part) {
  return (part.variable ? s(*part.variable) + " = " : "") + show(part.element);
}

// A parenthesized path as "<(path WHERE ...){min,max}>".
inline std::string show_path(const ast::ParenthesizedPath& path) {
  // For example, `((a)-->(b) WHERE x){1,}` prints as `<((a)-[]->(b) WHERE x){1,}>`.
  std::string out = "<(" + show_part(path.part) + show_where(path.where_clause) + ")";
  if (path.quantifier) {
    out += "{" + show_bound(path.quantifier->min) + "," + show_bound(path.quantifier->max) + "}";
  }
  return out + ">";
}

// Each link adds either a parenthesized path or a relationship, and then the node that follows it.
// A path link has no relationship to print, hence the early continue.
inline std::string show(const ast::PatternElement& e) {
  std::string out = show_node(e.node);
  for (const auto& link : e.chain) {
    if (link.path) {
      out += show_path(**link.path);
      out += show_node(link.node);
      continue;
    }
    const auto& r = link.relationship;
    // Both arrowheads print for `Both`, giving `<-[…]->`. Any other direction that is neither
    // incoming nor outgoing prints `-[…]-`.
    const bool both = r.direction == ast::Direction::Both;
    const bool left = r.direction == ast::Direction::Incoming || both;
    out += left ? "<-[" : "-[";
    out += opt(r.variable);
    // Plain alternatives as ":A|B", the names of any other expression as ":?A".
    const ast::NameRun types = ast::one_of(r.types);
    for (auto it = types.begin(); it != types.end(); ++it) {
      out += (it == types.begin() ? ":" : "|") + s(*it);
    }
    if (r.types && types.empty()) {
      ast::for_each_name(*r.types, [&](const ast::Name& type) { out += ":?" + s(type); });
    }
    // Prints as `*min..max`, so `*1..3` keeps both bounds and a bare `*` prints as `*..`.
    if (r.range) out += "*" + show_bound(r.range->min) + ".." + show_bound(r.range->max);
    out += show_props(r.properties);
    out += show_where(r.where_clause);
    const bool right = r.direction == ast::Direction::Outgoing || both;
    out += right ? "]->" : "]-";
    out += show_node(link.node);
  }
  return out;
}

// Comma-separated pattern parts, each with its optional path variable.
inline std::string show_pattern(const ast::Pattern& p) {
  std::string out;
  for (std::size_t i = 0; i < p.parts.size(); ++i) {
    if (i) out += ", ";
    out += show_part(p.parts[i]);
  }
  return out;
}

// Each item is preceded by a space. A list of 1 and 2 therefore prints `[ 1 2 ]`, an empty list `[
// ]`, and a call `(f 1 2)`.
inline std::string show_list(const std::vector<Expr>& items) {
  std::string out;
  for (const auto& item : items) {
    out += ' ';
    out += show(item);
  }
  return out;
}

// A subquery body is either a pattern with an optional WHERE or a full query. The query form goes
// through `show(RegularQuery)` and prints only a union count.
inline std::string show_subquery(const ast::ExistsSubquery& body) {
  if (const auto* p = std::get_if<ast::ExistsSubquery::Pattern>(&body.node)) {
    return show_pattern(p->pattern) + show_where(p->where_clause);
  }
  return show(std::get<ast::ExistsSubquery::Query>(body.node).query);
}

inline std::string show(const Expr& expr) {
  // Computed once for the generic lambdas below. A single lambda serves every `Binary`, `Unary` or
  // `Quantifier` tag, so the tag's name must come from the table.
  const std::string name = kExprNames[expr.node.index()];
  return std::visit(
      ast::Overloaded{
          [](const Expr::Integer& e) { return std::to_string(e.value); },
          [](const Expr::Float& e) { return "f" + std::to_string(e.value); },
          [](const Expr::String& e) { return "'" + s(e.value) + "'"; },
          [](const Expr::Boolean& e) { return std::string(e.value ? "true" : "false"); },
          [](const Expr::Null&) { return std::string("null"); },
          [](const Expr::List& e) { return "[" + show_list(e.items) + " ]"; },
          [](const Expr::Map& e) { return show_entries(e.entries); },
          [](const Expr::Variable& e) { return s(e.name); },
          [](const Expr::Property& e) { return "(. " + show(*e.target) + " " + s(e.key) + ")"; },
          [](const Expr::Parameter& e) { return "$" + s(e.name); },
          [&]<class Tag>(const ast::Binary<Tag>& e) {
            // For example, `a + 1` prints `(Add a 1)` and `a < b` prints `(LessThan a b)`.
            return "(" + name + " " + show(*e.lhs) + " " + show(*e.rhs) + ")";
          },
          [&]<class Tag>(const ast::Unary<Tag>& e) {
            return "(" + name + " " + show(*e.operand) + ")";
          },
          [&]<class Tag>(const ast::Quantifier<Tag>& e) {
            // A missing filter prints `_`. For example, a quantifier over x in l with filter p
            // prints `(AllOf x l p)`.
            return "(" + name + " " + s(e.variable) + " " + show(*e.list) + " " + show_opt(e.filter) +
                   ")";
          },
          [](const Expr::Slice& e) {
            // Missing slice bounds print `_`, so `l[..2]` gives `(Slice l _ 2)`.
            return "(Slice " + show(*e.target) + " " + show_opt(e.start) + " " + show_opt(e.end) +
                   ")";
          },
          [](const Expr::FunctionCall& e) {
            // Uses the called function's own name, not the table entry `FunctionCall`, and adds
            // `DISTINCT` when set.
            return "(" + s(e.name) + (e.distinct ? " DISTINCT" : "") + show_list(e.args) + ")";
          },
          [](const Expr::CountStar&) { return std::string("count(*)"); },
          [](const Expr::Case& e) {
            // The subject comes first (`_` if absent), then each WHEN/THEN pair in its own
            // parentheses, then the ELSE or `_`.
            std::string out = "(Case " + show_opt(e.subject);
            for (const auto& alt : e.alternatives) {
              out += " (" + show(alt.when) + " " + show(alt.then) + ")";
            }
            return out + " " + show_opt(e.else_expr) + ")";
          },
          [](const Expr::ListComprehension& e) {
            return "(ListComprehension " + s(e.variable) + " " + show(*e.list) + " " +
                   show_opt(e.filter) + " " + show_opt(e.projection) + ")";
          },
          [](const Expr::Reduce& e) {
            // The initial value, list and step are read through accessor calls rather than fields,
            // in source order.
            return "(Reduce " + s(e.accumulator) + " " + show(e.init()) + " " + s(e.variable) + " " +
                   show(e.list()) + " " + show(e.step()) + ")";
          },
          [](const Expr::ShortestPath& e) {
            // The `all` flag picks `AllShortestPaths` over `ShortestPath`.
            return std::string(e.all ? "(AllShortestPaths " : "(ShortestPath ") + show(*e.element) +
                   ")";
          },
          [](const Expr::PatternComprehension& e) {
            return "(PatternComprehension " + (e.variable ? s(*e.variable) + " = " : "") +
                   show(*e.element) + " " + show_opt(e.filter) + " " + show(*e.projection) + ")";
          },
          [](const Expr::Exists& e) { return "(Exists " + show_subquery(*e.subquery) + ")"; },
          [](const Expr::CountSubquery& e) {
            return "(CountSubquery " + show_subquery(*e.subquery) + ")";
          },
          [](const Expr::CollectSubquery& e) {
            // The inner query prints only as `query+N`, so tests cannot tell two such subqueries
            // apart by body.
            return "(CollectSubquery " + show(*e.query) + ")";
          },
          [](const Expr::LabelPredicate& e) {
            // All static names print first and then all dynamic labels, whatever their order in
            // the text.
            std::string out = "(LabelPredicate " + show(*e.target);
            ast::for_each_name(e.labels, [&](const ast::Name& label) { out += " :" + s(label); });
            ast::for_each_dynamic(e.labels, [&](const Expr& dynamic) {
              out += " :$(" + show(dynamic) + ")";
            });
            return out + ")";
          },
          [](const Expr::MapProjection& e) {
            // Items print after the variable: `.key` for a property, `.*` for all properties, a
            // bare name for a variable, and `key: expr` for an entry.
            std::string out = "(MapProjection " + s(e.variable);
            for (const auto& item : e.items) {
              out += std::visit(
                  ast::Overloaded{
                      [](const ast::MapProjectionItem::Property& p) { return " ." + s(p.key); },
                      [](const ast::MapProjectionItem::AllProperties&) { return std::string(" .*"); },
                      [](const ast::MapProjectionItem::Variable& v) { return " " + s(v.name); },
                      [](const ast::MapEntry& m) { return " " + s(m.key) + ": " + show(m.value); },
                  },
                  item.node);
            }
            return out + ")";
          },
          [](const Expr::PatternExpression& e) {
            return "(PatternExpression " + show(*e.element) + ")";
          },
      },
      expr.node);
}

inline std::string show(const ast::RegularQuery& q) {
  // Only the number of unions is shown. Query bodies are not printed, which keeps expression
  // output short.
  return "query+" + std::to_string(q.unions.size());
}

}  // namespace querywarden::tree_text
