"""Schema checks in the shapes three LLM frameworks call: LangChain's Cypher query corrector,
LlamaIndex's ``cypher_validator`` hook, and the model of neo4j-graphrag's
``Text2CypherRetriever``. No framework is needed to import or use this module.

The checks are read-only unless told otherwise: a query that may write is refused. Each refusal
is logged at WARNING on the ``querywarden.adapters`` logger, and each correction at INFO.
"""

from __future__ import annotations

import copy
import importlib
import importlib.util
import logging
import re
from collections.abc import Mapping
from functools import lru_cache
from typing import Any, Dict, Iterable, List, Optional, Sequence, Tuple, Union

from _querywarden import Schema, ValidationResult
from querywarden._classes import QueryWarden
from querywarden.extract import extract_cypher

__all__ = ["corrector", "cypher_validator", "text2cypher_llm", "QueryCorrector",
           "CypherValidator", "Text2CypherLLM", "QueryRejected", "schema_from_triples"]

# (start label, relationship type, end label), as a tuple (LangChain's Schema namedtuple is one)
# or as a mapping with the keys "start", "type" and "end" (a graph's structured schema).
Triple = Union[Sequence[str], Mapping[str, str]]
SchemaLike = Union[Schema, Iterable[Triple]]

# A corrected query is checked again, since fixing a name can uncover an error behind it (a
# property of a label that was misspelt); this many rounds at most.
_ROUNDS = 3
# Checks against triples keep this many wardens, one per set of property names queries used.
_OPEN_WARDENS = 64

_log = logging.getLogger(__name__)
_log.addHandler(logging.NullHandler())  # no output unless the application configures logging

_dialect_keyword: Optional[bool] = None  # whether QueryWarden takes dialect=; found on first use

# A variable bound before the query starts, with its labels or types (see QueryWarden's bound).
Bound = Mapping[str, Sequence[str]]


def _warden_options(read_only: bool = True, read_only_procedures: Optional[Sequence[str]] = None,
                   bound: Optional[Bound] = None, dialect: Optional[str] = "cypher5"
                   ) -> Dict[str, Any]:
    """The keyword arguments of :func:`make_warden` for the adapters' options, as given.

    Raises TypeError for a `read_only` that is not a bool or a `dialect` that is neither a str
    nor None, and ValueError for `read_only_procedures` without `read_only` (there every
    procedure may be called already). The other checks are QueryWarden's own, made when the
    adapter builds its warden.
    """
    if not isinstance(read_only, bool):
        raise TypeError(f"argument 'read_only': '{type(read_only).__name__}' object cannot be "
                        "converted to 'bool'")
    if dialect is not None and not isinstance(dialect, str):
        raise TypeError(f"argument 'dialect': '{type(dialect).__name__}' object cannot be "
                        "converted to 'str'")
    if read_only_procedures and not read_only:
        raise ValueError("read_only_procedures needs read_only=True: without it every "
                         "procedure may be called")
    options: Dict[str, Any] = {"read_only": read_only, "dialect": dialect}
    if bound is not None:
        options["bound"] = bound
    if read_only_procedures is not None:
        options["read_only_procedures"] = read_only_procedures
    return options


def make_warden(schema: Schema, dialect: Optional[str] = "cypher5", **options: Any) -> QueryWarden:
    """A QueryWarden for `schema` with `options` (QueryWarden's read_only, bound and
    read_only_procedures), for the Cypher that models write for Neo4j: `dialect` ("cypher5"
    by default) when this build's QueryWarden accepts a dialect, the default dialect otherwise.
    QueryWarden's TypeError and ValueError for bad options propagate."""
    global _dialect_keyword
    factory: Any = QueryWarden  # the keyword is not in every build's signature
    if _dialect_keyword is None:
        try:
            warden: QueryWarden = factory(schema, dialect=dialect, **options)
        except TypeError as error:
            refused = error
        else:
            _dialect_keyword = True
            return warden
        # The TypeError may be about another option: then it is raised again without the
        # dialect, and the question stays open.
        try:
            warden = factory(schema, **options)
        except TypeError:
            raise refused from None
        _dialect_keyword = False
        return warden
    if _dialect_keyword:
        warden = factory(schema, dialect=dialect, **options)
    else:
        warden = factory(schema, **options)
    return warden


def _triple(item: Triple) -> Tuple[str, str, str]:
    if isinstance(item, Mapping):
        return item["start"], item["type"], item["end"]
    start, rel_type, end = item
    return start, rel_type, end


