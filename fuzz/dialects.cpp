// Fuzzes the two dialects against each other: every query the core dialect accepts, Cypher 5
// accepts too, with the same findings against a fixed schema (codes, messages, spans, order)
// and the same corrected query, apart from the differences by design. Those are listed, each
// with a query and what each dialect makes of it, in tests/test_dialect_differences.py
// (DIFFERENCES), against this target's schema. Texts showing a difference of the grammars are
// skipped: by the predicates below, or, for a number out of range, when Cypher 5 refuses it.
// The findings of the differences of the checks are left out of the comparison
// (without_scope_rules), and where only Cypher 5 checks a construct (MERGE actions, property-map
// values) the core's findings must be among Cypher 5's, in order. Text that is not well-formed
// UTF-8 is skipped too: Cypher 5 reads code points, the core bytes (in a comment, say), and no
// text from Python is malformed.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "parser/pair_tree.hpp"
#include "parser/parser.hpp"
#include "fuzz_schema.hpp"
#include "text/keywords.hpp"
#include "validator/fix.hpp"
#include "validator/functions.hpp"
#include "validator/validator.hpp"

namespace {

using querywarden::DiagnosticCode;
using querywarden::ValidationDiagnostic;

using querywarden::fuzzing::fuzz_schema;

const querywarden::QueryWarden& core() {
  static const querywarden::QueryWarden instance(fuzz_schema());
  return instance;
}

const querywarden::QueryWarden& cypher5() {
  static const querywarden::QueryWarden instance(
      fuzz_schema(), querywarden::WardenOptions{.dialect = querywarden::Dialect::Cypher5});
  return instance;
}

// Whether a string of the core's pairs holds a backslash. The core's strings have no escapes (a
// backslash is itself, the quote always ends the string); Cypher 5 reads Neo4j's escapes, so
// such a string may end elsewhere or mean another text.
bool string_with_backslash(querywarden::Pair pair) {
  if (pair.rule() == querywarden::Rule::string_literal) {
    return pair.text().find('\\') != std::string_view::npos;
  }
  for (querywarden::Pair child : pair.children()) {
    if (string_with_backslash(child)) return true;
  }
  return false;
}

// Whether the text has a number that starts with 0 and another digit (`0702`, `09`): Cypher 5
// reads it as octal, as Neo4j does (refusing an 8 or 9), the core as decimal. Over-approximates
// (it does not know where numbers are).
bool has_leading_zero_number(std::string_view text) {
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '0' || !std::isdigit(static_cast<unsigned char>(text[i + 1]))) continue;
    if (i == 0) return true;
    const char before = text[i - 1];
    const bool in_float = before == '.' && !(i > 1 && text[i - 2] == '.');  // 1.05, not *1..07
    if (!std::isalnum(static_cast<unsigned char>(before)) && before != '_' && !in_float) {
      return true;
    }
  }
  return false;
}

// Whether the text is well-formed UTF-8 (no overlong forms, surrogates or code points past
// U+10FFFF), as every text from Python is.
bool valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const std::size_t len = c < 0x80 ? 1 : c >= 0xC2 && c < 0xE0 ? 2 : c >= 0xE0 && c < 0xF0 ? 3
                            : c >= 0xF0 && c < 0xF5 ? 4 : 0;
    if (len == 0 || i + len > text.size()) return false;
    char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1Fu) : len == 3 ? (c & 0x0Fu) : (c & 0x07u);
    for (std::size_t k = 1; k < len; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (next & 0x3Fu);
    }
    if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp < 0xE000))) ||
        (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))) {
      return false;
    }
    i += len;
  }
  return true;
}

bool name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// Whether `word` is one keyword of the core, letters compared without regard to case.
bool is_keyword(std::string_view word) {
  auto same = [&](std::string_view keyword) {
    return keyword.size() == word.size() &&
           std::equal(word.begin(), word.end(), keyword.begin(), [](char a, char b) {
             return std::toupper(static_cast<unsigned char>(a)) == b;
           });
  };
  return std::ranges::any_of(querywarden::kKeywords, same) || same("SHORTESTPATH") ||
         same("ALLSHORTESTPATHS");
}

