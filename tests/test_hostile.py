"""Hostile input: huge and deeply nested queries, huge batches and schemas, NUL bytes and lone
surrogates, allocation failure under an address-space limit, and the inputs the fuzzers once
found failing (fuzz/regressions/).

Cases that could take the interpreter down (deep nesting, allocation failure) run in a child
interpreter so that a crash fails one test instead of the session. Unless QW_STRESS_FULL=1 is
set, the batch of one million queries is reduced to 50,000 and the structured 10 MB queries
(lists, chains, patterns, clauses) to 2 MB.
"""

import json
import os
import pathlib
import subprocess
import sys
import textwrap

import pytest

import _querywarden as qw

FULL = os.environ.get("QW_STRESS_FULL") == "1"
ROOT = pathlib.Path(__file__).resolve().parent.parent
CHILD_ENV = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))

SCHEMA = qw.Schema(
    {"Person": ["name", "age"], "Movie": ["title"]},
    {"ACTED_IN": ("Person", "Movie", ["roles"])},
)
WARDEN = qw.QueryWarden(SCHEMA)
MB = 1 << 20


def run_child(code, timeout=300):
    return subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True,
        timeout=timeout, env=CHILD_ENV,
    )


def check_consistent(result):
    assert result.is_valid == (not result.errors)
    assert len(result.diagnostics) == len(result.errors) + len(result.warnings)
    json.loads(result.to_json())


# ---- size -----------------------------------------------------------------------------------

