"""The ``querywarden`` command line: validate, inspect, render schemas and generate queries."""

from __future__ import annotations

import argparse
import io
import json
import os
import signal
import sys
from typing import Iterable, Iterator, List, Optional, Sequence, TextIO

import _querywarden

EXIT_OK = 0
EXIT_INVALID = 1
EXIT_USAGE = 2
EXIT_INTERRUPTED = 130

# Queries validated per validate_batch call when reading large inputs.
CHUNK = 4096


class UsageError(Exception):
    """A problem with the command line or its inputs: reported in one line, exit status 2."""


class Style:
    """ANSI colours, enabled only on a terminal and when NO_COLOR is unset."""

    def __init__(self, stream: TextIO):
        enabled = (
            hasattr(stream, "isatty")
            and stream.isatty()
            and not os.environ.get("NO_COLOR")
            and os.environ.get("TERM") != "dumb"
        )
        self.enabled = bool(enabled)

    def _wrap(self, code: str, text: str) -> str:
        return f"\x1b[{code}m{text}\x1b[0m" if self.enabled else text

    def error(self, text: str) -> str:
        return self._wrap("1;31", text)

    def warning(self, text: str) -> str:
        return self._wrap("1;33", text)

    def help(self, text: str) -> str:
        return self._wrap("1;36", text)

    def bold(self, text: str) -> str:
        return self._wrap("1", text)

    def ok(self, text: str) -> str:
        return self._wrap("1;32", text)

    def dim(self, text: str) -> str:
        return self._wrap("2", text)


def load_schema(path: Optional[str], notice: Optional[TextIO]) -> "_querywarden.Schema":
    """Reads a schema JSON file, or returns the bundled example (saying so on `notice`)."""
    if path is None:
        from querywarden import example_schema

        if notice is not None:
            print("note: no --schema given; using the bundled example schema", file=notice)
        return example_schema()
    try:
        with open(path, "rb") as f:
            raw = f.read()
    except OSError as e:
        raise UsageError(f"cannot read schema file {path}: {e.strerror or e}") from None
    try:
        text = raw.decode("utf-8")
    except UnicodeDecodeError as e:
        raise UsageError(f"schema file {path} is not UTF-8 (byte {e.start})") from None
    try:
        return _querywarden.Schema.from_json(text)
    except ValueError as e:
        raise UsageError(f"invalid schema in {path}: {e}") from None


def split_queries(lines: Iterable[str]) -> Iterator[str]:
    """Splits a query file into queries.

    When some line holds only ";", such lines separate the queries (which may then span lines);
    otherwise every non-blank line is one query. The decision needs the whole text, so callers with
    very large inputs pass an already materialised list.
    """
    lines = list(lines)
    if any(line.strip() == ";" for line in lines):
        block: List[str] = []
        for line in lines:
            if line.strip() == ";":
                text = "".join(block).strip("\r\n")
                if text.strip():
                    yield text
                block = []
            else:
                block.append(line)
        text = "".join(block).strip("\r\n")
        if text.strip():
            yield text
    else:
        for line in lines:
            text = line.rstrip("\r\n")
            if text.strip():
                yield text


def read_query_lines(path: str) -> List[str]:
    """Reads a query file (or '-' for standard input) as UTF-8 lines, naming a bad line."""
    try:
        if path == "-":
            raw = sys.stdin.buffer.read()
        else:
            with open(path, "rb") as f:
                raw = f.read()
    except OSError as e:
        raise UsageError(f"cannot read query file {path}: {e.strerror or e}") from None
    lines = raw.splitlines(keepends=True)
    out = []
    for number, line in enumerate(lines, 1):
        try:
            out.append(line.decode("utf-8"))
        except UnicodeDecodeError as e:
            name = "standard input" if path == "-" else path
            raise UsageError(
                f"{name}: line {number} is not valid UTF-8 (byte {e.start + 1} of the line)"
            ) from None
    return out


def _caret_block(query: str, line: int, col: int, width: int, style: Style) -> List[str]:
    lines = query.split("\n")
    if not 1 <= line <= len(lines):
        return []
    source = lines[line - 1].rstrip("\r")
    gutter = str(line)
    pad = " " * len(gutter)
    prefix = "".join("\t" if ch == "\t" else " " for ch in source[: max(col - 1, 0)])
    return [
        f"{pad} |",
        f"{gutter} | {source}",
        f"{pad} | {prefix}{style.error('^' * max(width, 1))}",
    ]


def _name_spans(query: str):
    """Byte spans of the query's label, relationship-type and property-key name tokens, or None."""
    try:
        from querywarden import _spans  # type: ignore[attr-defined]
    except ImportError:
        return None
    return _spans.name_tokens(query)


