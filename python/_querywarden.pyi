"""Type stubs for the ``_querywarden`` extension module.

The module checks Cypher queries against a declared graph schema. It has exactly seven names:
the classes ``Schema``, ``QueryWarden``, ``ValidationResult``, ``ValidationDiagnostic``,
``CypherGenerator`` and ``QueryInfo``, and the function ``parse_query``. Every parameter may be
passed by position or by keyword; every method returns a new object.
"""

from collections.abc import Iterable, Mapping, Sequence
from typing import Any, Literal, TypeAlias, TypedDict, final

from typing_extensions import Self, disjoint_base

# A label's or type's properties: their names, or a dict from name to type (None: untyped).
_Properties: TypeAlias = Sequence[str] | Mapping[str, str | None]

# The role of the name a diagnostic concerns (ValidationDiagnostic.subject).
_Role: TypeAlias = Literal["label", "rel_type", "property_key", "variable", "function"]
_Subject: TypeAlias = tuple[_Role | None, str | None, str | None]

# Pickled states, read back by each class's _from_state (a Schema pickles as its JSON text, read
# back by from_json): a warden's (schema, options), a diagnostic's (code, message, suggestion
# (original, replacement, description), position (line, col), spans, subject), a result's
# (diagnostic states, fixed_query) and a QueryInfo's (is_valid, errors, labels_used,
# rel_types_used, properties_used, is_read_only).
_WardenState: TypeAlias = tuple[Schema, dict[str, Any]]
_DiagnosticState: TypeAlias = tuple[
    str, str, tuple[str, str, str] | None, tuple[int, int] | None, tuple[tuple[int, int], ...],
    _Subject,
]
_ResultState: TypeAlias = tuple[tuple[_DiagnosticState, ...], str | None]
_QueryInfoState: TypeAlias = tuple[bool, list[str], list[str], list[str], list[str], bool]

class _Columns(TypedDict):
    """What QueryWarden.validate_columns returns: one entry per query in each list."""

    is_valid: list[bool]
    codes: list[list[str]]
    messages: list[list[str]]
    fixed_query: list[str | None]

class _CodeInfo(TypedDict):
    """One code of ValidationDiagnostic.codes(): the table's row and its explanation."""

    code: str
    code_name: str
    severity: Literal["error", "warning"]
    summary: str
    example: str
    fix: str
# One relationship type: its (source, target, properties), or a list of such triples for a type
# that connects several label pairs.
_RelationshipValue: TypeAlias = (
    tuple[str, str, _Properties] | list[tuple[str, str, _Properties]]
)

