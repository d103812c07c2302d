"""extract_cypher over realistic answers of chat and completion models, and the command line's
--extract."""

import doctest
import io
import json
import pathlib
import re
from typing import List, Optional, Tuple

import pytest

from querywarden import cli, extract, extract_cypher, parse_query

from support.corpora import corpora_dir

# The answer is the query: extract_cypher returns the very same string.
SAME = object()

Q1 = "MATCH (p:Person)-[:ACTED_IN]->(m:Movie)\nWHERE m.released > 2000\nRETURN p.name"

CASES = [
    # -- the whole answer is the query: returned as the very same string ----------------------
    ("bare query", "MATCH (n:Person) RETURN n.name LIMIT 5", SAME),
    ("bare multi-line query with blank lines and indentation",
     "MATCH (p:Person)\n\nWITH p, count(*) AS c\n  WHERE c > 1\n\nRETURN p.name", SAME),
    ("bare query with surrounding whitespace", "\n  MATCH (n) RETURN n;  \n\n", SAME),
    ("bare query after comment lines", "// people born after 1960\nMATCH (p:Person)\n"
     "WHERE p.born > 1960 RETURN p", SAME),
    ("lowercase query", "match (p:Person)-[:KNOWS]->(f) return f.name", SAME),
    ("bare query with Windows line ends", "MATCH (p:Person)\r\nRETURN p.name\r\n", SAME),
    ("query with backticks and the word cypher in strings",
     "MATCH (b:`Book Title`) WHERE b.name = 'Learning cypher: ```fenced```'\nRETURN b", SAME),
    ("query whose map spans lines with label-like keys",
     "CREATE (q:Question {\n  query: 'x',\n  answer: 'y'\n})\nRETURN q", SAME),

    # -- fenced blocks ------------------------------------------------------------------------
    ("cypher fence with prose around",
     "Sure! Here is a Cypher query that finds actors in movies released after 2000:\n\n"
     "```cypher\n" + Q1 + "\n```\n\nThis query matches every `Person` connected to a "
     "`Movie` by `ACTED_IN` and returns their names.", Q1),
    ("Cypher tag in capitals", "```Cypher\nMATCH (m:Movie) RETURN m.title\n```",
     "MATCH (m:Movie) RETURN m.title"),
    ("untagged fence", "```\nMATCH (m:Movie) RETURN count(m)\n```", "MATCH (m:Movie) RETURN count(m)"),
    ("tilde fence", "~~~cypher\nMATCH (m:Movie) RETURN m\n~~~", "MATCH (m:Movie) RETURN m"),
    ("cypher5 and neo4j tags", "```cypher5\nMATCH (a) RETURN a\n```\n```neo4j\nRETURN 1\n```",
     "MATCH (a) RETURN a"),
    ("first cypher block wins over an earlier untagged one",
     "Schema used:\n```\n(:Person)-[:ACTED_IN]->(:Movie)\n```\nQuery:\n```cypher\n"
     "MATCH (p:Person) RETURN p\n```\nAlternative:\n```cypher\nMATCH (p) RETURN p\n```",
     "MATCH (p:Person) RETURN p"),
    ("two untagged blocks: the one that reads as a query",
     "Result format:\n```\n| name |\n|------|\n```\n\n```\nMATCH (p:Person) RETURN p.name\n```",
     "MATCH (p:Person) RETURN p.name"),
    ("sql-tagged block holding Cypher", "```sql\nMATCH (c:Customer) RETURN c.name\n```",
     "MATCH (c:Customer) RETURN c.name"),
    ("python block is not the query",
     "Run it from Python:\n```python\nsession.run(\"MATCH (n) RETURN n\")\n```", None),
    ("fence without closing fence",
     "```cypher\nMATCH (p:Person)\nRETURN p.name\n", "MATCH (p:Person)\nRETURN p.name"),
    ("closing fence at the end of the last line",
     "```cypher\nMATCH (p:Person)\nRETURN p.name```", "MATCH (p:Person)\nRETURN p.name"),
    ("one-line fence", "```cypher MATCH (n) RETURN n```", "MATCH (n) RETURN n"),
    ("fence indented in a list item",
     "1. Find the movies:\n\n   ```cypher\n   MATCH (m:Movie)\n     WHERE m.released > 2000\n"
     "   RETURN m\n   ```",
     "MATCH (m:Movie)\n  WHERE m.released > 2000\nRETURN m"),
    ("fence with Windows line ends",
     "Here it is:\r\n```cypher\r\nMATCH (p:Person)\r\nRETURN p.name\r\n```\r\n",
     "MATCH (p:Person)\r\nRETURN p.name"),
    ("query in a fence containing backticks and the word cypher",
     "```cypher\nMATCH (t:`Tag`) WHERE t.name = \"cypher\" RETURN t.`display name`\n```",
     "MATCH (t:`Tag`) WHERE t.name = \"cypher\" RETURN t.`display name`"),
    ("empty fence", "```cypher\n```", None),
    ("fence with only a comment", "```cypher\n// No query can answer this question.\n```", None),

    # -- labels, prose, tokens ----------------------------------------------------------------
    ("Cypher: label", "Cypher: MATCH (m:Movie {title: 'Heat'}) RETURN m.released",
     "MATCH (m:Movie {title: 'Heat'}) RETURN m.released"),
    ("bold label on its own line",
     "**Cypher query:**\nMATCH (u:User)-[:POSTED]->(t:Tweet)\nRETURN u.name, count(t)",
     "MATCH (u:User)-[:POSTED]->(t:Tweet)\nRETURN u.name, count(t)"),
    ("Answer: label with a lowercase query", "Answer: match (n) return count(n)",
     "match (n) return count(n)"),
    ("Query: label before a sentence", "Query: I cannot write a query for that.", None),
    ("explanation before and after, no fence",
     "To find the directors, match the Person nodes with a DIRECTED relationship.\n\n"
     "MATCH (p:Person)-[:DIRECTED]->(m:Movie)\nRETURN p.name, collect(m.title) AS movies\n\n"
     "This returns each director with the titles of their movies.",
     "MATCH (p:Person)-[:DIRECTED]->(m:Movie)\nRETURN p.name, collect(m.title) AS movies"),
    ("sentence right after the query",
     "MATCH (o:Officer) RETURN o.name LIMIT 10\nNote: the LIMIT keeps the output short.",
     "MATCH (o:Officer) RETURN o.name LIMIT 10"),
    ("lead-in on the same line and a full stop",
     "The Cypher query is: MATCH (s:Stream) RETURN s.name ORDER BY s.followers DESC LIMIT 3.",
     "MATCH (s:Stream) RETURN s.name ORDER BY s.followers DESC LIMIT 3"),
    ("query as inline code",
     "You can run `MATCH (a:Actor) RETURN count(a)` to count the actors.",
     "MATCH (a:Actor) RETURN count(a)"),
    ("sentence starting with a keyword in capitals before the query",
     "CREATE statements are not allowed here, so this only reads:\n\n"
     "MATCH (n:Movie) RETURN n.title as title", "MATCH (n:Movie) RETURN n.title as title"),
    ("two statements: the first", "MATCH (n) DETACH DELETE n;\nMATCH (m) RETURN m;",
     "MATCH (n) DETACH DELETE n;"),
    ("trailing chat tokens", "MATCH (n:Genre) RETURN n.name<|im_end|>",
     "MATCH (n:Genre) RETURN n.name"),
    ("tokens of several templates",
     "<|start_header_id|>assistant<|end_header_id|>\n\nMATCH (c:Company) RETURN c<|eot_id|>",
     "MATCH (c:Company) RETURN c"),
    ("end-of-text token after a fence", "```cypher\nRETURN 1\n```\n</s>", "RETURN 1"),
    ("reasoning before the answer",
     "<think>\nThe user wants people. MATCH (p) would scan everything, so use the label.\n"
     "</think>\n\nMATCH (p:Person) RETURN p.name<|endoftext|>", "MATCH (p:Person) RETURN p.name"),

    # -- no query at all ----------------------------------------------------------------------
    ("empty", "", None),
    ("blank", "  \n\t\n", None),
    ("prose only",
     "I'm sorry, but the schema has no information about awards, so I cannot answer.", None),
    ("prose starting with clause words",
     "Match each person with the movies they acted in, then return the names.\n"
     "With this, create a list.", None),
    ("only a token", "<|im_end|>", None),
]


