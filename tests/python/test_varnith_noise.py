"""The distribution of the noise.

The draws come from the OS generator and cannot be seeded, so every bound
here sits at least nine standard errors from the expected value: a correct
generator fails one of them far less often than once in 10^15 runs, while a
wrong scale, a missing absolute value or a different distribution misses
them by a wide margin.
"""

import math

import pytest

import _varnith

N = 200_000


def exponential_cdf(t, scale):
    return 1.0 - math.exp(-t / scale)


@pytest.mark.parametrize("scale", [1.0, 3.0])
def test_laplace_sample_is_exponential_with_mean_scale(scale):
    draws = sorted(_varnith.laplace_sample(scale) for _ in range(N))
    assert draws[0] > 0
    assert draws[-1] <= 36.74 * scale

    mean = sum(draws) / N
    assert abs(mean - scale) < 9 * scale / math.sqrt(N)  # sd of one draw is scale

    below = sum(1 for d in draws if d < scale) / N
    p = 1 - math.exp(-1)  # about 63%
    assert abs(below - p) < 9 * math.sqrt(p * (1 - p) / N)

    # Kolmogorov-Smirnov distance; P(D > 0.01) is about 2e-17 for N = 200k.
    ks = max(max((i + 1) / N - exponential_cdf(d, scale), exponential_cdf(d, scale) - i / N)
             for i, d in enumerate(draws))
    assert ks < 0.01


@pytest.mark.parametrize(
    "epsilon, sensitivity",
    [(1.0, 1.0), (0.5, 2.0), (4.0, 1.0)],
)
def test_noisy_count_scale_is_sensitivity_over_epsilon(epsilon, sensitivity):
    # round(X) for X ~ Exp(b) has mean e^(1/(2b)) / (e^(1/b) - 1): halves go
    # up, and nothing rounds below 0 since the count starts at 0.
    b = sensitivity / epsilon
    expected = math.exp(0.5 / b) / (math.exp(1 / b) - 1)
    n = 50_000
    draws = [_varnith.noisy_count(0, epsilon, sensitivity) for _ in range(n)]
    assert min(draws) >= 0
    assert abs(sum(draws) / n - expected) < 9 * (b + 0.5) / math.sqrt(n)
    zeros = draws.count(0) / n
    p0 = 1 - math.exp(-0.5 / b)
    assert abs(zeros - p0) < 9 * math.sqrt(p0 * (1 - p0) / n)
