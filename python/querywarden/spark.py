"""Validating a column of queries in a Spark DataFrame.

:func:`validate_column` adds a struct column with each query's result, computed by an Arrow UDF
(a pandas UDF before pyspark 4.1): every Python worker builds its QueryWarden once and validates
each Arrow batch with ``validate_batch``. pyspark, pyarrow and pandas are imported only when the
function is called.
"""

from __future__ import annotations

import importlib
import json
from typing import Any, Dict, List, Optional, Tuple

from _querywarden import Schema
from querywarden._classes import QueryWarden
from querywarden.extract import extract_cypher

__all__ = ["validate_column", "RESULT_TYPE"]

# The added column: a struct with these fields (Spark DDL).
RESULT_TYPE = ("struct<is_valid: boolean, errors: array<string>, warnings: array<string>, "
               "codes: array<string>, fixed_query: string>")
# With extract=True the struct starts with the query found in the text.
_EXTRACT_RESULT_TYPE = "struct<query: string, " + RESULT_TYPE[len("struct<"):]

NO_QUERY = "no Cypher query found in the text"


def validate_column(df: Any, column: str, schema: Schema, *, into: str = "validation",
                    extract: bool = False, **warden_options: Any) -> Any:
    """Return `df` with a column `into` holding the validation of the queries in `column`.

    The new column is a struct ``{is_valid, errors, warnings, codes, fixed_query}`` (see
    RESULT_TYPE): the result's fields, with ``codes`` the codes of all its diagnostics. A null
    query gives a null in every field. With ``extract`` each text is first passed through
    :func:`extract_cypher`: the struct then begins with ``query``, the query found (null when
    there is none, and such a row is invalid with one error). `warden_options` go to the
    QueryWarden constructor (``read_only``, ``bound``, ``dialect``, ...; the queries are read as
    Cypher 5 unless ``dialect="core"`` is given); one it refuses raises here, before Spark runs
    anything.

    `df` is a ``pyspark.sql.DataFrame`` and `column` names one of its string columns (a column
    of another type raises TypeError here; cast it first). The column is computed by an Arrow
    UDF (pyspark 4.1 and later; a pandas UDF before), so the session needs pyspark's ``sql``
    extra (pyarrow and pandas), and querywarden installed where its Python workers run.
    """
    functions = importlib.import_module("pyspark.sql.functions")
    _check_string_column(df, column)
    schema_json = schema.to_json()
    options = QueryWarden(schema, **warden_options).options
    result_type = _EXTRACT_RESULT_TYPE if extract else RESULT_TYPE
    # The kind of UDF is told from the type hints, set here so that neither pyarrow nor pandas
    # is imported before the call.
    if hasattr(functions, "arrow_udf"):
        pa = importlib.import_module("pyarrow")

        def validate_arrow(queries: Any) -> Any:
            return validate_array(queries, schema_json, options, extract)

        validate_arrow.__annotations__ = {"queries": pa.Array, "return": pa.Array}
        udf = functions.arrow_udf(validate_arrow, result_type)
    else:
        pd = importlib.import_module("pandas")

        def validate_pandas(queries: Any) -> Any:
            return validate_series(queries, schema_json, options, extract)

        validate_pandas.__annotations__ = {"queries": pd.Series, "return": pd.DataFrame}
        udf = functions.pandas_udf(validate_pandas, result_type)
    return df.withColumn(into, udf(functions.col(column)))


def _check_string_column(df: Any, column: str) -> None:
    """Raise TypeError unless `column` of `df` holds strings (Spark's string, char or varchar)."""
    types = importlib.import_module("pyspark.sql.types")
    data_type = df.select(column).schema.fields[0].dataType
    text_types = tuple(getattr(types, name) for name in ("StringType", "CharType", "VarcharType")
                       if hasattr(types, name))
    if not isinstance(data_type, text_types):
        raise TypeError(f"validate_column needs a column of query texts, but column {column!r} "
                        f"is of type {data_type.simpleString()}; cast it to string first")


# ---- on the workers ---------------------------------------------------------------------------

# One warden per schema and options in each worker process; Spark reuses its Python workers
# from task to task, so a worker builds it once.
_wardens: Dict[Tuple[str, str], QueryWarden] = {}


def _warden(schema_json: str, options: Dict[str, Any]) -> QueryWarden:
    key = (schema_json, json.dumps(options, sort_keys=True))
    warden = _wardens.get(key)
    if warden is None:
        # The schema travels as its JSON text with the options, which is what a pickled warden
        # holds too: broadcasting the pickled warden instead would ship as many bytes and save
        # one build per worker, some tens of microseconds.
        warden = QueryWarden(Schema.from_json(schema_json), **options)
        _wardens[key] = warden
    return warden


_FIELDS = ("is_valid", "errors", "warnings", "codes", "fixed_query")


def _columns(texts: List[Optional[str]], schema_json: str, options: Dict[str, Any],
             extract: bool) -> Dict[str, List[Any]]:
    """The result struct's fields for a batch of query texts, as one list per field."""
    warden = _warden(schema_json, options)
    found = [None if t is None else extract_cypher(t) if extract else t for t in texts]
    results = iter(warden.validate_batch([q for q in found if q is not None]))
    columns: Dict[str, List[Any]] = {name: [] for name in (("query",) if extract else ())
                                     + _FIELDS}
    for text, query in zip(texts, found):
        if query is not None:
            result = next(results)
            row: Tuple[Any, ...] = (result.is_valid, result.errors, result.warnings,
                                    [d.code for d in result.diagnostics], result.fixed_query)
        elif text is not None:  # extract found no query
            row = (False, [NO_QUERY], [], [], None)
        else:
            row = (None,) * len(_FIELDS)
        if extract:
            columns["query"].append(query)
        for name, value in zip(_FIELDS, row):
            columns[name].append(value)
    return columns


def validate_array(queries: Any, schema_json: str, options: Dict[str, Any],
                   extract: bool = False) -> Any:
    """The Arrow UDF's body: a pyarrow.StructArray with one result per query of the
    pyarrow string array `queries`."""
    pa = importlib.import_module("pyarrow")
    columns = _columns(queries.to_pylist(), schema_json, options, extract)
    strings = pa.list_(pa.string())
    types = {"query": pa.string(), "is_valid": pa.bool_(), "errors": strings,
             "warnings": strings, "codes": strings, "fixed_query": pa.string()}
    return pa.StructArray.from_arrays([pa.array(v, types[k]) for k, v in columns.items()],
                                      names=list(columns))


def validate_series(queries: Any, schema_json: str, options: Dict[str, Any],
                    extract: bool = False) -> Any:
    """The pandas UDF's body: a pandas.DataFrame with one row per query of the pandas.Series
    `queries`."""
    pd = importlib.import_module("pandas")
    return pd.DataFrame(_columns(queries.tolist(), schema_json, options, extract))
