// The tree builder, observed through parse(): expression folding and operators read from text,
// literal conversion, pattern details, clause shapes, and deep nesting. Python sees only the
// names parse_query collects, so the tree's shape is checked here, via a compact printed form.
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <deque>
#include <tuple>
#include <string>
#include <vector>

#include "parser/builder.hpp"
#include "parser/builder_support.hpp"
#include "parser/parser.hpp"
#include "tree_text.hpp"

namespace querywarden {
namespace {

using ast::Expr;
using namespace tree_text;

// std::get throws bad_variant_access unless the query is a regular single-part one. A test that
// reaches the wrong shape therefore fails with an exception instead of reading a wrong
// alternative.
const ast::SinglePartQuery& single_part(const ast::CypherQuery& q) {
  const auto& regular = std::get<ast::CypherQuery::Regular>(q.node);
  return std::get<ast::SinglePartQuery>(regular.query.node);
}

// Parses `text`, kept alive for the rest of the test program: a tree views its query text.
ast::CypherQuery parse_ok(const std::string& text) {
  // A deque never moves its elements on emplace_back, so the string_views that earlier trees hold
  // into their texts stay valid. Being static, the texts live until the program ends.
  static std::deque<std::string> kept;
  auto parsed = parse(kept.emplace_back(text));
  // On failure the error is recorded and an empty query is returned. The caller's std::get or at()
  // then throws instead of the test reading a missing tree.
  if (!parsed) ADD_FAILURE() << text << "\n" << parsed.error().display();
  return parsed ? std::move(*parsed) : ast::CypherQuery{};
}

// The expression of the first RETURN item of "RETURN <expr>".
std::string return_expr(const std::string& expr) {
  const auto query = parse_ok("RETURN " + expr);
  const auto single = single_part(query);
  // This assumes the listed form of RETURN items; at(0) throws when the list is empty.
  const auto& items = std::get<ast::ReturnItems::Items>(single.return_clause->items.node).items;
  return show(items.at(0).expr);
}

// The tree is written in show's notation: prefix lists such as (Add a b), _ for an absent part, an
// f before a float, and single quotes around strings.
struct ExprCase {
  const char* text;
  const char* tree;
};

// The tree's optional fields keep std::optional's meaning in one pointer: empty until set, a
// copy is deep, a move empties its source.
TEST(OptionalFields, EmptyCopyMoveAndReset) {
  OptionalBox<Expr> child;
  EXPECT_FALSE(child.has_value());
  child = Box<Expr>(Expr{Expr::Integer{7}});
  OptionalBox<Expr> copy = child;
  // Changing the copy's value to 8 while the original still reads 7 shows the copy is deep.
  std::get<Expr::Integer>((*copy)->node).value = 8;
  EXPECT_EQ(std::get<Expr::Integer>((**child).node).value, 7);
  OptionalBox<Expr> moved = std::move(copy);
  // After the move, the source reports no value, and the target keeps the copied 8.
  EXPECT_FALSE(copy.has_value());  // NOLINT(bugprone-use-after-move): the empty state is defined
  EXPECT_EQ(std::get<Expr::Integer>((**moved).node).value, 8);
  // Assigning nullopt empties the box, as it would a std::optional.
  moved = std::nullopt;
  EXPECT_FALSE(moved);

  // HeapOptional is held to the same rules, here with a range whose min is 2 and whose max is
  // absent. The copy's min changes to 3 without touching the original, and reset() leaves the copy
  // intact.
  HeapOptional<ast::RelationshipPattern::Range> range;
  EXPECT_FALSE(range);
  range = ast::RelationshipPattern::Range{2, std::nullopt};
  HeapOptional<ast::RelationshipPattern::Range> range_copy = range;
  range_copy->min = 3;
  EXPECT_EQ(range->min, 2);
  EXPECT_FALSE((*range).max.has_value());
  range.reset();
  EXPECT_FALSE(range.has_value());
  EXPECT_EQ(range_copy->min, 3);
}

TEST(BuildExpression, FoldsAndOperators) {
  // The table pins precedence and grouping: - and / fold left, ^ folds left ((2^3)^2), and unary
  // minus binds tighter than ^. NOT binds looser than =, and OR < XOR < AND. Comparisons chain by
  // left folding. Keyword operators match in any case and with comments between words. An omitted
  // slice bound prints as _, and nested parentheses vanish. Comments inside the text, including
  // the '-' inside them, are ignored.
  const ExprCase cases[] = {
      {"10 - 3 - 2", "(Subtract (Subtract 10 3) 2)"},
      {"a - b + c", "(Add (Subtract a b) c)"},
      {"2 * 3 / 4", "(Divide (Multiply 2 3) 4)"},
      {"a * b % c", "(Multiply a (Modulo b c))"},
      {"2 ^ 3 ^ 2", "(Power (Power 2 3) 2)"},
      {"-a ^ 2", "(Power (Negate a) 2)"},
      {"a - -b", "(Subtract a (Negate b))"},
      {"a /* - */ + b // -\n - c", "(Subtract (Add a b) c)"},
      {"a < b < c", "(LessThan (LessThan a b) c)"},
      {"NOT NOT x = 1", "(Not (Not (Equal x 1)))"},
      {"NOT a = b AND c", "(And (Not (Equal a b)) c)"},
      {"a OR b XOR c AND d OR e", "(Or (Or a (Xor b (And c d))) e)"},
      {"n.notes IS NOT NULL", "(IsNotNull (. n notes))"},
      {"n.notes is   null", "(IsNull (. n notes))"},
      {"a <> b", "(NotEqual a b)"},
      {"a <= b", "(LessThanOrEqual a b)"},
      {"a >= b", "(GreaterThanOrEqual a b)"},
      {"a > b", "(GreaterThan a b)"},
      {"a =~ 'x.*'", "(RegexMatch a 'x.*')"},
      {"a in [1]", "(In a [ 1 ])"},
      {"a Starts /* c */ With 'x'", "(StartsWith a 'x')"},
      {"a ends with 'x'", "(EndsWith a 'x')"},
      {"a CONTAINS 'x'", "(Contains a 'x')"},
      {"a.b[0].c", "(. (Index (. a b) 0) c)"},
      {"xs[1 .. 3]", "(Slice xs 1 3)"}, {"xs[i..j]", "(Slice xs i j)"},
      {"xs[..3]", "(Slice xs _ 3)"},
      {"xs[2 ..]", "(Slice xs 2 _)"},
      {"xs[ /* c */ ..]", "(Slice xs _ _)"},
      {"((((1))))", "1"},
  };
  // Streaming the text after a mismatch names the case that failed.
  for (const ExprCase& c : cases) EXPECT_EQ(return_expr(c.text), c.tree) << c.text;
}

TEST(BuildExpression, Literals) {
  // In the core dialect the largest int64 is kept. The decimal one past it and 0xFFFFFFFFFFFFFFFF
  // both print 0. 0x and 0o prefixes are read as hex and octal, while a leading zero alone stays
  // decimal (017 is 17). Floats print with six decimals: 1.0e999 becomes inf and 1.0e-999 becomes
  // 0. true, false and NULL match in any case. A repeated map key keeps its first position but its
  // last value, and backquoted names print bare.
  const ExprCase cases[] = {
      {"9223372036854775807", "9223372036854775807"},
      {"9223372036854775808", "0"},
      {"0x1F", "31"},
      {"0o17", "15"},
      {"017", "17"},
      {"0x7fffffffffffffff", "9223372036854775807"},
      {"0xFFFFFFFFFFFFFFFF", "0"},
      {"1.5e3", "f1500.000000"},
      {"1.", "f1.000000"},
      {"1.0e999", "finf"},
      {"1.0e-999", "f0.000000"},
      {"'a\\tb'", "'a\\tb'"},
      {"\"it's\"", "'it's'"},
      {"true", "true"},
      {"TRUE", "true"},
      {"True", "true"},
      {"fAlSe", "false"},
      {"NULL", "null"},
      {"$x", "$x"},
      {"$0", "$0"},
      {"{a: 1, b: 2, a: 3}", "{a: 3, b: 2}"},
      {"{`my key`: 1}", "{my key: 1}"},
      {"[]", "[ ]"},
      {"`weird name`", "weird name"},
  };
  for (const ExprCase& c : cases) EXPECT_EQ(return_expr(c.text), c.tree) << c.text;
}

TEST(BuildExpression, CompoundAtoms) {
  // count(*) has its own form, and DISTINCT can follow comments. CASE prints _ for a missing
  // subject or ELSE. A bracketed "x IN xs" with neither WHERE nor | is read as a list holding an
  // In expression. An unbounded * prints *.., and *2 prints *2..2. Pattern comprehensions print _
  // for an absent WHERE.
  const ExprCase cases[] = {
      {"count(DISTINCT n)", "(count DISTINCT n)"},
      {"count(n)", "(count n)"},
      {"count(*)", "count(*)"},
      {"f(distinct /* c */ a, b)", "(f DISTINCT a b)"},
      {"a.b.f(x)", "(a.b.f x)"},
      {"COUNT(distinctx)", "(COUNT DISTINCT x)"},
      {"CASE x WHEN 1 THEN 'a' WHEN 2 THEN 'b' ELSE 'c' END",
       "(Case x (1 'a') (2 'b') 'c')"},
      {"CASE WHEN a THEN b END", "(Case _ (a b) _)"},
      {"CASE WHEN a THEN b ELSE c END", "(Case _ (a b) c)"},
      {"CASE whenx WHEN 1 THEN 2 END", "(Case whenx (1 2) _)"},
      {"[x IN xs | x.name]", "(ListComprehension x xs _ (. x name))"},
      {"[x IN xs WHERE x.age > 3]", "(ListComprehension x xs (GreaterThan (. x age) 3) _)"},
      {"[x IN xs]", "[ (In x xs) ]"},
      {"all(x IN xs WHERE x > 0)", "(AllOf x xs (GreaterThan x 0))"},
      {"ANY(x IN xs WHERE x)", "(AnyOf x xs x)"},
      {"none(x IN xs)", "(NoneOf x xs _)"},
      {"single(x IN xs WHERE x)", "(SingleOf x xs x)"},
      {"reduce(s = 0, x IN xs | s + x)", "(Reduce s 0 x xs (Add s x))"},
      {"shortestPath((a)-[*]-(b))", "(ShortestPath (a)-[*..]-(b))"},
      {"allShortestPaths((a)-[:T*2]->(b))", "(AllShortestPaths (a)-[:T*2..2]->(b))"},
      {"[(a)-->(b) | b.name]", "(PatternComprehension (a)-[]->(b) _ (. b name))"},
      {"[(a)-->(b) WHERE b.x > 1 | b.name]",
       "(PatternComprehension (a)-[]->(b) (GreaterThan (. b x) 1) (. b name))"},
      {"EXISTS { (a)-->(b) }", "(Exists (a)-[]->(b))"},
      {"COUNT { MATCH (n) RETURN n }", "(CountSubquery query+0)"},
      {"COLLECT { MATCH (n) RETURN n UNION MATCH (n) RETURN n }", "(CollectSubquery query+1)"},
  };
  for (const ExprCase& c : cases) EXPECT_EQ(return_expr(c.text), c.tree) << c.text;
}

TEST(BuildPattern, ElementsAndRelationships) {
  // Patterns print back in a normal form. <-- and -- gain empty brackets, and spaces inside an
  // arrow are accepted. :A|:B prints as A|B, and a repeated label stays repeated. A named
  // shortestPath prints only its inner pattern. In these cases, a hex or out-of-range hop count
  // leaves the range printed as *.. with no bounds.
  const ExprCase cases[] = {
      {"(a)-[r:KNOWS|LIKES*1..3 {since: 2020}]->(b)",
       "(a)-[r:KNOWS|LIKES*1..3 {since: 2020}]->(b)"},
      {"(a)<--(b)", "(a)<-[]-(b)"},
      {"(a)--(b)", "(a)-[]-(b)"},
      {"(a)-[]-(b)", "(a)-[]-(b)"},
      {"(a)<-->(b)", "(a)<-[]->(b)"},
      {"(a)<-[r]->(b)", "(a)<-[r]->(b)"},
      {"(a)- [ r ] - >(b)", "(a)-[r]->(b)"},
      {"(a)<-[:A|:B]-(b)", "(a)<-[:A|B]-(b)"},
      {"(a)-[*]->(b)", "(a)-[*..]->(b)"},
      {"(a)-[*2]->(b)", "(a)-[*2..2]->(b)"},
      {"(a)-[*2..]->(b)", "(a)-[*2..]->(b)"},
      {"(a)-[* 2 .. 5 ]->(b)", "(a)-[*2..5]->(b)"},
      {"(a)-[*0x2]->(b)", "(a)-[*..]->(b)"},
      {"(a)-[*99999999999999999999]->(b)", "(a)-[*..]->(b)"},
      {"(n:A:B:A)", "(n:A:B:A)"},
      {"(n {x: $p})", "(n {x: $p})"},
      {"(n $props)", "(n $props)"},
      {"(`my var`:`My Label`)", "(my var:My Label)"},
      {"()", "()"},
      {"p = shortestPath((a)-[*]-(b))", "p = (a)-[*..]-(b)"},
      {"p = allshortestpaths((a)-->(b)), (c)", "p = (a)-[]->(b), (c)"},
  };
  for (const ExprCase& c : cases) {
    // Each pattern is parsed as a lone MATCH with no RETURN, and only the first MATCH's pattern is
    // printed.
    const auto query = parse_ok(std::string("MATCH ") + c.text);
    const auto& match =
        std::get<ast::ReadingClause::Match>(single_part(query).reading_clauses.at(0).node);
    EXPECT_EQ(show_pattern(match.pattern), c.tree) << c.text;
  }
}

// The core dialect writes the label expressions Cypher 5 reads alike: labels joined by : are an
// And, types joined by | an Or, one name alone a name; <-[]-> points both ways.
TEST(BuildPattern, LabelExpressionsAndDirections) {
  const auto query = parse_ok("MATCH (a:A)-[:R|:S]->(b:B:C)<-[r:T]->(c) SET c:D:E REMOVE c:F");
  const auto& single = single_part(query);
  const auto& element =
      std::get<ast::ReadingClause::Match>(single.reading_clauses.at(0).node).pattern.parts.at(0)
          .element;
  // One label alone prints as its name. The relationship's :R|:S becomes an Or, and the node's
  // :B:C an And.
  EXPECT_EQ(show_labels(*element.node.labels), "A");
  EXPECT_EQ(show_labels(*element.chain.at(0).relationship.types), "(| R S)");
  EXPECT_EQ(show_labels(*element.chain.at(0).node.labels), "(& B C)");
  // <-[]-> is read as pointing both ways, and a node with no labels leaves the optional empty.
  EXPECT_EQ(element.chain.at(1).relationship.direction, ast::Direction::Both);
  EXPECT_FALSE(element.chain.at(1).node.labels.has_value());
  const auto& set = std::get<ast::UpdatingClause::Set>(single.updating_clauses.at(0).node);
  // SET and REMOVE use the same label expressions, so two labels make an And and one label stays a
  // name.
  EXPECT_EQ(show_labels(std::get<ast::SetItem::Labels>(set.items.at(0).node).labels), "(& D E)");
  const auto& remove = std::get<ast::UpdatingClause::Remove>(single.updating_clauses.at(1).node);
  EXPECT_EQ(show_labels(std::get<ast::RemoveItem::Labels>(remove.items.at(0).node).labels), "F");
  // A head apart from its dash leaves the arrow not plain.
  struct ArrowCase {
    const char* pattern;
    ast::Direction direction;
    bool plain;
  };
  // The last case still reads as Outgoing; only plain_arrow records that its head stood apart from
  // the dash.
  const ArrowCase arrows[] = {
      {"(a)-[r]->(b)", ast::Direction::Outgoing, true},
      {"(a)<--(b)", ast::Direction::Incoming, true},
      {"(a)--(b)", ast::Direction::Undirected, true},
      {"(a)- [ r ] - >(b)", ast::Direction::Outgoing, false},
  };
  for (const auto& c : arrows) {
    // Here each pattern is followed by RETURN 1, so the query is a complete single-part query.
    const auto q = parse_ok(std::string("MATCH ") + c.pattern + " RETURN 1");
    const auto& rel = std::get<ast::ReadingClause::Match>(single_part(q).reading_clauses.at(0).node)
                          .pattern.parts.at(0)
                          .element.chain.at(0)
                          .relationship;
    EXPECT_EQ(rel.direction, c.direction) << c.pattern;
    EXPECT_EQ(rel.plain_arrow, c.plain) << c.pattern;
  }
}

TEST(BuildQuery, PartsAndClauseOrder) {
  {
    // WITH splits the query: parts holds the clauses up to and including each WITH, and the
    // clauses after the last WITH, with the RETURN, sit on the multi-part query itself.
    const auto q = parse_ok("MATCH (n) WITH n MATCH (n)-->(m) RETURN m");
    const auto& multi =
        std::get<ast::MultiPartQuery>(std::get<ast::RegularQuery>(q.node).query.node);
    ASSERT_EQ(multi.parts.size(), 1u);
    EXPECT_EQ(multi.parts[0].reading_clauses.size(), 1u);
    EXPECT_TRUE(multi.parts[0].updating_clauses.empty());
    EXPECT_EQ(multi.reading_clauses.size(), 1u);
    EXPECT_TRUE(multi.return_clause.has_value());
  }
  {
    // A query ending in WITH still has one part, but no trailing clauses and no RETURN.
    const auto q = parse_ok("MATCH (n) WITH n");
    const auto& multi =
        std::get<ast::MultiPartQuery>(std::get<ast::RegularQuery>(q.node).query.node);
    EXPECT_EQ(multi.parts.size(), 1u);
    EXPECT_TRUE(multi.reading_clauses.empty() && multi.updating_clauses.empty());
    EXPECT_FALSE(multi.return_clause.has_value());
  }
  {
    // Reading and updating clauses are kept in separate lists, each in text order, so CREATE
    // precedes SET.
    const auto single = single_part(parse_ok("MATCH (a) CREATE (b) SET b.x = 1 RETURN b"));
    EXPECT_EQ(single.reading_clauses.size(), 1u);
    ASSERT_EQ(single.updating_clauses.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<ast::UpdatingClause::Create>(single.updating_clauses[0].node));
    EXPECT_TRUE(std::holds_alternative<ast::UpdatingClause::Set>(single.updating_clauses[1].node));
  }
  {
    // A YIELD without AS leaves field empty and gives its name to variable.
    const auto single = single_part(parse_ok("CALL db.labels() YIELD label"));
    const auto& call = std::get<ast::ReadingClause::Call>(single.reading_clauses.at(0).node);
    EXPECT_EQ(call.procedure, "db.labels");
    EXPECT_TRUE(call.args.empty());
    ASSERT_EQ(call.yield_items.size(), 1u);
    EXPECT_FALSE(call.yield_items[0].field.has_value());
    EXPECT_EQ(call.yield_items[0].variable, "label");
  }
  {
    // With AS, field holds the procedure's output name and variable the new name.
    const auto single = single_part(parse_ok("CALL p(1, 'x') YIELD a AS b"));
    const auto& call = std::get<ast::ReadingClause::Call>(single.reading_clauses.at(0).node);
    EXPECT_EQ(call.args.size(), 2u);
    EXPECT_EQ(call.yield_items.at(0).field, std::optional<std::string>("a"));
    EXPECT_EQ(call.yield_items.at(0).variable, "b");
  }
  {
    // A CALL { } subquery is stored as a reading clause, after the UNWIND that precedes it.
    const auto single = single_part(parse_ok("UNWIND [1, 2] AS i CALL { MATCH (n) RETURN n } "
                                             "RETURN i"));
    const auto& unwind = std::get<ast::ReadingClause::Unwind>(single.reading_clauses.at(0).node);
    EXPECT_EQ(unwind.variable, "i");
    EXPECT_TRUE(
        std::holds_alternative<ast::ReadingClause::CallSubquery>(single.reading_clauses.at(1).node));
  }
}

// Flags that show only in the text: each query, and whether the flag it tests is set.
struct FlagCase {
  const char* text;
  bool expected;
};

// Each helper reads one flag from a fixed place in the tree; std::get and at() throw when a case
// has another shape.
bool union_all(const ast::CypherQuery& q) {
  return std::get<ast::RegularQuery>(q.node).unions.at(0).all;
}
bool return_distinct(const ast::CypherQuery& q) { return single_part(q).return_clause->distinct; }
bool with_distinct(const ast::CypherQuery& q) {
  return std::get<ast::MultiPartQuery>(std::get<ast::RegularQuery>(q.node).query.node)
      .parts.at(0)
      .with_clause.projection.distinct;
}
bool first_descending(const ast::CypherQuery& q) {
  return single_part(q).return_clause->order_by->at(0).descending;
}
bool match_optional(const ast::CypherQuery& q) {
  return std::get<ast::ReadingClause::Match>(single_part(q).reading_clauses.at(0).node).optional;
}
bool delete_detach(const ast::CypherQuery& q) {
  return std::get<ast::UpdatingClause::Delete>(single_part(q).updating_clauses.at(0).node).detach;
}

// Each group pairs one flag reader with texts that set it or not. A comment may sit between UNION
// and ALL. The DISTINCT of count(...) or of a comment does not count as RETURN DISTINCT. DESC and
// DESCENDING set descending, while property names such as description or desc_x do not.
TEST(BuildQuery, FlagsReadFromText) {
  const struct {
    bool (*flag)(const ast::CypherQuery&);
    std::vector<FlagCase> cases;
  } groups[] = {
      {union_all,
       {{"MATCH (n:Ball) RETURN n UNION MATCH (n) RETURN n", false},
        {"RETURN 1 AS x UNION ALL RETURN 2 AS x", true},
        {"RETURN 1 AS x union /* c */ all RETURN 2 AS x", true}}},
      {return_distinct,
       {{"RETURN DISTINCT n", true},
        {"RETURN count(DISTINCT n)", false},
        {"RETURN /* DISTINCT */ n", false},
        {"RETURN distinctValue", true}}},
      {with_distinct, {{"WITH DISTINCT 1 AS n RETURN n", true}, {"WITH 1 AS n RETURN n", false}}},
      {first_descending,
       {{"RETURN n ORDER BY n.description", false},
        {"RETURN n ORDER BY n.x DESC", true},
        {"RETURN n ORDER BY n.x DESCENDING", true},
        {"RETURN n ORDER BY n.x ASC", false},
        {"RETURN n ORDER BY n.x ASCENDING", false},
        {"RETURN n ORDER BY n.desc_x", false}}},
      {match_optional, {{"OPTIONAL MATCH (n)", true}, {"MATCH (n)", false}}},
      {delete_detach, {{"DETACH DELETE n", true}, {"DELETE n", false}}},
  };
  for (const auto& group : groups) {
    for (const FlagCase& c : group.cases) EXPECT_EQ(group.flag(parse_ok(c.text)), c.expected) << c.text;
  }
}

TEST(BuildQuery, ProjectionItems) {
  // WITH * leaves no listed items, and RETURN * is stored as the All alternative instead of a
  // list.
  const auto with_star =
      std::get<ast::MultiPartQuery>(
          std::get<ast::RegularQuery>(parse_ok("MATCH (n) WITH * RETURN *").node).query.node);
  EXPECT_TRUE(with_star.parts.at(0).with_clause.projection.listed().empty());
  EXPECT_TRUE(std::holds_alternative<ast::ReturnItems::All>(with_star.return_clause->items.node));

  const auto single = single_part(parse_ok("RETURN a AS b, c ORDER BY b SKIP 1 LIMIT 2"));
  const auto& ret = *single.return_clause;
  const auto& items = std::get<ast::ReturnItems::Items>(ret.items.node).items;
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].alias, std::optional<std::string>("b"));
  EXPECT_FALSE(items[1].alias.has_value());
  EXPECT_EQ(ret.order_by->size(), 1u);
  // skip and limit are optional boxes, so ** reaches the expression.
  EXPECT_EQ(show(**ret.skip), "1");
  EXPECT_EQ(show(**ret.limit), "2");

