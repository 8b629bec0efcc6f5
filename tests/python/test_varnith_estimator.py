"""TableSizeEstimator and TableEntry as Python sees them."""

import collections.abc
import math

import pytest

import _varnith

TSE = _varnith.TableSizeEstimator
EXACT = 1e9  # noise far below one half: noisy sizes equal the true counts
SHOP = [("users", 100), ("orders", 200), ("products", 50)]


def contents(est):
    return [(e.table_name, e.noisy_size) for e in est.heap_snapshot()]


@pytest.fixture
def shop():
    est = TSE(EXACT)
    est.load(SHOP)
    return est


class PairSequence(collections.abc.Sequence):
    """A user-defined sequence: the sequence protocol alone must do."""

    def __init__(self, items):
        self._items = list(items)

    def __len__(self):
        return len(self._items)

    def __getitem__(self, i):
        return self._items[i]


@pytest.mark.parametrize(
    "args, kwargs, expected",
    [((), {}, 0.5), ((2,), {}, 2.0), ((), {"epsilon": 0.1}, 0.1), ((math.inf,), {}, math.inf)],
)
def test_epsilon_is_kept(args, kwargs, expected):
    est = TSE(*args, **kwargs)
    assert type(est.epsilon) is float and est.epsilon == expected


@pytest.mark.parametrize("epsilon", [0, -0.0, -1.0, -math.inf, math.nan])
def test_epsilon_not_above_zero_is_refused(epsilon):
    with pytest.raises(ValueError, match=r"^TableSizeEstimator: epsilon must be > 0$"):
        TSE(epsilon)


def test_new_estimator_is_empty():
    est = TSE()
    assert est.table_count == 0
    assert est.noisy_size("users") == -1
    assert est.heap_snapshot() == []
    assert est.join_order([]) == []
    assert sorted(est.join_order(["b", "a"])) == ["a", "b"]


def test_loaded_shop(shop):
    assert shop.table_count == 3
    assert shop.noisy_size("USERS") == 100
    assert shop.join_order(["orders", "users", "products"]) == ["products", "users", "orders"]
    snapshot = shop.heap_snapshot()
    assert all(type(e) is _varnith.TableEntry for e in snapshot)
    assert [(e.table_name, e.noisy_size) for e in snapshot] == [
        ("products", 50), ("users", 100), ("orders", 200)]


def test_folding_duplicates_and_caller_spelling():
    est = TSE(EXACT)
    est.load([("Users", 100), ("USERS", 200), ("Orders", 150)])
    assert est.table_count == 2
    assert est.noisy_size("users") == 200  # the last draw wins in the map
    assert contents(est) == [("users", 100), ("orders", 150), ("users", 200)]
    got = est.join_order(["ORDERS", "ghost", "Users", "ORDERS"])
    assert got == ["ORDERS", "ORDERS", "Users", "ghost"]
    assert est.join_order(("b", "a")) in (["b", "a"], ["a", "b"])


ACCEPTED_CATALOGS = {
    "list of tuples": lambda: list(SHOP),
    "tuple of tuples": lambda: tuple(SHOP),
    "list of lists": lambda: [list(p) for p in SHOP],
    "generator": lambda: (p for p in SHOP),
    "dict items": lambda: dict(SHOP).items(),
    "zip": lambda: zip([n for n, _ in SHOP], [c for _, c in SHOP]),
    "map": lambda: map(tuple, SHOP),
    "set": lambda: set(SHOP),
    "frozenset": lambda: frozenset(SHOP),
    "user sequence": lambda: PairSequence(SHOP),
    "bytes and bytearray names": lambda: [(b"users", 100), (bytearray(b"orders"), 200),
                                          ("products", 50)],
}


@pytest.mark.parametrize("make", ACCEPTED_CATALOGS.values(), ids=ACCEPTED_CATALOGS.keys())
def test_load_accepts(make):
    est = TSE(EXACT)
    est.load(make())
    assert sorted(contents(est)) == [("orders", 200), ("products", 50), ("users", 100)]


