// The Cypher 5 grammar (the language Neo4j 5.26 accepts for queries), written in the engine's
// notation (see core_grammar.hpp for the legend). Internal to the parser library; entry points
// are in grammar.hpp.
//
// Cypher 5 reserves no words: every keyword is also a name wherever a name may stand. An ordered
// choice takes the first alternative that matches, so wherever an optional name or expression
// could swallow the keyword that follows it, the grammar spells out both readings, the one with
// the name first (node and relationship patterns, DISTINCT, trim, IN TRANSACTIONS, ...).
// Administration and schema commands are recognised by their first words only and swallow the
// rest of the text; parse_pairs reports them as not checked.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "parser/engine.hpp"

namespace querywarden::cypher5 {

using peg::any;
using peg::atomic_group;
using peg::Chars;
using peg::Ctx;
using peg::end_of_input;
using peg::First;
using peg::lit;
using peg::not_at;
using peg::opt;
using peg::plus;
using peg::ranges;
using peg::seq;
using peg::sor;
using peg::star;
using peg::start_of_input;
template <Rule Id, class Body>
using rule = peg::rule<Id, Body>;

namespace detail {

// Both bounds are inclusive: in_ranges counts lo <= cp <= hi as a hit, so a single character is
// written with lo equal to hi.
struct CodeRange {
  char32_t lo;
  char32_t hi;
};
#include "parser/cypher5_name_chars.inc"

// Binary search over a table that must be sorted by code point with no overlapping ranges; lo and
// hi bound the half-open window of indices still to search. Example with the table {0x41-0x5A,
// 0x61-0x7A} and cp 0x62: the window is [0, 2), mid is 1, 0x7A is not below 0x62 and 0x61 is not
// above it, so the result is true. Being constexpr, it also runs at compile time to build the
// ASCII table.
template <std::size_t N>
constexpr bool in_ranges(const CodeRange (&table)[N], char32_t cp) {
  std::size_t lo = 0;
  std::size_t hi = N;
  while (lo < hi) {
    const std::size_t mid = (lo + hi) / 2;
    // A range ending below cp sends the search right, and one starting above cp sends it left;
    // only when neither holds does cp lie inside the range.
    if (table[mid].hi < cp) {
      lo = mid + 1;
    } else if (table[mid].lo > cp) {
      hi = mid;
    } else {
      return true;
    }
  }
  return false;
}

// Whether each ASCII byte starts (bit 0) or continues (bit 1) a name.
constexpr std::array<std::uint8_t, 128> make_ascii_name_classes() {
  // Value-initialised to zero, so an ASCII byte in neither table gets 0 and is neither a start nor
  // a part of a name.
  std::array<std::uint8_t, 128> t{};
  for (char32_t c = 0; c < 128; ++c) {
    // A byte in both tables gets 3, and one that may only continue a name gets 2.
    t[c] = static_cast<std::uint8_t>((in_ranges(kNameStartRanges, c) ? 1 : 0) |
                                     (in_ranges(kNamePartRanges, c) ? 2 : 0));
  }
  return t;
}
// Built once at compile time, so name checks on ASCII bytes index this array instead of running
// two binary searches.
inline constexpr std::array<std::uint8_t, 128> kAsciiNameClasses = make_ascii_name_classes();

// Decodes the well-formed UTF-8 sequence of one Basic Multilingual Plane character at the front
// of `text` into `cp`; returns its length, or 0 for anything else.
inline std::size_t decode_bmp(std::string_view text, char32_t& cp) {
  // Every accepted sequence has at least two bytes, and the callers shown handle ASCII before
  // calling, so a shorter view is rejected at once.
  if (text.size() < 2) return 0;
  const auto b0 = static_cast<unsigned char>(text[0]);
  const auto b1 = static_cast<unsigned char>(text[1]);
  // The second byte must be a continuation byte (10xxxxxx) in both the two-byte and the three-byte
  // form.
  if ((b1 & 0xC0) != 0x80) return 0;
  // Lead bytes 0xC0 and 0xC1 could only encode overlong forms of ASCII, so two-byte leads start at
  // 0xC2. Example: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9, with length 2.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    cp = (char32_t{b0} & 0x1F) << 6 | (b1 & 0x3F);
    return 2;
  }
  // Lead bytes from 0xF0 up start four-byte sequences outside the Basic Multilingual Plane and are
  // rejected, as is a three-byte lead with fewer than three bytes left; such characters are never
  // name characters or spaces here.
  if (b0 < 0xE0 || b0 > 0xEF || text.size() < 3) return 0;
  const auto b2 = static_cast<unsigned char>(text[2]);
  if ((b2 & 0xC0) != 0x80) return 0;
  cp = (char32_t{b0} & 0x0F) << 12 | (char32_t{b1} & 0x3F) << 6 | (b2 & 0x3F);
  // Rejects overlong three-byte encodings (below U+0800) and the UTF-16 surrogate range. Example:
  // E2 80 80 gives (0x2 << 12) | (0x00 << 6) | 0x00 = 0x2000, which space_length accepts.
  if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return 3;
}

// The length of the name character of class `bit` (1: first, 2: further) at the front of
// `text`, or 0.
inline std::size_t name_char_length(std::string_view text, int bit) {
  // Callers pass 1 for a first character and 2 for a further one. ASCII bytes are tested against
  // that bit of the table; other characters are decoded and then searched in the start table for
  // 1, and in the part table for any other value.
  if (text.empty()) return 0;
  const auto b = static_cast<unsigned char>(text[0]);
  if (b < 0x80) return (kAsciiNameClasses[b] & bit) != 0 ? 1 : 0;
  char32_t cp = 0;
  const std::size_t n = decode_bmp(text, cp);
  // Malformed UTF-8, a truncated sequence and any character above U+FFFF all count as not being a
  // name character.
  if (n == 0) return 0;
  const bool in_class = bit == 1 ? in_ranges(kNameStartRanges, cp) : in_ranges(kNamePartRanges, cp);
  return in_class ? n : 0;
}

// The length of the whitespace character at the front of `text`, or 0: ASCII tab to carriage
// return, the information separators 0x1C-0x1F, the blank, and the Unicode spaces U+00A0,
// U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
inline std::size_t space_length(std::string_view text) {
  if (text.empty()) return 0;
  const auto b = static_cast<unsigned char>(text[0]);
  // The two ASCII ranges are tab, line feed, vertical tab, form feed and carriage return, then
  // 0x1C-0x1F and the blank 0x20.
  if (b < 0x80) return (b >= 0x09 && b <= 0x0D) || (b >= 0x1C && b <= 0x20) ? 1 : 0;
  char32_t cp = 0;
  const std::size_t n = decode_bmp(text, cp);
  // cp stays 0 when decoding fails; 0 is not in this set, and n is checked as well, so a malformed
  // byte yields 0.
  const bool space = cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) ||
                     cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
                     cp == 0x3000;
  return n != 0 && space ? n : 0;
}

// The lead bytes of the non-ASCII characters of the Basic Multilingual Plane.
constexpr First with_non_ascii_leads(First f) {
  // 0xC2-0xEF are exactly the lead bytes decode_bmp accepts, so the first-byte set admits every
  // non-ASCII character that could pass, and match makes the exact decision.
  f.add_range(0xC2, 0xEF);
  return f;
}

}  // namespace detail

