"""The schema-aware checker: scopes and bindings, pattern checks, property access, functions and
aggregates, query-shape and updating-clause checks, and name suggestions.

Every case is a query and the (code, message) pairs it must produce, in order; unless a case names
another schema it runs against MOVIES.
"""

import json
import re

import pytest

import _querywarden as qw

from support.corpora import corpora_dir

MOVIES = (
    {"Person": ["name", "age"], "Movie": ["title"]},
    {
        "ACTED_IN": ("Person", "Movie", ["role"]),
        "KNOWS": ("Person", "Person", ["since"]),
    },
)

W101 = ("W101", "MATCH pattern contains disconnected parts that will produce a Cartesian product; "
                "add a relationship or shared variable to connect them")
W201 = ("W201", "MATCH contains an unlabeled node with no WHERE clause; this will scan all nodes "
                "in the graph")
W202 = ("W202", "Variable-length relationship without an upper bound ([*] or [*n..]) may cause "
                "unbounded traversal")


def e501(name):
    return ("E501", f"Variable '{name}' is not bound in this scope")


def e401(rel_type, role, expected, labels):
    return ("E401", f"Relationship :{rel_type} expects {role} label :{expected}, but node has "
                    f"label(s): {labels}")


def e602(context):
    return ("E602", f"Aggregate function not allowed in {context} context; aggregates are only "
                    "valid in RETURN, WITH, or ORDER BY")


_wardens = {}


def warden_for(schema):
    key = repr(schema)
    if key not in _wardens:
        _wardens[key] = qw.QueryWarden(qw.Schema(*schema))
    return _wardens[key]


def findings(query, schema=MOVIES):
    result = warden_for(schema).validate(query)
    assert not result.syntax_errors, result.syntax_errors
    return [(d.code, d.message) for d in result.diagnostics]


