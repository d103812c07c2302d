// Runs the core grammar (core_grammar.hpp) in its two passes, hands Cypher 5 texts to its own
// grammar (grammar_cypher5.cpp), and formats syntax errors.
#include "parser/grammar.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <limits>

#include "text/keywords.hpp"
#include "parser/core_grammar.hpp"
#include "parser/expression_chain.hpp"
#include "parser/grammar_runner.hpp"
#include "parser/grammar_testing.hpp"

namespace querywarden {
namespace {

using CoreGrammar = detail::Grammar<core_grammar::cypher, core_grammar::skipping, kCoreRules, true>;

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

// Whether the string literal at the front of `text` (closed) holds a \u escape without four
// hexadecimal digits.
bool has_bad_unicode_escape(std::string_view text) {
  const char quote = text[0];
  for (std::size_t i = 1; i < text.size() && text[i] != quote; ++i) {
    if (text[i] != '\\') continue;
    if (i + 1 < text.size() && text[i + 1] == 'u') {
      for (std::size_t k = i + 2; k < i + 6; ++k) {
        if (k >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[k]))) return true;
      }
    }
    ++i;
  }
  return false;
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Whether `text` ends with a name, '-' and '[' (blanks allowed between), as in a pattern whose
// nodes lack their parentheses: "a-[".
bool follows_name_dash_bracket(std::string_view text) {
  auto skip_back = [&](std::size_t i) {
    while (i > 0 && (text[i - 1] == ' ' || text[i - 1] == '\t' || text[i - 1] == '\n' ||
                     text[i - 1] == '\r')) {
      --i;
    }
    return i;
  };
  std::size_t i = skip_back(text.size());
  if (i == 0 || text[i - 1] != '[') return false;
  i = skip_back(i - 1);
  if (i == 0 || text[i - 1] != '-') return false;
  i = skip_back(i - 1);
  return i > 0 && (detail::is_word_byte(text[i - 1]) || text[i - 1] == '`');
}

// Whether `text` starts with a plain name and '-' (blanks allowed between): "a-[:R]->b".
bool starts_with_name_dash(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && detail::is_word_byte(text[i])) ++i;
  if (i == 0) return false;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  return i < text.size() && text[i] == '-';
}

bool expects_pattern(const std::vector<Rule>& expected) {
  return std::any_of(expected.begin(), expected.end(), [](Rule r) {
    return r == Rule::c5_pattern_list || r == Rule::c5_pattern || r == Rule::c5_pattern_element ||
           r == Rule::c5_node_pattern;
  });
}

// Whether `text` starts with these words (ASCII letters in any case), separated by blanks, the
// last one not followed by a letter, digit or underscore.
bool starts_with_words(std::string_view text, std::initializer_list<std::string_view> words) {
  std::size_t at = 0;
  for (std::string_view word : words) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' ||
                                text[at] == '\r')) {
      ++at;
    }
    if (!detail::starts_with_folded(text.substr(at), word)) return false;
    at += word.size();
    if (at < text.size() && detail::is_word_byte(text[at])) return false;
  }
  return true;
}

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

// Whether an administration command's name goes on after this word ("CREATE OR REPLACE
// DATABASE", "CREATE TEXT INDEX", but "CREATE INDEX", "SHOW DATABASES").
bool continues_command_name(std::string_view word) {
  static constexpr std::string_view kWords[] = {
      "CREATE", "DROP",  "SHOW", "ALTER", "RENAME", "GRANT", "DENY", "REVOKE", "START",
      "STOP",   "ENABLE", "TERMINATE", "DRYRUN", "DEALLOCATE", "REALLOCATE", "OR",
      "REPLACE", "RANGE", "TEXT", "POINT", "LOOKUP", "FULLTEXT", "VECTOR", "BTREE", "COMPOSITE"};
  for (std::string_view w : kWords) {
    if (w.size() == word.size() &&
        std::equal(w.begin(), w.end(), word.begin(),
                   [](char a, char b) { return a == (b >= 'a' && b <= 'z' ? b - 32 : b); })) {
      return true;
    }
  }
  return false;
}

// The position and the name (first words, up to four) of an administration command, after its
// USE clause.
std::pair<std::size_t, std::string_view> admin_command_words(std::string_view query,
                                                             Pair command) {
  std::size_t at = command.begin();
  for (Pair child : command.children()) {
    if (child.rule() == Rule::c5_use_clause) at = child.end();
  }
  while (at < command.end() && !is_ascii_letter(query[at])) ++at;
  std::size_t end = at;
  std::size_t i = at;
  for (int count = 0; count < 4; ++count) {
    std::size_t word_end = i;
    while (word_end < command.end() && is_ascii_letter(query[word_end])) ++word_end;
    if (word_end == i) break;
    end = word_end;
    if (!continues_command_name(query.substr(i, word_end - i))) break;
    i = word_end;
    while (i < command.end() && (query[i] == ' ' || query[i] == '\t' || query[i] == '\n' ||
                                 query[i] == '\r')) {
      ++i;
    }
  }
  return {at, query.substr(at, end - at)};
}

