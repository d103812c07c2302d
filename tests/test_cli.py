"""The querywarden command line: validate (human and JSON output, carets placed with the
parser's token spans, files, standard input, chunked batches), inspect, schema, generate, and
the handling of bad input, Ctrl-C and a closed pipe. Most cases run main() in-process; a few
run the real program."""

import io
import json
import os
import shutil
import signal
import subprocess
import sys
import textwrap

import pytest

import querywarden
from querywarden import cli

NOTICE = "note: no --schema given; using the bundled example schema (movies and people)\n"


class Terminal(io.StringIO):
    """An output stream that claims to be a terminal."""

    def isatty(self):
        return True


def run(argv, stdin=None, out=None, err=None):
    """Runs the command line in-process: (exit status, standard output, standard error)."""
    out = out if out is not None else io.StringIO()
    err = err if err is not None else io.StringIO()
    stdin = io.BytesIO(stdin) if isinstance(stdin, bytes) else stdin
    status = cli.main(argv, out, err, stdin)
    return status, out.getvalue(), err.getvalue()


@pytest.fixture(autouse=True)
def no_color(monkeypatch):
    monkeypatch.delenv("NO_COLOR", raising=False)
    monkeypatch.delenv("TERM", raising=False)


@pytest.fixture
def write(tmp_path):
    """Writes bytes (or text as UTF-8) to a file in the test's directory; returns its path."""

    def write(name, content):
        path = tmp_path / name
        path.write_bytes(content.encode("utf-8") if isinstance(content, str) else content)
        return str(path)

    return write


# ---- validate: human output -----------------------------------------------------------------


def test_validate_human_output_in_full():
    status, out, err = run(["validate",
                            "MATCH (p:Person)-[:ACTED_IN]->(m:Movi) RETURN p.nmae, m.title",
                            "MATCH (m:Movie) RETURN m.title"])
    assert status == 1
    assert err == NOTICE
    assert out == textwrap.dedent("""\
        query 1: invalid, 2 errors
        error[E201]: Unknown node label: :Movi, did you mean :Movie?
         --> 1:34
          |
        1 | MATCH (p:Person)-[:ACTED_IN]->(m:Movi) RETURN p.nmae, m.title
          |                                  ^^^^
        help: Replace :Movi with :Movie
        error[E303]: Unknown property 'nmae' on variable 'p' with label :Person, did you mean .name?
         --> 1:49
          |
        1 | MATCH (p:Person)-[:ACTED_IN]->(m:Movi) RETURN p.nmae, m.title
          |                                                 ^^^^
        help: Replace property 'nmae' with 'name'
        corrected: MATCH (p:Person)-[:ACTED_IN]->(m:Movie) RETURN p.name, m.title

        query 2: valid
        2 queries: 1 valid, 1 invalid (2 errors, 0 warnings)
        """)


def _excerpt(out):
    """The source and caret lines of the output, gutter included."""
    return [line for line in out.splitlines() if " | " in line or line.endswith(" |")]


@pytest.mark.parametrize(
    "query, excerpt",
    [
        # The name in a string and in a comment is not marked: only the parser's label token.
        ("MATCH (n:Persn) WHERE n.name = 'Persn' RETURN n // Persn",
         ["1 | MATCH (n:Persn) WHERE n.name = 'Persn' RETURN n // Persn",
          "  |          ^^^^^"]),
        # Each finding marks its own token: the first of two unknown labels of the same name.
        ("MATCH (a:Persn), (b:Persn) RETURN a, b",
         ["1 | MATCH (a:Persn), (b:Persn) RETURN a, b",
          "  |          ^^^^^"]),
        # A property read through the variable, not the map key of the same name.
        ("MATCH (m:Movie) RETURN m.titel, {titel: 1}",
         ["1 | MATCH (m:Movie) RETURN m.titel, {titel: 1}",
          "  |                          ^^^^^"]),
        # A pattern map key, not a read of the same name.
        ("MATCH (m:Movie {titel: 'x'}) RETURN m.title, {a: 1}.titel",
         ["1 | MATCH (m:Movie {titel: 'x'}) RETURN m.title, {a: 1}.titel",
          "  |                 ^^^^^"]),
        # A name in backticks is marked with its backticks; columns count characters.
        ("RETURN 'ä' AS x UNION MATCH (n:`Persn`) RETURN n AS x",
         ["1 | RETURN 'ä' AS x UNION MATCH (n:`Persn`) RETURN n AS x",
          "  |                                ^^^^^^^"]),
        # A tab before the spot is kept, so the caret lines up on any tab width.
        ("MATCH (n:Person)\tRETURN n.nmae",
         ["1 | MATCH (n:Person)\tRETURN n.nmae",
          "  |                 \t         ^^^^"]),
        ("MATCH (p:Person)-[:ACTD_IN]->(m:Movie) RETURN p",
         ["1 | MATCH (p:Person)-[:ACTD_IN]->(m:Movie) RETURN p",
          "  |                    ^^^^^^^"]),
        # A wrong endpoint points at the relationship type and the node's label.
        ("MATCH (a:Person)-[:DIRECTED]->(b:Person) RETURN a",
         ["1 | MATCH (a:Person)-[:DIRECTED]->(b:Person) RETURN a",
          "  |                    ^^^^^^^^      ^^^^^^"]),
        # An unbound variable points at the variable.
        ("MATCH (n:Person) RETURN x",
         ["1 | MATCH (n:Person) RETURN x", "  |                         ^"]),
        # A syntax error on the second line: its line and column (in Cypher 5 `RETURN` may be a
        # variable, so the error is at the `n` after it).
        ("MATCH (n:Person)\nWHERE n.name = RETURN n",
         ["2 | WHERE n.name = RETURN n", "  |                       ^"]),
        ("MATCH (n:Person) SET n:Persn RETURN n",
         ["1 | MATCH (n:Person) SET n:Persn RETURN n", "  |                        ^^^^^"]),
    ],
)
def test_carets_mark_the_spot(query, excerpt):
    status, out, _ = run(["validate", query])
    assert status == 1
    assert _excerpt(out)[1:3] == excerpt


