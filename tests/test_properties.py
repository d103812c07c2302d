"""Property tests over generated inputs: validation never raises for a str, a result's JSON and
dict forms agree, schemas survive their dict and JSON forms, generated queries validate against
their schema, and a batch equals a loop of single validations.

Example counts are kept small so that the module runs in a few seconds; raise them locally with
HYPOTHESIS_PROFILE=thorough.
"""

import json
import os

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import _querywarden as qw

settings.register_profile(
    "ci", max_examples=120, deadline=None, suppress_health_check=[HealthCheck.too_slow]
)
settings.register_profile(
    "thorough", max_examples=5000, deadline=None, suppress_health_check=[HealthCheck.too_slow]
)
PROFILE = os.environ.get("HYPOTHESIS_PROFILE", "ci")

SCHEMA = qw.Schema(
    {"Person": ["name", "age"], "Movie": ["title", "released"], "Tag": []},
    {
        "ACTED_IN": ("Person", "Movie", ["roles"]),
        "KNOWS": ("Person", "Person", ["since"]),
    },
)
WARDEN = qw.QueryWarden(SCHEMA)

# Pieces of Cypher, so that generated texts get past the first token far more often than
# arbitrary text does and reach the builder and the semantic checks.
TOKENS = [
    "MATCH", "OPTIONAL MATCH", "WHERE", "RETURN", "WITH", "UNWIND", "AS", "CREATE", "MERGE",
    "SET", "DELETE", "DETACH", "REMOVE", "ORDER BY", "SKIP", "LIMIT", "DISTINCT", "UNION",
    "CALL", "YIELD", "FOREACH", "CASE", "WHEN", "THEN", "ELSE", "END", "AND", "OR", "NOT",
    "IS NULL", "EXISTS", "COUNT", "count(*)", "collect(n)", "(", ")", "[", "]", "{", "}", "-",
    "->", "<-", "-->", ":", ",", ".", "=", "<>", "+", "*", "..", "|", "$p", "(n)", "(n:Person)",
    "(m:Movie)", "(n:Persn)", "-[r:KNOWS]->", "-[:ACTED_IN]-", "-[r:KNOWZ*1..3]-", "n.name",
    "n.nam", "m.title", "r.since", "n", "m", "r", "x", "1", "2.5", "'a'", '"b"', "true", "null",
    "`odd name`", "\n", "//c\n", "/*c*/",
]
query_texts = st.one_of(
    st.text(),
    st.lists(st.sampled_from(TOKENS), max_size=25).map(" ".join),
    st.lists(st.one_of(st.sampled_from(TOKENS), st.text(max_size=3)), max_size=25).map("".join),
)

ANY_NAME = st.text(min_size=0, max_size=10)
# A backticked name has no escape for a backtick, so a name holding one cannot be written in a
# query at all; every other name can.
WRITABLE_NAME = st.text(
    alphabet=st.characters(blacklist_characters="`", blacklist_categories=["Cs"]), max_size=10
)


@st.composite
def schemas(draw, names=ANY_NAME, min_labels=0):
    labels = draw(st.lists(names, min_size=min_labels, max_size=5, unique=True))
    nodes = {label: draw(st.lists(names, max_size=4)) for label in labels}
    rels = {}
    endpoints = st.sampled_from(labels) if labels else names
    for rel_type in draw(st.lists(names, max_size=4, unique=True)):
        rels[rel_type] = (draw(endpoints), draw(endpoints), draw(st.lists(names, max_size=3)))
    return qw.Schema(nodes, rels)


def without_none(diagnostic):
    return {k: v for k, v in diagnostic.items() if v is not None}


@settings(settings.get_profile(PROFILE))
@given(query_texts)
def test_validate_never_raises_and_forms_agree(query):
    result = WARDEN.validate(query)
    as_dict = result.to_dict()
    assert as_dict["is_valid"] is result.is_valid is (not as_dict["errors"])
    assert as_dict["errors"] == as_dict["syntax_errors"] + as_dict["semantic_errors"]
    assert len(as_dict["diagnostics"]) == len(as_dict["errors"]) + len(as_dict["warnings"])
    assert len(as_dict["syntax_errors"]) <= 1
    if as_dict["syntax_errors"]:
        assert as_dict["semantic_errors"] == [] and as_dict["warnings"] == []

    text = result.to_json()
    from_json = json.loads(text)
    expected = dict(as_dict, diagnostics=[without_none(d) for d in as_dict["diagnostics"]])
    assert from_json == expected
    assert list(from_json) == sorted(from_json)
    for diagnostic in from_json["diagnostics"]:
        assert list(diagnostic) == sorted(diagnostic)


@settings(settings.get_profile(PROFILE))
@given(query_texts)
def test_parse_query_never_raises(query):
    info = qw.parse_query(query)
    assert bool(info) is info.is_valid
    assert len(info.errors) == (0 if info.is_valid else 1)
    for names in (info.labels_used, info.rel_types_used, info.properties_used):
        encoded = [n.encode("utf-8") for n in names]
        assert encoded == sorted(set(encoded))
    # Acceptance agrees with the validator's syntax verdict.
    assert info.is_valid == (not WARDEN.validate(query).syntax_errors)


@settings(settings.get_profile(PROFILE))
@given(schemas())
def test_schema_round_trips(schema):
    as_dict = schema.to_dict()
    assert qw.Schema.from_dict(as_dict).to_dict() == as_dict
    assert qw.Schema(as_dict["nodes"], as_dict["relationships"]).to_dict() == as_dict
    text = schema.to_json()
    json.loads(text)
    again = qw.Schema.from_json(text)
    assert again.to_dict() == as_dict
    assert again.to_json() == text or qw.Schema.from_json(again.to_json()).to_dict() == as_dict
    assert schema.merge(schema).to_dict() == as_dict


@settings(settings.get_profile(PROFILE))
@given(schemas(names=WRITABLE_NAME, min_labels=1), st.integers(0, 2**64 - 1))
def test_generated_queries_validate(schema, seed):
    generator = qw.CypherGenerator(schema, seed)
    warden = qw.QueryWarden(schema)
    for query_type in qw.CypherGenerator.supported_types():
        query = generator.generate(query_type)
        result = warden.validate(query)
        assert result.errors == [], (query_type, query, result.errors)


@settings(settings.get_profile(PROFILE), max_examples=40)
@given(st.lists(query_texts, max_size=20))
def test_batch_equals_loop(queries):
    batch = WARDEN.validate_batch(queries)
    assert [r.to_dict() for r in batch] == [WARDEN.validate(q).to_dict() for q in queries]
    assert [r.to_json() for r in batch] == [WARDEN.validate(q).to_json() for q in queries]
