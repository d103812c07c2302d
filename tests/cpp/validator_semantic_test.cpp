// Core pieces of the semantic checker that Python cannot reach directly: the Unicode case
// mapping, the closest-name search (against a plain reference implementation) and the function
// table lookup. The checker's diagnostics are tested through Python in tests/test_semantic.py.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "text/unicode_case.hpp"
#include "validator/functions.hpp"
#include "validator/semantic.hpp"
#include "validator/suggest.hpp"

namespace querywarden {
namespace {

struct CaseCase {
  const char* input;
  const char* lower;
  const char* upper;
};

TEST(UnicodeCase, FullMappings) {
  const CaseCase cases[] = {
      {"MATCH count", "match count", "MATCH COUNT"},
      {"", "", ""},
      // sharp s upper-cases to two letters; capital I with dot lower-cases to i + combining dot
      {"\xC3\x9F", "\xC3\x9F", "SS"},
      {"\xC4\xB0", "i\xCC\x87", "\xC4\xB0"},
      {"\xE2\x84\xAA", "k", "\xE2\x84\xAA"},  // Kelvin sign
      {"\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89"},
      {"\xEF\xAC\x81", "\xEF\xAC\x81", "FI"},                    // ligature fi
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8", "\xF0\x90\x90\x80"},  // Deseret, four bytes
      {"a\xFF" "B\xC3", "a\xFF" "b\xC3", "A\xFF" "B\xC3"},  // invalid bytes kept
  };
  for (const CaseCase& c : cases) {
    EXPECT_EQ(to_lowercase(c.input), c.lower) << c.input;
    EXPECT_EQ(to_uppercase(c.input), c.upper) << c.input;
  }
}

TEST(UnicodeCase, FinalSigma) {
  // Capital sigma is final after a cased letter when no cased letter follows; case-ignorable
  // characters (here an apostrophe and a combining acute) are skipped both ways.
  const char* const kSigma = "\xCE\xA3";
  const std::string small = "\xCF\x83";
  const std::string final_form = "\xCF\x82";
  struct SigmaCase {
    std::string input;
    std::string lower;
  };
  const std::string alpha = "\xCE\x91";  // capital alpha
  const std::string small_alpha = "\xCE\xB1";
  const SigmaCase cases[] = {
      {kSigma, small},
      {alpha + kSigma, small_alpha + final_form},
      {alpha + kSigma + alpha, small_alpha + small + small_alpha},
      {alpha + kSigma + " x", small_alpha + final_form + " x"},
      {alpha + "'" + kSigma, small_alpha + "'" + final_form},
      {alpha + kSigma + "'" + alpha, small_alpha + small + "'" + small_alpha},
      {alpha + kSigma + "\xCC\x81", small_alpha + final_form + "\xCC\x81"},
      {std::string("1") + kSigma, "1" + small},
      {alpha + kSigma + kSigma, small_alpha + small + final_form},
  };
  for (const SigmaCase& c : cases) EXPECT_EQ(to_lowercase(c.input), c.lower) << c.input;
}

// The search exactly as specified, without any of the shortcuts of CandidateSet.
std::size_t full_distance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> prev(b.size() + 1), cur(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) prev[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    cur[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      cur[j] = a[i - 1] == b[j - 1] ? prev[j - 1]
                                    : 1 + std::min({prev[j - 1], prev[j], cur[j - 1]});
    }
    std::swap(prev, cur);
  }
  return prev[b.size()];
}

const std::string* reference_match(const std::string& name, const std::vector<std::string>& list) {
  std::size_t bound = 3;
  const std::string* best = nullptr;
  const auto gap = [](std::size_t x, std::size_t y) { return x > y ? x - y : y - x; };
  for (const std::string& c : list) {
    if (gap(name.size(), c.size()) > bound) continue;
    const std::string n = to_lowercase(name);
    const std::string l = to_lowercase(c);
    if (gap(n.size(), l.size()) > bound) continue;
    const std::size_t d = full_distance(n, l);
    if (d > bound) continue;
    if (d == 0) return &c;
    best = &c;
    bound = d - 1;
  }
  return best;
}

struct MatchCase {
  const char* name;
  std::vector<std::string> candidates;
  const char* expected;  // nullptr: no match
};

TEST(ClosestMatch, Cases) {
  const MatchCase cases[] = {
      {"person", {"Movie", "Person"}, "Person"},
      {"Persn", {"Person", "Persons"}, "Person"},
      {"Cat", {"Bat", "Car"}, "Bat"},
      {"Org", {"Organization"}, nullptr},
      {"Person", {}, nullptr},
      {"Zebra", {"Movie", "Person"}, nullptr},
      {"movie", {"Mavie", "Movie"}, "Movie"},
      {"nam", {"age", "name"}, "name"},
      {"", {"ab", "abcd"}, "ab"},
      // the distance counts bytes: e-acute is two bytes, so two edits away from "e"
      {"Caf\xC3\xA9", {"Cafe"}, "Cafe"},
      {"\xC3\x89T\xC3\x89", {"\xC3\xA9t\xC3\xA9"}, "\xC3\xA9t\xC3\xA9"},
      // equal up to case wins at once even after a closer-sorted accepted candidate
      {"ABCD", {"ABCE", "abcd"}, "abcd"},
  };
  for (const MatchCase& c : cases) {
    CandidateSet set(c.candidates);
    const std::string* got = set.closest_match(c.name);
    if (c.expected == nullptr) {
      EXPECT_EQ(got, nullptr) << c.name << " -> " << *got;
    } else {
      ASSERT_NE(got, nullptr) << c.name;
      EXPECT_EQ(*got, c.expected) << c.name;
    }
  }
}

// Deterministic generator for the randomized comparisons.
struct Lcg {
  std::uint64_t state;
  std::uint32_t next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(state >> 33);
  }
};