def test_findings_of_the_same_name_each_mark_their_own_token():
    status, out, _ = run(["validate", "MATCH (a:Persn), (b:Persn) RETURN a, b"])
    assert status == 1
    assert _excerpt(out)[4:6] == ["1 | MATCH (a:Persn), (b:Persn) RETURN a, b",
                                  "  |                     ^^^^^"]


def test_diagnostic_with_nothing_to_point_at_has_no_excerpt():
    # A standalone procedure call is not examined: no finding, nothing marked.
    status, out, _ = run(["validate", "-q", "CALL db.labels()"])
    assert status == 0 and _excerpt(out) == [] and " --> " not in out


def test_syntax_error_headline_and_dialect_note():
    query = "MATCH (n:Person) WHERE n.name != 'x' RETURN n"
    status, out, _ = run(["validate", "--dialect", "core", query])
    assert status == 1
    lines = out.splitlines()
    assert lines[1].startswith("error[E101]: syntax error: expected ")
    assert lines[2] == " --> 1:31"
    assert "note: write <> for 'not equal'; this dialect does not accept !=" in lines
    # Cypher 5, the command line's default, gives the hint in its own message.
    status, out, _ = run(["validate", query])
    assert status == 1
    lines = out.splitlines()
    assert lines[1] == ("error[E101]: syntax error: '!=' is not a Cypher operator: "
                        "write '<>' for \"not equal\"")
    assert lines[2] == " --> 1:31" and not any(line.startswith("note:") for line in lines)


def test_warnings_only_is_valid_and_exit_zero():
    status, out, _ = run(["validate", "MATCH (n), (m:Movie) RETURN n, m"])
    assert status == 0
    assert out.splitlines()[0] == "query 1: valid, 2 warnings"
    assert "warning[W101]: MATCH pattern contains disconnected parts" in out
    assert out.endswith("1 query: 1 valid, 0 invalid (0 errors, 2 warnings)\n")


def test_quiet_leaves_out_clean_queries():
    status, out, _ = run(["validate", "-q", "MATCH (m:Movie) RETURN m", "MATCH (m:Movi) RETURN m"])
    assert status == 1
    assert "query 1" not in out and out.startswith("query 2: invalid, 1 error\n")
    assert out.endswith("2 queries: 1 valid, 1 invalid (1 error, 0 warnings)\n")


def test_colour_only_on_a_terminal_and_never_with_no_color(monkeypatch):
    query = "MATCH (m:Movi) RETURN m"
    _, plain, _ = run(["validate", query])
    _, coloured, _ = run(["validate", query], out=Terminal())
    assert "\x1b[" not in plain
    assert "\x1b[1;31merror[E201]\x1b[0m" in coloured
    monkeypatch.setenv("NO_COLOR", "1")
    assert run(["validate", query], out=Terminal())[1] == plain


# ---- validate: inputs -----------------------------------------------------------------------


def test_query_file_with_separator_lines(write):
    path = write("q.cypher", "// first\n\nMATCH (n:Person)\nRETURN n.nmae\n;\n;\n"
                             "MATCH (m:Movie) RETURN m\n  ;  \n\n")
    status, out, _ = run(["validate", "-f", path])
    assert status == 1
    # The first query spans lines 1 to 4 (the comment is part of it); the gutter and the
    # location count the file's lines.
    assert out.startswith(f"query 1 ({path}:1): invalid, 1 error\n")
    assert f" --> {path}:4:10\n" in out
    assert "4 | RETURN n.nmae\n" in out
    assert "corrected: // first\n           \n           MATCH (n:Person)\n" in out
    assert f"query 2 ({path}:7): valid\n" in out
    assert out.endswith("2 queries: 1 valid, 1 invalid (1 error, 0 warnings)\n")


