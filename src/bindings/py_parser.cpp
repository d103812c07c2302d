// Query inspection without a schema: the QueryInfo class and the parse_query function. The
// names a query mentions are collected by walking its syntax tree; no semantic check runs.
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bindings/py_common.hpp"
#include "bindings/registry.hpp"
#include "parser/ast.hpp"
#include "parser/parser.hpp"

namespace querywarden::py {
namespace {

namespace ast = querywarden::ast;

// What parse_query reports about one query text. The lists are sorted byte-wise and distinct.
struct QueryInfo {
  bool is_valid = false;
  std::vector<std::string> errors;
  std::vector<std::string> labels_used;
  std::vector<std::string> rel_types_used;
  std::vector<std::string> properties_used;
};

// std::string compares through char_traits<char>, i.e. as unsigned bytes with a prefix first,
// which is the module's byte-wise order.
using NameSet = std::set<std::string>;

// The three name sets one walk fills. Only some places of the tree are visited: labels and
// relationship types of patterns, node property-map keys and property lookups in expressions.
struct NameCollector {
  NameSet* labels;
  NameSet* rel_types;
  NameSet* properties;

  void collect_regular_query(const ast::RegularQuery& query) {
    collect_single_query(query.query);
    for (const auto& u : query.unions) collect_single_query(u.query);
  }

  void collect_clauses(const std::vector<ast::ReadingClause>& reading,
                       const std::vector<ast::UpdatingClause>& updating) {
    for (const auto& clause : reading) collect_reading(clause);
    for (const auto& clause : updating) collect_updating(clause);
  }

  void collect_single_query(const ast::SingleQuery& query) {
    std::visit(ast::Overloaded{
                   [&](const ast::SinglePartQuery& q) {
                     collect_clauses(q.reading_clauses, q.updating_clauses);
                     if (q.return_clause) collect_return(*q.return_clause);
                   },
                   [&](const ast::MultiPartQuery& q) {
                     // The WITH projections themselves are not walked.
                     for (const auto& part : q.parts) {
                       collect_clauses(part.reading_clauses, part.updating_clauses);
                     }
                     collect_clauses(q.reading_clauses, q.updating_clauses);
                     if (q.return_clause) collect_return(*q.return_clause);
                   },
               },
               query.node);
  }

  void collect_reading(const ast::ReadingClause& clause) {
    if (const auto* match = std::get_if<ast::ReadingClause::Match>(&clause.node)) {
      collect_pattern(match->pattern);
      if (match->where_clause) collect_expr(**match->where_clause);
    } else if (const auto* sub = std::get_if<ast::ReadingClause::CallSubquery>(&clause.node)) {
      collect_regular_query(*sub->query);
    }
    // UNWIND expressions and procedure arguments are not walked.
  }

  void collect_updating(const ast::UpdatingClause& clause) {
    if (const auto* create = std::get_if<ast::UpdatingClause::Create>(&clause.node)) {
      collect_pattern(create->pattern);
    } else if (const auto* merge = std::get_if<ast::UpdatingClause::Merge>(&clause.node)) {
      collect_element(merge->pattern.element);
    }
    // SET, REMOVE, DELETE and FOREACH contribute nothing.
  }

  void collect_return(const ast::ReturnClause& clause) {
    if (const auto* items = std::get_if<ast::ReturnItems::Items>(&clause.items.node)) {
      for (const auto& item : items->items) collect_expr(item.expr);
    }
  }

  void collect_pattern(const ast::Pattern& pattern) {
    for (const auto& part : pattern.parts) collect_element(part.element);
  }

  void collect_element(const ast::PatternElement& element) {
    collect_node(element.node);
    for (const auto& link : element.chain) {
      rel_types->insert(link.relationship.types.begin(), link.relationship.types.end());
      collect_node(link.node);
    }
  }

  void collect_node(const ast::NodePattern& node) {
    labels->insert(node.labels.begin(), node.labels.end());
    if (!node.properties) return;
    const auto* map = std::get_if<ast::MapOrParam::Map>(&node.properties->node);
    if (map == nullptr) return;
    // Keys count as properties; inside the values only property keys are kept, labels and
    // relationship types mentioned there are dropped.
    NameSet dropped_labels;
    NameSet dropped_types;
    NameCollector values{&dropped_labels, &dropped_types, properties};
    for (const auto& entry : map->entries) {
      properties->insert(entry.key);
      values.collect_expr(entry.value);
    }
  }

