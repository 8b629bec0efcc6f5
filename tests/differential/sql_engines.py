"""The engines a statement and its rewrite run on: SQLite (standard library),
DuckDB (in-process, never downloads), and throwaway PostgreSQL and MariaDB
servers where installed.

Each engine holds two databases with the same rows, one filled in order and
one in reverse order. A result that differs between them depends on the
physical order of the rows, so it is not determined by the statement; the
comparison then holds back on that part (see rewrite_check.py).

Statements that read or change session state (sequences, seeds, settings,
locks, user variables) run against fresh state each time, so that the
rewrite does not see what the original left behind.
"""

from __future__ import annotations

import datetime
import decimal
import math
import re
import sqlite3
import threading
import warnings
from dataclasses import dataclass, field

from placeholders import Binding, find, interpolate, standard_literal, values_in_order

# Keyword names, mixed-case quoted names, NULLs, duplicate values and rows,
# several types, so that a value moved to another column or row shows.
T_COLUMNS = [
    ("id", "INTEGER"), ("a", "INTEGER"), ("b", "VARCHAR(20)"), ("c", "DOUBLE PRECISION"),
    ("d", "INTEGER"), ("x", "INTEGER"), ("y", "VARCHAR(20)"), ("z", "INTEGER"),
    ("s", "VARCHAR(20)"), ("ts", "DATE"),
    ('"limit"', "INTEGER"), ('"order"', "VARCHAR(20)"), ('"select"', "INTEGER"),
    ('"from"', "INTEGER"), ('"group"', "INTEGER"), ('"all"', "INTEGER"), ('"union"', "INTEGER"),
    ('"Mixed"', "INTEGER"), ('"CamelCol"', "VARCHAR(20)"),
]
T_ROWS = [
    (1, 3, "b1", 0.5, 10, 7, "y1", 1, " pad ", "2020-01-05", 2, "o2", 5, 9, 1, 4, 8, 11, "Q"),
    (2, 1, "b3", None, 20, 7, "y2", 2, "xxabxx", "2021-06-30", 1, "o1", 4, 8, 1, 3, 7, 12, "q"),
    (3, 2, None, 2.25, 10, 5, None, 3, "hello", None, 2, "o3", 3, 7, 2, 2, 6, None, "R"),
    (4, None, "b2", 1.0, 30, 9, "y1", 1, "world", "2019-12-31", 1, None, 2, 6, 2, 1, 5, 14, None),
    (5, 3, "b3", 0.5, None, 5, "y3", 2, "xxabxx", "2020-01-05", None, "o2", 1, 5, 3, None, 4, 15, "Q"),
    (6, 1, "b1", -3.5, 20, None, "y2", None, "a,b", "2022-02-02", 3, "o4", None, 4, 3, 9, None, 16, "s"),
    (8, 2, "b1", 2.25, 30, 9, "y3", 3, "hello", "2021-06-30", 3, "o1", 6, 3, 1, 5, 9, 17, "q"),
    # a duplicate row, for DISTINCT and set operators
    (6, 1, "b1", -3.5, 20, None, "y2", None, "a,b", "2022-02-02", 3, "o4", None, 4, 3, 9, None, 16, "s"),
]
U_COLUMNS = [("id", "INTEGER"), ("a", "INTEGER"), ("b", "VARCHAR(20)"), ("c", "DOUBLE PRECISION"),
             ("d", "INTEGER"), ("x", "INTEGER"), ("y", "VARCHAR(20)")]
U_ROWS = [
    (1, 2, "b2", 1.5, 10, 5, "y1"),
    (2, 1, "b3", None, 30, 7, "y9"),
    (3, None, "b1", 2.25, 10, None, "y2"),
    (4, 3, "b2", 0.5, None, 9, None),
]
# Targets of INSERT ... SELECT; text accepts whatever is put in it.
T2_COLUMNS = [("p", "VARCHAR(40)"), ("q", "VARCHAR(40)"), ("r", "VARCHAR(40)")]
TABLES = {"t": (T_COLUMNS, T_ROWS), "u": (U_COLUMNS, U_ROWS), "t2": (T2_COLUMNS, [])}

