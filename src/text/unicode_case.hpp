// Full Unicode case mappings of UTF-8 text (lower case with the Final_Sigma rule, upper case
// with the one-to-many special casings such as U+00DF to "SS"). The tables (unicode_case_tables.inc)
// are generated from Python's Unicode 14.0.0 database by tools/gen_unicode_case.py and checked
// in; no language-specific tailoring.
#pragma once

#include <string>
#include <string_view>

namespace querywarden {

// Appends the full default lower-case mapping of `text` to `out`. A capital sigma becomes the
// final form U+03C2 when it ends a word (cased letter before it, none after it, case-ignorable
// characters skipped both ways), else U+03C3. Bytes that are not valid UTF-8 are copied unchanged.
void append_lowercase(std::string_view text, std::string& out);
// The full default lower-case mapping of `text` (see append_lowercase).
std::string to_lowercase(std::string_view text);

// Appends the full default upper-case mapping of `text` to `out`; invalid bytes copied unchanged.
void append_uppercase(std::string_view text, std::string& out);
// The full default upper-case mapping of `text`.
std::string to_uppercase(std::string_view text);

}  // namespace querywarden
