"""The plain-Python reference of the estimator benchmarks. Not a benchmark
itself (bench/run runs bench/bench_*.py only)."""

import heapq
import math
import random

INT64_MAX = 2**63 - 1


class PyEstimator:
    """The same estimator in plain Python: a dict, heapq and random, with
    the native noise formula (u in [1e-10, 1), |scale * log(1 - u)| rounded
    with halves up and added to the count as an integer, clamped at 0)."""

    def __init__(self, epsilon=0.5):
        if not epsilon > 0:  # NaN is refused too
            raise ValueError("TableSizeEstimator: epsilon must be > 0")
        self._epsilon = epsilon
        self._sizes = {}
        self._heap = []

    def load(self, catalog):
        sizes = {}
        heap = []
        scale = 1.0 / self._epsilon
        draw, log, floor, push = random.random, math.log, math.floor, heapq.heappush
        for name, count in catalog:
            key = name.lower()
            u = 1e-10 + 0.9999999999 * draw()
            noisy = count + floor(abs(scale * log(1.0 - u)) + 0.5)
            if noisy < 0:
                noisy = 0
            sizes[key] = noisy
            push(heap, (noisy, key))
        self._sizes, self._heap = sizes, heap

    def noisy_size(self, name):
        return self._sizes.get(name.lower(), -1)

    def join_order(self, tables):
        get = self._sizes.get
        return sorted(tables, key=lambda t: get(t.lower(), INT64_MAX))
