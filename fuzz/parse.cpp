// Fuzzes the parser and tree builder: any byte string must parse or fail cleanly, the two entry
// points must agree on acceptance and on the error text, a syntax error's position must lie in
// the text, and a built tree must copy and be destroyed without fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "parser/parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto plain = querywarden::parse(text);
  auto detailed = querywarden::parse_with_detail(text);
  if (plain.has_value() != detailed.has_value()) std::abort();
  if (plain) {
    const querywarden::ast::CypherQuery copy = *plain;
    (void)copy;
    return 0;
  }
  const auto& failure = detailed.error();
  if (failure.message.empty()) std::abort();
  if (failure.line_column) {
    const auto [line, column] = *failure.line_column;
    // A located syntax error carries the same six-line text through both entry points.
    if (plain.error().message() != failure.message) std::abort();
    std::size_t lines = 1;
    for (char c : text) lines += c == '\n';
    if (line < 1 || line > lines || column < 1 || column > size + 1) {
      std::abort();
    }
  }
  return 0;
}