// One character a name can start with / continue with.
template <int Bit>
struct name_char {
  template <Ctx C, class St>
  static bool match(St& s) {
    // The position advances by the character's length; on failure n is 0, so the position stays
    // where it was.
    const std::size_t n = detail::name_char_length(s.rest(), Bit);
    s.pos += static_cast<std::uint32_t>(n);
    return n != 0;
  }
  template <int D>
  static constexpr First first() {
    // The ASCII part of the set is exact, taken from this template's bit of the table. All
    // non-ASCII lead bytes are added, because a lead byte alone does not show which class its
    // character belongs to.
    First f;
    for (int c = 0; c < 128; ++c) {
      if ((detail::kAsciiNameClasses[static_cast<std::size_t>(c)] & Bit) != 0) f.add(c);
    }
    return detail::with_non_ascii_leads(f);
  }
};
using name_start = name_char<1>;
using name_part = name_char<2>;

// A keyword: its letters in any ASCII case, not followed by a character that would continue a
// name ("ORDER" does not start "ORDERS").
template <Chars S>
struct word {
  template <Ctx C, class St>
  static bool match(St& s) {
    // The letters are matched ignoring ASCII case, and the match is then undone if a further name
    // character follows. Example: on ORDERS, ORDER matches five bytes, S continues a name, so pos
    // goes back to start and the word fails; on ORDER BY the blank ends the word and it succeeds.
    const std::uint32_t start = s.pos;
    if (!s.match_folded(S.text, S.size())) return false;
    if (detail::name_char_length(s.rest(), 2) != 0) {
      s.pos = start;
      return false;
    }
    return true;
  }
  template <int D>
  static constexpr First first() {
    // The first-byte set comes from peg::ilit over the same text; the trailing-name check only
    // rejects, so it adds no bytes.
    return peg::ilit<S>::template first<D>();
  }
};

// One whitespace character.
struct space_char {
  template <Ctx C, class St>
  static bool match(St& s) {
    const std::size_t n = detail::space_length(s.rest());
    s.pos += static_cast<std::uint32_t>(n);
    return n != 0;
  }
  template <int D>
  static constexpr First first() {
    // The ASCII bytes are exact. The rest are the lead bytes of the non-ASCII spaces listed at
    // space_length: 0xC2 for U+00A0, 0xE1 for U+1680, 0xE2 for U+2000-U+205F and 0xE3 for U+3000.
    First f;
    f.add_range(0x09, 0x0D);
    f.add_range(0x1C, 0x20);
    f.add(0xC2);
    f.add(0xE1);
    f.add(0xE2);
    f.add(0xE3);
    return f;
  }
};

using line_break = ranges<'\n', '\n', '\r', '\r'>;
using comment = sor<seq<lit<"//">, star<seq<not_at<line_break>, any>>>,
                    seq<lit<"/*">, star<seq<not_at<lit<"*/">>, any>>, lit<"*/">>>;

// What runs between tokens: whitespace and comments.
struct skipping : star<sor<space_char, comment>> {
  // A quick test on the byte at the cursor for whether skipping can start there. It accepts the
  // ASCII control separators, the slash that opens a comment, and the lead bytes 0xC2 and
  // 0xE1-0xE3 of the non-ASCII spaces.
  static constexpr bool may_start(unsigned char c) {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F) || c == '/' || c == 0xC2 ||
           (c >= 0xE1 && c <= 0xE3);
  }
};

using digit = ranges<'0', '9'>;
using nonzero_digit = ranges<'1', '9'>;
using hex_digit = ranges<'0', '9', 'a', 'f', 'A', 'F'>;
using octal_digit = ranges<'0', '7'>;
// Digits with single underscores between them: 1_000.
template <class D>
using digits_of = seq<D, star<seq<opt<lit<"_">>, D>>>;
using digits = digits_of<digit>;
// E, tried only where G matches (G is a look ahead: it consumes and builds nothing).
template <class G, class E>
using only_at = seq<not_at<not_at<G>>, E>;

// A name as written: unescaped (letters, digits, ...; keywords included) or between backticks,
// where a doubled backtick stands for one.
// A name character, then further ones: one loop over the bytes, ASCII looked up in a table.
struct unescaped_name {
  // Accepts the same text as name_start followed by name_part repeated, but in one loop. The first
  // character is checked in full; after that, ASCII bytes are looked up in the table directly, and
  // only the other bytes go through UTF-8 decoding.
  template <Ctx C, class St>
  static bool match(St& s) {
    std::size_t n = detail::name_char_length(s.rest(), 1);
    if (n == 0) return false;
    s.pos += static_cast<std::uint32_t>(n);
    for (;;) {
      // peek gives the next byte as an int; any value of 0x80 or more, 256 included, leaves the
      // ASCII branch.
      const int b = s.peek();
      if (b < 0x80) {
        if ((detail::kAsciiNameClasses[static_cast<std::size_t>(b)] & 2) == 0) return true;
        ++s.pos;
        continue;
      }
      // A peek of 256, which is not a byte, or a character that cannot continue a name ends the
      // name. The characters already taken are kept, so the match succeeds.
      if (b == 256 || (n = detail::name_char_length(s.rest(), 2)) == 0) return true;
      s.pos += static_cast<std::uint32_t>(n);
    }
  }
  template <int D>
  static constexpr First first() {
    return name_start::template first<D>();
  }
};
using escaped_name = seq<lit<"`">, star<sor<lit<"``">, seq<not_at<lit<"`">>, any>>>, lit<"`">>;
using any_name = atomic_group<sor<escaped_name, unescaped_name>>;
// The words that cannot be an unescaped label name after IS (IS NULL, IS NOT ..., IS TYPED,
// IS NORMALIZED, IS NFC NORMALIZED).
using is_predicate_word =
    sor<word<"NOT">, word<"NULL">, word<"TYPED">, word<"NORMALIZED">, word<"NFC">, word<"NFD">,
        word<"NFKC">, word<"NFKD">>;
using label_name_after_is = sor<escaped_name, seq<not_at<is_predicate_word>, unescaped_name>>;

// clang-format off
struct EOI; struct query_options; struct statement; struct admin_command; struct regular_query;
struct union_part; struct single_query; struct clause; struct use_clause; struct graph_reference;
struct graph_name; struct finish_clause; struct return_clause; struct return_body; struct distinct;
struct return_items; struct return_item; struct order_by; struct order_item; struct sort_direction;
struct skip_clause; struct limit_clause; struct where_clause; struct with_clause; struct create_clause;
struct insert_clause; struct set_clause; struct set_item; struct remove_clause; struct remove_item;
struct delete_clause; struct match_clause; struct match_mode; struct hint; struct merge_clause;
struct merge_action; struct unwind_clause; struct call_clause; struct procedure_name;
struct procedure_arguments; struct yield_items; struct procedure_result_item; struct procedure_result_field;
struct subquery_clause; struct subquery_scope; struct in_transactions; struct load_csv_clause;
struct foreach_clause; struct order_skip_limit_clause; struct pattern_list; struct pattern;
struct selector; struct shortest_path_pattern; struct pattern_element; struct quantifier;
struct node_pattern; struct parenthesized_path; struct relationship_pattern; struct left_arrow;
struct right_arrow; struct path_length; struct node_labels; struct node_labels_is; struct dynamic_label;
struct label_any; struct path_pattern; struct expression; struct xor_expression; struct and_expression;
struct not_expression; struct not_; struct comparison_expression; struct comparison_operator;
struct predicate_expression; struct string_predicate; struct string_operator; struct null_predicate;
struct type_predicate; struct normal_form_predicate; struct normal_form; struct type; struct type_part;
struct additive_expression; struct multiplicative_expression; struct power_expression;
struct unary_expression; struct postfix_expression; struct property_lookup; struct subscript; struct slice;
struct atom; struct case_expression; struct case_alternative; struct extended_case_expression;
struct extended_case_alternative; struct extended_when; struct count_star; struct exists_subquery;
struct count_subquery; struct collect_subquery; struct map_projection; struct all_properties; struct projected_property;
struct list_comprehension; struct list_literal; struct pattern_comprehension; struct reduce_expression;
struct list_predicate; struct normalize_function; struct trim_function; struct trim_side;
struct parenthesized_expression; struct function_invocation; struct function_name; struct map_literal;
struct map_entry; struct property_expression; struct dynamic_property_expression; struct integer_literal;
struct unsigned_integer; struct float_literal; struct string_literal; struct boolean_literal;
struct null_literal; struct parameter; struct variable; struct label_name; struct rel_type_name;
struct label_or_type_name; struct property_key_name;
// The label rules are templates over the rule that reads a leaf name. Node labels, relationship
// types and label predicates therefore share one structure, while their names are collected under
// different Rule ids.
template <Rule Id, class Leaf, class LeafIs> struct label_expression;
template <class Leaf> struct label_or;
template <class Leaf> struct label_and;
template <class Leaf> struct label_not;
template <class Leaf> struct label_parenthesized;

