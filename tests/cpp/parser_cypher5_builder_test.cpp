// The Cypher 5 tree builder, observed through parse_document: the trees of the constructs only
// Cypher 5 can write (label expressions, quantified paths, pattern subqueries, map projections,
// the new operators and literals, import scopes, several statements), printed compactly.
#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <variant>

#include "parser/parser.hpp"
#include "parser/tree_equal.hpp"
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

// The first relationship of "MATCH <pattern> RETURN 1".
const ast::RelationshipPattern& first_relationship(const std::string& pattern) {
  const ParsedQuery& parsed = parse_c5("MATCH " + pattern + " RETURN 1");
  const auto& match =
      std::get<ast::ReadingClause::Match>(single_part(parsed).reading_clauses.at(0).node);
  return match.pattern.parts.at(0).element.chain.at(0).relationship;
}

// The label expression of the node "(n<labels>)", printed by show_labels ("" for none).
std::string node_labels(const std::string& labels) {
  const ParsedQuery& parsed = parse_c5("MATCH (n" + labels + ") RETURN 1");
  if (!parsed.ok()) return "";
  const auto& match =
      std::get<ast::ReadingClause::Match>(single_part(parsed).reading_clauses.at(0).node);
  const auto& node = match.pattern.parts.at(0).element.node;
  return node.labels ? show_labels(*node.labels) : "";
}

// A label expression is a tree as written, wherever one stands: names, & (or :), |, !, %,
// dynamic labels; a parenthesized part in brackets.
TEST(Cypher5Tree, LabelExpressionTrees) {
  const TreeCase nodes[] = {
      {":A", "A"},
      {" IS A", "A"},
      {":A:B", "(& A B)"},
      {":A&B:C", "(& A B C)"},
      {":A|B|:C", "(| A B C)"},
      {":A&(B|!C)", "(& A [(| B (! C))])"},
      {":A|B&C", "(| A (& B C))"},
      {":(A)", "[A]"},
      {":((A&B))", "[(& A B)]"},
      {":!!A", "(! (! A))"},
      {":! /* ! */ A", "(! A)"},
      {":%", "%"},
      {":%&!%", "(& % (! %))"},
      {":$(x)", "$(x)"},
      {":$all(x)", "$(x)"},
      {":$ANY(['A'])", "$any([ 'A' ])"},
      {":A&$(x)", "(& A $(x))"},
      {":`A|B`", "A|B"},
      {"", ""},
  };
  for (const auto& c : nodes) EXPECT_EQ(node_labels(c.text), c.tree) << c.text;

  const TreeCase types[] = {
      {"(a)-[:R]->(b)", "R"},
      {"(a)-[:R|:S]->(b)", "(| R S)"},
      {"(a)-[:!R&!S]->(b)", "(& (! R) (! S))"},
      {"(a)-[r:$(t)]->(b)", "$(t)"},
      {"(a)-[IS R]->(b)", "R"},
  };
  for (const auto& c : types) {
    const auto& rel = first_relationship(c.text);
    ASSERT_TRUE(rel.types.has_value()) << c.text;
    EXPECT_EQ(show_labels(*rel.types), c.tree) << c.text;
  }
  EXPECT_FALSE(first_relationship("(a)-[r]->(b)").types.has_value());

  // Label predicates and SET / REMOVE labels hold the same trees.
  EXPECT_EQ(return_expr("n:A|!(B&$(x))"), "(LabelPredicate n :A :B :$(x))");
  const auto& predicate = std::get<ast::Expr::LabelPredicate>(
      std::get<ast::ReturnItems::Items>(
          single_part(parse_c5("RETURN n IS A|!(B&$(x))")).return_clause->items.node)
          .items.at(0)
          .expr.node);
  EXPECT_EQ(show_labels(predicate.labels), "(| A (! [(& B $(x))]))");
  const auto& set = std::get<ast::UpdatingClause::Set>(
      single_part(parse_c5("MATCH (n) SET n:A:$(x), n IS B")).updating_clauses.at(0).node);
  EXPECT_EQ(show_labels(std::get<ast::SetItem::Labels>(set.items.at(0).node).labels),
            "(& A $(x))");
  EXPECT_EQ(show_labels(std::get<ast::SetItem::Labels>(set.items.at(1).node).labels), "B");
  const auto& remove = std::get<ast::UpdatingClause::Remove>(
      single_part(parse_c5("MATCH (n) REMOVE n:$any(['A']):C")).updating_clauses.at(0).node);
  EXPECT_EQ(show_labels(std::get<ast::RemoveItem::Labels>(remove.items.at(0).node).labels),
            "(& $any([ 'A' ]) C)");
}

