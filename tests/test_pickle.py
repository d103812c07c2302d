"""Pickled forms: every class of the module round-trips through pickle (and copy) to an object
that behaves the same, malformed states are refused, and the objects cross process boundaries
under multiprocessing's spawn start method and concurrent.futures."""

import concurrent.futures
import copy
import inspect
import multiprocessing
import pickle
import subprocess
import sys
import textwrap

import pytest

import _querywarden as qw
from querywarden import _pickling

SCHEMA = qw.Schema(
    {"Person": {"name": "STRING", "born": None}, "Movie": ["title", "released"], "Ærø": []},
    {"ACTED_IN": [("Person", "Movie", ["roles"]), ("Person", "Ærø", ["roles"])],
     "KNOWS": ("Person", "Person", [])},
)
WARDEN = qw.QueryWarden(SCHEMA, read_only=True, bound={"me": ["Person"]},
                        read_only_procedures=["apoc.meta.*"])
QUERIES = [
    "MATCH (p:Person)-[:ACTED_IN]->(m:Movie) RETURN p.name, m.title",
    "MATCH (p:Persn) RETURN p.nme",
    "MATCH (n RETURN n",
    "MATCH (x:`Ærø` {name: 'Ærø 北京'}) RETURN x.nmae",
    "MATCH (p:Person) DETACH DELETE p",
    "MATCH (p:Person) WHERE p.name = 1 RETURN me.nam, p",
    "CALL apoc.meta.schema() YIELD value RETURN value",
    "",
]
PROTOCOLS = [0, 2, pickle.HIGHEST_PROTOCOL]


def result_view(r):
    """Everything a result shows, spans and subjects included (which to_json leaves out)."""
    return (r.to_json(), repr(r), bool(r), len(r), [diagnostic_view(d) for d in r.diagnostics])


def diagnostic_view(d):
    return (d.to_dict(), d.spans, repr(d), d.subject)


def info_view(info):
    return (repr(info), info.errors, info.is_read_only)


@pytest.mark.parametrize("protocol", PROTOCOLS)
def test_results_and_diagnostics_round_trip(protocol):
    results = WARDEN.validate_batch(QUERIES)
    assert {d.code for r in results for d in r.diagnostics} >= {"E101", "E201", "E303", "E701",
                                                                "W301"}
    again = pickle.loads(pickle.dumps(results, protocol))
    assert [result_view(r) for r in again] == [result_view(r) for r in results]
    diagnostics = [d for r in results for d in r.diagnostics]
    assert [diagnostic_view(d) for d in pickle.loads(pickle.dumps(diagnostics, protocol))] == [
        diagnostic_view(d) for d in diagnostics]


@pytest.mark.parametrize("protocol", PROTOCOLS)
def test_schema_warden_and_query_info_round_trip(protocol):
    schema = pickle.loads(pickle.dumps(SCHEMA, protocol))
    assert schema.to_json() == SCHEMA.to_json()
    assert schema.to_dict() == SCHEMA.to_dict() and schema.to_prompt() == SCHEMA.to_prompt()
    warden = pickle.loads(pickle.dumps(WARDEN, protocol))
    assert warden.options == WARDEN.options
    assert warden.schema.to_json() == SCHEMA.to_json()
    assert [r.to_json() for r in warden.validate_batch(QUERIES)] == [
        r.to_json() for r in WARDEN.validate_batch(QUERIES)]
    for query in QUERIES + ["CREATE (n)"]:
        info = qw.parse_query(query)
        assert info_view(pickle.loads(pickle.dumps(info, protocol))) == info_view(info)


def test_copies_behave_the_same():
    for original, view in [(WARDEN.validate(QUERIES[1]), result_view),
                           (qw.parse_query(QUERIES[0]), info_view)]:
        assert view(copy.copy(original)) == view(original)
        assert view(copy.deepcopy(original)) == view(original)
    assert copy.deepcopy(WARDEN).options == WARDEN.options


@pytest.mark.parametrize("cls, state", [
    (qw.ValidationDiagnostic, ("E999", "m", None, None, ())),
    (qw.ValidationDiagnostic, ("E201", "m", None, None, ((5, 2),))),
    (qw.ValidationDiagnostic, ("E201", "m", None, (-1, 2), ())),
    (qw.ValidationDiagnostic, ("E201", "m", ("a", "b"), None, ())),
    (qw.ValidationDiagnostic, ("E201", b"m", None, None, ())),
    (qw.ValidationDiagnostic, ("E201", "m", None, None, (), ("colour", "x", None))),
    (qw.ValidationDiagnostic, ("E201", "m", None, None, (), ("label", "x"))),
    (qw.ValidationDiagnostic, ("E201", "m", None, None, (), (None, None, None), 1)),
    (qw.ValidationResult, ((), None, None)),
    (qw.ValidationResult, ([], None)),
    (qw.QueryWarden, (SCHEMA,)),
    (qw.QueryWarden, (SCHEMA, [("read_only", True)])),
    (qw.QueryInfo, (True, [], [], [], [])),
    (qw.QueryInfo, (1, [], [], [], [], True)),
], ids=["unknown-code", "reversed-span", "negative-line", "short-suggestion", "bytes-message",
        "unknown-role", "short-subject", "diagnostic-arity", "result-arity", "result-list",
        "warden-arity", "warden-options-list", "info-arity", "info-int"])
