// Fuzzes the schema JSON reader and the writer round trip: whatever the reader accepts, the
// writer's text must read back to the same schema.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "schema.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto schema = querywarden::Schema::from_json(text);
  if (!schema) return 0;
  const std::string written = schema->to_json();
  auto again = querywarden::Schema::from_json(written);
  if (!again) std::abort();
  if (again->node_labels() != schema->node_labels()) std::abort();
  if (again->rel_types() != schema->rel_types()) std::abort();
  for (const auto& label : schema->node_labels()) {
    if (again->node_properties(label) != schema->node_properties(label)) std::abort();
  }
  for (const auto& type : schema->rel_types()) {
    if (again->rel_src_tgt(type) != schema->rel_src_tgt(type)) std::abort();
    if (again->rel_properties(type) != schema->rel_properties(type)) std::abort();
  }
  return 0;
}