# One triggering case per code, then the finer points of each check.
CASES = [
    # -- one case per code ----------------------------------------------------------------------
    ("E201", "MATCH (n:Persn) RETURN n",
     [("E201", "Unknown node label: :Persn, did you mean :Person?")]),
    ("E201-no-hint", "MATCH (n:Zebra) RETURN n", [("E201", "Unknown node label: :Zebra")]),
    ("E202", "MATCH (n:Person) SET n:Persn",
     [("E202", "Unknown node label in SET: :Persn, did you mean :Person?")]),
    ("E203", "MATCH (n:Person) REMOVE n:Persn",
     [("E203", "Unknown node label in REMOVE: :Persn, did you mean :Person?")]),
    ("E211", "MATCH (a:Person)-[:ACTED]->(m:Movie) RETURN a",
     [("E211", "Unknown relationship type: :ACTED, did you mean :ACTED_IN?")]),
    ("E301", "MATCH (n:Person {nme: 'x'}) RETURN n",
     [("E301", "Unknown property 'nme' for node label :Person, did you mean .name?")]),
    ("E302", "MATCH (a:Person)-[:ACTED_IN {rol: 'x'}]->(m:Movie) RETURN a",
     [("E302", "Unknown property 'rol' for relationship type :ACTED_IN, did you mean .role?")]),
    ("E303", "MATCH (p:Person) RETURN p.nme",
     [("E303", "Unknown property 'nme' on variable 'p' with label :Person, did you mean .name?")]),
    ("E304", "MATCH (p:Person)-[r:ACTED_IN]->(m:Movie) RETURN r.rol",
     [("E304", "Unknown property 'rol' on variable 'r' with relationship type :ACTED_IN, "
               "did you mean .role?")]),
    ("E401", "MATCH (m:Movie)-[:ACTED_IN]->(p:Person) RETURN m",
     [e401("ACTED_IN", "source", "Person", ":Movie"),
      e401("ACTED_IN", "target", "Movie", ":Person")]),
    ("E501", "MATCH (a:Person) RETURN b", [e501("b")]),
    ("E502", "RETURN 1 AS x, 2 AS x", [("E502", "Duplicate projection name 'x' in RETURN/WITH")]),
    ("E601", "RETURN sum('5')",
     [("E601", "Aggregate function sum() received a string literal; expected a numeric "
               "expression")]),
    ("E602", "MATCH (n:Person) WHERE count(n) > 1 RETURN n", [e602("MATCH WHERE")]),
    ("E603", "RETURN toUpper('a', 'b')",
     [("E603", "Function toUpper() expects 1 argument(s), got 2")]),
    ("E611", "MATCH (n:Person) RETURN n LIMIT 'ten'",
     [("E611", "LIMIT expression must be an integer, got a string literal")]),
    ("E612", "MATCH (n:Person) RETURN n LIMIT true",
     [("E612", "LIMIT expression must be an integer, got a boolean literal")]),
    ("E613", "MATCH (n:Person) RETURN n LIMIT null",
     [("E613", "LIMIT expression must be an integer, got NULL")]),
    ("E614", "MATCH (n:Person) RETURN n SKIP 1.5",
     [("E614", "SKIP expression must be an integer, got a float literal")]),
    ("W101", "MATCH (a:Person), (b:Movie) RETURN a, b", [W101]),
    ("W103", "RETURN myFunc(1)",
     [("W103", "Unknown function myFunc(); if this is a user-defined function, ignore this "
               "warning")]),
    ("W104", "RETURN toLower(DISTINCT 'A')",
     [("W104", "DISTINCT is used with non-aggregate function toLower(); DISTINCT only has meaning "
               "with aggregate functions")]),
    ("W201", "MATCH (n) RETURN n", [W201]),
    ("W202", "MATCH (a:Person)-[:KNOWS*]->(b:Person) RETURN b", [W202]),
    # -- walk order across checks ---------------------------------------------------------------
    ("order", "MATCH (n:Persn {nme: 1})-[:ACTD]->(m:Movie) WHERE n.x = 1 RETURN m.titel, zz",
     [("E201", "Unknown node label: :Persn, did you mean :Person?"),
      ("E211", "Unknown relationship type: :ACTD"),
      ("E303", "Unknown property 'titel' on variable 'm' with label :Movie, did you mean .title?"),
      e501("zz")]),
    ("order-where-before-shape", "MATCH (a), (b:Movie) WHERE zz RETURN a",
     [e501("zz"), W101]),
    # -- scopes and bindings --------------------------------------------------------------------
    ("with-narrows", "MATCH (a:Person) WITH a.name AS name RETURN a", [e501("a")]),
    ("with-star-keeps", "MATCH (a:Person) WITH * RETURN a", []),
    ("with-alias-keeps-label", "MATCH (p:Person) WITH p AS person RETURN person.nme",
     [("E303", "Unknown property 'nme' on variable 'person' with label :Person, "
               "did you mean .name?")]),
    ("with-expression-has-no-label", "MATCH (p:Person) WITH p.name AS n RETURN n.x", []),
    ("with-order-where-see-projection",
     "MATCH (p:Person) WITH p.name AS n ORDER BY n WHERE n <> '' RETURN n", []),
    # A WITH's ORDER BY, like a RETURN's, also sees the variables before the projection; its
    # WHERE and the clauses after it do not.
    ("with-order-sees-earlier", "MATCH (p:Person) WITH p.name AS n ORDER BY p.age RETURN n", []),
    ("with-order-alias-shadows", "MATCH (p:Person), (m:Movie) WITH m AS p ORDER BY p.name RETURN p",
     [W101, ("E303", "Unknown property 'name' on variable 'p' with label :Movie")]),
    ("with-where-sees-projection-only",
     "MATCH (p:Person) WITH p.name AS n ORDER BY p.age WHERE p.age > 1 RETURN p",
     [e501("p"), e501("p")]),
    ("with-after-update", "MATCH (n:Person) SET n.age = 1 WITH n RETURN n.nme",
     [("E303", "Unknown property 'nme' on variable 'n' with label :Person, did you mean .name?")]),
    ("union-branch-starts-empty", "MATCH (a:Person) RETURN a UNION MATCH (b:Person) RETURN a",
     [e501("a")]),
    ("bound-later-in-part", "MATCH (a:Person) WHERE b.name = 'x' MATCH (b:Person) RETURN a", []),
    ("labels-accumulate", "MATCH (n:Person) MATCH (n:Movie) RETURN n.title",
     [("E303", "Unknown property 'title' on variable 'n' with label :Person")]),
    ("path-rebinding-drops-labels",
     "MATCH (p:Person) MATCH p = (a:Person)-[:KNOWS]->(b:Person) RETURN p.nme", []),
    ("comprehension-scoped", "RETURN [x IN range(1, 3) | x * 2] AS xs, x", [e501("x")]),
    ("quantifier-scoped", "MATCH (n:Person) WHERE all(x IN [1] WHERE x > 0) RETURN n, x",
     [e501("x")]),
    ("reduce-scoped", "RETURN reduce(s = 0, x IN [1, 2] | s + x) AS total, s", [e501("s")]),
    ("exists-isolated",
     "MATCH (p:Person) WHERE EXISTS { (p)-[:KNOWS]->(m:Person) } RETURN m",
     [e501("m")]),
    ("exists-pattern-sees-outer", "MATCH (p:Person) WHERE EXISTS { (p)-[:KNOWS]->(:Person) } "
     "RETURN p", []),
    ("count-subquery-isolated",
     "MATCH (a:Person) RETURN COUNT { MATCH (a:Person)-[:KNOWS]->(b:Person) RETURN b } AS c, b",
     [e501("b")]),
    ("pattern-comprehension", "MATCH (a:Person) RETURN [(a)-[:KNOWS]->(f:Person) | f.nme] AS fs, f",
     [("E303", "Unknown property 'nme' on variable 'f' with label :Person, did you mean .name?"),
      e501("f")]),
    ("procedure-yield", "CALL db.labels() YIELD label RETURN label", []),
    ("procedure-alone", "CALL db.whatever(1, zz)", []),
    ("unwind-binds", "UNWIND [1, 2] AS x RETURN x", []),
    # ORDER BY of a RETURN sees each projected name as its item projects it.
    ("order-by-alias", "MATCH (p:Person) RETURN p.name AS name ORDER BY name", []),
    ("order-by-unprojected-still-visible", "MATCH (p:Person) RETURN p.name AS n ORDER BY p.age",
     []),
    ("order-by-alias-shadows", "MATCH (p:Person), (m:Movie) RETURN m AS p ORDER BY p.title",
     [W101]),
    ("order-by-alias-shadows-wrong-key",
     "MATCH (p:Person), (m:Movie) RETURN m AS p ORDER BY p.name",
     [W101, ("E303", "Unknown property 'name' on variable 'p' with label :Movie")]),
    ("order-by-swapped-aliases",
     "MATCH (p:Person), (m:Movie) RETURN m AS p, p AS m ORDER BY p.title, m.name", [W101]),
    ("order-by-expression-alias-has-no-label",
     "MATCH (p:Person) RETURN p.name AS p ORDER BY p.anything", []),
    # CALL { ... } exports what its RETURN projects, and nothing else.
    ("call-exports-alias", "CALL { MATCH (p:Person) RETURN p.name AS n } RETURN n", []),
    ("call-hides-inner", "CALL { MATCH (p:Person) RETURN p.name AS n } RETURN p", [e501("p")]),
    ("call-exports-labels",
     "MATCH (p:Person) CALL { WITH p MATCH (p)-[:ACTED_IN]->(m:Movie) RETURN m } "
     "RETURN p.name, m.titel",
     [("E303", "Unknown property 'titel' on variable 'm' with label :Movie, "
               "did you mean .title?")]),
    ("call-union-branches-see-outer",
     "MATCH (p:Person) CALL { WITH p RETURN p.name AS n UNION WITH p RETURN p.age AS n } "
     "RETURN p, n", []),
    ("foreach-scoped", "MATCH (n:Person) FOREACH (x IN [1, 2] | SET n.age = x) RETURN x",
     [e501("x")]),
    ("foreach-body-binds-nothing",
     "FOREACH (x IN [1] | CREATE (m:Movie)) RETURN m", [e501("m")]),
    # -- patterns -------------------------------------------------------------------------------
    ("unknown-label-skips-its-properties", "MATCH (n:Persn {nme: 'x'}) RETURN n",
     [("E201", "Unknown node label: :Persn, did you mean :Person?")]),
    ("unlabeled-node-properties", "MATCH (n {nme: 'x'}) RETURN n", [W201]),
    ("parameter-properties", "MATCH (n:Person $props) RETURN n", []),
    ("property-per-known-label", "MATCH (n:Person:Movie {title: 'x'}) RETURN n",
     [("E301", "Unknown property 'title' for node label :Person")]),
    ("incoming-direction", "MATCH (m:Movie)<-[:ACTED_IN]-(p:Person) RETURN m", []),
    ("undirected", "MATCH (m:Movie)-[:ACTED_IN]-(p:Person) RETURN m", []),
    ("unknown-endpoint-label", "MATCH (a:Alien)-[:ACTED_IN]->(m:Movie) RETURN a",
     [("E201", "Unknown node label: :Alien")]),
    ("one-matching-label-suffices", "MATCH (a:Movie:Person)-[:ACTED_IN]->(m:Movie) RETURN a", []),
    ("untyped-relationship", "MATCH (a:Person)-[r {since: 1}]->(b:Person) RETURN a", []),
    ("multi-type-each-checked", "MATCH (a:Person)-[:ACTED_IN|ACTD|KNOWS]->(m:Movie) RETURN a",
     [("E211", "Unknown relationship type: :ACTD"),
      e401("KNOWS", "target", "Person", ":Movie")]),
    ("rel-property-then-endpoints", "MATCH (m:Movie)-[:ACTED_IN {rol: 1}]->(p:Person) RETURN m",
     [("E302", "Unknown property 'rol' for relationship type :ACTED_IN, did you mean .role?"),
      e401("ACTED_IN", "source", "Person", ":Movie"),
      e401("ACTED_IN", "target", "Movie", ":Person")]),
    ("endpoint-lists-all-labels", "MATCH (a:Movie:Zebra)-[:ACTED_IN]->(m:Movie) RETURN a",
     [("E201", "Unknown node label: :Zebra"),
      ("E401", "Relationship :ACTED_IN expects source label :Person, but node has label(s): "
               ":Movie, :Zebra")]),
    ("shortest-path-checked", "MATCH (a:Person) RETURN shortestPath((a)-[:KNOWZ*]-(:Person)) AS p",
     [("E211", "Unknown relationship type: :KNOWZ, did you mean :KNOWS?")]),
    ("create-checked", "CREATE (n:Persn {name: 'x'})",
     [("E201", "Unknown node label: :Persn, did you mean :Person?")]),
    ("merge-actions-not-checked", "MERGE (n:Person {nme: 'x'}) ON CREATE SET n.foo = count(n)",
     [("E301", "Unknown property 'nme' for node label :Person, did you mean .name?")]),
    # -- property access ------------------------------------------------------------------------
    ("no-label-no-check", "MATCH (p) WHERE p.anything = 1 RETURN p", []),
    ("unbound-no-property-check", "RETURN q.name", [e501("q")]),
    ("case-differs", "MATCH (p:Person) RETURN p.Name",
     [("E303", "Unknown property 'Name' on variable 'p' with label :Person, did you mean .name?")]),
    ("set-property", "MATCH (p:Person) SET p.salary = 1",
     [("E303", "Unknown property 'salary' on variable 'p' with label :Person")]),
    ("remove-property", "MATCH (p:Person) REMOVE p.nme",
     [("E303", "Unknown property 'nme' on variable 'p' with label :Person, did you mean .name?")]),
    ("only-first-key-of-chain", "MATCH (p:Person) RETURN p.name.first", []),
    # -- functions and aggregates ---------------------------------------------------------------
    ("case-insensitive-function", "MATCH (n:Person) RETURN COUNT(n)", []),
    ("arity-range", "RETURN substring('abc')",
     [("E603", "Function substring() expects 2-3 argument(s), got 1")]),
    ("arity-at-least", "RETURN coalesce()",
     [("E603", "Function coalesce() expects at least 1 argument(s), got 0")]),
    ("arity-zero", "RETURN rand(1)", [("E603", "Function rand() expects 0 argument(s), got 1")]),
    ("unknown-function-arguments-checked", "RETURN myFunc(1, zz)",
     [("W103", "Unknown function myFunc(); if this is a user-defined function, ignore this "
               "warning"), e501("zz")]),
    ("namespaced-function", "RETURN apoc.coll.sum([1])",
     [("W103", "Unknown function apoc.coll.sum(); if this is a user-defined function, ignore "
               "this warning")]),
    ("distinct-aggregate", "MATCH (n:Person) RETURN count(DISTINCT n)", []),
    ("string-to-max", "RETURN max('a')", []),
    ("string-not-direct", "RETURN sum(toInteger('5'))", []),
    ("two-string-args-name-as-written", "RETURN percentileCont('a', 'b')",
     [("E601", "Aggregate function percentileCont() received a string literal; expected a "
               "numeric expression")] * 2),
    ("arity-then-distinct-then-string", "RETURN toUpper(DISTINCT 'a', 'b')",
     [("E603", "Function toUpper() expects 1 argument(s), got 2"),
      ("W104", "DISTINCT is used with non-aggregate function toUpper(); DISTINCT only has "
               "meaning with aggregate functions")]),
    ("aggregate-in-comprehension-not-seen",
     "MATCH (n:Person) WHERE size([x IN collect(n) | x]) > 1 RETURN n", []),
    ("aggregate-in-set", "MATCH (n:Person) SET n.age = count(n)", [e602("SET")]),
    ("count-star-in-set-map", "MATCH (n:Person) SET n += {age: count(*)}", [e602("SET")]),
    ("aggregate-in-delete", "MATCH (n:Person) DELETE head(collect(n))", [e602("DELETE")]),
    ("aggregate-in-case", "MATCH (n:Person) WHERE CASE WHEN true THEN max(n.age) END > 1 RETURN n",
     [e602("MATCH WHERE")]),
    ("aggregate-allowed-in-with-where",
     "MATCH (n:Person) WITH n, count(*) AS c WHERE count(*) > 1 RETURN n ORDER BY count(*)", []),
    # -- query shape ----------------------------------------------------------------------------
    ("cartesian-once", "MATCH (a:Person), (b:Movie), (a:Person)-[:ACTED_IN]->(b:Movie) RETURN a",
     [W101]),
    ("cartesian-connected",
     "MATCH (a:Person)-[:KNOWS]->(b:Person), (b:Person)-[:KNOWS]->(c:Person) "
     "RETURN c", []),
    ("cartesian-earlier-clause-does-not-connect",
     "MATCH (a:Person) MATCH (a)-[:KNOWS]->(b:Person), (c:Person) RETURN c", [W101]),
    ("full-scan-with-where", "MATCH (n) WHERE n.age > 3 RETURN n", []),
    ("full-scan-later-node", "MATCH (a:Person)-[:KNOWS]->(b) RETURN b", [W201]),
    # A node whose variable is bound before, or labelled elsewhere in the pattern, is not scanned.
    ("full-scan-bound-in-the-pattern",
     "MATCH (p:Person)-[:KNOWS]->(f:Person)<-[:KNOWS]-(p) RETURN f", []),
    ("full-scan-bound-by-an-earlier-clause", "MATCH (p:Person) MATCH (p)-[:KNOWS]->(f) RETURN f",
     [W201]),
    ("full-scan-labelled-later-in-the-pattern", "MATCH (p)-[:KNOWS]->(f:Person), (p:Person) RETURN f",
     []),
    ("full-scan-bound-through-with", "UNWIND [1] AS x MATCH (p:Person) WITH p MATCH (p)--(q:Person) "
     "RETURN q", []),
    ("full-scan-counted-once", "MATCH (n)-[:KNOWS]->(n) RETURN n", [W201]),
    ("unbounded-min-only", "MATCH (a:Person)-[:KNOWS*2..]->(b:Person) RETURN b", [W202]),
    ("bounded-range", "MATCH (a:Person)-[:KNOWS*1..3]->(b:Person) RETURN b", []),
    ("bounded-exact", "MATCH (a:Person)-[:KNOWS*3]->(b:Person) RETURN b", []),
    ("duplicate-variable", "MATCH (n:Person) RETURN n, n",
     [("E502", "Duplicate projection name 'n' in RETURN/WITH")]),
    ("same-expression-no-name", "MATCH (n:Person) RETURN n.name, n.name", []),
    ("duplicate-in-with", "MATCH (n:Person) WITH n, n.name AS n RETURN n",
     [("E502", "Duplicate projection name 'n' in RETURN/WITH")]),
    ("pagination-parameter", "MATCH (n:Person) RETURN n SKIP $s LIMIT $n", []),
    ("pagination-in-with", "MATCH (n:Person) WITH n SKIP 1.5 LIMIT zz RETURN n",
     [("E614", "SKIP expression must be an integer, got a float literal"), e501("zz")]),
]


