/*
 * Implements the shared helpers of the Python layer. A two-form argument parser fills a slot
 * array, one slot per parameter, and raises TypeErrors worded like the interpreter's own.
 * Converters turn argument objects into core values, and texts back into Python objects. The file
 * also builds the internal-failure exception class, and it creates heap types and pickle restore
 * objects once per process. Both parse_args forms run the same steps in order: clear the slots,
 * reject surplus positionals, copy the positionals, place the keywords, then report missing
 * required parameters. Types and restore objects are kept in caller-owned slots and never
 * released, so pointers into them stay valid.
 */
#include "bindings/py_common.hpp"

#include <algorithm>
#include <cstring>
#include <forward_list>
#include <string>

#include "text/utf8.hpp"

namespace querywarden::py {
namespace {

// 'a' | 'a' and 'b' | 'a', 'b', and 'c'
std::string quoted_name_list(const std::vector<const char*>& names) {
  // Separators by example: two names give "'a' and 'b'", three give "'a', 'b', and 'c'"; the ",
  // and " only precedes the last of three or more.
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += names.size() == 2 ? " and " : (i + 1 == names.size() ? ", and " : ", ");
    out += '\'';
    out += names[i];
    out += '\'';
  }
  return out;
}

// `positional` defaults to the largest size_t, so the min is then the number of names. Example: 3
// names, positional 2, required 1, nargs 3 gives "takes from 1 to 2 positional arguments but 3
// were given".
bool too_many_positional(const Signature& sig, Py_ssize_t nargs) {
  const std::size_t count = std::min(sig.names.size(), sig.positional);
  if (static_cast<std::size_t>(nargs) <= count) return false;
  const char* verb = nargs == 1 ? "was" : "were";
  // When every position-passable parameter is required, the single-count wording is used instead
  // of a range.
  if (sig.required == count) {
    PyErr_Format(PyExc_TypeError, "%s takes %zu positional arguments but %zd %s given",
                 sig.callable, count, nargs, verb);
  } else {
    PyErr_Format(PyExc_TypeError, "%s takes from %zu to %zu positional arguments but %zd %s given",
                 sig.callable, sig.required, count, nargs, verb);
  }
  return true;
}

// Places one keyword argument; false with TypeError set when it is unknown or duplicated.
bool place_keyword(const Signature& sig, PyObject* key, PyObject* value, PyObject** out) {
  // `i` follows the name's index in the initializer list, which is also its slot index in `out`.
  std::size_t i = 0;
  for (const char* name : sig.names) {
    // A non-str key never matches a name and falls through to the "keywords must be strings"
    // error.
    if (PyUnicode_Check(key) && PyUnicode_CompareWithASCIIString(key, name) == 0) {
      // A filled slot means the parameter was already given, by position or by an earlier keyword.
      if (out[i] != nullptr) {
        PyErr_Format(PyExc_TypeError, "%s got multiple values for argument '%s'", sig.callable,
                     name);
        return false;
      }
      out[i] = value;
      return true;
    }
    ++i;
  }
  if (PyUnicode_Check(key)) {
    PyErr_Format(PyExc_TypeError, "%s got an unexpected keyword argument '%U'", sig.callable, key);
  } else {
    PyErr_Format(PyExc_TypeError, "%s keywords must be strings", sig.callable);
  }
  return false;
}

// Only slots below `required` are checked. Example: required 2 with neither given gives "missing 2
// required positional arguments: 'a' and 'b'".
bool check_missing(const Signature& sig, PyObject** out) {
  std::vector<const char*> missing;
  std::size_t i = 0;
  for (const char* name : sig.names) {
    if (i < sig.required && out[i] == nullptr) missing.push_back(name);
    ++i;
  }
  if (missing.empty()) return true;
  PyErr_Format(PyExc_TypeError, "%s missing %zu required positional %s: %s", sig.callable,
               missing.size(), missing.size() == 1 ? "argument" : "arguments",
               quoted_name_list(missing).c_str());
  return false;
}

// The type's qualified name ('list', 'Schema', 'Outer.Inner').
std::string type_qualname(PyObject* value) {
#if PY_VERSION_HEX >= 0x030B0000
  // PyType_GetQualName exists from 3.11; older interpreters read the type's __qualname__ attribute
  // instead.
  PyRef name = PyRef::steal(PyType_GetQualName(Py_TYPE(value)));
#else
  PyRef name = PyRef::steal(
      PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(value)), "__qualname__"));