# Statements touching these leave the harness's sandbox (files, settings,
# transactions, extensions, server programs, the clock); they are not run.
FORBIDDEN_WORDS = (
    "copy", "attach", "detach", "install", "load", "export", "import", "pragma", "commit",
    "rollback", "begin", "savepoint", "release", "checkpoint", "vacuum", "set", "reset", "call",
    "program", "pg_", "lo_", "dblink", "read_", "glob", "sniff", "http", "s3", "system",
    "do", "function", "procedure", "extension", "role", "user", "database", "tablespace",
    "listen", "notify", "lock", "sleep", "generate_series", "range", "repeat", "recursive",
    "prepare", "execute", "deallocate", "declare", "cursor", "truncate", "drop", "alter",
    "grant", "revoke", "secret", "version", "now", "uuid", "current_", "localtime", "txid",
    "clock", "statement_timestamp", "benchmark", "outfile", "dumpfile", "load_file", "kill",
    "shutdown", "flush", "handler", "rename", "purge", "binlog", "master", "slave", "replica",
)
# Functions that read or change session state: allowed (their evaluation
# order is a family to test), run against fresh state each time.
ALLOWED_PREFIXED = ("pg_try_advisory_xact_lock", "pg_advisory_xact_lock", "pg_try_advisory_lock",
                    "pg_advisory_unlock_all", "pg_advisory_unlock", "pg_advisory_lock", "pg_typeof",
                    "current_setting")
STATEFUL = re.compile(
    r"nextval|currval|setval|lastval|next\s+value|previous\s+value|setseed|random|\brand\b"
    r"|set_config|current_setting|last_insert_id|_lock\b|advisory|@|\bbump\b|\bpeek\b", re.IGNORECASE)
SEQUENCE_WORDS = re.compile(r"nextval|currval|setval|lastval|next\s+value|previous\s+value",
                            re.IGNORECASE)
SEQUENCES = ("sq", "sq2")  # the sequences a statement may name
WRITE_WORDS = ("insert", "update", "delete", "create", "into", "merge", "replace", "upsert")


def _words(sql: str) -> set[str]:
    out, cur = set(), []
    for ch in sql.lower():
        if ch.isalnum() or ch == "_":
            cur.append(ch)
        elif cur:
            out.add("".join(cur))
            cur = []
    if cur:
        out.add("".join(cur))
    return out


def runnable(sql: str) -> bool:
    low = sql.lower()
    for allowed in ALLOWED_PREFIXED:
        low = low.replace(allowed, "f")
    words = _words(low)
    for w in FORBIDDEN_WORDS:
        if w.endswith("_"):
            if w in low:
                return False
        elif w in words:
            return False
    return True


def writes(sql: str) -> bool:
    return bool(_words(sql) & set(WRITE_WORDS))


def norm(v):
    """One comparable form per value, the same for an engine's types."""
    if v is None:
        return ("null",)
    if isinstance(v, bool):
        return ("num", float(v))
    if isinstance(v, (int, decimal.Decimal)):
        return ("num", float(v))
    if isinstance(v, float):
        if math.isnan(v):
            return ("nan",)
        return ("num", float(f"{v:.12g}"))
    if isinstance(v, (datetime.date, datetime.datetime, datetime.time, datetime.timedelta)):
        return ("time", str(v))
    if isinstance(v, (bytes, bytearray, memoryview)):
        return ("bytes", bytes(v).hex())
    if isinstance(v, (list, tuple)):
        return ("seq", tuple(norm(x) for x in v))
    if isinstance(v, dict):
        return ("map", tuple(sorted((str(k), norm(x)) for k, x in v.items())))
    return ("str", str(v))


