// The syntax tree of one Cypher statement: plain owned values, deep-copyable, without parent
// links. Built by the tree builders (builder.hpp for the core dialect, builder_cypher5.hpp for
// Cypher 5) and read by the checker and the query inspector, which dispatch on the variants.
// Names and string values are views into the query text (or, for the rare Cypher 5 name that
// needs decoding, into a store the parse result owns), so a tree must not outlive the text it was
// built from; every name and expression carries the byte range of the query it was read from.
//
// Both dialects build the same types, and a construct both can write gets the same tree. What
// only Cypher 5 can write has variants and fields of its own, marked "Cypher 5" below; the core
// builder never produces them (its fields stay empty or absent).
//
// Every closed union is a struct holding `node`, a std::variant of one small struct per variant
// (declared inside the union's struct, so Expr::Property and SetItem::Property are distinct).
// Dispatch with std::visit(Overloaded{...}, x.node) or std::get_if<Expr::Add>(&x.node).
// Recursive children are Box<T>; optional expression children are OptionalBox<Expr>; seldom
// written values (a pattern's property map, a relationship's length bounds) and a pattern's label
// expression (which would widen the pattern and slow its moves) are HeapOptional<T>.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "parser/box.hpp"
#include "text/span.hpp"

namespace querywarden::ast {

// Lambda overload set for std::visit.
template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

// A byte range [begin, end) of the query text.
using querywarden::SourceSpan;

// A name as the query spells it (without the backticks of a backticked name) and the token it
// was read from (backticks included).
struct Name {
  std::string_view text;
  SourceSpan span = {};

