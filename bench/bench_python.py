"""Benchmarks of the Python surface over the shared query corpora.

usage: python bench/bench_python.py [--corpora DIR] [--repeat N] [--quick] [--only SECTION]

Prints the median of N timed runs for each entry point: microseconds per call and queries per
second, then how cost scales with query length, batch size and schema size, and whether memory
grows with the number of calls. Every contender runs on the same query texts (bench/corpus.py,
which the core benchmarks read too). Single-threaded work is timed in thread CPU time, so that
other load on a shared machine disturbs it little; batches, which use several threads, are
timed on the wall clock and in process CPU time. Compare the ratios printed within one run
rather than absolute times across runs.
"""

from __future__ import annotations

import argparse
import gc
import json
import os
import pathlib
import resource
import statistics
import subprocess
import sys
import time

import _querywarden as qw

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import corpus as corpus_mod  # noqa: E402  (the sibling module, found through the path above)

# A query of typical length (about 120 bytes) that is valid against SMALL_SCHEMA.
TYPICAL = ("MATCH (p:Person)-[:KNOWS]->(f:Person) WHERE p.name = 'Alice' AND f.age > 30 "
           "RETURN f.name, count(*) AS c LIMIT 10")
SMALL_SCHEMA = {"nodes": {"Person": ["name", "age"], "City": ["name"]},
                "relationships": {"KNOWS": ["Person", "Person", ["since"]],
                                  "LIVES_IN": ["Person", "City", []]}}


def small_schema() -> qw.Schema:
    return qw.Schema(SMALL_SCHEMA["nodes"],
                     {k: tuple(v) for k, v in SMALL_SCHEMA["relationships"].items()})


def timed(fn, repeat: int, clock=time.thread_time) -> float:
    """Median seconds of `repeat` calls of fn, with the collector off meanwhile. The default
    clock is this thread's CPU time, which other load on a shared machine barely disturbs; work
    spread over several threads needs the wall clock (time.perf_counter) or process CPU time."""
    samples = []
    gc.collect()
    gc.disable()
    try:
        for _ in range(repeat):
            start = clock()
            fn()
            samples.append(clock() - start)
    finally:
        gc.enable()
    return statistics.median(samples)


def timed_parallel(fn, repeat: int) -> tuple[float, float]:
    """(median wall seconds, median process CPU seconds over all threads) of fn."""
    return timed(fn, repeat, time.perf_counter), timed(fn, repeat, time.process_time)


def report(name: str, seconds: float, calls: int, nbytes: int | None = None) -> None:
    per_call = seconds / calls * 1e6
    line = f"{name:<44} {per_call:>10.2f} us/call {calls / seconds:>14,.0f} /s"
    if nbytes is not None:
        line += f" {nbytes / seconds / 1e6:>8.1f} MB/s"
    print(line)


def section(title: str) -> None:
    print(f"\n== {title}")


class Workload:
    """The corpus queries with a validator per database schema."""

    def __init__(self, corpora: pathlib.Path, quick: bool):
        data = corpus_mod.load(corpora)
        self.texts = data.parse_texts()
        groups = data.validation_groups()
        if quick:
            self.texts = self.texts[:300]
            groups = {name: texts[:20] for name, texts in groups.items()}
        self.schema_json = {name: json.dumps(s) for name, s in data.schemas.items()}
        self.wardens = {name: qw.QueryWarden(qw.Schema.from_json(self.schema_json[name]))
                        for name in groups}
        self.groups = [(self.wardens[name], texts) for name, texts in groups.items()]
        self.validation_count = sum(len(texts) for _, texts in self.groups)
        # The database with most rows, its rows cycled to any length (for batch-size runs).
        self.largest = max(groups, key=lambda name: len(groups[name]))
        self.largest_texts = groups[self.largest]

    def cycled(self, n: int) -> list[str]:
        texts = self.largest_texts
        return [texts[i % len(texts)] for i in range(n)]


