"""Relationship directions in the Cypher 5 dialect: every relationship pattern is checked against
the endpoint pairs of the types it allows, wherever a pattern stands, with the labels its ends
are known by; one that fits only the other way round carries a suggestion to reverse its arrow,
and the corrected query reverses exactly that arrow.

Each case is a query, its (code, message) pairs, and the corrected query (None for none).
"""

import json

import pytest

import _querywarden as qw
import querywarden

from support.corpora import corpora_dir

TRIPLES = [
    ("Person", "KNOWS", "Person"),
    ("Person", "WORKS_AT", "Organization"),
    ("Person", "ACTED_IN", "Movie"),
    ("Actor", "ACTED_IN", "Movie"),
    ("Movie", "IN_GENRE", "Genre"),
]
WARDEN = qw.QueryWarden(qw.Schema.from_triples(TRIPLES), dialect="cypher5")
CORE = qw.QueryWarden(qw.Schema.from_triples(TRIPLES))


def e401(rel_type, role, expected, labels):
    return ("E401", f"Relationship :{rel_type} expects {role} label :{expected}, but node has "
                    f"label(s): {labels}")


def e402(rel_type, allowed, has):
    return ("E402", f"Relationship :{rel_type} connects {allowed}, but the pattern has {has}")


def e403(source, target, tail="", excluded=""):
    return ("E403", f"No relationship type{excluded} connects {source} to {target}{tail}")


# WORKS_AT drawn from the organisation to the person, as most cases below write it.
WORKS_AT_BACK = [e401("WORKS_AT", "source", "Person", ":Organization"),
                 e401("WORKS_AT", "target", "Organization", ":Person")]
ORG_TO_PERSON = e403("(:Organization)", "(:Person)", "; :WORKS_AT connects them the other way")
ACTED_IN_PAIRS = "(:Person)->(:Movie) or (:Actor)->(:Movie)"

