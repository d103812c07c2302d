"""The framework adapters: corrector() with the contract of LangChain's CypherQueryCorrector,
cypher_validator() with that of LlamaIndex's cypher_validator hook, text2cypher_llm() with that
of the model neo4j-graphrag's Text2CypherRetriever calls; then each driven by the framework's
own call site (GraphCypherQAChain, TextToCypherRetriever with a fake graph, Text2CypherRetriever
on the Neo4j test server) with a scripted model. The framework tests skip when the packages are
missing (pip install ".[adapters]"); with QW_REQUIRE_EXTRAS set they fail instead."""

import asyncio
import doctest
import importlib
import logging
import os
import re
import subprocess
import sys
from collections import namedtuple
from typing import Any, Dict, List, Optional

import pytest

import querywarden
from querywarden import Schema, adapters, corrector, cypher_validator, text2cypher_llm
from querywarden.adapters import QueryRejected


def need(module: str) -> Any:
    """Imports a framework module, skipping the test when it is not installed."""
    if os.environ.get("QW_REQUIRE_EXTRAS"):
        return importlib.import_module(module)
    return pytest.importorskip(module)


SCHEMA = Schema({"Person": ["name", "born"], "Movie": ["title", "released"]},
                {"ACTED_IN": ("Person", "Movie", ["roles"]),
                 "DIRECTED": ("Person", "Movie", [])})
TRIPLES = [("Person", "ACTED_IN", "Movie"), ("Person", "DIRECTED", "Movie")]

VALID = "MATCH (p:Person)-[:ACTED_IN]->(m:Movie) RETURN p.name, m.title"

# (id, query, what corrector() returns for SCHEMA, for TRIPLES); SAME: the query itself.
SAME = "same"
CORRECTOR_CASES = [
    ("valid", VALID, SAME, SAME),
    ("valid with a warning", "MATCH (n) RETURN n", SAME, SAME),
    ("misspelt label", "MATCH (p:Persn)-[:ACTED_IN]->(m:Movie) RETURN p.name",
     "MATCH (p:Person)-[:ACTED_IN]->(m:Movie) RETURN p.name",
     "MATCH (p:Person)-[:ACTED_IN]->(m:Movie) RETURN p.name"),
    ("misspelt type", "MATCH (p:Person)-[:DIRECTD]->(m:Movie) RETURN m",
     "MATCH (p:Person)-[:DIRECTED]->(m:Movie) RETURN m",
     "MATCH (p:Person)-[:DIRECTED]->(m:Movie) RETURN m"),
    # The label's fix uncovers the property's error; the second round fixes it.
    ("fix behind a fix", "MATCH (p:Persn) RETURN p.nmae", "MATCH (p:Person) RETURN p.name",
     "MATCH (p:Person) RETURN p.nmae"),
    ("unknown property, no close one", "MATCH (p:Person) RETURN p.salary", "", SAME),
    ("property in a relationship map", "MATCH (:Person)-[:ACTED_IN {role: 'Neo'}]->(m) RETURN m",
     "MATCH (:Person)-[:ACTED_IN {roles: 'Neo'}]->(m) RETURN m", SAME),
    ("unknown label, no close one", "MATCH (a:Award) RETURN a", "", ""),
    ("reversed arrow", "MATCH (m:Movie)-[:DIRECTED]->(p:Person) RETURN p",
     "MATCH (m:Movie)<-[:DIRECTED]-(p:Person) RETURN p",
     "MATCH (m:Movie)<-[:DIRECTED]-(p:Person) RETURN p"),
    ("wrong endpoint", "MATCH (m:Movie)-[:DIRECTED]->(p:Movie) RETURN p", "", ""),
    ("does not parse", "MATCH (p:Person RETURN p", "", ""),
    ("empty", "", "", ""),
]


@pytest.mark.parametrize("query, for_schema, for_triples",
                         [c[1:] for c in CORRECTOR_CASES], ids=[c[0] for c in CORRECTOR_CASES])
@pytest.mark.parametrize("source", ["schema", "triples"])
def test_corrector(source: str, query: str, for_schema: str, for_triples: str) -> None:
    fix = corrector(SCHEMA if source == "schema" else TRIPLES)
    expected = for_schema if source == "schema" else for_triples
    got = fix(query)
    if expected == SAME:
        assert got is query
    else:
        assert got == expected
    assert fix.correct_query(query) == got


LangChainSchema = namedtuple("LangChainSchema", ["left_node", "relation", "right_node"])


