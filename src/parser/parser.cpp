#include "parser/parser.hpp"

#include <memory>
#include <utility>

#include "parser/builder.hpp"
#include "parser/builder_cypher5.hpp"
#include "parser/pair_tree.hpp"

namespace querywarden {
namespace {

// The failure of a build: the builder's error text, with its prefix.
ParseFailure build_failure(const CypherError& error) {
  return ParseFailure{
      is_depth_bound_error(error) ? ParseFailureKind::TreeTooDeep : ParseFailureKind::Build,
      error.display(), std::nullopt, std::nullopt};
}

}  // namespace

ParsedQuery parse_document(std::string_view query, Dialect dialect) {
  ParsedQuery parsed;
  parsed.dialect_ = dialect;
  auto pairs = parse_pairs(query, dialect);
  if (!pairs) {
    parsed.failure_ = std::move(pairs).error();
    return parsed;
  }
  // The pairs are read by the builders alone, and released when the trees are built.
  const PairTree& tree = *pairs;
  if (tree.top_level_count() == 0) {
    parsed.failure_ =
        ParseFailure{ParseFailureKind::NoStatement, "No parse result", std::nullopt, std::nullopt};
    return parsed;
  }
  if (dialect == Dialect::Cypher5) {
    parsed.store_ = std::make_unique<NameStore>();
    auto built = build_cypher5_statements(tree.top_level(0), *parsed.store_);
    if (!built) {
      parsed.failure_ = build_failure(built.error());
      return parsed;
    }
    parsed.statements_ = std::move(*built);
    return parsed;
  }
  auto built = build_query(tree.top_level(0));
  if (!built) {
    parsed.failure_ = build_failure(built.error());
    return parsed;
  }
  parsed.statements_.push_back(std::move(*built));
  return parsed;
}

Result<ast::CypherQuery, CypherError> parse(std::string_view query) {
  auto pairs = parse_pairs(query);
  if (!pairs) return CypherError::parse(std::move(pairs.error().message));
  if (pairs->top_level_count() == 0) return CypherError::parse("No parse result");
  return build_query(pairs->top_level(0));
}

Result<ast::CypherQuery, ParseFailure> parse_with_detail(std::string_view query) {
  ParsedQuery parsed = parse_document(query);
  if (!parsed.ok()) return parsed.failure();
  return std::move(parsed.tree());
}

}  // namespace querywarden
