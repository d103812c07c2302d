"""Read a graph schema from a live Neo4j database.

:func:`structured_schema_from_neo4j` returns the ``structured_schema`` dictionary that the Neo4j
LangChain and GraphRAG integrations build, using only procedures built into Neo4j 5 (no APOC),
through a driver or a session, synchronous or asynchronous. ``Schema.from_neo4j`` builds a schema
from it. It needs the official driver: ``pip install "querywarden[neo4j]"``.
"""

from __future__ import annotations

import importlib
import re
from typing import (TYPE_CHECKING, Any, Callable, Coroutine, Dict, Generator, List, Tuple,
                    overload)

if TYPE_CHECKING:
    from neo4j import AsyncDriver, AsyncSession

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


# A query of the plan below: its text and parameters; the rows come back as dicts.
_Query = Tuple[str, Dict[str, Any]]
_Rows = List[Dict[str, Any]]
# The read, written once for both kinds of driver: a generator that yields each query it needs
# and is sent back its rows, and returns the structured schema.
_Plan = Generator[_Query, _Rows, Dict[str, Any]]


@overload
def structured_schema_from_neo4j(
    driver: AsyncDriver | AsyncSession,
    database: str | None = None,
    *,
    rels_per_type: int = 100_000,
    nodes_per_label: int = 1000,
) -> Coroutine[Any, Any, dict[str, Any]]: ...


@overload
def structured_schema_from_neo4j(
    driver: Any,
    database: str | None = None,
    *,
    rels_per_type: int = 100_000,
    nodes_per_label: int = 1000,
) -> dict[str, Any]: ...


def structured_schema_from_neo4j(
    driver: Any,
    database: str | None = None,
    *,
    rels_per_type: int = 100_000,
    nodes_per_label: int = 1000,
) -> dict[str, Any] | Coroutine[Any, Any, dict[str, Any]]:
    """Read the schema of a live Neo4j 5 database.

    Returns ``{"node_props": {label: [{"property": name, "type": T}, ...]}, "rel_props": {type:
    [...]}, "relationships": [{"start": label, "type": type, "end": label}, ...], "metadata":
    {}}``, with each property list sorted by name and the relationships sorted by (start, type,
    end). Labels and types without properties are present with an empty list. A property of a node
    with several labels belongs to each of them. This is the ``structured_schema`` of LangChain's
    ``Neo4jGraph``, read with procedures built into Neo4j (no APOC).

    `driver` is where to read: a ``neo4j.Driver`` or ``neo4j.Session``, a ``neo4j.AsyncDriver`` or
    ``neo4j.AsyncSession`` (then the call returns a coroutine: ``await
    structured_schema_from_neo4j(async_driver)``), or an object holding a driver in ``_driver`` or
    ``driver`` (LangChain's ``Neo4jGraph``, LlamaIndex's ``Neo4jPropertyGraphStore``), whose
    ``_database`` or ``database`` is read when `database` is None. `database` names the database
    (None: the server's default); a session reads the database it was opened for, so giving a
    session and a `database` raises ValueError. The queries run in one read transaction. A session
    of this function's own (opened on a driver) asks the server for no notifications, so that
    the driver logs none for these queries; a session that is given keeps its settings.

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

    Raises TypeError for a `driver` of another kind. Errors of the driver (connection, unknown
    database, missing permissions) propagate.
    """
    neo4j = _neo4j()
    driver, database = _unwrap(driver, database, neo4j)

    def plan() -> _Plan:
        return _read_schema(rels_per_type, nodes_per_label)

    if isinstance(driver, (neo4j.AsyncDriver, neo4j.AsyncSession)):
        return _read_async(driver, database, plan, neo4j)
    return _read_sync(driver, database, plan, neo4j)


def _neo4j() -> Any:
    """The neo4j package, or ImportError saying how to install it."""
    try:
        return importlib.import_module("neo4j")
    except ImportError as e:
        raise ImportError('reading a schema from Neo4j needs the neo4j driver: pip install '
                          '"querywarden[neo4j]"') from e


_KINDS = ("Driver", "Session", "AsyncDriver", "AsyncSession")