def test_query_file_one_per_line_after_arguments(write):
    path = write("q.txt", "\ufeffMATCH (m:Movie) RETURN m\r\n\r\nMATCH (m:Movi) RETURN m\r\n")
    status, out, _ = run(["validate", "MATCH (p:Person) RETURN p", "-f", path])
    assert status == 1
    headers = [line for line in out.splitlines() if line.startswith("query ")]
    assert headers == ["query 1: valid", f"query 2 ({path}:1): valid",
                       f"query 3 ({path}:3): invalid, 1 error"]


@pytest.mark.parametrize("argv", [["validate"], ["validate", "-f", "-"]])
def test_queries_from_standard_input(argv):
    status, out, _ = run(argv + ["--format", "json"],
                         stdin=b"MATCH (m:Movie) RETURN m\nMATCH (m:Movi) RETURN m\n")
    assert status == 1
    assert [json.loads(line)["is_valid"] for line in out.splitlines()] == [True, False]


def _span(start, end, line, col, end_line, end_col):
    return {"start": start, "end": end, "line": line, "col": col, "end_line": end_line,
            "end_col": end_col}


def test_json_lines_are_the_result_dict_plus_the_query_and_locations():
    queries = ["MATCH (p:Persn) RETURN p", "MATCH (m:Movie)\nRETURN m.title", "MATCH ("]
    status, out, err = run(["validate", "--format", "json", *queries])
    assert status == 1 and err == NOTICE
    warden = querywarden.QueryWarden(querywarden.example_schema(), dialect="cypher5")
    records = [json.loads(line) for line in out.splitlines()]
    assert len(records) == 3
    expected = [{"query": query, **warden.validate(query).to_dict(), "file": None,
                 "first_line": 1} for query in queries]
    assert list(records[0])[:2] == ["query", "is_valid"]
    # The library gives a position to syntax errors only; every finding here has one, and its
    # spans with the line and column of each end.
    label, = expected[0]["diagnostics"]
    label.update(position_line=1, position_col=10, spans=[_span(9, 14, 1, 10, 1, 15)])
    syntax, = expected[2]["diagnostics"]
    assert (syntax["position_line"], syntax["position_col"]) == (1, 8)
    syntax["spans"] = [_span(7, 7, 1, 8, 1, 8)]
    assert records == expected


def test_json_locations_are_those_of_the_human_output(write):
    # Findings on later lines of a query, in a file, in a query after a multi-line one, and
    # past a wide character: the human output's `--> FILE:LINE:COL` is the JSON's file,
    # first_line + line - 1 and col, and the carets cover each span.
    path = write("q.cypher", "MATCH (n:Person)\nRETURN n.nmae\n;\n\nMATCH (a:Person), (b:Movi)\n"
                             "WHERE a.name = '日本' OR a.brn = 1\nRETURN a\n;\nMATCH (n\n;\n")
    status, human, _ = run(["validate", "-f", path])
    assert status == 1
    status, out, _ = run(["validate", "--format", "json", "-f", path])
    places = []
    for line in out.splitlines():
        record = json.loads(line)
        assert record["file"] == path
        for found in record["diagnostics"]:
            first = found["spans"][0]
            assert (found["position_line"], found["position_col"]) == (first["line"], first["col"])
            for span in found["spans"]:
                assert record["query"].splitlines()[span["line"] - 1][span["col"] - 1:][:1] == \
                    record["query"][span["start"]:span["end"]][:1]
            places.append(f"{path}:{record['first_line'] + first['line'] - 1}:{first['col']}")
    assert places == [line[len(" --> "):] for line in human.splitlines()
                      if line.startswith(" --> ")]
    assert places == [f"{path}:2:10", f"{path}:5:22", f"{path}:6:26", f"{path}:5:19",
                      f"{path}:9:9"]


def test_large_input_is_validated_in_chunks_with_progress(monkeypatch, write):
    monkeypatch.setattr(cli, "CHUNK", 3)
    lines = [f"MATCH (m:Movie) WHERE m.released = {i} RETURN m" for i in range(7)]
    lines[5] = "MATCH (m:Movi) RETURN m"
    path = write("many.txt", "\n".join(lines) + "\n")
    err = Terminal()
    status, out, _ = run(["validate", "--format", "json", "-f", path], err=err)
    assert status == 1
    records = [json.loads(line) for line in out.splitlines()]
    assert [r["query"] for r in records] == lines
    assert [r["is_valid"] for r in records] == [True] * 5 + [False, True]
    progress = err.getvalue()
    assert "[" + "#" * 30 + "] 7/7" in progress and progress.endswith("\r\x1b[K")
    # Not on a terminal: no bar.
    assert run(["validate", "-f", path])[2] == NOTICE


def test_custom_schema(write):
    path = write("s.json", '{"nodes": {"Employee": ["name"]},\n "relationships": {}}')
    status, out, err = run(["validate", "--schema", path, "MATCH (e:Employe) RETURN e.name"])
    assert status == 1 and err == ""
    assert "help: Replace :Employe with :Employee" in out


