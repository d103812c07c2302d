// The core dialect's grammar (the default dialect; Cypher 5's is cypher5_grammar.hpp): one rule
// per line, in the notation of the engine's combinators, in namespace core_grammar. Internal to
// the parser library; parse entry points are in grammar.hpp and pair_tree.hpp.
//
//   seq<a, b>   a b            sor<a, b>   a / b          opt<a>   a?
//   star<a>     a*             plus<a>     a+             not_at<a>  !a
//   lit<"x">    "x"            ilit<"x">   i"x"           ranges<'a','z'>  [a-z]
//   any         ANY            atomic_group<a>  atomic(a)
#pragma once

#include "parser/engine.hpp"

namespace querywarden::core_grammar {

using peg::any;
using peg::atomic_group;
using peg::building_guard;
using peg::end_of_input;
using peg::ilit;
using peg::keyword_list;
using peg::lit;
using peg::not_at;
using peg::opt;
using peg::plus;
using peg::ranges;
using peg::seq;
using peg::sor;
using peg::star;
using peg::start_of_input;
using peg::unreserved_word;
// Each named rule below derives from this, pairing its Rule identifier with the body that matches
// it; helpers such as skipping, call_ahead and list_of carry no identifier.
template <Rule Id, class Body>
using rule = peg::rule<Id, Body>;

using word_start = ranges<'a', 'z', 'A', 'Z', '_', '_'>;
using word_char = ranges<'a', 'z', 'A', 'Z', '0', '9', '_', '_'>;
using digit = ranges<'0', '9'>;
using hex_digit = ranges<'0', '9', 'a', 'f', 'A', 'F'>;
using octal_digit = ranges<'0', '7'>;
using word_end = not_at<word_char>;
// A comma-separated list of one or more E.
template <class E>
using list_of = seq<E, star<seq<lit<",">, E>>>;

// clang-format off
struct EOI; struct WHITESPACE; struct COMMENT; struct cypher; struct statement;
// The declarations come first because the rules are mutually recursive: expression reaches atom,
// and atom reaches parenthesized_expr, list_literal and subscript_op, which name expression again.
struct regular_query; struct union_clause; struct single_query; struct single_part_query;
struct multi_part_query; struct reading_clause; struct call_subquery; struct match_clause;
struct unwind_clause; struct in_query_call; struct standalone_call;
struct explicit_procedure_invocation; struct procedure_name; struct yield_items; struct yield_item;
struct procedure_result_field; struct updating_clause; struct foreach_clause; struct create_clause;
struct merge_clause; struct on_match_or_create; struct set_clause; struct set_item;
struct remove_clause; struct remove_item; struct delete_clause; struct with_clause;
struct return_clause; struct return_body; struct return_items; struct return_item;
struct order_clause; struct sort_item; struct skip_clause; struct limit_clause; struct where_clause;
struct pattern; struct pattern_part; struct pattern_element; struct node_pattern; struct node_labels;
struct label_name; struct relationship_pattern; struct left_arrow; struct right_arrow;
struct rel_types; struct rel_type_name; struct range_literal; struct properties; struct expression;
struct or_kw; struct xor_kw; struct and_kw; struct not_kw; struct or_expr; struct xor_expr;
struct and_expr; struct not_expr; struct comparison_expr; struct comparison_op; struct add_sub_expr;
struct mul_div_expr; struct mod_expr; struct power_expr; struct unary_expr; struct postfix_expr;
struct null_check_op; struct postfix_op; struct property_lookup; struct subscript_op;
struct list_slice_op; struct atom; struct parenthesized_expr; struct count_star;
struct function_invocation; struct function_name; struct namespace_; struct reduce_expression;
struct shortest_path_call; struct case_expression; struct list_comprehension;
struct filter_expression; struct id_in_coll; struct quantifier_expression; struct exists_subquery;
struct pattern_comprehension; struct count_subquery; struct collect_subquery; struct literal;
struct integer_literal; struct float_literal; struct string_literal; struct boolean_literal;
struct null_literal; struct list_literal; struct map_literal; struct property_key_value_pair;
struct property_key_name; struct property_expression; struct parameter; struct variable;
struct identifier; struct backtick_identifier; struct keyword; struct expression_chain;

// Tokens: skipping, names, parameters and scalar literals.
struct WHITESPACE : rule<Rule::WHITESPACE, sor<lit<" ">, lit<"\t">, lit<"\r">, lit<"\n">>> {};
struct COMMENT : rule<Rule::COMMENT, sor<seq<lit<"//">, star<seq<not_at<lit<"\n">>, any>>, opt<lit<"\n">>>,
                                         seq<lit<"/*">, star<seq<not_at<lit<"*/">>, any>>, lit<"*/">>>> {};
// What runs between tokens: WHITESPACE* (COMMENT WHITESPACE*)*
struct skipping : seq<star<WHITESPACE>, star<seq<COMMENT, star<WHITESPACE>>>> {
  // The bytes other than a blank that skipped text can start with.
  static constexpr bool may_start(unsigned char c) {
    // '/' covers both comment forms, but a '/' that opens neither, such as a division, lets
    // skipping match nothing, so true means skipped text may start here, not that it does.
    return c == '\t' || c == '\r' || c == '\n' || c == '/';
  }
};

// unreserved_word is tried first; a reserved word counts as an identifier only when backticked.
struct identifier : rule<Rule::identifier, sor<unreserved_word, backtick_identifier>> {};
// Any bytes up to the next backtick, blanks included, with no escape for an inner backtick; two
// backticks with nothing between them also match.
struct backtick_identifier : rule<Rule::backtick_identifier, seq<lit<"`">, star<seq<not_at<lit<"`">>, any>>, lit<"`">>> {};
// The reserved-word test. A bare name is read by unreserved_word, which refuses exactly the
// words this rule accepts.
struct keyword : rule<Rule::keyword, keyword_list> {};
// These four rules accept exactly what identifier accepts; only their Rule identifier differs, and
// that identifier tells which role the name plays.
struct variable : rule<Rule::variable, identifier> {};
struct label_name : rule<Rule::label_name, identifier> {};
struct rel_type_name : rule<Rule::rel_type_name, identifier> {};
struct property_key_name : rule<Rule::property_key_name, identifier> {};
// A word that starts with a letter or underscore, or a run of digits: $name and $0 both match, and
// for $1a only $1 is read.
struct parameter : rule<Rule::parameter, seq<lit<"$">, sor<seq<word_start, star<word_char>>, plus<digit>>>> {};
// The hex and octal forms come before plain digits; otherwise 0x1F would stop after the 0. Their
// prefixes are lowercase only, and no sign is read here (unary_expr supplies the minus).
struct integer_literal : rule<Rule::integer_literal, sor<seq<lit<"0x">, plus<hex_digit>>, seq<lit<"0o">, plus<octal_digit>>, plus<digit>>> {};
// Digits are required before the dot, while the fraction may be empty, so 1. matches and .5 does
// not; an exponent is accepted only after the dot.
struct float_literal : rule<Rule::float_literal, seq<plus<digit>, lit<".">, star<digit>,
                                                     opt<seq<sor<lit<"e">, lit<"E">>, opt<sor<lit<"+">, lit<"-">>>, plus<digit>>>>> {};
// The first quote of the opening kind closes the string, and a backslash has no meaning here, so
// the other kind of quote is the only way to put a quote inside.
struct string_literal : rule<Rule::string_literal, sor<seq<lit<"\"">, star<seq<not_at<lit<"\"">>, any>>, lit<"\"">>,
                                                       seq<lit<"'">, star<seq<not_at<lit<"'">>, any>>, lit<"'">>>> {};
// ilit matches case-insensitively, so true and TRUE are the same literal.
struct boolean_literal : rule<Rule::boolean_literal, sor<ilit<"TRUE">, ilit<"FALSE">>> {};
struct null_literal : rule<Rule::null_literal, ilit<"NULL">> {};

// Expressions: the precedence chain, loosest first.
// The building pass matches the chain in one loop (expression_chain.hpp) with the same result.
struct expression : rule<Rule::expression, peg::shortcut<or_expr, expression_chain>> {};
// Every level down to power_expr has this shape (the next tighter level, then any number of
// operator and operand pairs), so a plain a still descends through every level to an atom, and a
// OR b OR c is one or_expr with three xor_expr children.
struct or_expr : rule<Rule::or_expr, seq<xor_expr, star<seq<or_kw, xor_expr>>>> {};
struct xor_expr : rule<Rule::xor_expr, seq<and_expr, star<seq<xor_kw, and_expr>>>> {};
struct and_expr : rule<Rule::and_expr, seq<not_expr, star<seq<and_kw, not_expr>>>> {};
// Any number of NOTs is accepted, and NOT binds looser than a comparison: NOT a = b negates the
// whole comparison.
struct not_expr : rule<Rule::not_expr, seq<star<not_kw>, comparison_expr>> {};
// A chain such as a < b < c is one node with three operands and two operators.
struct comparison_expr : rule<Rule::comparison_expr, seq<add_sub_expr, star<seq<comparison_op, add_sub_expr>>>> {};
struct add_sub_expr : rule<Rule::add_sub_expr, seq<mul_div_expr, star<seq<sor<lit<"+">, lit<"-">>, mul_div_expr>>>> {};
struct mul_div_expr : rule<Rule::mul_div_expr, seq<mod_expr, star<seq<sor<lit<"*">, lit<"/">>, mod_expr>>>> {};
// % binds tighter than * and /: a * b % c reads as a * (b % c).
struct mod_expr : rule<Rule::mod_expr, seq<power_expr, star<seq<lit<"%">, power_expr>>>> {};
// a ^ b ^ c is one node with three operands; the grammar leaves their grouping to the builder.
struct power_expr : rule<Rule::power_expr, seq<unary_expr, star<seq<lit<"^">, unary_expr>>>> {};
// At most one minus, and it binds tighter than ^, so -a ^ 2 has (-a) as its first operand.
struct unary_expr : rule<Rule::unary_expr, seq<opt<lit<"-">>, postfix_expr>> {};
// Operators apply left to right after the atom: n.a[0] IS NULL looks up a, then subscripts it,
// then tests for null.
struct postfix_expr : rule<Rule::postfix_expr, seq<atom, star<postfix_op>>> {};

// Word and comparison operators.
struct or_kw : rule<Rule::or_kw, seq<ilit<"OR">, word_end>> {};
// word_end keeps a keyword from matching the start of a longer word, so OR is not read at the
// start of ORDER, nor AND at the start of ANDROID.
struct xor_kw : rule<Rule::xor_kw, seq<ilit<"XOR">, word_end>> {};
struct and_kw : rule<Rule::and_kw, seq<ilit<"AND">, word_end>> {};
struct not_kw : rule<Rule::not_kw, seq<ilit<"NOT">, word_end>> {};
// Each longer symbol comes before the shorter one it begins with (<= and <> before <, =~ before
// =); otherwise a <= b would stop at < and then fail on the =. word_end keeps IN from matching the
// start of INDEX.
struct comparison_op : rule<Rule::comparison_op, sor<lit<"<=">, lit<">=">, lit<"<>">, lit<"<">, lit<">">, lit<"=~">, lit<"=">,
                                                     atomic_group<seq<ilit<"IN">, word_end>>,
                                                     seq<ilit<"STARTS">, atomic_group<seq<ilit<"WITH">, word_end>>>,
                                                     seq<ilit<"ENDS">, atomic_group<seq<ilit<"WITH">, word_end>>>,
                                                     atomic_group<seq<ilit<"CONTAINS">, word_end>>>> {};

// Postfix operators.
struct postfix_op : rule<Rule::postfix_op, sor<null_check_op, property_lookup, subscript_op, list_slice_op>> {};
// IS must be followed by at least one blank character, and NOT by another before NULL, so x IS NOT
// NULL matches while x ISNULL does not.
struct null_check_op : rule<Rule::null_check_op, seq<ilit<"IS">, plus<WHITESPACE>,
                                                     sor<seq<ilit<"NOT">, plus<WHITESPACE>, ilit<"NULL">, word_end>,
                                                         seq<ilit<"NULL">, word_end>>>> {};
// A dot and a key; a key with spaces or a reserved word needs backticks, as in n.`a b`.
struct property_lookup : rule<Rule::property_lookup, seq<lit<".">, property_key_name>> {};
// subscript_op is tried before list_slice_op, so x[i] is a subscript; for x[i..j] the subscript
// fails at the .. and list_slice_op then matches.
struct subscript_op : rule<Rule::subscript_op, seq<lit<"[">, expression, lit<"]">>> {};
// Both bounds are optional: x[..2], x[1..] and x[..] all match.
struct list_slice_op : rule<Rule::list_slice_op, seq<lit<"[">, opt<expression>, lit<"..">, opt<expression>, lit<"]">>> {};
// At least one lookup is required, so a bare n is not a property_expression; this is how set_item
// and remove_item tell a property target from a variable.
struct property_expression : rule<Rule::property_expression, seq<variable, plus<property_lookup>>> {};

// Where a function call can start: a run of name characters and dots (the name and its
// namespace) followed, after blanks, by the opening bracket. A backtick or a comment where the
// test stops may still lead to a call. Lets the building passes pass over a variable or a
// property lookup without reading it as a call first.
struct call_ahead {
  // Returns false only when no call can start here. For n.name = 1 the scan stops at the blank,
  // skips it, sees = and returns false; for db.labels() it stops at ( and returns true. A true
  // result only lets function_invocation try its own match.
  static constexpr bool may_match(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (detail::is_word_byte(text[i]) || text[i] == '.')) ++i;
    // Nothing was read (the text starts with another byte), or a backticked segment follows; the
    // scan cannot decide, so the call is tried.
    if (i == 0 || (i < text.size() && text[i] == '`')) return true;
    // The same four blank bytes that WHITESPACE accepts.
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' ||
                               text[i] == '\n')) {
      ++i;
    }
    // '/' may open a comment before the bracket. Reaching the end of the text, as in a trailing
    // count, means no call.
    return i < text.size() && (text[i] == '(' || text[i] == '/');
  }
};

