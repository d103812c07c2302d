"""The benchmark corpus: every query text of the shared corpora, read the same way for every
benchmark, and written to one flat file that the C++ benchmark programs read, so that the core
and the Python surface measure exactly the same bytes.

usage: python bench/corpus.py OUT_DIR [--corpora DIR]   (default: tests/support/corpora.py's)

OUT_DIR receives `queries.txt` and one `schema_<database>.json` per database. `queries.txt`
holds one record per query: a header line `<source> <database> <byte length>` (database "-"
when the query has no schema), then the query's UTF-8 bytes, then a line feed.
"""

from __future__ import annotations

import argparse
import json
import pathlib
import sys
from dataclasses import dataclass

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests"))
from support.corpora import corpora_dir  # noqa: E402  (test infrastructure, found above)

DEFAULT_CORPORA = corpora_dir()


@dataclass(frozen=True)
class Query:
    source: str  # "tck", "text2cypher" or "direction"
    database: str | None  # schema name, for the text-to-query rows only
    text: str


@dataclass(frozen=True)
class Corpus:
    queries: list[Query]  # every query of the three files, in file order
    schemas: dict[str, dict]  # database name -> schema in the JSON shape

    def parse_texts(self) -> list[str]:
        """The parse workload: every query text."""
        return [q.text for q in self.queries]

    def validation_groups(self) -> dict[str, list[str]]:
        """The validation workload: the text-to-query rows grouped by their database, each to be
        validated against that database's schema."""
        groups: dict[str, list[str]] = {}
        for q in self.queries:
            if q.database is not None:
                groups.setdefault(q.database, []).append(q.text)
        return groups


def load(corpora: pathlib.Path = DEFAULT_CORPORA) -> Corpus:
    queries: list[Query] = []
    tck = json.loads((corpora / "opencypher_tck_queries.json").read_text("utf-8"))
    queries += [Query("tck", None, row["query"]) for row in tck]
    t2c = json.loads((corpora / "text2cypher_sample.json").read_text("utf-8"))
    queries += [Query("text2cypher", row["database"], row["cypher"]) for row in t2c["rows"]]
    direction = json.loads((corpora / "direction_competition_examples.json").read_text("utf-8"))
    queries += [Query("direction", None, row["statement"]) for row in direction["rows"]]
    schemas = {name: entry["schema"] for name, entry in sorted(t2c["schemas"].items())}
    return Corpus(queries, schemas)


def write(corpus: Corpus, out: pathlib.Path) -> None:
    out.mkdir(parents=True, exist_ok=True)
    with open(out / "queries.txt", "wb") as f:
        for q in corpus.queries:
            data = q.text.encode("utf-8")
            f.write(f"{q.source} {q.database or '-'} {len(data)}\n".encode("ascii"))
            f.write(data)
            f.write(b"\n")
    for name, schema in corpus.schemas.items():
        (out / f"schema_{name}.json").write_text(json.dumps(schema), "utf-8")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out_dir")
    parser.add_argument("--corpora", default=str(DEFAULT_CORPORA))
    args = parser.parse_args()
    corpus = load(pathlib.Path(args.corpora))
    write(corpus, pathlib.Path(args.out_dir))
    total = sum(len(q.text.encode("utf-8")) for q in corpus.queries)
    print(f"corpus: {len(corpus.queries)} queries, {total} bytes, {len(corpus.schemas)} schemas "
          f"-> {args.out_dir}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