@dataclass
class Outcome:
    ok: bool
    columns: tuple[str, ...] = ()
    rows: list[tuple] = field(default_factory=list)
    error: str = ""
    tables: tuple = ()  # contents of every table after a writing statement


def _outcome(columns, raw_rows, tables=()) -> Outcome:
    rows = [tuple(norm(v) for v in r) for r in raw_rows]
    return Outcome(True, tuple(columns), rows, "", tables)


def _short(e: BaseException) -> str:
    return f"{type(e).__name__}: {str(e).strip().splitlines()[0] if str(e).strip() else ''}"[:200]


class Engine:
    """Two databases (filled in order, filled in reverse) of one engine;
    every statement runs in a transaction that is rolled back."""

    name = "?"
    LIST_TABLES = ""  # the query naming every table, for writing statements
    dbs: list
    tables: dict = TABLES  # name: (columns, rows); each engine fills its two databases with them

    def _execute(self, con, sql: str, binding: Binding | None) -> tuple[list[str], list]:
        """Runs one statement: its column names and rows (none for DML)."""
        raise NotImplementedError

    def _start(self, con, sql: str) -> None:
        pass

    def _finish(self, con, sql: str) -> None:
        con.rollback()

    def runs(self, sql: str) -> bool:
        """Whether this engine may run the statement at all."""
        return True

    def literal(self, v: object) -> str:
        """A bound value as the engine's client-side drivers write it."""
        return standard_literal(v)

    def quote_name(self, name: str) -> str:
        return '"' + name.replace('"', '""') + '"'

    def run(self, sql: str, which: int, binding: Binding | None = None) -> Outcome:
        con = self.dbs[which]
        try:
            text = sql
            if binding is not None and binding.client_side:
                text = interpolate(sql, binding, self.literal)
                binding = None
            self._start(con, text)
            try:
                cols, rows = self._execute(con, text, binding)
                return _outcome(cols, rows, self._dump(con) if writes(text) else ())
            finally:
                self._finish(con, text)
        except Exception as e:  # the engine's own refusal of the statement
            return Outcome(False, error=_short(e))

    def _dump(self, con) -> tuple:
        out = []
        for (name,) in self._execute(con, self.LIST_TABLES, None)[1]:
            cols, rows = self._execute(con, f"SELECT * FROM {self.quote_name(name)}", None)
            out.append((name, tuple(cols), sorted(tuple(map(norm, r)) for r in rows)))
        return tuple(out)

    def close(self) -> None:
        for con in self.dbs:
            con.close()


def _ddl_columns(cols, quote=lambda n: n):
    return ", ".join(f"{quote(n)} {ty}" for n, ty in cols)


class SQLiteEngine(Engine):
    name = "sqlite"
    LIST_TABLES = "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"
    STEP_LIMIT = 2_000_000  # virtual machine steps per statement

    def __init__(self, tables: dict = TABLES) -> None:
        self._steps = 0
        self._calls = 0
        self.tables = tables
        self.dbs = [self._open(False), self._open(True)]

    def _open(self, reverse: bool) -> sqlite3.Connection:
        con = sqlite3.connect(":memory:", autocommit=True)
        for name, (cols, rows) in self.tables.items():
            con.execute(f"CREATE TABLE {name} ({_ddl_columns(cols)})")
            marks = ", ".join("?" * len(cols))
            con.executemany(f"INSERT INTO {name} VALUES ({marks})", rows[::-1] if reverse else rows)
        con.autocommit = False
        # A user-defined function with a side effect, as applications
        # register them: bump() counts its calls, peek() reads the count.
        con.create_function("bump", 0, self._bump, deterministic=False)
        con.create_function("peek", 0, lambda: self._calls, deterministic=False)

        def guard() -> int:
            self._steps += 1
            return 1 if self._steps > self.STEP_LIMIT // 1000 else 0
        con.set_progress_handler(guard, 1000)
        return con

    def _start(self, con, sql) -> None:
        self._steps = 0
        self._calls = 0

    def _bump(self) -> int:
        self._calls += 1
        return self._calls

    def _execute(self, con, sql, binding):
        if binding is None:
            cur = con.execute(sql)
        elif binding.names is not None:
            # By name; a numbered one ($1, :1, ?1) is named by its number.
            cur = con.execute(sql, {**{str(i + 1): v for i, v in enumerate(binding.values)},
                                    **binding.names})
        else:
            # By index: SQLite numbers :n, @n and $n by first appearance.
            with warnings.catch_warnings():
                warnings.simplefilter("ignore", DeprecationWarning)
                cur = con.execute(sql, binding.values)
        return [d[0] for d in cur.description or ()], (cur.fetchall() if cur.description else [])


