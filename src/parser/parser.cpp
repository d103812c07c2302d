#include "parser/parser.hpp"

#include <memory>
#include <utility>

#include "parser/builder.hpp"
#include "parser/builder_cypher5.hpp"

namespace querywarden {
namespace {

// The role of a pair that is a name token, if it is one (a Cypher 5 label-or-type name is
// handled by the caller).
std::optional<NameRole> token_role(Rule rule) {
  switch (rule) {
    case Rule::label_name: return NameRole::Label;
    case Rule::rel_type_name: return NameRole::RelType;
    case Rule::property_key_name: return NameRole::PropertyKey;
    case Rule::variable: return NameRole::Variable;
    case Rule::function_name: return NameRole::Function;
    case Rule::c5_label_name: return NameRole::Label;
    case Rule::c5_rel_type_name: return NameRole::RelType;
    case Rule::c5_property_key_name: return NameRole::PropertyKey;
    case Rule::c5_variable: return NameRole::Variable;
    case Rule::c5_function_name: return NameRole::Function;
    default: return std::nullopt;
  }
}

// The name a token spells: its text without backticks, a doubled backtick inside read as one
// (kept in `store`).
std::string_view decoded_name(std::string_view token, NameStore* store) {
  const std::string_view name = token_name(token);
  if (store == nullptr || name.size() == token.size() ||
      name.find("``") == std::string_view::npos) {
    return name;
  }
  std::string decoded;
  for (std::size_t i = 0; i < name.size(); ++i) {
    decoded += name[i];
    if (name[i] == '`' && i + 1 < name.size() && name[i + 1] == '`') ++i;
  }
  return store->keep(std::move(decoded));
}

// The name tokens under the tree's top-level pairs, in text order. `store` decodes Cypher 5
// names (nullptr for the core dialect, whose names are read as written).
std::vector<NameToken> collect_name_tokens(const PairTree& tree, NameStore* store) {
  std::vector<NameToken> tokens;
  std::vector<Pair> pending;  // depth-first, children pushed in reverse to keep text order
  pending.reserve(32);
  for (std::size_t i = tree.top_level_count(); i-- > 0;) pending.push_back(tree.top_level(i));
  while (!pending.empty()) {
    Pair pair = pending.back();
    pending.pop_back();
    // Levels of the expression chain a record implies hold nothing but the recorded level.
    if (pair.is_implied()) pair = pair.recorded();
    const SourceSpan span{static_cast<std::uint32_t>(pair.begin()),
                          static_cast<std::uint32_t>(pair.end())};
    if (pair.rule() == Rule::c5_label_or_type_name) {
      const std::string_view name = decoded_name(pair.text(), store);
      tokens.push_back({NameRole::Label, name, span});
      tokens.push_back({NameRole::RelType, name, span});
      continue;
    }
    if (const std::optional<NameRole> role = token_role(pair.rule())) {
      // A variable's pair holds its identifier; a name pair is atomic. Neither holds another
      // name token. A function name is kept as written.
      const std::string_view name = *role == NameRole::Function
                                        ? token_name(pair.text())
                                        : decoded_name(pair.text(), store);
      tokens.push_back({*role, name, span});
      continue;
    }
    for (std::size_t i = pair.child_count(); i-- > 0;) pending.push_back(pair.child(i));
  }
  return tokens;
}

// The failure of a build: the builder's error text, with its prefix.
ParseFailure build_failure(const CypherError& error) {
  return ParseFailure{
      is_depth_bound_error(error) ? ParseFailureKind::TreeTooDeep : ParseFailureKind::Build,
      error.display(), std::nullopt, std::nullopt};
}

}  // namespace

std::vector<NameToken> ParsedQuery::names() const {
  if (!pairs_) return {};
  return collect_name_tokens(*pairs_, store_.get());
}

ParsedQuery parse_document(std::string_view query, Dialect dialect) {
  ParsedQuery parsed;
  parsed.dialect_ = dialect;
  auto pairs = parse_pairs(query, dialect);
  if (!pairs) {
    parsed.failure_ = std::move(pairs).error();
    return parsed;
  }
  parsed.pairs_ = std::make_unique<PairTree>(std::move(*pairs));
  const PairTree& tree = *parsed.pairs_;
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
