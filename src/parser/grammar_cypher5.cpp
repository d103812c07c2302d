// The Cypher 5 grammar's passes, instantiated apart from the core grammar's.
#include "parser/cypher5_grammar.hpp"
#include "parser/grammar_runner.hpp"

namespace querywarden::detail {

using Cypher5Grammar = Grammar<cypher5::cypher, cypher5::skipping, kCypher5Rules>;

Result<PairTree, GrammarFailure> build_cypher5_pairs(std::string_view query,
                                                     EngineOptions options) {
  return build_with<Cypher5Grammar>(query, options);
}

std::optional<GrammarFailure> locate_cypher5_failure(std::string_view query,
                                                     EngineOptions options) {
  return locate_with<Cypher5Grammar>(query, options);
}

}  // namespace querywarden::detail
