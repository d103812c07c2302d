"""The querywarden package: its re-exports, the bundled example schema, the type stubs (checked
against the built module with mypy's stubtest) and the README's runnable examples."""

import copy
import doctest
import inspect
import io
import json
import os
import pickle
import re
import shlex
import pathlib
import shutil
import subprocess
import sys
from importlib import resources

import pytest

import _querywarden
import querywarden
from querywarden import cli

ROOT = pathlib.Path(__file__).resolve().parent.parent
SEVEN = ["Schema", "QueryWarden", "ValidationResult", "ValidationDiagnostic", "CypherGenerator",
         "QueryInfo", "parse_query"]


def test_package_reexports_the_extension_names():
    assert querywarden.__all__ == SEVEN + ["example_schema", "extract_cypher", "corrector",
                                    "cypher_validator", "text2cypher_llm"]
    for name in SEVEN:
        if name in OWN:
            continue
        assert getattr(querywarden, name) is getattr(_querywarden, name)
    # The package's own: the classes subclasses, parse_query a function over the extension's.
    for name in ("Schema", "QueryWarden"):
        assert issubclass(getattr(querywarden, name), getattr(_querywarden, name))
        assert getattr(querywarden, name).__module__ == "querywarden"
    assert querywarden.parse_query is not _querywarden.parse_query
    assert not hasattr(_querywarden.Schema, "from_neo4j")  # the package's, in Python


CAST_JSON = ('{"nodes":{"Actor":["name"],"Person":{"born":"INTEGER","name":"STRING"}},'
             '"relationships":{"ACTED_IN":[["Person","Movie",["roles"]],'
             '["Actor","Movie",["roles"]]]}}')


@pytest.mark.parametrize("make", [
    lambda: querywarden.Schema.from_json(CAST_JSON),
    lambda: querywarden.Schema.from_dict(json.loads(CAST_JSON)),
    lambda: pickle.loads(pickle.dumps(querywarden.Schema.from_json(CAST_JSON))),
    lambda: copy.deepcopy(querywarden.Schema.from_json(CAST_JSON)),
    lambda: querywarden.QueryWarden(_querywarden.Schema.from_json(CAST_JSON)).schema,
    lambda: pickle.loads(pickle.dumps(querywarden.QueryWarden(
        _querywarden.Schema.from_json(CAST_JSON)))).schema,
], ids=["from_json", "from_dict", "pickle", "deepcopy", "warden-schema", "pickled-warden"])
def test_the_package_schema_comes_back_as_itself(make):
    schema = make()
    assert type(schema) is querywarden.Schema
    assert schema.to_json() == _querywarden.Schema.from_json(CAST_JSON).to_json()
    assert type(querywarden.example_schema()) is querywarden.Schema


# ---- the default dialect --------------------------------------------------------------------

OWN = ("Schema", "QueryWarden", "parse_query")
CYPHER5_ONLY = "MATCH (p:Person) RETURN p {.name}"  # a syntax error in the core dialect


@pytest.mark.parametrize("keywords, argv, reads", [
    ({}, [], True),
    ({"dialect": "cypher5"}, ["--dialect", "cypher5"], True),
    ({"dialect": None}, None, True),  # None names no dialect; the command line has no such value
    ({"dialect": "core"}, ["--dialect", "core"], False),
], ids=["default", "cypher5", "none", "core"])
def test_the_package_reads_cypher5_unless_told_otherwise(keywords, argv, reads):
    from querywarden import spark

    schema = querywarden.example_schema()
    options = querywarden.QueryWarden(schema, **keywords).options  # what validate_column ships
    found = {
        "QueryWarden": querywarden.QueryWarden(schema, **keywords).validate(CYPHER5_ONLY).is_valid,
        "parse_query": querywarden.parse_query(CYPHER5_ONLY, **keywords).is_valid,
        "spark": spark._columns([CYPHER5_ONLY], schema.to_json(), options, False)["is_valid"][0],
    }
    # A query the corrector cannot make fit is "".
    found["adapters"] = querywarden.corrector(schema, **keywords)(CYPHER5_ONLY) == CYPHER5_ONLY
    if argv is not None:
        out = io.StringIO()
        found["cli"] = cli.main(["validate", CYPHER5_ONLY, *argv], out, out, None) == 0
    assert found == dict.fromkeys(found, reads)
    for entry in (querywarden.QueryWarden, querywarden.parse_query):
        assert inspect.signature(entry).parameters["dialect"].default == "cypher5"


def test_the_extension_keeps_the_core_dialect():
    schema = querywarden.example_schema()
    assert not _querywarden.QueryWarden(schema).validate(CYPHER5_ONLY).is_valid
    assert not _querywarden.parse_query(CYPHER5_ONLY).is_valid
    assert "dialect" not in _querywarden.QueryWarden(schema).options


