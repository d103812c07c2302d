"""The Cypher 5 dialect through the Python surface: the checks on its constructs (findings and the
corrected query), what it accepts and where it rejects, the `dialect` argument, and that the
core dialect stays the extension's default (the package's default is Cypher 5; see
test_package.py)."""

import pickle

import pytest

from _querywarden import QueryWarden, parse_query
from querywarden import example_schema


@pytest.fixture(scope="module")
def warden() -> QueryWarden:
    return QueryWarden(example_schema(), dialect="cypher5")


@pytest.fixture(scope="module")
def core() -> QueryWarden:
    return QueryWarden(example_schema())


def findings(result) -> list[tuple[str, str]]:
    return [(d.code, d.message) for d in result.diagnostics]


E501 = "Variable '{}' is not bound in this scope"
W201 = ("W201", "MATCH contains an unlabeled node with no WHERE clause; this will scan all nodes "
        "in the graph")
W103 = "Unknown function {}(); if this is a user-defined function, ignore this warning"
W202 = ("W202", "Variable-length relationship without an upper bound ([*] or [*n..]) may cause "
        "unbounded traversal")


def e604(pattern: str, paths: bool = False) -> tuple[str, str]:
    tail = ", or a pattern comprehension for its paths" if paths else ""
    return ("E604", f"Pattern {pattern} is used as a value, but Cypher 5 allows a pattern only as "
            f"a predicate; write COUNT {{ {pattern} }} for the number of its matches{tail}")


# ---- checks on the constructs only Cypher 5 can write -------------------------------------------

