/*
 * Implements the builder's shared helpers. A thread-local depth counter is raised and lowered by
 * DepthScope objects. Pair lookups and byte-offset slicing of a pair's matched text feed the
 * keyword readers: keyword_at finds a run of letters, spells_word checks it, and clause_keywords
 * and in_transactions_keywords chain these calls. The file also holds decimal parsing and
 * MapEntries, which removes duplicate keys by linear scan for short maps and through a lazily
 * built NameIndex for long ones.
 */
#include "parser/builder_support.hpp"

#include <algorithm>
#include <limits>
#include <string>

#include "parser/builder.hpp"
#include "text/names.hpp"
#include "text/unicode_case.hpp"

namespace querywarden::builder_support {

namespace {
// Levels above the node being built on this thread; back to 0 whenever no build is running.
thread_local std::size_t t_depth = 0;
}  // namespace

CypherError too_deep_error() {
  return build_error("Query nested too deeply: the syntax tree would exceed " +
                     std::to_string(kMaxTreeDepth) + " levels");
}

DepthScope::DepthScope(std::size_t levels) noexcept : levels_(levels) {
  // Written as a subtraction because t_depth never passes kMaxTreeDepth, so this cannot underflow
  // where t_depth + levels might overflow. With a bound of 1000 and t_depth 999, one level is
  // accepted (t_depth becomes 1000), and the next one is refused since 1 > 0.
  if (levels > kMaxTreeDepth - t_depth) {
    levels_ = kRefused;
  } else {
    t_depth += levels;
  }
}

DepthScope::~DepthScope() {
  // A refused scope added nothing, so it removes nothing; scopes live on the stack and unwind in
  // reverse order, which returns t_depth to its earlier value.
  if (within_bound()) t_depth -= levels_;
}

ast::Name name_of(Pair pair) { return ast::Name{token_name(pair.text()), span_of(pair)}; }

std::optional<Pair> find_child(Pair pair, Rule rule) {
  for (Pair child : pair.children()) {
    if (child.rule() == rule) return child;
  }
  return std::nullopt;
}

std::size_t count_children(Pair pair, Rule rule) {
  std::size_t count = 0;
  for (Pair child : pair.children()) count += child.rule() == rule ? 1 : 0;
  return count;
}

std::string_view text_between(Pair pair, std::size_t from, std::size_t to) {
  const std::size_t begin = pair.begin();
  const std::string_view text = pair.text();
  // Both offsets are absolute and clamped into the pair's range, with `to` never before `from`:
  // for begin 10, size 5, from 8 and to 20, the result is the whole text (offset 0, length 5).
  from = std::clamp(from, begin, begin + text.size());
  to = std::clamp(to, from, begin + text.size());
  return text.substr(from - begin, to - from);
}

std::string_view skip_ignored(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++i;
    } else if (text.compare(i, 2, "//") == 0) {
      const std::size_t newline = text.find('\n', i + 2);
      i = newline == std::string_view::npos ? text.size() : newline + 1;
    } else if (text.compare(i, 2, "/*") == 0) {
      const std::size_t close = text.find("*/", i + 2);
      if (close == std::string_view::npos) break;  // not a comment: skipping stops here
      i = close + 2;
    } else {
      break;
    }
  }
  return text.substr(i);
}

std::string_view trim_ignored_end(std::string_view text) {
  for (;;) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n')) {
      text.remove_suffix(1);
    }
    if (!text.ends_with("*/")) return text;
    const std::size_t open = text.rfind("/*", text.size() - 2);
    if (open == std::string_view::npos) return text;
    text = text.substr(0, open);
  }
}

bool starts_with_word(std::string_view text, std::string_view upper_word) {
  if (text.size() < upper_word.size()) return false;
  for (std::size_t i = 0; i < upper_word.size(); ++i) {
    char c = text[i];
    // Only the text is folded, so upper_word must already be upper case; no word boundary is
    // checked, so "MATCHED" starts with "MATCH".
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != upper_word[i]) return false;
  }
  return true;
}

bool word_after(Pair pair, std::size_t from, std::size_t until, std::string_view upper_word,
                Skipper skip) {
  return starts_with_word(skip(text_between(pair, from, until)), upper_word);
}

