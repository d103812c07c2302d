"""Validating a column of queries in a Spark DataFrame.

:func:`validate_column` adds a struct column with each query's result, computed by a pandas UDF:
every Python worker builds its QueryWarden once and validates each Arrow batch with
``validate_batch``. pyspark and pandas are imported only when the function is called.
"""

from __future__ import annotations

import importlib
from typing import Any, Dict, List, Optional, Tuple

from _querywarden import QueryWarden, Schema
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
    QueryWarden constructor.

    `df` is a ``pyspark.sql.DataFrame``; the Spark session needs pyspark's ``sql`` extra
    (pandas and pyarrow), and querywarden installed where its Python workers run.
    """
    functions = importlib.import_module("pyspark.sql.functions")
    schema_json = schema.to_json()
    options = dict(warden_options)

    def validate(queries: Any) -> Any:
        return validate_series(queries, schema_json, options, extract)

    # pandas_udf tells the kind of UDF from the type hints: a Series to Series (here a struct's
    # DataFrame) function.
    pandas = importlib.import_module("pandas")
    validate.__annotations__ = {"queries": pandas.Series, "return": pandas.DataFrame}
    udf = functions.pandas_udf(validate, _EXTRACT_RESULT_TYPE if extract else RESULT_TYPE)
    return df.withColumn(into, udf(functions.col(column)))


# ---- on the workers ---------------------------------------------------------------------------

# One warden per schema and options in each worker process; Spark reuses its Python workers
# from task to task, so a worker builds it once.
_wardens: Dict[Tuple[str, Tuple[Tuple[str, Any], ...]], QueryWarden] = {}


def _warden(schema_json: str, options: Dict[str, Any]) -> QueryWarden:
    key = (schema_json, tuple(sorted(options.items())))
    warden = _wardens.get(key)
    if warden is None:
        # The schema travels as its JSON text and the warden is rebuilt here. Once a QueryWarden
        # can be pickled, the driver can broadcast the warden itself and this becomes a read of
        # the broadcast value.
        warden = QueryWarden(Schema.from_json(schema_json), **options)
        _wardens[key] = warden
    return warden


def validate_series(queries: Any, schema_json: str, options: Dict[str, Any],
                    extract: bool = False) -> Any:
    """The rows of the result column for one batch of queries (the UDF's body): a
    pandas.DataFrame with one row per query of the pandas.Series `queries`."""
    pd = importlib.import_module("pandas")

    warden = _warden(schema_json, options)
    texts: List[Optional[str]] = queries.tolist()
    found = [None if t is None else extract_cypher(t) if extract else t for t in texts]
    results = iter(warden.validate_batch([q for q in found if q is not None]))
    rows: List[Dict[str, Any]] = []
    for text, query in zip(texts, found):
        if query is not None:
            result = next(results)
            row: Dict[str, Any] = {
                "is_valid": result.is_valid, "errors": result.errors,
                "warnings": result.warnings,
                "codes": [d.code for d in result.diagnostics], "fixed_query": result.fixed_query}
        elif text is not None:  # extract found no query
            row = {"is_valid": False, "errors": [NO_QUERY], "warnings": [], "codes": [],
                   "fixed_query": None}
        else:
            row = dict.fromkeys(("is_valid", "errors", "warnings", "codes", "fixed_query"))
        if extract:
            row = {"query": query, **row}
        rows.append(row)
    columns = (["query"] if extract else []) + ["is_valid", "errors", "warnings", "codes",
                                                  "fixed_query"]
    return pd.DataFrame(rows, columns=columns)