# id, query (against the example schema), findings in order, corrected query
CHECK_CASES = [
    # Every label of a label expression or label predicate is checked (E201, with its suggestion).
    ("label-alternative", "MATCH (n:Persn|Movie) RETURN n",
     [("E201", "Unknown node label: :Persn, did you mean :Person?")],
     "MATCH (n:Person|Movie) RETURN n"),
    ("label-negation", "MATCH (n:!Persn) RETURN n",
     [("E201", "Unknown node label: :Persn, did you mean :Person?")],
     "MATCH (n:!Person) RETURN n"),
    ("label-is", "MATCH (n IS Persn) RETURN n",
     [("E201", "Unknown node label: :Persn, did you mean :Person?")],
     "MATCH (n IS Person) RETURN n"),
    ("label-predicate-conjunction", "MATCH (n) WHERE n:Person&Moive RETURN n",
     [("E201", "Unknown node label: :Moive, did you mean :Movie?")],
     "MATCH (n) WHERE n:Person&Movie RETURN n"),
    ("label-predicate-is", "MATCH (n) WHERE n IS Persn RETURN n",
     [("E201", "Unknown node label: :Persn, did you mean :Person?")],
     "MATCH (n) WHERE n IS Person RETURN n"),
    # A label predicate on a relationship variable names a type.
    ("type-predicate", "MATCH ()-[r]->() WHERE r:ACTD_IN RETURN r",
     [("E211", "Unknown relationship type: :ACTD_IN, did you mean :ACTED_IN?")],
     "MATCH ()-[r]->() WHERE r:ACTED_IN RETURN r"),
    # Every key of a map projection is checked against the variable's labels or type (E303/E304).
    ("projection-key", "MATCH (p:Person) RETURN p {.nmae, .born}",
     [("E303", "Unknown property 'nmae' on variable 'p' with label :Person, did you mean .name?")],
     "MATCH (p:Person) RETURN p {.name, .born}"),
    ("projection-nested",
     "MATCH (p:Person)-[:ACTED_IN]->(m:Movie) RETURN p {.name, movie: m {.titel}}",
     [("E303", "Unknown property 'titel' on variable 'm' with label :Movie, did you mean .title?")],
     "MATCH (p:Person)-[:ACTED_IN]->(m:Movie) RETURN p {.name, movie: m {.title}}"),
    ("projection-relationship",
     "MATCH (:Person)-[r:REVIEWED]->(:Movie) RETURN r {.ratng, .summary}",
     [("E304", "Unknown property 'ratng' on variable 'r' with relationship type :REVIEWED, "
               "did you mean .rating?")],
     "MATCH (:Person)-[r:REVIEWED]->(:Movie) RETURN r {.rating, .summary}"),
    # Findings of a projection come in text order, its keys among its other items.
    ("projection-text-order", "MATCH (p:Person) RETURN p {.nmae, x: p.brn, .bron}",
     [("E303", "Unknown property 'nmae' on variable 'p' with label :Person, did you mean .name?"),
      ("E303", "Unknown property 'brn' on variable 'p' with label :Person, did you mean .born?"),
      ("E303", "Unknown property 'bron' on variable 'p' with label :Person, did you mean .born?")],
     "MATCH (p:Person) RETURN p {.name, x: p.born, .born}"),
    # A projected expression named again after DISTINCT has its names checked there too.
    ("distinct-where-names",
     "MATCH (p:Person) WITH DISTINCT p.nmae AS name WHERE p.nmae = 'B' RETURN name",
     [("E303", "Unknown property 'nmae' on variable 'p' with label :Person, did you mean .name?")]
     * 2,
     "MATCH (p:Person) WITH DISTINCT p.name AS name WHERE p.name = 'B' RETURN name"),
    ("projection-unbound-variable", "MATCH (p:Person) RETURN p {.name, m}",
     [("E501", E501.format("m"))], None),
    # Pattern subqueries are scoped like EXISTS: what they bind stays inside; their names are
    # checked.
    ("count-pattern-scope",
     "MATCH (p:Person) WHERE COUNT { (p)-[:ACTED_IN]->(m:Movie) } > 1 RETURN m",
     [("E501", E501.format("m"))], None),
    ("exists-pattern-names", "MATCH (p:Person) WHERE EXISTS { (p)-[:ACTD_IN]->(:Movi) } RETURN p",
     [("E211", "Unknown relationship type: :ACTD_IN, did you mean :ACTED_IN?"),
      ("E201", "Unknown node label: :Movi, did you mean :Movie?")],
     "MATCH (p:Person) WHERE EXISTS { (p)-[:ACTED_IN]->(:Movie) } RETURN p"),
    ("count-pattern-where",
     "MATCH (p:Person) RETURN COUNT { (p)-[:ACTED_IN]->(m:Movie) WHERE m.titel = 'x' } AS c",
     [("E303", "Unknown property 'titel' on variable 'm' with label :Movie, did you mean .title?")],
     "MATCH (p:Person) RETURN COUNT { (p)-[:ACTED_IN]->(m:Movie) WHERE m.title = 'x' } AS c"),
    ("collect-subquery",
     "MATCH (p:Person) RETURN COLLECT { MATCH (p)-[:ACTED_IN]->(m:Movie) RETURN m.titel } AS ts",
     [("E303", "Unknown property 'titel' on variable 'm' with label :Movie, "
                     "did you mean .title?")],
     "MATCH (p:Person) RETURN COLLECT { MATCH (p)-[:ACTED_IN]->(m:Movie) RETURN m.title } AS ts"),
    # Quantified path variables: single nodes inside (their properties checked), lists after.
    ("quantified-inside",
     "MATCH (a:Person) ((x:Person)-[:FOLLOWS]->(y:Person) WHERE x.nme = 'a'){1,3} (b:Person) "
     "RETURN b",
     [("E303", "Unknown property 'nme' on variable 'x' with label :Person, did you mean .name?")],
     "MATCH (a:Person) ((x:Person)-[:FOLLOWS]->(y:Person) WHERE x.name = 'a'){1,3} (b:Person) "
     "RETURN b"),
    ("quantified-bound-after",
     "MATCH (a:Person) ((x:Person)-[:FOLLOWS]->(y:Person)){1,3} (b:Person) RETURN x, y, b.name",
     [], None),
    ("quantified-names", "MATCH (a:Person) ((x)-[:FOLOWS]->(y:Persn))+ (b:Person) RETURN b",
     [("E211", "Unknown relationship type: :FOLOWS, did you mean :FOLLOWS?"),
      ("E201", "Unknown node label: :Persn, did you mean :Person?"), W202],
     "MATCH (a:Person) ((x)-[:FOLLOWS]->(y:Person))+ (b:Person) RETURN b"),
    ("quantified-relationship", "MATCH (a:Person)-[:FOLLOWS]->{1,3}(b:Persn) RETURN b",
     [("E201", "Unknown node label: :Persn, did you mean :Person?")],
     "MATCH (a:Person)-[:FOLLOWS]->{1,3}(b:Person) RETURN b"),
    # CALL (x) { ... } sees exactly the variables it names.
    ("call-scope-unnamed",
     "MATCH (p:Person)-[:ACTED_IN]->(m:Movie) CALL (p) { RETURN m.title AS t } RETURN t",
     [("E501", E501.format("m"))], None),
    ("call-scope-named",
     "MATCH (p:Person) CALL (p) { MATCH (p)-[:ACTED_IN]->(m:Movie) RETURN count(m) AS c } "
     "RETURN p.nme, c",
     [("E303", "Unknown property 'nme' on variable 'p' with label :Person, "
                     "did you mean .name?")],
     "MATCH (p:Person) CALL (p) { MATCH (p)-[:ACTED_IN]->(m:Movie) RETURN count(m) AS c } "
     "RETURN p.name, c"),
    ("call-scope-all", "MATCH (p:Person) CALL (*) { RETURN p.name AS n } RETURN n", [], None),
    # The * is read after the Unicode spaces Cypher 5 skips as it does after a blank.
    ("call-scope-all-after-unicode-space",
     "MATCH (p:Person) CALL (\u3000*) { RETURN p.name AS n } RETURN n", [], None),
    ("call-scope-empty", "MATCH (p:Person) CALL () { RETURN p.name AS n } RETURN n",
     [("E501", E501.format("p"))], None),
    ("call-scope-unbound-name", "CALL (z) { RETURN 1 AS o } RETURN o",
     [("E501", E501.format("z"))], None),
    # A Cypher 4 pattern expression used as a value: E604, rewritten to COUNT { } where the value
    # is the number of matches (size), left to the writer elsewhere.
    ("pattern-value-size", "MATCH (p:Person) RETURN size((p)-[:ACTED_IN]->())",
     [e604("(p)-[:ACTED_IN]->()")], "MATCH (p:Person) RETURN COUNT { (p)-[:ACTED_IN]->() }"),
    ("pattern-value-with",
     "MATCH (p:Person) WITH p, size((p)-[:ACTED_IN]->(:Movie)) AS n RETURN p.name, n",
     [e604("(p)-[:ACTED_IN]->(:Movie)")],
     "MATCH (p:Person) WITH p, COUNT { (p)-[:ACTED_IN]->(:Movie) } AS n RETURN p.name, n"),
    ("pattern-value-and-rename", "MATCH (p:Person) RETURN size((p)-[:ACTD_IN]->())",
     [e604("(p)-[:ACTD_IN]->()"),
      ("E211", "Unknown relationship type: :ACTD_IN, did you mean :ACTED_IN?")],
     "MATCH (p:Person) RETURN COUNT { (p)-[:ACTED_IN]->() }"),
    ("pattern-value-bare", "MATCH (p:Person) RETURN (p)-[:ACTED_IN]->() AS x",
     [e604("(p)-[:ACTED_IN]->()", paths=True)], None),
    ("pattern-predicate", "MATCH (p:Person) WHERE NOT (p)-[:ACTED_IN]->(:Movi) RETURN p",
     [("E201", "Unknown node label: :Movi, did you mean :Movie?")],
     "MATCH (p:Person) WHERE NOT (p)-[:ACTED_IN]->(:Movie) RETURN p"),
    # Several statements: each is checked from an empty scope.
    ("statements-scope", "MATCH (p:Person) RETURN p; RETURN p.name",
     [("E501", E501.format("p"))], None),
    ("statements-fix", "MATCH (p:Persn) RETURN p; MATCH (m:Movie) RETURN m.titel",
     [("E201", "Unknown node label: :Persn, did you mean :Person?"),
      ("E303", "Unknown property 'titel' on variable 'm' with label :Movie, did you mean .title?")],
     "MATCH (p:Person) RETURN p; MATCH (m:Movie) RETURN m.title"),
    ("explain", "EXPLAIN MATCH (p:Persn) RETURN p",
     [("E201", "Unknown node label: :Persn, did you mean :Person?")],
     "EXPLAIN MATCH (p:Person) RETURN p"),
]


