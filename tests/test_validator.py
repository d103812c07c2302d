"""QueryWarden, ValidationResult and ValidationDiagnostic: the Python surface, the driver's
result rules, the corrected query and parallel batches."""

import json
import pathlib
import pickle
import subprocess
import sys
import threading

import pytest

import _querywarden as qw

ROLE_KEYS = [
    "code", "code_name", "severity", "message", "suggestion_original",
    "suggestion_replacement", "suggestion_description", "position_line", "position_col",
]
RESULT_KEYS = [
    "is_valid", "errors", "syntax_errors", "semantic_errors", "warnings", "fixed_query",
    "diagnostics",
]


@pytest.fixture(scope="module")
def warden():
    schema = qw.Schema(
        {"Person": ["name", "age"], "Movie": ["title", "released", "nick"]},
        {
            "KNOWS": ("Person", "Person", ["since"]),
            "ACTED_IN": ("Person", "Movie", ["roles"]),
        },
    )
    return qw.QueryWarden(schema)


@pytest.fixture(scope="module")
def odd_warden():
    # Names that cannot be written as plain identifiers.
    schema = qw.Schema({"My Label": ["first name"], "Match": ["x"]}, {})
    return qw.QueryWarden(schema)


# ---- result surface -------------------------------------------------------------------------


def test_valid_result_surface(warden):
    r = warden.validate("MATCH (n:Person) RETURN n.name")
    assert r.is_valid is True and bool(r) is True and len(r) == 0
    assert (r.errors, r.syntax_errors, r.semantic_errors, r.warnings) == ([], [], [], [])
    assert r.fixed_query is None and r.diagnostics == []
    assert repr(r) == "ValidationResult(is_valid=true, errors=[])"
    assert r.to_json() == (
        '{"diagnostics":[],"errors":[],"fixed_query":null,"is_valid":true,'
        '"semantic_errors":[],"syntax_errors":[],"warnings":[]}'
    )
    assert list(r.to_dict()) == RESULT_KEYS


def test_semantic_error_with_suggestion(warden):
    r = warden.validate("MATCH (n:Persn) RETURN n")
    message = "Unknown node label: :Persn, did you mean :Person?"
    assert not r.is_valid and len(r) == 1
    assert r.errors == r.semantic_errors == [message] and r.syntax_errors == []
    assert r.fixed_query == "MATCH (n:Person) RETURN n"
    assert repr(r) == f'ValidationResult(is_valid=false, errors=["{message}"])'
    (d,) = r.diagnostics
    assert (d.code, d.code_name, d.severity, d.message) == (
        "E201", "UnknownNodeLabel", "error", message)
    assert (d.suggestion_original, d.suggestion_replacement, d.suggestion_description) == (
        ":Persn", ":Person", "Replace :Persn with :Person")
    assert (d.position_line, d.position_col) == (None, None)
    assert repr(d) == (f"ValidationDiagnostic(code='E201', severity='error', "
                       f"message='{message}', suggestion=':Person')")
    assert list(d.to_dict()) == ROLE_KEYS
    assert r.to_dict()["diagnostics"] == [d.to_dict()]
    obj = json.loads(r.to_json())["diagnostics"][0]
    assert list(obj) == ["code", "code_name", "message", "severity", "suggestion_description",
                         "suggestion_original", "suggestion_replacement"]


def test_syntax_error_shape(warden):
    r = warden.validate("MATCH (n RETURN n")
    (d,) = r.diagnostics
    assert d.code == "E101" and d.code_name == "ParseError" and d.severity == "error"
    assert d.message.endswith("= expected node_labels or properties")
    assert (d.position_line, d.position_col) == (1, 10)
    assert d.suggestion_original is None and d.suggestion_replacement is None
    assert r.errors == r.syntax_errors == [d.message]
    assert r.semantic_errors == [] and r.warnings == [] and r.fixed_query is None
    assert not r.is_valid
    assert repr(d) == f"ValidationDiagnostic(code='E101', severity='error', message='{d.message}')"
    text = r.to_json()
    obj = json.loads(text)["diagnostics"][0]
    assert list(obj) == ["code", "code_name", "message", "position_col", "position_line",
                         "severity"]
    assert '"position_col":10,"position_line":1,' in text


