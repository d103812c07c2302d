// The tree builder's depth bound: flat operator chains count one level per operator, the bound
// is exact, a refusal is one unlocated parse error that leaves the builder ready for the next
// query, and the deepest accepted trees copy and destroy within a thread's default stack.
#include <gtest/gtest.h>

#include <cstddef>
#include <variant>
#include <string>
#include <thread>

#include "parser/builder_support.hpp"
#include "parser/parser.hpp"

namespace querywarden {
namespace {

using builder_support::kMaxTreeDepth;

std::string repeat(std::string_view text, std::size_t times) {
  std::string out;
  out.reserve(text.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

std::string refusal() {
  return "Parse error: Query nested too deeply: the syntax tree would exceed " +
         std::to_string(kMaxTreeDepth) + " levels";
}

// A query whose deepest node sits at level k + levels_above.
struct Shape {
  const char* name;
  const char* prefix;
  const char* term;
  const char* suffix;
  std::size_t levels_above;

  std::string make(std::size_t k) const { return prefix + repeat(term, k) + suffix; }
};

// The statement counts one level, a clause one, a pattern element one, an expression one.
constexpr Shape kShapes[] = {
    {"add", "RETURN ", "1 + ", "1", 2},
    {"multiply", "RETURN ", "2 * ", "1", 2},
    {"power", "RETURN ", "2 ^ ", "1", 2},
    {"comparison", "RETURN ", "1 < ", "2", 2},
    {"or", "RETURN ", "true OR ", "false", 2},
    {"and-in-where", "MATCH (n) WHERE ", "true AND ", "true RETURN n", 3},
    {"not", "RETURN ", "NOT ", "true", 2},
    {"property", "MATCH (n) RETURN n", ".p", "", 2},
    {"index", "RETURN [1]", "[0]", "", 3},  // the list literal's item is one level below it
    {"slice", "RETURN [1]", "[..1]", "", 3},
    {"is-null", "RETURN 1", " IS NULL", "", 2},
    {"in-subquery", "CALL { RETURN ", "1 + ", "1 AS x } RETURN x", 4},
    {"in-node-properties", "MATCH (n {a: ", "1 + ", "1}) RETURN n", 4},
    {"in-list", "RETURN [", "1 + ", "1]", 3},
};

class DepthShape : public testing::TestWithParam<Shape> {};

TEST_P(DepthShape, BoundIsExact) {
  const Shape& shape = GetParam();
  const std::size_t deepest = kMaxTreeDepth - shape.levels_above;
  auto accepted = parse(shape.make(deepest));
  ASSERT_TRUE(accepted.has_value()) << accepted.error().display();
  auto refused = parse(shape.make(deepest + 1));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().display(), refusal());
}

TEST_P(DepthShape, HugeChainIsOneUnlocatedError) {
  const std::string query = GetParam().make(200'000);
  auto detailed = parse_with_detail(query);
  ASSERT_FALSE(detailed.has_value());
  EXPECT_EQ(detailed.error().message, refusal());
  EXPECT_FALSE(detailed.error().line_column.has_value());
  // The refusal resets the depth count: the deepest accepted query still builds afterwards.
  const Shape& shape = GetParam();
  EXPECT_TRUE(parse(shape.make(kMaxTreeDepth - shape.levels_above)).has_value());
}

TEST_P(DepthShape, DeepestTreeCopiesAndDestroysOnAWorkerThread) {
  const Shape& shape = GetParam();
  const std::string query = shape.make(kMaxTreeDepth - shape.levels_above);
  bool built = false;
  // A std::thread has the platform's default stack, as the batch pool's workers do.
  std::thread worker([&] {
    auto tree = parse(query);
    if (!tree) return;
    built = true;
    ast::CypherQuery copy = *tree;
    ast::CypherQuery assigned;
    assigned = copy;
    EXPECT_TRUE(std::holds_alternative<ast::CypherQuery::Regular>(assigned.node));
  });
  worker.join();
  EXPECT_TRUE(built);
}

INSTANTIATE_TEST_SUITE_P(Chains, DepthShape, testing::ValuesIn(kShapes),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& c : name) {
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

TEST(Depth, ParenthesesAddNoLevel) {
  const std::string chain = "1" + repeat(" + 1", kMaxTreeDepth - 2);
  EXPECT_TRUE(parse("RETURN " + repeat("(", 50) + chain + repeat(")", 50)).has_value());
  const std::string longer = chain + " + 1";
  EXPECT_FALSE(parse("RETURN " + repeat("(", 50) + longer + repeat(")", 50)).has_value());
}

TEST(Depth, SiblingChainsDoNotAddUp) {
  const std::string chain = "1" + repeat(" + 1", kMaxTreeDepth - 3);
  std::string query = "RETURN [" + chain;
  for (int i = 0; i < 5; ++i) query += ", " + chain;
  query += "]";
  EXPECT_TRUE(parse(query).has_value());
  // Two of them nested, the first hanging under the second, are refused.
  auto refused = parse("RETURN (" + chain + ") + " + chain);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().display(), refusal());
}

}  // namespace
}  // namespace querywarden
