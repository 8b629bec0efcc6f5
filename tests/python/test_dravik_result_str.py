"""The str that sort_query builds for its result: the result's bytes read
as strict UTF-8 exactly as CPython's own codec reads them (the same
characters in the same compact form, the same UnicodeDecodeError), for
every argument type, on short statements (built under the interpreter
lock) and long ones (worked out and filled without it); and MemoryError,
with the module still working, when memory runs out at any step of a
long call."""

import json
import os
import random
import subprocess
import sys

import pytest

import _dravik

LONG = 200_000  # bytes: well past the size from which the lock is let go


class _Str(str):
    pass


class _Bytes(bytes):
    pass


class _ByteArray(bytearray):
    pass


# One fragment of every kind the decoder tells apart: each length of
# sequence at the ends of its range, and every way of being ill-formed.
VALID = [b"a", b"\xc2\x80", b"\xc3\xa9", b"\xc3\xbf", b"\xc4\x80", b"\xdf\xbf", b"\xe0\xa0\x80",
         b"\xe2\x82\xac", b"\xed\x9f\xbf", b"\xee\x80\x80", b"\xef\xbf\xbf", b"\xf0\x90\x80\x80",
         b"\xf0\x9f\x98\x80", b"\xf4\x8f\xbf\xbf"]
INVALID = [b"\x80", b"\xbf", b"\xc0\x80", b"\xc1\xbf", b"\xc2", b"\xc2\xc3\xa9", b"\xe0\x80\x80",
           b"\xe0\x9f\xbf", b"\xe2\x82", b"\xed\xa0\x80", b"\xed\xbf\xbf", b"\xf0\x80\x80\x80",
           b"\xf0\x8f\xbf\xbf", b"\xf0\x9f\x98", b"\xf4\x90\x80\x80", b"\xf5\x80\x80\x80", b"\xfe",
           b"\xff"]


def rewritten(text: bytes) -> bytes:
    """A SELECT whose list gets sorted, with `text` quoted in its tail."""
    return b"SELECT b, a FROM t WHERE x = '" + text + b"'"


def kept(text: bytes) -> bytes:
    """A statement that comes back unchanged, ending in `text`."""
    return b"UPDATE t SET x = 1 WHERE y = '" + text


def decoded(sql: bytes):
    """What CPython's codec makes of `sql`: the str, or its error's message."""
    try:
        return sql.decode("utf-8")
    except UnicodeDecodeError as e:
        return ("UnicodeDecodeError", str(e))


def outcome(arg):
    try:
        return _dravik.sort_query(arg)
    except UnicodeDecodeError as e:
        return ("UnicodeDecodeError", str(e))


def assert_same_str(got, want, arg):
    """Equal, and a str built in the same compact form: one that holds
    only ASCII but is not marked so, or is wider than it needs, compares
    equal to its canonical twin in some cases, but not in size or
    isascii()."""
    assert got == want
    if isinstance(want, str) and got is not arg:
        fresh = (want + ".")[:-1]  # without the UTF-8 cache a call may have given `want`
        assert type(got) is str
        assert (sys.getsizeof(got), got.isascii()) == (sys.getsizeof(fresh), fresh.isascii())


def check(sql: bytes):
    """sort_query on `sql` as bytes, bytearray and their subclasses, and as
    str when it has one, gives the codec's reading of the statement or of
    its rewrite (which of the two is the sorter's business: the list comes
    out sorted or not at all). Returns whether it was rewritten."""
    options = [decoded(sql), decoded(sql.replace(b"SELECT b, a", b"SELECT a, b", 1))]
    got = outcome(sql)
    assert got in options, (sql[:80], got)
    want = options[options.index(got)]
    for kind in (bytearray, _Bytes, _ByteArray):
        arg = kind(sql)
        assert_same_str(outcome(arg), want, arg)
    if isinstance(options[0], str):
        text = options[0]
        for arg in (text, _Str(text)):
            assert_same_str(outcome(arg), want, arg)
        same = _dravik.sort_query(text)
        assert (same is text) == (want == text)
    return got is not options[0] and got != options[0]