def test_code_table_matches_the_readme_and_explains_every_code():
    rows = qw.ValidationDiagnostic.codes()
    assert all(list(row) == ["code", "code_name", "severity", "summary", "example", "fix"]
               for row in rows)
    assert all(row["summary"] and row["example"] and row["fix"] for row in rows)
    # The README's table lists the same codes, names and severities.
    readme = (pathlib.Path(__file__).resolve().parents[1] / "README.md").read_text("utf-8")
    table = readme.split("## Diagnostic codes", 1)[1].split("\n\n", 2)[1]
    listed = [tuple(cell.strip() for cell in line.split("|")[1:4])
              for line in table.splitlines()[2:]]
    assert sorted(listed) == sorted((r["code"], r["code_name"], r["severity"]) for r in rows)
    with pytest.raises(TypeError, match=r"codes\(\) takes 0 positional arguments but 1 was"):
        qw.ValidationDiagnostic.codes(1)


def test_warning_only_result(warden):
    r = warden.validate("MATCH (n) RETURN n")
    assert r.is_valid and bool(r) and len(r) == 0 and r.errors == []
    assert r.fixed_query is None
    (d,) = r.diagnostics
    assert (d.code, d.severity) == ("W201", "warning")
    assert r.warnings == [d.message]
    assert d.to_dict()["suggestion_original"] is None
    assert d.to_dict()["position_line"] is None


@pytest.mark.parametrize("query", [
    "CALL db.labels()",
    "CALL db.labels() YIELD label",
    "MATCH (n:Person) RETURN n.name",
], ids=["call", "call-yield", "plain"])
def test_valid_without_findings(warden, query):
    r = warden.validate(query)
    assert r.is_valid and r.diagnostics == [] and r.fixed_query is None


def test_two_errors_one_without_suggestion(warden):
    r = warden.validate("MATCH (n:Persn) RETURN n, x")
    assert len(r) == 2 and not r
    assert [d.code for d in r.diagnostics] == ["E201", "E501"]
    assert r.fixed_query is None


@pytest.mark.parametrize("query", [
    "MATCH (n:Person) RETURN n.name",
    "MATCH (n:Persn) RETURN n",
    "MATCH (n RETURN n",
    "MATCH (n:`a\"b\\c\n\t\x01\x7f/é`) RETURN n",
], ids=["valid", "suggestion", "syntax", "escapes"])
def test_to_json_matches_dict(warden, query):
    # The compact JSON is the dict form with absent diagnostic members left out, keys sorted.
    r = warden.validate(query)
    expected = r.to_dict()
    expected["diagnostics"] = [{k: v for k, v in d.items() if v is not None}
                               for d in expected["diagnostics"]]
    assert r.to_json() == json.dumps(expected, sort_keys=True, separators=(",", ":"),
                                     ensure_ascii=False)


def test_attribute_reads_are_fresh(warden):
    r = warden.validate("MATCH (n:Persn) RETURN n")
    r.errors.append("x")
    r.diagnostics.clear()
    assert len(r.errors) == 1 and len(r.diagnostics) == 1
    assert r.diagnostics[0] is not r.diagnostics[0]
    s1, s2 = warden.schema, warden.schema
    assert s1 is not s2 and s1.to_dict() == s2.to_dict()
    assert "Person" in s1.node_labels()


def test_reprs_and_docs(warden):
    assert repr(warden) == "QueryWarden()"
    assert qw.QueryWarden.__text_signature__ == (
        "(schema, read_only=False, bound=None, read_only_procedures=None, *, dialect='core')")
    assert qw.QueryWarden.validate.__text_signature__ == "($self, query)"
    assert "ValidationResult" in qw.QueryWarden.validate_batch.__doc__


@pytest.mark.parametrize("call, match", [
    (lambda: qw.ValidationResult(), "cannot create"),
    (lambda: qw.ValidationDiagnostic(), "cannot create"),
    (lambda: qw.QueryWarden({}), "argument 'schema'"),
    (lambda: qw.QueryWarden(), "missing 1 required positional argument: 'schema'"),
], ids=["result", "diagnostic", "schema-type", "schema-missing"])
def test_construction_errors(call, match):
    with pytest.raises(TypeError, match=match):
        call()


@pytest.mark.parametrize("method, arg, match", [
    ("validate", 1, "argument 'query'"),
    ("validate", ["MATCH (n) RETURN n"], "argument 'query'"),
    ("validate_batch", "MATCH (n) RETURN n", "argument 'queries'"),
    ("validate_batch", b"MATCH (n) RETURN n", "argument 'queries'"),
    ("validate_batch", 5, "argument 'queries'"),
], ids=["query-int", "query-list", "queries-str", "queries-bytes", "queries-int"])
def test_argument_errors(warden, method, arg, match):
    with pytest.raises(TypeError, match=match):
        getattr(warden, method)(arg)


def test_keyword_arguments(warden):
    assert warden.validate(query="RETURN 1").is_valid
    assert len(warden.validate_batch(queries=("RETURN 1",))) == 1
    with pytest.raises(TypeError, match="unexpected keyword argument 'q'"):
        warden.validate(q="RETURN 1")