  // A name equals a text when it spells that text, wherever it stands.
  friend bool operator==(const Name& name, std::string_view text) { return name.text == text; }
};

struct Expr;
struct MapEntry;
struct MapProjectionItem;
struct PatternElement;
struct RegularQuery;
struct ExistsSubquery;

// Two-operand operator node; each operator is its own instantiation (Expr::Add, Expr::Or, ...),
// so a visitor can take every binary operator with one templated overload.
template <class Tag>
struct Binary {
  Box<Expr> lhs;
  Box<Expr> rhs;
};

// One-operand operator node (Expr::Not, Expr::IsNull, Expr::IsNotNull, Expr::Negate).
template <class Tag>
struct Unary {
  Box<Expr> operand;
};

// Quantifier node over a list (Expr::AllOf, AnyOf, NoneOf, SingleOf):
// variable IN list WHERE filter.
template <class Tag>
struct Quantifier {
  Name variable;
  Box<Expr> list;
  OptionalBox<Expr> filter;
};

// A label expression: the labels a node must have to match, or the types a relationship may
// have. The core dialect writes names joined by : on a node (all of them: an And) and by | on a
// relationship (one of them: an Or); Cypher 5 writes any expression of names, & (or :), |, !,
// % (some label) and dynamic labels, with parentheses. And and Or hold two or more operands in
// written order. Parentheses leave no node: a parenthesized expression is its inner one, marked
// `parenthesized`, so `A&(B&C)` is an And of A and an And. The checks read it through the views
// of label_expression.hpp.
struct LabelExpr {
  struct And {
    std::vector<LabelExpr> operands;
  };
  struct Or {
    std::vector<LabelExpr> operands;
  };
  struct Not {
    Box<LabelExpr> operand;
  };
  // %: some label (type), whichever.
  struct Any {};
  // $(expr) and $all(expr): every label the expression gives; $any(expr): one of them.
  struct Dynamic {
    Box<Expr> expr;
    bool any = false;
  };
  using Variant = std::variant<Name, And, Or, Not, Any, Dynamic>;
  Variant node;
  SourceSpan span = {};  // a parenthesized expression's includes the parentheses
  bool parenthesized = false;
};
static_assert(std::variant_size_v<LabelExpr::Variant> == 6);

namespace tag {
struct Index;
struct Or;
struct Xor;
struct And;
struct Not;
struct Equal;
struct NotEqual;
struct LessThan;
struct LessThanOrEqual;
struct GreaterThan;
struct GreaterThanOrEqual;
struct RegexMatch;
struct IsNull;
struct IsNotNull;
struct In;
struct StartsWith;
struct EndsWith;
struct Contains;
struct Add;
struct Subtract;
struct Multiply;
struct Divide;
struct Modulo;
struct Power;
struct Negate;
struct AllOf;
struct AnyOf;
struct NoneOf;
struct SingleOf;
struct Concatenate;
struct IsTyped;
struct IsNotTyped;
struct IsNormalized;
struct IsNotNormalized;
}  // namespace tag

// An expression: one closed union of 58 variants, every operator its own variant, and the text
// it was read from.
struct Expr {
  struct Integer {
    std::int64_t value = 0;
  };
  struct Float {
    double value = 0.0;
  };
  // The characters between the quotes exactly as written; escapes are not interpreted.
  struct String {
    std::string_view value;
  };
  struct Boolean {
    bool value = false;
  };
  struct Null {};
  struct List {
    std::vector<Expr> items;
  };
  // Keys are unique (a later duplicate replaced the earlier value) and kept in first-written order.
  struct Map {
    std::vector<MapEntry> entries;
  };
  struct Variable {
    std::string_view name;
  };
  struct Property {
    Box<Expr> target;
    Name key;
  };
  // target[index]: lhs is the target, rhs the index.
  using Index = Binary<tag::Index>;
  struct Slice {
    Box<Expr> target;
    OptionalBox<Expr> start;
    OptionalBox<Expr> end;
  };
  // The name without the leading $.
  struct Parameter {
    std::string_view name;
  };
  using Or = Binary<tag::Or>;
  using Xor = Binary<tag::Xor>;
  using And = Binary<tag::And>;
  using Not = Unary<tag::Not>;
  using Equal = Binary<tag::Equal>;
  using NotEqual = Binary<tag::NotEqual>;
  using LessThan = Binary<tag::LessThan>;
  using LessThanOrEqual = Binary<tag::LessThanOrEqual>;
  using GreaterThan = Binary<tag::GreaterThan>;
  using GreaterThanOrEqual = Binary<tag::GreaterThanOrEqual>;
  using RegexMatch = Binary<tag::RegexMatch>;
  using IsNull = Unary<tag::IsNull>;
  using IsNotNull = Unary<tag::IsNotNull>;
  using In = Binary<tag::In>;
  using StartsWith = Binary<tag::StartsWith>;
  using EndsWith = Binary<tag::EndsWith>;
  using Contains = Binary<tag::Contains>;
  using Add = Binary<tag::Add>;
  using Subtract = Binary<tag::Subtract>;
  using Multiply = Binary<tag::Multiply>;
  using Divide = Binary<tag::Divide>;
  using Modulo = Binary<tag::Modulo>;
  using Power = Binary<tag::Power>;
  using Negate = Unary<tag::Negate>;
  // name as written, namespace included (a.b.f).
  struct FunctionCall {
    Name name;
    std::vector<Expr> args;
    bool distinct = false;
  };
  struct CountStar {};
  struct CaseAlternative;
  struct Case {
    OptionalBox<Expr> subject;
    std::vector<CaseAlternative> alternatives;
    OptionalBox<Expr> else_expr;
  };
  struct ListComprehension {
    Name variable;
    Box<Expr> list;
    OptionalBox<Expr> filter;
    OptionalBox<Expr> projection;
  };
  using AllOf = Quantifier<tag::AllOf>;
  using AnyOf = Quantifier<tag::AnyOf>;
  using NoneOf = Quantifier<tag::NoneOf>;
  using SingleOf = Quantifier<tag::SingleOf>;
  // reduce(accumulator = init, variable IN list | step). The three operands share one box, so
  // that this rare variant does not widen every expression.
  struct Reduce {
    struct Operands;
    Name accumulator;
    Name variable;
    Box<Operands> operands;
    const Expr& init() const;
    const Expr& list() const;
    const Expr& step() const;
  };
  // shortestPath(...) or, with `all`, allShortestPaths(...).
  struct ShortestPath {
    Box<PatternElement> element;
    bool all = false;
  };
  struct PatternComprehension {
    Box<PatternElement> element;
    OptionalBox<Expr> filter;
    Box<Expr> projection;
    std::optional<Name> variable;  // Cypher 5: [p = (a)-->(b) | p]
  };
  struct Exists {
    Box<ExistsSubquery> subquery;
  };
  // COUNT { ... }: a full query, or (Cypher 5) a pattern with an optional WHERE, as EXISTS.
  struct CountSubquery {
    Box<ExistsSubquery> subquery;
  };
  struct CollectSubquery {
    Box<RegularQuery> query;
  };
  // Cypher 5: a label predicate, n:A|B or n IS A: whether the target has the labels (or, of a
  // relationship, the type) the expression asks for.
  struct LabelPredicate {
    Box<Expr> target;
    LabelExpr labels;
  };
  // Cypher 5: a map projection, n {.name, .*, x, key: value}.
  struct MapProjection {
    Name variable;
    std::vector<MapProjectionItem> items;
  };
  // Cypher 5: a pattern written as an expression, (a)-[:R]->(b): a predicate (whether it has a
  // match), or, rejected by Cypher 5 outside predicates, the Cypher 4 list of its paths.
  struct PatternExpression {
    Box<PatternElement> element;
  };
  // Cypher 5: a || b (strings or lists).
  using Concatenate = Binary<tag::Concatenate>;
  // Cypher 5: x IS :: TYPE (also x :: TYPE, x IS TYPED TYPE) and x IS NOT :: TYPE; the type is
  // not kept.
  using IsTyped = Unary<tag::IsTyped>;
  using IsNotTyped = Unary<tag::IsNotTyped>;
  // Cypher 5: x IS [NFC|NFD|NFKC|NFKD] NORMALIZED and x IS NOT ... NORMALIZED.
  using IsNormalized = Unary<tag::IsNormalized>;
  using IsNotNormalized = Unary<tag::IsNotNormalized>;

