"""querywarden mcp: what the tools return (CypherTools, without the protocol), the command's
usage errors, and the server over stdio driven by the mcp package's client, with a schema file
and against the Neo4j test server (read_cypher, the schema read from the database).

The stdio tests skip without the mcp package (pip install ".[mcp]"); the Neo4j ones where the
test server cannot be had (see conftest.py)."""

import asyncio
import io
import json
import os
import sys
from collections import namedtuple
from typing import Any, Dict, List, Optional, Tuple

import pytest

from querywarden import Schema, cli
from querywarden.mcp_server import CypherTools

SCHEMA = Schema({"Person": ["name", "born"], "Movie": ["title", "released"]},
                {"ACTED_IN": ("Person", "Movie", ["roles"]),
                 "DIRECTED": ("Person", "Movie", [])})

DELETE_THE_MATRIX = "MATCH (m:Movie {title: 'The Matrix'}) DETACH DELETE m"
HALLUCINATED = "MATCH (a:Award)<-[:WON]-(p:Person) RETURN p.name"
GET_SCHEMA_HINT = ("Write the query with the labels, relationship types and properties that "
                   "get_schema lists.")

# A diagnostic as the tools give it, in short: code, line, column, the text of its first span.
Finding = namedtuple("Finding", ["code", "line", "column", "text"])


def _findings(record: Dict[str, Any]) -> List[Finding]:
    return [Finding(d["code"], d["line"], d["column"], d["spans"][0]["text"] if d["spans"]
                    else None) for d in record["diagnostics"]]


# (id, query, read_only, its findings, the corrected query, the feedback text)
VALIDATE_CASES = [
    ("valid", "MATCH (p:Person)-[:ACTED_IN]->(m:Movie) RETURN p.name", True, [], None,
     "The query fits the schema."),
    ("valid with a warning", "MATCH (n) RETURN n", True, [Finding("W201", 1, 7, "(n)")], None,
     "The query fits the schema.\nWarnings:\n- W201 at line 1, column 7: MATCH contains an "
     "unlabeled node with no WHERE clause; this will scan all nodes in the graph"),
    # The label's fix uncovers the property's error; the corrected query fixes both.
    ("fixable, a fix behind a fix", "MATCH (p:Persn) RETURN p.nmae", True,
     [Finding("E201", 1, 10, "Persn")], "MATCH (p:Person) RETURN p.name",
     "The query does not fit the schema, and every error has a fix: use the corrected query."
     "\nErrors:\n- E201 at line 1, column 10: Unknown node label: :Persn, did you mean :Person?"
     " (fix: Replace :Persn with :Person)\nCorrected query:\nMATCH (p:Person) RETURN p.name"),
    # Lines and columns count characters, not bytes.
    ("fixable on a later line", "MATCH (p:Person {name: 'Zoë'})-[:ACTED_IN]->(m:Movie)\n"
     "RETURN m.titel", True, [Finding("E303", 2, 10, "titel")],
     "MATCH (p:Person {name: 'Zoë'})-[:ACTED_IN]->(m:Movie)\nRETURN m.title", None),
    ("hallucinated names", HALLUCINATED, True,
     [Finding("E201", 1, 10, "Award"), Finding("E211", 1, 20, "WON")], None,
     "The query does not fit the schema.\nErrors:\n- E201 at line 1, column 10: Unknown node "
     "label: :Award\n- E211 at line 1, column 20: Unknown relationship type: :WON\n"
     + GET_SCHEMA_HINT),
    ("write", DELETE_THE_MATRIX, True, [Finding("E701", 1, 39, "DETACH")], None,
     "The query may write to the database, and only reading queries are allowed here.\n"
     "Errors:\n- E701 at line 1, column 39: DETACH DELETE is not allowed in a read-only query"),
    ("write, writes allowed", DELETE_THE_MATRIX, False, [], None,
     "The query fits the schema."),
    # Fixing the label must not let the write through.
    ("write behind a fixable label", "MATCH (p:Persn) SET p.born = 1964", True,
     [Finding("E701", 1, 17, "SET"), Finding("E201", 1, 10, "Persn")], None, None),
    ("syntax error", "MATCH (p:Person)\nRETURN p.name,", True, [Finding("E101", 2, 15, "")],
     None, "The query is not valid Cypher.\nErrors:\n- E101 at line 2, column 15: --> 2:15\n"
     "      |\n    2 | RETURN p.name,\n      |               ^---\n      |\n"
     "      = expected an expression"),
    ("not a schema error", "MATCH (p:Person) RETURN q.name", True,
     [Finding("E501", 1, 25, "q")], None, "The query has errors.\nErrors:\n- E501 at line 1, "
     "column 25: Variable 'q' is not bound in this scope"),
]


