"""The ``querywarden`` command line: validate queries, inspect them, render a schema, generate
queries.

Every command reports a bad input (a schema or query file that cannot be read or decoded, an
invalid schema, an empty query file) in one line on standard error with exit status 2. A reader
that goes away (``querywarden ... | head``) ends the run quietly; Ctrl-C ends it with status 130.
"""

from __future__ import annotations

import argparse
import bisect
import contextlib
import io
import json
import os
import sys
import textwrap
import unicodedata
from dataclasses import dataclass
from typing import (IO, Any, Callable, Dict, Iterable, Iterator, List, Optional, Sequence,
                    TextIO, Tuple)

import _querywarden

EXIT_OK = 0
EXIT_INVALID = 1
EXIT_USAGE = 2
EXIT_INTERRUPTED = 130
# A writer killed by SIGPIPE is reported by the shell as 128 + 13; a reader that went away ends
# the run with the same status.
EXIT_BROKEN_PIPE = 141

# Queries handed to one validate_batch call. Results are written and flushed after each chunk,
# so output streams while a large file is still being validated.
CHUNK = 4096


class UsageError(Exception):
    """A problem with the command line or its inputs: reported in one line, exit status 2."""


# ---- terminal styling -----------------------------------------------------------------------


def _is_terminal(stream: Any) -> bool:
    try:
        return bool(stream.isatty())
    except (AttributeError, ValueError, OSError):
        return False


class Style:
    """ANSI colours, enabled only on a terminal, when NO_COLOR is unset or empty and TERM is
    not "dumb"."""

    def __init__(self, stream: Any):
        self.enabled = (
            _is_terminal(stream)
            and not os.environ.get("NO_COLOR")
            and os.environ.get("TERM") != "dumb"
        )

    def _wrap(self, code: str, text: str) -> str:
        return f"\x1b[{code}m{text}\x1b[0m" if self.enabled and text else text

    def error(self, text: str) -> str:
        return self._wrap("1;31", text)

    def warning(self, text: str) -> str:
        return self._wrap("1;33", text)

    def note(self, text: str) -> str:
        return self._wrap("1;36", text)

    def bold(self, text: str) -> str:
        return self._wrap("1", text)

    def ok(self, text: str) -> str:
        return self._wrap("1;32", text)

    def gutter(self, text: str) -> str:
        return self._wrap("1;34", text)


class Progress:
    """A progress bar on standard error, drawn only when it is a terminal."""

    WIDTH = 30

    def __init__(self, total: int, stream: Any):
        self.total = total
        self.stream = stream
        self.enabled = total > CHUNK and _is_terminal(stream)
        self.shown = False

    def show(self, done: int) -> None:
        if not self.enabled:
            return
        filled = self.WIDTH * done // max(self.total, 1)
        bar = "#" * filled + "-" * (self.WIDTH - filled)
        self.stream.write(f"\r[{bar}] {done}/{self.total}")
        self.stream.flush()
        self.shown = True

    def clear(self) -> None:
        """Erases the bar, so that output to the same terminal does not run into it."""
        if self.shown:
            self.stream.write("\r\x1b[K")
            self.stream.flush()
            self.shown = False


# ---- inputs ---------------------------------------------------------------------------------


def is_structured_schema(text: str) -> bool:
    """Whether a JSON text is a structured-schema object (it has "node_props" and no "nodes")
    rather than the schema's own JSON form."""
    if "node_props" not in text:
        return False
    try:
        data = json.loads(text)
    except ValueError:
        return False
    return isinstance(data, dict) and "node_props" in data and "nodes" not in data


def load_schema(path: Optional[str], notice: Optional[TextIO]) -> _querywarden.Schema:
    """Reads a schema JSON file (the schema's own form or a structured schema), or returns the
    bundled example (saying so on `notice`)."""
    if path is None:
        from querywarden import example_schema

        if notice is not None:
            print("note: no --schema given; using the bundled example schema (movies and people)",
                  file=notice)
        return example_schema()
    try:
        with open(path, "rb") as f:
            raw = f.read()
    except OSError as e:
        raise UsageError(f"cannot read schema file {path}: {e.strerror or e}") from None
    try:
        text = raw.decode("utf-8-sig")
    except UnicodeDecodeError as e:
        line = raw.count(b"\n", 0, e.start) + 1
        raise UsageError(f"schema file {path}: line {line} is not valid UTF-8") from None
    try:
        if is_structured_schema(text):
            return _querywarden.Schema.from_structured_schema(json.loads(text))
        return _querywarden.Schema.from_json(text)
    except ValueError as e:
        raise UsageError(f"schema file {path}: {e}") from None


@dataclass
class Query:
    """One query to validate, with where it came from."""

    number: int  # 1-based over the whole run
    text: str
    origin: Optional[str]  # the file name, "<stdin>", or None for a command-line argument
    line: int  # the query's first line within its origin


def _is_separator(line: str) -> bool:
    return line.strip() == ";"


def _decoded_lines(raw_lines: Iterable[bytes], name: str) -> Iterator[str]:
    """UTF-8 lines without their line ends; a byte-order mark at the start is dropped."""
    for number, raw in enumerate(raw_lines, 1):
        try:
            text = raw.decode("utf-8")
        except UnicodeDecodeError as e:
            raise UsageError(
                f"{name}: line {number} is not valid UTF-8 (byte {e.start + 1} of the line)"
            ) from None
        if number == 1 and text.startswith("\ufeff"):
            text = text[1:]
        if text.endswith("\n"):
            text = text[:-1]
        if text.endswith("\r"):
            text = text[:-1]
        yield text


