"""``querywarden mcp``: a Model Context Protocol server, over standard input and output, for
agents that write Cypher.

Its tools: ``validate_cypher`` (a query's diagnostics, the corrected query and a short text for
the model), ``get_schema`` (the schema as a prompt shows it) and, when the server is given a
Neo4j database, ``read_cypher``: the query is checked as read-only against the schema (corrected
when every error has a fix) and only then run, in a read transaction, with a bound on the rows
returned and on the transaction's time. A refused query comes back as a result holding its
diagnostics. The schema is a schema file's, or else the database's (``Schema.from_neo4j``).

The ``mcp`` package (``pip install "querywarden[mcp]"``, which brings the Neo4j driver too) is
imported only when the server starts, so this module imports without it. :class:`CypherTools`
does the tools' work and needs neither package.
"""

from __future__ import annotations

import argparse
import base64
import bisect
import importlib
import math
import os
import sys
from collections.abc import Mapping
from typing import IO, Any, Callable, Dict, List, Optional, Sequence, TextIO, Tuple

from _querywarden import Schema, ValidationDiagnostic, ValidationResult
from querywarden.adapters import _Check, _warden_options

__all__ = ["CypherTools", "QueryFailed", "build_server", "add_parser"]

# Rows read_cypher returns at most, and seconds its transaction may take, unless told otherwise.
DEFAULT_MAX_ROWS = 100
DEFAULT_TIMEOUT = 30.0

# The environment variables the connection options fall back to (the names Neo4j's own tools
# read).
ENV_URI = "NEO4J_URI"
ENV_USER = "NEO4J_USERNAME"
ENV_PASSWORD = "NEO4J_PASSWORD"
ENV_DATABASE = "NEO4J_DATABASE"

INSTRUCTIONS = """\
Checks Cypher queries against the graph's schema before they run. Call get_schema for the \
labels, relationship types and properties there are; validate_cypher to check a query; \
read_cypher (when offered) to run a reading query: it checks the query first, runs the \
corrected query when every error has a fix, and refuses a query that does not fit the schema \
or may write, saying why."""

VALIDATE_DESCRIPTION = """\
Check a Cypher query against the graph's schema without running it. Returns is_valid, the \
diagnostics (code, severity, message, line and column, the spans of the query they concern, \
a suggested fix, candidate names where known), corrected_query (the query with every error \
fixed, when each has a fix) and feedback, a short text saying what to change. With read_only \
(the default) a query that may write (CREATE, MERGE, SET, DELETE, REMOVE, a writing \
procedure) is an error; set it to false to check a writing query."""

SCHEMA_DESCRIPTION = """\
The graph's schema: its node labels with their properties, and its relationship types with \
the labels they connect and their properties. Write queries with these names only."""

READ_DESCRIPTION = """\
Run a reading Cypher query on the graph database and return its rows. The query is checked \
against the schema first: when every error has a fix the corrected query runs (the result \
says so), otherwise nothing runs and the result gives the diagnostics and feedback, as \
validate_cypher does. A query that may write is refused. Returns at most {max_rows} rows \
(truncated tells whether there were more); the query may take {timeout:g} seconds. \
parameters gives the values of $parameters the query uses."""


class QueryFailed(Exception):
    """The database could not run a query that passed the check: a Neo4j or driver error,
    with its code when the server gave one, or the transaction's time ran out."""


# ---- what a result shows --------------------------------------------------------------------


def _line_starts(query: str) -> List[int]:
    starts = [0]
    starts.extend(i + 1 for i, ch in enumerate(query) if ch == "\n")
    return starts


def _place(starts: Sequence[int], offset: int) -> Tuple[int, int]:
    """The 1-based (line, column) of a character offset; columns count characters."""
    line = bisect.bisect_right(starts, offset) - 1
    return line + 1, offset - starts[line] + 1