STRUCTURED = {
    "node_props": {"Person": [{"property": "born", "type": "INTEGER"}], "Movie": []},
    "rel_props": {},
    "relationships": [{"start": "Person", "type": "ACTED_IN", "end": "Movie"},
                      {"start": "Actor", "type": "ACTED_IN", "end": "Movie"}],
    "metadata": {"constraint": [], "index": []},
}


def test_structured_schema_file(write):
    path = write("s.json", json.dumps(STRUCTURED, indent=1))
    status, out, err = run(["validate", "--schema", path, "-q",
                            "MATCH (a:Actor)-[:ACTED_IN]->(m:Movie) RETURN a",
                            "MATCH (p:Person) WHERE p.born = '1970' RETURN p"])
    assert (status, err) == (0, "")
    assert "warning[W301]: Property 'born' of :Person has type INTEGER but is compared with " \
           "the string '1970'" in out
    # Written back in the schema's own form, with both pairs and the type.
    status, out, err = run(["schema", "--format", "json", "--schema", path])
    assert status == 0 and json.loads(out) == {
        "nodes": {"Actor": [], "Movie": [], "Person": {"born": "INTEGER"}},
        "relationships": {"ACTED_IN": [["Person", "Movie", []], ["Actor", "Movie", []]]}}
    again = write("again.json", out)
    assert run(["schema", "--format", "json", "--schema", again])[1] == out


# ---- validate: read-only mode and bound variables -------------------------------------------


def test_read_only_marks_the_writing_clause():
    status, out, err = run(["validate", "--read-only", "MATCH (p:Person) DETACH DELETE p",
                            "CALL db.createLabel('X')", "MATCH (m:Movie) RETURN m.title"])
    assert status == 1
    assert out == textwrap.dedent("""\
        query 1: invalid, 1 error
        error[E701]: DETACH DELETE is not allowed in a read-only query
         --> 1:18
          |
        1 | MATCH (p:Person) DETACH DELETE p
          |                  ^^^^^^ ^^^^^^

        query 2: invalid, 1 error
        error[E701]: CALL db.createLabel is not allowed in a read-only query: Neo4j does not plan a call of the procedure as a read
         --> 1:1
          |
        1 | CALL db.createLabel('X')
          | ^^^^ ^^^^^^^^^^^^^^

        query 3: valid
        3 queries: 1 valid, 2 invalid (2 errors, 0 warnings)
        """)


@pytest.mark.parametrize("argv, status", [
    (["--read-only", "CALL db.labels()"], 0),
    (["--read-only", "CALL my.proc()"], 1),
    (["--read-only", "--read-only-procedure", "my.proc", "CALL my.proc()"], 0),
    (["--read-only-procedure", "other.x", "--read-only-procedure", "my.*", "--read-only",
      "CALL my.other()"], 0),
    (["CREATE (n:Person)"], 0),
    (["--bound", "node:Person", "--bound", "score", "WITH node, score RETURN node.name, score"],
     0),
    (["WITH node, score RETURN node.name, score"], 1),
    (["--bound", "node:Person", "RETURN node.nme"], 1),
    (["--bound", "r:ACTED_IN:DIRECTED", "RETURN r.roles"], 1),
], ids=["built-in-procedure", "unknown-procedure", "added-procedure", "added-namespace",
        "writes-without-read-only", "bound", "unbound", "bound-checked", "bound-two-types"])
def test_validate_options(argv, status):
    assert run(["validate", "-q", *argv])[0] == status


# ---- validate: --select, --ignore, --statistics ---------------------------------------------

# E201 and E303 (both with a suggestion); W101 and W201; E101; nothing.
SELECTION = ["MATCH (p:Person)-[:ACTED_IN]->(m:Movi) RETURN p.nmae",
             "MATCH (n), (m:Movie) RETURN n, m", "MATCH (n", "MATCH (m:Movie) RETURN m"]


def _codes(out):
    return [[d["code"] for d in json.loads(line)["diagnostics"]] for line in out.splitlines()]


@pytest.mark.parametrize("options, codes, valid", [
    ([], [["E201", "E303"], ["W101", "W201"], ["E101"], []], [False, True, False, True]),
    (["--select", "E2,W201"], [["E201"], ["W201"], ["E101"], []], [False, True, False, True]),
    (["--select", "E2", "--select", "w201"], [["E201"], ["W201"], ["E101"], []],
     [False, True, False, True]),
    (["--select", "W"], [[], ["W101", "W201"], ["E101"], []], [True, True, False, True]),
    (["--ignore", "E2,W2"], [["E303"], ["W101"], ["E101"], []], [False, True, False, True]),
    (["--ignore", "E"], [[], ["W101", "W201"], ["E101"], []], [True, True, False, True]),
    # The more specific of the two decides; at the same length, --ignore does.
    (["--ignore", "W2", "--select", "W201"], [[], ["W201"], ["E101"], []],
     [True, True, False, True]),
    (["--select", "W201", "--ignore", "W"], [[], ["W201"], ["E101"], []],
     [True, True, False, True]),
    (["--select", "E3", "--ignore", "E3"], [[], [], ["E101"], []], [True, True, False, True]),
], ids=["none", "select", "select-repeated", "select-prefix", "ignore", "ignore-prefix",
        "select-more-specific", "select-code-over-prefix", "ignore-wins-a-tie"])
