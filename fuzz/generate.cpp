// Fuzzes the generator: the first eight bytes are the seed and the rest a schema in JSON. Every
// query generated for a schema whose names can all be written in a query must parse; when the
// schema also declares every relationship endpoint as a label, the query must validate against
// it without errors.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "generator/cypher_generator.hpp"
#include "parser/parser.hpp"
#include "schema/schema.hpp"
#include "validator/validator.hpp"

namespace {

// A backticked name has no escape for a backtick, so a name holding one cannot be written.
bool writable(std::string_view name) { return name.find('`') == std::string_view::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  std::uint64_t seed = 0;
  std::memcpy(&seed, data, sizeof seed);
  const std::string_view json(reinterpret_cast<const char*>(data) + 8, size - 8);
  auto schema = querywarden::Schema::from_json(json);
  if (!schema) return 0;

  bool all_writable = true;
  bool endpoints_declared = !schema->node_labels().empty();
  for (const auto& label : schema->node_labels()) {
    all_writable = all_writable && writable(label);
    for (const auto& key : schema->node_properties(label)) {
      all_writable = all_writable && writable(key);
    }
  }
  for (const auto& type : schema->rel_types()) {
    all_writable = all_writable && writable(type);
    for (const auto& key : schema->rel_properties(type)) {
      all_writable = all_writable && writable(key);
    }
    const auto pairs = schema->rel_endpoint_pairs(type);
    if (pairs.empty()) std::abort();
    for (const auto& pair : pairs) {
      all_writable = all_writable && writable(pair.source) && writable(pair.target);
      endpoints_declared = endpoints_declared && schema->has_node_label(pair.source) &&
                           schema->has_node_label(pair.target);
    }
  }

  querywarden::CypherGenerator generator(*schema, seed);
  const querywarden::QueryWarden warden(*schema);
  for (std::string_view name : querywarden::kQueryTypeNames) {
    auto query = generator.generate(name);
    if (!query) std::abort();
    if (!all_writable) continue;
    if (!querywarden::parse(*query)) {
      std::fprintf(stderr, "generated query does not parse: %s\n", query->c_str());
      std::abort();
    }
    if (endpoints_declared) {
      const auto result = warden.validate(*query);
      if (!result.errors().empty()) {
        std::fprintf(stderr, "generated query has errors: %s\n%s\n", query->c_str(),
                     result.errors().front().c_str());
        std::abort();
      }
    }
  }
  if (generator.generate("no_such_type")) std::abort();
  return 0;
}