@disjoint_base
class Schema:
    """A graph schema: node labels with their properties, and relationship types with the
    (source label, target label) pairs they connect and their properties. Properties may carry
    a type ("STRING", "INTEGER", "DATE_TIME", ...). Immutable once built.

    ``nodes`` maps each label to a sequence of property names (a list or tuple, not a str) or to
    a dict from name to type (None for an untyped name); ``relationships`` maps each type to a
    tuple ``(source, target, properties)``, or to a list of such tuples when the type connects
    several pairs (its properties are the union over them)::

        Schema({"Person": ["name", "born"], "Movie": {"title": "STRING"}},
               {"ACTED_IN": ("Person", "Movie", ["roles"]),
                "DIRECTED": [("Person", "Movie", []), ("Director", "Movie", [])]})

    Raises TypeError for values of the wrong shape. ``==`` compares identity. The class may be
    subclassed: the constructor, the ``from_*`` class methods and ``merge`` build an object of
    the class they are called on.
    """

    def __new__(
        cls,
        nodes: Mapping[str, _Properties],
        relationships: Mapping[str, _RelationshipValue],
    ) -> Self: ...
    @classmethod
    def from_dict(cls, d: Mapping[str, Any]) -> Self:
        """Build a schema from a dict with the keys "nodes" and "relationships", in the shape
        that to_dict() returns or as ``json.loads`` reads the text of to_json() (a triple may be
        a list of three items). Other keys are ignored.

        Raises KeyError when a key is missing, TypeError when its value is not a dict.
        """

    @classmethod
    def from_json(cls, json_str: str) -> Self:
        """Build a schema from its JSON text, as written by to_json().

        The text is ``{"nodes": {label: [properties]}, "relationships": {type: [source,
        target, [properties]]}}``; properties may also be ``{name: type or null}`` and a type
        may map to a list of ``[source, target, properties]`` triples. Raises ValueError
        ("Invalid Schema JSON: ...", with line and column) for malformed JSON or a text of the
        wrong shape.
        """

    @classmethod
    def from_structured_schema(cls, d: Mapping[str, Any]) -> Self:
        """Build a schema from a structured-schema dict, the shape graph-database integrations
        for language-model frameworks produce: ``{"node_props": {label: [{"property": name,
        "type": T}, ...]}, "rel_props": {type: [...]}, "relationships": [{"start": a, "type":
        t, "end": b}, ...]}``. A property may also be given by its name alone; other keys are
        ignored ("rel_props" may be absent). Every start and end label is declared.

        Raises ValueError naming the path of a malformed entry, e.g. "Invalid structured schema
        at node_props['Person'][1]: expected a property name or a dict with 'property' and
        'type', got int".
        """

    @classmethod
    def from_triples(
        cls, triples: Iterable[Sequence[str]], nodes: Mapping[str, _Properties] | None = None
    ) -> Self:
        """Build a schema from ``(start, type, end)`` triples (a list or tuple of lists or
        tuples), a type listed with several pairs connecting each of them, and optional label
        properties as for the constructor's ``nodes``. Every start and end label is declared.

        Raises ValueError for a malformed triple, TypeError for malformed ``nodes``.
        """

    def node_labels(self) -> list[str]:
        """Return every node label, sorted byte-wise."""

    def rel_types(self) -> list[str]:
        """Return every relationship type, sorted byte-wise."""

    def has_node_label(self, label: str) -> bool:
        """Return whether ``label`` is a declared node label (exact, case-sensitive match)."""

    def has_rel_type(self, rel_type: str) -> bool:
        """Return whether ``rel_type`` is a declared relationship type (exact match)."""

    def node_properties(self, label: str) -> list[str]:
        """Return the list of properties declared for a node label, sorted; empty when the
        label is not declared."""

    def rel_properties(self, rel_type: str) -> list[str]:
        """Return the list of properties declared for a relationship type, sorted; empty when
        the type is not declared."""

    def rel_endpoints(self, rel_type: str) -> tuple[str, str] | None:
        """Return the (source label, target label) of a relationship type (its first pair), or
        None when the type is not declared."""

    def rel_endpoint_pairs(self, rel_type: str) -> list[tuple[str, str]]:
        """Return every (source label, target label) pair of a relationship type, in
        declaration order; an empty list when the type is not declared."""

    def property_type(self, label_or_type: str, name: str) -> str | None:
        """Return the declared type of property ``name`` of a node label (or, when no label of
        that name declares it, of a relationship type), or None when it is untyped or not
        declared."""

    def to_dict(self) -> dict[str, dict[str, Any]]:
        """Return the schema as a dict ``{"nodes": {label: [properties]}, "relationships":
        {type: (source, target, [properties])}}``, sorted, accepted by from_dict(). Typed
        properties are a dict ``{name: type or None}``; a type with several pairs maps to a
        list of such tuples."""

    def to_json(self) -> str:
        """Return the schema as one line of JSON text, accepted by from_json()."""

    def merge(self, other: Schema) -> Self:
        """Return a new schema with the labels and types of both schemas. Property sets of a
        name declared in both are united (a property keeps this schema's type when it has one);
        a relationship type keeps this schema's endpoint pairs first, then the other's new
        ones."""

    def to_prompt(self) -> str:
        """Return a plain-text listing of the schema with aligned columns, for a prompt."""

    def to_markdown(self) -> str:
        """Return the schema as two Markdown tables (nodes, relationships)."""

    def to_cypher_context(self) -> str:
        """Return the schema as inline Cypher patterns such as ``(:Person {name})`` and
        ``(:Person)-[:ACTED_IN {roles}]->(:Movie)``."""

