"""Runs the installed `dravik-plan` command as a user would and reads what
it printed, and starts a throwaway PostgreSQL server."""

from __future__ import annotations

import contextlib
import glob
import os
import pathlib
import pwd
import re
import shutil
import subprocess
import sys
import tempfile
from collections.abc import Iterator
from dataclasses import dataclass

import pytest

# The console script pip installed beside this interpreter: the command a
# user runs, not the source tree.
DRAVIK_PLAN = pathlib.Path(sys.executable).parent / "dravik-plan"


@dataclass
class Plan:
    returncode: int
    stdout: str
    stderr: str
    sizes: dict[str, int | None]  # in printed (join) order; None = unknown
    order: list[str]
    statement: str
    snapshot: dict[str, int]


def _parse(out: str) -> tuple[dict[str, int | None], list[str], str, dict[str, int]]:
    sizes: dict[str, int | None] = {}
    snapshot: dict[str, int] = {}
    order: list[str] = []
    statement: list[str] = []
    section = ""
    for line in out.splitlines():
        if section == "statement":
            statement.append(line)
        elif line.startswith("noisy sizes"):
            section = "sizes"
        elif line.startswith("all loaded tables"):
            section = "snapshot"
        elif line.startswith("join order: "):
            order = line.removeprefix("join order: ").split(" -> ")
            section = ""
        elif line.startswith("statement after sort_query"):
            section = "statement"
        elif line.startswith("  ") and section in ("sizes", "snapshot"):
            m = re.fullmatch(r"  (\S+)\s+([\d,]+|unknown)(\s+\(.*\))?", line)
            assert m, f"unexpected line {line!r}"
            value = None if m[2] == "unknown" else int(m[2].replace(",", ""))
            if section == "sizes":
                sizes[m[1]] = value
            else:
                assert value is not None
                snapshot[m[1]] = value
    return sizes, order, "\n".join(statement), snapshot


def run_plan(*args: str, stdin: str | None = None, cwd: pathlib.Path | None = None,
             env: dict[str, str] | None = None) -> Plan:
    """Runs `dravik-plan` in a folder of its own (default: an empty one, so
    nothing of the source tree is at hand) and parses what it printed."""
    with tempfile.TemporaryDirectory(prefix="plan-cwd-") as empty:
        proc = subprocess.run(
            [str(DRAVIK_PLAN), *args],
            input=stdin,
            capture_output=True,
            text=True,
            timeout=120,
            cwd=cwd or empty,
            env={**os.environ, "PGCONNECT_TIMEOUT": "5", **(env or {})},
        )
    sizes, order, statement, snapshot = _parse(proc.stdout) if proc.returncode == 0 else ({}, [], "", {})
    return Plan(proc.returncode, proc.stdout, proc.stderr, sizes, order, statement, snapshot)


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


class ClusterUnavailable(Exception):
    """The server programs are missing (as opposed to a server that failed)."""


@contextlib.contextmanager
def throwaway_cluster() -> Iterator[Cluster]:
    """A PostgreSQL server of its own on a Unix socket in a temporary folder,
    stopped and removed on exit. Raises ClusterUnavailable where the server
    programs are not installed and RuntimeError where it does not start."""
    bindir = _pg_bindir()
    if bindir is None or not (bindir / "pg_ctl").exists():
        raise ClusterUnavailable("PostgreSQL server programs not found")

    # The server refuses to run as root: run it as an unprivileged account.
    prefix: list[str] = []
    base = pathlib.Path(tempfile.mkdtemp(prefix="pgit-"))
    if os.geteuid() == 0:
        user = "postgres"
        try:
            pw = pwd.getpwnam(user)
        except KeyError:
            user, pw = "nobody", pwd.getpwnam("nobody")
        os.chown(base, pw.pw_uid, pw.pw_gid)
        prefix = ["runuser", "-u", user, "--"]
    data, log, port = base / "data", base / "server.log", "54329"

    def server(*cmd: str) -> None:
        subprocess.run([*prefix, *cmd], check=True, capture_output=True, timeout=120)

    try:
        server(str(bindir / "initdb"), "-D", str(data), "-U", "postgres",
               "--auth=trust", "--no-sync", "-E", "UTF8", "--locale=C")
        # No TCP listener, and no autovacuum: it would analyse the table
        # that the test needs to stay never-analysed.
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


@pytest.fixture(scope="session")
def pg_cluster() -> Iterator[Cluster]:
    """A throwaway PostgreSQL server (throwaway_cluster) for the session.

    Skipped where the server is not installed, unless
    DRAVIK_REQUIRE_POSTGRES=1 (as in CI), where that is a failure.
    """
    try:
        with throwaway_cluster() as cluster:
            yield cluster
    except ClusterUnavailable as e:
        if os.environ.get("DRAVIK_REQUIRE_POSTGRES") == "1":
            pytest.fail(f"{e} (apt-get install postgresql)")
        pytest.skip(str(e))
    except RuntimeError as e:
        pytest.fail(str(e))
