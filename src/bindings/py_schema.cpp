// The Python class Schema: built from two dicts, from its own dict form, from JSON text, from a
// structured-schema dict or from triples; sorted lookups, dict and JSON export, merging and the
// three prompt renderings over one immutable core Schema. Reading a live database is the
// package's (querywarden.Schema.from_neo4j), which hands the result to from_structured_schema.
#include "bindings/py_schema.hpp"

#include <string>
#include <vector>

#include "bindings/py_common.hpp"
#include "bindings/registry.hpp"
#include "schema/schema.hpp"

namespace querywarden::py {
namespace {

// Created once by register_schema. schema_type() hands it out, and merge uses it to check that
// `other` is a Schema.
PyObject* g_schema_type = nullptr;
PyObject* g_schema_restore = nullptr;  // Schema.from_json, for pickles

using PySchema = Boxed<Schema>;

// Every method reads the core Schema through this. The core is never changed after construction;
// merge returns a new object.
const Schema& self_schema(PyObject* self) { return unbox<Schema>(self); }

// A new object of `type` (Schema or a subclass) owning `schema`.
PyObject* wrap(PyTypeObject* type, Schema schema) { return boxed_new(type, std::move(schema)); }

// Reading the dict forms.

// Walks a dict entry by entry. The dict's own lock is held only while one entry is fetched, so
// user code that runs between entries (while a property sequence is read) may change the dict;
// such a change is detected on the next step and reported as an internal failure.
class DictEntries {
 public:
  // The starting size is recorded under the dict's critical section. Every later call of next
  // compares the current size against it.
  explicit DictEntries(PyObject* dict) : dict_(dict) {
    CriticalSection lock(dict_);
    used_ = PyDict_GET_SIZE(dict_);
    remaining_ = used_;
  }

  // 1 with the next entry, 0 at the end, -1 with an exception set.
  int next(PyRef& key, PyRef& value) {
    // Each call takes the lock only for the size check and a single PyDict_Next step. The lock is
    // free while the caller converts the entry, which may run user code.
    CriticalSection lock(dict_);
    // Example: a dict of two labels that gains a third while the first label's properties are
    // read. The size becomes 3, not 2, so the next step raises instead of iterating a changed
    // table.
    if (PyDict_GET_SIZE(dict_) != used_) {
      raise_internal_error("dictionary changed size during iteration");
      return -1;
    }
    // remaining_ counts down once per entry handed out. It drops below zero only when more entries
    // came than the dict held at the start, which at an unchanged size means keys were removed and
    // others added.
    if (remaining_ < 0) {
      // More entries than the dict held at the start, at the same size: keys were replaced.
      raise_internal_error("dictionary keys changed during iteration");
      return -1;
    }
    PyObject* k = nullptr;
    PyObject* v = nullptr;
    // PyDict_Next returns 0 once pos_ passes the last entry. pos_ persists between calls, so
    // iteration resumes where it stopped.
    if (!PyDict_Next(dict_, &pos_, &k, &v)) return 0;
    --remaining_;
    key = PyRef::borrow(k);
    value = PyRef::borrow(v);
    return 1;
  }

