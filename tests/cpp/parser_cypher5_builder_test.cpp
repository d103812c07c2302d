// The Cypher 5 tree builder, observed through parse_document: the trees of the constructs only
// Cypher 5 can write (label expressions, quantified paths, pattern subqueries, map projections,
// the new operators and literals, import scopes, several statements), printed compactly.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <variant>

#include "parser/parser.hpp"
#include "tree_text.hpp"

namespace querywarden {
namespace {

using namespace tree_text;

struct TreeCase {
  const char* text;
  const char* tree;
};

// Parses `text` in Cypher 5, kept alive for the rest of the test program: a tree views its text.
const ParsedQuery& parse_c5(const std::string& text) {
  static std::deque<std::string> texts;
  static std::deque<ParsedQuery> kept;
  const ParsedQuery& parsed = kept.emplace_back(parse_document(texts.emplace_back(text),
                                                               Dialect::Cypher5));
  if (!parsed.ok()) ADD_FAILURE() << text << "\n" << parsed.failure().message;
  return parsed;
}

const ast::SingleQuery& single_query(const ast::CypherQuery& q) {
  return std::get<ast::CypherQuery::Regular>(q.node).query;
}

const ast::SinglePartQuery& single_part(const ParsedQuery& parsed) {
  return std::get<ast::SinglePartQuery>(single_query(parsed.tree()).node);
}

// The expression of the first item of "RETURN <expr>".
std::string return_expr(const std::string& expr) {
  const ParsedQuery& parsed = parse_c5("RETURN " + expr);
  if (!parsed.ok()) return "";
  const auto& items =
      std::get<ast::ReturnItems::Items>(single_part(parsed).return_clause->items.node);
  return show(items.items.at(0).expr);
}

// The pattern of "MATCH <pattern> RETURN 1", then " WHERE " and its WHERE when it has one.
std::string match_pattern(const std::string& pattern) {
  const ParsedQuery& parsed = parse_c5("MATCH " + pattern + " RETURN 1");
  if (!parsed.ok()) return "";
  const auto& match =
      std::get<ast::ReadingClause::Match>(single_part(parsed).reading_clauses.at(0).node);
  return show_pattern(match.pattern) + show_where(match.where_clause);
}

TEST(Cypher5Tree, Expressions) {
  const TreeCase cases[] = {
      // Label predicates: the names every match has print as :A.
      {"n:Person", "(LabelPredicate n :Person)"},
      {"n:A&B", "(LabelPredicate n :A :B)"},
      {"n IS Person", "(LabelPredicate n :Person)"},
      {"n:$(x)", "(LabelPredicate n :$(x))"},
      // Map projections.
      {"p {.name, .*, born, k: 1 + 2}", "(MapProjection p .name .* born k: (Add 1 2))"},
      // Pattern subqueries, full subqueries, COLLECT.
      {"COUNT { (p)-[:ACTED_IN]->(m) WHERE m.x > 1 }",
       "(CountSubquery (p)-[:ACTED_IN]->(m) WHERE (GreaterThan (. m x) 1))"},
      {"EXISTS { (p)--() }", "(Exists (p)-[]-())"},
      {"COUNT { MATCH (p) RETURN p }", "(CountSubquery query+0)"},
      {"COLLECT { MATCH (m) RETURN m.t UNION MATCH (m) RETURN m.t }", "(CollectSubquery query+1)"},
      // A Cypher 4 pattern expression keeps its own node, for the checker to report.
      {"size((p)-[:ACTED_IN]->())", "(size (PatternExpression (p)-[:ACTED_IN]->()))"},
      // Operators and literals of Cypher 5.
      {"a || b || c", "(Concatenate (Concatenate a b) c)"},
      {"x IS :: INTEGER NOT NULL", "(IsTyped x)"},
      {"x IS NOT TYPED STRING", "(IsNotTyped x)"},
      {"s IS NFC NORMALIZED", "(IsNormalized s)"},
      {"s IS NOT NORMALIZED", "(IsNotNormalized s)"},
      {"0x1F + 0o17 + 1_000", "(Add (Add 31 15) 1000)"},
      // An extended CASE joins the values (or comparison operands) of one WHEN by OR.
      {"CASE x WHEN 1, > 2 THEN 'a' ELSE 'b' END", "(Case x ((Or 1 2) 'a') 'b')"},
  };
  for (const auto& c : cases) EXPECT_EQ(return_expr(c.text), c.tree) << c.text;
}

TEST(Cypher5Tree, Patterns) {
  const TreeCase cases[] = {
      // Names every match has, other names of the label expression, dynamic labels.
      {"(n:A&B)", "(n:A:B)"},
      {"(n IS A)", "(n:A)"},
      {"(n:A|B)", "(n:?A:?B)"},
      {"(n:A&(B|!C))", "(n:A:?B:?C)"},
      {"(n:%)", "(n)"},
      {"(n:$(x))", "(n:$(x))"},
      {"(n:A WHERE n.x > 1)", "(n:A WHERE (GreaterThan (. n x) 1))"},
      // Relationship types: an alternative of names keeps them as types.
      {"(a)-[r:R|S]->(b)", "(a)-[r:R|S]->(b)"},
      {"(a)-[r:!R]->(b)", "(a)-[r:?R]->(b)"},
      {"(a)-[r:R WHERE r.w > 1]-(b)", "(a)-[r:R WHERE (GreaterThan (. r w) 1)]-(b)"},
      // Quantified relationships read as variable-length ones.
      {"(a)-[:R]->{1,3}(b)", "(a)-[:R*1..3]->(b)"},
      {"(a)-[:R]->+(b)", "(a)-[:R*1..]->(b)"},
      {"(a)<-[:R]-*(b)", "(a)<-[:R*0..]-(b)"},
      // Quantified and parenthesized paths.
      {"(a) ((x)-[:R]->(y) WHERE x.v < y.v){1,3} (b)",
       "(a)<((x)-[:R]->(y) WHERE (LessThan (. x v) (. y v))){1,3}>(b)"},
      {"((x)-[:R]->(y))+", "<((x)-[:R]->(y)){1,}>"},
      {"p = ((a)-->(b))", "p = <((a)-[]->(b))>"},
      // Path selectors and shortestPath leave the path itself.
      {"p = SHORTEST 2 GROUPS (a)-[:R]->+(b)", "p = (a)-[:R*1..]->(b)"},
      {"p = ANY SHORTEST (a)-->+(b)", "p = (a)-[*1..]->(b)"},
      {"(a), (b) WHERE (a)-->(b)", "(a), (b) WHERE (PatternExpression (a)-[]->(b))"},
  };
  for (const auto& c : cases) EXPECT_EQ(match_pattern(c.text), c.tree) << c.text;
}

TEST(Cypher5Tree, ImportScopesAndStatements) {
  // CALL (x, y) { ... } names what its body sees; CALL (*) { ... } all; CALL { ... } no scope.
  struct ScopeCase {
    const char* text;
    bool has_scope;
    bool all;
    std::size_t variables;
  };
  const ScopeCase scopes[] = {
      {"MATCH (a), (b) CALL (a, b) { RETURN 1 AS x } RETURN x", true, false, 2},
      {"MATCH (a) CALL (*) { RETURN 1 AS x } RETURN x", true, true, 0},
      {"MATCH (a) CALL () { RETURN 1 AS x } RETURN x", true, false, 0},
      {"MATCH (a) CALL { WITH a RETURN 1 AS x } RETURN x", false, false, 0},
  };
  for (const auto& c : scopes) {
    const ParsedQuery& parsed = parse_c5(c.text);
    if (!parsed.ok()) continue;
    const auto& call = std::get<ast::ReadingClause::CallSubquery>(
        single_part(parsed).reading_clauses.at(1).node);
    EXPECT_EQ(call.scope.has_value(), c.has_scope) << c.text;
    if (!call.scope) continue;
    EXPECT_EQ(call.scope->all, c.all) << c.text;
    EXPECT_EQ(call.scope->variables.size(), c.variables) << c.text;
  }

  // Semicolons separate statements; query options leave no node.
  struct StatementCase {
    const char* text;
    std::size_t statements;
  };
  const StatementCase statements[] = {
      {"RETURN 1", 1},
      {"RETURN 1;", 1},
      {"MATCH (n) RETURN n; RETURN 2 ; CALL db.labels()", 3},
      {"EXPLAIN MATCH (n) RETURN n", 1},
      {"PROFILE CYPHER runtime=slotted RETURN 1", 1},
  };
  for (const auto& c : statements) {
    const ParsedQuery& parsed = parse_c5(c.text);
    if (parsed.ok()) {
      EXPECT_EQ(parsed.statements().size(), c.statements) << c.text;
    }
  }
  // A procedure call alone is a query of one CALL clause (no standalone-call node).
  const ParsedQuery& last = parse_c5("MATCH (n) RETURN n; RETURN 2 ; CALL db.labels()");
  if (last.ok()) {
    const auto& call = std::get<ast::SinglePartQuery>(single_query(last.statements()[2]).node);
    ASSERT_EQ(call.reading_clauses.size(), 1u);
    const auto* clause = std::get_if<ast::ReadingClause::Call>(&call.reading_clauses[0].node);
    ASSERT_NE(clause, nullptr);
    EXPECT_EQ(s(clause->procedure), "db.labels");
  }
}

TEST(Cypher5Tree, ClauseOrderAndNewClauses) {
  // A RETURN that is not the last clause reads as a WITH; ORDER BY alone is a WITH * with it;
  // INSERT is CREATE; LOAD CSV binds its row.
  const ParsedQuery& parts = parse_c5("MATCH (n) ORDER BY n.x LIMIT 3 RETURN n");
  if (parts.ok()) {
    const auto& multi = std::get<ast::MultiPartQuery>(single_query(parts.tree()).node);
    ASSERT_EQ(multi.parts.size(), 1u);
    EXPECT_TRUE(multi.parts[0].with_clause.projection.listed().empty());
    EXPECT_TRUE(multi.parts[0].with_clause.projection.order_by.has_value());
    EXPECT_TRUE(multi.parts[0].with_clause.projection.limit.has_value());
  }
  const ParsedQuery& insert = parse_c5("INSERT (a:A)-[:R]->(b:B)");
  if (insert.ok()) {
    const auto& clause = single_part(insert).updating_clauses.at(0);
    ASSERT_TRUE(std::holds_alternative<ast::UpdatingClause::Create>(clause.node));
    EXPECT_EQ(show_pattern(std::get<ast::UpdatingClause::Create>(clause.node).pattern),
              "(a:A)-[:R]->(b:B)");
  }
  const ParsedQuery& csv = parse_c5("LOAD CSV WITH HEADERS FROM $u AS row RETURN row.x");
  if (csv.ok()) {
    const auto& load =
        std::get<ast::ReadingClause::LoadCsv>(single_part(csv).reading_clauses.at(0).node);
    EXPECT_EQ(show(load.source), "$u");
    EXPECT_EQ(s(load.variable), "row");
  }
}

const ast::SinglePartQuery& part_of(const ast::CypherQuery& q) {
  return std::get<ast::SinglePartQuery>(single_query(q).node);
}

template <class Clause>
const Clause& first_update(const ast::CypherQuery& q) {
  return std::get<Clause>(part_of(q).updating_clauses.at(0).node);
}

// The words and symbols the builder reads from the text between pairs are found after whatever
// Cypher 5 skips there (Unicode spaces and line separators, a comment ended by a carriage
// return), as after a blank.
TEST(Cypher5Tree, WordsAfterWhatCypher5Skips) {
  using Query = ast::CypherQuery;
  const struct {
    const char* text;
    bool (*holds)(const Query&);
  } cases[] = {
      {"RETURN 1 AS x UNION\u00A0ALL RETURN 2 AS x",
       [](const Query& q) { return std::get<Query::Regular>(q.node).unions.at(0).all; }},
      {"MATCH (n) SET n\u2003+= {a: 1}",
       [](const Query& q) {
         const auto& item = first_update<ast::UpdatingClause::Set>(q).items.at(0);
         return std::holds_alternative<ast::SetItem::MergeProperties>(item.node);
       }},
      {"MERGE (n) ON\u3000MATCH SET n.a = 1",
       [](const Query& q) {
         const auto& merge = first_update<ast::UpdatingClause::Merge>(q);
         return merge.on_match.size() == 1 && merge.on_create.empty();
       }},
      {"CALL db.labels() YIELD\u00A0*",
       [](const Query& q) {
         return std::get<ast::ReadingClause::Call>(part_of(q).reading_clauses.at(0).node)
             .yield_all;
       }},
      {"MATCH (a) CALL (\u2028*) { RETURN 1 AS x } RETURN x",
       [](const Query& q) {
         const auto& call =
             std::get<ast::ReadingClause::CallSubquery>(part_of(q).reading_clauses.at(1).node);
         return call.scope && call.scope->all;
       }},
      {"RETURN [1, 2][// from\r1..2]",
       [](const Query& q) {
         const auto& items =
             std::get<ast::ReturnItems::Items>(part_of(q).return_clause->items.node).items;
         const auto& slice = std::get<ast::Expr::Slice>(items.at(0).expr.node);
         return show_opt(slice.start) == "1" && show_opt(slice.end) == "2";
       }},
      // DELETE at bytes 18-24, after DETACH and a two-byte space.
      {"MATCH (n) DETACH\u00A0DELETE n",
       [](const Query& q) {
         const ast::Keywords& words = part_of(q).updating_clauses.at(0).keywords;
         return words.second.begin == 18 && words.second.end == 24;
       }},
  };
  for (const auto& c : cases) {
    const ParsedQuery& parsed = parse_c5(c.text);
    if (parsed.ok()) {
      EXPECT_TRUE(c.holds(parsed.tree())) << c.text;
    }
  }
}

}  // namespace
}  // namespace querywarden