def _locate_named(query: str, diag, spans) -> List[tuple]:
    """(line, col, width) of the name tokens a named diagnostic is about."""
    if spans is None or not diag.code.startswith(("E2", "E3")):
        return []
    name = _diag_name(diag)
    if name is None:
        return []
    kind = {"E2": "label", "E3": "property"}.get(diag.code[:2])
    if diag.code == "E211":
        kind = "rel_type"
    data = query.encode("utf-8")
    found = []
    for token_kind, start, end, token_name in spans:
        if token_kind != kind or token_name != name:
            continue
        before = data[:start].decode("utf-8", "replace")
        line = before.count("\n") + 1
        col = len(before) - (before.rfind("\n") + 1) + 1
        width = len(data[start:end].decode("utf-8", "replace"))
        found.append((line, col, width))
    return found


def _diag_name(diag) -> Optional[str]:
    """The unknown name a label, type or property diagnostic is about, as the query spells it."""
    if diag.suggestion_original is not None:
        return diag.suggestion_original.lstrip(":") if diag.code[:2] == "E2" else (
            diag.suggestion_original
        )
    message = diag.message
    if diag.code in ("E201", "E202", "E203", "E211"):
        return message[message.index(": :") + 3 :]
    if diag.code in ("E301", "E302", "E303", "E304"):
        start = message.index("'") + 1
        for tail in ("' for node label :", "' for relationship type :", "' on variable '"):
            end = message.rfind(tail)
            if end >= start:
                return message[start:end]
    return None


def render_result(index: int, query: str, result, out: TextIO, style: Style, spans=None) -> None:
    """Writes one query's findings in the style of a compiler's diagnostics."""
    status = style.ok("valid") if result.is_valid else style.error("invalid")
    print(style.bold(f"query {index}") + f": {status}", file=out)
    for diag in result.diagnostics:
        label = style.error if diag.severity == "error" else style.warning
        print(f"{label(f'{diag.severity}[{diag.code}]')}: {diag.message}", file=out)
        if diag.position_line is not None:
            for text in _caret_block(query, diag.position_line, diag.position_col, 1, style):
                print(text, file=out)
        else:
            for line, col, width in _locate_named(query, diag, spans):
                for text in _caret_block(query, line, col, width, style):
                    print(text, file=out)
        if diag.suggestion_description is not None:
            print(f"  {style.help('help')}: {diag.suggestion_description}", file=out)
    if result.fixed_query is not None:
        print(f"  {style.help('corrected')}: {result.fixed_query}", file=out)
    print(file=out)


def cmd_validate(args, out: TextIO, err: TextIO) -> int:
    schema = load_schema(args.schema, err)
    warden = _querywarden.QueryWarden(schema)
    queries: List[str] = list(args.queries)
    if args.file is not None:
        lines = read_query_lines(args.file)
        queries.extend(split_queries(lines))
        if not queries:
            raise UsageError(f"{args.file}: no queries found")
    elif not queries:
        if sys.stdin is None or sys.stdin.isatty():
            raise UsageError("no queries given (pass them as arguments, with -f FILE, or on stdin)")
        queries = list(split_queries(read_query_lines("-")))
        if not queries:
            raise UsageError("standard input holds no queries")

    style = Style(out)
    progress = Progress(len(queries), err) if len(queries) > CHUNK else None
    counts = {"valid": 0, "invalid": 0, "errors": 0, "warnings": 0}
    for start in range(0, len(queries), CHUNK):
        chunk = queries[start : start + CHUNK]
        results = warden.validate_batch(chunk)
        for offset, (query, result) in enumerate(zip(chunk, results)):
            number = start + offset + 1
            counts["valid" if result.is_valid else "invalid"] += 1
            counts["errors"] += len(result.errors)
            counts["warnings"] += len(result.warnings)
            if args.format == "json":
                record = result.to_dict()
                record["query"] = query
                out.write(json.dumps(record, ensure_ascii=False) + "\n")
            else:
                spans = _name_spans(query) if not result.is_valid else None
                render_result(number, query, result, out, style, spans)
        if progress is not None:
            progress.update(min(start + CHUNK, len(queries)))
    if progress is not None:
        progress.finish()
    if args.format != "json":
        total = len(queries)
        summary = (
            f"{total} quer{'y' if total == 1 else 'ies'}: {counts['valid']} valid, "
            f"{counts['invalid']} invalid ({counts['errors']} error(s), "
            f"{counts['warnings']} warning(s))"
        )
        print(style.bold(summary), file=out)
    return EXIT_INVALID if counts["invalid"] else EXIT_OK


class Progress:
    """A progress bar on standard error, shown only when it is a terminal."""

    def __init__(self, total: int, stream: TextIO):
        self.total = total
        self.stream = stream
        self.enabled = hasattr(stream, "isatty") and stream.isatty()

    def update(self, done: int) -> None:
        if not self.enabled:
            return
        width = 30
        filled = width * done // max(self.total, 1)
        bar = "#" * filled + "-" * (width - filled)
        self.stream.write(f"\r[{bar}] {done}/{self.total}")
        self.stream.flush()

    def finish(self) -> None:
        if self.enabled:
            self.stream.write("\n")
            self.stream.flush()


