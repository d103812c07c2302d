"""Schema.from_neo4j against a real Neo4j server: a graph with one type between several label
pairs and typed properties is loaded, its schema read back and used to validate queries.

The server and the driver come from the session fixtures of conftest.py (the test skips where
they are not available, e.g. without Java)."""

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