// Atoms, in the order they are tried.
struct atom : rule<Rule::atom, sor<reduce_expression, shortest_path_call, literal, parameter, case_expression,
                                   pattern_comprehension, list_comprehension, quantifier_expression,
                                   exists_subquery, count_subquery, collect_subquery, count_star,
                                   building_guard<call_ahead, function_invocation>, variable, parenthesized_expr>> {};
// The form is REDUCE(acc = init, x IN list | step). It comes first in atom, so reduce( is never
// taken as a function call.
struct reduce_expression : rule<Rule::reduce_expression, seq<ilit<"REDUCE">, lit<"(">, variable, lit<"=">, expression, lit<",">,
                                                             variable, ilit<"IN">, expression, lit<"|">, expression, lit<")">>> {};
// float_literal comes before integer_literal, so 1.5 is not read as 1 followed by .5; literal also
// comes before variable in atom, so TRUE and NULL are literals.
struct literal : rule<Rule::literal, sor<float_literal, integer_literal, string_literal, boolean_literal,
                                         null_literal, list_literal, map_literal>> {};
// With an expression after CASE it is the simple form (CASE x WHEN 1 THEN ...); without one, each
// WHEN holds a condition. At least one WHEN is needed, and ELSE is optional.
struct case_expression : rule<Rule::case_expression, seq<ilit<"CASE">, opt<expression>,
                                                         plus<seq<ilit<"WHEN">, expression, ilit<"THEN">, expression>>,
                                                         opt<seq<ilit<"ELSE">, expression>>, ilit<"END">>> {};
