// Fuzzes the schema JSON reader, the writer round trip and the renderings: whatever the reader
// accepts, the writer's text must read back to the same schema (the member order of two written
// texts may differ), a merge with an equal schema must change nothing, and every rendering must
// complete.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "schema/schema.hpp"

namespace {

bool same_schema(const querywarden::Schema& a, const querywarden::Schema& b) {
  if (a.node_labels() != b.node_labels() || a.rel_types() != b.rel_types()) return false;
  for (const auto& label : a.node_labels()) {
    if (a.node_properties(label) != b.node_properties(label)) return false;
  }
  for (const auto& type : a.rel_types()) {
    if (a.rel_src_tgt(type) != b.rel_src_tgt(type)) return false;
    if (a.rel_properties(type) != b.rel_properties(type)) return false;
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
