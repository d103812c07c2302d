// Cypher 5 tree builder for statements, queries, clauses and projections. Keywords leave no pair,
// so optional ones (OPTIONAL, DETACH, UNION ALL, ON MATCH, +=, YIELD *) are read from the text
// before the next child.
#include <utility>

#include "parser/builder_constructs.hpp"
#include "parser/builder_cypher5.hpp"
#include "parser/builder_support.hpp"
#include "parser/cypher5_builder.hpp"
#include "text/names.hpp"

namespace querywarden {

using namespace builder_support;

namespace cypher5 {
namespace {

using constructs::Parts;

}  // namespace

ast::Name Builder::name(Pair pair) { return ast::Name{name_text(pair.text()), span_of(pair)}; }

std::string_view Builder::name_text(std::string_view token) {
  const std::string_view name = token_name(token);
  if (name.size() == token.size() || name.find("``") == std::string_view::npos) return name;
  std::string decoded;
  decoded.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    decoded += name[i];
    if (name[i] == '`' && i + 1 < name.size() && name[i + 1] == '`') ++i;
  }
  return store_.keep(std::move(decoded));
}

Result<std::vector<ast::CypherQuery>> Builder::statements(Pair cypher) {
  std::vector<ast::CypherQuery> out;
  for (Pair statement : cypher.children()) {
    if (statement.rule() != Rule::c5_statement) continue;
    auto body = first_child(statement);
    if (!body || body->rule() != Rule::c5_regular_query) {
      return build_error("Only queries are checked");
    }
    auto query = regular_query(*body);
    if (!query) return std::move(query).error();
    out.push_back(ast::CypherQuery{std::move(*query)});
  }
  if (out.empty()) return build_error("Empty query");
  return out;
}

Result<ast::RegularQuery> Builder::regular_query(Pair regular_query) {
  return constructs::regular_query(*this, regular_query);
}

namespace {

// The clause-level operations that need the builder, gathered so that each stays small.
class ClauseBuilder {
 public:
  explicit ClauseBuilder(Builder& b) : b_(b) {}

  // Adds the clause `clause` (a `c5_clause`) to `parts`.
  std::optional<CypherError> add(Pair clause, Parts& parts);
  // The updating clause of a `c5_clause`, or nothing for a clause of another kind.
  Result<std::optional<ast::UpdatingClause>> updating(Pair clause);
  Result<ast::SetItem> set_item(Pair item);

 private:
  // The reading clause `clause` matched (MATCH, UNWIND, CALL, CALL { ... }, LOAD CSV), without
  // its keywords.
  Result<ast::ReadingClause> reading_clause(Pair clause);
  // The updating clause `clause` matched (nullopt for another clause), without its keywords.
  Result<std::optional<ast::UpdatingClause>> updating_clause(Pair clause);
  Result<ast::ReadingClause> match(Pair match);
  Result<ast::ReadingClause> call(Pair call);
  Result<ast::ReadingClause> subquery(Pair call);
  Result<ast::UpdatingClause> merge(Pair merge);
  Result<ast::UpdatingClause> foreach(Pair foreach);
  Result<ast::UpdatingClause> remove(Pair remove);
  Result<ast::UpdatingClause> del(Pair del);
  Result<ast::RemoveItem> remove_item(Pair item);