// Tokens that syntax errors name; while pairs are built they are plain matches.
template <Rule Id, Chars S> struct keyword_token : rule<Id, word<S>> {};
// Unlike keyword_token, which goes through word (any letter case, no name character after it),
// punct_token matches its text exactly.
template <Rule Id, Chars S> struct punct_token : rule<Id, lit<S>> {};
using AS = keyword_token<Rule::c5_AS, "AS">;
using BY = keyword_token<Rule::c5_BY, "BY">;
using IN = keyword_token<Rule::c5_IN, "IN">;
using WHEN = keyword_token<Rule::c5_WHEN, "WHEN">;
using THEN = keyword_token<Rule::c5_THEN, "THEN">;
using END = keyword_token<Rule::c5_END, "END">;
using FROM = keyword_token<Rule::c5_FROM, "FROM">;
using MATCH = keyword_token<Rule::c5_MATCH, "MATCH">;
using NULL_ = keyword_token<Rule::c5_NULL, "NULL">;
using TRANSACTIONS = keyword_token<Rule::c5_TRANSACTIONS, "TRANSACTIONS">;
using open_paren = punct_token<Rule::c5_open_paren, "(">;
using close_paren = punct_token<Rule::c5_close_paren, ")">;
using close_bracket = punct_token<Rule::c5_close_bracket, "]">;
using open_brace = punct_token<Rule::c5_open_brace, "{">;
using close_brace = punct_token<Rule::c5_close_brace, "}">;
using comma = punct_token<Rule::c5_comma, ",">;
using bar = punct_token<Rule::c5_bar, "|">;
using colon = punct_token<Rule::c5_colon, ":">;
using equals = punct_token<Rule::c5_equals, "=">;
// One or more E separated by comma tokens, with no trailing comma; places that accept an empty
// list wrap it in opt.
template <class E> using comma_list = seq<E, star<seq<comma, E>>>;

// Names, each role its own rule so that its tokens can be collected with their byte ranges.
struct variable : rule<Rule::c5_variable, any_name> {};
struct label_name : rule<Rule::c5_label_name, any_name> {};
struct rel_type_name : rule<Rule::c5_rel_type_name, any_name> {};
struct label_or_type_name : rule<Rule::c5_label_or_type_name, any_name> {};
struct property_key_name : rule<Rule::c5_property_key_name, any_name> {};
// A dotted name such as a.b.c. Each part may be backtick-escaped, so a dot inside backticks
// belongs to that part.
struct function_name : rule<Rule::c5_function_name, seq<any_name, star<seq<lit<".">, any_name>>>> {};
struct procedure_name : rule<Rule::c5_procedure_name, seq<any_name, star<seq<lit<".">, any_name>>>> {};
struct procedure_result_field : rule<Rule::c5_procedure_result_field, any_name> {};
struct graph_name : rule<Rule::c5_graph_name, seq<any_name, star<seq<lit<".">, any_name>>>> {};
// A $ followed by a name or digits, as in $p or $0; digits allows single underscores between
// digits, so $1_0 is accepted too.
struct parameter : rule<Rule::c5_parameter, seq<lit<"$">, sor<any_name, digits>>> {};
// After IS the same roles take names that cannot be read as the predicate words.
struct label_name_is : rule<Rule::c5_label_name, label_name_after_is> {};
// These reuse the Rule ids of the plain roles, so a name after IS is collected just like one after
// a colon; only the predicate words are excluded.
struct rel_type_name_is : rule<Rule::c5_rel_type_name, label_name_after_is> {};
struct label_or_type_name_is : rule<Rule::c5_label_or_type_name, label_name_after_is> {};

// Literals.
using exponent = seq<ranges<'e', 'e', 'E', 'E'>, opt<ranges<'+', '+', '-', '-'>>, digits>;
using not_name_part = not_at<name_part>;
// The alternatives in order are 0x or 0X hexadecimal, 0o octal, decimal starting with 1-9, and
// finally a 0 followed by any octal digits, which also covers a lone 0. Example: 017 fails the
// first three and matches the last. An optional minus sign belongs to the literal, and the final
// not_at(name_part) fails the literal when a name character follows its digits.
struct integer_literal : rule<Rule::c5_integer_literal,
    seq<opt<lit<"-">>, sor<seq<lit<"0">, ranges<'x', 'x', 'X', 'X'>, digits_of<hex_digit>>,
                           seq<lit<"0o">, digits_of<octal_digit>>,
                           seq<nonzero_digit, star<seq<opt<lit<"_">>, digit>>>,
                           seq<lit<"0">, star<octal_digit>>>, not_name_part>> {};
// There is no sign and no hexadecimal or octal form. It is used for the counts in quantifiers,
// path lengths and selectors; 0 stands alone, and any other value starts with 1-9.
struct unsigned_integer : rule<Rule::c5_unsigned_integer,
    seq<sor<seq<nonzero_digit, star<seq<opt<lit<"_">>, digit>>>, lit<"0">>, not_name_part>> {};
// The forms are digits.digits, .digits and digits followed by an exponent, each optionally signed,
// plus INFINITY, INF and NAN in any case. atom tries this rule before integer_literal, because
// these literals start with digits that integer_literal also accepts. Since atom also tries it
// before variable, a bare name spelled inf or nan is always read as this literal.
struct float_literal : rule<Rule::c5_float_literal,
    sor<seq<opt<lit<"-">>, sor<seq<digits, lit<".">, digits, opt<exponent>>,
                               seq<lit<".">, digits, opt<exponent>>,
                               seq<digits, exponent>>, not_name_part>,
        word<"INFINITY">, word<"INF">, word<"NAN">>> {};
// A backslash escapes any character, but \u must be followed by four hexadecimal digits.
using escaped_char = seq<lit<"\\">, sor<seq<lit<"u">, hex_digit, hex_digit, hex_digit, hex_digit>,
                                       seq<not_at<lit<"u">>, any>>>;
struct string_literal : rule<Rule::c5_string_literal,
    sor<seq<lit<"'">, star<sor<escaped_char, seq<not_at<sor<lit<"'">, lit<"\\">>>, any>>>, lit<"'">>,
        seq<lit<"\"">, star<sor<escaped_char, seq<not_at<sor<lit<"\"">, lit<"\\">>>, any>>>, lit<"\"">>>> {};
// Tried before variable in atom, so true, false and null in any case are always literals there,
// not names.
struct boolean_literal : rule<Rule::c5_boolean_literal, sor<word<"TRUE">, word<"FALSE">>> {};
struct null_literal : rule<Rule::c5_null_literal, word<"NULL">> {};
// The opening [ is a plain literal while ] is a token, so a syntax error there names the missing
// ]. The empty list [] is accepted.
struct list_literal : rule<Rule::c5_list_literal, seq<lit<"[">, opt<comma_list<expression>>, close_bracket>> {};
struct map_literal : rule<Rule::c5_map_literal, seq<lit<"{">, opt<comma_list<map_entry>>, close_brace>> {};
// A key is a property_key_name, so any keyword or backticked name may be a key, as in {match: 1}.
struct map_entry : rule<Rule::c5_map_entry, seq<property_key_name, colon, expression>> {};

