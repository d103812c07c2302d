// The importers' input shapes: the structured-schema dict that graph-database integrations for
// language-model frameworks build, and plain (start, type, end) triples. Containers are read
// from snapshots (a list copy, a dict's item list), so nothing a value's own code does while it
// is read can change what is being walked.
#include <string>
#include <utility>

#include "bindings/py_common.hpp"
#include "bindings/py_schema.hpp"

namespace querywarden::py {
namespace {

// The text of a str, or nullopt with UnicodeEncodeError set for lone surrogates.
std::optional<std::string> utf8_text(PyObject* str) {
  Py_ssize_t size = 0;
  const char* text = PyUnicode_AsUTF8AndSize(str, &size);
  if (text == nullptr) return std::nullopt;
  return std::string(text, static_cast<std::size_t>(size));
}

// Raises ValueError with `message` (UTF-8); returns false.
bool raise_value_error(const std::string& message) {
  PyRef text = PyRef::steal(
      PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace"));
  if (text) PyErr_SetObject(PyExc_ValueError, text.get());
  return false;
}

// repr(value), cut to at most 60 characters ("..." marking a cut); "?" when repr fails.
std::string short_repr(PyObject* value) {
  constexpr Py_ssize_t kMax = 60;
  PyRef text = PyRef::steal(PyObject_Repr(value));
  if (text && PyUnicode_GET_LENGTH(text.get()) > kMax) {
    PyRef head = PyRef::steal(PyUnicode_Substring(text.get(), 0, kMax - 3));
    text = head ? PyRef::steal(PyUnicode_FromFormat("%U...", head.get())) : PyRef();
  }
  const char* utf8 = text ? PyUnicode_AsUTF8(text.get()) : nullptr;
  if (utf8 == nullptr) {
    PyErr_Clear();
    return "?";
  }
  return utf8;
}

// The items of a list or tuple as a new tuple; nullptr (no exception) for any other value.
PyRef snapshot_sequence(PyObject* value) {
  if (PyTuple_Check(value)) return PyRef::borrow(value);
  if (PyList_Check(value)) return PyRef::steal(PyList_AsTuple(value));
  return {};
}

// Walks a structured-schema dict and reports the first malformed entry by its path.
class StructuredReader {
 public:
  bool read(PyObject* d, Schema& schema) {
    PyRef node_props, rel_props, relationships;
    if (!member(d, "node_props", true, node_props) ||
        !member(d, "rel_props", false, rel_props) ||
        !member(d, "relationships", true, relationships)) {
      return false;
    }
    if (!read_property_map(node_props.get(), "node_props",
                           [&](std::string label, Properties props) {
                             schema.nodes.insert_or_assign(std::move(label), std::move(props));
                           })) {
      return false;
    }
    Schema::NodeMap type_props;
    if (rel_props && !read_property_map(rel_props.get(), "rel_props",
                                        [&](std::string type, Properties props) {
                                          type_props.insert_or_assign(std::move(type),
                                                                      std::move(props));
                                        })) {
      return false;
    }
    if (!read_relationships(relationships.get(), schema)) return false;
    // A type's properties, for the types that connect some pair; the others are dropped.
    for (auto& [type, props] : type_props) {
      auto it = schema.relationships.find(type);
      if (it != schema.relationships.end()) it->second.properties = std::move(props);
    }
    return true;
  }

 private:
  // d[key]: found, or absent (an error only when `required`).
  bool member(PyObject* d, const char* key, bool required, PyRef& out) {
    PyObject* value = PyDict_GetItemString(d, key);  // borrowed; str keys run no user code
    if (value == nullptr) {
      if (PyErr_Occurred()) return false;
      if (!required) return true;
      return fail_missing("", key);
    }
    out = PyRef::borrow(value);
    return true;
  }

  // {name: [property entries]} for node_props and rel_props.
  template <class Add>
  bool read_property_map(PyObject* map, const std::string& path, Add add) {
    if (!PyDict_Check(map)) return fail(path, "a dict from name to property list", map);
    PyRef items = PyRef::steal(PyDict_Items(map));
    if (!items) return false;
    const Py_ssize_t size = PyList_GET_SIZE(items.get());
    for (Py_ssize_t i = 0; i < size; ++i) {
      PyObject* item = PyList_GET_ITEM(items.get(), i);
      PyObject* key = PyTuple_GET_ITEM(item, 0);
      PyObject* value = PyTuple_GET_ITEM(item, 1);
      const std::string entry_path = path + "[" + short_repr(key) + "]";
      if (!PyUnicode_Check(key)) return fail(entry_path, "a str key", key);
      auto name = utf8_text(key);
      if (!name) return false;
      Properties props;
      if (!read_property_list(value, entry_path, props)) return false;
      add(std::move(*name), std::move(props));
    }
    return true;
  }

  // [{"property": name, "type": T}, ...] or [name, ...]; a name given twice keeps its last type.
  bool read_property_list(PyObject* list, const std::string& path, Properties& props) {
    PyRef items = snapshot_sequence(list);
    if (!items) return PyErr_Occurred() ? false : fail(path, "a list of properties", list);
    const Py_ssize_t size = PyTuple_GET_SIZE(items.get());
    for (Py_ssize_t i = 0; i < size; ++i) {
      PyObject* entry = PyTuple_GET_ITEM(items.get(), i);
      const std::string entry_path = path + "[" + std::to_string(i) + "]";
      if (PyUnicode_Check(entry)) {
        auto name = utf8_text(entry);
        if (!name) return false;
        props.set(std::move(*name), std::nullopt);
        continue;
      }
      if (!PyDict_Check(entry)) {
        return fail(entry_path, "a property name or a dict with 'property' and 'type'", entry);
      }
      std::optional<std::string> name;
      if (!text_member(entry, "property", entry_path, false, name)) return false;
      std::optional<std::string> type;
      if (!text_member(entry, "type", entry_path, true, type)) return false;
      props.set(std::move(*name), std::move(type));
    }
    return true;
  }

  // [{"start": a, "type": t, "end": b}, ...], in order.
  bool read_relationships(PyObject* list, Schema& schema) {
    PyRef items = snapshot_sequence(list);
    if (!items) {
      return PyErr_Occurred() ? false
                              : fail("relationships", "a list of dicts with 'start', 'type' and "
                                                      "'end'", list);
    }
    const Py_ssize_t size = PyTuple_GET_SIZE(items.get());
    for (Py_ssize_t i = 0; i < size; ++i) {
      PyObject* entry = PyTuple_GET_ITEM(items.get(), i);
      const std::string path = "relationships[" + std::to_string(i) + "]";
      if (!PyDict_Check(entry)) return fail(path, "a dict with 'start', 'type' and 'end'", entry);
      std::optional<std::string> start, type, end;
      if (!text_member(entry, "start", path, false, start) ||
          !text_member(entry, "type", path, false, type) ||
          !text_member(entry, "end", path, false, end)) {
        return false;
      }
      schema.relationships[std::move(*type)].add_endpoints(
          Endpoints{std::move(*start), std::move(*end)});
    }
    return true;
  }

  // entry[key] as a str; with `optional` an absent key or None gives nullopt.
  bool text_member(PyObject* entry, const char* key, const std::string& path, bool optional,
                   std::optional<std::string>& out) {
    PyObject* value = PyDict_GetItemString(entry, key);
    if (value == nullptr) {
      if (PyErr_Occurred()) return false;
      if (optional) return true;
      return fail_missing(path, key);
    }
    if (optional && value == Py_None) return true;
    if (!PyUnicode_Check(value)) {
      return fail(path + "['" + key + "']", optional ? "a str or None" : "a str", value);
    }
    out = utf8_text(value);
    return out.has_value();
  }

  static bool fail(const std::string& path, const char* expected, PyObject* got) {
    return raise_value_error("Invalid structured schema at " + path + ": expected " + expected +
                             ", got " + Py_TYPE(got)->tp_name);
  }

  static bool fail_missing(const std::string& path, const char* key) {
    return raise_value_error(std::string("Invalid structured schema") +
                             (path.empty() ? "" : " at " + path) + ": missing '" + key + "'");
  }
};

}  // namespace

bool read_structured_schema(PyObject* d, Schema& schema) {
  return StructuredReader().read(d, schema);
}

bool read_triples(PyObject* triples, Schema& schema) {
  auto fail = [](const std::string& where, PyObject* got) {
    return raise_value_error("Invalid triples" + where +
                             ": expected (start, type, end) as three str, got " +
                             short_repr(got));
  };
  PyRef items = snapshot_sequence(triples);
  if (!items) {
    if (PyErr_Occurred()) return false;
    return raise_value_error(std::string("Invalid triples: expected a list of (start, type, "
                                         "end), got ") + Py_TYPE(triples)->tp_name);
  }
  const Py_ssize_t size = PyTuple_GET_SIZE(items.get());
  for (Py_ssize_t i = 0; i < size; ++i) {
    PyObject* triple = PyTuple_GET_ITEM(items.get(), i);
    const std::string where = " at triples[" + std::to_string(i) + "]";
    PyRef parts = snapshot_sequence(triple);
    if (!parts) return PyErr_Occurred() ? false : fail(where, triple);
    if (PyTuple_GET_SIZE(parts.get()) != 3) return fail(where, triple);
    std::string texts[3];
    for (Py_ssize_t k = 0; k < 3; ++k) {
      PyObject* part = PyTuple_GET_ITEM(parts.get(), k);
      if (!PyUnicode_Check(part)) return fail(where, triple);
      auto text = utf8_text(part);
      if (!text) return false;
      texts[k] = std::move(*text);
    }
    schema.relationships[std::move(texts[1])].add_endpoints(
        Endpoints{std::move(texts[0]), std::move(texts[2])});
  }
  return true;
}

void declare_endpoint_labels(Schema& schema) {
  for (const auto& [type, def] : schema.relationships) {
    for (const Endpoints& pair : def.endpoints()) {
      schema.nodes.try_emplace(pair.source);
      schema.nodes.try_emplace(pair.target);
    }
  }
}

}  // namespace querywarden::py
