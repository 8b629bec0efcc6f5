"""What the throwaway servers share: the error for missing server programs,
and the unprivileged account they run as when the tests run as root."""

from __future__ import annotations

import os
import pathlib
import pwd


class ServerUnavailable(Exception):
    """The server programs are missing (as opposed to a server that failed)."""


def unprivileged_owner(folder: pathlib.Path, preferred: str) -> list[str]:
    """Under root, hands folder to `preferred` (else nobody) and returns the
    command prefix that runs a program as that account; otherwise []."""
    if os.geteuid() != 0:
        return []
    try:
        pw = pwd.getpwnam(preferred)
    except KeyError:
        pw = pwd.getpwnam("nobody")
    os.chown(folder, pw.pw_uid, pw.pw_gid)
    return ["runuser", "-u", pw.pw_name, "--"]
