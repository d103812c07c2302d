// The private extension module `querywarden._spans`: the byte spans of the label,
// relationship-type and property-key name tokens of a query, as the parser matched them. The
// command line uses them to put a caret under the names a diagnostic is about. The tokens come
// from the same collection the corrected query is built from, so a caret marks exactly the text
// a fix would rename.
#include <string_view>

#include "bindings/py_common.hpp"
#include "validator/fix.hpp"

namespace querywarden::py {
namespace {

const char* role_text(NameRole role) {
  switch (role) {
    case NameRole::Label:
      return "label";
    case NameRole::RelType:
      return "rel_type";
    case NameRole::PropertyKey:
      return "property_key";
  }
  return "property_key";
}

// The name a token stands for: its text without enclosing backticks.
std::string_view token_name(std::string_view text) {
  if (text.size() >= 2 && text.front() == '`' && text.back() == '`') {
    return text.substr(1, text.size() - 2);
  }
  return text;
}

const Signature kNameTokensSignature = {"name_tokens()", {"query"}, 1};

PyObject* name_tokens(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    PyObject* values[1];
    if (!parse_args(kNameTokensSignature, args, nargs, kwnames, values)) return nullptr;
    const std::optional<std::string_view> query = arg_str(values[0], "query");
    if (!query) return nullptr;
    const std::optional<std::vector<NameToken>> tokens = collect_name_tokens(*query);
    if (!tokens) Py_RETURN_NONE;
    PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(tokens->size())));
    if (!list) return nullptr;
    for (std::size_t i = 0; i < tokens->size(); ++i) {
      const NameToken& token = (*tokens)[i];
      const std::string_view name =
          token_name(query->substr(token.begin, token.end - token.begin));
      PyObject* item = Py_BuildValue("(snns#)", role_text(token.role),
                                     static_cast<Py_ssize_t>(token.begin),
                                     static_cast<Py_ssize_t>(token.end), name.data(),
                                     static_cast<Py_ssize_t>(name.size()));
      if (item == nullptr) return nullptr;
      PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item);
    }
    return list.release();
  });
}

PyMethodDef kSpansFunctions[] = {
    {"name_tokens",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&name_tokens)),
     METH_FASTCALL | METH_KEYWORDS,
     "name_tokens(query)\n--\n\n"
     "Return the label, relationship-type and property-key name tokens of a query in text\n"
     "order, each as (role, begin, end, name): role is \"label\", \"rel_type\" or\n"
     "\"property_key\"; begin and end delimit the token's bytes in the query's UTF-8 text,\n"
     "backticks included; name is the name without backticks. None when the query does not\n"
     "parse."},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef kSpansModuleDef = {
    PyModuleDef_HEAD_INIT,
    "querywarden._spans",
    "Token spans of a query's names, for pointing at them in diagnostics.",
    0,
    kSpansFunctions,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace
}  // namespace querywarden::py

PyMODINIT_FUNC PyInit__spans(void) {
  return querywarden::py::guarded([]() -> PyObject* {
    PyObject* module = PyModule_Create(&querywarden::py::kSpansModuleDef);
#if PY_VERSION_HEX >= 0x030D0000 && defined(Py_GIL_DISABLED)
    // The module keeps no state and its function reads only its argument.
    if (module != nullptr && PyUnstable_Module_SetGIL(module, Py_MOD_GIL_NOT_USED) < 0) {
      Py_DECREF(module);
      return nullptr;
    }
#endif
    return module;
  });
}
