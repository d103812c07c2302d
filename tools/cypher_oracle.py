#!/usr/bin/env python3
"""Neo4j as an oracle for the parser: what does Neo4j 5.26 say about each corpus query?

``record`` sends ``EXPLAIN <query>`` for every distinct query text of the shared corpora to a fresh,
empty Neo4j and writes each verdict to a data file (default ``tools/data/neo4j_verdicts.json``),
so that later work can compare without a server. ``compare`` sets those verdicts (or, with
``--live``, a server's) against ``querywarden.parse_query(q).is_valid`` and prints the agreement
per corpus; then, for the texts both sides parse, it sets Neo4j's semantic refusals against the
checker's findings of the same kind (``SEMANTIC_CHECKS``: unbound variables, aggregation, a
pattern used as a value), validating each text against an empty schema.

A verdict is ``[verdict, sub_kind, message, offset]``:

- ``accepted``: Neo4j planned the query (warnings do not count).
- ``syntax``: Neo4j's parser refused the text. Sub-kinds: ``grammar`` (``Invalid input 'x':
  expected ...``, unclosed comments, bad escapes), ``literal`` (a number out of range or malformed).
- ``semantic``: the text parsed, and semantic analysis refused it. Neo4j 5.26 reports most of
  these under the same code, ``Neo.ClientError.Statement.SyntaxError``, and under the same GQL
  status (50N42, "unexpected error") as parse errors, so the message decides; see ``classify``.
  Sub-kinds: ``undefined_variable``, ``already_declared``, ``aggregation``, ``type``,
  ``unknown_function``, ``unknown_procedure``, ``other``.
- ``other``: refused for another reason (an administration command this edition lacks, an
  unknown database, a timeout), or several statements in one text (``multiple_statements``;
  each statement is sent on its own, and a ``syntax`` verdict of one wins for the whole text).

``message`` is the first line of Neo4j's message without its position, cut to 200 characters;
``offset`` is the error's position in the query text (in characters) when Neo4j gives one.

Usage::

    python tools/cypher_oracle.py record                 # about 5 minutes on two busy cores
    python tools/cypher_oracle.py compare [--list] [--dialect cypher5]   # both dialects are read
    python tools/cypher_oracle.py compare --live --sample 300
"""

from __future__ import annotations

import argparse
import json
import os
import random
import re
import sys
import time
from collections.abc import Callable, Iterable, Iterator
from contextlib import contextmanager
from pathlib import Path
from typing import Any

TOOLS = Path(__file__).resolve().parent
REPO = TOOLS.parent
DEFAULT_VERDICTS = TOOLS / "data" / "neo4j_verdicts.json"

Verdict = list[Any]  # [verdict, sub_kind, message, offset]

QUERY_TIMEOUT_SECONDS = 30.0
LONG_RUN = 4000
LONG_RUN_JVM_OPTIONS = ["-Xms256m", "-Xmx1g", "-XX:+UseSerialGC"]
MESSAGE_LIMIT = 200


# ---- corpora ------------------------------------------------------------------------------------


def corpora_dir() -> Path:
    env = os.environ.get("QW_CORPORA")
    return Path(env) if env else REPO.parent / "shared" / "corpora"


def load_corpora(root: Path) -> dict[str, list[str]]:
    """Each corpus's distinct query texts, in first-seen order."""
    tck = json.loads((root / "opencypher_tck_queries.json").read_text("utf-8"))
    t2c = json.loads((root / "text2cypher_sample.json").read_text("utf-8"))
    direction = json.loads((root / "direction_competition_examples.json").read_text("utf-8"))
    corpora = {
        "opencypher_tck": [row["query"] for row in tck],
        "text2cypher": [row["cypher"] for row in t2c["rows"]],
        "direction": [row["statement"] for row in direction["rows"]]
        + [row["correct_query"] for row in direction["rows"] if row["correct_query"]],
    }
    return {name: list(dict.fromkeys(texts)) for name, texts in corpora.items()}


# ---- statements ---------------------------------------------------------------------------------


def split_statements(text: str) -> list[str]:
    """Split on semicolons outside strings, backtick names and comments; drop empty statements.

    >>> split_statements("RETURN ';' AS a; // x;\\nRETURN 2;")
    ["RETURN ';' AS a", ' // x;\\nRETURN 2']
    """
    statements, start, i, n = [], 0, 0, len(text)
    while i < n:
        c = text[i]
        if c in "'\"`":
            i += 1
            while i < n and text[i] != c:
                i += 2 if c != "`" and text[i] == "\\" else 1
        elif text.startswith("//", i):
            end = text.find("\n", i)
            i = n - 1 if end < 0 else end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            i = n - 1 if end < 0 else end + 1
        elif c == ";":
            statements.append(text[start:i])
            start = i + 1
        i += 1
    statements.append(text[start:])
    return [s for s in statements if _has_code(s)]


