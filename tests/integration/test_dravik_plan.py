"""The installed `dravik-plan` command on file catalogs: what it prints and
how it fails."""

from __future__ import annotations

import importlib.metadata
import json
import logging
import os
import pathlib
import pty
import subprocess

import _dravik
import dravik_plan
import pytest
from dravik_plan.cli import DEFAULT_STATEMENT, main
from plan_helpers import DRAVIK_PLAN, run_plan

TPCH = {
    "region": 5, "nation": 25, "supplier": 10_000, "customer": 150_000,
    "part": 200_000, "partsupp": 800_000, "orders": 1_500_000, "lineitem": 6_001_215,
}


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
    assert plan.statement == _dravik.sort_query(DEFAULT_STATEMENT)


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
    assert plan.stderr.strip() == "dravik-plan: warning: ghost is not in the catalog, so it joins last"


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


def test_byte_order_mark_of_a_spreadsheet_is_accepted(tmp_path: pathlib.Path) -> None:
    cat = tmp_path / "saved.csv"
    cat.write_bytes("\ufefftable_name,row_count\r\nbig,900\r\nsmall,7\r\n".encode())
    plan = run_plan("--catalog", str(cat), "--epsilon", "1e9", "SELECT * FROM big JOIN small ON true")
    assert plan.returncode == 0, plan.stderr
    assert plan.sizes == {"small": 7, "big": 900}


def test_long_catalog_read_shows_progress_on_a_terminal_only(tmp_path: pathlib.Path) -> None:
    cat = write_catalog(tmp_path / "many.csv", {f"t{i}": i for i in range(150_000)})
    args = [str(DRAVIK_PLAN), "--catalog", str(cat), "SELECT 1 FROM t7"]
    quiet = subprocess.run(args, capture_output=True, text=True, timeout=120)
    assert quiet.returncode == 0 and quiet.stderr == ""
    assert "150,000 tables" in quiet.stdout

    leader, follower = pty.openpty()
    try:
        proc = subprocess.run(args, stdout=subprocess.DEVNULL, stderr=follower, timeout=120)
        os.close(follower)
        follower = -1
        shown = b""
        while chunk := _read_pty(leader):
            shown += chunk
    finally:
        os.close(leader)
        if follower >= 0:
            os.close(follower)
    assert proc.returncode == 0
    assert b"\rreading the catalog: 65,536 rows ..." in shown and b"131,072 rows" in shown
    assert shown.endswith(b"\r\x1b[K")  # the status line is erased at the end


def _read_pty(fd: int) -> bytes:
    try:
        return os.read(fd, 65536)
    except OSError:  # EIO: the other side is closed and drained
        return b""


def test_without_the_demo_extra_one_line_names_it(tmp_path: pathlib.Path) -> None:
    # A module that fails to import as sqlglot does when it is not installed.
    (tmp_path / "sqlglot.py").write_text(
        "raise ModuleNotFoundError(\"No module named 'sqlglot'\", name='sqlglot')\n")
    plan = run_plan("SELECT 1 FROM region", env={"PYTHONPATH": str(tmp_path)})
    assert plan.returncode == 1 and plan.stdout == ""
    assert plan.stderr == ('dravik-plan: error: sqlglot is not installed; the planner needs '
                           'the demo extra: pip install "dravik-native[demo]"\n')


def test_counts_as_psql_csv_writes_them(tmp_path: pathlib.Path) -> None:
    # psql --csv prints pg_class.reltuples (a float4) in its shortest form,
    # and -1 for a table never analysed.
    cat = tmp_path / "pg_class.csv"
    cat.write_text("table_name,row_count\nbig,2.1e+06\nsmall,7.0\nfresh,-1\n"
                   "public.stale,-1\nhuge,9.2e+18\nzero,0\n")
    plan = run_plan("--catalog", str(cat), "--epsilon", "1e9",
                    "SELECT * FROM big JOIN fresh ON true JOIN small ON true "
                    "JOIN public.stale ON true JOIN huge ON true")
    assert plan.returncode == 0, plan.stderr
    assert plan.sizes == {"small": 7, "big": 2_100_000, "huge": 9_200_000_000_000_000_000,
                          "fresh": None, "public.stale": None}
    assert plan.order[:3] == ["small", "big", "huge"]
    # Exactly what --dsn does with reltuples = -1: left out, warned, last.
    assert "4 tables (2 never analysed, left out)" in plan.stdout
    assert plan.stdout.count("(never analysed)") == 2
    assert sorted(plan.stderr.splitlines()) == [
        "dravik-plan: warning: fresh has never been analysed; its size is unknown, so it joins last",
        "dravik-plan: warning: public.stale has never been analysed; its size is unknown, "
        "so it joins last",
    ]


