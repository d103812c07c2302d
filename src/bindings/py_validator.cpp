// The validator classes: QueryWarden (its options, validate, validate_batch, validate_columns),
// ValidationResult and ValidationDiagnostic, and their pickled forms. Result objects hold the
// core record (its spans turned into code point offsets) and build Python values only when an
// attribute is read, so a validation costs one small allocation on the Python side.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "bindings/py_common.hpp"
#include "bindings/registry.hpp"
#include "parser/ast.hpp"
#include "diagnostics_help.hpp"
#include "runtime/batch.hpp"
#include "schema/schema.hpp"
#include "validator/result_fields.hpp"
#include "validator/validator.hpp"

namespace querywarden::py {
namespace {

// The three classes, each set once by add_type through create_type_once. They are nullptr until
// register_validator has run, so result_type() and diagnostic_type() only give a class after
// registration.
PyObject* g_warden_type = nullptr;
PyObject* g_result_type = nullptr;
PyObject* g_diagnostic_type = nullptr;
// Each class's _from_state, for pickles.
PyObject* g_warden_restore = nullptr;
// Set by add_type through create_restore_once. Each class's __reduce__ names its own one of these
// as the callable a pickle calls with the state.
PyObject* g_result_restore = nullptr;
PyObject* g_diagnostic_restore = nullptr;

// Casts of the globals for boxed_new, which takes its class as a PyTypeObject.
PyTypeObject* result_type() { return reinterpret_cast<PyTypeObject*>(g_result_type); }
PyTypeObject* diagnostic_type() { return reinterpret_cast<PyTypeObject*>(g_diagnostic_type); }

// PyBool_FromLong returns a new reference to True or False, so the caller owns the result, as with
// the other builders here.
PyObject* to_py_bool(bool flag) { return PyBool_FromLong(flag ? 1 : 0); }

// Sets `key` in `dict` to `value` (a new reference, or nullptr with an error pending).
bool dict_set(PyObject* dict, const char* key, PyObject* value) {
  // The value is taken over even when the insertion fails, so callers can pass a freshly built
  // object inline. A nullptr from a failed builder makes this return false, with that builder's
  // error still pending.
  PyRef owned = PyRef::steal(value);
  return owned && PyDict_SetItemString(dict, key, owned.get()) == 0;
}

// The records' dict forms: the fields the core describes (result_fields.hpp), in their order,
// each key once, a value missing as None.
PyObject* diagnostic_dict(const ValidationDiagnostic& d);

// Converts one field by its alternative: no value to None, a bool, a count to int, text to str, a
// list of texts to a list, and a run of diagnostics to a list of their dicts. Each branch returns
// a new reference, or nullptr with an error set.
PyObject* field_object(const FieldValue& value) {
  return std::visit(
      ast::Overloaded{
          [](std::monostate) -> PyObject* { Py_RETURN_NONE; },
          [](bool flag) { return to_py_bool(flag); },
          [](std::size_t count) { return PyLong_FromSize_t(count); },
          [](std::string_view text) { return to_py_str(text); },
          [](const std::vector<std::string>& texts) { return to_py_list(texts); },
          [](std::span<const ValidationDiagnostic> diagnostics) -> PyObject* {
            // The list is made at full size and each slot is filled by PyList_SET_ITEM, which
            // takes over the item. On an early return the unfilled slots are still NULL, and a
            // list's deallocation skips those.
            PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(diagnostics.size())));
            if (!list) return nullptr;
            for (std::size_t i = 0; i < diagnostics.size(); ++i) {
              // Recurses through diagnostic_dict, so nested diagnostics come out in the same shape
              // as ValidationDiagnostic.to_dict() gives.
              PyObject* item = diagnostic_dict(diagnostics[i]);
              if (item == nullptr) return nullptr;
              PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item);
            }
            return list.release();
          },
      },
      value);
}

// Walks `fields` in order and inserts each name with its converted value. Dicts keep insertion
// order, so the keys follow the field table's order. Stops at the first failing conversion or
// insertion and returns nullptr with that error set.
template <class Record>
PyObject* fields_dict(const Record& record, std::span<const Field<Record>> fields) {
  PyRef dict = PyRef::steal(PyDict_New());
  if (!dict) return nullptr;
  for (const Field<Record>& field : fields) {
    PyRef key = PyRef::steal(to_py_str(field.name));
    PyRef value = PyRef::steal(field_object(field.value(record)));
    if (!key || !value || PyDict_SetItem(dict.get(), key.get(), value.get()) < 0) return nullptr;
  }
  return dict.release();
}

// Defined after field_object, which reaches it through the declaration above when a record holds
// diagnostics.
PyObject* diagnostic_dict(const ValidationDiagnostic& d) {
  return fields_dict(d, diagnostic_fields());
}

// ---- ValidationDiagnostic -------------------------------------------------------------------

const ValidationDiagnostic& diag(PyObject* self) { return unbox<ValidationDiagnostic>(self); }

// `field` points to one of Suggestion's three strings, so one helper serves all three suggestion
// attributes. Gives None when the diagnostic has no suggestion.
PyObject* optional_suggestion_text(PyObject* self, std::string Suggestion::*field) {
  const auto& suggestion = diag(self).suggestion;
  if (!suggestion) Py_RETURN_NONE;
  return to_py_str((*suggestion).*field);
}

// Works like optional_suggestion_text, for Position's line or col member. Gives None when the
// diagnostic has no position, which per the attribute docs is the case outside parse errors.
PyObject* optional_position(PyObject* self, std::size_t Position::*field) {
  const auto& position = diag(self).position;
  if (!position) Py_RETURN_NONE;
  return PyLong_FromSize_t((*position).*field);
}

// Each getter builds a new Python value from the boxed record on every read; nothing is cached on
// the object.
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
// A role's name as `subject` shows it.
std::string_view role_name(NameRole role) {
  // Every NameRole has a case here. The return after the switch gives an empty name for a value
  // outside the enum.
  switch (role) {
    case NameRole::Label:
      return "label";
    case NameRole::RelType:
      return "rel_type";
    case NameRole::PropertyKey:
      return "property_key";
    case NameRole::Variable:
      return "variable";
    case NameRole::Function:
      return "function";
  }
  return {};
}

// The role named `name` by role_name, or nullopt.
std::optional<NameRole> find_role(std::string_view name) {
  // Searches the same five roles that role_name covers, so read_subject can turn a pickled role
  // name back into its role. A role added to only one of the two lists could not be read back from
  // a pickle.
  for (NameRole role : {NameRole::Label, NameRole::RelType, NameRole::PropertyKey,
                        NameRole::Variable, NameRole::Function}) {
    if (role_name(role) == name) return role;
  }
  return std::nullopt;
}

// `text` as a str, or None when it is empty.
PyObject* text_or_none(std::string_view text) {
  // An empty string and a missing value are shown alike. So a subject name of "" is written as
  // None, and read_subject turns None back into "".
  if (text.empty()) Py_RETURN_NONE;
  return to_py_str(text);
}

// (role, name, variable): the role's name or None, then the name and the variable or None.
PyObject* subject_tuple(const Subject& subject) {
  // Py_NewRef gives None its own reference because the N format below takes over each of its three
  // objects. If building the role fails, nothing else has been made yet.
  PyObject* role = subject.role ? to_py_str(role_name(*subject.role)) : Py_NewRef(Py_None);
  if (role == nullptr) return nullptr;
  // Example: a Label subject with name Person and no variable gives ('label', 'Person', None).
  return Py_BuildValue("(NNN)", role, text_or_none(subject.name), text_or_none(subject.variable));
}

