// The parsing-expression engine: the combinators the grammar is written in and the parser state
// they run on. It knows rules only through their identifier, kind and body; the productions
// themselves are in core_grammar.hpp (the core dialect) and cypher5_grammar.hpp. Internal to the
// parser library.
//
// Everything rule-generic happens in State::call / State::run_rule: implicit skipping between
// tokens (in the combinators, through State::skip), pair creation, rewind on failure, the
// furthest-failure bookkeeping, the nesting bound and remembering rule results.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <vector>

#include "text/keywords.hpp"
#include "parser/pair_tree.hpp"
#include "parser/rules.hpp"
#include "parser/stack_guard.hpp"

namespace querywarden::peg {

// How deeply expressions, queries and FOREACH clauses may nest before the parse is abandoned.
// Input nested less deeply is also refused, the same way, when the thread's stack would not hold
// it (small thread stacks, sanitizer builds).
inline constexpr int kMaxNesting = 1000;

// Where an expression is being matched. Inside an atomic rule nothing is skipped and no pair or
// failure is recorded; inside a negative lookahead skipping goes on but nothing is recorded.
enum class Ctx : std::uint8_t { Normal, Atomic, Lookahead };

// A rule's engine properties, opens_level and memo_slot, are columns of the grammar's table
// (rules.def, cypher5_rules.def; see rules.hpp).

// The bytes an expression can start with, and whether it can succeed without consuming any.
// Used only to skip alternatives that cannot match at the current byte; a conservative answer
// (all bytes, nullable) is always correct.
struct First {
  std::array<std::uint64_t, 4> bits{};
  bool nullable = false;

  constexpr bool has(int byte) const {
    return byte < 256 && ((bits[static_cast<std::size_t>(byte >> 6)] >> (byte & 63)) & 1U) != 0;
  }
  constexpr void add(int byte) {
    bits[static_cast<std::size_t>(byte >> 6)] |= std::uint64_t{1} << (byte & 63);
  }
  constexpr void add_range(int lo, int hi) {
    for (int b = lo; b <= hi; ++b) add(b);
  }
  constexpr void merge(const First& other) {
    for (std::size_t i = 0; i < bits.size(); ++i) bits[i] |= other.bits[i];
  }
  static constexpr First everything() {
    First f;
    f.bits = {~std::uint64_t{0}, ~std::uint64_t{0}, ~std::uint64_t{0}, ~std::uint64_t{0}};
    f.nullable = true;
    return f;
  }
  // What implicit skipping can start with.
  static constexpr First skippable() {
    First f;
    f.add(' ');
    f.add('\t');
    f.add('\r');
    f.add('\n');
    f.add('/');
    return f;
  }
};

// How many rule evaluations an expression or atom must have cost before its result is
// remembered (clause results are always kept: a query's clauses are read twice whenever it
// has no WITH).
inline constexpr std::uint64_t kWorthRemembering = 64;

// How far first-byte sets look through nested rules before answering "anything".
inline constexpr int kFirstDepth = 8;

// A literal's characters as a template argument.
template <std::size_t N>
struct Chars {
  char text[N]{};
  constexpr Chars(const char (&s)[N]) {
    for (std::size_t i = 0; i < N; ++i) text[i] = s[i];
  }
  static constexpr std::size_t size() { return N - 1; }
};

// The parser configurations are compile-time: a building pass (pairs, no failure tracking,
// optionally skipping alternatives by their first byte and taking the grammar's shortcuts, see
// `shortcut`) and a tracking pass (failure tracking, no pairs); either may remember rule results
// or not (the plain engine). A mode also names its grammar's implicit skipping (an expression
// with a static may_start(byte) telling which bytes can begin skipped text other than a blank)
// and its grammar's rules.
template <bool Track, bool Memo, bool Dispatch, bool Shortcuts, class Skip, RuleRange Rules>
struct Mode {
  static constexpr bool kTrack = Track;
  static constexpr bool kMemo = Memo;
  static constexpr bool kDispatch = Dispatch;
  static constexpr bool kShortcuts = Shortcuts;
  static_assert(!(Track && Dispatch), "skipping alternatives would hide expected rules");
  static_assert(!Shortcuts || (Dispatch && Memo), "shortcuts are taken by the fast building pass");
  static_assert(Rules.first + Rules.count <= kRuleCount);
  using skip = Skip;
  static constexpr RuleRange kRules = Rules;
};

// A growable array of plain records whose truncation is a size change (std::vector::resize
// would also have to handle growth). Handed over as a std::vector at the end of a parse.
template <class T>
class PodStack {
 public:
  void reserve(std::size_t n) {
    storage_.resize(std::max<std::size_t>(n, 16));
    data_ = storage_.data();
    capacity_ = static_cast<std::uint32_t>(storage_.size());
  }
  std::uint32_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T& operator[](std::uint32_t i) { return data_[i]; }
  const T& operator[](std::uint32_t i) const { return data_[i]; }
  T& back() { return data_[size_ - 1]; }
  const T* data() const { return data_; }
  [[gnu::always_inline]] void push_back(const T& value) {
    if (size_ == capacity_) [[unlikely]] grow(1);
    data_[size_++] = value;
  }
  // Appends n elements copied from `from` (which must not point into this stack).
  [[gnu::always_inline]] void append(const T* from, std::uint32_t n) {
    if (capacity_ - size_ < n) [[unlikely]] grow(n);
    for (std::uint32_t i = 0; i < n; ++i) data_[size_ + i] = from[i];
    size_ += n;
  }
  // Shrinks to n elements; n never exceeds the size.
  void truncate(std::uint32_t n) { size_ = n; }
  PairArray<T> release() {
    storage_.resize(size_);
    size_ = capacity_ = 0;
    data_ = nullptr;
    return std::move(storage_);
  }