#endif
  if (name && PyUnicode_Check(name.get())) {
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(name.get(), &size);
    if (text != nullptr) return std::string(text, static_cast<std::size_t>(size));
  }
  // Any error from fetching or encoding the name is cleared, and the tail of tp_name after its
  // last dot is used, so this function never leaves an exception pending.
  PyErr_Clear();
  std::string_view full = Py_TYPE(value)->tp_name;
  auto dot = full.rfind('.');
  return std::string(dot == std::string_view::npos ? full : full.substr(dot + 1));
}

// Rewrites a pending TypeError as "argument '{name}': {original message}".
void prefix_type_error(const char* name) {
  // Other exceptions, such as OverflowError or UnicodeEncodeError, stay pending unchanged.
  if (!PyErr_ExceptionMatches(PyExc_TypeError)) return;
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  // Normalizing makes the value an exception instance, so that str() gives its message.
  PyErr_NormalizeException(&type, &value, &traceback);
  PyRef owned_type = PyRef::steal(type);
  PyRef owned_value = PyRef::steal(value);
  PyRef owned_traceback = PyRef::steal(traceback);
  PyRef text = PyRef::steal(owned_value ? PyObject_Str(owned_value.get()) : nullptr);
  // If str() itself fails, its error is dropped and the new message is the bare prefix.
  if (!text) {
    PyErr_Clear();
    PyErr_Format(PyExc_TypeError, "argument '%s': ", name);
    return;
  }
  PyErr_Format(PyExc_TypeError, "argument '%s': %U", name, text.get());
}

}  // namespace

// In the vectorcall form, keyword values follow the positionals in `args`: the k-th name of
// `kwnames` has its value at index nargs + k. `out` must have one entry per name.
bool parse_args(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                PyObject** out) {
  const std::size_t count = sig.names.size();
  for (std::size_t i = 0; i < count; ++i) out[i] = nullptr;
  if (too_many_positional(sig, nargs)) return false;
  // too_many_positional has already bounded nargs by the position-passable count, so these indices
  // fall within `out`.
  for (Py_ssize_t i = 0; i < nargs; ++i) out[i] = args[i];
  if (kwnames != nullptr) {
    const Py_ssize_t nkw = PyTuple_GET_SIZE(kwnames);
    for (Py_ssize_t k = 0; k < nkw; ++k) {
      if (!place_keyword(sig, PyTuple_GET_ITEM(kwnames, k), args[nargs + k], out)) return false;
    }
  }
  return check_missing(sig, out);
}

bool parse_args(const Signature& sig, PyObject* args, PyObject* kwargs, PyObject** out) {
  const std::size_t count = sig.names.size();
  for (std::size_t i = 0; i < count; ++i) out[i] = nullptr;
  const Py_ssize_t nargs = PyTuple_GET_SIZE(args);
  if (too_many_positional(sig, nargs)) return false;
  for (Py_ssize_t i = 0; i < nargs; ++i) out[i] = PyTuple_GET_ITEM(args, i);
  if (kwargs != nullptr) {
    Py_ssize_t pos = 0;
    PyObject *key, *value;
    // PyDict_Next yields borrowed key and value, and place_keyword stores the value as borrowed.
    while (PyDict_Next(kwargs, &pos, &key, &value)) {
      if (!place_keyword(sig, key, value, out)) return false;
    }
  }
  return check_missing(sig, out);
}

