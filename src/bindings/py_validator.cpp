// Placeholder until the validator bindings land: registers nothing.
#include "bindings/registry.hpp"

namespace querywarden::py {

bool register_validator(PyObject*) { return true; }


}  // namespace querywarden::py