 private:
  // Not owned: the caller keeps the dict alive for the walk.
  PyObject* dict_;
  // The PyDict_Next cursor, carried across calls.
  Py_ssize_t pos_ = 0;
  // The dict's size when the walk began.
  Py_ssize_t used_ = 0;
  // Entries the walk may still hand out.
  Py_ssize_t remaining_ = 0;
};

// UTF-8 text of a str; nullopt with UnicodeEncodeError set for lone surrogates.
std::optional<std::string> utf8(PyObject* str) {
  // The UTF-8 bytes are copied out with their exact size, so a str holding NUL characters keeps
  // them in the std::string.
  Py_ssize_t size = 0;
  const char* text = PyUnicode_AsUTF8AndSize(str, &size);
  if (text == nullptr) return std::nullopt;
  return std::string(text, static_cast<std::size_t>(size));
}

// A dict key, which must be a str.
std::optional<std::string> read_key(PyObject* key) {
  // A non-str key (for example 1 in {1: []}) gives TypeError with conversion_message's text.
  if (!PyUnicode_Check(key)) {
    PyErr_SetString(PyExc_TypeError, conversion_message(key, "str").c_str());
    return std::nullopt;
  }
  return utf8(key);
}

// Outcome of reading a value whose shape is checked.
enum class Read { Ok, WrongShape, Failed };

// After a failure while a user-supplied sequence was read: errors that only say the value is not
// a usable sequence of str become WrongShape (the caller raises its own TypeError); memory,
// encoding and non-Exception failures propagate.
Read classify_pending_error() {
  // Example: a sequence whose __getitem__ raises ValueError ends up as WrongShape, and the caller
  // raises its own TypeError naming the label. MemoryError and UnicodeEncodeError are Exception
  // subclasses, so they are excluded explicitly. KeyboardInterrupt is not an Exception, so it
  // propagates too.
  if (PyErr_ExceptionMatches(PyExc_Exception) && !PyErr_ExceptionMatches(PyExc_MemoryError) &&
      !PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) {
    PyErr_Clear();
    return Read::WrongShape;
  }
  return Read::Failed;
}

// A sequence of str other than a str itself, into a set of names.
Read read_names(PyObject* value, PropertySet& out) {
  // A str is itself a sequence of str: without this test, "name" would be read as the four names
  // n, a, m, e.
  if (PyUnicode_Check(value) || !PySequence_Check(value)) return Read::WrongShape;
  // PySequence_Fast hands back a list or tuple as it is, or builds a list by indexing the
  // sequence. That indexing may run user code and fail.
  PyRef fast = PyRef::steal(PySequence_Fast(value, "expected a sequence"));
  if (!fast) return classify_pending_error();
  // The items are borrowed from a list or tuple; on interpreters without the global lock its
  // own lock keeps other threads from changing it meanwhile. No user code runs in the loop.
  CriticalSection lock(fast.get());
  const Py_ssize_t size = PySequence_Fast_GET_SIZE(fast.get());
  for (Py_ssize_t i = 0; i < size; ++i) {
    PyObject* item = PySequence_Fast_GET_ITEM(fast.get(), i);
    // A non-str item stops the read as WrongShape. Names inserted before it stay in out, which the
    // callers then discard.
    if (!PyUnicode_Check(item)) return Read::WrongShape;
    auto text = utf8(item);
    if (!text) return Read::Failed;
    out.insert(std::move(*text));
  }
  return Read::Ok;
}

// A dict from name to type (str) or None (untyped). Nothing user-written runs while it is read.
Read read_typed_names(PyObject* dict, Properties& out) {
  // The whole loop runs under one critical section. Type checks and UTF-8 encoding run no user
  // code, so the dict cannot change between entries.
  CriticalSection lock(dict);
  Py_ssize_t pos = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  while (PyDict_Next(dict, &pos, &key, &value)) {
    // None marks an untyped name. Any other non-str value, such as {"age": 1}, is the wrong shape.
    // Both key and value are checked before anything is encoded.
    if (!PyUnicode_Check(key) || (value != Py_None && !PyUnicode_Check(value))) {
      return Read::WrongShape;
    }
    auto name = utf8(key);
    if (!name) return Read::Failed;
    std::optional<std::string> type;
    if (value != Py_None) {
      type = utf8(value);
      if (!type) return Read::Failed;
    }
    // An empty optional records the name as untyped.
    out.set(std::move(*name), std::move(type));
  }
  return Read::Ok;
}

// Property names as a sequence of str, or a dict from name to type or None.
Read read_properties(PyObject* value, Properties& out) {
  // Dicts are tested first; a dict passed to read_names would fail PySequence_Check. Example:
  // {"age": "INTEGER", "name": None} is read as typed; ["age", "name"] is read as two untyped
  // names.
  if (PyDict_Check(value)) return read_typed_names(value, out);
  return read_names(value, out.names);
}

}  // namespace

// Outside the anonymous namespace, so from_triples and other translation units can read a nodes
// dict the same way the constructor does. An entry already in nodes for a label is replaced.
bool read_nodes(PyObject* dict, Schema::NodeMap& nodes) {
  DictEntries entries(dict);
  PyRef key, value;
  for (;;) {
    // next returns -1 with an exception, 0 at the end, or 1 with the entry in key and value.
    const int step = entries.next(key, value);
    if (step < 0) return false;
    if (step == 0) return true;
    auto label = read_key(key.get());
    if (!label) return false;
    Properties props;
    // props is fresh for each label, so a label that fails leaves nothing behind in nodes.
    const Read read = read_properties(value.get(), props);
    if (read == Read::Failed) return false;
    // The message depends on what was given. Example: {"Person": "name"} is a str, not a dict, so
    // it reports "Expected list[str] for node properties of label 'Person'". A dict with an int
    // value reports the dict[str, str | None] form.
    if (read == Read::WrongShape) {
      PyErr_Format(PyExc_TypeError,
                   PyDict_Check(value.get())
                       ? "Expected dict[str, str | None] for node properties of label '%s'"
                       : "Expected list[str] for node properties of label '%s'",
                   label->c_str());
      return false;
    }
    nodes.insert_or_assign(std::move(*label), std::move(props));
  }
}

namespace {

// How a triple may be written: as a tuple (the constructor), or also as a list of three items
// (from_dict, which reads what json.loads gives for to_json()'s text).
enum class Triples { Tuples, TuplesOrLists };

// (source, target, properties), its properties added to the type's.
Read read_triple(PyObject* value, Triples form, RelationshipDef& def) {
  // A list counts as a triple only in the TuplesOrLists form. Otherwise only tuples are accepted.
  const bool list = form == Triples::TuplesOrLists && PyList_Check(value);
  if (!PyTuple_Check(value) && !list) return Read::WrongShape;
  // A snapshot of a list: reading a property sequence may run code that changes the list.
  PyRef items = list ? PyRef::steal(PyList_AsTuple(value)) : PyRef::borrow(value);
  if (!items) return Read::Failed;
  // Exactly three items; two or four items are the wrong shape.
  if (PyTuple_GET_SIZE(items.get()) != 3) return Read::WrongShape;
  PyObject* source = PyTuple_GET_ITEM(items.get(), 0);
  PyObject* target = PyTuple_GET_ITEM(items.get(), 1);
  // The properties item is checked later by read_properties, so ("A", "B", "x") fails there, not
  // here.
  if (!PyUnicode_Check(source) || !PyUnicode_Check(target)) return Read::WrongShape;
  auto source_text = utf8(source);
  if (!source_text) return Read::Failed;
  auto target_text = utf8(target);
  if (!target_text) return Read::Failed;
  // The endpoint pair is recorded before the properties are read. If the properties then fail, the
  // caller drops the whole definition.
  def.add_endpoints(Endpoints{std::move(*source_text), std::move(*target_text)});
  // Properties go into the same def.properties for every triple of a type. Example: [("A", "B",
  // ["x"]), ("C", "D", ["y"])] gives endpoints (A, B) and (C, D) and properties x and y.
  return read_properties(PyTuple_GET_ITEM(items.get(), 2), def.properties);
}

// One triple, or a non-empty list of triples for a type that connects several pairs. Where
// triples may be lists, a list whose first item is a str is one triple.
Read read_relationship(PyObject* value, Triples form, RelationshipDef& def) {
  // Anything that is not a list is treated as one triple; read_triple rejects it if it is not a
  // suitable tuple.
  if (!PyList_Check(value)) return read_triple(value, form, def);
  // A snapshot of the list: reading a property sequence may run code that changes the list.
  PyRef items = PyRef::steal(PyList_AsTuple(value));
  if (!items) return Read::Failed;
  const Py_ssize_t size = PyTuple_GET_SIZE(items.get());
  // An empty list names no pair at all and is the wrong shape.
  if (size == 0) return Read::WrongShape;
  // This resolves the list ambiguity from JSON. ["Person", "Movie", ["role"]] starts with a str,
  // so it is one triple; [["Person", "Movie", []], ...] is several. In the Tuples form a list is
  // always a list of triples, so ["A", "B", []] fails because "A" is not a tuple.
  if (form == Triples::TuplesOrLists && PyUnicode_Check(PyTuple_GET_ITEM(items.get(), 0))) {
    // The snapshot tuple is passed on, so read_triple takes its tuple path and makes no second
    // copy.
    return read_triple(items.get(), form, def);
  }
  for (Py_ssize_t i = 0; i < size; ++i) {
    const Read read = read_triple(PyTuple_GET_ITEM(items.get(), i), form, def);
    // The first triple that is malformed or failing ends the read with that outcome.
    if (read != Read::Ok) return read;
  }
  return Read::Ok;
}

// Mirrors read_nodes, but every wrong shape, whichever triple caused it, is reported with one
// message naming the type.
bool read_relationships(PyObject* dict, Triples form, Schema::RelationshipMap& relationships) {
  DictEntries entries(dict);
  PyRef key, value;
  for (;;) {
    const int step = entries.next(key, value);
    if (step < 0) return false;
    if (step == 0) return true;
    auto type = read_key(key.get());
    if (!type) return false;
    RelationshipDef def;
    const Read read = read_relationship(value.get(), form, def);
    if (read == Read::Failed) return false;
    if (read == Read::WrongShape) {
      PyErr_Format(PyExc_TypeError,
                   "Expected (str, str, list[str]) for relationship '%s', e.g. ('Person', "
                   "'Movie', ['role'])",
                   type->c_str());
      return false;
    }
    // def is built fresh for each type, so a failed type adds nothing to relationships.
    relationships.insert_or_assign(std::move(*type), std::move(def));
  }
}

// Builds a new object of `type` from the two dicts; nullptr with an exception set.
PyObject* from_dicts(PyTypeObject* type, PyObject* nodes, PyObject* relationships,
                     Triples form) {
  // Nodes are read first. If they fail, the relationships dict is never looked at, so only the
  // first problem is reported.
  Schema schema;
  if (!read_nodes(nodes, schema.nodes)) return nullptr;
  if (!read_relationships(relationships, form, schema.relationships)) return nullptr;
  // type may be a subclass; wrap builds an object of that exact type.
  return wrap(type, std::move(schema));
}

// "d[key]" of a dict, which must itself be a dict. nullptr with KeyError or TypeError set.
PyRef dict_member(PyObject* d, const char* key, const char* missing, const char* not_dict) {
  // A missing key is reported as KeyError with the given text; a present key whose value is not a
  // dict is reported as TypeError.
  PyRef name = PyRef::steal(PyUnicode_FromString(key));
  if (!name) return {};
  PyRef value;
#if PY_VERSION_HEX >= 0x030D0000
  PyObject* found = nullptr;
  if (PyDict_GetItemRef(d, name.get(), &found) < 0) return {};
  value = PyRef::steal(found);
#else
  value = PyRef::borrow(PyDict_GetItemWithError(d, name.get()));
  if (!value && PyErr_Occurred()) return {};
#endif
  if (!value) {
    PyErr_SetString(PyExc_KeyError, missing);
    return {};
  }
  if (!PyDict_Check(value.get())) {
    PyErr_SetString(PyExc_TypeError, not_dict);
    return {};
  }
  return value;
}

// Writing the dict form.

// The sorted property names as a list, or, when some are typed, as a dict from name to type (None
// for an untyped name) in sorted name order.
PyObject* properties_to_py(const std::vector<std::string>& names, const Properties& props) {
  // Example: untyped names [age, name] give ["age", "name"]. If age is typed INTEGER and name is
  // untyped, the result is {"age": "INTEGER", "name": None}. The shapes match what read_properties
  // accepts, so the dict form reads back.
  if (!props.typed()) return to_py_list(names);
  PyRef out = PyRef::steal(PyDict_New());
  if (!out) return nullptr;
  for (const std::string& name : names) {
    PyRef key = PyRef::steal(to_py_str(name));
    const std::string* type = props.type_of(name);
    // None stands for an untyped name, the inverse of read_typed_names.
    PyRef value = type != nullptr ? PyRef::steal(to_py_str(*type)) : PyRef::borrow(Py_None);
    // A failed conversion or insertion returns nullptr; the partly built dict is released by its
    // PyRef.
    if (!key || !value || PyDict_SetItem(out.get(), key.get(), value.get()) < 0) return nullptr;
  }
  return out.release();
}

// (source, target, properties) with a fresh properties object.
PyObject* triple_to_py(const Endpoints& pair, const std::vector<std::string>& names,
                       const Properties& props) {
  // Each triple gets its own properties object, so a type with several pairs repeats the same
  // property set for every pair.
  PyRef source = PyRef::steal(to_py_str(pair.source));
  PyRef target = PyRef::steal(to_py_str(pair.target));
  PyRef py_props = PyRef::steal(properties_to_py(names, props));
  if (!source || !target || !py_props) return nullptr;
  return PyTuple_Pack(3, source.get(), target.get(), py_props.get());
}

// Labels and types come in the order node_labels() and rel_types() give them.
PyObject* to_dict_impl(const Schema& schema) {
  PyRef nodes = PyRef::steal(PyDict_New());
  if (!nodes) return nullptr;
  for (const std::string& label : schema.node_labels()) {
    PyRef key = PyRef::steal(to_py_str(label));
    PyRef props =
        PyRef::steal(properties_to_py(schema.node_properties(label), *schema.find_node(label)));
    if (!key || !props || PyDict_SetItem(nodes.get(), key.get(), props.get()) < 0) {
      return nullptr;
    }
  }
  PyRef relationships = PyRef::steal(PyDict_New());
  if (!relationships) return nullptr;
  for (const std::string& type : schema.rel_types()) {
    // As with nodes, every type from rel_types() is assumed to be found by find_rel.
    const RelationshipDef& def = *schema.find_rel(type);
    const std::vector<std::string> names = schema.rel_properties(type);
    PyRef key = PyRef::steal(to_py_str(type));
    if (!key) return nullptr;
    const std::span<const Endpoints> pairs = def.endpoints();
    PyRef entry;
    // A single pair is written as a bare tuple; several are written as a list of tuples.
    // read_relationship accepts both, so to_dict() output passes back through from_dict() and the
    // constructor.
    if (pairs.size() == 1) {
      entry = PyRef::steal(triple_to_py(pairs.front(), names, def.properties));
    } else {
      entry = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(pairs.size())));
      // If PyList_New failed, entry is empty, the loop is skipped and the check below returns
      // nullptr.
      for (std::size_t i = 0; entry && i < pairs.size(); ++i) {
        PyObject* triple = triple_to_py(pairs[i], names, def.properties);
        if (triple == nullptr) return nullptr;
        // PyList_SET_ITEM steals the triple. If a later triple fails, the list is freed with its
        // unfilled slots still NULL, which list deallocation tolerates.
        PyList_SET_ITEM(entry.get(), static_cast<Py_ssize_t>(i), triple);
      }
    }
    if (!entry || PyDict_SetItem(relationships.get(), key.get(), entry.get()) < 0) {
      return nullptr;
    }
  }
  // The result has exactly the keys "nodes" and "relationships" that from_dict reads.
  PyRef out = PyRef::steal(PyDict_New());
  if (!out || PyDict_SetItemString(out.get(), "nodes", nodes.get()) < 0 ||
      PyDict_SetItemString(out.get(), "relationships", relationships.get()) < 0) {
    return nullptr;
  }
  return out.release();
}