@pytest.mark.parametrize("query,expected,fixed", [c[1:] for c in CHECK_CASES],
                         ids=[c[0] for c in CHECK_CASES])
def test_checks_on_new_constructs(warden, query, expected, fixed):
    result = warden.validate(query)
    assert findings(result) == expected
    assert result.fixed_query == fixed
    if fixed is not None:
        assert warden.validate(fixed).errors == []


def test_findings_point_into_the_statement_they_concern(warden):
    query = "MATCH (n:Person) RETURN n; MATCH (m:Movi) RETURN m"
    (d,) = warden.validate(query).diagnostics
    assert [query[a:b] for a, b in d.spans] == ["Movi"]


# Unbound variables and aggregation follow the same rules in both dialects: a query the core
# dialect reads gets the same findings in Cypher 5.
SHARED_RULES = [
    ("unbound", "MATCH (p:Person) RETURN q", [("E501", E501.format("q"))]),
    ("unbound-order-by", "MATCH (p:Person) RETURN p ORDER BY q", [("E501", E501.format("q"))]),
    ("aggregate-in-where", "MATCH (p:Person) WHERE count(p) > 1 RETURN p",
     [("E602", "Aggregate function not allowed in MATCH WHERE context; aggregates are only valid "
               "in RETURN, WITH, or ORDER BY")]),
    ("distinct-hides", "MATCH (p:Person) WITH DISTINCT p.name AS n RETURN p",
     [("E501", E501.format("p"))]),
    ("aggregate-alias-order", "MATCH (p:Person) RETURN p.name AS name, count(*) AS c ORDER BY name",
     []),
    # After an aggregating projection, ORDER BY may name a projected expression; its names are
    # still checked.
    ("order-by-projected-expression",
     "MATCH (p:Person) RETURN p.nmae, count(*) AS c ORDER BY p.nmae",
     [("E303", "Unknown property 'nmae' on variable 'p' with label :Person, did you mean .name?")]
     * 2),
    ("aggregate-string", "MATCH (p:Person) RETURN sum('x')",
     [("E601", "Aggregate function sum() received a string literal; expected a numeric "
               "expression")]),
    ("subquery-scope", "MATCH (p:Person) WHERE COUNT { MATCH (p)-[:ACTED_IN]->(m:Movie) RETURN m } "
     "> 0 RETURN m", [("E501", E501.format("m"))]),
]