// Whether the core read a keyword written against a name, a number or another keyword, with no
// blank between them (`DELETEels(n)` as DELETE els(n), `n ASx`, `RETURNDISTINCT`, `3OR`): the
// text between a pair's children (its keywords) begins or ends with a name character next to one
// of a child, or holds a word that is not one keyword, or two children meet between two name
// characters; or the two words of STARTS WITH or ENDS WITH meet (`STARTSWITH`).
bool glued_keyword(querywarden::Pair pair, std::string_view text) {
  if (pair.rule() == querywarden::Rule::comparison_op) {  // `STARTSWITH`, `ENDSWITH`
    const std::string_view op = pair.text();
    for (const std::string_view first : {std::string_view("STARTS"), std::string_view("ENDS")}) {
      if (op.size() <= first.size() || !name_char(op[first.size()])) continue;
      bool same = true;
      for (std::size_t i = 0; i < first.size(); ++i) {
        same = same && std::toupper(static_cast<unsigned char>(op[i])) == first[i];
      }
      if (same) return true;
    }
    return false;
  }
  if (pair.child_count() == 0) return false;  // a token, or keywords alone
  std::size_t at = pair.begin();
  auto glued = [&](std::size_t gap_begin, std::size_t gap_end) {
    if (gap_begin >= gap_end) {  // two tokens side by side: `3OR` read as 3 OR
      return gap_begin > pair.begin() && gap_end < pair.end() &&
             name_char(text[gap_begin - 1]) && name_char(text[gap_end]);
    }
    if ((gap_begin > 0 && name_char(text[gap_begin - 1]) && name_char(text[gap_begin])) ||
        (gap_end < text.size() && name_char(text[gap_end - 1]) && name_char(text[gap_end]))) {
      return true;
    }
    for (std::size_t i = gap_begin; i < gap_end;) {
      if (!name_char(text[i])) {
        ++i;
        continue;
      }
      std::size_t end = i;
      while (end < gap_end && name_char(text[end])) ++end;
      if (!is_keyword(text.substr(i, end - i))) return true;
      i = end;
    }
    return false;
  };
  for (querywarden::Pair child : pair.children()) {
    if (glued(at, child.begin()) || glued_keyword(child, text)) return true;
    at = child.end();
  }
  return glued(at, pair.end());
}

// Whether a `$` follows a name character: part of the name in Cypher 5 (as in Neo4j), a
// parameter in the core (`:Revi$ew` is the label Revi with the parameter $ew as properties).
bool dollar_after_name(std::string_view text) {
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (text[i] == '$' && name_char(text[i - 1])) return true;
  }
  return false;
}

// Whether an operand of a comparison carries more than one string, list or null predicate (IN,
// STARTS WITH, ENDS WITH, CONTAINS, =~, IS [NOT] NULL) without parentheses: `x IN a IN b`,
// `x IS NULL IS NULL`. The core reads them in a row; Neo4j takes one per operand. `count` is
// the number met in the current operand of the enclosing comparison. Also whether such a
// predicate (other than a null test) follows a comparison operator: the core folds
// `a >= b CONTAINS c` to the left, `(a >= b) CONTAINS c`; Neo4j binds the predicate tighter,
// `a >= (b CONTAINS c)`.
bool chained_predicates(querywarden::Pair pair, int& count) {
  using querywarden::Rule;
  if (pair.rule() == Rule::null_check_op) return ++count > 1;
  if (pair.rule() != Rule::comparison_expr) {
    for (querywarden::Pair child : pair.children()) {
      if (chained_predicates(child, count)) return true;
    }
    return false;
  }
  int own = 0;
  bool after_comparison = false;
  for (querywarden::Pair child : pair.children()) {
    if (child.rule() == Rule::comparison_op) {
      const std::string_view op = child.text();
      const bool predicate = op == "=~" || std::isalpha(static_cast<unsigned char>(op[0]));
      if (!predicate) {
        own = 0;  // =, <>, <, ... join two operands, each with its own predicate
        after_comparison = true;
      } else if (++own > 1 || after_comparison) {
        return true;
      }
    } else if (chained_predicates(child, own)) {
      return true;
    }
  }
  return false;
}

// The offset of the first character at or after `at` that is not a blank (text.size() if none).
std::size_t skip_blanks(std::string_view text, std::size_t at) {
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  return at;
}

