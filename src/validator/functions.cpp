// The function tables, sorted by name at compile time and searched by binary search. Call names
// are lower-cased without allocating when they are short ASCII, the usual case.
#include "validator/functions.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "text/unicode_case.hpp"

namespace querywarden {
namespace {

// Each functions.def row becomes one entry, the macro turning the bare name into a string literal.
constexpr FunctionInfo kTable[] = {
#define QW_FUNCTION(name, min_args, max_args, kind) {#name, min_args, max_args, FunctionKind::kind},
#include "validator/functions.def"
};
constexpr std::size_t kCount = std::size(kTable);
// Fails the build when the .def file gains or loses a row, until this count is changed too.
static_assert(kCount == 73, "the function table has 73 rows");

constexpr FunctionInfo kCypher5Table[] = {
#define QW_CYPHER5_FUNCTION(name, min_args, max_args) \
  {name, min_args, max_args, FunctionKind::Scalar},
#include "validator/functions_cypher5.def"
};

// Copies and sorts a table during constant evaluation, so lookups can binary-search with nothing
// done at startup.
template <std::size_t N>
constexpr std::array<FunctionInfo, N> sorted(const FunctionInfo (&table)[N]) {
  std::array<FunctionInfo, N> out{};
  std::copy(std::begin(table), std::end(table), out.begin());
  std::sort(out.begin(), out.end(),
            [](const FunctionInfo& a, const FunctionInfo& b) { return a.name < b.name; });
  return out;
}
constexpr auto kSorted = sorted(kTable);
constexpr auto kCypher5Sorted = sorted(kCypher5Table);

// Run on a sorted array, so a duplicate name sits right after its twin; also refuses upper-case
// letters, which lookups never match, and a finite maximum below the minimum.
template <std::size_t N>
constexpr bool names_are_unique_lower_case(const std::array<FunctionInfo, N>& table) {
  for (std::size_t i = 0; i < N; ++i) {
    if (i > 0 && table[i - 1].name == table[i].name) return false;
    for (char c : table[i].name) {
      if (c >= 'A' && c <= 'Z') return false;
    }
    const FunctionInfo& info = table[i];
    if (info.max_args >= 0 && static_cast<unsigned>(info.max_args) < info.min_args) return false;
  }
  return true;
}
static_assert(names_are_unique_lower_case(kSorted), "names are unique, lower case, min <= max");
static_assert(names_are_unique_lower_case(kCypher5Sorted),
              "names are unique, lower case, min <= max");

template <std::size_t N>
const FunctionInfo* find_in(const std::array<FunctionInfo, N>& table, std::string_view lower) {
  auto it = std::lower_bound(
      table.begin(), table.end(), lower,
      [](const FunctionInfo& info, std::string_view n) { return info.name < n; });
  if (it == table.end() || it->name != lower) return nullptr;
  return &*it;
}

// A name in both tables would always be found in the core table first, leaving its Cypher 5 row
// unused.
constexpr bool tables_are_disjoint() {
  for (const FunctionInfo& info : kCypher5Table) {
    for (const FunctionInfo& core : kTable) {
      if (core.name == info.name) return false;
    }
  }
  return true;
}
static_assert(tables_are_disjoint(), "the Cypher 5 table holds only functions the core lacks");

// No name of either table is longer, so this sizes the stack buffer of find_function.
constexpr std::size_t kLongestName = [] {
  std::size_t longest = 0;
  for (const FunctionInfo& info : kTable) longest = std::max(longest, info.name.size());
  for (const FunctionInfo& info : kCypher5Table) longest = std::max(longest, info.name.size());
  return longest;
}();

const FunctionInfo* find_lower(std::string_view lower, const DialectRules& rules) {
  if (const FunctionInfo* found = find_in(kSorted, lower)) return found;
  // The Cypher 5 table is searched only when the dialect rules enable Neo4j functions.
  return rules.neo4j_functions ? find_in(kCypher5Sorted, lower) : nullptr;
}

}  // namespace

const FunctionInfo* find_function(std::string_view written_name, DialectRules rules) {
  std::array<char, kLongestName> buffer{};
  // A name longer than every table name skips the buffer, which could not hold it.
  bool ascii = written_name.size() <= kLongestName;
  for (std::size_t i = 0; ascii && i < written_name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(written_name[i]);
    if (c >= 0x80) {
      ascii = false;
    } else {
      // Example: "toUpper" is folded to "toupper" in place; other ASCII bytes are copied as they
      // are.
      buffer[i] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    }
  }
  if (ascii) return find_lower(std::string_view(buffer.data(), written_name.size()), rules);
  // Long or non-ASCII names: a long ASCII name matches nothing, but a non-ASCII one may lower-case
  // to a table name (the Kelvin sign lower-cases to "k").
  bool has_non_ascii = false;
  for (char c : written_name) has_non_ascii |= static_cast<unsigned char>(c) >= 0x80;
  if (!has_non_ascii) return nullptr;
  // The only allocating path, reached just for names with a byte of 0x80 or above.
  return find_lower(to_lowercase(written_name), rules);
}

}  // namespace querywarden
