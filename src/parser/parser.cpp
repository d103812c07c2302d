#include "parser/parser.hpp"

#include <memory>
#include <utility>

#include "parser/builder.hpp"

namespace querywarden {
namespace {

// The role of a pair that is a name token, if it is one.
std::optional<NameRole> token_role(Rule rule) {
  switch (rule) {
    case Rule::label_name: return NameRole::Label;
    case Rule::rel_type_name: return NameRole::RelType;
    case Rule::property_key_name: return NameRole::PropertyKey;
    case Rule::variable: return NameRole::Variable;
    case Rule::function_name: return NameRole::Function;
    default: return std::nullopt;
  }
}

// The name tokens under the tree's top-level pairs, in text order.
std::vector<NameToken> collect_name_tokens(const PairTree& tree) {
  std::vector<NameToken> tokens;
  std::vector<Pair> pending;  // depth-first, children pushed in reverse to keep text order
  pending.reserve(32);
  for (std::size_t i = tree.top_level_count(); i-- > 0;) pending.push_back(tree.top_level(i));
  while (!pending.empty()) {
    Pair pair = pending.back();
    pending.pop_back();
    // Levels of the expression chain a record implies hold nothing but the recorded level.
    if (pair.is_implied()) pair = pair.recorded();
    if (const std::optional<NameRole> role = token_role(pair.rule())) {
      // A variable's pair holds its identifier; a name pair is atomic. Neither holds another
      // name token.
      tokens.push_back({*role, token_name(pair.text()),
                        SourceSpan{static_cast<std::uint32_t>(pair.begin()),
                                   static_cast<std::uint32_t>(pair.end())}});
      continue;
    }
    for (std::size_t i = pair.child_count(); i-- > 0;) pending.push_back(pair.child(i));
  }
  return tokens;
}

}  // namespace

std::vector<NameToken> ParsedQuery::names() const {
  if (!pairs_) return {};
  return collect_name_tokens(*pairs_);
}

ParsedQuery parse_document(std::string_view query) {
  ParsedQuery parsed;
  auto pairs = parse_pairs(query);
  if (!pairs) {
    parsed.failure_ = std::move(pairs).error();
    return parsed;
  }
  parsed.pairs_ = std::make_unique<PairTree>(std::move(*pairs));
  const PairTree& tree = *parsed.pairs_;
  if (tree.top_level_count() == 0) {
    parsed.failure_ = ParseFailure{"No parse result", std::nullopt, std::nullopt};
    return parsed;
  }
  auto built = build_query(tree.top_level(0));
  if (!built) {
    parsed.failure_ = ParseFailure{built.error().display(), std::nullopt, std::nullopt};
    return parsed;
  }
  parsed.tree_ = std::move(*built);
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