# ---- spans ----------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "query, code, texts",
    [
        ("MATCH (n:Persn) RETURN n", "E201", [":Persn"[1:]]),
        ("MATCH (n:Person) SET n:Persn RETURN n", "E202", ["Persn"]),
        ("MATCH (n:Person) REMOVE n:`Persn` RETURN n", "E203", ["`Persn`"]),
        ("MATCH (a)-[:KNOWZ]->(b) RETURN a", "E211", ["KNOWZ"]),
        ("MATCH (m:Movie {titel: 'x'}) RETURN m", "E301", ["titel"]),
        ("MATCH ()-[r:ACTED_IN {rolez: 1}]->() RETURN r", "E302", ["rolez"]),
        ("MATCH (m:Movie) RETURN m.titel", "E303", ["titel"]),
        ("MATCH ()-[r:KNOWS]->() RETURN r.sinse", "E304", ["sinse"]),
        # A finding about several tokens: the relationship type and the node's label.
        ("MATCH (m:Movie)-[:ACTED_IN]->(p:Person) RETURN m", "E401", ["Movie", "ACTED_IN"]),
        ("MATCH (p:Person)-[:ACTED_IN]->(q:Person) RETURN p", "E401", ["ACTED_IN", "Person"]),
        ("MATCH (n:Person) RETURN x", "E501", ["x"]),
        ("MATCH (n:Person) RETURN n.name AS a, n.age AS a", "E502", ["a"]),
        ("MATCH (n:Person) RETURN sum('x')", "E601", ["'x'"]),
        ("MATCH (n:Person) WHERE count(n) > 1 RETURN n", "E602", ["count(n)"]),
        ("MATCH (n:Person) RETURN size(n.name, 2)", "E603", ["size(n.name, 2)"]),
        ("MATCH (n:Person) RETURN n LIMIT 'ten'", "E611", ["'ten'"]),
        ("MATCH (n:Person) RETURN n SKIP 1.5", "E614", ["1.5"]),
        ("MATCH (a:Person), (b:Movie) RETURN a, b", "W101", ["(b:Movie)"]),
        ("MATCH (n:Person) RETURN frobnicate(n)", "W103", ["frobnicate"]),
        ("MATCH (n)-->(m:Movie) RETURN n", "W201", ["(n)"]),
        ("MATCH (a:Person)-[:KNOWS*]->(b:Person) RETURN b", "W202", ["-[:KNOWS*]->"]),
        # Characters, not bytes: non-ASCII text before the span.
        ("MATCH (n:Person {name: 'Ærø 北京'}) RETURN n.nmae", "E303", ["nmae"]),
        ("RETURN '€' AS x UNION MATCH (n:`Persön`) RETURN n AS x", "E201", ["`Persön`"]),
        # A syntax error: the character at the failure position, or nothing at the end.
        ("MATCH (n:Person) WHERE n.name = 'ß' RETURN", "E101", [""]),
        ("MATCH (n:Persön RETURN n", "E101", ["ö"]),
    ],
    ids=lambda v: v if isinstance(v, str) and len(v) == 4 else None,
)
def test_spans_point_at_what_a_finding_concerns(warden, query, code, texts):
    found = [d for d in warden.validate(query).diagnostics if d.code == code]
    assert found, code
    spans = found[0].spans
    assert isinstance(spans, tuple) and all(isinstance(s, tuple) and len(s) == 2 for s in spans)
    assert [query[start:end] for start, end in spans] == texts


def test_batches_count_characters_as_validate_does(warden):
    queries = ["MATCH (n:Person {name: 'Ærø 北京'}) RETURN n.nmae", "MATCH (n:Persön RETURN n",
               "RETURN '😀' AS x UNION MATCH (n:Persn) RETURN n AS x"]
    expected = [[d.spans for d in warden.validate(q).diagnostics] for q in queries]
    assert [[d.spans for d in r.diagnostics] for r in warden.validate_batch(queries)] == expected
    assert expected[2] == [((31, 36),)] and queries[2][31:36] == "Persn"


def test_spans_leave_the_dict_and_json_forms_alone(warden):
    r = warden.validate("MATCH (n:Persn) RETURN n")
    assert list(r.to_dict()["diagnostics"][0]) == ROLE_KEYS
    assert "spans" not in r.to_json()


# ---- subjects -------------------------------------------------------------------------------