// Names carry their spans; an expression's span covers it as written, parentheses included.
TEST(Cypher5Tree, LabelExpressionSpans) {
  const std::string text = "MATCH (n:A&(B|!C)) RETURN 1";
  const ParsedQuery& parsed = parse_c5(text);
  const auto& match =
      std::get<ast::ReadingClause::Match>(single_part(parsed).reading_clauses.at(0).node);
  const ast::LabelExpr& labels = *match.pattern.parts.at(0).element.node.labels;
  const auto at = [&](ast::SourceSpan span) {
    return text.substr(span.begin, span.end - span.begin);
  };
  EXPECT_EQ(at(labels.span), "A&(B|!C)");
  const auto& operands = std::get<ast::LabelExpr::And>(labels.node).operands;
  EXPECT_EQ(at(operands.at(0).span), "A");
  EXPECT_EQ(at(std::get<ast::Name>(operands.at(0).node).span), "A");
  EXPECT_EQ(at(operands.at(1).span), "(B|!C)");
  const auto& either = std::get<ast::LabelExpr::Or>(operands.at(1).node).operands;
  EXPECT_EQ(at(either.at(1).span), "!C");
  EXPECT_EQ(at(std::get<ast::LabelExpr::Not>(either.at(1).node).operand->span), "C");
}

// The views the checks read a label expression through.
TEST(Cypher5Tree, LabelExpressionViews) {
  struct ViewCase {
    const char* labels;
    const char* all_of;
    const char* alternatives;
    const char* one_of;
    const char* excluded;
    const char* only_names;
  };
  const auto joined = [](const ast::NameRun& names) {
    std::string out;
    for (const ast::Name& name : names) out += (out.empty() ? "" : ",") + s(name);
    return out;
  };
  const ViewCase cases[] = {
      {":A", "A", "", "A", "", "A"},
      {":A:B", "A,B", "", "", "", "A,B"},
      {":A&!B&(C)", "A", "", "", "", ""},
      {":A&$(x)", "A", "", "", "", ""},
      {":A|B", "", "A,B", "A,B", "", ""},
      {":A|(B)", "", "", "", "", ""},
      {":A|B&C", "", "", "", "", ""},
      {":(A)", "", "", "", "", ""},
      {":(A|B)", "", "", "", "", ""},
      {":!A", "", "", "", "A", ""},
      {":!A&!B", "", "", "", "A,B", ""},
      {":!A&B", "B", "", "", "", ""},
      {":!!A", "", "", "", "", ""},
      {":!(A)", "", "", "", "", ""},
      {":!A|!B", "", "", "", "", ""},
      {":%", "", "", "", "", ""},
  };
  for (const auto& c : cases) {
    const ParsedQuery& parsed = parse_c5(std::string("MATCH (n") + c.labels + ") RETURN 1");
    const auto& match =
        std::get<ast::ReadingClause::Match>(single_part(parsed).reading_clauses.at(0).node);
    const ast::LabelExpr& labels = *match.pattern.parts.at(0).element.node.labels;
    EXPECT_EQ(joined(ast::all_of(labels)), c.all_of) << c.labels;
    EXPECT_EQ(joined(ast::alternatives(labels)), c.alternatives) << c.labels;
    EXPECT_EQ(joined(ast::one_of(labels)), c.one_of) << c.labels;
    EXPECT_EQ(joined(ast::excluded(labels)), c.excluded) << c.labels;
    EXPECT_EQ(joined(ast::only_names(labels)), c.only_names) << c.labels;
  }
  EXPECT_TRUE(ast::all_of(HeapOptional<ast::LabelExpr>()).empty());
  // Every name and every dynamic label, in text order.
  const ParsedQuery& parsed = parse_c5("MATCH (n:A&(B|!$(x))|$any(y)|%|C) RETURN 1");
  const auto& match =
      std::get<ast::ReadingClause::Match>(single_part(parsed).reading_clauses.at(0).node);
  const ast::LabelExpr& labels = *match.pattern.parts.at(0).element.node.labels;
  std::string names;
  ast::for_each_name(labels, [&](const ast::Name& name) { names += s(name); });
  EXPECT_EQ(names, "ABC");
  std::string dynamic;
  ast::for_each_dynamic(labels, [&](const ast::Expr& expr) { dynamic += show(expr); });
  EXPECT_EQ(dynamic, "xy");
  EXPECT_TRUE(ast::names_labels(labels));
  const ParsedQuery& any = parse_c5("MATCH (n:%|!%), (m:$(x)&%) RETURN 1");
  const auto& any_match =
      std::get<ast::ReadingClause::Match>(single_part(any).reading_clauses.at(0).node);
  const auto& parts = any_match.pattern.parts;
  EXPECT_FALSE(ast::names_labels(*parts.at(0).element.node.labels));
  EXPECT_TRUE(ast::names_labels(*parts.at(1).element.node.labels));
}

// <-[]-> points both ways; an arrow is plain when written in ASCII with each head against its
// dash (the direction check moves such a head to reverse it).
TEST(Cypher5Tree, ArrowDirectionsAndForms) {
  struct ArrowCase {
    const char* pattern;
    ast::Direction direction;
    bool plain;
  };
  const ArrowCase cases[] = {
      {"(a)-->(b)", ast::Direction::Outgoing, true},
      {"(a)<-[:R]-(b)", ast::Direction::Incoming, true},
      {"(a)--(b)", ast::Direction::Undirected, true},
      {"(a)<-->(b)", ast::Direction::Both, true},
      {"(a)<-[r]->(b)", ast::Direction::Both, true},
      {"(a)-[:R]- >(b)", ast::Direction::Outgoing, false},
      {"(a)< -[:R]-(b)", ast::Direction::Incoming, false},
      {"(a)\u27E8-[:R]-(b)", ast::Direction::Incoming, false},
      {"(a)\u2014[:R]\u2014>(b)", ast::Direction::Outgoing, false},
  };
  for (const auto& c : cases) {
    const auto& rel = first_relationship(c.pattern);
    EXPECT_EQ(rel.direction, c.direction) << c.pattern;
    EXPECT_EQ(rel.plain_arrow, c.plain) << c.pattern;
  }
}