// Whether an integer literal's text (sign, 0x / 0o / 0 prefix, digits with underscores) holds a
// value that fits 64 bits: at most 2^63 - 1, or 2^63 when negated.
bool integer_fits(std::string_view text, bool negated) {
  if (!text.empty() && text[0] == '-') {
    negated = !negated;
    text.remove_prefix(1);
  }
  unsigned base = 10;
  if (text.size() > 1 && text[0] == '0') {
    if (text[1] == 'x' || text[1] == 'X') {
      base = 16;
      text.remove_prefix(2);
    } else if (text[1] == 'o') {
      base = 8;
      text.remove_prefix(2);
    } else {
      base = 8;
    }
  }
  const std::uint64_t limit = (std::uint64_t{1} << 63) - (negated ? 0 : 1);
  std::uint64_t value = 0;
  for (char c : text) {
    if (c == '_') continue;
    const unsigned digit = c <= '9' ? static_cast<unsigned>(c - '0')
                                    : static_cast<unsigned>((c | 0x20) - 'a' + 10);
    if (value > (limit - digit) / base) return false;
    value = value * base + digit;
  }
  return true;
}

// Whether a float literal's value is finite (INF, INFINITY and NAN are words, not digits).
bool float_is_finite(std::string_view text) {
  if (text.empty() || is_ascii_letter(text[0])) return true;
  std::string digits;
  for (char c : text) {
    if (c != '_') digits += c;
  }
  const double value = std::strtod(digits.c_str(), nullptr);
  return std::isfinite(value);
}

// Whether the text holds a run of letters, digits and underscores that starts with a digit and
// is long enough to be a number literal out of range: 16 characters or more (a 64-bit integer
// has at most 19 decimal, 16 hexadecimal or 21 octal digits), or with an exponent of three
// digits or more. Most texts have none, and their trees need no walk.
bool may_hold_out_of_range_number(std::string_view query) {
  std::size_t i = 0;
  while (i < query.size()) {
    if (!(query[i] >= '0' && query[i] <= '9') || (i > 0 && detail::is_word_byte(query[i - 1]))) {
      ++i;
      continue;
    }
    std::size_t exponent_digits = 0;
    bool in_exponent = false;
    const std::size_t start = i;
    for (; i < query.size(); ++i) {
      const char c = query[i];
      const bool exponent_sign = (c == '+' || c == '-') && in_exponent && exponent_digits == 0 &&
                                 (query[i - 1] == 'e' || query[i - 1] == 'E');
      if (!detail::is_word_byte(c) && c != '.' && !exponent_sign) break;
      if (c == 'e' || c == 'E') {
        in_exponent = true;
        exponent_digits = 0;
      } else if (in_exponent && c >= '0' && c <= '9') {
        ++exponent_digits;
      }
    }
    if (i - start >= 16 || exponent_digits >= 3) return true;
  }
  return false;
}

