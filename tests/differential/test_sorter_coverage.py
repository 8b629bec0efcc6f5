"""bench/sorter_coverage.py on a corpus of three statements: what it counts,
and how it fails without a corpus."""

import pathlib
import re
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]
SCRIPT = ROOT / "bench" / "sorter_coverage.py"


def coverage(*args: str) -> subprocess.CompletedProcess:
    return subprocess.run([sys.executable, str(SCRIPT), *args, "--no-servers"], capture_output=True, text=True,
                          timeout=600)


def test_counts_rewrites_and_reasons_and_runs_the_rewrites(tmp_path):
    corpus = tmp_path / "tiny.sql0"
    # x(a, b) is one of the tables the corpus's sources define.
    corpus.write_bytes(b"SELECT b, a FROM x\0SELECT b, a FROM x UNION SELECT 1, 2\0SELECT \xff FROM x\0")
    done = coverage(str(corpus))
    assert done.returncode == 0, done.stderr
    out = done.stdout
    assert "rewritten: 1 of 3" in out
    reasons = re.findall(r"^  (\S.*?)\s+(\d+)$", out, re.MULTILINE)
    # The reasons come from the sorter's own code.
    assert {("rewritten", "1"), ("set operator", "1"), ("not UTF-8", "1")} <= set(reasons), out
    assert re.search(r"sqlite +original runs +1, result fixed and compared +1", out), out
    assert "rewrites that changed a result: 0" in out


def test_a_missing_corpus_is_an_error(tmp_path):
    done = coverage(str(tmp_path / "nothing-here"))
    assert done.returncode == 2
    assert "no corpus" in done.stderr