// Two expressions are the same tree when they say the same, however they are written; a name's
// letter case and a string's characters count.
TEST(Cypher5Tree, SameTree) {
  struct SameCase {
    const char* a;
    const char* b;
    bool same;
  };
  const SameCase cases[] = {
      {"count(n)", "count( n )", true},
      {"count(n)", "COUNT(n)", false},
      {"count(DISTINCT n)", "count(distinct n)", true},
      {"count(DISTINCT n)", "count(n)", false},
      {"n.x", "n . x /* the x */", true},
      {"n.x", "n.y", false},
      {"`n`.x", "n.x", true},
      {"1.0", "1.00", true},
      {"0x10", "16", true},
      {"'a'", "\"a\"", true},
      {"'a b'", "'ab'", false},
      {"(n.x)", "n.x", true},
      {"a + b + c", "a + (b + c)", false},
      {"x IS NULL", "x is null", true},
      {"$p", "$q", false},
      {"n:A:B", "n IS A&B", true},
      {"n:A|B", "n:B|A", false},
      {"n:$(x)", "n:$any(x)", false},
      {"[x IN l | x.a]", "[x IN l|x.a]", true},
      {"[x IN l | x.a]", "[y IN l | y.a]", false},
      {"reduce(s = 0, x IN l | s + x)", "reduce(s=0,x IN l|s+x)", true},
      {"CASE x WHEN 1 THEN 2 END", "CASE x WHEN 1 THEN 3 END", false},
      {"n {.a, b: 1}", "n{.a,b:1}", true},
      {"EXISTS { (a)-->(b) }", "exists {(a)-->(b)}", true},
      {"EXISTS { (a)-->(b) }", "EXISTS { (a)<--(b) }", false},
      {"COUNT { MATCH (a:A) RETURN a }", "COUNT { MATCH (a:B) RETURN a }", false},
      {"COLLECT { MATCH (a) RETURN a.x ORDER BY a.y }",
       "COLLECT { MATCH (a) RETURN a.x ORDER BY a.y DESC }", false},
      {"[(a)-[:R*1..2]->(b) | b]", "[(a)-[:R*1..3]->(b) | b]", false},
      {"[(a)-[:R]->(b) WHERE b.x | b]", "[(a)-[:R]->(b) WHERE b.x | b]", true},
      {"shortestPath((a)-[*]-(b))", "allShortestPaths((a)-[*]-(b))", false},
  };
  const auto expr = [](const std::string& text) -> const ast::Expr& {
    const auto& items = std::get<ast::ReturnItems::Items>(
        single_part(parse_c5("RETURN " + text)).return_clause->items.node);
    return items.items.at(0).expr;
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ast::same_tree(expr(c.a), expr(c.b)), c.same) << c.a << " / " << c.b;
    EXPECT_TRUE(ast::same_tree(expr(c.a), expr(c.a))) << c.a;
  }
}

// A procedure call carries its dotted name with the name's span, in both dialects, in a query
// and standing alone.
TEST(Cypher5Tree, ProcedureNamesCarrySpans) {
  for (const Dialect dialect : {Dialect::Core, Dialect::Cypher5}) {
    static std::deque<std::string> texts;
    const std::string& in_query =
        texts.emplace_back("MATCH (n) CALL db.index.fulltext(n) YIELD x RETURN x");
    const ParsedQuery parsed = parse_document(in_query, dialect);
    ASSERT_TRUE(parsed.ok());
    const auto& call =
        std::get<ast::ReadingClause::Call>(single_part(parsed).reading_clauses.at(1).node);
    EXPECT_EQ(call.procedure, "db.index.fulltext");
    EXPECT_EQ(in_query.substr(call.procedure.span.begin,
                              call.procedure.span.end - call.procedure.span.begin),
              "db.index.fulltext");
    // Alone, a call is a standalone call in the core dialect, a query of one CALL in Cypher 5.
    const std::string& alone = texts.emplace_back("CALL db.labels()");
    const ParsedQuery standalone = parse_document(alone, dialect);
    ASSERT_TRUE(standalone.ok());
    const auto* core_call = std::get_if<ast::CypherQuery::StandaloneCall>(&standalone.tree().node);
    const ast::Name& name =
        core_call != nullptr ? core_call->procedure
                             : std::get<ast::ReadingClause::Call>(
                                   single_part(standalone).reading_clauses.at(0).node)
                                   .procedure;
    EXPECT_EQ(name, "db.labels");
    EXPECT_EQ(alone.substr(name.span.begin, name.span.end - name.span.begin), "db.labels");
  }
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