PLACE_CASES = [
    ("match typed",
     "MATCH (p:Person)<-[:WORKS_AT]-(o:Organization) RETURN o", WORKS_AT_BACK,
     "MATCH (p:Person)-[:WORKS_AT]->(o:Organization) RETURN o"),
    ("E403",
     "MATCH (p:Person)<--(o:Organization) RETURN o", [ORG_TO_PERSON],
     "MATCH (p:Person)-->(o:Organization) RETURN o"),
    ("match named untyped with properties",
     "MATCH (p:Person)<-[r {since: 1}]-(o:Organization) RETURN r", [ORG_TO_PERSON],
     "MATCH (p:Person)-[r {since: 1}]->(o:Organization) RETURN r"),
    ("match outgoing",
     "MATCH (o:Organization)-[:WORKS_AT]->(p:Person) RETURN o", WORKS_AT_BACK,
     "MATCH (o:Organization)<-[:WORKS_AT]-(p:Person) RETURN o"),
    ("optional match",
     "MATCH (p:Person) OPTIONAL MATCH (p)<-[:WORKS_AT]-(o:Organization) RETURN o", WORKS_AT_BACK,
     "MATCH (p:Person) OPTIONAL MATCH (p)-[:WORKS_AT]->(o:Organization) RETURN o"),
    ("merge",
     "MATCH (p:Person) MERGE (p)<-[:WORKS_AT]-(o:Organization) RETURN o", WORKS_AT_BACK,
     "MATCH (p:Person) MERGE (p)-[:WORKS_AT]->(o:Organization) RETURN o"),
    ("create",
     "CREATE (p:Person)<-[:WORKS_AT]-(o:Organization)", WORKS_AT_BACK,
     "CREATE (p:Person)-[:WORKS_AT]->(o:Organization)"),
    ("exists subquery",
     "MATCH (p:Person) WHERE EXISTS { (p)<-[:WORKS_AT]-(:Organization) } RETURN p", WORKS_AT_BACK,
     "MATCH (p:Person) WHERE EXISTS { (p)-[:WORKS_AT]->(:Organization) } RETURN p"),
    ("exists subquery with match",
     "MATCH (p:Person) WHERE EXISTS { MATCH (p)<--(:Organization) } RETURN p", [ORG_TO_PERSON],
     "MATCH (p:Person) WHERE EXISTS { MATCH (p)-->(:Organization) } RETURN p"),
    ("count subquery",
     "MATCH (p:Person) RETURN COUNT { (p)<--(:Organization) } AS n", [ORG_TO_PERSON],
     "MATCH (p:Person) RETURN COUNT { (p)-->(:Organization) } AS n"),
    ("pattern predicate",
     "MATCH (p:Person) WHERE (p)<--(:Organization) RETURN p", [ORG_TO_PERSON],
     "MATCH (p:Person) WHERE (p)-->(:Organization) RETURN p"),
    ("pattern comprehension",
     "MATCH (p:Person) RETURN [(p)<--(o:Organization) | o] AS orgs", [ORG_TO_PERSON],
     "MATCH (p:Person) RETURN [(p)-->(o:Organization) | o] AS orgs"),
    ("call subquery importing with WITH",
     "MATCH (p:Person) CALL { WITH p MATCH (p)<--(o:Organization) RETURN o } RETURN o",
     [ORG_TO_PERSON],
     "MATCH (p:Person) CALL { WITH p MATCH (p)-->(o:Organization) RETURN o } RETURN o"),
    ("call subquery with an import scope",
     "MATCH (p:Person) CALL (p) { MATCH (p)<--(o:Organization) RETURN o } RETURN o",
     [ORG_TO_PERSON],
     "MATCH (p:Person) CALL (p) { MATCH (p)-->(o:Organization) RETURN o } RETURN o"),
    ("call subquery export",
     "CALL { MATCH (o:Organization) RETURN o } MATCH (o)-->(p:Person) RETURN p",
     [e403("(:Organization)", "(:Person)", "; :WORKS_AT connects them the other way")],
     "CALL { MATCH (o:Organization) RETURN o } MATCH (o)<--(p:Person) RETURN p"),
    ("quantified path",
     "MATCH ((a:Person)<-[:ACTED_IN]-(b:Movie)){1,2} RETURN 1",
     [e402("ACTED_IN", ACTED_IN_PAIRS, "(:Movie)->(:Person)")],
     "MATCH ((a:Person)-[:ACTED_IN]->(b:Movie)){1,2} RETURN 1"),
    ("parenthesized path",
     "MATCH p = ((a:Person)<-[]-(b:Movie)) RETURN p",
     [e403("(:Movie)", "(:Person)", "; :ACTED_IN connects them the other way")],
     "MATCH p = ((a:Person)-[]->(b:Movie)) RETURN p"),
    ("shortest path",
     "MATCH s = shortestPath((p:Person)<-[:WORKS_AT]-(o:Organization)) RETURN s", WORKS_AT_BACK,
     "MATCH s = shortestPath((p:Person)-[:WORKS_AT]->(o:Organization)) RETURN s"),
    ("two arrows in one path",
     "MATCH (p:Person)<--(m:Movie)<--(g:Genre) RETURN p",
     [e403("(:Movie)", "(:Person)", "; :ACTED_IN connects them the other way"),
      e403("(:Genre)", "(:Movie)", "; :IN_GENRE connects them the other way")],
     "MATCH (p:Person)-->(m:Movie)-->(g:Genre) RETURN p"),
]

