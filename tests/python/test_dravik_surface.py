"""What Python sees of _dravik: docstrings, the one parameter, the accepted
argument types and the errors of the binding layer."""

import ctypes
import importlib
import sys

import pytest

import _dravik
from module_surface import run_docstring_examples

MODULE_DOC = (
    "\n"
    "        DRAVIK \u2014 Selvenic column sorter.\n"
    "\n"
    "        Alphabetically sorts the SELECT column list of a SQL statement\n"
    "        (case-insensitive) to improve AST parse-cache locality and reduce\n"
    "        side-channel leakage from column ordering.\n"
    "    "
)

SORT_QUERY_DOC = (
    "\n"
    "        Sort the SELECT column list of a SQL query alphabetically.\n"
    "\n"
    "        Args:\n"
    "            sql (str): Input SQL string.\n"
    "\n"
    "        Returns:\n"
    "            str: SQL with SELECT columns sorted alphabetically.\n"
    "                 Returns the original string unchanged if no SELECT list\n"
    "                 is found (e.g. SELECT * or non-SELECT statements).\n"
    "\n"
    "        Example:\n"
    '            >>> sort_query("SELECT salary, name, age FROM employees")\n'
    "            'SELECT age, name, salary FROM employees'\n"
    "        "
)

SIGNATURE = "sort_query(sql: str) -> str"

# The overload-resolution message of the binding layer, up to "Invoked with: ".
TYPE_ERROR_HEAD = (
    "sort_query(): incompatible function arguments. The following argument"
    " types are supported:\n"
    "    1. (sql: str) -> str\n"
    "\n"
    "Invoked with: "
)


def test_module_docstring_whole():
    assert _dravik.__doc__ == MODULE_DOC


def test_function_docstring_is_signature_blank_line_doc_and_final_lf():
    assert _dravik.sort_query.__doc__ == SIGNATURE + "\n\n" + SORT_QUERY_DOC + "\n"


def test_function_identity_attributes():
    f = _dravik.sort_query
    assert f.__name__ == "sort_query"
    assert f.__module__ == "_dravik"
    assert f.__text_signature__ is None


def test_module_holds_only_sort_query_besides_dunders():
    names = [n for n in vars(_dravik) if not (n.startswith("__") and n.endswith("__"))]
    assert names == ["sort_query"]


def test_reimport_after_removal_gives_the_cached_module():
    first = sys.modules.pop("_dravik")
    try:
        again = importlib.import_module("_dravik")
        assert again is first
        assert again.sort_query is first.sort_query
        assert again.__doc__ == MODULE_DOC
    finally:
        sys.modules["_dravik"] = first


def test_docstring_example_runs():
    assert run_docstring_examples(_dravik, {"sort_query": _dravik.sort_query}) == ["sort_query"]


class _Str(str):
    pass


class _Bytes(bytes):
    pass


class _ByteArray(bytearray):
    pass


@pytest.mark.parametrize(
    "arg",
    [
        "SELECT b, a FROM t",
        _Str("SELECT b, a FROM t"),
        b"SELECT b, a FROM t",
        _Bytes(b"SELECT b, a FROM t"),
        bytearray(b"SELECT b, a FROM t"),
        _ByteArray(b"SELECT b, a FROM t"),
    ],
    ids=["str", "str-subclass", "bytes", "bytes-subclass", "bytearray", "bytearray-subclass"],
)
def test_accepted_argument_types_give_a_plain_str(arg):
    before = bytes(arg) if isinstance(arg, (bytes, bytearray)) else None
    result = _dravik.sort_query(arg)
    assert type(result) is str
    assert result == "SELECT a, b FROM t"
    if before is not None:
        assert bytes(arg) == before  # the sorter only reads its argument


# Refused, or already in order: either way the result equals the argument.
@pytest.mark.parametrize(
    "sql",
    ["UPDATE t SET a = 1", "SELECT a, b FROM t ORDER BY 1", "SELECT é, z FROM t ORDER BY 1",
     "SELECT x FROM t", "SELECT a, b FROM t", "SELECT * FROM t", "SELECT é, ö FROM t",
     'SELECT "A", "a" FROM t'],
)
def test_statement_left_alone_is_returned_as_the_same_str(sql):
    assert _dravik.sort_query(sql) is sql
    assert type(_dravik.sort_query(_Str(sql))) is str


