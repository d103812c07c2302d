"""querywarden.spark.validate_column on a local Spark session: the corpus queries of one
database, validated in Spark, give exactly what validate_batch gives. Skipped without pyspark
(pip install ".[spark]") or Java; with QW_REQUIRE_EXTRAS set those fail instead."""

import importlib
import json
import os
import shutil
import sys
from typing import Any, Iterator, List, Optional

import pytest

from querywarden import QueryWarden, Schema
from querywarden.spark import NO_QUERY, validate_array, validate_column, validate_series

from support.corpora import corpora_dir

pytestmark = pytest.mark.spark

REQUIRED = bool(os.environ.get("QW_REQUIRE_EXTRAS"))
CORPORA = corpora_dir()  # the shared query corpora (support/corpora.py)


@pytest.fixture(scope="module")
def spark() -> Iterator[Any]:
    for module in ("pyspark", "pandas", "pyarrow"):
        if REQUIRED:
            importlib.import_module(module)
        else:
            pytest.importorskip(module)
    has_java = shutil.which("java") is not None or bool(os.environ.get("JAVA_HOME"))
    if not has_java and not REQUIRED:
        pytest.skip("Spark needs Java 17 or later")
    from pyspark.sql import SparkSession

    # The Python workers run this interpreter, not whichever python3 comes first on the path.
    saved = os.environ.get("PYSPARK_PYTHON")
    os.environ["PYSPARK_PYTHON"] = sys.executable
    session = (SparkSession.builder.master("local[1]").appName("querywarden-test")
               .config("spark.ui.enabled", "false")
               .config("spark.sql.shuffle.partitions", "1")
               # Small Arrow batches, so that a worker validates several batches.
               .config("spark.sql.execution.arrow.maxRecordsPerBatch", "128")
               .getOrCreate())
    session.sparkContext.setLogLevel("ERROR")
    yield session
    session.stop()
    if saved is None:
        del os.environ["PYSPARK_PYTHON"]
    else:
        os.environ["PYSPARK_PYTHON"] = saved


@pytest.fixture(scope="module")
def movies() -> Any:
    if not CORPORA.is_dir():
        pytest.skip("corpora not available")
    data = json.loads((CORPORA / "text2cypher_sample.json").read_text("utf-8"))
    schema = Schema.from_json(json.dumps(data["schemas"]["movies"]["schema"]))
    queries = [row["cypher"] for row in data["rows"] if row["database"] == "movies"]
    return schema, queries


def test_corpus_column_matches_validate_batch(spark: Any, movies: Any) -> None:
    schema, queries = movies
    assert len(queries) > 300
    df = spark.createDataFrame(list(enumerate(queries)), "id long, cypher string")
    rows = validate_column(df, "cypher", schema).orderBy("id").collect()
    expected = QueryWarden(schema).validate_batch(queries)
    assert [r.id for r in rows] == list(range(len(queries)))
    assert [r.cypher for r in rows] == queries  # the other columns pass through
    for row, result in zip(rows, expected):
        v = row.validation
        assert (v.is_valid, v.errors, v.warnings, v.fixed_query) == (
            result.is_valid, result.errors, result.warnings, result.fixed_query)
        assert v.codes == [d.code for d in result.diagnostics]
    # The sample is enriched for errors: both outcomes occur.
    assert 0 < sum(r.validation.is_valid for r in rows) < len(rows)


@pytest.fixture(params=["arrow udf", "pandas udf"])
def udf_kind(request: pytest.FixtureRequest, monkeypatch: pytest.MonkeyPatch) -> str:
    """Runs a test with the Arrow UDF and again as on pyspark before 4.1, with a pandas UDF."""
    if request.param == "pandas udf":
        functions = importlib.import_module("pyspark.sql.functions")
        monkeypatch.delattr(functions, "arrow_udf", raising=False)
    return str(request.param)


def test_null_query_gives_null_fields(spark: Any, udf_kind: str) -> None:
    schema = Schema({"Person": ["name"]}, {})
    df = spark.createDataFrame([("MATCH (p:Persn) RETURN p.name",), (None,)], "q string")
    first, second = validate_column(df, "q", schema, into="check").collect()
    assert first.check.asDict() == {
        "is_valid": False, "errors": ["Unknown node label: :Persn, did you mean :Person?"],
        "warnings": [], "codes": ["E201"], "fixed_query": "MATCH (p:Person) RETURN p.name"}
    assert all(value is None for value in second.check.asDict().values())


