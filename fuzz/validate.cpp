// Fuzzes the whole validation of a query against a fixed schema (typed properties, one type with
// several endpoint pairs), including the corrected query, plainly and in read-only mode:
// each result must be self-consistent, a corrected query must itself validate without a crash,
// and read-only mode adds at most one leading E701 (and then no corrected query) to the findings.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz_schema.hpp"
#include "validator/validator.hpp"

namespace {

using querywarden::fuzzing::fuzz_schema;

const querywarden::QueryWarden& warden() {
  static const querywarden::QueryWarden instance(fuzz_schema());
  return instance;
}

const querywarden::QueryWarden& reader() {
  static const querywarden::QueryWarden instance(
      fuzz_schema(),
      querywarden::WardenOptions{.read_only = true, .read_only_procedures = {"my.*"}});
  return instance;
}

void check(const querywarden::QueryWarden& warden, std::string_view text,
           const querywarden::ValidationResult& result) {
  if (result.is_valid() != result.errors().empty()) std::abort();
  if (result.errors().size() != result.syntax_errors().size() + result.semantic_errors().size()) {
    std::abort();
  }
  if (result.diagnostics.size() != result.errors().size() + result.warnings().size()) std::abort();
  // Spans are byte ranges inside the query.
  for (const auto& diagnostic : result.diagnostics) {
    for (const auto& span : diagnostic.spans) {
      if (span.begin > span.end || span.end > text.size()) std::abort();
    }
  }
  if (result.fixed_query) {
    if (result.is_valid()) std::abort();
    (void)warden.validate(*result.fixed_query);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto plain = warden().validate(text);
  check(warden(), text, plain);
  const auto read_only = reader().validate(text);
  check(reader(), text, read_only);
  auto rest = read_only.diagnostics;
  if (!rest.empty() && rest.front().code == querywarden::DiagnosticCode::WriteInReadOnly) {
    if (read_only.fixed_query || rest.front().spans.empty()) std::abort();
    rest.erase(rest.begin());
  } else if (read_only.fixed_query != plain.fixed_query) {
    std::abort();
  }
  if (rest != plain.diagnostics) std::abort();
  return 0;
}