def test_parameter_by_keyword():
    assert _dravik.sort_query(sql="select b, a from t") == "select a, b from t"


@pytest.mark.parametrize(
    "sql, expected",
    [
        ("SELECT é, z FROM t", "SELECT z, é FROM t"),
        ("SELECT 😀, ä, b FROM t", "SELECT b, ä, 😀 FROM t"),
        # An embedded NUL must not cut the statement short on its way in or
        # out; engines stop at it, so the sorter leaves it alone.
        ("SELECT b\x00c, a FROM t\x00x", "SELECT b\x00c, a FROM t\x00x"),
    ],
    ids=["latin", "astral", "nul"],
)
def test_text_beyond_ascii_comes_back_intact(sql, expected):
    assert _dravik.sort_query(sql) == expected


@pytest.mark.parametrize(
    "args, kwargs, invoked_with",
    [
        ((None,), {}, "None"),
        ((42,), {}, "42"),
        (("SELECT \udc80 FROM t",), {}, "'SELECT \\udc80 FROM t'"),
        ((memoryview(b"SELECT a FROM t"),), {}, None),
        ((), {}, ""),
        (("SELECT a FROM t", "x"), {}, "'SELECT a FROM t', 'x'"),
        ((), {"query": "SELECT a FROM t"}, "kwargs: query='SELECT a FROM t'"),
        (("a",), {"sql": "b"}, "'a'; kwargs: sql='b'"),
    ],
    ids=["none", "int", "lone-surrogate", "memoryview", "no-arg", "two-args",
         "unknown-keyword", "positional-and-keyword"],
)
def test_type_errors_carry_the_standard_message(args, kwargs, invoked_with):
    with pytest.raises(TypeError) as info:
        _dravik.sort_query(*args, **kwargs)
    message = str(info.value)
    assert message.startswith(TYPE_ERROR_HEAD)
    if invoked_with is not None:  # a memoryview's repr holds its address
        assert message == TYPE_ERROR_HEAD + invoked_with


@pytest.mark.parametrize(
    "arg, cut",
    [
        ("SELECT " + "x" * (1 << 20) + "\ud800 FROM t", True),
        (["SELECT a FROM t"] * 100_000, True),
        (None, False),
        ("SELECT " + "x" * 180 + "\ud800", False),  # a repr of 197 characters stays whole
    ],
    ids=["long-surrogate", "long-list", "short", "just-short"],
)
def test_type_error_cuts_a_long_repr(arg, cut):
    # pybind11 puts the whole repr into the message: a 32 MiB statement gave
    # a 32 MiB exception, the caller's text in every log that kept it.
    with pytest.raises(TypeError) as info:
        _dravik.sort_query(arg)
    message, full = str(info.value), repr(arg)
    if cut:
        assert message == TYPE_ERROR_HEAD + full[:200] + f"... ({len(full)} characters of repr, cut to 200)"
        assert len(message.encode()) < 400
    else:
        assert message == TYPE_ERROR_HEAD + full


@pytest.mark.parametrize(
    "arg",
    [
        b"\xff",
        bytearray(b"\xff"),
        b"SELECT a FROM t \xc3",  # nothing to rewrite, still decoded strictly
        b"UPDATE t SET a = '\xed\xa0\x80'",  # an encoded surrogate
        b"SELECT b\xff, a FROM t",  # rewritten, bad byte moves with its item
    ],
    ids=["single-byte", "bytearray", "unchanged", "surrogate", "rewritten"],
)
def test_invalid_utf8_bytes_raise_unicode_decode_error(arg):
    with pytest.raises(UnicodeDecodeError):
        _dravik.sort_query(arg)


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="mangled names as on Linux")
def test_library_exports_the_native_sorter():
    lib = ctypes.CDLL(_dravik.__file__)
    # std::string as libstdc++ (GCC builds) or libc++ (the wheel) mangles it.
    assert (hasattr(lib, "_Z17dravik_sort_queryRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE")
            or hasattr(lib, "_Z17dravik_sort_queryRKNSt3__112basic_stringIcNS_11char_traitsIcEENS_9allocatorIcEEEE"))
