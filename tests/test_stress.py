"""Stress: many Python threads on shared objects, interpreter exit and fork with the batch pool
alive, and long runs of every main entry point with flat memory.

Sizes. By default the long runs make 20,000 calls per entry point (a few seconds in all), which
is enough to see a reference leaked per call through the interpreter's block count. Set
QW_STRESS_FULL=1 for the full size, one million calls per entry point, which also shows a
native leak of a few bytes per call in the resident set size. The long runs are marked
``slow``; deselect them with ``-m "not slow"``.
"""

import gc
import os
import subprocess
import sys
import textwrap
import threading

import pytest

import _querywarden as qw

FULL = os.environ.get("QW_STRESS_FULL") == "1"
CALLS = 1_000_000 if FULL else 20_000

NODES = {"Person": ["name", "age"], "Movie": ["title", "released"], "Tag": []}
RELS = {"ACTED_IN": ("Person", "Movie", ["roles"]), "KNOWS": ("Person", "Person", ["since"])}
SCHEMA = qw.Schema(NODES, RELS)
WARDEN = qw.QueryWarden(SCHEMA)
QUERIES = [
    "MATCH (p:Person)-[r:ACTED_IN]->(m:Movie) WHERE m.released > 2000 RETURN p.name, r.roles",
    "MATCH (n:Persn) RETURN n.nam",
    "MATCH (n) RETURN n",
    "MATCH (a:Person)-[:KNOWS*1..3]-(b) WITH a, count(b) AS c ORDER BY c DESC RETURN a LIMIT 5",
    "MATCH (n:Person RETURN n",
    "UNWIND [1, 2, 3] AS x RETURN sum(x), collect(x)",
    "CREATE (n:Movie {title: 'x', rating: 5}) RETURN n",
    "MATCH (n:Person) SET n.agee = 1 RETURN undefined",
]
CHILD_ENV = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))


def run_child(code, timeout=120):
    """Runs code in a fresh interpreter that imports the module under test."""
    return subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True,
        timeout=timeout, env=CHILD_ENV,
    )


# ---- threads on shared objects --------------------------------------------------------------


def schema_snapshot(schema):
    return (
        schema.to_dict(), schema.to_json(), schema.node_labels(), schema.rel_types(),
        schema.node_properties("Person"), schema.rel_endpoints("KNOWS"), schema.to_prompt(),
        schema.to_markdown(), schema.to_cypher_context(), schema.merge(schema).to_dict(),
        repr(schema),
    )


def work_once():
    return (
        [WARDEN.validate(q).to_dict() for q in QUERIES],
        [r.to_dict() for r in WARDEN.validate_batch(QUERIES * 3)],
        [repr(qw.parse_query(q)) for q in QUERIES],
        schema_snapshot(SCHEMA),
        WARDEN.schema.to_dict(),
    )


def test_threads_share_objects_and_agree_with_sequential():
    expected = work_once()
    threads, rounds = 8, 25
    barrier = threading.Barrier(threads)
    outcomes = [None] * threads

    def worker(i):
        barrier.wait()
        try:
            outcomes[i] = all(work_once() == expected for _ in range(rounds))
        except BaseException as error:  # reported below, in the main thread
            outcomes[i] = error

    pool = [threading.Thread(target=worker, args=(i,), daemon=True) for i in range(threads)]
    for t in pool:
        t.start()
    for t in pool:
        t.join(timeout=300)
    assert not any(t.is_alive() for t in pool), "threads did not finish: deadlock"
    assert outcomes == [True] * threads


def test_batches_from_many_threads_keep_input_order():
    # Different batches at once on the one pool: every caller must get its own results back.
    batches = [[QUERIES[(i + j) % len(QUERIES)] for j in range(50)] for i in range(6)]
    expected = [[WARDEN.validate(q).to_json() for q in b] for b in batches]
    got = [None] * len(batches)

    def worker(i):
        for _ in range(10):
            got[i] = [r.to_json() for r in WARDEN.validate_batch(batches[i])]

    pool = [threading.Thread(target=worker, args=(i,), daemon=True) for i in range(len(batches))]
    for t in pool:
        t.start()
    for t in pool:
        t.join(timeout=300)
    assert not any(t.is_alive() for t in pool), "threads did not finish: deadlock"
    assert got == expected


