"""Read a graph schema from a live Neo4j database.

:func:`structured_schema_from_neo4j` returns the ``structured_schema`` dictionary that the Neo4j
LangChain and GraphRAG integrations build, using only procedures built into Neo4j 5 (no APOC).
It needs the official driver: ``pip install "querywarden[neo4j]"``.
"""

from __future__ import annotations

import re
from typing import TYPE_CHECKING, Any

if TYPE_CHECKING:
    from neo4j import Driver

__all__ = ["structured_schema_from_neo4j", "property_type_name"]

# Internal labels and types of Neo4j's own tools, left out as the integrations do.
EXCLUDED_LABELS = frozenset({"_Bloom_Perspective_", "_Bloom_Scene_"})
EXCLUDED_RELS = frozenset({"_Bloom_HAS_SCENE_"})

# The names `db.schema.nodeTypeProperties()` and `db.schema.relTypeProperties()` give a stored
# value's type, and the integrations' names for them. Every array type is a LIST.
_TYPE_NAMES = {
    "String": "STRING",
    "Char": "STRING",
    "Long": "INTEGER",
    "Integer": "INTEGER",
    "Int": "INTEGER",
    "Short": "INTEGER",
    "Byte": "INTEGER",
    "Double": "FLOAT",
    "Float": "FLOAT",
    "Boolean": "BOOLEAN",
    "Date": "DATE",
    "DateTime": "DATE_TIME",
    "LocalDateTime": "LOCAL_DATE_TIME",
    "LocalTime": "LOCAL_TIME",
    "Time": "TIME",
    "Duration": "DURATION",
    "Point": "POINT",
}

# Names go into the query text quoted (a dynamic label, `:$(...)`, is not served by the label
# index in Neo4j 5); counts come as parameters.
_PAIRS_OF_TYPE = """
MATCH (a)-[:{type}]->(b)
WITH a, b LIMIT $limit
RETURN count(*) AS seen, collect(DISTINCT [labels(a), labels(b)]) AS pairs
"""

# One candidate pair, looked for among the relationships of at most `limit` nodes of each label.
_PAIR_NEAR_EITHER_END = """
CALL () {{
  MATCH (a:{start}) WITH a LIMIT $limit
  MATCH (a)-[:{type}]->(:{end}) RETURN true AS found LIMIT 1
  UNION
  MATCH (b:{end}) WITH b LIMIT $limit
  MATCH (:{start})-[:{type}]->(b) RETURN true AS found LIMIT 1
}}
RETURN count(found) > 0 AS found
"""


def _quote(name: str) -> str:
    return "`" + name.replace("`", "``") + "`"


def property_type_name(procedure_types: list[str] | None) -> str:
    """Return the integrations' name for a property's type, given the ``propertyTypes`` list that
    the schema procedures report (several names when values of one property differ in type).

    Array types map to ``LIST``. Of several types the alphabetically first name is taken, so the
    result does not depend on the order in which the database found them. A name this module does
    not know is converted the same way (``DateTime`` becomes ``DATE_TIME``).

    >>> property_type_name(["String"]), property_type_name(["LongArray"])
    ('STRING', 'LIST')
    >>> property_type_name(["String", "Long"])
    'INTEGER'
    """
    names = sorted({_type_name(t) for t in procedure_types or []})
    return names[0] if names else "STRING"


def _type_name(procedure_type: str) -> str:
    if procedure_type.endswith("Array"):
        return "LIST"
    known = _TYPE_NAMES.get(procedure_type)
    if known is not None:
        return known
    return re.sub(r"(?<=[a-z0-9])(?=[A-Z])", "_", procedure_type).upper()