def test_malformed_states_are_refused(cls, state):
    with pytest.raises(TypeError, match=f"invalid {cls.__name__} state"):
        cls._from_state(state)


def test_a_state_without_subject_reads_with_none():
    # States pickled before diagnostics had subjects hold five items.
    d = qw.ValidationDiagnostic._from_state(("E201", "m", None, None, ((0, 1),)))
    assert (d.subject, d.spans, d.message) == ((None, None, None), ((0, 1),), "m")


def everything():
    """One object of each pickled class, the warden reading Cypher 5 and a result with spans
    after non-ASCII text."""
    warden = qw.QueryWarden(SCHEMA, bound={"me": ["Person"]}, dialect="cypher5")
    return [SCHEMA, warden, WARDEN.validate_batch(QUERIES), warden.validate(QUERIES[3]),
            warden.validate(QUERIES[3]).diagnostics[0], qw.parse_query(QUERIES[0])]


def view(o):
    """What an object of everything() shows, as plain data."""
    if isinstance(o, list):
        return [view(x) for x in o]
    if isinstance(o, qw.Schema):
        return o.to_json()
    if isinstance(o, qw.QueryWarden):
        return (type(o).__name__, view(o.schema), o.options, view(o.validate_batch(QUERIES)))
    if isinstance(o, qw.ValidationResult):
        return (o.to_json(), [view(d) for d in o.diagnostics])
    if isinstance(o, qw.ValidationDiagnostic):
        return (o.to_dict(), o.spans, o.subject, repr(o))
    return (repr(o), o.errors, o.is_read_only)


def test_pickles_need_the_extension_alone():
    # A process where the package cannot be imported reads every pickle back.
    code = textwrap.dedent(f"""
        import pickle, sys
        sys.modules["querywarden"] = None
        import _querywarden as qw
        QUERIES = {QUERIES!r}
    """) + inspect.getsource(view) + textwrap.dedent("""
        pickles = pickle.loads(sys.stdin.buffer.read())
        sys.stdout.buffer.write(pickle.dumps([view(pickle.loads(p)) for p in pickles]))
    """)
    pickles = [pickle.dumps(everything(), protocol) for protocol in PROTOCOLS]
    assert not any(b"querywarden._pickling" in p for p in pickles)
    child = subprocess.run([sys.executable, "-c", code], input=pickle.dumps(pickles),
                           capture_output=True, timeout=120)
    assert child.returncode == 0, child.stderr.decode()
    assert pickle.loads(child.stdout) == [view(everything())] * len(PROTOCOLS)


class Earlier:
    """Pickles as the extension's classes did before they named their own methods: a restore
    function of querywarden._pickling with the arguments it takes."""

    def __init__(self, restore, *args):
        self.restore, self.args = restore, args

    def __reduce__(self):
        return (self.restore, self.args)


def earlier_form(o):
    if isinstance(o, list):
        return [earlier_form(x) for x in o]
    if isinstance(o, qw.Schema):
        return Earlier(_pickling._schema, o.to_json())
    if isinstance(o, qw.QueryWarden):
        return Earlier(_pickling._warden, earlier_form(o.schema), o.options)
    restore = {qw.ValidationResult: _pickling._result,
               qw.ValidationDiagnostic: _pickling._diagnostic,
               qw.QueryInfo: _pickling._query_info}[type(o)]
    return Earlier(restore, *o.__reduce__()[1])


@pytest.mark.parametrize("protocol", PROTOCOLS)
def test_earlier_pickles_still_load(protocol):
    data = pickle.dumps(earlier_form(everything()), protocol)
    assert b"_pickling" in data
    assert view(pickle.loads(data)) == view(everything())


# ---- across processes -----------------------------------------------------------------------


def test_spawned_pool_validates_with_a_pickled_warden():
    # Each task carries the warden's bound method; the results come back pickled.
    expected = [result_view(r) for r in WARDEN.validate_batch(QUERIES)]
    with multiprocessing.get_context("spawn").Pool(2) as pool:
        got = pool.map(WARDEN.validate, QUERIES)
    assert [result_view(r) for r in got] == expected


def test_process_pool_executor_runs_columns_and_parse_query():
    spawn = multiprocessing.get_context("spawn")
    with concurrent.futures.ProcessPoolExecutor(2, mp_context=spawn) as executor:
        halves = list(executor.map(WARDEN.validate_columns, [QUERIES[:4], QUERIES[4:]]))
        # The workers import only the extension module to run parse_query.
        infos = list(executor.map(qw.parse_query, QUERIES))
    columns = WARDEN.validate_columns(QUERIES)
    assert {key: halves[0][key] + halves[1][key] for key in columns} == columns
    assert [info_view(i) for i in infos] == [info_view(qw.parse_query(q)) for q in QUERIES]