class DuckDBEngine(Engine):
    name = "duckdb"
    LIST_TABLES = ("SELECT table_name FROM information_schema.tables "
                   "WHERE table_type = 'BASE TABLE' ORDER BY table_name")
    TIMEOUT = 5.0  # seconds per statement

    def __init__(self, tables: dict = TABLES) -> None:
        import duckdb  # noqa: PLC0415  (only this engine needs it)
        self._duckdb = duckdb
        self._timer: threading.Timer | None = None
        self.tables = tables
        self.dbs = [self._open(False), self._open(True)]

    def _open(self, reverse: bool):
        # Never fetch or load an extension, never touch files or the network;
        # one thread keeps the order of equal rows reproducible.
        con = self._duckdb.connect(":memory:", config={
            "autoinstall_known_extensions": False, "autoload_known_extensions": False,
            "threads": 1,
        })
        for name, (cols, rows) in self.tables.items():
            con.execute(f"CREATE TABLE {name} ({_ddl_columns(cols)})")
            if rows:
                marks = ", ".join("?" * len(cols))
                con.executemany(f"INSERT INTO {name} VALUES ({marks})", rows[::-1] if reverse else rows)
        con.execute("SET enable_external_access = false")
        con.execute("SET lock_configuration = true")
        return con

    def _start(self, con, sql) -> None:
        con.begin()
        if SEQUENCE_WORDS.search(sql):  # created afresh, gone at the rollback
            for q in SEQUENCES:
                con.execute(f"CREATE SEQUENCE {q}")
        if STATEFUL.search(sql):
            con.execute("SELECT setseed(0)")  # both texts draw from one start
        self._timer = threading.Timer(self.TIMEOUT, con.interrupt)
        self._timer.start()

    def _finish(self, con, sql) -> None:
        self._timer.cancel()
        try:
            con.rollback()
        except Exception:  # noqa: BLE001  (no transaction left to end)
            pass

    def _execute(self, con, sql, binding):
        if binding is None:
            con.execute(sql)
        else:
            con.execute(sql, dict(binding.names) if binding.names is not None else list(binding.values))
        desc = con.description
        return [d[0] for d in desc or ()], (con.fetchall() if desc else [])


