// The read-only decision: the built-in procedure list and the search of the trees for a clause
// that may write.
#include "validator/read_only.hpp"

#include <algorithm>
#include <functional>
#include <iterator>
#include <utility>
#include <variant>

#include "parser/label_expression.hpp"
#include "validator/procedures.hpp"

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

// Each name must be strictly less than the next under string_view's byte-wise comparison, which
// rules out both disorder and duplicates at once: a second "db.info" right after the first fails
// because "db.info" < "db.info" is false.
constexpr bool is_sorted_table() {
  for (std::size_t i = 1; i < std::size(kBuiltinReadOnly); ++i) {
    if (!(kBuiltinReadOnly[i - 1] < kBuiltinReadOnly[i])) return false;
  }
  return true;
}
// contains looks names up in this table with std::binary_search, which can silently miss names in
// an unsorted range, so a misplaced or repeated entry stops the build here instead.
static_assert(is_sorted_table(), "the built-in read-only procedures are sorted and distinct");

// A procedure name as the grammar matched it (dot-separated identifiers, some in backticks),
// without its backticks.
std::string unquoted_procedure_name(std::string_view written) {
  // Characters outside backticks are copied as they are, and each backtick-enclosed run is copied
  // without its two backticks. So "apoc.`meta`.schema" becomes "apoc.meta.schema", the form the
  // read-only list and the catalogue are looked up by.
  std::string out;
  // The result never has more characters than the input, since characters are only dropped.
  out.reserve(written.size());
  for (std::size_t i = 0; i < written.size();) {
    if (written[i] == '`') {
      const std::size_t close = written.find('`', i + 1);
      // On an unclosed backtick the rest of the text is dropped rather than copied.
      if (close == std::string_view::npos) break;  // the grammar closes every backtick
      out.append(written.substr(i + 1, close - i - 1));
      i = close + 1;
    } else {
      out += written[i++];
    }
  }
  return out;
}

// The clauses of the trees that may write, the first in text order kept. Every part of the tree
// that can hold a clause is visited: clauses, subqueries in clauses and in expressions.
class WriteSearch {
 public:
  // `allowed` is held by reference, so the list must outlive the search; `catalogue` switches on
  // the procedure catalogue checks in writes.
  WriteSearch(const ReadOnlyProcedures& allowed, bool catalogue)
      : allowed_(allowed), catalogue_(catalogue) {}

  // Moves the kept clause out and leaves a moved-from value behind, so it is called once, after
  // every statement has been visited.
  std::optional<WritingClause> take() { return std::move(first_); }

  // A standalone call has no clauses around it. Its procedure is judged like an in-query CALL,
  // then its arguments are searched, since an argument may hold a subquery with a writing clause.
  void statement(const ast::CypherQuery& statement) {
    std::visit(ast::Overloaded{
                   [&](const ast::CypherQuery::Regular& query) { regular_query(query); },
                   [&](const ast::CypherQuery::StandaloneCall& call) {
                     procedure(call.procedure, call.keywords);
                     exprs(call.args);
                   },
               },
               statement.node);
  }

