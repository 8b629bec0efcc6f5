"""The `dravik-plan` command: arguments, output and exit statuses.

Mistakes a user can make (a missing file, an unreachable database, a
statement that does not parse or names no table, a missing `demo` extra)
end with one line on stderr and exit status 1; a bad option or option
value with status 2. Warnings go through the `dravik_plan` logger, which
`main` prints to stderr unless -q.
"""

from __future__ import annotations

import argparse
import contextlib
import importlib.resources
import json
import logging
import math
import os
import pathlib
import sys
from collections.abc import Iterator
from dataclasses import dataclass, field
from typing import Any, NoReturn

from dravik_plan import __version__
from dravik_plan.catalog import Catalog, fold, read_csv_catalog, read_pg_catalog
from dravik_plan.errors import UserError

PROG = "dravik-plan"
LOG = logging.getLogger("dravik_plan")
SHIPPED_CATALOG = "tpch_sf1.csv"
DEMO_EXTRA = 'pip install "dravik-native[demo]"'

# TPC-H query 5 (local supplier volume) with its SELECT list on one line, so
# the sorter has a list to reorder.
DEFAULT_STATEMENT = (
    "SELECT sum(l_extendedprice * (1 - l_discount)) AS revenue, n_name\n"
    "FROM customer\n"
    "JOIN orders ON c_custkey = o_custkey\n"
    "JOIN lineitem ON l_orderkey = o_orderkey\n"
    "JOIN supplier ON l_suppkey = s_suppkey AND c_nationkey = s_nationkey\n"
    "JOIN nation ON s_nationkey = n_nationkey\n"
    "JOIN region ON n_regionkey = r_regionkey\n"
    "WHERE r_name = 'ASIA'\n"
    "  AND o_orderdate >= DATE '1994-01-01'\n"
    "  AND o_orderdate < DATE '1995-01-01'\n"
    "GROUP BY n_name\n"
    "ORDER BY revenue DESC"
)


EPILOG = f"""\
examples:
  {PROG}                                   TPC-H query 5 on the shipped catalog
  {PROG} "SELECT c_name, o_totalprice FROM customer JOIN orders ON c_custkey = o_custkey"
  {PROG} - < query.sql                     the statement from stdin
  {PROG} --catalog sizes.csv "SELECT ..."  sizes from a CSV file, such as this export:
      psql --csv -c "SELECT relname AS table_name, reltuples AS row_count FROM pg_class
        WHERE relkind IN ('r', 'p', 'm') AND relnamespace = 'public'::regnamespace" > sizes.csv
  {PROG} --dsn "host=/run/postgresql dbname=shop" "SELECT ..."
  {PROG} --dsn "" "SELECT ..."             the database the PG* variables below name
  {PROG} --format json -q "SELECT ..."     the plan as one JSON object, no warnings

catalog CSV:
  A row_count is an integer, or a whole number in float notation as psql
  prints reltuples (2.1e+06). -1 means never analysed, as reltuples says it:
  that table is left out with a warning, its size unknown, and it joins last.

exit status:
  0    the plan was printed
  1    a mistake in the input: a missing or malformed catalog, an unreachable
       database, a statement that does not parse or names no table, or the
       demo extra not installed
  2    a bad option or option value
  130  interrupted

environment (with --dsn; libpq reads them for whatever the DSN leaves out):
  PGHOST, PGPORT, PGDATABASE, PGUSER  the server, the database and the role
  PGPASSWORD, PGPASSFILE              the password; a password file (default
                                      ~/.pgpass) keeps it out of the environment
  PGSERVICE, PGSERVICEFILE            a named service of pg_service.conf
  PGSSLMODE, PGAPPNAME, ...           every other PG* variable libpq documents
  PGCONNECT_TIMEOUT                   seconds to wait for the server (default
                                      here 10; libpq alone waits as long as the
                                      operating system's TCP timeout)
"""


class Parser(argparse.ArgumentParser):
    def error(self, message: str) -> NoReturn:
        self.exit(2, f"{self.prog}: error: {message} (see --help)\n")


def positive_epsilon(text: str) -> float:
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not a number") from None
    if not (math.isfinite(value) and value > 0):
        raise argparse.ArgumentTypeError(f"epsilon must be finite and > 0, not {text}")
    return value