PyObject* diag_subject(PyObject* self, void*) {
  return guarded([&] { return subject_tuple(diag(self).subject); });
}

PyObject* diag_spans(PyObject* self, void*) {
  return guarded([&]() -> PyObject* {
    const std::vector<SourceSpan>& spans = diag(self).spans;
    PyRef tuple = PyRef::steal(PyTuple_New(static_cast<Py_ssize_t>(spans.size())));
    if (!tuple) return nullptr;
    for (std::size_t i = 0; i < spans.size(); ++i) {
      // Each span becomes an unsigned (begin, end) pair. For a result made by result_object these
      // are already code point offsets, so query[begin:end] in Python slices the text the span
      // covers.
      PyObject* pair = Py_BuildValue("(II)", spans[i].begin, spans[i].end);
      if (pair == nullptr) return nullptr;
      PyTuple_SET_ITEM(tuple.get(), static_cast<Py_ssize_t>(i), pair);
    }
    return tuple.release();
  });
}

PyObject* diag_to_dict(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                       PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    // The parameter list is empty, so parse_args rejects any argument given.
    static const Signature sig{"ValidationDiagnostic.to_dict()", {}, 0};
    if (!parse_args(sig, args, nargs, kwnames, nullptr)) return nullptr;
    return diagnostic_dict(diag(self));
  });
}

// Shows only the code, the severity, the message and, when there is one, the suggestion's
// replacement. The message is inserted as it is, without escaping its quotes.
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

// The pickled state of a diagnostic: (code, message, suggestion, position, spans, subject),
// with suggestion None or (original, replacement, description), position None or (line, col),
// spans a tuple of (start, end) and subject as the attribute gives it. The severity follows
// from the code.
PyObject* diagnostic_state(const ValidationDiagnostic& d) {
  // Stays None unless the diagnostic has a suggestion. The O format below adds its own reference,
  // so the tuple keeps the value after this PyRef lets go.
  PyRef suggestion = PyRef::borrow(Py_None);
  if (d.suggestion) {
    suggestion = PyRef::steal(Py_BuildValue("(NNN)", to_py_str(d.suggestion->original),
                                            to_py_str(d.suggestion->replacement),
                                            to_py_str(d.suggestion->description)));
    if (!suggestion) return nullptr;
  }
  PyRef position = PyRef::borrow(Py_None);
  if (d.position) {
    // Written with the n format (Py_ssize_t), which is why read_diagnostic bounds line and col by
    // Py_ssize_t's maximum.
    position = PyRef::steal(Py_BuildValue("(nn)", static_cast<Py_ssize_t>(d.position->line),
                                          static_cast<Py_ssize_t>(d.position->col)));
    if (!position) return nullptr;
  }
  // Spans are written as II (unsigned int) pairs, which matches the uint32 bound that
  // read_diagnostic applies to each offset.
  PyRef spans = PyRef::steal(PyTuple_New(static_cast<Py_ssize_t>(d.spans.size())));
  if (!spans) return nullptr;
  for (std::size_t i = 0; i < d.spans.size(); ++i) {
    PyObject* pair = Py_BuildValue("(II)", d.spans[i].begin, d.spans[i].end);
    if (pair == nullptr) return nullptr;
    PyTuple_SET_ITEM(spans.get(), static_cast<Py_ssize_t>(i), pair);
  }
  // O is used for the three values held by PyRef and N for the code, message and subject, which
  // are new objects. The severity is left out because code_severity recovers it when the state is
  // read.
  return Py_BuildValue("(NNOOON)", to_py_str(code_text(d.code)), to_py_str(d.message),
                       suggestion.get(), position.get(), spans.get(), subject_tuple(d.subject));
}

// Reading a pickled state back. Each reader returns false with TypeError set when the value
// does not have the shape the state's writer gives it.
bool bad_state(const char* what) {
  // Always returns false, so readers can write `return bad_state(...)` or chain it in a condition.
  // The message names only the class, e.g. "invalid ValidationDiagnostic state".
  PyErr_Format(PyExc_TypeError, "invalid %s state", what);
  return false;
}

// The items of a tuple of `size` items (any size when `size` is negative).
bool read_tuple(PyObject* value, Py_ssize_t size, const char* what) {
  // A value that is not a tuple, or a tuple of the wrong length, sets TypeError through bad_state.
  // For example, read_tuple(x, 2, ...) accepts (1, 2) but rejects (1, 2, 3) and the list [1, 2].
  return (PyTuple_Check(value) && (size < 0 || PyTuple_GET_SIZE(value) == size)) ||
         bad_state(what);
}

// A non-str is a shape error (TypeError). A str that UTF-8 cannot encode, such as one with a lone
// surrogate, instead leaves the encoding error raised by PyUnicode_AsUTF8AndSize.
bool read_text(PyObject* value, std::string& out, const char* what) {
  if (!PyUnicode_Check(value)) return bad_state(what);
  Py_ssize_t size = 0;
  const char* text = PyUnicode_AsUTF8AndSize(value, &size);
  if (text == nullptr) return false;
  out.assign(text, static_cast<std::size_t>(size));
  return true;
}

bool read_optional_text(PyObject* value, std::optional<std::string>& out, const char* what) {
  if (value == Py_None) {
    out.reset();
    return true;
  }
  // Reads straight into a string newly emplaced in the optional; None resets the optional instead.
  return read_text(value, out.emplace(), what);
}

// Accepts only int objects from 0 to `limit`. A negative or too-wide value makes
// PyLong_AsUnsignedLongLong raise OverflowError, which is cleared and replaced by the state's
// TypeError; a value above `limit` gets the same TypeError.
bool read_count(PyObject* value, std::uint64_t limit, std::uint64_t& out, const char* what) {
  if (!PyLong_Check(value)) return bad_state(what);
  const unsigned long long number = PyLong_AsUnsignedLongLong(value);
  // All ones is also a valid result (the largest unsigned long long), so PyErr_Occurred is what
  // tells a real failure apart from that value.
  if (number == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
    PyErr_Clear();
    return bad_state(what);
  }
  if (number > limit) return bad_state(what);
  out = number;
  return true;
}

// A subject as subject_tuple writes it.
bool read_subject(PyObject* value, Subject& out, const char* what) {
  // All three items are read before `out` changes. An unknown role name fails after that point.
  if (!read_tuple(value, 3, what)) return false;
  std::optional<std::string> role;
  std::optional<std::string> name;
  std::optional<std::string> variable;
  if (!read_optional_text(PyTuple_GET_ITEM(value, 0), role, what) ||
      !read_optional_text(PyTuple_GET_ITEM(value, 1), name, what) ||
      !read_optional_text(PyTuple_GET_ITEM(value, 2), variable, what)) {
    return false;
  }
  // A role name that find_role does not know fails the read rather than being dropped.
  if (role) {
    out.role = find_role(*role);
    if (!out.role) return bad_state(what);
  }
  // A None name or variable becomes the empty string, which is the form text_or_none writes as
  // None.
  out.name = name.value_or("");
  out.variable = variable.value_or("");
  return true;
}

