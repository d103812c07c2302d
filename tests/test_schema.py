"""Schema: construction from dicts, lookups, the dict and JSON forms (reader errors with
positions), merging, repr and the three prompt renderings."""

import json

import pytest

import _querywarden as qw

Schema = qw.Schema


@pytest.fixture(scope="module")
def people():
    return Schema(
        {"Person": ["name", "age", "email"], "Company": ["name"], "Tag": []},
        {
            "WORKS_FOR": ("Person", "Company", ["since", "role"]),
            "TAGGED": ("Person", "Tag", []),
        },
    )


def contents(schema):
    """Everything a schema declares, independent of container order."""
    return {
        "nodes": {label: schema.node_properties(label) for label in schema.node_labels()},
        "relationships": {
            t: (schema.rel_endpoints(t), schema.rel_properties(t)) for t in schema.rel_types()
        },
    }


# Construction.

NODE_ERROR = "Expected list[str] for node properties of label 'A'"
REL_ERROR = ("Expected (str, str, list[str]) for relationship 'R', "
             "e.g. ('Person', 'Movie', ['role'])")


class NotASequence:
    def __iter__(self):
        return iter(["x"])


class FailingSequence(list):
    def __iter__(self):
        raise ValueError("boom")


@pytest.mark.parametrize(
    "nodes, relationships, message",
    [
        ({"A": "x"}, {}, NODE_ERROR),
        ({"A": ["x", 1]}, {}, NODE_ERROR),
        ({"A": {"x"}}, {}, NODE_ERROR),
        ({"A": None}, {}, NODE_ERROR),
        ({"A": NotASequence()}, {}, NODE_ERROR),
        ({"A": FailingSequence(["x"])}, {}, NODE_ERROR),
        ({}, {"R": ["A", "B", []]}, REL_ERROR),
        ({}, {"R": ("A", "B")}, REL_ERROR),
        ({}, {"R": ("A", "B", [], [])}, REL_ERROR),
        ({}, {"R": ("A", 1, [])}, REL_ERROR),
        ({}, {"R": ("A", "B", "p")}, REL_ERROR),
        ({}, {"R": ("A", "B", ["p", None])}, REL_ERROR),
        ({1: []}, {}, "'int' object cannot be converted to 'str'"),
        ({}, {(1, 2): ("A", "B", [])}, "'tuple' object cannot be converted to 'str'"),
        ({"A": ["x"], "B": 5}, {"R": ["A", "B", []]}, "Expected list[str] for node properties "
                                                       "of label 'B'"),
    ],
    ids=["str-props", "int-prop", "set-props", "none-props", "iterable-not-sequence",
         "sequence-raises", "rel-list", "rel-pair", "rel-four", "rel-int-endpoint",
         "rel-str-props", "rel-none-prop", "int-label", "tuple-type", "nodes-checked-first"],
)
def test_constructor_rejects(nodes, relationships, message):
    with pytest.raises(TypeError) as info:
        Schema(nodes, relationships)
    assert str(info.value) == message


def test_constructor_accepts_sequences_and_collapses_duplicates():
    schema = Schema({"A": ("x", "y", "x")}, {"R": ("A", "Nowhere", ["p", "p"])})
    assert schema.node_properties("A") == ["x", "y"]
    assert schema.rel_properties("R") == ["p"]
    assert schema.rel_endpoints("R") == ("A", "Nowhere")  # endpoints need not be declared
    assert not schema.has_node_label("Nowhere")


def test_constructor_accepts_subclasses():
    class Label(str):
        pass

    class Nodes(dict):
        pass

    schema = Schema(Nodes({Label("A"): [Label("x")]}), {})
    assert schema.node_labels() == ["A"] and schema.node_properties("A") == ["x"]


class Extended(Schema):
    __slots__ = ()


@pytest.mark.parametrize("make", [
    lambda: Extended({"A": ["x"]}, {"R": ("A", "A", [])}),
    lambda: Extended.from_dict({"nodes": {"A": ["x"]}, "relationships": {"R": ("A", "A", [])}}),
    lambda: Extended.from_json('{"nodes": {"A": ["x"]}, "relationships": {"R": ["A", "A", []]}}'),
    lambda: Extended.from_structured_schema({"node_props": {"A": ["x"]},
                                             "relationships": [{"start": "A", "type": "R",
                                                                "end": "A"}]}),
    lambda: Extended.from_triples([("A", "R", "A")], {"A": ["x"]}),
    lambda: Extended({"A": ["x"]}, {}).merge(Schema({}, {"R": ("A", "A", [])})),
], ids=["constructor", "from_dict", "from_json", "from_structured_schema", "from_triples",
        "merge"])
def test_a_subclass_builds_its_own_objects(make):
    schema = make()
    assert type(schema) is Extended
    assert schema.to_json() == Schema({"A": ["x"]}, {"R": ("A", "A", [])}).to_json()
    # The extension's class keeps building its own.
    assert type(Schema.from_json(schema.to_json())) is Schema
    assert type(Schema({}, {}).merge(schema)) is Schema


def test_lone_surrogate_label_raises_unicode_error():
    with pytest.raises(UnicodeEncodeError):
        Schema({"\ud800": []}, {})


@pytest.mark.parametrize("where", ["nodes", "relationships"])
@pytest.mark.parametrize(
    "change, message",
    [
        ("grow", "dictionary changed size during iteration"),
        ("swap", "dictionary keys changed during iteration"),
    ],
)
def test_dict_changed_while_read(where, change, message):
    target = {}

    class Meddling(list):
        # Runs user code while the property sequence is read: changes the dict being read.
        def __iter__(self):
            if change == "grow":
                target["extra"] = self.fresh()
            elif "first" in target:
                del target["first"]
                target["second"] = self.fresh()
            return super().__iter__()

        def fresh(self):
            return ["p"] if where == "nodes" else ("A", "B", ["p"])

    props = Meddling(["p"])
    target["first"] = props if where == "nodes" else ("A", "B", props)
    args = (target, {}) if where == "nodes" else ({}, target)
    with pytest.raises(BaseException) as info:
        Schema(*args)
    assert not isinstance(info.value, Exception)
    assert str(info.value) == message


