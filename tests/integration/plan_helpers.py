"""Runs the installed `dravik-plan` command as a user would and reads what
it printed."""

from __future__ import annotations

import os
import pathlib
import re
import subprocess
import sys
import tempfile
from dataclasses import dataclass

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