def test_one_generator_shared_by_threads():
    # A generator is taken exclusively per call: threads sharing one either get their queries
    # or the "Already borrowed" RuntimeError, never a corrupted state or a crash.
    generator = qw.CypherGenerator(SCHEMA, 11)
    types = qw.CypherGenerator.supported_types()
    drawn = [[] for _ in range(4)]

    def worker(i):
        for j in range(200):
            try:
                drawn[i].append(generator.generate_batch(types[j % 13], 3))
            except RuntimeError as error:
                assert str(error) == "Already borrowed"

    pool = [threading.Thread(target=worker, args=(i,), daemon=True) for i in range(4)]
    for t in pool:
        t.start()
    for t in pool:
        t.join(timeout=300)
    assert not any(t.is_alive() for t in pool), "threads did not finish: deadlock"
    assert 0 < sum(len(d) for d in drawn) <= 800
    assert all(len(b) == 3 and all(isinstance(q, str) and q for q in b) for d in drawn for b in d)
    assert repr(generator) == "CypherGenerator()"


@pytest.mark.parametrize(
    "scenario",
    [
        pytest.param(
            """
            w.validate_batch(queries)
            """,
            id="pool-idle-at-exit",
        ),
        pytest.param(
            """
            import threading
            def loop():
                while True:
                    w.validate_batch(queries)
            for _ in range(3):
                threading.Thread(target=loop, daemon=True).start()
            w.validate_batch(queries)
            """,
            id="daemon-threads-mid-batch-at-exit",
        ),
        pytest.param(
            """
            import os
            w.validate_batch(queries)
            pid = os.fork()
            if pid == 0:
                # The workers were not copied into the child: a batch there must still finish.
                ok = [r.to_json() for r in w.validate_batch(queries)] == expected
                os._exit(0 if ok else 3)
            _, status = os.waitpid(pid, 0)
            assert os.waitstatus_to_exitcode(status) == 0, status
            """,
            id="batch-in-forked-child",
        ),
    ],
)
def test_interpreter_exit_and_fork_with_pool_alive(scenario):
    code = (
        "import _querywarden as qw\n"
        "s = qw.Schema({'Person': ['name']}, {})\n"
        "w = qw.QueryWarden(s)\n"
        "queries = ['MATCH (n:Person) RETURN n.name', 'MATCH (n:Persn) RETURN n'] * 200\n"
        "expected = [w.validate(q).to_json() for q in queries]\n"
        + textwrap.dedent(scenario)
        + "print('done')\n"
    )
    proc = run_child(code, timeout=120)
    assert proc.returncode == 0, proc.stderr[-3000:]
    assert proc.stdout.strip() == "done"


# ---- long runs with flat memory ------------------------------------------------------------


def rss_kib():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


GENERATOR = qw.CypherGenerator(SCHEMA, 7)
INVALID = WARDEN.validate("MATCH (n:Persn) RETURN n.nam, x")
SCHEMA_JSON = SCHEMA.to_json()

ENTRY_POINTS = {
    "validate": lambda i: WARDEN.validate(QUERIES[i % len(QUERIES)]),
    "validate_batch": lambda i: WARDEN.validate_batch(QUERIES[i % 3: i % 3 + 2]),
    "parse_query": lambda i: qw.parse_query(QUERIES[i % len(QUERIES)]).labels_used,
    "result_conversions": lambda i: (INVALID.to_dict(), INVALID.to_json(), INVALID.diagnostics,
                                     repr(INVALID.diagnostics[0]), INVALID.fixed_query),
    "schema_build": lambda i: qw.Schema(NODES, RELS),
    "schema_json": lambda i: qw.Schema.from_json(SCHEMA_JSON).to_json(),
    "schema_dict": lambda i: qw.Schema.from_dict(SCHEMA.to_dict()),
    "schema_render": lambda i: (SCHEMA.to_prompt(), SCHEMA.to_markdown(),
                                SCHEMA.to_cypher_context()),
    "schema_lookup": lambda i: (SCHEMA.node_properties("Person"), SCHEMA.rel_endpoints("KNOWS"),
                                SCHEMA.has_node_label("x"), SCHEMA.merge(SCHEMA)),
    "generate": lambda i: GENERATOR.generate(qw.CypherGenerator.supported_types()[i % 13]),
    "errors": lambda i: _raises(lambda: qw.Schema.from_json("{")),
}


def _raises(call):
    try:
        call()
    except ValueError:
        return True
    return False


@pytest.mark.slow
@pytest.mark.parametrize("name", list(ENTRY_POINTS))
def test_long_run_memory_is_flat(name):
    call = ENTRY_POINTS[name]
    warm = max(CALLS // 10, 2000)
    for i in range(warm):
        call(i)
    gc.collect()
    blocks_before, rss_before = sys.getallocatedblocks(), rss_kib()
    for i in range(CALLS):
        call(i)
    gc.collect()
    blocks_after, rss_after = sys.getallocatedblocks(), rss_kib()
    # A leaked Python object per call would add CALLS blocks; allow caches a little slack.
    assert blocks_after - blocks_before < 1000, (blocks_before, blocks_after)
    # 8 bytes leaked per call would add 8 MB over the full run; allocator slack stays far below.
    assert rss_after - rss_before < 8 * 1024, (rss_before, rss_after)
