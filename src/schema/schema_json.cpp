// The schema's JSON text form: a one-line writer and a hand-written reader.
//
// The reader is a single forward pass over the text (O(n)) with an explicit nesting counter:
// the typed part of a schema is at most five containers deep, and members it does not know are
// skipped iteratively, so no input can recurse deeply or overflow the stack. Error texts carry
// " at line L column C", where C counts the bytes of the line up to and including the byte at
// which the failure was noticed.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <type_traits>
#include <vector>

#include "schema/schema.hpp"
#include "text/utf8.hpp"

namespace querywarden {
namespace {

// Arrays and objects may be open at most this many at once.
constexpr int kMaxDepth = 128;


// A list of names when no property is typed, otherwise a map from name to type (null for an
// untyped name); in the name set's iteration order either way.
// The names of a label map, a type map or a property set in byte-wise order: the writer's order,
// which makes the text depend on the contents alone (a schema read back from its text writes
// the same text).
template <class Container>
std::vector<const std::string*> sorted_names(const Container& container) {
  std::vector<const std::string*> names;
  names.reserve(container.size());
  for (const auto& entry : container) {
    if constexpr (std::is_same_v<std::decay_t<decltype(entry)>, std::string>) {
      names.push_back(&entry);
    } else {
      names.push_back(&entry.first);
    }
  }
  std::sort(names.begin(), names.end(),
            [](const std::string* a, const std::string* b) { return *a < *b; });
  return names;
}

void append_json_properties(std::string& out, const Properties& props) {
  const bool typed = props.typed();
  out += typed ? '{' : '[';
  bool first = true;
  for (const std::string* sorted : sorted_names(props.names)) {
    const std::string& name = *sorted;
    if (!first) out += ',';
    first = false;
    append_json_string(out, name);
    if (!typed) continue;
    out += ':';
    if (const std::string* type = props.type_of(name)) {
      append_json_string(out, *type);
    } else {
      out += "null";
    }
  }
  out += typed ? '}' : ']';
}

// [source, target, properties]
void append_json_triple(std::string& out, const Endpoints& pair, const Properties& props) {
  out += '[';
  append_json_string(out, pair.source);
  out += ',';
  append_json_string(out, pair.target);
  out += ',';
  append_json_properties(out, props);
  out += ']';
}

// Whether a code point is shown as itself inside a quoted string of an error text. Control
// characters, separators other than the space, format characters, surrogates, private-use
// characters and noncharacters are written as escapes instead.
bool is_printable(char32_t cp) {
  if (cp < 0x20 || (cp >= 0x7F && cp <= 0xA0) || cp == 0xAD) return false;
  if (cp < 0x300) return true;
  struct Range {
    char32_t first, last;
  };
  static constexpr Range kHidden[] = {
      {0x600, 0x605},     {0x61C, 0x61C},     {0x6DD, 0x6DD},     {0x70F, 0x70F},
      {0x890, 0x891},     {0x8E2, 0x8E2},     {0x1680, 0x1680},   {0x180E, 0x180E},
      {0x2000, 0x200F},   {0x2028, 0x202F},   {0x205F, 0x206F},   {0x3000, 0x3000},
      {0xD800, 0xF8FF},   {0xFDD0, 0xFDEF},   {0xFEFF, 0xFEFF},   {0xFFF0, 0xFFFB},
      {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3},
      {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF}, {0xF0000, 0x10FFFF},
  };
  for (const Range& range : kHidden) {
    if (cp < range.first) return (cp & 0xFFFE) != 0xFFFE;
    if (cp <= range.last) return false;
  }
  return true;
}

// The text in double quotes with backslash escapes, as shown in "string {}" error texts.
std::string quote_for_error(std::string_view text) {
  std::string out;
  append_quoted(out, text, is_printable);
  return out;
}

bool valid_utf8(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    char32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3, cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4, cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > n) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const unsigned char cc = static_cast<unsigned char>(text[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))) {
      return false;
    }
    i += len;
  }
  return true;
}