// A state of five items (written before diagnostics had subjects) reads with no subject.
bool read_diagnostic(PyObject* state, ValidationDiagnostic& d) {
  // The items are 0 code, 1 message, 2 suggestion, 3 position, 4 spans and, only in six-item
  // states, 5 subject.
  constexpr const char* kWhat = "ValidationDiagnostic";
  if (!read_tuple(state, -1, kWhat)) return false;
  const Py_ssize_t size = PyTuple_GET_SIZE(state);
  if (size != 5 && size != 6) return bad_state(kWhat);
  // With five items, `d.subject` keeps its default value.
  if (size == 6 && !read_subject(PyTuple_GET_ITEM(state, 5), d.subject, kWhat)) return false;
  std::string code;
  if (!read_text(PyTuple_GET_ITEM(state, 0), code, kWhat)) return false;
  // The code text must name a code of the table. The severity is never read from the state; it is
  // derived from the code, so a pickle cannot pair a code with a different severity.
  const std::optional<DiagnosticCode> found = find_code(code);
  if (!found) return bad_state(kWhat);
  d.code = *found;
  d.severity = code_severity(*found);
  if (!read_text(PyTuple_GET_ITEM(state, 1), d.message, kWhat)) return false;
  PyObject* suggestion = PyTuple_GET_ITEM(state, 2);
  if (suggestion != Py_None) {
    if (!read_tuple(suggestion, 3, kWhat)) return false;
    Suggestion& s = d.suggestion.emplace();
    if (!read_text(PyTuple_GET_ITEM(suggestion, 0), s.original, kWhat) ||
        !read_text(PyTuple_GET_ITEM(suggestion, 1), s.replacement, kWhat) ||
        !read_text(PyTuple_GET_ITEM(suggestion, 2), s.description, kWhat)) {
      return false;
    }
  }
  PyObject* position = PyTuple_GET_ITEM(state, 3);
  if (position != Py_None) {
    std::uint64_t line = 0;
    std::uint64_t col = 0;
    // Position was written with n, so any value up to Py_ssize_t's maximum is accepted.
    constexpr std::uint64_t kMax = std::numeric_limits<Py_ssize_t>::max();
    if (!read_tuple(position, 2, kWhat) ||
        !read_count(PyTuple_GET_ITEM(position, 0), kMax, line, kWhat) ||
        !read_count(PyTuple_GET_ITEM(position, 1), kMax, col, kWhat)) {
      return false;
    }
    d.position = Position{static_cast<std::size_t>(line), static_cast<std::size_t>(col)};
  }
  PyObject* spans = PyTuple_GET_ITEM(state, 4);
  if (!read_tuple(spans, -1, kWhat)) return false;
  for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(spans); ++i) {
    PyObject* pair = PyTuple_GET_ITEM(spans, i);
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    // SourceSpan stores uint32 offsets, so larger values are rejected here rather than cut by the
    // casts below.
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
    if (!read_tuple(pair, 2, kWhat) || !read_count(PyTuple_GET_ITEM(pair, 0), kMax, begin, kWhat) ||
        !read_count(PyTuple_GET_ITEM(pair, 1), kMax, end, kWhat)) {
      return false;
    }
    // A span must not run backwards. For example, (5, 3) fails, while (4, 4), an empty span, is
    // accepted.
    if (begin > end) return bad_state(kWhat);
    d.spans.push_back(
        SourceSpan{static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(end)});
  }
  return true;
}

PyObject* diag_reduce(PyObject* self, PyObject*) {
  return guarded([&] {
    // The arguments are a one-item tuple holding the state, which matches _from_state's single
    // `state` parameter.
    return reduce_to(g_diagnostic_restore, Py_BuildValue("(N)", diagnostic_state(diag(self))));
  });
}

PyObject* diag_from_state(PyObject* cls, PyObject* const* args, Py_ssize_t nargs,
                          PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static const Signature sig{"ValidationDiagnostic._from_state()", {"state"}, 1};
    PyObject* values[1];
    if (!parse_args(sig, args, nargs, kwnames, values)) return nullptr;
    ValidationDiagnostic d;
    if (!read_diagnostic(values[0], d)) return nullptr;
    // The object is boxed as `cls`, the class _from_state was called on, rather than as the
    // registered class.
    return boxed_new(reinterpret_cast<PyTypeObject*>(cls), std::move(d));
  });
}

// ValidationDiagnostic.codes(): one dict per code of the table, in table order.
PyObject* diag_codes(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static const Signature sig{"ValidationDiagnostic.codes()", {}, 0};
    if (!parse_args(sig, args, nargs, kwnames, nullptr)) return nullptr;
    // kDiagnosticInfo and kDiagnosticHelp are both indexed by i, so the help table must list its
    // entries in the info table's order, with kDiagnosticCount entries in each table.
    PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(kDiagnosticCount)));
    if (!list) return nullptr;
    for (std::size_t i = 0; i < kDiagnosticCount; ++i) {
      const DiagnosticInfo& info = kDiagnosticInfo[i];
      const DiagnosticHelp& help = kDiagnosticHelp[i];
      PyRef dict = PyRef::steal(PyDict_New());
      if (!dict) return nullptr;
      PyObject* d = dict.get();
      // dict_set takes over each new str. A failing builder or insertion returns here, and the
      // PyRefs let go of the dict and the list.
      if (!dict_set(d, "code", to_py_str(info.code)) ||
          !dict_set(d, "code_name", to_py_str(info.name)) ||
          !dict_set(d, "severity", to_py_str(severity_text(info.severity))) ||
          !dict_set(d, "summary", to_py_str(help.summary)) ||
          !dict_set(d, "example", to_py_str(help.example)) ||
          !dict_set(d, "fix", to_py_str(help.fix))) {
        return nullptr;
      }
      // release hands the dict's own reference to the list slot.
      PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), dict.release());
    }
    return list.release();
  });
}

// No entry has a setter, so every attribute is read-only from Python.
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
    {"subject", diag_subject, nullptr,
     "What the diagnostic concerns, as (role, name, variable): role is \"label\",\n"
     "\"rel_type\", \"property_key\", \"variable\" or \"function\", or None for a finding\n"
     "about the query's shape; name is the name the finding is about as the query spells it\n"
     "(without backticks), or None; variable is the variable the finding also concerns (the\n"
     "one a property is read through; for E403, the relationship's), or None.",
     nullptr},
    {"spans", diag_spans, nullptr,
     "The parts of the query the diagnostic concerns, as a tuple of (start, end) character\n"
     "offsets: query[start:end] is the unknown name, the relationship, the variable; for a\n"
     "syntax error, the character at the failure position (empty at the end of the query).",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// to_dict, _from_state and codes use FASTCALL arguments and are cast through a plain function
// pointer to PyCFunction. METH_CLASS passes the class to _from_state; METH_STATIC passes no object
// to codes.
PyMethodDef kDiagnosticMethods[] = {
    {"to_dict", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(diag_to_dict)),
     METH_FASTCALL | METH_KEYWORDS, "to_dict($self)\n--\n\n"},
    {"__reduce__", diag_reduce, METH_NOARGS, nullptr},
    {"_from_state", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(diag_from_state)),
     METH_FASTCALL | METH_KEYWORDS | METH_CLASS,
     "_from_state($cls, state)\n--\n\nThe diagnostic a pickle holds (see __reduce__)."},
    {"codes", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(diag_codes)),
     METH_FASTCALL | METH_KEYWORDS | METH_STATIC,
     "codes()\n--\n\n"
     "The table of diagnostic codes, in its order: one dict per code with its code (\"E201\"),\n"
     "code_name, severity (\"error\" or \"warning\"), and its explanation: summary (what it\n"
     "means), example (a query that draws it from the bundled example schema) and fix (how to\n"
     "remove it)."},
    {nullptr, nullptr, 0, nullptr},
};

