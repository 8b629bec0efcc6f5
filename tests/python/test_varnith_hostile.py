"""Guarantees that must hold on unusual hosts and under failure: any
locale, an allocation failure part way through a load, counts too large
for a double. (Crafted hash collisions and bare fork system calls are
covered by the C++ tests; NaN arguments by the domain-error tables.)

The locale tests build their locales with localedef into a temporary
folder (LOCPATH), so they need neither root nor an installed locale, only
the locale sources of Debian's `locales` package.
"""

import json
import os
import shutil
import subprocess
import sys

import pytest

import _varnith

LOCALES = {  # name: (localedef -i, -f)
    "tr_TR.UTF-8": ("tr_TR", "UTF-8"),
    "de_DE.ISO-8859-1": ("de_DE", "ISO-8859-1"),
}

# Escapes only: under a Latin-1 locale the child would decode a UTF-8
# command line as Latin-1.
LOCALE_CHILD = r"""
import ctypes, json, locale
import _varnith
libc = ctypes.CDLL(None)
est = _varnith.TableSizeEstimator(1e9)
est.load([("ITEMS", 5), ("\u00c4rger", 7), ("Stra\u00dfe", 9)])
print(json.dumps({
    "ctype": locale.setlocale(locale.LC_CTYPE),
    "libc_tolower": [libc.tolower(ord("I")), libc.tolower(0xC4)],
    "sizes": [est.noisy_size(n) for n in ("items", "Items", "\u00e4rger", "\u00c4RGER", "STRASSE", "stra\u00dfe")],
    "names": sorted(e.table_name for e in est.heap_snapshot()),
    "reprs": sorted(repr(e) for e in est.heap_snapshot()),
    "order": est.join_order(["\u00c4rger", "items", "ghost"]),
}))
"""


@pytest.fixture(scope="module")
def locale_dir(tmp_path_factory):
    if shutil.which("localedef") is None:
        pytest.skip("localedef is not installed (Debian: apt-get install locales)")
    folder = tmp_path_factory.mktemp("locales")
    for name, (source, charmap) in LOCALES.items():
        # localedef exits 1 on mere warnings, so judge by what it wrote.
        run = subprocess.run(["localedef", "-i", source, "-f", charmap, str(folder / name)],
                             capture_output=True, text=True)
        if not (folder / name / "LC_CTYPE").exists():
            pytest.skip(f"localedef could not build {name}: {run.stderr.strip()[-300:]}")
    return folder


@pytest.mark.parametrize("name", LOCALES)
def test_folding_ignores_the_locale(locale_dir, name):
    env = dict(os.environ, LOCPATH=str(locale_dir), LC_ALL=name)
    run = subprocess.run([sys.executable, "-c", LOCALE_CHILD], env=env, capture_output=True,
                         text=True, timeout=60)
    assert run.returncode == 0, run.stderr
    got = json.loads(run.stdout)
    # The child really runs under the odd locale: the C library's tolower
    # leaves 'I' alone under tr_TR and lowers the Latin-1 byte of \u00c4
    # under de_DE.ISO-8859-1.
    assert got["ctype"] == name
    assert got["libc_tolower"] == ([ord("I"), 0xC4] if name.startswith("tr") else [ord("i"), 0xE4])
    # Only A to Z fold: \u00e4 does not meet \u00c4, but the ASCII letters of
    # \u00c4RGER do fold. Every other byte, so every UTF-8 name, stays.
    assert got["sizes"] == [5, 5, -1, 7, -1, 9]
    assert got["names"] == ["items", "stra\u00dfe", "\u00c4rger"]
    assert got["reprs"] == ["TableEntry(table_name='items', noisy_size=5)",
                            "TableEntry(table_name='stra\u00dfe', noisy_size=9)",
                            "TableEntry(table_name='\u00c4rger', noisy_size=7)"]
    assert got["order"] == ["items", "\u00c4rger", "ghost"]


