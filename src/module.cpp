// The module entry: creates `_querywarden` once per process and registers its seven names in
// their fixed order. There is no other start-up or shutdown work.
#include <cstdint>

#include "bindings/py_common.hpp"
#include "bindings/registry.hpp"

namespace {

PyModuleDef kModuleDef = {
    PyModuleDef_HEAD_INIT,
    querywarden::py::kModuleName,
    "",
    0,  // no per-module state; the entry runs again on re-import and returns the kept module
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

PyObject* g_module = nullptr;           // the one module object of this process
std::int64_t g_first_interpreter = -1;  // the interpreter that first initialised the module

PyObject* init_module() {
  PyInterpreterState* interpreter = PyInterpreterState_Get();
  const std::int64_t id = PyInterpreterState_GetID(interpreter);
  if (id == -1) {
    if (!PyErr_Occurred()) {
      PyErr_SetString(PyExc_SystemError, "attempted to fetch exception but none was set");
    }
    return nullptr;
  }
  if (g_first_interpreter == -1) {
    g_first_interpreter = id;
  } else if (g_first_interpreter != id) {
    PyErr_SetString(PyExc_ImportError,
                    "_querywarden does not support sub-interpreters: the module cannot be shared "
                    "between interpreters");
    return nullptr;
  }
  if (g_module != nullptr) {
    Py_INCREF(g_module);
    return g_module;
  }

  querywarden::py::PyRef module = querywarden::py::PyRef::steal(PyModule_Create(&kModuleDef));
  if (!module) return nullptr;
  // The module needs the interpreter lock; on an interpreter built without it, importing the
  // module turns the lock back on. Only such interpreters (3.13 and later) have the call.
#if PY_VERSION_HEX >= 0x030D0000 && defined(Py_GIL_DISABLED)
  if (PyUnstable_Module_SetGIL(module.get(), Py_MOD_GIL_USED) < 0) return nullptr;
#endif
  using namespace querywarden::py;
  if (!register_schema(module.get())) return nullptr;
  if (!register_validator(module.get())) return nullptr;
  if (!register_generator(module.get())) return nullptr;
  if (!register_parser(module.get())) return nullptr;

  g_module = module.get();
  Py_INCREF(g_module);  // kept for re-initialisation
  return module.release();
}

}  // namespace

PyMODINIT_FUNC PyInit__querywarden(void) {
  return querywarden::py::guarded([] { return init_module(); });
}
