"""What `_varnith` shows to Python: docstrings, signatures, error texts,
attributes, and how it behaves on re-import."""

import ctypes
import importlib
import sys

import pytest

import _varnith
from module_surface import entry_points, run_docstring_examples

FLOAT = "typing.SupportsFloat | typing.SupportsIndex"
INT = "typing.SupportsInt | typing.SupportsIndex"
EST = "_varnith.TableSizeEstimator"


def lines(*rows):
    """Joins (leading spaces, text) rows with LF, the way the texts are laid out."""
    return "\n".join(" " * spaces + text for spaces, text in rows)


MODULE_DOC = lines(
    (0, ""),
    (8, "Varnith \u2014 Differentially private table size estimator."),
    (0, ""),
    (8, "Adds Laplace(sensitivity/epsilon) noise to table row-count estimates"),
    (8, "from pg_class and stores them in a hash map + min-heap.  The map"),
    (8, "drives smallest-first join ordering in the DRAVIK pipeline without ever"),
    (8, "storing or exposing true table sizes."),
    (4, ""),
)

LAPLACE_SAMPLE_DOC = lines(
    (0, ""),
    (8, "Draw one non-negative sample from Laplace(0, scale)."),
    (0, ""),
    (8, "Uses the inverse-CDF method then takes the absolute value so the"),
    (8, "result is always >= 0 (table sizes cannot be negative)."),
    (0, ""),
    (8, "Args:"),
    (12, "scale (float): b = sensitivity / epsilon.  Must be > 0."),
    (8, "Returns:"),
    (12, "float: Non-negative Laplace sample."),
    (8, ""),
)

NOISY_COUNT_DOC = lines(
    (0, ""),
    (8, "Add Laplace noise to a true row count and return a non-negative integer."),
    (0, ""),
    (8, "Satisfies epsilon-differential privacy for the given sensitivity."),
    (0, ""),
    (8, "Args:"),
    (12, "true_count (int):    Raw row count (e.g. from pg_class.reltuples)."),
    (12, "epsilon (float):     Privacy budget.  Smaller => more noise."),
    (12, "sensitivity (float): Query sensitivity, default 1 (one row)."),
    (8, "Returns:"),
    (12, "int: Noisy, non-negative row-count estimate."),
    (8, ""),
)

INIT_DOC = lines(
    (0, ""),
    (12, "Create a TableSizeEstimator."),
    (0, ""),
    (12, "Args:"),
    (16, "epsilon (float): Privacy budget (default 0.5)."),
    (33, "Smaller => more Laplace noise => more privacy."),
    (12, ""),
)

LOAD_DOC = lines(
    (0, ""),
    (12, "Load raw catalog row-count estimates, apply Laplace noise, and"),
    (12, "rebuild the internal hash map and min-heap."),
    (0, ""),
    (12, "Args:"),
    (16, "catalog (list[tuple[str, int]]): List of (table_name, true_row_count)"),
    (49, "pairs, e.g. from pg_class.reltuples."),
    (12, "Example:"),
    (16, '>>> est.load([("users", 100), ("orders", 200), ("products", 50)])'),
    (12, ""),
)

NOISY_SIZE_DOC = lines(
    (0, ""),
    (12, "Look up the noisy estimate for a single table."),
    (0, ""),
    (12, "Args:"),
    (16, "table_name (str): Table name (case-insensitive)."),
    (12, "Returns:"),
    (16, "int: Noisy row count, or -1 if the table is not in the map."),
    (12, ""),
)

JOIN_ORDER_DOC = lines(
    (0, ""),
    (12, "Return the given table names sorted smallest-first using noisy estimates."),
    (12, "Tables not in the map are sorted last."),
    (0, ""),
    (12, "Args:"),
    (16, "tables (list[str]): Table names from a FROM/JOIN clause."),
    (12, "Returns:"),
    (16, "list[str]: Same names reordered smallest \u2192 largest."),
    (0, ""),
    (12, "Example:"),
    (16, '>>> est.join_order(["orders", "users", "products"])'),
    (16, "['products', 'users', 'orders']"),
    (12, ""),
)

HEAP_SNAPSHOT_DOC = lines(
    (0, ""),
    (12, "Return all tracked tables sorted smallest \u2192 largest as TableEntry objects."),
    (12, "Non-destructive \u2014 the internal heap is unchanged."),
    (0, ""),
    (12, "Returns:"),
    (16, "list[TableEntry]: Sorted snapshot of the heap."),
    (12, ""),
)

TSE = _varnith.TableSizeEstimator