 private:
  // Keeps `clause`, written at `at`, when it comes before the one kept.
  void offer(std::uint32_t at, std::string_view name, std::vector<SourceSpan> spans,
             WritingClause::Why why = WritingClause::Why::Clause) {
    // Visiting order is not text order: a CALL subquery's body is searched before its IN
    // TRANSACTIONS keyword. So clauses are compared by start byte. With one kept at 10, an offer
    // at 10 or later is ignored and one at 4 replaces it; on a tie the earlier offer stays.
    if (first_ && first_at_ <= at) return;
    first_ = WritingClause{std::string(name), why, std::move(spans)};
    first_at_ = at;
  }
  // Why a call of the procedure `name` may write, or nullopt when it only reads.
  std::optional<WritingClause::Why> writes(const std::string& name) const {
    using Why = WritingClause::Why;
    // With the catalogue on, unchecked work is tested first, so such a procedure writes even when
    // the catalogue marks it as reading. A procedure the catalogue knows is then judged by its
    // reads flag alone, and the read-only list is never consulted for it.
    if (catalogue_) {
      if (runs_unchecked_work(name)) return Why::UncheckedWork;
      if (const ProcedureInfo* info = find_procedure(name)) {
        return info->reads ? std::nullopt : std::optional<Why>(Why::WritingProcedure);
      }
    }
    // Reached for procedures the catalogue does not know, or for every procedure when the
    // catalogue is off: only a name on the list reads.
    return allowed_.contains(name) ? std::nullopt : std::optional<Why>(Why::UnknownProcedure);
  }
  void keyword_clause(std::string_view name, const ast::Keywords& keywords) {
    // An empty second span marks a one-keyword clause such as MERGE, while two-keyword forms such
    // as DETACH DELETE report both spans. Either way the clause is placed at its first keyword.
    if (keywords.second == SourceSpan{}) {
      offer(keywords.first.begin, name, {keywords.first});
    } else {
      offer(keywords.first.begin, name, {keywords.first, keywords.second});
    }
  }
  void procedure(const ast::Name& name, const ast::Keywords& keywords) {
    // The lookup uses the name without backticks, while the reported clause keeps the name as
    // written, e.g. "CALL apoc.`meta`.schema".
    const std::optional<WritingClause::Why> why = writes(unquoted_procedure_name(name.text));
    if (!why) return;
    std::string clause = "CALL ";
    clause += name.text;
    // The CALL of OPTIONAL CALL.
    const SourceSpan call = keywords.second == SourceSpan{} ? keywords.first : keywords.second;
    // The position is the first keyword's start, so an OPTIONAL CALL is ordered by where OPTIONAL
    // begins, while the spans point at CALL and at the name.
    offer(keywords.first.begin, clause, {call, name.span}, *why);
  }