@pytest.mark.parametrize("query,expected", [c[1:] for c in SHARED_RULES],
                         ids=[c[0] for c in SHARED_RULES])
def test_unbound_and_aggregation_rules_match_the_core(warden, core, query, expected):
    assert findings(warden.validate(query)) == expected
    assert findings(core.validate(query)) == expected


# Where Cypher 5 follows Neo4j's stricter or wider rules (the differences the differential fuzz
# target allows): id, query, core findings, Cypher 5 findings.
DIFFERENT_RULES = [
    ("with-where-sees-earlier", "MATCH (p:Person) WITH p.name AS n WHERE p.born > 1 RETURN n",
     [("E501", E501.format("p"))], []),
    ("aggregate-hides-order-key", "MATCH (p:Person) RETURN p.name, count(*) ORDER BY p.born",
     [], [("E501", E501.format("p"))]),
    ("aggregate-in-with-where",
     "MATCH (p:Person) WITH p, count(*) AS c WHERE count(*) > 1 RETURN p",
     [], [("E602", "Aggregate function not allowed in WITH WHERE context; aggregates are only "
                   "valid in RETURN, WITH, or ORDER BY")]),
    ("aggregate-in-comprehension", "MATCH (p:Person) RETURN [x IN [1] | count(x)]",
     [], [("E602", "Aggregate function not allowed in list comprehension context; aggregates are "
                   "only valid in RETURN, WITH, or ORDER BY")]),
    # After WITH DISTINCT, its WHERE may name a projected expression (as Neo4j allows).
    ("distinct-where-projected-expression",
     "MATCH (p:Person) WITH DISTINCT p.name AS name WHERE p.name = 'B' RETURN *",
     [("E501", E501.format("p"))], []),
    ("unbound-in-property-map", "MERGE (p:Person {name: x}) RETURN p",
     [], [("E501", E501.format("x"))]),
    ("unbound-set-target", "MATCH (p:Person) SET q.name = 1", [], [("E501", E501.format("q"))]),
    ("merge-action-checked", "MERGE (p:Person) ON CREATE SET p.nme = 1",
     [], [("E303", "Unknown property 'nme' on variable 'p' with label :Person, did you mean "
                   ".name?")]),
    # Cypher 5 knows every function Neo4j 5.26 has built in, with its argument counts; calls of
    # other functions are still only warned about.
    ("built-in-function-known", "MATCH (m:Movie) RETURN length([1]), duration.between(date(), "
     "date()), vector.similarity.cosine([1], [2])",
     [("W103", W103.format("length")), ("W103", W103.format("duration.between")),
      ("W103", W103.format("vector.similarity.cosine"))], []),
    ("built-in-function-arity", "RETURN Length(1, 2)", [("W103", W103.format("Length"))],
     [("E603", "Function Length() expects 1 argument(s), got 2")]),
    ("user-function-warned", "RETURN my.coll.toSet([1])",
     [("W103", W103.format("my.coll.toSet"))], [("W103", W103.format("my.coll.toSet"))]),
    # APOC core's functions are known to Cypher 5.
    ("apoc-function-known", "RETURN apoc.coll.toSet([1])",
     [("W103", W103.format("apoc.coll.toSet"))], []),
]


