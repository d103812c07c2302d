"""Write src/validator/functions_cypher5.def from a live Neo4j's SHOW FUNCTIONS.

The Cypher 5 dialect knows the scalar functions Neo4j 5.26 has built in beyond the core's table
(src/validator/functions.def), and APOC core's scalar functions. This starts the test server
(tests/support/neo4j_server.py, which loads APOC core; needs Java 17 and Maven), reads its
functions, and writes one row per name that the core's table lacks: the fewest and the most
arguments over the name's signatures (an argument with a default is optional). all, any, none,
single and reduce are expressions of their own, not calls; APOC's aggregates are left out.

usage: python tools/gen_cypher5_functions.py [--check]
  --check  exit 1 when the checked-in table differs from what the server gives
"""

from __future__ import annotations

import json
import re
import sys

import generated

ROOT = generated.ROOT
CORE_TABLE = ROOT / "src" / "validator" / "functions.def"
OUTPUT = ROOT / "src" / "validator" / "functions_cypher5.def"
NOT_CALLS = {"all", "any", "none", "single", "reduce"}

HEADER = """\
// The scalar functions Neo4j 5.26 has built in beyond the core table (functions.def), and APOC
// core 5.26's, as SHOW FUNCTIONS lists them: lower-case name, fewest and most arguments over its
// signatures.
// Known in the Cypher 5 dialect only. (all, any, none, single and reduce are listed there too,
// but are expressions of their own in both dialects, not calls.)
#ifndef QW_CYPHER5_FUNCTION
#define QW_CYPHER5_FUNCTION(name, min_args, max_args)
#endif
"""


def server_functions() -> list[dict]:
    """Name, aggregating flag and argument defaults of every built-in function of a fresh server."""
    sys.path.insert(0, str(ROOT / "tests"))
    from neo4j import GraphDatabase
    from support import neo4j_server

    query = ("SHOW FUNCTIONS YIELD name, aggregating, isBuiltIn, argumentDescription "
             "WHERE isBuiltIn OR name STARTS WITH 'apoc.' "
             "RETURN name, aggregating, isBuiltIn, argumentDescription")
    with neo4j_server.neo4j_server() as uri, GraphDatabase.driver(uri) as driver:
        records, _, _ = driver.execute_query(query)
    return [{"name": r["name"], "aggregating": r["aggregating"], "builtin": r["isBuiltIn"],
             "defaults": [a.get("default") for a in r["argumentDescription"]]} for r in records]


def render(functions: list[dict]) -> str:
    core = set(re.findall(r"QW_FUNCTION\((\w+),", CORE_TABLE.read_text("utf-8")))
    counts: dict[str, tuple[int, int]] = {}
    for function in functions:
        name = function["name"].lower()
        if name in core or name in NOT_CALLS:
            continue
        if function["aggregating"] and not function["builtin"]:
            continue  # APOC's aggregates (apoc.agg.*): the table holds scalar functions only
        if function["aggregating"]:
            raise SystemExit(f"{name}: an aggregate the core's table lacks; add it there")
        required = sum(1 for default in function["defaults"] if default is None)
        fewest, most = counts.get(name, (required, len(function["defaults"])))
        counts[name] = (min(fewest, required), max(most, len(function["defaults"])))
    rows = [f"QW_CYPHER5_FUNCTION({json.dumps(name) + ',':30} {fewest}, {most})"
            for name, (fewest, most) in sorted(counts.items())]
    return HEADER + "\n" + "\n".join(rows) + "\n\n#undef QW_CYPHER5_FUNCTION\n"


if __name__ == "__main__":
    sys.exit(generated.main(OUTPUT, lambda: render(server_functions()), __doc__.splitlines()[0]))