def test_select_and_ignore(options, codes, valid):
    status, out, _ = run(["validate", "--format", "json", *options, *SELECTION])
    records = [json.loads(line) for line in out.splitlines()]
    assert _codes(out) == codes
    assert [r["is_valid"] for r in records] == valid
    assert status == (0 if all(valid) else 1)
    for record in records:
        # The lists of messages and the corrected query follow the findings kept.
        kept = record["diagnostics"]
        assert record["errors"] == [d["message"] for d in kept if d["severity"] == "error"]
        assert record["warnings"] == [d["message"] for d in kept if d["severity"] == "warning"]
        assert record["is_valid"] == (record["errors"] == [])
    # The human output reports the same findings, counts and exit status.
    status_human, human, _ = run(["validate", *options, *SELECTION])
    assert status_human == status
    assert [line.split("]")[0].split("[")[1] for line in human.splitlines()
            if line.startswith(("error[", "warning["))] == [c for cs in codes for c in cs]
    errors = sum(c.startswith("E") for cs in codes for c in cs)
    warnings = sum(c.startswith("W") for cs in codes for c in cs)
    assert human.endswith(f"4 queries: {sum(valid)} valid, {4 - sum(valid)} invalid "
                          f"({cli._plural(errors, 'error')}, {cli._plural(warnings, 'warning')})\n")


def test_corrected_query_only_when_no_error_is_left_out():
    query = SELECTION[0]
    fixed = "MATCH (p:Person)-[:ACTED_IN]->(m:Movie) RETURN p.name"
    fixes = {}
    for options in ([], ["--ignore", "W"], ["--ignore", "E201"], ["--select", "E303"]):
        record = json.loads(run(["validate", "--format", "json", *options, query])[1])
        fixes[" ".join(options)] = record["fixed_query"]
    # Ignoring E201 keeps its label: the corrected query would rename it.
    assert fixes == {"": fixed, "--ignore W": fixed, "--ignore E201": None,
                     "--select E303": None}
    status, out, _ = run(["validate", "--ignore", "E201", query])
    assert status == 1 and "corrected:" not in out and "E201" not in out


def test_statistics_count_each_code():
    queries = SELECTION + ["MATCH (a:Persn)-->(b:Movi) RETURN a, b", "MATCH (n) RETURN n"]
    status, out, err = run(["validate", "--statistics", *queries])
    assert (status, err) == (1, NOTICE)
    assert out == textwrap.dedent("""\
        3\tE201\tUnknownNodeLabel\t(3 with a suggestion)
        2\tW201\tUnlabeledFullScan
        1\tE101\tParseError
        1\tE303\tUnknownNodePropertyOnVar\t(1 with a suggestion)
        1\tW101\tCartesianProduct
        6 queries: 3 valid, 3 invalid (5 errors, 3 warnings)
        """)
    status, out, _ = run(["validate", "--statistics", "--format", "json", "--ignore", "W",
                          *queries])
    assert status == 1
    assert json.loads(out) == [
        {"code": "E201", "code_name": "UnknownNodeLabel", "severity": "error", "count": 3,
         "with_suggestion": 3},
        {"code": "E101", "code_name": "ParseError", "severity": "error", "count": 1,
         "with_suggestion": 0},
        {"code": "E303", "code_name": "UnknownNodePropertyOnVar", "severity": "error",
         "count": 1, "with_suggestion": 1}]
    # Nothing found: no rows.
    assert run(["validate", "--statistics", "MATCH (m:Movie) RETURN m"])[:2] == (
        0, "1 query: 1 valid, 0 invalid (0 errors, 0 warnings)\n")


def test_statistics_count_entries_without_a_query():
    status, out, _ = run(["validate", "--extract", "--statistics", "no query here",
                          "```cypher\nMATCH (m:Movi) RETURN m\n```"])
    assert status == 1
    assert out.splitlines()[:2] == ["1\tE201\tUnknownNodeLabel\t(1 with a suggestion)",
                                    f"1\t-\t{cli.NO_QUERY}"]
    out = run(["validate", "--extract", "--statistics", "--format", "json", "no query"])[1]
    assert json.loads(out) == [{"code": None, "code_name": None, "severity": "error",
                                "count": 1, "with_suggestion": 0}]


# ---- explain, --version ---------------------------------------------------------------------


def test_every_code_is_explained_with_an_example_that_draws_it():
    codes = cli.known_codes()
    assert len(codes) == len(set(codes)) == 33
    notes = {}
    for row in querywarden.ValidationDiagnostic.codes():
        note, found, _ = cli.explain_example(row["code"], row["example"])
        assert found, f"the example of {row['code']} does not draw it"
        status, out, err = run(["explain", row["code"]])
        assert (status, err) == (0, "")
        assert f"{row['severity']}[{row['code']}]: " in out and "How to fix:" in out
        if note:
            notes[row["code"]] = note
    # Only these need more than the bundled example schema as it is.
    assert notes == {"W301": f" (with {cli.TYPES_NOTE})", "E701": " (with --read-only)",
                     "E100": " (a batch cell holding None)"}