@pytest.mark.parametrize("query, code, subject", [
    ("MATCH (n:Persn) RETURN n", "E201", ("label", "Persn", None)),
    ("MATCH (n:Person) REMOVE n:`Pers on` RETURN n", "E203", ("label", "Pers on", None)),
    ("MATCH (a)-[:KNOWZ]->(b) RETURN a", "E211", ("rel_type", "KNOWZ", None)),
    ("MATCH (m:Movie {titel: 'x'}) RETURN m", "E301", ("property_key", "titel", None)),
    ("MATCH (m:Movie) RETURN m.titel", "E303", ("property_key", "titel", "m")),
    ("MATCH ()-[r:KNOWS]->() RETURN r.`sin ce`", "E304", ("property_key", "sin ce", "r")),
    ("MATCH (m:Movie)-[:ACTED_IN]->(p:Person) RETURN m", "E401", ("rel_type", "ACTED_IN", None)),
    ("MATCH (n:Person) RETURN x", "E501", ("variable", "x", None)),
    ("MATCH (n:Person) WHERE count(n) > 1 RETURN n", "E602", ("function", "count", None)),
    ("MATCH (n:Person) RETURN frobnicate(n)", "W103", ("function", "frobnicate", None)),
    # Findings about the query's shape concern no name.
    ("MATCH (a:Person), (b:Movie) RETURN a, b", "W101", (None, None, None)),
    ("MATCH (n:Person) RETURN n LIMIT 'ten'", "E611", (None, None, None)),
    ("MATCH (n:Person RETURN n", "E101", (None, None, None)),
], ids=lambda v: v if isinstance(v, str) and len(v) == 4 else None)
def test_subject_names_what_a_finding_concerns(warden, query, code, subject):
    found = [d for d in warden.validate(query).diagnostics if d.code == code]
    assert found, code
    assert found[0].subject == subject


def test_subject_leaves_repr_and_the_dict_and_json_forms_alone(warden):
    r = warden.validate("MATCH (m:Movie) RETURN m.titel")
    d = r.diagnostics[0]
    assert repr(d) == (
        "ValidationDiagnostic(code='E303', severity='error', message='Unknown property 'titel' "
        "on variable 'm' with label :Movie, did you mean .title?', suggestion='title')")
    assert list(d.to_dict()) == ROLE_KEYS and "subject" not in r.to_json()
    with pytest.raises(AttributeError):
        d.subject = ("label", "x", None)

# ---- corrected query ------------------------------------------------------------------------

FIX_CASES = [
    ("label", "MATCH (n:Persn) RETURN n", "MATCH (n:Person) RETURN n"),
    ("label-twice", "MATCH (a:Persn)-[:KNOWS]->(b:Persn) RETURN a, b",
     "MATCH (a:Person)-[:KNOWS]->(b:Person) RETURN a, b"),
    ("correct-name-kept", "MATCH (n:Person) WHERE n.nam = 'x' RETURN n.name",
     "MATCH (n:Person) WHERE n.name = 'x' RETURN n.name"),
    ("string-literal-kept", "MATCH (n:Persn) WHERE n.name = ':Persn' RETURN n",
     "MATCH (n:Person) WHERE n.name = ':Persn' RETURN n"),
    ("comment-kept", "MATCH (n:Persn) // :Persn here\nRETURN n /* :Persn */",
     "MATCH (n:Person) // :Persn here\nRETURN n /* :Persn */"),
    ("variable-and-alias-kept", "MATCH (nam:Person) RETURN nam.nam AS nam",
     "MATCH (nam:Person) RETURN nam.name AS nam"),
    ("backticked-label", "MATCH (n:`Persn`) RETURN n", "MATCH (n:Person) RETURN n"),
    ("backticked-key", "MATCH (n:Person) RETURN n.`nam`", "MATCH (n:Person) RETURN n.name"),
    ("second-alternative", "MATCH (a:Person)-[:KNOWS|KNOWZ]->(b:Person) RETURN a",
     "MATCH (a:Person)-[:KNOWS|KNOWS]->(b:Person) RETURN a"),
    ("second-alternative-colon", "MATCH (a:Person)-[:KNOWZ|:ACTED_IN]->(b) WHERE b.x = 1 RETURN a",
     "MATCH (a:Person)-[:KNOWS|:ACTED_IN]->(b) WHERE b.x = 1 RETURN a"),
    ("map-key", "MATCH (n:Person {nam: 'x'}) RETURN n", "MATCH (n:Person {name: 'x'}) RETURN n"),
    ("set-label", "MATCH (n:Person) SET n:Persn", "MATCH (n:Person) SET n:Person"),
    ("remove-label", "MATCH (n:Person) REMOVE n:Persn", "MATCH (n:Person) REMOVE n:Person"),
    ("label-and-property", "MATCH (n:Persn)-[:KNOWS]->(m:Person) RETURN m.nam",
     "MATCH (n:Person)-[:KNOWS]->(m:Person) RETURN m.name"),
    # The key of a variable with an unknown label cannot be checked until the label is fixed: the
    # corrected query's second round fixes it.
    ("label-then-key", "MATCH (n:Persn) RETURN n.nam", "MATCH (n:Person) RETURN n.name"),
    # Each finding renames its own token: "nam" is "name" on Person and "nick" on Movie.
    ("same-name-two-fixes", "MATCH (p:Person)-[:ACTED_IN]->(m:Movie) WHERE p.nam = m.nam RETURN p",
     "MATCH (p:Person)-[:ACTED_IN]->(m:Movie) WHERE p.name = m.nick RETURN p"),
]