// The dealloc slot is boxed_dealloc for the same record type that kDiagnosticSpec sizes its
// objects by.
PyType_Slot kDiagnosticSlots[] = {
    {Py_tp_doc, const_cast<char*>("")},
    {Py_tp_dealloc, reinterpret_cast<void*>(boxed_dealloc<ValidationDiagnostic>)},
    {Py_tp_repr, reinterpret_cast<void*>(diag_repr)},
    {Py_tp_getset, kDiagnosticGetSet},
    {Py_tp_methods, kDiagnosticMethods},
    {0, nullptr},
};

// Calling the class cannot make an instance. Objects come only from boxed_new, in
// result_diagnostics and _from_state. The class has no BASETYPE flag, so it cannot be subclassed.
PyType_Spec kDiagnosticSpec = {
    "ValidationDiagnostic",
    sizeof(Boxed<ValidationDiagnostic>),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    kDiagnosticSlots,
};

// ---- ValidationResult -----------------------------------------------------------------------

// The core counts bytes; Python's str counts code points. Turns the spans of `result`'s
// diagnostics, byte offsets into `query`, into code point offsets: a byte inside a character
// counts as that character's start, an offset past the end as the end.
void spans_to_code_points(std::string_view query, ValidationResult& result) {
  // In a query of plain ASCII each character is one byte, so byte offsets already are code point
  // offsets and nothing changes.
  const bool ascii = std::all_of(query.begin(), query.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) return;
  // characters[b]: the number of characters before byte b.
  std::vector<std::uint32_t> characters(query.size() + 1);
  std::uint32_t count = 0;
  // A UTF-8 continuation byte (10xxxxxx) belongs to the character that starts before it, so it
  // maps to count - 1. Example: in "é=1", é takes two bytes, so the table is 0, 0, 1, 2 plus 3 at
  // the end. Byte span (2, 4) becomes (1, 3), and byte 1, inside é, maps to character 0.
  for (std::size_t b = 0; b < query.size(); ++b) {
    const bool continuation = (static_cast<unsigned char>(query[b]) & 0xC0) == 0x80;
    characters[b] = continuation && count > 0 ? count - 1 : count;
    if (!continuation) ++count;
  }
  // The slot one past the last byte lets an offset equal to the query's length (a span at the end
  // of the query) map to the character count.
  characters[query.size()] = count;
  for (ValidationDiagnostic& d : result.diagnostics) {
    for (SourceSpan& span : d.spans) {
      // Offsets past the end are clamped to the query's length before the lookup, so they land on
      // the character count.
      span.begin = characters[std::min<std::size_t>(span.begin, query.size())];
      span.end = characters[std::min<std::size_t>(span.end, query.size())];
    }
  }
}

// A new ValidationResult object for the core's result of validating `query`. This is the one
// place a core result becomes a Python object: the object holds its spans as code point
// offsets (spans_to_code_points), which the `spans` attribute and the pickled state show as
// they are.
PyObject* result_object(std::string_view query, ValidationResult&& core) {
  // The spans are converted before boxing, so the boxed record, its spans attribute and its
  // pickled state all carry code point offsets.
  spans_to_code_points(query, core);
  return boxed_new(result_type(), std::move(core));
}

const ValidationResult& result(PyObject* self) { return unbox<ValidationResult>(self); }

PyObject* result_is_valid(PyObject* self, void*) {
  return guarded([&] { return to_py_bool(result(self).is_valid()); });
}
// errors, syntax_errors, semantic_errors and warnings each build a new list from the core's
// accessor on every read.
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
// Each read builds new ValidationDiagnostic objects from the record's diagnostics, so two reads
// give distinct objects.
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

PyObject* result_to_dict(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static const Signature sig{"ValidationResult.to_dict()", {}, 0};
    if (!parse_args(sig, args, nargs, kwnames, nullptr)) return nullptr;
    // The keys and their order come from result_fields(); any nested diagnostics become dicts
    // through field_object.
    return fields_dict(result(self), result_fields());
  });
}

PyObject* result_to_json(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static const Signature sig{"ValidationResult.to_json()", {}, 0};
    if (!parse_args(sig, args, nargs, kwnames, nullptr)) return nullptr;
    // The text comes from the core's to_json, run on the boxed record.
    return to_py_str(to_json(result(self)));
  });
}

int result_bool(PyObject* self) {
  // bool(result) follows is_valid alone and does not depend on len().
  return guarded_int([&] { return result(self).is_valid() ? 1 : 0; });
}

// len() counts only diagnostics of error severity and leaves warnings out. For example, two errors
// and one warning give 2.
Py_ssize_t result_len(PyObject* self) {
  const ValidationResult& r = result(self);
  return static_cast<Py_ssize_t>(std::count_if(
      r.diagnostics.begin(), r.diagnostics.end(),
      [](const ValidationDiagnostic& d) { return d.severity == Severity::Error; }));
}

// Shows only is_valid and the errors list, not the warnings or the diagnostics.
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

// The pickled state of a result: (diagnostic states, fixed_query).
PyObject* result_state(const ValidationResult& r) {
  // Each item is the same tuple a ValidationDiagnostic pickles as, so read_diagnostic reads both
  // kinds of state.
  PyRef diagnostics = PyRef::steal(PyTuple_New(static_cast<Py_ssize_t>(r.diagnostics.size())));
  if (!diagnostics) return nullptr;
  for (std::size_t i = 0; i < r.diagnostics.size(); ++i) {
    PyObject* item = diagnostic_state(r.diagnostics[i]);
    if (item == nullptr) return nullptr;
    PyTuple_SET_ITEM(diagnostics.get(), static_cast<Py_ssize_t>(i), item);
  }
  // O gives the tuple held by the PyRef a new reference; N takes over the new fixed_query value.
  return Py_BuildValue("(ON)", diagnostics.get(), to_py_optional_str(r.fixed_query));
}

PyObject* result_reduce(PyObject* self, PyObject*) {
  return guarded([&] {
    return reduce_to(g_result_restore, Py_BuildValue("(N)", result_state(result(self))));
  });
}