def test_json_plan_is_one_object_with_the_warnings(tmp_path: pathlib.Path) -> None:
    write_catalog(tmp_path / "c.csv", {"big": 10**12, "tiny": 3})
    sql = "SELECT b, a FROM big JOIN ghost ON true JOIN tiny ON true"
    warning = "ghost is not in the catalog, so it joins last"
    for quiet in ([], ["-q"]):
        plan = run_plan("--catalog", "c.csv", "--epsilon", "1e9", "--format", "json",
                        "--snapshot", *quiet, sql, cwd=tmp_path)
        assert plan.returncode == 0, plan.stderr
        doc = json.loads(plan.stdout)
        assert doc["sizes"] == {"tiny": 3, "big": 10**12, "ghost": None}
        assert doc["join_order"] == ["tiny", "big", "ghost"]
        assert doc["unknown"] == {"ghost": "not in the catalog"}
        assert doc["statement"] == _dravik.sort_query(sql) != sql
        assert doc["warnings"] == [warning]
        assert doc["snapshot"] == [{"table_name": "tiny", "noisy_size": 3},
                                   {"table_name": "big", "noisy_size": 10**12}]
        assert doc["catalog"] == {"source": "c.csv", "tables": 2, "never_analysed": 0,
                                  "case_clashes": 0}
        assert doc["epsilon"] == 1e9
        # -q silences stderr only; the object still carries the warning.
        assert plan.stderr == ("" if quiet else f"dravik-plan: warning: {warning}\n")


def test_quiet_silences_warnings_not_errors(tmp_path: pathlib.Path) -> None:
    plan = run_plan("-q", "SELECT * FROM ghost JOIN region ON true")
    assert (plan.returncode, plan.stderr) == (0, "")
    assert plan.sizes["ghost"] is None
    failed = run_plan("--quiet", "--catalog", str(tmp_path / "missing.csv"))
    assert failed.returncode == 1 and failed.stderr.startswith("dravik-plan: error: cannot read catalog")


def test_warnings_go_through_the_dravik_plan_logger(
        capsys: pytest.CaptureFixture[str], caplog: pytest.LogCaptureFixture) -> None:
    with caplog.at_level(logging.WARNING, logger="dravik_plan"):
        assert main(["--epsilon", "1e9", "SELECT * FROM ghost JOIN region ON true"]) == 0
    assert [(r.name, r.levelno, r.getMessage()) for r in caplog.records] == [
        ("dravik_plan", logging.WARNING, "ghost is not in the catalog, so it joins last")]
    assert capsys.readouterr().err == "dravik-plan: warning: ghost is not in the catalog, so it joins last\n"
    # main leaves no handler behind: a second run does not print twice.
    assert main(["-q", "SELECT * FROM ghost"]) == 0
    assert capsys.readouterr().err == ""
    assert logging.getLogger("dravik_plan").handlers == []


def test_version_comes_from_the_package_metadata() -> None:
    version = importlib.metadata.version("dravik-native")
    assert dravik_plan.__version__ == version
    plan = run_plan("--version")
    assert (plan.returncode, plan.stdout, plan.stderr) == (0, f"dravik-plan {version}\n", "")


def test_help_shows_examples_exit_statuses_and_the_libpq_variables() -> None:
    plan = run_plan("--help")
    assert plan.returncode == 0 and plan.stderr == ""
    text = plan.stdout
    for wanted in ("examples:", "dravik-plan --catalog sizes.csv", "psql --csv", "--format json",
                   "exit status:", "  0 ", "  1 ", "  2 ", "PGHOST", "PGPORT", "PGDATABASE", "PGUSER",
                   "PGPASSWORD", "PGPASSFILE", "PGSERVICE", "PGCONNECT_TIMEOUT", "-q, --quiet",
                   "--version"):
        assert wanted in text, wanted


BAD_CSV = {
    "missing.csv": None,
    "header.csv": "name,count\nx,1\n",
    "fraction.csv": "table_name,row_count\nx,12.5\n",
    "fraction_e.csv": "table_name,row_count\nx,1.25e1\n",
    "word.csv": "table_name,row_count\nx,many\n",
    "infinite.csv": "table_name,row_count\nx,inf\n",
    "nan.csv": "table_name,row_count\nx,NaN\n",
    "negative.csv": "table_name,row_count\nx,-2\n",
    "toolarge.csv": f"table_name,row_count\nx,{2**63}\n",
    "toolarge_e.csv": "table_name,row_count\nx,1e19\n",
    "unanalysed_twice.csv": "table_name,row_count\nx,-1\nx,5\n",
    "twice.csv": "table_name,row_count\nx,1\ny,2\nx,1\n",
    "cases.csv": 'table_name,row_count\nMixedCase,4444\nother,1\nmixedcase,11\n',
    "empty.csv": "table_name,row_count\n",
    "binary.csv": b"table_name,row_count\n\xff,1\n",
}