// A finite double written in plain decimal notation with its shortest round-trip digits and at
// least one digit after the point (1e21 -> "1000000000000000000000.0", 1e-7 -> "0.0000001").
std::string plain_decimal(double value) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  std::string out;
  if (!sci.empty() && sci[0] == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  const std::size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(),
                  exponent);
  // digits d0 d1 ... with the point after d0, scaled by 10^exponent.
  const int point = exponent + 1;  // digits before the point
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    out += digits;
    out.append(static_cast<std::size_t>(point) - digits.size(), '0');
    out += ".0";
  } else {
    out.append(digits, 0, static_cast<std::size_t>(point));
    out += '.';
    out.append(digits, static_cast<std::size_t>(point), std::string::npos);
  }
  return out;
}

class Reader {
 public:
  explicit Reader(std::string_view text) : in_(text) {}

  Result<Schema, std::string> run() {
    Schema schema;
    if (read_schema(schema) && end()) return schema;
    return unexpected(error_text());
  }

 private:
  // Low-level input.

  bool at_end() const { return pos_ >= in_.size(); }
  unsigned char cur() const { return static_cast<unsigned char>(in_[pos_]); }
  // The next byte, or 0 at the end (no valid JSON token starts with NUL).
  unsigned char peek_or_null() const { return at_end() ? 0 : cur(); }

  // Skips whitespace; returns false at the end of the input.
  bool skip_ws() {
    while (pos_ < in_.size()) {
      const char c = in_[pos_];
      if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return true;
      ++pos_;
    }
    return false;
  }

  // Failures: `fail` places the error after the bytes consumed so far, `fail_peek` also counts
  // the byte looked at (at the end of the input both give the end).
  bool fail_at(std::string message, std::size_t at) {
    message_ = std::move(message);
    error_at_ = at;
    return false;
  }
  bool fail(std::string message) { return fail_at(std::move(message), pos_); }
  bool fail_peek(std::string message) {
    return fail_at(std::move(message), pos_ < in_.size() ? pos_ + 1 : in_.size());
  }

  std::string error_text() const {
    std::size_t line = 1;
    std::size_t line_start = 0;
    const std::size_t end = error_at_ < in_.size() ? error_at_ : in_.size();
    for (std::size_t i = 0; i < end; ++i) {
      if (in_[i] == '\n') {
        ++line;
        line_start = i + 1;
      }
    }
    return message_ + " at line " + std::to_string(line) + " column " +
           std::to_string(end - line_start);
  }

  // fail_peek for the element and member steps, which return -1 on error.
  int step_error(std::string message) {
    fail_peek(std::move(message));
    return -1;
  }

  // Opens one array or object at the current byte.
  bool enter() {
    if (depth_ >= kMaxDepth) return fail_peek("recursion limit exceeded");
    ++depth_;
    ++pos_;
    return true;
  }

  // Structure.

  // After `[` or an element: 1 when another element follows (positioned at it), 0 at `]` (not
  // consumed), -1 on error.
  int seq_next(bool& first) {
    if (!skip_ws()) return step_error("EOF while parsing a list");
    if (cur() == ']') return 0;
    if (first) {
      first = false;
    } else if (cur() == ',') {
      ++pos_;
      if (!skip_ws()) return step_error("EOF while parsing a value");
      if (cur() == ']') return step_error("trailing comma");
    } else {
      return step_error("expected `,` or `]`");
    }
    return 1;
  }

  // After `{` or a member: 1 when a key follows (positioned at its quote), 0 at `}` (not
  // consumed), -1 on error.
  int map_next_key(bool& first) {
    if (!skip_ws()) return step_error("EOF while parsing an object");
    if (cur() == '}') return 0;
    if (first) {
      first = false;
    } else if (cur() == ',') {
      ++pos_;
      if (!skip_ws()) return step_error("EOF while parsing a value");
      if (cur() == '}') return step_error("trailing comma");
    } else {
      return step_error("expected `,` or `}`");
    }
    if (cur() != '"') return step_error("key must be a string");
    return 1;
  }

  bool colon() {
    if (!skip_ws()) return fail_peek("EOF while parsing an object");
    if (cur() != ':') return fail_peek("expected `:`");
    ++pos_;
    return true;
  }

