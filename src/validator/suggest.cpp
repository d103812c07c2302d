// Closest-name search. Only names whose lower-cased length is within the accepted distance of
// the query name can match, so the search merges the few length runs of by_length_ back into
// list order and skips the rest; a byte-class signature and a banded distance computation keep
// the work per visited name small. None of these shortcuts changes which name is returned.
#include "validator/suggest.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>

#include "text/unicode_case.hpp"

namespace querywarden {
namespace {

constexpr std::size_t kMaxDistance = 3;

std::uint64_t signature_of(std::string_view text) {
  std::uint64_t sig = 0;
  for (char c : text) sig |= std::uint64_t{1} << (static_cast<unsigned char>(c) & 63);
  return sig;
}

// One insertion, deletion or substitution changes the set of byte classes by at most two
// members, so half the size of the symmetric difference is a lower bound of the distance.
std::size_t signature_bound(std::uint64_t a, std::uint64_t b) {
  return (static_cast<std::size_t>(std::popcount(a ^ b)) + 1) / 2;
}

std::size_t length_gap(std::size_t a, std::size_t b) { return a > b ? a - b : b - a; }

}  // namespace

std::size_t bounded_distance(std::string_view a, std::string_view b, std::size_t bound) {
  const std::size_t n = a.size();
  const std::size_t m = b.size();
  if (length_gap(n, m) > bound) return bound + 1;
  if (n == 0) return m;
  if (m == 0) return n;
  constexpr std::size_t kInf = std::numeric_limits<std::size_t>::max() / 2;
  constexpr std::size_t kStackRow = 64;
  std::array<std::size_t, 2 * kStackRow> stack_rows;
  std::vector<std::size_t> heap_rows;
  std::size_t* prev = stack_rows.data();
  if (m + 1 > kStackRow) {
    heap_rows.resize(2 * (m + 1));
    prev = heap_rows.data();
  }
  std::size_t* cur = prev + (m + 1);
  // Only cells with |i - j| <= bound can hold a value <= bound; the others count as infinite.
  for (std::size_t j = 0; j <= m; ++j) prev[j] = j <= bound ? j : kInf;
  for (std::size_t i = 1; i <= n; ++i) {
    const std::size_t lo = i > bound ? i - bound : 1;
    const std::size_t hi = std::min(m, i + bound);
    cur[lo - 1] = lo == 1 ? (i <= bound ? i : kInf) : kInf;
    std::size_t row_min = cur[lo - 1];
    for (std::size_t j = lo; j <= hi; ++j) {
      std::size_t value;
      if (a[i - 1] == b[j - 1]) {
        value = prev[j - 1];
      } else {
        value = 1 + std::min({prev[j - 1], prev[j], cur[j - 1]});
      }
      cur[j] = std::min(value, kInf);
      row_min = std::min(row_min, cur[j]);
    }
    if (hi < m) cur[hi + 1] = kInf;
    if (row_min > bound) return bound + 1;
    std::swap(prev, cur);
  }
  return std::min(prev[m], bound + 1);
}

CandidateSet::CandidateSet(std::vector<std::string> sorted_names)
    : names_(std::move(sorted_names)) {
  entries_.reserve(names_.size());
  std::size_t total = 0;
  for (const std::string& name : names_) total += name.size();
  lower_pool_.reserve(total);
  for (const std::string& name : names_) {
    const std::size_t offset = lower_pool_.size();
    append_lowercase(name, lower_pool_);
    const std::string_view lowered = std::string_view(lower_pool_).substr(offset);
    entries_.push_back({static_cast<std::uint32_t>(offset),
                        static_cast<std::uint32_t>(lowered.size()), signature_of(lowered)});
  }
  by_length_.resize(names_.size());
  for (std::uint32_t i = 0; i < by_length_.size(); ++i) by_length_[i] = i;
  std::stable_sort(by_length_.begin(), by_length_.end(), [&](std::uint32_t x, std::uint32_t y) {
    return entries_[x].lower_length < entries_[y].lower_length;
  });
  by_lower_.resize(names_.size());
  for (std::uint32_t i = 0; i < by_lower_.size(); ++i) by_lower_[i] = i;
  std::stable_sort(by_lower_.begin(), by_lower_.end(),
                   [&](std::uint32_t x, std::uint32_t y) { return lower(x) < lower(y); });
}

const std::string* CandidateSet::first_equal_after(std::string_view lower_name,
                                                   std::size_t byte_length,
                                                   std::uint32_t after) const {
  auto it = std::lower_bound(
      by_lower_.begin(), by_lower_.end(), lower_name,
      [&](std::uint32_t index, std::string_view value) { return lower(index) < value; });
  for (; it != by_lower_.end() && lower(*it) == lower_name; ++it) {
    if (*it > after && names_[*it].size() == byte_length) return &names_[*it];
  }
  return nullptr;
}

bool CandidateSet::contains(std::string_view name) const {
  auto it = std::lower_bound(names_.begin(), names_.end(), name,
                             [](const std::string& a, std::string_view b) { return a < b; });
  return it != names_.end() && *it == name;
}

const std::string* CandidateSet::closest_match(std::string_view name) const {
  if (names_.empty()) return nullptr;
  const std::string lower_name = to_lowercase(name);
  const std::uint64_t name_sig = signature_of(lower_name);
  const std::size_t len = lower_name.size();

  // The runs of by_length_ whose lower-cased length lies within kMaxDistance of len; each run is
  // in list order, and merging them visits the candidates in list order.
  constexpr std::size_t kRuns = 2 * kMaxDistance + 1;
  std::array<std::size_t, kRuns> cursor{};
  std::array<std::size_t, kRuns> run_end{};
  std::size_t runs = 0;
  const auto length_at = [&](std::size_t pos) { return entries_[by_length_[pos]].lower_length; };
  const std::size_t shortest = len > kMaxDistance ? len - kMaxDistance : 0;
  std::size_t pos = static_cast<std::size_t>(
      std::lower_bound(by_length_.begin(), by_length_.end(), shortest,
                       [&](std::uint32_t index, std::size_t value) {
                         return entries_[index].lower_length < value;
                       }) -
      by_length_.begin());
  while (pos < by_length_.size() && length_at(pos) <= len + kMaxDistance) {
    const std::size_t run_length = length_at(pos);
    const std::size_t start = pos;
    while (pos < by_length_.size() && length_at(pos) == run_length) ++pos;
    cursor[runs] = start;
    run_end[runs] = pos;
    ++runs;
  }

  std::size_t bound = kMaxDistance;
  const std::string* best = nullptr;
  while (true) {
    std::size_t pick = kRuns;
    std::uint32_t pick_index = std::numeric_limits<std::uint32_t>::max();
    for (std::size_t r = 0; r < runs; ++r) {
      if (cursor[r] < run_end[r] && by_length_[cursor[r]] < pick_index) {
        pick = r;
        pick_index = by_length_[cursor[r]];
      }
    }
    if (pick == kRuns) break;
    ++cursor[pick];
    const std::string& candidate = names_[pick_index];
    const Entry& entry = entries_[pick_index];
    if (length_gap(name.size(), candidate.size()) > bound) continue;
    if (length_gap(len, entry.lower_length) > bound) continue;
    if (signature_bound(name_sig, entry.signature) > bound) continue;
    const std::size_t distance = bounded_distance(lower_name, lower(pick_index), bound);
    if (distance > bound) continue;
    if (distance == 0) return &candidate;
    best = &candidate;
    bound = distance - 1;
    if (bound == 0) {
      // From here on only a later name equal after lower-casing and of the same byte length can
      // replace the match; look it up instead of scanning for it.
      const std::string* equal = first_equal_after(lower_name, name.size(), pick_index);
      return equal != nullptr ? equal : best;
    }
  }
  return best;
}

}  // namespace querywarden
