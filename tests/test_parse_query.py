"""parse_query and QueryInfo: which names a query reports, the failure shape, the class surface,
and that no query text makes parse_query raise."""

import json

import pytest

import _querywarden as qw

from support.corpora import corpora_dir

CORPORA = corpora_dir()  # the shared query corpora (support/corpora.py)

# query, labels_used, rel_types_used, properties_used
COLLECTION_CASES = [
    ("MATCH (p:Person)-[:ACTED_IN]->(m:Movie) RETURN p.name", ["Movie", "Person"], ["ACTED_IN"], ["name"]),
    # relationship property keys are not reported, node map keys and expression lookups are
    ("MATCH (n:A:B {x: 1})-[r:T|U {since: 1}]->(m) WHERE m.y > 0 RETURN n.z", ["A", "B"], ["T", "U"], ["x", "y", "z"]),
    ("MATCH (n) SET n.age = 1, n:Tag RETURN n", [], [], []),
    ("MATCH (n) REMOVE n:Tag, n.age", [], [], []),
    ("MATCH (n:A) WITH n.name AS x RETURN x", ["A"], [], []),
    ("MATCH (n:A) WITH n ORDER BY n.o SKIP n.s WHERE n.hidden = 1 RETURN n", ["A"], [], []),
    ("MATCH (n:A) RETURN n.name ORDER BY n.age SKIP 1 LIMIT 2", ["A"], [], ["name"]),
    ("MATCH (n) RETURN *", [], [], []),
    ("UNWIND [1, 2] AS i RETURN i", [], [], []),
    ("CALL db.labels() YIELD label", [], [], []),
    ("UNWIND [n.a] AS x CALL p(x.b) YIELD y RETURN y", [], [], []),
    # a label inside a node property value is dropped, a property key there is kept
    ("MATCH (n:A {x: COUNT { MATCH (m:B) RETURN m.q }}) RETURN n", ["A"], [], ["q", "x"]),
    ("MATCH (n) RETURN n.address.city", [], [], ["address", "city"]),
    ("MATCH (a:X) RETURN a UNION MATCH (b:Y)-[:R]->(c) RETURN b.p", ["X", "Y"], ["R"], ["p"]),
    ("MATCH (a:A) WITH a MATCH (a)-[:R]->(b:B) WHERE b.w = 1 RETURN b.v", ["A", "B"], ["R"], ["v", "w"]),
    ("CREATE (a:A {k: 1})-[:R {rk: 2}]->(b:B) WITH a CREATE (c:C)", ["A", "B", "C"], ["R"], ["k"]),
    ("MERGE (a:A {k: 1})-[:R]->(b) ON CREATE SET a.x = 1 ON MATCH SET a:L, a.y = 2", ["A"], ["R"], ["k"]),
    ("CALL { MATCH (n:Inner) RETURN n.p AS p } RETURN p", ["Inner"], [], ["p"]),
    ("MATCH (n:A) DETACH DELETE n.x FOREACH (v IN [1] | CREATE (:Z {z: 1}))", ["A"], [], []),
    ("MATCH (n:A $p)-[r:R $q]->(m) RETURN n", ["A"], ["R"], []),
    # every expression form that holds sub-expressions is walked
    ("RETURN [a.l1, {k: b.m1}, f(c.f1), CASE d.c1 WHEN e.c2 THEN g.c3 ELSE h.c4 END]",
     [], [], ["c1", "c2", "c3", "c4", "f1", "l1", "m1"]),
    ("RETURN [x IN xs WHERE x.f | x.p], all(y IN ys WHERE y.q), none(u IN us.n), reduce(s = a.i, z IN b.l | s + z.r)",
     [], [], ["f", "i", "l", "n", "p", "q", "r"]),
    ("RETURN xs[a.i], xs[b.s .. c.e], NOT d.n, -e.m, f.z IS NULL, g.o OR h.k", [], [], ["e", "i", "k", "m", "n", "o", "s", "z"]),
    ("MATCH p = shortestPath((a:A)-[:R*]-(b:B)) RETURN p", ["A", "B"], ["R"], []),
    ("RETURN allShortestPaths((a:S {w: 1})-[:T]-(b))", ["S"], ["T"], ["w"]),
    ("MATCH (a) RETURN [(a)-[:R]->(b:B) WHERE b.f = 1 | b.p]", ["B"], ["R"], ["f", "p"]),
    ("MATCH (a) WHERE EXISTS { (a)-[:R]->(:B) } RETURN a", ["B"], ["R"], []),
    ("MATCH (a) RETURN COUNT { MATCH (a)-[:R]->(b:B) RETURN b }, COLLECT { MATCH (c:C) RETURN c.p }",
     ["B", "C"], ["R"], ["p"]),
    # distinct and sorted byte-wise: upper case, underscore, lower case, a prefix first, non-ASCII last
    ("MATCH (a:b)-[:Z]->(c:B), (d:_x), (e:`\u00c9`), (f:ab), (g:a), (h:B) RETURN a.Z, a.a, a.Z",
     ["B", "_x", "a", "ab", "b", "\u00c9"], ["Z"], ["Z", "a"]),
    ("MATCH (`My Label` :`My Label`)-[:`HAS IT`]->() RETURN `My Label`.`a key`", ["My Label"], ["HAS IT"], ["a key"]),
]


