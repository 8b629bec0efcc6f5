"""The entry points of _varnith and _dravik, read from the module objects
themselves, so that every list claiming to cover them all (the leak run's
calls, the uninitialised-instance uses, the docstring table, the typed
example) is checked against what the modules really define; and a runner
for the docstrings' examples."""

import doctest

import _dravik
import _varnith

MODULES = (_varnith, _dravik)


def entry_points(module):
    """(name, object) of each way in, in definition order: each function
    ("laplace_sample"), each class call ("TableEntry()"), and each method and
    property a class binds ("TableSizeEstimator.load", "TableEntry.__repr__"),
    leaving out pybind11's own _pybind11_conduit_v1_."""
    found = []
    for name, obj in vars(module).items():
        if name.startswith("__"):
            continue
        if not isinstance(obj, type):
            found.append((name, obj))
            continue
        found.append((f"{name}()", obj))
        for member, value in vars(obj).items():
            bound = isinstance(value, property) or type(value).__name__ == "instancemethod"
            if bound and member != "_pybind11_conduit_v1_":
                found.append((f"{name}.{member}", getattr(obj, member)))
    return found


def all_entry_points():
    return [name for module in MODULES for name, _ in entry_points(module)]


def run_docstring_examples(module, globs):
    """Runs the examples of every docstring of the module (and of its
    functions, classes and members) in one namespace, in definition order, as
    a reader would: load's example fills the estimator that join_order's then
    orders. Returns the names of the docstrings that had examples."""
    docs = [(module.__name__, module.__doc__)] + [(name, obj.__doc__) for name, obj in entry_points(module)]
    runner = doctest.DocTestRunner()
    parser = doctest.DocTestParser()
    ran = []
    for name, doc in docs:
        if not isinstance(doc, str):
            continue
        test = parser.get_doctest(doc, globs, name, None, 0)
        if test.examples:
            test.globs = globs  # one namespace for all, not doctest's copies
            runner.run(test, clear_globs=False)
            ran.append(name)
    assert runner.failures == 0
    return ran
