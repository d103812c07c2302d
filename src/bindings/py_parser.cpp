// Query inspection without a schema: the QueryInfo class (and its pickled form) and the
// parse_query function over the core's inspect_query.
#include <string>
#include <utility>
#include <vector>

#include "bindings/py_common.hpp"
#include "bindings/registry.hpp"
#include "validator/query_info.hpp"

namespace querywarden::py {
namespace {

// The QueryInfo type object, created by register_parser. parse_query_impl casts it to a type and
// boxes every result into it, so parse_query only works once registration has succeeded.
PyObject* g_query_info_type = nullptr;
PyObject* g_query_info_restore = nullptr;  // QueryInfo._from_state, for pickles

// Each getter reads one field of the boxed QueryInfo and converts it again on every access. A list
// getter returns a list newly built from the stored vector, so changing that list leaves the
// QueryInfo as it was.
PyObject* get_is_valid(PyObject* self, void*) {
  return guarded([&] { return PyBool_FromLong(unbox<QueryInfo>(self).is_valid); });
}
PyObject* get_errors(PyObject* self, void*) {
  return guarded([&] { return to_py_list(unbox<QueryInfo>(self).errors); });
}
PyObject* get_labels_used(PyObject* self, void*) {
  return guarded([&] { return to_py_list(unbox<QueryInfo>(self).labels_used); });
}
PyObject* get_rel_types_used(PyObject* self, void*) {
  return guarded([&] { return to_py_list(unbox<QueryInfo>(self).rel_types_used); });
}
PyObject* get_properties_used(PyObject* self, void*) {
  return guarded([&] { return to_py_list(unbox<QueryInfo>(self).properties_used); });
}

// Read-only status is a separate field from is_valid, so it is never derived from it here.
PyObject* get_is_read_only(PyObject* self, void*) {
  return guarded([&] { return PyBool_FromLong(unbox<QueryInfo>(self).is_read_only); });
}

// The pickled state: (is_valid, errors, labels_used, rel_types_used, properties_used,
// is_read_only).
PyObject* query_info_reduce(PyObject* self, PyObject*) {
  // The six items must stay in the order that query_info_from_state reads: booleans at indexes 0
  // and 5, text lists at 1 to 4. The outer parentheses in the format make a one-item argument
  // tuple whose item is the six-item state, so the restore callable receives exactly one argument,
  // state.
  return guarded([&] {
    const QueryInfo& info = unbox<QueryInfo>(self);
    return reduce_to(
        g_query_info_restore,
        Py_BuildValue("((NNNNNN))", PyBool_FromLong(info.is_valid), to_py_list(info.errors),
                      to_py_list(info.labels_used), to_py_list(info.rel_types_used),
                      to_py_list(info.properties_used), PyBool_FromLong(info.is_read_only)));
  });
}

// A list of str of a pickled state; false with TypeError set otherwise.
bool read_state_texts(PyObject* value, std::vector<std::string>& out) {
  // Only a list (or list subclass) is accepted, because __reduce__ always writes lists. A tuple in
  // that position is rejected even if arg_str_sequence could read it.
  if (!PyList_Check(value)) {
    PyErr_SetString(PyExc_TypeError, "invalid QueryInfo state");
    return false;
  }
  // Item conversion is left to arg_str_sequence. A failure there returns false with whatever
  // exception that helper set.
  auto texts = arg_str_sequence(value, "state");
  if (!texts) return false;
  // The target vector is replaced as a whole, not appended to.
  out = std::move(*texts);
  return true;
}

// A class method that rebuilds a QueryInfo from a pickled state. It is the only way besides
// parse_query to create an instance, since the type cannot be instantiated directly.
PyObject* query_info_from_state(PyObject* cls, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static const Signature sig{"QueryInfo._from_state()", {"state"}, 1};
    PyObject* values[1];
    if (!parse_args(sig, args, nargs, kwnames, values)) return nullptr;
    PyObject* state = values[0];
    // The tuple must hold exactly six items. PyBool_Check accepts only True and False, so 1 or 0
    // at index 0 or 5 is rejected. The four list items are checked afterwards, one at a time.
    if (!PyTuple_Check(state) || PyTuple_GET_SIZE(state) != 6 ||
        !PyBool_Check(PyTuple_GET_ITEM(state, 0)) || !PyBool_Check(PyTuple_GET_ITEM(state, 5))) {
      PyErr_SetString(PyExc_TypeError, "invalid QueryInfo state");
      return nullptr;
    }
    QueryInfo info;
    // Comparing pointers with Py_True is enough here: the item already passed PyBool_Check, so it
    // is one of the two bool singletons.
    info.is_valid = PyTuple_GET_ITEM(state, 0) == Py_True;
    info.is_read_only = PyTuple_GET_ITEM(state, 5) == Py_True;
    // The || chain stops at the first malformed list. The partly filled info is then dropped and
    // no object is built.
    if (!read_state_texts(PyTuple_GET_ITEM(state, 1), info.errors) ||
        !read_state_texts(PyTuple_GET_ITEM(state, 2), info.labels_used) ||
        !read_state_texts(PyTuple_GET_ITEM(state, 3), info.rel_types_used) ||
        !read_state_texts(PyTuple_GET_ITEM(state, 4), info.properties_used)) {
      return nullptr;
    }
    // cls is the class the method was called on. QueryInfo has no BASETYPE flag, so in practice
    // this is QueryInfo itself.
    return boxed_new(reinterpret_cast<PyTypeObject*>(cls), std::move(info));
  });
}

