// The pair tree of a successful parse and the grammar entry point that produces it.
// The tree borrows the query text; building a syntax tree from it is the builder's work.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "error.hpp"
#include "parser/dialect.hpp"
#include "parser/parse_failure.hpp"
#include "parser/rules.hpp"

namespace querywarden {

// The expression chain: the precedence levels an operand passes through, loosest first. A
// level that matched exactly one operand and nothing else has one child of the next level with
// the same text, so the parser keeps such runs of levels in one record (see PairRecord).
inline constexpr std::array<Rule, 13> kExpressionChain = {
    Rule::expression,   Rule::or_expr,         Rule::xor_expr,     Rule::and_expr,
    Rule::not_expr,     Rule::comparison_expr, Rule::add_sub_expr, Rule::mul_div_expr,
    Rule::mod_expr,     Rule::power_expr,      Rule::unary_expr,   Rule::postfix_expr,
    Rule::atom};

namespace detail {
constexpr std::array<std::int8_t, kRuleCount> make_chain_levels() {
  std::array<std::int8_t, kRuleCount> levels{};
  for (std::int8_t& level : levels) level = -1;
  for (std::size_t i = 0; i < kExpressionChain.size(); ++i) {
    levels[static_cast<std::size_t>(kExpressionChain[i])] = static_cast<std::int8_t>(i);
  }
  return levels;
}
inline constexpr std::array<std::int8_t, kRuleCount> kChainLevels = make_chain_levels();
}  // namespace detail

// The rule's place in kExpressionChain, or -1 for a rule outside it.
constexpr int chain_level(Rule rule) {
  return detail::kChainLevels[static_cast<std::size_t>(rule)];
}

// One matched rule: its byte span in the query and the span of its children's indices in
// the tree's child list. Records are kept in flat arrays; a record never owns memory (the
// parser's arrays grow without filling, see UninitAllocator).
//
// A record of a rule in the expression chain may also stand for the `implied` levels just above
// its rule, each of which has this record's span and exactly one child: the level below it
// (pairs show them as if they had records of their own). 0 for every other record.
struct PairRecord {
  std::uint32_t begin;
  std::uint32_t end;
  std::uint32_t child_begin;
  std::uint32_t child_count;
  Rule rule;
  std::uint8_t implied = 0;
};

// An allocator whose element construction without arguments leaves plain records
// uninitialised, so that growing an array of them costs no fill. (A trivially copyable record
// is an implicit-lifetime type: the allocation creates it, and every element the parser reads
// was assigned first; member initialisers are skipped too.)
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
    if constexpr (!std::is_trivially_copyable_v<U>) ::new (static_cast<void*>(p)) U;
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
  // The pair of record `index` (the outermost level it stands for).
  Pair(const PairTree* tree, std::uint32_t index);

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

  // The index of the record the pair is read from (shared by the levels the record implies).
  std::uint32_t index() const { return index_; }
  // True when the pair is a level its record implies: a level of the expression chain with one
  // child, the next level, over the same text.
  bool is_implied() const { return up_ > 0; }
  // The innermost of the levels this pair's record stands for: the pair itself when it is not
  // implied, otherwise its only descendant on the chain that has a record of its own.
  Pair recorded() const { return Pair(tree_, index_, 0); }
  friend bool operator==(const Pair& a, const Pair& b) {
    return a.tree_ == b.tree_ && a.index_ == b.index_ && a.up_ == b.up_;
  }

 private:
  Pair(const PairTree* tree, std::uint32_t index, std::uint8_t up)
      : tree_(tree), index_(index), up_(up) {}

  const PairTree* tree_;
  std::uint32_t index_;
  std::uint8_t up_;  // levels above the record's own rule; at most its `implied`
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
  // The sizes of the record array (abandoned alternatives' records included) and the child list.
  std::size_t record_count() const { return records_.size(); }
  std::size_t child_list_size() const { return child_list_.size(); }

 private:
  std::string_view query_;
  PairArray<PairRecord> records_;
  PairArray<std::uint32_t> child_list_;
  PairArray<std::uint32_t> top_level_;
};

// The children of one pair: child-list slots [first, first + count), or, for a level a record
// implies, the single level below it.
class Pair::Range {
 public:
  class Iterator {
   public:
    using value_type = Pair;
    using difference_type = std::ptrdiff_t;
    Iterator() = default;
    Iterator(const Range& range, std::uint32_t slot)
        : tree_(range.parent_.tree_),
          index_(range.parent_.index_),
          up_(range.parent_.up_),
          slot_(slot) {}
    Pair operator*() const {
      if (up_ > 0) return Pair(tree_, index_, static_cast<std::uint8_t>(up_ - 1));
      return Pair(tree_, tree_->child_index(slot_));
    }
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
    std::uint32_t index_ = 0;
    std::uint8_t up_ = 0;
    std::uint32_t slot_ = 0;
  };

  Iterator begin() const { return Iterator(*this, first_); }
  Iterator end() const { return Iterator(*this, first_ + count_); }
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }

 private:
  friend class Pair;
  Range(Pair parent, std::uint32_t first, std::uint32_t count)
      : parent_(parent), first_(first), count_(count) {}

  Pair parent_;
  std::uint32_t first_;
  std::uint32_t count_;
};

inline Pair::Pair(const PairTree* tree, std::uint32_t index)
    : tree_(tree), index_(index), up_(tree->record(index).implied) {}
inline Rule Pair::rule() const {
  const PairRecord& r = tree_->record(index_);
  if (up_ == 0) return r.rule;
  return kExpressionChain[static_cast<std::size_t>(chain_level(r.rule) - up_)];
}
inline std::size_t Pair::begin() const { return tree_->record(index_).begin; }
inline std::size_t Pair::end() const { return tree_->record(index_).end; }
inline std::string_view Pair::text() const {
  const PairRecord& r = tree_->record(index_);
  return tree_->query().substr(r.begin, r.end - r.begin);
}
inline Pair::Range Pair::children() const {
  if (up_ > 0) return Range(*this, 0, 1);
  const PairRecord& r = tree_->record(index_);
  return Range(*this, r.child_begin, r.child_count);
}
inline std::size_t Pair::child_count() const {
  return up_ > 0 ? 1 : tree_->record(index_).child_count;
}
// Always inlined: the builders call it in their hottest loops, and GCC's inliner otherwise
// leaves a call there as soon as a caller grows.
[[gnu::always_inline]] inline Pair Pair::child(std::size_t i) const {
  if (up_ > 0) return Pair(tree_, index_, static_cast<std::uint8_t>(up_ - 1));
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