@pytest.mark.parametrize("query,labels,rel_types,properties", COLLECTION_CASES,
                         ids=[c[0][:60] for c in COLLECTION_CASES])
def test_collected_names(query, labels, rel_types, properties):
    info = qw.parse_query(query)
    assert (info.is_valid, info.errors) == (True, [])
    assert bool(info) is True
    assert info.labels_used == labels
    assert info.rel_types_used == rel_types
    assert info.properties_used == properties


SYNTAX_ERRORS = [
    ("", " --> 1:1\n  |\n1 | \n  | ^---\n  |\n  = expected statement"),
    ("MATCH (n:Person) WHERE n.age > RETURN n",
     " --> 1:32\n  |\n1 | MATCH (n:Person) WHERE n.age > RETURN n\n  | " + " " * 31 + "^---\n  |\n"
     "  = expected atom"),
    ("MATCH (n)\nRETURN", " --> 2:7\n  |\n2 | RETURN\n  |       ^---\n  |\n  = expected not_expr"),
]


@pytest.mark.parametrize("query,text", SYNTAX_ERRORS, ids=["empty", "missing-operand", "second-line"])
def test_syntax_error_shape(query, text):
    info = qw.parse_query(query)
    assert info.is_valid is False and bool(info) is False
    assert info.errors == ["Parse error: " + text]
    assert (info.labels_used, info.rel_types_used, info.properties_used) == ([], [], [])


def test_repr_and_fresh_lists():
    info = qw.parse_query("MATCH (p:Person)-[:ACTED_IN]->(m:Movie) RETURN p.name")
    assert repr(info) == ('QueryInfo(is_valid=true, labels=["Movie", "Person"], rel_types=["ACTED_IN"], '
                          'properties=["name"], errors=[])')
    info.labels_used.append("X")
    assert info.labels_used == ["Movie", "Person"]
    bad = qw.parse_query("RETURN")
    assert repr(bad).startswith('QueryInfo(is_valid=false, labels=[], rel_types=[], properties=[], '
                                'errors=["Parse error:  --> 1:7\\n  |\\n1 | RETURN\\n')
    odd = qw.parse_query('MATCH (n:`a"b\\c\tz`) RETURN n')
    assert repr(odd) == ('QueryInfo(is_valid=true, labels=["a\\"b\\\\c\\tz"], rel_types=[], '
                         'properties=[], errors=[])')


def test_class_surface():
    assert qw.QueryInfo.__doc__ == "Information extracted from a parsed query without a schema."
    docs = {name: getattr(qw.QueryInfo, name).__doc__
            for name in ("is_valid", "errors", "labels_used", "rel_types_used", "properties_used")}
    assert docs == {
        "is_valid": "True if the query is syntactically valid.",
        "errors": "Syntax error messages (empty if valid).",
        "labels_used": "Node labels referenced in the query.",
        "rel_types_used": "Relationship types referenced in the query.",
        "properties_used": "Property keys accessed in the query (e.g. ``name``, ``age``).",
    }
    assert qw.parse_query.__doc__.startswith(
        "Parse a Cypher query and return structural information without requiring a schema.")
    assert qw.parse_query.__text_signature__ == (
        "(query, read_only_procedures=None, *, dialect='core')")
    with pytest.raises(TypeError):
        qw.QueryInfo()
    info = qw.parse_query("RETURN 1")
    with pytest.raises(AttributeError):
        info.is_valid = False


