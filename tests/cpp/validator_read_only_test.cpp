// The search for a query's first writing clause over Cypher 5 trees (the core dialect's is
// observed from Python through parse_query and read-only mode): which clause is found and the
// keyword ranges it reports.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "parser/parser.hpp"
#include "validator/read_only.hpp"

namespace querywarden {
namespace {

struct Case {
  std::string_view query;
  std::string_view clause;  // empty when the query only reads
  std::vector<std::string_view> spans;
};

const Case kCases[] = {
    {"MATCH (n:Person) RETURN n.name", "", {}},
    {"CALL db.labels() YIELD label RETURN label", "", {}},
    {"OPTIONAL CALL apoc.meta.schema() YIELD value RETURN value", "", {}},
    {"CALL (n) { MATCH (n)--(m) RETURN m } RETURN m", "", {}},
    {"INSERT (n:Person)", "INSERT", {"INSERT"}},
    {"MATCH (n) NODETACH  DELETE n", "NODETACH DELETE", {"NODETACH", "DELETE"}},
    {"load /* file */ csv FROM 'file:///a.csv' AS row RETURN row", "LOAD CSV", {"load", "csv"}},
    {"MATCH (n) CALL (n) { RETURN n AS m } IN 3 CONCURRENT TRANSACTIONS RETURN m",
     "IN TRANSACTIONS", {"IN", "TRANSACTIONS"}},
    {"CALL (n) { SET n.x = 1 } IN TRANSACTIONS", "SET", {"SET"}},
    {"CALL { RETURN 1 AS m } in $n concurrent transactions OF 10 ROWS RETURN m", "IN TRANSACTIONS",
     {"in", "transactions"}},
    {"OPTIONAL CALL apoc.create.node(['A'], {}) YIELD node RETURN node",
     "CALL apoc.create.node", {"CALL", "apoc.create.node"}},
    {"MATCH (n) WITH n MERGE (n)-[:R]->(m) ON CREATE SET m.x = 1", "MERGE", {"MERGE"}},
    // Procedures Neo4j's catalogue knows are judged by it alone, whatever the added entries say;
    // those that run unchecked work never read; unknown ones need an entry.
    {"CALL apoc.create.node(['A'], {}) YIELD node RETURN node", "CALL apoc.create.node",
     {"CALL", "apoc.create.node"}},
    {"CALL dbms.components()", "CALL dbms.components", {"CALL", "dbms.components"}},
    {"CALL apoc.meta.nodeTypeProperties()", "", {}},
    {"CALL apoc.load.json('file:///a.json') YIELD value RETURN value", "CALL apoc.load.json",
     {"CALL", "apoc.load.json"}},
    {"CALL apoc.cypher.run('MATCH (n) RETURN n', {}) YIELD value RETURN value",
     "CALL apoc.cypher.run", {"CALL", "apoc.cypher.run"}},
    {"CALL apoc.periodic.commit('MATCH (n) RETURN 0 LIMIT 1', {})", "CALL apoc.periodic.commit",
     {"CALL", "apoc.periodic.commit"}},
    {"CALL my.reads.thing()", "", {}},
    {"CALL my.other.thing()", "CALL my.other.thing", {"CALL", "my.other.thing"}},
};

TEST(FindWritingClause, Cypher5Clauses) {
  const std::string added[] = {"apoc.*", "my.reads.*"};
  const ReadOnlyProcedures allowed(added);
  for (const Case& c : kCases) {
    const ParsedQuery parsed = parse_document(c.query, Dialect::Cypher5);
    ASSERT_TRUE(parsed.ok()) << c.query << ": " << parsed.failure().message;
    const std::optional<WritingClause> found =
        find_writing_clause(parsed.statements(), allowed, dialect_rules(Dialect::Cypher5));
    if (c.clause.empty()) {
      EXPECT_FALSE(found.has_value()) << c.query << ": " << found->clause;
      continue;
    }
    ASSERT_TRUE(found.has_value()) << c.query;
    EXPECT_EQ(found->clause, c.clause) << c.query;
    std::vector<std::string_view> spans;
    for (const SourceSpan& span : found->spans) {
      spans.push_back(c.query.substr(span.begin, span.end - span.begin));
    }
    EXPECT_EQ(spans, c.spans) << c.query;
  }
}

}  // namespace
}  // namespace querywarden
