// The importers' Python values as the core's readers (schema/schema_import.hpp) see them: str,
// list and tuple, dict, None and anything else, read from snapshots (a list's copy, a dict's
// item list, one entry looked up under the dict's own lock), so that nothing a value's own code
// does while it is read can change what is being walked. The shapes and their error texts are
// the core's.
#include <string>
#include <utility>
#include <vector>

#include "bindings/py_common.hpp"
#include "bindings/py_schema.hpp"
#include "schema/schema_import.hpp"

namespace querywarden::py {
namespace {

// Python objects as import values. A value is a borrowed object kept alive by the snapshot or
// the reference the source holds for the read's duration.
class PySource final : public ImportSource {
 public:
  static ImportValue value(PyObject* object) { return ImportValue{object}; }

  ImportKind kind(ImportValue value) override {
    PyObject* object = get(value);
    if (PyUnicode_Check(object)) return ImportKind::Text;
    if (PyList_Check(object) || PyTuple_Check(object)) return ImportKind::Sequence;
    if (PyDict_Check(object)) return ImportKind::Map;
    if (object == Py_None) return ImportKind::Null;
    return ImportKind::Other;
  }

  std::string type_name(ImportValue value) override { return Py_TYPE(get(value))->tp_name; }

  // repr(value), cut to at most 60 characters ("..." marking a cut); "?" when repr fails.
  std::string display(ImportValue value) override {
    constexpr Py_ssize_t kMax = 60;
    PyRef text = PyRef::steal(PyObject_Repr(get(value)));
    if (text && PyUnicode_GET_LENGTH(text.get()) > kMax) {
      PyRef head = PyRef::steal(PyUnicode_Substring(text.get(), 0, kMax - 3));
      text = head ? PyRef::steal(PyUnicode_FromFormat("%U...", head.get())) : PyRef();
    }
    const char* utf8 = text ? PyUnicode_AsUTF8(text.get()) : nullptr;
    if (utf8 == nullptr) {
      PyErr_Clear();
      return "?";
    }
    return utf8;
  }

  // UnicodeEncodeError for lone surrogates.
  bool text(ImportValue value, std::string& out) override {
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(get(value), &size);
    if (text == nullptr) return false;
    out.assign(text, static_cast<std::size_t>(size));
    return true;
  }

  // A tuple as it is, a list from a copy.
  bool items(ImportValue value, std::vector<ImportValue>& out) override {
    PyObject* object = get(value);
    PyRef snapshot =
        PyTuple_Check(object) ? PyRef::borrow(object) : PyRef::steal(PyList_AsTuple(object));
    if (!snapshot) return false;
    const Py_ssize_t size = PyTuple_GET_SIZE(snapshot.get());
    out.reserve(static_cast<std::size_t>(size));
    for (Py_ssize_t i = 0; i < size; ++i) {
      out.push_back(ImportValue{PyTuple_GET_ITEM(snapshot.get(), i)});
    }
    keep(std::move(snapshot));
    return true;
  }

  bool entries(ImportValue value, std::vector<std::pair<ImportValue, ImportValue>>& out) override {
    PyRef items = PyRef::steal(PyDict_Items(get(value)));
    if (!items) return false;
    const Py_ssize_t size = PyList_GET_SIZE(items.get());
    out.reserve(static_cast<std::size_t>(size));
    for (Py_ssize_t i = 0; i < size; ++i) {
      PyObject* item = PyList_GET_ITEM(items.get(), i);
      out.emplace_back(ImportValue{PyTuple_GET_ITEM(item, 0)},
                       ImportValue{PyTuple_GET_ITEM(item, 1)});
    }
    keep(std::move(items));
    return true;
  }

  bool member(ImportValue value, std::string_view key, std::optional<ImportValue>& out) override {
    PyObject* dict = get(value);
    const std::string name(key);
    PyRef found;
    {
      CriticalSection lock(dict);
      // Borrowed, and held at once; str keys run no user code.
      found = PyRef::borrow(PyDict_GetItemString(dict, name.c_str()));
    }
    if (!found) return !PyErr_Occurred();
    out = ImportValue{found.get()};
    keep(std::move(found));
    return true;
  }

 private:
  static PyObject* get(ImportValue value) {
    return static_cast<PyObject*>(const_cast<void*>(value.handle));
  }
  void keep(PyRef object) { kept_.push_back(std::move(object)); }

  std::vector<PyRef> kept_;  // the snapshots and looked-up values handed out
};

// The schema of a successful read, or nullopt with the read's exception set: ValueError with the
// core's message, or the exception reading a value raised.
std::optional<Schema> imported(Result<Schema, ImportFailure> read) {
  if (read) return std::move(*read);
  if (!read.error().source_failed) {
    const std::string& message = read.error().message;
    PyRef text = PyRef::steal(
        PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace"));
    if (text) PyErr_SetObject(PyExc_ValueError, text.get());
  }
  return std::nullopt;
}

}  // namespace

std::optional<Schema> import_structured_schema(PyObject* d) {
  PySource source;
  return imported(read_structured_schema(source, PySource::value(d)));
}

std::optional<Schema> import_triples(PyObject* triples, Schema::NodeMap nodes) {
  PySource source;
  return imported(read_triples(source, PySource::value(triples), std::move(nodes)));
}

}  // namespace querywarden::py