def _has_code(statement: str) -> bool:
    without_comments = re.sub(r"//[^\n]*|/\*.*?(\*/|$)", "", statement, flags=re.S)
    return bool(without_comments.strip())


def explain_text(statement: str) -> tuple[str, int]:
    """The text to send and how many characters precede the statement in it. A leading PROFILE
    becomes EXPLAIN, a word of the same length (so nothing runs); any other statement gets an
    ``EXPLAIN `` prefix."""
    profile = re.match(r"\s*(PROFILE)\b", statement, re.I)
    if profile:
        return statement[: profile.start(1)] + "EXPLAIN" + statement[profile.end(1) :], 0
    return "EXPLAIN " + statement, len("EXPLAIN ")


# ---- classification -----------------------------------------------------------------------------

_POSITION = re.compile(r"\s*\(line \d+, column \d+ \(offset: (\d+)\)\)")

# Refusals by the parser itself, matched on the message's first line.
_GRAMMAR = re.compile(r"^Invalid input '.*': expected|^Failed to parse|^Unexpected end of input")
_LITERAL = re.compile(r"^(integer|floating point number) is too large|^invalid literal number")

# Semantic analysis, by message; the first match decides, `other` when none does.
_SEMANTIC_KINDS = [
    ("undefined_variable", re.compile(r"^Variable `.*` not defined")),
    ("already_declared", re.compile(r"already declared")),
    ("aggregation", re.compile(r"aggregat", re.I)),
    ("type", re.compile(r"^Type mismatch|^Coercion of .* is not allowed")),
    ("unknown_function", re.compile(r"^Unknown function|^'.*' has been replaced by '.*'")),
    ("unknown_procedure", re.compile(r"^There is no procedure with the name|^Unknown procedure")),
]


def classify(code: str, message: str) -> tuple[str, str]:
    """(verdict, sub_kind) of one Neo4j error, from its status code and message.

    >>> classify("Neo.ClientError.Statement.SyntaxError", "Invalid input 'RETURN': expected ')'")
    ('syntax', 'grammar')
    >>> classify("Neo.ClientError.Statement.SyntaxError", "Variable `x` not defined (line 1, ...)")
    ('semantic', 'undefined_variable')
    >>> classify("Neo.ClientError.Statement.UnsupportedAdministrationCommand", "Unsupported ...")
    ('other', 'unsupported_administration_command')
    """
    first = message.split("\n", 1)[0]
    if code == "Neo.ClientError.Statement.SyntaxError":
        if _GRAMMAR.search(first):
            return "syntax", "grammar"
        if _LITERAL.search(first):
            return "syntax", "literal"
        if first.startswith("Expected exactly one statement per query"):
            return "other", "multiple_statements"
        for kind, pattern in _SEMANTIC_KINDS:
            if pattern.search(first):
                return "semantic", kind
        return "semantic", "other"
    if code == "Neo.ClientError.Procedure.ProcedureNotFound":
        return "semantic", "unknown_procedure"
    last = code.rsplit(".", 1)[-1]
    return "other", re.sub(r"(?<=[a-z0-9])(?=[A-Z])", "_", last).lower()


def short_message(message: str) -> tuple[str, int | None]:
    """First line without Neo4j's position, cut to MESSAGE_LIMIT; and the position's offset (in
    UTF-16 units of the text sent, as Java counts)."""
    first = message.split("\n", 1)[0]
    position = _POSITION.search(first)
    offset = int(position.group(1)) if position else None
    first = _POSITION.sub("", first).strip()
    if len(first) > MESSAGE_LIMIT:
        first = first[: MESSAGE_LIMIT - 1] + "…"
    return first, offset


def _characters(text: str, utf16_offset: int) -> int:
    """The character index in ``text`` at ``utf16_offset`` UTF-16 code units."""
    units = 0
    for index, char in enumerate(text):
        if units >= utf16_offset:
            return index
        units += 2 if ord(char) > 0xFFFF else 1
    return len(text)


# ---- asking Neo4j -------------------------------------------------------------------------------