// Methods.

// Methods read at most two arguments.
constexpr std::size_t kMaxParams = 2;

// Both arguments are required and must be dicts (subclasses pass PyDict_Check). Relationship
// triples must be tuples here, unlike from_dict.
PyObject* schema_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    static const Signature kSig{"Schema.__new__()", {"nodes", "relationships"}, 2};
    PyObject* argv[kMaxParams];
    if (!parse_args(kSig, args, kwargs, argv)) return nullptr;
    // The comma expression sets the TypeError and then yields nullptr.
    if (!PyDict_Check(argv[0])) return set_conversion_error("nodes", argv[0], "dict"), nullptr;
    if (!PyDict_Check(argv[1])) {
      return set_conversion_error("relationships", argv[1], "dict"), nullptr;
    }
    return from_dicts(type, argv[0], argv[1], Triples::Tuples);
  });
}

// The alternative constructors are class methods: called on a subclass, they build one.
PyTypeObject* as_type(PyObject* cls) { return reinterpret_cast<PyTypeObject*>(cls); }

// Only "nodes" and "relationships" are looked up, so other keys are ignored. The TuplesOrLists
// form lets the output of json.loads(schema.to_json()) be read.
PyObject* schema_from_dict(PyObject* cls, PyObject* const* args, Py_ssize_t nargs,
                           PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static const Signature kSig{"Schema.from_dict()", {"d"}, 1};
    PyObject* argv[kMaxParams];
    if (!parse_args(kSig, args, nargs, kwnames, argv)) return nullptr;
    if (!PyDict_Check(argv[0])) return set_conversion_error("d", argv[0], "dict"), nullptr;
    PyRef nodes = dict_member(argv[0], "nodes", "'nodes' key missing from dict",
                              "'nodes' must be a dict");
    if (!nodes) return nullptr;
    PyRef relationships =
        dict_member(argv[0], "relationships", "'relationships' key missing from dict",
                    "'relationships' must be a dict");
    if (!relationships) return nullptr;
    return from_dicts(as_type(cls), nodes.get(), relationships.get(), Triples::TuplesOrLists);
  });
}

