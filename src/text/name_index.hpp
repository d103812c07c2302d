// A list of distinct names with their positions, searched linearly while it is small and through
// a hash index once it is large: the set and map of names the builder and the checker keep per
// query, which are almost always small.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace querywarden {

// Names (views that must outlive the index) numbered in insertion order from 0.
class NameIndex {
 public:
  static constexpr std::uint32_t kAbsent = ~std::uint32_t{0};

  std::size_t size() const { return names_.size(); }
  bool empty() const { return names_.empty(); }
  bool contains(std::string_view name) const { return find(name) != kAbsent; }
  const std::vector<std::string_view>& names() const { return names_; }

  // The position of `name`, or kAbsent.
  std::uint32_t find(std::string_view name) const {
    if (!index_.empty()) {
      auto it = index_.find(name);
      return it == index_.end() ? kAbsent : it->second;
    }
    for (std::size_t i = 0; i < names_.size(); ++i) {
      if (names_[i] == name) return static_cast<std::uint32_t>(i);
    }
    return kAbsent;
  }

  // Appends `name`, which must be absent, and returns its position.
  std::uint32_t append(std::string_view name) {
    const auto position = static_cast<std::uint32_t>(names_.size());
    names_.push_back(name);
    if (!index_.empty()) {
      index_.emplace(name, position);
    } else if (names_.size() > kIndexFrom) {
      for (std::uint32_t i = 0; i < names_.size(); ++i) index_.emplace(names_[i], i);
    }
    return position;
  }

  // Adds `name` unless present; true when it was added.
  bool insert(std::string_view name) {
    if (contains(name)) return false;
    append(name);
    return true;
  }

  // Removes the name at `position` by moving the last name into its place (so the last name's
  // position becomes `position`).
  void swap_remove(std::uint32_t position) {
    const auto last = static_cast<std::uint32_t>(names_.size() - 1);
    if (!index_.empty()) index_.erase(names_[position]);
    if (position != last) {
      names_[position] = names_[last];
      if (!index_.empty()) index_[names_[position]] = position;
    }
    names_.pop_back();
  }

  void clear() {
    names_.clear();
    index_.clear();
  }

 private:
  static constexpr std::size_t kIndexFrom = 16;
  std::vector<std::string_view> names_;
  std::unordered_map<std::string_view, std::uint32_t> index_;  // filled once names_ is large
};

}  // namespace querywarden