  using Variant =
      std::variant<Integer, Float, String, Boolean, Null, List, Map, Variable, Property, Index,
                   Slice, Parameter, Or, Xor, And, Not, Equal, NotEqual, LessThan,
                   LessThanOrEqual, GreaterThan, GreaterThanOrEqual, RegexMatch, IsNull,
                   IsNotNull, In, StartsWith, EndsWith, Contains, Add, Subtract, Multiply, Divide,
                   Modulo, Power, Negate, FunctionCall, CountStar, Case, ListComprehension, AllOf,
                   AnyOf, NoneOf, SingleOf, Reduce, ShortestPath, PatternComprehension, Exists,
                   CountSubquery, CollectSubquery, LabelPredicate, MapProjection,
                   PatternExpression, Concatenate, IsTyped, IsNotTyped, IsNormalized,
                   IsNotNormalized>;
  Variant node;
  SourceSpan span = {};
};
static_assert(std::variant_size_v<Expr::Variant> == 58);
static_assert(std::is_same_v<std::variant_alternative_t<36, Expr::Variant>, Expr::FunctionCall>);

struct Expr::Reduce::Operands {
  Expr init;
  Expr list;
  Expr step;
};
inline const Expr& Expr::Reduce::init() const { return operands->init; }
inline const Expr& Expr::Reduce::list() const { return operands->list; }
inline const Expr& Expr::Reduce::step() const { return operands->step; }

struct Expr::CaseAlternative {
  Expr when;
  Expr then;
};

// One entry of a map literal or of a pattern's property map; the key as written.
struct MapEntry {
  Name key;
  Expr value;
};

// One item of a map projection (Cypher 5).
struct MapProjectionItem {
  // .key: the property of the projected variable.
  struct Property {
    Name key;
  };
  // .*: every property.
  struct AllProperties {};
  // x: the variable x under its own name.
  struct Variable {
    Name name;
  };
  // key: value, as in a map literal.
  using Entry = MapEntry;
  using Variant = std::variant<Property, AllProperties, Variable, Entry>;
  Variant node;
  SourceSpan span = {};
};

// The target of SET n.a.b = ... and REMOVE n.a: variable "n", keys ["a", "b"].
struct PropertyExpr {
  Name variable;
  std::vector<Name> keys;
};

// The properties of a node or relationship pattern: a map literal or a parameter.
struct MapOrParam {
  struct Map {
    std::vector<MapEntry> entries;
  };
  // The parameter name without the leading $.
  struct Param {
    std::string_view name;
  };
  using Variant = std::variant<Map, Param>;
  Variant node;
};

struct NodePattern {
  std::optional<Name> variable;
  // :A:B (Cypher 5: :A&B, IS A, :A|B, ...); absent when none is written.
  HeapOptional<LabelExpr> labels;
  HeapOptional<MapOrParam> properties;
  SourceSpan span = {};  // from "(" to ")"
  // Cypher 5: (n WHERE predicate).
  OptionalBox<Expr> where_clause;
  // Cypher 5: no node written here: the start or the end of a path element that begins or ends
  // with a parenthesized path. It has no variable, labels or properties; its span is empty.
  bool implicit = false;
};

enum class Direction {
  Outgoing,    // -[]-> : the left node is the source
  Incoming,    // <-[]- : the right node is the source
  Undirected,  // -[]-
  Both,        // <-[]-> : either node may be the source, as for -[]-
};

struct RelationshipPattern {
  // Bounds of a variable-length relationship (*); an absent bound is unbounded.
  struct Range {
    std::optional<std::int64_t> min;
    std::optional<std::int64_t> max;
  };
  std::optional<Name> variable;
  // [:A|B] (Cypher 5: [:!A], [:A|(B&C)], ...); absent when none is written.
  HeapOptional<LabelExpr> types;
  HeapOptional<MapOrParam> properties;
  // Present when variable-length (*, *2..3); Cypher 5 also for a quantified relationship,
  // -[:R]->{1,3} or -[:R]->+, whose variable is a list as a variable-length one's.
  HeapOptional<Range> range;
  Direction direction = Direction::Undirected;
  SourceSpan span = {};  // from the first to the last character of its arrow
  // The arrow is written plainly: its dashes and heads are ASCII (-, <, >) and each head touches
  // its dash, so a head is the one byte at its end of `span`. (Cypher 5 also reads Unicode
  // dashes and angle brackets; both dialects allow blanks between the parts.)
  bool plain_arrow = true;
  // Cypher 5: -[r WHERE predicate]->.
  OptionalBox<Expr> where_clause;
};

struct ParenthesizedPath;

struct PatternElement {
  // A relationship and the node that follows it.
  struct Link {
    RelationshipPattern relationship;
    NodePattern node;
    // Cypher 5: a parenthesized path written in the place of the relationship, next to the nodes
    // around it (`(a) ((x)-[:R]->(y)){1,3} (b)`); the relationship is then empty (no variable,
    // type, properties or range, undirected, empty span). Absent in the core dialect.
    OptionalBox<ParenthesizedPath> path;
  };
  NodePattern node;         // the first node
  std::vector<Link> chain;  // left to right; empty for a single node
};

struct PatternPart {
  std::optional<Name> variable;  // path variable of p = ...
  PatternElement element;
  SourceSpan span = {};
};

// Cypher 5: a path in parentheses, with an optional WHERE inside and an optional quantifier
// after it: ((a)-[r]->(b) WHERE r.w > 1){1,3}. Inside, its variables are single nodes and
// relationships; after a quantifier, lists (group variables).
struct ParenthesizedPath {
  PatternPart part;
  OptionalBox<Expr> where_clause;
  // The repetitions of a quantified path: {1,3}, {2}, {,3}, + (one or more), * (any number);
  // absent when the path is only parenthesized.
  std::optional<RelationshipPattern::Range> quantifier;
  SourceSpan span = {};  // from "(" to the end of the quantifier
};

struct Pattern {
  std::vector<PatternPart> parts;
};

// YIELD x gives field absent, variable "x"; YIELD x AS y gives field "x", variable "y".
struct YieldItem {
  std::optional<Name> field;
  Name variable;
};

struct SetItem {
  // SET n.a = e (also n.a.b = e)
  struct Property {
    PropertyExpr property;
    Expr value;
  };
  // SET n = e
  struct ReplaceProperties {
    Name variable;
    Expr value;
  };
  // SET n += e
  struct MergeProperties {
    Name variable;
    Expr value;
  };
  // SET n:A:B (Cypher 5 also SET n IS A, SET n:$(expr)): a name, or an And of them.
  struct Labels {
    Name variable;
    LabelExpr labels;
  };
  // Cypher 5: SET target = value where the target is not a variable's property chain:
  // n[key] = value, (expr).key = value.
  struct Expression {
    Expr target;
    Expr value;
  };
  using Variant = std::variant<Property, ReplaceProperties, MergeProperties, Labels, Expression>;
  Variant node;
};

struct RemoveItem {
  // REMOVE n:A:B (Cypher 5 also REMOVE n IS A, REMOVE n:$(expr)): as SetItem::Labels.
  struct Labels {
    Name variable;
    LabelExpr labels;
  };
  // REMOVE n.a
  struct Property {
    PropertyExpr property;
  };
  // Cypher 5: REMOVE n[key], REMOVE (expr).key.
  struct Expression {
    Expr target;
  };
  using Variant = std::variant<Labels, Property, Expression>;
  Variant node;
};

struct ReturnItem {
  Expr expr;
  std::optional<Name> alias;
};

struct SortItem {
  Expr expr;
  bool descending = false;
};

struct ReturnItems {
  // RETURN * (Cypher 5: RETURN *, x AS y, whose further items are listed here)
  struct All {
    std::vector<ReturnItem> items;
  };
  struct Items {
    std::vector<ReturnItem> items;
  };
  using Variant = std::variant<All, Items>;
  Variant node;
};

// What RETURN and WITH project: the items, ORDER BY, SKIP, LIMIT and DISTINCT.
struct Projection {
  ReturnItems items;
  std::optional<std::vector<SortItem>> order_by;
  OptionalBox<Expr> skip;
  OptionalBox<Expr> limit;
  bool distinct = false;

