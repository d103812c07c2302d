"""Schema.from_neo4j against a real Neo4j server: a graph with one type between several label
pairs and typed properties is loaded, its schema read back through each kind of source (driver,
session, their asynchronous forms, an object holding a driver) and used to validate queries.

The server and the driver come from the session fixtures of conftest.py (the test skips where
they are not available, e.g. without Java)."""

import asyncio
import logging

import pytest

from querywarden import QueryWarden, Schema

GRAPH = """
CREATE (ann:Person {name: 'Ann', born: 1970})
CREATE (cy:Actor {name: 'Cy'})
CREATE (d:Director {name: 'Di', since: date('2001-02-03')})
CREATE (m:Movie {title: 'Heat', released: 1995})
CREATE (ann)-[:ACTED_IN {roles: ['Eve']}]->(m)
CREATE (cy)-[:ACTED_IN]->(m)
CREATE (d)-[:DIRECTED]->(m)
CREATE (ann)-[:KNOWS]->(cy)
"""


@pytest.fixture
def graph(request):
    try:
        driver = request.getfixturevalue("neo4j_graph")
    except pytest.FixtureLookupError:
        pytest.skip("no Neo4j server fixture in this checkout")
    driver.execute_query(GRAPH)
    return driver


def test_from_neo4j_reads_pairs_and_types(graph):
    schema = Schema.from_neo4j(graph, database="neo4j")
    assert schema.node_labels() == ["Actor", "Director", "Movie", "Person"]
    assert schema.rel_types() == ["ACTED_IN", "DIRECTED", "KNOWS"]
    assert sorted(schema.rel_endpoint_pairs("ACTED_IN")) == [("Actor", "Movie"),
                                                            ("Person", "Movie")]
    assert schema.rel_endpoint_pairs("KNOWS") == [("Person", "Actor")]
    assert [schema.property_type("Person", "born"), schema.property_type("Movie", "title"),
            schema.property_type("Director", "since"), schema.property_type("ACTED_IN", "roles")
            ] == ["INTEGER", "STRING", "DATE", "LIST"]
    assert Schema.from_neo4j(graph).rel_types() == schema.rel_types()  # the default database

    warden = QueryWarden(schema)
    findings = {q: [d.code for d in warden.validate(q).diagnostics] for q in [
        "MATCH (a:Actor)-[:ACTED_IN]->(m:Movie) RETURN a.name",
        "MATCH (m:Movie)<-[:ACTED_IN]-(p:Person) RETURN p.name",
        "MATCH (m:Movie)-[:ACTED_IN]->(p:Person) RETURN p.name",
        "MATCH (m:Movie) WHERE m.released = '1995' RETURN m.title",
    ]}
    assert list(findings.values()) == [[], [], ["E402"], ["W301"]]


class Holder:
    """Holds a driver as LangChain's Neo4jGraph and LlamaIndex's graph stores do."""

    def __init__(self, driver, database=None):
        self._driver = driver
        self._database = database


def _read_session(driver):
    with driver.session(database="neo4j") as session:
        return Schema.from_neo4j(session)


def _read_async(uri, database=None, session=False):
    """Schema.from_neo4j through an AsyncDriver, or an AsyncSession opened on one."""
    import neo4j

    async def read():
        async with neo4j.AsyncGraphDatabase.driver(uri, auth=None) as driver:
            if not session:
                return await Schema.from_neo4j(driver, database)
            async with driver.session(database="neo4j") as opened:
                return await Schema.from_neo4j(opened)

    return asyncio.run(read())


@pytest.mark.parametrize("read", [
    lambda driver, uri: Schema.from_neo4j(driver),
    lambda driver, uri: _read_session(driver),
    lambda driver, uri: Schema.from_neo4j(Holder(driver)),
    lambda driver, uri: Schema.from_neo4j(Holder(driver, "nope"), database="neo4j"),
    lambda driver, uri: _read_async(uri),
    lambda driver, uri: _read_async(uri, "neo4j"),
    lambda driver, uri: _read_async(uri, session=True),
], ids=["driver", "session", "holder", "holder-database-given", "async-driver",
        "async-driver-database", "async-session"])
def test_every_kind_of_source_reads_the_same(graph, neo4j_server, read):
    schema = read(graph, neo4j_server)
    assert type(schema) is Schema
    assert schema.to_json() == Schema.from_neo4j(graph, "neo4j").to_json()


def test_the_database_is_passed_on(graph):
    import neo4j

    for source, database in [(graph, "nope"), (Holder(graph, "nope"), None)]:
        with pytest.raises(neo4j.exceptions.ClientError, match="nope"):
            Schema.from_neo4j(source, database)
    with graph.session() as session, pytest.raises(ValueError, match="opened for"):
        Schema.from_neo4j(session, database="neo4j")


def test_its_own_sessions_ask_for_no_notifications(graph, caplog):
    # The schema procedures come with warnings that the driver would log for each call.
    caplog.set_level(logging.DEBUG, logger="neo4j.notifications")
    Schema.from_neo4j(graph)
    Schema.from_neo4j(Holder(graph))
    assert caplog.records == []
    with graph.session() as session:  # a session that is given keeps its own settings
        Schema.from_neo4j(session)
    assert caplog.records


def test_langchain_graph(graph, neo4j_server):
    langchain_neo4j = pytest.importorskip("langchain_neo4j")
    # The server asks for no password; the graph's constructor wants one all the same.
    store = langchain_neo4j.Neo4jGraph(url=neo4j_server, username="neo4j", password="unused",
                                       refresh_schema=False)
    try:
        assert Schema.from_neo4j(store).to_json() == Schema.from_neo4j(graph).to_json()
    finally:
        store.close()