class PostgresEngine(Engine):
    name = "postgres"
    LIST_TABLES = ("SELECT table_name FROM information_schema.tables "
                   "WHERE table_schema = 'public' AND table_type = 'BASE TABLE' ORDER BY table_name")

    def __init__(self, dsn: str, tables: dict = TABLES, prefix: str = "diff") -> None:
        import psycopg  # noqa: PLC0415  (only this engine needs it)
        self._psycopg = psycopg
        self.tables = tables
        with psycopg.connect(dsn, autocommit=True) as admin:
            for db in (f"{prefix}_fwd", f"{prefix}_rev"):
                admin.execute(f"DROP DATABASE IF EXISTS {db}")
                admin.execute(f"CREATE DATABASE {db}")
        self.dbs = [self._open(dsn, f"{prefix}_fwd", False), self._open(dsn, f"{prefix}_rev", True)]

    def _open(self, dsn: str, db: str, reverse: bool):
        dsn = dsn.replace("dbname=postgres", f"dbname={db}")
        con = self._psycopg.connect(dsn, autocommit=True,
                                    options="-c statement_timeout=5000 -c lock_timeout=1000")
        for name, (cols, rows) in self.tables.items():
            con.execute(f"CREATE TABLE {name} ({_ddl_columns(cols)})")
            if rows:
                marks = ", ".join(["%s"] * len(cols))
                with con.cursor() as cur:
                    cur.executemany(f"INSERT INTO {name} VALUES ({marks})", rows[::-1] if reverse else rows)
        con.autocommit = False
        return con

    def _start(self, con, sql) -> None:
        if SEQUENCE_WORDS.search(sql):  # created afresh, gone at the rollback
            for q in SEQUENCES:
                con.execute(f"CREATE SEQUENCE {q}")
        if STATEFUL.search(sql):
            con.execute("SELECT setseed(0)")  # both texts draw from one start

    def _finish(self, con, sql) -> None:
        con.rollback()
        if STATEFUL.search(sql):
            # Session state outlives the rollback: advisory locks, the
            # sequences' currval and lastval, settings.
            con.autocommit = True
            try:
                con.execute("DISCARD ALL")
            finally:
                con.autocommit = False

    def _execute(self, con, sql, binding):
        data = sql.encode("utf-8", "surrogatepass")
        kinds = {p.kind for p in find(sql)} if binding is not None else set()
        if kinds & {"format", "pyformat"}:
            # psycopg's own binding: the values go as typed parameters.
            args = binding.names if binding.names is not None and "pyformat" in kinds else binding.values
            with con.cursor() as cur:
                cur.execute(sql, args, prepare=False)
                return self._fetch(cur)
        if binding is not None:
            # $n as libpq sends them: text values of unknown type, so the
            # server infers each parameter's type from the statement.
            con.execute("SELECT 1")  # opens the transaction the rollback ends
            texts = [str(v).encode() for v in binding.values]
            res = con.pgconn.exec_params(data, texts)
            if res.status not in (self._psycopg.pq.ExecStatus.TUPLES_OK, self._psycopg.pq.ExecStatus.COMMAND_OK):
                raise RuntimeError(res.error_message.decode(errors="replace").strip())
            cols = [res.fname(j).decode() for j in range(res.nfields)]
            rows = [tuple(None if res.get_value(i, j) is None else res.get_value(i, j).decode()
                          for j in range(res.nfields)) for i in range(res.ntuples)]
            return cols, rows
        with con.cursor() as cur:
            # Text as it is: no placeholders, so "%" means nothing here.
            cur.execute(data, prepare=False)
            return self._fetch(cur)

    @staticmethod
    def _fetch(cur):
        return [d.name for d in cur.description or ()], (cur.fetchall() if cur.description else [])


# MariaDB commits before these (or they reach outside the databases); the
# rollback could not undo them.
MARIADB_FORBIDDEN = re.compile(
    r"\b(create|alter|drop|rename|truncate|analyze|optimize|repair|lock|unlock|start|xa|use|show"
    r"|help|handler|load|grant|revoke|install|uninstall|flush|kill|shutdown|cache|backup)\b", re.IGNORECASE)