@pytest.mark.parametrize("triples", [
    TRIPLES,
    [list(t) for t in TRIPLES],
    [LangChainSchema(*t) for t in TRIPLES],
    [{"start": s, "type": t, "end": e} for s, t, e in TRIPLES],
], ids=["tuples", "lists", "namedtuples", "structured-schema dicts"])
def test_corrector_takes_triples_in_every_form(triples: List[Any]) -> None:
    fix = corrector(triples)
    assert fix.schemas == TRIPLES
    assert fix("MATCH (p:Persn)-[:DIRECTED]->(m) RETURN m") == \
        "MATCH (p:Person)-[:DIRECTED]->(m) RETURN m"


def test_corrector_lists_the_schema_as_triples() -> None:
    assert corrector(SCHEMA).schemas == TRIPLES


def test_schema_from_triples_keeps_the_first_pair_of_a_type() -> None:
    schema = adapters.schema_from_triples(
        [("Actor", "ACTED_IN", "Movie"), ("Director", "ACTED_IN", "Movie"),
         ("Actor", "KNOWS", "Actor")], properties=["name"])
    assert schema.node_labels() == ["Actor", "Director", "Movie"]
    assert schema.rel_endpoints("ACTED_IN") == ("Actor", "Movie")
    assert schema.node_properties("Movie") == schema.rel_properties("KNOWS") == ["name"]


# ---- cypher_validator -------------------------------------------------------------------------


@pytest.mark.parametrize("answer, expected", [
    (VALID, VALID),
    ("```cypher\nMATCH (p:Persn) RETURN p.name\n```\nThis finds people.",
     "MATCH (p:Person) RETURN p.name"),
    ("Cypher: MATCH (m:Movie) RETURN m.title<|im_end|>", "MATCH (m:Movie) RETURN m.title"),
], ids=["valid", "fenced and misspelt", "labelled with a token"])
def test_cypher_validator_returns_the_query_to_run(answer: str, expected: str) -> None:
    assert cypher_validator(SCHEMA)(answer) == expected


def test_cypher_validator_raises_with_the_diagnostics() -> None:
    with pytest.raises(ValueError) as caught:
        cypher_validator(SCHEMA)("```cypher\nMATCH (a:Award)-[:WON]->(p:Person) RETURN a\n```")
    error = caught.value
    assert isinstance(error, QueryRejected)
    assert str(error) == (
        "the Cypher query does not fit the schema: MATCH (a:Award)-[:WON]->(p:Person) RETURN a\n"
        "E201: Unknown node label: :Award\nE211: Unknown relationship type: :WON")
    assert error.query == "MATCH (a:Award)-[:WON]->(p:Person) RETURN a"
    assert error.result is not None and not error.result.is_valid


def test_cypher_validator_syntax_error_message_points_at_the_spot() -> None:
    # The adapters read Cypher 5 (see make_warden), whose syntax errors have their own wording.
    with pytest.raises(QueryRejected, match=r"(?s)E101: --> 1:17.*expected '\)', WHERE, a map"):
        cypher_validator(SCHEMA)("MATCH (p:Person RETURN p")


def test_cypher_validator_answer_without_a_query() -> None:
    with pytest.raises(QueryRejected, match="no Cypher query found") as caught:
        cypher_validator(SCHEMA)("I cannot answer that from this schema.")
    assert caught.value.query is None and caught.value.result is None


def test_cypher_validator_without_extraction_takes_the_text_as_the_query() -> None:
    check = cypher_validator(SCHEMA, extract=False)
    assert check(VALID) == VALID
    with pytest.raises(QueryRejected, match="E101"):
        check("Cypher: " + VALID)


# ---- the guard: read-only by default, the warden's options, the reason of a refusal ------------

Refused = namedtuple("Refused", ["code", "message"])

DELETE_THE_MATRIX = "MATCH (m:Movie {title: 'The Matrix'}) DETACH DELETE m"
META_SCHEMA = "CALL apoc.meta.schema() YIELD value RETURN value"
CUSTOM_PROCEDURE = "CALL custom.stats() YIELD value RETURN value"