 private:
  [[gnu::noinline]] void grow(std::size_t n) {
    reserve(std::max<std::size_t>({16, std::size_t{capacity_} * 2, std::size_t{size_} + n}));
  }
  PairArray<T> storage_;
  T* data_ = nullptr;
  std::uint32_t size_ = 0;
  std::uint32_t capacity_ = 0;
};

// Consecutive rules of the expected list, kept as the set of rules they name and how many they
// are (one, or several). The furthest-failure rules only ever ask how many rules were recorded
// since a rule started (exactly one, or not) and, at the end, which rules were recorded; and they
// only ever cut the list back to a length it had when a still unfinished rule started. So a run
// that was appended in one step never needs to be split again, and a whole remembered
// evaluation can be replayed as one run instead of copying its rules (which, with duplicates,
// can number exponentially many in the input length). The plain engine keeps the list rule by
// rule, as the definition reads, which makes it the reference for this shortcut.
// A run holds rules of one grammar (Rules), as bits counted from its first rule; the last bit of
// the last word says whether the run holds several rules.
template <RuleRange Rules>
struct ExpectedRun {
  static constexpr std::size_t kWords = (Rules.count + 1 + 63) / 64;
  static constexpr std::uint64_t kSeveral = std::uint64_t{1} << 63;  // in the last word
  std::uint64_t rules[kWords] = {};

  static ExpectedRun of(Rule rule) {
    ExpectedRun run;
    const std::size_t index = static_cast<std::size_t>(rule) - Rules.first;
    run.rules[index >> 6] = std::uint64_t{1} << (index & 63);
    return run;
  }
  // Appends another non-empty run to this non-empty one.
  void absorb(const ExpectedRun& other) {
    for (std::size_t i = 0; i + 1 < kWords; ++i) rules[i] |= other.rules[i];
    rules[kWords - 1] |= other.rules[kWords - 1] | kSeveral;
  }
  bool holds_one_rule() const { return (rules[kWords - 1] & kSeveral) == 0; }
  bool has(Rule rule) const {
    const std::size_t index = static_cast<std::size_t>(rule) - Rules.first;
    return ((rules[index >> 6] >> (index & 63)) & 1U) != 0;
  }
};

// One remembered rule result at a start position.
struct MemoEntry {
  std::uint64_t key = 0;        // 0: empty slot
  std::uint32_t end = 0;        // position after a success
  std::uint32_t value = 0;      // building: the pair; tracking: the furthest position reached
  std::uint32_t run = 0;        // tracking: 1 + index of the recorded rules' run, 0 for none
  std::int32_t levels = 0;      // nesting levels the evaluation opened below its caller
  bool ok = false;
};

// Open-addressing table of remembered results, keyed by (slot, position).
class MemoTable {
 public:
  MemoEntry* find(std::uint64_t key) {
    if (entries_.empty()) return nullptr;
    std::size_t mask = entries_.size() - 1;
    for (std::size_t i = hash(key) & mask;; i = (i + 1) & mask) {
      MemoEntry& e = entries_[i];
      if (e.key == key) return &e;
      if (e.key == 0) return nullptr;
    }
  }
  void insert(const MemoEntry& entry) {
    if ((used_ + 1) * 2 > entries_.size()) grow();
    std::size_t mask = entries_.size() - 1;
    for (std::size_t i = hash(entry.key) & mask;; i = (i + 1) & mask) {
      MemoEntry& e = entries_[i];
      if (e.key == entry.key || e.key == 0) {
        if (e.key == 0) ++used_;
        e = entry;
        return;
      }
    }
  }