PyObject* result_from_state(PyObject* cls, PyObject* const* args, Py_ssize_t nargs,
                            PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static const Signature sig{"ValidationResult._from_state()", {"state"}, 1};
    PyObject* values[1];
    if (!parse_args(sig, args, nargs, kwnames, values)) return nullptr;
    constexpr const char* kWhat = "ValidationResult";
    PyObject* state = values[0];
    ValidationResult r;
    // The spans inside are taken as stored, with no second code point conversion, because
    // result_state wrote them already converted.
    if (!read_tuple(state, 2, kWhat)) return nullptr;
    PyObject* diagnostics = PyTuple_GET_ITEM(state, 0);
    if (!read_tuple(diagnostics, -1, kWhat)) return nullptr;
    // The vector is sized first and each diagnostic is read into its slot. The first bad item
    // abandons the whole result.
    r.diagnostics.resize(static_cast<std::size_t>(PyTuple_GET_SIZE(diagnostics)));
    for (std::size_t i = 0; i < r.diagnostics.size(); ++i) {
      PyObject* item = PyTuple_GET_ITEM(diagnostics, static_cast<Py_ssize_t>(i));
      if (!read_diagnostic(item, r.diagnostics[i])) return nullptr;
    }
    if (!read_optional_text(PyTuple_GET_ITEM(state, 1), r.fixed_query, kWhat)) return nullptr;
    return boxed_new(reinterpret_cast<PyTypeObject*>(cls), std::move(r));
  });
}

// Read-only attributes, each computed from the boxed ValidationResult on every access.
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
    {"__reduce__", result_reduce, METH_NOARGS, nullptr},
    {"_from_state",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(result_from_state)),
     METH_FASTCALL | METH_KEYWORDS | METH_CLASS,
     "_from_state($cls, state)\n--\n\nThe result a pickle holds (see __reduce__)."},
    {nullptr, nullptr, 0, nullptr},
};

// nb_bool and sq_length make truth follow is_valid and make len() the error count.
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

// The constructor's parameters: the schema, then one per option (read by read_options); dialect
// is keyword-only.
const Signature kWardenSignature{
    "QueryWarden.__new__()", {"schema", "read_only", "bound", "read_only_procedures", "dialect"},
    1, 4};

// `bound`: a mapping from variable name to a sequence of labels (or relationship types).
bool read_bound(PyObject* value, std::vector<BoundVariable>& out) {
  // A dict, or any object with an items attribute, is taken as a mapping. Anything else is a
  // TypeError naming Mapping.
  if (!PyDict_Check(value) && !PyObject_HasAttrString(value, "items")) {
    set_conversion_error("bound", value, "Mapping");
    return false;
  }
  // A copy of the entries, so that reading the label sequences cannot disturb the walk.
  PyRef items = PyRef::steal(PyMapping_Items(value));
  if (!items) return false;
  // Each item must be a (key, labels) pair. A mapping whose items() yields anything else is
  // reported as not a Mapping.
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.get()); ++i) {
    PyObject* item = PyList_GET_ITEM(items.get(), i);
    if (!PyTuple_Check(item) || PyTuple_GET_SIZE(item) != 2) {
      set_conversion_error("bound", value, "Mapping");
      return false;
    }
    PyObject* key = PyTuple_GET_ITEM(item, 0);
    // The key is checked to be a str before arg_str is called, so the message can speak of
    // variable names.
    if (!PyUnicode_Check(key)) {
      PyErr_Format(PyExc_TypeError, "argument 'bound': variable names must be str, not '%s'",
                   Py_TYPE(key)->tp_name);
      return false;
    }
    BoundVariable variable;
    const std::optional<std::string_view> name = arg_str(key, "bound");
    if (!name) return false;
    variable.name = std::string(*name);
    // Names the entry in label errors, e.g. bound['n'] for the variable n.
    const std::string where = "bound['" + variable.name + "']";
    auto labels = arg_str_sequence(PyTuple_GET_ITEM(item, 1), where.c_str());
    if (!labels) return false;
    variable.labels = std::move(*labels);
    out.push_back(std::move(variable));
  }
  return true;
}

// `read_only_procedures`: a sequence of procedure names and namespaces ("apoc.meta.*").
bool read_procedures(PyObject* value, std::vector<std::string>& out) {
  // arg_str_sequence does the checking and names the argument in its errors.
  auto entries = arg_str_sequence(value, "read_only_procedures");
  if (!entries) return false;
  out = std::move(*entries);
  return true;
}

// The options among the constructor's arguments `values` (kWardenSignature's order; nullptr
// when not given), checked against `schema`. nullopt with TypeError or ValueError set.
std::optional<WardenOptions> read_options(PyObject* const* values, const Schema& schema) {
  WardenOptions options;
  // read_only must be exactly True or False; an int such as 1 is rejected. When it is not given,
  // WardenOptions' default stands.
  if (PyObject* read_only = values[1]) {
    if (!PyBool_Check(read_only)) {
      set_conversion_error("read_only", read_only, "bool");
      return std::nullopt;
    }
    options.read_only = read_only == Py_True;
  }
  // None and a missing argument are treated alike for bound and for read_only_procedures.
  if (values[2] != nullptr && values[2] != Py_None && !read_bound(values[2], options.bound)) {
    return std::nullopt;
  }
  if (values[3] != nullptr && values[3] != Py_None &&
      !read_procedures(values[3], options.read_only_procedures)) {
    return std::nullopt;
  }
  // values[4] is passed on as it is, which is nullptr when the dialect is not given. A nullopt
  // from arg_dialect ends the read.
  const std::optional<Dialect> dialect = arg_dialect(values[4]);
  if (!dialect) return std::nullopt;
  options.dialect = *dialect;
  // The options are checked against the schema only after every shape check has passed. A problem
  // text becomes a ValueError.
  if (const std::optional<std::string> problem = check_options(schema, options)) {
    PyRef text = PyRef::steal(to_py_str(*problem));
    if (text) PyErr_SetObject(PyExc_ValueError, text.get());
    return std::nullopt;
  }
  return options;
}

// The bound variables as the constructor takes them: a dict from name to a list of labels.
PyObject* bound_dict(const std::vector<BoundVariable>& bound) {
  // The inverse of read_bound: each variable becomes its name mapped to a list of its labels, a
  // form read_bound accepts again.
  PyRef dict = PyRef::steal(PyDict_New());
  if (!dict) return nullptr;
  for (const BoundVariable& variable : bound) {
    PyRef name = PyRef::steal(to_py_str(variable.name));
    PyRef labels = PyRef::steal(to_py_list(variable.labels));
    if (!name || !labels || PyDict_SetItem(dict.get(), name.get(), labels.get()) < 0) {
      return nullptr;
    }
  }
  return dict.release();
}

// The options as the constructor's keyword arguments, one entry per option; the dialect only
// when it is not the default (the core dialect).
PyObject* options_dict(const WardenOptions& options) {
  // Every key is one of the constructor's keyword names, so the dict can be passed as **options.
  // The options attribute and warden_reduce use this to reproduce a warden.
  PyRef dict = PyRef::steal(PyDict_New());
  if (!dict || !dict_set(dict.get(), "read_only", to_py_bool(options.read_only)) ||
      !dict_set(dict.get(), "bound", bound_dict(options.bound)) ||
      !dict_set(dict.get(), "read_only_procedures", to_py_list(options.read_only_procedures))) {
    return nullptr;
  }
  // The dialect is included only when it is not Dialect::Core.
  if (options.dialect != Dialect::Core &&
      !dict_set(dict.get(), "dialect", to_py_str(dialect_name(options.dialect)))) {
    return nullptr;
  }
  return dict.release();
}

