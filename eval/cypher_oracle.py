#!/usr/bin/env python3
"""Neo4j as an oracle for the parser: what does Neo4j 5.26 say about each corpus query?

``record`` sends ``EXPLAIN <query>`` for every distinct query text of the shared corpora to a fresh,
empty Neo4j and writes each verdict to a data file (default ``eval/data/neo4j_verdicts.json``),
so that later work can compare without a server. ``compare`` sets those verdicts (or, with
``--live``, a server's) against ``querywarden.parse_query(q).is_valid`` and prints the agreement
per corpus; then, for the texts both sides parse, it sets Neo4j's semantic refusals against the
checker's findings of the same kind (``SEMANTIC_CHECKS``: unbound variables, aggregation, a
pattern used as a value), validating each text against an empty schema.

Asking Neo4j, sorting its refusals and the verdicts' format are test infrastructure
(``tests/support/neo4j_verdicts.py``); so is where the corpora are (``tests/support/corpora.py``).

Usage::

    python eval/cypher_oracle.py record                 # about 5 minutes on two busy cores
    python eval/cypher_oracle.py compare [--list] [--dialect cypher5]   # both dialects are read
    python eval/cypher_oracle.py compare --live --sample 300
"""

from __future__ import annotations

import argparse
import json
import random
import sys
import time
from collections.abc import Callable, Iterable
from pathlib import Path
from typing import Any

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests"))
from support.corpora import corpora_dir, load_queries  # noqa: E402  (found through the line above)
from support.neo4j_verdicts import (  # noqa: E402
    RECORDED,
    Verdict,
    ask_all,
    read_verdicts,
    write_verdicts,
)

DEFAULT_VERDICTS = RECORDED


# ---- comparing ----------------------------------------------------------------------------------


def parser_accepts(dialect: str | None) -> Callable[[str], bool]:
    from querywarden import parse_query

    if dialect is None:
        return lambda text: bool(parse_query(text).is_valid)
    try:
        parse_query("RETURN 1", dialect=dialect)  # type: ignore[call-arg]
    except TypeError as error:
        raise SystemExit(f"this build's parse_query takes no dialect: {error}") from None
    return lambda text: bool(parse_query(text, dialect=dialect).is_valid)  # type: ignore[call-arg]


# Neo4j's semantic refusals and the code of the check that answers the same question: a variable
# used where it is not bound; a variable that an aggregating or DISTINCT projection hides from its
# ORDER BY or WHERE (Neo4j files it under aggregation, the checker reports it unbound); an
# aggregate where it cannot be; a Cypher 4 pattern expression used as a value.
SEMANTIC_CHECKS = [
    ("undefined_variable", "E501"),
    ("aggregation_scope", "E501"),
    ("aggregation", "E602"),
    ("pattern_expression", "E604"),
]
# Sub-kinds told apart by Neo4j's message: a pattern used as a value (filed under "other"), a
# variable hidden by an aggregation (filed under "aggregation").
_PATTERN_VALUE = "A pattern expression should only be used"
_HIDDEN_BY_AGGREGATION = "In a WITH/RETURN with DISTINCT or an aggregation, it is not possible"


def neo4j_refuses(verdict: Verdict, kind: str) -> bool | None:
    """Whether Neo4j refused a text for `kind` (True) or accepted it (False); None when it
    refused it for something else (its first refusal may hide one of `kind`), or did not parse
    it."""
    if verdict[0] == "accepted":
        return False
    if verdict[0] != "semantic":
        return None
    sub_kind, message = verdict[1], verdict[2] or ""
    if sub_kind == "other" and message.startswith(_PATTERN_VALUE):
        sub_kind = "pattern_expression"
    elif sub_kind == "aggregation" and message.startswith(_HIDDEN_BY_AGGREGATION):
        sub_kind = "aggregation_scope"
    return True if sub_kind == kind else None


def checker_codes(dialect: str | None) -> Callable[[str], set[str]]:
    """The codes of the findings of a validation against an empty schema."""
    from querywarden import QueryWarden, Schema

    factory: Any = QueryWarden
    warden = factory(Schema({}, {}), dialect=dialect) if dialect else QueryWarden(Schema({}, {}))
    return lambda text: {d.code for d in warden.validate(text).diagnostics}