  // Closes an array whose elements were all read: `]`, else the fitting error.
  bool end_seq() {
    if (!skip_ws()) return fail_peek("EOF while parsing a list");
    if (cur() == ']') {
      ++pos_;
      --depth_;
      return true;
    }
    if (cur() == ',') {
      ++pos_;
      if (skip_ws() && cur() == ']') return fail_peek("trailing comma");
    }
    return fail_peek("trailing characters");
  }

  bool end_map() {
    if (!skip_ws()) return fail_peek("EOF while parsing an object");
    if (cur() == '}') {
      ++pos_;
      --depth_;
      return true;
    }
    if (cur() == ',') return fail_peek("trailing comma");
    return fail_peek("trailing characters");
  }

  // Only whitespace may follow the schema value.
  bool end() {
    if (skip_ws()) return fail_peek("trailing characters");
    return true;
  }

  // Scalars.

  // Reads a string whose opening quote is the current byte. With `out` the text is decoded
  // and checked; without it the string is only stepped over.
  bool read_string(std::string* out) {
    ++pos_;
    const std::size_t n = in_.size();
    for (;;) {
      const std::size_t start = pos_;
      while (pos_ < n) {
        const unsigned char c = cur();
        if (c == '"' || c == '\\' || c < 0x20) break;
        ++pos_;
      }
      if (out != nullptr) out->append(in_, start, pos_ - start);
      if (pos_ == n) return fail("EOF while parsing a string");
      const unsigned char c = cur();
      ++pos_;
      if (c == '"') break;
      if (c != '\\') {
        return fail("control character (\\u0000-\\u001F) found while parsing a string");
      }
      if (!read_escape(out)) return false;
    }
    if (out != nullptr && !valid_utf8(*out)) return fail("invalid unicode code point");
    return true;
  }

  // Four hex digits. With fewer than four bytes left the string is cut short; a bad digit is
  // noticed once all four have been read.
  bool hex4(std::uint32_t& value) {
    if (in_.size() - pos_ < 4) {
      pos_ = in_.size();
      return fail("EOF while parsing a string");
    }
    value = 0;
    bool valid = true;
    for (int k = 0; k < 4; ++k) {
      const unsigned char c = cur();
      ++pos_;
      std::uint32_t digit = 0;
      if (c >= '0' && c <= '9') {
        digit = c - '0';
      } else if (c >= 'a' && c <= 'f') {
        digit = c - 'a' + 10;
      } else if (c >= 'A' && c <= 'F') {
        digit = c - 'A' + 10;
      } else {
        valid = false;
      }
      value = value * 16 + digit;
    }
    return valid || fail("invalid escape");
  }

  // The escape after a backslash. Surrogate pairs are joined; a lone surrogate is an error
  // when the text is decoded and ignored when it is only stepped over.
  bool read_escape(std::string* out) {
    if (at_end()) return fail("EOF while parsing a string");
    const unsigned char c = cur();
    ++pos_;
    char plain;
    switch (c) {
      case '"': plain = '"'; break;
      case '\\': plain = '\\'; break;
      case '/': plain = '/'; break;
      case 'b': plain = '\b'; break;
      case 'f': plain = '\f'; break;
      case 'n': plain = '\n'; break;
      case 'r': plain = '\r'; break;
      case 't': plain = '\t'; break;
      case 'u': return read_unicode_escape(out);
      default: return fail("invalid escape");
    }
    if (out != nullptr) *out += plain;
    return true;
  }

