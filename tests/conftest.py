"""Shared fixtures: a throwaway Neo4j server for the tests that need a real database."""

import os
from collections.abc import Iterator
from typing import Any

import pytest

from support import neo4j_server as _server


def _unavailable(reason: str) -> None:
    """Skip, or fail when the environment demands the server (QW_REQUIRE_NEO4J=1, as in CI)."""
    if os.environ.get("QW_REQUIRE_NEO4J") == "1":
        pytest.fail(f"QW_REQUIRE_NEO4J=1, but {reason}", pytrace=False)
    pytest.skip(reason)


@pytest.fixture(scope="session")
def neo4j_server() -> Iterator[str]:
    """The Bolt URI (bolt://127.0.0.1:PORT, no authentication) of a Neo4j 5.26 server started,
    and built on first use, for the whole session. Skips when Java 17 or Maven is missing."""
    try:
        _server.find_tools()
    except _server.Neo4jUnavailable as e:
        _unavailable(str(e))
    with _server.neo4j_server() as uri:
        yield uri


@pytest.fixture(scope="session")
def neo4j_driver(neo4j_server: str) -> Iterator[Any]:
    """A driver connected to the session's server."""
    try:
        import neo4j
    except ImportError:
        _unavailable('the neo4j driver is not installed (pip install ".[neo4j]")')
    with neo4j.GraphDatabase.driver(neo4j_server, auth=None) as driver:
        yield driver


@pytest.fixture
def neo4j_graph(neo4j_driver: Any) -> Iterator[Any]:
    """The driver, for a test that loads a graph: the database is emptied afterwards."""
    yield neo4j_driver
    neo4j_driver.execute_query("MATCH (n) DETACH DELETE n")
