// The query languages the parser reads.
#pragma once

#include <cstdint>

namespace querywarden {

// Core: the compact Cypher subset the checker has always read. Cypher5: Cypher 5 queries as
// Neo4j 5.26 accepts them (administration and schema commands are recognised, not checked).
enum class Dialect : std::uint8_t { Core, Cypher5 };

}  // namespace querywarden
