"""Plan one query the way the DRAVIK pipeline does.

Reads true row counts from a catalog (a CSV file, by default the TPC-H
scale-factor-1 sizes shipped beside this script, or a live PostgreSQL
database with --dsn), loads them into a _varnith.TableSizeEstimator, finds
the tables of the statement's FROM and JOIN clauses, and prints their noisy
sizes, the join order and the statement after _dravik.sort_query.

    python examples/plan_query.py
    python examples/plan_query.py "SELECT b, a FROM region JOIN nation ON ..."
    python examples/plan_query.py --dsn "host=/run/postgresql dbname=shop" - < q.sql

Mistakes a user can make (a missing file, an unreachable database, a
statement that does not parse or names no table) end with one line on
stderr and exit status 1; bad options exit with status 2.
"""

from __future__ import annotations

import argparse
import csv
import math
import os
import pathlib
import re
import sys
from dataclasses import dataclass, field
from typing import NoReturn

import _dravik
import _varnith
import sqlglot
import sqlglot.errors
from sqlglot import exp

DEFAULT_CATALOG = pathlib.Path(__file__).with_name("tpch_sf1.csv")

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

INT64_MAX = 2**63 - 1

# The estimator folds names byte by byte, A-Z only; str.lower() would also
# fold letters beyond ASCII and make two distinct names collide here.
_ASCII_LOWER = str.maketrans("ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz")


def fold(name: str) -> str:
    return name.translate(_ASCII_LOWER)

# Ordinary, partitioned and materialised tables that a statement can name.
# Each table appears once: under its bare name when the search_path makes
# that name resolve to it, else as schema.name. Loading one table under two
# keys would draw its noise twice and let the two draws be averaged.
PG_CATALOG_QUERY = """
SELECT n.nspname, c.relname, c.reltuples::float8,
       pg_catalog.pg_table_is_visible(c.oid)
  FROM pg_catalog.pg_class c
  JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace
 WHERE c.relkind IN ('r', 'p', 'm')
   AND n.nspname NOT IN ('pg_catalog', 'information_schema')
   AND n.nspname !~ '^pg_(toast_)?temp_'
 ORDER BY n.nspname, c.relname
"""


class UserError(Exception):
    """A mistake in the input; reported as one line, never a traceback."""


@dataclass
class Catalog:
    source: str
    rows: list[tuple[str, int]] = field(default_factory=list)
    # Folded "schema.name" -> the key a visible table was loaded under.
    aliases: dict[str, str] = field(default_factory=dict)
    # Folded keys of tables that were never analysed (reltuples = -1).
    unanalysed: set[str] = field(default_factory=set)
    # A file catalog has no schemas, so "s.t" may fall back to "t".
    schemaless: bool = True

    def key_for(self, name: str, schema: str) -> str:
        if not schema:
            return name
        qualified = f"{schema}.{name}"
        if fold(qualified) in self.aliases:
            return self.aliases[fold(qualified)]
        if self.schemaless and not any(fold(n) == fold(qualified) for n, _ in self.rows):
            return name
        return qualified


def read_csv_catalog(path: pathlib.Path) -> Catalog:
    shown = os.path.relpath(path) if path.is_absolute() else str(path)
    catalog = Catalog(source=shown if not shown.startswith("..") else str(path))
    seen: set[str] = set()
    try:
        with path.open(newline="", encoding="utf-8") as f:
            reader = csv.DictReader(f)
            if reader.fieldnames is None or not {"table_name", "row_count"} <= set(
                reader.fieldnames
            ):
                raise UserError(
                    f"catalog {path}: the first line must name the columns "
                    "table_name,row_count"
                )
            for row in reader:
                where = f"catalog {path} line {reader.line_num}"
                name = (row["table_name"] or "").strip()
                text = (row["row_count"] or "").strip()
                if not name:
                    raise UserError(f"{where}: empty table_name")
                try:
                    count = int(text)
                except ValueError:
                    raise UserError(
                        f"{where}: row_count {text!r} is not an integer"
                    ) from None
                if not 0 <= count <= INT64_MAX:
                    raise UserError(
                        f"{where}: row_count {count} is outside 0 .. 2**63-1"
                    )
                if fold(name) in seen:
                    # Two noisy draws of one count could be averaged.
                    raise UserError(f"{where}: table {name!r} is listed twice")
                seen.add(fold(name))
                catalog.rows.append((name, count))
    except OSError as e:
        raise UserError(f"cannot read catalog {path}: {e.strerror or e}") from None
    except (UnicodeDecodeError, csv.Error) as e:
        raise UserError(f"catalog {path} is not a UTF-8 CSV file: {e}") from None
    if not catalog.rows:
        raise UserError(f"catalog {path} lists no tables")
    return catalog