// The QueryWarden is built before the Python object. If tp_alloc fails it is deleted here;
// otherwise the box takes the pointer.
PyObject* warden_new_impl(PyTypeObject* type, const Schema& schema, WardenOptions options) {
  auto* owned = new QueryWarden(schema, std::move(options));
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
    PyObject* values[5];
    if (!parse_args(kWardenSignature, args, kwargs, values)) return nullptr;
    // schema_type() gives nullptr if the Schema class has not been registered; this is reported as
    // an internal error rather than a type error.
    PyTypeObject* schema_class = schema_type();
    if (schema_class == nullptr) {
      raise_internal_error("the Schema class is not registered");
      return nullptr;
    }
    if (!arg_instance(values[0], schema_class, "schema")) return nullptr;
    const Schema& schema = unbox<Schema>(values[0]);
    // The options are read after the schema so that check_options can compare them with it.
    std::optional<WardenOptions> options = read_options(values, schema);
    if (!options) return nullptr;
    return warden_new_impl(type, schema, std::move(*options));
  });
}

PyObject* warden_schema(PyObject* self, void*) {
  return guarded([&]() -> PyObject* {
    PyTypeObject* schema_class = schema_type();
    if (schema_class == nullptr) {
      raise_internal_error("the Schema class is not registered");
      return nullptr;
    }
    // Each read boxes a newly constructed Schema made from the warden's schema.
    return boxed_new(schema_class, Schema(warden(self).schema()));
  });
}

PyObject* warden_options(PyObject* self, void*) {
  return guarded([&] { return options_dict(warden(self).options()); });
}

// Pickling: the state (schema, options), the schema (which pickles as its JSON text) and every
// option as the constructor's keyword arguments.
PyObject* warden_reduce(PyObject* self, PyObject*) {
  return guarded([&] {
    // The arguments are a one-item tuple holding the state (schema object, options dict). A
    // nullptr from either builder makes Py_BuildValue fail, and the reduce fails with it.
    return reduce_to(g_warden_restore,
                     Py_BuildValue("((NN))", warden_schema(self, nullptr),
                                   options_dict(warden(self).options())));
  });
}

// The warden of a pickled state: cls(schema, **options), which checks both as the constructor
// does.
PyObject* warden_from_state(PyObject* cls, PyObject* const* args, Py_ssize_t nargs,
                            PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static const Signature sig{"QueryWarden._from_state()", {"state"}, 1};
    PyObject* values[1];
    if (!parse_args(sig, args, nargs, kwnames, values)) return nullptr;
    PyObject* state = values[0];
    // The state must be a 2-tuple whose second item is a dict; everything else is left for the
    // constructor to check.
    if (!read_tuple(state, 2, "QueryWarden")) return nullptr;
    PyObject* options = PyTuple_GET_ITEM(state, 1);
    if (!PyDict_Check(options)) return bad_state("QueryWarden"), nullptr;
    PyRef positional = PyRef::steal(PyTuple_Pack(1, PyTuple_GET_ITEM(state, 0)));
    if (!positional) return nullptr;
    // Calling `cls` rather than the registered class lets a subclass's pickles restore to the
    // subclass, since QueryWarden allows subclassing. The constructor checks the schema and
    // options again.
    return PyObject_Call(cls, positional.get(), options);
  });
}

PyObject* validate_impl(const QueryWarden& validator, std::string_view query) {
  // A single query is validated with the interpreter lock held; only the batch methods release it.
  return result_object(query, validator.validate(query));
}

PyObject* warden_validate(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                          PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static const Signature sig{"QueryWarden.validate()", {"query"}, 1};
    PyObject* values[1];
    if (!parse_args(sig, args, nargs, kwnames, values)) return nullptr;
    // The same text is validated and then given to result_object, which turns the result's byte
    // spans into code point spans.
    const std::optional<std::string_view> query = arg_str(values[0], "query");
    if (!query) return nullptr;
    return validate_impl(warden(self), *query);
  });
}

// True while the interpreter shuts down. Read without the interpreter lock, as the
// interpreter itself does before handing the lock back to a thread.
bool interpreter_finalizing() {
#if PY_VERSION_HEX >= 0x030D0000
  // Py_IsFinalizing is the public name on the newer interpreters this check selects; older ones
  // offer only _Py_IsFinalizing.
  return Py_IsFinalizing() != 0;
#else
  return _Py_IsFinalizing() != 0;
#endif
}

// Runs `work` (which must not throw) with the interpreter lock released and returns its value.
// The lock is released and taken back here, outside any exception barrier: on interpreters
// before 3.14, a thread that asks for the lock while the interpreter finalizes is ended by a
// forced unwind, which must pass through this frame rather than be caught (a caught forced
// unwind aborts the process). A thread that sees finalization already under way parks instead,
// as later interpreters do, and the process exits around it.
template <class Work>
auto without_interpreter_lock(Work work) {
  // From here until the lock is taken back, `work` must not touch Python objects or raise Python
  // errors. The callers give it only the copied cells and the warden's C++ object.
  PyThreadState* state = PyEval_SaveThread();
  auto outcome = work();
  // Checked after the work, before asking for the lock. In that case the lock is never taken back
  // and the value is never returned.
  if (interpreter_finalizing()) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }
  PyEval_RestoreThread(state);
  return outcome;
}

// The name of `value`'s type without its module ("float64" for numpy.float64).
std::string_view bare_type_name(PyObject* value) {
  // Example: "numpy.float64" gives "float64", while a builtin such as "int", which has no dot, is
  // kept whole.
  const std::string_view full = Py_TYPE(value)->tp_name;
  const std::size_t dot = full.rfind('.');
  return dot == std::string_view::npos ? full : full.substr(dot + 1);
}

// What a batch cell that is no str holds, as its E100 names it: "None"; a number by its type and
// str() ("float nan", "int 5"; cut to 40 characters); anything else by its type ("bytes").
std::string describe_cell(PyObject* value) {
  // None is named as itself rather than by its type name.
  if (value == Py_None) return "None";
  std::string out(bare_type_name(value));
  // Only objects that pass PyNumber_Check get their str() added. bool passes, so True gives "bool
  // True".
  if (!PyNumber_Check(value)) return out;
  PyRef text = PyRef::steal(PyObject_Str(value));
  // Text longer than 40 code points becomes its first 37 plus "...", 40 in all.
  if (text && PyUnicode_GET_LENGTH(text.get()) > 40) {
    PyRef head = PyRef::steal(PyUnicode_Substring(text.get(), 0, 37));
    text = head ? PyRef::steal(PyUnicode_FromFormat("%U...", head.get())) : PyRef();
  }
  Py_ssize_t size = 0;
  const char* utf8 = text ? PyUnicode_AsUTF8AndSize(text.get(), &size) : nullptr;
  if (utf8 == nullptr) {
    PyErr_Clear();  // the type alone names it well enough
    return out;
  }
  out += ' ';
  out.append(utf8, static_cast<std::size_t>(size));
  return out;
}

