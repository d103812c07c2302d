// The validator classes: QueryWarden (validate, validate_batch), ValidationResult and
// ValidationDiagnostic. Result objects hold the core record and build Python values only when
// an attribute is read, so a validation costs one small allocation on the Python side.
#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "bindings/py_common.hpp"
#include "bindings/registry.hpp"
#include "runtime/batch.hpp"
#include "schema/schema.hpp"
#include "validator/result_json.hpp"
#include "validator/validator.hpp"

namespace querywarden::py {
namespace {

PyObject* g_warden_type = nullptr;
PyObject* g_result_type = nullptr;
PyObject* g_diagnostic_type = nullptr;

PyTypeObject* result_type() { return reinterpret_cast<PyTypeObject*>(g_result_type); }
PyTypeObject* diagnostic_type() { return reinterpret_cast<PyTypeObject*>(g_diagnostic_type); }

PyObject* to_py_bool(bool flag) { return PyBool_FromLong(flag ? 1 : 0); }

// Sets `key` in `dict` to `value` (a new reference, or nullptr with an error pending).
bool dict_set(PyObject* dict, const char* key, PyObject* value) {
  PyRef owned = PyRef::steal(value);
  return owned && PyDict_SetItemString(dict, key, owned.get()) == 0;
}

// ---- ValidationDiagnostic -------------------------------------------------------------------

const ValidationDiagnostic& diag(PyObject* self) { return unbox<ValidationDiagnostic>(self); }

PyObject* optional_suggestion_text(PyObject* self, std::string Suggestion::*field) {
  const auto& suggestion = diag(self).suggestion;
  if (!suggestion) Py_RETURN_NONE;
  return to_py_str((*suggestion).*field);
}

PyObject* optional_position(PyObject* self, std::size_t Position::*field) {
  const auto& position = diag(self).position;
  if (!position) Py_RETURN_NONE;
  return PyLong_FromSize_t((*position).*field);
}

PyObject* diag_code(PyObject* self, void*) {
  return guarded([&] { return to_py_str(code_text(diag(self).code)); });
}
PyObject* diag_code_name(PyObject* self, void*) {
  return guarded([&] { return to_py_str(code_name(diag(self).code)); });
}
PyObject* diag_severity(PyObject* self, void*) {
  return guarded([&] { return to_py_str(severity_text(diag(self).severity)); });
}
PyObject* diag_message(PyObject* self, void*) {
  return guarded([&] { return to_py_str(diag(self).message); });
}
PyObject* diag_suggestion_original(PyObject* self, void*) {
  return guarded([&] { return optional_suggestion_text(self, &Suggestion::original); });
}
PyObject* diag_suggestion_replacement(PyObject* self, void*) {
  return guarded([&] { return optional_suggestion_text(self, &Suggestion::replacement); });
}
PyObject* diag_suggestion_description(PyObject* self, void*) {
  return guarded([&] { return optional_suggestion_text(self, &Suggestion::description); });
}
PyObject* diag_position_line(PyObject* self, void*) {
  return guarded([&] { return optional_position(self, &Position::line); });
}
PyObject* diag_position_col(PyObject* self, void*) {
  return guarded([&] { return optional_position(self, &Position::col); });
}
PyObject* diag_spans(PyObject* self, void*) {
  return guarded([&]() -> PyObject* {
    const std::vector<SourceSpan>& spans = diag(self).spans;
    PyRef tuple = PyRef::steal(PyTuple_New(static_cast<Py_ssize_t>(spans.size())));
    if (!tuple) return nullptr;
    for (std::size_t i = 0; i < spans.size(); ++i) {
      PyObject* pair = Py_BuildValue("(II)", spans[i].begin, spans[i].end);
      if (pair == nullptr) return nullptr;
      PyTuple_SET_ITEM(tuple.get(), static_cast<Py_ssize_t>(i), pair);
    }
    return tuple.release();
  });
}

PyObject* diagnostic_dict(PyObject* self) {
  PyRef dict = PyRef::steal(PyDict_New());
  if (!dict) return nullptr;
  PyObject* d = dict.get();
  if (!dict_set(d, "code", diag_code(self, nullptr)) ||
      !dict_set(d, "code_name", diag_code_name(self, nullptr)) ||
      !dict_set(d, "severity", diag_severity(self, nullptr)) ||
      !dict_set(d, "message", diag_message(self, nullptr)) ||
      !dict_set(d, "suggestion_original", diag_suggestion_original(self, nullptr)) ||
      !dict_set(d, "suggestion_replacement", diag_suggestion_replacement(self, nullptr)) ||
      !dict_set(d, "suggestion_description", diag_suggestion_description(self, nullptr)) ||
      !dict_set(d, "position_line", diag_position_line(self, nullptr)) ||
      !dict_set(d, "position_col", diag_position_col(self, nullptr))) {
    return nullptr;
  }
  return dict.release();
}

PyObject* diag_to_dict(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                       PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static const Signature sig{"ValidationDiagnostic.to_dict()", {}, 0};
    if (!parse_args(sig, args, nargs, kwnames, nullptr)) return nullptr;
    return diagnostic_dict(self);
  });
}