def make_parser() -> Parser:
    p = Parser(
        prog=PROG,
        description="Plan one SQL statement: noisy table sizes, join order and\n"
        "the statement with its SELECT list sorted.",
        epilog=EPILOG,
        formatter_class=argparse.RawDescriptionHelpFormatter,
    )
    p.add_argument(
        "statement",
        nargs="?",
        help="the SQL statement ('-' reads it from stdin; default: TPC-H query 5)",
    )
    src = p.add_mutually_exclusive_group()
    src.add_argument(
        "--catalog",
        type=pathlib.Path,
        help="CSV file with the columns table_name,row_count "
        f"(default: the shipped {SHIPPED_CATALOG}, TPC-H at scale factor 1)",
    )
    src.add_argument(
        "--dsn",
        help="read reltuples from this PostgreSQL database instead "
        "(libpq connection string or URI)",
    )
    p.add_argument(
        "--epsilon",
        type=positive_epsilon,
        default=0.5,
        help="privacy budget of each table's noise (default 0.5)",
    )
    p.add_argument(
        "--dialect", default="postgres", help="SQL dialect for parsing (default postgres)"
    )
    p.add_argument(
        "--snapshot",
        action="store_true",
        help="also print every loaded table with its noisy size",
    )
    p.add_argument(
        "--format",
        choices=("text", "json"),
        default="text",
        help="text for people (the default), or json: the plan as one JSON object",
    )
    p.add_argument(
        "-q", "--quiet",
        action="store_true",
        help="print no warnings and no progress on stderr (errors still are)",
    )
    p.add_argument("--version", action="version", version=f"{PROG} {__version__}")
    return p


def check_option_values(p: Parser, args: argparse.Namespace) -> None:
    """Option values only the demo extra's libraries can judge; a bad one
    exits 2 like any other bad option."""
    from dravik_plan.statement import check_dialect

    try:
        check_dialect(args.dialect)
    except ValueError as e:
        p.error(f"argument --dialect: {e}")
    if args.dsn is not None:
        import psycopg.conninfo

        try:
            psycopg.conninfo.conninfo_to_dict(args.dsn)
        except psycopg.Error as e:
            p.error(f"argument --dsn: {str(e).strip().splitlines()[0]}")


def read_statement(arg: str | None) -> str:
    if arg is None:
        return DEFAULT_STATEMENT
    try:
        if arg == "-":
            return sys.stdin.buffer.read().decode("utf-8")
        arg.encode("utf-8")  # argv bytes that are not UTF-8 arrive as surrogates
        return arg
    except UnicodeError:
        raise UserError("the statement is not valid UTF-8") from None


class Warnings:
    """The warnings of one run: logged as they arise, and kept for the
    JSON plan, which carries them whether or not stderr shows them."""

    def __init__(self) -> None:
        self.messages: list[str] = []

    def __call__(self, message: str) -> None:
        self.messages.append(message)
        LOG.warning(message)


@contextlib.contextmanager
def shipped_catalog() -> Iterator[pathlib.Path]:
    with importlib.resources.as_file(
        importlib.resources.files("dravik_plan").joinpath(SHIPPED_CATALOG)
    ) as path:
        yield path


def read_catalog(args: argparse.Namespace, warn: Warnings) -> Catalog:
    if args.dsn is not None:
        return read_pg_catalog(args.dsn, warn, quiet=args.quiet)
    if args.catalog is not None:
        return read_csv_catalog(args.catalog, quiet=args.quiet)
    with shipped_catalog() as path:
        return read_csv_catalog(path, shown=f"{SHIPPED_CATALOG} (shipped)", quiet=args.quiet)


@dataclass
class PlannedTable:
    shown: str  # as the statement names it
    size: int | None  # the noisy size; None when unknown
    unknown: str = ""  # why the size is unknown


@dataclass
class Plan:
    catalog: Catalog
    table_count: int
    epsilon: float
    tables: list[PlannedTable]  # in join order
    statement: str
    rewritten: str
    snapshot: list[tuple[str, int]] | None
    warnings: list[str] = field(default_factory=list)


def make_plan(args: argparse.Namespace, warn: Warnings) -> Plan:
    import _dravik
    import _varnith

    from dravik_plan.statement import tables_of

    statement = read_statement(args.statement)
    catalog = read_catalog(args, warn)
    tables = tables_of(statement, args.dialect, catalog)

    est = _varnith.TableSizeEstimator(args.epsilon)
    est.load(catalog.rows)  # noise is drawn here, afresh on every load

    by_key = {t.key: t for t in tables}
    planned = []
    for key in est.join_order([t.key for t in tables]):
        t = by_key[key]
        size = est.noisy_size(key)
        if size >= 0:
            planned.append(PlannedTable(t.shown, size))
        elif fold(key) in catalog.case_clashes:
            # The catalog read has already warned, naming every such table.
            planned.append(PlannedTable(t.shown, None, "name differs only in case from another"))
        elif fold(key) in catalog.unanalysed:
            planned.append(PlannedTable(t.shown, None, "never analysed"))
            warn(f"{t.shown} has never been analysed; its size is unknown, so it joins last")
        else:
            planned.append(PlannedTable(t.shown, None, "not in the catalog"))
            warn(f"{t.shown} is not in the catalog, so it joins last")
    snapshot = ([(e.table_name, e.noisy_size) for e in est.heap_snapshot()]
                if args.snapshot else None)
    return Plan(catalog, est.table_count, est.epsilon, planned, statement,
                _dravik.sort_query(statement), snapshot, warn.messages)


