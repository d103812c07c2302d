// The grammar engine and the Cypher grammar: accepted and rejected texts per grammar area, the
// pairs the builder relies on, exact syntax-error texts, the nesting bound, and equivalence of
// the default engine (remembered results, first-byte dispatch) with the plain engine.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "text/keywords.hpp"
#include "parser/grammar.hpp"
#include "parser/grammar_testing.hpp"
#include "parser/pair_tree.hpp"

namespace querywarden {
namespace {

bool accepts(std::string_view query) { return build_pairs(query).has_value(); }

// The tree as text: rule names with byte spans, children in parentheses.
void write_tree(Pair pair, std::string& out) {
  // Writes the rule name, then the pair's begin and end offsets in brackets, then any children in
  // parentheses. A pair x spanning 0 to 3 with one leaf child y spanning 0 to 1 comes out as
  // "x[0,3](y[0,1] )".
  out += rule_name(pair.rule());
  out += '[' + std::to_string(pair.begin()) + ',' + std::to_string(pair.end()) + ']';
  // Leaves get no parentheses, so a leaf and a pair with children never print alike.
  if (pair.child_count() == 0) return;
  out += '(';
  // Every child is followed by a space, including the last one, which is why the closing
  // parenthesis always comes after a space.
  for (Pair child : pair.children()) {
    write_tree(child, out);
    out += ' ';
  }
  out += ')';
}
// Joins all top-level pairs with no separator. Two trees give equal text only when their rules,
// byte spans and nesting all match, which is how pair trees from different engines are compared.
std::string tree_text(const PairTree& tree) {
  std::string out;
  for (std::size_t i = 0; i < tree.top_level_count(); ++i) write_tree(tree.top_level(i), out);
  return out;
}

// The first pair of `rule` in pre-order, if any.
std::optional<Pair> find_pair(Pair pair, Rule rule) {
  // Pre-order: a matching pair is returned before its descendants are looked at, so when pairs of
  // one rule nest, the outermost is found.
  if (pair.rule() == rule) return pair;
  for (Pair child : pair.children()) {
    // The first child subtree holding a match wins, and later siblings are never searched.
    if (auto found = find_pair(child, rule)) return found;
  }
  return std::nullopt;
}
// Pre-order collection of every match, nested ones included, so each parent comes before its own
// descendants in the output.
void collect_pairs(Pair pair, Rule rule, std::vector<Pair>& out) {
  if (pair.rule() == rule) out.push_back(pair);
  for (Pair child : pair.children()) collect_pairs(child, rule, out);
}

// A query and whether the grammar must accept it; the four case tables below share this type.
struct AcceptCase {
  const char* query;
  bool accepted;
};
// gtest would otherwise print the raw bytes of the case, padding included.
void PrintTo(const AcceptCase& c, std::ostream* out) {
  *out << testing::PrintToString(c.query) << (c.accepted ? " accepted" : " rejected");
}

// Statement and clause forms.
const AcceptCase kClauseCases[] = {
    {"MATCH (n) RETURN n;", true},
    {"MATCH (n) RETURN n;;", false},
    {"RETURN 1; RETURN 2", false},
    {"  /* c */ MATCH (n) RETURN n // end", true},
    {"MATCH (n) RETURN n // done", true},
    {"MATCH (n) /* unterminated", false},
    {"MATCH (n)", true},
    {"CREATE (n:Person)", true},
    {"RETURN 1", true},
    {"CREATE (n) MATCH (m) RETURN m", false},
    {"CREATE (n) WITH n MATCH (m) RETURN m", true},
    {"MATCH (n) WITH n", true},
    {"WITH 1 AS x RETURN x", true},
    {"MATCH (a) RETURN a UNION ALL MATCH (b) RETURN b", true},
    {"CALL util.labels() YIELD label", true},
    {"CALL util.labels() YIELD", false},
    {"CALL util.labels()", true},
    {"CALL db.x(1, 'a') YIELD a AS b, c RETURN b", true},
    {"CALL { MATCH (n) RETURN n } RETURN n", true},
    {"MERGE (n:Person {id: 1}) ON CREATE SET n.a = 1 ON MATCH SET n.b = 2", true},
    {"MERGE (a), (b)", false},
    {"MATCH (n) SET n.x = 1, n = {a: 1}, n += {b: 2}, n:Tag", true},
    {"MATCH (n) SET n.x += 1", false},
    {"MATCH (n) REMOVE n:Tag, n.x", true},
    {"MATCH (n) DETACH DELETE n", true},
    {"MATCH (n) DELETE n, m", true},
    {"FOREACH (x IN [1,2] | CREATE (:N {v: x}))", true},
    {"RETURN *", true},
    {"RETURN *, n", false},
    {"WITH n ORDER BY n.x DESC SKIP 1 LIMIT 2 WHERE n.x > 0 RETURN n", true},
    {"RETURN n LIMIT 1 SKIP 1", false},
    {"MATCH(n)RETURN n", true},
    {"RETURN distinctValue", true},
    {"RETURN a ASC", true},
    {"UNWIND [1, 2] AS x RETURN x", true},
    {"UNWIND [1, 2] x RETURN x", false},
    {"OPTIONAL MATCH (n) WHERE n.x = 1 RETURN n", true},
    {"match (n) return n", true},
    {"", false},
};

// Names, keywords and literals.
const AcceptCase kTokenCases[] = {
    {"MATCH (order:Person) RETURN order", true},
    {"MATCH (asc) RETURN asc", true},
    {"MATCH (desc) RETURN desc", false},
    {"MATCH (`desc`) RETURN `desc`", true},
    {"MATCH (matches) RETURN matches", true},
    {"MATCH (index), (order_by), (returned) RETURN index", true},
    {"MATCH (`a b\n\xc3\xa9`) RETURN ``", true},
    {"RETURN $1, $first_name, $_x1", true},
    {"RETURN $", false},
    {"RETURN $ x", false},
    {"RETURN 0x1F, 0o17, 017", true},
    {"RETURN 0X1F", false},
    {"RETURN 1., 1.e5, 1.5e-3", true},
    {"RETURN 1e5", false},
    {"RETURN .5", false},
    {"RETURN 'it''s'", false},
    {"RETURN \"a\\\"b\"", false},
    {"RETURN \"it's\", 'say \"hi\"', 'back\\slash'", true},
    {"RETURN nullable", false},
    {"RETURN n.nullable", true},
    {"RETURN trueCount", false},
    {"RETURN reduceX, shortestPathLength", true},
};

// Expressions.
const AcceptCase kExpressionCases[] = {
    {"RETURN n.age >= 18 AND n.name STARTS WITH 'A'", true},
    {"RETURN n.name STARTS   WITH 'A'", true},
    {"RETURN x IN [1, 2], n.name CONTAINS 'b', n.name =~ 'A.*'", true},
    {"RETURN a ORb", false},
    {"RETURN x INlist", false},
    {"RETURN n.x IS NULL, n.x is not null, n.x IS  NOT\tNULL", true},
    {"RETURN n.x IS /* c */ NULL", false},
    {"RETURN n.x IS NULLx", false},
    {"RETURN list[0], list[..3], list[i..j], list[1 .. 3]", true},
    {"RETURN list[1..3]", false},
    {"RETURN list[0..]", false},
    {"RETURN -2^2, 2 ^ -1, 1 - -1", true},
    {"RETURN +1", false},
    {"RETURN --1", false},
    {"RETURN a != b", false},
    {"RETURN [x IN range(1, 3) WHERE x > 1 | x * 2]", true},
    {"RETURN [(a)-->(b) | b.name]", true},
    {"RETURN [1, 2, 3], []", true},
    {"RETURN [1, 2, ]", false},
    {"RETURN CASE WHEN a THEN 1 END", true},
    {"RETURN CASE x WHEN 1 THEN 'a' ELSE 'b' END", true},
    {"RETURN CASE x END", false},
    {"RETURN my.lib.sum([1,2]), count(DISTINCT n), count(*), count()", true},
    {"MATCH (n) WHERE EXISTS { (n)-[:KNOWS]->() } RETURN n", true},
    {"MATCH (n) WHERE EXISTS { MATCH (n) } RETURN n", false},
    {"RETURN COUNT { MATCH (n) RETURN n }, COLLECT { MATCH (n) RETURN n }", true},
    {"RETURN {}, {a: 1, b: 'x'}", true},
    {"RETURN {a: 1,}", false},
    {"RETURN reduce(acc = 0, x IN [1,2] | acc + x)", true},
    {"RETURN all(x IN l WHERE x > 0), any(x IN l), none(x IN l), single(x IN l)", true},
    {"RETURN NOT a = b AND c, a < b < c, a * b % c", true},
    {"RETURN a.b[0].c", true},
    {"RETURN exists(n.p), collect(x), count(x)", true},
};

// Patterns.
const AcceptCase kPatternCases[] = {
    {"MATCH (a)-[r:KNOWS*1..3]->(b) RETURN a", true},
    {"MATCH (a)<-[:A|:B]-(b) RETURN a", true},
    {"MATCH (a)--(b), (a)<-->(b), (a)- [ r ] - >(b) RETURN a", true},
    {"MATCH (a)-(b) RETURN a", false},
    {"MATCH (a)- -(b) RETURN a", false},
    {"MATCH (a)-[*]->(b), (a)-[*2]->(b), (a)-[*2..]->(b) RETURN a", true},
    {"MATCH (a)-[*..2]->(b) RETURN a", false},
    {"MATCH (n:Person:Employee {name: 'A'}), (:Person), (), (n $props) RETURN n", true},
    {"MATCH (n:Person|Robot) RETURN n", false},
    {"MATCH p = shortestPath((a)-[*]-(b)) RETURN p", true},
    {"MATCH p = allshortestpaths((a)-[*]-(b)) RETURN p", true},
    {"MATCH (a)-[r {since: 2020} :KNOWS]->(b) RETURN a", false},
    {"MATCH (a), (b)-->(c) RETURN a", true},
    {"MATCH (a)-[:A|B]->(b) RETURN a", true},
};

// The fixture takes one AcceptCase per instance; the PrintTo overload above is what shows its
// query in failure output.
class GrammarAcceptance : public testing::TestWithParam<AcceptCase> {};

TEST_P(GrammarAcceptance, AcceptsExactlyTheDialect) {
  const AcceptCase& c = GetParam();
  // Acceptance here is judged by the building pass alone, with its default options.
  EXPECT_EQ(accepts(c.query), c.accepted) << c.query;
  // The tracking pass agrees on acceptance, with and without remembered results.
  EXPECT_EQ(!locate_failure(c.query).has_value(), c.accepted) << c.query;
  // With memoize off, build_pairs runs the plain engine, so the building pass is also checked
  // without remembered results.
  EXPECT_EQ(build_pairs(c.query, {.memoize = false}).has_value(), c.accepted) << c.query;
}

// No name generator is given, so gtest names each case by its index within its table.
INSTANTIATE_TEST_SUITE_P(Clauses, GrammarAcceptance, testing::ValuesIn(kClauseCases));
INSTANTIATE_TEST_SUITE_P(Tokens, GrammarAcceptance, testing::ValuesIn(kTokenCases));
INSTANTIATE_TEST_SUITE_P(Expressions, GrammarAcceptance, testing::ValuesIn(kExpressionCases));
INSTANTIATE_TEST_SUITE_P(Patterns, GrammarAcceptance, testing::ValuesIn(kPatternCases));

// The pair tree.

PairTree must_parse(std::string_view query) {
  // A failed parse records a non-fatal failure and returns an empty PairTree, so callers check
  // top_level_count() and skip the case rather than read a pair that isn't there.
  auto tree = build_pairs(query);
  EXPECT_TRUE(tree.has_value()) << query;
  return tree ? std::move(*tree) : PairTree();
}

// The root cypher pair covers the whole 24-byte input, including the leading and trailing spaces,
// and the EOI child begins at offset 24.
TEST(PairTree, OneCypherPairEndingWithEoi) {
  std::string query = "  MATCH (n) RETURN n ;  ";
  PairTree tree = must_parse(query);
  ASSERT_EQ(tree.top_level_count(), 1U);
  Pair root = tree.top_level(0);
  EXPECT_EQ(root.rule(), Rule::cypher);
  EXPECT_EQ(root.text(), query);
  ASSERT_EQ(root.child_count(), 2U);
  EXPECT_EQ(root.child(0).rule(), Rule::statement);
  // The statement pair takes the space before the semicolon but not the semicolon itself.
  EXPECT_EQ(root.child(0).text(), "MATCH (n) RETURN n ");
  EXPECT_EQ(root.child(1).rule(), Rule::EOI);
  EXPECT_EQ(root.child(1).begin(), query.size());
}

// The skipped space after n stays inside return_item, as the test name says, because that rule
// ends in optional parts that are tried after skipping.
TEST(PairTree, TrailingSkippedTextBelongsToRulesEndingInOptionalParts) {
  PairTree tree = must_parse("RETURN n ORDER BY n");
  auto item = find_pair(tree.top_level(0), Rule::return_item);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->text(), "n ");
}

// A rule to collect across the tree, and the texts of its pairs in pre-order; an empty vector
// means the rule must leave no pair at all.
struct OperatorCase {
  const char* query;
  Rule rule;
  std::vector<std::string> texts;
};

TEST(PairTree, OperatorPairsHoldTheOperatorAsTyped) {
  // The ASC case shows the keyword test at work: "a ASC" is read as "a AS C", so the variables are
  // "a" and "C". In the same way, count(distinctValue) reads DISTINCT and then the variable
  // "Value".
  const OperatorCase cases[] = {
      {"RETURN n.name STARTS   WITH 'A'", Rule::comparison_op, {"STARTS   WITH"}},
      {"RETURN a ends/*x*/with b", Rule::comparison_op, {"ends/*x*/with"}},
      {"RETURN x IN [1, 2], y contains 'b', z =~ 'A.*'", Rule::comparison_op,
       {"IN", "contains", "=~"}},
      {"RETURN a < b <= c", Rule::comparison_op, {"<", "<="}},
      {"RETURN n.x is  NOT\tnull", Rule::null_check_op, {"is  NOT\tnull"}},
      {"RETURN a Or b XOR c and not d", Rule::or_kw, {"Or"}},
      {"RETURN `a b`.c", Rule::variable, {"`a b`"}},
      // Keywords inside clauses and atoms test no following character.
      {"RETURN a ASC", Rule::variable, {"a", "C"}},
      {"RETURN count(distinctValue)", Rule::variable, {"Value"}},
      {"RETURN 'x' + \"y\"", Rule::string_literal, {"'x'", "\"y\""}},
      {"RETURN my.lib.sum(1)", Rule::function_name, {"my.lib.sum"}},
      // The namespace is matched inside the atomic function_name and so leaves no pair.
      {"RETURN my.lib.sum(1)", Rule::namespace_, {}},
      {"CALL a.b.c()", Rule::procedure_name, {"a.b.c"}},
  };
  for (const OperatorCase& c : cases) {
    PairTree tree = must_parse(c.query);
    // must_parse has already reported the failed parse, and an empty tree has no top-level pair to
    // search.
    if (tree.top_level_count() == 0) continue;
    std::vector<Pair> found;
    collect_pairs(tree.top_level(0), c.rule, found);
    std::vector<std::string> texts;
    // The texts are copied into strings so that EXPECT_EQ compares whole vectors and prints both
    // of them on a mismatch.
    for (Pair p : found) texts.emplace_back(p.text());
    EXPECT_EQ(texts, c.texts) << c.query;
  }
}

// The direct children of the first pair of `rule` in pre-order, listed by rule only.
struct ChildrenCase {
  const char* query;
  Rule rule;
  std::vector<Rule> children;
};

// Literal keywords and punctuation leave no pairs. So CASE WHEN a THEN 1 END has just two
// expression children, and l[..] has a slice pair with no children at all.
TEST(PairTree, ChildrenAreTheRuleValuedElementsInOrder) {
  const ChildrenCase cases[] = {
      {"RETURN CASE WHEN a THEN 1 END", Rule::case_expression,
       {Rule::expression, Rule::expression}},
      {"RETURN CASE x WHEN 1 THEN 'a' ELSE 'b' END", Rule::case_expression,
       {Rule::expression, Rule::expression, Rule::expression, Rule::expression}},
      {"RETURN a + b - c", Rule::add_sub_expr,
       {Rule::mul_div_expr, Rule::mul_div_expr, Rule::mul_div_expr}},
      {"RETURN a < b < c", Rule::comparison_expr,
       {Rule::add_sub_expr, Rule::comparison_op, Rule::add_sub_expr, Rule::comparison_op,
        Rule::add_sub_expr}},
      {"RETURN l[..3]", Rule::list_slice_op, {Rule::expression}},
      {"RETURN l[..]", Rule::list_slice_op, {}},
      {"RETURN [x IN [1] WHERE true]", Rule::atom, {Rule::list_comprehension}},
      {"RETURN [x IN [1]]", Rule::literal, {Rule::list_literal}},
      {"MATCH (a)<-[r:T*1..2 {p: 1}]->(b)", Rule::relationship_pattern,
       {Rule::left_arrow, Rule::variable, Rule::rel_types, Rule::range_literal, Rule::properties,
        Rule::right_arrow}},
      {"MATCH (a)-[*1..2]->(b)", Rule::range_literal,
       {Rule::integer_literal, Rule::integer_literal}},
      {"MATCH p = (a)-->(b)", Rule::pattern_part, {Rule::variable, Rule::pattern_element}},
      {"MATCH (n) SET n.x = 1", Rule::set_item, {Rule::property_expression, Rule::expression}},
      {"MATCH (n) SET n:A:B", Rule::set_item, {Rule::variable, Rule::node_labels}},
      {"MATCH (n) REMOVE n:Tag", Rule::remove_item, {Rule::variable, Rule::node_labels}},
      {"MATCH (a) RETURN a UNION ALL MATCH (b) RETURN b", Rule::regular_query,
       {Rule::single_query, Rule::union_clause}},
      {"CALL util.labels() YIELD label", Rule::single_part_query, {Rule::reading_clause}},
      {"CALL util.labels() YIELD label", Rule::reading_clause, {Rule::in_query_call}},
      {"WITH 1 AS x RETURN x", Rule::single_query, {Rule::multi_part_query}},
      {"MATCH (n) RETURN n", Rule::single_query, {Rule::single_part_query}},
      {"RETURN n.nullable", Rule::postfix_expr, {Rule::atom, Rule::postfix_op}},
  };
  for (const ChildrenCase& c : cases) {
    PairTree tree = must_parse(c.query);
    if (tree.top_level_count() == 0) continue;
    // find_pair returns the outermost pair. For "RETURN a + b - c" that is the add_sub_expr whose
    // children are the three mul_div_expr pairs.
    auto pair = find_pair(tree.top_level(0), c.rule);
    // A case whose rule is missing stops the whole test here, so later cases are not checked.
    ASSERT_TRUE(pair) << c.query;
    std::vector<Rule> children;
    for (Pair child : pair->children()) children.push_back(child.rule());
    EXPECT_EQ(children, c.children) << c.query;
  }
}

// The building passes try a call only where a name (with its namespace) is followed by its
// bracket; every way of writing that must still read as a call, and nothing else as one.
TEST(PairTree, CallsAreReadWhereverTheyAreWritten) {
  // `call` says whether a function_invocation pair must appear in the tree.
  const struct {
    const char* query;
    bool call;
  } cases[] = {
      {"RETURN f(x)", true},
      {"RETURN f (x)", true},
      {"RETURN f\t\r\n(x)", true},
      {"RETURN f /* c */ (x)", true},
      {"RETURN f// c\n(x)", true},
      {"RETURN f()", true},
      {"RETURN a.b.f(x)", true},
      {"RETURN `a`.f(x)", true},
      {"RETURN a.`b`.f(x)", true},
      {"RETURN _f1(x)", true},
      {"RETURN count(*)", false},
      {"RETURN f", false},
      {"RETURN a.b", false},
      {"RETURN a .b(x)", false},
      {"RETURN a.b /* (x) */", false},
      {"RETURN [f IN l | f]", false},
  };
  for (const auto& c : cases) {
    // A call case must parse. A non-call case may be rejected, and the next line then skips it.
    auto fast = build_pairs(c.query, {.memoize = true});
    ASSERT_TRUE(fast.has_value() || !c.call) << c.query;
    if (!fast) continue;
    EXPECT_EQ(find_pair(fast->top_level(0), Rule::function_invocation).has_value(), c.call)
        << c.query;
    // Once the building pass has accepted the text, the tracking pass must report no failure.
    EXPECT_EQ(locate_failure(c.query, {.memoize = true}).has_value(), false) << c.query;
  }
}

TEST(PairTree, AtomicRulesHaveNoChildren) {
  // One query holds every atomic rule listed below, including a backquoted variable, a parameter,
  // each literal kind and a function name.
  PairTree tree = must_parse("MATCH (`x`:Label)-[:T]->() RETURN $p, 1, 2.5, 'a', count(x)");
  // Each rule must occur at least once, so a rule absent from the tree cannot pass with nothing to
  // check.
  for (Rule r : {Rule::variable, Rule::label_name, Rule::rel_type_name, Rule::parameter,
                 Rule::integer_literal, Rule::float_literal, Rule::string_literal,
                 Rule::function_name}) {
    std::vector<Pair> found;
    collect_pairs(tree.top_level(0), r, found);
    ASSERT_FALSE(found.empty()) << rule_name(r);
    for (Pair p : found) EXPECT_EQ(p.child_count(), 0U) << rule_name(r);
  }
  std::vector<Pair> identifiers;
  collect_pairs(tree.top_level(0), Rule::identifier, identifiers);
  // The identifier rule leaves no pair anywhere in this tree.
  EXPECT_TRUE(identifiers.empty());
}

// Syntax errors.

struct ErrorCase {
  // The full expected message, plus the one-based line and column it must report.
  std::string query;
  std::size_t line;
  std::size_t column;
  std::string text;
};

// Names a parameterised case by its query; without this gtest prints the struct's raw bytes,
// and valgrind reports the padding among them as uninitialised.
void PrintTo(const ErrorCase& c, std::ostream* out) { *out << testing::PrintToString(c.query); }

// The marker line for column 32: the gutter, then 31 spaces, so the caret lands under the 32nd
// character.
const std::string kAtomErrorMarker = "  | " + std::string(31, ' ') + "^---";

const ErrorCase kErrorCases[] = {
    {"", 1, 1, " --> 1:1\n  |\n1 | \n  | ^---\n  |\n  = expected statement"},
    {"MATCH (n:Person) WHERE n.age > RETURN n", 1, 32,
     " --> 1:32\n  |\n1 | MATCH (n:Person) WHERE n.age > RETURN n\n" + kAtomErrorMarker +
         "\n  |\n  = expected atom"},
    {"MATCH (n RETURN n", 1, 10,
     " --> 1:10\n  |\n1 | MATCH (n RETURN n\n  |          ^---\n  |\n"
     "  = expected node_labels or properties"},
    {"MATCH (n) RETURN n n", 1, 20,
     " --> 1:20\n  |\n1 | MATCH (n) RETURN n n\n  |                    ^---\n  |\n"
     "  = expected EOI, union_clause, order_clause, skip_clause, limit_clause, or_kw, xor_kw, "
     "and_kw, comparison_op, or postfix_op"},
    {"MATCH (n)\nRETURN", 2, 7, " --> 2:7\n  |\n2 | RETURN\n  |       ^---\n  |\n  = expected not_expr"},
    // A tab before the position is copied into the marker; a non-ASCII character is one column.
    {"RETURN\t'\xc3\xa9', ]", 1, 13,
     " --> 1:13\n  |\n1 | RETURN\t'\xc3\xa9', ]\n  |       \t     ^---\n  |\n  = expected not_expr"},
    // A carriage return before a line feed ends the line; the shown line loses it.
    {"MATCH (n)\r\nRETURN n n\r\n", 2, 10,
     " --> 2:10\n  |\n2 | RETURN n n\n  |          ^---\n  |\n"
     "  = expected EOI, union_clause, order_clause, skip_clause, limit_clause, or_kw, xor_kw, "
     "and_kw, comparison_op, or postfix_op"},
    // Skipping runs before the expression, so the failure is at the end, on an empty line 2.
    {"MATCH (n) WHERE\r\n", 2, 1, " --> 2:1\n  |\n2 | \n  | ^---\n  |\n  = expected not_expr"},
    // Lines 10 and beyond widen the gutter.
    {"MATCH (n)\n\n\n\n\n\n\n\n\nRETURN n +", 10, 11,
     "  --> 10:11\n   |\n10 | RETURN n +\n   |           ^---\n   |\n   = expected atom"},
    {"MATCH (a)-[*..2]->(b) RETURN a", 1, 13,
     " --> 1:13\n  |\n1 | MATCH (a)-[*..2]->(b) RETURN a\n  |             ^---\n  |\n"
     "  = expected properties or integer_literal"},
    {"CALL util.labels() YIELD", 1, 25,
     " --> 1:25\n  |\n1 | CALL util.labels() YIELD\n  |                         ^---\n  |\n"
     "  = expected yield_item"},
    {"MATCH (n) /* unterminated", 1, 11,
     " --> 1:11\n  |\n1 | MATCH (n) /* unterminated\n  |           ^---\n  |\n"
     "  = expected EOI, union_clause, reading_clause, updating_clause, with_clause, "
     "return_clause, where_clause, or left_arrow"},
};

class SyntaxErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(SyntaxErrors, SixLineTextAndPosition) {
  const ErrorCase& c = GetParam();
  // Both engines must give the same message and the same position for each case.
  for (bool memoize : {true, false}) {
    // Aggregate initialisation: memoize is the first member of EngineOptions.
    auto result = parse_pairs(c.query, EngineOptions{memoize});
    ASSERT_FALSE(result.has_value()) << c.query;
    EXPECT_EQ(result.error().message, c.text) << c.query;
    // This check must pass before line_column is dereferenced just below.
    ASSERT_TRUE(result.error().line_column.has_value());
    EXPECT_EQ(result.error().line_column->first, c.line) << c.query;
    EXPECT_EQ(result.error().line_column->second, c.column) << c.query;
  }
}

INSTANTIATE_TEST_SUITE_P(Texts, SyntaxErrors, testing::ValuesIn(kErrorCases));

// One rule is named on its own, two are joined by "or", and three or more are separated by commas
// with ", or" before the last.
TEST(SyntaxErrors, ExpectedListWording) {
  EXPECT_EQ(expected_message({Rule::atom}), "expected atom");
  EXPECT_EQ(expected_message({Rule::node_labels, Rule::properties}),
            "expected node_labels or properties");
  EXPECT_EQ(expected_message({Rule::EOI, Rule::atom, Rule::keyword}),
            "expected EOI, atom, or keyword");
}

// A position on a line break shows the line's breaks as symbols (no grammar failure starts
// there, since skipping runs before every rule, so the text is formed directly).
TEST(SyntaxErrors, PositionOnALineBreakShowsTheBreaks) {
  EXPECT_EQ(syntax_error_text("ab\r\ncd", 2, "expected x"),
            " --> 1:3\n  |\n1 | ab\xe2\x90\x8d\xe2\x90\x8a\n  |   ^---\n  |\n  = expected x");
  // Position 1 is the b, so the line is shown without break symbols and the caret sits under
  // column 2.
  EXPECT_EQ(syntax_error_text("ab\r\ncd", 1, "expected x"),
            " --> 1:2\n  |\n1 | ab\n  |  ^---\n  |\n  = expected x");
  EXPECT_EQ(syntax_error_text("a\nb\n", 3, "expected x"),
            " --> 2:2\n  |\n2 | b\xe2\x90\x8a\n  |  ^---\n  |\n  = expected x");
}

// Maps a zero-based byte position to a one-based line and column.
TEST(SyntaxErrors, LineAndColumnCounting) {
  struct Case {
    const char* text;
    std::size_t position;
    std::size_t line, column;
  };
  const Case cases[] = {
      {"ab\ncd", 4, 2, 2},    {"ab\r\ncd", 5, 2, 2},   {"a\rb", 2, 1, 3},
      {"\xc3\xa9x", 2, 1, 2}, {"a\r\nb", 2, 1, 3},     {"", 0, 1, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(line_column(c.text, c.position), std::make_pair(c.line, c.column)) << c.text;
  }
}

// Nesting bound.

std::string repeat(std::string_view s, int n) {
  // Takes an int count; a count of zero or less gives an empty string.
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(NestingBound, DeepInputFailsLikeASyntaxError) {
  // Each query stacks 5000 openers, and several are never closed, so the nesting bound must be
  // reported rather than the missing closers.
  const std::string queries[] = {
      "RETURN " + repeat("(", 5000) + "1" + repeat(")", 5000),
      "RETURN " + repeat("[", 5000) + "1" + repeat("]", 5000),
      "RETURN " + repeat("CASE WHEN ", 5000),
      repeat("CALL { ", 5000),
      "FOREACH (x IN l | " + repeat("FOREACH (x IN l | ", 5000),
      "RETURN " + repeat("{a: ", 5000),
  };
  for (const std::string& q : queries) {
    for (bool memoize : {true, false}) {
      auto result = parse_pairs(q, EngineOptions{memoize});
      ASSERT_FALSE(result.has_value());
      const std::string& message = result.error().message;
      // The refusal sits where the "= expected ..." line normally goes, inside an ordinary
      // syntax-error text that still has a position.
      EXPECT_NE(message.find("= " + too_deep_message()), std::string::npos) << message;
      EXPECT_TRUE(result.error().line_column.has_value());
    }
  }
}

// Runs `query` through parse_pairs on a thread with a 512 KiB stack.
std::optional<ParseFailure> parse_on_small_stack(const std::string& query) {
  // The thread gets a pointer to the query and a slot for the failure. pthread_join below orders
  // the thread's write before the read on return.
  struct Job {
    const std::string* query;
    std::optional<ParseFailure> failure;
  } job{&query, std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 512 * 1024);
  pthread_t thread;
  // A lambda with no captures converts to the plain function pointer that pthread_create requires.
  auto body = [](void* arg) -> void* {
    auto* j = static_cast<Job*>(arg);
    auto result = parse_pairs(*j->query);
    // A successful parse leaves failure empty, so nullopt here means the query was accepted.
    if (!result) j->failure = result.error();
    return nullptr;
  };
  EXPECT_EQ(pthread_create(&thread, &attr, body, &job), 0);
  // Joining before returning keeps job alive for as long as the thread uses it.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  return job.failure;
}

// On a 512 KiB stack, 990 nested brackets must be refused with the nesting message rather than
// crash, while 20 levels must still parse there.
TEST(NestingBound, SmallThreadStackRefusesNestingItCannotHold) {
  std::optional<ParseFailure> failure =
      parse_on_small_stack("RETURN " + repeat("[", 990) + "1" + repeat("]", 990));
  ASSERT_TRUE(failure.has_value());
  EXPECT_NE(failure->message.find("= " + too_deep_message()), std::string::npos);
  EXPECT_FALSE(parse_on_small_stack("RETURN " + repeat("[", 20) + "1" + repeat("]", 20)));
}

TEST(NestingBound, NestingWellWithinTheBoundParses) {
  // 500 levels fit a default 8 MiB stack even with the larger frames of sanitizer builds.
  EXPECT_TRUE(accepts("RETURN " + repeat("(", 500) + "1" + repeat(")", 500)));
  EXPECT_TRUE(accepts("RETURN " + repeat("[", 500) + "1" + repeat("]", 500)));
#if !defined(__SANITIZE_ADDRESS__)
  // 990 parentheses are accepted and 1000 refused, so on a default stack the count bound lies
  // between those two.
  EXPECT_TRUE(accepts("RETURN " + repeat("(", 990) + "1" + repeat(")", 990)));
  EXPECT_FALSE(accepts("RETURN " + repeat("(", 1000) + "1" + repeat(")", 1000)));
#endif
}

// Engine equivalence.

// Inputs that make a plain engine re-parse the same text again and again.
std::string nested_list_comprehension(int depth) {
  // Depth 2 gives "RETURN [x IN [x IN [1] WHERE true] WHERE true]".
  std::string inner = "[1]";
  for (int i = 0; i < depth; ++i) inner = "[x IN " + inner + " WHERE true]";
  return "RETURN " + inner;
}
std::string nested_count(int depth) {
  // Depth 0 gives "MATCH (n) WHERE COUNT { MATCH (a) RETURN a } > 0 RETURN n"; each further level
  // wraps the inner query in another COUNT subquery.
  std::string inner = "MATCH (a) RETURN a";
  for (int i = 0; i < depth; ++i) inner = "MATCH (a) WHERE COUNT { " + inner + " } > 0 RETURN a";
  return "MATCH (n) WHERE COUNT { " + inner + " } > 0 RETURN n";
}
std::string nested_slices(int depth) {
  // Depth 2 gives "RETURN l[l[1 ..2] ..2]".
  std::string inner = "1";
  for (int i = 0; i < depth; ++i) inner = "l[" + inner + " ..2]";
  return "RETURN " + inner;
}
std::string nested_quantifiers(int depth) {
  // Depth 2 gives "RETURN all(x IN all(x IN l, 1), 1)".
  std::string inner = "l";
  for (int i = 0; i < depth; ++i) inner = "all(x IN " + inner + ", 1)";
  return "RETURN " + inner;
}
std::string nested_call_subqueries(int depth) {
  // Depth 1 gives "CALL { MATCH (n) RETURN n } RETURN n"; depth 0 is a bare MATCH.
  std::string inner = "MATCH (n) RETURN n";
  for (int i = 0; i < depth; ++i) inner = "CALL { " + inner + " } RETURN n";
  return inner;
}

// Runs both passes with both engines, and the default engine's building pass also without its
// shortcuts, and requires identical outcomes: the same pairs from every engine, and from the
// default engine with and without shortcuts the very same records.
void expect_engines_agree(const std::string& query) {
  // The default engine: remembered results, with shortcuts left at their default.
  auto fast = build_pairs(query, {.memoize = true});
  auto plain = build_pairs(query, {.memoize = false});
  // The same default engine with shortcuts turned off, so every rule is evaluated one by one.
  auto rule_by_rule = build_pairs(query, {.memoize = true, .shortcuts = false});
  // These checks must pass first, so that the trees or errors below are only read when all three
  // outcomes agree.
  ASSERT_EQ(fast.has_value(), plain.has_value()) << query;
  ASSERT_EQ(fast.has_value(), rule_by_rule.has_value()) << query;
  if (fast) {
    // The plain engine is compared by tree shape and spans only; the shortcut comparison below
    // requires identical records.
    EXPECT_EQ(tree_text(*fast), tree_text(*plain)) << query;
    EXPECT_TRUE(same_records(*fast, *rule_by_rule)) << query;
  } else {
    // A failed build must give an error equal to the plain engine's and the rule-by-rule engine's.
    EXPECT_EQ(fast.error(), plain.error()) << query;
    EXPECT_EQ(fast.error(), rule_by_rule.error()) << query;
  }
  auto tracked = locate_failure(query, {.memoize = true});
  auto tracked_plain = locate_failure(query, {.memoize = false});
  EXPECT_EQ(tracked, tracked_plain) << query;
  // The passes must agree with each other: the tracking pass finds a failure exactly when the
  // building pass fails.
  EXPECT_EQ(!tracked.has_value(), fast.has_value()) << query;
}

TEST(EngineEquivalence, RepeatedReparsingIsLinearAndExact) {
  using Maker = std::string (*)(int);
  for (Maker make : {&nested_list_comprehension, &nested_count, &nested_slices,
                     &nested_quantifiers, &nested_call_subqueries}) {
    // Small enough for the plain engine, whose cost doubles with each level.
    for (int depth : {1, 3, 8}) {
      // Each depth is also tried cut short and with a stray " )" appended, so failing inputs are
      // compared too. Depth 1 of the list comprehension loses "ue]" and ends in "WHERE tr".
      std::string q = make(depth);
      expect_engines_agree(q);
      expect_engines_agree(q.substr(0, q.size() - 3));
      expect_engines_agree(q + " )");
    }
    // Deep: only the default engine is run; it must not blow up.
    std::string deep = make(25);
    // Depth 25 is run only through the default engine; it must accept the text, and must locate a
    // failure once the last two characters are removed.
    EXPECT_TRUE(accepts(deep)) << deep;
    EXPECT_TRUE(locate_failure(deep.substr(0, deep.size() - 2)).has_value());
  }
}

// Unclosed openers: every level is tried as each alternative that starts with its opener
// (list literal, list and pattern comprehension, subscript and slice...), and each fails only
// at the end of the text, so the plain engine's work grows exponentially with the depth and
// the default engine must remember every level's failure, including its expected rules.
TEST(EngineEquivalence, UnclosedOpenersAreLinearAndExact) {
  const char* const kOpeners[] = {"[",        "[x IN ",         "[(a)--(b) WHERE ",
                                  "l[",       "l[1 ..",         "CASE WHEN ",
                                  "{k: [",    "all(x IN ",      "reduce(s = 0, x IN ",
                                  "f(1, [",   "(",              "COUNT { MATCH (n) WHERE ",
                                  "2 * 4[[I", "[(a)-[:T]->(b {k: "};
  // Every opener is checked bare, followed by a "*", and followed by "1 ]", at depths 1, 2 and 5.
  for (const char* opener : kOpeners) {
    for (int depth : {1, 2, 5}) {
      std::string q = "RETURN " + repeat(opener, depth);
      expect_engines_agree(q);
      expect_engines_agree(q + "*");
      expect_engines_agree(q + "1 ]");
    }
    // 200 unclosed openers then a "*". For "[" this is 208 bytes, so the failure must be at
    // position 207 or later, and it must not be flagged as too deep.
    std::string deep = "RETURN " + repeat(opener, 200) + "*";
    EXPECT_FALSE(accepts(deep)) << deep;
    auto failure = locate_failure(deep);
    ASSERT_TRUE(failure.has_value()) << deep;
    EXPECT_FALSE(failure->too_deep) << deep;
    EXPECT_GE(failure->position, deep.size() - 1) << deep;
  }
}

// The plain engine, which comparisons use as the reference, can be bounded: it gives up (not a
// nesting failure) once it has evaluated work_limit rules. The default engine and parse_pairs
// ignore the bound.
TEST(EngineEquivalence, WorkLimitStopsOnlyThePlainEngine) {
  // Twelve unclosed "[x IN " openers, enough that the plain engine exceeds 1000 evaluated rules.
  const std::string nested = "RETURN " + repeat("[x IN ", 12) + "*";
  const std::string valid = "MATCH (n:Person) RETURN n.name";
  const EngineOptions bounded{.memoize = false, .work_limit = 1000};
  // A limit of 1 with remembered results, which must have no effect.
  const EngineOptions fast_bounded{.memoize = true, .work_limit = 1};

  auto built = build_pairs(nested, bounded);
  ASSERT_FALSE(built.has_value());
  // Reaching the limit is reported as giving up, which is kept separate from the nesting flag.
  EXPECT_TRUE(built.error().gave_up);
  EXPECT_FALSE(built.error().too_deep);
  auto located = locate_failure(nested, bounded);
  ASSERT_TRUE(located.has_value());
  EXPECT_TRUE(located->gave_up);
  EXPECT_FALSE(located->too_deep);

  auto unbounded = locate_failure(nested, EngineOptions{.memoize = false});
  ASSERT_TRUE(unbounded.has_value());
  EXPECT_FALSE(unbounded->gave_up);
  // With remembered results, the limit of 1 is ignored: the outcome equals the unbounded plain
  // engine's.
  EXPECT_EQ(locate_failure(nested, fast_bounded), unbounded);
  EXPECT_TRUE(build_pairs(valid, fast_bounded).has_value());
  // A million rules is ample for this short query, so the plain engine finishes it. EXPECT_TRUE
  // uses the result's bool conversion.
  EXPECT_TRUE(build_pairs(valid, EngineOptions{.memoize = false, .work_limit = 1'000'000}));

  auto parsed = parse_pairs(nested, bounded);
  ASSERT_FALSE(parsed.has_value());
  // parse_pairs ignores work_limit, so the bounded call gives the same message as the default one.
  EXPECT_EQ(parsed.error().message, parse_pairs(nested).error().message);
}

// The text of a file in the source tree, found from this file's path.
std::string source_file(std::string_view relative) {
  std::string path = __FILE__;
  // Cuts this file's own relative path off the end of __FILE__, leaving the source root as a
  // prefix; this relies on __FILE__ ending in that exact path.
  path.resize(path.size() - std::string_view("tests/cpp/parser_test.cpp").size());
  // Binary mode keeps every byte as stored, carriage returns included. A file that fails to open
  // yields an empty string, which the caller asserts against.
  std::ifstream in(path + std::string(relative), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Fuzzer finds, mostly nested unclosed `[`, on which the remembering tracking pass once grew
// exponentially in time and memory (67 bytes needed 4 GB, 406 bytes more than 16 GB). The plain
// engine cannot finish them either, so it checks their prefixes; the full texts' outcomes are
// fixed here.
TEST(EngineEquivalence, FuzzedBracketSoups) {
  struct Case {
    const char* file;
    std::size_t position;
    std::vector<Rule> expected;
    // The fields are the whole file's failure position, its expected rules, and the longest prefix
    // the plain engine is run on.
    std::size_t plain_prefix;  // longest prefix the plain engine handles quickly
  };
  const Case cases[] = {
      {"fuzz/regressions/parse/tracking-pass-exponential", 67, {Rule::not_expr}, 30},
      {"fuzz/regressions/parse/tracking-pass-memory-blowup", 339,
       {Rule::pattern_element, Rule::not_expr, Rule::variable}, 150},
      {"fuzz/regressions/validate/tracking-pass-slow", 1359,
       {Rule::or_kw, Rule::xor_kw, Rule::and_kw, Rule::comparison_op, Rule::postfix_op}, 450},
  };
  for (const Case& c : cases) {
    const std::string q = source_file(c.file);
    ASSERT_FALSE(q.empty()) << c.file;
    auto built = build_pairs(q);
    ASSERT_FALSE(built.has_value()) << c.file;
    auto failure = locate_failure(q);
    ASSERT_TRUE(failure.has_value()) << c.file;
    // The located failure must match exactly: the position, the expected rules in order, and the
    // third field false.
    EXPECT_EQ(*failure, (GrammarFailure{c.position, c.expected, false})) << c.file;
    // The building pass's frames are larger; with a sanitizer's even larger frames it may
    // refuse these texts' nesting (hundreds of levels) as too deep for the stack.
    if (!built.error().too_deep) {
      // Only checked when building failed for a reason other than depth; the full error text must
      // then carry the same expected list.
      auto parsed = parse_pairs(q);
      ASSERT_FALSE(parsed.has_value());
      EXPECT_NE(parsed.error().message.find("= " + expected_message(c.expected)),
                std::string::npos);
    }
    // Prefixes of 10, 20 and so on, up to plain_prefix bytes, which the plain engine can still
    // finish.
    for (std::size_t n = 10; n <= c.plain_prefix; n += 10) expect_engines_agree(q.substr(0, n));
  }
}

// A small deterministic generator for mutations.
struct Rng {
  // A fixed seed gives a fixed sequence, so any failure can be reproduced.
  std::uint64_t state;
  std::uint32_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    // Three shift-and-xor steps on the 64-bit state; the result keeps 32 bits taken from above the
    // lowest 11.
    return static_cast<std::uint32_t>(state >> 11);
  }
  // Maps into [0, n) by modulo, and gives 0 when n is 0 so an empty range never divides by zero.
  std::size_t below(std::size_t n) { return n == 0 ? 0 : next() % n; }
};

std::string mutate(const std::string& query, Rng& rng) {
  static const char* const kPieces[] = {
      "(", ")", "[", "]", "{", "}", "<", ">", "-", "--", ":", "|", ",", ".", "..", "*", "'",
      "\"", "`", " ", "\n", "/*", "*/", "//", "$", "=", "+=", "0", "1.", "x", " WHERE ",
      " IN ", " RETURN ", " MATCH ", " WITH ", " AS ", " CASE ", " END ", " COUNT {", "NOT ",
      " IS NULL", "\t", "\r\n"};
  std::string out = query;
  // One to three edits, each applied to the text the earlier edits left, with its position drawn
  // from the current size.
  int edits = 1 + static_cast<int>(rng.below(3));
  for (int e = 0; e < edits; ++e) {
    // A position equal to the size appends on insert. The erase and overwrite edits skip it, and
    // resize leaves the text unchanged.
    std::size_t at = rng.below(out.size() + 1);
    switch (rng.below(4)) {
      case 0: out.insert(at, kPieces[rng.below(std::size(kPieces))]); break;
      // Removes one to three bytes; std::string::erase clips the count at the end of the text.
      case 1: if (at < out.size()) out.erase(at, 1 + rng.below(3)); break;
      case 2: out.resize(at); break;
      default:
        // Overwrites one byte with the first character of a random piece.
        if (at < out.size()) out[at] = kPieces[rng.below(std::size(kPieces))][0];
        break;
    }
  }
  return out;
}

// Seeds covering most clause kinds and expression forms, each mutated 300 times below.
const char* const kSeedQueries[] = {
    "MATCH (n:Person {name: 'A'})-[r:KNOWS*1..3]->(m) WHERE n.age > 18 AND m.x IS NOT NULL "
    "RETURN n.name AS name, count(DISTINCT m) ORDER BY name DESC SKIP 1 LIMIT 10",
    "MATCH (a) WITH a, [x IN a.list WHERE x > 1 | x * 2] AS l UNWIND l AS y RETURN y",
    "CALL db.labels() YIELD label RETURN label UNION ALL RETURN 'x' AS label",
    "MERGE (n:T {id: $id}) ON CREATE SET n.c = timestamp() ON MATCH SET n += {a: 1}, n:Seen",
    "MATCH (n) OPTIONAL MATCH (n)<-[:A|:B]-(m) DETACH DELETE n, m",
    "FOREACH (x IN range(0, 3) | CREATE (:N {v: x}) SET x.y = 1)",
    "RETURN CASE WHEN a THEN reduce(s = 0, v IN l | s + v) ELSE [(a)-->(b) | b.name][0] END",
    "MATCH p = shortestPath((a)-[*]-(b)) WHERE EXISTS { (a)--() } RETURN COUNT { MATCH (q) "
    "RETURN q }",
    "RETURN all(x IN l WHERE x % 2 = 0), l[1 ..2], l[..3][0].k, -2 ^ -1, a STARTS WITH 'b'",
    "WITH 1 AS x CALL { WITH x RETURN x AS y } RETURN x, y // trailing",
    "/* lead */ MATCH (n) REMOVE n:Old, n.prop RETURN n;",
};

TEST(EngineEquivalence, MutatedQueriesGiveIdenticalResults) {
  // One generator is shared by all the seeds, so each mutation depends on every draw made before
  // it.
  Rng rng{0x9E3779B97F4A7C15ULL};
  for (const char* seed : kSeedQueries) {
    expect_engines_agree(seed);
    for (int i = 0; i < 300; ++i) expect_engines_agree(mutate(seed, rng));
  }
  // Arbitrary bytes, NUL and non-UTF-8 included.
  for (int i = 0; i < 300; ++i) {
    // Lengths 0 to 47, each byte drawn from all 256 values.
    std::string junk(rng.below(48), '\0');
    for (char& c : junk) c = static_cast<char>(rng.below(256));
    expect_engines_agree(junk);
    // The "RETURN " prefix makes the random bytes reach the expression rules as well as the
    // statement start.
    expect_engines_agree("RETURN " + junk);
  }
}

// Random expressions over every level of the chain (operators of each precedence, NOT and minus
// prefixes, postfix operators, skipped text in every gap, operands that fail after an operator),
// where the building pass's shortcut through the chain must leave the records rule-by-rule
// evaluation leaves.
TEST(EngineEquivalence, ExpressionChainShapes) {
  static const char* const kOperands[] = {
      "a", "a.b", "a.b.c", "f(x)", "[1, 2]", "(a + b)", "1", "1.5", "'s'", "$p", "a[0]",
      "a[1 ..2]", "a IS NULL", "a IS NOT NULL", "count(*)", "{k: 1}", "[x IN l | x]",
      "CASE WHEN a THEN b END", "a.b[0].c", "a.b /*x*/", "NOTa", "ORb", "-1", "",
      ")", "AND", "-", "NOT", "[", "a.", "(a", "a IS", "x IN"};
  // Repeated entries weight the picks: three of the ten prefixes are empty, and three of the ten
  // gaps are a single space.
  static const char* const kPrefixes[] = {"", "", "", "-", "- ", "NOT ", "NOT NOT ", "not ",
                                          "-/*c*/", "NOT -"};
  static const char* const kOperators[] = {
      "OR", "XOR", "AND", "=", "<>", "<=", ">=", "<", ">", "=~", "IN", "STARTS WITH",
      "ENDS  WITH", "CONTAINS", "+", "-", "*", "/", "%", "^", "!=", "==", "ORDER", "AS",
      "IS", "..", "or", "Xor"};
  static const char* const kGaps[] = {"", " ", " ", " ", "  ", "\n", " /* c */ ", "// c\n",
                                      "\t", "/*c*/"};
  static const char* const kEndings[] = {"", " ", " AS x", ", 1", " /* c */", " ORDER BY a",
                                         ")", " //", "]", " WHERE"};
  Rng rng{0xC0FFEE};
  // Copies the chosen element into a std::string; std::size gives the length of the array passed
  // in.
  auto pick = [&rng](const auto& options) { return std::string(options[rng.below(std::size(options))]); };
  for (int i = 0; i < 6000; ++i) {
    std::string expr = pick(kPrefixes) + pick(kOperands);
    // Zero to four further operator-and-operand steps follow the first operand.
    const std::size_t more = rng.below(5);
    for (std::size_t k = 0; k < more; ++k) {
      expr += pick(kGaps) + pick(kOperators) + pick(kGaps) + pick(kPrefixes) + pick(kOperands);
    }
    expr += pick(kGaps);
    expect_engines_agree("RETURN " + expr + pick(kEndings));
    // The same expression is also placed inside a WHERE clause and inside a list literal.
    expect_engines_agree("MATCH (n) WHERE " + expr + " RETURN [" + expr + "]");
  }
}

// The shared corpora, where tests/support/corpora.py says they are (given by CMake).
std::string corpora_dir() { return QW_CORPORA_DIR; }

// The real-world corpora, when present: every text parses without a crash, and both engines
// agree on it and on a mutation of it.
TEST(EngineEquivalence, CorpusQueries) {
  const std::string corpora = corpora_dir();
  // Both files are needed; if either is missing, the whole test is skipped.
  std::ifstream in(corpora + "/text2cypher_sample.json");
  std::ifstream in2(corpora + "/opencypher_tck_queries.json");
  if (!in || !in2) GTEST_SKIP() << "corpora not available";
  std::stringstream text;
  text << in.rdbuf() << in2.rdbuf();
  const std::string all = text.str();
  Rng rng{12345};
  std::size_t count = 0;
  // Scans the concatenated text for each key and reads the JSON string value that follows it.
  for (const char* key : {"\"cypher\": \"", "\"query\": \""}) {
    std::size_t at = 0;
    std::string_view k(key);
    while ((at = all.find(k, at)) != std::string::npos) {
      at += k.size();
      std::string q;
      // Reading stops at the first unescaped quote or at the end of the data.
      while (at < all.size() && all[at] != '"') {
        char c = all[at++];
        if (c == '\\' && at < all.size()) {
          char e = all[at++];
          q += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e;
        } else {
          q += c;
        }
      }
      expect_engines_agree(q);
      expect_engines_agree(mutate(q, rng));
      ++count;
    }
  }
  // The total across both keys and both files must exceed 1000 queries.
  EXPECT_GT(count, 1000U);
}

// Keywords.

TEST(Keywords, ReservedWordsFollowTheKeywordTest) {
  for (const char* word : {"match", "MATCH", "Return", "foreach", "for", "null", "count"}) {
    EXPECT_TRUE(is_reserved_word(word)) << word;
    // Reserved words, in any case, cannot name a node.
    EXPECT_FALSE(accepts(std::string("MATCH (") + word + ") RETURN 1")) << word;
  }
  for (const char* word : {"order", "asc", "ascending", "descending", "ends", "matches", "x"}) {
    EXPECT_FALSE(is_reserved_word(word)) << word;
    // Words that are not reserved are accepted as node variables.
    EXPECT_TRUE(accepts(std::string("MATCH (") + word + ") RETURN 1")) << word;
  }
  EXPECT_FALSE(is_plain_identifier("a b"));
  EXPECT_FALSE(is_plain_identifier("1a"));
  EXPECT_FALSE(is_plain_identifier("where"));
  EXPECT_TRUE(is_plain_identifier("_a1"));
}

// The keyword test as defined: the first listed word the text starts with, if a non-word
// character or the end follows it.
std::size_t keyword_length_by_definition(std::string_view text) {
  // Words are tried in kKeywords order, and each is compared case-insensitively as a prefix of the
  // text.
  for (std::string_view word : kKeywords) {
    if (text.size() < word.size()) continue;
    bool match = true;
    for (std::size_t i = 0; i < word.size() && match; ++i) {
      match = detail::ascii_lower(text[i]) == detail::ascii_lower(word[i]);
    }
    if (!match) continue;
    // The first word whose prefix matches settles the result: its length if the end or a non-word
    // byte follows, otherwise 0, without trying any later word.
    return text.size() == word.size() || !detail::is_word_byte(text[word.size()]) ? word.size()
                                                                                  : 0;
  }
  return 0;
}

TEST(Keywords, KeywordTestFollowsItsDefinition) {
  std::vector<std::string> texts;
  // The tails give an end, a space, word bytes of several kinds, and a bracket after each keyword
  // prefix.
  const char* const kTails[] = {"", " ", "a", "S", "1", "_", "(", "ending", "ENDING", "x9"};
  for (std::string_view word : kKeywords) {
    std::string lower(word);
    for (char& c : lower) c = detail::ascii_lower(c);
    std::string mixed(word);
    // Lowercases the even positions and leaves the odd ones as in the word, so "MATCH" becomes
    // "mAtCh".
    for (std::size_t i = 0; i < mixed.size(); i += 2) mixed[i] = lower[i];
    for (const std::string& w : {std::string(word), lower, mixed}) {
      // Every non-empty prefix of each spelling is combined with every tail.
      for (std::size_t n = 1; n <= w.size(); ++n) {
        for (const char* tail : kTails) texts.push_back(w.substr(0, n) + tail);
      }
    }
  }
  Rng rng{77};
  for (int i = 0; i < 20000; ++i) {
    std::string t(rng.below(12), ' ');
    // 20000 random strings of up to eleven bytes from a 29-character alphabet, so word-like and
    // keyword-like fragments appear often.
    for (char& c : t) c = "aAeEiInNoOrRsStTdDcCwWlLhH_1 "[rng.below(29)];
    texts.push_back(t);
  }
  for (const std::string& t : texts) {
    // The keyword scanner must give the same length as the definition for every text.
    EXPECT_EQ(keyword_length_at(t), keyword_length_by_definition(t)) << t;
  }
}

}  // namespace
}  // namespace querywarden