# (id, options, query, outcome): the query runs as it is (SAME), corrected (the correction), or
# is refused with an error among its reasons (Refused); the same for a Schema and for triples.
GUARD_CASES = [
    ("detach delete", {}, DELETE_THE_MATRIX,
     Refused("E701", "DETACH DELETE is not allowed in a read-only query")),
    ("create", {}, "CREATE (p:Person {name: 'Keanu Reeves'})",
     Refused("E701", "CREATE is not allowed in a read-only query")),
    ("merge", {}, "MERGE (p:Person {name: 'Keanu Reeves'}) RETURN p",
     Refused("E701", "MERGE is not allowed in a read-only query")),
    ("set", {}, "MATCH (p:Person) WHERE p.name = 'Keanu Reeves' SET p.born = 1964",
     Refused("E701", "SET is not allowed in a read-only query")),
    ("write procedure", {}, "CALL apoc.create.node(['Person'], {name: 'Keanu'}) YIELD node "
     "RETURN node", Refused("E701", "CALL apoc.create.node is not allowed in a read-only query: "
                            "Neo4j does not plan a call of the procedure as a read")),
    ("dynamic Cypher", {"read_only_procedures": ["apoc.*"]},
     "CALL apoc.cypher.run('MATCH (m) DETACH DELETE m', {}) YIELD value RETURN value",
     Refused("E701", "CALL apoc.cypher.run is not allowed in a read-only query: the procedure "
                     "runs Cypher given as a value, reaches files or URLs, or schedules work")),
    ("delete in a subquery", {}, "MATCH (m:Movie) CALL { WITH m DETACH DELETE m } "
     "IN TRANSACTIONS", Refused("E701", "DETACH DELETE is not allowed in a read-only query")),
    # Fixing the label must not let the write through.
    ("write behind a fixable label", {}, "MATCH (p:Persn) SET p.born = 1964",
     Refused("E701", "SET is not allowed in a read-only query")),
    ("read", {}, VALID, SAME),
    ("read-only procedure", {}, "CALL db.labels() YIELD label RETURN label", SAME),
    ("fixable", {}, "MATCH (p:Person)-[:ACTD_IN]->(m:Movie) RETURN m.title",
     "MATCH (p:Person)-[:ACTED_IN]->(m:Movie) RETURN m.title"),
    ("hallucinated label", {}, "MATCH (a:Award)<-[:WON]-(p:Person) RETURN p.name",
     Refused("E201", "Unknown node label: :Award")),
    ("writes allowed", {"read_only": False}, DELETE_THE_MATRIX, SAME),
    ("writes allowed, fixable", {"read_only": False}, "MATCH (p:Persn) SET p.born = 1964",
     "MATCH (p:Person) SET p.born = 1964"),
    ("reading APOC procedure", {}, META_SCHEMA, SAME),
    ("procedure not allowed", {}, CUSTOM_PROCEDURE,
     Refused("E701", "CALL custom.stats is not allowed in a read-only query: "
                     "the procedure is not known to be read-only")),
    ("procedure namespace allowed", {"read_only_procedures": ["custom.*"]}, CUSTOM_PROCEDURE,
     SAME),
    ("variable not bound", {}, "MATCH (m)<-[:DIRECTED]-(p:Person) WHERE m = node RETURN p.name",
     Refused("E501", "Variable 'node' is not bound in this scope")),
    ("variable bound", {"bound": {"node": ["Movie"]}},
     "MATCH (m)<-[:DIRECTED]-(p:Person) WHERE m = node RETURN p.name", SAME),
]
GUARD_IDS = [c[0] for c in GUARD_CASES]
GUARD_PARAMS = [c[1:] for c in GUARD_CASES]


def _warnings(caplog: pytest.LogCaptureFixture) -> List[str]:
    return [r.getMessage() for r in caplog.records
            if r.name == "querywarden.adapters" and r.levelno >= logging.WARNING]


def _check_refusal(adapter: Any, query: str, outcome: Refused,
                   caplog: pytest.LogCaptureFixture) -> None:
    """The adapter's last result and reason, and the log, say why `query` was refused."""
    result = adapter.last_result
    assert result is not None and not result.is_valid
    assert (outcome.code, outcome.message) in [(d.code, d.message) for d in result.diagnostics]
    heading = ("the Cypher query is not read-only" if outcome.code == "E701"
               else "the Cypher query does not fit the schema")
    assert adapter.last_reason.startswith(f"{heading}: {query}\n")
    assert f"\n{outcome.code}: {outcome.message}" in adapter.last_reason
    assert _warnings(caplog) == [adapter.last_reason]


@pytest.mark.parametrize("options, query, outcome", GUARD_PARAMS, ids=GUARD_IDS)
@pytest.mark.parametrize("source", ["schema", "triples"])
def test_corrector_guards(source: str, options: Dict[str, Any], query: str, outcome: Any,
                          caplog: pytest.LogCaptureFixture) -> None:
    fix = corrector(SCHEMA if source == "schema" else TRIPLES, **options)
    assert fix.last_result is None and fix.last_reason is None
    got = fix(query)
    if isinstance(outcome, Refused):
        assert got == ""
        _check_refusal(fix, query, outcome, caplog)
    else:
        assert got == (query if outcome is SAME else outcome)
        assert fix.last_reason is None and fix.last_result is not None
        assert fix.last_result.is_valid
        assert _warnings(caplog) == []


