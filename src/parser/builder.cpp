// Tree builder for statements, queries, clauses and projections. Clause keywords leave no
// pair, so optional keywords (DISTINCT, ALL, DESC, ON MATCH, +=) are read from the text
// between a clause's start or a child's end and the next child.
#include <utility>

#include "parser/builder.hpp"
#include "parser/builder_constructs.hpp"
#include "parser/builder_support.hpp"
#include "parser/core_builder.hpp"

namespace querywarden {

using namespace builder_support;

namespace {

// The expression of the pair's first child, or `missing` as the build error.
Result<Box<ast::Expr>> first_expression(Pair pair, const char* missing) {
  auto child = first_child(pair);
  if (!child) return build_error(missing);
  auto expr = build_expression(*child);
  if (!expr) return std::move(expr).error();
  return Box<ast::Expr>(std::move(*expr));
}

Result<ast::ReadingClause> build_match_clause(Pair match_clause) {
  ast::ReadingClause::Match match{};
  match.optional = uppercase_starts_with(match_clause.text(), "OPTIONAL");
  bool has_pattern = false;
  for (Pair child : match_clause.children()) {
    if (child.rule() == Rule::pattern) {
      auto pattern = build_pattern(child);
      if (!pattern) return std::move(pattern).error();
      match.pattern = std::move(*pattern);
      has_pattern = true;
    } else if (child.rule() == Rule::where_clause) {
      auto where = first_expression(child, "Empty WHERE");
      if (!where) return std::move(where).error();
      match.where_clause = std::move(*where);
    }
  }
  if (!has_pattern) return build_error("MATCH missing pattern");
  return ast::ReadingClause{std::move(match)};
}

Result<ast::ReadingClause> build_unwind_clause(Pair unwind_clause) {
  if (unwind_clause.child_count() == 0) return build_error("UNWIND missing expr");
  auto expr = build_expression(unwind_clause.child(0));
  if (!expr) return std::move(expr).error();
  if (unwind_clause.child_count() < 2) return build_error("UNWIND missing variable");
  return ast::ReadingClause{
      ast::ReadingClause::Unwind{std::move(*expr), name_of(unwind_clause.child(1))}};
}

Result<ast::UpdatingClause> build_merge_clause(Pair merge_clause) {
  ast::UpdatingClause::Merge merge;
  bool has_part = false;
  for (Pair child : merge_clause.children()) {
    if (child.rule() == Rule::pattern_part) {
      auto part = build_pattern_part(child);
      if (!part) return std::move(part).error();
      merge.pattern = std::move(*part);
      has_part = true;
    } else if (child.rule() == Rule::on_match_or_create) {
      for (Pair set : child.children()) {
        if (set.rule() != Rule::set_clause) continue;
        // The word after ON, read up to the SET clause, tells the action.
        const bool on_match = word_after(child, child.begin() + 2, set.begin(), "MATCH");
        auto items = build_set_clause(set);
        if (!items) return std::move(items).error();
        (on_match ? merge.on_match : merge.on_create).push_back(std::move(*items));
      }
    }
  }
  if (!has_part) return build_error("MERGE missing pattern_part");
  return ast::UpdatingClause{std::move(merge)};
}

Result<ast::RemoveItem> build_remove_item(Pair item) {
  if (item.child_count() == 0) return build_error("Empty remove_item");
  Pair first = item.child(0);
  if (first.rule() == Rule::property_expression) {
    auto property = build_property_expression(first);
    if (!property) return std::move(property).error();
    return ast::RemoveItem{ast::RemoveItem::Property{std::move(*property)}};
  }
  if (first.rule() == Rule::variable) {
    ast::RemoveItem::Labels labels{name_of(first), {}};
    if (item.child_count() > 1 && item.child(1).rule() == Rule::node_labels) {
      labels.labels.reserve(count_children(item.child(1), Rule::label_name));
      for (Pair label : item.child(1).children()) {
        if (label.rule() == Rule::label_name) labels.labels.push_back(name_of(label));
      }
    }
    return ast::RemoveItem{std::move(labels)};
  }
  return build_error("Unknown REMOVE item");
}

Result<ast::UpdatingClause> build_foreach_clause(Pair foreach_clause) {
  if (foreach_clause.child_count() == 0) return build_error("FOREACH missing variable");
  ast::Name variable = name_of(foreach_clause.child(0));
  if (foreach_clause.child_count() < 2) return build_error("FOREACH missing list expression");
  auto list = build_expression(foreach_clause.child(1));
  if (!list) return std::move(list).error();
  ast::UpdatingClause::Foreach foreach{std::move(variable), std::move(*list), {}};
  foreach.body.reserve(count_children(foreach_clause, Rule::updating_clause));
  for (std::size_t i = 2; i < foreach_clause.child_count(); ++i) {
    Pair child = foreach_clause.child(i);
    if (child.rule() != Rule::updating_clause) continue;
    auto clause = build_updating_clause(child);
    if (!clause) return std::move(clause).error();
    foreach.body.push_back(std::move(*clause));
  }
  if (foreach.body.empty()) return build_error("FOREACH body is empty");
  return ast::UpdatingClause{std::move(foreach)};
}

Result<ast::SetItem> build_set_item(Pair item) {
  const std::size_t count = item.child_count();
  // variable += expression: the operator shows only between the two children.
  if (count >= 2 && item.child(0).rule() == Rule::variable) {
    const std::string_view op =
        skip_ignored(text_between(item, item.child(0).end(), item.child(1).begin()));
    if (op.starts_with("+=")) {
      auto value = build_expression(item.child(1));
      if (!value) return std::move(value).error();
      return ast::SetItem{ast::SetItem::MergeProperties{name_of(item.child(0)), std::move(*value)}};
    }
  }
  if (count < 2) return build_error("Invalid SET item");
  Pair first = item.child(0);
  Pair second = item.child(1);
  if (first.rule() == Rule::property_expression) {
    auto property = build_property_expression(first);
    if (!property) return std::move(property).error();
    auto value = build_expression(second);
    if (!value) return std::move(value).error();
    return ast::SetItem{ast::SetItem::Property{std::move(*property), std::move(*value)}};
  }
  if (first.rule() == Rule::variable) {
    if (second.rule() == Rule::node_labels) {
      ast::SetItem::Labels labels{name_of(first), {}};
      labels.labels.reserve(count_children(second, Rule::label_name));
      for (Pair label : second.children()) {
        if (label.rule() == Rule::label_name) labels.labels.push_back(name_of(label));
      }
      return ast::SetItem{std::move(labels)};
    }
    if (second.rule() == Rule::expression) {
      auto value = build_expression(second);
      if (!value) return std::move(value).error();
      return ast::SetItem{ast::SetItem::ReplaceProperties{name_of(first), std::move(*value)}};
    }
  }
  return build_error("Unknown SET item");
}

// The clause `clause` matched, without its opening words.
Result<ast::ReadingClause> build_reading_clause_body(Pair clause) {
  switch (clause.rule()) {
    case Rule::match_clause:
      return build_match_clause(clause);
    case Rule::unwind_clause:
      return build_unwind_clause(clause);
    case Rule::in_query_call: {
      auto call = build_call_clause(clause);
      if (!call) return std::move(call).error();
      ast::ReadingClause::Call built;
      built.procedure = std::move(call->procedure);
      built.args = std::move(call->args);
      built.yield_items = std::move(call->yield_items);
      return ast::ReadingClause{std::move(built)};
    }
    case Rule::call_subquery: {
      auto body = first_child(clause);
      if (!body) return build_error("Empty CALL subquery");
      auto query = build_regular_query(*body);
      if (!query) return std::move(query).error();
      ast::ReadingClause::CallSubquery built;
      built.query = std::move(*query);
      return ast::ReadingClause{std::move(built)};
    }
    default:
      return rule_error("Unknown reading clause: ", clause.rule());
  }
}

Result<ast::UpdatingClause> build_updating_clause_body(Pair clause) {
  switch (clause.rule()) {
    case Rule::create_clause: {
      auto pattern_pair = find_child(clause, Rule::pattern);
      if (!pattern_pair) return build_error("CREATE missing pattern");
      auto pattern = build_pattern(*pattern_pair);
      if (!pattern) return std::move(pattern).error();
      return ast::UpdatingClause{ast::UpdatingClause::Create{std::move(*pattern)}};
    }
    case Rule::merge_clause:
      return build_merge_clause(clause);
    case Rule::set_clause: {
      auto items = build_set_clause(clause);
      if (!items) return std::move(items).error();
      return ast::UpdatingClause{ast::UpdatingClause::Set{std::move(*items)}};
    }
    case Rule::remove_clause: {
      ast::UpdatingClause::Remove remove;
      remove.items.reserve(count_children(clause, Rule::remove_item));
      for (Pair item : clause.children()) {
        if (item.rule() != Rule::remove_item) continue;
        auto built = build_remove_item(item);
        if (!built) return std::move(built).error();
        remove.items.push_back(std::move(*built));
      }
      return ast::UpdatingClause{std::move(remove)};
    }
    case Rule::delete_clause: {
      ast::UpdatingClause::Delete del{{}, uppercase_starts_with(clause.text(), "DETACH")};
      del.nodetach = spells_word(clause, keyword_at(clause, clause.begin()), "NODETACH");
      del.exprs.reserve(count_children(clause, Rule::expression));
      for (Pair expr : clause.children()) {
        if (expr.rule() != Rule::expression) continue;
        auto built = build_expression(expr);
        if (!built) return std::move(built).error();
        del.exprs.push_back(std::move(*built));
      }
      return ast::UpdatingClause{std::move(del)};
    }
    case Rule::foreach_clause:
      return build_foreach_clause(clause);
    default:
      return rule_error("Unknown updating clause: ", clause.rule());
  }
}

}  // namespace

Result<ast::CypherQuery> build_query(Pair cypher) {
  auto statement = first_child(cypher);
  if (!statement) return build_error("Empty query");
  if (statement->rule() != Rule::statement) {
    return rule_error("Expected statement, got ", statement->rule());
  }
  auto body = first_child(*statement);
  if (!body) return build_error("Empty statement");
  switch (body->rule()) {
    case Rule::standalone_call: {
      auto call = build_call_clause(*body);
      if (!call) return std::move(call).error();
      return ast::CypherQuery{ast::CypherQuery::StandaloneCall{
          std::move(call->procedure), std::move(call->args), std::move(call->yield_items),
          clause_keywords(*body)}};
    }
    case Rule::regular_query: {
      auto query = build_regular_query(*body);
      if (!query) return std::move(query).error();
      return ast::CypherQuery{std::move(*query)};
    }
    default:
      return rule_error("Unknown statement type: ", body->rule());
  }
}

Result<ast::RegularQuery> build_regular_query(Pair regular_query) {
  core::Builder b;
  return constructs::regular_query(b, regular_query);
}

Result<ast::SingleQuery> build_single_query(Pair single_query) {
  auto query = first_child(single_query);
  if (!query) return build_error("Empty single_query");
  if (query->rule() != Rule::single_part_query && query->rule() != Rule::multi_part_query) {
    return rule_error("Unknown single_query: ", query->rule());
  }
  core::Builder b;
  constructs::Parts parts;
  for (Pair child : query->children()) {
    switch (child.rule()) {
      case Rule::reading_clause: {
        auto clause = build_reading_clause(child);
        if (!clause) return std::move(clause).error();
        parts.reading(std::move(*clause));
        break;
      }
      case Rule::updating_clause: {
        auto clause = build_updating_clause(child);
        if (!clause) return std::move(clause).error();
        parts.updating(std::move(*clause));
        break;
      }
      case Rule::with_clause: {
        auto with = constructs::with_clause(b, child);
        if (!with) return std::move(with).error();
        parts.with(std::move(*with));
        break;
      }
      case Rule::return_clause: {
        auto ret = build_return_clause(child);
        if (!ret) return std::move(ret).error();
        parts.returns(std::move(*ret));
        break;
      }
      default:
        break;
    }
  }
  return std::move(parts).finish();
}

Result<ast::ReadingClause> build_reading_clause(Pair reading_clause) {
  const DepthScope scope(1);  // a clause is a level
  if (!scope.within_bound()) return too_deep_error();
  auto child = first_child(reading_clause);
  if (!child) return build_error("Empty reading_clause");
  auto built = build_reading_clause_body(*child);
  if (built) built->keywords = clause_keywords(*child);
  return built;
}

Result<CallParts> build_call_clause(Pair call) {
  CallParts parts;
  for (Pair child : call.children()) {
    if (child.rule() == Rule::explicit_procedure_invocation) {
      parts.args.reserve(count_children(child, Rule::expression));
      for (Pair part : child.children()) {
        if (part.rule() == Rule::procedure_name) {
          parts.procedure = ast::Name{part.text(), span_of(part)};
        } else if (part.rule() == Rule::expression) {
          auto arg = build_expression(part);
          if (!arg) return std::move(arg).error();
          parts.args.push_back(std::move(*arg));
        }
      }
    } else if (child.rule() == Rule::yield_items) {
      parts.yield_items.reserve(count_children(child, Rule::yield_item));
      for (Pair item : child.children()) {
        if (item.rule() != Rule::yield_item) continue;
        ast::YieldItem yield;
        for (Pair name : item.children()) {
          if (name.rule() == Rule::procedure_result_field) {
            yield.field = name_of(name);
          } else if (name.rule() == Rule::variable) {
            yield.variable = name_of(name);
          }
        }
        parts.yield_items.push_back(std::move(yield));
      }
    }
  }
  return parts;
}

Result<ast::UpdatingClause> build_updating_clause(Pair updating_clause) {
  const DepthScope scope(1);  // a clause is a level
  if (!scope.within_bound()) return too_deep_error();
  auto child = first_child(updating_clause);
  if (!child) return build_error("Empty updating_clause");
  auto built = build_updating_clause_body(*child);
  if (built) built->keywords = clause_keywords(*child);
  return built;
}

Result<ast::ReturnClause> build_return_clause(Pair return_clause) {
  core::Builder b;
  return constructs::return_clause(b, return_clause);
}

Result<ast::Projection> build_return_body(Pair return_body) {
  core::Builder b;
  return constructs::projection(b, return_body);
}

Result<ast::SortItem> build_sort_item(Pair sort_item) {
  core::Builder b;
  return constructs::sort_item(b, sort_item);
}

Result<std::vector<ast::SetItem>> build_set_clause(Pair set_clause) {
  std::vector<ast::SetItem> items;
  items.reserve(count_children(set_clause, Rule::set_item));
  for (Pair child : set_clause.children()) {
    if (child.rule() != Rule::set_item) continue;
    auto item = build_set_item(child);
    if (!item) return std::move(item).error();
    items.push_back(std::move(*item));
  }
  return items;
}

}  // namespace querywarden
