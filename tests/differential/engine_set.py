"""The engines of a run outside pytest (the fuzzer's and the coverage
script's command lines): SQLite and DuckDB always, the throwaway servers on
request; every one is closed, and every server stopped, with the stack."""

from __future__ import annotations

import contextlib
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "support"))

from sql_engines import TABLES, DuckDBEngine, Engine, MariaDBEngine, PostgresEngine, SQLiteEngine  # noqa: E402


class EngineMissing(Exception):
    """A server that was asked for and could not be started."""


def open_engines(stack: contextlib.ExitStack, *, postgres: bool, mariadb: bool,
                 tables: dict = TABLES, required: bool = True) -> list[Engine]:
    """required=False leaves a server out that cannot be started."""
    from mariadb_server import throwaway_mariadb  # noqa: PLC0415
    from pg_server import throwaway_cluster  # noqa: PLC0415

    engines: list[Engine] = [SQLiteEngine(tables), DuckDBEngine(tables)]
    stack.callback(lambda: [e.close() for e in engines])
    if postgres:
        try:
            cluster = stack.enter_context(throwaway_cluster())
            engines.append(PostgresEngine(cluster.dsn, tables))
        except Exception as e:  # noqa: BLE001  (missing or failing server: say which)
            if required:
                raise EngineMissing(f"PostgreSQL is required here: {e} (apt-get install postgresql)") from None
    if mariadb:
        try:
            server = stack.enter_context(throwaway_mariadb())
            engines += [MariaDBEngine(server, tables=tables), MariaDBEngine(server, ansi=True, tables=tables)]
        except Exception as e:  # noqa: BLE001
            if required:
                raise EngineMissing(f"MariaDB is required here: {e} (apt-get install mariadb-server)") from None
    return engines