def test_explain_in_full_and_the_list():
    status, out, err = run(["explain", "e201"])
    assert (status, err) == (0, "")
    assert out == textwrap.dedent("""\
        E201: UnknownNodeLabel (error)

        A node pattern or a label test names a label the schema does not declare, so the
        pattern can match no node. When a declared label is spelt alike, it is
        suggested, and the corrected query uses it.

        Example:

        error[E201]: Unknown node label: :Movi, did you mean :Movie?
         --> 1:10
          |
        1 | MATCH (m:Movi) RETURN m.title
          |          ^^^^
        help: Replace :Movi with :Movie
        corrected: MATCH (m:Movie) RETURN m.title

        How to fix:

        Use a label of the schema (the suggestion, when there is one), or declare the
        label in the schema if the graph has it.
        """)
    status, out, _ = run(["explain"])
    lines = out.splitlines()
    assert status == 0 and len(lines) == 33
    assert lines[0].split() == ["E101", "ParseError", "error"]
    assert lines[-1].split() == ["E606", "UnknownYieldField", "error"]


def test_version():
    status, out, err = run(["--version"])
    assert (status, err) == (0, "")
    assert out == f"querywarden {cli.package_version()}\n"
    try:
        from importlib import metadata
        assert cli.package_version() == metadata.version("querywarden")
    except metadata.PackageNotFoundError:  # run from a build tree
        assert cli.package_version() == "(version unknown: not installed)"


# ---- bad input ------------------------------------------------------------------------------


BAD_INPUT = [
    # (files to write, argv with {name} placeholders, stdin, the one error line)
    ({}, ["validate", "--schema", "{dir}/missing.json", "x"], None,
     "cannot read schema file {dir}/missing.json: No such file or directory"),
    ({}, ["validate", "--schema", "{dir}", "x"], None,
     "cannot read schema file {dir}: Is a directory"),
    ({"s.json": '{"nodes": {"A": ["x"]},\n "relationships": {"R": ["A", "A"]}}'},
     ["validate", "--schema", "{dir}/s.json", "x"], None,
     "schema file {dir}/s.json: Invalid Schema JSON: invalid length 2, expected a tuple of "
     "size 3 at line 2 column 34"),
    ({"s.json": '{"node_props": {"A": [1]}, "relationships": []}'},
     ["schema", "--schema", "{dir}/s.json"], None,
     "schema file {dir}/s.json: Invalid structured schema at node_props['A'][0]: expected a "
     "property name or a dict with 'property' and 'type', got int"),
    ({"s.json": '{"nodes": {}, '}, ["schema", "--schema", "{dir}/s.json"], None,
     "schema file {dir}/s.json: Invalid Schema JSON: EOF while parsing a value at line 1 "
     "column 14"),
    ({"s.json": b'{"nodes": {"\xff": []}, "relationships": {}}'},
     ["generate", "create", "--schema", "{dir}/s.json"], None,
     "schema file {dir}/s.json: line 1 is not valid UTF-8"),
    ({"q.txt": ""}, ["validate", "-f", "{dir}/q.txt"], None, "{dir}/q.txt: no queries found"),
    ({"q.txt": "\n  \n;\n ; \n"}, ["validate", "-f", "{dir}/q.txt"], None,
     "{dir}/q.txt: no queries found"),
    ({"q.txt": b"MATCH (n) RETURN n\nMATCH (n) RETURN 'caf\xe9'\n"},
     ["validate", "-f", "{dir}/q.txt"], None,
     "{dir}/q.txt: line 2 is not valid UTF-8 (byte 22 of the line)"),
    ({}, ["validate", "-f", "{dir}/none.txt"], None,
     "cannot read query file {dir}/none.txt: No such file or directory"),
    ({}, ["validate"], b"", "<stdin>: no queries found"),
    ({}, ["validate"], b"MATCH (n) RETURN n\n\xc3(\n", "<stdin>: line 2 is not valid UTF-8 "
     "(byte 1 of the line)"),
    ({}, ["validate"], Terminal(),
     "no queries given (pass them as arguments, with -f FILE, or on standard input)"),
    # An argument holding bytes that are not UTF-8 (as Python passes them on: surrogates).
    ({}, ["validate", "MATCH (n) RETURN 1", "RETURN '\udcff'"], None,
     "query argument 2 is not valid UTF-8"),
    ({}, ["inspect", "RETURN '\udcff'"], None, "the query argument is not valid UTF-8"),
    ({}, ["generate", "create", "-n", "-1"], None, "-n must not be negative"),
    ({"s.json": '{"nodes": {"Person": []}, "relationships": {}}'},
     ["validate", "--schema", "{dir}/s.json", "--bound", "node:Persn", "x"], None,
     "bound variable 'node': 'Persn' is neither a node label nor a relationship type of the "
     "schema"),
    ({"s.json": '{"nodes": {}, "relationships": {}}'},
     ["validate", "--schema", "{dir}/s.json", "--bound", "n", "--bound", "n", "x"], None,
     "--bound n: variable 'n' is bound twice"),
    ({"s.json": '{"nodes": {}, "relationships": {}}'},
     ["validate", "--schema", "{dir}/s.json", "--read-only", "--read-only-procedure", "my.",
      "x"], None,
     "'my.' is neither a procedure name nor a namespace such as 'apoc.meta.*'"),
    ({}, ["generate", "create", "--seed", str(2**64)], None,
     "--seed must be between 0 and 2**64 - 1"),
    # Options that need another, or that have no effect with another.
    ({}, ["validate", "--read-only-procedure", "my.proc", "x"], None,
     "--read-only-procedure needs --read-only (it adds a procedure that read-only queries may "
     "call)"),
    ({}, ["validate", "-q", "--format", "json", "x"], None,
     "-q/--quiet needs --format human (json output has one line per query)"),
    ({}, ["validate", "-q", "--statistics", "x"], None,
     "-q/--quiet has no effect with --statistics (which prints counts instead of the queries)"),
    # Codes of --select and --ignore.
    ({}, ["validate", "--select", "E2,X1", "x"], None,
     "--select X1: no diagnostic code is or begins with 'X1' (run 'querywarden explain' for "
     "the codes)"),
    ({}, ["validate", "--ignore", "E9", "x"], None,
     "--ignore E9: no diagnostic code is or begins with 'E9' (run 'querywarden explain' for "
     "the codes)"),
    ({}, ["validate", "--select", "E2,", "x"], None, "--select E2,: an empty code"),
    ({}, ["validate", "--ignore", "E101", "x"], None,
     "--ignore E101: a syntax error cannot be ignored; a query that does not parse is checked "
     "no further"),
    ({}, ["explain", "E999"], None,
     "unknown code 'E999' (run 'querywarden explain' for the codes)"),
]