@pytest.mark.parametrize("options, query, outcome", GUARD_PARAMS, ids=GUARD_IDS)
@pytest.mark.parametrize("source", ["schema", "triples"])
def test_cypher_validator_guards(source: str, options: Dict[str, Any], query: str,
                                 outcome: Any, caplog: pytest.LogCaptureFixture) -> None:
    check = cypher_validator(SCHEMA if source == "schema" else TRIPLES, **options)
    answer = f"```cypher\n{query}\n```"
    if isinstance(outcome, Refused):
        with pytest.raises(QueryRejected) as caught:
            check(answer)
        assert str(caught.value) == check.last_reason
        assert caught.value.query == query and caught.value.result is check.last_result
        _check_refusal(check, query, outcome, caplog)
    else:
        assert check(answer) == (query if outcome is SAME else outcome)
        assert check.last_reason is None and check.last_result is not None
        assert _warnings(caplog) == []


class Answer:
    """A model's response: its text, and a field the check must keep."""

    def __init__(self, content: str, usage: int = 7):
        self.content = content
        self.usage = usage


class ScriptedModel:
    """Answers every call with the same text, in a code block; remembers the arguments."""

    model_name = "scripted"

    def __init__(self, query: str):
        self.query = query
        self.calls: List[Any] = []

    def invoke(self, *args: Any, **kwargs: Any) -> Answer:
        self.calls.append((args, kwargs))
        return Answer(f"Here it is:\n```cypher\n{self.query}\n```")

    async def ainvoke(self, *args: Any, **kwargs: Any) -> Answer:
        return self.invoke(*args, **kwargs)


@pytest.mark.parametrize("options, query, outcome", GUARD_PARAMS, ids=GUARD_IDS)
@pytest.mark.parametrize("source", ["schema", "triples"])
@pytest.mark.parametrize("mode", ["invoke", "ainvoke"])
def test_text2cypher_llm_guards(mode: str, source: str, options: Dict[str, Any], query: str,
                                outcome: Any, caplog: pytest.LogCaptureFixture) -> None:
    model = ScriptedModel(query)
    checked = text2cypher_llm(model, SCHEMA if source == "schema" else TRIPLES, **options)

    def call() -> Answer:
        if mode == "invoke":
            return checked.invoke("the prompt", system_instruction="be brief")
        return asyncio.run(checked.ainvoke("the prompt", system_instruction="be brief"))

    if isinstance(outcome, Refused):
        with pytest.raises(QueryRejected) as caught:
            call()
        assert str(caught.value) == checked.last_reason
        assert caught.value.query == query and caught.value.result is checked.last_result
        _check_refusal(checked, query, outcome, caplog)
    else:
        answer = call()
        assert (answer.content, answer.usage) == (query if outcome is SAME else outcome, 7)
        assert checked.last_reason is None and _warnings(caplog) == []
    assert model.calls == [(("the prompt",), {"system_instruction": "be brief"})]


def test_text2cypher_llm_refuses_an_answer_without_a_query() -> None:
    checked = text2cypher_llm(ScriptedModel(""), SCHEMA)
    checked.llm.invoke = lambda prompt: Answer("I cannot answer that.")
    with pytest.raises(QueryRejected, match="^no Cypher query found in the model's answer$"):
        checked.invoke("Which awards exist?")
    assert checked.last_result is None


def test_text2cypher_llm_is_the_model_otherwise() -> None:
    model = ScriptedModel(VALID)
    checked = text2cypher_llm(model, SCHEMA)
    assert checked.llm is model and checked.model_name == "scripted"
    with pytest.raises(TypeError, match="argument 'llm': 'str' object has no invoke method"):
        text2cypher_llm("gpt", SCHEMA)


def test_the_last_result_is_the_last_calls() -> None:
    fix = corrector(SCHEMA)
    assert fix(DELETE_THE_MATRIX) == "" and fix.last_reason is not None
    assert fix("MATCH (p:Persn) RETURN p.name") == "MATCH (p:Person) RETURN p.name"
    assert fix.last_reason is None
    assert fix.last_result is not None and fix.last_result.is_valid
    check = cypher_validator(SCHEMA)
    with pytest.raises(QueryRejected):
        check("I cannot answer that.")
    assert check.last_reason == "no Cypher query found in the model's answer"
    assert check.last_result is None
    assert check(VALID) == VALID and check.last_reason is None


def test_a_correction_is_logged_at_info(caplog: pytest.LogCaptureFixture) -> None:
    caplog.set_level(logging.INFO, logger="querywarden.adapters")
    corrector(SCHEMA)("MATCH (p:Persn) RETURN p.name")
    assert [(r.levelno, r.getMessage()) for r in caplog.records] == [
        (logging.INFO, "corrected the Cypher query 'MATCH (p:Persn) RETURN p.name' to "
                       "'MATCH (p:Person) RETURN p.name'")]


def test_refusals_are_silent_without_logging_configured() -> None:
    """No handler of the application's: the refusal is not printed (Python's last resort)."""
    code = ("import logging, querywarden\n"
            "assert querywarden.corrector([('Person', 'ACTED_IN', 'Movie')])("
            "'MATCH (n:Person) DETACH DELETE n') == ''\n")
    proc = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          timeout=120)
    assert proc.returncode == 0 and proc.stderr == "", proc.stderr


