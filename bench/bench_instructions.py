"""Instructions per call of _dravik.sort_query, counted by callgrind.

Instruction counts do not move with the machine's load, so they are the
figures to compare from one build to the next; bench_sort_query.py gives
the wall-clock ratios beside them. Counted, for str arguments passed by
position (map(f, batch), so no Python loop is counted):
  short   the ~100-byte statements of bench_sort_query.SHORT   target: <= 3,200 per call
  sample  the statements of bench_sort_query.SAMPLE           target: <= 3,500 per call
  8 MiB   its 8 MiB statement (short list, long WHERE tail)    target: <= 4 per byte
each through sort_query (the whole call: CPython's call, pybind11's
dispatch and argument conversion, the rewrite, the result and its
release), through _bench_floor.identity (the same parameter type, gives
back its argument: the part of the call that is not sort_query's own
work), and the sorter's core alone run from C++ (_bench_counter), which
works out the rewrite and writes it where the statement changes.

Runs itself under `valgrind --tool=callgrind` (valgrind on PATH; Debian:
apt-get install valgrind), with instrumentation off until the statements
are built and a warm-up pass is done; each figure is callgrind's count
between two client requests, less that of the same requests around an
empty batch, divided by the calls, the lowest of three runs. Counts are
exact for the build measured and repeat from run to run to within a few
instructions (PYTHONHASHSEED is fixed; the allocator's state is not).

Usage:
  python bench/bench_instructions.py [--floor-dir DIR] [--module-dir DIR] [--json PATH]

--floor-dir is the CMake build's bench/ folder holding _bench_floor and
_bench_counter (found as bench_sort_query.py finds it); --module-dir puts
a folder holding _dravik first on sys.path (default: the installed module).
JSON written with --json:
{
  "schema": 1, "python": "...", "platform": "...", "dravik_module": "<path>",
  "instructions": {
    "short":  {"statements": n, "mean_bytes": b, "calls": c, "sort_query": i, "identity": i,
               "core": i, "target_max": 3200, "met": bool},
    "sample": {... the same keys, "target_max": 3500},
    "big":    {"bytes": 8388608, "calls": c, "sort_query": i, "identity": i, "core": i,
               "sort_query_per_byte": x, "core_per_byte": x, "target_max_per_byte": 4.0,
               "met": bool}
  }
}
(i: instructions per call.)
"""

import argparse
import collections
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

from harness import add_common_arguments, import_floor, verdict, write_json
from bench_sort_query import BIG, SAMPLE, SHORT, long_input

SETS = {  # name: (calls per statement in one count, target per call or per byte)
    "short": (50, 3200),
    "sample": (20, 3500),
    "big": (2, 4.0),
}
RUNS = 3
DUMP = re.compile(r"^desc: Trigger: Client Request: (\S+)$", re.M)
SUMMARY = re.compile(r"^summary: (\d+)$", re.M)


def statements(name):
    if name == "short":
        return SHORT
    if name == "sample":
        return SAMPLE
    big = long_input("short_list_long_tail", BIG)
    return [big + " " * (BIG - len(big))]  # exactly 8 MiB, as bench_sort_query.py times it


# --- inside valgrind -------------------------------------------------------------


def count_all(counter, functions):
    """Dumps one count per set, function and run, named SET.FUNCTION.RUN,
    and EMPTY.RUN for the same requests around a batch of no calls."""
    drain = collections.deque
    batches = {name: statements(name) * calls for name, (calls, _) in SETS.items()}
    for batch in batches.values():  # caches, lazily made types, the allocator's pools
        for f in functions.values():
            drain(map(f, batch), maxlen=0)
    counter.start()
    for run in range(RUNS):
        counter.zero()
        drain(map(functions["identity"], ()), maxlen=0)
        counter.dump(f"EMPTY.{run}")
        for name, batch in batches.items():
            for label, f in functions.items():
                counter.zero()
                drain(map(f, batch), maxlen=0)
                counter.dump(f"{name}.{label}.{run}")
            counter.count_core(f"{name}.core.{run}", [s.encode() for s in batch], 1)


def inner(args):
    _bench_floor = import_floor(args)
    import _bench_counter
    import _dravik

    if not _bench_counter.on_valgrind():
        sys.exit("error: --inner runs under callgrind only")
    count_all(_bench_counter, {"sort_query": _dravik.sort_query, "identity": _bench_floor.identity})
    return 0


# --- outside ---------------------------------------------------------------------