@pytest.mark.parametrize("query, fixed", [c[1:] for c in FIX_CASES], ids=[c[0] for c in FIX_CASES])
def test_fixed_query(warden, query, fixed):
    r = warden.validate(query)
    assert not r.is_valid
    assert r.fixed_query == fixed
    # The corrected query parses and no longer has the errors it fixed.
    again = warden.validate(fixed)
    assert again.syntax_errors == [] and not set(r.errors) & set(again.errors)


@pytest.mark.parametrize("query, fixed", [
    ("MATCH (n:My_Label) RETURN n", "MATCH (n:`My Label`) RETURN n"),
    ("MATCH (n:Matc) RETURN n", "MATCH (n:`Match`) RETURN n"),
    ("MATCH (n:`My Label`) RETURN n.first_name", "MATCH (n:`My Label`) RETURN n.`first name`"),
], ids=["blank", "reserved-word", "property"])
def test_fixed_query_backticks_replacement(odd_warden, query, fixed):
    r = odd_warden.validate(query)
    assert r.fixed_query == fixed
    assert odd_warden.validate(fixed).errors == []


@pytest.mark.parametrize("query", [
    # Unknown label without any close candidate: no suggestion, so no fix.
    "MATCH (n:Zzzzzzzz) RETURN n",
    # The rename would leave an error it cannot fix (Movie has no "name"): no corrected query.
    "MATCH (n:Persn) RETURN n.title",
], ids=["no-suggestion", "error-left-after-the-fix"])
def test_no_fixed_query(warden, query):
    r = warden.validate(query)
    assert not r.is_valid and r.fixed_query is None


@pytest.mark.parametrize("dialect", ["core", "cypher5"])
def test_fixed_query_renames_only_the_occurrence_found(dialect):
    # "name" is a key of :Rack, not of :Switch: only s.name is renamed; r.name and the map key stay.
    warden = qw.QueryWarden(
        qw.Schema({"Rack": ["name", "rack"], "Switch": ["ip", "rack"]},
                  {"HOLDS": ("Rack", "Switch", [])}), dialect=dialect)
    r = warden.validate("MATCH (r:Rack {name: 'x'})-[:HOLDS]->(s:Switch) RETURN s.name, r.name")
    assert [d.code for d in r.diagnostics] == ["E303"]
    assert r.fixed_query == "MATCH (r:Rack {name: 'x'})-[:HOLDS]->(s:Switch) RETURN s.rack, r.name"


def test_no_fixed_query_for_unwritable_name():
    # A backtick cannot be written inside a name in this dialect.
    w = qw.QueryWarden(qw.Schema({"a`b": []}, {}))
    r = w.validate("MATCH (n:ab) RETURN n")
    assert r.diagnostics[0].suggestion_replacement == ":a`b"
    assert r.fixed_query is None


# ---- batches and threads --------------------------------------------------------------------

BATCH_QUERIES = [
    "MATCH (n:Person) RETURN n.name",
    "MATCH (n:Persn) RETURN n",
    "MATCH (n RETURN n",
    "MATCH (n) RETURN n",
    "MATCH (a:Person)-[:KNOWZ]->(b:Movie) RETURN a.nam, b",
    "",
    "RETURN 1 AS x, 2 AS x",
]


def test_batch_empty(warden):
    assert warden.validate_batch([]) == []


def test_batch_equals_loop(warden):
    queries = BATCH_QUERIES * 150
    expected = [warden.validate(q).to_dict() for q in queries]
    results = warden.validate_batch(queries)
    assert [r.to_dict() for r in results] == expected
    assert [r.to_dict() for r in warden.validate_batch(tuple(queries[:3]))] == expected[:3]