def diagnostic_record(query: str, diagnostic: ValidationDiagnostic) -> Dict[str, Any]:
    """A diagnostic as the tools give it: code, severity, message, line and column (1-based,
    of its first span; None when it has no place), its spans (character offsets [start, end),
    their place and the text they cover), and, when it has them, the suggested fix and the
    candidate names."""
    starts = _line_starts(query)
    spans: List[Dict[str, Any]] = []
    for start, end in diagnostic.spans:
        line, column = _place(starts, start)
        spans.append({"start": start, "end": end, "line": line, "column": column,
                      "text": query[start:end]})
    first: Tuple[Optional[int], Optional[int]] = (diagnostic.position_line,
                                                  diagnostic.position_col)
    if spans:
        first = _place(starts, spans[0]["start"])
    record: Dict[str, Any] = {"code": diagnostic.code, "severity": diagnostic.severity,
                              "message": diagnostic.message.strip("\n"),
                              "line": first[0], "column": first[1], "spans": spans}
    if diagnostic.suggestion_description is not None:
        record["suggestion"] = diagnostic.suggestion_description
    # The names that fit where a name is unknown, on builds whose diagnostics list them.
    candidates = getattr(diagnostic, "candidates", None)
    if candidates:
        record["candidates"] = list(candidates)
    return record


# An error of one of these families names something the schema does not have: an unknown
# label, type or property (E2, E3) or endpoints no relationship type connects (E4).
_SCHEMA_FAMILIES = ("E2", "E3", "E4")
_WRITE_CODE = "E701"
_SYNTAX_CODE = "E101"


def _finding_line(record: Mapping[str, Any]) -> str:
    where = ""
    if record["line"] is not None:
        where = f" at line {record['line']}, column {record['column']}"
    message = record["message"].strip().replace("\n", "\n    ")
    line = f"- {record['code']}{where}: {message}"
    if "suggestion" in record:
        line += f" (fix: {record['suggestion']})"
    if "candidates" in record:
        line += f" (candidates: {', '.join(record['candidates'])})"
    return line


def feedback_text(records: Sequence[Mapping[str, Any]], is_valid: bool,
                  corrected: Optional[str]) -> str:
    """What to tell the model about its query: that it fits (and its warnings), that it was
    corrected (the errors and the corrected query), or what keeps it from running."""
    errors = [r for r in records if r["severity"] == "error"]
    warnings = [r for r in records if r["severity"] != "error"]
    if is_valid:
        text = ["The query fits the schema."]
    elif corrected is not None:
        text = ["The query does not fit the schema, and every error has a fix: use the "
                "corrected query.", "Errors:"]
        text.extend(_finding_line(r) for r in errors)
        text.extend(["Corrected query:", corrected])
    else:
        codes = [r["code"] for r in errors]
        fits = not any(code.startswith(_SCHEMA_FAMILIES) for code in codes)
        if _SYNTAX_CODE in codes:
            text = ["The query is not valid Cypher."]
        elif _WRITE_CODE in codes:
            text = ["The query may write to the database, and only reading queries are "
                    "allowed here."]
        else:
            text = ["The query has errors." if fits else "The query does not fit the schema."]
        text.append("Errors:")
        text.extend(_finding_line(r) for r in errors)
        if not fits:
            text.append("Write the query with the labels, relationship types and properties "
                        "that get_schema lists.")
    if warnings:
        text.append("Warnings:")
        text.extend(_finding_line(r) for r in warnings)
    return "\n".join(text)


