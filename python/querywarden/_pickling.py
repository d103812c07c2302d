"""Restore functions named by pickles of the package's classes, and by pickles of the
extension's classes written before those named the extension's own methods.

Every class pickles, so the objects cross process boundaries: multiprocessing,
concurrent.futures, Spark, Dask, Ray, ``datasets.map(num_proc=...)``. The extension's classes
pickle through the extension alone, as ``pkgutil.resolve_name("_querywarden:<Class>.<method>")``
called with their state, so that a process reading them needs the extension module only (the
classes' bare names cannot be found by pickle itself):

- ``Schema``: its JSON text (``to_json()``), read with ``Schema.from_json``.
- ``QueryWarden``: the state ``(schema, options)``, its schema (pickled as above) and its
  ``options``, every option by keyword, read with ``QueryWarden._from_state``.
- ``ValidationResult``, ``ValidationDiagnostic``, ``QueryInfo``: their state, plain tuples of
  str, int, bool and None, read with the class's ``_from_state``. A diagnostic's state is
  ``(code, message, suggestion, position, spans, subject)`` with ``suggestion`` None or
  ``(original, replacement, description)``, ``position`` None or ``(line, col)``, ``spans`` a
  tuple of ``(start, end)`` and ``subject`` as the attribute gives it (a state of the first five
  alone reads with no subject); a result's is ``(diagnostic states, fixed_query)``; a
  QueryInfo's is ``(is_valid, errors, labels_used, rel_types_used, properties_used,
  is_read_only)``.

The package's ``querywarden.Schema`` and ``querywarden.QueryWarden`` pickle as
``_package_schema`` and ``_package_warden`` below, so that they come back as the package's
classes. ``_schema``, ``_warden``, ``_result``, ``_diagnostic`` and ``_query_info`` are what
the extension's classes named in earlier pickles; they stay so that those pickles still load.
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