@pytest.mark.parametrize("files, argv, stdin, message", BAD_INPUT)
def test_bad_input_is_one_line_and_status_2(tmp_path, files, argv, stdin, message):
    for name, content in files.items():
        data = content.encode("utf-8") if isinstance(content, str) else content
        (tmp_path / name).write_bytes(data)
    argv = [arg.replace("{dir}", str(tmp_path)) for arg in argv]
    status, out, err = run(argv, stdin=stdin)
    assert (status, out) == (2, "")
    assert err == f"querywarden: error: {message.replace('{dir}', str(tmp_path))}\n"


@pytest.mark.parametrize(
    "argv, expected",
    [
        ([], "querywarden: error: a COMMAND is required"),
        (["lint"], "invalid choice: 'lint'"),
        (["generate", "nope"], "argument TYPE: invalid choice: 'nope'"),
        (["validate", "--format", "xml", "x"], "invalid choice: 'xml'"),
        (["schema", "--format", "yaml"], "invalid choice: 'yaml'"),
        (["generate", "create", "-n", "many"], "invalid int value: 'many'"),
    ],
)
def test_usage_errors_exit_2(argv, expected):
    status, out, err = run(argv)
    assert status == 2 and out == ""
    assert err.startswith("usage: querywarden") and expected in err


def test_help_exits_0_and_documents_the_file_format():
    status, out, err = run(["validate", "--help"])
    assert status == 0 and err == ""
    assert "if some line holds only ';', such lines separate the queries" in out
    assert "exit status: 0 when every query is valid" in out
    assert all(flag in out for flag in ("--read-only ", "--read-only-procedure NAME",
                                        "--bound VAR[:LABEL...]"))


class Raising(io.StringIO):
    def __init__(self, error):
        super().__init__()
        self.error = error

    def write(self, text):
        raise self.error

    def read(self, *args):
        raise self.error


def test_ctrl_c_exits_130_with_one_line():
    status, out, err = run(["validate"], stdin=Raising(KeyboardInterrupt()))
    assert (status, out, err) == (130, "", "querywarden: interrupted\n")


def test_closed_output_ends_quietly():
    status, _, err = run(["generate", "create", "-n", "5"], out=Raising(BrokenPipeError()))
    assert (status, err) == (cli.EXIT_BROKEN_PIPE, NOTICE)


# ---- inspect, schema, generate --------------------------------------------------------------


def test_inspect_human_and_json():
    query = "MATCH (p:Person)-[:ACTED_IN]->(m:Movie) RETURN p.name"
    status, out, err = run(["inspect", query])
    assert (status, err) == (0, "")
    assert out == ("syntax:             parses\nlabels:             Movie, Person\n"
                   "relationship types: ACTED_IN\nproperties:         name\n"
                   "read-only:          yes\n")
    status, out, _ = run(["inspect", "--format", "json", "MATCH (n"])
    record = json.loads(out)
    assert status == 1 and record["is_valid"] is False
    assert record["errors"][0].startswith("Parse error: ") and record["labels_used"] == []
    assert record["is_read_only"] is False


