// The name walk of query inspection, and the search for a clause that may write.
#include "parser/query_info.hpp"

#include <algorithm>
#include <functional>
#include <set>
#include <utility>
#include <variant>

#include "parser/ast.hpp"
#include "parser/parser.hpp"

namespace querywarden {
namespace {

// Neo4j 5.26's built-in procedures that change nothing, sorted: those its procedure listing
// gives the mode READ or DBMS and that need no administrator, less the ones that act on the
// server or on other sessions (db.resampleIndex, db.resampleOutdatedIndexes,
// dbms.killConnection, dbms.killConnections, tx.setMetaData).
constexpr std::string_view kBuiltinReadOnly[] = {
    "db.awaitIndex",
    "db.awaitIndexes",
    "db.index.fulltext.awaitEventuallyConsistentIndexRefresh",
    "db.index.fulltext.listAvailableAnalyzers",
    "db.index.fulltext.queryNodes",
    "db.index.fulltext.queryRelationships",
    "db.index.vector.queryNodes",
    "db.index.vector.queryRelationships",
    "db.info",
    "db.labels",
    "db.ping",
    "db.propertyKeys",
    "db.relationshipTypes",
    "db.schema.nodeTypeProperties",
    "db.schema.relTypeProperties",
    "db.schema.visualization",
    "dbms.cluster.routing.getRoutingTable",
    "dbms.components",
    "dbms.info",
    "dbms.listCapabilities",
    "dbms.listConnections",
    "dbms.queryJmx",
    "dbms.routing.getRoutingTable",
    "tx.getMetaData",
};

// Checks that each entry is strictly greater than the one before it, comparing byte-wise as
// std::string_view does. Strictness also rules out duplicates, so ReadOnlyProcedures::contains can
// binary-search the table.
constexpr bool is_sorted_table() {
  for (std::size_t i = 1; i < std::size(kBuiltinReadOnly); ++i) {
    if (!(kBuiltinReadOnly[i - 1] < kBuiltinReadOnly[i])) return false;
  }
  return true;
}
// A table edited out of order fails the build here instead of making std::binary_search silently
// miss names.
static_assert(is_sorted_table(), "the built-in read-only procedures are sorted and distinct");

// Narrows offsets to the 32-bit fields of SourceSpan; texts longer than 4 GiB fail the parse as
// TooLong, so offsets of a parsed text fit.
SourceSpan span_of(std::size_t begin, std::size_t end) {
  return SourceSpan{static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(end)};
}

// The offset after the whitespace and comments at `at`, skipped as the grammar skips them.
std::size_t skip_blank(std::string_view text, std::size_t at) {
  while (at < text.size()) {
    const char c = text[at];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++at;
    } else if (text.substr(at, 2) == "//") {
      // A line comment with no newline after it runs to the end of the text.
      const std::size_t line_end = text.find('\n', at);
      if (line_end == std::string_view::npos) return text.size();
      at = line_end + 1;
    } else if (text.substr(at, 2) == "/*") {
      const std::size_t close = text.find("*/", at + 2);
      if (close == std::string_view::npos) return text.size();
      at = close + 2;
    } else {
      break;
    }
  }
  return at;
}

// The keyword (a run of ASCII letters) starting at `at`.
SourceSpan keyword_at(std::string_view text, std::size_t at) {
  // Only ASCII letters extend the run, so digits, underscores and backticks end it. When `at` is
  // not on a letter, the span is empty, [at, at).
  std::size_t end = at;
  while (end < text.size() && ((text[end] >= 'a' && text[end] <= 'z') ||
                               (text[end] >= 'A' && text[end] <= 'Z'))) {
    ++end;
  }
  return span_of(at, end);
}

// Compares case-insensitively by folding only lowercase ASCII to uppercase, so `keyword` must be
// given in uppercase. For example, "detach" in the text matches "DETACH", while a span of a
// different length fails at once.
bool spells_keyword(std::string_view text, SourceSpan span, std::string_view keyword) {
  if (span.end - span.begin != keyword.size()) return false;
  for (std::size_t i = 0; i < keyword.size(); ++i) {
    const char c = text[span.begin + i];
    if ((c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c) != keyword[i]) return false;
  }
  return true;
}

// A procedure name as the grammar matched it (dot-separated identifiers, some in backticks),
// without its backticks.
std::string unquoted_procedure_name(std::string_view written) {
  // Drops each backtick pair and keeps what lies between. For example, `apoc`.meta.`graph` becomes
  // apoc.meta.graph, which is the form the read-only lists are looked up in.
  std::string out;
  out.reserve(written.size());
  for (std::size_t i = 0; i < written.size();) {
    if (written[i] == '`') {
      const std::size_t close = written.find('`', i + 1);
      if (close == std::string_view::npos) break;  // the grammar closes every backtick
      out.append(written.substr(i + 1, close - i - 1));
      i = close + 1;
    } else {
      out += written[i++];
    }
  }
  return out;
}

// The procedure name pair of a call: in the core dialect under the explicit invocation of an
// in_query_call or standalone_call, in Cypher 5 a child of c5_call_clause.
std::optional<Pair> called_procedure(Pair call) {
  // Returns the first match. In Cypher 5 it looks only at the call's direct children; in the core
  // dialect it looks one level further, under the explicit invocation. A call with neither, such
  // as an implicit invocation, yields nullopt, which writing_clause_at treats as not writing.
  for (Pair child : call.children()) {
    if (child.rule() == Rule::c5_procedure_name) return child;
    if (child.rule() != Rule::explicit_procedure_invocation) continue;
    for (Pair part : child.children()) {
      if (part.rule() == Rule::procedure_name) return part;
    }
  }
  return std::nullopt;
}

// The clause `pair` starts when it is one that may write, else nullopt.
std::optional<WritingClause> writing_clause_at(Pair pair, std::string_view text,
                                               const ReadOnlyProcedures& allowed) {
  // A clause named by its leading keyword alone. The false flag marks it as not a procedure call,
  // unlike the CALL case below.
  const auto keyword_clause = [&](std::string_view name) {
    return WritingClause{std::string(name), false, {keyword_at(text, pair.begin())}};
  };
  // The keyword at the pair's start and the one after it.
  const auto two_keywords = [&](std::string_view name) {
    const SourceSpan first = keyword_at(text, pair.begin());
    return WritingClause{std::string(name), false,
                         {first, keyword_at(text, skip_blank(text, first.end))}};
  };
  // Only the rules listed here may write. Every other rule yields nullopt, and find_writing_clause
  // goes on into its children.
  switch (pair.rule()) {
    case Rule::create_clause:
    case Rule::c5_create_clause: return keyword_clause("CREATE");
    case Rule::c5_insert_clause: return keyword_clause("INSERT");
    case Rule::merge_clause:
    case Rule::c5_merge_clause: return keyword_clause("MERGE");
    case Rule::set_clause:
    case Rule::c5_set_clause: return keyword_clause("SET");
    case Rule::remove_clause:
    case Rule::c5_remove_clause: return keyword_clause("REMOVE");
    case Rule::foreach_clause:
    case Rule::c5_foreach_clause: return keyword_clause("FOREACH");
    case Rule::c5_load_csv_clause: return two_keywords("LOAD CSV");
    case Rule::delete_clause:
    case Rule::c5_delete_clause: {
      // For "DETACH DELETE n", the first word spans [0, 6) and spells DETACH, so the clause gets
      // the spans [0, 6) and [7, 13). A plain DELETE keeps its one span.
      const SourceSpan first = keyword_at(text, pair.begin());
      if (spells_keyword(text, first, "DETACH")) return two_keywords("DETACH DELETE");
      if (spells_keyword(text, first, "NODETACH")) return two_keywords("NODETACH DELETE");
      return keyword_clause("DELETE");
    }
    case Rule::c5_in_transactions: {
      // IN [expression] [CONCURRENT] TRANSACTIONS ...: the first and the last of those words.
      WritingClause clause = keyword_clause("IN TRANSACTIONS");
      // Worked through "IN 3 CONCURRENT TRANSACTIONS": after IN at [0, 2), `at` is 3. The first
      // child begins at 3, so `at` skips past its end 4 to 5. The word there is CONCURRENT at [5,
      // 15), so the last span becomes TRANSACTIONS at 16. Comparing the child's start with `at`
      // tells the optional expression apart from children found further on.
      std::size_t at = skip_blank(text, clause.spans.front().end);
      if (pair.child_count() > 0 && pair.child(0).begin() == at) {
        at = skip_blank(text, pair.child(0).end());  // the number of concurrent transactions
      }
      SourceSpan last = keyword_at(text, at);
      if (spells_keyword(text, last, "CONCURRENT")) {
        last = keyword_at(text, skip_blank(text, last.end));
      }
      clause.spans.push_back(last);
      return clause;
    }
    case Rule::in_query_call:
    case Rule::standalone_call:
    case Rule::c5_call_clause: {
      const std::optional<Pair> name = called_procedure(pair);
      // A procedure found in the allowed lists is not a writing clause. The name loses its
      // backticks before the lookup, so a backticked spelling of an allowed procedure still
      // matches.
      if (!name || allowed.contains(unquoted_procedure_name(name->text()))) return std::nullopt;
      SourceSpan call = keyword_at(text, pair.begin());
      // With OPTIONAL CALL, the first span is moved from OPTIONAL to the CALL keyword.
      if (spells_keyword(text, call, "OPTIONAL")) {
        call = keyword_at(text, skip_blank(text, call.end));
      }
      // The clause's name keeps the procedure name as typed, backticks included, while the lookup
      // above used the unquoted form.
      std::string clause = "CALL ";
      clause += name->text();
      // The true flag marks a procedure call; its spans are the CALL keyword and the procedure
      // name.
      return WritingClause{std::move(clause), true, {call, span_of(name->begin(), name->end())}};
    }
    default: return std::nullopt;
  }
}

// std::string compares through char_traits<char>, i.e. as unsigned bytes with a prefix first,
// which is the module's byte-wise order.
using NameSet = std::set<std::string, std::less<>>;

// The names of a Cypher 5 label predicate, sorted into labels or relationship types once the
// whole statement is walked: they are types when the target is a relationship pattern's variable.
struct PendingLabelPredicate {
  // An empty target means the names are always filed as labels.
  std::string_view target;  // empty when the target is not a variable
  // Points into the syntax tree, so the predicate must be settled while the parsed statements
  // still live.
  const std::vector<ast::Name>* names;
};

// The three name sets one walk fills. Only some places of the tree are visited: labels and
// relationship types of patterns, node property-map keys and property lookups in expressions.
struct NameCollector {
  // Caller-owned sets that this walk adds to. The collector owns none of them, and walks that
  // share one set merge their names.
  NameSet* labels;
  NameSet* rel_types;
  NameSet* properties;
  // Cypher 5 only: label predicates and the relationship variables of patterns.
  std::vector<PendingLabelPredicate>* predicates = nullptr;
  // A null pointer here means no relationship variables are recorded, so every settled predicate
  // is filed as labels.
  NameSet* relationship_variables = nullptr;