// Adds the position of the batch cell being read to the pending exception: to a
// UnicodeEncodeError's reason (so that its message shows it on every version), to any other
// exception as a note (Python 3.11 and later).
void note_cell(std::size_t index) {
  // Fetch, then normalize, so `value` is an exception instance whose reason or notes can be
  // changed. PyErr_Restore at the end hands the three references back.
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  if (value != nullptr) {
    // The cell's 0-based index in the iterable, e.g. queries[3].
    const std::string where = "queries[" + std::to_string(index) + "]";
    bool noted = false;
    // Example: a UnicodeEncodeError with the reason "surrogates not allowed" ends up with the
    // reason "surrogates not allowed (queries[3])".
    if (PyObject_TypeCheck(value, reinterpret_cast<PyTypeObject*>(PyExc_UnicodeEncodeError))) {
      PyRef reason = PyRef::steal(PyUnicodeEncodeError_GetReason(value));
      PyRef longer = PyRef::steal(
          reason ? PyUnicode_FromFormat("%U (%s)", reason.get(), where.c_str()) : nullptr);
      noted = longer && PyUnicodeEncodeError_SetReason(value, PyUnicode_AsUTF8(longer.get())) == 0;
    }
    // An exception without add_note, or one whose add_note fails, is restored without a mark.
    if (!noted && PyObject_HasAttrString(value, "add_note")) {
      const std::string note = "while reading " + where;
      PyRef done = PyRef::steal(PyObject_CallMethod(value, "add_note", "s", note.c_str()));
      (void)done;
    }
    PyErr_Clear();  // a failure to note leaves the exception as it was
  }
  PyErr_Restore(type, value, traceback);
}

// The cells of a batch call's "queries": any iterable but a str or bytes-like object. A str is
// a query; any other value is a cell that is no query text, described for its E100. Copied so
// that the pool can read them without the interpreter lock; nullopt with an exception set (the
// iterable's own, or UnicodeEncodeError for a lone surrogate, naming the cell).
std::optional<std::vector<BatchEntry>> read_cells(PyObject* queries) {
  constexpr const char* kName = "queries";
  // Iterating a str or bytes object would yield single characters or ints, so these are refused
  // outright. The message says str for any str subclass, and gives the type name otherwise.
  if (PyUnicode_Check(queries) || PyBytes_Check(queries) || PyByteArray_Check(queries)) {
    PyErr_Format(PyExc_TypeError, "argument '%s': a %s cannot be taken as a list of str", kName,
                 PyUnicode_Check(queries) ? "str" : Py_TYPE(queries)->tp_name);
    return std::nullopt;
  }
  PyRef iterator = PyRef::steal(PyObject_GetIter(queries));
  if (!iterator) {
    // Only a TypeError (not iterable) is replaced by the conversion error naming Iterable; any
    // other error from __iter__ passes through.
    if (PyErr_ExceptionMatches(PyExc_TypeError)) {
      PyErr_Clear();
      set_conversion_error(kName, queries, "Iterable");
    }
    return std::nullopt;
  }
  std::vector<BatchEntry> cells;
  // Lists and tuples give their length up front, so the vector is reserved once; other iterables
  // grow it as they go.
  if (PyList_Check(queries) || PyTuple_Check(queries)) {
    cells.reserve(static_cast<std::size_t>(Py_SIZE(queries)));
  }
  for (;;) {
    PyRef item = PyRef::steal(PyIter_Next(iterator.get()));
    // PyIter_Next returns nullptr both at the end and on an error; PyErr_Occurred tells the two
    // apart. cells.size() is the index of the item whose fetch failed.
    if (!item) {
      if (!PyErr_Occurred()) return cells;
      note_cell(cells.size());
      return std::nullopt;
    }
    if (!PyUnicode_Check(item.get())) {
      // A non-str becomes a cell holding its description, with the flag false, so the batch gives
      // it an E100 result instead of stopping.
      cells.push_back(BatchEntry{describe_cell(item.get()), false});
      continue;
    }
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(item.get(), &size);
    // A lone surrogate makes UTF-8 encoding fail. That error, marked with the cell's index, ends
    // the whole batch.
    if (text == nullptr) {
      note_cell(cells.size());
      return std::nullopt;
    }
    // The text is copied out of the str, so the pool can read it after the lock is released and
    // after the item has gone.
    cells.push_back(BatchEntry{std::string(text, static_cast<std::size_t>(size)), true});
  }
}

// The cells of a batch call (parameter "queries"; see read_cells); nullopt with an exception set.
std::optional<std::vector<BatchEntry>> batch_cells(const char* callable, PyObject* const* args,
                                                   Py_ssize_t nargs, PyObject* kwnames) {
  std::optional<std::vector<BatchEntry>> cells;
  // guarded returns a PyObject*, so success is signalled by None and the cells travel out through
  // the captured optional.
  PyObject* ready = guarded([&]() -> PyObject* {
    // Not static, because the callable's name differs between the two batch methods.
    const Signature sig{callable, {"queries"}, 1};
    PyObject* values[1];
    if (!parse_args(sig, args, nargs, kwnames, values)) return nullptr;
    cells = read_cells(values[0]);
    if (!cells) return nullptr;
    Py_RETURN_NONE;
  });
  if (ready == nullptr) return std::nullopt;
  // Drops the None; only the captured cells matter.
  Py_DECREF(ready);
  return cells;
}

// Raises the exception of a lost batch.
PyObject* batch_failed(const BatchFailure& failure) {
  // An out-of-memory failure becomes MemoryError; any other lost batch becomes an internal error
  // carrying the failure's message.
  if (failure.out_of_memory) return PyErr_NoMemory();
  raise_internal_error(failure.message.c_str());
  return nullptr;
}

PyObject* warden_validate_batch(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames) {
  // The cells are read with the lock held, validation runs without it, and the results become
  // objects after the lock is back, inside guarded.
  std::optional<std::vector<BatchEntry>> cells =
      batch_cells("QueryWarden.validate_batch()", args, nargs, kwnames);
  if (!cells) return nullptr;
  // validate_all runs on the pool while other Python threads keep running; it receives only the
  // warden and the copied cells.
  auto outcome = without_interpreter_lock([&] { return validate_all(warden(self), *cells); });
  return guarded([&]() -> PyObject* {
    if (!outcome) return batch_failed(outcome.error());
    std::vector<ValidationResult>& results = *outcome;
    PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(results.size())));
    if (!list) return nullptr;
    for (std::size_t i = 0; i < results.size(); ++i) {
      // results[i] is paired with (*cells)[i], so the results must come one per cell, in the
      // cells' order. The cell's text is what that result's spans are offsets into.
      std::string& text = (*cells)[i].text;
      PyObject* item = result_object(text, std::move(results[i]));
      // Each text is freed as soon as its result is built, so the copies do not all stay alive
      // until the list is done.
      text = std::string();  // no longer needed
      if (item == nullptr) return nullptr;
      PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item);
    }
    return list.release();
  });
}