CALLABLES = [
    pytest.param(
        _varnith.laplace_sample,
        f"laplace_sample(scale: {FLOAT}) -> float",
        LAPLACE_SAMPLE_DOC,
        id="laplace_sample",
    ),
    pytest.param(
        _varnith.noisy_count,
        f"noisy_count(true_count: {INT}, epsilon: {FLOAT}, sensitivity: {FLOAT} = 1.0) -> int",
        NOISY_COUNT_DOC,
        id="noisy_count",
    ),
    pytest.param(
        TSE.__init__, f"__init__(self: {EST}, epsilon: {FLOAT} = 0.5) -> None", INIT_DOC, id="__init__"
    ),
    pytest.param(
        TSE.load,
        f"load(self: {EST}, catalog: collections.abc.Sequence[tuple[str, {INT}]]) -> None",
        LOAD_DOC,
        id="load",
    ),
    pytest.param(
        TSE.noisy_size, f"noisy_size(self: {EST}, table_name: str) -> int", NOISY_SIZE_DOC, id="noisy_size"
    ),
    pytest.param(
        TSE.join_order,
        f"join_order(self: {EST}, tables: collections.abc.Sequence[str]) -> list[str]",
        JOIN_ORDER_DOC,
        id="join_order",
    ),
    pytest.param(
        TSE.heap_snapshot,
        f"heap_snapshot(self: {EST}) -> list[_varnith.TableEntry]",
        HEAP_SNAPSHOT_DOC,
        id="heap_snapshot",
    ),
    pytest.param(
        _varnith.TableEntry.__repr__, "__repr__(self: _varnith.TableEntry) -> str", None, id="__repr__"
    ),
]


def test_module_docstring_and_attribute_order():
    assert _varnith.__doc__ == MODULE_DOC
    own = [name for name in vars(_varnith) if not name.startswith("__")]
    assert own == ["laplace_sample", "noisy_count", "TableEntry", "TableSizeEstimator"]


@pytest.mark.parametrize("func, signature, doc", CALLABLES)
def test_callable_doc_is_signature_then_docstring(func, signature, doc):
    expected = signature + "\n" if doc is None else signature + "\n\n" + doc + "\n"
    assert func.__doc__ == expected


def test_docstring_examples_run():
    # The noise (mean 2 rows at the default epsilon) never bridges the gaps
    # of 50 rows between the example's tables.
    ran = run_docstring_examples(_varnith, {"est": TSE()})
    assert ran == ["TableSizeEstimator.load", "TableSizeEstimator.join_order"]


@pytest.mark.parametrize("func", [_varnith.laplace_sample, _varnith.noisy_count])
def test_free_function_identity(func):
    assert func.__text_signature__ is None
    assert func.__module__ == "_varnith"
    assert func.__name__ in ("laplace_sample", "noisy_count")


PROPERTIES = [
    (TSE, "table_count", "Number of tables currently tracked in the estimator."),
    (TSE, "epsilon", "Privacy budget this estimator was constructed with."),
    (_varnith.TableEntry, "table_name", ""),
    (_varnith.TableEntry, "noisy_size", ""),
]


def test_the_tables_above_pin_every_entry_point():
    pinned = [p.values[0] for p in CALLABLES] + [getattr(owner, name) for owner, name, _ in PROPERTIES]
    pinned += [_varnith.TableEntry, TSE]  # the classes themselves: test_class_identity
    missing = [name for name, obj in entry_points(_varnith) if not any(obj is p for p in pinned)]
    assert missing == []


@pytest.mark.parametrize("owner, name, doc", PROPERTIES)
def test_properties_are_getter_only(owner, name, doc):
    prop = vars(owner)[name]
    assert type(prop) is property
    assert prop.__doc__ == doc
    assert prop.fset is None and prop.fdel is None


@pytest.mark.parametrize("cls", [_varnith.TableEntry, TSE])
def test_class_identity(cls):
    assert cls.__doc__ is None
    assert cls.__module__ == "_varnith"
    assert cls.__qualname__ == cls.__name__
    assert repr(cls) == f"<class '_varnith.{cls.__name__}'>"
    expected = {
        _varnith.TableEntry: ["_pybind11_conduit_v1_", "noisy_size", "table_name"],
        TSE: ["_pybind11_conduit_v1_", "epsilon", "heap_snapshot", "join_order", "load",
              "noisy_size", "table_count"],
    }[cls]
    assert sorted(name for name in vars(cls) if not name.startswith("__")) == expected


def test_estimator_uses_the_default_object_repr():
    est = TSE()
    assert repr(est).startswith("<_varnith.TableSizeEstimator object at 0x")