@pytest.mark.parametrize("query,in_core,in_cypher5", [c[1:] for c in DIFFERENT_RULES],
                         ids=[c[0] for c in DIFFERENT_RULES])
def test_rules_where_cypher5_follows_neo4j(warden, core, query, in_core, in_cypher5):
    assert findings(core.validate(query)) == in_core
    assert findings(warden.validate(query)) == in_cypher5


# After an aggregating or DISTINCT projection, an expression that is a projected one stands for
# it, however it is written: blanks, comments, parentheses, keyword case and quotes make no
# difference; a name's letter case, function names included, and a string's characters do.
PROJECTED_AGAIN = [
    ("blanks", "MATCH (p:Person) RETURN count( p ) AS c ORDER BY count(p)", []),
    ("comment", "MATCH (p:Person) RETURN count(p) AS c ORDER BY count(p /* all */)", []),
    ("keyword case",
     "MATCH (p:Person) RETURN count(DISTINCT p) AS c ORDER BY count(distinct p)", []),
    ("parentheses", "MATCH (p:Person) RETURN DISTINCT p.name ORDER BY (p.name)", []),
    ("quotes", "MATCH (p:Person) RETURN DISTINCT p.name = 'x' ORDER BY p.name = \"x\"", []),
    ("label expression spelling",
     "MATCH (p:Person) WITH DISTINCT p:Person:Movie AS x WHERE p:Person&Movie RETURN x", []),
    ("in a larger expression", "MATCH (p:Person) RETURN p.name, count(p) ORDER BY count(p) + 1",
     []),
    ("function name case", "MATCH (p:Person) RETURN count(p) AS c ORDER BY COUNT(p)",
     [("E501", E501.format("p"))]),
    ("other property", "MATCH (p:Person) RETURN DISTINCT p.name ORDER BY p.born",
     [("E501", E501.format("p"))]),
    ("blank inside a string",
     "MATCH (p:Person) RETURN DISTINCT p.name = 'a b' ORDER BY p.name = 'ab'",
     [("E501", E501.format("p"))]),
    ("other label", "MATCH (p:Person) RETURN DISTINCT p:Person ORDER BY p:Movie",
     [("E501", E501.format("p"))]),
    ("other comprehension variable",
     "MATCH (p:Person) WITH DISTINCT [x IN p.name | x] AS l ORDER BY [y IN p.name | y] "
     "RETURN l", [("E501", E501.format("p"))]),
]


@pytest.mark.parametrize("query,expected", [c[1:] for c in PROJECTED_AGAIN],
                         ids=[c[0] for c in PROJECTED_AGAIN])
def test_projected_expression_written_again(warden, query, expected):
    assert findings(warden.validate(query)) == expected


# ---- what the dialect reads -----------------------------------------------------------------