def _count_queries(lines: Iterable[str]) -> Tuple[bool, int]:
    """Whether the text is separated by ';' lines, and how many queries it holds. Reading the
    whole text once here also finds an undecodable line before any result is written."""
    separated = False
    per_line = 0
    per_block = 0
    block_has_text = False
    for line in lines:
        if _is_separator(line):
            separated = True
            per_block += block_has_text
            block_has_text = False
        elif line.strip():
            per_line += 1
            block_has_text = True
    per_block += block_has_text
    return separated, (per_block if separated else per_line)


def split_queries(lines: Iterable[str], separated: bool) -> Iterator[Tuple[int, str]]:
    """(first line number, text) of each query: a block between ';' lines when `separated`,
    otherwise each non-blank line. Blank lines around a block are dropped."""
    if not separated:
        for number, line in enumerate(lines, 1):
            if line.strip():
                yield number, line
        return
    block: List[str] = []
    start = 0
    for number, line in enumerate(lines, 1):
        if _is_separator(line):
            if block:
                yield start, "\n".join(block).rstrip()
            block = []
        elif block or line.strip():
            if not block:
                start = number
            block.append(line)
    if block:
        yield start, "\n".join(block).rstrip()


class QueryFile:
    """A query file (or standard input), read twice: once to check it and count its queries,
    then again while validating, so that a large file is never held in memory. Standard input
    cannot be read twice and is kept in memory."""

    def __init__(self, path: str, stdin: Optional[IO[bytes]]):
        self.path = path
        self.name = "<stdin>" if path == "-" else path
        self._data: Optional[bytes] = None
        if path == "-":
            if stdin is None:
                raise UsageError("standard input is not available")
            try:
                self._data = stdin.read()
            except OSError as e:
                raise UsageError(f"cannot read standard input: {e.strerror or e}") from None
        self.separated, self.count = _count_queries(self._lines())
        if self.count == 0:
            raise UsageError(f"{self.name}: no queries found")

    def _lines(self) -> Iterator[str]:
        if self._data is not None:
            yield from _decoded_lines(io.BytesIO(self._data), self.name)
            return
        try:
            with open(self.path, "rb") as f:
                yield from _decoded_lines(f, self.name)
        except OSError as e:
            raise UsageError(f"cannot read query file {self.path}: {e.strerror or e}") from None

    def queries(self) -> Iterator[Tuple[int, str]]:
        return split_queries(self._lines(), self.separated)


# ---- showing where a diagnostic is ------------------------------------------------------------

Span = Tuple[int, int]  # a character range [begin, end) of the query text


def _line_starts(query: str) -> List[int]:
    starts = [0]
    index = query.find("\n")
    while index >= 0:
        starts.append(index + 1)
        index = query.find("\n", index + 1)
    return starts


def _display_width(text: str) -> int:
    return sum(2 if unicodedata.east_asian_width(ch) in ("W", "F") else 1 for ch in text)


def _shown(text: str) -> str:
    """A source line as shown: carriage returns and other control characters (but tabs) made
    visible, so that they cannot move the cursor."""
    return "".join(ch if ch == "\t" or ch >= " " and ch != "\x7f" else "\ufffd" for ch in text)


def source_excerpt(query: str, spans: List[Span], first_line: int, style: Style) -> List[str]:
    """The lines of the query holding `spans`, each followed by a line of carets under them.
    Line numbers in the gutter start at `first_line`."""
    starts = _line_starts(query)
    by_line: Dict[int, List[Span]] = {}
    for begin, end in spans:
        line = bisect.bisect_right(starts, begin) - 1
        line_end = starts[line + 1] - 1 if line + 1 < len(starts) else len(query)
        by_line.setdefault(line, []).append((begin - starts[line],
                                             max(min(end, line_end), begin + 1) - starts[line]))
    if not by_line:
        return []
    width = len(str(first_line + max(by_line)))
    pad = " " * width
    lines = [f"{pad} {style.gutter('|')}"]
    for line in sorted(by_line):
        line_end = starts[line + 1] - 1 if line + 1 < len(starts) else len(query)
        text = query[starts[line]:line_end]
        if text.endswith("\r"):
            text = text[:-1]
        marks: List[str] = []
        pos = 0
        for begin, end in sorted(set(by_line[line])):
            if begin < pos:
                continue  # overlaps a span already marked
            gap = text[pos:begin]
            marks.append("".join("\t" if ch == "\t" else " " * _display_width(ch) for ch in gap))
            marks.append("^" * max(_display_width(text[begin:end]), 1))
            pos = max(end, begin + 1)
        lines.append(f"{style.gutter(str(first_line + line).rjust(width) + ' |')} {_shown(text)}")
        lines.append(f"{pad} {style.gutter('|')} {style.error(''.join(marks))}")
    return lines


# ---- validate -------------------------------------------------------------------------------


def _plural(count: int, word: str) -> str:
    return f"{count} {word}{'' if count == 1 else 's'}"


def _syntax_headline(message: str) -> str:
    """The one-line gist of a syntax error's six-line text: its "= expected ..." line. Other
    parse failures (a build error, "No parse result") are one line already."""
    last = message.rstrip("\n").rsplit("\n", 1)[-1].strip()
    if message.startswith(" --> ") and last.startswith("= "):
        return "syntax error: " + last[2:]
    return message