# (id, options, exception, message): each raised when either adapter is made, for a Schema
# and for triples (whose wardens are otherwise made on first use).
BAD_OPTIONS = [
    ("read_only not a bool", {"read_only": "yes"}, TypeError,
     "argument 'read_only': 'str' object cannot be converted to 'bool'"),
    ("procedures without read_only", {"read_only": False, "read_only_procedures": ["apoc.meta.*"]},
     ValueError, "read_only_procedures needs read_only=True"),
    ("procedures as one str", {"read_only_procedures": "apoc.meta.*"}, TypeError,
     "argument 'read_only_procedures': a str cannot be taken as a list of str"),
    ("malformed procedure", {"read_only_procedures": ["apoc..meta"]}, ValueError,
     "'apoc..meta' is neither a procedure name nor a namespace such as 'apoc.meta.*'"),
    ("bound not a mapping", {"bound": ["node"]}, TypeError,
     "argument 'bound': 'list' object cannot be converted to 'Mapping'"),
    ("bound to an unknown label", {"bound": {"node": ["Chunk"]}}, ValueError,
     "bound variable 'node': 'Chunk' is neither a node label nor a relationship type"),
    ("unknown dialect", {"dialect": "cypher4"}, ValueError,
     "unknown dialect 'cypher4': expected 'core' or 'cypher5'"),
    ("dialect not a str", {"dialect": 5}, TypeError,
     "argument 'dialect': 'int' object cannot be converted to 'str'"),
]


@pytest.mark.parametrize("options, error, message", [c[1:] for c in BAD_OPTIONS],
                         ids=[c[0] for c in BAD_OPTIONS])
@pytest.mark.parametrize("source", ["schema", "triples"])
@pytest.mark.parametrize("adapter", [
    corrector, cypher_validator,
    lambda schema, **options: text2cypher_llm(ScriptedModel(VALID), schema, **options)],
    ids=["corrector", "cypher_validator", "text2cypher_llm"])
def test_bad_options_raise_when_the_adapter_is_made(
        adapter: Any, source: str, options: Dict[str, Any], error: type, message: str,
        monkeypatch: pytest.MonkeyPatch) -> None:
    monkeypatch.setattr(adapters, "_dialect_keyword", None)
    with pytest.raises(error, match=re.escape(message)):
        adapter(SCHEMA if source == "schema" else TRIPLES, **options)
    # A bad option is not taken for a QueryWarden without the dialect keyword.
    assert adapters._dialect_keyword is not False


def test_options_reach_every_warden(monkeypatch: pytest.MonkeyPatch) -> None:
    monkeypatch.setattr(adapters, "QueryWarden", RecordingWarden)
    RecordingWarden.made.clear()
    options = {"read_only_procedures": ["apoc.meta.*"], "bound": {"node": ["Movie"]},
               "dialect": "core"}
    fix = corrector(SCHEMA, **options)
    check = cypher_validator(TRIPLES, **options)
    assert fix(VALID) == VALID and check(VALID) == VALID
    # The schema's warden, and the triples' for no property and for the query's properties.
    assert RecordingWarden.made == [{"read_only": True, **options}] * 3


# ---- the dialect ------------------------------------------------------------------------------


class RecordingWarden:
    """Stands in for a QueryWarden that takes a dialect keyword."""

    made: List[Dict[str, Any]] = []

    def __init__(self, schema: Schema, **options: Any):
        RecordingWarden.made.append(options)
        self.real = querywarden.QueryWarden(schema, **options)

    def validate(self, query: str) -> Any:
        return self.real.validate(query)


def test_dialect_cypher5_is_asked_for_when_the_constructor_takes_it(
        monkeypatch: pytest.MonkeyPatch) -> None:
    monkeypatch.setattr(adapters, "QueryWarden", RecordingWarden)
    monkeypatch.setattr(adapters, "_dialect_keyword", None)
    RecordingWarden.made.clear()
    assert corrector(SCHEMA)(VALID) == VALID
    assert corrector(TRIPLES)(VALID) == VALID
    # Every warden made, for the schema and for the triples, asks for the dialect.
    assert len(RecordingWarden.made) >= 2
    assert all(options == {"read_only": True, "dialect": "cypher5"}
               for options in RecordingWarden.made)