PyObject* diag_repr(PyObject* self) {
  return guarded([&] {
    const ValidationDiagnostic& d = diag(self);
    std::string out = "ValidationDiagnostic(code='";
    out += code_text(d.code);
    out += "', severity='";
    out += severity_text(d.severity);
    out += "', message='";
    out += d.message;
    out += '\'';
    if (d.suggestion) {
      out += ", suggestion='";
      out += d.suggestion->replacement;
      out += '\'';
    }
    out += ')';
    return to_py_str(out);
  });
}

PyGetSetDef kDiagnosticGetSet[] = {
    {"code", diag_code, nullptr, "Short error code (e.g. \"E201\").", nullptr},
    {"code_name", diag_code_name, nullptr, "Human-readable code name (e.g. \"UnknownNodeLabel\").",
     nullptr},
    {"severity", diag_severity, nullptr, "\"error\" or \"warning\".", nullptr},
    {"message", diag_message, nullptr, "Full human-readable message.", nullptr},
    {"suggestion_original", diag_suggestion_original, nullptr,
     "Original text fragment to replace, or None.", nullptr},
    {"suggestion_replacement", diag_suggestion_replacement, nullptr,
     "Suggested replacement text, or None.", nullptr},
    {"suggestion_description", diag_suggestion_description, nullptr,
     "Human-readable description of the suggestion, or None.", nullptr},
    {"position_line", diag_position_line, nullptr,
     "1-based line number (parse errors only), or None.", nullptr},
    {"position_col", diag_position_col, nullptr,
     "1-based column number (parse errors only), or None.", nullptr},
    {"spans", diag_spans, nullptr,
     "The parts of the query the diagnostic concerns, as a tuple of (start, end) character\n"
     "offsets: query[start:end] is the unknown name, the relationship, the variable; for a\n"
     "syntax error, the character at the failure position (empty at the end of the query).",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef kDiagnosticMethods[] = {
    {"to_dict", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(diag_to_dict)),
     METH_FASTCALL | METH_KEYWORDS, "to_dict($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot kDiagnosticSlots[] = {
    {Py_tp_doc, const_cast<char*>("")},
    {Py_tp_dealloc, reinterpret_cast<void*>(boxed_dealloc<ValidationDiagnostic>)},
    {Py_tp_repr, reinterpret_cast<void*>(diag_repr)},
    {Py_tp_getset, kDiagnosticGetSet},
    {Py_tp_methods, kDiagnosticMethods},
    {0, nullptr},
};

PyType_Spec kDiagnosticSpec = {
    "ValidationDiagnostic",
    sizeof(Boxed<ValidationDiagnostic>),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    kDiagnosticSlots,
};

// ---- ValidationResult -----------------------------------------------------------------------

const ValidationResult& result(PyObject* self) { return unbox<ValidationResult>(self); }

PyObject* result_is_valid(PyObject* self, void*) {
  return guarded([&] { return to_py_bool(result(self).is_valid()); });
}
PyObject* result_errors(PyObject* self, void*) {
  return guarded([&] { return to_py_list(result(self).errors()); });
}
PyObject* result_syntax_errors(PyObject* self, void*) {
  return guarded([&] { return to_py_list(result(self).syntax_errors()); });
}
PyObject* result_semantic_errors(PyObject* self, void*) {
  return guarded([&] { return to_py_list(result(self).semantic_errors()); });
}
PyObject* result_warnings(PyObject* self, void*) {
  return guarded([&] { return to_py_list(result(self).warnings()); });
}
PyObject* result_fixed_query(PyObject* self, void*) {
  return guarded([&] { return to_py_optional_str(result(self).fixed_query); });
}
PyObject* result_diagnostics(PyObject* self, void*) {
  return guarded([&]() -> PyObject* {
    const auto& diagnostics = result(self).diagnostics;
    PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(diagnostics.size())));
    if (!list) return nullptr;
    for (std::size_t i = 0; i < diagnostics.size(); ++i) {
      PyObject* item = boxed_new(diagnostic_type(), diagnostics[i]);
      if (item == nullptr) return nullptr;
      PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item);
    }
    return list.release();
  });
}

