// Reading a core Schema from Python values: the node dict of the constructor (py_schema.cpp),
// and the importers' shapes, a structured-schema dict and a list of triples, whose readers are
// the core's (py_schema_import.cpp hands them the Python values). Each fails with a Python
// exception set.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <optional>

#include "schema/schema.hpp"

namespace querywarden::py {

// The constructor's `nodes` dict: label to a sequence of property names or to a dict from name
// to type (str) or None. TypeError for a value of another shape.
bool read_nodes(PyObject* dict, Schema::NodeMap& nodes);

// The schema of Schema.from_structured_schema's dict `d`, read by the core's reader (see
// read_structured_schema in schema/schema_import.hpp). nullopt with ValueError naming the path of
// the first malformed entry, or with the exception reading a value raised (UnicodeEncodeError
// for a lone surrogate).
std::optional<Schema> import_structured_schema(PyObject* d);

// The schema of Schema.from_triples's `triples` on top of `nodes` (see read_triples in
// schema/schema_import.hpp); fails as import_structured_schema does.
std::optional<Schema> import_triples(PyObject* triples, Schema::NodeMap nodes);

}  // namespace querywarden::py