// The | and its projection are required here, unlike in list_comprehension; the bracket must be
// followed by a node pattern.
struct pattern_comprehension : rule<Rule::pattern_comprehension, seq<lit<"[">, pattern_element, opt<seq<ilit<"WHERE">, expression>>,
                                                                     lit<"|">, expression, lit<"]">>> {};
// literal, and with it list_literal, comes before both comprehensions in atom: for [x IN xs | x]
// the list literal reads x IN xs as a comparison, fails at the |, and list_comprehension then
// matches.
struct list_comprehension : rule<Rule::list_comprehension, seq<lit<"[">, filter_expression, opt<seq<lit<"|">, expression>>, lit<"]">>> {};
// Shared by list_comprehension and quantifier_expression: a variable, IN, a list, and an optional
// WHERE.
struct filter_expression : rule<Rule::filter_expression, seq<id_in_coll, opt<seq<ilit<"WHERE">, expression>>>> {};
struct id_in_coll : rule<Rule::id_in_coll, seq<variable, ilit<"IN">, expression>> {};
// Because filter_expression requires IN, any(x) fails here and falls through to
// function_invocation, while any(x IN xs WHERE x > 0) matches.
struct quantifier_expression : rule<Rule::quantifier_expression, seq<sor<ilit<"ALL">, ilit<"ANY">, ilit<"NONE">, ilit<"SINGLE">>,
                                                                     lit<"(">, filter_expression, lit<")">>> {};