ast::SourceSpan keyword_at(Pair pair, std::size_t at, Skipper skip) {
  const std::string_view text = pair.text();
  const std::size_t base = pair.begin();
  // An offset before the pair reads from its start, one past it yields an empty span at its end.
  std::size_t begin = std::min(std::max(at, base) - base, text.size());
  // How far skip moved is measured by how much shorter its result is.
  if (skip != nullptr) begin = text.size() - skip(text.substr(begin)).size();
  std::size_t end = begin;
  while (end < text.size() &&
         ((text[end] >= 'a' && text[end] <= 'z') || (text[end] >= 'A' && text[end] <= 'Z'))) {
    ++end;
  }
  return ast::SourceSpan{static_cast<std::uint32_t>(base + begin),
                         static_cast<std::uint32_t>(base + end)};
}

bool spells_word(Pair pair, ast::SourceSpan span, std::string_view upper_word) {
  // The length test turns the prefix check into an exact match.
  return span.end - span.begin == upper_word.size() &&
         starts_with_word(text_between(pair, span.begin, span.end), upper_word);
}

ast::Keywords clause_keywords(Pair clause, Skipper skip) {
  ast::Keywords keywords;
  keywords.first = keyword_at(clause, clause.begin());
  // Only these openers take a second word: for "OPTIONAL MATCH" the second span covers MATCH.
  for (std::string_view opener : {"OPTIONAL", "DETACH", "NODETACH", "LOAD"}) {
    if (spells_word(clause, keywords.first, opener)) {
      keywords.second = keyword_at(clause, keywords.first.end, skip);
      break;
    }
  }
  return keywords;
}

ast::Keywords in_transactions_keywords(Pair in_transactions, Skipper skip) {
  // IN [expression] [CONCURRENT] TRANSACTIONS ...: the first and the last of those words.
  ast::Keywords keywords;
  keywords.first = keyword_at(in_transactions, in_transactions.begin());
  std::size_t at = keywords.first.end;
  const std::size_t after_in =
      in_transactions.begin() +
      (in_transactions.text().size() -
       skip(in_transactions.text().substr(at - in_transactions.begin())).size());
  // A child starting right after IN is the count expression; for "IN 3 CONCURRENT TRANSACTIONS"
  // reading resumes after "3", finds CONCURRENT, and then TRANSACTIONS.
  if (in_transactions.child_count() > 0 && in_transactions.child(0).begin() == after_in) {
    at = in_transactions.child(0).end();  // the number of concurrent transactions
  }
  ast::SourceSpan last = keyword_at(in_transactions, at, skip);
  if (spells_word(in_transactions, last, "CONCURRENT")) {
    last = keyword_at(in_transactions, last.end, skip);
  }
  keywords.second = last;
  return keywords;
}

bool uppercase_starts_with(std::string_view text, std::string_view prefix) {
  // Each code point maps to at least one, so the first prefix.size() code points decide.
  std::size_t end = 0;
  // Counts code points by stepping over UTF-8 continuation bytes (10xxxxxx).
  for (std::size_t points = 0; end < text.size() && points < prefix.size(); ++points) {
    ++end;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
  }
  return to_uppercase(text.substr(0, end)).starts_with(prefix);
}

std::string_view trim(std::string_view text) {
  constexpr std::string_view kBlank = " \t\n\r\f\v";
  const std::size_t first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(kBlank);
  return text.substr(first, last - first + 1);
}

std::optional<std::int64_t> parse_decimal_i64(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // The same as value * 10 + digit <= kMax without overflowing; "9223372036854775808" gives
    // nothing. A sign is refused like any other non-digit.
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return static_cast<std::int64_t>(value);
}

void MapEntries::put(ast::Name key, ast::Expr value) {
  std::uint32_t slot = NameIndex::kAbsent;
  // Up to kScanned entries the keys are compared in place; past that, the index is filled from
  // every entry on first use.
  if (entries_.size() <= kScanned) {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (entries_[i].key.text == key.text) {
        slot = static_cast<std::uint32_t>(i);
        break;
      }
    }
  } else {
    if (keys_.empty()) {
      for (const ast::MapEntry& entry : entries_) keys_.append(entry.key.text);
    }
    slot = keys_.find(key.text);
  }
  if (slot != NameIndex::kAbsent) {
    entries_[slot].value = std::move(value);
    return;
  }
  // Once built, the index must stay parallel to entries_, since find returns a position in
  // entries_.
  if (!keys_.empty()) keys_.append(key.text);
  entries_.push_back({key, std::move(value)});
}

}  // namespace querywarden::builder_support

namespace querywarden {

// too_deep_error() is the one build error with its text.
bool is_depth_bound_error(const CypherError& error) {
  // Computed once, on the first call.
  static const std::string kText = builder_support::too_deep_error().message();
  return error.message() == kText;
}

}  // namespace querywarden