// The four columns of validate_columns from the rows, which are consumed.
PyObject* columns_dict(std::vector<ValidationRow>& rows) {
  // Builds four lists of the same length with one slot per row, then a dict holding them. On an
  // early return, unfilled slots are NULL and the PyRefs let go of the lists.
  const auto count = static_cast<Py_ssize_t>(rows.size());
  PyRef is_valid = PyRef::steal(PyList_New(count));
  PyRef codes = PyRef::steal(PyList_New(count));
  PyRef messages = PyRef::steal(PyList_New(count));
  PyRef fixed = PyRef::steal(PyList_New(count));
  if (!is_valid || !codes || !messages || !fixed) return nullptr;
  // One str per code, shared by every row that has it.
  PyRef code_texts[kDiagnosticCount];
  // Built once per call, so a code shared by many rows costs one str; each slot takes its own
  // reference through Py_NewRef.
  for (std::size_t c = 0; c < kDiagnosticCount; ++c) {
    code_texts[c] = PyRef::steal(to_py_str(kDiagnosticInfo[c].code));
    if (!code_texts[c]) return nullptr;
  }
  for (Py_ssize_t i = 0; i < count; ++i) {
    ValidationRow& row = rows[static_cast<std::size_t>(i)];
    PyList_SET_ITEM(is_valid.get(), i, to_py_bool(row.is_valid));
    PyObject* row_codes = PyList_New(static_cast<Py_ssize_t>(row.codes.size()));
    if (row_codes == nullptr) return nullptr;
    PyList_SET_ITEM(codes.get(), i, row_codes);
    for (std::size_t d = 0; d < row.codes.size(); ++d) {
      // The code's enum value is used as an index into the order of kDiagnosticInfo, so the two
      // must agree.
      PyObject* text = code_texts[static_cast<std::size_t>(row.codes[d])].get();
      PyList_SET_ITEM(row_codes, static_cast<Py_ssize_t>(d), Py_NewRef(text));
    }
    PyObject* row_messages = to_py_list(row.messages);
    if (row_messages == nullptr) return nullptr;
    PyList_SET_ITEM(messages.get(), i, row_messages);
    PyObject* fixed_query = to_py_optional_str(row.fixed_query);
    if (fixed_query == nullptr) return nullptr;
    PyList_SET_ITEM(fixed.get(), i, fixed_query);
    row = ValidationRow();  // its texts are no longer needed
  }
  PyRef dict = PyRef::steal(PyDict_New());
  // Because of short-circuiting, a list is released only when its dict_set is reached. Lists after
  // a failed insertion stay with their PyRef and are freed with it.
  if (!dict || !dict_set(dict.get(), "is_valid", is_valid.release()) ||
      !dict_set(dict.get(), "codes", codes.release()) ||
      !dict_set(dict.get(), "messages", messages.release()) ||
      !dict_set(dict.get(), "fixed_query", fixed.release())) {
    return nullptr;
  }
  return dict.release();
}

PyObject* warden_validate_columns(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                  PyObject* kwnames) {
  std::optional<std::vector<BatchEntry>> cells =
      batch_cells("QueryWarden.validate_columns()", args, nargs, kwnames);
  if (!cells) return nullptr;
  // validate_rows gives row records rather than full results, so no spans need converting and the
  // query texts are not needed afterwards.
  auto outcome = without_interpreter_lock([&] { return validate_rows(warden(self), *cells); });
  return guarded([&]() -> PyObject* {
    // The inputs are dropped once the lock is back, before the columns are built.
    cells.reset();
    if (!outcome) return batch_failed(outcome.error());
    return columns_dict(*outcome);
  });
}

PyObject* warden_repr(PyObject*) {
  // A fixed text; neither the schema nor the options are shown.
  return guarded([] { return to_py_str("QueryWarden()"); });
}

PyGetSetDef kWardenGetSet[] = {
    {"schema", warden_schema, nullptr, "The schema this validator was constructed with.",
     nullptr},
    {"options", warden_options, nullptr,
     "The options as a new dict of keyword arguments: QueryWarden(w.schema, **w.options)\n"
     "builds a warden that validates as w does.",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// validate, validate_batch and validate_columns use FASTCALL arguments; __reduce__ and _from_state
// make up the pickle round trip.
PyMethodDef kWardenMethods[] = {
    {"validate", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(warden_validate)),
     METH_FASTCALL | METH_KEYWORDS, "validate($self, query)\n--\n\n"},
    {"validate_batch",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(warden_validate_batch)),
     METH_FASTCALL | METH_KEYWORDS,
     "validate_batch($self, queries)\n--\n\n"
     "Validate multiple queries at once and return one ``ValidationResult`` per query, in\n"
     "the order of ``queries``, any iterable but a str or bytes. A cell that is not a str\n"
     "(None, NaN, a number, bytes) gets a result that is not valid, with one error, E100,\n"
     "naming what the cell held; the rest of the batch goes on.\n\n"
     "The queries are validated in parallel on a thread pool shared by the process. The\n"
     "interpreter lock is released for the duration of the batch, so other Python threads\n"
     "(an event loop, for example) keep running meanwhile."},
    {"validate_columns",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(warden_validate_columns)),
     METH_FASTCALL | METH_KEYWORDS,
     "validate_columns($self, queries)\n--\n\n"
     "Validate multiple queries as validate_batch does, and return the results as columns:\n"
     "a dict of four lists with one entry per query, \"is_valid\" (bool), \"codes\" (the\n"
     "code of each diagnostic, errors and warnings in order), \"messages\" (their messages)\n"
     "and \"fixed_query\" (str or None). pandas.DataFrame(...) and pyarrow.table(...) take\n"
     "the dict as it is. No result or diagnostic objects are made."},
    {"__reduce__", warden_reduce, METH_NOARGS, nullptr},
    {"_from_state",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(warden_from_state)),
     METH_FASTCALL | METH_KEYWORDS | METH_CLASS,
     "_from_state($cls, state)\n--\n\nThe warden a pickle holds (see __reduce__)."},
    {nullptr, nullptr, 0, nullptr},
};

// The doc's first part, up to "--", is the text signature Python shows for the constructor.
// Py_tp_new is warden_new, so both QueryWarden(...) and _from_state go through parse_args and
// read_options.
PyType_Slot kWardenSlots[] = {
    {Py_tp_doc, const_cast<char*>(
                    "QueryWarden(schema, read_only=False, bound=None, read_only_procedures=None, "
                    "*, dialect='core')\n--\n\n")},
    {Py_tp_new, reinterpret_cast<void*>(warden_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(boxed_dealloc<QueryWarden>)},
    {Py_tp_repr, reinterpret_cast<void*>(warden_repr)},
    {Py_tp_getset, kWardenGetSet},
    {Py_tp_methods, kWardenMethods},
    {0, nullptr},
};

// Unlike the other two classes, QueryWarden can be created by calling the class and can be
// subclassed (Py_TPFLAGS_BASETYPE).
PyType_Spec kWardenSpec = {
    "QueryWarden",
    sizeof(Boxed<QueryWarden>),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_BASETYPE,
    kWardenSlots,
};

// Adds the class of `spec` to `module`, with its restore step for pickles (its _from_state).
bool add_type(PyObject* module, const char* name, PyObject** slot, PyType_Spec* spec,
              PyObject** restore) {
  // create_type_once and create_restore_once store into `slot` and `restore`. If either fails,
  // this returns false with the error set.
  PyTypeObject* type = create_type_once(slot, spec);
  if (type == nullptr || create_restore_once(restore, type, "_from_state") == nullptr) {
    return false;
  }
  // PyModule_AddObjectRef adds its own reference, leaving the one in `slot` for this file's use.
  return PyModule_AddObjectRef(module, name, reinterpret_cast<PyObject*>(type)) == 0;
}

}  // namespace

// The && chain stops at the first class that fails, leaving the later ones unregistered. The
// result and diagnostic classes must be registered before any validation builds their objects.
bool register_validator(PyObject* module) {
  return add_type(module, "QueryWarden", &g_warden_type, &kWardenSpec, &g_warden_restore) &&
         add_type(module, "ValidationResult", &g_result_type, &kResultSpec, &g_result_restore) &&
         add_type(module, "ValidationDiagnostic", &g_diagnostic_type, &kDiagnosticSpec,
                  &g_diagnostic_restore);
}

}  // namespace querywarden::py
