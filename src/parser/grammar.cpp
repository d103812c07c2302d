// Runs the Cypher grammar in its two passes and formats syntax errors.
#include "parser/grammar.hpp"

#include <algorithm>
#include <limits>

#include "parser/cypher_grammar.hpp"
#include "parser/grammar_runner.hpp"

namespace querywarden {
namespace {

using CoreGrammar = detail::Grammar<grammar::cypher, grammar::skipping, kCoreRules>;

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Whether the quote at the front of `text` is closed: backslash escapes in strings, a doubled
// backtick in names.
bool closes_quote(std::string_view text) {
  const char quote = text[0];
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (quote != '`' && text[i] == '\\') {
      ++i;
    } else if (text[i] == quote) {
      if (quote == '`' && i + 1 < text.size() && text[i + 1] == '`') {
        ++i;
      } else {
        return true;
      }
    }
  }
  return false;
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The first administration or schema command among the statements of a Cypher 5 tree, if any.
std::optional<Pair> find_admin_command(const PairTree& tree) {
  if (tree.top_level_count() == 0) return std::nullopt;
  for (Pair statement : tree.top_level(0).children()) {
    if (statement.rule() != Rule::c5_statement) continue;
    for (Pair child : statement.children()) {
      if (child.rule() == Rule::c5_admin_command) return child;
    }
  }
  return std::nullopt;
}

// The position and first two words of an administration command (after its USE clause).
std::pair<std::size_t, std::string_view> admin_command_words(std::string_view query,
                                                             Pair command) {
  std::size_t at = command.begin();
  for (Pair child : command.children()) {
    if (child.rule() == Rule::c5_use_clause) at = child.end();
  }
  while (at < command.end() && !is_ascii_letter(query[at])) ++at;
  std::size_t end = at;
  for (int word = 0; word < 2; ++word) {
    std::size_t next = end;
    while (next < command.end() && !is_ascii_letter(query[next])) {
      if (query[next] != ' ' && query[next] != '\t' && query[next] != '\n' &&
          query[next] != '\r') {
        return {at, query.substr(at, end - at)};
      }
      ++next;
    }
    if (next == command.end() || (word > 0 && next == end)) break;
    while (next < command.end() && is_ascii_letter(query[next])) ++next;
    end = next;
  }
  return {at, query.substr(at, end - at)};
}

}  // namespace

Result<PairTree, GrammarFailure> build_pairs(std::string_view query, EngineOptions options) {
  return detail::build_with<CoreGrammar>(query, options);
}

Result<PairTree, GrammarFailure> build_pairs(std::string_view query, Dialect dialect,
                                             EngineOptions options) {
  return dialect == Dialect::Cypher5 ? detail::build_cypher5_pairs(query, options)
                                     : detail::build_with<CoreGrammar>(query, options);
}

std::optional<GrammarFailure> locate_failure(std::string_view query, EngineOptions options) {
  return detail::locate_with<CoreGrammar>(query, options);
}

std::optional<GrammarFailure> locate_failure(std::string_view query, Dialect dialect,
                                             EngineOptions options) {
  return dialect == Dialect::Cypher5 ? detail::locate_cypher5_failure(query, options)
                                     : detail::locate_with<CoreGrammar>(query, options);
}

Result<PairTree, ParseFailure> parse_pairs(std::string_view query, Dialect dialect,
                                           EngineOptions options) {
  if (query.size() > detail::kMaxQueryBytes) {
    return ParseFailure{"query text longer than 4 GiB", std::nullopt};
  }
  options.work_limit = 0;
  // Most texts parse: build pairs without tracking failures, and only when that fails run the
  // grammar again to find where and what was expected.
  auto built = build_pairs(query, dialect, options);
  if (built) {
    if (dialect == Dialect::Cypher5) {
      if (std::optional<Pair> command = find_admin_command(*built)) {
        auto [at, words] = admin_command_words(query, *command);
        return ParseFailure{syntax_error_text(query, at, admin_command_message(words)),
                            line_column(query, at)};
      }
    }
    return std::move(*built);
  }
  GrammarFailure failure = std::move(built.error());
  if (!failure.too_deep) {
    std::optional<GrammarFailure> located = locate_failure(query, dialect, options);
    if (located) failure = std::move(*located);
  }
  std::string message;
  if (failure.too_deep) {
    message = too_deep_message();
  } else if (dialect == Dialect::Cypher5) {
    message = cypher5_failure_message(query, failure.position, failure.expected);
  } else {
    message = expected_message(failure.expected);
  }
  return ParseFailure{syntax_error_text(query, failure.position, message),
                      line_column(query, failure.position)};
}

Result<PairTree, ParseFailure> parse_pairs(std::string_view query, EngineOptions options) {
  return parse_pairs(query, Dialect::Core, options);
}

Result<PairTree, ParseFailure> parse_pairs(std::string_view query) {
  return parse_pairs(query, Dialect::Core, EngineOptions{});
}

Result<PairTree, ParseFailure> parse_pairs(std::string_view query, Dialect dialect) {
  return parse_pairs(query, dialect, EngineOptions{});
}

std::string cypher5_failure_message(std::string_view query, std::size_t position,
                                    const std::vector<Rule>& expected) {
  const std::string_view rest = query.substr(std::min(position, query.size()));
  if (rest.starts_with("!=")) {
    return "'!=' is not a Cypher operator: write '<>' for \"not equal\"";
  }
  if (!rest.empty() && (rest[0] == '\'' || rest[0] == '"' || rest[0] == '`') &&
      !closes_quote(rest)) {
    return rest[0] == '`' ? "a name in backticks that is not closed"
                          : "a string that is not closed";
  }
  std::vector<std::string_view> names;
  for (Rule rule : expected) {
    std::string_view name = rule_description(rule);
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  if (names.empty()) return "unexpected text";
  std::string out = "expected ";
  const std::size_t n = names.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) out += n == 2 ? " or " : (i + 1 == n ? ", or " : ", ");
    out += names[i];
  }
  return out;
}