// Example: a list given where a str is expected gives "'list' object cannot be converted to
// 'str'".
std::string conversion_message(PyObject* value, const char* expected) {
  std::string out = "'";
  out += type_qualname(value);
  out += "' object cannot be converted to '";
  out += expected;
  out += '\'';
  return out;
}

void set_conversion_error(const char* name, PyObject* value, const char* expected) {
  PyErr_Format(PyExc_TypeError, "argument '%s': %s", name,
               conversion_message(value, expected).c_str());
}

std::optional<std::string_view> arg_str(PyObject* value, const char* name) {
  // PyUnicode_Check accepts str subclasses too.
  if (!PyUnicode_Check(value)) {
    set_conversion_error(name, value, "str");
    return std::nullopt;
  }
  Py_ssize_t size = 0;
  const char* text = PyUnicode_AsUTF8AndSize(value, &size);
  if (text == nullptr) {
    prefix_type_error(name);
    return std::nullopt;
  }
  return std::string_view(text, static_cast<std::size_t>(size));
}

std::optional<Dialect> arg_dialect(PyObject* value) {
  // nullptr means the argument was omitted; it is treated like None.
  if (value == nullptr || value == Py_None) return Dialect::Core;
  const std::optional<std::string_view> name = arg_str(value, "dialect");
  if (!name) return std::nullopt;
  if (*name == "core") return Dialect::Core;
  if (*name == "cypher5") return Dialect::Cypher5;
  // %R inserts the value's repr, quotes included.
  PyErr_Format(PyExc_ValueError, "unknown dialect %R: expected 'core' or 'cypher5'", value);
  return std::nullopt;
}

const char* dialect_name(Dialect dialect) {
  return dialect == Dialect::Cypher5 ? "cypher5" : "core";
}

std::optional<std::uint64_t> arg_u64(PyObject* value, const char* name) {
  if (!PyIndex_Check(value)) {
    set_conversion_error(name, value, "int");
    return std::nullopt;
  }
  PyRef index = PyRef::steal(PyNumber_Index(value));
  if (!index) {
    prefix_type_error(name);
    return std::nullopt;
  }
  // The -1 result is ambiguous, so PyErr_Occurred separates a real 2^64-1 from a failure.
  // OverflowError for negative or too-large values is not a TypeError, so prefix_type_error leaves
  // it as is.
  const unsigned long long result = PyLong_AsUnsignedLongLong(index.get());
  if (result == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
    prefix_type_error(name);
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(result);
}

std::optional<std::vector<std::string>> arg_str_sequence(PyObject* value, const char* name) {
  // A str is itself a sequence of str, so it is rejected here rather than split into characters.
  if (PyUnicode_Check(value)) {
    PyErr_Format(PyExc_TypeError, "argument '%s': a str cannot be taken as a list of str", name);
    return std::nullopt;
  }
  if (!PySequence_Check(value)) {
    set_conversion_error(name, value, "Sequence");
    return std::nullopt;
  }
  // PySequence_Fast yields a list or tuple, so the items can be read by index below.
  PyRef fast = PyRef::steal(PySequence_Fast(value, ""));
  if (!fast) {
    prefix_type_error(name);
    return std::nullopt;
  }
  const Py_ssize_t size = PySequence_Fast_GET_SIZE(fast.get());
  std::vector<std::string> texts;
  texts.reserve(static_cast<std::size_t>(size));
  for (Py_ssize_t i = 0; i < size; ++i) {
    PyObject* item = PySequence_Fast_GET_ITEM(fast.get(), i);
    auto text = arg_str(item, name);
    // The first non-str item ends the conversion, with its error naming the sequence's argument.
    if (!text) return std::nullopt;
    texts.emplace_back(*text);
  }
  return texts;
}

bool arg_instance(PyObject* value, PyTypeObject* type, const char* name) {
  // PyObject_TypeCheck also accepts subclasses of `type`.
  const int is_instance = PyObject_TypeCheck(value, type);
  if (is_instance) return true;
  // The bare class name: tp_name may carry a module part ("builtins.Schema").
  std::string_view full = type->tp_name;
  // Example: "builtins.Schema" yields "Schema"; a name without a dot is used whole.
  const std::string bare(full.substr(full.rfind('.') == std::string_view::npos
                                         ? 0
                                         : full.rfind('.') + 1));
  set_conversion_error(name, value, bare.c_str());
  return false;
}

PyObject* to_py_str(std::string_view text) {
  // "surrogatepass" lets text holding UTF-8-encoded surrogates decode instead of raising.
  return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "surrogatepass");
}