// EXISTS holds only a pattern, while COUNT and COLLECT hold a whole regular_query.
struct exists_subquery : rule<Rule::exists_subquery, seq<ilit<"EXISTS">, lit<"{">, pattern, lit<"}">>> {};
struct count_subquery : rule<Rule::count_subquery, seq<ilit<"COUNT">, lit<"{">, regular_query, lit<"}">>> {};
struct collect_subquery : rule<Rule::collect_subquery, seq<ilit<"COLLECT">, lit<"{">, regular_query, lit<"}">>> {};
// count_star comes before function_invocation in atom, so count(*) matches here and count(x) falls
// through to a function call; COUNT { is taken earlier by count_subquery.
struct count_star : rule<Rule::count_star, seq<ilit<"COUNT">, lit<"(">, lit<"*">, lit<")">>> {};
// DISTINCT may precede the arguments, as in count(DISTINCT x); the arguments themselves are
// optional.
struct function_invocation : rule<Rule::function_invocation, seq<function_name, lit<"(">, opt<ilit<"DISTINCT">>,
                                                                 opt<list_of<expression>>, lit<")">>> {};
// The last segment is a plain word, never a backticked name, and is not checked against the
// reserved words. For a.b.c, namespace_ takes a. and b., fails to find a dot after c, and leaves c
// for the name.
struct function_name : rule<Rule::function_name, seq<opt<namespace_>, word_start, star<word_char>>> {};
struct namespace_ : rule<Rule::namespace_, plus<seq<identifier, lit<".">>>> {};
// Last in atom, so a ( reaches this only after every other atom has failed.
struct parenthesized_expr : rule<Rule::parenthesized_expr, seq<lit<"(">, expression, lit<")">>> {};
// Both [] and {} match, since their contents are optional.
struct list_literal : rule<Rule::list_literal, seq<lit<"[">, opt<list_of<expression>>, lit<"]">>> {};
struct map_literal : rule<Rule::map_literal, seq<lit<"{">, opt<list_of<property_key_value_pair>>, lit<"}">>> {};
struct property_key_value_pair : rule<Rule::property_key_value_pair, seq<property_key_name, lit<":">, expression>> {};