// The offset just after the last character before `at` that is not a blank (0 if none).
std::size_t skip_blanks_back(std::string_view text, std::size_t at) {
  while (at > 0 && std::isspace(static_cast<unsigned char>(text[at - 1]))) --at;
  return at;
}

// Whether the core's pairs hold a reading Cypher 5 (as Neo4j) does not share: a float with no
// digit after its point (`0.`); a hexadecimal or octal bound of a variable-length relationship
// (`[*0x2]`, Neo4j takes decimal digits there); a list between two minus signs, `(a)-[r]-(b)`
// outside a pattern (the core reads subtraction of a list, Cypher 5 a pattern); an operator
// after IS [NOT] NULL (`x IS NULL / 2`: the core's null test binds to its operand alone,
// Neo4j's to the whole arithmetic operand, with no operator after it); a pattern comprehension
// over a single node (`[(n) | n.name]`, which Neo4j's grammar refuses); two bracketed operands
// with two minus signs between them (`(b)--(c)`: the core subtracts a negated operand, Cypher 5
// reads a pattern).
bool core_only_reading(querywarden::Pair pair, std::string_view text) {
  if (pair.rule() == querywarden::Rule::float_literal) {
    const std::string_view number = pair.text();
    const std::size_t point = number.find('.');
    if (point + 1 == number.size() ||
        !std::isdigit(static_cast<unsigned char>(number[point + 1]))) {
      return true;
    }
  }
  if (pair.rule() == querywarden::Rule::range_literal &&
      pair.text().find_first_of("xo") != std::string_view::npos) {
    return true;
  }
  if (pair.rule() == querywarden::Rule::null_check_op) {
    const std::size_t after = skip_blanks(text, pair.end());
    if (after < text.size() && std::string_view("/*%^+-.[").find(text[after]) != text.npos) {
      return true;
    }
  }
  if (pair.rule() == querywarden::Rule::list_literal) {
    const std::size_t before = skip_blanks_back(text, pair.begin());
    const std::size_t after = skip_blanks(text, pair.end());
    if (before > 0 && text[before - 1] == '-' && after < text.size() && text[after] == '-') {
      return true;
    }
  }
  if (pair.rule() == querywarden::Rule::unary_expr && pair.text().starts_with("-")) {
    const std::size_t after = skip_blanks(text, pair.begin() + 1);
    const std::size_t before = skip_blanks_back(text, pair.begin());
    if (after < text.size() && text[after] == '(' && before > 0 && text[before - 1] == '-') {
      const std::size_t operand_end = skip_blanks_back(text, before - 1);
      if (operand_end > 0 && text[operand_end - 1] == ')') return true;
    }
  }
  if (pair.rule() == querywarden::Rule::pattern_comprehension && pair.child_count() > 0 &&
      pair.child(0).child_count() == 1 &&
      pair.child(0).child(0).rule() == querywarden::Rule::node_pattern) {
    return true;
  }
  for (querywarden::Pair child : pair.children()) {
    if (core_only_reading(child, text)) return true;
  }
  return false;
}

// Whether the core's pair tree holds what only Cypher 5 checks: the actions of MERGE, or a value
// of a pattern's property map that is not a literal.
bool checked_in_cypher5_only(querywarden::Pair pair, bool in_properties = false) {
  using querywarden::Rule;
  const Rule rule = pair.rule();
  if (rule == Rule::on_match_or_create) return true;
  if (in_properties &&
      (rule == Rule::variable || rule == Rule::function_invocation || rule == Rule::count_star ||
       rule == Rule::exists_subquery || rule == Rule::count_subquery ||
       rule == Rule::collect_subquery || rule == Rule::pattern_comprehension ||
       rule == Rule::shortest_path_call)) {
    return true;
  }
  in_properties = in_properties || rule == Rule::properties;
  for (querywarden::Pair child : pair.children()) {
    if (checked_in_cypher5_only(child, in_properties)) return true;
  }
  return false;
}

