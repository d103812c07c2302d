/*
 * Writes names into query text, quoting and escaping any that is not a plain identifier, and
 * recovers a token's name by dropping its enclosing backticks.
 */
#include "text/names.hpp"

#include "text/keywords.hpp"

namespace querywarden {

void append_name(std::string& out, std::string_view name) {
  if (is_plain_identifier(name)) {
    out += name;
    return;
  }
  out += '`';
  for (char c : name) {
    if (c == '`') out += '`';
    out += c;
  }
  out += '`';
}

std::string written_name(std::string_view name) {
  std::string out;
  out.reserve(name.size() + 2);
  append_name(out, name);
  return out;
}

std::string_view token_name(std::string_view token) {
  // A lone backtick is shorter than two and comes back unchanged.
  if (token.size() >= 2 && token.front() == '`' && token.back() == '`') {
    return token.substr(1, token.size() - 2);
  }
  return token;
}

}  // namespace querywarden