def compare_semantic(
    corpora: dict[str, list[str]],
    verdicts: dict[str, Verdict],
    codes: Callable[[str], set[str]],
    listing: bool,
) -> None:
    """Per corpus and check: the texts compared (Neo4j accepted them or refused them for the
    check's kind), how many agree, and the two kinds of disagreement."""
    print(
        f"\n{'check':<28}{'corpus':<16}{'compared':>9}{'neo4j refuses':>15}{'agree':>16}"
        f"{'we report, it accepts':>23}{'it refuses, we do not':>23}"
    )
    disagreements: list[tuple[str, str, str, Verdict, bool]] = []
    found: dict[str, set[str]] = {}
    for kind, code in SEMANTIC_CHECKS:
        for name, texts in corpora.items():
            compared = refused = agree = false_alarms = misses = 0
            for text in texts:
                verdict = verdicts.get(text)
                refuses = neo4j_refuses(verdict, kind) if verdict else None
                if refuses is None:
                    continue
                if text not in found:
                    found[text] = codes(text)
                ours = code in found[text]
                if "E101" in found[text]:
                    continue
                compared += 1
                refused += refuses
                if ours == refuses:
                    agree += 1
                elif ours:
                    false_alarms += 1
                    disagreements.append((f"{kind} ({code})", name, text, verdict, True))
                else:
                    misses += 1
                    disagreements.append((f"{kind} ({code})", name, text, verdict, False))
            share = f"{agree} ({100 * agree / compared:.1f}%)" if compared else "-"
            print(
                f"{kind + ' (' + code + ')':<28}{name:<16}{compared:>9}{refused:>15}{share:>16}"
                f"{false_alarms:>23}{misses:>23}"
            )
    if listing:
        for check, name, text, verdict, we_report in disagreements:
            side = "we report, Neo4j: " if we_report else "we do not report, Neo4j: "
            detail = verdict[0] + (f"/{verdict[1]}: {verdict[2]}" if verdict[1] else "")
            print(f"\n[{name}, {check}] {side}{detail}\n{text}")


def compare(
    corpora: dict[str, list[str]],
    verdicts: dict[str, Verdict],
    accepts: Callable[[str], bool],
    listing: bool,
) -> None:
    header = (
        f"{'corpus':<16}{'texts':>7}{'ours ok':>9}{'neo4j ok':>10}{'syntax':>8}{'other':>7}"
        f"{'agree':>15}{'we accept, it rejects':>23}{'we reject, it accepts':>23}"
    )
    print(header)
    disagreements: list[tuple[str, str, Verdict, bool]] = []
    totals = [0] * 7
    for name, texts in corpora.items():
        texts = [t for t in texts if t in verdicts]
        ours = {t: accepts(t) for t in texts}
        neo4j_ok = [t for t in texts if verdicts[t][0] in ("accepted", "semantic")]
        syntax = [t for t in texts if verdicts[t][0] == "syntax"]
        other = len(texts) - len(neo4j_ok) - len(syntax)
        we_accept_rejected = [t for t in syntax if ours[t]]
        we_reject_accepted = [t for t in neo4j_ok if not ours[t]]
        compared = len(neo4j_ok) + len(syntax)
        agree = compared - len(we_accept_rejected) - len(we_reject_accepted)
        row = [len(texts), sum(ours.values()), len(neo4j_ok), len(syntax), other, agree, compared]
        totals = [a + b for a, b in zip(totals, row)]
        print(_row(name, row, len(we_accept_rejected), len(we_reject_accepted)))
        disagreements += [(name, t, verdicts[t], True) for t in we_accept_rejected]
        disagreements += [(name, t, verdicts[t], False) for t in we_reject_accepted]
    n_accept_rejected = sum(1 for d in disagreements if d[3])
    print(_row("all", totals, n_accept_rejected, len(disagreements) - n_accept_rejected))
    print(
        "(neo4j ok = accepted or only semantically refused; 'other' verdicts are not compared; "
        "a text in several corpora counts in each)"
    )
    if listing:
        for name, text, verdict, we_accept in disagreements:
            side = "we accept, Neo4j: " if we_accept else "we reject, Neo4j: "
            detail = verdict[0] + (f"/{verdict[1]}: {verdict[2]}" if verdict[1] else "")
            print(f"\n[{name}] {side}{detail}\n{text}")


def clean_rows_refused(
    root: Path, verdicts: dict[str, Verdict], accepts: Callable[[str], bool], chosen: set[str]
) -> None:
    """Among the text2cypher rows the data set marks clean (no syntax error, no false schema)
    whose text Neo4j accepted, how many the parser refuses (an E101 from validate)."""
    rows = json.loads((root / "text2cypher_sample.json").read_text("utf-8"))["rows"]
    clean = [
        row["cypher"]
        for row in rows
        if not row["syntax_error"] and not row["false_schema"] and row["cypher"] in chosen
    ]
    accepted = [t for t in clean if verdicts.get(t, [None])[0] == "accepted"]
    refused = [t for t in accepted if not accepts(t)]
    share = f"{100 * len(refused) / len(accepted):.2f}%" if accepted else "-"
    print(
        f"clean text2cypher rows Neo4j accepts: {len(accepted)} (of {len(clean)} clean rows); "
        f"parse errors (E101): {len(refused)} ({share})"
    )


def _row(name: str, row: list[int], accept_rejected: int, reject_accepted: int) -> str:
    texts, ours, neo_ok, syntax, other, agree, compared = row
    share = f"{agree} ({100 * agree / compared:.1f}%)" if compared else "-"
    return (
        f"{name:<16}{texts:>7}{ours:>9}{neo_ok:>10}{syntax:>8}{other:>7}{share:>15}"
        f"{accept_rejected:>23}{reject_accepted:>23}"
    )


