// The semantic walk and the validation driver over the deepest trees the builder accepts: they
// finish within a thread's default stack, and a refused query is one E101 without position.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "parser/builder_support.hpp"
#include "validator/validator.hpp"

namespace querywarden {
namespace {

using builder_support::kMaxTreeDepth;

std::string repeat(std::string_view text, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

struct Shape {
  const char* name;
  const char* prefix;
  const char* term;
  const char* suffix;
};

// Each is about k levels deep, valid against the schema below, and walked by the checker at
// every level (scopes, property and function checks, aggregates).
constexpr Shape kShapes[] = {
    {"add", "MATCH (n:Person) RETURN ", "n.age + ", "1 AS x"},
    {"and", "MATCH (n:Person) WHERE ", "n.age > 1 AND ", "true RETURN n"},
    {"not", "MATCH (n:Person) WHERE ", "NOT ", "n.age > 1 RETURN n"},
    {"property", "MATCH (n:Person) RETURN n.name", ".name", " AS x"},
    {"index", "MATCH (n:Person) RETURN [n.age]", "[0]", " AS x"},
    {"function-args", "MATCH (n:Person) RETURN count(", "n.age + ", "1) AS x"},
};

QueryWarden& warden() {
  static QueryWarden instance(Schema({{"Person", {{"name", "age"}}}}, {}));
  return instance;
}

class ValidatorDepth : public testing::TestWithParam<Shape> {};

TEST_P(ValidatorDepth, DeepestAcceptedTreeValidatesOnAWorkerThread) {
  const Shape& shape = GetParam();
  const std::string query = shape.prefix + repeat(shape.term, kMaxTreeDepth - 10) + shape.suffix;
  ValidationResult result;
  std::thread worker([&] { result = warden().validate(query); });
  worker.join();
  EXPECT_TRUE(result.syntax_errors().empty()) << result.syntax_errors().front();
  EXPECT_TRUE(result.is_valid()) << (result.errors().empty() ? "" : result.errors().front());
}

TEST_P(ValidatorDepth, TooDeepIsOneUnlocatedSyntaxError) {
  const Shape& shape = GetParam();
  const std::string query = shape.prefix + repeat(shape.term, 200'000) + shape.suffix;
  const ValidationResult result = warden().validate(query);
  const std::string message =
      "Parse error: Query nested too deeply: the syntax tree would exceed " +
      std::to_string(kMaxTreeDepth) + " levels";
  ASSERT_EQ(result.diagnostics.size(), 1u);
  EXPECT_EQ(result.diagnostics[0].code, DiagnosticCode::ParseError);
  EXPECT_EQ(result.diagnostics[0].message, message);
  EXPECT_FALSE(result.diagnostics[0].position.has_value());
  EXPECT_EQ(result.syntax_errors(), std::vector<std::string>{message});
  EXPECT_FALSE(result.is_valid());
}

INSTANTIATE_TEST_SUITE_P(Chains, ValidatorDepth, testing::ValuesIn(kShapes),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& c : name) {
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

// Under Cypher 5 an ORDER BY after DISTINCT compares its expressions with the projected ones as
// trees: the deepest accepted ones, the same and differing at their deepest level.
TEST(ValidatorDepth, ProjectedExpressionsCompareOnAWorkerThread) {
  WardenOptions options;
  options.dialect = Dialect::Cypher5;
  QueryWarden cypher5(Schema({{"Person", {{"name", "age"}}}}, {}), options);
  const std::string chain = repeat("n.age + ", kMaxTreeDepth - 10);
  for (const char* last : {"1", "2"}) {
    const std::string query =
        "MATCH (n:Person) RETURN DISTINCT " + chain + "1 AS x ORDER BY " + chain + last;
    ValidationResult result;
    std::thread worker([&] { result = cypher5.validate(query); });
    worker.join();
    EXPECT_TRUE(result.syntax_errors().empty()) << result.syntax_errors().front();
    // The differing expression names n, which the projection hides.
    EXPECT_EQ(result.is_valid(), std::string(last) == "1") << last;
  }
}

}  // namespace
}  // namespace querywarden