# Notes for syntax the core dialect does not accept, keyed by the text at the error position
# (Cypher 5's syntax errors give their own hints).
_DIALECT_NOTES = (
    ("!=", "write <> for 'not equal'; this dialect does not accept !="),
)

# The query languages of --dialect; the command line reads Cypher 5 unless told otherwise.
DIALECTS = ("cypher5", "core")
DIALECT_HELP = ("the query language: cypher5, Cypher 5 as Neo4j 5.26 accepts it (the default "
                "here), or core, the compact subset the library reads by default")


def render_result(query: Query, result: Any, style: Style, quiet: bool,
                  dialect: str = "core") -> str:
    """One query's findings in the style of a compiler's diagnostics."""
    diagnostics = result.diagnostics
    if quiet and not diagnostics:
        return ""
    errors = sum(1 for d in diagnostics if d.severity == "error")
    warnings = len(diagnostics) - errors
    where = f" ({query.origin}:{query.line})" if query.origin is not None else ""
    status = style.ok("valid") if result.is_valid else style.error("invalid")
    if errors:
        status += ", " + _plural(errors, "error")
    if warnings:
        status += ", " + _plural(warnings, "warning")
    lines = [style.bold(f"query {query.number}{where}") + ": " + status]
    if not diagnostics:
        return lines[0] + "\n"
    for diag in diagnostics:
        lines.extend(render_diagnostic(query, diag, style, dialect))
    if result.fixed_query is not None:
        fixed = result.fixed_query.replace("\n", "\n" + " " * len("corrected: "))
        lines.append(f"{style.note('corrected')}: {fixed}")
    return "\n".join(lines) + "\n\n"


def render_diagnostic(query: Query, diag: Any, style: Style, dialect: str = "core") -> List[str]:
    """One finding's lines: its code and message, where it is with the source lines under a
    caret line, a note on the dialect's syntax, and the suggestion."""
    paint = style.error if diag.severity == "error" else style.warning
    headline = _syntax_headline(diag.message) if diag.code == "E101" else diag.message
    lines = [f"{paint(f'{diag.severity}[{diag.code}]')}{style.bold(': ' + headline)}"]
    spans: List[Span] = list(diag.spans)
    if spans:
        line, col = _line_col(query.text, spans[0][0])
        place = f"{query.line + line - 1}:{col}"
        if query.origin is not None:
            place = f"{query.origin}:{place}"
        lines.append(f"{style.gutter(' -->')} {place}")
        lines.extend(source_excerpt(query.text, spans, query.line, style))
    if diag.code == "E101" and spans and dialect == "core":
        at = query.text[spans[0][0]:]
        for start, note in _DIALECT_NOTES:
            if at.startswith(start):
                lines.append(f"{style.note('note')}: {note}")
    if diag.suggestion_description is not None:
        lines.append(f"{style.note('help')}: {diag.suggestion_description}")
    return lines


def _line_col(query: str, offset: int, starts: Optional[List[int]] = None) -> Tuple[int, int]:
    """The 1-based line and column (in characters) of a character offset into the query."""
    starts = _line_starts(query) if starts is None else starts
    line = bisect.bisect_right(starts, offset) - 1
    return line + 1, offset - starts[line] + 1


def _utf8_argument(text: str, what: str) -> str:
    """An argument as given; one holding bytes that are not UTF-8 is a usage error."""
    try:
        text.encode("utf-8")
    except UnicodeEncodeError:
        raise UsageError(f"{what} is not valid UTF-8") from None
    return text


def _gather_queries(args: argparse.Namespace,
                    stdin: Optional[IO[bytes]]) -> Tuple[int, Iterator[Query]]:
    """The number of queries and an iterator over them: the arguments first, then the file."""
    arguments = [_utf8_argument(text, f"query argument {number}")
                 for number, text in enumerate(args.queries, 1)]
    source: Optional[QueryFile] = None
    if args.file is not None:
        source = QueryFile(args.file, stdin)
    elif not arguments:
        if stdin is None or _is_terminal(stdin):
            raise UsageError("no queries given (pass them as arguments, with -f FILE, or on "
                             "standard input)")
        source = QueryFile("-", stdin)

    def generate() -> Iterator[Query]:
        number = 0
        for text in arguments:
            number += 1
            yield Query(number, text, None, 1)
        if source is not None:
            for line, text in source.queries():
                number += 1
                yield Query(number, text, source.name, line)

    return len(arguments) + (source.count if source is not None else 0), generate()


def _chunks(queries: Iterator[Query], size: int) -> Iterator[List[Query]]:
    chunk: List[Query] = []
    for query in queries:
        chunk.append(query)
        if len(chunk) == size:
            yield chunk
            chunk = []
    if chunk:
        yield chunk


# --extract: what an entry without a query is reported with.
NO_QUERY = "no Cypher query found in the text"


def _extracted(query: Query) -> Optional[Query]:
    """The query taken out of a model's answer (see extract_cypher), numbered and placed as
    the entry it came from; None when the entry holds no query."""
    from querywarden.extract import locate_cypher

    located = locate_cypher(query.text)
    if located is None:
        return None
    text, line = located
    return query if text is query.text else Query(query.number, text, query.origin,
                                                  query.line + line)


def _no_query_record(entry: Query) -> Dict[str, Any]:
    return {"query": None, "input": entry.text, "is_valid": False, "errors": [NO_QUERY],
            "syntax_errors": [], "semantic_errors": [], "warnings": [], "fixed_query": None,
            "diagnostics": [], "file": entry.origin, "first_line": entry.line}