KNOWN_LABEL_CASES = [
    ("bound in an earlier MATCH",
     "MATCH (p:Person) MATCH (p)<-[:WORKS_AT]-() RETURN p",
     [e401("WORKS_AT", "target", "Organization", ":Person")],
     "MATCH (p:Person) MATCH (p)-[:WORKS_AT]->() RETURN p"),
    ("bound later in the same pattern",
     "MATCH (m:Movie)-[:ACTED_IN]->(p:Person)-[:KNOWS]->(m) RETURN p",
     [e402("ACTED_IN", ACTED_IN_PAIRS, "(:Movie)->(:Person)"),
      e401("KNOWS", "target", "Person", ":Movie")],
     None),
    ("kept through WITH",
     "MATCH (p:Person) WITH p LIMIT 3 MATCH (p)<-[:WORKS_AT]-(o) RETURN o",
     [e401("WORKS_AT", "target", "Organization", ":Person")],
     "MATCH (p:Person) WITH p LIMIT 3 MATCH (p)-[:WORKS_AT]->(o) RETURN o"),
    ("renamed by WITH",
     "MATCH (p:Person) WITH p AS q MATCH (q)<-[:WORKS_AT]-(o) RETURN o",
     [e401("WORKS_AT", "target", "Organization", ":Person")],
     "MATCH (p:Person) WITH p AS q MATCH (q)-[:WORKS_AT]->(o) RETURN o"),
    ("WHERE label of the same MATCH",
     "MATCH (p)<-[:WORKS_AT]-(o) WHERE p:Person AND o.name = 'x' RETURN o",
     [e401("WORKS_AT", "target", "Organization", ":Person")],
     "MATCH (p)-[:WORKS_AT]->(o) WHERE p:Person AND o.name = 'x' RETURN o"),
    ("WHERE label of an earlier MATCH",
     "MATCH (g) WHERE g:Genre MATCH (g)-->(m:Movie) RETURN m",
     [e403("(:Genre)", "(:Movie)", "; :IN_GENRE connects them the other way")],
     "MATCH (g) WHERE g:Genre MATCH (g)<--(m:Movie) RETURN m"),
    ("WHERE label quoted",
     "MATCH (p)<-[:WORKS_AT]-(o) WHERE p:`Person` RETURN o",
     [e401("WORKS_AT", "target", "Organization", ":Person")],
     "MATCH (p)-[:WORKS_AT]->(o) WHERE p:`Person` RETURN o"),
    ("WHERE label of a WITH",
     "MATCH (p) WITH p WHERE p:Person MATCH (p)<-[:WORKS_AT]-(o) RETURN o",
     [e401("WORKS_AT", "target", "Organization", ":Person")],
     "MATCH (p) WITH p WHERE p:Person MATCH (p)-[:WORKS_AT]->(o) RETURN o"),
    ("WHERE label under OR", "MATCH (p)<-[:WORKS_AT]-(o) WHERE p:Person OR p:Movie RETURN o",
     [], None),
    ("WHERE label alternative", "MATCH (p)<-[:WORKS_AT]-(o) WHERE p:Person|Movie RETURN o",
     [], None),
    ("WHERE label negated", "MATCH (p)<-[:WORKS_AT]-(o) WHERE p:!Organization RETURN o", [], None),
    ("WHERE label of OPTIONAL MATCH",
     "MATCH (p) OPTIONAL MATCH (p)<-[:WORKS_AT]-(o) WHERE p:Person RETURN o", [], None),
    ("label written by a later OPTIONAL MATCH",
     "MATCH (o)-[:WORKS_AT]->(p) OPTIONAL MATCH (p:Person) RETURN o", [], None),
    ("bound first by an OPTIONAL MATCH",
     "OPTIONAL MATCH (p:Person) MATCH (p)<-[:WORKS_AT]-(o) RETURN o",
     [e401("WORKS_AT", "target", "Organization", ":Person")],
     "OPTIONAL MATCH (p:Person) MATCH (p)-[:WORKS_AT]->(o) RETURN o"),
    ("label written by a later MATCH",
     "MATCH (o)-[:WORKS_AT]->(p) MATCH (p:Person) RETURN o",
     [e401("WORKS_AT", "target", "Organization", ":Person")],
     "MATCH (o)<-[:WORKS_AT]-(p) MATCH (p:Person) RETURN o"),
    ("other UNION branch",
     "MATCH (p:Person) RETURN p UNION MATCH (p)<-[:WORKS_AT]-(o) RETURN p", [], None),
    ("exported from a UNION subquery",
     "CALL { MATCH (o:Organization) RETURN o UNION MATCH (o:Person) RETURN o } "
     "MATCH (o)-[:WORKS_AT]->(x) RETURN x", [], None),
]

