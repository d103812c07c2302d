"""Pickling of the extension's objects, registered with :mod:`copyreg` when the package is
imported, so that they cross process boundaries (multiprocessing, concurrent.futures, Spark,
Dask, Ray, ``datasets.map(num_proc=...)``).

What a pickle holds, and how it is read back:

- ``Schema``: its JSON text (``to_json()``), read with ``Schema.from_json``.
- ``QueryWarden``: its schema (pickled as above) and its ``options``, every option by keyword,
  passed back to the constructor.
- ``ValidationResult``, ``ValidationDiagnostic``, ``QueryInfo``: their state
  (``__getstate__()``, plain tuples of str, int, bool and None), read with the class's
  ``_from_state``.

The classes of the extension have no module of their own to be found in, so each pickle names
one of the functions below instead.
"""

from __future__ import annotations

import copyreg
from typing import Any, Callable, Dict, Tuple

from _querywarden import QueryInfo, QueryWarden, Schema, ValidationDiagnostic, ValidationResult


def _schema(json_text: str) -> Schema:
    return Schema.from_json(json_text)


def _warden(schema: Schema, options: Dict[str, Any]) -> QueryWarden:
    return QueryWarden(schema, **options)


def _result(state: Any) -> ValidationResult:
    return ValidationResult._from_state(state)


def _diagnostic(state: Any) -> ValidationDiagnostic:
    return ValidationDiagnostic._from_state(state)


def _query_info(state: Any) -> QueryInfo:
    return QueryInfo._from_state(state)


Reduced = Tuple[Callable[..., Any], Tuple[Any, ...]]


def _reduce_schema(schema: Schema) -> Reduced:
    return _schema, (schema.to_json(),)


def _reduce_warden(warden: QueryWarden) -> Reduced:
    return _warden, (warden.schema, warden.options)


def _reduce_result(result: ValidationResult) -> Reduced:
    return _result, (result.__getstate__(),)


def _reduce_diagnostic(diagnostic: ValidationDiagnostic) -> Reduced:
    return _diagnostic, (diagnostic.__getstate__(),)


def _reduce_query_info(info: QueryInfo) -> Reduced:
    return _query_info, (info.__getstate__(),)


copyreg.pickle(Schema, _reduce_schema)
copyreg.pickle(QueryWarden, _reduce_warden)
copyreg.pickle(ValidationResult, _reduce_result)
copyreg.pickle(ValidationDiagnostic, _reduce_diagnostic)
copyreg.pickle(QueryInfo, _reduce_query_info)
