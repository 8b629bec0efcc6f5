"""Engines of the differential check; the PostgreSQL one uses the
integration tests' throwaway server and is left out where it is missing
(unless DRAVIK_REQUIRE_POSTGRES=1)."""

import pathlib
import sys

import pytest

HERE = pathlib.Path(__file__).resolve().parent
sys.path[:0] = [str(HERE), str(HERE.parent / "integration")]

from plan_helpers import pg_cluster  # noqa: E402, F401  (a session fixture)
from sql_engines import DuckDBEngine, PostgresEngine, SQLiteEngine  # noqa: E402


@pytest.fixture(scope="module")
def engines(request):
    engs = [SQLiteEngine(), DuckDBEngine()]
    try:
        cluster = request.getfixturevalue("pg_cluster")
    except pytest.skip.Exception:
        cluster = None
    if cluster is not None:
        engs.append(PostgresEngine(cluster.dsn))
    yield engs
    for e in engs:
        e.close()