 private:
  static std::size_t hash(std::uint64_t key) {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> 20);
  }
  void grow() {
    std::vector<MemoEntry> old = std::move(entries_);
    entries_.assign(old.empty() ? 16 : old.size() * 2, MemoEntry{});
    used_ = 0;
    for (const MemoEntry& e : old) {
      if (e.key != 0) insert(e);
    }
  }
  std::vector<MemoEntry> entries_;
  std::size_t used_ = 0;
};

// The state of one parse: the text, the position, and per mode the pair arena or the
// furthest-failure record. Combinators read and move `pos`; all other bookkeeping is done by
// call/run_rule and mark/rewind.
template <class M>
class State {
 public:
  static constexpr bool kTrack = M::kTrack;
  static constexpr bool kMemo = M::kMemo;
  static constexpr bool kDispatch = M::kDispatch;
  static constexpr bool kShortcuts = M::kShortcuts;
  using Run = ExpectedRun<M::kRules>;

  // `work_limit` bounds the rule evaluations of the plain engine (0: no bound); the remembering
  // engine is linear and ignores it.
  explicit State(std::string_view text, std::uint64_t work_limit = 0)
      : text_(text.data()),
        size_(static_cast<std::uint32_t>(text.size())),
        stack_floor_(parser_stack_floor()),
        work_limit_(work_limit == 0 ? ~std::uint64_t{0} : work_limit) {
    if constexpr (!kTrack) {
      // Typical queries make about half a record per byte, counting abandoned alternatives
      // (nine in ten of those over 150 bytes fewer than 0.55), plus a few for the statement
      // around them; the arrays double when the guess is exceeded. (The tree keeps these
      // arrays, so room reserved here lives as long as the tree.)
      const std::size_t guess =
          std::min<std::size_t>(text.size() * 3 / 5 + 32, std::size_t{1} << 20);
      records_.reserve(guess);
      children_.reserve(guess);
      pending_.reserve(32);
    }
  }

  // Primitives used by the combinators.
  int peek() const { return pos < size_ ? static_cast<unsigned char>(text_[pos]) : 256; }
  bool at_end() const { return pos >= size_; }
  std::string_view rest() const { return std::string_view(text_ + pos, size_ - pos); }
  bool match_bytes(const char* s, std::size_t n) {
    if (size_ - pos < n || std::memcmp(text_ + pos, s, n) != 0) return false;
    pos += static_cast<std::uint32_t>(n);
    return true;
  }
  // Letters of `s` compared after folding ASCII upper case to lower case on both sides.
  bool match_folded(const char* s, std::size_t n) {
    if (size_ - pos < n) return false;
    for (std::size_t i = 0; i < n; ++i) {
      if (detail::ascii_lower(text_[pos + i]) != detail::ascii_lower(s[i])) return false;
    }
    pos += static_cast<std::uint32_t>(n);
    return true;
  }

  // Implicit skipping of whitespace and comments between tokens of a normal rule.
  [[gnu::always_inline]] void skip() {
    // Plain blanks are the common case; they are what WHITESPACE* would consume first.
    while (pos < size_ && text_[pos] == ' ') ++pos;
    if (pos >= size_) return;
    if (!M::skip::may_start(static_cast<unsigned char>(text_[pos]))) return;
    skip_slow();
  }
  [[gnu::noinline]] void skip_slow() { M::skip::template match<Ctx::Atomic>(*this); }

  // A point to return to when a sequence fails: the position and, when building, the pairs.
  struct Mark {
    std::uint32_t pos;
    std::uint32_t pending;
    std::uint32_t records;
    std::uint32_t children;
  };
  template <Ctx C>
  Mark mark() const {
    if constexpr (kTrack || C != Ctx::Normal) {
      return {pos, 0, 0, 0};
    } else {
      return {pos, pending_.size(), records_.size(), children_.size()};
    }
  }
  template <Ctx C>
  void rewind(Mark m) {
    pos = m.pos;
    if constexpr (!kTrack && C == Ctx::Normal) drop_pairs(m);
  }

  // Matches rule R (a type with `id` and `body`) in context C.
  template <class R, Ctx C>
  bool call() {
    constexpr RuleKind kind = rule_kind(R::id);
    if constexpr (kind == RuleKind::Silent || (kind == RuleKind::Token && !kTrack)) {
      return R::body::template match<Ctx::Atomic>(*this);
    } else if constexpr (C != Ctx::Normal) {
      constexpr Ctx inner =
          (C == Ctx::Atomic || kind == RuleKind::Atomic || kind == RuleKind::Token)
              ? Ctx::Atomic
              : Ctx::Lookahead;
      return R::body::template match<inner>(*this);
    } else {
      return run_rule<R>();
    }
  }