def test_threads_share_one_warden(warden):
    queries = BATCH_QUERIES * 40
    expected = [warden.validate(q).to_json() for q in queries]
    failures = []

    def worker(use_batch):
        for _ in range(5):
            if use_batch:
                got = [r.to_json() for r in warden.validate_batch(queries)]
            else:
                got = [warden.validate(q).to_json() for q in queries]
            if got != expected:
                failures.append(use_batch)

    threads = [threading.Thread(target=worker, args=(i % 2 == 0,)) for i in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert failures == []


@pytest.mark.parametrize("method", ["validate_batch", "validate_columns"])
def test_exit_while_batches_run(method):
    # Daemon threads still inside a batch when the interpreter exits must neither hang nor
    # crash the process (taking the lock back during finalization used to abort it).
    code = (
        "import threading, _querywarden as qw\n"
        "w = qw.QueryWarden(qw.Schema({'Person': ['name']}, {}))\n"
        "qs = ['MATCH (n:Persn) RETURN n.nam'] * 300\n"
        "def run():\n"
        f"    while True: w.{method}(qs)\n"
        "for _ in range(4): threading.Thread(target=run, daemon=True).start()\n"
        f"w.{method}(qs)\n"
        "print('done')\n"
    )
    for _ in range(3):
        proc = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                              timeout=60)
        assert (proc.returncode, proc.stdout) == (0, "done\n"), proc.stderr


# ---- cells that are no query text -------------------------------------------------------------

E100 = "Not a query text: the cell is {}"


class Broken:
    """A number whose str() fails: its cell is named by its type alone."""

    def __index__(self):
        return 1

    def __str__(self):
        raise RuntimeError("no text")


@pytest.mark.parametrize("cell, named", [
    (None, "None"),
    (float("nan"), "float nan"),
    (b"MATCH (n) RETURN n", "bytes"),
    (5, "int 5"),
    (True, "bool True"),
    (2.5, "float 2.5"),
    (10 ** 50, "int 1000000000000000000000000000000000000..."),
    (["MATCH (n) RETURN n"], "list"),
    (Broken(), "Broken"),
], ids=["none", "nan", "bytes", "int", "bool", "float", "long-int", "list", "str-fails"])
@pytest.mark.parametrize("method", ["validate_batch", "validate_columns"])
def test_a_cell_that_is_no_text_gets_its_own_result(warden, method, cell, named):
    queries = ["MATCH (n:Persn) RETURN n", cell, "MATCH (n:Person) RETURN n.name"]
    expected = [warden.validate(q).to_dict() for q in (queries[0], queries[2])]
    got = getattr(warden, method)(queries)
    if method == "validate_columns":
        assert got["is_valid"] == [False, False, True]
        assert got["codes"][1] == ["E100"]
        assert got["messages"][1] == [E100.format(named)]
        assert got["fixed_query"][1] is None
        assert [got["codes"][0], got["codes"][2]] == [[d["code"] for d in e["diagnostics"]]
                                                      for e in expected]
        return
    first, middle, last = got
    assert [first.to_dict(), last.to_dict()] == expected  # the rest of the batch goes on
    assert not middle and len(middle) == 1
    assert middle.errors == middle.syntax_errors == [E100.format(named)]
    assert middle.semantic_errors == middle.warnings == [] and middle.fixed_query is None
    (d,) = middle.diagnostics
    assert (d.code, d.code_name, d.severity, d.spans, d.position_line) == (
        "E100", "NotQueryText", "error", (), None)
    assert pickle.loads(pickle.dumps(middle)).to_json() == middle.to_json()


@pytest.mark.parametrize("make", [
    lambda qs: iter(qs),
    lambda qs: (q for q in qs),
    lambda qs: dict.fromkeys(qs),
    lambda qs: __import__("collections").deque(qs),
], ids=["iterator", "generator", "dict-keys", "deque"])
def test_any_iterable_is_a_batch(warden, make):
    queries = ["MATCH (n:Persn) RETURN n", "MATCH (n:Person) RETURN n.name", "RETURN 1"]
    expected = [warden.validate(q).to_json() for q in queries]
    assert [r.to_json() for r in warden.validate_batch(make(queries))] == expected
    assert warden.validate_columns(make(queries))["is_valid"] == [False, True, True]


def test_a_pandas_column_with_gaps(warden):
    pd = pytest.importorskip("pandas")
    column = pd.Series(["MATCH (n:Person) RETURN n.name", None, float("nan"), pd.NA],
                       dtype=object)
    frame = pd.DataFrame(warden.validate_columns(column))
    assert frame["is_valid"].tolist() == [True, False, False, False]
    assert frame["messages"].tolist()[1:] == [[E100.format(named)] for named in
                                              ("None", "float nan", "NAType")]
    assert [r.is_valid for r in warden.validate_batch(column)] == [True, False, False, False]


