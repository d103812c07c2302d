// The importers' input shapes: the structured-schema map that graph-database integrations for
// language-model frameworks build, and plain (start, type, end) triples. The shapes, their checks
// and every error text are here; the caller's own values (in the Python binding: dicts, lists,
// tuples and str) are read through an ImportSource, which knows no shape.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error.hpp"
#include "schema/schema.hpp"

namespace querywarden {

// One of the caller's values as its ImportSource hands it out: an opaque handle, valid while the
// source lives.
struct ImportValue {
  const void* handle = nullptr;
};

// What a value is, as the importers tell values apart.
enum class ImportKind : std::uint8_t {
  Text,      // a text (str)
  Sequence,  // values in order (list, tuple)
  Map,       // values under keys (dict)
  Null,      // no value (None)
  Other,     // anything else
};

// The caller's nested values as the importers read them, one value at a time and only the
// values a shape needs. Each container is read from a snapshot, so that nothing the caller's
// values do while they are read changes what is being walked. An accessor returning bool returns
// false when the caller cannot give the value (a text it cannot encode, a container it cannot
// copy); the reader then stops at once with ImportFailure::source_failed, and the caller's own
// record of the failure stands.
class ImportSource {
 public:
  virtual ~ImportSource() = default;

  virtual ImportKind kind(ImportValue value) = 0;
  // The name of the value's type in the caller's terms ("dict", "int", "NoneType").
  virtual std::string type_name(ImportValue value) = 0;
  // The value written out in the caller's terms, cut to at most 60 characters; never fails.
  virtual std::string display(ImportValue value) = 0;
  // The UTF-8 text of a Text.
  virtual bool text(ImportValue value, std::string& out) = 0;
  // The items of a Sequence, in order.
  virtual bool items(ImportValue value, std::vector<ImportValue>& out) = 0;
  // The (key, value) entries of a Map, in its order.
  virtual bool entries(ImportValue value,
                       std::vector<std::pair<ImportValue, ImportValue>>& out) = 0;
  // The value of a Map under the text key `key`, or nullopt when it has none.
  virtual bool member(ImportValue value, std::string_view key,
                      std::optional<ImportValue>& out) = 0;
};

// Why an import failed: the input has another shape (`message` says where and how), or the
// source could not give a value (`source_failed`, no message).
struct ImportFailure {
  bool source_failed = false;
  std::string message;
};

// The schema of a structured-schema map {"node_props": {label: [property, ...]}, "rel_props":
// {type: [property, ...]}, "relationships": [{"start": a, "type": t, "end": b}, ...]}, where a
// property is a name or a map {"property": name, "type": T} (T a text, or None or absent for an
// untyped property; a name given twice keeps its last type). Keys the shape does not name are
// ignored, in the root and in its entries; "rel_props" may be absent. Relationships keep their
// order; a type's properties are kept only when some relationship has the type; every endpoint
// label is declared as a node label. Fails with "Invalid structured schema at <path>: expected
// <shape>, got <type name>" or "Invalid structured schema[ at <path>]: missing '<key>'" for the
// first malformed entry in reading order, the path written as node_props['A'][1]['type'].
Result<Schema, ImportFailure> read_structured_schema(ImportSource& source, ImportValue root);

// The schema of `nodes` and of `triples`, a Sequence of (start, type, end) Sequences of three
// Texts, in order; every endpoint label is declared as a node label. Fails with "Invalid
// triples: expected a list of (start, type, end), got <type name>" or "Invalid triples at
// triples[i]: expected (start, type, end) as three str, got <the triple displayed>".
Result<Schema, ImportFailure> read_triples(ImportSource& source, ImportValue triples,
                                           Schema::NodeMap nodes);

}  // namespace querywarden
