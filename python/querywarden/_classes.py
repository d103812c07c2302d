"""The extension's schema, validator and parser as the package offers them.

``querywarden.Schema`` is a subclass of ``_querywarden.Schema`` that adds ``from_neo4j`` (a
schema read from a live database through its driver). ``querywarden.QueryWarden`` is a subclass of
``_querywarden.QueryWarden`` and ``querywarden.parse_query`` calls ``_querywarden.parse_query``;
both read the ``"cypher5"`` dialect unless given another, where the extension reads the core
dialect. Everything else is the extension's own.
"""

from __future__ import annotations

from collections.abc import Coroutine, Mapping, Sequence
from typing import TYPE_CHECKING, Any, Literal, overload

import _querywarden
from _querywarden import QueryInfo

if TYPE_CHECKING:
    from neo4j import AsyncDriver, AsyncSession
    from typing_extensions import Self

__all__ = ["DEFAULT_DIALECT", "Schema", "QueryWarden", "parse_query"]

Dialect = Literal["core", "cypher5"]

# The dialect the package reads when none is named (None names none).
DEFAULT_DIALECT: Dialect = "cypher5"


class Schema(_querywarden.Schema):
    """A graph schema; the extension's ``Schema`` with :meth:`from_neo4j`.

    Every constructor and ``merge`` called on this class build one of it; the extension's own
    schemas (such as ``_querywarden.QueryWarden.schema`` gives) are ``_querywarden.Schema``, the
    base class. A pickle comes back as this class.
    """

    __slots__ = ()
    __module__ = "querywarden"

    @overload
    @classmethod
    def from_neo4j(cls, driver: AsyncDriver | AsyncSession,
                   database: str | None = None) -> Coroutine[Any, Any, Self]: ...

    @overload
    @classmethod
    def from_neo4j(cls, driver: Any, database: str | None = None) -> Self: ...

    @classmethod
    def from_neo4j(cls, driver: Any,
                   database: str | None = None) -> Self | Coroutine[Any, Any, Self]:
        """Read the schema of a live Neo4j 5 database with built-in procedures only (no APOC)
        and build it as ``from_structured_schema`` does.

        `driver` is a ``neo4j.Driver`` or ``Session``, a ``neo4j.AsyncDriver`` or
        ``AsyncSession`` (then the call returns a coroutine: ``await
        Schema.from_neo4j(async_driver)``), or an object holding a driver, such as LangChain's
        ``Neo4jGraph``; `database` names the database (see
        :func:`querywarden.importers.structured_schema_from_neo4j`, which reads it). Needs the
        driver: ``pip install "querywarden[neo4j]"``. Errors of the driver propagate.
        """
        from querywarden.importers import structured_schema_from_neo4j

        read = structured_schema_from_neo4j(driver, database)
        if isinstance(read, dict):
            return cls.from_structured_schema(read)
        return cls._from_awaited(read)

    @classmethod
    async def _from_awaited(cls, read: Coroutine[Any, Any, dict[str, Any]]) -> Self:
        return cls.from_structured_schema(await read)

    def __reduce__(self) -> tuple[Any, ...]:
        from querywarden import _pickling

        return (_pickling._package_schema, (self.to_json(),))


class QueryWarden(_querywarden.QueryWarden):
    """Validates Cypher queries against a schema; the extension's ``QueryWarden`` with Cypher 5
    as the default dialect.

    ``QueryWarden(schema, read_only=False, bound=None, read_only_procedures=None, *,
    dialect="cypher5")``: the options are the extension's (see ``_querywarden.QueryWarden``);
    ``dialect`` is ``"cypher5"`` (Cypher 5 as Neo4j 5.26 accepts it; None means it too) or
    ``"core"`` (the compact subset). Instances are instances of ``_querywarden.QueryWarden``,
    ``options`` always names the dialect, and a pickle comes back as this class.
    """

    __slots__ = ()
    __module__ = "querywarden"

    def __new__(
        cls,
        schema: _querywarden.Schema,
        read_only: bool = False,
        bound: Mapping[str, Sequence[str]] | None = None,
        read_only_procedures: Sequence[str] | None = None,
        *,
        dialect: Dialect | None = DEFAULT_DIALECT,
    ) -> Self:
        return super().__new__(cls, schema, read_only, bound, read_only_procedures,
                               dialect=DEFAULT_DIALECT if dialect is None else dialect)

    @property
    def options(self) -> dict[str, Any]:
        """The options as a new dict of keyword arguments, the dialect always among them:
        ``QueryWarden(w.schema, **w.options)`` builds a warden that validates as ``w`` does,
        with this class or the extension's."""
        options = super().options
        options.setdefault("dialect", "core")  # the extension leaves its own default out
        return options

    @property
    def schema(self) -> Schema:
        """The schema this validator was constructed with, as the package's Schema."""
        # Merged into an empty schema, a schema is copied as it is.
        return Schema({}, {}).merge(super().schema)

    def __reduce__(self) -> tuple[Any, ...]:
        from querywarden import _pickling

        return (_pickling._package_warden, (self.schema, self.options))


def parse_query(
    query: str,
    read_only_procedures: Sequence[str] | None = None,
    *,
    dialect: Dialect | None = DEFAULT_DIALECT,
) -> QueryInfo:
    """Parse a Cypher query and return structural information without requiring a schema.

    The extension's ``parse_query`` with Cypher 5 as the default dialect: ``dialect`` is
    ``"cypher5"`` (None means it too) or ``"core"``.

    >>> parse_query("MATCH (p:Person|Actor) RETURN p {.name}").labels_used
    ['Actor', 'Person']
    """
    return _querywarden.parse_query(query, read_only_procedures,
                                    dialect=DEFAULT_DIALECT if dialect is None else dialect)
