"""The module entry and the rules every callable follows: registration, re-import, the
sub-interpreter refusal, argument-error texts, argument conversions and core-error mapping."""

import subprocess
import sys
import textwrap

import pytest

import _querywarden as qw

NAMES = ["Schema", "QueryWarden", "ValidationResult", "ValidationDiagnostic", "CypherGenerator",
         "QueryInfo", "parse_query"]


@pytest.fixture(scope="module")
def schema():
    return qw.Schema({"Person": ["name"]}, {"KNOWS": ("Person", "Person", [])})


def run_python(code):
    """Runs `code` in a fresh interpreter with this test's import path."""
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True,
                          text=True, env=None, timeout=120)


def test_attributes_are_the_seven_names_in_registration_order():
    public = [name for name in vars(qw) if not (name.startswith("__") and name.endswith("__"))]
    assert public == NAMES
    assert qw.__doc__ == ""


@pytest.mark.parametrize("name", ["Schema", "QueryWarden", "ValidationResult",
                                  "ValidationDiagnostic", "CypherGenerator", "QueryInfo"])
def test_classes_have_bare_names_and_only_those_without_constructor_are_final(name):
    cls = getattr(qw, name)
    assert cls.__name__ == cls.__qualname__ == name
    assert repr(cls) == f"<class '{name}'>"
    if name in ("Schema", "QueryWarden", "CypherGenerator"):  # the package extends these
        assert issubclass(type("Sub", (cls,), {}), cls)
        return
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})


def test_subclasses_construct_their_own_objects(schema):
    class Warden(qw.QueryWarden):
        __slots__ = ()

    class Generator(qw.CypherGenerator):
        pass  # with an instance dict, so instances are tracked by the collector

    warden = Warden(schema, dialect="cypher5")
    generator = Generator(schema, seed=1)
    generator.note = "kept"
    assert type(warden) is Warden and type(generator) is Generator
    assert warden.validate("MATCH (p:Person) RETURN p.name").is_valid
    assert warden.options == {"read_only": False, "bound": {}, "read_only_procedures": [],
                              "dialect": "cypher5"}
    assert generator.generate("match_return") == qw.CypherGenerator(schema, 1).generate(
        "match_return")
    assert generator.note == "kept"
    del warden, generator  # deallocation through the subclass's slots


@pytest.mark.parametrize("name", ["ValidationResult", "ValidationDiagnostic", "QueryInfo"])
def test_classes_without_constructor_refuse_instantiation(name):
    with pytest.raises(TypeError):
        getattr(qw, name)()


@pytest.mark.parametrize(
    "name, signature",
    [("Schema", "(nodes, relationships)"),
     ("QueryWarden",
      "(schema, read_only=False, bound=None, read_only_procedures=None, *, dialect='core')"),
     ("CypherGenerator", "(schema, seed=None)")],
)
def test_constructor_text_signatures(name, signature):
    cls = getattr(qw, name)
    assert cls.__text_signature__ == signature
    assert not cls.__doc__  # the docstring is the signature alone


def test_reimport_and_reinitialisation_yield_the_same_module():
    result = run_python("""
        import importlib, sys
        import _querywarden as first
        assert importlib.import_module("_querywarden") is first
        assert importlib.reload(first) is first
        del sys.modules["_querywarden"]
        import _querywarden as again
        assert again is first, (again, first)
        print("ok")
    """)
    assert result.stdout == "ok\n", result.stderr


def test_second_interpreter_is_refused():
    testcapi = pytest.importorskip("_testcapi")
    if not hasattr(testcapi, "run_in_subinterp"):
        pytest.skip("no sub-interpreter helper")
    result = run_python("""
        import _querywarden, _testcapi
        status = _testcapi.run_in_subinterp("import _querywarden")
        print(status)
    """)
    assert result.stdout == "-1\n", result.stderr
    assert "ImportError" in result.stderr and "sub-interpreters" in result.stderr


# Argument errors.