def read_dumps(folder):
    counts = {}
    for path in glob.glob(os.path.join(folder, "callgrind.out.*")):
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        label, summary = DUMP.search(text), SUMMARY.search(text)
        if label and summary:
            counts[label.group(1)] = int(summary.group(1))
    return counts


def run_callgrind(args):
    """Runs this file under callgrind; returns {label: instructions}."""
    valgrind = shutil.which("valgrind")
    if valgrind is None:
        sys.exit("error: valgrind not found (Debian: apt-get install valgrind)")
    with tempfile.TemporaryDirectory(prefix="bench-instructions-") as folder:
        command = [valgrind, "--tool=callgrind", "--instr-atstart=no", "--dump-line=no",
                   f"--callgrind-out-file={folder}/callgrind.out", sys.executable,
                   os.path.abspath(__file__), "--inner"]
        for option in ("floor_dir", "module_dir"):
            if getattr(args, option):
                command += [f"--{option.replace('_', '-')}", os.path.abspath(getattr(args, option))]
        env = dict(os.environ, PYTHONHASHSEED="0")
        done = subprocess.run(command, env=env, capture_output=True, text=True)
        if done.returncode != 0:
            sys.stderr.write(done.stdout + done.stderr)
            sys.exit(f"error: the counting run under callgrind exited with status {done.returncode}")
        return read_dumps(folder)


def per_call(counts, name, label, calls):
    """Lowest of the runs, less the empty pair for counts taken from Python."""
    empty = min(counts[f"EMPTY.{r}"] for r in range(RUNS)) if label != "core" else 0
    return min(counts[f"{name}.{label}.{r}"] - empty for r in range(RUNS)) / calls


def figures(counts):
    out = {}
    for name, (calls_each, target) in SETS.items():
        stmts = statements(name)
        calls = calls_each * len(stmts)
        row = {label: round(per_call(counts, name, label, calls), 1)
               for label in ("sort_query", "identity", "core")}
        if name == "big":
            size = len(stmts[0].encode())
            out[name] = {"bytes": size, "calls": calls, **row,
                         "sort_query_per_byte": round(row["sort_query"] / size, 3),
                         "core_per_byte": round(row["core"] / size, 3),
                         "target_max_per_byte": target}
            out[name]["met"] = out[name]["sort_query_per_byte"] <= target
        else:
            mean = sum(len(s.encode()) for s in stmts) / len(stmts)
            out[name] = {"statements": len(stmts), "mean_bytes": round(mean, 1), "calls": calls,
                         **row, "target_max": target}
            out[name]["met"] = row["sort_query"] <= target
    return out


def show(found):
    print("instructions per call (callgrind; str arguments by position; the whole call,"
          " the identity floor, the core alone)")
    print(f"{'':24} {'sort_query':>11} {'identity':>9} {'core':>11}  target")
    titles = {"short": "~100 B set, per call", "sample": "sample, per call"}
    for name, row in found.items():
        if name == "big":
            print(f"{'8 MiB statement, per call':24} {row['sort_query']:11,.0f} {row['identity']:9,.0f}"
                  f" {row['core']:11,.0f}")
            print(f"{'  per byte':24} {row['sort_query_per_byte']:11.3f} {'':9} {row['core_per_byte']:11.3f}"
                  f"  <= {row['target_max_per_byte']:g} per byte: {verdict(row['met'])}")
        else:
            print(f"{titles[name]:24} {row['sort_query']:11,.0f} {row['identity']:9,.0f} {row['core']:11,.0f}"
                  f"  <= {row['target_max']:,} per call: {verdict(row['met'])}"
                  f"  ({row['statements']} statements, mean {row['mean_bytes']:.0f} B)")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    add_common_arguments(parser, "_dravik")
    parser.add_argument("--inner", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.inner:
        return inner(args)

    import_floor(args)  # fails early, before valgrind starts, when the floor is not built
    try:
        import _bench_counter  # noqa: F401  (built beside _bench_floor)
    except ImportError:
        sys.exit("error: _bench_counter is not built beside _bench_floor (CMake builds it"
                 " where valgrind/callgrind.h is found: apt-get install valgrind)")
    import _dravik
    print(f"_dravik from {_dravik.__file__}")
    found = figures(run_callgrind(args))
    show(found)
    if args.json:
        write_json(args.json, {"dravik_module": _dravik.__file__, "instructions": found})
    return 0


if __name__ == "__main__":
    sys.exit(main())
