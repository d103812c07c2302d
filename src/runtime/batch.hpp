// Batch validation: many queries against one validator on the shared worker pool. Touches no
// Python object and takes no lock of the caller's, so a binding can run it with its interpreter
// lock released.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "error.hpp"
#include "validator/validator.hpp"

namespace querywarden {

// Why a batch produced no results: memory ran out, or something failed that never should.
struct BatchFailure {
  bool out_of_memory = false;
  std::string message;
};

// Validates every query with `warden` on the shared pool (the calling thread works too) and
// returns the results in input order. Never throws; a failure of any query's validation loses
// the whole batch and comes back as the first failure seen.
Result<std::vector<ValidationResult>, BatchFailure> validate_all(
    const QueryWarden& warden, std::span<const std::string> queries) noexcept;

}  // namespace querywarden