TYPE_CASES = [
    ("an alternative fits", "MATCH (a:Person)<-[:WORKS_AT|KNOWS]-(b:Person) RETURN a", [], None),
    ("no alternative fits, one reversed",
     "MATCH (p:Person)<-[:WORKS_AT|ACTED_IN]-(m:Movie) RETURN p",
     [e401("WORKS_AT", "source", "Person", ":Movie"),
      e401("WORKS_AT", "target", "Organization", ":Person"),
      e402("ACTED_IN", ACTED_IN_PAIRS, "(:Movie)->(:Person)")],
     "MATCH (p:Person)-[:WORKS_AT|ACTED_IN]->(m:Movie) RETURN p"),
    ("excluded type",
     "MATCH (p:Person)<-[:!KNOWS]-(m:Movie) RETURN p",
     [e403("(:Movie)", "(:Person)", "; :ACTED_IN connects them the other way",
           " other than :KNOWS")],
     "MATCH (p:Person)-[:!KNOWS]->(m:Movie) RETURN p"),
    ("excluded type is the only one",
     "MATCH (p:Person)<-[:!ACTED_IN]-(m:Movie) RETURN p",
     [e403("(:Movie)", "(:Person)", excluded=" other than :ACTED_IN")], None),
    ("other label expression", "MATCH (p:Person)<-[:!KNOWS|WORKS_AT]-(m:Movie) RETURN p", [],
     None),
    ("several types the other way",
     "MATCH (p:Person)<--(a:Person) RETURN p", [], None),
    ("one-label end, no type into it",
     "MATCH (p:Person)-->(o:Organization)<--(g:Genre) RETURN p",
     [e403("(:Genre)", "(:Organization)")], None),
    ("undirected fits one way", "MATCH (o:Organization)--(p:Person) RETURN o", [], None),
    ("undirected fits neither way", "MATCH (m:Movie)--(o:Organization) RETURN m",
     [e403("(:Movie)", "(:Organization)", " either way")], None),
    ("undirected typed fits neither way", "MATCH (m:Movie)-[:WORKS_AT]-(g:Genre) RETURN m",
     [e402("WORKS_AT", "(:Person)->(:Organization)", "(:Movie)-(:Genre)")], None),
    ("no pair either way", "MATCH (m:Movie)-[:WORKS_AT]->(g:Genre) RETURN m",
     [e401("WORKS_AT", "source", "Person", ":Movie"),
      e401("WORKS_AT", "target", "Organization", ":Genre")], None),
]