@pytest.mark.parametrize(
    "d, error, message",
    [
        ({}, KeyError, "'nodes' key missing from dict"),
        ({"relationships": {}}, KeyError, "'nodes' key missing from dict"),
        ({"nodes": []}, TypeError, "'nodes' must be a dict"),
        ({"nodes": [], "relationships": 1}, TypeError, "'nodes' must be a dict"),
        ({"nodes": {}}, KeyError, "'relationships' key missing from dict"),
        ({"nodes": {}, "relationships": ()}, TypeError, "'relationships' must be a dict"),
        ({"nodes": {"A": "x"}, "relationships": {}}, TypeError, NODE_ERROR),
        ([], TypeError, "argument 'd': 'list' object cannot be converted to 'dict'"),
    ],
    ids=["empty", "no-nodes", "nodes-list", "nodes-first", "no-rels", "rels-tuple",
         "bad-entry", "not-dict"],
)
def test_from_dict_rejects(d, error, message):
    with pytest.raises(error) as info:
        Schema.from_dict(d)
    assert info.value.args == (message,)


@pytest.mark.parametrize(
    "relationships",
    [{"R": ["A", "B"]}, {"R": ["A", 1, []]}, {"R": ["A", "B", "p"]}, {"R": []},
     {"R": [["A", "B", []], "A"]}, {"R": [["A", "B", []], ["A", "B"]]}, {"R": {"A": "B"}}],
    ids=["pair", "int-endpoint", "str-props", "empty", "list-then-str", "list-then-pair", "dict"],
)
def test_from_dict_rejects_malformed_json_triples(relationships):
    with pytest.raises(TypeError) as info:
        Schema.from_dict({"nodes": {}, "relationships": relationships})
    assert str(info.value) == REL_ERROR


def test_from_dict_reads_the_json_form():
    # Lists where the dict form has tuples, as json.loads gives them; the constructor keeps
    # asking for tuples (see test_constructor_rejects).
    text = ('{"nodes": {"A": {"x": "STRING"}}, "relationships": {"R": ["A", "B", ["w"]], '
            '"S": [["A", "A", []], ["B", "A", {"v": null}]]}}')
    schema = Schema.from_dict(json.loads(text))
    assert schema.to_json() == Schema.from_json(text).to_json()
    assert schema.rel_endpoint_pairs("S") == [("A", "A"), ("B", "A")]


def test_from_dict_ignores_other_keys():
    schema = Schema.from_dict({"nodes": {"A": []}, "relationships": {}, "extra": 1})
    assert schema.node_labels() == ["A"]


# Lookups.

def test_lists_are_sorted_bytewise():
    schema = Schema({"b": [], "B": [], "a": ["z", "Z", "é", "e"], "Ab": []},
                    {"x": ("a", "b", []), "X": ("a", "b", []), "": ("", "", [])})
    assert schema.node_labels() == ["Ab", "B", "a", "b"]
    assert schema.node_properties("a") == ["Z", "e", "z", "é"]
    assert schema.rel_types() == ["", "X", "x"]


def test_lookups(people):
    assert people.node_properties("Person") == ["age", "email", "name"]
    assert people.node_properties("Tag") == []
    assert people.node_properties("Nobody") == []
    assert people.rel_properties("WORKS_FOR") == ["role", "since"]
    assert people.rel_properties("NOPE") == []
    assert people.rel_endpoints("WORKS_FOR") == ("Person", "Company")
    assert people.rel_endpoints("NOPE") is None
    assert people.has_node_label("Person") and not people.has_node_label("person")
    assert people.has_rel_type("TAGGED") and not people.has_rel_type("Person")
    assert people.rel_endpoints(rel_type="TAGGED") == ("Person", "Tag")


def test_returned_lists_are_fresh(people):
    people.node_labels().append("X")
    people.node_properties("Person").clear()
    assert people.node_labels() == ["Company", "Person", "Tag"]
    assert people.node_properties("Person") == ["age", "email", "name"]


@pytest.mark.parametrize(
    "method, param",
    [("has_node_label", "label"), ("has_rel_type", "rel_type"), ("node_properties", "label"),
     ("rel_properties", "rel_type"), ("rel_endpoints", "rel_type")],
)
def test_lookup_needs_str(people, method, param):
    with pytest.raises(TypeError) as info:
        getattr(people, method)(b"Person")
    assert str(info.value) == f"argument '{param}': 'bytes' object cannot be converted to 'str'"


# Dict form, equality, merge, repr.

def test_to_dict_shape(people):
    d = people.to_dict()
    assert list(d) == ["nodes", "relationships"]
    assert list(d["nodes"].items()) == [
        ("Company", ["name"]), ("Person", ["age", "email", "name"]), ("Tag", [])]
    assert list(d["relationships"].items()) == [
        ("TAGGED", ("Person", "Tag", [])), ("WORKS_FOR", ("Person", "Company", ["role", "since"]))]


@pytest.mark.parametrize(
    "rebuild",
    [
        lambda s: Schema.from_dict(s.to_dict()),
        lambda s: Schema(**s.to_dict()),
        lambda s: Schema.from_json(s.to_json()),
        lambda s: Schema.from_json(json.dumps(s.to_dict())),
        lambda s: Schema.from_dict(json.loads(s.to_json())),
        lambda s: s.merge(s),
    ],
    ids=["from_dict", "constructor", "from_json", "json-module", "from_dict-json", "merge-self"],
)
def test_rebuilt_schema_has_same_contents(people, rebuild):
    copy = rebuild(people)
    assert contents(copy) == contents(people)
    assert copy is not people and copy != people  # equality is identity
    assert len({people, copy}) == 2


def test_empty_schema():
    schema = Schema({}, {})
    assert schema.node_labels() == [] and schema.rel_types() == []
    assert schema.to_dict() == {"nodes": {}, "relationships": {}}
    assert schema.to_json() == '{"nodes":{},"relationships":{}}'
    assert repr(schema) == "Schema(nodes=[], relationships=[])"
    assert contents(Schema.from_json(schema.to_json())) == contents(schema)