@pytest.mark.parametrize("query, human, flag", [
    ("MATCH (m:Movie) SET m.title = 'x'", "no", False),
    ("CALL db.labels()", "yes", True),
    ("CALL my.proc()", "no", False),
    ("MATCH (n", "-", False),  # does not parse: not known to only read
])
def test_inspect_shows_read_only(query, human, flag):
    out = run(["inspect", query])[1]
    assert out.splitlines()[4] == f"read-only:          {human}"
    assert json.loads(run(["inspect", "--format", "json", query])[1])["is_read_only"] is flag


@pytest.mark.parametrize("fmt, method", [("prompt", "to_prompt"), ("markdown", "to_markdown"),
                                         ("cypher", "to_cypher_context")])
def test_schema_renderings(fmt, method):
    status, out, err = run(["schema", "--format", fmt])
    expected = getattr(querywarden.example_schema(), method)()
    assert (status, err) == (0, NOTICE)
    assert out.rstrip("\n") == expected.rstrip("\n")


def test_schema_json_reads_back(write):
    status, out, _ = run(["schema", "--format", "json"])
    assert status == 0
    path = write("s.json", out)
    status, again, err = run(["schema", "--format", "json", "--schema", path])
    assert (status, again, err) == (0, out, "")
    assert json.loads(out)["relationships"]["ACTED_IN"] == ["Person", "Movie", ["roles"]]


def test_generate_is_the_seeded_generator():
    status, out, _ = run(["generate", "match_where_return", "-n", "4", "--seed", "7"])
    expected = querywarden.CypherGenerator(querywarden.example_schema(), 7).generate_batch(
        "match_where_return", 4)
    assert status == 0 and out.splitlines() == expected
    assert run(["generate", "create", "-n", "0"])[:2] == (0, "")


# ---- the real program -----------------------------------------------------------------------


def program(*args):
    return [sys.executable, "-m", "querywarden", *args]


def test_module_entry_point_runs():
    proc = subprocess.run(program("validate", "MATCH (m:Movi) RETURN m"), capture_output=True,
                          text=True, timeout=120, stdin=subprocess.DEVNULL)
    assert proc.returncode == 1
    assert proc.stderr == NOTICE
    assert "corrected: MATCH (m:Movie) RETURN m" in proc.stdout


def test_console_script_runs():
    # The script is installed beside the interpreter (a virtual environment need not be on PATH).
    beside = os.path.join(os.path.dirname(sys.executable), "querywarden")
    script = beside if os.path.isfile(beside) else shutil.which("querywarden")
    if script is None:
        pytest.skip("the package is not installed (no querywarden console script)")
    proc = subprocess.run([script, "inspect", "MATCH (n:Person) RETURN n"], capture_output=True,
                          text=True, timeout=120)
    assert proc.returncode == 0 and "labels:             Person" in proc.stdout


@pytest.mark.parametrize("args", [("generate", "create", "-n", "1000000"),
                                  ("validate", "-f", "-")])
def test_reader_going_away_is_quiet(args):
    proc = subprocess.Popen(program(*args), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    if args[-1] == "-":
        proc.stdin.write(b"MATCH (m:Movie) RETURN m\n" * 200000)
    proc.stdin.close()
    proc.stdout.readline()
    proc.stdout.close()  # like `| head -1`
    err = proc.stderr.read().decode()
    assert proc.wait(timeout=120) == cli.EXIT_BROKEN_PIPE
    assert err == NOTICE


@pytest.mark.skipif(os.name != "posix", reason="needs POSIX signals")
def test_ctrl_c_in_the_real_program():
    # Python leaves Ctrl-C ignored when it starts with SIGINT ignored, as a script's background
    # job does; the program gets Python's own handler, as when it starts from a terminal.
    start = ("import runpy, signal; signal.signal(signal.SIGINT, signal.default_int_handler); "
             "runpy.run_module('querywarden', run_name='__main__')")
    proc = subprocess.Popen([sys.executable, "-c", start, "generate", "create", "-n",
                             "100000000"], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    proc.stdout.readline()  # it is running main's loop now
    proc.send_signal(signal.SIGINT)
    while proc.stdout.read(1 << 16):  # drained, not kept: a run that went on would write GBs
        pass
    err = proc.stderr.read().decode()
    assert proc.wait(timeout=120) == 130
    assert err == NOTICE + "querywarden: interrupted\n"


def test_dialect_defaults_to_cypher5_and_core_is_a_choice():
    query = "MATCH (p:Person) WHERE COUNT { (p)-[:ACTED_IN]->() } > 1 RETURN p {.name}"
    assert run(["validate", "-q", query])[0] == 0
    assert run(["inspect", query])[0] == 0
    assert run(["validate", "-q", "--dialect", "core", query])[0] == 1
    assert run(["inspect", "--dialect", "core", query])[0] == 1
    status, _, err = run(["validate", "--dialect", "cypher4", query])
    assert status == 2 and "invalid choice: 'cypher4'" in err