CONSERVATIVE_CASES = [
    ("unlabelled ends", "MATCH (a)<-[:WORKS_AT]-(b) RETURN a", [], None),
    ("one unlabelled end that fits", "MATCH (a)<-[:WORKS_AT]-(p:Person) RETURN a", [], None),
    ("multi-label end, one label fits", "MATCH (a:Person:Actor)-[:ACTED_IN]->(:Movie) RETURN a",
     [], None),
    ("multi-label end reversed",
     "MATCH (a:Person:Actor)<-[:ACTED_IN]-() RETURN a",
     [e402("ACTED_IN", ACTED_IN_PAIRS, "()->(:Person:Actor)")],
     "MATCH (a:Person:Actor)-[:ACTED_IN]->() RETURN a"),
    ("label alternatives, one fits", "MATCH (a:Movie|Organization)<-[:WORKS_AT]-(b) RETURN a",
     [], None),
    ("label alternatives, none fits", "MATCH (a:Movie|Genre)<-[:WORKS_AT]-(b) RETURN a",
     [e401("WORKS_AT", "target", "Organization", ":Movie|Genre")], None),
    ("label alternatives reversed", "MATCH (a:Movie|Genre)-->(p:Person) RETURN a",
     [e403("(:Movie|Genre)", "(:Person)", "; :ACTED_IN connects them the other way")],
     "MATCH (a:Movie|Genre)<--(p:Person) RETURN a"),
    ("label alternatives with an undeclared one", "MATCH (a:Movie|Gnre)<-[:WORKS_AT]-(b) RETURN a",
     [("E201", "Unknown node label: :Gnre, did you mean :Genre?")], None),
    ("other label expression on an end", "MATCH (a:!Organization)<-[:WORKS_AT]-(b) RETURN a",
     [], None),
    ("undeclared label", "MATCH (a:Company)<-[:WORKS_AT]-(b:Person) RETURN a",
     [("E201", "Unknown node label: :Company")], None),
    ("undeclared label beside a declared one",
     "MATCH (a:Persn:Movie)-[:ACTED_IN]->(m:Movie) RETURN a",
     [("E201", "Unknown node label: :Persn, did you mean :Person?")],
     "MATCH (a:Person:Movie)-[:ACTED_IN]->(m:Movie) RETURN a"),
    ("variable length", "MATCH (a:Person)-[:WORKS_AT*1..2]->(b:Person) RETURN a", [], None),
    ("quantified relationship", "MATCH (a:Person)-[:WORKS_AT]->{1,2}(b:Person) RETURN a", [],
     None),
    ("nodes around a quantified path",
     "MATCH (a:Movie) ((x)-[:IN_GENRE]->(y)){1,2} (b:Organization) RETURN a", [], None),
    ("dynamic type", "MATCH (o:Organization)-[:$($type)]->(p:Person) RETURN o", [], None),
    ("dynamic type, any of", "MATCH (o:Organization)-[:$any($types)]->(p:Person) RETURN o", [],
     None),
    ("dynamic type, all of", "MATCH (o:Organization)-[r:$all($types)]->(p:Person) RETURN o", [],
     None),
    ("dynamic type beside a name", "MATCH (o:Organization)-[:$($t)|KNOWS]->(p:Person) RETURN o",
     [], None),
    ("any type", "MATCH (o:Organization)-[:%]->(p:Person) RETURN o",
     [e403("(:Organization)", "(:Person)", "; :WORKS_AT connects them the other way")],
     "MATCH (o:Organization)<-[:%]-(p:Person) RETURN o"),
    ("both arrow heads", "MATCH (o:Organization)<-->(p:Person) RETURN o", [], None),
    ("both arrow heads, typed", "MATCH (o:Organization)<-[:WORKS_AT]->(p:Person) RETURN o", [],
     None),
    ("no relationship", "MATCH (p:Person) RETURN p", [], None),
]

ARROW_CASES = [
    ("blank inside the arrow",
     "MATCH (p:Person)< -[:WORKS_AT]-(o:Organization) RETURN o", WORKS_AT_BACK, None),
    ("long dash",
     "MATCH (p:Person)<\u2014[:WORKS_AT]\u2014(o:Organization) RETURN o", WORKS_AT_BACK, None),
    ("dollar and parenthesis in a property value",
     "MATCH (p:Person)<-[{note: '$('}]-(o:Organization) RETURN o", [ORG_TO_PERSON],
     "MATCH (p:Person)-[{note: '$('}]->(o:Organization) RETURN o"),
    ("comment inside the arrow",
     "MATCH (p:Person)<-/* x */[:WORKS_AT]-(o:Organization) RETURN o", WORKS_AT_BACK,
     "MATCH (p:Person)-/* x */[:WORKS_AT]->(o:Organization) RETURN o"),
    # The renamed label would make the reversed arrow wrong again: no corrected query.
    ("a fix undoing the reversal",
     "MATCH (p:Persn)-[:WORKS_AT]->(o:Person) RETURN o",
     [("E201", "Unknown node label: :Persn, did you mean :Person?"),
      e401("WORKS_AT", "target", "Organization", ":Person")], None),
    ("another error without a fix",
     "MATCH (p:Person)<--(o:Organization), (m:Movie)--(o) RETURN p",
     [ORG_TO_PERSON, e403("(:Movie)", "(:Organization)", " either way")], None),
    # An end with an undeclared label matches any label: the arrow is judged after the rename,
    # and turned in the corrected query's second round.
    ("rename first",
     "MATCH (p:Person)<--(o:Organisation) RETURN p",
     [("E201", "Unknown node label: :Organisation, did you mean :Organization?")],
     "MATCH (p:Person)-->(o:Organization) RETURN p"),
    ("reversal beside a rename that keeps it",
     "MATCH (p:Persn)<--(o:Organization) RETURN p",
     [("E201", "Unknown node label: :Persn, did you mean :Person?"),
      e403("(:Organization)", "(:Persn)", "; :WORKS_AT connects them the other way")],
     "MATCH (p:Person)-->(o:Organization) RETURN p"),
]