// The repr shows the validity flag and the four lists under shortened names (labels, rel_types,
// properties, errors). It leaves out is_read_only.
PyObject* query_info_repr(PyObject* self) {
  return guarded([&] {
    const QueryInfo& info = unbox<QueryInfo>(self);
    std::string text = "QueryInfo(is_valid=";
    text += repr_flag(info.is_valid);
    text += ", labels=";
    text += repr_list(info.labels_used);
    text += ", rel_types=";
    text += repr_list(info.rel_types_used);
    text += ", properties=";
    text += repr_list(info.properties_used);
    text += ", errors=";
    text += repr_list(info.errors);
    text += ")";
    return to_py_str(text);
  });
}

// The truth value of a QueryInfo equals is_valid, so `if parse_query(q):` tests whether q parsed.
int query_info_bool(PyObject* self) {
  return guarded_int([&] { return unbox<QueryInfo>(self).is_valid ? 1 : 0; });
}

// Every entry has a null setter, so assigning to any of these attributes raises AttributeError and
// a QueryInfo cannot be changed from Python.
PyGetSetDef kQueryInfoGetSet[] = {
    {"is_valid", get_is_valid, nullptr, "True if the query is syntactically valid.", nullptr},
    {"errors", get_errors, nullptr, "Syntax error messages (empty if valid).", nullptr},
    {"labels_used", get_labels_used, nullptr, "Node labels referenced in the query.", nullptr},
    {"rel_types_used", get_rel_types_used, nullptr,
     "Relationship types referenced in the query.", nullptr},
    {"properties_used", get_properties_used, nullptr,
     "Property keys accessed in the query (e.g. ``name``, ``age``).", nullptr},
    {"is_read_only", get_is_read_only, nullptr,
     "True if the query parses and cannot write: no CREATE, MERGE, SET, REMOVE, DELETE or\n"
     "FOREACH anywhere in it, and no call of a procedure outside the read-only list.",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// __reduce__ takes no arguments. _from_state is a class method receiving the type as its first
// parameter.
PyMethodDef kQueryInfoMethods[] = {
    {"__reduce__", query_info_reduce, METH_NOARGS, nullptr},
    {"_from_state",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(query_info_from_state)),
     METH_FASTCALL | METH_KEYWORDS | METH_CLASS,
     "_from_state($cls, state)\n--\n\nThe QueryInfo a pickle holds (see __reduce__)."},
    {nullptr, nullptr, 0, nullptr},
};

// There is no Py_tp_new slot. Together with the spec's DISALLOW_INSTANTIATION flag, instances come
// only from boxed_new.
PyType_Slot kQueryInfoSlots[] = {
    {Py_tp_doc, const_cast<char*>("Information extracted from a parsed query without a schema.")},
    {Py_tp_dealloc, reinterpret_cast<void*>(&boxed_dealloc<QueryInfo>)},
    {Py_tp_repr, reinterpret_cast<void*>(&query_info_repr)},
    {Py_nb_bool, reinterpret_cast<void*>(&query_info_bool)},
    {Py_tp_getset, kQueryInfoGetSet},
    {Py_tp_methods, kQueryInfoMethods},
    {0, nullptr},
};

// Without Py_TPFLAGS_BASETYPE, QueryInfo cannot be subclassed. DISALLOW_INSTANTIATION makes
// QueryInfo() raise TypeError.
PyType_Spec kQueryInfoSpec = {
    "QueryInfo",
    sizeof(Boxed<QueryInfo>),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    kQueryInfoSlots,
};

// dialect is keyword-only.
const Signature kParseQuerySignature = {
    "parse_query()", {"query", "read_only_procedures", "dialect"}, 1, 2};

// Inspection itself never raises for bad query text; an unparsable query is reported inside the
// returned QueryInfo.
PyObject* parse_query_impl(std::string_view query, const ReadOnlyProcedures& procedures,
                           Dialect dialect) {
  QueryInfo info = inspect_query(query, procedures, dialect);
  return boxed_new(reinterpret_cast<PyTypeObject*>(g_query_info_type), std::move(info));
}

// Arguments are checked in a fixed order: query, then dialect, then the procedure entries. So a
// bad dialect is reported before a bad procedure name.
PyObject* parse_query(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    PyObject* values[3];
    if (!parse_args(kParseQuerySignature, args, nargs, kwnames, values)) return nullptr;
    auto query = arg_str(values[0], "query");
    if (!query) return nullptr;
    // values[2] is nullptr when dialect was not passed; arg_dialect gets that slot as it is.
    const std::optional<Dialect> dialect = arg_dialect(values[2]);
    if (!dialect) return nullptr;
    // An absent or None read_only_procedures gives an empty extra set. Only the built-in read-only
    // procedures then count as reading.
    if (values[1] == nullptr || values[1] == Py_None) {
      return parse_query_impl(*query, {}, *dialect);
    }
    auto entries = arg_str_sequence(values[1], "read_only_procedures");
    if (!entries) return nullptr;
    // Every entry is checked before the query is inspected. The first entry with a problem turns
    // its message into a ValueError, and no QueryInfo is produced.
    for (const std::string& entry : *entries) {
      if (const std::optional<std::string> problem = check_procedure_entry(entry)) {
        // The message is built as a str object and set with PyErr_SetObject. If that conversion
        // fails, no ValueError is set and nullptr is returned.
        PyRef text = PyRef::steal(to_py_str(*problem));
        if (text) PyErr_SetObject(PyExc_ValueError, text.get());
        return nullptr;
      }
    }
    return parse_query_impl(*query, ReadOnlyProcedures(*entries), *dialect);
  });
}

