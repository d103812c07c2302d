// The syntax tree of one Cypher statement: plain owned values, deep-copyable, without parent
// links. Built by the tree builder (builder.hpp) and read by the checker and the query
// inspector, which dispatch on the variants. Names and string values are views into the query
// text, so a tree must not outlive the text it was built from; every name and expression carries
// the byte range of the query it was read from.
//
// Every closed union is a struct holding `node`, a std::variant of one small struct per variant
// (declared inside the union's struct, so Expr::Property and SetItem::Property are distinct).
// Dispatch with std::visit(Overloaded{...}, x.node) or std::get_if<Expr::Add>(&x.node).
// Recursive children are Box<T>; optional expression children are std::optional<Box<Expr>>.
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
  std::optional<Box<Expr>> filter;
};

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
}  // namespace tag

// An expression: one closed union of 50 variants, every operator its own variant, and the text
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
    std::optional<Box<Expr>> start;
    std::optional<Box<Expr>> end;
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
    std::optional<Box<Expr>> subject;
    std::vector<CaseAlternative> alternatives;
    std::optional<Box<Expr>> else_expr;
  };
  struct ListComprehension {
    Name variable;
    Box<Expr> list;
    std::optional<Box<Expr>> filter;
    std::optional<Box<Expr>> projection;
  };
  using AllOf = Quantifier<tag::AllOf>;
  using AnyOf = Quantifier<tag::AnyOf>;
  using NoneOf = Quantifier<tag::NoneOf>;
  using SingleOf = Quantifier<tag::SingleOf>;
  // reduce(accumulator = init, variable IN list | step)
  struct Reduce {
    Name accumulator;
    Box<Expr> init;
    Name variable;
    Box<Expr> list;
    Box<Expr> step;
  };
  // shortestPath(...) or, with `all`, allShortestPaths(...).
  struct ShortestPath {
    Box<PatternElement> element;
    bool all = false;
  };
  struct PatternComprehension {
    Box<PatternElement> element;
    std::optional<Box<Expr>> filter;
    Box<Expr> projection;
  };
  struct Exists {
    Box<ExistsSubquery> subquery;
  };
  struct CountSubquery {
    Box<RegularQuery> query;
  };
  struct CollectSubquery {
    Box<RegularQuery> query;
  };

  using Variant =
      std::variant<Integer, Float, String, Boolean, Null, List, Map, Variable, Property, Index,
                   Slice, Parameter, Or, Xor, And, Not, Equal, NotEqual, LessThan,
                   LessThanOrEqual, GreaterThan, GreaterThanOrEqual, RegexMatch, IsNull,
                   IsNotNull, In, StartsWith, EndsWith, Contains, Add, Subtract, Multiply, Divide,
                   Modulo, Power, Negate, FunctionCall, CountStar, Case, ListComprehension, AllOf,
                   AnyOf, NoneOf, SingleOf, Reduce, ShortestPath, PatternComprehension, Exists,
                   CountSubquery, CollectSubquery>;
  Variant node;
  SourceSpan span = {};
};
static_assert(std::variant_size_v<Expr::Variant> == 50);
static_assert(std::is_same_v<std::variant_alternative_t<36, Expr::Variant>, Expr::FunctionCall>);

struct Expr::CaseAlternative {
  Expr when;
  Expr then;
};

// One entry of a map literal or of a pattern's property map; the key as written.
struct MapEntry {
  Name key;
  Expr value;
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
  std::vector<Name> labels;  // written order, repeats kept
  std::optional<MapOrParam> properties;
  SourceSpan span = {};  // from "(" to ")"
};

enum class Direction {
  Outgoing,    // -[]-> : the left node is the source
  Incoming,    // <-[]- : the right node is the source
  Undirected,  // -[]-
};

struct RelationshipPattern {
  // Bounds of a variable-length relationship (*); an absent bound is unbounded.
  struct Range {
    std::optional<std::int64_t> min;
    std::optional<std::int64_t> max;
  };
  std::optional<Name> variable;
  std::vector<Name> types;  // alternatives of [:A|B], written order
  std::optional<MapOrParam> properties;
  std::optional<Range> range;  // present when variable-length
  Direction direction = Direction::Undirected;
  SourceSpan span = {};  // from the first to the last character of its arrow
};

struct PatternElement {
  // A relationship and the node that follows it.
  struct Link {
    RelationshipPattern relationship;
    NodePattern node;
  };
  NodePattern node;         // the first node
  std::vector<Link> chain;  // left to right; empty for a single node
};

struct PatternPart {
  std::optional<Name> variable;  // path variable of p = ...
  PatternElement element;
  SourceSpan span = {};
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
  // SET n:A:B
  struct Labels {
    Name variable;
    std::vector<Name> labels;
  };
  using Variant = std::variant<Property, ReplaceProperties, MergeProperties, Labels>;
  Variant node;
};

struct RemoveItem {
  // REMOVE n:A:B
  struct Labels {
    Name variable;
    std::vector<Name> labels;
  };
  // REMOVE n.a
  struct Property {
    PropertyExpr property;
  };
  using Variant = std::variant<Labels, Property>;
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
  struct All {};  // RETURN *
  struct Items {
    std::vector<ReturnItem> items;
  };
  using Variant = std::variant<All, Items>;
  Variant node;
};

struct WithClause {
  std::vector<ReturnItem> items;  // empty for WITH *
  std::optional<std::vector<SortItem>> order_by;
  std::optional<Box<Expr>> skip;
  std::optional<Box<Expr>> limit;
  std::optional<Box<Expr>> where_clause;
  bool distinct = false;
};

struct ReturnClause {
  ReturnItems items;
  std::optional<std::vector<SortItem>> order_by;
  std::optional<Box<Expr>> skip;
  std::optional<Box<Expr>> limit;
  bool distinct = false;
};

struct ReadingClause {
  struct Match {
    Pattern pattern;
    std::optional<Box<Expr>> where_clause;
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
  };
  // CALL { ... }
  struct CallSubquery {
    Box<RegularQuery> query;
  };
  using Variant = std::variant<Match, Unwind, Call, CallSubquery>;
  Variant node;
};

struct UpdatingClause {
  struct Create {
    Pattern pattern;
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
  };
  struct Foreach {
    Name variable;
    Expr list;
    std::vector<UpdatingClause> body;  // at least one
  };
  using Variant = std::variant<Create, Merge, Set, Remove, Delete, Foreach>;
  Variant node;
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
  };
  using Variant = std::variant<Regular, StandaloneCall>;
  Variant node;
};

// The body of EXISTS { ... }.
struct ExistsSubquery {
  struct Pattern {
    ast::Pattern pattern;
  };
  struct Query {
    RegularQuery query;
  };
  using Variant = std::variant<Pattern, Query>;
  Variant node;
};

static_assert(std::variant_size_v<CypherQuery::Variant> == 2);
static_assert(std::variant_size_v<SingleQuery::Variant> == 2);
static_assert(std::variant_size_v<ReadingClause::Variant> == 4);
static_assert(std::variant_size_v<UpdatingClause::Variant> == 6);
static_assert(std::variant_size_v<SetItem::Variant> == 4);
static_assert(std::variant_size_v<RemoveItem::Variant> == 2);
static_assert(std::variant_size_v<ReturnItems::Variant> == 2);
static_assert(std::variant_size_v<MapOrParam::Variant> == 2);
static_assert(std::variant_size_v<ExistsSubquery::Variant> == 2);

}  // namespace querywarden::ast
