"""The module frame under stress: re-import, sub-interpreters, a second copy
of a library under another name, and instances that never ran __init__.

Anything that could take the interpreter down runs in a child process, so a
crash fails the test instead of ending the run.
"""

import gc
import importlib
import os
import subprocess
import sys
import textwrap
import tracemalloc

import pytest

import _dravik
import _varnith
from module_surface import entry_points

MODULES = ["_varnith", "_dravik"]


def run_child(code, tmp_path=None):
    """Runs code in a fresh interpreter with our sys.path; returns stdout."""
    prelude = f"import sys\nsys.path[:] = {sys.path!r}\n"
    proc = subprocess.run(
        [sys.executable, "-c", prelude + textwrap.dedent(code)],
        capture_output=True, text=True, timeout=120, cwd=tmp_path,
    )
    assert proc.returncode == 0, f"child failed ({proc.returncode}):\n{proc.stdout}\n{proc.stderr}"
    return proc.stdout


@pytest.mark.parametrize("name", MODULES)
def test_reimport_returns_the_same_module_and_objects(name):
    first = importlib.import_module(name)
    members = {k: v for k, v in vars(first).items() if not k.startswith("__")}
    try:
        for _ in range(3):
            del sys.modules[name]
            again = importlib.import_module(name)
            assert again is first
            # The body did not run again: no function or class was replaced.
            assert all(vars(again)[k] is v for k, v in members.items())
    finally:
        sys.modules[name] = first


def _blocks_after_reimports(name, n):
    def reimport(count):
        for _ in range(count):
            del sys.modules[name]
            importlib.import_module(name)

    reimport(50)
    gc.collect()
    tracemalloc.start()
    try:
        before = tracemalloc.take_snapshot()
        reimport(n)
        gc.collect()
        after = tracemalloc.take_snapshot()
    finally:
        tracemalloc.stop()
    return sum(d.count_diff for d in after.compare_to(before, "filename"))


@pytest.mark.xfail(
    strict=True,
    reason="pybind11's module cache hands CPython 3.13 an already executed module "
    "from Py_mod_create; PyModule_FromDefAndSpec2 then drops its md_state and "
    "PyModule_ExecDef allocates a fresh one, so every del+import loses one block",
)
def test_reimport_does_not_leak():
    # Both modules share the frame; one shows it. The difference of two runs
    # cancels what the import system keeps once.
    first = sys.modules["_dravik"]
    try:
        growth = _blocks_after_reimports("_dravik", 1200) - _blocks_after_reimports("_dravik", 400)
    finally:
        sys.modules["_dravik"] = first
    assert growth < 200, f"{growth} blocks kept per 800 re-imports"


def test_own_lock_sub_interpreter_refuses_both_modules():
    out = run_child(
        """
        import _interpreters
        for name in ("_varnith", "_dravik"):
            interp = _interpreters.create("isolated")   # own GIL, strict extension check
            try:
                err = _interpreters.exec(interp, f"import sys; sys.path[:] = {sys.path!r}\\nimport {name}")
            finally:
                _interpreters.destroy(interp)
            print(name, err.type.__name__, err.msg)
        import _varnith, _dravik                          # the main interpreter is unaffected
        assert _dravik.sort_query("SELECT 1 FROM t") == "SELECT 1 FROM t"
        assert _varnith.noisy_count(3, 1e9) == 3
        """
    )
    assert out.splitlines() == [
        f"{name} ImportError module {name} does not support loading in subinterpreters" for name in MODULES
    ]


def test_shared_lock_sub_interpreter_may_use_and_drop_both_modules():
    # A legacy sub-interpreter shares the main lock, so CPython lets the
    # modules load there; that interpreter's pybind11 state must come and go
    # without harming the main one.
    out = run_child(
        """
        import _interpreters, _varnith
        main = _varnith.TableSizeEstimator(1e9)
        main.load([("users", 100)])
        body = '''
        import _varnith, _dravik
        e = _varnith.TableSizeEstimator(1e9)
        e.load([("Orders", 200), ("users", 1)])
        assert e.join_order(["users", "orders", "x"]) == ["users", "orders", "x"]
        entries = e.heap_snapshot()
        assert _dravik.sort_query("UPDATE t SET a = 1") == "UPDATE t SET a = 1"
        '''
        for _ in range(3):
            interp = _interpreters.create("legacy")
            err = _interpreters.exec(interp, f"import sys; sys.path[:] = {sys.path!r}\\n" + body)
            _interpreters.destroy(interp)
            assert err is None, err.formatted
        assert main.noisy_size("USERS") == 100 and main.table_count == 1
        print("ok")
        """
    )
    assert out == "ok\n"