// Also the restore callable for pickles: schema_reduce hands it the JSON text.
PyObject* schema_from_json(PyObject* cls, PyObject* const* args, Py_ssize_t nargs,
                           PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static const Signature kSig{"Schema.from_json()", {"json_str"}, 1};
    PyObject* argv[kMaxParams];
    if (!parse_args(kSig, args, nargs, kwnames, argv)) return nullptr;
    auto text = arg_str(argv[0], "json_str");
    if (!text) return nullptr;
    Result<Schema, std::string> schema = Schema::from_json(*text);
    if (!schema) {
      // Example: a parse error message E from the core becomes ValueError("Invalid Schema JSON:
      // E").
      const std::string message = "Invalid Schema JSON: " + schema.error();
      PyRef py_message = PyRef::steal(to_py_str(message));
      // If the message cannot be converted to str, no ValueError is set and nullptr is returned.
      if (py_message) PyErr_SetObject(PyExc_ValueError, py_message.get());
      return nullptr;
    }
    return wrap(as_type(cls), std::move(*schema));
  });
}

PyObject* schema_from_structured_schema(PyObject* cls, PyObject* const* args, Py_ssize_t nargs,
                                        PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static const Signature kSig{"Schema.from_structured_schema()", {"d"}, 1};
    PyObject* argv[kMaxParams];
    if (!parse_args(kSig, args, nargs, kwnames, argv)) return nullptr;
    if (!PyDict_Check(argv[0])) return set_conversion_error("d", argv[0], "dict"), nullptr;
    // Shape checking and error messages belong to import_structured_schema; a nullopt result is
    // passed on as nullptr.
    std::optional<Schema> schema = import_structured_schema(argv[0]);
    if (!schema) return nullptr;
    return wrap(as_type(cls), std::move(*schema));
  });
}

