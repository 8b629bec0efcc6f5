"""The planner's --dsn path against a real PostgreSQL server."""

from __future__ import annotations

import pathlib
import subprocess

import pytest
from pg_server import Cluster
from plan_helpers import run_plan

# Known row counts; all under ANALYZE's 30,000-row sample, so reltuples is
# exact rather than an estimate.
SIZES = {"tiny": 3, "small": 40, "medium": 700, "large": 9_000}
SCHEMA = """
CREATE TABLE tiny (id int);
CREATE TABLE small (id int);
CREATE TABLE medium (id int);
CREATE TABLE large (id int);
INSERT INTO tiny SELECT generate_series(1, 3);
INSERT INTO small SELECT generate_series(1, 40);
INSERT INTO medium SELECT generate_series(1, 700);
INSERT INTO large SELECT generate_series(1, 9000);
-- partitioned parent and its partitions, a materialised view
CREATE TABLE events (id int) PARTITION BY RANGE (id);
CREATE TABLE events_a PARTITION OF events FOR VALUES FROM (0) TO (1000);
CREATE TABLE events_b PARTITION OF events FOR VALUES FROM (1000) TO (100000);
INSERT INTO events SELECT generate_series(1, 4999);
CREATE MATERIALIZED VIEW mv_twenty AS SELECT generate_series(1, 20) AS id;
-- not tables: must not be loaded
CREATE VIEW v_large AS SELECT * FROM large;
CREATE INDEX large_id ON large (id);
CREATE SEQUENCE seq;
-- same name in a schema off the search_path, and a table only there
CREATE SCHEMA other;
CREATE TABLE other.tiny (id int);
INSERT INTO other.tiny SELECT generate_series(1, 5000);
CREATE TABLE other.hidden (id int);
INSERT INTO other.hidden SELECT generate_series(1, 12);
ANALYZE;
-- rows, but never analysed (autovacuum is off in the test server)
CREATE TABLE fresh (id int);
INSERT INTO fresh SELECT generate_series(1, 50);
"""

LOADED = {
    **SIZES, "events": 4_999, "events_a": 999, "events_b": 4_000, "mv_twenty": 20,
    "other.tiny": 5_000, "other.hidden": 12,
}


@pytest.fixture(scope="module")
def shop(pg_cluster: Cluster) -> Cluster:
    pg_cluster.psql("CREATE DATABASE shop;")
    db = Cluster(dsn=pg_cluster.dsn.replace("dbname=postgres", "dbname=shop"), bindir=pg_cluster.bindir)
    db.psql(SCHEMA)
    assert db.psql("SELECT reltuples FROM pg_class WHERE relname = 'fresh';").strip() == "-1"
    return db


def test_orders_tables_by_true_size_at_large_epsilon(shop: Cluster) -> None:
    plan = run_plan("--dsn", shop.dsn, "--epsilon", "1e9",
                    "SELECT l.id, t.id, m.id, s.id FROM large l "
                    "JOIN tiny t ON t.id = l.id JOIN medium m ON m.id = l.id, small s")
    assert plan.returncode == 0, plan.stderr
    assert plan.stderr == ""
    assert plan.order == ["tiny", "small", "medium", "large"]
    assert plan.sizes == SIZES


def test_loads_ordinary_partitioned_and_materialised_tables_once(shop: Cluster) -> None:
    plan = run_plan("--dsn", shop.dsn, "--epsilon", "1e9", "--snapshot", "SELECT 1 FROM tiny")
    assert plan.returncode == 0, plan.stderr
    # No views, indexes, sequences or system tables; the never-analysed one
    # is left out; a table off the search_path is known by schema.name.
    assert plan.snapshot == LOADED
    assert f"{len(LOADED)} tables (1 never analysed, left out)" in plan.stdout


def test_schema_qualified_names_resolve_to_their_own_table(shop: Cluster) -> None:
    plan = run_plan("--dsn", shop.dsn, "--epsilon", "1e9",
                    "SELECT * FROM other.tiny JOIN public.tiny ON true JOIN other.hidden ON true "
                    "JOIN mv_twenty ON true JOIN events ON true")
    assert plan.returncode == 0, plan.stderr
    assert plan.order == ["public.tiny", "other.hidden", "mv_twenty", "events", "other.tiny"]
    assert plan.sizes["other.tiny"] == 5_000 and plan.sizes["public.tiny"] == 3


def test_never_analysed_table_is_unknown_and_joins_last(shop: Cluster) -> None:
    plan = run_plan("--dsn", shop.dsn, "--epsilon", "1e9",
                    "SELECT * FROM fresh JOIN large ON true JOIN nowhere ON true")
    assert plan.returncode == 0, plan.stderr
    assert plan.order[0] == "large" and set(plan.order[1:]) == {"fresh", "nowhere"}
    assert plan.sizes["fresh"] is None
    assert "fresh has never been analysed" in plan.stderr
    assert "(never analysed)" in plan.stdout


