/*
 * Implements the schema's sorted lookups, property bookkeeping and merging. Every lookup goes
 * through find_node or find_rel on the transparent-hash maps, so a string_view key builds no
 * temporary string. The list getters copy map keys or property names and sort them with
 * sort_names. Merging copies this schema and folds the other in, so this side's types and endpoint
 * pairs come first.
 */
#include "schema/schema.hpp"

#include <algorithm>

namespace querywarden {

void sort_names(std::vector<std::string>& names) {
  // std::string compares by char_traits<char>, which compares as unsigned char: byte order.
  std::sort(names.begin(), names.end());
}

namespace {

// Works for any map whose entries have a `first` key; reserving first avoids regrowth while
// copying.
template <class Map>
std::vector<std::string> sorted_keys(const Map& map) {
  std::vector<std::string> out;
  out.reserve(map.size());
  for (const auto& entry : map) out.push_back(entry.first);
  sort_names(out);
  return out;
}

std::vector<std::string> sorted_set(const PropertySet& set) {
  std::vector<std::string> out(set.begin(), set.end());
  sort_names(out);
  return out;
}

}  // namespace

std::vector<std::string> Schema::node_labels() const { return sorted_keys(nodes); }
std::vector<std::string> Schema::rel_types() const { return sorted_keys(relationships); }

// The pointer refers to the map's own entry, and it stays valid while that entry remains.
const Properties* Schema::find_node(std::string_view label) const {
  auto it = nodes.find(label);
  return it == nodes.end() ? nullptr : &it->second;
}

const RelationshipDef* Schema::find_rel(std::string_view rel_type) const {
  auto it = relationships.find(rel_type);
  return it == relationships.end() ? nullptr : &it->second;
}

std::vector<std::string> Schema::node_properties(std::string_view label) const {
  const Properties* props = find_node(label);
  return props == nullptr ? std::vector<std::string>{} : sorted_set(props->names);
}

std::vector<std::string> Schema::rel_properties(std::string_view rel_type) const {
  const RelationshipDef* def = find_rel(rel_type);
  return def == nullptr ? std::vector<std::string>{} : sorted_set(def->properties.names);
}

std::optional<std::pair<std::string, std::string>> Schema::rel_src_tgt(
    std::string_view rel_type) const {
  const RelationshipDef* def = find_rel(rel_type);
  if (def == nullptr) return std::nullopt;
  // Relies on a declared type holding at least one pair, since first_endpoints reads front().
  const Endpoints& first = def->first_endpoints();
  return std::pair<std::string, std::string>(first.source, first.target);
}

std::span<const Endpoints> Schema::rel_endpoint_pairs(std::string_view rel_type) const {
  const RelationshipDef* def = find_rel(rel_type);
  return def == nullptr ? std::span<const Endpoints>{} : def->endpoints();
}

// Falls back to the relationship type when no label has this name, or when the label lacks the
// property. Example: label "A" without "since" and type "A" with since:"DATE" gives "DATE". If
// neither declares the property, type_of returns nullptr.
const std::string* Schema::property_type(std::string_view label_or_type,
                                         std::string_view name) const {
  const Properties* props = find_node(label_or_type);
  if (props == nullptr || !props->names.contains(name)) {
    const RelationshipDef* def = find_rel(label_or_type);
    if (def != nullptr) props = &def->properties;
  }
  return props == nullptr ? nullptr : props->type_of(name);
}

void Properties::set(std::string name, std::optional<std::string> type) {
  // The type is stored before `name` is moved into `names` on the next line; the reverse order
  // would key the type by a moved-from string.
  if (type) types.insert_or_assign(name, std::move(*type));
  names.insert(std::move(name));
}

void Properties::merge(const Properties& other) {
  names.insert(other.names.begin(), other.names.end());
  // try_emplace leaves an existing type untouched, so this side's type wins.
  for (const auto& [name, type] : other.types) types.try_emplace(name, type);
}

const std::string* Properties::type_of(std::string_view name) const {
  if (types.empty()) return nullptr;
  auto it = types.find(name);
  return it == types.end() ? nullptr : &it->second;
}

void RelationshipDef::add_endpoints(Endpoints pair) {
  // A linear search keeps declaration order and drops exact duplicates.
  if (std::find(endpoints_.begin(), endpoints_.end(), pair) == endpoints_.end()) {
    endpoints_.push_back(std::move(pair));
  }
}

bool Schema::has_node_label(std::string_view label) const { return find_node(label) != nullptr; }
bool Schema::has_rel_type(std::string_view rel_type) const {
  return find_rel(rel_type) != nullptr;
}

Schema Schema::merge(const Schema& other) const {
  Schema out = *this;
  for (const auto& [label, props] : other.nodes) {
    auto [it, inserted] = out.nodes.try_emplace(label, props);
    if (!inserted) it->second.merge(props);
  }
  for (const auto& [type, def] : other.relationships) {
    auto [it, inserted] = out.relationships.try_emplace(type, def);
    // A newly inserted entry is already a full copy of the other's definition.
    if (inserted) continue;
    it->second.properties.merge(def.properties);
    for (const Endpoints& pair : def.endpoints()) it->second.add_endpoints(pair);
  }
  return out;
}

}  // namespace querywarden
