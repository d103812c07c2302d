// Shared pieces of the Python layer: owned references, the per-object lock guard, the one
// argument parser, argument and result conversions, the mapping of core errors to Python
// exceptions, and the restore steps of pickles.
// Every binding unit builds on these; none writes its own argument checks.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error.hpp"
#include "parser/dialect.hpp"

namespace querywarden::py {

// A move-only owned reference. `steal` takes over a new reference, `borrow` adds one.
class PyRef {
 public:
  PyRef() = default;
  static PyRef steal(PyObject* object) { return PyRef(object); }
  static PyRef borrow(PyObject* object) {
    Py_XINCREF(object);
    return PyRef(object);
  }
  PyRef(PyRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  PyRef& operator=(PyRef&& other) noexcept {
    if (this != &other) {
      Py_XDECREF(object_);
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  PyRef(const PyRef&) = delete;
  PyRef& operator=(const PyRef&) = delete;
  ~PyRef() { Py_XDECREF(object_); }

  PyObject* get() const { return object_; }
  // Gives up ownership: the caller now holds the reference.
  PyObject* release() { return std::exchange(object_, nullptr); }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  explicit PyRef(PyObject* object) : object_(object) {}
  PyObject* object_ = nullptr;
};

// Holds an object's per-object lock on interpreters built without the global lock (3.13 and
// later); a no-op elsewhere, where the interpreter lock alone protects the object.
class CriticalSection {
 public:
  explicit CriticalSection(PyObject* object) {
#ifdef Py_GIL_DISABLED
    PyCriticalSection_Begin(&section_, object);
#else
    (void)object;
#endif
  }
  ~CriticalSection() {
#ifdef Py_GIL_DISABLED
    PyCriticalSection_End(&section_);
#endif
  }
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

 private:
#ifdef Py_GIL_DISABLED
  PyCriticalSection section_;
#endif
};

// The parameter list of one callable. Parameters are positional-or-keyword; the first
// `required` of them have no default.
struct Signature {
  const char* callable;  // as shown in errors: "Schema.__new__()", "parse_query()"
  std::initializer_list<const char*> names;
  std::size_t required;
  // How many of the parameters may be given by position; the rest are keyword-only.
  std::size_t positional = static_cast<std::size_t>(-1);
};

// Matches a vectorcall-style argument list against `sig`. On success `out[i]` holds a borrowed
// reference to the argument of parameter i, or nullptr when it was not given. On failure a
// TypeError with the interpreter's wording is set and false is returned.
bool parse_args(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                PyObject** out);
// The same for a tuple and an optional dict of keywords (constructors).
bool parse_args(const Signature& sig, PyObject* args, PyObject* kwargs, PyObject** out);

// Sets TypeError "argument '{name}': '{type}' object cannot be converted to '{expected}'".
void set_conversion_error(const char* name, PyObject* value, const char* expected);
// The bare "'{type}' object cannot be converted to '{expected}'" text.
std::string conversion_message(PyObject* value, const char* expected);

// A str (or subclass) read as UTF-8. The view lives as long as the object. A str holding lone
// surrogates raises UnicodeEncodeError unchanged.
std::optional<std::string_view> arg_str(PyObject* value, const char* name);
// A non-negative int (or an object with __index__) that fits in 64 bits.
std::optional<std::uint64_t> arg_u64(PyObject* value, const char* name);
// A sequence of str other than a str itself, copied into owned texts.
std::optional<std::vector<std::string>> arg_str_sequence(PyObject* value, const char* name);
// True when `value` is an instance of `type`; otherwise sets the conversion error.
bool arg_instance(PyObject* value, PyTypeObject* type, const char* name);
// The dialect named by a str, "core" or "cypher5" (None, or no argument: `value` nullptr, gives
// the core dialect); otherwise TypeError or ValueError is set.
std::optional<Dialect> arg_dialect(PyObject* value);
// The name arg_dialect reads for `dialect`.
const char* dialect_name(Dialect dialect);

// Results.
PyObject* to_py_str(std::string_view text);
PyObject* to_py_list(const std::vector<std::string>& texts);
PyObject* to_py_optional_str(const std::optional<std::string>& text);

// Text forms used inside reprs: ["a", "b"] with escapes, and true/false.
std::string repr_list(const std::vector<std::string>& texts);
inline const char* repr_flag(bool flag) { return flag ? "true" : "false"; }

// Raises ValueError with the error's display text.
void to_python_error(const CypherError& error);
// The exception class for internal failures; derived from BaseException. Created on first use.
PyObject* internal_error_type();
void raise_internal_error(const char* message);

// Runs `body` and turns any C++ exception into a Python one: std::bad_alloc into MemoryError,
// anything else into the internal-failure exception. `body` returns a new reference or nullptr
// with an exception set.
template <class Body>
PyObject* guarded(Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return PyErr_NoMemory();
  } catch (const std::exception& e) {
    raise_internal_error(e.what());
  } catch (...) {
    raise_internal_error("unknown internal failure");
  }
  return nullptr;
}
// The same for slots returning int (-1 on error).
template <class Body>
int guarded_int(Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& e) {
    raise_internal_error(e.what());
  } catch (...) {
    raise_internal_error("unknown internal failure");
  }
  return -1;
}

// Instance layout of every class: the object header plus one owned core value.
template <class T>
struct Boxed {
  PyObject_HEAD
  T* value;
};

template <class T>
T& unbox(PyObject* self) {
  return *reinterpret_cast<Boxed<T>*>(self)->value;
}

// Deletes the core value, frees the object and drops the reference the instance holds on its
// heap type.
template <class T>
void boxed_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  delete reinterpret_cast<Boxed<T>*>(self)->value;
  reinterpret_cast<Boxed<T>*>(self)->value = nullptr;
  type->tp_free(self);
  Py_DECREF(type);
}

// Allocates an instance of `type` owning `value`. Returns a new reference or nullptr.
template <class T>
PyObject* boxed_new(PyTypeObject* type, T value) {
  T* owned = new T(std::move(value));
  PyObject* self = type->tp_alloc(type, 0);
  if (self == nullptr) {
    delete owned;
    return nullptr;
  }
  reinterpret_cast<Boxed<T>*>(self)->value = owned;
  return self;
}

// Creates a heap type from `spec` once per process and keeps it; later calls return it.
// Every class is immutable. The classes with a constructor (Schema, QueryWarden,
// CypherGenerator) are also base types, so that the package can extend them: their constructors
// build an object of the class they are called on. The classes only the module creates are final.
PyTypeObject* create_type_once(PyObject** slot, PyType_Spec* spec);

// The module's name, as `import` knows it.
inline constexpr char kModuleName[] = "_querywarden";

// A pickle's restore step: a callable object that calls class method `method` of `type` with its
// arguments, and is itself pickled as pkgutil.resolve_name("_querywarden:<type>.<method>"), so
// that an unpickler finds the method through the module alone. (The classes themselves cannot be
// pickled by reference: their bare names, "<class 'Schema'>", have no module to be found in.)
// Made into `*slot` once per process, as create_type_once makes types, when the module registers
// the class; `type` must live for the process. Returns the kept object, or nullptr with an
// exception set.
PyObject* create_restore_once(PyObject** slot, PyTypeObject* type, const char* method);

// A __reduce__ value: (restore, args), `restore` made by create_restore_once. Takes over `args`,
// a tuple or nullptr with an exception set.
PyObject* reduce_to(PyObject* restore, PyObject* args);

}  // namespace querywarden::py