  void regular_query(const ast::RegularQuery& query) {
    // The first query is searched, then each UNION branch in order.
    single_query(query.query);
    for (const ast::RegularQuery::Union& u : query.unions) single_query(u.query);
  }
  void single_query(const ast::SingleQuery& query) {
    // A multi-part query is searched part by part, each part's clauses followed by its WITH, then
    // its final clauses and RETURN.
    std::visit(ast::Overloaded{
                   [&](const ast::SinglePartQuery& q) {
                     clauses(q.reading_clauses, q.updating_clauses);
                     if (q.return_clause) return_clause(*q.return_clause);
                   },
                   [&](const ast::MultiPartQuery& q) {
                     for (const ast::MultiPartQuery::Part& part : q.parts) {
                       clauses(part.reading_clauses, part.updating_clauses);
                       with_clause(part.with_clause);
                     }
                     clauses(q.reading_clauses, q.updating_clauses);
                     if (q.return_clause) return_clause(*q.return_clause);
                   },
               },
               query.node);
  }
  void clauses(const std::vector<ast::ReadingClause>& reading,
               const std::vector<ast::UpdatingClause>& updating) {
    // Reading clauses are searched before updating ones; offer's position comparison keeps the
    // reported clause in text order regardless.
    for (const ast::ReadingClause& clause : reading) reading_clause(clause);
    for (const ast::UpdatingClause& clause : updating) updating_clause(clause);
  }
  void reading_clause(const ast::ReadingClause& clause) {
    // MATCH and UNWIND are never offered themselves; only their patterns and expressions are
    // searched for subqueries that may write.
    std::visit(ast::Overloaded{
                   [&](const ast::ReadingClause::Match& match) {
                     pattern(match.pattern);
                     optional(match.where_clause);
                   },
                   [&](const ast::ReadingClause::Unwind& unwind) { expr(unwind.expr); },
                   [&](const ast::ReadingClause::Call& call) {
                     // The clause's own keywords give the position, so in-query and standalone
                     // calls are judged alike by procedure.
                     procedure(call.procedure, clause.keywords);
                     exprs(call.args);
                     optional(call.where_clause);
                   },
                   [&](const ast::ReadingClause::CallSubquery& call) {
                     regular_query(*call.query);
                     // IN TRANSACTIONS is offered as a write whatever the body holds. Since it
                     // follows the braces, a writing clause inside the body starts earlier in the
                     // text and is the one kept.
                     if (call.in_transactions) {
                       keyword_clause("IN TRANSACTIONS", call.in_transactions->keywords);
                       exprs(call.in_transactions->exprs);
                     }
                   },
                   [&](const ast::ReadingClause::LoadCsv& load) {
                     // LOAD CSV is offered even when nothing else writes, and its source
                     // expression is still searched.
                     keyword_clause("LOAD CSV", clause.keywords);
                     expr(load.source);
                   },
               },
               clause.node);
  }
  void updating_clause(const ast::UpdatingClause& clause) {
    // Each updating clause is offered at its keyword, and what it contains is still searched. Any
    // write inside starts later in the text, so it can never displace the clause just offered.
    std::visit(ast::Overloaded{
                   [&](const ast::UpdatingClause::Create& create) {
                     // CREATE and Cypher 5's INSERT share one node, told apart by the insert flag.
                     keyword_clause(create.insert ? "INSERT" : "CREATE", clause.keywords);
                     pattern(create.pattern);
                   },
                   [&](const ast::UpdatingClause::Merge& merge) {
                     keyword_clause("MERGE", clause.keywords);
                     // MERGE holds a single pattern part, so its element is searched directly,
                     // then the ON MATCH and ON CREATE item lists.
                     pattern_element(merge.pattern.element);
                     for (const auto& items : merge.on_match) set_items(items);
                     for (const auto& items : merge.on_create) set_items(items);
                   },
                   [&](const ast::UpdatingClause::Set& set) {
                     keyword_clause("SET", clause.keywords);
                     set_items(set.items);
                   },
                   [&](const ast::UpdatingClause::Remove& remove) {
                     keyword_clause("REMOVE", clause.keywords);
                     for (const ast::RemoveItem& item : remove.items) remove_item(item);
                   },
                   [&](const ast::UpdatingClause::Delete& del) {
                     // The nodetach flag is checked first; otherwise a non-empty second keyword
                     // span means DETACH was written before DELETE.
                     keyword_clause(del.nodetach                           ? "NODETACH DELETE"
                                    : clause.keywords.second != SourceSpan{} ? "DETACH DELETE"
                                                                           : "DELETE",
                                    clause.keywords);
                     exprs(del.exprs);
                   },
                   [&](const ast::UpdatingClause::Foreach& foreach) {
                     keyword_clause("FOREACH", clause.keywords);
                     expr(foreach.list);
                     // The body's updating clauses are searched like top-level ones, and a nested
                     // FOREACH recurses here.
                     for (const ast::UpdatingClause& inner : foreach.body) updating_clause(inner);
                   },
               },
               clause.node);
  }
  void set_items(const std::vector<ast::SetItem>& items) {
    for (const ast::SetItem& item : items) {
      // Label items hold no expression; the Expression form has both a target and a value to
      // search.
      std::visit(ast::Overloaded{
                     [&](const ast::SetItem::Property& set) { expr(set.value); },
                     [&](const ast::SetItem::ReplaceProperties& set) { expr(set.value); },
                     [&](const ast::SetItem::MergeProperties& set) { expr(set.value); },
                     [](const ast::SetItem::Labels&) {},
                     [&](const ast::SetItem::Expression& set) {
                       expr(set.target);
                       expr(set.value);
                     },
                 },
                 item.node);
    }
  }
  void remove_item(const ast::RemoveItem& item) {
    // Only the Expression form holds an expression; the other removals have nothing to search.
    if (const auto* removed = std::get_if<ast::RemoveItem::Expression>(&item.node)) {
      expr(removed->target);
    }
  }
  void with_clause(const ast::WithClause& with) {
    // A WITH projection is searched like RETURN, then its WHERE.
    return_clause(with.projection);
    optional(with.where_clause);
  }
  void return_clause(const ast::Projection& projection) {
    // The items, ORDER BY, SKIP and LIMIT are each expressions that may hold a subquery.
    return_items(projection.listed());
    sort_items(projection.order_by);
    optional(projection.skip);
    optional(projection.limit);
  }
  void return_items(const std::vector<ast::ReturnItem>& items) {
    for (const ast::ReturnItem& item : items) expr(item.expr);
  }
  void sort_items(const std::optional<std::vector<ast::SortItem>>& items) {
    if (!items) return;
    for (const ast::SortItem& item : *items) expr(item.expr);
  }

