// Reading a core Schema from Python values: the node dict of the constructor (py_schema.cpp),
// and the importers' shapes, a structured-schema dict and a list of triples
// (py_schema_import.cpp). Each returns false with a Python exception set on failure.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "schema/schema.hpp"

namespace querywarden::py {

// The constructor's `nodes` dict: label to a sequence of property names or to a dict from name
// to type (str) or None. TypeError for a value of another shape.
bool read_nodes(PyObject* dict, Schema::NodeMap& nodes);

// A structured-schema dict {"node_props": {label: [{"property": name, "type": T} or name, ...]},
// "rel_props": {type: [...]}, "relationships": [{"start": a, "type": t, "end": b}, ...]} into
// `schema`. Other keys, and other keys of the entries, are ignored; "rel_props" may be absent.
// ValueError naming the path of the first malformed entry.
bool read_structured_schema(PyObject* d, Schema& schema);

// A sequence of (start, type, end) sequences of str into `schema`'s relationship types, in
// order. ValueError naming the position of the first malformed triple.
bool read_triples(PyObject* triples, Schema& schema);

// Declares every endpoint label of `schema` that is not a node label, without properties.
void declare_endpoint_labels(Schema& schema);

}  // namespace querywarden::py