def schema_from_triples(triples: Iterable[Triple], properties: Iterable[str] = ()) -> Schema:
    """A schema with the labels and relationship types of ``(start, type, end)`` triples.

    Every label and type gets the names in `properties` (none by default): triples say nothing
    about properties.
    """
    props = sorted(set(properties))
    nodes: Dict[str, List[str]] = {}
    relationships: Dict[str, List[Any]] = {}  # each a list of (start, end, properties)
    for item in triples:
        start, rel_type, end = _triple(item)
        nodes.setdefault(start, props)
        nodes.setdefault(end, props)
        pairs = relationships.setdefault(rel_type, [])
        if (start, end, props) not in pairs:
            pairs.append((start, end, props))
    return Schema(nodes, relationships)


# A name as a query may write it: a backticked name (group 1) or a bare identifier.
_WRITTEN_NAME = re.compile(r"`((?:[^`]|``)+)`|[^\W\d]\w*")


def _written_names(query: str) -> frozenset[str]:
    """Every name the query could use as a property key, and more (keywords, variables, words
    in strings): declaring a name the query does not use as a key changes no finding."""
    return frozenset(m.group(0) if m.group(1) is None else m.group(1).replace("``", "`")
                     for m in _WRITTEN_NAME.finditer(query))


class _Check:
    """Validates queries against a Schema, or against triples, with the wardens' `options`
    (see make_warden). Triples declare no properties, so there any property fits: each query
    is checked against the triples' schema with the property names the query uses."""

    def __init__(self, schema: SchemaLike, options: Dict[str, Any]):
        self._warden: Optional[QueryWarden] = None
        self._options = options
        self.triples: List[Tuple[str, str, str]] = []
        self._open_wardens: Dict[frozenset[str], QueryWarden] = {}
        if isinstance(schema, Schema):
            self._warden = make_warden(schema, **options)
            for rel_type in schema.rel_types():
                for start, end in schema.rel_endpoint_pairs(rel_type):
                    self.triples.append((start, rel_type, end))
        else:
            self.triples = [_triple(item) for item in schema]
            self._open_warden(frozenset())  # now, so that bad options raise here

    def _open_warden(self, properties: frozenset[str]) -> QueryWarden:
        warden = self._open_wardens.get(properties)
        if warden is None:
            if len(self._open_wardens) >= _OPEN_WARDENS:
                self._open_wardens.clear()
            warden = make_warden(schema_from_triples(self.triples, properties), **self._options)
            self._open_wardens[properties] = warden
        return warden

    def validate(self, query: str) -> ValidationResult:
        if self._warden is not None:
            return self._warden.validate(query)
        # Triples declare no properties, so any key fits: every name the query writes is declared
        # (a key behind a misspelt label too, for the corrected query must check without error).
        return self._open_warden(_written_names(query)).validate(query)

    def fit(self, query: str) -> Tuple[Optional[str], ValidationResult]:
        """(the query, or its correction, that fits the schema, or None; the last result)."""
        result = self.validate(query)
        for _ in range(_ROUNDS):
            if result.is_valid:
                return query, result
            if result.fixed_query is None:
                break
            query = result.fixed_query
            result = self.validate(query)
        return (query if result.is_valid else None), result


# The code of a writing clause or procedure call in a read-only query.
_WRITE_CODE = "E701"


def _refusal(query: str, result: ValidationResult) -> str:
    """Why `query` is refused: a heading, then one line per error of `result` (code: message)."""
    errors = [d for d in result.diagnostics if d.severity == "error"]
    if any(d.code == _WRITE_CODE for d in errors):
        heading = "the Cypher query is not read-only"
    else:
        heading = "the Cypher query does not fit the schema"
    return "\n".join([f"{heading}: {query}"] + [f"{d.code}: {d.message.strip()}" for d in errors])


class _Guard:
    """What both adapters share: the check, and the outcome of the last query checked."""

    def __init__(self, schema: SchemaLike, options: Dict[str, Any]):
        self._check = _Check(schema, options)
        #: The ValidationResult of the last query checked (of its correction, when corrected);
        #: None before the first call and for an answer that held no query.
        self.last_result: Optional[ValidationResult] = None
        #: Why the last query was refused (its errors, one per line), or None when it passed.
        self.last_reason: Optional[str] = None

    def _refuse(self, reason: str, result: Optional[ValidationResult]) -> None:
        self.last_result, self.last_reason = result, reason
        _log.warning("%s", reason)

    def _fit(self, query: str) -> Optional[str]:
        """The query, or its correction, that passes; None (logged, and kept as the last
        reason) when it cannot be made to."""
        fitting, result = self._check.fit(query)
        if fitting is None:
            self._refuse(_refusal(query, result), result)
            return None
        self.last_result, self.last_reason = result, None
        if fitting is not query:
            _log.info("corrected the Cypher query %r to %r", query, fitting)
        return fitting