  // Files the label predicates' names as labels or relationship types.
  void settle_label_predicates() {
    // Runs after the whole statement has been walked, because a predicate can be met before the
    // pattern that binds its target as a relationship. For example, with `MATCH ()-[r]->() WHERE
    // r:KNOWS`, KNOWS goes to rel_types; with `n:Person` on a node variable, Person goes to
    // labels. Clearing the list keeps the next statement from filing these names again.
    if (predicates == nullptr) return;
    for (const PendingLabelPredicate& predicate : *predicates) {
      const bool types = !predicate.target.empty() && relationship_variables != nullptr &&
                         relationship_variables->contains(predicate.target);
      for (const ast::Name& name : *predicate.names) {
        (types ? rel_types : labels)->emplace(name.text);
      }
    }
    predicates->clear();
  }

  void collect_regular_query(const ast::RegularQuery& query) {
    collect_single_query(query.query);
    for (const auto& u : query.unions) collect_single_query(u.query);
  }

  void collect_clauses(const std::vector<ast::ReadingClause>& reading,
                       const std::vector<ast::UpdatingClause>& updating) {
    for (const auto& clause : reading) collect_reading(clause);
    for (const auto& clause : updating) collect_updating(clause);
  }

  // In a multi-part query, each WITH-separated part's clauses are walked first, then the final
  // part's clauses and its RETURN, so clauses are visited in text order.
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
    std::visit(ast::Overloaded{
                   [&](const ast::ReadingClause::Match& match) {
                     collect_pattern(match.pattern);
                     if (match.where_clause) collect_expr(**match.where_clause);
                   },
                   [&](const ast::ReadingClause::CallSubquery& call) {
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
                     // Only the MERGE pattern's element is walked; any ON CREATE or ON MATCH
                     // actions are not.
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

  // Each kind of return item list is handled by the same generic lambda, which walks every item's
  // expression.
  void collect_return(const ast::ReturnClause& clause) {
    std::visit([&](const auto& items) {
      for (const auto& item : items.items) collect_expr(item.expr);
    }, clause.items.node);
  }

  void collect_pattern(const ast::Pattern& pattern) {
    for (const auto& part : pattern.parts) collect_element(part.element);
  }

  // A link may carry a nested path, which is walked along with its WHERE before the link's
  // relationship. Relationship variables are recorded here so that label predicates can later be
  // settled as types.
  void collect_element(const ast::PatternElement& element) {
    collect_node(element.node);
    for (const auto& link : element.chain) {
      if (link.path) {
        collect_element(link.path->get()->part.element);
        collect_optional(link.path->get()->where_clause);
      }
      const ast::RelationshipPattern& rel = link.relationship;
      for (const ast::Name& type : rel.types) rel_types->emplace(type.text);
      for (const ast::Name& type : rel.other_types) rel_types->emplace(type.text);
      if (rel.variable && relationship_variables != nullptr) {
        relationship_variables->emplace(rel.variable->text);
      }
      collect_optional(rel.where_clause);
      collect_node(link.node);
    }
  }

  void collect_node(const ast::NodePattern& node) {
    for (const ast::Name& label : node.labels) labels->emplace(label.text);
    for (const ast::Name& label : node.other_labels) labels->emplace(label.text);
    for (const ast::Expr& dynamic : node.dynamic_labels) collect_expr(dynamic);
    collect_optional(node.where_clause);
    if (!node.properties) return;
    // A parameter used as the property map, such as $props, names no keys, so the node contributes
    // no properties.
    const auto* map = std::get_if<ast::MapOrParam::Map>(&node.properties->node);
    if (map == nullptr) return;
    // Keys count as properties; inside the values only property keys are kept, labels and
    // relationship types mentioned there are dropped.
    NameSet dropped_labels;
    NameSet dropped_types;
    std::vector<PendingLabelPredicate> dropped_predicates;
    // The value collector shares only the property set. Its labels, types and pending predicates
    // go into throwaway locals, and its null relationship-variable set means nothing it sees is
    // settled as a type.
    NameCollector values{&dropped_labels, &dropped_types, properties, &dropped_predicates,
                         nullptr};
    for (const auto& entry : map->entries) {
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
                     collect_optional(p.where_clause);
                   },
                   [&](const ast::ExistsSubquery::Query& q) { collect_regular_query(q.query); },
               },
               subquery.node);
  }

  // Adds a property lookup's key before walking its target, so a.b.c adds c, then b.
  void collect_expr(const ast::Expr& expr) {
    using E = ast::Expr;
    std::visit(
        ast::Overloaded{
            [&](const E::Property& e) {
              properties->emplace(e.key.text);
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
              collect_expr(e.init());
              collect_expr(e.list());
              collect_expr(e.step());
            },
            [&](const E::ShortestPath& e) { collect_element(*e.element); },
            [&](const E::PatternComprehension& e) {
              collect_element(*e.element);
              collect_optional(e.filter);
              collect_expr(*e.projection);
            },
            [&](const E::Exists& e) { collect_subquery(*e.subquery); },
            [&](const E::CountSubquery& e) { collect_subquery(*e.subquery); },
            [&](const E::CollectSubquery& e) { collect_regular_query(*e.query); },
            [&](const E::LabelPredicate& e) {
              // The target is walked first, so a property target such as a.b:X still adds b.
              // Without a predicate list, the label names themselves are ignored.
              collect_expr(*e.target);
              for (const auto& dynamic : e.dynamic_labels) collect_expr(dynamic);
              if (predicates == nullptr) return;
              const auto* variable = std::get_if<E::Variable>(&e.target->node);
              // Only a bare variable target can later be matched against the relationship
              // variables; any other target is recorded with an empty name and settles as labels.
              predicates->push_back({variable ? variable->name : std::string_view(), &e.labels});
            },
            [&](const E::MapProjection& e) {
              // A `.key` item adds its key and an entry walks its value; other kinds of projection
              // item add nothing.
              for (const auto& item : e.items) {
                if (const auto* key = std::get_if<ast::MapProjectionItem::Property>(&item.node)) {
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

// Extracting each node moves its string out without a copy. The set's byte-wise order makes the
// list come out sorted and without duplicates.
std::vector<std::string> to_sorted_list(NameSet&& names) {
  std::vector<std::string> out;
  out.reserve(names.size());
  while (!names.empty()) out.push_back(std::move(names.extract(names.begin()).value()));
  return out;
}

}  // namespace

ReadOnlyProcedures::ReadOnlyProcedures(std::span<const std::string> extra) {
  for (const std::string& entry : extra) {
    // "apoc.meta.*" is stored as the prefix "apoc.meta.", keeping the dot so that
    // "apoc.metadata.x" is not matched.
    if (entry.ends_with(".*")) {
      namespaces_.push_back(entry.substr(0, entry.size() - 1));
    } else {
      names_.push_back(entry);
    }
  }
  // Sorting and deduplicating the names lets contains binary-search them.
  std::sort(names_.begin(), names_.end());
  names_.erase(std::unique(names_.begin(), names_.end()), names_.end());
}

// Checks the built-in table, then the extra names, then the namespace prefixes. std::less<>
// compares the stored strings with the string_view without building a string.
bool ReadOnlyProcedures::contains(std::string_view name) const {
  if (std::binary_search(std::begin(kBuiltinReadOnly), std::end(kBuiltinReadOnly), name)) {
    return true;
  }
  if (std::binary_search(names_.begin(), names_.end(), name, std::less<>())) return true;
  return std::any_of(namespaces_.begin(), namespaces_.end(),
                     [&](const std::string& prefix) { return name.starts_with(prefix); });
}

std::span<const std::string_view> ReadOnlyProcedures::builtin() { return kBuiltinReadOnly; }

// Splits the entry on dots. Each part must be non-empty, and '*' may appear only as a whole last
// part after at least one other part. For example, "apoc.meta.*" passes, while "*", "apoc..x",
// "apoc.", "apoc.*.x" and "a.b*" each fail. After the last part, begin passes size and the loop
// ends.
std::optional<std::string> check_procedure_entry(std::string_view entry) {
  bool valid = !entry.empty();
  std::size_t parts = 0;
  for (std::size_t begin = 0; valid && begin <= entry.size(); ++parts) {
    std::size_t end = entry.find('.', begin);
    if (end == std::string_view::npos) end = entry.size();
    const std::string_view part = entry.substr(begin, end - begin);
    const bool last = end == entry.size();
    valid = !part.empty() && (part.find('*') == std::string_view::npos ||
                              (part == "*" && last && parts > 0));
    begin = end + 1;
  }
  if (valid) return std::nullopt;
  std::string message = "'";
  message += entry;
  message += "' is neither a procedure name nor a namespace such as 'apoc.meta.*'";
  return message;
}

// Walks the pairs depth-first in text order and returns the first clause that may write. It does
// not descend into a clause it has matched, and it returns nullopt when nothing writes.
std::optional<WritingClause> find_writing_clause(const PairTree& pairs,
                                                 const ReadOnlyProcedures& allowed) {
  std::vector<Pair> pending;  // depth-first, children pushed in reverse to keep text order
  for (std::size_t i = pairs.top_level_count(); i-- > 0;) pending.push_back(pairs.top_level(i));
  while (!pending.empty()) {
    const Pair pair = pending.back();
    pending.pop_back();
    if (auto clause = writing_clause_at(pair, pairs.query(), allowed)) return clause;
    for (std::size_t i = pair.child_count(); i-- > 0;) pending.push_back(pair.child(i));
  }
  return std::nullopt;
}

QueryInfo inspect_query(std::string_view query, const ReadOnlyProcedures& procedures,
                        Dialect dialect) {
  QueryInfo info;
  const ParsedQuery parsed = parse_document(query, dialect);
  if (!parsed.ok()) {
    // A syntax error's text is shown with the parse prefix; a build error has it already.
    const std::string& message = parsed.failure().message;
    info.errors.push_back(parsed.has_pairs() ? message : "Parse error: " + message);
    return info;
  }
  NameSet labels;
  NameSet rel_types;
  NameSet properties;
  std::vector<PendingLabelPredicate> predicates;
  NameSet relationship_variables;
  // The name sets collect across every statement, while label predicates are settled against only
  // the relationship variables of their own statement, cleared before the next. Statements that
  // are not regular queries add no names.
  for (const ast::CypherQuery& statement : parsed.statements()) {
    const auto* regular = std::get_if<ast::CypherQuery::Regular>(&statement.node);
    if (regular == nullptr) continue;
    NameCollector collector{&labels, &rel_types, &properties, &predicates,
                            &relationship_variables};
    collector.collect_regular_query(*regular);
    collector.settle_label_predicates();
    relationship_variables.clear();
  }
  info.is_valid = true;
  // The write check runs over the grammar's pairs, not the syntax trees, and covers every
  // statement of the text at once.
  info.is_read_only = !find_writing_clause(parsed.pairs(), procedures).has_value();
  info.labels_used = to_sorted_list(std::move(labels));
  info.rel_types_used = to_sorted_list(std::move(rel_types));
  info.properties_used = to_sorted_list(std::move(properties));
  return info;
}

}  // namespace querywarden
