// Runs the Cypher grammar in its two passes and formats syntax errors.
#include "parser/grammar.hpp"
#include "parser/grammar_testing.hpp"

#include <algorithm>
#include <limits>

#include "parser/cypher_grammar.hpp"
#include "parser/engine.hpp"

namespace querywarden {
namespace {

using peg::Ctx;
using peg::Mode;
using peg::State;

using FastBuild = Mode<false, true, true, grammar::skipping>;
using PlainBuild = Mode<false, false, false, grammar::skipping>;
using Tracking = Mode<true, true, false, grammar::skipping>;
using PlainTracking = Mode<true, false, false, grammar::skipping>;

constexpr std::size_t kMaxQueryBytes = std::numeric_limits<std::uint32_t>::max() - 1;

// The failure of an aborted run: the nesting bound or, for the plain engine, the work limit.
template <class M>
GrammarFailure aborted_failure(const State<M>& state) {
  GrammarFailure failure;
  failure.too_deep = !state.gave_up();
  failure.gave_up = state.gave_up();
  failure.position = state.abort_position();
  return failure;
}

template <class M>
Result<PairTree, GrammarFailure> run_build(std::string_view query, std::uint64_t work_limit) {
  State<M> state(query, work_limit);
  if (grammar::cypher::match<Ctx::Normal>(state)) return state.take_tree(query);
  if (state.aborted()) return aborted_failure(state);
  return GrammarFailure{};
}

template <class M>
std::optional<GrammarFailure> run_tracking(std::string_view query, std::uint64_t work_limit) {
  State<M> state(query, work_limit);
  if (grammar::cypher::match<Ctx::Normal>(state)) return std::nullopt;
  if (state.aborted()) return aborted_failure(state);
  GrammarFailure failure;
  failure.position = state.furthest();
  failure.expected = state.take_expected();
  std::sort(failure.expected.begin(), failure.expected.end());
  failure.expected.erase(std::unique(failure.expected.begin(), failure.expected.end()),
                         failure.expected.end());
  return failure;
}

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

Result<PairTree, GrammarFailure> build_pairs(std::string_view query, EngineOptions options) {
  if (query.size() > kMaxQueryBytes) return GrammarFailure{};
  return options.memoize ? run_build<FastBuild>(query, 0)
                         : run_build<PlainBuild>(query, options.work_limit);
}

std::optional<GrammarFailure> locate_failure(std::string_view query, EngineOptions options) {
  if (query.size() > kMaxQueryBytes) return GrammarFailure{};
  return options.memoize ? run_tracking<Tracking>(query, 0)
                         : run_tracking<PlainTracking>(query, options.work_limit);
}

Result<PairTree, ParseFailure> parse_pairs(std::string_view query, EngineOptions options) {
  if (query.size() > kMaxQueryBytes) {
    return ParseFailure{"query text longer than 4 GiB", std::nullopt, std::nullopt};
  }
  options.work_limit = 0;
  // Most texts parse: build pairs without tracking failures, and only when that fails run the
  // grammar again to find where and what was expected.
  auto built = build_pairs(query, options);
  if (built) return std::move(*built);
  GrammarFailure failure = std::move(built.error());
  if (!failure.too_deep) {
    std::optional<GrammarFailure> located = locate_failure(query, options);
    if (located) failure = std::move(*located);
  }
  std::string message = failure.too_deep ? too_deep_message() : expected_message(failure.expected);
  const std::size_t position = std::min(failure.position, query.size());
  return ParseFailure{syntax_error_text(query, position, message), line_column(query, position),
                      position};
}

Result<PairTree, ParseFailure> parse_pairs(std::string_view query) {
  return parse_pairs(query, EngineOptions{});
}

std::string expected_message(const std::vector<Rule>& expected) {
  if (expected.empty()) return "unknown parsing error";
  std::string out = "expected ";
  const std::size_t n = expected.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) out += n == 2 ? " or " : (i + 1 == n ? ", or " : ", ");
    out += rule_name(expected[i]);
  }
  return out;
}

std::string too_deep_message() {
  return "query nested too deeply";
}

std::pair<std::size_t, std::size_t> line_column(std::string_view query, std::size_t position) {
  position = std::min(position, query.size());
  std::size_t line = 1;
  std::size_t column = 1;
  for (std::size_t i = 0; i < position; ++i) {
    char c = query[i];
    if (c == '\n') {
      ++line;
      column = 1;
    } else if (c == '\r' && i + 1 < position && query[i + 1] == '\n') {
      ++line;
      column = 1;
      ++i;
    } else if (!is_continuation_byte(c)) {
      ++column;
    }
  }
  return {line, column};
}

std::string syntax_error_text(std::string_view query, std::size_t position,
                              std::string_view message) {
  position = std::min(position, query.size());
  const auto [line, column] = line_column(query, position);

  // The line holding the position, with its final line feed when it has one.
  std::size_t line_start = query.rfind('\n', position == 0 ? std::string_view::npos : position - 1);
  line_start = (position == 0 || line_start == std::string_view::npos) ? 0 : line_start + 1;
  std::size_t line_end = query.find('\n', position);
  line_end = line_end == std::string_view::npos ? query.size() : line_end + 1;
  const std::string_view raw = query.substr(line_start, line_end - line_start);

  // The line as shown: line breaks dropped, or drawn as symbols when the position is on one.
  const bool at_break =
      position < query.size() && (query[position] == '\n' || query[position] == '\r');
  std::string shown;
  shown.reserve(raw.size() + 4);
  std::size_t run = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c != '\r' && c != '\n') continue;
    shown.append(raw, run, i - run);
    if (at_break) shown += c == '\r' ? "\u240D" : "\u240A";
    run = i + 1;
  }
  shown.append(raw, run, raw.size() - run);

  const std::string number = std::to_string(line);
  const std::string column_text = std::to_string(column);
  const std::string pad(number.size(), ' ');
  std::string out;
  out.reserve(4 * number.size() + column_text.size() + 2 * shown.size() + message.size() + 32);
  out.append(pad).append("--> ").append(number).append(":").append(column_text).append("\n");
  out.append(pad).append(" |\n");
  out.append(number).append(" | ").append(shown).append("\n");
  out.append(pad).append(" | ");
  // The marker copies tabs from the first column - 1 characters of the shown line.
  std::size_t chars = 0;
  for (std::size_t i = 0; i < shown.size() && chars < column - 1; ++i) {
    if (is_continuation_byte(shown[i])) continue;
    out += shown[i] == '\t' ? '\t' : ' ';
    ++chars;
  }
  out.append("^---\n");
  out.append(pad).append(" |\n");
  out.append(pad).append(" = ").append(message);
  return out;
}

}  // namespace querywarden
