"""Calls every entry point (tests/leaks/entry_points.py) a million times and
checks that the process stops growing.

Per entry point and path: a warm-up round, then ROUNDS measured rounds;
after the warm-up and at the end the resident set (/proc/self/statm) and
the number of objects the cycle collector tracks are sampled. A leak of one
small allocation or one container per call adds tens of MB or ~1e6 objects
over the run, far above the allowance, which only absorbs allocator noise
(a pymalloc arena or two). The arguments' reference counts must not move
either: a leaked reference to an argument frees nothing and would not show
in memory. Paths in entry_points.SPECIAL run their own number of calls and
may grow by at most their bytes_per_call.

Usage: million_calls.py [--calls N] [--jobs J] [--shard K/J]
With --jobs the entry points are split over J child processes (one shard
each) and their reports merged. Prints one line per entry point and a
closing summary; exits 1 on growth.
"""

import argparse
import gc
import json
import os
import resource
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import entry_points  # noqa: E402

PAGE = os.sysconf("SC_PAGE_SIZE")
ROUNDS = 10
RSS_ALLOWANCE = 4 << 20  # bytes over the measured rounds
OBJECT_ALLOWANCE = 1000


def rss():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * PAGE


def refcounts():
    objs = [entry_points.EST, entry_points.ENTRY, entry_points.INF_EST,
            entry_points.CATALOG, entry_points.QUERY, entry_points.WIDE,
            entry_points.LONG, entry_points.LONG_BYTES]
    objs += list(entry_points.CATALOG) + list(entry_points.QUERY)
    return [sys.getrefcount(o) for o in objs]


def measure(label, call, calls):
    """Returns (report line, ok, growth in bytes)."""
    special = entry_points.SPECIAL.get(label, {})
    calls = min(calls, special.get("calls", calls))
    per_round = max(1, calls // ROUNDS)
    for _ in range(per_round):  # warm-up: caches, free lists, arenas
        call()
    gc.collect()
    refs = refcounts()
    base, base_objs = rss(), len(gc.get_objects())
    for _ in range(ROUNDS):
        for _ in range(per_round):
            call()
    gc.collect()
    growth = rss() - base
    obj_growth = len(gc.get_objects()) - base_objs
    allowance = RSS_ALLOWANCE + special.get("bytes_per_call", 0) * per_round * ROUNDS
    ok = growth <= allowance and obj_growth <= OBJECT_ALLOWANCE and refcounts() == refs
    note = "  (known upstream leak, bounded)" if special.get("known_leak") else ""
    line = (f"{label:56} {per_round * ROUNDS:>9} {base / 2**20:>9.1f} MB {growth / 2**10:>9.0f} kB "
            f"{obj_growth:>8}{'' if ok else '  <-- GROWS'}{note}")
    return line, ok, growth


def run_shard(calls, shard, jobs):
    failures, worst = [], (0, "")
    for i, (label, call) in enumerate(entry_points.CALLS):
        if i % jobs != shard:
            continue
        line, ok, growth = measure(label, call, calls)
        print(line, flush=True)
        if not ok:
            failures.append(label)
        if not entry_points.SPECIAL.get(label, {}).get("known_leak"):
            worst = max(worst, (growth, label))
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
    # Machine-readable tail for the merging parent.
    print("#shard " + json.dumps({"peak": peak, "end": rss(), "worst": worst, "failures": failures}),
          flush=True)
    return failures


HEADER = f"{'entry point':56} {'calls':>9} {'RSS warm':>12} {'growth':>12} {'objects':>8}"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--calls", type=int, default=1_000_000)
    ap.add_argument("--jobs", type=int, default=1)
    ap.add_argument("--shard", default="")
    args = ap.parse_args()
    t0 = time.monotonic()

    if args.shard:
        k, j = map(int, args.shard.split("/"))
        return 1 if run_shard(args.calls, k, j) else 0

    print(HEADER)
    procs = [
        subprocess.Popen([sys.executable, __file__, "--calls", str(args.calls), "--shard", f"{k}/{args.jobs}"],
                         stdout=subprocess.PIPE, text=True)
        for k in range(args.jobs)
    ]
    peaks, ends, failures, worst, crashed = [], [], [], (0, ""), []
    for k, p in enumerate(procs):
        out, _ = p.communicate()
        for line in out.splitlines():
            if line.startswith("#shard "):
                f = json.loads(line[7:])
                peaks.append(f["peak"])
                ends.append(f["end"])
                worst = max(worst, tuple(f["worst"]))
                failures += f["failures"]
            else:
                print(line)
        if p.returncode not in (0, 1):
            crashed.append(f"shard {k} exited {p.returncode}")
    bad = failures + crashed
    print(f"leaks: {len(entry_points.CALLS)} entry points, up to {args.calls} calls each, {args.jobs} processes, "
          f"{time.monotonic() - t0:.0f} s; peak RSS {max(peaks, default=0) / 2**20:.1f} MB per process, "
          f"{max(ends, default=0) / 2**20:.1f} MB at the end; largest growth {max(worst[0], 0) / 2**10:.0f} kB"
          f"{' (' + worst[1] + ')' if worst[0] > 0 else ''}; {'FAILED: ' + ', '.join(bad) if bad else 'no growth'}")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
