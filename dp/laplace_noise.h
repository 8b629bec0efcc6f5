// One-sided Laplace noise for row counts.
//
// Every draw comes from one process-wide generator that reads the operating
// system's cryptographically secure source through a 4 KiB buffer. The
// generator is created on the first accepted draw; a call rejected by its
// argument checks never reads the OS. A failure of the OS source throws
// std::system_error, and a later call tries again. A forked child never
// hands out bytes its parent buffered: a pthread_atfork handler empties the
// buffer in a child of fork(), and the buffer sits on pages that the kernel
// wipes in every child (Linux 4.14+), so a bare fork system call, which
// runs no handler, is covered too. Where neither exists, every draw reads
// the OS.
//
// Not synchronised: callers must not draw from two threads at once (the
// Python bindings always hold the interpreter lock).
#pragma once

#include <cstdint>

#include "dp/export.h"

namespace dp {

// Returns |Laplace(0, scale)|, i.e. an exponential variate with mean
// `scale`, by the inverse CDF over u in [1e-10, 1). Never negative;
// infinity for an infinite scale.
// Throws std::invalid_argument("laplace_sample: scale must be > 0") unless
// scale > 0 (so also for NaN). Cost: one 64-bit draw, one multiply-add and
// one logarithm.
DP_API double laplace_sample(double scale);

// Returns true_count plus laplace_sample(sensitivity / epsilon) rounded to
// the nearest integer (halves up), clamped to [0, INT64_MAX]: a sum at or
// above 2^63 (or infinite) saturates to 9223372036854775807. The sum is
// formed in integers, so for true_count >= 0 the result is never below
// true_count, at any size.
// Throws std::invalid_argument("noisy_count: epsilon must be > 0") unless
// epsilon > 0 (so also for NaN), and laplace_sample's error unless the scale
// is > 0 (a NaN or non-positive sensitivity, or an infinite epsilon).
DP_API std::int64_t noisy_count(std::int64_t true_count, double epsilon,
                                double sensitivity);

}  // namespace dp