PyObject* result_to_dict_impl(PyObject* self) {
  PyRef dict = PyRef::steal(PyDict_New());
  if (!dict) return nullptr;
  PyObject* d = dict.get();
  if (!dict_set(d, "is_valid", result_is_valid(self, nullptr)) ||
      !dict_set(d, "errors", result_errors(self, nullptr)) ||
      !dict_set(d, "syntax_errors", result_syntax_errors(self, nullptr)) ||
      !dict_set(d, "semantic_errors", result_semantic_errors(self, nullptr)) ||
      !dict_set(d, "warnings", result_warnings(self, nullptr)) ||
      !dict_set(d, "fixed_query", result_fixed_query(self, nullptr))) {
    return nullptr;
  }
  PyRef diagnostics = PyRef::steal(result_diagnostics(self, nullptr));
  if (!diagnostics) return nullptr;
  const Py_ssize_t count = PyList_GET_SIZE(diagnostics.get());
  PyRef dicts = PyRef::steal(PyList_New(count));
  if (!dicts) return nullptr;
  for (Py_ssize_t i = 0; i < count; ++i) {
    PyObject* item = diagnostic_dict(PyList_GET_ITEM(diagnostics.get(), i));
    if (item == nullptr) return nullptr;
    PyList_SET_ITEM(dicts.get(), i, item);
  }
  if (!dict_set(d, "diagnostics", dicts.release())) return nullptr;
  return dict.release();
}

PyObject* result_to_dict(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static const Signature sig{"ValidationResult.to_dict()", {}, 0};
    if (!parse_args(sig, args, nargs, kwnames, nullptr)) return nullptr;
    return result_to_dict_impl(self);
  });
}

PyObject* result_to_json(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static const Signature sig{"ValidationResult.to_json()", {}, 0};
    if (!parse_args(sig, args, nargs, kwnames, nullptr)) return nullptr;
    return to_py_str(to_json(result(self)));
  });
}

int result_bool(PyObject* self) {
  return guarded_int([&] { return result(self).is_valid() ? 1 : 0; });
}

Py_ssize_t result_len(PyObject* self) {
  const ValidationResult& r = result(self);
  return static_cast<Py_ssize_t>(std::count_if(
      r.diagnostics.begin(), r.diagnostics.end(),
      [](const ValidationDiagnostic& d) { return d.severity == Severity::Error; }));
}

PyObject* result_repr(PyObject* self) {
  return guarded([&] {
    const ValidationResult& r = result(self);
    std::string out = "ValidationResult(is_valid=";
    out += repr_flag(r.is_valid());
    out += ", errors=";
    out += repr_list(r.errors());
    out += ')';
    return to_py_str(out);
  });
}

