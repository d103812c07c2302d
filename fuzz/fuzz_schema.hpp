// The schema the validating fuzz targets check against: typed and untyped properties, a label
// without properties, and a relationship type with several endpoint pairs.
#pragma once

#include <cstdlib>
#include <utility>

#include "schema/schema.hpp"

namespace querywarden::fuzzing {

inline Schema fuzz_schema() {
  auto schema = Schema::from_json(
      R"({"nodes":{"Person":{"name":"STRING","age":"INTEGER","email":null},)"
      R"("Movie":{"title":"STRING","released":"DATE"},"Genre":["name"],"Tag":[]},)"
      R"("relationships":{"ACTED_IN":["Person","Movie",{"roles":"LIST OF STRING"}],)"
      R"("DIRECTED":[["Person","Movie",[]],["Tag","Movie",[]],["Person","Genre",[]]],)"
      R"("KNOWS":["Person","Person",["since"]],"IN_GENRE":["Movie","Genre",[]]}})");
  if (!schema) std::abort();
  return std::move(*schema);
}

}  // namespace querywarden::fuzzing