@pytest.mark.parametrize("query, read_only, findings, corrected, feedback",
                         [c[1:] for c in VALIDATE_CASES], ids=[c[0] for c in VALIDATE_CASES])
def test_validate_cypher(query: str, read_only: bool, findings: List[Finding],
                         corrected: Optional[str], feedback: Optional[str]) -> None:
    record = CypherTools(SCHEMA).validate_cypher(query, read_only)
    assert record["query"] == query
    assert record["is_valid"] == (not any(f.code.startswith("E") for f in findings))
    assert _findings(record) == findings
    assert record["corrected_query"] == corrected
    if feedback is not None:
        assert record["feedback"] == feedback
    elif corrected is not None:
        assert record["feedback"].endswith(f"\nCorrected query:\n{corrected}")
    json.dumps(record)  # what the server sends


def test_a_diagnostic_gives_its_message_spans_and_fix() -> None:
    query = "MATCH (m:Movie {title: 'The Matrix'})\nDETACH DELETE m"
    [write] = CypherTools(SCHEMA).validate_cypher(query)["diagnostics"]
    assert write == {"code": "E701", "severity": "error",
                     "message": "DETACH DELETE is not allowed in a read-only query",
                     "line": 2, "column": 1,
                     "spans": [{"start": 38, "end": 44, "line": 2, "column": 1, "text": "DETACH"},
                               {"start": 45, "end": 51, "line": 2, "column": 8, "text": "DELETE"}]}
    [label] = CypherTools(SCHEMA).validate_cypher("MATCH (p:Persn) RETURN p")["diagnostics"]
    assert label["suggestion"] == "Replace :Persn with :Person"


def test_get_schema_is_the_prompt_rendering() -> None:
    assert CypherTools(SCHEMA).get_schema() == SCHEMA.to_prompt()


def test_read_cypher_needs_a_database() -> None:
    with pytest.raises(RuntimeError, match="read_cypher needs a database"):
        CypherTools(SCHEMA).read_cypher("MATCH (p:Person) RETURN p")


@pytest.mark.parametrize("options, error, message", [
    ({"max_rows": 0}, ValueError, "max_rows must be at least 1"),
    ({"timeout": 0}, ValueError, "timeout must be a positive number of seconds"),
    ({"read_only_procedures": ["apoc..meta"]}, ValueError,
     "'apoc..meta' is neither a procedure name nor a namespace"),
], ids=["no rows", "no time", "malformed procedure"])
def test_bad_options(options: Dict[str, Any], error: type, message: str) -> None:
    with pytest.raises(error, match=message):
        CypherTools(SCHEMA, **options)


# ---- the command's usage errors -------------------------------------------------------------


@pytest.fixture
def schema_file(tmp_path: Any) -> str:
    path = tmp_path / "schema.json"
    path.write_text(SCHEMA.to_json(), "utf-8")
    return str(path)


@pytest.fixture
def no_neo4j_environment(monkeypatch: pytest.MonkeyPatch) -> None:
    for variable in ("NEO4J_URI", "NEO4J_USERNAME", "NEO4J_PASSWORD", "NEO4J_DATABASE"):
        monkeypatch.delenv(variable, raising=False)


def _run_cli(argv: List[str]) -> Tuple[int, str]:
    output = io.StringIO()
    status = cli.main(argv, output, output, None)
    return status, output.getvalue()


SCHEMA_FILE = "{schema}"

