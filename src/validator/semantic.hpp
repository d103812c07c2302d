// The schema-aware semantic checker: walks the syntax tree of one query, tracks which variables
// are bound and what each is known to be, and records diagnostics for patterns, property
// accesses, function calls, aggregates, projections, pagination and updating clauses. It decides
// from the tree alone and reads the query text only to quote it: a pattern it suggests
// rewriting, an arrow it suggests reversing, label alternatives A|B in a message. Parsing and the
// assembly of a result are the driver's work.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "diagnostics.hpp"
#include "parser/ast.hpp"
#include "parser/dialect.hpp"
#include "parser/label_expression.hpp"
#include "schema/schema.hpp"
#include "text/name_index.hpp"
#include "validator/report.hpp"
#include "validator/suggest.hpp"

namespace querywarden {

// What values of a declared property type a literal can equal: a literal of another kind never
// compares equal to (or orders with) a value of the type.
enum class ValueKind : std::uint8_t { String, Number, Boolean, Temporal, Point, List };

// A property type the checker recognises: its text as declared, its kind and, for temporal
// types, the function that builds a value of it from a string ("date", "datetime", ...).
struct KnownType {
  std::string text;
  ValueKind kind;
  std::string_view constructor;
};

// The recognised reading of a declared type text, or nullopt for a text the checker does not
// know (such a property is treated as untyped).
std::optional<KnownType> recognise_type(std::string_view text);

// Everything about a schema the checker needs that does not depend on the query: sorted
// candidate lists for suggestions with their lower-cased forms, every label's and type's
// property list and recognised property types, relationship endpoint pairs. Built once per
// QueryWarden; afterwards only read, by any number of threads at once. It keeps its own copies,
// so it does not refer to the Schema.
class SemanticContext {
 public:
  using TypeMap = std::unordered_map<std::string, KnownType, TextHash, TextEq>;
  struct LabelInfo {
    CandidateSet properties;
    TypeMap types;  // the properties with a recognised type
  };
  struct RelTypeInfo {
    std::vector<Endpoints> pairs;  // at least one, in declaration order
    CandidateSet properties;
    TypeMap types;
  };

  explicit SemanticContext(const Schema& schema);

  // All node labels / relationship types, sorted byte-wise.
  const CandidateSet& label_candidates() const { return label_candidates_; }
  const CandidateSet& rel_type_candidates() const { return rel_type_candidates_; }
  // The declared label / type of that exact name, or nullptr.
  const LabelInfo* find_label(std::string_view label) const;
  const RelTypeInfo* find_rel_type(std::string_view rel_type) const;
  // Every relationship type, parallel to rel_type_candidates().names().
  const std::vector<RelTypeInfo>& rel_types() const { return rel_types_; }

 private:
  CandidateSet label_candidates_;
  CandidateSet rel_type_candidates_;
  std::vector<LabelInfo> labels_;       // parallel to label_candidates_.names()
  std::vector<RelTypeInfo> rel_types_;  // parallel to rel_type_candidates_.names()
  std::unordered_map<std::string, std::uint32_t, TextHash, TextEq> label_index_;
  std::unordered_map<std::string, std::uint32_t, TextHash, TextEq> rel_type_index_;
};

// The variables in scope, each with the labels or relationship types it is known by (in the
// order first seen; empty for paths, UNWIND, YIELD, FOREACH, comprehension and REDUCE variables
// and projected expressions). Names are views into the query text, which outlives the scope.
class Scope {
 public:
  using Names = std::vector<std::string_view>;

  bool empty() const { return variables_.empty(); }
  bool contains(std::string_view name) const { return variables_.contains(name); }
  // The names `variable` is known by, or nullptr when it is not bound.
  const Names* find(std::string_view variable) const;

  // Binds `variable` to `names`, replacing any earlier binding of it.
  void bind(std::string_view variable, Names names);
  // Binds `variable` with `names`: an already bound variable gains the names it lacks, in order;
  // an unbound one is bound to them.
  void bind_with(std::string_view variable, std::span<const ast::Name> names);
  void bind_with(std::string_view variable, const ast::NameRun& names);
  void erase(std::string_view variable);
  void clear();

  // Every bound variable, in no particular order, with its names (parallel lists).
  const std::vector<std::string_view>& variables() const { return variables_.names(); }
  const std::vector<Names>& names() const { return names_; }