// Expressions: the precedence chain, loosest first.
struct expression : rule<Rule::c5_expression, seq<xor_expression, star<seq<word<"OR">, xor_expression>>>> {};
// Each level is one operand followed by any number of operator and operand pairs, kept flat. For a
// OR b XOR c AND d, expression holds a and the xor_expression b XOR c AND d, whose second operand
// is the and_expression c AND d.
struct xor_expression : rule<Rule::c5_xor_expression, seq<and_expression, star<seq<word<"XOR">, and_expression>>>> {};
struct and_expression : rule<Rule::c5_and_expression, seq<not_expression, star<seq<word<"AND">, not_expression>>>> {};
// A separate rule shared by not_expression and the IS NOT forms of the predicates.
struct not_ : rule<Rule::c5_not, word<"NOT">> {};
// NOT is also a name: a NOT is the operator only when what follows it can start an expression
// ("RETURN not", "NOT not" hold a variable named not).
using expression_start = sor<name_start, digit, lit<"(">, lit<"[">, lit<"{">, lit<"$">, lit<"'">,
                             lit<"\"">, lit<"`">, lit<".">, lit<"+">, lit<"-">>;
// Each NOT is taken as an operator only when an expression can start right after it; otherwise the
// star stops, and comparison_expression reads the NOT as a name. Example: in NOT not, the first
// NOT is followed by a name start and is consumed, while the second is followed by the end and
// becomes the variable not.
struct not_expression : rule<Rule::c5_not_expression,
    seq<star<seq<not_, not_at<not_at<expression_start>>>>, comparison_expression>> {};
// Comparisons chain flat: a < b <= c is one comparison_expression with two operators.
struct comparison_expression : rule<Rule::c5_comparison_expression,
    seq<predicate_expression, star<seq<comparison_operator, predicate_expression>>>> {};
// Two-character operators come before their one-character prefixes. On <=, the alternatives = and
// <> fail and <= matches, whereas trying < first would leave the = unread. =~ never reaches this
// rule, because predicate_expression has already taken it as a string predicate.
struct comparison_operator : rule<Rule::c5_comparison_operator,
    sor<lit<"=">, lit<"<>">, lit<"<=">, lit<">=">, lit<"<">, lit<">">>> {};
// At most one of the four predicate suffixes follows the additive operand.
struct predicate_expression : rule<Rule::c5_predicate_expression,
    seq<additive_expression, opt<sor<string_predicate, null_predicate, type_predicate, normal_form_predicate>>>> {};
// Covers =~, STARTS WITH, ENDS WITH, CONTAINS and IN; IN takes an additive right operand like the
// others.
struct string_operator : rule<Rule::c5_string_operator,
    sor<lit<"=~">, seq<word<"STARTS">, word<"WITH">>, seq<word<"ENDS">, word<"WITH">>, word<"CONTAINS">, word<"IN">>> {};
struct string_predicate : rule<Rule::c5_string_predicate, seq<string_operator, additive_expression>> {};
// IS NULL or IS NOT NULL; NULL is the NULL_ token, so an error after IS or IS NOT can name it.
struct null_predicate : rule<Rule::c5_null_predicate, seq<word<"IS">, opt<not_>, NULL_>> {};
// Accepts IS TYPED t, IS NOT TYPED t, IS :: t, IS NOT :: t and a bare :: t. Example: in x ::
// INTEGER, the IS branch fails at the :: and the bare :: branch matches.
struct type_predicate : rule<Rule::c5_type_predicate,
    seq<sor<seq<word<"IS">, opt<not_>, sor<word<"TYPED">, lit<"::">>>, lit<"::">>, type>> {};
struct normal_form : rule<Rule::c5_normal_form, sor<word<"NFC">, word<"NFD">, word<"NFKC">, word<"NFKD">>> {};
// IS, an optional NOT, an optional normal form, then NORMALIZED, as in x IS NOT NORMALIZED or x IS
// NFC NORMALIZED.
struct normal_form_predicate : rule<Rule::c5_normal_form_predicate,
    seq<word<"IS">, opt<not_>, opt<normal_form>, word<"NORMALIZED">>> {};
// The four operator rules share the Rule id c5_operator; || sits at the additive level with + and
// -.
struct additive_operator : rule<Rule::c5_operator, sor<lit<"+">, lit<"-">, lit<"||">>> {};
struct multiplicative_operator : rule<Rule::c5_operator, sor<lit<"*">, lit<"/">, lit<"%">>> {};
struct power_operator : rule<Rule::c5_operator, lit<"^">> {};
struct sign_operator : rule<Rule::c5_operator, sor<lit<"+">, lit<"-">>> {};
struct additive_expression : rule<Rule::c5_additive_expression,
    seq<multiplicative_expression, star<seq<additive_operator, multiplicative_expression>>>> {};
struct multiplicative_expression : rule<Rule::c5_multiplicative_expression,
    seq<power_expression, star<seq<multiplicative_operator, power_expression>>>> {};
// ^ chains flat like the other levels: a ^ b ^ c is one power_expression with three operands.
struct power_expression : rule<Rule::c5_power_expression, seq<unary_expression, star<seq<power_operator, unary_expression>>>> {};
// At most one sign is allowed here. A minus directly before digits can also be taken by the
// literal itself, since integer_literal and float_literal accept a leading -.
struct unary_expression : rule<Rule::c5_unary_expression, seq<opt<sign_operator>, postfix_expression>> {};
// Postfix forms repeat in any order: .key, a label predicate such as n:Person or n IS Person, [i]
// and [a..b]. After IS, the name rule excludes NULL, NOT, TYPED and the normal form words, so in x
// IS NULL the label predicate fails and null_predicate reads the IS. subscript comes before slice:
// on [1..2] the subscript fails at the .., and then slice is tried.
struct postfix_expression : rule<Rule::c5_postfix_expression,
    seq<atom, star<sor<property_lookup, label_expression<Rule::c5_label_predicate, label_or_type_name, label_or_type_name_is>, subscript, slice>>>> {};
struct property_lookup : rule<Rule::c5_property_lookup, seq<lit<".">, property_key_name>> {};
struct subscript : rule<Rule::c5_subscript, seq<lit<"[">, expression, close_bracket>> {};
// Both bounds are optional, so [..], [1..] and [..2] are all slices.
struct slice : rule<Rule::c5_slice, seq<lit<"[">, opt<expression>, lit<"..">, opt<expression>, close_bracket>> {};

// Types of IS :: predicates.
struct type : rule<Rule::c5_type, seq<type_part, star<seq<lit<"|">, type_part>>>> {};
using type_nullability = sor<seq<word<"NOT">, word<"NULL">>, lit<"!">>;
using nested_type = seq<lit<"<">, type, lit<">">>;
using time_zone_suffix = seq<sor<word<"WITHOUT">, word<"WITH">>, sor<word<"TIMEZONE">, seq<word<"TIME">, word<"ZONE">>>>;
using type_name = sor<
    word<"NOTHING">, word<"NULL">, word<"BOOLEAN">, word<"BOOL">, word<"VARCHAR">, word<"STRING">,
    word<"INTEGER">, word<"INT">, seq<word<"SIGNED">, word<"INTEGER">>, word<"FLOAT">,
    word<"DATE">, seq<sor<word<"LOCAL">, word<"ZONED">>, sor<word<"TIME">, word<"DATETIME">>>,
    seq<sor<word<"TIMESTAMP">, word<"TIME">>, time_zone_suffix>, word<"DURATION">, word<"POINT">,
    word<"NODE">, word<"VERTEX">, word<"RELATIONSHIP">, word<"EDGE">, word<"MAP">,
    seq<sor<word<"LIST">, word<"ARRAY">>, nested_type>, word<"PATHS">, word<"PATH">,
    seq<word<"PROPERTY">, word<"VALUE">>,
    seq<word<"ANY">, opt<sor<word<"NODE">, word<"VERTEX">, word<"RELATIONSHIP">, word<"EDGE">, word<"MAP">,
                             seq<word<"PROPERTY">, word<"VALUE">>, seq<opt<word<"VALUE">>, nested_type>,
                             word<"VALUE">>>>>;
