"""Session fixtures for the throwaway servers. A server whose programs are
missing skips its tests, unless DRAVIK_REQUIRE_<NAME>=1 (as in CI), where
that is a failure; a server that fails to start always fails them."""

from __future__ import annotations

import contextlib
import os
from collections.abc import Callable, Iterator

import pytest
from mariadb_server import MariaDB, throwaway_mariadb
from pg_server import Cluster, throwaway_cluster
from server_accounts import ServerUnavailable


def _serve(start: Callable[[], contextlib.AbstractContextManager], require: str, package: str) -> Iterator:
    try:
        with start() as server:
            yield server
    except ServerUnavailable as e:
        if os.environ.get(require) == "1":
            pytest.fail(f"{e} (apt-get install {package})")
        pytest.skip(str(e))
    except RuntimeError as e:
        pytest.fail(str(e))


@pytest.fixture(scope="session")
def pg_cluster() -> Iterator[Cluster]:
    """A throwaway PostgreSQL server for the session."""
    yield from _serve(throwaway_cluster, "DRAVIK_REQUIRE_POSTGRES", "postgresql")


@pytest.fixture(scope="session")
def mariadb_server() -> Iterator[MariaDB]:
    """A throwaway MariaDB server for the session."""
    yield from _serve(throwaway_mariadb, "DRAVIK_REQUIRE_MARIADB", "mariadb-server")
