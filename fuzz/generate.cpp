// Fuzzes the generator: the first eight bytes are the seed and the rest a schema in JSON. Every
// query generated for a schema with at least one label must parse.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "generator/cypher_generator.hpp"
#include "parser/parser.hpp"
#include "schema.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  std::uint64_t seed = 0;
  std::memcpy(&seed, data, sizeof seed);
  const std::string_view json(reinterpret_cast<const char*>(data) + 8, size - 8);
  auto schema = querywarden::Schema::from_json(json);
  if (!schema) return 0;
  querywarden::CypherGenerator generator(*schema, seed);
  for (std::string_view name : querywarden::kQueryTypeNames) {
    auto query = generator.generate(name);
    if (!query) std::abort();
    if (!schema->node_labels().empty() && !querywarden::parse(*query)) std::abort();
  }
  return 0;
}