// A type name, an optional NOT NULL or !, then any number of LIST or ARRAY suffixes, each with its
// own optional nullability. Example: INTEGER NOT NULL LIST! reads INTEGER, NOT NULL, then LIST
// followed by !.
struct type_part : rule<Rule::c5_type_part,
    seq<type_name, opt<type_nullability>, star<seq<sor<word<"LIST">, word<"ARRAY">>, opt<type_nullability>>>>> {};

// Atoms, in the order they are tried: forms introduced by a keyword come before function calls
// and variables, which can have the same name.
struct atom : rule<Rule::c5_atom, sor<
    float_literal, integer_literal, string_literal, parameter, boolean_literal, null_literal,
    case_expression, extended_case_expression, count_star, exists_subquery, count_subquery,
    collect_subquery, map_projection, list_comprehension, list_literal, pattern_comprehension,
    map_literal, reduce_expression, list_predicate, normalize_function, trim_function, path_pattern,
    shortest_path_pattern, parenthesized_expression, function_invocation, variable>> {};
// The searched form CASE WHEN ... comes before the simple form CASE x WHEN .... For CASE x WHEN,
// case_alternative fails at x and extended_case_expression is tried. END is a token, so a missing
// END is reported by name.
struct case_expression : rule<Rule::c5_case_expression,
    seq<word<"CASE">, plus<case_alternative>, opt<seq<word<"ELSE">, expression>>, END>> {};
struct case_alternative : rule<Rule::c5_case_alternative, seq<WHEN, expression, THEN, expression>> {};
struct extended_case_expression : rule<Rule::c5_extended_case_expression,
    seq<word<"CASE">, expression, plus<extended_case_alternative>, opt<seq<word<"ELSE">, expression>>, END>> {};
// One WHEN may list several comma-separated operands, as in WHEN 1, 2 THEN.
struct extended_case_alternative : rule<Rule::c5_extended_case_alternative,
    seq<WHEN, comma_list<extended_when>, THEN, expression>> {};
// Only =~, STARTS WITH and ENDS WITH, unlike string_operator. A WHEN operand that begins with
// CONTAINS or IN reaches the later alternatives of extended_when and is read as an expression.
struct when_string_operator : rule<Rule::c5_string_operator,
    sor<lit<"=~">, seq<word<"STARTS">, word<"WITH">>, seq<word<"ENDS">, word<"WITH">>>> {};
// Operand forms that lack their left side (WHEN > 5, WHEN IS NULL, WHEN STARTS WITH 'a') are tried
// before the full expression, which is the fallback: WHEN 5 fails every partial form and matches
// as an expression.
struct extended_when : rule<Rule::c5_extended_when, sor<
    seq<when_string_operator, additive_expression>, null_predicate, type_predicate, normal_form_predicate,
    seq<comparison_operator, predicate_expression>, expression>> {};
// count(*) is matched here, ahead of count_subquery and function_invocation in atom;
// function_invocation has no form that accepts *.
struct count_star : rule<Rule::c5_count_star, seq<word<"COUNT">, lit<"(">, lit<"*">, close_paren>> {};
using subquery_body = sor<regular_query, seq<opt<match_mode>, pattern_list, opt<where_clause>>>;
// The body is a full query when one parses, otherwise a bare pattern list with an optional match
// mode and WHERE. EXISTS { (a)-->(b) } takes the second branch, because no clause starts with (.
struct exists_subquery : rule<Rule::c5_exists_subquery, seq<word<"EXISTS">, lit<"{">, subquery_body, close_brace>> {};
struct count_subquery : rule<Rule::c5_count_subquery, seq<word<"COUNT">, lit<"{">, subquery_body, close_brace>> {};
// COLLECT accepts only a full query, not a bare pattern.
struct collect_subquery : rule<Rule::c5_collect_subquery, seq<word<"COLLECT">, lit<"{">, regular_query, close_brace>> {};
struct all_properties : rule<Rule::c5_all_properties, seq<lit<".">, lit<"*">>> {};
// Tried before map_literal, function_invocation and variable: n {.name, .*, k: 1, x} is a
// projection, while an n with no { after it fails here and is read later as a variable. Inside the
// braces map_entry is tried before variable, so k: 1 is an entry and a lone x is a variable.
struct map_projection : rule<Rule::c5_map_projection,
    seq<variable, lit<"{">, opt<comma_list<sor<map_entry, all_properties, projected_property, variable>>>, close_brace>> {};
struct projected_property : rule<Rule::c5_projected_property, seq<lit<".">, property_key_name>> {};
// Tried before list_literal, so [x IN xs] is a comprehension and not a one-item list holding x IN
// xs. The WHERE and the | projection are each optional.
struct list_comprehension : rule<Rule::c5_list_comprehension,
    seq<lit<"[">, variable, IN, expression, opt<where_clause>, opt<seq<lit<"|">, expression>>, close_bracket>> {};
// Comes after list_literal in atom: for [(a)-->(b) | b.x], list_literal reads the path as an
// expression, fails at the |, and then this rule matches. An optional p = names the path, and the
// | part is required.
struct pattern_comprehension : rule<Rule::c5_pattern_comprehension,
    seq<lit<"[">, opt<seq<variable, lit<"=">>>, path_pattern, opt<where_clause>, bar, expression, close_bracket>> {};
// REDUCE(acc = init, x IN list | expr); the equals sign, comma, IN, bar and ) are tokens, so a
// syntax error can name each of them.
struct reduce_expression : rule<Rule::c5_reduce_expression,
    seq<word<"REDUCE">, lit<"(">, variable, equals, expression, comma, variable, IN, expression, bar,
        expression, close_paren>> {};
// ALL, ANY, NONE or SINGLE with (x IN list) and an optional WHERE. It is tried before
// function_invocation, so any(x IN l) is never a call, while any(x) fails here for lack of IN and
// falls through to a call.
struct list_predicate : rule<Rule::c5_list_predicate,
    seq<sor<word<"ALL">, word<"ANY">, word<"NONE">, word<"SINGLE">>, lit<"(">, variable, IN, expression,
        opt<where_clause>, close_paren>> {};
// NORMALIZE(s) or NORMALIZE(s, form); the comma here is a plain literal.
struct normalize_function : rule<Rule::c5_normalize_function,
    seq<word<"NORMALIZE">, lit<"(">, expression, opt<seq<lit<",">, normal_form>>, close_paren>> {};
struct trim_side : rule<Rule::c5_trim_side, sor<word<"BOTH">, word<"LEADING">, word<"TRAILING">>> {};
// The forms are TRIM(s), TRIM(side FROM s), TRIM(c FROM s) and TRIM(side c FROM s). The trim
// character is tried first and a bare FROM only as a fallback: on TRIM(FROM s) the expression
// reads FROM as a variable, no FROM follows it, and the bare FROM branch matches. On TRIM(both),
// BOTH matches a side but nothing valid follows, so the optional part is dropped and both is the
// string.
struct trim_function : rule<Rule::c5_trim_function,
    seq<word<"TRIM">, lit<"(">, opt<seq<opt<trim_side>, sor<seq<expression, FROM>, FROM>>>, expression, close_paren>> {};
