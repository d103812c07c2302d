"""CypherGenerator: reproducible query texts, batches, name quoting, argument and error rules.

The generated texts are checked against a small independent Python model of the random source
(xoshiro128++ seeded through SplitMix64, the range reduction) and of every shape's draw order,
so that a change of the random stream or of the order of draws shows up as a text mismatch.
"""

import random
import re

import pytest

import _querywarden as qw
from _querywarden import CypherGenerator, Schema

TYPES = [
    "match_return", "match_where_return", "create", "merge", "aggregation", "match_relationship",
    "create_relationship", "match_set", "match_delete", "with_chain", "distinct_return",
    "order_by", "unwind",
]

# ---------------------------------------------------------------------------------------------
# Independent model of the generator (plain-identifier schemas only: names are not quoted).

M32, M64 = (1 << 32) - 1, (1 << 64) - 1


class Rng:
    def __init__(self, seed):
        z, self.s = seed, []
        for _ in range(2):
            z = (z + 0x9E3779B97F4A7C15) & M64
            x = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & M64
            x = ((x ^ (x >> 27)) * 0x94D049BB133111EB) & M64
            x ^= x >> 31
            self.s += [x & M32, x >> 32]

    def u32(self):
        s = self.s
        rotl = lambda x, k: ((x << k) | (x >> (32 - k))) & M32  # noqa: E731
        out = (rotl((s[0] + s[3]) & M32, 7) + s[0]) & M32
        t = (s[1] << 9) & M32
        s[2] ^= s[0]; s[3] ^= s[1]; s[1] ^= s[2]; s[0] ^= s[3]; s[2] ^= t  # noqa: E702
        s[3] = rotl(s[3], 11)
        return out

    def uniform(self, lo, hi, bits=32):
        draw = self.u32 if bits == 32 else lambda: self.u32() | (self.u32() << 32)
        r = hi - lo + 1
        high, low = divmod(draw() * r, 1 << bits)
        if low > (1 << bits) - r:
            high += (low + ((draw() * r) >> bits)) >> bits
        return lo + high


NAMES = ['"Alice"', '"Bob"', '"Carol"', '"Neo4j"', '"hello"']
PARAMS = ["$name", "$id", "$value", "$limit"]


def model(nodes, rels, seed, types):
    """The texts a generator over (nodes, rels) seeded with `seed` gives for `types`, in order."""
    rng = Rng(seed)
    order = lambda names: sorted(names, key=lambda s: s.encode())  # noqa: E731
    labels, rel_types = order(nodes), order(rels)
    pick = lambda seq: seq[rng.uniform(0, len(seq) - 1)] if seq else None  # noqa: E731

    def scalar():
        kind = rng.u32() >> 30
        if kind == 0:
            return NAMES[rng.uniform(0, 4)]
        if kind == 1:
            return str(rng.uniform(1, 100, 64))
        if kind == 2:
            return "false" if rng.u32() >> 31 else "true"
        return PARAMS[rng.u32() >> 30]

    def string():
        return NAMES[rng.u32() >> 30] if rng.uniform(0, 2) else PARAMS[rng.uniform(0, 2)]

    def limit():
        return f" LIMIT {rng.uniform(1, 50, 64)}" if rng.uniform(0, 2) == 0 else ""

    def prop_map(props):
        if not props:
            return ""
        k, picked = rng.uniform(1, min(len(props), 3)), []
        for j in range(len(props) - k, len(props)):  # Floyd's distinct indices
            t = rng.uniform(0, j)
            if t in picked:
                picked[picked.index(t)] = j
            picked.append(t)
        return " {" + ", ".join(f"{props[i]}: {scalar()}" for i in picked) + "}"

    for t in types:
        label = pick(labels) if t not in ("match_relationship", "create_relationship") else None
        props = order(nodes.get(label, ()))
        prop = pick(props) if t not in ("match_return", "create", "merge", "match_delete") and \
            label is not None else None
        dot = f".{prop}" if prop else ""
        head = f"MATCH (n:{label or 'Node'})"
        if t == "match_return":
            yield f"{head} RETURN n{limit()}"
        elif t == "match_where_return":
            yield (f"{head} WHERE n.{prop} = {string()} RETURN n.{prop}{limit()}" if prop
                   else f"{head} RETURN n{limit()}")
        elif t in ("create", "merge"):
            yield f"{t.upper()} (n:{label or 'Node'}{prop_map(props)}) RETURN n"
        elif t == "aggregation":
            yield f"{head} RETURN count(n{dot}) AS result"
        elif t in ("match_relationship", "create_relationship"):
            rel = pick(rel_types)
            if rel is None:
                other = f"MATCH (n:{pick(labels) or 'Node'})" if t == "match_relationship" \
                    else f"CREATE (n:{pick(labels) or 'Node'})"
                yield f"{other} RETURN n"
            else:
                # A type with several pairs draws one of them right after the type.
                pairs = rels[rel] if isinstance(rels[rel], list) else [rels[rel]]
                src, dst = pairs[0] if len(pairs) == 1 else pick(pairs)
                if t == "match_relationship":
                    opt = "OPTIONAL " if rng.u32() < 1 << 30 else ""
                    yield f"{opt}MATCH (a:{src})-[r:{rel}]->(b:{dst}) RETURN a, r, b"
                else:
                    yield f"MATCH (a:{src}),(b:{dst}) CREATE (a)-[r:{rel}]->(b) RETURN r"
        elif t == "match_set":
            yield f"{head} SET n.{prop} = {string()} RETURN n" if prop else f"{head} RETURN n"
        elif t == "match_delete":
            yield f"{head} DETACH DELETE n"
        elif t == "with_chain":
            yield f"{head} WITH n{dot} AS val RETURN count(*)"
        elif t == "distinct_return":
            yield f"{head} RETURN DISTINCT n{dot}{limit()}"
        elif t == "order_by":
            desc = " DESC" if rng.u32() >> 31 and prop else ""
            yield f"{head} RETURN n ORDER BY n{dot}{desc}{limit()}"
        elif t == "unwind":
            values = [scalar() for _ in range(2 + rng.uniform(0, 2))]
            yield (f"{head} UNWIND n.{prop} AS item RETURN item" if prop
                   else f"UNWIND [{', '.join(values)}] AS item RETURN item")