def test_second_copy_under_another_name_is_refused(tmp_path):
    # The same library imported as pkg._varnith would register TableEntry a
    # second time in this interpreter: ImportError, nothing cached, and the
    # first copy keeps working. _dravik registers no types, so its copy loads.
    pkg = tmp_path / "pkg"
    pkg.mkdir()
    (pkg / "__init__.py").write_text("")
    for mod in (_varnith, _dravik):
        os.symlink(mod.__file__, pkg / os.path.basename(mod.__file__))
    out = run_child(
        f"""
        sys.path.insert(0, {str(tmp_path)!r})
        import _varnith
        for _ in range(2):
            try:
                import pkg._varnith
            except ImportError as e:
                print(e, "pkg._varnith" in sys.modules)
        import pkg._dravik, _dravik
        assert pkg._dravik is not _dravik
        assert pkg._dravik.sort_query("UPDATE t SET a = 1") == "UPDATE t SET a = 1"
        e = _varnith.TableSizeEstimator(1e9)
        e.load([("users", 5)])
        print(e.heap_snapshot())
        """
    )
    assert out.splitlines() == [
        'generic_type: type "TableEntry" is already registered! False',
        'generic_type: type "TableEntry" is already registered! False',
        "[TableEntry(table_name='users', noisy_size=5)]",
    ]


# ---- instances that never ran __init__ ------------------------------------------

class ForgetsInit(_varnith.TableSizeEstimator):
    def __init__(self, epsilon=0.5):
        pass


# Arguments for the members that take any; every other member is called
# with none. A member that needs arguments and has none here fails the test
# below with an arity error instead of the check it is meant to reach.
USE_ARGS = {
    "TableSizeEstimator.load": ([("users", 1)],),
    "TableSizeEstimator.noisy_size": ("users",),
    "TableSizeEstimator.join_order": (["users"],),
}

# Every method and property of both classes, read from the classes: a new
# one is covered without being listed.
BLANK_USES = [(name, member) for name, member in entry_points(_varnith)
              if "." in name and not name.endswith(".__init__")]


def use(member, instance, args):
    return member.fget(instance) if isinstance(member, property) else member(instance, *args)


@pytest.mark.parametrize("name, member", BLANK_USES, ids=[name for name, _ in BLANK_USES])
def test_uninitialised_instance_raises_type_error(name, member):
    owner = getattr(_varnith, name.split(".")[0])
    for cls in (owner, ForgetsInit) if owner is _varnith.TableSizeEstimator else (owner,):
        blank = cls.__new__(cls)
        with pytest.raises(TypeError, match="the instance is not initialised"):
            use(member, blank, USE_ARGS.get(name, ()))
        del blank  # destroying it must not touch the missing native object
        gc.collect()


def test_subclass_that_skips_init_fails_at_construction():
    with pytest.raises(TypeError, match=r"_varnith\.TableSizeEstimator\.__init__\(\) must be called"):
        ForgetsInit()


def test_init_on_a_blank_instance_and_again_on_a_live_one():
    blank = _varnith.TableSizeEstimator.__new__(_varnith.TableSizeEstimator)
    blank.__init__(1e9)  # a late __init__ makes it a working estimator
    blank.load([("users", 7)])
    # A second __init__ is refused: the native estimator is neither replaced
    # nor leaked (the leak run repeats this path a million times).
    with pytest.raises(TypeError, match="epsilon cannot change after construction"):
        blank.__init__(2.0)
    assert blank.epsilon == 1e9 and blank.noisy_size("users") == 7
    with pytest.raises(ValueError):
        _varnith.TableSizeEstimator.__new__(_varnith.TableSizeEstimator).__init__(0)


def test_copy_and_pickle_are_refused_not_half_made():
    import copy
    import pickle

    e = _varnith.TableSizeEstimator(1e9)
    e.load([("users", 1)])
    entry = e.heap_snapshot()[0]
    for obj in (e, entry):
        for op in (copy.copy, copy.deepcopy, pickle.dumps):
            with pytest.raises(TypeError, match="pickle"):
                op(obj)