def test_noise_is_one_sided_at_ordinary_epsilon(shop: Cluster) -> None:
    plan = run_plan("--dsn", shop.dsn, "--epsilon", "0.5", "--snapshot", "SELECT 1 FROM tiny")
    assert plan.returncode == 0, plan.stderr
    assert plan.snapshot.keys() == LOADED.keys()
    for name, size in plan.snapshot.items():
        assert size >= LOADED[name]


def test_dsn_errors_are_one_line(pg_cluster: Cluster) -> None:
    for dsn in (pg_cluster.dsn.replace("dbname=postgres", "dbname=no_such_db"),
                pg_cluster.dsn.replace("user=postgres", "user=no_such_role")):
        plan = run_plan("--dsn", dsn)
        assert plan.returncode == 1
        assert len(plan.stderr.splitlines()) == 1 and "cannot read the catalog" in plan.stderr


# Quoted names that differ only in case, in one schema and across schemas
# whose names do; the estimator cannot tell them apart.
CASES_SCHEMA = """
CREATE TABLE "MixedCase" (id int);
CREATE TABLE mixedcase (id int);
CREATE TABLE plain (id int);
INSERT INTO "MixedCase" SELECT generate_series(1, 4444);
INSERT INTO mixedcase SELECT generate_series(1, 11);
INSERT INTO plain SELECT generate_series(1, 30);
CREATE SCHEMA "Sales";
CREATE SCHEMA sales;
CREATE TABLE "Sales".t (id int);
CREATE TABLE sales.t (id int);
INSERT INTO sales.t SELECT generate_series(1, 8);
ANALYZE;
"""


def test_names_that_differ_only_in_case_are_left_out_never_merged(pg_cluster: Cluster) -> None:
    pg_cluster.psql("CREATE DATABASE cases;")
    db = Cluster(dsn=pg_cluster.dsn.replace("dbname=postgres", "dbname=cases"), bindir=pg_cluster.bindir)
    db.psql(CASES_SCHEMA)
    plan = run_plan("--dsn", db.dsn, "--epsilon", "1e9", "--snapshot",
                    'SELECT * FROM "MixedCase" JOIN mixedcase ON true JOIN plain ON true '
                    'JOIN "Sales".t ON true JOIN sales.t ON true')
    assert plan.returncode == 0, plan.stderr
    # Neither gets the other's size (or its own: the estimator would merge them).
    assert plan.sizes == {"plain": 30, "MixedCase": None, "mixedcase": None,
                          "Sales.t": None, "sales.t": None}
    assert plan.snapshot == {"plain": 30}
    assert "1 table (4 whose names differ only in case, left out)" in plan.stdout
    assert plan.stderr.splitlines() == [
        'dravik-plan: warning: tables "Sales".t and sales.t differ only in letter case, which '
        "the estimator does not tell apart; both are left out, so their sizes are unknown",
        'dravik-plan: warning: tables public."MixedCase" and public.mixedcase differ only in '
        "letter case, which the estimator does not tell apart; both are left out, "
        "so their sizes are unknown",
    ]


def test_psql_csv_export_of_pg_class_plans_as_the_dsn_does(pg_cluster: Cluster,
                                                            tmp_path: pathlib.Path) -> None:
    pg_cluster.psql("CREATE DATABASE exported;")
    db = Cluster(dsn=pg_cluster.dsn.replace("dbname=postgres", "dbname=exported"), bindir=pg_cluster.bindir)
    # A size in the millions without writing millions of rows: the catalog
    # is what both paths read.
    db.psql("CREATE TABLE big (id int); CREATE TABLE small (id int); CREATE TABLE fresh (id int);"
            "INSERT INTO small SELECT generate_series(1, 40); ANALYZE big, small;"
            "UPDATE pg_class SET reltuples = 2100000 WHERE relname = 'big';")
    export = subprocess.run(
        [str(db.bindir / "psql"), "-X", "--csv", "-d", db.dsn, "-c",
         "SELECT relname AS table_name, reltuples AS row_count FROM pg_class "
         "WHERE relnamespace = 'public'::regnamespace AND relkind IN ('r', 'p', 'm')"],
        capture_output=True, text=True, check=True, timeout=120).stdout
    assert "big,2.1e+06\n" in export and "fresh,-1\n" in export
    (tmp_path / "pg_class.csv").write_text(export)

    sql = "SELECT * FROM fresh JOIN big ON true JOIN small ON true"
    from_csv = run_plan("--catalog", "pg_class.csv", "--epsilon", "1e9", sql, cwd=tmp_path)
    from_dsn = run_plan("--dsn", db.dsn, "--epsilon", "1e9", sql)
    assert from_csv.returncode == from_dsn.returncode == 0, from_csv.stderr + from_dsn.stderr
    assert from_csv.sizes == from_dsn.sizes == {"small": 40, "big": 2_100_000, "fresh": None}
    assert from_csv.order == from_dsn.order == ["small", "big", "fresh"]
    assert from_csv.stderr == from_dsn.stderr != ""
    assert "2 tables (1 never analysed, left out)" in from_csv.stdout
    assert "2 tables (1 never analysed, left out)" in from_dsn.stdout