// Patterns.
struct pattern : rule<Rule::pattern, list_of<pattern_part>> {};
// An optional path variable, as in p = (a)-->(b).
struct pattern_part : rule<Rule::pattern_part, seq<opt<seq<variable, lit<"=">>>, pattern_element>> {};
// Apart from shortestPath, an element starts and ends with a node pattern, with relationships
// between nodes: (a)-->(b)<--(c).
struct pattern_element : rule<Rule::pattern_element, sor<shortest_path_call, seq<node_pattern, star<seq<relationship_pattern, node_pattern>>>>> {};
// Every part inside the parentheses is optional, so () matches.
struct node_pattern : rule<Rule::node_pattern, seq<lit<"(">, opt<variable>, opt<node_labels>, opt<properties>, lit<")">>> {};
struct node_labels : rule<Rule::node_labels, seq<lit<":">, label_name, star<seq<lit<":">, label_name>>>> {};
// Either a bracketed relationship, -[r:T*1..3 {k: 1}]-, or the bare --; each takes optional
// arrows, so --> is -- followed by right_arrow.
struct relationship_pattern : rule<Rule::relationship_pattern, seq<opt<left_arrow>,
                                                                   sor<seq<lit<"-">, lit<"[">, opt<variable>, opt<rel_types>, opt<range_literal>,
                                                                           opt<properties>, lit<"]">, lit<"-">, opt<right_arrow>>,
                                                                       seq<lit<"--">, opt<right_arrow>>>>> {};
