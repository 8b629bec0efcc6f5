"""The tests' shared helpers (the sorter's case table, its reference
rewrite and long inputs) live in testkit/, beside the benchmarks' use of
them."""

import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "testkit"))
