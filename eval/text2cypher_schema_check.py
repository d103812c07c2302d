"""Validates the clean rows of the text2cypher corpus against each row's own schema, built two ways,
and reports the endpoint findings (E401, E402), the property-type warnings (W301) and the time
validation takes with either schema.

    python eval/text2cypher_schema_check.py [--list] [--repeat N]

The clean rows are those the dataset marks neither `syntax_error` nor `false_schema`: real queries
that ran on their database. The two schemas of each database:

  single  `schemas[db].schema` as given: one endpoint pair per relationship type, untyped.
  full    every pair of `relationship_patterns`, with the property types `schema_text` lists,
          read through Schema.from_structured_schema.

Every E401/E402 left with the full schemas is classified from the declared patterns: either the
arrow is reversed (the type connects the two labels the other way round) or the type does not
connect the labels at all. The list is grouped by database and message; `--list` also prints
each query. The corpus is read from where tests/support/corpora.py says (QW_CORPORA, or
../shared/corpora beside the repository).
"""

from __future__ import annotations

import argparse
import collections
import json
import pathlib
import re
import sys
import time
from typing import Any

from querywarden import QueryWarden, Schema

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests"))
from support.corpora import corpora_dir  # noqa: E402  (test infrastructure, found above)

CORPORA = corpora_dir()

# "- **Movie**" opens a label's or type's list; "  - `title`: STRING ..." or
# "  - `roles: LIST` ..." is one property with its type.
OWNER = re.compile(r"^- \*\*(.+)\*\*$")
PROPERTY = re.compile(r"^\s+- `([^`:]+)(?:`: ?|: )([A-Z_]+(?: OF [A-Z_]+)?)")


PropertyLists = dict[str, list[dict[str, str]]]


def parse_schema_text(text: str) -> tuple[PropertyLists, PropertyLists]:
    """The node and relationship properties with their types, as structured-schema lists."""
    sections: dict[str, PropertyLists] = {"node": {}, "rel": {}}
    section: PropertyLists | None = None
    owner: list[dict[str, str]] | None = None
    for line in text.splitlines():
        if line.startswith("Node properties"):
            section, owner = sections["node"], None
        elif line.startswith("Relationship properties"):
            section, owner = sections["rel"], None
        elif line.startswith("The relationships"):
            section, owner = None, None
        elif section is not None and (m := OWNER.match(line)):
            owner = section.setdefault(m.group(1), [])
        elif owner is not None and (m := PROPERTY.match(line)):
            owner.append({"property": m.group(1), "type": m.group(2)})
    return sections["node"], sections["rel"]


def full_schema(entry: dict[str, Any]) -> Schema:
    node_props, rel_props = parse_schema_text(entry["schema_text"])
    return Schema.from_structured_schema({
        "node_props": node_props,
        "rel_props": rel_props,
        "relationships": [
            {"start": s, "type": t, "end": e} for s, t, e in entry["relationship_patterns"]
        ],
    })


def single_schema(entry: dict[str, Any]) -> Schema:
    return Schema.from_json(json.dumps(entry["schema"]))


E401 = re.compile(r"Relationship :(.+) expects (source|target) label :(.+), but node has "
                  r"label\(s\): (.+)$")
E402 = re.compile(r"Relationship :(.+) connects .+, but the pattern has \((.*)\)->\((.*)\)$")


def verdict(message: str, patterns: set[tuple[str, str, str]]) -> str:
    """Why an endpoint finding is a mistake by the declared patterns."""
    if m := E402.match(message):
        rel_type, written = m.group(1), (m.group(2), m.group(3))
        source, target = ([label for label in end.split(":") if label] for end in written)
        reversed_fits = any(
            p[1] == rel_type and (not target or p[0] in target) and (not source or p[2] in source)
            for p in patterns)
    elif m := E401.match(message):
        rel_type, role, _, written_labels = m.groups()
        labels = [label.strip()[1:] for label in written_labels.split(",")]
        pair = next(p for p in patterns if p[1] == rel_type)
        reversed_fits = (pair[2] if role == "source" else pair[0]) in labels
    else:
        raise ValueError(message)
    if reversed_fits:
        return "reversed arrow: the type connects these labels the other way round"
    return "the type does not connect these labels"