  // A WITH may carry ORDER BY, SKIP and LIMIT before its WHERE; the WHERE is stored on the WITH
  // clause itself.
  const auto with = std::get<ast::MultiPartQuery>(
      std::get<ast::RegularQuery>(
          parse_ok("WITH n ORDER BY n.x DESC SKIP 1 LIMIT 2 WHERE n.x > 0 RETURN n").node)
          .query.node);
  const auto& clause = with.parts.at(0).with_clause;
  EXPECT_EQ(show(**clause.where_clause), "(GreaterThan (. n x) 0)");
  EXPECT_TRUE(clause.projection.order_by->at(0).descending);
}

TEST(BuildQuery, UpdatingClauses) {
  // Each ON MATCH SET is its own entry, so two of them give on_match two entries, the second
  // holding two items. The word MATCH inside a string is not read as a keyword.
  const auto merge_query =
      single_part(parse_ok("MERGE (n:A) ON CREATE SET n.x = 'MATCH' ON MATCH SET n.y = 1 "
                           "ON  /* c */ MATCH SET n.z = 2, n.w = 3"));
  const auto& merge = std::get<ast::UpdatingClause::Merge>(merge_query.updating_clauses.at(0).node);
  EXPECT_EQ(merge.on_create.size(), 1u);
  ASSERT_EQ(merge.on_match.size(), 2u);
  EXPECT_EQ(merge.on_match[1].size(), 2u);

  // The string 'a+=b' stays a plain property value, and += on n makes a MergeProperties item.
  // n.a.b keeps n as the variable and a, b as the keys.
  const auto set_query =
      single_part(parse_ok("MATCH (n) SET n.name = 'a+=b', n += {a: 1}, n = {a: 1}, n:A:B, "
                           "n.a.b = 2"));
  const auto& items = std::get<ast::UpdatingClause::Set>(set_query.updating_clauses.at(0).node).items;
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(texts(std::get<ast::SetItem::Property>(items[0].node).property.keys),
            std::vector<std::string>{"name"});
  EXPECT_TRUE(std::holds_alternative<ast::SetItem::MergeProperties>(items[1].node));
  EXPECT_TRUE(std::holds_alternative<ast::SetItem::ReplaceProperties>(items[2].node));
  EXPECT_EQ(texts(std::get<ast::SetItem::Labels>(items[3].node).labels),
            (std::vector<std::string>{"A", "B"}));
  const auto& nested = std::get<ast::SetItem::Property>(items[4].node).property;
  EXPECT_EQ(nested.variable, "n");
  EXPECT_EQ(texts(nested.keys), (std::vector<std::string>{"a", "b"}));

  // A backquoted label is stored without its backquotes.
  const auto remove_query = single_part(parse_ok("MATCH (n) REMOVE n:Tag:`Other Tag`, n.x"));
  const auto& removed =
      std::get<ast::UpdatingClause::Remove>(remove_query.updating_clauses.at(0).node).items;
  ASSERT_EQ(removed.size(), 2u);
  EXPECT_EQ(texts(std::get<ast::RemoveItem::Labels>(removed[0].node).labels),
            (std::vector<std::string>{"Tag", "Other Tag"}));
  EXPECT_EQ(texts(std::get<ast::RemoveItem::Property>(removed[1].node).property.keys),
            std::vector<std::string>{"x"});

  // Both clauses after | form the FOREACH body, and x is its loop variable.
  const auto foreach_query =
      single_part(parse_ok("FOREACH (x IN [1,2] | CREATE (:N {v: x}) SET x.a = 1)"));
  const auto& foreach =
      std::get<ast::UpdatingClause::Foreach>(foreach_query.updating_clauses.at(0).node);
  EXPECT_EQ(foreach.variable, "x");
  EXPECT_EQ(foreach.body.size(), 2u);
}