def _plain(value: Any) -> Any:
    """A value of a result row as JSON can carry it: a node as its labels and properties, a
    relationship as its type and properties, a path as its nodes and relationships, temporal
    values in ISO 8601, a point as its SRID and coordinates, bytes in base64, a float that is
    not finite as text."""
    if value is None or isinstance(value, (bool, int, str)):
        return value
    if isinstance(value, float):
        return value if math.isfinite(value) else str(value)
    # The driver's types (mappings, points tuples) are looked at first; a value of one comes
    # with its module loaded.
    graph = sys.modules.get("neo4j.graph")
    if graph is not None:
        if isinstance(value, graph.Node):
            return {"labels": sorted(value.labels), "properties": _plain(dict(value))}
        if isinstance(value, graph.Relationship):
            return {"type": value.type, "properties": _plain(dict(value))}
        if isinstance(value, graph.Path):
            return {"nodes": [_plain(n) for n in value.nodes],
                    "relationships": [_plain(r) for r in value.relationships]}
    spatial = sys.modules.get("neo4j.spatial")
    if spatial is not None and isinstance(value, spatial.Point):
        return {"srid": value.srid, "coordinates": [_plain(c) for c in value]}
    temporal = sys.modules.get("neo4j.time")
    if temporal is not None and isinstance(value, (temporal.Date, temporal.Time,
                                                   temporal.DateTime, temporal.Duration)):
        return value.iso_format()
    if isinstance(value, (bytes, bytearray)):
        return base64.b64encode(bytes(value)).decode("ascii")
    if isinstance(value, Mapping):
        return {str(k): _plain(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [_plain(v) for v in value]
    return str(value)


# ---- the tools --------------------------------------------------------------------------------

# A query's columns, its rows (at most the bound) and whether it had more.
_Rows = Tuple[List[str], List[Dict[str, Any]], bool]


class CypherTools:
    """What the server's tools do, without the protocol: validate, render the schema, run a
    checked reading query.

    `schema` is what queries are checked against. `driver` (a ``neo4j.Driver``, or None for
    a server without a database) runs read_cypher's queries on `database` (None: the server's
    default), returning at most `max_rows` rows, each transaction bounded by `timeout` seconds.
    `read_only_procedures` are procedures (or namespaces, as ``"apoc.meta.*"``) that reading
    queries may call besides the built-in reading ones; they still run in a read transaction.
    Bad options raise TypeError or ValueError.
    """

    def __init__(self, schema: Schema, driver: Any = None, database: Optional[str] = None,
                 max_rows: int = DEFAULT_MAX_ROWS, timeout: float = DEFAULT_TIMEOUT,
                 read_only_procedures: Optional[Sequence[str]] = None):
        if max_rows < 1:
            raise ValueError("max_rows must be at least 1")
        if not timeout > 0:
            raise ValueError("timeout must be a positive number of seconds")
        self.schema = schema
        self.driver = driver
        self.database = database
        self.max_rows = max_rows
        self.timeout = timeout
        self._checks = {
            True: _Check(schema, _warden_options(True, read_only_procedures or None)),
            False: _Check(schema, _warden_options(False)),
        }

    def get_schema(self) -> str:
        """The schema's prompt rendering (``Schema.to_prompt()``)."""
        return self.schema.to_prompt()

    def validate_cypher(self, query: str, read_only: bool = True) -> Dict[str, Any]:
        """The query, is_valid, its diagnostics (see :func:`diagnostic_record`), the corrected
        query (None unless the query is invalid and every error has a fix, those its fixes
        uncover too) and the feedback text. `read_only` refuses a query that may write."""
        check = self._checks[bool(read_only)]
        result: ValidationResult = check.validate(query)
        corrected: Optional[str] = None
        if not result.is_valid and result.fixed_query is not None:
            corrected, _ = check.fit(query)
        records = [diagnostic_record(query, d) for d in result.diagnostics]
        return {"query": query, "is_valid": result.is_valid, "diagnostics": records,
                "corrected_query": corrected,
                "feedback": feedback_text(records, result.is_valid, corrected)}

    def read_cypher(self, query: str,
                    parameters: Optional[Mapping[str, Any]] = None) -> Dict[str, Any]:
        """validate_cypher's record for the query (read-only), with ``ran``: False when it
        was refused; otherwise True, and ``executed_query`` (the query or its correction),
        ``columns``, ``rows`` (at most max_rows, as JSON values) and ``truncated`` (whether
        the query had more rows). Raises QueryFailed when the database fails the query, and
        RuntimeError on a server without a database."""
        if self.driver is None:
            raise RuntimeError("read_cypher needs a database: start the server with a Neo4j URI")
        record = self.validate_cypher(query, read_only=True)
        runnable = query if record["is_valid"] else record["corrected_query"]
        if runnable is None:
            record["ran"] = False
            return record
        columns, rows, truncated = self._run(runnable, dict(parameters or {}))
        record.update({"ran": True, "executed_query": runnable, "columns": columns,
                       "rows": rows, "truncated": truncated})
        return record

    def _run(self, query: str, parameters: Dict[str, Any]) -> _Rows:
        """(the columns, at most max_rows rows, whether there were more) of `query`, run in
        a read transaction bounded by the timeout."""
        neo4j = importlib.import_module("neo4j")
        limit = self.max_rows

        def work(tx: Any) -> _Rows:
            result = tx.run(query, parameters)
            columns = list(result.keys())
            rows: List[Dict[str, Any]] = []
            for row in result:
                if len(rows) == limit:
                    return columns, rows, True  # the rest is discarded with the transaction
                rows.append({key: _plain(row[key]) for key in columns})
            return columns, rows, False

        bounded: Callable[[Any], _Rows] = neo4j.unit_of_work(timeout=self.timeout)(work)
        errors = importlib.import_module("neo4j.exceptions")
        try:
            with self.driver.session(database=self.database, fetch_size=limit + 1,
                                     default_access_mode=neo4j.READ_ACCESS) as session:
                answer: _Rows = session.execute_read(bounded)
                return answer
        except errors.Neo4jError as error:
            raise QueryFailed(f"Neo4j did not run the query: {error.code}: "
                              f"{error.message}") from None
        except errors.DriverError as error:
            raise QueryFailed(f"the query could not be run: {error}") from None


# ---- the server -------------------------------------------------------------------------------


class McpMissing(ImportError):
    """The ``mcp`` package is not installed."""


def _mcp_parts() -> Tuple[Any, Any, Any]:
    """(the server class, its ToolError, ToolAnnotations) of the installed ``mcp``: version 2's
    MCPServer or version 1's FastMCP, which share the decorator API used here."""
    try:
        types = importlib.import_module("mcp.types")
    except ImportError:
        raise McpMissing("the MCP server needs the mcp package: "
                         "pip install \"querywarden[mcp]\"") from None
    try:
        server = importlib.import_module("mcp.server.mcpserver")
        exceptions = importlib.import_module("mcp.server.mcpserver.exceptions")
        return server.MCPServer, exceptions.ToolError, types.ToolAnnotations
    except ImportError:
        server = importlib.import_module("mcp.server.fastmcp")
        exceptions = importlib.import_module("mcp.server.fastmcp.exceptions")
        return server.FastMCP, exceptions.ToolError, types.ToolAnnotations


def build_server(tools: CypherTools) -> Any:
    """The MCP server (not started) whose tools call `tools`: validate_cypher and get_schema,
    and read_cypher when `tools` has a database. Raises McpMissing without the mcp package."""
    server_class, tool_error, annotations = _mcp_parts()
    server = server_class("querywarden", instructions=INSTRUCTIONS, log_level="WARNING")
    reading = annotations(readOnlyHint=True, destructiveHint=False, idempotentHint=True,
                          openWorldHint=False)

    def validate_cypher(query: str, read_only: bool = True) -> Dict[str, Any]:
        return tools.validate_cypher(query, read_only)

    def get_schema() -> str:
        return tools.get_schema()

    server.add_tool(validate_cypher, name="validate_cypher", description=VALIDATE_DESCRIPTION,
                    annotations=reading)
    server.add_tool(get_schema, name="get_schema", description=SCHEMA_DESCRIPTION,
                    annotations=reading, structured_output=False)
    if tools.driver is not None:
        to_thread = importlib.import_module("anyio.to_thread")

        async def read_cypher(query: str, parameters: Optional[Dict[str, Any]] = None
                              ) -> Dict[str, Any]:
            # The database is waited for on a worker thread, so that the server keeps
            # answering meanwhile.
            try:
                answer: Dict[str, Any] = await to_thread.run_sync(tools.read_cypher, query,
                                                                  parameters)
                return answer
            except QueryFailed as failure:
                raise tool_error(str(failure)) from None

        server.add_tool(read_cypher, name="read_cypher",
                        description=READ_DESCRIPTION.format(max_rows=tools.max_rows,
                                                            timeout=tools.timeout),
                        annotations=reading)
    return server


# ---- the command ------------------------------------------------------------------------------

MCP_DESCRIPTION = f"""\
Serve the Model Context Protocol over standard input and output, for an agent that writes
Cypher. Tools: validate_cypher, get_schema and, with a Neo4j database, read_cypher, which
checks a query as read-only against the schema (running its correction when every error has
a fix) before it runs it in a read transaction, returning at most --max-rows rows.

The schema comes from --schema FILE (as for validate), or else from the database. The
connection options fall back to the environment variables {ENV_URI}, {ENV_USER},
{ENV_PASSWORD} and {ENV_DATABASE}. Needs the mcp package: pip install "querywarden[mcp]".

exit status: 0 when the client closes the connection, 2 for a usage error, a schema that
cannot be read, a database that cannot be reached, or the mcp package missing."""


def add_parser(commands: Any) -> None:
    """Adds the ``mcp`` command to the command line's subparsers."""
    m = commands.add_parser("mcp", help="serve validation (and reading queries) to an agent over "
                                        "the Model Context Protocol",
                            description=MCP_DESCRIPTION,
                            formatter_class=argparse.RawDescriptionHelpFormatter)
    m.add_argument("--schema", metavar="SCHEMA.json",
                   help="schema JSON file: Schema.to_json() text or a structured schema "
                        "(default: the database's schema)")
    m.add_argument("--neo4j-uri", metavar="URI",
                   help=f"the database, as bolt://HOST:PORT or neo4j://HOST:PORT (default: "
                        f"${ENV_URI}); without one the server offers no read_cypher")
    m.add_argument("--neo4j-user", metavar="NAME", help=f"user name (default: ${ENV_USER})")
    m.add_argument("--neo4j-password", metavar="PASSWORD",
                   help=f"password (default: ${ENV_PASSWORD}, which keeps it off the process "
                        "list)")
    m.add_argument("--database", metavar="NAME",
                   help=f"database name (default: ${ENV_DATABASE}, else the server's default)")
    m.add_argument("--max-rows", type=int, default=DEFAULT_MAX_ROWS, metavar="N",
                   help=f"rows read_cypher returns at most (default: {DEFAULT_MAX_ROWS})")
    m.add_argument("--timeout", type=float, default=DEFAULT_TIMEOUT, metavar="SECONDS",
                   help="time a read_cypher transaction may take (default: "
                        f"{DEFAULT_TIMEOUT:g})")
    m.add_argument("--read-only-procedure", action="append", default=[], metavar="NAME",
                   help="let queries call procedure NAME too, or every procedure of a namespace "
                        "written as 'apoc.meta.*'; queries still run in a read transaction "
                        "(repeatable)")
    m.set_defaults(run=cmd_mcp)


def _setting(given: Optional[str], variable: str) -> Optional[str]:
    return given if given else (os.environ.get(variable) or None)


def _one_line(error: BaseException) -> str:
    """An error's text on one line, as usage errors are reported."""
    return " ".join(str(error).split())


def _connect(uri: str, user: Optional[str], password: Optional[str]) -> Any:
    """A driver for `uri` whose connection has been checked; UsageError when the driver is
    missing or the database cannot be reached."""
    from querywarden.cli import UsageError

    try:
        neo4j = importlib.import_module("neo4j")
    except ImportError:
        raise UsageError("--neo4j-uri needs the Neo4j driver: pip install "
                         "\"querywarden[mcp]\"") from None
    auth = None
    if user is not None or password is not None:
        auth = (user or "neo4j", password or "")
    try:
        driver = neo4j.GraphDatabase.driver(uri, auth=auth)
    except (ValueError, neo4j.exceptions.ConfigurationError) as error:
        raise UsageError(f"--neo4j-uri {uri}: {_one_line(error)}") from None
    try:
        driver.verify_connectivity()
    except (neo4j.exceptions.Neo4jError, neo4j.exceptions.DriverError, OSError) as error:
        driver.close()
        raise UsageError(f"cannot connect to {uri}: {_one_line(error)}") from None
    return driver


def cmd_mcp(args: argparse.Namespace, out: TextIO, err: TextIO,
            stdin: Optional[IO[bytes]]) -> int:
    """Checks the options, reads the schema, connects, and serves until the client leaves."""
    from querywarden import Schema as PackageSchema
    from querywarden.cli import EXIT_OK, UsageError, load_schema

    if args.max_rows < 1:
        raise UsageError("--max-rows must be at least 1")
    if not args.timeout > 0:
        raise UsageError("--timeout must be a positive number of seconds")
    uri = _setting(args.neo4j_uri, ENV_URI)
    if args.schema is None and uri is None:
        raise UsageError(f"give --schema FILE, or a database with --neo4j-uri URI (or "
                         f"${ENV_URI}) to read the schema from")
    try:
        _mcp_parts()
    except McpMissing as missing:
        raise UsageError(str(missing)) from None
    schema: Optional[Schema] = load_schema(args.schema, None) if args.schema else None
    database = _setting(args.database, ENV_DATABASE)
    driver = None
    if uri is not None:
        driver = _connect(uri, _setting(args.neo4j_user, ENV_USER),
                          _setting(args.neo4j_password, ENV_PASSWORD))
    try:
        if schema is None:
            neo4j_errors = importlib.import_module("neo4j.exceptions")
            try:
                schema = PackageSchema.from_neo4j(driver, database=database)
            except (neo4j_errors.Neo4jError, neo4j_errors.DriverError, ValueError) as error:
                raise UsageError(f"cannot read the schema from {uri}: "
                                 f"{_one_line(error)}") from None
        try:
            tools = CypherTools(schema, driver, database, args.max_rows, args.timeout,
                                args.read_only_procedure)
        except (TypeError, ValueError) as error:
            raise UsageError(str(error)) from None
        build_server(tools).run()
    finally:
        if driver is not None:
            driver.close()
    return EXIT_OK