def read_pg_catalog(dsn: str) -> Catalog:
    import psycopg  # only the --dsn path needs it

    # libpq would otherwise wait for the operating system's TCP timeout.
    os.environ.setdefault("PGCONNECT_TIMEOUT", "10")
    try:
        # The DSN goes to libpq as connection parameters, never into SQL;
        # the catalog query is fixed text with no user input.
        with psycopg.connect(dsn, autocommit=True) as conn:
            records = conn.execute(PG_CATALOG_QUERY).fetchall()
            where = conn.info.dbname
    except psycopg.Error as e:
        first = str(e).strip().splitlines()
        raise UserError(
            f"cannot read the catalog of the database: {first[0] if first else type(e).__name__}"
        ) from None
    catalog = Catalog(source=f"PostgreSQL database {where!r}", schemaless=False)
    for schema, name, reltuples, visible in records:
        key = name if visible else f"{schema}.{name}"
        if visible:
            catalog.aliases[fold(f"{schema}.{name}")] = key
        if reltuples < 0:
            # -1: never analysed or vacuumed, so the size is unknown, which
            # is not the same as empty. Leaving it out makes join_order put
            # it last instead of joining a possibly huge table first.
            catalog.unanalysed.add(fold(key))
            continue
        catalog.rows.append((key, min(round(reltuples), INT64_MAX)))
    return catalog


# sqlglot describes tokens by their repr; show the user the text instead.
_TOKEN_REPR = re.compile(r"<Token token_type: TokenType\.(\w+), text: (.*?), line: .*?>")


def _token_text(m: re.Match[str]) -> str:
    return "the end of the statement" if m[1] == "SENTINEL" else repr(m[2])


@dataclass
class QueryTable:
    shown: str  # as written in the statement
    key: str  # the catalog key it resolves to


def tables_of(statement: str, dialect: str, catalog: Catalog) -> list[QueryTable]:
    try:
        parsed = [e for e in sqlglot.parse(statement, read=dialect) if e is not None]
    except sqlglot.errors.ParseError as e:
        detail = e.errors[0] if e.errors else {}
        desc = _TOKEN_REPR.sub(_token_text, str(detail.get("description") or str(e).splitlines()[0]))
        line, col = detail.get("line"), detail.get("col")
        at = f" (line {line}, column {col})" if line is not None else ""
        raise UserError(f"cannot parse the statement{at}: {desc}") from None
    except sqlglot.errors.SqlglotError as e:
        raise UserError(f"cannot parse the statement: {str(e).splitlines()[0]}") from None
    if not parsed:
        raise UserError("the statement is empty")
    if len(parsed) > 1:
        raise UserError(f"give one statement, not {len(parsed)}")
    tree = parsed[0]
    ctes = {fold(cte.alias_or_name) for cte in tree.find_all(exp.CTE)}
    found: list[QueryTable] = []
    seen: set[str] = set()
    for table in tree.find_all(exp.Table):
        # Only FROM and JOIN items; INSERT or UPDATE targets are not joined.
        if not isinstance(table.parent, (exp.From, exp.Join)) or not table.name:
            continue
        if not table.db and fold(table.name) in ctes:
            continue
        key = catalog.key_for(table.name, table.db)
        if fold(key) in seen:
            continue
        seen.add(fold(key))
        shown = f"{table.db}.{table.name}" if table.db else table.name
        found.append(QueryTable(shown=shown, key=key))
    if not found:
        raise UserError("the statement names no table in a FROM or JOIN clause")
    return found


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


def parse_args(argv: list[str] | None) -> argparse.Namespace:
    p = Parser(
        prog="plan_query",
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
        default=DEFAULT_CATALOG,
        help="CSV file with the columns table_name,row_count "
        f"(default: {DEFAULT_CATALOG.name}, TPC-H at scale factor 1)",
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
    return p.parse_args(argv)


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
    print(f"plan_query: warning: {message}", file=sys.stderr)


def run(args: argparse.Namespace) -> None:
    statement = read_statement(args.statement)
    catalog = read_pg_catalog(args.dsn) if args.dsn else read_csv_catalog(args.catalog)
    tables = tables_of(statement, args.dialect, catalog)

    est = _varnith.TableSizeEstimator(args.epsilon)
    est.load(catalog.rows)  # noise is drawn here, afresh on every load

    order = est.join_order([t.key for t in tables])
    by_key = {t.key: t for t in tables}
    width = max(len(t.shown) for t in tables)

    skipped = f" ({len(catalog.unanalysed)} never analysed, left out)" if catalog.unanalysed else ""
    print(f"catalog:    {catalog.source}, {est.table_count} tables{skipped}, epsilon {est.epsilon:g}")
    print("noisy sizes (join order, smallest first):")
    for key in order:
        t = by_key[key]
        size = est.noisy_size(key)
        if size >= 0:
            shown_size = f"{size:>15,}"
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


def main(argv: list[str] | None = None) -> int:
    args = parse_args(argv)
    try:
        run(args)
    except UserError as e:
        print(f"plan_query: error: {e}", file=sys.stderr)
        return 1
    except ValueError as e:  # the estimator's own domain checks
        print(f"plan_query: error: {e}", file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        return 130
    except BrokenPipeError:
        # `plan_query | head`: the reader left; not an error of ours.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