class MariaDBEngine(Engine):
    """MariaDB under its default sql_mode, where "..." is a string and `...`
    a name; `ansi` runs it under sql_mode ANSI ("..." a name, || a
    concatenation), a setting real applications use too."""

    LIST_TABLES = ("SELECT table_name FROM information_schema.tables "
                   "WHERE table_schema = DATABASE() AND table_type = 'BASE TABLE' ORDER BY table_name")

    def __init__(self, server, ansi: bool = False, tables: dict = TABLES, prefix: str = "diff") -> None:
        import pymysql  # noqa: PLC0415  (only this engine needs it)
        self._pymysql = pymysql
        self.name = "mariadb-ansi" if ansi else "mariadb"
        self._mode = "ANSI" if ansi else None
        self.tables = tables
        suffix = "_ansi" if ansi else ""
        names = (f"{prefix}_fwd{suffix}", f"{prefix}_rev{suffix}")
        admin = server.connect(autocommit=True)
        with admin.cursor() as cur:
            for db in names:
                cur.execute(f"DROP DATABASE IF EXISTS {db}")
                cur.execute(f"CREATE DATABASE {db}")
        admin.close()
        self.dbs = [self._open(server, names[0], False), self._open(server, names[1], True)]

    def _open(self, server, db: str, reverse: bool):
        con = server.connect(database=db, autocommit=True, charset="utf8mb4")
        with con.cursor() as cur:
            for name, (cols, rows) in self.tables.items():
                cur.execute(f"CREATE TABLE {name} ({_ddl_columns(cols, self._backquote)}) ENGINE=InnoDB")
                if rows:
                    marks = ", ".join(["%s"] * len(cols))
                    cur.executemany(f"INSERT INTO {name} VALUES ({marks})", rows[::-1] if reverse else rows)
            for q in SEQUENCES:
                cur.execute(f"CREATE SEQUENCE {q}")
        self._session(con)
        con.autocommit(False)
        return con

    @staticmethod
    def _backquote(name: str) -> str:
        return "`" + name.strip('"').replace("`", "``") + "`"

    def quote_name(self, name: str) -> str:
        return self._backquote(name)

    def _session(self, con) -> None:
        if self._mode:
            with con.cursor() as cur:
                cur.execute(f"SET SESSION sql_mode = '{self._mode}'")

    def runs(self, sql: str) -> bool:
        return not MARIADB_FORBIDDEN.search(sql)

    def literal(self, v: object) -> str:
        standard_literal(v)  # the same values only
        return self.dbs[0].escape(v)  # pymysql's own escaping

    def _start(self, con, sql) -> None:
        if STATEFUL.search(sql):
            with con.cursor() as cur:  # both texts draw from one start
                cur.execute("SET SESSION rand_seed1 = 1, rand_seed2 = 2")
        con.begin()

    def _finish(self, con, sql) -> None:
        con.rollback()
        if STATEFUL.search(sql):
            # Session state outlives the rollback: user variables, locks
            # (server-wide, so the other connections would see them),
            # LAST_INSERT_ID, the sequences' values.
            con._execute_command(0x1F, b"")  # COM_RESET_CONNECTION
            con._read_ok_packet()
            self._session(con)
            with con.cursor() as cur:
                for q in SEQUENCES:
                    cur.execute(f"ALTER SEQUENCE {q} RESTART WITH 1")

    def _execute(self, con, sql, binding):
        with con.cursor() as cur:
            if binding is None:
                cur.execute(sql)  # without arguments pymysql sends the text as it is
            elif {p.kind for p in find(sql)} & {"format", "pyformat"}:
                # pymysql's only way: it interpolates the values itself.
                cur.execute(sql, binding.names if binding.names is not None else binding.values)
            else:
                # ? bound by the server, through PREPARE ... EXECUTE USING.
                vals = values_in_order(sql, Binding(binding.values, None), frozenset({"qmark"}))
                cur.execute("PREPARE dravik_stmt FROM %s", (sql,))
                try:
                    cur.execute("EXECUTE dravik_stmt" + (" USING " + ", ".join(map(self.literal, vals))
                                                         if vals else ""))
                    return self._fetch(cur)
                finally:
                    cur.execute("DEALLOCATE PREPARE dravik_stmt")
            return self._fetch(cur)

    @staticmethod
    def _fetch(cur):
        desc = cur.description
        return [d[0] for d in desc or ()], (list(cur.fetchall()) if desc else [])