def test_a_failing_iterable_names_the_cell(warden):
    def answers():
        yield "RETURN 1"
        yield None
        raise LookupError("the source broke")

    with pytest.raises(LookupError) as info:
        warden.validate_batch(answers())
    if sys.version_info >= (3, 11):
        assert info.value.__notes__ == ["while reading queries[2]"]
    with pytest.raises(UnicodeEncodeError) as info:
        warden.validate_columns(["RETURN 1", None, "RETURN '\ud800'"])
    assert str(info.value).endswith("surrogates not allowed (queries[2])")


# ---- columns --------------------------------------------------------------------------------


def test_columns_equal_the_batch(warden):
    queries = BATCH_QUERIES * 150
    columns = warden.validate_columns(queries)
    assert list(columns) == ["is_valid", "codes", "messages", "fixed_query"]
    results = warden.validate_batch(queries)
    assert columns["is_valid"] == [r.is_valid for r in results]
    assert columns["codes"] == [[d.code for d in r.diagnostics] for r in results]
    assert columns["messages"] == [[d.message for d in r.diagnostics] for r in results]
    assert columns["fixed_query"] == [r.fixed_query for r in results]
    assert warden.validate_columns(queries=[]) == {"is_valid": [], "codes": [], "messages": [],
                                                   "fixed_query": []}
    with pytest.raises(TypeError, match="argument 'queries'"):
        warden.validate_columns("MATCH (n) RETURN n")


def test_columns_make_a_data_frame_and_a_table(warden):
    pd = pytest.importorskip("pandas")
    pa = pytest.importorskip("pyarrow")
    columns = warden.validate_columns(BATCH_QUERIES)
    frame = pd.DataFrame(columns)
    assert frame.shape == (len(BATCH_QUERIES), 4) and frame["is_valid"].dtype == bool
    table = pa.table(columns)
    assert table.column("codes").to_pylist() == columns["codes"]
    assert str(table.schema.field("fixed_query").type) == "string"


# ---- read-only mode -------------------------------------------------------------------------


@pytest.fixture(scope="module")
def reader(warden):
    return qw.QueryWarden(warden.schema, read_only=True, read_only_procedures=["my.reads.*"])


@pytest.mark.parametrize("query, message, spans", [
    ("CREATE (n:Person)", "CREATE is not allowed in a read-only query", ["CREATE"]),
    ("MATCH (n:Person) detach /* why */ delete n",
     "DETACH DELETE is not allowed in a read-only query", ["detach", "delete"]),
    ("MATCH (n:Person) SET n.name = 'x' REMOVE n.age", "SET is not allowed in a read-only query",
     ["SET"]),
    ("MATCH (n:Person) CALL { WITH n MERGE (n)-[:KNOWS]->(:Person) } RETURN n",
     "MERGE is not allowed in a read-only query", ["MERGE"]),
    ("MATCH (n:Person) FOREACH (x IN [1] | SET n.age = x)",
     "FOREACH is not allowed in a read-only query", ["FOREACH"]),
    ("MATCH (n:Person {name: 'Ærø 北京'}) DELETE n", "DELETE is not allowed in a read-only query",
     ["DELETE"]),
    ("CALL db.createLabel('X')", "CALL db.createLabel is not allowed in a read-only query: the "
     "procedure is not known to be read-only", ["CALL", "db.createLabel"]),
    ("MATCH (n:Person) call `my`.proc(n) YIELD x RETURN x", "CALL `my`.proc is not allowed in a "
     "read-only query: the procedure is not known to be read-only", ["call", "`my`.proc"]),
], ids=["create", "detach-delete", "first-of-two", "in-subquery", "foreach", "non-ascii",
        "write-procedure", "unknown-procedure"])
def test_read_only_mode_names_the_first_writing_clause(reader, query, message, spans):
    r = reader.validate(query)
    d = r.diagnostics[0]
    assert (d.code, d.code_name, d.severity, d.message) == (
        "E701", "WriteInReadOnly", "error", message)
    assert [query[a:b] for a, b in d.spans] == spans
    assert d.suggestion_replacement is None and not r.is_valid and r.fixed_query is None


@pytest.mark.parametrize("query", [
    "MATCH (n:Person) RETURN n.name",
    "CALL db.labels() YIELD label RETURN label",
    "CALL my.reads.thing()",
], ids=["match", "built-in-procedure", "added-procedure"])
def test_read_only_mode_lets_reading_queries_pass(reader, warden, query):
    assert reader.validate(query).to_json() == warden.validate(query).to_json()