def cmd_inspect(args, out: TextIO, err: TextIO) -> int:
    info = _querywarden.parse_query(args.query)
    if args.format == "json":
        record = {
            "is_valid": info.is_valid,
            "errors": info.errors,
            "labels_used": info.labels_used,
            "rel_types_used": info.rel_types_used,
            "properties_used": info.properties_used,
        }
        out.write(json.dumps(record, ensure_ascii=False) + "\n")
    else:
        print(f"valid:         {'yes' if info.is_valid else 'no'}", file=out)
        print(f"labels:        {', '.join(info.labels_used) or '-'}", file=out)
        print(f"rel types:     {', '.join(info.rel_types_used) or '-'}", file=out)
        print(f"properties:    {', '.join(info.properties_used) or '-'}", file=out)
        for error in info.errors:
            print(error, file=out)
    return EXIT_OK if info.is_valid else EXIT_INVALID


def cmd_schema(args, out: TextIO, err: TextIO) -> int:
    schema = load_schema(args.schema, None)
    render = {
        "prompt": schema.to_prompt,
        "markdown": schema.to_markdown,
        "cypher": schema.to_cypher_context,
        "json": lambda: schema.to_json() + "\n",
    }[args.format]
    out.write(render())
    return EXIT_OK


def cmd_generate(args, out: TextIO, err: TextIO) -> int:
    schema = load_schema(args.schema, err)
    if args.type not in _querywarden.CypherGenerator.supported_types():
        raise UsageError(
            f"unknown query type {args.type!r}; choose from "
            + ", ".join(_querywarden.CypherGenerator.supported_types())
        )
    if args.n < 0:
        raise UsageError("-n must not be negative")
    if args.seed is not None and not 0 <= args.seed < 2**64:
        raise UsageError("--seed must be between 0 and 2**64 - 1")
    generator = _querywarden.CypherGenerator(schema, args.seed)
    remaining = args.n
    while remaining > 0:
        step = min(remaining, 65536)
        out.write("\n".join(generator.generate_batch(args.type, step)) + "\n")
        remaining -= step
    return EXIT_OK


def build_parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog="querywarden",
        description="Check Cypher queries against a graph schema before they run.",
    )
    sub = parser.add_subparsers(dest="command", metavar="COMMAND")

    v = sub.add_parser(
        "validate",
        help="validate queries against a schema",
        description=(
            "Validate Cypher queries against a schema. Queries come from the arguments, from "
            "-f FILE, or from standard input. In a file (or on standard input), if some line "
            "holds only ';', such lines separate the queries, which may span several lines; "
            "otherwise every non-blank line is one query. Exit status: 0 when every query is "
            "valid, 1 when any has an error, 2 for usage errors or an unusable schema."
        ),
    )
    v.add_argument("queries", nargs="*", metavar="QUERY", help="query text(s)")
    v.add_argument("-f", "--file", help="read queries from FILE ('-' for standard input)")
    v.add_argument("--schema", metavar="SCHEMA.json", help="schema JSON (default: bundled example)")
    v.add_argument("--format", choices=["human", "json"], default="human",
                   help="output format; json writes one object per query per line")
    v.set_defaults(run=cmd_validate)

    i = sub.add_parser("inspect", help="show what a query mentions, without a schema")
    i.add_argument("query", metavar="QUERY")
    i.add_argument("--format", choices=["human", "json"], default="human")
    i.set_defaults(run=cmd_inspect)

    s = sub.add_parser("schema", help="render a schema for a prompt")
    s.add_argument("--schema", metavar="SCHEMA.json", help="schema JSON (default: bundled example)")
    s.add_argument("--format", choices=["prompt", "markdown", "cypher", "json"], default="prompt")
    s.set_defaults(run=cmd_schema)

    g = sub.add_parser("generate", help="generate random schema-conformant queries")
    g.add_argument("type", metavar="TYPE", help="query shape (see 'generate --list')")
    g.add_argument("-n", type=int, default=1, help="number of queries (default 1)")
    g.add_argument("--seed", type=int, help="seed for a reproducible stream")
    g.add_argument("--schema", metavar="SCHEMA.json", help="schema JSON (default: bundled example)")
    g.set_defaults(run=cmd_generate)
    return parser


def main(argv: Optional[Sequence[str]] = None, out: Optional[TextIO] = None,
         err: Optional[TextIO] = None) -> int:
    out = out if out is not None else sys.stdout
    err = err if err is not None else sys.stderr
    parser = build_parser()
    try:
        args = parser.parse_args(argv)
    except SystemExit as e:
        return EXIT_USAGE if e.code not in (0, None) else EXIT_OK
    if args.command is None:
        parser.print_help(out)
        return EXIT_USAGE
    try:
        return args.run(args, out, err)
    except UsageError as e:
        print(f"querywarden: error: {e}", file=err)
        return EXIT_USAGE
    except KeyboardInterrupt:
        return EXIT_INTERRUPTED
    except BrokenPipeError:
        # The reader went away (for example `| head`): stop quietly, and keep the interpreter from
        # complaining again when it flushes standard output at exit.
        try:
            devnull = os.open(os.devnull, os.O_WRONLY)
            os.dup2(devnull, sys.stdout.fileno())
        except (OSError, ValueError, io.UnsupportedOperation):
            pass
        return EXIT_OK


def entry() -> None:
    """Console-script entry point."""
    sys.exit(main())
