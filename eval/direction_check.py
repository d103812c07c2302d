"""Checks relationship directions over the direction corpus: for each row, the Cypher 5 findings
of its statement against its own schema and what the corrector makes of it, and prints the
figures.

    python eval/direction_check.py [--list]

The rows (direction_competition_examples.json) give a statement, its schema as (start, type, end)
triples, and the corrected query: the statement itself when it fits, the statement with arrows
reversed when a direction is wrong (`direction_fixed`), or "" when nothing fits
(`fits_schema` false). A corrected query counts as right when it equals the row's `correct_query`
with runs of blanks made one. `--list` prints every row that misses its goal. The corpus is read
from where tests/support/corpora.py says (QW_CORPORA, or ../shared/corpora beside the
repository).
"""

from __future__ import annotations

import argparse
import json
import pathlib
import sys
from typing import Any

import querywarden
from querywarden import QueryWarden, Schema

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests"))
from support.corpora import corpora_dir  # noqa: E402  (test infrastructure, found above)

CORPORA = corpora_dir()
ENDPOINT_CODES = {"E401", "E402", "E403"}
# Triples declare no property: the findings about property keys are left out.
PROPERTY_CODES = {"E301", "E302", "E303", "E304"}


def squeezed(text: str) -> str:
    return " ".join(text.split())


def kind(row: dict[str, Any]) -> str:
    """wrong (a direction to reverse), fits, or unfit (no schema pattern fits)."""
    if not row["fits_schema"]:
        return "unfit"
    return "wrong" if row["direction_fixed"] else "fits"


def judge(row: dict[str, Any]) -> tuple[bool, bool, str]:
    """Whether the statement has an error (property keys aside), whether the row meets its
    goal, and what was found."""
    triples = row["schema_triples"]
    result = QueryWarden(Schema.from_triples(triples), dialect="cypher5").validate(
        row["statement"])
    kept = [d for d in result.diagnostics if d.code not in PROPERTY_CODES]
    corrected = querywarden.corrector(triples)(row["statement"])
    codes = " ".join(f"{d.code} {d.message}" for d in kept) or "-"
    found = f"{codes}; corrected: {corrected!r}" if corrected != row["statement"] else codes
    flagged = any(d.severity == "error" for d in kept)
    if kind(row) == "fits":
        ok = not flagged and not any(d.code in ENDPOINT_CODES for d in kept)
    elif kind(row) == "unfit":
        ok = flagged and corrected == ""
    else:
        ok = flagged and squeezed(corrected) == squeezed(row["correct_query"])
    return flagged, ok, found


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--list", action="store_true", help="print every row that misses its goal")
    args = parser.parse_args()
    path = CORPORA / "direction_competition_examples.json"
    if not path.exists():
        print(f"corpus not found: {path}", file=sys.stderr)
        return 2
    rows = json.loads(path.read_text("utf-8"))["rows"]
    totals: dict[str, list[int]] = {"wrong": [0, 0, 0], "fits": [0, 0, 0], "unfit": [0, 0, 0]}
    misses = []
    for row in rows:
        flagged, ok, found = judge(row)
        counts = totals[kind(row)]
        counts[0] += 1
        counts[1] += flagged
        counts[2] += ok
        if not ok:
            misses.append((row, found))
    wrong, fits, unfit = totals["wrong"], totals["fits"], totals["unfit"]
    print(f"{len(rows)} rows")
    print(f"  wrong direction: {wrong[0]}; flagged {wrong[1]}; corrected to the expected query "
          f"{wrong[2]} ({100 * wrong[2] / max(wrong[0], 1):.1f}%)")
    print(f"  fitting:         {fits[0]}; with an error or endpoint finding {fits[0] - fits[2]}")
    print(f"  fitting nothing: {unfit[0]}; flagged with no corrected query {unfit[2]}")
    if args.list:
        for row, found in misses:
            print(f"row {row['row']} ({kind(row)}): {squeezed(row['statement'])}\n"
                  f"    found {found}")
    return 0 if not misses else 1


if __name__ == "__main__":
    sys.exit(main())
