"""sort_query against real engines: each rewrite must return the same rows
by column name (in the same order where the statement orders) as the
statement it came from, on SQLite, DuckDB and (where installed) PostgreSQL
and MariaDB, with placeholders bound by the engine and interpolated by the
client.

The normal suite runs a short, fixed-seed mutation run; the full run
(scripts/full.d/75-differential) runs the same fuzzer for minutes."""

import os
import random
import re

import pytest

import _dravik
from findings import BOUND_FINDINGS, FINDINGS
from mutation_fuzz import Mutator, format_finding, run
from placeholders import Binding, find, interpolate, standard_literal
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


# Statements the naive rewrite corrupts, the engines it corrupts them on
# (ALL: every engine), and ones it does not corrupt.
ALL = None
NOT_MARIADB = {"sqlite", "duckdb", "postgres"}  # MariaDB has no IS DISTINCT FROM
HARNESS_CASES = [
    ("SELECT b, a FROM t ORDER BY 1", ALL),                  # other order
    ("SELECT z, a FROM t ORDER BY 1 LIMIT 2", ALL),          # other rows
    ("SELECT 9, 1 UNION SELECT 5, 0 FROM t", ALL),           # other names and values
    ("INSERT INTO t2 SELECT b, a, s FROM t", ALL),           # other table contents
    ("SELECT b, 'x,y' AS c FROM t", ALL),                    # the split cut a quote
    ("SELECT z, a IS DISTINCT FROM d FROM t", NOT_MARIADB),  # broken statement
    ("SELECT b, a FROM t", set()),
    ("SELECT y, b, count(*) AS n FROM t GROUP BY y, b ORDER BY n, y, b", set()),
]


def _names(engines, expected):
    return sorted(e.name for e in engines) if expected is ALL else sorted(
        e.name for e in engines if e.name.split("-")[0] in expected)


@pytest.mark.parametrize("sql, corrupt_on", HARNESS_CASES)
def test_harness_tells_a_changed_meaning(engines, sql, corrupt_on):
    v = check_statement(sql, naive_sort, engines)
    assert v.rewrite != sql
    assert v.checked == [e.name for e in engines]
    flagged = sorted({c.engine for c in v.corruptions})
    assert flagged == _names(engines, corrupt_on), [str(c) for c in v.corruptions]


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



# Shapes whose order cannot matter on any of the engines, as a sorter may
# rewrite them: (statement, its rewrite). A qualified mention never binds
# to an alias; a FROM inside brackets does not end the list; a set operator
# or ordinal in a subquery of the tail belongs to that subquery.
SAFE_REWRITES = [
    ("SELECT y.b AS b2, x.b AS b FROM t x JOIN u y ON x.id = y.id",
     "SELECT x.b AS b, y.b AS b2 FROM t x JOIN u y ON x.id = y.id"),
    ('SELECT "_t0"."b" AS a2, "_t0"."a" AS a FROM t AS "_t0"', 'SELECT "_t0"."a" AS a, "_t0"."b" AS a2 FROM t AS "_t0"'),
    ("SELECT y, d, rank() OVER (PARTITION BY y ORDER BY d) FROM t",
     "SELECT d, rank() OVER (PARTITION BY y ORDER BY d), y FROM t"),
    ("SELECT z, (SELECT max(c) FROM u) AS m FROM t", "SELECT (SELECT max(c) FROM u) AS m, z FROM t"),
    ("SELECT z, EXTRACT(YEAR FROM ts) AS yr FROM t", "SELECT EXTRACT(YEAR FROM ts) AS yr, z FROM t"),
    ("SELECT z, SUBSTRING(s FROM 2) AS ss FROM t", "SELECT SUBSTRING(s FROM 2) AS ss, z FROM t"),
    ("SELECT z, TRIM(BOTH FROM s) AS tr FROM t", "SELECT TRIM(BOTH FROM s) AS tr, z FROM t"),
    ("SELECT b, a FROM t WHERE id IN (SELECT id FROM u UNION SELECT 1)",
     "SELECT a, b FROM t WHERE id IN (SELECT id FROM u UNION SELECT 1)"),
    ("SELECT b, a FROM t WHERE a IN (SELECT a FROM u ORDER BY 1 LIMIT 2)",
     "SELECT a, b FROM t WHERE a IN (SELECT a FROM u ORDER BY 1 LIMIT 2)"),
    # MariaDB outside ANSI mode orders by the string "coalesce", a constant,
    # and then by x alone: rows that tie on x may come in any order.
    ('SELECT DISTINCT "CamelCol",x,b,(CAST((a)AS INT)+1)coalesce FROM t WHERE id>2 ORDER BY "coalesce"ASC, x',
     'SELECT DISTINCT "CamelCol", (CAST((a)AS INT)+1)coalesce, b, x FROM t WHERE id>2 ORDER BY "coalesce"ASC, x'),
]


@pytest.mark.parametrize("sql, rewrite", SAFE_REWRITES)
def test_safe_reorders_keep_results(engines, sql, rewrite):
    v = check_statement(sql, lambda s: rewrite, engines)
    assert not v.corruptions, [str(c) for c in v.corruptions]
    assert {e.name for e in engines if e.run(sql, 0).ok} <= set(v.checked)