def test_merge():
    left = Schema({"Person": ["name"]}, {"KNOWS": ("Person", "Person", ["since"])})
    right = Schema({"Person": ["age"], "Company": []},
                   {"KNOWS": ("Person", "Company", ["role"]), "OWNS": ("Person", "Company", [])})
    merged = left.merge(right)
    assert contents(merged) == {
        "nodes": {"Company": [], "Person": ["age", "name"]},
        "relationships": {"KNOWS": (("Person", "Person"), ["role", "since"]),
                          "OWNS": (("Person", "Company"), [])},
    }
    assert contents(left) == {"nodes": {"Person": ["name"]},
                              "relationships": {"KNOWS": (("Person", "Person"), ["since"])}}
    assert contents(right.merge(left))["relationships"]["KNOWS"][0] == ("Person", "Company")


def test_merge_needs_schema(people):
    with pytest.raises(TypeError) as info:
        people.merge({})
    assert str(info.value) == "argument 'other': 'dict' object cannot be converted to 'Schema'"


@pytest.mark.parametrize(
    "labels, expected",
    [
        (["Person", "Movie"], 'Schema(nodes=["Movie", "Person"], relationships=["R"])'),
        (['q"b\\s', "t\tn\nr\r0\0"],
         r'Schema(nodes=["q\"b\\s", "t\tn\nr\r0\0"], relationships=["R"])'),
        (["\x01\x7f\u200b", "é"], r'Schema(nodes=["\u{1}\u{7f}\u{200b}", "é"], '
                                  r'relationships=["R"])'),
    ],
    ids=["plain", "escapes", "non-printable"],
)
def test_repr(labels, expected):
    schema = Schema({label: [] for label in labels}, {"R": ("A", "B", [])})
    assert repr(schema) == expected


# JSON reader.

EMPTY_TAIL = ',"nodes":{},"relationships":{}}'
NESTED_OK = '{"x":' + "[" * 127 + "]" * 127 + EMPTY_TAIL


@pytest.mark.parametrize(
    "text, contents_",
    [
        ('{"nodes":{},"relationships":{}}', {"nodes": {}, "relationships": {}}),
        (' \t\r\n{ "relationships" : { } , "nodes" : { "A" : [ ] } }\n ',
         {"nodes": {"A": []}, "relationships": {}}),
        ('[{"A":["x"]},{}]', {"nodes": {"A": ["x"]}, "relationships": {}}),
        ('{"relationships":{},"other":[{"a":[1,-2.5e-3,true,false,null,"\\u00e9\\/"]},{}],'
         '"nodes":{}}', {"nodes": {}, "relationships": {}}),
        ('{"nodes":{"A":["x","x"],"A":["y"]},"relationships":'
         '{"R":["A","B",[]],"R":["C","D",["p"]]}}',
         {"nodes": {"A": ["y"]}, "relationships": {"R": (("C", "D"), ["p"])}}),
        ('{"nodes":{"A":["x","x"]},"relationships":{}}', {"nodes": {"A": ["x"]}, "relationships": {}}),
        ('{"node\\u0073":{"\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\\ud83d\\ude00":[]},"relationships":{}}',
         {"nodes": {'"\\/\b\f\n\r\té\U0001F600': []}, "relationships": {}}),
        (NESTED_OK, {"nodes": {}, "relationships": {}}),
    ],
    ids=["empty", "whitespace-order", "array-form", "ignored-member", "repeats-replace",
         "duplicate-property", "escapes", "nesting-128"],
)
def test_from_json_reads(text, contents_):
    assert contents(Schema.from_json(text)) == contents_


REL = '{"nodes":{},"relationships":{"R":'