// The findings other than E501, E602 and the endpoint findings, other than those on calls of
// functions only Cypher 5 knows, and other than those made through a variable that `unbound`
// (Cypher 5's findings) reports unbound.
std::vector<ValidationDiagnostic> without_scope_rules(
    std::vector<ValidationDiagnostic> all, const std::vector<ValidationDiagnostic>& unbound) {
  std::erase_if(all, [&](const ValidationDiagnostic& d) {
    if (d.code == DiagnosticCode::UnboundVariable ||
        d.code == DiagnosticCode::AggregateInForbiddenContext) {
      return true;
    }
    if (d.code == DiagnosticCode::WrongEndpointLabel ||
        d.code == DiagnosticCode::NoEndpointPairFits ||
        d.code == DiagnosticCode::NoRelTypeConnects) {
      return true;
    }
    // Procedure calls are checked against Neo4j's catalogue in Cypher 5 only.
    if (d.code == DiagnosticCode::UnknownProcedure ||
        d.code == DiagnosticCode::WrongProcedureArity ||
        d.code == DiagnosticCode::UnknownYieldField) {
      return true;
    }
    if ((d.code == DiagnosticCode::UnknownFunction || d.code == DiagnosticCode::WrongArity ||
         d.code == DiagnosticCode::DistinctOnNonAggregate) &&
        querywarden::find_function(d.subject.name) == nullptr &&
        querywarden::find_function(
            d.subject.name, querywarden::dialect_rules(querywarden::Dialect::Cypher5)) != nullptr) {
      return true;
    }
    if (d.subject.variable.empty()) return false;
    for (const ValidationDiagnostic& u : unbound) {
      if (u.code == DiagnosticCode::UnboundVariable && u.subject.name == d.subject.variable) {
        return true;
      }
    }
    return false;
  });
  return all;
}

// Whether `part` is `whole` with some elements left out.
bool is_subsequence(const std::vector<ValidationDiagnostic>& part,
                    const std::vector<ValidationDiagnostic>& whole) {
  std::size_t at = 0;
  for (const auto& d : whole) at += at < part.size() && part[at] == d;
  return at == part.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!valid_utf8(text)) return 0;
  const auto parsed = querywarden::parse_document(text);
  if (!parsed.ok()) return 0;
  // A lone carriage return ends a line comment in Cypher 5 (as in Neo4j), not in the core.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) return 0;
  }
  if (dollar_after_name(text) || has_leading_zero_number(text)) return 0;
  // The grammar's pairs of the core reading, for the known differences that show only there.
  const auto core_pairs = querywarden::parse_pairs(text);
  if (!core_pairs) std::abort();  // the builder read a text the grammar refused
  const auto& pairs = *core_pairs;
  for (std::size_t i = 0; i < pairs.top_level_count(); ++i) {
    int count = 0;
    if (glued_keyword(pairs.top_level(i), text) || chained_predicates(pairs.top_level(i), count) ||
        string_with_backslash(pairs.top_level(i)) ||
        core_only_reading(pairs.top_level(i), text)) {
      return 0;
    }
  }
  const auto in_core = core().validate(text);
  const auto in_cypher5 = cypher5().validate(text);
  if (!in_cypher5.syntax_errors().empty()) {
    if (in_cypher5.diagnostics.front().message.find("literal out of range") !=
        std::string::npos) {
      return 0;
    }
    std::abort();  // the core accepts a text Cypher 5 refuses
  }
  if (in_cypher5.diagnostics == in_core.diagnostics) {
    // The same findings make the same first corrected text; what the rounds after it find may
    // differ, since Cypher 5 checks more of the corrected query (its directions).
    using querywarden::Dialect;
    if (querywarden::corrected_query(text, in_core.diagnostics,
                                     querywarden::dialect_rules(Dialect::Core)) !=
        querywarden::corrected_query(text, in_cypher5.diagnostics,
                                     querywarden::dialect_rules(Dialect::Cypher5))) {
      std::abort();
    }
    return 0;
  }
  const auto core_rest = without_scope_rules(in_core.diagnostics, in_cypher5.diagnostics);
  const auto cypher5_rest = without_scope_rules(in_cypher5.diagnostics, in_cypher5.diagnostics);
  if (core_rest == cypher5_rest) return 0;
  bool only_in_cypher5 = false;
  for (std::size_t i = 0; i < pairs.top_level_count() && !only_in_cypher5; ++i) {
    only_in_cypher5 = checked_in_cypher5_only(pairs.top_level(i));
  }
  if (only_in_cypher5 && is_subsequence(core_rest, cypher5_rest)) return 0;
  std::abort();
}
