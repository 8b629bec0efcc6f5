"""The engines of a run outside pytest (the fuzzer's and the coverage
script's command lines): SQLite and DuckDB always, the throwaway servers on
request; every one is closed, and every server stopped, with the stack."""

from __future__ import annotations

import contextlib
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "support"))

from sql_engines import DuckDBEngine, Engine, MariaDBEngine, PostgresEngine, SQLiteEngine  # noqa: E402


class EngineMissing(Exception):
    """A server that was asked for and could not be started."""


def open_engines(stack: contextlib.ExitStack, *, postgres: bool, mariadb: bool) -> list[Engine]:
    from mariadb_server import throwaway_mariadb  # noqa: PLC0415
    from pg_server import throwaway_cluster  # noqa: PLC0415

    engines: list[Engine] = [SQLiteEngine(), DuckDBEngine()]
    stack.callback(lambda: [e.close() for e in engines])
    if postgres:
        try:
            cluster = stack.enter_context(throwaway_cluster())
        except Exception as e:  # noqa: BLE001  (missing or failing server: say which)
            raise EngineMissing(f"PostgreSQL is required here: {e} (apt-get install postgresql)") from None
        engines.append(PostgresEngine(cluster.dsn))
    if mariadb:
        try:
            server = stack.enter_context(throwaway_mariadb())
        except Exception as e:  # noqa: BLE001
            raise EngineMissing(f"MariaDB is required here: {e} (apt-get install mariadb-server)") from None
        engines += [MariaDBEngine(server), MariaDBEngine(server, ansi=True)]
    return engines