def run_corpus(w: Workload, repeat: int) -> None:
    section("corpus (text-to-query rows validated against their own database's schema)")
    nbytes = sum(len(q.encode()) for _, texts in w.groups for q in texts)
    print(f"{w.validation_count} queries to validate, {nbytes / w.validation_count:.0f} bytes on "
          f"average; {len(w.texts)} texts to parse")

    def validate_loop():
        for warden, texts in w.groups:
            for q in texts:
                warden.validate(q)

    def batch_per_database():
        for warden, texts in w.groups:
            warden.validate_batch(texts)

    loop = timed(validate_loop, repeat)
    report("validate (loop)", loop, w.validation_count, nbytes)
    loop_wall = timed(validate_loop, repeat, time.perf_counter)
    batch_wall, batch_cpu = timed_parallel(batch_per_database, repeat)
    report("validate_batch (one batch per database), wall", batch_wall, w.validation_count, nbytes)
    print(f"{'  batch speed-up over the loop (wall)':<44} {loop_wall / batch_wall:>10.2f} x")
    print(f"{'  batch CPU time (all threads) / loop':<44} {batch_cpu / loop:>10.2f} x")

    # A table of results: the fields of every result read into rows, or the columns made in one
    # call without result objects.
    def batch_rows():
        for warden, texts in w.groups:
            for r in warden.validate_batch(texts):
                found = r.diagnostics
                (r.is_valid, [d.code for d in found], [d.message for d in found], r.fixed_query)

    def columns_per_database():
        for warden, texts in w.groups:
            warden.validate_columns(texts)

    rows_wall = timed(batch_rows, repeat, time.perf_counter)
    columns_wall = timed(columns_per_database, repeat, time.perf_counter)
    report("validate_batch, fields read per row, wall", rows_wall, w.validation_count, nbytes)
    report("validate_columns, wall", columns_wall, w.validation_count, nbytes)
    print(f"{'  columns speed-up over rows (wall)':<44} {rows_wall / columns_wall:>10.2f} x")

    parse_bytes = sum(len(q.encode()) for q in w.texts)

    def parse_loop():
        for q in w.texts:
            qw.parse_query(q)

    report("parse_query (every corpus text)", timed(parse_loop, repeat), len(w.texts), parse_bytes)

    jsons = list(w.schema_json.values())
    rounds = 20 if repeat == 1 else 300
    json_bytes = sum(len(j.encode()) for j in jsons) * rounds
    report("Schema.from_json (each database schema)",
           timed(lambda: [qw.Schema.from_json(j) for _ in range(rounds) for j in jsons], repeat),
           len(jsons) * rounds, json_bytes)


def run_typical(repeat: int, quick: bool) -> None:
    section(f"one typical query ({len(TYPICAL.encode())} bytes)")
    warden = qw.QueryWarden(small_schema())
    assert warden.validate(TYPICAL).is_valid
    n = 200 if quick else 20000
    report("validate (incl. result object)", timed(lambda: [warden.validate(TYPICAL)
                                                           for _ in range(n)], repeat), n)
    report("validate_batch of 1", timed(lambda: [warden.validate_batch([TYPICAL])
                                                 for _ in range(n)], repeat), n)
    report("parse_query", timed(lambda: [qw.parse_query(TYPICAL) for _ in range(n)], repeat), n)


def run_generator(w: Workload, repeat: int, quick: bool) -> None:
    largest = max(w.schema_json, key=lambda name: len(json.loads(w.schema_json[name])["nodes"]))
    schema = qw.Schema.from_json(w.schema_json[largest])
    section(f"generate_batch (schema {largest}: {len(schema.node_labels())} labels)")
    gen = qw.CypherGenerator(schema, 1)
    count = 10_000 if quick else 1_000_000
    kinds = qw.CypherGenerator.supported_types()
    total = 0.0
    for kind in kinds:
        seconds = timed(lambda: gen.generate_batch(kind, count), repeat)
        total += seconds
        report(f"  {kind}", seconds, count)
    report("  all types", total, count * len(kinds))


def workers_run(w: Workload, repeat: int, n: int) -> list[float]:
    """For n queries of the largest database: loop wall seconds, batch wall seconds, loop CPU
    seconds, batch CPU seconds (all threads), and the ratio of a batch of one query to one
    validate call (wall)."""
    warden = w.wardens[w.largest]
    queries = w.cycled(n)
    loop_wall, loop_cpu = timed_parallel(lambda: [warden.validate(q) for q in queries], repeat)
    batch_wall, batch_cpu = timed_parallel(lambda: warden.validate_batch(queries), repeat)
    one_query = queries[0]
    k = 200
    single = timed(lambda: [warden.validate_batch([one_query]) for _ in range(k)], repeat * 3,
                   time.perf_counter)
    one = timed(lambda: [warden.validate(one_query) for _ in range(k)], repeat * 3,
                time.perf_counter)
    return [loop_wall, batch_wall, loop_cpu, batch_cpu, single / one]


