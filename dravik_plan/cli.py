"""The `dravik-plan` command: arguments, output and exit statuses.

Mistakes a user can make (a missing file, an unreachable database, a
statement that does not parse or names no table, a missing `demo` extra)
end with one line on stderr and exit status 1; a bad option or option
value with status 2.
"""

from __future__ import annotations

import argparse
import contextlib
import importlib.resources
import math
import os
import pathlib
import sys
from collections.abc import Iterator
from typing import NoReturn

import _dravik
import _varnith

from dravik_plan.catalog import Catalog, fold, read_csv_catalog, read_pg_catalog
from dravik_plan.errors import UserError

PROG = "dravik-plan"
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
        description="Plan one SQL statement: noisy table sizes, join order and "
        "the statement with its SELECT list sorted.",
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


def warn(message: str) -> None:
    print(f"{PROG}: warning: {message}", file=sys.stderr)


@contextlib.contextmanager
def shipped_catalog() -> Iterator[pathlib.Path]:
    with importlib.resources.as_file(
        importlib.resources.files("dravik_plan").joinpath(SHIPPED_CATALOG)
    ) as path:
        yield path


def read_catalog(args: argparse.Namespace) -> Catalog:
    if args.dsn is not None:
        return read_pg_catalog(args.dsn, warn)
    if args.catalog is not None:
        return read_csv_catalog(args.catalog)
    with shipped_catalog() as path:
        return read_csv_catalog(path, shown=f"{SHIPPED_CATALOG} (shipped)")


def left_out(catalog: Catalog) -> str:
    parts = []
    if catalog.unanalysed:
        parts.append(f"{len(catalog.unanalysed)} never analysed")
    if catalog.clashing_tables:
        parts.append(f"{catalog.clashing_tables} whose names differ only in case")
    return f" ({', '.join(parts)}, left out)" if parts else ""


def run(args: argparse.Namespace) -> None:
    from dravik_plan.statement import tables_of

    statement = read_statement(args.statement)
    catalog = read_catalog(args)
    tables = tables_of(statement, args.dialect, catalog)

    est = _varnith.TableSizeEstimator(args.epsilon)
    est.load(catalog.rows)  # noise is drawn here, afresh on every load

    order = est.join_order([t.key for t in tables])
    by_key = {t.key: t for t in tables}
    width = max(len(t.shown) for t in tables)

    tables_word = "table" if est.table_count == 1 else "tables"
    print(f"catalog:    {catalog.source}, {est.table_count:,} {tables_word}{left_out(catalog)}, "
          f"epsilon {est.epsilon:g}")
    print("noisy sizes (join order, smallest first):")
    for key in order:
        t = by_key[key]
        size = est.noisy_size(key)
        if size >= 0:
            shown_size = f"{size:>15,}"
        elif fold(key) in catalog.case_clashes:
            # The catalog read has already warned, naming every such table.
            shown_size = f"{'unknown':>15}  (name differs only in case from another)"
        elif fold(key) in catalog.unanalysed:
            shown_size = f"{'unknown':>15}  (never analysed)"
            warn(f"{t.shown} has never been analysed; its size is unknown, so it joins last")
        else:
            shown_size = f"{'unknown':>15}  (not in the catalog)"
            warn(f"{t.shown} is not in the catalog, so it joins last")
        print(f"  {t.shown:<{width}}  {shown_size}")
    print("join order: " + " -> ".join(by_key[k].shown for k in order))

    if args.snapshot:
        print("all loaded tables:")
        for entry in est.heap_snapshot():
            print(f"  {entry.table_name:<{width}}  {entry.noisy_size:>15,}")

    rewritten = _dravik.sort_query(statement)
    note = "" if rewritten != statement else " (unchanged)"
    print(f"statement after sort_query{note}:")
    print(rewritten)


def missing_extra(args: argparse.Namespace) -> str | None:
    """The demo extra's module this run needs and cannot import, if any."""
    needed = ["sqlglot"] + (["psycopg"] if args.dsn is not None else [])
    for name in needed:
        try:
            __import__(name)
        except ImportError:
            return name
    return None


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
        run(args)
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