@pytest.mark.parametrize(
    "call, message",
    [
        (lambda s: qw.Schema(),
         "Schema.__new__() missing 2 required positional arguments: 'nodes' and 'relationships'"),
        (lambda s: qw.Schema({}),
         "Schema.__new__() missing 1 required positional argument: 'relationships'"),
        (lambda s: qw.Schema(relationships={}),
         "Schema.__new__() missing 1 required positional argument: 'nodes'"),
        (lambda s: qw.Schema({}, {}, {}),
         "Schema.__new__() takes 2 positional arguments but 3 were given"),
        (lambda s: qw.Schema({}, {}, extra=1),
         "Schema.__new__() got an unexpected keyword argument 'extra'"),
        (lambda s: qw.Schema({}, nodes={}),
         "Schema.__new__() got multiple values for argument 'nodes'"),
        (lambda s: qw.Schema([], {}),
         "argument 'nodes': 'list' object cannot be converted to 'dict'"),
        (lambda s: qw.Schema({}, relationships=None),
         "argument 'relationships': 'NoneType' object cannot be converted to 'dict'"),
        (lambda s: s.node_labels(1), "Schema.node_labels() takes 0 positional arguments but 1 was given"),
        (lambda s: s.node_labels(x=1), "Schema.node_labels() got an unexpected keyword argument 'x'"),
        (lambda s: s.has_node_label(), "Schema.has_node_label() missing 1 required positional "
                                       "argument: 'label'"),
        (lambda s: qw.Schema.from_json(json_str=1),
         "argument 'json_str': 'int' object cannot be converted to 'str'"),
        (lambda s: qw.parse_query(), "parse_query() missing 1 required positional argument: 'query'"),
        (lambda s: qw.parse_query("RETURN 1", None, "x"),
         "parse_query() takes from 1 to 2 positional arguments but 3 were given"),
        (lambda s: qw.QueryWarden("x"),
         "argument 'schema': 'str' object cannot be converted to 'Schema'"),
        (lambda s: qw.CypherGenerator(s, 1, 2),
         "CypherGenerator.__new__() takes from 1 to 2 positional arguments but 3 were given"),
        (lambda s: qw.CypherGenerator(seed=1),
         "CypherGenerator.__new__() missing 1 required positional argument: 'schema'"),
    ],
    ids=lambda value: value if isinstance(value, str) else "",
)
def test_argument_errors(schema, call, message):
    with pytest.raises(TypeError) as info:
        call(schema)
    assert str(info.value) == message


class Index:
    def __index__(self):
        return 7


@pytest.mark.parametrize(
    "seed, error",
    [(-1, OverflowError), (2**64, OverflowError), (1.5, TypeError), ("1", TypeError),
     (2**64 - 1, None), (0, None), (Index(), None), (None, None)],
)
def test_unsigned_argument(schema, seed, error):
    if error is None:
        qw.CypherGenerator(schema, seed=seed)
        return
    with pytest.raises(error) as info:
        qw.CypherGenerator(schema, seed=seed)
    if error is TypeError:
        assert str(info.value).startswith("argument 'seed': ")


@pytest.mark.parametrize(
    "queries, ok",
    [(["RETURN 1"], True), (("RETURN 1", "RETURN 2"), True), ([], True),
     ("RETURN 1", False), ([1], True), (5, False), ({"RETURN 1"}, True)],
)
def test_sequence_of_str_argument(schema, queries, ok):
    warden = qw.QueryWarden(schema)
    if ok:
        assert len(warden.validate_batch(queries)) == len(queries)
        return
    with pytest.raises(TypeError) as info:
        warden.validate_batch(queries)
    assert str(info.value).startswith("argument 'queries': ")


def test_str_argument_rules():
    class Text(str):
        pass

    assert qw.parse_query(Text("MATCH (n:Person) RETURN n")).labels_used == ["Person"]
    with pytest.raises(UnicodeEncodeError):
        qw.parse_query("RETURN '\ud800'")


def test_core_error_becomes_value_error(schema):
    with pytest.raises(ValueError) as info:
        qw.CypherGenerator(schema, seed=1).generate("no_such_shape")
    assert info.value.args == ("Generator error: Unknown query type: no_such_shape",)
