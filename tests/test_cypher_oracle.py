"""Neo4j as an oracle (support/neo4j_verdicts.py): sorting Neo4j's refusals into parse and
semantic errors, splitting statements, the verdict file and the verdicts of a live server; and
the comparison table of eval/cypher_oracle.py, run as a program."""

import json
import os
import pathlib
import subprocess
import sys

import pytest

from support import neo4j_verdicts as oracle
from support.corpora import corpora_dir, load_queries

ORACLE_SCRIPT = pathlib.Path(__file__).resolve().parents[1] / "eval" / "cypher_oracle.py"

SYNTAX = "Neo.ClientError.Statement.SyntaxError"


# Messages as Neo4j 5.26 gives them (first lines).
@pytest.mark.parametrize(
    ("code", "message", "expected"),
    [
        (SYNTAX, "Invalid input 'RETURN': expected a graph pattern, a parameter, ')', ':', 'IS', "
                 "'WHERE' or '{' (line 1, column 18 (offset: 17))", ("syntax", "grammar")),
        (SYNTAX, "Failed to parse comment. A comment starting on `/*` must have a closing `*/`.",
         ("syntax", "grammar")),
        (SYNTAX, "Invalid input 'H'': expected four hexadecimal digits specifying a unicode "
                 "character", ("syntax", "grammar")),
        (SYNTAX, "integer is too large (line 1, column 16 (offset: 15))", ("syntax", "literal")),
        (SYNTAX, "floating point number is too large", ("syntax", "literal")),
        (SYNTAX, "invalid literal number", ("syntax", "literal")),
        # Starts like a parse error, but is a check of a parsed value.
        (SYNTAX, "Invalid input. '-1' is not a valid value. Must be a non-negative integer.",
         ("semantic", "other")),
        (SYNTAX, "Variable `x` not defined (line 1, column 26 (offset: 25))",
         ("semantic", "undefined_variable")),
        (SYNTAX, "Variable `a` already declared", ("semantic", "already_declared")),
        (SYNTAX, "Can't create node `a` with labels or properties here. The variable is already "
                 "declared in this context", ("semantic", "already_declared")),
        (SYNTAX, "In a WITH/RETURN with DISTINCT or an aggregation, it is not possible to access "
                 "variables declared before the WITH/RETURN: n", ("semantic", "aggregation")),
        (SYNTAX, "Can't use aggregate functions inside of aggregate functions.",
         ("semantic", "aggregation")),
        (SYNTAX, "Type mismatch: expected Boolean but was Map", ("semantic", "type")),
        (SYNTAX, "Coercion of list to boolean is not allowed. Please use `NOT isEmpty(...)` "
                 "instead.", ("semantic", "type")),
        (SYNTAX, "Unknown function 'foo'", ("semantic", "unknown_function")),
        (SYNTAX, "'distance' has been replaced by 'point.distance'",
         ("semantic", "unknown_function")),
        (SYNTAX, "A pattern expression should only be used in order to test the existence of a "
                 "pattern.", ("semantic", "other")),
        (SYNTAX, "Expected exactly one statement per query but got: 2",
         ("other", "multiple_statements")),
        ("Neo.ClientError.Procedure.ProcedureNotFound", "There is no procedure with the name "
         "`db.nope` registered for this database instance.", ("semantic", "unknown_procedure")),
        ("Neo.ClientError.Statement.UnsupportedAdministrationCommand",
         "Unsupported administration command: CREATE DATABASE foo",
         ("other", "unsupported_administration_command")),
        ("Neo.ClientError.Database.DatabaseNotFound", "Graph not found: foo",
         ("other", "database_not_found")),
    ],
    ids=lambda v: v if isinstance(v, str) and len(v) < 40 else None,
)
def test_classify(code, message, expected):
    assert oracle.classify(code, message) == expected


@pytest.mark.parametrize(
    ("text", "statements"),
    [
        ("RETURN 1", ["RETURN 1"]),
        ("RETURN 1;", ["RETURN 1"]),
        ("RETURN 1; RETURN 2", ["RETURN 1", " RETURN 2"]),
        ("RETURN 'a;b', \"c;\\\"d\"", ["RETURN 'a;b', \"c;\\\"d\""]),
        ("RETURN 'it\\'s;' AS x; RETURN 2", ["RETURN 'it\\'s;' AS x", " RETURN 2"]),
        ("MATCH (`a;b`) RETURN 1", ["MATCH (`a;b`) RETURN 1"]),
        ("RETURN 1 // no; split\n", ["RETURN 1 // no; split\n"]),
        ("RETURN /* ; */ 1", ["RETURN /* ; */ 1"]),
        ("RETURN 1;\n// only a comment;\n", ["RETURN 1"]),
        ("RETURN 'unclosed;", ["RETURN 'unclosed;"]),
    ],
    ids=["one", "trailing", "two", "in-strings", "escaped-quote", "in-backticks",
         "line-comment", "block-comment", "comment-only-rest", "unclosed-string"],
)
def test_split_statements(text, statements):
    assert oracle.split_statements(text) == statements


def test_explain_text_keeps_offsets():
    assert oracle.explain_text("MATCH (n) RETURN n") == ("EXPLAIN MATCH (n) RETURN n", 8)
    # PROFILE would run the query: it becomes EXPLAIN in place.
    assert oracle.explain_text("  profile RETURN 1") == ("  EXPLAIN RETURN 1", 0)


