"""The long inputs of testkit/sorter_cases.tsv: shapes that drive a
backtracking search, or a scan that restarts per candidate, into quadratic
work or deep recursion. Each call has to return with the right result; how
fast is the benchmark's business."""

import faulthandler

import pytest

import _dravik
import sorter_cases

LONG_CASES = [c for c in sorter_cases.read() if c.shape is not None]


@pytest.fixture(autouse=True)
def hang_guard():
    # A quadratic scan of these inputs runs for hours; fail loudly with a
    # traceback instead of stalling the suite. Far above any sane run time.
    faulthandler.dump_traceback_later(600, exit=True)
    yield
    faulthandler.cancel_dump_traceback_later()


@pytest.mark.parametrize("case", LONG_CASES, ids=lambda c: c.shape)
def test_long_input_returns(case):
    sql, expected = case.build()
    assert _dravik.sort_query(sql).encode() == expected, case.label