struct parenthesized_expression : rule<Rule::c5_parenthesized_expression, seq<lit<"(">, expression, close_paren>> {};
using arguments = seq<opt<comma_list<expression>>, close_paren>;
// After the (, DISTINCT or ALL counts only if arguments and ) follow, as in count(DISTINCT x);
// otherwise the plain argument list is tried again from the (.
struct function_invocation : rule<Rule::c5_function_invocation,
    seq<function_name, lit<"(">, sor<seq<sor<distinct, word<"ALL">>, arguments>, arguments>>> {};
// An atom with at least one .key, as in n.a.b; it is the property target of SET and REMOVE.
struct property_expression : rule<Rule::c5_property_expression, seq<atom, plus<property_lookup>>> {};
// An atom followed by exactly one [key], as in n['a'] or n[$k].
struct dynamic_property_expression : rule<Rule::c5_dynamic_property_expression, seq<atom, subscript>> {};

// Label expressions: | binds loosest, then & (or :), then !. Leaf is the role of the names in
// the context (node labels, relationship types, either in a predicate); LeafIs the same after IS.
template <Rule Id, class Leaf, class LeafIs>
struct label_expression : rule<Id,
    sor<seq<lit<":">, label_or<Leaf>>, seq<word<"IS">, label_or<LeafIs>>>> {};
// Each | may repeat the colon, so :A|B and :A|:B both parse.
template <class Leaf>
struct label_or : rule<Rule::c5_label_or, seq<label_and<Leaf>, star<seq<lit<"|">, opt<lit<":">>, label_and<Leaf>>>>> {};
// & and : both join conjuncts, so :A:B and :A&B have the same shape.
template <class Leaf>
struct label_and : rule<Rule::c5_label_and, seq<label_not<Leaf>, star<seq<sor<lit<"&">, lit<":">>, label_not<Leaf>>>>> {};
// The forms other than a name are tried only at their first character, so that a syntax error
// where a label is missing names just the label.
template <class Leaf>
struct label_not : rule<Rule::c5_label_not,
    seq<star<lit<"!">>, sor<only_at<lit<"(">, label_parenthesized<Leaf>>, only_at<lit<"%">, label_any>,
                            only_at<lit<"$">, dynamic_label>, Leaf>>> {};
template <class Leaf>
struct label_parenthesized : rule<Rule::c5_label_parenthesized, seq<lit<"(">, label_or<Leaf>, close_paren>> {};
// The wildcard label %.
struct label_any : rule<Rule::c5_label_any, lit<"%">> {};
// $(expr), $any(expr) or $all(expr): a label or type taken from an expression.
struct dynamic_label : rule<Rule::c5_dynamic_label,
    seq<lit<"$">, opt<sor<word<"ALL">, word<"ANY">>>, lit<"(">, expression, close_paren>> {};
// One or more :label parts for SET and REMOVE; at each colon a dynamic label is tried before a
// name.
struct node_labels : rule<Rule::c5_node_labels, plus<seq<lit<":">, sor<dynamic_label, label_name>>>> {};
// IS followed by one label and then further :label parts, as in SET n IS A:B.
struct node_labels_is : rule<Rule::c5_node_labels_is,
    seq<word<"IS">, sor<dynamic_label, label_name>, star<seq<lit<":">, sor<dynamic_label, label_name>>>>> {};

// Patterns.
struct pattern_list : rule<Rule::c5_pattern_list, comma_list<pattern>> {};
// An optional path variable (p =) and an optional selector, then either shortestPath(...) or
// allShortestPaths(...), or a plain pattern element.
struct pattern : rule<Rule::c5_pattern,
    seq<opt<seq<variable, lit<"=">>>, opt<selector>, sor<shortest_path_pattern, pattern_element>>> {};
using path_count = unsigned_integer;
using path_word = sor<word<"PATHS">, word<"PATH">>;
// Longer readings come first: ANY SHORTEST and ALL SHORTEST before ANY n and ALL, and SHORTEST n
// GROUPS before SHORTEST n. On SHORTEST 2 PATHS, the fourth alternative reads 2 PATHS, finds no
// GROUP or GROUPS and fails, and the fifth matches. ANY alone is accepted, since all its other
// parts are optional.
struct selector : rule<Rule::c5_selector, sor<
    seq<sor<word<"ANY">, word<"ALL">>, word<"SHORTEST">, opt<path_word>>,
    seq<word<"ANY">, opt<path_count>, opt<path_word>>,
    seq<word<"ALL">, opt<path_word>>,
    seq<word<"SHORTEST">, opt<path_count>, opt<path_word>, sor<word<"GROUPS">, word<"GROUP">>>,
    seq<word<"SHORTEST">, path_count, opt<path_word>>>> {};
// Matched with word, so shortestPath is accepted in any letter case; its argument is a single
// pattern element inside token parentheses.
struct shortest_path_pattern : rule<Rule::c5_shortest_path_pattern,
    seq<sor<word<"shortestPath">, word<"allShortestPaths">>, open_paren, pattern_element, close_paren>> {};
// Path elements written one after another; a further one is looked for only at a '(' (so that
// syntax errors after a complete path do not list it).
using path_element = sor<seq<node_pattern, star<seq<relationship_pattern, opt<quantifier>, node_pattern>>>, parenthesized_path>;
// Example: (a)-->(b) ((c)-->(d)){2} is two path elements; after the first one, the lookahead sees
// ( and the second is parsed.
struct pattern_element : rule<Rule::c5_pattern_element,
    seq<path_element, star<seq<not_at<not_at<lit<"(">>>, path_element>>>> {};
// The forms are {m,n} with either bound optional, {n}, + and *. On {3}, the first alternative
// reads 3, fails at the missing comma, and the second matches.
struct quantifier : rule<Rule::c5_quantifier, sor<
    seq<lit<"{">, opt<unsigned_integer>, lit<",">, opt<unsigned_integer>, close_brace>,
    seq<lit<"{">, unsigned_integer, close_brace>, lit<"+">, lit<"*">>> {};
using node_label_expression = label_expression<Rule::c5_label_expression, label_name, label_name_is>;
using rel_label_expression = label_expression<Rule::c5_label_expression, rel_type_name, rel_type_name_is>;
using properties = sor<map_literal, parameter>;
using node_pattern_rest = seq<opt<node_label_expression>, opt<properties>, opt<where_clause>, close_paren>;
// The variable is tried first and the variable-less rest only as a fallback, so a keyword in
// variable position is a name: in (WHERE), WHERE is the variable and ) closes the node. (a:Person
// {k: 1} WHERE a.x > 0) uses every optional part.
struct node_pattern : rule<Rule::c5_node_pattern,
    seq<lit<"(">, sor<seq<variable, node_pattern_rest>, node_pattern_rest>>> {};
// A parenthesized pattern with its own WHERE and an optional quantifier, as in ((a)-->(b) WHERE
// a.x > 0){1,3}. path_element tries node_pattern first, which fails at the inner ( of ((, and then
// this rule is tried.
struct parenthesized_path : rule<Rule::c5_parenthesized_path,
    seq<lit<"(">, pattern, opt<where_clause>, close_paren, opt<quantifier>>> {};
// The line of an arrow: the ASCII hyphen-minus or one of several Unicode hyphen and dash
// characters, each written as its UTF-8 string literal.
struct arrow_line : rule<Rule::c5_dash, sor<lit<"-">, lit<"\u00AD">, lit<"\u2010">, lit<"\u2011">, lit<"\u2012">, lit<"\u2013">,
                       lit<"\u2014">, lit<"\u2015">, lit<"\uFE58">, lit<"\uFE63">, lit<"\uFF0D">>> {};
