"""Where the two dialects read a query differently, by design: one row per documented difference,
with the query, what the core dialect makes of it and what Cypher 5 makes of it, against the
schema the differential fuzz target (fuzz/dialects.cpp) uses. Everywhere else a query the core
accepts gets the same findings and corrected query in both dialects; the fuzz target checks that,
and skips the texts, or leaves out the findings, of the differences listed here.

A reading is the list of findings in order: a code alone ("E101" for a refused text), or a code
and its message where the message is the difference. test_cypher5.py has more cases of the
scope, aggregation and function rules.
"""

import json

import pytest

import _querywarden as qw

# fuzz/fuzz_schema.hpp's schema: typed and untyped properties, a label without properties, and a
# relationship type with several endpoint pairs.
SCHEMA = qw.Schema.from_json(json.dumps({
    "nodes": {"Person": {"name": "STRING", "age": "INTEGER", "email": None},
              "Movie": {"title": "STRING", "released": "DATE"}, "Genre": ["name"], "Tag": []},
    "relationships": {
        "ACTED_IN": ["Person", "Movie", {"roles": "LIST OF STRING"}],
        "DIRECTED": [["Person", "Movie", []], ["Tag", "Movie", []], ["Person", "Genre", []]],
        "KNOWS": ["Person", "Person", ["since"]], "IN_GENRE": ["Movie", "Genre", []]}}))
CORE = qw.QueryWarden(SCHEMA)
CYPHER5 = qw.QueryWarden(SCHEMA, dialect="cypher5")


def w301(value: str) -> tuple[str, str]:
    return ("W301", f"Property 'name' of :Person has type STRING but is compared with the integer "
                    f"{value}")