class QueryCorrector(_Guard):
    """Called with a Cypher query, returns it when it fits the schema (warnings allowed), the
    corrected query when every error has a fix, and "" when it cannot be made to fit (including
    a query that does not parse, and, when read-only, a query that may write): the contract of
    LangChain's ``CypherQueryCorrector``. Why a query was refused is logged and kept in
    ``last_reason``, its ValidationResult in ``last_result``. Options as for
    :func:`corrector`."""

    def __init__(self, schema: SchemaLike, *, read_only: bool = True,
                 read_only_procedures: Optional[Sequence[str]] = None,
                 bound: Optional[Bound] = None, dialect: Optional[str] = "cypher5"):
        super().__init__(schema, _warden_options(read_only, read_only_procedures, bound, dialect))
        # What LangChain's corrector keeps: its (start, type, end) triples.
        self.schemas: List[Tuple[str, str, str]] = list(self._check.triples)

    def correct_query(self, query: str) -> str:
        fitting = self._fit(query)
        return "" if fitting is None else fitting

    def __call__(self, query: str) -> str:
        return self.correct_query(query)


class QueryRejected(ValueError):
    """A model's answer whose query cannot be made to fit the schema, or may write where only
    reading is allowed. ``query`` is the query (None when the answer held none); ``result`` the
    last ValidationResult (None likewise)."""

    def __init__(self, message: str, query: Optional[str], result: Optional[ValidationResult]):
        super().__init__(message)
        self.query = query
        self.result = result


class CypherValidator(_Guard):
    """Called with a model's answer, returns the query in it when the query fits the schema,
    or its correction when every error has a fix; otherwise raises QueryRejected (a
    ValueError) whose message lists the diagnostics, and which is also logged and kept in
    ``last_reason`` (the ValidationResult in ``last_result``). With ``extract`` (the default)
    the query is first taken out of the answer with :func:`extract_cypher`. Options as for
    :func:`cypher_validator`."""

    def __init__(self, schema: SchemaLike, extract: bool = True, *, read_only: bool = True,
                 read_only_procedures: Optional[Sequence[str]] = None,
                 bound: Optional[Bound] = None, dialect: Optional[str] = "cypher5"):
        super().__init__(schema, _warden_options(read_only, read_only_procedures, bound, dialect))
        self.extract = extract

    def __call__(self, answer: str) -> str:
        query = extract_cypher(answer) if self.extract else answer
        if query is None:
            reason = "no Cypher query found in the model's answer"
            self._refuse(reason, None)
            raise QueryRejected(reason, None, None)
        fitting = self._fit(query)
        if fitting is None:
            assert self.last_reason is not None
            raise QueryRejected(self.last_reason, query, self.last_result)
        return fitting


@lru_cache(maxsize=None)
def _langchain_corrector_class() -> Optional[type]:
    """QueryCorrector made a subclass of LangChain's CypherQueryCorrector, when langchain-neo4j
    is installed: GraphCypherQAChain accepts only such instances as its corrector."""
    try:
        if importlib.util.find_spec("langchain_neo4j") is None:
            return None
        module = importlib.import_module("langchain_neo4j.chains.graph_qa.cypher_utils")
    except (ImportError, ValueError):
        return None
    base = getattr(module, "CypherQueryCorrector", None)
    if not isinstance(base, type):
        return None
    return type("QueryCorrector", (QueryCorrector, base),
                {"__module__": __name__, "__doc__": QueryCorrector.__doc__})


