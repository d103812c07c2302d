"""Check Cypher graph queries against a declared graph schema before they run.

The classes and the function come from the extension module ``_querywarden``. ``QueryWarden``
and ``parse_query`` read Cypher 5 (``dialect="cypher5"``) unless told otherwise, where the
extension reads its core dialect; ``Schema`` adds ``from_neo4j``, a schema read from a live
database. This package adds the bundled example schema (:func:`example_schema`),
:func:`extract_cypher` (the query in a model's raw answer), drop-in checks for LangChain
(:func:`corrector`), LlamaIndex (:func:`cypher_validator`) and neo4j-graphrag
(:func:`text2cypher_llm`), and the ``querywarden`` command line, whose ``mcp`` command serves
the checks to agents.
"""

from importlib import resources as _resources

from _querywarden import (
    CypherGenerator,
    QueryInfo,
    ValidationDiagnostic,
    ValidationResult,
)

from querywarden._classes import QueryWarden, Schema, parse_query

from querywarden.adapters import corrector, cypher_validator, text2cypher_llm
from querywarden.extract import extract_cypher

__all__ = [
    "Schema",
    "QueryWarden",
    "ValidationResult",
    "ValidationDiagnostic",
    "CypherGenerator",
    "QueryInfo",
    "parse_query",
    "example_schema",
    "extract_cypher",
    "corrector",
    "cypher_validator",
    "text2cypher_llm",
]


def example_schema() -> Schema:
    """Return the bundled example schema: a small graph of movies and people.

    >>> schema = example_schema()
    >>> schema.node_labels()
    ['Genre', 'Movie', 'Person']
    >>> schema.rel_endpoints("ACTED_IN")
    ('Person', 'Movie')
    """
    data = _resources.files(__name__).joinpath("data").joinpath("example_schema.json")
    return Schema.from_json(data.read_text("utf-8"))