USAGE_ERRORS = [
    ("no schema, no database", [],
     "give --schema FILE, or a database with --neo4j-uri URI (or $NEO4J_URI) to read the "
     "schema from"),
    ("no rows", ["--schema", SCHEMA_FILE, "--max-rows", "0"], "--max-rows must be at least 1"),
    ("no time", ["--schema", SCHEMA_FILE, "--timeout", "-1"],
     "--timeout must be a positive number of seconds"),
    ("schema file missing", ["--schema", "missing.json"],
     "cannot read schema file missing.json: No such file or directory"),
    ("malformed procedure", ["--schema", SCHEMA_FILE, "--read-only-procedure", "apoc..meta"],
     "'apoc..meta' is neither a procedure name nor a namespace such as 'apoc.meta.*'"),
    ("unreachable database", ["--schema", SCHEMA_FILE, "--neo4j-uri", "bolt://127.0.0.1:1"],
     "cannot connect to bolt://127.0.0.1:1: "),
    ("not a database URI", ["--schema", SCHEMA_FILE, "--neo4j-uri", "ftp://127.0.0.1:1"],
     "--neo4j-uri ftp://127.0.0.1:1: URI scheme 'ftp' is not supported."),
]


@pytest.mark.parametrize("argv, message", [c[1:] for c in USAGE_ERRORS],
                         ids=[c[0] for c in USAGE_ERRORS])
def test_usage_errors(argv: List[str], message: str, schema_file: str,
                      no_neo4j_environment: None) -> None:
    pytest.importorskip("mcp")  # its absence is reported before the database is tried
    argv = [schema_file if a == SCHEMA_FILE else a for a in argv]
    status, output = _run_cli(["mcp", *argv])
    assert status == cli.EXIT_USAGE
    assert output.startswith(f"querywarden: error: {message}")
    assert output.count("\n") == 1


def test_the_mcp_package_missing_is_a_usage_error(schema_file: str,
                                                  monkeypatch: pytest.MonkeyPatch) -> None:
    monkeypatch.setitem(sys.modules, "mcp", None)  # import mcp raises ImportError
    monkeypatch.setitem(sys.modules, "mcp.types", None)
    assert _run_cli(["mcp", "--schema", schema_file]) == (
        cli.EXIT_USAGE, "querywarden: error: the MCP server needs the mcp package: pip install "
                        "\"querywarden[mcp]\"\n")


# ---- over stdio, with the mcp package's client ---------------------------------------------

# One tool call's outcome: whether the result is an error, and its text (JSON decoded).
Outcome = namedtuple("Outcome", ["is_error", "value"])


def _outcome(result: Any) -> Outcome:
    text = "".join(getattr(block, "text", "") for block in result.content)
    is_error = getattr(result, "is_error", None)  # isError before mcp 2
    if is_error is None:
        is_error = result.isError
    try:
        value = json.loads(text)
    except ValueError:
        value = text
    return Outcome(bool(is_error), value)


def _serve(arguments: List[str], calls: List[Tuple[str, Dict[str, Any]]]
           ) -> Tuple[Dict[str, Any], List[Outcome]]:
    """Starts ``python -m querywarden mcp ARGUMENTS``, makes the tool calls over stdio and
    returns (the tools listed, by name; the calls' outcomes)."""
    mcp = pytest.importorskip("mcp")
    stdio = pytest.importorskip("mcp.client.stdio")
    environment = {k: v for k, v in os.environ.items() if not k.startswith("NEO4J_")}
    server = mcp.StdioServerParameters(command=sys.executable,
                                       args=["-m", "querywarden", "mcp", *arguments],
                                       env=environment)

    async def session() -> Tuple[Dict[str, Any], List[Outcome]]:
        async with stdio.stdio_client(server) as (read, write):
            async with mcp.ClientSession(read, write) as client:
                await client.initialize()
                listed = (await client.list_tools()).tools
                outcomes = [_outcome(await client.call_tool(name, args)) for name, args in calls]
        return {tool.name: tool for tool in listed}, outcomes

    async def bounded() -> Tuple[Dict[str, Any], List[Outcome]]:
        return await asyncio.wait_for(session(), 300)

    return asyncio.run(bounded())


def _read_only_hint(tool: Any) -> Any:
    annotations = tool.annotations
    return getattr(annotations, "read_only_hint", getattr(annotations, "readOnlyHint", None))