@contextmanager
def open_session(uri: str | None, queries: int = 0) -> Iterator[Any]:
    """A driver session on ``uri``, or on a fresh test server when ``uri`` is None; ``queries``
    is about how many it will run."""
    import neo4j

    from support.neo4j_server import neo4j_server

    def session_on(address: str) -> Iterator[Any]:
        with neo4j.GraphDatabase.driver(
            address, auth=None, notifications_min_severity="OFF"
        ) as driver:
            with driver.session() as session:
                yield session

    if uri is not None:
        yield from session_on(uri)
        return
    # The test server's quick JIT suits a few thousand queries (2,000 texts: 60 s of CPU against
    # 90 s), the optimising compiler a full run (8,943 texts: 245 s of CPU against 330 s).
    options = LONG_RUN_JVM_OPTIONS if queries > LONG_RUN else None
    with neo4j_server(jvm_options=options) as started:
        yield from session_on(started)


def ask(session: Any, text: str) -> Verdict:
    """Neo4j's verdict on one query text (several statements are sent one by one)."""
    statements = split_statements(text)
    if len(statements) <= 1:
        return _ask_one(session, statements[0] if statements else text, text)
    verdicts = [_ask_one(session, s, s) for s in statements]
    # The statements' offsets are not the text's: drop them.
    for number, verdict in enumerate(verdicts, 1):
        if verdict[0] == "syntax":
            return ["syntax", verdict[1], f"statement {number}: {verdict[2]}", None]
    summary = ", ".join(f"{v[0]}/{v[1]}" if v[1] else v[0] for v in verdicts)
    return ["other", "multiple_statements", f"{len(verdicts)} statements: {summary}", None]


def _ask_one(session: Any, statement: str, text: str) -> Verdict:
    import neo4j
    from neo4j.exceptions import ClientError, Neo4jError

    sent, prefix = explain_text(statement)
    try:
        session.run(neo4j.Query(sent, timeout=QUERY_TIMEOUT_SECONDS)).consume()
        return ["accepted", None, None, None]
    except Neo4jError as error:
        if not isinstance(error, ClientError):
            raise
        verdict, kind = classify(error.code or "", error.message or "")
        message, offset = short_message(error.message or "")
        if offset is not None:
            offset = max(0, _characters(sent, offset) - prefix)
            offset = min(offset, len(text))
        return [verdict, kind, message, offset]


def check_still_empty(session: Any) -> None:
    """Fail if any EXPLAIN changed the database: the verdicts assume an empty one throughout."""
    nodes = session.run("MATCH (n) RETURN count(n) AS c").single()["c"]
    constraints = len(list(session.run("SHOW CONSTRAINTS")))
    indexes = [r["type"] for r in session.run("SHOW INDEXES")]
    if nodes or constraints or any(kind != "LOOKUP" for kind in indexes):
        raise SystemExit(
            f"the database changed during the run: {nodes} nodes, {constraints} constraints, "
            f"indexes {indexes}"
        )


def ask_all(
    uri: str | None, texts: list[str], progress: Callable[[int], None]
) -> tuple[dict[str, Verdict], str]:
    """Every text's verdict, and the server's version."""
    verdicts: dict[str, Verdict] = {}
    with open_session(uri, len(texts)) as session:
        record = session.run("CALL dbms.components() YIELD versions RETURN versions[0] AS v")
        version = str(record.single()["v"])
        for number, text in enumerate(texts, 1):
            verdicts[text] = ask(session, text)
            progress(number)
        check_still_empty(session)
    return verdicts, version


# ---- the verdict file ---------------------------------------------------------------------------


def write_verdicts(path: Path, verdicts: dict[str, Verdict], about: dict[str, Any]) -> None:
    """One query per line, sorted, so that a re-recording diffs by query."""
    path.parent.mkdir(parents=True, exist_ok=True)
    lines = [
        json.dumps(text, ensure_ascii=False) + ": " + json.dumps(verdict, ensure_ascii=False)
        for text, verdict in sorted(verdicts.items())
    ]
    head = json.dumps(about, ensure_ascii=False, sort_keys=True)
    path.write_text(
        '{"about": ' + head + ',\n"verdicts": {\n' + ",\n".join(lines) + "\n}}\n", "utf-8"
    )


def read_verdicts(path: Path) -> dict[str, Verdict]:
    data = json.loads(path.read_text("utf-8"))
    verdicts: dict[str, Verdict] = data["verdicts"]
    return verdicts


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

    sys.path.insert(0, str(REPO / "tests"))
    corpora = _sample(load_corpora(corpora_dir()), args.sample, args.seed)
    texts = _distinct(corpora)

    if args.command == "record":
        started = time.monotonic()
        verdicts, version = ask_all(args.uri, texts, _progress(len(texts)))
        seconds = time.monotonic() - started
        about = {
            "neo4j": version,
            "how": "EXPLAIN on an empty database; see tools/cypher_oracle.py",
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
