// The seeded query generator: random Cypher texts of thirteen fixed shapes that use only the
// labels, relationship types, endpoints and properties of a schema. Knows nothing of Python.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "generator/random_state.hpp"
#include "schema/schema.hpp"

namespace querywarden {

enum class QueryType : std::uint8_t {
#define QW_QUERY_TYPE(id, name) id,
#include "generator/query_types.def"
};

inline constexpr std::array<std::string_view, 13> kQueryTypeNames = {
#define QW_QUERY_TYPE(id, name) name,
#include "generator/query_types.def"
};
static_assert(kQueryTypeNames.size() == static_cast<std::size_t>(QueryType::Unwind) + 1,
              "one name per query type");

// The query type named exactly `name` (byte for byte, case-sensitive); for any other text the
// error CypherError::Generator "Unknown query type: {name}".
Result<QueryType> query_type_from_name(std::string_view name);

// Produces query texts from a schema copy and a random state. Two generators built from schemas
// of equal content with the same seed give the same texts for the same sequence of calls.
class CypherGenerator {
 public:
  // Seeded deterministically from `seed`.
  CypherGenerator(const Schema& schema, std::uint64_t seed);
  // Seeded from the operating system's random source; nullopt when that source fails.
  static std::optional<CypherGenerator> from_os_random(const Schema& schema);

  CypherGenerator(CypherGenerator&&) = default;
  CypherGenerator& operator=(CypherGenerator&&) = default;
  CypherGenerator(const CypherGenerator&) = delete;
  CypherGenerator& operator=(const CypherGenerator&) = delete;

  // One query of the named type, or CypherError::Generator "Unknown query type: {name}" for a
  // name that is not one of the thirteen; a failed call draws nothing.
  Result<std::string> generate(std::string_view query_type);
  // One query of `type`, written over `out` (its capacity is reused). Never fails.
  void generate_into(QueryType type, std::string& out);

  const RandomState& random_state() const { return rng_; }
  // True when every text this generator can produce is ASCII (no schema name outside ASCII).
  bool ascii_only() const { return ascii_only_; }

 private:
  // A relationship type with its endpoint pairs, each name already written as a query spells it.
  struct RelEntry {
    struct Pair {
      std::string source;
      std::string target;
    };
    std::string type;
    std::vector<Pair> pairs;  // at least one, in declaration order
  };

  CypherGenerator(const Schema& schema, RandomState state);

  // An index chosen uniformly among `count` (at least one) items.
  std::uint32_t choose(std::size_t count);
  // Index into labels_ of a chosen label, or -1 for the fallback "Node" when there are none.
  std::ptrdiff_t pick_label();
  void append_label(std::string& out, std::ptrdiff_t label) const;
  // The pair of a chosen type: its only pair draws nothing, one of several one draw.
  const RelEntry::Pair& pick_pair(const RelEntry& rel);
  // A property of the label (written form), or nullptr when it has none.
  const std::string* pick_node_prop(std::ptrdiff_t label);
  void gen_scalar_value(std::string& out);
  void gen_string_value(std::string& out);
  void gen_property_map(std::string& out, std::ptrdiff_t label);
  void gen_limit(std::string& out);

  RandomState rng_;
  std::vector<std::string> labels_;                    // sorted by name, written form
  std::vector<std::vector<std::string>> label_props_;  // per label, sorted by name, written form
  std::vector<RelEntry> types_;                        // sorted by type name
  std::vector<std::uint32_t> picked_;                  // scratch for distinct-index sampling
  bool ascii_only_ = true;
};

}  // namespace querywarden
