// Owned text for the names a syntax tree cannot view in its query text: a Cypher 5 name in
// backticks with a doubled backtick inside (`a``b` is the name a`b). Held by the parse result
// beside the tree, so that the tree's views stay valid as long as the result.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <utility>

namespace querywarden {

class NameStore {
 public:
  // Keeps `text` and returns a view of it, valid for the store's lifetime (a store that is moved
  // keeps its texts where they are).
  std::string_view keep(std::string text) { return texts_.emplace_back(std::move(text)); }

 private:
  std::deque<std::string> texts_;
};

}  // namespace querywarden
