"""Speed of _varnith against a plain-Python estimator, in one run.

Measures, best of --repeat rounds that alternate native and reference:
  load        load() of 1,000,000 (name, count) pairs        target: >= 3x faster than Python
  join_order  join_order() of 10,000 names, 1,000,000 loaded target: >= 3x faster than Python
  noisy_size  1,000,000 noisy_size() calls vs the same number of
              dict.get(name.lower(), -1) calls               target: no slower than the dict
  noisy_count 1,000,000 noisy_count() calls vs
              _bench_floor.trivial_count (same parameters,
              same pybind11, does nothing)                   target: <= 1.5x the trivial call
and a series of load and join_order cost against the number of tables. The
plain-Python reference is bench/reference_estimator.py.

Usage:
  python bench/bench_varnith.py [--floor-dir DIR] [--module-dir DIR]
                                [--repeat R] [--sizes 1000,10000,...] [--json PATH]

--floor-dir is the CMake build's bench/ folder holding _bench_floor
(default: wherever sys.path finds it, else the newest build/*/bench/ that
has it). --module-dir puts a folder holding _varnith first on sys.path
(default: the installed module).

JSON written with --json (times in seconds, best of the repeats):
{
  "schema": 1,
  "python": "3.13.x ...", "platform": "...", "repeat": R,
  "varnith_module": "<path of the _varnith that was measured>",
  "headline": {
    "load":        {"pairs": 1000000, "native_s": t, "python_s": t,
                    "speedup": python_s / native_s, "target_min": 3.0, "met": bool},
    "join_order":  {"names": 10000, "tables": 1000000, "native_s": t, "python_s": t,
                    "speedup": python_s / native_s, "target_min": 3.0, "met": bool},
    "noisy_size":  {"calls": 1000000, "native_s": t, "dict_s": t,
                    "speedup": dict_s / native_s, "target_min": 1.0, "met": bool},
    "noisy_count": {"calls": 1000000, "native_s": t, "trivial_s": t,
                    "ratio": native_s / trivial_s, "target_max": 1.5, "met": bool}
  },
  "series": {
    "load":       [{"tables": n, "native_s": t, "python_s": t}, ...],
    "join_order": [{"tables": n, "names": 10000, "native_s": t, "python_s": t}, ...]
  }
}
"""

import argparse
import gc
import json
import math
import platform
import random
import sys
import time

from harness import add_common_arguments, import_floor, verdict
from reference_estimator import PyEstimator

LOAD_PAIRS = 1_000_000
JOIN_NAMES = 10_000
JOIN_TABLES = 1_000_000
CALLS = 1_000_000


def timed(run):
    """Wall time of one `run()`, with the collector off."""
    gc.collect()
    gc.disable()
    try:
        start = time.perf_counter()
        run()
        return time.perf_counter() - start
    finally:
        gc.enable()


def best_pair(repeat, native, reference):
    """Best times of `native()` and `reference()` over `repeat` rounds.

    The two alternate within each round, so that a change in machine load
    during the run hits both sides alike.
    """
    best_native = best_reference = math.inf
    for _ in range(repeat):
        best_native = min(best_native, timed(native))
        best_reference = min(best_reference, timed(reference))
    return best_native, best_reference


def make_catalog(n, rng):
    return [(f"Table_{i:07d}", rng.randrange(10_000_000)) for i in range(n)]


def query_names(catalog, count, rng):
    """`count` names of the catalog in mixed case, 1 in 10 absent."""
    names = []
    for i in range(count):
        if i % 10 == 9:
            names.append(f"missing_{i}")
        else:
            name = catalog[rng.randrange(len(catalog))][0]
            names.append(name.upper() if i % 2 else name)
    return names


def time_load(native_cls, catalog, repeat):
    native = native_cls(0.5)
    python = PyEstimator(0.5)
    return best_pair(repeat, lambda: native.load(catalog), lambda: python.load(catalog))


def time_join_order(native_cls, catalog, names, repeat):
    native = native_cls(0.5)
    native.load(catalog)
    python = PyEstimator(0.5)
    python.load(catalog)
    assert [native.noisy_size(n) >= 0 for n in names[:100]] == [
        python.noisy_size(n) >= 0 for n in names[:100]]
    return best_pair(repeat, lambda: native.join_order(names), lambda: python.join_order(names))