// Deeply nested expressions of each recursive kind are built, copied and destroyed without
// exhausting the stack (also in sanitizer builds, whose frames are much larger).
TEST(BuildExpression, DeepNestingStaysOnTheStack) {
  // 500 levels of each of six nestings: parentheses, lists, calls, additions, negations and maps.
  const int depth = 500;
  const std::string kinds[][2] = {
      {"(", ")"}, {"[", "]"}, {"f(", ")"}, {"1 + (", ")"}, {"-(", ")"}, {"{a: ", "}"}};
  for (const auto& kind : kinds) {
    std::string text = "RETURN ";
    for (int i = 0; i < depth; ++i) text += kind[0];
    text += "x";
    for (int i = 0; i < depth; ++i) text += kind[1];
    auto parsed = parse(text);
    ASSERT_TRUE(parsed.has_value()) << kind[0] << " " << parsed.error().display().substr(0, 200);
    // The copy and the later destruction of both trees walk the same depth as the build.
    ast::CypherQuery copy = *parsed;
    EXPECT_EQ(copy.node.index(), 0u);
  }
}

}  // namespace
}  // namespace querywarden

// Builder errors cannot come from a text the grammar accepts, so they are checked on small
// hand-made pair trees.
namespace querywarden {
namespace {

// A rule with its byte range in the test's text; children are nested specs, and the range defaults
// to [0, 0).
struct Spec {
  Rule rule;
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
  std::vector<Spec> children = {};
};

// Children are added first, so they precede their parent in records, and each parent's children
// sit together in child_list from index first. For a root with two leaves: the leaves become
// records 0 and 1, child_list holds [0, 1], and the root is record 2 with first 0 and count 2.
std::uint32_t add_pair(const Spec& spec, PairArray<PairRecord>& records,
                       PairArray<std::uint32_t>& child_list) {
  std::vector<std::uint32_t> kids;
  for (const Spec& child : spec.children) kids.push_back(add_pair(child, records, child_list));
  const auto first = static_cast<std::uint32_t>(child_list.size());
  child_list.insert(child_list.end(), kids.begin(), kids.end());
  records.push_back({spec.begin, spec.end, first, static_cast<std::uint32_t>(kids.size()), spec.rule});
  return static_cast<std::uint32_t>(records.size() - 1);
}

PairTree make_tree(std::string_view text, const Spec& top) {
  PairArray<PairRecord> records;
  PairArray<std::uint32_t> child_list;
  const std::uint32_t root = add_pair(top, records, child_list);
  // top_level holds a single entry, the root's index, so top_level(0) is the whole tree.
  PairArray<std::uint32_t> top_level(1, root);
  return PairTree(text, std::move(records), std::move(child_list), std::move(top_level));
}

template <class T>
std::string error_of(const Result<T>& result) {
  // Success maps to "<built>", so a case expecting an error still shows what it got.
  return result ? "<built>" : result.error().display();
}

// Each tree goes one level deeper than the one before, reaching the next check. display() puts
// "Parse error: " before each message.
TEST(BuilderErrors, StatementLevel) {
  const struct {
    Spec tree;
    const char* error;
  } cases[] = {
      {{Rule::cypher}, "Parse error: Empty query"},
      {{Rule::cypher, 0, 0, {{Rule::match_clause}}}, "Parse error: Expected statement, got match_clause"},
      {{Rule::cypher, 0, 0, {{Rule::statement}}}, "Parse error: Empty statement"},
      {{Rule::cypher, 0, 0, {{Rule::statement, 0, 0, {{Rule::atom}}}}},
       "Parse error: Unknown statement type: atom"},
      {{Rule::cypher, 0, 0, {{Rule::statement, 0, 0, {{Rule::regular_query}}}}},
       "Parse error: Missing single_query"},
      {{Rule::cypher, 0, 0,
        {{Rule::statement, 0, 0,
          {{Rule::regular_query, 0, 0, {{Rule::single_query, 0, 0, {{Rule::namespace_}}}}}}}}},
       "Parse error: Unknown single_query: namespace"},
  };
  for (const auto& c : cases) {
    const PairTree tree = make_tree("", c.tree);
    EXPECT_EQ(error_of(build_query(tree.top_level(0))), c.error);
  }
}

TEST(BuilderErrors, ExpressionsAndItems) {
  // "a != b": a comparison operator the builder does not know.
  const std::string_view text = "a != b";
  // In "a != b", var_a covers bytes 0 to 1 ("a"), var_b covers 5 to 6 ("b"), and the operator
  // covers 2 to 4 ("!="). bad_literal is a literal with no child.
  const Spec var_a{Rule::atom, 0, 1, {{Rule::variable, 0, 1}}};
  const Spec var_b{Rule::atom, 5, 6, {{Rule::variable, 5, 6}}};
  const Spec bad_literal{Rule::atom, 0, 1, {{Rule::literal, 0, 1}}};
  const struct {
    Spec tree;
    const char* error;
  } cases[] = {
      {{Rule::comparison_expr, 0, 6, {var_a, {Rule::comparison_op, 2, 4}, var_b}},
       "Unknown comparison op: !="},
      {{Rule::pattern}, "Unexpected rule in expression: pattern"},
      {{Rule::atom, 0, 1, {{Rule::label_name, 0, 1}}}, "Unknown atom: label_name"},
      {bad_literal, "Empty literal"},
      // the first error ends the build
      {{Rule::atom, 0, 6, {{Rule::literal, 0, 6, {{Rule::list_literal, 0, 6,
          {{Rule::expression, 0, 1, {bad_literal}}, {Rule::expression, 0, 1, {{Rule::pattern}}}}}}}}},
       "Empty literal"},
      {{Rule::atom, 0, 6, {{Rule::reduce_expression, 0, 6, {{Rule::variable, 0, 1}, var_a}}}},
       "REDUCE missing loop variable"},
      {{Rule::or_expr, 0, 2, {{Rule::or_kw, 0, 2}}}, "Empty or_expr"},
      {{Rule::not_expr, 0, 2, {{Rule::not_kw, 0, 2}}}, "NOT missing comparison_expr"},
  };
  for (const auto& c : cases) {
    const PairTree tree = make_tree(text, c.tree);
    const auto built = build_expression(tree.top_level(0));
    // message() has no prefix, unlike display(), and every failure here is of kind Parse.
    ASSERT_FALSE(built.has_value()) << c.error;
    EXPECT_EQ(built.error().kind(), CypherError::Kind::Parse);
    EXPECT_EQ(built.error().message(), c.error);
  }

  // A SET item holding only a variable is refused as invalid.
  const PairTree set_tree = make_tree(text, {Rule::set_clause, 0, 6, {{Rule::set_item, 0, 1,
                                                                        {{Rule::variable, 0, 1}}}}});
  EXPECT_EQ(error_of(build_set_clause(set_tree.top_level(0))), "Parse error: Invalid SET item");
  const PairTree props = make_tree(text, {Rule::properties, 0, 1, {{Rule::variable, 0, 1}}});
  EXPECT_EQ(error_of(build_properties(props.top_level(0))), "Parse error: Unknown properties type");
  // A FOREACH with its variable and list but no clause after them is refused for its empty body.
  const PairTree foreach = make_tree(
      text, {Rule::updating_clause, 0, 6,
             {{Rule::foreach_clause, 0, 6, {{Rule::variable, 0, 1}, {Rule::expression, 0, 1, {var_a}}}}}});
  EXPECT_EQ(error_of(build_updating_clause(foreach.top_level(0))), "Parse error: FOREACH body is empty");
}

TEST(ParseEntryPoints, FailureShapes) {
  auto detail = parse_with_detail("MATCH (n RETURN n");
  ASSERT_FALSE(detail.has_value());
  EXPECT_EQ(detail.error().line_column, (std::pair<std::size_t, std::size_t>{1, 10}));
  EXPECT_TRUE(detail.error().message.ends_with("  = expected node_labels or properties"));
  auto plain = parse("MATCH (n RETURN n");
  ASSERT_FALSE(plain.has_value());
  // parse's display() is parse_with_detail's message with "Parse error: " in front.
  EXPECT_EQ(plain.error().display(), "Parse error: " + detail.error().message);
  EXPECT_TRUE(parse_with_detail("MATCH (n) RETURN n").has_value());
}

}  // namespace
}  // namespace querywarden