# ---------------------------------------------------------------------------------------------
# Schemas: (nodes, relationships as {type: (source, target) or [(source, target), ...]}) in the
# model's form.

MOVIES = (
    {"Person": ["name", "age", "email"], "Movie": ["title"], "Tag": []},
    {"ACTED_IN": ("Person", "Movie"), "TAGGED": ("Movie", "Tag")},
)
WIDE = (
    {f"L{i}": [f"p{j}" for j in range(i)] for i in range(7)} | {"Zed": ["b", "B", "a", "_x"]},
    {f"R{i}": (f"L{i}", "Zed") for i in range(5)},
)
# Types with several pairs, among single-pair ones.
PAIRS = (
    {"Person": ["name"], "Actor": ["name"], "Director": [], "Movie": ["title"], "Tag": []},
    {"ACTED_IN": [("Person", "Movie"), ("Actor", "Movie"), ("Director", "Movie")],
     "TAGGED": ("Movie", "Tag"), "LIKES": [("Person", "Tag"), ("Person", "Movie")]},
)
EMPTY = ({}, {})
ONE_BARE_LABEL = ({"Thing": []}, {})

# Names that are not plain identifiers or are reserved words, none holding a backtick.
AWKWARD = (
    {"my label": ["first name", "return", "x.y", "n}) DELETE n //"], "Match": ["ok", "Straße"],
     "X) DETACH DELETE n //": ["", 'say"hi'], "Straße": ["a-b"], "": ["order"]},
    {"ACTED IN": ("my label", "Match"), "Create": ("Straße", "Straße"),
     "T]->(b) DETACH DELETE b //": ("", "X) DETACH DELETE n //")},
)


def make_schema(spec):
    nodes, rels = spec
    return Schema(nodes, {t: [(s, e, ["w"]) for s, e in pairs] if isinstance(pairs, list)
                          else (*pairs, ["w"]) for t, pairs in rels.items()})


def all_texts(gen, types):
    return [gen.generate(t) for t in types]


# ---------------------------------------------------------------------------------------------
# Reproducibility