// The first number literal of a Cypher 5 tree whose value Neo4j refuses: an integer beyond 64
// bits (a literal directly after a unary minus may reach -2^63), or a float that overflows. The
// walk keeps its own stack: trees can be deeper than a small thread stack holds.
std::optional<std::pair<std::size_t, std::string_view>> out_of_range_literal(Pair top) {
  std::vector<std::pair<Pair, bool>> pending = {{top, false}};
  std::optional<std::pair<std::size_t, std::string_view>> first;
  while (!pending.empty()) {
    auto [pair, negated] = pending.back();
    pending.pop_back();
    if (pair.rule() == Rule::c5_integer_literal) {
      if (!integer_fits(pair.text(), negated) && (!first || pair.begin() < first->first)) {
        first = std::pair{pair.begin(), std::string_view(
            "integer literal out of range: 64-bit integers run from -9223372036854775808 to "
            "9223372036854775807")};
      }
      continue;
    }
    if (pair.rule() == Rule::c5_float_literal) {
      if (!float_is_finite(pair.text()) && (!first || pair.begin() < first->first)) {
        first = std::pair{pair.begin(), std::string_view("floating-point literal out of range")};
      }
      continue;
    }
    // -<literal>: the unary minus, then a postfix expression that is just an atom holding it.
    const bool minus = pair.rule() == Rule::c5_unary_expression && pair.child_count() == 2 &&
                       pair.child(0).rule() == Rule::c5_operator && pair.child(0).text() == "-";
    for (std::size_t i = 0; i < pair.child_count(); ++i) {
      Pair child = pair.child(i);
      if (minus && i == 1 && child.child_count() == 1 && child.child(0).child_count() == 1) {
        pending.emplace_back(child.child(0).child(0), true);
      } else {
        pending.emplace_back(child, false);
      }
    }
  }
  return first;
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

bool same_records(const PairTree& a, const PairTree& b) {
  if (a.query() != b.query() || a.record_count() != b.record_count() ||
      a.child_list_size() != b.child_list_size() || a.top_level_count() != b.top_level_count()) {
    return false;
  }
  for (std::uint32_t i = 0; i < a.record_count(); ++i) {
    const PairRecord& x = a.record(i);
    const PairRecord& y = b.record(i);
    if (x.begin != y.begin || x.end != y.end || x.child_begin != y.child_begin ||
        x.child_count != y.child_count || x.rule != y.rule || x.implied != y.implied) {
      return false;
    }
  }
  for (std::uint32_t i = 0; i < a.child_list_size(); ++i) {
    if (a.child_index(i) != b.child_index(i)) return false;
  }
  for (std::size_t i = 0; i < a.top_level_count(); ++i) {
    if (a.top_level(i).index() != b.top_level(i).index()) return false;
  }
  return true;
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
    return ParseFailure{ParseFailureKind::TooLong, "query text longer than 4 GiB", std::nullopt,
                        std::nullopt};
  }
  options.work_limit = 0;
  // Most texts parse: build pairs without tracking failures, and only when that fails run the
  // grammar again to find where and what was expected.
  auto built = build_pairs(query, dialect, options);
  if (built) {
    if (dialect == Dialect::Cypher5) {
      if (std::optional<Pair> command = find_admin_command(*built)) {
        auto [at, words] = admin_command_words(query, *command);
        return ParseFailure{ParseFailureKind::AdministrationCommand,
                            syntax_error_text(query, at, admin_command_message(words)),
                            line_column(query, at), at};
      }
      std::optional<std::pair<std::size_t, std::string_view>> literal;
      if (may_hold_out_of_range_number(query)) literal = out_of_range_literal(built->top_level(0));
      if (literal) {
        return ParseFailure{ParseFailureKind::NumberOutOfRange,
                            syntax_error_text(query, literal->first, literal->second),
                            line_column(query, literal->first), literal->first};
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
  const std::size_t position = std::min(failure.position, query.size());
  return ParseFailure{failure.too_deep ? ParseFailureKind::TooDeep : ParseFailureKind::Syntax,
                      syntax_error_text(query, position, message), line_column(query, position),
                      position};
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
  if (!rest.empty() && (rest[0] == '\'' || rest[0] == '"' || rest[0] == '`')) {
    if (!closes_quote(rest)) {
      return rest[0] == '`' ? "a name in backticks that is not closed"
                            : "a string that is not closed";
    }
    if (rest[0] != '`' && has_bad_unicode_escape(rest)) {
      return "invalid escape in the string: \\u must be followed by four hexadecimal digits";
    }
  }
  std::vector<std::string_view> names;
  for (Rule rule : expected) {
    std::string_view name = rule_description(rule);
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  std::string out = names.empty() ? "unexpected text" : "expected ";
  const std::size_t n = names.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) out += n == 2 ? " or " : (i + 1 == n ? ", or " : ", ");
    out += names[i];
  }
  // Habits from other query languages get a word on the Cypher way.
  const bool after_equals = position > 0 && position <= query.size() && query[position - 1] == '=';
  if (after_equals && rest.starts_with("=")) {
    out += "; '==' is not a Cypher operator: write '=' for equality";
  } else if (starts_with_words(rest, {"NOT", "IN"})) {
    out += "; write NOT (x IN list) for \"not in\"";
  } else if (starts_with_words(rest, {"GROUP", "BY"})) {
    out += "; Cypher has no GROUP BY: the RETURN or WITH items that are not aggregates group";
  } else if (starts_with_words(rest, {"HAVING"})) {
    out += "; Cypher has no HAVING: filter aggregates with WITH ... WHERE";
  } else if (position == 0 && starts_with_words(rest, {"SELECT"})) {
    out += "; Cypher has no SELECT: write MATCH ... RETURN";
  } else if (follows_name_dash_bracket(query.substr(0, std::min(position, query.size()))) ||
             (expects_pattern(expected) && starts_with_name_dash(rest))) {
    out += "; nodes of a pattern are written in parentheses: (a)-[:TYPE]->(b)";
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
