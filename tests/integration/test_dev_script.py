"""The checkout's `./dev` entry point: help that changes nothing, and
`./dev demo` arguments read from the caller's folder.

Runs the real `dev` and `scripts/demo` in a copy of the checkout whose
build steps and other scripts only write down that they ran, so a test
never builds anything and still sees every step the scripts took."""

from __future__ import annotations

import pathlib
import shutil
import subprocess
import sys
from dataclasses import dataclass

import pytest

CHECKOUT = pathlib.Path(__file__).resolve().parents[2]

STAND_IN_LIB = """\
ROOT="${ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
VENV="$ROOT/.venv"
step() { echo "$1" >>"$ROOT/steps.log"; }
find_python313() { echo "$STAND_IN_PYTHON"; }
ensure_compiler() { step ensure_compiler; }
ensure_venv() { step ensure_venv; }
install_modules() { step install_modules; }
"""
# Writes down where it ran and with which arguments, as the real ones
# would act there.
STAND_IN_PROGRAM = """\
#!/usr/bin/env bash
echo "{name} in $PWD with $*" >>"{root}/steps.log"
"""


@dataclass
class Checkout:
    root: pathlib.Path

    def run(self, *args: str, cwd: pathlib.Path | None = None) -> subprocess.CompletedProcess[str]:
        return subprocess.run([str(self.root / "dev"), *args], capture_output=True, text=True,
                              cwd=cwd or self.root, timeout=120,
                              env={"PATH": "/usr/bin:/bin", "STAND_IN_PYTHON": sys.executable})

    def steps(self) -> list[str]:
        log = self.root / "steps.log"
        return log.read_text().splitlines() if log.exists() else []


@pytest.fixture
def checkout(tmp_path: pathlib.Path) -> Checkout:
    root = tmp_path / "checkout"
    (root / "scripts").mkdir(parents=True)
    (root / "bench").mkdir()
    shutil.copy(CHECKOUT / "dev", root / "dev")
    for name in ("demo", "test", "wheel", "bench"):
        shutil.copy(CHECKOUT / "scripts" / name, root / "scripts" / name)
    shutil.copy(CHECKOUT / "bench" / "run", root / "bench" / "run")
    # The build-free parts of the real ones: their help text and demo's
    # hand-over to dravik-plan. Everything else only writes down it ran.
    for script in ("scripts/test", "scripts/wheel", "bench/run"):
        path = root / script
        header = path.read_text().splitlines(keepends=True)
        end = next(i for i, line in enumerate(header) if not line.startswith("#"))
        path.write_text("".join(header[:end]) + STAND_IN_PROGRAM.split("\n", 1)[1].format(
            name=script, root=root))
    (root / "scripts" / "lib.sh").write_text(STAND_IN_LIB)
    shutil.copytree(CHECKOUT / "dravik_plan", root / "dravik_plan",
                    ignore=shutil.ignore_patterns("__pycache__"))
    plan = root / ".venv" / "bin" / "dravik-plan"
    plan.parent.mkdir(parents=True)
    plan.write_text(STAND_IN_PROGRAM.format(name="dravik-plan", root=root))
    plan.chmod(0o755)
    return Checkout(root)


def test_help_runs_nothing(checkout: Checkout) -> None:
    for args in (["help"], ["--help"], ["-h"]):
        done = checkout.run(*args)
        assert (done.returncode, done.stderr) == (0, ""), args
        for command in ("./dev demo", "./dev test", "./dev wheel", "./dev bench", "./dev help"):
            assert command in done.stdout
    assert checkout.steps() == []


@pytest.mark.parametrize("command, wanted", [
    ("test", "--allow-skips"),
    ("wheel", "manylinux"),
    ("bench", "bench/REPORT.md"),
    # The planner's own options, from the source tree, without building it.
    ("demo", "usage: dravik-plan"),
])
def test_command_help_runs_nothing(checkout: Checkout, command: str, wanted: str) -> None:
    for flag in ("--help", "-h"):
        done = checkout.run(command, flag)
        assert (done.returncode, done.stderr) == (0, ""), done.stdout
        assert wanted in done.stdout
    assert checkout.steps() == []
    assert not (checkout.root / "dravik_plan" / "__pycache__").exists()


def test_unknown_command_is_a_usage_error(checkout: Checkout) -> None:
    for args in ([], ["nosuch"]):
        done = checkout.run(*args)
        assert done.returncode == 2 and done.stdout == ""
        assert "./dev help" in done.stderr
    assert checkout.steps() == []


def test_demo_reads_relative_paths_from_the_callers_folder(checkout: Checkout,
                                                           tmp_path: pathlib.Path) -> None:
    caller = tmp_path / "work"
    caller.mkdir()
    done = checkout.run("demo", "--catalog", "rel.csv", "SELECT 1 FROM t", cwd=caller)
    assert done.returncode == 0, done.stderr
    assert checkout.steps() == ["ensure_compiler", "ensure_venv", "install_modules",
                                f"dravik-plan in {caller} with --catalog rel.csv SELECT 1 FROM t"]


def test_other_commands_run_their_script_with_the_arguments(checkout: Checkout) -> None:
    for command, script in (("test", "scripts/test"), ("wheel", "scripts/wheel"), ("bench", "bench/run")):
        done = checkout.run(command, "--full")
        assert done.returncode == 0, done.stderr
        assert checkout.steps()[-1] == f"{script} in {checkout.root} with --full"
