// Placeholder until the schema bindings land: registers nothing.
#include "bindings/registry.hpp"

namespace querywarden::py {

bool register_schema(PyObject*) { return true; }
PyTypeObject* schema_type() { return nullptr; }

}  // namespace querywarden::py