# id, query, core reading, Cypher 5 reading
DIFFERENCES = [
    # -- Grammar: texts the fuzz target skips. --
    # Strings: the core's have no escapes (a backslash is itself, a quote always ends the
    # string); Cypher 5 reads Neo4j's (`\'` is a quote, `\u` needs four hexadecimal digits).
    ("escaped-quote", r"RETURN 'a\'b' AS x", ["E101"], []),
    ("short-unicode-escape", r"RETURN '\u12' AS x", [], ["E101"]),
    # A keyword against a name, a number or another keyword: two words to the core, one to
    # Cypher 5 (as to Neo4j).
    ("keyword-before-name", "MATCH (n:Person) RETURNn", [], ["E101"]),
    ("keyword-before-call", "MATCH (n:Person) DELETEels(n)", ["W103"], ["E101"]),
    ("keyword-after-keyword", "MATCH (n:Person) RETURNDISTINCT n", [], ["E101"]),
    ("alias-keyword", "MATCH (n:Person) RETURN n ASx", [], ["E101"]),
    ("starts-with-as-one-word", "MATCH (n:Person) WHERE n.name STARTSWITH 'a' RETURN n",
     [], ["E101"]),
    # Several string, list or null predicates on one operand without parentheses: read in a row
    # by the core, refused by Cypher 5 (as by Neo4j).
    ("chained-in", "RETURN 1 IN [1] IN [true] AS x", [], ["E101"]),
    ("chained-null-tests", "MATCH (n:Person) WHERE n.name IS NULL IS NULL RETURN n", [], ["E101"]),
    ("starts-with-then-in", "MATCH (n:Person) WHERE n.name STARTS WITH 'a' IN [true] RETURN n",
     [], ["E101"]),
    # A predicate after a comparison: the core folds `a >= b CONTAINS c` to the left and so
    # compares the integer property with a string; Cypher 5 (as Neo4j) reads a >= (b CONTAINS c).
    ("predicate-after-comparison", "MATCH (n:Person) WHERE n.age >= 'x' CONTAINS 'a' RETURN n",
     ["W301"], []),
    # Minus signs around a list or a bracketed operand: a subtraction to the core, a pattern to
    # Cypher 5 (as to Neo4j), which then refuses it as a value.
    ("list-between-minus-signs", "MATCH (a:Person), (b:Person) RETURN (a)-[r]-(b)",
     ["W101", "E501"], ["W101", "E604"]),
    ("two-minus-signs", "MATCH (a:Person), (b:Person) RETURN (a)--(b)",
     ["W101"], ["W101", "E604"]),
    # An operator after IS [NOT] NULL: the core's null test binds to its operand alone; Neo4j's
    # takes the whole arithmetic operand, with no operator after it.
    ("operator-after-null-test", "MATCH (n:Person) RETURN n.name IS NULL / 2", [], ["E101"]),
    # A carriage return not followed by a line feed ends a line comment in Cypher 5 (as in
    # Neo4j), not in the core, for which the rest of the text is comment.
    ("lone-carriage-return", "MATCH (n:Person) // note\rRETURN n.nmae", [], ["E303"]),
    # A `$` after a name character: part of the name in Cypher 5 (as in Neo4j), a parameter (here
    # the node's properties) to the core.
    ("dollar-after-name", "MATCH (n:Revi$ew) RETURN n",
     [("E201", "Unknown node label: :Revi, did you mean :Movie?")],
     [("E201", "Unknown node label: :Revi$ew")]),
    # Numbers: Cypher 5 refuses those out of range, as Neo4j does; reads a leading 0 as octal
    # (refusing 8 and 9); takes no float without a digit after its point (`0.` is a number and
    # a property lookup), and only decimal digits as a variable-length relationship's bounds.
    ("integer-out-of-range", "RETURN 99999999999999999999 AS x", [], ["E101"]),
    ("octal-number", "MATCH (n:Person) WHERE n.name = 0702 RETURN n", [w301("702")],
     [w301("450")]),
    ("octal-with-nine", "RETURN 09 AS x", [], ["E101"]),
    ("point-without-digit", "RETURN 0. AS x", [], ["E101"]),
    ("hexadecimal-length-bound", "MATCH ()-[r*0x2]->() RETURN r", ["W201", "W202"], ["E101"]),
    # A pattern comprehension over a single node, which Neo4j's grammar refuses (it needs a
    # relationship).
    ("single-node-comprehension", "MATCH (n:Person) RETURN [(n) | n.name] AS x", [], ["E101"]),

    # -- Checks: findings the fuzz target leaves out of its comparison. --
    # Unbound variables (E501) and misplaced aggregates (E602) follow Neo4j's scope rules in
    # Cypher 5 (validator/semantic.hpp): the WHERE of a WITH sees the variables before it, an
    # aggregating or DISTINCT projection hides them from its ORDER BY and WHERE, aggregates are
    # refused in more places, property-map values and SET targets must be bound; the property
    # checks made through a variable Cypher 5 reports unbound are the core's alone.
    ("with-where-sees-earlier", "MATCH (p:Person) WITH p.age AS a WHERE p.name = 'x' RETURN a",
     ["E501"], []),
    ("distinct-hides-order-key", "MATCH (p:Person) RETURN DISTINCT p.name ORDER BY p.age",
     [], ["E501"]),
    ("aggregate-in-comprehension", "MATCH (p:Person) RETURN [x IN [p.age] | max(x)] AS m",
     [], ["E602"]),
    ("unbound-property-value", "MATCH (p:Person {name: y}) RETURN p", [], ["E501"]),
    ("unbound-set-target", "MATCH (p:Person) SET q.age = 1", [], ["E501"]),
    ("property-through-hidden-variable", "MATCH (p:Person) RETURN count(*) ORDER BY p.nmae",
     ["E303"], ["E501"]),
    # Cypher 5 knows every function Neo4j 5.26 has built in; the core only its own table.
    ("built-in-function", "MATCH (n:Person) RETURN length(n.name)", ["W103"], []),
    # Procedure calls are checked against Neo4j's and APOC core's catalogue in Cypher 5 only.
    ("unknown-procedure", "CALL test.labels()", [], ["W105"]),
    ("procedure-arity", "CALL db.labels(1)", [], ["E605"]),
    ("built-in-function-arity", "RETURN Length(1, 2)", ["W103"], ["E603"]),
    ("built-in-function-distinct", "MATCH (n:Person) RETURN length(DISTINCT n.name)",
     ["W103"], ["W104"]),
    # Relationship endpoints follow the direction rules in Cypher 5: every relationship is
    # judged, typed or not, with the labels its ends are known by from earlier; a variable-length
    # one, an end with an undeclared label and type alternatives of which one fits are not.
    ("untyped-relationship", "MATCH (m:Movie)-->(p:Person) RETURN p", [], ["E403"]),
    ("labels-known-from-earlier", "MATCH (p:Person) MATCH (p)<-[:ACTED_IN]-(m) RETURN p",
     ["W201"], ["E401", "W201"]),
    ("variable-length", "MATCH (m:Movie)-[:ACTED_IN*1..2]->(p:Person) RETURN p",
     ["E401", "E401"], []),
    ("undeclared-label-end", "MATCH (m:Movie)-[:ACTED_IN]->(p:Person:Robot) RETURN p",
     ["E401", "E401", "E201"], ["E401", "E201"]),
    ("one-alternative-fits", "MATCH (p:Person)-[:ACTED_IN|KNOWS]->(m:Movie) RETURN p",
     ["E401"], []),
    # MERGE's ON CREATE / ON MATCH actions are checked like SET, and the values of a pattern's
    # property map as expressions, in Cypher 5 only.
    ("merge-action", "MERGE (p:Person) ON MATCH SET p.agee = 1", [], ["E303"]),
    ("property-map-value", "MATCH (p:Person) MATCH (q:Person {name: p.nmae}) RETURN q",
     [], ["E303"]),
]


def shown(result, expected):
    """The result's findings written as `expected` writes them: a code where it has a code, the
    code and the message where it has both (all with messages when the counts differ)."""
    diagnostics = result.diagnostics
    if len(diagnostics) != len(expected):
        return [(d.code, d.message) for d in diagnostics]
    return [d.code if isinstance(e, str) else (d.code, d.message)
            for d, e in zip(diagnostics, expected)]


@pytest.mark.parametrize("query,in_core,in_cypher5", [d[1:] for d in DIFFERENCES],
                         ids=[d[0] for d in DIFFERENCES])
def test_dialects_differ(query, in_core, in_cypher5):
    assert shown(CORE.validate(query), in_core) == in_core
    assert shown(CYPHER5.validate(query), in_cypher5) == in_cypher5