ACCEPTED = [
    ("label-expression", "MATCH (n:A|B&!C) WHERE n:D|E RETURN n"),
    ("label-is", "MATCH (n IS A) WHERE n IS B RETURN n"),
    ("type-expression", "MATCH ()-[r:R|S]->()-[s:!T]->() RETURN r, s"),
    ("map-projection", "MATCH (n) RETURN n {.name, .*, k: 1, n}"),
    ("quantified-path", "MATCH (a) ((x)-[:R]->(y) WHERE x.v < y.v){1,3} (b) RETURN a"),
    ("quantified-relationship", "MATCH (a)-[:R]->{2}(b)<-[:S]-+(c) RETURN a"),
    ("shortest", "MATCH p = SHORTEST 2 GROUPS (a)-[:R]->+(b) RETURN p"),
    ("pattern-subqueries",
     "MATCH (n) WHERE COUNT { (n)--() } > 1 AND EXISTS { (n)--() WHERE n.x > 1 } "
     "RETURN COLLECT { MATCH (n)--(m) RETURN m }"),
    ("call-scope", "MATCH (n) CALL (n) { RETURN n.x AS x } CALL (*) { RETURN 1 AS y } RETURN x, y"),
    ("in-transactions", "CALL { MATCH (n) RETURN n } IN TRANSACTIONS OF 10 ROWS"),
    ("load-csv", "LOAD CSV WITH HEADERS FROM 'file:///x.csv' AS row RETURN row.x"),
    ("operators-literals", "RETURN 'a' || 'b', 0x1F, 0o7, 1_000, .5, 1e3, x IS :: INTEGER"),
    ("statements", "MATCH (n) RETURN n; MATCH (m) RETURN m;"),
    ("explain", "EXPLAIN MATCH (n) RETURN n"),
    ("profile", "PROFILE MATCH (n) RETURN n"),
    ("use", "USE neo4j MATCH (n) RETURN n"),
]


@pytest.mark.parametrize("query", [c[1] for c in ACCEPTED], ids=[c[0] for c in ACCEPTED])
def test_accepted(warden, query):
    assert parse_query(query, dialect="cypher5").is_valid
    assert warden.validate(query).syntax_errors == []


# id, query, line, column, the last line of the message
REJECTED = [
    ("label-expression-open", "MATCH (n:A|) RETURN n", 1, 12, "expected a label"),
    ("label-is-empty", "MATCH (n IS) RETURN n", 1, 12, "expected a label"),
    ("projection-trailing-comma", "MATCH (n) RETURN n {.name,}", 1, 27,
     "expected '.*', '.key', a variable, or a property key"),
    ("quantifier-unclosed", "MATCH (a) ((x)-[:R]->(y)){1,3 (b) RETURN a", 1, 31, "expected '}'"),
    ("shortest-without-count", "MATCH p = SHORTEST (a)-[:R]->+(b) RETURN p", 1, 20,
     "expected a whole number"),
    ("count-pattern-return", "MATCH (n) RETURN COUNT { (n)--() RETURN n }", 1, 34,
     "expected '}', ',', WHERE, or a relationship pattern"),
    ("call-scope-expression", "MATCH (n) CALL (n.x) { RETURN 1 AS x } RETURN x", 1, 18,
     "expected ')' or ','"),
    ("type-unknown", "RETURN x IS :: INTEGR", 1, 16, "expected a type"),
    ("empty-statement", "MATCH (n) RETURN n;; RETURN 1", 1, 20,
     "expected a clause (MATCH, CREATE, MERGE, WITH, UNWIND, CALL, RETURN, ...) or the end of "
     "the query"),
    ("second-statement", "MATCH (n) RETURN n; MATCH (m RETURN m", 1, 30,
     "expected ')', WHERE, a label expression, a map, or a parameter"),
    ("not-equal", "MATCH (n) WHERE n.x != 1 RETURN n", 1, 21,
     "'!=' is not a Cypher operator: write '<>' for \"not equal\""),
    ("administration", "SHOW DATABASES", 1, 1,
     "Administration and schema commands are not checked: SHOW DATABASES (only queries are)"),
    ("schema-command", "CREATE INDEX i FOR (n:L) ON (n.x)", 1, 1,
     "Administration and schema commands are not checked: CREATE INDEX (only queries are)"),
]


