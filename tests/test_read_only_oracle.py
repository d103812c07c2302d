"""The read-only decision of the cypher5 dialect against a live Neo4j 5.26 with APOC core: a query
is read-only exactly when Neo4j's EXPLAIN plans it as a read ("r"), except the procedures and
clauses that reach files or URLs, run Cypher given as a value or schedule work, which Neo4j plans
as reads and the warden never lets through."""

from __future__ import annotations

from typing import Any

import pytest

import _querywarden as qw
from support import corpora

# Every clause kind that writes, write and administration procedures, dynamic Cypher, writes in
# subqueries and in CALL { } IN TRANSACTIONS; and reads beside them.
WRITES_AND_READS = [
    "CREATE (n:A)",
    "MATCH (n) SET n.x = 1",
    "MATCH (n) SET n:B",
    "MATCH (n) REMOVE n.x",
    "MATCH (n) REMOVE n:B",
    "MATCH (n) DELETE n",
    "MATCH (n) DETACH DELETE n",
    "MERGE (n:A {x: 1}) RETURN n",
    "MATCH (n) MERGE (n)-[:R]->(m:B) ON CREATE SET m.y = 2",
    "UNWIND [1, 2] AS x FOREACH (y IN [x] | CREATE (:A {v: y}))",
    "MATCH (n) CALL (n) { SET n.x = 1 } RETURN count(*) AS c",
    "CALL () { CREATE (:A) } IN TRANSACTIONS",
    "MATCH (n) WHERE EXISTS { MATCH (n)-->(m) RETURN m } RETURN n",
    "MATCH (n) RETURN COUNT { MATCH (n)-->(m) RETURN m } AS c",
    "MATCH (n:A) RETURN n UNION MATCH (n:B) RETURN n",
    "MATCH (n:A) RETURN n UNION CREATE (n:B) RETURN n",
    "CALL db.labels() YIELD label RETURN label",
    "CALL db.createLabel('X')",
    "CALL dbms.components() YIELD name RETURN name",
    "CALL apoc.meta.schema() YIELD value RETURN value",
    "CALL apoc.create.node(['A'], {x: 1}) YIELD node RETURN node",
    "CALL apoc.refactor.rename.label('A', 'B')",
    "CALL apoc.schema.assert({}, {})",
    "MATCH (n) CALL apoc.nodes.delete(n, 10) YIELD value RETURN value",
    "CALL apoc.periodic.iterate('MATCH (n) RETURN n', 'DETACH DELETE n', {})",
    "CREATE INDEX idx FOR (n:A) ON (n.x)",
]

# Neo4j plans these as reads; the warden refuses them all the same.
NEVER_READ_ONLY = [
    "LOAD CSV FROM 'file:///data.csv' AS row RETURN row",
    "CALL apoc.cypher.run('MATCH (n) DETACH DELETE n', {}) YIELD value RETURN value",
    "CALL apoc.load.json('file:///data.json') YIELD value RETURN value",
    "CALL apoc.export.json.all('file:///out.json', {})",
    "CALL apoc.periodic.list() YIELD name RETURN name",
]

# One corpus text in this many is asked, so that the run stays short.
SAMPLE_EVERY = 40


def query_type(session: Any, query: str) -> str | None:
    """Neo4j's query type of `query` at EXPLAIN, or None when Neo4j refuses the text."""
    from neo4j.exceptions import Neo4jError

    try:
        return session.run("EXPLAIN " + query).consume().query_type
    except Neo4jError:
        return None


def sampled_corpus_texts() -> list[str]:
    if not corpora.corpora_dir().is_dir():
        pytest.skip("the shared corpora are not there")
    texts = []
    for queries in corpora.load_queries().values():
        texts.extend(queries[::SAMPLE_EVERY])
    return texts


@pytest.fixture(scope="module")
def session(neo4j_driver: Any) -> Any:
    with neo4j_driver.session(notifications_min_severity="OFF") as opened:
        yield opened


def test_read_only_is_what_neo4j_plans(session: Any) -> None:
    disagreements = []
    asked = 0
    for query in WRITES_AND_READS + sampled_corpus_texts():
        info = qw.parse_query(query, dialect="cypher5")
        planned = query_type(session, query)
        if planned is None or not info.is_valid:
            continue
        asked += 1
        if info.is_read_only != (planned == "r"):
            disagreements.append((query, planned, info.is_read_only))
    assert asked > 100
    assert disagreements == []


@pytest.mark.parametrize("query", NEVER_READ_ONLY)
def test_unchecked_work_is_never_read_only(session: Any, query: str) -> None:
    assert query_type(session, query) == "r"
    assert not qw.parse_query(query, dialect="cypher5").is_read_only
    reader = qw.QueryWarden(qw.Schema({}, {}), read_only=True, read_only_procedures=["apoc.*"],
                            dialect="cypher5")
    assert [d.code for d in reader.validate(query).diagnostics][:1] == ["E701"]