PyObject* schema_from_triples(PyObject* cls, PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static const Signature kSig{"Schema.from_triples()", {"triples", "nodes"}, 1};
    PyObject* argv[kMaxParams];
    if (!parse_args(kSig, args, nargs, kwnames, argv)) return nullptr;
    // An explicit None is treated like an omitted nodes argument. In both cases nodes ends up
    // nullptr and no label properties are read.
    PyObject* nodes = argv[1] == Py_None ? nullptr : argv[1];
    if (nodes != nullptr && !PyDict_Check(nodes)) {
      return set_conversion_error("nodes", nodes, "dict"), nullptr;
    }
    Schema::NodeMap node_map;
    // Label properties are read with the constructor's rules before the triples. A bad nodes dict
    // is therefore reported first.
    if (nodes != nullptr && !read_nodes(nodes, node_map)) return nullptr;
    // node_map is moved in, and the triples are read against it.
    std::optional<Schema> schema = import_triples(argv[0], std::move(node_map));
    if (!schema) return nullptr;
    return wrap(as_type(cls), std::move(*schema));
  });
}

// A method without parameters returning `make(schema)`.
template <class Make>
PyObject* no_arg_method(const char* callable, PyObject* self, PyObject* const* args,
                        Py_ssize_t nargs, PyObject* kwnames, Make&& make) {
  // The Signature is built on each call rather than stored as static, because each wrapped method
  // passes its own name. With zero parameters, parse_args rejects any argument.
  return guarded([&]() -> PyObject* {
    const Signature sig{callable, {}, 0};
    PyObject* argv[kMaxParams];
    if (!parse_args(sig, args, nargs, kwnames, argv)) return nullptr;
    return make(self_schema(self));
  });
}

// A method with one str parameter returning `make(schema, text)`.
template <class Make>
PyObject* str_arg_method(const char* callable, const char* param, PyObject* self,
                         PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, Make&& make) {
  // Like no_arg_method, with one required str parameter named by param. A non-str argument is
  // reported by arg_str under that name.
  return guarded([&]() -> PyObject* {
    const Signature sig{callable, {param}, 1};
    PyObject* argv[kMaxParams];
    if (!parse_args(sig, args, nargs, kwnames, argv)) return nullptr;
    auto text = arg_str(argv[0], param);
    if (!text) return nullptr;
    return make(self_schema(self), *text);
  });
}

PyObject* node_labels_impl(const Schema& schema) {
  return to_py_list(schema.node_labels());
}

