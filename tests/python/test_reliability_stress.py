"""Many threads on one estimator and on the sorter at once.

Writers keep replacing the estimator's contents with one of a few large
catalogs while readers ask noisy_size, join_order, table_count and
heap_snapshot, and other threads call sort_query and the free noise
functions. No call here lets the interpreter lock go (sort_query does so
only for long statements; tests/python/test_dravik_threads.py has those),
so every call runs whole: each answer must match exactly one complete
catalog, never a mix of two or a half-done load. With epsilon 1e9 the
noise is below one half, so noisy sizes equal the true counts and each
catalog's answers are exact.

The run lasts DRAVIK_STRESS_SECONDS (default 2; CI's long run sets more),
and every thread also makes a minimum number of calls, since under a slow
build (sanitizers) a thread may wait long for the lock.
"""

import os
import random
import sys
import threading
import time

import pytest

import _dravik
import _varnith

SECONDS = float(os.environ.get("DRAVIK_STRESS_SECONDS", "2"))
K = 4                       # catalogs
BASE = 8_000                # tables in the smallest catalog
STEP = 500                  # each next catalog has this many more
QUERY = ["t5", "t17", "T3", "t999", "t4321", "absent", "t0", "t7999"]


def count(i, j):
    # Distinct within a catalog, different order per catalog, and the
    # catalog index recoverable from any value (value % K == i).
    return ((j * (2 * i + 3) * 7919) % 1_000_003) * K + i


CATALOGS = [[(f"t{j}", count(i, j)) for j in range(BASE + i * STEP)] for i in range(K)]
SIZES = {len(c): i for i, c in enumerate(CATALOGS)}


def expected_order(i):
    def key(name):
        j = int(name[1:]) if name[0] in "tT" else -1
        return count(i, j) if 0 <= j < len(CATALOGS[i]) else 2**63 - 1

    return sorted(QUERY, key=key)


ORDERS = [expected_order(i) for i in range(K)]
assert len({tuple(o) for o in ORDERS}) == K, "catalogs must order the query differently"

STATEMENTS = [
    "SELECT salary, name, age FROM employees",
    "select b, a from t",
    "SELECT DISTINCT z, y, x FROM t WHERE a = 'x,y'",
    "SELECT b, a FROM t ORDER BY 1",
    "UPDATE t SET a = 1",
    "SELECT " + ", ".join(f"c{n}" for n in range(300, 0, -1)) + " FROM wide",
]


@pytest.fixture
def fast_switching():
    old = sys.getswitchinterval()
    sys.setswitchinterval(1e-5)  # hand the lock over as often as possible
    yield
    sys.setswitchinterval(old)


def test_concurrent_calls_see_only_complete_loads(fast_switching):
    est = _varnith.TableSizeEstimator(1e9)
    est.load(CATALOGS[0])
    sorted_statements = [_dravik.sort_query(s) for s in STATEMENTS]
    deadline = time.monotonic() + SECONDS
    errors, seen, counts = [], set(), {}
    lock = threading.Lock()

    def running(n, minimum):
        return not errors and (n < minimum or time.monotonic() < deadline)

    def record(kind, n=1):
        with lock:
            counts[kind] = counts.get(kind, 0) + n

    def check(ok, what):
        if not ok:
            errors.append(what)

    def writer(offset):
        n = 0
        while running(n, 2 * K):
            est.load(CATALOGS[(n + offset) % K])
            n += 1
            record("load")
            time.sleep(0)  # let the others in between loads, not during one

    def reader(seed):
        rng = random.Random(seed)
        n = 0
        while running(n, 25):
            n += 1
            tc = est.table_count
            check(tc in SIZES, f"table_count {tc}")
            j = rng.randrange(BASE + K * STEP)
            v = est.noisy_size(f"T{j}")
            if v == -1:
                check(j >= BASE, f"t{j} missing although every catalog has it")
            else:
                i = v % K
                check(j < len(CATALOGS[i]) and v == count(i, j), f"t{j} = {v}")
                with lock:
                    seen.add(i)
            order = est.join_order(QUERY)
            check(order in ORDERS, f"join_order {order}")
            if n % 20 == 1:
                snap = est.heap_snapshot()
                i = SIZES.get(len(snap))
                check(i is not None, f"heap of {len(snap)} entries")
                if i is not None:
                    sizes = [e.noisy_size for e in snap]
                    check(sizes == sorted(c for _, c in CATALOGS[i]), f"heap not catalog {i}")
                record("snapshot")
        record("read", n)

    def sorter(seed):
        rng = random.Random(seed)
        n = 0
        while running(n, 50):
            k = rng.randrange(len(STATEMENTS))
            arg = STATEMENTS[k] if n % 3 else STATEMENTS[k].encode()
            check(_dravik.sort_query(arg) == sorted_statements[k], f"sort_query({STATEMENTS[k]!r})")
            n += 1
        record("sort", n)

    def noise():
        # The process-wide generator is not synchronised; the lock is what
        # keeps concurrent draws apart.
        n = 0
        while running(n, 50):
            check(_varnith.laplace_sample(1.0) > 0, "sample")
            check(_varnith.noisy_count(100, 1e9) == 100, "noisy_count")
            n += 1
        record("noise", n)

    threads = (
        [threading.Thread(target=writer, args=(o,)) for o in range(2)]
        + [threading.Thread(target=reader, args=(s,)) for s in range(4)]
        + [threading.Thread(target=sorter, args=(s,)) for s in range(2)]
        + [threading.Thread(target=noise)]
    )
    for t in threads:
        t.start()
    for t in threads:
        t.join(timeout=SECONDS + 120)
    assert not any(t.is_alive() for t in threads), "a thread hung"
    assert errors == [], errors[:5]
    assert all(counts.get(k, 0) > 0 for k in ("load", "read", "snapshot", "sort", "noise")), counts
    print(f"stress: {counts}, readers saw catalogs {sorted(seen)}")
