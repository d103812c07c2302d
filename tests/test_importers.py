"""Reading a live Neo4j database's schema into the integrations' structured-schema dictionary."""

import pytest

from querywarden.importers import property_type_name, structured_schema_from_neo4j

# One relationship type between several label pairs, a node with two labels, properties of every
# stored type, a property whose values differ in type, and a label and a type with no properties.
MOVIES = """
CREATE (ann:Person {name: 'Ann', born: 1970, height: 1.7, alive: true, nicknames: ['A'],
                    scores: [1, 2], birthday: date('1970-01-01'), seen: datetime(),
                    woke: localdatetime(), lunch: localtime(), alarm: time(),
                    tenure: duration('P1Y'), home: point({x: 1.0, y: 2.0})})
CREATE (bob:Actor:Person {name: 'Bob'})
CREATE (cy:Actor {name: 'Cy', rank: 1})
CREATE (:Actor {rank: 'first'})
CREATE (m:Movie {title: 'Heat', released: 1995})
CREATE (:Genre)
CREATE (ann)-[:ACTED_IN {roles: ['Eve'], since: 1999}]->(m)
CREATE (cy)-[:ACTED_IN]->(m)
CREATE (bob)-[:ACTED_IN]->(m)
CREATE (ann)-[:KNOWS]->(cy)
"""

MOVIES_SCHEMA = {
    "node_props": {
        "Actor": [
            {"property": "name", "type": "STRING"},
            {"property": "rank", "type": "INTEGER"},
        ],
        "Genre": [],
        "Movie": [
            {"property": "released", "type": "INTEGER"},
            {"property": "title", "type": "STRING"},
        ],
        "Person": [
            {"property": "alarm", "type": "TIME"},
            {"property": "alive", "type": "BOOLEAN"},
            {"property": "birthday", "type": "DATE"},
            {"property": "born", "type": "INTEGER"},
            {"property": "height", "type": "FLOAT"},
            {"property": "home", "type": "POINT"},
            {"property": "lunch", "type": "LOCAL_TIME"},
            {"property": "name", "type": "STRING"},
            {"property": "nicknames", "type": "LIST"},
            {"property": "scores", "type": "LIST"},
            {"property": "seen", "type": "DATE_TIME"},
            {"property": "tenure", "type": "DURATION"},
            {"property": "woke", "type": "LOCAL_DATE_TIME"},
        ],
    },
    "rel_props": {
        "ACTED_IN": [
            {"property": "roles", "type": "LIST"},
            {"property": "since", "type": "INTEGER"},
        ],
        "KNOWS": [],
    },
    # Not Person-KNOWS->Person nor Actor-KNOWS->Actor, which the count store alone would allow.
    "relationships": [
        {"start": "Actor", "type": "ACTED_IN", "end": "Movie"},
        {"start": "Person", "type": "ACTED_IN", "end": "Movie"},
        {"start": "Person", "type": "KNOWS", "end": "Actor"},
    ],
    "metadata": {},
}


@pytest.mark.parametrize("rels_per_type", [1000, 1], ids=["read-whole", "checked-per-pair"])
def test_reads_the_live_schema(neo4j_graph, rels_per_type):
    neo4j_graph.execute_query(MOVIES)
    schema = structured_schema_from_neo4j(neo4j_graph, rels_per_type=rels_per_type)
    assert schema == MOVIES_SCHEMA


def test_empty_database(neo4j_graph):
    assert structured_schema_from_neo4j(neo4j_graph) == {
        "node_props": {}, "rel_props": {}, "relationships": [], "metadata": {}}


def test_only_pairs_that_occur(neo4j_graph):
    # Each type's start labels and end labels cross into pairs that no relationship has.
    neo4j_graph.execute_query("CREATE (:X)-[:R]->(:Y), (:Z)-[:R]->(:W), (:`odd ``name`)-[:R]->(:W)")
    schema = structured_schema_from_neo4j(neo4j_graph, rels_per_type=1, nodes_per_label=1)
    assert schema["relationships"] == [
        {"start": "X", "type": "R", "end": "Y"},
        {"start": "Z", "type": "R", "end": "W"},
        {"start": "odd `name", "type": "R", "end": "W"},
    ]


def test_a_pair_beyond_the_scan_is_still_found(neo4j_graph):
    # 50 Person->Movie relationships come first in the type's scan; the one Robot->Movie is
    # found through the per-pair look-up.
    neo4j_graph.execute_query(
        "UNWIND range(1, 50) AS i CREATE (:Person)-[:ACTED_IN]->(:Movie)")
    neo4j_graph.execute_query("CREATE (:Robot)-[:ACTED_IN]->(:Movie)")
    schema = structured_schema_from_neo4j(neo4j_graph, rels_per_type=10)
    assert schema["relationships"] == [
        {"start": "Person", "type": "ACTED_IN", "end": "Movie"},
        {"start": "Robot", "type": "ACTED_IN", "end": "Movie"},
    ]


@pytest.mark.parametrize(
    ("types", "expected"),
    [
        (["String"], "STRING"),
        (["Long"], "INTEGER"),
        (["Double"], "FLOAT"),
        (["DateTime"], "DATE_TIME"),
        (["LocalDateTime"], "LOCAL_DATE_TIME"),
        (["StringArray"], "LIST"),
        (["DurationArray"], "LIST"),
        (["Long", "String"], "INTEGER"),
        (["String", "Long"], "INTEGER"),
        (["ZonedThing"], "ZONED_THING"),
        ([], "STRING"),
        (None, "STRING"),
    ],
    ids=lambda v: repr(v),
)
def test_property_type_names(types, expected):
    assert property_type_name(types) == expected


class Holder:
    def __init__(self, driver):
        self._driver = driver


@pytest.mark.parametrize("source, named", [
    (5, "int"), ("bolt://localhost:7687", "str"), (Holder(None), "Holder"),
    (Holder("bolt://localhost:7687"), "Holder"),
], ids=["int", "uri", "holds-nothing", "holds-a-uri"])
def test_a_source_that_is_no_driver_is_refused(source, named):
    pytest.importorskip("neo4j")
    with pytest.raises(TypeError) as info:
        structured_schema_from_neo4j(source)
    assert str(info.value) == (
        "expected a neo4j Driver, Session, AsyncDriver or AsyncSession, or an object holding a "
        f"driver in _driver or driver (such as LangChain's Neo4jGraph), not {named}")