// The ASCII < and Unicode angle-bracket and less-than variants; right_arrow mirrors them with >.
struct left_arrow : rule<Rule::c5_left_arrow,
    sor<lit<"<">, lit<"\u27E8">, lit<"\u3008">, lit<"\uFE64">, lit<"\uFF1C">>> {};
struct right_arrow : rule<Rule::c5_right_arrow,
    sor<lit<">">, lit<"\u27E9">, lit<"\u3009">, lit<"\uFE65">, lit<"\uFF1E">>> {};
using relationship_rest = seq<opt<rel_label_expression>, opt<path_length>, opt<properties>, opt<where_clause>, close_bracket>;
using relationship_detail = seq<lit<"[">, sor<seq<variable, relationship_rest>, relationship_rest>>;
// The direction marks on both sides are optional, so --, -->, <--, <--> and -[r:T]- all match. The
// bracketed detail likewise tries a variable before the variable-less rest.
struct relationship_pattern : rule<Rule::c5_relationship_pattern,
    seq<opt<left_arrow>, arrow_line, opt<relationship_detail>, arrow_line, opt<right_arrow>>> {};
// A * then an optional range or count: *, *3, *1..3, *..3, *2.. and *... The range form comes
// first; on *3 it reads 3, fails for lack of .., and the single count matches.
struct path_length : rule<Rule::c5_path_length,
    seq<lit<"*">, opt<sor<seq<opt<unsigned_integer>, lit<"..">, opt<unsigned_integer>>, unsigned_integer>>>> {};
// A pattern used as an expression or in a pattern comprehension: at least one relationship.
struct path_pattern : rule<Rule::c5_path_pattern, seq<node_pattern, plus<seq<relationship_pattern, node_pattern>>>> {};

// Statements and clauses.
struct EOI : rule<Rule::c5_EOI, end_of_input> {};
// Optional query options, one or more statements separated by ;, an optional trailing ;, then the
// end of the text. Empty input fails, because at least one statement is required.
struct cypher : rule<Rule::c5_cypher,
    seq<start_of_input, opt<query_options>, statement, star<seq<lit<";">, statement>>, opt<lit<";">>, EOI>> {};
using option_value = atomic_group<plus<sor<name_part, lit<".">>>>;
// One or more of CYPHER with its options, EXPLAIN and PROFILE. After CYPHER, a bare value is taken
// only if no = follows it: on CYPHER k=v, option_value reads k, the lookahead sees =, and the bare
// value is dropped, so k=v is read as a key=value pair.
struct query_options : rule<Rule::c5_query_options, plus<sor<
    seq<word<"CYPHER">, opt<seq<option_value, not_at<lit<"=">>>>, star<seq<any_name, lit<"=">, option_value>>>,
    word<"EXPLAIN">, word<"PROFILE">>>> {};
// admin_command is tried first; if its head words do not match, the text is read as a regular
// query.
struct statement : rule<Rule::c5_statement, sor<admin_command, regular_query>> {};
using create_object = sor<
    seq<word<"OR">, word<"REPLACE">>, word<"INDEX">, word<"CONSTRAINT">, word<"DATABASE">, word<"COMPOSITE">,
    word<"ALIAS">, word<"USER">, word<"ROLE">,
    seq<sor<word<"RANGE">, word<"TEXT">, word<"POINT">, word<"LOOKUP">, word<"FULLTEXT">, word<"VECTOR">,
            word<"BTREE">>, word<"INDEX">>>;
using admin_head = sor<
    seq<word<"CREATE">, create_object, not_at<lit<"=">>>,
    word<"DROP">, word<"ALTER">, word<"RENAME">, word<"GRANT">, word<"DENY">, word<"REVOKE">,
    seq<sor<word<"START">, word<"STOP">>, word<"DATABASE">>, seq<word<"ENABLE">, word<"SERVER">>,
    seq<opt<word<"DRYRUN">>, sor<word<"DEALLOCATE">, word<"REALLOCATE">>>, word<"SHOW">, word<"TERMINATE">>;
// After an optional USE and the head words, star<any> consumes everything to the end. Any
// statements after an administration command in the same text, and the ; between them, are
// therefore swallowed with it. The CREATE head fails when = follows the object word, so CREATE
// index=(n) is read as a CREATE clause whose path is named index.
struct admin_command : rule<Rule::c5_admin_command, seq<opt<use_clause>, admin_head, star<any>>> {};
struct regular_query : rule<Rule::c5_regular_query, seq<single_query, star<union_part>>> {};
// UNION, UNION ALL or UNION DISTINCT between single queries; the list stays flat.
struct union_part : rule<Rule::c5_union, seq<word<"UNION">, opt<sor<word<"ALL">, word<"DISTINCT">>>, single_query>> {};
// One or more clauses in any order and number; the grammar does not check which clause may follow
// which.
struct single_query : rule<Rule::c5_single_query, plus<clause>> {};
// subquery_clause comes before call_clause: CALL { ... } and CALL (x) { ... } open a subquery,
// while CALL a.b() fails at the missing { and is read as a procedure call.
struct clause : rule<Rule::c5_clause, sor<
    use_clause, finish_clause, return_clause, create_clause, insert_clause, delete_clause, set_clause,
    remove_clause, match_clause, merge_clause, with_clause, unwind_clause, subquery_clause, call_clause,
    load_csv_clause, foreach_clause, order_skip_limit_clause>> {};
// USE GRAPH g is tried first. In USE graph, the word is read as GRAPH, no reference follows, and
// the second branch reads graph as the graph name.
struct use_clause : rule<Rule::c5_use_clause, seq<word<"USE">, sor<seq<word<"GRAPH">, graph_reference>, graph_reference>>> {};
// A parenthesized reference, a function call such as a.b(x), or a dotted name; the call comes
// before the name, so a.b with no ( after it is a name.
struct graph_reference : rule<Rule::c5_graph_reference,
    sor<seq<lit<"(">, graph_reference, close_paren>, function_invocation, graph_name>> {};
struct finish_clause : rule<Rule::c5_finish_clause, word<"FINISH">> {};
struct return_clause : rule<Rule::c5_return_clause, seq<word<"RETURN">, return_body>> {};
struct distinct : rule<Rule::c5_distinct, word<"DISTINCT">> {};
// DISTINCT is tried before the plain items: in RETURN distinct, DISTINCT matches but no item
// follows, so the second branch reads distinct as a variable.
struct return_body : rule<Rule::c5_return_body,
    seq<sor<seq<distinct, return_items>, return_items>, opt<order_by>, opt<skip_clause>, opt<limit_clause>>> {};
// A * may stand alone or be followed by further items after plain commas, as in RETURN *, x.
struct return_items : rule<Rule::c5_return_items,
    sor<seq<lit<"*">, star<seq<lit<",">, return_item>>>, comma_list<return_item>>> {};
struct return_item : rule<Rule::c5_return_item, seq<expression, opt<seq<AS, variable>>>> {};
struct order_by : rule<Rule::c5_order_by, seq<word<"ORDER">, BY, comma_list<order_item>>> {};
struct order_item : rule<Rule::c5_order_item, seq<expression, opt<sort_direction>>> {};
struct sort_direction : rule<Rule::c5_sort_direction,
    sor<word<"ASCENDING">, word<"ASC">, word<"DESCENDING">, word<"DESC">>> {};
