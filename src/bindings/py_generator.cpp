// The CypherGenerator class: draws random queries of the named shapes from a Schema, one at a
// time or in batches. A generating call takes the generator exclusively, so that two threads
// sharing one generator get a RuntimeError instead of a corrupted random state.
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "bindings/py_common.hpp"
#include "bindings/registry.hpp"
#include "generator/cypher_generator.hpp"

namespace querywarden::py {
namespace {

// The instance record: the core generator, a text buffer reused between queries, and the
// exclusive-use marker.
struct PyCypherGenerator {
  explicit PyCypherGenerator(CypherGenerator core) : generator(std::move(core)) {}

  CypherGenerator generator;
  std::string buffer;
  std::atomic<bool> borrowed{false};
};

// Takes the marker for its lifetime when it is free; converts to false when it was taken.
class ExclusiveUse {
 public:
  explicit ExclusiveUse(std::atomic<bool>& flag) : flag_(flag) {
    bool expected = false;
    taken_ = flag_.compare_exchange_strong(expected, true, std::memory_order_acquire);
  }
  ~ExclusiveUse() {
    if (taken_) flag_.store(false, std::memory_order_release);
  }
  ExclusiveUse(const ExclusiveUse&) = delete;
  ExclusiveUse& operator=(const ExclusiveUse&) = delete;
  explicit operator bool() const { return taken_; }

 private:
  std::atomic<bool>& flag_;
  bool taken_ = false;
};

PyObject* g_generator_type = nullptr;

PyCypherGenerator& record_of(PyObject* self) { return unbox<PyCypherGenerator>(self); }

// A query text as a new str; ASCII texts are copied straight into a compact ASCII str.
PyObject* query_to_str(const std::string& text, bool ascii) {
  if (!ascii) return to_py_str(text);
  PyObject* str = PyUnicode_New(static_cast<Py_ssize_t>(text.size()), 127);
  if (str == nullptr) return nullptr;
  std::copy(text.begin(), text.end(), static_cast<char*>(PyUnicode_DATA(str)));
  return str;
}

PyObject* generator_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    static const Signature sig{"CypherGenerator.__new__()", {"schema", "seed"}, 1};
    PyObject* argv[2];
    if (!parse_args(sig, args, kwargs, argv)) return nullptr;
    PyTypeObject* schema_class = schema_type();
    if (schema_class == nullptr) {
      raise_internal_error("the Schema class is not registered");
      return nullptr;
    }
    if (!arg_instance(argv[0], schema_class, "schema")) return nullptr;
    std::optional<std::uint64_t> seed;
    if (argv[1] != nullptr && argv[1] != Py_None) {
      seed = arg_u64(argv[1], "seed");
      if (!seed) return nullptr;
    }
    const Schema& schema = unbox<Schema>(argv[0]);
    std::unique_ptr<PyCypherGenerator> owned;
    if (seed) {
      owned = std::make_unique<PyCypherGenerator>(CypherGenerator(schema, *seed));
    } else {
      auto core = CypherGenerator::from_os_random(schema);
      if (!core) {
        raise_internal_error("the operating system's random source failed");
        return nullptr;
      }
      owned = std::make_unique<PyCypherGenerator>(std::move(*core));
    }
    PyObject* self = type->tp_alloc(type, 0);
    if (self == nullptr) return nullptr;
    reinterpret_cast<Boxed<PyCypherGenerator>*>(self)->value = owned.release();
    return self;
  });
}

PyObject* generate_impl(PyCypherGenerator& record, std::string_view query_type) {
  ExclusiveUse use(record.borrowed);
  if (!use) {
    PyErr_SetString(PyExc_RuntimeError, "Already borrowed");
    return nullptr;
  }
  auto type = query_type_from_name(query_type);
  if (!type) {
    to_python_error(type.error());
    return nullptr;
  }
  record.generator.generate_into(*type, record.buffer);
  return query_to_str(record.buffer, record.generator.ascii_only());
}

PyObject* generator_generate(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                             PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static const Signature sig{"CypherGenerator.generate()", {"query_type"}, 1};
    PyObject* argv[1];
    if (!parse_args(sig, args, nargs, kwnames, argv)) return nullptr;
    auto query_type = arg_str(argv[0], "query_type");
    if (!query_type) return nullptr;
    return generate_impl(record_of(self), *query_type);
  });
}

// True when n queries surely cannot fit in the machine's memory: each needs at least a list
// slot and a str of the shortest query text. Refusing such a count up front turns what would
// end in the system killing the process into a MemoryError. Unknown memory size: false.
bool surely_exceeds_memory(std::uint64_t n) {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return false;
  constexpr std::uint64_t kShortestQuery = 24;  // "CREATE (n:Node) RETURN n"
  constexpr std::uint64_t kPerQuery =
      sizeof(PyObject*) + sizeof(PyASCIIObject) + kShortestQuery + 1;
  const std::uint64_t memory =
      static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
  return n > memory / kPerQuery;
}