// Each public lookup hands its _impl function to one of the two templates, which do the argument
// parsing.
PyObject* schema_node_labels(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                             PyObject* kwnames) {
  return no_arg_method("Schema.node_labels()", self, args, nargs, kwnames, node_labels_impl);
}

PyObject* rel_types_impl(const Schema& schema) {
  return to_py_list(schema.rel_types());
}

PyObject* schema_rel_types(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                           PyObject* kwnames) {
  return no_arg_method("Schema.rel_types()", self, args, nargs, kwnames, rel_types_impl);
}

// PyBool_FromLong maps the C++ bool to True or False.
PyObject* has_node_label_impl(const Schema& schema, std::string_view label) {
  return PyBool_FromLong(schema.has_node_label(label));
}

PyObject* schema_has_node_label(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames) {
  return str_arg_method("Schema.has_node_label()", "label", self, args, nargs, kwnames,
                        has_node_label_impl);
}

PyObject* has_rel_type_impl(const Schema& schema, std::string_view rel_type) {
  return PyBool_FromLong(schema.has_rel_type(rel_type));
}

PyObject* schema_has_rel_type(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kwnames) {
  return str_arg_method("Schema.has_rel_type()", "rel_type", self, args, nargs, kwnames,
                        has_rel_type_impl);
}

PyObject* node_properties_impl(const Schema& schema, std::string_view label) {
  return to_py_list(schema.node_properties(label));
}

PyObject* schema_node_properties(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                 PyObject* kwnames) {
  return str_arg_method("Schema.node_properties()", "label", self, args, nargs, kwnames,
                        node_properties_impl);
}

PyObject* rel_properties_impl(const Schema& schema, std::string_view rel_type) {
  return to_py_list(schema.rel_properties(rel_type));
}

PyObject* schema_rel_properties(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames) {
  return str_arg_method("Schema.rel_properties()", "rel_type", self, args, nargs, kwnames,
                        rel_properties_impl);
}

PyObject* schema_to_dict(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames) {
  return no_arg_method("Schema.to_dict()", self, args, nargs, kwnames, to_dict_impl);
}

PyObject* to_json_impl(const Schema& schema) {
  return to_py_str(schema.to_json());
}

PyObject* schema_to_json(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames) {
  return no_arg_method("Schema.to_json()", self, args, nargs, kwnames, to_json_impl);
}

PyObject* to_prompt_impl(const Schema& schema) {
  return to_py_str(schema.to_prompt());
}

PyObject* schema_to_prompt(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                           PyObject* kwnames) {
  return no_arg_method("Schema.to_prompt()", self, args, nargs, kwnames, to_prompt_impl);
}

PyObject* to_markdown_impl(const Schema& schema) {
  return to_py_str(schema.to_markdown());
}

PyObject* schema_to_markdown(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                             PyObject* kwnames) {
  return no_arg_method("Schema.to_markdown()", self, args, nargs, kwnames, to_markdown_impl);
}

PyObject* to_cypher_context_impl(const Schema& schema) {
  return to_py_str(schema.to_cypher_context());
}

PyObject* schema_to_cypher_context(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                   PyObject* kwnames) {
  return no_arg_method("Schema.to_cypher_context()", self, args, nargs, kwnames,
                       to_cypher_context_impl);
}

PyObject* schema_rel_endpoints(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                               PyObject* kwnames) {
  return str_arg_method(
      "Schema.rel_endpoints()", "rel_type", self, args, nargs, kwnames,
      [](const Schema& schema, std::string_view rel_type) -> PyObject* {
        // An undeclared type gives None, not an error. A type with several pairs reports only its
        // first.
        const RelationshipDef* def = schema.find_rel(rel_type);
        if (def == nullptr) Py_RETURN_NONE;
        PyRef source = PyRef::steal(to_py_str(def->first_endpoints().source));
        PyRef target = PyRef::steal(to_py_str(def->first_endpoints().target));
        if (!source || !target) return nullptr;
        return PyTuple_Pack(2, source.get(), target.get());
      });
}

PyObject* schema_rel_endpoint_pairs(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                    PyObject* kwnames) {
  return str_arg_method(
      "Schema.rel_endpoint_pairs()", "rel_type", self, args, nargs, kwnames,
      [](const Schema& schema, std::string_view rel_type) -> PyObject* {
        // An undeclared type gives an empty span, so the result is an empty list rather than None,
        // unlike rel_endpoints.
        const std::span<const Endpoints> pairs = schema.rel_endpoint_pairs(rel_type);
        PyRef out = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(pairs.size())));
        // out is tested on each pass. A failed PyList_New skips the loop, and out.release() then
        // returns nullptr.
        for (std::size_t i = 0; out && i < pairs.size(); ++i) {
          PyRef source = PyRef::steal(to_py_str(pairs[i].source));
          PyRef target = PyRef::steal(to_py_str(pairs[i].target));
          if (!source || !target) return nullptr;
          PyObject* pair = PyTuple_Pack(2, source.get(), target.get());
          if (pair == nullptr) return nullptr;
          PyList_SET_ITEM(out.get(), static_cast<Py_ssize_t>(i), pair);
        }
        return out.release();
      });
}

