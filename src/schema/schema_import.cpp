/*
 * Builds a Schema from the caller's nested values, read through an ImportSource, in one of two
 * shapes: a structured-schema map or a list of (start, type, end) triples. Both readers inherit
 * SourceReader, which holds the source and a single ImportFailure. Each reading step returns false
 * as soon as something fails and records why: either a shape message or the source_failed flag.
 * The public functions run a reader on a fresh Schema and hand back take_failure() on false. On
 * success they declare the endpoint labels as nodes.
 */
#include "schema/schema_import.hpp"

#include <cstddef>

namespace querywarden {
namespace {

// Declares every endpoint label of `schema` that is not a node label, without properties.
void declare_endpoint_labels(Schema& schema) {
  for (const auto& [type, def] : schema.relationships) {
    for (const Endpoints& pair : def.endpoints()) {
      // try_emplace leaves a label that already has properties untouched and adds a
      // default-constructed entry only for a new label, so the labels named in node_props or
      // passed to read_triples keep their lists.
      schema.nodes.try_emplace(pair.source);
      schema.nodes.try_emplace(pair.target);
    }
  }
}

// Reading through a source: each step returns false once the read has failed, the failure
// kept in `failure_`.
class SourceReader {
 public:
  explicit SourceReader(ImportSource& source) : source_(source) {}

  // Moves the failure out, so it is meant to be called once, after a read has returned false.
  ImportFailure take_failure() { return std::move(failure_); }

 protected:
  // A step that failed in the source.
  bool source_failed() {
    failure_.source_failed = true;
    return false;
  }
  bool fail_with(std::string message) {
    failure_.message = std::move(message);
    return false;
  }
  bool is(ImportValue value, ImportKind kind) { return source_.kind(value) == kind; }
  bool text(ImportValue value, std::string& out) {
    // When the source cannot give the text, this marks source_failed and leaves the message empty,
    // so the caller's own error record is the one that stands.
    return source_.text(value, out) || source_failed();
  }
  bool items(ImportValue value, std::vector<ImportValue>& out) {
    return source_.items(value, out) || source_failed();
  }

  ImportSource& source_;

 private:
  ImportFailure failure_;
};

class StructuredReader : public SourceReader {
 public:
  using SourceReader::SourceReader;

  bool read(ImportValue root, Schema& schema) {
    if (!is(root, ImportKind::Map)) return fail("", "a dict", root);
    std::optional<ImportValue> node_props, rel_props, relationships;
    // The lookups short-circuit in this order, so a missing "relationships" is reported before any
    // malformed node_props is read.
    if (!member(root, "node_props", true, node_props) ||
        !member(root, "rel_props", false, rel_props) ||
        !member(root, "relationships", true, relationships)) {
      return false;
    }
    if (!read_property_map(*node_props, "node_props", schema.nodes)) return false;
    // Relationship properties are gathered by type in a side map and attached only after the
    // relationships exist, whatever their order in the input.
    Schema::NodeMap type_props;
    if (rel_props && !read_property_map(*rel_props, "rel_props", type_props)) return false;
    if (!read_relationships(*relationships, schema)) return false;
    // A type's properties, for the types that connect some pair; the others are dropped.
    for (auto& [type, props] : type_props) {
      auto it = schema.relationships.find(type);
      if (it != schema.relationships.end()) it->second.properties = std::move(props);
    }
    return true;
  }

 private:
  // map[key]: found, or absent (an error only when `required`).
  bool member(ImportValue map, const char* key, bool required, std::optional<ImportValue>& out) {
    if (!source_.member(map, key, out)) return source_failed();
    // A present key gives true; an absent optional key gives true with `out` left empty; an absent
    // required key fails.
    return out || !required || fail_missing("", key);
  }

  // {name: [property, ...]} for node_props and rel_props, into `out` by name.
  bool read_property_map(ImportValue map, const std::string& path, Schema::NodeMap& out) {
    if (!is(map, ImportKind::Map)) return fail(path, "a dict from name to property list", map);
    std::vector<std::pair<ImportValue, ImportValue>> entries;
    if (!source_.entries(map, entries)) return source_failed();
    for (const auto& [key, value] : entries) {
      // The path uses the key's display before its kind is checked, so a non-text key still names
      // itself in the error.
      const std::string entry_path = path + "[" + source_.display(key) + "]";
      if (!is(key, ImportKind::Text)) return fail(entry_path, "a str key", key);
      std::string name;
      if (!text(key, name)) return false;
      Properties props;
      if (!read_property_list(value, entry_path, props)) return false;
      out.insert_or_assign(std::move(name), std::move(props));
    }
    return true;
  }

  // [{"property": name, "type": T} or name, ...]; a name given twice keeps its last type.
  bool read_property_list(ImportValue list, const std::string& path, Properties& props) {
    if (!is(list, ImportKind::Sequence)) return fail(path, "a list of properties", list);
    std::vector<ImportValue> entries;
    if (!items(list, entries)) return false;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const ImportValue entry = entries[i];
      const std::string entry_path = path + "[" + std::to_string(i) + "]";
      if (is(entry, ImportKind::Text)) {
        std::string name;
        if (!text(entry, name)) return false;
        // A bare name is an untyped property.
        props.set(std::move(name), std::nullopt);
        continue;
      }
      if (!is(entry, ImportKind::Map)) {
        return fail(entry_path, "a property name or a dict with 'property' and 'type'", entry);
      }
      std::optional<std::string> name;
      // "property" is required here, so on success `name` is always engaged for the dereference
      // below.
      if (!text_member(entry, "property", entry_path, false, name)) return false;
      std::optional<std::string> type;
      if (!text_member(entry, "type", entry_path, true, type)) return false;
      props.set(std::move(*name), std::move(type));
    }
    return true;
  }

