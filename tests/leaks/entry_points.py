"""Every Python entry point of _varnith and _dravik, on its success and its
error paths, as zero-argument calls that the leak checks repeat.

Each call checks its own outcome (result type or exception type), so a leak
run also notices when a path stops doing what it did.
"""

import sys

import _dravik
import _varnith

TableSizeEstimator = _varnith.TableSizeEstimator
TableEntry = _varnith.TableEntry

CATALOG = [("users", 100), ("Orders", 200), ("products", 50)]
QUERY = ["orders", "USERS", "products", "absent"]
WIDE = "SELECT " + ", ".join(f"col_{c}{i}" for i, c in enumerate("zyxwvutsrqponmlkjihg")) + " FROM t"
# Long enough (80 kB) to be sorted without the interpreter lock.
LONG = "SELECT c, b, a FROM t WHERE " + "k = 1 AND " * 8000 + "true"
LONG_BYTES = LONG.encode()


def _raising_pairs():
    yield ("users", 1)
    raise KeyError("catalog source failed")


class _NoInit(TableSizeEstimator):
    def __init__(self):  # forgets the base __init__
        pass


def _setup():
    est = TableSizeEstimator(1.0)
    est.load(CATALOG)
    return est, est.heap_snapshot()[0], TableSizeEstimator(float("inf"))


EST, ENTRY, INF_EST = _setup()


def _expect(exc, fn, *args, **kwargs):
    def call():
        try:
            fn(*args, **kwargs)
        except exc:
            return
        raise AssertionError(f"{fn!r}{args} did not raise {exc.__name__}")

    return call


def _returns(kind, fn, *args, **kwargs):
    def call():
        r = fn(*args, **kwargs)
        if type(r) is not kind:
            raise AssertionError(f"{fn!r}{args} returned {type(r).__name__}")

    return call


def _reimport():
    del sys.modules["_dravik"]
    import _dravik as again  # noqa: F401  (the cached module object)


def _uninit_method():
    try:
        TableSizeEstimator.__new__(TableSizeEstimator).noisy_size("users")
    except TypeError:
        return
    raise AssertionError("uninitialised estimator reached native code")


def _uninit_entry():
    try:
        TableEntry.__new__(TableEntry).table_name
    except TypeError:
        return
    raise AssertionError("uninitialised entry reached native code")


def _property(obj, name, kind):
    def call():
        if type(getattr(obj, name)) is not kind:
            raise AssertionError(name)

    return call