struct left_arrow : rule<Rule::left_arrow, lit<"<">> {};
struct right_arrow : rule<Rule::right_arrow, lit<">">> {};
// Later types may repeat the colon: :A|B and :A|:B both match.
struct rel_types : rule<Rule::rel_types, seq<lit<":">, rel_type_name, star<seq<lit<"|">, opt<lit<":">>, rel_type_name>>>> {};
// Accepts *, *2, *2.. and *2..5, but not *..5, since a lower bound must come first.
// integer_literal cannot take a dot, so 2..5 is not read as the float 2.
struct range_literal : rule<Rule::range_literal, seq<lit<"*">, opt<seq<integer_literal, opt<seq<lit<"..">, opt<integer_literal>>>>>>> {};
struct properties : rule<Rule::properties, sor<map_literal, parameter>> {};
// The same node and relationship chain as pattern_element, without a path variable and without
// nesting another shortest-path call.
struct shortest_path_call : rule<Rule::shortest_path_call, seq<sor<ilit<"allShortestPaths">, ilit<"shortestPath">>, lit<"(">,
                                                               node_pattern, star<seq<relationship_pattern, node_pattern>>, lit<")">>> {};

// Statements and clauses.
struct EOI : rule<Rule::EOI, end_of_input> {};
// Exactly one statement over the whole input, with an optional trailing semicolon before the end.
struct cypher : rule<Rule::cypher, seq<start_of_input, statement, opt<lit<";">>, EOI>> {};
// regular_query is tried first.
struct statement : rule<Rule::statement, sor<regular_query, standalone_call>> {};
// One query, then any number of UNION or UNION ALL queries.
struct regular_query : rule<Rule::regular_query, seq<single_query, star<union_clause>>> {};
struct union_clause : rule<Rule::union_clause, seq<ilit<"UNION">, opt<ilit<"ALL">>, single_query>> {};
// multi_part_query needs at least one WITH, so a query without WITH fails it and is read by
// single_part_query.
struct single_query : rule<Rule::single_query, sor<multi_part_query, single_part_query>> {};
// Within one part, reading clauses come before updates: CREATE (a) MATCH (b) is not a single part.
// A part may also be updates alone, or RETURN alone.
struct single_part_query : rule<Rule::single_part_query, sor<seq<plus<reading_clause>, star<updating_clause>, opt<return_clause>>,
                                                             seq<plus<updating_clause>, opt<return_clause>>,
                                                             return_clause>> {};
// Each part ends with a WITH, and the final part may be empty, so MATCH (n) WITH n matches with no
// RETURN.
struct multi_part_query : rule<Rule::multi_part_query, seq<plus<seq<star<reading_clause>, star<updating_clause>, with_clause>>,
                                                           star<reading_clause>, star<updating_clause>, opt<return_clause>>> {};
// call_subquery comes before in_query_call, so CALL { opens a subquery.
struct reading_clause : rule<Rule::reading_clause, sor<match_clause, unwind_clause, call_subquery, in_query_call>> {};
struct call_subquery : rule<Rule::call_subquery, seq<ilit<"CALL">, lit<"{">, regular_query, lit<"}">>> {};
struct match_clause : rule<Rule::match_clause, seq<opt<ilit<"OPTIONAL">>, ilit<"MATCH">, pattern, opt<where_clause>>> {};
struct unwind_clause : rule<Rule::unwind_clause, seq<ilit<"UNWIND">, expression, ilit<"AS">, variable>> {};
struct in_query_call : rule<Rule::in_query_call, seq<ilit<"CALL">, explicit_procedure_invocation, opt<seq<ilit<"YIELD">, yield_items>>>> {};
struct standalone_call : rule<Rule::standalone_call, seq<ilit<"CALL">, explicit_procedure_invocation, opt<seq<ilit<"YIELD">, yield_items>>>> {};
// The parentheses are required even when there are no arguments.
struct explicit_procedure_invocation : rule<Rule::explicit_procedure_invocation, seq<procedure_name, lit<"(">, opt<list_of<expression>>, lit<")">>> {};
// Unlike function_name, every dotted segment is an identifier, so any of them may be backticked.
struct procedure_name : rule<Rule::procedure_name, seq<identifier, star<seq<lit<".">, identifier>>>> {};
struct yield_items : rule<Rule::yield_items, list_of<yield_item>> {};
// Either field AS variable, or the variable alone.
struct yield_item : rule<Rule::yield_item, seq<opt<seq<procedure_result_field, ilit<"AS">>>, variable>> {};
struct procedure_result_field : rule<Rule::procedure_result_field, identifier> {};
struct updating_clause : rule<Rule::updating_clause, sor<create_clause, merge_clause, foreach_clause, set_clause, remove_clause, delete_clause>> {};
// The body holds only updating clauses, one or more, which include FOREACH itself, so FOREACH can
// nest while MATCH cannot appear inside.
struct foreach_clause : rule<Rule::foreach_clause, seq<ilit<"FOREACH">, lit<"(">, variable, ilit<"IN">, expression, lit<"|">,
                                                       plus<updating_clause>, lit<")">>> {};
