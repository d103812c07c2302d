#!/usr/bin/env python3
"""Acceptance of the corpus queries in both grammar dialects, and, when a file of Neo4j's verdicts
is given, how the Cypher 5 dialect agrees with Neo4j 5.26 on syntactic validity.

usage: python eval/dialect_acceptance.py PARSE_DIALECTS [--corpora DIR] [--neo4j VERDICTS.json]
                                          [--show N] [--dump FILE]

PARSE_DIALECTS is the bench/parse_dialects program (build with -DQW_BENCH=ON). Every distinct query
text of the three corpora is parsed once in each dialect. The figures:
- per corpus: distinct texts the core and the Cypher 5 dialect accept;
- TCK: texts of rows that expect no compile-time error (should be accepted), texts of rows that
  expect a syntax error of detail UnexpectedSyntax (should be rejected);
- text2cypher: clean rows (syntax_error false, false_schema empty) that Cypher 5 rejects;
- texts the core accepts and Cypher 5 rejects (should be none);
- with --neo4j: agreement on validity over the texts both sides judged, and rejection among
  clean text2cypher rows Neo4j accepts. Administration commands count as accepted by Cypher 5
  (they are valid Cypher that the checker does not check).
--show N prints up to N texts of each disagreement list; --dump writes every verdict as JSON.
"""

from __future__ import annotations

import argparse
import json
import os
import pathlib
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests"))
from support.corpora import corpora_dir  # noqa: E402  (test infrastructure, found above)

DEFAULT_CORPORA = corpora_dir()


def load(corpora: pathlib.Path) -> dict[str, dict]:
    """Distinct query text -> what the corpora say about it."""
    texts: dict[str, dict] = {}

    def entry(text: str, source: str) -> dict:
        return texts.setdefault(text, {"sources": set(), "tck_ok": False, "tck_syntax": False,
                                       "tck_error": False, "t2c_clean": False})

    for row in json.loads((corpora / "opencypher_tck_queries.json").read_text()):
        e = entry(row["query"], "tck")
        e["sources"].add("tck")
        if row.get("expects_error"):
            e["tck_error"] = True
            if (row.get("error") or {}).get("detail") == "UnexpectedSyntax":
                e["tck_syntax"] = True
        else:
            e["tck_ok"] = True
    for row in json.loads((corpora / "text2cypher_sample.json").read_text())["rows"]:
        e = entry(row["cypher"], "text2cypher")
        e["sources"].add("text2cypher")
        if not row["syntax_error"] and not row["false_schema"]:
            e["t2c_clean"] = True
    for row in json.loads((corpora / "direction_competition_examples.json").read_text())["rows"]:
        entry(row["statement"], "direction")["sources"].add("direction")
    return texts


def run(program: str, queries: list[str]) -> list[tuple[bool, str, str]]:
    with tempfile.NamedTemporaryFile("wb", delete=False) as f:
        for q in queries:
            data = q.encode("utf-8")
            f.write(b"%d\n" % len(data) + data + b"\n")
        path = f.name
    try:
        out = subprocess.run([program, "--records", path], check=True, capture_output=True).stdout
    finally:
        os.unlink(path)
    lines = out.decode("utf-8", "replace").split("\n")[: len(queries)]
    result = []
    for line in lines:
        core, c5, message = line.split(" ", 2)
        result.append((core == "1", c5, message))
    return result


def neo4j_verdicts(path: pathlib.Path) -> dict[str, bool]:
    """Query text -> whether Neo4j's parser accepted it, from the oracle's data file: an object
    whose "verdicts" map each text to [verdict, sub_kind, message, offset]. "accepted" and
    "semantic" (parsed, refused later) count as accepted, "syntax" as rejected; "other" verdicts
    (unsupported commands, several statements, timeouts) are left out."""
    data = json.loads(path.read_text())
    out: dict[str, bool] = {}
    for text, verdict in data["verdicts"].items():
        if verdict[0] in ("accepted", "semantic"):
            out[text] = True
        elif verdict[0] == "syntax":
            out[text] = False
    return out


def pct(n: int, d: int) -> str:
    return f"{n} of {d} ({100.0 * n / d:.2f}%)" if d else f"{n} of 0"


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--corpora", type=pathlib.Path, default=DEFAULT_CORPORA)
    parser.add_argument("--neo4j", type=pathlib.Path)
    parser.add_argument("--show", type=int, default=10)
    parser.add_argument("--dump", type=pathlib.Path)
    args = parser.parse_args()

    texts = load(args.corpora)
    queries = list(texts)
    verdicts = dict(zip(queries, run(args.program, queries)))
    c5_ok = {q: v[1] in ("1", "A") for q, v in verdicts.items()}

    def show(title: str, items: list[str]) -> None:
        print(f"{title}: {len(items)}")
        for q in items[: args.show]:
            print(f"    {q!r}\n      -> {verdicts[q][2][:200]}")

    print(f"distinct texts: {len(queries)}")
    for source in ("tck", "text2cypher", "direction"):
        qs = [q for q in queries if source in texts[q]["sources"]]
        core = sum(verdicts[q][0] for q in qs)
        c5 = sum(c5_ok[q] for q in qs)
        print(f"{source}: core accepts {pct(core, len(qs))}; cypher5 accepts {pct(c5, len(qs))}")
    admin = [q for q in queries if verdicts[q][1] == "A"]
    print(f"administration commands (not checked): {len(admin)}")
    tck_ok = [q for q in queries if texts[q]["tck_ok"] and not texts[q]["tck_error"]]
    show("TCK texts expected valid that cypher5 rejects", [q for q in tck_ok if not c5_ok[q]])
    syntax = [q for q in queries if texts[q]["tck_syntax"]]
    print(f"TCK UnexpectedSyntax texts rejected: {pct(sum(not c5_ok[q] for q in syntax), len(syntax))}")
    show("TCK UnexpectedSyntax texts cypher5 accepts", [q for q in syntax if c5_ok[q]])
    tck_err = [q for q in queries if texts[q]["tck_error"] and not texts[q]["tck_syntax"]]
    print(f"TCK other compile-time-error texts accepted: "
          f"{pct(sum(c5_ok[q] for q in tck_err), len(tck_err))}")
    clean = [q for q in queries if texts[q]["t2c_clean"]]
    show(f"text2cypher clean texts ({len(clean)}) cypher5 rejects", [q for q in clean if not c5_ok[q]])
    show("texts the core accepts and cypher5 rejects",
         [q for q in queries if verdicts[q][0] and not c5_ok[q]])

    if args.neo4j:
        neo = neo4j_verdicts(args.neo4j)
        judged = [q for q in queries if q in neo]
        agree = sum(c5_ok[q] == neo[q] for q in judged)
        print(f"Neo4j verdicts for {len(judged)} of {len(queries)} texts; "
              f"agreement {pct(agree, len(judged))}")
        show("Neo4j accepts, cypher5 rejects", [q for q in judged if neo[q] and not c5_ok[q]])
        show("Neo4j rejects, cypher5 accepts", [q for q in judged if not neo[q] and c5_ok[q]])
        clean_ok = [q for q in clean if neo.get(q)]
        print(f"clean text2cypher texts Neo4j accepts that cypher5 rejects: "
              f"{pct(sum(not c5_ok[q] for q in clean_ok), len(clean_ok))}")

    if args.dump:
        args.dump.write_text(json.dumps(
            [{"query": q, "core": v[0], "cypher5": v[1], "message": v[2]} for q, v in verdicts.items()],
            indent=1))
    return 0


if __name__ == "__main__":
    sys.exit(main())