  void pattern(const ast::Pattern& pattern) {
    for (const ast::PatternPart& part : pattern.parts) pattern_element(part.element);
  }
  void pattern_element(const ast::PatternElement& element) {
    node(element.node);
    for (const ast::PatternElement::Link& link : element.chain) {
      // A parenthesised path inside the chain is searched, with its WHERE, before the relationship
      // and node that follow it.
      if (link.path) {
        pattern_element((*link.path)->part.element);
        optional((*link.path)->where_clause);
      }
      properties(link.relationship.properties);
      optional(link.relationship.where_clause);
      node(link.node);
    }
  }
  void node(const ast::NodePattern& node) {
    // Only the dynamic parts of a label expression are expressions; for_each_dynamic hands each of
    // them to expr, and static names carry nothing to search.
    if (node.labels) ast::for_each_dynamic(*node.labels, [&](const ast::Expr& e) { expr(e); });
    properties(node.properties);
    optional(node.where_clause);
  }
  void properties(const HeapOptional<ast::MapOrParam>& properties) {
    if (!properties) return;
    // A parameter in place of the map holds no expression.
    if (const auto* map = std::get_if<ast::MapOrParam::Map>(&properties->node)) {
      for (const ast::MapEntry& entry : map->entries) expr(entry.value);
    }
  }
  void subquery(const ast::ExistsSubquery& subquery) {
    // EXISTS and COUNT take either a pattern with an optional WHERE or a full query, which is
    // searched like any other.
    std::visit(ast::Overloaded{
                   [&](const ast::ExistsSubquery::Pattern& p) {
                     pattern(p.pattern);
                     optional(p.where_clause);
                   },
                   [&](const ast::ExistsSubquery::Query& q) { regular_query(q.query); },
               },
               subquery.node);
  }

  void optional(const OptionalBox<ast::Expr>& e) {
    // Both layers are unwrapped: the optional, then the box holding the expression.
    if (e) expr(**e);
  }
  void exprs(const std::vector<ast::Expr>& list) {
    for (const ast::Expr& e : list) expr(e);
  }
  void expr(const ast::Expr& e) {
    using E = ast::Expr;
    // Literals, variables, parameters and count(*) hold nothing to search. Every other form
    // recurses into its parts, so a subquery nested at any depth in an expression is reached.
    std::visit(ast::Overloaded{
                   [](const E::Integer&) {},
                   [](const E::Float&) {},
                   [](const E::String&) {},
                   [](const E::Boolean&) {},
                   [](const E::Null&) {},
                   [](const E::Variable&) {},
                   [](const E::Parameter&) {},
                   [](const E::CountStar&) {},
                   [&](const E::List& list) { exprs(list.items); },
                   [&](const E::Map& map) {
                     for (const ast::MapEntry& entry : map.entries) expr(entry.value);
                   },
                   [&](const E::Property& property) { expr(*property.target); },
                   [&]<class Tag>(const ast::Binary<Tag>& binary) {
                     // One generic arm covers every binary operator tag, searching both sides; the
                     // next does the same for every unary tag.
                     expr(*binary.lhs);
                     expr(*binary.rhs);
                   },
                   [&]<class Tag>(const ast::Unary<Tag>& unary) { expr(*unary.operand); },
                   [&](const E::Slice& slice) {
                     expr(*slice.target);
                     optional(slice.start);
                     optional(slice.end);
                   },
                   [&](const E::FunctionCall& call) { exprs(call.args); },
                   [&](const E::Case& c) {
                     optional(c.subject);
                     for (const E::CaseAlternative& alternative : c.alternatives) {
                       expr(alternative.when);
                       expr(alternative.then);
                     }
                     optional(c.else_expr);
                   },
                   [&](const E::ListComprehension& c) {
                     expr(*c.list);
                     optional(c.filter);
                     optional(c.projection);
                   },
                   [&]<class Tag>(const ast::Quantifier<Tag>& q) {
                     expr(*q.list);
                     optional(q.filter);
                   },
                   [&](const E::Reduce& r) {
                     // The parts of reduce are reached through accessors rather than fields.
                     expr(r.init());
                     expr(r.list());
                     expr(r.step());
                   },
                   [&](const E::ShortestPath& s) { pattern_element(*s.element); },
                   [&](const E::PatternComprehension& c) {
                     pattern_element(*c.element);
                     optional(c.filter);
                     expr(*c.projection);
                   },
                   [&](const E::Exists& x) { subquery(*x.subquery); },
                   [&](const E::CountSubquery& x) { subquery(*x.subquery); },
                   [&](const E::CollectSubquery& x) { regular_query(*x.query); },
                   [&](const E::LabelPredicate& p) {
                     // The predicate's target is searched, then the dynamic parts of its labels.
                     expr(*p.target);
                     ast::for_each_dynamic(p.labels, [&](const ast::Expr& e) { expr(e); });
                   },
                   [&](const E::MapProjection& projection) {
                     for (const ast::MapProjectionItem& item : projection.items) {
                       // Only entries carry a value expression; other projection items hold none.
                       if (const auto* entry = std::get_if<ast::MapEntry>(&item.node)) {
                         expr(entry->value);
                       }
                     }
                   },
                   [&](const E::PatternExpression& p) { pattern_element(*p.element); },
               },
               e.node);
  }

