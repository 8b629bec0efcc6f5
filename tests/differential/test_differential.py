"""sort_query against real engines: each rewrite must return the same rows
by column name (in the same order where the statement orders) as the
statement it came from, on SQLite, DuckDB and (where installed) PostgreSQL.

The normal suite runs a short, fixed-seed mutation run; the full run
(scripts/full.d/75-differential) runs the same fuzzer for minutes."""

import os
import random
import re

import pytest

import _dravik
from findings import FINDINGS
from mutation_fuzz import Mutator, format_finding, run
from rewrite_check import check_statement

_LIST = re.compile(r"(SELECT\s+)(.*?)(\s+FROM\s)", re.IGNORECASE)


def naive_sort(sql):
    """The rewrite with no refusals at all: what the harness must catch."""
    m = _LIST.search(sql)
    if not m:
        return sql
    items, depth, cur = [], 0, ""
    for ch in m.group(2):
        depth += (ch == "(") - (ch == ")")
        if ch == "," and depth == 0:
            items.append(cur.strip())
            cur = ""
        else:
            cur += ch
    items.append(cur.strip())
    return sql[:m.start(2)] + ", ".join(sorted(items, key=str.lower)) + sql[m.end(2):]


# Statements the naive rewrite corrupts on every engine, and one it does not.
HARNESS_CASES = [
    ("SELECT b, a FROM t ORDER BY 1", True),                 # other order
    ("SELECT z, a FROM t ORDER BY 1 LIMIT 2", True),         # other rows
    ("SELECT 9, 1 UNION SELECT 5, 0 FROM t", True),          # other names and values
    ("INSERT INTO t2 SELECT b, a, s FROM t", True),          # other table contents
    ("SELECT b, 'x,y' AS c FROM t", True),                   # the split cut a quote
    ("SELECT z, a IS DISTINCT FROM d FROM t", True),         # broken statement
    ("SELECT b, a FROM t", False),
    ("SELECT y, b, count(*) AS n FROM t GROUP BY y, b ORDER BY n, y, b", False),
]


@pytest.mark.parametrize("sql, corrupt", HARNESS_CASES)
def test_harness_tells_a_changed_meaning(engines, sql, corrupt):
    v = check_statement(sql, naive_sort, engines)
    assert v.rewrite != sql
    assert v.checked == [e.name for e in engines]
    flagged = sorted({c.engine for c in v.corruptions})
    assert flagged == (sorted(e.name for e in engines) if corrupt else []), [str(c) for c in v.corruptions]


def test_harness_tells_a_sorter_that_changes_bytes_or_fails(engines):
    v = check_statement("SELECT b, a FROM t", lambda s: "SELECT a, c FROM t", engines)
    assert [c.kind for c in v.corruptions] == ["text"]

    def boom(s):
        raise RuntimeError("x")
    assert [c.kind for c in check_statement("SELECT b, a FROM t", boom, engines).corruptions] == ["text"]


def test_the_two_fillings_differ_in_row_order(engines):
    # The undetermined-order guard rests on this.
    for e in engines:
        fwd, rev = e.run("SELECT id FROM t", 0), e.run("SELECT id FROM t", 1)
        assert fwd.ok and rev.ok and fwd.rows != rev.rows and sorted(fwd.rows) == sorted(rev.rows), e.name


def test_mutants_are_reproducible():
    def first(seed):
        m = Mutator(random.Random(seed))
        return [m.mutate("SELECT b, a FROM t ORDER BY id") for _ in range(300)]
    assert first(11) == first(11)
    assert first(11) != first(12)


@pytest.mark.parametrize("family, sql", FINDINGS, ids=[f"{f}-{i}" for i, (f, _) in enumerate(FINDINGS)])
def test_found_corruption_is_refused(engines, family, sql):
    v = check_statement(sql, _dravik.sort_query, engines)
    assert not v.corruptions, [str(c) for c in v.corruptions]
    assert _dravik.sort_query(sql) == sql


def test_mutation_run_finds_nothing(engines):
    stats = run(_dravik.sort_query, engines, seed=11,
                max_mutants=int(os.environ.get("DRAVIK_DIFF_MUTANTS", "1500")),
                max_seconds=float(os.environ.get("DRAVIK_DIFF_SECONDS", "120")))
    assert stats.mutants > 0 and stats.rewrites > 0
    assert not stats.corruptions, stats.summary() + "\n\n" + "\n".join(
        format_finding(f, "the installed _dravik") for f in stats.findings.values())
