"""validate() of one typical query as valid, with an unknown label (the result carries a corrected
query) and with a syntax error: thread CPU time per call, or a fixed number of calls to count
instructions under callgrind. Runs against whichever _querywarden is first on the path, so the
same script measures builds of different commits side by side.

usage: python bench/validate_kinds.py time REPEAT
       python bench/validate_kinds.py count KIND N     (KIND: valid, unknown-label, syntax-error)

Instructions per call, e.g.:
  valgrind --tool=callgrind --callgrind-out-file=/dev/null \\
    --toggle-collect='querywarden::py::(anonymous namespace)::warden_validate(*' \\
    python bench/validate_kinds.py count valid 200      (Collected / 200)
"""

from __future__ import annotations

import gc
import statistics
import sys
import time

import _querywarden as qw

# The typical query of bench_python.py, valid against the schema below.
TYPICAL = ("MATCH (p:Person)-[:KNOWS]->(f:Person) WHERE p.name = 'Alice' AND f.age > 30 "
           "RETURN f.name, count(*) AS c LIMIT 10")
QUERIES = {
    "valid": TYPICAL,
    "unknown-label": TYPICAL.replace("(p:Person)", "(p:Persn)"),
    "syntax-error": TYPICAL.replace("(f:Person)", "(f:Person"),
}
CALLS_PER_SAMPLE = 20_000


def main() -> None:
    schema = qw.Schema({"Person": ["name", "age"], "City": ["name"]},
                       {"KNOWS": ("Person", "Person", ["since"]),
                        "LIVES_IN": ("Person", "City", [])})
    warden = qw.QueryWarden(schema)
    if sys.argv[1] == "count":
        query = QUERIES[sys.argv[2]]
        for _ in range(int(sys.argv[3])):
            warden.validate(query)
        return
    fixed = warden.validate(QUERIES["unknown-label"])
    assert not fixed.is_valid and fixed.fixed_query is not None
    assert warden.validate(QUERIES["valid"]).is_valid
    assert not warden.validate(QUERIES["syntax-error"]).is_valid
    repeat = int(sys.argv[2])
    for name, query in QUERIES.items():
        samples = []
        gc.disable()
        try:
            for _ in range(repeat):
                start = time.thread_time()
                for _ in range(CALLS_PER_SAMPLE):
                    warden.validate(query)
                samples.append((time.thread_time() - start) / CALLS_PER_SAMPLE * 1e6)
        finally:
            gc.enable()
        print(f"{name:<14} {statistics.median(samples):6.2f} us/call")


if __name__ == "__main__":
    main()
