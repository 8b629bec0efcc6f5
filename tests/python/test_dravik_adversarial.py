"""Inputs that drive a backtracking search, or a scan that restarts per
candidate, into quadratic work or deep recursion. Each call has to return
with the right result; how fast is the benchmark's business."""

import faulthandler

import pytest

import _dravik

MB = 1 << 20


@pytest.fixture(autouse=True)
def hang_guard():
    # A quadratic scan of these inputs runs for hours; fail loudly with a
    # traceback instead of stalling the suite. Far above any sane run time.
    faulthandler.dump_traceback_later(600, exit=True)
    yield
    faulthandler.cancel_dump_traceback_later()


def _reversed_columns(n):
    return [b"c%07d" % i for i in reversed(range(n))]


# (input, expected output); None means unchanged.
CASES = {
    "spaces-after-select": (b"SELECT" + b" " * (4 * MB), None),
    "mixed-ws-after-select": (b"SELECT" + b" \t\v\f" * MB, None),
    "spaces-after-select-then-from": (b"SELECT" + b" " * (4 * MB) + b"FROM t", None),
    "spaces-inside-would-be-list": (b"SELECT a" + b" " * (4 * MB) + b"b", None),
    "select-x-without-from": (b"SELECT x " * (MB // 2), None),
    "select-x-then-from": (b"SELECT x " * (MB // 2) + b"\nFROM t", None),
    "selects-only": (b"SELECT " * (MB // 2), None),
    "from-without-space-after": (b"SELECT a" + b" FROM(" * (MB // 2), None),
    "from-glued-to-words": (b"SELECT a" + b" \tFROMx" * (MB // 2), None),
    "many-lines-each-a-failed-list": (b"SELECT a,\n" * (MB // 4) + b"SELECT b, a FROM t", None),
    "many-short-lines": (b"x\n" * (2 * MB) + b"SELECT b, a FROM t", None),
    "huge-list": (
        b"SELECT " + b", ".join(_reversed_columns(300_000)) + b" FROM t",
        b"SELECT " + b", ".join(sorted(_reversed_columns(300_000))) + b" FROM t",
    ),
    "deep-parentheses": (
        b"SELECT b, " + b"(" * MB + b"a" + b")" * MB + b" FROM t",
        b"SELECT " + b"(" * MB + b"a" + b")" * MB + b", b FROM t",
    ),
    "deep-parentheses-unclosed": (b"SELECT b, " + b"(" * (2 * MB) + b"a FROM t", None),
    "deep-brackets-mismatched": (b"SELECT b, " + b"[(" * MB + b"a" + b"])" * MB + b" FROM t", None),
    "many-quoted-items": (
        b"SELECT b, " + b"".join(b'"x,%d", ' % i for i in range(MB // 8)) + b"a FROM t",
        b"SELECT " + b"".join(sorted(b'"x,%d", ' % i for i in range(MB // 8))) + b"a, b FROM t",
    ),
    "quote-never-closed": (b"SELECT b, '" + b"x, " * MB + b"a FROM t", None),
    "long-block-comment-before": (
        b"/*" + b"x" * (4 * MB) + b"*/ SELECT b, a FROM t",
        b"/*" + b"x" * (4 * MB) + b"*/ SELECT a, b FROM t",
    ),
    "many-line-comments-before": (
        b"-- c\n" * MB + b"SELECT b, a FROM t",
        b"-- c\n" * MB + b"SELECT a, b FROM t",
    ),
    "long-tail-of-near-keywords": (
        b"SELECT b, a FROM t WHERE " + b"reunion = 1 AND " * (MB // 4) + b"x",
        b"SELECT a, b FROM t WHERE " + b"reunion = 1 AND " * (MB // 4) + b"x",
    ),
    "long-order-by-ending-in-ordinal": (
        b"SELECT b, a FROM t ORDER BY " + b"c, " * MB + b"1", None),
    "long-tail-of-quoted-set-operators": (
        b"SELECT b, a FROM t WHERE s IN (" + b"'union', " * (MB // 4) + b"'x')",
        b"SELECT a, b FROM t WHERE s IN (" + b"'union', " * (MB // 4) + b"'x')",
    ),
}


@pytest.mark.parametrize("name", list(CASES))
def test_adversarial_input_returns(name):
    sql, expected = CASES[name]
    result = _dravik.sort_query(sql).encode()
    assert result == (sql if expected is None else expected)