@pytest.mark.parametrize("answer, expected", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_extract_cypher(answer: str, expected: object) -> None:
    got = extract_cypher(answer)
    if expected is SAME:
        assert got is answer
    else:
        assert got == expected


@pytest.mark.parametrize("answer", [c[1] for c in CASES if c[2] is not None],
                         ids=[c[0] for c in CASES if c[2] is not None])
def test_extracted_queries_parse(answer: str) -> None:
    """What comes out is a query the parser accepts: no prose, fence or token is left on it.
    It is read in the core dialect, the stricter of the two."""
    query: Optional[str] = extract_cypher(answer)
    assert query is not None
    assert parse_query(query, dialect="core").is_valid, query


@pytest.mark.parametrize("answer", [c[1] for c in CASES if c[2] is not None],
                         ids=[c[0] for c in CASES if c[2] is not None])
def test_extraction_is_idempotent(answer: str) -> None:
    query = extract_cypher(answer)
    assert query is not None
    assert extract_cypher(query) == query


def test_docstring_examples() -> None:
    results = doctest.testmod(extract)
    assert results.attempted >= 4 and results.failed == 0


CORPORA = corpora_dir()  # the shared query corpora (support/corpora.py)
_STARTS = re.compile(r"MATCH|WITH|RETURN|UNWIND|CALL|CREATE|MERGE|OPTIONAL")
# Rows of the text-to-Cypher sample where the model explained its query around it.
EXPLAINED_ROWS = {("companies", 699), ("companies", 722), ("gameofthrones", 882),
                  ("recommendations", 2005), ("recommendations", 2187),
                  ("recommendations", 2210)}


@pytest.mark.skipif(not CORPORA.is_dir(), reason="corpora not available")
def test_corpus_answers() -> None:
    """Over 5,000 real model answers: a bare query comes back as the same string; from the
    answers with explanations only the query's own lines are taken."""
    rows = json.loads((CORPORA / "text2cypher_sample.json").read_text("utf-8"))["rows"]
    explained = set()
    for row in rows:
        answer = row["cypher"]
        query = extract_cypher(answer)
        assert query is not None, answer
        if query is answer:
            continue
        explained.add((row["database"], row["row"]))
        assert query in answer
        lines = query.splitlines()
        assert _STARTS.match(lines[0]) and not any(line.strip() == "" for line in lines)
        assert not re.search(r"\b(?:This|The) (?:query|key)\b", query)
    assert explained == EXPLAINED_ROWS


# ---- the command line's --extract ---------------------------------------------------------------

ANSWERS = """Here you go:
```cypher
MATCH (p:Persn)
RETURN p.name
```
;
Sorry, the schema has nothing about awards.
;
MATCH (m:Movie) RETURN m.title<|im_end|>
"""


def _run(argv: List[str], stdin: Optional[bytes] = None) -> Tuple[int, str, str]:
    out, err = io.StringIO(), io.StringIO()
    status = cli.main(argv, out, err, io.BytesIO(stdin) if stdin is not None else None)
    return status, out.getvalue(), err.getvalue()


def test_cli_extract_human_output(tmp_path: pathlib.Path) -> None:
    path = tmp_path / "answers.txt"
    path.write_text(ANSWERS, "utf-8")
    status, out, _ = _run(["validate", "--extract", "-f", str(path),
                           "Cypher: MATCH (n:Movie) RETURN n.titel"])
    assert status == 1
    entries = out.split("\n\n")
    # The query, not the answer, is shown and marked, at its own line of the file.
    assert entries[0].startswith("query 1: invalid, 1 error\nerror[E303]")
    assert "1 | MATCH (n:Movie) RETURN n.titel\n" in entries[0]
    assert entries[1].startswith(f"query 2 ({path}:3): invalid, 1 error\n")
    assert f" --> {path}:3:10\n" in entries[1] and "3 | MATCH (p:Persn)\n" in entries[1]
    assert "corrected: MATCH (p:Person)\n           RETURN p.name" in entries[1]
    assert entries[2] == (f"query 3 ({path}:7): invalid, no query\n"
                          "error: no Cypher query found in the text")
    assert entries[3].startswith(f"query 4 ({path}:9): valid\n")
    assert out.endswith("4 queries: 1 valid, 3 invalid (3 errors, 0 warnings)\n")


def test_cli_extract_json_output() -> None:
    status, out, _ = _run(["validate", "--extract", "--format", "json", "-f", "-"],
                          ANSWERS.encode())
    assert status == 1
    records = [json.loads(line) for line in out.splitlines()]
    assert [(r["query"], r["is_valid"]) for r in records] == [
        ("MATCH (p:Persn)\nRETURN p.name", False), (None, False),
        ("MATCH (m:Movie) RETURN m.title", True)]
    assert records[0]["input"].startswith("Here you go:\n```cypher\n")
    assert records[0]["fixed_query"] == "MATCH (p:Person)\nRETURN p.name"
    assert records[1] == {"query": None, "input": "Sorry, the schema has nothing about awards.",
                          "is_valid": False, "errors": ["no Cypher query found in the text"],
                          "syntax_errors": [], "semantic_errors": [], "warnings": [],
                          "fixed_query": None, "diagnostics": [], "file": "<stdin>",
                          "first_line": 7}
    # Where each query is: the extracted query's own first line, as the human output gives it.
    assert [(r["file"], r["first_line"]) for r in records] == [
        ("<stdin>", 3), ("<stdin>", 7), ("<stdin>", 9)]


def test_cli_without_extract_validates_the_text_as_given() -> None:
    status, out, _ = _run(["validate", "--format", "json", "Cypher: MATCH (n) RETURN n"])
    assert status == 1
    record = json.loads(out)
    assert "input" not in record and record["syntax_errors"]


def test_cli_extract_is_in_the_help() -> None:
    status, out, _ = _run(["validate", "--help"])
    assert status == 0 and "--extract" in out and "raw answer" in out


@pytest.mark.parametrize("text, expected", [
    (" " * 100_000 + "MATCH (n) RETURN n" + " " * 100_000 + "<|im_end|>", "MATCH (n) RETURN n"),
    ("<|a" * 30_000, None),
    ("`a" * 50_000, None),
    ("Query:\n\n" * 30_000, None),
    ("MATCH (n)\n" + "\n" * 50_000 + "Done.", "MATCH (n)"),
], ids=["blank space and a token", "token starts", "backticks", "labels", "blank lines"])
def test_large_inputs(text: str, expected: Optional[str]) -> None:
    """Texts that a backtracking pattern would take quadratic time over."""
    assert extract_cypher(text) == expected
