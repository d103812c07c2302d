// Fuzzes the parser and tree builder: any byte string must parse or fail cleanly, and the two
// entry points must agree on acceptance.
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
  return 0;
}
