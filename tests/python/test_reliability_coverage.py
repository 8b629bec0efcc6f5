"""Lists outside tests/python that claim to cover every entry point of the
modules, checked against the entry points read from the modules themselves
(module_surface), so that a new function, method or property cannot be left
out of them. (The docstring tables and the uninitialised-instance uses are
checked, or derived, where they live.)"""

import ast
import pathlib
import sys

from module_surface import all_entry_points

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "leaks"))
import entry_points  # noqa: E402  (the leak run's calls)


def test_the_leak_run_calls_every_entry_point():
    labels = [label for label, _ in entry_points.CALLS]
    missing = [name for name in all_entry_points() if not any(label.startswith(name + " ") for label in labels)]
    assert missing == []


def test_the_typed_example_uses_every_entry_point():
    tree = ast.parse((ROOT / "examples" / "typed_usage.py").read_text())
    nodes = list(ast.walk(tree))
    used = ({n.attr for n in nodes if isinstance(n, ast.Attribute)}
            | {n.id for n in nodes if isinstance(n, ast.Name)}
            | {a.name for n in nodes if isinstance(n, ast.ImportFrom) for a in n.names})
    called = {n.func.id if isinstance(n.func, ast.Name) else getattr(n.func, "attr", None)
              for n in nodes if isinstance(n, ast.Call)}
    shown_with_repr = any(isinstance(n, ast.FormattedValue) and n.conversion == ord("r") for n in nodes)
    missing = []
    for name in all_entry_points():
        last = name.rsplit(".", 1)[-1]
        if last.endswith("()"):  # a class: named (TableEntry has no constructor to call)
            found = last[:-2] in used
        elif last == "__init__":
            found = name.split(".")[0] in called
        elif last == "__repr__":
            found = shown_with_repr or "repr" in called
        else:
            found = last in used
        if not found:
            missing.append(name)
    assert missing == []