@disjoint_base
class QueryWarden:
    """Validates Cypher queries against a schema (copied at construction), with options:

    - ``read_only``: a query that may write is an error, E701, naming its first writing clause
      (CREATE, MERGE, SET, REMOVE, DELETE, FOREACH, or a call of a procedure that is not known
      to be read-only; see parse_query).
    - ``bound``: variables bound before the query starts, each with the node labels or
      relationship types it is known to have (empty: unknown), as in the fragment a
      vector-search retriever appends to its search: ``{"node": ["Chunk"], "score": []}``.
    - ``read_only_procedures``: procedures added to the built-in read-only ones; a name, or a
      namespace such as ``"apoc.meta.*"``.
    - ``dialect`` (keyword only): the language queries are read in, ``"core"`` (the compact
      subset, the default; None also means it) or ``"cypher5"`` (Cypher 5 as Neo4j 5.26
      accepts it).

    Raises TypeError for arguments of the wrong type and ValueError for a bound label that is
    neither a node label nor a relationship type of the schema, an empty variable name, a
    malformed procedure entry or an unknown dialect. Pickles as its schema and options. The
    package's ``querywarden.QueryWarden`` is a subclass that reads ``"cypher5"`` by default.
    """

    def __new__(
        cls,
        schema: Schema,
        read_only: bool = False,
        bound: Mapping[str, Sequence[str]] | None = None,
        read_only_procedures: Sequence[str] | None = None,
        *,
        dialect: Literal["core", "cypher5"] | None = "core",
    ) -> Self: ...
    @property
    def options(self) -> dict[str, Any]:
        """The options as a new dict of keyword arguments: ``QueryWarden(w.schema,
        **w.options)`` builds a warden that validates as ``w`` does. ``"dialect"`` is present
        only when it is not ``"core"``."""
    @property
    def schema(self) -> Schema:
        """The schema this validator was constructed with."""

    def validate(self, query: str) -> ValidationResult:
        """Validate one query. Never raises for any query text: syntax errors and schema
        mismatches are the content of the result. A value that is not a str raises TypeError."""

    def validate_batch(self, queries: Iterable[object]) -> list[ValidationResult]:
        """Validate multiple queries at once and return one ``ValidationResult`` per query, in
        the order of ``queries``.

        ``queries`` is any iterable (a list, a generator, a pandas Series) but a str or bytes
        (TypeError). A cell that is not a str (None, NaN, a number, bytes) does not stop the
        batch: its result is not valid, with one error, E100, naming what the cell held
        ("Not a query text: the cell is float nan"). An exception raised while the cells are
        read (by the iterable, or UnicodeEncodeError for a lone surrogate) names the cell's
        index ("queries[3]").

        The queries are validated in parallel on a thread pool shared by the process, with the
        interpreter lock released for the duration of the batch.
        """

    def validate_columns(self, queries: Iterable[object]) -> _Columns:
        """Validate multiple queries as validate_batch does and return the results as columns:
        a dict of four equal-length lists, "is_valid", "codes" (each diagnostic's code, errors
        and warnings in order), "messages" (their messages) and "fixed_query".

        ``pandas.DataFrame(...)`` and ``pyarrow.table(...)`` take the dict as it is. No result
        or diagnostic objects are made.
        """

    @classmethod
    def _from_state(cls, state: _WardenState) -> Self: ...

@final
class ValidationResult:
    """The outcome of validating one query. True when the query is valid; ``len()`` is the
    number of errors. Created only by QueryWarden."""

    @property
    def is_valid(self) -> bool:
        """True when the query has no errors (warnings do not count)."""

    @property
    def errors(self) -> list[str]:
        """All errors (syntax + semantic) combined."""

    @property
    def syntax_errors(self) -> list[str]:
        """Parse/syntax errors only."""

    @property
    def semantic_errors(self) -> list[str]:
        """Schema-level semantic errors only."""

    @property
    def warnings(self) -> list[str]:
        """Advisory warnings (not errors — query still runs, but may be slow or incorrect)."""

    @property
    def fixed_query(self) -> str | None:
        """Auto-corrected query when all errors are fixable and the result checks without error,
        or None."""

    @property
    def diagnostics(self) -> list[ValidationDiagnostic]:
        """Structured diagnostics with error codes, suggestions, and positions."""

    def to_dict(self) -> dict[str, Any]:
        """Return the result as a plain Python dict."""

    def to_json(self) -> str:
        """Return the result as a compact JSON string."""

    def __bool__(self) -> bool: ...
    def __len__(self) -> int: ...
    @classmethod
    def _from_state(cls, state: _ResultState) -> ValidationResult: ...