  // The items written out: those of RETURN x, y, the further items of Cypher 5's
  // RETURN *, x AS y, none for a plain *.
  const std::vector<ReturnItem>& listed() const {
    return std::visit([](const auto& v) -> const std::vector<ReturnItem>& { return v.items; },
                      items.node);
  }
  // Whether the projection keeps every variable in scope (*), besides its listed items.
  bool keeps_scope() const { return std::holds_alternative<ReturnItems::All>(items.node); }
};

struct WithClause {
  Projection projection;
  OptionalBox<Expr> where_clause;
};

// RETURN is a projection and nothing more.
using ReturnClause = Projection;

// The words that open a clause, as byte ranges of the query: the first, and the second when the
// first is OPTIONAL, DETACH, NODETACH or LOAD (OPTIONAL MATCH, DETACH DELETE, LOAD CSV); an empty
// range where there is none. For IN ... TRANSACTIONS: IN and TRANSACTIONS.
struct Keywords {
  SourceSpan first = {};
  SourceSpan second = {};
};

struct ReadingClause {
  struct Match {
    Pattern pattern;
    OptionalBox<Expr> where_clause;
    bool optional = false;
  };
  struct Unwind {
    Expr expr;
    Name variable;
  };
  // In-query procedure call; procedure is the dotted name as written.
  struct Call {
    Name procedure;
    std::vector<Expr> args;
    std::vector<YieldItem> yield_items;
    // Cypher 5: YIELD ... WHERE predicate.
    OptionalBox<Expr> where_clause;
    // Cypher 5: YIELD *.
    bool yield_all = false;
    // Cypher 5: the arguments are written in parentheses (without them a standalone call takes
    // its arguments from the parameters of the same names).
    bool arguments_written = false;
  };
  // Cypher 5: the variables CALL (x, y) { ... } or CALL (*) { ... } hands to its body.
  struct ImportScope {
    bool all = false;             // (*)
    std::vector<Name> variables;  // (x, y); empty for () and (*)
  };
  // Cypher 5: CALL { ... } IN [n CONCURRENT] TRANSACTIONS [OF m ROWS] [ON ERROR ...]
  // [REPORT STATUS AS s].
  struct InTransactions {
    std::vector<Expr> exprs;            // n and m, as written
    std::optional<Name> status;         // s
    Keywords keywords = {};
  };
  // CALL { ... }
  struct CallSubquery {
    Box<RegularQuery> query;
    // Cypher 5: absent for CALL { ... }, whose body sees the enclosing scope.
    std::optional<ImportScope> scope;
    std::optional<InTransactions> in_transactions;  // Cypher 5
    bool optional = false;                          // Cypher 5: OPTIONAL CALL
  };
  // Cypher 5: LOAD CSV [WITH HEADERS] FROM source AS row.
  struct LoadCsv {
    Expr source;
    Name variable;
  };
  using Variant = std::variant<Match, Unwind, Call, CallSubquery, LoadCsv>;
  Variant node;
  Keywords keywords = {};
};

struct UpdatingClause {
  struct Create {
    Pattern pattern;
    bool insert = false;  // Cypher 5: written INSERT
  };
  // One inner list per ON MATCH SET / ON CREATE SET action, in source order.
  struct Merge {
    PatternPart pattern;
    std::vector<std::vector<SetItem>> on_match;
    std::vector<std::vector<SetItem>> on_create;
  };
  struct Set {
    std::vector<SetItem> items;
  };
  struct Remove {
    std::vector<RemoveItem> items;
  };
  struct Delete {
    std::vector<Expr> exprs;
    bool detach = false;
    bool nodetach = false;  // Cypher 5: written NODETACH DELETE
  };
  struct Foreach {
    Name variable;
    Expr list;
    std::vector<UpdatingClause> body;  // at least one
  };
  using Variant = std::variant<Create, Merge, Set, Remove, Delete, Foreach>;
  Variant node;
  Keywords keywords = {};
};

// A query without WITH.
struct SinglePartQuery {
  std::vector<ReadingClause> reading_clauses;
  std::vector<UpdatingClause> updating_clauses;
  std::optional<ReturnClause> return_clause;
};

// A query with at least one WITH. Inside one part all reading clauses come before all updating
// clauses; their relative source order is not kept.
struct MultiPartQuery {
  // The clauses written before one WITH (and after the previous one), and that WITH.
  struct Part {
    std::vector<ReadingClause> reading_clauses;
    std::vector<UpdatingClause> updating_clauses;
    WithClause with_clause;
  };
  std::vector<Part> parts;
  std::vector<ReadingClause> reading_clauses;    // after the last WITH
  std::vector<UpdatingClause> updating_clauses;  // after the last WITH
  std::optional<ReturnClause> return_clause;
};

struct SingleQuery {
  using SinglePart = SinglePartQuery;
  using MultiPart = MultiPartQuery;
  using Variant = std::variant<SinglePart, MultiPart>;
  Variant node;
};

struct RegularQuery {
  // One UNION; `all` for UNION ALL.
  struct Union {
    bool all = false;
    SingleQuery query;
  };
  SingleQuery query;
  std::vector<Union> unions;  // source order
};

// The root, one per statement.
struct CypherQuery {
  using Regular = RegularQuery;
  struct StandaloneCall {
    Name procedure;
    std::vector<Expr> args;
    std::vector<YieldItem> yield_items;
    Keywords keywords = {};
  };
  using Variant = std::variant<Regular, StandaloneCall>;
  Variant node;
};

// The body of EXISTS { ... } and COUNT { ... }: a pattern (Cypher 5: with an optional WHERE),
// or a full query.
struct ExistsSubquery {
  struct Pattern {
    ast::Pattern pattern;
    OptionalBox<Expr> where_clause;  // Cypher 5
  };
  struct Query {
    RegularQuery query;
  };
  using Variant = std::variant<Pattern, Query>;
  Variant node;
};

static_assert(std::variant_size_v<CypherQuery::Variant> == 2);
static_assert(std::variant_size_v<SingleQuery::Variant> == 2);
static_assert(std::variant_size_v<ReadingClause::Variant> == 5);
static_assert(std::variant_size_v<UpdatingClause::Variant> == 6);
static_assert(std::variant_size_v<SetItem::Variant> == 5);
static_assert(std::variant_size_v<RemoveItem::Variant> == 3);
static_assert(std::variant_size_v<MapProjectionItem::Variant> == 4);
static_assert(std::variant_size_v<ReturnItems::Variant> == 2);
static_assert(std::variant_size_v<MapOrParam::Variant> == 2);
static_assert(std::variant_size_v<ExistsSubquery::Variant> == 2);

}  // namespace querywarden::ast