def corrector(schema: SchemaLike, *, read_only: bool = True,
              read_only_procedures: Optional[Sequence[str]] = None,
              bound: Optional[Bound] = None, dialect: Optional[str] = "cypher5"
              ) -> QueryCorrector:
    """A drop-in for LangChain's ``CypherQueryCorrector``: a callable that returns the query
    when it fits `schema`, the corrected query when every error has a fix, and "" otherwise.
    Why a query was refused is logged (WARNING, logger ``querywarden.adapters``) and kept on
    the callable: ``last_reason`` (text, None after a query that passed) and ``last_result``.

    `schema` is a Schema, or ``(start, type, end)`` triples as LangChain's corrector takes them
    (tuples, its ``Schema`` namedtuples, or the ``{"start", "type", "end"}`` dicts of a graph's
    structured schema); with triples any property fits. When langchain-neo4j is installed the
    callable is also a ``CypherQueryCorrector``, so ``GraphCypherQAChain`` accepts it as its
    ``cypher_query_corrector``.

    The options are QueryWarden's: `read_only` (on by default: a query that may write is
    refused; ``read_only=False`` lets writes through), `read_only_procedures` (procedures or
    namespaces such as ``"apoc.meta.*"`` allowed besides the built-in read-only ones; needs
    `read_only`), `bound` (variables bound before the query starts, with their labels) and
    `dialect` ("cypher5" by default, or "core"). Bad values raise TypeError or ValueError here.

    >>> fix = corrector([("Person", "ACTED_IN", "Movie")])
    >>> fix("MATCH (p:Person)-[:ACTED_IN]->(m:Movie) RETURN p.name")
    'MATCH (p:Person)-[:ACTED_IN]->(m:Movie) RETURN p.name'
    >>> fix("MATCH (p:Persn)-[:ACTED_IN]->(m:Movie) RETURN p.name")
    'MATCH (p:Person)-[:ACTED_IN]->(m:Movie) RETURN p.name'
    >>> fix("MATCH (p:Person)-[:DIRECTED]->(m:Movie) RETURN p.name")
    ''
    >>> fix("MATCH (m:Movie {title: 'The Matrix'}) DETACH DELETE m")
    ''
    >>> print(fix.last_reason)
    the Cypher query is not read-only: MATCH (m:Movie {title: 'The Matrix'}) DETACH DELETE m
    E701: DETACH DELETE is not allowed in a read-only query
    """
    options: Dict[str, Any] = {"read_only": read_only, "bound": bound, "dialect": dialect,
                               "read_only_procedures": read_only_procedures}
    flavour = _langchain_corrector_class()
    if flavour is None:
        return QueryCorrector(schema, **options)
    instance: QueryCorrector = flavour(schema, **options)
    return instance


def cypher_validator(schema: SchemaLike, extract: bool = True, *, read_only: bool = True,
                     read_only_procedures: Optional[Sequence[str]] = None,
                     bound: Optional[Bound] = None, dialect: Optional[str] = "cypher5"
                     ) -> CypherValidator:
    """The ``cypher_validator`` hook of LlamaIndex's ``TextToCypherRetriever``: called with the
    model's raw answer, returns the query to run (the query in the answer, or its correction)
    or raises QueryRejected, a ValueError whose message lists the diagnostics. The retriever
    runs the returned query and lets the exception reach its caller. The refusal is also
    logged and kept on the callable, as for :func:`corrector`.

    `schema` is a Schema or ``(start, type, end)`` triples, and the options (read-only by
    default) are QueryWarden's, as for :func:`corrector`.

    >>> check = cypher_validator([("Person", "ACTED_IN", "Movie")])
    >>> check("```cypher\\nMATCH (p:Person)-[:ACTD_IN]->(m:Movie) RETURN m.title\\n```")
    'MATCH (p:Person)-[:ACTED_IN]->(m:Movie) RETURN m.title'
    >>> check("MATCH (a:Award) RETURN a")
    Traceback (most recent call last):
    ...
    querywarden.adapters.QueryRejected: the Cypher query does not fit the schema: MATCH (a:Award) RETURN a
    E201: Unknown node label: :Award
    """
    return CypherValidator(schema, extract, read_only=read_only,
                           read_only_procedures=read_only_procedures, bound=bound,
                           dialect=dialect)


@lru_cache(maxsize=None)
def _graphrag_rejection() -> type:
    """QueryRejected, made a subclass of neo4j-graphrag's Text2CypherRetrievalError too when
    neo4j-graphrag is installed, so that a retriever's callers catch it as the retriever's own
    failure to produce a query."""
    try:
        if importlib.util.find_spec("neo4j_graphrag") is None:
            return QueryRejected
        module = importlib.import_module("neo4j_graphrag.exceptions")
    except (ImportError, ValueError):
        return QueryRejected
    base = getattr(module, "Text2CypherRetrievalError", None)
    if not isinstance(base, type) or not issubclass(base, Exception):
        return QueryRejected
    return type("QueryRejected", (QueryRejected, base),
                {"__module__": __name__, "__doc__": QueryRejected.__doc__})


def _with_content(response: Any, content: str) -> Any:
    """A copy of the model's response with `content` as its text (a pydantic model, as
    neo4j-graphrag's LLMResponse, is copied with model_copy)."""
    model_copy = getattr(response, "model_copy", None)
    if callable(model_copy):
        return model_copy(update={"content": content})
    duplicate = copy.copy(response)
    duplicate.content = content
    return duplicate