@final
class ValidationDiagnostic:
    """One finding: a code such as "E201", a severity, a message, optionally a suggested
    replacement and, for syntax errors, a line and column. Created only by QueryWarden."""

    @property
    def code(self) -> str:
        """Short error code (e.g. "E201")."""

    @property
    def code_name(self) -> str:
        """Human-readable code name (e.g. "UnknownNodeLabel")."""

    @property
    def severity(self) -> Literal["error", "warning"]:
        """'error' or 'warning'."""

    @property
    def message(self) -> str:
        """Full human-readable message."""

    @property
    def suggestion_original(self) -> str | None:
        """Original text fragment to replace, or None."""

    @property
    def suggestion_replacement(self) -> str | None:
        """Suggested replacement text, or None."""

    @property
    def suggestion_description(self) -> str | None:
        """Human-readable description of the suggestion, or None."""

    @property
    def position_line(self) -> int | None:
        """1-based line number (parse errors only), or None."""

    @property
    def position_col(self) -> int | None:
        """1-based column number (parse errors only), or None."""

    @property
    def subject(self) -> _Subject:
        """What the diagnostic concerns, as ``(role, name, variable)``: ``role`` is "label",
        "rel_type", "property_key", "variable" or "function", or None for a finding about the
        query's shape; ``name`` is the name the finding is about as the query spells it (without
        backticks), or None; ``variable`` is the variable the finding also concerns (the one a
        property is read through; for E403, the relationship's), or None."""

    @property
    def spans(self) -> tuple[tuple[int, int], ...]:
        """The parts of the query the diagnostic concerns, as (start, end) character offsets:
        ``query[start:end]`` is the unknown name, the relationship, the variable; for a syntax
        error, the character at the failure position (empty at the end of the query)."""

    def to_dict(self) -> dict[str, str | int | None]:
        """Return the diagnostic as a dict with its nine fields."""

    @staticmethod
    def codes() -> list[_CodeInfo]:
        """The table of diagnostic codes, in its order: each code ("E201"), its code_name and
        severity, and its explanation: summary (what it means), example (a query that draws it
        from the bundled example schema) and fix (how to remove it)."""

    @classmethod
    def _from_state(cls, state: _DiagnosticState) -> ValidationDiagnostic: ...

@disjoint_base
class CypherGenerator:
    """Generates random schema-conformant queries of named shapes. With a seed the stream is
    reproducible; without one it is seeded from the operating system."""

    def __new__(cls, schema: Schema, seed: int | None = None) -> Self: ...
    def generate(self, query_type: str) -> str:
        """Generate one query of ``query_type`` (one of supported_types()). Raises ValueError
        for an unknown type."""

    def generate_batch(self, query_type: str, n: int) -> list[str]:
        """Generate n queries of the given type in a single call, equal to n generate() calls.

        Raises ValueError when the type is not supported.
        """

    @staticmethod
    def supported_types() -> list[str]:
        """Return the names of the 13 query shapes."""

@final
class QueryInfo:
    """Information extracted from a parsed query without a schema."""

    @property
    def is_valid(self) -> bool:
        """True if the query is syntactically valid."""

    @property
    def errors(self) -> list[str]:
        """Syntax error messages (empty if valid)."""

    @property
    def labels_used(self) -> list[str]:
        """Node labels referenced in the query."""

    @property
    def rel_types_used(self) -> list[str]:
        """Relationship types referenced in the query."""

    @property
    def properties_used(self) -> list[str]:
        """Property keys accessed in the query (e.g. ``name``, ``age``)."""

    @property
    def is_read_only(self) -> bool:
        """True if the query parses and cannot write: no CREATE, MERGE, SET, REMOVE, DELETE or
        FOREACH anywhere in it, and no call of a procedure outside the read-only list."""

    def __bool__(self) -> bool: ...
    @classmethod
    def _from_state(cls, state: _QueryInfoState) -> QueryInfo: ...

def parse_query(
    query: str,
    read_only_procedures: Sequence[str] | None = None,
    *,
    dialect: Literal["core", "cypher5"] | None = "core",
) -> QueryInfo:
    """Parse a Cypher query and return structural information without requiring a schema.

    ``dialect`` is ``"core"`` (the compact subset, the default) or ``"cypher5"`` (Cypher 5 as
    Neo4j 5.26 accepts it; several statements are read, and the names of label expressions,
    label predicates, map projections and patterns in expressions are collected too); None means
    ``"core"``, another string raises ValueError, another type TypeError.

    ``is_read_only`` counts a procedure call as reading only for the built-in procedures of
    Neo4j 5.26 that change nothing (db.labels, db.schema.visualization,
    db.index.vector.queryNodes, dbms.components, ...) and for the entries of
    ``read_only_procedures``: a procedure name, or a namespace such as ``"apoc.meta.*"``
    (ValueError for a malformed entry). Any other procedure counts as writing.

    >>> info = parse_query("MATCH (p:Person)-[:ACTED_IN]->(m:Movie) RETURN p.name")
    >>> info.labels_used, info.rel_types_used, info.properties_used
    (['Movie', 'Person'], ['ACTED_IN'], ['name'])
    """