std::string random_name(Lcg& rng) {
  static const char* const kPieces[] = {"a", "b", "c", "A", "B", "x", "\xC3\xA9", "\xC3\x89",
                                        "\xCE\xA3", "\xE2\x84\xAA", "k", "_"};
  std::string out;
  const std::size_t length = rng.next() % 9;
  for (std::size_t i = 0; i < length; ++i) out += kPieces[rng.next() % std::size(kPieces)];
  return out;
}

TEST(ClosestMatch, AgreesWithReference) {
  Lcg rng{12345};
  int matched = 0;
  for (int round = 0; round < 300; ++round) {
    std::vector<std::string> names;
    const std::size_t count = rng.next() % 40;
    for (std::size_t i = 0; i < count; ++i) names.push_back(random_name(rng));
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    const CandidateSet set(names);
    for (int probe = 0; probe < 20; ++probe) {
      const std::string name = random_name(rng);
      const std::string* expected = reference_match(name, names);
      const std::string* got = set.closest_match(name);
      ASSERT_EQ(expected == nullptr, got == nullptr) << name;
      if (expected != nullptr) {
        EXPECT_EQ(*got, *expected) << name;
        ++matched;
      }
    }
  }
  EXPECT_GT(matched, 1000);  // the comparison is not vacuous
}

TEST(ClosestMatch, BoundedDistanceAgreesWithFullDistance) {
  Lcg rng{99};
  for (int round = 0; round < 2000; ++round) {
    const std::string a = random_name(rng);
    const std::string b = random_name(rng);
    const std::size_t bound = rng.next() % 4;
    const std::size_t full = full_distance(a, b);
    const std::size_t bounded = bounded_distance(a, b, bound);
    if (full <= bound) {
      EXPECT_EQ(bounded, full) << a << " / " << b;
    } else {
      EXPECT_GT(bounded, bound) << a << " / " << b;
    }
  }
}

TEST(ClosestMatch, LongNamesUseTheHeapRows) {
  const std::string base(200, 'q');
  const CandidateSet set({base + "ab", base + "abcd"});
  const std::string* got = set.closest_match(base + "AC");
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(*got, base + "ab");
}

TEST(Functions, Lookup) {
  struct Lookup {
    const char* name;
    const char* found;  // nullptr: unknown
  };
  const Lookup cases[] = {
      {"count", "count"},
      {"COUNT", "count"},
      {"percentileCont", "percentilecont"},
      {"\xE2\x84\xAA" "eys", "keys"},  // Kelvin sign lower-cases to k
      {"apoc.coll.sum", nullptr},
      {"myFunc", nullptr},
      {"", nullptr},
      {"averylongfunctionnamethatisnotknown", nullptr},
  };
  for (const Lookup& c : cases) {
    const FunctionInfo* info = find_function(c.name);
    if (c.found == nullptr) {
      EXPECT_EQ(info, nullptr) << c.name;
    } else {
      ASSERT_NE(info, nullptr) << c.name;
      EXPECT_EQ(info->name, c.found);
    }
  }
  EXPECT_TRUE(find_function("sum")->is_numeric_aggregate());
  EXPECT_TRUE(find_function("collect")->is_aggregate());
  EXPECT_FALSE(find_function("max")->is_numeric_aggregate());
  EXPECT_FALSE(find_function("coalesce")->max().has_value());
}

// Large scopes switch to a hash index; erasing from the middle must keep it consistent.
TEST(Scope, IndexSurvivesErase) {
  std::vector<std::string> names;
  for (int i = 0; i < 60; ++i) {
    names.emplace_back(1, 'v');
    names.back() += std::to_string(i);
  }
  // The scope keeps views of the names it is given, so they must outlive it.
  const std::vector<ast::Name> labels = {{"A"}, {"B"}};
  const std::vector<ast::Name> more_labels = {{"B"}, {"C"}};
  Scope scope;
  for (const std::string& name : names) scope.bind_with(name, labels);
  scope.bind_with("v7", more_labels);
  for (int i = 0; i < 60; i += 3) scope.erase(names[i]);
  for (int i = 0; i < 60; ++i) {
    EXPECT_EQ(scope.contains(names[i]), i % 3 != 0) << names[i];
  }
  ASSERT_NE(scope.find("v7"), nullptr);
  EXPECT_EQ(*scope.find("v7"), (Scope::Names{"A", "B", "C"}));
  scope.bind("v7", {});
  EXPECT_TRUE(scope.find("v7")->empty());
  scope.clear();
  EXPECT_TRUE(scope.empty());
  EXPECT_FALSE(scope.contains("v1"));
}

}  // namespace
}  // namespace querywarden
