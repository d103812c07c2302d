// Case mapping over UTF-8: decode a code point, look it up in the generated tables, encode the
// mapping. ASCII takes a fast path; everything else a binary search over sorted tables.
#include "text/unicode_case.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>

#include "text/utf8.hpp"

namespace querywarden {
namespace {

// One code point whose mapping differs from itself; unused trailing slots of `mapped` are 0.
struct CaseMapping {
  char32_t code_point;
  char32_t mapped[3];
};

// An inclusive range of code points.
struct CodePointRange {
  char32_t first;
  char32_t last;
};

#include "text/unicode_case_tables.inc"

constexpr char32_t kCapitalSigma = 0x03A3;
constexpr char32_t kSmallSigma = 0x03C3;
constexpr char32_t kFinalSigma = 0x03C2;

// A decoded code point and its length in bytes; `valid` is false for a byte that does not
// start a well-formed UTF-8 sequence (the byte is then taken on its own).
struct Decoded {
  char32_t code_point;
  std::size_t length;
  bool valid;
};

Decoded decode(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return {lead, 1, true};
  std::size_t length = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, cp = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, cp = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, cp = lead & 0x07, min = 0x10000;
  } else {
    return {lead, 1, false};
  }
  if (at + length > text.size()) return {lead, 1, false};
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = byte(at + i);
    if ((next & 0xC0) != 0x80) return {lead, 1, false};
    cp = (cp << 6) | (next & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {lead, 1, false};
  return {cp, length, true};
}

const CaseMapping* find_mapping(std::span<const CaseMapping> table, char32_t cp) {
  auto it = std::lower_bound(table.begin(), table.end(), cp,
                             [](const CaseMapping& m, char32_t c) { return m.code_point < c; });
  if (it == table.end() || it->code_point != cp) return nullptr;
  return &*it;
}

bool in_ranges(std::span<const CodePointRange> ranges, char32_t cp) {
  auto it = std::upper_bound(ranges.begin(), ranges.end(), cp,
                             [](char32_t c, const CodePointRange& r) { return c < r.first; });
  if (it == ranges.begin()) return false;
  --it;
  return cp <= it->last;
}

bool is_case_ignorable(char32_t cp) { return in_ranges(kCaseIgnorable, cp); }
bool is_cased(char32_t cp) { return in_ranges(kCasedNotIgnorable, cp); }

// The code point that ends just before byte `end`, or nullopt-like {0, 0, false} at the start.
Decoded decode_before(std::string_view text, std::size_t end) {
  std::size_t start = end;
  std::size_t steps = 0;
  do {
    --start;
    ++steps;
  } while (start > 0 && steps < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80);
  Decoded d = decode(text, start);
  if (d.valid && start + d.length == end) return d;
  return {static_cast<unsigned char>(text[end - 1]), 1, false};
}

// Whether the capital sigma occupying bytes [at, at + length) ends a word: a cased character
// before it and no cased character after it, skipping case-ignorable characters both ways.
bool sigma_is_final(std::string_view text, std::size_t at, std::size_t length) {
  bool cased_before = false;
  for (std::size_t end = at; end > 0;) {
    const Decoded d = decode_before(text, end);
    if (d.valid && is_case_ignorable(d.code_point)) {
      end -= d.length;
      continue;
    }
    cased_before = d.valid && is_cased(d.code_point);
    break;
  }
  if (!cased_before) return false;
  for (std::size_t i = at + length; i < text.size();) {
    const Decoded d = decode(text, i);
    if (d.valid && is_case_ignorable(d.code_point)) {
      i += d.length;
      continue;
    }
    return !(d.valid && is_cased(d.code_point));
  }
  return true;
}

template <bool kLower>
void append_mapped(std::string_view text, std::string& out) {
  out.reserve(out.size() + text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if constexpr (kLower) {
        out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
      } else {
        out += static_cast<char>(c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c);
      }
      ++i;
      continue;
    }
    const Decoded d = decode(text, i);
    if (!d.valid) {
      out += text[i];
      ++i;
      continue;
    }
    if (kLower && d.code_point == kCapitalSigma) {
      append_utf8(out, sigma_is_final(text, i, d.length) ? kFinalSigma : kSmallSigma);
    } else if (const CaseMapping* m =
                   find_mapping(kLower ? std::span<const CaseMapping>(kLowerMappings)
                                       : std::span<const CaseMapping>(kUpperMappings),
                                d.code_point)) {
      for (char32_t mapped : m->mapped) {
        if (mapped == 0) break;
        append_utf8(out, mapped);
      }
    } else {
      out.append(text.substr(i, d.length));
    }
    i += d.length;
  }
}

}  // namespace

void append_lowercase(std::string_view text, std::string& out) { append_mapped<true>(text, out); }

std::string to_lowercase(std::string_view text) {
  std::string out;
  append_lowercase(text, out);
  return out;
}

void append_uppercase(std::string_view text, std::string& out) { append_mapped<false>(text, out); }

std::string to_uppercase(std::string_view text) {
  std::string out;
  append_uppercase(text, out);
  return out;
}

}  // namespace querywarden