def left_out(catalog: Catalog) -> str:
    parts = []
    if catalog.unanalysed:
        parts.append(f"{len(catalog.unanalysed)} never analysed")
    if catalog.clashing_tables:
        parts.append(f"{catalog.clashing_tables} whose names differ only in case")
    return f" ({', '.join(parts)}, left out)" if parts else ""


def print_text(plan: Plan) -> None:
    width = max(len(t.shown) for t in plan.tables)
    tables_word = "table" if plan.table_count == 1 else "tables"
    print(f"catalog:    {plan.catalog.source}, {plan.table_count:,} {tables_word}"
          f"{left_out(plan.catalog)}, epsilon {plan.epsilon:g}")
    print("noisy sizes (join order, smallest first):")
    for t in plan.tables:
        shown_size = f"{t.size:>15,}" if t.size is not None else f"{'unknown':>15}  ({t.unknown})"
        print(f"  {t.shown:<{width}}  {shown_size}")
    print("join order: " + " -> ".join(t.shown for t in plan.tables))
    if plan.snapshot is not None:
        print("all loaded tables:")
        for name, size in plan.snapshot:
            print(f"  {name:<{width}}  {size:>15,}")
    note = "" if plan.rewritten != plan.statement else " (unchanged)"
    print(f"statement after sort_query{note}:")
    print(plan.rewritten)


def print_json(plan: Plan) -> None:
    doc: dict[str, Any] = {
        "catalog": {
            "source": plan.catalog.source,
            "tables": plan.table_count,
            "never_analysed": len(plan.catalog.unanalysed),
            "case_clashes": plan.catalog.clashing_tables,
        },
        "epsilon": plan.epsilon,
        # Objects keep the join order too, for readers that keep key order.
        "sizes": {t.shown: t.size for t in plan.tables},
        "unknown": {t.shown: t.unknown for t in plan.tables if t.size is None},
        "join_order": [t.shown for t in plan.tables],
    }
    if plan.snapshot is not None:
        doc["snapshot"] = [{"table_name": n, "noisy_size": s} for n, s in plan.snapshot]
    doc["statement"] = plan.rewritten
    doc["statement_changed"] = plan.rewritten != plan.statement
    doc["warnings"] = plan.warnings
    # JSON is UTF-8 whatever the locale says stdout is.
    sys.stdout.flush()
    sys.stdout.buffer.write(json.dumps(doc, ensure_ascii=False, indent=2).encode() + b"\n")
    sys.stdout.buffer.flush()


def missing_extra(args: argparse.Namespace) -> str | None:
    """The demo extra's module this run needs and cannot import, if any."""
    needed = ["sqlglot"] + (["psycopg"] if args.dsn is not None else [])
    for name in needed:
        try:
            __import__(name)
        except ImportError:
            return name
    return None


class _LineFormat(logging.Formatter):
    def format(self, record: logging.LogRecord) -> str:
        return f"{PROG}: {record.levelname.lower()}: {record.getMessage()}"


@contextlib.contextmanager
def warnings_on_stderr(quiet: bool) -> Iterator[None]:
    """Prints the dravik_plan logger's records on stderr for one run, and
    takes the handler away after it, so repeated runs in one process do
    not print twice."""
    handler = logging.StreamHandler(sys.stderr)
    handler.setFormatter(_LineFormat())
    handler.setLevel(logging.ERROR if quiet else logging.WARNING)
    LOG.addHandler(handler)
    try:
        yield
    finally:
        LOG.removeHandler(handler)


def main(argv: list[str] | None = None) -> int:
    parser = make_parser()
    args = parser.parse_args(argv)
    absent = missing_extra(args)
    if absent is not None:
        print(f"{PROG}: error: {absent} is not installed; the planner needs the demo extra: "
              f"{DEMO_EXTRA}", file=sys.stderr)
        return 1
    check_option_values(parser, args)
    try:
        with warnings_on_stderr(args.quiet):
            plan = make_plan(args, Warnings())
        if args.format == "json":
            print_json(plan)
        else:
            print_text(plan)
    except UserError as e:
        print(f"{PROG}: error: {e}", file=sys.stderr)
        return 1
    except ValueError as e:  # the estimator's own domain checks
        print(f"{PROG}: error: {e}", file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        return 130
    except BrokenPipeError:
        # `dravik-plan | head`: the reader left; not an error of ours.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return 1
    return 0
