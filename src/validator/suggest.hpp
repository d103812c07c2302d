// Name suggestions: a prepared, sorted list of known names (labels, relationship types or one
// label's properties) and the search for the known name closest to a misspelt one. Holds no
// query state; a CandidateSet is built once per schema and then only read, from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace querywarden {

// A byte-wise sorted list of names plus what the search needs about each one (its lower-cased
// form and a byte-class signature), and the names grouped by lower-cased length so that a search
// only visits names of about the right length.
class CandidateSet {
 public:
  CandidateSet() = default;
  // `sorted_names` must be sorted ascending by bytes and free of duplicates.
  explicit CandidateSet(std::vector<std::string> sorted_names);

  const std::vector<std::string>& names() const { return names_; }
  bool empty() const { return names_.empty(); }
  // Exact, case-sensitive membership (binary search).
  bool contains(std::string_view name) const;

  // The known name closest to `name`, or nullptr. Both texts are compared lower-cased (full
  // Unicode mapping) by byte-wise Levenshtein distance; the accepted distance starts at 3 and
  // a later name must be strictly closer to replace an earlier one, so ties go to the name that
  // sorts first; a name equal up to letter case is returned at once. The result points into
  // names() and is spelled as the schema spells it.
  const std::string* closest_match(std::string_view name) const;

 private:
  struct Entry {
    std::uint32_t lower_offset;  // into lower_pool_
    std::uint32_t lower_length;
    std::uint64_t signature;  // which byte classes occur in the lower-cased name
  };

  std::vector<std::string> names_;
  std::string lower_pool_;
  std::vector<Entry> entries_;
  std::string_view lower(std::uint32_t index) const {
    return std::string_view(lower_pool_).substr(entries_[index].lower_offset,
                                                entries_[index].lower_length);
  }
  // The first name after list position `after` that lower-cases to `lower_name` and is
  // `byte_length` bytes long, or nullptr.
  const std::string* first_equal_after(std::string_view lower_name, std::size_t byte_length,
                                       std::uint32_t after) const;

  // Indices of names_ ordered by (lower-cased length, index); a run of equal lengths is
  // therefore in list order.
  std::vector<std::uint32_t> by_length_;
  // Indices of names_ ordered by (lower-cased name, index).
  std::vector<std::uint32_t> by_lower_;
};

// Byte-wise Levenshtein distance between `a` and `b` when it is at most `bound`, otherwise any
// value above `bound`. Exposed for tests.
std::size_t bounded_distance(std::string_view a, std::string_view b, std::size_t bound);

}  // namespace querywarden
