// The procedures the Cypher 5 dialect knows: Neo4j 5.26's built-in ones and APOC core's, from
// procedures_cypher5.def, and the ones a read-only query may never call whatever their mode.
#pragma once

#include <cstdint>
#include <string_view>

namespace querywarden {

struct ProcedureInfo {
  std::string_view name;
  bool reads;  // Neo4j plans a call of it as a read-only query
  std::uint8_t min_args;
  std::uint8_t max_args;
  std::string_view fields;  // the fields it yields, separated by blanks
};

// The procedure called `name` (dotted, without backticks, matched exactly), or nullptr.
const ProcedureInfo* find_procedure(std::string_view name);

// Whether the procedure `info` yields the field `field`.
bool yields_field(const ProcedureInfo& info, std::string_view field);

// The catalogue's name closest to `name` (see CandidateSet::closest_match), or nullptr.
const std::string* closest_procedure(std::string_view name);

// Whether a call of the procedure `name` runs Cypher given as a value (apoc.cypher.*), reaches
// files or URLs (apoc.load.*, apoc.import.*, apoc.export.*) or schedules work (apoc.periodic.*,
// apoc.trigger.*): never read-only, whatever mode it declares.
bool runs_unchecked_work(std::string_view name);

}  // namespace querywarden
