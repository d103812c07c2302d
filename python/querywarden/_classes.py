"""The extension's validator and parser as the package offers them: reading Cypher 5.

``querywarden.QueryWarden`` is a subclass of ``_querywarden.QueryWarden`` and
``querywarden.parse_query`` calls ``_querywarden.parse_query``; both read the ``"cypher5"``
dialect unless given another, where the extension reads the core dialect. Everything else is the
extension's own.
"""

from __future__ import annotations

from collections.abc import Mapping, Sequence
from typing import TYPE_CHECKING, Any, Literal

import _querywarden
from _querywarden import QueryInfo, Schema

if TYPE_CHECKING:
    from typing_extensions import Self

__all__ = ["DEFAULT_DIALECT", "QueryWarden", "parse_query"]

Dialect = Literal["core", "cypher5"]

# The dialect the package reads when none is named (None names none).
DEFAULT_DIALECT: Dialect = "cypher5"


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
        schema: Schema,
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