  bool read_unicode_escape(std::string* out) {
    std::uint32_t first = 0;
    if (!hex4(first)) return false;
    if (out == nullptr) return true;
    if (first >= 0xDC00 && first <= 0xDFFF) return fail("lone leading surrogate in hex escape");
    if (first < 0xD800 || first > 0xDBFF) {
      append_utf8(*out, first);
      return true;
    }
    for (char expected : {'\\', 'u'}) {
      if (at_end()) return fail("EOF while parsing a string");
      const bool match = cur() == static_cast<unsigned char>(expected);
      ++pos_;
      if (!match) return fail("unexpected end of hex escape");
    }
    std::uint32_t second = 0;
    if (!hex4(second)) return false;
    if (second < 0xDC00 || second > 0xDFFF) return fail("lone leading surrogate in hex escape");
    append_utf8(*out, 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00));
    return true;
  }

  // The rest of true/false/null after its first byte.
  bool read_ident(std::string_view rest) {
    for (char expected : rest) {
      if (at_end()) return fail("EOF while parsing a value");
      const bool match = in_[pos_] == expected;
      ++pos_;
      if (!match) return fail("expected ident");
    }
    return true;
  }

  // A number whose value is shown in an error text; the current byte is `-` or a digit.
  // Sets `found` to "integer `..`" or "floating point `..`".
  bool read_number(std::string& found) {
    const std::size_t start = pos_;
    const bool negative = cur() == '-';
    if (negative) ++pos_;
    if (at_end()) return fail("EOF while parsing a value");
    const unsigned char lead = cur();
    ++pos_;
    std::uint64_t significand = lead - '0';
    bool overflow = false;  // more integer digits than fit in 64 bits
    if (lead == '0') {
      if (peek_or_null() >= '0' && peek_or_null() <= '9') return fail_peek("invalid number");
    } else if (lead >= '1' && lead <= '9') {
      while (peek_or_null() >= '0' && peek_or_null() <= '9') {
        const unsigned digit = cur() - '0';
        if (significand > (UINT64_MAX - digit) / 10) overflow = true;
        if (!overflow) significand = significand * 10 + digit;
        ++pos_;
      }
    } else {
      return fail("invalid number");
    }
    bool is_float = overflow;
    if (peek_or_null() == '.') {
      is_float = true;
      ++pos_;
      const std::size_t digits = pos_;
      while (peek_or_null() >= '0' && peek_or_null() <= '9') ++pos_;
      if (pos_ == digits) {
        return fail_peek(at_end() ? "EOF while parsing a value" : "invalid number");
      }
    }
    if (peek_or_null() == 'e' || peek_or_null() == 'E') {
      is_float = true;
      if (!read_exponent(true)) return false;
    }
    if (!is_float) {
      if (!negative) {
        found = "integer `" + std::to_string(significand) + "`";
      } else if (significand == 0) {
        found = "floating point `-0.0`";
      } else if (significand <= (std::uint64_t{1} << 63)) {
        found = "integer `-" + std::to_string(significand) + "`";
      } else {
        found = "floating point `" + plain_decimal(-static_cast<double>(significand)) + "`";
      }
      return true;
    }
    double value = 0;
    if (!to_double(in_.substr(start, pos_ - start), value)) return fail("number out of range");
    found = "floating point `" + plain_decimal(value) + "`";
    return true;
  }

  // `e` or `E`, an optional sign and at least one digit. `parsing` picks the end-of-input
  // error of a number whose value is used; a skipped number reports "invalid number".
  bool read_exponent(bool parsing) {
    ++pos_;
    if (peek_or_null() == '+' || peek_or_null() == '-') ++pos_;
    if (at_end()) return fail(parsing ? "EOF while parsing a value" : "invalid number");
    const unsigned char c = cur();
    ++pos_;
    if (c < '0' || c > '9') return fail("invalid number");
    while (peek_or_null() >= '0' && peek_or_null() <= '9') ++pos_;
    return true;
  }

  // Converts a well-formed JSON number; false when its magnitude is beyond a double's range.
  static bool to_double(std::string_view text, double& value) {
    const bool negative = !text.empty() && text[0] == '-';
    const char* first = text.data() + (negative ? 1 : 0);
    const char* last = text.data() + text.size();
    auto res = std::from_chars(first, last, value);
    if (res.ec == std::errc()) {
      if (negative) value = -value;
      return true;
    }
    // Out of range: an overflow when the value is at least 10 (10^magnitude is above it), an
    // underflow to zero otherwise. JSON integer parts have no leading zeros.
    const char* p = first;
    long magnitude = 0;
    bool nonzero = false;
    if (*p != '0') {
      nonzero = true;
      for (; p != last && *p >= '0' && *p <= '9'; ++p) ++magnitude;
    } else {
      ++p;
    }
    if (p != last && *p == '.') {
      for (++p; p != last && *p >= '0' && *p <= '9'; ++p) {
        if (nonzero) continue;
        if (*p == '0') {
          --magnitude;
        } else {
          nonzero = true;
        }
      }
    }
    long exp = 0;
    bool exp_negative = false;
    if (p != last) {  // at `e` or `E`
      ++p;
      exp_negative = *p == '-';
      if (*p == '+' || *p == '-') ++p;
      for (; p != last; ++p) {
        if (exp < 100000) exp = exp * 10 + (*p - '0');
      }
    }
    if (nonzero && magnitude + (exp_negative ? -exp : exp) > 0) return false;
    value = negative ? -0.0 : 0.0;
    return true;
  }

  // A number that is stepped over: syntax only, no range.
  bool skip_number() {
    if (cur() == '-') ++pos_;
    const unsigned char lead = peek_or_null();
    if (!at_end()) ++pos_;
    if (lead == '0') {
      if (peek_or_null() >= '0' && peek_or_null() <= '9') return fail_peek("invalid number");
    } else if (lead >= '1' && lead <= '9') {
      while (peek_or_null() >= '0' && peek_or_null() <= '9') ++pos_;
    } else {
      return fail("invalid number");
    }
    if (peek_or_null() == '.') {
      ++pos_;
      const std::size_t digits = pos_;
      while (peek_or_null() >= '0' && peek_or_null() <= '9') ++pos_;
      if (pos_ == digits) return fail_peek("invalid number");
    }
    if (peek_or_null() == 'e' || peek_or_null() == 'E') return read_exponent(false);
    return true;
  }

  // The value at the current byte is not of the kind `wanted`: reads it to describe it and
  // fails with "invalid type: {found}, expected {wanted}" (or with the syntax error met).
  bool invalid_type(const char* wanted) {
    std::string found;
    switch (cur()) {
      case 'n':
        ++pos_;
        if (!read_ident("ull")) return false;
        found = "unit value";
        break;
      case 't':
        ++pos_;
        if (!read_ident("rue")) return false;
        found = "boolean `true`";
        break;
      case 'f':
        ++pos_;
        if (!read_ident("alse")) return false;
        found = "boolean `false`";
        break;
      case '"': {
        std::string text;
        if (!read_string(&text)) return false;
        found = "string " + quote_for_error(text);
        break;
      }
      case '[': found = "sequence"; break;
      case '{': found = "map"; break;
      default:
        if (cur() == '-' || (cur() >= '0' && cur() <= '9')) {
          if (!read_number(found)) return false;
          break;
        }
        return fail_peek("expected value");
    }
    return fail("invalid type: " + found + ", expected " + wanted);
  }

  // Steps over one well-formed value of any kind without recursion.
  bool skip_value() {
    // Open containers, innermost last: true for an object.
    std::string stack;
    for (;;) {
      // One value.
      if (!skip_ws()) return fail_peek("EOF while parsing a value");
      bool opened = false;
      switch (cur()) {
        case 'n':
        case 't':
        case 'f': {
          const std::string_view rest = cur() == 'n' ? "ull" : cur() == 't' ? "rue" : "alse";
          ++pos_;
          if (!read_ident(rest)) return false;
          break;
        }
        case '"':
          if (!read_string(nullptr)) return false;
          break;
        case '[':
        case '{':
          stack += static_cast<char>(cur());
          if (!enter()) return false;
          opened = true;
          break;
        default:
          if (cur() == '-' || (cur() >= '0' && cur() <= '9')) {
            if (!skip_number()) return false;
            break;
          }
          return fail_peek("expected value");
      }
      // Close containers until one wants another element or the outermost value is done.
      bool need_key = false;
      for (bool just_opened = opened;; just_opened = false) {
        if (stack.empty()) return true;
        const char frame = stack.back();
        const bool more = skip_ws();
        const char close = frame == '[' ? ']' : '}';
        if (more && cur() == close) {
          ++pos_;
          --depth_;
          stack.pop_back();
          continue;
        }
        if (just_opened) {
          need_key = frame == '{';
          if (!more && !need_key) return fail_peek("EOF while parsing a value");
          break;
        }
        if (!more) {
          return fail_peek(frame == '[' ? "EOF while parsing a list"
                                        : "EOF while parsing an object");
        }
        if (cur() != ',') {
          return fail_peek(frame == '[' ? "expected `,` or `]`" : "expected `,` or `}`");
        }
        ++pos_;
        need_key = frame == '{';
        break;
      }
      if (need_key) {
        if (!skip_ws()) return fail_peek("EOF while parsing an object");
        if (cur() != '"') return fail_peek("key must be a string");
        if (!read_string(nullptr)) return false;
        if (!colon()) return false;
      }
    }
  }

  // Schema parts.

  bool read_name(std::string& out, const char* wanted) {
    if (!skip_ws()) return fail_peek("EOF while parsing a value");
    if (cur() != '"') return invalid_type(wanted);
    return read_string(&out);
  }

  // A list of property names, or a map from name to type text or null (untyped).
  bool read_properties(Properties& props) {
    if (!skip_ws()) return fail_peek("EOF while parsing a value");
    if (cur() == '{') return read_typed_properties(props);
    if (cur() != '[') return invalid_type("a sequence");
    if (!enter()) return false;
    bool first = true;
    for (;;) {
      const int next = seq_next(first);
      if (next < 0) return false;
      if (next == 0) break;
      std::string name;
      if (!read_name(name, "a string")) return false;
      props.names.insert(std::move(name));
    }
    return end_seq();
  }

  // {"name": "TYPE" or null, ...}; null leaves the name untyped, and of a name given several
  // types the last is kept.
  bool read_typed_properties(Properties& props) {
    if (!enter()) return false;
    bool first = true;
    for (;;) {
      const int next = map_next_key(first);
      if (next < 0) return false;
      if (next == 0) break;
      std::string name;
      if (!read_string(&name) || !colon()) return false;
      if (!skip_ws()) return fail_peek("EOF while parsing a value");
      std::optional<std::string> type;
      if (cur() == 'n') {
        ++pos_;
        if (!read_ident("ull")) return false;
      } else if (cur() == '"') {
        type.emplace();
        if (!read_string(&*type)) return false;
      } else {
        return invalid_type("a string or null");
      }
      props.set(std::move(name), std::move(type));
    }
    return end_map();
  }

  // A map from names to values that `read_value` reads; a repeated name keeps its last value.
  template <class Map, class ReadValue>
  bool read_named_map(Map& out, ReadValue read_value) {
    if (!skip_ws()) return fail_peek("EOF while parsing a value");
    if (cur() != '{') return invalid_type("a map");
    if (!enter()) return false;
    bool first = true;
    for (;;) {
      const int next = map_next_key(first);
      if (next < 0) return false;
      if (next == 0) break;
      std::string name;
      if (!read_string(&name) || !colon()) return false;
      typename Map::mapped_type value;
      if (!read_value(value)) return false;
      out.insert_or_assign(std::move(name), std::move(value));
    }
    return end_map();
  }

  bool read_node_map(Schema::NodeMap& nodes) {
    return read_named_map(nodes, [this](Properties& props) { return read_properties(props); });
  }

  // One type's value: a triple [source, target, properties], or a list of such triples (told
  // apart by the first element: a list opens the second form). The properties of every triple
  // are united; repeated pairs are kept once.
  bool read_relationship(RelationshipDef& def) {
    if (!skip_ws()) return fail_peek("EOF while parsing a value");
    if (cur() != '[') return invalid_type("a tuple of size 3");
    if (!enter()) return false;
    bool first = true;
    int next = seq_next(first);
    if (next < 0) return false;
    if (next == 0 || cur() != '[') return read_triple_rest(def, first, next);
    do {
      if (!skip_ws()) return fail_peek("EOF while parsing a value");
      if (cur() != '[') return invalid_type("a tuple of size 3");
      if (!enter()) return false;
      bool triple_first = true;
      const int triple_next = seq_next(triple_first);
      if (triple_next < 0 || !read_triple_rest(def, triple_first, triple_next)) return false;
      next = seq_next(first);
      if (next < 0) return false;
    } while (next == 1);
    return end_seq();
  }

  // The elements of a triple after its `[`, `next` being seq_next's answer for the first one:
  // source, target, properties, then the closing bracket.
  bool read_triple_rest(RelationshipDef& def, bool& first, int next) {
    int count = 0;
    Endpoints pair;
    for (; count < 3; ++count) {
      if (count > 0) next = seq_next(first);
      if (next < 0) return false;
      if (next == 0) break;
      const bool ok = count == 0   ? read_name(pair.source, "a string")
                      : count == 1 ? read_name(pair.target, "a string")
                                   : read_properties(def.properties);
      if (!ok) return false;
    }
    if (!end_seq()) return false;
    if (count < 3) {
      return fail("invalid length " + std::to_string(count) + ", expected a tuple of size 3");
    }
    def.add_endpoints(std::move(pair));
    return true;
  }

  bool read_relationship_map(Schema::RelationshipMap& relationships) {
    return read_named_map(relationships,
                          [this](RelationshipDef& def) { return read_relationship(def); });
  }

  // The schema value: {"nodes": ..., "relationships": ...} in any member order, other members
  // skipped, or the array [nodes, relationships].
  bool read_schema(Schema& schema) {
    if (!skip_ws()) return fail_peek("EOF while parsing a value");
    if (cur() == '[') {
      if (!enter()) return false;
      bool first = true;
      int count = 0;
      for (; count < 2; ++count) {
        const int next = seq_next(first);
        if (next < 0) return false;
        if (next == 0) break;
        if (!(count == 0 ? read_node_map(schema.nodes)
                         : read_relationship_map(schema.relationships))) {
          return false;
        }
      }
      if (!end_seq()) return false;
      if (count < 2) {
        return fail("invalid length " + std::to_string(count) +
                    ", expected struct Schema with 2 elements");
      }
      return true;
    }
    if (cur() != '{') return invalid_type("struct Schema");
    if (!enter()) return false;
    bool first = true;
    bool have_nodes = false, have_relationships = false;
    for (;;) {
      const int next = map_next_key(first);
      if (next < 0) return false;
      if (next == 0) break;
      std::string key;
      if (!read_string(&key)) return false;
      const bool is_nodes = key == "nodes";
      const bool is_relationships = key == "relationships";
      if ((is_nodes && have_nodes) || (is_relationships && have_relationships)) {
        skip_ws();
        return fail("duplicate field `" + key + "`");
      }
      if (!colon()) return false;
      if (is_nodes) {
        have_nodes = true;
        if (!read_node_map(schema.nodes)) return false;
      } else if (is_relationships) {
        have_relationships = true;
        if (!read_relationship_map(schema.relationships)) return false;
      } else if (!skip_value()) {
        return false;
      }
    }
    if (!end_map()) return false;
    if (!have_nodes) return fail("missing field `nodes`");
    if (!have_relationships) return fail("missing field `relationships`");
    return true;
  }

  std::string_view in_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  std::string message_;
  std::size_t error_at_ = 0;
};

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t run = 0;  // start of the pending run of bytes copied unchanged
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text, run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
  }
  out.append(text, run, std::string_view::npos);
  out += '"';
}

std::string Schema::to_json() const {
  std::string out = "{\"nodes\":{";
  bool first = true;
  for (const std::string* sorted : sorted_names(nodes)) {
    const std::string& label = *sorted;
    const Properties& props = nodes.find(label)->second;
    if (!first) out += ',';
    first = false;
    append_json_string(out, label);
    out += ':';
    append_json_properties(out, props);
  }
  out += "},\"relationships\":{";
  first = true;
  for (const std::string* sorted : sorted_names(relationships)) {
    const std::string& type = *sorted;
    const RelationshipDef& def = relationships.find(type)->second;
    if (!first) out += ',';
    first = false;
    append_json_string(out, type);
    out += ':';
    const std::span<const Endpoints> pairs = def.endpoints();
    if (pairs.size() == 1) {
      append_json_triple(out, pairs.front(), def.properties);
      continue;
    }
    out += '[';
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      if (i > 0) out += ',';
      append_json_triple(out, pairs[i], def.properties);
    }
    out += ']';
  }
  out += "}}";
  return out;
}

Result<Schema, std::string> Schema::from_json(std::string_view text) { return Reader(text).run(); }

}  // namespace querywarden
