// How a name (label, relationship type, property key, variable) is written into Cypher text.
// The one writer used by the generator and the corrected query.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace querywarden {

// The role a name plays in a query.
enum class NameRole : std::uint8_t { Label, RelType, PropertyKey, Variable, Function };

// Appends `name` as a query spells it: bare when it is a plain identifier that is not a reserved
// word, otherwise between backticks with every backtick inside doubled, the escape Cypher reads
// back as one backtick ("a`b" is written `a``b`), so that no schema name can end the name early
// and change what the query does.
void append_name(std::string& out, std::string_view name);

// `name` as append_name writes it.
std::string written_name(std::string_view name);

// The name a token spells: its text without the enclosing backticks of a backticked name, and
// with no other change (doubled backticks are left as written).
std::string_view token_name(std::string_view token);

}  // namespace querywarden