GOLDEN_MOVIES_42 = [
    "MATCH (n:Person) RETURN n",
    'MATCH (n:Person) WHERE n.age = "Neo4j" RETURN n.age',
    "CREATE (n:Tag) RETURN n",
    "MERGE (n:Person {email: 54, name: true, age: 23}) RETURN n",
    "MATCH (n:Movie) RETURN count(n.title) AS result",
    "MATCH (a:Person)-[r:ACTED_IN]->(b:Movie) RETURN a, r, b",
    "MATCH (a:Movie),(b:Tag) CREATE (a)-[r:TAGGED]->(b) RETURN r",
    "MATCH (n:Tag) RETURN n",
    "MATCH (n:Movie) DETACH DELETE n",
    "MATCH (n:Person) WITH n.email AS val RETURN count(*)",
    "MATCH (n:Tag) RETURN DISTINCT n LIMIT 48",
    "MATCH (n:Tag) RETURN n ORDER BY n",
    "MATCH (n:Person) UNWIND n.email AS item RETURN item",
]
GOLDEN_EMPTY_7 = [
    "MATCH (n:Node) RETURN n LIMIT 19",
    "MATCH (n:Node) RETURN n LIMIT 40",
    "CREATE (n:Node) RETURN n",
    "MERGE (n:Node) RETURN n",
    "MATCH (n:Node) RETURN count(n) AS result",
    "MATCH (n:Node) RETURN n",
    "CREATE (n:Node) RETURN n",
    "MATCH (n:Node) RETURN n",
    "MATCH (n:Node) DETACH DELETE n",
    "MATCH (n:Node) WITH n AS val RETURN count(*)",
    "MATCH (n:Node) RETURN DISTINCT n",
    "MATCH (n:Node) RETURN n ORDER BY n",
    'UNWIND ["Neo4j", false] AS item RETURN item',
]


@pytest.mark.parametrize("spec, seed, golden", [(MOVIES, 42, GOLDEN_MOVIES_42),
                                                 (EMPTY, 7, GOLDEN_EMPTY_7)],
                         ids=["movies-42", "empty-7"])
def test_golden_texts(spec, seed, golden):
    assert list(model(*spec, seed, TYPES)) == golden  # the model itself is pinned
    assert all_texts(CypherGenerator(make_schema(spec), seed), TYPES) == golden


@pytest.mark.parametrize("spec", [MOVIES, WIDE, EMPTY, ONE_BARE_LABEL, PAIRS],
                         ids=["movies", "wide", "empty", "bare-label", "several-pairs"])
def test_matches_model_over_many_seeds(spec):
    picker = random.Random(2024)
    seeds = [0, 1, 2**63, 2**64 - 1] + [picker.getrandbits(64) for _ in range(12)]
    for seed in seeds:
        types = [picker.choice(TYPES) for _ in range(400)]
        got = all_texts(CypherGenerator(make_schema(spec), seed), types)
        assert got == list(model(*spec, seed, types)), f"seed {seed}"


@pytest.mark.parametrize("query_type", TYPES)
def test_batch_equals_repeated_generate(query_type):
    schema = make_schema(WIDE)
    one, other = CypherGenerator(schema, 42), CypherGenerator(schema, 42)
    batch = one.generate_batch(query_type, 64)
    assert batch == [other.generate(query_type) for _ in range(64)]
    # The random state ends where the single calls leave it.
    assert all_texts(one, TYPES * 3) == all_texts(other, TYPES * 3)


def test_same_seed_same_stream_different_seeds_differ():
    schema = make_schema(WIDE)
    types = TYPES * 20
    # Equal content built in another insertion order: names are chosen from sorted lists.
    nodes, rels = WIDE
    reordered = make_schema(({k: nodes[k][::-1] for k in reversed(nodes)},
                             {k: rels[k] for k in reversed(rels)}))
    a, b = CypherGenerator(schema, 5), CypherGenerator(reordered, seed=5)
    assert all_texts(a, types) == all_texts(b, types)
    other_seed = CypherGenerator(schema, 6)
    assert all_texts(other_seed, types) != all_texts(CypherGenerator(schema, 5), types)
    # Unseeded generators draw their seed from the operating system.
    unseeded = [CypherGenerator(schema).generate_batch("unwind", 20) for _ in range(2)]
    assert unseeded[0] != unseeded[1]
    assert CypherGenerator(schema, None).generate("match_return").startswith("MATCH (n:")


# ---------------------------------------------------------------------------------------------
# Names are written so that any schema name stays one name

