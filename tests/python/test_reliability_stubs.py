"""The installed stubs against the modules: one table of calls, each
type-checked by mypy --strict and by pyright (strict) and then run, so the
stubs cannot drift from what the modules accept.

Each row gives what the type checkers must say and what the module must do:
accepted, or refused (a type error; TypeError at run time). Rows where the
two differ are the stubs' known limits, listed so that they stay known.
"""

import importlib.util
import json
import subprocess
import sys
from decimal import Decimal

import pytest

import _dravik
import _varnith

PRELUDE = """\
# pyright: strict
from decimal import Decimal

import _dravik
import _varnith


class Index:
    def __index__(self) -> int:
        return 5


class Floaty:
    def __float__(self) -> float:
        return 0.5


est = _varnith.TableSizeEstimator(1e9)
"""

# (call, type checkers accept it, the module accepts it)
CALLS = [
    # Counts: an int, a bool or anything with __index__; never a float, which
    # is what psycopg gives for pg_class.reltuples.
    ('est.load([("orders", 2100000)])', True, True),
    ('est.load([("orders", 2100000.0)])', False, False),
    ('est.load([("orders", True)])', True, True),
    ('est.load([("orders", Index())])', True, True),
    ('est.load([("orders", "5")])', False, False),
    ('est.load([("orders",)])', False, False),
    ('est.load({"orders": 5})', False, False),
    ('est.load("orders")', False, False),
    ("_varnith.noisy_count(100, 0.5)", True, True),
    ("_varnith.noisy_count(100.0, 0.5)", False, False),
    ("_varnith.noisy_count(Index(), 0.5, sensitivity=2)", True, True),
    ('_varnith.noisy_count("100", 0.5)', False, False),
    # Doubles: anything with __float__ or __index__.
    ("_varnith.laplace_sample(1)", True, True),
    ("_varnith.laplace_sample(Floaty())", True, True),
    ("_varnith.laplace_sample(Index())", True, True),
    ('_varnith.laplace_sample("1")', False, False),
    ("_varnith.TableSizeEstimator(2)", True, True),
    ('_varnith.TableSizeEstimator("0.5")', False, False),
    # Names.
    ('est.noisy_size("users")', True, True),
    ("est.noisy_size(3)", False, False),
    ('est.join_order(("b", "a"))', True, True),
    ('est.join_order(["b", 1])', False, False),
    ('_dravik.sort_query("SELECT b, a FROM t")', True, True),
    ("_dravik.sort_query(None)", False, False),
    # Known limits. Narrower stubs: the modules also take bytes for text,
    # counts through __int__ alone, and iterables such as zip().
    ('est.noisy_size(b"users")', False, True),
    ('_dravik.sort_query(b"SELECT b, a FROM t")', False, True),
    ('est.load([("orders", Decimal(5))])', False, True),
    ('est.load(zip(["orders"], [5]))', False, True),
    # Wider, the one way round that fails at run time: a str is a
    # Sequence[str], and typing cannot leave it out.
    ('est.join_order("users")', True, False),
]


@pytest.fixture(scope="module")
def checked_file(tmp_path_factory):
    path = tmp_path_factory.mktemp("stubs") / "calls.py"
    path.write_text(PRELUDE + "".join(call + "\n" for call, _, _ in CALLS))
    first = PRELUDE.count("\n") + 1  # lines are 1-based
    return path, [first + i for i in range(len(CALLS))]


def require(module):
    if importlib.util.find_spec(module) is None:
        pytest.skip(f"{module} is not installed (requirements-dev.txt)")


def refused_by_mypy(path):
    require("mypy")
    run = subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--no-incremental", "--cache-dir=/dev/null",
         "--no-error-summary", "--show-error-codes", str(path)],
        capture_output=True, text=True, timeout=300)
    assert run.returncode in (0, 1), run.stdout + run.stderr
    lines = set()
    for out in run.stdout.splitlines():
        where, _, rest = out.partition(": error: ")
        if rest:
            lines.add(int(where.rsplit(":", 1)[1]))
    return lines, run.stdout


def refused_by_pyright(path):
    require("pyright")
    run = subprocess.run(
        [sys.executable, "-m", "pyright", "--outputjson", "--pythonpath", sys.executable, str(path)],
        capture_output=True, text=True, timeout=300)
    assert run.returncode in (0, 1), run.stdout + run.stderr
    report = json.loads(run.stdout)
    lines = {d["range"]["start"]["line"] + 1 for d in report["generalDiagnostics"] if d["severity"] == "error"}
    return lines, run.stdout


@pytest.mark.parametrize("checker", [refused_by_mypy, refused_by_pyright], ids=["mypy", "pyright"])
def test_type_checkers_accept_and_refuse_as_the_table_says(checked_file, checker):
    path, lines = checked_file
    refused, output = checker(path)
    assert refused <= set(lines), output  # no error outside the calls
    got = [(call, line not in refused) for line, (call, _, _) in zip(lines, CALLS)]
    assert got == [(call, accepted) for call, accepted, _ in CALLS]


class Index:
    def __index__(self):
        return 5


class Floaty:
    def __float__(self):
        return 0.5


@pytest.mark.parametrize("call, _checked, accepted", CALLS, ids=[c for c, _, _ in CALLS])
def test_the_modules_accept_and_refuse_as_the_table_says(call, _checked, accepted):
    namespace = {"_varnith": _varnith, "_dravik": _dravik, "Decimal": Decimal, "Index": Index,
                 "Floaty": Floaty, "est": _varnith.TableSizeEstimator(1e9)}
    try:
        exec(call, namespace)
    except TypeError:
        assert not accepted
    else:
        assert accepted