def _render_no_query(entry: Query, style: Style) -> str:
    where = f" ({entry.origin}:{entry.line})" if entry.origin is not None else ""
    return (style.bold(f"query {entry.number}{where}") + ": " + style.error("invalid")
            + ", no query\n" + style.error("error") + style.bold(f": {NO_QUERY}") + "\n\n")


def _bound_variables(options: Sequence[str]) -> Dict[str, List[str]]:
    """The --bound options: VAR or VAR:LABEL[:LABEL...] each."""
    bound: Dict[str, List[str]] = {}
    for option in options:
        name, *labels = option.split(":")
        if name in bound:
            raise UsageError(f"--bound {option}: variable '{name}' is bound twice")
        bound[name] = labels
    return bound


# ---- --select and --ignore -------------------------------------------------------------------

# A query that does not parse is checked no further, so its syntax error is always reported.
SYNTAX_ERROR = "E101"


def known_codes() -> List[str]:
    """The diagnostic codes, in the table's order."""
    return [row["code"] for row in _querywarden.ValidationDiagnostic.codes()]


def _selectors(option: str, values: Sequence[str], codes: Sequence[str]) -> List[str]:
    """The codes and code prefixes of a --select or --ignore option (repeatable, each a
    comma-separated list); one that is neither is a usage error."""
    selectors: List[str] = []
    for value in values:
        for item in value.split(","):
            selector = item.strip().upper()
            if not selector:
                raise UsageError(f"{option} {value}: an empty code")
            if not any(code.startswith(selector) for code in codes):
                raise UsageError(f"{option} {item.strip()}: no diagnostic code is or begins with "
                                 f"'{selector}' (run 'querywarden explain' for the codes)")
            selectors.append(selector)
    return selectors


class CodeFilter:
    """Which findings are reported. A code is reported when it is selected (every code is,
    without --select) and the most specific --select code or prefix matching it is more
    specific than any --ignore matching it: `--ignore W2 --select W201` reports W201, and a
    code both selected and ignored at the same length is ignored. Syntax errors are always
    reported."""

    def __init__(self, select: Sequence[str], ignore: Sequence[str]):
        codes = known_codes()
        selected = _selectors("--select", select, codes)
        ignored = _selectors("--ignore", ignore, codes)
        if SYNTAX_ERROR in ignored:
            raise UsageError(f"--ignore {SYNTAX_ERROR}: a syntax error cannot be ignored; a "
                             "query that does not parse is checked no further")
        self.active = bool(selected or ignored)

        def depth(selectors: List[str], code: str) -> int:
            return max((len(s) for s in selectors if code.startswith(s)), default=-1)

        self._keeps = {
            code: code == SYNTAX_ERROR
            or (depth(selected, code) if selected else 0) > depth(ignored, code)
            for code in codes
        }

    def keeps(self, code: str) -> bool:
        return self._keeps.get(code, True)


@dataclass
class Outcome:
    """A query's result as reported: the findings the code filter keeps, and the validity and
    corrected query that follow from them."""

    result: Any  # the ValidationResult
    every: List[Any]  # its ValidationDiagnostics
    diagnostics: List[Any]  # those kept, in the result's order
    is_valid: bool
    # The result's corrected query, unless an error was left out: it carries out the
    # suggestions of every error, those left out included.
    fixed_query: Optional[str]

    @staticmethod
    def of(result: Any, codes: CodeFilter) -> "Outcome":
        every = result.diagnostics
        if not codes.active:
            return Outcome(result, every, every, result.is_valid, result.fixed_query)
        kept = [d for d in every if codes.keeps(d.code)]
        errors_kept = sum(1 for d in kept if d.severity == "error")
        errors_left_out = sum(1 for d in every if d.severity == "error") - errors_kept
        fixed = result.fixed_query if errors_kept and not errors_left_out else None
        return Outcome(result, every, kept, not errors_kept, fixed)


def _span_record(starts: List[int], begin: int, end: int) -> Dict[str, int]:
    line, col = _line_col("", begin, starts)
    end_line, end_col = _line_col("", end, starts)
    return {"start": begin, "end": end, "line": line, "col": col, "end_line": end_line,
            "end_col": end_col}


def json_record(query: Query, outcome: Outcome, entry: Optional[Query]) -> Dict[str, Any]:
    """A query's JSON object: the query (and with --extract the entry it came from), the
    result's to_dict() for the findings kept, each finding with its line, column and spans, and
    where the query is (file and first line)."""
    record: Dict[str, Any] = {"query": query.text}
    if entry is not None:
        record["input"] = entry.text
    data = outcome.result.to_dict()
    kept = {id(d) for d in outcome.diagnostics}
    starts = _line_starts(query.text)
    findings: List[Dict[str, Any]] = []
    for diag, found in zip(outcome.every, data["diagnostics"]):
        if id(diag) not in kept:
            continue
        spans = [_span_record(starts, begin, end) for begin, end in diag.spans]
        if spans and found["position_line"] is None:
            found["position_line"], found["position_col"] = spans[0]["line"], spans[0]["col"]
        found["spans"] = spans
        findings.append(found)
    errors = [d["message"] for d in findings if d["severity"] == "error"]
    data.update(
        is_valid=outcome.is_valid, errors=errors,
        syntax_errors=[d["message"] for d in findings if d["code"] == SYNTAX_ERROR],
        semantic_errors=[d["message"] for d in findings
                         if d["severity"] == "error" and d["code"] != SYNTAX_ERROR],
        warnings=[d["message"] for d in findings if d["severity"] == "warning"],
        fixed_query=outcome.fixed_query, diagnostics=findings)
    record.update(data)
    record["file"] = query.origin
    record["first_line"] = query.line
    return record


