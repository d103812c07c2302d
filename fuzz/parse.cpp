// Fuzzes the parser and tree builder: any byte string must parse or fail cleanly, the two entry
// points must agree on acceptance and on the error text, a syntax error's position must lie in
// the text (and a failure's kind say whether it has one), and a built tree must copy and be
// destroyed without fault. Every input is also parsed in the Cypher 5 dialect, whose pair tree
// must be well formed (each pair inside its parent, after its previous sibling) and whose
// failures carry a located six-line text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "parser/pair_tree.hpp"
#include "parser/parser.hpp"

namespace {

void check_position(const querywarden::ParseFailure& failure, std::string_view text) {
  using Kind = querywarden::ParseFailureKind;
  if (failure.message.empty()) std::abort();
  // The kind says whether the failure is located.
  const bool located = failure.kind == Kind::Syntax || failure.kind == Kind::TooDeep ||
                       failure.kind == Kind::AdministrationCommand ||
                       failure.kind == Kind::NumberOutOfRange;
  if (located != failure.line_column.has_value() || located != failure.offset.has_value()) {
    std::abort();
  }
  if (!failure.line_column) return;
  const auto [line, column] = *failure.line_column;
  std::size_t lines = 1;
  for (char c : text) lines += c == '\n';
  if (line < 1 || line > lines || column < 1 || column > text.size() + 1) std::abort();
}

void check_pair(querywarden::Pair pair, std::size_t begin, std::size_t end) {
  if (pair.begin() < begin || pair.end() > end || pair.begin() > pair.end()) std::abort();
  std::size_t previous_end = pair.begin();
  for (querywarden::Pair child : pair.children()) {
    if (child.begin() < previous_end) std::abort();
    check_pair(child, pair.begin(), pair.end());
    previous_end = child.end();
  }
}

void check_cypher5(std::string_view text) {
  auto result = querywarden::parse_pairs(text, querywarden::Dialect::Cypher5);
  if (!result) {
    if (!result.error().line_column) std::abort();  // every Cypher 5 failure is located
    check_position(result.error(), text);
    return;
  }
  if (result->top_level_count() != 1) std::abort();
  const querywarden::Pair top = result->top_level(0);
  if (top.rule() != querywarden::Rule::c5_cypher || top.end() != text.size()) std::abort();
  check_pair(top, 0, text.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_cypher5(text);
  auto plain = querywarden::parse(text);
  auto detailed = querywarden::parse_with_detail(text);
  if (plain.has_value() != detailed.has_value()) std::abort();
  if (plain) {
    const querywarden::ast::CypherQuery copy = *plain;
    (void)copy;
    return 0;
  }
  const auto& failure = detailed.error();
  check_position(failure, text);
  // A located syntax error carries the same six-line text through both entry points.
  if (failure.line_column && plain.error().message() != failure.message) std::abort();
  return 0;
}
