// The dialect rules one at a time, which Python cannot do (it only sees whole dialects): each
// row of dialect_rules.def, turned on alone over the core dialect's rules, changes the findings
// of its witness query as the rule says, and no other rule does.
#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parser/dialect.hpp"
#include "parser/parser.hpp"
#include "validator/fix.hpp"
#include "validator/read_only.hpp"
#include "validator/semantic.hpp"

namespace querywarden {
namespace {

constexpr std::string_view kSchema =
    R"({"nodes": {"Person": ["name", "age"], "Company": ["name"], "Odd`Name": []},)"
    R"( "relationships": {"WORKS_AT": ["Person", "Company", []]}})";

// The core dialect's rules with the rule of row `row` turned on as well.
DialectRules with_rule(std::size_t row) {
  DialectRules rules = dialect_rules(Dialect::Core);
  std::size_t i = 0;
#define QW_DIALECT_RULE(name, description, ...) \
  if (i++ == row) rules.name = true;
#include "parser/dialect_rules.def"
  return rules;
}

struct Checked {
  std::string codes;                    // the findings' codes, in order, blank-separated
  std::optional<std::string> corrected;  // the corrected query
};

// Parses `query` as Cypher 5 (whose grammar reads every witness) and checks it under `rules`.
Checked check(const SemanticContext& context, std::string_view query, DialectRules rules) {
  const ParsedQuery parsed = parse_document(query, Dialect::Cypher5);
  EXPECT_TRUE(parsed.ok()) << query;
  SemanticValidator checker(context, query, rules);
  for (const ast::CypherQuery& statement : parsed.statements()) {
    checker.validate_statement(statement);
  }
  const std::vector<ValidationDiagnostic> found = checker.take_diagnostics();
  Checked out;
  for (const ValidationDiagnostic& d : found) {
    if (!out.codes.empty()) out.codes += ' ';
    out.codes += code_text(d.code);
  }
  out.corrected = corrected_query(query, found, rules);
  return out;
}

struct Witness {
  std::string_view rule;
  std::string_view query;
  std::string_view codes_without;  // the findings under the core dialect's rules
  std::string_view codes_with;     // with the rule turned on alone
};

TEST(DialectRules, EachRuleAloneChangesItsWitness) {
  const Witness witnesses[] = {
      {"with_where_sees_earlier", "MATCH (p:Person) WITH p.name AS n WHERE p.age > 1 RETURN n",
       "E501", ""},
      {"aggregation_hides_earlier", "MATCH (p:Person) RETURN count(p) AS c ORDER BY p.name", "",
       "E501"},
      {"set_remove_need_bound", "MATCH (p:Person) SET q.name = 'x'", "", "E501"},
      {"pattern_map_values_checked", "MATCH (p:Person {name: x}) RETURN p", "", "E501"},
      {"merge_actions_checked", "MERGE (p:Person {name: 'a'}) ON CREATE SET p.age = y", "",
       "E501"},
      {"where_labels_narrow", "MATCH (p) WHERE p:Person RETURN p.nme", "", "E303"},
      {"optional_match_keeps_labels", "MATCH (p) OPTIONAL MATCH (p:Company) RETURN p.age",
       "W201 E303", "W201"},
      {"directions_over_all_pairs", "MATCH (c:Company)-->(p:Person) RETURN c", "", "E403"},
      {"with_where_refuses_aggregates", "MATCH (p:Person) WITH p WHERE count(p) > 1 RETURN p",
       "", "E602"},
      {"call_arguments_refuse_aggregates",
       "MATCH (p:Person) CALL db.awaitIndexes(count(p))", "", "E602"},
      {"aggregate_arguments_refuse_aggregates", "MATCH (p:Person) RETURN count(count(p))", "",
       "E602"},
      {"list_iteration_refuses_aggregates", "MATCH (p:Person) RETURN [x IN [1] | count(p)]", "",
       "E602"},
      {"plain_order_by_refuses_aggregates",
       "MATCH (p:Person) RETURN p.name ORDER BY count(p)", "", "E602"},
      {"neo4j_functions", "RETURN length([1])", "W103", ""},
  };
  const Result<Schema, std::string> schema = Schema::from_json(kSchema);
  ASSERT_TRUE(schema.has_value()) << schema.error();
  const SemanticContext context(*schema);

  std::vector<bool> witnessed(kDialectRuleCount, false);
  for (const Witness& w : witnesses) {
    std::size_t row = 0;
    while (row < kDialectRuleCount && kDialectRuleInfo[row].name != w.rule) ++row;
    ASSERT_LT(row, kDialectRuleCount) << w.rule;
    witnessed[row] = true;
    EXPECT_EQ(check(context, w.query, dialect_rules(Dialect::Core)).codes, w.codes_without)
        << w.query;
    for (std::size_t other = 0; other < kDialectRuleCount; ++other) {
      const std::string_view expected = other == row ? w.codes_with : w.codes_without;
      EXPECT_EQ(check(context, w.query, with_rule(other)).codes, expected)
          << w.query << " with " << kDialectRuleInfo[other].name;
    }
  }

  // A misspelt label whose correction holds a backtick: the corrected query needs the doubled
  // backtick, so only backtick_escape_in_names offers it.
  const std::string_view query = "MATCH (n:OddName) RETURN n";
  for (std::size_t row = 0; row < kDialectRuleCount; ++row) {
    const Checked checked = check(context, query, with_rule(row));
    EXPECT_EQ(checked.codes, "E201");
    if (kDialectRuleInfo[row].name == "backtick_escape_in_names") {
      witnessed[row] = true;
      EXPECT_EQ(checked.corrected, "MATCH (n:`Odd``Name`) RETURN n");
    } else {
      EXPECT_EQ(checked.corrected, std::nullopt) << kDialectRuleInfo[row].name;
    }
  }

  // A call the built-in read-only list admits, but that Neo4j plans as an administration act: only
  // procedure_catalogue finds it writing.
  const std::string_view call = "CALL dbms.components()";
  const ParsedQuery parsed = parse_document(call, Dialect::Cypher5);
  ASSERT_TRUE(parsed.ok());
  for (std::size_t row = 0; row < kDialectRuleCount; ++row) {
    const bool writes =
        find_writing_clause(parsed.statements(), ReadOnlyProcedures(), with_rule(row)).has_value();
    const bool catalogue = kDialectRuleInfo[row].name == "procedure_catalogue";
    EXPECT_EQ(writes, catalogue) << kDialectRuleInfo[row].name;
    if (catalogue) witnessed[row] = true;
  }

  for (std::size_t row = 0; row < kDialectRuleCount; ++row) {
    EXPECT_TRUE(witnessed[row]) << kDialectRuleInfo[row].name << " has no witness";
  }
}

}  // namespace
}  // namespace querywarden