# Leaves room for the binding's copy of a 64 MiB catalog but not for the map
# and heap copies of its names as well, so the native load runs out of
# memory part way through.
MEMORY_CHILD = r"""
import json, resource, _varnith
est = _varnith.TableSizeEstimator(1e9)
est.load([("users", 100), ("orders", 200)])
big = [(f"{i:04d}" + "x" * (1 << 20), i) for i in range(64)]
with open("/proc/self/status") as status:
    vm = next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmSize:"))
soft, hard = resource.getrlimit(resource.RLIMIT_AS)
resource.setrlimit(resource.RLIMIT_AS, (vm + (96 << 20), hard))
try:
    est.load(big)
    outcome = "loaded"
except MemoryError:
    outcome = "MemoryError"
resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
print(json.dumps([outcome, est.table_count, sorted((e.table_name, e.noisy_size) for e in est.heap_snapshot()),
                  est.noisy_size("USERS"), est.noisy_size("0000" + "x" * (1 << 20))]))
"""


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="RLIMIT_AS and /proc are Linux's")
@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                    reason="AddressSanitizer reserves address space of its own and aborts when it runs out")
def test_load_that_runs_out_of_memory_keeps_the_previous_catalog():
    run = subprocess.run([sys.executable, "-c", MEMORY_CHILD], capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    outcome, count, entries, users, first_big = json.loads(run.stdout)
    assert outcome == "MemoryError"
    assert (count, entries, users, first_big) == (2, [["orders", 200], ["users", 100]], 100, -1)


# A non-ASCII str makes its UTF-8 form on first use: 64 MiB of \u00e9 need
# 128 MiB more, which the limit does not leave. Each text parameter must
# report that as MemoryError, not as incompatible arguments (TypeError).
TEXT_MEMORY_CHILD = r"""
import json, resource, _dravik, _varnith
est = _varnith.TableSizeEstimator(1e9)
est.load([("users", 100)])
text = "\u00e9" * (64 << 20)
calls = {
    "noisy_size": lambda: est.noisy_size(text),
    "load": lambda: est.load([("orders", 1), (text, 2)]),
    "join_order": lambda: est.join_order(["users", text]),
    "sort_query": lambda: _dravik.sort_query(text),
}
with open("/proc/self/status") as status:
    vm = next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmSize:"))
soft, hard = resource.getrlimit(resource.RLIMIT_AS)
resource.setrlimit(resource.RLIMIT_AS, (vm + (32 << 20), hard))
outcomes = {}
for name, call in calls.items():
    try:
        call()
        outcomes[name] = "returned"
    except Exception as e:
        outcomes[name] = type(e).__name__
resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
print(json.dumps([outcomes, est.table_count, est.noisy_size("users"), est.noisy_size(text)]))
"""


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="RLIMIT_AS and /proc are Linux's")
@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                    reason="AddressSanitizer reserves address space of its own and aborts when it runs out")
def test_running_out_of_memory_while_reading_a_str_is_a_memory_error():
    run = subprocess.run([sys.executable, "-c", TEXT_MEMORY_CHILD], capture_output=True, text=True,
                         timeout=120)
    assert run.returncode == 0, run.stderr
    outcomes, count, users, text = json.loads(run.stdout)
    assert outcomes == dict.fromkeys(["noisy_size", "load", "join_order", "sort_query"], "MemoryError")
    assert (count, users, text) == (1, 100, -1)  # the estimator as it was


@pytest.mark.parametrize("count", [2**53 + 1, 2**60 + 1, 2**63 - 2])
def test_counts_too_large_for_a_double_never_come_back_lower(count):
    assert min(_varnith.noisy_count(count, 0.5) for _ in range(2000)) >= count
    assert _varnith.noisy_count(count, 1e9) == count
    est = _varnith.TableSizeEstimator(1e9)
    est.load([("big", count)])
    assert est.noisy_size("big") == count