def _unwrap(source: Any, database: str | None, neo4j: Any) -> tuple[Any, str | None]:
    """The driver or session `source` is or holds, and the database to read."""
    kinds = tuple(getattr(neo4j, name) for name in _KINDS)
    if not isinstance(source, kinds):
        held = next((getattr(source, a) for a in ("_driver", "driver")
                     if isinstance(getattr(source, a, None), kinds)), None)
        if held is None:
            raise TypeError("expected a neo4j Driver, Session, AsyncDriver or AsyncSession, or an "
                            "object holding a driver in _driver or driver (such as LangChain's "
                            f"Neo4jGraph), not {type(source).__name__}")
        if database is None:
            database = next((value for value in (getattr(source, a, None)
                                                 for a in ("_database", "database"))
                             if isinstance(value, str)), None)
        source = held
    if database is not None and isinstance(source, (neo4j.Session, neo4j.AsyncSession)):
        raise ValueError("a session reads the database it was opened for: give database= to "
                         "driver.session(), or pass the driver")
    return source, database


def _session_config(database: str | None, neo4j: Any) -> dict[str, Any]:
    """The configuration of a session opened here: reading, with no notifications."""
    return {"database": database, "default_access_mode": neo4j.READ_ACCESS,
            "notifications_min_severity": "OFF"}


def _drive(plan: _Plan, run: Callable[[str, Dict[str, Any]], _Rows]) -> dict[str, Any]:
    """Carry out `plan`, running each of its queries with `run`."""
    try:
        query = next(plan)
        while True:
            query = plan.send(run(*query))
    except StopIteration as done:
        return done.value  # type: ignore[no-any-return]


def _read_sync(driver: Any, database: str | None, plan: Callable[[], _Plan],
               neo4j: Any) -> dict[str, Any]:
    def work(tx: Any) -> dict[str, Any]:
        return _drive(plan(), lambda text, parameters: tx.run(text, parameters).data())

    if isinstance(driver, neo4j.Session):
        return driver.execute_read(work)  # type: ignore[no-any-return]
    with driver.session(**_session_config(database, neo4j)) as session:
        return session.execute_read(work)  # type: ignore[no-any-return]


async def _read_async(driver: Any, database: str | None, plan: Callable[[], _Plan],
                      neo4j: Any) -> dict[str, Any]:
    async def work(tx: Any) -> dict[str, Any]:
        steps = plan()
        try:
            query = next(steps)
            while True:
                result = await tx.run(*query)
                query = steps.send(await result.data())
        except StopIteration as done:
            return done.value  # type: ignore[no-any-return]

    if isinstance(driver, neo4j.AsyncSession):
        return await driver.execute_read(work)  # type: ignore[no-any-return]
    async with driver.session(**_session_config(database, neo4j)) as session:
        return await session.execute_read(work)  # type: ignore[no-any-return]


def _read_schema(rels_per_type: int, nodes_per_label: int) -> _Plan:
    """The read: yields each query (text, parameters) and is sent its rows; returns the
    structured schema."""
    node_types: dict[str, dict[str, list[str]]] = {}
    for row in (yield ("CALL db.schema.nodeTypeProperties()", {})):
        for label in row["nodeLabels"]:
            if label not in EXCLUDED_LABELS:
                _add_property(node_types.setdefault(label, {}), row)
    rel_types: dict[str, dict[str, list[str]]] = {}
    for row in (yield ("CALL db.schema.relTypeProperties()", {})):
        rel_type = _strip_type_token(row["relType"])
        if rel_type not in EXCLUDED_RELS:
            _add_property(rel_types.setdefault(rel_type, {}), row)

    candidates: dict[str, set[tuple[str, str]]] = {}
    for row in (yield ("CALL db.schema.visualization()", {})):
        for rel in row["relationships"]:
            # The procedure's virtual relationships come back as (start, type, end) triples.
            start, rel_type, end = rel
            candidates.setdefault(rel_type, set()).add((start["name"], end["name"]))

    relationships: set[tuple[str, str, str]] = set()
    for rel_type, pairs in candidates.items():
        if rel_type in EXCLUDED_RELS:
            continue
        text = _PAIRS_OF_TYPE.format(type=_quote(rel_type))
        found = (yield (text, {"limit": rels_per_type}))[0]
        seen = {(s, e) for starts, ends in found["pairs"] for s in starts for e in ends}
        confirmed = pairs & seen
        if found["seen"] >= rels_per_type:
            for start, end in sorted(pairs - seen):
                text = _PAIR_NEAR_EITHER_END.format(
                    type=_quote(rel_type), start=_quote(start), end=_quote(end)
                )
                hit = yield (text, {"limit": nodes_per_label})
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
