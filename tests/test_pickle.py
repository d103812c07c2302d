"""Pickled forms: every class of the module round-trips through pickle (and copy) to an object
that behaves the same, malformed states are refused, and the objects cross process boundaries
under multiprocessing's spawn start method and concurrent.futures."""

import concurrent.futures
import copy
import multiprocessing
import pickle

import pytest

import _querywarden as qw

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
    (qw.QueryInfo, (True, [], [], [], [])),
    (qw.QueryInfo, (1, [], [], [], [], True)),
], ids=["unknown-code", "reversed-span", "negative-line", "short-suggestion", "bytes-message",
        "unknown-role", "short-subject", "diagnostic-arity", "result-arity", "result-list", "info-arity", "info-int"])
def test_malformed_states_are_refused(cls, state):
    with pytest.raises(TypeError, match=f"invalid {cls.__name__} state"):
        cls._from_state(state)


def test_a_state_without_subject_reads_with_none():
    # States pickled before diagnostics had subjects hold five items.
    d = qw.ValidationDiagnostic._from_state(("E201", "m", None, None, ((0, 1),)))
    assert (d.subject, d.spans, d.message) == ((None, None, None), ((0, 1),), "m")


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
