#include "dp/laplace_noise.h"

#include <pthread.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>

#include "dp/os_random.h"

namespace dp {
namespace {

// A uniform random bit generator over the OS CSPRNG. A seeded Mersenne
// Twister would let anyone who sees a few noisy sizes of public tables
// recover the engine and strip the noise off every other table.
class OsRandom {
 public:
  using result_type = std::uint64_t;
  static constexpr result_type min() { return 0; }
  static constexpr result_type max() {
    return std::numeric_limits<result_type>::max();
  }

  OsRandom() {
    refill();  // the first read happens here, so a failure aborts creation
    // A forked child must not replay bytes its parent already handed out.
    // The handler reaches the buffer through `live_`, not rng(): a fork
    // while this constructor still holds the static's guard would leave the
    // child waiting on a guard nobody releases.
    live_ = this;
    pthread_atfork(nullptr, nullptr, &OsRandom::discard_buffer_in_child);
  }

  result_type operator()() {
    if (pos_ == buf_.size()) refill();
    result_type out;
    std::memcpy(&out, buf_.data() + pos_, sizeof out);
    pos_ += sizeof out;
    return out;
  }

 private:
  static constexpr std::size_t kBytes = 4096;

  void refill() {
    os_random::fill(buf_.data(), buf_.size());
    pos_ = 0;
  }

  static void discard_buffer_in_child() {
    if (live_ != nullptr) live_->pos_ = kBytes;
  }

  static inline OsRandom* live_ = nullptr;
  std::array<unsigned char, kBytes> buf_{};
  std::size_t pos_ = kBytes;  // empty until the first refill
};

OsRandom& rng() {
  static OsRandom gen;  // thread-safe one-time creation; retried if it throws
  return gen;
}

// std::round(x) (halves away from zero) without the library call, which
// costs as much as the logarithm here. Only |x| < 2^52 can have a fraction;
// larger values, infinities and NaN come back unchanged. A negative x that
// rounds to zero gives +0 rather than -0, which the caller clamps to 0 anyway.
double round_half_away(double x) {
  if (!(std::fabs(x) < 0x1p52)) return x;
  auto whole = static_cast<std::int64_t>(x);  // toward zero, exact here
  const double fraction = x - static_cast<double>(whole);  // exact
  if (fraction >= 0.5) {
    ++whole;
  } else if (fraction <= -0.5) {
    --whole;
  }
  return static_cast<double>(whole);
}

// Shared by both entry points so that noisy_count does not call the
// exported laplace_sample through the PLT.
double checked_sample(double scale) {
  if (scale <= 0) throw std::invalid_argument("laplace_sample: scale must be > 0");
  std::uniform_real_distribution<double> uniform(1e-10, 1.0);
  const double u = uniform(rng());
  return std::fabs(scale * std::log(1.0 - u));
}

}  // namespace

double laplace_sample(double scale) { return checked_sample(scale); }

std::int64_t noisy_count(std::int64_t true_count, double epsilon,
                         double sensitivity) {
  if (epsilon <= 0) throw std::invalid_argument("noisy_count: epsilon must be > 0");
  const double noise = checked_sample(sensitivity / epsilon);
  const double rounded = round_half_away(static_cast<double>(true_count) + noise);
  const double clamped = rounded > 0.0 ? rounded : 0.0;  // as fmax: NaN becomes 0
  // 2^63 is exactly representable; anything at or above it has no int64.
  if (clamped >= 9223372036854775808.0)
    return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(clamped);
}

}  // namespace dp
