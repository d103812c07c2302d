"""Benchmarks of the Python surface over the shared query corpora.

usage: python bench/bench_python.py [--corpora DIR] [--repeat N] [--quick]

Prints the median of N timed runs for each entry point: microseconds per call and queries per
second. Every contender runs on the same query texts. Run it on an otherwise idle machine and
compare ratios from one run rather than absolute times across runs.
"""

from __future__ import annotations

import argparse
import json
import os
import pathlib
import statistics
import subprocess
import sys
import time

import _querywarden as qw

ROOT = pathlib.Path(__file__).resolve().parent.parent


def load_corpus(corpora: pathlib.Path):
    """Returns (queries, schema) from the text-to-query sample: LLM-written queries and the
    schema of their database (the one with most rows)."""
    data = json.loads((corpora / "text2cypher_sample.json").read_text("utf-8"))
    by_db = {}
    for row in data["rows"]:
        by_db.setdefault(row["database"], []).append(row["cypher"])
    database = max(by_db, key=lambda name: len(by_db[name]))
    schema = qw.Schema.from_json(json.dumps(data["schemas"][database]["schema"]))
    queries = [row["cypher"] for row in data["rows"]]
    return queries, schema, database


def timed(fn, repeat: int) -> float:
    samples = []
    for _ in range(repeat):
        start = time.perf_counter()
        fn()
        samples.append(time.perf_counter() - start)
    return statistics.median(samples)


def report(name: str, seconds: float, calls: int) -> None:
    per_call = seconds / calls * 1e6
    print(f"{name:<38} {per_call:>10.2f} us/call {calls / seconds:>14,.0f} /s")


def run(args) -> None:
    corpora = pathlib.Path(args.corpora)
    queries, schema, database = load_corpus(corpora)
    if args.quick:
        queries = queries[:200]
    nbytes = sum(len(q.encode()) for q in queries)
    print(f"{len(queries)} queries, {nbytes / len(queries):.0f} bytes on average; schema {database}")
    warden = qw.QueryWarden(schema)

    def validate_loop():
        for q in queries:
            warden.validate(q)

    def parse_loop():
        for q in queries:
            qw.parse_query(q)

    loop = timed(validate_loop, args.repeat)
    report("validate (loop)", loop, len(queries))
    batch = timed(lambda: warden.validate_batch(queries), args.repeat)
    report("validate_batch (default pool)", batch, len(queries))
    print(f"{'  batch speed-up over the loop':<38} {loop / batch:>10.2f} x")
    single = timed(lambda: warden.validate_batch(queries[:1]), args.repeat * 50)
    one = timed(lambda: warden.validate(queries[0]), args.repeat * 50)
    print(f"{'  batch of 1 vs one validate':<38} {single / one:>10.2f} x")
    report("parse_query", timed(parse_loop, args.repeat), len(queries))

    schema_json = schema.to_json()
    n = 200 if args.quick else 5000
    report("Schema.from_json", timed(lambda: [qw.Schema.from_json(schema_json) for _ in range(n)],
                                     args.repeat), n)
    gen = qw.CypherGenerator(schema, 1)
    count = 10_000 if args.quick else 1_000_000
    for kind in ("match_return", "match_relationship", "with_chain"):
        report(f"generate_batch {kind}", timed(lambda: gen.generate_batch(kind, count), args.repeat),
               count)


def pinned_batch(args) -> None:
    """validate_batch with the pool limited to one processor (run in a pinned subprocess)."""
    queries, schema, _ = load_corpus(pathlib.Path(args.corpora))
    if args.quick:
        queries = queries[:200]
    warden = qw.QueryWarden(schema)
    seconds = timed(lambda: warden.validate_batch(queries), args.repeat)
    report("validate_batch (1 worker)", seconds, len(queries))


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--corpora", default=str(ROOT.parent / "shared" / "corpora"))
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--quick", action="store_true", help="small sizes, for a smoke run")
    parser.add_argument("--pinned", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.pinned:
        pinned_batch(args)
        return 0
    run(args)
    if hasattr(os, "sched_setaffinity") and (os.cpu_count() or 1) > 1:
        # The pool sizes itself to the processors available when it starts, so a process pinned
        # to one processor measures the one-worker pool.
        cmd = [sys.executable, __file__, "--pinned", "--corpora", args.corpora,
               "--repeat", str(args.repeat)] + (["--quick"] if args.quick else [])
        subprocess.run(cmd, check=True, preexec_fn=lambda: os.sched_setaffinity(0, {0}))
    return 0


if __name__ == "__main__":
    sys.exit(main())