  // Not owned; see the constructor.
  const ReadOnlyProcedures& allowed_;
  bool catalogue_;
  std::optional<WritingClause> first_;
  // The start byte of first_'s clause, read only while first_ holds one.
  std::uint32_t first_at_ = 0;
};

}  // namespace

ReadOnlyProcedures::ReadOnlyProcedures(std::span<const std::string> extra) {
  for (const std::string& entry : extra) {
    if (entry.ends_with(".*")) {
      // Only the '*' is cut, so the namespace keeps its trailing dot. "apoc.meta.*" becomes
      // "apoc.meta.", which matches "apoc.meta.schema" but not "apoc.metadata.x". Entries are not
      // checked here.
      namespaces_.push_back(entry.substr(0, entry.size() - 1));
    } else {
      names_.push_back(entry);
    }
  }
  // Names are sorted and deduplicated for binary_search in contains; namespaces stay in the given
  // order, duplicates included, because they are scanned one by one.
  std::sort(names_.begin(), names_.end());
  names_.erase(std::unique(names_.begin(), names_.end()), names_.end());
}

bool ReadOnlyProcedures::contains(std::string_view name) const {
  // The built-in table is searched first, then the added names, then each namespace as a prefix.
  if (std::binary_search(std::begin(kBuiltinReadOnly), std::end(kBuiltinReadOnly), name)) {
    return true;
  }
  // std::less<> compares the stored strings with the string_view directly, so no string is built
  // per lookup.
  if (std::binary_search(names_.begin(), names_.end(), name, std::less<>())) return true;
  return std::any_of(namespaces_.begin(), namespaces_.end(),
                     [&](const std::string& prefix) { return name.starts_with(prefix); });
}

// The constexpr table itself, seen as a span.
std::span<const std::string_view> ReadOnlyProcedures::builtin() { return kBuiltinReadOnly; }

std::optional<std::string> check_procedure_entry(std::string_view entry) {
  // Splits at each '.' and checks the parts left to right. Since begin may equal the length, a
  // trailing dot yields a final empty part, so "a." fails, as do "" (rejected before the loop),
  // "a..b" and "a.b*". "apoc.meta.*" passes because "*" is the last part and parts is 2 by then. A
  // lone "*" fails because parts is still 0.
  bool valid = !entry.empty();
  std::size_t parts = 0;
  // parts counts the parts already checked, so it is 0 while the first is tested.
  for (std::size_t begin = 0; valid && begin <= entry.size(); ++parts) {
    std::size_t end = entry.find('.', begin);
    if (end == std::string_view::npos) end = entry.size();
    const std::string_view part = entry.substr(begin, end - begin);
    const bool last = end == entry.size();
    valid = !part.empty() && (part.find('*') == std::string_view::npos ||
                              (part == "*" && last && parts > 0));
    // After the last part, begin passes the length by one, which ends the loop.
    begin = end + 1;
  }
  if (valid) return std::nullopt;
  std::string message = "'";
  message += entry;
  message += "' is neither a procedure name nor a namespace such as 'apoc.meta.*'";
  return message;
}

std::optional<WritingClause> find_writing_clause(std::span<const ast::CypherQuery> statements,
                                                 const ReadOnlyProcedures& allowed,
                                                 const DialectRules& rules) {
  // A single search runs over all statements, so it keeps one clause for all of them.
  WriteSearch search(allowed, rules.procedure_catalogue);
  for (const ast::CypherQuery& statement : statements) search.statement(statement);
  return search.take();
}

}  // namespace querywarden