class Statistics:
    """--statistics: the findings reported, counted per code."""

    def __init__(self) -> None:
        self.counts: Dict[str, int] = {}
        self.with_suggestion: Dict[str, int] = {}
        self.no_query = 0

    def add(self, diagnostics: Iterable[Any]) -> None:
        for diag in diagnostics:
            self.counts[diag.code] = self.counts.get(diag.code, 0) + 1
            if diag.suggestion_description is not None:
                self.with_suggestion[diag.code] = self.with_suggestion.get(diag.code, 0) + 1

    def rows(self) -> List[Dict[str, Any]]:
        """One row per code found, the most frequent first (then in code order), and one
        for the entries without a query."""
        table = {row["code"]: row for row in _querywarden.ValidationDiagnostic.codes()}
        order = {code: index for index, code in enumerate(table)}
        rows: List[Dict[str, Any]] = [
            {"code": code, "code_name": table[code]["code_name"],
             "severity": table[code]["severity"], "count": count,
             "with_suggestion": self.with_suggestion.get(code, 0)}
            for code, count in sorted(self.counts.items(), key=lambda i: (-i[1], order[i[0]]))]
        if self.no_query:
            rows.append({"code": None, "code_name": None, "severity": "error",
                         "count": self.no_query, "with_suggestion": 0})
        return rows

    def render(self, style: Style) -> str:
        rows = self.rows()
        width = max((len(str(row["count"])) for row in rows), default=1)
        lines = []
        for row in rows:
            name = row["code_name"] if row["code"] is not None else NO_QUERY
            paint = style.error if row["severity"] == "error" else style.warning
            line = f"{row['count']:>{width}}\t{paint(row['code'] or '-')}\t{name}"
            if row["with_suggestion"]:
                line += f"\t({row['with_suggestion']} with a suggestion)"
            lines.append(line)
        return "".join(line + "\n" for line in lines)


def make_warden(args: argparse.Namespace, schema: _querywarden.Schema) -> _querywarden.QueryWarden:
    """The QueryWarden of the validate options; an option the schema refuses is a usage
    error."""
    try:
        return _querywarden.QueryWarden(schema, read_only=args.read_only,
                                        bound=_bound_variables(args.bound),
                                        read_only_procedures=args.read_only_procedure,
                                        dialect=args.dialect)
    except ValueError as e:
        raise UsageError(str(e)) from None


def check_option_dependencies(args: argparse.Namespace) -> None:
    """An option given without the option it needs, or with one it has no effect with, is a
    usage error."""
    if args.read_only_procedure and not args.read_only:
        raise UsageError("--read-only-procedure needs --read-only (it adds a procedure that "
                         "read-only queries may call)")
    if args.quiet and args.format == "json":
        raise UsageError("-q/--quiet needs --format human (json output has one line per query)")
    if args.quiet and args.statistics:
        raise UsageError("-q/--quiet has no effect with --statistics (which prints counts "
                         "instead of the queries)")


def cmd_validate(args: argparse.Namespace, out: TextIO, err: TextIO,
                 stdin: Optional[IO[bytes]]) -> int:
    check_option_dependencies(args)
    codes = CodeFilter(args.select, args.ignore)
    total, queries = _gather_queries(args, stdin)  # a bad query file is reported first
    schema = load_schema(args.schema, err)
    warden = make_warden(args, schema)
    style = Style(out)
    progress = Progress(total, err)
    statistics = Statistics() if args.statistics else None
    valid = invalid = errors = warnings = done = 0
    for chunk in _chunks(queries, CHUNK):
        found = [_extracted(q) for q in chunk] if args.extract else list(chunk)
        results = iter(warden.validate_batch([q.text for q in found if q is not None]))
        parts: List[str] = []
        for entry, query in zip(chunk, found):
            if query is None:
                invalid += 1
                errors += 1
                if statistics is not None:
                    statistics.no_query += 1
                elif args.format == "json":
                    parts.append(json.dumps(_no_query_record(entry), ensure_ascii=False) + "\n")
                else:
                    parts.append(_render_no_query(entry, style))
                continue
            outcome = Outcome.of(next(results), codes)
            valid += outcome.is_valid
            invalid += not outcome.is_valid
            found_errors = sum(1 for d in outcome.diagnostics if d.severity == "error")
            errors += found_errors
            warnings += len(outcome.diagnostics) - found_errors
            if statistics is not None:
                statistics.add(outcome.diagnostics)
            elif args.format == "json":
                record = json_record(query, outcome, entry if args.extract else None)
                parts.append(json.dumps(record, ensure_ascii=False) + "\n")
            else:
                parts.append(render_result(query, outcome, style, args.quiet, args.dialect))
        done += len(chunk)
        progress.clear()
        out.write("".join(parts))
        out.flush()
        progress.show(done)
    progress.clear()
    if statistics is not None and args.format == "json":
        out.write(json.dumps(statistics.rows(), ensure_ascii=False) + "\n")
    elif statistics is not None:
        out.write(statistics.render(style))
    if args.format == "human":
        summary = (f"{done} {'query' if done == 1 else 'queries'}: {valid} valid, {invalid} "
                   f"invalid ({_plural(errors, 'error')}, {_plural(warnings, 'warning')})")
        out.write(style.bold(summary) + "\n")
    return EXIT_INVALID if invalid else EXIT_OK


