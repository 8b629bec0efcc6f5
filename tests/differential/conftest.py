"""Engines of the differential check: SQLite and DuckDB in process, and the
throwaway PostgreSQL and MariaDB servers of the shared test support, each
left out where its server programs are missing (unless
DRAVIK_REQUIRE_POSTGRES=1 / DRAVIK_REQUIRE_MARIADB=1)."""

import pathlib
import sys

import pytest

HERE = pathlib.Path(__file__).resolve().parent
sys.path[:0] = [str(HERE), str(HERE.parent / "support")]

from server_fixtures import mariadb_server, pg_cluster  # noqa: E402, F401  (session fixtures)
from sql_engines import DuckDBEngine, MariaDBEngine, PostgresEngine, SQLiteEngine  # noqa: E402


def _server(request, fixture):
    try:
        return request.getfixturevalue(fixture)
    except pytest.skip.Exception:
        return None


@pytest.fixture(scope="module")
def engines(request):
    engs = [SQLiteEngine(), DuckDBEngine()]
    if (cluster := _server(request, "pg_cluster")) is not None:
        engs.append(PostgresEngine(cluster.dsn))
    if (server := _server(request, "mariadb_server")) is not None:
        engs += [MariaDBEngine(server), MariaDBEngine(server, ansi=True)]
    yield engs
    for e in engs:
        e.close()
