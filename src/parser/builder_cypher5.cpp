// Cypher 5 tree builder for statements, queries and clauses: the Cypher 5 grammar's clauses
// handed to the constructs both dialects share (builder_constructs.hpp), and those only Cypher 5
// has (LOAD CSV, USE, FINISH, a standalone ORDER BY / SKIP / LIMIT). Keywords leave no pair, so
// optional ones (OPTIONAL, DETACH, YIELD *) are read from the text before the next child.
#include <utility>

#include "parser/builder_constructs.hpp"
#include "parser/builder_cypher5.hpp"
#include "parser/builder_support.hpp"
#include "parser/cypher5_builder.hpp"
#include "parser/grammar.hpp"
#include "text/names.hpp"

namespace querywarden {

using namespace builder_support;

namespace cypher5 {
namespace {

using constructs::Parts;

// The reading clause `clause` matched (MATCH, UNWIND, CALL, CALL { ... }, LOAD CSV), without its
// keywords.
Result<ast::ReadingClause> reading_clause(Builder& b, Pair clause) {
  switch (clause.rule()) {
    case Rule::c5_match_clause:
      return constructs::match_clause(b, clause);
    case Rule::c5_unwind_clause:
      return constructs::unwind_clause(b, clause);
    case Rule::c5_call_clause: {
      auto call = constructs::procedure_call(b, clause);
      if (!call) return std::move(call).error();
      if (auto yield = find_child(clause, Rule::c5_yield_items)) {
        call->yield_all =
            Builder::skip(text_between(*yield, yield->begin() + 5, yield->end())).starts_with("*");
      }
      return ast::ReadingClause{std::move(*call)};
    }
    case Rule::c5_subquery_clause:
      return constructs::call_subquery(b, clause);
    case Rule::c5_load_csv_clause: {
      if (clause.child_count() < 2) return build_error("LOAD CSV missing variable");
      auto source = b.expression(clause.child(0));
      if (!source) return std::move(source).error();
      return ast::ReadingClause{
          ast::ReadingClause::LoadCsv{std::move(*source), b.name(clause.child(1))}};
    }
    default:
      return rule_error("Unknown reading clause: ", clause.rule());
  }
}

// The updating clause `clause` matched (nullopt for another clause), without its keywords.
Result<std::optional<ast::UpdatingClause>> updating_clause(Builder& b, Pair clause) {
  const auto some = [](Result<ast::UpdatingClause> built) {
    using Some = Result<std::optional<ast::UpdatingClause>>;
    if (!built) return Some(std::move(built).error());
    return Some(std::optional<ast::UpdatingClause>(std::move(*built)));
  };
  switch (clause.rule()) {
    case Rule::c5_create_clause:
    case Rule::c5_insert_clause:
      return some(constructs::create_clause(b, clause));
    case Rule::c5_merge_clause:
      return some(constructs::merge_clause(b, clause));
    case Rule::c5_set_clause:
      return some(constructs::set_clause(b, clause));
    case Rule::c5_remove_clause:
      return some(constructs::remove_clause(b, clause));
    case Rule::c5_delete_clause:
      return some(constructs::delete_clause(b, clause));
    case Rule::c5_foreach_clause:
      return some(constructs::foreach_clause(b, clause));
    default:
      return Result<std::optional<ast::UpdatingClause>>(std::optional<ast::UpdatingClause>());
  }
}

// The updating clause of a `c5_clause`, with its keywords, or nothing for a clause of another
// kind.
Result<std::optional<ast::UpdatingClause>> updating(Builder& b, Pair clause) {
  auto child = first_child(clause);
  if (!child) return build_error("Empty clause");
  auto built = updating_clause(b, *child);
  if (built && *built) (*built)->keywords = clause_keywords(*child, &Builder::skip);
  return built;
}

// Adds the clause `clause` (a `c5_clause`) to `parts`. Returns the build error, if any.
std::optional<CypherError> add_clause(Builder& b, Pair clause, Parts& parts) {
  const DepthScope scope(1);  // a clause is a level
  if (!scope.within_bound()) return too_deep_error();
  auto child = first_child(clause);
  if (!child) return build_error("Empty clause");
  switch (child->rule()) {
    case Rule::c5_use_clause:
    case Rule::c5_finish_clause:
      return std::nullopt;
    case Rule::c5_return_clause: {
      auto ret = constructs::return_clause(b, *child);
      if (!ret) return std::move(ret).error();
      parts.returns(std::move(*ret));
      return std::nullopt;
    }
    case Rule::c5_with_clause: {
      auto with = constructs::with_clause(b, *child);
      if (!with) return std::move(with).error();
      parts.with(std::move(*with));
      return std::nullopt;
    }
    case Rule::c5_order_skip_limit_clause: {
      // ORDER BY, SKIP and LIMIT standing alone act on every variable in scope: WITH * with them.
      ast::WithClause with;
      with.projection.items = ast::ReturnItems{ast::ReturnItems::All{}};
      for (Pair part : child->children()) {
        if (auto error = constructs::projection_tail(b, part, with.projection)) {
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
      auto built = reading_clause(b, *child);
      if (!built) return std::move(built).error();
      built->keywords = clause_keywords(*child, &Builder::skip);
      parts.reading(std::move(*built));
      return std::nullopt;
    }
    default: {
      auto built = updating(b, clause);
      if (!built) return std::move(built).error();
      if (!*built) return rule_error("Unknown clause: ", child->rule());
      parts.updating(std::move(**built));
      return std::nullopt;
    }
  }
}

}  // namespace

std::string_view Builder::skip(std::string_view text) { return skip_cypher5_ignored(text); }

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

Result<ast::SingleQuery> Builder::single_query(Pair single_query) {
  Parts parts;
  for (Pair clause : single_query.children()) {
    if (auto error = add_clause(*this, clause, parts)) return std::move(*error);
  }
  return std::move(parts).finish();
}

Result<std::optional<ast::UpdatingClause>> Builder::foreach_body(Pair clause) {
  // Only updating clauses can stand in the body; others are left out of the tree.
  if (clause.rule() != Rule::c5_clause) return std::optional<ast::UpdatingClause>();
  const DepthScope scope(1);  // a clause is a level
  if (!scope.within_bound()) return too_deep_error();
  return updating(*this, clause);
}

Result<std::optional<ast::PropertyExpr>> Builder::property_chain(Pair target) {
  const auto none = std::optional<ast::PropertyExpr>();
  if (target.child_count() < 2) return none;
  Pair atom = target.child(0);
  if (atom.is_implied()) atom = atom.recorded();
  if (atom.rule() != Rule::c5_atom || atom.child_count() != 1 ||
      atom.child(0).rule() != Rule::c5_variable) {
    return none;
  }
  ast::PropertyExpr chain;
  chain.variable = name(atom.child(0));
  for (std::size_t i = 1; i < target.child_count(); ++i) {
    Pair lookup = target.child(i);
    if (lookup.rule() != Rule::c5_property_lookup || lookup.child_count() == 0) return none;
    chain.keys.push_back(name(lookup.child(0)));
  }
  return std::optional<ast::PropertyExpr>(std::move(chain));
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