PAIRS = "expected a (str, int) pair"
# Each refusal names the first bad element by index and type, never a value:
# a catalog holds true counts, and the message ends up in tracebacks and logs.
REFUSED_CATALOGS = {
    "dict": (lambda: dict(SHOP), "catalog is of type dict; expected a sequence of (str, int) pairs"),
    "str": (lambda: "users", "catalog is of type str; expected a sequence of (str, int) pairs"),
    "bytes": (lambda: b"users", "catalog is of type bytes; expected a sequence of (str, int) pairs"),
    "None": (lambda: None, "catalog is of type NoneType; expected a sequence of (str, int) pairs"),
    "list iterator": (lambda: iter(SHOP),
                      "catalog is of type list_iterator; expected a sequence of (str, int) pairs"),
    "dict keys": (lambda: dict(SHOP).keys(), f"catalog[0] is a str of 5 items; {PAIRS}"),
    "float count": (lambda: [("users", 100), ("orders", 2.0)],
                    "catalog[1] is a (str, float) pair; expected (str, int)"),
    "one-element pair": (lambda: [("users",)], f"catalog[0] is a tuple of 1 items; {PAIRS}"),
    "three-element pair": (lambda: [SHOP[0], ["users", 1, 2]], f"catalog[1] is a list of 3 items; {PAIRS}"),
    "count above int64": (lambda: [("users", 2**63)],
                          "catalog[0] is a (str, int) pair whose count is outside the signed 64-bit range"),
    "count below int64": (lambda: [("users", -(2**63) - 1)],
                          "catalog[0] is a (str, int) pair whose count is outside the signed 64-bit range"),
    "int name": (lambda: [(5, 1)], "catalog[0] is a (int, int) pair; expected (str, int)"),
    "None name": (lambda: [(None, 1)], "catalog[0] is a (NoneType, int) pair; expected (str, int)"),
    "lone surrogate": (lambda: [("\ud800", 1)],
                       "catalog[0] is a (str, int) pair whose name holds a lone surrogate"),
    # A stored name that is not UTF-8 made every later repr, table_name and
    # join_order of it raise UnicodeDecodeError, so load refuses it.
    "undecodable bytes name": (lambda: [(b"caf\xe9", 3)],
                               "catalog[0] is a (bytes, int) pair whose name is not valid UTF-8"),
    "encoded surrogate": (lambda: [SHOP[0], (bytearray(b"\xed\xa0\x80"), 3)],
                          "catalog[1] is a (bytearray, int) pair whose name is not valid UTF-8"),
    "pair not a sequence": (lambda: [5], f"catalog[0] is of type int; {PAIRS}"),
    "str as pair": (lambda: ["ab"], "catalog[0] is a (str, str) pair; expected (str, int)"),
    # Type names are cut to 80 bytes, between characters.
    "long type name": (lambda: [type("x" + "\u00e9" * 100, (tuple,), {})(("a", 1, 2))],
                       f"catalog[0] is a x{chr(0xe9) * 39} of 3 items; {PAIRS}"),
}


@pytest.mark.parametrize("make, message", REFUSED_CATALOGS.values(), ids=REFUSED_CATALOGS.keys())
def test_load_refuses_and_keeps_contents(shop, make, message):
    before = contents(shop)
    with pytest.raises(TypeError) as info:
        shop.load(make())
    assert str(info.value) == "load(): " + message
    assert contents(shop) == before
    assert shop.table_count == 3


def test_refusing_a_large_catalog_names_the_pair_but_no_count(shop):
    counts = [7_000_000 + i for i in range(10**6)]
    catalog = [(f"table_{i}", count) for i, count in enumerate(counts)]
    catalog[999_999] = ("orders", 2_100_000.0)  # reltuples as psycopg returns it
    with pytest.raises(TypeError) as info:
        shop.load(catalog)
    message = str(info.value)
    assert message == "load(): catalog[999999] is a (str, float) pair; expected (str, int)"
    assert len(message.encode()) < 300
    assert info.value.__cause__ is None and info.value.__context__ is None
    assert contents(shop) == [("products", 50), ("users", 100), ("orders", 200)]


def test_error_inside_a_generator_propagates_and_keeps_contents(shop):
    class Boom(Exception):
        pass

    def pairs():
        yield ("other", 1)
        raise Boom("from the generator")

    before = contents(shop)
    with pytest.raises(Boom, match="from the generator"):
        shop.load(pairs())
    assert contents(shop) == before


def test_load_replaces_and_draws_again():
    est = TSE(0.01)  # noise of mean 100
    catalog = [(f"t{i}", 1000) for i in range(20)]
    est.load(catalog)
    first = contents(est)
    est.load(catalog)
    assert contents(est) != first
    est.load([])
    assert est.table_count == 0 and est.heap_snapshot() == []
    assert est.noisy_size("t0") == -1


def test_infinite_epsilon_load():
    est = TSE(math.inf)
    est.load([])
    with pytest.raises(ValueError, match=r"^laplace_sample: scale must be > 0$"):
        est.load(SHOP)
    assert est.table_count == 0 and est.heap_snapshot() == []