  void collect_optional(const std::optional<Box<ast::Expr>>& expr) {
    if (expr) collect_expr(**expr);
  }

  void collect_expr(const ast::Expr& expr) {
    using E = ast::Expr;
    std::visit(
        ast::Overloaded{
            [&](const E::Property& e) {
              properties->insert(e.key);
              collect_expr(*e.target);
            },
            [&](const E::List& e) {
              for (const auto& item : e.items) collect_expr(item);
            },
            [&](const E::Map& e) {
              for (const auto& entry : e.entries) collect_expr(entry.value);
            },
            [&]<class Tag>(const ast::Binary<Tag>& e) {
              collect_expr(*e.lhs);
              collect_expr(*e.rhs);
            },
            [&]<class Tag>(const ast::Unary<Tag>& e) { collect_expr(*e.operand); },
            [&](const E::Slice& e) {
              collect_expr(*e.target);
              collect_optional(e.start);
              collect_optional(e.end);
            },
            [&](const E::FunctionCall& e) {
              for (const auto& arg : e.args) collect_expr(arg);
            },
            [&](const E::Case& e) {
              collect_optional(e.subject);
              for (const auto& alt : e.alternatives) {
                collect_expr(alt.when);
                collect_expr(alt.then);
              }
              collect_optional(e.else_expr);
            },
            [&](const E::ListComprehension& e) {
              collect_expr(*e.list);
              collect_optional(e.filter);
              collect_optional(e.projection);
            },
            [&]<class Tag>(const ast::Quantifier<Tag>& e) {
              collect_expr(*e.list);
              collect_optional(e.filter);
            },
            [&](const E::Reduce& e) {
              collect_expr(*e.init);
              collect_expr(*e.list);
              collect_expr(*e.step);
            },
            [&](const E::ShortestPath& e) { collect_element(*e.element); },
            [&](const E::PatternComprehension& e) {
              collect_element(*e.element);
              collect_optional(e.filter);
              collect_expr(*e.projection);
            },
            [&](const E::Exists& e) {
              std::visit(ast::Overloaded{
                             [&](const ast::ExistsSubquery::Pattern& p) {
                               collect_pattern(p.pattern);
                             },
                             [&](const ast::ExistsSubquery::Query& q) {
                               collect_regular_query(q.query);
                             },
                         },
                         e.subquery->node);
            },
            [&](const E::CountSubquery& e) { collect_regular_query(*e.query); },
            [&](const E::CollectSubquery& e) { collect_regular_query(*e.query); },
            // Literals, variables, parameters and count(*) mention no names.
            [](const auto&) {},
        },
        expr.node);
  }
};

std::vector<std::string> to_sorted_list(NameSet&& names) {
  std::vector<std::string> out;
  out.reserve(names.size());
  while (!names.empty()) out.push_back(std::move(names.extract(names.begin()).value()));
  return out;
}

QueryInfo inspect_query(std::string_view text) {
  QueryInfo info;
  auto parsed = parse(text);
  if (!parsed) {
    info.errors.push_back(parsed.error().display());
    return info;
  }
  NameSet labels;
  NameSet rel_types;
  NameSet properties;
  if (const auto* regular = std::get_if<ast::CypherQuery::Regular>(&parsed->node)) {
    NameCollector{&labels, &rel_types, &properties}.collect_regular_query(*regular);
  }
  info.is_valid = true;
  info.labels_used = to_sorted_list(std::move(labels));
  info.rel_types_used = to_sorted_list(std::move(rel_types));
  info.properties_used = to_sorted_list(std::move(properties));
  return info;
}

PyObject* g_query_info_type = nullptr;

PyObject* get_is_valid(PyObject* self, void*) {
  return guarded([&] { return PyBool_FromLong(unbox<QueryInfo>(self).is_valid); });
}
PyObject* get_errors(PyObject* self, void*) {
  return guarded([&] { return to_py_list(unbox<QueryInfo>(self).errors); });
}
PyObject* get_labels_used(PyObject* self, void*) {
  return guarded([&] { return to_py_list(unbox<QueryInfo>(self).labels_used); });
}
PyObject* get_rel_types_used(PyObject* self, void*) {
  return guarded([&] { return to_py_list(unbox<QueryInfo>(self).rel_types_used); });
}
PyObject* get_properties_used(PyObject* self, void*) {
  return guarded([&] { return to_py_list(unbox<QueryInfo>(self).properties_used); });
}

PyObject* query_info_repr(PyObject* self) {
  return guarded([&] {
    const QueryInfo& info = unbox<QueryInfo>(self);
    std::string text = "QueryInfo(is_valid=";
    text += repr_flag(info.is_valid);
    text += ", labels=";
    text += repr_list(info.labels_used);
    text += ", rel_types=";
    text += repr_list(info.rel_types_used);
    text += ", properties=";
    text += repr_list(info.properties_used);
    text += ", errors=";
    text += repr_list(info.errors);
    text += ")";
    return to_py_str(text);
  });
}

int query_info_bool(PyObject* self) {
  return guarded_int([&] { return unbox<QueryInfo>(self).is_valid ? 1 : 0; });
}

PyGetSetDef kQueryInfoGetSet[] = {
    {"is_valid", get_is_valid, nullptr, "True if the query is syntactically valid.", nullptr},
    {"errors", get_errors, nullptr, "Syntax error messages (empty if valid).", nullptr},
    {"labels_used", get_labels_used, nullptr, "Node labels referenced in the query.", nullptr},
    {"rel_types_used", get_rel_types_used, nullptr,
     "Relationship types referenced in the query.", nullptr},
    {"properties_used", get_properties_used, nullptr,
     "Property keys accessed in the query (e.g. ``name``, ``age``).", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot kQueryInfoSlots[] = {
    {Py_tp_doc, const_cast<char*>("Information extracted from a parsed query without a schema.")},
    {Py_tp_dealloc, reinterpret_cast<void*>(&boxed_dealloc<QueryInfo>)},
    {Py_tp_repr, reinterpret_cast<void*>(&query_info_repr)},
    {Py_nb_bool, reinterpret_cast<void*>(&query_info_bool)},
    {Py_tp_getset, kQueryInfoGetSet},
    {0, nullptr},
};

PyType_Spec kQueryInfoSpec = {
    "QueryInfo",
    sizeof(Boxed<QueryInfo>),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    kQueryInfoSlots,
};

const Signature kParseQuerySignature = {"parse_query()", {"query"}, 1};

PyObject* parse_query_impl(std::string_view query) {
  QueryInfo info = inspect_query(query);
  return boxed_new(reinterpret_cast<PyTypeObject*>(g_query_info_type), std::move(info));
}

PyObject* parse_query(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    PyObject* values[1];
    if (!parse_args(kParseQuerySignature, args, nargs, kwnames, values)) return nullptr;
    auto query = arg_str(values[0], "query");
    if (!query) return nullptr;
    return parse_query_impl(*query);
  });
}

PyMethodDef kParserFunctions[] = {
    {"parse_query",
    reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&parse_query)),
    METH_FASTCALL | METH_KEYWORDS,
    "parse_query(query)\n--\n\n"
    "Parse a Cypher query and return structural information without requiring a schema.\n"
    "\n"
    "Returns a QueryInfo. A query that does not parse gives is_valid False and one entry in\n"
    "errors; this function never raises for any query text. Labels and relationship types\n"
    "are taken from patterns, property keys from property lookups and node property maps;\n"
    "each list is distinct and sorted.\n"
    "\n"
    "Example::\n"
    "\n"
    "    >>> info = parse_query(\"MATCH (p:Person)-[:ACTED_IN]->(m:Movie) RETURN p.name\")\n"
    "    >>> info.is_valid\n"
    "    True\n"
    "    >>> info.labels_used, info.rel_types_used, info.properties_used\n"
    "    (['Movie', 'Person'], ['ACTED_IN'], ['name'])\n"},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

bool register_parser(PyObject* module) {
  PyTypeObject* type = create_type_once(&g_query_info_type, &kQueryInfoSpec);
  if (type == nullptr) return false;
  if (PyModule_AddObjectRef(module, "QueryInfo", reinterpret_cast<PyObject*>(type)) < 0) {
    return false;
  }
  return PyModule_AddFunctions(module, kParserFunctions) == 0;
}

}  // namespace querywarden::py