@pytest.mark.parametrize("dialect", ["cypher5", "core"])
def test_the_package_warden_rebuilds_and_pickles_with_its_dialect(dialect):
    schema = querywarden.example_schema()
    warden = querywarden.QueryWarden(schema, read_only=True, dialect=dialect)
    assert isinstance(warden, _querywarden.QueryWarden)
    assert warden.options == {"read_only": True, "bound": {}, "read_only_procedures": [],
                              "dialect": dialect}
    expected = warden.validate(CYPHER5_ONLY).to_json()
    others = [querywarden.QueryWarden(warden.schema, **warden.options),
              _querywarden.QueryWarden(warden.schema, **warden.options),
              pickle.loads(pickle.dumps(warden)), copy.deepcopy(warden)]
    for other in others:
        assert other.validate(CYPHER5_ONLY).to_json() == expected
        assert other.options == warden.options or (
            type(other) is _querywarden.QueryWarden and dialect == "core")
    assert [type(o) for o in others[2:]] == [querywarden.QueryWarden] * 2
    assert repr(warden) == "QueryWarden()"


@pytest.mark.parametrize("call, message", [
    (lambda: querywarden.QueryWarden(querywarden.example_schema(), dialect="cypher4"),
     "unknown dialect 'cypher4': expected 'core' or 'cypher5'"),
    (lambda: querywarden.parse_query("RETURN 1", dialect="cypher4"),
     "unknown dialect 'cypher4': expected 'core' or 'cypher5'"),
], ids=["QueryWarden", "parse_query"])
def test_the_package_passes_on_the_extensions_errors(call, message):
    with pytest.raises(ValueError, match=re.escape(message)):
        call()


def test_extension_keeps_exactly_its_seven_names():
    # The package adds nothing to the extension module.
    public = [n for n in vars(_querywarden) if not (n.startswith("__") and n.endswith("__"))]
    assert public == SEVEN


def test_example_schema_is_small_movies_and_people():
    schema = querywarden.example_schema()
    assert isinstance(schema, querywarden.Schema)
    assert schema.node_labels() == ["Genre", "Movie", "Person"]
    assert schema.node_properties("Person") == ["born", "name"]
    assert schema.rel_types() == ["ACTED_IN", "DIRECTED", "FOLLOWS", "IN_GENRE", "REVIEWED"]
    assert schema.rel_endpoints("ACTED_IN") == ("Person", "Movie")
    assert schema.rel_properties("REVIEWED") == ["rating", "summary"]
    assert querywarden.example_schema() is not schema  # a fresh object each call


def test_typing_marker_and_stub_are_shipped():
    assert resources.files("querywarden").joinpath("py.typed").is_file()
    assert _stub_path().is_file()


def _stub_path():
    """The extension's stub: installed next to it, or in the source tree."""
    beside = pathlib.Path(_querywarden.__file__).with_name("_querywarden.pyi")
    return beside if beside.is_file() else ROOT / "python" / "_querywarden.pyi"


# ---- stubs ----------------------------------------------------------------------------------


@pytest.fixture(scope="module")
def stub_dir(tmp_path_factory):
    """A directory holding copies of the stubs and the package, for MYPYPATH: mypy refuses a
    site-packages directory there, and the installed stubs are what must be checked."""
    pytest.importorskip("mypy")
    root = tmp_path_factory.mktemp("mypy") / "stubs"
    root.mkdir()
    shutil.copy(_stub_path(), root / "_querywarden.pyi")
    package = pathlib.Path(querywarden.__file__).resolve().parent
    shutil.copytree(package, root / "querywarden",
                    ignore=shutil.ignore_patterns("*.so", "*.pyd", "__pycache__"))
    return root


def _mypy(args, stub_dir):
    env = {**os.environ, "MYPYPATH": str(stub_dir)}
    # Run beside the copies, not in them: the runtime modules must come from the real package.
    return subprocess.run([sys.executable, "-m", *args], cwd=stub_dir.parent, env=env,
                          capture_output=True, text=True, timeout=600)


def test_stubs_match_the_built_modules(stub_dir):
    proc = _mypy(["mypy.stubtest", "_querywarden"], stub_dir)
    assert proc.returncode == 0, proc.stdout + proc.stderr


def test_package_type_checks_strictly_against_the_stubs(stub_dir):
    proc = _mypy(["mypy", "--strict", "--no-incremental", "-p", "querywarden"], stub_dir)
    assert proc.returncode == 0, proc.stdout + proc.stderr


# ---- README ---------------------------------------------------------------------------------


def _readme_blocks(kind):
    """The contents of the README's fenced code blocks of one kind (python, console, json)."""
    text = (ROOT / "README.md").read_text("utf-8")
    return re.findall(rf"^```{kind}\n(.*?)^```$", text, re.M | re.S)


def test_readme_python_examples():
    # The python blocks run as one doctest session, in order.
    blocks = _readme_blocks("python")
    test = doctest.DocTestParser().get_doctest("\n".join(blocks), {}, "README.md",
                                               str(ROOT / "README.md"), 0)
    report = []
    runner = doctest.DocTestRunner(optionflags=doctest.ELLIPSIS)
    runner.run(test, out=report.append)
    assert runner.tries > 10
    assert runner.failures == 0, "".join(report)


def test_readme_command_line_transcripts():
    # Each console block is "$ command" followed by what it prints (standard error first).
    blocks = _readme_blocks("console")
    assert blocks
    for block in blocks:
        command, expected = block.split("\n", 1)
        command = command.removeprefix("$ ").removeprefix("pip install . && ")
        argv = shlex.split(command)
        assert argv[0] == "querywarden"
        output = io.StringIO()
        cli.main(argv[1:], output, output, None)
        assert output.getvalue() == expected


def test_readme_schema_example_reads():
    for block in _readme_blocks("json"):
        assert querywarden.Schema.from_json(block).node_labels()
