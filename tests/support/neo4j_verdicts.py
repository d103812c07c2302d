"""Neo4j's verdict on a query text: asking a server (``EXPLAIN``, so nothing runs), sorting its
refusals into parse and semantic errors, and the file of recorded verdicts. The evaluation script
``eval/cypher_oracle.py`` records and compares with it; the tests check it.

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
"""

from __future__ import annotations

import json
import re
from collections.abc import Callable, Iterator
from contextlib import contextmanager
from pathlib import Path
from typing import Any

from support.neo4j_server import neo4j_server

# The verdicts recorded for the shared corpora (eval/cypher_oracle.py record writes them).
RECORDED = Path(__file__).resolve().parents[2] / "eval" / "data" / "neo4j_verdicts.json"

Verdict = list[Any]  # [verdict, sub_kind, message, offset]

QUERY_TIMEOUT_SECONDS = 30.0
LONG_RUN = 4000
LONG_RUN_JVM_OPTIONS = ["-Xms256m", "-Xmx1g", "-XX:+UseSerialGC"]
MESSAGE_LIMIT = 200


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