QUOTING = [
    ("Person", "Person"),
    ("_x9", "_x9"),
    ("order", "order"),  # prefix-shadowed keywords are plain identifiers
    ("Match", "`Match`"),
    ("rEtUrN", "`rEtUrN`"),
    ("my label", "`my label`"),
    ("a-b", "`a-b`"),
    ("Straße", "`Straße`"),
    ('say"hi', '`say"hi`'),
    ("", "``"),
    ("1st", "`1st`"),
    ("X) DETACH DELETE n //", "`X) DETACH DELETE n //`"),
    ("a`b", "`a``b`"),
]


@pytest.mark.parametrize("name, written", QUOTING, ids=[w for _, w in QUOTING])
def test_names_are_quoted_when_needed(name, written):
    as_label = CypherGenerator(Schema({name: []}, {}), 1)
    assert as_label.generate("match_delete") == f"MATCH (n:{written}) DETACH DELETE n"
    as_prop = CypherGenerator(Schema({"A": [name]}, {}), 1)
    assert as_prop.generate("aggregation") == f"MATCH (n:A) RETURN count(n.{written}) AS result"
    as_type = CypherGenerator(Schema({}, {name: (name, "B", [])}), 1)
    assert as_type.generate("create_relationship") == \
        f"MATCH (a:{written}),(b:B) CREATE (a)-[r:{written}]->(b) RETURN r"


def test_quoting_keeps_the_random_stream():
    # The same schema with every name spelt with a blank makes the same choices.
    plain = CypherGenerator(Schema({"Aa": ["pp", "qq"], "Bb": []}, {"Rr": ("Aa", "Bb", [])}), 3)
    odd = CypherGenerator(Schema({"a a": ["p p", "q q"], "b b": []},
                                 {"r r": ("a a", "b b", [])}), 3)
    spaced = lambda m: f"`{m.group(1)[0].lower()} {m.group(1)[1]}`"  # noqa: E731
    for t in TYPES * 10:
        assert odd.generate(t) == re.sub(r"\b(Aa|Bb|Rr|pp|qq)\b", spaced, plain.generate(t))


def _names_of(spec):
    nodes, rels = spec
    labels = set(nodes) | {end for pairs in rels.values()
                           for pair in (pairs if isinstance(pairs, list) else [pairs])
                           for end in pair}
    if not nodes:
        labels.add("Node")
    props = {p for ps in nodes.values() for p in ps}
    return labels, set(rels), props


@pytest.mark.parametrize("spec", [MOVIES, WIDE, EMPTY, AWKWARD, PAIRS],
                         ids=["movies", "wide", "empty", "awkward", "several-pairs"])
def test_every_shape_parses_and_names_only_schema_items(spec):
    if not hasattr(qw, "parse_query"):
        pytest.skip("parse_query is not registered")
    labels, types, props = _names_of(spec)
    schema = make_schema(spec)
    for seed in range(40):
        gen = CypherGenerator(schema, seed)
        for t in TYPES:
            for query in gen.generate_batch(t, 3):
                info = qw.parse_query(query)
                assert info.is_valid, (query, info.errors)
                assert set(info.labels_used) <= labels, query
                assert set(info.rel_types_used) <= types, query
                assert set(info.properties_used) <= props, query


def test_backtick_in_a_name_never_changes_the_query():
    # The dialect has no escape for a backtick inside a backticked name, so such a name cannot
    # be written; doubling it must at worst make the query fail to parse, never run otherwise.
    if not hasattr(qw, "parse_query"):
        pytest.skip("parse_query is not registered")
    name = "X`) DETACH DELETE n //"
    query = CypherGenerator(Schema({name: []}, {}), 1).generate("match_return")
    info = qw.parse_query(query)
    assert not info.is_valid or info.labels_used == [name], query


@pytest.mark.parametrize("spec", [MOVIES, WIDE, AWKWARD, PAIRS],
                         ids=["movies", "wide", "awkward", "several-pairs"])
def test_every_shape_validates_without_errors(spec):
    if not hasattr(qw, "QueryWarden"):
        pytest.skip("QueryWarden is not registered")
    schema = make_schema(spec)
    warden = qw.QueryWarden(schema)
    for seed in range(25):
        gen = CypherGenerator(schema, seed)
        for t in TYPES:
            for query in gen.generate_batch(t, 2):
                result = warden.validate(query)
                assert list(result.errors) == [], query


