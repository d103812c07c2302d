// The Cypher 5 dialect of the grammar: accepted and rejected texts per construct, keywords used
// as names, the roles of name tokens, syntax-error texts, administration commands, the nesting
// bound, agreement of the engines and passes, and the corpora the core dialect accepts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parser/grammar.hpp"
#include "parser/grammar_testing.hpp"
#include "parser/pair_tree.hpp"

namespace querywarden {
namespace {

// Every helper and test below parses with this dialect, so changing it moves all the tables and
// expected texts to a different grammar at once.
constexpr Dialect kC5 = Dialect::Cypher5;

// True only when the grammar alone builds pairs for the whole text; administration commands count
// as accepted here, since the command check happens in parse_pairs and not in build_pairs.
bool accepts(std::string_view query) { return build_pairs(query, kC5).has_value(); }

// Writes a pair as its rule name and byte span, then its children in parentheses, each followed by
// a space, so a leaf reads like "c5_variable[6,7]". Two trees give the same text only when rules,
// spans and nesting all match, which is what the engine comparison relies on.
void write_tree(Pair pair, std::string& out) {
  // The span comes right after the name without a separator, so rule names alone never make two
  // different trees print alike.
  out += rule_name(pair.rule());
  out += '[' + std::to_string(pair.begin()) + ',' + std::to_string(pair.end()) + ']';
  // Leaves stop here, so an empty "()" never appears and a leaf cannot be mistaken for a pair with
  // no children.
  if (pair.child_count() == 0) return;
  out += '(';
  for (Pair child : pair.children()) {
    write_tree(child, out);
    out += ' ';
  }
  out += ')';
}
// Joins all top-level pairs in order, so a text with two statements compares both and not just the
// first.
std::string tree_text(const PairTree& tree) {
  std::string out;
  for (std::size_t i = 0; i < tree.top_level_count(); ++i) write_tree(tree.top_level(i), out);
  return out;
}

// Walks the tree in pre-order and records each pair whose rule is in the list, with its source
// text. Because the walk continues below a match, nested pairs of a listed rule are also
// collected, and the result follows source order. For example, "count(n.name)" gives the function
// name, then the variable, then the property key.
void collect_pairs(Pair pair, const std::vector<Rule>& rules,
                   std::vector<std::pair<Rule, std::string>>& out) {
  for (Rule r : rules) {
    // A rule listed twice would record the pair twice, so each rule should appear in the list only
    // once.
    if (pair.rule() == r) out.emplace_back(r, std::string(pair.text()));
  }
  for (Pair child : pair.children()) collect_pairs(child, rules, out);
}

// A count of zero or less gives an empty string, because the loop body never runs.
std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// One table row: the query text and whether Cypher 5 must accept it.
struct AcceptCase {
  const char* query;
  bool accepted;
};
// GoogleTest calls this overload to show a parameter in test names and failure messages, so a
// failing row prints its query and the expected verdict instead of raw bytes.
void PrintTo(const AcceptCase& c, std::ostream* out) {
  *out << testing::PrintToString(c.query) << (c.accepted ? " accepted" : " rejected");
}

// Clause-level rows. They show that a single trailing semicolon is allowed but an empty statement
// between two semicolons is not, that the empty text is rejected, and that the order of clauses is
// not checked by the grammar.
const AcceptCase kClauseCases[] = {
    {"MATCH (n) RETURN n", true},
    {"MATCH (n) RETURN n; MATCH (m) RETURN m;", true},
    {"MATCH (n) RETURN n;;", false},
    {"EXPLAIN MATCH (n) RETURN n", true},
    {"PROFILE MATCH (n) RETURN n", true},
    {"CYPHER 5 runtime=slotted MATCH (n) RETURN n", true},
    {"USE neo4j MATCH (n) RETURN n", true},
    {"USE graph.byName('x') MATCH (n) RETURN n", true},
    {"MATCH (n) SET n.x = 1 FINISH", true},
    {"LOAD CSV WITH HEADERS FROM 'file:///a.csv' AS row FIELDTERMINATOR ';' RETURN row", true},
    {"LOAD CSV FROM $url row RETURN row", false},
    {"FOREACH (x IN [1, 2] | CREATE (:N {v: x}) SET x.y = 1)", true},
    {"FOREACH (x IN [1, 2] | )", false},
    {"MATCH (n) OPTIONAL CALL (n) { MATCH (n)-->(m) RETURN m } RETURN m", true},
    {"MATCH (n) CALL (*) { RETURN 1 AS one } RETURN one", true},
    {"CALL () { RETURN 1 AS one } RETURN one", true},
    {"CALL { CREATE (n) } IN 3 CONCURRENT TRANSACTIONS OF 10 ROWS ON ERROR CONTINUE "
     "REPORT STATUS AS s",
     true},
    {"CALL { CREATE (n) } IN CONCURRENT TRANSACTIONS", true},
    {"CALL { CREATE (n) } IN TRANSACTIONS OF ROWS", false},
    {"CALL db.labels() YIELD label WHERE label STARTS WITH 'A' RETURN label", true},
    {"CALL db.labels YIELD label AS l RETURN l", true},
    {"OPTIONAL CALL db.labels() YIELD *", true},
    {"CALL db.labels() YIELD * WHERE true", false},
    {"MATCH (a) RETURN a UNION DISTINCT MATCH (b) RETURN b AS a", true},
    {"MATCH (n) ORDER BY n.x SKIP 1 LIMIT 2 RETURN n", true},
    {"MATCH (n) OFFSET 3 RETURN n", true},
    {"MATCH (n) RETURN n GROUP BY n", false},
    {"MATCH (n) SET n.x = 1, n += {a: 1}, n = {b: 2}, n:L, n:$(x), n IS M, n[$k] = 1", true},
    {"MATCH (n) SET n.x RETURN n", false},
    {"MATCH (n) REMOVE n.x, n:L, n IS M, n[$k]", true},
    {"MATCH (n) NODETACH DELETE n", true},
    {"MERGE (n:L {k: 1}) ON CREATE SET n.c = 1 ON MATCH SET n.m = 2", true},
    {"MATCH (n), (m) USING INDEX n:L(x) USING JOIN ON n USING SCAN m:L RETURN n", true},
    {"MATCH (n) USING TEXT INDEX SEEK n:L(a, b) RETURN n", true},
    {"MATCH REPEATABLE ELEMENTS (n)-->(m) RETURN n", true},
    {"MATCH DIFFERENT RELATIONSHIP BINDINGS (n)-->(m) RETURN n", true},
    {"INSERT (n:A&B {x: 1})-[:R]->(m)", true},
    {"WITH DISTINCT a AS b ORDER BY b DESCENDING WHERE b > 1 RETURN *, b", true},
    // Clauses in any order are syntax; which orders are meaningful is checked later.
    {"RETURN 1 AS x MATCH (n) RETURN n", true},
    {"SELECT * FROM t", false},
    {"", false},
};

// Pattern rows covering label expressions, quantifiers, path selectors, variable-length
// relationships and arrow forms. The encoded dash and less-than characters check that the Unicode
// arrow variants are read like their ASCII forms.
const AcceptCase kPatternCases[] = {
    {"MATCH (n:A|B&!C) RETURN n", true},
    {"MATCH (n:(A|B)&%) RETURN n", true},
    {"MATCH (n:A:B) RETURN n", true},
    {"MATCH (n IS A|B) RETURN n", true},
    {"MATCH (n:A|) RETURN n", false},
    {"MATCH (n:A||B) RETURN n", false},
    {"MATCH ()-[r:A|:B]->() RETURN r", true},
    {"MATCH ()-[r IS A]->() RETURN r", true},
    {"MATCH (n WHERE n.x > 1)-[r:R WHERE r.y = 2]->(m) RETURN n", true},
    {"MATCH (n:$(x))-[:$any(['A', 'B'])]->() RETURN n", true},
    {"MATCH p = ((a)-[:R]->(b) WHERE a.x < b.x){1,3} RETURN p", true},
    {"MATCH p = (a)(()-[:R]->()){2,}(b) RETURN p", true},
    {"MATCH (a)-[:R]->+(b), (c)-[:S]-*(d), (e)-->{,4}(f) RETURN a", true},
    {"MATCH (a)-[:R]->{1,2,3}(b) RETURN a", false},
    {"MATCH p = SHORTEST 1 (a)-[:R]-+(b) RETURN p", true},
    {"MATCH p = ANY (a)-[:R]-+(b) RETURN p", true},
    {"MATCH p = ALL SHORTEST PATHS (a)-[:R]-+(b) RETURN p", true},
    {"MATCH p = SHORTEST 2 GROUPS (a)-[:R]-+(b) RETURN p", true},
    {"MATCH p = ANY 3 PATHS (a)-[:R]-+(b) RETURN p", true},
    {"MATCH (a)-[*..3]->(b), (a)-[*2]->(c), (a)-[*]->(d), (a)-[*1..]->(e) RETURN b", true},
    {"MATCH (n)-[:R*1..2..3]->() RETURN n", false},
    {"MATCH (n)-[:R*-2]->() RETURN n", false},
    {"MATCH p = shortestPath((a)-[*]-(b)), q = allShortestPaths((a)-[*]-(b)) RETURN p", true},
    {"MATCH (a)<--(b)-->(c)--(d)<-->(e) RETURN a", true},
    {"MATCH (a)\xE2\x80\x90\xE2\x80\x90(b)\xEF\xBC\x9C--(c) RETURN a", true},  // U+2010, U+FF1C
    {"MATCH (a)-(b) RETURN a", false},
    {"MATCH (a)->(b) RETURN a", false},
    {"MATCH n RETURN n", false},
    {"MATCH (n $props) RETURN n", true},
};

// Expression rows. Some pairs show where the grammar draws its lines: NOT NOT is accepted but
// three unary minuses are not; a chained IN is rejected; != and NOT IN are refused, and the error
// table gives them hints.
const AcceptCase kExpressionCases[] = {
    {"MATCH (n) WHERE n:A|B AND n IS C RETURN n", true},
    {"MATCH (n) WHERE (n)-[:R]->() AND NOT (n)-->(:M) RETURN n", true},
    {"MATCH (n) RETURN COUNT { (n)-->() }, COUNT { MATCH (n)-->(m) RETURN m } AS c", true},
    {"MATCH (n) WHERE EXISTS { (n)-->() WHERE n.x > 1 } OR EXISTS { MATCH (n)-->() } "
     "RETURN n",
     true},
    {"MATCH (n) RETURN COLLECT { MATCH (n)-->(m) RETURN m.name } AS names", true},
    {"MATCH (n) RETURN COLLECT { (n)-->(m) } AS names", false},
    {"RETURN 1 IS :: INTEGER, 1 IS NOT :: INTEGER NOT NULL, 1 :: INTEGER, x IS TYPED "
     "LIST<INTEGER | STRING>",
     true},
    {"RETURN x IS :: ANY<INTEGER | FLOAT>, x :: LOCAL DATETIME, x :: TIME WITH TIME ZONE, "
     "x :: INTEGER LIST NOT NULL",
     true},
    {"RETURN x IS :: TIME", false},
    {"RETURN 'a' IS NORMALIZED, 'a' IS NOT NFKC NORMALIZED, normalize('a', NFD)", true},
    {"RETURN trim(BOTH 'x' FROM 'xax'), trim(LEADING FROM ' a'), trim(' a ')", true},
    {"RETURN 'a' STARTS WITH 'b', 'a' ENDS WITH 'b', 'a' CONTAINS 'b', 'a' =~ 'b', 1 IN [1]",
     true},
    {"RETURN 1 IN [1] IN [true]", false},
    {"MATCH (n) WHERE n.x NOT IN [1] RETURN n", false},
    {"RETURN [1, 2, 3][1..2], [1][..2], [1][1..], [1][0]", true},
    {"RETURN 1e3, .5, 0x1F, 0o17, 1_000, INF, NAN, Infinity, -1.5e-3, 1E+2", true},
    {"RETURN 123abc", false},
    {"RETURN 1__000", false},
    {"RETURN 0x", false},
    {"RETURN 1.", false},
    {"RETURN 'a\\'b', \"a\\\"b\", 'a\\\\b', '\\u0041'", true},
    {"RETURN `a``b`, $p, $0, $`x y`", true},
    {"RETURN \xC3\xA4, \xE5\x90\x8D\xE5\x89\x8D", true},  // Unicode identifiers
    {"RETURN n {.name, .*, k: v, x}", true},
    {"RETURN n {1}", false},
    {"RETURN CASE WHEN a THEN 1 ELSE 2 END, CASE a WHEN 1, 2 THEN 'x' WHEN > 3 THEN 'y' "
     "WHEN IS NULL THEN 'z' ELSE 'w' END",
     true},
    {"RETURN CASE END", false},
    {"RETURN [x IN range(1, 10) WHERE x % 2 = 0 | x * 2], [x IN l], [(a)-->(b) WHERE b.x | b], "
     "[p = (a)-->(b) | p]",
     true},
    {"RETURN [x IN]", false},
    {"RETURN reduce(acc = 0, x IN [1, 2] | acc + x)", true},
    {"RETURN all(x IN l WHERE x > 1), any(x IN l), none(x IN l WHERE x), single(x IN l WHERE x)",
     true},
    {"RETURN count(DISTINCT x), collect(ALL x), a.b.c(1), exists(n.prop)", true},
    {"RETURN 2 ^ 3 ^ 2, -2, +2, 5 % 2, 'a' || 'b', 1 = 2 = 3, 1 < 2 <> 3", true},
    {"RETURN - - - 1", false},
    {"RETURN NOT NOT true, a XOR b OR c AND d", true},
    {"RETURN 1 != 2", false},
    {"RETURN {a: 1, `b c`: 2, end: 3}", true},
    {"RETURN {a 1}", false},
    {"RETURN (1 + 2) * 3, (n:A), (n.x)", true},
    {"RETURN /* comment */ 1 // comment", true},
    {"RETURN 1 /* unclosed", false},
};

// Keywords are names wherever a name can stand; each keyword-led form is still read as such.
const AcceptCase kKeywordNameCases[] = {
    {"RETURN count", true},
    {"MATCH (n)-[:CONTAINS]->(m) RETURN m AS count", true},
    {"MATCH (f) RETURN f.end, f.count, f.match, f.null", true},
    {"MATCH (match) RETURN match", true},
    {"MATCH (all), (any), (shortest) RETURN all, any, shortest", true},
    {"MATCH (n:MATCH)-[:WHERE]->(:RETURN) RETURN n", true},
    {"MATCH (where WHERE where.x = 1) RETURN where", true},
    {"MATCH (IS IS IS) RETURN 1", true},
    {"WITH 1 AS limit RETURN limit LIMIT limit", true},
    {"WITH [1] AS order RETURN order ORDER BY order", true},
    {"RETURN DISTINCT distinct", true},
    {"RETURN trim(both), trim(BOTH FROM x)", true},
    {"WITH 1 AS not RETURN not, NOT not, not = 1, NOT NOT not", true},
    {"RETURN 1 AS `return`", true},
};

// A parameterised fixture that runs every accept row from all four tables.
class Cypher5Acceptance : public testing::TestWithParam<AcceptCase> {};

// Each row is checked by both passes. The pair builder must give the expected verdict, and
// locate_failure must report no failure exactly when the text is accepted.
TEST_P(Cypher5Acceptance, AcceptsExactlyTheLanguage) {
  const AcceptCase& c = GetParam();
  EXPECT_EQ(accepts(c.query), c.accepted) << c.query;
  // The failure-tracking pass must agree.
  EXPECT_EQ(!locate_failure(c.query, kC5).has_value(), c.accepted) << c.query;
}

// The first name becomes the prefix of each test instance, so a failure shows which table it came
// from.
INSTANTIATE_TEST_SUITE_P(Clauses, Cypher5Acceptance, testing::ValuesIn(kClauseCases));
INSTANTIATE_TEST_SUITE_P(Patterns, Cypher5Acceptance, testing::ValuesIn(kPatternCases));
INSTANTIATE_TEST_SUITE_P(Expressions, Cypher5Acceptance, testing::ValuesIn(kExpressionCases));
INSTANTIATE_TEST_SUITE_P(KeywordsAsNames, Cypher5Acceptance, testing::ValuesIn(kKeywordNameCases));

// Uses parse_pairs, which adds the command and range checks on top of the grammar. On failure it
// records a non-fatal expectation failure with the error message and returns an empty tree.
PairTree must_parse(std::string_view query) {
  auto result = parse_pairs(query, kC5);
  EXPECT_TRUE(result.has_value()) << query << "\n" << (result ? "" : result.error().message);
  return result ? std::move(*result) : PairTree();
}

// The role of each name token, as the pairs a later stage collects them from.
TEST(Cypher5Pairs, NameTokensCarryTheirRole) {
  // Only pairs of these rules are collected. Names held by any other rule, such as the YIELD field
  // "label" before its alias, do not show up in the expected lists.
  const std::vector<Rule> roles = {
      Rule::c5_variable,          Rule::c5_label_name,       Rule::c5_rel_type_name,
      Rule::c5_label_or_type_name, Rule::c5_property_key_name, Rule::c5_function_name,
      Rule::c5_procedure_name,    Rule::c5_parameter};
  // A query and the exact names, with their roles, that the pre-order walk must find.
  struct Case {
    const char* query;
    std::vector<std::pair<Rule, std::string>> names;
  };
  // These cases show that backticks stay in a quoted label, that a parameter keeps its dollar
  // sign, and that a dotted procedure name is a single pair. A label tested in WHERE is recorded
  // as label_or_type_name, because there the grammar cannot tell a label from a type. "count" used
  // as a bare word is a variable, while count(*) gives no function name at all.
  const Case cases[] = {
      {"MATCH (n:Person|`Big Co`)-[r:KNOWS]->(m {age: $min}) WHERE m:Admin RETURN count(n.name)",
       {{Rule::c5_variable, "n"},
        {Rule::c5_label_name, "Person"},
        {Rule::c5_label_name, "`Big Co`"},
        {Rule::c5_variable, "r"},
        {Rule::c5_rel_type_name, "KNOWS"},
        {Rule::c5_variable, "m"},
        {Rule::c5_property_key_name, "age"},
        {Rule::c5_parameter, "$min"},
        {Rule::c5_variable, "m"},
        {Rule::c5_label_or_type_name, "Admin"},
        {Rule::c5_function_name, "count"},
        {Rule::c5_variable, "n"},
        {Rule::c5_property_key_name, "name"}}},
      {"CALL db.labels() YIELD label AS l SET x IS Tag RETURN p {.end, k: 1}",
       {{Rule::c5_procedure_name, "db.labels"},
        {Rule::c5_variable, "l"},
        {Rule::c5_variable, "x"},
        {Rule::c5_label_name, "Tag"},
        {Rule::c5_variable, "p"},
        {Rule::c5_property_key_name, "end"},
        {Rule::c5_property_key_name, "k"}}},
      // Keywords read as names, and keyword-led forms read as such.
      {"RETURN count, count(*), a.end", {{Rule::c5_variable, "count"}, {Rule::c5_variable, "a"},
                                          {Rule::c5_property_key_name, "end"}}},
  };
  // Only the first top-level pair is searched, so every case here must be a single statement.
  for (const Case& c : cases) {
    PairTree tree = must_parse(c.query);
    std::vector<std::pair<Rule, std::string>> found;
    // An empty tree from a failed parse reaches this call, because must_parse only records the
    // failure and does not stop the test.
    collect_pairs(tree.top_level(0), roles, found);
    EXPECT_EQ(found, c.names) << c.query;
  }
}

// Constructs whose reading depends on ordered choice: the pair that holds each part.
TEST(Cypher5Pairs, ConstructsAreTheirOwnPairs) {
  // One case per construct that is decided by ordered choice: the rule expected to hold it, and
  // its text.
  struct Case {
    const char* query;
    Rule rule;
    const char* text;
  };
  // For example, "RETURN DISTINCT distinct" must give the DISTINCT keyword its own pair and leave
  // the second word as a name. "(n)" must be a parenthesised expression, while "(n)-->()" must be
  // a path pattern.
  const Case cases[] = {
      {"RETURN count(*)", Rule::c5_count_star, "count(*)"},
      {"MATCH (n) WHERE n.x IS NULL RETURN n", Rule::c5_null_predicate, "IS NULL"},
      {"MATCH (n) WHERE n.x IS NOT NULL RETURN n", Rule::c5_null_predicate, "IS NOT NULL"},
      {"MATCH (n) WHERE n IS Person RETURN n", Rule::c5_label_predicate, "IS Person"},
      {"WITH a ORDER BY a.end RETURN a", Rule::c5_order_by, "ORDER BY a.end"},
      {"RETURN DISTINCT distinct", Rule::c5_distinct, "DISTINCT"},
      {"RETURN [x IN l | x]", Rule::c5_list_comprehension, "[x IN l | x]"},
      {"RETURN [x IN l]", Rule::c5_list_comprehension, "[x IN l]"},
      {"RETURN [(a)-->(b) | b]", Rule::c5_pattern_comprehension, "[(a)-->(b) | b]"},
      {"RETURN l[1..2]", Rule::c5_slice, "[1..2]"},
      {"RETURN (n)-->()", Rule::c5_path_pattern, "(n)-->()"},
      {"RETURN (n)", Rule::c5_parenthesized_expression, "(n)"},
      {"RETURN n {.x}", Rule::c5_map_projection, "n {.x}"},
      {"RETURN CASE x WHEN 1 THEN 2 END", Rule::c5_extended_case_expression,
       "CASE x WHEN 1 THEN 2 END"},
      {"RETURN 'a' STARTS WITH 'b'", Rule::c5_string_operator, "STARTS WITH"},
      {"MATCH (n)<-[:R]-(m) RETURN n", Rule::c5_left_arrow, "<"},
      {"CALL { CREATE () } IN TRANSACTIONS", Rule::c5_in_transactions, "IN TRANSACTIONS"},
  };
  // Each case needs the full parse to succeed before its construct is looked up.
  for (const Case& c : cases) {
    PairTree tree = must_parse(c.query);
    std::vector<std::pair<Rule, std::string>> found;
    // In a pre-order walk the first match is the outermost, leftmost pair of that rule, and that
    // is the one compared.
    collect_pairs(tree.top_level(0), {c.rule}, found);
    // ASSERT ends the current test here, so later cases are not checked once a rule is missing.
    ASSERT_FALSE(found.empty()) << c.query << " has no " << rule_name(c.rule);
    // A pair ending in an optional part keeps the blanks skipped before it, as in the core.
    std::string text = found[0].second;
    while (!text.empty() && text.back() == ' ') text.pop_back();
    // The comparison is made after trailing blanks are removed. For example, if a pair's text is
    // "IS NULL " it still matches "IS NULL".
    EXPECT_EQ(text, c.text) << c.query;
  }
}

// Syntax errors: the core's six-line layout, Cypher 5 wording.
struct ErrorCase {
  // The query fed to the parser.
  std::string query;
  // The whole error message. Its first line is " --> line:column", then comes a blank gutter line,
  // then the source line prefixed "N | ", then a caret line with one space per column so the caret
  // lands under the column, then a blank gutter line, then "  = " and the wording.
  std::string text;
};
// Only the query is printed, because the expected six-line texts would make parameter names
// unreadable.
void PrintTo(const ErrorCase& c, std::ostream* out) { *out << testing::PrintToString(c.query); }

const ErrorCase kErrorCases[] = {
    {"MATCH (n) WHERE n.x != 1 RETURN n",
     " --> 1:21\n  |\n1 | MATCH (n) WHERE n.x != 1 RETURN n\n  |                     ^---\n  |\n"
     "  = '!=' is not a Cypher operator: write '<>' for \"not equal\""},
    {"CREATE INDEX idx FOR (n:L) ON (n.x)",
     " --> 1:1\n  |\n1 | CREATE INDEX idx FOR (n:L) ON (n.x)\n  | ^---\n  |\n"
     "  = Administration and schema commands are not checked: CREATE INDEX (only queries are)"},
    {"MATCH (n) RETURN n;\nUSE system SHOW DATABASES",
     " --> 2:12\n  |\n2 | USE system SHOW DATABASES\n  |            ^---\n  |\n"
     "  = Administration and schema commands are not checked: SHOW DATABASES (only queries are)"},
    {"MATCH (n) RETURN n ORDER n.x",
     " --> 1:26\n  |\n1 | MATCH (n) RETURN n ORDER n.x\n  |                          ^---\n  |\n"
     "  = expected BY"},
    {"MATCH (n:) RETURN n",
     " --> 1:10\n  |\n1 | MATCH (n:) RETURN n\n  |          ^---\n  |\n  = expected a label"},
    {"MATCH ()-[:]->() RETURN 1",
     " --> 1:12\n  |\n1 | MATCH ()-[:]->() RETURN 1\n  |            ^---\n  |\n"
     "  = expected a relationship type"},
    {"RETURN f(a, b",
     " --> 1:14\n  |\n1 | RETURN f(a, b\n  |              ^---\n  |\n"
     "  = expected ')', ',', or an operator"},
    {"UNWIND [1] x RETURN x",
     " --> 1:12\n  |\n1 | UNWIND [1] x RETURN x\n  |            ^---\n  |\n"
     "  = expected AS or an operator"},
    {"MATCH (n)\nRETRUN n",
     " --> 2:1\n  |\n2 | RETRUN n\n  | ^---\n  |\n"
     "  = expected ',', a clause (MATCH, CREATE, MERGE, WITH, UNWIND, CALL, RETURN, ...), WHERE, "
     "USING, a relationship pattern, or the end of the query"},
    // Habits from other query languages get a hint.
    {"SELECT * FROM t",
     " --> 1:1\n  |\n1 | SELECT * FROM t\n  | ^---\n  |\n"
     "  = expected a clause (MATCH, CREATE, MERGE, WITH, UNWIND, CALL, RETURN, ...); Cypher has "
     "no SELECT: write MATCH ... RETURN"},
    {"MATCH (n) WHERE n.x == 1 RETURN n",
     " --> 1:22\n  |\n1 | MATCH (n) WHERE n.x == 1 RETURN n\n  |                      ^---\n"
     "  |\n  = expected an expression; '==' is not a Cypher operator: write '=' for equality"},
    {"MATCH (n) WHERE n.x NOT IN [1] RETURN n",
     " --> 1:21\n  |\n1 | MATCH (n) WHERE n.x NOT IN [1] RETURN n\n  |                     ^---\n"
     "  |\n  = expected a clause (MATCH, CREATE, MERGE, WITH, UNWIND, CALL, RETURN, ...), an "
     "operator, or the end of the query; write NOT (x IN list) for \"not in\""},
    {"MATCH (n) RETURN n.x, count(*) GROUP BY n.x",
     " --> 1:32\n  |\n1 | MATCH (n) RETURN n.x, count(*) GROUP BY n.x\n"
     "  |                                ^---\n  |\n  = expected AS, ',', a clause (MATCH, "
     "CREATE, MERGE, WITH, UNWIND, CALL, RETURN, ...), an operator, or the end of the query; "
     "Cypher has no GROUP BY: the RETURN or WITH items that are not aggregates group"},
    {"MATCH (n) WHERE n.name = 'x RETURN n",
     " --> 1:26\n  |\n1 | MATCH (n) WHERE n.name = 'x RETURN n\n  |                          ^---\n"
     "  |\n  = a string that is not closed"},
    {"RETURN 1 +",
     " --> 1:11\n  |\n1 | RETURN 1 +\n  |           ^---\n  |\n  = expected an expression"},
    {"RETURN 'a\\uZZ'",
     " --> 1:8\n  |\n1 | RETURN 'a\\uZZ'\n  |        ^---\n  |\n"
     "  = invalid escape in the string: \\u must be followed by four hexadecimal digits"},
    {"MATCH p-[:R]->(m) RETURN m",
     " --> 1:7\n  |\n1 | MATCH p-[:R]->(m) RETURN m\n  |       ^---\n  |\n  = expected a "
     "pattern; nodes of a pattern are written in parentheses: (a)-[:TYPE]->(b)"},
    // Number literals whose values do not fit are refused as Neo4j refuses them.
    {"RETURN -9223372036854775808, 9223372036854775808",
     " --> 1:30\n  |\n1 | RETURN -9223372036854775808, 9223372036854775808\n"
     "  |                              ^---\n  |\n  = integer literal out of range: 64-bit "
     "integers run from -9223372036854775808 to 9223372036854775807"},
    {"RETURN 0x7FFF_FFFF_FFFF_FFFF, 1.5e+400",
     " --> 1:31\n  |\n1 | RETURN 0x7FFF_FFFF_FFFF_FFFF, 1.5e+400\n  |                               ^---\n"
     "  |\n  = floating-point literal out of range"},
    {"RETURN 1.5e-400, x.y1234567890123456789, 123_456_789_012_345_678_901",
     " --> 1:42\n  |\n1 | RETURN 1.5e-400, x.y1234567890123456789, 123_456_789_012_345_678_901\n"
     "  |                                          ^---\n  |\n  = integer literal out of range: "
     "64-bit integers run from -9223372036854775808 to 9223372036854775807"},
};

// A fixture over the error rows, each checked for exact message text.
class Cypher5SyntaxErrors : public testing::TestWithParam<ErrorCase> {};

// Both the memoising engine and the plain engine must produce the identical message. Each must
// also fill in line_column, so callers can place the error without parsing the text again.
TEST_P(Cypher5SyntaxErrors, SixLineTextAndPosition) {
  const ErrorCase& c = GetParam();
  // A difference between the engines shows up as a failure under one memoize value but not the
  // other.
  for (bool memoize : {true, false}) {
    auto result = parse_pairs(c.query, kC5, EngineOptions{memoize});
    ASSERT_FALSE(result.has_value()) << c.query;
    EXPECT_EQ(result.error().message, c.text) << c.query;
    EXPECT_TRUE(result.error().line_column.has_value());
  }
}

// Each instance is named from "Texts" and its row index.
INSTANTIATE_TEST_SUITE_P(Texts, Cypher5SyntaxErrors, testing::ValuesIn(kErrorCases));

// Every administration or schema command is recognised by its first words and reported once,
// never parsed half-way; a query that starts like one is still a query.
TEST(Cypher5SyntaxErrors, AdministrationCommandsAreNotChecked) {
  // The second string is the command's leading words, which the reported message must name.
  // Multi-word forms such as CREATE OR REPLACE DATABASE must be matched in full, not just by the
  // first two words.
  const std::pair<const char*, const char*> commands[] = {
      {"CREATE CONSTRAINT c FOR (n:L) REQUIRE n.x IS UNIQUE", "CREATE CONSTRAINT"},
      {"CREATE OR REPLACE DATABASE d", "CREATE OR REPLACE DATABASE"},
      {"CREATE TEXT INDEX FOR (n:L) ON (n.x)", "CREATE TEXT INDEX"},
      {"DROP INDEX idx IF EXISTS", "DROP INDEX"},
      {"SHOW INDEXES YIELD name", "SHOW INDEXES"},
      {"SHOW TRANSACTIONS", "SHOW TRANSACTIONS"},
      {"TERMINATE TRANSACTIONS 'tx-1'", "TERMINATE TRANSACTIONS"},
      {"GRANT MATCH {*} ON GRAPH * TO role", "GRANT MATCH"},
      {"DENY WRITE ON GRAPH * TO role", "DENY WRITE"},
      {"REVOKE ROLE r FROM u", "REVOKE ROLE"},
      {"ALTER USER u SET PASSWORD 'x'", "ALTER USER"},
      {"START DATABASE d", "START DATABASE"},
      {"STOP DATABASE d", "STOP DATABASE"},
      {"CREATE USER u SET PASSWORD 'p'", "CREATE USER"},
  };
  // find is used instead of an exact comparison, because the message also carries the position
  // layout around admin_command_message.
  for (const auto& [command, words] : commands) {
    auto result = parse_pairs(command, kC5);
    ASSERT_FALSE(result.has_value()) << command;
    EXPECT_NE(result.error().message.find(admin_command_message(words)), std::string::npos)
        << result.error().message;
    // The grammar itself accepts each command, so the refusal comes from the command check in
    // parse_pairs and not from a syntax error partway through.
    EXPECT_TRUE(accepts(command)) << command;  // the grammar itself accepts the text
  }
  // A variable named index or user after CREATE must stay a query. The check has to look past the
  // first word and tell a pattern or assignment apart from a command keyword.
  EXPECT_TRUE(parse_pairs("CREATE (index:Index) RETURN index", kC5).has_value());
  EXPECT_TRUE(parse_pairs("CREATE user = (a)-[:R]->(b)", kC5).has_value());
}

TEST(Cypher5NestingBound, DeepInputFailsLikeASyntaxError) {
  // Each text nests one construct 5000 deep. Several are never closed, so the depth bound must
  // trip before end-of-input would give an ordinary syntax error.
  const std::string queries[] = {
      "RETURN " + repeat("(", 5000) + "1" + repeat(")", 5000),
      "RETURN " + repeat("[", 5000),
      repeat("CALL { ", 5000),
      "FOREACH (x IN l | " + repeat("FOREACH (x IN l | ", 5000),
      "MATCH " + repeat("(", 5000) + "(a)" + repeat(")", 5000),
      "MATCH (n:" + repeat("(", 5000) + "A" + repeat(")", 5000) + ") RETURN n",
      "RETURN x :: " + repeat("LIST<", 5000) + "INT" + repeat(">", 5000),
      "USE " + repeat("(", 5000) + "g" + repeat(")", 5000) + " RETURN 1",
  };
  for (const std::string& q : queries) {
    for (bool memoize : {true, false}) {
      auto result = parse_pairs(q, kC5, EngineOptions{memoize});
      ASSERT_FALSE(result.has_value()) << q.substr(0, 40);
      // The message is matched by its "= " line, so the depth failure must be reported in the same
      // six-line layout as any syntax error.
      EXPECT_NE(result.error().message.find("= " + too_deep_message()), std::string::npos)
          << result.error().message.substr(0, 200);
    }
  }
  // 400 nested parentheses in an expression and 300 in a label expression must stay under the
  // bound. Lowering the bound past either depth breaks these two checks.
  EXPECT_TRUE(accepts("RETURN " + repeat("(", 400) + "1" + repeat(")", 400)));
  EXPECT_TRUE(accepts("MATCH (n:" + repeat("(", 300) + "A" + repeat(")", 300) + ") RETURN n"));
}

// Both engines and both passes give identical outcomes.
void expect_engines_agree(const std::string& query) {
  auto fast = build_pairs(query, kC5, {.memoize = true});
  auto plain = build_pairs(query, kC5, {.memoize = false});
  // ASSERT stops here, because comparing a tree with an error further down would be meaningless.
  ASSERT_EQ(fast.has_value(), plain.has_value()) << query;
  if (fast) {
    EXPECT_EQ(tree_text(*fast), tree_text(*plain)) << query;
  } else {
    EXPECT_EQ(fast.error(), plain.error()) << query;
  }
  auto tracked = locate_failure(query, kC5, {.memoize = true});
  auto tracked_plain = locate_failure(query, kC5, {.memoize = false});
  EXPECT_EQ(tracked, tracked_plain) << query;
  // This ties the two passes together: a text that builds must have no located failure, and a text
  // that fails must have one.
  EXPECT_EQ(!tracked.has_value(), fast.has_value()) << query;
}

// Unclosed openers and re-read constructs: the plain engine's work grows exponentially with
// the depth; the default engine stays linear and gives the same result.
TEST(Cypher5EngineEquivalence, UnclosedOpenersAreLinearAndExact) {
  // Each opener starts a construct that can hold another copy of itself. Repeating it without
  // closing forces the parser to try and undo every alternative at every level.
  const char* const kOpeners[] = {"[",       "[x IN ",           "[(a)--(b) WHERE ",
                                  "l[",      "l[1 ..",           "CASE WHEN ",
                                  "{k: [",   "all(x IN ",        "(",
                                  "(n {a: ", "(n WHERE n.x = ",  "COUNT { MATCH (n) WHERE ",
                                  "trim(",   "EXISTS { (a)--(b WHERE ", "CASE x WHEN "};
  for (const char* opener : kOpeners) {
    // Shallow depths are used for the cross-engine check because the plain engine's cost grows
    // exponentially with depth. Each depth is tried bare, with a stray "*", and with "1 ]" to
    // cover end-of-input, a wrong token and a partial close.
    for (int depth : {1, 2, 5}) {
      std::string q = "RETURN " + repeat(opener, depth);
      expect_engines_agree(q);
      expect_engines_agree(q + "*");
      expect_engines_agree(q + "1 ]");
    }
    // At 200 repetitions only the default engine is used; the plain engine is skipped here.
    std::string deep = "RETURN " + repeat(opener, 200) + "*";
    EXPECT_FALSE(accepts(deep)) << deep;
    auto failure = locate_failure(deep, kC5);
    ASSERT_TRUE(failure.has_value()) << deep;
    // This deep text must fail as an ordinary syntax error and not by reaching the depth bound, so
    // none of these openers may count so much nesting that 200 of them exceed it.
    EXPECT_FALSE(failure->too_deep) << deep;
  }
}

// A small xorshift generator, so the mutated inputs are the same on every run and on every
// platform.
struct Rng {
  std::uint64_t state;
  // Three shift-and-xor steps update the 64-bit state. The upper bits are returned, shifted down
  // by 11 and cut to 32 bits.
  std::uint32_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<std::uint32_t>(state >> 11);
  }
  // Zero gives zero, so an empty range does not divide by zero. Otherwise the result lies in [0,
  // n).
  std::size_t below(std::size_t n) { return n == 0 ? 0 : next() % n; }
};

// Applies one to three random edits, each at a position in [0, size]. An edit either inserts a
// piece, erases one to three characters, cuts the text at that position, or overwrites one
// character with a piece's first character. For example, " WHERE " overwrites a character with a
// space. Later edits see the results of earlier ones.
std::string mutate(const std::string& query, Rng& rng) {
  // The pieces are bracket halves, arrows, quotes, comment markers, keywords and a two-byte UTF-8
  // letter. They are the tokens most likely to push the parser into unclosed or re-read states.
  static const char* const kPieces[] = {
      "(", ")", "[", "]", "{", "}", "<", ">", "-", "--", ":", "|", "&", "!", "%", ",", ".",
      "..", "*", "+", "'", "\"", "`", " ", "\n", "/*", "*/", "//", "$", "=", "::", "0", "1.",
      "x", " WHERE ", " IN ", " IS ", " RETURN ", " MATCH ", " WITH ", " AS ", " CASE ",
      " END ", " COUNT {", "NOT ", " NULL", " CALL ", " SHORTEST ", "{1,2}", "\xC3\xA4"};
  std::string out = query;
  int edits = 1 + static_cast<int>(rng.below(3));
  for (int e = 0; e < edits; ++e) {
    std::size_t at = rng.below(out.size() + 1);
    switch (rng.below(4)) {
      case 0: out.insert(at, kPieces[rng.below(std::size(kPieces))]); break;
      case 1:
        // erase stops at the end of the string, so asking for more characters than remain is
        // harmless. The position check keeps erase from being called at the end, where nothing is
        // left to erase.
        if (at < out.size()) out.erase(at, 1 + rng.below(3));
        break;
      // Truncation produces inputs that end partway through a construct.
      case 2: out.resize(at); break;
      default:
        if (at < out.size()) out[at] = kPieces[rng.below(std::size(kPieces))][0];
        break;
    }
  }
  return out;
}

// Each seed packs many constructs into one query, so that random edits hit selectors, quantifiers,
// subqueries, CASE forms, type predicates and comments.
const char* const kSeedQueries[] = {
    "MATCH p = SHORTEST 2 GROUPS (a:A|B WHERE a.x > 1)-[r:R*1..3 {k: 1}]->+(b IS C) "
    "WHERE b.y IS NOT NULL RETURN a {.name, .*, k: r.w}, count(DISTINCT b) ORDER BY a.end",
    "MATCH (n) CALL (n) { WITH n RETURN n.x AS x } IN TRANSACTIONS OF 5 ROWS RETURN x",
    "RETURN CASE n.x WHEN 1, > 2 THEN 'a' WHEN IS NULL THEN 'b' END, x :: LIST<INT> NOT NULL",
    "LOAD CSV WITH HEADERS FROM $u AS row FOREACH (x IN row | MERGE (:N {v: x}))",
    "MATCH (n) WHERE EXISTS { (n)-->(m) WHERE m:X } AND COUNT { MATCH (n)--() RETURN 1 } > 1 "
    "RETURN [x IN n.l WHERE x > 1 | x], [(n)-->(o) | o], trim(BOTH 'x' FROM n.s) // c",
    "CALL db.labels() YIELD label AS l WHERE l <> 'x' RETURN l UNION ALL RETURN 'y' AS l;",
};

// A single generator with a fixed seed feeds every case in order. Adding a seed or changing mutate
// therefore changes every later input, but a given build always tests the same texts.
TEST(Cypher5EngineEquivalence, MutatedQueriesGiveIdenticalResults) {
  Rng rng{0x9E3779B97F4A7C15ULL};
  for (const char* seed : kSeedQueries) {
    expect_engines_agree(seed);
    // Each seed is checked unchanged and then as 300 mutants.
    for (int i = 0; i < 300; ++i) expect_engines_agree(mutate(seed, rng));
  }
  for (int i = 0; i < 300; ++i) {
    // Random bytes of length 0 to 47, including NUL and bytes that are not valid UTF-8. Each is
    // tried alone and after "RETURN ", so the expression grammar also sees raw bytes.
    std::string junk(rng.below(48), '\0');
    for (char& c : junk) c = static_cast<char>(rng.below(256));
    expect_engines_agree(junk);
    expect_engines_agree("RETURN " + junk);
  }
}

// The shared corpora, where tests/support/corpora.py says they are (given by CMake).
std::string corpora_dir() { return QW_CORPORA_DIR; }

// Every corpus text the core dialect accepts, Cypher 5 accepts too, except where Neo4j refuses
// the text and the core's grammar is laxer; and both engines agree on each text in Cypher 5.
TEST(Cypher5Corpora, AcceptsWhatTheCoreAccepts) {
  // The core takes any character after a backslash; Cypher 5 requires four hex digits after \u.
  const std::string_view exceptions[] = {"RETURN '\\uH'"};
  // The directory is fixed at build time through QW_CORPORA_DIR.
  const std::string corpora = corpora_dir();
  std::ifstream in(corpora + "/text2cypher_sample.json");
  std::ifstream in2(corpora + "/opencypher_tck_queries.json");
  // If either file is missing, the whole test is skipped rather than failed.
  if (!in || !in2) GTEST_SKIP() << "corpora not available";
  std::stringstream text;
  // Both files are joined into one text and searched together, so a key is found in whichever file
  // holds it.
  text << in.rdbuf() << in2.rdbuf();
  const std::string all = text.str();
  std::size_t count = 0;
  // Query strings follow either key. The scan looks only for the literal key text with its
  // spacing; it does not parse JSON.
  for (const char* key : {"\"cypher\": \"", "\"query\": \""}) {
    std::size_t at = 0;
    std::string_view k(key);
    while ((at = all.find(k, at)) != std::string::npos) {
      at += k.size();
      std::string q;
      while (at < all.size() && all[at] != '"') {
        char c = all[at++];
        if (c == '\\' && at < all.size()) {
          char e = all[at++];
          q += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e;
        } else {
          q += c;
        }
      }
      // The one-argument build_pairs call is the core dialect's check. Cypher 5 must accept every
      // text the core accepts, except the listed texts where Cypher 5 is stricter.
      if (build_pairs(q).has_value() && std::ranges::find(exceptions, q) == std::end(exceptions)) {
        EXPECT_TRUE(accepts(q)) << q;
      }
      // Engine agreement is checked for every text, including ones that both dialects reject.
      expect_engines_agree(q);
      ++count;
    }
  }
  // More than a thousand texts must be found, so a changed key spelling or a truncated file fails
  // the test instead of passing with nothing checked.
  EXPECT_GT(count, 1000U);
}

}  // namespace
}  // namespace querywarden