class Text2CypherLLM(_Guard):
    """A model (neo4j-graphrag's ``LLMInterface``, or anything whose ``invoke`` returns a
    response with a ``content`` text) whose answers are checked Cypher queries: ``invoke`` and
    ``ainvoke`` call the model, take the query out of its answer (:func:`extract_cypher`) and
    return the response with the query, or its correction when every error has a fix, as its
    content. Otherwise they raise QueryRejected (with neo4j-graphrag installed, also its
    ``Text2CypherRetrievalError``), whose message lists the diagnostics; the reason is logged
    and kept in ``last_reason`` (the ValidationResult in ``last_result``). Other attributes are
    the model's. Options as for :func:`text2cypher_llm`."""

    def __init__(self, llm: Any, schema: SchemaLike, *, read_only: bool = True,
                 read_only_procedures: Optional[Sequence[str]] = None,
                 bound: Optional[Bound] = None, dialect: Optional[str] = "cypher5"):
        if not callable(getattr(llm, "invoke", None)):
            raise TypeError(f"argument 'llm': '{type(llm).__name__}' object has no invoke "
                            "method")
        super().__init__(schema, _warden_options(read_only, read_only_procedures, bound, dialect))
        #: The model whose answers are checked.
        self.llm = llm

    def __getattr__(self, name: str) -> Any:
        if name == "llm":  # not set yet (while copying, say): not the model's to answer
            raise AttributeError(name)
        return getattr(self.llm, name)

    def _checked(self, response: Any) -> Any:
        query = extract_cypher(response.content)
        if query is None:
            reason = "no Cypher query found in the model's answer"
            self._refuse(reason, None)
            raise _graphrag_rejection()(reason, None, None)
        fitting = self._fit(query)
        if fitting is None:
            assert self.last_reason is not None
            raise _graphrag_rejection()(self.last_reason, query, self.last_result)
        return _with_content(response, fitting)

    def invoke(self, *args: Any, **kwargs: Any) -> Any:
        """The model's response to the arguments, with the checked query as its content."""
        return self._checked(self.llm.invoke(*args, **kwargs))

    async def ainvoke(self, *args: Any, **kwargs: Any) -> Any:
        """As :meth:`invoke`, awaiting the model's ``ainvoke``."""
        return self._checked(await self.llm.ainvoke(*args, **kwargs))


def text2cypher_llm(llm: Any, schema: SchemaLike, *, read_only: bool = True,
                    read_only_procedures: Optional[Sequence[str]] = None,
                    bound: Optional[Bound] = None, dialect: Optional[str] = "cypher5"
                    ) -> Text2CypherLLM:
    """`llm` with its answers checked, for neo4j-graphrag's ``Text2CypherRetriever``, which
    runs the query its model answers with: ``Text2CypherRetriever(driver,
    llm=text2cypher_llm(llm, schema), neo4j_schema=schema.to_prompt())``. The retriever then
    runs the query in the model's answer when it fits `schema`, or its correction when every
    error has a fix; otherwise the model's call raises QueryRejected (also a
    ``Text2CypherRetrievalError``), which reaches the caller of ``search`` before anything
    runs. The refusal is also logged and kept on the returned object, as for
    :func:`corrector`.

    `schema` is a Schema (``Schema.from_neo4j(driver)`` reads the database's) or ``(start,
    type, end)`` triples, and the options (read-only by default) are QueryWarden's, as for
    :func:`corrector`.

    >>> from types import SimpleNamespace
    >>> class Model:  # stands in for an LLMInterface
    ...     def invoke(self, prompt):
    ...         return SimpleNamespace(content="```cypher\\n" + prompt + "\\n```")
    >>> model = text2cypher_llm(Model(), [("Person", "ACTED_IN", "Movie")])
    >>> model.invoke("MATCH (p:Persn)-[:ACTED_IN]->(m:Movie) RETURN m").content
    'MATCH (p:Person)-[:ACTED_IN]->(m:Movie) RETURN m'
    >>> model.invoke("MATCH (m:Movie {title: 'The Matrix'}) DETACH DELETE m")
    Traceback (most recent call last):
    ...
    querywarden.adapters.QueryRejected: the Cypher query is not read-only: MATCH (m:Movie {title: 'The Matrix'}) DETACH DELETE m
    E701: DETACH DELETE is not allowed in a read-only query
    """
    return Text2CypherLLM(llm, schema, read_only=read_only,
                          read_only_procedures=read_only_procedures, bound=bound,
                          dialect=dialect)
