"""Writes seed inputs for the fuzz targets from the shared query corpora.

usage: make_seeds.py CORPORA_DIR OUT_DIR
Creates OUT_DIR/{parse,engines,validate,dialects,schema_json,generate,schema_import}/ with one
file per seed.
"""

import hashlib
import json
import pathlib
import re
import struct
import sys


def queries(corpora: pathlib.Path):
    tck = corpora / "opencypher_tck_queries.json"
    if tck.exists():
        for row in json.loads(tck.read_text("utf-8")):
            yield row["query"]
    t2c = corpora / "text2cypher_sample.json"
    if t2c.exists():
        data = json.loads(t2c.read_text("utf-8"))
        for row in data["rows"]:
            yield row["cypher"]
    comp = corpora / "direction_competition_examples.json"
    if comp.exists():
        for row in json.loads(comp.read_text("utf-8"))["rows"]:
            yield row["statement"]


# "  - `title`: STRING ..." or "  - `roles: LIST` ..." in a text2cypher schema text.
PROPERTY = re.compile(r"^\s+- `([^`:]+)(?:`: ?|: )([A-Z_]+(?: OF [A-Z_]+)?)")
OWNER = re.compile(r"^- \*\*(.+)\*\*$")


def typed_schema(entry: dict) -> dict:
    """The entry's schema with every pair of `relationship_patterns` (a list of triples for a type
    with several) and the property types of `schema_text` (a map from name to type)."""
    types: dict[str, dict[str, str]] = {}
    owner = None
    for line in entry["schema_text"].splitlines():
        if m := OWNER.match(line):
            owner = types.setdefault(m.group(1), {})
        elif owner is not None and (m := PROPERTY.match(line)):
            owner[m.group(1)] = m.group(2)

    def props(name: str, names: list[str]) -> object:
        known = types.get(name, {})
        return {p: known.get(p) for p in names} if known else names

    nodes = {label: props(label, names) for label, names in entry["schema"]["nodes"].items()}
    pairs: dict[str, list[list[object]]] = {}
    for source, rel_type, target in entry["relationship_patterns"]:
        names = entry["schema"]["relationships"].get(rel_type, ["", "", []])[2]
        pairs.setdefault(rel_type, []).append([source, target, props(rel_type, names)])
    return {"nodes": nodes,
            "relationships": {t: p[0] if len(p) == 1 else p for t, p in pairs.items()}}


# Cypher 5 forms the corpora hardly use.
CYPHER5_SEEDS = [
    "MATCH p = SHORTEST 2 GROUPS (a:A|B&!C WHERE a.x > 1)-[r:R*1..3]->+(b IS C) RETURN p",
    "MATCH (a)((x)-[:R]->(y) WHERE x.v < y.v){1,3}(b) RETURN a {.name, .*, k: b.x}",
    "CALL (n) { WITH n RETURN n.x AS x } IN 2 CONCURRENT TRANSACTIONS OF 5 ROWS ON ERROR BREAK",
    "RETURN x IS :: LIST<INTEGER | STRING> NOT NULL, 'a' IS NFC NORMALIZED, trim(BOTH FROM s)",
    "RETURN CASE x WHEN 1, > 2 THEN 'a' WHEN IS NULL THEN 'b' ELSE 'c' END, 0x1F, 0o17, 1_000",
    "LOAD CSV WITH HEADERS FROM $u AS row FIELDTERMINATOR ';' FOREACH (v IN row | MERGE (:N {v: v}))",
    "USE g MATCH (n) WHERE COUNT { (n)--() } > 1 OPTIONAL CALL db.labels() YIELD label FINISH",
    "EXPLAIN MATCH (count)-[:CONTAINS]->(end) RETURN count.end AS order ORDER BY order LIMIT 1",
    "MATCH (n) SET n:$(x), n[$k] = 1 REMOVE n IS Old NODETACH DELETE n; RETURN 1",
    "CREATE INDEX i FOR (n:L) ON (n.x)",
]


def schemas(corpora: pathlib.Path):
    t2c = corpora / "text2cypher_sample.json"
    if t2c.exists():
        for entry in json.loads(t2c.read_text("utf-8"))["schemas"].values():
            yield json.dumps(entry["schema"], separators=(",", ":"))
            yield json.dumps(typed_schema(entry), separators=(",", ":"))


# Importer inputs the corpora do not show: tuples, None types, values of other types, texts the
# source cannot give (?), keys the shapes ignore.
IMPORT_SEEDS = [
    '{"node_props": {"A": ["x", {"property": "y", "type": null}], "B": ("z",)},'
    ' "rel_props": {"R": [{"property": "w", "type": "STRING"}], "S": []},'
    ' "relationships": ({"start": "A", "type": "R", "end": "B", "count": 3},), "metadata": {}}',
    '[("A", "R", "B"), ["B", "R", "A"], ("A", "S", ?), ("A", 1, "B")]',
    '{"node_props": {1: []}, "relationships": [{"start": ?}]}',
]


def structured(entry: dict) -> tuple[object, object]:
    """The entry's schema as a structured-schema map, and its relationship patterns as triples."""
    typed = typed_schema(entry)

    def props(names: object) -> list[object]:
        if isinstance(names, dict):
            return [{"property": p, "type": t} for p, t in names.items()]
        return list(names)  # type: ignore[call-overload]

    rel_props: dict[str, object] = {}
    for rel_type, pairs in typed["relationships"].items():
        first = pairs if pairs and not isinstance(pairs[0], list) else pairs[0]
        rel_props[rel_type] = props(first[2])
    return ({"node_props": {label: props(names) for label, names in typed["nodes"].items()},
             "rel_props": rel_props,
             "relationships": [{"start": s, "type": t, "end": e}
                               for s, t, e in entry["relationship_patterns"]],
             "metadata": {"constraint": [], "index": []}},
            [list(triple) for triple in entry["relationship_patterns"]])


def import_inputs(corpora: pathlib.Path):
    yield from IMPORT_SEEDS
    t2c = corpora / "text2cypher_sample.json"
    if t2c.exists():
        for entry in json.loads(t2c.read_text("utf-8"))["schemas"].values():
            for value in structured(entry):
                yield json.dumps(value, ensure_ascii=False)


def write(directory: pathlib.Path, payload: bytes) -> None:
    directory.mkdir(parents=True, exist_ok=True)
    (directory / hashlib.sha1(payload).hexdigest()).write_bytes(payload)


def main() -> int:
    corpora, out = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    for text in set(queries(corpora)) | set(CYPHER5_SEEDS):
        payload = text.encode("utf-8", "surrogatepass")
        write(out / "parse", payload)
        write(out / "validate", payload)
        write(out / "dialects", payload)
        if len(payload) <= 2048:  # the engines target skips longer inputs
            write(out / "engines", payload)
    for i, text in enumerate(schemas(corpora)):
        write(out / "schema_json", text.encode("utf-8"))
        write(out / "generate", struct.pack("<Q", i * 7919) + text.encode("utf-8"))
    for text in import_inputs(corpora):
        write(out / "schema_import", text.encode("utf-8"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