def test_extract_takes_the_query_out_of_each_answer(spark: Any, udf_kind: str) -> None:
    schema = Schema({"Person": ["name"]}, {})
    answers: List[Optional[str]] = [
        "```cypher\nMATCH (p:Person) RETURN p.name\n```\nThis lists everyone.",
        "I cannot answer this.",
        None,
    ]
    df = spark.createDataFrame([(a,) for a in answers], "answer string")
    rows = [r.validation for r in validate_column(df, "answer", schema, extract=True).collect()]
    assert (rows[0].query, rows[0].is_valid) == ("MATCH (p:Person) RETURN p.name", True)
    assert (rows[1].query, rows[1].is_valid, rows[1].errors) == (None, False, [NO_QUERY])
    assert rows[2].query is None and rows[2].is_valid is None


# ---- the UDF bodies, without Spark ------------------------------------------------------------


def test_udf_bodies_agree() -> None:
    pa = pytest.importorskip("pyarrow")
    pd = pytest.importorskip("pandas")
    schema_json = Schema({"Person": ["name"]}, {}).to_json()
    texts = ["MATCH (p:Person) RETURN p.name", "Cypher: MATCH (p:Persn) RETURN p", "no query",
             None]
    for extract in (False, True):
        arrow = validate_array(pa.array(texts, pa.string()), schema_json, {}, extract)
        frame = validate_series(pd.Series(texts, dtype=object), schema_json, {}, extract)
        rows = arrow.to_pylist()
        assert [r["is_valid"] for r in rows] == [True, False, False, None]
        assert rows[1]["fixed_query"] == "MATCH (p:Person) RETURN p" if extract else \
            rows[1]["codes"] == ["E101"]
        assert (rows[2]["errors"] == [NO_QUERY]) == extract
        assert frame.where(frame.notna(), None).to_dict("records") == rows
    empty = validate_array(pa.array([], pa.string()), schema_json, {}, False)
    assert len(empty) == 0 and empty.type.names == ["is_valid", "errors", "warnings", "codes",
                                                    "fixed_query"]


def test_warden_options_reach_the_workers(spark: Any) -> None:
    schema = Schema({"Person": ["name"]}, {})
    df = spark.createDataFrame([("WITH node RETURN node.nme",), ("CREATE (n:Person)",)], "q string")
    rows = validate_column(df, "q", schema, read_only=True, bound={"node": ["Person"]}).collect()
    assert [r.validation.codes for r in rows] == [["E303"], ["E701"]]
    with pytest.raises(ValueError, match="'Persn' is neither a node label"):
        validate_column(df, "q", schema, bound={"node": ["Persn"]})


@pytest.mark.parametrize("ddl, shown", [
    ("q int", "int"), ("q binary", "binary"), ("q double", "double"),
    ("q array<string>", "array<string>"), ("q struct<text: string>", "struct<text:string>"),
])
def test_a_column_not_of_text_is_refused_when_defined(spark: Any, ddl: str, shown: str) -> None:
    df = spark.createDataFrame([], ddl)
    with pytest.raises(TypeError) as info:
        validate_column(df, "q", Schema({}, {}))
    assert str(info.value) == (f"validate_column needs a column of query texts, but column 'q' "
                               f"is of type {shown}; cast it to string first")


def test_nested_text_column_and_the_default_dialect(spark: Any) -> None:
    schema = Schema({"Person": ["name"]}, {})
    df = spark.createDataFrame([(("MATCH (p:Person) RETURN p {.name}",),)], "r struct<q: string>")
    default = validate_column(df, "r.q", schema).collect()[0].validation
    core = validate_column(df, "r.q", schema, dialect="core").collect()[0].validation
    assert (default.is_valid, core.is_valid, core.codes) == (True, False, ["E101"])


def test_udf_body_takes_every_option() -> None:
    pa = pytest.importorskip("pyarrow")
    schema_json = Schema({"Person": ["name"]}, {}).to_json()
    options = {"read_only": True, "bound": {"node": ["Person"]}, "read_only_procedures": ["my.*"]}
    texts = ["RETURN node.nme", "CALL my.proc()", "CALL other.proc()"]
    rows = validate_array(pa.array(texts, pa.string()), schema_json, options).to_pylist()
    assert [r["codes"] for r in rows] == [["E303"], ["W105"], ["E701", "W105"]]
