// Fuzzes the two dialects against each other: every query the core dialect accepts, Cypher 5
// accepts too, with the same findings against a fixed schema (codes, messages, spans, order)
// and the same corrected query, apart from these documented differences:
// - Text Cypher 5 refuses where Neo4j does and the core is laxer: \u not followed by four
//   hexadecimal digits in a string (the core takes any character after a backslash).
// - Unbound variables (E501) and misplaced aggregates (E602) follow Neo4j's rules in Cypher 5
//   (validator/semantic.hpp lists them: the WHERE of a WITH sees the variables before it, an
//   aggregating or DISTINCT projection hides them from its ORDER BY and WHERE, aggregates are
//   refused in more places, property-map values and SET/REMOVE targets must be bound). So E501
//   and E602 findings may differ, and with them the corrected query, which exists only when
//   every error has a fix; the property checks made through a variable Cypher 5 reports unbound
//   (`ORDER BY m.x` after `RETURN count(*)`) are made by the core alone.
// - Numbers out of range (an integer beyond 64 bits, a float beyond double): Cypher 5 refuses
//   them, as Neo4j does; the core reads them.
// - The ON CREATE / ON MATCH actions of MERGE are checked like SET, and the values of a pattern's
//   property map as expressions, in Cypher 5 only; where the core's pairs hold either, Cypher 5
//   may add findings, and the core's (E501 and E602 aside) must all be among them, in order.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "parser/pair_tree.hpp"
#include "parser/parser.hpp"
#include "schema/schema.hpp"
#include "validator/validator.hpp"

namespace {

using querywarden::DiagnosticCode;
using querywarden::ValidationDiagnostic;

querywarden::Schema schema() {
  auto schema = querywarden::Schema::from_json(
      R"({"nodes":{"Person":{"name":"STRING","age":"INTEGER","email":null},)"
      R"("Movie":{"title":"STRING","released":"DATE"},"Genre":["name"],"Tag":[]},)"
      R"("relationships":{"ACTED_IN":["Person","Movie",{"roles":"LIST OF STRING"}],)"
      R"("DIRECTED":[["Person","Movie",[]],["Tag","Movie",[]],["Person","Genre",[]]],)"
      R"("KNOWS":["Person","Person",["since"]],"IN_GENRE":["Movie","Genre",[]]}})");
  if (!schema) std::abort();
  return std::move(*schema);
}

const querywarden::QueryWarden& core() {
  static const querywarden::QueryWarden instance(schema());
  return instance;
}

const querywarden::QueryWarden& cypher5() {
  static const querywarden::QueryWarden instance(
      schema(), querywarden::WardenOptions{.dialect = querywarden::Dialect::Cypher5});
  return instance;
}

// Whether the text has a \u escape Cypher 5 refuses: without four hexadecimal digits after it.
// Over-approximates (it does not know where strings are).
bool has_short_unicode_escape(std::string_view text) {
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '\\') continue;
    if (text[i + 1] == 'u') {
      for (std::size_t k = i + 2; k < i + 6; ++k) {
        if (k >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[k]))) return true;
      }
    }
    ++i;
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

// The findings other than E501 and E602, and other than those made through a variable that
// `unbound` (Cypher 5's findings) reports unbound.
std::vector<ValidationDiagnostic> without_scope_rules(
    std::vector<ValidationDiagnostic> all, const std::vector<ValidationDiagnostic>& unbound) {
  std::erase_if(all, [&](const ValidationDiagnostic& d) {
    if (d.code == DiagnosticCode::UnboundVariable ||
        d.code == DiagnosticCode::AggregateInForbiddenContext) {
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
  const auto parsed = querywarden::parse_document(text);
  if (!parsed.ok()) return 0;
  const auto in_core = core().validate(text);
  const auto in_cypher5 = cypher5().validate(text);
  if (!in_cypher5.syntax_errors().empty()) {
    if (has_short_unicode_escape(text)) return 0;
    if (in_cypher5.diagnostics.front().message.find("literal out of range") !=
        std::string::npos) {
      return 0;
    }
    std::abort();  // the core accepts a text Cypher 5 refuses
  }
  if (in_cypher5.diagnostics == in_core.diagnostics) {
    if (in_cypher5.fixed_query != in_core.fixed_query) std::abort();
    return 0;
  }
  const auto core_rest = without_scope_rules(in_core.diagnostics, in_cypher5.diagnostics);
  const auto cypher5_rest = without_scope_rules(in_cypher5.diagnostics, in_cypher5.diagnostics);
  if (core_rest == cypher5_rest) return 0;
  bool only_in_cypher5 = false;
  const auto& pairs = parsed.pairs();
  for (std::size_t i = 0; i < pairs.top_level_count() && !only_in_cypher5; ++i) {
    only_in_cypher5 = checked_in_cypher5_only(pairs.top_level(i));
  }
  if (only_in_cypher5 && is_subsequence(core_rest, cypher5_rest)) return 0;
  std::abort();
}
