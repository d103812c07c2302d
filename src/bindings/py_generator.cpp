// Placeholder until the generator bindings land: registers nothing.
#include "bindings/registry.hpp"

namespace querywarden::py {

bool register_generator(PyObject*) { return true; }


}  // namespace querywarden::py
