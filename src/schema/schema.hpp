// The graph schema record: node labels with their property names, relationship types with
// their endpoints and property names, sorted lookups, the JSON text form and the three prompt
// renderings. Pure core: no Python, no exceptions on purpose.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "error.hpp"

namespace querywarden {

// Hash and equality that accept std::string, std::string_view and C strings alike, so that
// lookups by a string_view build no temporary std::string.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept {
    return std::hash<std::string_view>{}(text);
  }
};
using TextEq = std::equal_to<>;

// Property names of one label or type.
using PropertySet = std::unordered_set<std::string, TextHash, TextEq>;

// One (start label, end label) pair a relationship type connects. The labels need not be
// declared node labels.
struct Endpoints {
  std::string source;
  std::string target;

  friend bool operator==(const Endpoints&, const Endpoints&) = default;
};

// One declared relationship type: the endpoint pairs it connects, in declaration order, and its
// property names. A declared type has at least one pair.
class RelationshipDef {
 public:
  RelationshipDef() = default;
  RelationshipDef(Endpoints endpoints, PropertySet properties)
      : endpoints_{std::move(endpoints)}, properties(std::move(properties)) {}

  std::span<const Endpoints> endpoints() const { return endpoints_; }
  // The first declared pair; the type must have one.
  const Endpoints& first_endpoints() const { return endpoints_.front(); }
  // Appends `pair` unless the type already connects it.
  void add_endpoints(Endpoints pair);

 private:
  std::vector<Endpoints> endpoints_;

 public:
  PropertySet properties;
};

// Node labels and relationship types of a property graph. Names are arbitrary texts (the empty
// text included) matched exactly and case-sensitively. Every list handed out is sorted
// byte-wise (code-point order, a prefix first). Built once and never changed afterwards.
class Schema {
 public:
  using NodeMap = std::unordered_map<std::string, PropertySet, TextHash, TextEq>;
  using RelationshipMap = std::unordered_map<std::string, RelationshipDef, TextHash, TextEq>;

  Schema() = default;
  Schema(NodeMap nodes, RelationshipMap relationships)
      : nodes(std::move(nodes)), relationships(std::move(relationships)) {}

  NodeMap nodes;
  RelationshipMap relationships;

  // All node labels / relationship types, sorted.
  std::vector<std::string> node_labels() const;
  std::vector<std::string> rel_types() const;

  // Sorted property names of a label / type; empty when it is not declared.
  std::vector<std::string> node_properties(std::string_view label) const;
  std::vector<std::string> rel_properties(std::string_view rel_type) const;

  // (source label, target label) of a type; nullopt when the type is not declared.
  std::optional<std::pair<std::string, std::string>> rel_src_tgt(std::string_view rel_type) const;

  bool has_node_label(std::string_view label) const;
  bool has_rel_type(std::string_view rel_type) const;

  // Lookups that return the stored entry itself (nullptr when absent), for callers that only
  // test membership of a property and do not need a sorted copy.
  const PropertySet* find_node(std::string_view label) const;
  const RelationshipDef* find_rel(std::string_view rel_type) const;

  // Union of two schemas: labels and types of both; for a name present in both the property
  // sets are united and this schema's endpoints are kept.
  Schema merge(const Schema& other) const;

  // One-line JSON text {"nodes":{...},"relationships":{...}} in the containers' iteration order.
  std::string to_json() const;

  // Reads the JSON text form. On failure the error is the reader's message followed by
  // " at line L column C". Never crashes, never recurses deeper than the nesting limit.
  static Result<Schema, std::string> from_json(std::string_view text);

  // Prompt renderings; every line ends with a line feed.
  std::string to_prompt() const;
  std::string to_markdown() const;
  std::string to_cypher_context() const;
};

// Sorts names in place byte-wise (the order every sorted list of names uses).
void sort_names(std::vector<std::string>& names);

// Appends `text` as a JSON string in the writer's form: \" \\ \b \t \n \f \r, other control
// characters as \u00xx, every other byte (including '/', DEL and non-ASCII UTF-8) unchanged.
void append_json_string(std::string& out, std::string_view text);

}  // namespace querywarden
