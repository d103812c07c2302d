// Tree builder for statements, queries and clauses: the core grammar's clauses handed to the
// constructs both dialects share (builder_constructs.hpp). Clause keywords leave no pair, so the
// words that open a clause are read from its text.
#include <utility>
#include <variant>

#include "parser/builder.hpp"
#include "parser/builder_constructs.hpp"
#include "parser/builder_support.hpp"
#include "parser/core_builder.hpp"

namespace querywarden {

using namespace builder_support;

namespace {

// The clause `clause` matched, without its opening words.
Result<ast::ReadingClause> build_reading_clause_body(Pair clause) {
  // Each call gets a fresh core::Builder and dispatches on the clause's own rule to the shared
  // construct. The clause's keywords are left to build_reading_clause, which fills them only after
  // a successful build.
  core::Builder b;
  switch (clause.rule()) {
    case Rule::match_clause:
      return constructs::match_clause(b, clause);
    case Rule::unwind_clause:
      return constructs::unwind_clause(b, clause);
    // procedure_call yields the call itself, not a clause, so a successful call is wrapped into a
    // ReadingClause here; a failure is passed on unchanged.
    case Rule::in_query_call: {
      auto call = constructs::procedure_call(b, clause);
      if (!call) return std::move(call).error();
      return ast::ReadingClause{std::move(*call)};
    }
    case Rule::call_subquery:
      return constructs::call_subquery(b, clause);
    default:
      return rule_error("Unknown reading clause: ", clause.rule());
  }
}

Result<ast::UpdatingClause> build_updating_clause_body(Pair clause) {
  core::Builder b;
  switch (clause.rule()) {
    case Rule::create_clause:
      return constructs::create_clause(b, clause);
    case Rule::merge_clause:
      return constructs::merge_clause(b, clause);
    case Rule::set_clause:
      return constructs::set_clause(b, clause);
    case Rule::remove_clause:
      return constructs::remove_clause(b, clause);
    case Rule::delete_clause:
      return constructs::delete_clause(b, clause);
    // A failed FOREACH build is returned as it is; only a successful one whose body turns out
    // empty is replaced by an error.
    case Rule::foreach_clause: {
      auto foreach = constructs::foreach_clause(b, clause);
      // The core grammar's FOREACH holds at least one updating clause.
      if (foreach && std::get<ast::UpdatingClause::Foreach>(foreach->node).body.empty()) {
        return build_error("FOREACH body is empty");
      }
      return foreach;
    }
    default:
      return rule_error("Unknown updating clause: ", clause.rule());
  }
}

}  // namespace

// The pairs are read as cypher, then statement, then body. A missing child and a child of the
// wrong rule give different errors, so each level is checked before the next is read.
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
      core::Builder b;
      auto call = constructs::procedure_call(b, *body);
      if (!call) return std::move(call).error();
      // The call's procedure, arguments and yield items are moved into the standalone form, and
      // its keywords are read from the standalone_call text.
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

// Single-part and multi-part queries are walked the same way, each child in source order into
// Parts. finish() then turns the collected clauses into the SingleQuery, and its Result, success
// or error, is what this returns.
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
        // Reading and updating clauses go through their public builders, so they also get the
        // depth check and their keywords. WITH and RETURN go straight to the constructs.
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
        auto ret = constructs::return_clause(b, child);
        if (!ret) return std::move(ret).error();
        parts.returns(std::move(*ret));
        break;
      }
      // Children of any other rule are skipped without an error.
      default:
        break;
    }
  }
  return std::move(parts).finish();
}

Result<ast::ReadingClause> build_reading_clause(Pair reading_clause) {
  // The scope counts this clause as one level for as long as it lives, so nested clauses built
  // inside it add to the depth. Past the bound, the error is returned before any child is read.
  const DepthScope scope(1);  // a clause is a level
  if (!scope.within_bound()) return too_deep_error();
  auto child = first_child(reading_clause);
  if (!child) return build_error("Empty reading_clause");
  auto built = build_reading_clause_body(*child);
  // Keywords are taken from the inner clause pair, not from the reading_clause wrapper, and only
  // on success. A failed Result has no clause to set them on.
  if (built) built->keywords = clause_keywords(*child);
  return built;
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

// These wrappers each make their own core::Builder, so no builder state is shared between separate
// build calls.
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
  core::Builder b;
  return constructs::set_items(b, set_clause);
}

}  // namespace querywarden