PyObject* to_py_list(const std::vector<std::string>& texts) {
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(texts.size())));
  if (!list) return nullptr;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    PyObject* item = to_py_str(texts[i]);
    // The partly filled list is released by the PyRef; its unset slots are still null, which list
    // deallocation tolerates.
    if (item == nullptr) return nullptr;
    // PyList_SET_ITEM takes over the item's reference.
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item);
  }
  return list.release();
}

PyObject* to_py_optional_str(const std::optional<std::string>& text) {
  if (!text) Py_RETURN_NONE;
  return to_py_str(*text);
}

std::string repr_list(const std::vector<std::string>& texts) {
  // Printable means what the interpreter's str.isprintable() says for the character.
  const auto printable = [](char32_t cp) {
    // Below 0x80, control characters 0x00 to 0x1F and DEL count as unprintable and get escaped.
    return cp >= 0x80 ? static_cast<bool>(Py_UNICODE_ISPRINTABLE(static_cast<Py_UCS4>(cp)))
                      : cp >= 0x20 && cp != 0x7F;
  };
  std::string out = "[";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += ", ";
    append_quoted(out, texts[i], printable);
  }
  out += ']';
  return out;
}

void to_python_error(const CypherError& error) {
  PyRef text = PyRef::steal(to_py_str(error.display()));
  // If converting the display text fails, that conversion's exception stays pending instead.
  if (!text) return;
  PyErr_SetObject(PyExc_ValueError, text.get());
}

PyObject* internal_error_type() {
  // Kept for the process and never released. If creation fails it stays nullptr, so a later call
  // tries again.
  static PyObject* type = nullptr;
  if (type == nullptr) {
    type = PyErr_NewExceptionWithDoc("_querywarden.InternalError",
                                     "An internal failure of the module (a broken invariant).",
                                     PyExc_BaseException, nullptr);
  }
  return type;
}

void raise_internal_error(const char* message) {
  PyObject* type = internal_error_type();
  if (type == nullptr) return;  // the creation failure is pending
  PyErr_SetString(type, message);
}

PyTypeObject* create_type_once(PyObject** slot, PyType_Spec* spec) {
  // Once created, the same type is returned whatever `spec` is passed.
  if (*slot != nullptr) return reinterpret_cast<PyTypeObject*>(*slot);
  PyType_Spec named = *spec;
  const std::string_view name = spec->name;
  const bool bare = name.find('.') == std::string_view::npos;
  if (bare) {
    // A spec name without a module part makes the interpreter warn that the type has no
    // __module__ (an import failure under -W error). The type is created as "builtins.Name"
    // and its tp_name is then pointed at the bare suffix, so that the type's repr and the
    // interpreter's messages show the bare class name. Older interpreters keep pointing at
    // the spec's name, so the text lives for the process.
    static std::forward_list<std::string> names;
    // forward_list nodes never move, so each kept string's c_str pointer stays valid as more names
    // are added.
    names.push_front("builtins." + std::string(name));
    named.name = names.front().c_str();
  }
  *slot = PyType_FromSpec(&named);
  if (*slot != nullptr && bare) {
    PyTypeObject* type = reinterpret_cast<PyTypeObject*>(*slot);
    // strrchr finds the dot of the "builtins." prefix added above; +1 points at the bare name
    // inside the kept string.
    type->tp_name = std::strrchr(type->tp_name, '.') + 1;
  }
  return reinterpret_cast<PyTypeObject*>(*slot);
}

