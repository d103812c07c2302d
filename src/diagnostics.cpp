// Message rendering and the two suggestion shapes.
#include "diagnostics.hpp"

namespace querywarden {

namespace detail {

// Scans left to right and puts the next argument in place of each "{}". A lone '{' is copied as it
// is, and once the arguments run out any further marks stay literal.
std::string fill_template(std::string_view text, const RenderArg* const* args,
                          std::size_t count) {
  std::size_t extra = 0;
  // The arguments' total length plus the template's length is an upper bound, since each "{}" it
  // replaces is dropped, so the appends never reallocate.
  for (std::size_t i = 0; i < count; ++i) extra += args[i]->text().size();
  std::string out;
  out.reserve(text.size() + extra);
  std::size_t next = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '{' && i + 1 < text.size() && text[i + 1] == '}' && next < count) {
      out += args[next++]->text();
      // Skips the '}' of the mark just filled.
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace detail

namespace {

// Prefixes both names with ':', so "Persn" and "Person" give ":Persn", ":Person" and "Replace
// :Persn with :Person".
Suggestion label_suggestion(std::string_view unknown, std::string_view candidate) {
  Suggestion s;
  s.original.reserve(unknown.size() + 1);
  s.original += ':';
  s.original += unknown;
  s.replacement.reserve(candidate.size() + 1);
  s.replacement += ':';
  s.replacement += candidate;
  s.description.reserve(unknown.size() + candidate.size() + 16);
  s.description += "Replace ";
  s.description += s.original;
  s.description += " with ";
  s.description += s.replacement;
  return s;
}

Suggestion property_suggestion(std::string_view unknown, std::string_view candidate) {
  Suggestion s;
  s.original = std::string(unknown);
  s.replacement = std::string(candidate);
  s.description.reserve(unknown.size() + candidate.size() + 32);
  s.description += "Replace property '";
  s.description += unknown;
  s.description += "' with '";
  s.description += candidate;
  s.description += "'";
  return s;
}

}  // namespace

// Only PropertyKey takes the quoted form without colons; Label and RelType both take the colon
// form.
Suggestion rename_suggestion(NameRole role, std::string_view unknown, std::string_view candidate) {
  return role == NameRole::PropertyKey ? property_suggestion(unknown, candidate)
                                       : label_suggestion(unknown, candidate);
}

}  // namespace querywarden
