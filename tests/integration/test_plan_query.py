"""The command-line planner on file catalogs: what it prints and how it fails."""

from __future__ import annotations

import importlib.util
import pathlib
import sys
import types

import _dravik
import pytest
from plan_helpers import PLAN_QUERY, run_plan

TPCH = {
    "region": 5, "nation": 25, "supplier": 10_000, "customer": 150_000,
    "part": 200_000, "partsupp": 800_000, "orders": 1_500_000, "lineitem": 6_001_215,
}


def plan_query_module() -> types.ModuleType:
    loader_spec = importlib.util.spec_from_file_location("plan_query", PLAN_QUERY)
    assert loader_spec and loader_spec.loader
    module = importlib.util.module_from_spec(loader_spec)
    sys.modules["plan_query"] = module  # dataclasses look their module up
    loader_spec.loader.exec_module(module)
    return module


def write_catalog(path: pathlib.Path, rows: dict[str, int]) -> pathlib.Path:
    path.write_text("table_name,row_count\n" + "".join(f"{k},{v}\n" for k, v in rows.items()))
    return path


def test_default_run_plans_tpch_q5_on_the_shipped_catalog() -> None:
    plan = run_plan()
    assert plan.returncode == 0, plan.stderr
    assert plan.stderr == ""
    assert "8 tables" in plan.stdout
    # Noise at epsilon 0.5 is a few rows; these sizes are far apart.
    assert plan.order == ["region", "nation", "supplier", "customer", "orders", "lineitem"]
    assert list(plan.sizes) == plan.order
    for name, size in plan.sizes.items():
        assert size is not None and TPCH[name] <= size < TPCH[name] + 200
    assert plan.statement == _dravik.sort_query(plan_query_module().DEFAULT_STATEMENT)


def test_shipped_catalog_has_the_standard_sf1_row_counts() -> None:
    plan = run_plan("--epsilon", "1e9", "--snapshot", "SELECT 1 FROM region")
    assert plan.returncode == 0, plan.stderr
    assert plan.snapshot == TPCH


def test_statement_is_printed_as_sort_query_returns_it() -> None:
    sql = "SELECT o_totalprice, c_name, o_orderkey FROM customer JOIN orders ON c_custkey = o_custkey"
    plan = run_plan(sql)
    assert plan.returncode == 0, plan.stderr
    assert plan.statement == _dravik.sort_query(sql)
    assert plan.order == ["customer", "orders"]


@pytest.mark.parametrize(
    "sql, tables",
    [
        # Only FROM/JOIN items count: not an INSERT target, not a CTE name.
        ("INSERT INTO nation SELECT * FROM region", ["region"]),
        ("WITH r AS (SELECT * FROM region) SELECT * FROM r JOIN nation ON true", ["region", "nation"]),
        # Subqueries, comma joins, aliases; a table named twice appears once.
        ("SELECT * FROM orders o, lineitem l WHERE o.o_orderkey IN (SELECT l_orderkey FROM lineitem)",
         ["orders", "lineitem"]),
        ("SELECT * FROM orders o1 JOIN orders o2 ON o1.o_custkey = o2.o_custkey", ["orders"]),
        # A schema the file catalog does not have falls back to the bare name.
        ("SELECT * FROM public.lineitem JOIN public.region ON true", ["public.region", "public.lineitem"]),
        # Quoted identifiers keep their case; the estimator ignores it.
        ('SELECT * FROM "LINEITEM" JOIN "Nation" ON true', ["Nation", "LINEITEM"]),
    ],
)
def test_tables_of_from_and_join(sql: str, tables: list[str]) -> None:
    plan = run_plan("--epsilon", "1e9", sql)
    assert plan.returncode == 0, plan.stderr
    assert plan.order == tables