@pytest.mark.parametrize(
    "call, message",
    [
        (
            lambda: _varnith.laplace_sample("x"),
            "laplace_sample(): incompatible function arguments. The following argument types are supported:\n"
            f"    1. (scale: {FLOAT}) -> float\n"
            "\n"
            "Invoked with: 'x'",
        ),
        (
            lambda: _varnith.laplace_sample(),
            "laplace_sample(): incompatible function arguments. The following argument types are supported:\n"
            f"    1. (scale: {FLOAT}) -> float\n"
            "\n"
            "Invoked with: ",
        ),
        (
            lambda: _varnith.noisy_count(100, 1.0, sensitivity=None),
            "noisy_count(): incompatible function arguments. The following argument types are supported:\n"
            f"    1. (true_count: {INT}, epsilon: {FLOAT}, sensitivity: {FLOAT} = 1.0) -> int\n"
            "\n"
            "Invoked with: 100, 1.0; kwargs: sensitivity=None",
        ),
        (
            lambda: TSE("x"),
            "__init__(): incompatible constructor arguments. The following argument types are supported:\n"
            f"    1. _varnith.TableSizeEstimator(epsilon: {FLOAT} = 0.5)\n"
            "\n"
            "Invoked with: 'x'",
        ),
        (
            lambda: TSE(0.5).noisy_size(table_name=3),
            "noisy_size(): incompatible function arguments. The following argument types are supported:\n"
            f"    1. (self: {EST}, table_name: str) -> int\n"
            "\n"
            "Invoked with: <_varnith.TableSizeEstimator object at 0x",
        ),
    ],
    ids=["laplace_sample-str", "laplace_sample-missing", "noisy_count-kwargs", "constructor", "method"],
)
def test_mismatched_arguments_message(call, message):
    with pytest.raises(TypeError) as info:
        call()
    text = str(info.value)
    if message.endswith("0x"):  # the address of self varies
        assert text.startswith(message)
        assert text.endswith(">; kwargs: table_name=3")
    else:
        assert text == message


def test_table_entry_has_no_constructor():
    with pytest.raises(TypeError, match=r"^_varnith\.TableEntry: No constructor defined!$"):
        _varnith.TableEntry()


def test_instances_take_no_new_attributes():
    est = TSE()
    est.load([("users", 1)])
    entry = est.heap_snapshot()[0]
    for obj, names in [(est, ["table_count", "epsilon", "anything"]),
                       (entry, ["table_name", "noisy_size", "anything"])]:
        assert not hasattr(obj, "__dict__")
        for name in names:
            with pytest.raises(AttributeError):
                setattr(obj, name, 1)
            if name != "anything":
                with pytest.raises(AttributeError):
                    delattr(obj, name)


def test_reimport_returns_the_same_objects():
    module = sys.modules["_varnith"]
    function, cls = module.laplace_sample, module.TableSizeEstimator
    del sys.modules["_varnith"]
    try:
        again = importlib.import_module("_varnith")
    finally:
        sys.modules["_varnith"] = module
    assert again is module
    assert again.laplace_sample is function
    assert again.TableSizeEstimator is cls


# The library's native interface beside PyInit__varnith (Itanium C++ ABI
# names, int64_t as long): these must stay exported, the core's internals
# hidden.
NATIVE_EXPORTS = [
    "_ZN2dp14laplace_sampleEd",
    "_ZN2dp11noisy_countEldd",
    "_ZN2dp7MinHeap4pushERKNS_10TableEntryE",
    "_ZN2dp7MinHeap3popEv",
    "_ZNK2dp7MinHeap4peekEv",
    "_ZNK2dp7MinHeap8snapshotEv",
    "_ZN2dp7MinHeap9bubble_upEm",
    "_ZN2dp7MinHeap9sift_downEm",
    "_ZN2dp18TableSizeEstimatorC1Ed",
    # std::string_view as libstdc++ (GCC builds) or libc++ (the wheel) mangles it.
    ("_ZNK2dp18TableSizeEstimator10noisy_sizeESt17basic_string_viewIcSt11char_traitsIcEE",
     "_ZNK2dp18TableSizeEstimator10noisy_sizeENSt3__117basic_string_viewIcNS1_11char_traitsIcEEEE"),
    "_ZNK2dp18TableSizeEstimator13heap_snapshotEv",
]
HIDDEN = ["_ZN2dp8internal9os_random4fillEPhmPKc", "_ZN2dp13NameSizeMap7reserveEm"]


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="mangled names as on Linux")
def test_library_exports_the_core_api_and_nothing_internal():
    lib = ctypes.CDLL(_varnith.__file__)
    def exported(name: str | tuple[str, ...]) -> bool:
        return any(hasattr(lib, n) for n in ((name,) if isinstance(name, str) else name))
    assert [name for name in NATIVE_EXPORTS if not exported(name)] == []
    assert [name for name in HIDDEN if hasattr(lib, name)] == []