 private:
  template <class Run>
  void bind_names(std::string_view variable, const Run& names);

  NameIndex variables_;
  std::vector<Names> names_;  // parallel to variables_
};

// The name a RETURN or WITH item projects: its alias, else the name of a bare variable, else
// nothing (empty optional).
std::optional<ast::Name> projected_name(const ast::ReturnItem& item);

// One validation run over one query text. Create it over a context and the text the trees were
// built from, call validate_statement once per statement (or validate_regular_query once), then
// take the findings. Every finding goes through `findings_.report`.
//
// Where the dialects differ, the checker tests the dialect's rules (dialect_rules.def), never the
// dialect itself. Cypher 5 holds them all, following Neo4j where the core is looser or narrower:
// - the WHERE of a WITH also sees the variables before the WITH, unless the WITH aggregates or
//   is DISTINCT (with_where_sees_earlier);
// - after a RETURN or WITH that aggregates or is DISTINCT, its ORDER BY and WHERE see only the
//   projected names, and expressions written as a projected one (aggregation_hides_earlier);
// - an aggregate is also reported in a WITH's WHERE, in procedure arguments, inside another
//   aggregate, in the per-element parts of list comprehensions, quantifiers and REDUCE, and in an
//   ORDER BY whose projection has none (the *_refuse_aggregates rules);
// - the values of pattern property maps, the ON MATCH / ON CREATE actions of MERGE and the
//   variables SET and REMOVE name are checked for unbound variables, the actions like SET
//   (pattern_map_values_checked, merge_actions_checked, set_remove_need_bound);
// - the var:Label conjuncts of a WHERE add labels, and an OPTIONAL MATCH adds none to earlier
//   variables (where_labels_narrow, optional_match_keeps_labels);
// - every relationship's direction is checked against the schema's endpoint pairs, with the
//   labels its ends are known by (see check_direction), and a reversible one suggests its
//   reversal (directions_over_all_pairs);
// - Neo4j's further built-in functions are known (neo4j_functions).
class SemanticValidator {
 public:
  explicit SemanticValidator(const SemanticContext& context, std::string_view query = {},
                             DialectRules rules = dialect_rules(Dialect::Core));

  // Starts the top-level scope with `bound`, the variables bound before the query; call before
  // validate_regular_query or validate_statement. The scope's names must outlive the validation.
  void start_with(const Scope& bound) {
    scope_ = bound;
    start_ = bound;
  }

  // Walks the query and records every finding in walk order. The tree must outlive the call.
  void validate_regular_query(const ast::RegularQuery& query);
  // Walks one statement of the text from the starting scope (empty, or as start_with set it); a
  // standalone procedure call is not examined.
  void validate_statement(const ast::CypherQuery& statement);

  // The findings, in recording order.
  std::vector<ValidationDiagnostic> take_diagnostics() { return findings_.take(); }

 private:
  using Labels = std::vector<ast::Name>;

  // Walk.
  void walk_single_query(const ast::SingleQuery& query);
  void walk_single_part(const std::vector<ast::ReadingClause>& reading,
                        const std::vector<ast::UpdatingClause>& updating,
                        const std::optional<ast::ReturnClause>& return_clause);
  void validate_multi_part(const ast::MultiPartQuery& query);
  // The reading and updating clauses of one query part: their bindings first, then the checks.
  void walk_clauses(const std::vector<ast::ReadingClause>& reading,
                    const std::vector<ast::UpdatingClause>& updating);
  void validate_with_clause(const ast::WithClause& with);
  void validate_reading_clause(const ast::ReadingClause& clause);
  // `import`: the import scope of CALL (x, y) { ... }, or nullptr.
  void validate_call_subquery(const ast::RegularQuery& query,
                              const ast::ReadingClause::ImportScope* import);
  void validate_return_clause(const ast::ReturnClause& clause);
  // ORDER BY of a WITH or RETURN: the scope before the projection with `items`' names on top
  // (under aggregation_hides_earlier, after an aggregating or DISTINCT projection, its names
  // alone).
  void validate_order_by(const std::vector<ast::SortItem>& order_by,
                         std::span<const ast::ReturnItem> items, bool distinct);
  // Whether a projection hides the variables before it from its ORDER BY and WHERE under
  // aggregation_hides_earlier (it aggregates or is DISTINCT).
  bool hides_earlier_variables(std::span<const ast::ReturnItem> items, bool distinct) const;
  // Runs `check` with the scope holding only `items`' names, and each item's expression
  // standing for its name. `source` is the scope the projection read its items in; null when it
  // is the current one.
  template <class Check>
  void within_projection(std::span<const ast::ReturnItem> items, Check check,
                         Scope* source = nullptr);
  void validate_expr(const ast::Expr& expr);
  // validate_expr for an expression in the place of a predicate (a WHERE, an operand of AND, OR,
  // XOR or NOT, the argument of exists()), where a pattern may stand.
  void validate_predicate(const ast::Expr& expr);
  // The map projection's variable, its property keys, variables and values.
  void validate_map_projection(const ast::Expr::MapProjection& projection);
  // The names of a label predicate: labels, or relationship types when its target is a
  // relationship's variable.
  void validate_label_predicate(const ast::Expr::LabelPredicate& predicate);
  // A pattern where a value is expected: one error, with a rewrite to COUNT { ... } when it is
  // the argument of size() (`call`).
  void report_pattern_value(const ast::Expr& pattern, const ast::Expr* call);
  // The scope a pattern expression, a pattern subquery or a pattern comprehension opens: its
  // variables bound on top of the current scope, the pattern and its WHERE checked.
  void validate_pattern_scope(const std::vector<ast::PatternPart>& parts,
                              const OptionalBox<ast::Expr>& where_clause);

