// The name walk of query inspection.
#include "validator/query_info.hpp"

#include <algorithm>
#include <functional>
#include <set>
#include <utility>
#include <variant>

#include "parser/ast.hpp"
#include "parser/label_expression.hpp"
#include "parser/parser.hpp"

namespace querywarden {
namespace {

// std::string compares through char_traits<char>, i.e. as unsigned bytes with a prefix first,
// which is the module's byte-wise order.
using NameSet = std::set<std::string, std::less<>>;

// The names of a Cypher 5 label predicate, sorted into labels or relationship types once the
// whole statement is walked: they are types when the target is a relationship pattern's variable.
struct PendingLabelPredicate {
  std::string_view target;  // empty when the target is not a variable
  // Points into the parsed tree, as does `target`; inspect_query settles predicates while that
  // tree is alive.
  const ast::LabelExpr* labels;
};

// The three name sets one walk fills. Only some places of the tree are visited: labels and
// relationship types of patterns, node property-map keys and property lookups in expressions.
struct NameCollector {
  // Shared by every collector of a walk; the name text is copied into them.
  NameSet* labels;
  NameSet* rel_types;
  NameSet* properties;
  // Cypher 5 only: label predicates and the relationship variables of patterns.
  std::vector<PendingLabelPredicate>* predicates = nullptr;
  // When null, relationship variables are not gathered, so every pending predicate is settled as
  // labels.
  NameSet* relationship_variables = nullptr;

  // Files the label predicates' names as labels or relationship types.
  void settle_label_predicates() {
    // Must run after the whole statement is walked, since a relationship variable may be bound
    // after the predicate that tests it.
    if (predicates == nullptr) return;
    for (const PendingLabelPredicate& predicate : *predicates) {
      // Example: in MATCH (a)-[r]->(b) WHERE r:KNOWS AND a:Person, r is a relationship variable,
      // so KNOWS becomes a type while Person stays a label; a non-variable target always gives
      // labels.
      const bool types = !predicate.target.empty() && relationship_variables != nullptr &&
                         relationship_variables->contains(predicate.target);
      NameSet* names = types ? rel_types : labels;
      ast::for_each_name(*predicate.labels,
                         [&](const ast::Name& name) { names->emplace(name.text); });
    }
    // Cleared because the caller reuses one list across statements; otherwise earlier predicates
    // would be filed again.
    predicates->clear();
  }

  void collect_regular_query(const ast::RegularQuery& query) {
    collect_single_query(query.query);
    // UNION branches add to the same sets.
    for (const auto& u : query.unions) collect_single_query(u.query);
  }

