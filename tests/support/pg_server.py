"""A throwaway PostgreSQL server for tests: its own cluster in a temporary
folder, listening only on a Unix socket there, stopped and removed on exit."""

from __future__ import annotations

import contextlib
import glob
import os
import pathlib
import shutil
import subprocess
import tempfile
from collections.abc import Iterator
from dataclasses import dataclass

from server_accounts import ServerUnavailable, unprivileged_owner


def _pg_bindir() -> pathlib.Path | None:
    if os.environ.get("PG_BINDIR"):
        return pathlib.Path(os.environ["PG_BINDIR"])
    # Debian keeps the server programs out of PATH, one folder per major.
    found = sorted(glob.glob("/usr/lib/postgresql/*/bin/initdb"),
                   key=lambda p: int(p.split("/")[4]) if p.split("/")[4].isdigit() else 0)
    if found:
        return pathlib.Path(found[-1]).parent
    initdb = shutil.which("initdb")
    return pathlib.Path(initdb).resolve().parent if initdb else None


@dataclass
class Cluster:
    dsn: str
    bindir: pathlib.Path

    def psql(self, sql: str) -> str:
        return subprocess.run(
            [str(self.bindir / "psql"), "-X", "-q", "-v", "ON_ERROR_STOP=1", "-At", "-d", self.dsn],
            input=sql, capture_output=True, text=True, check=True, timeout=120,
        ).stdout



@contextlib.contextmanager
def throwaway_cluster() -> Iterator[Cluster]:
    """Raises ServerUnavailable where the server programs are not installed
    and RuntimeError where the server does not start."""
    bindir = _pg_bindir()
    if bindir is None or not (bindir / "pg_ctl").exists():
        raise ServerUnavailable("PostgreSQL server programs not found")

    base = pathlib.Path(tempfile.mkdtemp(prefix="pgit-"))
    # The server refuses to run as root: run it as an unprivileged account.
    prefix = unprivileged_owner(base, "postgres")
    data, log, port = base / "data", base / "server.log", "54329"

    def server(*cmd: str) -> None:
        subprocess.run([*prefix, *cmd], check=True, capture_output=True, timeout=120)

    try:
        server(str(bindir / "initdb"), "-D", str(data), "-U", "postgres",
               "--auth=trust", "--no-sync", "-E", "UTF8", "--locale=C")
        # No TCP listener, and no autovacuum: it would analyse the table
        # that a planner test needs to stay never-analysed.
        opts = f"-k {base} -p {port} -c listen_addresses='' -c autovacuum=off -c fsync=off"
        server(str(bindir / "pg_ctl"), "-D", str(data), "-l", str(log), "-w", "-t", "60",
               "-o", opts, "start")
    except subprocess.CalledProcessError as e:
        detail = (e.stderr or b"").decode(errors="replace")
        if log.exists():
            detail += log.read_text(errors="replace")
        shutil.rmtree(base, ignore_errors=True)
        raise RuntimeError(f"cannot start PostgreSQL: {detail}") from None
    try:
        yield Cluster(dsn=f"host={base} port={port} user=postgres dbname=postgres", bindir=bindir)
    finally:
        subprocess.run([*prefix, str(bindir / "pg_ctl"), "-D", str(data), "-m", "immediate", "stop"],
                       capture_output=True, timeout=120)
        shutil.rmtree(base, ignore_errors=True)
