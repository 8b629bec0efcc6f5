"""sort_query from many threads at once, on statements long enough to be
rewritten, and their result str filled, without the interpreter lock:
every thread must get its own exact result (or UnicodeDecodeError),
whatever the argument type and width of text, also when all of them pass
the very same object at once; and a bytearray that another thread keeps
changing must never be read half-changed (it is read, or copied, only
under the lock)."""

import sys
import threading

import pytest

import _dravik

TAIL_BYTES = 300_000  # several times the size from which the lock is let go
THREADS = 6
ROUNDS = 8
SORTERS = 3  # threads reading the shared bytearray
CALLS = 100  # per such thread


def statement(columns, unit, order_by="", size=TAIL_BYTES):
    """A SELECT of `columns` with a WHERE clause of about `size` bytes."""
    where = unit * (size // len(unit.encode())) + "true" + order_by
    return f"SELECT {', '.join(columns)} FROM t WHERE {where}"


class _Str(str):
    pass


class _Bytes(bytes):
    pass


def cases():
    """(argument, expected result, whether the argument itself comes back)."""
    ascii_cols = [f"c{n:03d}" for n in range(40, 0, -1)]
    asc = statement(ascii_cols, "o_custkey = 42 AND ")
    asc_sorted = statement(sorted(ascii_cols), "o_custkey = 42 AND ")
    wide = statement(["é", "z", "b"], "x = 'ü' AND ")  # UTF-8 read from the str's cache
    wide_sorted = statement(["b", "z", "é"], "x = 'ü' AND ")
    bmp = statement(["€", "a"], "x = '中' AND ")  # two bytes per character in the result
    bmp_sorted = statement(["a", "€"], "x = '中' AND ")
    astral = statement(["😀", "a"], "x = '𝄞' AND ")  # four
    astral_sorted = statement(["a", "😀"], "x = '𝄞' AND ")
    kept = statement(["b", "a"], "y = 1 AND ", " ORDER BY 1")
    bad = statement(["b", "a"], "y = 1 AND ").encode() + b" AND x = '\xff'"
    try:
        bad.decode()
    except UnicodeDecodeError as e:
        bad_error = UnicodeDecodeError.__name__ + ": " + str(e)
    return [
        (asc, asc_sorted, False),
        (wide, wide_sorted, False),
        (bmp, bmp_sorted, False),
        (astral.encode(), astral_sorted, False),
        (kept, kept, True),
        (_Str(asc), asc_sorted, False),
        (_Str(kept), kept, False),  # unchanged, but a plain str comes back
        (asc.encode(), asc_sorted, False),
        (kept.encode(), kept, False),
        (_Bytes(wide.encode()), wide_sorted, False),
        (bytearray(asc.encode()), asc_sorted, False),
        (bytearray(bmp.encode()), bmp_sorted, False),
        (bad, bad_error, False),
        (b"SELECT b, a FROM t", "SELECT a, b FROM t", False),  # short: keeps the lock
    ]


def outcome(arg):
    try:
        return _dravik.sort_query(arg)
    except UnicodeDecodeError as e:
        return UnicodeDecodeError.__name__ + ": " + str(e)


@pytest.fixture
def fast_switching():
    old = sys.getswitchinterval()
    sys.setswitchinterval(1e-5)
    yield
    sys.setswitchinterval(old)


def run_threads(target, n):
    threads = [threading.Thread(target=target, args=(k,)) for k in range(n)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(timeout=300)
    assert not any(t.is_alive() for t in threads), "a thread hung"


def test_threads_sorting_long_statements_at_once_get_their_own_results(fast_switching):
    table = cases()
    errors, done = [], [0] * THREADS
    start = threading.Barrier(THREADS)

    def sorter(k):
        start.wait()
        for r in range(ROUNDS):
            for i in range(len(table)):
                arg, expected, same = table[(i + k + r) % len(table)]
                got = outcome(arg)
                if type(got) is not str or got != expected or (got is arg) != same:
                    errors.append((k, type(arg).__name__, len(arg), got[:60]))
                done[k] += 1

    run_threads(sorter, THREADS)
    assert errors == []
    assert done == [ROUNDS * len(table)] * THREADS  # no thread died on an exception


@pytest.mark.parametrize("kind", [str, bytes, bytearray])
def test_threads_passing_one_object_at_once_each_get_a_result_of_their_own(fast_switching, kind):
    arg, expected, _ = cases()[1]  # non-ASCII: a UTF-8 cache, a rewrite buffer, a decoded fill
    arg = kind(arg.encode()) if kind is not str else arg
    start = threading.Barrier(THREADS)
    got = [[] for _ in range(THREADS)]

    def sorter(k):
        start.wait()
        for _ in range(ROUNDS):
            got[k].append(_dravik.sort_query(arg))

    run_threads(sorter, THREADS)
    results = [r for rs in got for r in rs]
    assert len(results) == THREADS * ROUNDS
    assert all(type(r) is str and r == expected for r in results)
    assert len({id(r) for r in results}) == len(results)  # never one str handed to two calls


def test_bytearray_changed_by_another_thread_is_read_whole(fast_switching):
    # Two contents of one length but other item bounds (rewritten in place)
    # and a longer one (the buffer may move): a read without the lock would
    # mix the bounds of one with the bytes of another, or read freed memory.
    contents = [statement(["bb", "a"], "k = 1 AND ").encode(),
                statement(["b", "aa"], "k = 1 AND ").encode(),
                statement(["d", "c"], "k = 2 AND ", size=3 * TAIL_BYTES).encode()]
    assert len(contents[0]) == len(contents[1])
    expected = {_dravik.sort_query(c) for c in contents}
    assert len(expected) == len(contents)
    shared = bytearray(contents[0])
    stop = threading.Event()
    errors, calls = [], [0] * SORTERS

    def mutator():
        n = 0
        while not stop.is_set():
            n += 1
            shared[:] = contents[n % len(contents)]

    def sorter(k):
        for _ in range(CALLS):
            try:
                got = _dravik.sort_query(shared)
            except UnicodeDecodeError as e:  # a torn read of the buffer
                got = repr(e)
            calls[k] += 1
            if got not in expected:
                errors.append(got[:60])

    m = threading.Thread(target=mutator)
    m.start()
    try:
        run_threads(sorter, SORTERS)
    finally:
        stop.set()
        m.join(timeout=60)
    assert errors == []
    assert calls == [CALLS] * SORTERS
