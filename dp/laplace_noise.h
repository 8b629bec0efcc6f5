// One-sided Laplace noise for row counts.
//
// Every draw comes from one process-wide generator that reads the operating
// system's cryptographically secure source through a small buffer. The
// generator is created on the first accepted draw; a call rejected by its
// argument checks never creates it or reads the OS. A failure of the OS
// source throws std::system_error, and a later call tries again.
//
// Not synchronised: callers must not draw from two threads at once (the
// Python bindings always hold the interpreter lock).
#pragma once

#include <cstdint>

#include "dp/export.h"

namespace dp {

// Returns |Laplace(0, scale)|, i.e. an exponential variate with mean
// `scale`, by the inverse CDF over u in [1e-10, 1). Never negative; NaN for a
// NaN scale, infinity for an infinite one.
// Throws std::invalid_argument("laplace_sample: scale must be > 0") when
// scale <= 0. Cost: one 64-bit draw, one multiply-add and one logarithm.
DP_API double laplace_sample(double scale);

// Returns true_count plus laplace_sample(sensitivity / epsilon), rounded
// half away from zero and clamped to [0, INT64_MAX]: NaN gives 0, a sum at or
// above 2^63 (or infinite) saturates to 9223372036854775807.
// Throws std::invalid_argument("noisy_count: epsilon must be > 0") when
// epsilon <= 0, and laplace_sample's error when the scale is not > 0.
DP_API std::int64_t noisy_count(std::int64_t true_count, double epsilon,
                                double sensitivity);

}  // namespace dp