def count(wardens: dict[str, QueryWarden], rows: list[dict[str, Any]]) -> tuple[
        collections.Counter[str], collections.Counter[str], list[tuple[dict[str, Any], Any]]]:
    """Findings per code, rows per code, and each row's result."""
    findings: collections.Counter[str] = collections.Counter()
    per_row: collections.Counter[str] = collections.Counter()
    results = []
    for row in rows:
        result = wardens[row["database"]].validate(row["cypher"])
        codes = [d.code for d in result.diagnostics]
        findings.update(codes)
        per_row.update(set(codes))
        per_row["invalid"] += not result.is_valid
        results.append((row, result))
    return findings, per_row, results


def best_time(wardens: dict[str, QueryWarden], rows: list[dict[str, Any]]) -> float:
    start = time.perf_counter()
    for row in rows:
        wardens[row["database"]].validate(row["cypher"])
    return time.perf_counter() - start


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--list", action="store_true", help="print every remaining E401/E402")
    parser.add_argument("--repeat", type=int, default=7, help="timing rounds (default 7)")
    args = parser.parse_args()

    path = CORPORA / "text2cypher_sample.json"
    if not path.exists():
        print(f"corpus not found: {path}", file=sys.stderr)
        return 2
    data = json.loads(path.read_text("utf-8"))
    rows = [r for r in data["rows"] if not r["syntax_error"] and not r["false_schema"]]
    schemas = data["schemas"]
    kinds = {
        "single": {db: QueryWarden(single_schema(e)) for db, e in schemas.items()},
        "full": {db: QueryWarden(full_schema(e)) for db, e in schemas.items()},
        # The full schemas' pairs without property types, to time the pairs alone.
        "pairs": {db: QueryWarden(Schema.from_triples(e["relationship_patterns"],
                                                      e["schema"]["nodes"]))
                  for db, e in schemas.items()},
    }
    multi = sum(len(w.schema.rel_endpoint_pairs(t)) > 1
                for w in kinds["full"].values() for t in w.schema.rel_types())
    print(f"{len(rows)} clean rows, {len(schemas)} schemas; {multi} relationship types with "
          "several pairs in the full schemas")

    outcome = {}
    for kind in ("single", "full"):
        findings, per_row, results = count(kinds[kind], rows)
        outcome[kind] = results
        print(f"{kind:>6}: invalid rows {per_row['invalid']}; "
              f"E401 {findings['E401']} in {per_row['E401']} rows; "
              f"E402 {findings['E402']} in {per_row['E402']} rows; "
              f"W301 {findings['W301']} in {per_row['W301']} rows")

    w301 = collections.Counter(
        d.message for _, result in outcome["full"] for d in result.diagnostics if d.code == "W301")
    if w301:
        print("W301 messages (full schemas):")
        for message, n in w301.most_common():
            print(f"  {n:4} x {message}")
    patterns = {db: {tuple(p) for p in e["relationship_patterns"]} for db, e in schemas.items()}
    groups: dict[tuple[str, str, str], list[dict[str, Any]]] = collections.defaultdict(list)
    verdict_rows: dict[str, set[int]] = collections.defaultdict(set)
    for index, (row, result) in enumerate(outcome["full"]):
        for d in result.diagnostics:
            if d.code in ("E401", "E402"):
                why = verdict(d.message, patterns[row["database"]])
                groups[(row["database"], f"{d.code} {d.message}", why)].append(row)
                verdict_rows[why].add(index)
    print("rows with an E401/E402 left (full schemas), by why the pattern is wrong:")
    for why, indices in sorted(verdict_rows.items()):
        print(f"  {len(indices):4} rows: {why}")
    print("the findings, grouped (rows, database, finding, why):")
    for (db, finding, why), group in sorted(groups.items(), key=lambda kv: (-len(kv[1]), kv[0])):
        print(f"  {len(group):3}  {db}: {finding}\n         -> {why}")
        if args.list:
            for row in group:
                print(f"         row {row['row']} ({row['source'].split('/')[-2]}): "
                      + " ".join(row["cypher"].split()))

    times: dict[str, list[float]] = {kind: [] for kind in kinds}
    for _ in range(args.repeat):
        for kind, wardens in kinds.items():
            times[kind].append(best_time(wardens, rows))
    best = {kind: min(values) for kind, values in times.items()}
    print("validation time of all clean rows, best of %d rounds (interleaved):" % args.repeat)
    for kind in kinds:
        per_query = best[kind] / len(rows) * 1e6
        print(f"  {kind:>6}: {best[kind] * 1e3:7.1f} ms ({per_query:5.1f} us/query), "
              f"{best[kind] / best['single']:.3f} x single")
    return 0


if __name__ == "__main__":
    sys.exit(main())