  // Bindings.
  void collect_node_bindings(const ast::NodePattern& node);
  void collect_rel_bindings(const ast::RelationshipPattern& rel);
  void collect_element_bindings(const ast::PatternElement& element);
  void collect_optional_bindings(const std::vector<ast::PatternPart>& parts);
  void collect_pattern_bindings(const std::vector<ast::PatternPart>& parts);
  void collect_reading_bindings(const ast::ReadingClause& clause);
  void collect_updating_bindings(const ast::UpdatingClause& clause);

  // Patterns.
  void validate_pattern(const std::vector<ast::PatternPart>& parts);
  void validate_pattern_element(const ast::PatternElement& element);
  void validate_node_pattern(const ast::NodePattern& node);
  // A parenthesized path inside a pattern: its variables as single values, its pattern and WHERE.
  void validate_parenthesized_path(const ast::ParenthesizedPath& path);
  void collect_parenthesized_bindings(const ast::ParenthesizedPath& path);
  void validate_rel_pattern_with_endpoints(const ast::RelationshipPattern& rel,
                                           const ast::NodePattern& left,
                                           const ast::NodePattern& right);
  void check_endpoint_label(const ast::NodePattern& node, std::string_view expected,
                            std::string_view role, const ast::Name& rel_type);
  // The endpoint check of a type with several pairs: nothing when some pair fits both ends,
  // otherwise one E402 for the relationship.
  void check_endpoint_pairs(const SemanticContext::RelTypeInfo& info, const ast::NodePattern& left,
                            const ast::NodePattern& right, ast::Direction direction,
                            const ast::Name& rel_type);

  // Directions. A relationship fits when some type it allows (each of its plain
  // alternatives, every type but the excluded ones of !A&!B, or every type when it names none)
  // has a declared pair whose source and target match its ends as the arrow points; an
  // undirected one when either way fits. An end is known by the labels written in its node
  // pattern (those every match has, or the names of a plain alternative A|B), and by those its
  // variable is known by in the scope: from its bindings, and from `var:Label` conjuncts of the
  // WHERE of a MATCH or a WITH (not of an OPTIONAL MATCH, which keeps the rows its WHERE
  // rejects). It matches a label it is known by; it matches any label when it is known by none,
  // or by one the schema does not declare. Variable-length and quantified relationships, and
  // label expressions of other forms, are not checked.
  // A relationship that does not fit gets E401 / E402 for each type it names, or one E403 when
  // it names none (or only excludes); when reversing its arrow would make it fit, each carries
  // the reversal as a suggestion with its edits.
  void check_direction(const ast::RelationshipPattern& rel, const ast::NodePattern& left,
                       const ast::NodePattern& right);
  // The labels a node pattern is known by (see check_direction), in order, without repeats.
  Scope::Names end_labels(const ast::NodePattern& node) const;
  // Adds the labels of the `variable:Label` conjuncts of `where` (a MATCH's or WITH's WHERE) to
  // the variables of the scope they name.
  void collect_where_labels(const ast::Expr& where);