@pytest.mark.parametrize("query,line,column,expected", [c[1:] for c in REJECTED],
                         ids=[c[0] for c in REJECTED])
def test_rejected_with_position(warden, query, line, column, expected):
    info = parse_query(query, dialect="cypher5")
    assert not info.is_valid and len(info.errors) == 1
    result = warden.validate(query)
    (d,) = result.diagnostics  # one clear error, nothing after it
    assert (d.code, d.position_line, d.position_col) == ("E101", line, column)
    assert info.errors[0] == "Parse error: " + d.message
    assert d.message.splitlines()[0] == f" --> {line}:{column}"
    assert d.message.splitlines()[-1] == f"  = {expected}"
    assert result.fixed_query is None


# ---- the dialect argument -------------------------------------------------------------------

CYPHER5_ONLY = "MATCH (p:Person) RETURN p {.name}"


@pytest.mark.parametrize("make", [
    pytest.param(lambda **kw: QueryWarden(example_schema(), **kw), id="QueryWarden"),
    pytest.param(lambda **kw: parse_query("RETURN 1", **kw), id="parse_query"),
])
@pytest.mark.parametrize("value,error,message", [
    ("cypher4", ValueError, "unknown dialect 'cypher4': expected 'core' or 'cypher5'"),
    ("CYPHER5", ValueError, "unknown dialect 'CYPHER5': expected 'core' or 'cypher5'"),
    ("", ValueError, "unknown dialect '': expected 'core' or 'cypher5'"),
    (5, TypeError, "argument 'dialect': 'int' object cannot be converted to 'str'"),
    (b"cypher5", TypeError, "argument 'dialect': 'bytes' object cannot be converted to 'str'"),
])
def test_dialect_errors(make, value, error, message):
    with pytest.raises(error) as caught:
        make(dialect=value)
    assert str(caught.value) == message


def test_dialect_is_keyword_only():
    with pytest.raises(TypeError):
        QueryWarden(example_schema(), False, None, None, "cypher5")  # type: ignore[misc]
    with pytest.raises(TypeError):
        parse_query("RETURN 1", None, "cypher5")  # type: ignore[misc]


def test_options_and_pickle_keep_the_dialect(warden):
    assert warden.options == {"read_only": False, "bound": {}, "read_only_procedures": [],
                              "dialect": "cypher5"}
    rebuilt = QueryWarden(warden.schema, **warden.options)
    restored = pickle.loads(pickle.dumps(warden))
    for other in (rebuilt, restored):
        assert other.options == warden.options
        assert other.validate(CYPHER5_ONLY).is_valid
    # The core dialect is left out of the options, and a pickled core warden stays core.
    core = QueryWarden(example_schema(), read_only=True, dialect="core")
    assert "dialect" not in core.options
    assert not pickle.loads(pickle.dumps(core)).validate(CYPHER5_ONLY).is_valid


def test_core_stays_the_default(core):
    # A query only Cypher 5 can write is a syntax error unless the dialect is asked for.
    assert not parse_query(CYPHER5_ONLY).is_valid
    assert parse_query(CYPHER5_ONLY, dialect="core").errors == parse_query(CYPHER5_ONLY).errors
    assert parse_query(CYPHER5_ONLY, dialect=None).errors == parse_query(CYPHER5_ONLY).errors
    result = core.validate(CYPHER5_ONLY)
    assert [d.code for d in result.diagnostics] == ["E101"]
    assert result.diagnostics[0].message.splitlines()[0] == " --> 1:27"
    assert "dialect" not in core.options
    # In batches too.
    columns = core.validate_columns([CYPHER5_ONLY, "MATCH (p:Person) RETURN p.name"])
    assert columns["codes"] == [["E101"], []]


def test_batches_use_the_dialect(warden):
    queries = [CYPHER5_ONLY, "MATCH (p:Persn) RETURN p {.nme}", "MATCH (p) WHERE p.x != 1 RETURN p"]
    assert [r.is_valid for r in warden.validate_batch(queries)] == [True, False, False]
    columns = warden.validate_columns(queries)
    assert columns["codes"] == [[], ["E201"], ["E101"]]
    assert columns["fixed_query"] == [None, "MATCH (p:Person) RETURN p {.name}", None]