// Takes two required str arguments. Which owner wins when a label and a type share a name is
// decided by Schema::property_type.
PyObject* schema_property_type(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                               PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static const Signature kSig{"Schema.property_type()", {"label_or_type", "name"}, 2};
    PyObject* argv[kMaxParams];
    if (!parse_args(kSig, args, nargs, kwnames, argv)) return nullptr;
    auto owner = arg_str(argv[0], "label_or_type");
    if (!owner) return nullptr;
    auto name = arg_str(argv[1], "name");
    if (!name) return nullptr;
    const std::string* type = self_schema(self).property_type(*owner, *name);
    // None covers both an untyped property and an undeclared one; the caller cannot tell them
    // apart.
    if (type == nullptr) Py_RETURN_NONE;
    return to_py_str(*type);
  });
}

// other must be a Schema or a subclass, checked against g_schema_type. The result has self's exact
// type, and since self's types and pairs take precedence, a.merge(b) and b.merge(a) can differ.
PyObject* schema_merge(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                       PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static const Signature kSig{"Schema.merge()", {"other"}, 1};
    PyObject* argv[kMaxParams];
    if (!parse_args(kSig, args, nargs, kwnames, argv)) return nullptr;
    if (!arg_instance(argv[0], reinterpret_cast<PyTypeObject*>(g_schema_type), "other")) {
      return nullptr;
    }
    // Neither input is changed; merge builds a new core Schema.
    return wrap(Py_TYPE(self), self_schema(self).merge(self_schema(argv[0])));
  });
}

// Only labels and relationship types are shown, not properties or endpoints.
PyObject* schema_repr(PyObject* self) {
  return guarded([&]() -> PyObject* {
    const Schema& schema = self_schema(self);
    const std::string text = "Schema(nodes=" + repr_list(schema.node_labels()) +
                             ", relationships=" + repr_list(schema.rel_types()) + ")";
    return to_py_str(text);
  });
}

// Pickling: a schema travels as its JSON text.
PyObject* schema_reduce(PyObject* self, PyObject*) {
  // Py_BuildValue's "(N)" makes a one-item argument tuple holding the JSON text. Unpickling calls
  // g_schema_restore with that text, and it parses it as from_json does.
  return guarded([&] {
    return reduce_to(g_schema_restore,
                     Py_BuildValue("(N)", to_py_str(self_schema(self).to_json())));
  });
}