  // Property types. `owners` are the labels or types the value is known by (a label wins over
  // a type of the same name); `literal` is compared with (or, when `assigned`, stored in)
  // property `key`. Records W301 when every owner declaring the key gives it the same
  // recognised type and the literal can never equal a value of that type.
  template <class Owners>
  void check_literal_type(const Owners& owners, const ast::Name& key, const ast::Expr& literal,
                          bool assigned, std::string_view variable = {});
  // check_literal_type for each entry of a pattern's or a SET's map literal.
  template <class Owners>
  void check_map_types(const Owners& owners, const std::vector<ast::MapEntry>& entries,
                       bool assigned, std::string_view variable = {});
  // A comparison of a variable's property with a literal, either way round, or an IN list.
  void check_comparison_types(const ast::Expr& lhs, const ast::Expr& rhs, bool is_in);
  // SET variable.key = value, or with no key SET variable = value / += value (a map literal's
  // entries are each assigned).
  void check_set_types(const ast::Name& variable, const ast::Name* key, const ast::Expr& value);

  // Property access through a variable: `keys` read through `variable`, in order.
  void validate_property_access(const ast::Name& variable, std::span<const ast::Name> keys);

  // Functions and aggregates.
  void check_function_call(const ast::Expr::FunctionCall& call, const ast::Expr& expr);
  // W105, E605 and E606 for a call of a procedure against the catalogue (procedure_catalogue).
  void check_procedure_call(const ast::ReadingClause::Call& call);
  void check_aggregate_in(const ast::Expr& expr, std::string_view context);

  // Query shape, projections, pagination, updating clauses.
  void check_cartesian_product(const std::vector<ast::PatternPart>& parts);
  // `earlier`: the variables bound before the clause (their nodes are not scanned).
  void check_match_complexity(const ast::ReadingClause::Match& match, const NameIndex& earlier);
  void check_alias_uniqueness(const std::vector<ast::ReturnItem>& items);
  void validate_pagination_expr(const ast::Expr& expr, std::string_view context);
  void validate_updating_clause(const ast::UpdatingClause& clause);
  void validate_set_items(const std::vector<ast::SetItem>& items);
  // Under set_remove_need_bound: E501 when `variable` (the target of SET or REMOVE) is not bound.
  void check_bound(const ast::Name& variable);
  // The label, when the schema does not declare it, reported with code C (E201, E202 or E203).
  template <DiagnosticCode C>
  void check_unknown_label(const ast::Name& label);
  // check_unknown_label for every name of `labels`, in text order.
  template <DiagnosticCode C>
  void check_unknown_labels(const ast::LabelExpr& labels);
  // E211 for the relationship type, or every one of `types` (in text order), the schema does not
  // declare.
  void check_unknown_rel_type(const ast::Name& type);
  void check_unknown_rel_types(const ast::LabelExpr& types);

  // The names `items` project, each bound as its item projects it (a bare bound variable keeps
  // its names), computed against the current scope.
  std::vector<std::pair<std::string_view, Scope::Names>> projections(
      std::span<const ast::ReturnItem> items) const;

  const SemanticContext& context_;
  std::string_view query_;
  DialectRules rules_;
  Scope scope_;
  Scope start_;  // the scope every statement starts from
  Findings findings_;
  // Variables some node / relationship pattern of the statement binds (for label predicates).
  NameIndex node_variables_;
  NameIndex relationship_variables_;
  // While a reading clause is checked: the variables bound before it in the query (those of the
  // starting scope, of the query part's scope and of the part's earlier clauses).
  const NameIndex* earlier_variables_ = nullptr;
  // Set while the pattern of a CREATE is checked: its property maps store values.
  bool pattern_assigns_ = false;
  // Set just before validate_expr is called on an expression in the place of a predicate; read
  // and cleared on entry.
  bool predicate_position_ = false;
  // While an ORDER BY or WHERE after an aggregating or DISTINCT projection is checked: the
  // projected expressions, which stand for their names wherever the same expression is written
  // (ast::same_tree), and the scope the projection read them in.
  std::vector<const ast::Expr*> projected_;
  Scope* projection_scope_ = nullptr;
};

// The first aggregate call in `expr` outside comprehensions, quantifiers, REDUCE, patterns and
// subqueries (count(*) included), or nullptr.
const ast::Expr* find_aggregate(const ast::Expr& expr);

}  // namespace querywarden