@pytest.mark.parametrize("call,message", [
    (lambda: qw.parse_query(), "parse_query() missing 1 required positional argument: 'query'"),
    (lambda: qw.parse_query(None), "argument 'query': 'NoneType' object cannot be converted to 'str'"),
    (lambda: qw.parse_query(b"RETURN 1"), "argument 'query': 'bytes' object cannot be converted to 'str'"),
    (lambda: qw.parse_query("a", None, "b"),
     "parse_query() takes from 1 to 2 positional arguments but 3 were given"),
    (lambda: qw.parse_query(q="a"), "parse_query() got an unexpected keyword argument 'q'"),
    (lambda: qw.parse_query("a", query="b"), "parse_query() got multiple values for argument 'query'"),
], ids=["missing", "none", "bytes", "surplus", "unknown-keyword", "duplicate"])
def test_argument_errors(call, message):
    with pytest.raises(TypeError) as caught:
        call()
    assert str(caught.value) == message


def test_str_subclass_and_surrogates():
    class Text(str):
        pass

    assert qw.parse_query(query=Text("MATCH (n:A) RETURN n")).labels_used == ["A"]
    with pytest.raises(UnicodeEncodeError):
        qw.parse_query("RETURN '\ud800'")


@pytest.mark.parametrize("opening,closing", [("(", ")"), ("[", "]"), ("f(", ")"), ("{a: ", "}"), ("-(", ")")])
def test_deep_nesting_does_not_raise(opening, closing):
    for depth in (400, 5000):
        info = qw.parse_query("MATCH (n:A) RETURN " + opening * depth + "n.p" + closing * depth)
        assert info.is_valid is (depth == 400)
        if depth == 400:
            assert (info.labels_used, info.properties_used) == (["A"], ["p"])
        else:
            assert info.errors[0].startswith("Parse error: ")


def _corpus_queries():
    queries = [row["query"] for row in json.loads((CORPORA / "opencypher_tck_queries.json").read_text())]
    text2cypher = json.loads((CORPORA / "text2cypher_sample.json").read_text())
    queries += [row["cypher"] for row in text2cypher["rows"] if isinstance(row.get("cypher"), str)]
    direction = json.loads((CORPORA / "direction_competition_examples.json").read_text())
    for row in direction["rows"]:
        queries += [row[key] for key in ("statement", "correct_query") if isinstance(row.get(key), str)]
    return queries


@pytest.mark.skipif(not CORPORA.is_dir(), reason="corpora not available")
def test_corpora_never_raise(capsys):
    queries = _corpus_queries()
    accepted = 0
    for query in queries:
        info = qw.parse_query(query)
        accepted += info.is_valid
        if info.is_valid:
            assert info.errors == []
            for names in (info.labels_used, info.rel_types_used, info.properties_used):
                assert names == sorted(set(names), key=lambda s: s.encode())
        else:
            assert len(info.errors) == 1 and info.errors[0].startswith("Parse error: ")
            assert (info.labels_used, info.rel_types_used, info.properties_used) == ([], [], [])
    with capsys.disabled():
        print(f"\nparse_query over the corpora: {accepted}/{len(queries)} accepted "
              f"({100.0 * accepted / len(queries):.1f}%)")


# ---- read or write --------------------------------------------------------------------------

# query, is_read_only
READ_ONLY_CASES = [
    ("MATCH (n:Person) RETURN n.name", True),
    # keywords inside strings, comments, backticked names and property keys are not clauses
    ("MATCH (n) WHERE n.name = 'CREATE' RETURN n.`SET` // DELETE n", True),
    ("UNWIND [1, 2] AS x WITH x ORDER BY x RETURN collect(x)", True),
    ("MATCH (n) CALL { WITH n MATCH (n)-->(m) RETURN m } RETURN m", True),
    ("CALL db.labels() YIELD label RETURN label", True),
    ("CALL db.index.vector.queryNodes('chunks', 5, $embedding) YIELD node, score "
     "RETURN node, score", True),
    ("CALL `db`.`schema`.visualization()", True),
    ("CREATE (n:Person)", False),
    ("MERGE (n:Person {name: 'a'}) RETURN n", False),
    ("MATCH (n) SET n.x = 1", False),
    ("MATCH (n) REMOVE n:Person", False),
    ("MATCH (n) DELETE n", False),
    ("MATCH (n) DETACH DELETE n", False),
    ("FOREACH (x IN [1] | CREATE (:A))", False),
    # writes inside a subquery, a UNION branch or a subquery expression count
    ("MATCH (n) CALL { WITH n SET n.x = 1 } RETURN n", False),
    ("MATCH (a) RETURN a UNION MATCH (b) SET b.x = 1 RETURN b", False),
    ("MATCH (n) RETURN COUNT { CREATE (m) RETURN m }", False),
    # procedures: only the read-only list reads; names are matched exactly
    ("CALL db.createLabel('X')", False),
    ("MATCH (n) CALL my.procedure(n) YIELD x RETURN x", False),
    ("CALL db.Labels()", False),
    ("CALL db.resampleOutdatedIndexes()", False),
    # not queries of this dialect, so not known to be read-only
    ("LOAD CSV FROM 'file:///people.csv' AS row RETURN row", False),
    ("CALL { MATCH (n) SET n.x = 1 } IN TRANSACTIONS", False),
    ("MATCH (n RETURN n", False),
]