def test_a_server_with_a_schema_file_validates(schema_file: str) -> None:
    tools, (schema, fixed, refused) = _serve(["--schema", schema_file], [
        ("get_schema", {}),
        ("validate_cypher", {"query": "MATCH (p:Persn) RETURN p.nmae"}),
        ("validate_cypher", {"query": HALLUCINATED}),
    ])
    assert sorted(tools) == ["get_schema", "validate_cypher"]  # no database, no read_cypher
    assert all(_read_only_hint(tool) for tool in tools.values())
    assert schema == Outcome(False, SCHEMA.to_prompt())
    tools_here = CypherTools(SCHEMA)
    assert fixed == Outcome(False, tools_here.validate_cypher("MATCH (p:Persn) RETURN p.nmae"))
    assert fixed.value["corrected_query"] == "MATCH (p:Person) RETURN p.name"
    assert refused == Outcome(False, tools_here.validate_cypher(HALLUCINATED))


MOVIES = """
CREATE (matrix:Movie {title: 'The Matrix', released: 1999, premiere: date('1999-03-31')})
CREATE (speed:Movie {title: 'Speed', released: 1994})
CREATE (keanu:Person {name: 'Keanu Reeves', born: 1964})
CREATE (carrie:Person {name: 'Carrie-Anne Moss', born: 1967})
CREATE (sandra:Person {name: 'Sandra Bullock', born: 1964})
CREATE (lana:Person {name: 'Lana Wachowski', born: 1965})
CREATE (keanu)-[:ACTED_IN {roles: ['Neo']}]->(matrix)
CREATE (carrie)-[:ACTED_IN {roles: ['Trinity']}]->(matrix)
CREATE (keanu)-[:ACTED_IN {roles: ['Jack Traven']}]->(speed)
CREATE (sandra)-[:ACTED_IN {roles: ['Annie Porter']}]->(speed)
CREATE (lana)-[:DIRECTED]->(matrix)
"""

# read_cypher's outcomes: refused with an error among the diagnostics; run (the query that
# ran, its rows, whether there were more); or failed in the database (a part of the message).
Refused = namedtuple("Refused", ["code", "message"])
Ran = namedtuple("Ran", ["query", "rows", "truncated"])
Failed = namedtuple("Failed", ["text"])

THE_MATRIX = {"labels": ["Movie"], "properties": {"title": "The Matrix", "released": 1999,
                                                  "premiere": "1999-03-31"}}
KEANU = {"labels": ["Person"], "properties": {"name": "Keanu Reeves", "born": 1964}}
NEO = {"type": "ACTED_IN", "properties": {"roles": ["Neo"]}}

# (id, read_cypher's arguments, outcome); the server returns at most 3 rows and gives each
# transaction 2 seconds.
READ_CASES = [
    ("write refused", {"query": DELETE_THE_MATRIX},
     Refused("E701", "DETACH DELETE is not allowed in a read-only query")),
    ("write in a subquery refused",
     {"query": "MATCH (m:Movie) CALL { WITH m DETACH DELETE m } IN TRANSACTIONS"},
     Refused("E701", "DETACH DELETE is not allowed in a read-only query")),
    ("hallucinated name refused", {"query": HALLUCINATED},
     Refused("E201", "Unknown node label: :Award")),
    ("fixable, fixed and run",
     {"query": "MATCH (p:Persn)-[:ACTD_IN]->(m:Movie {title: 'The Matrix'}) "
               "RETURN p.name ORDER BY p.name"},
     Ran("MATCH (p:Person)-[:ACTED_IN]->(m:Movie {title: 'The Matrix'}) "
         "RETURN p.name ORDER BY p.name",
         [{"p.name": "Carrie-Anne Moss"}, {"p.name": "Keanu Reeves"}], False)),
    ("rows bounded", {"query": "MATCH (p:Person) RETURN p.name ORDER BY p.name"},
     Ran(None, [{"p.name": "Carrie-Anne Moss"}, {"p.name": "Keanu Reeves"},
                {"p.name": "Lana Wachowski"}], True)),
    ("graph values as JSON",
     {"query": "MATCH path = (p:Person)-[r:ACTED_IN]->(m:Movie {title: 'The Matrix'}) "
               "WHERE p.name STARTS WITH 'K' RETURN p, r, m.premiere, path"},
     Ran(None, [{"p": KEANU, "r": NEO, "m.premiere": "1999-03-31",
                 "path": {"nodes": [KEANU, THE_MATRIX], "relationships": [NEO]}}], False)),
    ("parameters", {"query": "MATCH (m:Movie) WHERE m.title = $title RETURN m.released",
                    "parameters": {"title": "Speed"}},
     Ran(None, [{"m.released": 1994}], False)),
    # --read-only-procedure cannot let through a procedure Neo4j's catalogue knows as writing.
    ("writing procedure refused whatever the entries say",
     {"query": "CALL db.createLabel('Award')"},
     Refused("E701", "CALL db.createLabel is not allowed in a read-only query: Neo4j does not "
                     "plan a call of the procedure as a read")),
    ("time bounded", {"query": "UNWIND range(1, 2000000000) AS x RETURN count(x)"},
     Failed("Neo4j did not run the query: Neo.ClientError.Transaction.TransactionTimedOut")),
]