# Texts of about `size` bytes. Those whose parse builds a structure per few bytes (lists, chains,
# patterns, clauses) take seconds at 10 MB, so CI gives them 2 MB and QW_STRESS_FULL=1 the full 10;
# the rest are always 10 MB.
STRUCTURED = 10 * MB if FULL else 2 * MB
BIG_QUERIES = {
    "string-literal": lambda: "RETURN '" + "x" * (10 * MB) + "' AS s",
    "whitespace": lambda: " " * (10 * MB) + "RETURN 1",
    "comment": lambda: "/*" + "*" * (10 * MB) + "*/ RETURN 1",
    "garbage": lambda: "MATCH (n) RETURN n " + "@#" * (5 * MB),
    "unclosed-string": lambda: "RETURN '" + "x" * (10 * MB),
    "list-literal": lambda: "RETURN [" + "1," * (STRUCTURED // 2) + "1] AS l",
    "long-pattern": lambda: ("MATCH (a:Person)" + "-[:ACTED_IN]->(:Movie)<-[:ACTED_IN]-(:Person)"
                             * (STRUCTURED // 44) + " RETURN a"),
    "many-clauses": lambda: "MATCH (n:Person) " + "WITH n " * (STRUCTURED // 7) + "RETURN n",
    "sum-chain": lambda: "RETURN " + "1 + " * (STRUCTURED // 4) + "1",
    "and-chain": lambda: ("MATCH (n:Person) WHERE " + "n.age > 1 AND " * (STRUCTURED // 14)
                          + "true RETURN n"),
}


@pytest.mark.parametrize("name", list(BIG_QUERIES))
def test_huge_query(name):
    # In a child: a long chain of operators is also a deep tree, which must be refused or walked
    # without exhausting the stack.
    proc = run_child(f"""
        import json, _querywarden as qw
        import sys
        sys.path.insert(0, {str(ROOT / 'tests')!r})
        from test_hostile import BIG_QUERIES, WARDEN, check_consistent
        query = BIG_QUERIES[{name!r}]()
        check_consistent(WARDEN.validate(query))
        info = qw.parse_query(query)
        assert len(info.errors) == (0 if info.is_valid else 1)
        print("ok")
    """)
    assert proc.returncode == 0, proc.stderr[-3000:]
    assert proc.stdout.strip() == "ok"


# ---- depth ----------------------------------------------------------------------------------

DEPTH = 100_000
NESTED = {
    "parentheses": "RETURN " + "(" * DEPTH + "1" + ")" * DEPTH,
    "brackets": "RETURN " + "[" * DEPTH + "]" * DEPTH,
    "maps": "RETURN " + "{a: " * DEPTH + "1" + "}" * DEPTH,
    "unclosed-parentheses": "RETURN " + "(" * DEPTH,
    "not-chain": "RETURN " + "NOT " * DEPTH + "true",
    "negation-chain": "RETURN " + "-" * DEPTH + "1",
    "index-chain": "RETURN [1]" + "[0]" * DEPTH,
    "property-chain": "MATCH (n:Person) RETURN n" + ".name" * DEPTH,
    "subqueries": "CALL { " * DEPTH + "RETURN 1" + " }" * DEPTH + " RETURN 1",
    "exists": "MATCH (n) WHERE " + "EXISTS { MATCH (n) WHERE " * DEPTH + "true" + " }" * DEPTH
              + " RETURN n",
    "foreach": "MATCH (n) " + "FOREACH (x IN [1] | " * DEPTH + "SET n.a = 1" + ")" * DEPTH,
    "case": "RETURN " + "CASE WHEN true THEN " * DEPTH + "1" + " END" * DEPTH,
    "list-comprehension": "RETURN " + "[x IN " * DEPTH + "[1]" + "]" * DEPTH,
}


@pytest.mark.parametrize("name", list(NESTED))
def test_deep_nesting_fails_cleanly(name):
    # A too-deep text must come back as a syntax error (or a valid result), never a crash; and
    # a batch, whose tasks run on worker threads with their own stacks, must say the same.
    proc = run_child(f"""
        import sys, _querywarden as qw
        sys.path.insert(0, {str(ROOT / 'tests')!r})
        from test_hostile import NESTED, WARDEN, check_consistent
        query = NESTED[{name!r}]
        single = WARDEN.validate(query)
        check_consistent(single)
        assert single.is_valid or len(single.syntax_errors) == 1 or single.semantic_errors
        batch = WARDEN.validate_batch([query, query])
        assert [r.to_json() for r in batch] == [single.to_json()] * 2
        info = qw.parse_query(query)
        assert info.is_valid == (not single.syntax_errors)
        print("ok")
    """)
    assert proc.returncode == 0, proc.stderr[-3000:]
    assert proc.stdout.strip() == "ok"


@pytest.mark.parametrize(
    "text",
    [
        "[" * DEPTH,
        '{"a":' * DEPTH,
        '{"nodes": {"A": ' + "[" * DEPTH,
        '{"nodes": {}, "relationships": {"R": ["A", "B", ' + "[" * DEPTH + "]]}}",
    ],
    ids=["arrays", "objects", "in-nodes", "in-relationships"],
)
def test_deep_schema_json_is_refused(text):
    with pytest.raises(ValueError, match="^Invalid Schema JSON: "):
        qw.Schema.from_json(text)


# ---- count ----------------------------------------------------------------------------------


def test_huge_batch():
    n = 1_000_000 if FULL else 50_000
    queries = ["MATCH (n:Person) RETURN n.name", "MATCH (n:Persn) RETURN n", "RETURN ("] * (n // 3)
    results = WARDEN.validate_batch(queries)
    assert len(results) == len(queries)
    assert [r.is_valid for r in results[:6]] == [True, False, False] * 2
    assert results[-2].fixed_query == "MATCH (n:Person) RETURN n"
    assert results[-1].syntax_errors


def test_schema_with_a_hundred_thousand_labels():
    labels = {f"Label{i:06d}": [f"p{i % 7}"] for i in range(100_000)}
    schema = qw.Schema(labels, {"R": ("Label000001", "Label099999", [])})
    warden = qw.QueryWarden(schema)
    assert warden.validate("MATCH (n:Label050000) RETURN n.p6").is_valid
    result = warden.validate("MATCH (n:Label05000x) RETURN n")
    assert [d.code for d in result.diagnostics] == ["E201"]
    result = warden.validate("MATCH (n:Completely_Unknown_Name)-[:Q]->(m) RETURN n")
    assert {d.code for d in result.diagnostics} >= {"E201"}
    generated = qw.CypherGenerator(schema, 1).generate_batch("match_relationship", 3)
    assert all(warden.validate(q).is_valid for q in generated)


# ---- text content ---------------------------------------------------------------------------


def test_nul_bytes_are_ordinary_characters():
    result = WARDEN.validate("RETURN 'a\x00b' AS s")
    assert result.is_valid
    assert WARDEN.validate("RETURN 1\x00").syntax_errors
    assert "\\u0000" in WARDEN.validate("MATCH (n:`P\x00`) RETURN n").to_json()

    schema = qw.Schema({"A\x00B": ["p\x00"]}, {"R\x00": ("A\x00B", "A\x00B", [])})
    assert qw.Schema.from_json(schema.to_json()).to_dict() == schema.to_dict()
    assert "\\0" in repr(schema)
    warden = qw.QueryWarden(schema)
    assert warden.validate("MATCH (n:`A\x00B`)-[:`R\x00`]->(m) RETURN n.`p\x00`").is_valid
    result = warden.validate("MATCH (n:`A\x00C`) RETURN n")
    assert result.diagnostics[0].suggestion_replacement == ":A\x00B"
    assert "A\x00B" in result.fixed_query
    info = qw.parse_query("MATCH (n:`x\x00y`) RETURN n.`\x00`")
    assert info.labels_used == ["x\x00y"] and info.properties_used == ["\x00"]


LONE = "\ud800"
SURROGATE_CALLS = {
    "validate": lambda: WARDEN.validate("RETURN '" + LONE + "'"),
    "validate_batch": lambda: WARDEN.validate_batch(["RETURN 1", LONE]),
    "parse_query": lambda: qw.parse_query(LONE + "MATCH (n) RETURN n"),
    "schema-label": lambda: qw.Schema({LONE: []}, {}),
    "schema-property": lambda: qw.Schema({"A": ["x", "\udfff"]}, {}),
    "schema-relationship": lambda: qw.Schema({}, {"R": ("A", LONE, [])}),
    "from_json": lambda: qw.Schema.from_json('{"nodes": {"' + LONE + '": []}, '
                                             '"relationships": {}}'),
    "lookup": lambda: SCHEMA.node_properties(LONE),
    "generate": lambda: qw.CypherGenerator(SCHEMA, 1).generate(LONE),
}


@pytest.mark.parametrize("name", list(SURROGATE_CALLS))
def test_lone_surrogates_raise_unicode_encode_error(name):
    with pytest.raises(UnicodeEncodeError):
        SURROGATE_CALLS[name]()
    # The module stays usable afterwards.
    assert WARDEN.validate("MATCH (n:Person) RETURN n").is_valid


@pytest.mark.parametrize("read, error", [
    (lambda: qw.Schema.from_structured_schema({"node_props": {"A": [{"property": LONE}]},
                                               "relationships": []}), UnicodeEncodeError),
    (lambda: qw.Schema.from_triples([("A", "R", "B"), ("A", LONE, 1)]), UnicodeEncodeError),
    # The read stops at the first failure in reading order, whichever kind it is.
    (lambda: qw.Schema.from_structured_schema({"node_props": {"A": 5, "B": [LONE]},
                                               "relationships": []}), ValueError),
    (lambda: qw.Schema.from_structured_schema({"node_props": {"B": [LONE], "A": 5},
                                               "relationships": []}), UnicodeEncodeError),
    # Keys the shape does not name are never read.
    (lambda: qw.Schema.from_structured_schema({"node_props": {}, "relationships": [],
                                               "metadata": {LONE: LONE}}), None),
], ids=["structured", "triples", "shape-error-first", "surrogate-first", "ignored-key"])
def test_importers_stop_at_the_first_value_they_cannot_read(read, error):
    if error is None:
        assert read().node_labels() == []
        return
    with pytest.raises(error):
        read()


def test_importers_walk_a_snapshot_of_each_dict():
    # Showing the first key in the error path empties the dict being walked.
    class Emptying:
        def __init__(self, target):
            self.target = target

        def __repr__(self):
            self.target.clear()
            return "Emptying()"

    node_props = {}
    node_props[Emptying(node_props)] = []
    node_props["B"] = ["x"]
    with pytest.raises(ValueError) as info:
        qw.Schema.from_structured_schema({"node_props": node_props, "relationships": []})
    assert str(info.value) == (
        "Invalid structured schema at node_props[Emptying()]: expected a str key, got Emptying")


def test_escaped_surrogate_in_schema_json():
    # JSON can spell a lone surrogate as an escape; the reader must refuse or replace it, never
    # hand out a str that Python cannot hold.
    try:
        schema = qw.Schema.from_json('{"nodes": {"\\ud800": []}, "relationships": {}}')
    except ValueError:
        return
    for label in schema.node_labels():
        label.encode("utf-8")


# ---- allocation failure ---------------------------------------------------------------------

ALLOCATIONS = {
    "validate": "WARDEN.validate(big)",
    "validate_batch": "WARDEN.validate_batch([big, big])",
    "parse_query": "qw.parse_query(big)",
    "generate_batch": "qw.CypherGenerator(SCHEMA, 1).generate_batch('match_return', 10**9)",
    "schema": "qw.Schema({f'L{i}': ['p'] * 4 for i in range(3_000_000)}, {})",
}


@pytest.mark.parametrize("name", list(ALLOCATIONS))
def test_allocation_failure_raises_memory_error(name):
    # The text is made before the limit; the parse of a 24 MB list of a few million elements
    # needs far more than the headroom left.
    proc = run_child(f"""
        import resource, sys, _querywarden as qw
        sys.path.insert(0, {str(ROOT / 'tests')!r})
        from test_hostile import WARDEN, SCHEMA
        WARDEN.validate_batch(["RETURN 1"] * 4)      # the pool's threads exist before the limit
        big = "RETURN [" + "1," * (12 << 20) + "1]" if {name!r} != "schema" else ""
        with open("/proc/self/status") as f:
            vm = next(int(l.split()[1]) for l in f if l.startswith("VmSize:")) * 1024
        resource.setrlimit(resource.RLIMIT_AS, (vm + (96 << 20), resource.RLIM_INFINITY))
        try:
            {ALLOCATIONS[name]}
        except MemoryError:
            print("memory-error")
        else:
            print("completed")
        resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
        del big
        assert WARDEN.validate("MATCH (n:Person) RETURN n").is_valid
    """)
    assert proc.returncode == 0, proc.stderr[-3000:]
    assert proc.stdout.strip() == "memory-error"


# ---- inputs the fuzzers found ---------------------------------------------------------------

REGRESSIONS = sorted(
    p for target in ("parse", "engines", "validate")
    for p in (ROOT / "fuzz" / "regressions" / target).glob("*")
    if p.is_file()
)


KNOWN_FAILING = {
    line.strip()
    for line in (ROOT / "fuzz" / "regressions" / "known_failing.txt").read_text().splitlines()
    if line.strip() and not line.startswith("#")
}
KNOWN = pytest.mark.xfail(reason="listed in fuzz/regressions/known_failing.txt", strict=False)


@pytest.mark.parametrize(
    "path",
    [
        pytest.param(p, marks=KNOWN) if f"{p.parent.name}/{p.name}" in KNOWN_FAILING else p
        for p in REGRESSIONS
    ],
    ids=lambda p: f"{p.parent.name}/{p.name}",
)
def test_fuzz_regression_inputs(path):
    text = path.read_bytes().decode("utf-8", "replace")
    # Under an address-space limit, so that an input that makes the core grow without bound
    # fails this test instead of exhausting the machine; none of these inputs should need more
    # than a fraction of that.
    proc = run_child(f"""
        import resource, sys, _querywarden as qw
        resource.setrlimit(resource.RLIMIT_AS, (3 << 30, resource.RLIM_INFINITY))
        sys.path.insert(0, {str(ROOT / 'tests')!r})
        from test_hostile import WARDEN, check_consistent
        text = open({str(path)!r}, 'rb').read().decode('utf-8', 'replace')
        check_consistent(WARDEN.validate(text))
        qw.parse_query(text)
        fixed = WARDEN.validate(text).fixed_query
        if fixed is not None:
            check_consistent(WARDEN.validate(fixed))
        peak_mb = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss >> 10
        assert peak_mb < 1024, f"peak resident size {{peak_mb}} MB"
        print("ok")
    """, timeout=180)
    assert proc.returncode == 0, (text[:200], proc.stderr[-3000:])