# ---- inspect, schema, generate --------------------------------------------------------------


def cmd_inspect(args: argparse.Namespace, out: TextIO, err: TextIO,
                stdin: Optional[IO[bytes]]) -> int:
    info = _querywarden.parse_query(_utf8_argument(args.query, "the query argument"),
                                    dialect=args.dialect)
    if args.format == "json":
        record = {
            "query": args.query,
            "is_valid": info.is_valid,
            "errors": info.errors,
            "labels_used": info.labels_used,
            "rel_types_used": info.rel_types_used,
            "properties_used": info.properties_used,
            "is_read_only": info.is_read_only,
        }
        out.write(json.dumps(record, ensure_ascii=False) + "\n")
    else:
        style = Style(out)
        status = style.ok("parses") if info.is_valid else style.error("does not parse")
        out.write(f"syntax:             {status}\n")
        out.write(f"labels:             {', '.join(info.labels_used) or '-'}\n")
        out.write(f"relationship types: {', '.join(info.rel_types_used) or '-'}\n")
        out.write(f"properties:         {', '.join(info.properties_used) or '-'}\n")
        read_only = ("yes" if info.is_read_only else "no") if info.is_valid else "-"
        out.write(f"read-only:          {read_only}\n")
        for error in info.errors:
            out.write(error.rstrip("\n") + "\n")
    return EXIT_OK if info.is_valid else EXIT_INVALID


def package_version() -> str:
    """The installed package's version, or a note that it is not installed (when it runs
    from a build tree)."""
    from importlib import metadata

    try:
        return metadata.version("querywarden")
    except metadata.PackageNotFoundError:
        return "(version unknown: not installed)"


# Examples are validated against the bundled example schema; one that draws its code only when
# property types are declared gets these (label, property, type), one that draws it only in
# read-only mode gets that mode.
EXAMPLE_TYPES = (("Person", "born", "INTEGER"), ("Movie", "released", "INTEGER"))
TYPES_NOTE = ", ".join(f"{label}.{name} typed {kind}" for label, name, kind in EXAMPLE_TYPES)


def _typed_example_schema() -> _querywarden.Schema:
    from querywarden import example_schema

    data = example_schema().to_dict()
    types = {(label, name): kind for label, name, kind in EXAMPLE_TYPES}
    data["nodes"] = {label: {name: types.get((label, name)) for name in names}
                     for label, names in data["nodes"].items()}
    return _querywarden.Schema.from_json(json.dumps(data))


def _wrapped(text: str) -> str:
    return textwrap.fill(text, width=80, break_on_hyphens=False, break_long_words=False)


def explain_example(code: str, example: str) -> Tuple[str, List[Any], Optional[str]]:
    """How the example draws `code` (a note on the schema or mode, or ""), its findings of
    that code (none when it does not draw it) and the corrected query."""
    from querywarden import example_schema

    tries: List[Tuple[str, Dict[str, Any], Callable[[], _querywarden.Schema]]] = [
        ("", {}, example_schema),
        (f" (with {TYPES_NOTE})", {}, _typed_example_schema),
        (" (with --read-only)", {"read_only": True}, example_schema),
    ]
    for note, options, schema in tries:
        warden = _querywarden.QueryWarden(schema(), dialect="cypher5", **options)
        result = warden.validate(example)
        found = [d for d in result.diagnostics if d.code == code]
        if found:
            return note, found, result.fixed_query
    # A code of batches: the example is the cell's value as Python writes it.
    if example == "None":
        result = _querywarden.QueryWarden(example_schema()).validate_batch([None])[0]
        found = [d for d in result.diagnostics if d.code == code]
        if found:
            return " (a batch cell holding None)", found, None
    return "", [], None


def cmd_explain(args: argparse.Namespace, out: TextIO, err: TextIO,
                stdin: Optional[IO[bytes]]) -> int:
    rows = _querywarden.ValidationDiagnostic.codes()
    style = Style(out)
    if args.code is None:
        width = max(len(row["code_name"]) for row in rows)
        for row in rows:
            paint = style.error if row["severity"] == "error" else style.warning
            out.write(f"{paint(row['code'])}  {row['code_name']:<{width}}  {row['severity']}\n")
        return EXIT_OK
    wanted = args.code.strip().upper()
    match = next((row for row in rows if row["code"] == wanted), None)
    if match is None:
        raise UsageError(f"unknown code '{args.code}' (run 'querywarden explain' for the codes)")
    row = match
    paint = style.error if row["severity"] == "error" else style.warning
    lines = [f"{paint(row['code'])}: {style.bold(row['code_name'])} ({row['severity']})", "",
             _wrapped(row["summary"]), ""]
    note, found, fixed = explain_example(row["code"], row["example"])
    lines.append(style.bold(f"Example{note}:"))
    lines.append("")
    query = Query(1, row["example"], None, 1)
    if not found:  # the table's example does not draw its code: show the query alone
        lines.append("    " + row["example"])
    for diag in found:
        lines.extend(render_diagnostic(query, diag, style, "cypher5"))
    if fixed is not None:
        lines.append(f"{style.note('corrected')}: {fixed}")
    lines += ["", style.bold("How to fix:"), "", _wrapped(row["fix"])]
    out.write("\n".join(lines) + "\n")
    return EXIT_OK