// OFFSET is accepted as another spelling of SKIP.
struct skip_clause : rule<Rule::c5_skip, seq<sor<word<"SKIP">, word<"OFFSET">>, expression>> {};
struct limit_clause : rule<Rule::c5_limit, seq<word<"LIMIT">, expression>> {};
struct where_clause : rule<Rule::c5_where, seq<word<"WHERE">, expression>> {};
// The WHERE comes after any ORDER BY, SKIP and LIMIT of the body.
struct with_clause : rule<Rule::c5_with_clause, seq<word<"WITH">, return_body, opt<where_clause>>> {};
struct create_clause : rule<Rule::c5_create_clause, seq<word<"CREATE">, pattern_list>> {};
struct insert_clause : rule<Rule::c5_insert_clause, seq<word<"INSERT">, pattern_list>> {};
struct set_clause : rule<Rule::c5_set_clause, seq<word<"SET">, comma_list<set_item>>> {};
// Property targets are tried before a bare variable. On n.x = 1 the first branch matches; on n =
// m, property_expression fails for lack of a .key, the dynamic form fails for lack of a [, and the
// variable = branch matches. n += m, n:L and n IS L are the remaining forms.
struct set_item : rule<Rule::c5_set_item, sor<
    seq<property_expression, equals, expression>, seq<dynamic_property_expression, equals, expression>,
    seq<variable, lit<"=">, expression>, seq<variable, lit<"+=">, expression>, seq<variable, node_labels>,
    seq<variable, node_labels_is>>> {};
struct remove_clause : rule<Rule::c5_remove_clause, seq<word<"REMOVE">, comma_list<remove_item>>> {};
// The label forms, in both the : and the IS spelling, come before the property forms.
struct remove_item : rule<Rule::c5_remove_item, sor<
    seq<variable, node_labels>, seq<variable, node_labels_is>, property_expression, dynamic_property_expression>> {};
// DETACH or NODETACH may come before DELETE; the targets are arbitrary expressions.
struct delete_clause : rule<Rule::c5_delete_clause,
    seq<opt<sor<word<"DETACH">, word<"NODETACH">>>, word<"DELETE">, comma_list<expression>>> {};
// The match mode is attempted only when REPEATABLE or DIFFERENT comes next; because it is
// optional, a mode that fails leaves those words to pattern_list. Hints follow the patterns, then
// an optional WHERE.
struct match_clause : rule<Rule::c5_match_clause,
    seq<opt<word<"OPTIONAL">>, MATCH, opt<only_at<sor<word<"REPEATABLE">, word<"DIFFERENT">>, match_mode>>,
        pattern_list, star<hint>, opt<where_clause>>> {};
// ELEMENT and ELEMENTS are distinct words: on ELEMENTS, word<"ELEMENT"> matches seven letters but
// the S continues a name, so it fails and the ELEMENTS branch matches.
struct match_mode : rule<Rule::c5_match_mode, sor<
    seq<word<"REPEATABLE">, sor<seq<word<"ELEMENT">, opt<word<"BINDINGS">>>, word<"ELEMENTS">>>,
    seq<word<"DIFFERENT">, sor<seq<word<"RELATIONSHIP">, opt<word<"BINDINGS">>>, word<"RELATIONSHIPS">>>>> {};
// Three hint forms: USING with an optional index kind, INDEX, an optional SEEK and n:Label(p,
// ...); USING JOIN ON a, b; and USING SCAN n:Label.
struct hint : rule<Rule::c5_hint, seq<word<"USING">, sor<
    seq<opt<sor<word<"BTREE">, word<"TEXT">, word<"RANGE">, word<"POINT">>>, word<"INDEX">, opt<word<"SEEK">>,
        variable, lit<":">, label_or_type_name, open_paren, comma_list<property_key_name>, close_paren>,
    seq<word<"JOIN">, word<"ON">, comma_list<variable>>,
    seq<word<"SCAN">, variable, lit<":">, label_or_type_name>>>> {};
// A single pattern, not a list, followed by any number of ON MATCH SET or ON CREATE SET actions.
struct merge_clause : rule<Rule::c5_merge_clause, seq<word<"MERGE">, pattern, star<merge_action>>> {};
struct merge_action : rule<Rule::c5_merge_action,
    seq<word<"ON">, sor<word<"MATCH">, word<"CREATE">>, set_clause>> {};
struct unwind_clause : rule<Rule::c5_unwind_clause, seq<word<"UNWIND">, expression, AS, variable>> {};
// The arguments are optional, so CALL a.b with no parentheses parses; YIELD may follow either way.
struct call_clause : rule<Rule::c5_call_clause,
    seq<opt<word<"OPTIONAL">>, word<"CALL">, procedure_name, opt<procedure_arguments>, opt<yield_items>>> {};
struct procedure_arguments : rule<Rule::c5_procedure_arguments, seq<lit<"(">, opt<comma_list<expression>>, close_paren>> {};
// YIELD * takes no WHERE; a listed YIELD may have one.
struct yield_items : rule<Rule::c5_yield_items,
    seq<word<"YIELD">, sor<lit<"*">, seq<comma_list<procedure_result_item>, opt<where_clause>>>>> {};
struct procedure_result_item : rule<Rule::c5_procedure_result_item, seq<procedure_result_field, opt<seq<AS, variable>>>> {};
struct subquery_clause : rule<Rule::c5_subquery_clause,
    seq<opt<word<"OPTIONAL">>, word<"CALL">, opt<subquery_scope>, open_brace, regular_query, close_brace,
        opt<in_transactions>>> {};
// (), (*) or (a, b), written before the subquery braces.
struct subquery_scope : rule<Rule::c5_subquery_scope, seq<lit<"(">, opt<sor<lit<"*">, comma_list<variable>>>, close_paren>> {};
// After IN, an expression is tried before a bare CONCURRENT. In IN CONCURRENT TRANSACTIONS, the
// expression reads CONCURRENT as a variable, the next word is TRANSACTIONS, so that branch fails
// and the bare CONCURRENT matches. OF n ROWS, ON ERROR and REPORT STATUS AS may follow in any
// order and may repeat.
struct in_transactions : rule<Rule::c5_in_transactions, seq<
    word<"IN">, opt<sor<seq<expression, word<"CONCURRENT">>, word<"CONCURRENT">>>, TRANSACTIONS,
    star<sor<seq<word<"OF">, expression, sor<word<"ROWS">, word<"ROW">>>,
             seq<word<"ON">, word<"ERROR">, sor<word<"CONTINUE">, word<"BREAK">, word<"FAIL">>>,
             seq<word<"REPORT">, word<"STATUS">, AS, variable>>>>> {};
// LOAD CSV, an optional WITH HEADERS, FROM url AS row, and an optional FIELDTERMINATOR, which must
// be a string literal rather than a general expression.
struct load_csv_clause : rule<Rule::c5_load_csv_clause, seq<
    word<"LOAD">, word<"CSV">, opt<seq<word<"WITH">, word<"HEADERS">>>, FROM, expression, AS, variable,
    opt<seq<word<"FIELDTERMINATOR">, string_literal>>>> {};
// The inner clauses run up to the closing parenthesis; FOREACH can nest, since clause includes it.
struct foreach_clause : rule<Rule::c5_foreach_clause,
    seq<word<"FOREACH">, open_paren, variable, IN, expression, bar, plus<clause>, close_paren>> {};
// ORDER BY, SKIP and LIMIT as clauses of their own, each later part optional and in this order:
// ORDER BY with optional SKIP and LIMIT, SKIP with optional LIMIT, or LIMIT alone.
struct order_skip_limit_clause : rule<Rule::c5_order_skip_limit_clause, sor<
    seq<order_by, opt<skip_clause>, opt<limit_clause>>, seq<skip_clause, opt<limit_clause>>, limit_clause>> {};
// clang-format on

}  // namespace querywarden::cypher5
