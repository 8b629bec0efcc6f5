"""Catalogs of true row counts: a CSV file or a PostgreSQL database.

The estimator folds table names (A-Z only), so two names that differ only
in letter case would share one noisy size, and a query naming either one
would get the other's. Every reader here therefore makes sure no two
tables it loads fold to one name.
"""

from __future__ import annotations

import csv
import decimal
import os
import pathlib
import re
import sys
from collections.abc import Callable, Iterable
from dataclasses import dataclass, field

from dravik_plan.errors import UserError
from dravik_plan.progress import Progress

INT64_MAX = 2**63 - 1

# The estimator folds names byte by byte, A-Z only; str.lower() would also
# fold letters beyond ASCII and make two distinct names collide here.
_ASCII_LOWER = str.maketrans("ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz")


def fold(name: str) -> str:
    return name.translate(_ASCII_LOWER)


@dataclass
class Catalog:
    source: str
    rows: list[tuple[str, int]] = field(default_factory=list)
    # Folded "schema.name" -> the key a visible table was loaded under.
    aliases: dict[str, str] = field(default_factory=dict)
    # Folded keys of tables that were never analysed (reltuples = -1, or a
    # CSV row_count of -1), left out of rows.
    unanalysed: set[str] = field(default_factory=set)
    # Folded names (keys and schema.name) of tables left out because their
    # names fold to one, and how many tables that was.
    case_clashes: set[str] = field(default_factory=set)
    clashing_tables: int = 0
    # A file catalog has no schemas, so "s.t" may fall back to "t".
    schemaless: bool = True

    def key_for(self, name: str, schema: str) -> str:
        if not schema:
            return name
        qualified = f"{schema}.{name}"
        if fold(qualified) in self.aliases:
            return self.aliases[fold(qualified)]
        if self.schemaless and not self._lists(fold(qualified)):
            return name
        return qualified

    def _lists(self, folded: str) -> bool:
        """Whether the catalog names this table, with a size or without."""
        return folded in self.unanalysed or any(fold(n) == folded for n, _ in self.rows)


# reltuples of a table never analysed or vacuumed (PostgreSQL 14 and later).
NEVER_ANALYSED = -1

# A decimal number as psql --csv prints one: 42, -1, 2.1e+06, 7.0.
_DECIMAL = re.compile(r"[+-]?(?:[0-9]+(?:\.[0-9]*)?|\.[0-9]+)(?:[eE][+-]?[0-9]+)?")
_NON_FINITE = {"inf", "+inf", "-inf", "infinity", "+infinity", "-infinity", "nan", "+nan", "-nan"}
_SHOWN_MAX = 40  # characters of a bad value quoted in a message


def _quoted(text: str) -> str:
    return repr(text if len(text) <= _SHOWN_MAX else text[:_SHOWN_MAX] + "...")


def parse_row_count(text: str, where: str) -> int:
    """A row count as a CSV cell holds it: an integer, or a whole number in
    float notation (psql prints reltuples, a float4, as 2.1e+06), or -1 for
    "never analysed" (returned as NEVER_ANALYSED). Anything else is a
    UserError naming `where`."""
    if text.isascii() and text.isdigit():  # the common case, kept fast
        digits = text.lstrip("0")
        count = int(digits or "0") if len(digits) <= 19 else INT64_MAX + 1
    elif _DECIMAL.fullmatch(text):
        # Decimal, not float: "9007199254740993.0" is not rounded to a
        # neighbour, and "12345678901234567.5" is not mistaken for whole.
        exact = decimal.Decimal(text)
        if exact != exact.to_integral_value():
            raise UserError(f"{where}: row_count {_quoted(text)} is not a whole number")
        # Compared before int(): "1e999999999" must not become an integer.
        count = int(exact) if -INT64_MAX <= exact <= INT64_MAX else INT64_MAX + 1
    elif text.lower() in _NON_FINITE:
        raise UserError(f"{where}: row_count {_quoted(text)} is not a finite number")
    else:
        raise UserError(f"{where}: row_count {_quoted(text)} is not a number")
    if count == NEVER_ANALYSED or 0 <= count <= INT64_MAX:
        return count
    raise UserError(f"{where}: row_count {text if len(text) <= _SHOWN_MAX else _quoted(text)} "
                    "is outside 0 .. 2**63-1 (-1 alone means never analysed)")


def _shown_path(path: pathlib.Path) -> str:
    shown = os.path.relpath(path) if path.is_absolute() else str(path)
    return str(path) if shown.startswith("..") else shown


