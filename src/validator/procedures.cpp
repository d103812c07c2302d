// The procedure catalogue: a sorted table searched by name.
#include "validator/procedures.hpp"

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "validator/suggest.hpp"

namespace querywarden {
namespace {

// Rows stay in the order procedures_cypher5.def lists them; the check below requires that order to
// be sorted.
constexpr ProcedureInfo kProcedures[] = {
#define QW_PROCEDURE(name, reads, min_args, max_args, fields) {name, reads, min_args, max_args, fields},
#include "validator/procedures_cypher5.def"
};

// Strict less-than between neighbours proves both sorted order and distinct names, which the
// lower_bound of find_procedure relies on.
constexpr bool is_sorted_table() {
  for (std::size_t i = 1; i < std::size(kProcedures); ++i) {
    if (!(kProcedures[i - 1].name < kProcedures[i].name)) return false;
  }
  return true;
}
static_assert(is_sorted_table(), "the procedure table is sorted by name and distinct");

// Each prefix ends in a dot, so a name such as "apoc.loader" does not match "apoc.load.".
constexpr std::string_view kUncheckedWork[] = {
    "apoc.cypher.", "apoc.export.", "apoc.import.", "apoc.load.", "apoc.periodic.", "apoc.trigger.",
};

}  // namespace

// Names are compared byte by byte with no case folding.
const ProcedureInfo* find_procedure(std::string_view name) {
  const auto* it = std::lower_bound(
      std::begin(kProcedures), std::end(kProcedures), name,
      [](const ProcedureInfo& info, std::string_view key) { return info.name < key; });
  return it != std::end(kProcedures) && it->name == name ? it : nullptr;
}

// Example: fields "node value" and field "value": "node" fails, it and its blank are dropped, then
// "value" matches.
bool yields_field(const ProcedureInfo& info, std::string_view field) {
  std::string_view rest = info.fields;
  while (!rest.empty()) {
    const std::size_t blank = rest.find(' ');
    if (rest.substr(0, blank) == field) return true;
    if (blank == std::string_view::npos) break;
    rest.remove_prefix(blank + 1);
  }
  return false;
}

const std::string* closest_procedure(std::string_view name) {
  // Built once, on the first call, from every catalogue name.
  static const CandidateSet candidates = [] {
    std::vector<std::string> names;
    names.reserve(std::size(kProcedures));
    for (const ProcedureInfo& info : kProcedures) names.emplace_back(info.name);
    return CandidateSet(std::move(names));
  }();
  return candidates.closest_match(name);
}

// Any name under these prefixes counts, whether or not the catalogue lists it.
bool runs_unchecked_work(std::string_view name) {
  return std::any_of(std::begin(kUncheckedWork), std::end(kUncheckedWork),
                     [&](std::string_view prefix) { return name.starts_with(prefix); });
}

}  // namespace querywarden