@pytest.mark.parametrize(
    "tables",
    [("products", "users"), {"users", "products"}, (t for t in ["users", "products"]),
     [b"users", bytearray(b"products")], PairSequence(["users", "products"])],
    ids=["tuple", "set", "generator", "bytes", "user sequence"],
)
def test_join_order_accepts(shop, tables):
    assert shop.join_order(tables) == ["products", "users"]


REFUSED_TABLE_LISTS = {
    "str": ("users", "tables is of type str; expected a sequence of str"),
    "bytes": (b"users", "tables is of type bytes; expected a sequence of str"),
    "None": (None, "tables is of type NoneType; expected a sequence of str"),
    "dict": ({"users": 1}, "tables is of type dict; expected a sequence of str"),
    "iterator": (iter(["users"]), "tables is of type list_iterator; expected a sequence of str"),
    "int item": (["users", 1], "tables[1] is of type int; expected str"),
    "lone surrogate": (["users", "x\udfff"], "tables[1] is a str holding a lone surrogate"),
}


@pytest.mark.parametrize("tables, message", REFUSED_TABLE_LISTS.values(), ids=REFUSED_TABLE_LISTS.keys())
def test_join_order_refuses(shop, tables, message):
    with pytest.raises(TypeError) as info:
        shop.join_order(tables)
    assert str(info.value) == "join_order(): " + message


def test_refusing_a_long_table_list_names_the_element():
    names = [f"secret_table_{i}" for i in range(10**6)] + [None]
    with pytest.raises(TypeError) as info:
        TSE().join_order(names)
    assert str(info.value) == "join_order(): tables[1000000] is of type NoneType; expected str"


def test_join_order_result_must_decode(shop):
    before = contents(shop)
    with pytest.raises(UnicodeDecodeError):
        shop.join_order([b"\xff"])
    assert contents(shop) == before
    assert shop.noisy_size(b"\xff") == -1


def test_table_entry_values_and_repr():
    est = TSE(EXACT)
    est.load([("users", 100), ("it's\\", 5), ("Gr\u00fc\u00dfe", 7)])
    by_name = {e.table_name: e for e in est.heap_snapshot()}
    assert repr(by_name["users"]) == "TableEntry(table_name='users', noisy_size=100)"
    assert str(by_name["users"]) == repr(by_name["users"])
    assert repr(by_name["it's\\"]) == "TableEntry(table_name='it's\\', noisy_size=5)"
    assert repr(by_name["gr\u00fc\u00dfe"]) == "TableEntry(table_name='gr\u00fc\u00dfe', noisy_size=7)"
    assert type(by_name["users"].noisy_size) is int


def test_snapshots_are_independent_copies(shop):
    first, second = shop.heap_snapshot(), shop.heap_snapshot()
    assert first is not second
    assert all(a is not b for a, b in zip(first, second))
    assert [(e.table_name, e.noisy_size) for e in first] == [
        (e.table_name, e.noisy_size) for e in second]
    first.clear()
    names = ["users", "orders"]
    shop.join_order(names).append("x")
    assert names == ["users", "orders"]
    assert len(shop.heap_snapshot()) == 3


def test_entries_outlive_later_loads_and_the_estimator():
    est = TSE(EXACT)
    est.load(SHOP)
    kept = est.heap_snapshot()
    est.load([("other", 1)])
    del est
    assert [(e.table_name, e.noisy_size) for e in kept] == [
        ("products", 50), ("users", 100), ("orders", 200)]


def test_subclass_must_call_base_init():
    class Forgets(TSE):
        def __init__(self, epsilon):
            pass

    class Calls(TSE):
        def __init__(self):
            super().__init__(EXACT)

    with pytest.raises(TypeError) as info:
        Forgets(0.5)
    assert str(info.value) == "_varnith.TableSizeEstimator.__init__() must be called when overriding __init__"
    calls = Calls()
    calls.load(SHOP)
    assert calls.noisy_size("users") == 100


@pytest.mark.parametrize("init", [lambda e: e.__init__(0.1), lambda e: TSE.__init__(e, epsilon=0.1),
                                  lambda e: e.__init__()], ids=["method", "unbound", "default"])
def test_second_init_is_refused_and_changes_nothing(shop, init):
    # Ignoring it kept epsilon at the first value, less noise than asked for.
    with pytest.raises(TypeError) as info:
        init(shop)
    assert str(info.value) == ("TableSizeEstimator.__init__() called on an initialised instance; "
                               "epsilon cannot change after construction")
    assert shop.epsilon == EXACT
    assert contents(shop) == [("products", 50), ("users", 100), ("orders", 200)]