  // [{"start": a, "type": t, "end": b}, ...], in order.
  bool read_relationships(ImportValue list, Schema& schema) {
    if (!is(list, ImportKind::Sequence)) {
      return fail("relationships", "a list of dicts with 'start', 'type' and 'end'", list);
    }
    std::vector<ImportValue> entries;
    if (!items(list, entries)) return false;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const ImportValue entry = entries[i];
      const std::string path = "relationships[" + std::to_string(i) + "]";
      if (!is(entry, ImportKind::Map)) {
        return fail(path, "a dict with 'start', 'type' and 'end'", entry);
      }
      std::optional<std::string> start, type, end;
      if (!text_member(entry, "start", path, false, start) ||
          !text_member(entry, "type", path, false, type) ||
          !text_member(entry, "end", path, false, end)) {
        return false;
      }
      // operator[] creates the type's definition on its first relationship; later entries with the
      // same type add their pairs to it.
      schema.relationships[std::move(*type)].add_endpoints(
          Endpoints{std::move(*start), std::move(*end)});
    }
    return true;
  }

  // entry[key] as a text; with `optional` an absent key or None gives nullopt.
  bool text_member(ImportValue entry, const char* key, const std::string& path, bool optional,
                   std::optional<std::string>& out) {
    std::optional<ImportValue> value;
    if (!source_.member(entry, key, value)) return source_failed();
    // An absent key with `optional` returns true and leaves `out` empty; otherwise it fails, e.g.
    // "Invalid structured schema at relationships[0]: missing 'type'".
    if (!value) return optional || fail_missing(path, key);
    // None is accepted only for optional keys; for a required key it falls through to the "a str"
    // error.
    if (optional && is(*value, ImportKind::Null)) return true;
    if (!is(*value, ImportKind::Text)) {
      return fail(path + "['" + key + "']", optional ? "a str or None" : "a str", *value);
    }
    // emplace() gives an empty string for text() to fill, so a source failure leaves `out` engaged
    // but partial; the whole read is abandoned then anyway.
    return text(*value, out.emplace());
  }

  // "at <path>" is left out for the root.
  bool fail(const std::string& path, const char* expected, ImportValue got) {
    // For example, path "node_props['A']" and a got value of type "int" give "Invalid structured
    // schema at node_props['A']: expected a list of properties, got int".
    return fail_with("Invalid structured schema" + (path.empty() ? "" : " at " + path) +
                     ": expected " + expected + ", got " + source_.type_name(got));
  }

  bool fail_missing(const std::string& path, const char* key) {
    return fail_with("Invalid structured schema" + (path.empty() ? "" : " at " + path) +
                     ": missing '" + key + "'");
  }
};

class TriplesReader : public SourceReader {
 public:
  using SourceReader::SourceReader;

  bool read(ImportValue triples, Schema& schema) {
    if (!is(triples, ImportKind::Sequence)) {
      return fail_with("Invalid triples: expected a list of (start, type, end), got " +
                       source_.type_name(triples));
    }
    std::vector<ImportValue> entries;
    if (!items(triples, entries)) return false;
    std::vector<ImportValue> parts;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const ImportValue triple = entries[i];
      if (!is(triple, ImportKind::Sequence)) return fail(i, triple);
      parts.clear();
      if (!items(triple, parts)) return false;
      // Any length other than three, including an empty sequence, fails with the whole triple
      // displayed.
      if (parts.size() != 3) return fail(i, triple);
      std::string texts[3];
      for (std::size_t k = 0; k < 3; ++k) {
        if (!is(parts[k], ImportKind::Text)) return fail(i, triple);
        if (!text(parts[k], texts[k])) return false;
      }
      // The middle text is the type; the first and last are the source and target labels.
      schema.relationships[std::move(texts[1])].add_endpoints(
          Endpoints{std::move(texts[0]), std::move(texts[2])});
    }
    return true;
  }

 private:
  bool fail(std::size_t index, ImportValue triple) {
    return fail_with("Invalid triples at triples[" + std::to_string(index) +
                     "]: expected (start, type, end) as three str, got " +
                     source_.display(triple));
  }
};

}  // namespace

Result<Schema, ImportFailure> read_structured_schema(ImportSource& source, ImportValue root) {
  Schema schema;
  StructuredReader reader(source);
  // On failure the partly filled schema is dropped.
  if (!reader.read(root, schema)) return reader.take_failure();
  declare_endpoint_labels(schema);
  return schema;
}

Result<Schema, ImportFailure> read_triples(ImportSource& source, ImportValue triples,
                                           Schema::NodeMap nodes) {
  Schema schema;
  // The caller's node labels are kept, and endpoint labels are added after the read only when they
  // are missing.
  schema.nodes = std::move(nodes);
  TriplesReader reader(source);
  if (!reader.read(triples, schema)) return reader.take_failure();
  declare_endpoint_labels(schema);
  return schema;
}

}  // namespace querywarden
