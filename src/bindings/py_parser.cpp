// Placeholder until the parser bindings land: registers nothing.
#include "bindings/registry.hpp"

namespace querywarden::py {

bool register_parser(PyObject*) { return true; }


}  // namespace querywarden::py