def test_read_only_finding_comes_first_and_others_follow(reader, warden):
    query = "MATCH (n:Persn) SET n.nam = 'x'"
    codes = [d.code for d in reader.validate(query).diagnostics]
    assert codes == ["E701"] + [d.code for d in warden.validate(query).diagnostics]
    assert warden.validate(query).fixed_query is not None
    assert reader.validate(query).fixed_query is None
    assert warden.validate("CREATE (n:Person)").is_valid


# ---- bound variables ------------------------------------------------------------------------


@pytest.fixture(scope="module")
def chunks():
    return qw.Schema({"Chunk": ["text", "index"], "Document": ["title"]},
                     {"PART_OF": ("Chunk", "Document", ["weight"])})


FRAGMENT = "WITH node, score MATCH (node)-[:PART_OF]->(d:Document) RETURN d.title, score"


@pytest.mark.parametrize("query, findings", [
    (FRAGMENT, []),
    ("RETURN node.text, score ORDER BY score DESC", []),
    ("WITH node, score RETURN node.txt, score",
     [("E303", "Unknown property 'txt' on variable 'node' with label :Chunk, did you mean .text?")]),
    ("RETURN node.text, other", [("E501", "Variable 'other' is not bound in this scope")]),
    ("WITH score RETURN node", [("E501", "Variable 'node' is not bound in this scope")]),
    ("RETURN node.text UNION RETURN node.index AS text", []),
    ("RETURN rel.weight, rel.wieght",
     [("E304", "Unknown property 'wieght' on variable 'rel' with relationship type :PART_OF, "
               "did you mean .weight?")]),
], ids=["fragment", "order-by", "property-checked", "other-unbound", "dropped-by-with",
        "union-branches", "relationship"])
def test_bound_variables_start_every_query(chunks, query, findings):
    w = qw.QueryWarden(chunks, bound={"node": ["Chunk"], "score": [], "rel": ("PART_OF",)})
    r = w.validate(query)
    assert [(d.code, d.message) for d in r.diagnostics if d.severity == "error"] == findings


def test_without_bound_variables_the_fragment_is_unbound(chunks):
    r = qw.QueryWarden(chunks).validate(FRAGMENT)
    assert [(d.code, d.spans) for d in r.diagnostics if d.severity == "error"] == [
        ("E501", ((5, 9),)), ("E501", ((11, 16),))]


@pytest.mark.parametrize("options, error, message", [
    ({"read_only": 1}, TypeError, "argument 'read_only': 'int' object cannot be converted to 'bool'"),
    ({"bound": [("node", ["Chunk"])]}, TypeError,
     "argument 'bound': 'list' object cannot be converted to 'Mapping'"),
    ({"bound": {1: []}}, TypeError, "argument 'bound': variable names must be str, not 'int'"),
    ({"bound": {"node": "Chunk"}}, TypeError,
     "argument 'bound['node']': a str cannot be taken as a list of str"),
    ({"bound": {"node": [None]}}, TypeError,
     "argument 'bound['node']': 'NoneType' object cannot be converted to 'str'"),
    ({"bound": {"node": ["Chunks"]}}, ValueError,
     "bound variable 'node': 'Chunks' is neither a node label nor a relationship type of the "
     "schema"),
    ({"bound": {"": []}}, ValueError, "a bound variable needs a name"),
    ({"read_only_procedures": "my.*"}, TypeError,
     "argument 'read_only_procedures': a str cannot be taken as a list of str"),
    ({"read_only_procedures": ["my."]}, ValueError,
     "'my.' is neither a procedure name nor a namespace such as 'apoc.meta.*'"),
    ({"colour": 1}, TypeError,
     "QueryWarden.__new__() got an unexpected keyword argument 'colour'"),
], ids=["read-only-int", "bound-list", "bound-key", "bound-str", "bound-label-none",
        "bound-unknown-label", "bound-empty-name", "procedures-str", "procedures-entry",
        "unknown-option"])
def test_option_errors(chunks, options, error, message):
    with pytest.raises(error) as caught:
        qw.QueryWarden(chunks, **options)
    assert str(caught.value) == message


def test_options_give_them_back(chunks):
    w = qw.QueryWarden(chunks, read_only=True, bound={"node": ["Chunk", "Chunk"], "score": ()},
                       read_only_procedures=("my.proc", "apoc.meta.*"))
    assert w.options == {"read_only": True, "bound": {"node": ["Chunk", "Chunk"], "score": []},
                         "read_only_procedures": ["my.proc", "apoc.meta.*"]}
    again = qw.QueryWarden(w.schema, **w.options)
    assert again.options == w.options
    assert qw.QueryWarden(chunks).options == {"read_only": False, "bound": {},
                                              "read_only_procedures": []}
    assert qw.QueryWarden(chunks, False, None, None).options == qw.QueryWarden(chunks).options