def check(query, expected, corrected):
    result = WARDEN.validate(query)
    assert not result.syntax_errors, result.syntax_errors
    assert [(d.code, d.message) for d in result.diagnostics if d.code != "W201"] == expected
    assert result.fixed_query == corrected


def table(cases):
    return pytest.mark.parametrize("query, expected, corrected", [c[1:] for c in cases],
                                   ids=[c[0] for c in cases])


@table(PLACE_CASES)
def test_every_place_a_pattern_stands(query, expected, corrected):
    check(query, expected, corrected)


@table(KNOWN_LABEL_CASES)
def test_labels_known_from_earlier(query, expected, corrected):
    check(query, expected, corrected)


@table(TYPE_CASES)
def test_types_and_directions(query, expected, corrected):
    check(query, expected, corrected)


@table(CONSERVATIVE_CASES)
def test_doubtful_ends_give_no_finding(query, expected, corrected):
    check(query, expected, corrected)


@table(ARROW_CASES)
def test_reversal_edits(query, expected, corrected):
    check(query, expected, corrected)


def test_suggestion_and_spans_of_a_reversal():
    query = "MATCH (p:Person)<-[r:WORKS_AT]-(o:Organization) RETURN r"
    result = WARDEN.validate(query)
    for d in result.diagnostics:
        assert (d.suggestion_original, d.suggestion_replacement, d.suggestion_description) == (
            "<-[r:WORKS_AT]-", "-[r:WORKS_AT]->", "Reverse the relationship's direction")
    untyped = WARDEN.validate("MATCH (p:Person)<--(o:Organization) RETURN p").diagnostics[0]
    assert untyped.code_name == "NoRelTypeConnects"
    # The ends' labels and the arrow.
    assert untyped.spans == ((9, 15), (16, 19), (22, 34))


def test_core_dialect_is_unchanged():
    assert [d.code for d in CORE.validate("MATCH (p:Person)<--(o:Organization) RETURN o")
            .diagnostics] == []
    result = CORE.validate("MATCH (p:Person)<-[:WORKS_AT]-(o:Organization) RETURN o")
    assert [(d.code, d.message) for d in result.diagnostics] == WORKS_AT_BACK
    assert result.fixed_query is None
    assert all(d.suggestion_original is None for d in result.diagnostics)


CORPORA = corpora_dir()  # the shared query corpora (support/corpora.py)


def direction_rows():
    path = CORPORA / "direction_competition_examples.json"
    if not path.exists():
        return [pytest.param(None, marks=pytest.mark.skip(reason="corpus not available"))]
    rows = json.loads(path.read_text("utf-8"))["rows"]
    return [pytest.param(row, id=f"row{row['row']}") for row in rows]


@pytest.mark.parametrize("row", direction_rows())
def test_direction_corpus(row):
    # Each statement against its own triples: one with a wrong arrow is flagged and corrected to
    # the row's query, one that fits has no error, one that fits nothing has an error and no
    # correction. Triples declare no property, so property findings are left out.
    triples = row["schema_triples"]
    result = qw.QueryWarden(qw.Schema.from_triples(triples), dialect="cypher5").validate(
        row["statement"])
    errors = [d.code for d in result.diagnostics
              if d.severity == "error" and d.code not in ("E301", "E302", "E303", "E304")]
    corrected = querywarden.corrector(triples)(row["statement"])
    if not row["fits_schema"]:
        assert errors and corrected == ""
    elif row["direction_fixed"]:
        assert errors
        assert " ".join(corrected.split()) == " ".join(row["correct_query"].split())
    else:
        assert errors == [] and corrected == row["statement"]