def time_noisy_size(native_cls, catalog, names, repeat):
    native = native_cls(0.5)
    native.load(catalog)
    sizes = {name.lower(): count for name, count in catalog}

    def run_native():
        f = native.noisy_size
        for n in names:
            f(n)

    def run_dict():
        get = sizes.get
        for n in names:
            get(n.lower(), -1)

    return best_pair(repeat, run_native, run_dict)


def time_noisy_count(noisy_count, trivial_count, calls, repeat):
    counts = list(range(calls))

    def run(f):
        for c in counts:
            f(c, 0.5, 1.0)

    return best_pair(repeat, lambda: run(noisy_count), lambda: run(trivial_count))




def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    add_common_arguments(parser, "_varnith")
    parser.add_argument("--sizes", default="1000,10000,100000,1000000",
                        help="table counts of the load/join_order series")
    args = parser.parse_args()

    _bench_floor = import_floor(args)
    import _varnith

    rng = random.Random(20240611)
    random.seed(20240611)
    native_cls = _varnith.TableSizeEstimator
    big = make_catalog(max(LOAD_PAIRS, JOIN_TABLES), rng)
    print(f"_varnith from {_varnith.__file__}; best of {args.repeat}")

    load_native, load_python = time_load(native_cls, big[:LOAD_PAIRS], args.repeat)
    join_names = query_names(big[:JOIN_TABLES], JOIN_NAMES, rng)
    join_native, join_python = time_join_order(native_cls, big[:JOIN_TABLES], join_names, args.repeat)
    lookup_names = query_names(big[:JOIN_TABLES], CALLS, rng)
    size_native, size_dict = time_noisy_size(native_cls, big[:JOIN_TABLES], lookup_names, args.repeat)
    count_native, count_trivial = time_noisy_count(_varnith.noisy_count, _bench_floor.trivial_count,
                                                   CALLS, args.repeat)

    headline = {
        "load": {"pairs": LOAD_PAIRS, "native_s": load_native, "python_s": load_python,
                 "speedup": load_python / load_native, "target_min": 3.0},
        "join_order": {"names": JOIN_NAMES, "tables": JOIN_TABLES, "native_s": join_native,
                       "python_s": join_python, "speedup": join_python / join_native,
                       "target_min": 3.0},
        "noisy_size": {"calls": CALLS, "native_s": size_native, "dict_s": size_dict,
                       "speedup": size_dict / size_native, "target_min": 1.0},
        "noisy_count": {"calls": CALLS, "native_s": count_native, "trivial_s": count_trivial,
                        "ratio": count_native / count_trivial, "target_max": 1.5},
    }
    for h in headline.values():
        h["met"] = h["speedup"] >= h["target_min"] if "speedup" in h else h["ratio"] <= h["target_max"]

    print(f"{'':12} {'native':>10} {'reference':>10}  ratio")
    for name, h in headline.items():
        ref = h.get("python_s", h.get("dict_s", h.get("trivial_s")))
        if "speedup" in h:
            claim = f"{h['speedup']:5.2f}x faster (target >= {h['target_min']:g}x)"
        else:
            claim = f"{h['ratio']:5.2f}x the trivial call (target <= {h['target_max']:g}x)"
        print(f"{name:12} {h['native_s']:9.4f}s {ref:9.4f}s  {claim}: {verdict(h['met'])}")

    series = {"load": [], "join_order": []}
    for n in (int(s) for s in args.sizes.split(",") if s):
        catalog = big[:n] if n <= len(big) else make_catalog(n, rng)
        ln, lp = time_load(native_cls, catalog, args.repeat)
        names = query_names(catalog, JOIN_NAMES, rng)
        jn, jp = time_join_order(native_cls, catalog, names, args.repeat)
        series["load"].append({"tables": n, "native_s": ln, "python_s": lp})
        series["join_order"].append({"tables": n, "names": JOIN_NAMES, "native_s": jn, "python_s": jp})
        print(f"series {n:>9} tables: load {ln:.5f}s vs {lp:.5f}s ({lp / ln:.2f}x), "
              f"join_order {jn:.5f}s vs {jp:.5f}s ({jp / jn:.2f}x)")

    if args.json:
        with open(args.json, "w", encoding="utf-8") as out:
            json.dump({"schema": 1, "python": sys.version, "platform": platform.platform(),
                       "repeat": args.repeat, "varnith_module": _varnith.__file__,
                       "headline": headline, "series": series}, out, indent=2)
            out.write("\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