@pytest.mark.parametrize("query, read_only", READ_ONLY_CASES, ids=[c[0][:50] for c in READ_ONLY_CASES])
def test_is_read_only(query, read_only):
    assert qw.parse_query(query).is_read_only is read_only


@pytest.mark.parametrize("entries, query, read_only", [
    (["apoc.meta.schema"], "CALL apoc.meta.schema()", True),
    (["apoc.meta.schema"], "CALL apoc.meta.schemas()", False),
    (("apoc.meta.*",), "CALL apoc.meta.nodeTypeProperties() YIELD x RETURN x", True),
    (["apoc.meta.*"], "CALL apoc.metadata()", False),
    (["my.proc", "my.proc"], "CALL `my`.proc()", True),
    ([], "CALL db.labels()", True),
    (None, "CALL my.proc()", False),
], ids=["name", "name-exact", "namespace", "namespace-is-not-a-prefix", "backticks", "empty",
        "none"])
def test_read_only_procedures_extend_the_list(entries, query, read_only):
    assert qw.parse_query(query, read_only_procedures=entries).is_read_only is read_only
    assert qw.parse_query(query).is_read_only is (query == "CALL db.labels()")


@pytest.mark.parametrize("entries, error, message", [
    ("apoc.meta.*", TypeError, "argument 'read_only_procedures': a str cannot be taken as a list of str"),
    ([1], TypeError, "argument 'read_only_procedures': 'int' object cannot be converted to 'str'"),
    ([""], ValueError, "'' is neither a procedure name nor a namespace such as 'apoc.meta.*'"),
    (["apoc."], ValueError, "'apoc.' is neither a procedure name nor a namespace such as 'apoc.meta.*'"),
    (["*"], ValueError, "'*' is neither a procedure name nor a namespace such as 'apoc.meta.*'"),
    (["apoc.*.x"], ValueError, "'apoc.*.x' is neither a procedure name nor a namespace such as 'apoc.meta.*'"),
    (["apoc*"], ValueError, "'apoc*' is neither a procedure name nor a namespace such as 'apoc.meta.*'"),
], ids=["str", "int", "empty", "trailing-dot", "star-alone", "star-inside", "star-in-name"])
def test_read_only_procedure_errors(entries, error, message):
    with pytest.raises(error) as caught:
        qw.parse_query("RETURN 1", read_only_procedures=entries)
    assert str(caught.value) == message


def test_read_only_verdicts_agree_with_the_database(neo4j_driver):
    # Neo4j tells the kind of a query it plans: "r" when it only reads. Index resampling and
    # LOAD CSV read the database, but this module counts them as not read-only on purpose.
    checked = 0
    for query, read_only in READ_ONLY_CASES:
        try:
            _, summary, _ = neo4j_driver.execute_query("EXPLAIN " + query, embedding=[0.0])
        except Exception:  # not a query Neo4j plans here (no such index or procedure, ...)
            continue
        checked += 1
        reads = summary.query_type == "r"
        stricter = "resample" in query or "LOAD CSV" in query
        assert reads is read_only or (reads and stricter), query
    assert checked >= 15


def test_built_in_read_only_procedures_are_the_databases(neo4j_driver):
    records, _, _ = neo4j_driver.execute_query(
        "SHOW PROCEDURES YIELD name, mode, admin RETURN name, mode, admin")
    allowed = {r["name"] for r in records if qw.parse_query(f"CALL {r['name']}()").is_read_only}
    modes = {r["name"]: (r["mode"], r["admin"]) for r in records}
    # Every listed name is a procedure of the database that reads (a misspelt entry would be
    # missing here), none needs an administrator, and every writing procedure is refused.
    assert len(allowed) == 24
    assert all(modes[name][0] in ("READ", "DBMS") and not modes[name][1] for name in allowed)
    assert {name for name, (mode, _) in modes.items() if mode in ("WRITE", "SCHEMA")} & allowed == set()
