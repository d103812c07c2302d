// Query inspection without a schema: the QueryInfo class and the parse_query function over the
// core's inspect_query.
#include <string>
#include <utility>

#include "bindings/py_common.hpp"
#include "bindings/registry.hpp"
#include "parser/query_info.hpp"

namespace querywarden::py {
namespace {

PyObject* g_query_info_type = nullptr;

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

int query_info_bool(PyObject* self) {
  return guarded_int([&] { return unbox<QueryInfo>(self).is_valid ? 1 : 0; });
}

PyGetSetDef kQueryInfoGetSet[] = {
    {"is_valid", get_is_valid, nullptr, "True if the query is syntactically valid.", nullptr},
    {"errors", get_errors, nullptr, "Syntax error messages (empty if valid).", nullptr},
    {"labels_used", get_labels_used, nullptr, "Node labels referenced in the query.", nullptr},
    {"rel_types_used", get_rel_types_used, nullptr,
     "Relationship types referenced in the query.", nullptr},
    {"properties_used", get_properties_used, nullptr,
     "Property keys accessed in the query (e.g. ``name``, ``age``).", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot kQueryInfoSlots[] = {
    {Py_tp_doc, const_cast<char*>("Information extracted from a parsed query without a schema.")},
    {Py_tp_dealloc, reinterpret_cast<void*>(&boxed_dealloc<QueryInfo>)},
    {Py_tp_repr, reinterpret_cast<void*>(&query_info_repr)},
    {Py_nb_bool, reinterpret_cast<void*>(&query_info_bool)},
    {Py_tp_getset, kQueryInfoGetSet},
    {0, nullptr},
};

PyType_Spec kQueryInfoSpec = {
    "QueryInfo",
    sizeof(Boxed<QueryInfo>),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    kQueryInfoSlots,
};

const Signature kParseQuerySignature = {"parse_query()", {"query"}, 1};

PyObject* parse_query_impl(std::string_view query) {
  QueryInfo info = inspect_query(query);
  return boxed_new(reinterpret_cast<PyTypeObject*>(g_query_info_type), std::move(info));
}

PyObject* parse_query(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    PyObject* values[1];
    if (!parse_args(kParseQuerySignature, args, nargs, kwnames, values)) return nullptr;
    auto query = arg_str(values[0], "query");
    if (!query) return nullptr;
    return parse_query_impl(*query);
  });
}

PyMethodDef kParserFunctions[] = {
    {"parse_query",
    reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&parse_query)),
    METH_FASTCALL | METH_KEYWORDS,
    "parse_query(query)\n--\n\n"
    "Parse a Cypher query and return structural information without requiring a schema.\n"
    "\n"
    "Returns a QueryInfo. A query that does not parse gives is_valid False and one entry in\n"
    "errors; this function never raises for any query text. Labels and relationship types\n"
    "are taken from patterns, property keys from property lookups and node property maps;\n"
    "each list is distinct and sorted.\n"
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

bool register_parser(PyObject* module) {
  PyTypeObject* type = create_type_once(&g_query_info_type, &kQueryInfoSpec);
  if (type == nullptr) return false;
  if (PyModule_AddObjectRef(module, "QueryInfo", reinterpret_cast<PyObject*>(type)) < 0) {
    return false;
  }
  return PyModule_AddFunctions(module, kParserFunctions) == 0;
}

}  // namespace querywarden::py