def test_without_a_dialect_keyword_the_default_dialect_is_used(
        monkeypatch: pytest.MonkeyPatch) -> None:
    class PlainWarden(RecordingWarden):
        def __init__(self, schema: Schema, read_only: bool = False):
            super().__init__(schema, read_only=read_only)

    monkeypatch.setattr(adapters, "QueryWarden", PlainWarden)
    monkeypatch.setattr(adapters, "_dialect_keyword", None)
    RecordingWarden.made.clear()
    assert corrector(SCHEMA)("MATCH (p:Persn) RETURN p") == "MATCH (p:Person) RETURN p"
    corrector(SCHEMA)
    assert RecordingWarden.made == [{"read_only": True}, {"read_only": True}]
    assert adapters._dialect_keyword is False


# ---- LangChain: GraphCypherQAChain ------------------------------------------------------------


def _langchain_chain(answers: List[str], schema_source: str, **options: Any) -> Any:
    cypher = need("langchain_neo4j.chains.graph_qa.cypher")
    graph_store = need("langchain_neo4j.graphs.graph_store")
    fake = need("langchain_core.language_models.fake")
    prompts = need("langchain_core.prompts")
    parsers = need("langchain_core.output_parsers")

    class FakeGraph(graph_store.GraphStore):
        def __init__(self) -> None:
            self.ran: List[str] = []

        @property
        def get_schema(self) -> str:
            return "(:Person)-[:ACTED_IN]->(:Movie)"

        @property
        def get_structured_schema(self) -> Dict[str, Any]:
            return {"node_props": {}, "rel_props": {}, "relationships": [
                {"start": s, "type": t, "end": e} for s, t, e in TRIPLES]}

        def query(self, query: str, params: Optional[dict] = None) -> List[Dict[str, Any]]:
            self.ran.append(query)
            return [{"p.name": "Keanu Reeves"}]

        def refresh_schema(self) -> None:
            pass

        def add_graph_documents(self, *args: Any, **kwargs: Any) -> None:
            pass

    graph = FakeGraph()
    llm = fake.FakeListLLM(responses=answers)
    chain = cypher.GraphCypherQAChain(
        graph=graph, graph_schema=graph.get_schema, allow_dangerous_requests=True,
        return_intermediate_steps=True,
        cypher_generation_chain=(prompts.PromptTemplate.from_template("{question}") | llm
                                 | parsers.StrOutputParser()),
        qa_chain=(prompts.PromptTemplate.from_template("{question} {context}") | llm
                  | parsers.StrOutputParser()),
        cypher_query_corrector=corrector(
            SCHEMA if schema_source == "schema"
            else graph.get_structured_schema["relationships"], **options))
    return chain, graph


@pytest.mark.adapters
@pytest.mark.parametrize("schema_source", ["schema", "structured schema"])
def test_graph_cypher_qa_chain_runs_the_corrected_query(schema_source: str) -> None:
    chain, graph = _langchain_chain(
        ["```cypher\nMATCH (p:Persn)-[:ACTED_IN]->(m:Movie) RETURN p.name\n```",
         "Keanu Reeves acted in it."], schema_source)
    out = chain.invoke({"query": "Who acted in The Matrix?"})
    assert graph.ran == ["MATCH (p:Person)-[:ACTED_IN]->(m:Movie) RETURN p.name\n"]
    assert out["intermediate_steps"][0] == {"query": graph.ran[0]}
    assert out["result"] == "Keanu Reeves acted in it."


@pytest.mark.adapters
def test_graph_cypher_qa_chain_skips_the_graph_for_a_query_that_cannot_fit() -> None:
    chain, graph = _langchain_chain(
        ["MATCH (a:Award)<-[:WON]-(p:Person) RETURN p.name", "I don't know."], "schema")
    out = chain.invoke({"query": "Who won an award?"})
    assert graph.ran == []
    assert out["intermediate_steps"] == [{"query": ""}, {"context": []}]


@pytest.mark.adapters
@pytest.mark.parametrize("schema_source", ["schema", "structured schema"])
def test_graph_cypher_qa_chain_skips_the_graph_for_a_write(
        schema_source: str, caplog: pytest.LogCaptureFixture) -> None:
    chain, graph = _langchain_chain(
        [f"```cypher\n{DELETE_THE_MATRIX}\n```", "I don't know."], schema_source)
    out = chain.invoke({"query": "Delete The Matrix."})
    assert graph.ran == []
    assert out["intermediate_steps"] == [{"query": ""}, {"context": []}]
    reason = chain.cypher_query_corrector.last_reason
    assert reason.endswith("\nE701: DETACH DELETE is not allowed in a read-only query")
    assert _warnings(caplog) == [reason]


@pytest.mark.adapters
def test_graph_cypher_qa_chain_runs_a_write_when_writes_are_allowed() -> None:
    chain, graph = _langchain_chain([DELETE_THE_MATRIX, "Deleted."], "schema", read_only=False)
    assert chain.invoke({"query": "Delete The Matrix."})["result"] == "Deleted."
    assert graph.ran == [DELETE_THE_MATRIX]