  // Results. An aborted run stopped at the nesting bound, or, when it gave up, at the work limit.
  bool aborted() const { return aborted_; }
  bool gave_up() const { return gave_up_; }
  std::uint32_t abort_position() const { return abort_pos_; }
  std::uint32_t furthest() const { return far_; }
  // The distinct expected rules in rule order.
  std::vector<Rule> take_expected() const {
    Run all;  // only its rule set is read
    for (const ExpectedItem& item : expected_) {
      if constexpr (kMemo) {
        all.absorb(item);
      } else {
        all.absorb(Run::of(item));
      }
    }
    std::vector<Rule> out;
    for (std::size_t i = M::kRules.first; i < M::kRules.first + M::kRules.count; ++i) {
      if (all.has(static_cast<Rule>(i))) out.push_back(static_cast<Rule>(i));
    }
    return out;
  }
  PairTree take_tree(std::string_view text) {
    return PairTree(text, records_.release(), children_.release(), pending_.release());
  }

  std::uint32_t pos = 0;

  // For hand-written rule bodies of the building pass (see `shortcut`): the number of pairs made
  // and not yet given to a parent, and the closing of a level of the expression chain (at
  // `level` in kExpressionChain) that started at `start` when `pending_mark` pairs were pending,
  // exactly as evaluating the level's rule would close it.
  std::uint32_t pending_size() const { return pending_.size(); }
  // With `count` > 1 the `count - 1` levels above it are closed too: they started where it
  // started, with the same pairs pending, and end where it ends, so each has exactly one child,
  // the level below, over the same text, and the record closed last stands for them too.
  [[gnu::always_inline]] void close_chain_levels(int level, int count, std::uint32_t start,
                                                 std::uint32_t pending_mark) {
    close_record(kExpressionChain[static_cast<std::size_t>(level)], level, start, pending_mark);
    if (count > 1) records_[pending_.back()].implied += static_cast<std::uint8_t>(count - 1);
  }

 private:
  template <class R>
  bool run_rule() {
    if (aborted_) return false;
    constexpr int slot = memo_slot(R::id);
    if constexpr (kMemo && slot >= 0) {
      return run_remembered<R, slot>();
    } else {
      return evaluate<R>();
    }
  }

  // Runs R's body once: opens its nesting level, records the pair on success, and on failure
  // rewinds and updates the furthest failure.
  template <class R>
  bool evaluate() {
    constexpr RuleKind kind = rule_kind(R::id);
    constexpr Ctx inner =
        kind == RuleKind::Atomic || kind == RuleKind::Token ? Ctx::Atomic : Ctx::Normal;
    const std::uint32_t start = pos;
    if constexpr (!kMemo) {
      if (work_ >= work_limit_) {
        aborted_ = gave_up_ = true;
        abort_pos_ = start;
        return false;
      }
    }
    if constexpr (opens_level(R::id)) {
      if (depth_ == kMaxNesting || current_stack_position() < stack_floor_) {
        aborted_ = true;
        abort_pos_ = start;
        return false;
      }
      ++depth_;
      max_depth_ = std::max(max_depth_, depth_);
    }
    // The remembering building pass counts a run through the expression chain as the work of
    // its atoms and operators: the chain's levels in between cost it nothing when shortcuts
    // are taken (see `shortcut`), and both ways of building must remember the same results.
    if constexpr (!(kMemo && !kTrack && chain_level(R::id) > 0 &&
                    chain_level(R::id) + 1 < static_cast<int>(kExpressionChain.size()))) {
      ++work_;
    }
    [[maybe_unused]] Mark m{};
    [[maybe_unused]] std::size_t before = 0;
    if constexpr (kTrack) {
      before = far_ == start ? expected_.size() - base_ : 0;
    } else {
      m = mark<Ctx::Normal>();
    }
    bool ok;
    if constexpr (requires { R::body::template match_body<inner>(*this); }) {
      ok = R::body::template match_body<inner>(*this);
    } else {
      ok = R::body::template match<inner>(*this);
    }
    if constexpr (opens_level(R::id)) --depth_;
    if (ok) {
      if constexpr (!kTrack) close_pair<R::id>(start, m.pending);
      return true;
    }
    pos = start;
    if constexpr (kTrack) {
      if (!aborted_) record_failure(R::id, start, before);
    } else {
      drop_pairs(m);
    }
    return false;
  }

  // The furthest-failure rule for R failing after it started at p with `before` runs recorded
  // at p: one rule recorded meanwhile stands for R; otherwise R replaces what was recorded at p
  // since it started, or starts a new furthest position. (Runs are never empty, so the rules
  // recorded since R started are exactly one when one run of one rule was added.)
  void record_failure(Rule rule, std::uint32_t p, std::size_t before) {
    if (p == far_) {
      const std::size_t after = expected_.size() - base_;
      if (after == before + 1 && holds_one_rule(expected_.back())) return;
      expected_.resize(base_ + before);
      expected_.push_back(item_of(rule));
    } else if (p > far_) {
      expected_.resize(base_);
      far_ = p;
      expected_.push_back(item_of(rule));
    }
  }

