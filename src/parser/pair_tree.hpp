// The pair tree of a successful parse and the grammar entry point that produces it.
// The tree borrows the query text; building a syntax tree from it is the builder's work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "error.hpp"
#include "parser/dialect.hpp"
#include "parser/parse_failure.hpp"
#include "parser/rules.hpp"

namespace querywarden {

// One matched rule: its byte span in the query and the span of its children's indices in
// the tree's child list. Records are kept in flat arrays; a record never owns memory. (No
// member initialisers: the parser's arrays grow without zero-filling.)
struct PairRecord {
  std::uint32_t begin;
  std::uint32_t end;
  std::uint32_t child_begin;
  std::uint32_t child_count;
  Rule rule;
};

// An allocator whose element construction without arguments leaves plain records
// uninitialised, so that growing an array of them costs no fill.
template <class T>
struct UninitAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitAllocator<U>;
  };
  UninitAllocator() = default;
  template <class U>
  UninitAllocator(const UninitAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
template <class T>
using PairArray = std::vector<T, UninitAllocator<T>>;

class PairTree;

// A cheap view of one pair; valid while its tree (at the same address: moving the tree
// invalidates its pairs) and the query text live.
class Pair {
 public:
  Pair(const PairTree* tree, std::uint32_t index) : tree_(tree), index_(index) {}

  Rule rule() const;
  // The matched text, a view into the query (backticks, quotes and letter case as typed).
  std::string_view text() const;
  // Byte offsets of the matched text in the query, end exclusive.
  std::size_t begin() const;
  std::size_t end() const;

  class Range;
  // The child pairs in input order.
  Range children() const;
  std::size_t child_count() const;
  // The i-th child; i must be below child_count().
  Pair child(std::size_t i) const;

  std::uint32_t index() const { return index_; }
  friend bool operator==(const Pair& a, const Pair& b) {
    return a.tree_ == b.tree_ && a.index_ == b.index_;
  }

 private:
  const PairTree* tree_;
  std::uint32_t index_;
};

// The pairs of a successful parse. Records reached from the top-level list form the tree;
// the arrays may also hold records of abandoned alternatives, which no pair reaches.
class PairTree {
 public:
  PairTree() = default;
  PairTree(std::string_view query, PairArray<PairRecord> records,
           PairArray<std::uint32_t> child_list, PairArray<std::uint32_t> top_level)
      : query_(query),
        records_(std::move(records)),
        child_list_(std::move(child_list)),
        top_level_(std::move(top_level)) {}

  std::string_view query() const { return query_; }
  // The top-level pairs: exactly one, the `cypher` pair, after a successful parse.
  std::size_t top_level_count() const { return top_level_.size(); }
  Pair top_level(std::size_t i) const { return Pair(this, top_level_[i]); }

  const PairRecord& record(std::uint32_t index) const { return records_[index]; }
  std::uint32_t child_index(std::uint32_t slot) const { return child_list_[slot]; }

 private:
  std::string_view query_;
  PairArray<PairRecord> records_;
  PairArray<std::uint32_t> child_list_;
  PairArray<std::uint32_t> top_level_;
};

class Pair::Range {
 public:
  class Iterator {
   public:
    using value_type = Pair;
    using difference_type = std::ptrdiff_t;
    Iterator() = default;
    Iterator(const PairTree* tree, std::uint32_t slot) : tree_(tree), slot_(slot) {}
    Pair operator*() const { return Pair(tree_, tree_->child_index(slot_)); }
    Iterator& operator++() {
      ++slot_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator old = *this;
      ++slot_;
      return old;
    }
    friend bool operator==(const Iterator& a, const Iterator& b) { return a.slot_ == b.slot_; }

   private:
    const PairTree* tree_ = nullptr;
    std::uint32_t slot_ = 0;
  };

  Range(const PairTree* tree, std::uint32_t first, std::uint32_t count)
      : tree_(tree), first_(first), count_(count) {}
  Iterator begin() const { return Iterator(tree_, first_); }
  Iterator end() const { return Iterator(tree_, first_ + count_); }
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }

 private:
  const PairTree* tree_;
  std::uint32_t first_;
  std::uint32_t count_;
};

inline Rule Pair::rule() const { return tree_->record(index_).rule; }
inline std::size_t Pair::begin() const { return tree_->record(index_).begin; }
inline std::size_t Pair::end() const { return tree_->record(index_).end; }
inline std::string_view Pair::text() const {
  const PairRecord& r = tree_->record(index_);
  return tree_->query().substr(r.begin, r.end - r.begin);
}
inline Pair::Range Pair::children() const {
  const PairRecord& r = tree_->record(index_);
  return Range(tree_, r.child_begin, r.child_count);
}
inline std::size_t Pair::child_count() const { return tree_->record(index_).child_count; }
inline Pair Pair::child(std::size_t i) const {
  return Pair(tree_, tree_->child_index(tree_->record(index_).child_begin +
                                        static_cast<std::uint32_t>(i)));
}

// Runs the grammar from the start rule `cypher` over the whole text. On success the tree's
// single top-level pair is the `cypher` pair; the tree borrows `query`, which must outlive it.
// On a syntax error the failure holds the six-line error text and its line and column; input
// nested too deeply fails the same way instead of exhausting the stack.
Result<PairTree, ParseFailure> parse_pairs(std::string_view query);

// As above in the given dialect (Dialect::Core is the entry above). A Cypher 5 tree's top-level
// pair is `c5_cypher`; a Cypher 5 administration or schema command fails with a syntax-error
// text saying that such commands are not checked, at the command's first word.
Result<PairTree, ParseFailure> parse_pairs(std::string_view query, Dialect dialect);

}  // namespace querywarden