def test_short_message():
    message = "Variable `x` not defined (line 1, column 26 (offset: 25))\n\"EXPLAIN ...\"\n   ^"
    assert oracle.short_message(message) == ("Variable `x` not defined", 25)
    long, offset = oracle.short_message("Invalid input 'x': expected " + "'A', " * 100)
    assert len(long) == oracle.MESSAGE_LIMIT and long.endswith("…") and offset is None


# ---- the verdict file and the comparison ---------------------------------------------------------

def test_verdict_file_round_trip(tmp_path):
    verdicts = {
        "RETURN 1": ["accepted", None, None, None],
        "MATCH (n:Persön)\nRETURN x": ["semantic", "undefined_variable", "Variable `x` ...", 24],
    }
    path = tmp_path / "v.json"
    oracle.write_verdicts(path, verdicts, {"neo4j": "5.26.0"})
    assert oracle.read_verdicts(path) == verdicts
    assert len(path.read_text("utf-8").splitlines()) == 2 + len(verdicts) + 1


def test_compare_counts_both_directions(tmp_path):
    # One corpus of five texts: accepted by both sides; accepted by us (parse_query), refused by
    # Neo4j's parser; refused by us, only semantically by Neo4j; an administration command (not
    # compared); and one with no recorded verdict.
    ok, bad, semantic, admin = "RETURN 1", "RETURN 2", "RETURN (", "RETURN 3"
    unrecorded = "RETURN 4"
    corpora = tmp_path / "corpora"
    corpora.mkdir()
    (corpora / "opencypher_tck_queries.json").write_text(
        json.dumps([{"query": q} for q in (ok, bad, semantic, admin, unrecorded)]), "utf-8")
    (corpora / "text2cypher_sample.json").write_text(json.dumps({"rows": []}), "utf-8")
    (corpora / "direction_competition_examples.json").write_text(
        json.dumps({"rows": []}), "utf-8")
    verdicts = {
        ok: ["accepted", None, None, None],
        bad: ["syntax", "grammar", "Invalid input", 3],
        semantic: ["semantic", "type", "Type mismatch", 0],
        admin: ["other", "unsupported_administration_command", "Unsupported", None],
    }
    path = tmp_path / "v.json"
    oracle.write_verdicts(path, verdicts, {"neo4j": "5.26.0"})
    proc = subprocess.run(
        [sys.executable, str(ORACLE_SCRIPT), "compare", "--list", "--verdicts", str(path)],
        env={**os.environ, "QW_CORPORA": str(corpora)}, capture_output=True, text=True,
        timeout=120)
    assert proc.returncode == 0, proc.stdout + proc.stderr
    lines = proc.stdout.splitlines()
    header = next(i for i, line in enumerate(lines) if line.startswith("corpus "))
    # texts, ours ok, neo4j ok, syntax, other, agree (of compared), each direction.
    assert lines[header + 1].split() == [
        "opencypher_tck", "4", "3", "2", "1", "1", "1", "(33.3%)", "1", "1"]
    assert "[opencypher_tck] we accept, Neo4j: syntax/grammar: Invalid input" in lines
    assert "[opencypher_tck] we reject, Neo4j: semantic/type: Type mismatch" in lines
    assert admin not in lines
    assert "1 corpus texts have no recorded verdict (re-run record)" in lines


CORPORA = corpora_dir()


@pytest.mark.skipif(not CORPORA.is_dir(), reason="corpora not available")
def test_committed_verdicts_cover_the_corpora():
    verdicts = oracle.read_verdicts(oracle.RECORDED)
    texts = {t for texts in load_queries(CORPORA).values() for t in texts}
    assert texts == set(verdicts)
    kinds = {(v[0], v[1]) for v in verdicts.values()}
    assert {verdict for verdict, _ in kinds} <= {"accepted", "syntax", "semantic", "other"}
    assert ("syntax", "grammar") in kinds and ("semantic", "undefined_variable") in kinds


# ---- a live server -------------------------------------------------------------------------------

# (verdict, sub-kind, start of the message, offset in the text)
@pytest.mark.parametrize(
    ("text", "expected"),
    [
        ("MATCH (n) RETURN n", ("accepted", None, None, None)),
        ("MATCH (n RETURN n", ("syntax", "grammar", "Invalid input 'RETURN': expected", 9)),
        ("MATCH (n) RETURN x", ("semantic", "undefined_variable", "Variable `x` not defined", 17)),
        # Offsets count characters, where Java counts UTF-16 units.
        ("RETURN '\U0001F600' + x", ("semantic", "undefined_variable", "Variable `x`", 13)),
        ("CALL db.nope()", ("semantic", "unknown_procedure", "There is no procedure", None)),
        ("CREATE DATABASE foo", ("other", "unsupported_administration_command", "Unsupported",
                                None)),
        ("RETURN 1; MATCH (n) RETURN n;", ("other", "multiple_statements",
                                          "2 statements: accepted, accepted", None)),
        ("RETURN 1; RETURN (", ("syntax", "grammar", "statement 2: Invalid input", None)),
        ("PROFILE CREATE (:Oracle)", ("accepted", None, None, None)),
    ],
    ids=["accepted", "parse", "undefined", "astral-offset", "procedure", "admin",
         "two-statements", "second-fails", "profile-runs-nothing"],
)
def test_live_verdicts(neo4j_driver, text, expected):
    with neo4j_driver.session() as session:
        verdict, kind, message, offset = oracle.ask(session, text)
        oracle.check_still_empty(session)
    assert (verdict, kind, offset) == (expected[0], expected[1], expected[3])
    if expected[2] is None:
        assert message is None
    else:
        assert message.startswith(expected[2])