@pytest.mark.adapters
def test_corrector_is_a_langchain_cypher_query_corrector() -> None:
    """GraphCypherQAChain accepts only CypherQueryCorrector instances as its corrector."""
    utils = need("langchain_neo4j.chains.graph_qa.cypher_utils")
    fix = corrector(TRIPLES)
    assert isinstance(fix, utils.CypherQueryCorrector)
    assert isinstance(fix, adapters.QueryCorrector)
    assert fix.schemas == TRIPLES
    assert fix("MATCH (p:Persn) RETURN p") == fix.correct_query("MATCH (p:Persn) RETURN p") \
        == "MATCH (p:Person) RETURN p"


# ---- LlamaIndex: TextToCypherRetriever --------------------------------------------------------


def _llama_retriever(answer: str, **options: Any) -> Any:
    mock = need("llama_index.core.llms.mock")
    llm_types = need("llama_index.core.base.llms.types")
    callbacks = need("llama_index.core.llms.callbacks")
    simple = need("llama_index.core.graph_stores.simple_labelled")
    text_to_cypher = need(
        "llama_index.core.indices.property_graph.sub_retrievers.text_to_cypher")

    class ScriptedLLM(mock.MockLLM):
        """Answers every prompt with the same text."""

        @callbacks.llm_completion_callback()
        def complete(self, prompt: str, formatted: bool = False, **kwargs: Any) -> Any:
            return llm_types.CompletionResponse(text=answer)

    class FakeGraphStore(simple.SimplePropertyGraphStore):
        supports_structured_queries = True

        def __init__(self) -> None:
            super().__init__()
            self.ran: List[str] = []

        def get_schema(self, refresh: bool = False) -> str:
            return SCHEMA.to_cypher_context()

        def structured_query(self, query: str, param_map: Optional[Dict[str, Any]] = None
                             ) -> Any:
            self.ran.append(query)
            return [{"text": "Keanu Reeves"}]

    store = FakeGraphStore()
    retriever = text_to_cypher.TextToCypherRetriever(
        store, llm=ScriptedLLM(), cypher_validator=cypher_validator(SCHEMA, **options),
        include_raw_response_as_metadata=True)
    return retriever, store


@pytest.mark.adapters
@pytest.mark.parametrize("mode", ["sync", "async"])
def test_text_to_cypher_retriever_runs_the_corrected_query(mode: str) -> None:
    retriever, store = _llama_retriever(
        "Here is the query:\n```cypher\nMATCH (p:Person)-[:ACTD_IN]->(m:Movie) "
        "RETURN p.name\n```")
    question = "Who acted in The Matrix?"
    nodes = (retriever.retrieve(question) if mode == "sync"
             else asyncio.run(retriever.aretrieve(question)))
    fixed = "MATCH (p:Person)-[:ACTED_IN]->(m:Movie) RETURN p.name"
    assert store.ran == [fixed]
    assert nodes[0].node.metadata["query"] == fixed
    assert nodes[0].node.text.startswith(f"Generated Cypher query:\n{fixed}\n")


@pytest.mark.adapters
def test_text_to_cypher_retriever_lets_the_rejection_through() -> None:
    retriever, store = _llama_retriever("MATCH (a:Award) RETURN a")
    with pytest.raises(QueryRejected, match="E201: Unknown node label: :Award"):
        retriever.retrieve("Which awards exist?")
    assert store.ran == []


@pytest.mark.adapters
def test_text_to_cypher_retriever_refuses_a_write(caplog: pytest.LogCaptureFixture) -> None:
    retriever, store = _llama_retriever(f"```cypher\n{DELETE_THE_MATRIX}\n```")
    with pytest.raises(QueryRejected, match="E701: DETACH DELETE is not allowed in a read-only "
                                            "query"):
        retriever.retrieve("Delete The Matrix.")
    assert store.ran == []
    assert len(_warnings(caplog)) == 1


@pytest.mark.adapters
def test_text_to_cypher_retriever_runs_a_write_when_writes_are_allowed() -> None:
    retriever, store = _llama_retriever(DELETE_THE_MATRIX, read_only=False)
    retriever.retrieve("Delete The Matrix.")
    assert store.ran == [DELETE_THE_MATRIX]


# ---- neo4j-graphrag: Text2CypherRetriever, on the Neo4j test server ---------------------------

MOVIES = """
CREATE (matrix:Movie {title: 'The Matrix', released: 1999})
CREATE (keanu:Person {name: 'Keanu Reeves', born: 1964})
CREATE (carrie:Person {name: 'Carrie-Anne Moss', born: 1967})
CREATE (keanu)-[:ACTED_IN {roles: ['Neo']}]->(matrix)
CREATE (carrie)-[:ACTED_IN {roles: ['Trinity']}]->(matrix)
"""