# (label, call). A label is the entry point (as module_surface names them:
# "laplace_sample", "TableSizeEstimator()", "TableEntry.__repr__"), a blank
# and the path taken; a test checks that every entry point has a label.
CALLS = [
    ("laplace_sample ok", _returns(float, _varnith.laplace_sample, 1.0)),
    ("laplace_sample kw ok", _returns(float, _varnith.laplace_sample, scale=2)),
    ("laplace_sample ValueError", _expect(ValueError, _varnith.laplace_sample, 0.0)),
    ("laplace_sample TypeError", _expect(TypeError, _varnith.laplace_sample, "x")),
    ("noisy_count ok", _returns(int, _varnith.noisy_count, 100, 1.0)),
    ("noisy_count kw ok", _returns(int, _varnith.noisy_count, true_count=5, epsilon=0.5, sensitivity=2.0)),
    ("noisy_count ValueError", _expect(ValueError, _varnith.noisy_count, 100, 0.0)),
    ("noisy_count TypeError range", _expect(TypeError, _varnith.noisy_count, 2**63, 1.0)),
    ("noisy_count TypeError kwargs", _expect(TypeError, _varnith.noisy_count, 1, 1.0, sensitivity=None)),
    ("TableSizeEstimator() ok", _returns(TableSizeEstimator, TableSizeEstimator, 0.5)),
    ("TableSizeEstimator() ValueError", _expect(ValueError, TableSizeEstimator, 0)),
    ("TableSizeEstimator() TypeError", _expect(TypeError, TableSizeEstimator, "x")),
    ("TableSizeEstimator() subclass TypeError", _expect(TypeError, _NoInit)),
    ("TableSizeEstimator.__init__ again TypeError", _expect(TypeError, EST.__init__, 2.0)),
    ("TableSizeEstimator.load ok", _returns(type(None), EST.load, CATALOG)),
    ("TableSizeEstimator.load TypeError", _expect(TypeError, EST.load, [("users", 1.0)])),
    ("TableSizeEstimator.load TypeError shape", _expect(TypeError, EST.load, [("users",)])),
    ("TableSizeEstimator.load TypeError name not UTF-8", _expect(TypeError, EST.load, [("users", 1), (b"\xff", 1)])),
    ("TableSizeEstimator.load generator raises", lambda: _expect(KeyError, EST.load, _raising_pairs())()),
    ("TableSizeEstimator.load ValueError (epsilon inf)", _expect(ValueError, INF_EST.load, [("users", 1)])),
    ("TableSizeEstimator.noisy_size hit", _returns(int, EST.noisy_size, "USERS")),
    ("TableSizeEstimator.noisy_size miss bytes", _returns(int, EST.noisy_size, b"absent")),
    ("TableSizeEstimator.noisy_size TypeError", _expect(TypeError, EST.noisy_size, None)),
    ("TableSizeEstimator.join_order ok", _returns(list, EST.join_order, QUERY)),
    ("TableSizeEstimator.join_order UnicodeDecodeError", _expect(UnicodeDecodeError, EST.join_order, [b"\xff"])),
    ("TableSizeEstimator.join_order TypeError", _expect(TypeError, EST.join_order, "users")),
    ("TableSizeEstimator.join_order TypeError element", _expect(TypeError, EST.join_order, ["users", None])),
    ("TableSizeEstimator.heap_snapshot ok", _returns(list, EST.heap_snapshot)),
    ("TableSizeEstimator.table_count ok", _property(EST, "table_count", int)),
    ("TableSizeEstimator.epsilon ok", _property(EST, "epsilon", float)),
    ("TableEntry.table_name ok", _property(ENTRY, "table_name", str)),
    ("TableEntry.noisy_size ok", _property(ENTRY, "noisy_size", int)),
    ("TableEntry.__repr__ ok", _returns(str, repr, ENTRY)),
    ("TableEntry() TypeError", _expect(TypeError, TableEntry)),
    ("TableSizeEstimator.noisy_size uninitialised TypeError", _uninit_method),
    ("TableEntry.table_name uninitialised TypeError", _uninit_entry),
    ("sort_query str", _returns(str, _dravik.sort_query, "SELECT b, a FROM t")),
    ("sort_query wide", _returns(str, _dravik.sort_query, WIDE)),
    ("sort_query bytes kw", _returns(str, _dravik.sort_query, sql=b"select y, x from t")),
    ("sort_query bytearray", _returns(str, _dravik.sort_query, bytearray(b"SELECT d, c FROM t"))),
    ("sort_query long str", _returns(str, _dravik.sort_query, LONG)),
    ("sort_query long bytes", _returns(str, _dravik.sort_query, LONG_BYTES)),
    ("sort_query UnicodeDecodeError", _expect(UnicodeDecodeError, _dravik.sort_query, b"SELECT \xff, a FROM t")),
    ("sort_query TypeError", _expect(TypeError, _dravik.sort_query, None)),
    ("sort_query TypeError surrogate", _expect(TypeError, _dravik.sort_query, "SELECT \ud800 FROM t")),
    ("sort_query TypeError long repr", _expect(TypeError, _dravik.sort_query, LONG + "\ud800")),
    ("re-import", _reimport),
]


# Paths the leak checks treat apart. A re-import costs ~150 us in the import
# system, so it runs a tenth as often; and each one loses a single
# PyMem_Malloc(0) block upstream (pybind11's module cache hands CPython an
# executed module from Py_mod_create, whose md_state CPython then drops;
# see test_reliability_module_frame.py), so its growth is bounded, not zero.
SPECIAL = {
    "re-import": {"calls": 100_000, "bytes_per_call": 64, "known_leak": True},
    # ~50 us per call; a lost 80 kB result would still add 1.6 GB.
    "sort_query long str": {"calls": 20_000},
    "sort_query long bytes": {"calls": 20_000},
    "sort_query TypeError long repr": {"calls": 20_000},
}


def exercise(n, skip_known_leaks=False):
    """Runs every call n times."""
    for label, call in CALLS:
        if skip_known_leaks and SPECIAL.get(label, {}).get("known_leak"):
            continue
        for _ in range(n):
            call()


if __name__ == "__main__":
    # entry_points.py N [--skip-known-leaks]
    exercise(int(sys.argv[1]) if len(sys.argv) > 1 else 1, "--skip-known-leaks" in sys.argv)