// Converts a fastcall function to the PyCFunction type stored in PyMethodDef. The detour through
// void (*)() avoids cast-function-type warnings; the METH_FASTCALL | METH_KEYWORDS flag tells
// CPython the real signature.
template <class F>
PyCFunction as_cfunction(F* function) {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

// Every public method uses the vectorcall convention with keywords; only __reduce__ differs.
constexpr int kMethodFlags = METH_FASTCALL | METH_KEYWORDS;

// clang-format off
PyMethodDef kMethods[] = {
    {"from_dict", as_cfunction(schema_from_dict), kMethodFlags | METH_CLASS,
     "from_dict(d)\n--\n\n"
     "Build a schema from a dict with the keys \"nodes\" and \"relationships\", in the shape\n"
     "that to_dict() returns or as json.loads() reads to_json()'s text (a triple may be a list).\n"
     "Other keys are ignored."},
    {"from_json", as_cfunction(schema_from_json), kMethodFlags | METH_CLASS,
     "from_json(json_str)\n--\n\n"
     "Build a schema from its JSON text, as written by to_json().\n"
     "Raises ValueError for malformed JSON or a text of the wrong shape."},
    {"from_structured_schema", as_cfunction(schema_from_structured_schema),
     kMethodFlags | METH_CLASS,
     "from_structured_schema(d)\n--\n\n"
     "Build a schema from a structured-schema dict, the shape graph-database integrations for\n"
     "language-model frameworks produce: {\"node_props\": {label: [{\"property\": name,\n"
     "\"type\": T}, ...]}, \"rel_props\": {type: [...]}, \"relationships\": [{\"start\": a,\n"
     "\"type\": t, \"end\": b}, ...]}. A property may also be given by its name alone; other\n"
     "keys are ignored. Every start and end label is declared. Raises ValueError naming the\n"
     "path of a malformed entry."},
    {"from_triples", as_cfunction(schema_from_triples), kMethodFlags | METH_CLASS,
     "from_triples(triples, nodes=None)\n--\n\n"
     "Build a schema from (start, type, end) triples, a type listed with several pairs\n"
     "connecting each of them, and optional label properties as for the constructor's nodes.\n"
     "Every start and end label is declared. Raises ValueError for a malformed triple."},
    {"node_labels", as_cfunction(schema_node_labels), kMethodFlags, "node_labels($self)\n--\n\n"},
    {"rel_types", as_cfunction(schema_rel_types), kMethodFlags, "rel_types($self)\n--\n\n"},
    {"has_node_label", as_cfunction(schema_has_node_label), kMethodFlags,
     "has_node_label($self, label)\n--\n\n"},
    {"has_rel_type", as_cfunction(schema_has_rel_type), kMethodFlags,
     "has_rel_type($self, rel_type)\n--\n\n"},
    {"node_properties", as_cfunction(schema_node_properties), kMethodFlags,
     "node_properties($self, label)\n--\n\n"
     "Return the list of properties declared for a node label."},
    {"rel_properties", as_cfunction(schema_rel_properties), kMethodFlags,
     "rel_properties($self, rel_type)\n--\n\n"
     "Return the list of properties declared for a relationship type."},
    {"rel_endpoints", as_cfunction(schema_rel_endpoints), kMethodFlags,
     "rel_endpoints($self, rel_type)\n--\n\n"
     "Return the (source label, target label) of a relationship type (its first pair), or\n"
     "None when the type is not declared."},
    {"rel_endpoint_pairs", as_cfunction(schema_rel_endpoint_pairs), kMethodFlags,
     "rel_endpoint_pairs($self, rel_type)\n--\n\n"
     "Return every (source label, target label) pair of a relationship type, in declaration\n"
     "order; an empty list when the type is not declared."},
    {"property_type", as_cfunction(schema_property_type), kMethodFlags,
     "property_type($self, label_or_type, name)\n--\n\n"
     "Return the declared type of a property of a node label (or, when no label of that name\n"
     "declares it, of a relationship type), or None when it is untyped or not declared."},
    {"to_dict", as_cfunction(schema_to_dict), kMethodFlags,
     "to_dict($self)\n--\n\n"
     "Return the schema as a dict {\"nodes\": {label: [properties]}, \"relationships\":\n"
     "{type: (source, target, [properties])}}, accepted by from_dict(). Typed properties are a\n"
     "dict {name: type or None}; a type with several pairs maps to a list of such tuples."},
    {"to_json", as_cfunction(schema_to_json), kMethodFlags,
     "to_json($self)\n--\n\n"
     "Return the schema as one line of JSON text, accepted by from_json()."},
    {"__reduce__", schema_reduce, METH_NOARGS, nullptr},
    {"merge", as_cfunction(schema_merge), kMethodFlags,
     "merge($self, other)\n--\n\n"
     "Return a new schema with the labels and types of both schemas. Property sets of a name\n"
     "declared in both are united (a property keeps this schema's type when it has one); a\n"
     "relationship type keeps this schema's endpoint pairs first, then the other's new ones."},
    {"to_prompt", as_cfunction(schema_to_prompt), kMethodFlags,
     "to_prompt($self)\n--\n\n"
     "Return a human-readable, LLM-friendly representation of the schema.\n\n"
     "Example:\n\n"
     "    Graph Schema\n"
     "    ============\n\n"
     "    Nodes\n"
     "    -----\n"
     "      :Person                      age, email, name\n"
     "      :Tag\n\n"
     "    Relationships\n"
     "    -------------\n"
     "      :WORKS_FOR                   (Person)-->(Company)   role, since\n"},
    {"to_markdown", as_cfunction(schema_to_markdown), kMethodFlags,
     "to_markdown($self)\n--\n\n"
     "Return the schema formatted as a Markdown table.\n\n"
     "Example:\n\n"
     "    ### Nodes\n\n"
     "    | Label | Properties |\n"
     "    |---|---|\n"
     "    | :Person | age, email, name |\n"
     "    | :Tag | \u2014 |\n\n"
     "    ### Relationships\n\n"
     "    | Type | Source \u2192 Target | Properties |\n"
     "    |---|---|---|\n"
     "    | :WORKS_FOR | :Person \u2192 :Company | role, since |\n"},
    {"to_cypher_context", as_cfunction(schema_to_cypher_context), kMethodFlags,
     "to_cypher_context($self)\n--\n\n"
     "Return the schema as inline Cypher patterns.\n\n"
     "Example:\n\n"
     "    // Node labels and their properties\n"
     "    (:Person {age, email, name})\n"
     "    (:Tag)\n\n"
     "    // Relationship types\n"
     "    (:Person)-[:WORKS_FOR {role, since}]->(:Company)\n"},
    {nullptr, nullptr, 0, nullptr},
};

// tp_new makes Schema(nodes, relationships) callable. boxed_dealloc<Schema> destroys the boxed
// core Schema when the object is freed.
PyType_Slot kSlots[] = {
    {Py_tp_doc, const_cast<char*>("Schema(nodes, relationships)\n--\n\n")},
    {Py_tp_new, reinterpret_cast<void*>(schema_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(boxed_dealloc<Schema>)},
    {Py_tp_repr, reinterpret_cast<void*>(schema_repr)},
    {Py_tp_methods, kMethods},
    {0, nullptr},
};
// clang-format on

PyType_Spec kSpec = {
    "Schema",
    sizeof(PySchema),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_BASETYPE,
    kSlots,
};

}  // namespace

// The type must be created before the restore callable, which is looked up on it by name. Either
// failure returns false before anything is added to the module.
bool register_schema(PyObject* module) {
  PyTypeObject* type = create_type_once(&g_schema_type, &kSpec);
  if (type == nullptr || create_restore_once(&g_schema_restore, type, "from_json") == nullptr) {
    return false;
  }
  // PyModule_AddObjectRef does not steal, so g_schema_type keeps its reference.
  return PyModule_AddObjectRef(module, "Schema", reinterpret_cast<PyObject*>(type)) == 0;
}

// Returns nullptr until register_schema has run; CypherGenerator.__new__ checks for that case.
PyTypeObject* schema_type() { return reinterpret_cast<PyTypeObject*>(g_schema_type); }

}  // namespace querywarden::py
