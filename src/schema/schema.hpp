// The graph schema record: node labels with their properties, relationship types with the
// endpoint pairs they connect and their properties, optional property types, sorted lookups, the
// JSON text form and the three prompt renderings. Pure core: no Python, no exceptions on purpose.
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
// Declared types of properties, by property name. A type is a text kept as written ("STRING",
// "LIST OF INTEGER", ...).
using PropertyTypes = std::unordered_map<std::string, std::string, TextHash, TextEq>;

// The properties of one label or type: their names, and the declared type of those that have
// one. `types` only holds names that are in `names`; a name without an entry is untyped.
struct Properties {
  PropertySet names;
  PropertyTypes types = {};

  // Adds `name`; a given type replaces the name's type, an empty one leaves it as it was.
  void set(std::string name, std::optional<std::string> type);
  // Adds the names of `other`; a name gains `other`'s type only when it has none here.
  void merge(const Properties& other);
  // The declared type of `name`, or nullptr when it is untyped or not a property.
  const std::string* type_of(std::string_view name) const;
  bool typed() const { return !types.empty(); }
};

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
  RelationshipDef(Endpoints endpoints, Properties properties)
      : endpoints_{std::move(endpoints)}, properties(std::move(properties)) {}

  std::span<const Endpoints> endpoints() const { return endpoints_; }
  // The first declared pair; the type must have one.
  const Endpoints& first_endpoints() const { return endpoints_.front(); }
  // Appends `pair` unless the type already connects it.
  void add_endpoints(Endpoints pair);

 private:
  std::vector<Endpoints> endpoints_;

 public:
  // The union over every pair: a type's properties are shared by all its pairs.
  Properties properties;
};

// Node labels and relationship types of a property graph. Names are arbitrary texts (the empty
// text included) matched exactly and case-sensitively. Every list handed out is sorted
// byte-wise (code-point order, a prefix first). Built once and never changed afterwards.
class Schema {
 public:
  using NodeMap = std::unordered_map<std::string, Properties, TextHash, TextEq>;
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

  // (source label, target label) of a type's first pair; nullopt when the type is not declared.
  std::optional<std::pair<std::string, std::string>> rel_src_tgt(std::string_view rel_type) const;
  // Every pair of a type in declaration order; empty when the type is not declared.
  std::span<const Endpoints> rel_endpoint_pairs(std::string_view rel_type) const;

  // The declared type of property `name` of a label or, when no label of that name declares
  // the property, of a relationship type; nullptr when it is untyped or not declared.
  const std::string* property_type(std::string_view label_or_type, std::string_view name) const;

  bool has_node_label(std::string_view label) const;
  bool has_rel_type(std::string_view rel_type) const;

  // Lookups that return the stored entry itself (nullptr when absent), for callers that only
  // test membership of a property and do not need a sorted copy.
  const Properties* find_node(std::string_view label) const;
  const RelationshipDef* find_rel(std::string_view rel_type) const;

  // Union of two schemas: labels and types of both. For a name present in both the property
  // sets are united (a property keeps this schema's type when it has one); a type keeps this
  // schema's pairs first, followed by the other's pairs it lacks.
  Schema merge(const Schema& other) const;

  // One-line JSON text {"nodes":{...},"relationships":{...}}, labels, types and property names
  // in byte-wise order (so a schema read back from its text writes the same text). Untyped properties are written as a list of names, typed ones as a map from name to type
  // (null for a name without one); a type with one pair as [source, target, properties], a type
  // with several as a list of such triples, each with the type's properties.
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