def test_exact_sizes_at_large_epsilon_and_absent_tables_last(tmp_path: pathlib.Path) -> None:
    cat = write_catalog(tmp_path / "c.csv", {"big": 10**12, "Mid": 1000, "tiny": 0})
    plan = run_plan("--catalog", str(cat), "--epsilon", "1e9",
                    "SELECT * FROM big JOIN ghost ON true JOIN mid ON true JOIN tiny ON true")
    assert plan.returncode == 0, plan.stderr
    assert plan.order == ["tiny", "mid", "big", "ghost"]
    assert plan.sizes == {"tiny": 0, "mid": 1000, "big": 10**12, "ghost": None}
    assert plan.stderr.strip() == "plan_query: warning: ghost is not in the catalog, so it joins last"


def test_statement_from_stdin() -> None:
    plan = run_plan("-", stdin="SELECT b, a FROM nation JOIN region ON true")
    assert plan.returncode == 0, plan.stderr
    assert plan.order == ["region", "nation"]


def test_noise_is_redrawn_on_every_run() -> None:
    # Scale 1/epsilon = 1e4 rows: two runs agreeing on all of the largest
    # table's digits would mean the noise was not drawn afresh.
    runs = {run_plan("--epsilon", "1e-4", "SELECT 1 FROM lineitem").sizes["lineitem"] for _ in range(3)}
    assert len(runs) > 1
    assert all(s is not None and s >= TPCH["lineitem"] for s in runs)


BAD_CSV = {
    "missing.csv": None,
    "header.csv": "name,count\nx,1\n",
    "notint.csv": "table_name,row_count\nx,12.5\n",
    "negative.csv": "table_name,row_count\nx,-1\n",
    "toolarge.csv": f"table_name,row_count\nx,{2**63}\n",
    "twice.csv": "table_name,row_count\nx,1\nX,2\n",
    "empty.csv": "table_name,row_count\n",
    "binary.csv": b"table_name,row_count\n\xff,1\n",
}


@pytest.mark.parametrize(
    "args, message",
    [
        (["--catalog", "missing.csv"], "cannot read catalog"),
        (["--catalog", "header.csv"], "must name the columns table_name,row_count"),
        (["--catalog", "notint.csv"], "line 2: row_count '12.5' is not an integer"),
        (["--catalog", "negative.csv"], "outside 0 .. 2**63-1"),
        (["--catalog", "toolarge.csv"], "outside 0 .. 2**63-1"),
        (["--catalog", "twice.csv"], "table 'X' is listed twice"),
        (["--catalog", "empty.csv"], "lists no tables"),
        (["--catalog", "binary.csv"], "not a UTF-8 CSV file"),
        (["--catalog", "."], "cannot read catalog"),
        (["SELECT 1"], "names no table in a FROM or JOIN clause"),
        (["SELECT * FROM (VALUES (1)) v(x)"], "names no table"),
        (["SELECT a FROM WHERE"], "cannot parse the statement (line 1"),
        (["SELECT 1 FROM a; SELECT 2 FROM b"], "give one statement, not 2"),
        (["   "], "the statement is empty"),
        (["--dsn", "host=/nonexistent-dir port=5"], "cannot read the catalog of the database"),
        (["--dsn", "host=127.0.0.1 port=1 connect_timeout=5"], "cannot read the catalog of the database"),
        (["--dsn", "no_such_option=1"], "invalid connection option"),
        (["--epsilon", "0"], "epsilon must be finite and > 0"),
        (["--epsilon", "nan"], "epsilon must be finite and > 0"),
        (["--epsilon", "many"], "is not a number"),
        (["--catalog", "x", "--dsn", "y"], "not allowed with argument"),
        (["--dialect", "no_such_dialect", "SELECT 1 FROM region"], "no_such_dialect"),
    ],
)
def test_user_errors_end_with_one_line(tmp_path: pathlib.Path, monkeypatch: pytest.MonkeyPatch,
                                       args: list[str], message: str) -> None:
    for name, content in BAD_CSV.items():
        if isinstance(content, str):
            (tmp_path / name).write_text(content)
        elif isinstance(content, bytes):
            (tmp_path / name).write_bytes(content)
    monkeypatch.chdir(tmp_path)
    plan = run_plan(*args)
    assert plan.returncode in (1, 2)
    assert plan.stdout == ""
    lines = plan.stderr.splitlines()
    assert len(lines) == 1, plan.stderr
    assert lines[0].startswith("plan_query: error: ") and message in lines[0]
