// Fuzzes the schema JSON reader, the writer round trip and the renderings: whatever the reader
// accepts (a type's one triple or list of triples, property lists or typed property maps), the
// writer's text must read back to the same schema (the member order of two written texts may
// differ; endpoint pairs keep their order), a merge with an equal schema must change nothing, and
// every rendering must complete.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "schema/schema.hpp"

namespace {

// Whether `name` of `owner` has the same declared type (or none) in both schemas.
bool same_type(const querywarden::Properties& a, const querywarden::Properties& b,
               const std::string& name) {
  const std::string* type_a = a.type_of(name);
  const std::string* type_b = b.type_of(name);
  return type_a == nullptr ? type_b == nullptr : type_b != nullptr && *type_a == *type_b;
}

bool same_schema(const querywarden::Schema& a, const querywarden::Schema& b) {
  if (a.node_labels() != b.node_labels() || a.rel_types() != b.rel_types()) return false;
  for (const auto& label : a.node_labels()) {
    const auto names = a.node_properties(label);
    if (names != b.node_properties(label)) return false;
    for (const auto& name : names) {
      if (!same_type(*a.find_node(label), *b.find_node(label), name)) return false;
    }
  }
  for (const auto& type : a.rel_types()) {
    const auto pairs_a = a.rel_endpoint_pairs(type);
    const auto pairs_b = b.rel_endpoint_pairs(type);
    if (pairs_a.empty() || !std::equal(pairs_a.begin(), pairs_a.end(), pairs_b.begin(),
                                       pairs_b.end())) {
      return false;
    }
    const auto names = a.rel_properties(type);
    if (names != b.rel_properties(type)) return false;
    for (const auto& name : names) {
      if (!same_type(a.find_rel(type)->properties, b.find_rel(type)->properties, name)) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto schema = querywarden::Schema::from_json(text);
  if (!schema) {
    if (schema.error().empty()) std::abort();
    return 0;
  }
  const std::string written = schema->to_json();
  auto again = querywarden::Schema::from_json(written);
  if (!again) std::abort();
  if (!same_schema(*schema, *again)) std::abort();
  const auto merged = schema->merge(*again);
  if (!same_schema(merged, *schema)) std::abort();
  (void)schema->to_prompt();
  (void)schema->to_markdown();
  (void)schema->to_cypher_context();
  return 0;
}
