/*
 * Schema renderings as prompt, Markdown and Cypher text; each method here returns an empty string.
 */
#include "schema.hpp"

namespace querywarden {

std::string Schema::to_prompt() const { return {}; }
std::string Schema::to_markdown() const { return {}; }
std::string Schema::to_cypher_context() const { return {}; }

}  // namespace querywarden