namespace querywarden {
namespace {

TEST(ParseDocument, OneParseGivesTreeOrFailure) {
  // No dialect is passed here, so parse_document uses its default.
  const ParsedQuery ok = parse_document("MATCH (n:A) RETURN n");
  ASSERT_TRUE(ok.ok());
  EXPECT_TRUE(std::holds_alternative<ast::CypherQuery::Regular>(ok.tree().node));

  const ParsedQuery syntax = parse_document("MATCH (n RETURN n");
  ASSERT_FALSE(syntax.ok());
  EXPECT_EQ(syntax.failure().kind, ParseFailureKind::Syntax);
  // The offset is the zero-based byte 9, where the refusal points, one less than the column.
  EXPECT_EQ(syntax.failure().offset, std::optional<std::size_t>(9));
  EXPECT_EQ(syntax.failure().line_column, (std::pair<std::size_t, std::size_t>{1, 10}));
}

// Each failure says what kind it is: the grammar's refusal and its nesting bound, Cypher 5's
// refusals of a text its grammar accepted, and the builder's depth bound. (A text past 4 GiB is
// left out; no statement and other build errors have no text that reaches them.)
TEST(ParseDocument, FailureKinds) {
  // kMaxTreeDepth additions pass the grammar but exceed the builder's depth bound.
  const std::string deep_chain =
      "RETURN 1" + [] {
        std::string chain;
        for (std::size_t i = 0; i < builder_support::kMaxTreeDepth; ++i) chain += " + 1";
        return chain;
      }();
  struct Case {
    std::string text;
    Dialect dialect;
    ParseFailureKind kind;
    bool located;  // a six-line syntax-error text with its line, column and offset
  };
  // 5000 brackets exceed the grammar's nesting bound in both dialects. The administration command
  // and the out-of-range number are refused only by Cypher 5.
  const Case cases[] = {
      {"MATCH (n RETURN n", Dialect::Core, ParseFailureKind::Syntax, true},
      {"MATCH (n RETURN n", Dialect::Cypher5, ParseFailureKind::Syntax, true},
      {"RETURN " + std::string(5000, '[') + "1" + std::string(5000, ']'), Dialect::Core,
       ParseFailureKind::TooDeep, true},
      {"RETURN " + std::string(5000, '[') + "1" + std::string(5000, ']'), Dialect::Cypher5,
       ParseFailureKind::TooDeep, true},
      {"CREATE DATABASE foo", Dialect::Cypher5, ParseFailureKind::AdministrationCommand, true},
      {"RETURN 99999999999999999999", Dialect::Cypher5, ParseFailureKind::NumberOutOfRange, true},
      {deep_chain, Dialect::Core, ParseFailureKind::TreeTooDeep, false},
      {deep_chain, Dialect::Cypher5, ParseFailureKind::TreeTooDeep, false},
  };
  for (const Case& c : cases) {
    const std::string shown = c.text.substr(0, 40);
    const ParsedQuery parsed = parse_document(c.text, c.dialect);
    ASSERT_FALSE(parsed.ok()) << shown;
    EXPECT_EQ(parsed.failure().kind, c.kind) << shown;
    EXPECT_EQ(parsed.failure().offset.has_value(), c.located) << shown;
    EXPECT_EQ(parsed.failure().line_column.has_value(), c.located) << shown;
    // Failures with a location carry a message without the prefix, and the unlocated depth
    // failures start with "Parse error: ".
    EXPECT_EQ(parsed.failure().message.starts_with("Parse error: "), !c.located) << shown;
  }
  // Accepted by the core, whose numbers have no range check and which has no such commands.
  EXPECT_TRUE(parse_document("RETURN 99999999999999999999").ok());
}

}  // namespace
}  // namespace querywarden
