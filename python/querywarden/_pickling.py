"""How the extension's objects are read back from a pickle.

Each class's ``__reduce__`` names one of the functions below (the classes themselves have no
module to be found in), so the objects cross process boundaries: multiprocessing,
concurrent.futures, Spark, Dask, Ray, ``datasets.map(num_proc=...)``. A pickle holds:

- ``Schema``: its JSON text (``to_json()``), read with ``Schema.from_json``; the package's
  ``querywarden.Schema`` to its own.
- ``QueryWarden``: its schema (pickled as above) and its ``options``, every option by keyword,
  given back to the constructor; the package's ``querywarden.QueryWarden`` to its own.
- ``ValidationResult``, ``ValidationDiagnostic``, ``QueryInfo``: their state, plain tuples of
  str, int, bool and None, read with the class's ``_from_state``. A diagnostic's state is
  ``(code, message, suggestion, position, spans, subject)`` with ``suggestion`` None or
  ``(original, replacement, description)``, ``position`` None or ``(line, col)``, ``spans`` a
  tuple of ``(start, end)`` and ``subject`` as the attribute gives it (a state of the first five
  alone reads with no subject); a result's is ``(diagnostic states, fixed_query)``; a
  QueryInfo's is ``(is_valid, errors, labels_used, rel_types_used, properties_used,
  is_read_only)``.
"""

from __future__ import annotations

from typing import Any, Dict

from _querywarden import QueryInfo, QueryWarden, Schema, ValidationDiagnostic, ValidationResult


def _schema(json_text: str) -> Schema:
    return Schema.from_json(json_text)


def _package_schema(json_text: str) -> Schema:
    from querywarden._classes import Schema as PackageSchema

    return PackageSchema.from_json(json_text)


def _warden(schema: Schema, options: Dict[str, Any]) -> QueryWarden:
    return QueryWarden(schema, **options)


def _package_warden(schema: Schema, options: Dict[str, Any]) -> QueryWarden:
    from querywarden._classes import QueryWarden as PackageWarden

    return PackageWarden(schema, **options)


def _result(state: Any) -> ValidationResult:
    return ValidationResult._from_state(state)


def _diagnostic(state: Any) -> ValidationDiagnostic:
    return ValidationDiagnostic._from_state(state)


def _query_info(state: Any) -> QueryInfo:
    return QueryInfo._from_state(state)