PyGetSetDef kResultGetSet[] = {
    {"is_valid", result_is_valid, nullptr, nullptr, nullptr},
    {"errors", result_errors, nullptr, "All errors (syntax + semantic) combined.", nullptr},
    {"syntax_errors", result_syntax_errors, nullptr, "Parse/syntax errors only.", nullptr},
    {"semantic_errors", result_semantic_errors, nullptr, "Schema-level semantic errors only.",
     nullptr},
    {"warnings", result_warnings, nullptr,
     "Advisory warnings (not errors \u2014 query still runs, but may be slow or incorrect).",
     nullptr},
    {"fixed_query", result_fixed_query, nullptr,
     "Auto-corrected query when all errors are fixable, or None.", nullptr},
    {"diagnostics", result_diagnostics, nullptr,
     "Structured diagnostics with error codes, suggestions, and positions.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef kResultMethods[] = {
    {"to_dict", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(result_to_dict)),
     METH_FASTCALL | METH_KEYWORDS,
     "to_dict($self)\n--\n\nReturn the result as a plain Python dict."},
    {"to_json", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(result_to_json)),
     METH_FASTCALL | METH_KEYWORDS,
     "to_json($self)\n--\n\nReturn the result as a compact JSON string."},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot kResultSlots[] = {
    {Py_tp_doc, const_cast<char*>("")},
    {Py_tp_dealloc, reinterpret_cast<void*>(boxed_dealloc<ValidationResult>)},
    {Py_tp_repr, reinterpret_cast<void*>(result_repr)},
    {Py_tp_getset, kResultGetSet},
    {Py_tp_methods, kResultMethods},
    {Py_nb_bool, reinterpret_cast<void*>(result_bool)},
    {Py_sq_length, reinterpret_cast<void*>(result_len)},
    {0, nullptr},
};

PyType_Spec kResultSpec = {
    "ValidationResult",
    sizeof(Boxed<ValidationResult>),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    kResultSlots,
};

// ---- QueryWarden ----------------------------------------------------------------------------

const QueryWarden& warden(PyObject* self) { return unbox<QueryWarden>(self); }

PyObject* warden_new_impl(PyTypeObject* type, const Schema& schema) {
  auto* owned = new QueryWarden(schema);
  PyObject* self = type->tp_alloc(type, 0);
  if (self == nullptr) {
    delete owned;
    return nullptr;
  }
  reinterpret_cast<Boxed<QueryWarden>*>(self)->value = owned;
  return self;
}

PyObject* warden_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    static const Signature sig{"QueryWarden.__new__()", {"schema"}, 1};
    PyObject* values[1];
    if (!parse_args(sig, args, kwargs, values)) return nullptr;
    PyTypeObject* schema_class = schema_type();
    if (schema_class == nullptr) {
      raise_internal_error("the Schema class is not registered");
      return nullptr;
    }
    if (!arg_instance(values[0], schema_class, "schema")) return nullptr;
    return warden_new_impl(type, unbox<Schema>(values[0]));
  });
}

PyObject* warden_schema(PyObject* self, void*) {
  return guarded([&]() -> PyObject* {
    PyTypeObject* schema_class = schema_type();
    if (schema_class == nullptr) {
      raise_internal_error("the Schema class is not registered");
      return nullptr;
    }
    return boxed_new(schema_class, Schema(warden(self).schema()));
  });
}

PyObject* validate_impl(const QueryWarden& validator, std::string_view query) {
  return boxed_new(result_type(), validator.validate(query));
}

PyObject* warden_validate(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                          PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static const Signature sig{"QueryWarden.validate()", {"query"}, 1};
    PyObject* values[1];
    if (!parse_args(sig, args, nargs, kwnames, values)) return nullptr;
    const std::optional<std::string_view> query = arg_str(values[0], "query");
    if (!query) return nullptr;
    return validate_impl(warden(self), *query);
  });
}

// True while the interpreter shuts down. Read without the interpreter lock, as the
// interpreter itself does before handing the lock back to a thread.
bool interpreter_finalizing() {
#if PY_VERSION_HEX >= 0x030D0000
  return Py_IsFinalizing() != 0;
#else
  return _Py_IsFinalizing() != 0;
#endif
}

