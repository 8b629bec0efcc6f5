"""Speed of _varnith against a plain-Python estimator, in one run.

Measures, best of --repeat rounds that alternate native and reference:
  load        load() of 1,000,000 (name, count) pairs        target: >= 3x faster than Python
  join_order  join_order() of 10,000 names, 1,000,000 loaded target: >= 3x faster than Python
  noisy_size  1,000,000 noisy_size() calls vs the same number of
              dict.get(name.lower(), -1) calls               target: no slower than the dict
  noisy_count 1,000,000 noisy_count() calls vs
              _bench_floor.trivial_count (same parameters,
              same pybind11, does nothing)                   target: <= 1.8x the trivial call
  crafted     load() and join_order() of 100,000 names that
              share one std::hash value (_bench_crafted) vs
              100,000 random names of the same length        target: <= 2x the random names
and a series of load and join_order cost against the number of tables. The
plain-Python reference is bench/reference_estimator.py.

Usage:
  python bench/bench_varnith.py [--floor-dir DIR] [--module-dir DIR]
                                [--repeat R] [--sizes 1000,10000,...] [--json PATH]

--floor-dir is the CMake build's bench/ folder holding _bench_floor
(default: wherever sys.path finds it, else build/bench/bench (bench/run
builds it) or build/cpp/bench (./dev test), else the newest release tree
under build/). --module-dir puts a folder holding _varnith first on sys.path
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
                    "ratio": native_s / trivial_s, "target_max": 1.8, "met": bool},
    "crafted_load":       {"names": 100000, "name_bytes": 80, "std_hash_values": 1,
                           "crafted_s": t, "random_s": t, "ratio": crafted_s / random_s,
                           "target_max": 2.0, "met": bool},
    "crafted_join_order": {... the same for join_order() of all the names ...}
  },
  "series": {
    "load":       [{"tables": n, "native_s": t, "python_s": t}, ...],
    "join_order": [{"tables": n, "names": 10000, "native_s": t, "python_s": t}, ...]
  }
}
"""

import argparse
import math
import random
import sys

from harness import add_common_arguments, import_floor, timed, verdict, write_json
from reference_estimator import PyEstimator

LOAD_PAIRS = 1_000_000
JOIN_NAMES = 10_000
JOIN_TABLES = 1_000_000
CALLS = 1_000_000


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




CRAFTED_SEGMENTS, CRAFTED_PAIRS = 5, 10  # 10**5 names of 80 bytes


def crafted_and_random_names():
    """Names crafted to share one std::hash value, and as many random names
    of the same length and alphabet (printable ASCII without A-Z, which
    folding would change), both made natively so that they reach Python
    alike. Returns both lists and the number of distinct std::hash values
    among the crafted ones (1 with libstdc++)."""
    import _bench_crafted  # built beside _bench_floor

    crafted = _bench_crafted.names(CRAFTED_SEGMENTS, CRAFTED_PAIRS)
    random_names = _bench_crafted.random_names(len(crafted), len(crafted[0]))
    assert len(set(crafted)) == len(crafted) and len(set(random_names)) == len(random_names)
    hashes = len({_bench_crafted.std_hash(n) for n in crafted})
    return crafted, random_names, hashes


def time_crafted(native_cls, crafted, random_names, repeat):
    """Best (crafted, random) times of load() and of join_order() of all the
    names. The loads alternate on one estimator, so that each one also
    frees the other's catalog; each join_order runs on an estimator loaded
    with its own names."""
    catalogs = [[(n, i) for i, n in enumerate(names)] for names in (crafted, random_names)]
    est = native_cls(0.5)
    load = best_pair(repeat, lambda: est.load(catalogs[0]), lambda: est.load(catalogs[1]))
    loaded = []
    for catalog in catalogs:
        loaded.append(native_cls(0.5))
        loaded[-1].load(catalog)
    join = best_pair(repeat, lambda: loaded[0].join_order(crafted),
                     lambda: loaded[1].join_order(random_names))
    return load, join


def crafted_rows(native_cls, repeat):
    crafted, random_names, hashes = crafted_and_random_names()
    (load_c, load_r), (join_c, join_r) = time_crafted(native_cls, crafted, random_names, repeat)
    rows = {}
    for key, (c, r) in (("crafted_load", (load_c, load_r)), ("crafted_join_order", (join_c, join_r))):
        rows[key] = {"names": len(crafted), "name_bytes": len(crafted[0]), "std_hash_values": hashes,
                     "crafted_s": c, "random_s": r, "ratio": c / r, "target_max": 2.0}
        rows[key]["met"] = rows[key]["ratio"] <= rows[key]["target_max"]
    return rows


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
                        "ratio": count_native / count_trivial, "target_max": 1.8},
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

    crafted = crafted_rows(native_cls, args.repeat)
    headline.update(crafted)
    c = crafted["crafted_load"]
    print(f"crafted: {c['names']:,} names of {c['name_bytes']} bytes with {c['std_hash_values']} "
          f"std::hash value(s), against as many random names")
    for name, h in crafted.items():
        print(f"{name:18} {h['crafted_s']:9.4f}s {h['random_s']:9.4f}s  {h['ratio']:5.2f}x the random "
              f"names (target <= {h['target_max']:g}x): {verdict(h['met'])}")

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
        write_json(args.json, {"repeat": args.repeat, "varnith_module": _varnith.__file__,
                               "headline": headline, "series": series})
    return 0


if __name__ == "__main__":
    sys.exit(main())