  // The plain engine keeps the expected list rule by rule; the remembering engine keeps runs.
  using ExpectedItem = std::conditional_t<kMemo, Run, Rule>;
  static ExpectedItem item_of(Rule rule) {
    if constexpr (kMemo) {
      return Run::of(rule);
    } else {
      return rule;
    }
  }
  static bool holds_one_rule([[maybe_unused]] const ExpectedItem& item) {
    if constexpr (kMemo) {
      return item.holds_one_rule();
    } else {
      return true;
    }
  }

  // Evaluates R through the table of remembered results. A remembered result is reused only
  // when re-running R here would stay within the nesting bound, so the outcome is always the one
  // a plain re-parse gives. When tracking, R is evaluated from a fresh failure record (furthest
  // position = start, nothing recorded); that record is then merged into the caller's, which
  // gives exactly what evaluating R on the caller's record gives, and it is what gets remembered.
  template <class R, int Slot>
  bool run_remembered() {
    const std::uint32_t start = pos;
    const std::uint64_t key = ((std::uint64_t{start} << 3) | static_cast<std::uint64_t>(Slot)) + 1;
    if (remembered_in_slot_[Slot] != 0) {
      if (MemoEntry* e = memo_.find(key)) {
        if (depth_ + e->levels <= kMaxNesting) return replay(*e);
      }
    }
    const int saved_max = max_depth_;
    const std::uint64_t work_before = work_;
    max_depth_ = depth_;
    [[maybe_unused]] std::size_t saved_base = 0;
    [[maybe_unused]] std::uint32_t saved_far = 0;
    if constexpr (kTrack) {
      saved_base = base_;
      saved_far = far_;
      base_ = expected_.size();
      far_ = start;
    }
    const bool ok = evaluate<R>();
    if (aborted_) return false;
    if constexpr (kTrack) collapse_fresh_record();
    // Cheap evaluations are not worth a table entry: re-running them costs about as much as a
    // lookup, and whatever expensive work they contain is remembered by its own entries.
    const bool worth_keeping = Slot >= 2 || work_ - work_before >= kWorthRemembering;
    MemoEntry entry;
    entry.key = key;
    entry.ok = ok;
    entry.end = pos;
    entry.levels = max_depth_ - depth_;
    max_depth_ = std::max(saved_max, max_depth_);
    if (!worth_keeping) {
      max_depth_ = std::max(saved_max, max_depth_);
      if constexpr (kTrack) merge_fresh_record(saved_base, saved_far);
      return ok;
    }
    if constexpr (kTrack) {
      entry.value = far_;
      if (expected_.size() > base_) {
        remembered_runs_.push_back(expected_.back());
        entry.run = static_cast<std::uint32_t>(remembered_runs_.size());
      }
      merge_fresh_record(saved_base, saved_far);
    } else if (ok) {
      entry.value = pending_.back();
      pinned_records_ = records_.size();
      pinned_children_ = children_.size();
    }
    memo_.insert(entry);
    ++remembered_in_slot_[Slot];
    return ok;
  }

  bool replay(const MemoEntry& e) {
    max_depth_ = std::max(max_depth_, depth_ + e.levels);
    if constexpr (kTrack) {
      if (e.run != 0 && e.value >= far_) {
        if (e.value > far_) {
          expected_.resize(base_);
          far_ = e.value;
        }
        expected_.push_back(remembered_runs_[e.run - 1]);
      }
    } else if (e.ok) {
      pending_.push_back(e.value);
    }
    if (e.ok) pos = e.end;
    return e.ok;
  }

  // Makes the runs of the fresh record one run. The caller's rules never cut the list inside
  // them (they all started before), and so a first evaluation and a replay of the remembered
  // result leave the same list.
  void collapse_fresh_record() {
    if (expected_.size() <= base_ + 1) return;
    Run& first = expected_[base_];
    for (std::size_t i = base_ + 1; i < expected_.size(); ++i) first.absorb(expected_[i]);
    expected_.resize(base_ + 1);
  }

  // Folds the fresh record (far_, expected_[base_..]) into the caller's record, which is
  // (saved_far, expected_[saved_base..base_)).
  void merge_fresh_record(std::size_t saved_base, std::uint32_t saved_far) {
    const std::size_t fresh_count = expected_.size() - base_;
    if (fresh_count == 0 || far_ < saved_far) {
      expected_.resize(base_);
      far_ = saved_far;
    } else if (far_ > saved_far) {
      expected_.erase(expected_.begin() + static_cast<std::ptrdiff_t>(saved_base),
                      expected_.begin() + static_cast<std::ptrdiff_t>(base_));
    }
    // far_ == saved_far: the fresh rules already follow the caller's.
    base_ = saved_base;
  }

