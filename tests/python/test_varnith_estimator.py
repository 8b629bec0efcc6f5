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


REFUSED_CATALOGS = {
    "dict": lambda: dict(SHOP),
    "str": lambda: "users",
    "bytes": lambda: b"users",
    "None": lambda: None,
    "list iterator": lambda: iter(SHOP),
    "dict keys": lambda: dict(SHOP).keys(),
    "float count": lambda: [("users", 100), ("orders", 2.0)],
    "one-element pair": lambda: [("users",)],
    "three-element pair": lambda: [("users", 1, 2)],
    "count above int64": lambda: [("users", 2**63)],
    "count below int64": lambda: [("users", -(2**63) - 1)],
    "int name": lambda: [(5, 1)],
    "None name": lambda: [(None, 1)],
    "lone surrogate": lambda: [("\ud800", 1)],
    "pair not a sequence": lambda: [5],
    "str as pair": lambda: ["ab"],
}


@pytest.mark.parametrize("make", REFUSED_CATALOGS.values(), ids=REFUSED_CATALOGS.keys())
def test_load_refuses_and_keeps_contents(shop, make):
    before = contents(shop)
    with pytest.raises(TypeError, match=r"^load\(\): incompatible function arguments"):
        shop.load(make())
    assert contents(shop) == before
    assert shop.table_count == 3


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


@pytest.mark.parametrize("tables", ["users", b"users", None, {"users": 1}, iter(["users"]), [1]],
                         ids=["str", "bytes", "None", "dict", "iterator", "int item"])
def test_join_order_refuses(shop, tables):
    with pytest.raises(TypeError, match=r"^join_order\(\): incompatible function arguments"):
        shop.join_order(tables)


def test_join_order_result_must_decode(shop):
    before = contents(shop)
    with pytest.raises(UnicodeDecodeError):
        shop.join_order([b"\xff"])
    assert contents(shop) == before
    assert shop.noisy_size(b"\xff") == -1


def test_undecodable_stored_name():
    est = TSE(EXACT)
    est.load([(b"caf\xe9", 3)])
    entry = est.heap_snapshot()[0]
    assert entry.noisy_size == 3
    with pytest.raises(UnicodeDecodeError):
        entry.table_name
    with pytest.raises(UnicodeDecodeError):
        repr(entry)
    assert est.noisy_size(b"CAF\xe9") == 3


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


def test_second_init_leaves_the_estimator_as_it_was(shop):
    shop.__init__(0.1)
    assert shop.epsilon == EXACT
    assert contents(shop) == [("products", 50), ("users", 100), ("orders", 200)]


def _uninitialised_estimator_uses():
    return {
        "load": lambda o: o.load(SHOP),
        "load refused arg": lambda o: o.load(None),
        "noisy_size": lambda o: o.noisy_size("users"),
        "join_order": lambda o: o.join_order(["users"]),
        "heap_snapshot": lambda o: o.heap_snapshot(),
        "table_count": lambda o: o.table_count,
        "epsilon": lambda o: o.epsilon,
    }


@pytest.mark.parametrize("use", _uninitialised_estimator_uses().values(),
                         ids=_uninitialised_estimator_uses().keys())
def test_uninitialised_estimator_raises_type_error(use):
    bare = TSE.__new__(TSE)
    with pytest.raises(TypeError):
        use(bare)
    del bare  # destroying it must not touch the missing native object


@pytest.mark.parametrize(
    "use",
    [lambda o: o.table_name, lambda o: o.noisy_size, repr, str],
    ids=["table_name", "noisy_size", "repr", "str"],
)
def test_uninitialised_entry_raises_type_error(use):
    bare = _varnith.TableEntry.__new__(_varnith.TableEntry)
    with pytest.raises(TypeError):
        use(bare)


def test_uninitialised_estimator_can_still_be_initialised():
    bare = TSE.__new__(TSE)
    bare.__init__(EXACT)
    bare.load(SHOP)
    assert bare.noisy_size("orders") == 200