@pytest.mark.parametrize(
    "text, message",
    [
        # shape
        ("", "EOF while parsing a value at line 1 column 0"),
        ("  \n ", "EOF while parsing a value at line 2 column 1"),
        ("{}", "missing field `nodes` at line 1 column 2"),
        ('{"nodes":{}}', "missing field `relationships` at line 1 column 12"),
        ('{"relationships":{}}', "missing field `nodes` at line 1 column 20"),
        ('{"nodes":{},"relationships":{},"nodes" :{}}', "duplicate field `nodes` at line 1 column 39"),
        ("[]", "invalid length 0, expected struct Schema with 2 elements at line 1 column 2"),
        ("[{} ]", "invalid length 1, expected struct Schema with 2 elements at line 1 column 5"),
        ("[{},{},{}]", "trailing characters at line 1 column 8"),
        ("[{},{},]", "trailing comma at line 1 column 8"),
        ("5", "invalid type: integer `5`, expected struct Schema at line 1 column 1"),
        ("null", "invalid type: unit value, expected struct Schema at line 1 column 4"),
        ("false", "invalid type: boolean `false`, expected struct Schema at line 1 column 5"),
        ('"a\\"b\\u0001"',
         'invalid type: string "a\\"b\\u{1}", expected struct Schema at line 1 column 12'),
        ("-1.5e3", "invalid type: floating point `-1500.0`, expected struct Schema at line 1 column 6"),
        ("-0", "invalid type: floating point `-0.0`, expected struct Schema at line 1 column 2"),
        ("-12", "invalid type: integer `-12`, expected struct Schema at line 1 column 3"),
        ("18446744073709551616",
         "invalid type: floating point `18446744073709552000.0`, expected struct Schema "
         "at line 1 column 20"),
        ("1e-7", "invalid type: floating point `0.0000001`, expected struct Schema at line 1 column 4"),
        ("[5]", "invalid type: integer `5`, expected a map at line 1 column 2"),
        ('{"nodes":[]}', "invalid type: sequence, expected a map at line 1 column 9"),
        # A map is a label's typed properties (see the typed forms below).
        ('{"nodes":{"A":true}}', "invalid type: boolean `true`, expected a sequence at line 1 column 18"),
        ('{"nodes":{"A":"x"}}', 'invalid type: string "x", expected a sequence at line 1 column 17'),
        ('{"nodes":{"A":[1]}}', "invalid type: integer `1`, expected a string at line 1 column 16"),
        ('{"nodes":{},"relationships":true}',
         "invalid type: boolean `true`, expected a map at line 1 column 32"),
        (REL + "{}}}", "invalid type: map, expected a tuple of size 3 at line 1 column 33"),
        (REL + '["A","B"]}}', "invalid length 2, expected a tuple of size 3 at line 1 column 42"),
        (REL + '["A","B",[],"C"]}}', "trailing characters at line 1 column 46"),
        (REL + '[1,"B",[]]}}', "invalid type: integer `1`, expected a string at line 1 column 35"),
        (REL + '["A","B","x"]}}', 'invalid type: string "x", expected a sequence at line 1 column 45'),
        ('{"nodes":{},"relationships":{}} x', "trailing characters at line 1 column 33"),
        ('{"nodes":{},"relationships":{}}\n\n  }', "trailing characters at line 3 column 3"),
        # syntax
        ("x", "expected value at line 1 column 1"),
        ("nul", "EOF while parsing a value at line 1 column 3"),
        ("nulx", "expected ident at line 1 column 4"),
        ('{"nodes":{} "relationships":{}}', "expected `,` or `}` at line 1 column 13"),
        ('{"nodes" {}}', "expected `:` at line 1 column 10"),
        ("{nodes:{}}", "key must be a string at line 1 column 2"),
        ('{"nodes":{},}', "trailing comma at line 1 column 13"),
        ('{"nodes":{"A":["x",]}}', "trailing comma at line 1 column 20"),
        ('{"nodes":{"A":["x" "y"]}}', "expected `,` or `]` at line 1 column 20"),
        ('{"nodes":{"A":["x"', "EOF while parsing a list at line 1 column 18"),
        ('{"nodes":{', "EOF while parsing an object at line 1 column 10"),
        ('{"nodes":{"A', "EOF while parsing a string at line 1 column 12"),
        ('{"nodes":', "EOF while parsing a value at line 1 column 9"),
        ('{"nodes":{"A":["\\q"]}}', "invalid escape at line 1 column 18"),
        ('{"nodes":{"A":["\\u12G4"]}}', "invalid escape at line 1 column 22"),
        ('{"x":"\\u1"}', "EOF while parsing a string at line 1 column 11"),
        ('{"nodes":{"A":["\\u12', "EOF while parsing a string at line 1 column 20"),
        ('{"nodes":{"A":["\\uD800"]}}', "unexpected end of hex escape at line 1 column 23"),
        ('{"nodes":{"A":["\\uDC00"]}}', "lone leading surrogate in hex escape at line 1 column 22"),
        ('{"nodes":{"A":["\\uD800\\u0041"]}}',
         "lone leading surrogate in hex escape at line 1 column 28"),
        ('{"nodes":{"A":["a\tb"]}}',
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 18"),
        ('{"nodes":{"A":["a\nb"]}}',
         "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"),
        ("01", "invalid number at line 1 column 2"),
        ("-x", "invalid number at line 1 column 2"),
        ("-", "EOF while parsing a value at line 1 column 1"),
        ("1.", "EOF while parsing a value at line 1 column 2"),
        ("1.e5", "invalid number at line 1 column 3"),
        ("1e", "EOF while parsing a value at line 1 column 2"),
        ("1e+x", "invalid number at line 1 column 4"),
        ("1e400", "number out of range at line 1 column 5"),
        ("-1.5e309", "number out of range at line 1 column 8"),
        # inside a member that is skipped
        ('{"x":[01]}', "invalid number at line 1 column 8"),
        ('{"x":1.,}', "invalid number at line 1 column 8"),
        ('{"x":-,}', "invalid number at line 1 column 7"),
        ('{"x":1e}', "invalid number at line 1 column 8"),
        ('{"x":[1 2]}', "expected `,` or `]` at line 1 column 9"),
        ('{"x":[1}', "expected `,` or `]` at line 1 column 8"),
        ('{"x":{"a":1 "b"}}', "expected `,` or `}` at line 1 column 13"),
        ('{"x":{"a":1,}}', "key must be a string at line 1 column 13"),
        ('{"x":[1,]}', "expected value at line 1 column 9"),
        ('{"x":{"a" 1}}', "expected `:` at line 1 column 11"),
        ('{"x":[', "EOF while parsing a value at line 1 column 6"),
        ('{"x":[1', "EOF while parsing a list at line 1 column 7"),
        ('{"x":{', "EOF while parsing an object at line 1 column 6"),
        ('{"x":{"a":1', "EOF while parsing an object at line 1 column 11"),
        ('{"x":"\\x"}', "invalid escape at line 1 column 8"),
        ('{"x":"\\uDC00"', "EOF while parsing an object at line 1 column 13"),
        ('{"x":' + "[" * 128, "recursion limit exceeded at line 1 column 133"),
        ('{"x":' + "[{\"a\":" * 100000, "recursion limit exceeded at line 1 column 385"),
    ],
)
def test_from_json_error(text, message):
    with pytest.raises(ValueError) as info:
        Schema.from_json(text)
    assert info.value.args == ("Invalid Schema JSON: " + message,)


def test_from_json_needs_str():
    with pytest.raises(TypeError) as info:
        Schema.from_json(b"{}")
    assert str(info.value) == "argument 'json_str': 'bytes' object cannot be converted to 'str'"


# JSON writer.

@pytest.mark.parametrize(
    "name, written",
    [
        ('q"b\\s/', r'"q\"b\\s/"'),
        ("\b\t\n\f\r", r'"\b\t\n\f\r"'),
        ("\x00\x01\x1f\x7f", '"\\u0000\\u0001\\u001f\x7f"'),
        ("é😀", '"é😀"'),
    ],
    ids=["quote-backslash-slash", "short-escapes", "controls", "non-ascii"],
)
def test_to_json_escapes(name, written):
    schema = Schema({name: [name]}, {name: (name, name, [])})
    text = schema.to_json()
    assert text == (f'{{"nodes":{{{written}:[{written}]}},'
                    f'"relationships":{{{written}:[{written},{written},[]]}}}}')
    assert contents(Schema.from_json(text)) == contents(schema)


def test_to_json_is_compact_standard_json(people):
    text = people.to_json()
    assert " " not in text and "\n" not in text
    parsed = json.loads(text)
    assert sorted(parsed["nodes"]["Person"]) == ["age", "email", "name"]
    assert parsed["relationships"]["WORKS_FOR"][:2] == ["Person", "Company"]


# Renderings.

PROMPT = (
    "Graph Schema\n============\n\nNodes\n-----\n"
    "  :Company                     name\n"
    "  :Person                      age, email, name\n"
    "  :Tag\n"
    "\nRelationships\n-------------\n"
    "  :TAGGED                      (Person)-->(Tag)\n"
    "  :WORKS_FOR                   (Person)-->(Company)   role, since\n"
)
MARKDOWN = (
    "### Nodes\n\n| Label | Properties |\n|---|---|\n"
    "| :Company | name |\n"
    "| :Person | age, email, name |\n"
    "| :Tag | — |\n"
    "\n### Relationships\n\n| Type | Source → Target | Properties |\n|---|---|---|\n"
    "| :TAGGED | :Person → :Tag | — |\n"
    "| :WORKS_FOR | :Person → :Company | role, since |\n"
)
CYPHER = (
    "// Node labels and their properties\n"
    "(:Company {name})\n"
    "(:Person {age, email, name})\n"
    "(:Tag)\n"
    "\n// Relationship types\n"
    "(:Person)-[:TAGGED]->(:Tag)\n"
    "(:Person)-[:WORKS_FOR {role, since}]->(:Company)\n"
)


@pytest.mark.parametrize(
    "method, expected",
    [("to_prompt", PROMPT), ("to_markdown", MARKDOWN), ("to_cypher_context", CYPHER)],
)
def test_renderings(people, method, expected):
    assert getattr(people, method)() == expected


@pytest.mark.parametrize(
    "method, expected",
    [
        ("to_prompt", "Graph Schema\n============\n\nNodes\n-----\n\nRelationships\n-------------\n"),
        ("to_markdown", "### Nodes\n\n| Label | Properties |\n|---|---|\n\n### Relationships\n\n"
                        "| Type | Source → Target | Properties |\n|---|---|---|\n"),
        ("to_cypher_context", "// Node labels and their properties\n\n// Relationship types\n"),
    ],
)
def test_renderings_of_empty_schema(method, expected):
    assert getattr(Schema({}, {}), method)() == expected


def test_prompt_padding_counts_characters():
    long = "L" * 30
    schema = Schema({"Ünïcödé": ["p"], long: ["q"]}, {"ÄÖ": ("Ünïcödé", long, [])})
    lines = schema.to_prompt().splitlines()
    assert "  :Ünïcödé" + " " * 19 + "  p" in lines
    assert "  :" + long + "  q" in lines
    assert "  :ÄÖ" + " " * 24 + "  (Ünïcödé)-->(" + long + ")" in lines


def test_renderings_insert_names_unchanged():
    schema = Schema({"a|b": ["x{y", "line\nbreak"]}, {})
    assert "| :a|b | line\nbreak, x{y |\n" in schema.to_markdown()
    assert "(:a|b {line\nbreak, x{y})\n" in schema.to_cypher_context()


# Class surface.

@pytest.mark.parametrize(
    "member, signature",
    [
        ("from_dict", "(d)"), ("from_json", "(json_str)"), ("node_labels", "($self)"),
        ("rel_types", "($self)"), ("has_node_label", "($self, label)"),
        ("has_rel_type", "($self, rel_type)"), ("node_properties", "($self, label)"),
        ("rel_properties", "($self, rel_type)"), ("rel_endpoints", "($self, rel_type)"),
        ("to_dict", "($self)"), ("to_json", "($self)"), ("merge", "($self, other)"),
        ("to_prompt", "($self)"), ("to_markdown", "($self)"), ("to_cypher_context", "($self)"),
        ("from_structured_schema", "(d)"), ("from_triples", "(triples, nodes=None)"),
        ("rel_endpoint_pairs", "($self, rel_type)"),
        ("property_type", "($self, label_or_type, name)"),
    ],
)
def test_text_signatures(member, signature):
    assert getattr(Schema, member).__text_signature__ == signature


def test_method_table_order_and_docstrings():
    names = [n for n in vars(Schema) if not n.startswith("__")]
    # from_neo4j is the package's (querywarden.Schema), not the extension's.
    assert names == ["from_dict", "from_json", "from_structured_schema", "from_triples",
                     "node_labels", "rel_types", "has_node_label",
                     "has_rel_type", "node_properties", "rel_properties", "rel_endpoints",
                     "rel_endpoint_pairs", "property_type", "to_dict", "to_json", "merge",
                     "to_prompt", "to_markdown", "to_cypher_context"]
    assert Schema.__text_signature__ == "(nodes, relationships)"
    assert not Schema.node_labels.__doc__
    assert Schema.node_properties.__doc__.startswith(
        "Return the list of properties declared for a node label.")
    assert Schema.to_prompt.__doc__.startswith(
        "Return a human-readable, LLM-friendly representation of the schema.")
    assert Schema.to_markdown.__doc__.startswith("Return the schema formatted as a Markdown table.")
    assert Schema.to_cypher_context.__doc__.startswith("Return the schema as inline Cypher patterns.")


def test_docstring_examples_match_the_renderings():
    schema = Schema({"Person": ["name", "age", "email"], "Tag": []},
                    {"WORKS_FOR": ("Person", "Company", ["since", "role"])})
    for method in ("to_prompt", "to_markdown", "to_cypher_context"):
        doc = getattr(Schema, method).__doc__
        example = doc[doc.index("Example:\n\n") + len("Example:\n\n"):]
        unindented = "".join(line[4:] + "\n" for line in example.rstrip("\n").split("\n"))
        assert unindented == getattr(schema, method)()


def test_schema_is_immutable(people):
    with pytest.raises((AttributeError, TypeError)):
        people.nodes = {}
    with pytest.raises(TypeError):
        Schema.extra = 1
    # It may be subclassed (see test_a_subclass_builds_its_own_objects); the instances of a
    # subclass without __slots__ carry a dict of their own, the schema stays as it was.
    extended = type("Sub", (Schema,), {})({"A": []}, {})
    extended.note = 1
    assert extended.node_labels() == ["A"]


# Several endpoint pairs per type, typed properties.

CAST = Schema(
    {"Person": {"name": "STRING", "born": "INTEGER"}, "Actor": ["name"], "Movie": {"title": None}},
    {"ACTED_IN": [("Person", "Movie", ["roles"]), ("Actor", "Movie", {"roles": "LIST"}),
                  ("Person", "Movie", [])],
     "KNOWS": ("Person", "Person", {"since": "DATE"})},
)


def full_contents(schema):
    """contents() plus every endpoint pair and every property type."""
    return contents(schema) | {
        "pairs": {t: schema.rel_endpoint_pairs(t) for t in schema.rel_types()},
        "types": {(owner, p): schema.property_type(owner, p)
                  for owner in schema.node_labels() for p in schema.node_properties(owner)}
                 | {(owner, p): schema.property_type(owner, p)
                    for owner in schema.rel_types() for p in schema.rel_properties(owner)},
    }


def test_several_pairs_and_types_are_held():
    assert CAST.rel_endpoint_pairs("ACTED_IN") == [("Person", "Movie"), ("Actor", "Movie")]
    assert CAST.rel_endpoints("ACTED_IN") == ("Person", "Movie")  # the first pair
    assert CAST.rel_endpoint_pairs("KNOWS") == [("Person", "Person")]
    assert CAST.rel_endpoint_pairs("NOPE") == []
    assert CAST.rel_properties("ACTED_IN") == ["roles"]  # the union over the triples
    assert [CAST.property_type("Person", "born"), CAST.property_type("ACTED_IN", "roles"),
            CAST.property_type("Movie", "title"), CAST.property_type("Actor", "name"),
            CAST.property_type("Person", "nope"), CAST.property_type("Nobody", "name")] == [
        "INTEGER", "LIST", None, None, None, None]


def test_property_type_prefers_a_label_that_declares_the_property():
    both = Schema({"X": {"a": "STRING"}}, {"X": ("X", "X", {"a": "INTEGER", "b": "FLOAT"})})
    assert both.property_type("X", "a") == "STRING"
    assert both.property_type("X", "b") == "FLOAT"
    with pytest.raises(TypeError):
        both.property_type("X", 1)


def test_to_dict_of_several_pairs_and_types():
    d = CAST.to_dict()
    # A label none of whose properties has a type is a plain list again.
    assert d["nodes"] == {"Actor": ["name"], "Movie": ["title"],
                          "Person": {"born": "INTEGER", "name": "STRING"}}
    assert list(d["nodes"]["Person"]) == ["born", "name"]  # sorted
    assert d["relationships"] == {
        "ACTED_IN": [("Person", "Movie", {"roles": "LIST"}), ("Actor", "Movie", {"roles": "LIST"})],
        "KNOWS": ("Person", "Person", {"since": "DATE"}),
    }
    first, second = d["relationships"]["ACTED_IN"]
    assert first[2] is not second[2]


def test_to_json_of_several_pairs_and_types():
    schema = Schema({"P": {"n": "STRING", "m": None}},
                    {"R": [("P", "Q", ["w"]), ("Q", "P", ["w"])], "S": ("P", "P", {"t": "X Y"})})
    parsed = json.loads(schema.to_json())
    assert parsed == {"nodes": {"P": {"n": "STRING", "m": None}},
                      "relationships": {"R": [["P", "Q", ["w"]], ["Q", "P", ["w"]]],
                                        "S": ["P", "P", {"t": "X Y"}]}}
    one = Schema({"P": {"n": "STRING"}}, {"R": [("P", "Q", []), ("Q", "P", [])]})
    assert one.to_json() == ('{"nodes":{"P":{"n":"STRING"}},'
                             '"relationships":{"R":[["P","Q",[]],["Q","P",[]]]}}')


@pytest.mark.parametrize(
    "rebuild",
    [
        lambda s: Schema.from_dict(s.to_dict()),
        lambda s: Schema(**s.to_dict()),
        lambda s: Schema.from_json(s.to_json()),
        lambda s: Schema.from_json(json.dumps(s.to_dict())),
        lambda s: Schema.from_dict(json.loads(s.to_json())),
        lambda s: s.merge(s),
    ],
    ids=["from_dict", "constructor", "from_json", "json-module", "from_dict-json", "merge-self"],
)
def test_several_pairs_and_types_round_trip(rebuild):
    assert full_contents(rebuild(CAST)) == full_contents(CAST)


@pytest.mark.parametrize(
    "text, pairs, types",
    [
        ('{"nodes":{"A":{}},"relationships":{"R":[["A","B",[]],["B","A",["x"]],["A","B",[]]]}}',
         [("A", "B"), ("B", "A")], {("R", "x"): None}),
        ('{"nodes":{"A":{"x":"STRING","y":null,"x":"INTEGER"}},"relationships":{"R":[["A","A",'
         '{"w":null}],["A","A",{"w":"FLOAT"}],["A","A",{"w":null}]]}}',
         [("A", "A")], {("A", "x"): "INTEGER", ("A", "y"): None, ("R", "w"): "FLOAT"}),
        ('{"nodes":{},"relationships":{"R":[ [ "A" , "B" , { } ] ]}}', [("A", "B")], {}),
    ],
    ids=["pairs-kept-once-properties-united", "last-type-wins-null-keeps", "one-triple-list"],
)
def test_from_json_reads_the_new_forms(text, pairs, types):
    schema = Schema.from_json(text)
    assert schema.rel_endpoint_pairs("R") == pairs
    assert full_contents(schema)["types"] == types


@pytest.mark.parametrize(
    "text, message",
    [
        (REL + '[["A","B",[]],"x"]}}',
         'invalid type: string "x", expected a tuple of size 3 at line 1 column 50'),
        (REL + '[["A","B",[]],["A"]]}}', "invalid length 1, expected a tuple of size 3 at line 1 "
                                          "column 52"),
        (REL + '[["A","B",[]],["A","B",[],1]]}}', "trailing characters at line 1 column 60"),
        (REL + '[["A","B",[]]', "EOF while parsing a list at line 1 column 46"),
        (REL + '[["A","B",[]] ["A","B",[]]]}}', "expected `,` or `]` at line 1 column 48"),
        (REL + '[["A","B",[]],]}}', "trailing comma at line 1 column 48"),
        (REL + '[[1,"B",[]]]}}',
         "invalid type: integer `1`, expected a string at line 1 column 36"),
        (REL + '[["A","B",{"x":1}]]}}',
         "invalid type: integer `1`, expected a string or null at line 1 column 49"),
        ('{"nodes":{"A":{"x":["y"]}}}',
         "invalid type: sequence, expected a string or null at line 1 column 19"),
        ('{"nodes":{"A":{"x":nul}}}', "expected ident at line 1 column 23"),
        ('{"nodes":{"A":{"x" "y"}}}', "expected `:` at line 1 column 20"),
        ('{"nodes":{"A":{"x":"y",}}}', "trailing comma at line 1 column 24"),
        ('{"nodes":{"A":{x:1}}}', "key must be a string at line 1 column 16"),
        ('{"nodes":{"A":{"x":"y"', "EOF while parsing an object at line 1 column 22"),
    ],
    ids=["list-element-not-triple", "short-triple-in-list", "long-triple-in-list", "eof-in-list",
         "missing-comma-in-list", "trailing-comma-in-list", "bad-name-in-list",
         "type-not-string", "type-is-list", "misspelt-null", "no-colon", "trailing-comma-in-map",
         "unquoted-key", "eof-in-map"],
)
def test_from_json_errors_of_the_new_forms(text, message):
    with pytest.raises(ValueError) as info:
        Schema.from_json(text)
    assert info.value.args == ("Invalid Schema JSON: " + message,)


@pytest.mark.parametrize(
    "nodes, relationships, message",
    [
        ({"A": {"x": 1}}, {}, "Expected dict[str, str | None] for node properties of label 'A'"),
        ({"A": {1: "STRING"}}, {}, "Expected dict[str, str | None] for node properties of "
                                   "label 'A'"),
        ({}, {"R": []}, REL_ERROR),
        ({}, {"R": [("A", "B", []), ["A", "B", []]]}, REL_ERROR),
        ({}, {"R": [("A", "B", []), ("A", "B", {"x": 2})]}, REL_ERROR),
    ],
    ids=["type-not-str", "name-not-str", "empty-pair-list", "list-triple-in-list",
         "bad-typed-map-in-list"],
)
def test_constructor_rejects_the_new_forms(nodes, relationships, message):
    with pytest.raises(TypeError) as info:
        Schema(nodes, relationships)
    assert str(info.value) == message


def test_merge_appends_new_pairs_and_keeps_this_schemas_types():
    left = Schema({"P": {"a": "STRING", "b": None}},
                  {"R": [("P", "Q", {"w": "INTEGER"}), ("Q", "P", [])]})
    right = Schema({"P": {"a": "INTEGER", "b": "FLOAT", "c": "DATE"}},
                   {"R": [("X", "Y", {"w": "STRING", "z": None}), ("P", "Q", [])]})
    merged = left.merge(right)
    assert merged.rel_endpoint_pairs("R") == [("P", "Q"), ("Q", "P"), ("X", "Y")]
    assert merged.rel_properties("R") == ["w", "z"]
    assert [merged.property_type("P", p) for p in "abc"] == ["STRING", "FLOAT", "DATE"]
    assert merged.property_type("R", "w") == "INTEGER"
    assert right.merge(left).rel_endpoint_pairs("R") == [("X", "Y"), ("P", "Q"), ("Q", "P")]


RENDER_PAIRS = Schema(
    {"Person": {"name": "STRING", "born": "INTEGER"}, "Tag": [], "Movie": ["title"]},
    {"ACTED_IN": [("Person", "Movie", {"roles": "LIST OF STRING"}), ("Tag", "Movie", [])],
     "TAGGED": [("Movie", "Tag", []), ("Person", "Tag", [])]},
)


@pytest.mark.parametrize(
    "method, expected",
    [
        ("to_prompt",
         "Graph Schema\n============\n\nNodes\n-----\n"
         "  :Movie                       title\n"
         "  :Person                      born: INTEGER, name: STRING\n"
         "  :Tag\n"
         "\nRelationships\n-------------\n"
         "  :ACTED_IN                    (Person)-->(Movie)   roles: LIST OF STRING\n"
         "  :ACTED_IN                    (Tag)-->(Movie)   roles: LIST OF STRING\n"
         "  :TAGGED                      (Movie)-->(Tag)\n"
         "  :TAGGED                      (Person)-->(Tag)\n"),
        ("to_markdown",
         "### Nodes\n\n| Label | Properties |\n|---|---|\n"
         "| :Movie | title |\n"
         "| :Person | born: INTEGER, name: STRING |\n"
         "| :Tag | — |\n"
         "\n### Relationships\n\n| Type | Source → Target | Properties |\n|---|---|---|\n"
         "| :ACTED_IN | :Person → :Movie | roles: LIST OF STRING |\n"
         "| :ACTED_IN | :Tag → :Movie | roles: LIST OF STRING |\n"
         "| :TAGGED | :Movie → :Tag | — |\n"
         "| :TAGGED | :Person → :Tag | — |\n"),
        ("to_cypher_context",
         "// Node labels and their properties\n"
         "(:Movie {title})\n"
         "(:Person {born: INTEGER, name: STRING})\n"
         "(:Tag)\n"
         "\n// Relationship types\n"
         "(:Person)-[:ACTED_IN {roles: LIST OF STRING}]->(:Movie)\n"
         "(:Tag)-[:ACTED_IN {roles: LIST OF STRING}]->(:Movie)\n"
         "(:Movie)-[:TAGGED]->(:Tag)\n"
         "(:Person)-[:TAGGED]->(:Tag)\n"),
    ],
)
def test_renderings_of_several_pairs_and_types(method, expected):
    assert getattr(RENDER_PAIRS, method)() == expected


# Importers.

STRUCTURED = {
    "node_props": {
        "Person": [{"property": "name", "type": "STRING", "values": ["Ann"], "distinct_count": 3},
                   {"property": "born", "type": "INTEGER", "min": "1929", "max": "1996"}],
        "Movie": ["title", {"property": "released", "type": None}],
    },
    "rel_props": {"ACTED_IN": [{"property": "roles", "type": "LIST"}],
                  "UNUSED": [{"property": "x", "type": "STRING"}]},
    "relationships": [
        {"start": "Person", "type": "ACTED_IN", "end": "Movie"},
        {"start": "Actor", "type": "ACTED_IN", "end": "Movie", "count": 12},
        {"start": "Person", "type": "ACTED_IN", "end": "Movie"},
        {"start": "Person", "type": "FOLLOWS", "end": "Person"},
    ],
    "metadata": {"constraint": [], "index": []},
}


def test_from_structured_schema():
    schema = Schema.from_structured_schema(STRUCTURED)
    assert schema.node_labels() == ["Actor", "Movie", "Person"]  # endpoint labels declared
    assert schema.node_properties("Actor") == []
    assert schema.rel_types() == ["ACTED_IN", "FOLLOWS"]  # a type without a pair is dropped
    assert schema.rel_endpoint_pairs("ACTED_IN") == [("Person", "Movie"), ("Actor", "Movie")]
    assert schema.property_type("Person", "born") == "INTEGER"
    assert schema.property_type("Movie", "title") is None
    assert schema.property_type("ACTED_IN", "roles") == "LIST"
    assert schema.rel_properties("FOLLOWS") == []
    without_rel_props = {k: v for k, v in STRUCTURED.items() if k != "rel_props"}
    assert Schema.from_structured_schema(without_rel_props).rel_properties("ACTED_IN") == []


@pytest.mark.parametrize(
    "change, message",
    [
        ({"node_props": None}, "missing 'node_props'"),
        ({"relationships": None}, "missing 'relationships'"),
        ({"node_props": []}, "at node_props: expected a dict from name to property list, got list"),
        ({"node_props": {"A": "name"}},
         "at node_props['A']: expected a list of properties, got str"),
        ({"node_props": {1: []}}, "at node_props[1]: expected a str key, got int"),
        ({"node_props": {"A": ["x", 5]}},
         "at node_props['A'][1]: expected a property name or a dict with 'property' and 'type', "
         "got int"),
        ({"node_props": {"A": [{"type": "STRING"}]}}, "at node_props['A'][0]: missing 'property'"),
        ({"node_props": {"A": [{"property": 1}]}},
         "at node_props['A'][0]['property']: expected a str, got int"),
        ({"rel_props": {"R": [{"property": "x", "type": 2}]}},
         "at rel_props['R'][0]['type']: expected a str or None, got int"),
        ({"relationships": {"start": "A"}},
         "at relationships: expected a list of dicts with 'start', 'type' and 'end', got dict"),
        ({"relationships": [("A", "R", "B")]},
         "at relationships[0]: expected a dict with 'start', 'type' and 'end', got tuple"),
        ({"relationships": [{"start": "A", "type": "R", "end": "B"}, {"start": "A", "type": "R"}]},
         "at relationships[1]: missing 'end'"),
    ],
    ids=["no-node-props", "no-relationships", "node-props-list", "property-list-str", "int-label",
         "int-property", "no-property-key", "property-not-str", "type-not-str",
         "relationships-dict", "relationship-tuple", "no-end"],
)
def test_from_structured_schema_errors_name_the_path(change, message):
    d = {"node_props": {}, "rel_props": {}, "relationships": []} | change
    d = {k: v for k, v in d.items() if v is not None}
    with pytest.raises(ValueError) as info:
        Schema.from_structured_schema(d)
    expected = "Invalid structured schema" + ("" if message.startswith("missing") else " ")
    assert str(info.value) == expected + (": " if message.startswith("missing") else "") + message


def test_from_triples():
    schema = Schema.from_triples(
        [("Person", "ACTED_IN", "Movie"), ["Actor", "ACTED_IN", "Movie"], ("Person", "KNOWS",
                                                                           "Person")],
        nodes={"Person": {"name": "STRING"}, "Genre": []})
    assert schema.node_labels() == ["Actor", "Genre", "Movie", "Person"]
    assert schema.rel_endpoint_pairs("ACTED_IN") == [("Person", "Movie"), ("Actor", "Movie")]
    assert schema.property_type("Person", "name") == "STRING"
    assert Schema.from_triples(()).rel_types() == []


@pytest.mark.parametrize(
    "args, error, message",
    [
        (([("A", "R")],), ValueError,
         "Invalid triples at triples[0]: expected (start, type, end) as three str, got ('A', 'R')"),
        (([("A", "R", "B"), ("A", 1, "B")],), ValueError,
         "Invalid triples at triples[1]: expected (start, type, end) as three str, "
         "got ('A', 1, 'B')"),
        ((["ARB"],), ValueError,
         "Invalid triples at triples[0]: expected (start, type, end) as three str, got 'ARB'"),
        (("A R B",), ValueError, "Invalid triples: expected a list of (start, type, end), got str"),
        (([], []), TypeError, "argument 'nodes': 'list' object cannot be converted to 'dict'"),
        (([], {"A": "x"}), TypeError, "Expected list[str] for node properties of label 'A'"),
    ],
    ids=["short", "int-type", "str-triple", "str-triples", "nodes-list", "bad-nodes"],
)
def test_from_triples_errors(args, error, message):
    with pytest.raises(error) as info:
        Schema.from_triples(*args)
    assert str(info.value) == message