  // Records the pair of `rule` over [start, pos) whose children are the pairs pending since
  // `pending_mark`. A level of the expression chain whose only child is the next level, over the
  // same text, is not recorded: the child's record implies it (see PairRecord). Only a record
  // made after the last remembered result is changed that way, so that remembered pairs stay
  // as they were remembered.
  template <Rule rule>
  [[gnu::always_inline]] void close_pair(std::uint32_t start, std::uint32_t pending_mark) {
    close_record(rule, chain_level(rule), start, pending_mark);
  }
  // As close_pair, for a rule at `level` in the expression chain (-1: outside it).
  [[gnu::always_inline]] void close_record(Rule rule, int level, std::uint32_t start,
                                           std::uint32_t pending_mark) {
    const std::uint32_t count = pending_.size() - pending_mark;
    if (level >= 0) {
      if (count == 1 && pending_.back() >= pinned_records_) {
        PairRecord& child = records_[pending_.back()];
        if (child.begin == start && child.end == pos &&
            chain_level(child.rule) - child.implied == level + 1) {
          ++child.implied;
          return;
        }
      }
    }
    const std::uint32_t child_begin = children_.size();
    children_.append(pending_.data() + pending_mark, count);
    pending_.truncate(pending_mark);
    records_.push_back(PairRecord{start, pos, child_begin, count, rule, 0});
    pending_.push_back(records_.size() - 1);
  }

  // Forgets the pairs made since `m`, except those a remembered result still refers to.
  void drop_pairs(Mark m) {
    pending_.truncate(m.pending);
    records_.truncate(std::max(m.records, pinned_records_));
    children_.truncate(std::max(m.children, pinned_children_));
  }

  const char* text_;
  std::uint32_t size_;
  std::uintptr_t stack_floor_;

  // Nesting bound.
  int depth_ = 0;
  int max_depth_ = 0;
  bool aborted_ = false;
  bool gave_up_ = false;
  std::uint32_t abort_pos_ = 0;

  // Building: the arena of pairs, the flattened child lists, and the pairs made but not yet
  // given to a parent.
  PodStack<PairRecord> records_;
  PodStack<std::uint32_t> children_;
  PodStack<std::uint32_t> pending_;
  std::uint32_t pinned_records_ = 0;
  std::uint32_t pinned_children_ = 0;

  // Tracking: the furthest failure position and the rules expected there; the current record
  // is expected_[base_..] (a remembered rule's evaluation works on a fresh record above base_).
  std::uint32_t far_ = 0;
  std::size_t base_ = 0;
  std::vector<ExpectedItem> expected_;
  std::vector<Run> remembered_runs_;

  MemoTable memo_;
  std::array<std::uint32_t, 8> remembered_in_slot_{};  // lookups are skipped while zero
  std::uint64_t work_ = 0;                             // rule evaluations so far
  std::uint64_t work_limit_;                           // the plain engine stops at this many
};

// Combinators. Each has match<Ctx>(state), which on failure leaves the position and the pairs
// as it found them, and first<Depth>(), its first-byte set.

// E's first-byte set, and as a table indexed by the byte (256: the end of the text), kept once
// in static storage: the test below runs before most alternatives.
template <class E>
inline constexpr First kFirstOf = E::template first<kFirstDepth>();
template <class E>
inline constexpr std::array<bool, 257> kStartsWith = [] {
  std::array<bool, 257> table{};
  for (int byte = 0; byte < 256; ++byte) {
    table[static_cast<std::size_t>(byte)] = kFirstOf<E>.has(byte);
  }
  return table;
}();

template <class E, class S>
bool may_start(const S& s) {
  if constexpr (!S::kDispatch || kFirstOf<E>.nullable) {
    return true;
  } else {
    return kStartsWith<E>[static_cast<std::size_t>(s.peek())];
  }
}

// A rule: its identifier and production. Grammar rules derive from this.
template <Rule Id, class Body>
struct rule {
  static constexpr Rule id = Id;
  using body = Body;
  template <Ctx C, class S>
  static bool match(S& s) {
    return s.template call<rule, C>();
  }
  template <int D>
  static constexpr First first() {
    if constexpr (D == 0 || opens_level(Id)) {
      return First::everything();
    } else {
      return kFirst<D>;
    }
  }
  // Each rule's set is computed once per depth, as a constant of its own: computed inline, the
  // sets of a large grammar cost more evaluation steps than compilers allow one constant.
  template <int D>
  static constexpr First kFirst = Body::template first<D - 1>();
};