@pytest.mark.parametrize("query, expected", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_findings(query, expected):
    assert findings(query) == expected


@pytest.mark.parametrize("dialect", ["core", "cypher5"])
@pytest.mark.parametrize("query, bound, spans", [
    ("MATCH (p:Person) MATCH (p)-[:KNOWS]->(f) RETURN f", {}, [(37, 40)]),
    ("MATCH (p)-[:KNOWS]->(f) RETURN f", {"p": ["Person"]}, [(20, 23)]),
    ("MATCH (p)-[:KNOWS]->(f:Person) RETURN f", {"p": []}, None),
], ids=["earlier-clause", "bound-option", "bound-option-without-labels"])
def test_full_scan_spans_leave_out_bound_nodes(dialect, query, bound, spans):
    warden = qw.QueryWarden(qw.Schema(*MOVIES), dialect=dialect, bound=bound)
    found = [d.spans for d in warden.validate(query).diagnostics if d.code == "W201"]
    assert found == ([] if spans is None else [tuple(spans)])


SUGGESTION_CASES = [
    ("label", "MATCH (n:Persn) RETURN n", (":Persn", ":Person", "Replace :Persn with :Person")),
    ("rel-type", "MATCH (a:Person)-[:KNOWZ]->(b:Person) RETURN a",
     (":KNOWZ", ":KNOWS", "Replace :KNOWZ with :KNOWS")),
    ("property", "MATCH (n:Person {nme: 'x'}) RETURN n",
     ("nme", "name", "Replace property 'nme' with 'name'")),
    ("property-case", "MATCH (p:Person) RETURN p.Name",
     ("Name", "name", "Replace property 'Name' with 'name'")),
    ("set-label", "MATCH (n:Person) SET n:person", (":person", ":Person",
                                                     "Replace :person with :Person")),
    ("no-match", "MATCH (n:Zebra) RETURN n", None),
]


@pytest.mark.parametrize("query, expected", [c[1:] for c in SUGGESTION_CASES],
                         ids=[c[0] for c in SUGGESTION_CASES])
def test_suggestion(query, expected):
    (d,) = warden_for(MOVIES).validate(query).diagnostics
    got = (d.suggestion_original, d.suggestion_replacement, d.suggestion_description)
    assert got == (expected or (None, None, None))


# Suggestion choice: closest by bytes after lower-casing, ties to the byte-wise first, distance 3 at
# most, an equal-up-to-case name always wins.
PICK_CASES = [
    ("tie-first-by-bytes", ["Car", "Bat"], "Cat", ":Bat"),
    ("case-match-wins-later", ["Mavie", "Movie"], "movie", ":Movie"),
    ("closer-wins", ["Persons", "Person"], "Persn", ":Person"),
    ("too-long", ["Organization"], "Org", None),
    ("upper-before-lower", ["person", "Person"], "PERSON", ":Person"),
    ("non-ascii-bytes", ["Cafe"], "Café", ":Cafe"),
    # A capital sigma ending a word lower-cases to the final form, one byte away from the medial
    # form written here, so the earlier candidate at distance 1 is kept.
    ("final-sigma", ["ΟΔΟΡ", "ΟΔΟΣ"], "οδοσ", ":ΟΔΟΡ"),
    ("medial-sigma", ["ΟΔΟΡΑ", "ΟΔΟΣΑ"], "οδοσα", ":ΟΔΟΣΑ"),
]


@pytest.mark.parametrize("labels, written, hint", [c[1:] for c in PICK_CASES],
                         ids=[c[0] for c in PICK_CASES])
def test_suggestion_pick(labels, written, hint):
    schema = ({label: [] for label in labels}, {})
    message = f"Unknown node label: :{written}" + (f", did you mean {hint}?" if hint else "")
    assert findings(f"MATCH (n:`{written}`) RETURN n", schema) == [("E201", message)]


def test_suggestion_among_many_labels():
    labels = {f"Label{i:06d}": ["p"] for i in range(100_000)}
    labels["Customer"] = ["name"]
    schema = (labels, {})
    assert findings("MATCH (c:Custmer) RETURN c", schema) == [
        ("E201", "Unknown node label: :Custmer, did you mean :Customer?")]
    assert findings("MATCH (c:Label000123) RETURN c.p", schema) == []


def test_relationship_types_suggested_from_types_only():
    schema = ({"KNOWS": []}, {"KNOWN": ("KNOWS", "KNOWS", [])})
    assert findings("MATCH (a:KNOWS)-[:KNOWZ]->(b:KNOWS) RETURN a", schema) == [
        ("E211", "Unknown relationship type: :KNOWZ, did you mean :KNOWN?")]


def test_name_both_label_and_type_is_read_as_label():
    schema = ({"T": ["a"]}, {"T": ("T", "T", ["b"])})
    assert findings("MATCH (x:T)-[r:T]->(y:T) RETURN r.b, x.b", schema) == [
        ("E303", "Unknown property 'b' on variable 'r' with label :T, did you mean .a?"),
        ("E303", "Unknown property 'b' on variable 'x' with label :T, did you mean .a?"),
    ]


# -- several endpoint pairs per type ------------------------------------------------------------

CAST = (
    {"Person": {"name": "STRING", "born": "INTEGER"}, "Author": {"born": "INTEGER"},
     "Writer": {"born": "STRING"}, "Actor": ["name"], "Genre": [], "Thing": {"x": "WHATEVER"},
     "Movie": {"title": "STRING", "released": "DATE"}},
    {"ACTED_IN": [("Person", "Movie", {"roles": "LIST OF STRING"}), ("Actor", "Movie", [])],
     "LIKES": [("Person", "Movie", []), ("Actor", "Genre", [])],
     "RATED": [("Person", "Movie", []), ("Actor", "Movie", []), ("Genre", "Movie", [])],
     "IN_GENRE": ("Movie", "Genre", []),
     "KNOWS": ("Person", "Person", {"since": "INTEGER"})},
)


def e402(rel_type, allowed, has):
    return ("E402", f"Relationship :{rel_type} connects {allowed}, but the pattern has {has}")


ACTED_IN = "(:Person)->(:Movie) or (:Actor)->(:Movie)"

PAIR_CASES = [
    ("fits-first", "MATCH (p:Person)-[:ACTED_IN]->(m:Movie) RETURN p", []),
    ("fits-second", "MATCH (a:Actor)-[:ACTED_IN]->(m:Movie) RETURN a", []),
    ("fits-written-incoming", "MATCH (m:Movie)<-[:ACTED_IN]-(a:Actor) RETURN a", []),
    ("reversed", "MATCH (m:Movie)-[:ACTED_IN]->(a:Actor) RETURN a",
     [e402("ACTED_IN", ACTED_IN, "(:Movie)->(:Actor)")]),
    ("reversed-incoming", "MATCH (a:Actor)<-[:ACTED_IN]-(m:Movie) RETURN a",
     [e402("ACTED_IN", ACTED_IN, "(:Movie)->(:Actor)")]),
    ("fits-neither", "MATCH (g:Genre)-[:ACTED_IN]->(m:Movie) RETURN g",
     [e402("ACTED_IN", ACTED_IN, "(:Genre)->(:Movie)")]),
    ("ends-from-different-pairs", "MATCH (p:Person)-[:LIKES]->(g:Genre) RETURN p",
     [e402("LIKES", "(:Person)->(:Movie) or (:Actor)->(:Genre)", "(:Person)->(:Genre)")]),
    ("three-pairs", "MATCH (m:Movie)-[:RATED]->(p:Person) RETURN p",
     [e402("RATED", "(:Person)->(:Movie), (:Actor)->(:Movie) or (:Genre)->(:Movie)",
           "(:Movie)->(:Person)")]),
    ("unlabeled-end-fits", "MATCH (x)-[:ACTED_IN]->(m:Movie) RETURN m", [W201]),
    ("unlabeled-end-shown", "MATCH (m:Movie)-[:ACTED_IN]->(x) RETURN m",
     [e402("ACTED_IN", ACTED_IN, "(:Movie)->()"), W201]),
    ("undeclared-label-fits", "MATCH (a:Alien)-[:ACTED_IN]->(m:Movie) RETURN a",
     [("E201", "Unknown node label: :Alien")]),
    ("one-of-several-labels-fits", "MATCH (a:Genre:Actor)-[:ACTED_IN]->(m:Movie) RETURN a", []),
    ("several-labels-shown", "MATCH (a:Genre:Movie)-[:ACTED_IN]->(m:Movie) RETURN a",
     [e402("ACTED_IN", ACTED_IN, "(:Genre:Movie)->(:Movie)")]),
    ("undirected", "MATCH (m:Movie)-[:ACTED_IN]-(a:Actor) RETURN a", []),
    ("each-alternative", "MATCH (m:Movie)-[:ACTED_IN|IN_GENRE]->(g:Genre) RETURN m",
     [e402("ACTED_IN", ACTED_IN, "(:Movie)->(:Genre)")]),
    ("single-pair-type-unchanged", "MATCH (g:Genre)-[:IN_GENRE]->(m:Movie) RETURN g",
     [e401("IN_GENRE", "source", "Movie", ":Genre"),
      e401("IN_GENRE", "target", "Genre", ":Movie")]),
    ("in-create", "MATCH (m:Movie), (a:Actor) CREATE (m)-[:ACTED_IN]->(a)", [W101]),
    ("in-create-labelled", "CREATE (m:Movie)-[:ACTED_IN]->(a:Actor)",
     [e402("ACTED_IN", ACTED_IN, "(:Movie)->(:Actor)")]),
]


@pytest.mark.parametrize("query, expected", [c[1:] for c in PAIR_CASES],
                         ids=[c[0] for c in PAIR_CASES])
def test_endpoint_pairs(query, expected):
    assert findings(query, CAST) == expected


# -- literals against property types ------------------------------------------------------------

def w301(key, owner, type_, literal, verb="compared with", hint=""):
    return ("W301", f"Property '{key}' of :{owner} has type {type_} but is {verb} {literal}{hint}")


BORN = w301("born", "Person", "INTEGER", "the string '1970'")

TYPE_CASES = [
    ("string-vs-integer", "MATCH (p:Person) WHERE p.born = '1970' RETURN p", [BORN]),
    ("literal-first", "MATCH (p:Person) WHERE 1970 = p.name RETURN p",
     [w301("name", "Person", "STRING", "the integer 1970")]),
    ("not-equal", "MATCH (p:Person) WHERE p.born <> '1970' RETURN p", [BORN]),
    ("less", "MATCH (p:Person) WHERE p.born < '1970' RETURN p", [BORN]),
    ("less-equal", "MATCH (p:Person) WHERE p.born <= '1970' RETURN p", [BORN]),
    ("greater", "MATCH (p:Person) WHERE p.born > '1970' RETURN p", [BORN]),
    ("greater-equal", "MATCH (p:Person) WHERE p.born >= '1970' RETURN p", [BORN]),
    ("in-list", "MATCH (p:Person) WHERE p.born IN [1969, '1970', null, $x] RETURN p", [BORN]),
    ("float-vs-integer-fits", "MATCH (p:Person) WHERE p.born > 1969.5 RETURN p", []),
    ("negative", "MATCH (p:Person) WHERE p.name = -1 RETURN p",
     [w301("name", "Person", "STRING", "the integer -1")]),
    ("float", "MATCH (p:Person) WHERE p.name = 1.5 RETURN p",
     [w301("name", "Person", "STRING", "the float 1.5")]),
    ("float-whole", "MATCH (p:Person) WHERE p.name = 2.0 RETURN p",
     [w301("name", "Person", "STRING", "the float 2.0")]),
    ("boolean", "MATCH (p:Person) WHERE p.name = true RETURN p",
     [w301("name", "Person", "STRING", "the boolean true")]),
    ("date-vs-string-hint", "MATCH (m:Movie) WHERE m.released >= '2000-01-01' RETURN m",
     [w301("released", "Movie", "DATE", "the string '2000-01-01'",
           hint="; write date('2000-01-01')")]),
    ("date-vs-integer", "MATCH (m:Movie) WHERE m.released > 2000 RETURN m",
     [w301("released", "Movie", "DATE", "the integer 2000")]),
    ("date-vs-function", "MATCH (m:Movie) WHERE m.released > date('2000-01-01') RETURN m", []),
    ("quote-in-string", 'MATCH (m:Movie) WHERE m.released = "it\'s" RETURN m',
     [w301("released", "Movie", "DATE", 'the string "it\'s"', hint='; write date("it\'s")')]),
    ("list-vs-scalar", "MATCH (:Person)-[r:ACTED_IN]->(:Movie) WHERE r.roles = 'Neo' RETURN r",
     [w301("roles", "ACTED_IN", "LIST OF STRING", "the string 'Neo'")]),
    ("untyped-never", "MATCH (a:Actor) WHERE a.name = 5 RETURN a", []),
    ("unknown-type-never", "MATCH (t:Thing) WHERE t.x = 5 RETURN t", []),
    ("null-and-parameter", "MATCH (p:Person) WHERE p.born = null OR p.born = $b RETURN p", []),
    ("no-known-label", "MATCH (x) WHERE x.born = 'a' RETURN x", []),
    ("labels-disagree", "MATCH (p:Person:Writer) WHERE p.born = 1 RETURN p", []),
    ("labels-agree", "MATCH (p:Person:Author) WHERE p.born = '1970' RETURN p", [BORN]),
    ("typed-and-untyped-label", "MATCH (p:Person:Actor) WHERE p.name = 1 RETURN p", []),
    ("label-without-key", "MATCH (p:Person:Genre) WHERE p.born = '1970' RETURN p",
     [("E303", "Unknown property 'born' on variable 'p' with label :Genre"), BORN]),
    ("through-with", "MATCH (p:Person) WITH p AS q WHERE q.born = '1970' RETURN q", [BORN]),
    ("set-property", "MATCH (p:Person) SET p.born = '1970'",
     [w301("born", "Person", "INTEGER", "the string '1970'", "assigned")]),
    ("set-merge-map", "MATCH (p:Person) SET p += {born: '1970', name: 'Ann'}",
     [w301("born", "Person", "INTEGER", "the string '1970'", "assigned")]),
    ("set-replace-map", "MATCH (p:Person) SET p = {name: 1}",
     [w301("name", "Person", "STRING", "the integer 1", "assigned")]),
    ("match-map", "MATCH (p:Person {born: '1970'}) RETURN p", [BORN]),
    ("merge-map", "MERGE (p:Person {born: '1970'})", [BORN]),
    ("create-map", "CREATE (p:Person {born: '1970'})",
     [w301("born", "Person", "INTEGER", "the string '1970'", "assigned")]),
    ("relationship-map", "MATCH (a:Person)-[:KNOWS {since: 'x'}]->(b:Person) RETURN a",
     [w301("since", "KNOWS", "INTEGER", "the string 'x'")]),
    ("relationship-variable", "MATCH (a:Person)-[k:KNOWS]->(b:Person) WHERE k.since = 'x' RETURN a",
     [w301("since", "KNOWS", "INTEGER", "the string 'x'")]),
]


@pytest.mark.parametrize("query, expected", [c[1:] for c in TYPE_CASES],
                         ids=[c[0] for c in TYPE_CASES])
def test_literal_against_property_type(query, expected):
    assert findings(query, CAST) == expected


@pytest.mark.parametrize(
    "query, code, spans, valid",
    [
        ("MATCH (m:Movie)-[:ACTED_IN]->(a:Actor) RETURN a", "E402", ["Movie", "ACTED_IN", "Actor"],
         False),
        ("MATCH (p:Person) WHERE 1970 = p.name RETURN p", "W301", ["1970", "name"], True),
        ("MATCH (p:Person {name: -5}) RETURN p", "W301", ["name", "-5"], True),
    ],
    ids=["E402", "W301-literal-first", "W301-pattern"],
)
def test_spans_and_validity_of_pair_and_type_findings(query, code, spans, valid):
    result = warden_for(CAST).validate(query)
    (d,) = [d for d in result.diagnostics if d.code == code]
    assert [query[start:end] for start, end in d.spans] == spans
    assert d.suggestion_original is None
    assert result.is_valid is valid
    assert result.fixed_query is None
    assert d.code_name == ("NoEndpointPairFits" if code == "E402" else "PropertyTypeMismatch")


# -- real queries ---------------------------------------------------------------------------------

CORPORA = corpora_dir()  # the shared query corpora (support/corpora.py)
SUGGESTING_CODES = {"E201", "E202", "E203", "E211", "E301", "E302", "E303", "E304"}
UNKNOWN_NAME = re.compile(
    r"^Unknown (?:node label|relationship type): :(.*?)(?:, did you mean :.*\?)?$")


def text2cypher():
    path = CORPORA / "text2cypher_sample.json"
    if not path.exists():
        pytest.skip("corpus not available")
    data = json.loads(path.read_text())
    wardens = {
        name: qw.QueryWarden(qw.Schema(entry["schema"]["nodes"], {
            rel: tuple(value) for rel, value in entry["schema"]["relationships"].items()}))
        for name, entry in data["schemas"].items()
    }
    return data["rows"], wardens


def test_corpus_unknown_names_are_reported():
    # The dataset marks the label or type each wrong query used that its graph lacks; every such
    # query that parses must report that name as unknown.
    rows, wardens = text2cypher()
    checked = 0
    for row in rows:
        name = row["false_schema"]
        if not name or "." in name or "," in name:
            continue
        result = wardens[row["database"]].validate(row["cypher"])
        if result.syntax_errors:
            continue
        reported = {m.group(1) for m in map(UNKNOWN_NAME.match, result.errors) if m}
        assert name in reported, (row["cypher"], result.errors)
        checked += 1
    assert checked > 50


def test_corpus_diagnostics_are_well_formed():
    rows, wardens = text2cypher()
    queries = [(wardens[row["database"]], row["cypher"]) for row in rows]
    tck = CORPORA / "opencypher_tck_queries.json"
    empty = qw.QueryWarden(qw.Schema({}, {}))
    queries += [(empty, row["query"]) for row in json.loads(tck.read_text())]
    for warden, query in queries:
        for d in warden.validate(query).diagnostics:
            assert d.severity == ("error" if d.code[0] == "E" else "warning")
            if d.suggestion_original is not None:
                assert d.code in SUGGESTING_CODES
                prefix = "." if d.code.startswith("E3") else ""
                assert d.message.endswith(f", did you mean {prefix}{d.suggestion_replacement}?")
