"""What the Python benchmarks share: finding the _bench_floor module and the
modules to measure, timing with the collector off, the JSON file's common
keys, the verdict word, and testkit/ (the inputs and references that the
tests use too) on sys.path. Not a benchmark itself (bench/run runs
bench/bench_*.py only)."""
import gc
import glob
import json
import os
import platform
import re
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "testkit"))


def find_floor_dir():
    """The release trees the scripts build first (build/bench by bench/run,
    which ./dev bench runs; build/cpp by ./dev test), else the newest other
    tree; sanitizer and valgrind trees are skipped, since their modules
    abort at import without a preloaded runtime and would not measure
    release code anyway."""
    def floor_in(d):
        return glob.glob(os.path.join(d, "_bench_floor*.so"))

    for name in ("bench", "cpp"):
        d = os.path.join(ROOT, "build", name, "bench")
        if floor_in(d):
            return d
    found = [f for f in glob.glob(os.path.join(ROOT, "build", "*", "bench", "_bench_floor*.so"))
             if not re.search(r"san|valgrind", os.path.basename(os.path.dirname(os.path.dirname(f))))]
    if not found:
        sys.exit("error: _bench_floor not found under build/*/bench/; build a CMake tree "
                 "(bench/run builds build/bench, ./dev test build/cpp) or pass --floor-dir")
    return os.path.dirname(max(found, key=os.path.getmtime))


def add_common_arguments(parser, module):
    parser.add_argument("--floor-dir", help="folder holding the _bench_floor module")
    parser.add_argument("--module-dir", help=f"folder holding the {module} to measure")
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--json", metavar="PATH", help="also write the figures as JSON")


def import_floor(args):
    """Puts --floor-dir and --module-dir first on sys.path and returns the
    floor module, looking under build/ when it is not importable."""
    if args.floor_dir:
        sys.path.insert(0, os.path.abspath(args.floor_dir))
    if args.module_dir:
        sys.path.insert(0, os.path.abspath(args.module_dir))
    try:
        import _bench_floor
    except ImportError:
        sys.path.append(find_floor_dir())
        import _bench_floor
    return _bench_floor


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


def write_json(path, figures):
    """figures after the keys every benchmark's JSON starts with."""
    with open(path, "w", encoding="utf-8") as out:
        json.dump({"schema": 1, "python": sys.version, "platform": platform.platform(), **figures},
                  out, indent=2)
        out.write("\n")


def verdict(ok):
    return "met" if ok else "MISSED"