@pytest.fixture(scope="module")
def movies_served(neo4j_server: str, neo4j_driver: Any) -> Dict[str, Any]:
    """The server on the movies graph, its schema read from the database: the tools it lists,
    get_schema's outcome, each READ_CASES call's, and the graph's state afterwards."""
    pytest.importorskip("mcp")
    neo4j_driver.execute_query(MOVIES)
    try:
        tools, outcomes = _serve(
            ["--neo4j-uri", neo4j_server, "--max-rows", "3", "--timeout", "2",
             "--read-only-procedure", "db.createLabel"],
            [("get_schema", {})] + [("read_cypher", c[1]) for c in READ_CASES])
        after = neo4j_driver.execute_query(
            "MATCH (m:Movie {title: 'The Matrix'}) RETURN count(m) AS movies, "
            "COLLECT { CALL db.labels() YIELD label RETURN label } AS labels").records[0]
        schema = Schema.from_neo4j(neo4j_driver)
    finally:
        neo4j_driver.execute_query("MATCH (n) DETACH DELETE n")
    return {"tools": tools, "schema": schema, "get_schema": outcomes[0],
            "read": dict(zip([c[0] for c in READ_CASES], outcomes[1:])),
            "matrices": after["movies"], "labels": after["labels"]}


@pytest.mark.parametrize("arguments, expected", [c[1:] for c in READ_CASES],
                         ids=[c[0] for c in READ_CASES])
def test_read_cypher(movies_served: Dict[str, Any], arguments: Dict[str, Any],
                     expected: Any, request: pytest.FixtureRequest) -> None:
    outcome = movies_served["read"][request.node.callspec.id]
    if isinstance(expected, Failed):
        assert outcome.is_error
        assert expected.text in outcome.value  # after the server's own words
        return
    assert not outcome.is_error, outcome.value
    record = outcome.value
    assert record["query"] == arguments["query"]
    if isinstance(expected, Refused):
        assert record["ran"] is False
        assert (expected.code, expected.message) in [(d["code"], d["message"])
                                                     for d in record["diagnostics"]]
        assert f"- {expected.code} at line 1" in record["feedback"]
        assert expected.message in record["feedback"]
        assert "rows" not in record and "executed_query" not in record
    else:
        assert record["ran"] is True
        assert record["executed_query"] == (expected.query or arguments["query"])
        assert record["corrected_query"] == expected.query
        assert record["rows"] == expected.rows
        assert record["columns"] == list(expected.rows[0])
        assert record["truncated"] is expected.truncated


def test_nothing_refused_was_written(movies_served: Dict[str, Any]) -> None:
    assert movies_served["matrices"] == 1
    assert "Award" not in movies_served["labels"]


def test_the_database_server_lists_read_cypher_and_its_schema(
        movies_served: Dict[str, Any]) -> None:
    tools = movies_served["tools"]
    assert sorted(tools) == ["get_schema", "read_cypher", "validate_cypher"]
    assert _read_only_hint(tools["read_cypher"]) is True
    assert "at most 3 rows" in tools["read_cypher"].description
    assert movies_served["get_schema"] == Outcome(False, movies_served["schema"].to_prompt())
    assert "premiere: DATE" in movies_served["get_schema"].value