// "abc": exact characters.
template <Chars S>
struct lit {
  template <Ctx C, class St>
  static bool match(St& s) {
    return s.match_bytes(S.text, S.size());
  }
  template <int D>
  static constexpr First first() {
    First f;
    f.add(static_cast<unsigned char>(S.text[0]));
    return f;
  }
};

// i"abc": letters compared without regard to ASCII case.
template <Chars S>
struct ilit {
  template <Ctx C, class St>
  static bool match(St& s) {
    return s.match_folded(S.text, S.size());
  }
  template <int D>
  static constexpr First first() {
    First f;
    char c = S.text[0];
    f.add(static_cast<unsigned char>(detail::ascii_lower(c)));
    f.add(static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 32 : c));
    return f;
  }
};

// [a-z...]: one byte in one of the ranges given as (low, high) pairs.
template <char... Bounds>
struct ranges {
  static_assert(sizeof...(Bounds) % 2 == 0);
  static constexpr First table() {
    First f;
    constexpr char b[] = {Bounds...};
    for (std::size_t i = 0; i < sizeof...(Bounds); i += 2) {
      f.add_range(static_cast<unsigned char>(b[i]), static_cast<unsigned char>(b[i + 1]));
    }
    return f;
  }
  static constexpr First kTable = table();
  template <Ctx C, class St>
  static bool match(St& s) {
    if (!kTable.has(s.peek())) return false;
    ++s.pos;
    return true;
  }
  template <int D>
  static constexpr First first() {
    return table();
  }
};

// ANY: one byte. Only used before ASCII delimiters, so a byte step never splits a character
// at a position that matters.
struct any {
  template <Ctx C, class St>
  static bool match(St& s) {
    if (s.at_end()) return false;
    ++s.pos;
    return true;
  }
  template <int D>
  static constexpr First first() {
    First f = First::everything();
    f.nullable = false;
    return f;
  }
};

// End of input.
struct end_of_input {
  template <Ctx C, class St>
  static bool match(St& s) {
    return s.at_end();
  }
  template <int D>
  static constexpr First first() {
    return First::everything();
  }
};

// Start of input.
struct start_of_input {
  template <Ctx C, class St>
  static bool match(St& s) {
    return s.pos == 0;
  }
  template <int D>
  static constexpr First first() {
    return First::everything();
  }
};

// a b c: in a normal context, skipping runs between consecutive elements.
template <class... Es>
struct seq {
  template <Ctx C, class S>
  static bool match(S& s) {
    auto m = s.template mark<C>();
    if (step<C, true, Es...>(s)) return true;
    s.template rewind<C>(m);
    return false;
  }
  // As a rule's whole body: the rule itself rewinds on failure.
  template <Ctx C, class S>
  static bool match_body(S& s) {
    return step<C, true, Es...>(s);
  }
  template <Ctx C, bool kFirstElement, class E, class... Rest, class S>
  static bool step(S& s) {
    if constexpr (!kFirstElement && C != Ctx::Atomic) s.skip();
    if (!(may_start<E>(s) && E::template match<C>(s))) return false;
    if constexpr (sizeof...(Rest) == 0) {
      return true;
    } else {
      return step<C, false, Rest...>(s);
    }
  }
  template <int D>
  static constexpr First first() {
    const First parts[] = {Es::template first<D>()...};
    First f;
    for (const First& p : parts) {
      f.merge(p);
      if (!p.nullable) return f;
      f.merge(First::skippable());
    }
    f.nullable = true;
    return f;
  }
};

// a / b / c: ordered choice; the first alternative that matches settles it.
template <class... Es>
struct sor {
  template <Ctx C, class S>
  static bool match(S& s) {
    return ((may_start<Es>(s) && Es::template match<C>(s)) || ...);
  }
  template <int D>
  static constexpr First first() {
    const First parts[] = {Es::template first<D>()...};
    First f;
    for (const First& p : parts) {
      f.merge(p);
      f.nullable = f.nullable || p.nullable;
    }
    return f;
  }
};

// a?
template <class E>
struct opt {
  template <Ctx C, class S>
  static bool match(S& s) {
    if (may_start<E>(s)) E::template match<C>(s);
    return true;
  }
  template <int D>
  static constexpr First first() {
    First f = E::template first<D>();
    f.nullable = true;
    return f;
  }
};

// Repetitions after the first; in a normal context skipping runs before each, and a repetition
// that fails gives the skipped text back.
template <Ctx C, class E, class S>
void repeat_rest(S& s) {
  for (;;) {
    const std::uint32_t before = s.pos;
    if constexpr (C != Ctx::Atomic) s.skip();
    if (!(may_start<E>(s) && E::template match<C>(s)) || s.pos == before) {
      s.pos = before;
      return;
    }
  }
}

