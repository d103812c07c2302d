"""Syntax-tree depth: a flat chain of operators (1 + 1 + ..., a AND b AND ..., NOT NOT ...,
n.a.b..., x[0][0]..., x IS NULL IS NULL ...) is not nesting to the grammar but builds a tree as deep
as the chain is long. The tree builder refuses any query whose tree would pass its depth bound
(3000 levels; 1000 in sanitizer and unoptimised builds) with one syntax error, so that no
recursive reader of the tree (destructor, copy, semantic walk, parse_query's name walk) can
exhaust a thread's stack.

Every case runs in a child interpreter, so that a stack overflow fails one test instead of the
session.
"""

import json
import re
import os
import pathlib
import subprocess
import sys
import textwrap

import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent
CHILD_ENV = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))

HUGE = 200_000  # terms: far beyond the bound, and far beyond what any recursive walk survives
TOO_DEEP = re.compile(
    r"Parse error: Query nested too deeply: the syntax tree would exceed (\d+) levels")


def refusal(max_depth):
    return f"Parse error: Query nested too deeply: the syntax tree would exceed {max_depth} levels"


def flat(prefix, term, suffix):
    return lambda k: prefix + term * k + suffix


def grouped(k, groups=10):
    # Parentheses nested `groups` deep, each group the first operand of its own chain: the
    # depths of the chains add up.
    inner = "1"
    for _ in range(groups):
        inner = "(" + inner + " + 1" * (k // groups) + ")"
    return "RETURN " + inner + " AS x"


def lists(k, groups=10):
    # A list chain (l + [1] + ...) whose first operand is a list holding the next chain.
    inner = "[1]"
    for _ in range(groups):
        inner = "[" + inner + "]" + " + [1]" * (k // groups)
    return "RETURN " + inner + " AS x"


# Each maker turns a term count k into a valid query whose tree is about k levels deep.
CHAINS = {
    "add": flat("RETURN ", "1 + ", "1 AS x"),
    "subtract": flat("RETURN ", "1 - ", "1 AS x"),
    "multiply": flat("RETURN ", "2 * ", "1 AS x"),
    "divide": flat("RETURN ", "8 / ", "1 AS x"),
    "modulo": flat("RETURN ", "5 % ", "2 AS x"),
    "power": flat("RETURN ", "2 ^ ", "1 AS x"),
    "string-concat": flat("RETURN ", "'a' + ", "'b' AS s"),
    "comparison": flat("RETURN ", "1 < ", "2 AS x"),
    "equality": flat("RETURN ", "1 = ", "1 AS x"),
    "starts-with": flat("RETURN ", "'a' STARTS WITH ", "'a' AS x"),
    "or": flat("RETURN ", "true OR ", "false AS x"),
    "xor": flat("RETURN ", "true XOR ", "false AS x"),
    "and-in-where": flat("MATCH (n:Person) WHERE ", "n.age > 1 AND ", "true RETURN n"),
    "not": flat("RETURN ", "NOT ", "true AS x"),
    "property": flat("MATCH (n:Person) RETURN n", ".name", " AS x"),
    "index": flat("RETURN [1]", "[0]", " AS x"),
    "slice": flat("RETURN [1]", "[..1]", " AS x"),
    "is-null": flat("RETURN 1", " IS NULL", " AS x"),
    "in-subquery": flat("CALL { RETURN ", "1 + ", "1 AS x } RETURN x"),
    "in-node-properties": flat("MATCH (n:Person {age: ", "1 + ", "1}) RETURN n"),
    "in-set": flat("MATCH (n:Person) SET n.age = ", "1 + ", "1"),
    "in-list": flat("RETURN [0, ", "1 + ", "1] AS l"),
    "parenthesised-groups": grouped,
    "nested-lists": lists,
}

CHILD_PRELUDE = """
    import json, sys, threading, _querywarden as qw
    sys.path.insert(0, {tests!r})
    from test_deep_trees import CHAINS
    warden = qw.QueryWarden(qw.Schema({{"Person": ["name", "age"]}}, {{}}))
"""


def run_child(code, timeout=300):
    prelude = CHILD_PRELUDE.format(tests=str(ROOT / "tests"))
    proc = subprocess.run(
        [sys.executable, "-c", textwrap.dedent(prelude) + textwrap.dedent(code)],
        capture_output=True, text=True, timeout=timeout, env=CHILD_ENV,
    )
    assert proc.returncode == 0, proc.stderr[-3000:]
    return json.loads(proc.stdout)


@pytest.fixture(scope="module")
def max_depth():
    # The bound is smaller in sanitizer and unoptimised builds; read it from the refusal.
    (message,) = run_child(f"""
        print(json.dumps(qw.parse_query(CHAINS["add"]({HUGE})).errors))
    """)
    match = TOO_DEEP.fullmatch(message)
    assert match, message
    depth = int(match.group(1))
    assert depth >= 1000
    return depth


@pytest.mark.parametrize("name", CHAINS)
def test_too_deep_is_one_syntax_error(name, max_depth):
    # parse_query, validate and validate_batch (worker threads) all refuse the query the same way.
    out = run_child(f"""
        query = CHAINS[{name!r}]({HUGE})
        info = qw.parse_query(query)
        single = warden.validate(query)
        batch = warden.validate_batch([query, query])
        print(json.dumps({{
            "info": [info.is_valid, info.errors, info.labels_used],
            "single": [single.is_valid, single.errors, single.syntax_errors,
                       [(d.code, d.position_line, d.position_col) for d in single.diagnostics],
                       single.fixed_query],
            "batch_same": [r.to_json() for r in batch] == [single.to_json()] * 2,
        }}))
    """)
    message = refusal(max_depth)
    assert out["info"] == [False, [message], []]
    assert out["single"] == [False, [message], [message], [["E101", None, None]], None]
    assert out["batch_same"]


@pytest.mark.parametrize("name", CHAINS)
def test_just_below_the_bound_is_accepted(name, max_depth):
    # The same shapes a little below the bound parse and validate, on the main thread, on a
    # Python thread with the default stack and on the batch pool's workers.
    out = run_child(f"""
        query = CHAINS[{name!r}]({max_depth - 20})
        results = {{}}
        def run():
            results["thread"] = warden.validate(query).to_json()
        thread = threading.Thread(target=run)
        thread.start()
        thread.join()
        single = warden.validate(query)
        batch = warden.validate_batch([query, query])
        print(json.dumps({{
            "info": [qw.parse_query(query).is_valid, qw.parse_query(query).errors],
            "single": [single.is_valid, single.errors],
            "same": results["thread"] == single.to_json()
                    and [r.to_json() for r in batch] == [single.to_json()] * 2,
        }}))
    """)
    assert out["info"] == [True, []]
    assert out["single"] == [True, []]
    assert out["same"]


def test_bound_counts_tree_levels_not_terms(max_depth):
    # Six times the bound in terms passes when spread over sibling chains (a list of short
    # chains) and fails when each chain hangs under the previous one.
    chain = "1" + " + 1" * (max_depth // 2)
    siblings = "RETURN [" + ", ".join([chain] * 12) + "] AS l"
    out = run_child(f"""
        siblings = {siblings!r}
        print(json.dumps([warden.validate(siblings).is_valid,
                          qw.parse_query(CHAINS["parenthesised-groups"]({max_depth * 6})).errors]))
    """)
    assert out[0] is True
    assert len(out[1]) == 1 and TOO_DEEP.fullmatch(out[1][0])


@pytest.mark.parametrize(
    "path",
    sorted(p for target in ("parse", "validate")
           for p in (ROOT / "fuzz" / "regressions" / target).glob("deep-*")),
    ids=lambda p: f"{p.parent.name}/{p.name}",
)
def test_fuzz_regression_input(path, max_depth):
    out = run_child(f"""
        text = open({str(path)!r}, "rb").read().decode("utf-8", "replace")
        single = warden.validate(text)
        print(json.dumps([qw.parse_query(text).errors, single.errors, single.syntax_errors]))
    """)
    message = refusal(max_depth)
    assert out == [[message]] * 3