  Builder& b_;
};

std::optional<CypherError> ClauseBuilder::add(Pair clause, Parts& parts) {
  const DepthScope scope(1);  // a clause is a level
  if (!scope.within_bound()) return too_deep_error();
  auto child = first_child(clause);
  if (!child) return build_error("Empty clause");
  switch (child->rule()) {
    case Rule::c5_use_clause:
    case Rule::c5_finish_clause:
      return std::nullopt;
    case Rule::c5_return_clause: {
      auto ret = constructs::return_clause(b_, *child);
      if (!ret) return std::move(ret).error();
      parts.returns(std::move(*ret));
      return std::nullopt;
    }
    case Rule::c5_with_clause: {
      auto with = constructs::with_clause(b_, *child);
      if (!with) return std::move(with).error();
      parts.with(std::move(*with));
      return std::nullopt;
    }
    case Rule::c5_order_skip_limit_clause: {
      // ORDER BY, SKIP and LIMIT standing alone act on every variable in scope: WITH * with them.
      ast::WithClause with;
      with.projection.items = ast::ReturnItems{ast::ReturnItems::All{}};
      for (Pair part : child->children()) {
        if (auto error = constructs::projection_tail(b_, part, with.projection)) {
          return std::move(*error);
        }
      }
      parts.with(std::move(with));
      return std::nullopt;
    }
    case Rule::c5_match_clause:
    case Rule::c5_unwind_clause:
    case Rule::c5_call_clause:
    case Rule::c5_subquery_clause:
    case Rule::c5_load_csv_clause: {
      auto built = reading_clause(*child);
      if (!built) return std::move(built).error();
      built->keywords = clause_keywords(*child);
      parts.reading(std::move(*built));
      return std::nullopt;
    }
    default: {
      auto built = updating(clause);
      if (!built) return std::move(built).error();
      if (!*built) return rule_error("Unknown clause: ", child->rule());
      parts.updating(std::move(**built));
      return std::nullopt;
    }
  }
}

Result<ast::ReadingClause> ClauseBuilder::reading_clause(Pair clause) {
  switch (clause.rule()) {
    case Rule::c5_match_clause:
      return match(clause);
    case Rule::c5_unwind_clause: {
      if (clause.child_count() < 2) return build_error("UNWIND missing variable");
      auto expr = b_.expression(clause.child(0));
      if (!expr) return std::move(expr).error();
      return ast::ReadingClause{
          ast::ReadingClause::Unwind{std::move(*expr), b_.name(clause.child(1))}};
    }
    case Rule::c5_call_clause:
      return call(clause);
    case Rule::c5_subquery_clause:
      return subquery(clause);
    case Rule::c5_load_csv_clause: {
      if (clause.child_count() < 2) return build_error("LOAD CSV missing variable");
      auto source = b_.expression(clause.child(0));
      if (!source) return std::move(source).error();
      return ast::ReadingClause{
          ast::ReadingClause::LoadCsv{std::move(*source), b_.name(clause.child(1))}};
    }
    default:
      return rule_error("Unknown reading clause: ", clause.rule());
  }
}

Result<std::optional<ast::UpdatingClause>> ClauseBuilder::updating(Pair clause) {
  auto child = first_child(clause);
  if (!child) return build_error("Empty clause");
  auto built = updating_clause(*child);
  if (built && *built) (*built)->keywords = clause_keywords(*child);
  return built;
}

Result<std::optional<ast::UpdatingClause>> ClauseBuilder::updating_clause(Pair clause) {
  switch (clause.rule()) {
    case Rule::c5_create_clause:
    case Rule::c5_insert_clause: {
      auto list = find_child(clause, Rule::c5_pattern_list);
      if (!list) return build_error("CREATE missing pattern");
      auto pattern = b_.pattern_list(*list);
      if (!pattern) return std::move(pattern).error();
      return std::optional<ast::UpdatingClause>(ast::UpdatingClause{ast::UpdatingClause::Create{
          std::move(*pattern), clause.rule() == Rule::c5_insert_clause}});
    }
    case Rule::c5_merge_clause: {
      auto built = merge(clause);
      if (!built) return std::move(built).error();
      return std::optional<ast::UpdatingClause>(std::move(*built));
    }
    case Rule::c5_set_clause: {
      auto items = b_.set_clause(clause);
      if (!items) return std::move(items).error();
      return std::optional<ast::UpdatingClause>(
          ast::UpdatingClause{ast::UpdatingClause::Set{std::move(*items)}});
    }
    case Rule::c5_remove_clause: {
      auto built = remove(clause);
      if (!built) return std::move(built).error();
      return std::optional<ast::UpdatingClause>(std::move(*built));
    }
    case Rule::c5_delete_clause: {
      auto built = del(clause);
      if (!built) return std::move(built).error();
      return std::optional<ast::UpdatingClause>(std::move(*built));
    }
    case Rule::c5_foreach_clause: {
      auto built = foreach(clause);
      if (!built) return std::move(built).error();
      return std::optional<ast::UpdatingClause>(std::move(*built));
    }
    default:
      return std::optional<ast::UpdatingClause>();
  }
}

Result<ast::ReadingClause> ClauseBuilder::match(Pair match) {
  ast::ReadingClause::Match built{};
  built.optional = starts_with_word(match.text(), "OPTIONAL");
  bool has_pattern = false;
  for (Pair child : match.children()) {
    if (child.rule() == Rule::c5_pattern_list) {
      auto pattern = b_.pattern_list(child);
      if (!pattern) return std::move(pattern).error();
      built.pattern = std::move(*pattern);
      has_pattern = true;
    } else if (child.rule() == Rule::c5_where) {
      auto where = b_.where(child);
      if (!where) return std::move(where).error();
      built.where_clause = std::move(*where);
    }
  }
  if (!has_pattern) return build_error("MATCH missing pattern");
  return ast::ReadingClause{std::move(built)};
}

Result<ast::ReadingClause> ClauseBuilder::call(Pair call) {
  ast::ReadingClause::Call built;
  for (Pair child : call.children()) {
    switch (child.rule()) {
      case Rule::c5_procedure_name:
        built.procedure = ast::Name{child.text(), span_of(child)};
        break;
      case Rule::c5_procedure_arguments:
        built.args.reserve(child.child_count());
        for (Pair arg : child.children()) {
          auto expr = b_.expression(arg);
          if (!expr) return std::move(expr).error();
          built.args.push_back(std::move(*expr));
        }
        break;
      case Rule::c5_yield_items:
        built.yield_all =
            skip_ignored(text_between(child, child.begin() + 5, child.end())).starts_with("*");
        for (Pair item : child.children()) {
          if (item.rule() == Rule::c5_where) {
            auto where = b_.where(item);
            if (!where) return std::move(where).error();
            built.where_clause = std::move(*where);
            continue;
          }
          if (item.rule() != Rule::c5_procedure_result_item || item.child_count() == 0) continue;
          ast::YieldItem yield;
          if (item.child_count() > 1) {
            yield.field = b_.name(item.child(0));
            yield.variable = b_.name(item.child(1));
          } else {
            yield.variable = b_.name(item.child(0));
          }
          built.yield_items.push_back(std::move(yield));
        }
        break;
      default:
        break;
    }
  }
  return ast::ReadingClause{std::move(built)};
}

Result<ast::ReadingClause> ClauseBuilder::subquery(Pair call) {
  ast::ReadingClause::CallSubquery built;
  built.optional = starts_with_word(call.text(), "OPTIONAL");
  bool has_body = false;
  for (Pair child : call.children()) {
    switch (child.rule()) {
      case Rule::c5_subquery_scope: {
        ast::ReadingClause::ImportScope scope;
        scope.all =
            skip_ignored(text_between(child, child.begin() + 1, child.end())).starts_with("*");
        for (Pair variable : child.children()) scope.variables.push_back(b_.name(variable));
        built.scope = std::move(scope);
        break;
      }
      case Rule::c5_regular_query: {
        auto query = b_.regular_query(child);
        if (!query) return std::move(query).error();
        built.query = std::move(*query);
        has_body = true;
        break;
      }
      case Rule::c5_in_transactions: {
        ast::ReadingClause::InTransactions transactions;
        transactions.keywords = in_transactions_keywords(child);
        for (Pair part : child.children()) {
          if (part.rule() == Rule::c5_variable) {
            transactions.status = b_.name(part);
            continue;
          }
          auto expr = b_.expression(part);
          if (!expr) return std::move(expr).error();
          transactions.exprs.push_back(std::move(*expr));
        }
        built.in_transactions = std::move(transactions);
        break;
      }
      default:
        break;
    }
  }
  if (!has_body) return build_error("Empty CALL subquery");
  return ast::ReadingClause{std::move(built)};
}

Result<ast::UpdatingClause> ClauseBuilder::merge(Pair merge) {
  ast::UpdatingClause::Merge built;
  bool has_part = false;
  for (Pair child : merge.children()) {
    if (child.rule() == Rule::c5_pattern) {
      auto part = b_.pattern(child);
      if (!part) return std::move(part).error();
      built.pattern = std::move(*part);
      has_part = true;
    } else if (child.rule() == Rule::c5_merge_action) {
      auto set = find_child(child, Rule::c5_set_clause);
      if (!set) continue;
      // The word after ON, read up to the SET clause, tells the action.
      const bool on_match = word_after(child, child.begin() + 2, set->begin(), "MATCH");
      auto items = b_.set_clause(*set);
      if (!items) return std::move(items).error();
      (on_match ? built.on_match : built.on_create).push_back(std::move(*items));
    }
  }
  if (!has_part) return build_error("MERGE missing pattern");
  return ast::UpdatingClause{std::move(built)};
}

Result<ast::UpdatingClause> ClauseBuilder::foreach(Pair foreach) {
  if (foreach.child_count() < 2) return build_error("FOREACH missing list expression");
  ast::Name variable = b_.name(foreach.child(0));
  auto list = b_.expression(foreach.child(1));
  if (!list) return std::move(list).error();
  ast::UpdatingClause::Foreach built{std::move(variable), std::move(*list), {}};
  // Only updating clauses can stand in the body; others are left out of the tree.
  for (std::size_t i = 2; i < foreach.child_count(); ++i) {
    Pair clause = foreach.child(i);
    if (clause.rule() != Rule::c5_clause) continue;
    const DepthScope scope(1);  // a clause is a level
    if (!scope.within_bound()) return too_deep_error();
    auto inner = updating(clause);
    if (!inner) return std::move(inner).error();
    if (*inner) built.body.push_back(std::move(**inner));
  }
  return ast::UpdatingClause{std::move(built)};
}

Result<ast::UpdatingClause> ClauseBuilder::remove(Pair remove) {
  ast::UpdatingClause::Remove built;
  built.items.reserve(remove.child_count());
  for (Pair item : remove.children()) {
    auto built_item = remove_item(item);
    if (!built_item) return std::move(built_item).error();
    built.items.push_back(std::move(*built_item));
  }
  return ast::UpdatingClause{std::move(built)};
}

Result<ast::UpdatingClause> ClauseBuilder::del(Pair del) {
  ast::UpdatingClause::Delete built{{}, starts_with_word(del.text(), "DETACH"),
                                    starts_with_word(del.text(), "NODETACH")};
  built.exprs.reserve(del.child_count());
  for (Pair expr : del.children()) {
    auto value = b_.expression(expr);
    if (!value) return std::move(value).error();
    built.exprs.push_back(std::move(*value));
  }
  return ast::UpdatingClause{std::move(built)};
}

// The variable and keys of a property chain whose atom is a variable (n.a.b), or nothing.
std::optional<ast::PropertyExpr> property_chain(Builder& b, Pair property_expression) {
  if (property_expression.child_count() < 2) return std::nullopt;
  Pair atom = property_expression.child(0);
  if (atom.is_implied()) atom = atom.recorded();
  if (atom.rule() != Rule::c5_atom || atom.child_count() != 1 ||
      atom.child(0).rule() != Rule::c5_variable) {
    return std::nullopt;
  }
  ast::PropertyExpr chain;
  chain.variable = b.name(atom.child(0));
  for (std::size_t i = 1; i < property_expression.child_count(); ++i) {
    Pair lookup = property_expression.child(i);
    if (lookup.rule() != Rule::c5_property_lookup || lookup.child_count() == 0) return std::nullopt;
    chain.keys.push_back(b.name(lookup.child(0)));
  }
  return chain;
}

Result<ast::SetItem> ClauseBuilder::set_item(Pair item) {
  if (item.child_count() < 2) return build_error("Invalid SET item");
  Pair first = item.child(0);
  Pair second = item.child(1);
  if (first.rule() == Rule::c5_property_expression ||
      first.rule() == Rule::c5_dynamic_property_expression) {
    auto value = b_.expression(second);
    if (!value) return std::move(value).error();
    if (first.rule() == Rule::c5_property_expression) {
      if (auto chain = property_chain(b_, first)) {
        return ast::SetItem{ast::SetItem::Property{std::move(*chain), std::move(*value)}};
      }
    }
    auto target = b_.expression(first);
    if (!target) return std::move(target).error();
    return ast::SetItem{ast::SetItem::Expression{std::move(*target), std::move(*value)}};
  }
  if (first.rule() != Rule::c5_variable) return build_error("Unknown SET item");
  if (second.rule() == Rule::c5_node_labels || second.rule() == Rule::c5_node_labels_is) {
    std::vector<ast::Expr> dynamic;
    auto labels = b_.node_labels(second, dynamic);
    if (!labels) return std::move(labels).error();
    return ast::SetItem{ast::SetItem::Labels{b_.name(first), std::move(*labels)}};
  }
  auto value = b_.expression(second);
  if (!value) return std::move(value).error();
  // variable += expression: the operator shows only between the two children.
  if (skip_ignored(text_between(item, first.end(), second.begin())).starts_with("+=")) {
    return ast::SetItem{ast::SetItem::MergeProperties{b_.name(first), std::move(*value)}};
  }
  return ast::SetItem{ast::SetItem::ReplaceProperties{b_.name(first), std::move(*value)}};
}

Result<ast::RemoveItem> ClauseBuilder::remove_item(Pair item) {
  auto first = first_child(item);
  if (!first) return build_error("Empty remove_item");
  if (first->rule() == Rule::c5_variable) {
    if (item.child_count() < 2) return build_error("REMOVE missing labels");
    std::vector<ast::Expr> dynamic;
    auto labels = b_.node_labels(item.child(1), dynamic);
    if (!labels) return std::move(labels).error();
    return ast::RemoveItem{ast::RemoveItem::Labels{b_.name(*first), std::move(*labels)}};
  }
  if (first->rule() == Rule::c5_property_expression) {
    if (auto chain = property_chain(b_, *first)) {
      return ast::RemoveItem{ast::RemoveItem::Property{std::move(*chain)}};
    }
  }
  auto target = b_.expression(*first);
  if (!target) return std::move(target).error();
  return ast::RemoveItem{ast::RemoveItem::Expression{std::move(*target)}};
}

}  // namespace

Result<ast::SingleQuery> Builder::single_query(Pair single_query) {
  Parts parts;
  ClauseBuilder clauses(*this);
  for (Pair clause : single_query.children()) {
    if (auto error = clauses.add(clause, parts)) return std::move(*error);
  }
  return std::move(parts).finish();
}

Result<std::vector<ast::SetItem>> Builder::set_clause(Pair set_clause) {
  std::vector<ast::SetItem> items;
  items.reserve(set_clause.child_count());
  ClauseBuilder clauses(*this);
  for (Pair child : set_clause.children()) {
    if (child.rule() != Rule::c5_set_item) continue;
    auto item = clauses.set_item(child);
    if (!item) return std::move(item).error();
    items.push_back(std::move(*item));
  }
  return items;
}

Result<Box<ast::Expr>> Builder::where(Pair where) {
  return constructs::first_expression(*this, where, "Empty WHERE");
}

}  // namespace cypher5

Result<std::vector<ast::CypherQuery>> build_cypher5_statements(Pair cypher, NameStore& store) {
  cypher5::Builder builder(store);
  return builder.statements(cypher);
}

}  // namespace querywarden