  void collect_clauses(const std::vector<ast::ReadingClause>& reading,
                       const std::vector<ast::UpdatingClause>& updating) {
    // All reading clauses are walked before all updating ones rather than in written order, which
    // the order-free sets and late settling tolerate.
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
                       // Parts before each WITH, then the final part, feed the same sets.
                       collect_clauses(part.reading_clauses, part.updating_clauses);
                     }
                     collect_clauses(q.reading_clauses, q.updating_clauses);
                     if (q.return_clause) collect_return(*q.return_clause);
                   },
               },
               query.node);
  }

  void collect_reading(const ast::ReadingClause& clause) {
    std::visit(ast::Overloaded{
                   [&](const ast::ReadingClause::Match& match) {
                     collect_pattern(match.pattern);
                     // The WHERE is a boxed optional, hence the double dereference.
                     if (match.where_clause) collect_expr(**match.where_clause);
                   },
                   [&](const ast::ReadingClause::CallSubquery& call) {
                     // The subquery's names join the enclosing query's sets, and its predicates
                     // the same pending list.
                     collect_regular_query(*call.query);
                   },
                   // UNWIND and LOAD CSV expressions and procedure arguments are not walked; a
                   // WHERE after YIELD is.
                   [](const ast::ReadingClause::Unwind&) {},
                   [&](const ast::ReadingClause::Call& call) {
                     collect_optional(call.where_clause);
                   },
                   [](const ast::ReadingClause::LoadCsv&) {},
               },
               clause.node);
  }

  void collect_updating(const ast::UpdatingClause& clause) {
    std::visit(ast::Overloaded{
                   [&](const ast::UpdatingClause::Create& create) {
                     collect_pattern(create.pattern);
                   },
                   [&](const ast::UpdatingClause::Merge& merge) {
                     // MERGE holds one pattern element, walked like a single part of a CREATE
                     // pattern.
                     collect_element(merge.pattern.element);
                   },
                   // SET, REMOVE, DELETE and FOREACH contribute nothing.
                   [](const ast::UpdatingClause::Set&) {},
                   [](const ast::UpdatingClause::Remove&) {},
                   [](const ast::UpdatingClause::Delete&) {},
                   [](const ast::UpdatingClause::Foreach&) {},
               },
               clause.node);
  }

  void collect_return(const ast::ReturnClause& clause) {
    // The generic lambda walks whichever form of the items the variant holds; each form has an
    // items list of expressions.
    std::visit([&](const auto& items) {
      for (const auto& item : items.items) collect_expr(item.expr);
    }, clause.items.node);
  }

  void collect_pattern(const ast::Pattern& pattern) {
    for (const auto& part : pattern.parts) collect_element(part.element);
  }

  void collect_element(const ast::PatternElement& element) {
    collect_node(element.node);
    for (const auto& link : element.chain) {
      // A link may carry a parenthesised path whose element and WHERE are walked before the
      // relationship that follows it.
      if (link.path) {
        collect_element(link.path->get()->part.element);
        collect_optional(link.path->get()->where_clause);
      }
      const ast::RelationshipPattern& rel = link.relationship;
      // A dynamic type's expression is not walked.
      if (rel.types) {
        ast::for_each_name(*rel.types,
                           [&](const ast::Name& type) { rel_types->emplace(type.text); });
      }
      // Gathered wherever this collector walks a relationship, in MATCH, CREATE and MERGE alike,
      // so a later r:X on that variable is filed as a type.
      if (rel.variable && relationship_variables != nullptr) {
        relationship_variables->emplace(rel.variable->text);
      }
      collect_optional(rel.where_clause);
      collect_node(link.node);
    }
  }

  void collect_node(const ast::NodePattern& node) {
    if (node.labels) {
      ast::for_each_name(*node.labels,
                         [&](const ast::Name& label) { labels->emplace(label.text); });
      // Dynamic labels are ordinary expressions, so property lookups inside them are collected
      // too.
      ast::for_each_dynamic(*node.labels, [&](const ast::Expr& dynamic) { collect_expr(dynamic); });
    }
    collect_optional(node.where_clause);
    if (!node.properties) return;
    const auto* map = std::get_if<ast::MapOrParam::Map>(&node.properties->node);
    // The other alternative of MapOrParam names no keys, so nothing more is added.
    if (map == nullptr) return;
    // Keys count as properties; inside the values only property keys are kept, labels and
    // relationship types mentioned there are dropped.
    NameSet dropped_labels;
    // Throwaway sets: the values' collector shares only `properties` with this one.
    NameSet dropped_types;
    std::vector<PendingLabelPredicate> dropped_predicates;
    // Its predicates go to dropped_predicates and are never settled, so label predicates inside
    // values are lost with it.
    NameCollector values{&dropped_labels, &dropped_types, properties, &dropped_predicates,
                         nullptr};
    for (const auto& entry : map->entries) {
      // Example: (n {age: m.born}) adds age and born, but a label test in a value adds no label.
      properties->emplace(entry.key.text);
      values.collect_expr(entry.value);
    }
  }

  void collect_optional(const OptionalBox<ast::Expr>& expr) {
    if (expr) collect_expr(**expr);
  }

  void collect_subquery(const ast::ExistsSubquery& subquery) {
    std::visit(ast::Overloaded{
                   [&](const ast::ExistsSubquery::Pattern& p) {
                     collect_pattern(p.pattern);
                     // A pattern subquery's WHERE is walked like MATCH's.
                     collect_optional(p.where_clause);
                   },
                   [&](const ast::ExistsSubquery::Query& q) { collect_regular_query(q.query); },
               },
               subquery.node);
  }

  // Recurses through every expression form; only property lookups, map projection keys, label
  // predicates and the patterns inside expressions add names.
  void collect_expr(const ast::Expr& expr) {
    using E = ast::Expr;
    std::visit(
        ast::Overloaded{
            [&](const E::Property& e) {
              // Example: a.b.c adds c, then recurses into a.b and adds b.
              properties->emplace(e.key.text);
              collect_expr(*e.target);
            },
            [&](const E::List& e) {
              for (const auto& item : e.items) collect_expr(item);
            },
            [&](const E::Map& e) {
              // Map literal keys are not recorded, unlike the keys of a node's property map; only
              // the values are walked.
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
              collect_expr(e.init());
              collect_expr(e.list());
              collect_expr(e.step());
            },
            [&](const E::ShortestPath& e) { collect_element(*e.element); },
            [&](const E::PatternComprehension& e) {
              // Names in a pattern comprehension's pattern join the sets like those of MATCH.
              collect_element(*e.element);
              collect_optional(e.filter);
              collect_expr(*e.projection);
            },
            [&](const E::Exists& e) { collect_subquery(*e.subquery); },
            [&](const E::CountSubquery& e) { collect_subquery(*e.subquery); },
            [&](const E::CollectSubquery& e) { collect_regular_query(*e.query); },
            [&](const E::LabelPredicate& e) {
              // The target is walked first, so in a.x:Label the lookup adds x.
              collect_expr(*e.target);
              ast::for_each_dynamic(e.labels,
                                    [&](const ast::Expr& dynamic) { collect_expr(dynamic); });
              // With no pending list the predicate's static names are dropped; only its dynamic
              // parts were walked.
              if (predicates == nullptr) return;
              const auto* variable = std::get_if<E::Variable>(&e.target->node);
              // Example: for n:Person the target name is n; for a.x:Person it is empty, which
              // settles as labels.
              predicates->push_back({variable ? variable->name : std::string_view(), &e.labels});
            },
            [&](const E::MapProjection& e) {
              for (const auto& item : e.items) {
                if (const auto* key = std::get_if<ast::MapProjectionItem::Property>(&item.node)) {
                  // A `.key` item names a property; items of kinds other than these two add
                  // nothing.
                  properties->emplace(key->key.text);
                } else if (const auto* entry =
                               std::get_if<ast::MapProjectionItem::Entry>(&item.node)) {
                  collect_expr(entry->value);
                }
              }
            },
            [&](const E::PatternExpression& e) { collect_element(*e.element); },
            // Literals, variables, parameters and count(*) mention no names.
            [](const E::Integer&) {},
            [](const E::Float&) {},
            [](const E::String&) {},
            [](const E::Boolean&) {},
            [](const E::Null&) {},
            [](const E::Variable&) {},
            [](const E::Parameter&) {},
            [](const E::CountStar&) {},
        },
        expr.node);
  }
};