def verdict_counts(corpora: dict[str, list[str]], verdicts: dict[str, Verdict]) -> None:
    for name, texts in corpora.items():
        counts: dict[str, int] = {}
        for text in texts:
            if text in verdicts:
                verdict, kind = verdicts[text][0], verdicts[text][1]
                key = f"{verdict}/{kind}" if kind else verdict
                counts[key] = counts.get(key, 0) + 1
        listed = ", ".join(f"{k} {v}" for k, v in sorted(counts.items(), key=lambda kv: -kv[1]))
        print(f"{name}: {listed}")


# ---- command line -------------------------------------------------------------------------------


def _progress(total: int) -> Callable[[int], None]:
    started = time.monotonic()

    def report(done: int) -> None:
        if done % 500 == 0 or done == total:
            rate = done / max(time.monotonic() - started, 1e-9)
            print(f"  {done}/{total} ({rate:.0f}/s)", file=sys.stderr, flush=True)

    return report


def _sample(corpora: dict[str, list[str]], size: int | None, seed: int) -> dict[str, list[str]]:
    if size is None:
        return corpora
    everything = sorted({t for texts in corpora.values() for t in texts})
    chosen = set(random.Random(seed).sample(everything, min(size, len(everything))))
    return {name: [t for t in texts if t in chosen] for name, texts in corpora.items()}


def _distinct(corpora: dict[str, list[str]]) -> list[str]:
    return list(dict.fromkeys(t for texts in corpora.values() for t in texts))


def main(argv: Iterable[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    commands = parser.add_subparsers(dest="command", required=True)
    record = commands.add_parser("record", help="ask Neo4j about every corpus query, save")
    record.add_argument("--out", type=Path, default=DEFAULT_VERDICTS)
    record.add_argument("--uri", help="use this running server instead of starting one")
    record.add_argument("--sample", type=int, help="only this many texts (for trying it out)")
    record.add_argument("--seed", type=int, default=0)
    comparing = commands.add_parser("compare", help="set Neo4j's verdicts against parse_query")
    comparing.add_argument("--verdicts", type=Path, default=DEFAULT_VERDICTS)
    comparing.add_argument("--live", action="store_true", help="ask a server, not the file")
    comparing.add_argument("--uri", help="with --live: this running server")
    comparing.add_argument("--sample", type=int, help="a random sample of this many texts")
    comparing.add_argument("--seed", type=int, default=0)
    comparing.add_argument("--dialect", help="passed to parse_query(q, dialect=...)")
    comparing.add_argument("--list", action="store_true", help="print the disagreeing queries")
    args = parser.parse_args(list(argv) if argv is not None else None)

    corpora = _sample(load_queries(corpora_dir()), args.sample, args.seed)
    texts = _distinct(corpora)

    if args.command == "record":
        started = time.monotonic()
        verdicts, version = ask_all(args.uri, texts, _progress(len(texts)))
        seconds = time.monotonic() - started
        about = {
            "neo4j": version,
            "how": "EXPLAIN on an empty database; see eval/cypher_oracle.py",
            "texts": len(verdicts),
        }
        write_verdicts(args.out, verdicts, about)
        print(f"{len(verdicts)} verdicts in {seconds:.0f} s (server start included) -> {args.out}")
        verdict_counts(corpora, verdicts)
        return 0

    accepts = parser_accepts(args.dialect)
    if args.live:
        started = time.monotonic()
        verdicts, _ = ask_all(args.uri, texts, _progress(len(texts)))
        print(f"asked Neo4j about {len(texts)} texts in {time.monotonic() - started:.0f} s")
        drift = _drift(args.verdicts, verdicts)
    else:
        verdicts = read_verdicts(args.verdicts)
        missing = [t for t in texts if t not in verdicts]
        if missing:
            print(f"{len(missing)} corpus texts have no recorded verdict (re-run record)")
        drift = 0
    verdict_counts(corpora, verdicts)
    compare(corpora, verdicts, accepts, args.list)
    clean_rows_refused(corpora_dir(), verdicts, accepts, set(texts))
    compare_semantic(corpora, verdicts, checker_codes(args.dialect), args.list)
    return 1 if drift else 0


def _drift(path: Path, live: dict[str, Verdict]) -> int:
    """Count (and print) live verdicts that differ from the recorded ones in verdict or kind."""
    if not path.exists():
        return 0
    recorded = read_verdicts(path)
    changed = [t for t, v in live.items() if t in recorded and recorded[t][:2] != v[:2]]
    for text in changed:
        print(f"recorded {recorded[text][:2]}, live {live[text][:2]}: {text!r}")
    if changed:
        print(f"{len(changed)} live verdicts differ from {path.name}")
    return len(changed)


if __name__ == "__main__":
    sys.exit(main())