# ---------------------------------------------------------------------------------------------
# The Python surface: errors, argument rules, static and special members


SCHEMA = make_schema(MOVIES)
GEN = CypherGenerator(SCHEMA, 0)


@pytest.fixture
def gen():
    return CypherGenerator(SCHEMA, 42)


@pytest.mark.parametrize("bad", ["MATCH", "Match_Return", "match_return ", ""])
def test_unknown_type_raises_and_draws_nothing(gen, bad):
    with pytest.raises(ValueError) as info:
        gen.generate(bad)
    assert str(info.value) == f"Generator error: Unknown query type: {bad}"
    with pytest.raises(ValueError, match="^Generator error: Unknown query type: "):
        gen.generate_batch(bad, 3)
    assert gen.generate_batch(bad, 0) == []
    assert all_texts(gen, TYPES) == GOLDEN_MOVIES_42


@pytest.mark.parametrize("call, exc, text", [
    (lambda: CypherGenerator(), TypeError,
     "CypherGenerator.__new__() missing 1 required positional argument: 'schema'"),
    (lambda: CypherGenerator({}, 1), TypeError,
     "argument 'schema': 'dict' object cannot be converted to 'Schema'"),
    (lambda: CypherGenerator(SCHEMA, "1"), TypeError,
     "argument 'seed': 'str' object cannot be converted to 'int'"),
    (lambda: CypherGenerator(SCHEMA, 1.0), TypeError,
     "argument 'seed': 'float' object cannot be converted to 'int'"),
    (lambda: CypherGenerator(SCHEMA, 1, 2), TypeError,
     "CypherGenerator.__new__() takes from 1 to 2 positional arguments but 3 were given"),
    (lambda: CypherGenerator(SCHEMA, sead=1), TypeError,
     "CypherGenerator.__new__() got an unexpected keyword argument 'sead'"),
    (lambda: CypherGenerator(SCHEMA, -1), OverflowError, None),
    (lambda: CypherGenerator(SCHEMA, 2**64), OverflowError, None),
    (lambda: GEN.generate(1), TypeError,
     "argument 'query_type': 'int' object cannot be converted to 'str'"),
    (lambda: GEN.generate(), TypeError,
     "CypherGenerator.generate() missing 1 required positional argument: 'query_type'"),
    (lambda: GEN.generate("create", query_type="create"), TypeError,
     "CypherGenerator.generate() got multiple values for argument 'query_type'"),
    (lambda: GEN.generate_batch("create"), TypeError,
     "CypherGenerator.generate_batch() missing 1 required positional argument: 'n'"),
    (lambda: GEN.generate_batch("create", "3"), TypeError,
     "argument 'n': 'str' object cannot be converted to 'int'"),
    (lambda: GEN.generate_batch("create", -1), OverflowError, None),
    (lambda: GEN.generate_batch("create", 2**64), OverflowError, None),
    (lambda: GEN.generate_batch("create", 2**63), MemoryError, None),
    (lambda: GEN.generate_batch("create", 2**62), MemoryError, None),
    (lambda: GEN.generate_batch("create", 2**59), MemoryError, None),
    (lambda: GEN.generate_batch("create", 2**36), MemoryError, None),
    (lambda: GEN.supported_types(1), TypeError,
     "CypherGenerator.supported_types() takes 0 positional arguments but 1 was given"),
], ids=lambda v: v.__name__ if isinstance(v, type) else None)
def test_argument_rules(call, exc, text):
    with pytest.raises(exc) as info:
        call()
    if text is not None:
        assert str(info.value) == text


def test_keywords_bools_and_seed_bounds():
    assert CypherGenerator(schema=SCHEMA, seed=2**64 - 1).generate(query_type="create")
    assert CypherGenerator(SCHEMA, True).generate("create") == \
        CypherGenerator(SCHEMA, 1).generate("create")
    assert GEN.generate_batch(query_type="merge", n=2)[0].startswith("MERGE (n:")


def test_supported_types_and_repr(gen):
    assert CypherGenerator.supported_types() == TYPES
    names = gen.supported_types()
    names.clear()
    assert gen.supported_types() == TYPES
    assert repr(gen) == "CypherGenerator()"