# Mistakes in the input exit 1; a bad option or option value exits 2.
@pytest.mark.parametrize(
    "args, status, message",
    [
        (["--catalog", "missing.csv"], 1, "cannot read catalog"),
        (["--catalog", "header.csv"], 1, "must name the columns table_name,row_count"),
        (["--catalog", "fraction.csv"], 1, "line 2: row_count '12.5' is not a whole number"),
        (["--catalog", "fraction_e.csv"], 1, "line 2: row_count '1.25e1' is not a whole number"),
        (["--catalog", "word.csv"], 1, "line 2: row_count 'many' is not a number"),
        (["--catalog", "infinite.csv"], 1, "line 2: row_count 'inf' is not a finite number"),
        (["--catalog", "nan.csv"], 1, "line 2: row_count 'NaN' is not a finite number"),
        (["--catalog", "negative.csv"], 1, "row_count -2 is outside 0 .. 2**63-1 (-1 alone means "
         "never analysed)"),
        (["--catalog", "toolarge.csv"], 1, "outside 0 .. 2**63-1"),
        (["--catalog", "toolarge_e.csv"], 1, "row_count 1e19 is outside 0 .. 2**63-1"),
        (["--catalog", "unanalysed_twice.csv"], 1, "line 3: table 'x' is listed twice (also line 2)"),
        (["--catalog", "twice.csv"], 1, "line 4: table 'x' is listed twice (also line 2)"),
        # Never merged into one noisy size: both names and lines are given.
        (["--catalog", "cases.csv"], 1,
         "tables 'MixedCase' (line 2) and 'mixedcase' (line 4) differ only in letter case"),
        (["--catalog", "empty.csv"], 1, "lists no tables"),
        (["--catalog", "binary.csv"], 1, "not a UTF-8 CSV file"),
        (["--catalog", "."], 1, "cannot read catalog"),
        (["SELECT 1"], 1, "names no table in a FROM or JOIN clause"),
        (["SELECT * FROM (VALUES (1)) v(x)"], 1, "names no table"),
        (["SELECT a FROM WHERE"], 1, "cannot parse the statement (line 1"),
        (["SELECT 1 FROM a; SELECT 2 FROM b"], 1, "give one statement, not 2"),
        (["   "], 1, "the statement is empty"),
        (["--dsn", "host=/nonexistent-dir port=5"], 1, "cannot read the catalog of the database"),
        (["--dsn", "host=127.0.0.1 port=1 connect_timeout=5"], 1,
         "cannot read the catalog of the database"),
        (["--dsn", "no_such_option=1"], 2, 'argument --dsn: invalid connection option "no_such_option"'),
        (["--dsn", "postgresql://[::1"], 2, "argument --dsn: "),
        (["--epsilon", "0"], 2, "epsilon must be finite and > 0"),
        (["--epsilon", "nan"], 2, "epsilon must be finite and > 0"),
        (["--epsilon", "1e999"], 2, "epsilon must be finite and > 0"),
        (["--epsilon", "many"], 2, "is not a number"),
        (["--format", "yaml"], 2, "argument --format: invalid choice: 'yaml'"),
        (["--catalog", "x", "--dsn", "y"], 2, "not allowed with argument"),
        (["--dialect", "nosuch", "SELECT 1 FROM region"], 2, "argument --dialect: Unknown dialect 'nosuch'"),
        (["--no-such-option"], 2, "unrecognized arguments: --no-such-option"),
    ],
)
def test_user_errors_end_with_one_line(tmp_path: pathlib.Path, args: list[str], status: int,
                                       message: str) -> None:
    for name, content in BAD_CSV.items():
        if isinstance(content, str):
            (tmp_path / name).write_text(content)
        elif isinstance(content, bytes):
            (tmp_path / name).write_bytes(content)
    plan = run_plan(*args, cwd=tmp_path)
    assert (plan.returncode, plan.stdout) == (status, "")
    lines = plan.stderr.splitlines()
    assert len(lines) == 1, plan.stderr
    assert lines[0].startswith("dravik-plan: error: ") and message in lines[0]