# A client that interpolates turns a bound 1 into an ordinal; so does
# MariaDB's own PREPARE. Bound by SQLite it is a constant; DuckDB and
# PostgreSQL refuse it there.
BINDING_CASES = [
    ("SELECT b, a FROM t ORDER BY %s", Binding((1,), client_side=True), ALL),
    ("SELECT b, a FROM t ORDER BY ?", Binding((1,), client_side=True), ALL),
    ("SELECT b, a FROM t ORDER BY :n", Binding((), {"n": 2}, client_side=True), ALL),
    ("SELECT b, a FROM t ORDER BY ?", Binding((1,)), {"mariadb"}),
    ("SELECT b, a FROM t ORDER BY %s", Binding(("b1",), client_side=True), set()),
    # SQLite binds by index in order of first appearance.
    ("SELECT :b, :a FROM t", Binding((1, 2)), {"sqlite"}),
    ("SELECT :b, :a FROM t", Binding((), {"a": 1, "b": 2}), set()),
]


@pytest.mark.parametrize("sql, binding, corrupt_on", BINDING_CASES)
def test_harness_binds_as_drivers_do(engines, sql, binding, corrupt_on):
    v = check_statement(sql, naive_sort, engines, bindings=(binding,))
    assert v.rewrite != sql
    flagged = sorted({c.engine for c in v.corruptions})
    assert flagged == _names(engines, corrupt_on), [str(c) for c in v.corruptions]


def test_placeholders_are_found_outside_quotes_and_comments():
    sql = "SELECT '?', \"%s\", a::int, @@v, $$ :n $$, $1, :n, @m, ? /* ? */ FROM t -- %s"
    assert [(p.kind, p.key) for p in find(sql)] == [("numbered", 1), ("named", "n"), ("named", "m"), ("qmark", 0)]
    assert interpolate("SELECT %s, %(n)s, '%%'", Binding((1,), {"n": "it's"}), standard_literal) \
        == "SELECT 1, 'it''s', '%'"


# Session state outlives a rollback: a rewrite that only respaces (outside
# the items, whose spacing is part of their names) must
# never count as a change, however the original left the session.
STATEFUL_CASES = [  # (statement, the engines that run it)
    ("SELECT nextval('sq'), currval('sq'), a FROM t WHERE id = 1", {"duckdb", "postgres"}),
    ("SELECT NEXT VALUE FOR sq, a FROM t WHERE id = 1", {"mariadb"}),
    ("SELECT setseed(0.5), random(), a FROM t WHERE id = 1", {"postgres"}),
    ("SELECT random(), a FROM t WHERE id = 1", {"sqlite", "duckdb", "postgres"}),
    ("SELECT set_config('dravik.k', 'v', false), current_setting('dravik.k', true), a FROM t", {"postgres"}),
    ("SELECT LAST_INSERT_ID(5), LAST_INSERT_ID(), a FROM t", {"mariadb"}),
    ("SELECT GET_LOCK('k', 0), IS_FREE_LOCK('k'), a FROM t", {"mariadb"}),
    ("SELECT pg_advisory_lock(1), pg_try_advisory_lock(1), a FROM t", {"postgres"}),
    ("SELECT rand(1), rand(), a FROM t WHERE id = 1", {"mariadb"}),
]


@pytest.mark.parametrize("sql, runs_on", STATEFUL_CASES)
def test_session_state_is_fresh_for_each_run(engines, sql, runs_on):
    v = check_statement(sql, lambda s: s.replace(" FROM", "  FROM", 1), engines)
    assert not v.corruptions, [str(c) for c in v.corruptions]
    # Fresh state makes the result a fixed one, so the check counts it
    # (random() aside where it cannot be seeded: SQLite, DuckDB's here).
    fixed = runs_on & {"postgres", "mariadb"} if "random()" in sql else runs_on
    assert set(_names(engines, fixed)) <= set(v.checked)


def test_mutants_are_reproducible():
    def first(seed):
        m = Mutator(random.Random(seed))
        return [m.mutate("SELECT b, a FROM t ORDER BY id") for _ in range(300)]
    assert first(11) == first(11)
    assert first(11) != first(12)


@pytest.mark.parametrize("family, sql, binding", [(f, s, None) for f, s in FINDINGS] + BOUND_FINDINGS,
                         ids=[f"{f}-{i}" for i, (f, *_) in enumerate(FINDINGS + BOUND_FINDINGS)])
def test_found_corruption_is_refused(engines, family, sql, binding):
    v = check_statement(sql, _dravik.sort_query, engines, bindings=(binding,) if binding else ())
    assert not v.corruptions, [str(c) for c in v.corruptions]
    assert _dravik.sort_query(sql) == sql


def test_mutation_run_finds_nothing(engines):
    stats = run(_dravik.sort_query, engines, seed=11,
                max_mutants=int(os.environ.get("DRAVIK_DIFF_MUTANTS", "1500")),
                max_seconds=float(os.environ.get("DRAVIK_DIFF_SECONDS", "120")), minimise_budget=80)
    assert stats.mutants > 0 and stats.rewrites > 0
    assert not stats.corruptions, stats.summary() + "\n\n" + "\n".join(
        format_finding(f, "the installed _dravik") for f in stats.findings.values())


@pytest.mark.parametrize("server", ["pg_cluster", "mariadb_server"])
def test_server_engines_are_present(request, server):
    # The engines fixture leaves a missing server out; this makes it show:
    # a skip, or a failure where the server is required.
    request.getfixturevalue(server)