std::string admin_command_message(std::string_view words) {
  return "Administration and schema commands are not checked: " + std::string(words) +
         " (only queries are)";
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
  auto [line, column] = line_column(query, position);

  // The line holding the position, with its final line feed when it has one.
  std::size_t line_start = query.rfind('\n', position == 0 ? std::string_view::npos : position - 1);
  line_start = (position == 0 || line_start == std::string_view::npos) ? 0 : line_start + 1;
  std::size_t line_end = query.find('\n', position);
  line_end = line_end == std::string_view::npos ? query.size() : line_end + 1;
  std::string_view raw = query.substr(line_start, line_end - line_start);

  const bool at_break =
      position < query.size() && (query[position] == '\n' || query[position] == '\r');
  std::string shown;
  for (char c : raw) {
    if (c == '\r' || c == '\n') {
      if (at_break) shown += c == '\r' ? "\u240D" : "\u240A";
    } else {
      shown += c;
    }
  }

  // The marker copies tabs from the first column - 1 characters of the shown line.
  std::string marker;
  std::size_t chars = 0;
  for (std::size_t i = 0; i < shown.size() && chars < column - 1; ++i) {
    if (is_continuation_byte(shown[i])) continue;
    marker += shown[i] == '\t' ? '\t' : ' ';
    ++chars;
  }
  marker += "^---";

  const std::string number = std::to_string(line);
  const std::string gap(number.size(), ' ');
  std::string out;
  out += gap + "--> " + number + ":" + std::to_string(column) + "\n";
  out += gap + " |\n";
  out += number + " | " + std::string(shown) + "\n";
  out += gap + " | " + marker + "\n";
  out += gap + " |\n";
  out += gap + " = " + std::string(message);
  return out;
}

}  // namespace querywarden