// The interpreter lock is released and taken back here, outside any exception barrier: on
// interpreters before 3.14, a thread that asks for the lock while the interpreter finalizes is
// ended by a forced unwind, which must pass through this frame rather than be caught (a caught
// forced unwind aborts the process). A thread that sees finalization already under way parks
// instead, as later interpreters do, and the process exits around it.
PyObject* warden_validate_batch(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames) {
  std::optional<std::vector<std::string>> queries;
  PyObject* ready = guarded([&]() -> PyObject* {
    static const Signature sig{"QueryWarden.validate_batch()", {"queries"}, 1};
    PyObject* values[1];
    if (!parse_args(sig, args, nargs, kwnames, values)) return nullptr;
    queries = arg_str_sequence(values[0], "queries");
    if (!queries) return nullptr;
    Py_RETURN_NONE;
  });
  if (ready == nullptr) return nullptr;
  Py_DECREF(ready);

  std::optional<Result<std::vector<ValidationResult>, BatchFailure>> outcome;
  {
    PyThreadState* state = PyEval_SaveThread();
    outcome.emplace(validate_all(warden(self), *queries));
    if (interpreter_finalizing()) {
      for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    }
    PyEval_RestoreThread(state);
  }

  return guarded([&]() -> PyObject* {
    queries.reset();
    if (!*outcome) {
      const BatchFailure& failure = outcome->error();
      if (failure.out_of_memory) return PyErr_NoMemory();
      raise_internal_error(failure.message.c_str());
      return nullptr;
    }
    std::vector<ValidationResult>& results = **outcome;
    PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(results.size())));
    if (!list) return nullptr;
    for (std::size_t i = 0; i < results.size(); ++i) {
      PyObject* item = boxed_new(result_type(), std::move(results[i]));
      if (item == nullptr) return nullptr;
      PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item);
    }
    return list.release();
  });
}

PyObject* warden_repr(PyObject*) {
  return guarded([] { return to_py_str("QueryWarden()"); });
}

PyGetSetDef kWardenGetSet[] = {
    {"schema", warden_schema, nullptr, "The schema this validator was constructed with.",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef kWardenMethods[] = {
    {"validate", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(warden_validate)),
     METH_FASTCALL | METH_KEYWORDS, "validate($self, query)\n--\n\n"},
    {"validate_batch",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(warden_validate_batch)),
     METH_FASTCALL | METH_KEYWORDS,
     "validate_batch($self, queries)\n--\n\n"
     "Validate multiple queries at once and return one ``ValidationResult`` per query, in\n"
     "the order of ``queries``.\n\n"
     "The queries are validated in parallel on a thread pool shared by the process. The\n"
     "interpreter lock is released for the duration of the batch, so other Python threads\n"
     "(an event loop, for example) keep running meanwhile."},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot kWardenSlots[] = {
    {Py_tp_doc, const_cast<char*>("QueryWarden(schema)\n--\n\n")},
    {Py_tp_new, reinterpret_cast<void*>(warden_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(boxed_dealloc<QueryWarden>)},
    {Py_tp_repr, reinterpret_cast<void*>(warden_repr)},
    {Py_tp_getset, kWardenGetSet},
    {Py_tp_methods, kWardenMethods},
    {0, nullptr},
};

PyType_Spec kWardenSpec = {
    "QueryWarden",
    sizeof(Boxed<QueryWarden>),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE,
    kWardenSlots,
};

bool add_type(PyObject* module, const char* name, PyObject** slot, PyType_Spec* spec) {
  PyTypeObject* type = create_type_once(slot, spec);
  if (type == nullptr) return false;
  return PyModule_AddObjectRef(module, name, reinterpret_cast<PyObject*>(type)) == 0;
}

}  // namespace

bool register_validator(PyObject* module) {
  return add_type(module, "QueryWarden", &g_warden_type, &kWardenSpec) &&
         add_type(module, "ValidationResult", &g_result_type, &kResultSpec) &&
         add_type(module, "ValidationDiagnostic", &g_diagnostic_type, &kDiagnosticSpec);
}

}  // namespace querywarden::py
