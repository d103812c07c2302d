#include "parser/parser.hpp"

#include <utility>

#include "parser/builder.hpp"
#include "parser/pair_tree.hpp"

namespace querywarden {

Result<ast::CypherQuery, CypherError> parse(std::string_view query) {
  auto pairs = parse_pairs(query);
  if (!pairs) return CypherError::parse(std::move(pairs.error().message));
  if (pairs->top_level_count() == 0) return CypherError::parse("No parse result");
  return build_query(pairs->top_level(0));
}

Result<ast::CypherQuery, ParseFailure> parse_with_detail(std::string_view query) {
  auto pairs = parse_pairs(query);
  if (!pairs) return std::move(pairs).error();
  if (pairs->top_level_count() == 0) return ParseFailure{"No parse result", std::nullopt};
  auto built = build_query(pairs->top_level(0));
  if (!built) return ParseFailure{built.error().display(), std::nullopt};
  return std::move(*built);
}

}  // namespace querywarden
