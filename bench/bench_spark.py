"""Throughput of querywarden.spark.validate_column against validation in the plain process.

usage: python bench/bench_spark.py [--rows N] [--repeat R] [--processors K] [--database NAME]
                                   [--corpora DIR]

The queries of one database of the text-to-Cypher sample, repeated to N rows, are validated
three ways: a Python loop over QueryWarden.validate, one validate_batch call, and a DataFrame
column in a local Spark session with one task slot (local[1]: one Python worker). The DataFrame
is cached first, so Spark's figure is the UDF's work plus Spark's own per-row costs, not
reading the input. --processors K pins the process (and so the Spark JVM and its Python worker)
to K processors; validate_batch sizes its thread pool to them. Prints the median wall time of R
runs as queries per second and relative to the loop. Needs pyspark (pip install ".[spark]") and
Java 17+.
"""

from __future__ import annotations

import argparse
import json
import os
import pathlib
import statistics
import sys
import time
from typing import Any, Callable, List

from querywarden import QueryWarden, Schema

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests"))
from support.corpora import corpora_dir  # noqa: E402  (test infrastructure, found above)


def median_seconds(fn: Callable[[], Any], repeat: int) -> float:
    samples = []
    for _ in range(repeat):
        start = time.perf_counter()
        fn()
        samples.append(time.perf_counter() - start)
    return statistics.median(samples)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rows", type=int, default=50_000)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--processors", type=int, default=0, help="pin to K processors")
    parser.add_argument("--database", default="movies")
    parser.add_argument("--corpora", type=pathlib.Path, default=corpora_dir())
    args = parser.parse_args()
    if args.processors:
        os.sched_setaffinity(0, set(sorted(os.sched_getaffinity(0))[:args.processors]))

    data = json.loads((args.corpora / "text2cypher_sample.json").read_text("utf-8"))
    schema = Schema.from_json(json.dumps(data["schemas"][args.database]["schema"]))
    corpus = [row["cypher"] for row in data["rows"] if row["database"] == args.database]
    queries: List[str] = (corpus * (args.rows // len(corpus) + 1))[:args.rows]
    warden = QueryWarden(schema)
    processors = len(os.sched_getaffinity(0))
    print(f"{len(queries)} queries ({args.database}, {len(corpus)} distinct, "
          f"{sum(map(len, queries)) // len(queries)} bytes on average); {processors} "
          f"processor(s); load average {os.getloadavg()[0]:.1f}")

    def loop() -> None:
        for query in queries:
            warden.validate(query)

    figures = {"validate loop": median_seconds(loop, args.repeat),
               "validate_batch": median_seconds(lambda: warden.validate_batch(queries),
                                                args.repeat)}

    os.environ.setdefault("PYSPARK_PYTHON", sys.executable)  # workers run this interpreter
    from pyspark.sql import SparkSession
    from pyspark.sql import functions as F

    from querywarden.spark import validate_column

    spark = (SparkSession.builder.master("local[1]").appName("querywarden-bench")
             .config("spark.ui.enabled", "false")
             .config("spark.ui.showConsoleProgress", "false").getOrCreate())
    spark.sparkContext.setLogLevel("ERROR")
    df = spark.createDataFrame([(q,) for q in queries], "cypher string").cache()
    df.count()

    def count_valid() -> int:
        # A new plan each time: a plan run again reuses its finished shuffle stage and would
        # skip the validation.
        checked = validate_column(df, "cypher", schema)
        total: int = checked.select(F.sum(F.col("validation.is_valid").cast("int"))).collect()[0][0]
        return total

    start = time.perf_counter()
    first = count_valid()
    cold = time.perf_counter() - start
    assert first == sum(r.is_valid for r in warden.validate_batch(queries))
    figures["Spark local[1], validate_column"] = median_seconds(count_valid, args.repeat)
    spark.stop()

    loop_seconds = figures["validate loop"]
    print(f"{'':<34} {'queries/s':>10} {'us/query':>9} {'vs loop':>8}")
    for name, seconds in figures.items():
        print(f"{name:<34} {len(queries) / seconds:>10,.0f} {seconds / len(queries) * 1e6:>9.1f} "
              f"{loop_seconds / seconds:>7.2f}x")
    print(f"(Spark's first run, starting its Python worker: {cold:.1f} s)")


if __name__ == "__main__":
    main()