// Moves each string out node by node in set order, so the list is sorted byte-wise, has no
// duplicates, and the set ends empty.
std::vector<std::string> to_sorted_list(NameSet&& names) {
  std::vector<std::string> out;
  out.reserve(names.size());
  while (!names.empty()) out.push_back(std::move(names.extract(names.begin()).value()));
  return out;
}

}  // namespace

QueryInfo inspect_query(std::string_view query, const ReadOnlyProcedures& procedures,
                        Dialect dialect) {
  QueryInfo info;
  // Parses every statement of the text in the dialect; one failure stops all inspection.
  const ParsedQuery parsed = parse_document(query, dialect);
  if (!parsed.ok()) {
    // A syntax error's text is shown with the parse prefix; a build error has it already.
    const std::string& message = parsed.failure().message;
    // On failure only this one error is recorded; no names are collected and read-only is not
    // judged.
    info.errors.push_back(after_grammar(parsed.failure().kind) ? message
                                                               : "Parse error: " + message);
    return info;
  }
  NameSet labels;
  NameSet rel_types;
  NameSet properties;
  std::vector<PendingLabelPredicate> predicates;
  NameSet relationship_variables;
  for (const ast::CypherQuery& statement : parsed.statements()) {
    // Other kinds of statement add no names but still take part in the read-only check.
    const auto* regular = std::get_if<ast::CypherQuery::Regular>(&statement.node);
    if (regular == nullptr) continue;
    // A fresh collector per statement over the shared sets, so names build up across statements.
    NameCollector collector{&labels, &rel_types, &properties, &predicates,
                            &relationship_variables};
    collector.collect_regular_query(*regular);
    collector.settle_label_predicates();
    // Relationship variables are scoped to one statement: r bound in one does not make r:X in the
    // next a type.
    relationship_variables.clear();
  }
  info.is_valid = true;
  // Read-only when no writing clause is found, judged with the given procedures and the dialect's
  // rules.
  info.is_read_only =
      !find_writing_clause(parsed.statements(), procedures, dialect_rules(dialect)).has_value();
  // The sets are moved in and left empty.
  info.labels_used = to_sorted_list(std::move(labels));
  info.rel_types_used = to_sorted_list(std::move(rel_types));
  info.properties_used = to_sorted_list(std::move(properties));
  return info;
}

}  // namespace querywarden
