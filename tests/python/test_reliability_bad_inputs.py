"""Hostile arguments for every Python entry point.

Each row names a call and the outcome it must have: a documented exception
(never a crash), or for inputs that are merely unusual (NaN, infinities, NUL
bytes, empty and very long strings) the documented result. Every estimator
call, refused or not, must leave the estimator's contents as they were.
"""

import math

import pytest

import _dravik
import _varnith

TableSizeEstimator = _varnith.TableSizeEstimator
TableEntry = _varnith.TableEntry
laplace_sample = _varnith.laplace_sample
noisy_count = _varnith.noisy_count
sort_query = _dravik.sort_query

CATALOG = [("users", 100), ("orders", 200), ("products", 50)]
NAMES = ["users", "orders", "products", "absent"]


def state(est):
    """Everything observable about an estimator's contents."""
    return (
        est.table_count,
        sorted((e.table_name, e.noisy_size) for e in est.heap_snapshot()),
        [est.noisy_size(n) for n in NAMES],
    )


@pytest.fixture
def est():
    e = TableSizeEstimator(1e9)
    e.load(CATALOG)
    return e


def raises(exc, item=("users", 1)):
    """A fresh generator that yields one good item, then fails like a broken
    cursor (called per test, since a generator runs once)."""

    def make():
        yield item
        raise exc

    return make


class FailingSequence:
    """A sequence whose second element cannot be read."""

    def __len__(self):
        return 3

    def __getitem__(self, i):
        if i == 1:
            raise LookupError("row 1 unreadable")
        if i >= 3:
            raise IndexError(i)
        return ("users", 1)


class BadFloat:
    def __float__(self):
        raise ArithmeticError("no float")


class BadIndex:
    def __index__(self):
        raise ArithmeticError("no index")


class HugeIndex:
    def __index__(self):
        return 2**64


class NoRepr:
    def __repr__(self):
        raise RuntimeError("repr fails")


WRONG_TYPES = [None, object(), [], {}, 1j, NoRepr()]
NON_NUMBERS = ["1.0", b"1", bytearray(b"1"), BadFloat()]
NON_INTEGERS = [1.0, 2.0, math.nan, math.inf, "1", b"1", 2**63, -(2**63) - 1, 10**400, BadIndex(), HugeIndex()]
NON_STRINGS = [1, 1.5, True, memoryview(b"users"), ["users"], "\ud800", "users\udfff"]


# ---- free functions ---------------------------------------------------------

@pytest.mark.parametrize("scale", WRONG_TYPES + NON_NUMBERS + [10**400])
def test_laplace_sample_refuses_non_numbers(scale):
    with pytest.raises(TypeError, match=r"^laplace_sample\(\): incompatible function arguments"):
        laplace_sample(scale)


@pytest.mark.parametrize(
    "scale, outcome",
    [
        (0, ValueError), (-0.0, ValueError), (-1, ValueError), (-(2**1000), ValueError),
        (-math.inf, ValueError), (math.nan, ValueError), (math.inf, "inf"), (5e-324, "finite"),
        (1.7976931348623157e308, "finite-or-inf"), (True, "finite"), (2**1000, "finite"),
    ],
)
def test_laplace_sample_edges_of_the_domain(scale, outcome):
    if outcome is ValueError:
        with pytest.raises(ValueError, match=r"^laplace_sample: scale must be > 0$"):
            laplace_sample(scale)
        return
    s = laplace_sample(scale)
    assert isinstance(s, float)
    if outcome == "inf":
        assert s == math.inf
    else:
        assert s >= 0 and (outcome == "finite-or-inf" or math.isfinite(s))


@pytest.mark.parametrize("true_count", WRONG_TYPES + NON_INTEGERS)
def test_noisy_count_refuses_non_integer_counts(true_count):
    with pytest.raises(TypeError, match=r"^noisy_count\(\): incompatible function arguments"):
        noisy_count(true_count, 1.0)


@pytest.mark.parametrize("bad", WRONG_TYPES + NON_NUMBERS + [10**400])
@pytest.mark.parametrize("slot", ["epsilon", "sensitivity"])
def test_noisy_count_refuses_non_number_parameters(slot, bad):
    with pytest.raises(TypeError, match=r"^noisy_count\(\): incompatible function arguments"):
        noisy_count(5, **{"epsilon": 1.0, slot: bad})


@pytest.mark.parametrize(
    "args, outcome",
    [
        ((5, 0.0), "noisy_count: epsilon must be > 0"),
        ((5, -math.inf), "noisy_count: epsilon must be > 0"),
        ((5, math.inf), "laplace_sample: scale must be > 0"),
        ((5, 1.0, -0.0), "laplace_sample: scale must be > 0"),
        ((5, 1.0, -math.inf), "laplace_sample: scale must be > 0"),
        ((5, math.nan), "noisy_count: epsilon must be > 0"),
        ((5, 1.0, math.nan), "laplace_sample: scale must be > 0"),
        ((2**63 - 1, 1.0), 2**63 - 1),            # saturates, never wraps
        ((0, 5e-324), 2**63 - 1),                 # scale overflows to inf
        ((0, 1.0, math.inf), 2**63 - 1),
        ((-(2**63), 1e9), 0),
        ((-1000, 1.0), 0),
    ],
)
def test_noisy_count_edges_of_the_domain(args, outcome):
    if isinstance(outcome, str):
        with pytest.raises(ValueError, match="^" + outcome + "$"):
            noisy_count(*args)
    else:
        assert noisy_count(*args) == outcome