// a*
template <class E>
struct star {
  template <Ctx C, class S>
  static bool match(S& s) {
    if constexpr (C == Ctx::Atomic && requires { E::kTable; }) {
      // A run of bytes from one class, nothing skipped between them.
      while (E::kTable.has(s.peek())) ++s.pos;
    } else if (may_start<E>(s) && E::template match<C>(s)) {
      repeat_rest<C, E>(s);
    }
    return true;
  }
  template <int D>
  static constexpr First first() {
    First f = E::template first<D>();
    f.nullable = true;
    return f;
  }
};

// a+
template <class E>
struct plus {
  template <Ctx C, class S>
  static bool match(S& s) {
    if (!(may_start<E>(s) && E::template match<C>(s))) return false;
    repeat_rest<C, E>(s);
    return true;
  }
  template <int D>
  static constexpr First first() {
    return E::template first<D>();
  }
};

// !a: succeeds without consuming exactly when a fails here.
template <class E>
struct not_at {
  template <Ctx C, class S>
  static bool match(S& s) {
    const std::uint32_t start = s.pos;
    const bool hit = E::template match<C == Ctx::Normal ? Ctx::Lookahead : C>(s);
    s.pos = start;
    return !hit;
  }
  template <int D>
  static constexpr First first() {
    return First::everything();
  }
};

// atomic( ... ): matched without skipping and without pairs of its own.
template <class E>
struct atomic_group {
  template <Ctx C, class S>
  static bool match(S& s) {
    return E::template match<Ctx::Atomic>(s);
  }
  template <int D>
  static constexpr First first() {
    return E::template first<D>();
  }
};

// A rule body with a hand-written equivalent for the building pass: `Fast` is matched instead of
// `Plain` in a normal context when the mode takes shortcuts. `Fast` must leave exactly what
// `Plain` leaves: the outcome, the position, the pairs (records and their order included), the
// rules evaluated (so that the same results are remembered) and the nesting reached. The
// differential tests compare the two.
template <class Plain, class Fast>
struct shortcut {
  template <Ctx C, class S>
  static bool match(S& s) {
    if constexpr (S::kShortcuts && C == Ctx::Normal) {
      return Fast::match(s);
    } else {
      return Plain::template match<C>(s);
    }
  }
  template <int D>
  static constexpr First first() {
    return Plain::template first<D>();
  }
};

// E, after a quick test that the building passes apply first. `Test::may_match(rest)` must hold
// wherever E can match (a necessary condition), so that not trying E when it fails changes no
// outcome and no pair. The tracking pass tries E as written, so that its failures are recorded
// as the grammar reads.
template <class Test, class E>
struct building_guard {
  template <Ctx C, class S>
  static bool match(S& s) {
    if constexpr (!S::kTrack) {
      if (!Test::may_match(s.rest())) return false;
    }
    return E::template match<C>(s);
  }
  template <int D>
  static constexpr First first() {
    return E::template first<D>();
  }
};

// The keyword test's body: the first of kKeywords that the input starts with, not followed by
// an ASCII letter, digit or underscore. Only reached inside atomic rules.
struct keyword_list {
  template <Ctx C, class St>
  static bool match(St& s) {
    static_assert(C != Ctx::Normal, "the keyword test runs only inside atomic rules");
    const std::size_t n = keyword_length_at(s.rest());
    s.pos += static_cast<std::uint32_t>(n);
    return n != 0;
  }
  template <int D>
  static constexpr First first() {
    First f;
    f.add_range('a', 'z');
    f.add_range('A', 'Z');
    return f;
  }
};

// A name written bare, in one scan: a letter or underscore, then letters, digits and
// underscores, unless the whole word is a keyword. The same as
// seq<not_at<keyword>, word_start, star<word_char>> (a keyword is a run of letters, so the
// keyword test passes exactly when the whole run is one). Only reached inside atomic rules.
struct unreserved_word {
  template <Ctx C, class St>
  static bool match(St& s) {
    static_assert(C != Ctx::Normal, "a name is read only inside atomic rules");
    const std::string_view rest = s.rest();
    if (rest.empty() || !starts_word(rest[0])) return false;
    std::size_t n = 1;
    while (n < rest.size() && detail::is_word_byte(rest[n])) ++n;
    if (keyword_length_at(rest.substr(0, n)) != 0) return false;
    s.pos += static_cast<std::uint32_t>(n);
    return true;
  }
  template <int D>
  static constexpr First first() {
    First f;
    f.add_range('a', 'z');
    f.add_range('A', 'Z');
    f.add('_');
    return f;
  }

 private:
  static constexpr bool starts_word(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  }
};

}  // namespace querywarden::peg
