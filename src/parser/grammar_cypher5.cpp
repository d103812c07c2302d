// The Cypher 5 grammar's passes, instantiated apart from the core grammar's, and what it skips
// between tokens.
#include <algorithm>
#include <cstddef>
#include <string_view>

#include "parser/cypher5_grammar.hpp"
#include "parser/grammar.hpp"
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

namespace querywarden {

std::string_view skip_cypher5_ignored(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (const std::size_t space = cypher5::detail::space_length(text.substr(i)); space != 0) {
      i += space;
    } else if (text.compare(i, 2, "//") == 0) {
      i = std::min(text.find_first_of("\r\n", i + 2), text.size());
    } else if (text.compare(i, 2, "/*") == 0) {
      const std::size_t close = text.find("*/", i + 2);
      if (close == std::string_view::npos) break;  // not a comment: skipping stops here
      i = close + 2;
    } else {
      break;
    }
  }
  return text.substr(i);
}

}  // namespace querywarden