def run_workers(args, w: Workload) -> None:
    n = 500 if args.quick else 10_000
    section(f"validate_batch by pool size ({n} queries of {w.largest}; loop and batch timed in "
            "the same process)")
    print(f"{'processors':<12} {'loop us/q':>10} {'batch us/q':>11} {'speed-up':>9} "
          f"{'batch CPU/loop CPU':>19} {'batch of 1 / validate':>22}")

    def show(label: str, loop: float, batch: float, loop_cpu: float, batch_cpu: float,
             single: float) -> None:
        print(f"{label:<12} {loop / n * 1e6:>10.2f} {batch / n * 1e6:>11.2f} {loop / batch:>8.2f}x "
              f"{batch_cpu / loop_cpu:>18.2f}x {single:>21.2f}x")

    cpus = sorted(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else []
    # The pool sizes itself to the processors the process may run on, so a child pinned to k
    # processors measures a pool of k threads (k - 1 workers and the calling thread).
    for k in (1, 2):
        if len(cpus) < k:
            continue
        cmd = [sys.executable, __file__, "--workers-child", str(n), "--corpora", args.corpora,
               "--repeat", str(args.repeat)] + (["--quick"] if args.quick else [])
        out = subprocess.run(cmd, check=True, capture_output=True, text=True,
                             preexec_fn=lambda k=k: os.sched_setaffinity(0, set(cpus[:k])))
        show(f"{k} (pinned)", *json.loads(out.stdout))
    show(f"default ({len(cpus) or '?'})", *workers_run(w, args.repeat, n))
    print(f"load average while measuring: {os.getloadavg()[0]:.1f} on {os.cpu_count()} processors "
          "(a batch can only use the processors other work leaves free)")


def run_batch_sizes(w: Workload, repeat: int, quick: bool) -> None:
    section(f"validate_batch by batch size (queries of {w.largest}; wall clock)")
    warden = w.wardens[w.largest]
    print(f"{'batch size':>10} {'loop us/q':>10} {'batch us/q':>11} {'speed-up':>9}")
    for size in ((1, 10, 100) if quick else (1, 10, 100, 1000, 10_000)):
        queries = w.cycled(size)
        reps = max(1, (200 if quick else 20_000) // size)
        loop = timed(lambda: [warden.validate(q) for _ in range(reps) for q in queries], repeat,
                     time.perf_counter)
        batch = timed(lambda: [warden.validate_batch(queries) for _ in range(reps)], repeat,
                      time.perf_counter)
        calls = size * reps
        print(f"{size:>10} {loop / calls * 1e6:>10.2f} {batch / calls * 1e6:>11.2f} "
              f"{loop / batch:>8.2f}x")


def long_queries(quick: bool) -> dict[str, list[str]]:
    """Valid queries against SMALL_SCHEMA from about 120 bytes to about 120 KB, of three shapes:
    UNION branches, a growing OR condition and a growing list literal."""
    counts = (1, 10, 100) if quick else (1, 10, 100, 1000)
    branch = ("MATCH (p:Person)-[:KNOWS]->(f:Person) WHERE p.name = 'Alice' AND f.age > 30 "
              "RETURN f.name AS name ")
    shapes = {
        "UNION branches": [" UNION ".join([branch] * c) for c in counts],
        "OR conditions": ["MATCH (p:Person)-[:LIVES_IN]->(c:City) WHERE "
                          + " OR ".join(f"p.name = 'n{i:06d}' AND c.name <> 'x'"
                                        for i in range(c * 3))
                          + " RETURN p.name" for c in counts],
        "list literal": ["MATCH (p:Person) WHERE p.age IN ["
                         + ", ".join(str(100000 + i) for i in range(c * 14))
                         + "] RETURN p.name" for c in counts],
    }
    return shapes


def run_length_scaling(repeat: int, quick: bool) -> None:
    section("validate cost by query length (ns per byte; target: largest/smallest <= 2)")
    warden = qw.QueryWarden(small_schema())
    for shape, queries in long_queries(quick).items():
        per_byte = []
        cells = []
        for q in queries:
            size = len(q.encode())
            assert warden.validate(q).is_valid, (shape, size)
            reps = max(1, (20_000 if quick else 400_000) // size)
            seconds = timed(lambda: [warden.validate(q) for _ in range(reps)], repeat) / reps
            per_byte.append(seconds / size * 1e9)
            cells.append(f"{size:>7} B {seconds * 1e6:>9.1f} us {per_byte[-1]:>6.1f} ns/B")
        print(f"{shape:<16} " + " | ".join(cells))
        print(f"{'':<16} per-byte cost, largest / smallest: {max(per_byte) / min(per_byte):.2f}")


def big_schema(labels: int) -> qw.Schema:
    """`labels` labels Label0000000.. with three properties each, and as many relationship
    types, plus the Person/KNOWS part of SMALL_SCHEMA."""
    nodes = {f"Label{i:07d}": ["name", "since", f"prop{i}"] for i in range(labels)}
    rels = {f"TYPE_{i:07d}": [f"Label{i:07d}", f"Label{(i + 1) % labels:07d}", ["weight"]]
            for i in range(labels)}
    nodes.update(SMALL_SCHEMA["nodes"])
    rels.update({k: tuple(v) for k, v in SMALL_SCHEMA["relationships"].items()})
    return qw.Schema({k: v for k, v in nodes.items()},
                     {k: tuple(v) for k, v in rels.items()})


def run_schema_scaling(repeat: int, quick: bool) -> None:
    section("validate cost by schema size (us per call)")
    known = TYPICAL
    # A misspelt label as long as every generated label, so that the suggestion search has to
    # weigh all of them, and a misspelt type.
    unknown = TYPICAL.replace("(f:Person)", "(f:Lable0000007)").replace(":KNOWS", ":KNOWZ")
    sizes = (10, 100, 1000) if quick else (10, 100, 1000, 10_000, 100_000)
    print(f"{'labels':>8} {'build ms':>9} {'known names':>12} {'unknown names':>14}")
    base_known = base_unknown = None
    for labels in sizes:
        start = time.thread_time()
        warden = qw.QueryWarden(big_schema(labels))
        build = time.thread_time() - start
        assert warden.validate(known).is_valid
        assert not warden.validate(unknown).is_valid
        n = 100 if quick else 5000
        t_known = timed(lambda: [warden.validate(known) for _ in range(n)], repeat) / n
        t_unknown = timed(lambda: [warden.validate(unknown) for _ in range(n)], repeat) / n
        base_known = base_known or t_known
        base_unknown = base_unknown or t_unknown
        print(f"{labels:>8} {build * 1e3:>9.1f} {t_known * 1e6:>9.2f} us "
              f"{t_unknown * 1e6:>11.2f} us"
              f"   (x{t_known / base_known:.2f} / x{t_unknown / base_unknown:.2f} of the smallest)")


def run_dialects(w: Workload, repeat: int, quick: bool) -> None:
    section("dialects: Cypher 5 against the core over the corpus texts (target: at most 1.25 x)")
    # Rounds alternate the dialects, so that a change of load hits both alike.
    nbytes = sum(len(q.encode()) for q in w.texts)
    seconds: dict[str, list[float]] = {"core": [], "cypher5": []}
    for _ in range(max(repeat, 3)):
        for dialect in seconds:
            seconds[dialect].append(
                timed(lambda: [qw.parse_query(q, dialect=dialect) for q in w.texts], 1))
    core, cypher5 = (statistics.median(seconds[d]) for d in ("core", "cypher5"))
    report("parse_query, core", core, len(w.texts), nbytes)
    report("parse_query, cypher5", cypher5, len(w.texts), nbytes)
    print(f"{'  cypher5 / core':<44} {cypher5 / core:>10.2f} x")
    wardens = {d: {name: qw.QueryWarden(qw.Schema.from_json(w.schema_json[name]), dialect=d)
                   for name in w.wardens} for d in ("core", "cypher5")}
    groups = [(name, texts) for (_, texts), name in zip(w.groups, w.wardens)]
    validated: dict[str, list[float]] = {"core": [], "cypher5": []}
    for _ in range(max(repeat, 3)):
        for dialect in validated:
            validated[dialect].append(timed(
                lambda: [wardens[dialect][name].validate(q) for name, texts in groups
                         for q in texts], 1))
    core, cypher5 = (statistics.median(validated[d]) for d in ("core", "cypher5"))
    report("validate, core", core, w.validation_count)
    report("validate, cypher5", cypher5, w.validation_count)
    print(f"{'  cypher5 / core':<44} {cypher5 / core:>10.2f} x")

    # Nested Cypher 5 constructs: the cost per byte stays flat as the depth grows.
    def count_subqueries(depth: int) -> str:
        inner = "(a)-->(b)"
        for _ in range(depth):
            inner = f"(a)-->(b) WHERE COUNT {{ {inner} }} > 0"
        return f"MATCH (a:Person) WHERE COUNT {{ {inner} }} > 0 RETURN a"

    def map_projections(depth: int) -> str:
        value = "n.name"
        for _ in range(depth):
            value = f"n {{.name, k: {value}}}"
        return f"MATCH (n:Person) RETURN {value}"

    def label_expressions(depth: int) -> str:
        return "MATCH (n:" + "(" * depth + "Person|Movie" + ")" * depth + ") RETURN n"

    def quantified_paths(depth: int) -> str:
        return "MATCH (a:Person)" + " ((x:Person)-[:KNOWS]->(y:Person)){1,3}" * depth + " RETURN a"

    print("validate, cypher5, by nesting depth (ns per byte; target: largest/smallest <= 2)")
    warden = qw.QueryWarden(small_schema(), dialect="cypher5")
    depths = (5, 20, 80) if quick else (5, 20, 80, 300)
    shapes = (("COUNT { }", count_subqueries), ("map projection", map_projections),
              ("label expression", label_expressions), ("quantified path", quantified_paths))
    for name, make in shapes:
        per_byte, cells = [], []
        for depth in depths:
            q = make(depth)
            size = len(q.encode())
            assert warden.validate(q).syntax_errors == [], (name, depth)
            reps = max(1, (20_000 if quick else 400_000) // size)
            took = timed(lambda: [warden.validate(q) for _ in range(reps)], repeat) / reps
            per_byte.append(took / size * 1e9)
            cells.append(f"{depth:>4} {size:>6} B {per_byte[-1]:>6.1f} ns/B")
        print(f"{name:<18} " + " | ".join(cells)
              + f"   largest/smallest {max(per_byte) / min(per_byte):.2f}")


def run_memory(w: Workload, quick: bool) -> None:
    section("memory: resident size over repeated calls (KB)")
    warden = w.wardens[w.largest]
    queries = w.cycled(2000)

    def rss_kb() -> int:
        with open("/proc/self/statm") as f:
            return int(f.read().split()[1]) * (os.sysconf("SC_PAGE_SIZE") // 1024)

    passes = 2 if quick else 20
    for name, step in (("validate", lambda: [warden.validate(q) for q in queries]),
                       ("validate_batch", lambda: warden.validate_batch(queries)),
                       ("parse_query", lambda: [qw.parse_query(q) for q in queries])):
        step()
        gc.collect()
        before = rss_kb()
        for _ in range(passes):
            step()
        gc.collect()
        peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
        print(f"{name:<16} after {passes * len(queries):>7} more calls: {rss_kb() - before:+6d} KB "
              f"(peak resident size so far {peak} KB)")


SECTIONS = ["corpus", "typical", "workers", "batch-size", "length", "schema-size", "generator",
            "dialects", "memory"]


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--corpora", default=str(corpus_mod.DEFAULT_CORPORA))
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--quick", action="store_true", help="small sizes, for a smoke run")
    parser.add_argument("--only", help="run only the sections whose name contains this text: "
                        + ", ".join(SECTIONS))
    parser.add_argument("--workers-child", type=int, help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.quick:
        args.repeat = 1
    w = Workload(pathlib.Path(args.corpora), args.quick)
    if args.workers_child:
        print(json.dumps(workers_run(w, args.repeat, args.workers_child)))
        return 0
    print(f"Python {sys.version.split()[0]}; median of {args.repeat} runs; thread CPU time unless "
          "marked wall")
    runs = {
        "corpus": lambda: run_corpus(w, args.repeat),
        "typical": lambda: run_typical(args.repeat, args.quick),
        "workers": lambda: run_workers(args, w),
        "batch-size": lambda: run_batch_sizes(w, args.repeat, args.quick),
        "length": lambda: run_length_scaling(args.repeat, args.quick),
        "schema-size": lambda: run_schema_scaling(args.repeat, args.quick),
        "generator": lambda: run_generator(w, args.repeat, args.quick),
        "dialects": lambda: run_dialects(w, args.repeat, args.quick),
        "memory": lambda: run_memory(w, args.quick),
    }
    assert list(runs) == SECTIONS
    for name, run in runs.items():
        if not args.only or args.only in name:
            run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