ACTORS = "MATCH (p:Person)-[:ACTED_IN]->(m:Movie) RETURN p.name AS name ORDER BY name"

# (id, options, the model's answer, outcome): the query that ran and the names it returned;
# or an exception raised by the search (QueryRejected: the check's; the retriever's own
# Text2CypherRetrievalError otherwise) with a part of its message.
Searched = namedtuple("Searched", ["query", "names"])
Raised = namedtuple("Raised", ["ours", "text"])

GRAPHRAG_CASES = [
    ("fits", {}, f"```cypher\n{ACTORS}\n```",
     Searched(ACTORS, ["Carrie-Anne Moss", "Keanu Reeves"])),
    ("fixable, fixed and run", {},
     "Here is the query:\n```cypher\nMATCH (p:Persn)-[:ACTD_IN]->(m:Movie) "
     "RETURN p.name AS name ORDER BY name\n```", Searched(ACTORS, ["Carrie-Anne Moss",
                                                                    "Keanu Reeves"])),
    ("write refused", {}, DELETE_THE_MATRIX,
     Raised(True, "the Cypher query is not read-only: " + DELETE_THE_MATRIX
            + "\nE701: DETACH DELETE is not allowed in a read-only query")),
    ("hallucinated name refused", {}, "MATCH (a:Award)<-[:WON]-(p:Person) RETURN p.name",
     Raised(True, "\nE201: Unknown node label: :Award\nE211: Unknown relationship type: :WON")),
    ("no query", {}, "I cannot answer that from this schema.",
     Raised(True, "no Cypher query found in the model's answer")),
    # Writes let through by the check meet the retriever's own refusal.
    ("writes allowed", {"read_only": False}, DELETE_THE_MATRIX,
     Raised(False, "Refusing to execute non-read-only Cypher")),
]


@pytest.mark.adapters
@pytest.mark.parametrize("options, answer, outcome", [c[1:] for c in GRAPHRAG_CASES],
                         ids=[c[0] for c in GRAPHRAG_CASES])
def test_text2cypher_retriever(options: Dict[str, Any], answer: str, outcome: Any,
                               request: pytest.FixtureRequest,
                               caplog: pytest.LogCaptureFixture) -> None:
    retrievers = need("neo4j_graphrag.retrievers")
    llm = need("neo4j_graphrag.llm")
    exceptions = need("neo4j_graphrag.exceptions")

    class ScriptedLLM(llm.LLMInterface):
        """Answers every prompt with the same text."""

        def __init__(self) -> None:
            super().__init__(model_name="scripted")
            self.prompts: List[str] = []

        def invoke(self, input: str, message_history: Any = None,
                   system_instruction: Optional[str] = None) -> Any:
            self.prompts.append(input)
            return llm.LLMResponse(content=answer)

        async def ainvoke(self, input: str, message_history: Any = None,
                          system_instruction: Optional[str] = None) -> Any:
            return self.invoke(input, message_history, system_instruction)

    driver = request.getfixturevalue("neo4j_graph")
    driver.execute_query(MOVIES)
    model = ScriptedLLM()
    schema = Schema.from_neo4j(driver)
    retriever = retrievers.Text2CypherRetriever(
        driver, llm=text2cypher_llm(model, schema, **options), neo4j_schema=schema.to_prompt())
    question = "Who acted in The Matrix?"
    if isinstance(outcome, Searched):
        found = retriever.search(query_text=question)
        assert found.metadata["cypher"] == outcome.query
        assert [item.content for item in found.items] == [
            f"<Record name='{name}'>" for name in outcome.names]
    else:
        with pytest.raises(exceptions.Text2CypherRetrievalError) as caught:
            retriever.search(query_text=question)
        assert isinstance(caught.value, QueryRejected) is outcome.ours
        assert outcome.text in str(caught.value)
        assert len(_warnings(caplog)) == outcome.ours
    assert len(model.prompts) == 1 and question in model.prompts[0]
    assert driver.execute_query("MATCH (m:Movie {title: 'The Matrix'}) RETURN count(m) AS n"
                                ).records[0]["n"] == 1


# ---- the package itself -----------------------------------------------------------------------


def test_docstring_examples() -> None:
    results = doctest.testmod(adapters)
    assert results.attempted >= 5 and results.failed == 0


def test_importing_the_package_imports_no_framework() -> None:
    code = ("import sys, querywarden, querywarden.spark, querywarden.mcp_server\n"
            "print(sorted({m.split('.')[0] for m in sys.modules} & "
            "{'langchain_neo4j', 'langchain_core', 'llama_index', 'neo4j_graphrag', 'pyspark', "
            "'pandas', 'mcp', 'neo4j'}))")
    proc = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          timeout=120)
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout == "[]\n"