namespace {

// What a restore object calls: a class method of one of the module's classes.
struct RestoreTarget {
  PyTypeObject* type;  // lives for the process
  const char* method;
};

// The restore type, shared by every restore object and created on the first create_restore_once
// call.
PyObject* g_restore_type = nullptr;

// Looks the method up by name on every call and forwards the positional and keyword arguments
// unchanged.
PyObject* restore_call(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    const RestoreTarget& target = unbox<RestoreTarget>(self);
    PyRef method = PyRef::steal(
        PyObject_GetAttrString(reinterpret_cast<PyObject*>(target.type), target.method));
    if (!method) return nullptr;
    return PyObject_Call(method.get(), args, kwargs);
  });
}

// "_querywarden:<type>.<method>", the name pkgutil.resolve_name finds the method by.
std::string restore_path(PyObject* self) {
  const RestoreTarget& target = unbox<RestoreTarget>(self);
  // Example: a bare tp_name "ValidationResult" with method "_from_state" gives
  // "_querywarden:ValidationResult._from_state".
  return std::string(kModuleName) + ':' + target.type->tp_name + '.' + target.method;
}

// (pkgutil.resolve_name, (restore_path,)).
PyObject* restore_reduce(PyObject* self, PyObject*) {
  return guarded([&]() -> PyObject* {
    PyRef pkgutil = PyRef::steal(PyImport_ImportModule("pkgutil"));
    if (!pkgutil) return nullptr;
    PyRef resolve_name = PyRef::steal(PyObject_GetAttrString(pkgutil.get(), "resolve_name"));
    if (!resolve_name) return nullptr;
    // "(O(s))" builds a 2-tuple: the resolve_name function and a 1-tuple holding the path.
    return Py_BuildValue("(O(s))", resolve_name.get(), restore_path(self).c_str());
  });
}

// <restore _querywarden:ValidationResult._from_state>
PyObject* restore_repr(PyObject* self) {
  return guarded([&] { return to_py_str("<restore " + restore_path(self) + ">"); });
}

PyMethodDef kRestoreMethods[] = {
    {"__reduce__", restore_reduce, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot kRestoreSlots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(boxed_dealloc<RestoreTarget>)},
    {Py_tp_call, reinterpret_cast<void*>(restore_call)},
    {Py_tp_repr, reinterpret_cast<void*>(restore_repr)},
    {Py_tp_methods, kRestoreMethods},
    {0, nullptr},
};

// The type cannot be instantiated from Python, so restore objects come only from
// create_restore_once.
PyType_Spec kRestoreSpec = {
    "_querywarden.restore",
    sizeof(Boxed<RestoreTarget>),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    kRestoreSlots,
};

}  // namespace

PyObject* create_restore_once(PyObject** slot, PyTypeObject* type, const char* method) {
  if (*slot != nullptr) return *slot;
  PyTypeObject* restore_type = create_type_once(&g_restore_type, &kRestoreSpec);
  if (restore_type == nullptr) return nullptr;
  *slot = boxed_new(restore_type, RestoreTarget{type, method});
  return *slot;
}

PyObject* reduce_to(PyObject* restore, PyObject* args) {
  // Owning `args` first releases it on every path, including a PyTuple_Pack failure; a nullptr
  // `args` returns with its pending exception.
  PyRef owned = PyRef::steal(args);
  if (!owned) return nullptr;
  // PyTuple_Pack adds its own references to both items.
  return PyTuple_Pack(2, restore, owned.get());
}

}  // namespace querywarden::py
