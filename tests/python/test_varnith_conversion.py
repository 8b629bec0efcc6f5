"""Argument conversion and the free functions' values and errors."""

import decimal
import fractions
import math

import pytest

import _varnith

EXACT = 1e9  # noise far below one half: noisy_count returns the true count


class WithFloat:
    def __float__(self):
        return 2.0


class WithIndex:
    def __index__(self):
        return 3


class WithInt:
    def __int__(self):
        return 4


class FloatSub(float):
    pass


# double parameter: laplace_sample(scale)
@pytest.mark.parametrize(
    "scale",
    [1.0, 1, True, 2**60, WithFloat(), WithIndex(), decimal.Decimal("2.5"), fractions.Fraction(1, 2),
     FloatSub(2.0)],
    ids=repr,
)
def test_double_accepts(scale):
    value = _varnith.laplace_sample(scale)
    assert type(value) is float and value > 0


@pytest.mark.parametrize(
    "scale", ["1", b"1", None, 2**1100, [1.0], WithInt(), object(), 1j], ids=repr
)
def test_double_refuses(scale):
    with pytest.raises(TypeError, match=r"^laplace_sample\(\): incompatible function arguments"):
        _varnith.laplace_sample(scale)


# signed 64-bit parameter: noisy_count(true_count, ...)
@pytest.mark.parametrize(
    "count, expected",
    [
        (100, 100),
        (True, 1),
        (WithIndex(), 3),
        (WithInt(), 4),
        (decimal.Decimal("7.9"), 7),  # int() truncates toward zero
        (fractions.Fraction(15, 2), 7),
        (2**63 - 1, 2**63 - 1),
        (-(2**63), 0),
        (2**52, 2**52),
    ],
    ids=repr,
)
def test_int64_accepts(count, expected):
    result = _varnith.noisy_count(count, EXACT)
    assert type(result) is int and result == expected


@pytest.mark.parametrize(
    "count", [2.0, FloatSub(2.0), 2**63, -(2**63) - 1, "5", b"5", None, WithFloat(), decimal.Decimal("nan")],
    ids=repr,
)
def test_int64_refuses(count):
    with pytest.raises(TypeError, match=r"^noisy_count\(\): incompatible function arguments"):
        _varnith.noisy_count(count, 1.0)


# byte-string parameter: noisy_size(table_name)
@pytest.fixture
def users_only():
    est = _varnith.TableSizeEstimator(EXACT)
    est.load([("users", 7)])
    return est


@pytest.mark.parametrize("name", ["users", "USERS", b"users", bytearray(b"Users")], ids=repr)
def test_string_accepts(users_only, name):
    assert users_only.noisy_size(name) == 7


@pytest.mark.parametrize("name", ["\ud800", None, 5, memoryview(b"users"), ["users"]], ids=repr)
def test_string_refuses(users_only, name):
    with pytest.raises(TypeError, match=r"^noisy_size\(\): incompatible function arguments"):
        users_only.noisy_size(name)


def test_call_forms_of_noisy_count():
    forms = [
        lambda: _varnith.noisy_count(100, EXACT),
        lambda: _varnith.noisy_count(100, EXACT, 1.0),
        lambda: _varnith.noisy_count(true_count=100, epsilon=EXACT),
        lambda: _varnith.noisy_count(epsilon=EXACT, true_count=100),
        lambda: _varnith.noisy_count(100, epsilon=EXACT, sensitivity=1),
    ]
    assert [form() for form in forms] == [100] * len(forms)


@pytest.mark.parametrize(
    "call",
    [
        lambda: _varnith.laplace_sample(1.0, 2.0),
        lambda: _varnith.laplace_sample(size=1.0),
        lambda: _varnith.noisy_count(100),
        lambda: _varnith.noisy_count(100, 1.0, 1.0, 1.0),
        lambda: _varnith.noisy_count(100, 1.0, true_count=5),
    ],
)
def test_argument_matching_errors(call):
    with pytest.raises(TypeError, match="incompatible function arguments"):
        call()


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: _varnith.laplace_sample(0), "laplace_sample: scale must be > 0"),
        (lambda: _varnith.laplace_sample(-1.5), "laplace_sample: scale must be > 0"),
        (lambda: _varnith.laplace_sample(-0.0), "laplace_sample: scale must be > 0"),
        (lambda: _varnith.laplace_sample(-math.inf), "laplace_sample: scale must be > 0"),
        (lambda: _varnith.noisy_count(100, 0.0), "noisy_count: epsilon must be > 0"),
        (lambda: _varnith.noisy_count(100, -1.0), "noisy_count: epsilon must be > 0"),
        (lambda: _varnith.noisy_count(100, 1.0, 0.0), "laplace_sample: scale must be > 0"),
        (lambda: _varnith.noisy_count(100, 1.0, -2.0), "laplace_sample: scale must be > 0"),
        (lambda: _varnith.noisy_count(100, math.inf), "laplace_sample: scale must be > 0"),
        # NaN is not > 0; letting it through gave counts of 0 and NaN samples.
        (lambda: _varnith.laplace_sample(math.nan), "laplace_sample: scale must be > 0"),
        (lambda: _varnith.noisy_count(100, math.nan), "noisy_count: epsilon must be > 0"),
        (lambda: _varnith.noisy_count(100, 0.5, math.nan), "laplace_sample: scale must be > 0"),
    ],
)
def test_domain_errors_are_value_errors(call, message):
    with pytest.raises(ValueError) as info:
        call()
    assert type(info.value) is ValueError
    assert str(info.value) == message


def test_infinity_and_extremes_from_python():
    assert _varnith.laplace_sample(math.inf) == math.inf
    assert _varnith.noisy_count(5, 1.0, math.inf) == 2**63 - 1  # saturates
    assert _varnith.noisy_count(-1000, 1.0) == 0
