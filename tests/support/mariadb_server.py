"""A throwaway MariaDB server for tests: its own data folder in a temporary
folder, no TCP at all (--skip-networking), a Unix socket there; killed and
removed on exit."""

from __future__ import annotations

import contextlib
import os
import pathlib
import pwd
import shutil
import subprocess
import tempfile
import time
from collections.abc import Iterator
from dataclasses import dataclass

from server_accounts import ServerUnavailable

START_TIMEOUT = 60.0  # seconds for the server to accept connections


@dataclass
class MariaDB:
    socket: str
    user: str = "root"

    def connect(self, **kw):
        import pymysql  # noqa: PLC0415  (only the callers that use MariaDB need it)
        return pymysql.connect(unix_socket=self.socket, user=self.user, password="", **kw)


def _program(name: str) -> str | None:
    """The server program: in MARIADB_BINDIR if set, else on PATH or where
    Debian puts it."""
    folders = [os.environ["MARIADB_BINDIR"]] if os.environ.get("MARIADB_BINDIR") else ["/usr/sbin", "/usr/bin"]
    if not os.environ.get("MARIADB_BINDIR") and shutil.which(name):
        return shutil.which(name)
    return next((f"{d}/{name}" for d in folders if os.access(f"{d}/{name}", os.X_OK)), None)


@contextlib.contextmanager
def throwaway_mariadb() -> Iterator[MariaDB]:
    """Raises ServerUnavailable where the server programs are not installed
    and RuntimeError where the server does not start."""
    server, install_db = _program("mariadbd"), _program("mariadb-install-db")
    if not server or not install_db:
        raise ServerUnavailable("MariaDB server programs not found")
    base = pathlib.Path(tempfile.mkdtemp(prefix="mdbit-"))
    data, files, sock, log = base / "data", base / "files", base / "sock", base / "server.log"
    files.mkdir()
    # The server refuses to run as root; it changes to --user by itself.
    as_user: list[str] = []
    if os.geteuid() == 0:
        try:
            account = pwd.getpwnam("mysql")
        except KeyError:
            account = pwd.getpwnam("nobody")
        for p in (base, files):
            os.chown(p, account.pw_uid, account.pw_gid)
        as_user = [f"--user={account.pw_name}"]
    try:
        subprocess.run([install_db, "--no-defaults", f"--datadir={data}", *as_user,
                        "--auth-root-authentication-method=normal", "--skip-test-db",
                        "--skip-name-resolve"], check=True, capture_output=True, timeout=120)
    except subprocess.CalledProcessError as e:
        shutil.rmtree(base, ignore_errors=True)
        raise RuntimeError(f"cannot set up MariaDB: {(e.stdout + e.stderr).decode(errors='replace')}") from None
    proc = subprocess.Popen(
        [server, "--no-defaults", f"--datadir={data}", *as_user, f"--socket={sock}",
         "--skip-networking", f"--pid-file={base / 'pid'}", f"--log-error={log}", f"--tmpdir={base}",
         f"--secure-file-priv={files}", "--local-infile=0", "--skip-log-bin",
         "--innodb-buffer-pool-size=32M", "--innodb-log-file-size=8M",
         "--innodb-flush-log-at-trx-commit=0", "--innodb-doublewrite=0",
         "--character-set-server=utf8mb4", "--collation-server=utf8mb4_bin",
         # A runaway statement ends, as the other engines' do.
         "--max-statement-time=5", "--lock-wait-timeout=2", "--innodb-lock-wait-timeout=2"],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    db = MariaDB(str(sock))
    try:
        deadline = time.monotonic() + START_TIMEOUT
        while True:
            try:
                db.connect().close()
                break
            except Exception:  # noqa: BLE001  (not up yet)
                if proc.poll() is not None or time.monotonic() > deadline:
                    detail = log.read_text(errors="replace")[-2000:] if log.exists() else ""
                    raise RuntimeError(f"cannot start MariaDB: {detail}") from None
                time.sleep(0.1)
        yield db
    finally:
        proc.terminate()
        try:
            proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait(timeout=30)
        shutil.rmtree(base, ignore_errors=True)
