"""Draws of _varnith.laplace_sample(1.0) for the report's histogram: the shape
of the noise, not a speed figure.

Draws --draws samples (default 10^6) and counts them in BINS equal bins over
[0, TOP); the report plots the counts against the exponential density e^-x,
which |Laplace(0, 1)| follows.

Usage:
  python bench/bench_laplace.py [--module-dir DIR] [--draws N] [--json PATH]

JSON written with --json:
{
  "schema": 1, "python": "3.13.x ...", "platform": "...",
  "varnith_module": "<path>", "scale": 1.0, "draws": n,
  "bins": {"low": 0.0, "high": 12.0, "counts": [c0, c1, ...]},
  "mean": m, "below_1": share of draws below 1, "max": largest draw
}
"""

import argparse
import math
import os
import sys

from harness import write_json

BINS = 240
TOP = 12.0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--module-dir", help="folder holding the _varnith to draw from")
    parser.add_argument("--draws", type=int, default=10**6)
    parser.add_argument("--json", metavar="PATH", help="also write the counts as JSON")
    args = parser.parse_args()
    if args.module_dir:
        sys.path.insert(0, os.path.abspath(args.module_dir))
    import _varnith

    draw, n = _varnith.laplace_sample, args.draws
    counts = [0] * BINS
    total = below_1 = 0.0
    top = 0.0
    width = TOP / BINS
    for _ in range(n):
        x = draw(1.0)
        total += x
        below_1 += x < 1.0
        top = max(top, x)
        if x < TOP:
            counts[int(x / width)] += 1
    mean, share = total / n, below_1 / n
    print(f"{n:,} draws of laplace_sample(1.0) from {_varnith.__file__}: mean {mean:.4f} (1 expected), "
          f"share below 1 {share:.4f} ({1 - math.exp(-1):.4f} expected), largest {top:.2f}")
    if args.json:
        write_json(args.json, {"varnith_module": _varnith.__file__, "scale": 1.0, "draws": n,
                               "bins": {"low": 0.0, "high": TOP, "counts": counts},
                               "mean": mean, "below_1": share, "max": top})
    return 0


if __name__ == "__main__":
    sys.exit(main())