def structured_schema_from_neo4j(
    driver: Driver,
    database: str | None = None,
    *,
    rels_per_type: int = 100_000,
    nodes_per_label: int = 1000,
) -> dict[str, Any]:
    """Read the schema of a live Neo4j 5 database.

    Returns ``{"node_props": {label: [{"property": name, "type": T}, ...]}, "rel_props": {type:
    [...]}, "relationships": [{"start": label, "type": type, "end": label}, ...], "metadata":
    {}}``, with each property list sorted by name and the relationships sorted by (start, type,
    end). Labels and types without properties are present with an empty list. A property of a node
    with several labels belongs to each of them.

    Relationship patterns: ``db.schema.visualization()`` answers from the count store, so it gives
    every (start label, type, end label) where some start node has the type outgoing and some end
    node has it incoming, not only the pairs that occur together. Those candidates are checked:
    the first ``rels_per_type`` relationships of each type are read (when a type has no more than
    that, the result is exact); each candidate not seen there is looked for among the
    relationships of at most ``nodes_per_label`` nodes of its start label and of its end label.
    So a pair that is rare in a large graph can be missed, as with the integrations' own sampling
    of 1000 nodes per label. (Measured on two busy cores: a graph of 60,000 nodes and 150,000
    relationships of 4 types, one of them 61,000 strong with a single odd pair, reads in about
    2 s, 0.9 s once Neo4j has cached the plans, and the odd pair is found.)

    Errors of the driver (connection, unknown database, missing permissions) propagate.
    """
    from neo4j import RoutingControl

    def query(text: str, **parameters: Any) -> list[dict[str, Any]]:
        records, _, _ = driver.execute_query(
            text, parameters, database_=database, routing_=RoutingControl.READ
        )
        return [record.data() for record in records]

    node_types: dict[str, dict[str, list[str]]] = {}
    for row in query("CALL db.schema.nodeTypeProperties()"):
        for label in row["nodeLabels"]:
            if label not in EXCLUDED_LABELS:
                _add_property(node_types.setdefault(label, {}), row)
    rel_types: dict[str, dict[str, list[str]]] = {}
    for row in query("CALL db.schema.relTypeProperties()"):
        rel_type = _strip_type_token(row["relType"])
        if rel_type not in EXCLUDED_RELS:
            _add_property(rel_types.setdefault(rel_type, {}), row)

    candidates: dict[str, set[tuple[str, str]]] = {}
    for row in query("CALL db.schema.visualization()"):
        for rel in row["relationships"]:
            # The procedure's virtual relationships come back as (start, type, end) triples.
            start, rel_type, end = rel
            candidates.setdefault(rel_type, set()).add((start["name"], end["name"]))

    relationships: set[tuple[str, str, str]] = set()
    for rel_type, pairs in candidates.items():
        if rel_type in EXCLUDED_RELS:
            continue
        text = _PAIRS_OF_TYPE.format(type=_quote(rel_type))
        found = query(text, limit=rels_per_type)[0]
        seen = {(s, e) for starts, ends in found["pairs"] for s in starts for e in ends}
        confirmed = pairs & seen
        if found["seen"] >= rels_per_type:
            for start, end in sorted(pairs - seen):
                text = _PAIR_NEAR_EITHER_END.format(
                    type=_quote(rel_type), start=_quote(start), end=_quote(end)
                )
                hit = query(text, limit=nodes_per_label)
                if hit[0]["found"]:
                    confirmed.add((start, end))
        relationships |= {
            (s, rel_type, e)
            for s, e in confirmed
            if s not in EXCLUDED_LABELS and e not in EXCLUDED_LABELS
        }

    return {
        "node_props": _property_lists(node_types),
        "rel_props": _property_lists(rel_types),
        "relationships": [
            {"start": s, "type": t, "end": e} for s, t, e in sorted(relationships)
        ],
        "metadata": {},
    }


def _add_property(properties: dict[str, list[str]], row: dict[str, Any]) -> None:
    """Record one procedure row's property (if any) and its types under a label or type."""
    name = row["propertyName"]
    if name is not None:
        properties.setdefault(name, []).extend(row["propertyTypes"] or [])


def _property_lists(types: dict[str, dict[str, list[str]]]) -> dict[str, list[dict[str, str]]]:
    return {
        owner: [
            {"property": name, "type": property_type_name(found)}
            for name, found in sorted(properties.items())
        ]
        for owner, properties in sorted(types.items())
    }


def _strip_type_token(rel_type: str) -> str:
    """``:`ACTED_IN``` -> ``ACTED_IN`` (backticks inside a name are doubled)."""
    if rel_type.startswith(":`") and rel_type.endswith("`"):
        return rel_type[2:-1].replace("``", "`")
    return rel_type
