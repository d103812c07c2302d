"""Procedure calls in the cypher5 dialect against Neo4j 5.26's and APOC core's catalogue: unknown
procedures (a warning with the closest name), argument counts and YIELD fields; the core dialect
does not check them."""

from __future__ import annotations

import pytest

import _querywarden as qw

W105 = "; if it is a user-defined procedure, ignore this warning"

CASES = [
    ("known, reads", "CALL db.labels() YIELD label RETURN label", []),
    ("APOC core", "CALL apoc.meta.schema({sample: 10}) YIELD value RETURN value", []),
    ("arguments from parameters", "CALL db.labels", []),
    ("renamed field", "CALL db.labels() YIELD label AS name RETURN name", []),
    ("backticked parts", "CALL `db`.`labels`() YIELD label RETURN label", []),
    ("optional argument left out", "CALL apoc.meta.schema() YIELD value RETURN value", []),
    ("misspelt", "CALL apoc.meta.shema() YIELD value RETURN value",
     [("W105", "Unknown procedure apoc.meta.shema() (did you mean apoc.meta.schema()?)" + W105)]),
    ("unknown, nothing close", "CALL my.own.procedure()",
     [("W105", "Unknown procedure my.own.procedure()" + W105)]),
    ("too many arguments", "CALL db.labels(1) YIELD label RETURN label",
     [("E605", "Procedure db.labels() expects 0 argument(s), got 1")]),
    ("too few arguments", "CALL apoc.create.node(['A']) YIELD node RETURN node",
     [("E605", "Procedure apoc.create.node() expects 2 argument(s), got 1")]),
    ("range of arguments", "CALL apoc.meta.schema({}, 1) YIELD value RETURN value",
     [("E605", "Procedure apoc.meta.schema() expects 0-1 argument(s), got 2")]),
    ("unknown field", "CALL db.labels() YIELD name RETURN name",
     [("E606", "Procedure db.labels() yields no field 'name'; it yields label")]),
    ("unknown renamed field", "CALL dbms.components() YIELD version AS v RETURN v",
     [("E606", "Procedure dbms.components() yields no field 'version'; it yields name, "
               "versions, edition")]),
    ("in a query", "MATCH (n) CALL db.labels() YIELD lbl RETURN n, lbl",
     [("E606", "Procedure db.labels() yields no field 'lbl'; it yields label")]),
]


@pytest.mark.parametrize("query, expected", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_procedure_calls(query: str, expected: list) -> None:
    warden = qw.QueryWarden(qw.Schema({}, {}), dialect="cypher5")
    found = [(d.code, d.message) for d in warden.validate(query).diagnostics
             if d.code in ("W105", "E605", "E606")]
    assert found == expected


def test_the_core_dialect_does_not_check_procedures() -> None:
    warden = qw.QueryWarden(qw.Schema({}, {}))
    assert warden.validate("CALL db.labels(1) YIELD name RETURN name").diagnostics == []


def test_the_finding_points_at_the_name_or_field() -> None:
    warden = qw.QueryWarden(qw.Schema({}, {}), dialect="cypher5")
    query = "CALL db.labels() YIELD name RETURN name"
    (diagnostic,) = warden.validate(query).diagnostics
    assert [query[start:end] for start, end in diagnostic.spans] == ["name"]