@pytest.mark.parametrize(
    "call",
    [
        lambda: laplace_sample(),
        lambda: laplace_sample(1.0, 2.0),
        lambda: laplace_sample(size=1.0),
        lambda: noisy_count(1),
        lambda: noisy_count(1, 1.0, 1.0, 1.0),
        lambda: noisy_count(1, 1.0, bogus=1),
        lambda: noisy_count(1, 1.0, epsilon=1.0),
        lambda: sort_query(),
        lambda: sort_query("a", "b"),
        lambda: sort_query(query="SELECT 1"),
        lambda: TableSizeEstimator(1.0, 2.0),
        lambda: TableSizeEstimator(eps=1.0),
        lambda: TableEntry(),
        lambda: TableEntry("users", 1),
    ],
)
def test_wrong_arity_and_keywords_are_type_errors(call):
    with pytest.raises(TypeError):
        call()


def test_unprintable_argument_still_gives_the_type_error():
    with pytest.raises(TypeError, match=r"Invoked with: <repr raised Error>"):
        laplace_sample(NoRepr())


# ---- the estimator ----------------------------------------------------------

@pytest.mark.parametrize("epsilon", WRONG_TYPES + NON_NUMBERS + [10**400])
def test_constructor_refuses_non_numbers(epsilon):
    with pytest.raises(TypeError, match=r"^__init__\(\): incompatible constructor arguments"):
        TableSizeEstimator(epsilon)


@pytest.mark.parametrize("epsilon", [0, -0.0, -1, -(2**1000), -math.inf, math.nan])
def test_constructor_refuses_non_positive_epsilon(epsilon):
    with pytest.raises(ValueError, match=r"^TableSizeEstimator: epsilon must be > 0$"):
        TableSizeEstimator(epsilon)


BAD_CATALOGS = [
    # (catalog, exception)
    (None, TypeError),
    (42, TypeError),
    ("users", TypeError),
    (b"users", TypeError),
    ({"users": 1}, TypeError),
    (iter([("users", 1)]), TypeError),
    (range(3), TypeError),
    ([None], TypeError),
    (["u1"], TypeError),                      # a str of two characters is no pair
    ([b"u\x01"], TypeError),
    ([("users",)], TypeError),
    ([("users", 1, 2)], TypeError),
    ([[("users", 1)]], TypeError),
    ([(1, "users")], TypeError),
    ([("users", 1.0)], TypeError),
    ([("users", math.nan)], TypeError),
    ([("users", None)], TypeError),
    ([("users", 2**63)], TypeError),
    ([("users", -(2**63) - 1)], TypeError),
    ([("users", BadIndex())], TypeError),
    ([("users", 1), ("\ud800", 2)], TypeError),  # a bad pair late in a good list
    ([(memoryview(b"users"), 1)], TypeError),
    ([(None, 1)], TypeError),
    (raises(KeyError("cursor closed")), KeyError),
    (raises(MemoryError()), MemoryError),
    (raises(KeyboardInterrupt()), KeyboardInterrupt),
    (FailingSequence(), LookupError),
]


@pytest.mark.parametrize("catalog, exc", BAD_CATALOGS)
def test_refused_load_keeps_the_estimator(est, catalog, exc):
    before = state(est)
    with pytest.raises(exc):
        est.load(catalog() if callable(catalog) else catalog)
    assert state(est) == before


@pytest.mark.parametrize(
    "catalog, count, entries",
    [
        ([("", 5)], 1, [("", 5)]),
        ([("a\x00b", 5), ("A\x00B", 6)], 1, [("a\x00b", 5), ("a\x00b", 6)]),
        ([(b"\xc3\x89", 7)], 1, [("\u00c9", 7)]),  # the bytes of É are not folded
        ([("t", -(2**63)), ("u", 2**63 - 1)], 2, [("t", 0), ("u", 2**63 - 1)]),
        ([("t", True)], 1, [("t", 1)]),
    ],
)
def test_unusual_but_valid_catalogs(catalog, count, entries):
    e = TableSizeEstimator(1e9)
    e.load(catalog)
    assert e.table_count == count
    assert sorted((x.table_name, x.noisy_size) for x in e.heap_snapshot()) == entries


def test_load_with_infinite_epsilon_fails_and_stays_empty():
    e = TableSizeEstimator(math.inf)
    with pytest.raises(ValueError, match=r"^laplace_sample: scale must be > 0$"):
        e.load(CATALOG)
    assert state(e) == (0, [], [-1, -1, -1, -1])
    e.load([])  # an empty catalog draws nothing and succeeds
    assert e.table_count == 0