def read_csv_catalog(path: pathlib.Path, shown: str | None = None, quiet: bool = False) -> Catalog:
    catalog = Catalog(source=shown or _shown_path(path))
    first_line: dict[str, tuple[str, int]] = {}  # folded name -> (name, line)
    progress = Progress(sys.stderr, "reading the catalog", quiet)
    try:
        # utf-8-sig: spreadsheets save UTF-8 with a byte order mark.
        with path.open(newline="", encoding="utf-8-sig") as f:
            reader = csv.reader(f)
            header = [h.strip() for h in next(reader, [])]
            if "table_name" not in header or "row_count" not in header:
                raise UserError(
                    f"catalog {path}: the first line must name the columns "
                    "table_name,row_count"
                )
            name_at, count_at = header.index("table_name"), header.index("row_count")
            width = max(name_at, count_at) + 1
            for record in reader:
                line = reader.line_num
                if not record:
                    continue  # a blank line
                if len(record) < width:
                    record += [""] * (width - len(record))
                name = record[name_at].strip()
                text = record[count_at].strip()
                if not name:
                    raise UserError(f"catalog {path} line {line}: empty table_name")
                if len(text) <= 18 and text.isascii() and text.isdigit():
                    count = int(text)  # the common case, kept fast
                else:
                    count = parse_row_count(text, f"catalog {path} line {line}")
                folded = fold(name)
                if folded in first_line:
                    other, other_line = first_line[folded]
                    if other == name:
                        # Two noisy draws of one count could be averaged.
                        raise UserError(f"catalog {path} line {line}: table {name!r} is listed twice "
                                        f"(also line {other_line})")
                    raise UserError(
                        f"catalog {path}: tables {other!r} (line {other_line}) and {name!r} "
                        f"(line {line}) differ only in letter case, which the estimator "
                        "does not tell apart; rename or drop one"
                    )
                first_line[folded] = (name, line)
                if count == NEVER_ANALYSED:
                    catalog.unanalysed.add(folded)
                else:
                    catalog.rows.append((name, count))
                progress.step()
    except OSError as e:
        raise UserError(f"cannot read catalog {path}: {e.strerror or e}") from None
    except (UnicodeDecodeError, csv.Error) as e:
        raise UserError(f"catalog {path} is not a UTF-8 CSV file: {e}") from None
    finally:
        progress.done()
    if not catalog.rows and not catalog.unanalysed:
        raise UserError(f"catalog {path} lists no tables")
    return catalog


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

_PLAIN_IDENT = re.compile(r"[a-z_][a-z0-9_$]*")


def pg_ident(name: str) -> str:
    """The name as PostgreSQL would need it written: quoted unless plain."""
    return name if _PLAIN_IDENT.fullmatch(name) else '"' + name.replace('"', '""') + '"'


@dataclass
class _PgTable:
    schema: str
    name: str
    reltuples: float
    key: str
    lookups: list[str]  # every name a statement can reach it by

    @property
    def shown(self) -> str:
        return f"{pg_ident(self.schema)}.{pg_ident(self.name)}"


def read_pg_catalog(dsn: str, warn: Callable[[str], None], quiet: bool = False) -> Catalog:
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
    tables = []
    for schema, name, reltuples, visible in records:
        qualified = f"{schema}.{name}"
        key = name if visible else qualified
        tables.append(_PgTable(schema, name, reltuples, key, [key, qualified] if visible else [key]))
    catalog = Catalog(source=f"PostgreSQL database {where!r}", schemaless=False)
    for group in _case_clashes(tables):
        names = [t.shown for t in group]
        listed = ", ".join(names[:-1]) + " and " + names[-1]
        which = "both are" if len(group) == 2 else f"all {len(group)} are"
        warn(f"tables {listed} differ only in letter case, which the estimator does not "
             f"tell apart; {which} left out, so their sizes are unknown")
        catalog.clashing_tables += len(group)
        for t in group:
            catalog.case_clashes.update(fold(n) for n in t.lookups)
    progress = Progress(sys.stderr, "reading the catalog", quiet)
    for t in tables:
        progress.step()
        if fold(t.key) in catalog.case_clashes:
            continue
        if len(t.lookups) > 1:
            catalog.aliases[fold(t.lookups[1])] = t.key
        if t.reltuples < 0:
            # -1: never analysed or vacuumed, so the size is unknown, which
            # is not the same as empty. Leaving it out makes join_order put
            # it last instead of joining a possibly huge table first.
            catalog.unanalysed.add(fold(t.key))
            continue
        catalog.rows.append((t.key, min(round(t.reltuples), INT64_MAX)))
    progress.done()
    return catalog


def _case_clashes(tables: Iterable[_PgTable]) -> list[list[_PgTable]]:
    """Groups of tables that a statement could reach by one folded name:
    quoted names that differ only in case ("Orders" and orders), also
    across schemas whose names do ("Sales".t and sales.t)."""
    reached: dict[str, list[_PgTable]] = {}
    for t in tables:
        for n in t.lookups:
            reached.setdefault(fold(n), []).append(t)
    groups: list[list[_PgTable]] = []
    seen: set[int] = set()
    for group in reached.values():
        if len(group) > 1 and id(group[0]) not in seen:
            # One table's key and alias may each clash with another table;
            # report every table once, in one group.
            members = _connected(group[0], reached)
            seen.update(id(t) for t in members)
            groups.append(members)
    return groups


def _connected(start: _PgTable, reached: dict[str, list[_PgTable]]) -> list[_PgTable]:
    members: list[_PgTable] = []
    todo = [start]
    while todo:
        t = todo.pop()
        if any(m is t for m in members):
            continue
        members.append(t)
        for n in t.lookups:
            todo.extend(reached[fold(n)])
    return sorted(members, key=lambda m: (m.schema, m.name))