def cmd_schema(args: argparse.Namespace, out: TextIO, err: TextIO,
               stdin: Optional[IO[bytes]]) -> int:
    schema = load_schema(args.schema, err)
    renderers: Dict[str, Callable[[], str]] = {
        "prompt": schema.to_prompt,
        "markdown": schema.to_markdown,
        "cypher": schema.to_cypher_context,
        # Sorted and indented; reads back with --schema and Schema.from_json.
        "json": lambda: json.dumps(schema.to_dict(), indent=2, ensure_ascii=False),
    }
    text = renderers[args.format]()
    out.write(text if text.endswith("\n") else text + "\n")
    return EXIT_OK


def cmd_generate(args: argparse.Namespace, out: TextIO, err: TextIO,
                 stdin: Optional[IO[bytes]]) -> int:
    if args.n < 0:
        raise UsageError("-n must not be negative")
    if args.seed is not None and not 0 <= args.seed < 2**64:
        raise UsageError("--seed must be between 0 and 2**64 - 1")
    schema = load_schema(args.schema, err)
    generator = _querywarden.CypherGenerator(schema, args.seed)
    remaining = args.n
    while remaining > 0:
        step = min(remaining, CHUNK)
        out.write("".join(text + "\n" for text in generator.generate_batch(args.type, step)))
        remaining -= step
    out.flush()
    return EXIT_OK


# ---- command line ---------------------------------------------------------------------------

VALIDATE_DESCRIPTION = """\
Validate Cypher queries against a schema and report each finding with its code, the place in
the query it is about, the suggested fix and the corrected query when every error can be fixed.

Queries come from the QUERY arguments, then from -f FILE, or else from standard input. In a
file, if some line holds only ';', such lines separate the queries, which may then span several
lines; otherwise every non-blank line is one query. Files are read as UTF-8. With --extract
each entry is a model's raw answer (separate multi-line answers with ';' lines), and the query
is taken out of it before it is validated.

Without --schema the bundled example schema (movies and people) is used, with a notice on
standard error. A schema file is the JSON text of Schema.to_json(), for example
{"nodes": {"Person": ["name"]}, "relationships": {"KNOWS": ["Person", "Person", []]}}, or a
structured schema {"node_props": ..., "rel_props": ..., "relationships": [...]}.

exit status: 0 when every query is valid (warnings allowed), 1 when any query has an error,
2 for a usage error, an unreadable query file or an unreadable or invalid schema, 130 on
Ctrl-C."""


def build_parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog="querywarden",
        description="Check Cypher queries against a graph schema before they run.",
        epilog="Run 'querywarden COMMAND --help' for a command's options.",
    )
    parser.add_argument("--version", action="version", version=f"%(prog)s {package_version()}")
    sub = parser.add_subparsers(dest="command", metavar="COMMAND")

    schema_help = ("schema JSON file: Schema.to_json() text or a structured schema (default: the "
                   "bundled example schema)")
    v = sub.add_parser("validate", help="validate queries against a schema",
                       description=VALIDATE_DESCRIPTION,
                       formatter_class=argparse.RawDescriptionHelpFormatter)
    v.add_argument("queries", nargs="*", metavar="QUERY", help="a query to validate")
    v.add_argument("-f", "--file", metavar="FILE",
                   help="read queries from FILE ('-' for standard input)")
    v.add_argument("--schema", metavar="SCHEMA.json", help=schema_help)
    v.add_argument("--format", choices=["human", "json"], default="human",
                   help="human: diagnostics with source excerpts and a summary (default); "
                        "json: one object per query per line, the result's to_dict() plus "
                        "the query text under \"query\"")
    v.add_argument("-q", "--quiet", action="store_true",
                   help="human format: leave out queries without findings")
    v.add_argument("--extract", action="store_true",
                   help="treat each QUERY and file entry as a language model's raw answer and "
                        "validate the query in it: the Cypher code block, the query after a "
                        "label such as 'Cypher:', or the query lines between explanations, "
                        "without chat tokens such as <|im_end|>; an entry holding no query is "
                        "an invalid query. json output then gives the entry under \"input\"")
    v.add_argument("--read-only", action="store_true",
                   help="report a query that may write as an error (E701): CREATE, MERGE, SET, "
                        "REMOVE, DELETE, FOREACH, or a call of a procedure not known to only "
                        "read (Neo4j's built-in reading procedures such as db.labels and "
                        "db.index.vector.queryNodes are)")
    v.add_argument("--read-only-procedure", action="append", default=[], metavar="NAME",
                   help="with --read-only, let queries call procedure NAME too, or every "
                        "procedure of a namespace written as 'apoc.meta.*' (repeatable)")
    v.add_argument("--bound", action="append", default=[], metavar="VAR[:LABEL...]",
                   help="validate each query as if variable VAR were bound before it, with the "
                        "node labels or relationship types given (none: unknown), as in a "
                        "retriever's query fragment: --bound node:Chunk --bound score "
                        "(repeatable)")
    v.add_argument("--select", action="append", default=[], metavar="CODES",
                   help="report only the findings of these codes or code prefixes, separated by "
                        "commas: --select E2,W301 (repeatable; default: every code)")
    v.add_argument("--ignore", action="append", default=[], metavar="CODES",
                   help="leave out the findings of these codes or code prefixes: --ignore W201 "
                        "(repeatable). The most specific of --select and --ignore decides; "
                        "syntax errors (E101) are always reported. A query is valid when no "
                        "error is left")
    v.add_argument("--statistics", action="store_true",
                   help="instead of the findings, print how many there are of each code (count, "
                        "code, name, how many carry a suggestion), most frequent first; with "
                        "--format json, one JSON list of such objects")
    v.add_argument("--dialect", choices=DIALECTS, default="cypher5", help=DIALECT_HELP)
    v.set_defaults(run=cmd_validate)

    i = sub.add_parser("inspect", help="show whether a query parses and which names it uses",
                       description="Parse a query without a schema and list the labels, "
                                   "relationship types and property keys it mentions, and "
                                   "whether it only reads (no writing clause, no call of a "
                                   "procedure not known to only read). Exit status 1 when it "
                                   "does not parse.")
    i.add_argument("query", metavar="QUERY")
    i.add_argument("--format", choices=["human", "json"], default="human")
    i.add_argument("--dialect", choices=DIALECTS, default="cypher5", help=DIALECT_HELP)
    i.set_defaults(run=cmd_inspect)

    s = sub.add_parser("schema", help="render a schema for a prompt",
                       description="Render a schema as plain text for a prompt, as Markdown "
                                   "tables, as inline Cypher patterns or as JSON.")
    s.add_argument("--schema", metavar="SCHEMA.json", help=schema_help)
    s.add_argument("--format", choices=["prompt", "markdown", "cypher", "json"], default="prompt",
                   help="output form (default: prompt)")
    s.set_defaults(run=cmd_schema)

    e = sub.add_parser("explain", help="explain a diagnostic code",
                       description="Explain a diagnostic code: what it means, an example query "
                                   "with the finding it draws from the bundled example schema, "
                                   "and how to fix it. Without CODE, list every code.")
    e.add_argument("code", metavar="CODE", nargs="?", help="a code such as E201")
    e.set_defaults(run=cmd_explain)

    types = _querywarden.CypherGenerator.supported_types()
    g = sub.add_parser("generate", help="generate random schema-conformant queries",
                       description="Generate random queries of one shape from a schema, one "
                                   "per line. Shapes: " + ", ".join(types) + ".")
    g.add_argument("type", metavar="TYPE", choices=types, help="query shape")
    g.add_argument("-n", type=int, default=1, help="number of queries (default: 1)")
    g.add_argument("--seed", type=int, help="seed for a reproducible stream of queries")
    g.add_argument("--schema", metavar="SCHEMA.json", help=schema_help)
    g.set_defaults(run=cmd_generate)

    from querywarden.mcp_server import add_parser as add_mcp_parser  # imports no mcp package

    add_mcp_parser(sub)
    return parser