@pytest.mark.parametrize("name", WRONG_TYPES + NON_STRINGS)
def test_noisy_size_refuses_non_strings(est, name):
    before = state(est)
    with pytest.raises(TypeError, match=r"^noisy_size\(\): incompatible function arguments"):
        est.noisy_size(name)
    assert state(est) == before


@pytest.mark.parametrize(
    "name, size",
    [("", -1), ("\x00", -1), ("users\x00", -1), (b"\xff\xfe", -1), ("Üsers", -1),
     (bytearray(b"USERS"), 100), ("uSeRs", 100)],
)
def test_noisy_size_of_odd_names(est, name, size):
    assert est.noisy_size(name) == size


BAD_TABLE_LISTS = [
    (None, TypeError),
    ("users", TypeError),
    (b"users", TypeError),
    ({"users": 1}, TypeError),
    (iter(["users"]), TypeError),
    (42, TypeError),
    ([None], TypeError),
    (["users", 1], TypeError),
    ([["users"]], TypeError),
    (["users", "\ud800"], TypeError),
    ([b"\xff"], UnicodeDecodeError),
    (["users", bytearray(b"\xc3")], UnicodeDecodeError),
    (raises(KeyError("gone"), "users"), KeyError),
]


@pytest.mark.parametrize("tables, exc", BAD_TABLE_LISTS)
def test_refused_join_order_keeps_the_estimator(est, tables, exc):
    before = state(est)
    with pytest.raises(exc):
        est.join_order(tables() if callable(tables) else tables)
    assert state(est) == before


@pytest.mark.parametrize(
    "call",
    [
        lambda e: TableSizeEstimator.load(TableEntry.__new__(TableEntry), CATALOG),
        lambda e: TableSizeEstimator.noisy_size(None, "users"),
        lambda e: TableSizeEstimator.join_order("users", ["users"]),
        lambda e: TableSizeEstimator.heap_snapshot(42),
        lambda e: TableSizeEstimator.table_count.fget(e.heap_snapshot()[0]),
        lambda e: TableEntry.table_name.fget(e),
        lambda e: TableEntry.noisy_size.fget(None),
        lambda e: TableEntry.__repr__(e),
    ],
)
def test_methods_called_on_the_wrong_self(est, call):
    before = state(est)
    with pytest.raises(TypeError):
        call(est)
    assert state(est) == before


# ---- the sorter -------------------------------------------------------------

@pytest.mark.parametrize("sql", WRONG_TYPES + NON_STRINGS[:-2] + ["SELECT \ud800 FROM t", "\udfff"])
def test_sort_query_refuses_non_strings(sql):
    with pytest.raises(TypeError, match=r"^sort_query\(\): incompatible function arguments"):
        sort_query(sql)


@pytest.mark.parametrize(
    "sql",
    [b"\xff", b"SELECT \xff, a FROM t", bytearray(b"SELECT b, \xc3 FROM t"), b"\xed\xa0\x80", b"\xc0\xaf"],
)
def test_sort_query_invalid_utf8_is_a_decode_error(sql):
    with pytest.raises(UnicodeDecodeError):
        sort_query(sql)


@pytest.mark.parametrize(
    "sql, rewritten",
    [
        ("", ""),
        ("\x00", "\x00"),
        ("SELECT b\x00, a FROM t", "SELECT a, b\x00 FROM t"),
        ("SELECT\x00b, a FROM t", "SELECT\x00b, a FROM t"),  # NUL is no whitespace
        ("SELECT 𝔟, 𝔞 FROM t", "SELECT 𝔞, 𝔟 FROM t"),
        ("SELECT b, a FROM t\x00", "SELECT a, b FROM t\x00"),
    ],
)
def test_sort_query_keeps_nul_and_astral_text(sql, rewritten):
    # Either the sound rewrite or the statement unchanged; never other text.
    assert sort_query(sql) in (sql, rewritten)


# ---- very long strings --------------------------------------------------------

HUNDRED_MB = 100 * 2**20


@pytest.fixture(scope="module")
def huge():
    return "x" * HUNDRED_MB


def test_hundred_megabyte_names(huge):
    e = TableSizeEstimator(1e9)
    assert e.noisy_size(huge) == -1
    e.load([(huge, 7), ("users", 1)])
    assert e.table_count == 2
    assert e.noisy_size(huge.upper()) == 7
    order = e.join_order(["absent", huge, "users"])
    assert [len(t) for t in order] == [5, HUNDRED_MB, 6]
    assert order[1] == huge


def test_hundred_megabyte_statements(huge):
    assert sort_query(huge) == huge
    tail = " FROM t WHERE c = '" + huge + "'"
    out = sort_query("SELECT b, a" + tail)
    assert out.endswith(tail) and len(out) == len("SELECT a, b" + tail)
    assert sort_query(huge.encode()) == huge