// How often a long batch looks for a pending signal (Ctrl-C), in queries.
constexpr std::uint64_t kSignalCheckInterval = 1 << 16;

PyObject* generate_batch_impl(PyCypherGenerator& record, std::string_view query_type,
                              std::uint64_t n) {
  ExclusiveUse use(record.borrowed);
  if (!use) {
    PyErr_SetString(PyExc_RuntimeError, "Already borrowed");
    return nullptr;
  }
  if (n == 0) return PyList_New(0);
  auto type = query_type_from_name(query_type);
  if (!type) {
    to_python_error(type.error());
    return nullptr;
  }
  // Refuse counts whose list size cannot be represented or whose texts cannot fit before
  // asking for the memory.
  constexpr auto kMaxSlots =
      static_cast<std::uint64_t>(std::numeric_limits<Py_ssize_t>::max()) / sizeof(PyObject*);
  if (n > kMaxSlots || surely_exceeds_memory(n)) {
    return PyErr_NoMemory();
  }
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(n)));
  if (!list) return nullptr;
  const bool ascii = record.generator.ascii_only();
  for (std::uint64_t i = 0; i < n; ++i) {
    if (i % kSignalCheckInterval == kSignalCheckInterval - 1 && PyErr_CheckSignals() < 0) {
      return nullptr;
    }
    record.generator.generate_into(*type, record.buffer);
    PyObject* item = query_to_str(record.buffer, ascii);
    if (item == nullptr) return nullptr;
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item);
  }
  return list.release();
}

PyObject* generator_generate_batch(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                   PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static const Signature sig{"CypherGenerator.generate_batch()", {"query_type", "n"}, 2};
    PyObject* argv[2];
    if (!parse_args(sig, args, nargs, kwnames, argv)) return nullptr;
    auto query_type = arg_str(argv[0], "query_type");
    if (!query_type) return nullptr;
    auto n = arg_u64(argv[1], "n");
    if (!n) return nullptr;
    if (*n > std::numeric_limits<std::size_t>::max()) {
      PyErr_SetString(PyExc_OverflowError, "argument 'n': value too large for the size type");
      return nullptr;
    }
    return generate_batch_impl(record_of(self), *query_type, *n);
  });
}

PyObject* generator_supported_types(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                    PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static const Signature sig{"CypherGenerator.supported_types()", {}, 0};
    PyObject* argv[1];
    if (!parse_args(sig, args, nargs, kwnames, argv)) return nullptr;
    return to_py_list(std::vector<std::string>(kQueryTypeNames.begin(), kQueryTypeNames.end()));
  });
}

PyObject* generator_repr(PyObject* self) {
  return guarded([&]() -> PyObject* {
    if (record_of(self).borrowed.load(std::memory_order_acquire)) {
      PyErr_SetString(PyExc_RuntimeError, "Already mutably borrowed");
      return nullptr;
    }
    return PyUnicode_FromString("CypherGenerator()");
  });
}

PyMethodDef kGeneratorMethods[] = {
    {"generate", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(generator_generate)),
     METH_FASTCALL | METH_KEYWORDS, "generate($self, query_type)\n--\n\n"},
    {"generate_batch",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(generator_generate_batch)),
     METH_FASTCALL | METH_KEYWORDS,
     "generate_batch($self, query_type, n)\n--\n\n"
     "Generate n queries of the given type in a single call.\n\n"
     "Equivalent to calling generate(query_type) n times, without the per-call Python\n"
     "overhead: the texts, their order and the generator's final random state are the same.\n\n"
     "Args:\n"
     "    query_type: one of the types returned by supported_types().\n"
     "    n: the number of queries to generate.\n\n"
     "Returns:\n"
     "    A list of str, the generated Cypher query strings.\n\n"
     "Raises:\n"
     "    ValueError: if query_type is not a supported type.\n"},
    {"supported_types",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(generator_supported_types)),
     METH_FASTCALL | METH_KEYWORDS | METH_STATIC, "supported_types()\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot kGeneratorSlots[] = {
    {Py_tp_new, reinterpret_cast<void*>(generator_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(boxed_dealloc<PyCypherGenerator>)},
    {Py_tp_repr, reinterpret_cast<void*>(generator_repr)},
    {Py_tp_methods, kGeneratorMethods},
    {Py_tp_doc, const_cast<char*>("CypherGenerator(schema, seed=None)\n--\n\n")},
    {0, nullptr},
};

PyType_Spec kGeneratorSpec = {
    "CypherGenerator",
    sizeof(Boxed<PyCypherGenerator>),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_BASETYPE,
    kGeneratorSlots,
};

}  // namespace

bool register_generator(PyObject* module) {
  PyTypeObject* type = create_type_once(&g_generator_type, &kGeneratorSpec);
  if (type == nullptr) return false;
  return PyModule_AddObjectRef(module, "CypherGenerator", reinterpret_cast<PyObject*>(type)) == 0;
}

}  // namespace querywarden::py