Command = Callable[[argparse.Namespace, TextIO, TextIO, Optional[IO[bytes]]], int]


def main(argv: Optional[Sequence[str]] = None, out: Optional[TextIO] = None,
         err: Optional[TextIO] = None, stdin: Optional[IO[bytes]] = None) -> int:
    """Runs the command line and returns its exit status. `out` and `err` default to the
    process's standard output and error, `stdin` (binary) to its standard input."""
    out = out if out is not None else sys.stdout
    err = err if err is not None else sys.stderr
    if stdin is None and sys.stdin is not None:
        stdin = getattr(sys.stdin, "buffer", None)
    try:
        parser = build_parser()
        try:
            with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
                args = parser.parse_args(argv)
        except SystemExit as e:  # argparse has printed help or a usage error
            return EXIT_OK if e.code in (0, None) else EXIT_USAGE
        if args.command is None:
            parser.print_usage(err)
            print("querywarden: error: a COMMAND is required (validate, inspect, explain, "
                  "schema, generate, mcp)", file=err)
            return EXIT_USAGE
        run: Command = args.run
        return run(args, out, err, stdin)
    except UsageError as e:
        print(f"querywarden: error: {e}", file=err)
        return EXIT_USAGE
    except KeyboardInterrupt:
        _quietly_print("querywarden: interrupted", err)
        return EXIT_INTERRUPTED
    except BrokenPipeError:
        _silence_stdout(out)
        return EXIT_BROKEN_PIPE


def _quietly_print(text: str, stream: TextIO) -> None:
    try:
        print(text, file=stream)
    except (OSError, ValueError):
        pass


def _silence_stdout(out: TextIO) -> None:
    """After the reader of standard output went away, point the descriptor at /dev/null so
    that the interpreter's final flush does not fail again and print a traceback."""
    if out is not sys.stdout:
        return
    try:
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, sys.stdout.fileno())
        os.close(devnull)
    except (OSError, ValueError, io.UnsupportedOperation):
        pass


def entry() -> None:
    """The console script and ``python -m querywarden``."""
    for stream in (sys.stdout, sys.stderr):
        # A character the terminal's encoding cannot show is escaped rather than fatal.
        reconfigure = getattr(stream, "reconfigure", None)
        if reconfigure is not None:
            reconfigure(errors="backslashreplace")
    try:
        status = main()
    except KeyboardInterrupt:  # raised outside main's own handler, e.g. while it returned
        status = EXIT_INTERRUPTED
    try:
        sys.stdout.flush()
    except BrokenPipeError:
        _silence_stdout(sys.stdout)
        status = EXIT_BROKEN_PIPE
    sys.exit(status)
