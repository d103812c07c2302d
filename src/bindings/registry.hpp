// The module's registrations, one per binding unit, called by the module entry in order.
// Each adds its class or function to `module` and returns false with an exception set on failure.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace querywarden::py {

bool register_schema(PyObject* module);
bool register_validator(PyObject* module);  // QueryWarden, ValidationResult, ValidationDiagnostic
bool register_generator(PyObject* module);  // CypherGenerator
bool register_parser(PyObject* module);     // QueryInfo, parse_query

// The Schema type, for arguments of other classes. Valid after register_schema.
PyTypeObject* schema_type();

}  // namespace querywarden::py
