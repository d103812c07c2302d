"""The test suite's Neo4j server: it starts, plans queries and reports syntax errors, and when it
cannot be had the tests that need it skip, or fail where QW_REQUIRE_NEO4J=1."""

import os
import subprocess
import sys

import pytest

from support import neo4j_server as server_tools


def test_server_runs_queries(neo4j_server, neo4j_driver):
    assert neo4j_server.startswith("bolt://127.0.0.1:")
    records, _, keys = neo4j_driver.execute_query("RETURN 1 AS one")
    assert keys == ["one"] and [r["one"] for r in records] == [1]


def test_explain_plans_without_running(neo4j_driver):
    records, summary, keys = neo4j_driver.execute_query("EXPLAIN MATCH (n:Person) RETURN n")
    assert records == [] and keys == ["n"]
    assert summary.plan is not None and summary.plan["operatorType"].startswith("ProduceResults")


def test_syntax_error_is_a_client_error(neo4j_driver):
    from neo4j.exceptions import CypherSyntaxError

    with pytest.raises(CypherSyntaxError) as caught:
        neo4j_driver.execute_query("EXPLAIN MATCH (n RETURN n")
    error = caught.value
    assert error.code == "Neo.ClientError.Statement.SyntaxError"
    assert error.classification == "ClientError"
    assert error.message.startswith("Invalid input 'RETURN'")


def test_missing_tools_are_named(monkeypatch, tmp_path):
    monkeypatch.setenv("PATH", str(tmp_path))
    with pytest.raises(server_tools.Neo4jUnavailable, match="java, javac, mvn"):
        server_tools.find_tools()


@pytest.mark.parametrize(
    ("require", "outcome"), [("", "1 skipped"), ("1", "1 error")], ids=["skips", "fails-in-ci"])
def test_fixture_without_java_skips_unless_required(tmp_path, require, outcome):
    env = {**os.environ, "PATH": str(tmp_path), "QW_REQUIRE_NEO4J": require}
    proc = subprocess.run(
        [sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider",
         f"{__file__}::test_server_runs_queries"],
        env=env, capture_output=True, text=True, timeout=120)
    assert outcome in proc.stdout, proc.stdout + proc.stderr
    if require:
        assert "QW_REQUIRE_NEO4J=1, but not on PATH: java" in proc.stdout


def test_start_failure_reports_the_output(neo4j_server):
    # After the session's server has built the launcher; the JVM refuses the option at once.
    with pytest.raises(server_tools.Neo4jServerError) as caught:
        with server_tools.neo4j_server(jvm_options=["-XX:+NoSuchOption"]):
            pass
    message = str(caught.value)
    assert "exited with code 1 before it was ready" in message
    assert "Unrecognized VM option 'NoSuchOption'" in message
