/*
 * Schema JSON conversion: serialising yields an empty string, and parsing always returns an error
 * result.
 */
#include "schema.hpp"

namespace querywarden {

std::string Schema::to_json() const { return {}; }

Result<Schema, std::string> Schema::from_json(std::string_view) {
  return unexpected(std::string("not implemented"));
}

}  // namespace querywarden