// The module-level function table added by register_parser. The docstring's first line gives the
// signature shown by inspect.
PyMethodDef kParserFunctions[] = {
    {"parse_query",
    reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&parse_query)),
    METH_FASTCALL | METH_KEYWORDS,
    "parse_query(query, read_only_procedures=None, *, dialect='core')\n--\n\n"
    "Parse a Cypher query and return structural information without requiring a schema.\n"
    "\n"
    "dialect is 'core' (the compact subset, the default) or 'cypher5' (Cypher 5 as Neo4j\n"
    "5.26 accepts it: label expressions, map projections, quantified paths, COUNT and EXISTS\n"
    "subqueries of a pattern, several statements, ...); any other value raises ValueError.\n"
    "\n"
    "Returns a QueryInfo. A query that does not parse gives is_valid False and one entry in\n"
    "errors; this function never raises for any query text. Labels and relationship types\n"
    "are taken from patterns, property keys from property lookups and node property maps;\n"
    "each list is distinct and sorted. is_read_only tells whether the query cannot write;\n"
    "a procedure call counts as reading only for Neo4j's built-in read-only procedures and\n"
    "the names in read_only_procedures (a name, or a namespace such as \"apoc.meta.*\").\n"
    "\n"
    "Example::\n"
    "\n"
    "    >>> info = parse_query(\"MATCH (p:Person)-[:ACTED_IN]->(m:Movie) RETURN p.name\")\n"
    "    >>> info.is_valid\n"
    "    True\n"
    "    >>> info.labels_used, info.rel_types_used, info.properties_used\n"
    "    (['Movie', 'Person'], ['ACTED_IN'], ['name'])\n"},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

// The order of steps matters. The restore callable is looked up on the created type, so the type
// must exist first. Any failing step returns false.
bool register_parser(PyObject* module) {
  PyTypeObject* type = create_type_once(&g_query_info_type, &kQueryInfoSpec);
  if (type == nullptr ||
      create_restore_once(&g_query_info_restore, type, "_from_state") == nullptr) {
    return false;
  }
  // PyModule_AddObjectRef does not steal the reference, so g_query_info_type keeps its own.
  if (PyModule_AddObjectRef(module, "QueryInfo", reinterpret_cast<PyObject*>(type)) < 0) {
    return false;
  }
  // PyModule_AddFunctions returns 0 on success.
  return PyModule_AddFunctions(module, kParserFunctions) == 0;
}

}  // namespace querywarden::py
