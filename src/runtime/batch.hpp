// Batch validation: many queries against one validator on the shared worker pool, giving either
// whole results or table rows. Touches no Python object and takes no lock of the caller's, so a
// binding can run it with its interpreter lock released.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "diagnostics.hpp"
#include "error.hpp"
#include "validator/validator.hpp"

namespace querywarden {

// Why a batch produced no results: memory ran out, or something failed that never should.
struct BatchFailure {
  bool out_of_memory = false;
  std::string message;
};

// One cell of a batch: a query's text, or, when `is_query` is false, a short description of what
// the cell held instead ("None", "float nan"), which its result names (not_query_text).
struct BatchEntry {
  std::string text;
  bool is_query = true;
};

// One query's result as a row of a table: its validity, the code and the message of each of its
// diagnostics (errors and warnings, in order) and the corrected query.
struct ValidationRow {
  bool is_valid = false;
  std::vector<DiagnosticCode> codes;
  std::vector<std::string> messages;  // parallel to codes
  std::optional<std::string> fixed_query;

  friend bool operator==(const ValidationRow&, const ValidationRow&) = default;
};

// The row of `result`, which it consumes.
ValidationRow to_row(ValidationResult&& result);

// Validates every query with `warden` on the shared pool (the calling thread works too) and
// returns the results in input order; an entry that is no query gets not_query_text's result.
// Never throws; a failure of any query's validation loses the whole batch and comes back as the
// first failure seen.
Result<std::vector<ValidationResult>, BatchFailure> validate_all(
    const QueryWarden& warden, std::span<const BatchEntry> entries) noexcept;

// As validate_all, but each result comes back as its row (to_row).
Result<std::vector<ValidationRow>, BatchFailure> validate_rows(
    const QueryWarden& warden, std::span<const BatchEntry> entries) noexcept;

}  // namespace querywarden