@pytest.mark.parametrize("size", [0, LONG], ids=["short", "long"])
@pytest.mark.parametrize("fragment", VALID + INVALID, ids=lambda f: f.hex())
def test_every_kind_of_sequence_reads_as_the_codec_reads_it(fragment, size):
    pad = b" " * size
    # In a rewritten tail, at the very end of the input (cut sequences
    # with nothing after them), and at its very start.
    for sql in (rewritten(fragment) + pad, pad + kept(fragment), fragment + rewritten(b"x") + pad):
        check(sql)


@pytest.mark.parametrize("size", [0, LONG], ids=["short", "long"])
def test_random_mixes_of_sequences_read_as_the_codec_reads_them(size):
    rng = random.Random(20)
    rewrites = 0
    for _ in range(150 if size else 600):
        pool = VALID if rng.random() < 0.7 else VALID + INVALID
        text = b"".join(rng.choice(pool) * rng.randint(1, 3) for _ in range(rng.randint(1, 12)))
        rewrites += check(rewritten(text) + b" " * size)
    assert rewrites > 0


@pytest.mark.parametrize("size", [0, LONG], ids=["short", "long"])
@pytest.mark.parametrize("items, want", [
    ("b, a", "a, b"),
    ("é, z", "z, é"),          # latin-1 range: one byte per character
    ("ÿ, b, a", "a, b, ÿ"),
    ("€, a", "a, €"),          # two bytes per character
    ("😀, ÿ, a", "a, ÿ, 😀"),  # four bytes per character
])
def test_rewritten_lists_come_back_in_the_narrowest_form(items, want, size):
    tail = " AND k = 'ü'" if size and not want.isascii() else " AND k = 1"
    where = tail * (size // len(tail.encode()))
    sql, expected = f"SELECT {items} FROM t WHERE true{where}", f"SELECT {want} FROM t WHERE true{where}"
    for arg in (sql, _Str(sql), sql.encode(), bytearray(sql.encode())):
        got = _dravik.sort_query(arg)
        assert_same_str(got, expected, arg)
        assert got is not arg


# Leaves room for the statements but not for one more copy of the longest,
# so a long call runs out of memory at the step named, each on a path of
# its own: the copy of a bytearray (with the lock held), the rewrite of a
# non-ASCII statement (without it) and the result str (with it again).
MEMORY_CHILD = r"""
import json, resource, _dravik
n = 64 << 20
ascii = b"SELECT b, a FROM t WHERE " + b"x = 1 AND " * (n // 10) + b"true"
wide = b"SELECT b, a FROM t WHERE " + b"x = '\xc3\xa9' AND " * (n // 13) + b"true"
shared, text = bytearray(ascii), ascii.decode()
calls = {
    "bytearray copied": lambda: _dravik.sort_query(shared),
    "rewrite of non-ASCII bytes": lambda: _dravik.sort_query(wide),
    "result of ASCII bytes": lambda: _dravik.sort_query(ascii),
    "result of a str": lambda: _dravik.sort_query(text),
}
with open("/proc/self/status") as status:
    vm = next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmSize:"))
soft, hard = resource.getrlimit(resource.RLIMIT_AS)
resource.setrlimit(resource.RLIMIT_AS, (vm + (16 << 20), hard))
outcomes = {}
for name, call in calls.items():
    try:
        call()
        outcomes[name] = "returned"
    except Exception as e:
        outcomes[name] = type(e).__name__
    outcomes[name + ", then a short one"] = _dravik.sort_query(b"SELECT b, a FROM t")
resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
outcomes["afterwards"] = _dravik.sort_query(ascii)[:18]
print(json.dumps(outcomes))
"""


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="RLIMIT_AS and /proc are Linux's")
@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                    reason="AddressSanitizer reserves address space of its own and aborts when it runs out")
def test_running_out_of_memory_in_a_long_call_is_a_memory_error():
    run = subprocess.run([sys.executable, "-c", MEMORY_CHILD], capture_output=True, text=True, timeout=300)
    assert run.returncode == 0, run.stderr
    outcomes = json.loads(run.stdout)
    for step in ("bytearray copied", "rewrite of non-ASCII bytes", "result of ASCII bytes", "result of a str"):
        assert outcomes[step] == "MemoryError", step
        assert outcomes[step + ", then a short one"] == "SELECT a, b FROM t"
    assert outcomes["afterwards"] == "SELECT a, b FROM t"