struct create_clause : rule<Rule::create_clause, seq<ilit<"CREATE">, pattern>> {};
// One pattern_part rather than a list, followed by any number of ON MATCH and ON CREATE in any
// order.
struct merge_clause : rule<Rule::merge_clause, seq<ilit<"MERGE">, pattern_part, star<on_match_or_create>>> {};
struct on_match_or_create : rule<Rule::on_match_or_create, seq<ilit<"ON">, sor<seq<ilit<"MATCH">, set_clause>, seq<ilit<"CREATE">, set_clause>>>> {};
struct set_clause : rule<Rule::set_clause, seq<ilit<"SET">, list_of<set_item>>> {};
// The forms are n.a = e, n = e, n += e and n:A:B.
struct set_item : rule<Rule::set_item, sor<seq<property_expression, lit<"=">, expression>,
                                           seq<variable, lit<"=">, expression>,
                                           seq<variable, lit<"+=">, expression>,
                                           seq<variable, node_labels>>> {};
struct remove_clause : rule<Rule::remove_clause, seq<ilit<"REMOVE">, list_of<remove_item>>> {};
// A label removal or a property; a bare variable is not accepted.
struct remove_item : rule<Rule::remove_item, sor<seq<variable, node_labels>, property_expression>> {};
struct delete_clause : rule<Rule::delete_clause, seq<opt<ilit<"DETACH">>, ilit<"DELETE">, list_of<expression>>> {};
// Only WITH takes a WHERE; return_clause has none.
struct with_clause : rule<Rule::with_clause, seq<ilit<"WITH">, opt<ilit<"DISTINCT">>, return_body, opt<where_clause>>> {};
struct return_clause : rule<Rule::return_clause, seq<ilit<"RETURN">, opt<ilit<"DISTINCT">>, return_body>> {};
struct return_body : rule<Rule::return_body, seq<return_items, opt<order_clause>, opt<skip_clause>, opt<limit_clause>>> {};
// Either * alone or a list of items; RETURN *, x does not match.
struct return_items : rule<Rule::return_items, sor<lit<"*">, list_of<return_item>>> {};
struct return_item : rule<Rule::return_item, seq<expression, opt<seq<ilit<"AS">, variable>>>> {};
struct order_clause : rule<Rule::order_clause, seq<ilit<"ORDER">, ilit<"BY">, list_of<sort_item>>> {};
// ASCENDING comes before ASC and DESCENDING before DESC; otherwise ASC would match the start of
// ASCENDING and leave ENDING unread.
struct sort_item : rule<Rule::sort_item, seq<expression, opt<sor<ilit<"ASCENDING">, ilit<"ASC">, ilit<"DESCENDING">, ilit<"DESC">>>>> {};
struct skip_clause : rule<Rule::skip_clause, seq<ilit<"SKIP">, expression>> {};
struct limit_clause : rule<Rule::limit_clause, seq<ilit<"LIMIT">, expression>> {};
struct where_clause : rule<Rule::where_clause, seq<ilit<"WHERE">, expression>> {};
// clang-format on

}  // namespace querywarden::core_grammar
